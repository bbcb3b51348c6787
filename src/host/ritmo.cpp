#include "host/ritmo.h"

#include <chrono>
#include <thread>

RitmoHost g_ritmo_host;

namespace {

constexpr double kTimerSlackMs = 1.5;
constexpr double kSpinBelowMs = 2.0;

struct Ritmo {
  bool started = false;
  int64_t epoch = 0;  // the pacing deadline
  double waited_ms = 0;   // since the last take
  double waited_total = 0;
  int monitor_hz = 0;
  bool phase_allowed = false;
};
Ritmo g_r;

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void standard_sleep(double ms) { std::this_thread::sleep_for(std::chrono::microseconds((int64_t)(ms * 1000))); }

void start() {
  if (g_r.started) return;
  g_r.started = true;
  g_r.epoch = qpc_now();
}

}  // namespace

int64_t qpc_now() { return g_ritmo_host.now ? g_ritmo_host.now() : steady_ns(); }
int64_t qpc_freq() { return g_ritmo_host.now ? g_ritmo_host.freq : 1000000000; }
double qpc_to_ms(int64_t ticks) { return (double)ticks * 1000.0 / (double)qpc_freq(); }
int64_t ms_to_qpc(double ms) { return (int64_t)((double)qpc_freq() * ms / 1000.0); }

int64_t ritmo_period() { return qpc_freq() * 1001 / 60000; }

void ritmo_next_deadline(bool wait) {
  start();
  g_r.epoch += ritmo_period();
  int64_t now = qpc_now();
  if (g_r.epoch > now) {
    if (wait) ritmo_wait_until(g_r.epoch);
    return;
  }
  if (now - g_r.epoch > qpc_freq() / 10) g_r.epoch = now;
}

void ritmo_wait_until(int64_t deadline) {
  start();
  const int64_t begin = qpc_now();
  for (;;) {
    int64_t now = qpc_now();
    double left = qpc_to_ms(deadline - now);
    if (left <= 0) {
      double ms = qpc_to_ms(now - begin);
      g_r.waited_ms += ms;
      g_r.waited_total += ms;
      return;
    }
    if (left > kSpinBelowMs)
      (g_ritmo_host.sleep_ms ? g_ritmo_host.sleep_ms : standard_sleep)(left - kTimerSlackMs);
    else if (g_ritmo_host.spin)
      g_ritmo_host.spin();
  }
}

double ritmo_take_wait_ms() {
  double ms = g_r.waited_ms;
  g_r.waited_ms = 0;
  return ms;
}
double ritmo_wait_ms() { return g_r.waited_total; }

void ritmo_set_monitor(int hz, bool phase_lock_allowed) {
  g_r.monitor_hz = hz;
  g_r.phase_allowed = phase_lock_allowed;
}
int ritmo_monitor_hz() { return g_r.monitor_hz; }

int64_t ritmo_deadline() { return g_r.epoch; }

void ritmo_reset() { g_r = Ritmo{}; }
