// The installed folder's index files and the store's read path, on bytes:
// "_disco.tsv" (every directory and file with its first sector and size) and
// "_setores.bin" (the non-zero sectors outside every file). No file access here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc.h"

inline constexpr char kIndexMagic[] = "#hallowmere-disco 1";
inline constexpr char kIndexFileName[] = "_disco.tsv";
inline constexpr char kStoredSectorsFileName[] = "_setores.bin";
inline constexpr char kStoredSectorsMagic[] = "HMSE";
// A disc holds at most 4 GiB: no index or stored-sector file may claim more.
inline constexpr uint64_t kMaxDiscSectors = (4ull << 30) / kSectorSize;
inline constexpr uint64_t kMaxStoredRuns = kMaxDiscSectors;
inline constexpr uint64_t kMaxStoredSectorsFileBytes = 8 + 8 * kMaxStoredRuns + kMaxDiscSectors * kSectorSize;
// The index text holds a few lines per file: anything near this size is not one.
inline constexpr uint64_t kMaxIndexBytes = 256u << 20;
inline constexpr size_t kHandleSlots = 8;

struct DiscExtent {
  uint32_t first_sector = 0;
  uint32_t sector_count = 0;
  uint32_t size = 0;
  std::string path;  // as written in the index, '/' separators
};

struct DiscPathEntry {
  uint32_t first_sector = 0;
  uint32_t size = 0;
  bool is_dir = false;
  std::string path;
};

struct StoredRun {
  uint32_t first_sector = 0;
  uint32_t sector_count = 0;
  uint64_t offset = 0;  // of its first sector in the stored bytes
};

struct DiscIndex {
  uint64_t sector_total = 0;  // 0: unknown, reads are not clamped
  std::vector<DiscExtent> extents;  // sorted by first sector
  // reach[i]: the extent among 0..i whose sectors end last, so a sector inside a
  // file is found even when another extent starts within that file's range.
  std::vector<size_t> reach;
  std::map<std::string, DiscPathEntry> paths;  // key: discfs_normalise(path)
  std::map<uint32_t, std::vector<DiscDirEntry>> dirs;
  std::vector<StoredRun> runs;
  std::vector<uint8_t> stored;
};

uint32_t sectors_for_bytes(uint32_t size);

// Lower-cased components joined with '/'.
std::string discfs_normalise(std::string_view path);

// A file name from a disc or an index that is safe as one host path component.
bool identifier_is_safe(std::string_view name);
// Every component safe, and at least one: the path stays below its folder.
bool index_path_is_confined(std::string_view path);

enum class IndexParse { ok, bad_magic, unsafe_path, no_root };
// Fills sector total, extents (sorted), path map and directory map.
IndexParse parse_disc_index(std::string_view text, DiscIndex* index);

// Why an installed folder did not open, for the one line that tells the player.
enum class FolderFault {
  none,
  folder_path,  // the folder's name cannot be made a full path
  index_missing,
  index_unreadable,
  index_too_big,
  index_bad_magic,
  index_no_root,
  unsafe_path,
  sectors_unreadable,
  sectors_too_big,
  sectors_cut,
};
FolderFault index_parse_fault(IndexParse parse);
// The file at fault and why, in the log's words ("_setores.bin cortado ...").
const char* folder_fault_text(FolderFault fault);
// The folder has an index file, whatever its state: it was installed once.
bool folder_fault_has_index(FolderFault fault);

enum class StoredParse { ok, ignored, truncated };
// "_setores.bin" bytes: a missing file or a wrong magic is ignored (no runs);
// fewer run pairs or sector bytes than announced is truncated.
StoredParse parse_stored_sectors(const uint8_t* data, size_t len, DiscIndex* index);

// The extent holding sector s, or -1.
long find_extent(const DiscIndex& index, uint64_t sector);

// Reads bytes of an extent's installed file at an offset: count read (fewer
// when the file ends first) or -1.
using ExtentReader = std::function<int64_t(size_t extent, uint64_t offset, uint8_t* dst, size_t len)>;
// An installed file shorter than its index entry: its missing bytes read as
// zeros, or the whole read fails (for callers that must not run on zeros).
enum class ShortFile { zero_fill, fail };
int64_t store_read(const DiscIndex& index, uint32_t first_sector, uint32_t offset, uint8_t* dst, uint32_t len,
                   const ExtentReader& read_file, ShortFile short_file = ShortFile::zero_fill);

struct HandleSlotState {
  int64_t extent = 0;
  bool open = false;
  uint64_t stamp = 0;
};
// The slot to use for an extent: the one already holding it, else the first
// empty one, else the least recently used.
size_t pick_handle_slot(const std::array<HandleSlotState, kHandleSlots>& slots, int64_t extent, bool* reuse);

// Memory copy of the installed files: each file at a 4096-aligned offset.
inline constexpr uint64_t kMaxStoreCopyBytes = 3ull << 30;
inline constexpr uint64_t kStoreCopyHeadroom = 3ull << 29;
std::vector<uint64_t> plan_store_copy(const std::vector<DiscExtent>& extents, uint64_t* total);
bool store_copy_allowed(uint64_t total, uint64_t available_physical);
