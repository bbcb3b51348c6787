// The present thread: timed presents handed over by the frame step at 120
// FPS, each waited for on the thread's own high-resolution timer and spun to
// its time, optionally after a bounded GPU wait, then presented. The main
// thread drains the queue before presenting by itself. Never drain or wait
// on the queue while holding the GPU lock: the thread needs it to present.
#pragma once

#include <cstddef>
#include <cstdint>

struct PresentEntry {
  int64_t time = 0;  // ticks of the pacing clock
  int32_t target = -1;
  int32_t intermediate = 0;  // non-zero: marked 'M', else 'R'
  uint8_t gpu_wait = 0;
};

// Tests of the frame step record the queued presents here instead.
extern void (*g_present_sink)(const PresentEntry& e);

// Queues one present, starting the thread on first use.
void presenter_enqueue(int64_t time, int32_t target, int32_t intermediate, uint8_t gpu_wait);
// Returns with nothing queued and no present in progress.
void presenter_drain();
// Back-pressure: waits (once the thread exists) while the queue holds the
// limit or more; the milliseconds waited.
double presenter_wait_below(size_t limit);
bool presenter_started();
size_t presenter_queued();

// The late set: two more intermediates and the real frame, rendered and
// queued at the start of the next step.
void presenter_schedule_set(int slot_base, int64_t start, int64_t step, int32_t real_target, int res_scale);
void presenter_schedule();
double presenter_schedule_mean_ms();
