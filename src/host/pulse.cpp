/*
 * Watches frame progress from a detached thread that wakes every 500 ms, reads the frame counter
 * and the modal depth, and hands them to pulse_pass. pulse_pass is a pure state step, taking the
 * time as an argument so it can be driven with chosen values. It asks for a heartbeat line once
 * more than 29,999 ms have passed since the last one, and for one watchdog dump once the frame has
 * stood still for more than 5,000 ms. A new frame or an open modal rearms the dump.
 */
#include "host/pulse.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "hle/kernel.h"
#include "host/diag_session.h"
#include "runtime/hooks.h"

std::atomic<int> g_modal_depth{0};

namespace {

constexpr u32 kHeartbeatMs = 29999;
constexpr u32 kStallMs = 5000;
constexpr u32 kTraceShown = 64;

// Steady-clock milliseconds cut to 32 bits; the u32 differences in pulse_pass stay right across
// the wrap.
u32 tick_ms() {
  return (u32)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void pulse_loop() {
  PulseState s = pulse_begin(g_pulse_frame.load(), tick_ms());
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const u64 f = g_pulse_frame.load();
    PulseActions a = pulse_pass(s, f, g_modal_depth.load(), tick_ms());
    if (a.heartbeat)
      fprintf(stderr, "[pulso] quadro %llu, tempo virtual %llu us\n", (unsigned long long)f,
              (unsigned long long)virtual_time_us());
    if (a.dump) watchdog_dump(f);
  }
}

}  // namespace

PulseState pulse_begin(u64 frame, u32 now_ms) {
  PulseState s;
  s.last_frame = frame;
  s.stall_start = s.heartbeat = now_ms;
  return s;
}

PulseActions pulse_pass(PulseState& s, u64 frame, int modal_depth, u32 now_ms) {
  PulseActions a;
  if ((u32)(now_ms - s.heartbeat) > kHeartbeatMs) {
    s.heartbeat = now_ms;
    a.heartbeat = true;
  }
  // An open modal counts like a new frame: the stall restarts from now.
  if (frame != s.last_frame || modal_depth != 0) {
    s.stall_start = now_ms;
    s.dumped = false;
    s.last_frame = frame;
    return a;
  }
  // dumped keeps a long stall to a single dump until the frame moves again.
  if (s.dumped || (u32)(now_ms - s.stall_start) <= kStallMs) return a;
  s.dumped = true;
  a.dump = true;
  return a;
}

void watchdog_dump(u64 frame) {
  fprintf(stderr,
          "\n[watchdog] nenhum quadro apresentado ha 5 s (quadro %llu, tempo virtual %llu us). Ultimas funcoes:\n",
          (unsigned long long)frame, (unsigned long long)virtual_time_us());
  // Prints the 64 entries just before end, 16 to a line, oldest first.
  const u32 end = g_trace_i;  // one read: the main thread may go on writing
  for (u32 i = 0; i < kTraceShown; i++)
    fprintf(stderr, " %08x%s", g_trace[(end - kTraceShown + i) % kTraceRingSize], i % 16 == 15 ? "\n" : "");
  if (const CpuContext* c = current_thread_context()) {
    fprintf(stderr, "cpu atual:");
    // r1 to r31, with a fresh line before r8, r16 and r24.
    for (int r = 1; r < 32; r++) fprintf(stderr, "%s r%d=%08x", r % 8 == 0 ? "\n    " : "", r, c->gpr[r]);
    fprintf(stderr, "\n");
  }
  dump_threads();
  // The frame thread is stuck: it will not flush these lines.
  diag_flush();
}

void pulse_thread_start() { std::thread(pulse_loop).detach(); }
