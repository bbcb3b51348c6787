// The pacing clock of the frame step: the performance counter, the output
// period (59.94 Hz while no monitor rhythm is in use), the pacing deadline and
// precise waits (a high-resolution timer for the bulk, then spinning).
#pragma once

#include <cstdint>

int64_t qpc_now();
int64_t qpc_freq();
double qpc_to_ms(int64_t ticks);
int64_t ms_to_qpc(double ms);

// One output period in ticks: 1001/60000 s.
int64_t ritmo_period();
// Advances the pacing deadline by one period; more than 0.1 s late it starts
// again from now; with wait set and the deadline ahead it waits for it.
void ritmo_next_deadline(bool wait);
// Waits until the tick time and adds the time waited to the running total.
void ritmo_wait_until(int64_t deadline);
// Milliseconds waited since the last take, then back to 0; the running total
// of the run (never reset).
double ritmo_take_wait_ms();
double ritmo_wait_ms();
// The window's monitor rate (0 unknown) and whether the phase lock may run.
void ritmo_set_monitor(int hz, bool phase_lock_allowed);
int ritmo_monitor_hz();
// The pacing deadline now (tests).
int64_t ritmo_deadline();

// What the clock reads and how the bulk of a wait sleeps; tests put a fake
// clock here, the window code a high-resolution timer.
struct RitmoHost {
  int64_t (*now)() = nullptr;             // ticks; null = the steady clock
  int64_t freq = 0;                       // ticks per second with `now`
  void (*sleep_ms)(double ms) = nullptr;  // null = the standard sleep
  void (*spin)() = nullptr;               // one pause of the final spin
};
extern RitmoHost g_ritmo_host;
// Back to a fresh clock (tests).
void ritmo_reset();
