// The Vulkan back-end on Wine's Vulkan (lavapipe) on a visible top-level
// window, with the host's validation layer on (ctest fails the run on any
// "Validation Error" line): device creation and repeated tear-down, the frame
// ring, submission and hold, pipelines with their cache and key files,
// textures, the shared table of draw cases, draw recording, resync and
// read-back, the capture ring, presentation (each picture copied out just
// before it goes to the window) and GPU profiling.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "gpu/backend_checks.h"
#include "gpu/draw_cases.h"
#include "gpu/gpu.h"
#include "gpu/vulkan/vk_rules.h"
#include "gpu/vulkan/vk_test_hooks.h"
#include "host/gfx_settings.h"
#include "runtime/host_helpers.h"
#include "support/child_process_win.h"
#include "support/stderr_file_win.h"
#include "support/test_env.h"

namespace {

using backend_checks::channel;
using backend_checks::near_rgba;
using backend_checks::pixel;
using backend_checks::test_window;
using backend_checks::uniform_target;
using draw_cases::rgba;

// Plain substring test, used throughout to look for lines in captured standard error and child
// output.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Prefixes the file name with exe_dir(), so the key and cache files are looked up next to the test
// program whatever the working directory is.
std::wstring here(const wchar_t* name) { return exe_dir() + name; }

// Deletes both the key file and the cache file so the next start begins without them; the results
// are ignored, so a file that is already missing is not an error.
void remove_files() {
  DeleteFileW(here(L"hallowmere_vk_keys.txt").c_str());
  DeleteFileW(here(L"hallowmere_vk_cache.bin").c_str());
}

// Opens in binary mode so every byte of data lands as given, which matters for the cache tests'
// raw bytes; ASSERT_TRUE returns from this void function on failure, so fwrite never gets a null
// file.
void write_file(const wchar_t* name, const std::string& data) {
  FILE* f = _wfopen(here(name).c_str(), L"wb");
  ASSERT_TRUE(f);
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

// The && stops early: gpu_init is only tried on the shared test window when selecting the Vulkan
// back-end succeeded.
bool start() { return gpu_select(GPU_VULKAN) && gpu_init(test_window()); }

// Restarts the back-end; what it wrote to standard error, up to the warm-up line when one is due.
std::string restart(bool wait_for_warm_up) {
  gpu_shutdown();
  StderrCapture cap;
  EXPECT_TRUE(start());
  std::string text = cap.text();
  // When asked, this polls every 50 ms for at most 600 rounds (30 s) until the warm-up line
  // appears; on time-out it returns whatever was captured, so callers still see the text.
  for (int i = 0; wait_for_warm_up && i < 600 && !contains(text, "pre-compiled"); i++) {
    Sleep(50);
    text = cap.text();
  }
  return text;
}

// The size_t cast comes before the multiply, so large sizes such as 2048 × 2048 do not overflow
// int; callers treat a returned id of 0 as a failed creation.
u32 solid_texture(int w, int h, u32 color, u8 mipmaps = 0) {
  std::vector<u32> px((size_t)w * h, color);
  return gpu_tex_create(w, h, px.data(), mipmaps);
}

// A failed read leaves px empty, so tests can check a missing mip level with empty(); w and h are
// optional and start at 0.
std::vector<u32> read_level(u32 id, u32 level, int* w = nullptr, int* h = nullptr) {
  std::vector<u32> px;
  int rw = 0, rh = 0;
  if (!vk_test_read_texture(id, level, &px, &rw, &rh)) px.clear();
  if (w) *w = rw;
  if (h) *h = rh;
  return px;
}


// Records something into the current slot's draw command buffer.
void touch_draw_buffer(u32 tex) {
  // A single 1 × 1 upload at the origin with a row length of 1 is the smallest recording the hold
  // and ring tests need.
  const u32 px = rgba(1, 2, 3, 4);
  ASSERT_TRUE(gpu_tex_update(tex, 0, 0, 1, 1, &px, 1));
}

// The suite starts the back-end once with readable textures and captured presents; tests that shut
// it down are followed by a restart in SetUp.
class Vk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_window());
    // Set before the first start so every texture the suite creates can be read back by
    // read_level.
    g_vk_test.readable_textures = true;
    g_vk_test.capture_present = true;
    // Removing the files first means the suite's first start never loads a key or cache file left
    // by an earlier run.
    remove_files();
    ASSERT_TRUE(start());
  }
  static void TearDownTestSuite() {
    gpu_shutdown();
    remove_files();
  }
  void SetUp() override {
    // Default settings for each test, so msaa, filter or sync values changed by an earlier test do
    // not carry over.
    g_gfx = GfxSettings{};
    // No live allocations means the previous test ended with gpu_shutdown; starting again here
    // gives each test a working device.
    if (vk_test_view().live_allocations == 0) {
      ASSERT_TRUE(start());
    }
    // Hold mode 0 and a full wait mean each test begins with no held slot and nothing in flight.
    gpu_set_hold(0);
    gpu_wait_idle();
  }
};

// --- device ---

TEST_F(Vk, StartLogsTheAdapterAndTheDepthFormat) {
  // The warm-up is not waited for; only the start's own device lines are checked.
  const std::string text = restart(false);
  EXPECT_TRUE(contains(text, "[gpu] Vulkan em: llvmpipe")) << text;
  EXPECT_TRUE(contains(text, " (Vulkan 1.3.")) << text;
  EXPECT_TRUE(contains(text, "(profundidade D24S8)")) << text;
  EXPECT_TRUE(gpu_has_stencil());
  EXPECT_EQ(vk_test_view().depth_format, (u32)VK_FORMAT_D24_UNORM_S8_UINT);
  // Only the 1× and 4× bits are masked in, so other sample counts the device may report do not
  // affect the check.
  EXPECT_EQ(vk_test_view().sample_mask & (VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT),
            (u32)(VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT));
}

TEST_F(Vk, NoStencilSwitchGivesD16) {
  // The variable is set just for this one start and cleared right after, so the restart that
  // follows comes up with stencil again for later tests.
  set_env("HM_GPU_NOSTENCIL", "1");
  const std::string text = restart(false);
  set_env("HM_GPU_NOSTENCIL", nullptr);
  EXPECT_TRUE(contains(text, "(profundidade D16, sem stencil)")) << text;
  EXPECT_FALSE(gpu_has_stencil());
  EXPECT_EQ(vk_test_view().depth_format, (u32)VK_FORMAT_D16_UNORM);
  restart(false);
  EXPECT_TRUE(gpu_has_stencil());
}

TEST_F(Vk, RepeatedTearDownAndCreationLeaveNothing) {
  // The validation layer names every object still alive when the device goes.
  for (int i = 0; i < 3; i++) {
    // A texture's memory is given back once it is freed and its frames are
    // done (the first upload's staging memory stays: one texture before).
    gpu_tex_free(solid_texture(64, 64, 0, 1));
    // Four submissions and a full wait let the freed texture's frames finish, so the baseline
    // below counts nothing that is still waiting to be released.
    for (int f = 0; f < 4; f++) gpu_submit();
    gpu_wait_idle();
    // Baseline after the warm-up texture; the created-and-freed texture must bring the count back
    // to exactly this value.
    const int before = vk_test_view().live_allocations;
    const u32 gone = solid_texture(64, 64, 0, 1);
    EXPECT_GT(vk_test_view().live_allocations, before);
    gpu_tex_free(gone);
    for (int f = 0; f < 4; f++) gpu_submit();
    gpu_wait_idle();
    EXPECT_EQ(vk_test_view().live_allocations, before);
    // Left alive on purpose: shutdown must release it too, which the zero count after gpu_shutdown
    // checks.
    u32 tex = solid_texture(64, 64, rgba(9, 9, 9, 9), 1);
    ASSERT_NE(tex, 0u);
    gpu_submit();
    gpu_shutdown();
    EXPECT_EQ(vk_test_view().live_allocations, 0);
    // gpu_has_stencil reporting false doubles as a check that the back-end really counts as not
    // initialised.
    EXPECT_FALSE(gpu_has_stencil()) << "not initialised after shutdown";
    ASSERT_TRUE(start());
    EXPECT_GT(vk_test_view().live_allocations, 0);
  }
}

TEST_F(Vk, InitOnAChildWindowFailsAfterATearDown) {
  // Wine 8 makes no surface on a child window: the renderer start falls back.
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 320, 200, test_window(), nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(child);
  // Shutting down first means the failing init starts from nothing, so the zero allocation count
  // shows the partial start cleaned up after itself.
  gpu_shutdown();
  StderrCapture cap;
  EXPECT_FALSE(gpu_init(child));
  EXPECT_FALSE(gpu_ready());
  EXPECT_EQ(vk_test_view().live_allocations, 0) << "nothing left behind";
  const std::string text = cap.text();
  // The log line names the failing call and its VkResult; only the prefix up to "(linha " is
  // matched.
  EXPECT_TRUE(contains(text, "[vulkan] vkCreateWin32SurfaceKHR(g_inst, &ci, nullptr, &g_surf) falhou: VkResult -9 (linha "))
      << text;
  DestroyWindow(child);
  // Restarting on the top-level window leaves a working device for the following tests.
  EXPECT_TRUE(start());
  EXPECT_TRUE(gpu_ready());
}

// Delegates to the shared check, with vk_test_presented as the way to read back what was shown.
TEST_F(Vk, InitOnAnotherWindowPresentsThere) { backend_checks::check_init_on_another_window(vk_test_presented); }

TEST_F(Vk, FailedAllocationsAreCappedLogLines) {
  // Every memory allocation fails while this hook is set, so all twelve creations return 0.
  g_vk_test.alloc_result = [] { return VK_ERROR_OUT_OF_DEVICE_MEMORY; };
  StderrCapture cap;
  for (int i = 0; i < 12; i++) EXPECT_EQ(solid_texture(4, 4, 0), 0u);
  // The hook is cleared before the text is read, so the final creation below gets real memory.
  g_vk_test.alloc_result = nullptr;
  const std::string text = cap.text();
  int lines = 0;
  const std::string line = "[vulkan] vkAllocateMemory falhou (VkResult -2) para 0 MB\n";
  // Counts the occurrences of the exact line; twelve failures giving ten lines shows the log stops
  // after ten.
  for (size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) lines++;
  EXPECT_EQ(lines, 10) << text;
  // Once allocations succeed again, creation works again: the failures left nothing behind that
  // blocks it.
  EXPECT_NE(solid_texture(4, 4, 0), 0u);
}

// --- frames in flight, submission and hold ---

TEST_F(Vk, TimedWaitOnARunningSubmissionThenWaitIdle) {
  bool timed_out = false;
  // 4,194,304 pixels; the upload with mipmaps is large enough that a zero-time poll usually finds
  // it still running, and up to six attempts allow for that.
  std::vector<u32> big((size_t)2048 * 2048, rgba(200, 100, 50, 255));
  for (int attempt = 0; attempt < 6 && !timed_out; attempt++) {
    u32 tex = gpu_tex_create(2048, 2048, big.data(), 1);
    ASSERT_NE(tex, 0u);
    gpu_submit();
    // A negative result from a zero time-out means the submission had not finished yet.
    timed_out = gpu_wait_timeout(0) < 0;
    gpu_tex_free(tex);
    if (timed_out) {
      // After a timed-out wait the slot stays recorded as the last submission; only the full wait
      // clears it to -1.
      EXPECT_NE(vk_test_view().last_slot, -1) << "the submission stays for a later wait";
      EXPECT_GE(gpu_wait_idle(), 0.0);
      EXPECT_EQ(vk_test_view().last_slot, -1);
    }
    // Waits for idleness on every attempt, so the next attempt or test starts with nothing
    // running.
    gpu_wait_idle();
  }
  EXPECT_TRUE(timed_out) << "a 2048 x 2048 upload with mipmaps never outlasted a poll";
}

TEST_F(Vk, EmptySubmitNeverGoesInFlight) {
  // Nothing has been recorded since SetUp's idle wait, so this submission must not put a slot in
  // flight, and the wait returns exactly 0.0.
  gpu_submit();
  const VkTestView v = vk_test_view();
  EXPECT_EQ(v.last_slot, -1);
  EXPECT_EQ(gpu_wait_idle(), 0.0);
  u32 tex = solid_texture(2, 2, 0);
  // Read before the submit, which moves the current slot on.
  const int slot = vk_test_view().current_slot;
  gpu_submit();
  EXPECT_EQ(vk_test_view().last_slot, slot);
  EXPECT_TRUE(vk_test_view().in_flight[slot]);
  gpu_wait_idle();
  gpu_tex_free(tex);
}

TEST_F(Vk, HoldModeZeroReleasesBeforeAnUpload) {
  // Hold mode is 0 (set by SetUp); the first submit flushes the texture's upload so the early
  // submit below has only the touch to hold.
  u32 tex = solid_texture(2, 2, 0);
  gpu_submit();
  touch_draw_buffer(tex);
  const int slot = vk_test_view().current_slot;
  const int before = vk_test_view().hold_releases[1];
  // With something recorded, the early submit holds the slot instead of sending it.
  gpu_submit_early();
  EXPECT_EQ(vk_test_view().held_slot, slot);
  EXPECT_FALSE(vk_test_view().in_flight[slot]) << "held, not submitted";
  // Creating a texture records an upload, which releases the held slot first under reason index 1.
  u32 other = solid_texture(2, 2, 0);
  EXPECT_EQ(vk_test_view().held_slot, -1);
  EXPECT_EQ(vk_test_view().hold_releases[1], before + 1) << "reason 1: recording";
  EXPECT_TRUE(vk_test_view().in_flight[slot]);
  gpu_submit();
  gpu_tex_free(tex);
  gpu_tex_free(other);
}

TEST_F(Vk, HoldModeZeroReleasesBeforeASubmission) {
  // No submit between the creation and the touch: the held slot carries both, and the normal
  // submit releases it under reason index 2.
  u32 tex = solid_texture(2, 2, 0);
  touch_draw_buffer(tex);
  gpu_submit_early();
  ASSERT_GE(vk_test_view().held_slot, 0);
  const int before = vk_test_view().hold_releases[2];
  gpu_submit();
  EXPECT_EQ(vk_test_view().hold_releases[2], before + 1) << "reason 2: submission";
  gpu_tex_free(tex);
}

TEST_F(Vk, SecondEarlySubmitSubmitsAndReleasesBehindIt) {
  u32 a = solid_texture(2, 2, 0), b = solid_texture(2, 2, 0);
  gpu_submit();
  // Mode 1: a recording on a different image keeps the hold, unlike mode 0.
  gpu_set_hold(1);
  touch_draw_buffer(a);
  const int held = vk_test_view().current_slot;
  gpu_submit_early();
  ASSERT_EQ(vk_test_view().held_slot, held);
  touch_draw_buffer(b);  // another image: the hold stays
  EXPECT_EQ(vk_test_view().held_slot, held);
  const int before = vk_test_view().hold_releases[0];
  // The second early submit sends the current work and releases the held slot behind it under
  // reason index 0, without holding anything new.
  gpu_submit_early();
  EXPECT_EQ(vk_test_view().held_slot, -1) << "a second early submit does not hold again";
  EXPECT_EQ(vk_test_view().hold_releases[0], before + 1) << "reason 0: behind the intermediate";
  EXPECT_TRUE(vk_test_view().in_flight[held]);
  gpu_set_hold(0);
  gpu_tex_free(a);
  gpu_tex_free(b);
}

TEST_F(Vk, WaitingForIdlenessReleasesTheHold) {
  u32 tex = solid_texture(2, 2, 0);
  gpu_submit();
  gpu_set_hold(1);
  touch_draw_buffer(tex);
  gpu_submit_early();
  ASSERT_GE(vk_test_view().held_slot, 0);
  const int before = vk_test_view().hold_releases[3];
  // Freeing the texture does not release the hold here; only the idle wait inside gpu_shutdown
  // does, under reason index 3.
  gpu_tex_free(tex);
  gpu_shutdown();  // waits for full idleness first
  EXPECT_EQ(vk_test_view().hold_releases[3], before + 1) << "reason 3: waiting";
  // Reset after shutdown; the next SetUp restarts the device because no allocations are left.
  gpu_set_hold(0);
}

TEST_F(Vk, HeldSlotGoesOutWhenTheRingComesRoundToIt) {
  // Reads submit and move on a slot each without releasing a hold of mode 1;
  // the seventh comes round to the held slot, which must reach the queue first.
  u32 tex = solid_texture(2, 2, 0);
  // The target is made before the hold, so its creation does not count as a release.
  const int slot = uniform_target(8, 8, 1, rgba(1, 2, 3, 4), 0);
  ASSERT_GE(slot, 0);
  gpu_submit();
  gpu_set_hold(1);
  touch_draw_buffer(tex);
  const int held = vk_test_view().current_slot;
  gpu_submit_early();
  ASSERT_EQ(vk_test_view().held_slot, held);
  const int before = vk_test_view().hold_releases[1];
  std::vector<u32> px;
  int w = 0, h = 0;
  // Each read submits and moves on one slot; in a ring of eight, six reads leave the held slot one
  // step ahead.
  for (int i = 0; i < 6; i++) ASSERT_TRUE(gpu_target_read((u32)slot, &px, &w, &h));
  EXPECT_EQ(vk_test_view().held_slot, held) << "six slots on: still held";
  ASSERT_TRUE(gpu_target_read((u32)slot, &px, &w, &h));
  EXPECT_EQ(vk_test_view().held_slot, -1) << "its slot came round";
  EXPECT_EQ(vk_test_view().hold_releases[1], before + 1);
  gpu_set_hold(0);
  gpu_tex_free(tex);
  gpu_target_free((u32)slot);
}

TEST_F(Vk, HeldSlotRunsBeforeALaterSlotChangesItsImage) {
  // The held buffer leaves the image in transfer-destination layout; a later slot
  // moving it on must not reach the queue first (its barrier would name a
  // layout the image is not in yet).
  u32 tex = solid_texture(4, 4, rgba(5, 6, 7, 8));
  gpu_submit();
  gpu_set_hold(1);
  ASSERT_TRUE(vk_test_transition(tex, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
  gpu_submit_early();
  ASSERT_GE(vk_test_view().held_slot, 0);
  const int before = vk_test_view().hold_releases[1];
  ASSERT_TRUE(vk_test_transition(tex, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
  EXPECT_EQ(vk_test_view().held_slot, -1);
  EXPECT_EQ(vk_test_view().hold_releases[1], before + 1);
  gpu_submit();
  gpu_set_hold(0);
  // Index 5 is pixel (1, 1) of the 4 × 4 texture; after both transitions the contents are still
  // the original colour.
  EXPECT_EQ(read_level(tex, 0)[5], rgba(5, 6, 7, 8));
  gpu_tex_free(tex);
}

TEST_F(Vk, TheEighthSubmissionWaitsForTheFirstSlot) {
  u32 tex = solid_texture(2, 2, 0);
  gpu_submit();
  // A full wait first, so every slot is idle and the count below starts from a known slot.
  gpu_wait_idle();
  const int first = vk_test_view().current_slot;
  for (int i = 0; i < 8; i++) {
    touch_draw_buffer(tex);
    gpu_submit();
  }
  const VkTestView v = vk_test_view();
  // Eight submissions round a ring of eight return to the first slot; for example, with first = 3
  // the slots 4, 5, 6, 7, 0, 1, 2 are still in flight.
  EXPECT_EQ(v.current_slot, first);
  // The reused slot was waited for and reset, so it is not in flight.
  EXPECT_FALSE(v.in_flight[first]) << "waited for and reset before reuse";
  for (int i = 1; i < 8; i++) EXPECT_TRUE(v.in_flight[(first + i) % 8]) << i;
  gpu_tex_free(tex);
}

// --- switches read once per process: checked in a child run of this program ---

// True in the child started for `name`.
bool child_for(const char* name) {
  // The parent run has no HM_VK_TEST_CHILD set, so this is false there for every name.
  const char* v = getenv("HM_VK_TEST_CHILD");
  return v && !strcmp(v, name);
}

// Runs the test `filter` of this program in a child with the variable set;
// its output, which must show it passed without a validation report.
std::string run_child_test(const char* filter, const char* child, const char* variable, const char* value) {
  // The child gets both the switch being checked and the marker naming the branch it must take.
  ChildResult r = run_test_in_child(filter, {{variable, value}, {"HM_VK_TEST_CHILD", child}});
  EXPECT_EQ(r.exit_code, 0u) << r.output;
  // Only the one filtered test may run, and it must pass.
  EXPECT_TRUE(contains(r.output, "[  PASSED  ] 1 test")) << r.output;
  EXPECT_FALSE(contains(r.output, "Validation Error")) << r.output;
  return r.output;
}

TEST(VkOnce, FilaOrdemZeroNeverHolds) {
  // Child branch: with HM_FILA_ORDEM=0 the early submit in mode 1 must send the work like a normal
  // submit, never hold it.
  if (child_for("fila")) {
    ASSERT_TRUE(test_window());
    ASSERT_TRUE(start());
    u32 tex = solid_texture(2, 2, 0);
    gpu_set_hold(1);
    touch_draw_buffer(tex);
    gpu_submit_early();
    EXPECT_EQ(vk_test_view().held_slot, -1);
    // The last submission is the slot just before the current one, modulo eight; for example, with
    // current slot 0 the last slot is 7.
    EXPECT_EQ(vk_test_view().last_slot, (vk_test_view().current_slot + 7) % 8) << "submitted as submit";
    gpu_shutdown();
  } else if (!getenv("HM_VK_TEST_CHILD")) {
    run_child_test("VkOnce.FilaOrdemZeroNeverHolds", "fila", "HM_FILA_ORDEM", "0");
  }
}

TEST(VkOnce, SwapChainsBySyncWithTheFirstThreeLogged) {
  if (child_for("swap")) {
    ASSERT_TRUE(test_window());
    g_gfx = GfxSettings{};
    // The start builds the first swap chain with sync 0; each later sync change rebuilds it at the
    // next present.
    ASSERT_TRUE(start());  // sync 0 on Wine's list: MAILBOX
    EXPECT_EQ(vk_test_swapchain_images(), 8u) << "HM_VK_IMAGENS";
    // A 480 × 272 picture presented into the 960 × 544 window, which is the size the swap chain
    // lines report.
    std::vector<u32> pic(480 * 272, 0x00204060);
    // Four swap chains in all: 0, 1, 2 and then 0 again; the parent expects only the first three
    // to be logged.
    for (int sync : {1, 2, 0}) {
      g_gfx.sync = sync;  // rebuilt at the next present
      gpu_present_pixels(pic.data(), 480, 272);
    }
    gpu_shutdown();
    // Flushed before the child exits so its swap chain lines reach the output the parent reads.
    fflush(stderr);
  } else if (!getenv("HM_VK_TEST_CHILD")) {
    const std::string out = run_child_test("VkOnce.SwapChainsBySyncWithTheFirstThreeLogged", "swap", "HM_VK_IMAGENS", "8");
    // The expected pairing from sync to present mode: 0 gives MAILBOX, 1 gives FIFO and 2 gives
    // IMMEDIATE, each with the 8 images HM_VK_IMAGENS asked for.
    EXPECT_TRUE(contains(out, "[vulkan] swapchain 960x544, MAILBOX, 8 imagens\n")) << out;
    EXPECT_TRUE(contains(out, "[vulkan] swapchain 960x544, FIFO, 8 imagens\n")) << out;
    EXPECT_TRUE(contains(out, "[vulkan] swapchain 960x544, IMMEDIATE, 8 imagens\n")) << out;
    size_t lines = 0;
    for (size_t p = out.find("[vulkan] swapchain "); p != std::string::npos; p = out.find("[vulkan] swapchain ", p + 1))
      lines++;
    EXPECT_EQ(lines, 3u) << "the fourth swap chain writes no line\n" << out;
  }
}

// --- pipelines, cache and key files ---

TEST_F(Vk, BuiltInKeysWarmUpAndBuild) {
  remove_files();
  // No files, so only the 18 built-in keys are warmed up; the wait ensures the background line has
  // been written.
  const std::string text = restart(true);
  EXPECT_TRUE(contains(text, "[gpu] 18 pipeline(s) pre-compiled in the background in ")) << text;
  EXPECT_EQ(vk_test_view().keys, 18u);
  // Building each built-in pipeline leaves the key count at 18: they were all already known.
  for (u64 key : kVkBuiltinKeys) EXPECT_TRUE(vk_test_pipeline_ok(key)) << std::hex << key;
  EXPECT_EQ(vk_test_view().keys, 18u);
  EXPECT_TRUE(read_whole_file(here(L"hallowmere_vk_keys.txt")).empty()) << "built-in keys are never written";
  // Works out to 0x10 | 0x80 | 0xA00 | 0xF = 0xA9F, which the key file stores as the lowercase hex
  // line "a9f".
  const u64 fresh = 0x10 | 4 << 5 | 5 << 9 | 0xF;  // destination alpha against its inverse
  EXPECT_TRUE(vk_test_pipeline_ok(fresh));
  EXPECT_EQ(read_whole_file(here(L"hallowmere_vk_keys.txt")), "a9f\n") << "a new key appends one line";
  // Asking for a known key again writes nothing more; the count rises from 18 to 19 only once.
  EXPECT_TRUE(vk_test_pipeline_ok(fresh));
  EXPECT_EQ(read_whole_file(here(L"hallowmere_vk_keys.txt")), "a9f\n") << "once";
  EXPECT_EQ(vk_test_view().keys, 19u);
}

TEST_F(Vk, NoWarmUpWithTheSwitch) {
  // The switch must be in the environment before the start that reads it, and it is cleared after
  // so later starts warm up again.
  set_env("HM_NO_PIPE_WARM", "1");
  gpu_shutdown();
  std::string text;
  {
    StderrCapture cap;
    EXPECT_TRUE(start());
    // Shutting down inside the capture scope means any warm-up line would already have been
    // captured, so its absence shows no warm-up ran.
    gpu_shutdown();  // joins a warm-up thread, whose line is written by then
    text = cap.text();
  }
  set_env("HM_NO_PIPE_WARM", nullptr);
  EXPECT_TRUE(contains(text, "[gpu] Vulkan em:")) << text;
  EXPECT_FALSE(contains(text, "pre-compiled")) << text;
}

TEST_F(Vk, CacheFileWrittenAndReadBack) {
  remove_files();
  restart(true);
  // The cache is written at tear-down, so the file is read only after shutdown.
  gpu_shutdown();
  const std::string saved = read_whole_file(here(L"hallowmere_vk_cache.bin"));
  // The bound is a 16-byte header plus the device UUID.
  ASSERT_GE(saved.size(), 16u + VK_UUID_SIZE) << "written at tear-down, at least its header";
  // No temporary file remains after the cache is written.
  EXPECT_FALSE(file_exists(here(L"hallowmere_vk_cache.bin.tmp")));
  restart(true);
  EXPECT_EQ(vk_test_view().cache_bytes_read, saved.size()) << "a second run loads it";
  // Truncated and foreign data: the driver refuses it, the cache starts empty, no error line.
  for (const std::string& bad : {saved.substr(0, saved.size() / 2), std::string(100, '\x5A')}) {
    gpu_shutdown();
    write_file(L"hallowmere_vk_cache.bin", bad);
    const std::string text = restart(true);
    EXPECT_FALSE(contains(text, "falhou")) << text;
    EXPECT_EQ(vk_test_view().cache_bytes_read, bad.size());
    EXPECT_TRUE(vk_test_pipeline_ok(0xF));
  }
  // Removed so later tests do not start with this test's cache.
  remove_files();
}

// --- textures ---

TEST_F(Vk, TexturesCreatedUpdatedAndRead) {
  std::vector<u32> px(16);
  // Sixteen distinct pixels, so a misplaced texel in the read-back shows up.
  for (int i = 0; i < 16; i++) px[i] = rgba(i * 10, 255 - i, i, 200);
  u32 tex = gpu_tex_create(4, 4, px.data(), 0);
  ASSERT_NE(tex, 0u);
  EXPECT_EQ(read_level(tex, 0), px);
  // The box (1, 1) 2 x 2 of a source whose rows are 5 pixels apart.
  std::vector<u32> src(5 * 4);
  for (int i = 0; i < 20; i++) src[i] = rgba(0, 0, 255, (u32)i);
  ASSERT_TRUE(gpu_tex_update(tex, 1, 1, 2, 2, src.data(), 5));
  std::vector<u32> want = px;
  // Only pixels (1..2, 1..2) change, each taken from the same place in the 5-wide source; for
  // example, want[5] (pixel (1, 1)) becomes src[6].
  for (int y = 1; y < 3; y++)
    for (int x = 1; x < 3; x++) want[y * 4 + x] = src[y * 5 + x];
  EXPECT_EQ(read_level(tex, 0), want);
  // x = 3 plus width 2 reaches column 5 of a 4-wide texture; the zero width, negative x, unknown
  // id, id 0 and freed id below are all refused too.
  EXPECT_FALSE(gpu_tex_update(tex, 3, 0, 2, 1, src.data(), 5)) << "past the right edge";
  EXPECT_FALSE(gpu_tex_update(tex, 0, 0, 0, 1, src.data(), 5));
  EXPECT_FALSE(gpu_tex_update(tex, -1, 0, 1, 1, src.data(), 5));
  EXPECT_FALSE(gpu_tex_update(tex + 100, 0, 0, 1, 1, src.data(), 5));
  EXPECT_FALSE(gpu_tex_update(0, 0, 0, 1, 1, src.data(), 5));
  gpu_tex_free(tex);
  EXPECT_FALSE(gpu_tex_update(tex, 0, 0, 1, 1, src.data(), 5)) << "freed";
  EXPECT_EQ(gpu_tex_create(0, 4, px.data(), 0), 0u);
}

TEST_F(Vk, MipLevelsAreGeneratedOrGiven) {
  // 256 x 64, left half red, right half blue: 9 levels, the last the average.
  std::vector<u32> px(256 * 64);
  // The colour split is at column 128, an even boundary, so every level down to 2 × 1 keeps pure
  // red and pure blue halves.
  for (int i = 0; i < 256 * 64; i++) px[i] = (i % 256) < 128 ? rgba(255, 0, 0, 255) : rgba(0, 0, 255, 255);
  u32 tex = gpu_tex_create(256, 64, px.data(), 1);
  ASSERT_NE(tex, 0u);
  int w = 0, h = 0;
  // Nine levels follow the larger side: 256 halves down to 1 in eight steps, so level 8 is 1 × 1
  // and averages to about (128, 0, 128).
  std::vector<u32> last = read_level(tex, 8, &w, &h);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(w, 1);
  EXPECT_TRUE(near_rgba(last[0], rgba(128, 0, 128, 255), 2));
  EXPECT_TRUE(read_level(tex, 9).empty()) << "nine levels";
  std::vector<u32> level1 = read_level(tex, 1, &w, &h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(level1[0], rgba(255, 0, 0, 255));
  EXPECT_EQ(level1[127], rgba(0, 0, 255, 255));
  gpu_tex_free(tex);
  const u32 white = 0xFFFFFFFF;
  // Readable textures are turned off just for this creation, so its usage flags are the ones a
  // normal texture gets.
  g_vk_test.readable_textures = false;
  u32 one = gpu_tex_create(1, 1, &white, 1);
  g_vk_test.readable_textures = true;
  u32 levels = 0, usage = 0;
  ASSERT_TRUE(vk_test_texture_info(one, &levels, &usage));
  EXPECT_EQ(levels, 1u) << "1 x 1 with the mip flag: one level";
  EXPECT_EQ(usage, (u32)(VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT)) << "no transfer source";
  gpu_tex_free(one);
  // Given levels: 4 x 4, then 2 x 2 and 1 x 1 of their own colours.
  std::vector<u32> level0(16, rgba(1, 1, 1, 1));
  std::vector<u32> further = {rgba(2, 0, 0, 2), rgba(3, 0, 0, 3), rgba(4, 0, 0, 4), rgba(5, 0, 0, 5),
                              rgba(9, 9, 9, 9)};
  // further holds level 1 (the first four pixels, 2 × 2) and then level 2 (the last pixel, 1 × 1).
  u32 given = gpu_tex_create(4, 4, level0.data(), 1, further.data());
  ASSERT_NE(given, 0u);
  EXPECT_EQ(read_level(given, 1), std::vector<u32>(further.begin(), further.begin() + 4));
  EXPECT_EQ(read_level(given, 2), std::vector<u32>{rgba(9, 9, 9, 9)});
  gpu_tex_free(given);
}

TEST_F(Vk, LargeTextureGoesInBands) {
  // 2048 x 2048 without mipmaps is 16 MiB: two bands of 1024 rows.
  std::vector<u32> px((size_t)2048 * 2048);
  for (int y = 0; y < 2048; y++)
    for (int x = 0; x < 2048; x++) px[(size_t)y * 2048 + x] = rgba(x & 255, y & 255, (y >> 8) & 255, 255);
  u32 tex = gpu_tex_create(2048, 2048, px.data(), 0);
  ASSERT_NE(tex, 0u);
  EXPECT_TRUE(read_level(tex, 0) == px);
  gpu_tex_free(tex);
}

TEST_F(Vk, Bc7Textures) {
  std::array<u8, 16> block{};
  block[0] = 1 << 6;  // mode 6, colours 0
  std::vector<u8> data;
  // 416 identical 16-byte blocks; level 0 of 100 × 60 alone needs 25 × 15 = 375 of them.
  for (int i = 0; i < 25 * 15 + 7 * 4 + 4 * 2 + 2 + 1 + 1 + 1; i++) data.insert(data.end(), block.begin(), block.end());
  u32 tex = gpu_tex_create_bc7(100, 60, 1, data.data());
  EXPECT_NE(tex, 0u);
  // Seven levels is the full chain for 100 × 60: 100, 50, 25, 12, 6, 3, 1.
  u32 mipped = gpu_tex_create_bc7(100, 60, 7, data.data());
  EXPECT_NE(mipped, 0u);
  // Width 6, zero levels and 17 levels are each refused with id 0.
  EXPECT_EQ(gpu_tex_create_bc7(6, 8, 1, data.data()), 0u) << "width 6";
  EXPECT_EQ(gpu_tex_create_bc7(100, 60, 0, data.data()), 0u);
  EXPECT_EQ(gpu_tex_create_bc7(100, 60, 17, data.data()), 0u);
  gpu_tex_free(tex);
  gpu_tex_free(mipped);
}

TEST_F(Vk, TextureIdsAreReused) {
  // After a restart the table is empty, so ids start at 1 and the fifth texture gets 5.
  restart(false);  // an empty table
  const u32 white = 0xFFFFFFFF;
  std::vector<u32> ids;
  for (int i = 0; i < 8; i++) ids.push_back(gpu_tex_create(1, 1, &white, 0));
  ASSERT_EQ(ids[4], 5u);
  const u32 five = ids[4], seven = ids[6];
  gpu_tex_free(five);
  // A freed id is handed out again by the next creation.
  EXPECT_EQ(gpu_tex_create(1, 1, &white, 0), five);
  gpu_tex_free(five);
  gpu_tex_free(seven);
  // With 5 and then 7 freed, the next creations return 7 first and then 5: the most recently freed
  // id comes back first.
  EXPECT_EQ(gpu_tex_create(1, 1, &white, 0), seven);
  EXPECT_EQ(gpu_tex_create(1, 1, &white, 0), five);
  for (u32 id : ids) gpu_tex_free(id);
}

TEST_F(Vk, NonSquareTexturesSampleAsThemselves) { backend_checks::check_non_square_textures_sample_as_themselves(); }

TEST_F(Vk, ClampIsPerAxis) { backend_checks::check_clamp_is_per_axis(); }

TEST_F(Vk, FreeingATextureDrawsTheQueuedBatchFirst) { backend_checks::check_free_draws_the_queued_batch_first(); }

TEST_F(Vk, LargeUploadKeepsTheQueuedDraw) { backend_checks::check_large_upload_keeps_the_queued_draw(); }

TEST_F(Vk, DrawsIntoTwoTargetsInTurn) { backend_checks::check_draws_into_two_targets_in_turn(); }

TEST_F(Vk, FreedTexturesWaitForTheRingToComeRound) {
  u32 tex = solid_texture(2, 2, 0), other = solid_texture(2, 2, 0);
  // Nine submissions take the ring of eight all the way round, so retired entries left by earlier
  // tests are gone before the count is taken.
  for (int i = 0; i < 9; i++) {  // whatever earlier tests retired is gone after a round
    touch_draw_buffer(other);
    gpu_submit();
  }
  touch_draw_buffer(tex);
  const size_t before = vk_test_view().retired;
  // The texture was used in the current slot, so freeing it retires it instead of destroying it at
  // once.
  gpu_tex_free(tex);
  EXPECT_EQ(vk_test_view().retired, before + 1);
  gpu_submit();
  // Together with the submit above, these are seven submissions, none of them yet back on the slot
  // that used the texture.
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(vk_test_view().retired, before + 1) << "its slot is still pending, submission " << i;
    touch_draw_buffer(other);
    gpu_submit();
  }
  EXPECT_EQ(vk_test_view().retired, before + 1);
  touch_draw_buffer(other);
  gpu_submit();  // the eighth: back to the slot that used it
  EXPECT_EQ(vk_test_view().retired, before);
  gpu_tex_free(other);
}

// --- draws ---

TEST_F(Vk, DrawCasesMatchTheHandWorkedColours) {
  // The alpha test must be enabled for the draw table's colours to hold.
  ASSERT_TRUE(g_gpu_atest.load()) << "the alpha test runs in the shader here";
  // The shared check returns how many cases passed; all cases in the table must match.
  EXPECT_EQ(backend_checks::check_draw_table(), (int)draw_cases::table().size());
}

TEST_F(Vk, AtlasSpriteNarrowerThanATexelSamplesItsCentreLine) {
  backend_checks::check_atlas_sprite_narrower_than_a_texel();
}

TEST_F(Vk, EqualDrawsMergeAndEmptyScissorsRecordNothing) {
  int slot = uniform_target(8, 8, 1, 0, 0);
  DrawState s = draw_cases::base_state();
  s.target = slot;
  auto quad = draw_cases::full_quad(0xFFFFFFFF, 0);
  // Draws two triangles back to back (vertices 0..2, then 3..5) and returns how many vkCmdDraw
  // calls the flush recorded.
  auto draws = [&](const DrawState& second) {
    const u64 before = vk_test_view().draws_recorded;
    gpu_draw(s, quad.data(), 3);
    gpu_draw(second, quad.data() + 3, 3);
    gpu_flush();
    return vk_test_view().draws_recorded - before;
  };
  EXPECT_EQ(draws(s), 1u) << "equal states, consecutive vertices: one vkCmdDraw";
  DrawState other = s;
  // A single different uvr component is enough to stop the two triangles from merging.
  other.uvr[2] = 1;
  EXPECT_EQ(draws(other), 2u) << "uvr apart";
  DrawState outside = s;
  // Columns 9 to 20 all lie right of an 8-wide target, so the scissor is empty and nothing is
  // recorded.
  outside.sc_x1 = 9;
  outside.sc_x2 = 20;
  const u64 before = vk_test_view().draws_recorded;
  gpu_draw(outside, quad.data(), 6);
  gpu_flush();
  EXPECT_EQ(vk_test_view().draws_recorded, before) << "a scissor outside the target";
  gpu_target_free((u32)slot);
}

TEST_F(Vk, DrawSamplingItsOwnTargetIsUntextured) {
  int slot = uniform_target(8, 8, 1, rgba(10, 200, 30, 255), 0);
  int other = uniform_target(8, 8, 1, rgba(90, 80, 70, 255), 0);
  // A texture id with kTexIsTarget names a target; here it names the very target being drawn into.
  DrawState s = draw_cases::texel_state(slot, kTexIsTarget | (u32)slot, 8, 8);
  auto quad = draw_cases::full_quad(0xFFFFFFFF, 0, 8, 8);
  gpu_draw(s, quad.data(), 6);
  // Sampling the target being drawn into is skipped, so the white vertex colour shows instead.
  EXPECT_EQ(pixel(slot, 3, 3), 0xFFFFFFFFu) << "its own slot: the vertex colour";
  s.tex = kTexIsTarget | (u32)other;
  gpu_draw(s, quad.data(), 6);
  EXPECT_EQ(pixel(slot, 3, 3), rgba(90, 80, 70, 255)) << "another target samples";
  gpu_target_free((u32)slot);
  gpu_target_free((u32)other);
}

TEST_F(Vk, ClearsWriteColourAndDepthByTheirBits) {
  // Depth 30000 before; a depth-tested draw at 20000 passes until a 0x500 clear at 100.
  const u32 before = rgba(40, 80, 120, 60);
  DrawState test = draw_cases::base_state();
  test.ztest = 1;
  test.zfunc = CMP_LESS;
  auto probe = draw_cases::full_quad(rgba(1, 2, 3, 4), 20000);
  for (int clear : {0x100, 0x500}) {
    // Each round starts from a fresh target with colour `before` and depth 30000.
    int slot = uniform_target(8, 8, 1, before, 30000);
    DrawState c = draw_cases::base_state();
    c.target = test.target = slot;
    c.clear = clear;
    c.blend = 1;  // ignored by clears
    auto quad = draw_cases::full_quad(rgba(200, 100, 50, 9), 100);
    gpu_draw(c, quad.data(), 6);
    // Alpha 60 from `before` is kept for both clear values; colour comes from the quad, and blend
    // has no effect.
    EXPECT_EQ(pixel(slot, 4, 4), rgba(200, 100, 50, 60)) << "colour only, alpha kept: " << clear;
    gpu_draw(test, probe.data(), 6);
    // With 0x100 the depth stays 30000, so the probe at 20000 passes CMP_LESS and draws its
    // colour; with 0x500 the depth becomes 100, 20000 fails, and the cleared colour remains.
    const u32 want = clear == 0x100 ? rgba(1, 2, 3, 4) : rgba(200, 100, 50, 60);
    EXPECT_EQ(pixel(slot, 4, 4), want) << "depth written only with 0x400: " << clear;
    gpu_target_free((u32)slot);
  }
}

TEST_F(Vk, DrawOverTheVertexBufferIsDropped) {
  int slot = uniform_target(8, 8, 1, 0, 0);
  DrawState s = draw_cases::base_state();
  s.target = slot;
  // 599,187 vertices are too many: the whole draw is dropped, not cut short.
  std::vector<GpuVertex> many(599187, GpuVertex{0, 0, 0, 0, 0, 1, 0xFFFFFFFF});
  const u64 before = vk_test_view().draws_recorded;
  gpu_draw(s, many.data(), (int)many.size());
  gpu_flush();
  EXPECT_EQ(vk_test_view().draws_recorded, before);
  // Three vertices fewer, one triangle, and the draw is recorded as one vkCmdDraw.
  many.resize(599184);
  gpu_draw(s, many.data(), (int)many.size());
  gpu_flush();
  EXPECT_EQ(vk_test_view().draws_recorded, before + 1) << "599,184 vertices still fit";
  gpu_target_free((u32)slot);
}

TEST_F(Vk, Bc7TextureDrawsItsColour) {
  const int w = 100, h = 60;
  std::array<u8, 16> block = draw_cases::solid_bc7_block(20, 60, 100, 127);
  std::vector<u8> data;
  // 25 × 15 = 375 blocks, one for each 4 × 4 cell of the 100 × 60 texture.
  for (int i = 0; i < (w / 4) * (h / 4); i++) data.insert(data.end(), block.begin(), block.end());
  // A 3 x 3 icon just before, in the same frame: 36 bytes of staging, and the
  // blocks must still start on a 16-byte boundary.
  const std::vector<u32> icon(9, 0xFF0000FFu);
  u32 small = gpu_tex_create(3, 3, icon.data(), 0);
  ASSERT_NE(small, 0u);
  u32 tex = gpu_tex_create_bc7(w, h, 1, data.data());
  ASSERT_NE(tex, 0u);
  int slot = uniform_target(8, 8, 1, 0, 0);
  DrawState s = draw_cases::texel_state(slot, tex, w, h);
  auto quad = draw_cases::full_quad(0xFFFFFFFF, 0, (float)w, (float)h);
  gpu_draw(s, quad.data(), 6);
  // Pixel (4, 4) of the 8 × 8 target must come within one step per channel of the expected colour.
  EXPECT_TRUE(near_rgba(pixel(slot, 4, 4), rgba(41, 121, 201, 255), 1));
  gpu_tex_free(tex);
  gpu_tex_free(small);
  gpu_target_free((u32)slot);
}

TEST_F(Vk, SamplerIndexPicksTheFilter) {
  // Texels black and white; pixel 3 of 8 samples u = 0.875 texels, 3/8 of the way to white.
  const u32 texels[2] = {rgba(0, 0, 0, 255), rgba(255, 255, 255, 255)};
  u32 tex = gpu_tex_create(2, 1, texels, 0);
  int slot = uniform_target(8, 8, 1, 0, 0);
  DrawState s = draw_cases::texel_state(slot, tex, 2, 1);
  auto quad = draw_cases::full_quad(0xFFFFFFFF, 0, 2, 1);
  for (int linear : {1, 0}) {
    s.linear = linear;
    gpu_draw(s, quad.data(), 6);
    // Linear filtering gives 3/8 of 255, about 96; nearest filtering picks the black texel.
    const u32 want = linear ? rgba(96, 96, 96, 255) : rgba(0, 0, 0, 255);
    EXPECT_TRUE(near_rgba(pixel(slot, 3, 4), want, 2)) << "linear " << linear;
  }
  gpu_tex_free(tex);
  gpu_target_free((u32)slot);
}

// --- targets, resync and read-back ---

TEST_F(Vk, ResyncReplicatesEachNativePixel) {
  backend_checks::check_resync_replicates();
  std::vector<u32> px;
  int w = 0, h = 0;
  // The shared check frees target 0, so reading it fails and freeing it again does nothing.
  EXPECT_FALSE(gpu_target_read(0, &px, &w, &h)) << "freed";
  gpu_target_free(0);  // a free slot: nothing
}

TEST_F(Vk, ResyncReadsOnlyTheFrame) { backend_checks::check_resync_reads_only_the_frame(); }

TEST_F(Vk, NativeDownAndFetch) {
  // Scale 2: a 480 × 272 native target drawn at 960 × 544.
  int slot = uniform_target(480, 272, 2, rgba(0, 0, 0, 0), 0);
  ASSERT_GE(slot, 0);
  DrawState s = draw_cases::base_state();
  s.target = slot;
  s.sc_x2 = 479;
  s.sc_y2 = 271;
  // Half a native pixel wide: of native column 0 only scaled column 0 turns white.
  GpuVertex v[6] = {{0, 0, 0, 0, 0, 1, 0xFFFFFFFF}, {0.5f, 0, 0, 0, 0, 1, 0xFFFFFFFF},
                    {0, 272, 0, 0, 0, 1, 0xFFFFFFFF}, {0.5f, 0, 0, 0, 0, 1, 0xFFFFFFFF},
                    {0.5f, 272, 0, 0, 0, 1, 0xFFFFFFFF}, {0, 272, 0, 0, 0, 1, 0xFFFFFFFF}};
  gpu_draw(s, v, 6);
  // gpu_native_down returns an index into a ring of four native-size copies.
  const int index = gpu_native_down((u32)slot);
  ASSERT_GE(index, 0);
  std::vector<u32> frame(480 * 272);
  ASSERT_TRUE(gpu_native_fetch(index, frame.data()));
  // Native pixel (0, row 10) averages a 2 × 2 box of one white and one black scaled column, about
  // 128 in every channel including alpha.
  EXPECT_TRUE(near_rgba(frame[10 * 480], rgba(128, 128, 128, 128), 1)) << "a box of one white and one black column";
  EXPECT_EQ(frame[10 * 480 + 1], 0u);
  // A second fetch of the same down fails, and so does index 4, which is outside the ring of four.
  EXPECT_FALSE(gpu_native_fetch(index, frame.data())) << "fetched once per down";
  EXPECT_FALSE(gpu_native_fetch(4, frame.data()));
  // Each further down takes the next index modulo four; after four more, the first index is
  // reused.
  for (int i = 1; i <= 4; i++) EXPECT_EQ(gpu_native_down((u32)slot), (index + i) % 4);
  gpu_submit();
  // Reusing the index needs a new fetch; after the submit it succeeds again.
  EXPECT_TRUE(gpu_native_fetch(index, frame.data())) << "a copy already submitted";
  // 40 is not a live target, so no down is made.
  EXPECT_EQ(gpu_native_down(40), -1);
  gpu_target_free((u32)slot);
}

TEST_F(Vk, NativeDownOfASmallTargetRepeatsItsEdge) { backend_checks::check_native_down_repeats_the_edge(); }

TEST_F(Vk, FetchOfAHeldSlotReleasesItFirst) {
  int slot = uniform_target(480, 272, 1, rgba(0, 0, 0, 255), 0);
  gpu_submit();
  gpu_set_hold(1);
  DrawState s = draw_cases::base_state();
  s.target = slot;
  s.sc_x2 = 479;
  s.sc_y2 = 271;
  auto quad = draw_cases::full_quad(rgba(0, 255, 0, 255), 0, 1, 1, 480);
  gpu_draw(s, quad.data(), 6);
  const int index = gpu_native_down((u32)slot);
  gpu_submit_early();
  ASSERT_GE(vk_test_view().held_slot, 0);
  const int before = vk_test_view().hold_releases[3];
  // The buffer is filled with 0xDEADBEEF first, so a fetch that writes nothing cannot pass for the
  // drawn frame.
  std::vector<u32> frame(480 * 272, 0xDEADBEEF);
  // Fetching a copy recorded in the held slot releases that slot first, under reason index 3.
  ASSERT_TRUE(gpu_native_fetch(index, frame.data()));
  EXPECT_EQ(vk_test_view().held_slot, -1);
  EXPECT_EQ(vk_test_view().hold_releases[3], before + 1);
  EXPECT_EQ(frame[100 * 480 + 100], rgba(0, 255, 0, 255)) << "the frame the held slot drew, not a stale one";
  gpu_set_hold(0);
  gpu_target_free((u32)slot);
}

TEST_F(Vk, RingSizesFollowTheLength) {
  int slot = uniform_target(8, 8, 4, rgba(9, 99, 199, 255), 0);
  std::vector<u32> px;
  int w = 0, h = 0;
  EXPECT_FALSE(gpu_ring_read(0, &px, &w, &h)) << "never filled";
  // Stores the target into ring entry 5 of a ring of length 121.
  ASSERT_TRUE(gpu_ring_store((u32)slot, 5, 121));
  ASSERT_TRUE(gpu_ring_read(5, &px, &w, &h));
  // At scale 4 the target is 32 × 32; length 121 stores it at native 8 × 8.
  EXPECT_EQ(w, 8) << "length 121 at N = 4: native size";
  EXPECT_EQ(h, 8);
  EXPECT_EQ(px[10], rgba(9, 99, 199, 255));
  EXPECT_FALSE(gpu_ring_read(4, &px, &w, &h));
  // A new length rebuilds the ring empty, so entry 5 is gone and only entry 0 holds a picture.
  ASSERT_TRUE(gpu_ring_store((u32)slot, 0, 120));
  EXPECT_FALSE(gpu_ring_read(5, &px, &w, &h)) << "rebuilt empty";
  ASSERT_TRUE(gpu_ring_read(0, &px, &w, &h));
  // Length 120 stores half the 32-pixel target, 16 wide.
  EXPECT_EQ(w, 16) << "length 120 at N = 4: half the target";
  // Entry 120 is refused at length 120: an entry must be below the length.
  EXPECT_FALSE(gpu_ring_store((u32)slot, 120, 120));
  gpu_target_free((u32)slot);
  slot = uniform_target(8, 8, 1, rgba(1, 2, 3, 4), 0);
  ASSERT_TRUE(gpu_ring_store((u32)slot, 0, 120));
  ASSERT_TRUE(gpu_ring_read(0, &px, &w, &h));
  EXPECT_EQ(w, 8) << "N = 1";
  gpu_target_free((u32)slot);
}

TEST_F(Vk, SampleCountChangesOnlyWithoutLiveTargets) {
  // The sample count is taken from g_gfx.msaa when a target is created and no other target is
  // live.
  g_gfx.msaa = 4;
  int a = uniform_target(8, 8, 2, rgba(0, 0, 0, 255), 0);
  ASSERT_GE(a, 0);
  EXPECT_EQ(vk_test_view().target_samples, 4u);
  g_gfx.msaa = 0;
  int b = uniform_target(8, 8, 1, rgba(0, 0, 0, 255), 0);
  EXPECT_EQ(vk_test_view().target_samples, 4u) << "a second target while one lives keeps the count";
  DrawState s = draw_cases::base_state();
  s.target = a;
  auto quad = draw_cases::full_quad(rgba(0, 0, 255, 255), 0);
  gpu_draw(s, quad.data(), 6);
  EXPECT_EQ(pixel(a, 5, 5), rgba(0, 0, 255, 255)) << "multisampled, resolved for reading";
  gpu_target_free((u32)a);
  gpu_target_free((u32)b);
  // With no targets left, the next creation takes msaa 0 and gets one sample.
  int c = uniform_target(8, 8, 1, 0, 0);
  EXPECT_EQ(vk_test_view().target_samples, 1u);
  gpu_target_free((u32)c);
}

// --- presentation ---

std::vector<u32> g_shown;
int g_shown_w = 0, g_shown_h = 0;
// 0 before the present starts, 1 while it waits inside the acquire hook, 2 once the main thread
// lets it go.
std::atomic<int> g_phase{0};  // steps of a present held while it waits for an image

// A present of `slot` on another thread, returned while it waits for an image with the GPU lock given up.
std::thread present_held_in_acquire(int slot) {
  // The hook blocks the present inside its image wait until g_phase becomes 2; the main thread
  // returns only after the presenter has reached it.
  g_phase = 0;
  g_vk_test.during_acquire = [] {
    g_phase = 1;
    while (g_phase != 2) Sleep(1);
  };
  std::thread presenter([slot] { gpu_present((u32)slot); });
  while (g_phase != 1) Sleep(1);
  return presenter;
}

void release_held_present(std::thread& presenter) {
  g_phase = 2;
  // Joined before the hook is cleared, so the presenter is never left calling a hook that is being
  // replaced.
  presenter.join();
  g_vk_test.during_acquire = nullptr;
}

// A pixel of the last picture presented; the window ignores its alpha (opaque composition).
u32 shown(int x, int y) {
  // 0xDEADBEEF marks "nothing captured" or a point outside the picture; alpha is forced opaque to
  // match the window.
  if (!vk_test_presented(&g_shown, &g_shown_w, &g_shown_h) || x >= g_shown_w || y >= g_shown_h) return 0xDEADBEEF;
  return g_shown[(size_t)y * g_shown_w + x] | 0xFF000000u;
}

TEST_F(Vk, PresentPixelsPointModeDoublesEveryPixel) {
  std::vector<u32> pic(480 * 272);
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) pic[y * 480 + x] = (x + y) % 2 ? 0x00FF8040 : 0x00102030;  // B G R x
  const int presents = vk_test_view().presents;
  gpu_present_pixels(pic.data(), 480, 272);
  // Exactly one present is counted.
  EXPECT_EQ(vk_test_view().presents, presents + 1);
  EXPECT_EQ(shown(0, 0), rgba(0x10, 0x20, 0x30, 255));
  EXPECT_EQ(shown(1, 1), rgba(0x10, 0x20, 0x30, 255));
  EXPECT_EQ(shown(2, 0), rgba(0xFF, 0x80, 0x40, 255));
  EXPECT_EQ(g_shown_w, 960);
  EXPECT_EQ(g_shown_h, 544);
}

TEST_F(Vk, SoftwarePicturesInARowWithoutWaiting) {
  // The picture's set is written once: a second present must not rewrite it
  // while the first one's work may still use it (the validation layer reports that).
  std::vector<u32> first(480 * 272, 0x00102030), second(480 * 272, 0x00405060);
  gpu_present_pixels(first.data(), 480, 272);
  gpu_present_pixels(second.data(), 480, 272);
  EXPECT_EQ(shown(10, 10), rgba(0x40, 0x50, 0x60, 255));
}

TEST_F(Vk, PictureSizeChangeAfterASkippedPresent) {
  // A present skipped while another thread presents leaves the picture's upload
  // recorded; a new size must not destroy the image that upload names.
  int slot = uniform_target(480, 272, 1, rgba(200, 0, 0, 255), 0);
  std::thread presenter = present_held_in_acquire(slot);
  std::vector<u32> big(480 * 272, 0x00102030), small(240 * 136, 0x00405060);
  const int presents = vk_test_view().presents;
  // The held presenter owns the present, so this call returns without presenting.
  gpu_present_pixels(big.data(), 480, 272);  // skipped: the other present runs
  EXPECT_EQ(vk_test_view().presents, presents);
  gpu_present_pixels(small.data(), 240, 136);
  release_held_present(presenter);
  // Presenting again after the release shows the small picture whole.
  gpu_present_pixels(small.data(), 240, 136);
  EXPECT_EQ(shown(100, 100), rgba(0x40, 0x50, 0x60, 255));
  gpu_target_free((u32)slot);
}

TEST_F(Vk, TargetPresentAgainAndTheOverlay) {
  int slot = uniform_target(480, 272, 2, rgba(30, 60, 90, 255), 0);
  gpu_present((u32)slot);
  // 480 × 272 at scale 2 is 960 × 544, the window's size, so point sampling is used and pixel
  // (480, 272) is the target's colour.
  EXPECT_EQ(shown(480, 272), rgba(30, 60, 90, 255)) << "960 x 544 source exactly: point";
  const int presents = vk_test_view().presents;
  gpu_present_again();
  EXPECT_EQ(vk_test_view().presents, presents + 1);
  std::vector<u32> overlay((size_t)1920 * 1088, 0);
  for (int y = 0; y < 1088; y++)
    for (int x = 0; x < 960; x++) overlay[(size_t)y * 1920 + x] = rgba(0, 0, 255, 128);
  gpu_overlay(overlay.data());
  gpu_present_again();
  // Half-and-half blend: 30/2 ≈ 15, 60/2 = 30, (90 + 255)/2 ≈ 173.
  EXPECT_TRUE(near_rgba(shown(100, 100), rgba(15, 30, 173, 255), 2)) << "half blue over the picture";
  EXPECT_EQ(shown(800, 100), rgba(30, 60, 90, 255)) << "the transparent half";
  gpu_overlay(nullptr);
  gpu_present_again();
  EXPECT_EQ(shown(100, 100), rgba(30, 60, 90, 255));
  gpu_target_free((u32)slot);
  const int after = vk_test_view().presents;
  // After its target is freed, gpu_present_again presents nothing.
  gpu_present_again();
  EXPECT_EQ(vk_test_view().presents, after) << "a freed target is not presented again";
}

TEST_F(Vk, BarsAreBlackInAWindowOfAnotherAspect) { backend_checks::check_bars_are_black(vk_test_presented); }

TEST_F(Vk, OverlayIsFilteredAsItIsScaled) { backend_checks::check_overlay_is_filtered(vk_test_presented); }

TEST_F(Vk, BilinearUpscaleBlendsNeighbours) { backend_checks::check_bilinear_upscale_blends(vk_test_presented); }

TEST_F(Vk, ReductionAveragesALargerPicture) {
  std::vector<u32> big(1920 * 1088);
  for (int y = 0; y < 1088; y++)
    for (int x = 0; x < 1920; x++) big[(size_t)y * 1920 + x] = (x + y) % 2 ? 0x00FFFFFF : 0;
  g_gfx.filter = 2;
  gpu_present_pixels(big.data(), 1920, 1088);
  // Filter 2 averages each 2 × 2 box to mid grey.
  EXPECT_TRUE(near_rgba(shown(300, 300), rgba(128, 128, 128, 255), 2));
  g_gfx.filter = 0;
  gpu_present_pixels(big.data(), 1920, 1088);
  // Filter 0 takes whole pixels, so channel 0 is only 0 or 255.
  const int c = channel(shown(300, 300), 0);
  EXPECT_TRUE(c == 0 || c == 255) << "sharp pixels never average";
}

TEST_F(Vk, FractionalReductionTakesWholeSamples) {
  backend_checks::check_fractional_reduction_takes_whole_samples(vk_test_presented);
}

// The present gives the GPU lock up while it waits for an image: another
// thread records and submits meanwhile, and a second present returns at once.

TEST_F(Vk, PresentWhileAnotherThreadRecords) {
  int shown_slot = uniform_target(480, 272, 1, rgba(200, 0, 0, 255), 0);
  int drawn = uniform_target(8, 8, 1, 0, 0);
  // The presenter waits in acquire with the GPU lock given up; the main thread below records and
  // submits meanwhile.
  std::thread presenter = present_held_in_acquire(shown_slot);
  // Main thread, lock free now: a pass begun and left open, a frame submitted.
  DrawState s = draw_cases::base_state();
  s.target = drawn;
  auto quad = draw_cases::full_quad(rgba(0, 0, 255, 255), 0);
  gpu_draw(s, quad.data(), 6);
  gpu_flush();
  gpu_submit();
  // This second pass is left unsubmitted while the present is still held.
  gpu_draw(s, quad.data(), 6);
  gpu_flush();
  const int presents = vk_test_view().presents;
  // The present is still held, so this call presents nothing and the count stays the same.
  gpu_present((u32)drawn);  // the one-present mutex is taken: nothing
  EXPECT_EQ(vk_test_view().presents, presents);
  release_held_present(presenter);
  // The released present completes; its red target is what the window shows.
  EXPECT_EQ(vk_test_view().presents, presents + 1);
  EXPECT_EQ(shown(100, 100), rgba(200, 0, 0, 255));
  // The blue pass recorded during the held present reached the target.
  EXPECT_EQ(pixel(drawn, 4, 4), rgba(0, 0, 255, 255));
  gpu_target_free((u32)shown_slot);
  gpu_target_free((u32)drawn);
}

// --- profiling ---

TEST_F(Vk, ProfilingLineAfter1200Submissions) {
  u32 tex = solid_texture(2, 2, 0);
  // Without HM_GPU_PROF the back-end makes no timestamp pool, however many submissions there are.
  for (int i = 0; i < 20; i++) {
    touch_draw_buffer(tex);
    gpu_submit();
  }
  gpu_tex_free(tex);
  EXPECT_FALSE(vk_test_view().profiling) << "no pool without HM_GPU_PROF";
  set_env("HM_GPU_PROF", "1");
  // The switch is read at start, so it is set before the restart and can be cleared at once.
  restart(false);
  set_env("HM_GPU_PROF", nullptr);
  EXPECT_TRUE(vk_test_view().profiling);
  StderrCapture cap;
  tex = solid_texture(2, 2, 0);
  // Up to 1300 submissions, stopping as soon as the line appears; the expected period is 1200.
  for (int i = 0; i < 1300 && !contains(cap.text(), "[gpuprof]"); i++) {
    touch_draw_buffer(tex);
    gpu_submit();
  }
  gpu_tex_free(tex);
  const std::string text = cap.text();
  EXPECT_TRUE(contains(text, "[gpuprof] ")) << text;
  EXPECT_TRUE(contains(text, " ms de GPU: ocupada ")) << text;
  EXPECT_TRUE(contains(text, " O 1200 x ")) << text;
  EXPECT_TRUE(contains(text, " quadro real retido: atras do intermediario ")) << text;
  // Shut down so the next test's SetUp restarts without profiling.
  gpu_shutdown();
}

// Each submission's timestamps are one sample, however often the slots are
// read: waiting for all the work (as a read-back does) after every submission
// must not count a slot's old timestamps again.
TEST_F(Vk, ProfilingCountsEachSubmissionOnce) {
  set_env("HM_GPU_PROF", "1");
  restart(false);
  set_env("HM_GPU_PROF", nullptr);
  std::vector<u32> picture(480 * 272, 0), px;
  int w = 0, h = 0;
  gpu_present_pixels(picture.data(), 480, 272);  // the read-back needs a presented picture
  StderrCapture cap;
  const u32 tex = solid_texture(2, 2, 0);
  int submits = 0;
  for (; submits < 1300 && !contains(cap.text(), "[gpuprof]"); submits++) {
    touch_draw_buffer(tex);
    gpu_submit();
    // Each read-back waits for all work, which is what must not make old timestamps count again.
    ASSERT_TRUE(vk_test_presented(&px, &w, &h));
  }
  gpu_tex_free(tex);
  const std::string text = cap.text();
  // The number after " O " is the sample count of the period.
  const size_t at = text.find(" O ");
  ASSERT_NE(at, std::string::npos) << text;
  const int samples = atoi(text.c_str() + at + 3);
  // At least 1195 submissions before the line appears shows that each one counted once toward the
  // 1200.
  EXPECT_GE(submits, 1195) << "the period of 1200 samples ended early: samples counted twice\n" << text;
  EXPECT_TRUE(contains(text, " P 1 x")) << "the present is a sample of its own kind\n" << text;
  // There cannot be more samples than submissions.
  EXPECT_LE(samples, submits) << text;
  gpu_shutdown();
}

TEST_F(Vk, PicturesWhoseHeightAloneChangesShowWhole) {
  // Shared check: each picture must show whole when only its height differs from the last one.
  backend_checks::check_present_pixels_follows_the_height(vk_test_presented);
}

TEST_F(Vk, ResyncClearsTheStencil) { backend_checks::check_resync_clears_the_stencil(); }

// Shared check: the ring is built again when images of another size are stored.
TEST_F(Vk, RingIsMadeAgainForImagesOfAnotherSize) { backend_checks::check_ring_follows_the_image_size(); }

// Shared check: with no device, no stencil is reported.
TEST_F(Vk, NoStencilWithoutADevice) { backend_checks::check_no_stencil_without_a_device(); }

TEST_F(Vk, MinifiedTextureSamplesItsSmallerLevels) {
  // Shared check that a minified texture is sampled from its smaller mip levels.
  backend_checks::check_minified_texture_samples_its_smaller_levels();
}

}  // namespace
