// The font library's pieces that need no GDI: guest records, the pixel writer,
// the grey-level conversion, the digit resampler and the settings.
#include "hle/font.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/guest_memory.h"

// Picks the East Asian face by code point alone: U+3042 gives true, 'A' gives false.
bool font_uses_east_asian(u32 code_point) { return code_point >= kFontEastAsianFirst; }

FontMetrics font_metrics_from(int32_t tm_ascent, int32_t tm_descent, int32_t tm_internal_leading) {
  FontMetrics m;
  m.descent = tm_descent;
  m.ascent = tm_ascent - tm_internal_leading + 1;
  m.line_height = m.ascent + m.descent;
  if (m.line_height > kFontMaxLineHeight) {
    m.line_height = kFontMaxLineHeight;
    m.ascent = kFontMaxLineHeight - m.descent;
  }
  return m;
}

// The source rows are read at a pitch of the width rounded up to 4 (width 5 reads at pitch 8), and
// the output is unpadded. Levels 0..64 scale to 0..255: 64 gives 255 and 32 gives 127. The min
// keeps any level above 64 at 255. A zero or negative size gives an empty vector.
std::vector<u8> font_coverage_from_gray65(const u8* rows, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const size_t pitch = (static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);
  std::vector<u8> out(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const unsigned g = rows[static_cast<size_t>(r) * pitch + static_cast<size_t>(c)];
      out[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)] =
          static_cast<u8>(std::min(g * 255u / 64u, 255u));
    }
  }
  return out;
}

namespace {

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

// ASCII takes one byte. A continuation byte or a byte from 0xF8 up takes only itself. Example: E2
// 82 AC builds 0x02, then 0x82, then 0x20AC.
char32_t next_utf8(const unsigned char*& p) {
  const unsigned char b = *p++;
  if (b < 0x80) return b;
  int extra = 0;
  char32_t cp = 0;
  if ((b & 0xE0) == 0xC0) extra = 1, cp = b & 0x1F;
  else if ((b & 0xF0) == 0xE0) extra = 2, cp = b & 0x0F;
  else if ((b & 0xF8) == 0xF0) extra = 3, cp = b & 0x07;
  else return 0xFFFD;
  for (int i = 0; i < extra; ++i) {
    // The pointer is left on the byte that broke the sequence, so the caller reads it again as the
    // start of the next one.
    if ((*p & 0xC0) != 0x80) return 0xFFFD;  // the terminator stops here too
    cp = (cp << 6) | (*p++ & 0x3F);
  }
  // Each length has its smallest value: a longer form of a shorter one would slip
  // a '/' or a NUL past whoever checked the bytes.
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  // C0 AF builds 0x2F, which is below 0x80 for one extra byte, so it gives U+FFFD after taking
  // both bytes.
  if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

// Each code point above U+FFFF becomes a surrogate pair, and malformed bytes enter the name as
// U+FFFD. The 64-unit limit is checked before each code point, so a pair taken at 63 units leaves
// 65.
std::u16string font_face_name(const char* setting_utf8, const char16_t* fallback) {
  if (setting_utf8 == nullptr || *setting_utf8 == '\0') return fallback;
  std::u16string face;
  const auto* p = reinterpret_cast<const unsigned char*>(setting_utf8);
  while (*p != 0 && face.size() < kFontFaceSettingMax) {
    const char32_t cp = next_utf8(p);
    if (cp < 0x10000) {
      face.push_back(static_cast<char16_t>(cp));
    } else {
      face.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      face.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  // The Windows face field takes 31 units and its terminator.
  if (face.size() > kFontFaceMax) {
    face.resize(kFontFaceMax);
    // A cut that falls between a pair leaves a lone high surrogate as the last unit, so that unit
    // is dropped too and 30 units remain.
    if (is_high_surrogate(face.back())) face.pop_back();
  }
  return face;
}

// strtol stops at the first non-digit, so "12px" gives 12. Values above 4096 fall back as well,
// which also keeps the long in int range before the cast.
int font_setting_int(const char* setting, int fallback, int min_value) {
  if (setting == nullptr || *setting == '\0') return fallback;
  char* end = nullptr;
  const long v = strtol(setting, &end, 10);
  if (end == setting || v < min_value || v > 4096) return fallback;
  return static_cast<int>(v);
}

// An unset shrink gives the default padding. A set value pads by shrink × 1.4, rounded: 3 gives 4
// and 5 gives 7. An unparseable value counts as shrink 3.
int font_hd_top_padding(const char* shrink_setting) {
  if (shrink_setting == nullptr) return kFontHdDefaultTopPad;
  const int s = font_setting_int(shrink_setting, kFontHdDefaultShrink, 0);
  return static_cast<int>(s * 0.35 * 4 + 0.5);
}

// Record layout: format at 0, x at 4, y at 8, width at 12, height at 14, bytes per line at 16 and
// the buffer address at 20. Bytes 18..19 are not read.
GlyphImageTarget font_read_target(u32 addr) {
  GlyphImageTarget t;
  t.format = guest_read32(addr);
  t.x = static_cast<int32_t>(guest_read32(addr + 4));
  t.y = static_cast<int32_t>(guest_read32(addr + 8));
  t.buffer_width = guest_read16(addr + 12);
  t.buffer_height = guest_read16(addr + 14);
  t.bytes_per_line = guest_read16(addr + 16);
  t.buffer = guest_read32(addr + 20);
  return t;
}

namespace {

// 4-bit formats: format 0 keeps even x in the low nibble, format 1 in the high one.
void put_nibble_max(u8* byte, bool low_nibble, u8 level) {
  const int shift = low_nibble ? 0 : 4;
  const u8 old = static_cast<u8>((*byte >> shift) & 0xF);
  // A lower or equal level leaves the nibble alone, so glyphs drawn over each other keep the
  // darker pixel.
  if (level <= old) return;
  *byte = static_cast<u8>((*byte & ~(0xF << shift)) | (level << shift));
}

// The row is a guest address. Formats 0 and 1 pack two 4-bit pixels per byte (v 255 becomes 15),
// and format 2 keeps the byte maximum. Format 3 overwrites three bytes with v. Every other format
// writes a 32-bit word with v in the top byte and 0xFF in the low three.
void put_pixel(const GlyphImageTarget& t, u32 row, int x, u8 v) {
  const u32 ux = static_cast<u32>(x);
  switch (t.format) {
    case 0:
      put_nibble_max(guest_ptr(row + ux / 2), (ux & 1) == 0, static_cast<u8>(v >> 4));
      break;
    case 1:
      put_nibble_max(guest_ptr(row + ux / 2), (ux & 1) != 0, static_cast<u8>(v >> 4));
      break;
    case 2: {
      u8* p = guest_ptr(row + ux);
      *p = std::max(*p, v);
      break;
    }
    case 3:
      for (u32 i = 0; i < 3; ++i) *guest_ptr(row + 3 * ux + i) = v;
      break;
    default:
      guest_write32(row + 4 * ux, (static_cast<u32>(v) << 24) | 0xFFFFFF);
      break;
  }
}

}  // namespace

void font_draw_glyph(const GlyphImageTarget& t, const FontGlyph& glyph) {
  // Arithmetic shifts: negative positions round down. No bearing is added.
  const int X = t.x >> 6;
  // With no bearing added, the pen position itself is the glyph's top-left pixel. For example, x =
  // -32 in 26.6 gives column -1.
  const int Y = t.y >> 6;
  for (int r = 0; r < glyph.height; ++r) {
    const int y = Y + r;
    // Pixels outside the buffer are skipped one by one rather than ending the draw, so a glyph
    // that is partly off the buffer still shows its visible part.
    if (y < 0 || y >= t.buffer_height) continue;
    const u32 row = t.buffer + static_cast<u32>(y) * t.bytes_per_line;
    for (int c = 0; c < glyph.width; ++c) {
      const int x = X + c;
      if (x < 0 || x >= t.buffer_width) continue;
      put_pixel(t, row, x, glyph.coverage[static_cast<size_t>(r) * static_cast<size_t>(glyph.width) +
                                          static_cast<size_t>(c)]);
    }
  }
}

// Uses the same 0..15 levels as the 4-bit formats write.
std::vector<u8> font_glyph_levels(const FontGlyph& glyph) {
  std::vector<u8> levels(glyph.coverage.size());
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<u8>(glyph.coverage[i] >> 4);
  return levels;
}

void font_write_char_info(u32 addr, const FontGlyph& g, const FontMetrics& m) {
  // The words mix pixels (0..3) and 26.6 values. Width 10, height 12, top 11 and advance 8 give
  // word 7 = (11 − 12) × 64 = −64 and word 12 = 512. Words 10, 11 and 14 are 0.
  const int32_t words[15] = {g.width,      g.height,       g.left,
                             g.top,        g.width * 64,   g.height * 64,
                             g.top * 64,   (g.top - g.height) * 64, g.left * 64,
                             g.top * 64,   0,              0,
                             g.advance * 64, m.line_height * 64, 0};
  for (u32 i = 0; i < 15; ++i) guest_write32(addr + 4 * i, static_cast<u32>(words[i]));
}

void font_write_font_info(u32 addr, const FontMetrics& m) {
  const int32_t L = m.line_height, A = m.ascent, D = m.descent;
  const int32_t values[10] = {L, L, A, -D, 0, A, L / 2, A, L, L};
  for (u32 i = 0; i < 10; ++i) {
    const int32_t fixed = values[i] * 64;
    guest_write32(addr + 4 * i, static_cast<u32>(fixed));
    // Dividing by 64 returns the whole pixel value exactly, so the floats at 40..79 equal the
    // fixed words at 0..39 divided by 64.
    const float pixels = static_cast<float>(fixed) / 64.0f;
    memcpy(guest_ptr(addr + 40 + 4 * i), &pixels, 4);
  }
  guest_write16(addr + 80, static_cast<u16>(L));
  guest_write16(addr + 82, static_cast<u16>(L));
  // The cast stores 0xFFFF.
  guest_write16(addr + 84, static_cast<u16>(-1));
  guest_write16(addr + 86, 0);
  const float tail[4] = {12.0f, 12.0f, 128.0f, 128.0f};
  memcpy(guest_ptr(addr + 88), tail, sizeof tail);
}

bool font_is_digit(u32 code_point) { return code_point >= '0' && code_point <= '9'; }

void font_hd_digit_reshape(FontGlyph* g) {
  constexpr double kScale = 0.97;
  const int w = g->width, h = g->height;
  if (w <= 0 || h <= 0) return;
  // The new height rounds h × 0.97: height 20 gives 19 and height 40 gives 39.
  const int n = static_cast<int>(h * kScale + 0.5);
  std::vector<u8> shorter(static_cast<size_t>(w) * static_cast<size_t>(n));
  auto src = [&](int row, int col) {
    return static_cast<double>(g->coverage[static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)]);
  };
  for (int i = 0; i < n; ++i) {
    // Row i samples the source at (i + 0.5) / 0.97 − 0.5, for example 0.0155 for row 0. It blends
    // the two rows around that point, and the lower row is clamped to the last one.
    const double y = (i + 0.5) / kScale - 0.5;
    const int y0 = std::min(static_cast<int>(y), h - 1);
    const int y1 = std::min(y0 + 1, h - 1);
    const double f = y - y0;
    for (int x = 0; x < w; ++x) {
      shorter[static_cast<size_t>(i) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          static_cast<u8>(static_cast<int>(src(y0, x) * (1 - f) + src(y1, x) * f + 0.5));
    }
  }
  const int wide = w + 2;
  std::vector<u8> out(static_cast<size_t>(wide) * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    for (int x = 0; x < wide; ++x) {
      u8 best = 0;
      // Each output column takes the maximum of source columns x−2..x that exist, so strokes
      // thicken by two columns and the edges take partial windows.
      for (int s = std::max(0, x - 2); s <= std::min(x, w - 1); ++s)
        best = std::max(best, shorter[static_cast<size_t>(i) * static_cast<size_t>(w) + static_cast<size_t>(s)]);
      out[static_cast<size_t>(i) * static_cast<size_t>(wide) + static_cast<size_t>(x)] = best;
    }
  }
  g->coverage = std::move(out);
  g->width = wide;
  g->height = n;
  // The top shrinks by the same factor and then rises by 2: top 40 becomes 39 and then 41.
  g->top = static_cast<int>(g->top * kScale + 0.5) + 2;
}
