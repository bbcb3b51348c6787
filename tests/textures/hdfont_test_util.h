// The font overlay's test bench: a fake large renderer with fixed bitmaps per
// code point, a back-end table that records texture creates, updates and frees,
// and 4-bit textures written in the linear or the swizzled layout.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "host/gfx_settings.h"
#include "textures/hdfont.h"
#include "support/test_mods.h"

struct TexCall {
  std::string op;  // "create", "update", "free"
  u32 id;
  int x, y, w, h;
};

struct RecordingGpu {
  std::vector<TexCall> calls;
  u32 next_id = 100;
  bool fail_create = false;
  std::vector<u32> last_pixels;  // what the last create or update sent, as the whole atlas
  int count(const std::string& op) const {
    int n = 0;
    for (const TexCall& c : calls) n += c.op == op;
    return n;
  }
};
inline RecordingGpu g_rec_gpu;

namespace rec_gpu_ops {
inline u32 tex_create(int w, int h, const u32* px, u8) {
  if (g_rec_gpu.fail_create) return 0;
  g_rec_gpu.calls.push_back({"create", g_rec_gpu.next_id, 0, 0, w, h});
  g_rec_gpu.last_pixels.assign(px, px + size_t(w) * size_t(h));
  return g_rec_gpu.next_id++;
}
inline void tex_free(u32 id) { g_rec_gpu.calls.push_back({"free", id, 0, 0, 0, 0}); }
inline bool tex_update(u32 id, int x, int y, int w, int h, const u32*, int) {
  g_rec_gpu.calls.push_back({"update", id, x, y, w, h});
  return true;
}
}  // namespace rec_gpu_ops

// Direct3D 11 offers no update; Vulkan does.
inline const GpuOps kRecGpuNoUpdate = [] {
  GpuOps ops{};
  ops.name = "rec";
  ops.tex_create = rec_gpu_ops::tex_create;
  ops.tex_free = rec_gpu_ops::tex_free;
  return ops;
}();
inline const GpuOps kRecGpuUpdate = [] {
  GpuOps ops = kRecGpuNoUpdate;
  ops.tex_update = rec_gpu_ops::tex_update;
  return ops;
}();

// Renders of the fake renderer: width, height, top, and every coverage byte
// 0xFF except the first, 0x80, so the placement can be seen.
struct FakeRender {
  u32 code_point;
  int width, height, top;
};
inline std::vector<FakeRender> g_fake_renders;
inline int g_fake_render_calls = 0;

inline bool fake_render(u32 code_point, int* width, int* height, int* top, std::vector<u8>* coverage) {
  g_fake_render_calls++;
  for (const FakeRender& r : g_fake_renders)
    if (r.code_point == code_point) {
      *width = r.width;
      *height = r.height;
      *top = r.top;
      coverage->assign(size_t(r.width * r.height), 0xFF);
      (*coverage)[0] = 0x80;
      return true;
    }
  return false;
}

// A 4-bit texture drawn texel by texel, kept as texel values and written out in either layout.
struct Tex4 {
  int width, height;
  std::vector<u8> texels;
  Tex4(int w, int h) : width(w), height(h), texels(size_t(w * h), 0) {}
  void put(int x, int y, const std::vector<std::vector<u8>>& rows) {
    for (size_t j = 0; j < rows.size(); j++)
      for (size_t i = 0; i < rows[j].size(); i++) texels[(y + j) * width + x + i] = rows[j][i];
  }
  int row_bytes() const { return width / 2; }
  int band_bytes() const { return row_bytes() * 8; }
  std::vector<u8> linear() const {
    std::vector<u8> b(size_t(row_bytes() * height), 0);
    for (int v = 0; v < height; v++)
      for (int u = 0; u < width; u++) b[v * row_bytes() + u / 2] |= u8(texels[v * width + u] << (u % 2 * 4));
    return b;
  }
  // The handheld's layout: blocks of 16 bytes by 8 rows, block rows one after another.
  std::vector<u8> swizzled() const {
    std::vector<u8> b(size_t(row_bytes() * height), 0);
    const int blocks_per_row = row_bytes() / 16;
    for (int v = 0; v < height; v++)
      for (int u = 0; u < width; u++) {
        const int block = (v / 8) * blocks_per_row + (u / 2) / 16;
        const int at = block * 128 + (v % 8) * 16 + (u / 2) % 16;
        b[at] |= u8(texels[v * width + u] << (u % 2 * 4));
      }
    return b;
  }
};

// A glyph's texels: every texel nonzero on its border so its crop is the whole glyph.
inline std::vector<std::vector<u8>> glyph_rows(int w, int h, u8 seed) {
  std::vector<std::vector<u8>> rows(static_cast<size_t>(h), std::vector<u8>(static_cast<size_t>(w)));
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) rows[j][i] = u8(1 + (seed + i * 3 + j * 5) % 15);
  return rows;
}
inline std::vector<u8> flat(const std::vector<std::vector<u8>>& rows) {
  std::vector<u8> out;
  for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

inline u32 white(u32 alpha) { return 0x00FFFFFFu + (alpha << 24); }

class HdFontBench : public ::testing::Test {
 protected:
  void SetUp() override {
    g_hdfont = HdFontState{};
    g_hdfont_renderer = fake_render;
    g_fake_renders.clear();
    g_fake_render_calls = 0;
    g_rec_gpu = RecordingGpu{};
    g_ops = &kRecGpuNoUpdate;
    g_gfx.fps_mode = 0;  // textures are freed at once while nothing is interpolated
    enhanced_textures(true);
  }
  void TearDown() override {
    g_ops = nullptr;
    g_hdfont = HdFontState{};
    enhanced_textures(false);
  }
  // The overlay follows the texture choice while HM_HDFONT is not set.
  static void enhanced_textures(bool on) {
    set_test_mods({{"EnhancedTextures", on}});
    gfx_switches_forget();
  }
  u32 match(u32 key, const Tex4& t, const std::vector<HdRect>& rects, bool swizzled = false) {
    const std::vector<u8> data = swizzled ? t.swizzled() : t.linear();
    return hdfont_match_texture(key, t.width, t.height, data.data(), swizzled, u32(t.row_bytes()),
                                u32(t.band_bytes()), data.size(), rects.data(), int(rects.size()));
  }
  void store(u32 cp, int x, int y, int top, const std::vector<std::vector<u8>>& rows) {
    const std::vector<u8> texels = flat(rows);
    hdfont_store_glyph(cp, x, y, top, texels.data(), int(rows[0].size()), int(rows.size()));
  }
  const HdTexRec& rec(u32 key) { return g_hdfont.textures.at(key); }
};
