// The GPU front end with a real back-end under the window system (Direct3D
// 11, or Vulkan with HM_TEST_GPU=2): list scenes drawn on both paths and compared, write protection of
// the shown frame buffer, texture re-uploads and the alpha-test fallback.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../raster/list_scenes.h"
#include "ge/gpu_front.h"
#include "ge/gpu_tex_cache.h"
#include "host/gfx_settings.h"
#include "runtime/guest_memory.h"

using namespace list_scenes;

namespace {

HWND test_window() {
  static HWND w = nullptr;
  if (w) return w;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"HmGpuFrontTest";
  RegisterClassW(&wc);
  // Never shown: the tests read targets back and present nothing, and a hidden
  // window takes the focus from no other test.
  w = CreateWindowExW(0, wc.lpszClassName, L"gpu front test", WS_OVERLAPPEDWINDOW, 0, 0, 500, 320,
                      nullptr, nullptr, wc.hInstance, nullptr);
  return w;
}

// The back-end under test.
int kind() {
  const char* v = getenv("HM_TEST_GPU");
  return v && atoi(v) == GPU_VULKAN ? GPU_VULKAN : GPU_D3D11;
}

int ch(u32 c, int i) { return (int)((c >> (8 * i)) & 0xFF); }

// Pixels whose red, green or blue differ by more than `tol`.
int pixels_off(const std::vector<u32>& a, const std::vector<u32>& b, int tol) {
  int off = 0;
  for (size_t i = 0; i < a.size(); i++)
    for (int c = 0; c < 3; c++)
      if (std::abs(ch(a[i], c) - ch(b[i], c)) > tol) {
        off++;
        break;
      }
  return off;
}

std::vector<u32> software_frame() {
  std::vector<u32> f(480 * 272);
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) f[y * 480 + x] = guest_read32(kFb + 4 * (y * 512 + x));
  return f;
}

GpuTarget* shown_target() {
  for (GpuTarget& t : g_disp_targets)
    if (t.active && t.fb == kFb) return &t;
  return nullptr;
}

// The GPU frame of the shown target at native size: read whole at N = 1, box-averaged down above.
std::vector<u32> gpu_frame(int n) {
  std::vector<u32> out(480 * 272, 0);
  GpuTarget* t = shown_target();
  if (!t) return out;
  gpu_flush();
  if (n == 1) {
    std::vector<u32> px;
    int w = 0, h = 0;
    if (gpu_target_read((u32)t->slot, &px, &w, &h) && w == 480 && h == 272) out = px;
    return out;
  }
  const int slot = gpu_native_down((u32)t->slot);
  if (slot >= 0) gpu_native_fetch(slot, out.data());
  return out;
}

class GpuFrontWin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_window());
    g_gfx = GfxSettings{};
    ASSERT_TRUE(gpu_select(kind()));
    ASSERT_TRUE(gpu_init(test_window()));
    gpu_renderer_enable(true);
  }
  static void TearDownTestSuite() {
    gpu_select(kind());
    gpu_renderer_enable(false);
    gpu_shutdown();
  }
  // A fresh front end on the back-end's table with the shown buffer at kFb.
  static void fresh(int n) {
    gpu_select(kind());
    gpu_targets_clear();
    gpu_tex_cache_clear();
    res_scale = n;
    ge_test_reset();  // installs the fake table; the real one comes back below
    gpu_select(kind());
    gpu_on = true;
    gpu_front_settings().skip_native = false;
    display_fb_note(kFb);
    make_textures();
  }
  static void run(void (*build)(ListScene&)) {
    ListScene s;
    build(s);
    s.run();
  }
};

TEST_F(GpuFrontWin, ListScenesMatchTheSoftwareFrame) {
  for (int n : {1, 2})
    for (const Scene& sc : kScenes) {
      fresh(n);
      run(sc.build);
      ASSERT_NE(shown_target(), nullptr) << sc.name;
      const std::vector<u32> soft = software_frame(), gpu = gpu_frame(n);
      // At 2x the GPU's edges and texture samples are averaged from four pixels each.
      const int off = pixels_off(soft, gpu, n == 1 ? 12 : 40);
      printf("scene %s at %dx: %d pixels beyond the tolerance, fallbacks tex %llu\n", sc.name, n, off,
             (unsigned long long)g_fallbacks[FB_TEXTURE]);
      // Edge pixels only: at 1x a few rounding differences along edges, at 2x every
      // edge pixel and bilinear texel is an average of four GPU samples.
      EXPECT_LE(off, n == 1 ? 200 : 4000) << sc.name << " at " << n;
      if (n == 2 && sc.build == scene_near_clip) {
        // One GPU frame as a picture for a person to look at.
        for (int y = 0; y < 272; y++)
          for (int x = 0; x < 480; x++) guest_put32(kFb + 4 * (y * 512 + x), gpu[y * 480 + x]);
        EXPECT_TRUE(write_frame_bmp("gpu_front_scene.bmp"));
      }
    }
}

// A white sprite drawn by a list of its own over what is there.
void white_sprite(ListScene& s) {
  s.draw(kThroughColorS16, PRIM_SPRITES,
         {through_color(100, 100, 0, 0xFFFFFFFF), through_color(140, 140, 0, 0xFFFFFFFF)});
}

// Steps frames until the shown buffer is protected; the frame it happened in, 0 never.
u64 step_until_protected(u64 from, u64 limit) {
  for (u64 f = from; f < limit; f++) {
    g_frame = f;
    gpu_frame_target(kFb, 3);
    gpu_tex_upload_ready();
    if (gpu_fb_protected(kFb)) return f;
  }
  return 0;
}

TEST_F(GpuFrontWin, ProtectedShownBufferFaultsBackAndReturnsLater) {
  fresh(1);
  gpu_front_settings().skip_native = true;
  run(scene_depth_triangles);
  GpuTarget* t = shown_target();
  ASSERT_NE(t, nullptr);
  const u64 first = step_until_protected(100, 110);
  ASSERT_NE(first, 0u) << "the shown buffer is protected after a few frames";
  // Drawn while protected: the GPU draws, the software rasterizer leaves video memory alone.
  const u64 accesses = g_gpu_target_stats.vram_accesses;
  run(white_sprite);
  EXPECT_TRUE(t->vram_protected);
  EXPECT_EQ(g_gpu_target_stats.vram_accesses, accesses) << "no software write touched the protected range";
  // The game writes one pixel: the GPU frame comes back first, then the write lands.
  guest_put32(kFb + 4 * (120 * 512 + 120), 0xFF0000FF);
  EXPECT_EQ(g_gpu_target_stats.vram_accesses, accesses + 1);
  EXPECT_FALSE(t->vram_protected);
  EXPECT_TRUE(t->guest_wrote);
  EXPECT_EQ(guest_read32(kFb + 4 * (120 * 512 + 120)), 0xFF0000FFu) << "the write landed";
  EXPECT_EQ(guest_read32(kFb + 4 * (110 * 512 + 110)) & 0xFFFFFF, 0xFFFFFFu) << "the GPU-only sprite came back";
  const u64 fault = t->fault_frame;
  g_frame = fault + 1;
  gpu_frame_target(kFb, 3);
  EXPECT_FALSE(t->guest_wrote) << "re-made from video memory at the next step";
  EXPECT_EQ(step_until_protected(fault + 2, fault + 10), fault + 3) << "no earlier than 3 frames after the fault";
  // A texture read of protected memory reads the frame back first.
  gpu_texture_read_guard(kFb + 0x1000, 64);
  EXPECT_FALSE(t->vram_protected);
  EXPECT_TRUE(t->guest_read);
  gpu_front_settings().skip_native = false;
}

// A 64 x 64 texture in main memory drawn on a sprite.
void textured_sprite(ListScene& s) {
  s.b.texture(kTex8888, 6, 6, 64, 3);
  s.b.cmd(0xC6, 0);
  s.b.cmd(0xC9, 0x103);  // replace, with alpha
  s.draw(kThroughSprite, PRIM_SPRITES, {through_sprite(0, 0, 0, 0, 0xFFFFFFFF), through_sprite(64, 64, 64, 64, 0xFFFFFFFF)});
}

TEST_F(GpuFrontWin, ChangedMainMemoryTextureIsUploadedAgain) {
  fresh(1);
  g_frame = 500;
  run(textured_sprite);
  const u32 before = gpu_frame(1)[10 * 480 + 10];
  for (u32 i = 0; i < 64 * 64; i++) guest_put32(kTex8888 + 4 * i, 0xFF00FF00);
  g_frame = 501;
  run(textured_sprite);
  const u32 after = gpu_frame(1)[10 * 480 + 10];
  EXPECT_NE(before & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(after & 0xFFFFFF, 0x00FF00u);
}

// Sprites whose alpha test drops the half-transparent texels.
void alpha_tested(ListScene& s) {
  s.clear(rgba(20, 20, 20, 255), 0);
  s.b.cmd(0x22, 1);
  s.b.cmd(0xDB, 6 | (128 << 8) | (0xFF << 16));  // greater than 128
  textured_sprite(s);
}

TEST_F(GpuFrontWin, AlphaTestedDrawsFallBackWhileThePictureStaysRight) {
  fresh(1);
  const u64 refused = g_fallbacks[FB_ALPHA_TEST];
  run(alpha_tested);
  if (g_gpu_atest.load()) GTEST_SKIP() << "this shader compiler has discard";
  EXPECT_GT(g_fallbacks[FB_ALPHA_TEST], refused);
  g_frame = 700;
  gpu_frame_target(kFb, 3);  // the dirty target is re-made from video memory
  EXPECT_LE(pixels_off(software_frame(), gpu_frame(1), 2), 0);
}

}  // namespace
