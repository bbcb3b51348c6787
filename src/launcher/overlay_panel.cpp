/*
 * Turns each panel's raw line strings into PanelLine records and lays out a corner card from them.
 * It measures text only through the injected callback, so the same code serves drawing and
 * testing. Cells are parsed and measured. Rows whose cell count equals the panel's maximum share
 * one width per column, and the line list is cut where the next line would pass a fixed bottom.
 * The drawing code must step lines by the same heights as line_step and use the same insets, or
 * the drawn card will not match the width and height computed here.
 */
#include "launcher/overlay_panel.h"

#include <algorithm>

namespace {
// kMaxBottom bounds the card's content plus bottom padding. kPlainStep is the height of a plain
// row, and also of the "+N" line.
constexpr float kMaxBottom = 940, kPlainStep = 32;

std::vector<std::wstring> split_tabs(const std::wstring& s) {
  // There is always at least one part. "a\t\tb" gives {"a", "", "b"} and an empty string gives
  // {""}, so parts[0] always exists.
  std::vector<std::wstring> parts(1);
  for (wchar_t ch : s) {
    if (ch == L'\t')
      parts.emplace_back();
    else
      parts.back() += ch;
  }
  return parts;
}

float line_step(const PanelLine& line, size_t index) {
  // The first header adds 34. Later headers add 8.8 of space above too, and coloured rows are 40
  // plus a 4.4 gap.
  if (line.kind == 'h') return index == 0 ? 34 : 42.8f;
  return line.kind == 'c' ? 44.4f : kPlainStep;
}
}  // namespace

PanelLine panel_parse_line(const std::wstring& raw, PanelUpper upper) {
  PanelLine line;
  std::wstring rest = raw;
  if (!rest.empty() && rest[0] == L'#') {
    line.kind = 'h';
    rest.erase(0, 1);
  } else if (rest.size() >= 3 && rest[0] == L'@') {
    line.kind = 'c';
    line.code0 = rest[1];
    line.code1 = rest[2];
    rest.erase(0, 3);
  }
  // A tag is taken only when a closing brace follows. "{abc" stays as text, and headers never get
  // a tag.
  if (line.kind != 'h' && !rest.empty() && rest[0] == L'{') {
    const size_t close = rest.find(L'}');
    if (close != std::wstring::npos) {
      line.tag = rest.substr(1, close - 1);
      rest.erase(0, close + 1);
    }
  }
  std::vector<std::wstring> parts = split_tabs(rest);
  line.text = std::move(parts[0]);
  line.cells.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
  if (line.kind == 'p') {
    const size_t first = line.text.find_first_not_of(L' ');
    // Plain rows lose their leading spaces, and a row of only spaces ends up empty.
    line.text.erase(0, first == std::wstring::npos ? line.text.size() : first);
  }
  // Upper-casing is skipped when no upper function is given.
  if (line.kind == 'h' && upper) line.text = upper(line.text);
  return line;
}

PanelCell panel_cell_parse(const std::wstring& cell) {
  PanelCell c;
  // A lone "*" is an ordinary value. A starred cell never gets a label, even if it contains '|'.
  if (cell.size() > 1 && cell[0] == L'*') {
    c.star = true;
    c.value = cell.substr(1);
  } else if (size_t bar = cell.find(L'|'); bar != std::wstring::npos) {
    c.has_label = true;
    c.label = cell.substr(0, bar);
    c.value = cell.substr(bar + 1);
  } else {
    c.value = cell;
  }
  return c;
}

// Must match the width that overlay_cell returns: the label plus 3.6, the value, and 16.8 for a
// star.
float panel_cell_width(const PanelCell& c, PanelMeasure measure, void* ctx) {
  const float vw = c.value.empty() ? 0 : measure(ctx, c.value, PanelFont::CellValue);
  const float lw = c.has_label ? measure(ctx, c.label, PanelFont::CellLabel) + 3.6f : 0;
  float w = c.value.empty() ? lw : lw + vw;
  if (c.star) w += 16.8f;
  return w;
}

PanelLayout panel_layout(int corner, const OverlayPanel& panel, PanelMeasure measure, void* ctx, PanelUpper upper) {
  PanelLayout L;
  L.title = panel.title;
  if (L.title.size() >= 2 && L.title[0] == L'@' && L.title[1] == L'e') {
    L.icon = true;
    L.title.erase(0, 2);
  }
  if (size_t tab = L.title.find(L'\t'); tab != std::wstring::npos) {
    L.right = L.title.substr(tab + 1);
    L.title.erase(tab);
  }
  for (const std::wstring& raw : panel.lines) L.lines.push_back(panel_parse_line(raw, upper));
  for (const PanelLine& line : L.lines) {
    // Header cells are excluded here because they are drawn as a chip, not as columns.
    if (line.kind != 'h') L.maxcols = std::max(L.maxcols, (int)line.cells.size());
    if (line.kind == 'c' && line.code1 != L'-') L.any_badge = true;
    if (!line.tag.empty()) L.tagw = std::max(L.tagw, measure(ctx, line.tag, PanelFont::Tag));
  }
  // Only rows with exactly maxcols cells shape the columns. With no cells anywhere, colw is empty.
  L.colw.assign(L.maxcols, 0.0f);
  for (const PanelLine& line : L.lines)
    if (line.kind != 'h' && (int)line.cells.size() == L.maxcols)
      for (int k = 0; k < L.maxcols; k++)
        L.colw[k] = std::max(L.colw[k], panel_cell_width(panel_cell_parse(line.cells[k]), measure, ctx));

  float w = (L.icon ? 36 : 0) + measure(ctx, L.title, PanelFont::Title) +
            (L.right.empty() ? 0 : measure(ctx, L.right, PanelFont::TitleRight) + 24) + 27.2f;
  for (const PanelLine& line : L.lines) {
    if (line.kind == 'h') {
      w = std::max(w, line.text.empty() ? 83.2f : measure(ctx, line.text, PanelFont::Header) + 56 + 27.2f);
      continue;
    }
    const float tag = line.tag.empty() ? 0 : L.tagw + 16;
    // These insets match draw_row: the badge column or the accent bar for coloured rows, the tag
    // chip plus its gap, and the left padding.
    const float lead = line.kind == 'c' ? (L.any_badge ? 35.6f : 15.6f) + tag : tag + 10.4f;
    float cells = 0;
    for (size_t k = 0; k < line.cells.size(); k++)
      cells += ((int)line.cells.size() == L.maxcols ? L.colw[k]
                                                    : panel_cell_width(panel_cell_parse(line.cells[k]), measure, ctx)) +
               12;
    const PanelFont font = line.kind == 'c' ? PanelFont::Row : PanelFont::Plain;
    w = std::max(w, lead + measure(ctx, line.text, font) + cells + 10.4f + 27.2f);
  }
  // Whatever the content, the card is between 528 and 856 pixels wide.
  L.width = std::clamp(w, 528.0f, 856.0f);

  float y = 62.4f;
  L.shown = L.lines.size();
  for (size_t i = 0; i < L.lines.size(); i++) {
    const float step = line_step(L.lines[i], i);
    const bool another = i + 1 < L.lines.size();
    // A line is kept only if the bottom padding still fits after it, plus a "+N" line when more
    // lines follow. With y = 900 and a plain row, 900 + 32 + 12.8 + 32 = 976.8 > 940, so the cut
    // comes there.
    if (y + step + 12.8f + (another ? kPlainStep : 0) > kMaxBottom) {
      L.shown = i;
      // Only hidden coloured rows are counted, and space for "+N" is added only when there is at
      // least one.
      for (size_t j = i; j < L.lines.size(); j++) L.more += L.lines[j].kind == 'c';
      if (L.more > 0) y += kPlainStep;
      break;
    }
    y += step;
  }
  L.height = y + 12.8f;
  // Bit 0 of corner puts the card on the right, ending at 1908; bit 1 puts it at the bottom,
  // ending at 1020.
  L.x = (corner & 1) ? (int)(1908 - L.width) : 12;
  L.y = (corner & 2) ? (int)(1020 - L.height) : 80;
  return L;
}

unsigned panel_accent(wchar_t code0) {
  switch (code0) {
    case L'e': return 0xE27A38;
    case L'f': return 0x9C6CD8;
    case L'k': return 0x9AA3AD;
    case L'n': return 0xDCB65A;
    case L'r': return 0x5B8FF0;
    case L's': return 0x2BB58C;
    case L't': return 0xD4508F;
    default: return 0x7486B0;
  }
}

// Returns the badge kind. argb is written only when the kind is nonzero. The 's' and 't' diamonds
// take those rows' accent colours at full alpha.
int panel_badge(wchar_t code1, unsigned* argb) {
  struct Dot {
    wchar_t code;
    unsigned argb;
  };
  static const Dot dots[] = {{L'd', 0xFF9D5CD8}, {L'e', 0xFFB88C55}, {L'f', 0xFFF05A3A}, {L'g', 0xFFF2C23C},
                             {L'l', 0xFFF6D860}, {L'v', 0xFF5CCC78}, {L'w', 0xFF48A2F6}};
  for (const Dot& d : dots)
    if (d.code == code1) {
      *argb = d.argb;
      return 1;
    }
  if (code1 == L's' || code1 == L't') {
    *argb = 0xFF000000 | panel_accent(code1);
    return 2;
  }
  return 0;
}
