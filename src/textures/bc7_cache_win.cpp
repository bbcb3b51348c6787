// The BC7 cache's files and folder on Windows: naming from the PNG's attributes,
// writing through a per-thread temporary file, validated reading, the free-space
// query, the start-up clean-up and the background warm-up.
#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "runtime/host_helpers.h"
#include "textures/bc7_cache.h"

namespace {

// Joins the two halves into one count of FILETIME ticks. That count serves both as the write time
// in the name hash and as the eviction order.
uint64_t filetime_value(const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

// A size of 0 succeeds without calling fwrite at all.
bool write_all(FILE* f, const void* data, size_t size) { return size == 0 || std::fwrite(data, 1, size, f) == size; }

bool read_all(FILE* f, void* data, size_t size) { return size == 0 || std::fread(data, 1, size, f) == size; }

// Free bytes where the cache files go: the cache folder's drive (it may be set to
// another drive than the program's), or the current folder's before it exists.
bool query_free_bytes(uint64_t* available) {
  // avail receives the bytes free to the calling user, which can be fewer than the drive's total
  // free bytes.
  ULARGE_INTEGER avail{};
  if (!GetDiskFreeSpaceExW(g_tex_disk.folder.c_str(), &avail, nullptr, nullptr) &&
      !GetDiskFreeSpaceExW(nullptr, &avail, nullptr, nullptr))
    return false;
  *available = avail.QuadPart;
  return true;
}

// Every plain file of the folder matching the pattern, with its attributes.
template <class F>
bool for_each_file(const std::wstring& folder, const wchar_t* pattern, F visit) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) visit(fd);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return true;
}

// The warm-up's shared list and counters; live only while it runs.
struct WarmState {
  std::vector<std::wstring> files;
  // next is the index of the next file for an opener to claim; running counts the openers that
  // have not finished.
  std::atomic<size_t> next{0};
  std::atomic<int> running{0};
};
// Set only while cache_warm_thread waits for its openers, and it points at that function's local
// state.
WarmState* g_warm = nullptr;

}  // namespace

bool bc7_cache_name(const std::wstring& png_path, std::wstring* out) {
  WIN32_FILE_ATTRIBUTE_DATA attr;
  // An empty path or a file whose attributes cannot be read yields no name, and the caller gets
  // false.
  if (png_path.empty() || !GetFileAttributesExW(png_path.c_str(), GetFileExInfoStandard, &attr)) return false;
  const uint64_t size = uint64_t(attr.nFileSizeHigh) << 32 | attr.nFileSizeLow;
  *out = bc7_cache_file_name(g_tex_disk.folder, wide_to_utf8(bc7_cache_key_path(png_path)), size,
                             filetime_value(attr.ftLastWriteTime));
  return true;
}

void bc7_file_write(const std::wstring& path, const TexReplImg& img) {
  uint8_t header[kTxbHeaderSize];
  if (!txb_header_make(img, header)) return;
  CreateDirectoryW(g_tex_disk.folder.c_str(), nullptr);
  // The thread id in the name keeps two threads writing the same cache file from sharing a
  // temporary file. The rename below means the final name only ever names a complete file.
  const std::wstring tmp = path + L".tmp" + std::to_wstring(GetCurrentThreadId());
  FILE* f = _wfopen(tmp.c_str(), L"wb");
  if (!f) return;
  bool ok = write_all(f, header, sizeof header) && write_all(f, img.bc7.data(), img.bc7.size());
  // fclose always runs, even after a failed write, and a failure in fclose, such as a failed
  // flush, also fails the write.
  ok = (std::fclose(f) == 0) && ok;
  if (ok && MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // The byte counter grows only after the rename succeeds; on any failure the temporary file is
    // deleted instead.
    g_bc7_disk_bytes.fetch_add(img.bc7.size() + kTxbHeaderSize);
    return;
  }
  DeleteFileW(tmp.c_str());
}

bool bc7_file_read(const std::wstring& path, TexReplImg* img) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return false;  // in use or unreadable: not ours to delete
  uint8_t bytes[kTxbHeaderSize];
  TxbHeader h;
  uint64_t chain = 0;
  // A short read or a header that fails parsing counts as a corrupt file and leads to its deletion
  // below.
  bool ok = read_all(f, bytes, sizeof bytes) && txb_header_parse(bytes, sizeof bytes, &h, &chain);
  if (ok) {
    // The buffer is sized from the header's chain, not from the file's length, so bytes past the
    // chain are never read.
    img->bc7.resize(size_t(chain));
    ok = read_all(f, img->bc7.data(), img->bc7.size());
  }
  std::fclose(f);
  if (!ok) {
    img->bc7.clear();
    // The file is closed before this, so this process's own handle does not block the deletion.
    DeleteFileW(path.c_str());
    return false;
  }
  img->width = h.width;
  img->height = h.height;
  img->mip_count = h.levels;
  img->avg_color = h.avg_color;
  // The image now carries only BC7 data, with no pixels or mip images left over from earlier use.
  img->pixels.clear();
  img->mips.clear();
  return true;
}

bool disk_space_low() { return disk_space_low_cached(query_free_bytes); }

void bc7_cache_clean() {
  const std::wstring& folder = g_tex_disk.folder;
  std::vector<CacheFileRecord> records;
  uint64_t sum = 0;
  // Every file is sorted into one of three groups: leftovers are deleted at once, cache files are
  // recorded and summed, and anything else is left alone.
  bool listed = for_each_file(folder, L"/*", [&](const WIN32_FIND_DATAW& fd) {
    const std::wstring name = fd.cFileName;
    const std::wstring path = folder + L"/" + name;
    if (is_stale_cache_name(name)) {
      DeleteFileW(path.c_str());
    } else if (is_cache_file_name(name)) {  // anything else in the folder is not ours
      uint64_t size = uint64_t(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow;
      records.push_back({path, filetime_value(fd.ftLastWriteTime), size});
      sum += size;
    }
  });
  // When the folder cannot be listed, g_bc7_disk_bytes keeps its earlier value.
  if (!listed) return;
  sum = cache_evict(std::move(records), sum, g_tex_disk.budget,
                    [](const std::wstring& p) { return DeleteFileW(p.c_str()) != 0; });
  // The stored sum still includes files whose deletion failed.
  g_bc7_disk_bytes.store(sum);
}

int cache_warm_opener_count() {
  wchar_t dir[261] = {};
  // A return above 260 is the buffer size GetCurrentDirectoryW would need, so the path did not
  // fit. A path without a drive letter also falls back to 3 openers.
  DWORD n = GetCurrentDirectoryW(260, dir);
  if (n < 2 || n > 260 || dir[1] != L':') return 3;
  // Builds the volume path \\.\X: for the current drive letter.
  const wchar_t volume[] = {L'\\', L'\\', L'.', L'\\', dir[0], L':', 0};
  // An access mask of 0 is enough for a property query and needs no read rights on the volume.
  HANDLE h = CreateFileW(volume, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 3;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR desc{};
  DWORD got = 0;
  BOOL ok = DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &desc, sizeof desc, &got, nullptr);
  CloseHandle(h);
  // A reply shorter than the descriptor is treated like a failed query.
  if (!ok || got < sizeof desc) return 3;
  return desc.IncursSeekPenalty ? 1 : 3;
}

void cache_warm_opener() {
  SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);  // refused under Wine: run anyway
  WarmState& w = *g_warm;
  // Each fetch_add hands out a distinct index, so the openers split the list without a lock. A
  // thread stops once the index it claims is past the end.
  for (size_t i = w.next.fetch_add(1); i < w.files.size(); i = w.next.fetch_add(1)) {
    // All sharing flags are given, so the open does not block other threads that write, rename or
    // delete the same file.
    HANDLE h = CreateFileW(w.files[i].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  w.running.fetch_sub(1);
}

void cache_warm_thread() {
  g_tex_clock.sleep_ms(kWarmDelayMs);
  WarmState state;
  const std::wstring folder = g_tex_disk.folder;
  for_each_file(folder, L"/*.bc7",
                [&](const WIN32_FIND_DATAW& fd) { state.files.push_back(folder + L"/" + fd.cFileName); });
  // Returns before g_warm is set when there is nothing to open.
  if (state.files.empty()) return;
  const uint64_t start = g_tex_clock.now_ms();
  const int openers = cache_warm_opener_count();
  // running is set before any thread starts, so the poll below cannot see 0 before the openers
  // have run.
  state.running.store(openers);
  g_warm = &state;
  std::vector<std::thread> threads;
  for (int i = 0; i < openers; i++) threads.emplace_back(cache_warm_opener);
  while (state.running.load() != 0) g_tex_clock.sleep_ms(kWarmPollMs);
  for (std::thread& t : threads) t.join();  // a thread still leaving can hang the process's exit under Wine
  // Cleared after the join and before state goes out of scope, so no opener is left using it.
  g_warm = nullptr;
  std::fprintf(stderr, "[texturas] cache BC7 aquecido: %zu arquivo(s) abertos em %llu ms (%d thread(s) de fundo)%c",
               state.files.size(), static_cast<unsigned long long>(g_tex_clock.now_ms() - start), openers, '\n');
}
