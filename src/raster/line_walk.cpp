// Lines of up to 2^20 steps are walked in float, in the rounding the pictures
// were made with. A longer line (an end near the eye, or far off the screen) is
// walked in exact integers from its first step inside the scissor to its last:
// about the scissor's size in steps, and the pixels of the rule at any length.
#include "raster/line_walk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "raster/raster_internal.h"
#include "raster/wide_int.h"

namespace {

constexpr double kMaxFloatSteps = 1 << 20;

bool inside(const ScissorRect& s, int x, int y) { return x >= s.x1 && x <= s.x2 && y >= s.y1 && y <= s.y2; }

// Where along a line p + d t (t in [0, 1]) it lies within the bounds of both axes.
struct Crossing {
  double t0 = 0, t1 = 1;
};

void narrow(Crossing& c, double p, double d, double lo, double hi) {
  if (d == 0) {
    if (!(p >= lo && p <= hi)) c.t1 = -1;
    return;
  }
  const double at_lo = (lo - p) / d, at_hi = (hi - p) / d;
  c.t0 = std::fmax(c.t0, d > 0 ? at_lo : at_hi);
  c.t1 = std::fmin(c.t1, d > 0 ? at_hi : at_lo);
}

// The scissor widened by a pixel on each side, so that rounding at its edges
// loses no step that lands inside.
Crossing crossing(const RasterVertex& a, double dx, double dy, const ScissorRect& sc) {
  Crossing c;
  narrow(c, a.x, dx, sc.x1 - 1.0, sc.x2 + 2.0);
  narrow(c, a.y, dy, sc.y1 - 1.0, sc.y2 + 2.0);
  return c;
}

void walk_float(const RasterVertex& a, const RasterVertex& b, const ScissorRect& sc, LineStepFn step, void* user) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  int n = float_to_int(std::fmax(std::fabs(dx), std::fabs(dy)));
  if (n < 1) n = 1;  // a point draws its one step
  const Crossing c = crossing(a, dx, dy, sc);
  if (!(c.t0 <= c.t1)) return;
  const int first = std::max(0, (int)std::floor(c.t0 * n) - 2), last = std::min(n - 1, (int)std::ceil(c.t1 * n) + 2);
  for (int i = first; i <= last; i++) {
    const float t = (float)i / (float)n;
    const int x = floor_to_int(a.x + dx * t), y = floor_to_int(a.y + dy * t);
    if (inside(sc, x, y)) step(user, x, y, t);
  }
}

// Float coordinates as exact integers: every float is a whole multiple of 2^-149.
constexpr int kUnitBits = 149;

Wide exact_coordinate(float f) {
  int exponent = 0;
  const double fraction = std::frexp((double)f, &exponent);
  const Wide mantissa = wide_of((int64_t)std::ldexp(fraction, 53));  // f = mantissa x 2^(exponent - 53)
  const int shift = exponent - 53 + kUnitBits;
  return shift >= 0 ? wide_shl(mantissa, shift) : wide_shr_floor(mantissa, -shift);
}

// One axis of a long line in exact integers. With a the first end and d the
// difference of the ends, both scaled by 2^149, step i lies at
// (a n + d i) / den, den = n 2^149: the rule's a + d i / n without rounding.
struct ExactAxis {
  Wide a, d;
  Wide pixel, rest;  // the current step: floor of its place, and what is left over (0 <= rest < den)
  Wide step_pixels, step_rest;
};

Wide place_numerator(const ExactAxis& ax, const Wide& n, const Wide& i) {
  return wide_add(wide_mul(ax.a, n), wide_mul(ax.d, i));
}

// The steps whose pixel on this axis lies in [lo, hi]; d must not be 0.
void steps_within(const ExactAxis& ax, const Wide& n, const Wide& den, int lo, int hi, Wide* first, Wide* last) {
  const Wide an = wide_mul(ax.a, n);
  const Wide at_lo = wide_sub(wide_mul(wide_of(lo), den), an);
  const Wide past_hi = wide_sub(wide_mul(wide_of((int64_t)hi + 1), den), an);
  if (!wide_negative(ax.d)) {  // a n + d i >= lo den, and < (hi + 1) den
    *first = wide_ceil_div(at_lo, ax.d);
    *last = wide_sub(wide_ceil_div(past_hi, ax.d), wide_of(1));
  } else {
    const Wide e = wide_abs(ax.d);
    *first = wide_add(wide_floor_div(wide_neg(past_hi), e), wide_of(1));
    *last = wide_floor_div(wide_neg(at_lo), e);
  }
}

void start_axis(ExactAxis& ax, const Wide& n, const Wide& den, const Wide& first) {
  wide_floor_divmod(place_numerator(ax, n, first), den, &ax.pixel, &ax.rest);
  wide_floor_divmod(ax.d, den, &ax.step_pixels, &ax.step_rest);
}

void advance_axis(ExactAxis& ax, const Wide& den) {
  ax.pixel = wide_add(ax.pixel, ax.step_pixels);
  ax.rest = wide_add(ax.rest, ax.step_rest);
  if (wide_cmp(ax.rest, den) >= 0) {
    ax.rest = wide_sub(ax.rest, den);
    ax.pixel = wide_add(ax.pixel, wide_of(1));
  }
}

bool pixel_within(const ExactAxis& ax, int lo, int hi, int* out) {
  int64_t p = 0;
  if (!wide_to_i64(ax.pixel, &p) || p < lo || p > hi) return false;
  *out = (int)p;
  return true;
}

// Exact from end to end: the first step inside the scissor along the longer
// axis is found by division, and only the steps up to the last one inside are
// walked (one pixel each along that axis, so no more than the scissor's size).
void walk_long(const RasterVertex& a, const RasterVertex& b, const ScissorRect& sc, LineStepFn step, void* user) {
  ExactAxis x, y;
  x.a = exact_coordinate(a.x);
  y.a = exact_coordinate(a.y);
  x.d = wide_sub(exact_coordinate(b.x), x.a);
  y.d = wide_sub(exact_coordinate(b.y), y.a);
  const bool along_x = wide_cmp(wide_abs(x.d), wide_abs(y.d)) >= 0;
  const Wide n = wide_shr_floor(wide_abs(along_x ? x.d : y.d), kUnitBits);
  const Wide den = wide_shl(n, kUnitBits);
  Wide first, last;
  if (along_x) {
    steps_within(x, n, den, sc.x1, sc.x2, &first, &last);
  } else {
    steps_within(y, n, den, sc.y1, sc.y2, &first, &last);
  }
  if (wide_negative(first)) first = wide_of(0);
  const Wide final_step = wide_sub(n, wide_of(1));  // the last end itself is not drawn
  if (wide_cmp(last, final_step) > 0) last = final_step;
  int64_t count = 0;
  if (!wide_to_i64(wide_sub(last, first), &count) || count < 0) return;
  // One pixel a step along the longer axis: no more steps than its scissor width.
  count = std::min<int64_t>(count + 1, (int64_t)std::max(sc.x2 - sc.x1, sc.y2 - sc.y1) + 2);
  start_axis(x, n, den, first);
  start_axis(y, n, den, first);
  const long double first_t = wide_to_long_double(first), steps = wide_to_long_double(n);
  for (int64_t k = 0; k < count; k++) {
    int px = 0, py = 0;
    if (pixel_within(x, sc.x1, sc.x2, &px) && pixel_within(y, sc.y1, sc.y2, &py))
      step(user, px, py, (float)((first_t + k) / steps));
    advance_axis(x, den);
    advance_axis(y, den);
  }
}

}  // namespace

void walk_line(const RasterVertex& a, const RasterVertex& b, const ScissorRect& sc, LineStepFn step, void* user) {
  if (sc.x2 < sc.x1 || sc.y2 < sc.y1) return;
  const double dx = (double)b.x - a.x, dy = (double)b.y - a.y;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  const double len = std::fmax(std::fabs(dx), std::fabs(dy));
  if (len > kMaxFloatSteps) {
    walk_long(a, b, sc, step, user);
  } else {
    walk_float(a, b, sc, step, user);
  }
}
