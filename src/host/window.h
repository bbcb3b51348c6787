// The game window of the main thread and its render child: creation with the
// settings and HM_WINDOW, the renderer start with its fall-back chain
// (Vulkan -> Direct3D 11 -> software), windowed / borderless / exclusive
// fullscreen, the window procedures, the Yes/No box and the restart data.
#pragma once

#include <string>

struct HWND__;
struct HDC__;
struct tagMSG;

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

// The input poll learns of keys and the cursor from the pumped messages and of
// focus changes from the window procedure, so it asks Windows only after a change.
void input_note_message(const tagMSG& msg);
void input_note_focus_change();
// The size/move and menu loops take the key messages themselves: keys may have
// changed unseen while one ran.
void input_note_modal_loop_end();
// 0 another program in front, 1 the game window, 2 none or another window of ours.
int input_focus_state();
// Mouse moves seen so far (a changed count means the cursor moved), and
// whether the cursor lies in the client area.
unsigned long long input_cursor_moves();
bool input_cursor_inside();

// Yes/No over the game window; HM_CONFIRM_AUTO answers without a box.
bool confirm_box(const std::wstring& text);

// `graficos`/`tela`: 1 or 2, anything else 0.
int window_mode_load();
void window_mode_save(int mode);

void set_restart_iso(const std::string& utf8_path);
void set_restart_data_dir(const std::wstring& folder);
