// The font functions on real GDI glyphs under Wine, with a face Debian ships:
// properties of the rendering, not its pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "../runtime/fake_guest.h"
#include "hle/font.h"
#include "runtime/dispatch.h"
#include "runtime/hle_args.h"

namespace {

constexpr u32 kBuf = 0x08900000;
constexpr u32 kRec = 0x08980000;
constexpr u32 kErr = 0x08990000;

// Settings are read once, on the first font call: set them before any test.
// At 30 pixels the face's line height exceeds 24, so the clamp applies.
const bool g_env_ready = [] {
  _putenv_s("FONT_FACE", "DejaVu Sans");
  _putenv_s("FONT_PX", "30");
  use_fake_guest_memory();
  return true;
}();

u32 call(const char* name, std::initializer_list<u32> args) {
  GuestFn fn = hle_lookup(name);
  EXPECT_NE(fn, nullptr) << name;
  CpuContext ctx;
  context_init(&ctx);
  int i = 0;
  for (u32 a : args) ctx.gpr[R_A0 + i++] = a;
  if (fn != nullptr) fn(&ctx);
  return ctx.gpr[R_V0];
}

s32 word(u32 addr) { return static_cast<s32>(guest_read32(addr)); }

void set_target(u32 format, int x26, int y26, u16 bw, u16 bh, u16 bpl) {
  guest_write32(kRec, format);
  guest_write32(kRec + 4, static_cast<u32>(x26));
  guest_write32(kRec + 8, static_cast<u32>(y26));
  guest_write16(kRec + 12, bw);
  guest_write16(kRec + 14, bh);
  guest_write16(kRec + 16, bpl);
  guest_write32(kRec + 20, kBuf);
}

TEST(FontGdi, HandlesCountFrom0x7000AndClearTheErrorWord) {
  guest_write32(kErr, 0xFFFFFFFF);
  EXPECT_EQ(call("sceFontNewLib", {0, kErr}), 0x7000u);
  EXPECT_EQ(guest_read32(kErr), 0u);
  guest_write32(kErr, 0xFFFFFFFF);
  EXPECT_EQ(call("sceFontOpen", {0x7000, 0, 0, kErr}), 0x7001u);
  EXPECT_EQ(guest_read32(kErr), 0u);
  EXPECT_EQ(call("sceFontFindOptimumFont", {0x7000, 0, kErr}), 0u);
  EXPECT_EQ(call("sceFontSetAltCharacterCode", {0x7000, '?'}), 0u);
}

TEST(FontGdi, LineHeightClampedTo24WithAscentTheRest) {
  EXPECT_EQ(call("sceFontGetFontInfo", {0x7001, kRec}), 0u);
  const s32 L = word(kRec) / 64, A = word(kRec + 8) / 64, D = -word(kRec + 12) / 64;
  EXPECT_EQ(L, 24);
  EXPECT_GT(D, 0);
  EXPECT_EQ(A, 24 - D);
  EXPECT_EQ(font_metrics().line_height, 24);
  EXPECT_EQ(static_cast<int16_t>(guest_read16(kRec + 80)), 24);
}

TEST(FontGdi, LetterHasPixelsSpaceHasOnlyAnAdvance) {
  const FontGlyph& a = font_glyph_cached('A');
  EXPECT_GT(a.width, 0);
  EXPECT_GT(a.height, 0);
  EXPECT_GT(a.advance, 0);
  ASSERT_EQ(a.coverage.size(), static_cast<size_t>(a.width * a.height));
  unsigned full = 0;
  for (u8 v : a.coverage) full += v == 255;
  EXPECT_GT(full, 0u);

  EXPECT_EQ(call("sceFontGetCharInfo", {0x7001, 'A', kRec}), 0u);
  EXPECT_EQ(word(kRec), a.width);
  EXPECT_EQ(word(kRec + 4), a.height);
  EXPECT_EQ(word(kRec + 48), a.advance * 64);
  EXPECT_EQ(word(kRec + 52), 24 * 64);

  EXPECT_EQ(call("sceFontGetCharInfo", {0x7001, ' ', kRec}), 0u);
  EXPECT_EQ(word(kRec), 0);
  EXPECT_EQ(word(kRec + 4), 0);
  EXPECT_GT(word(kRec + 48), 0);
  EXPECT_NE(word(kRec + 48), 12 * 64);  // the cell increment, not the fallback
}

// FONT_PX is the character (em) height, not the cell height: a capital H of
// DejaVu Sans (cap height 1493 of its 2048 units) stands 0.729 x 30 = 21.9 pixels.
// Asked as a cell (ascent plus descent, 2384 units) it would be about 18.8.
TEST(FontGdi, PixelSizeIsTheCharacterHeight) {
  const FontGlyph& h = font_glyph_cached('H');
  EXPECT_GE(h.height, 21);
  EXPECT_LE(h.height, 23);
}

TEST(FontGdi, DrawingASpaceChangesNoByteALetterDoes) {
  memset(guest_ptr(kBuf), 0x11, 0x4000);
  for (u32 format : {0u, 1u, 2u, 3u, 4u}) {
    set_target(format, 64, 64, 64, 32, 256);
    EXPECT_EQ(call("sceFontGetCharGlyphImage", {0x7001, ' ', kRec}), 0u);
  }
  for (u32 i = 0; i < 0x4000; ++i) ASSERT_EQ(*guest_ptr(kBuf + i), 0x11) << i;

  memset(guest_ptr(kBuf), 0, 0x4000);
  set_target(4, 0, 0, 64, 32, 256);
  EXPECT_EQ(call("sceFontGetCharGlyphImage", {0x7001, 'A', kRec}), 0u);
  const FontGlyph& a = font_glyph_cached('A');
  // Format 4 writes white with the coverage on top, the glyph's top-left at (0, 0).
  unsigned written = 0;
  for (int r = 0; r < a.height; ++r)
    for (int c = 0; c < a.width; ++c) {
      const u32 px = guest_read32(kBuf + static_cast<u32>(r) * 256 + static_cast<u32>(c) * 4);
      EXPECT_EQ(px & 0xFFFFFF, 0xFFFFFFu);
      EXPECT_EQ(px >> 24, a.coverage[static_cast<size_t>(r * a.width + c)]);
      ++written;
    }
  EXPECT_EQ(guest_read32(kBuf + static_cast<u32>(a.width) * 4), 0u);
  EXPECT_GT(written, 0u);
}

TEST(FontGdi, LargeRenderingsForTheOverlay) {
  int w = 0, h = 0, top = 0;
  std::vector<u8> cov;
  ASSERT_TRUE(font_render_glyph_hd('A', &w, &h, &top, &cov));
  const FontGlyph& a = font_glyph_cached('A');
  EXPECT_GT(h, 2 * a.height);  // (30 - 3) * 4 pixels against 30
  EXPECT_EQ(cov.size(), static_cast<size_t>(w * h));
  EXPECT_GT(top, 4);

  int w7 = 0, h7 = 0, top7 = 0;
  ASSERT_TRUE(font_render_glyph_hd('7', &w7, &h7, &top7, &cov));
  EXPECT_EQ(cov.size(), static_cast<size_t>(w7 * h7));
  // The widened digit's two right-most columns repeat their left neighbours' maxima.
  EXPECT_GE(w7, 3);

  EXPECT_FALSE(font_render_glyph_hd(' ', &w, &h, &top, &cov));
}

}  // namespace
