#include "runtime/jit_math.h"

#include <cmath>
#include <cstdint>

namespace {

// 2^52: from here on every double is an integer already.
constexpr double kIntegral = 4503599627370496.0;

bool already_integral(double x) { return !(std::fabs(x) < kIntegral); }  // NaN included

// Exact for |x| < 2^52; the zero it gives is always +0.0.
double truncated(double x) { return static_cast<double>(static_cast<int64_t>(x)); }

}  // namespace

double hm_trunc(double x) {
  if (already_integral(x)) return x;
  return truncated(x);
}

double hm_floor(double x) {
  if (already_integral(x)) return x;
  double t = truncated(x);
  return t > x ? t - 1 : t;
}

double hm_ceil(double x) {
  if (already_integral(x)) return x;
  double t = truncated(x);
  return x > t ? t + 1 : t;
}

double hm_nearbyint(double x) {
  if (already_integral(x)) return x;
  double t = truncated(x);
  double f = x - t;
  bool odd = (static_cast<int64_t>(t) & 1) != 0;
  if (f > 0.5) return t + 1;
  if (f == 0.5) return odd ? t + 1 : t;
  if (f < -0.5) return t - 1;
  if (f == -0.5) return odd ? t - 1 : t;
  return t;
}

// sqrtf is correctly rounded under IEEE 754; it also keeps -0.0 and gives NaN below zero.
float hm_sqrtf(float x) { return std::sqrt(x); }

int jit_clz(u32 v) {
  if (v == 0) return 32;
  int n = 0;
  while (!(v & 0x80000000u)) {
    v <<= 1;
    ++n;
  }
  return n;
}

u32 jit_bswap32(u32 v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

int jit_isunordered(double a, double b) { return (a != a || b != b) ? 1 : 0; }
