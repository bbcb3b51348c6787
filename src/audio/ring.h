// The accumulation ring of the mixer: 65536 stereo frames of summed 16-bit
// samples, indexed by absolute frame position at 44100 Hz.
#pragma once

#include <cmath>
#include <cstdint>

inline constexpr uint32_t kRingFrames = 65536;

extern int32_t g_ring[kRingFrames][2];

inline int32_t* ring_frame(uint64_t pos) { return g_ring[pos & (kRingFrames - 1)]; }

// Catmull-Rom interpolation of the ring at a fractional position, both sides.
inline void ring_cubic(double pos, float out[2]) {
  const double base = std::floor(pos);
  const double t = pos - base;
  const uint64_t i = static_cast<uint64_t>(base);
  const int32_t* f0 = ring_frame(i - 1);
  const int32_t* f1 = ring_frame(i);
  const int32_t* f2 = ring_frame(i + 1);
  const int32_t* f3 = ring_frame(i + 2);
  for (int s = 0; s < 2; s++) {
    const double p0 = f0[s], p1 = f1[s], p2 = f2[s], p3 = f3[s];
    out[s] = static_cast<float>(
        p1 + 0.5 * t * ((p2 - p0) + t * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + t * (3 * (p1 - p2) + p3 - p0))));
  }
}
