/*
 * Turns the installed folder's two index files into a DiscIndex and serves disc bytes from it.
 * parse_disc_index fills the path map, the extent list sorted by first sector with its reach
 * table, and the per-directory listings. parse_stored_sectors adds the runs of stored sector
 * bytes. store_read walks a byte range piece by piece: a piece inside an extent comes from that
 * extent's file through the caller's reader, and a piece in a gap is zero-filled and then overlaid
 * with any stored runs. find_extent needs sort_extents to have run first, and build_directory_map
 * needs the complete path map.
 */
#include "disc/disc_index.h"
#include "disc/iso9660.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "runtime/ascii.h"
#include "runtime/text_lines.h"

namespace {

// Saturation limit for the "#setores" total: 2^32 sectors, one past the largest 32-bit sector
// number.
constexpr uint64_t kMaxSectorTotal = 1ull << 32;  // sector numbers are 32-bit
// Each file's place in the memory copy is rounded up to this, so a 1-byte file takes 4096 bytes
// and a 4097-byte file takes 8192.
constexpr uint64_t kStoreCopyAlign = 4096;


// Little-endian: the bytes 01 00 00 00 give 1.
uint32_t read_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Unsigned decimal after leading blanks, saturating at the limit; *pos moves past it.
uint64_t read_decimal(std::string_view line, size_t* pos, uint64_t limit) {
  // With no digits after the blanks it returns 0, and *pos is left just past the blanks.
  size_t i = *pos;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  uint64_t v = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    uint64_t digit = uint64_t(line[i] - '0');
    // The test v > (limit - digit) / 10 holds exactly when v * 10 + digit would exceed limit. For
    // limit UINT32_MAX, v 429496729 and digit 6, the bound is 429496728, so v becomes the limit.
    // It then stays there for any further digits, which are still consumed.
    v = (v > (limit - digit) / 10) ? limit : v * 10 + digit;
    i++;
  }
  *pos = i;
  return v;
}

// Summed in 64 bits, so an extent ending at sector 2^32 does not wrap to 0.
uint64_t extent_end(const DiscExtent& e) { return uint64_t(e.first_sector) + e.sector_count; }

std::string_view last_component(std::string_view path) {
  size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// Builds reach as a running maximum of extent ends, keeping the earliest extent on ties. For
// extents [0,10), [2,4) and [5,6), reach is 0, 0, 0, so sector 7 is still traced to the first
// extent.
void sort_extents(DiscIndex* index) {
  std::stable_sort(index->extents.begin(), index->extents.end(),
                   [](const DiscExtent& a, const DiscExtent& b) { return a.first_sector < b.first_sector; });
  index->reach.resize(index->extents.size());
  size_t best = 0;
  for (size_t i = 0; i < index->extents.size(); i++) {
    if (i == 0 || extent_end(index->extents[i]) > extent_end(index->extents[best])) best = i;
    index->reach[i] = best;
  }
}

// Each non-root key whose parent key exists is listed under the parent's first sector; top-level
// keys have "" (the root) as parent. Entries whose parent is missing stay findable by lookup but
// appear in no listing. Names come from entry.path, so they keep their written case.
void build_directory_map(DiscIndex* index) {
  for (const auto& [key, entry] : index->paths) {
    if (key.empty()) continue;
    size_t slash = key.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : key.substr(0, slash);
    auto it = index->paths.find(parent);
    if (it == index->paths.end()) continue;
    DiscDirEntry child;
    child.name = std::string(last_component(entry.path));
    child.is_dir = entry.is_dir;
    child.size = entry.size;
    child.first_sector = entry.first_sector;
    index->dirs[it->second.first_sector].push_back(std::move(child));
  }
  // The directory a listing belongs to: the first directory in key order at that sector.
  std::map<uint32_t, const DiscPathEntry*> dir_at;
  for (const auto& [key, entry] : index->paths)
    if (entry.is_dir) dir_at.emplace(entry.first_sector, &entry);
  for (auto& [sector, list] : index->dirs) {
    auto it = dir_at.find(sector);
    // When the parent at that sector is a file entry, dir_at has nothing there and the root's size
    // and sector are used. The root exists because parse_disc_index checks for it before calling.
    const DiscPathEntry& self = it != dir_at.end() ? *it->second : index->paths.begin()->second;
    DiscDirEntry dot{".", true, self.size, self.first_sector};
    DiscDirEntry dotdot{"..", true, self.size, self.first_sector};
    // Both dot entries carry the directory's own sector and size, and they head the list.
    list.insert(list.begin(), {dot, dotdot});
  }
}

}  // namespace

// Rounds up in 64 bits: 0 gives 0, 2048 gives 1, 2049 gives 2, and sizes near UINT32_MAX do not
// wrap.
uint32_t sectors_for_bytes(uint32_t size) { return uint32_t((uint64_t(size) + kSectorSize - 1) / kSectorSize); }

// A path with no components gives "", the root's key.
std::string discfs_normalise(std::string_view path) {
  std::string key;
  for (std::string_view part : split_disc_path(path)) {
    if (!key.empty()) key += '/';
    for (char c : part) key += ascii_lower(c);
  }
  return key;
}

bool identifier_is_safe(std::string_view name) {
  // Separators, drive colons and the characters no Windows file name may hold:
  // refused here, before the installer has copied the files that come first.
  constexpr std::string_view kRefused = "/\\:<>\"|?*";
  // These would name the folder itself or its parent.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (kRefused.find(c) != std::string_view::npos || uint8_t(c) < 0x20) return false;
  return true;
}

// A path with no components is refused, so a confined path always names something below the
// folder.
bool index_path_is_confined(std::string_view path) {
  std::vector<std::string_view> parts = split_disc_path(path);
  if (parts.empty()) return false;
  for (std::string_view part : parts)
    if (!identifier_is_safe(part)) return false;
  return true;
}

IndexParse parse_disc_index(std::string_view text, DiscIndex* index) {
  constexpr size_t kMagicLen = sizeof(kIndexMagic) - 1;
  constexpr std::string_view kSectorsTag = "#setores ";
  // Only the prefix is checked. The magic line itself is then skipped by the loop because it
  // starts with neither "D " nor "F ".
  if (text.substr(0, kMagicLen) != kIndexMagic) return IndexParse::bad_magic;
  std::set<uint32_t> extent_starts;
  LineReader lines{text};
  std::string_view line;
  while (lines.next(&line)) {
    line = without_cr(line);
    if (line.substr(0, kSectorsTag.size()) == kSectorsTag) {
      size_t at = kSectorsTag.size();
      // A later "#setores" line replaces an earlier one.
      index->sector_total = read_decimal(line, &at, kMaxSectorTotal);
      continue;
    }
    // Blank lines, comments and any other lines shorter than 5 characters or not starting with "D
    // " or "F " are skipped.
    if (line.size() < 5 || (line[0] != 'D' && line[0] != 'F') || line[1] != ' ') continue;
    size_t at = 2;
    DiscPathEntry entry;
    // read_decimal saturates at UINT32_MAX, so the cast cannot wrap.
    entry.first_sector = uint32_t(read_decimal(line, &at, UINT32_MAX));
    entry.size = uint32_t(read_decimal(line, &at, UINT32_MAX));
    // Exactly one space is skipped, so "D 22 2048 " gives the empty path, the root.
    if (at < line.size() && line[at] == ' ') at++;
    entry.path = std::string(line.substr(std::min(at, line.size())));
    entry.is_dir = line[0] == 'D';
    // Only file paths are checked for confinement; directory paths are not joined to the folder
    // here.
    if (!entry.is_dir) {
      // Joined to the folder when read: it must not lead outside it.
      if (!index_path_is_confined(entry.path)) return IndexParse::unsafe_path;
      // An empty file owns no sectors; it must not hide a real file starting there.
      if (entry.size > 0 && extent_starts.insert(entry.first_sector).second)
        index->extents.push_back({entry.first_sector, sectors_for_bytes(entry.size), entry.size, entry.path});
    }
    // A later line whose path differs only in case replaces the earlier entry.
    index->paths[discfs_normalise(entry.path)] = std::move(entry);
  }
  sort_extents(index);
  // The root's key "" sorts first in the map, so checking begin() is enough. On this or an earlier
  // failure return, the index keeps what was filled so far.
  if (index->paths.empty() || !index->paths.begin()->first.empty()) return IndexParse::no_root;
  build_directory_map(index);
  return IndexParse::ok;
}

FolderFault index_parse_fault(IndexParse parse) {
  switch (parse) {
    case IndexParse::ok: return FolderFault::none;
    case IndexParse::bad_magic: return FolderFault::index_bad_magic;
    case IndexParse::unsafe_path: return FolderFault::unsafe_path;
    case IndexParse::no_root: return FolderFault::index_no_root;
  }
  // Reached only for values outside the enumerators.
  return FolderFault::index_bad_magic;
}

const char* folder_fault_text(FolderFault fault) {
  switch (fault) {
    case FolderFault::none: return "";
    case FolderFault::folder_path: return "o nome da pasta nao forma um caminho completo";
    case FolderFault::index_missing: return "_disco.tsv nao existe";
    case FolderFault::index_unreadable: return "_disco.tsv nao pode ser lido";
    case FolderFault::index_too_big: return "_disco.tsv e grande demais para um indice";
    case FolderFault::index_bad_magic: return "_disco.tsv malformado: nao comeca com #hallowmere-disco 1";
    case FolderFault::index_no_root: return "_disco.tsv malformado: falta a linha da raiz";
    case FolderFault::unsafe_path: return "_disco.tsv tem um caminho que leva para fora da pasta";
    case FolderFault::sectors_unreadable: return "_setores.bin nao pode ser lido";
    case FolderFault::sectors_too_big: return "_setores.bin e grande demais para um disco";
    case FolderFault::sectors_cut: return "_setores.bin cortado: tem menos bytes do que o seu cabecalho anuncia";
  }
  return "";
}

bool folder_fault_has_index(FolderFault fault) {
  // folder_path and index_missing mean no index file was reached; every other fault came from
  // reading or parsing one.
  return fault != FolderFault::none && fault != FolderFault::folder_path && fault != FolderFault::index_missing;
}

// Layout: 4-byte magic, LE32 run count, one LE32 pair (first sector, sector count) per run, then
// every run's sector bytes back to back in run order. The index is changed only on ok.
StoredParse parse_stored_sectors(const uint8_t* data, size_t len, DiscIndex* index) {
  if (len < 8 || memcmp(data, kStoredSectorsMagic, 4) != 0) return StoredParse::ignored;
  uint64_t run_count = read_le32(data + 4);
  // Computed in 64 bits, so 8 + 8 * run_count cannot overflow.
  if (run_count > kMaxStoredRuns || 8 + 8 * run_count > len) return StoredParse::truncated;
  std::vector<StoredRun> runs;
  runs.reserve(size_t(run_count));
  uint64_t sectors = 0;
  for (uint64_t i = 0; i < run_count; i++) {
    const uint8_t* pair = data + 8 + 8 * i;
    // The offset is the byte count of the runs before it: runs (100,2) and (300,1) get offsets 0
    // and 4096, followed by 6144 bytes of data after a 24-byte header.
    StoredRun run{read_le32(pair), read_le32(pair + 4), sectors * kSectorSize};
    sectors += run.sector_count;
    if (sectors > kMaxDiscSectors) return StoredParse::truncated;
    runs.push_back(run);
  }
  uint64_t bytes_at = 8 + 8 * run_count;
  uint64_t bytes = sectors * kSectorSize;
  // bytes_at <= len was already checked, so the subtraction cannot wrap. Bytes beyond the
  // announced data are accepted.
  if (bytes > len - bytes_at) return StoredParse::truncated;
  index->runs = std::move(runs);
  index->stored.assign(data + bytes_at, data + bytes_at + bytes);
  return StoredParse::ok;
}

long find_extent(const DiscIndex& index, uint64_t sector) {
  const auto& ex = index.extents;
  auto it = std::upper_bound(ex.begin(), ex.end(), sector,
                             [](uint64_t s, const DiscExtent& e) { return s < e.first_sector; });
  if (it == ex.begin()) return -1;
  // last is the final extent starting at or before the sector. An extent starting later can never
  // hold it.
  size_t last = size_t(it - ex.begin()) - 1;
  size_t widest = index.reach[last];
  uint64_t pos = sector * kSectorSize;
  auto holds = [&](size_t i) { return sector < extent_end(ex[i]); };
  // Tests the file's real byte size, not its rounded sector span. pos is never below the extent's
  // start here, so the subtraction cannot wrap.
  auto has_bytes = [&](size_t i) { return pos - uint64_t(ex[i].first_sector) * kSectorSize < ex[i].size; };
  // Overlapping extents hold the same disc bytes; prefer one with file data there.
  if (holds(last) && has_bytes(last)) return long(last);
  if (holds(widest) && has_bytes(widest)) return long(widest);
  if (holds(last)) return long(last);
  if (holds(widest)) return long(widest);
  return -1;
}

int64_t store_read(const DiscIndex& index, uint32_t first_sector, uint32_t offset, uint8_t* dst, uint32_t len,
                   const ExtentReader& read_file, ShortFile short_file) {
  uint64_t p = uint64_t(first_sector) * kSectorSize + offset;
  uint64_t want = len;
  // Only a known total clamps. A start at or past the end returns 0, and a read crossing the end
  // is shortened.
  if (index.sector_total != 0) {
    uint64_t end = index.sector_total * kSectorSize;
    if (p >= end) return 0;
    want = std::min(want, end - p);
  }
  uint64_t done = 0;
  while (done < want) {
    uint64_t s = p / kSectorSize;
    uint8_t* out = dst + done;
    uint64_t piece;
    long e = find_extent(index, s);
    if (e >= 0) {
      const DiscExtent& ext = index.extents[size_t(e)];
      uint64_t start = uint64_t(ext.first_sector) * kSectorSize;
      // The piece runs to the extent's last sector, so the bytes past the file's size in that
      // sector read as zeros.
      piece = std::min(want - done, extent_end(ext) * kSectorSize - p);
      // Zeroed first, so any bytes a short reader leaves unwritten read as zero under zero_fill.
      memset(out, 0, size_t(piece));
      uint64_t rel = p - start;
      if (rel < ext.size) {
        uint64_t data = std::min(piece, uint64_t(ext.size) - rel);
        int64_t got = read_file(size_t(e), rel, out, size_t(data));
        // Bytes already written to dst stay when the read fails.
        if (got < 0 || (short_file == ShortFile::fail && uint64_t(got) < data)) return -1;
      }
    } else {
      auto next = std::upper_bound(index.extents.begin(), index.extents.end(), s,
                                   [](uint64_t v, const DiscExtent& x) { return v < x.first_sector; });
      uint64_t gap_end;
      if (next != index.extents.end()) gap_end = uint64_t(next->first_sector) * kSectorSize;
      else if (index.sector_total != 0) gap_end = index.sector_total * kSectorSize;
      else gap_end = (s + 1) * kSectorSize;
      piece = std::min(want - done, gap_end - p);
      memset(out, 0, size_t(piece));
      // Each run overlapping [p, p+piece) is copied from its offset plus the distance into the
      // run. For a run at sector 100 with offset 4096 and p at 100*2048+1000, the copy starts at
      // stored byte 5096.
      for (const StoredRun& run : index.runs) {
        uint64_t run_lo = uint64_t(run.first_sector) * kSectorSize;
        uint64_t run_hi = run_lo + uint64_t(run.sector_count) * kSectorSize;
        uint64_t lo = std::max(run_lo, p), hi = std::min(run_hi, p + piece);
        if (lo < hi) memcpy(out + (lo - p), index.stored.data() + run.offset + (lo - run_lo), size_t(hi - lo));
      }
    }
    p += piece;
    done += piece;
  }
  // Always the clamped length: every iteration adds its piece.
  return int64_t(done);
}

size_t pick_handle_slot(const std::array<HandleSlotState, kHandleSlots>& slots, int64_t extent, bool* reuse) {
  for (size_t i = 0; i < slots.size(); i++)
    if (slots[i].open && slots[i].extent == extent) {
      *reuse = true;
      return i;
    }
  *reuse = false;
  for (size_t i = 0; i < slots.size(); i++)
    if (!slots[i].open) return i;
  // All slots are open with other extents: the lowest stamp is evicted, the earliest slot winning
  // ties.
  size_t oldest = 0;
  for (size_t i = 1; i < slots.size(); i++)
    if (slots[i].stamp < slots[oldest].stamp) oldest = i;
  return oldest;
}

// Offsets are parallel to extents. Sizes 1, 5000 and 0 give offsets 0, 4096 and 12288 with a total
// of 12288, so an empty file shares the next file's offset.
std::vector<uint64_t> plan_store_copy(const std::vector<DiscExtent>& extents, uint64_t* total) {
  std::vector<uint64_t> offsets;
  uint64_t at = 0;
  for (const DiscExtent& e : extents) {
    offsets.push_back(at);
    at += (uint64_t(e.size) + kStoreCopyAlign - 1) / kStoreCopyAlign * kStoreCopyAlign;
  }
  *total = at;
  return offsets;
}

bool store_copy_allowed(uint64_t total, uint64_t available_physical) {
  // kStoreCopyHeadroom is 1.5 GiB, so a 2 GiB copy needs 3.5 GiB of available physical memory, and
  // an empty total is refused.
  return total >= 1 && total <= kMaxStoreCopyBytes && available_physical >= total + kStoreCopyHeadroom;
}
