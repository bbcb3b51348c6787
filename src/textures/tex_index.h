// Texture keys and the pack index: which replacement images a texture key has,
// read from a pack's "textures.ini" (and "textures_anime.ini" for the anime card
// style) or from PNG files named by their key, plus the set of keys whose
// candidates differ (palette variants, chosen by colour).
//
// Written and read on the main thread (or the preparation's calling thread); the
// texture workers never look at it, only at the record of the packs' folders
// behind tex_pack_file_allowed.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

inline constexpr uint64_t kTexHashSeed = 0xBACD7814;
inline constexpr size_t kIndexLineBytes = 2048;

struct TexIndexEntry {
  std::wstring path;
  uint32_t selector = 0xFFFFFFFF;
};

extern std::unordered_map<uint32_t, std::vector<TexIndexEntry>> g_tex_index;
extern std::unordered_set<uint32_t> g_tex_variants;
extern std::atomic<bool> g_tex_repl_active;

// XXH64 of the bytes with the texture seed; the key is its low 32 bits.
uint64_t tex_hash(const void* bytes, size_t len);
bool tex_repl_active();
bool tex_key_has_variants(uint32_t key);

// --- one line of an index file ---
enum class IniLine { kIgnored, kSectionOpen, kSectionClose, kEntry, kRefusedPath };
struct IniEntry {
  uint32_t key = 0, selector = 0;
  std::string path;  // UTF-8, "/" turned into "\"
};
// A line without its line end. Entry lines count only inside the hashes section.
IniLine texini_parse_line(const std::string& line, bool in_hashes, IniEntry* out);
// A relative path that stays inside the pack: not absolute, no leading separator,
// no ":" and no ".." component.
bool pack_relative_path_safe(const std::string& path);

// --- a key-named PNG: 8 or 24 hexadecimal digits and ".png" (any case) ---
bool png_name_parse(const std::wstring& file_name, uint32_t* key, uint32_t* selector);

// --- building ---
void index_add_entry(uint32_t key, uint32_t selector, const std::wstring& path);
void index_set_png(uint32_t key, uint32_t selector, const std::wstring& path);
// Reads an index file's lines from an open stream (2048-byte reads).
void texini_read_stream(const std::wstring& folder, FILE* f, uint64_t* count);
// Reads the index file name of folder, when it is no link and resolves in place there.
void texini_read_hashes(const std::wstring& folder, const wchar_t* name, uint64_t* count);
void pack_scan_pngs(const std::wstring& folder, uint64_t* count);
// Reads one pack folder the way the game and the preparation both do.
void index_read_folder(const std::wstring& folder, int card_style, uint64_t* count);
// Rebuilds the variant-key set from the index.
void index_find_variants();
void tex_index_clear();
// Whether a pack file may be read: it lies in a pack folder that was indexed and,
// links followed, resolves inside that folder (or does not exist). A refusal
// is logged (the first ten of an index). Any thread.
bool tex_pack_file_allowed(const std::wstring& path);
// From the enabled mods' texture folders; the caller cleared the index first.
void tex_index_build();
void tex_index_build_from(const std::vector<std::wstring>& folders, int card_style);
