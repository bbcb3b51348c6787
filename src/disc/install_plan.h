// The installer's work on bytes: the directory walk over any lister, which file
// owns which sectors, the sectors outside every file, and the two index files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "disc/iso9660.h"

// A directory this deep below the root is recorded but not entered.
inline constexpr int kMaxWalkDepth = 33;
// Far more than any disc holds: a crafted tree of directories that contain
// themselves must not grow (or be re-read) without end.
inline constexpr size_t kMaxWalkEntries = 1u << 18;
inline constexpr uint64_t kMaxWalkDirectoryBytes = 256u << 20;
// The paths the walk keeps: deep long names over one big directory must not
// fill the memory before the entry budget runs out.
inline constexpr uint64_t kMaxWalkPathBytes = 32u << 20;
inline constexpr uint32_t kGapChunkSectors = 512;

struct IsoWalkEntry {
  std::string path;  // below the root, '/' separators
  uint32_t first_sector = 0;
  uint32_t size = 0;
  bool is_dir = false;
  bool unsafe_name = false;  // the identifier cannot be a host file name as it is
};

using DiscLister = std::function<std::vector<DiscDirEntry>(uint32_t first_sector, uint32_t length)>;
struct WalkBudget {
  size_t entries = kMaxWalkEntries;
  uint64_t directory_bytes = kMaxWalkDirectoryBytes;
  uint64_t path_bytes = kMaxWalkPathBytes;
};
// Appends the directory's entries in pre-order. False when the budget ran out or
// a directory is longer than a directory may be (the list is then incomplete).
bool iso_walk_tree_with(const DiscLister& list, const std::string& base, uint32_t first_sector, uint32_t length,
                        std::vector<IsoWalkEntry>& out, int depth, WalkBudget* budget);

enum class InstallAction { make_dir, copy, create_empty, skip };
struct InstallExtent {
  uint32_t first_sector = 0;
  uint32_t sector_count = 0;
};
struct InstallPlan {
  std::vector<InstallAction> actions;  // one per walk entry
  std::vector<InstallExtent> extents;  // sorted by first sector, then count
  uint64_t total_bytes = 0;            // every file entry's size, duplicates included
};
// Which entry writes which host file: the first file at a first sector owns it;
// a file of size 0 owns no sectors and is always created empty.
InstallPlan plan_install(const std::vector<IsoWalkEntry>& walk);

struct GapCollector {
  std::vector<InstallExtent> runs;
  std::vector<uint8_t> bytes;
};
// Appends the chunk's non-zero sectors (sectors counted from first_sector).
void gap_add_chunk(GapCollector& gaps, uint32_t first_sector, const uint8_t* data, uint32_t sectors);
// Reads [first, end) in chunks of 512 sectors; a chunk that does not arrive whole is passed over.
void collect_gap_sectors_with(const DiscByteReader& read, uint32_t first, uint32_t end, GapCollector& gaps);

// Header and run pairs of "_setores.bin"; the sector bytes follow them.
std::vector<uint8_t> stored_sectors_header(const GapCollector& gaps);
std::string format_disc_index(uint64_t image_sectors, uint32_t root_sector, uint32_t root_length,
                              const std::vector<IsoWalkEntry>& walk);

// Copy progress in whole percent of 0..90.
int copy_percent(uint64_t copied, uint64_t total);
