// Display lists and the GE system functions: ids, deferral, stalls, nested runs
// from callbacks, the end-of-run submission and the save-state pair.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "ge/ge_functions.h"
#include "runtime/dispatch.h"
#include "ge_test_util.h"

namespace {

constexpr u32 kNeverStall = 0x08170000;  // beyond every test list: runs at once, never stalls

// Calls a GE system function the way the guest would, with arguments in a0 to a3 and the result
// read from v0. V0 is preset to 0xDEADBEEF so a function that leaves it alone shows through.
u32 call(GuestFn fn, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0) {
  CpuContext c{};
  c.gpr[R_A0] = a0;
  c.gpr[R_A1] = a1;
  c.gpr[R_A2] = a2;
  c.gpr[R_A3] = a3;
  c.gpr[R_V0] = 0xDEADBEEF;
  fn(&c);
  return c.gpr[R_V0];
}

// Deferral is expected on unless HM_GE_DEFER is set and starts with '0'; an unset variable or any
// other value counts as on.
bool defer_expected() {
  const char* v = getenv("HM_GE_DEFER");
  return !(v && v[0] == '0');
}

// A list that writes data into register 0xEF and ends.
u32 marker_list(u32 at, u32 data) {
  GeListBuilder b(at);
  b.cmd(0xEF, data);
  b.end();
  return at;
}

struct GeLists : ::testing::Test {
  void SetUp() override { ge_test_reset(); }
};

// EnQueue and EnQueueHead draw list ids from one counter starting at 1. Callback ids start at 0
// and grow even when the same descriptor is set twice.
TEST_F(GeLists, IdsStartAtOneAndCallbacksAtZero) {
  marker_list(kListAt, 1);
  EXPECT_EQ(call(sceGeListEnQueue, kListAt, kNeverStall, 0), 1u);
  EXPECT_EQ(call(sceGeListEnQueueHead, kListAt, kNeverStall, 0), 2u);
  EXPECT_EQ(call(sceGeListEnQueue, kListAt, kNeverStall, 0), 3u);
  u32 desc = 0x08010000;
  EXPECT_EQ(call(sceGeSetCallback, desc), 0u);
  EXPECT_EQ(call(sceGeSetCallback, desc), 1u);
}

TEST_F(GeLists, ListWithoutStallFollowsTheDeferralSetting) {
  marker_list(kListAt, 0x123);
  // Stall address 0 means no stall. With deferral on, the list waits in g_ge_deferred until
  // sceGeDrawSync runs it; with deferral off it runs inside the enqueue. Either way it ends run
  // and erased.
  u32 id = call(sceGeListEnQueue, kListAt, 0, 0);
  EXPECT_EQ(g_ge_defer, defer_expected());
  if (defer_expected()) {
    EXPECT_EQ(g_ge_state.reg[0xEF], 0u) << "drawn before the sync";
    EXPECT_EQ(g_ge_deferred.size(), 1u);
    EXPECT_EQ(call(sceGeDrawSync), 0u);
  }
  EXPECT_EQ(g_ge_state.reg[0xEF], 0x123u);
  EXPECT_TRUE(g_ge_deferred.empty());
  EXPECT_EQ(g_ge_lists.count((s32)id), 0u) << "an ended list is erased";
}

// Both lists write 0xEF, and the second list's value 2 is what remains, so they ran in queue
// order.
TEST_F(GeLists, DeferredListsRunInQueueOrderAtListSync) {
  if (!defer_expected()) GTEST_SKIP() << "deferral is off";
  marker_list(kListAt, 1);
  marker_list(kListAt + 0x100, 2);
  call(sceGeListEnQueue, kListAt, 0, 0);
  call(sceGeListEnQueue, kListAt + 0x100, 0, 0);
  EXPECT_EQ(call(sceGeListSync), 0u);
  EXPECT_EQ(g_ge_state.reg[0xEF], 2u);
  EXPECT_TRUE(g_ge_lists.empty());
}

TEST_F(GeLists, StalledListResumesFromItsPc) {
  GeListBuilder b(kListAt);
  b.cmd(0xEF, 1);
  // cmd returns the address of the command it wrote, so the stall falls on the 0xEE command: 0xEF
  // runs and 0xEE waits.
  u32 stall = b.cmd(0xEE, 2);
  b.end();
  u32 id = call(sceGeListEnQueue, kListAt, stall, 0);
  ASSERT_EQ(g_ge_lists.count((s32)id), 1u);
  EXPECT_EQ(g_ge_lists[(s32)id].pc, stall);
  EXPECT_EQ(g_ge_state.reg[0xEF], 1u);
  EXPECT_EQ(g_ge_state.reg[0xEE], 0u);
  // Moving the stall one word on runs only the 0xEE command and leaves pc on the end command.
  EXPECT_EQ(call(sceGeListUpdateStallAddr, id, stall + 4), 0u);
  EXPECT_EQ(g_ge_state.reg[0xEE], 2u);
  EXPECT_EQ(g_ge_lists[(s32)id].pc, stall + 4);
  // Stall 0 lifts the limit, so the list reaches its end and is erased.
  call(sceGeListUpdateStallAddr, id, 0);
  EXPECT_EQ(g_ge_lists.count((s32)id), 0u);
}

TEST_F(GeLists, StallCompareIgnoresTopFourBits) {
  GeListBuilder b(kListAt);
  b.cmd(0xEF, 1);
  b.cmd(0xEE, 2);
  b.end();
  // The pc carries 0x40000000 and the stall does not, yet the two still match, so the run stops
  // before 0xEE.
  u32 id = call(sceGeListEnQueue, 0x40000000 | kListAt, kListAt + 4, 0);
  EXPECT_EQ(g_ge_state.reg[0xEF], 1u);
  EXPECT_EQ(g_ge_state.reg[0xEE], 0u);
  EXPECT_EQ(g_ge_lists[(s32)id].pc, 0x40000000 | (kListAt + 4)) << "the pc keeps its top bits";
}

// Unknown list or callback ids return 0 and leave lists, callbacks and registers as they were;
// only id 0, the callback actually set, is removed.
TEST_F(GeLists, IdsNamingNothingChangeNothing) {
  marker_list(kListAt, 1);
  u32 id = call(sceGeListEnQueue, kListAt, kListAt, 0);  // stalls at once
  call(sceGeSetCallback, 0x08010000);
  EXPECT_EQ(call(sceGeListUpdateStallAddr, id + 5, 0), 0u);
  EXPECT_EQ(call(sceGeUnsetCallback, 9), 0u);
  EXPECT_EQ(g_ge_lists.size(), 1u);
  EXPECT_EQ(g_ge_callbacks.size(), 1u);
  EXPECT_EQ(g_ge_state.reg[0xEF], 0u);
  EXPECT_EQ(call(sceGeUnsetCallback, 0), 0u);
  EXPECT_TRUE(g_ge_callbacks.empty());
}

TEST_F(GeLists, FixedResults) {
  struct Case {
    GuestFn fn;
    u32 v0;
  } cases[] = {{sceGeEdramGetAddr, 0x04000000}, {sceGeEdramGetSize, 0x00200000},
               {sceGeEdramSetAddrTranslation, 0x00200000}, {sceGeBreak, 0}, {sceGeContinue, 0},
               {sceDisplaySetMode, 0}};
  // Each function gets 0x400 in a0 and must still return its fixed value.
  for (const Case& c : cases) EXPECT_EQ(call(c.fn, 0x400), c.v0);
  CpuContext c{};
  c.gpr[R_V0] = 7;
  // The result comes back as a float in fpr[0], checked by its bits, and v0 is cleared.
  sceDisplayGetFramePerSec(&c);
  u32 bits;
  memcpy(&bits, &c.fpr[0], 4);
  EXPECT_EQ(bits, 0x426FC29Fu);
  EXPECT_EQ(c.gpr[R_V0], 0u);
}

TEST_F(GeLists, EveryFunctionIsRegistered) {
  const char* names[] = {"sceGeEdramGetAddr", "sceGeEdramGetSize", "sceGeEdramSetAddrTranslation",
                         "sceGeSetCallback", "sceGeUnsetCallback", "sceGeListEnQueue", "sceGeListEnQueueHead",
                         "sceGeListUpdateStallAddr", "sceGeListSync", "sceGeDrawSync", "sceGeBreak",
                         "sceGeContinue", "sceDisplaySetMode", "sceDisplaySetFrameBuf",
                         "sceDisplayGetFramePerSec"};
  // Every name must resolve through hle_lookup; the last check shows the lookup yields the very
  // function.
  for (const char* n : names) EXPECT_NE(hle_lookup(n), nullptr) << n;
  EXPECT_EQ(hle_lookup("sceGeListEnQueueHead"), &sceGeListEnQueueHead);
}

TEST_F(GeLists, SetFrameBufRecordsShownBuffersOnce) {
  // A rectangle is observed on 0x04088000. Showing 0x44088000 makes it current, so the address
  // with the 0x40000000 bit set names the same buffer here.
  overlay_observe_rect(0x04088000, 0, 0, 4, 4);
  EXPECT_EQ(call(sceDisplaySetFrameBuf, 0x44088000, 512, 3), 0u);
  EXPECT_EQ(g_rects_current.size(), 1u) << "the displayed frame buffer's rectangles become the current ones";
  EXPECT_EQ(call(sceDisplaySetFrameBuf, 0x04088000, 512, 3), 0u);
  // Address 0 with stride 0 and format 1 is not added to g_shown_fbs, yet g_displayed_fb still
  // takes it.
  EXPECT_EQ(call(sceDisplaySetFrameBuf, 0, 0, 1), 0u);
  ASSERT_EQ(g_shown_fbs.size(), 1u);
  EXPECT_EQ(g_shown_fbs[0], 0x04088000u);
  EXPECT_EQ(menu_frames_shown(), 2u);
  EXPECT_TRUE(g_rects_current.empty()) << "shown again: what was drawn since, nothing";
  EXPECT_EQ(g_displayed_fb.addr, 0u) << "the window hears every call, address 0 included";
  EXPECT_EQ(g_displayed_fb.format, 1u);
  EXPECT_EQ(g_displayed_fb.stride, 512u) << "stride 0 means 512";
}

// --- callbacks and nested runs ---

constexpr u32 kDesc = 0x08010000;
// Guest addresses of the two callback routines, listed in the module registered below.
constexpr u32 kSignalFunc = 0x08900100, kFinishFunc = 0x08900200;

// One routine call as the guest saw it: the function, its four arguments and the GE run depth at
// that time.
struct RoutineCall {
  u32 func, a0, a1, a2, a3;
  s32 depth;
};
std::vector<RoutineCall> g_calls;
// When non-zero, a signal callback queues this list, which then runs nested inside the current
// run.
u32 g_nested_list = 0;
std::function<void(u32 signal)> g_on_signal;  // what a signal callback does besides

// The guest's callbacks, as translated functions the kernel's routine runner calls.
void record_routine(u32 func, CpuContext* ctx) {
  // Depth is read on entry, so a callback made from the outermost run records 1.
  g_calls.push_back({func, ctx->gpr[R_A0], ctx->gpr[R_A1], ctx->gpr[R_A2], ctx->gpr[R_A3], g_ge_depth});
  if (func == kSignalFunc && g_nested_list) {
    CpuContext c{};
    c.gpr[R_A0] = g_nested_list;
    c.gpr[R_A1] = kNeverStall;
    // kNeverStall lets the nested list run to its end before the callback returns.
    sceGeListEnQueue(&c);
  }
  if (func == kSignalFunc && g_on_signal) g_on_signal(ctx->gpr[R_A0]);
  ctx->gpr[R_V0] = 0;
}
void signal_routine(CpuContext* ctx) { record_routine(kSignalFunc, ctx); }
void finish_routine(CpuContext* ctx) { record_routine(kFinishFunc, ctx); }

// Maps each routine's guest address to its host function.
const FnEntry kRoutineFns[] = {{kSignalFunc, signal_routine}, {kFinishFunc, finish_routine}};
const ModuleDesc kRoutineModule = {"GECALLBACKS", "x", 0x08900000, 0, 0x1000, 0, 0, 0, 0,
                                   kRoutineFns, 2, nullptr, 0, nullptr, 0};

struct GeCallbacks : GeLists {
  void SetUp() override {
    GeLists::SetUp();
    g_calls.clear();
    g_nested_list = 0;
    g_on_signal = nullptr;
    // The module registry outlives each test, so the module is registered only the first time.
    if (!module_is_registered("GECALLBACKS")) module_register(&kRoutineModule);
    // The descriptor layout these tests rely on is signal function, its argument, finish function,
    // its argument; each argument arrives in a1.
    const u32 words[4] = {kSignalFunc, 0x11, kFinishFunc, 0x22};
    for (u32 i = 0; i < 4; i++) guest_put32(kDesc + 4 * i, words[i]);
  }
};

TEST_F(GeCallbacks, SignalAndFinishCallTheGuestWithLow16Bits) {
  u32 cb = call(sceGeSetCallback, kDesc);
  GeListBuilder b(kListAt);
  // 0xAB1234 reaches the routine as 0x1234, because only the low 16 bits of the signal data are
  // passed in a0.
  b.signal(0xAB1234);
  b.finish(0x005678);
  b.end();
  call(sceGeListEnQueue, kListAt, kNeverStall, cb);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].func, kSignalFunc);
  EXPECT_EQ(g_calls[0].a0, 0x1234u);
  EXPECT_EQ(g_calls[0].a1, 0x11u);
  EXPECT_EQ(g_calls[0].a2 | g_calls[0].a3, 0u);
  EXPECT_EQ(g_calls[1].func, kFinishFunc);
  EXPECT_EQ(g_calls[1].a0, 0x5678u);
  EXPECT_EQ(g_calls[1].a1, 0x22u);
}

TEST_F(GeCallbacks, MissingCallbackOrZeroFunctionCallsNothing) {
  guest_put32(kDesc + 8, 0);  // no finish function
  u32 cb = call(sceGeSetCallback, kDesc);
  GeListBuilder b(kListAt);
  b.finish(1);
  b.end();
  call(sceGeListEnQueue, kListAt, kNeverStall, cb);
  // cb + 7 names no callback, so this run calls nothing; in the first run the finish function is
  // zero, so it calls nothing either.
  call(sceGeListEnQueue, kListAt, kNeverStall, cb + 7);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(GeCallbacks, CallbackRunsAnotherListNestedAndOneSubmissionFollows) {
  // A submission needs both the GPU on and a non-zero fps_mode.
  gpu_on = true;
  g_gfx.fps_mode = 1;
  u32 cb = call(sceGeSetCallback, kDesc);
  g_nested_list = marker_list(kSubAt, 0x77);
  GeListBuilder b(kListAt);
  b.signal(1);
  b.cmd(0xEE, 1);
  b.end();
  call(sceGeListEnQueue, kListAt, kNeverStall, cb);
  ASSERT_EQ(g_calls.size(), 1u);
  // The callback ran inside the outer run, at depth 1.
  EXPECT_EQ(g_calls[0].depth, 1);
  EXPECT_EQ(g_ge_state.reg[0xEF], 0x77u) << "the nested list ran inside the callback";
  EXPECT_EQ(g_ge_state.reg[0xEE], 1u) << "the outer list went on after it";
  EXPECT_TRUE(g_ge_lists.empty());
  EXPECT_EQ(g_ge_depth, 0);
  EXPECT_EQ(g_fake_gpu.submits + g_fake_gpu.early_submits, 1) << "only the outermost run submits";
}

// A load serviced while a thread waits inside a callback of a nested run gives
// that thread back its stack as it was at the save, runs and all. Here the same
// lists run twice from the same ids: the first time the save is taken inside
// the nested run's callback, the second time the load is made at that very
// point, where the loaded stack resumes. The runs then end as they began: a list
// queued by a later callback of the outer run is nested, and nothing is erased
// or submitted before the outer run ends.
TEST_F(GeCallbacks, LoadInsideANestedRunLeavesTheRunsAccountedFor) {
  gpu_on = true;
  g_gfx.fps_mode = 1;
  constexpr u32 kThirdAt = kSubAt + 0x1000;
  marker_list(kThirdAt, 0x77);
  // Taken before any callback or list exists, so restoring it later gives the second pass the same
  // ids.
  auto before = ge_state_snapshot();
  u32 cb = call(sceGeSetCallback, kDesc);
  GeListBuilder nested(kSubAt);
  nested.signal(2);
  nested.end();
  GeListBuilder outer(kListAt);
  outer.signal(1);
  outer.signal(3);
  outer.cmd(0xEE, 1);
  outer.end();
  std::shared_ptr<GeSnap> saved;
  int submits_when_queued = -1;
  size_t lists_when_queued = 0;
  // Signal 1 from the outer list queues the nested list. Signal 2 from the nested list saves on
  // the first pass and loads that save on the second. Signal 3, back in the outer run, queues a
  // third list and records the submissions and list count at that moment.
  g_on_signal = [&](u32 signal) {
    if (signal == 1) call(sceGeListEnQueue, kSubAt, kNeverStall, cb);
    if (signal == 2 && !saved) saved = ge_state_snapshot();
    else if (signal == 2) ge_state_restore(saved);
    if (signal == 3) {
      call(sceGeListEnQueue, kThirdAt, kNeverStall, 0);
      submits_when_queued = g_fake_gpu.submits + g_fake_gpu.early_submits;
      lists_when_queued = g_ge_lists.size();
    }
  };
  call(sceGeListEnQueue, kListAt, kNeverStall, cb);
  ASSERT_TRUE(saved);
  // Restoring the early snapshot resets the ids. Setting the callback again gives it id 0, and
  // clearing the counters and 0xEE measures the second pass alone.
  ge_state_restore(before);  // the same ids for the second time
  call(sceGeSetCallback, kDesc);
  g_fake_gpu.submits = g_fake_gpu.early_submits = 0;
  g_calls.clear();
  g_ge_state.reg[0xEE] = 0;

  call(sceGeListEnQueue, kListAt, kNeverStall, cb);
  // The three calls are signals 1, 2 and 3 in order; the third comes from the outer list after the
  // load.
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[2].a0, 3u);
  EXPECT_EQ(g_calls[2].depth, 1) << "the outer run still counts after the load";
  EXPECT_EQ(submits_when_queued, 0) << "submitted in the middle of the outer run";
  // Three lists are still held at that point: the outer, the ended nested one and the third. Ended
  // lists are erased only when the outer run ends.
  EXPECT_EQ(lists_when_queued, 3u) << "ended lists erased in the middle of the outer run";
  EXPECT_EQ(g_ge_state.reg[0xEF], 0x77u);
  EXPECT_EQ(g_ge_state.reg[0xEE], 1u) << "the outer list went on to its end";
  EXPECT_EQ(g_ge_depth, 0);
  EXPECT_TRUE(g_ge_lists.empty());
  EXPECT_EQ(g_fake_gpu.submits + g_fake_gpu.early_submits, 1) << "one submission, when the outer run ends";
}

// --- end-of-run submission ---

struct GeSubmission : GeLists {
  void SetUp() override {
    GeLists::SetUp();
    // Submission happens only with the GPU on and interpolation on.
    gpu_on = true;
    g_gfx.fps_mode = 1;
  }
};

TEST_F(GeSubmission, OnlyARunThatEndsAListSubmits) {
  GeListBuilder b(kListAt);
  // 150 primitive commands come before the stall; each one counts toward g_prim_count.
  for (int i = 0; i < 150; i++) b.prim(3, 0);
  u32 stall = b.here();
  b.end();
  u32 id = call(sceGeListEnQueue, kListAt, stall, 0);
  EXPECT_EQ(g_prim_count, 150u);
  EXPECT_EQ(g_fake_gpu.submits + g_fake_gpu.early_submits, 0) << "a stalled run submits nothing";
  call(sceGeListUpdateStallAddr, id, 0);
  // More than 100 primitives since the last submission, with no render target sampled, give an
  // early submission with reason 'R' that records the 150.
  EXPECT_EQ(g_fake_gpu.early_submits, 1) << "more than 100 primitives and no render-target sampling yet";
  EXPECT_EQ(g_submit_reason.load(), 'R');
  EXPECT_EQ(g_prims_at_submit, 150u);
}

TEST_F(GeSubmission, PlainSubmitWhenFewPrimitivesOrATargetWasSampled) {
  GeListBuilder b(kListAt);
  for (int i = 0; i < 101; i++) b.prim(3, 0);
  b.end();
  // A sampled render target forces a plain submission even with more than 100 primitives.
  g_rtt_sampled = true;
  call(sceGeListEnQueue, kListAt, kNeverStall, 0);
  EXPECT_EQ(g_fake_gpu.submits, 1);
  g_rtt_sampled = false;
  GeListBuilder few(kSubAt);
  for (int i = 0; i < 100; i++) few.prim(3, 0);
  few.end();
  call(sceGeListEnQueue, kSubAt, kNeverStall, 0);
  EXPECT_EQ(g_fake_gpu.submits, 2) << "exactly 100 since the last submission is not more than 100";
  EXPECT_EQ(g_fake_gpu.early_submits, 0);
}

TEST_F(GeSubmission, NothingWithoutGpuOrInterpolation) {
  marker_list(kListAt, 1);
  // fps_mode 0 with the GPU on, then the GPU off with fps_mode 1: neither submits, though both
  // lists run and are erased.
  g_gfx.fps_mode = 0;
  call(sceGeListEnQueue, kListAt, kNeverStall, 0);
  g_gfx.fps_mode = 1;
  gpu_on = false;
  call(sceGeListEnQueue, kListAt, kNeverStall, 0);
  EXPECT_EQ(g_fake_gpu.submits + g_fake_gpu.early_submits, 0);
  EXPECT_TRUE(g_ge_lists.empty());
}

// --- save states ---

TEST_F(GeLists, RestoreBringsBackListsCallbacksAndCounters) {
  GeListBuilder b(kListAt);
  b.cmd(0xEF, 1);
  u32 stall = b.cmd(0xEE, 2);
  b.end();
  call(sceGeSetCallback, kDesc);
  u32 id = call(sceGeListEnQueue, kListAt, stall, 0);
  // The snapshot holds one callback, next callback id 1, and the list stalled on its 0xEE command
  // with 0xEF already 1.
  auto snap = ge_state_snapshot();

  // A second callback, the list run to its end and erased, and 0xEF overwritten change every part
  // the snapshot covers.
  call(sceGeSetCallback, kDesc);
  call(sceGeListUpdateStallAddr, id, 0);  // ends and erases the list
  g_ge_state.reg[0xEF] = 9;
  ASSERT_EQ(g_ge_lists.count((s32)id), 0u);

  const u64 dectex = g_dectex_gen, xfer = g_xfer_generation;
  // A done entry added after the snapshot, which the restore must clear.
  g_ge_done.push_back(42);
  ge_state_restore(snap);
  EXPECT_GT(g_dectex_gen, dectex);
  EXPECT_EQ(g_xfer_generation, xfer + 1);
  EXPECT_TRUE(g_ge_done.empty());
  EXPECT_EQ(g_ge_depth, 0);
  EXPECT_EQ(g_ge_state.reg[0xEF], 1u);
  EXPECT_EQ(g_ge_callbacks.size(), 1u);
  EXPECT_EQ(call(sceGeSetCallback, kDesc), 1u) << "callback ids continue from the snapshot";
  // The stall is at the list's own start, so it stays queued without running and only takes the
  // next id.
  EXPECT_EQ(call(sceGeListEnQueue, kListAt, kListAt, 0), id + 1) << "list ids continue from the snapshot";
  call(sceGeListUpdateStallAddr, id, 0);
  EXPECT_EQ(g_ge_state.reg[0xEE], 2u) << "the stalled list resumed where it was";
  EXPECT_EQ(g_ge_lists.count((s32)id), 0u);
}

}  // namespace
