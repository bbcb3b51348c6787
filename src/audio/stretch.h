// Fast-forward time compression: Hann-windowed grains of normal pitch cut from
// the ring, each start found by a short correlation search, overlap-added at
// 50 %, while the source advances speed times faster than real time.
#pragma once

#include <cstdint>

inline constexpr int kGrainMax = 4096;
inline constexpr double kStretchLag = 6615;  // 150 ms behind the newest written frame

struct Stretch {
  bool first = true;
  uint32_t length = 0, index = 0;
  double prev_start = -1;
  double nominal = 0;
  double pace = 0;
  float tail[2][kGrainMax] = {};
  float scratch[2][kGrainMax] = {};
  float grain[2][kGrainMax] = {};
};

// What the mixer hands the stretcher for one output frame.
struct StretchInput {
  double maxc;         // newest live written frame, -1 when none is live
  int speed;           // fast-forward factor
  uint64_t clear_pos;  // ring data below it is gone
  uint32_t rate;       // device rate
};

void stretch_reset(Stretch& s);
// One output frame; makes the next grain when the current one is used up and
// may advance read_frame so writers realign behind the grains.
void stretch_next(Stretch& s, const StretchInput& in, uint64_t* read_frame, float out[2]);
// Frames per grain half at this device rate (0 below 50 Hz: no grain can be made).
uint32_t stretch_half(uint32_t rate);
