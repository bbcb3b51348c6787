// Synthetic scenes built as command lists and drawn through the front end
// (interpreter, vertex decoding and transform, primitive routing) into the
// software rasterizer: golden hashes that must hold in both builds and for every
// band split (the test runs once per thread count), and one frame written as a
// picture beside the test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <initializer_list>

#include "../ge/ge_test_util.h"
#include "raster/raster_internal.h"
#include "raster_test_util.h"
#include "runtime/host_helpers.h"

#include "list_scenes.h"

namespace {

using namespace list_scenes;

TEST(ListScenes, GoldenHashes) {
  for (const Scene& s : kScenes) {
    draw_scene(s.build);
    const u64 h = frame_hash();
    printf("scene %s hash 0x%016llx (threads %d)\n", s.name, (unsigned long long)h, raster_thread_count());
    EXPECT_EQ(h, s.golden) << s.name;
  }
}

// --- pictures worked out in double straight from the drawing rules ---

struct Picture {
  std::vector<u32> color;
  std::vector<u16> depth;
  Picture(u32 c, u16 z) : color(480 * 272, c), depth(480 * 272, z) {}
};

u32 ch_of(u32 c, int i) { return (c >> (8 * i)) & 0xFF; }

// Pixels whose colour channels or depth differ from the picture by more than tol.
int pixels_off(const Picture& p, int tol) {
  int off = 0;
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) {
      const size_t i = (size_t)y * 480 + x;
      int worst = std::abs((int)z_value(x, y) - (int)p.depth[i]);
      for (int k = 0; k < 4; k++) worst = std::max(worst, std::abs((int)ch_of(fb_pixel(x, y), k) - (int)ch_of(p.color[i], k)));
      off += worst > tol;
    }
  return off;
}

u32 expand_bits(u32 v, u32 bits) { return (u32)std::floor(v * 255.0 / ((1u << bits) - 1)); }

u32 clut8_texel(int x, int y) {
  const u32 i = (u32)((x * 4) ^ (y * 2)) & 0xFF;
  return rgba(i, 255 - i, (i * 7) & 255, 255);
}
u32 clut4_texel(int x, int y) {
  const u32 at = (u32)(y * 8 + x / 2), byte = ((at * 7) ^ (at >> 3)) & 0xFF;
  const u32 n = (x & 1) ? byte >> 4 : byte & 15;
  return rgba(expand_bits(2 * n, 5), expand_bits(4 * n, 6), expand_bits(31 - 2 * n, 5), 255);
}

// A sprite of nearest texels: each pixel the sprite touches samples its centre.
template <typename Shade>
void ref_sprite(Picture& p, double x0, double y0, double u0, double v0, double x1, double y1, double u1, double v1,
                int size, u32 (*texel)(int, int), Shade shade) {
  const double dudx = (u1 - u0) / (x1 - x0), dvdy = (v1 - v0) / (y1 - y0);
  for (int y = (int)std::floor(std::min(y0, y1)); y < (int)std::ceil(std::max(y0, y1)); y++)
    for (int x = (int)std::floor(std::min(x0, x1)); x < (int)std::ceil(std::max(x0, x1)); x++) {
      const int tu = (int)std::floor(u0 + (x + 0.5 - x0) * dudx) & (size - 1);
      const int tv = (int)std::floor(v0 + (y + 0.5 - y0) * dvdy) & (size - 1);
      u32& d = p.color[(size_t)y * 480 + x];
      d = shade(texel(tu, tv), d);
    }
}

TEST(ListScenes, PaletteSpritesAsWorkedOut) {
  draw_scene(scene_palette_sprites);
  Picture p(rgba(30, 30, 60, 255), 0);
  ref_sprite(p, 16, 16, 0, 0, 208, 208, 64, 64, 64, clut8_texel, [](u32 t, u32) { return t; });
  // Tinted by (255, 220, 160, 170), then alpha-blended over what is there.
  const u32 tint[3] = {255, 220, 160}, a = 170;
  ref_sprite(p, 150, 40, 16, 0, 470, 264, 0, 16, 16, clut4_texel, [&](u32 t, u32 d) {
    u32 out = a << 24;
    for (int k = 0; k < 3; k++) {
      const u32 s = ch_of(t, k) * tint[k] / 255;
      out |= (u32)std::floor((s * a + ch_of(d, k) * (255.0 - a)) / 255.0) << (8 * k);
    }
    return out;
  });
  EXPECT_EQ(pixels_off(p, 0), 0);
}

struct RefVertex {
  double x, y, z;
  u32 color;
};

// A Gouraud triangle, depth-tested with "less": pixel centres within 1e-4 of the
// weights, each channel interpolated unless the three agree, depth truncated.
void ref_triangle(Picture& p, const std::array<RefVertex, 3>& v, bool zwrite) {
  const double area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
  const double minx = std::min({v[0].x, v[1].x, v[2].x}), maxx = std::max({v[0].x, v[1].x, v[2].x});
  const double miny = std::min({v[0].y, v[1].y, v[2].y}), maxy = std::max({v[0].y, v[1].y, v[2].y});
  for (int y = std::max(0, (int)std::floor(miny)); y <= std::min(271, (int)std::ceil(maxy)); y++)
    for (int x = std::max(0, (int)std::floor(minx)); x <= std::min(479, (int)std::ceil(maxx)); x++) {
      const double cx = x + 0.5, cy = y + 0.5;
      double w[3];
      for (int i = 0; i < 3; i++) {
        const RefVertex &a = v[(i + 1) % 3], &b = v[(i + 2) % 3];
        w[i] = ((a.x - cx) * (b.y - cy) - (a.y - cy) * (b.x - cx)) / area;
      }
      if (w[0] < -1e-4 || w[1] < -1e-4 || w[2] < -1e-4) continue;
      const double z = w[0] * v[0].z + w[1] * v[1].z + w[2] * v[2].z;
      const u16 zi = z >= 65535 ? 65535 : z > 0 ? (u16)z : 0;
      const size_t i = (size_t)y * 480 + x;
      if (!(zi < p.depth[i])) continue;
      if (zwrite) p.depth[i] = zi;
      u32 out = 0;
      for (int k = 0; k < 4; k++) {
        const u32 c0 = ch_of(v[0].color, k), c1 = ch_of(v[1].color, k), c2 = ch_of(v[2].color, k);
        double c = w[0] * c0 + w[1] * c1 + w[2] * c2;
        if (c0 == c1 && c1 == c2) c = c0;
        out |= (c >= 255 ? 255u : c > 0 ? (u32)c : 0u) << (8 * k);
      }
      p.color[i] = out;
    }
}

TEST(ListScenes, DepthTrianglesAsWorkedOut) {
  draw_scene(scene_depth_triangles);
  Picture p(rgba(0, 0, 0, 255), 65535);
  const std::array<RefVertex, 3> tris[2] = {
      {{{20, 30, 5000, rgba(255, 60, 60, 255)}, {460, 60, 60000, rgba(255, 160, 60, 255)}, {120, 250, 5000, rgba(200, 40, 40, 255)}}},
      {{{460, 20, 5000, rgba(60, 60, 255, 255)}, {360, 260, 5000, rgba(60, 160, 255, 255)}, {30, 140, 60000, rgba(40, 40, 200, 255)}}}};
  for (const auto& t : tris) ref_triangle(p, t, true);
  const RefVertex strip[4] = {{60, 150, 20000, rgba(60, 255, 60, 255)}, {420, 150, 20000, rgba(60, 255, 60, 255)},
                              {60, 230, 20000, rgba(20, 120, 20, 255)}, {420, 230, 20000, rgba(20, 120, 20, 255)}};
  ref_triangle(p, {{strip[0], strip[1], strip[2]}}, false);
  ref_triangle(p, {{strip[2], strip[1], strip[3]}}, false);
  ref_triangle(p, {{{200, 120, 25000, rgba(250, 250, 250, 255)}, {300, 170, 25000, rgba(250, 250, 120, 255)},
                    {180, 268, 25000, rgba(120, 250, 250, 255)}}},
               true);
  EXPECT_EQ(pixels_off(p, 1), 0);
}

TEST(ListScenes, ClippedTriangleDrawsBelowItsUnclippedVertices) {
  draw_scene(scene_near_clip);
  // The ramp's vertices ahead project to row 148 and those behind the camera far
  // above the screen, while what remains after clipping covers the rows from 148
  // down to the bottom: drawn whatever the band split.
  for (int y : {150, 200, 271}) EXPECT_NE(fb_pixel(240, y), kBackground) << y;
}

TEST(ListScenes, ClippedWallStopsAtItsTopEdge) {
  draw_scene(scene_near_clip);
  // The wall's top edge runs from its corner at (180, 106) up to the left, towards
  // the vertex clipping made millions of pixels away; it crosses column 100 at row
  // 92.75. Nothing of the wall lies above it.
  const u32 wall = rgba(240, 200, 40, 255);
  EXPECT_EQ(fb_pixel(100, 92), kBackground);
  EXPECT_EQ(fb_pixel(100, 93), wall);
  EXPECT_EQ(fb_pixel(100, 0), kBackground);
  EXPECT_EQ(fb_pixel(179, 105), kBackground);
  EXPECT_EQ(fb_pixel(179, 106), wall);
}

// Near-clipped triangles draw with weights in double on both paths, so the fast
// spans and the generic path give the same picture here.
TEST(ListScenes, NearClipSceneAlikeOnBothPaths) {
  g_raster_force_generic = true;
  draw_scene(scene_near_clip);
  std::vector<u32> generic;
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) generic.push_back(fb_pixel(x, y));
  g_raster_force_generic = false;
  draw_scene(scene_near_clip);
  int differ = 0;
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) differ += fb_pixel(x, y) != generic[(size_t)y * 480 + x];
  printf("near clip: %d pixels differ between the fast and the generic path\n", differ);
  EXPECT_EQ(differ, 0);
}

TEST(ListScenes, WritesOneFrameAsPicture) {
  draw_scene(scene_near_clip);
  EXPECT_TRUE(write_frame_bmp("list_scene.bmp"));
}

}  // namespace
