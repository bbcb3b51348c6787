// The pacing clock: the performance counter, the output period (59.94 Hz, or
// a whole multiple of the monitor's refresh when the desktop composition's
// rhythm fits), the phase lock that pulls presents to a fixed point of the
// refresh, precise waits (a high-resolution timer for the bulk, then
// spinning), the output chain, the booked real frame and the GPU margin.
// The present thread touches the epoch, the chain, the last present and the
// margin too: those are atomics.
#pragma once

#include <cstdint>

#include "runtime/pacing_clock.h"

void ritmo_init();

// One output period in ticks: n refreshes while the monitor rhythm is in
// use, else 1001/60000 s.
int64_t ritmo_period();
// Advances the pacing deadline by one period; more than 0.1 s late it starts
// again from now; with wait set and the deadline ahead it waits for it.
void ritmo_next_deadline(bool wait);
// Waits until the tick time and adds the time waited to the running total.
void ritmo_wait_until(int64_t deadline);
// The same wait without adding to the totals (the present thread, simulated delays).
void ritmo_sleep_until(int64_t deadline, bool spin_without_timer);
// Milliseconds waited since the last take, then back to 0; the running total
// of the run (never reset).
double ritmo_take_wait_ms();
double ritmo_wait_ms();

// The window's monitor rate (0 unknown) and whether the phase lock may run;
// a refused lock drops the monitor rhythm at once.
void ritmo_set_monitor(int hz, bool phase_lock_allowed);
int ritmo_monitor_hz();
// 1 = the 60 rhythm, 2 = the 120 rhythm.
void ritmo_set_multiple(int m);
int ritmo_multiple();
// Asks the desktop composition for its timing and decides whether its rhythm fits.
void ritmo_read_dwm();
// After every present, with the counter read just before it (0 = unknown).
void ritmo_phase_lock(int64_t t_before);
// The rhythm in use: refreshes per output (0 none), refresh period and last
// vertical blank (ticks), the phase at 120.
int ritmo_refresh_per_frame();
int64_t ritmo_refresh_period();
int64_t ritmo_vblank();
double ritmo_phase120();

// The output chain (kept by the load control's recovery).
bool ritmo_chain_active();
int64_t ritmo_chain_time();
int64_t ritmo_next_output();
int64_t ritmo_chain();
void ritmo_set_chain(int64_t t);
void ritmo_output_done(int64_t now);
// Not later than the chain's next output - 0.5 ms, not before earliest;
// unchanged without a chain or when that output is past.
int64_t ritmo_clamp_deadline(int64_t deadline, int64_t earliest);
int64_t ritmo_last_present();

// The real frame booked for the next step; deadline 0 = the last present
// (or now) + one period.
struct RitmoBooking {
  int32_t target = -1;
  int64_t start = 0, deadline = 0;
  uint8_t flag = 0;
};
void ritmo_schedule_real(int32_t target, int64_t start, int64_t deadline, uint8_t flag);
const RitmoBooking& ritmo_booking();
void ritmo_booking_clear();

// After the present thread waited for the GPU: wider after a time-out,
// narrower otherwise (1..8 ms).
double ritmo_gpu_margin(bool timed_out);
double ritmo_gpu_margin_ms();

// The pacing deadline now (tests).
int64_t ritmo_deadline();
// Diagnostic mode of the pacing lines.
bool ritmo_diag();

// Back to a fresh clock and fresh pacing state (tests).
void ritmo_reset();
