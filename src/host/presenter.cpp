/*
 * Runs a detached present thread fed by a mutex-guarded queue. presenter_enqueue pushes an entry
 * and starts the thread on its first call. The thread copies the front entry, sleeps to its time,
 * optionally waits for the GPU, presents, and only then pops it, so the queue's size includes the
 * present in progress. presenter_wait_below and presenter_drain block on the same condition until
 * the size drops. presenter_schedule_set stores a late set that presenter_schedule later renders
 * into two intermediate targets and queues along with the real frame. When g_present_sink is set,
 * entries go to it and the queue is bypassed.
 */
#include "host/presenter.h"

#include <deque>
#include <mutex>
#include <thread>

#include "gpu/gpu.h"
#include "host/interp_driver.h"
#include "host/ritmo.h"
#include "interp/interp.h"
#include "runtime/dispatch.h"
#include "runtime/slim_sync.h"

namespace {

constexpr double kGpuWaitMs = 2.5;
// Weight of each new sample in the running mean of presenter_schedule's time.
constexpr double kScheduleWeight = 0.2;

struct Queue {
  // The frame step and the present thread meet here every frame.
  SlimMutex m;
  SlimCondition cv;
  std::deque<PresentEntry> entries;  // the front stays until its present is done
  bool started = false;
};
Queue& queue() {
  // Never deleted, so the detached thread can keep using it during static destruction.
  static Queue* q = new Queue;  // the detached thread outlives static destruction
  return *q;
}

// Written by presenter_schedule_set and consumed once by presenter_schedule; pending marks a set
// not yet scheduled.
struct LateSet {
  bool pending = false;
  int slot_base = 0, res_scale = 1;
  int64_t start = 0, step = 0;
  int32_t real_target = -1;
  double mean_ms = 4.0;
};
LateSet g_late;

void present_one(const PresentEntry& e) {
  ritmo_sleep_until(e.time, true);
  // A negative result from gpu_wait_timeout counts as a timeout and widens the GPU margin;
  // otherwise the margin shrinks.
  if (e.gpu_wait) ritmo_gpu_margin(gpu_wait_timeout(kGpuWaitMs) < 0);
  gpu_present_timed((u32)e.target, e.intermediate);
}

void presenter_thread() {
  if (g_ritmo_host.top_priority) g_ritmo_host.top_priority();
  Queue& q = queue();
  for (;;) {
    PresentEntry e;
    {
      std::unique_lock<SlimMutex> lock(q.m);
      q.cv.wait(lock, [&] { return !q.entries.empty(); });
      // Copied under the lock but left in the queue while presenting.
      e = q.entries.front();
    }
    present_one(e);
    {
      std::lock_guard<SlimMutex> lock(q.m);
      // Popped only after the present, so presenter_drain cannot return while a present is still
      // running.
      q.entries.pop_front();
    }
    // notify_all wakes every waiter in presenter_wait_below, whatever limit it waits on.
    q.cv.notify_all();
  }
}

}  // namespace

void (*g_present_sink)(const PresentEntry& e) = nullptr;

void presenter_enqueue(int64_t time, int32_t target, int32_t intermediate, uint8_t gpu_wait) {
  if (g_present_sink) {
    g_present_sink(PresentEntry{time, target, intermediate, gpu_wait});
    return;
  }
  Queue& q = queue();
  {
    std::lock_guard<SlimMutex> lock(q.m);
    if (!q.started) {
      q.started = true;
      std::thread(presenter_thread).detach();
    }
    q.entries.push_back(PresentEntry{time, target, intermediate, gpu_wait});
  }
  q.cv.notify_all();
}

void presenter_drain() { presenter_wait_below(1); }

namespace {
// The interpolation frees ring and slot targets only once this thread is idle.
void install_interp_drain() { g_interp_drain_presents = presenter_drain; }
HM_STARTUP(install_interp_drain);
}  // namespace

double presenter_wait_below(size_t limit) {
  Queue& q = queue();
  std::unique_lock<SlimMutex> lock(q.m);
  // Returns 0 at once if the thread has never started, so nobody waits on a queue that nothing
  // serves.
  if (!q.started || q.entries.size() < limit) return 0;
  const int64_t t = qpc_now();
  q.cv.wait(lock, [&] { return q.entries.size() < limit; });
  return qpc_to_ms(qpc_now() - t);
}

bool presenter_started() {
  std::lock_guard<SlimMutex> lock(queue().m);
  return queue().started;
}

size_t presenter_queued() {
  std::lock_guard<SlimMutex> lock(queue().m);
  return queue().entries.size();
}

void presenter_schedule_set(int slot_base, int64_t start, int64_t step, int32_t real_target, int res_scale) {
  g_late.pending = true;
  g_late.slot_base = slot_base;
  g_late.start = start;
  g_late.step = step;
  g_late.real_target = real_target;
  g_late.res_scale = res_scale;
}

// Example: start 1000 and step 100 queue intermediates at fractions 0.5 and 0.75 (slots slot_base
// + 1 and + 2) for 1100 and 1200, and the real frame for 1300. An intermediate whose render fails
// is skipped.
void presenter_schedule() {
  if (!g_late.pending) return;
  // Cleared first, so each stored set is scheduled only once.
  g_late.pending = false;
  const int64_t t = qpc_now();
  int32_t targets[2] = {-1, -1};
  gpu_set_hold(1);
  static const float kFractions[2] = {0.5f, 0.75f};
  for (int i = 0; i < 2; i++) {
    g_interp.select_slot(g_late.slot_base + 1 + i);
    if (g_interp.render_at(kFractions[i], g_late.res_scale)) targets[i] = g_interp.take_middle_target();
  }
  gpu_set_hold(0);
  // Only after both renders: the kept pair is dropped and slot 0 selected again.
  g_interp.drop_kept_pair();
  g_interp.select_slot(0);
  for (int i = 0; i < 2; i++)
    if (targets[i] >= 0) presenter_enqueue(g_late.start + g_late.step * (i + 1), targets[i], 1, 0);
  presenter_enqueue(g_late.start + g_late.step * 3, g_late.real_target, 0, 0);
  // Example: mean 4 ms and this run 9 ms give 4 + 5 x 0.2 = 5 ms.
  g_late.mean_ms += (qpc_to_ms(qpc_now() - t) - g_late.mean_ms) * kScheduleWeight;
}

double presenter_schedule_mean_ms() { return g_late.mean_ms; }
