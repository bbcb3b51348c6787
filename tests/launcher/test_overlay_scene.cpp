// cena_submit with a render stand-in under the test's control, and the image,
// shadow and card compositing against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "launcher/overlay_scene.h"

namespace {

// Every scene handed to the launch hook, in call order. Its size is the number of renders started
// so far, and finish_render writes that count into the canvas.
std::vector<Cena> g_started;
// SetUp installs this as g_cena_launch, so each render that cena_submit starts lands in g_started
// for the test to inspect.
void record_launch(Cena scene) { g_started.push_back(std::move(scene)); }

// The stand-in render finishes: a canvas marked with the number of the render.
void finish_render() {
  // Requires a running render (state 1). It fills the back canvas with the count of renders
  // started, so a test can tell which render's canvas cena_submit hands back. It then sets state
  // 2, which the next cena_submit takes as finished.
  SceneCanvases& c = scene_canvases();
  ASSERT_EQ(c.render_state.load(), 1);
  c.back.assign((size_t)kCanvasW * kCanvasH, (u32)g_started.size());
  c.render_state.store(2);
}

// Resets both the scene and the overlay state around each test and points the launch hook at
// record_launch. Tests that loop over cases call SetUp themselves so that each case starts clean.
struct Submit : ::testing::Test {
  void SetUp() override {
    overlay_scene_reset();
    overlay_state_reset();
    g_started.clear();
    g_cena_launch = record_launch;
  }
  void TearDown() override {
    overlay_scene_reset();
    overlay_state_reset();
  }
};

// A panel set only in frame 100: the first submit starts render 1 and returns null. Frame 101
// takes its canvas, whose pixels are all 1. Frames up to 103 return the same pointer, and frame
// 104 returns null without starting another render.
TEST_F(Submit, PanelSetOnceRendersOnceAndVanishesInTheFourthFrame) {
  overlay_corner_panel(100, 1, L"Notice", {});
  EXPECT_EQ(cena_submit(100), nullptr) << "no render finished yet";
  ASSERT_EQ(g_started.size(), 1u) << "the first call that shows anything renders";
  EXPECT_EQ(g_started[0].flags, cena_panel_bit(1));
  EXPECT_EQ(g_started[0].panels[1].title, L"Notice");
  // Starting the render consumes the dirty flag raised by overlay_corner_panel.
  EXPECT_EQ(g_scene_dirty, 0);
  finish_render();
  const u32* p = cena_submit(101);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 1u);
  // Taking the first finished canvas advances the image serial to 1.
  EXPECT_EQ(overlay_image_serial(), 1u);
  EXPECT_EQ(cena_submit(103), p) << "the same canvas until F + 3";
  EXPECT_EQ(g_started.size(), 1u);
  EXPECT_EQ(cena_submit(104), nullptr) << "F + 4: nothing to show";
  EXPECT_EQ(g_started.size(), 1u);
}

// Corners 0 and 2 are set in frame 1, but only corner 0 is refreshed in frames 2 to 5. Through
// frame 4, corner 2 is still within 1 + 3, so nothing differs. In frame 5 it lapses, and the
// change in which panels are shown starts a second render carrying only bit 0, though no text
// changed.
TEST_F(Submit, APanelThatLapsesWhileAnotherStaysRendersAgainWithoutIt) {
  overlay_corner_panel(1, 0, L"stays", {});
  overlay_corner_panel(1, 2, L"lapses", {});
  cena_submit(1);
  ASSERT_EQ(g_started.size(), 1u);
  EXPECT_EQ(g_started[0].flags, cena_panel_bit(0) | cena_panel_bit(2));
  finish_render();
  for (u64 f = 2; f <= 4; f++) {
    overlay_corner_panel(f, 0, L"stays", {});
    cena_submit(f);
  }
  EXPECT_EQ(g_started.size(), 1u) << "the same content and the same panels shown: nothing new to draw";
  overlay_corner_panel(5, 0, L"stays", {});
  cena_submit(5);
  ASSERT_EQ(g_started.size(), 2u) << "corner 2 is no longer shown in frame 5: its card must leave the canvas";
  EXPECT_EQ(g_started[1].flags, cena_panel_bit(0));
}

// Popups p1 to p5 arrive while render 1 runs, and none of them starts a render. In frame 7 the
// finished canvas is taken and, in the same call, one render starts from the latest state, so only
// p5 is drawn.
TEST_F(Submit, FivePopupsDuringARenderGiveOneMoreRenderOfTheLast) {
  overlay_popup(1, L"p0", {}, L"");
  cena_submit(1);
  ASSERT_EQ(g_started.size(), 1u);
  for (int i = 1; i <= 5; i++) {
    overlay_popup(1 + i, L"p" + std::to_wstring(i), {}, L"");
    cena_submit(1 + i);
  }
  EXPECT_EQ(g_started.size(), 1u) << "never a second render while one runs";
  finish_render();
  const u32* canvas = cena_submit(7);
  ASSERT_EQ(g_started.size(), 2u) << "started in the call that takes the canvas";
  EXPECT_EQ(g_started[1].popup_title, L"p5");
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas[0], 1u) << "the first render's canvas while the second runs";
}

// Every field a plug-in sets but the frame number counts: a fade (alpha alone)
// must reach the screen as surely as a move.
TEST_F(Submit, ImagesComparedWithoutLastFrame) {
  // Same contents at two addresses. The "other pixels" case expects a render, so the comparison
  // notices the pointer changing, not only the pixel values.
  std::vector<u32> px(4, 0xFF00FF00), other(4, 0xFF00FF00);
  struct Change {
    const char* what;
    const u32* pixels;
    int32_t width, height;
    float x, y, w, h;
    int32_t alpha;
  } changes[] = {
      {"a move by 0.5", px.data(), 2, 2, 10.5f, 10, 20, 20, 255},
      {"a move down", px.data(), 2, 2, 10, 11, 20, 20, 255},
      {"a lower alpha", px.data(), 2, 2, 10, 10, 20, 20, 128},
      {"other pixels", other.data(), 2, 2, 10, 10, 20, 20, 255},
      {"a narrower pixel array", px.data(), 1, 2, 10, 10, 20, 20, 255},
      {"a shorter pixel array", px.data(), 2, 1, 10, 10, 20, 20, 255},
      {"a wider placement", px.data(), 2, 2, 10, 10, 21, 20, 255},
      {"a taller placement", px.data(), 2, 2, 10, 10, 20, 21, 255},
  };
  // Each case sets one image in frame 1 and refreshes it unchanged through frame 5, which must not
  // start a second render. Frame 6 then changes exactly one field and must render.
  for (const Change& c : changes) {
    SetUp();
    overlay_item_set(1, 5, px.data(), 2, 2, 10, 10, 20, 20, 255);
    cena_submit(1);
    ASSERT_EQ(g_started.size(), 1u) << c.what;
    EXPECT_EQ(g_started[0].flags, kCenaImages) << c.what;
    ASSERT_EQ(g_started[0].images.size(), 1u) << c.what;
    finish_render();
    // Only the frame number changes here, so the snapshot compares equal.
    for (u64 f = 2; f < 6; f++) {
      overlay_item_set(f, 5, px.data(), 2, 2, 10, 10, 20, 20, 255);
      cena_submit(f);
    }
    EXPECT_EQ(g_started.size(), 1u) << "a list changing only its last frames renders nothing";
    overlay_item_set(6, 5, c.pixels, c.width, c.height, c.x, c.y, c.w, c.h, c.alpha);
    cena_submit(6);
    ASSERT_EQ(g_started.size(), 2u) << c.what << " renders";
    // Only alpha is checked on the second scene's image; every case except the alpha one keeps
    // 255.
    EXPECT_EQ(g_started[1].images[0].alpha, c.alpha) << c.what;
  }
}

// Image 1 is hidden after the first render. The second scene keeps only image 2, which is
// recognised by its x of 5.
TEST_F(Submit, HiddenImageLeavesTheSnapshot) {
  std::vector<u32> px(1, 0xFFFFFFFF);
  overlay_item_set(1, 1, px.data(), 1, 1, 0, 0, 1, 1, 255);
  overlay_item_set(1, 2, px.data(), 1, 1, 5, 5, 1, 1, 255);
  overlay_corner_panel(1, 0, L"t", {});
  cena_submit(1);
  finish_render();
  overlay_item_hide(1);
  cena_submit(2);
  ASSERT_EQ(g_started.size(), 2u);
  ASSERT_EQ(g_started[1].images.size(), 1u);
  EXPECT_EQ(g_started[1].images[0].x, 5);
}

// The last image leaving the screen, hidden or lapsed, while a panel stays:
// the canvas is drawn again without images, or the old image would stay on it.
TEST_F(Submit, LastImageLeavingRendersAgainWithoutImages) {
  std::vector<u32> px(1, 0xFFFFFFFF);
  // Both ways the last image can leave: hidden before frame 2, or set only in frame 1 and lapsed
  // by frame 5 (past 1 + 3). In both cases the panel is refreshed every frame.
  for (bool hide : {true, false}) {
    SetUp();
    overlay_item_set(1, 7, px.data(), 1, 1, 0, 0, 1, 1, 255);
    overlay_corner_panel(1, 0, L"t", {});
    cena_submit(1);
    ASSERT_EQ(g_started.size(), 1u) << hide;
    EXPECT_EQ(g_started[0].flags, cena_panel_bit(0) | kCenaImages) << hide;
    finish_render();
    const u64 gone = hide ? 2 : 5;  // hidden, or set in frame 1 and past frame 1 + 3
    if (hide) overlay_item_hide(7);
    for (u64 f = 2; f <= gone; f++) {
      overlay_corner_panel(f, 0, L"t", {});
      cena_submit(f);
    }
    // Exactly one more render, with the images flag dropped and an empty image list.
    ASSERT_EQ(g_started.size(), 2u) << hide;
    EXPECT_EQ(g_started[1].flags, cena_panel_bit(0)) << hide;
    EXPECT_TRUE(g_started[1].images.empty()) << hide;
    finish_render();
    // Once that render finishes, a frame with only the unchanged panel starts nothing.
    overlay_corner_panel(gone + 1, 0, L"t", {});
    cena_submit(gone + 1);
    EXPECT_EQ(g_started.size(), 2u) << hide << ": once gone, the images are no reason to draw again";
  }
}

// --- compositing ---

u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | g << 8 | b << 16 | a << 24; }

// Worked cases for canvas_blend(dest, alpha, r, g, b): over alpha 0 the source is stored as is,
// and alpha 255 replaces the pixel. Partial over partial follows the sums below, with each channel
// truncated.
TEST(Compose, BlendRuleByHand) {
  u32 d = 0;
  canvas_blend(&d, 100, 10, 20, 30);
  EXPECT_EQ(d, rgba(10, 20, 30, 100)) << "over a transparent pixel: stored as it is";
  d = rgba(200, 100, 0, 255);
  canvas_blend(&d, 255, 1, 2, 3);
  EXPECT_EQ(d, rgba(1, 2, 3, 255));
  // H 128 over D (200, 100, 0, 200): P = 127 * 200 = 25400, out_a = 128 + 99 = 227,
  // red = (50*128*255 + 200*25400) / (227*255) = 6712000 / 57885 = 115.
  d = rgba(200, 100, 0, 200);
  canvas_blend(&d, 128, 50, 60, 70);
  // Green is (60*32640 + 100*25400) / 57885 = 77.7 and blue is 2284800 / 57885 = 39.5, which
  // truncate to 77 and 39.
  EXPECT_EQ(d, rgba(115, 77, 39, 227));
}

// A zeroed canvas-sized buffer read row by row through at(x, y). Each test makes its own, so
// earlier draws never leak into it.
struct Canvas {
  std::vector<u32> px = std::vector<u32>((size_t)kCanvasW * kCanvasH, 0);
  u32 at(int x, int y) const { return px[(size_t)y * kCanvasW + x]; }
};

TEST(Compose, OneToOneImageKeepsStraightAlphaAndRoundsH) {
  // 2 x 2 pixels on 0.5 x 0.5 screen units: one canvas pixel per image pixel.
  const u32 src[4] = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 128), rgba(0, 0, 255, 1), rgba(9, 9, 9, 0)};
  Canvas c;
  // Placed at screen (1, 1); at four canvas pixels per screen unit, that is canvas pixel (4, 4).
  canvas_draw_image(c.px.data(), OverlayImage{src, 2, 2, 1, 1, 0.5f, 0.5f, 255, 0});
  EXPECT_EQ(c.at(4, 4), rgba(255, 0, 0, 255));
  EXPECT_EQ(c.at(5, 4), rgba(0, 255, 0, 128)) << "straight alpha: colour not darkened";
  EXPECT_EQ(c.at(4, 5), rgba(0, 0, 255, 1));
  EXPECT_EQ(c.at(5, 5), 0u) << "alpha 0 leaves the canvas alone";
  // Image alpha 100 on alpha 128: H = trunc(100 * 128 / 255 + 0.5) = trunc(50.7) = 50.
  Canvas d;
  canvas_draw_image(d.px.data(), OverlayImage{src, 2, 2, 1, 1, 0.5f, 0.5f, 100, 0});
  EXPECT_EQ(d.at(5, 4) >> 24, 50u);
  EXPECT_EQ(d.at(4, 5), 0u) << "H = trunc(100 / 255 + 0.5) = 0: left alone";
}

TEST(Compose, CoverageIsTheImageAlphaTimesThePixelAlphaRoundedToNearest) {
  struct Case {
    int image_alpha;
    u32 pixel_alpha, h;  // h 0: the canvas pixel is left alone
  };
  // H = trunc(image_alpha * pixel_alpha / 255 + 0.5). For example, 100 * 130 / 255 = 50.98 gives
  // 51, while 3 * 42 / 255 = 0.494 gives 0 and draws nothing.
  const Case cases[] = {
      {100, 130, 51},   // 50.98
      {200, 200, 157},  // 156.86
      {1, 128, 1},      // 0.502: a faint pixel still shows
      {254, 1, 1},      // 0.996
      {100, 128, 50},   // 50.196
      {3, 42, 0},       // 0.494
      {255, 77, 77},
  };
  for (const Case& k : cases) {
    // One image pixel on one canvas pixel, over a transparent canvas.
    const u32 src[1] = {rgba(10, 20, 30, k.pixel_alpha)};
    Canvas c;
    canvas_draw_image(c.px.data(), OverlayImage{src, 1, 1, 1, 1, 0.25f, 0.25f, k.image_alpha, 0});
    // Over a transparent canvas the colour is stored unchanged, so only the alpha byte shows the
    // rounding.
    EXPECT_EQ(c.at(4, 4), k.h ? rgba(10, 20, 30, k.h) : 0u) << k.image_alpha << " x " << k.pixel_alpha;
  }
}

TEST(Compose, BilinearBetweenTwoPixels) {
  // 2 x 1 pixels stretched over 4 canvas columns: u = (c + 0.5) / 4 * 2 - 0.5.
  // Column 1: u = 0.25, weights 0.75 / 0.25 of alphas 255 / 51: S_a = 204,
  // red = (200 * 191.25 + 0 * 12.75) / 204 = 187.5 -> 188; H = trunc(204 + 0.5) = 204.
  const u32 src[2] = {rgba(200, 0, 0, 255), rgba(0, 0, 0, 51)};
  Canvas c;
  // One unit wide at four columns per unit gives 4 columns; a height of 0.25 gives one row.
  canvas_draw_image(c.px.data(), OverlayImage{src, 2, 1, 0, 0, 1, 0.25f, 255, 0});
  EXPECT_EQ(c.at(1, 0), rgba(188, 0, 0, 204));
  EXPECT_EQ(c.at(0, 0), rgba(200, 0, 0, 255)) << "u below 0 takes the first column";
  EXPECT_EQ(c.at(3, 0), rgba(0, 0, 0, 51)) << "u capped at the last column";
  // Column 4 lies past the image's right edge.
  EXPECT_EQ(c.at(4, 0), 0u);
  // 4 x 1 pixels shrunk to a fifth of a column across a column edge: column 1
  // gives u = (1.5 - 0.9) / 0.2 * 4 - 0.5 = 11.5, far past the picture, which
  // reads its last column.
  const u32 wide[4] = {rgba(9, 0, 0, 255), 0, 0, rgba(0, 9, 0, 255)};
  Canvas d;
  canvas_draw_image(d.px.data(), OverlayImage{wide, 4, 1, 0.225f, 0, 0.05f, 0.25f, 255, 0});
  // Column 0: u = (0.5 - 0.9) / 0.2 * 4 - 0.5 = -8.5, below 0, so it reads the first column.
  EXPECT_EQ(d.at(0, 0), rgba(9, 0, 0, 255));
  EXPECT_EQ(d.at(1, 0), rgba(0, 9, 0, 255));
}

TEST(Compose, ClippedAtTheCanvasEdgesAndSafeWithWildFloats) {
  std::vector<u32> src(4, rgba(1, 2, 3, 255));
  Canvas c;
  // x = -10 spanning 12 units covers canvas columns -40 to 47. Only columns 0 to 7 are kept, and a
  // height of 1 unit gives rows 0 to 3.
  canvas_draw_image(c.px.data(), OverlayImage{src.data(), 2, 2, -10, 0, 12, 1, 255, 0});
  EXPECT_EQ(c.at(0, 0), rgba(1, 2, 3, 255));
  EXPECT_EQ(c.at(7, 3), rgba(1, 2, 3, 255));
  EXPECT_EQ(c.at(8, 0), 0u) << "ends at 4 * (-10 + 12) = 8";
  // NaN, huge and beyond-int values used as position or as size. The test passes as long as every
  // call returns.
  const float wild[] = {std::nanf(""), 1e30f, -1e30f, 3e9f};
  for (float v : wild) {
    canvas_draw_image(c.px.data(), OverlayImage{src.data(), 2, 2, v, v, 1, 1, 255, 0});
    canvas_draw_image(c.px.data(), OverlayImage{src.data(), 2, 2, 0, 0, v, v, 255, 0});
  }
  SUCCEED();
}

TEST(Compose, ShadowAndCardPixels) {
  Canvas c;
  canvas_shadow(c.px.data(), 100, 100, 200, 100, 16);
  EXPECT_EQ(c.at(200, 150), rgba(0, 0, 0, 130)) << "inside: full shadow alpha";
  // Column 50 is 150 left of the centre x of 200, far outside the shadow and its 16-pixel blur.
  EXPECT_EQ(c.at(50, 150), 0u) << "beyond the blur";
  // Column 301, row 156 (centre y 155.6): dx = |301.5 - 200| - 88 = 13.5, dy = 0,
  // d = 1.5, alpha = trunc(130 * (1 - 1.5/16)^2) = trunc(106.6) = 106.
  EXPECT_EQ(c.at(301, 156), rgba(0, 0, 0, 106));
  const u32 card[3] = {0xFF102030, 0x00FFFFFF, 0x80FF0000};  // ARGB, blue in the low byte
  // The card's third pixel would land at column 1920, past the last column that is checked.
  canvas_composite_argb(c.px.data(), card, 3, 1, 3, 1918, 0);
  EXPECT_EQ(c.at(1918, 0), rgba(0x10, 0x20, 0x30, 255)) << "red moves to the low byte";
  EXPECT_EQ(c.at(1919, 0), 0u) << "transparent card pixels are skipped";
  // Placed at x = -2, only the third card pixel reaches the canvas, at column 0. Its alpha 0x80 is
  // stored as is because that canvas pixel was empty.
  canvas_composite_argb(c.px.data(), card, 3, 1, 3, -2, 1087);
  EXPECT_EQ(c.at(0, 1087), rgba(0xFF, 0, 0, 0x80)) << "clipped at x = -2";
}

TEST(Popup, HeightsAndProgressRows) {
  Cena s;
  EXPECT_EQ(popup_card_height(s), 120);
  s.popup_lines = {L"a", L"=3/5"};
  // One text line adds 60, and a "=done/total" progress line adds 48.
  EXPECT_EQ(popup_card_height(s), 120 + 60 + 48);
  s.popup_hint = L"h";
  // A hint adds 52 to the base of 120.
  EXPECT_EQ(popup_card_height(s), 172 + 60 + 48);
  int d = 0, t = 0;
  EXPECT_TRUE(popup_progress(L"=3/5", &d, &t));
  EXPECT_EQ(d, 3);
  EXPECT_EQ(t, 5);
  EXPECT_FLOAT_EQ(popup_pip_width(5), 72.0f) << "(960 - 19.2) / 5 = 188.16, capped";
  // Pip width is (960 - 4.8 * (n - 1)) / n, capped at 72.
  EXPECT_FLOAT_EQ(popup_pip_width(40), (960.0f - 39 * 4.8f) / 40);
  EXPECT_TRUE(popup_progress(L"=0/40", &d, &t));
  // Totals must be 1 to 40, and the text must be '=' followed by digits, '/' and digits.
  EXPECT_FALSE(popup_progress(L"=3/41", &d, &t)) << "at most 40 pips";
  EXPECT_FALSE(popup_progress(L"=3/50", &d, &t));
  EXPECT_FALSE(popup_progress(L"=3/0", &d, &t));
  EXPECT_FALSE(popup_progress(L"=3 of 5", &d, &t));
  EXPECT_FALSE(popup_progress(L"3/5", &d, &t));
}

}  // namespace
