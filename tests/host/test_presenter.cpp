// The present thread for real on the steady clock, against a test back-end
// table that notes each present: entries in order at or after their times,
// the GPU wait and its margin, the drain, and the back-pressure.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "host/presenter.h"
#include "host/ritmo.h"
#include "interp/interp.h"
#include "support/fake_gpu.h"

namespace {

struct Shown {
  u32 target;
  s32 mark;
  int64_t at;
};
std::mutex g_m;
std::vector<Shown> g_shown;
std::atomic<int> g_waits{0};
std::atomic<double> g_wait_answer{1.0};

void present(u32 slot) {
  std::lock_guard<std::mutex> lock(g_m);
  g_shown.push_back(Shown{slot, 0, qpc_now()});
}
double wait_timeout(double limit) {
  g_waits++;
  EXPECT_DOUBLE_EQ(limit, 2.5);
  return g_wait_answer.load();
}

GpuOps table() {
  GpuOps t = kFakeGpuFull;
  t.present = present;
  t.wait_timeout = wait_timeout;
  return t;
}
const GpuOps kTable = table();

std::vector<Shown> shown() {
  std::lock_guard<std::mutex> lock(g_m);
  return g_shown;
}

struct Presenter : ::testing::Test {
  void SetUp() override {
    g_ritmo_host = RitmoHost{};
    ritmo_reset();
    fake_gpu_install(&kTable);
    std::lock_guard<std::mutex> lock(g_m);
    g_shown.clear();
  }
  void TearDown() override {
    presenter_drain();
    g_ops = nullptr;
  }
};

// First in this file: the thread does not exist yet.
TEST_F(Presenter, DrainBeforeTheThreadExistsReturnsAtOnce) {
  ASSERT_FALSE(presenter_started());
  presenter_drain();
  EXPECT_EQ(presenter_wait_below(1), 0.0);
  EXPECT_FALSE(presenter_started());
}

TEST_F(Presenter, EntriesArePresentedInOrderAtTheirTimes) {
  const int64_t t0 = qpc_now();
  const int64_t step = ms_to_qpc(3);
  for (int i = 0; i < 4; i++) presenter_enqueue(t0 + step * (i + 1), 10 + i, i < 3 ? 1 : 0, 0);
  EXPECT_TRUE(presenter_started());
  presenter_drain();
  EXPECT_EQ(presenter_queued(), 0u);
  const std::vector<Shown> s = shown();
  ASSERT_EQ(s.size(), 4u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(s[i].target, (u32)(10 + i));
    EXPECT_GE(s[i].at, t0 + step * (i + 1)) << "never before its time";
  }
  EXPECT_EQ(g_waits.load(), 0);
}

TEST_F(Presenter, PastEntriesArePresentedAtOnceAndTheGpuWaitMovesTheMargin) {
  const double margin = ritmo_gpu_margin_ms();
  g_wait_answer = -1;  // timed out
  presenter_enqueue(qpc_now() - ms_to_qpc(50), 5, 1, 1);
  presenter_drain();
  EXPECT_EQ(g_waits.load(), 1);
  EXPECT_NEAR(ritmo_gpu_margin_ms(), margin + 0.2, 1e-9);
  g_wait_answer = 1;
  presenter_enqueue(qpc_now(), 6, 0, 1);
  presenter_drain();
  EXPECT_NEAR(ritmo_gpu_margin_ms(), margin + 0.18, 1e-9);
  EXPECT_EQ(shown().size(), 2u);
}

TEST_F(Presenter, BackPressureWaitsUntilOneOfFourIsPresented) {
  const int64_t t0 = qpc_now() + ms_to_qpc(20);
  for (int i = 0; i < 4; i++) presenter_enqueue(t0 + ms_to_qpc(2) * i, 1, 1, 0);
  EXPECT_EQ(presenter_wait_below(5), 0.0) << "below the limit: no wait";
  presenter_wait_below(4);
  EXPECT_LE(presenter_queued(), 3u);
  EXPECT_GE(shown().size(), 1u) << "one was presented (not before its time)";
  EXPECT_GE(shown()[0].at, t0);
}

// Mend: the interpolation freed ring and slot targets a queued present still named.
TEST_F(Presenter, InterpolationResetWaitsForTheQueuedPresents) {
  EXPECT_EQ(g_interp_drain_presents, &presenter_drain) << "set at start-up";
  presenter_enqueue(qpc_now() + ms_to_qpc(60), 21, 1, 0);
  interp_reset_targets();
  EXPECT_EQ(presenter_queued(), 0u) << "the reset returns once the present thread is idle";
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].target, 21u);
}

}  // namespace
