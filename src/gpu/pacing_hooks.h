// What the frame loop's pacing hears of the presents and shows the graphics
// engine's latency lines. Its owners set these at start-up; until then a
// present goes unheard and no output chain runs.
#pragma once

#include <cstdint>

#include "runtime/guest.h"

struct PacingHooks {
  // Every present: the ring slot going out (intermediate = an interpolated frame).
  void (*on_present)(s32 slot, bool intermediate);
  // After every present, with the clock read just before it.
  void (*phase_lock)(int64_t t_before);
  // The output chain: whether it runs, and the time of its last output.
  bool (*chain_active)();
  int64_t (*chain_time)();
  // One value of a diagnostic latency series.
  void (*latency)(int series, double ms);
};
extern PacingHooks g_pacing_hooks;
