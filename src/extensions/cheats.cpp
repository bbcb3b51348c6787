/*
 * Loads, stores and applies the cheat settings, and hooks them into the host's plug-in menu. The
 * settings live in global ints that kSettings reaches by index, so every read or write goes
 * through a values array: settings_get copies the globals out, the parsers fill the array from
 * "key=number" lines, and settings_set copies it back. cheats_load_config must run before any
 * setting is used. It resets the defaults, reads cheats.ini (or imports the old mods' files and
 * writes cheats.ini), and then applies the environment overrides. The init functions store the
 * plug-in table in g_cheats_api, which every setter and speed_keys use afterwards, and they add
 * menu items whose callbacks are the cheat_get_ and cheat_set_ functions.
 */
#include "extensions/cheats.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "extensions/achievements.h"
#include "runtime/safe_files.h"
#include "hle/savestate.h"
#include "host/input.h"

// The persisted settings, one for each kIniKeys entry; they stay zero until cheats_defaults or
// cheats_load_config fills them.
int32_t g_cheat_enabled, g_cheat_show_opponent_cards, g_cheat_panel_corner, g_cheat_dp_multiplier,
    g_cheat_unlock_on_start, g_cheat_fast_forward, g_cheat_no_banlist, g_cheat_free_copies;
int32_t g_cheat_speed = 1, g_cheat_state_slot = 1;
const PluginApi* g_cheats_api = nullptr;
bool g_cheats_frame_step = false;

namespace {

// kIniLineMax applies to cheats.ini lines, kLegacyLineMax to the old DPMultiplicador config.ini.
constexpr size_t kIniLineMax = 95, kLegacyLineMax = 63;
constexpr uint64_t kPopupFrames = 150;
constexpr int32_t kSpeedMax = 8;

// held keeps the last frame's buttons so that a press counts once, however long it is held;
// popup_until is the frame number at which the speed popup stops showing.
struct Shortcut {
  uint32_t held = 0;
  uint64_t popup_until = 0;
};
Shortcut g_speed_keys;

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

// "key=%d" as scanf matches it: the key starts the line and is followed by
// "="; blanks before the number are skipped. Values saturate at the int range.
bool match_int(const std::string& line, const char* key, int32_t* out) {
  const size_t n = strlen(key);
  // The key must be followed directly by '=': "panel_corners=2" does not match "panel_corner",
  // because the character after the key is 's'.
  if (line.compare(0, n, key) != 0 || line.size() <= n || line[n] != '=') return false;
  size_t i = n + 1;
  while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) i++;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  // "enabled=", "enabled=x" and "enabled=-" have no digit here and give no match, which leaves the
  // setting unchanged.
  if (i >= line.size() || !isdigit(static_cast<unsigned char>(line[i]))) return false;
  long long v = 0;
  // The accumulator stops at 2^40, so a long digit run cannot overflow. For example,
  // "dp_multiplier=99999999999" becomes INT_MAX here, and read_setting_line then clamps it to 10.
  for (; i < line.size() && isdigit(static_cast<unsigned char>(line[i])); i++) v = std::min(v * 10 + (line[i] - '0'), 1LL << 40);
  v = negative ? -v : v;
  *out = int32_t(std::clamp<long long>(v, INT_MIN, INT_MAX));
  return true;
}

FILE* open_text(const std::wstring& path) {
#ifdef _WIN32
  return _wfopen(fs_host_path(path).c_str(), L"r");
#else
  return fopen(fs_host_path(path).c_str(), "r");
#endif
}

// Each line next() yields (a character at a time, EOF at the end), of which
// only the first max characters are looked at.
template <typename Next, typename Fn>
void for_each_line(Next next, size_t max, Fn fn) {
  std::string line;
  // A '\r' from CRLF text stays at the line's end, but match_int stops at the first non-digit, so
  // it does no harm.
  for (int c; (c = next()) != EOF;) {
    if (c == '\n') {
      fn(line);
      line.clear();
    } else if (line.size() < max) {
      line.push_back(char(c));
    }
  }
  // A last line without a trailing newline is still handed to fn.
  if (!line.empty()) fn(line);
}

auto file_chars(FILE* f) {
  // The lambda only reads through f; the caller still owns and closes the file.
  return [f] { return fgetc(f); };
}

// kIniKeys, kIniRanges and kSettings are indexed by CheatSetting, so entry i of each must describe
// the same setting.
const char* const kIniKeys[kCheatSettings] = {"enabled",       "show_opponent_cards", "panel_corner",
                                              "dp_multiplier", "unlock_on_start",     "fast_forward",
                                              "no_banlist",    "free_copies"};
// The ranges of the settings; a 0..1 setting is a switch: any number but 0 is on.
struct Range {
  int32_t lo, hi;
};
constexpr Range kIniRanges[kCheatSettings] = {{0, 1}, {0, 1}, {0, 3}, {1, 10}, {0, 1}, {1, kSpeedMax}, {0, 1}, {0, 1}};
int32_t* const kSettings[kCheatSettings] = {&g_cheat_enabled,         &g_cheat_show_opponent_cards,
                                            &g_cheat_panel_corner,    &g_cheat_dp_multiplier,
                                            &g_cheat_unlock_on_start, &g_cheat_fast_forward,
                                            &g_cheat_no_banlist,      &g_cheat_free_copies};

void settings_get(int32_t values[kCheatSettings]) {
  for (int i = 0; i < kCheatSettings; i++) values[i] = *kSettings[i];
}

void settings_set(const int32_t values[kCheatSettings]) {
  for (int i = 0; i < kCheatSettings; i++) *kSettings[i] = values[i];
}

// The first key that matches handles the line and ends the search, and a line that matches no key
// is ignored. A switch (hi == 1) maps any nonzero value to 1, so "enabled=-5" gives 1; other
// settings are clamped, so "panel_corner=7" gives 3.
void read_setting_line(const std::string& line, int32_t values[kCheatSettings], bool* dp_seen) {
  for (int i = 0; i < kCheatSettings; i++) {
    int32_t v = 0;
    if (!match_int(line, kIniKeys[i], &v)) continue;
    const Range r = kIniRanges[i];
    values[i] = r.hi == 1 ? v != 0 : clamp(v, r.lo, r.hi);
    if (i == kCheatDpMultiplier && dp_seen) *dp_seen = true;
    return;
  }
}

// With no mod_dir the legacy paths are built from an empty dir, which gives "mods" alone.
std::wstring program_dir() { return g_cheats_api->mod_dir ? g_cheats_api->mod_dir : L""; }

template <typename Next>
void parse_settings(Next next, int32_t values[kCheatSettings], bool* dp_seen) {
  // Each matching line overwrites the last, so a repeated key takes its last value.
  for_each_line(next, kIniLineMax, [&](const std::string& line) { read_setting_line(line, values, dp_seen); });
}

// An old mod's settings file, read only when it is no link and resolves in place in the mods folder.
FILE* open_legacy(const std::wstring& dir, const wchar_t* rel) { return fs_open_read_inside(dir + L"mods", rel); }

// Returns 1 whenever the file opened, even if no line matched; a null f gives 0 and leaves values
// untouched.
int read_settings(FILE* f, int32_t values[kCheatSettings], bool* dp_seen) {
  if (!f) return 0;
  parse_settings(file_chars(f), values, dp_seen);
  fclose(f);
  return 1;
}

// Each "multiplicador=" line overwrites the last, clamped to 1..10; true means only that the file
// opened.
bool import_dp_multiplicador(const std::wstring& dir, int32_t* multiplier) {
  FILE* f = open_legacy(dir, L"DPMultiplicador/config.ini");
  if (!f) return false;
  for_each_line(file_chars(f), kLegacyLineMax, [multiplier](const std::string& line) {
    int32_t v = 0;
    if (match_int(line, "multiplicador", &v)) *multiplier = clamp(v, 1, 10);
  });
  fclose(f);
  return true;
}

// atoi gives 0 for text that is not a number, so HM_DPMUL=abc becomes 0 and is clamped to 1.
bool env_set(const char* name, int32_t* value) {
  const char* v = getenv(name);
  if (!v) return false;
  *value = atoi(v);
  return true;
}

// Runs after the file or import has been read, so these four variables win over cheats.ini.
void apply_environment() {
  int32_t v = 0;
  if (env_set("HM_CHEAT_VER", &v)) g_cheat_show_opponent_cards = v != 0;
  if (env_set("HM_DPMUL", &v)) g_cheat_dp_multiplier = clamp(v, 1, 10);
  if (env_set("HM_CHEAT_NO_BANLIST", &v)) g_cheat_no_banlist = v != 0;
  if (env_set("HM_CHEAT_FREE_COPIES", &v)) g_cheat_free_copies = v != 0;
}

// Both toggles read cheat_get_none, which always returns 0, so they act as buttons that fire their
// setter.
void add_state_items(const PluginApi* api) {
  api->add_number(L"Save state s&lot", L"", 1, 4, 1, cheat_get_state_slot, cheat_set_state_slot);
  api->add_toggle(L"Save sta&te", 0x70, cheat_get_none, cheat_save_state);
  api->add_toggle(L"Load state", 0x7B, cheat_get_none, cheat_load_state);
}

void add_speed_item(const PluginApi* api) {
  api->add_number(L"&Fast-forward (game speed)", L"x", 1, kSpeedMax, 1, cheat_get_speed, cheat_set_speed);
}

// At speed 1 the host speed is not set, and the casual mark is set only for speeds above 1.
void start_speed() {
  g_cheat_speed = g_cheat_fast_forward;
  if (g_cheat_speed > 1) {
    g_cheats_api->set_speed(g_cheat_speed);
    ach_mark_casual("speedhack");
  }
}

// Steps 1 to 3 of both init functions; false when the cheats are off.
bool init_common(const PluginApi* api) {
  g_cheats_api = api;
  cheats_load_config();
  if (!g_cheat_enabled) {
    api->log("Cheats are switched off (launcher > Cheats)");
    return false;
  }
  api->menu_group(1);
  return true;
}

}  // namespace

// Also clears the run-only state and the shortcut's remembered buttons.
void cheats_defaults() {
  settings_set(kCheatSettingDefaults);
  g_cheat_speed = 1;
  g_cheat_state_slot = 1;
  g_cheats_frame_step = false;
  g_speed_keys = Shortcut{};
}

std::wstring cheats_ini_path_beside(const std::wstring& settings_path) {
  // Either separator counts: "dir/sub\a.ini" gives "dir/sub\cheats.ini".
  const size_t sep = settings_path.find_last_of(L"/\\");
  if (sep == std::wstring::npos) return L"cheats.ini";
  return settings_path.substr(0, sep + 1) + L"cheats.ini";
}

#ifndef _WIN32
// The settings file here: HM_INI, else the one in the working folder.
std::wstring cheats_ini_path() {
  const std::wstring ini = fs_env("HM_INI");
  return cheats_ini_path_beside(ini.empty() ? L"hallowmere_vantor.ini" : ini);
}
#endif

void cheats_parse_settings(std::string_view text, int32_t values[kCheatSettings], bool* dp_seen) {
  size_t at = 0;
  // Bytes are cast to unsigned char so that a 0xFF byte is not read as EOF (-1), which would end
  // the text early.
  parse_settings([&] { return at < text.size() ? static_cast<unsigned char>(text[at++]) : EOF; }, values, dp_seen);
}

int cheats_read_settings(const std::wstring& path, int32_t values[kCheatSettings], bool* dp_seen) {
  return read_settings(open_text(path), values, dp_seen);
}

std::string cheats_settings_text(const int32_t values[kCheatSettings]) {
  std::string text;
  // The defaults give "enabled=1\nshow_opponent_cards=0\npanel_corner=1\n…", in kIniKeys order.
  for (int i = 0; i < kCheatSettings; i++) text += std::string(kIniKeys[i]) + "=" + std::to_string(values[i]) + "\n";
  return text;
}

int cheats_import_old_mods(const std::wstring& dir, int32_t values[kCheatSettings]) {
  int imported = 0;
  bool dp_seen = false;
  // The old DPMultiplicador mod is consulted only when the Cheats config had no dp_multiplier line
  // or did not open; with both mods present and no dp line, the result is 3.
  if (read_settings(open_legacy(dir, L"Cheats/config.ini"), values, &dp_seen)) {
    if (fs_exists(dir + L"mods/Cheats/disabled")) values[kCheatEnabled] = 0;
    imported |= kImportedCheatsMod;
  }
  if (!dp_seen && import_dp_multiplicador(dir, &values[kCheatDpMultiplier])) imported |= kImportedDpMod;
  return imported;
}

int cheats_read_ini(const std::wstring& path, bool* dp_seen) {
  int32_t values[kCheatSettings];
  // The read starts from the current globals, so keys missing from the file keep their values;
  // when the file fails to open, the globals are not touched.
  settings_get(values);
  if (!cheats_read_settings(path, values, dp_seen)) return 0;
  settings_set(values);
  return 1;
}

std::string cheats_ini_text() {
  int32_t values[kCheatSettings];
  settings_get(values);
  return cheats_settings_text(values);
}

void cheats_write_ini() { fs_write_text_replace(cheats_ini_path(), cheats_ini_text()); }

void cheats_load_config() {
  // The defaults come first, so any key missing from the file or import keeps its default value.
  cheats_defaults();
  if (!cheats_read_ini(cheats_ini_path(), nullptr)) {
    int32_t values[kCheatSettings];
    settings_get(values);
    const int imported = cheats_import_old_mods(program_dir(), values);
    settings_set(values);
    if (imported & kImportedCheatsMod) g_cheats_api->log("settings imported from the old Cheats mod folder");
    if (imported & kImportedDpMod)
      g_cheats_api->log("DP multiplier imported from the old DPMultiplicador mod: %dx", g_cheat_dp_multiplier);
    // Written even when nothing was imported, so the next start finds a cheats.ini holding the
    // defaults.
    cheats_write_ini();
  }
  apply_environment();
}

int32_t cheats_init_basic(const PluginApi* api) {
  if (!init_common(api)) return 1;
  add_speed_item(api);
  add_state_items(api);
  start_speed();
  // Only the basic set turns on the per-frame speed shortcut.
  g_cheats_frame_step = true;
  api->log("Cheats loaded (this game: fast-forward with L + R + Left/Right, save states F1/F12)");
  return 0;
}

int32_t cheats_init_full(const PluginApi* api) {
  if (!init_common(api)) return 1;
  api->add_toggle(L"&See the opponent's cards", 0x75, cheat_get_opponent_cards, cheat_set_opponent_cards);
  api->add_number(L"Card panel position (0 top left, 1 top right, 2 bottom left, 3 bottom right)", L"", 0, 3, 1,
                  cheat_get_panel_corner, cheat_set_panel_corner);
  api->add_number(L"&DP multiplier in duels", L"x", 1, 10, 1, cheat_get_dp_multiplier, cheat_set_dp_multiplier);
  add_speed_item(api);
  api->add_toggle(L"&Unlock everything (cards, packs, duelists, recipes)", 0x71, cheat_get_off, cheat_unlock_now);
  add_state_items(api);
  start_speed();
  // The hooks are placed after the settings have been loaded and the menu built.
  cheats_place_hooks();
  api->log("Cheats loaded: see the opponent's cards %s (F6), DP multiplier %dx (L + R + Up/Down)",
           g_cheat_show_opponent_cards ? "ON" : "off", g_cheat_dp_multiplier);
  return 0;
}

void cheats_frame() {
  if (g_cheats_frame_step) speed_keys();
}

void speed_keys() {
  const PluginApi* api = g_cheats_api;
  const uint32_t held = api->buttons();
  // pressed holds only the bits that went down this frame. If the previous frame held L|R and this
  // one holds L|R|Right, pressed is Right and the speed goes up by 1; holding Right does not
  // repeat.
  const uint32_t pressed = held & ~g_speed_keys.held;
  g_speed_keys.held = held;
  if ((held & kBtnL) && (held & kBtnR) && (pressed & (kBtnLeft | kBtnRight))) {
    // If Left and Right go down in the same frame, Right wins.
    cheat_set_speed((pressed & kBtnRight) ? g_cheat_speed + 1 : g_cheat_speed - 1);
    // A press at frame 1000 shows the popup through frame 1149.
    g_speed_keys.popup_until = api->frame() + kPopupFrames;
  }
  if (api->frame() >= g_speed_keys.popup_until) return;
  wchar_t speed[64], gauge[16];
  if (g_cheat_speed == 1) swprintf(speed, 64, L"Game speed: 1x (normal)");
  else swprintf(speed, 64, L"Game speed: %dx", g_cheat_speed);
  swprintf(gauge, 16, L"=%d/%d", g_cheat_speed, kSpeedMax);
  const wchar_t* lines[] = {speed, gauge};
  api->popup(L"Fast-forward", lines, 2, L"L + R + Left / Right adjusts");
}

int32_t cheat_get_speed() { return g_cheat_speed; }

void cheat_set_speed(int32_t v) {
  // 9 becomes 8 and 0 becomes 1. The host speed is set even at 1, so going back to normal takes
  // effect.
  const int32_t speed = clamp(v, 1, kSpeedMax);
  if (speed > 1) ach_mark_casual("speedhack");
  g_cheat_speed = speed;
  g_cheats_api->set_speed(speed);
  g_cheats_api->log("fast-forward = %dx", speed);
}

int32_t cheat_get_state_slot() { return g_cheat_state_slot; }
void cheat_set_state_slot(int32_t v) { g_cheat_state_slot = clamp(v, 1, 4); }
int32_t cheat_get_none() { return 0; }

void cheat_save_state(int32_t v) {
  // Slots 1..4 become 0..3. Only a nonzero v acts; saving sets no casual mark, while loading does.
  if (v) request_state(uint32_t(g_cheat_state_slot - 1), 0);
}

void cheat_load_state(int32_t v) {
  if (!v) return;
  ach_mark_casual("save_state");
  request_state(uint32_t(g_cheat_state_slot - 1), 1);
}

int32_t cheat_get_opponent_cards() { return g_cheat_show_opponent_cards; }

void cheat_set_opponent_cards(int32_t v) {
  g_cheat_show_opponent_cards = v != 0;
  // Each menu setter writes cheats.ini at once, so the change persists for the next start.
  cheats_write_ini();
  g_cheats_api->log("ver as cartas do adversario: %s", g_cheat_show_opponent_cards ? "LIGADO" : "desligado");
}

int32_t cheat_get_panel_corner() { return g_cheat_panel_corner; }

void cheat_set_panel_corner(int32_t v) {
  g_cheat_panel_corner = clamp(v, 0, 3);
  cheats_write_ini();
}

int32_t cheat_get_dp_multiplier() { return g_cheat_dp_multiplier; }

void cheat_set_dp_multiplier(int32_t v) {
  g_cheat_dp_multiplier = clamp(v, 1, 10);
  cheats_write_ini();
  g_cheats_api->log("multiplicador de DP = %dx (menu Mods)", g_cheat_dp_multiplier);
}

int32_t cheat_get_off() { return 0; }

void cheat_unlock_now(int32_t v) {
  // Only raises g_cheat_unlock_request; a v of 0 leaves it as it is.
  if (v) g_cheat_unlock_request = true;
}
