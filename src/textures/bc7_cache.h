// The BC7 disk cache: one "TXB7" file per replacement PNG in the cache folder,
// named from the PNG's path below "textures\", its size and its write time.
//
// File layout (little-endian): "TXB7", width, height, level count, average
// colour, 12 reserved bytes, then the BC7 blocks of the full chain down to 1 x 1.
//
// The cores here (headers, names, eviction, the free-space memory, the recent
// table) build natively; the file and folder work is in bc7_cache_win.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "textures/tex_repl_img.h"

inline constexpr uint32_t kTxbMagic = 0x37425854;  // "TXB7"
inline constexpr size_t kTxbHeaderSize = 32;
inline constexpr uint64_t kTxbMaxPixels = 0x4000000;
inline constexpr uint64_t kTxbMaxSide = 16384;  // the largest texture side Direct3D 11 makes
inline constexpr uint64_t kBc7NameSeed = 0x7E8C4C;
inline constexpr uint64_t kDiskLowBytes = uint64_t(1) << 32;
inline constexpr uint64_t kDiskQueryMs = 20000;
inline constexpr uint32_t kWarmDelayMs = 4000;
inline constexpr uint32_t kWarmPollMs = 200;

// --- the clock and sleep every wait of the cache goes through (tests replace it) ---
struct TexClock {
  uint64_t (*now_ms)();
  void (*sleep_ms)(uint32_t ms);
};
extern TexClock g_tex_clock;

// --- file header ---
struct TxbHeader {
  uint32_t width = 0, height = 0, levels = 0, avg_color = 0;
};
// A size this cache stores: sides 1..16384 and multiples of 4, at most
// 0x4000000 pixels.
bool txb_size_ok(uint64_t width, uint64_t height);
// A header this cache could have written: magic, a size txb_size_ok takes and
// the level count of the full chain. On success also gives the chain's byte count.
bool txb_header_parse(const uint8_t* bytes, size_t len, TxbHeader* out, uint64_t* chain_bytes);
// The header of an image whose BC7 data is a whole chain; false when it is not
// (such an image is never written: the reader would delete the file).
bool txb_header_make(const TexReplImg& img, uint8_t out[kTxbHeaderSize]);

// --- names ---
wchar_t ascii_lower_wide(wchar_t c);
// The PNG path with "/" turned to "\" and ASCII lowered, from after its last
// "\textures\" (the whole lowered path when there is none).
std::wstring bc7_cache_key_path(const std::wstring& png_path);
// Folder + "/" + 16 hex digits of XXH64(key path | size | write time) + ".bc7".
std::wstring bc7_cache_file_name(const std::wstring& folder, const std::string& key_path_utf8, uint64_t size,
                                 uint64_t write_time);
// A name of this cache's own form: 16 hexadecimal digits and ".bc7".
bool is_cache_file_name(const std::wstring& name);
// A leftover of this cache: 16 hexadecimal digits first, and ".tmp" inside or
// ".rgba" (any case) at the end.
bool is_stale_cache_name(const std::wstring& name);

// --- start-up eviction ---
struct CacheFileRecord {
  std::wstring path;
  uint64_t write_time;  // FILETIME value
  uint64_t size;
};
// With sum above budget: deletes the oldest files (through del) until the sum is
// at most 90 % of the budget; a failed deletion stays counted. Returns the new sum.
uint64_t cache_evict(std::vector<CacheFileRecord> records, uint64_t sum, uint64_t budget,
                     const std::function<bool(const std::wstring&)>& del);

// Bytes of all cache files on disk, headers included.
extern std::atomic<uint64_t> g_bc7_disk_bytes;

// --- free space ---
// The answer of the last query while it is at most 20 s old; otherwise asks
// query (false: the query failed, which counts as not low). Low is under 4 GiB.
bool disk_space_low_cached(bool (*query)(uint64_t* available));
// Forgets the last answer (tests).
void disk_space_forget();

// --- recently used replacements ---
struct TexRecentEntry {
  uint32_t tex_key = 0;
  std::wstring path;
  uint64_t bytes = 0;
  uint64_t last_use_ms = 0;
};
struct TexRecentTable {
  std::unordered_map<uint32_t, TexRecentEntry> entries;  // by request key
  bool changed = false;
};
// Guarded by the texture lock of the callers.
extern TexRecentTable g_tex_recent;
void tex_recent_note(uint32_t request_key, uint32_t tex_key, const std::wstring& path, const TexReplImg& img);

#ifdef _WIN32
// --- files (Windows) ---
bool bc7_cache_name(const std::wstring& png_path, std::wstring* out);
void bc7_file_write(const std::wstring& path, const TexReplImg& img);
bool bc7_file_read(const std::wstring& path, TexReplImg* img);
bool disk_space_low();
// The start-up clean-up of g_tex_disk.folder: removes leftovers, evicts down to
// the budget and sets g_bc7_disk_bytes.
void bc7_cache_clean();
// Waits 4 s, then opens every cache file once on background threads.
void cache_warm_thread();
void cache_warm_opener();
// 1 opener on a drive that reports a seek penalty, else 3.
int cache_warm_opener_count();
#endif
