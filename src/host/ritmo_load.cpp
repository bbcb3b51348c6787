/*
 * Decides, step by step, whether intermediate frames may be made, and paces each step's output on
 * the chain's grid. interp_suspend_check fills an overrun bucket from each step's busy time, and
 * ritmo_late_sequence watches the last four lateness flags. Either can suspend intermediates for
 * some steps, for longer when suspensions come close together. When allowed, two late outputs in a
 * row start deferred mode instead, and ritmo_deferred_sample ends it after enough on-time GPU
 * finishes. ritmo_recovery closes every step. State lives in g_l, and the environment is read on
 * first use.
 */
#include "host/ritmo_load.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/ritmo.h"
#include "host/ritmo_deadlines.h"

namespace {

// A single step adds at most 33.33 ms to the bucket.
constexpr double kBusyCapMs = 33.33;
// Per-step budgets: 24.67 ms at 60 and 30.67 ms at 120.
constexpr double kBudget60 = 74.0 / 3.0, kBudget120 = 92.0 / 3.0;
// Bucket ceiling, and the level past which intermediates are suspended.
constexpr double kOverrunMax = 250, kOverrunLimit = 25;
// Suspension lengths in steps, before the factor is applied.
constexpr int kSuspendSteps = 150, kLateSuspendSteps = 60;
constexpr int kFactorMax = 12;
constexpr int kStepsSinceMax = 1 << 30;
// More than 299 steps after a suspension ended, the factor goes back to 1.
constexpr int kFreshAfterSteps = 299;
constexpr double kLateMs = 4;
constexpr unsigned kLateLines = 50;
constexpr int kDeferredRing = 45;
// Deferred mode ends only when the last 45 GPU finishes all lie within 12.5 ms.
constexpr double kDeferredOkMs = 12.5;
constexpr int kRecoveryReportEvery = 600;

struct Load {
  bool read = false;
  bool no_suspend = false, diag = false;
  int deferred_setting = 1;  // 0 forbidden, 2 permanent, else automatic
  bool recovery_on = true;
  double recovery_limit_ms = 100;
  // suspension
  double overrun = 0;
  int frames_left = 0, factor = 1, steps_since_end = kStepsSinceMax;
  int overrun_count = 0, late_count = 0;
  // The last four lateness flags, newest in bit 0.
  unsigned late_bits = 0;
  // deferred mode
  bool deferred = false;
  // level raises how long deferred mode must last: 60 << level frames, with the level capped at 4
  // in that count.
  int entries = 0, level = 0, new_frames = 0;
  int64_t began = 0, ended = 0;
  std::array<double, kDeferredRing> samples{};
  int sample_count = 0;
  // recovery
  unsigned caught_up = 0, restarted = 0, calls = 0;
  // simulated delay
  double sim_p = -1, sim_ms = 0;
  // Fixed seed, so a simulated delay pattern repeats from run to run.
  uint32_t sim_state = 12345;
};
Load g_l;

int env_int(const char* name, int def) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : def;
}

void settings() {
  if (g_l.read) return;
  g_l.read = true;
  g_l.no_suspend = getenv("HM_INTERP_NOSUSP") != nullptr;
  g_l.deferred_setting = env_int("HM_RITMO_ADIADO", 1);
  g_l.recovery_on = env_int("HM_RITMO_RECUPERA", 1) != 0;
  g_l.recovery_limit_ms = env_int("HM_RITMO_RECUPERA_MS", 100);
  g_l.diag = ritmo_diag();
}

bool permanent() { return g_l.deferred_setting == 2; }

// 1 after a quiet stretch, else twice the last (1, 2, 4, 8, 12, 12, ...).
int next_factor() { return g_l.steps_since_end > kFreshAfterSteps ? 1 : std::min(2 * g_l.factor, kFactorMax); }

bool may_suspend() { return g_l.frames_left <= 0 && !g_l.no_suspend; }

void suspend_for(int steps) {
  g_l.factor = next_factor();
  // Example: a second suspension soon after the first lasts 150 * 2 = 300 steps.
  g_l.frames_left = steps * g_l.factor;
}

double seconds_since(int64_t t) { return qpc_to_ms(qpc_now() - t) / 1000.0; }

void sim_read() {
  if (g_l.sim_p >= 0) return;
  g_l.sim_p = 0;
  const char* v = getenv("HM_SIM_ATRASO");
  if (!v) return;
  // HM_SIM_ATRASO holds the probability per step, then after a comma the delay in ms.
  g_l.sim_p = atof(v);
  const char* comma = strchr(v, ',');
  g_l.sim_ms = comma ? atof(comma + 1) : 0;
}

void simulated_delay() {
  sim_read();
  if (g_l.sim_p <= 0 || g_l.sim_ms <= 0) return;
  g_l.sim_state = g_l.sim_state * 1664525u + 1013904223u;
  // The top 24 bits of the generator give a uniform number in [0, 1); a step sleeps when that
  // number is below sim_p.
  if (g_l.sim_p > (double)(g_l.sim_state >> 8) * (1.0 / 16777216.0))
    ritmo_sleep_until(qpc_now() + ms_to_qpc(g_l.sim_ms), false);
}

void recovery_report() {
  // Without diagnostic mode the counters are never reset.
  if (!g_l.diag || ++g_l.calls % kRecoveryReportEvery != 0) return;
  fprintf(stderr, "[ritmo] saidas atrasadas recuperadas: %u, cadeia reiniciada (>100 ms): %u (ultimas 600 chamadas)\n",
          g_l.caught_up, g_l.restarted);
  g_l.caught_up = g_l.restarted = 0;
}

// The output time of a paced step on the chain's grid.
int64_t paced_output() {
  simulated_delay();
  int64_t now = qpc_now();
  const int64_t chain = ritmo_chain();
  // With no chain (none yet, or cleared by ritmo_recovery), the output happens now and starts the
  // grid.
  if (chain == 0) {
    ritmo_set_chain(now);
    return now;
  }
  const int64_t next = chain + ritmo_period();
  // Early: wait for the next grid slot, keeping the grid.
  if (now < next) {
    ritmo_set_chain(next);
    ritmo_wait_until(next);
    return qpc_now();
  }
  // Late by less than the limit (100 ms by default): the chain stays on its grid, and this output
  // takes the missed slot. Repeated lateness therefore piles up until it passes the limit.
  if (g_l.recovery_on && qpc_to_ms(now - next) < g_l.recovery_limit_ms) {
    g_l.caught_up++;
    ritmo_set_chain(next);
    // Two outputs never closer than a period - 0.5 ms.
    if (ritmo_chain_active()) {
      const int64_t earliest = ritmo_chain_time() + ritmo_period() - ms_to_qpc(0.5);
      if (earliest > now) ritmo_wait_until(earliest);
    }
    return qpc_now();
  }
  // Too late: the grid restarts from now.
  g_l.restarted++;
  ritmo_set_chain(now);
  return now;
}

}  // namespace

void interp_suspend_check(double busy_ms) {
  settings();
  const double budget = ritmo_multiple() == 2 ? kBudget120 : kBudget60;
  // Leaky bucket: at 60, steps busy for 30 ms add 5.33 ms each, so the fifth such step reaches
  // 26.67 and suspends. The bucket keeps filling during a suspension.
  g_l.overrun = std::clamp(g_l.overrun + std::min(busy_ms, kBusyCapMs) - budget, 0.0, kOverrunMax);
  if (g_l.overrun <= kOverrunLimit || !may_suspend()) return;
  suspend_for(kSuspendSteps);
  g_l.overrun_count++;
  g_l.overrun = 0;
  if (g_l.diag) fprintf(stderr, "[perf] 60 FPS: GPU/CPU no limite, quadros intermediarios suspensos por ~2,5 s\n");
}

bool ritmo_suspension_tick() {
  // Not suspended: counts quiet steps, saturating at the maximum.
  if (g_l.frames_left <= 0) {
    g_l.steps_since_end = std::min(g_l.steps_since_end + 1, kStepsSinceMax);
    return true;
  }
  // A suspension of N frames blocks N - 1 steps. The step that brings it to 0 is allowed again and
  // starts the quiet count.
  if (--g_l.frames_left > 0) return false;
  g_l.steps_since_end = 0;
  return true;
}

bool ritmo_suspended() { return g_l.frames_left > 0; }
int ritmo_suspension_count() { return g_l.overrun_count; }
int ritmo_suspension_factor() { return g_l.factor; }

void ritmo_late_sequence(double late_ms) {
  settings();
  const bool late = late_ms > kLateMs;
  g_l.late_bits = ((g_l.late_bits << 1) | (late ? 1u : 0u)) & 0xF;
  if (!late) return;
  // Two late outputs in a row (this one and the one before) enter deferred mode when it is allowed
  // and the chain is active.
  if (g_l.deferred_setting != 0 && (g_l.late_bits & 2) && !g_l.deferred && ritmo_chain_active()) {
    g_l.late_bits = 0;
    ritmo_deferred_begin();
    return;
  }
  // Otherwise, four late outputs in a row suspend intermediates for 60 steps times the factor.
  if (g_l.late_bits != 0xF || !may_suspend()) return;
  suspend_for(kLateSuspendSteps);
  g_l.late_bits = 0;
  g_l.late_count++;
  if (g_l.diag || (unsigned)g_l.late_count <= kLateLines)
    fprintf(stderr,
            "[ritmo] intermediarios atrasados em sequencia (jogo/GPU sem folga): ~1 s a 30 quadros reais constantes "
            "(%u vez(es))\n",
            (unsigned)g_l.late_count);
}

bool ritmo_deferred_active() {
  settings();
  // Permanent mode enters deferred mode as soon as there is a chain.
  if (permanent() && !g_l.deferred && ritmo_chain_active()) ritmo_deferred_begin();
  return g_l.deferred;
}

void ritmo_deferred_begin() {
  settings();
  g_l.entries++;
  g_l.deferred = true;
  // The end test needs a full ring of samples taken during this stay.
  g_l.sample_count = 0;
  g_l.new_frames = 0;
  ritmo_deadlines_deferred_restart();
  // Re-entry within 20 s of the last end raises the level, re-entry more than 60 s after resets
  // it, and anything in between keeps it.
  if (g_l.ended != 0) {
    const double since = seconds_since(g_l.ended);
    if (since < 20)
      g_l.level++;
    else if (since > 60)
      g_l.level = 0;
  }
  g_l.began = qpc_now();
  if (g_l.diag || (unsigned)g_l.entries <= kLateLines)
    fprintf(stderr,
            "[ritmo] modo adiado: intermediarios atrasados em sequencia (jogo/GPU sem folga na chamada); intermediario "
            "na chamada seguinte, 60 constantes com +16,7 ms de latencia (%u vez(es))\n",
            (unsigned)g_l.entries);
}

void ritmo_deferred_end(const char* reason) {
  if (!g_l.deferred) return;
  g_l.deferred = false;
  // Clearing the flags means the next entry needs two fresh late outputs.
  g_l.late_bits = 0;
  g_l.ended = qpc_now();
  if (g_l.diag || (unsigned)g_l.entries <= kLateLines)
    fprintf(stderr, "[ritmo] modo adiado: fim (%s) depois de %.1f s, %d quadros novos\n", reason,
            seconds_since(g_l.began), g_l.new_frames);
}

void ritmo_deferred_sample(double ms) {
  // Samples are also kept outside deferred mode, but ritmo_deferred_begin discards them.
  g_l.samples[(size_t)(g_l.sample_count++ % kDeferredRing)] = ms;
  g_l.new_frames++;
  if (permanent() || !g_l.deferred) return;
  // Example: level 2 needs 240 new frames. A 99 ms time-out sample blocks the end for the next 45
  // samples.
  const int needed = 60 << std::min(g_l.level, 4);
  if (g_l.new_frames < needed || g_l.sample_count < kDeferredRing) return;
  for (double s : g_l.samples)
    if (s > kDeferredOkMs) return;
  ritmo_deferred_end("a GPU voltou a terminar o intermediario a tempo");
}

void ritmo_recovery(bool pacing_on) {
  settings();
  int64_t now;
  if (!pacing_on) {
    // Turning pacing off clears the chain, so the next paced step starts a new grid.
    ritmo_set_chain(0);
    now = qpc_now();
  } else {
    now = paced_output();
    recovery_report();
  }
  // Series 0 records the interval since the previous output.
  if (ritmo_chain_active()) lat_report(0, qpc_to_ms(now - ritmo_chain_time()));
  ritmo_output_done(now);
}

RitmoLoadView ritmo_load_view() {
  return RitmoLoadView{g_l.overrun,  g_l.frames_left, g_l.late_count, g_l.entries,
                       g_l.level,    g_l.new_frames,  g_l.caught_up,  g_l.restarted};
}

void ritmo_load_reset() { g_l = Load{}; }
