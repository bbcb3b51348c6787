// The pulse thread: a heartbeat line every 30 s and, when no frame has been
// presented for more than 5 s while nothing modal is open, one watchdog dump
// per stall (the last guest functions entered, the running thread's
// registers and the guest thread table).
#pragma once

#include <atomic>
#include <cstdint>

#include "hle/kernel.h"
#include "runtime/guest.h"

// Open modal situations (confirmation box, menu and move/size loops, note box):
// no frames are expected while it is above 0.
extern std::atomic<int> g_modal_depth;

// What one pass of the pulse decides, from the state kept between passes.
struct PulseState {
  u64 last_frame = 0;
  u32 stall_start = 0;  // ms ticks; differences modulo 2^32
  u32 heartbeat = 0;
  bool dumped = false;
};
struct PulseActions {
  bool heartbeat = false;
  bool dump = false;
};
PulseState pulse_begin(u64 frame, u32 now_ms);
PulseActions pulse_pass(PulseState& s, u64 frame, int modal_depth, u32 now_ms);

// The dump itself, on standard error.
void watchdog_dump(u64 frame);
// Starts the pulse thread (never joined).
void pulse_thread_start();
