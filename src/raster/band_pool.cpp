// The band pool: worker threads that draw horizontal bands of one batch while
// the caller draws bands too. One job at a time; the caller returns only when
// every band of its job has completed.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "raster/band_wait.h"
#include "raster/raster_shared.h"

int g_raster_threads = 1;

namespace {

// A worker out of work spins a few microseconds for the next job, then parks: the
// batches of a frame often follow each other that closely, and a parked worker
// costs the caller a wake-up call; a longer spin would keep cores busy while the
// game waits for the next frame.
constexpr u64 kWorkerSpinCycles = 20000;
// The caller, out of bands to claim, spins this long for the bands still being
// drawn before it sleeps: on a loaded machine a worker holding a band may not be
// running at all.
constexpr u64 kCallerSpinCycles = 20000;
constexpr u32 kMaxBands = 0xFFFF;  // the band fields of the job word are 16 bits
// Bands are handed out on demand, many more than threads, so that a thread the
// machine leaves waiting holds up only a small band; but no thinner than this,
// since every band walks the whole batch.
constexpr long long kBandsPerThread = 6;
constexpr long long kMinBandRows = 4;

struct Job {
  RowsFn fn;
  void* user;
  int row0, row1;
  long long height;
};

// generation << 32 | bands << 16 | next band to claim
std::atomic<u64> g_job_word{0};
alignas(4) u32 g_wake_word = 0;
Job g_job = {};
alignas(4) u32 g_completed = 0;     // bands of the current job drawn
std::atomic<u32> g_caller_asleep{0};  // the caller sleeps on g_completed
u32 g_generation = 0;
std::once_flag g_pool_started;
u32 g_workers = 0;
std::atomic<u32> g_spinning{0};  // workers spinning for the next job
std::atomic<u32> g_parked{0};    // workers asleep on g_wake_word
std::atomic<u32> g_wakes_left{0};  // parked workers still to wake for the current job

std::atomic<u64> g_stat_calls{0}, g_stat_bands{0}, g_stat_busy{0}, g_stat_wall{0};
std::atomic<u64> g_stat_parks{0}, g_stat_woken{0};

std::atomic_ref<u32> wake_word() { return std::atomic_ref<u32>(g_wake_word); }
std::atomic_ref<u32> completed() { return std::atomic_ref<u32>(g_completed); }

// Claims and draws bands of job `gen` until none is left.
void serve(u32 gen) {
  u64 w = g_job_word.load(std::memory_order_acquire);
  for (;;) {
    if ((u32)(w >> 32) != gen) return;
    u32 bands = (u32)(w >> 16) & 0xFFFF, next = (u32)w & 0xFFFF;
    if (next >= bands) return;
    if (!g_job_word.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    // The job cannot be replaced before this claimed band completes.
    const Job& job = g_job;
    long long a = job.row0 + (long long)next * job.height;
    long long b = std::min(a + job.height, (long long)job.row1);
    u64 t0 = band_clock();
    job.fn(job.user, (int)a, (int)b);
    g_stat_busy.fetch_add(band_clock() - t0, std::memory_order_relaxed);
    g_stat_bands.fetch_add(1, std::memory_order_relaxed);
    u32 done = completed().fetch_add(1, std::memory_order_seq_cst) + 1;
    if (done == bands && g_caller_asleep.load(std::memory_order_seq_cst)) band_wake_all(&g_completed);
    w = g_job_word.load(std::memory_order_acquire);
  }
}

// The caller's wait for the bands other threads still draw: a short spin, then sleep.
void wait_for_bands(u32 n) {
  u64 start = band_clock();
  for (u32 spin = 1;; spin++) {
    u32 done = completed().load(std::memory_order_seq_cst);
    if (done >= n) return;
    if ((spin & 15) != 0 || band_clock() - start < kCallerSpinCycles) {
      band_pause();
      continue;
    }
    g_caller_asleep.store(1, std::memory_order_seq_cst);
    if (completed().load(std::memory_order_seq_cst) < n) band_wait(&g_completed, done);
    g_caller_asleep.store(0, std::memory_order_relaxed);
  }
}

// Wakes one more parked worker for job gen while the job has bands left to claim
// and wants more helpers. Every worker so woken passes the wake-up on, so the
// caller pays for one wake-up a job, not one a worker: under Wine each costs the
// waker some 15 us.
void wake_next(u32 gen) {
  u64 w = g_job_word.load(std::memory_order_acquire);
  if ((u32)(w >> 32) != gen || ((u32)w & 0xFFFF) >= ((u32)(w >> 16) & 0xFFFF)) return;
  u32 left = g_wakes_left.load(std::memory_order_relaxed);
  do {
    if (left == 0) return;
  } while (!g_wakes_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed));
  g_stat_woken.fetch_add(1, std::memory_order_relaxed);
  band_wake(&g_wake_word, 1);
}

// The next job after `served`: a short spin, then parked until the caller wakes
// this worker (or the wait returns on its own and finds a new job).
u32 next_job(u32 served) {
  g_spinning.fetch_add(1, std::memory_order_seq_cst);
  u64 start = band_clock();
  for (u32 spin = 1;; spin++) {
    u32 gen = wake_word().load(std::memory_order_seq_cst);
    if (gen != served) {
      g_spinning.fetch_sub(1, std::memory_order_seq_cst);
      return gen;
    }
    if ((spin & 15) == 0 && band_clock() - start > kWorkerSpinCycles) break;
    band_pause();
  }
  // A caller that still counted this worker as spinning has published its job
  // before this point, and the wait below then returns at once.
  g_spinning.fetch_sub(1, std::memory_order_seq_cst);
  for (;;) {
    g_parked.fetch_add(1, std::memory_order_relaxed);
    g_stat_parks.fetch_add(1, std::memory_order_relaxed);
    band_wait(&g_wake_word, served);
    g_parked.fetch_sub(1, std::memory_order_relaxed);
    u32 gen = wake_word().load(std::memory_order_seq_cst);
    if (gen != served) {
      wake_next(gen);
      return gen;
    }
  }
}

void raster_worker(u32 served) {
  for (;;) {
    served = next_job(served);
    serve(served);
  }
}

// Parked workers wanted for a job of n bands: one a band beyond the caller's own,
// fewer by those still spinning, which take bands unwoken.
void wake_helpers(u32 gen, u64 n) {
  u32 wanted = (u32)std::min<u64>(n - 1, g_workers);
  u32 spinning = g_spinning.load(std::memory_order_seq_cst);
  if (wanted <= spinning) return;
  g_wakes_left.store(wanted - spinning, std::memory_order_relaxed);
  wake_next(gen);
}

void start_pool() {
  int count;
  if (const char* env = getenv("HM_RASTER_THREADS")) {
    count = atoi(env);
  } else {
    unsigned procs = std::thread::hardware_concurrency();
    count = (int)std::min(procs, 8u);
  }
  if (count < 2) return;
  int existing = 1;
  for (int i = 1; i < count; i++) {
    try {
      std::thread(raster_worker, wake_word().load(std::memory_order_relaxed)).detach();
    } catch (const std::system_error&) {
      break;
    }
    existing++;
  }
  g_workers = (u32)(existing - 1);
  g_raster_threads = existing;
}

}  // namespace

int raster_thread_count() {
  std::call_once(g_pool_started, start_pool);
  return g_raster_threads;
}

void raster_parallel_rows(int row0, int row1, RowsFn fn, void* user) {
  long long rows = (long long)row1 - row0;
  if (rows <= 0) return;
  int threads = raster_thread_count();
  if (threads < 2 || rows < 8) {
    fn(user, row0, row1);
    return;
  }
  long long bands = std::min({kBandsPerThread * threads, std::max(rows / kMinBandRows, 2LL), (long long)kMaxBands});
  long long height = (rows + bands - 1) / bands;
  u64 n = (u64)((rows + height - 1) / height);
  g_job = Job{fn, user, row0, row1, height};
  completed().store(0, std::memory_order_relaxed);
  u32 gen = ++g_generation;
  g_stat_calls.fetch_add(1, std::memory_order_relaxed);
  u64 t0 = band_clock();
  g_wakes_left.store(0, std::memory_order_relaxed);
  g_job_word.store(((u64)gen << 32) | (n << 16), std::memory_order_release);
  wake_word().store(gen, std::memory_order_seq_cst);
  wake_helpers(gen, n);
  serve(gen);
  wait_for_bands((u32)n);
  g_stat_wall.fetch_add(band_clock() - t0, std::memory_order_relaxed);
}

BandPoolStats band_pool_stats() {
  BandPoolStats s;
  s.workers = g_workers;
  s.jobs = g_stat_calls.load();
  s.parks = g_stat_parks.load();
  s.woken = g_stat_woken.load();
  s.parked = g_parked.load();
  return s;
}

void raster_stats_print() {
  if (!getenv("RASTER_STATS")) return;
  double busy = (double)g_stat_busy.load() / 1e6, wall = (double)g_stat_wall.load() / 1e6;
  fprintf(stderr, "[rstat] chamadas %llu bandas %llu ocupado %.1f Mcy parede %.1f Mcy (paralelismo %.2f)\n",
          (unsigned long long)g_stat_calls.load(), (unsigned long long)g_stat_bands.load(), busy, wall,
          wall > 0 ? busy / wall : 0.0);
}
