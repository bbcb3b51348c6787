// The game window of the main thread and its render child: creation with the
// settings and HM_WINDOW, the renderer start with its fall-back chain
// (Vulkan -> Direct3D 11 -> software), windowed / borderless / exclusive
// fullscreen, the window procedures, the Yes/No box and the restart data.
#pragma once

#include <string>

struct HWND__;
struct HDC__;

// Once, by the start-up sequence; null when the window cannot be created (the
// game then runs without one).
HWND__* game_window_create();
HWND__* game_window_handle();
HWND__* render_window_handle();

// Starts renderer r on a fresh render child; the renderer actually running (0 = software).
int render_window_start(int r);
// A full switch to renderer r, with the fall-back and its warning box.
void renderer_start_or_fallback(int r);
void exclusive_fullscreen_apply();
void fullscreen_toggle();
void window_paint(HDC__* dc);
// Handles every waiting window message.
void window_pump_messages();

// Yes/No over the game window; HM_CONFIRM_AUTO answers without a box.
bool confirm_box(const std::wstring& text);

// `graficos`/`tela`: 1 or 2, anything else 0.
int window_mode_load();
void window_mode_save(int mode);

void set_restart_iso(const std::string& utf8_path);
void set_restart_data_dir(const std::wstring& folder);
