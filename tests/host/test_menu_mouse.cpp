// The menu mouse: what it records of the game's sprites, the two menu
// recognisers on synthetic frames, the grouping of touching sprites against
// the plain pairwise version, and the D-pad bursts and Cross of the pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "input_test_util.h"
#include "support/pairwise_groups.h"

namespace {

constexpr u32 kFb = 0x04000000;
constexpr u32 kTex = 0x09000000;

class MenuMouse : public testing::Test {
 protected:
  void SetUp() override { input_test_reset(); }
  void TearDown() override { input_test_reset(); }
};

// One three-slice bar: caps of 10 pixels around an 80-pixel middle, 20 high.
// The highlighted look takes its slices from another texture row.
void draw_bar(int x0, int y0, bool lit, u32 fb = kFb) {
  const float v = lit ? 32.0f : 0.0f;
  mouse_observe_sprite(fb, (float)x0, (float)y0, (float)x0 + 10, (float)y0 + 20, 0, v, 10, v + 20, kTex, 0xFFFFFFFF);
  mouse_observe_sprite(fb, (float)x0 + 10, (float)y0, (float)x0 + 90, (float)y0 + 20, 10, v, 20, v + 20, kTex,
                       0xFFFFFFFF);
  mouse_observe_sprite(fb, (float)x0 + 90, (float)y0, (float)x0 + 100, (float)y0 + 20, 20, v, 30, v + 20, kTex,
                       0xFFFFFFFF);
}

// Five bars at x 100, 30 pixels apart from y 50; the game highlights one (-1 none).
void show_menu(int lit, u32 fb = kFb) {
  for (int i = 0; i < 5; i++) draw_bar(100, 50 + 30 * i, i == lit, fb);
  mouse_frame_end(fb);
}

int bar_center_y(int i) { return 50 + 30 * i + 10; }

TEST_F(MenuMouse, ObserversOrderDropAndCap) {
  mouse_observe_sprite(kFb | 0x44000000, 50, 40, 10, 20, 1, 2, 3, 4, kTex, 7);
  const std::vector<MenuSprite>& s = menu_record(kFb).sprites;
  ASSERT_EQ(s.size(), 1u) << "the buffer key ignores the address's high bits";
  EXPECT_EQ(std::vector<int>({s[0].x0, s[0].y0, s[0].x1, s[0].y1}), std::vector<int>({10, 20, 50, 40}));
  EXPECT_EQ(std::vector<float>({s[0].ua, s[0].va, s[0].ub, s[0].vb}), std::vector<float>({3, 4, 1, 2}));
  struct Case {
    float x0, y0, x1, y1;
  } dropped[] = {{480, 0, 490, 10}, {-20, 5, 0.5f, 10}, {5, -20, 10, 0}, {5, 272, 10, 280},
                 {NAN, NAN, NAN, NAN}, {1e30f, 0, 1e30f, 10}};
  for (const Case& c : dropped) mouse_observe_sprite(kFb, c.x0, c.y0, c.x1, c.y1, 0, 0, 0, 0, kTex, 7);
  EXPECT_EQ(menu_record(kFb).sprites.size(), 1u);
  mouse_observe_sprite(kFb, 479, 271, 500, 300, 0, 0, 0, 0, kTex, 7);
  EXPECT_EQ(menu_record(kFb).sprites.size(), 2u) << "one pixel on screen is enough";
  for (int i = 0; i < 7000; i++) mouse_observe_sprite(kFb, 1, 1, 2, 2, 0, 0, 0, 0, kTex, 7);
  EXPECT_EQ(menu_record(kFb).sprites.size(), kMenuMaxSprites);

  mouse_observe_prim(kFb, 0, 0, 0, 10);
  mouse_observe_prim(kFb, 480, 0, 490, 10);
  mouse_observe_prim(kFb, 10, 20, 200, 36);
  ASSERT_EQ(menu_record(kFb).boxes.size(), 1u);
  for (int i = 0; i < 500; i++) mouse_observe_prim(kFb, 10, 20, 200, 36);
  EXPECT_EQ(menu_record(kFb).boxes.size(), kMenuMaxBoxes);
  mouse_frame_end(kFb);
  EXPECT_TRUE(menu_record(kFb).sprites.empty()) << "shown: taken over as the current lists";
}

// Mend: negative, huge and undefined coordinates convert without undefined behaviour.
TEST_F(MenuMouse, LookCoordinatesConvertSafely) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float c;
    u32 want;
  } cases[] = {{0, 0},          {2.5f, 40},  {-1.0f, 0xFFFFFFF0u}, {1e9f, (u32)(16000000000ull & 0xFFFFFFFF)},
               {NAN, 0},        {inf, 0xFFFFFFFFu}, {-inf, 0},     {1e30f, 0xFFFFFFFFu}};
  for (const Case& c : cases) EXPECT_EQ(menu_coord_bits(c.c), c.want) << c.c;
}

TEST_F(MenuMouse, BarColumnAndItsHighlight) {
  show_menu(2);
  ASSERT_EQ(g_menu_bars.size(), 5u);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(g_menu_bars[i].x0, 100);
    EXPECT_EQ(g_menu_bars[i].y0, 50 + 30 * i);
    EXPECT_EQ(g_menu_bars[i].x1, 200);
    EXPECT_EQ(g_menu_bars[i].y1, 70 + 30 * i);
  }
  EXPECT_EQ(g_menu_sel, 2);
  EXPECT_EQ(g_looks_selected.count(g_menu_bars[2].look), 1u);
  EXPECT_EQ(g_looks_unselected.count(g_menu_bars[0].look), 1u);
  EXPECT_EQ(g_menu_bars[4].last_draw, 14u);

  // Later the other bars each look different; only the remembered look tells the highlight.
  for (int i = 0; i < 5; i++) {
    if (i == 3) {
      draw_bar(100, 50 + 30 * i, true);
      continue;
    }
    const float v = 100.0f + 20 * i;
    for (int k = 0; k < 3; k++)
      mouse_observe_sprite(kFb, 100.0f + (k ? 10 + 80 * (k - 1) : 0), 50.0f + 30 * i,
                           100.0f + (k == 0 ? 10 : k == 1 ? 90 : 100), 70.0f + 30 * i, 10.0f * k, v, 10.0f * k + 10,
                           v + 20, kTex, 0xFFFFFFFF);
  }
  mouse_frame_end(kFb);
  ASSERT_EQ(g_menu_bars.size(), 5u);
  EXPECT_EQ(g_menu_sel, 3);

  show_menu(-1);
  EXPECT_EQ(g_menu_sel, -1) << "one look only: no highlight";
}

TEST_F(MenuMouse, TheColumnDrawnLastIsUsed) {
  for (int i = 0; i < 3; i++) draw_bar(250, 40 + 30 * i, i == 1);
  for (int i = 0; i < 4; i++) draw_bar(20, 50 + 30 * i, i == 0);
  mouse_frame_end(kFb);
  ASSERT_EQ(g_menu_bars.size(), 4u);
  EXPECT_EQ(g_menu_bars[0].x0, 20);
  EXPECT_EQ(g_menu_sel, 0);
  for (int i = 0; i < 4; i++) draw_bar(20, 50 + 30 * i, i == 0);
  for (int i = 0; i < 3; i++) draw_bar(250, 40 + 30 * i, i == 1);
  mouse_frame_end(kFb);
  ASSERT_EQ(g_menu_bars.size(), 3u);
  EXPECT_EQ(g_menu_bars[0].x0, 250);
  EXPECT_EQ(g_menu_sel, 1);
}

TEST_F(MenuMouse, RunsNeedThreeSlicesAndWidth) {
  // Two slices only, and three narrow slices: no bars, so the text path runs and finds nothing.
  for (int i = 0; i < 3; i++) {
    mouse_observe_sprite(kFb, 100, 50.0f + 30 * i, 150, 70.0f + 30 * i, 0, 0, 1, 1, kTex, 1);
    mouse_observe_sprite(kFb, 150, 50.0f + 30 * i, 200, 70.0f + 30 * i, 0, 0, 1, 1, kTex, 1);
    for (int k = 0; k < 3; k++)
      mouse_observe_sprite(kFb, 300.0f + 30 * k, 50.0f + 30 * i, 330.0f + 30 * k, 70.0f + 30 * i, 0, 0, 1, 1, kTex, 1);
  }
  mouse_frame_end(kFb);
  EXPECT_TRUE(g_menu_bars.empty());
}

TEST_F(MenuMouse, TextLinesAndTheirHighlight) {
  // Four text lines 16 high, 30 apart, at x 60 (one drawn in two pieces that merge).
  mouse_observe_prim(kFb, 60, 50, 180, 66);
  mouse_observe_prim(kFb, 61, 51, 200, 66);
  mouse_observe_prim(kFb, 60, 80, 170, 96);
  mouse_observe_prim(kFb, 59, 110, 150, 126);
  mouse_observe_prim(kFb, 60, 140, 160, 156);
  mouse_observe_prim(kFb, 300, 20, 400, 30);  // elsewhere
  // The highlight: a frame of four touching pieces around the third line, 220 wide.
  const float top = 105, bottom = 129;
  mouse_observe_sprite(kFb, 56, top, 100, bottom, 0, 0, 1, 1, kTex, 5);
  mouse_observe_sprite(kFb, 100, top, 180, bottom, 0, 0, 1, 1, kTex, 5);
  mouse_observe_sprite(kFb, 181, top, 240, bottom, 0, 0, 1, 1, kTex, 5);
  mouse_observe_sprite(kFb, 240, top, 276, bottom, 0, 0, 1, 1, kTex, 5);
  mouse_frame_end(kFb);
  ASSERT_EQ(g_menu_bars.size(), 4u);
  // gap between the first two lines: 80 - 66 = 14, so the first bar starts 7 higher.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(g_menu_bars[i].x0, 53) << i;
    EXPECT_EQ(g_menu_bars[i].x1, 280) << i;
    EXPECT_EQ(g_menu_bars[i].y0, 43 + 30 * i) << i;
    EXPECT_EQ(g_menu_bars[i].y1, 73 + 30 * i) << i;
    EXPECT_EQ(g_menu_bars[i].look, 0u);
  }
  EXPECT_EQ(g_menu_sel, 2);
  EXPECT_EQ(menu_list_text(), "sel=2 known=0: [53,43 227x30 0000] [53,73 227x30 0000] [53,103 227x30 0000] "
                              "[53,133 227x30 0000]");
}

TEST_F(MenuMouse, TextMenusStartAtThreeLines) {
  // Lines 16 high, 30 apart, at x 60: two are a caption and its answer, three the shortest menu.
  for (int lines : {2, 3}) {
    input_test_reset();
    for (int i = 0; i < lines; i++) mouse_observe_prim(kFb, 60, 50 + 30 * i, 170, 66 + 30 * i);
    mouse_frame_end(kFb);
    EXPECT_EQ(g_menu_bars.size(), lines < 3 ? 0u : (size_t)lines) << lines << " lines";
  }
}

TEST_F(MenuMouse, BucketedGroupsMatchThePairwiseVersion) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 40; round++) {
    std::vector<MenuSprite> sprites;
    const int n = 50 + (int)(rng() % 900);
    const int spread = round % 2 ? 480 : 120;  // sparse and crowded frames
    for (int i = 0; i < n; i++) {
      const int x = (int)(rng() % spread) - 20, y = (int)(rng() % 320) - 30;
      const int w = 1 + (int)(rng() % 40), h = 1 + (int)(rng() % (round % 5 == 0 ? 300 : 30));
      sprites.push_back({x, y, x + w, y + h, 0, 0, 0, 0, kTex + (u32)(rng() % 2), (u32)(rng() % 3)});
    }
    EXPECT_EQ(menu_sprite_groups(sprites), pairwise_groups(sprites)) << "round " << round;
  }
}

TEST_F(MenuMouse, HoverBurstsThenAClickConfirms) {
  // Highlight on bar 0; the player clicks bar 2 at frame 100 and holds the button one frame.
  std::vector<u32> out;
  std::vector<bool> took;
  int sel = 0;
  for (u64 f = 100; f < 125; f++) {
    if (f == 108) sel = 2;  // the game moved the highlight after the second DOWN
    show_menu(sel);
    bool t = false;
    const bool press = f == 100, held = f <= 101;
    out.push_back(mouse_target_burst(f, true, 150, bar_center_y(2), press, held, 0, &t));
    took.push_back(t);
  }
  std::vector<u32> want(25, 0);
  // Stable only from the third call: the burst starts at 102, two presses of 2 frames every 4.
  for (u64 f : {102, 103, 106, 107}) want[f - 100] = 0x40;
  // The highlight is stable again at 110 and the click is still armed: Cross for 3 frames.
  for (u64 f : {110, 111, 112}) want[f - 100] = 0x4000;
  EXPECT_EQ(out, want);
  EXPECT_TRUE(took[0]) << "the click belongs to the menu";
  EXPECT_TRUE(took[1]);
  EXPECT_FALSE(took[2]);
}

TEST_F(MenuMouse, PeriodOfOneBehavesAsTwo) {
  set_env("HM_MOUSE_PERIOD", "1");
  menu_mouse_forget();
  std::vector<u32> out;
  for (u64 f = 100; f < 110; f++) {
    show_menu(0);
    bool t = false;
    out.push_back(mouse_target_burst(f, true, 150, bar_center_y(2), false, false, 0, &t));
  }
  EXPECT_EQ(out, (std::vector<u32>{0, 0, 0x40, 0, 0x40, 0, 0, 0, 0, 0}));
}

TEST_F(MenuMouse, ClicksTheMenuDoesNotTake) {
  struct Case {
    const char* what;
    int lit;
    int y;
  } cases[] = {{"no bar there", 1, 250}, {"highlight unknown", -1, bar_center_y(2)}};
  for (const Case& c : cases) {
    input_test_reset();
    show_menu(c.lit);
    bool t = true;
    mouse_target_burst(100, true, 150, c.y, true, true, 0, &t);
    EXPECT_FALSE(t) << c.what;
  }
}

TEST_F(MenuMouse, DpadKeysCancelThePointer) {
  std::vector<u32> out;
  for (u64 f = 100; f < 110; f++) {
    show_menu(0);
    bool t = false;
    out.push_back(mouse_target_burst(f, true, 150, bar_center_y(3), false, false, f == 101 ? 0x10 : 0, &t));
  }
  EXPECT_EQ(out, std::vector<u32>(10, 0)) << "the target is gone until the mouse moves again";
}

TEST_F(MenuMouse, BurstsGiveUpAfterSixAttempts) {
  int bursts = 0;
  // The game never follows; the burst starts show in the trace.
  set_env("HM_MOUSE_TRACE", "1");
  menu_mouse_forget();
  testing::internal::CaptureStderr();
  for (u64 f = 100; f < 400; f++) {
    show_menu(0);
    bool t = false;
    mouse_target_burst(f, true, 150, bar_center_y(1), false, false, 0, &t);
  }
  std::string err = testing::internal::GetCapturedStderr();
  for (size_t p = 0; (p = err.find("rajada de 1 (40)", p)) != std::string::npos; p++) bursts++;
  EXPECT_EQ(bursts, 6);
  EXPECT_NE(err.find("[mouse] quadro 102: selecionada 0 -> alvo 1, rajada de 1 (40)\n"), std::string::npos);
  EXPECT_NE(err.find("[mouse] quadro 118: selecionada 0 -> alvo 1, rajada de 1 (40)\n"), std::string::npos)
      << "the next burst 12 frames after the end of the last";
  size_t lists = 0;
  for (size_t p = 0; (p = err.find("[mouse] lista:", p)) != std::string::npos; p++) lists++;
  EXPECT_EQ(lists, 1u) << "the list line only when it changes";
}

TEST_F(MenuMouse, ScriptedClickOnAMenuEntrySteersInsteadOfPressingCross) {
  set_env("AUTO_PRESS", "1:0");
  set_env("HM_MOUSE_AT", "3:150,60,1,4:150,60,0");  // bar 0, while the game highlights bar 2
  std::vector<u32> words;
  for (g_frame = 1; g_frame <= 20; g_frame++) {
    show_menu(2);  // the game never follows here
    input_poll();
    words.push_back(g_buttons);
  }
  std::vector<u32> want(20, 0);
  // Twelve frames after the start the first burst: two UP presses of 2 frames every 4.
  for (int f : {12, 13, 16, 17}) want[f - 1] = 0x10;
  EXPECT_EQ(words, want);
  g_frame = 0;
}

}  // namespace
