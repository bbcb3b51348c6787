// Directory listings of the disc and of the ms0 folder, file status, and the
// folder operations on ms0 paths.
#include <windows.h>

#include <cstdio>

#include "hle/extension_hooks.h"
#include "hle/io.h"
#include "runtime/dispatch.h"
#include "runtime/error_words.h"
#include "runtime/hle_args.h"

namespace {

constexpr size_t kGuestPathMax = 1024;

std::string guest_path_arg(u32 addr) { return guest_string(addr, kGuestPathMax); }

// Listing and status take "ms0" and "fatms", not "host0".
bool lists_host_device(std::string_view device) { return device == "ms0" || device == "fatms"; }

bool list_host_folder(const std::wstring& host, std::vector<DiscDirEntry>* out) {
  if (!ms0_entry_allowed(host, false)) return false;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((host + L"/*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  do {
    const std::wstring name = fd.cFileName;
    if (name != L"." && name != L".." && !ms0_entry_allowed(host + L"/" + name, false)) continue;
    DiscDirEntry e;
    e.name = host_guest_name(fd.cFileName);
    e.is_dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.size = fd.nFileSizeLow;
    out->push_back(std::move(e));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return true;
}

bool host_status(const std::wstring& host, bool* is_dir, uint64_t* size) {
  if (!ms0_entry_allowed(host, false)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(host.c_str(), GetFileExInfoStandard, &data)) return false;
  *is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  *size = data.nFileSizeLow;
  return true;
}

// The host path of an "ms0" path for the folder operations; false for any other
// device, a path that would leave the folder, or one that is or passes through a
// link (a missing one is fine: it is about to be made, or there is nothing to do).
bool ms0_only_path(u32 guest_addr, std::wstring* host) {
  GuestPath p = io_split_path(guest_path_arg(guest_addr));
  return p.device == "ms0" && ms0_host_path(p.path, host) && ms0_entry_allowed(*host, true);
}

void sceIoDopen(CpuContext* c) { ret(c, io_list_dir(guest_path_arg(a0(c)))); }

void sceIoDread(CpuContext* c) {
  IoFile* f = io_find(a0(c));
  if (!f) {
    ret(c, kErrIoBadFd);
    return;
  }
  if (f->listing_index >= f->listing.size()) {
    ret(c, 0);
    return;
  }
  const DiscDirEntry& e = f->listing[f->listing_index++];
  write_dirent_record(guest_ptr(a1(c)), e.is_dir, e.size, e.name);
  ret(c, 1);
}

void sceIoDclose(CpuContext* c) { ret(c, static_cast<u32>(io_close_fd(a0(c)))); }

void sceIoGetstat(CpuContext* c) {
  GuestPath p = io_split_path(guest_path_arg(a0(c)));
  bool is_dir = false;
  uint64_t size = 0;
  if (io_is_disc_device(p.device)) {
    uint32_t lba = 0, disc_size = 0;
    if (disc_lookup(p.path, &lba, &disc_size, &is_dir) != 0) {
      ret(c, kErrIoNotFound);
      return;
    }
    size = disc_size;
    uint64_t replaced = 0;
    if (!is_dir && g_disc_file_replacements.size(lba, &replaced)) size = replaced;
  } else {
    std::wstring host;
    if (!lists_host_device(p.device) || !ms0_host_path(p.path, &host) || !host_status(host, &is_dir, &size)) {
      ret(c, kErrIoNotFound);
      return;
    }
  }
  write_stat_record(guest_ptr(a1(c)), is_dir, size);
  ret(c, 0);
}

// The host's answer is not reported: 0 once the path is an ms0 path inside the folder.
void sceIoRemove(CpuContext* c) {
  std::wstring host;
  bool inside = ms0_only_path(a0(c), &host);
  if (inside) DeleteFileW(host.c_str());
  ret(c, inside ? 0 : kErrIoNotFound);
}

void sceIoRmdir(CpuContext* c) {
  std::wstring host;
  bool inside = ms0_only_path(a0(c), &host);
  if (inside) RemoveDirectoryW(host.c_str());
  ret(c, inside ? 0 : kErrIoNotFound);
}

void sceIoMkdir(CpuContext* c) {
  std::wstring host;
  bool inside = ms0_only_path(a0(c), &host);
  if (inside) CreateDirectoryW(host.c_str(), nullptr);
  ret(c, inside ? 0 : kErrIoNotFound);
}

void sceIoRename(CpuContext* c) {
  std::wstring from, to;
  bool inside = ms0_only_path(a0(c), &from) && ms0_only_path(a1(c), &to);
  if (inside) _wrename(from.c_str(), to.c_str());
  ret(c, inside ? 0 : kErrIoNotFound);
}

void register_io_dir() {
  hle_register("sceIoDopen", sceIoDopen);
  hle_register("sceIoDread", sceIoDread);
  hle_register("sceIoDclose", sceIoDclose);
  hle_register("sceIoGetstat", sceIoGetstat);
  hle_register("sceIoRemove", sceIoRemove);
  hle_register("sceIoRmdir", sceIoRmdir);
  hle_register("sceIoMkdir", sceIoMkdir);
  hle_register("sceIoRename", sceIoRename);
}
HM_STARTUP(register_io_dir);

}  // namespace

uint32_t io_list_dir(std::string_view guest_path) {
  GuestPath p = io_split_path(guest_path);
  IoFile f;
  f.kind = kIoDirectory;
  if (io_is_disc_device(p.device)) {
    uint32_t lba = 0, size = 0;
    bool is_dir = false;
    if (disc_lookup(p.path, &lba, &size, &is_dir) != 0 || !is_dir) return kErrIoNotFound;
    f.listing = disc_list_dir(lba, size);
  } else {
    std::wstring host;
    if (!lists_host_device(p.device) || !ms0_host_path(p.path, &host) || !list_host_folder(host, &f.listing)) {
      return kErrIoNotFound;
    }
  }
  return io_add(std::move(f));
}
