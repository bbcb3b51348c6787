// Corner panel markup and layout with a fixed-width measurer: every character
// is 10 pixels wide in every font.
#include <gtest/gtest.h>

#include <cwctype>
#include <map>

#include "launcher/overlay_panel.h"

namespace {

// Ignores the context and the font and gives 10 per character, so every expected width below is 10
// times a character count plus fixed spacing.
float ten_per_char(void*, const std::wstring& text, PanelFont) { return 10.0f * (float)text.size(); }
// This is the case mapper passed to the parser; header text comes back through it upper-cased.
std::wstring upper(const std::wstring& s) {
  std::wstring u = s;
  for (wchar_t& ch : u) ch = (wchar_t)std::towupper(ch);
  return u;
}

// Builds the panel with a null measuring context and the upper-casing mapper, so only the corner
// and the lines vary between cases.
PanelLayout layout(int corner, std::wstring title, std::vector<std::wstring> lines) {
  OverlayPanel p{std::move(title), std::move(lines), 1};
  return panel_layout(corner, p, ten_per_char, nullptr, upper);
}

// A '#' line is a header whose text is upper-cased. '@' followed by two code letters, an optional
// {tag}, text and tab-separated cells makes a coloured row 'c'. Anything else is plain 'p', with
// leading spaces trimmed.
TEST(PanelMarkup, LineKinds) {
  PanelLine h = panel_parse_line(L"#Totals", upper);
  EXPECT_EQ(h.kind, 'h');
  EXPECT_EQ(h.text, L"TOTALS");
  PanelLine c = panel_parse_line(L"@ew{A}Gold\t12\tx|3", upper);
  EXPECT_EQ(c.kind, 'c');
  EXPECT_EQ(c.code0, L'e');
  EXPECT_EQ(c.code1, L'w');
  EXPECT_EQ(c.tag, L"A");
  EXPECT_EQ(c.text, L"Gold");
  ASSERT_EQ(c.cells.size(), 2u);
  EXPECT_EQ(c.cells[1], L"x|3");
  // code0 picks the accent colour and code1 picks the badge: 1 is a dot in its own colour, 2 is a
  // diamond, and 0 means no badge.
  EXPECT_EQ(panel_accent(c.code0), 0xE27A38u);
  unsigned argb = 0;
  EXPECT_EQ(panel_badge(c.code1, &argb), 1);
  EXPECT_EQ(argb, 0xFF48A2F6u);
  EXPECT_EQ(panel_badge(L's', &argb), 2);
  EXPECT_EQ(argb, 0xFF2BB58Cu);
  EXPECT_EQ(panel_badge(L'-', &argb), 0);
  PanelLine p = panel_parse_line(L"   spaced\t", upper);
  EXPECT_EQ(p.kind, 'p');
  EXPECT_EQ(p.text, L"spaced");
  EXPECT_EQ(p.cells, std::vector<std::wstring>{L""}) << "a trailing tab gives one empty cell";
  // Two characters leave no room for a row, so "@e" is kept verbatim as plain text.
  PanelLine e = panel_parse_line(L"@e", upper);
  EXPECT_EQ(e.kind, 'p') << "too short for a coloured row";
  EXPECT_EQ(e.text, L"@e");
  PanelLine open = panel_parse_line(L"{no close", upper);
  EXPECT_EQ(open.tag, L"");
  EXPECT_EQ(open.text, L"{no close");
  PanelLine hdr_brace = panel_parse_line(L"#{x}y", upper);
  EXPECT_EQ(hdr_brace.tag, L"") << "headers have no tags";
}

// Every code letter's accent and badge: a row's colours say what kind of row it
// is, so a letter read as its neighbour's shows the wrong kind.
TEST(PanelMarkup, AccentAndBadgeOfEveryCodeLetter) {
  // The characters '-', '@' and '0' check that anything without an entry falls back to the
  // 0x7486B0 accent and no badge.
  const std::wstring letters = L"abcdefghijklmnopqrstuvwxyz-@0";
  const std::map<wchar_t, unsigned> accents = {{L'e', 0xE27A38}, {L'f', 0x9C6CD8}, {L'k', 0x9AA3AD},
                                               {L'n', 0xDCB65A}, {L'r', 0x5B8FF0}, {L's', 0x2BB58C},
                                               {L't', 0xD4508F}};
  const std::map<wchar_t, unsigned> dots = {{L'd', 0xFF9D5CD8}, {L'e', 0xFFB88C55}, {L'f', 0xFFF05A3A},
                                            {L'g', 0xFFF2C23C}, {L'l', 0xFFF6D860}, {L'v', 0xFF5CCC78},
                                            {L'w', 0xFF48A2F6}};
  for (wchar_t c : letters) {
    const auto accent = accents.find(c);
    EXPECT_EQ(panel_accent(c), accent == accents.end() ? 0x7486B0u : accent->second) << (char)c;
    // This sentinel detects whether panel_badge wrote the colour when it returns 0.
    unsigned argb = 0x12345678;
    const int badge = panel_badge(c, &argb);
    if (dots.count(c)) {
      EXPECT_EQ(badge, 1) << (char)c;
      EXPECT_EQ(argb, dots.at(c)) << (char)c;
    } else if (c == L's' || c == L't') {
      EXPECT_EQ(badge, 2) << (char)c << ": a diamond in the accent colour";
      // The diamond's colour is the row's accent with full alpha added.
      EXPECT_EQ(argb, 0xFF000000u | accents.at(c)) << (char)c;
    } else {
      EXPECT_EQ(badge, 0) << (char)c;
      EXPECT_EQ(argb, 0x12345678u) << (char)c << ": no badge leaves the colour alone";
    }
  }
}

// A leading '*' marks a star only when more text follows it, so a lone "*" stays as the value. A
// star adds 16.8 to the width. "label|value" splits at the bar, and the label costs its text plus
// 3.6: "x" gives 13.6, and "gold|" gives 43.6 with an empty value.
TEST(PanelMarkup, Cells) {
  struct Case {
    const wchar_t* cell;
    bool star, label;
    const wchar_t* value;
    float width;
  } cases[] = {
      {L"*", false, false, L"*", 10},          {L"*5", true, false, L"5", 10 + 16.8f},
      {L"x|3", false, true, L"3", 13.6f + 10}, {L"gold|", false, true, L"", 43.6f},
      {L"12", false, false, L"12", 20},        {L"", false, false, L"", 0},
  };
  for (const Case& c : cases) {
    PanelCell cell = panel_cell_parse(c.cell);
    EXPECT_EQ(cell.star, c.star) << c.cell;
    EXPECT_EQ(cell.has_label, c.label) << c.cell;
    EXPECT_EQ(cell.value, c.value) << c.cell;
    EXPECT_FLOAT_EQ(panel_cell_width(cell, ten_per_char, nullptr), c.width) << c.cell;
  }
}

// A title-only panel is 75.2 high and widened to 528. Corner 0 sits at (12, 80); corner 3 ends at
// x 1908 and stands on y 1020, with its top truncated to an int.
TEST(PanelLayoutCase, TitleOnlyIsMinimumWidthAndPlacedInItsCorner) {
  PanelLayout l = layout(0, L"Hi", {});
  EXPECT_FLOAT_EQ(l.height, 75.2f);
  EXPECT_FLOAT_EQ(l.width, 528);
  EXPECT_EQ(l.x, 12);
  EXPECT_EQ(l.y, 80);
  l = layout(3, L"Hi", {});
  EXPECT_EQ(l.x + l.width, 1908);
  EXPECT_EQ(l.y, (int)(1020 - 75.2f));
  l = layout(3, std::wstring(200, L'w'), {});
  EXPECT_FLOAT_EQ(l.width, 856) << "a very long title is capped";
}

// The "@e" prefix on the title sets icon, and the text after the tab becomes the right part.
TEST(PanelLayoutCase, EyeTitleWithRightPart) {
  PanelLayout l = layout(1, L"@eStats\tPage 2", {});
  EXPECT_TRUE(l.icon);
  EXPECT_EQ(l.title, L"Stats");
  EXPECT_EQ(l.right, L"Page 2");
  // 36 + 50 + 60 + 24 + 27.2 = 197.2, raised to 528.
  EXPECT_FLOAT_EQ(l.width, 528);
  EXPECT_EQ(l.x, (int)(1908 - 528));
}

// Each column takes the widest cell in that column across all rows. Column 0 is 30 (from "333")
// and column 1 is 20 (from "22"). Row "c" lacks a second cell and changes nothing; maxcols is the
// largest cell count.
TEST(PanelLayoutCase, SharedColumnWidths) {
  PanelLayout l = layout(0, L"T", {L"a\t1\t22", L"b\t333\t4", L"c\t5"});
  EXPECT_EQ(l.maxcols, 2);
  ASSERT_EQ(l.colw.size(), 2u);
  EXPECT_FLOAT_EQ(l.colw[0], 30) << "the first column as wide as 333";
  EXPECT_FLOAT_EQ(l.colw[1], 20);
}

TEST(PanelLayoutCase, WidthFromRowsTagsAndBadges) {
  // A coloured row with a badge and a tag: lead = 35.6 + (10 + 16) = 61.6;
  // text 400; cells 30 + 12; + 10.4 + 27.2 = 541.2.
  PanelLayout l = layout(0, L"T", {L"@ew{A}" + std::wstring(40, L'x') + L"\t123"});
  EXPECT_TRUE(l.any_badge);
  // tagw is the width of the widest tag, here "A" at 10.
  EXPECT_FLOAT_EQ(l.tagw, 10);
  EXPECT_FLOAT_EQ(l.width, 541.2f);
  // Without a badge ("-") the lead is 15.6: 15.6 + 26 + 500 + 42 + 37.6 = 621.2.
  l = layout(0, L"T", {L"@e-{A}" + std::wstring(50, L'x') + L"\t123"});
  EXPECT_FALSE(l.any_badge);
  EXPECT_FLOAT_EQ(l.width, 621.2f);
  // A header: text + 56 + 27.2.
  l = layout(0, L"T", {L"#" + std::wstring(50, L'h')});
  EXPECT_FLOAT_EQ(l.width, 500 + 56 + 27.2f);
}

// Rows are shown while 62.4 + step x n + 12.8, plus 32 kept for the overflow line, stays within
// 940. With plain rows (step 32), 26 rows give 939.2 and 27 would give 971.2. With coloured rows
// (step 44.4), 18 rows give 906.4 and 19 would give 950.8.
TEST(PanelLayoutCase, CutOffCountsOnlyHiddenColouredRows) {
  std::vector<std::wstring> plain(40, L"row"), coloured(40, L"@e-row");
  PanelLayout p = layout(0, L"T", plain);
  // 62.4 + 32n + 12.8 + 32 <= 940 -> n <= 26.
  EXPECT_EQ(p.shown, 26u);
  EXPECT_EQ(p.more, 0) << "plain rows are not counted";
  EXPECT_FLOAT_EQ(p.height, 62.4f + 26 * 32 + 12.8f);
  PanelLayout c = layout(0, L"T", coloured);
  // 62.4 + 44.4n + 12.8 + 32 <= 940 -> n <= 18.
  EXPECT_EQ(c.shown, 18u);
  EXPECT_EQ(c.more, 22);
  // The 32 of room is part of the height only when coloured rows are hidden, so more is nonzero;
  // the plain case above leaves it out.
  EXPECT_FLOAT_EQ(c.height, 62.4f + 18 * 44.4f + 32 + 12.8f);
  EXPECT_LE(c.height, 940);
  // This builds 18 coloured rows, 5 plain rows, then one coloured row, 24 lines in all. The plain
  // rows and the last coloured row fall past the cut, and only the coloured one is counted in
  // more.
  std::vector<std::wstring> mixed(coloured.begin(), coloured.begin() + 18);
  for (int i = 0; i < 5; i++) mixed.push_back(L"plain");
  mixed.push_back(L"@e-late");
  PanelLayout m = layout(0, L"T", mixed);
  EXPECT_EQ(m.more, 1) << "among the hidden lines only the coloured one counts";
}

// A header opening the list steps 34, a later one 42.8 (room above it). Each
// case holds the two places unevenly, so swapped steps change the height.
TEST(PanelLayoutCase, HeaderStepsDependOnPlace) {
  // Each case gives a list of lines and the total height they should produce.
  struct Case {
    std::vector<std::wstring> lines;
    float height;
  };
  const Case cases[] = {
      {{L"#A"}, 62.4f + 34 + 12.8f},
      {{L"x", L"#B"}, 62.4f + 32 + 42.8f + 12.8f},
      {{L"#A", L"x", L"#B"}, 62.4f + 34 + 32 + 42.8f + 12.8f},
      {{L"#A", L"#B", L"#C"}, 62.4f + 34 + 2 * 42.8f + 12.8f},
  };
  for (const Case& c : cases) {
    PanelLayout l = layout(2, L"T", c.lines);
    EXPECT_FLOAT_EQ(l.height, c.height) << c.lines.size() << " lines";
    // Corner 2 is a bottom corner, so its top is 1020 minus the height, truncated.
    EXPECT_EQ(l.y, (int)(1020 - c.height)) << "a bottom card stands on its height";
  }
}

}  // namespace
