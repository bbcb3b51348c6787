// The pacing clock: the performance counter in its ticks (a test's fake clock,
// or the steady clock before the window sets one), and everything the frame
// loop's pacing asks of the platform. The services read it for their timing
// lines and hand its readings to the pacing.
#pragma once

#include <cstdint>

int64_t qpc_now();
int64_t qpc_freq();
double qpc_to_ms(int64_t ticks);
int64_t ms_to_qpc(double ms);
// Microseconds of the steady clock, for the timing lines of the services (a
// test's fake pacing clock does not move it).
double qpc_now_us();

// The desktop composition's timing, in the clock's ticks.
struct RitmoComposition {
  uint32_t rate_num = 0, rate_den = 0;
  int64_t refresh_period = 0, vblank = 0;
};

// Everything the pacing asks of the platform; tests put a fake clock here,
// the window code the performance counter, timers and the composition.
struct RitmoHost {
  int64_t (*now)() = nullptr;  // ticks; null = the steady clock
  int64_t freq = 0;            // ticks per second with `now`
  // Sleeps on this thread's high-resolution timer; false when it has none.
  // Null = the standard sleep.
  bool (*timer_sleep)(double ms) = nullptr;
  void (*spin)() = nullptr;                             // one pause of the final spin
  bool (*composition)(RitmoComposition* out) = nullptr;  // null = none
  void (*top_priority)() = nullptr;                      // raises the calling thread
  int diag = -1;  // -1 = the program's diagnostic mode
};
extern RitmoHost g_ritmo_host;
