// The Direct3D 11 back-end on Wine's Direct3D (llvmpipe), through the GPU
// wrappers, on a visible top-level window: shader compilation, the shared
// table of draw cases, resynchronisation and read-back, textures, the
// completion point, presentation (read from the back buffer just before
// Present), resize, fullscreen, device loss and repeated start-up.
#include <dxgi1_6.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gpu/d3d11/d3d11_test_hooks.h"
#include "gpu/backend_checks.h"
#include "gpu/draw_cases.h"
#include "gpu/gpu.h"
#include "host/gfx_settings.h"
#include "runtime/host_helpers.h"
#include "support/child_process_win.h"
#include "support/stderr_file_win.h"
#include "support/text_count.h"

using backend_checks::channel;
using backend_checks::near_rgba;
using backend_checks::pixel;
using backend_checks::pump;
using backend_checks::set_client;
using backend_checks::test_window;
using backend_checks::uniform_target;
using draw_cases::rgba;
using draw_cases::solid_bc7_block;

namespace {


// One device serves the whole suite on the shared window. SetUp restores default settings before
// each test and starts the device again if an earlier test shut it down or left it not ready.
class D3d : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_window());
    g_gfx = GfxSettings{};
    ASSERT_TRUE(gpu_select(GPU_D3D11));
    ASSERT_TRUE(gpu_init(test_window()));
  }
  static void TearDownTestSuite() { gpu_shutdown(); }
  void SetUp() override {
    g_gfx = GfxSettings{};
    if (!gpu_ready()) {
      ASSERT_TRUE(gpu_init(test_window()));
    }
  }
};

// --- in a child process, beside a diag.txt of its own ---

ChildResult run_child(const std::string& args, const std::string& diag) {
  // The child executable and its diag.txt sit in the child folder beside the test executable. The
  // file is deleted before and after each run so one run's settings never reach the next, and an
  // empty diag means no file at all.
  const std::wstring dir = exe_dir() + L"child\\";
  const std::wstring diag_path = dir + L"diag.txt";
  DeleteFileW(diag_path.c_str());
  if (!diag.empty()) {
    FILE* f = _wfopen(diag_path.c_str(), L"wb");
    if (f) {
      fwrite(diag.data(), 1, diag.size(), f);
      fclose(f);
    }
  }
  ChildResult r = run_child_process(dir + L"d3d_child.exe", utf8_to_wide(args));
  DeleteFileW(diag_path.c_str());
  return r;
}

// The child's own measure of its presents, from the first to the end of the last.
long presents_spanned_ms(const std::string& output) {
  // Returns -1 when the child prints no such line; callers comparing against a time treat that as
  // a short run.
  const size_t at = output.find("[child] presents spanned ");
  return at == std::string::npos ? -1 : atol(output.c_str() + at + strlen("[child] presents spanned "));
}

TEST(D3dDiag, SwapChainNumbersAndThePerSecondLine) {
  // diag.txt asks for 1 buffer and latency 9, which clamp to 2 and 3 as d3d_buffer_count and
  // d3d_frame_latency do. "present 90" runs long enough to print a statistics line.
  ChildResult r = run_child("present 90", "d3d_buffers=1\nd3d_latency=9\nd3d_tearing=0\n");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_NE(r.output.find("[d3d] swap chain: 2 buffers, frame latency 3, tearing 0 "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[d3d] Present ok (#1, excl 0)"), std::string::npos) << r.output;
  size_t line = r.output.find("[d3d] per s: GPU busy ");
  ASSERT_NE(line, std::string::npos) << "diagnostic mode: one statistics line per second\n" << r.output;
  // Only that one statistics line, up to its newline, is searched for its parts.
  std::string text = r.output.substr(line, r.output.find('\n', line) - line);
  EXPECT_NE(text.find(" calls (longest "), std::string::npos) << text;
  EXPECT_NE(text.find("| DXGI: "), std::string::npos) << text;
  r = run_child("present 3", "d3d_buffers=7\n");
  // With only buffers set, 7 clamps to 4 and the latency stays 1.
  EXPECT_NE(r.output.find("[d3d] swap chain: 4 buffers, frame latency 1"), std::string::npos) << r.output;
  // A loaded machine can stretch three presents past a second; only a shorter run must stay without a line.
  if (presents_spanned_ms(r.output) < 1000) {
    EXPECT_EQ(r.output.find("[d3d] per s:"), std::string::npos) << "under a second: no line yet\n" << r.output;
  }
}

// With more GPU timings in flight than the ring holds, the ring is full, not
// empty: once the GPU answers again they are counted and new ones start.
TEST(D3dDiag, BusyTimeCountsAgainAfterTheRingFilledUp) {
  // Only the lines after the child's marker are counted. At least one of them must report busy
  // batches, meaning a count other than 0.
  ChildResult r = run_child("busy", "d3d_tearing=0\n");
  ASSERT_EQ(r.exit_code, 0u) << r.output;
  const size_t from = r.output.find("[child] the GPU answers again");
  ASSERT_NE(from, std::string::npos) << r.output;
  const std::string after = r.output.substr(from);
  const int lines = count_of(after, "[d3d] per s: GPU busy ");
  ASSERT_GT(lines, 0) << after;
  EXPECT_LT(count_of(after, " in 0 batches "), lines) << "a line counts busy batches\n" << after;
}

// --- shaders ---

TEST(D3dShaders, EveryEntryPointCompilesFromTheShippedSource) {
  // Each entry point is compiled with its shader model in a child process. The output reports
  // atest 0 or 1, and atest 0 must come with the logged ps_main fall-back line.
  const char* entries[][2] = {{"vs_main", "vs_5_0"},   {"vs_full", "vs_5_0"}, {"ps_main", "ps_5_0"},
                              {"ps_resync", "ps_5_0"}, {"ps_down", "ps_5_0"}, {"ps_present", "ps_5_0"},
                              {"ps_overlay", "ps_5_0"}};
  for (auto& e : entries) {
    ChildResult r = run_child("compile " + std::string(e[0]) + " " + e[1], "");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0u) << e[0] << "\n" << r.output;
    if (r.output.find("atest 0") != std::string::npos) {
      EXPECT_NE(r.output.find("[gpu] ps_main sem descarte"), std::string::npos) << "the fall-back is logged\n" << r.output;
    } else {
      EXPECT_NE(r.output.find("atest 1"), std::string::npos) << r.output;
    }
  }
}

// --- the shared draw table ---

TEST_F(D3d, DrawCasesMatchTheHandWorkedColours) {
  // The shared check returns how many cases it checked. Cases marked needs_discard may go
  // unchecked, so the floor is the table size minus those.
  const int checked = backend_checks::check_draw_table();
  const auto& table = draw_cases::table();
  const int need_discard = (int)std::count_if(table.begin(), table.end(), [](auto& c) { return c.needs_discard; });
  EXPECT_GE(checked, (int)table.size() - need_discard);
}

TEST_F(D3d, AtlasClampKeepsSamplingInsideTheSprite) {
  // Four texels red, green, blue, white; the sprite is texel 1 only (green).
  const u32 texels[4] = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), rgba(0, 0, 255, 255), rgba(255, 255, 255, 255)};
  u32 tex = gpu_tex_create(4, 1, texels, 0);
  int slot = uniform_target(8, 8, 1, 0, 0);
  DrawState s = draw_cases::texel_state(slot, tex, 4, 1);
  s.atlas = 1;
  s.uvr[0] = 1;
  s.uvr[2] = 2;
  s.uvr[3] = 1;
  auto quad = draw_cases::full_quad(rgba(255, 255, 255, 255), 0, 4, 1);
  gpu_draw(s, quad.data(), 6);
  EXPECT_TRUE(near_rgba(pixel(slot, 0, 4), texels[1])) << "left edge clamped up to the sprite";
  EXPECT_TRUE(near_rgba(pixel(slot, 7, 4), texels[1])) << "right edge clamped down";
  s.atlas = 0;
  gpu_draw(s, quad.data(), 6);
  EXPECT_TRUE(near_rgba(pixel(slot, 0, 4), texels[0])) << "without the atlas flag the whole texture shows";
  gpu_tex_free(tex);
  gpu_target_free((u32)slot);
}

TEST_F(D3d, AtlasSpriteNarrowerThanATexelSamplesItsCentreLine) {
  backend_checks::check_atlas_sprite_narrower_than_a_texel();
}

TEST_F(D3d, ScissorAtTwoCoversTwoScaledColumns) {
  int slot = uniform_target(8, 8, 2, rgba(0, 0, 0, 0), 0);
  DrawState s = draw_cases::base_state();
  s.target = slot;
  // Native pixel (0, 0) at scale 2 covers scaled pixels 0..1 on both axes, so (2, 1) and (1, 2)
  // keep the clear colour.
  s.sc_x1 = s.sc_x2 = s.sc_y1 = s.sc_y2 = 0;
  auto quad = draw_cases::full_quad(rgba(255, 255, 255, 255), 0);
  gpu_draw(s, quad.data(), 6);
  EXPECT_EQ(pixel(slot, 1, 1), rgba(255, 255, 255, 255));
  EXPECT_EQ(pixel(slot, 2, 1), rgba(0, 0, 0, 0));
  EXPECT_EQ(pixel(slot, 1, 2), rgba(0, 0, 0, 0));
  gpu_target_free((u32)slot);
}

TEST_F(D3d, TargetAsTextureAndItsOwnSlot) {
  int src = uniform_target(8, 8, 1, rgba(10, 200, 30, 255), 0);
  int dst = uniform_target(8, 8, 1, rgba(0, 0, 0, 0), 0);
  // kTexIsTarget or'd with a slot samples that render target instead of a texture id.
  DrawState s = draw_cases::texel_state(dst, kTexIsTarget | (u32)src, 8, 8);
  auto quad = draw_cases::full_quad(rgba(255, 255, 255, 77), 0, 8, 8);
  gpu_draw(s, quad.data(), 6);
  EXPECT_TRUE(near_rgba(pixel(dst, 3, 3), rgba(10, 200, 30, 255)));
  s.tex = kTexIsTarget | (u32)dst;  // its own slot: untextured, vertex colour
  s.tfunc = 0;
  gpu_draw(s, quad.data(), 6);
  EXPECT_TRUE(near_rgba(pixel(dst, 3, 3), rgba(255, 255, 255, 77)));
  gpu_target_free((u32)src);
  gpu_target_free((u32)dst);
}

TEST_F(D3d, MultisampledTargetResolvesForReading) {
  // The setting is read when the target is created, so it must be set before uniform_target.
  g_gfx.msaa = 4;  // llvmpipe multisamples at 4 only
  int slot = uniform_target(8, 8, 2, rgba(0, 0, 0, 255), 0);
  ASSERT_GE(slot, 0);
  DrawState s = draw_cases::base_state();
  s.target = slot;
  auto quad = draw_cases::full_quad(rgba(0, 0, 255, 255), 0);
  gpu_draw(s, quad.data(), 6);
  EXPECT_EQ(pixel(slot, 5, 5), rgba(0, 0, 255, 255));
  gpu_target_free((u32)slot);
}

// --- resync and read-back ---

TEST_F(D3d, TargetSlotsAndTheirLimits) {
  // Scales 1..8 and a nonzero size are accepted, and there are 32 slots, numbered 0..31.
  EXPECT_EQ(gpu_target_create(480, 272, 9), -1) << "scales above 8";
  EXPECT_EQ(gpu_target_create(0, 272, 1), -1);
  std::vector<int> slots;
  for (int i = 0; i < 32; i++) slots.push_back(gpu_target_create(16, 16, 1));
  EXPECT_EQ(slots[0], 0);
  EXPECT_EQ(slots[31], 31);
  EXPECT_EQ(gpu_target_create(16, 16, 1), -1) << "all 32 slots in use";
  gpu_target_free(5);
  EXPECT_EQ(gpu_target_create(16, 16, 1), 5) << "the first free slot";
  for (int s : slots) gpu_target_free((u32)s);
  gpu_target_free(99);  // ignored
}

TEST_F(D3d, ResyncReplicatesEachNativePixel) { backend_checks::check_resync_replicates(); }

TEST_F(D3d, ResyncReadsOnlyTheFrame) { backend_checks::check_resync_reads_only_the_frame(); }

TEST_F(D3d, NativeDownAveragesBoxesThroughFourStagingTextures) {
  int slot = uniform_target(480, 272, 2, rgba(0, 0, 0, 0), 0);
  ASSERT_GE(slot, 0);
  // Half a native pixel wide: only scaled column 0 of native column 0 turns white.
  DrawState s = draw_cases::base_state();
  s.target = slot;
  s.sc_x2 = 479;
  s.sc_y2 = 271;
  // At scale 2, x 0..0.5 covers scaled column 0 only; column 1 stays clear.
  GpuVertex v[6] = {{0, 0, 0, 0, 0, 1, 0xFFFFFFFF}, {0.5f, 0, 0, 0, 0, 1, 0xFFFFFFFF},
                    {0, 272, 0, 0, 0, 1, 0xFFFFFFFF}, {0.5f, 0, 0, 0, 0, 1, 0xFFFFFFFF},
                    {0.5f, 272, 0, 0, 0, 1, 0xFFFFFFFF}, {0, 272, 0, 0, 0, 1, 0xFFFFFFFF}};
  gpu_draw(s, v, 6);
  int index = gpu_native_down((u32)slot);
  ASSERT_EQ(index, 0);
  std::vector<u32> frame(480 * 272);
  ASSERT_TRUE(gpu_native_fetch(index, frame.data()));
  // The 2 x 2 box holds two white and two clear pixels, so every channel, alpha included, averages
  // to about 128.
  EXPECT_TRUE(near_rgba(frame[10 * 480], rgba(128, 128, 128, 128))) << "box of one white and one black column";
  EXPECT_EQ(frame[10 * 480 + 1], 0u);
  EXPECT_FALSE(gpu_native_fetch(index, frame.data())) << "fetched once per down";
  EXPECT_FALSE(gpu_native_fetch(4, frame.data()));
  // The staging textures are used in turn, 0, 1, 2, 3 and then 0 again. Each down can be fetched
  // once, and index 4 is out of range.
  EXPECT_EQ(gpu_native_down((u32)slot), 1);
  EXPECT_EQ(gpu_native_down((u32)slot), 2);
  EXPECT_EQ(gpu_native_down((u32)slot), 3);
  EXPECT_EQ(gpu_native_down((u32)slot), 0) << "the fifth reuses staging texture 0";
  EXPECT_TRUE(gpu_native_fetch(0, frame.data()));
  EXPECT_EQ(gpu_native_down(40), -1);
  gpu_target_free((u32)slot);
  // A freed slot, like slot 40 that was never made, gives -1.
  EXPECT_EQ(gpu_native_down((u32)slot), -1);
}

TEST_F(D3d, NativeDownOfASmallTargetRepeatsItsEdge) { backend_checks::check_native_down_repeats_the_edge(); }

TEST_F(D3d, RingSizesFollowTheLength) {
  int slot = uniform_target(480, 272, 3, rgba(9, 99, 199, 255), 0);
  ASSERT_GE(slot, 0);
  std::vector<u32> px;
  int w = 0, h = 0;
  EXPECT_FALSE(gpu_ring_read(0, &px, &w, &h)) << "never filled";
  // The target is 1440 x 816 at scale 3. Length 121 gives divisor 3, so each ring image is 480 x
  // 272; the later length 120 gives 2, so 720 x 408.
  ASSERT_TRUE(gpu_ring_store((u32)slot, 5, 121));
  ASSERT_TRUE(gpu_ring_read(5, &px, &w, &h));
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 272);
  EXPECT_EQ(px[1000], rgba(9, 99, 199, 255));
  EXPECT_FALSE(gpu_ring_read(4, &px, &w, &h));
  ASSERT_TRUE(gpu_ring_store((u32)slot, 0, 120));
  // Storing with another length rebuilds the ring empty, so index 5 is gone.
  EXPECT_FALSE(gpu_ring_read(5, &px, &w, &h)) << "rebuilt empty";
  ASSERT_TRUE(gpu_ring_read(0, &px, &w, &h));
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 408);
  // Indices run from 0 to length - 1, so 120 is refused.
  EXPECT_FALSE(gpu_ring_store((u32)slot, 120, 120));
  gpu_target_free((u32)slot);
}

// --- textures ---

TEST_F(D3d, Bc7FromHandBuiltSolidBlocks) {
  // 100 x 60 is 25 x 15 blocks of 16 bytes. A width of 102 is refused, since it is not a multiple
  // of 4, and so is a level count of 17.
  const int w = 100, h = 60;
  std::array<u8, 16> block = solid_bc7_block(20, 60, 100, 127);
  std::vector<u8> data;
  for (int i = 0; i < (w / 4) * (h / 4); i++) data.insert(data.end(), block.begin(), block.end());
  u32 tex = gpu_tex_create_bc7(w, h, 1, data.data());
  ASSERT_NE(tex, 0u);
  EXPECT_EQ(gpu_tex_create_bc7(102, 60, 1, data.data()), 0u);
  EXPECT_EQ(gpu_tex_create_bc7(w, h, 17, data.data()), 0u);
  int slot = uniform_target(8, 8, 1, 0, 0);
  DrawState s = draw_cases::texel_state(slot, tex, w, h);
  auto quad = draw_cases::full_quad(0xFFFFFFFF, 0, (float)w, (float)h);
  gpu_draw(s, quad.data(), 6);
  EXPECT_TRUE(near_rgba(pixel(slot, 4, 4), rgba(41, 121, 201, 255)));
  gpu_tex_free(tex);
  gpu_target_free((u32)slot);
}

TEST_F(D3d, MipmapsAverageTheTexture) {
  std::vector<u32> px(16);
  for (int i = 0; i < 16; i++) px[i] = (i % 4) < 2 ? 0xFFFFFFFF : rgba(0, 0, 0, 255);
  // The last argument 1 asks for mip levels; columns 0-1 are white and 2-3 black, so the 1 x 1
  // level is mid grey.
  u32 mipped = gpu_tex_create(4, 4, px.data(), 1);
  ASSERT_NE(mipped, 0u);
  int slot = uniform_target(8, 8, 1, 0, 0);
  DrawState s = draw_cases::texel_state(slot, mipped, 4, 4);
  s.linear = 1;
  // The 4 x 4 texture on two pixels: four texels per pixel, so the 1 x 1 level.
  auto quad = draw_cases::full_quad(0xFFFFFFFF, 0, 4, 4, 1);
  gpu_draw(s, quad.data(), 6);
  EXPECT_TRUE(near_rgba(pixel(slot, 0, 0), rgba(128, 128, 128, 255), 3));
  gpu_tex_free(mipped);
  gpu_target_free((u32)slot);
}

TEST_F(D3d, TextureIdsAreReused) {
  const u32 white = 0xFFFFFFFF;
  // Ids come out consecutive. Freeing b and then a hands a back first, newest freed first, as
  // IdTable does.
  u32 a = gpu_tex_create(1, 1, &white, 0), b = gpu_tex_create(1, 1, &white, 0), c = gpu_tex_create(1, 1, &white, 0);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  gpu_tex_free(b);
  gpu_tex_free(a);
  EXPECT_EQ(gpu_tex_create(1, 1, &white, 0), a);
  EXPECT_EQ(gpu_tex_create(1, 1, &white, 0), b);
  for (u32 id : {a, b, c}) gpu_tex_free(id);
}

TEST_F(D3d, NonSquareTexturesSampleAsThemselves) { backend_checks::check_non_square_textures_sample_as_themselves(); }

TEST_F(D3d, ClampIsPerAxis) { backend_checks::check_clamp_is_per_axis(); }

TEST_F(D3d, FreeingATextureDrawsTheQueuedBatchFirst) { backend_checks::check_free_draws_the_queued_batch_first(); }

TEST_F(D3d, LargeUploadKeepsTheQueuedDraw) { backend_checks::check_large_upload_keeps_the_queued_draw(); }

TEST_F(D3d, DrawsIntoTwoTargetsInTurn) { backend_checks::check_draws_into_two_targets_in_turn(); }

TEST_F(D3d, CompletionPointAndTimedWait) {
  int slot = uniform_target(480, 272, 4, 0, 0);
  DrawState s = draw_cases::base_state();
  s.target = slot;
  s.sc_x2 = 479;
  s.sc_y2 = 271;
  auto quad = draw_cases::full_quad(0xFF00FF00, 0, 1, 1, 480);
  for (int i = 0; i < 50; i++) {
    // Alternating zfunc gives every draw its own batch.
    s.zfunc = i % 2;  // separate batches
    gpu_draw(s, quad.data(), 6);
  }
  EXPECT_EQ(gpu_wait_idle(), 0) << "nothing submitted yet";
  gpu_submit();
  // A zero timeout may give up with a negative result. Then gpu_wait_idle must still report a
  // positive wait, and after that 0.
  double waited = gpu_wait_timeout(0);
  if (waited < 0) {  // the timed wait gave up: the completion point is still to be waited for
    EXPECT_GT(gpu_wait_idle(), 0.0) << "still pending after the timed wait gave up";
  }
  EXPECT_EQ(gpu_wait_idle(), 0) << "nothing pending any more";
  gpu_target_free((u32)slot);
}

// --- presentation ---

std::vector<u32> g_back;
// Filled by the before-present hook with a copy of the back buffer and its size.
int g_back_w = 0, g_back_h = 0;

void grab_back_buffer() { d3d_back_buffer_read(&g_back, &g_back_w, &g_back_h); }

// Alpha is forced to 0xFF, so comparisons ignore whatever alpha the back buffer holds.
u32 back(int x, int y) { return g_back[(size_t)y * g_back_w + x] | 0xFF000000u; }

class D3dPresent : public D3d {
 protected:
  // The client area of 960 x 544 is exactly twice 480 x 272. TearDown resets every hook, so an
  // injected present result never reaches the next test.
  void SetUp() override {
    D3d::SetUp();
    set_client(960, 544);
    g_d3d_test.before_present = grab_back_buffer;
    g_back.clear();
  }
  void TearDown() override { g_d3d_test = D3dTestHooks{}; }
  // Pixels 0x00RRGGBB as the software picture holds them, read back as bytes R, G, B, A.
  static u32 as_rgba(u32 xrgb) { return rgba(xrgb >> 16 & 0xFF, xrgb >> 8 & 0xFF, xrgb & 0xFF, 255); }
};

TEST_F(D3dPresent, PointModeDoublesEveryPixel) {
  std::vector<u32> pic(480 * 272);
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) pic[y * 480 + x] = (u32)((x * 3) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF));
  g_gfx.filter = 0;
  gpu_present_pixels(pic.data(), 480, 272);
  ASSERT_EQ(g_back_w, 960);
  ASSERT_EQ(g_back_h, 544);
  int wrong = 0;
  for (int y = 0; y < 544; y += 7)
    for (int x = 0; x < 960; x += 5) wrong += back(x, y) != as_rgba(pic[(y / 2) * 480 + x / 2]);
  EXPECT_EQ(wrong, 0);
}

TEST_F(D3dPresent, SharpBilinearAtTwiceShowsEveryPixelAsPointModeDoes) {
  // A checkerboard of single pixels: at an integer upscale the smoothed filter
  // samples every source pixel at its centre on both axes, so nothing blends.
  std::vector<u32> pic(480 * 272);
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) pic[y * 480 + x] = (x + y) % 2 ? 0x00FFFFFF : 0x00000000;
  for (int filter : {0, 1}) {
    SCOPED_TRACE(filter);
    g_gfx.filter = filter;
    gpu_present_pixels(pic.data(), 480, 272);
    ASSERT_EQ(g_back_w, 960);
    int wrong = 0;
    for (int y = 0; y < 544; y += 3)
      for (int x = 0; x < 960; x += 7) wrong += near_rgba(back(x, y), as_rgba(pic[(y / 2) * 480 + x / 2]), 2) ? 0 : 1;
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(D3dPresent, PictureRectangleRowsForFourThree) {
  std::vector<u32> pic(480 * 272, 0x00FFFFFF);
  g_gfx.filter = 0;
  // 544 * 4 / 3 = 725.33, so the picture is 725 wide at x = (960 - 725) / 2 = 117 and covers
  // columns 117..841.
  g_gfx.aspect = 2;  // 725 x 544 at x 117
  gpu_present_pixels(pic.data(), 480, 272);
  EXPECT_EQ(back(116, 200), rgba(0, 0, 0, 255));
  EXPECT_EQ(back(117, 200), rgba(255, 255, 255, 255));
  EXPECT_EQ(back(841, 200), rgba(255, 255, 255, 255));
  EXPECT_EQ(back(842, 200), rgba(0, 0, 0, 255));
  g_gfx.aspect = 0;
  g_gfx.integer_scale = 1;
  // The largest whole scale that fits 1000 x 600 is 2, giving 960 x 544 centred at (20, 28), so
  // rows 28..571 are white.
  set_client(1000, 600);  // k = 2: 960 x 544 at (20, 28)
  gpu_present_pixels(pic.data(), 480, 272);
  ASSERT_EQ(g_back_w, 1000);
  EXPECT_EQ(back(19, 100), rgba(0, 0, 0, 255));
  EXPECT_EQ(back(20, 100), rgba(255, 255, 255, 255));
  EXPECT_EQ(back(500, 27), rgba(0, 0, 0, 255));
  EXPECT_EQ(back(500, 28), rgba(255, 255, 255, 255));
  EXPECT_EQ(back(500, 571), rgba(255, 255, 255, 255));
  EXPECT_EQ(back(500, 572), rgba(0, 0, 0, 255));
}

// Lets the shared checks read the copy grabbed before Present; false when nothing was presented.
bool last_back_buffer(std::vector<u32>* pixels, int* width, int* height) {
  if (g_back.empty()) return false;
  *pixels = g_back;
  *width = g_back_w;
  *height = g_back_h;
  return true;
}

TEST_F(D3dPresent, BarsAreBlackInAWindowOfAnotherAspect) { backend_checks::check_bars_are_black(last_back_buffer); }

TEST_F(D3dPresent, OverlayIsFilteredAsItIsScaled) { backend_checks::check_overlay_is_filtered(last_back_buffer); }

TEST_F(D3dPresent, BilinearUpscaleBlendsNeighbours) { backend_checks::check_bilinear_upscale_blends(last_back_buffer); }

TEST_F(D3dPresent, FractionalReductionTakesWholeSamples) {
  backend_checks::check_fractional_reduction_takes_whole_samples(last_back_buffer);
}

TEST_F(D3dPresent, InitOnAnotherWindowPresentsThere) {
  backend_checks::check_init_on_another_window(last_back_buffer);
}

TEST_F(D3dPresent, FilterModes) {
  // Two halves, black and white, doubled: mode 2 blends across the seam, mode 1 keeps it sharper, mode 0 not at all.
  std::vector<u32> pic(480 * 272);
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) pic[y * 480 + x] = x < 240 ? 0 : 0x00FFFFFF;
  int seam[3] = {};
  for (int filter = 0; filter < 3; filter++) {
    g_gfx.filter = filter;
    gpu_present_pixels(pic.data(), 480, 272);
    // At 2x, back column 479's centre falls at source x 239.75, a quarter of the way from black
    // pixel 239's centre (239.5) to white 240's (240.5). So bilinear gives 0.25 * 255, about 64.
    seam[filter] = channel(back(479, 100), 0);  // the last black pixel's right half
    EXPECT_EQ(back(100, 100), rgba(0, 0, 0, 255)) << filter;
    EXPECT_EQ(back(700, 100), rgba(255, 255, 255, 255)) << filter;
  }
  EXPECT_EQ(seam[0], 0);
  EXPECT_NEAR(seam[2], 64, 2) << "bilinear: a quarter of the way to white";
  EXPECT_LT(seam[1], seam[2]) << "sharp bilinear stays closer to the pixel";
  // Reduction (mode 3): a 1920 x 1088 checkerboard into 960 x 544 averages to grey.
  std::vector<u32> big(1920 * 1088);
  for (int y = 0; y < 1088; y++)
    for (int x = 0; x < 1920; x++) big[(size_t)y * 1920 + x] = (x + y) % 2 ? 0x00FFFFFF : 0;
  g_gfx.filter = 2;
  // A 1920 x 1088 picture into 960 x 544 is smaller than the source, so filter 2 takes reduction
  // (mode 3) and averages each 2 x 2 checker box.
  gpu_present_pixels(big.data(), 1920, 1088);
  EXPECT_TRUE(near_rgba(back(300, 300), rgba(128, 128, 128, 255), 2));
  g_gfx.filter = 0;
  gpu_present_pixels(big.data(), 1920, 1088);
  int c = channel(back(300, 300), 0);
  EXPECT_TRUE(c == 0 || c == 255) << "sharp pixels never average";
}

TEST_F(D3dPresent, TargetPresentAndPresentAgain) {
  int slot = uniform_target(480, 272, 2, rgba(30, 60, 90, 255), 0);
  // The slot at scale 2 is 960 x 544, the same size as the back buffer.
  gpu_present((u32)slot);
  ASSERT_FALSE(g_back.empty());
  EXPECT_EQ(back(480, 272), rgba(30, 60, 90, 255)) << "960 x 544 source exactly: point";
  g_back.clear();
  gpu_present_again();
  ASSERT_FALSE(g_back.empty());
  EXPECT_EQ(back(10, 10), rgba(30, 60, 90, 255));
  gpu_target_free((u32)slot);
  g_back.clear();
  // After the target is freed, presenting again runs no Present, so the hook never fills g_back.
  gpu_present_again();
  EXPECT_TRUE(g_back.empty()) << "the freed target is no longer presented";
}

TEST_F(D3dPresent, OverlayOverThePicture) {
  std::vector<u32> pic(480 * 272, 0x00FFFFFF);
  // Only overlay columns 0..959 are half-transparent blue. The 1920-wide overlay is scaled to the
  // 960-wide window, so they land on back columns 0..479.
  std::vector<u32> overlay((size_t)1920 * 1088, 0);
  for (int y = 0; y < 1088; y++)
    for (int x = 0; x < 960; x++) overlay[(size_t)y * 1920 + x] = rgba(0, 0, 255, 128);
  gpu_overlay(overlay.data());
  gpu_present_pixels(pic.data(), 480, 272);
  // Blue at alpha 128 over white gives about 127 in red and green.
  EXPECT_TRUE(near_rgba(back(100, 100), rgba(127, 127, 255, 255), 2)) << "half blue over white";
  EXPECT_EQ(back(800, 100), rgba(255, 255, 255, 255)) << "transparent half";
  gpu_overlay(nullptr);
  gpu_present_pixels(pic.data(), 480, 272);
  EXPECT_EQ(back(100, 100), rgba(255, 255, 255, 255));
}

TEST_F(D3dPresent, ResizeFollowsTheClientArea) {
  std::vector<u32> pic(480 * 272, 0x00102030);
  // The back buffer takes the new client size at the next present.
  set_client(640, 400);
  gpu_present_pixels(pic.data(), 480, 272);
  EXPECT_EQ(g_back_w, 640);
  EXPECT_EQ(g_back_h, 400);
  set_client(960, 544);
  gpu_present_pixels(pic.data(), 480, 272);
  EXPECT_EQ(g_back_w, 960);
}

TEST_F(D3dPresent, FullscreenOnAndOff) {
  std::vector<u32> pic(480 * 272, 0x00102030);
  StderrCapture log;
  bool on = gpu_fullscreen(1);
  pump();
  gpu_present_pixels(pic.data(), 480, 272);
  bool off = gpu_fullscreen(0);
  pump();
  // After leaving fullscreen, the client is set back to 960 x 544 before the last present.
  set_client(960, 544);
  gpu_present_pixels(pic.data(), 480, 272);
  std::string text = log.text();
  EXPECT_TRUE(on) << text;
  EXPECT_TRUE(off) << text;
  EXPECT_NE(text.find("[d3d] exclusive fullscreen on: ok (0x00000000)"), std::string::npos) << text;
  EXPECT_NE(text.find("[d3d] exclusive fullscreen off: ok"), std::string::npos) << text;
  EXPECT_EQ(g_back_w, 960);
  EXPECT_EQ(back(10, 10), rgba(0x10, 0x20, 0x30, 255));
}

// Present-result hooks ignore their argument and return the injected error.
long removed(long) { return (long)DXGI_ERROR_DEVICE_REMOVED; }
long reset(long) { return (long)DXGI_ERROR_DEVICE_RESET; }

TEST_F(D3dPresent, DeviceRemovedLogsOnceAndSetsLost) {
  const struct {
    long (*result)(long);
    const char* line;
  } cases[] = {{removed, "[d3d] device lost (Present 0x887a0005"}, {reset, "[d3d] device lost (Present 0x887a0007"}};
  std::vector<u32> pic(480 * 272, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    g_gpu_lost.store(0);
    g_d3d_test.present_result = c.result;
    StderrCapture log;
    // Two failing presents must give one log line and a lost flag of 1.
    gpu_present_pixels(pic.data(), 480, 272);
    gpu_present_pixels(pic.data(), 480, 272);
    std::string text = log.text();
    EXPECT_EQ(g_gpu_lost.load(), 1);
    EXPECT_EQ(count_of(text, c.line), 1) << text;
    g_d3d_test.present_result = nullptr;
    g_gpu_lost.store(0);
  }
}

long invalid_call(long) { return (long)DXGI_ERROR_INVALID_CALL; }

// Thirty refused presents in exclusive fullscreen give it up; in a window the
// same refusals are only logged, and the window is never left for them.
TEST_F(D3dPresent, RepeatedInvalidCallsInExclusiveFullscreenGiveUpOnIt) {
  std::vector<u32> pic(480 * 272, 0);
  for (int exclusive : {1, 0}) {
    SCOPED_TRACE(exclusive);
    // Windowed mode (0) need not report success.
    ASSERT_TRUE(gpu_fullscreen(exclusive) || !exclusive);
    pump();
    g_gpu_excl_failed.store(0);
    g_d3d_test.present_result = invalid_call;
    StderrCapture log;
    for (int i = 0; i < 29; i++) gpu_present_pixels(pic.data(), 480, 272);
    EXPECT_EQ(g_gpu_excl_failed.load(), 0);
    // Exclusive mode gives up at the 30th refusal. In a window, 60 refusals still leave the flag
    // at 0.
    for (int i = 0; i < (exclusive ? 1 : 31); i++) gpu_present_pixels(pic.data(), 480, 272);
    EXPECT_EQ(g_gpu_excl_failed.load(), exclusive) << "the 30th";
    if (exclusive) {  // the first five failures of the swap chain are logged, the state once
      std::string text = log.text();
      // Five failure lines and one swap-chain state line, however many refusals follow.
      EXPECT_EQ(count_of(text, "[d3d] Present failed: 0x887a0001 (excl 1, sync 0)"), 5) << text;
      EXPECT_EQ(count_of(text, "[d3d] buffers "), 1) << text;
    }
    EXPECT_EQ(g_gpu_lost.load(), 0);
    g_d3d_test.present_result = nullptr;
    g_gpu_excl_failed.store(0);
    gpu_fullscreen(0);
    pump();
  }
}

// A good present ends a run of failures: the failures after it are logged as
// the first ones were (five lines, the swap chain's state with the first).
TEST_F(D3dPresent, FailuresAfterAGoodPresentAreLoggedAgain) {
  std::vector<u32> pic(480 * 272, 0);
  const struct {
    int failures, lines, state_lines;
  } runs[] = {{7, 5, 1}, {2, 2, 1}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.failures);
    g_d3d_test.present_result = nullptr;
    gpu_present_pixels(pic.data(), 480, 272);
    g_d3d_test.present_result = invalid_call;
    StderrCapture log;
    for (int i = 0; i < run.failures; i++) gpu_present_pixels(pic.data(), 480, 272);
    g_d3d_test.present_result = nullptr;
    std::string text = log.text();
    EXPECT_EQ(count_of(text, "[d3d] Present failed: 0x887a0001 (excl 0, sync 0)"), run.lines) << text;
    EXPECT_EQ(count_of(text, "[d3d] buffers "), run.state_lines) << text;
  }
  EXPECT_EQ(g_gpu_lost.load(), 0);
  EXPECT_EQ(g_gpu_excl_failed.load(), 0) << "a window never gives up fullscreen";
}

// The name DXGI gives the first adapter (the only one under Wine), read here on its own.
std::string first_adapter_name() {
  IDXGIFactory1* factory = nullptr;
  // Returns "?" when no factory can be made. desc is zeroed, so a failed EnumAdapters1 gives an
  // empty name.
  if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), (void**)&factory))) return "?";
  IDXGIAdapter1* adapter = nullptr;
  DXGI_ADAPTER_DESC1 desc = {};
  if (SUCCEEDED(factory->EnumAdapters1(0, &adapter))) {
    adapter->GetDesc1(&desc);
    adapter->Release();
  }
  factory->Release();
  return wide_to_utf8(desc.Description);
}

TEST_F(D3dPresent, ShutdownAndInitRepeated) {
  std::vector<u32> pic(480 * 272, 0x00405060);
  // Three rounds each shut down, check that nothing presents, and start again on the same window.
  // Each start must log the adapter, the default swap chain of 3 buffers at latency 1, and a
  // texture table restarting at id 1.
  for (int round = 0; round < 3; round++) {
    StderrCapture log;
    gpu_shutdown();
    EXPECT_FALSE(gpu_ready());
    g_back.clear();
    gpu_present_again();
    EXPECT_TRUE(g_back.empty()) << "nothing to present after shutdown";
    ASSERT_TRUE(gpu_init(test_window()));
    std::string text = log.text();
    EXPECT_NE(text.find("[gpu] Direct3D 11 em: " + first_adapter_name() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[d3d] swap chain: 3 buffers, frame latency 1, tearing 0"), std::string::npos) << text;
    gpu_present_pixels(pic.data(), 480, 272);
    EXPECT_EQ(back(400, 300), rgba(0x40, 0x50, 0x60, 255)) << round;
    u32 white = 0xFFFFFFFF;
    EXPECT_EQ(gpu_tex_create(1, 1, &white, 0), 1u) << "a fresh texture table";
    gpu_tex_free(1);
  }
}

// Each picture goes through the grabbed back buffer, read by last_back_buffer.
TEST_F(D3dPresent, PicturesWhoseHeightAloneChangesShowWhole) {
  backend_checks::check_present_pixels_follows_the_height(last_back_buffer);
}

TEST_F(D3d, ResyncClearsTheStencil) { backend_checks::check_resync_clears_the_stencil(); }

TEST_F(D3d, RingIsMadeAgainForImagesOfAnotherSize) { backend_checks::check_ring_follows_the_image_size(); }

TEST_F(D3d, NoStencilWithoutADevice) { backend_checks::check_no_stencil_without_a_device(); }

TEST_F(D3d, MinifiedTextureSamplesItsSmallerLevels) {
  backend_checks::check_minified_texture_samples_its_smaller_levels();
}

}  // namespace
