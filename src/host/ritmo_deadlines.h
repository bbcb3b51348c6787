// Presentation deadlines learnt from recent frames: when an intermediate may
// leave after the last output so that the game's frame has arrived and the
// GPU has drawn it, for the 60 rhythm, deferred mode and the present thread
// at 120; the booked real frame's statistics, the GPU finish statistics and
// the latency report lines. Emulation thread only.
#pragma once

#include <cstdint>

// The first output of a paired frame at the 60 rhythm; with want120 the half
// step may be accepted (*use120, may be null).
int64_t ritmo_deadline_60(int64_t arrival, bool want120, uint8_t* use120);
int64_t ritmo_deadline_deferred(int64_t arrival);
int64_t ritmo_deadline_120(int64_t arrival);
// Takes the real frame booked by the previous step; false (outputs
// untouched) without one.
bool ritmo_take_scheduled(int32_t* target, int64_t* deadline, int64_t* start);
void ritmo_record_w2();
void ritmo_w2_p75();
// Right after waiting for the GPU behind a built intermediate.
void lat_gpu_stats();
// Diagnostic latency series: 0 interval between outputs, 1 a booked real
// frame's present after its start, 2 an intermediate's build, 3 and 4 the
// start and end of the new frame's display list after the last output.
void lat_report(int series, double ms);

// Deferred mode begins: its ring restarts and its offset starts from the 60 rhythm's.
void ritmo_deadlines_deferred_restart();
// What the deadlines rest on (tests).
double ritmo_phi();
double ritmo_w2_term_p75();
double ritmo_gpu_phase();
double ritmo_gpu_median();
void ritmo_deadlines_reset();
