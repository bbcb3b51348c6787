// Host functions on keys that are not part of the game: the FPS box, the
// frame-rate and texture switches, problem marks, captures, fullscreen and
// fast-forward. Most handlers only raise a request for the next frame step.
#pragma once

#include <cstdint>

#include "runtime/guest.h"

struct HostHotkey {
  int32_t vk;
  const wchar_t* name;
  const wchar_t* suffix;
  const wchar_t* help;
  void (*handler)();
};
inline constexpr int kHostHotkeys = 9;
// Their virtual keys, in table order: F3, F4, F5, F7, F8, P, F9, F11 and the key
// left of 1. The window's table, the launcher's key capture and the plug-in
// toggles all ask this list.
inline constexpr int32_t kHostHotkeyKeys[kHostHotkeys] = {0x72, 0x73, 0x74, 0x76, 0x77, 0x50, 0x78, 0x7A, 0xC0};
// The table itself needs the window (F11): it lives with the window code.
extern const HostHotkey g_host_hotkeys[kHostHotkeys];
bool is_host_hotkey(int vk);

// Requests the next frame step carries out.
extern bool g_tex_switch_request;  // F5
extern bool g_fps_cycle_request;   // F4

void hk_show_fps();
void hk_cycle_fps();
void hk_switch_textures();
void hk_mark_f7();
void hk_mark();
void hk_flicker_mark();

// --- fast-forward: the frame step runs 60 x speed times per second ---
inline constexpr int32_t kMaxSpeed = 8;
extern int32_t g_ff_speed;
void ff_shortcut_step();
void ff_set_speed(int n);

// --- the FPS box ---
extern bool g_fps_overlay;  // starts on with FPS_OVERLAY set
// Where the frame step wants the box drawn next: 0x00RRGGBB pixels, scale = width / 480.
struct FpsTarget {
  u32* pixels = nullptr;
  int width = 0, height = 0, scale = 1;
};
extern FpsTarget g_fps_target;
// Draws the box with the current figures of the frame statistics.
void fps_overlay_text();
void fps_box_draw(u32* pixels, int width, int height, int scale, double fps, double ms);
