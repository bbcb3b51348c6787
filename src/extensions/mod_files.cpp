#include "extensions/mod_files.h"

#include <algorithm>
#include <cinttypes>
#include <set>

#include "audio/mpeg_hd.h"
#include "extensions/mods.h"
#include "hle/extension_hooks.h"
#include "runtime/safe_files.h"
#include "runtime/dispatch.h"
#include "runtime/host_helpers.h"
#include "textures/tex_platform.h"

ModsDisc g_mods_disc = {nullptr, nullptr};
std::map<uint32_t, ModReplacement> g_mod_files;
std::vector<DirPatch> g_dir_patches;

namespace {

constexpr uint32_t kSector = 2048;
constexpr uint32_t kRecordMin = 33;  // fixed part of an ISO 9660 directory record
// A disc directory larger than this is read only this far (a real one holds a few sectors).
constexpr uint32_t kDirReadMax = 16u << 20;

std::wstring g_mods_root;  // the folder of the last scan
std::set<uint32_t> g_logged_sectors;
std::set<std::wstring> g_refused_texture_folders;

std::wstring lower(std::wstring s) {
  for (wchar_t& c : s)
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
  return s;
}

bool starts_with(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Mod files that never stand for a disc file: the mod's own folders and notes,
// and anything at its top level.
bool not_a_disc_file(const std::wstring& rel) {
  const std::wstring l = lower(rel);
  for (const wchar_t* p : {L"textures\\", L"movie\\", L"llm\\", L"decks\\", L"sprites\\", L"leia-me", L"readme"})
    if (starts_with(l, p)) return true;
  return l == L"mod.txt" || l == L"disabled" || l.find(L'\\') == std::wstring::npos;
}

bool is_code_module(const std::string& disc_path) {
  std::string l = disc_path;
  for (char& c : l)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return (l.size() > 4 && ends_with(l, ".prx")) || l.find("boot.bin") != std::string::npos ||
         l.find("eboot.bin") != std::string::npos;
}

uint32_t sectors_of(uint32_t size) { return size == 0 ? 1 : uint32_t((uint64_t(size) + kSector - 1) / kSector); }

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

bool disc_find(std::string_view path, uint32_t* lba, uint32_t* size, bool* is_dir) {
  return g_mods_disc.lookup && g_mods_disc.lookup(path, lba, size, is_dir) == 0;
}

void take_file(size_t index, const ModFileEntry& f, int* count) {
  const ModInfo& mod = g_mods[index];
  if (not_a_disc_file(f.rel)) return;
  std::string disc = mods_utf8(f.rel);
  std::replace(disc.begin(), disc.end(), '\\', '/');
  if (is_code_module(disc)) {
    fprintf(stderr, "[mods] %s: %s ignorado (modulo de codigo nao pode ser trocado)\n", mod.name.c_str(), disc.c_str());
    return;
  }
  uint32_t lba = 0, orig = 0;
  bool is_dir = false;
  if (!disc_find(disc, &lba, &orig, &is_dir) || is_dir) {
    fprintf(stderr, "[mods] %s: %s nao existe na ISO (ignorado)\n", mod.name.c_str(), disc.c_str());
    return;
  }
  auto old = g_mod_files.find(lba);
  if (old != g_mod_files.end()) {
    const int32_t i = old->second.mod_index;
    const char* prev = (i >= 0 && size_t(i) < g_mods.size()) ? g_mods[size_t(i)].name.c_str() : "?";
    fprintf(stderr, "[mods] %s substitui a troca de %s feita por %s\n", mod.name.c_str(), disc.c_str(), prev);
  }
  g_mod_files[lba] = {mod.path + L"\\" + f.rel, f.size, lba, orig, int32_t(index), disc};
  if (f.size != orig)
    fprintf(stderr, "[mods] %s: %s tem %" PRIu64 " bytes (original %u)\n", mod.name.c_str(), disc.c_str(), f.size,
            orig);
  (*count)++;
}

void add_dir_patch(const ModReplacement& r) {
  const size_t slash = r.disc_path.rfind('/');
  if (slash == std::string::npos) return;
  uint32_t dl = 0, ds = 0;
  bool is_dir = false;
  if (!disc_find(r.disc_path.substr(0, slash), &dl, &ds, &is_dir) || !is_dir || ds == 0 || !g_mods_disc.read) return;
  std::vector<uint8_t> dir(std::min(ds, kDirReadMax));
  const int64_t got = g_mods_disc.read(dl, 0, dir.data(), uint32_t(dir.size()));
  if (got <= 0) return;
  size_t at = 0;
  if (dir_record_find(dir.data(), std::min<size_t>(size_t(got), dir.size()), r.lba, &at))
    g_dir_patches.push_back({dl + uint32_t(at / kSector), uint32_t(at % kSector), uint32_t(r.new_size)});
}

void log_not_followed(const std::wstring& path) {
  fprintf(stderr, "[mods] %s e um link ou leva para fora do mod (ignorado)\n", mods_utf8(path).c_str());
}

// An entry of a mod (folder\rel, folder resolving to resolved) that is where its
// name says: no link on the way, none followed. One that exists otherwise is logged.
bool in_place(const std::wstring& folder, const std::wstring& resolved, const std::wstring& rel) {
  const FsPlace place = fs_entry_place(folder, resolved, rel);
  if (place == FsPlace::kLink || place == FsPlace::kElsewhere) log_not_followed(folder + L"\\" + rel);
  return place == FsPlace::kInPlace;
}

// The texture folder mod.txt names, judged by its text before the file layer sees
// it (a network share would be reached at every start); refused once per name.
bool texture_folder_named_well(const ModInfo& m) {
  const char* fault = name_fault(m.texture_folder, NameForm::kPath);
  if (fault && g_refused_texture_folders.insert(m.texture_folder).second)
    name_allowed(m.texture_folder, NameForm::kPath);
  return fault == nullptr;
}

// A texture folder named by mod.txt counts only where mods_named_place finds it;
// a missing one adds nothing, silently.
bool texture_folder_allowed(const ModInfo& m) {
  const FsPlace place = mods_named_place(m.texture_folder);
  if (place == FsPlace::kInPlace) return true;
  if (place != FsPlace::kMissing && g_refused_texture_folders.insert(m.texture_folder).second)
    fprintf(stderr, "[mods] %s: pasta de texturas %s %s (ignorada)\n", m.name.c_str(),
            mods_utf8(m.texture_folder).c_str(), mods_place_words(place));
  return false;
}

// The folder of this process's mods: the one last scanned, else the configured one.
const std::wstring& mods_root() { return g_mods_root.empty() ? mods_dir() : g_mods_root; }

// folder\rel when name's full path lies inside folder's full or resolved
// spelling (text only: nothing is opened for a name that lies elsewhere).
bool split_below(const std::wstring& full, const std::wstring& folder, std::wstring* base, std::wstring* rel) {
  if (folder.empty()) return false;
  for (const std::wstring& spelling : {fs_full_path(folder), fs_final_path(folder)}) {
    if (!path_inside(full, spelling)) continue;
    size_t at = spelling.size();
    while (at < full.size() && (full[at] == L'\\' || full[at] == L'/')) at++;
    *base = spelling;
    *rel = full.substr(at);
    return true;
  }
  return false;
}

}  // namespace

bool dir_record_find(const uint8_t* dir, size_t len, uint32_t lba, size_t* offset) {
  if (len <= kRecordMin) return false;
  size_t m = 0;
  for (;;) {
    const uint8_t n = dir[m];
    if (n != 0) {
      if (le32(dir + m + 2) == lba) {
        // The size fields end 18 bytes into the record: a record that runs past
        // its sector's end is left alone.
        if (m % kSector + 18 > kSector) return false;
        *offset = m;
        return true;
      }
      m += n;
      if (m + kRecordMin >= len) return false;
    } else {
      const size_t base = m - m % kSector;
      if (base + kSector + kRecordMin >= len) return false;
      m = base + kSector;
    }
  }
}

namespace {

// A link or junction could serve files from outside the mod, or loop back to a
// parent: every entry must resolve to its own place below the resolved root.
// What never stands for a disc file (a texture pack's thousands of files among
// it) is passed over before anything is opened.
void list_in_place(const std::wstring& root, const std::wstring& resolved, const std::wstring& rel,
                   std::vector<ModFileEntry>* out) {
  const std::wstring folder = rel.empty() ? root : root + L"\\" + rel;
  for (const ModFsEntry& e : fs_list(folder)) {
    const std::wstring sub = rel.empty() ? e.name : rel + L"\\" + e.name;
    if (not_a_disc_file(e.is_dir ? sub + L"\\" : sub) || !name_allowed(sub, NameForm::kRelative) ||
        !in_place(folder, rel.empty() ? resolved : resolved + L"\\" + rel, e.name))
      continue;
    if (e.is_dir)
      list_in_place(root, resolved, sub, out);
    else
      out->push_back({sub, e.size});
  }
}

// A replacement's file opened again as an entry of its mod: a link put in its
// place (or on its way) since the walk is refused then.
FILE* open_replacement_file(const ModReplacement& r) {
  if (r.mod_index < 0 || size_t(r.mod_index) >= g_mods.size()) return nullptr;
  const std::wstring& folder = g_mods[size_t(r.mod_index)].path;
  if (r.mod_path.size() <= folder.size() + 1 || r.mod_path.compare(0, folder.size(), folder) != 0) return nullptr;
  return fs_open_read_inside(folder, r.mod_path.substr(folder.size() + 1));
}

}  // namespace

void mod_list_files(const std::wstring& root, const std::wstring& rel, std::vector<ModFileEntry>* out) {
  const std::wstring resolved = fs_final_path(root);
  if (!resolved.empty()) list_in_place(root, resolved, rel, out);
}

bool mods_scan_folder(const std::wstring& folder, int caixa_booster) {
  mods_files_reset();
  g_mods_root = folder;
  const bool drop_setting = mods_migrate_and_list(folder, caixa_booster);
  for (size_t i = 0; i < g_mods.size(); i++) {
    ModInfo& mod = g_mods[i];
    if (!mod.enabled) {
      fprintf(stderr, "[mods] %s: desligado\n", mod.name.c_str());
      continue;
    }
    std::vector<ModFileEntry> files;
    mod_list_files(mod.path, L"", &files);
    int count = 0;
    for (const ModFileEntry& f : files) take_file(i, f, &count);
    mod.files_replaced = uint32_t(count);
    fprintf(stderr, "[mods] %s: %d arquivo(s) trocado(s)\n", mod.name.c_str(), count);
  }
  for (const auto& [lba, r] : g_mod_files)
    if (r.new_size != r.orig_size && r.new_size <= 0xFFFFFFFFu) add_dir_patch(r);
  return drop_setting;
}

void mods_files_reset() {
  g_mod_files.clear();
  g_dir_patches.clear();
  g_logged_sectors.clear();
  g_refused_texture_folders.clear();
  g_mods_root.clear();
}

const ModReplacement* mods_find_lba(uint32_t sector, uint64_t* offset) {
  auto it = g_mod_files.upper_bound(sector);
  if (it == g_mod_files.begin()) return nullptr;
  --it;
  const ModReplacement& r = it->second;
  if (uint64_t(sector) >= uint64_t(r.lba) + sectors_of(r.orig_size)) return nullptr;
  *offset = uint64_t(sector - r.lba) * kSector;
  return &r;
}

bool mods_open_replacement(uint32_t sector, FILE** stream, int64_t* data_offset, uint64_t* size) {
  uint64_t offset = 0;
  const ModReplacement* r = mods_find_lba(sector, &offset);
  if (!r) return false;
  FILE* f = open_replacement_file(*r);
  if (!f) {
    fprintf(stderr, "[mods] nao consegui abrir %s do mod\n", r->disc_path.c_str());
    return false;
  }
  *stream = f;
  *data_offset = int64_t(offset);
  *size = offset < r->new_size ? r->new_size - offset : 0;
  if (g_logged_sectors.insert(sector).second) {
    const bool known = r->mod_index >= 0 && size_t(r->mod_index) < g_mods.size();
    fprintf(stderr, "[mods] lendo %s do mod %s%s\n", r->disc_path.c_str(),
            known ? g_mods[size_t(r->mod_index)].name.c_str() : "?", offset > 0 ? " (trecho)" : "");
  }
  return true;
}

bool mods_replacement_size(uint32_t sector, uint64_t* size) {
  uint64_t offset = 0;
  const ModReplacement* r = mods_find_lba(sector, &offset);
  if (!r || offset != 0) return false;
  *size = r->new_size;
  return true;
}

void mods_patch_dir_records(uint32_t first_sector, uint8_t* buf, uint32_t sector_count) {
  const uint64_t buf_len = uint64_t(sector_count) * kSector;
  for (const DirPatch& p : g_dir_patches) {
    if (p.sector < first_sector || uint64_t(p.sector) >= uint64_t(first_sector) + sector_count) continue;
    const uint64_t at = uint64_t(p.sector - first_sector) * kSector + p.offset;
    if (p.offset + 18 > kSector || at + 18 > buf_len) continue;
    for (int i = 0; i < 4; i++) {
      buf[at + 10 + i] = uint8_t(p.size >> (8 * i));
      buf[at + 14 + i] = uint8_t(p.size >> (8 * (3 - i)));
    }
  }
}

std::vector<std::wstring> mods_texture_dirs() {
  std::vector<std::wstring> out;
  for (const ModInfo& m : g_mods) {
    if (!m.enabled) continue;
    if (in_place(m.path, fs_final_path(m.path), L"textures")) out.push_back(m.path + L"\\textures");
    if (!m.texture_folder.empty() && texture_folder_named_well(m) && texture_folder_allowed(m))
      out.push_back(m.texture_folder);
  }
  return out;
}

FsPlace mods_named_place(const std::wstring& name) {
  const std::wstring full = fs_full_path(name);
  if (full.empty()) return FsPlace::kOutside;
  std::wstring base, rel;
  // A mod folder that is a link is the player's choice: below it, nothing may be one.
  const bool found =
      std::any_of(g_mods.begin(), g_mods.end(),
                  [&](const ModInfo& m) { return split_below(full, m.path, &base, &rel); }) ||
      split_below(full, mods_root(), &base, &rel) || split_below(full, fs_program_dir(), &base, &rel);
  return found ? fs_entry_place(base, fs_final_path(base), rel) : FsPlace::kOutside;
}

const char* mods_place_words(FsPlace place) {
  switch (place) {
    case FsPlace::kInPlace: return "em seu lugar";
    case FsPlace::kMissing: return "nao existe";
    case FsPlace::kLink:  // Wine 8 shows a file link only as leading elsewhere: one wording for both
    case FsPlace::kElsewhere: return "e um link ou leva para fora da sua pasta";
    case FsPlace::kOutside: break;
  }
  return "fora da pasta de mods e do programa";
}

std::vector<std::wstring> mods_movie_files() {
  std::vector<std::wstring> out;
  for (const ModInfo& m : g_mods) {
    if (!m.enabled) continue;
    const std::wstring dir = m.path + L"\\movie", resolved = fs_final_path(m.path);
    if (!in_place(m.path, resolved, L"movie")) continue;
    for (const ModFsEntry& e : fs_list(dir)) {
      const std::wstring l = lower(e.name), file = dir + L"\\" + e.name;
      if (!e.is_dir && l.size() > 5 && l.compare(l.size() - 5, 5, L".h264") == 0 &&
          name_allowed(L"movie\\" + e.name, NameForm::kRelative) && in_place(dir, resolved + L"\\movie", e.name))
        out.push_back(file);
    }
  }
  return out;
}

// The HD movies take their replacements from the enabled mods.
static void offer_movie_files() { g_hd_movie_source = {mods_movie_files, fs_host_path}; }
HM_STARTUP(offer_movie_files);

// Disc files, their directory records and the texture folders come from the enabled mods.
static void serve_replacements() {
  g_disc_file_replacements = {mods_open_replacement, mods_replacement_size, mods_patch_dir_records};
  g_mod_texture_folders = mods_texture_dirs;
}
HM_STARTUP(serve_replacements);
