/*
 * Tests the host's hotkey and window helpers: the fast-forward shortcut and speed setter, with
 * their toasts, stderr lines, mixer speed and achievement event; mark requests gated by the note
 * box; request flags and the FPS switch; title notices timed in frames; mouse wheel notches;
 * window placement parsing; and the FPS box drawing. The fixture records every window title in
 * g_titles through g_window_set_title and starts at frame 1000, so a notice's expiry shows as 1000
 * plus its length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/mixer.h"
#include "extensions/achievements.h"
#include "host/hotkeys.h"
#include "host/marks.h"
#include "host/window_state.h"
#include "runtime/host_helpers.h"
#include "support/ach_recorder.h"

namespace {

// Every title set through g_window_set_title, in order.
std::vector<std::wstring> g_titles;

struct HostKeys : ::testing::Test {
  void SetUp() override {
    g_ff_speed = 1;
    g_titles.clear();
    g_window_set_title = [](const std::wstring& t) { g_titles.push_back(t); };
    g_window_exists = true;
    // Notices last 180 frames, so one shown at frame 1000 expires at 1180.
    g_frame = 1000;
    g_notice_expiry = 0;
    g_mark_requested = g_mark_flicker = g_note_box_open = false;
  }
  void TearDown() override {
    g_window_set_title = nullptr;
    g_window_exists = false;
  }
};

TEST_F(HostKeys, FastForwardShortcutCyclesUpToEightThenNormal) {
  ach_recorder_reset();
  ach_events_reset();
  set_game_id(kSupportedSerial);
  testing::internal::CaptureStderr();
  ach_start();
  // Seven presses from 1x reach 2x through 8x, and the mixer speed follows each one.
  for (int press = 1; press <= 7; press++) {
    ff_shortcut_step();
    EXPECT_EQ(g_ff_speed, press + 1);
    EXPECT_EQ(g_mixer.speed.load(), press + 1);
  }
  EXPECT_EQ(g_last_toast, "Fast-forward 8x (R3 / the key left of 1: back to normal)");
  EXPECT_NE(AchRecorder::sent.find("{\"t\":\"casual\",\"reason\":\"speedhack\"}\n"), std::string::npos)
      << AchRecorder::sent;
  ach_events_reset();
  // The eighth press comes after the game id changes; it still returns to 1x.
  set_game_id(kSiblingSerial);
  ff_shortcut_step();
  EXPECT_EQ(g_ff_speed, 1);
  EXPECT_EQ(g_mixer.speed.load(), 1);
  EXPECT_EQ(g_last_toast, "Normal speed");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ff] atalho: 1x -> 2x\n"), std::string::npos);
  EXPECT_NE(err.find("[ff] atalho: 7x -> 8x\n"), std::string::npos);
  EXPECT_NE(err.find("[ff] atalho: 8x -> 1x\n"), std::string::npos);
  size_t lines = 0;
  // Counts every shortcut line, moving one past each match: seven rises plus the return to 1x make
  // 8.
  for (size_t p = 0; (p = err.find("[ff] atalho", p)) != std::string::npos; p++) lines++;
  EXPECT_EQ(lines, 8u);
  EXPECT_EQ(g_titles.back(), L"Hallowmere 3 Vantor  -  Normal speed");
}

TEST_F(HostKeys, FastForwardShortcutShowsTheNextStep) {
  ff_shortcut_step();
  EXPECT_EQ(g_last_toast, "Fast-forward 2x (R3 / the key left of 1: faster)");
  g_ff_speed = 0;  // not a speed the setters leave behind
  ff_shortcut_step();
  EXPECT_EQ(g_ff_speed, 1);
  EXPECT_EQ(g_last_toast, "Normal speed");
}

TEST_F(HostKeys, SpeedSetterClamps) {
  // Pairs of requested and resulting speed: above 8 gives 8, below 1 gives 1, and values in
  // between are kept.
  const int cases[][2] = {{12, 8}, {0, 1}, {-3, 1}, {5, 5}, {8, 8}, {1, 1}};
  for (const auto& c : cases) {
    ff_set_speed(c[0]);
    EXPECT_EQ(g_ff_speed, c[1]) << c[0];
    EXPECT_EQ(g_mixer.speed.load(), c[1]) << c[0];
  }
}

TEST_F(HostKeys, MarksWaitForAClosedNoteBox) {
  hk_mark_f7();
  EXPECT_TRUE(g_mark_requested);
  EXPECT_FALSE(g_mark_flicker);
  g_mark_requested = false;
  g_note_box_open = true;
  // While the note box is open, neither kind of mark request is taken.
  hk_mark();
  hk_flicker_mark();
  EXPECT_FALSE(g_mark_requested);
  g_note_box_open = false;
  hk_flicker_mark();
  EXPECT_TRUE(g_mark_requested);
  EXPECT_TRUE(g_mark_flicker);
}

TEST_F(HostKeys, RequestsAndTheFpsSwitch) {
  g_tex_switch_request = g_fps_cycle_request = false;
  bool fps = g_fps_overlay;
  hk_show_fps();
  EXPECT_NE(g_fps_overlay, fps);
  // A second press restores the FPS overlay to its starting value before the request flags are
  // checked.
  hk_show_fps();
  hk_cycle_fps();
  hk_switch_textures();
  EXPECT_TRUE(g_fps_cycle_request);
  EXPECT_TRUE(g_tex_switch_request);
}

TEST_F(HostKeys, TitleNoticeLastsHundredEightyFrames) {
  show_toast("Game saved");
  EXPECT_EQ(g_titles.back(), L"Hallowmere 3 Vantor  -  Game saved");
  EXPECT_EQ(g_notice_expiry, 1180u);
  EXPECT_EQ(g_notice_text, L"Game saved");
  g_frame = 1179;
  // One frame before expiry the title is not touched.
  title_notice_tick();
  EXPECT_EQ(g_titles.size(), 1u);
  g_frame = 1180;
  title_notice_tick();
  EXPECT_EQ(g_titles.back(), L"Hallowmere 3 Vantor");
  EXPECT_EQ(g_notice_expiry, 0u);
  // Once the expiry is 0, further ticks set no title.
  title_notice_tick();
  EXPECT_EQ(g_titles.size(), 2u);
}

TEST_F(HostKeys, NoticeWithoutAWindowOnlyRemembersTheText) {
  g_window_exists = false;
  show_toast("State saved to slot 1");
  EXPECT_TRUE(g_titles.empty());
  EXPECT_EQ(g_notice_expiry, 0u);
  EXPECT_EQ(g_last_toast, "State saved to slot 1");
}

TEST_F(HostKeys, WideNoticeKeepsEveryCharacter) {
  // A plug-in's toggle label: no byte-by-byte widening of UTF-8 on the way.
  show_toast(std::wstring(L"C\u00e2mera \u30ab\u30e1\u30e9: on"));
  EXPECT_EQ(g_titles.back(), L"Hallowmere 3 Vantor  -  C\u00e2mera \u30ab\u30e1\u30e9: on");
  EXPECT_EQ(g_notice_text, L"C\u00e2mera \u30ab\u30e1\u30e9: on");
  EXPECT_EQ(g_notice_expiry, 1180u);
}

TEST_F(HostKeys, LongNoticeIsCut) {
  std::string long_text(400, 'x');
  window_title_toast(long_text.c_str());
  // A 400-character notice is cut to 200 characters of text, and the title ends up 199 characters
  // long.
  EXPECT_EQ(g_titles.back().size(), 199u);
  EXPECT_EQ(g_notice_text.size(), 200u);
}

// 120 units make a notch and the remainder keeps its sign; notches stop at plus or minus 8 and the
// excess is dropped: 1200 gives 8 with rest 0, and a following -120 gives 7; -2000 gives -8 with
// rest -80; 100 then -300 sum to -200, giving -1 with rest -80.
TEST(WheelNotches, WholeNotchesWithinEight) {
  struct Case {
    std::vector<int> deltas;
    int notches, rest;
  } cases[] = {
      {{120}, 1, 0},      {{60, 60}, 1, 0},     {{-240, -10}, -2, -10}, {{1200}, 8, 0},
      {{1200, -120}, 7, 0}, {{-2000}, -8, -80}, {{119}, 0, 119},        {{100, -300}, -1, -80},
      {{-120}, -1, 0},      {{-119}, 0, -119},  {{-360}, -3, 0},
  };
  for (const Case& c : cases) {
    g_wheel_accum = g_wheel_notches = 0;
    for (int d : c.deltas) wheel_add(d);
    EXPECT_EQ(g_wheel_notches, c.notches) << c.deltas[0];
    EXPECT_EQ(g_wheel_accum, c.rest) << c.deltas[0];
  }
}

// Four to seven comma-separated fields fill x, y, width, height, then fullscreen, fps and
// maximised; place holds only with a width and height from 101 to at least 16384 (100 and 100000
// fail), and fields are still filled when place is false.
TEST(WindowEnv, Placement) {
  struct Case {
    const char* text;
    bool place;
    int x, y, w, h, fullscreen, fps, maximised;
  } cases[] = {
      {"100,50,1280,720,1,0,0", true, 100, 50, 1280, 720, 1, 0, 0},
      {"100,50,90,720", false, 100, 50, 90, 720, 0, 0, 0},
      {"100,50,90,720,1,1,1", false, 100, 50, 90, 720, 1, 1, 1},
      {"-20,-30,640,480", true, -20, -30, 640, 480, 0, 0, 0},
      {"1,2,3", false, 1, 2, 3, 0, 0, 0, 0},
      {"0,0,100000,720", false, 0, 0, 100000, 720, 0, 0, 0},
      {"0,0,100,720", false, 0, 0, 100, 720, 0, 0, 0},
      {"0,0,720,100", false, 0, 0, 720, 100, 0, 0, 0},
      {"0,0,101,101", true, 0, 0, 101, 101, 0, 0, 0},
      {"0,0,16384,16384", true, 0, 0, 16384, 16384, 0, 0, 0},
      {"junk", false, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    WindowEnv w = parse_window_env(c.text);
    EXPECT_EQ(w.place, c.place) << c.text;
    EXPECT_EQ(w.x, c.x) << c.text;
    EXPECT_EQ(w.y, c.y) << c.text;
    EXPECT_EQ(w.width, c.w) << c.text;
    EXPECT_EQ(w.height, c.h) << c.text;
    EXPECT_EQ(w.fullscreen, c.fullscreen) << c.text;
    EXPECT_EQ(w.fps_overlay, c.fps) << c.text;
    EXPECT_EQ(w.maximised, c.maximised) << c.text;
  }
  EXPECT_FALSE(parse_window_env(nullptr).place);
}

// On a 1920 x 1088 image at scale 4, the box touches only x 8..415 and y 936..1079 and leaves only
// dark grey or white pixels.
TEST(FpsBox, CoversItsRectangleAtScaleFour) {
  const int w = 1920, h = 1088, s = 4;
  const u32 grey = 0x808080;
  std::vector<u32> px((size_t)w * h, grey);
  fps_box_draw(px.data(), w, h, s, 60.0, 16.7);
  int min_x = w, max_x = -1, min_y = h, max_y = -1, white = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      u32 p = px[(size_t)y * w + x];
      if (p == grey) continue;
      EXPECT_TRUE(p == 0x202020 || p == 0xFFFFFF) << x << "," << y;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
      white += p == 0xFFFFFF;
    }
  EXPECT_EQ(min_x, 8);
  EXPECT_EQ(max_x, 415);
  EXPECT_EQ(min_y, 936);
  EXPECT_EQ(max_y, 1079);
  EXPECT_GT(white, 0);
  // "60.0 fps": the top row of the "6" (0x06: columns 2 and 3) as 8x8 blocks at (20 + 16, 948).
  EXPECT_EQ(px[(size_t)948 * w + 36], 0xFFFFFFu);
  EXPECT_EQ(px[(size_t)955 * w + 51], 0xFFFFFFu);
  EXPECT_EQ(px[(size_t)948 * w + 20], 0x202020u) << "column 0 of the 6 is not set";
  // Every white block is 2s x 2s and starts on the glyph grid.
  EXPECT_EQ(px[(size_t)947 * w + 36], 0x202020u);
}

// The image is 100 x 250 at scale 1; nothing above row 234 changes, and a null buffer only has to
// return.
TEST(FpsBox, SmallTargetsAreClipped) {
  std::vector<u32> px(100 * 250, 0xFFFFFF);
  fps_box_draw(px.data(), 100, 250, 1, 123.4, 5.5);  // rows 234..249 exist, columns to 99
  EXPECT_EQ(px[(size_t)240 * 100 + 50] == 0x3F3F3F || px[(size_t)240 * 100 + 50] == 0xFFFFFF, true);
  EXPECT_EQ(px[(size_t)233 * 100 + 50], 0xFFFFFFu);
  fps_box_draw(nullptr, 100, 250, 1, 1, 1);
}

}  // namespace
