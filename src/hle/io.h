// The game's file descriptors: the table every file function works on, the open
// core, the by-descriptor operations shared by the synchronous and asynchronous
// system functions, and the save-state pair. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc.h"
#include "hle/io_paths.h"

enum IoKind : int32_t {
  kIoDiscFile = 0,    // disc file addressed by sector
  kIoHostFile = 1,    // file in the ms0 folder
  kIoDirectory = 2,   // listing, or a file closed asynchronously that waits for its wait
  kIoRawSectors = 3,  // the whole disc, position in sectors
  kIoModFile = 4,     // a mod's replacement for a disc file
};

// Guest open flags the file functions look at.
inline constexpr int32_t kIoFlagWrite = 0x0002;
inline constexpr int32_t kIoFlagCreate = 0x0200;
inline constexpr int32_t kIoFlagTruncate = 0x0400;

// Last direction a host stream moved: C streams need a seek between a read and a write.
enum class StreamDir : uint8_t { none, read, write };

struct IoFile {
  int32_t kind = kIoDiscFile;
  uint32_t lba = 0;          // first disc sector (disc and mod files)
  uint32_t size = 0;         // bytes (disc and mod files; a mod file over 4 GiB reads as 0xFFFFFFFF)
  int64_t position = 0;      // bytes, or sectors for raw sectors; host files keep theirs in the stream
  int64_t data_offset = 0;   // mod file: where this file's bytes begin in the replacement
  FILE* stream = nullptr;    // host and mod files; owned by the table, not by snapshots
  std::vector<DiscDirEntry> listing;
  uint64_t listing_index = 0;
  bool async_pending = false;
  int64_t async_result = 0;
  bool close_pending = false;  // the wait that collects the result also closes the descriptor
  uint64_t open_seq = 0;       // tells a descriptor from a later one with the same number
  std::wstring host_path;      // host files: "ms0/...", to reopen after a save-state load
  int32_t open_flags = 0;
  StreamDir last_dir = StreamDir::none;
};

struct IoSnap {
  std::map<uint32_t, IoFile> files;             // streams copied as handles, never closed by the snapshot
  std::map<uint32_t, int64_t> host_positions;   // host files with a stream: byte position at capture
  int32_t next_fd = 3;
  std::string current_dir;
};

// --- the table, the counters and the current directory ---
std::map<uint32_t, IoFile>& io_files();
IoFile* io_find(uint32_t fd);
// Takes the next descriptor number and open sequence for a new record.
uint32_t io_add(IoFile file);
const std::string& io_current_dir();
void io_set_current_dir(std::string dir);
GuestPath io_split_path(std::string_view guest_path);

// --- operations (Windows build: they reach the disc) ---
// A descriptor, or an error word (as an unsigned value above 0x7FFFFFFF).
uint32_t io_open_path(std::string_view guest_path, int32_t flags);
// Results as 64-bit values: counts and positions, -1, or an error word sign-extended.
int64_t io_read_fd(uint32_t fd, uint32_t buffer, uint32_t length);
int64_t io_seek_fd(uint32_t fd, int64_t offset, int32_t whence);
int64_t io_close_fd(uint32_t fd);
uint32_t io_list_dir(std::string_view guest_path);

// --- save states ---
std::shared_ptr<IoSnap> io_snapshot();
void io_restore(const IoSnap& snap);

// 64-bit stream positions: long is 32-bit on Windows.
inline int stream_seek64(FILE* f, int64_t offset, int origin) {
#ifdef _WIN32
  return _fseeki64(f, offset, origin);
#else
  return fseeko(f, offset, origin);
#endif
}
inline int64_t stream_tell64(FILE* f) {
#ifdef _WIN32
  return _ftelli64(f);
#else
  return ftello(f);
#endif
}

// An error word as the 64-bit result the by-descriptor operations give.
inline int64_t io_error64(uint32_t word) { return static_cast<int32_t>(word); }
