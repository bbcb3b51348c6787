// The handheld's controller state of the current frame (one button word and
// the stick's vertical byte) and the per-frame poll that fills it from an
// automation script or from keyboard, mouse, wheel and pads, gated by which
// window has the focus.
//
// The core builds natively: the machine (focus, keys, cursor, settings file,
// pad libraries) is reached through g_input_host, which input_win.cpp fills.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/guest.h"

inline constexpr u32 kBtnSelect = 0x1, kBtnStart = 0x8, kBtnUp = 0x10, kBtnRight = 0x20, kBtnDown = 0x40,
                     kBtnLeft = 0x80, kBtnL = 0x100, kBtnR = 0x200, kBtnTriangle = 0x1000, kBtnCircle = 0x2000,
                     kBtnCross = 0x4000, kBtnSquare = 0x8000;
inline constexpr u32 kDpadBits = 0xF0;

extern u32 g_buttons;
extern s32 g_analog_y;     // 128 at rest, 0 up, 255 down
extern s32 g_focus_state;  // -1 before the first poll, 0 another program, 1 the game window, 2 none or our own
extern u32 g_kbm_part, g_pad_part;
extern bool g_typing_latch;
extern bool g_mouse_left_prev;
// Set when inline typing ends and when the window leaves a menu loop: the
// keyboard and mouse stay muted until a poll finds them all released.
extern bool g_swallow_keys;

struct XPadState {
  u16 buttons;
  u8 left_trigger, right_trigger;
  int16_t lx, ly, rx, ry;
};
struct DinputSnapshot {
  u8 present = 0;
  u8 buttons[128] = {};  // index 0 is button 1
  u32 directions = 0;    // 1 up, 2 down, 4 left, 8 right
};

// What the poll asks of the machine. Defaults: no window in front, no keys,
// no cursor, an empty settings file, no pads.
// The mouse buttons' virtual keys: the lowest key codes, up to the second extra button.
constexpr int kVkLButton = 0x01, kVkRButton = 0x02, kVkMButton = 0x04, kVkX1 = 0x05, kVkX2 = 0x06;

struct InputHost {
  bool (*wine)();
  int (*foreground)();  // 0 another program, 1 the game window, 2 none or another window of ours
  bool (*key_down)(int vk);
  // Cursor in client coordinates and the client size; false when outside or unknown.
  bool (*cursor_in_client)(int* x, int* y, int* width, int* height);
  bool (*ini_text)(const char* section, const char* key, std::string* value);
  bool (*ini_write)(const char* section, const char* key, const std::string& value);
  bool (*xinput_state)(u32 index, XPadState* out);  // false: no pad there (or no library)
  DinputSnapshot (*dinput_snapshot)();               // the reader's latest snapshot for the game window
};
extern InputHost g_input_host;

void input_poll();
u32 ctrl_buttons();
u32 ctrl_analog();
bool keyboard_mouse_enabled();
bool mouse_menus_enabled();
// A whole signed decimal number from the settings file, or def.
int ini_int(const char* section, const char* key, int def);
// Forgets everything read once (settings, environment, script) and resets the record.
void input_forget();

// --- automation scripts ---
struct AutoPressEntry {
  u64 frame;
  u32 mask;
};
// "frame:hexmask" entries separated by runs of newlines, spaces and commas.
std::vector<AutoPressEntry> parse_auto_press(std::string_view text);
// One HM_MOUSE_AT entry "frame:x?y?click" and an optional ',': true when it is
// due at frame (then *pos moves past it); false leaves *pos where it was.
struct MouseAtEntry {
  u64 frame;
  int x, y, click;
};
bool mouse_at_take(const char** pos, u64 frame, MouseAtEntry* out);
