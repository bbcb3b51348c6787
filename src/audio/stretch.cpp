#include "audio/stretch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/ring.h"

namespace {

constexpr int kSearch = 220;       // candidates within +-220 frames, on a 2-frame grid
constexpr double kMargin = 228;    // the search window plus the interpolation taps
constexpr double kPaceLimit = 0.12;

double mono(uint64_t pos) {
  const int32_t* f = ring_frame(pos);
  return static_cast<double>(f[0]) + f[1];
}

// The start near v whose first W source frames best continue what followed
// the previous grain's first half (normalised correlation, earliest on ties).
double best_start(double v, double prev, double w) {
  const uint64_t follow = static_cast<uint64_t>(std::floor(prev + w));
  const uint32_t span = (static_cast<uint32_t>(std::ceil(w)) + 3) & ~3u;
  double best = -1e30, start = v;
  for (int j = -kSearch; j <= kSearch; j += 2) {
    const uint64_t e = static_cast<uint64_t>(std::floor(v + j));
    double xy = 0, xx = 0;
    for (uint32_t k = 0; k < span; k += 4) {
      const double x = mono(e + k);
      xy += x * mono(follow + k);
      xx += x * x;
    }
    const double score = xy / std::sqrt(0.001 + xx);
    if (score > best) {
      best = score;
      start = static_cast<double>(e);
    }
  }
  return start;
}

// Fills the scratch with a new grain when the ring holds its whole window.
void make_grain(Stretch& s, const StretchInput& in, uint64_t* read_frame, uint32_t n) {
  memset(s.scratch, 0, sizeof s.scratch);
  if (in.maxc < 0) {
    s.prev_start = -1;
    return;
  }
  const double base_step = 44100.0 / in.rate;
  const double w = n * base_step;
  double v;
  if (s.first) {
    s.prev_start = -1;
    v = in.maxc - kStretchLag;
  } else {
    v = s.nominal + in.speed * w * (1 + s.pace);
  }
  if (!(v - kMargin > static_cast<double>(in.clear_pos) && in.maxc > v + kMargin + 2 * n * base_step)) {
    s.prev_start = -1;
    return;
  }
  const double m = s.prev_start >= 0 ? best_start(v, s.prev_start, w) : v;
  const double two_pi = 6.283185307179586;
  for (uint32_t j = 0; j < 2 * n; j++) {
    const double win = 0.5 - 0.5 * std::cos(two_pi * j / (2.0 * n));
    float f[2];
    ring_cubic(m + j * base_step, f);
    s.scratch[0][j] = static_cast<float>(f[0] * win);
    s.scratch[1][j] = static_cast<float>(f[1] * win);
  }
  *read_frame = std::max(*read_frame, static_cast<uint64_t>(std::floor(std::max(m + w - 8, 0.0))));
  s.first = false;
  s.pace = std::clamp((in.maxc - v - kStretchLag) / kStretchLag * 0.25, -kPaceLimit, kPaceLimit);
  s.prev_start = m;
  s.nominal = v;
}

}  // namespace

// floor(0.02 x rate), in integers so that 44100 Hz gives exactly 882.
uint32_t stretch_half(uint32_t rate) { return std::min<uint32_t>(rate / 50, 2048); }

void stretch_reset(Stretch& s) {
  s.first = true;
  s.length = 0;
  s.index = 0;
  s.pace = 0;
  memset(s.tail, 0, sizeof s.tail);
}

void stretch_next(Stretch& s, const StretchInput& in, uint64_t* read_frame, float out[2]) {
  const uint32_t n = stretch_half(in.rate);
  if (n == 0) {  // no grain fits a period this short: silence
    out[0] = out[1] = 0;
    return;
  }
  if (s.index >= s.length) {
    make_grain(s, in, read_frame, n);
    for (int side = 0; side < 2; side++)
      for (uint32_t k = 0; k < n; k++) {
        s.grain[side][k] = s.tail[side][k] + s.scratch[side][k];
        s.tail[side][k] = s.scratch[side][n + k];
      }
    s.length = n;
    s.index = 0;
  }
  out[0] = s.grain[0][s.index];
  out[1] = s.grain[1][s.index];
  s.index++;
}
