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

namespace {

constexpr u32 kTex8888 = 0x08300000;  // 64 x 64
constexpr u32 kTexClut8 = 0x08310000;  // 64 x 64, 8-bit indices
constexpr u32 kTexClut4 = 0x08320000;  // 16 x 16, 4-bit indices
constexpr u32 kPalette8888 = 0x08380000;
constexpr u32 kPalette565 = 0x08381000;

constexpr u32 kThroughColorS16 = kVtThrough | kVtCol8888 | kVtPosS16;             // 12 bytes
constexpr u32 kThroughSprite = kVtThrough | kVtTexU16 | kVtCol8888 | kVtPosS16;   // 16 bytes
constexpr u32 kColorFloat = kVtCol8888 | kVtPosFloat;                             // 16 bytes
constexpr u32 kTexColorFloat = kVtTexFloat | kVtCol8888 | kVtPosFloat;            // 24 bytes

u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

VertexBytes through_color(int x, int y, int z, u32 color) {
  return VertexBytes().u32s({color}).u16s({x, y, z}).pad(2);
}
VertexBytes through_sprite(int x, int y, int u, int v, u32 color) {
  return VertexBytes().u16s({u, v}).u32s({color}).u16s({x, y, 0}).pad(2);
}
VertexBytes color_float(float x, float y, float z, u32 color) { return VertexBytes().u32s({color}).floats({x, y, z}); }
VertexBytes tex_color_float(float x, float y, float z, float u, float v, u32 color) {
  return VertexBytes().floats({u, v}).u32s({color}).floats({x, y, z});
}

// A command list with its vertices placed one batch after the other.
struct ListScene {
  GeListBuilder b{kListAt};
  u32 verts = kVertsAt;

  ListScene() { b.framebuffer(kFb, kZbuf); }
  void draw(u32 vtype, u32 prim, std::initializer_list<VertexBytes> vs) {
    b.vtype(vtype);
    b.vaddr(verts);
    for (const VertexBytes& v : vs) {
      v.write(verts);
      verts += (u32)v.bytes.size();
    }
    b.prim(prim, (u32)vs.size());
  }
  // Colour, alpha and depth of the whole screen.
  void clear(u32 color, int z) {
    b.cmd(0xD3, 0x701);
    draw(kThroughColorS16, PRIM_SPRITES, {through_color(0, 0, z, color), through_color(480, 272, z, color)});
    b.cmd(0xD3, 0);
  }
  // Clip space [-1, 1] onto the 480 x 272 screen, depth [-1, 1] onto [0, 65535].
  void viewport() {
    b.fcmd(0x42, 240.0f);
    b.fcmd(0x43, -136.0f);
    b.fcmd(0x44, 32767.5f);
    b.fcmd(0x45, 2048.0f + 240.0f);
    b.fcmd(0x46, 2048.0f + 136.0f);
    b.fcmd(0x47, 32767.5f);
    b.cmd(0x4C, 2048 * 16);
    b.cmd(0x4D, 2048 * 16);
    b.fcmd(0x48, 1.0f);  // texture coordinate scales; offsets stay 0
    b.fcmd(0x49, 1.0f);
  }
  // Runs the list the way the game's queue and sync do.
  void run() {
    b.end();
    ge_enqueue(kListAt, 0, 0);
    ge_sync();
  }
};

void make_textures() {
  for (u32 y = 0; y < 64; y++)
    for (u32 x = 0; x < 64; x++) {
      guest_put32(kTex8888 + 4 * (y * 64 + x),
                  rgba((x * 4) & 255, (y * 4) & 255, ((x ^ y) * 8) & 255, ((x / 8 + y / 8) & 1) ? 255 : 120));
      guest_put8(kTexClut8 + y * 64 + x, (u8)((x * 4) ^ (y * 2)));
    }
  for (u32 i = 0; i < 16 * 16 / 2; i++) guest_put8(kTexClut4 + i, (u8)((i * 7) ^ (i >> 3)));
  for (u32 i = 0; i < 256; i++) guest_put32(kPalette8888 + 4 * i, rgba(i, 255 - i, (i * 7) & 255, 255));
  for (u32 i = 0; i < 16; i++) guest_put16(kPalette565 + 2 * i, (u16)((i * 2) | ((i * 4) << 5) | ((31 - i * 2) << 11)));
}

// Palette textures on through sprites: 8-bit indices into an 8888 palette, and
// 4-bit indices into a 565 palette, mirrored, tinted and blended on top.
void scene_palette_sprites(ListScene& s) {
  s.clear(rgba(30, 30, 60, 255), 0);
  s.b.clut(kPalette8888, 1024);
  s.b.cmd(0xC5, 3 | (0xFF << 8));
  s.b.texture(kTexClut8, 6, 6, 64, 5);
  s.b.cmd(0xC6, 0);
  s.b.cmd(0xC9, 0x100);  // modulate, with alpha
  s.draw(kThroughSprite, PRIM_SPRITES,
         {through_sprite(16, 16, 0, 0, 0xFFFFFFFF), through_sprite(208, 208, 64, 64, 0xFFFFFFFF)});
  s.b.clut(kPalette565, 32);
  s.b.cmd(0xC5, 0 | (0x0F << 8));
  s.b.texture(kTexClut4, 4, 4, 16, 4);
  s.b.cmd(0x21, 1);
  s.b.cmd(0xDF, 0x032);
  s.draw(kThroughSprite, PRIM_SPRITES,
         {through_sprite(150, 40, 16, 0, rgba(255, 220, 160, 170)), through_sprite(470, 264, 0, 16, rgba(255, 220, 160, 170))});
}

// Gouraud triangles through the matrices, blended over each other: source alpha,
// then additive with fixed factors.
void scene_blended_triangles(ListScene& s) {
  s.clear(rgba(10, 40, 20, 255), 0);
  s.b.identity_transform();
  s.viewport();
  s.b.cmd(0x50, 1);
  s.b.cmd(0x21, 1);
  s.b.cmd(0xDF, 0x032);
  s.draw(kColorFloat, PRIM_TRIANGLES,
         {color_float(-0.9f, 0.8f, 0, rgba(255, 0, 0, 200)), color_float(0.5f, 0.6f, 0, rgba(0, 255, 0, 120)),
          color_float(-0.3f, -0.9f, 0, rgba(0, 0, 255, 60)), color_float(-0.2f, 0.95f, 0, rgba(255, 255, 0, 90)),
          color_float(0.9f, -0.1f, 0, rgba(0, 255, 255, 230)), color_float(-0.6f, -0.5f, 0, rgba(255, 0, 255, 150))});
  s.b.cmd(0xDF, 0x0AA);  // fixed source and destination factors
  s.b.cmd(0xE0, 0x606060);
  s.b.cmd(0xE1, 0xC0C0C0);
  s.draw(kColorFloat, PRIM_TRIANGLE_FAN,
         {color_float(0.4f, -0.3f, 0, rgba(200, 200, 200, 255)), color_float(0.95f, -0.3f, 0, rgba(255, 60, 0, 255)),
          color_float(0.7f, 0.5f, 0, rgba(0, 60, 255, 255)), color_float(0.1f, 0.4f, 0, rgba(60, 255, 0, 255)),
          color_float(0.0f, -0.9f, 0, rgba(255, 255, 255, 255))});
}

// Through triangles whose depths slope in opposite directions, so each covers
// the other on one side of their crossing; then a strip with depth writes off,
// which a farther triangle drawn after it still covers.
void scene_depth_triangles(ListScene& s) {
  s.clear(rgba(0, 0, 0, 255), 65535);
  s.b.cmd(0x23, 1);
  s.b.cmd(0xDE, 4);  // less: nearer wins
  s.b.cmd(0x50, 1);
  s.draw(kThroughColorS16, PRIM_TRIANGLES,
         {through_color(20, 30, 5000, rgba(255, 60, 60, 255)), through_color(460, 60, 60000, rgba(255, 160, 60, 255)),
          through_color(120, 250, 5000, rgba(200, 40, 40, 255)), through_color(460, 20, 5000, rgba(60, 60, 255, 255)),
          through_color(360, 260, 5000, rgba(60, 160, 255, 255)), through_color(30, 140, 60000, rgba(40, 40, 200, 255))});
  s.b.cmd(0xE7, 1);  // depth mask: tested, not written
  s.draw(kThroughColorS16, PRIM_TRIANGLE_STRIP,
         {through_color(60, 150, 20000, rgba(60, 255, 60, 255)), through_color(420, 150, 20000, rgba(60, 255, 60, 255)),
          through_color(60, 230, 20000, rgba(20, 120, 20, 255)), through_color(420, 230, 20000, rgba(20, 120, 20, 255))});
  s.b.cmd(0xE7, 0);
  s.draw(kThroughColorS16, PRIM_TRIANGLES,
         {through_color(200, 120, 25000, rgba(250, 250, 250, 255)), through_color(300, 170, 25000, rgba(250, 250, 120, 255)),
          through_color(180, 268, 25000, rgba(120, 250, 250, 255))});
}

// A perspective camera over a textured ramp that rises from below the eye ahead
// to just above it behind the camera, and a flat-shaded upright triangle on the
// left with one vertex behind the camera: both cross the near plane and are clipped.
constexpr u32 kBackground = 0xFF282828;
void scene_near_clip(ListScene& s) {
  s.clear(kBackground, 65535);
  s.b.identity_transform();
  const float a = 1.0f, b = 480.0f / 272.0f, n = 0.5f, f = 50.0f;
  s.b.cmd(0x3E, 0);
  for (float v : {a, 0.0f, 0.0f, 0.0f, 0.0f, b, 0.0f, 0.0f, 0.0f, 0.0f, -(f + n) / (f - n), -1.0f, 0.0f, 0.0f,
                  -2 * f * n / (f - n), 0.0f})
    s.b.fcmd(0x3F, v);
  s.viewport();
  s.b.cmd(0x23, 1);
  s.b.cmd(0xDE, 4);
  s.b.cmd(0x50, 1);
  s.b.texture(kTex8888, 6, 6, 64, 3);
  s.b.cmd(0xC6, 0x101);  // bilinear
  s.b.cmd(0xC7, 0);      // wrap
  s.b.cmd(0xC9, 0x100);
  const u32 w = 0xFFFFFFFF;
  s.draw(kTexColorFloat, PRIM_TRIANGLE_STRIP,
         {tex_color_float(-4, -1, -20, 0, 0, w), tex_color_float(4, -1, -20, 8, 0, w),
          tex_color_float(-4, 0.05f, 20, 0, 16, rgba(255, 200, 150, 255)),
          tex_color_float(4, 0.05f, 20, 8, 16, rgba(150, 200, 255, 255))});
  s.b.cmd(0x1E, 0);
  s.b.cmd(0x50, 0);  // flat: the last vertex's colour, also after clipping
  s.draw(kColorFloat, PRIM_TRIANGLES,
         {color_float(-2, -1, -8, rgba(255, 0, 0, 255)), color_float(-2, 1, -8, rgba(0, 255, 0, 255)),
          color_float(-2, 0, 4, rgba(240, 200, 40, 255))});
}

struct Scene {
  const char* name;
  void (*build)(ListScene&);
  u64 golden;
};

const Scene kScenes[] = {
    {"palette sprites", scene_palette_sprites, 0xa9c5caf230df23daull},
    {"blended triangles", scene_blended_triangles, 0xe59a4a18bdc9975eull},
    {"depth triangles", scene_depth_triangles, 0xf6357e3ef1c31fd2ull},
    {"near clip", scene_near_clip, 0xcfa1ff225f979ec8ull},
};

void draw_scene(void (*build)(ListScene&)) {
  ge_test_reset();
  make_textures();
  ListScene s;
  build(s);
  s.run();
}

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
