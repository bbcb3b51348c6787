// The font library: every glyph is rendered once with a Windows font through
// GDI and cached; metrics and glyph images go to the game in the handheld's
// record layouts. The pieces here without GDI (records, the pixel writer, the
// coverage conversion, the digit resampler, settings) build everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/guest.h"

// One rendered glyph. A glyph without pixels (a space, a missing character) has
// width and height 0 and only its advance.
struct FontGlyph {
  int32_t width = 0;
  int32_t height = 0;
  int32_t left = 0;     // bitmap offset from the pen position
  int32_t top = 0;      // base line up to the bitmap's top row
  int32_t advance = 0;  // horizontal advance in pixels
  std::vector<u8> coverage;  // width * height values 0..255, rows unpadded
};

// Metrics of the primary font; these values stand when GDI cannot give its own.
struct FontMetrics {
  int32_t descent = 4;
  int32_t ascent = 16;
  int32_t line_height = 20;
};

// The game's glyph-image record (the destination of sceFontGetCharGlyphImage).
struct GlyphImageTarget {
  u32 format;
  int32_t x;  // 26.6 fixed point
  int32_t y;  // 26.6 fixed point
  u16 buffer_width;
  u16 buffer_height;
  u16 bytes_per_line;
  u32 buffer;
};

inline constexpr int kFontDefaultPx = 21;
inline constexpr int kFontDefaultWeight = 600;
inline constexpr int kFontHdDefaultWeight = 700;
inline constexpr int kFontHdDefaultShrink = 3;
inline constexpr int kFontHdDefaultTopPad = 4;
inline constexpr int kFontMaxLineHeight = 24;
// Faces come from settings of up to 64 characters; the Windows face field holds
// 31 characters and a terminator.
inline constexpr size_t kFontFaceSettingMax = 64;
inline constexpr size_t kFontFaceMax = 31;
// From this code point on glyphs come from the East Asian face.
inline constexpr u32 kFontEastAsianFirst = 0x2E80;
inline constexpr u32 kFontHandleFirst = 0x7000;

// --- pure pieces (portable) ---

bool font_uses_east_asian(u32 code_point);

// Metrics from the primary font's text metrics, line height clamped to 24.
FontMetrics font_metrics_from(int32_t tm_ascent, int32_t tm_descent, int32_t tm_internal_leading);

// Coverage 0..255 from a 65-level grey bitmap whose rows are padded to 4 bytes.
std::vector<u8> font_coverage_from_gray65(const u8* rows, int width, int height);

// Next code point of the UTF-8 text at p; p moves past the bytes taken. A
// malformed sequence gives one U+FFFD: a byte that cannot begin a sequence takes
// itself; a sequence cut short takes its bytes up to the one that breaks it (a
// NUL included, which stays unread); an overlong form, a surrogate or a value
// past U+10FFFF takes its whole length.
char32_t next_utf8(const unsigned char*& p);

// The face to use: the setting (UTF-8, read up to 64 UTF-16 units, then cut to
// 31 without splitting a surrogate pair), or the fallback when it is unset or empty.
std::u16string font_face_name(const char* setting_utf8, const char16_t* fallback);

// Decimal setting, or the fallback when unset, not a number or below min_value.
int font_setting_int(const char* setting, int fallback, int min_value);

// Top padding of the large renderings: from FONT_HD_SHRINK when set, else 4.
int font_hd_top_padding(const char* shrink_setting);

// Reads the guest glyph-image record at addr.
GlyphImageTarget font_read_target(u32 addr);

// Draws the glyph's coverage into the guest buffer; see font.cpp for the formats.
void font_draw_glyph(const GlyphImageTarget& target, const FontGlyph& glyph);

// The glyph's levels for the overlay: coverage >> 4, row order.
std::vector<u8> font_glyph_levels(const FontGlyph& glyph);

// The 15-word character-metrics record.
void font_write_char_info(u32 addr, const FontGlyph& glyph, const FontMetrics& metrics);
// The font-information record (bytes 0..103).
void font_write_font_info(u32 addr, const FontMetrics& metrics);

bool font_is_digit(u32 code_point);
// Digits of the large rendering: 97% of the height, two columns wider (bolder).
void font_hd_digit_reshape(FontGlyph* glyph);

// --- GDI (Windows) ---
#ifdef _WIN32
// Creates the device context, the fonts and the metrics on first need.
void font_gdi_open();
const FontMetrics& font_metrics();
// The cached glyph, rendered on first use; never evicted.
const FontGlyph& font_glyph_cached(u32 code_point);
// The large rendering for the high-resolution overlay; false for a glyph
// without pixels.
bool font_render_glyph_hd(u32 code_point, int* width, int* height, int* top, std::vector<u8>* coverage);
#endif
