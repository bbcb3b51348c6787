// The overlay's cards drawn with GDI+ on the render thread: the popup in the
// middle and the corner panels, each into a bitmap of its own that is then
// composited, over a soft shadow, onto the back canvas.
#include <windows.h>

#include <gdiplus.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "launcher/dark_kit.h"
#include "launcher/overlay_panel.h"
#include "launcher/overlay_scene.h"

namespace {

using namespace Gdiplus;

// --- fonts and text ---

struct Families {
  const FontFamily* regular = nullptr;
  const FontFamily* semibold = nullptr;
};

// Takes ownership of a freshly created family. It returns the family if GDI+ built it and the font
// is installed; otherwise it deletes it and returns null, so callers never hold a family that
// failed.
const FontFamily* usable(FontFamily* f) {
  if (f->GetLastStatus() == Ok && f->IsAvailable()) return f;
  delete f;
  return nullptr;
}

// Created once, kept for the program's life.
const Families& families() {
  // The static initialiser runs the lookup once, on first use, and every later font shares its
  // result. The generic family belongs to GDI+ and is never deleted here.
  static const Families f = [] {
    Families out;
    out.regular = usable(new FontFamily(L"Segoe UI"));
    if (!out.regular) {
      const FontFamily* generic = FontFamily::GenericSansSerif();
      // This is only checked, not passed through usable(), because usable() would delete an object
      // that GDI+ owns.
      if (generic && generic->GetLastStatus() == Ok && generic->IsAvailable()) out.regular = generic;
    }
    out.semibold = usable(new FontFamily(L"Segoe UI Semibold"));
    // Semibold falls back to the regular family, so it is null only when regular is null as well.
    if (!out.semibold) out.semibold = out.regular;
    return out;
  }();
  return f;
}

// Null when no family could be had: the text is then left out.
std::unique_ptr<Font> overlay_font(float em, int style, bool semibold) {
  const FontFamily* family = semibold ? families().semibold : families().regular;
  if (!family) return nullptr;
  // UnitPixel makes em a pixel height on the card bitmap, whatever the display's DPI.
  auto font = std::make_unique<Font>(family, em, style, UnitPixel);
  if (font->GetLastStatus() != Ok) return nullptr;
  return font;
}

// Measuring and drawing share one format, so measured widths match drawn text. It is typographic,
// with no extra padding, and keeps text on one line. It counts trailing spaces, ends in an
// ellipsis when the box is too narrow and centres text vertically in its box.
const StringFormat& overlay_text_format() {
  static const StringFormat* format = [] {
    // This is a clone of the generic format, and it is kept for the life of the program.
    StringFormat* f = StringFormat::GenericTypographic()->Clone();
    f->SetFormatFlags(f->GetFormatFlags() | StringFormatFlagsNoWrap | StringFormatFlagsMeasureTrailingSpaces);
    f->SetTrimming(StringTrimmingEllipsisCharacter);
    f->SetLineAlignment(StringAlignmentCenter);
    return f;
  }();
  return *format;
}

// Returns 0 for a missing font or empty text, the same cases in which overlay_draw_text draws
// nothing, so layouts leave no gap for skipped text.
float overlay_measure(Graphics& g, const std::wstring& text, const Font* font) {
  if (!font || text.empty()) return 0;
  RectF box;
  // Measuring from a point rather than into a box gives the width of the whole single line, with
  // nothing clipped.
  g.MeasureString(text.c_str(), (INT)text.size(), font, PointF(0, 0), &overlay_text_format(), &box);
  return box.Width;
}

void overlay_draw_text(Graphics& g, const std::wstring& text, const Font* font, ARGB color, float x, float y,
                       float w, float h, int align) {
  // align is 0 for near, 1 for centre and 2 for far. Writing !(w > 0) also rejects a NaN width.
  if (!font || text.empty() || !(w > 0)) return;
  // Each call clones the shared format because it changes the alignment, and the shared copy must
  // stay as it is.
  std::unique_ptr<StringFormat> format(overlay_text_format().Clone());
  format->SetAlignment(align == 1 ? StringAlignmentCenter : align == 2 ? StringAlignmentFar : StringAlignmentNear);
  SolidBrush brush{Color(color)};
  g.DrawString(text.c_str(), (INT)text.size(), font, RectF(x, y, w, h), format.get(), &brush);
}

// --- shapes ---

void overlay_round_rect(GraphicsPath& path, float x, float y, float w, float h, float radius) {
  path.Reset();
  // The radius is capped at half the shorter side. A 24-high chip with radius 12 gets fully round
  // ends, and a 20×10 box asked for radius 12 gets r = 5.
  const float r = std::min(std::min(w, h) / 2, radius);
  // Below half a pixel the arcs would have no size, so a plain rectangle is used.
  if (r < 0.5f) {
    path.AddRectangle(RectF(x, y, w, h));
    return;
  }
  const float d = 2 * r;
  // Corner arcs are added clockwise from the top-left. GDI+ joins each arc to the next with a
  // straight edge, and CloseFigure adds the left edge.
  path.AddArc(x, y, d, d, 180, 90);
  path.AddArc(x + w - d, y, d, d, 270, 90);
  path.AddArc(x + w - d, y + h - d, d, d, 0, 90);
  path.AddArc(x, y + h - d, d, d, 90, 90);
  path.CloseFigure();
}

std::unique_ptr<LinearGradientBrush> overlay_vgradient(float y0, float y1, ARGB c0, ARGB c1) {
  auto b = std::make_unique<LinearGradientBrush>(PointF(0, y0), PointF(0, y1), Color(c0), Color(c1));
  // Mirrored tiling makes pixels just past either end repeat the gradient backwards instead of
  // jumping back to the opposite colour.
  b->SetWrapMode(WrapModeTileFlipXY);
  return b;
}

// A horizontal gradient with a three-stop preset blend.
std::unique_ptr<LinearGradientBrush> hgradient3(float x0, float x1, ARGB c0, ARGB c1, ARGB c2) {
  // The preset blend replaces the two end colours: c0 at x0, c1 at the midpoint and c2 at x1. The
  // callers use it for lines that fade out at both ends.
  auto b = std::make_unique<LinearGradientBrush>(PointF(x0, 0), PointF(x1, 0), Color(c0), Color(c2));
  const Color colors[3] = {Color(c0), Color(c1), Color(c2)};
  const REAL positions[3] = {0, 0.5f, 1};
  b->SetInterpolationColors(colors, positions, 3);
  return b;
}

void overlay_fill_path(Graphics& g, GraphicsPath& path, ARGB color) {
  SolidBrush b{Color(color)};
  g.FillPath(&b, &path);
}

void overlay_quality(Graphics& g) {
  // The same settings go on both the measuring and the drawing Graphics, so measured text widths
  // match what is drawn.
  g.SetSmoothingMode(SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(PixelOffsetModeHalf);
  g.SetTextRenderingHint(TextRenderingHintAntiAliasGridFit);
}

// Every card is drawn with a 4-pixel margin, so the body sits at (4,4) with size w×h. alpha sets
// only the body gradient's opacity; the header band, the divider and the border are drawn at fixed
// opacity.
void overlay_card_background(Graphics& g, float w, float h, float header, int alpha) {
  GraphicsPath body;
  overlay_round_rect(body, 4, 4, w, h, 12);
  // ARGB keeps alpha in the top byte, so the alpha is shifted up and ORed onto the 24-bit body
  // colours.
  const ARGB a = (ARGB)alpha << 24;
  g.FillPath(overlay_vgradient(4, h + 4, a | 0x1A2240, a | 0x090C19).get(), &body);
  if (header > 0) {
    // Clipping to the body keeps the square header rectangles inside the rounded top corners.
    g.SetClip(&body);
    g.FillRectangle(overlay_vgradient(4, header + 4, 0xFF384A96, 0xFF1A2252).get(), RectF(4, 4, w, header));
    g.FillRectangle(overlay_vgradient(4, 0.55f * header + 4, 0x2EFFFFFF, 0x00FFFFFF).get(),
                    RectF(4, 4, w, 0.55f * header));
    g.ResetClip();
    // A 2.2-pixel divider is centred on the header's bottom edge at y = header + 4 - 1.2. It
    // starts at x = 8 and is faint at both ends.
    g.FillRectangle(hgradient3(4, w + 4, 0x14E8C878, 0xFFF8DC94, 0x14E8C878).get(),
                    RectF(8, header + 4 - 1.2f, w - 8, 2.2f));
  }
  GraphicsPath border;
  // The border is inset 1.2 pixels with a radius 1.2 smaller, so its curves stay concentric with
  // the body. The 2.2-wide pen is centred on that path, so its outer edge lines up with the body's
  // edge.
  overlay_round_rect(border, 5.2f, 5.2f, w - 2.4f, h - 2.4f, 10.8f);
  Pen pen(overlay_vgradient(4, h + 4, 0xFFF4D88E, 0xFF86683A).get(), 2.2f);
  g.DrawPath(&pen, &border);
}

// Blends a card bitmap onto the back canvas at (x, y).
void overlay_composite(Bitmap& card, int x, int y) {
  BitmapData data;
  Rect all(0, 0, (INT)card.GetWidth(), (INT)card.GetHeight());
  if (card.LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &data) != Ok) return;
  canvas_composite_argb(scene_canvases().back.data(), static_cast<const u32*>(data.Scan0), (int)data.Width,
                        (int)data.Height, data.Stride / 4, x, y);
  card.UnlockBits(&data);
}

// A transparent card bitmap with the overlay's quality settings.
struct Card {
  Bitmap bitmap;
  Graphics g;
  Card(int w, int h) : bitmap(w, h, PixelFormat32bppPARGB), g(&bitmap) {
    g.Clear(Color(0, 0, 0, 0));
    overlay_quality(g);
  }
};

// --- the popup ---

void draw_popup(const Cena& s) {
  const auto title_font = overlay_font(32, FontStyleBold, false);
  const auto line_font = overlay_font(26.4f, FontStyleRegular, true);
  const auto hint_font = overlay_font(20, FontStyleRegular, false);
  // For example, two text lines plus a hint give b = 172 + 60 + 60 = 292, and a bitmap 8 + 292 + 1
  // pixels tall.
  const float b = popup_card_height(s);
  // The width is the 1200-pixel body plus the 4-pixel margin on each side, plus one spare column.
  Card card(1209, (int)(8 + b + 1));
  Graphics& g = card.g;
  overlay_card_background(g, 1200, b, 80, 246);
  // The title is centred across the body, inside 28-pixel insets, in the 80-pixel header band.
  overlay_draw_text(g, s.popup_title, title_font.get(), 0xFFFFF0C4, 28, 4, 1152, 80, 1);
  float y = 96;
  for (const std::wstring& line : s.popup_lines) {
    int done = 0, total = 0;
    if (popup_progress(line, &done, &total)) {
      const float pw = popup_pip_width(total);
      // The row of pips is centred in the body. For total = 10, pw = min(916.8 / 10, 72) = 72, so
      // the row is 763.2 wide and starts at x = (1200 - 763.2) / 2 + 4 = 222.4.
      float x = (1200 - (total * pw + (total - 1) * 4.8f)) / 2 + 4;
      for (int i = 0; i < total; i++) {
        GraphicsPath pip;
        overlay_round_rect(pip, x, y + 14, pw, 20, 5.2f);
        // The first done pips are filled. A done above total fills every pip, and a negative one
        // fills none.
        if (i < done)
          g.FillPath(overlay_vgradient(y + 14, y + 34, 0xFFFFE39A, 0xFFC8913A).get(), &pip);
        else
          overlay_fill_path(g, pip, 0x22FFFFFF);
        x += pw + 4.8f;
      }
      // The steps of 48 and 60 match popup_card_height, so the hint area ends up at the bottom of
      // the body.
      y += 48;
    } else {
      overlay_draw_text(g, line, line_font.get(), 0xFFFFFFFF, 44, y, 1120, 60, 1);
      y += 60;
    }
  }
  if (!s.popup_hint.empty()) {
    // The hint takes the last 68 pixels of the body: a faint separator at the top of that area,
    // then the hint centred within it.
    g.FillRectangle(hgradient3(4, 1204, 0x00FFFFFF, 0x28FFFFFF, 0x00FFFFFF).get(), RectF(44, 4 + b - 68, 1120, 1.2f));
    overlay_draw_text(g, s.popup_hint, hint_font.get(), 0xFFA8BCE8, 28, 4 + b - 68, 1152, 68, 1);
  }
  // For b = 292, top = (1088 - 292) / 2 - 32 = 366. The shadow goes onto the canvas first so the
  // card blends over it. The bitmap is placed 4 pixels up and left so its body lines up with the
  // shadow at x = 360.
  const int top = (int)((1088 - b) / 2 - 32);
  canvas_shadow(scene_canvases().back.data(), 360, (float)top, 1200, b, 24);
  overlay_composite(card.bitmap, 356, top - 4);
}

// --- corner panels ---

struct PanelFonts {
  // There is one slot per PanelFont value, indexed by the enum. A slot stays null when its font
  // could not be made.
  std::unique_ptr<Font> f[9];
  // draw_panel sets this measuring Graphics before layout, and measure_with uses it.
  Graphics* g = nullptr;
  const Font* at(PanelFont which) const { return f[(int)which].get(); }
};

PanelFonts panel_fonts() {
  PanelFonts p;
  p.f[(int)PanelFont::Title] = overlay_font(26.4f, FontStyleBold, false);
  p.f[(int)PanelFont::TitleRight] = overlay_font(24, FontStyleRegular, true);
  p.f[(int)PanelFont::Header] = overlay_font(17.2f, FontStyleBold, false);
  p.f[(int)PanelFont::HeaderChip] = overlay_font(16.8f, FontStyleBold, false);
  p.f[(int)PanelFont::Row] = overlay_font(23.2f, FontStyleRegular, true);
  p.f[(int)PanelFont::CellValue] = overlay_font(21.6f, FontStyleRegular, true);
  p.f[(int)PanelFont::CellLabel] = overlay_font(14, FontStyleBold, false);
  p.f[(int)PanelFont::Tag] = overlay_font(15.6f, FontStyleBold, false);
  p.f[(int)PanelFont::Plain] = overlay_font(20, FontStyleItalic, false);
  return p;
}

// Matches the PanelMeasure signature. context must be a PanelFonts whose g is already set.
float measure_with(void* context, const std::wstring& text, PanelFont font) {
  PanelFonts* p = static_cast<PanelFonts*>(context);
  return overlay_measure(*p->g, text, p->at(font));
}

std::wstring upper_case(const std::wstring& text) {
  std::wstring u = text;
  // CharUpperBuffW upper-cases the copy in place. An empty string is returned unchanged.
  if (!u.empty()) CharUpperBuffW(u.data(), (DWORD)u.size());
  return u;
}

void fill_star(Graphics& g, float cx, float cy) {
  PointF points[10];
  for (int i = 0; i < 10; i++) {
    // Ten points alternate between an outer radius of 7.2 and an inner one of 3.24, 36° apart.
    // Starting at -90° puts the first tip straight up, which gives a five-pointed star.
    const float r = i % 2 ? 3.24f : 7.2f, a = (float)(i * 36 - 90) * 3.14159265f / 180;
    points[i] = PointF(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  SolidBrush b{Color(0xFFF4B43C)};
  g.FillPolygon(&b, points, 10);
}

// Draws one cell right-aligned at x; returns its width.
float overlay_cell(Graphics& g, const PanelFonts& f, const std::wstring& text, float x, float y, float o,
                   ARGB value_color, float min_w) {
  // Its width follows panel_cell_width, so the layout's column widths fit the drawn cells. For a
  // label 20 wide and a value 18 wide, lw = 23.6 and width = 41.6. With min_w = 60 the label
  // starts at x - 60 and the value at x - 18.
  const PanelCell c = panel_cell_parse(text);
  const float vw = overlay_measure(g, c.value, f.at(PanelFont::CellValue));
  const float lw = c.has_label ? overlay_measure(g, c.label, f.at(PanelFont::CellLabel)) + 3.6f : 0;
  const float width = (c.value.empty() ? lw : lw + vw) + (c.star ? 16.8f : 0);
  float left = x - std::max(min_w, width);
  if (c.star) {
    // The star is centred 7.2 pixels in from the cell's left edge and vertically within the row
    // height o.
    fill_star(g, left + 7.2f, y + o / 2);
    left += 16.8f;
  }
  if (c.has_label) overlay_draw_text(g, c.label, f.at(PanelFont::CellLabel), 0xFF8E9CC0, left, y + 1.4f, lw + 4, o, 0);
  // The value always ends at x, whatever the column width. Its box is 4 pixels wider than
  // measured.
  overlay_draw_text(g, c.value, f.at(PanelFont::CellValue), value_color, x - vw, y, vw + 4, o, 0);
  return width;
}

void draw_eye(Graphics& g) {
  GraphicsPath eye;
  // Two Béziers meet at (17.6, 30) and (43.2, 30) to form an almond, centred on the middle of the
  // 52-high header band that starts at y = 4.
  eye.AddBezier(PointF(17.6f, 30), PointF(24, 18.096f), PointF(36.8f, 18.096f), PointF(43.2f, 30));
  eye.AddBezier(PointF(43.2f, 30), PointF(36.8f, 41.904f), PointF(24, 41.904f), PointF(17.6f, 30));
  eye.CloseFigure();
  Pen pen(Color(0xFFF4D88E), 2);
  g.DrawPath(&pen, &eye);
  SolidBrush gold{Color(0xFFF4D88E)}, shine{Color(0xC8FFFFFF)};
  // The filled pupil is centred at (30.4, 30.0), with a small highlight above and to the right of
  // its centre.
  g.FillEllipse(&gold, 24.686f, 24.286f, 11.428f, 11.428f);
  g.FillEllipse(&shine, 29.543f, 26.0f, 2.171f, 2.171f);
}

void draw_header(Graphics& g, const PanelFonts& f, const PanelLine& line, float hy, float w) {
  const float right = w - 9.6f;
  const float tw = overlay_measure(g, line.text, f.at(PanelFont::Header));
  overlay_draw_text(g, line.text, f.at(PanelFont::Header), 0xFF9FB4E6, 20, hy, tw + 4, 34, 0);
  float end = right;
  if (!line.cells.empty()) {
    const std::wstring& chip = line.cells[0];
    // The chip is the measured text plus 12.8 of padding, and never narrower than 25.6, so an
    // empty chip is still a full circle.
    const float l =
        chip.empty() ? 25.6f : std::max(overlay_measure(g, chip, f.at(PanelFont::HeaderChip)) + 12.8f, 25.6f);
    GraphicsPath path;
    overlay_round_rect(path, right - l, hy + 5, l, 24, 12);
    overlay_fill_path(g, path, 0x22FFFFFF);
    overlay_draw_text(g, chip, f.at(PanelFont::HeaderChip), 0xFFE4EBFA, right - l, hy + 0.8f, l, 34, 1);
    end = right - l - 6.4f;
  }
  // The rule starts 8 pixels after the header text, which begins at x = 20. It ends 6.4 pixels
  // before the chip, or at the right inset when there is no chip, and is drawn only if there is
  // room left for it.
  const float x0 = tw + 28;
  if (end > x0)
    g.FillRectangle(std::make_unique<LinearGradientBrush>(PointF(x0, 0), PointF(end + 1, 0), Color(0x469FB4E6),
                                                          Color(0x0A9FB4E6))
                        .get(),
                    RectF(x0, hy + 17, end - x0, 1.2f));
}

void draw_row(Graphics& g, const PanelFonts& f, const PanelLayout& L, const PanelLine& line, float m) {
  // cw is the row width between the 17.6 left inset and the 9.6 right inset. Coloured rows are 40
  // tall and plain rows 32.
  const float w = L.width, cw = w - 27.2f;
  const bool coloured = line.kind == 'c';
  const float o = coloured ? 40 : 32;
  // t is where the row text starts. It moves right past the accent bar, the badge and the tag.
  float t = 28;
  if (coloured) {
    const ARGB accent = panel_accent(line.code0);
    GraphicsPath row;
    overlay_round_rect(row, 17.6f, m, cw, 40, 8);
    // The fill keeps the accent's RGB while its alpha fades from left to right. The top highlight
    // and the 5.2-wide bar are clipped to the rounded row.
    LinearGradientBrush fill(PointF(17.6f, 0), PointF(17.6f + cw, 0), Color(0x3E000000 | accent),
                             Color(0x0E000000 | accent));
    g.FillPath(&fill, &row);
    g.SetClip(&row);
    g.FillRectangle(overlay_vgradient(m, m + 20, 0x16FFFFFF, 0x00FFFFFF).get(), RectF(17.6f, m, cw, 20));
    SolidBrush bar{Color(0xFF000000 | accent)};
    g.FillRectangle(&bar, RectF(17.6f, m, 5.2f, 40));
    g.ResetClip();
    // The badge column is reserved whenever any row in the panel has a badge, so text in coloured
    // rows starts at the same x. Dots and diamonds are both centred at (39.6, m + 20).
    if (L.any_badge) {
      unsigned color = 0;
      const int badge = panel_badge(line.code1, &color);
      Pen outline(Color(0x6EFFFFFF), 1.2f);
      SolidBrush b{Color(color)};
      if (badge == 1) {
        g.FillEllipse(&b, 33.2f, m + 13.6f, 12.8f, 12.8f);
        g.DrawEllipse(&outline, 33.2f, m + 13.6f, 12.8f, 12.8f);
      } else if (badge == 2) {
        const PointF d[4] = {PointF(39.6f, m + 12.96f), PointF(46, m + 20), PointF(39.6f, m + 27.04f),
                             PointF(33.2f, m + 20)};
        g.FillPolygon(&b, d, 4);
        g.DrawPolygon(&outline, d, 4);
      }
    }
    t = L.any_badge ? 53.2f : 33.2f;
  }
  if (!line.tag.empty()) {
    // Every chip takes the panel's widest tag width, so text after tags stays aligned.
    const float tw = L.tagw + 9.6f;
    GraphicsPath chip;
    overlay_round_rect(chip, t, m + (o - 23.2f) / 2, tw, 23.2f, 5.6f);
    overlay_fill_path(g, chip, 0x28FFFFFF);
    overlay_draw_text(g, line.tag, f.at(PanelFont::Tag), 0xFFD6DEF0, t, m + 0.8f, tw, o, 1);
    t += tw + 6.4f;
  }
  const ARGB value_color = coloured && line.code0 == L's' ? 0xFF7FE0BF
                           : coloured && line.code0 == L't' ? 0xFFF29CC6
                                                             : 0xFFE6EBF5;
  float x = w - 20;
  // Rows with exactly the panel's maximum cell count use the shared column widths, so their
  // columns line up. Other rows pack their cells at natural width.
  const bool shared = (int)line.cells.size() == L.maxcols;
  // Cells are placed right to left from w - 20 with gaps of 12. The k-- > 0 test stops before the
  // unsigned index wraps.
  for (size_t k = line.cells.size(); k-- > 0;) {
    const float min_w = shared ? L.colw[k] : 0;
    const float got = overlay_cell(g, f, line.cells[k], x, m, o, value_color, min_w);
    x -= (shared ? L.colw[k] : got) + 12;
  }
  // Adding 12 undoes the last gap, so the text stops 8 pixels before the leftmost cell and is
  // ellipsised if it is too long.
  const float text_end = line.cells.empty() ? w - 20 : x + 12 - 8;
  overlay_draw_text(g, line.text, f.at(coloured ? PanelFont::Row : PanelFont::Plain),
                    coloured ? 0xFFFFFFFF : 0xFF95A2C4, t, m, text_end - t, o, 0);
}

void draw_panel(int corner, const OverlayPanel& panel) {
  PanelFonts fonts = panel_fonts();
  // Layout needs text widths before the card's size is known. Those widths are measured on a 1×1
  // scratch bitmap with the same quality settings.
  Bitmap scratch(1, 1, PixelFormat32bppPARGB);
  Graphics measure_g(&scratch);
  overlay_quality(measure_g);
  fonts.g = &measure_g;
  const PanelLayout L = panel_layout(corner, panel, measure_with, &fonts, upper_case);
  Card card((int)(8 + L.width + 1), (int)(L.height + 8 + 1));
  Graphics& g = card.g;
  const float w = L.width;
  overlay_card_background(g, w, L.height, 52, 232);
  if (L.icon) draw_eye(g);
  const float title_x = L.icon ? 53.6f : 17.6f;
  // The title area ends 13.6 pixels inside the body's right edge, w + 4. A right-hand text
  // shortens it by its own width plus a 12-pixel gap.
  float title_end = w + 4 - 13.6f;
  if (!L.right.empty()) {
    const float rw = overlay_measure(g, L.right, fonts.at(PanelFont::TitleRight)) + 4;
    overlay_draw_text(g, L.right, fonts.at(PanelFont::TitleRight), 0xFFF8D88A, w + 4 - 13.6f - rw, 4, rw, 52, 2);
    title_end = w + 4 - 13.6f - rw - 12;
  }
  overlay_draw_text(g, L.title, fonts.at(PanelFont::Title), 0xFFFFFFFF, title_x, 4, title_end - title_x, 52, 0);
  // This is the layout's starting y of 62.4 plus the 4-pixel margin.
  float m = 66.4f;
  for (size_t i = 0; i < L.shown; i++) {
    const PanelLine& line = L.lines[i];
    if (line.kind == 'h') {
      // The first header sits at the top; each later one gets 8.8 pixels above it. Taking 34 for
      // the header gives the 34 and 42.8 steps that panel_layout uses.
      const float hy = i == 0 ? 66.4f : m + 8.8f;
      draw_header(g, fonts, line, hy, w);
      m = hy + 34;
      continue;
    }
    draw_row(g, fonts, L, line, m);
    // A coloured row advances 40 plus a 4.4 gap, and a plain row 32, matching line_step, so the
    // drawn lines end at the card height the layout reserved.
    m += line.kind == 'c' ? 40 + 4.4f : 32;
  }
  if (L.more > 0)
    overlay_draw_text(g, L"+" + std::to_wstring(L.more), fonts.at(PanelFont::Plain), 0xFF95A2C4, 28, m, w - 27.2f,
                      32, 0);
  // The shadow uses the body's canvas position. The bitmap is placed 4 pixels up and left to allow
  // for its margin.
  canvas_shadow(scene_canvases().back.data(), (float)L.x, (float)L.y, w, L.height, 16);
  overlay_composite(card.bitmap, L.x - 4, L.y - 4);
}

void draw_cards(const Cena& s) {
  // Nothing is drawn until GDI+ has started.
  if (!gdiplus_ready()) return;
  for (int i = 0; i < 4; i++)
    if (s.flags & cena_panel_bit(i)) draw_panel(i, s.panels[i]);
  // The popup is drawn last, so it lies over any corner panel it overlaps.
  if (s.flags & kCenaPopup) draw_popup(s);
}

// Installed during static initialisation. cena_thread calls g_cena_cards only when it is set.
const bool g_installed = [] {
  g_cena_cards = draw_cards;
  return true;
}();

}  // namespace
