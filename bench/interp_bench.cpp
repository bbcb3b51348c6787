// CPU time of one intermediate frame for a synthetic frame of 2,000 draws
// (moving and still sprites, moving meshes) against a back-end table whose
// operations do nothing. The pairing, vertex and gpu_draw parts are printed by
// the interpolation's own statistics line (HM_INTERP_DEBUG) every 300 builds;
// this program prints the whole build's time against the output period's
// tenth and against recording the same frame, measured in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/gfx_settings.h"
#include "interp/interp_state.h"
#include "raster/raster_shared.h"

namespace {

// Hands out texture handles from a counter that persists across calls and wraps at 32, so the
// handles cycle through 0 to 31; the 33rd call returns 0 again.
int noop_create(int, int, int) {
  static int next = 0;
  return next++ % 32;
}
void noop_free(u32) {}
void noop_draw(const DrawState&, const GpuVertex*, int) {}
void noop() {}
bool yes() { return true; }
bool init(void*) { return true; }
const char* name() { return "bench"; }
void resync(u32, const u32*, int, const u16*, int) {}
int down(u32) { return -1; }
bool fetch(int, u32*) { return false; }
bool read(u32, std::vector<u32>*, int*, int*) { return false; }
u32 tex(int, int, const u32*, u8) { return 1; }
void present(u32) {}
void pixels(const u32*, int, int) {}
void overlay(const u32*) {}
void hold(u8) {}

// The entries are matched to the fields of GpuOps by position, so their order must follow the
// field order of that struct.
const GpuOps kBench = {"Bench", init, yes, noop, name, noop_create, noop_free, resync, down, fetch, read, noop_draw,
                       noop, tex, noop_free, present, pixels, noop, overlay, nullptr, nullptr, nullptr, noop,
                       nullptr, nullptr, hold, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Records one frame of exactly 2,000 draws: 1,500 sprites shifted by 3 * p, 400 sprites that
// ignore p, and 100 meshes shifted by 2 * p, so only the first and last groups move between
// frames.
void record(float p) {
  auto quad = [](float x, float y, float w, float h, u32 tex, float z, float q) {
    // Two triangles cover the quad, with texture coordinates running from 0 to w and h, and every
    // vertex has colour ~0u.
    const GpuVertex v[6] = {{x, y, z, 0, 0, q, ~0u},         {x + w, y, z, w, 0, q, ~0u},
                            {x + w, y + h, z, w, h, q, ~0u}, {x, y, z, 0, 0, q, ~0u},
                            {x + w, y + h, z, w, h, q, ~0u}, {x, y + h, z, 0, h, q, ~0u}};
    DrawState s{};
    s.tex = tex;
    s.tex_w = s.tex_h = 64;
    // The scissor corner 479,271 leaves the whole 480 x 272 screen inside.
    s.sc_x2 = 479;
    s.sc_y2 = 271;
    s.wmask = 15;
    interp_record_draw(s, v, 6, false, 0);
  };
  // The sprites sit 40 to a row, 12 pixels apart, with rows 7 pixels apart; 1,500 / 40 gives 38
  // rows, the last one half full, and texture ids 100 to 149.
  for (int i = 0; i < 1500; i++) quad((float)(i % 40) * 12 + 3 * p, (float)(i / 40) * 7, 50, 50, 100 + i % 50, 0, 1);
  // Twenty columns on a single row at y 200, so 400 sprites repeat 20 positions with texture ids
  // 300 to 329.
  for (int i = 0; i < 400; i++) quad((float)(i % 20) * 24, 200, 16, 16, 300 + i % 30, 0, 1);
  std::vector<GpuVertex> mesh;
  for (int m = 0; m < 100; m++) {
    mesh.clear();
    for (int t = 0; t < 60; t++) {
      // Mesh m takes a 48 x 27 cell in a 10 x 10 grid, and triangle t takes a 4-pixel step in a 10
      // x 6 grid inside it.
      const float x = (float)(m % 10) * 48 + (float)(t % 10) * 4 + 2 * p, y = (float)(m / 10) * 27 + (float)(t / 10) * 4;
      mesh.push_back({x, y, 3000, 0, 0, 0.5f, ~0u});
      mesh.push_back({x + 4, y, 3000, 4, 0, 0.5f, ~0u});
      mesh.push_back({x, y + 4, 3000, 0, 4, 0.5f, ~0u});
    }
    DrawState s{};
    s.tex = 7;
    s.tex_w = s.tex_h = 64;
    s.sc_x2 = 479;
    s.sc_y2 = 271;
    s.wmask = 15;
    interp_record_draw(s, mesh.data(), (int)mesh.size(), false, 0);
  }
}

double now_ms() {
  using namespace std::chrono;
  return (double)duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 1e6;
}

}  // namespace

int main() {
  g_ops = &kBench;
  g_gfx.fps_mode = 1;
  res_scale = 1;
  interp_test_reset();
  const int builds = 600;
  double record_ms = 0, build_ms = 0;
  int built = 0;
  // Records builds + 1 frames but skips timing the first build, so build_ms covers exactly
  // `builds` builds (f = 2 to 601).
  for (int f = 1; f <= builds + 1; f++) {
    double t0 = now_ms();
    // p alternates 1, 0, 1, so the moving draws shift on every frame.
    record((float)(f % 2));
    record_ms += now_ms() - t0;
    t0 = now_ms();
    built += interp_build_middle_frame(0, (u64)f, true, 1, 0.5f);
    if (f > 1) build_ms += now_ms() - t0;
  }
  const double per = build_ms / builds, rec = record_ms / (builds + 1);
  printf("interp_bench: %d of %d intermediates built; %.3f ms per intermediate (2,000 draws)\n", built, builds, per);
  // 1.6683 ms is a tenth of the 16.683 ms output period.
  printf("interp_bench: ratio to a tenth of the 16.7 ms output period: %.2f (goal below 1)\n", per / 1.6683);
  printf("interp_bench: ratio to recording the same frame (%.3f ms): %.2f\n", rec, per / rec);
  return 0;
}
