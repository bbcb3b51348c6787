/*
 * Reads the pacing clock, the host's counter when one is set or else steady-clock nanoseconds, and
 * converts its ticks to and from milliseconds.
 */
#include "runtime/pacing_clock.h"

#include <chrono>

RitmoHost g_ritmo_host;

namespace {

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int64_t qpc_now() { return g_ritmo_host.now ? g_ritmo_host.now() : steady_ns(); }
int64_t qpc_freq() { return g_ritmo_host.now ? g_ritmo_host.freq : 1000000000; }
double qpc_to_ms(int64_t ticks) { return (double)ticks * 1000.0 / (double)qpc_freq(); }
int64_t ms_to_qpc(double ms) { return (int64_t)((double)qpc_freq() * ms / 1000.0); }
// Always the steady clock, never the host's counter.
double qpc_now_us() { return (double)steady_ns() / 1000.0; }
