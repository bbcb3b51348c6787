// The interpolation's tests: a back-end table that records every target
// create and free, draw, submit, hold, read and present (answers set by the
// test), and a builder of recorded frames (sprites, meshes, layers).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "host/gfx_settings.h"
#include "interp/interp_state.h"
#include "raster/raster_shared.h"
#include "support/test_env.h"

struct KitDraw {
  DrawState state;
  std::vector<GpuVertex> verts;
};
struct KitGpu {
  int next_target = 0;
  bool fail_create = false;
  std::map<int, std::vector<int>> made;  // target -> w, h, scale (last creation)
  std::vector<int> created, freed;
  std::vector<KitDraw> draws;
  std::vector<u32> freed_tex;
  std::vector<int> presents;
  std::vector<std::string> calls;  // "submit", "hold1", "hold0", "read N"
  std::map<int, std::vector<u32>> pictures;  // what target_read answers (480 x 272)
  int submits() const {
    int n = 0;
    for (const std::string& c : calls) n += c == "submit";
    return n;
  }
  std::vector<KitDraw> into(int target) const {
    std::vector<KitDraw> out;
    for (const KitDraw& d : draws)
      if (d.state.target == target) out.push_back(d);
    return out;
  }
};
inline KitGpu g_kit;

namespace kit_ops {
inline bool init(void*) { return true; }
inline bool ready() { return true; }
inline void shutdown() {}
inline const char* adapter() { return "kit"; }
inline int target_create(int w, int h, int n) {
  if (g_kit.fail_create) return -1;
  const int t = g_kit.next_target++ % 32;
  g_kit.made[t] = {w, h, n};
  g_kit.created.push_back(t);
  return t;
}
inline void target_free(u32 t) { g_kit.freed.push_back((int)t); }
inline void target_resync(u32, const u32*, int, const u16*, int) {}
inline int native_down(u32) { return -1; }
inline bool native_fetch(int, u32*) { return false; }
inline bool target_read(u32 t, std::vector<u32>* px, int* w, int* h) {
  g_kit.calls.push_back("read " + std::to_string(t));
  auto it = g_kit.pictures.find((int)t);
  if (it == g_kit.pictures.end()) return false;
  *px = it->second;
  *w = 480;
  *h = 272;
  return true;
}
inline void draw(const DrawState& s, const GpuVertex* v, int n) { g_kit.draws.push_back({s, {v, v + n}}); }
inline void flush() {}
inline u32 tex_create(int, int, const u32*, u8) { return 1; }
inline void tex_free(u32 id) { g_kit.freed_tex.push_back(id); }
inline void present(u32 t) { g_kit.presents.push_back((int)t); }
inline void present_pixels(const u32*, int, int) {}
inline void present_again() {}
inline void overlay(const u32*) {}
inline void submit() { g_kit.calls.push_back("submit"); }
inline void set_hold(u8 on) { g_kit.calls.push_back(on ? "hold1" : "hold0"); }
}  // namespace kit_ops

inline const GpuOps kKitGpu = {
    "Kit", kit_ops::init, kit_ops::ready, kit_ops::shutdown, kit_ops::adapter, kit_ops::target_create,
    kit_ops::target_free, kit_ops::target_resync, kit_ops::native_down, kit_ops::native_fetch, kit_ops::target_read,
    kit_ops::draw, kit_ops::flush, kit_ops::tex_create, kit_ops::tex_free, kit_ops::present, kit_ops::present_pixels,
    kit_ops::present_again, kit_ops::overlay, nullptr, nullptr, nullptr, kit_ops::submit, nullptr, nullptr,
    kit_ops::set_hold, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Fresh interpolation state on the kit back-end, interpolation on, scale 1.
inline void kit_start() {
  g_ops = &kKitGpu;
  g_kit = KitGpu{};
  g_gfx.fps_mode = 1;
  res_scale = 1;
  interp_test_reset();
  g_kit = KitGpu{};
  g_kit.next_target = 10;  // the scene's own targets are 0..9
}

inline GpuVertex kv(float x, float y, float u = 0, float v = 0, float z = 0, float q = 1, u32 c = 0xFFFFFFFF) {
  return GpuVertex{x, y, z, u, v, q, c};
}

// A plain draw state: every field filled, as the front end does.
inline DrawState kit_state(s32 target, u32 tex = 7, int tw = 64, int th = 64) {
  DrawState s{};
  s.target = target;
  s.tex = tex;
  s.tex_w = tw;
  s.tex_h = th;
  s.sc_x2 = 479;
  s.sc_y2 = 271;
  s.wmask = 15;
  return s;
}

// Builds the draws of one frame.
struct Frame {
  s32 target = 0;
  // A quad as two triangles; uv from (u, v) over the quad's size.
  void quad(float x, float y, float w, float h, u32 tex = 7, float u = 0, float v = 0, float z = 0, float q = 1,
            u32 colour = 0xFFFFFFFF, s32 cull = 0) const {
    const GpuVertex vs[6] = {kv(x, y, u, v, z, q, colour),         kv(x + w, y, u + w, v, z, q, colour),
                             kv(x + w, y + h, u + w, v + h, z, q, colour), kv(x, y, u, v, z, q, colour),
                             kv(x + w, y + h, u + w, v + h, z, q, colour), kv(x, y + h, u, v + h, z, q, colour)};
    DrawState s = kit_state(target, tex);
    interp_record_draw(s, vs, 6, false, (u32)cull);
  }
  void draw(const DrawState& s, const std::vector<GpuVertex>& v, s32 cull = 0, bool rtt = false) const {
    interp_record_draw(s, v.data(), (int)v.size(), rtt, (u32)cull);
  }
};

// The draws that went into target, vertices back to back.
inline std::vector<GpuVertex> verts_into(int target) {
  std::vector<GpuVertex> out;
  for (const KitDraw& d : g_kit.into(target)) out.insert(out.end(), d.verts.begin(), d.verts.end());
  return out;
}
