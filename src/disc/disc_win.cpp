// The disc image side and the choice of source behind the disc interface.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "disc/discfs.h"
#include "disc/disc.h"
#include "disc/iso9660.h"
#include "runtime/host_helpers.h"

namespace {

// A converted path this long or longer is not used: the UTF-8 bytes go to fopen instead, and no
// memory copy is made.
constexpr size_t kMaxImagePathChars = 1024;

// The memory copy belongs to the image it was made from: closing the image
// stops its loader, and the loader keeps the block alive until it has ended.
struct ImageCopy {
  uint8_t* block = nullptr;
  uint64_t size = 0;
  // One flag per chunk. The loader stores 1 with release after the chunk's bytes are in place;
  // readers load with acquire before copying them.
  std::unique_ptr<std::atomic<uint8_t>[]> ready;
  size_t chunks = 0;
  std::atomic<bool> stop{false};
  std::wstring path;
  ~ImageCopy() {
    if (block) VirtualFree(block, 0, MEM_RELEASE);
  }
};

struct ImageState {
  FILE* file = nullptr;
  IsoRoot root;
  std::shared_ptr<ImageCopy> copy;
};
ImageState g_image;

bool no_memory_copy_env() {
  // Read once; a later change to the environment is ignored.
  static const bool set = getenv("HM_NO_ISO_CACHE") != nullptr;
  return set;
}

DWORD WINAPI iso_cache_thread(void* arg) {
  // Takes over the reference start_image_copy put on the heap. This thread's own reference keeps
  // the block alive after iso_close drops g_image.copy.
  std::shared_ptr<ImageCopy> copy(std::move(*static_cast<std::shared_ptr<ImageCopy>*>(arg)));
  delete static_cast<std::shared_ptr<ImageCopy>*>(arg);
  HANDLE f = CreateFileW(copy->path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
  ULONGLONG started = GetTickCount64();
  for (size_t i = 0; i < copy->chunks; i++) {
    // Checked before each chunk, so a close ends the loader after at most one more chunk read.
    if (copy->stop.load()) break;
    uint64_t pos = uint64_t(i) * kImageChunkBytes;
    DWORD want = DWORD(std::min<uint64_t>(kImageChunkBytes, copy->size - pos));
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(pos);
    DWORD got = 0;
    // A failed or short read ends the loader. The chunks after it stay unready, and reads of them
    // go to the file.
    if (!SetFilePointerEx(f, at, nullptr, FILE_BEGIN) || !ReadFile(f, copy->block + pos, want, &got, nullptr) ||
        got != want) {
      CloseHandle(f);
      return 0;
    }
    copy->ready[i].store(1, std::memory_order_release);
  }
  CloseHandle(f);
  if (!copy->stop.load())
    fprintf(stderr, "[iso] ISO carregada na memoria (%llu MB em %.1f s)\n", (unsigned long long)(copy->size >> 20),
            double(GetTickCount64() - started) / 1000.0);
  return 0;
}

void start_image_copy(const std::wstring& path) {
  // This moves the shared file position; iso_read seeks before every file read, so none of its
  // reads depend on it.
  if (_fseeki64(g_image.file, 0, SEEK_END) != 0) return;
  int64_t size = _ftelli64(g_image.file);
  if (size < 0 || !iso_copy_allowed(uint64_t(size))) return;
  auto copy = std::make_shared<ImageCopy>();
  copy->size = uint64_t(size);
  // The whole image is committed at once. On failure reads stay on the file.
  copy->block = static_cast<uint8_t*>(VirtualAlloc(nullptr, SIZE_T(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!copy->block) {
    fprintf(stderr, "[iso] sem memoria para o cache da ISO; lendo do disco\n");
    return;
  }
  copy->chunks = iso_chunk_count(copy->size);
  copy->ready.reset(new std::atomic<uint8_t>[copy->chunks]);
  // Every flag is cleared before the loader starts.
  for (size_t i = 0; i < copy->chunks; i++) copy->ready[i].store(0);
  copy->path = path;
  // A heap-held shared_ptr carries a reference across CreateThread. If the thread fails, it is
  // deleted here, and the copy is freed when copy goes out of scope.
  auto* arg = new std::shared_ptr<ImageCopy>(copy);
  HANDLE thread = CreateThread(nullptr, 0, iso_cache_thread, arg, 0, nullptr);
  if (!thread) {
    delete arg;
    return;
  }
  CloseHandle(thread);
  // Published only after the loader is running.
  g_image.copy = std::move(copy);
}

bool read_from_copy(uint64_t pos, void* dst, uint32_t len) {
  const ImageCopy* copy = g_image.copy.get();
  // All or nothing: the copy serves a read only when every chunk covering [pos, pos+len) is ready.
  // Otherwise the caller reads the file.
  if (!copy || len == 0 || pos + len > copy->size || !iso_span_loaded(copy->ready.get(), pos, len)) return false;
  memcpy(dst, copy->block + pos, len);
  return true;
}

DiscByteReader image_reader() {
  // Directory and path reads also go through iso_read, so they use the memory copy too.
  return [](uint32_t sector, uint32_t offset, void* dst, uint32_t len) { return iso_read(sector, offset, dst, len); };
}

}  // namespace

bool iso_open(const std::string& utf8_path, bool memory_copy) {
  std::wstring wide = utf8_to_wide(utf8_path);
  bool converted = !wide.empty() && wide.size() < kMaxImagePathChars;
  FILE* f = converted ? _wfopen(wide.c_str(), L"rb") : fopen(utf8_path.c_str(), "rb");
  if (!f) return false;
  uint8_t pvd[kSectorSize];
  IsoRoot root;
  // The descriptor is checked before the old image is closed, so a failed open leaves the image
  // that was open before still serving.
  if (_fseeki64(f, int64_t(kVolumeDescriptorOffset), SEEK_SET) != 0 || fread(pvd, 1, sizeof pvd, f) != sizeof pvd ||
      !parse_volume_descriptor(pvd, sizeof pvd, &root)) {
    fclose(f);
    return false;
  }
  // Each open image owns its copy: the one open before is closed with its copy.
  iso_close();
  g_image.file = f;
  g_image.root = root;
  // A copy is made only when asked for, with a converted path, and when HM_NO_ISO_CACHE is unset.
  if (memory_copy && converted && !no_memory_copy_env()) start_image_copy(wide);
  return true;
}

void iso_close() {
  // Stop is raised before the reference is dropped; the loader's own reference frees the block
  // when it exits.
  if (g_image.copy) g_image.copy->stop.store(true);
  g_image.copy.reset();
  if (g_image.file) fclose(g_image.file);
  g_image = ImageState{};
}

uint64_t iso_size() {
  if (!g_image.file) return 0;
  if (_fseeki64(g_image.file, 0, SEEK_END) != 0) return 0;
  int64_t size = _ftelli64(g_image.file);
  return size < 0 ? 0 : uint64_t(size);
}

int64_t iso_read(uint32_t first_sector, uint32_t offset, void* dst, uint32_t len) {
  if (!g_image.file) return -1;
  uint64_t pos = uint64_t(first_sector) * kSectorSize + offset;
  if (read_from_copy(pos, dst, len)) return len;
  // A failed seek gives 0, not -1. fread may return fewer bytes at the image's end.
  if (_fseeki64(g_image.file, int64_t(pos), SEEK_SET) != 0) return 0;
  return int64_t(fread(dst, 1, len, g_image.file));
}

DiscCopyStatus iso_copy_status() {
  DiscCopyStatus st;
  const ImageCopy* copy = g_image.copy.get();
  if (!copy) return st;
  st.present = true;
  st.total = copy->chunks;
  for (size_t i = 0; i < copy->chunks; i++) st.ready += copy->ready[i].load(std::memory_order_acquire);
  return st;
}

int64_t disc_read(uint32_t first_sector, uint32_t offset, void* dst, uint32_t len) {
  // An open installed folder answers before the image.
  if (discfs_active()) return discfs_read(first_sector, offset, dst, len);
  return iso_read(first_sector, offset, dst, len);
}

int64_t disc_read_exact(uint32_t first_sector, uint32_t offset, void* dst, uint32_t len) {
  int64_t got = discfs_active() ? discfs_read(first_sector, offset, dst, len, ShortFile::fail)
                                : iso_read(first_sector, offset, dst, len);
  // Any count other than len, including a short read at the image's end, becomes -1.
  return got == int64_t(len) ? got : -1;
}

int disc_lookup(std::string_view path, uint32_t* first_sector, uint32_t* size, bool* is_dir) {
  if (discfs_active()) return discfs_lookup(path, first_sector, size, is_dir);
  if (!g_image.file) {
    // With neither source open, only the root (a path with no components) is found, as an empty
    // directory at sector 0.
    if (!split_disc_path(path).empty()) return -1;
    *first_sector = 0;
    *size = 0;
    *is_dir = true;
    return 0;
  }
  return iso_lookup_with(image_reader(), g_image.root, path, first_sector, size, is_dir);
}

std::vector<DiscDirEntry> disc_list_dir(uint32_t first_sector, uint32_t length) {
  // The folder's listing is keyed by sector alone; length is not passed to it.
  if (discfs_active()) return discfs_list_dir(first_sector);
  if (!g_image.file) return {};
  return iso_list_with(image_reader(), first_sector, length);
}

void disc_close_all() {
  discfs_close();
  iso_close();
}

bool open_installed_disc(const std::wstring& folder, FolderFault* fault) { return discfs_open(folder, fault); }
