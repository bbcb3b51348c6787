// Synthetic scenes built as command lists (shared by the software tests and
// the GPU front end's tests): textures, palettes, and four scenes with the
// software rasterizer's golden hashes.
#pragma once

#include <cstdio>
#include <initializer_list>

#include "../ge/ge_test_util.h"
#include "raster_test_util.h"

namespace list_scenes {

inline constexpr u32 kTex8888 = 0x08300000;  // 64 x 64
inline constexpr u32 kTexClut8 = 0x08310000;  // 64 x 64, 8-bit indices
inline constexpr u32 kTexClut4 = 0x08320000;  // 16 x 16, 4-bit indices
inline constexpr u32 kPalette8888 = 0x08380000;
inline constexpr u32 kPalette565 = 0x08381000;

inline constexpr u32 kThroughColorS16 = kVtThrough | kVtCol8888 | kVtPosS16;             // 12 bytes
inline constexpr u32 kThroughSprite = kVtThrough | kVtTexU16 | kVtCol8888 | kVtPosS16;   // 16 bytes
inline constexpr u32 kColorFloat = kVtCol8888 | kVtPosFloat;                             // 16 bytes
inline constexpr u32 kTexColorFloat = kVtTexFloat | kVtCol8888 | kVtPosFloat;            // 24 bytes

inline u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

inline VertexBytes through_color(int x, int y, int z, u32 color) {
  return VertexBytes().u32s({color}).u16s({x, y, z}).pad(2);
}
inline VertexBytes through_sprite(int x, int y, int u, int v, u32 color) {
  return VertexBytes().u16s({u, v}).u32s({color}).u16s({x, y, 0}).pad(2);
}
inline VertexBytes color_float(float x, float y, float z, u32 color) { return VertexBytes().u32s({color}).floats({x, y, z}); }
inline VertexBytes tex_color_float(float x, float y, float z, float u, float v, u32 color) {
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

inline void make_textures() {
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
inline void scene_palette_sprites(ListScene& s) {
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
inline void scene_blended_triangles(ListScene& s) {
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
inline void scene_depth_triangles(ListScene& s) {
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
inline constexpr u32 kBackground = 0xFF282828;
inline void scene_near_clip(ListScene& s) {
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

inline const Scene kScenes[] = {
    {"palette sprites", scene_palette_sprites, 0xa9c5caf230df23daull},
    {"blended triangles", scene_blended_triangles, 0xe59a4a18bdc9975eull},
    {"depth triangles", scene_depth_triangles, 0xf6357e3ef1c31fd2ull},
    {"near clip", scene_near_clip, 0xcfa1ff225f979ec8ull},
};

inline void draw_scene(void (*build)(ListScene&)) {
  ge_test_reset();
  make_textures();
  ListScene s;
  build(s);
  s.run();
}

}  // namespace list_scenes
