// The launcher window: start-up and scale, the child buttons, the page model
// and enable rules, the message loop with its key capture, mouse, wheel and
// timer, and the commands.
#include "launcher/launcher.h"

#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>
#include <windowsx.h>

#include "extensions/mods.h"
#include "runtime/safe_files.h"
#include "host/gfx_settings.h"
#include "launcher/dark_kit.h"
#include "launcher/launcher_state.h"
#include "runtime/host_helpers.h"
#include "runtime/translator_driver.h"
#include "textures/image_io.h"

// Single shared launcher state; the window procedure, timer, commands and install worker all read
// and write it.
LauncherState g_launcher;

namespace {

// Only this timer id runs hover tracking and install polling in timer_tick.
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 60;
const DPI_AWARENESS_CONTEXT kPerMonitorV2 = (DPI_AWARENESS_CONTEXT)-4;
using SetDpiContextFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

// Looks the export up at run time, so it yields null where user32 lacks it and callers take their
// fallback path.
template <typename Fn>
Fn user32_proc(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

bool is_folder(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void ini_write_int(const wchar_t* section, const wchar_t* key, int value) {
  fs_ini_write(ini_path(), section, key, std::to_wstring(value).c_str());
}

// --- start-up ---

void load_banner_picture() {
  uint32_t w = 0, h = 0;
  std::vector<uint32_t> pixels;
  // Cleared first so a failed load leaves an empty picture with zero size rather than a previous
  // one.
  g_launcher.picture.clear();
  g_launcher.picture_w = g_launcher.picture_h = 0;
  if (!wic_load_rgba(wide_to_utf8(exe_dir() + L"zarnok.png"), &w, &h, &pixels)) return;
  // Each pixel is passed through banner_pixel before it is stored.
  for (uint32_t& p : pixels) p = banner_pixel(p);
  g_launcher.picture = std::move(pixels);
  g_launcher.picture_w = (int)w;
  g_launcher.picture_h = (int)h;
}

int screen_scale() {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(nullptr, dc);
  // Starts as the full screen size, so it remains the fallback if the work area query fails.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return launcher_fit_dpi(dpi, work.right - work.left, work.bottom - work.top);
}

void register_class() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = launcher_wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
  if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, (LPCWSTR)IDI_APPLICATION);
  wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
  wc.hbrBackground = CreateSolidBrush(dark::kBody);
  wc.lpszClassName = kLauncherClass;
  RegisterClassW(&wc);  // already registered by an earlier run of this process: fine
}

HWND create_window() {
  const int dpi = g_launcher.dpi;
  // The size is for the client area; the adjust call grows it to the outer window size for the
  // chosen style and DPI.
  RECT r{0, 0, px(kLauncherClientW), px(kLauncherClientH)};
  // The DPI-aware adjustment is used when available, otherwise the plain one.
  if (auto adjust = user32_proc<AdjustForDpiFn>("AdjustWindowRectExForDpi"))
    adjust(&r, kWindowStyle, FALSE, 0, (UINT)dpi);
  else
    AdjustWindowRect(&r, kWindowStyle, FALSE);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Centres the outer window on the primary screen.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  HWND window = CreateWindowExW(0, kLauncherClass, kLauncherCaption, kWindowStyle, x, y, w, h, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window) return nullptr;
  window_dark_theme(window);
  set_window_icons(window);
  return window;
}

void create_fonts() {
  struct Spec {
    int size, weight;
  } specs[kFonts] = {{30, 600}, {22, 600}, {12, 400}, {14, 400}, {11, 600}, {14, 600}, {17, 700}};
  for (int i = 0; i < kFonts; i++)
    g_launcher.fonts[i] = CreateFontW(-px(specs[i].size), 0, 0, 0, specs[i].weight, FALSE, FALSE, FALSE,
                                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                      DEFAULT_PITCH, L"Segoe UI");
}

void delete_fonts() {
  for (HFONT& f : g_launcher.fonts) {
    if (f) DeleteObject(f);
    f = nullptr;
  }
}

// Owner-drawn, so every button is painted through WM_DRAWITEM; the id doubles as the child id used
// by control and GetDlgItem.
HWND make_button(int id, const std::wstring& text, int x, int y, int w, int h) {
  return CreateWindowExW(0, L"BUTTON", text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, x, y, w, h,
                         g_launcher.window, (HMENU)(INT_PTR)id, GetModuleHandleW(nullptr), nullptr);
}

const wchar_t* option_text(int row) { return g_launcher_options[row].choices[g_launcher.option_index[row]]; }

void create_controls() {
  const int W = g_launcher.width, H = g_launcher.height;
  const int C = W - px(kPageMargin), x0 = px(kSidebarWidth) + px(kPageMargin);
  for (int row = 0; row < kLauncherOptions; row++)
    make_button(kIdOption + row, option_text(row), C - px(270), px(option_row_y(row)) + px(4), px(270), px(34));
  make_button(kIdBrowse, L"Browse...", C - px(270), px(100 + 3 * 56 + 50 + 2), px(270), px(30));
  // Left edge of the quick settings column: 11/20 of the way across from x0 plus 40 to the right
  // content edge C.
  const int Q = (C - x0 - px(40)) * 11 / 20 + x0 + px(40);
  for (int i = 0; i < kQuickSettings; i++)
    make_button(kIdQuick + i, option_text(kQuickRows[i]), Q, px(220) + px(26) + px(30) + px(24) + px(68) * i, C - Q,
                px(36));
  launcher_cheats_load();
  for (int i = 0; i < kCheatRows; i++)
    make_button(kIdCheat + i, g_cheat_rows[i].choices[g_launcher.cheat_index[i]], C - px(270), px(100 + 56 * i + 4),
                px(270), px(34));
  // Each binding row reserves four ids but only slots 0 and 3 get buttons, which is why the id
  // range is 13*4 = 52 wide.
  for (int r = 0; r < 13; r++) {
    make_button(kIdBinding + 4 * r, L"", x0 + px(200), px(114 + 32 * r), px(290), px(28));
    make_button(kIdBinding + 4 * r + 3, L"", x0 + px(510), px(114 + 32 * r), px(290), px(28));
  }
  make_button(kIdRestore, L"Restore defaults", x0, px(598), px(180), px(32));
  binding_capture();
  make_button(kIdSelectIso, L"Select ISO...", x0, px(220), px(180), px(36));
  make_button(kIdLogs, L"Open logs folder", x0, px(326), px(180), px(36));
  make_button(kIdSaves, L"Open saves folder", x0 + px(192), px(326), px(180), px(36));
  make_button(kIdModsFolder, L"Open mods folder", C - px(170), px(22), px(170), px(34));
  make_button(kIdModsAll, L"Disable all mods", C - px(200), H - px(72) - px(10) - px(36), px(200), px(36));
  const int bar = H - px(kStatusBarHeight) + px(14);
  make_button(kIdPlay, L"PLAY", W - px(kPageMargin) - px(190), bar, px(190), px(42));
  make_button(kIdStop, L"Stop", W - px(kPageMargin) - px(190) - px(10) - px(80), bar, px(80), px(42));
  HWND update = make_button(kIdUpdate, L"Update available", x0, bar, px(300), px(42));
  ShowWindow(update, SW_HIDE);
}

// The buttons of the hover list, in its order.
std::vector<int> hover_list() {
  std::vector<int> ids = {kIdSelectIso, kIdPlay, kIdStop, kIdLogs, kIdSaves, kIdModsFolder, kIdModsAll, kIdBrowse};
  for (int i = 0; i < kQuickSettings; i++) ids.push_back(kIdQuick + i);
  for (int i = 0; i < kLauncherOptions; i++) ids.push_back(kIdOption + i);
  for (int i = 0; i < kCheatRows; i++) ids.push_back(kIdCheat + i);
  for (int r = 0; r < 13; r++) {
    ids.push_back(kIdBinding + 4 * r);
    ids.push_back(kIdBinding + 4 * r + 3);
  }
  ids.push_back(kIdRestore);
  return ids;
}

void launcher_reset() {
  g_launcher.page = kPagePlay;
  g_launcher.hover_tab = g_launcher.capture_slot = -1;
  g_launcher.mods_scroll = 0;
  g_launcher.last_cursor = {-1, -1};
  // hover_flags is sized from hover_list so track_hover can index it by list position.
  g_launcher.hover_flags.assign(hover_list().size(), false);
  std::lock_guard<std::mutex> held(g_launcher.status_lock);
  g_launcher.status_text.clear();
  g_launcher.progress_text.clear();
}

// --- commands ---

void open_program_folder(const wchar_t* name) {
  const std::wstring dir = exe_dir() + name;
  CreateDirectoryW(dir.c_str(), nullptr);
  g_launcher.open_in_shell(dir);
}

void open_texture_folder() {
  const std::wstring mods = exe_dir() + L"mods", pack = mods + L"\\EnhancedTextures";
  CreateDirectoryW(mods.c_str(), nullptr);
  // Opens the texture pack folder when it exists, otherwise the mods folder, which was just
  // created if it was missing.
  const std::wstring& target = is_folder(pack) ? pack : mods;
  g_launcher.open_in_shell(target);
}

void abandon_capture() {
  g_launcher.capture_slot = -1;
  binding_capture();
}

void choose_iso() {
  // The buffer is zero-filled so the dialog starts with an empty file name and the result is
  // terminated.
  std::vector<wchar_t> file(kLongPathChars, L'\0');
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = g_launcher.window;
  ofn.lpstrFilter = L"UMD image (*.iso)\0*.iso\0All files\0*.*\0";
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = (DWORD)file.size();
  ofn.lpstrTitle = L"Select the Zarnok! VQ Hallowmere ISO";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&ofn)) {
    // Not a Cancel: the dialog had a file that did not fit.
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
      dark_message_box(g_launcher.window, L"The path of this file is too long. Move the ISO to a shorter path.",
                       L"Select ISO", MB_OK | MB_ICONWARNING);
    return;
  }
  // The chosen path is stored in memory and in the ini, then the folder and install state are
  // recomputed from it.
  g_launcher.iso_path = file.data();
  fs_ini_write(ini_path(), L"geral", L"iso", file.data());
  game_folder_state();
  check_installed();
  {
    std::lock_guard<std::mutex> held(g_launcher.status_lock);
    g_launcher.status_text.clear();
  }
  // Reinstall is only offered when a game is already installed; a first install happens later
  // through play.
  if (g_launcher.installed && iso_is_file() &&
      dark_message_box(g_launcher.window,
                       L"Rebuild the jogo/ folder from this ISO? The files currently in the folder will be replaced.",
                       L"Reinstall", MB_YESNO | MB_ICONQUESTION) == IDYES)
    start_install(true);
  buttons_refresh();
}

void play() {
  // Does nothing while the game runs; otherwise it installs, updates the translation, or launches,
  // in that order of precedence.
  if (game_running()) return;
  if (!g_launcher.installed) {
    if (!iso_is_file()) return;
    // Switches to the game page before installing, dropping any key capture in progress.
    if (g_launcher.page != kPageGame) {
      abandon_capture();
      g_launcher.page = kPageGame;
      buttons_refresh();
    }
    start_install(true);
    return;
  }
  // An installed game whose translation is out of date is rebuilt with start_install(false)
  // instead of launched.
  if (!translation_up_to_date(installed_serial(g_launcher.game_folder))) {
    start_install(false);
    return;
  }
  launch_game();
  buttons_refresh();
}

void quit() {
  // While an install runs, the user can only quit by ending the whole process; answering No keeps
  // the window open.
  if (g_launcher.install_running) {
    if (dark_message_box(g_launcher.window, L"Installation is in progress. Cancel and quit?", kLauncherCaption,
                         MB_YESNO | MB_ICONQUESTION) == IDYES)
      ExitProcess(0);  // the worker is abandoned with the process
    return;
  }
  DestroyWindow(g_launcher.window);
}

// Posts WM_CLOSE to every top-level window owned by the game process whose class name matches;
// returning TRUE continues the enumeration.
BOOL CALLBACK close_game_window(HWND w, LPARAM pid) {
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  wchar_t cls[33] = {};
  if (owner == (DWORD)pid && GetClassNameW(w, cls, 33) && wcscmp(cls, L"HallowmereVantor") == 0)
    PostMessageW(w, WM_CLOSE, 0, 0);
  return TRUE;
}

void stop_game() {
  if (!game_running()) return;
  if (dark_message_box(g_launcher.window, L"Close the game? Anything not saved inside the game will be lost.",
                       kLauncherCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // Asks the game windows to close first, then forcibly ends the process if it has not exited
  // within 4 seconds.
  EnumWindows(close_game_window, (LPARAM)GetProcessId(g_launcher.game_process));
  if (WaitForSingleObject(g_launcher.game_process, 4000) == WAIT_TIMEOUT)
    TerminateProcess(g_launcher.game_process, 0);
  buttons_refresh();
}

void toggle_all_mods() {
  if (game_running()) return;
  // If any mod is on, all are turned off; if none is on, all are turned on, matching the label set
  // in buttons_refresh.
  if (!g_launcher.mod_rows.empty()) {
    bool any_on = false;
    for (const LauncherModRow& r : g_launcher.mod_rows) any_on = any_on || r.enabled;
    for (const LauncherModRow& r : g_launcher.mod_rows) mod_folder_set_enabled(launcher_mods_dir(), r.folder, !any_on);
  }
  launcher_mods_refresh();
  buttons_refresh();
}

int cursor_direction(HWND button) {
  RECT r;
  POINT p;
  GetWindowRect(button, &r);
  GetCursorPos(&p);
  // Passes whether the cursor is inside the button, its x, and the button's left edge and width to
  // click_direction.
  return click_direction(PtInRect(&r, p) != 0, p.x, r.left, r.right - r.left);
}

void change_option(int id) {
  if (game_running()) return;
  // Quick buttons map through kQuickRows to the same option rows as the graphics page, so both
  // change one shared index.
  const int row = id >= kIdQuick ? kQuickRows[id - kIdQuick] : id - kIdOption;
  const LauncherOption& o = g_launcher_options[row];
  int& index = g_launcher.option_index[row];
  index = option_step(index, cursor_direction(control(id)), o.count);
  // An option with a key is saved as an integer under the graficos section; one without a key is
  // the texture pack switch, where index 1 means on.
  if (o.key)
    ini_write_int(L"graficos", o.key, option_value(row, index));
  else
    set_enhanced_textures(index == 1);
  option_buttons_refresh();
  InvalidateRect(g_launcher.window, nullptr, FALSE);
}

void change_cheat(int id) {
  if (game_running()) return;
  const int row = id - kIdCheat;
  g_launcher.cheat_index[row] = option_step(g_launcher.cheat_index[row], cursor_direction(control(id)),
                                            g_cheat_rows[row].count);
  launcher_cheats_write();
  cheat_buttons_refresh();
  buttons_refresh();
}

void start_capture(int id) {
  if (game_running()) return;
  g_launcher.capture_released = false;
  g_launcher.capture_slot = id - kIdBinding;
  // The capture gives up 15 seconds after it starts.
  g_launcher.capture_deadline = GetTickCount64() + 15000;
  binding_capture();
}

void command(int id) {
  // While installing, only quit and the two folder buttons are served; every other id is dropped.
  if (g_launcher.install_running && id != kIdQuit && id != kIdLogs && id != kIdSaves) return;
  if ((id >= kIdOption && id < kIdOption + kLauncherOptions) || (id >= kIdQuick && id < kIdQuick + kQuickSettings))
    return change_option(id);
  if (id >= kIdCheat && id < kIdCheat + kCheatRows) return change_cheat(id);
  // Covers all 52 reserved binding ids, including the two unused slots of each row.
  if (id >= kIdBinding && id < kIdBinding + 52) return start_capture(id);
  switch (id) {
    case kIdSelectIso: return choose_iso();
    case kIdPlay: return play();
    case kIdQuit: return quit();
    case kIdStop: return stop_game();
    case kIdLogs: return open_program_folder(L"logs");
    case kIdSaves: return open_program_folder(L"ms0");
    case kIdModsFolder: return mods_open_folder();
    case kIdModsAll: return toggle_all_mods();
    case kIdBrowse: return open_texture_folder();
    case kIdUpdate:
      if (!update_results().url.empty()) update_notes_show();
      return;
    case kIdRestore: return restore_default_bindings();
    default: return;
  }
}

// --- mouse ---

void invalidate_sidebar() {
  RECT r{0, 0, px(kSidebarWidth), g_launcher.height};
  InvalidateRect(g_launcher.window, &r, FALSE);
}

// Leaving a page always ends key capture; the mods page reloads its list and scrolls to the top,
// and the cheats page reloads its values.
void switch_page(int page) {
  abandon_capture();
  g_launcher.page = page;
  if (page == kPageMods) {
    launcher_mods_refresh();
    g_launcher.mods_scroll = 0;
  }
  if (page == kPageCheats) {
    launcher_cheats_load();
    cheat_buttons_refresh();
  }
  buttons_refresh();
}

// n counts displayed rows, which list mod_rows from the end: n = 0 is the last element.
bool row_has_edit(int n) {
  const auto& rows = g_launcher.mod_rows;
  const LauncherModRow& r = rows[rows.size() - 1 - n];
  return r.enabled && r.folder == "VuduvED";
}

void mods_click(int x, int y) {
  const int count = (int)g_launcher.mod_rows.size();
  const LRect content = page_content_rect(g_launcher.dpi, g_launcher.width, g_launcher.height);
  const ModsHit hit = mods_hit_test(x, y, content, g_launcher.mods_scroll, count, g_launcher.dpi, row_has_edit);
  // Clicks outside any row, or while the game runs or an install is in progress, change nothing.
  if (hit.row < 0 || game_running() || g_launcher.install_running) return;
  // Taken as a copy, so it does not depend on mod_rows after the refreshes below.
  const LauncherModRow row = g_launcher.mod_rows[count - 1 - hit.row];
  bool changed = false;
  switch (hit.part) {
    case kModRowEdit: story_lp_box(); break;
    case kModRowBody:
      mod_folder_set_enabled(launcher_mods_dir(), row.folder, !row.enabled);
      // Turning this mod on refreshes the list and buttons before opening its box.
      if (!row.enabled && row.folder == "VuduvED") {
        launcher_mods_refresh();
        buttons_refresh();
        story_lp_box();
      }
      changed = true;
      break;
    case kModRowUp:
      // The top row cannot move up and the bottom row cannot move down; both return without a
      // refresh.
      if (hit.row == 0) return;
      // Moving up on screen is +1 in the list order because the display is reversed.
      mods_move(launcher_mods_dir(), row.folder, +1);
      changed = true;
      break;
    case kModRowDown:
      if (hit.row >= count - 1) return;
      mods_move(launcher_mods_dir(), row.folder, -1);
      changed = true;
      break;
  }
  if (changed) launcher_mods_refresh();
  buttons_refresh();
}

void left_click(int x, int y) {
  const int entry = sidebar_hit_test(x, y, g_launcher.dpi, g_launcher.height);
  if (entry == kQuitEntry) {
    // Quit goes through WM_COMMAND so it takes the same path, with its install check, as the close
    // box.
    SendMessageW(g_launcher.window, WM_COMMAND, kIdQuit, 0);
    return;
  }
  if (entry >= 0) {
    if (entry != g_launcher.page) switch_page(entry);
    return;
  }
  // Clicks outside the sidebar only act on the mods page.
  if (g_launcher.page == kPageMods) mods_click(x, y);
}

void mouse_wheel(int delta) {
  if (g_launcher.page != kPageMods) return;
  const LRect content = page_content_rect(g_launcher.dpi, g_launcher.width, g_launcher.height);
  // One wheel notch is 120, and a positive delta scrolls up: delta 240 lowers mods_scroll by 2
  // before clamping, while deltas below 120 move nothing.
  g_launcher.mods_scroll = mods_scroll_clamp(g_launcher.mods_scroll - delta / 120, (int)g_launcher.mod_rows.size(),
                                             mods_visible_rows(content, g_launcher.dpi));
  InvalidateRect(g_launcher.window, nullptr, FALSE);
}

// --- timer ---

void track_hover() {
  POINT p;
  GetCursorPos(&p);
  const bool moved = p.x != g_launcher.last_cursor.x || p.y != g_launcher.last_cursor.y;
  g_launcher.last_cursor = p;
  const std::vector<int> ids = hover_list();
  for (size_t k = 0; k < ids.size(); k++) {
    HWND w = control(ids[k]);
    if (!w) continue;
    const bool h = is_hovered(w);
    // The first seven list entries repaint only when their hover state changes; from Browse onward
    // a hovered button also repaints on every cursor move.
    if (h != g_launcher.hover_flags[k] || (k > 6 && moved && h)) {
      g_launcher.hover_flags[k] = h;
      InvalidateRect(w, nullptr, FALSE);
    }
  }
}

void finish_install() {
  // The flag is cleared before the join; the worker has already set install_done, so the join is
  // expected to return at once.
  g_launcher.install_running = false;
  if (g_launcher.install_thread.joinable()) g_launcher.install_thread.join();
  if (g_launcher.install_ok) {
    const std::string serial = installed_serial(g_launcher.game_folder);
    // An empty serial leaves the game id as it was.
    if (!serial.empty()) set_game_id(serial);
    check_installed();
    launch_game();
  } else {
    std::lock_guard<std::mutex> held(g_launcher.status_lock);
    // A status message the worker left behind is kept; the generic text only fills an empty one.
    if (g_launcher.status_text.empty()) g_launcher.status_text = L"Installation failed.";
  }
  buttons_refresh();
}

void timer_tick(UINT_PTR id) {
  // Pad capture is polled on every timer message, not only on kTimerId.
  if (g_launcher.capture_slot >= 0) pad_capture_tick();
  if (id != kTimerId) return;
  track_hover();
  const bool running = game_running();
  // Buttons are refreshed only when the running state flips, which also catches the game exiting
  // on its own.
  if (running != g_launcher.game_running_seen) {
    g_launcher.game_running_seen = running;
    buttons_refresh();
  }
  if (g_launcher.install_running) {
    // Repaints the whole window on each tick during an install, then completes it once the worker
    // reports done.
    InvalidateRect(g_launcher.window, nullptr, FALSE);
    if (g_launcher.install_done) finish_install();
  }
}

HBRUSH body_brush() {
  // Created on first use and kept for the life of the process.
  static HBRUSH brush = CreateSolidBrush(dark::kBody);
  return brush;
}

void show_update_button() {
  HWND b = control(kIdUpdate);
  // Called on kUpdateFoundMessage, sent by the update check thread; the label gets the release tag
  // from update_results.
  SetWindowTextW(b, (L"Update available: " + update_results().tag).c_str());
  ShowWindow(b, SW_SHOW);
  InvalidateRect(g_launcher.window, nullptr, FALSE);
}

void start_update_check() {
  // The check is skipped when the VANTORLAUNCHER environment variable is set or the ini key is 0;
  // a missing key counts as 1.
  if (_wgetenv(L"VANTORLAUNCHER")) return;
  if (GetPrivateProfileIntW(L"geral", L"verificar_atualizacao", 1, ini_path().c_str()) == 0) return;
  // Detached, so it is never joined; it reports back only by messaging the window.
  std::thread(update_check_thread, g_launcher.window).detach();
}

void message_loop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Key presses go to key_capture before dialog handling and translation, so Tab, Enter and Alt
    // keys are captured instead of moving focus or reaching the window.
    if (g_launcher.capture_slot >= 0 && (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)) {
      key_capture((UINT)msg.wParam);
      continue;
    }
    // Gives the child buttons keyboard navigation between tab stops.
    if (IsDialogMessageW(g_launcher.window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

void shell_open(const std::wstring& target) {
  ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

HWND control(int id) { return g_launcher.window ? GetDlgItem(g_launcher.window, id) : nullptr; }

bool game_running() {
  // Besides testing, it closes the process handle once the game has exited, so every later call
  // returns false at once.
  if (!g_launcher.game_process) return false;
  if (WaitForSingleObject(g_launcher.game_process, 0) == WAIT_TIMEOUT) return true;
  CloseHandle(g_launcher.game_process);
  g_launcher.game_process = nullptr;
  return false;
}

bool busy() { return g_launcher.install_running || game_running(); }

bool iso_is_file() { return !g_launcher.iso_path.empty() && file_exists(g_launcher.iso_path); }

bool is_hovered(HWND w) {
  if (!IsWindowEnabled(w) || !IsWindowVisible(w)) return false;
  POINT p;
  RECT r;
  GetCursorPos(&p);
  GetWindowRect(w, &r);
  // WindowFromPoint makes a button count as hovered only when no other window covers it at the
  // cursor.
  return PtInRect(&r, p) && WindowFromPoint(p) == w;
}

void option_buttons_refresh() {
  for (int row = 0; row < kLauncherOptions; row++) {
    SetWindowTextW(control(kIdOption + row), option_text(row));
    InvalidateRect(control(kIdOption + row), nullptr, FALSE);
  }
  for (int i = 0; i < kQuickSettings; i++) {
    SetWindowTextW(control(kIdQuick + i), option_text(kQuickRows[i]));
    InvalidateRect(control(kIdQuick + i), nullptr, FALSE);
  }
}

void cheat_buttons_refresh() {
  for (int i = 0; i < kCheatRows; i++) {
    SetWindowTextW(control(kIdCheat + i), g_cheat_rows[i].choices[g_launcher.cheat_index[i]]);
    InvalidateRect(control(kIdCheat + i), nullptr, FALSE);
  }
}

void buttons_refresh() {
  if (!g_launcher.window) return;
  const bool running = game_running(), installing = g_launcher.install_running, idle = !running && !installing;
  const int page = g_launcher.page;
  // SW_SHOWNA shows a control without activating it.
  auto show = [](int id, bool on) { ShowWindow(control(id), on ? SW_SHOWNA : SW_HIDE); };
  auto enable = [](int id, bool on) { EnableWindow(control(id), on); };
  for (int i = 0; i < kLauncherOptions; i++) {
    show(kIdOption + i, page == kPageGraphics);
    enable(kIdOption + i, !running);
  }
  show(kIdBrowse, page == kPageGraphics);
  for (int i = 0; i < kQuickSettings; i++) {
    show(kIdQuick + i, page == kPagePlay);
    enable(kIdQuick + i, !running);
  }
  // Cheats are marked supported only when the game folder path contains this literal.
  const bool supported = g_launcher.game_folder.find(L"QXEZ72940") != std::wstring::npos;
  for (int i = 0; i < kCheatRows; i++) {
    show(kIdCheat + i, page == kPageCheats);
    enable(kIdCheat + i, cheat_row_enabled(i, g_launcher.cheat_index, running, supported));
  }
  for (int r = 0; r < 13; r++)
    for (int slot : {0, 3}) {
      show(kIdBinding + 4 * r + slot, page == kPageControls);
      enable(kIdBinding + 4 * r + slot, idle);
    }
  show(kIdRestore, page == kPageControls);
  enable(kIdRestore, idle);
  show(kIdSelectIso, page == kPageGame);
  enable(kIdSelectIso, idle);
  SetWindowTextW(control(kIdSelectIso), g_launcher.installed ? L"Reinstall from ISO..." : L"Select ISO...");
  show(kIdModsFolder, page == kPageMods);
  bool any_mod_on = false;
  for (const LauncherModRow& r : g_launcher.mod_rows) any_mod_on = any_mod_on || r.enabled;
  show(kIdModsAll, page == kPageMods && !g_launcher.mod_rows.empty());
  enable(kIdModsAll, idle);
  SetWindowTextW(control(kIdModsAll), any_mod_on ? L"Disable all mods" : L"Enable all mods");
  show(kIdLogs, page == kPageAbout);
  show(kIdSaves, page == kPageAbout);
  // PLAY needs no game running, no install in progress, and either an installed game or an
  // existing ISO file.
  enable(kIdPlay, idle && (g_launcher.installed || iso_is_file()));
  SetWindowTextW(control(kIdPlay), running ? L"PLAYING..." : g_launcher.installed ? L"PLAY" : L"INSTALL AND PLAY");
  enable(kIdStop, running);
  InvalidateRect(g_launcher.window, nullptr, FALSE);
  for (int id : {101, 102, 105, 106, 107, 108, 109, 110}) InvalidateRect(control(id), nullptr, FALSE);
  for (int i = 0; i < kLauncherOptions; i++) InvalidateRect(control(kIdOption + i), nullptr, FALSE);
  for (int i = 0; i < kQuickSettings; i++) InvalidateRect(control(kIdQuick + i), nullptr, FALSE);
}

void launcher_load_settings() {
  const std::wstring ini = ini_path();
  for (int row = 0; row < kLauncherOptions; row++) {
    const LauncherOption& o = g_launcher_options[row];
    if (!o.key) {
      const std::wstring pack = exe_dir() + L"mods\\EnhancedTextures";
      // This option has no ini key; it is on when the pack folder exists and has no disabled
      // marker.
      g_launcher.option_index[row] = is_folder(pack) && !file_exists(mod_disabled_marker(L"EnhancedTextures")) ? 1 : 0;
      continue;
    }
    // kOptionAbsent as the default lets option_index_for tell a missing key from a stored value;
    // the renderer row falls back to default_renderer.
    const int value = (int)GetPrivateProfileIntW(L"graficos", o.key, kOptionAbsent, ini.c_str());
    g_launcher.option_index[row] = option_index_for(row, value, row == kRendererRow ? default_renderer() : 0);
  }
}

LRESULT CALLBACK launcher_wnd_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: launcher_paint(w); return 0;
    case WM_PRINTCLIENT: launcher_render((HDC)wp, g_launcher.width, g_launcher.height); return 0;
    case WM_DRAWITEM: launcher_draw_item(reinterpret_cast<const DRAWITEMSTRUCT*>(lp)); return TRUE;
    // Returning nonzero skips the background erase.
    case WM_ERASEBKGND: return 1;
    case WM_CTLCOLORBTN: return (LRESULT)body_brush();
    // Closing goes through the quit command so the install confirmation applies.
    case WM_CLOSE: SendMessageW(w, WM_COMMAND, kIdQuit, 0); return 0;
    case WM_DESTROY:
      KillTimer(w, kTimerId);
      PostQuitMessage(0);
      return 0;
    case WM_COMMAND: command(LOWORD(wp)); return 0;
    case WM_TIMER: timer_tick(wp); return 0;
    case WM_MOUSEMOVE: {
      const int entry = sidebar_hit_test(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), g_launcher.dpi, g_launcher.height);
      if (entry != g_launcher.hover_tab) {
        g_launcher.hover_tab = entry;
        invalidate_sidebar();
      }
      // Re-armed on every move so WM_MOUSELEAVE arrives and clears the sidebar hover when the
      // cursor leaves.
      TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, w, 0};
      TrackMouseEvent(&t);
      return 0;
    }
    case WM_MOUSELEAVE:
      if (g_launcher.hover_tab != -1) {
        g_launcher.hover_tab = -1;
        invalidate_sidebar();
      }
      return 0;
    case WM_LBUTTONDOWN: left_click(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); return 0;
    case WM_MOUSEWHEEL: mouse_wheel(GET_WHEEL_DELTA_WPARAM(wp)); return 0;
    case kUpdateFoundMessage: show_update_button(); return 0;
    default: return DefWindowProcW(w, msg, wp, lp);
  }
}

int launcher_main() {
  // Reset and ISO state come first, since check_installed decides the start page and the PLAY
  // label.
  launcher_reset();
  load_banner_picture();
  std::vector<wchar_t> iso(kLongPathChars, L'\0');
  GetPrivateProfileStringW(L"geral", L"iso", L"", iso.data(), (DWORD)iso.size(), ini_path().c_str());
  g_launcher.iso_path = iso.data();
  game_folder_state();
  check_installed();

  DPI_AWARENESS_CONTEXT previous = nullptr;
  auto set_context = user32_proc<SetDpiContextFn>("SetThreadDpiAwarenessContext");
  // The thread is switched to per-monitor DPI awareness before scaling and window creation, and
  // switched back on exit.
  if (set_context) previous = set_context(kPerMonitorV2);
  g_launcher.dpi = screen_scale();
  dark_mode_init();
  register_class();
  g_launcher.window = create_window();
  const bool created = g_launcher.window != nullptr;
  if (!created) {
    fprintf(stderr, "[launcher] a janela do lancador nao pode ser criada (erro %lu)\n", GetLastError());
    dark_message_box(nullptr, L"The launcher window could not be created.", kLauncherCaption, MB_OK | MB_ICONERROR);
  } else {
    RECT client;
    GetClientRect(g_launcher.window, &client);
    // The client rectangle starts at 0,0, so right and bottom are the client width and height.
    g_launcher.width = client.right;
    g_launcher.height = client.bottom;
    create_fonts();
    // Settings load before the controls because the option buttons take their text from
    // option_index.
    launcher_load_settings();
    create_controls();
    SetTimer(g_launcher.window, kTimerId, kTimerMs, nullptr);
    launcher_mods_refresh();
    start_update_check();
    if (!g_launcher.installed) g_launcher.page = kPageGame;
    buttons_refresh();
    ShowWindow(g_launcher.window, SW_SHOW);
    UpdateWindow(g_launcher.window);
    // Posted rather than called, so the ISO dialog opens only once the message loop runs.
    if (!g_launcher.installed && !iso_is_file()) PostMessageW(g_launcher.window, WM_COMMAND, kIdSelectIso, 0);
    message_loop();
  }
  // Cleared so control and buttons_refresh do nothing after the loop; the install thread is joined
  // before the fonts are freed.
  g_launcher.window = nullptr;
  if (g_launcher.install_thread.joinable()) g_launcher.install_thread.join();
  delete_fonts();
  if (set_context && previous) set_context(previous);
  return created ? 0 : 1;
}
