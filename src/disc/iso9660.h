// ISO 9660 parsing on bytes: the volume descriptor, the directory-record walk,
// path lookups and listings over any sector reader. No file access here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc.h"

inline constexpr uint64_t kVolumeDescriptorOffset = 0x8000;
// A directory longer than this is treated as damaged: a crafted length must not
// make every lookup allocate gigabytes. Real discs stay far below it.
inline constexpr uint32_t kMaxDirectoryBytes = 4u << 20;
// The memory copy of an image is made for sizes up to this.
inline constexpr uint64_t kMaxImageCopyBytes = 4ull << 30;
inline constexpr uint64_t kImageChunkBytes = 4u << 20;

struct IsoRoot {
  uint32_t first_sector = 0;
  uint32_t length = 0;
};

// True when the 2048-byte sector carries "CD001"; fills the root directory.
bool parse_volume_descriptor(const uint8_t* sector, size_t len, IsoRoot* root);

struct IsoRecord {
  std::string_view ident;  // raw identifier bytes, version included
  uint32_t first_sector = 0;
  uint32_t size = 0;
  bool is_dir = false;
};

// Steps to the next record from *offset. A zero length byte skips to the next
// sector; a record of 33 bytes or less, or one overrunning the buffer or its own
// length with its identifier, ends the walk (false).
bool iso_next_record(const uint8_t* dir, size_t len, size_t* offset, IsoRecord* rec);

// The listing of one directory's bytes, in disc order.
std::vector<DiscDirEntry> iso_parse_directory(const uint8_t* dir, size_t len);
// The record whose identifier (before ';') equals the component, ignoring case.
bool iso_find_in_directory(const uint8_t* dir, size_t len, std::string_view component, IsoRecord* out);

// Path components between '/' and '\', empty ones dropped.
std::vector<std::string_view> split_disc_path(std::string_view path);

// Reads bytes of the disc; gives the count delivered or -1.
using DiscByteReader = std::function<int64_t(uint32_t first_sector, uint32_t offset, void* dst, uint32_t len)>;

int iso_lookup_with(const DiscByteReader& read, IsoRoot root, std::string_view path, uint32_t* first_sector,
                    uint32_t* size, bool* is_dir);
std::vector<DiscDirEntry> iso_list_with(const DiscByteReader& read, uint32_t first_sector, uint32_t length);

bool iso_copy_allowed(uint64_t image_size);
size_t iso_chunk_count(uint64_t image_size);
// Chunk indices [first, last] that a byte range touches (len > 0).
void iso_chunk_span(uint64_t pos, uint64_t len, size_t* first, size_t* last);
// Whether every chunk a byte range touches (len > 0) is marked loaded (1) in
// ready: a read from a memory copy still being filled needs all of them.
bool iso_span_loaded(const std::atomic<uint8_t>* ready, uint64_t pos, uint64_t len);
