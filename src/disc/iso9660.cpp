/*
 * Reads an ISO 9660 image through a caller-supplied sector reader. parse_volume_descriptor takes
 * the root directory's extent from the descriptor sector, and iso_next_record walks the
 * variable-length records of one directory buffer; listing and lookup are both built on that walk.
 * A path lookup starts at the root extent, loads each directory whole with read_directory and
 * descends one component at a time, so nothing is shared between calls but the root passed in.
 * parse_lbn_path takes a sector and a size written in hex inside the path itself. The chunk
 * helpers map byte ranges onto fixed-size chunks of an in-memory image copy that has one ready
 * flag per chunk.
 */
#include "disc/iso9660.h"

#include <cstring>

#include "runtime/ascii.h"

namespace {

// A record must be longer than this to hold any identifier, because the identifier length sits at
// byte 32 and the identifier follows it.
constexpr size_t kRecordFixedBytes = 33;  // identifier starts here
// Bit in the record's flags byte (offset 25) that marks a directory.
constexpr uint8_t kFlagDirectory = 0x02;
// Markers that parse_lbn_path searches for; hex digits follow each one.
constexpr char kLbnMarker[] = "sce_lbn0x";
constexpr char kSizeMarker[] = "_size0x";

// Assembles the value from bytes, so the result is the same whatever the host byte order; used for
// the little-endian halves of ISO's both-endian fields.
uint32_t read_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}


// Drops the version suffix, so "README.TXT;1" gives "README.TXT"; an identifier without ';' is
// returned whole.
std::string_view stem_of(std::string_view ident) {
  size_t semi = ident.find(';');
  return semi == std::string_view::npos ? ident : ident.substr(0, semi);
}

// The single bytes 0 and 1 are the identifiers ISO 9660 gives to the directory itself and to its
// parent.
bool is_self_or_parent(std::string_view ident) {
  return ident.size() == 1 && (ident[0] == '\0' || ident[0] == '\1');
}

// ASCII-only case folding; the lengths must match exactly before any character is compared.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Reads leading hex digits of either case and stops at the first other character, so "1A_x" gives
// 26 and text without digits gives 0; more than eight digits wrap modulo 2^32.
uint32_t read_hex(std::string_view text) {
  uint32_t v = 0;
  for (char c : text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
    else break;
    v = v * 16 + digit;
  }
  return v;
}

// The whole directory in a zero-filled buffer; empty when its length is 0 or
// beyond what a directory may be.
std::vector<uint8_t> read_directory(const DiscByteReader& read, uint32_t first_sector, uint32_t length) {
  std::vector<uint8_t> dir;
  // An empty buffer returned here is walked as a directory with no records.
  if (length == 0 || length > kMaxDirectoryBytes) return dir;
  // Bytes the reader leaves unwritten stay zero, and the record walk treats zeros as padding.
  dir.assign(length, 0);
  read(first_sector, 0, dir.data(), length);
  return dir;
}

}  // namespace

bool parse_volume_descriptor(const uint8_t* sector, size_t len, IsoRoot* root) {
  // The length check comes before any offset is read. The root directory record starts at byte
  // 156, so its extent (158) and data length (166) come from the little-endian halves.
  if (len < kSectorSize || memcmp(sector + 1, "CD001", 5) != 0) return false;
  root->first_sector = read_le32(sector + 158);
  root->length = read_le32(sector + 166);
  return true;
}

bool iso_next_record(const uint8_t* dir, size_t len, size_t* offset, IsoRecord* rec) {
  size_t d = *offset;
  while (d < len && dir[d] == 0) d = (d / kSectorSize + 1) * kSectorSize;  // sector padding
  if (d >= len) return false;
  size_t rec_len = dir[d];
  // Stops the walk when a record is too short for an identifier or runs past the buffer, so
  // nothing beyond len is read.
  if (rec_len <= kRecordFixedBytes || d + rec_len > len) return false;
  size_t ident_len = dir[d + 32];
  if (kRecordFixedBytes + ident_len > rec_len) return false;
  // The view points into dir, so rec->ident is valid only while that buffer lives.
  rec->ident = std::string_view(reinterpret_cast<const char*>(dir + d + kRecordFixedBytes), ident_len);
  rec->first_sector = read_le32(dir + d + 2);
  rec->size = read_le32(dir + d + 10);
  rec->is_dir = (dir[d + 25] & kFlagDirectory) != 0;
  *offset = d + rec_len;
  return true;
}

// Each record up to the first malformed one becomes an entry; the self and parent records are
// named "." and "..", and other names lose their ;version suffix.
std::vector<DiscDirEntry> iso_parse_directory(const uint8_t* dir, size_t len) {
  std::vector<DiscDirEntry> out;
  size_t offset = 0;
  IsoRecord rec;
  while (iso_next_record(dir, len, &offset, &rec)) {
    DiscDirEntry e;
    if (rec.ident.size() == 1 && rec.ident[0] == '\0') e.name = ".";
    else if (rec.ident.size() == 1 && rec.ident[0] == '\1') e.name = "..";
    else e.name = std::string(stem_of(rec.ident));
    e.is_dir = rec.is_dir;
    e.size = rec.size;
    e.first_sector = rec.first_sector;
    out.push_back(std::move(e));
  }
  return out;
}

// A linear scan in disc order where the first match wins; the self and parent records are skipped,
// so their one-byte identifiers are never compared.
bool iso_find_in_directory(const uint8_t* dir, size_t len, std::string_view component, IsoRecord* out) {
  size_t offset = 0;
  IsoRecord rec;
  while (iso_next_record(dir, len, &offset, &rec)) {
    if (is_self_or_parent(rec.ident)) continue;
    if (equal_ignoring_case(stem_of(rec.ident), component)) {
      *out = rec;
      return true;
    }
  }
  return false;
}

// Both separators are accepted and runs of them collapse, so "/a//b\c/" gives a, b, c, and an
// empty or separator-only path gives no parts; the views point into path.
std::vector<std::string_view> split_disc_path(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && (path[i] == '/' || path[i] == '\\')) i++;
    size_t start = i;
    while (i < path.size() && path[i] != '/' && path[i] != '\\') i++;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }
  return parts;
}

// Both markers must appear, in either order. Each value comes from the hex digits right after its
// marker; sizeof counts the terminating NUL, hence the - 1, and a marker with no digits after it
// gives 0.
bool parse_lbn_path(std::string_view path, uint32_t* first_sector, uint32_t* size) {
  size_t lbn = path.find(kLbnMarker);
  size_t sz = path.find(kSizeMarker);
  if (lbn == std::string_view::npos || sz == std::string_view::npos) return false;
  *first_sector = read_hex(path.substr(lbn + sizeof(kLbnMarker) - 1));
  *size = read_hex(path.substr(sz + sizeof(kSizeMarker) - 1));
  return true;
}

// Returns 0 with the final extent, or -1 when a component is missing or the path goes on below a
// file. An empty path resolves to the root as a directory. Each step reads a whole directory
// again.
int iso_lookup_with(const DiscByteReader& read, IsoRoot root, std::string_view path, uint32_t* first_sector,
                    uint32_t* size, bool* is_dir) {
  uint32_t cur_sector = root.first_sector, cur_len = root.length;
  bool cur_dir = true;
  for (std::string_view component : split_disc_path(path)) {
    if (!cur_dir) return -1;
    std::vector<uint8_t> dir = read_directory(read, cur_sector, cur_len);
    IsoRecord rec;
    // A directory that is empty, too long or unreadable reaches this point as an empty buffer and
    // makes the lookup fail.
    if (!iso_find_in_directory(dir.data(), dir.size(), component, &rec)) return -1;
    cur_sector = rec.first_sector;
    cur_len = rec.size;
    cur_dir = rec.is_dir;
  }
  *first_sector = cur_sector;
  *size = cur_len;
  *is_dir = cur_dir;
  return 0;
}

std::vector<DiscDirEntry> iso_list_with(const DiscByteReader& read, uint32_t first_sector, uint32_t length) {
  std::vector<uint8_t> dir = read_directory(read, first_sector, length);
  return iso_parse_directory(dir.data(), dir.size());
}

// An empty image, or one larger than kMaxImageCopyBytes, gets no memory copy.
bool iso_copy_allowed(uint64_t image_size) { return image_size >= 1 && image_size <= kMaxImageCopyBytes; }

// Rounds up, so an image one byte longer than a chunk needs 2 chunks.
size_t iso_chunk_count(uint64_t image_size) { return size_t((image_size + kImageChunkBytes - 1) / kImageChunkBytes); }

// Indices are inclusive: with 4 MiB chunks, pos 4194300 and len 10 give first 0 and last 1.
void iso_chunk_span(uint64_t pos, uint64_t len, size_t* first, size_t* last) {
  *first = size_t(pos / kImageChunkBytes);
  *last = size_t((pos + len - 1) / kImageChunkBytes);
}

// ready needs an entry for every chunk in the span. Because the loads use acquire order, a flag
// set by a release store makes that chunk's bytes visible once it reads 1.
bool iso_span_loaded(const std::atomic<uint8_t>* ready, uint64_t pos, uint64_t len) {
  size_t first, last;
  iso_chunk_span(pos, len, &first, &last);
  for (size_t i = first; i <= last; i++)
    if (ready[i].load(std::memory_order_acquire) != 1) return false;
  return true;
}
