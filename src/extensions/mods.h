// The mods folder and its user-edited files: the load order (load_order.txt),
// each mod's description (mod.txt), the "disabled" markers, the README written
// with a new folder, moving mods in the order, the legacy folder names, and the
// queries on g_mods, the mods of this run in load order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ModInfo {
  std::wstring path;            // mods folder + "\" + folder
  std::wstring title;           // the display name
  std::wstring subtitle;        // "v1.2 · Author", either part alone, or empty
  std::wstring texture_folder;  // the textures= value of mod.txt, as written
  std::string name;             // name= of mod.txt, else the folder name
  std::string folder;
  bool enabled = true;          // no "disabled" entry in the folder
  uint32_t files_replaced = 0;  // filled by the scan
};

// One row of the launcher's Mods page.
struct LauncherModRow {
  std::string folder;
  std::wstring title;
  std::wstring subtitle;
  bool enabled = true;
  bool movable = true;
};

// An enabled mod as the plug-in host sees it.
struct ModEntry {
  std::string name;
  std::wstring path;
};

inline constexpr const char* kModMarkerText =
    "Mod switched off in the Mods menu. Delete this file (or use the menu) to switch it on.\n";
inline constexpr const char* kLoadOrderHeader =
    "# Mod priority, lowest first: a mod listed later wins when two mods change the same file/texture. Edit in the "
    "launcher (Mods page).";

extern std::vector<ModInfo> g_mods;

// HM_MODS_DIR when set and not empty, else "mods"; "/" made "\" and trailing
// separators dropped. Computed once.
const std::wstring& mods_dir();
std::wstring mods_dir_normalised(std::wstring value);

// --- the files (each takes the mods folder) ---
std::vector<std::string> mods_load_order(const std::wstring& folder);
std::vector<std::string> mods_read_load_order(const std::wstring& folder);
void mods_write_load_order(const std::wstring& folder, const std::vector<std::string>& names);
ModInfo mod_read_info(const std::wstring& folder, const std::string& name);
void mod_folder_set_enabled(const std::wstring& folder, const std::string& name, bool on);
std::vector<LauncherModRow> mods_launcher_list(const std::wstring& folder);
void mods_move(const std::wstring& folder, const std::string& name, int delta);
// The README's bytes (CR LF line ends).
std::string mods_readme_text();
// Creates the folder with its README when it is missing; true when it exists afterwards.
bool mods_create_folder(const std::wstring& folder);

// --- the parsers behind them ---
// Folder names of a load_order.txt text.
std::vector<std::string> parse_load_order(std::string_view text);
// Fills name, author, version and textures from a mod.txt text (absent keys untouched).
struct ModTxt {
  std::string name, author, version, textures;
  bool has_name = false;
};
void parse_mod_txt(std::string_view text, ModTxt* out);
// The order of step 1: the folder names as listed (sorted) and the listed names.
std::vector<std::string> order_mods(std::vector<std::wstring> folders, const std::vector<std::string>& listed);
bool mod_is_fixed(const std::string& folder);    // EnhancedTextures, TexturasPC
bool mod_is_movable(const std::string& folder);  // not fixed and not CPUvsCPU

// Legacy folder names and the caixa_booster setting; then g_mods is built.
// Returns true when the caller must delete the caixa_booster key.
bool mods_migrate_and_list(const std::wstring& folder, int caixa_booster);

// --- queries on g_mods ---
int mod_index(const char* folder);
bool mod_is_enabled(int index);
void mod_set_enabled(int index, bool on);
bool mods_enabled_have_file(const char* name);
std::vector<ModEntry> mods_enabled_in_order();
int mods_count();
bool mod_is_ordinary(int index);
std::wstring mod_title(int index);
std::wstring mod_subtitle(int index);

#ifdef _WIN32
// Creates the mods folder (with README.txt) when missing and opens it in the file manager.
void mods_open_folder();
#endif
