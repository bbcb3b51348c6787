// The overlay's cards drawn with GDI+ under Wine: placement of the four corner
// panels and of the popup read from the canvas by the bounding boxes of their
// pixels (never glyph shapes: Wine's faces differ from Windows'), the soft
// shadows and the progress pips against the layout formulas, and the canvases
// saved as PNG files for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "launcher/overlay_panel.h"
#include "launcher/overlay_scene.h"
#include "textures/image_io.h"

namespace {

struct Box {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;  // right and bottom exclusive
};

// Pixels of the canvas region with at least min_alpha.
Box bbox(const std::vector<u32>& canvas, int rx0, int ry0, int rx1, int ry1, u32 min_alpha) {
  Box b;
  for (int y = ry0; y < ry1; y++)
    for (int x = rx0; x < rx1; x++)
      if ((canvas[(size_t)y * kCanvasW + x] >> 24) >= min_alpha) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1);
        b.y1 = std::max(b.y1, y + 1);
      }
  return b;
}

// The card body is at least 232 opaque; the shadow alone never passes 130.
constexpr u32 kBody = 200;

// The shadow's rows and columns for a body at (x, y, w, h) with blur b.
Box shadow_reach(float x, float y, float w, float h, float b) {
  const float ys = y + 0.35f * b;
  return Box{(int)(x - b), (int)(ys - b), (int)(x + w + b) + 1, (int)(ys + h + b) + 1};
}

// The brightest pixel (by r + g + b) of a canvas region, as 0xRRGGBB.
u32 brightest(const std::vector<u32>& canvas, int rx0, int ry0, int rx1, int ry1) {
  u32 best = 0;
  int best_sum = -1;
  for (int y = ry0; y < ry1; y++)
    for (int x = rx0; x < rx1; x++) {
      const u32 p = canvas[(size_t)y * kCanvasW + x];
      const u32 r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
      if ((int)(r + g + b) > best_sum) best_sum = (int)(r + g + b), best = r << 16 | g << 8 | b;
    }
  return best;
}

float fixed_measure(void*, const std::wstring& text, PanelFont) { return 10.0f * (float)text.size(); }

const std::vector<u32>& render(const Cena& scene) {
  cena_thread(scene);
  return scene_canvases().back;
}

struct Cards : ::testing::Test {
  void SetUp() override { overlay_scene_reset(); }
  void TearDown() override { overlay_scene_reset(); }
};

TEST_F(Cards, FourCornerPanelsAreAnchoredToTheirCorners) {
  Cena s;
  s.flags = cena_panel_bit(0) | cena_panel_bit(1) | cena_panel_bit(2) | cena_panel_bit(3);
  s.panels[0] = {L"@eStats\tPage 2", {L"#Totals\t3", L"@ew{A}Gold\t12\tx|3", L"@sv{B}Green\t*5\tLabel|7", L"   a plain row"}, 0};
  s.panels[1] = {L"Notice", {}, 0};
  s.panels[2] = {L"Lower left", {L"@t-Pink row\t1", L"@r-Blue row\t22"}, 0};
  s.panels[3] = {L"Five rows", {L"@e-One\t1", L"@f-Two\t2", L"@k-Three\t3", L"@n-Four\t4", L"@s-Five\t5"}, 0};
  const std::vector<u32>& c = render(s);
  ASSERT_TRUE(wic_save_png("overlay_panels.png", kCanvasW, kCanvasH, c.data()));

  const int mx = kCanvasW / 2, my = kCanvasH / 2;  // each card stays in its quarter
  const Box b0 = bbox(c, 0, 0, mx, my, kBody), b1 = bbox(c, mx, 0, kCanvasW, my, kBody);
  const Box b2 = bbox(c, 0, my, mx, kCanvasH, kBody);
  const Box b3 = bbox(c, mx, my, kCanvasW, kCanvasH, kBody);
  EXPECT_EQ(b0.x0, 12);
  EXPECT_EQ(b0.y0, 80);
  EXPECT_NEAR(b1.x1, 1908, 1);
  EXPECT_EQ(b1.y0, 80);
  EXPECT_NEAR(b1.y1, 80 + 75.2, 1) << "a panel with only a title is 75.2 high";
  EXPECT_NEAR(b1.x1 - b1.x0, 528, 1) << "and at least 528 wide";
  EXPECT_EQ(b2.x0, 12);
  EXPECT_NEAR(b2.y1, 1020, 1);
  EXPECT_NEAR(b3.x1, 1908, 1) << "corner 3: the body's right edge";
  EXPECT_NEAR(b3.y1, 1020, 1) << "corner 3: the body's bottom";
  const float h3 = 62.4f + 5 * 44.4f + 12.8f;
  EXPECT_NEAR(b3.y0, (int)(1020 - h3), 1) << "five coloured rows";

  // Row text colours. Anti-aliased text is never brighter than its brush, and
  // its solid pixels show the brush itself; nothing else in these areas is as
  // bright (cell values and tag chips are dimmer than white). A card is drawn
  // 4 above and left of its body; rows start at m = 189.2 (panel 0's plain row),
  // 66.4 and 110.8 (panel 2), text at 28 (plain) or 33.2 (coloured, no badges).
  struct RowText {
    int x0, y0, x1, y1;
    u32 rgb;
    const char* what;
  };
  const RowText texts[] = {
      {b0.x0 + 24, b0.y0 - 4 + 190, b0.x1 - 24, b0.y0 - 4 + 221, 0x95A2C4, "panel 0's plain row: muted"},
      {b2.x0 + 30, b2.y0 - 4 + 67, b2.x1 - 24, b2.y0 - 4 + 106, 0xFFFFFF, "panel 2's first coloured row: white"},
      {b2.x0 + 30, b2.y0 - 4 + 111, b2.x1 - 24, b2.y0 - 4 + 150, 0xFFFFFF, "panel 2's second coloured row: white"},
  };
  for (const RowText& t : texts) {
    const u32 got = brightest(c, t.x0, t.y0, t.x1, t.y1);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR((int)(got >> shift & 0xFF), (int)(t.rgb >> shift & 0xFF), 8)
          << t.what << ", brightest 0x" << std::hex << got;
  }

  // Shadows: everything drawn lies within the shadow's reach, which goes 16
  // beyond the body and lower by 0.35 of the blur.
  const Box any1 = bbox(c, mx, 0, kCanvasW, my, 1);
  const Box reach1 = shadow_reach((float)(int)(1908 - 528), 80, 528, 75.2f, 16);
  EXPECT_GE(any1.x0, reach1.x0);
  EXPECT_LE(any1.x1, reach1.x1);
  EXPECT_GE(any1.y0, reach1.y0);
  EXPECT_LE(any1.y1, reach1.y1);
  EXPECT_GT(any1.y1, b1.y1 + 12) << "the shadow shows below the card";
  EXPECT_GT(any1.x1, b1.x1 + 8) << "and beside it";
  // Below the header, the body (alpha 232) lies over the full shadow (130): 232 + 23 x 130 / 255.
  EXPECT_NEAR((double)(c[(size_t)(80 + 66) * kCanvasW + (b1.x0 + b1.x1) / 2] >> 24), 243, 1);
}

TEST_F(Cards, LongPanelIsCutAboveItsCorner) {
  Cena s;
  s.flags = cena_panel_bit(3);
  std::vector<std::wstring> many;
  for (int i = 0; i < 40; i++) many.push_back(L"@e-Row " + std::to_wstring(i) + L"\t" + std::to_wstring(i));
  s.panels[3] = {L"Many rows", many, 0};
  const std::vector<u32>& c = render(s);
  const PanelLayout L = panel_layout(3, s.panels[3], fixed_measure, nullptr, nullptr);
  ASSERT_LT(L.shown, many.size());
  EXPECT_EQ(L.more, (int)(many.size() - L.shown)) << "every hidden row is coloured";
  const Box b = bbox(c, 0, 0, kCanvasW, kCanvasH, kBody);
  EXPECT_NEAR(b.x1, 1908, 1);
  EXPECT_NEAR(b.y1, 1020, 1);
  EXPECT_NEAR(b.y0, (int)(1020 - L.height), 1);
  EXPECT_GE(b.y0, 80) << "never above the top corners' line";
}

TEST_F(Cards, PopupIsCentredWithItsPips) {
  Cena s;
  s.flags = kCenaPopup;
  s.popup_title = L"Achievement";
  s.popup_lines = {L"=3/5", L"A line of text"};
  s.popup_hint = L"Press any key";
  const float b = popup_card_height(s);
  ASSERT_EQ(b, 172 + 48 + 60);
  const std::vector<u32>& c = render(s);
  ASSERT_TRUE(wic_save_png("overlay_popup.png", kCanvasW, kCanvasH, c.data()));
  const int top = (int)((1088 - b) / 2 - 32);
  const Box body = bbox(c, 0, 0, kCanvasW, kCanvasH, kBody);
  EXPECT_EQ(body.x0, 360);
  EXPECT_NEAR(body.x1, 1560, 1);
  EXPECT_EQ(body.y0, top);
  EXPECT_NEAR(body.y1, top + b, 1);
  // Five pips of 72 with gaps of 4.8, centred in the card; the first three filled gold.
  const float pw = popup_pip_width(5);
  ASSERT_EQ(pw, 72.0f);
  const float first = (1200 - (5 * pw + 4 * 4.8f)) / 2 + 4;
  const int pip_y = top - 4 + 96 + 14 + 10;  // the middle of the pips' row on the canvas
  for (int i = 0; i < 5; i++) {
    const int x = 356 + (int)(first + i * (pw + 4.8f) + pw / 2);
    const u32 p = c[(size_t)pip_y * kCanvasW + x];
    const int r = p & 0xFF, g = (p >> 8) & 0xFF, bl = (p >> 16) & 0xFF;
    if (i < 3) {
      EXPECT_TRUE(r > 200 && r > g && g > bl && bl < 140) << "pip " << i << " gold: " << std::hex << p;
    } else {
      EXPECT_TRUE(r < 100 && bl > r) << "pip " << i << " empty: " << std::hex << p;
    }
  }
  const int gap = 356 + (int)(first + pw + 2.4f);
  EXPECT_LT((int)(c[(size_t)pip_y * kCanvasW + gap] & 0xFF), 100) << "the gap between pips";
}

TEST_F(Cards, NoFlagsDrawNothing) {
  Cena s;
  s.panels[0] = {L"Hidden", {L"row"}, 0};
  const std::vector<u32>& c = render(s);
  EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](u32 p) { return p == 0; }));
}

}  // namespace
