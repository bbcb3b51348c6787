// File replacement by mods: the map from a disc file's first sector to the mod
// file served in its place, the directory-record patches that show the new
// sizes to the game's own raw directory reads, and the texture folders and
// movie files of the enabled mods.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/safe_files.h"

struct ModFileEntry {
  std::wstring rel;  // "\" separators, no leading separator
  uint64_t size = 0;
};

struct ModReplacement {
  std::wstring mod_path;
  uint64_t new_size = 0;
  uint32_t lba = 0;
  uint32_t orig_size = 0;
  int32_t mod_index = -1;
  std::string disc_path;  // "/" separators
};

struct DirPatch {
  uint32_t sector;
  uint32_t offset;  // of the directory record within its sector
  uint32_t size;
};

// The disc as the scan reads it (the disc layer in the program, byte-built discs in tests).
struct ModsDisc {
  int (*lookup)(std::string_view path, uint32_t* first_sector, uint32_t* size, bool* is_dir);
  int64_t (*read)(uint32_t first_sector, uint32_t offset, void* dst, uint32_t len);
};

extern ModsDisc g_mods_disc;
extern std::map<uint32_t, ModReplacement> g_mod_files;
extern std::vector<DirPatch> g_dir_patches;

// The whole scan on a mods folder: migration, g_mods, the map and the patches.
// Returns true when the caller must delete the caixa_booster setting.
bool mods_scan_folder(const std::wstring& folder, int caixa_booster);
// Back to the state before any scan (tests).
void mods_files_reset();

// The record of the file whose extent starts at lba in a directory's bytes:
// its offset there, or false. Records whose size fields would cross their
// sector's end are not patchable and give false.
bool dir_record_find(const uint8_t* dir, size_t len, uint32_t lba, size_t* offset);

const ModReplacement* mods_find_lba(uint32_t sector, uint64_t* offset);
bool mods_open_replacement(uint32_t sector, FILE** stream, int64_t* data_offset, uint64_t* size);
bool mods_replacement_size(uint32_t sector, uint64_t* size);
void mods_patch_dir_records(uint32_t first_sector, uint8_t* buf, uint32_t sector_count);
std::vector<std::wstring> mods_texture_dirs();
std::vector<std::wstring> mods_movie_files();
// Where a path that a mod or plug-in names (name_fault already passed) stands.
// Its full path's text is compared first, no file call, with the folders it may
// lie in: a mod folder, the mods folder, the program folder (each as spelled or
// resolved); one that lies in none is kOutside and never opened. Below that
// folder it is judged as an entry (fs_entry_place).
FsPlace mods_named_place(const std::wstring& name);
// The words a refusal of such a path logs ("fora da pasta de mods e do programa").
const char* mods_place_words(FsPlace place);
// Every file below root that may stand for a disc file and resolves to its own
// place below root's resolved folder (links are not followed); devices and
// links are logged and left out.
void mod_list_files(const std::wstring& root, const std::wstring& rel, std::vector<ModFileEntry>* out);

#ifdef _WIN32
// The scan of the mods folder at game start (reads and clears the legacy setting).
void mods_scan();
#endif
