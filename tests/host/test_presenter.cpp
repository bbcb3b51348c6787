// The present thread for real on the steady clock, against a test back-end
// table that notes each present: entries in order at or after their times,
// the GPU wait and its margin, the drain, and the back-pressure.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "host/interp_driver.h"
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

// The late middle frames of a scheduled set: drawn at a half and three
// quarters of the way, each into its own slot after the set's base, queued a
// step apart before the real frame; a middle frame that fails to draw is left
// out, and a set is scheduled once.
struct LateSet {
  std::vector<std::string> calls;
  std::vector<PresentEntry> queued;
  bool fail_second = false;
};
LateSet g_late;

TEST(PresenterLateSet, MiddleFramesAtAHalfAndThreeQuartersThenTheRealFrame) {
  fake_gpu_install();
  InterpDriver d = interp_driver_default();
  d.select_slot = [](int i) { g_late.calls.push_back("slot " + std::to_string(i)); };
  d.render_at = [](float t, int scale) {
    g_late.calls.push_back("render " + std::to_string(t) + " x" + std::to_string(scale));
    return !(g_late.fail_second && t > 0.6f);
  };
  d.take_middle_target = [] { return (s32)(20 + g_late.calls.size()); };
  d.drop_kept_pair = [] { g_late.calls.push_back("drop"); };
  g_interp = d;
  g_present_sink = [](const PresentEntry& e) { g_late.queued.push_back(e); };
  for (bool fail_second : {false, true}) {
    g_late = LateSet{};
    g_late.fail_second = fail_second;
    presenter_schedule_set(4, 1000, 10, 7, 2);
    presenter_schedule();
    presenter_schedule();  // nothing new was set
    const std::vector<std::string> calls = {"slot 5", "render " + std::to_string(0.5f) + " x2", "slot 6",
                                            "render " + std::to_string(0.75f) + " x2", "drop", "slot 0"};
    EXPECT_EQ(g_late.calls, calls);
    const size_t middles = fail_second ? 1 : 2;
    ASSERT_EQ(g_late.queued.size(), middles + 1) << fail_second;
    EXPECT_EQ(g_late.queued[0].time, 1010);
    EXPECT_EQ(g_late.queued[0].target, 22);
    EXPECT_EQ(g_late.queued[0].intermediate, 1);
    if (!fail_second) {
      EXPECT_EQ(g_late.queued[1].time, 1020);
      EXPECT_EQ(g_late.queued[1].target, 24);
    }
    EXPECT_EQ(g_late.queued.back().time, 1030);
    EXPECT_EQ(g_late.queued.back().target, 7);
    EXPECT_EQ(g_late.queued.back().intermediate, 0);
  }
  g_present_sink = nullptr;
  g_interp = interp_driver_default();
  g_ops = nullptr;
}

// The interpolation reset must not free ring and slot targets a queued present still names.
TEST_F(Presenter, InterpolationResetWaitsForTheQueuedPresents) {
  EXPECT_EQ(g_interp_drain_presents, &presenter_drain) << "set at start-up";
  presenter_enqueue(qpc_now() + ms_to_qpc(60), 21, 1, 0);
  interp_reset_targets();
  EXPECT_EQ(presenter_queued(), 0u) << "the reset returns once the present thread is idle";
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].target, 21u);
}

}  // namespace
