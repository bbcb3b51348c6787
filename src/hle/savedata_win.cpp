// The save-data dialog: each request is carried out at once on files under
// "ms0/PSP/SAVEDATA". A save is written beside the old one under a temporary
// name of its own and moved over it, so the data file is always the old one or
// the complete new one.
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "hle/extension_hooks.h"
#include "hle/frame_loop_hooks.h"
#include "hle/io_paths.h"
#include "hle/savedata_space.h"
#include "hle/utility.h"
#include "runtime/dispatch.h"
#include "runtime/error_words.h"
#include "runtime/guest_memory.h"
#include "runtime/hle_args.h"
#include "runtime/safe_files.h"

namespace {

// Parameter record of the save-data dialog.
constexpr u32 kResult = 28, kMode = 48, kGameName = 60, kSaveName = 76, kFileName = 100, kBuffer = 116,
              kBufferSize = 120, kDataSize = 124, kFreeSpaceAddr = 1488, kUsedSpaceAddr = 1492,
              kRequiredSpaceAddr = 1496, kSizeQueryAddr = 1532;
constexpr size_t kGameNameMax = 13, kSaveNameMax = 20, kFileNameMax = 13;

struct SaveRequest {
  u32 param;
  u32 mode;
  SavedataPaths paths;
  bool inside;  // the names keep the paths inside the save data folder
};

SaveRequest read_request(u32 param) {
  SaveRequest r{};
  r.param = param;
  r.mode = guest_read32(param + kMode);
  r.inside = savedata_paths(guest_string(param + kGameName, kGameNameMax), guest_string(param + kSaveName, kSaveNameMax),
                            guest_string(param + kFileName, kFileNameMax), &r.paths);
  return r;
}

// Size of the save's data file; 0 when it cannot be opened.
uint64_t data_file_size(const SaveRequest& r) {
  if (!r.inside || !ms0_entry_allowed(r.paths.file, false)) return 0;
  FILE* f = fs_open(r.paths.file, "rb");
  if (!f) return 0;
  _fseeki64(f, 0, SEEK_END);
  int64_t size = _ftelli64(f);
  fclose(f);
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

u32 load(const SaveRequest& r) {
  if (!r.inside || !ms0_entry_allowed(r.paths.file, false)) return kErrSavedataLoadNoData;
  FILE* f = fs_open(r.paths.file, "rb");
  if (!f) return kErrSavedataLoadNoData;
  // The game's buffer size stops at the end of the memory the buffer lies in.
  const u32 buffer = guest_read32(r.param + kBuffer);
  const u32 room = std::min(guest_read32(r.param + kBufferSize), guest_room(buffer));
  size_t count = room ? fread(guest_ptr(buffer), 1, room, f) : 0;
  fclose(f);
  guest_write32(r.param + kDataSize, static_cast<u32>(count));
  g_on_save_data(guest_ptr(buffer), count, 1);
  if (r.mode != 0) g_show_notice("Save loaded");
  return 0;
}

void make_save_folders(const std::wstring& folder) {
  for (size_t slash = folder.find(L'/'); slash != std::wstring::npos; slash = folder.find(L'/', slash + 1)) {
    CreateDirectoryW(folder.substr(0, slash + 1).c_str(), nullptr);
  }
  CreateDirectoryW(folder.c_str(), nullptr);
}

// The bytes the game hands over, or none when they run past its memory.
bool save_bytes(const SaveRequest& r, std::string* out) {
  u32 n = guest_read32(r.param + kDataSize);
  if (n == 0) n = guest_read32(r.param + kBufferSize);
  const u32 buffer = guest_read32(r.param + kBuffer);
  if (n > guest_room(buffer)) {
    fprintf(stderr, "[savedata] dados fora da memoria do jogo (%08x + %u bytes): nada gravado\n", buffer, n);
    return false;
  }
  out->assign(reinterpret_cast<const char*>(guest_ptr(buffer)), n);
  return true;
}

u32 save(const SaveRequest& r) {
  bool ok = false;
  // The data file's path is judged whole, folders included, before any is made.
  if (r.inside && ms0_entry_allowed(r.paths.file, true)) {
    make_save_folders(r.paths.folder);
    std::string bytes;
    ok = save_bytes(r, &bytes) && fs_write_replace(r.paths.file, bytes);
    if (ok) g_on_save_data(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), 0);
  }
  g_show_notice(ok ? "Game saved" : "ERROR: the game could not be saved");
  return ok ? 0 : kErrSavedataSaveFailed;
}

// The save's files, then its folder. Nothing when the names lead outside the
// save data folder, name that folder itself, or the save folder is or passes
// through a link; a file that is a link is left (deleting it would delete what
// it leads to).
void delete_save(const SaveRequest& r) {
  if (!r.inside || !savedata_folder_is_a_save(r.paths) || !ms0_entry_allowed(r.paths.folder, false)) return;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((r.paths.folder + L"/*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring file = r.paths.folder + L"/" + fd.cFileName;
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ms0_entry_allowed(file, false)) DeleteFileW(file.c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(r.paths.folder.c_str());
}

void space_report(const SaveRequest& r) {
  uint64_t s = data_file_size(r);
  if (u32 a = guest_read32(r.param + kFreeSpaceAddr)) write_free_space(a);
  if (u32 a = guest_read32(r.param + kUsedSpaceAddr)) write_used_space(a, s);
  if (u32 a = guest_read32(r.param + kRequiredSpaceAddr)) {
    u32 d = guest_read32(r.param + kBufferSize);
    if (d == 0) d = guest_read32(r.param + kDataSize);
    write_required_space(a, d);
  }
}

void size_query(const SaveRequest& r) {
  u32 addr = guest_read32(r.param + kSizeQueryAddr);
  if (addr == 0) return;
  SizeQueryResult q = write_size_query(addr, data_file_size(r));
  fprintf(stderr, "[savedata] getsize: %u seguras + %u normais, precisa %u KB, sobrescreve %u KB\n", q.secure_files,
          q.normal_files, q.need_kib, q.overwrite_kib);
}

}  // namespace

void savedata_run(u32 param) {
  SaveRequest r = read_request(param);
  u32 result = 0;
  switch (r.mode) {
    case 0:
    case 2:
    case 4: result = load(r); break;
    case 1:
    case 3:
    case 5: result = save(r); break;
    case 7:
    case 9:
    case 10: delete_save(r); break;
    case 8: space_report(r); break;
    case 22: size_query(r); break;
    default: break;
  }
  guest_write32(param + kResult, result);
  const std::wstring& shown = r.mode <= 6 ? r.paths.file : r.paths.folder;
  fprintf(stderr, "[savedata] modo %u %s -> %08x\n", r.mode, mods_utf8(shown).c_str(), result);
}

namespace {

void sceUtilitySavedataInitStart(CpuContext* c) {
  dialog_start(kDialogSavedata, a0(c));
  ret(c, 0);
}

void sceUtilitySavedataUpdate(CpuContext* c) {
  Dialog& d = utility_dialog(kDialogSavedata);
  if (d.status == 1) {
    d.status = 2;
  } else if (d.status == 2) {
    if (d.param != 0) savedata_run(d.param);
    d.status = 3;
  }
  ret(c, 0);
}

void sceUtilitySavedataGetStatus(CpuContext* c) { ret_signed(c, dialog_get_status(kDialogSavedata)); }

void sceUtilitySavedataShutdownStart(CpuContext* c) {
  dialog_shutdown(kDialogSavedata);
  ret(c, 0);
}

void register_savedata() {
  hle_register("sceUtilitySavedataInitStart", sceUtilitySavedataInitStart);
  hle_register("sceUtilitySavedataUpdate", sceUtilitySavedataUpdate);
  hle_register("sceUtilitySavedataGetStatus", sceUtilitySavedataGetStatus);
  hle_register("sceUtilitySavedataShutdownStart", sceUtilitySavedataShutdownStart);
}
HM_STARTUP(register_savedata);

}  // namespace
