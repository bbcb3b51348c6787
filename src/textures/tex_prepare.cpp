// Texture pack preparation: every PNG of a pack that lacks a BC7 cache file is
// compressed up front on all processors but one, with polled progress.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_set>

#include "textures/bc7_cache.h"
#include "textures/tex_image_ops.h"
#include "textures/tex_index.h"
#include "textures/tex_platform.h"
#include "textures/tex_service.h"

namespace {

constexpr uint32_t kProgressPollMs = 250;

struct PrepareWork {
  std::vector<std::wstring> files;
  std::atomic<uint64_t> next{0}, done{0};
  std::atomic<bool> stop{false};
  std::atomic<int> running{0};
};

void pack_compress_worker(PrepareWork* work) {
  for (;;) {
    if (work->stop.load()) break;
    const uint64_t i = work->next.fetch_add(1);
    if (i >= work->files.size()) break;
    const std::wstring& path = work->files[size_t(i)];
    std::wstring cache;
    if (g_tex_io.cache_name(path, &cache)) {
      TexReplImg img;
      if (g_tex_io.png_load(path, &img.width, &img.height, &img.pixels) && g_tex_disk.bc7_on.load() &&
          tex_bc7_size_ok(img.width, img.height)) {
        if (g_tex_io.disk_low()) {
          work->stop.store(true);
          break;
        }
        img.avg_color = tex_average_color(img.pixels.data(), img.pixels.size());
        g_tex_io.bc7_write(cache, *tex_compress_bc7(img));
      }
    }
    work->done.fetch_add(1);
  }
  work->running.fetch_sub(1);
}

// Each PNG of the index once, when it has a cache name and no cache file yet.
std::vector<std::wstring> files_to_prepare() {
  std::vector<std::wstring> files;
  std::unordered_set<std::wstring> seen;
  for (const auto& [key, list] : g_tex_index)
    for (const TexIndexEntry& e : list) {
      if (!seen.insert(e.path).second) continue;
      std::wstring cache;
      if (g_tex_io.cache_name(e.path, &cache) && !tex_file_exists(cache)) files.push_back(e.path);
    }
  return files;
}

}  // namespace

int pack_prepare_thread_count(int processors) {
  const int n = processors - 1;
  return n < 1 ? 1 : n > 16 ? 16 : n;
}

bool pack_prepare(const std::wstring& pack, const std::wstring& base, int card_style, ProgressFn progress,
                  void* user, std::wstring* error) {
  tex_settings_init();
  if (!g_tex_disk.bc7_on.load()) return true;
  if (!tex_dir_exists(pack)) {
    if (error) *error = L"Texture pack folder not found.";
    return false;
  }
  if (!std::getenv("HM_TEX_CACHE_DIR")) g_tex_disk.folder = base + L"texcache";
  if (!tex_make_dir(g_tex_disk.folder)) {
    if (error) *error = L"The texture cache folder could not be created: nothing was prepared (the game still works).";
    return false;
  }
  tex_index_clear();
  uint64_t count = 0;
  index_read_folder(pack, card_style, &count);
  PrepareWork work;
  work.files = files_to_prepare();
  tex_index_clear();
  if (work.files.empty()) return true;
  const int threads = pack_prepare_thread_count(tex_processor_count());
  work.running.store(threads);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; i++) pool.emplace_back(pack_compress_worker, &work);
  const size_t total = work.files.size();
  size_t reported = 0;
  auto report = [&] {
    reported = std::min<size_t>(size_t(work.done.load()), total);
    wchar_t text[96];
    std::swprintf(text, 96, L"Preparing textures (%zu of %zu)", reported, total);
    if (progress) progress(double(reported) / double(total), text, user);
  };
  // At least one report, also when the threads finish before the first look.
  do {
    g_tex_clock.sleep_ms(kProgressPollMs);
    report();
  } while (work.running.load() > 0);
  // Joined, not only counted: a process that ends while a thread is still
  // leaving can hang in its exit under Wine.
  for (std::thread& t : pool) t.join();
  // The last files may have finished between the last look and the end of the loop.
  if (std::min<size_t>(size_t(work.done.load()), total) != reported) report();
  if (work.stop.load() && error)
    *error = L"The drive is nearly full: the texture cache was not finished (the game still works).";
  return true;
}
