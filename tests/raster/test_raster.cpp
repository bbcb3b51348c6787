// Rasterizer pieces against values worked out by hand from the formulas: exact
// arithmetic, texture formats, tests, stencil, blending, coverage, clipping,
// bands and the scaled frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "ge/vertex_decode.h"
#include "raster/raster_internal.h"
#include "raster_test_util.h"
#include "runtime/guest_memory.h"
#include "support/capture_stderr.h"
#include "support/guest_memory_fixture.h"

namespace {

class Raster : public ::testing::Test {
 protected:
  void SetUp() override { raster_test_reset(); }
  void TearDown() override { g_raster_force_generic = false; }
};

u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

void put16(u32 addr, u16 v) { memcpy(guest_ptr(addr), &v, 2); }

// --- exact arithmetic ---

TEST(RasterArithmetic, Div255ExactOverSignedRange) {
  constexpr int kMax = 2 * 255 * 255;
  for (int x = -kMax; x <= kMax; x++) ASSERT_EQ(div255_signed(x), x / 255) << x;
  for (u32 x = 0; x <= (u32)kMax; x++) ASSERT_EQ(div255(x), x / 255) << x;
}

TEST(RasterArithmetic, Div255OfLanesExactForEvery16BitValue) {
  for (u32 x = 0; x <= 65535; x++) {
    __m128i q = div255_lanes(_mm_set1_epi16((short)x));
    ASSERT_EQ((u32)_mm_extract_epi16(q, 3), x / 255) << x;
  }
}

// The four-channel helpers against their formulas written one channel at a time.
TEST(RasterArithmetic, FourChannelHelpersFollowTheirFormulas) {
  u32 seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed ^ (seed >> 13);
  };
  for (int n = 0; n < 200000; n++) {
    u32 a = next(), b = next(), c = next(), d = next();
    u32 wx = next() % 257, wy = next() % 257;
    u32 mix = 0;
    for (int i = 0; i < 4; i++) {
      u32 top = ch(a, i) * (256 - wx) + ch(b, i) * wx, bot = ch(c, i) * (256 - wx) + ch(d, i) * wx;
      mix |= ((top * (256 - wy) + bot * wy) >> 16) << (8 * i);
    }
    ASSERT_EQ(bilinear_mix(a, b, c, d, wx, wy), mix) << n;
    u32 alpha = a >> 24, blended = alpha << 24;
    for (int i = 0; i < 3; i++) blended |= ((ch(a, i) * alpha + ch(b, i) * (255 - alpha)) / 255) << (8 * i);
    u32 out = 0;
    ASSERT_EQ(blend_std(a, b, &out), alpha != 0) << n;
    if (alpha != 0) {
      ASSERT_EQ(out, alpha == 255 ? a : blended) << n;
    }
    float ka = (float)(next() % 4001) / 2000.0f - 0.5f, kb = (float)(next() % 4001) / 2000.0f - 0.5f;
    float kc = n % 1000 == 0 ? NAN : (1.0f - ka) - kb;
    u32 shaded = 0;
    for (int i = 0; i < 4; i++) {
      float f = (float)ch(a, i) * ka + (float)ch(b, i) * kb + (float)ch(c, i) * kc;
      if (ch(a, i) == ch(b, i) && ch(b, i) == ch(c, i)) f = (float)ch(a, i);  // equal channels stay exact
      shaded |= (f >= 255.0f ? 255u : f > 0.0f ? (u32)f : 0u) << (8 * i);
    }
    ASSERT_EQ(gouraud_color(gouraud_colors(a, b, c, false), ka, kb, kc), shaded) << n;
    for (u8 dbl : {0, 1})
      for (u8 tcc : {0, 1}) {
        u32 mod = (tcc ? ch(a, 3) * ch(b, 3) / 255 : ch(a, 3)) << 24;
        for (int i = 0; i < 3; i++) mod |= std::min(ch(a, i) * ch(b, i) / 255 * (dbl ? 2 : 1), 255u) << (8 * i);
        ASSERT_EQ(tex_function_modulate_replace(0, dbl, tcc, a, b), mod) << n;
      }
  }
}

TEST(RasterArithmetic, FloatToIntOutOfRangeIsIntMin) {
  EXPECT_EQ(float_to_int(3e9f), INT_MIN);
  EXPECT_EQ(float_to_int(-3e9f), INT_MIN);
  EXPECT_EQ(float_to_int(2147483648.0f), INT_MIN);
  EXPECT_EQ(float_to_int(NAN), INT_MIN);
  EXPECT_EQ(float_to_int(INFINITY), INT_MIN);
  EXPECT_EQ(float_to_int(2147483520.0f), 2147483520);
  EXPECT_EQ(floor_to_int(-0.5f), -1);
  EXPECT_EQ(ceil_to_int(-0.5f), 0);
}

// float_to_int is the processor's conversion, bilinear_weight one floor fewer: both
// against the range-checked forms they replace, over a sample of every exponent.
TEST(RasterArithmetic, FloatConversionsMatchTheirCheckedForms) {
  auto checked_int = [](float f) { return f >= -2147483648.0f && f < 2147483648.0f ? (int)f : INT_MIN; };
  auto checked_weight = [](float f) {
    float w = (f - std::floor(f)) * 256.0f;
    return (w >= 0.0f && w <= 256.0f) ? (u32)w : 0u;
  };
  for (u64 bits = 0; bits <= 0xFFFFFFFFull; bits += 4093) {
    float f;
    u32 b = (u32)bits;
    memcpy(&f, &b, 4);
    ASSERT_EQ(float_to_int(f), checked_int(f)) << b;
    ASSERT_EQ(bilinear_weight(f), checked_weight(f)) << b;
  }
  for (float f : {-2147483648.0f, -2147483904.0f, -0.0f, 0.0f, -1e-30f, 255.99998f, 65535.5f, -65536.0f})
    EXPECT_EQ(bilinear_weight(f), checked_weight(f)) << f;
  EXPECT_EQ(float_to_int(-2147483648.0f), INT_MIN);
}

// Where fixed_steps takes a row, each coordinate the float steps give equals the fixed
// one, and so do the texel and the bilinear corner and weights taken from it; rows it
// cannot step exactly it leaves to the floats.
// Walks a row both ways; false when fixed_steps leaves it to the floats.
bool fixed_row_matches_floats(float start, float step, int count) {
  FixedSteps f;
  if (!fixed_steps(start, step, count, &f)) return false;
  float u = start;
  s32 c = f.start;
  for (int k = 0; k < count; k++, u += step, c += f.step) {
    EXPECT_EQ(u, (float)c / 65536.0f) << start << " " << step << " " << k;
    EXPECT_EQ(floor_to_int(u), fixed_floor(c)) << start << " " << step << " " << k;
    EXPECT_EQ(floor_to_int(u - 0.5f), fixed_floor(c - 0x8000)) << start << " " << step << " " << k;
    EXPECT_EQ(bilinear_weight(u - 0.5f), fixed_weight(c - 0x8000)) << start << " " << step << " " << k;
    if (::testing::Test::HasFailure()) return true;
  }
  return true;
}

TEST(RasterArithmetic, FixedStepsEqualTheFloatSteps) {
  u32 seed = 3;
  auto next = [&seed](u32 n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  int taken = 0, left = 0;
  for (int n = 0; n < 6000 && !HasFailure(); n++) {
    int bits = (int)next(19);  // fraction bits of start and step, 17 and 18 beyond 16.16
    float scale = std::ldexp(1.0f, -bits);
    float start = ((float)next(520u << bits) - (float)(260u << bits)) * scale;
    float step = ((float)next(2u << bits) - (float)(1u << bits)) * scale;
    (fixed_row_matches_floats(start, step, 1 + (int)next(600)) ? taken : left)++;
  }
  printf("fixed steps: %d rows taken, %d left to the floats\n", taken, left);
  EXPECT_GT(taken, 1000);
  EXPECT_GT(left, 1000);
  // The ends of the range: a 256-texel row one texel a pixel, and down to -255.5.
  EXPECT_TRUE(fixed_row_matches_floats(0.5f, 1.0f, 256));
  EXPECT_TRUE(fixed_row_matches_floats(255.99998f, -1.0f, 512));  // 255.99998 is 256 - 1/65536
  EXPECT_TRUE(fixed_row_matches_floats(-255.49998f, 0.0f, 3));
  EXPECT_FALSE(fixed_row_matches_floats(-255.5f, 1.0f, 2));
  EXPECT_FALSE(fixed_row_matches_floats(0.5f, 1.0f, 257));        // 256.5 at the row's end
  EXPECT_FALSE(fixed_row_matches_floats(0.0f, 256.0f / 480.0f, 480));  // no multiple of 1/65536
  EXPECT_FALSE(fixed_row_matches_floats(NAN, 1.0f, 2));
  EXPECT_FALSE(fixed_row_matches_floats(0.0f, INFINITY, 2));
  FixedSteps f;
  ASSERT_TRUE(fixed_steps(-0.25f, 0.5f, 64, &f));
  EXPECT_EQ(f.start, -0x4000);
  EXPECT_EQ(f.step, 0x8000);
}

TEST(RasterArithmetic, DepthValues) {
  EXPECT_EQ(depth_value(70000.0f), 65535u);
  EXPECT_EQ(depth_value(-3.2f), 0u);
  EXPECT_EQ(depth_value(1234.9f), 1234u);
  EXPECT_EQ(depth_value(NAN), 0u);
}

// --- texture formats ---

struct TexCase {
  const char* name;
  u32 tpsm;
  std::vector<u8> bytes;
  u32 u, v;
  u32 expect;
};

TEST_F(Raster, TextureFormatsTable) {
  // Palette: 32-bit entries, entry i = 0x01000000 * i + i.
  for (u32 i = 0; i < 256; i++) {
    u32 w = i | (i << 24);
    memcpy(g_ge_state.clut + 4 * i, &w, 4);
  }
  set_reg(0xC5, 3 | (0xFF << 8));  // 32-bit entries, no shift, mask 0xFF, offset 0
  const TexCase cases[] = {
      {"5650 white", 0, {0xFF, 0xFF}, 0, 0, 0xFFFFFFFF},
      {"5650 red 30", 0, {30, 0}, 0, 0, rgba(246, 0, 0, 255)},
      {"5650 green 6 bits", 0, {0xE0, 0x07}, 0, 0, rgba(0, 255, 0, 255)},
      {"5551 no alpha bit", 1, {0xFF, 0x7F}, 0, 0, rgba(255, 255, 255, 0)},
      {"5551 alpha bit", 1, {0x00, 0x80}, 0, 0, rgba(0, 0, 0, 255)},
      {"4444", 2, {0x21, 0xF3}, 0, 0, rgba(17, 34, 51, 255)},
      {"4444 black opaque", 2, {0x00, 0xF0}, 0, 0, 0xFF000000},
      {"8888", 3, {1, 2, 3, 4}, 0, 0, 0x04030201},
      {"clut4 even column", 4, {0x53}, 0, 0, 3 | (3u << 24)},
      {"clut4 odd column", 4, {0x53}, 1, 0, 5 | (5u << 24)},
      {"clut8", 5, {200}, 0, 0, 200 | (200u << 24)},
      {"clut16", 6, {7, 1}, 0, 0, 7 | (7u << 24)},  // 0x107 masked by 0xFF
      {"clut32", 7, {9, 0, 0, 0}, 0, 0, 9 | (9u << 24)},
      {"format 11 magenta", 11, {0}, 0, 0, 0xFFFF00FF},
      {"format 15 magenta", 15, {0}, 0, 0, 0xFFFF00FF},
  };
  for (const TexCase& c : cases) {
    memset(guest_ptr(kTestTex), 0, 64);
    memcpy(guest_ptr(kTestTex), c.bytes.data(), c.bytes.size());
    set_texture(kTestTex, 3, 3, 8, c.tpsm);
    raster_setup_state(true);
    EXPECT_EQ(texel_fetch(c.u, c.v), c.expect) << c.name;
  }
}

TEST_F(Raster, PaletteModeShiftMaskOffsetAnd16BitEntries) {
  // Offset 1 (x 16 entries), mask 0x0F: texel 3 reads entry 19.
  u16 e19 = 0x001F;  // 5650 red 31
  memcpy(g_ge_state.clut + 19 * 2, &e19, 2);
  set_reg(0xC5, 0 | (0x0F << 8) | (1 << 16));
  guest_ptr(kTestTex)[0] = 3;
  set_texture(kTestTex, 3, 3, 8, 5);
  raster_setup_state(true);
  EXPECT_EQ(texel_fetch(0, 0), rgba(255, 0, 0, 255));
  EXPECT_EQ(clut_lookup(3), rgba(255, 0, 0, 255));
  // Shift 4: index 0x30 reads entry 3 + 16.
  set_reg(0xC5, 0 | (4 << 2) | (0x0F << 8) | (1 << 16));
  EXPECT_EQ(clut_lookup(0x30), rgba(255, 0, 0, 255));
}

// DXT block: colour indices (4 bytes), colour 0, colour 1, then the alpha part.
std::vector<u8> dxt_block(u16 c0, u16 c1, u32 indices, const std::vector<u8>& alpha = {}) {
  std::vector<u8> b(8 + alpha.size());
  memcpy(b.data(), &indices, 4);
  memcpy(b.data() + 4, &c0, 2);
  memcpy(b.data() + 6, &c1, 2);
  for (size_t i = 0; i < alpha.size(); i++) b[8 + i] = alpha[i];
  return b;
}

TEST_F(Raster, CompressedFormatsTable) {
  const u16 red = 0xF800, blue = 0x001F;  // 565 with red in the top bits
  u8 a5[8] = {0, 0, 0, 0, 0, 0, 10, 200};
  // DXT5 indices: 48-bit number (word at 8 << 16) | (half at 12); texel (x, y) at 3 * (4y + x).
  auto dxt5_alpha = [](int a0, int a1, u64 idx48) {
    std::vector<u8> a(8);
    u32 hi = (u32)(idx48 >> 16);
    u16 lo = (u16)idx48;
    memcpy(a.data(), &hi, 4);
    memcpy(a.data() + 4, &lo, 2);
    a[6] = (u8)a0;
    a[7] = (u8)a1;
    return a;
  };
  (void)a5;
  const TexCase cases[] = {
      {"dxt1 c0", 8, dxt_block(red, blue, 0), 0, 0, rgba(255, 0, 0, 255)},
      {"dxt1 c1", 8, dxt_block(red, blue, 1), 0, 0, rgba(0, 0, 255, 255)},
      {"dxt1 4-colour 2", 8, dxt_block(red, blue, 2), 0, 0, rgba(170, 0, 85, 255)},
      {"dxt1 4-colour 3", 8, dxt_block(red, blue, 3), 0, 0, rgba(85, 0, 170, 255)},
      {"dxt1 3-colour half", 8, dxt_block(blue, red, 2), 0, 0, rgba(127, 0, 127, 255)},
      {"dxt1 equal colours index 3", 8, dxt_block(red, red, 3), 0, 0, 0},
      {"dxt1 column and row", 8, dxt_block(red, blue, 0x04 << 8), 1, 1, rgba(0, 0, 255, 255)},
      {"dxt3 index 3 black", 9, dxt_block(red, red, 3, {0x05, 0, 0, 0, 0, 0, 0, 0}), 0, 0, rgba(0, 0, 0, 0x55)},
      {"dxt3 alpha nibble", 9, dxt_block(red, blue, 0, {0x30, 0, 0, 0, 0, 0, 0, 0}), 1, 0, rgba(255, 0, 0, 0x33)},
      {"dxt5 index 6 with a0 < a1", 10, dxt_block(red, blue, 0, dxt5_alpha(10, 200, 6)), 0, 0, rgba(255, 0, 0, 0)},
      {"dxt5 index 7 with a0 < a1", 10, dxt_block(red, blue, 0, dxt5_alpha(10, 200, 7)), 0, 0, rgba(255, 0, 0, 255)},
      {"dxt5 index 3 with a0 < a1", 10, dxt_block(red, blue, 0, dxt5_alpha(10, 200, 3)), 0, 0, rgba(255, 0, 0, (3 * 10 + 2 * 200) / 5)},
      {"dxt5 index 2 with a0 > a1", 10, dxt_block(red, blue, 0, dxt5_alpha(200, 10, 2)), 0, 0, rgba(255, 0, 0, (6 * 200 + 10) / 7)},
      {"dxt5 index 1 at texel (1,1)", 10, dxt_block(red, blue, 0, dxt5_alpha(200, 10, 1ull << 15)), 1, 1, rgba(255, 0, 0, 10)},
  };
  for (const TexCase& c : cases) {
    memset(guest_ptr(kTestTex), 0, 64);
    memcpy(guest_ptr(kTestTex), c.bytes.data(), c.bytes.size());
    set_texture(kTestTex, 2, 2, 4, c.tpsm);
    raster_setup_state(true);
    EXPECT_EQ(texel_fetch(c.u, c.v), c.expect) << c.name;
  }
}

TEST_F(Raster, CompressedBlockOutsideMemoryReadsZeroBytes) {
  for (u32 fmt : {8u, 9u, 10u}) {
    set_texture(0x041FFFC0, 2, 2, 4, fmt);  // less than 65 bytes before the end of video memory
    raster_setup_state(true);
    EXPECT_EQ(texel_fetch(0, 0), fmt == 8 ? 0xFF000000u : 0u) << fmt;
  }
}

TEST_F(Raster, DirectTexelNearEndOfVideoMemoryReadsZero) {
  u32 addr = 0x04200000 - 16;
  for (u32 i = 0; i < 4; i++) guest_write32(addr + 4 * i, 0x11111111u * (i + 1));
  set_texture(addr, 3, 0, 8, 3);
  raster_setup_state(true);
  for (u32 i = 0; i < 4; i++) EXPECT_EQ(texel_fetch(i, 0), 0x11111111u * (i + 1));
  EXPECT_EQ(texel_fetch(4, 0), 0u);
  set_texture(0x00C00000, 3, 0, 8, 3);  // in no memory region
  raster_setup_state(true);
  EXPECT_EQ(texel_fetch(0, 0), 0u);
}

TEST_F(Raster, SwizzledTexelAddress) {
  // Texel (4, 1) of a swizzled 8888 texture lies at byte 144.
  guest_write32(kTestTex + 144, 0xCAFEBABE);
  set_texture(kTestTex, 4, 4, 16, 3, true);
  raster_setup_state(true);
  EXPECT_EQ(texel_fetch(4, 1), 0xCAFEBABEu);
}

// Lays out a linear texture in the swizzled order: blocks of 16 bytes x 8 rows.
void swizzle_copy(u32 dst, u32 src, u32 row_bytes, u32 rows) {
  u32 out = 0;
  for (u32 by = 0; by < rows; by += 8)
    for (u32 bx = 0; bx < row_bytes; bx += 16)
      for (u32 r = 0; r < 8; r++, out += 16) memcpy(guest_ptr(dst + out), guest_ptr(src + (by + r) * row_bytes + bx), 16);
}

TEST_F(Raster, SwizzledEqualsLinearForEveryDirectFormat) {
  const u32 src = kTestTex, dst = kTestTex + 0x10000;
  for (u32 fmt = 0; fmt <= 7; fmt++) {
    for (u32 i = 0; i < 0x8000; i++) guest_ptr(src)[i] = (u8)(i * 7 + fmt * 13 + (i >> 8));
    for (u32 i = 0; i < 256; i++) {
      u32 w = i * 0x01010101u ^ 0x00FF00FFu;
      memcpy(g_ge_state.clut + 4 * i, &w, 4);
    }
    set_reg(0xC5, 3 | (0xFF << 8));
    const u32 tbw = 64, bits = fmt == 4 ? 4 : fmt == 5 ? 8 : (fmt == 3 || fmt == 7) ? 32 : 16;
    swizzle_copy(dst, src, tbw * bits / 8, 32);
    std::vector<u32> linear, swizzled;
    for (int pass = 0; pass < 2; pass++) {
      set_texture(pass ? dst : src, 6, 5, tbw, fmt, pass == 1);
      raster_setup_state(true);
      for (u32 v = 0; v < 32; v++)
        for (u32 u = 0; u < 64; u++) (pass ? swizzled : linear).push_back(texel_fetch(u, v));
    }
    EXPECT_EQ(linear, swizzled) << "format " << fmt;
  }
}

// Encodes a 4 x 4 region of two 565 colours (and an alpha choice) as DXT1/3/5 blocks
// and compares the decoded texels with the same picture as plain 8888.
TEST_F(Raster, CompressedEqualsPlain) {
  const u16 c0 = 0xFFE0, c1 = 0x001F;  // yellow, blue: 4-colour mode (c1 < c0)
  const u32 e0 = rgba(255, 255, 0, 255), e1 = rgba(0, 0, 255, 255);
  auto mix = [](u32 a, u32 b, int wa, int wb) {
    u32 o = 0;
    for (int i = 0; i < 3; i++) o |= ((wa * ch(a, i) + wb * ch(b, i)) / 3) << (8 * i);
    return o | 0xFF000000u;
  };
  const u32 palette[4] = {e0, e1, mix(e0, e1, 2, 1), mix(e0, e1, 1, 2)};
  const u32 w = 8, h = 8, plain = kTestTex + 0x20000;
  for (u32 fmt : {8u, 9u, 10u}) {
    u32 bsize = fmt == 8 ? 8 : 16;
    for (u32 by = 0; by < h / 4; by++)
      for (u32 bx = 0; bx < w / 4; bx++) {
        u8 blk[16] = {};
        u32 seed = bx + by * 7 + fmt;
        u32 indices = 0x9C3A5F61u * (seed + 1);
        memcpy(blk, &indices, 4);
        memcpy(blk + 4, &c0, 2);
        memcpy(blk + 6, &c1, 2);
        if (fmt == 9) {
          for (int i = 0; i < 8; i++) blk[8 + i] = (u8)(0x5A + 31 * i + seed);
        } else if (fmt == 10) {
          blk[14] = 40;
          blk[15] = 220;  // a0 < a1: indices 6 and 7 are 0 and 255
          u64 idx = 0x123456789ABCull * (seed + 3);
          u32 hi = (u32)(idx >> 16);
          u16 lo = (u16)idx;
          memcpy(blk + 8, &hi, 4);
          memcpy(blk + 12, &lo, 2);
        }
        memcpy(guest_ptr(kTestTex + (by * (w / 4) + bx) * bsize), blk, bsize);
        for (u32 y = 0; y < 4; y++)
          for (u32 x = 0; x < 4; x++) {
            u32 c = palette[(blk[y] >> (2 * x)) & 3];
            u32 a = 255;
            if (fmt == 9) {
              u16 word;
              memcpy(&word, blk + 8 + 2 * y, 2);
              a = ((word >> (4 * x)) & 15) * 17;
            } else if (fmt == 10) {
              u64 bits = ((u64)load_u32(blk + 8) << 16) | load_u16(blk + 12);
              u32 i = (u32)(bits >> (3 * (4 * y + x))) & 7;
              a = i == 0 ? 40 : i == 1 ? 220 : i == 6 ? 0 : i == 7 ? 255 : ((6 - i) * 40 + (i - 1) * 220) / 5;
            }
            guest_write32(plain + 4 * ((by * 4 + y) * w + bx * 4 + x), (c & 0xFFFFFF) | (a << 24));
          }
      }
    std::vector<u32> comp, flat;
    set_texture(kTestTex, 3, 3, w, fmt);
    raster_setup_state(true);
    for (u32 v = 0; v < h; v++)
      for (u32 u = 0; u < w; u++) comp.push_back(texel_fetch(u, v));
    set_texture(plain, 3, 3, w, 3);
    raster_setup_state(true);
    for (u32 v = 0; v < h; v++)
      for (u32 u = 0; u < w; u++) flat.push_back(texel_fetch(u, v));
    EXPECT_EQ(comp, flat) << "format " << fmt;
  }
}

// --- decoded-texture cache ---

TEST_F(Raster, FullDecodeEqualsTexelFetch) {
  for (u32 fmt = 0; fmt <= 5; fmt++)
    for (bool swz : {false, true}) {
      for (u32 i = 0; i < 0x4000; i++) guest_ptr(kTestTex)[i] = (u8)(i * 31 + fmt);
      set_reg(0xC5, 3 | (0xFF << 8));
      set_texture(kTestTex, 5, 4, 32, fmt, swz);
      raster_setup_state(true);
      ASSERT_NE(g_raster.tex, nullptr);
      tex_decode_full(*g_raster.tex);
      for (u32 v = 0; v < 16; v++)
        for (u32 u = 0; u < 32; u++)
          ASSERT_EQ(g_raster.tex->texels[v * 32 + u], texel_fetch(u, v)) << fmt << " " << swz << " " << u << "," << v;
    }
}

// The straight decode of a texture wider than its buffer, near the end of video
// memory: the rows it reads go past the room the buffer width gives. It must
// neither read past the end of video memory nor differ from texel_fetch.
TEST_F(Raster, FullDecodeOfTextureWiderThanItsBufferStaysInRoom) {
  const u32 th = 16, tbw = 16, row = tbw * 4;
  const u32 addr = 0x04200000 - (th * row + 16);  // room = the buffer's bytes + 16
  for (u32 i = 0; i < th * row + 16; i += 4) guest_write32(addr + i, 0x01000000u + i);
  set_texture(addr, 5, 4, tbw, 3);  // 32 x 16 texels over a 16-texel buffer
  raster_setup_state(true);
  ASSERT_NE(g_raster.tex, nullptr);
  tex_decode_full(*g_raster.tex);
  int zeros = 0;
  for (u32 v = 0; v < th; v++)
    for (u32 u = 0; u < 32; u++) {
      ASSERT_EQ(g_raster.tex->texels[v * 32 + u], texel_fetch(u, v)) << u << "," << v;
      zeros += texel_fetch(u, v) == 0;
    }
  EXPECT_EQ(zeros, 12);  // the last row's texels 20..31 lie past the end of video memory
}

TEST_F(Raster, CacheKeysAndReplacement) {
  for (u32 i = 0; i < 16; i++) {
    u32 w = i;
    memcpy(g_ge_state.clut + 4 * i, &w, 4);
  }
  set_reg(0xC5, 3 | (0xFF << 8));
  set_texture(kTestTex, 3, 3, 8, 4);
  raster_setup_state(true);
  DecodedTexture* first = g_raster.tex;
  raster_setup_state(true);
  EXPECT_EQ(g_raster.tex, first);  // found again
  u32 w = 99;
  memcpy(g_ge_state.clut + 4 * 5, &w, 4);  // other palette: other entry
  raster_setup_state(true);
  EXPECT_NE(g_raster.tex, first);

  raster_texcache_invalidate();
  u64 gen = g_dectex_gen;
  for (u32 i = 0; i < 64; i++) {
    set_texture(kTestTex + 0x100 * i, 3, 3, 8, 3);
    raster_setup_state(true);
    EXPECT_EQ(g_raster.tex, &g_dectex[i]);
  }
  for (u32 i = 0; i < 3; i++) {
    u32 next = g_dectex_next;
    set_texture(kTestTex + 0x100 * (64 + i), 3, 3, 8, 3);
    raster_setup_state(true);
    EXPECT_EQ(g_raster.tex, &g_dectex[next & 63]);
  }
  raster_texcache_invalidate();
  EXPECT_EQ(g_dectex_gen, gen + 1);
  for (const DecodedTexture& e : g_dectex) EXPECT_EQ(e.valid, 0);
  // Formats 6 and 7 and very large textures have no entry.
  set_texture(kTestTex, 3, 3, 8, 6);
  raster_setup_state(true);
  EXPECT_EQ(g_raster.tex, nullptr);
  set_texture(kTestTex, 11, 10, 2048, 3);
  raster_setup_state(true);
  EXPECT_EQ(g_raster.tex, nullptr);
  // The three compressed formats have one.
  for (u32 format : {8u, 9u, 10u}) {
    set_texture(kTestTex, 3, 3, 8, format);
    raster_setup_state(true);
    EXPECT_NE(g_raster.tex, nullptr) << format;
  }
}

TEST_F(Raster, ScissorScaledAndClippedToBand) {
  pass_scale = 2;
  ScissorRect s = ge_scissor_rect();
  EXPECT_EQ(s.x1, 0);
  EXPECT_EQ(s.y1, 0);
  EXPECT_EQ(s.x2, 959);
  EXPECT_EQ(s.y2, 543);
  t_band_y0 = 100;
  t_band_y1 = 200;
  s = ge_scissor_rect();
  t_band_y0 = INT_MIN;
  t_band_y1 = INT_MAX;
  pass_scale = 1;
  EXPECT_EQ(s.y1, 100);
  EXPECT_EQ(s.y2, 199);
}

TEST_F(Raster, StateFromRegisters) {
  set_reg(0xDB, 6 | (0x8F << 8) | (0xF0 << 16));
  set_reg(0x21, 1);
  set_reg(0xDF, 0x032);
  set_reg(0xD3, 1 | 0x500);
  set_reg(0xE7, 1);
  set_reg(0xE8, 0x123456);
  set_reg(0xE9, 0x78);
  raster_setup_state(true);
  EXPECT_EQ(g_raster.aref, 0x80u);
  EXPECT_EQ(g_raster.amask, 0xF0u);
  EXPECT_EQ(g_raster.std_alpha, 1);
  EXPECT_EQ(g_raster.clear, 0x501u);
  EXPECT_EQ(g_raster.textured, 0);  // clear mode
  EXPECT_EQ(g_raster.zwrite, 0);
  EXPECT_EQ(g_raster.pixel_mask, 0x78123456u);
  EXPECT_EQ(g_raster.fb_room, 0x200000u);
  set_reg(0xDF, 0x132);
  raster_setup_state(false);
  EXPECT_EQ(g_raster.std_alpha, 0);
  set_reg(0xD2, 1);
  raster_setup_state(false);
  EXPECT_EQ(g_raster.pixel_mask, 0u);
  EXPECT_EQ(g_raster.fb_bpp, 2u);
}

// --- pixel stages ---

TEST(RasterBlend, GeneralBlendTable) {
  struct Case {
    u32 bsrc, bdst, beq, fix_a, fix_b, s, d, expect_red;
  } cases[] = {
      {10, 10, 0, 0xFFFFFF, 0xFFFFFF, rgba(200, 0, 0, 9), rgba(100, 0, 0, 0), 255},
      {2, 3, 1, 0, 0, rgba(100, 0, 0, 128), rgba(200, 0, 0, 0), 0},               // -49 clamped
      {2, 3, 2, 0, 0, rgba(100, 0, 0, 128), rgba(200, 0, 0, 0), (200 * 127 - 100 * 128) / 255},
      {0, 0, 3, 0, 0, rgba(100, 0, 0, 1), rgba(40, 0, 0, 0), 40},                 // min
      {0, 0, 4, 0, 0, rgba(100, 0, 0, 1), rgba(40, 0, 0, 0), 100},                // max
      {2, 4, 5, 0, 0, rgba(10, 0, 0, 100), rgba(200, 0, 0, 50), (200 * 50 - 10 * 100) / 255},
      {0, 1, 0, 0, 0, rgba(100, 0, 0, 0), rgba(50, 0, 0, 0), (50 * 100 + 155 * 50) / 255},
      {1, 0, 0, 0, 0, rgba(100, 0, 0, 0), rgba(50, 0, 0, 0), (205 * 100 + 100 * 50) / 255},
      {4, 5, 0, 0, 0, rgba(100, 0, 0, 0), rgba(50, 0, 0, 60), (60 * 100 + 195 * 50) / 255},
      {6, 7, 0, 0, 0, rgba(100, 0, 0, 100), rgba(50, 0, 0, 0), (200 * 100 + 255 * 50) / 255},
      {6, 0, 0, 0, 0, rgba(100, 0, 0, 200), rgba(0, 0, 0, 0), 100},               // 2 x 200 capped at 255
      {8, 9, 0, 0, 0, rgba(100, 0, 0, 0), rgba(50, 0, 0, 30), (60 * 100 + 255 * 50) / 255},
      {15, 11, 0, 0x000040, 0x000080, rgba(100, 0, 0, 0), rgba(50, 0, 0, 0), (64 * 100 + 128 * 50) / 255},
  };
  for (const Case& c : cases) {
    u32 out = blend_general(c.bsrc, c.bdst, c.beq, c.fix_a, c.fix_b, c.s, c.d);
    EXPECT_EQ(out & 0xFF, c.expect_red) << c.bsrc << "/" << c.bdst << "/" << c.beq;
    EXPECT_EQ(out >> 24, c.s >> 24);  // the source alpha, even 0
  }
}

TEST(RasterBlend, StandardBlend) {
  u32 out = 0;
  EXPECT_TRUE(blend_std(rgba(255, 0, 0, 128), rgba(0, 0, 255, 255), &out));
  EXPECT_EQ(out, rgba(128, 0, 127, 128));
  EXPECT_FALSE(blend_std(rgba(255, 0, 0, 0), rgba(0, 0, 255, 255), &out));
  EXPECT_TRUE(blend_std(rgba(1, 2, 3, 255), 0, &out));
  EXPECT_EQ(out, rgba(1, 2, 3, 255));
}

TEST(RasterBlend, ModulateAndReplace) {
  EXPECT_EQ(tex_function_modulate_replace(0, 0, 1, rgba(0x80, 0x80, 0, 255), rgba(0xFF, 0x80, 9, 255)),
            rgba(0x80, 0x40, 0, 255));
  EXPECT_EQ(tex_function_modulate_replace(0, 1, 1, rgba(200, 0, 0, 255), rgba(200, 0, 0, 255)) & 0xFF, 255u);
  EXPECT_EQ(tex_function_modulate_replace(3, 0, 0, rgba(0, 0, 0, 128), rgba(1, 2, 3, 0)), rgba(1, 2, 3, 128));
  EXPECT_EQ(tex_function_modulate_replace(0, 0, 0, 0xFFFFFFFF, rgba(1, 2, 3, 4)), rgba(1, 2, 3, 255));
  EXPECT_EQ(tex_function_modulate_replace(0, 0, 1, rgba(255, 255, 255, 128), rgba(1, 2, 3, 255)), rgba(1, 2, 3, 128));
}

// Draws one pixel at (1, 1) through the generic path with a 1 x 1 8888 texture.
u32 draw_textured_pixel(u32 tfunc, u8 tcc, u32 texel, u32 color, u32 env = 0) {
  guest_write32(kTestTex, texel);
  set_texture(kTestTex, 0, 0, 4, 3);
  set_reg(0xC9, tfunc | (tcc ? 0x100 : 0));
  set_reg(0xCA, env);
  raster_setup_state(true);
  raster_pixel_generic(1, 1, 0, color, 0.5f, 0.5f);
  return fb_pixel(1, 1);
}

TEST_F(Raster, TextureFunctionsTable) {
  const u32 t = rgba(200, 100, 0, 128), c = rgba(100, 50, 255, 200);
  struct Case {
    u32 tfunc;
    u8 tcc;
    u32 expect;
  } cases[] = {
      {0, 1, rgba(200 * 100 / 255, 100 * 50 / 255, 0, 128 * 200 / 255)},
      {0, 0, rgba(200 * 100 / 255, 100 * 50 / 255, 0, 200)},
      {1, 1, rgba((128 * 200 + 127 * 100) / 255, (128 * 100 + 127 * 50) / 255, (127 * 255) / 255, 200)},
      {1, 0, rgba(200, 100, 0, 200)},  // decal without tcc: texel colour, primitive alpha
      {2, 1, rgba((10 * 200 + 55 * 100) / 255, (20 * 100 + 155 * 50) / 255, (30 * 0 + 255 * 255) / 255, 128 * 200 / 255)},
      {3, 1, t},
      {3, 0, rgba(200, 100, 0, 200)},
      {4, 1, rgba(255, 150, 255, 128 * 200 / 255)},
      {5, 1, rgba(255, 150, 255, 200)},
      {7, 0, rgba(255, 150, 255, 200)},
  };
  for (const Case& k : cases) {
    set_fb_pixel(1, 1, 0);
    EXPECT_EQ(draw_textured_pixel(k.tfunc, k.tcc, t, c, rgba(10, 20, 30, 0)), k.expect) << k.tfunc << " " << (int)k.tcc;
  }
}

TEST_F(Raster, DepthFunctionsTable) {
  // Stored depth 1000; pixel depth 999, 1000, 1001 per function: expected pass pattern.
  const bool expect[8][3] = {{0, 0, 0}, {1, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {0, 1, 1}};
  set_reg(0x23, 1);
  for (u32 f = 0; f < 8; f++) {
    set_reg(0xDE, f);
    raster_setup_state(false);
    for (int k = 0; k < 3; k++) {
      set_fb_pixel(k, 0, 0);
      set_z_value(k, 0, 1000);
      raster_pixel_generic(k, 0, 999.0f + (float)k, 0xFFFFFFFF, 0, 0);
      EXPECT_EQ(fb_pixel(k, 0) != 0, expect[f][k]) << f << " " << k;
      EXPECT_EQ(z_value(k, 0), expect[f][k] ? 999 + k : 1000) << f << " " << k;
    }
  }
  // With the register that disables writes, a passing pixel leaves the depth.
  set_reg(0xDE, 1);
  set_reg(0xE7, 1);
  raster_setup_state(false);
  set_z_value(5, 0, 7);
  raster_pixel_generic(5, 0, 300, 0xFFFFFFFF, 0, 0);
  EXPECT_EQ(z_value(5, 0), 7);
}

TEST_F(Raster, StencilOperationsTable) {
  // sref 0x40; operations on stencil 0x80 after a failing stencil test (function never).
  const u32 expect[8] = {0x80, 0, 0x40, 0x7F, 0x81, 0x7F, 0x80, 0x80};
  set_reg(0x24, 1);
  for (u32 op = 0; op < 8; op++) {
    set_reg(0xDC, 0 | (0x40 << 8) | (0xFF << 16));
    set_reg(0xDD, op);
    raster_setup_state(false);
    set_fb_pixel(0, 0, rgba(1, 2, 3, 0x80));
    raster_pixel_generic(0, 0, 0, 0xFFFFFFFF, 0, 0);
    EXPECT_EQ(fb_pixel(0, 0), rgba(1, 2, 3, expect[op])) << op;
  }
  // Increment saturates at 255, decrement at 0.
  set_reg(0xDD, 4);
  raster_setup_state(false);
  set_fb_pixel(0, 0, rgba(0, 0, 0, 255));
  raster_pixel_generic(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(fb_pixel(0, 0) >> 24, 255u);
  set_reg(0xDD, 5);
  raster_setup_state(false);
  set_fb_pixel(0, 0, 0);
  raster_pixel_generic(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(fb_pixel(0, 0) >> 24, 0u);
}

TEST_F(Raster, StencilFunctionsCompareReferenceWithStencil) {
  // The reference comes first: function 4 passes when sref & smask < s & smask.
  // A pass inverts the stencil (zpass), a failure zeroes it (sfail).
  struct Case {
    u32 func, sref, smask, s;
    bool pass;
  } cases[] = {
      {4, 0x40, 0xFF, 0x80, true},  {4, 0x40, 0xFF, 0x20, false}, {4, 0x40, 0xFF, 0x40, false},
      {5, 0x40, 0xFF, 0x40, true},  {5, 0x40, 0xFF, 0x3F, false}, {6, 0x40, 0xFF, 0x20, true},
      {6, 0x40, 0xFF, 0x40, false}, {6, 0x40, 0xFF, 0x80, false}, {7, 0x40, 0xFF, 0x40, true},
      {7, 0x40, 0xFF, 0x41, false}, {4, 0x4F, 0xF0, 0x41, false}, {4, 0x41, 0xF0, 0x5F, true},
      {7, 0x4F, 0xF0, 0x41, true},  {6, 0x3F, 0xF0, 0x4F, false},
  };
  set_reg(0x24, 1);
  for (const Case& c : cases) {
    set_reg(0xDC, c.func | (c.sref << 8) | (c.smask << 16));
    set_reg(0xDD, 1 | (3 << 16));
    raster_setup_state(false);
    set_fb_pixel(0, 0, rgba(1, 2, 3, c.s));
    raster_pixel_generic(0, 0, 0, rgba(9, 9, 9, 255), 0, 0);
    u32 got = fb_pixel(0, 0);
    EXPECT_EQ(got >> 24, c.pass ? 255 - c.s : 0u) << c.func << " " << std::hex << c.sref << " " << c.s;
    EXPECT_EQ(got & 0xFFFFFF, c.pass ? rgba(9, 9, 9, 0) : rgba(1, 2, 3, 0)) << c.func;
  }
}

// Increment and decrement move the stencil by one step of the buffer's own
// stencil bits: one of sixteen levels in 4444, the whole bit in 5551.
TEST_F(Raster, StencilStepsInThe16BitFormats) {
  struct Case {
    u32 fmt;
    u16 before;
    u32 op;
    u16 after;
  } cases[] = {
      {2, 0x3123, 4, 0x4123}, {2, 0x0123, 4, 0x1123}, {2, 0xF123, 4, 0xF123}, {2, 0x3123, 5, 0x2123},
      {2, 0x1123, 5, 0x0123}, {2, 0x0123, 5, 0x0123}, {1, 0x7FFF, 4, 0xFFFF}, {1, 0xFFFF, 4, 0xFFFF},
      {1, 0xFFFF, 5, 0x7FFF}, {1, 0x7FFF, 5, 0x7FFF},
  };
  for (const Case& c : cases) {
    raster_test_reset(c.fmt);
    set_reg(0x24, 1);
    set_reg(0xDC, 0 | (0xFF << 16));  // never: sfail applies
    set_reg(0xDD, c.op);
    raster_setup_state(false);
    put16(kTestFb, c.before);
    raster_pixel_generic(0, 0, 0, 0, 0, 0);
    u16 v;
    memcpy(&v, guest_ptr(kTestFb), 2);
    EXPECT_EQ(v, c.after) << c.fmt << " " << std::hex << c.before << " op " << c.op;
  }
}

TEST_F(Raster, StencilPassAndDepthFail) {
  set_reg(0x24, 1);
  set_reg(0xDC, 1 | (0x10 << 8) | (0xFF << 16));             // always
  set_reg(0xDD, 0 | (2 << 8) | (4 << 16));                   // sfail keep, zfail replace, zpass increment
  set_reg(0x23, 1);
  set_reg(0xDE, 4);                                          // less
  raster_setup_state(false);
  set_fb_pixel(0, 0, rgba(9, 9, 9, 0x20));
  set_z_value(0, 0, 100);
  raster_pixel_generic(0, 0, 200, rgba(1, 1, 1, 0xEE), 0, 0);  // depth fails
  EXPECT_EQ(fb_pixel(0, 0), rgba(9, 9, 9, 0x10));
  raster_pixel_generic(0, 0, 50, rgba(1, 1, 1, 0xEE), 0, 0);   // passes: colour, stencil + 1
  EXPECT_EQ(fb_pixel(0, 0), rgba(1, 1, 1, 0x11));
  EXPECT_EQ(z_value(0, 0), 50);
  // With standard blending and source alpha 0 only the stencil changes.
  set_reg(0x21, 1);
  set_reg(0xDF, 0x032);
  raster_setup_state(false);
  raster_pixel_generic(0, 0, 10, rgba(200, 200, 200, 0), 0, 0);
  EXPECT_EQ(fb_pixel(0, 0), rgba(1, 1, 1, 0x12));
}

TEST_F(Raster, StencilOneBitIn5551) {
  raster_test_reset(1);
  set_reg(0x24, 1);
  set_reg(0xDC, 0 | (0xFF << 16));  // never: sfail applies
  set_reg(0xDD, 4);                 // increment
  raster_setup_state(false);
  put16(kTestFb, 0x7FFF);
  raster_pixel_generic(0, 0, 0, 0, 0, 0);
  u16 v;
  memcpy(&v, guest_ptr(kTestFb), 2);
  EXPECT_EQ(v, 0xFFFF);  // the clear bit is set: reads back as 255
  set_reg(0xDD, 1);      // zero
  raster_setup_state(false);
  raster_pixel_generic(0, 0, 0, 0, 0, 0);
  memcpy(&v, guest_ptr(kTestFb), 2);
  EXPECT_EQ(v, 0x7FFF);
}

TEST_F(Raster, AlphaTestMaskedReference) {
  set_reg(0x22, 1);
  set_reg(0xDB, 6 | (0x80 << 8) | (0xF0 << 16));
  set_reg(0x23, 1);
  set_reg(0xDE, 1);
  raster_setup_state(false);
  raster_pixel_generic(0, 0, 500, rgba(1, 1, 1, 0x8F), 0, 0);
  EXPECT_EQ(fb_pixel(0, 0), 0u);
  EXPECT_EQ(z_value(0, 0), 0);  // a failed alpha test writes no depth
  raster_pixel_generic(0, 0, 500, rgba(1, 1, 1, 0x90), 0, 0);
  EXPECT_EQ(fb_pixel(0, 0), rgba(1, 1, 1, 0x90));
  EXPECT_EQ(z_value(0, 0), 500);
}

TEST_F(Raster, DepthWrittenBeforeBlendingWithoutAlphaTest) {
  set_reg(0x23, 1);
  set_reg(0xDE, 1);
  set_reg(0x21, 1);
  set_reg(0xDF, 0x032);
  raster_setup_state(false);
  set_fb_pixel(0, 0, rgba(5, 6, 7, 8));
  for (bool generic : {true, false}) {
    set_z_value(0, 0, 0);
    g_raster_force_generic = generic;
    std::vector<RasterVertex> v = {through_vertex(0, 0, 1234, rgba(200, 0, 0, 0)), through_vertex(1, 1, 1234, rgba(200, 0, 0, 0))};
    raster_batch(make_batch(PRIM_SPRITES, v));
    EXPECT_EQ(fb_pixel(0, 0), rgba(5, 6, 7, 8));
    EXPECT_EQ(z_value(0, 0), 1234);
  }
}

TEST_F(Raster, ClearMode) {
  set_reg(0xD3, 1 | 0x400);
  raster_setup_state(false);
  set_fb_pixel(0, 0, rgba(1, 2, 3, 4));
  raster_pixel_generic(0, 0, 777, 0xFFFFFFFF, 0, 0);
  EXPECT_EQ(fb_pixel(0, 0), rgba(1, 2, 3, 4));
  EXPECT_EQ(z_value(0, 0), 777);
  set_reg(0xD3, 1 | 0x100);
  raster_setup_state(false);
  raster_pixel_generic(0, 0, 0, rgba(9, 9, 9, 9), 0, 0);
  EXPECT_EQ(fb_pixel(0, 0), rgba(9, 9, 9, 4));
  EXPECT_EQ(z_value(0, 0), 777);
  set_reg(0xD3, 1 | 0x200);
  raster_setup_state(false);
  raster_pixel_generic(0, 0, 0, rgba(7, 7, 7, 0x55), 0, 0);
  EXPECT_EQ(fb_pixel(0, 0), rgba(9, 9, 9, 0x55));
}

TEST_F(Raster, FrameBufferFormatsWriteAndClear) {
  struct Case {
    u32 fmt;
    u32 color;
    u16 expect;
  } cases[] = {
      {0, rgba(255, 255, 255, 0), 0xFFFF},
      {0, rgba(8, 4, 8, 255), 0x0821},
      {1, rgba(8, 8, 8, 128), 0x8421},
      {1, rgba(8, 8, 8, 127), 0x0421},
      {2, rgba(0x10, 0x20, 0x30, 0x40), 0x4321},
  };
  for (const Case& c : cases) {
    raster_test_reset(c.fmt);
    raster_pixel_generic(3, 0, 0, c.color, 0, 0);
    u16 v;
    memcpy(&v, guest_ptr(kTestFb + 6), 2);
    EXPECT_EQ(v, c.expect) << c.fmt;
  }
  // 4444 clear of colour only keeps the alpha nibble; 5650 alpha-only leaves the pixel.
  raster_test_reset(2);
  put16(kTestFb, 0xA000);
  set_reg(0xD3, 1 | 0x100);
  raster_setup_state(false);
  raster_pixel_generic(0, 0, 0, rgba(0xF0, 0xF0, 0xF0, 0x00), 0, 0);
  u16 v;
  memcpy(&v, guest_ptr(kTestFb), 2);
  EXPECT_EQ(v, 0xAFFF);
  raster_test_reset(0);
  put16(kTestFb, 0x1234);
  set_reg(0xD3, 1 | 0x200);
  raster_setup_state(false);
  raster_pixel_generic(0, 0, 0, 0xFFFFFFFF, 0, 0);
  memcpy(&v, guest_ptr(kTestFb), 2);
  EXPECT_EQ(v, 0x1234);
}

TEST_F(Raster, PixelMaskKeepsBits) {
  set_reg(0xE8, 0x0000FF);
  set_reg(0xE9, 0xFF);
  raster_setup_state(false);
  set_fb_pixel(0, 0, rgba(1, 2, 3, 4));
  raster_pixel_generic(0, 0, 0, rgba(9, 9, 9, 9), 0, 0);
  EXPECT_EQ(fb_pixel(0, 0), rgba(1, 9, 9, 4));
}

// --- clear mode as plain fills ---

constexpr u32 kVram = 0x04000000, kVramBytes = 0x200000;

// A fixed pseudo-random picture of all of video memory: every bit a clear keeps
// then shows.
const std::vector<u8>& vram_pattern() {
  static const std::vector<u8> pattern = [] {
    std::vector<u8> p(kVramBytes);
    u32 s = 77;
    for (u32 i = 0; i < kVramBytes; i += 4) {
      s = s * 1664525u + 1013904223u;
      const u32 w = s ^ (s >> 15);
      memcpy(&p[i], &w, 4);
    }
    return p;
  }();
  return pattern;
}

struct ClearCase {
  const char* name;
  u32 format;
  u32 flags;           // 0x100 colour, 0x200 alpha and stencil, 0x400 depth
  u32 pixel_mask;      // registers 0xE8 (colour) and 0xE9 << 24 (alpha)
  s32 prim;            // PRIM_SPRITES or PRIM_TRIANGLES
  bool flat;
  ScissorRect scissor;
  u32 fb_addr;         // the frame buffer; the depth buffer stays at kTestZbuf
};

// Draws the case over the pattern on the fast fills or the generic path, the
// registers already set.
void draw_clear_case(const ClearCase& c, bool generic) {
  memcpy(guest_ptr(kVram), vram_pattern().data(), kVramBytes);
  raster_setup_state(true);  // clear mode draws untextured whatever the caller asks
  g_raster_force_generic = generic;
  EXPECT_EQ(raster_clear_fill_ok(), !generic) << c.name;
  std::vector<RasterVertex> v;
  if (c.prim == PRIM_SPRITES) {
    v = {through_vertex(-3.5f, 2.25f, 9.0f, rgba(1, 2, 3, 4)), through_vertex(470.5f, 250.75f, 40000.7f, rgba(0xF8, 0x84, 0x18, 0x9C))};
  } else {
    v = {through_vertex(5.5f, 3, 100, rgba(255, 0, 40, 0)), through_vertex(470, 60.5f, 65535.9f, rgba(0, 255, 40, 128)),
         through_vertex(90.25f, 268, 30000, rgba(10, 20, 40, 255))};
  }
  raster_batch(make_batch(c.prim, v, true, c.flat));
  g_raster_force_generic = false;
}

// Every clear-mode sprite and triangle the fills draw equals what the generic
// path draws, byte for byte over all of video memory: flags, formats, pixel mask,
// flat and Gouraud colour, scissor, and a frame buffer running out of video
// memory part-way through the primitive.
TEST_F(Raster, ClearFillsEqualTheGenericPath) {
  const ScissorRect full{0, 0, 479, 271}, part{30, 20, 200, 150};
  std::vector<ClearCase> cases;
  for (u32 format : {0u, 1u, 2u, 3u})
    for (u32 flags : {0x000u, 0x100u, 0x200u, 0x300u, 0x400u, 0x500u, 0x600u, 0x700u})
      for (s32 prim : {PRIM_SPRITES, PRIM_TRIANGLES})
        cases.push_back({"table", format, flags, 0, prim, false, full, kTestFb});
  cases.push_back({"pixel mask, colour", 3, 0x100, 0x00FF00F0, PRIM_SPRITES, false, full, kTestFb});
  cases.push_back({"pixel mask, all", 3, 0x700, 0xF00F0F00, PRIM_TRIANGLES, false, full, kTestFb});
  cases.push_back({"pixel mask ignored in 4444", 2, 0x300, 0x00FF00F0, PRIM_SPRITES, false, full, kTestFb});
  cases.push_back({"flat triangle", 3, 0x700, 0, PRIM_TRIANGLES, true, full, kTestFb});
  cases.push_back({"flat triangle, 5551", 1, 0x300, 0, PRIM_TRIANGLES, true, full, kTestFb});
  cases.push_back({"scissor, sprite", 3, 0x700, 0, PRIM_SPRITES, false, part, kTestFb});
  cases.push_back({"scissor, triangle", 2, 0x500, 0, PRIM_TRIANGLES, false, part, kTestFb});
  // 16 rows of 8888 before the end of video memory: later rows write no depth either.
  cases.push_back({"frame buffer ends, 8888", 3, 0x700, 0, PRIM_SPRITES, false, full, 0x041F8000});
  cases.push_back({"frame buffer ends mid-row, 5650", 0, 0x500, 0, PRIM_SPRITES, false, full, 0x041FC100});
  cases.push_back({"frame buffer ends, triangle", 1, 0x700, 0, PRIM_TRIANGLES, false, full, 0x041F8000});
  for (const ClearCase& c : cases) {
    set_reg(0xD2, c.format);
    set_reg(0x9C, c.fb_addr & 0xFFFFFF);
    set_reg(0xD3, 1 | c.flags);
    set_reg(0xE8, c.pixel_mask & 0xFFFFFF);
    set_reg(0xE9, c.pixel_mask >> 24);
    set_scissor(c.scissor.x1, c.scissor.y1, c.scissor.x2, c.scissor.y2);
    draw_clear_case(c, true);
    const std::vector<u8> generic(guest_ptr(kVram), guest_ptr(kVram) + kVramBytes);
    draw_clear_case(c, false);
    const u8* fast = guest_ptr(kVram);
    size_t differ = 0;
    if (memcmp(generic.data(), fast, kVramBytes) != 0)
      for (size_t i = 0; i < kVramBytes; i++) differ += generic[i] != fast[i];
    EXPECT_EQ(differ, 0u) << c.name << " format " << c.format << " flags " << std::hex << c.flags << " prim "
                          << c.prim;
  }
}

// The fills against values worked out by hand.
TEST_F(Raster, ClearFillsByHand) {
  // 8888, colour only, green held by the pixel mask: red and blue new, green and alpha old.
  set_reg(0xD3, 1 | 0x100);
  set_reg(0xE8, 0x00FF00);
  raster_setup_state(false);
  set_fb_pixel(1, 1, 0x11223344);
  std::vector<RasterVertex> v = {through_vertex(1, 1, 5, 0xAABBCCDD), through_vertex(2, 2, 5, 0xAABBCCDD)};
  raster_batch(make_batch(PRIM_SPRITES, v));
  EXPECT_EQ(fb_pixel(1, 1), 0x11BB33DDu);
  EXPECT_EQ(z_value(1, 1), 0);

  // 4444, alpha only: the alpha nibble 0x9F >> 4 = 9 over the old colour nibbles.
  raster_test_reset(2);
  put16(kTestFb + 2 * 3, 0x1234);
  set_reg(0xD3, 1 | 0x200);
  raster_setup_state(false);
  v = {through_vertex(3, 0, 0, rgba(0xFF, 0xFF, 0xFF, 0x9F)), through_vertex(4, 1, 0, rgba(0xFF, 0xFF, 0xFF, 0x9F))};
  raster_batch(make_batch(PRIM_SPRITES, v));
  u16 h;
  memcpy(&h, guest_ptr(kTestFb + 2 * 3), 2);
  EXPECT_EQ(h, 0x9234);

  // 5551, colour and alpha: 0xF8 >> 3 = 31 red, 0x84 >> 3 = 16 green, 0x18 >> 3 = 3
  // blue, alpha 0x80 sets bit 15: 0x8000 | 3 << 10 | 16 << 5 | 31 = 0x8E1F. Depth
  // 65535.9 stores 65535.
  raster_test_reset(1);
  set_reg(0xD3, 1 | 0x700);
  raster_setup_state(false);
  v = {through_vertex(0, 0, 65535.9f, rgba(0xF8, 0x84, 0x18, 0x80)), through_vertex(8, 8, 65535.9f, rgba(0xF8, 0x84, 0x18, 0x80))};
  raster_batch(make_batch(PRIM_SPRITES, v));
  memcpy(&h, guest_ptr(kTestFb + 2 * (512 * 7 + 7)), 2);
  EXPECT_EQ(h, 0x8E1F);
  EXPECT_EQ(z_value(7, 7), 65535);
  memcpy(&h, guest_ptr(kTestFb + 2 * 8), 2);
  EXPECT_EQ(h, 0);  // column 8 is past the sprite

  // 5551, colour only: the old pixel's stencil bit stays, whatever the new alpha.
  raster_test_reset(1);
  put16(kTestFb + 2 * 5, 0x8000);
  set_reg(0xD3, 1 | 0x100);
  raster_setup_state(false);
  v = {through_vertex(5, 0, 0, rgba(0xF8, 0, 0, 0)), through_vertex(6, 1, 0, rgba(0xF8, 0, 0, 0))};
  raster_batch(make_batch(PRIM_SPRITES, v));
  memcpy(&h, guest_ptr(kTestFb + 2 * 5), 2);
  EXPECT_EQ(h, 0x801F);

  // 5650, depth only, Gouraud triangle: colour untouched; depth at the centre of
  // pixel (1, 1) of the triangle (0,0 z 0) (8,0 z 800) (0,8 z 1600) is
  // 1.5 / 8 x 800 + 1.5 / 8 x 1600 = 450.
  raster_test_reset(0);
  put16(kTestFb + 2 * (512 + 1), 0x5555);
  set_reg(0xD3, 1 | 0x400);
  raster_setup_state(false);
  v = {through_vertex(0, 0, 0, 0xFFFFFFFF), through_vertex(8, 0, 800, 0xFF00FF00), through_vertex(0, 8, 1600, 0xFF0000FF)};
  raster_batch(make_batch(PRIM_TRIANGLES, v));
  memcpy(&h, guest_ptr(kTestFb + 2 * (512 + 1)), 2);
  EXPECT_EQ(h, 0x5555);
  EXPECT_EQ(z_value(1, 1), 450);
}

TEST_F(Raster, BilinearSamples) {
  // 2 x 1 wrapped texture, black and white.
  guest_write32(kTestTex, 0xFF000000);
  guest_write32(kTestTex + 4, 0xFFFFFFFF);
  set_texture(kTestTex, 1, 0, 4, 3);
  set_reg(0xC6, 1);
  set_reg(0xC9, 3 | 0x100);
  raster_setup_state(true);
  raster_pixel_generic(0, 0, 0, 0xFFFFFFFF, 1.0f, 0.5f);
  EXPECT_EQ(fb_pixel(0, 0), rgba(127, 127, 127, 255));
  raster_pixel_generic(0, 0, 0, 0xFFFFFFFF, 1.25f, 0.5f);
  EXPECT_EQ(fb_pixel(0, 0) & 0xFF, 191u);
  // Clamped right edge: both columns read the last one.
  set_reg(0xC7, 1);
  raster_setup_state(true);
  raster_pixel_generic(0, 0, 0, 0xFFFFFFFF, 1.75f, 0.5f);
  EXPECT_EQ(fb_pixel(0, 0), 0xFFFFFFFFu);
}

TEST_F(Raster, NearestWrapAndClamp) {
  guest_write32(kTestTex, 0x11111111);
  guest_write32(kTestTex + 12, 0x44444444);
  set_texture(kTestTex, 2, 0, 4, 3);
  set_reg(0xC9, 3 | 0x100);
  raster_setup_state(true);
  raster_pixel_generic(0, 0, 0, 0, -0.5f, 0.0f);
  EXPECT_EQ(fb_pixel(0, 0), 0x44444444u);
  set_reg(0xC7, 1);
  raster_setup_state(true);
  raster_pixel_generic(0, 0, 0, 0, -0.5f, 0.0f);
  EXPECT_EQ(fb_pixel(0, 0), 0x11111111u);
}

TEST_F(Raster, PixelsPastVideoMemoryAreSkipped) {
  set_reg(0x9C, 0x1FFFF0);  // 16 bytes before the end: four pixels
  set_reg(0x9E, 0x1FFFF0);  // depth room for eight values
  set_reg(0x23, 1);
  set_reg(0xDE, 0);  // never: visible when the depth test runs
  raster_setup_state(false);
  raster_pixel_generic(3, 0, 0, 0xFFFFFFFF, 0, 0);
  EXPECT_EQ(guest_read32(0x041FFFFC), 0u);  // depth test ran and failed
  raster_pixel_generic(4, 0, 0, 0xFFFFFFFF, 0, 0);  // no room: nothing, no fault
  raster_pixel_generic(100000, 100000, 0, 0xFFFFFFFF, 0, 0);
  set_reg(0x9C, 0x1FFF00);
  raster_setup_state(false);
  raster_pixel_generic(0, 0, 0, 0xFFFFFFFF, 0, 0);  // the depth buffer holds 8 values
  raster_pixel_generic(9, 0, 0, 0xFFFFFFFF, 0, 0);  // no depth room: drawn untested
  EXPECT_EQ(guest_read32(0x041FFF00), 0u);
  EXPECT_EQ(guest_read32(0x041FFF24), 0xFFFFFFFFu);
}

// A pixel whose 32-bit offset would wrap around to a small value is outside the
// frame buffer, not a pixel near its start.
TEST_F(Raster, PixelOffsetsDoNotWrapAround) {
  set_reg(0x9D, 0xFFFF);
  raster_setup_state(false);
  const u32 wrapped = (u32)(4ull * (0xFFFFull * 16385));  // 196604
  raster_pixel_generic(0, 16385, 0, 0xFFFFFFFF, 0, 0);
  EXPECT_EQ(guest_read32(kTestFb + wrapped), 0u);
}

// --- coverage ---

int count_drawn() {
  int n = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++) n += fb_pixel(x, y) != 0;
  return n;
}

class RasterBothPaths : public Raster, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Raster::SetUp();
    g_raster_force_generic = GetParam();
  }
};

TEST_P(RasterBothPaths, TriangleCoverageAndCulling) {
  std::vector<RasterVertex> v = {through_vertex(0, 0, 0, 0xFFFFFFFF), through_vertex(4, 0, 0, 0xFFFFFFFF),
                                 through_vertex(0, 4, 0, 0xFFFFFFFF)};
  raster_batch(make_batch(PRIM_TRIANGLES, v));
  EXPECT_EQ(count_drawn(), 10);
  struct Case {
    u32 cull;
    bool swapped;
    int expect;
  } cases[] = {{0, true, 10}, {1, false, 0}, {1, true, 10}, {2, false, 10}, {2, true, 0}};
  for (const Case& c : cases) {
    raster_test_reset();
    g_cull_mode = c.cull;
    std::vector<RasterVertex> w = v;
    if (c.swapped) std::swap(w[1], w[2]);
    raster_batch(make_batch(PRIM_TRIANGLES, w));
    EXPECT_EQ(count_drawn(), c.expect) << c.cull << " " << c.swapped;
  }
}

// The fast spans end a row at the first miss that no later pixel of the row can
// undo. Coverage of random triangles, every orientation and many slivers, against
// the same weights stepped over every pixel of the box with no early end.
TEST_F(Raster, TriangleRowsEndOnlyWhereNothingFollows) {
  struct Lcg {
    u32 s;
    float next(float range) {
      s = s * 1664525u + 1013904223u;
      return (float)(s >> 8) / 16777216.0f * range;
    }
  } r{11};
  int tested = 0;
  for (int n = 0; n < 3000; n++) {
    RasterVertex a = through_vertex(r.next(120), r.next(120), 0, 0xFFFFFFFF);
    RasterVertex b = through_vertex(r.next(120), r.next(120), 0, 0xFFFFFFFF);
    RasterVertex c = n % 3 ? through_vertex(r.next(120), r.next(120), 0, 0xFFFFFFFF)  // slivers: c near a-b
                           : through_vertex((a.x + b.x) / 2 + r.next(2), (a.y + b.y) / 2 + r.next(2), 0, 0xFFFFFFFF);
    WideEdges wide;
    float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (!(std::fabs(area) >= 0.000001f) || wide_triangle(a, b, c, &wide)) continue;
    memset(guest_ptr(kTestFb), 0, 512 * 4 * 130);
    std::vector<RasterVertex> v = {a, b, c};
    raster_batch(make_batch(PRIM_TRIANGLES, v));
    float inv = 1.0f / area;
    float ax = (b.y - c.y) * inv, ay = (c.x - b.x) * inv, ac = (b.x * c.y - b.y * c.x) * inv;
    float bx = (c.y - a.y) * inv, by = (a.x - c.x) * inv, bc = (a.y * c.x - c.y * a.x) * inv;
    int x0 = floor_within(std::min({a.x, b.x, c.x}), 0, 480), x1 = ceil_within(std::max({a.x, b.x, c.x}), -1, 479);
    int y0 = floor_within(std::min({a.y, b.y, c.y}), 0, 272), y1 = ceil_within(std::max({a.y, b.y, c.y}), -1, 271);
    for (int y = 0; y < 130; y++) {
      std::array<bool, 130> covered{};
      float pyc = (float)y + 0.5f;
      float ka = ax * ((float)x0 + 0.5f) + ay * pyc + ac, kb = bx * ((float)x0 + 0.5f) + by * pyc + bc;
      for (int x = x0; x <= x1 && y >= y0 && y <= y1; x++, ka += ax, kb += bx) {
        float kc = (1.0f - ka) - kb;
        covered[(size_t)x] = !(ka < -0.0001f || kb < -0.0001f || kc < -0.0001f);
      }
      for (int x = 0; x < 130; x++)
        ASSERT_EQ(fb_pixel(x, y) != 0, covered[(size_t)x]) << "triangle " << n << " at " << x << ", " << y;
    }
    tested++;
  }
  EXPECT_GT(tested, 2500);
}

TEST_P(RasterBothPaths, SquareSplitOnDiagonalCoversAll) {
  std::vector<RasterVertex> v = {through_vertex(0, 0, 0, 0xFFFFFFFF), through_vertex(4, 0, 0, 0xFFFFFFFF),
                                 through_vertex(0, 4, 0, 0xFFFFFFFF), through_vertex(4, 4, 0, 0xFFFFFFFF)};
  raster_batch(make_batch(PRIM_TRIANGLE_STRIP, v));
  EXPECT_EQ(count_drawn(), 16);
  raster_test_reset();
  std::vector<RasterVertex> tiny = {through_vertex(0, 0, 0, 0xFFFFFFFF), through_vertex(1e-3f, 0, 0, 0xFFFFFFFF),
                                    through_vertex(0, 5e-4f, 0, 0xFFFFFFFF)};
  raster_batch(make_batch(PRIM_TRIANGLES, tiny));
  EXPECT_EQ(count_drawn(), 0);  // area 5e-7
}

TEST_P(RasterBothPaths, FlatTakesThirdVertexColourAndGouraudClamps) {
  std::vector<RasterVertex> v = {through_vertex(0, 0, 0, rgba(255, 0, 0, 255)), through_vertex(8, 0, 0, rgba(0, 255, 0, 255)),
                                 through_vertex(0, 8, 0, rgba(0, 0, 255, 255))};
  raster_batch(make_batch(PRIM_TRIANGLES, v, true, true));
  EXPECT_EQ(fb_pixel(1, 1), rgba(0, 0, 255, 255));
  raster_test_reset();
  raster_batch(make_batch(PRIM_TRIANGLES, v));
  for (int y = 0; y < 8; y++)
    for (int x = 0; x + y < 8; x++) EXPECT_EQ(fb_pixel(x, y) >> 24, 255u);
}

TEST_P(RasterBothPaths, SpriteCoverage) {
  struct Case {
    float x0, y0, x1, y1;
    int expect;
  } cases[] = {{0.5f, 0.5f, 10.5f, 20.5f, 11 * 21}, {5.5f, 0, 5.5f, 4, 4}, {5, 0, 5, 4, 0}, {5.5f, 0, 6.5f, 4, 8}};
  for (const Case& c : cases) {
    raster_test_reset();
    std::vector<RasterVertex> v = {through_vertex(c.x0, c.y0, 0, 0xFFFFFFFF), through_vertex(c.x1, c.y1, 0, 0xFFFFFFFF)};
    raster_batch(make_batch(PRIM_SPRITES, v));
    EXPECT_EQ(count_drawn(), c.expect) << c.x0 << "," << c.y0;
  }
}

TEST_P(RasterBothPaths, SpriteTextureAxes) {
  texture_of_coordinates(4);
  std::vector<RasterVertex> v = {through_vertex(0, 0, 0, 0xFFFFFFFF, 0, 0), through_vertex(16, 16, 0, 0xFFFFFFFF, 16, 16)};
  raster_batch(make_batch(PRIM_SPRITES, v));
  for (int j = 0; j < 16; j++)
    for (int i = 0; i < 16; i++) ASSERT_EQ(fb_pixel(i, j), 0xFF000000u | (u32)i | ((u32)j << 8));
  // Right to left in through mode: u follows the rows, v the columns mirrored.
  std::vector<RasterVertex> w = {through_vertex(16, 0, 0, 0xFFFFFFFF, 0, 0), through_vertex(0, 16, 0, 0xFFFFFFFF, 16, 16)};
  raster_batch(make_batch(PRIM_SPRITES, w));
  for (int j = 0; j < 16; j++)
    for (int i = 0; i < 16; i++) ASSERT_EQ(fb_pixel(i, j), 0xFF000000u | (u32)j | ((u32)(15 - i) << 8)) << i << "," << j;
  // Outside through mode the same corners mirror horizontally.
  raster_batch(make_batch(PRIM_SPRITES, w, false));
  for (int j = 0; j < 16; j++)
    for (int i = 0; i < 16; i++) ASSERT_EQ(fb_pixel(i, j), 0xFF000000u | (u32)(15 - i) | ((u32)j << 8)) << i << "," << j;
}

INSTANTIATE_TEST_SUITE_P(GenericAndFast, RasterBothPaths, ::testing::Values(true, false));

TEST_F(Raster, LinesAndPoints) {
  std::vector<RasterVertex> v = {through_vertex(0, 0, 0, 0xFFFFFFFF), through_vertex(4, 0, 0, 0xFFFFFFFF)};
  raster_batch(make_batch(PRIM_LINES, v));
  EXPECT_EQ(count_drawn(), 4);
  EXPECT_EQ(fb_pixel(4, 0), 0u);
  raster_test_reset();
  std::vector<RasterVertex> p = {through_vertex(7.5f, 3.2f, 0, 0xFFFFFFFF)};
  raster_batch(make_batch(PRIM_POINTS, p));
  EXPECT_EQ(count_drawn(), 1);
  EXPECT_NE(fb_pixel(7, 3), 0u);
  raster_test_reset();
  std::vector<RasterVertex> five;
  for (int i = 0; i < 5; i++) five.push_back(through_vertex(0, (float)(2 * i), 0, 0xFFFFFFFF));
  for (RasterVertex& q : five) q.x = 0;
  five[0].x = 0;
  five[1].x = 3;  // line 0: (0,0)-(3,2) 3 steps; line 1: (0,4)-(0,6) 2 steps; vertex 4 ignored
  raster_batch(make_batch(PRIM_LINES, five));
  EXPECT_EQ(count_drawn(), 5);
  // Huge coordinates neither hang nor fault.
  std::vector<RasterVertex> far = {through_vertex(-1e30f, 0, 0, 0xFFFFFFFF), through_vertex(1e30f, 5, 0, 0xFFFFFFFF)};
  raster_batch(make_batch(PRIM_LINES, far));
  // The scissor's last row is drawn, the next one not: rows 0 to 5 of a line down to row 8.
  raster_test_reset();
  set_scissor(0, 0, 9, 5);
  std::vector<RasterVertex> down = {through_vertex(2, 0, 0, 0xFFFFFFFF), through_vertex(2, 9, 0, 0xFFFFFFFF)};
  raster_batch(make_batch(PRIM_LINES, down));
  EXPECT_EQ(count_drawn(), 6);
  EXPECT_NE(fb_pixel(2, 5), 0u);
}

std::vector<std::array<RasterVertex, 3>> g_sunk;
u8 g_sunk_flat = 0;
void sink(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, u8 flat) {
  g_sunk.push_back({a, b, c});
  g_sunk_flat = flat;
}

TEST_F(Raster, AssemblyOrders) {
  g_sunk.clear();
  raster_set_tri_sink(sink);
  std::vector<RasterVertex> v;
  for (int i = 0; i < 5; i++) v.push_back(through_vertex((float)i, 0, 0, (u32)i));
  raster_assemble(make_batch(PRIM_TRIANGLE_STRIP, v));
  ASSERT_EQ(g_sunk.size(), 3u);
  EXPECT_EQ(g_sunk[0][0].color, 0u);
  EXPECT_EQ(g_sunk[1][0].color, 2u);  // odd: (i + 1, i, i + 2)
  EXPECT_EQ(g_sunk[1][1].color, 1u);
  EXPECT_EQ(g_sunk[2][2].color, 4u);
  g_sunk.clear();
  raster_assemble(make_batch(PRIM_TRIANGLE_FAN, v));
  ASSERT_EQ(g_sunk.size(), 3u);
  EXPECT_EQ(g_sunk[2][0].color, 0u);
  EXPECT_EQ(g_sunk[2][1].color, 3u);
  g_sunk.clear();
  raster_assemble(make_batch(PRIM_TRIANGLES, v));
  EXPECT_EQ(g_sunk.size(), 1u);
  raster_set_tri_sink(nullptr);
}

RasterVertex clip_vertex_at(float x, float y, float w, u32 color) {
  RasterVertex r{};
  r.clip[0] = x;
  r.clip[1] = y;
  r.clip[2] = 0;
  r.clip[3] = w;
  r.color = color;
  r.projected = 1;
  r.q = 1;
  return r;
}

TEST_F(Raster, NearPlaneClipping) {
  set_reg(0x42, 0x3F8000);  // viewport scale 1.0
  set_reg(0x43, 0x3F8000);
  g_sunk.clear();
  raster_set_tri_sink(sink);
  RasterVertex a = clip_vertex_at(0, 0, 1, 0xFF0000FF), b = clip_vertex_at(10, 0, 1, 0xFF00FF00),
               c = clip_vertex_at(0, 10, -1, 0xFFFF0000);
  raster_clip_triangle(a, b, c, 1);
  ASSERT_EQ(g_sunk.size(), 2u);  // a quadrilateral as two triangles
  for (auto& t : g_sunk) EXPECT_EQ(t[2].color, 0xFFFF0000u);  // the flat colour survives
  EXPECT_EQ(g_sunk_flat, 1);
  // The new vertex on edge c -> a: t = (-1 - 1e-4) / (-2), w becomes 1e-4.
  bool found = false;
  for (auto& t : g_sunk)
    for (auto& v : t)
      if (v.clip[3] == 1e-4f) found = true;
  EXPECT_TRUE(found);
  g_sunk.clear();
  RasterVertex behind = clip_vertex_at(0, 0, -1, 0);
  raster_clip_triangle(behind, behind, behind, 0);
  EXPECT_TRUE(g_sunk.empty());
  RasterVertex far = clip_vertex_at(0, 0, 1, 0);
  far.z = 70000;
  raster_clip_triangle(far, far, far, 0);
  EXPECT_TRUE(g_sunk.empty());
  RasterVertex near = far;
  near.z = 100;
  raster_clip_triangle(far, near, near, 0);
  EXPECT_EQ(g_sunk.size(), 1u);
  // One vertex within the depth range keeps the triangle, wherever it comes.
  for (int at = 0; at < 3; at++) {
    g_sunk.clear();
    RasterVertex t[3] = {far, far, far};
    t[at] = near;
    raster_clip_triangle(t[0], t[1], t[2], 0);
    EXPECT_EQ(g_sunk.size(), 1u) << at;
  }
  raster_set_tri_sink(nullptr);
}

u32 freg(float f) {
  u32 bits;
  memcpy(&bits, &f, 4);
  return bits >> 8;
}

// Clip-space vertex with its screen position through the viewport.
RasterVertex clip_vertex_projected(float x, float y, float w) {
  RasterVertex r = clip_vertex_at(x, y, w, 0xFFFFFFFF);
  ge_viewport_project(r);
  return r;
}

// How far a pixel centre lies outside a triangle by its worst edge, in pixels
// (negative inside), worked out in double from the vertices as drawn.
double outside_by(const std::array<RasterVertex, 3>& t, double px, double py) {
  double area = ((double)t[1].x - t[0].x) * ((double)t[2].y - t[0].y) -
                ((double)t[1].y - t[0].y) * ((double)t[2].x - t[0].x);
  double worst = -1e300;
  for (int i = 0; i < 3; i++) {
    const RasterVertex &p = t[(i + 1) % 3], &q = t[(i + 2) % 3];
    double edge = ((double)p.x - px) * ((double)q.y - py) - ((double)p.y - py) * ((double)q.x - px);
    double inside = (area < 0 ? -edge : edge) / std::hypot((double)q.x - p.x, (double)q.y - p.y);
    worst = std::max(worst, -inside);
  }
  return worst;
}

// Triangles crossing the near plane: clip x, y, w of their vertices.
struct ClipCase {
  const char* name;
  float v[3][3];
};
const ClipCase kClipCases[] = {
    {"upright wall, one vertex behind", {{-2, -1.7647059f, 8}, {-2, 1.7647059f, 8}, {-2, 0, -4}}},
    {"floor, two vertices behind", {{0.5f, -1, 4}, {-3, -1, -2}, {3, -1, -1}}},
    {"sliver reaching behind", {{0.1f, 0, 2}, {0.13f, 0.01f, 2}, {0.11f, 1, -1}}},
};

// Draws the case in white on a clean screen; gives the parts clipping made of it.
std::vector<std::array<RasterVertex, 3>> draw_clip_case(const ClipCase& c, bool generic) {
  raster_test_reset();
  g_raster_force_generic = generic;
  set_reg(0x42, freg(240.0f));
  set_reg(0x43, freg(-136.0f));
  set_reg(0x45, freg(2048.0f + 240.0f));
  set_reg(0x46, freg(2048.0f + 136.0f));
  set_reg(0x4C, 2048 * 16);
  set_reg(0x4D, 2048 * 16);
  std::vector<RasterVertex> v;
  for (const auto& p : c.v) v.push_back(clip_vertex_projected(p[0], p[1], p[2]));
  g_sunk.clear();
  raster_set_tri_sink(sink);
  raster_clip_triangle(v[0], v[1], v[2], 0);
  raster_set_tri_sink(nullptr);
  raster_batch(make_batch(PRIM_TRIANGLES, v, false));
  return g_sunk;
}

// The parts of a clipped triangle have vertices millions of pixels away; their
// pixels must still follow the parts' edges to within a fraction of a pixel, on
// both paths: no pixel inside left out, none well outside drawn.
TEST_P(RasterBothPaths, ClippedTriangleCoverageFollowsItsEdges) {
  for (const ClipCase& c : kClipCases) {
    std::vector<std::array<RasterVertex, 3>> parts = draw_clip_case(c, GetParam());
    ASSERT_FALSE(parts.empty()) << c.name;
    int drawn = 0, missing = 0, stray = 0;
    for (int y = 0; y < 272; y++)
      for (int x = 0; x < 480; x++) {
        double out = 1e300;
        for (const auto& t : parts) out = std::min(out, outside_by(t, x + 0.5, y + 0.5));
        bool on = fb_pixel(x, y) != 0;
        drawn += on;
        missing += !on && out < -0.01;
        stray += on && out > 0.5;
      }
    EXPECT_GT(drawn, 300) << c.name;
    EXPECT_EQ(missing, 0) << c.name;
    EXPECT_EQ(stray, 0) << c.name;
  }
}

TEST_F(Raster, ClippedTriangleSamePixelsOnBothPaths) {
  for (const ClipCase& c : kClipCases) {
    draw_clip_case(c, true);
    std::vector<u32> generic;
    for (int y = 0; y < 272; y++)
      for (int x = 0; x < 480; x++) generic.push_back(fb_pixel(x, y));
    draw_clip_case(c, false);
    int differ = 0;
    for (int y = 0; y < 272; y++)
      for (int x = 0; x < 480; x++) differ += fb_pixel(x, y) != generic[(size_t)y * 480 + x];
    EXPECT_EQ(differ, 0) << c.name;
  }
}

TEST_F(Raster, BboxAccumulate) {
  BboxAccum acc{ge_scissor_rect(), 0.0, INT_MAX, INT_MIN};
  RasterVertex a = through_vertex(0.5f, 0.5f, 0, 0), b = through_vertex(10.5f, 20.5f, 0, 0);
  raster_bbox_accumulate(acc, a, b, nullptr);
  EXPECT_EQ(acc.estimate, 200.0);
  EXPECT_LE(acc.first_row, 0);
  EXPECT_GE(acc.end_row, 21);
  BboxAccum left{ge_scissor_rect(), 0.0, INT_MAX, INT_MIN};
  RasterVertex c = through_vertex(-20, 0, 0, 0), d = through_vertex(-10, 5, 0, 0);
  raster_bbox_accumulate(left, c, d, nullptr);
  EXPECT_EQ(left.estimate, 0.0);
  EXPECT_EQ(left.first_row, INT_MAX);
  RasterVertex n = through_vertex(NAN, 0, 0, 0);
  raster_bbox_accumulate(left, n, d, nullptr);
  EXPECT_EQ(left.estimate, 0.0);
}

TEST_F(Raster, BboxRowsOfATriangleCrossingTheNearPlaneAreTheScissor) {
  // Two vertices ahead on row 140; the one behind the eye projects far above the
  // screen, while the clipped triangle covers rows below 140.
  set_scissor(0, 0, 479, 271);
  RasterVertex ahead = through_vertex(100, 140, 0, 0), ahead2 = through_vertex(300, 140, 0, 0);
  RasterVertex behind = through_vertex(200, -1e9f, 0, 0);
  for (RasterVertex* v : {&ahead, &ahead2, &behind}) {
    v->projected = 1;
    v->clip[3] = 5;
  }
  behind.clip[3] = -5;
  BboxAccum acc{ge_scissor_rect(), 0.0, INT_MAX, INT_MIN};
  raster_bbox_accumulate(acc, ahead, ahead2, &behind);
  EXPECT_EQ(acc.first_row, 0);
  EXPECT_EQ(acc.end_row, 272);
  // The estimate is the box of what clipping keeps in front, not the scissor: the
  // clipped vertices of these made-up clip positions land on the viewport origin.
  EXPECT_EQ(acc.estimate, 300.0 * 140.0);
  behind.clip[3] = 5;  // all ahead: the box of the vertices
  BboxAccum ahead_only{ge_scissor_rect(), 0.0, INT_MAX, INT_MIN};
  raster_bbox_accumulate(ahead_only, ahead, ahead2, &behind);
  EXPECT_EQ(ahead_only.end_row, 140);
}

TEST_F(Raster, FastPathDispatchRules) {
  raster_setup_state(false);
  EXPECT_TRUE(raster_fast_path_ok());
  raster_test_reset(0);
  EXPECT_FALSE(raster_fast_path_ok());  // 5650
  raster_test_reset();
  set_reg(0x24, 1);
  raster_setup_state(false);
  EXPECT_FALSE(raster_fast_path_ok());  // stencil
  set_reg(0x24, 0);
  set_reg(0xE8, 1);
  raster_setup_state(false);
  EXPECT_FALSE(raster_fast_path_ok());  // pixel mask
  set_reg(0xE8, 0);
  set_texture(kTestTex, 4, 4, 16, 3);
  set_reg(0xC9, 0);
  raster_setup_state(true);
  EXPECT_FALSE(raster_fast_path_ok());  // entry not complete yet
  // A batch covering the texture's area decodes it whole; the next one is fast.
  std::vector<RasterVertex> v = {through_vertex(0, 0, 0, 0xFFFFFFFF), through_vertex(16, 16, 0, 0xFFFFFFFF, 16, 16)};
  raster_batch(make_batch(PRIM_SPRITES, v));
  EXPECT_EQ(g_raster.tex->complete, 1);
  EXPECT_TRUE(raster_fast_path_ok());
  for (u32 f : {1u, 2u, 4u, 7u}) {
    set_reg(0xC9, f);
    raster_setup_state(true);
    EXPECT_FALSE(raster_fast_path_ok()) << f;
  }
  // Clear mode: no span routine, the plain fills in every format.
  EXPECT_FALSE(raster_clear_fill_ok());
  for (u32 format : {0u, 3u}) {
    raster_test_reset(format);
    set_reg(0xD3, 1 | 0x300);
    raster_setup_state(false);
    EXPECT_FALSE(raster_fast_path_ok()) << format;
    EXPECT_TRUE(raster_clear_fill_ok()) << format;
  }
}

// --- bands ---

std::atomic<int> g_row_hits[300];
void count_rows(void*, int a, int b) {
  for (int y = a; y < b; y++) g_row_hits[y]++;
}

TEST(RasterBands, EveryRowExactlyOnce) {
  for (int rows : {1, 7, 8, 20, 100, 272}) {
    for (auto& h : g_row_hits) h = 0;
    raster_parallel_rows(5, 5 + rows, count_rows, nullptr);
    for (int y = 0; y < 300; y++) ASSERT_EQ(g_row_hits[y].load(), (y >= 5 && y < 5 + rows) ? 1 : 0) << rows << " " << y;
  }
  raster_parallel_rows(10, 10, count_rows, nullptr);  // empty
  EXPECT_GE(raster_thread_count(), 1);
}

void count_rows_slowly(void* user, int a, int b) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  count_rows(user, a, b);
}

// Waits (up to ten seconds) until every worker of the pool sleeps, having parked
// at least `parks` times since `since`.
bool workers_parked(const BandPoolStats& since, u64 parks) {
  for (int i = 0; i < 10000; i++) {
    const BandPoolStats s = band_pool_stats();
    if (s.parked == s.workers && s.parks - since.parks >= parks) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Between jobs the workers sleep rather than spin, and a job wakes only as many
// of them as it has bands beyond the caller's own.
TEST(RasterBands, WorkersParkAndFewBandsWakeFewWorkers) {
  if (raster_thread_count() < 4) GTEST_SKIP() << "needs at least three workers";
  for (auto& h : g_row_hits) h = 0;
  ASSERT_TRUE(workers_parked(band_pool_stats(), 0));
  const BandPoolStats before = band_pool_stats();
  raster_parallel_rows(0, 12, count_rows, nullptr);  // three bands of four rows
  const BandPoolStats few = band_pool_stats();
  EXPECT_EQ(few.jobs - before.jobs, 1u);
  EXPECT_LE(few.woken - before.woken, 2u);
  ASSERT_TRUE(workers_parked(before, few.woken - before.woken));  // the woken ones sleep again
  const BandPoolStats rested = band_pool_stats();
  // Many slow bands: the woken workers wake more while bands are left.
  raster_parallel_rows(12, 284, count_rows_slowly, nullptr);
  const BandPoolStats many = band_pool_stats();
  EXPECT_GT(many.woken - rested.woken, 2u);
  EXPECT_LE(many.woken - rested.woken, (u64)many.workers);
  ASSERT_TRUE(workers_parked(rested, many.woken - rested.woken));
  // Two slow bands: one worker for the band beyond the caller's, and the woken
  // one finds nobody else to wake, however long the caller's band takes.
  const BandPoolStats two = band_pool_stats();
  raster_parallel_rows(284, 292, count_rows_slowly, nullptr);
  EXPECT_EQ(band_pool_stats().woken - two.woken, 1u);
  ASSERT_TRUE(workers_parked(two, 1));
  for (int y = 0; y < 300; y++) ASSERT_EQ(g_row_hits[y].load(), y < 292 ? 1 : 0) << y;
}

// --- scaled frames ---

TEST(RasterScaled, ScaleSettingAndBudget) {
  res_set_scale(0);
  EXPECT_EQ(res_scale, 1);
  res_set_scale(12);
  EXPECT_EQ(res_scale, 8);
  res_set_scale(1);
  res_frame_ema = 8.0;
  res_budget_us = 15000;
  res_budget_update(20);  // scale 1: nothing
  EXPECT_EQ(res_frame_ema, 8.0);
  res_set_scale(2);
  res_budget_update(20);
  EXPECT_NEAR(res_frame_ema, 9.2, 1e-12);
  EXPECT_EQ(res_budget_us, 15000);  // +step capped by the limit
  res_budget_update(61);            // ignored
  EXPECT_NEAR(res_frame_ema, 9.2, 1e-12);
  res_frame_ema = 25;
  res_budget_update(25);
  EXPECT_EQ(res_budget_us, 14000);
  res_frame_ema = 10;
  res_budget_update(10);
  EXPECT_EQ(res_budget_us, 14300);
  res_budget_us = 2100;
  res_frame_ema = 40;
  res_budget_update(40);
  EXPECT_EQ(res_budget_us, 2000);
  res_set_scale(1);
}

// The scaled frame made again from the native one, a value at a time: each
// native value an s x s block, nothing read past video memory, the padding zero.
void widen_by_pixel(const ScaledFrame& rec, std::vector<u32>* color, std::vector<u16>* depth) {
  constexpr u32 kVramEnd = 0x04200000;
  const size_t s = (size_t)rec.scale, row = s * rec.stride, zrow = s * rec.zstride, rows = s * 272;
  color->assign(row * rows, 0);
  depth->assign(zrow * rows, 0);
  for (size_t y = 0; y < rows; y++)
    for (size_t x = 0; x < s * 480; x++) {
      const u32 ny = (u32)(y / s), nx = (u32)(x / s);
      const u32 c = rec.fb + 4 * (ny * rec.stride + nx), z = rec.zaddr + 2 * (ny * rec.zstride + nx);
      u16 zv = 0;
      if (z <= kVramEnd - 2) memcpy(&zv, guest_ptr(z), 2);
      if (x < row) (*color)[y * row + x] = c <= kVramEnd - 4 ? guest_read32(c) : 0;
      if (x < zrow) (*depth)[y * zrow + x] = zv;
    }
}

TEST_F(Raster, ScaledFrameRebuiltInBandsAsPixelByPixel) {
  u32 seed = 99;
  for (u32 a = 0x04000000; a < 0x04200000; a += 4) {
    seed = seed * 1664525u + 1013904223u;
    guest_write32(a, seed ^ (seed >> 15));
  }
  struct Case {
    u32 fb, stride, zaddr, zstride;
    s32 scale;
  };
  const Case cases[] = {
      {0x04000000, 512, 0x04088000, 512, 2},
      {0x04000000, 480, 0x04088000, 480, 3},
      {0x04000000, 100, 0x04088000, 600, 4},  // rows narrower than the picture, and wider
      {0x041F0000, 512, 0x041FF000, 512, 4},  // runs past the end of video memory
      {0x04000000, 0, 0x04088000, 512, 2},
  };
  for (const Case& c : cases) {
    ScaledFrame rec{c.fb, c.stride, c.zaddr, c.zstride, c.scale, 0, {}, {}};
    rec.color.assign((size_t)c.scale * c.stride * c.scale * 272, 0xDEADBEEF);  // a stale frame of this size
    rec.depth.assign(7, 0xBEEF);
    scaled_frame_alloc(rec);
    std::vector<u32> color;
    std::vector<u16> depth;
    widen_by_pixel(rec, &color, &depth);
    EXPECT_TRUE(rec.color == color) << c.fb << " " << c.stride << " x" << c.scale;
    EXPECT_TRUE(rec.depth == depth) << c.zaddr << " " << c.zstride << " x" << c.scale;
  }
  // By hand: native pixel (1, 1) of the first frame covers (2..3, 2..3) at 2x.
  ScaledFrame rec{0x04000000, 512, 0x04088000, 512, 2, 0, {}, {}};
  scaled_frame_alloc(rec);
  const u32 native = guest_read32(0x04000000 + 4 * 513);
  EXPECT_EQ(rec.color[(size_t)2 * 1024 + 2], native);
  EXPECT_EQ(rec.color[(size_t)3 * 1024 + 3], native);
  EXPECT_EQ(rec.color[(size_t)3 * 1024 + 960], 0u);  // padding
}

TEST_F(Raster, ScaledPassDrawsAtScaleAndIsPresentedWhenInStep) {
  res_set_scale(6);
  res_spent_us = 0;
  res_budget_us = 1e18;  // no time budget until the over-budget case below
  set_reg(0x9D, 480);
  set_reg(0x9F, 480);
  raster_setup_state(false);
  std::vector<RasterVertex> v = {through_vertex(10, 10, 0, 0xFF0000FF), through_vertex(30, 20, 0, 0xFF0000FF)};
  RasterBatch b = make_batch(PRIM_SPRITES, v);
  raster_batch(b);
  const RasterState native = g_raster;
  res_scaled_pass(b);
  ASSERT_EQ(g_scaled_frames[0].scale, 4);
  // The native frame's buffers come back whole, so later native draws land in place.
  EXPECT_EQ(g_raster.fb, native.fb);
  EXPECT_EQ(g_raster.fb_stride, native.fb_stride);
  EXPECT_EQ(g_raster.fb_room, native.fb_room);
  EXPECT_EQ(g_raster.zbuf, native.zbuf);
  EXPECT_EQ(g_raster.z_stride, native.z_stride);
  EXPECT_EQ(g_raster.z_room, native.z_room);
  // Setting the factor it already has frees nothing.
  res_set_scale(6);
  EXPECT_FALSE(g_scaled_frames[0].color.empty());
  const ScaledFrame& rec = g_scaled_frames[0];
  EXPECT_EQ(rec.color.size(), (size_t)4 * 480 * 4 * 272);
  EXPECT_EQ(rec.color[(size_t)(4 * 10) * 4 * 480 + 4 * 10], 0xFF0000FFu);
  EXPECT_EQ(rec.color[(size_t)(4 * 10 - 1) * 4 * 480 + 4 * 10], 0u);
  EXPECT_EQ(rec.color[(size_t)(4 * 20 - 1) * 4 * 480 + 4 * 30 - 1], 0xFF0000FFu);
  EXPECT_EQ(g_raster.fb, guest_ptr(kTestFb));  // restored
  // The native batches that follow project and scissor at native size again.
  set_screen_viewport();
  RasterVertex p{};
  p.clip[0] = 0.5f;
  p.clip[3] = 1.0f;
  ge_viewport_project(p);
  EXPECT_EQ(p.x, 360.0f);
  EXPECT_EQ(p.y, 136.0f);
  EXPECT_EQ(ge_scissor_rect().x2, (int)(g_ge_state.reg[0xD5] & 0x3FF));
  int w = 0, h = 0, row = 0;
  EXPECT_EQ(res_scaled_frame(kTestFb, 3, &w, &h, &row), rec.color.data());
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1088);
  EXPECT_EQ(row, 1920);
  // Out of step with the native frame: the native frame is shown and the record refilled.
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) guest_write32(kTestFb + 4 * (u32)(y * 480 + x), 0xFFFFFFFF);
  EXPECT_EQ(res_scaled_frame(kTestFb, 3, &w, &h, &row), nullptr);
  EXPECT_EQ(g_scaled_frames[0].color[5], 0xFFFFFFFFu);
  // Over budget: not drawn, then presented as native once and refilled from the
  // native frame, which holds what the native pass drew meanwhile.
  res_budget_us = 2000;
  res_spent_us = res_budget_us + 1;
  res_scaled_pass(b);
  EXPECT_EQ(g_scaled_frames[0].over_budget, 1);
  guest_write32(kTestFb + 4 * (5 * 480 + 7), 0xFF123456);
  EXPECT_EQ(res_scaled_frame(kTestFb, 3, &w, &h, &row), nullptr);
  EXPECT_EQ(g_scaled_frames[0].over_budget, 0);
  for (int dy = 0; dy < 4; dy++)
    for (int dx = 0; dx < 4; dx++)
      EXPECT_EQ(rec.color[(size_t)(4 * 5 + dy) * 4 * 480 + 4 * 7 + dx], 0xFF123456u) << dx << "," << dy;
  EXPECT_EQ(res_scaled_frame(kTestFb, 3, &w, &h, &row), rec.color.data()) << "in step again";
  res_set_scale(1);
  EXPECT_TRUE(g_scaled_frames[0].color.empty());
}

// The largest strides the registers hold would ask for more than a gigabyte at
// 4x; a scaled frame above its size limit, or whose copies cannot be allocated,
// is not made: that frame is drawn and shown at native resolution with one log
// line, and a later frame within the limit is scaled again.
TEST_F(Raster, ScaledFrameAboveItsSizeLimitStaysNativeForThatFrame) {
  const size_t default_limit = res_scaled_limit_bytes;
  const size_t record_480 = (size_t)4 * 480 * 4 * 272 * (4 + 2);  // colour and depth at 4x
  struct Case {
    const char* name;
    u32 stride;
    size_t limit;
    const char* line;
  } cases[] = {
      {"widest stride", 0xFFFF, default_limit,
       "[res] quadro escalado grande demais (linhas de 65535 e 65535 pixels, 4x): quadro nativo\n"},
      {"a limit just below the frame", 480, record_480 - 1,
       "[res] quadro escalado grande demais (linhas de 480 e 480 pixels, 4x): quadro nativo\n"},
  };
  for (const Case& c : cases) {
    raster_test_reset();
    res_set_scale(4);
    res_spent_us = 0;
    res_budget_us = 1e18;
    res_scaled_limit_bytes = c.limit;
    set_reg(0x9D, c.stride);
    set_reg(0x9F, c.stride);
    raster_setup_state(false);
    std::vector<RasterVertex> v = {through_vertex(10, 10, 0, 0xFF0000FF), through_vertex(30, 20, 0, 0xFF0000FF)};
    RasterBatch b = make_batch(PRIM_SPRITES, v);
    int w = 0, h = 0, row = 0;
    res_scaled_frame(kTestFb, 3, &w, &h, &row);  // a new frame
    std::string log = capture_stderr([&] {
      for (int i = 0; i < 3; i++) {
        raster_batch(b);
        res_scaled_pass(b);
      }
    });
    EXPECT_EQ(log, c.line) << c.name << ": one line for the frame";
    for (const ScaledFrame& rec : g_scaled_frames) EXPECT_TRUE(rec.color.empty()) << c.name;
    EXPECT_EQ(res_scaled_frame(kTestFb, 3, &w, &h, &row), nullptr) << c.name;
    // The next frame, within the limit, is drawn and shown scaled.
    res_scaled_limit_bytes = default_limit;
    set_reg(0x9D, 480);
    set_reg(0x9F, 480);
    raster_setup_state(false);
    log = capture_stderr([&] {
      raster_batch(b);
      res_scaled_pass(b);
    });
    EXPECT_EQ(log, "") << c.name;
    ASSERT_NE(res_scaled_frame(kTestFb, 3, &w, &h, &row), nullptr) << c.name;
    EXPECT_EQ(w, 1920) << c.name;
    res_set_scale(1);
  }
}

// A sprite on whole native pixels drawn at 2x covers exactly the blocks of the
// native pixels it covers, so the scaled frame and its depth must equal the
// native ones widened, and, in step, it is the one presented (the check compares
// every channel with its own: the colours here differ between red and blue).
// With the depth test on, a backdrop drawn after a nearer box shows only around it.
TEST_F(Raster, ScaledPassOfAShapeIsTheNativeFrameWidened) {
  struct Box {
    float x0, y0, x1, y1, z;
    u32 color;
  };
  struct Case {
    const char* name;
    u32 depth_func;  // 0: no depth test
    std::vector<Box> boxes;
  };
  const Case cases[] = {
      {"whole frame red", 0, {{0, 0, 480, 272, 0, 0xFF0000FF}}},
      {"lower half blue-green", 0, {{0, 136, 480, 272, 0, 0xFFC08010}}},
      {"box low right", 0, {{100, 150, 300, 260, 0, 0xFF2060E0}}},
      {"backdrop behind a box, depth-tested", 6,  // greater: the larger depth wins
       {{100, 50, 300, 200, 200, 0xFF2060E0}, {0, 0, 480, 272, 100, 0xFF10C040}}},
  };
  for (const Case& c : cases) {
    raster_test_reset();
    res_set_scale(2);
    res_spent_us = 0;
    res_budget_us = 1e18;
    std::vector<RasterVertex> none = {through_vertex(0, 0, 0, 0), through_vertex(0, 0, 0, 0)};
    RasterBatch empty = make_batch(PRIM_SPRITES, none);
    res_scaled_pass(empty);  // the record, made from the still black native frame
    if (c.depth_func) {
      set_reg(0x23, 1);
      set_reg(0xDE, c.depth_func);
      raster_setup_state(false);
    }
    for (const Box& box : c.boxes) {
      std::vector<RasterVertex> v = {through_vertex(box.x0, box.y0, box.z, box.color),
                                     through_vertex(box.x1, box.y1, box.z, box.color)};
      RasterBatch b = make_batch(PRIM_SPRITES, v);
      raster_batch(b);
      res_scaled_pass(b);
    }
    const ScaledFrame* found = nullptr;
    for (const ScaledFrame& r : g_scaled_frames)
      if (!r.color.empty()) found = &r;
    ASSERT_NE(found, nullptr) << c.name;
    const ScaledFrame& rec = *found;
    ASSERT_EQ(rec.scale, 2) << c.name;
    std::vector<u32> color;
    std::vector<u16> depth;
    widen_by_pixel(rec, &color, &depth);
    size_t differing = 0, differing_depth = 0;
    for (size_t i = 0; i < color.size(); i++) differing += rec.color[i] != color[i];
    for (size_t i = 0; i < depth.size(); i++) differing_depth += rec.depth[i] != depth[i];
    EXPECT_EQ(differing, 0u) << c.name;
    EXPECT_EQ(differing_depth, 0u) << c.name;
    int w = 0, h = 0, row = 0;
    EXPECT_EQ(res_scaled_frame(kTestFb, 3, &w, &h, &row), rec.color.data()) << c.name << ": presented scaled";
    res_set_scale(1);
  }
}

}  // namespace
