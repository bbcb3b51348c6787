// The font library's system functions on GDI glyph outlines: one memory device
// context, a primary and an East Asian font at the game's pixel size, and the
// same two again at four times the size for the high-resolution overlay.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "hle/font.h"
#include "runtime/dispatch.h"
#include "runtime/hle_args.h"
#include "textures/hdfont.h"

namespace {

// The primary face when FONT_FACE is unset or empty. The East Asian face cannot be changed by a
// setting.
constexpr const char16_t* kDefaultFace = u"Segoe UI";
constexpr const wchar_t* kEastAsianFace = L"MS Gothic";
// The most glyph lines FONT_TRACE prints, for the whole process.
constexpr int kTraceGlyphLines = 80;

// A non-null dc marks the library as opened. The metrics keep their defaults until GDI supplies
// text metrics.
struct FontGdi {
  HDC dc = nullptr;
  HFONT primary = nullptr;
  HFONT east_asian = nullptr;
  FontMetrics metrics;
};
// The large fonts are created on the first large rendering, and ready keeps that from happening
// twice.
struct FontHd {
  bool ready = false;
  HFONT primary = nullptr;
  HFONT east_asian = nullptr;
  int top_pad = kFontHdDefaultTopPad;
};

FontGdi g_font_gdi;
FontHd g_font_hd;
// Map nodes do not move on insert, so the references that font_glyph_cached returns stay valid as
// more glyphs are cached.
std::map<u32, FontGlyph> g_font_glyphs;
// Each NewLib and Open call returns the next value. Nothing shown checks handles later.
u32 g_font_next_handle = kFontHandleFirst;

bool env_set(const char* name) { return getenv(name) != nullptr; }

// Copies unit by unit. On Windows wchar_t is 16 bits, so surrogate pairs pass through unchanged.
std::wstring to_wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

HFONT create_font(int char_height, int weight, DWORD out_precision, const std::wstring& face) {
  // A negative height asks for the character height, not the cell height.
  return CreateFontW(-char_height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, out_precision,
                     CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, face.c_str());
}

// MAT2 entries are FIXED {fraction, value}, so {0, 1} is 1.0 and this is the identity transform.
const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// The 65-level grey outline of a glyph in the selected font. False when GDI has
// no pixels for it; gm is filled either way when GDI knows the glyph.
bool render_gray(u32 code_point, GLYPHMETRICS* gm, FontGlyph* out) {
  *gm = GLYPHMETRICS{};
  // The first call, with a null buffer, asks only for the size. A glyph without ink, such as a
  // space, gives 0.
  const DWORD size = GetGlyphOutlineW(g_font_gdi.dc, code_point, GGO_GRAY8_BITMAP, gm, 0, nullptr, &kIdentity);
  if (size == 0 || size == GDI_ERROR) return false;
  std::vector<u8> rows(size);
  if (GetGlyphOutlineW(g_font_gdi.dc, code_point, GGO_GRAY8_BITMAP, gm, size, rows.data(), &kIdentity) ==
      GDI_ERROR)
    return false;
  const int w = static_cast<int>(gm->gmBlackBoxX), h = static_cast<int>(gm->gmBlackBoxY);
  // GDI's buffer holds the padded rows; refuse a size that does not cover them.
  const size_t pitch = (static_cast<size_t>(w) + 3) & ~static_cast<size_t>(3);
  // Also refuses an empty black box.
  if (w <= 0 || h <= 0 || pitch * static_cast<size_t>(h) > rows.size()) return false;
  out->width = w;
  out->height = h;
  out->left = gm->gmptGlyphOrigin.x;
  out->top = gm->gmptGlyphOrigin.y;
  out->coverage = font_coverage_from_gray65(rows.data(), w, h);
  return true;
}

}  // namespace

void font_gdi_open() {
  // Runs at most once. A failed GetTextMetricsW leaves dc set, so there is no second try and the
  // default metrics stay.
  if (g_font_gdi.dc != nullptr) return;
  const int px = font_setting_int(getenv("FONT_PX"), kFontDefaultPx, 1);
  const int weight = font_setting_int(getenv("FONT_W"), kFontDefaultWeight, 0);
  const std::wstring face = to_wide(font_face_name(getenv("FONT_FACE"), kDefaultFace));
  g_font_gdi.dc = CreateCompatibleDC(nullptr);
  g_font_gdi.primary = create_font(px, weight, OUT_DEFAULT_PRECIS, face);
  g_font_gdi.east_asian = create_font(px, weight, OUT_DEFAULT_PRECIS, kEastAsianFace);
  // The metrics are read from the primary font, and East Asian glyphs use them too.
  SelectObject(g_font_gdi.dc, g_font_gdi.primary);
  TEXTMETRICW tm{};
  if (!GetTextMetricsW(g_font_gdi.dc, &tm)) return;  // the initial metrics stand
  g_font_gdi.metrics = font_metrics_from(tm.tmAscent, tm.tmDescent, tm.tmInternalLeading);
}

const FontMetrics& font_metrics() {
  font_gdi_open();
  return g_font_gdi.metrics;
}

// The entry is inserted before rendering, so a glyph without pixels is cached with only its
// advance and never rendered again.
const FontGlyph& font_glyph_cached(u32 code_point) {
  auto found = g_font_glyphs.find(code_point);
  if (found != g_font_glyphs.end()) return found->second;
  font_gdi_open();
  FontGlyph& glyph = g_font_glyphs[code_point];
  SelectObject(g_font_gdi.dc, font_uses_east_asian(code_point) ? g_font_gdi.east_asian : g_font_gdi.primary);
  GLYPHMETRICS gm{};
  FontGlyph rendered;
  const bool has_pixels = render_gray(code_point, &gm, &rendered);
  glyph.advance = gm.gmCellIncX != 0 ? gm.gmCellIncX : g_font_gdi.metrics.line_height / 2;
  if (has_pixels) {
    rendered.advance = glyph.advance;
    glyph = std::move(rendered);
  }
  return glyph;
}

bool font_render_glyph_hd(u32 code_point, int* width, int* height, int* top, std::vector<u8>* coverage) {
  font_gdi_open();
  if (!g_font_hd.ready) {
    // Any FONT_HD_W that is set, even an empty one, replaces FONT_W, and an empty one gives 700.
    // FONT_HD_FACE counts only when it is non-empty.
    const int px = font_setting_int(getenv("FONT_PX"), kFontDefaultPx, 1);
    const char* hd_weight = getenv("FONT_HD_W");
    const int weight = font_setting_int(hd_weight != nullptr ? hd_weight : getenv("FONT_W"), kFontHdDefaultWeight, 0);
    const char* hd_face = getenv("FONT_HD_FACE");
    const std::wstring face =
        to_wide(font_face_name(hd_face != nullptr && *hd_face != '\0' ? hd_face : getenv("FONT_FACE"), kDefaultFace));
    const char* shrink_setting = getenv("FONT_HD_SHRINK");
    const int shrink = font_setting_int(shrink_setting, kFontHdDefaultShrink, 0);
    g_font_hd.top_pad = font_hd_top_padding(shrink_setting);
    // With px 21 and shrink 3 the large fonts are 4 × 18 = 72 pixels.
    g_font_hd.primary = create_font(4 * (px - shrink), weight, OUT_TT_PRECIS, face);
    g_font_hd.east_asian = create_font(4 * (px - shrink), weight, OUT_TT_PRECIS, kEastAsianFace);
    g_font_hd.ready = true;
  }
  HGDIOBJ previous =
      SelectObject(g_font_gdi.dc, font_uses_east_asian(code_point) ? g_font_hd.east_asian : g_font_hd.primary);
  GLYPHMETRICS gm{};
  FontGlyph glyph;
  const bool ok = render_gray(code_point, &gm, &glyph);
  // Restores the font selected before, so the shared device context keeps the normal-size
  // selection.
  SelectObject(g_font_gdi.dc, previous);
  if (!ok) return false;
  // The padding is added before the digit reshape, so a digit's top is scaled with its padding
  // included.
  glyph.top += g_font_hd.top_pad;
  if (font_is_digit(code_point)) font_hd_digit_reshape(&glyph);
  *width = glyph.width;
  *height = glyph.height;
  *top = glyph.top;
  *coverage = std::move(glyph.coverage);
  return true;
}

namespace {

// A null error pointer is skipped.
void store_error_zero(u32 addr) {
  if (addr != 0) guest_write32(addr, 0);
}

void sceFontNewLib(CpuContext* c) {
  store_error_zero(a1(c));
  ret(c, g_font_next_handle++);
}

void sceFontOpen(CpuContext* c) {
  store_error_zero(a3(c));
  ret(c, g_font_next_handle++);
}

float guest_f32(u32 addr) {
  float f;
  memcpy(&f, guest_ptr(addr), 4);
  return f;
}

// The requested style is only read for the trace. The call always answers font index 0 and reports
// no error.
void sceFontFindOptimumFont(CpuContext* c) {
  static const bool trace = env_set("FONT_TRACE");
  const u32 style = a1(c);
  if (trace && style != 0) {
    fprintf(stderr, "[font] estilo pedido: H=%.2f V=%.2f resH=%.1f resV=%.1f peso=%.1f familia=%u estilo=%u\n",
            guest_f32(style), guest_f32(style + 4), guest_f32(style + 8), guest_f32(style + 12),
            guest_f32(style + 16), guest_read16(style + 20), guest_read16(style + 22));
  }
  store_error_zero(a2(c));
  ret(c, 0);
}

// Accepted and ignored; always returns 0.
void sceFontSetAltCharacterCode(CpuContext* c) { ret(c, 0); }

void sceFontGetFontInfo(CpuContext* c) {
  font_write_font_info(a1(c), font_metrics());
  ret(c, 0);
}

void sceFontGetCharInfo(CpuContext* c) {
  const FontGlyph& glyph = font_glyph_cached(a1(c));
  // Reading the metrics directly is valid because font_glyph_cached has already opened the library
  // on the first render.
  font_write_char_info(a2(c), glyph, g_font_gdi.metrics);
  ret(c, 0);
}

void sceFontGetCharGlyphImage(CpuContext* c) {
  static const bool trace = env_set("FONT_TRACE");
  static int traced = 0;
  const u32 code_point = a1(c);
  const FontGlyph& glyph = font_glyph_cached(code_point);
  const GlyphImageTarget t = font_read_target(a2(c));
  // The counter is shared across calls, so at most 80 lines are printed in all.
  if (trace && traced < kTraceGlyphLines) {
    ++traced;
    fprintf(stderr,
            "[font] glifo U+%04x fmt=%u pos=(%d,%d) buf=%08x bw=%u bh=%u bpl=%u glifo %dx%d left=%d top=%d adv=%d\n",
            code_point, t.format, t.x >> 6, t.y >> 6, t.buffer, t.buffer_width, t.buffer_height, t.bytes_per_line,
            glyph.width, glyph.height, glyph.left, glyph.top, glyph.advance);
  }
  font_draw_glyph(t, glyph);
  // Only the 4-bit formats, and only glyphs with pixels, are passed to the high-resolution
  // overlay, together with the pixel position taken from the 26.6 coordinates.
  if ((t.format == 0 || t.format == 1) && glyph.width > 0 && glyph.height > 0) {
    const std::vector<u8> levels = font_glyph_levels(glyph);
    hdfont_store_glyph(code_point, t.x >> 6, t.y >> 6, glyph.top, levels.data(), glyph.width, glyph.height);
  }
  ret(c, 0);
}

void register_font() {
  hle_register("sceFontNewLib", sceFontNewLib);
  hle_register("sceFontOpen", sceFontOpen);
  hle_register("sceFontFindOptimumFont", sceFontFindOptimumFont);
  hle_register("sceFontSetAltCharacterCode", sceFontSetAltCharacterCode);
  hle_register("sceFontGetFontInfo", sceFontGetFontInfo);
  hle_register("sceFontGetCharInfo", sceFontGetCharInfo);
  hle_register("sceFontGetCharGlyphImage", sceFontGetCharGlyphImage);
}
HM_STARTUP(register_font);

}  // namespace
