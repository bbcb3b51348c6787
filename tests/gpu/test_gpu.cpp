/*
 * Exercises the GPU wrapper layer against a fake back-end. It checks what each wrapper answers
 * with no back-end, selection by kind, the fallbacks when optional ops slots are empty, and the
 * wait and present counters. It also checks the per-thread recursive lock and its timing, and the
 * DrawState record layout. The fixture clears the shared globals before and after each test: the
 * installed ops pointer, the kind tables 1 and 2, and the present, wait and mark counters. The
 * lock tests use a second thread and short sleeps to show that one thread blocks while another
 * holds the lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gpu/gpu.h"
#include "host/gfx_settings.h"
#include "interp/interp.h"
#include "support/fake_gpu.h"

namespace {

struct GpuInterface : ::testing::Test {
  void SetUp() override {
    g_ops = nullptr;
    g_gpu_tables[1] = g_gpu_tables[2] = nullptr;
    g_gpu_presents = 0;
    g_gpu_wait_ms = 0;
    g_gpu_mark = 0;
  }
  // TearDown reuses SetUp so that an installed back-end or a moved counter does not carry into the
  // next test.
  void TearDown() override { SetUp(); }
};

// With g_ops null, each wrapper must return its neutral value (false, -1, 0 or the fixed name),
// and the void calls must return without effect. The present counter staying at 0 shows that
// presents are not counted while nothing is installed.
TEST_F(GpuInterface, WithoutABackEndEveryWrapperAnswersNothing) {
  std::vector<u32> px;
  int w = 0, h = 0;
  EXPECT_STREQ(gpu_name(), "nenhum");
  EXPECT_FALSE(gpu_init(nullptr));
  EXPECT_FALSE(gpu_ready());
  EXPECT_EQ(gpu_target_create(480, 272, 2), -1);
  EXPECT_EQ(gpu_native_down(0), -1);
  EXPECT_FALSE(gpu_native_fetch(0, nullptr));
  EXPECT_FALSE(gpu_target_read(0, &px, &w, &h));
  EXPECT_EQ(gpu_tex_create(4, 4, nullptr, 0), 0u);
  EXPECT_EQ(gpu_tex_create_bc7(4, 4, 1, nullptr), 0u);
  EXPECT_FALSE(gpu_tex_update(1, 0, 0, 1, 1, nullptr, 1));
  EXPECT_EQ(gpu_wait_idle(), 0);
  EXPECT_EQ(gpu_wait_timeout(5), 0);
  EXPECT_FALSE(gpu_has_stencil());
  EXPECT_FALSE(gpu_ring_store(0, 0, 4));
  EXPECT_FALSE(gpu_ring_read(0, &px, &w, &h));
  EXPECT_FALSE(gpu_fullscreen(1));
  gpu_present(0);
  gpu_present_pixels(nullptr, 0, 0);
  gpu_draw(DrawState{}, nullptr, 0);
  gpu_submit();
  gpu_submit_early();
  gpu_shutdown();
  gpu_tex_free_deferred(3);
  EXPECT_EQ(g_gpu_presents.load(), 0u);
}

// A kind is selectable only when its g_gpu_tables slot is non-null, and gpu_kind_name reports the
// installed table's own name once it is set. A failed select (0, the out-of-range 3, or -1) leaves
// the current table in place, and gpu_deselect clears it.
TEST_F(GpuInterface, SelectTakesOnlyBuiltInKinds) {
  EXPECT_FALSE(gpu_select(1)) << "no Direct3D 11 table in this build";
  EXPECT_STREQ(gpu_kind_name(1), "Direct3D 11");
  EXPECT_STREQ(gpu_kind_name(2), "Vulkan");
  EXPECT_STREQ(gpu_kind_name(0), "Software");
  g_gpu_tables[2] = &kFakeGpuFull;
  EXPECT_TRUE(gpu_select(2));
  EXPECT_STREQ(gpu_name(), "Fake");
  EXPECT_STREQ(gpu_kind_name(2), "Fake");
  for (int kind : {0, 3, -1}) {
    EXPECT_FALSE(gpu_select(kind)) << kind;
    EXPECT_EQ(g_ops, &kFakeGpuFull) << kind;
  }
  gpu_deselect();
  EXPECT_EQ(g_ops, nullptr);
}

// kFakeGpuMinimal leaves the optional slots empty. With neither an early submit nor a plain submit
// slot, gpu_submit_early does nothing, and the wait, fullscreen and stencil queries answer 0 or
// false. A mipmapped create still goes to plain tex_create (answer 7) because there is no
// tex_create_ext slot.
TEST_F(GpuInterface, EmptyOptionalSlotsFallBack) {
  fake_gpu_install(&kFakeGpuMinimal);
  gpu_submit_early();
  EXPECT_EQ(g_fake_gpu.submits + g_fake_gpu.early_submits, 0) << "no submit slot either";
  EXPECT_EQ(gpu_wait_idle(), 0);
  EXPECT_EQ(gpu_wait_timeout(3), 0);
  EXPECT_FALSE(gpu_fullscreen(1));
  EXPECT_FALSE(gpu_has_stencil());
  u32 mips[4] = {};
  EXPECT_EQ(gpu_tex_create(2, 2, mips, 1, mips), 7u) << "mipmap data ignored without tex_create_ext";
  EXPECT_EQ(g_fake_gpu.calls.back(), "tex_create");

  // Copying the minimal table and filling only submit shows the second fallback step: an early
  // submission becomes a plain one.
  GpuOps submit_only = kFakeGpuMinimal;
  submit_only.submit = fake_gpu_ops::submit;
  fake_gpu_install(&submit_only);
  gpu_submit_early();
  EXPECT_EQ(g_fake_gpu.submits, 1) << "without an early submission slot: a plain submission";

  // With the full table the mip flag picks tex_create_ext (answer 9), while a zero flag still
  // picks tex_create (answer 7).
  fake_gpu_install(&kFakeGpuFull);
  gpu_submit_early();
  EXPECT_EQ(g_fake_gpu.early_submits, 1);
  EXPECT_EQ(gpu_tex_create(2, 2, mips, 1, mips), 9u);
  EXPECT_EQ(gpu_tex_create(2, 2, mips, 0, mips), 7u) << "without the mipmap flag: tex_create";
}

// The fake answers 2.5 ms per wait, so two successful waits add 5.0 to g_gpu_wait_ms. A negative
// answer is returned to the caller but is not added. Of the three present calls below, only two
// are counted in g_gpu_presents.
TEST_F(GpuInterface, WaitTotalsAndPresents) {
  fake_gpu_install();
  EXPECT_DOUBLE_EQ(gpu_wait_idle(), 2.5);
  EXPECT_DOUBLE_EQ(gpu_wait_timeout(1), 2.5);
  EXPECT_DOUBLE_EQ(g_gpu_wait_ms.load(), 5.0);
  g_fake_gpu.wait_answer = -1;
  EXPECT_DOUBLE_EQ(gpu_wait_timeout(1), -1);
  EXPECT_DOUBLE_EQ(g_gpu_wait_ms.load(), 5.0) << "a timed-out wait adds nothing";
  gpu_present_mark(1);
  gpu_present(0);
  EXPECT_EQ(g_gpu_mark.load(), 0) << "the present takes the mark";
  gpu_present_pixels(nullptr, 480, 272);
  gpu_present_again();
  EXPECT_EQ(g_gpu_presents.load(), 2u);
  EXPECT_EQ(g_fake_gpu.presents, 1);
  EXPECT_EQ(g_fake_gpu.present_pixels, 1);
  // fps_mode decides whether the interpolator records. At 0 a deferred free reaches the back-end
  // at once; at 1 it is held until interp_release_deferred(true) lets it through.
  g_gfx.fps_mode = 0;
  gpu_tex_free_deferred(42);
  EXPECT_EQ(g_fake_gpu.last_freed, 42u) << "the interpolator keeps nothing while it does not record";
  g_gfx.fps_mode = 1;
  gpu_tex_free_deferred(43);
  EXPECT_EQ(g_fake_gpu.last_freed, 42u) << "while it records, a freed texture waits for the older frames";
  interp_release_deferred(true);
  EXPECT_EQ(g_fake_gpu.last_freed, 43u);
}

// A wrapper call on another thread; given time to reach the lock (a loaded
// machine may start the thread late) before the test looks whether it returned.
struct OtherThreadFlush {
  std::atomic<bool> started{false}, done{false};
  std::thread thread;
  // The constructor returns only after the thread has started and has had 30 ms more, so a done
  // flag still false afterward means gpu_flush is blocked rather than not yet run. The caller must
  // join thread before destruction, since a joinable std::thread terminates the program when
  // destroyed.
  OtherThreadFlush()
      : thread([this] {
          started = true;
          gpu_flush();
          done = true;
        }) {
    while (!started.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
};

// The second gpu_lock and the wrapper call inside it do not deadlock on the owning thread.
// gpu_lock_release_all drops every level at once and returns the depth (2), so gpu_lock_restore
// can retake the same depth after the other thread has run; the two unlocks that follow match that
// restored depth.
TEST_F(GpuInterface, LockIsRecursivePerThreadAndExclusiveAcrossThreads) {
  fake_gpu_install();
  gpu_lock();
  gpu_lock();
  EXPECT_EQ(gpu_target_create(480, 272, 1), 3) << "a wrapper inside the held lock does not block";
  OtherThreadFlush other;
  EXPECT_FALSE(other.done.load()) << "another thread waits for the lock";
  int depth = gpu_lock_release_all();
  EXPECT_EQ(depth, 2);
  other.thread.join();
  EXPECT_TRUE(other.done.load());
  gpu_lock_restore(depth);
  gpu_unlock();
  gpu_unlock();
  EXPECT_GT(g_gpu_lock_wait_us.load(), 0.0) << "the contended wait is measured";
  // A flush on a fresh thread completing, and release_all then answering 0, show that no level is
  // left held here.
  std::thread again([] { gpu_flush(); });
  again.join();
  EXPECT_EQ(gpu_lock_release_all(), 0);
  gpu_lock_restore(0);
}

// Mend: an inner unlock let go of the lock the outer caller still held.
TEST_F(GpuInterface, InnerUnlockKeepsTheLockUntilTheOutermost) {
  // After two locks and one unlock the lock is still held once, so the other thread's flush waits
  // until the second unlock.
  fake_gpu_install();
  gpu_lock();
  gpu_lock();
  gpu_unlock();
  OtherThreadFlush other;
  EXPECT_FALSE(other.done.load()) << "still held once: another thread waits";
  gpu_unlock();
  other.thread.join();
  EXPECT_TRUE(other.done.load());
  gpu_lock();
  gpu_lock();
  gpu_unlock();
  EXPECT_EQ(gpu_lock_release_all(), 1) << "one level left after the inner unlock";
  // Restoring 0 leaves the lock free at the end of the test, since release_all already dropped the
  // remaining level.
  gpu_lock_restore(0);
}

// The time inside back-end calls holds the wait for the lock another thread
// keeps: the contended call's time is at least that wait.
TEST_F(GpuInterface, CallTimeHoldsTheLockWait) {
  fake_gpu_install();
  // Results are taken as differences from these readings because the fixture does not reset
  // g_gpu_us_calls or g_gpu_lock_wait_us.
  const double calls_before = g_gpu_us_calls.load(), wait_before = g_gpu_lock_wait_us.load();
  std::atomic<bool> held{false};
  gpu_lock();
  std::thread other([&] {
    held = true;
    gpu_flush();
  });
  while (!held.load()) std::this_thread::yield();
  // Holding the lock 20 ms while the other thread sits in gpu_flush makes its measured wait
  // greater than zero.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  gpu_unlock();
  other.join();
  const double waited = g_gpu_lock_wait_us.load() - wait_before;
  EXPECT_GT(waited, 0.0);
  // The contended call's time includes its wait for the lock, so the growth of the call total is
  // at least the growth of the wait total.
  EXPECT_GE(g_gpu_us_calls.load() - calls_before, waited);
}

// Equality compares the whole record, so any changed field, even the last uvr element, makes two
// states unequal. The offset checks pin the layout: uvr at byte 160 of DrawState and color at byte
// 24 of GpuVertex, so a field added or moved before either one fails here.
TEST(DrawStateRecord, WholeRecordEquality) {
  DrawState a{};
  DrawState b{};
  EXPECT_TRUE(a == b);
  b.uvr[3] = 1.0f;
  EXPECT_FALSE(a == b);
  b = a;
  b.zpass = 2;
  EXPECT_FALSE(a == b);
  EXPECT_EQ(offsetof(DrawState, uvr), 160u);
  EXPECT_EQ(offsetof(GpuVertex, color), 24u);
}

}  // namespace
