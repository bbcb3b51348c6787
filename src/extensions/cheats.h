// The built-in cheats: a plug-in inside the program that uses only the plug-in
// table, the achievements' casual mark and its settings file cheats.ini. The
// basic set (any disc but the sibling one) has the start speed, the
// L + R + Left / Right speed shortcut and the F1 / F12 save-state toggles;
// the full set (sibling disc) adds the hooks of cheat_hooks.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hmmod.h"

// --- the settings, in the order cheats.ini is written ---
extern int32_t g_cheat_enabled;               // 0, 1
extern int32_t g_cheat_show_opponent_cards;   // 0, 1
extern int32_t g_cheat_panel_corner;          // 0..3
extern int32_t g_cheat_dp_multiplier;         // 1..10
extern int32_t g_cheat_unlock_on_start;       // 0, 1
extern int32_t g_cheat_fast_forward;          // 1..8, the speed at start
extern int32_t g_cheat_no_banlist;            // 0, 1
extern int32_t g_cheat_free_copies;           // 0, 1
// For the run only.
extern int32_t g_cheat_speed;       // 1..8, the speed the cheats last set
extern int32_t g_cheat_state_slot;  // 1..4
extern const PluginApi* g_cheats_api;
extern bool g_cheats_frame_step;

// cheats.ini lies beside the settings file: the settings path up to its last
// separator, then "cheats.ini"; a bare file name gives "cheats.ini" alone.
std::wstring cheats_ini_path_beside(const std::wstring& settings_path);
// The path of cheats.ini beside this program's settings file.
std::wstring cheats_ini_path();

// --- cheats.ini as the game reads it; the launcher shows and writes the same ---
// The eight settings, in the order cheats.ini is written.
enum CheatSetting {
  kCheatEnabled, kCheatShowOpponentCards, kCheatPanelCorner, kCheatDpMultiplier,
  kCheatUnlockOnStart, kCheatFastForward, kCheatNoBanlist, kCheatFreeCopies, kCheatSettings
};
inline constexpr int32_t kCheatSettingDefaults[kCheatSettings] = {1, 0, 1, 1, 0, 1, 0, 0};
// "key=number" lines into values (later lines win, values clamped); only the
// first 95 characters of a line are looked at. *dp_seen is set when a
// dp_multiplier line matched.
void cheats_parse_settings(std::string_view text, int32_t values[kCheatSettings], bool* dp_seen);
// The file read the same way; 1 when it opened, else 0 with values unchanged.
int cheats_read_settings(const std::wstring& path, int32_t values[kCheatSettings], bool* dp_seen);
// The text cheats.ini holds for these values.
std::string cheats_settings_text(const int32_t values[kCheatSettings]);
// What the game starts from without cheats.ini: the old Cheats mod's
// config.ini (off when "disabled" lies beside it), then, without a dp line
// there, the old DPMultiplicador mod's multiplier. program_dir ends with a
// separator. The kImported* bits of the files read.
inline constexpr int kImportedCheatsMod = 1, kImportedDpMod = 2;
int cheats_import_old_mods(const std::wstring& program_dir, int32_t values[kCheatSettings]);

// Reads cheats.ini at path into the settings, as cheats_read_settings does.
int cheats_read_ini(const std::wstring& path, bool* dp_seen);
// Writes the eight settings to cheats.ini (text mode); silent when it cannot.
void cheats_write_ini();
// The eight settings as cheats.ini holds them.
std::string cheats_ini_text();
// The file, else the old mods' configuration (then written as cheats.ini),
// then the environment overrides, which are never written.
void cheats_load_config();
// Every setting back to its default (tests and the next load).
void cheats_defaults();

int32_t cheats_init_basic(const PluginApi* api);
int32_t cheats_init_full(const PluginApi* api);
void cheats_frame();
// L + R + Left / Right: the game speed, with its popup.
void speed_keys();

// Menu item callbacks.
int32_t cheat_get_speed();
void cheat_set_speed(int32_t v);
int32_t cheat_get_state_slot();
void cheat_set_state_slot(int32_t v);
int32_t cheat_get_none();
void cheat_save_state(int32_t v);
void cheat_load_state(int32_t v);
int32_t cheat_get_opponent_cards();
void cheat_set_opponent_cards(int32_t v);
int32_t cheat_get_panel_corner();
void cheat_set_panel_corner(int32_t v);
int32_t cheat_get_dp_multiplier();
void cheat_set_dp_multiplier(int32_t v);
int32_t cheat_get_off();
void cheat_unlock_now(int32_t v);

// --- the sibling disc's hooks (cheat_hooks.cpp) ---
void cheats_place_hooks();
// Everything of the hooks back to its start state (tests).
void cheat_hooks_reset();
// Runs a guest function with one argument and gives its v0; every general
// register but k0 and k1 is as it was afterwards, v0 included.
uint32_t call_guest_saved(HmGuestContext* cpu, uint32_t address, uint32_t argument);
void cheats_unlock_everything(HmGuestContext* cpu);
void cheats_opponent_panel(HmGuestContext* cpu, uint32_t side, int32_t corner, const wchar_t* label);
// The unlock's values (the sibling game's own meanings).
uint32_t cheats_recipe_value(uint32_t id);
// The deck ids duelist record i (2..151) gets; empty for none.
int cheats_duelist_decks(uint32_t record, uint16_t decks[6]);

extern bool g_cheat_unlock_request;

int32_t cheats_hook_pad(HmGuestContext* cpu);
int32_t cheats_hook_dp_award(HmGuestContext* cpu);
int32_t cheats_hook_dp_shown(HmGuestContext* cpu);
int32_t cheats_hook_deck_check(HmGuestContext* cpu);
int32_t cheats_hook_copy_limit(HmGuestContext* cpu);
int32_t cheats_hook_deck_limit(HmGuestContext* cpu);
int32_t cheats_hook_owned_check(HmGuestContext* cpu);
int32_t cheats_hook_copy_count(HmGuestContext* cpu);
