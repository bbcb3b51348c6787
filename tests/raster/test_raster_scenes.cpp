// Synthetic scenes fed as batches: golden hashes that must hold in both builds
// and for every band split (the test runs once per thread count), the fast
// spans against the forced generic path, and one frame written as a picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ge/vertex_decode.h"
#include "raster/raster_internal.h"
#include "raster_test_util.h"
#include "runtime/guest_memory.h"
#include "runtime/host_helpers.h"

namespace {

u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

// Deterministic pseudo-random numbers for scene contents.
struct Lcg {
  u32 s;
  u32 next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  float unit() { return (float)(next() & 0xFFFF) / 65536.0f; }
  // Channels drawn one after the other (argument evaluation order is unspecified).
  u32 color(u32 alpha_base, u32 alpha_mask) {
    u32 r = next() & 255;
    u32 g = next() & 255;
    u32 b = next() & 255;
    return r | (g << 8) | (b << 16) | ((alpha_base + (next() & alpha_mask)) << 24);
  }
};

const u32 kTexA = kTestTex;             // 64 x 64 8888
const u32 kTexClut = kTestTex + 0x8000;   // 128 x 64 CLUT8
const u32 kTexDxt = kTestTex + 0x10000;   // 64 x 64 DXT5
const u32 kTex565 = kTestTex + 0x18000;   // 64 x 32 5650, swizzled

void make_textures() {
  Lcg r{7};
  for (u32 y = 0; y < 64; y++)
    for (u32 x = 0; x < 64; x++) {
      u32 c = rgba((x * 4) & 255, (y * 4) & 255, ((x ^ y) * 8) & 255, ((x / 8 + y / 8) & 1) ? 255 : 96 + (x & 31));
      guest_write32(kTexA + 4 * (y * 64 + x), c);
    }
  for (u32 i = 0; i < 128 * 64; i++) guest_ptr(kTexClut)[i] = (u8)(((i % 128) / 4) ^ ((i / 128) * 3));
  for (u32 i = 0; i < 256; i++) {
    u16 e = (u16)((i * 0x0841u) ^ (i << 11));
    memcpy(g_ge_state.clut + 2 * i, &e, 2);
  }
  for (u32 i = 0; i < 16 * 16 * 16; i++) guest_ptr(kTexDxt)[i] = (u8)r.next();
  for (u32 i = 0; i < 64 * 32 * 2; i++) guest_ptr(kTex565)[i] = (u8)r.next();
}

void texture_a(bool linear, u32 tfunc = 0, bool clamp = false) {
  set_texture(kTexA, 6, 6, 64, 3);
  set_reg(0xC6, linear ? 0x101 : 0);
  set_reg(0xC7, clamp ? 0x101 : 0);
  set_reg(0xC9, tfunc | 0x100);
}

void draw(s32 type, std::vector<RasterVertex> v, bool textured, bool flat = false) {
  raster_setup_state(textured);
  raster_batch(make_batch(type, v, true, flat));
}

RasterVertex projected(float x, float y, float z, float w, u32 color, float u, float v) {
  RasterVertex r{};
  r.clip[0] = x;
  r.clip[1] = y;
  r.clip[2] = z;
  r.clip[3] = w;
  r.color = color;
  r.has_color = 1;
  r.u = u;
  r.v = v;
  r.projected = 1;
  ge_viewport_project(r);
  return r;
}

// Full-screen textured sprites, nearest and bilinear, with blending on top.
void scene_sprites() {
  raster_test_reset();
  make_textures();
  texture_a(false);
  draw(PRIM_SPRITES, {through_vertex(0, 0, 0, 0xFFFFFFFF, 0, 0), through_vertex(480, 272, 0, 0xFFFFFFFF, 480, 272)}, true);
  texture_a(true, 0);
  set_reg(0x21, 1);
  set_reg(0xDF, 0x032);
  draw(PRIM_SPRITES, {through_vertex(40, 30, 0, rgba(255, 200, 100, 200), 3.3f, 1.7f),
                      through_vertex(440, 250, 0, rgba(255, 200, 100, 200), 50.1f, 40.9f)}, true);
  texture_a(true, 3, true);
  set_reg(0xDF, 0x1A5);  // general: 1 - dest alpha over src, subtract
  draw(PRIM_SPRITES, {through_vertex(300, 10, 0, rgba(90, 90, 90, 90), 64, 0), through_vertex(100, 200, 0, rgba(90, 90, 90, 90), 0, 64)}, true);
  set_reg(0x21, 0);
  draw(PRIM_SPRITES, {through_vertex(10, 220, 0, rgba(10, 250, 30, 255)), through_vertex(470, 262, 0, rgba(10, 250, 30, 255))}, false);
}

// Depth-tested Gouraud meshes of triangles, strips and fans.
void scene_meshes() {
  raster_test_reset();
  set_reg(0x23, 1);
  set_reg(0xDE, 4);  // less: nearer wins
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) set_z_value(x, y, 65535);
  Lcg r{11};
  for (int mesh = 0; mesh < 6; mesh++) {
    std::vector<RasterVertex> strip;
    float x0 = (float)(r.next() % 300), y0 = (float)(r.next() % 150), z0 = (float)(r.next() % 60000);
    for (int k = 0; k < 14; k++) {
      float x = x0 + (float)(k / 2) * 25.3f, y = y0 + (k & 1) * 90.7f + r.unit() * 10;
      float z = z0 + r.unit() * 3000;
      strip.push_back(through_vertex(x, y, z, r.color(255, 0)));
    }
    set_reg(0x22, mesh & 1);
    set_reg(0xDB, 5 | (0x40 << 8) | (0xFF << 16));
    draw(PRIM_TRIANGLE_STRIP, strip, false, mesh == 3);
  }
  std::vector<RasterVertex> fan = {through_vertex(240, 136, 100, 0xFFFFFFFF)};
  // A dodecagon from fixed values: the C libraries' sin and cos may differ in the last bit.
  const float kCos[12] = {1.0f, 0.8660254f, 0.5f, 0.0f, -0.5f, -0.8660254f, -1.0f, -0.8660254f, -0.5f, 0.0f, 0.5f, 0.8660254f};
  for (int k = 0; k <= 12; k++) {
    float c = kCos[k % 12], s = kCos[(k + 9) % 12];
    fan.push_back(through_vertex(240 + 120 * c, 136 + 120 * s, 30000, rgba(k * 20, 255 - k * 20, 128, 255)));
  }
  draw(PRIM_TRIANGLE_FAN, fan, false);
}

// Perspective-textured projected triangles, some crossing the near plane.
void scene_perspective() {
  raster_test_reset();
  make_textures();
  set_screen_viewport();
  set_reg(0x23, 1);
  set_reg(0xDE, 7);
  texture_a(true);
  std::vector<RasterVertex> tris = {
      projected(-1, -1, 0.5f, 1, 0xFFFFFFFF, 0, 0),     projected(1, -1, 0.5f, 1, 0xFFFFFFFF, 64, 0),
      projected(-3, 3, 2.0f, 4, 0xFFFFFFFF, 0, 256),    projected(1.5f, 0.5f, 1, 2, rgba(255, 128, 64, 255), 0, 0),
      projected(-0.5f, 0.8f, -1, -0.5f, rgba(64, 128, 255, 255), 128, 0),  // behind the eye
      projected(0.2f, -0.9f, 0.2f, 0.8f, rgba(128, 255, 64, 255), 0, 128)};
  draw(PRIM_TRIANGLES, tris, true);
  set_texture(kTex565, 6, 5, 64, 0, true);
  set_reg(0xC6, 0);
  set_reg(0xC9, 0 | 0x10000);  // modulate, doubled
  std::vector<RasterVertex> quad = {projected(-0.9f, 0.9f, 0.9f, 1.5f, rgba(100, 100, 100, 255), 0, 0),
                                    projected(0.1f, 0.9f, 0.9f, 1.0f, rgba(100, 100, 100, 255), 64, 0),
                                    projected(-0.9f, -0.2f, 0.9f, 1.5f, rgba(100, 100, 100, 255), 0, 32),
                                    projected(0.1f, -0.2f, 0.9f, 1.0f, rgba(100, 100, 100, 255), 64, 32)};
  draw(PRIM_TRIANGLE_STRIP, quad, true);
}

// Moderate perspective (w from 1 to 2), no near-plane crossing.
void scene_perspective_mild() {
  raster_test_reset();
  make_textures();
  set_screen_viewport();
  texture_a(true);
  draw(PRIM_TRIANGLE_STRIP, {projected(-0.9f, 0.9f, 0.5f, 1, 0xFFFFFFFF, 0, 0), projected(1.8f, 1.8f, 0.5f, 2, 0xFFFFFFFF, 64, 0),
                             projected(-0.9f, -0.9f, 0.5f, 1, 0xFFFFFFFF, 0, 64), projected(1.8f, -1.8f, 0.5f, 2, 0xFFFFFFFF, 64, 64)},
       true);
  set_texture(kTex565, 6, 5, 64, 0, true);
  set_reg(0xC6, 0);
  set_reg(0xC9, 0);
  draw(PRIM_TRIANGLES, {projected(0.2f, 0.9f, 0.5f, 1.2f, rgba(200, 100, 50, 255), 0, 0),
                        projected(0.9f, 0.1f, 0.5f, 1.0f, rgba(50, 200, 100, 255), 64, 8),
                        projected(0.3f, -0.8f, 0.5f, 1.6f, rgba(100, 50, 200, 255), 16, 32)},
       true);
}

// Alpha-blended particles with palette and compressed textures, alpha test and
// texture functions that stay on the generic path (blocks decoded on demand).
void scene_particles() {
  raster_test_reset();
  make_textures();
  Lcg r{23};
  set_reg(0x21, 1);
  set_reg(0x22, 1);
  set_reg(0xDB, 6 | (0x10 << 8) | (0xFF << 16));
  std::vector<RasterVertex> quads;
  for (int i = 0; i < 300; i++) {
    float x = (float)(r.next() % 460), y = (float)(r.next() % 250), s = 8 + (float)(r.next() % 40);
    u32 c = r.color(64, 127);
    quads.push_back(through_vertex(x, y, 0, c, 0, 0));
    quads.push_back(through_vertex(x + s, y + s, 0, c, 64, 64));
  }
  set_texture(kTexDxt, 6, 6, 64, 10);
  set_reg(0xC6, 0x101);
  set_reg(0xC9, 0 | 0x100);
  set_reg(0xDF, 0x032);
  draw(PRIM_SPRITES, std::vector<RasterVertex>(quads.begin(), quads.begin() + 200), true);
  set_reg(0xDF, 0x0A2 | 0x000);  // source alpha, fixed destination
  set_reg(0xE1, 0x808080);
  set_texture(kTexClut, 7, 6, 128, 5);
  set_reg(0xC5, 1 | (0xFF << 8));
  set_reg(0xC9, 1 | 0x100);  // decal: generic path
  draw(PRIM_SPRITES, std::vector<RasterVertex>(quads.begin() + 200, quads.begin() + 400), true);
  set_reg(0xC9, 2 | 0x100);  // blend with the environment colour
  set_reg(0xCA, 0x3060C0);
  set_reg(0xDF, 0x4A2);      // absolute difference
  draw(PRIM_SPRITES, std::vector<RasterVertex>(quads.begin() + 400, quads.end()), true);
}

// A 5551 frame buffer with stencil, clear mode and lines.
void scene_stencil16() {
  raster_test_reset(1);
  set_reg(0xD3, 1 | 0x700);
  draw(PRIM_SPRITES, {through_vertex(0, 0, 0, rgba(20, 40, 60, 0)), through_vertex(480, 272, 0, rgba(20, 40, 60, 0))}, false);
  set_reg(0xD3, 0);
  set_reg(0x24, 1);
  set_reg(0xDC, 1 | (0xFF << 8) | (0xFF << 16));
  set_reg(0xDD, 2 << 16);  // pass: replace with 255
  draw(PRIM_TRIANGLES, {through_vertex(100, 20, 0, 0xFF0000FF), through_vertex(380, 60, 0, 0xFF00FF00), through_vertex(200, 250, 0, 0xFFFF0000)}, false);
  set_reg(0xDC, 2 | (0xFF << 8) | (0xFF << 16));  // equal to 255: inside the triangle only
  set_reg(0xDD, 0);
  draw(PRIM_SPRITES, {through_vertex(50, 50, 0, rgba(250, 250, 0, 255)), through_vertex(430, 200, 0, rgba(250, 250, 0, 255))}, false);
  set_reg(0x24, 0);
  std::vector<RasterVertex> lines;
  for (int i = 0; i < 40; i++) {
    lines.push_back(through_vertex((float)(i * 12), 0, 0, rgba(255, i * 6, 0, 255)));
    lines.push_back(through_vertex((float)(479 - i * 12), 271, 0, rgba(0, i * 6, 255, 255)));
  }
  draw(PRIM_LINES, lines, false);
  draw(PRIM_POINTS, {through_vertex(5, 5, 0, 0xFFFFFFFF), through_vertex(6.7f, 5, 0, 0xFFFFFFFF)}, false);
}

struct Scene {
  const char* name;
  void (*build)();
  u32 fb_format;
  u64 golden;
};

const Scene kScenes[] = {
    {"sprites", scene_sprites, 3, 0xba8272f3a7349794ull},
    {"meshes", scene_meshes, 3, 0xb65f5e86c33c69b9ull},
    {"perspective", scene_perspective, 3, 0x70d92b9130fd47f4ull},
    {"particles", scene_particles, 3, 0x480c13c0ea4c51c2ull},
    {"stencil16", scene_stencil16, 1, 0xef9d8d97ef012d46ull},
};

TEST(RasterScenes, GoldenHashes) {
  for (const Scene& s : kScenes) {
    g_raster_force_generic = false;
    s.build();
    u64 h = frame_hash(s.fb_format);
    printf("scene %s hash 0x%016llx (threads %d)\n", s.name, (unsigned long long)h, raster_thread_count());
    EXPECT_EQ(h, s.golden) << s.name;
  }
}

TEST(RasterScenes, ScaledPassHash) {
  res_set_scale(2);
  // No time budget: what is drawn must not depend on the machine's speed.
  res_spent_us = 0;
  const double budget = res_budget_us;
  res_budget_us = 1e18;
  raster_test_reset();
  set_reg(0x9D, 480);
  set_reg(0x9F, 480);
  make_textures();
  texture_a(true);
  std::vector<RasterVertex> v = {through_vertex(13.5f, 7.25f, 0, 0xFFFFFFFF, 0, 0), through_vertex(400, 250, 0, 0xFFFFFFFF, 64, 64)};
  raster_setup_state(true);
  RasterBatch b = make_batch(PRIM_SPRITES, v);
  raster_batch(b);
  res_scaled_pass(b);
  std::vector<RasterVertex> t = {through_vertex(0, 0, 0, 0xFF0000FF), through_vertex(479, 40, 0, 0xFF00FF00), through_vertex(100, 271, 0, 0xFFFF0000)};
  raster_setup_state(false);
  RasterBatch tb = make_batch(PRIM_TRIANGLES, t);
  raster_batch(tb);
  res_scaled_pass(tb);
  const ScaledFrame& rec = g_scaled_frames[0];
  ASSERT_EQ(rec.scale, 2);
  u64 h = 1469598103934665603ull;
  for (u32 c : rec.color) h = (h ^ c) * 1099511628211ull;
  printf("scaled hash 0x%016llx\n", (unsigned long long)h);
  EXPECT_EQ(h, 0x86d9946aa8b8fb7bull);
  res_budget_us = budget;
  res_set_scale(1);
}

struct Differences {
  int total;   // pixels that differ at all
  int beyond;  // pixels with a channel more than 2 apart (coverage, not rounding)
};

// Pixels that differ between the fast spans and the generic path.
Differences differing_pixels(void (*build)()) {
  g_raster_force_generic = true;
  build();
  std::vector<u32> generic;
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) generic.push_back(fb_pixel(x, y));
  g_raster_force_generic = false;
  build();
  Differences d{0, 0};
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) {
      u32 a = fb_pixel(x, y), b = generic[(size_t)y * 480 + x];
      if (a == b) continue;
      d.total++;
      int worst = 0;
      for (int i = 0; i < 4; i++) worst = std::max(worst, abs((int)ch(a, i) - (int)ch(b, i)));
      d.beyond += worst > 2;
    }
  return d;
}

// Dyadic scenes: coordinates, gradients and weights are exact in binary.
void scene_dyadic() {
  raster_test_reset();
  make_textures();
  texture_a(false);
  draw(PRIM_SPRITES, {through_vertex(0, 0, 0, 0xFFFFFFFF, 0, 0), through_vertex(256, 128, 0, 0xFFFFFFFF, 128, 64)}, true);
  texture_a(true, 0);
  set_reg(0x21, 1);
  set_reg(0xDF, 0x032);
  draw(PRIM_SPRITES, {through_vertex(256, 0, 0, rgba(255, 128, 64, 160), 0, 0), through_vertex(384, 256, 0, rgba(255, 128, 64, 160), 32, 128)}, true);
  set_reg(0x23, 1);
  set_reg(0xDE, 1);
  draw(PRIM_TRIANGLES, {through_vertex(0, 128, 16, rgba(255, 0, 0, 255), 0, 0), through_vertex(256, 128, 16, rgba(0, 255, 0, 128), 64, 0),
                        through_vertex(0, 256, 1024, rgba(0, 0, 255, 64), 0, 64)}, true);
  set_reg(0x21, 0);
  draw(PRIM_TRIANGLES, {through_vertex(384, 0, 0, rgba(255, 0, 0, 255)), through_vertex(448, 0, 0, rgba(0, 255, 0, 255)),
                        through_vertex(384, 128, 0, rgba(0, 0, 255, 255))}, false);
}

TEST(RasterScenes, FastPathMatchesGenericWhereExact) {
  EXPECT_EQ(differing_pixels(scene_dyadic).total, 0);
}

// Modulate by white without the texture's alpha, on texel-aligned sprites and a
// triangle: each pixel shows its texel's colour with alpha 255, whatever the
// texel's own alpha (texture A has alpha below 255 in half its 8 x 8 blocks).
void scene_white_modulate_without_texture_alpha() {
  raster_test_reset();
  make_textures();
  for (bool linear : {false, true}) {
    texture_a(linear);
    set_reg(0xC9, 0);  // modulate, the texture's alpha left out
    raster_setup_state(true);
    tex_decode_full(*g_raster.tex);  // whole: the fast spans may draw it
    const float x = linear ? 64 : 0;
    draw(PRIM_SPRITES, {through_vertex(x, 0, 0, 0xFFFFFFFF, 0, 0), through_vertex(x + 64, 64, 0, 0xFFFFFFFF, 64, 64)}, true);
  }
  draw(PRIM_TRIANGLES, {through_vertex(128, 0, 0, 0xFFFFFFFF, 0, 0), through_vertex(192, 0, 0, 0xFFFFFFFF, 64, 0),
                        through_vertex(128, 64, 0, 0xFFFFFFFF, 0, 64)}, true);
}

TEST(RasterScenes, ModulateByWhiteWithoutTextureAlphaMatchesGeneric) {
  EXPECT_EQ(differing_pixels(scene_white_modulate_without_texture_alpha).total, 0);
  texture_a(false);
  set_reg(0xC9, 0);
  raster_setup_state(true);
  EXPECT_TRUE(raster_fast_path_ok()) << "the fast spans drew the scene";
  int wrong = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      const u32 texel = guest_read32(kTexA + 4 * (u32)(y * 64 + x)), want = texel | 0xFF000000u;
      wrong += fb_pixel(x, y) != want || fb_pixel(64 + x, y) != want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(RasterScenes, FastPathNearGenericOtherwise) {
  struct Case {
    const char* name;
    void (*build)();
    int limit;        // pixels allowed to differ by more than rounding
    int total_limit;  // pixels allowed to differ at all
  } cases[] = {{"sprites", scene_sprites, 0, 480 * 272},
               {"meshes", scene_meshes, 0, 480 * 272},
               {"perspective", scene_perspective_mild, 0, 480 * 272},
               {"perspective, crossing the near plane", scene_perspective, 4, 400}};
  for (const Case& c : cases) {
    Differences d = differing_pixels(c.build);
    printf("scene %s: %d pixels differ between the fast and the generic path, %d by more than 2\n", c.name, d.total,
           d.beyond);
    EXPECT_LE(d.beyond, c.limit) << c.name;
    EXPECT_LE(d.total, c.total_limit) << c.name;
  }
}

// One state of the fast spans: texturing (0 none, 1 nearest, 2 bilinear), blend
// function word (0: blending off), depth and alpha tests, texture function word,
// clamped texture axes.
struct SpanCase {
  int tex;
  u32 blend;
  bool depth, alpha;
  u32 tfunc;
  bool clamp;
};

// Sprites of every width from 1 to 40 pixels (float and fixed-point texture steps,
// mirrored ones, coordinates past the texture's edges, just below a texel
// centre, or not numbers)
// and triangles (Gouraud,
// flat, white, perspective), on a frame and depth buffer of noise.
void scene_spans(const SpanCase& c) {
  raster_test_reset();
  make_textures();
  Lcg r{31};
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) {
      set_fb_pixel(x, y, r.color(0, 255));
      set_z_value(x, y, (u16)r.next());
    }
  if (c.tex) {
    set_texture(kTexA, 6, 6, 64, 3);
    set_reg(0xC6, c.tex == 2 ? 0x101 : 0);
    set_reg(0xC7, c.clamp ? 0x101 : 0);
    set_reg(0xC9, c.tfunc);
  }
  set_reg(0x21, c.blend ? 1 : 0);
  set_reg(0xDF, c.blend);
  set_reg(0xE1, 0x406080);
  set_reg(0x23, c.depth);
  set_reg(0xDE, 4);
  set_reg(0x22, c.alpha);
  set_reg(0xDB, 6 | (0x70 << 8) | (0xF0 << 16));
  // Colours: white, opaque, clear, or anything.
  auto color = [&r]() {
    switch (r.next() % 4) {
      case 0: return 0xFFFFFFFFu;
      case 1: return r.color(255, 0);
      case 2: return r.color(0, 0);
      default: return r.color(0, 255);
    }
  };
  std::vector<RasterVertex> sprites;
  for (int w = 1; w <= 40; w++) {
    float x = (float)(r.next() % 430), y = (float)(r.next() % 230), h = 1 + (float)(r.next() % 30);
    float u0 = (float)(r.next() % 80) - 10 + (w % 3 ? 0.0f : r.unit()), v0 = (float)(r.next() % 80) - 10;
    float du = w % 2 ? (float)w : 37.3f, dv = (w % 5 ? 1 : -1) * h * 1.7f;
    if (w == 40) {  // just below a texel centre: a bilinear weight of 256
      u0 = v0 = 0.49999997f;
      du = dv = 0;
    }
    if (w == 39) u0 = INFINITY;  // the steps then NaN
    float z = (float)(r.next() % 65536);
    u32 col = color();
    if (w % 7 == 0) sprites.insert(sprites.end(), {through_vertex(x + w, y, z, col, u0, v0), through_vertex(x, y + h, z, col, u0 + du, v0 + dv)});
    else sprites.insert(sprites.end(), {through_vertex(x, y, z, col, u0, v0), through_vertex(x + w, y + h, z, col, u0 + du, v0 + dv)});
  }
  draw(PRIM_SPRITES, sprites, c.tex != 0);
  std::vector<RasterVertex> tris;
  for (int i = 0; i < 24; i++) {
    float x = (float)(r.next() % 400), y = (float)(r.next() % 200), s = 4 + (float)(r.next() % 70);
    u32 ca = color(), cb = i % 3 ? color() : ca, cc = i % 3 ? color() : ca;
    auto vertex = [&](float vx, float vy, u32 col) {
      RasterVertex v = through_vertex(vx, vy, (float)(r.next() % 65536), col, (float)(r.next() % 90) - 13, (float)(r.next() % 90) - 13);
      if (i % 4 == 3) v.q = 0.5f + r.unit();
      return v;
    };
    tris.push_back(vertex(x, y, ca));
    tris.push_back(vertex(x + s, y + r.unit() * s, cb));
    tris.push_back(vertex(x + r.unit() * s, y + s, cc));
  }
  draw(PRIM_TRIANGLES, tris, c.tex != 0, false);
}

TEST(RasterScenes, FourPixelSpansMatchOnePixelSpans) {
  std::vector<SpanCase> cases;
  for (int tex = 0; tex < 3; tex++)
    for (u32 blend : {0u, 0x032u, 0x1A5u, 0x4A2u})
      for (int tests = 0; tests < 4; tests++) cases.push_back({tex, blend, (tests & 1) != 0, (tests & 2) != 0, 0x100, false});
  // Texture functions: modulate without the texture's alpha, doubled, replace with
  // and without it; clamped axes.
  for (u32 tfunc : {0x000u, 0x10100u, 0x003u, 0x103u})
    for (int tex = 1; tex < 3; tex++) cases.push_back({tex, 0x032, false, false, tfunc, tex == 2});
  for (const SpanCase& c : cases) {
    g_raster_single_pixels = true;
    scene_spans(c);
    u64 one = frame_hash();
    g_raster_single_pixels = false;
    scene_spans(c);
    EXPECT_EQ(frame_hash(), one) << "texturing " << c.tex << ", blend 0x" << std::hex << c.blend << ", depth "
                                 << c.depth << ", alpha " << c.alpha << ", tfunc 0x" << c.tfunc;
  }
}

TEST(RasterScenes, WritesOneFrameAsPicture) {
  scene_perspective();
  // In the test's own build folder, wherever the test is started from.
  EXPECT_TRUE(write_frame_bmp(HM_TEST_OUTPUT_DIR "/raster_scene.bmp"));
}

}  // namespace
