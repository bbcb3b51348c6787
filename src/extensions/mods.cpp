/*
 * Keeps the mods folder's user-edited state and this run's list of mods. mods_migrate_and_list is
 * the entry for a run: it renames legacy folders, rewrites the load order to match, applies the
 * caixa_booster setting, then fills g_mods through mods_load_order and mod_read_info.
 * mods_load_order lists the folder's subfolders and passes them, with load_order.txt's names, to
 * order_mods, which puts fixed mods first, then listed ones, then the rest. The index queries read
 * g_mods and see nothing until a list is built. The launcher functions re-read the folder on each
 * call instead.
 */
#include "extensions/mods.h"

#include <algorithm>
#include <cstdio>

#include "host/top_layer_hooks.h"
#include "runtime/dispatch.h"
#include "runtime/safe_files.h"

std::vector<ModInfo> g_mods;

namespace {

// A line longer than this arrives as several pieces, and each piece is parsed as a line of its
// own.
constexpr size_t kLinePiece = 511;    // the line reader's buffer holds 511 bytes and the terminator
constexpr size_t kTextFileMax = 1 << 20;  // load_order.txt and mod.txt are read up to here

// Pairs of old and new folder names; mods_migrate_and_list renames each folder and the matching
// load_order.txt entries.
const char* const kLegacyRenames[][2] = {{"CaixaDeBoosters", "BoosterBox"},
                                         {"DecksAprimorados", "BetterDecks"},
                                         {"IAAprimorada", "BetterAI"},
                                         {"MonstrosNoCampo", "MonstersOnField"}};

template <typename C>
C ascii_lower(C c) {
  // Only A to Z are folded; accented letters and any code unit above ASCII compare as written.
  return (c >= 'A' && c <= 'Z') ? C(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Ascending like _wcsicmp: both names lower-cased (ASCII), then compared by code unit.
bool wide_iless(const std::wstring& a, const std::wstring& b) {
  // Names that differ only in ASCII case compare equal, so their relative order is left to
  // std::sort.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
    return uint32_t(ascii_lower(x)) < uint32_t(ascii_lower(y));
  });
}

// The pieces a line reader with a 512-byte buffer hands out: up to and
// including a line feed, or 511 bytes of a longer line.
template <typename Fn>
void for_each_piece(std::string_view text, Fn fn) {
  size_t at = 0;
  while (at < text.size()) {
    // A piece ends at the 511-byte cap or just after the first line feed before it, whichever
    // comes first. For "ab\ncd" the feed at index 2 gives end 3, so the pieces are "ab\n" and
    // "cd".
    size_t end = std::min(text.size(), at + kLinePiece);
    size_t lf = text.find('\n', at);
    if (lf != std::string_view::npos && lf < end) end = lf + 1;
    // Handed over as a copy, so the callback may trim it in place.
    fn(std::string(text.substr(at, end - at)));
    at = end;
  }
}

void drop_bom(std::string* line) {
  // Checked on every piece. A size of exactly 3 is enough, so a line holding only the mark becomes
  // empty and is skipped.
  if (line->size() > 2 && line->compare(0, 3, "\xEF\xBB\xBF") == 0) line->erase(0, 3);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::wstring mod_path(const std::wstring& folder, const std::string& name) {
  return folder + L"\\" + mods_wide(name);
}

// A link in the marker's place is left alone (the writer and fs_remove log it).
void set_marker(const std::wstring& mod, bool on) {
  // Enabled means the marker is absent: switching on deletes it, and switching off writes the
  // notice text through the temp-file-then-rename writer.
  const std::wstring marker = mod + L"\\disabled";
  if (on)
    fs_remove(marker);
  else
    fs_write_replace(marker, kModMarkerText);
}

// A text file of the mods folder or of a mod, read only when it is no link and resolves in place.
bool read_text_inside(const std::wstring& folder, const wchar_t* name, std::string* out) {
  // A null stream covers both a missing file and one that fs_open_read_inside refuses; either way
  // the caller keeps its defaults.
  FILE* f = fs_open_read_inside(folder, name);
  if (!f) return false;
  // Anything past 1 MiB (1048576 bytes) is cut off, so only that first part is parsed.
  read_up_to(f, kTextFileMax, out);
  fclose(f);
  return true;
}

// Negatives are rejected before the size_t cast, which would turn -1 into a huge index.
bool in_range(int index) { return index >= 0 && size_t(index) < g_mods.size(); }

}  // namespace

std::wstring mods_dir_normalised(std::wstring value) {
  // An unset or empty variable falls back to the relative folder "mods".
  if (value.empty()) value = L"mods";
  std::replace(value.begin(), value.end(), L'/', L'\\');
  while (value.size() > 1 && value.back() == L'\\') value.pop_back();
  return value;
}

const std::wstring& mods_dir() {
  // Function-local static: the environment is read on the first call only.
  static const std::wstring dir = mods_dir_normalised(fs_env("HM_MODS_DIR"));
  return dir;
}

std::vector<std::string> parse_load_order(std::string_view text) {
  std::vector<std::string> names;
  for_each_piece(text, [&](std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    drop_bom(&line);
    // Lines starting with # are comments, including the header that mods_write_load_order writes.
    if (!line.empty() && line[0] != '#') names.push_back(line);
  });
  return names;
}

void parse_mod_txt(std::string_view text, ModTxt* out) {
  for_each_piece(text, [&](std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    drop_bom(&line);
    size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    std::string key = line.substr(0, eq);
    while (!key.empty() && is_blank(key.back())) key.pop_back();
    for (char& c : key) c = ascii_lower(c);
    size_t v = eq + 1;
    while (v < line.size() && is_blank(line[v])) v++;
    std::string value = line.substr(v);
    // English and Portuguese keys both work. A later line overwrites an earlier one with the same
    // key, and unknown keys are ignored.
    if (key == "name" || key == "nome") {
      out->name = value;
      out->has_name = true;
    } else if (key == "author" || key == "autor") {
      out->author = value;
    } else if (key == "version" || key == "versao") {
      out->version = value;
    } else if (key == "textures" || key == "texturas") {
      out->textures = value;
    }
  });
}

// Compared with exact case.
bool mod_is_fixed(const std::string& folder) { return folder == "EnhancedTextures" || folder == "TexturasPC"; }
// CPUvsCPU is ordered like an ordinary mod, but mods_move never swaps with it.
bool mod_is_movable(const std::string& folder) { return !mod_is_fixed(folder) && folder != "CPUvsCPU"; }

std::vector<std::string> order_mods(std::vector<std::wstring> folders, const std::vector<std::string>& listed) {
  // Sorting first makes unlisted mods come out in case-insensitive name order, whatever order
  // fs_list returns.
  std::sort(folders.begin(), folders.end(), wide_iless);
  std::vector<std::string> fixed, normal, result;
  for (const std::wstring& w : folders) {
    std::string name = mods_utf8(w);
    // A folder named Cheats, in any case, never enters the order, so it never reaches g_mods.
    if (iequals(name, "Cheats")) continue;
    (mod_is_fixed(name) ? fixed : normal).push_back(name);
  }
  auto is_listed = [&](const std::string& name) {
    return std::any_of(listed.begin(), listed.end(), [&](const std::string& l) { return iequals(l, name); });
  };
  auto taken = [&](const std::string& name) {
    return std::any_of(result.begin(), result.end(), [&](const std::string& r) { return iequals(r, name); });
  };
  // First, fixed mods that the file does not name. Then each listed name in file order, matched
  // case-insensitively, with taken skipping duplicates. Last, unlisted ordinary mods. Folders {b,
  // A, TexturasPC} with listed {b} give TexturasPC, b, A.
  for (const std::string& f : fixed)
    if (!is_listed(f)) result.push_back(f);
  for (const std::string& l : listed) {
    // Ordinary folders are searched before fixed ones. The folder's own spelling is kept, and a
    // listed name without a folder is dropped.
    for (const std::vector<std::string>* group : {&normal, &fixed})
      for (const std::string& name : *group)
        if (iequals(name, l) && !taken(name)) result.push_back(name);
  }
  for (const std::string& n : normal)
    if (!is_listed(n)) result.push_back(n);
  return result;
}

std::vector<std::string> mods_read_load_order(const std::wstring& folder) {
  std::string text;
  // A missing or refused file gives an empty list, which order_mods treats as nothing listed.
  if (!read_text_inside(folder, L"load_order.txt", &text)) return {};
  std::vector<std::string> names = parse_load_order(text);
  // A listed name only ever matches a mod folder's name: one that could not be one is dropped.
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& n) { return !name_allowed(n, NameForm::kEntry); }),
              names.end());
  return names;
}

std::vector<std::string> mods_load_order(const std::wstring& folder) {
  std::vector<std::wstring> dirs;
  for (const ModFsEntry& e : fs_list(folder))
    if (e.is_dir && name_allowed(e.name, NameForm::kEntry)) dirs.push_back(e.name);
  return order_mods(std::move(dirs), mods_read_load_order(folder));
}

void mods_write_load_order(const std::wstring& folder, const std::vector<std::string>& names) {
  // The whole file is rewritten with the header and CR LF line ends, so the user's own comments
  // and blank lines are lost.
  std::string text = std::string(kLoadOrderHeader) + "\r\n";
  for (const std::string& n : names) text += n + "\r\n";
  fs_write_replace(folder + L"\\load_order.txt", text);
}

ModInfo mod_read_info(const std::wstring& folder, const std::string& name) {
  ModInfo info;
  info.path = mod_path(folder, name);
  info.folder = name;
  // Depends only on whether an entry named disabled exists, of any kind.
  info.enabled = !fs_exists(info.path + L"\\disabled");
  ModTxt txt;
  std::string text;
  if (read_text_inside(info.path, L"mod.txt", &text)) parse_mod_txt(text, &txt);
  info.name = txt.has_name ? txt.name : name;
  info.title = mods_wide(info.name);
  if (!txt.version.empty()) info.subtitle = L"v" + mods_wide(txt.version);
  if (!txt.author.empty()) {
    // version=1.2 with author=X gives "v1.2 · X"; either part alone is used without the separator.
    if (!info.subtitle.empty()) info.subtitle += L" \u00B7 ";
    info.subtitle += mods_wide(txt.author);
  }
  // Stored as written; no path check is made here.
  info.texture_folder = mods_wide(txt.textures);
  return info;
}

void mod_folder_set_enabled(const std::wstring& folder, const std::string& name, bool on) {
  // A name that fails name_allowed does nothing, silently.
  if (name_allowed(name, NameForm::kEntry)) set_marker(mod_path(folder, name), on);
}

std::vector<LauncherModRow> mods_launcher_list(const std::wstring& folder) {
  std::vector<LauncherModRow> rows;
  for (const std::string& name : mods_load_order(folder)) {
    ModInfo info = mod_read_info(folder, name);
    rows.push_back({name, info.title, info.subtitle, info.enabled, mod_is_movable(name)});
  }
  return rows;
}

void mods_move(const std::wstring& folder, const std::string& name, int delta) {
  std::vector<std::string> order = mods_load_order(folder);
  // The name is searched from the end with exact case; a name not in the order leaves the file
  // untouched.
  auto last = std::find(order.rbegin(), order.rend(), name);
  if (last == order.rend()) return;
  // rend() - last counts one past the found index from the front. For {a,b,c} and b it is 2, so i
  // = 1.
  const size_t i = size_t(order.rend() - last) - 1;
  const int step = delta > 0 ? 1 : -1;
  for (size_t j = i + step; j < order.size(); j += step) {  // size_t wraps below 0 and ends the walk
    // Fixed mods and CPUvsCPU are stepped over, so the mod swaps with the nearest movable one.
    // With none, nothing is written.
    if (!mod_is_movable(order[j])) continue;
    std::swap(order[i], order[j]);
    // Writes the whole order, so folders that were unlisted become listed too.
    mods_write_load_order(folder, order);
    return;
  }
}

std::string mods_readme_text() {
  const char* const lines[] = {
      "Hallowmere 3 Vantor mods",
      "",
      "Each mod is a folder in here. Its files go at the same path they have on the ISO, for example:",
      "    mods\\MyMod\\PSP_GAME\\USRDIR\\card\\cardm_e.cip",
      "",
      "Optional: mods\\MyMod\\mod.txt with the lines name=, author=, version=, description=",
      "On/off: Mods menu (applies after restarting the game).",
      "Textures: mods\\MyMod\\textures\\ holds a texture pack (textures.ini and its PNG files); videos: "
      "mods\\MyMod\\movie\\<name>.h264",
      "Behavior (plugins): mods\\MyMod\\plugin.dll with the API in plugins/sdk/hmmod.h (example: "
      "plugins/src/BoosterBox).",
      "The game's code modules (BOOT.BIN, *.prx) cannot be replaced. Full guide: docs/MODS.md.",
  };
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

bool mods_create_folder(const std::wstring& folder) {
  // An existing folder is kept as it is. The README goes only into a folder this call creates, and
  // a failed README write still returns true.
  if (fs_is_dir(folder)) return true;
  if (!fs_make_dir(folder)) return false;
  fs_write_replace(folder + L"\\README.txt", mods_readme_text());
  return true;
}

bool mods_migrate_and_list(const std::wstring& folder, int caixa_booster) {
  bool renamed = false;
  for (const auto& r : kLegacyRenames) {
    const std::wstring from = mod_path(folder, r[0]), to = mod_path(folder, r[1]);
    // A legacy folder is renamed only while the new name is free, so an existing new-name folder
    // wins and the old one stays.
    if (fs_exists(from) && !fs_exists(to) && fs_rename(from, to)) {
      fprintf(stderr, "[mods] %s renamed to %s\n", r[0], r[1]);
      renamed = true;
    }
  }
  if (renamed) {
    std::vector<std::string> listed = mods_read_load_order(folder);
    // The file is rewritten only when it had names, and names are renamed by exact-case match.
    if (!listed.empty()) {
      for (std::string& n : listed)
        for (const auto& r : kLegacyRenames)
          if (n == r[0]) n = r[1];
      mods_write_load_order(folder, listed);
    }
  }
  // A zero setting switches BoosterBox off with an empty marker. The true return tells the caller
  // to delete the setting.
  if (caixa_booster == 0) {
    const std::wstring box = mod_path(folder, "BoosterBox");
    if (fs_exists(box)) fs_write_replace(box + L"\\disabled", "");
  }
  // Rebuilt from scratch, so earlier indexes now refer to the new list.
  g_mods.clear();
  for (const std::string& name : mods_load_order(folder)) g_mods.push_back(mod_read_info(folder, name));
  return caixa_booster == 0;
}

int mod_index(const char* folder) {
  // A null name gives -1, like an unknown folder. Otherwise the first exact-case match on the
  // folder name wins.
  if (!folder) return -1;
  for (size_t i = 0; i < g_mods.size(); i++)
    if (g_mods[i].folder == folder) return int(i);
  return -1;
}

bool mod_is_enabled(int index) { return in_range(index) && g_mods[size_t(index)].enabled; }

void mod_set_enabled(int index, bool on) {
  if (!in_range(index)) return;
  // g_mods is updated even when the marker write or removal fails.
  set_marker(g_mods[size_t(index)].path, on);
  g_mods[size_t(index)].enabled = on;
}

bool mods_enabled_have_file(const char* name) {
  if (!name) return false;
  const std::wstring rel = mods_wide(name);
  for (const ModInfo& m : g_mods)
    if (m.enabled && fs_exists(m.path + L"\\" + rel)) return true;
  return false;
}

std::vector<ModEntry> mods_enabled_in_order() {
  std::vector<ModEntry> out;
  for (const ModInfo& m : g_mods)
    if (m.enabled) out.push_back({m.name, m.path});
  return out;
}

int mods_count() { return int(g_mods.size()); }
// Ordinary means not fixed, so CPUvsCPU counts as ordinary.
bool mod_is_ordinary(int index) { return in_range(index) && !mod_is_fixed(g_mods[size_t(index)].folder); }
std::wstring mod_title(int index) { return in_range(index) ? g_mods[size_t(index)].title : std::wstring(); }
std::wstring mod_subtitle(int index) { return in_range(index) ? g_mods[size_t(index)].subtitle : std::wstring(); }

// The graphics settings read and switch the installed mods.
static void offer_mod_switches() {
  // These four functions read g_mods, so they answer for an empty list until mods_migrate_and_list
  // has run.
  g_mod_switches = {mod_index, mod_is_enabled, mod_set_enabled, mods_enabled_have_file};
}
HM_STARTUP(offer_mod_switches);
