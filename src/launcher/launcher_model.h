// The launcher's tables and the arithmetic behind its window: the graphics
// options and their ini values, the cheat rows and cheats.ini text, the Story LP
// file, the layout at any scale, hit tests, progress ranges, the capture rules
// and the banner picture's crop. No Windows here: the window code draws and
// acts on what these functions decide.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "extensions/cheats.h"
#include "host/input.h"

// --- lengths: 96-DPI values, each scaled on its own ---
inline constexpr int kSidebarWidth = 220, kPageMargin = 28, kStatusBarHeight = 72;
inline constexpr int kLauncherClientW = 1120, kLauncherClientH = 720;
inline constexpr int kModRowHeight = 56, kBannerHeight = 220;
// MulDiv: a × b / c rounded half away from zero; -1 when c is 0, as the Windows call gives.
int mul_div(int a, int b, int c);
inline int scaled(int length, int dpi) { return mul_div(length, dpi, 96); }
// The start-up scale: the screen's dpi (at least 96) limited so that a
// 1136 × 768 window fits the work area with 20 pixels to spare, never below 60.
int launcher_fit_dpi(int screen_dpi, int work_width, int work_height);

struct LRect {
  int left, top, right, bottom;
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// --- pages and the sidebar ---
enum LauncherPage { kPagePlay, kPageGraphics, kPageGame, kPageMods, kPageCheats, kPageControls, kPageAbout };
inline constexpr int kPages = 7, kQuitEntry = 7;
// The entry under a client point: 0-6 pages, 7 Quit, -1 none.
int sidebar_hit_test(int x, int y, int dpi, int client_h);

// --- the graphics options ---
struct LauncherOption {
  const wchar_t* label;
  const wchar_t* help;
  const wchar_t* key;  // in [graficos]; null for Textures
  int count;
  const wchar_t* choices[6];
  const int* values;  // the value written for each choice; null: the index
  int default_value;
};
inline constexpr int kLauncherOptions = 9, kRendererRow = 0, kTexturesRow = 3, kQuickSettings = 4;
inline constexpr int kOptionAbsent = -9999;
extern const LauncherOption g_launcher_options[kLauncherOptions];
// The Play page's four quick settings: Renderer, Resolution, Window mode, Frame rate.
inline constexpr int kQuickRows[kQuickSettings] = {0, 1, 2, 5};
int option_value(int row, int index);
// The index for a stored value (kOptionAbsent when the key is missing), else
// for the default value (the renderer's passed in), else 0.
int option_index_for(int row, int value, int renderer_default);
// Cycles with wrap-around: direction -1 or +1.
int option_step(int index, int direction, int count);
// Top of an option row, 96-DPI: 100 + 56n, plus 44 below the Textures row.
int option_row_y(int row);
// Direction of a click on a value button: -1 in its left third (cursor inside), else +1.
int click_direction(bool cursor_inside, int cursor_x, int left, int width);

// --- the Mods page list ---
LRect page_content_rect(int dpi, int client_w, int client_h);
int mods_visible_rows(const LRect& content, int dpi);
int mods_scroll_clamp(int scroll, int count, int visible);
LRect mods_row_rect(const LRect& content, int n, int scroll, int dpi);
enum ModRowPart { kModRowBody = 0, kModRowUp = 1, kModRowDown = 2, kModRowEdit = 3 };
LRect mods_row_button_rect(int top, int right, int bottom, ModRowPart kind, int dpi);
struct ModsHit {
  int row = -1;  // list position (0 = top = last in the load order); -1 none
  ModRowPart part = kModRowBody;
};
// has_edit(n): whether list row n shows the "Edit" button.
template <typename HasEdit>
ModsHit mods_hit_test(int x, int y, const LRect& content, int scroll, int count, int dpi, HasEdit has_edit) {
  ModsHit hit;
  if (!content.contains(x, y) || scroll >= count) return hit;
  const int visible = mods_visible_rows(content, dpi);
  for (int n = scroll; n < scroll + visible && n < count; n++) {
    LRect r = mods_row_rect(content, n, scroll, dpi);
    if (!r.contains(x, y)) continue;
    hit.row = n;
    for (ModRowPart kind : {kModRowUp, kModRowDown, kModRowEdit}) {
      if (kind == kModRowEdit && !has_edit(n)) continue;
      if (mods_row_button_rect(r.top, r.right, r.bottom, kind, dpi).contains(x, y)) {
        hit.part = kind;
        break;
      }
    }
    return hit;
  }
  return hit;
}

// --- installation progress ---
struct InstallRanges {
  double install[2], translate[2], textures[2];
};
InstallRanges install_ranges(bool prepare_textures, bool from_disc_image);
// (lo + (hi - lo) × fraction) × 1000 truncated, or fraction × 1000 without a range.
int progress_permille(double fraction, const double* range);

// --- cheats ---
struct CheatRow {
  const wchar_t* label;
  const wchar_t* help;
  int count;
  const wchar_t* choices[10];
};
// One row a cheats.ini setting, in the file's order; a row's choice is the
// setting's value, less 1 for the DP multiplier (1-10) and the speed (1-8).
inline constexpr int kCheatRows = kCheatSettings;
extern const CheatRow g_cheat_rows[kCheatRows];
inline constexpr const char* kSupportedFolderMark = "QXEZ72940";
inline constexpr const wchar_t* kCheatHelpSupportedMaster =
    L"Master switch. In Hallowmere 3: fast-forward and save states (F1 save, F12 load).";
inline constexpr const wchar_t* kCheatHelpSupportedOther = L"Hallowmere 1 only: not available in Hallowmere 3 yet.";
// The eight lines the launcher writes: the game's own writer's text.
std::string cheats_file_text(const int index[kCheatRows]);
// cheats.ini text into the rows, read by the game's own reader.
void cheats_parse_text(std::string_view text, int index[kCheatRows]);
// The rows the game starts with: cheats.ini at ini_path, else what the game
// imports from the old mods below program_dir (which ends with a separator);
// defaults where neither says. The environment overrides are left out: they
// are never written.
void cheats_load_rows(const std::wstring& ini_path, const std::wstring& program_dir, int index[kCheatRows]);
bool cheat_row_enabled(int row, const int index[kCheatRows], bool game_running, bool supported_disc);
// Rows greyed on the Cheats page (the label and help drawn in the disabled colour).
bool cheat_row_greyed(int row, const int index[kCheatRows], bool supported_disc);

// --- the Story LP file ---
inline constexpr int kStoryLpMin = 100, kStoryLpMax = 99999, kStoryLpDefault = 8000;
// Whether a Story LP value may be stored (the box) and is taken (the file).
bool story_lp_in_range(int value);
int story_lp_parse(std::string_view text);
std::string story_lp_file_text(int value);  // "\n" line ends: the file is written in text mode

// --- the Controls page ---
// The keyboard button's caption from the three stored keys ("Unbound" when all are 0).
std::wstring keys_caption(const uint32_t keys[3], std::wstring (*label)(uint32_t));
enum class KeyCapture { cancel, clear, ignore, save };
KeyCapture key_capture_action(uint32_t vk, int slot, bool alt_down);
// XInput word of all pads (buttons & 0xF33F plus the trigger bits).
inline constexpr uint32_t kCaptureButtonMask = 0xF33F;
// One timer tick of a pad capture: the binding to store, or 0. `released`
// becomes true once every pad input was seen up.
uint32_t pad_capture_step(uint32_t xinput_mask, const DinputSnapshot& dinput, bool* released);

// --- the banner ---
// The source rectangle of a picture that covers a banner without distortion.
LRect banner_source_rect(int pic_w, int pic_h, int banner_w, int banner_h);
// Row y of the banner gradient of height h, 0x00RRGGBB.
uint32_t banner_gradient(int y, int h);
// An RGBA pixel (red low) darkened to 48 % as GDI's B, G, R, A word.
uint32_t banner_pixel(uint32_t rgba);
