// The input poll: automation scripts, the focus matrix, keys through the
// bindings and the fixed map, mouse buttons, the wheel pulse, muting after
// typing, the change log, and the pads through their bindings and gestures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/bindings.h"
#include "host/diag_session.h"
#include "host/hotkeys.h"
#include "host/pads.h"
#include "input_test_util.h"

namespace {

// Fixture for the poll tests; each test starts from reset host and input fakes, fast-forward speed
// 1 and an empty temporary file as the session's input log.
class Input : public testing::Test {
 protected:
  // The fakes are reset before the log file is opened, and ASSERT_NE stops the test here if
  // tmpfile fails, so no poll ever writes to a null stream.
  void SetUp() override {
    host_test_reset();
    input_test_reset();
    g_ff_speed = 1;
    g_inputs_file = tmpfile();
    ASSERT_NE(g_inputs_file, nullptr);
  }
  // The global is cleared right after fclose so it never points at a closed stream between tests.
  void TearDown() override {
    input_test_reset();
    fclose(g_inputs_file);
    g_inputs_file = nullptr;
  }
  // What the poll wrote into the session's input log.
  static std::string inputs_written() {
    std::string text;
    // The poll's writes leave the position at the end of the file; rewinding lets the whole log be
    // read back from its first byte.
    rewind(g_inputs_file);
    for (int c; (c = fgetc(g_inputs_file)) != EOF;) text += char(c);
    return text;
  }
};

// Zeroed pad state with only the button word set: triggers and both sticks rest at zero.
XPadState pad(u16 buttons) {
  XPadState s = {};
  s.buttons = buttons;
  return s;
}

// --- scripts ---

TEST_F(Input, AutoPressScriptsParse) {
  // Each case pairs a script with the (frame, mask) entries it should yield, masks in hex: "a" is
  // 0xA; CR, LF, spaces and empty fields between commas are skipped; a field with no ':' or a
  // leading non-digit ends the script; "9:" gives mask 0.
  struct Case {
    const char* text;
    std::vector<std::pair<u64, u32>> want;
  } cases[] = {
      {"10:4000,20:0", {{10, 0x4000}, {20, 0}}},
      {"1:a,\r\n 2:FF , ,3:0", {{1, 0xA}, {2, 0xFF}, {3, 0}}},
      {"5:10,7 8:20", {{5, 0x10}}},  // no ':' after 7: the script ends there
      {"  4:8", {{4, 8}}},
      {"x1:1", {}},
      {"", {}},
      {"9:", {{9, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<u64, u32>> got;
    // The entries are turned into pairs so a whole case compares at once, and the streamed text
    // names the failing script.
    for (const AutoPressEntry& e : parse_auto_press(c.text)) got.push_back({e.frame, e.mask});
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST_F(Input, MouseAtEntriesAreTakenWhenDue) {
  const char* text = "3:100,50,1,6:200 60 0,9x";
  const char* p = text;
  MouseAtEntry e;
  // At frame 2 the first entry, due at frame 3, is not taken and the read position does not move.
  EXPECT_FALSE(mouse_at_take(&p, 2, &e));
  EXPECT_EQ(p, text) << "a future entry stays";
  // At frame 7 both the frame 3 and the frame 6 entries are due; each call takes one, in script
  // order, and fields may be split by commas or spaces.
  ASSERT_TRUE(mouse_at_take(&p, 7, &e));
  EXPECT_EQ(e.frame, 3u);
  EXPECT_EQ(e.x, 100);
  EXPECT_EQ(e.y, 50);
  EXPECT_EQ(e.click, 1);
  ASSERT_TRUE(mouse_at_take(&p, 7, &e));
  EXPECT_EQ(e.x, 200);
  EXPECT_EQ(e.y, 60);
  EXPECT_EQ(e.click, 0);
  // The trailing "9x" has no ':', so nothing more is taken even at frame 100.
  EXPECT_FALSE(mouse_at_take(&p, 100, &e)) << "9 without ':' stops";
}

// The script holds 0x4000 from frame 10 and releases at frame 20, while Space, Page Up and a pad
// pressing Triangle stay held and are never seen.
TEST_F(Input, AutoPressHoldsItsButtonsAndIgnoresLiveKeys) {
  set_env("AUTO_PRESS", "10:4000,20:0");
  g_fake_input.keys = {0x20, 0x21};  // Space (Cross) and Page Up held
  g_fake_input.pads[0] = pad(0x1000);
  g_analog_y = 77;
  std::vector<u32> words;
  for (int f = 1; f <= 25; f++) {
    step();
    words.push_back(g_buttons);
  }
  // Steps count frames from 1, so words[f - 1] belongs to frame f and only frames 10 to 19 carry
  // the mask.
  for (int f = 1; f <= 25; f++) EXPECT_EQ(words[f - 1], f >= 10 && f < 20 ? 0x4000u : 0u) << f;
  EXPECT_EQ(g_analog_y, 77) << "automation leaves the stick alone";
  EXPECT_EQ(inputs_written(), "") << "automation writes no change log";
  EXPECT_EQ(g_fake_input.xinput_asks, 0);
  // A focus state of -1 shows the live poll never ran.
  EXPECT_EQ(g_focus_state, -1);
}

// With AUTO_PRESS_FILE set, the AUTO_PRESS text "1:8" is not applied: the buttons stay 0 for five
// steps, yet the held Space is not read either.
TEST_F(Input, UnreadableAutoPressFileStillSwitchesAutomationOn) {
  set_env("AUTO_PRESS_FILE", "no/such/folder/script.txt");
  set_env("AUTO_PRESS", "1:8");
  g_fake_input.keys = {0x20};
  for (int i = 0; i < 5; i++) step();
  EXPECT_EQ(g_buttons, 0u);
  EXPECT_EQ(g_focus_state, -1) << "the live poll never ran";
}

TEST_F(Input, AutoPressFileReplaysARecordedRun) {
  // A trailing comma ends the file's script; frames 2 and 3 carry 0x10, and frame 4 releases it.
  const std::string path = testing::TempDir() + "inputs_replay.txt";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("2:10,4:0,", f);
  fclose(f);
  set_env("AUTO_PRESS_FILE", path.c_str());
  std::vector<u32> words;
  for (int i = 0; i < 5; i++) {
    step();
    words.push_back(g_buttons);
  }
  EXPECT_EQ(words, (std::vector<u32>{0, 0x10, 0x10, 0, 0}));
  // The script file is removed so nothing is left in the temporary folder.
  remove(path.c_str());
}

// The AUTO_PRESS script holds 1 from frame 1; with no menu on screen, the scripted click down at
// frame 3 adds Cross (0x4000) until its release at frame 5, giving 1, 1, 0x4001, 0x4001, 1, 1.
TEST_F(Input, ScriptedClickOutsideMenusPressesCross) {
  set_env("AUTO_PRESS", "1:1");
  set_env("HM_MOUSE_AT", "3:100,50,1,5:100,50,0");
  std::vector<u32> words;
  for (int i = 0; i < 6; i++) {
    step();
    words.push_back(g_buttons);
  }
  EXPECT_EQ(words, (std::vector<u32>{1, 1, 0x4001, 0x4001, 1, 1}));
}

// --- focus ---

TEST_F(Input, FocusMatrix) {
  // Keyboard Space gives Cross (0x4000) and the pad's Y gives Triangle (0x1000). The game window
  // in front gives both, another game window or none gives only the pad, and another program gives
  // nothing, unless Wine is reported, which keeps the pad.
  struct Case {
    bool wine;
    int foreground;
    u32 want;
    const char* line;
  } cases[] = {
      {false, 1, 0x4000 | 0x1000, "[foco] quadro 1: janela do jogo em primeiro plano\n"},
      {false, 2, 0x1000, "[foco] quadro 1: nenhuma janela / outra janela do jogo em primeiro plano\n"},
      {false, 0, 0, "[foco] quadro 1: outro programa em primeiro plano\n"},
      {true, 0, 0x1000,
       "[foco] quadro 1: outro programa em primeiro plano (Proton/Wine: o controle continua sendo lido)\n"},
      {true, 1, 0x5000,
       "[foco] quadro 1: janela do jogo em primeiro plano (Proton/Wine: o controle continua sendo lido)\n"},
  };
  for (const Case& c : cases) {
    // Each case resets the fakes, because the focus line is printed only when the state changes
    // and a case repeating the last state would print nothing.
    input_test_reset();
    g_fake_input.wine = c.wine;
    g_fake_input.foreground = c.foreground;
    g_fake_input.keys = {0x20};           // Space: Cross
    g_fake_input.pads[0] = pad(0x8000);  // Y: Triangle
    testing::internal::CaptureStderr();
    step();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_buttons, c.want) << c.line;
    // Only the first stderr line is compared, so later log lines of the same step do not matter.
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), c.line);
  }
}

// Frames 1 and 2 share a state, and so do 3 and 4, so only frames 1 and 3 print.
TEST_F(Input, FocusLineOnlyOnChanges) {
  testing::internal::CaptureStderr();
  step();
  step();
  g_fake_input.foreground = 0;
  step();
  step();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[foco] quadro 1: janela do jogo em primeiro plano\n"
            "[foco] quadro 3: outro programa em primeiro plano\n");
}

// With no window, no buttons count and no XInput slot is even asked.
TEST_F(Input, NoWindowGivesZero) {
  g_window_exists = false;
  g_fake_input.keys = {0x20};
  g_fake_input.pads[0] = pad(0x1000);
  step();
  EXPECT_EQ(g_buttons, 0u);
  EXPECT_EQ(g_fake_input.xinput_asks, 0);
}

// Mend: a stick deflected when the focus goes (or typing starts) must not stay stuck.
TEST_F(Input, StickReturnsToRestWhenTheKeyboardIsNotRead) {
  // Each case names a way the keyboard stops being read; the captureless lambdas convert to plain
  // function pointers.
  struct Case {
    const char* what;
    void (*leave)();
  } cases[] = {
      {"other program", [] { g_fake_input.foreground = 0; }},
      {"own window", [] { g_fake_input.foreground = 2; }},
      {"typing", [] { start_inline_typing(); }},
      {"window gone", [] { g_window_exists = false; }},
  };
  for (const Case& c : cases) {
    input_test_reset();
    g_fake_input.keys = {0x21};  // Page Up
    // Page Up pushes the stick fully up (0) first, so the next step shows whether it goes back to
    // rest at 128.
    step();
    ASSERT_EQ(g_analog_y, 0) << c.what;
    c.leave();
    step();
    EXPECT_EQ(g_analog_y, 128) << c.what;
  }
}

// --- keyboard, mouse, wheel ---

TEST_F(Input, KeysThroughBindingsAndTheFixedMap) {
  // With teclado_mouse_pc at 1 keys go through the bindings (W Up, Shift Circle, Tab R, Ctrl
  // Select); at 0 the fixed map is used (W R, A Square, S Triangle, Shift Select, Enter Start,
  // Left arrow Left). Z gives Cross either way.
  struct Case {
    int kbm;  // teclado_mouse_pc
    std::set<int> keys;
    u32 want;
  } cases[] = {
      {1, {0x57}, kBtnUp},                    // W
      {1, {0x10}, kBtnCircle},                // Shift: run holds Cancel
      {1, {0x09, 0x11}, kBtnR | kBtnSelect},  // Tab, Ctrl
      {1, {'Z'}, kBtnCross},
      {0, {'Z'}, kBtnCross},
      {0, {'D'}, 0},                          // D is not in the fixed map
      {0, {'W', 'A', 'S'}, kBtnR | kBtnSquare | kBtnTriangle},
      {0, {0x10}, kBtnSelect},
      {0, {0x0D, 0x25}, kBtnStart | kBtnLeft},
  };
  for (const Case& c : cases) {
    input_test_reset();
    g_fake_input.ini["controles/teclado_mouse_pc"] = std::to_string(c.kbm);
    g_fake_input.keys = c.keys;
    step();
    // std::set is ordered, so begin() prints the smallest key of the case.
    EXPECT_EQ(g_buttons, c.want) << c.kbm << " " << *c.keys.begin();
  }
}

TEST_F(Input, UserBindingsReplaceDefaults) {
  // Writing slot 0 of the Cross row replaces its default, Space, with key 75.
  g_fake_input.ini["bindings/cross_key0"] = "75";  // K
  g_fake_input.keys = {0x20};
  step();
  EXPECT_EQ(g_buttons, 0u) << "Space is no longer bound";
  g_fake_input.keys = {75};
  step();
  EXPECT_EQ(g_buttons, kBtnCross);
}

// The codes are the Windows virtual keys for the mouse buttons: 1 left, 2 right, 4 middle, 5 and 6
// the X buttons. The cursor at (480, 272) lies inside the client area.
TEST_F(Input, MouseButtons) {
  g_fake_input.cursor_in = true;
  g_fake_input.cx = 480;
  g_fake_input.cy = 272;
  struct Case {
    int vk;
    u32 want;
  } cases[] = {{1, kBtnCross}, {2, kBtnCircle}, {4, kBtnTriangle}, {5, kBtnL}, {6, kBtnR}};
  for (const Case& c : cases) {
    g_fake_input.keys = {c.vk};
    step();
    EXPECT_EQ(g_buttons, c.want) << c.vk;
  }
  g_fake_input.cursor_in = false;
  step();
  EXPECT_EQ(g_buttons, 0u) << "outside the client area no button counts";
}

// A notch outside the region is a D-pad press for two steps and a release for two; inside it the
// stick moves instead (0 up, 255 down). Two notches make two such pulses, eight steps in all.
TEST_F(Input, WheelNotchIsTwoStepsPressedAndTwoReleased) {
  struct Case {
    int notches;
    bool in_region;
    std::vector<u32> words;
    std::vector<int> stick;
  } cases[] = {
      {1, false, {kBtnUp, kBtnUp, 0, 0, 0}, {128, 128, 128, 128, 128}},
      {-1, false, {kBtnDown, kBtnDown, 0, 0, 0}, {128, 128, 128, 128, 128}},
      {1, true, {0, 0, 0, 0, 0}, {0, 0, 128, 128, 128}},
      {-2, true, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {255, 255, 128, 128, 255, 255, 128, 128, 128}},
  };
  // The GPU paths poll a second time in the same frame step.
  for (int polls : {1, 2})
    for (const Case& c : cases) {
      input_test_reset();
      g_fake_input.cursor_in = true;
      // A 960x544 client shows the picture at twice its size: (100, 400) is game (50, 200).
      g_fake_input.cx = c.in_region ? 100 : 600;
      g_fake_input.cy = 400;
      g_wheel_notches = c.notches;
      for (size_t i = 0; i < c.words.size(); i++) {
        step();
        for (int extra = 1; extra < polls; extra++) input_poll();
        EXPECT_EQ(g_buttons, c.words[i]) << c.notches << " step " << i << " polls " << polls;
        EXPECT_EQ(g_analog_y, c.stick[i]) << c.notches << " step " << i << " polls " << polls;
      }
      // Every notch has been consumed by the end of the case.
      EXPECT_EQ(g_wheel_notches, 0);
    }
}

// Enter pressed while typing inline reaches the game as nothing; after the text is accepted, the
// keyboard stays muted until every key is released.
TEST_F(Input, AcceptedTypingDoesNotReachTheGame) {
  start_inline_typing();
  g_fake_input.keys = {0x0D};
  step();
  EXPECT_EQ(g_buttons, 0u);
  text_input_end(true);  // Enter accepted the text and is still held
  step();
  EXPECT_EQ(g_buttons, 0u);
  step();
  EXPECT_EQ(g_buttons, 0u);
  g_fake_input.keys.clear();
  step();
  g_fake_input.keys = {0x0D};
  step();
  EXPECT_EQ(g_buttons, kBtnStart) << "released once, the keyboard counts again";
}

// Fifty steps alternate Space down and up, so the log gets fifty "frame:mask," entries, one per
// change, while stderr stops after 40 "[entrada]" lines.
TEST_F(Input, ChangesAreLoggedAndLinesCapped) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 50; i++) {
    g_fake_input.keys = (i % 2) ? std::set<int>{} : std::set<int>{0x20};
    step();
  }
  std::string err = testing::internal::GetCapturedStderr();
  std::string written = inputs_written();
  EXPECT_EQ(std::count(written.begin(), written.end(), ','), 50);
  EXPECT_EQ(written.rfind("1:4000,2:0,3:4000,", 0), 0u) << written;
  size_t lines = 0;
  // p++ moves the search past each match so every occurrence is counted once.
  for (size_t p = 0; (p = err.find("[entrada]", p)) != std::string::npos; p++) lines++;
  EXPECT_EQ(lines, 40u);
  EXPECT_NE(err.find("[entrada] quadro 1: botoes 4000 (teclado/mouse 4000, controle 0)\n"), std::string::npos);
}

// --- pads ---

TEST_F(Input, XinputButtonsTriggersAndSticks) {
  // The first three values are the button word and the two triggers, and the fourth and fifth the
  // left stick. A trigger counts only above 100 and a stick axis only beyond 16000 either way, so
  // 16001 on both gives Right and Up.
  struct Case {
    XPadState s;
    u32 want;
  } cases[] = {
      {{0x1000, 0, 0, 0, 0, 0, 0}, kBtnCross},
      {{0x0001 | 0x0010, 0, 0, 0, 0, 0, 0}, kBtnUp | kBtnStart},
      {{0, 100, 0, 0, 0, 0, 0}, 0},  // a trigger at exactly 100 is not pressed
      {{0, 101, 0, 0, 0, 0, 0}, kBtnL},
      {{0, 0, 255, 0, 0, 0, 0}, kBtnR},
      {{0x0100, 0, 0, 0, 0, 0, 0}, kBtnL},
      {{0, 0, 0, 16000, 16000, 0, 0}, 0},  // the bounds press nothing
      {{0, 0, 0, 16001, 16001, 0, 0}, kBtnRight | kBtnUp},
      {{0, 0, 0, -16001, -16001, 0, 0}, kBtnLeft | kBtnDown},
      {{0x2000, 0, 0, 0, 0, 0, 0}, kBtnCircle},
  };
  for (const Case& c : cases) {
    input_test_reset();
    // Slot 2 is used, so a pad in any of the four slots is read.
    g_fake_input.pads[2] = c.s;
    // Stderr is captured only to keep pad log lines out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(pad_read(), c.want) << c.s.buttons << " " << (int)c.s.left_trigger << " " << c.s.lx;
    testing::internal::GetCapturedStderr();
  }
}

// Pads 1 and 3 deflect the right stick differently; the value with the largest magnitude becomes
// g_right_stick_y, and the analog byte takes the previous read's value: +20000 gives 0, -17000
// gives 255.
TEST_F(Input, RightStickReachesTheAnalogByteOnePollLater) {
  XPadState s = {};
  s.ry = 20000;
  g_fake_input.pads[1] = s;
  XPadState weaker = {};
  weaker.ry = -17000;
  g_fake_input.pads[3] = weaker;
  testing::internal::CaptureStderr();
  step();
  EXPECT_EQ(g_analog_y, 128) << "the stick of the previous pad read";
  EXPECT_EQ(g_right_stick_y, 20000) << "the largest deflection wins";
  step();
  EXPECT_EQ(g_analog_y, 0);
  g_fake_input.pads[1].ry = 0;
  g_fake_input.keys = {0x21};  // Page Up, but the pad wins
  step();
  EXPECT_EQ(g_analog_y, 0);
  // With pad 1 back at rest, pad 3's -17000 is now the largest, and on the next step it beats the
  // held Page Up.
  EXPECT_EQ(g_right_stick_y, -17000);
  step();
  EXPECT_EQ(g_analog_y, 255);
  testing::internal::GetCapturedStderr();
}

// The first read asks all four slots; empty slots are not asked again until frame 120, so a pad
// plugged in at frame 1 reads 0 through frame 119.
TEST_F(Input, AbsentPadsAreAskedEvery120Frames) {
  testing::internal::CaptureStderr();
  pad_read();
  EXPECT_EQ(g_fake_input.xinput_asks, 4);
  g_fake_input.pads[0] = pad(0x1000);
  for (g_frame = 1; g_frame < 120; g_frame++) EXPECT_EQ(pad_read(), 0u) << g_frame;
  EXPECT_EQ(g_fake_input.xinput_asks, 4);
  g_frame = 120;
  EXPECT_EQ(pad_read(), kBtnCross) << "a pad plugged in later is found";
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[pad] controle XInput 0 detectado\n"
            "[pad] 0 botoes=0x1000 (L3=0x40 R3=0x80) quadro 120\n");
  // g_frame is a global; it goes back to 0 so later tests start from the first frame.
  g_frame = 0;
}

TEST_F(Input, QuickMarkGestures) {
  constexpr int kNoPad = -1;
  // Sources seen here: 1 for L3 (graphics), 2 for L3 with R3 (performance), 3 for Start with Back
  // (audio). Without quick marks, R3 steps g_ff_speed once per press instead. A second pad's
  // buttons join the first's.
  struct Case {
    const char* what;
    bool quick, note_open;
    std::vector<u16> polls;
    int second;  // buttons of a second pad held through every poll
    int marks;   // polls that asked for a mark
    int source;
    int ff_speed;
  } cases[] = {
      {"L3 and R3 together: performance", true, false, {0xC0}, kNoPad, 1, 2, 1},
      {"L3: graphics", true, false, {0x40}, kNoPad, 1, 1, 1},
      {"Start and Back: audio", true, false, {0x30}, kNoPad, 1, 3, 1},
      {"Start alone: no mark", true, false, {0x10, 0x10}, kNoPad, 0, 0, 1},
      {"Back alone: no mark", true, false, {0x20, 0x20}, kNoPad, 0, 0, 1},
      {"Start held, then Back: audio once both are down", true, false, {0x10, 0x30, 0x30}, kNoPad, 1, 3, 1},
      {"all three: audio wins", true, false, {0xF0}, kNoPad, 1, 3, 1},
      {"note box open", true, true, {0x40}, kNoPad, 0, 0, 1},
      {"R3 steps fast-forward once while held", false, false, {0x80, 0x80, 0x80}, kNoPad, 0, 0, 2},
      {"again only after release", false, false, {0x80, 0, 0x80}, kNoPad, 0, 0, 3},
      {"a second idle pad: R3 still steps once", false, false, {0x80, 0x80, 0x80, 0x80, 0x80}, 0, 0, 0, 2},
      {"a second idle pad: a held L3 marks once", true, false, {0x40, 0x40, 0x40}, 0, 1, 1, 1},
      {"Start on one pad, Back on the other: audio", true, false, {0x10}, 0x20, 1, 3, 1},
      {"R3 moving from pad to pad stays held", false, false, {0x80, 0}, 0x80, 0, 0, 2},
  };
  for (const Case& c : cases) {
    input_test_reset();
    g_ff_speed = 1;
    // The quick flag is g_cap_enabled; quick marks are off in the fast-forward cases.
    g_cap_enabled = c.quick;
    g_note_box_open = c.note_open;
    if (c.second != kNoPad) g_fake_input.pads[1] = pad(u16(c.second));
    int marks = 0;
    testing::internal::CaptureStderr();
    for (u16 b : c.polls) {
      g_fake_input.pads[0] = pad(b);
      // The flag is cleared before each read, so marks counts the polls that asked, not just
      // whether any did.
      g_mark_requested = false;
      pad_read();
      marks += g_mark_requested;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(marks, c.marks) << c.what;
    EXPECT_EQ(g_mark_source, c.source) << c.what;
    EXPECT_EQ(g_ff_speed, c.ff_speed) << c.what;
  }
  // The speed is put back to 1 for the tests that follow.
  g_ff_speed = 1;
}

// A poll that no pad answered (a wireless pad's dropped poll) is no release:
// R3 still held when the pad answers again steps nothing.
TEST_F(Input, APollWithoutPadsReleasesNoGesture) {
  g_ff_speed = 1;
  testing::internal::CaptureStderr();
  g_fake_input.pads[0] = pad(0x80);
  pad_read();
  EXPECT_EQ(g_ff_speed, 2);
  // The pad vanishes at frame 1. Frame 121 is 120 frames later, when the empty slot is asked
  // again, so R3 comes back still held.
  g_fake_input.pads.erase(0);
  g_frame = 1;
  pad_read();
  g_fake_input.pads[0] = pad(0x80);
  g_frame = 121;
  pad_read();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_ff_speed, 2) << "the held R3 stepped again";
  g_frame = 0;
  g_ff_speed = 1;
}

// Typed inline, an entry takes no more characters than its length; the first
// one typed replaces the initial text.
TEST_F(Input, InlineEntryStopsAtItsLength) {
  // The entry allows 3 characters, so of "abcd" only "abc" stays, and the first typed character
  // replaced "Hero".
  text_input_reset();
  text_input_set_inline(true);
  text_input_open(u"Name", u"Hero", 3);
  for (char16_t c : std::u16string(u"abcd")) text_input_key(kMsgChar, c);
  std::u16string text, prompt;
  bool caret = false;
  int max_len = 0;
  ASSERT_TRUE(text_input_inline_state(&text, &caret, &prompt, &max_len));
  EXPECT_EQ(text, u"abc");
  EXPECT_EQ(max_len, 3);
  // Inline typing state is global; the reset keeps it from reaching later tests.
  text_input_reset();
}

TEST_F(Input, QuickMarksFromTheEnvironment) {
  // HM_QUICK_MARKS turns quick marks on without g_cap_enabled; R3 alone then asks for source 2 and
  // no longer steps the speed.
  set_env("HM_QUICK_MARKS", "1");
  g_fake_input.pads[0] = pad(0x80);
  testing::internal::CaptureStderr();
  pad_read();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(g_mark_requested);
  EXPECT_EQ(g_mark_source, 2);
  EXPECT_EQ(g_ff_speed, 1) << "with quick marks on R3 no longer steps fast-forward";
}

// Hat values are hundredths of a degree, and the direction bits are 1 Up, 2 Down, 4 Left, 8 Right.
// A diagonal counts only within 4500 of it (4500 gives Up and Right, 4501 only Right); 36000 and
// above press nothing.
TEST_F(Input, HatRanges) {
  struct Case {
    u32 hat;
    u32 want;
  } cases[] = {{0, 1},     {4500, 1 | 8}, {4501, 8},     {9000, 8},      {13500, 8 | 2}, {18000, 2},
               {22500, 2 | 4}, {27000, 4}, {31500, 4 | 1}, {35999, 1},     {36000, 0},     {0xFFFF, 0},
               {0x1FFFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(dinput_directions(false, 0, false, 0, true, c.hat), c.want) << c.hat;
  // On the axes, 16383 or below is Left and 49152 or above is Down; 16384 and 49151 press nothing.
  EXPECT_EQ(dinput_directions(true, 16383, true, 49152, false, 0), 4u | 2u);
  EXPECT_EQ(dinput_directions(true, 16384, true, 49151, false, 0), 0u);
  EXPECT_EQ(dinput_directions(false, 0, false, 0, false, 0), 0u) << "absent axes and hat press nothing";
}

// The reader polls its devices every 4 ms, so a pad's state is never more than a
// quarter of a frame old when the frame's poll copies it.
TEST_F(Input, DinputReaderWaits) {
  // Without devices the wait runs until the next look: 6500 - 5000 = 1500 ms. When the look is
  // overdue it is 1 ms, and with no DirectInput object 2000 ms.
  struct Case {
    const char* name;
    bool has_input, has_devices;
    u64 now, next_enum, want_ms;
  } cases[] = {
      {"reading devices", true, true, 5000, 6000, 4},
      {"no device: until the next look for one", true, false, 5000, 6500, 1500},
      {"no device, the look is due", true, false, 7000, 6500, 1},
      {"no DirectInput object", false, false, 5000, 6000, 2000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dinput_reader_wait_ms(c.has_input, c.has_devices, c.now, c.next_enum), c.want_ms) << c.name;
}

TEST_F(Input, DinputSnapshotsThroughTheBindings) {
  DinputSnapshot s;
  // buttons[0] is button 1, and directions bit 2 adds Down through the D-pad.
  s.buttons[0] = 1;  // button 1 stands for A: Cross
  s.directions = 2;
  EXPECT_EQ(dinput_pad_read(s), kBtnCross | kBtnDown);
  input_test_reset();
  // 0x40000000 plus a number binds a DirectInput button, here button 2, to Circle.
  g_fake_input.ini["bindings/circle_pad"] = std::to_string(0x40000000 + 2);
  DinputSnapshot b2;
  b2.buttons[1] = 1;
  EXPECT_EQ(dinput_pad_read(b2), kBtnCircle) << "Cancel and Run on button 2";
  DinputSnapshot b8;
  b8.buttons[7] = 1;  // Start
  EXPECT_EQ(dinput_pad_read(b8), kBtnStart);
}

TEST_F(Input, SingleDinputControlForCapture) {
  // Capture accepts exactly one control: a single button returns 0x40000000 plus its number (index
  // 4 gives 5), and a single direction bit returns that bit. Two buttons, a button with a
  // direction, or two bits (9 is 8 | 1) give 0.
  DinputSnapshot none;
  EXPECT_EQ(dinput_single_button(none), 0u);
  DinputSnapshot one = none;
  one.buttons[4] = 1;
  EXPECT_EQ(dinput_single_button(one), 0x40000005u);
  DinputSnapshot both = one;
  both.directions = 1;
  EXPECT_EQ(dinput_single_button(both), 0u) << "a button and the D-pad together";
  DinputSnapshot dir = none;
  dir.directions = 8;
  EXPECT_EQ(dinput_single_button(dir), 8u);
  dir.directions = 9;
  EXPECT_EQ(dinput_single_button(dir), 0u);
  DinputSnapshot two = one;
  two.buttons[100] = 1;
  EXPECT_EQ(dinput_single_button(two), 0u);
}

// --- bindings ---

TEST_F(Input, BindingValuesFromTheSettingsFile) {
  // Key values outside 1 to 255 or not numeric keep the default (E, 0x45); 0 empties the slot. Pad
  // values must be valid: 3 and button 0 fall back to 0x10100, 1073741952 is 0x40000000 + 128 and
  // is kept, while 129 is not. Row 12's pad slot reads circle_pad, never run_pad.
  struct Case {
    const char* key;
    const char* value;
    int row, slot;
    u32 want;
  } cases[] = {
      {"cross_key1", "999", 4, 1, 0x45},  // E stays
      {"cross_key1", "-5", 4, 1, 0x45},
      {"cross_key1", "abc", 4, 1, 0x45},
      {"cross_key1", "255", 4, 1, 255},
      {"cross_key2", "0", 4, 2, 0},  // an emptied slot
      {"l_pad", "16384", 8, 3, 0x4000},
      {"l_pad", "3", 8, 3, 0x10100},
      {"l_pad", "1073741824", 8, 3, 0x10100},  // button 0 does not exist
      {"l_pad", "1073741952", 8, 3, 0x40000080},
      {"l_pad", "1073741953", 8, 3, 0x10100},
      {"circle_pad", "1073741826", 12, 3, 0x40000002},
      {"run_pad", "16384", 12, 3, 0x2000},  // never read
  };
  for (const Case& c : cases) {
    input_test_reset();
    g_fake_input.ini[std::string("bindings/") + c.key] = c.value;
    EXPECT_EQ(binding_read(c.row, c.slot), c.want) << c.key << "=" << c.value;
  }
}

TEST_F(Input, BindingKeysAndLabels) {
  // Slots 0 to 2 are key slots, named with a digit; slot 3 is the pad slot. Row 12 is "run" for
  // keys but "circle" for the pad.
  EXPECT_EQ(binding_ini_key(0, 0), L"up_key0");
  EXPECT_EQ(binding_ini_key(4, 2), L"cross_key2");
  EXPECT_EQ(binding_ini_key(4, 3), L"cross_pad");
  EXPECT_EQ(binding_ini_key(12, 3), L"circle_pad");
  EXPECT_EQ(binding_ini_key(12, 1), L"run_key1");
  EXPECT_EQ(pad_binding_label(8), L"LB / LT");
  EXPECT_EQ(pad_binding_label(12), L"Hold B");
  // Writing row 12's pad slot stores the decimal value under circle_pad and creates no run_pad
  // key.
  ASSERT_TRUE(binding_write(12, 3, 0x40000002));
  EXPECT_EQ(g_fake_input.ini.count("bindings/run_pad"), 0u);
  EXPECT_EQ(g_fake_input.ini["bindings/circle_pad"], "1073741826");
  EXPECT_EQ(pad_binding_label(5), L"Button 2");
  EXPECT_EQ(pad_binding_label(12), L"Hold Button 2");
  ASSERT_TRUE(binding_write(11, 3, 0));
  EXPECT_EQ(pad_binding_label(11), L"Unbound");
  // -1 is written to a key slot as the text "-1".
  ASSERT_TRUE(binding_write(0, 1, -1));
  EXPECT_EQ(g_fake_input.ini["bindings/up_key1"], "-1");
}

TEST_F(Input, TheTables) {
  // The OR of all 13 action masks must be 0xF3F9. Every pad choice and every default pad binding
  // must be valid, and L3 (0x40) must not be.
  ASSERT_EQ(kBindingActions, 13);
  u32 masks = 0;
  for (const BindingAction& a : g_binding_actions) masks |= a.mask;
  EXPECT_EQ(masks, 0xF3F9u) << "every handheld button has an action";
  for (const PadChoice& c : g_pad_choices) EXPECT_TRUE(pad_binding_valid(c.mask)) << c.mask;
  for (const BindingAction& a : g_binding_actions) EXPECT_TRUE(pad_binding_valid(a.pad));
  EXPECT_FALSE(pad_binding_valid(0x40));  // L3 is not offered
}

TEST_F(Input, ControlChannelOffGivesTheStick) {
  // ctrl_analog packs 0x80 in the low byte and g_analog_y in the high byte: 255 gives 0xFF80.
  // ctrl_buttons passes g_buttons through.
  g_analog_y = 0;
  EXPECT_EQ(ctrl_analog(), 0x0080u);
  g_analog_y = 255;
  EXPECT_EQ(ctrl_analog(), 0xFF80u);
  g_buttons = 0x1234;
  EXPECT_EQ(ctrl_buttons(), 0x1234u);
}

TEST_F(Input, MenuMouseSwitches) {
  // Only "0" turns the keyboard and mouse off ("7" leaves them on), and only "1" turns the menu
  // mouse on ("x" does not). A mouse script turns the menu mouse on too, unless the keyboard and
  // mouse are off.
  struct Case {
    const char* kbm;
    const char* menus;
    const char* mouse_at;
    bool want_kbm, want_menus;
  } cases[] = {
      {nullptr, nullptr, nullptr, true, false}, {nullptr, "1", nullptr, true, true},
      {"0", "1", nullptr, false, false},        {nullptr, nullptr, "1:1,1,0", true, true},
      {"0", nullptr, "1:1,1,0", false, false},  {"7", "x", nullptr, true, false},
  };
  for (const Case& c : cases) {
    input_test_reset();
    if (c.kbm) g_fake_input.ini["controles/teclado_mouse_pc"] = c.kbm;
    if (c.menus) g_fake_input.ini["controles/mouse_nos_menus"] = c.menus;
    set_env("HM_MOUSE_AT", c.mouse_at);
    EXPECT_EQ(keyboard_mouse_enabled(), c.want_kbm);
    EXPECT_EQ(mouse_menus_enabled(), c.want_menus);
  }
}

}  // namespace
