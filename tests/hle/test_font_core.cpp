// The font library's pieces without GDI, exactly: the pixel writer in every
// format with clipping, the guest records, the grey-level conversion, the digit
// resampler, the metrics clamp and the face setting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../runtime/fake_guest.h"
#include "hle/font.h"
#include "runtime/guest_memory.h"

namespace {

constexpr u32 kBuf = 0x08900000;
constexpr u32 kRec = 0x08910000;

class FontCore : public testing::Test {
 protected:
  void SetUp() override {
    use_fake_guest_memory();
    memset(guest_ptr(kBuf), 0, 0x1000);
    memset(guest_ptr(kRec), 0xCC, 0x100);
  }
};

FontGlyph glyph_of(int w, int h, std::vector<u8> coverage) {
  FontGlyph g;
  g.width = w;
  g.height = h;
  g.coverage = std::move(coverage);
  return g;
}

GlyphImageTarget target(u32 format, int32_t x26, int32_t y26, u16 bw = 16, u16 bh = 8, u16 bpl = 64) {
  return GlyphImageTarget{format, x26, y26, bw, bh, bpl, kBuf};
}

float f32_at(u32 addr) {
  float f;
  memcpy(&f, guest_ptr(addr), 4);
  return f;
}

TEST_F(FontCore, FourBitFormatsPutNibblesByParityAndKeepTheMaximum) {
  struct Case {
    u32 format;
    int x;
    u8 old_byte;
    u8 v;
    u8 expected;
  };
  const Case cases[] = {
      {0, 0, 0x35, 0xF0, 0x3F}, {0, 1, 0x35, 0xF0, 0xF5},  // format 0: even x low nibble
      {1, 0, 0x35, 0xF0, 0xF5}, {1, 1, 0x35, 0xF0, 0x3F},  // format 1: even x high nibble
      {0, 0, 0x35, 0x10, 0x35}, {1, 0, 0x35, 0x2F, 0x35},  // a smaller level never lowers
      {0, 2, 0x00, 0x7F, 0x07}, {1, 3, 0xA0, 0x9F, 0xA9},
  };
  for (const Case& k : cases) {
    const u32 byte = kBuf + static_cast<u32>(k.x) / 2;
    *guest_ptr(byte) = k.old_byte;
    font_draw_glyph(target(k.format, k.x * 64, 0), glyph_of(1, 1, {k.v}));
    EXPECT_EQ(*guest_ptr(byte), k.expected) << "format " << k.format << " x " << k.x;
    *guest_ptr(byte) = 0;
  }
}

TEST_F(FontCore, EightBitKeepsMaximumWhileWideFormatsOverwrite) {
  *guest_ptr(kBuf) = 0x90;
  font_draw_glyph(target(2, 0, 0), glyph_of(2, 1, {0x40, 0xA0}));
  EXPECT_EQ(*guest_ptr(kBuf), 0x90);
  EXPECT_EQ(*guest_ptr(kBuf + 1), 0xA0);

  memset(guest_ptr(kBuf), 0xEE, 6);
  font_draw_glyph(target(3, 0, 0), glyph_of(2, 1, {0x00, 0x42}));
  const u8 rgb[6] = {0, 0, 0, 0x42, 0x42, 0x42};
  EXPECT_EQ(memcmp(guest_ptr(kBuf), rgb, 6), 0);

  for (u32 format : {4u, 5u, 9u}) {
    guest_write32(kBuf, 0xFFFFFFFF);
    font_draw_glyph(target(format, 0, 0), glyph_of(2, 1, {0x00, 0x80}));
    EXPECT_EQ(guest_read32(kBuf), 0x00FFFFFFu) << format;
    EXPECT_EQ(guest_read32(kBuf + 4), 0x80FFFFFFu) << format;
  }
}

TEST_F(FontCore, PlacementUsesWholePixelsRowsByBytesPerLineAndClipsAtEveryEdge) {
  const FontGlyph g = glyph_of(3, 2, {1, 2, 3, 4, 5, 6});
  // Row stride is the record's bytes per line; 26.6 fractions are dropped.
  font_draw_glyph(target(2, 2 * 64 + 63, 1 * 64 + 10, 16, 8, 20), g);
  EXPECT_EQ(*guest_ptr(kBuf + 20 + 2), 1);
  EXPECT_EQ(*guest_ptr(kBuf + 20 + 4), 3);
  EXPECT_EQ(*guest_ptr(kBuf + 40 + 3), 5);
  EXPECT_EQ(*guest_ptr(kBuf + 20 + 5), 0);

  // x = -64 loses the first column; -1 rounds down to -1 as well.
  for (int32_t x26 : {-64, -1}) {
    memset(guest_ptr(kBuf), 0, 0x100);
    font_draw_glyph(target(2, x26, 0), g);
    const u8 row0[3] = {2, 3, 0};
    EXPECT_EQ(memcmp(guest_ptr(kBuf), row0, 3), 0) << x26;
    EXPECT_EQ(*guest_ptr(kBuf + 64), 5);
  }

  // Crossing the right edge (width 4) and the bottom (height 1).
  memset(guest_ptr(kBuf), 0, 0x100);
  font_draw_glyph(target(2, 2 * 64, 0, 4, 1, 64), g);
  const u8 clipped[5] = {0, 0, 1, 2, 0};
  EXPECT_EQ(memcmp(guest_ptr(kBuf), clipped, 5), 0);
  EXPECT_EQ(*guest_ptr(kBuf + 64 + 2), 0);

  // Above the top: only the second row lands, on row 0.
  memset(guest_ptr(kBuf), 0, 0x100);
  font_draw_glyph(target(2, 0, -64), g);
  EXPECT_EQ(*guest_ptr(kBuf), 4);
}

TEST_F(FontCore, EmptyGlyphWritesNothing) {
  memset(guest_ptr(kBuf), 0x5A, 0x100);
  FontGlyph space;
  space.advance = 7;
  for (u32 format = 0; format < 5; ++format) font_draw_glyph(target(format, 0, 0), space);
  for (u32 i = 0; i < 0x100; ++i) ASSERT_EQ(*guest_ptr(kBuf + i), 0x5A);
}

TEST_F(FontCore, TargetRecordLayout) {
  guest_write32(kRec, 1);
  guest_write32(kRec + 4, static_cast<u32>(-128));
  guest_write32(kRec + 8, 640);
  guest_write16(kRec + 12, 512);
  guest_write16(kRec + 14, 256);
  guest_write16(kRec + 16, 256);
  guest_write32(kRec + 20, 0x09000000);
  const GlyphImageTarget t = font_read_target(kRec);
  EXPECT_EQ(t.format, 1u);
  EXPECT_EQ(t.x, -128);
  EXPECT_EQ(t.y, 640);
  EXPECT_EQ(t.buffer_width, 512);
  EXPECT_EQ(t.buffer_height, 256);
  EXPECT_EQ(t.bytes_per_line, 256);
  EXPECT_EQ(t.buffer, 0x09000000u);
}

TEST_F(FontCore, CharInfoRecord) {
  FontGlyph g = glyph_of(9, 12, std::vector<u8>(108));
  g.left = 1;
  g.top = 11;
  g.advance = 10;
  FontMetrics m;
  m.line_height = 22;
  font_write_char_info(kRec, g, m);
  const int32_t expected[15] = {9, 12, 1, 11, 9 * 64, 12 * 64, 11 * 64, -1 * 64, 64, 11 * 64, 0, 0, 640, 22 * 64, 0};
  for (u32 i = 0; i < 15; ++i) EXPECT_EQ(static_cast<int32_t>(guest_read32(kRec + 4 * i)), expected[i]) << i;
  EXPECT_EQ(guest_read32(kRec + 60), 0xCCCCCCCCu);
}

TEST_F(FontCore, FontInfoRecordStopsAfterByte103) {
  FontMetrics m;
  m.line_height = 23;
  m.ascent = 18;
  m.descent = 5;
  font_write_font_info(kRec, m);
  const int32_t px[10] = {23, 23, 18, -5, 0, 18, 11, 18, 23, 23};
  for (u32 i = 0; i < 10; ++i) {
    EXPECT_EQ(static_cast<int32_t>(guest_read32(kRec + 4 * i)), px[i] * 64) << i;
    EXPECT_EQ(f32_at(kRec + 40 + 4 * i), static_cast<float>(px[i])) << i;
  }
  EXPECT_EQ(guest_read16(kRec + 80), 23);
  EXPECT_EQ(guest_read16(kRec + 82), 23);
  EXPECT_EQ(guest_read16(kRec + 84), 0xFFFF);
  EXPECT_EQ(guest_read16(kRec + 86), 0);
  EXPECT_EQ(f32_at(kRec + 88), 12.0f);
  EXPECT_EQ(f32_at(kRec + 92), 12.0f);
  EXPECT_EQ(f32_at(kRec + 96), 128.0f);
  EXPECT_EQ(f32_at(kRec + 100), 128.0f);
  EXPECT_EQ(*guest_ptr(kRec + 104), 0xCC);
}

TEST(FontMetricsClamp, LineHeightAtMost24) {
  struct Case {
    int32_t tm_ascent, tm_descent, leading;
    int32_t ascent, descent, line;
  };
  const Case cases[] = {
      {20, 5, 3, 18, 5, 23},  // ascent - leading + 1; line = ascent + descent
      {20, 5, 2, 19, 5, 24},  // exactly 24 stays
      {26, 6, 3, 18, 6, 24},  // 30 clamped: ascent = 24 - descent
  };
  for (const Case& k : cases) {
    const FontMetrics m = font_metrics_from(k.tm_ascent, k.tm_descent, k.leading);
    EXPECT_EQ(m.ascent, k.ascent);
    EXPECT_EQ(m.descent, k.descent);
    EXPECT_EQ(m.line_height, k.line);
  }
  const FontMetrics initial;
  EXPECT_EQ(initial.line_height, 20);
  EXPECT_EQ(initial.ascent, 16);
  EXPECT_EQ(initial.descent, 4);
}

TEST(FontFaceChoice, EastAsianFaceFromU2E80) {
  EXPECT_FALSE(font_uses_east_asian('A'));
  EXPECT_FALSE(font_uses_east_asian(0x2E7F));
  EXPECT_TRUE(font_uses_east_asian(0x2E80));
  EXPECT_TRUE(font_uses_east_asian(0x3042));
}

TEST(FontGray, RowsPaddedToFourBytesAndScaledTo255) {
  // 3 wide: each source row is 4 bytes, the fourth is padding (0x7F junk).
  const u8 rows[8] = {0, 32, 64, 0x7F, 1, 63, 65, 0x7F};
  const std::vector<u8> expected = {0, 127, 255, 3, 251, 255};
  EXPECT_EQ(font_coverage_from_gray65(rows, 3, 2), expected);
  EXPECT_TRUE(font_coverage_from_gray65(rows, 0, 2).empty());
}

TEST(FontGray, LevelsAreCoverageOverSixteen) {
  const FontGlyph g = glyph_of(4, 1, {0x00, 0x0F, 0x10, 0xFF});
  const std::vector<u8> expected = {0, 0, 1, 15};
  EXPECT_EQ(font_glyph_levels(g), expected);
}

TEST(FontFaceSetting, FallbackCutAt31WithoutSplittingAPair) {
  EXPECT_EQ(font_face_name(nullptr, u"Segoe UI"), u"Segoe UI");
  EXPECT_EQ(font_face_name("", u"Segoe UI"), u"Segoe UI");
  EXPECT_EQ(font_face_name("DejaVu Sans", u"Segoe UI"), u"DejaVu Sans");
  EXPECT_EQ(font_face_name("Fonte S\xC3\xA3o", u"x"), u"Fonte S\u00E3o");

  const std::string long64(64, 'a');
  EXPECT_EQ(font_face_name(long64.c_str(), u"x"), std::u16string(31, u'a'));
  const std::string longer(200, 'b');
  EXPECT_EQ(font_face_name(longer.c_str(), u"x"), std::u16string(31, u'b'));
  EXPECT_EQ(font_face_name(std::string(31, 'c').c_str(), u"x").size(), 31u);

  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
  const std::u16string pair = u"\U0001F600";
  EXPECT_EQ(font_face_name((std::string(29, 'd') + emoji).c_str(), u"x"), std::u16string(29, u'd') + pair);
  EXPECT_EQ(font_face_name((std::string(30, 'e') + emoji).c_str(), u"x"), std::u16string(30, u'e'));

  // Malformed bytes become U+FFFD and never read past the terminator.
  EXPECT_EQ(font_face_name("A\xFF" "B\xC3", u"x"), u"A\uFFFDB\uFFFD");
  EXPECT_EQ(font_face_name("a\xC0\xAF" "b\xED\xA0\x80" "c", u"x"), u"a\uFFFDb\uFFFDc");
  // A sequence cut by the lead byte of another gives one U+FFFD; the other is still read whole.
  EXPECT_EQ(font_face_name("A\xC3\xC3\xA9" "B", u"x"), u"A\uFFFD\u00E9B");
  EXPECT_EQ(font_face_name("\xE2\x82\xE2\x82\xAC" "\xF0\x9F\xF0\x9F\x98\x80" "!", u"x"),
            u"\uFFFD\u20AC\uFFFD\U0001F600!");
}

// Each sequence: the code point it decodes to and the bytes it takes. Overlong
// forms, surrogates and values past U+10FFFF take their whole length.
struct Utf8Case {
  const char* bytes;
  char32_t code_point;
  size_t taken;
};

TEST(FontUtf8, CodePointsAndBytesTakenOfWellAndMalformedSequences) {
  constexpr char32_t kBad = 0xFFFD;
  const Utf8Case cases[] = {
      {"A", 0x41, 1},
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},                // smallest two-byte value
      {"\xDF\xBF", 0x7FF, 2},
      {"\xC0\xAF", kBad, 2},                // '/' overlong
      {"\xC0\x80", kBad, 2},                // NUL overlong
      {"\xC1\xBF", kBad, 2},                // 0x7F overlong
      {"\xE0\xA0\x80", 0x800, 3},          // smallest three-byte value
      {"\xE0\x9F\xBF", kBad, 3},           // 0x7FF overlong
      {"\xE0\x80\xAF", kBad, 3},           // '/' overlong
      {"\xED\x9F\xBF", 0xD7FF, 3},         // last before the surrogates
      {"\xED\xA0\x80", kBad, 3},           // U+D800
      {"\xED\xBF\xBF", kBad, 3},           // U+DFFF
      {"\xEE\x80\x80", 0xE000, 3},         // first after them
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},   // smallest four-byte value
      {"\xF0\x8F\xBF\xBF", kBad, 4},      // 0xFFFF overlong
      {"\xF0\x80\x80\xAF", kBad, 4},      // '/' overlong
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},  // the last code point
      {"\xF4\x90\x80\x80", kBad, 4},      // past it
      {"\xF7\xBF\xBF\xBF", kBad, 4},
      {"\x80", kBad, 1},                     // a continuation cannot begin
      {"\xBF", kBad, 1},
      {"\xF8\x88\x80\x80\x80", kBad, 1}, // five-byte leads do not exist
      {"\xFF", kBad, 1},
      {"\xC3", kBad, 1},                     // cut by the terminator, left unread
      {"\xE2\x82", kBad, 2},
      {"\xF0\x9F\x98", kBad, 3},
      {"\xE2\x41", kBad, 1},                // cut by a byte that is read next
      {"\xF0\x9F\x41\x80", kBad, 2},
      {"\xC3\xC3\xA9", kBad, 1},            // cut by a lead byte, which begins the next one
      {"\xE2\x82\xE2\x82\xAC", kBad, 2},
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", kBad, 3},
  };
  for (const Utf8Case& k : cases) {
    const auto* begin = reinterpret_cast<const unsigned char*>(k.bytes);
    const unsigned char* p = begin;
    EXPECT_EQ(next_utf8(p), k.code_point) << testing::PrintToString(std::string(k.bytes));
    EXPECT_EQ(static_cast<size_t>(p - begin), k.taken) << testing::PrintToString(std::string(k.bytes));
  }
}

TEST(FontSettings, NumbersAndTopPadding) {
  EXPECT_EQ(font_setting_int(nullptr, 21, 1), 21);
  EXPECT_EQ(font_setting_int("30", 21, 1), 30);
  EXPECT_EQ(font_setting_int("0", 21, 1), 21);
  EXPECT_EQ(font_setting_int("abc", 21, 1), 21);
  EXPECT_EQ(font_setting_int("-5", 600, 0), 600);
  EXPECT_EQ(font_setting_int("0", 3, 0), 0);

  EXPECT_EQ(font_hd_top_padding(nullptr), 4);
  EXPECT_EQ(font_hd_top_padding("3"), 4);  // (int)(3 * 1.4 + 0.5)
  EXPECT_EQ(font_hd_top_padding("0"), 0);
  EXPECT_EQ(font_hd_top_padding("5"), 7);
  EXPECT_EQ(font_hd_top_padding("2"), 3);
}

TEST(FontDigits, OnlyDigitsAreReshaped) {
  EXPECT_TRUE(font_is_digit('0'));
  EXPECT_TRUE(font_is_digit('9'));
  EXPECT_FALSE(font_is_digit('A'));
  EXPECT_FALSE(font_is_digit(0xFF10));
}

TEST(FontDigits, ResampleToNinetySevenPercentRows) {
  // A vertical ramp: the rows are linear interpolation at (i + 0.5) / 0.97 - 0.5.
  std::vector<u8> ramp;
  for (int i = 0; i < 17; ++i) ramp.push_back(static_cast<u8>(i * 15));
  FontGlyph g = glyph_of(1, 17, ramp);
  g.top = 40;
  font_hd_digit_reshape(&g);
  EXPECT_EQ(g.height, 16);
  EXPECT_EQ(g.width, 3);
  EXPECT_EQ(g.top, 41);  // (int)(40 * 0.97 + 0.5) + 2
  const int rows[16] = {0, 16, 31, 47, 62, 78, 93, 108, 124, 139, 155, 170, 186, 201, 217, 232};
  for (int i = 0; i < 16; ++i)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(g.coverage[static_cast<size_t>(i * 3 + x)], rows[i]) << i << "," << x;
}

TEST(FontDigits, WidenTakesTheMaximumOfThreeColumns) {
  FontGlyph g = glyph_of(3, 1, {10, 0, 200});
  g.top = -3;
  font_hd_digit_reshape(&g);
  EXPECT_EQ(g.height, 1);
  EXPECT_EQ(g.top, 0);  // (int)(-2.41) + 2
  const std::vector<u8> expected = {10, 10, 200, 200, 200};
  EXPECT_EQ(g.coverage, expected);

  // Height 10 keeps 10 rows ((int)(9.7 + 0.5)); the last row stays inside.
  FontGlyph tall = glyph_of(2, 10, std::vector<u8>(20, 255));
  font_hd_digit_reshape(&tall);
  EXPECT_EQ(tall.height, 10);
  EXPECT_EQ(tall.width, 4);
  for (u8 v : tall.coverage) EXPECT_EQ(v, 255);
}

}  // namespace
