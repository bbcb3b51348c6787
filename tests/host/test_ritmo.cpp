// The pacing clock on a fake clock: the period, deadlines and waits, the
// monitor rhythm and its fit rule, the phase lock, the clamp, the booked real
// frame and the GPU margin.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "fake_clock.h"
#include "host/frame_step.h"
#include "host/ritmo.h"
#include "support/capture_stderr.h"
#include "support/test_env.h"

namespace {

struct Ritmo : ::testing::Test {
  void SetUp() override { fake_clock_install(); }
  void TearDown() override { fake_clock_remove(); }
  // The rhythm after the composition was read with the lock allowed.
  std::string read_rhythm(double hz, int window_hz = 0) {
    fake_monitor(hz);
    return capture_stderr([&] {
      ritmo_set_monitor(window_hz, true);
      ritmo_read_dwm();
    });
  }
};

constexpr int64_t kP60 = kFreq * 1001 / 60000;  // 166833 ticks

TEST_F(Ritmo, PeriodAndConversions) {
  EXPECT_EQ(ritmo_period(), kP60);
  EXPECT_DOUBLE_EQ(qpc_to_ms(166833), 16.6833);
  EXPECT_EQ(ms_to_qpc(2.5), 25000);
}

TEST_F(Ritmo, WaitsUntilTheDeadlineAndSumsTheWait) {
  const int64_t start = g_clock.now;
  ritmo_wait_until(start + ms_ticks(10));
  EXPECT_GE(g_clock.now.load(), start + ms_ticks(10));
  EXPECT_LT(g_clock.now.load(), start + ms_ticks(10) + 200);  // the last stretch is spun
  ASSERT_EQ(g_clock.sleeps, 1);
  EXPECT_EQ(g_clock.wakes[0], start + ms_ticks(8.5));  // the timer wakes 1.5 ms early
  EXPECT_GT(g_clock.spins, 0);
  EXPECT_NEAR(ritmo_wait_ms(), 10.0, 0.02);
  EXPECT_NEAR(ritmo_take_wait_ms(), 10.0, 0.02);
  EXPECT_EQ(ritmo_take_wait_ms(), 0.0);
  EXPECT_NEAR(ritmo_wait_ms(), 10.0, 0.02);  // the run's total stays
  ritmo_wait_until(g_clock.now - 5);         // past: no wait
  EXPECT_NEAR(ritmo_take_wait_ms(), 0.0, 1e-9);
}

TEST_F(Ritmo, WithoutATimerTheMainThreadSleepsAndThePresentThreadSpins) {
  g_ritmo_host.timer_sleep = [](double) { return false; };
  const int64_t start = g_clock.now;
  ritmo_sleep_until(start + ms_ticks(5), true);
  EXPECT_GE(g_clock.now.load(), start + ms_ticks(5));
  EXPECT_GE(g_clock.spins, 490);  // 10 us each
}

TEST_F(Ritmo, DeadlinesFollowOnePeriodApart) {
  ritmo_next_deadline(true);  // the clock starts now: the first deadline is one period ahead
  const int64_t first = ritmo_deadline();
  EXPECT_GE(g_clock.now.load(), first);
  g_clock.now += ms_ticks(3);
  ritmo_next_deadline(true);
  EXPECT_EQ(ritmo_deadline(), first + kP60);
  EXPECT_GE(g_clock.now.load(), first + kP60);
  const int64_t before = g_clock.now;
  ritmo_next_deadline(false);  // without the wait flag the step returns at once
  EXPECT_EQ(g_clock.now.load(), before);
  EXPECT_EQ(ritmo_deadline(), first + 2 * kP60);
}

TEST_F(Ritmo, LateByMoreThanATenthStartsAgainFromNow) {
  ritmo_next_deadline(false);
  const int64_t d = ritmo_deadline();
  g_clock.now = d + ms_ticks(50);  // 50 ms late: keeps the grid
  ritmo_next_deadline(false);
  EXPECT_EQ(ritmo_deadline(), d + kP60);
  g_clock.now += ms_ticks(200);  // 0.2 s late: resynchronised, no wait
  const int64_t at = g_clock.now;
  ritmo_next_deadline(false);
  EXPECT_EQ(ritmo_deadline(), at);
  EXPECT_EQ(g_clock.now.load(), at);
}

// The fit rule at 144, 120, 60.00 and 50 Hz, and a window monitor that disagrees.
TEST_F(Ritmo, RhythmFitsOnlyWholeMultiplesOf5994) {
  struct Case {
    double hz;
    int window_hz;
    int n;  // refreshes per output, 0 = the 59.94 fallback
    int64_t period;
    const char* line;
  };
  const Case cases[] = {
      {144, 0, 0, kP60, "[ritmo] monitor 144.00 Hz (janela em 0 Hz): sem sincronia (60 nao divide), ritmo proprio de 59,94\n"},
      {120, 0, 2, 2 * 83333,
       "[ritmo] monitor 120.00 Hz: quadros a 60.000/s (2 atualizacao(oes) cada), apresentacoes na fase 0.80 das "
       "atualizacoes\n"},
      {60, 0, 1, 166667,
       "[ritmo] monitor 60.00 Hz: quadros a 60.000/s (1 atualizacao(oes) cada), apresentacoes na fase 0.80 das "
       "atualizacoes\n"},
      {60, 59, 1, 166667, nullptr},  // within 1.5 Hz of the window's monitor
      {60, 75, 0, kP60, nullptr},    // the window's monitor disagrees
      {50, 0, 0, kP60, nullptr},
  };
  for (const Case& c : cases) {
    fake_clock_install();
    const std::string log = read_rhythm(c.hz, c.window_hz);
    EXPECT_EQ(ritmo_refresh_per_frame(), c.n) << c.hz;
    EXPECT_EQ(ritmo_period(), c.period) << c.hz;
    if (c.line) {
      EXPECT_EQ(log, c.line);
    }
  }
}

TEST_F(Ritmo, RhythmLinesAppearOncePerRun) {
  EXPECT_NE(read_rhythm(60).find("monitor 60.00 Hz"), std::string::npos);
  EXPECT_EQ(read_rhythm(60), "");  // same rhythm: nothing changes
  EXPECT_NE(read_rhythm(144).find("sem sincronia"), std::string::npos);
  EXPECT_EQ(read_rhythm(60), "");  // the same n x R as logged before: taken silently
  EXPECT_EQ(ritmo_refresh_per_frame(), 1);
  EXPECT_EQ(read_rhythm(144), "");  // the no-sync line is once per run
  EXPECT_EQ(ritmo_refresh_per_frame(), 0);
}

TEST_F(Ritmo, RhythmDroppedWithoutLockOrComposition) {
  read_rhythm(120);
  ASSERT_EQ(ritmo_refresh_per_frame(), 2);
  ritmo_set_monitor(0, false);  // a refused lock drops it at once
  EXPECT_EQ(ritmo_refresh_per_frame(), 0);
  EXPECT_EQ(ritmo_period(), kP60);
  read_rhythm(120);
  ASSERT_EQ(ritmo_refresh_per_frame(), 2);
  g_clock.composition_ok = false;
  ritmo_read_dwm();
  EXPECT_EQ(ritmo_refresh_per_frame(), 0);
  g_clock.composition_ok = true;
  g_clock.comp.rate_den = 0;
  ritmo_read_dwm();
  EXPECT_EQ(ritmo_refresh_per_frame(), 0);
}

TEST_F(Ritmo, SemFaseNeverUsesTheRhythm) {
  set_env("HM_RITMO_SEM_FASE", "1");
  ritmo_reset();
  EXPECT_EQ(read_rhythm(60), "");
  EXPECT_EQ(ritmo_refresh_per_frame(), 0);
  set_env("HM_RITMO_SEM_FASE", nullptr);
}

int g_queries = 0;

TEST_F(Ritmo, CompositionReadEveryThirtiethPresent) {
  fake_monitor(60);
  ritmo_set_monitor(0, true);
  g_queries = 0;
  g_ritmo_host.composition = [](RitmoComposition* c) {
    ++g_queries;
    *c = g_clock.comp;
    return true;
  };
  capture_stderr([] {
    for (int i = 0; i < 61; i++) ritmo_phase_lock(0);
  });
  EXPECT_EQ(g_queries, 3);  // presents 1, 31 and 61
}

// The phase error of a present, and the correction it makes to the epoch and
// the chain: a quarter of the error, at most 0.3 ms (0.15 ms at 120).
struct PhaseCase {
  int64_t after_vblank;  // where the present lands in the refresh (ticks)
  int multiple;
  int64_t correction;
};

TEST_F(Ritmo, PhaseLockPullsPresentsTowardsThePhase) {
  const int64_t r = 166667;                 // 60.00 Hz
  const int64_t target = (int64_t)(r * 0.8);  // 133333
  const PhaseCase cases[] = {
      {target, 1, 0},
      {target + 4000, 1, -1000},            // 0.4 ms late: a quarter back
      {target - 2000, 1, 500},
      {target + 40000, 1, -3000},           // limited to 0.3 ms
      {target + 40000, 2, -1500},           // 0.15 ms at 120
      {target + r / 2 + 1, 1, 3000},        // past half a period: early, the other way (limited)
      {target + 3 * r + 800, 1, -200},      // whole refreshes count for nothing
  };
  for (const PhaseCase& c : cases) {
    fake_clock_install();
    // The composition's vertical blank lies ahead of now: the remainder stays non-negative.
    const int64_t vblank = g_clock.now + 5 * r;
    fake_monitor(60, vblank);
    ritmo_set_monitor(0, true);
    capture_stderr([] { ritmo_read_dwm(); });
    ritmo_set_multiple(c.multiple);
    ritmo_set_chain(g_clock.now);
    const int64_t chain = ritmo_chain(), epoch = ritmo_deadline();
    g_clock.now = vblank + c.after_vblank - 7 * r;
    ritmo_phase_lock(0);
    EXPECT_EQ(ritmo_chain() - chain, c.correction) << c.after_vblank << " x" << c.multiple;
    EXPECT_EQ(ritmo_deadline() - epoch, c.correction);
    EXPECT_EQ(ritmo_last_present(), g_clock.now.load());
  }
}

TEST_F(Ritmo, At120TheTimeBeforeThePresentMeetsThe120Phase) {
  const int64_t r = 166667;
  fake_monitor(60, 0);
  ritmo_set_monitor(0, true);
  capture_stderr([] { ritmo_read_dwm(); });
  ritmo_set_multiple(2);
  g_clock.now = 1000 * r + (int64_t)(r * 0.3);
  const int64_t epoch = ritmo_deadline();
  ritmo_phase_lock(g_clock.now + 0);  // on the 0.3 phase: no correction
  EXPECT_EQ(ritmo_deadline(), epoch);
  g_clock.now += 2000;
  ritmo_phase_lock(g_clock.now - 2000 + 400);  // measured before the present: 0.04 ms late
  EXPECT_EQ(ritmo_deadline() - epoch, -50);
}

TEST_F(Ritmo, PhaseErrorOfExactlyHalfAPeriodCountsNegative) {
  g_clock.composition_ok = true;
  g_clock.comp = RitmoComposition{60000, 1000, 166666, 0};  // an even period: R/2 exact
  ritmo_set_monitor(0, true);
  capture_stderr([] { ritmo_read_dwm(); });
  ASSERT_EQ(ritmo_refresh_per_frame(), 1);
  const int64_t target = (int64_t)(166666 * 0.8);
  g_clock.now = 166666 * 7000 + target + 166666 / 2;
  const int64_t epoch = ritmo_deadline();
  ritmo_phase_lock(0);
  EXPECT_EQ(ritmo_deadline() - epoch, 3000) << "-R/2: a present that early moves the rhythm later";
}

TEST_F(Ritmo, NoPhaseLockWithoutTheRhythm) {
  ritmo_set_chain(g_clock.now);
  const int64_t chain = ritmo_chain();
  g_clock.now += 12345;
  ritmo_phase_lock(0);
  EXPECT_EQ(ritmo_chain(), chain);
  EXPECT_EQ(ritmo_last_present(), g_clock.now.load());
}

TEST_F(Ritmo, PhaseStatisticsLineInDiagnosticMode) {
  fake_clock_install(true);
  fake_monitor(60, 0);
  ritmo_set_monitor(0, true);
  const std::string log = capture_stderr([] {
    for (int i = 0; i < 600; i++) {
      g_clock.now += 166667;
      ritmo_phase_lock(0);
    }
  });
  EXPECT_NE(log.find("[lat] fase das apresentacoes: erro medio "), std::string::npos);
  EXPECT_NE(log.find("(periodo do monitor 16.67 ms)\n"), std::string::npos);
}

TEST_F(Ritmo, ClampDeadline) {
  const int64_t d = g_clock.now + ms_ticks(20);
  // Without a chain: unchanged, even before the earliest time.
  EXPECT_EQ(ritmo_clamp_deadline(d, d + 100), d);
  ritmo_set_chain(g_clock.now);
  const int64_t next = g_clock.now + kP60;
  EXPECT_EQ(ritmo_next_output(), next);
  EXPECT_EQ(ritmo_clamp_deadline(d, 0), next - ms_ticks(0.5));
  EXPECT_EQ(ritmo_clamp_deadline(d, next), next);  // not before the earliest
  EXPECT_EQ(ritmo_clamp_deadline(g_clock.now + 10, 0), g_clock.now + 10);
  g_clock.now = next + 1;  // the next output is past
  EXPECT_EQ(ritmo_clamp_deadline(d, 0), d);
}

TEST_F(Ritmo, ChainAndOutputs) {
  EXPECT_FALSE(ritmo_chain_active());
  EXPECT_EQ(ritmo_next_output(), 0);
  ritmo_output_done(777);
  EXPECT_TRUE(ritmo_chain_active());
  EXPECT_EQ(ritmo_chain_time(), 777);
  EXPECT_EQ(ritmo_next_output(), 0);  // the grid is the recovery's
}

TEST_F(Ritmo, BookingWithDeadlineZero) {
  const int64_t at = g_clock.now;
  ritmo_schedule_real(5, 11, 0, 1);  // before any present: now + P
  EXPECT_EQ(ritmo_booking().deadline, at + kP60);
  EXPECT_EQ(ritmo_booking().target, 5);
  EXPECT_EQ(ritmo_booking().start, 11);
  g_clock.now += 5000;
  ritmo_phase_lock(0);
  const int64_t present = g_clock.now;
  g_clock.now += 3000;
  ritmo_schedule_real(6, 0, 0, 0);  // the last present + P
  EXPECT_EQ(ritmo_booking().deadline, present + kP60);
  ritmo_booking_clear();
  EXPECT_EQ(ritmo_booking().deadline, 0);
}

TEST_F(Ritmo, GpuMarginWidensAndNarrowsWithinItsLimits) {
  EXPECT_DOUBLE_EQ(ritmo_gpu_margin_ms(), 4.0);
  EXPECT_NEAR(ritmo_gpu_margin(true), 4.2, 1e-9);
  EXPECT_NEAR(ritmo_gpu_margin(false), 4.18, 1e-9);
  for (int i = 0; i < 40; i++) ritmo_gpu_margin(true);
  EXPECT_DOUBLE_EQ(ritmo_gpu_margin_ms(), 8.0);
  for (int i = 0; i < 400; i++) ritmo_gpu_margin(false);
  EXPECT_DOUBLE_EQ(ritmo_gpu_margin_ms(), 1.0);
}

TEST_F(Ritmo, MonitorRateAndMultiple) {
  EXPECT_EQ(ritmo_monitor_hz(), 0);
  ritmo_set_monitor(144, true);
  EXPECT_EQ(ritmo_monitor_hz(), 144);
  ritmo_set_multiple(0);
  EXPECT_EQ(ritmo_multiple(), 1);
  ritmo_set_multiple(3);
  EXPECT_EQ(ritmo_multiple(), 2);
}

#ifdef _WIN32
// The Windows timer sleeps for the time asked: never much less, and, at the
// best of a few tries (a loaded machine only ever lengthens a sleep), not
// several times more, so a unit slip in its due time shows either way.
TEST(RitmoTimer, SleepsForTheTimeAsked) {
  const RitmoHost saved = g_ritmo_host;
  ritmo_install_timer();
  ASSERT_NE(g_ritmo_host.timer_sleep, nullptr);
  for (double ms : {4.0, 8.0}) {
    double best = 1e9;
    for (int i = 0; i < 5; i++) {
      const auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(g_ritmo_host.timer_sleep(ms)) << ms;
      const std::chrono::duration<double, std::milli> slept = std::chrono::steady_clock::now() - start;
      best = std::min(best, slept.count());
    }
    EXPECT_GE(best, ms * 0.75) << ms;
    EXPECT_LT(best, ms * 3) << ms;
  }
  g_ritmo_host = saved;
}

// The composition's last vertical blank, brought onto the pacing clock, lies
// within the refresh or two before each reading, never after it.
TEST(RitmoTimer, CompositionVblankIsARecentOneOnThePacingClock) {
  const RitmoHost saved = g_ritmo_host;
  ritmo_install_timer();
  g_ritmo_host.now = nullptr;  // the steady clock, in nanoseconds
  ASSERT_NE(g_ritmo_host.composition, nullptr);
  for (int i = 0; i < 8; i++) {
    RitmoComposition c;
    const int64_t before = qpc_now();
    ASSERT_TRUE(g_ritmo_host.composition(&c)) << i;
    const int64_t after = qpc_now();
    ASSERT_GT(c.rate_num, 0u);
    ASSERT_GT(c.rate_den, 0u);
    const double period = 1e9 * c.rate_den / c.rate_num;
    EXPECT_NEAR((double)c.refresh_period, period, period * 0.01) << i;
    EXPECT_LE(c.vblank, after) << "reading " << i << ": a vertical blank still to come";
    EXPECT_GT(c.vblank, before - 2 * c.refresh_period) << "reading " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(7));  // readings at other phases
  }
  g_ritmo_host = saved;
}
#endif

}  // namespace
