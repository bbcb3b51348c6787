// The small pieces of game-window state the rest of the system reads: the
// title and its short notices, the picture shown, fullscreen and modal marks,
// the wheel notches, and the HM_WINDOW placement text. Portable; the window itself is window_win.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ge/ge_functions.h"  // the displayed frame buffer
#include "hle/kernel.h"  // the frame counter g_frame
#include "runtime/guest.h"

extern bool g_window_exists;
extern bool g_fullscreen;
extern int32_t g_window_mode;  // 0 windowed, 1 borderless fullscreen, 2 exclusive fullscreen
extern bool g_exclusive_active;
extern bool g_main_window_swap;  // the Direct3D 11 back-end runs on the game window itself
extern uint64_t g_renderer_starts;
extern bool g_cursor_hidden;
// A menu loop, size/move loop or confirmation box was open during this frame step.
extern bool g_frame_modal;
// The game window is the active one; its window procedure keeps it on
// WM_ACTIVATE and WM_ACTIVATEAPP (no per-frame query of the foreground window).
extern bool g_window_focused;

// The picture shown now, 0x00RRGGBB rows top to bottom.
struct ShownFrame {
  std::vector<u32> pixels;
  int width = 0, height = 0;
};
extern ShownFrame g_shown;

// --- title and notices ---
inline constexpr uint64_t kNoticeFrames = 180;
// "Hallowmere 3 Vantor", with "  [TESTE AUTOMATICO]" when HM_LOG_DIR is set (decided once).
const std::string& window_title();
// Title "%s  -  %s" (title, message) for 180 frames. The narrow forms take
// plain English (one character a byte); the wide forms any text (plug-in labels).
void window_title_toast(const char* message);
void window_title_toast(const std::wstring& message);
// The same, only while the window exists; a narrow text is kept in g_last_toast in any case.
void show_toast(const char* text);
void show_toast(const std::wstring& text);
extern std::string g_last_toast;
// Expiry frame of the notice (0 = none) and its text.
extern uint64_t g_notice_expiry;
extern std::wstring g_notice_text;
// Puts the plain title back once the notice has run its frames.
void title_notice_tick();
// Set by the window: shows a title text on the game window, and pumps its messages.
extern void (*g_window_set_title)(const std::wstring& title);
extern void (*g_window_pump)();

// --- mouse wheel: whole notches for the input code ---
extern int32_t g_wheel_accum;
extern int32_t g_wheel_notches;  // -8..8
void wheel_add(int delta);

// --- HM_WINDOW: "x,y,width,height,fullscreen,fps,maximised" ---
struct WindowEnv {
  bool place = false;  // at least four fields and width and height above 100
  int x = 0, y = 0, width = 0, height = 0;
  int fullscreen = 0, fps_overlay = 0, maximised = 0;
};
WindowEnv parse_window_env(const char* text);
