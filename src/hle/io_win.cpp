// The game's file descriptors: open, read, write, seek and close by descriptor
// kind, the asynchronous variants (carried out at once, result parked until a
// wait or poll collects it), the fixed answers, and the save-state pair.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/mpeg_hd.h"
#include "hle/extension_hooks.h"
#include "hle/io.h"
#include "runtime/dispatch.h"
#include "runtime/error_words.h"
#include "runtime/hle_args.h"
#include "runtime/safe_files.h"
#include "textures/pctext.h"

namespace {

// Counts every failed open; open_logged prints only while the count is below kLoggedOpenFailures,
// so just the first 30 failures are logged.
unsigned g_failed_opens = 0;

constexpr size_t kGuestPathMax = 1024;
constexpr unsigned kLoggedOpenFailures = 30;

bool io_trace() {
  static const bool on = getenv("IO_TRACE") != nullptr;
  return on;
}

bool is_error_word(uint32_t result) { return result > 0x7FFFFFFF; }

// A read right after a write (or the reverse) on one C stream is undefined
// without a positioning call between them.
void stream_turn(IoFile& f, StreamDir dir) {
  // The zero seek from the current position satisfies the C stream rule without moving; the first
  // access and accesses in the same direction skip it.
  if (f.last_dir != StreamDir::none && f.last_dir != dir) stream_seek64(f.stream, 0, SEEK_CUR);
  f.last_dir = dir;
}

// Any whence other than 0 or 1, not only 2, seeks from the end.
int whence_origin(int32_t whence) { return whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END; }

uint32_t open_disc(const GuestPath& p, int32_t flags, IoFile* out) {
  // A device with no path, such as 'disc0:', opens the whole disc by sector.
  if (p.path.empty()) {
    out->kind = kIoRawSectors;
    return 0;
  }
  uint32_t lba = 0, size = 0;
  // Lookup order: a parsed sector path first, then the disc's file system, then the fmagic
  // fallback for that family's missing backgrounds.
  bool found = parse_lbn_path(p.path, &lba, &size);
  bool is_dir = false;
  if (!found) found = disc_lookup(p.path, &lba, &size, &is_dir) == 0;
  if (!found && is_fmagic_family(p.path)) found = disc_lookup(kFmagicFallback, &lba, &size, &is_dir) == 0;
  if (!found) return kErrIoNotFound;
  // The write check comes after the lookup, so asking to write a missing disc file answers
  // not-found rather than no-permission.
  if (flags & kIoFlagWrite) return kErrIoNoPermission;

  out->kind = kIoDiscFile;
  out->lba = lba;
  out->size = size;
  // Both open hooks run with the disc file's sector even when a replacement follows.
  mpeg_on_file_open(lba);
  g_on_disc_file_open(lba);
  FILE* stream = nullptr;
  int64_t data_offset = 0;
  uint64_t repl_size = 0;
  // With a replacement the record keeps the disc lba, which reopen_stream uses after a save-state
  // load, and reads come from the replacement stream.
  if (g_disc_file_replacements.open(lba, &stream, &data_offset, &repl_size)) {
    out->kind = kIoModFile;
    out->stream = stream;
    out->data_offset = data_offset;
    out->size = repl_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(repl_size);
  }
  return 0;
}

uint32_t open_host(const GuestPath& p, int32_t flags, IoFile* out) {
  std::wstring host;
  if (!ms0_host_path(p.path, &host)) return kErrIoNotFound;
  // An entry that is or passes through a link is neither opened nor made.
  const Ms0Reach reach = ms0_entry_reach(host);
  if (reach == Ms0Reach::kRefused) return kErrIoNotFound;
  // Read-only without the write flag; with it, truncate selects 'w+b' and otherwise 'r+b', which
  // needs the file to exist.
  const char* mode = !(flags & kIoFlagWrite) ? "rb" : (flags & kIoFlagTruncate) ? "w+b" : "r+b";
  FILE* stream = nullptr;
  // A missing entry is made only with the create flag and is then opened 'w+b' whatever the write
  // flag; without create the open fails as not-found.
  if (reach == Ms0Reach::kInPlace) stream = fs_open(host, mode);
  else if ((flags & kIoFlagCreate) && ms0_create_new_file(host)) stream = fs_open(host, "w+b");
  if (!stream) return kErrIoNotFound;
  out->kind = kIoHostFile;
  out->stream = stream;
  out->host_path = host;
  return 0;
}

uint32_t open_logged(std::string_view guest_path, int32_t flags) {
  uint32_t result = io_open_path(guest_path, flags);
  if (is_error_word(result) && g_failed_opens++ < kLoggedOpenFailures) {
    fprintf(stderr, "[io] ERRO ao abrir '%.*s' (flags %x) -> %08x\n", static_cast<int>(guest_path.size()),
            guest_path.data(), static_cast<unsigned>(flags), result);
  }
  return result;
}

// A second park before collection overwrites the earlier result.
void park(IoFile& f, int64_t result) {
  f.async_pending = true;
  f.async_result = result;
}

int64_t read_disc_file(IoFile& f, uint32_t buffer, uint32_t length) {
  // Reads stop at the file's end: with size 1000, position 900 and length 512, n is 100; a
  // position at or past the end returns 0.
  if (f.position >= f.size) return 0;
  uint32_t n = static_cast<uint32_t>(std::min<int64_t>(length, f.size - f.position));
  uint32_t before = static_cast<uint32_t>(f.position);
  uint8_t* dst = guest_ptr(buffer);
  int64_t got = disc_read(f.lba, before, dst, n);
  if (got < 0) return -1;
  // A damaged image may end inside the file: the missing bytes read as zeros,
  // as they do from an installed folder, never as stale guest memory.
  if (got < n) memset(dst + got, 0, n - static_cast<uint32_t>(got));
  pctext_patch(f.lba, uint64_t(f.position), dst, n);
  // The position advances by the full n even when the image came up short, matching the
  // zero-filled bytes.
  f.position += n;
  return n;
}

int64_t read_raw_sectors(IoFile& f, uint32_t buffer, uint32_t length) {
  uint32_t first = static_cast<uint32_t>(f.position);
  // The count is the game's: as many whole sectors as the buffer's memory holds.
  uint32_t sectors = static_cast<uint32_t>(std::min<uint64_t>(length, guest_room(buffer) / kSectorSize));
  // Here length counts sectors and so does the result: length 10 with room for 4.5 sectors reads
  // 4.
  uint32_t bytes = sectors * kSectorSize;
  uint8_t* dst = guest_ptr(buffer);
  int64_t got = disc_read(first, 0, dst, bytes);
  if (got < 0) return -1;
  if (got < bytes) memset(dst + got, 0, bytes - static_cast<uint32_t>(got));
  g_disc_file_replacements.patch_dir_records(first, dst, sectors);
  f.position += sectors;
  return sectors;
}

int64_t read_host_file(IoFile& f, uint32_t buffer, uint32_t length) {
  if (!f.stream) return io_error64(kErrIoBadFd);
  stream_turn(f, StreamDir::read);
  // The count fread gives, short at end of file; the position lives in the stream.
  return static_cast<int64_t>(fread(guest_ptr(buffer), 1, length, f.stream));
}

int64_t read_mod_file(IoFile& f, uint32_t buffer, uint32_t length) {
  if (!f.stream) return io_error64(kErrIoBadFd);
  if (f.position >= f.size) return 0;
  uint32_t n = static_cast<uint32_t>(std::min<int64_t>(length, f.size - f.position));
  // The stream is placed before every read, since this kind keeps its position in the record
  // rather than in the stream.
  stream_seek64(f.stream, f.data_offset + f.position, SEEK_SET);
  size_t got = fread(guest_ptr(buffer), 1, n, f.stream);
  // A short read advances the position only by what arrived.
  f.position += static_cast<int64_t>(got);
  return static_cast<int64_t>(got);
}

// Bytes written to a host file, or an error word for anything else.
int64_t write_host_file(uint32_t fd, uint32_t buffer, uint32_t length) {
  IoFile* f = io_find(fd);
  // Disc, raw-sector, mod and directory records are all refused as bad descriptors.
  if (!f || f->kind != kIoHostFile || !f->stream) return io_error64(kErrIoBadFd);
  stream_turn(*f, StreamDir::write);
  return static_cast<int64_t>(fwrite(guest_ptr(buffer), 1, length, f->stream));
}

// a2 holds the low word and a3 the high: a2 0x10 with a3 1 gives 0x100000010.
int64_t guest_offset64(const CpuContext* c) {
  return static_cast<int64_t>(static_cast<uint64_t>(a2(c)) | (static_cast<uint64_t>(a3(c)) << 32));
}
int64_t guest_offset32(const CpuContext* c) { return static_cast<int32_t>(a1(c)); }

void ret64(CpuContext* c, int64_t v) {
  // Low word in v0, high word in v1; -1 fills both.
  c->gpr[R_V0] = static_cast<u32>(static_cast<uint64_t>(v));
  c->gpr[R_V1] = static_cast<u32>(static_cast<uint64_t>(v) >> 32);
}
// Keeps the low 32 bits, so a sign-extended error word comes back as itself.
void ret_low(CpuContext* c, int64_t v) { ret(c, static_cast<u32>(static_cast<uint64_t>(v))); }

// The request already ran; park its result when the descriptor is still there.
void finish_async(CpuContext* c, uint32_t fd, int64_t result) {
  // An error result is parked like any other; the call itself answers 0 whenever the descriptor
  // exists.
  IoFile* f = io_find(fd);
  if (!f) {
    ret(c, kErrIoBadFd);
    return;
  }
  park(*f, result);
  ret(c, 0);
}

std::string guest_path_arg(u32 addr) { return guest_string(addr, kGuestPathMax); }

// --- system functions ---

void sceIoOpen(CpuContext* c) {
  std::string path = guest_path_arg(a0(c));
  int32_t flags = static_cast<int32_t>(a1(c));
  if (io_trace()) fprintf(stderr, "[io] sceIoOpen(%s, %x)%c", path.c_str(), static_cast<unsigned>(flags), '\n');
  ret(c, open_logged(path, flags));
}

void sceIoOpenAsync(CpuContext* c) {
  uint32_t fd = open_logged(guest_path_arg(a0(c)), static_cast<int32_t>(a1(c)));
  // The descriptor is parked as its own result, so the wait hands it back.
  if (!is_error_word(fd)) park(*io_find(fd), fd);
  ret(c, fd);
}

void sceIoChdir(CpuContext* c) {
  std::string dir = guest_path_arg(a0(c));
  std::replace(dir.begin(), dir.end(), '\\', '/');
  // Stored without checks; split_guest_path prepends it to later paths without ':'.
  io_set_current_dir(dir);
  ret(c, 0);
}

void sceIoRead(CpuContext* c) { ret_low(c, io_read_fd(a0(c), a1(c), a2(c))); }

void sceIoWrite(CpuContext* c) {
  uint32_t fd = a0(c), length = a2(c);
  // Descriptors 1 and 2 go to the host's stderr and report the full length; the table never holds
  // them.
  if (fd == 1 || fd == 2) {
    fwrite(guest_ptr(a1(c)), 1, length, stderr);
    ret(c, length);
    return;
  }
  ret_low(c, write_host_file(fd, a1(c), length));
}

// Offset in a2 and a3, whence in t0, and the 64-bit result in v0 and v1.
void sceIoLseek(CpuContext* c) { ret64(c, io_seek_fd(a0(c), guest_offset64(c), static_cast<int32_t>(t0(c)))); }
void sceIoLseek32(CpuContext* c) { ret_low(c, io_seek_fd(a0(c), guest_offset32(c), static_cast<int32_t>(a2(c)))); }
void sceIoClose(CpuContext* c) { ret_low(c, io_close_fd(a0(c))); }

void sceIoReadAsync(CpuContext* c) { finish_async(c, a0(c), io_read_fd(a0(c), a1(c), a2(c))); }

void sceIoWriteAsync(CpuContext* c) {
  int64_t written = write_host_file(a0(c), a1(c), a2(c));
  // A refused write answers at once with bad descriptor instead of parking, since an fwrite count
  // is never negative.
  if (written < 0) {
    ret(c, kErrIoBadFd);
    return;
  }
  finish_async(c, a0(c), written);
}

void sceIoLseekAsync(CpuContext* c) {
  finish_async(c, a0(c), io_seek_fd(a0(c), guest_offset64(c), static_cast<int32_t>(t0(c))));
}
void sceIoLseek32Async(CpuContext* c) {
  finish_async(c, a0(c), io_seek_fd(a0(c), guest_offset32(c), static_cast<int32_t>(a2(c))));
}
void sceIoIoctlAsync(CpuContext* c) { finish_async(c, a0(c), 0); }

void sceIoCloseAsync(CpuContext* c) {
  IoFile* f = io_find(a0(c));
  if (!f) {
    ret(c, kErrIoBadFd);
    return;
  }
  // The stream closes now, but the record stays as an empty directory until collected: reads and
  // seeks through it fail as bad descriptors, and directory reads find nothing.
  if (f->stream) fclose(f->stream);
  f->stream = nullptr;
  f->listing.clear();
  f->kind = kIoDirectory;
  park(*f, 0);
  f->close_pending = true;
  ret(c, 0);
}

// Wait, wait with callbacks and poll alike: never block, run nothing else.
void collect_async(CpuContext* c) {
  uint32_t fd = a0(c);
  IoFile* f = io_find(fd);
  if (!f) {
    ret(c, kErrIoBadFd);
    return;
  }
  if (!f->async_pending) {
    ret(c, kErrIoNoAsyncResult);
    return;
  }
  // The 64-bit result goes to a1 as low word then high word; a second collection finds nothing
  // pending.
  uint64_t result = static_cast<uint64_t>(f->async_result);
  guest_write32(a1(c), static_cast<u32>(result));
  guest_write32(a1(c) + 4, static_cast<u32>(result >> 32));
  f->async_pending = false;
  // A pending close erases the descriptor only now.
  if (f->close_pending) io_files().erase(fd);
  ret(c, 0);
}

void answer_zero(CpuContext* c) { ret(c, 0); }
void answer_devctl(CpuContext* c) { ret(c, kErrIoDevctlUnsupported); }
// Always 4, whatever the descriptor.
void answer_dev_type(CpuContext* c) { ret(c, 4); }

void register_io() {
  hle_register("sceIoOpen", sceIoOpen);
  hle_register("sceIoOpenAsync", sceIoOpenAsync);
  hle_register("sceIoChdir", sceIoChdir);
  hle_register("sceIoRead", sceIoRead);
  hle_register("sceIoWrite", sceIoWrite);
  hle_register("sceIoLseek", sceIoLseek);
  hle_register("sceIoLseek32", sceIoLseek32);
  hle_register("sceIoClose", sceIoClose);
  hle_register("sceIoReadAsync", sceIoReadAsync);
  hle_register("sceIoWriteAsync", sceIoWriteAsync);
  hle_register("sceIoLseekAsync", sceIoLseekAsync);
  hle_register("sceIoLseek32Async", sceIoLseek32Async);
  hle_register("sceIoIoctlAsync", sceIoIoctlAsync);
  hle_register("sceIoCloseAsync", sceIoCloseAsync);
  hle_register("sceIoWaitAsync", collect_async);
  hle_register("sceIoWaitAsyncCB", collect_async);
  hle_register("sceIoPollAsync", collect_async);
  hle_register("sceIoSync", answer_zero);
  hle_register("sceIoDevctl", answer_devctl);
  hle_register("sceIoIoctl", answer_zero);
  hle_register("sceIoGetDevType", answer_dev_type);
  hle_register("sceIoGetFdList", answer_zero);
  hle_register("sceIoSetAsyncCallback", answer_zero);
  hle_register("sceIoChangeAsyncPriority", answer_zero);
  hle_register("sceIoCancel", answer_zero);
}
HM_STARTUP(register_io);

}  // namespace

uint32_t io_open_path(std::string_view guest_path, int32_t flags) {
  GuestPath p = io_split_path(guest_path);
  IoFile f;
  uint32_t error = kErrIoNotFound;
  if (io_is_disc_device(p.device)) error = open_disc(p, flags, &f);
  else if (io_is_host_device(p.device)) error = open_host(p, flags, &f);
  if (error) return error;
  f.open_flags = flags;
  uint32_t lba = f.lba, size = f.kind == kIoHostFile ? 0 : f.size;
  uint32_t fd = io_add(std::move(f));
  if (io_trace()) {
    fprintf(stderr, "[io] open %.*s -> fd %u (lba %u, %u bytes)\n", static_cast<int>(guest_path.size()),
            guest_path.data(), fd, lba, size);
  }
  return fd;
}

int64_t io_read_fd(uint32_t fd, uint32_t buffer, uint32_t length) {
  IoFile* f = io_find(fd);
  if (!f) return io_error64(kErrIoBadFd);
  if (io_trace()) {
    fprintf(stderr, "[io] read fd %u pos 0x%llx n 0x%x -> %08x\n", fd, static_cast<unsigned long long>(f->position),
            length, buffer);
  }
  switch (f->kind) {
    case kIoDiscFile: return read_disc_file(*f, buffer, length);
    case kIoHostFile: return read_host_file(*f, buffer, length);
    case kIoRawSectors: return read_raw_sectors(*f, buffer, length);
    case kIoModFile: return read_mod_file(*f, buffer, length);
    // Directory records, listings and asynchronous closes alike, cannot be read here.
    default: return io_error64(kErrIoBadFd);
  }
}

int64_t io_seek_fd(uint32_t fd, int64_t offset, int32_t whence) {
  IoFile* f = io_find(fd);
  if (!f) return io_error64(kErrIoBadFd);
  switch (f->kind) {
    case kIoDiscFile:
    case kIoModFile: {
      // Whence 0 starts at 0, 1 at the position, anything else at the end: size 100, offset -10,
      // whence 2 gives 90.
      int64_t base = whence == 0 ? 0 : whence == 1 ? f->position : static_cast<int64_t>(f->size);
      int64_t target = base + offset;
      // A negative target returns -1 and leaves the position; a target past the end is kept, and
      // reads then return 0.
      if (target < 0) return -1;
      f->position = target;
      return target;
    }
    case kIoRawSectors:
      // In sectors, unchecked; every whence but 0, the end included, moves relative to the
      // position.
      f->position = whence == 0 ? offset : f->position + offset;
      return f->position;
    case kIoHostFile:
      if (!f->stream) return io_error64(kErrIoBadFd);
      // The seek's own result is ignored; the answer is the stream's position afterwards, and the
      // reset last_dir spares stream_turn an extra seek.
      stream_seek64(f->stream, offset, whence_origin(whence));
      f->last_dir = StreamDir::none;
      return stream_tell64(f->stream);
    default: return io_error64(kErrIoBadFd);
  }
}

int64_t io_close_fd(uint32_t fd) {
  IoFile* f = io_find(fd);
  if (!f) return io_error64(kErrIoBadFd);
  // Any parked result is dropped with the record; sceIoDclose closes through here too.
  if (f->stream) fclose(f->stream);
  io_files().erase(fd);
  return 0;
}
