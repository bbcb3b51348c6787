// The pacing clock on a fake clock: the 59.94 Hz period, deadlines one period
// apart, resynchronisation after 0.1 s, and waits with their totals.
#include <gtest/gtest.h>

#include "host/ritmo.h"

namespace {

int64_t g_now = 0;
int g_sleeps = 0, g_spins = 0;

struct Ritmo : ::testing::Test {
  void SetUp() override {
    g_now = 1000000;
    g_sleeps = g_spins = 0;
    g_ritmo_host.now = [] { return g_now; };
    g_ritmo_host.freq = 1000000;  // microseconds
    g_ritmo_host.sleep_ms = [](double ms) {
      g_sleeps++;
      g_now += (int64_t)(ms * 1000);
    };
    g_ritmo_host.spin = [] {
      g_spins++;
      g_now += 10;
    };
    ritmo_reset();
  }
  void TearDown() override {
    g_ritmo_host = RitmoHost{};
    ritmo_reset();
  }
};

TEST_F(Ritmo, PeriodAndConversions) {
  EXPECT_EQ(ritmo_period(), 1000000 * 1001 / 60000);  // 16683 us
  EXPECT_DOUBLE_EQ(qpc_to_ms(16683), 16.683);
  EXPECT_EQ(ms_to_qpc(2.5), 2500);
}

TEST_F(Ritmo, WaitsUntilTheDeadlineAndSumsTheWait) {
  const int64_t start = g_now;
  ritmo_wait_until(start + 10000);
  EXPECT_GE(g_now, start + 10000);
  EXPECT_LT(g_now, start + 10000 + 20);  // the last stretch is spun
  EXPECT_EQ(g_sleeps, 1);
  EXPECT_GT(g_spins, 0);
  EXPECT_NEAR(ritmo_wait_ms(), 10.0, 0.02);
  EXPECT_NEAR(ritmo_take_wait_ms(), 10.0, 0.02);
  EXPECT_EQ(ritmo_take_wait_ms(), 0.0);
  EXPECT_NEAR(ritmo_wait_ms(), 10.0, 0.02);  // the run's total stays
  ritmo_wait_until(g_now - 5);               // past: no wait
  EXPECT_NEAR(ritmo_take_wait_ms(), 0.0, 1e-9);
}

TEST_F(Ritmo, DeadlinesFollowOnePeriodApart) {
  const int64_t p = ritmo_period();
  ritmo_next_deadline(true);  // the clock starts now: the first deadline is one period ahead
  const int64_t first = ritmo_deadline();
  EXPECT_GE(g_now, first);
  g_now += 3000;  // 3 ms of work
  ritmo_next_deadline(true);
  EXPECT_EQ(ritmo_deadline(), first + p);
  EXPECT_GE(g_now, first + p);
  EXPECT_LT(g_now, first + p + 20);
  // Without the wait flag the step returns at once.
  const int64_t before = g_now;
  ritmo_next_deadline(false);
  EXPECT_EQ(g_now, before);
  EXPECT_EQ(ritmo_deadline(), first + 2 * p);
}

TEST_F(Ritmo, LateByMoreThanATenthStartsAgainFromNow) {
  ritmo_next_deadline(false);
  const int64_t d = ritmo_deadline();
  g_now = d + 50000;  // 50 ms late: keeps the grid
  ritmo_next_deadline(false);
  EXPECT_EQ(ritmo_deadline(), d + ritmo_period());
  g_now += 200000;  // 0.2 s late
  ritmo_next_deadline(false);
  EXPECT_EQ(ritmo_deadline(), g_now);
}

TEST_F(Ritmo, MonitorRate) {
  EXPECT_EQ(ritmo_monitor_hz(), 0);
  ritmo_set_monitor(144, true);
  EXPECT_EQ(ritmo_monitor_hz(), 144);
}

}  // namespace
