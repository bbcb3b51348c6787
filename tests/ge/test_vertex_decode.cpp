// Vertex layout, component decoding, skinning, transform and lighting, against
// values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "ge/ge_state.h"
#include "ge/vertex_decode.h"
#include "support/ge_list_builder.h"

namespace {

// Keeps only the low 24 bits, the width of a register's data, so a wider value passed by a case is
// cut off rather than spilling into the bits above.
void set(u32 reg, u32 data) { g_ge_state.reg[reg] = data & 0xFFFFFF; }
// Stores the float as register data through ge_float_data, the same encoding decode reads back, so
// cases can write values such as 2.0 or -1.0 directly.
void setf(u32 reg, float f) { g_ge_state.reg[reg] = ge_float_data(f); }

// Identity world, view and projection; viewport scale 1 and centre 0.
void identity_state() {
  // Resets the whole state first, so registers, matrices and bones a previous case set do not leak
  // into the next one.
  g_ge_state = GeState{};
  pass_scale = 1;
  // Twelve floats: the images of the x, y and z axes, three each, then the translation in 9 to 11,
  // as turned_and_moved_world and the skinning test's bones[12 + 9] show.
  const float id34[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 12; i++) g_ge_state.world[i] = g_ge_state.view[i] = id34[i];
  // Indices 0, 5, 10 and 15 are the 4 x 4 projection's diagonal, so w comes out 1 and the divide
  // changes nothing.
  for (int i = 0; i < 4; i++) g_ge_state.proj[5 * i] = 1;
  // Sets the scale registers to 1, among them 0x43 (y's viewport scale, per the viewport test) and
  // 0x48 and 0x49 (the texture scales), so positions and uv pass through as decoded.
  for (u32 r : {0x42u, 0x43u, 0x44u, 0x48u, 0x49u}) setf(r, 1.0f);
}

RasterVertex decode(u32 vtype, const VertexBytes& bytes) {
  VertexFormat f = vertex_format(vtype);
  // Checks the case's bytes against the layout's size, so a mistyped case fails here with its
  // vtype in hex instead of decoding shifted fields.
  EXPECT_EQ(bytes.bytes.size(), f.size) << "test vertex does not match the layout of " << std::hex << vtype;
  RasterVertex v;
  vertex_decode(v, bytes.bytes.data(), f, f.col_off, f.tex_off, f.pos_off, f.wt_off);
  return v;
}

// Each component is aligned to its own element size, and the vertex size to the largest element in
// it.
TEST(VertexFormat, OffsetsAndSizes) {
  struct Case {
    u32 vtype;
    u32 wt, tex, col, nrm, pos, size;
  } cases[] = {
      {kVtPosS8, 0, 0, 0, 0, 0, 3},
      {kVtTexU8 | kVtPosS8, 0, 0, 0, 0, 2, 5},
      {kVtTexU8 | kVtPosS16, 0, 0, 0, 0, 2, 8},
      {kVtWtU8 | vt_weights(3) | kVtTexU16 | kVtCol565 | kVtNrmS8 | kVtPosS16, 0, 4, 8, 10, 14, 20},
      {kVtWtFloat | kVtTexU8 | kVtCol8888 | kVtNrmS16 | kVtPosFloat, 0, 4, 8, 12, 20, 32},
      {kVtCol5551 | kVtPosFloat, 0, 0, 0, 0, 4, 16},
      {kVtWtU16 | vt_weights(2) | kVtCol4444 | kVtNrmS8 | kVtPosS8, 0, 0, 4, 6, 9, 12},
      {kVtTexFloat | kVtCol8888 | kVtNrmFloat | kVtPosFloat | kVtWtFloat | vt_weights(8), 0, 32, 40, 44, 56, 68},
  };
  // Worked case: three u8 weights take 0 to 2, the u16 uv aligns to 4 and ends at 8, the 565
  // colour takes 8 and 9, the s8 normal 10 to 12, and the s16 position aligns to 14 and ends at
  // 20, which is already a multiple of 2.
  for (const Case& c : cases) {
    VertexFormat f = vertex_format(c.vtype);
    SCOPED_TRACE(::testing::Message() << std::hex << c.vtype);
    EXPECT_EQ(f.wt_off, c.wt);
    EXPECT_EQ(f.tex_off, c.tex);
    EXPECT_EQ(f.col_off, c.col);
    EXPECT_EQ(f.nrm_off, c.nrm);
    EXPECT_EQ(f.pos_off, c.pos);
    EXPECT_EQ(f.size, c.size);
  }
}

struct DecodeCase {
  const char* what;
  u32 vtype;
  VertexBytes bytes;
  float x, y, z, u, v;
  u32 color;
  // 0 when the layout has no colour; such a vertex takes the material ambient colour instead,
  // 0x40302010 in the component test.
  int has_color;
};

TEST(VertexDecode, ComponentFormats) {
  const u32 T = kVtThrough;
  // Colour channels scale by 255 over their maximum and are truncated, not bit-replicated: 5-bit
  // green 0x10 gives 16 * 255 / 31 = 131.6, so 0x83; 6-bit green 32 gives 129.5, so 0x81; 5-bit
  // red 1 gives 8. A 4444 nibble n becomes n * 17, so 0x1234 gives 0x11223344. Transformed s16
  // divides by 32768 (0xC000 is -16384, so -0.5), s8 by 128, and unsigned u8 uv 0xFF gives
  // 255/128.
  const DecodeCase cases[] = {
      {"through s16: x and y signed, z unsigned", T | kVtPosS16, VertexBytes().u16s({0xFFFF, 10, 0xFFFF}),
       -1, 10, 65535, 0, 0, 0x40302010, 0},
      {"through s8 with raw u8 uv", T | kVtTexU8 | kVtPosS8, VertexBytes().u8s({7, 9, 0xFE, 3, 0xFC}),
       -2, 3, -4, 7, 9, 0x40302010, 0},
      {"through float with raw u16 uv", T | kVtTexU16 | kVtPosFloat,
       VertexBytes().u16s({300, 65535}).floats({1.5f, -2.25f, 0.75f}), 1.5f, -2.25f, 0.75f, 300, 65535,
       0x40302010, 0},
      {"5551 with bit 15 clear", T | kVtCol5551 | kVtPosS16, VertexBytes().u16s({0x7FFF, 1, 2, 3}),
       1, 2, 3, 0, 0, 0x00FFFFFF, 1},
      {"5551 with bit 15 set", T | kVtCol5551 | kVtPosS16, VertexBytes().u16s({0x8000 | 0x1F | (0x10 << 5), 0, 0, 0}),
       0, 0, 0, 0, 0, 0xFF0083FF, 1},
      {"4444 0xF000", T | kVtCol4444 | kVtPosS16, VertexBytes().u16s({0xF000, 0, 0, 0}), 0, 0, 0, 0, 0,
       0xFF000000, 1},
      {"4444 channels", T | kVtCol4444 | kVtPosS16, VertexBytes().u16s({0x1234, 0, 0, 0}), 0, 0, 0, 0, 0,
       0x11223344, 1},
      {"565 blue", T | kVtCol565 | kVtPosS16, VertexBytes().u16s({0xF800, 0, 0, 0}), 0, 0, 0, 0, 0, 0xFFFF0000, 1},
      {"565 green half", T | kVtCol565 | kVtPosS16, VertexBytes().u16s({32 << 5 | 1, 0, 0, 0}), 0, 0, 0, 0, 0,
       0xFF008108, 1},
      {"8888 word", T | kVtCol8888 | kVtPosFloat, VertexBytes().u32s({0x80402010}).floats({0, 0, 0}), 0, 0, 0, 0,
       0, 0x80402010, 1},
      {"transformed s16 scales by 2^-15", kVtPosS16, VertexBytes().u16s({0x4000, 0xC000, 0x2000}), 0.5f, -0.5f,
       0.25f, 0, 0, 0x40302010, 0},
      {"transformed s8 scales by 2^-7", kVtPosS8, VertexBytes().u8s({0x40, 0xC0, 0x7F}), 0.5f, -0.5f,
       127.0f / 128.0f, 0, 0, 0x40302010, 0},
      {"transformed u16 uv scales by 2^-15", kVtTexU16 | kVtPosS16,
       VertexBytes().u16s({0x4000, 0x8000, 0, 0, 0}), 0, 0, 0, 0.5f, 1.0f, 0x40302010, 0},
      {"transformed u8 uv scales by 2^-7", kVtTexU8 | kVtPosS8, VertexBytes().u8s({0x40, 0xFF, 0, 0, 0}), 0, 0,
       0, 0.5f, 255.0f / 128.0f, 0x40302010, 0},
  };
  // identity_state runs on every case, so the two material registers below have to be set again
  // each time.
  for (const DecodeCase& c : cases) {
    identity_state();
    set(0x55, 0x302010);  // material ambient: the colour of vertices without one
    set(0x58, 0x40);
    RasterVertex v = decode(c.vtype, c.bytes);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(v.x, c.x);
    EXPECT_EQ(v.y, c.y);
    EXPECT_EQ(v.z, c.z);
    EXPECT_EQ(v.u, c.u);
    EXPECT_EQ(v.v, c.v);
    EXPECT_EQ(v.color, c.color);
    EXPECT_EQ(v.has_color, c.has_color);
    // Through vertices skip projection entirely, which leaves clip[3] at 0 and q at 1.
    const bool through = c.vtype & kVtThrough;
    EXPECT_EQ(v.projected, through ? 0 : 1);
    EXPECT_EQ(v.q, 1.0f);
    if (through) {
      EXPECT_EQ(v.clip[3], 0.0f);
    }
  }
}

TEST(VertexDecode, TextureScaleAndOffset) {
  identity_state();
  setf(0x48, 2.0f);
  setf(0x49, 0.5f);
  setf(0x4A, 0.25f);
  setf(0x4B, -1.0f);
  // u is 0x40 / 128 = 0.5, scaled by 2 and offset by 0.25, giving 1.25; v is 0x80 / 128 = 1.0,
  // times 0.5 minus 1, giving -0.5.
  RasterVertex v = decode(kVtTexU8 | kVtPosS8, VertexBytes().u8s({0x40, 0x80, 0, 0, 0}));
  EXPECT_EQ(v.u, 1.25f);
  EXPECT_EQ(v.v, -0.5f);
}

TEST(VertexDecode, Skinning) {
  identity_state();
  for (int b = 0; b < 8; b++) {
    const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 12; i++) g_ge_state.bones[12 * b + i] = m[i];
  }
  // Three weights of 0.5 on identity bones: the position scaled by 1.5.
  RasterVertex v = decode(kVtWtU8 | vt_weights(3) | kVtPosFloat, VertexBytes().u8s({64, 64, 64}).pad(1).floats({2, 4, 8}));
  EXPECT_EQ(v.x, 3.0f);
  EXPECT_EQ(v.y, 6.0f);
  EXPECT_EQ(v.z, 12.0f);
  // A zero weight adds nothing even when its bone translates.
  g_ge_state.bones[12 + 9] = 100.0f;
  v = decode(kVtWtFloat | vt_weights(2) | kVtPosFloat, VertexBytes().floats({1.0f, 0.0f, 2, 4, 8}));
  EXPECT_EQ(v.x, 2.0f);
  v = decode(kVtWtU16 | vt_weights(2) | kVtPosFloat, VertexBytes().u16s({0x4000, 0x4000}).floats({2, 4, 8}));
  // A u16 weight of 0x4000 is 0.5, so x = 0.5 * 2 + 0.5 * (2 + 100) = 52.
  EXPECT_EQ(v.x, 2.0f + 50.0f) << "half of the translated bone";
}

TEST(VertexDecode, ViewportAndProjection) {
  identity_state();
  set(0x4C, 0x8000);  // 2048 pixels
  setf(0x45, 100.0f);
  setf(0x46, 50.0f);
  setf(0x43, -2.0f);
  RasterVertex v = decode(kVtPosFloat, VertexBytes().floats({1, 1, 0}));
  // x = 1 * 1 + 100 - 2048, and y = 1 * -2 (0x43) + 50 (0x46).
  EXPECT_EQ(v.x, 1.0f + 100.0f - 2048.0f);
  EXPECT_EQ(v.y, -2.0f + 50.0f);
  // w comes from the projection's last row: a w of zero or below divides by 10^-6.
  g_ge_state.proj[15] = 0.0f;
  // With proj[15] at 0, w is 0 and is replaced by 1e-6, so the clip x of 1e-6 divides back to 1
  // and q becomes 10^6.
  v = decode(kVtPosFloat, VertexBytes().floats({1e-6f, 0, 0}));
  EXPECT_EQ(v.q, 1.0f / 1e-6f);
  EXPECT_FLOAT_EQ(v.x, 1.0f + 100.0f - 2048.0f);
  g_ge_state.proj[15] = -3.0f;
  v = decode(kVtPosFloat, VertexBytes().floats({0, 0, 0}));
  EXPECT_EQ(v.q, 1.0f / 1e-6f);
  // A scaled software pass multiplies x and y only.
  g_ge_state.proj[15] = 1.0f;
  set(0x4C, 0);
  pass_scale = 3;
  v = decode(kVtPosFloat, VertexBytes().floats({1, 1, 5}));
  pass_scale = 1;
  // x = (1 + 100) * 3 = 303 and y = (-2 + 50) * 3 = 144, while z stays 5.
  EXPECT_EQ(v.x, 303.0f);
  EXPECT_EQ(v.y, 144.0f);
  EXPECT_EQ(v.z, 5.0f);
}

struct LightCase {
  const char* what;
  void (*setup)();
  u32 vtype;
  VertexBytes bytes;
  u32 color;
};

// World turned a quarter about z and moved by (5, 0, 0): the model's x normal
// points along world y, untouched by the move (w = 0), and the model's origin
// sits at world (5, 0, 0), where point lights measure their distance from.
void turned_and_moved_world() {
  const float m[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 0, 0};
  for (int i = 0; i < 12; i++) g_ge_state.world[i] = m[i];
}

// Every lighting case starts from this. The expected alphas follow the ambient material's alpha:
// 0x80 in the first case, the vertex's 0xFF in the second, and 0 wherever 0x58 was left unset.
void light_base() {
  set(0x17, 1);
  set(0x5D, 0xFF);
}

TEST(VertexDecode, Lighting) {
  const LightCase cases[] = {
      {"no light: global ambient x ambient material + emissive",
       [] {
         // Full global ambient times the material's 0x80 gives 0x80 in each channel, and the
         // emissive 0x10 adds to red only, giving 0x90 in the low byte.
         light_base();
         set(0x5C, 0xFFFFFF);
         set(0x55, 0x808080);
         set(0x58, 0x80);
         set(0x54, 0x000010);
       },
       kVtPosFloat, VertexBytes().floats({0, 0, 0}), 0x80808090},
      {"vertex colour as ambient material",
       [] {
         light_base();
         set(0x53, 1);
         set(0x5C, 0x808080);
       },
       kVtCol8888 | kVtPosFloat, VertexBytes().u32s({0xFFFFFFFF}).floats({0, 0, 0}), 0xFF808080},
      {"directional diffuse",
       [] {
         light_base();
         set(0x18, 1);
         // Light 0 at z 2 normalises to (0, 0, 1), so N . L = 1 and the full light times the 0x40
         // diffuse gives 0x40.
         setf(0x65, 2.0f);  // light 0 along +z, normalised
         set(0x90, 0xFFFFFF);
         set(0x56, 0x404040);
       },
       kVtNrmFloat | kVtPosFloat, VertexBytes().floats({0, 0, 1, 0, 0, 0}), 0x00404040},
      {"light behind the surface gives no diffuse",
       [] {
         light_base();
         set(0x18, 1);
         setf(0x65, -1.0f);
         set(0x90, 0xFFFFFF);
         set(0x56, 0xFFFFFF);
       },
       kVtNrmFloat | kVtPosFloat, VertexBytes().floats({0, 0, 1, 0, 0, 0}), 0x00000000},
      {"light behind the surface takes nothing from the ambient colour",
       [] {
         light_base();
         set(0x5C, 0x404040);
         set(0x55, 0xFFFFFF);
         set(0x18, 1);
         setf(0x65, -1.0f);
         set(0x90, 0xFFFFFF);
         set(0x56, 0xFFFFFF);
       },
       kVtNrmFloat | kVtPosFloat, VertexBytes().floats({0, 0, 1, 0, 0, 0}), 0x00404040},
      {"negated normal",
       [] {
         light_base();
         set(0x51, 1);
         set(0x18, 1);
         setf(0x65, -1.0f);
         set(0x90, 0xFFFFFF);
         set(0x56, 0xFFFFFF);
       },
       kVtNrmFloat | kVtPosFloat, VertexBytes().floats({0, 0, 1, 0, 0, 0}), 0x00FFFFFF},
      {"powered diffuse: 0.8 squared",
       [] {
         light_base();
         set(0x18, 1);
         set(0x5F, 2);
         setf(0x63, 3.0f);
         setf(0x65, 4.0f);  // (0.6, 0, 0.8) once normalised
         // With 0x5B = 2 as the power, 0.8^2 = 0.64, and 0.64 * 255 = 163.2, which is 0xA3.
         setf(0x5B, 2.0f);
         set(0x90, 0xFFFFFF);
         set(0x56, 0xFFFFFF);
       },
       kVtNrmFloat | kVtPosFloat, VertexBytes().floats({0, 0, 1, 0, 0, 0}), 0x00A3A3A3},
      {"specular along the normal",
       [] {
         light_base();
         set(0x18, 1);
         set(0x5F, 1);
         setf(0x65, 1.0f);
         // Light and normal both lie along z, so the highlight is at its peak and 1^8 = 1; the
         // blue specular light 0xFF times the material's 0x80 leaves 0x80 in blue alone.
         setf(0x5B, 8.0f);
         set(0x91, 0x0000FF);
         set(0x57, 0x000080);
       },
       kVtNrmFloat | kVtPosFloat, VertexBytes().floats({0, 0, 1, 0, 0, 0}), 0x00000080},
      {"point light attenuated by 1/(1 + d)",
       [] {
         light_base();
         set(0x18, 1);
         set(0x5F, 0x100);
         setf(0x65, 3.0f);  // distance 3
         setf(0x7B, 1.0f);
         // 1 / (1 + 3) is a quarter of full light, 0x40.
         setf(0x7C, 1.0f);
         set(0x90, 0xFFFFFF);
         set(0x56, 0xFFFFFF);
       },
       kVtNrmFloat | kVtPosFloat, VertexBytes().floats({0, 0, 1, 0, 0, 0}), 0x00404040},
      {"point light whose attenuation sum is below 1 never brightens beyond its colour",
       [] {
         light_base();
         set(0x18, 1);
         set(0x5F, 0x100);
         setf(0x65, 3.0f);
         // The attenuation factor is capped at 1, so the 0x404040 diffuse comes through unchanged.
         setf(0x7B, 0.5f);  // 1 / 0.5 would double the light
         set(0x90, 0xFFFFFF);
         set(0x56, 0x404040);
       },
       kVtNrmFloat | kVtPosFloat, VertexBytes().floats({0, 0, 1, 0, 0, 0}), 0x00404040},
      {"point light attenuated by the square of its distance: 1/d^2 at d = 2",
       [] {
         light_base();
         set(0x18, 1);
         set(0x5F, 0x100);
         setf(0x65, 2.0f);
         // 1 / 2^2 is again a quarter of full light, 0x40.
         setf(0x7D, 1.0f);
         set(0x90, 0xFFFFFF);
         set(0x56, 0xFFFFFF);
       },
       kVtNrmFloat | kVtPosFloat, VertexBytes().floats({0, 0, 1, 0, 0, 0}), 0x00404040},
      {"spot light outside its cut-off",
       [] {
         light_base();
         set(0x18, 1);
         set(0x5F, 0x200);
         setf(0x65, 1.0f);
         setf(0x71, 1.0f);  // pointing away from the vertex
         // The light at z 1 shines toward the vertex along -z, while the spot points along +z: the
         // cosine of -1 is below the cut-off of 0.5, so no light reaches it.
         setf(0x8B, 0.5f);
         set(0x90, 0xFFFFFF);
         set(0x56, 0xFFFFFF);
       },
       kVtNrmFloat | kVtPosFloat, VertexBytes().floats({0, 0, 1, 0, 0, 0}), 0x00000000},
      {"spot light inside its cut-off",
       [] {
         light_base();
         set(0x18, 1);
         set(0x5F, 0x200);
         setf(0x65, 1.0f);
         setf(0x71, -1.0f);  // pointing at the vertex
         setf(0x8B, 0.5f);
         // The cosine is 1 here, and 1^4 = 1, so the spot gives full light.
         setf(0x87, 4.0f);
         set(0x90, 0xFFFFFF);
         set(0x56, 0xFFFFFF);
       },
       kVtNrmFloat | kVtPosFloat, VertexBytes().floats({0, 0, 1, 0, 0, 0}), 0x00FFFFFF},
      {"directional light along world y meets the turned normal head on",
       [] {
         light_base();
         turned_and_moved_world();
         set(0x18, 1);
         setf(0x64, 1.0f);
         set(0x90, 0xFFFFFF);
         set(0x56, 0x404040);
       },
       kVtNrmFloat | kVtPosFloat, VertexBytes().floats({1, 0, 0, 0, 0, 0}), 0x00404040},
      {"skinned normal turned by its bone and not moved by the bone's translation",
       [] {
         light_base();
         // Bone 0 turns a quarter about z and moves by (0, 0, 5): the model's x
         // normal points along y; moved as well, it would lean 79 degrees off it.
         const float bone[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 5};
         for (int i = 0; i < 12; i++) g_ge_state.bones[i] = bone[i];
         set(0x18, 1);
         setf(0x64, 1.0f);  // directional light along world y
         set(0x90, 0xFFFFFF);
         set(0x56, 0x404040);
       },
       kVtWtFloat | vt_weights(1) | kVtNrmFloat | kVtPosFloat, VertexBytes().floats({1, 1, 0, 0, 0, 0, 0}),
       0x00404040},
      {"point light 3 above the moved vertex, attenuated by 1/(1 + d)",
       [] {
         light_base();
         turned_and_moved_world();
         set(0x18, 1);
         set(0x5F, 0x100);
         // The light sits at (5, 3, 0) and the moved vertex at (5, 0, 0): d is 3, the turned
         // normal faces it, and the factor is 1 / (1 + 3).
         setf(0x63, 5.0f);
         setf(0x64, 3.0f);
         setf(0x7B, 1.0f);
         setf(0x7C, 1.0f);
         set(0x90, 0xFFFFFF);
         set(0x56, 0xFFFFFF);
       },
       kVtNrmFloat | kVtPosFloat, VertexBytes().floats({1, 0, 0, 0, 0, 0}), 0x00404040},
  };
  // Every lit vertex carries a colour flag, even one whose layout has no colour, unlike the unlit
  // case below.
  for (const LightCase& c : cases) {
    identity_state();
    c.setup();
    RasterVertex v = decode(c.vtype, c.bytes);
    EXPECT_EQ(v.color, c.color) << c.what << std::hex << " got " << v.color;
    EXPECT_EQ(v.has_color, 1) << c.what;
  }
}

TEST(VertexDecode, UnlitVertexWithoutColourTakesTheMaterialButNoColourFlag) {
  identity_state();
  set(0x55, 0x112233);
  set(0x58, 0x44);
  RasterVertex v = decode(kVtPosFloat, VertexBytes().floats({0, 0, 0}));
  // The alpha comes from 0x58 and the rgb from 0x55.
  EXPECT_EQ(v.color, 0x44112233u);
  EXPECT_EQ(v.has_color, 0);
}

TEST(GePow, AgreesWithTheLibraryAndIsExactWhereItMustBe) {
  EXPECT_EQ(ge_powf(0.5f, 2.0f), 0.25f);
  EXPECT_EQ(ge_powf(2.0f, 10.0f), 1024.0f);
  EXPECT_EQ(ge_powf(0.3f, 1.0f), 0.3f);
  EXPECT_EQ(ge_powf(0.0f, 3.0f), 0.0f);
  EXPECT_EQ(ge_powf(0.0f, 0.0f), 1.0f);
  EXPECT_EQ(ge_powf(0.7f, 0.0f), 1.0f);
  EXPECT_EQ(ge_powf(1.0f, 77.0f), 1.0f);
  // Base and exponent grow geometrically; results beyond 10^-30 or 10^30 are skipped, and the rest
  // must agree with the double-precision result to within 2e-7 of its size.
  for (float b = 0.001f; b < 4.0f; b *= 1.37f)
    for (float e = 0.1f; e < 130.0f; e *= 1.9f) {
      double want = std::pow((double)b, (double)e);
      if (want < 1e-30 || want > 1e30) continue;
      EXPECT_NEAR(ge_powf(b, e), want, want * 2e-7) << b << "^" << e;
    }
}

}  // namespace
