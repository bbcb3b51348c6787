// The installed-folder store on Windows: index files from disc, LRU handles to
// the installed files and the optional background copy of them into memory.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "disc/disc_index.h"
#include "disc/discfs.h"
#include "disc/host_path_win.h"
#include "runtime/host_helpers.h"

namespace {

constexpr DWORD kLoaderStopWaitMs = 10000;
constexpr DWORD kCopyPieceBytes = 4u << 20;
constexpr size_t kIndexReadPiece = 64u << 10;

struct StoreCopyFile {
  std::wstring path;
  uint32_t size = 0;
  uint64_t offset = 0;
};

// Shared by the store and its loader thread: the block is released only when
// both have let go of it, so a loader that outlives the close never writes
// into freed memory.
struct StoreCopy {
  uint8_t* block = nullptr;
  std::vector<StoreCopyFile> files;  // one per extent, in extent order
  std::unique_ptr<std::atomic<uint8_t>[]> ready;
  std::atomic<bool> stop{false};
  ~StoreCopy() {
    if (block) VirtualFree(block, 0, MEM_RELEASE);
  }
};

struct HandleSlot {
  int64_t extent = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  uint64_t stamp = 0;
};

struct Store {
  std::wstring base;      // as given, ending in '\'
  std::wstring ext_base;  // "\\?\" form used for every file below the folder
  DiscIndex index;
  std::vector<std::wstring> extent_paths;  // host paths below the folder
  std::vector<bool> short_told;            // per extent: its file was found cut short
  std::array<HandleSlot, kHandleSlots> slots;
  uint64_t use_counter = 0;
  std::mutex mutex;
  std::shared_ptr<StoreCopy> copy;
  HANDLE loader = nullptr;
  std::atomic<bool> active{false};
};
Store g_store;

bool no_memory_copy_env() {
  static const bool set = getenv("HM_NO_ISO_CACHE") != nullptr;
  return set;
}

HANDLE open_for_reading(const std::wstring& path, DWORD hint) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, hint,
                     nullptr);
}

bool read_exact(HANDLE f, void* dst, DWORD len) {
  DWORD got = 0;
  return ReadFile(f, dst, len, &got, nullptr) && got == len;
}

enum class WholeFile { read, missing, unreadable, too_big };

// The whole file, read in 64 KiB pieces. Only a name that is not there counts
// as missing: a file that exists but cannot be opened is unreadable.
WholeFile read_whole_file(const std::wstring& path, uint64_t max_bytes, std::string* out) {
  HANDLE f = open_for_reading(path, FILE_FLAG_SEQUENTIAL_SCAN);
  if (f == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? WholeFile::missing : WholeFile::unreadable;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(f, &size)) {
    CloseHandle(f);
    return WholeFile::unreadable;
  }
  if (uint64_t(size.QuadPart) > max_bytes) {
    CloseHandle(f);
    return WholeFile::too_big;
  }
  out->clear();
  out->reserve(size_t(size.QuadPart));
  std::vector<char> piece(kIndexReadPiece);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f, piece.data(), DWORD(piece.size()), &got, nullptr)) {
      CloseHandle(f);
      return WholeFile::unreadable;
    }
    if (got == 0) break;
    out->append(piece.data(), got);
  }
  CloseHandle(f);
  return WholeFile::read;
}

DWORD WINAPI discfs_cache_thread(void* arg) {
  std::shared_ptr<StoreCopy> copy(std::move(*static_cast<std::shared_ptr<StoreCopy>*>(arg)));
  delete static_cast<std::shared_ptr<StoreCopy>*>(arg);
  SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
  for (size_t i = 0; i < copy->files.size() && !copy->stop.load(); i++) {
    const StoreCopyFile& file = copy->files[i];
    HANDLE f = open_for_reading(file.path, FILE_FLAG_SEQUENTIAL_SCAN);
    if (f == INVALID_HANDLE_VALUE) continue;
    uint64_t done = 0;
    while (done < file.size && !copy->stop.load()) {
      DWORD want = DWORD(std::min<uint64_t>(kCopyPieceBytes, file.size - done));
      if (!read_exact(f, copy->block + file.offset + done, want)) break;
      done += want;
    }
    CloseHandle(f);
    if (done == file.size) copy->ready[i].store(1, std::memory_order_release);
  }
  return 0;
}

uint64_t available_physical_memory() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}

void start_store_copy() {
  uint64_t total = 0;
  std::vector<uint64_t> offsets = plan_store_copy(g_store.index.extents, &total);
  if (!store_copy_allowed(total, available_physical_memory())) return;
  auto copy = std::make_shared<StoreCopy>();
  copy->block = static_cast<uint8_t*>(VirtualAlloc(nullptr, SIZE_T(total), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!copy->block) return;
  const auto& extents = g_store.index.extents;
  copy->ready.reset(new std::atomic<uint8_t>[extents.size()]);
  for (size_t i = 0; i < extents.size(); i++) {
    copy->ready[i].store(0);
    copy->files.push_back({g_store.ext_base + g_store.extent_paths[i], extents[i].size, offsets[i]});
  }
  auto* arg = new std::shared_ptr<StoreCopy>(copy);
  HANDLE thread = CreateThread(nullptr, 0, discfs_cache_thread, arg, 0, nullptr);
  if (!thread) {
    delete arg;
    return;
  }
  g_store.loader = thread;
  std::lock_guard<std::mutex> lock(g_store.mutex);  // reads may already run
  g_store.copy = std::move(copy);
  fprintf(stderr, "[iso] arquivos do jogo (%llu MB) sendo lidos para a memoria em segundo plano%c",
          (unsigned long long)(total >> 20), '\n');
}

// An installed file shorter than its index entry was damaged or altered after
// the install; the player is told once per file.
void tell_short_file(size_t extent, uint64_t file_bytes) {
  if (g_store.short_told[extent]) return;
  g_store.short_told[extent] = true;
  const DiscExtent& e = g_store.index.extents[extent];
  fprintf(stderr,
          "[iso] arquivo instalado %s tem %llu de %u bytes: o que falta le como zeros; verifique a instalacao ou "
          "instale o jogo de novo\n",
          e.path.c_str(), (unsigned long long)file_bytes, e.size);
}

// Reads installed-file bytes for the store's read path; the store mutex is held.
int64_t read_extent_file(size_t extent, uint64_t offset, uint8_t* dst, size_t len) {
  const StoreCopy* copy = g_store.copy.get();
  if (copy && copy->ready[extent].load(std::memory_order_acquire) == 1) {
    memcpy(dst, copy->block + copy->files[extent].offset + offset, len);
    return int64_t(len);
  }
  std::array<HandleSlotState, kHandleSlots> states;
  for (size_t i = 0; i < kHandleSlots; i++)
    states[i] = {g_store.slots[i].extent, g_store.slots[i].file != INVALID_HANDLE_VALUE, g_store.slots[i].stamp};
  bool reuse = false;
  HandleSlot& slot = g_store.slots[pick_handle_slot(states, int64_t(extent), &reuse)];
  if (!reuse) {
    if (slot.file != INVALID_HANDLE_VALUE) CloseHandle(slot.file);
    slot = HandleSlot{};
    HANDLE f = open_for_reading(g_store.ext_base + g_store.extent_paths[extent], FILE_FLAG_RANDOM_ACCESS);
    if (f == INVALID_HANDLE_VALUE) return -1;
    slot.extent = int64_t(extent);
    slot.file = f;
  }
  slot.stamp = ++g_store.use_counter;
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(offset);
  DWORD got = 0;
  if (!SetFilePointerEx(slot.file, at, nullptr, FILE_BEGIN) || !ReadFile(slot.file, dst, DWORD(len), &got, nullptr))
    return -1;
  if (got < len) tell_short_file(extent, offset + got);
  return got;
}

FolderFault load_index(const std::wstring& folder) {
  g_store.base = folder;
  if (g_store.base.empty() || (g_store.base.back() != L'\\' && g_store.base.back() != L'/')) g_store.base += L'\\';
  g_store.ext_base = extended_folder(g_store.base);
  if (g_store.ext_base.empty()) return FolderFault::folder_path;
  std::string text;
  switch (read_whole_file(g_store.ext_base + utf8_to_wide(kIndexFileName), kMaxIndexBytes, &text)) {
    case WholeFile::read: break;
    case WholeFile::missing: return FolderFault::index_missing;
    case WholeFile::unreadable: return FolderFault::index_unreadable;
    case WholeFile::too_big: return FolderFault::index_too_big;
  }
  FolderFault parsed = index_parse_fault(parse_disc_index(text, &g_store.index));
  if (parsed != FolderFault::none) return parsed;
  for (const DiscExtent& e : g_store.index.extents) g_store.extent_paths.push_back(host_relative(e.path));
  g_store.short_told.assign(g_store.index.extents.size(), false);
  std::string stored;
  switch (read_whole_file(g_store.ext_base + utf8_to_wide(kStoredSectorsFileName), kMaxStoredSectorsFileBytes,
                          &stored)) {
    case WholeFile::read: break;
    case WholeFile::missing: return FolderFault::none;  // every sector outside the files reads as zeros
    case WholeFile::unreadable: return FolderFault::sectors_unreadable;
    case WholeFile::too_big: return FolderFault::sectors_too_big;
  }
  auto bytes = reinterpret_cast<const uint8_t*>(stored.data());
  if (parse_stored_sectors(bytes, stored.size(), &g_store.index) == StoredParse::truncated)
    return FolderFault::sectors_cut;
  return FolderFault::none;
}

}  // namespace

bool discfs_active() { return g_store.active.load(); }

bool discfs_open(const std::wstring& folder, FolderFault* fault) {
  discfs_close();
  FolderFault found = load_index(folder);
  if (fault) *fault = found;
  if (found != FolderFault::none) {
    // The callers only learn that the folder is unusable; the log says why.
    fprintf(stderr, "[iso] a pasta instalada %s nao abriu: %s\n", wide_to_utf8(g_store.base).c_str(),
            folder_fault_text(found));
    discfs_close();
    return false;
  }
  g_store.active.store(true);
  if (!no_memory_copy_env() && !g_store.index.extents.empty()) start_store_copy();
  return true;
}

void discfs_close() {
  if (g_store.loader) {
    g_store.copy->stop.exchange(true);
    WaitForSingleObject(g_store.loader, kLoaderStopWaitMs);
    CloseHandle(g_store.loader);
    g_store.loader = nullptr;
  }
  // A read on another thread may be copying from the block: it is let go only
  // once that read has ended (the loader, if still running, holds its own reference).
  std::lock_guard<std::mutex> lock(g_store.mutex);
  g_store.copy.reset();
  for (HandleSlot& slot : g_store.slots) {
    if (slot.file != INVALID_HANDLE_VALUE) CloseHandle(slot.file);
    slot = HandleSlot{};
  }
  g_store.use_counter = 0;
  g_store.index = DiscIndex{};
  g_store.extent_paths.clear();
  g_store.short_told.clear();
  g_store.active.store(false);
}

int64_t discfs_read(uint32_t first_sector, uint32_t offset, void* dst, uint32_t len, ShortFile short_file) {
  std::lock_guard<std::mutex> lock(g_store.mutex);
  if (!g_store.active.load()) return -1;  // also when closed while this read waited
  return store_read(g_store.index, first_sector, offset, static_cast<uint8_t*>(dst), len, read_extent_file,
                    short_file);
}

int discfs_lookup(std::string_view path, uint32_t* first_sector, uint32_t* size, bool* is_dir) {
  auto it = g_store.index.paths.find(discfs_normalise(path));
  if (it == g_store.index.paths.end()) return -1;
  *first_sector = it->second.first_sector;
  *size = it->second.size;
  *is_dir = it->second.is_dir;
  return 0;
}

std::vector<DiscDirEntry> discfs_list_dir(uint32_t first_sector) {
  auto it = g_store.index.dirs.find(first_sector);
  return it == g_store.index.dirs.end() ? std::vector<DiscDirEntry>{} : it->second;
}

DiscCopyStatus discfs_copy_status() {
  DiscCopyStatus st;
  const StoreCopy* copy = g_store.copy.get();
  if (!copy) return st;
  st.present = true;
  st.total = copy->files.size();
  for (size_t i = 0; i < st.total; i++) st.ready += copy->ready[i].load(std::memory_order_acquire);
  return st;
}
