// The live overlay state and the observers of the game's drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "launcher/overlay_state.h"

namespace {

// Only the overlay state is reset here; these tests never touch the scene.
struct OverlayState : ::testing::Test {
  void SetUp() override { overlay_state_reset(); }
};

// Dirty is raised only when the texts change; the same texts just move last_frame.
// overlay_visible(last, now) holds up to now = last + 3 and never for last = -1, the never-set
// mark.
TEST_F(OverlayState, PanelSetEveryFrameIsDirtyOnceAndVisibleForFourFrames) {
  overlay_corner_panel(10, 2, L"Stats", {L"a", L"b"});
  EXPECT_EQ(g_scene_dirty, 1);
  g_scene_dirty = 0;
  overlay_corner_panel(11, 2, L"Stats", {L"a", L"b"});
  EXPECT_EQ(g_scene_dirty, 0) << "same texts: only the frame is refreshed";
  EXPECT_EQ(g_scene.panels[2].last_frame, 11);
  EXPECT_TRUE(overlay_visible(11, 14));
  EXPECT_FALSE(overlay_visible(11, 15));
  EXPECT_FALSE(overlay_visible(-1, 0));
  overlay_corner_panel(12, 2, L"Stats", {L"a", L"c"});
  EXPECT_EQ(g_scene_dirty, 1);
}

// Only corners 0 to 3 exist. Higher indices, including the largest u32, touch no panel and raise
// no flag.
TEST_F(OverlayState, CornerAboveThreeChangesNothing) {
  overlay_corner_panel(5, 4, L"x", {});
  overlay_corner_panel(5, 0xFFFFFFFFu, L"x", {});
  EXPECT_EQ(g_scene_dirty, 0);
  for (const OverlayPanel& p : g_scene.panels) EXPECT_EQ(p.last_frame, -1);
}

// The popup compares title, lines and hint; an extra empty line changes the line count and so
// counts as a change.
TEST_F(OverlayState, PopupWithSameTextsOnlyRefreshesItsFrame) {
  overlay_popup(3, L"T", {L"l"}, L"h");
  EXPECT_EQ(g_scene_dirty, 1);
  g_scene_dirty = 0;
  overlay_popup(4, L"T", {L"l"}, L"h");
  EXPECT_EQ(g_scene_dirty, 0);
  EXPECT_EQ(g_popup_frame, 4);
  overlay_popup(5, L"T", {L"l", L""}, L"h");
  EXPECT_EQ(g_scene_dirty, 1) << "one more (empty) line is a change";
}

// Refused: null pixels, zero width or height, and a placement size that is zero, negative or NaN.
// None of these creates an entry. Accepted alpha is clamped into 0 to 255, and hiding sets
// last_frame to -1.
TEST_F(OverlayState, ImagesWithoutPixelsOrSizeAreIgnoredAndAlphaIsClamped) {
  u32 px = 0xFF0000FF;
  struct Case {
    const u32* pixels;
    int width, height;
    float w, h;
  } refused[] = {{nullptr, 1, 1, 1, 1}, {&px, 0, 1, 1, 1}, {&px, 1, 0, 1, 1},
                 {&px, 1, 1, 0, 1},     {&px, 1, 1, 1, -2}, {&px, 1, 1, std::nanf(""), 1}};
  for (const Case& c : refused) overlay_item_set(1, 7, c.pixels, c.width, c.height, 0, 0, c.w, c.h, 255);
  EXPECT_TRUE(g_overlay_images.empty());
  overlay_item_set(1, 7, &px, 1, 1, 0, 0, 1, 1, 300);
  EXPECT_EQ(g_overlay_images[7].alpha, 255);
  overlay_item_set(1, 8, &px, 1, 1, 0, 0, 1, 1, -5);
  EXPECT_EQ(g_overlay_images[8].alpha, 0);
  EXPECT_EQ(g_scene_dirty, 0) << "image changes are found by comparing snapshots";
  overlay_item_hide(7);
  EXPECT_EQ(g_overlay_images[7].last_frame, -1);
}

// Each frame buffer keeps at most 400 rectangles and drops the 401st. A rectangle that matches the
// marker (centre y 140 to 175, width 14 to 44) still empties that buffer's box list, even when the
// rectangle list is full.
TEST_F(OverlayState, FourHundredRectanglesPerFrameAndTheMarkerThatClearsBoxes) {
  const u32 fb = 0x04088000;
  overlay_observe_box(fb, 100, 30, 250, 120);
  for (int i = 0; i < 400; i++) overlay_observe_rect(fb, 0, 0, 2, 2);
  EXPECT_EQ(g_rects_by_fb[0x88000].size(), 400u);
  EXPECT_EQ(g_boxes_by_fb[0x88000].size(), 1u);
  overlay_observe_rect(fb, 100, 140, 120, 160);  // the 401st: centre y 150, width 20
  EXPECT_EQ(g_rects_by_fb[0x88000].size(), 400u) << "dropped";
  EXPECT_TRUE(g_boxes_by_fb[0x88000].empty()) << "but it still clears the boxes";
  // The marker: centre y 140..175, width 14..44.
  const struct {
    float x0, y0, x1, y1;
    bool clears;
  } markers[] = {
      {100, 130, 144, 150, true},  {100, 130, 145, 150, false},  // width 44 / 45
      {100, 130, 114, 150, true},  {100, 130, 113, 150, false},  // width 14 / 13
      {100, 130, 120, 150, true},  {100, 129, 120, 150, false},  // centre y 140 / 139.5
      {100, 170, 120, 180, true},  {100, 170, 120, 181, false},  // centre y 175 / 175.5
  };
  // Each pair sits just inside and just outside one bound of the marker, so all bounds prove
  // inclusive.
  for (const auto& m : markers) {
    overlay_observe_box(fb, 100, 30, 250, 120);
    overlay_observe_rect(fb, m.x0, m.y0, m.x1, m.y1);
    EXPECT_EQ(g_boxes_by_fb[0x88000].empty(), m.clears) << m.x0 << "," << m.y0 << " " << m.x1 << "," << m.y1;
    // Cleared by hand so that a marker that fails to clear does not carry into the next case.
    g_boxes_by_fb[0x88000].clear();
  }
}

// Corners are put in order before filtering; each bound is tested at its edge and one step past
// it.
TEST_F(OverlayState, BoxFilter) {
  struct Case {
    float x0, y0, x1, y1;
    bool kept;
  } cases[] = {
      {100, 30, 250, 120, true},  {250, 120, 100, 30, true},   // corners in any order
      {10, 30, 150, 120, false},                               // right edge below 200
      {0, 30, 470, 120, false},                                // 470 wide
      {0, 30, 460, 120, true},                                 // 460 wide
      {300, 0, 400, 39, false},                                // bottom above 40
      {431, 50, 470, 60, false},                               // left beyond 430
      {200, 40, 430, 200, true},                               // every bound exactly
      {200, 0, 300, 261, false},                               // 261 high
      {200, 0, 300, 260, true},                                // 260 high
  };
  for (const Case& c : cases) {
    overlay_state_reset();
    overlay_observe_box(0x04000000, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(g_boxes_by_fb[0].size(), c.kept ? 1u : 0u) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
  }
  overlay_state_reset();
  // At most 200 boxes are kept per frame buffer; the last 5 of 205 are dropped.
  for (int i = 0; i < 205; i++) overlay_observe_box(0x04000000, 100, 30, 250, 120);
  EXPECT_EQ(g_boxes_by_fb[0].size(), 200u);
}

// The query returns every overlapping box (5) but writes at most capacity boxes of four floats
// each (x0, y0, x1, y1). So out[4] is the second box's left edge and out[7] its bottom, and a null
// output only counts.
TEST_F(OverlayState, QueryCountsAboveCapacityAndWritesOnlyCapacity) {
  for (int i = 0; i < 5; i++) overlay_observe_box(0x04000000, 200.0f + i, 50, 300, 100);
  overlay_frame_end(0x04000000);
  float out[12];
  std::fill(std::begin(out), std::end(out), -1.0f);
  EXPECT_EQ(overlay_rects_query(0, 0, 480, 272, out, 2), 5);
  EXPECT_EQ(out[0], 200);
  EXPECT_EQ(out[4], 201);
  EXPECT_EQ(out[7], 100);
  EXPECT_EQ(out[8], -1) << "nothing past the capacity";
  EXPECT_EQ(overlay_rects_query(0, 0, 480, 272, nullptr, 10), 5);
  EXPECT_EQ(overlay_rects_query(300, 0, 480, 272, nullptr, 0), 0) << "touching edges do not overlap";
}

// Each frame buffer collects its own lists. overlay_frame_end(fb) moves that buffer's rectangles
// into g_rects_current and restarts its collection empty, leaving other buffers alone.
TEST_F(OverlayState, TwoFrameBuffersKeepTheirOwnLists) {
  const u32 a = 0x04000000, b = 0x04088000;
  overlay_observe_rect(a, 10, 10, 20, 20);
  overlay_observe_rect(b, 30, 30, 40, 40);
  overlay_observe_rect(b, 50, 50, 60, 60);
  overlay_frame_end(a);
  ASSERT_EQ(g_rects_current.size(), 1u);
  // Centre of 10..20.
  EXPECT_EQ(g_rects_current[0].cx, 15);
  EXPECT_EQ(g_rects_by_fb[0x88000].size(), 2u) << "the other frame buffer's list is untouched";
  // The last two arguments are an inclusive width range: width 10 matches 10..10 but not 11..30 or
  // 5..9.
  EXPECT_EQ(overlay_hit_test(15, 15, 1, 10, 10), 1);
  EXPECT_EQ(overlay_hit_test(15, 15, 1, 11, 30), 0) << "width below the range";
  EXPECT_EQ(overlay_hit_test(15, 15, 1, 5, 9), 0) << "width above the range";
  overlay_observe_rect(a, 0, 0, 2, 2);  // drawn into a while b is shown
  overlay_frame_end(b);
  EXPECT_EQ(g_rects_current.size(), 2u);
  EXPECT_EQ(g_rects_by_fb[0].size(), 1u);
  EXPECT_TRUE(g_rects_by_fb[0x88000].empty()) << "collection starts again from empty";
  EXPECT_EQ(overlay_hit_test(35, 36, 1, 10, 10), 1);
}

// One frame buffer shown frame after frame: a plug-in's box query sees only what
// was drawn since it was last shown, never boxes of an earlier frame.
TEST_F(OverlayState, EachShownFrameQueriesOnlyItsOwnBoxes) {
  // Box counts go 2, 1, 0, 3, 0. After each frame_end the query must return exactly that frame's
  // boxes, and zero when none were drawn.
  const u32 fb = 0x04000000;
  const struct {
    int boxes;
    float left;
  } frames[] = {{2, 200}, {1, 210}, {0, 0}, {3, 220}, {0, 0}};
  for (size_t f = 0; f < std::size(frames); f++) {
    for (int i = 0; i < frames[f].boxes; i++) overlay_observe_box(fb, frames[f].left + i, 50, 300, 100);
    overlay_frame_end(fb);
    float out[16];
    ASSERT_EQ(overlay_rects_query(0, 0, 480, 272, out, 4), frames[f].boxes) << "frame " << f;
    for (int i = 0; i < frames[f].boxes; i++) EXPECT_EQ(out[4 * i], frames[f].left + i) << "frame " << f;
  }
}

}  // namespace
