// Load control on the fake clock: overrun suspensions with growing factors,
// late sequences into deferred mode or a suspension, deferred mode's exit,
// the output chain's recovery and the simulated delay.
#include <gtest/gtest.h>

#include <string>

#include "fake_clock.h"
#include "host/ritmo_deadlines.h"
#include "host/ritmo_load.h"
#include "support/capture_stderr.h"
#include "support/test_env.h"

namespace {

constexpr int64_t kP60 = kFreq * 1001 / 60000;

struct Load : ::testing::Test {
  void SetUp() override {
    for (const char* v : {"HM_RITMO_ADIADO", "HM_INTERP_NOSUSP", "HM_SIM_ATRASO", "HM_RITMO_RECUPERA"})
      set_env(v, nullptr);
    fake_clock_install();
  }
  void TearDown() override { fake_clock_remove(); }
  // Steps until the suspension ends; returns how many steps it lasted.
  int run_out() {
    int steps = 0;
    while (!ritmo_suspension_tick()) steps++;
    return steps + 1;
  }
  void output() { ritmo_output_done(g_clock.now); }
};

TEST_F(Load, BusyStepsSuspendWithGrowingFactors) {
  int step = 0;
  while (!ritmo_suspended()) {
    interp_suspend_check(30);
    step++;
  }
  EXPECT_EQ(step, 5) << "5.33 ms over the budget per step passes 25 at the fifth";
  EXPECT_EQ(ritmo_suspension_count(), 1);
  EXPECT_EQ(ritmo_load_view().overrun_ms, 0);
  const int expected[] = {150, 300, 600, 1200, 1800, 1800};
  for (int i = 0; i < 6; i++) {
    if (i > 0) {
      for (int s = 0; s < 100; s++) ASSERT_TRUE(ritmo_suspension_tick());  // within 300 steps
      while (!ritmo_suspended()) interp_suspend_check(60);
    }
    EXPECT_EQ(ritmo_suspension_factor(), expected[i] / 150);
    EXPECT_EQ(run_out(), expected[i]) << "suspension " << i + 1;
  }
  // After a quiet stretch of 300 steps the factor starts again at 1.
  for (int s = 0; s < 300; s++) ritmo_suspension_tick();
  while (!ritmo_suspended()) interp_suspend_check(60);
  EXPECT_EQ(ritmo_suspension_factor(), 1);
}

TEST_F(Load, OverrunBudgetAt120AndCaps) {
  ritmo_set_multiple(2);
  for (int i = 0; i < 100; i++) interp_suspend_check(30);  // below 30.67: nothing builds up
  EXPECT_EQ(ritmo_load_view().overrun_ms, 0);
  ritmo_set_multiple(1);
  interp_suspend_check(1000);  // capped at 33.33 per step
  EXPECT_NEAR(ritmo_load_view().overrun_ms, 33.33 - 74.0 / 3, 1e-9);
  set_env("HM_INTERP_NOSUSP", "1");
  ritmo_reset();
  for (int i = 0; i < 100; i++) interp_suspend_check(1000);
  EXPECT_FALSE(ritmo_suspended());
  EXPECT_DOUBLE_EQ(ritmo_load_view().overrun_ms, 250);
}

struct LateCase {
  const char* adiado;  // HM_RITMO_ADIADO
  double lates[5];
  bool deferred;
  int frames_left;
};

TEST_F(Load, LateSequences) {
  const LateCase cases[] = {
      {nullptr, {5, 0, 0, 0, 0}, false, 0},  // one late intermediate does nothing
      {nullptr, {5, 5, 0, 0, 0}, true, 0},   // two in a row: deferred mode
      {nullptr, {4, 4, 4, 4, 4}, false, 0},  // exactly 4 ms is not late
      {"0", {5, 5, 5, 0, 0}, false, 0},
      {"0", {5, 5, 5, 5, 0}, false, 60},     // four in a row suspend for 60 steps
      {"0", {5, 5, 5, 1, 5}, false, 0},
      {"2", {0, 0, 0, 0, 0}, true, 0},       // permanent
  };
  for (const LateCase& c : cases) {
    set_env("HM_RITMO_ADIADO", c.adiado);
    fake_clock_install();
    output();
    capture_stderr([&] {
      for (double x : c.lates)
        if (x > 0) ritmo_late_sequence(x);
    });
    EXPECT_EQ(ritmo_deferred_active(), c.deferred) << (c.adiado ? c.adiado : "unset") << " " << c.lates[1];
    EXPECT_EQ(ritmo_load_view().frames_left, c.frames_left) << (c.adiado ? c.adiado : "unset");
  }
}

TEST_F(Load, NoDeferredModeBeforeAnOutput) {
  ritmo_late_sequence(5);
  ritmo_late_sequence(5);
  EXPECT_FALSE(ritmo_deferred_active());
  set_env("HM_RITMO_ADIADO", "2");
  fake_clock_install();
  EXPECT_FALSE(ritmo_deferred_active()) << "permanent mode waits for the first output";
  output();
  EXPECT_TRUE(ritmo_deferred_active());
  for (int i = 0; i < 2000; i++) ritmo_deferred_sample(1);
  EXPECT_TRUE(ritmo_deferred_active()) << "and never ends by itself";
}

TEST_F(Load, DeferredModeEndsAfterItsFramesAndSamples) {
  output();
  std::string log = capture_stderr([] { ritmo_deferred_begin(); });
  EXPECT_EQ(log,
            "[ritmo] modo adiado: intermediarios atrasados em sequencia (jogo/GPU sem folga na chamada); intermediario "
            "na chamada seguinte, 60 constantes com +16,7 ms de latencia (1 vez(es))\n");
  for (int i = 0; i < 59; i++) ritmo_deferred_sample(i == 30 ? 12.5 : 3);  // 12.5 ms is still in time
  EXPECT_TRUE(ritmo_deferred_active()) << "not before 60 new frames";
  log = capture_stderr([] { ritmo_deferred_sample(3); });
  EXPECT_FALSE(ritmo_deferred_active());
  EXPECT_NE(log.find("[ritmo] modo adiado: fim (a GPU voltou a terminar o intermediario a tempo) depois de 0.0 s, 60 "
                     "quadros novos\n"),
            std::string::npos);
  // Entered again within 20 s: 120 frames, and one slow sample in the last 45 holds it.
  g_clock.now += ms_ticks(5000);
  capture_stderr([] { ritmo_deferred_begin(); });
  EXPECT_EQ(ritmo_load_view().deferred_level, 1);
  for (int i = 0; i < 119; i++) ritmo_deferred_sample(i == 100 ? 13 : 3);
  ritmo_deferred_sample(3);
  EXPECT_TRUE(ritmo_deferred_active());
  for (int i = 0; i < 25; i++) ritmo_deferred_sample(3);
  EXPECT_TRUE(ritmo_deferred_active()) << "the slow sample is still among the last 45";
  capture_stderr([] { ritmo_deferred_sample(3); });
  EXPECT_FALSE(ritmo_deferred_active());
  // More than 60 s later the level falls back to 0.
  g_clock.now += ms_ticks(61000);
  capture_stderr([] { ritmo_deferred_begin(); });
  EXPECT_EQ(ritmo_load_view().deferred_level, 0);
}

TEST_F(Load, DeferredModeNeedsAFullRing) {
  output();
  capture_stderr([] { ritmo_deferred_begin(); });
  g_clock.now += ms_ticks(30000);
  capture_stderr([] { ritmo_deferred_end("quadro novo fora do compasso"); });
  g_clock.now += ms_ticks(30000);
  capture_stderr([] { ritmo_deferred_begin(); });  // 30 s after its end: the level stays
  EXPECT_EQ(ritmo_load_view().deferred_level, 0);
  for (int i = 0; i < 44; i++) ritmo_deferred_sample(99);
  for (int i = 0; i < 16; i++) ritmo_deferred_sample(3);
  EXPECT_TRUE(ritmo_deferred_active()) << "60 frames, but slow samples remain among the last 45";
}

TEST_F(Load, DeferredEndOnlyWhenOn) {
  EXPECT_EQ(capture_stderr([] { ritmo_deferred_end("limitador desligado ou sem GPU"); }), "");
}

TEST_F(Load, RecoveryKeepsTheGridAndRestartsAfterTheLimit) {
  ritmo_recovery(true);  // the first output starts the chain
  const int64_t c0 = ritmo_chain();
  EXPECT_EQ(c0, g_clock.now.load());
  EXPECT_TRUE(ritmo_chain_active());
  // On time: waits for the grid.
  g_clock.now += ms_ticks(5);
  ritmo_recovery(true);
  EXPECT_EQ(ritmo_chain(), c0 + kP60);
  EXPECT_GE(g_clock.now.load(), c0 + kP60);
  // 50 ms late: caught up on the grid; the next output keeps P - 0.5 ms from it.
  g_clock.now = c0 + 2 * kP60 + ms_ticks(50);
  const int64_t late_out = g_clock.now;
  ritmo_recovery(true);
  EXPECT_EQ(ritmo_chain(), c0 + 2 * kP60);
  EXPECT_EQ(ritmo_chain_time(), late_out);
  g_clock.now += ms_ticks(1);
  ritmo_recovery(true);
  EXPECT_EQ(ritmo_chain(), c0 + 3 * kP60);
  EXPECT_GE(g_clock.now.load(), late_out + kP60 - ms_ticks(0.5));
  EXPECT_LT(g_clock.now.load(), late_out + kP60 - ms_ticks(0.5) + ms_ticks(0.05)) << "and no longer";
  EXPECT_EQ(ritmo_load_view().caught_up, 2u);
  // 150 ms late: the chain restarts at now.
  g_clock.now = ritmo_chain() + kP60 + ms_ticks(150);
  ritmo_recovery(true);
  EXPECT_EQ(ritmo_chain(), g_clock.now.load());
  EXPECT_EQ(ritmo_load_view().restarted, 1u);
  // Pacing off drops the chain but still records the output.
  g_clock.now += 10;
  ritmo_recovery(false);
  EXPECT_EQ(ritmo_chain(), 0);
  EXPECT_EQ(ritmo_chain_time(), g_clock.now.load());
}

TEST_F(Load, RecoveryOffOrShorterLimitRestarts) {
  set_env("HM_RITMO_RECUPERA", "0");
  fake_clock_install();
  ritmo_recovery(true);
  g_clock.now += kP60 + ms_ticks(10);
  ritmo_recovery(true);
  EXPECT_EQ(ritmo_chain(), g_clock.now.load());
  EXPECT_EQ(ritmo_load_view().restarted, 1u);
  set_env("HM_RITMO_RECUPERA", nullptr);
}

TEST_F(Load, RecoveryReportAndOutputIntervalsInDiagnosticMode) {
  fake_clock_install(true);
  const std::string log = capture_stderr([] {
    for (int i = 0; i < 600; i++) ritmo_recovery(true);
  });
  EXPECT_NE(log.find("[ritmo] saidas atrasadas recuperadas: 0, cadeia reiniciada (>100 ms): 0 (ultimas 600 chamadas)\n"),
            std::string::npos);
  const std::string series = capture_stderr([] { ritmo_recovery(true); });
  EXPECT_EQ(series, "[lat] saidas consecutivas (ideal 16,68): medio 16.68, desvio 0.00, max 16.7\n");
}

TEST_F(Load, SimulatedDelayHitsAboutOneOutputInTen) {
  set_env("HM_SIM_ATRASO", "0.1,30");
  fake_clock_install();
  int delayed = 0;
  ritmo_recovery(true);
  for (int i = 0; i < 1000; i++) {
    const int64_t before = g_clock.now;
    ritmo_recovery(true);
    if (g_clock.now - before > ms_ticks(25)) delayed++;
  }
  EXPECT_EQ(delayed, 96) << "the generator's draws below 0.1 (12345, x 1664525 + 1013904223)";
  // Without a delay in milliseconds nothing happens.
  set_env("HM_SIM_ATRASO", "1");
  fake_clock_install();
  ritmo_recovery(true);
  const int64_t before = g_clock.now;
  ritmo_recovery(true);
  EXPECT_LE(g_clock.now - before, kP60 + 200);
  set_env("HM_SIM_ATRASO", nullptr);
}

}  // namespace
