// The frame step's pacing decision and GPU presentation on the fake clock,
// with a test back-end table and a scripted interpolation: the mode each row
// chooses, and per mode the builds, waits, presents and bookings it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "host/gpu_present.h"
#include "host/interp_driver.h"
#include "host/presenter.h"
#include "host/ritmo_load.h"
#include "support/capture_stderr.h"
#include "support/fake_gpu.h"
#include "support/test_env.h"

namespace {

// One period of the 1001/60000 s refresh in clock ticks, about 16.68 ms; the tests use kP60 / 2 as
// the half period between quarter outputs.
constexpr int64_t kP60 = kFreq * 1001 / 60000;

// What the scripted interpolation answers, and the log of every call the
// step makes to it and to the back-end.
struct Script {
  // enabled, drawn, can_pair and own answer the driver's queries; build and render decide whether
  // a build or a render succeeds.
  bool enabled = true, drawn = true, can_pair = true, build = true, render = true, own = false;
  u64 gap = 2;
  // Set by a successful build or render and cleared when it is presented or taken, so
  // present_pending logs a present only once per build.
  bool pending = false;
  int64_t step_start = 0;
  std::vector<std::string> log;
  std::vector<PresentEntry> queued;
};
// The driver lambdas and the ops functions capture nothing, so they reach the script through this
// global, which start() resets.
Script g_s;

// Elapsed time since the step began, in ms with two decimals: 0.5 ms after step_start gives "
// @0.50", the suffix every present line carries.
std::string at() {
  char b[32];
  snprintf(b, sizeof b, " @%.2f", qpc_to_ms(g_clock.now - g_s.step_start));
  return b;
}
void note(const std::string& s) { g_s.log.push_back(s); }
std::string fmt(const char* f, double x) {
  char b[32];
  snprintf(b, sizeof b, f, x);
  return b;
}

// Every answer comes from g_s and every action appends to g_s.log, so a test's expected log is the
// exact order of calls one step makes.
InterpDriver scripted() {
  InterpDriver d;
  d.enabled = [] { return g_s.enabled; };
  d.draw_count = [](s32) { return 1u; };
  d.target_drawn = [](s32) { return g_s.drawn; };
  d.can_pair = [](s32, u64, bool allowed) { return g_s.can_pair && allowed; };
  d.frame_gap = [](u64) { return g_s.gap; };
  d.last_gap = [] { return g_s.gap; };
  d.has_own_target = [] { return g_s.own; };
  // The result and pending are true only when the script allows building and the step passed
  // allowed; a refused build is still logged, with " held" when not allowed.
  d.build_middle_frame = [](s32, u64, bool allowed, int, float t) {
    note(fmt("build %.2f", t) + (allowed ? "" : " held"));
    g_s.pending = g_s.build && allowed;
    return g_s.pending;
  };
  // Unlike build_middle_frame, a successful half build presents at once, so plain mode's
  // intermediate shows at the moment of presentation rather than through present_pending.
  d.build_half = [](s32, u64, bool allowed, int) {
    note("half");
    if (!g_s.build || !allowed) return false;
    note("present M" + at());
    return true;
  };
  d.render_at = [](float t, int) {
    note(fmt("render %.2f", t));
    g_s.pending = g_s.render;
    return g_s.render;
  };
  d.present_pending = [] {
    if (!g_s.pending) return;
    g_s.pending = false;
    note("present M" + at());
  };
  // Returns 20 plus the log length modulo 10, a target in 20..29 that varies with the log: after
  // three entries it returns 23.
  d.take_middle_target = [] {
    g_s.pending = false;
    return (s32)(20 + (int)g_s.log.size() % 10);
  };
  d.select_slot = [](int i) { note("slot " + std::to_string(i)); };
  d.drop_kept_pair = [] { note("drop"); };
  // Always 30, which is the target the thread and deferred tests expect for the real frame's copy.
  d.copy_to_ring = [](s32) {
    note("ring");
    return (s32)30;
  };
  return d;
}

namespace ops {
// The back-end entries only log; present records the slot and the time since the step began.
void present(u32 slot) { note("present R " + std::to_string(slot) + at()); }
void submit() { note("submit"); }
double wait_idle() {
  note("wait_idle");
  return 0;
}
double wait_timeout(double) {
  note("wait_timeout");
  return 1;
}
void set_hold(u8 on) { note(on ? "hold on" : "hold off"); }
}  // namespace ops

// Starts from kFakeGpuFull and replaces the five entries whose calls the tests read from the log.
GpuOps test_table() {
  GpuOps t = kFakeGpuFull;
  t.present = ops::present;
  t.submit = ops::submit;
  t.wait_idle = ops::wait_idle;
  t.wait_timeout = ops::wait_timeout;
  t.set_hold = ops::set_hold;
  return t;
}
// Has static storage, so the pointer passed to fake_gpu_install stays valid for the whole run.
const GpuOps kTable = test_table();

// Every environment switch the tests set; each is cleared before and after each test so none leaks
// into the next.
const char* const kSwitches[] = {"HM_NO_EARLY", "HM_COMPASSO", "HM_APRESENTADOR", "HM_PRES_SETS",
                                 "HM_ADIADO_FRENTE", "HM_APRESENTADOR_TARDE", "HM_PRES_BACKPRESSURE",
                                 "HM_RITMO_ADIADO"};

struct Pace : ::testing::Test {
  PacingStep base;
  u64 frame = 100;
  bool overlay_sent = false;  // a new overlay image went to the GPU in the next step
  void SetUp() override {
    for (const char* v : kSwitches) set_env(v, nullptr);
    start();
  }
  // Tests call this again after set_env so they begin from a fresh clock, driver, script and base
  // step with the switch in place.
  void start() {
    fake_clock_install();
    g_ritmo_host.spin = [] { g_clock.now += 1; };  // waits land exactly on their deadlines
    fake_gpu_install(&kTable);
    g_interp = scripted();
    g_s = Script{};
    // Thread mode hands its queued entries to this sink; the tests read them from g_s.queued.
    g_present_sink = [](const PresentEntry& e) { g_s.queued.push_back(e); };
    gpu_present_forget();
    // Target 3 is the real frame that the "present R 3" entries show.
    base = PacingStep{};
    base.target = 3;
    base.gpu = true;
    base.phase_allowed = true;
  }
  void TearDown() override {
    g_interp = interp_driver_default();
    g_present_sink = nullptr;
    g_ops = nullptr;
    fake_clock_remove();
    for (const char* v : kSwitches) set_env(v, nullptr);
  }
  // One frame step: decision, 2 ms of work, presentation, recovery.
  std::vector<std::string> step(PacingStep s) {
    // Only this step's calls are returned; the frame number rises by one per step, from 101.
    g_s.log.clear();
    g_s.queued.clear();
    g_s.step_start = g_clock.now;
    s.t0 = g_clock.now;
    s.frame = ++frame;
    pacing_decide(s);
    // Presentation happens 0.2 ms after the decision, which is why the plain mode's presents log
    // "@0.20".
    g_clock.now += ms_ticks(0.2);
    GpuFrame f;
    f.target = s.target;
    f.frame = s.frame;
    f.overlay_sent = overlay_sent;
    gpu_frame_present(f);
    ritmo_recovery(s.limiter);
    g_clock.now += ms_ticks(3);  // the game's work until the next vertical blank
    return g_s.log;
  }
  // 120 FPS on Vulkan with a 144 Hz monitor, the chain running.
  PacingStep thread_step() {
    PacingStep s = base;
    s.f120 = true;
    s.vulkan = true;
    s.monitor_hz = 144;
    warm_up(s);
    return s;
  }
  // Steps without a new frame until the chain exists.
  void warm_up(PacingStep s) {
    // The saved can_pair is restored after the three steps, but drawn is always left true whatever
    // it was before.
    const bool pair = g_s.can_pair;
    g_s.can_pair = false;
    g_s.drawn = false;
    for (int i = 0; i < 3; i++) step(s);
    g_s.can_pair = pair;
    g_s.drawn = true;
  }
};

using Log = std::vector<std::string>;

TEST_F(Pace, At60APairedFrameShowsItsIntermediateThenTheBookedRealFrame) {
  warm_up(base);
  const Log log = step(base);
  EXPECT_EQ(pacing_mode(), PaceMode::Paired);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "build 0.50");
  EXPECT_EQ(log[1], "wait_idle");
  // 3.5 ms after the last output is 0.5 ms into this step, since the previous step ended 3 ms of
  // game work after it.
  EXPECT_EQ(log[2], "present M @0.50") << "the step arrived 3 ms after the last output: 3.5 ms after it";
  EXPECT_EQ(ritmo_booking().target, 3);
  EXPECT_EQ(ritmo_booking().flag, 1);
  // The next step (no new frame) presents the booked frame one period after the intermediate.
  g_s.drawn = false;
  g_s.can_pair = false;
  const int64_t booked = ritmo_booking().deadline;
  const Log next = step(base);
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[0].rfind("present R 3", 0), 0u);
  // The booking's deadline is 0 once the booked real frame has been presented.
  EXPECT_EQ(ritmo_booking().deadline, 0);
  EXPECT_EQ(ritmo_last_present(), booked) << "one period after the intermediate";
}

TEST_F(Pace, RowsChooseTheirModes) {
  struct Row {
    const char* name;
    const char* env;
    const char* value;
    bool can_pair, drawn, enabled, limiter, no_pace, f120, vulkan;
    int hz;
    s32 target;
    PaceMode mode;
  };
  // Each row differs from a base case in a few fields: "thread at 60 Hz" differs from "thread"
  // only in hz, 60 instead of 144, and falls back to Paired.
  const Row rows[] = {
      {"paired", nullptr, nullptr, true, true, true, true, false, false, false, 0, 3, PaceMode::Paired},
      {"rhythm", nullptr, nullptr, false, true, true, true, false, false, false, 0, 3, PaceMode::Rhythm},
      {"not drawn", nullptr, nullptr, false, false, true, true, false, false, false, 0, 3, PaceMode::Plain},
      {"no target", nullptr, nullptr, true, true, true, true, false, false, false, 0, -1, PaceMode::Plain},
      {"limiter off", nullptr, nullptr, true, true, true, false, true, false, false, 0, 3, PaceMode::Plain},
      {"no early", "HM_NO_EARLY", "1", true, true, true, true, false, false, false, 0, 3, PaceMode::Plain},
      {"compasso 0", "HM_COMPASSO", "0", false, true, true, true, false, false, false, 0, 3, PaceMode::Plain},
      {"thread", nullptr, nullptr, true, true, true, true, false, true, true, 144, 3, PaceMode::Thread},
      {"thread at 60 Hz", nullptr, nullptr, true, true, true, true, false, true, true, 60, 3, PaceMode::Paired},
      {"thread on D3D11", nullptr, nullptr, true, true, true, true, false, true, false, 144, 3, PaceMode::Paired},
      {"thread off", "HM_APRESENTADOR", "0", true, true, true, true, false, true, true, 144, 3, PaceMode::Paired},
  };
  for (const Row& r : rows) {
    if (r.env) set_env(r.env, r.value);
    // Also resets g_s, so each row warms up from the script's defaults before its own values are
    // set.
    start();
    PacingStep s = base;
    s.vulkan = r.vulkan;
    s.f120 = r.f120;
    s.monitor_hz = r.hz;
    warm_up(s);
    // These are set after warm_up because warm_up leaves drawn true and can_pair at its saved
    // value.
    g_s.can_pair = r.can_pair;
    g_s.drawn = r.drawn;
    g_s.enabled = r.enabled;
    s.limiter = r.limiter;
    s.no_pace = r.no_pace;
    s.target = r.target;
    step(s);
    EXPECT_EQ(pacing_mode(), r.mode) << r.name;
    if (r.env) set_env(r.env, nullptr);
  }
}

TEST_F(Pace, RhythmPresentsAtTheDeadlineWhenNothingIsBuilt) {
  warm_up(base);
  g_s.can_pair = false;
  g_s.build = false;
  const Log log = step(base);
  EXPECT_EQ(pacing_mode(), PaceMode::Rhythm);
  // With nothing built, the real frame itself is presented at the 0.50 ms deadline, after the
  // submit and the failed build.
  EXPECT_EQ(log, (Log{"submit", "build 0.50", "present R 3 @0.50"}));
  // Suspended with an output chain: the real frame is booked for the next output + 2.5 ms.
  for (int i = 0; i < 6; i++) interp_suspend_check(60);
  ASSERT_TRUE(ritmo_suspended());
  step(base);
  EXPECT_EQ(ritmo_booking().flag, 1);
  EXPECT_EQ(ritmo_booking().deadline - ritmo_chain(), ms_ticks(2.5)) << "the output it waited for + 2.5 ms";
}

TEST_F(Pace, NoPaceRunsThePlainMode) {
  PacingStep s = base;
  s.limiter = false;
  s.no_pace = true;
  warm_up(s);
  const Log log = step(s);
  EXPECT_EQ(pacing_mode(), PaceMode::Plain);
  // The present lands at @0.20 because build_half presents during gpu_frame_present, 0.2 ms after
  // the decision.
  EXPECT_EQ(log, (Log{"half", "present M @0.20"})) << "built and presented at once, nothing waits";
  g_s.build = false;
  // When the half build fails, the real frame is presented at that same point instead.
  EXPECT_EQ(step(s), (Log{"half", "present R 3 @0.20"}));
}

TEST_F(Pace, At120OnTheMainThreadFourOutputsPerNewFrame) {
  PacingStep s = base;
  s.f120 = true;
  warm_up(s);
  const Log log = step(s);
  EXPECT_EQ(pacing_mode(), PaceMode::Paired);
  EXPECT_TRUE(pacing_steps120());
  EXPECT_EQ(ritmo_multiple(), 2);
  // The second quarter's 8.84 is 0.50 plus half of kP60: 0.50 + 8.34 ms.
  const Log expected = {"build 0.25", "wait_idle", "present M @0.50", "render 0.50", "wait_idle", "present M @8.84"};
  EXPECT_EQ(log, expected) << "the second quarter half a period later";
  const int64_t booked = ritmo_booking().deadline;
  g_s.drawn = false;
  g_s.can_pair = false;
  const int64_t next_start = g_clock.now;
  const Log next = step(s);
  ASSERT_GE(next.size(), 4u);
  EXPECT_EQ(next[0], "render 0.75");
  EXPECT_EQ(next[1], "wait_idle");
  // The third quarter is presented half a period before the booked real frame, measured from this
  // step's start.
  EXPECT_EQ(next[2], "present M" + fmt(" @%.2f", qpc_to_ms(booked - kP60 / 2 - next_start)));
  EXPECT_EQ(next[3], "drop");
  EXPECT_EQ(next[4].rfind("present R 3", 0), 0u);
}

TEST_F(Pace, At120WithGapOneTheRealFrameFollowsHalfAPeriodLater) {
  PacingStep s = base;
  s.f120 = true;
  warm_up(s);
  g_s.gap = 1;
  const Log log = step(s);
  EXPECT_EQ(log, (Log{"build 0.50", "wait_idle", "present M @0.50"}));
  // With a gap of one only one intermediate is built, and the real frame is booked half a period
  // after it.
  EXPECT_EQ(ritmo_booking().deadline, g_s.step_start + ms_ticks(0.5) + kP60 / 2);
}

TEST_F(Pace, ThreadModeQueuesTheSetAtHalfPeriods) {
  const PacingStep s = thread_step();
  const Log log = step(s);
  EXPECT_EQ(pacing_mode(), PaceMode::Thread);
  const Log expected = {"slot 0", "build 0.25", "slot 1", "render 0.50", "slot 2", "render 0.75", "drop", "slot 0",
                        "ring"};
  EXPECT_EQ(log, expected);
  ASSERT_EQ(g_s.queued.size(), 4u);
  // Entry i goes out at the deadline plus i half periods; the first three are intermediates and
  // only the first waits on the GPU.
  const int64_t d = pacing_deadline(), h = kP60 / 2;
  const int marks[4] = {1, 1, 1, 0}, waits[4] = {1, 0, 0, 0};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(g_s.queued[i].time, d + i * h) << i;
    EXPECT_EQ(g_s.queued[i].intermediate, marks[i]) << i;
    EXPECT_EQ(g_s.queued[i].gpu_wait, waits[i]) << i;
  }
  EXPECT_EQ(g_s.queued[3].target, 30) << "the real frame's ring copy";
  // Sets alternate: the next new frame builds into slots 3 to 5.
  const Log second = step(s);
  EXPECT_EQ(second[0], "slot 3");
  // Nothing built: the real frame four times, all but the last marked as intermediates.
  g_s.build = false;
  step(s);
  ASSERT_EQ(g_s.queued.size(), 4u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(g_s.queued[i].target, 30);
  EXPECT_EQ(g_s.queued[0].gpu_wait, 0);
  EXPECT_EQ(g_s.queued[2].intermediate, 1);
  EXPECT_EQ(g_s.queued[3].intermediate, 0);
}

// One set means the next new frame reuses slot 0, and gap 1 queues just two entries half a period
// apart.
TEST_F(Pace, ThreadModeWithOneSetAndGapOne) {
  set_env("HM_PRES_SETS", "1");
  start();
  const PacingStep s = thread_step();
  g_s.gap = 1;
  step(s);
  const Log second = step(s);
  EXPECT_EQ(second[0], "slot 0") << "one set only";
  ASSERT_EQ(g_s.queued.size(), 2u);
  EXPECT_EQ(g_s.queued[1].time - g_s.queued[0].time, kP60 / 2);
  EXPECT_EQ(g_s.queued[0].intermediate, 1);
  EXPECT_EQ(g_s.queued[1].intermediate, 0);
}

TEST_F(Pace, LateVariantRendersTheRestAtTheNextStep) {
  set_env("HM_APRESENTADOR_TARDE", "2");
  start();
  const PacingStep s = thread_step();
  const Log log = step(s);
  // In the first step only the first quarter is built and queued, along with the ring copy.
  EXPECT_EQ(log, (Log{"slot 0", "build 0.25", "ring"}));
  ASSERT_EQ(g_s.queued.size(), 1u);
  g_s.drawn = false;
  const Log next = step(s);
  const Log expected = {"hold on", "slot 1", "render 0.50", "slot 2", "render 0.75", "hold off", "drop", "slot 0"};
  ASSERT_GE(next.size(), expected.size());
  // Only the leading entries are compared; whatever follows them is not checked.
  EXPECT_EQ(Log(next.begin(), next.begin() + (long)expected.size()), expected);
  ASSERT_EQ(g_s.queued.size(), 3u);
  EXPECT_EQ(g_s.queued[2].intermediate, 0);
}

TEST_F(Pace, DeferredModeBuildsNowAndPresentsAtTheNextStep) {
  set_env("HM_RITMO_ADIADO", "2");
  start();
  warm_up(base);
  const Log build = step(base);
  EXPECT_EQ(pacing_mode(), PaceMode::DeferredBuild);
  // The build step waits with wait_timeout instead of wait_idle and copies the real frame to the
  // ring without presenting.
  EXPECT_EQ(build, (Log{"build 0.50", "wait_timeout", "ring"})) << "nothing presented in this step";
  g_s.drawn = false;
  g_s.can_pair = false;
  const Log finish = step(base);
  EXPECT_EQ(pacing_mode(), PaceMode::FinishDeferred);
  ASSERT_GE(finish.size(), 2u);
  EXPECT_EQ(finish[0], "wait_idle");
  EXPECT_EQ(finish[1].rfind("present M", 0), 0u);
  // The booked real frame is the ring copy, 30, with flag 0.
  EXPECT_EQ(ritmo_booking().flag, 0);
  EXPECT_EQ(ritmo_booking().target, 30);
  // The booked ring copy is presented with the back-end hold around it.
  const Log real = step(base);
  ASSERT_GE(real.size(), 3u);
  EXPECT_EQ(real[0], "hold on");
  EXPECT_EQ(real[1].rfind("present R 30", 0), 0u);
  EXPECT_EQ(real[2], "hold off");
}

// With HM_ADIADO_FRENTE at 0 the third step's first entry is the ring copy's present, with no
// "hold on" before it.
TEST_F(Pace, DeferredHoldSwitchedOff) {
  set_env("HM_RITMO_ADIADO", "2");
  set_env("HM_ADIADO_FRENTE", "0");
  start();
  warm_up(base);
  step(base);
  g_s.drawn = false;
  g_s.can_pair = false;
  step(base);
  const Log real = step(base);
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real[0].rfind("present R 30", 0), 0u);
}

TEST_F(Pace, LateIntermediatesEnterDeferredModeAndLogTheirLateness) {
  warm_up(base);
  g_s.own = false;
  // The GPU wait takes 10 ms each time: the intermediate leaves after its deadline.
  static const GpuOps slow = [] {
    GpuOps t = test_table();
    t.wait_idle = [] {
      note("wait_idle");
      g_clock.now += ms_ticks(10);
      return 10.0;
    };
    return t;
  }();
  g_ops = &slow;
  // The sequence is a new frame, then no new frame, then a new frame, each with a 10 ms wait, so
  // the lateness messages come out on stderr.
  const std::string log = capture_stderr([&] {
    step(base);
    g_s.drawn = false;
    step(base);
    g_s.drawn = true;
    step(base);
  });
  EXPECT_NE(log.find("[ritmo] intermediario atrasado no quadro "), std::string::npos);
  EXPECT_NE(log.find("[ritmo] modo adiado: intermediarios atrasados em sequencia"), std::string::npos);
  EXPECT_TRUE(ritmo_deferred_active());
}

TEST_F(Pace, UnchangedTargetIsNotPresentedAgainUnlessItsOverlayChanged) {
  PacingStep s = base;
  g_s.enabled = true;
  warm_up(s);
  g_s.can_pair = false;
  g_s.build = false;
  step(s);  // presents T
  g_s.drawn = false;
  const Log log = step(s);
  // With the target unchanged and no new overlay, this step logs no present at all.
  for (const std::string& l : log) EXPECT_EQ(l.find("present"), std::string::npos) << l;
  // A new overlay image (the FPS box changed) over the same frame: shown with it.
  overlay_sent = true;
  const Log again = step(s);
  // Exactly one present of the real frame in this step.
  EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const std::string& l) { return l.find("present R 3") == 0; }), 1)
      << "the new overlay waited for the game's next frame";
}

// A 480 x 272 picture with no target goes to the fake back-end's pixel path; with g_ops null, even
// a step with a target adds nothing to g_gpu_presents.
TEST_F(Pace, PictureWithoutTargetAndNothingWithoutABackEnd) {
  std::vector<u32> picture(480 * 272, 0x123456);
  GpuFrame f;
  f.picture = picture.data();
  gpu_frame_present(f);
  EXPECT_EQ(g_fake_gpu.present_pixels, 1);
  g_ops = nullptr;
  const u64 before = g_gpu_presents.load();
  f.target = 2;
  gpu_frame_present(f);
  EXPECT_EQ(g_gpu_presents.load(), before);
}

}  // namespace
