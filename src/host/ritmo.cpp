/*
 * Paces frames on the QPC clock. An epoch advances by one period per frame: either 60/1.001 Hz, or
 * n monitor refreshes when the composition's rate fits within 0.4%. The phase lock nudges the
 * epoch toward a chosen phase of the vertical blank after each present. The same state, g_r,
 * shared with the present thread, also holds the output chain times, the booked real frame and the
 * GPU margin, which the gpu pacing hooks reach through pace_presents.
 */
#include "host/ritmo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "gpu/pacing_hooks.h"
#include "host/ritmo_deadlines.h"
#include "host/ritmo_load.h"
#include "runtime/dispatch.h"
#include "runtime/host_helpers.h"

namespace {

// Below 2 ms the wait only spins; above it, the timer is asked to stop 1.5 ms early.
constexpr double kTimerSlackMs = 1.5;
constexpr double kSpinBelowMs = 2.0;
// The composition rate is re-read on the first present and on every 30th after it.
constexpr int kDwmEvery = 30;
constexpr int kMaxRefreshPerFrame = 8;
// n refreshes must match the 59.94 Hz period within 0.4%, and a known window rate within 1.5 Hz of
// the composition's.
constexpr double kRhythmTolerance = 0.004;
constexpr double kMonitorAgreeHz = 1.5;
constexpr int kPhaseReportEvery = 600;

// Unset or empty gives def; any other text goes through atof (0 when unparsable) and is clamped to
// 0..0.99.
double env_phase(const char* name, double def) {
  const char* v = getenv(name);
  if (!v || !*v) return def;
  return std::clamp(atof(v), 0.0, 0.99);
}

// Shared with the present thread: atomics, relaxed (a correction racing a
// read costs at most one correction).
struct Ritmo {
  std::atomic<bool> started{false};
  std::atomic<int64_t> freq{0};
  std::atomic<int64_t> epoch{0};
  double phase = 0.8, phase120 = 0.3;
  bool no_phase = false;
  // refresh rhythm
  std::atomic<int64_t> refresh_period{0}, vblank{0};
  std::atomic<int> refresh_per_frame{0};
  std::atomic<bool> dwm_rhythm{false};
  std::atomic<bool> phase_allowed{false};
  std::atomic<int> monitor_hz{0};
  std::atomic<int> present_count{0};
  int64_t logged_rhythm = 0;
  bool no_sync_logged = false;
  std::atomic<int> out_multiple{1};
  // output chain
  std::atomic<int64_t> chain{0}, last_output{0}, last_present{0};
  std::atomic<bool> output_seen{false};
  RitmoBooking booking;
  std::atomic<double> gpu_margin{4.0};
  double waited_ms = 0, waited_total = 0;
  // phase statistics (diagnostic mode); presents hold the GPU lock
  int phase_n = 0;
  double phase_sum = 0, phase_abs = 0;
};
Ritmo g_r;

void start() {
  if (g_r.started.load(std::memory_order_acquire)) return;
  ritmo_init();
}

bool in_use() { return g_r.dwm_rhythm.load(); }

// Skips the stores when no rhythm is set.
void drop_rhythm() {
  if (!in_use() && g_r.refresh_per_frame.load() == 0) return;
  g_r.dwm_rhythm.store(false);
  g_r.refresh_per_frame.store(0);
}

// Logs only when the frame period n x r changes, not on every re-read that fits again.
void rhythm_fits(double f, int n, int64_t r) {
  if (in_use() && g_r.refresh_per_frame.load() == n) return;
  const int64_t nr = (int64_t)n * r;
  if (nr != g_r.logged_rhythm) {
    fprintf(stderr,
            "[ritmo] monitor %.2f Hz: quadros a %.3f/s (%d atualizacao(oes) cada), apresentacoes na fase %.2f das "
            "atualizacoes\n",
            f, (double)qpc_freq() / (double)nr, n, g_r.phase);
    g_r.logged_rhythm = nr;
  }
  g_r.refresh_per_frame.store(n);
  g_r.dwm_rhythm.store(true);
}

// The no-sync line is printed once per run, and only for a positive rate.
void rhythm_misfits(double f, int n) {
  if (!in_use() && n == g_r.refresh_per_frame.load()) return;
  g_r.dwm_rhythm.store(false);
  g_r.refresh_per_frame.store(0);
  if (f <= 0 || g_r.no_sync_logged) return;
  g_r.no_sync_logged = true;
  fprintf(stderr, "[ritmo] monitor %.2f Hz (janela em %d Hz): sem sincronia (60 nao divide), ritmo proprio de 59,94\n",
          f, g_r.monitor_hz.load());
}

// (x mod r) in [0, r): the composition may report a vertical blank ahead of now.
int64_t mod_non_negative(int64_t x, int64_t r) { return ((x % r) + r) % r; }

// Diagnostic mode only: averages the signed and absolute phase error over 600 presents, then
// starts over.
void phase_statistics(int64_t e, int64_t r) {
  if (!ritmo_diag()) return;
  const double ms = qpc_to_ms(e);
  g_r.phase_sum += ms;
  g_r.phase_abs += std::fabs(ms);
  if (++g_r.phase_n < kPhaseReportEvery) return;
  fprintf(stderr, "[lat] fase das apresentacoes: erro medio %.2f ms, medio absoluto %.2f ms (periodo do monitor %.2f ms)\n",
          g_r.phase_sum / g_r.phase_n, g_r.phase_abs / g_r.phase_n, qpc_to_ms(r));
  g_r.phase_n = 0;
  g_r.phase_sum = g_r.phase_abs = 0;
}

}  // namespace

void ritmo_init() {
  g_r.freq.store(qpc_freq());
  g_r.epoch.store(qpc_now());
  g_r.phase = env_phase("HM_RITMO_FASE", 0.8);
  g_r.phase120 = env_phase("HM_RITMO_FASE120", 0.3);
  g_r.no_phase = getenv("HM_RITMO_SEM_FASE") != nullptr;
  g_r.started.store(true, std::memory_order_release);
}

// Locked: n refresh periods. Otherwise 60/1.001 Hz, e.g. 10,000,000 x 1001 / 60000 = 166,833 ticks
// at 10 MHz.
int64_t ritmo_period() {
  const int n = g_r.refresh_per_frame.load();
  if (in_use() && n > 0) return n * g_r.refresh_period.load();
  return qpc_freq() * 1001 / 60000;
}

void ritmo_next_deadline(bool wait) {
  start();
  const int64_t p = ritmo_period();
  // fetch_add moves the epoch one period ahead, and this is the new deadline.
  const int64_t epoch = g_r.epoch.fetch_add(p) + p;
  const int64_t now = qpc_now();
  if (epoch > now) {
    if (wait) ritmo_wait_until(epoch);
    return;
  }
  // More than 100 ms behind, the epoch jumps to now so the frames do not rush to catch up; a
  // smaller lag is kept and made up over the next frames.
  if (now - epoch > qpc_freq() / 10) g_r.epoch.store(now);
}

// Example: 5 ms left sleeps about 3.5 ms on the timer, re-checks, and spins the last 1.5 ms. If
// timer_sleep fails, it sleeps coarsely unless spin_without_timer is set, in which case it spins.
void ritmo_sleep_until(int64_t deadline, bool spin_without_timer) {
  for (;;) {
    const double left = qpc_to_ms(deadline - qpc_now());
    if (left <= 0) return;
    if (left > kSpinBelowMs) {
      const double ms = left - kTimerSlackMs;
      if (!g_ritmo_host.timer_sleep) {
        std::this_thread::sleep_for(std::chrono::microseconds((int64_t)(ms * 1000)));
        continue;
      }
      if (g_ritmo_host.timer_sleep(ms)) continue;
      if (!spin_without_timer) {
        std::this_thread::sleep_for(std::chrono::milliseconds((int64_t)ms));
        continue;
      }
    }
    if (g_ritmo_host.spin) g_ritmo_host.spin();
  }
}

// Adds the real time waited to the per-frame and whole-run totals.
void ritmo_wait_until(int64_t deadline) {
  start();
  const int64_t begin = qpc_now();
  ritmo_sleep_until(deadline, false);
  const double ms = std::max(0.0, qpc_to_ms(qpc_now() - begin));
  g_r.waited_ms += ms;
  g_r.waited_total += ms;
}

// Per-frame figure: read and reset.
double ritmo_take_wait_ms() {
  double ms = g_r.waited_ms;
  g_r.waited_ms = 0;
  return ms;
}
double ritmo_wait_ms() { return g_r.waited_total; }

void ritmo_set_monitor(int hz, bool phase_lock_allowed) {
  g_r.monitor_hz.store(hz);
  g_r.phase_allowed.store(phase_lock_allowed);
  // With the lock now forbidden, the rhythm is dropped at once. The count of 1 keeps the next
  // phase lock from re-reading until its 30th present.
  if (!phase_lock_allowed && in_use()) {
    g_r.present_count.store(1);
    ritmo_read_dwm();
  }
}
int ritmo_monitor_hz() { return g_r.monitor_hz.load(); }

// Anything below 2 means 1; 2 and above mean 2.
void ritmo_set_multiple(int m) { g_r.out_multiple.store(m < 2 ? 1 : 2); }
int ritmo_multiple() { return g_r.out_multiple.load(); }

// Example: at 60 Hz, n = 1 and 1/60 s is within 0.1% of 1001/60000 s, so it fits. At 144 Hz, n = 2
// and 2/144 s is 17% short, so it misfits and the 59.94 Hz rhythm stays.
void ritmo_read_dwm() {
  start();
  if (g_r.no_phase || !g_r.phase_allowed.load()) {
    drop_rhythm();
    return;
  }
  RitmoComposition c;
  if (!g_ritmo_host.composition || !g_ritmo_host.composition(&c) || c.refresh_period <= 0 || c.rate_den == 0) {
    drop_rhythm();
    return;
  }
  const double f = (double)c.rate_num / (double)c.rate_den;
  const int64_t r = c.refresh_period;
  g_r.refresh_period.store(r);
  g_r.vblank.store(c.vblank);
  const int64_t p60 = qpc_freq() * 1001 / 60000;
  const int n = (int)std::llround((double)p60 / (double)r);
  const int hz = g_r.monitor_hz.load();
  const bool fits = n >= 1 && n <= kMaxRefreshPerFrame &&
                    std::fabs((double)(n * r - p60)) < kRhythmTolerance * (double)p60 &&
                    (hz <= 0 || std::fabs(hz - f) < kMonitorAgreeHz);
  if (fits)
    rhythm_fits(f, n, r);
  else
    rhythm_misfits(f, n);
}

void ritmo_phase_lock(int64_t t_before) {
  start();
  const int64_t now = qpc_now();
  g_r.last_present.store(now);
  // Counted on every present, locked or not.
  if (g_r.present_count.fetch_add(1) % kDwmEvery == 0) ritmo_read_dwm();
  const int64_t r = g_r.refresh_period.load();
  if (!in_use() || r <= 0) return;
  const int mult = g_r.out_multiple.load();
  const int64_t vblank = g_r.vblank.load();
  int64_t target, measured;
  // When producing two outputs per frame, a given pre-present time is measured against phase120
  // instead of now against phase.
  if (t_before != 0 && mult > 1) {
    target = vblank + (int64_t)((double)r * g_r.phase120);
    measured = t_before;
  } else {
    target = vblank + (int64_t)((double)r * g_r.phase);
    measured = now;
  }
  int64_t e = mod_non_negative(measured - target, r);
  // Folds e into [-r/2, r/2): a present late by most of a refresh counts as early.
  if (2 * e >= r) e -= r;
  // 3 x freq / 10000 ticks is 0.3 ms, divided by the multiple. Example: r = 16.7 ms, e = +2 ms,
  // multiple 1 gives -0.5 ms, clamped to -0.3 ms.
  const double limit = (3.0 * (double)qpc_freq() / 10000.0) / mult;
  const int64_t c = (int64_t)std::clamp(-(double)e / (4.0 * mult), -limit, limit);
  // The output chain moves with the epoch, but only once it has been set.
  if (g_r.chain.load() != 0) g_r.chain.fetch_add(c);
  g_r.epoch.fetch_add(c);
  phase_statistics(e, r);
}

int ritmo_refresh_per_frame() { return in_use() ? g_r.refresh_per_frame.load() : 0; }
int64_t ritmo_refresh_period() { return g_r.refresh_period.load(); }
int64_t ritmo_vblank() { return g_r.vblank.load(); }
double ritmo_phase120() { return g_r.phase120; }

bool ritmo_chain_active() { return g_r.output_seen.load(); }
int64_t ritmo_chain_time() { return g_r.last_output.load(); }
// A chain of 0 means no output is timed yet, and 0 is returned.
int64_t ritmo_next_output() {
  const int64_t c = g_r.chain.load();
  return c ? c + ritmo_period() : 0;
}
int64_t ritmo_chain() { return g_r.chain.load(); }
void ritmo_set_chain(int64_t t) { g_r.chain.store(t); }
void ritmo_output_done(int64_t now) {
  g_r.last_output.store(now);
  g_r.output_seen.store(true);
}

// Pulls the deadline to 0.5 ms before the next output, but never before earliest. It is left alone
// when no output is chained or the next one is already past.
int64_t ritmo_clamp_deadline(int64_t deadline, int64_t earliest) {
  const int64_t next = ritmo_next_output();
  if (next == 0 || next <= qpc_now()) return deadline;
  return std::max(std::min(deadline, next - ms_to_qpc(0.5)), earliest);
}

int64_t ritmo_last_present() { return g_r.last_present.load(); }

// A deadline of 0 means one period after the last present, or after now before any present.
void ritmo_schedule_real(int32_t target, int64_t start_time, int64_t deadline, uint8_t flag) {
  if (deadline == 0) {
    const int64_t last = g_r.last_present.load();
    deadline = (last ? last : qpc_now()) + ritmo_period();
  }
  g_r.booking = RitmoBooking{target, start_time, deadline, flag};
}
const RitmoBooking& ritmo_booking() { return g_r.booking; }
void ritmo_booking_clear() { g_r.booking = RitmoBooking{}; }

double ritmo_gpu_margin(bool timed_out) {
  double m = g_r.gpu_margin.load();
  // Each timeout adds 0.2 ms up to 8 ms; each wait in time takes 0.02 ms off, down to 1 ms.
  m = timed_out ? std::min(m + 0.2, 8.0) : std::max(m - 0.02, 1.0);
  g_r.gpu_margin.store(m);
  return m;
}
double ritmo_gpu_margin_ms() { return g_r.gpu_margin.load(); }

int64_t ritmo_deadline() { return g_r.epoch.load(); }

bool ritmo_diag() {
  // A host setting of 0 or above decides; otherwise diag_mode is read once and kept.
  if (g_ritmo_host.diag >= 0) return g_ritmo_host.diag != 0;
#ifdef _WIN32
  static const bool on = diag_mode();
  return on;
#else
  return false;  // diag.txt lives beside the Windows program
#endif
}

void ritmo_reset() {
  // Destroyed and rebuilt in place, since the atomics cannot be assigned; the two helper modules
  // reset after it.
  g_r.~Ritmo();
  new (&g_r) Ritmo();
  ritmo_load_reset();
  ritmo_deadlines_reset();
}

// Every present pulls the phase lock; the engine's latency lines read the output chain.
static void pace_presents() {
  g_pacing_hooks.phase_lock = ritmo_phase_lock;
  g_pacing_hooks.chain_active = ritmo_chain_active;
  g_pacing_hooks.chain_time = ritmo_chain_time;
}
HM_STARTUP(pace_presents);
