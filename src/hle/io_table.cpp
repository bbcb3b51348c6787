// The descriptor table with its counters and the current directory, and the
// save-state pair that copies and puts them back.
#include "hle/extension_hooks.h"
#include "hle/io.h"
#include "runtime/safe_files.h"

namespace {

struct IoState {
  std::map<uint32_t, IoFile> files;
  uint32_t next_fd = 3;  // 0, 1 and 2 are never handed out; numbers are not reused
  uint64_t open_seq = 0;
  std::string current_dir = kInitialCurrentDir;
};
IoState g_io;

// The live stream of this record when it is still the one the snapshot saw
// (same number, same open, same handle).
FILE* live_stream_for(uint32_t fd, const IoFile& snapped) {
  IoFile* live = io_find(fd);
  if (live && live->stream && live->open_seq == snapped.open_seq && live->stream == snapped.stream) {
    return live->stream;
  }
  return nullptr;
}

FILE* reopen_stream(const IoFile& f, int64_t* data_offset) {
  if (f.kind == kIoHostFile) return fs_open(f.host_path, (f.open_flags & kIoFlagWrite) ? "r+b" : "rb");
  if (f.kind == kIoModFile) {
    FILE* stream = nullptr;
    uint64_t ignored_size = 0;
    if (g_disc_file_replacements.open(f.lba, &stream, data_offset, &ignored_size)) return stream;
  }
  return nullptr;
}

}  // namespace

std::map<uint32_t, IoFile>& io_files() { return g_io.files; }

IoFile* io_find(uint32_t fd) {
  auto it = g_io.files.find(fd);
  return it == g_io.files.end() ? nullptr : &it->second;
}

uint32_t io_add(IoFile file) {
  file.open_seq = ++g_io.open_seq;
  uint32_t fd = g_io.next_fd++;
  g_io.files[fd] = std::move(file);
  return fd;
}

const std::string& io_current_dir() { return g_io.current_dir; }

void io_set_current_dir(std::string dir) { g_io.current_dir = std::move(dir); }

GuestPath io_split_path(std::string_view guest_path) { return split_guest_path(guest_path, g_io.current_dir); }

std::shared_ptr<IoSnap> io_snapshot() {
  auto snap = std::make_shared<IoSnap>();
  snap->files = g_io.files;
  for (const auto& [fd, f] : g_io.files) {
    if (f.kind == kIoHostFile && f.stream) snap->host_positions[fd] = stream_tell64(f.stream);
  }
  snap->next_fd = static_cast<int32_t>(g_io.next_fd);
  snap->current_dir = g_io.current_dir;
  return snap;
}

void io_restore(const IoSnap& snap) {
  for (auto& [fd, live] : g_io.files) {
    if (!live.stream) continue;
    auto it = snap.files.find(fd);
    bool kept = it != snap.files.end() && it->second.open_seq == live.open_seq && it->second.stream == live.stream;
    if (!kept) {
      fclose(live.stream);
      live.stream = nullptr;
    }
  }
  std::map<uint32_t, IoFile> files;
  for (const auto& [fd, snapped] : snap.files) {
    IoFile f = snapped;
    f.last_dir = StreamDir::none;  // every kept or reopened stream is positioned below or fresh
    if (snapped.stream) {
      f.stream = live_stream_for(fd, snapped);
      if (!f.stream) f.stream = reopen_stream(f, &f.data_offset);
      auto pos = snap.host_positions.find(fd);
      if (f.kind == kIoHostFile && f.stream && pos != snap.host_positions.end()) {
        stream_seek64(f.stream, pos->second, SEEK_SET);
      }
    }
    files[fd] = std::move(f);
  }
  g_io.files = std::move(files);
  g_io.next_fd = static_cast<uint32_t>(snap.next_fd);
  g_io.current_dir = snap.current_dir;
}
