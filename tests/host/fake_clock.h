// A fake pacing clock for the pacing tests: a 10 MHz counter that only moves
// when a wait sleeps or spins (or the test moves it), a composition whose
// answers the test sets, and diagnostic mode on or off.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "host/ritmo.h"

struct FakeClock {
  std::atomic<int64_t> now{1000000000};
  int sleeps = 0, spins = 0;
  bool composition_ok = false;
  RitmoComposition comp;
  std::vector<int64_t> wakes;  // where each timer sleep ended
};
inline FakeClock g_clock;

inline constexpr int64_t kFreq = 10000000;
inline int64_t ms_ticks(double ms) { return (int64_t)(ms * 10000.0); }

inline void fake_clock_install(bool diag = false) {
  g_clock.now = 1000000000;
  g_clock.sleeps = g_clock.spins = 0;
  g_clock.composition_ok = false;
  g_clock.comp = RitmoComposition{};
  g_clock.wakes.clear();
  g_ritmo_host = RitmoHost{};
  g_ritmo_host.now = [] { return g_clock.now.load(); };
  g_ritmo_host.freq = kFreq;
  g_ritmo_host.timer_sleep = [](double ms) {
    g_clock.sleeps++;
    g_clock.now += ms_ticks(ms);
    g_clock.wakes.push_back(g_clock.now);
    return true;
  };
  g_ritmo_host.spin = [] {
    g_clock.spins++;
    g_clock.now += 100;  // 10 us
  };
  g_ritmo_host.composition = [](RitmoComposition* c) {
    if (!g_clock.composition_ok) return false;
    *c = g_clock.comp;
    return true;
  };
  g_ritmo_host.diag = diag ? 1 : 0;
  ritmo_reset();
}

// A monitor at hz with its last vertical blank at vblank (ticks).
inline void fake_monitor(double hz, int64_t vblank = 0) {
  g_clock.composition_ok = true;
  g_clock.comp.rate_num = (uint32_t)(hz * 1000 + 0.5);
  g_clock.comp.rate_den = 1000;
  g_clock.comp.refresh_period = (int64_t)(kFreq / hz + 0.5);
  g_clock.comp.vblank = vblank;
}

inline void fake_clock_remove() {
  g_ritmo_host = RitmoHost{};
  ritmo_reset();
}
