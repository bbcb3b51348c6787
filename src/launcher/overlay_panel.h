// Corner panel cards: the line markup and the card's layout. Text widths come
// from an injected measurer, so parsing and layout run without GDI+.
#pragma once

#include <string>
#include <vector>

#include "launcher/overlay_state.h"

// Headers "#...", coloured rows "@" + two code letters, plain rows; a leading
// "{tag}" on rows; tab-separated cells after the text.
struct PanelLine {
  char kind = 'p';  // 'h' header, 'c' coloured row, 'p' plain row
  wchar_t code0 = L'-', code1 = 0;
  std::wstring tag, text;
  std::vector<std::wstring> cells;
};

enum class PanelFont { Title, TitleRight, Header, HeaderChip, Row, CellValue, CellLabel, Tag, Plain };

// Width of a text in one of the panel fonts.
using PanelMeasure = float (*)(void* context, const std::wstring& text, PanelFont font);
// Locale-aware upper-casing of header texts.
using PanelUpper = std::wstring (*)(const std::wstring& text);

struct PanelCell {
  bool star = false, has_label = false;
  std::wstring label, value;
};

struct PanelLayout {
  bool icon = false;
  std::wstring title, right;
  std::vector<PanelLine> lines;
  size_t shown = 0;  // lines drawn; the rest is cut off
  int more = 0;      // coloured rows among the hidden lines
  bool any_badge = false;
  float tagw = 0;
  int maxcols = 0;
  std::vector<float> colw;
  float width = 0, height = 0;
  int x = 0, y = 0;  // the card body's top-left on the canvas
};

PanelLine panel_parse_line(const std::wstring& line, PanelUpper upper);
PanelCell panel_cell_parse(const std::wstring& cell);
float panel_cell_width(const PanelCell& cell, PanelMeasure measure, void* context);
PanelLayout panel_layout(int corner, const OverlayPanel& panel, PanelMeasure measure, void* context,
                         PanelUpper upper);
// Accent colour (0xRRGGBB) of a coloured row and its badge: 0 none, 1 dot, 2 diamond.
unsigned panel_accent(wchar_t code0);
int panel_badge(wchar_t code1, unsigned* argb);
