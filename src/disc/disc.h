// The disc as every reader of game files sees it: bytes at a sector position,
// path lookups, directory listings and raw-sector paths. An open installed
// folder answers first; otherwise the open disc image does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t kSectorSize = 2048;

struct DiscDirEntry {
  std::string name;  // as recorded, cut before ';'; "." and ".." for self and parent
  bool is_dir = false;
  uint32_t size = 0;
  uint32_t first_sector = 0;
};

// "...sce_lbn0x<hex>_size0x<hex>...": a byte range of the disc without a lookup.
bool parse_lbn_path(std::string_view path, uint32_t* first_sector, uint32_t* size);

#ifdef _WIN32
// Bytes delivered (fewer at the end of the disc, 0 at or past it), or -1.
int64_t disc_read(uint32_t first_sector, uint32_t offset, void* dst, uint32_t len);
// Every byte asked for, as the disc holds it, or -1: a read cut short by the
// image's end or by an installed file shorter than its index entry fails.
int64_t disc_read_exact(uint32_t first_sector, uint32_t offset, void* dst, uint32_t len);
// 0 when found (outputs written), -1 otherwise.
int disc_lookup(std::string_view path, uint32_t* first_sector, uint32_t* size, bool* is_dir);
std::vector<DiscDirEntry> disc_list_dir(uint32_t first_sector, uint32_t length);
void disc_close_all();
enum class FolderFault;
// The installed folder becomes the disc; on failure one log line says why.
bool open_installed_disc(const std::wstring& folder, FolderFault* fault = nullptr);
bool discfs_active();

// The image side.
bool iso_open(const std::string& utf8_path, bool memory_copy);
void iso_close();
uint64_t iso_size();
int64_t iso_read(uint32_t first_sector, uint32_t offset, void* dst, uint32_t len);

// State of a background memory copy, for diagnostics and tests.
struct DiscCopyStatus {
  bool present = false;  // a block exists for the open source
  size_t ready = 0;      // pieces already in memory
  size_t total = 0;
};
DiscCopyStatus iso_copy_status();
#endif
