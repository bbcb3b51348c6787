// Intermediate frames on the real Direct3D 11 back-end (Wine, llvmpipe),
// offscreen: two recorded frames of a scene (textured sprites moving 40
// pixels, a mesh that moves and grows, a quad sampling a render-to-texture
// target) give an intermediate that matches the scene drawn directly at the
// midpoint; a linear motion under the self-test predicts far better than
// holding the real frame.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <regex>

#include "gpu/gpu.h"
#include "host/gfx_settings.h"
#include "interp/interp_state.h"
#include "raster/raster_shared.h"
#include "support/capture_stderr.h"
#include "support/test_env.h"

namespace {

// The window is made on the first call and returned from the static on every later one, so
// RegisterClassW runs once; it is never shown, since the back-end only needs a handle to start on.
HWND test_window() {
  static HWND w = nullptr;
  if (w) return w;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"HmInterpTest";
  RegisterClassW(&wc);
  w = CreateWindowExW(0, wc.lpszClassName, L"interp test", WS_OVERLAPPEDWINDOW, 0, 0, 500, 320, nullptr, nullptr,
                      wc.hInstance, nullptr);
  return w;
}

// Targets stay -1 and the texture 0 until SetUp creates them, and SetUp asserts both targets are
// non-negative and the texture nonzero.
struct Scene {
  s32 screen = -1, rtt = -1;
  u32 sprite_tex = 0, rtt_tex = 0;
};

// Every field the front end would fill is set; the scissor 0..479 by 0..271 is inclusive, so it
// covers the whole 480 x 272 screen.
DrawState state(s32 target, u32 tex, int tw, int th, s32 clear = 0) {
  DrawState s{};
  s.target = target;
  s.tex = tex;
  s.tex_w = tw;
  s.tex_h = th;
  s.tfunc = 3;
  s.tcc = 1;
  s.clamp_u = s.clamp_v = 1;
  s.clear = clear;
  s.sc_x2 = 479;
  s.sc_y2 = 271;
  s.wmask = 15;
  return s;
}

// What the front end does for one batch: draw, record, count.
void submit(const DrawState& s, const std::vector<GpuVertex>& v, bool rtt = false) {
  // The real draw goes to the GPU first so the target holds the picture the recording describes;
  // the same vertices are then recorded for pairing and the draw is counted against its target.
  gpu_draw(s, v.data(), (int)v.size());
  interp_record_draw(s, v.data(), (int)v.size(), rtt, 0);
  interp_count_draw(s.target);
}

// Two triangles over (x, y)-(x+w, y+h) with uv running 0..tw and 0..th; quad(8, 8, 48, 48, 32, 32)
// stretches the whole 32 x 32 sprite over a 48-pixel square.
std::vector<GpuVertex> quad(float x, float y, float w, float h, float tw, float th, u32 colour = 0xFFFFFFFF) {
  auto v = [&](float a, float b, float u, float t) { return GpuVertex{a, b, 0, u, t, 1, colour}; };
  return {v(x, y, 0, 0), v(x + w, y, tw, 0), v(x + w, y + h, tw, th),
          v(x, y, 0, 0), v(x + w, y + h, tw, th), v(x, y + h, 0, th)};
}

// The scene at position p (0 = first frame, 1 = second).
void draw_scene(const Scene& sc, float p) {
  // The render-to-texture target: a colour clear, then a two-colour pattern.
  DrawState c = state(sc.rtt, 0, 0, 0, 0x100);
  // The clear quad samples nothing (texture 0, uv all zero) and only carries its colour.
  c.tfunc = 0;
  submit(c, quad(0, 0, 64, 64, 0, 0, 0xFF202020), true);
  // Neither draw into the render-to-texture target depends on p, so its content is the same in
  // every frame.
  submit(state(sc.rtt, sc.sprite_tex, 32, 32), quad(8, 8, 48, 48, 32, 32), true);
  // The screen: clear, three sprites, a growing mesh, the sampled target.
  DrawState bg = state(sc.screen, 0, 0, 0, 0x100);
  bg.tfunc = 0;
  submit(bg, quad(0, 0, 480, 272, 0, 0, 0xFF402010));
  // The sprites start at x = 20 + 90i and move 40p; at p = 0.5 the first starts at 40, halfway
  // between 20 and 60.
  for (int i = 0; i < 3; i++)
    submit(state(sc.screen, sc.sprite_tex, 32, 32), quad(20 + 40 * p + 90 * (float)i, 20, 64, 64, 32, 32));
  std::vector<GpuVertex> mesh;
  // Centre and size both grow linearly with p: at p = 0.5 the centre is (215, 185) and the side g
  // is 65.
  const float cx = 200 + 30 * p, cy = 180 + 10 * p, g = 50 + 30 * p;
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) {
      // Grid point (a, b) maps to cx + g(a/4 - 0.5), so a from 0 to 4 spans cx - g/2 to cx + g/2;
      // the 16 cells give 96 vertices in a checkerboard by the parity of i + j.
      auto at = [&](int a, int b, u32 col) {
        return GpuVertex{cx + g * ((float)a / 4 - 0.5f), cy + g * ((float)b / 4 - 0.5f), 0, 0, 0, 1, col};
      };
      const u32 col = ((i + j) & 1) ? 0xFF00C0FFu : 0xFFFF4000u;
      mesh.insert(mesh.end(), {at(i, j, col), at(i + 1, j, col), at(i + 1, j + 1, col), at(i, j, col),
                               at(i + 1, j + 1, col), at(i, j + 1, col)});
    }
  DrawState m = state(sc.screen, 0, 0, 0);
  m.tfunc = 0;
  submit(m, mesh);
  // kTexIsTarget in the texture id makes this quad sample the render-to-texture target; it moves
  // 40 pixels like the sprites, and it is what makes the intermediate redo that target.
  submit(state(sc.screen, (u32)sc.rtt | kTexIsTarget, 64, 64), quad(300 + 40 * p, 40, 64, 64, 64, 64));
}

// A failed read leaves px empty, and differing then compares nothing; the EXPECTs here are what
// report that failure.
std::vector<u32> read(s32 target) {
  std::vector<u32> px;
  int w = 0, h = 0;
  EXPECT_TRUE(gpu_target_read((u32)target, &px, &w, &h));
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 272);
  return px;
}

// Sums the absolute differences of the low three bytes (the top byte is skipped) and counts a
// pixel when that sum exceeds 48: offsets of 20, 20 and 10 give 50 and count, 16 in each give 48
// and do not. Only the common length is compared.
int differing(const std::vector<u32>& a, const std::vector<u32>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) {
    int d = 0;
    for (int sh = 0; sh < 24; sh += 8) d += std::abs((int)((a[i] >> sh) & 0xFF) - (int)((b[i] >> sh) & 0xFF));
    n += d > 48;
  }
  return n;
}

struct InterpD3d : ::testing::Test {
  Scene sc;
  static void SetUpTestSuite() {
    g_gfx = GfxSettings{};
    ASSERT_TRUE(gpu_select(GPU_D3D11));
    ASSERT_TRUE(gpu_init(test_window()));
  }
  static void TearDownTestSuite() { gpu_shutdown(); }
  // Each test gets fresh interpolation state, new 480 x 272 and 64 x 64 targets and a new texture,
  // while the back-end itself is started once for the whole suite.
  void SetUp() override {
    g_gfx.fps_mode = 1;
    res_scale = 1;
    interp_test_reset();
    sc.screen = gpu_target_create(480, 272, 1);
    sc.rtt = gpu_target_create(64, 64, 1);
    ASSERT_GE(sc.screen, 0);
    ASSERT_GE(sc.rtt, 0);
    std::vector<u32> img(32 * 32);
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) img[(size_t)y * 32 + x] = ((x / 4 + y / 4) & 1) ? 0xFF30E0F0u : 0xFF8000A0u;
    sc.sprite_tex = gpu_tex_create(32, 32, img.data(), 0);
    ASSERT_NE(sc.sprite_tex, 0u);
  }
  void TearDown() override {
    interp_test_reset();
    gpu_tex_free(sc.sprite_tex);
    gpu_target_free((u32)sc.screen);
    gpu_target_free((u32)sc.rtt);
  }
};

TEST_F(InterpD3d, TheIntermediateMatchesTheSceneAtTheMidpoint) {
  draw_scene(sc, 0);
  // The first recorded frame has nothing earlier to pair with, so no intermediate can be built
  // yet.
  EXPECT_FALSE(interp_build_middle_frame(sc.screen, 1, true, 1, 0.5f));
  draw_scene(sc, 1);
  ASSERT_TRUE(interp_build_middle_frame(sc.screen, 2, true, 1, 0.5f));
  const s32 out = interp_take_middle_target();
  ASSERT_GE(out, 0);
  EXPECT_FALSE(g_redo_targets.empty()) << "the sampled target was redone for the intermediate";
  const std::vector<u32> middle = read(out);
  dump_bmp(out, 2);  // gen/interp_2.bmp, for a person to look at
  draw_scene(sc, 0.5f);
  const std::vector<u32> direct = read(sc.screen);
  const int diff = differing(middle, direct);
  printf("intermediate against the scene drawn at the midpoint: %d of %d pixels differ\n", diff, 480 * 272);
  // Fewer than 400 of the 130560 pixels, about 0.3 %, may differ from the directly drawn midpoint,
  // while the real second frame must differ in more than 4000.
  EXPECT_LT(diff, 400);
  draw_scene(sc, 1);
  EXPECT_GT(differing(middle, read(sc.screen)), 4000) << "and it is not the real frame";
}

TEST_F(InterpD3d, TheSelfTestPredictsALinearMotionFarBetterThanHolding) {
  set_env("HM_INTERP_SELFTEST", "1");
  set_env("HM_INTERP_SELFTEST_V", "1");
  interp_switches_reload();
  std::string log;
  // Eight frames two frame numbers apart at p = 0.25, 0.5, ... 2, a linear motion the self-test
  // can measure; each build's stderr is collected.
  for (u64 f = 2; f <= 16; f += 2) {
    draw_scene(sc, (float)f / 8);
    log += capture_stderr([&] { interp_build_middle_frame(sc.screen, f, true, 1, 0.5f); });
  }
  // Both switches are cleared and reloaded so later tests do not run with the self-test on.
  set_env("HM_INTERP_SELFTEST", nullptr);
  set_env("HM_INTERP_SELFTEST_V", nullptr);
  interp_switches_reload();
  // Each matching line yields the prediction's error and the error of holding the real frame, both
  // in percent; the prediction must be under a tenth of holding, and at least four lines must
  // appear.
  const std::regex line(R"(\[selftest\] vb (\d+): erro ([0-9.]+)% \(hold ([0-9.]+)%\) grade:)");
  int tested = 0;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    tested++;
    const double err = std::stod((*it)[2]), hold = std::stod((*it)[3]);
    EXPECT_LT(err * 10, hold) << (*it)[0];
  }
  EXPECT_GE(tested, 4) << log;
}

}  // namespace
