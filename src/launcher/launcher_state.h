// The launcher window's state and the functions its three parts (window and
// commands, painting, actions) share. Everything runs on the launcher's thread
// except the installation worker (the install_ fields and the two texts under
// status_lock) and the update check (its own never-destroyed results).
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extensions/mods.h"
#include "launcher/launcher_model.h"

enum LauncherFont { kFontHeadline, kFontTitle, kFontSubtitle, kFontBody, kFontSmall, kFontButton, kFontPlay, kFonts };

enum LauncherControl : int {
  kIdSelectIso = 101,
  kIdPlay = 102,
  kIdQuit = 103,
  kIdStop = 105,
  kIdLogs = 106,
  kIdSaves = 107,
  kIdModsFolder = 108,
  kIdModsAll = 109,
  kIdBrowse = 110,
  kIdUpdate = 111,
  kIdOption = 200,
  kIdQuick = 300,
  kIdCheat = 400,
  kIdBinding = 600,
  kIdRestore = 660,
};
inline constexpr UINT kUpdateFoundMessage = WM_APP + 7;
inline constexpr const wchar_t* kLauncherClass = L"HallowmereLauncher";
// The longest path Windows takes, with its terminating zero.
inline constexpr size_t kLongPathChars = 32768;
inline constexpr const wchar_t* kLauncherCaption = L"Hallowmere 3 Vantor";

// Hands a folder or a web page to the shell (its own window or the browser).
void shell_open(const std::wstring& target);

struct LauncherState {
  HWND window = nullptr;
  void (*open_in_shell)(const std::wstring& target) = shell_open;  // tests record instead
  int page = kPagePlay, hover_tab = -1;
  int capture_slot = -1;
  ULONGLONG capture_deadline = 0;
  bool capture_released = false;
  HANDLE game_process = nullptr;
  bool game_running_seen = false;
  bool installed = false;
  std::wstring iso_path, game_folder;
  std::atomic<bool> install_running{false}, install_done{false}, install_ok{false};
  std::atomic<int> install_permille{0};
  std::mutex status_lock;
  std::wstring status_text, progress_text;  // under status_lock
  std::thread install_thread;
  int option_index[kLauncherOptions] = {};
  int cheat_index[kCheatRows] = {};
  std::vector<LauncherModRow> mod_rows;
  int mods_scroll = 0;
  std::vector<uint32_t> picture;  // B, G, R, A words, darkened
  int picture_w = 0, picture_h = 0;
  int dpi = 96;
  int width = 0, height = 0;  // client size
  HFONT fonts[kFonts] = {};
  std::vector<bool> hover_flags;
  POINT last_cursor{-1, -1};
};
extern LauncherState g_launcher;

// What the update check found; written by its detached thread before it posts
// kUpdateFoundMessage. Never destroyed: the thread may outlive the launcher.
struct UpdateResults {
  std::wstring tag, url, notes;
};
UpdateResults& update_results();

// --- the window (launcher_win.cpp) ---
LRESULT CALLBACK launcher_wnd_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
inline int px(int length) { return scaled(length, g_launcher.dpi); }
HWND control(int id);
bool game_running();  // closes an ended game's handle
bool busy();          // installing or playing
bool iso_is_file();   // iso_path names an existing file, not a folder
bool is_hovered(HWND w);
void buttons_refresh();
void launcher_load_settings();
void option_buttons_refresh();
void cheat_buttons_refresh();

// --- painting (launcher_paint_win.cpp) ---
// The whole client area into a DC of that size.
void launcher_render(HDC dc, int width, int height);
void launcher_paint(HWND window);
void launcher_draw_item(const DRAWITEMSTRUCT* item);
void draw_progress_bar(HDC dc, const RECT& r, int permille);

// --- actions (launcher_actions_win.cpp) ---
void game_folder_state();
void check_installed();
void launch_game();
void start_install(bool from_disc_image);
std::wstring mod_disabled_marker(const std::wstring& folder);
void set_enhanced_textures(bool on);
std::wstring launcher_mods_dir();
void launcher_mods_refresh();
void launcher_cheats_load();
void launcher_cheats_write();
int story_lp_read();
void story_lp_box();
LRESULT CALLBACK lp_box_wnd_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
void binding_capture();
void binding_save(int row, int slot, unsigned value);
void key_capture(UINT vk);
void pad_capture_tick();
void restore_default_bindings();

// --- update check (update_check_win.cpp) ---
void update_check_thread(HWND launcher);
void update_notes_show();
