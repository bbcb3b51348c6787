// Load control of the paced output: intermediates suspended for a while when
// the frame step is overloaded or intermediates keep leaving late, deferred
// mode (each intermediate one output period later) when the game and the GPU
// leave no slack, and the recovery that keeps the output chain across short
// delays and restarts it after long ones. Emulation thread only.
#pragma once

#include <cstdint>

// Once per frame step with the previous step's busy time.
void interp_suspend_check(double busy_ms);
// Once per step before pairing: true when intermediates are allowed.
bool ritmo_suspension_tick();
bool ritmo_suspended();
int ritmo_suspension_count();
int ritmo_suspension_factor();
// After each intermediate presented in rhythm, with its lateness.
void ritmo_late_sequence(double late_ms);

bool ritmo_deferred_active();
void ritmo_deferred_begin();
void ritmo_deferred_end(const char* reason);
// An intermediate's GPU finish after the last output (99 = the wait timed out).
void ritmo_deferred_sample(double ms);

// At the end of every frame step: waits for the step's output time and
// records it.
void ritmo_recovery(bool pacing_on);

// What the load control holds (tests).
struct RitmoLoadView {
  double overrun_ms;
  int frames_left, late_suspensions, deferred_entries, deferred_level, deferred_frames;
  unsigned caught_up, restarted;
};
RitmoLoadView ritmo_load_view();
void ritmo_load_reset();
