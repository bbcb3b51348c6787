// The texture workers: job choice and housekeeping under the texture lock, the
// loads, upscales, prefetches and BC7 compressions outside it.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "textures/bc7_cache.h"
#include "textures/tex_image_ops.h"
#include "textures/tex_index.h"
#include "textures/tex_platform.h"
#include "textures/tex_service.h"

namespace {

constexpr uint64_t kSlowLoadMs = 2000;
// At most 20 failure lines per process; the counter is not reset on a pack switch.
constexpr int kFailLogMax = 20;

bool trace_on() {
  static const bool on = std::getenv("HM_TEX_TRACE") != nullptr;
  return on;
}

TexReqState* state_of(const TexJob& job) {
  // Scale jobs look in the scale map, all other kinds in the replacement map; null when the
  // request state is gone.
  auto& map = job.kind == kJobScale ? g_tex.scale : g_tex.repl;
  auto it = map.find(job.key);
  return it == map.end() ? nullptr : &it->second;
}

uint64_t priority_of(const TexJob& job) {
  if (job.kind == kJobPrefetch) return 0;
  const TexReqState* s = state_of(job);
  // Newer requests win: times 100 and 250 give 101 and 251. Prefetch jobs and jobs without state
  // get 0, so any live request beats them.
  return s ? s->time + 1 : 0;
}

void drop_old_ready(std::unordered_map<uint32_t, TexReqState>& map, uint64_t now) {
  for (auto it = map.begin(); it != map.end();)
    it = it->second.state == kStateReady && now - it->second.time > kTexReadyKeepMs ? map.erase(it) : std::next(it);
}

// Lock held: a loaded image goes to the front of the background queue for compression.
void queue_compress(uint32_t key, const std::wstring& path, const std::shared_ptr<TexReplImg>& img) {
  TexJob job;
  job.key = key;
  job.path = path;
  job.kind = kJobCompress;
  job.image = img;
  // Put at the front so just-loaded images are compressed before the queued pack PNGs.
  g_tex.background.push_front(std::move(job));
}

void run_prefetch(const TexJob& job, uint32_t generation) {
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    // Skipped when the key is already cached or requested, so a prefetch never repeats a request's
    // load.
    if (g_tex.ram.count(job.key) || g_tex.repl.count(job.key)) return;
  }
  auto img = std::make_shared<TexReplImg>();
  bool later = false;
  if (!tex_load_image(job.path, img.get(), &later)) return;
  std::lock_guard<std::mutex> lock(g_tex.lock);
  // Checked again after the unlocked load: another worker may have cached the key, or a pack
  // switch may have happened.
  if (generation != g_tex.generation || g_tex.ram.count(job.key)) return;
  tex_ram_cache_put(job.key, img, job.path, 0);
  g_tex.prefetched++;
  // The key goes to the ready queue that tex_take_ready drains.
  if (!tex_key_has_variants(job.key)) g_tex.ready.push_back(job.key);
  if (later) queue_compress(job.key, job.path, img);
}

void run_scale(const TexJob& job, uint32_t generation) {
  std::shared_ptr<TexReplImg> img = tex_scale_image(job.source.data(), job.source_w, job.source_h, job.scale);
  std::lock_guard<std::mutex> lock(g_tex.lock);
  if (generation != g_tex.generation) return;
  // The result is stored with the current time, which drop_old_ready measures from.
  g_tex.scale[job.key] = TexReqState{kStateReady, img, g_tex_clock.now_ms(), std::wstring()};
}

void run_load(TexJob job, uint32_t generation) {
  const uint64_t t0 = g_tex_clock.now_ms();
  std::shared_ptr<TexReplImg> img;
  bool later = false;
  if (job.kind == kJobChoose) {
    TexChoice choice;
    if (tex_choose_by_colour(job.candidates, job.target_color, &choice)) {
      img = choice.image;
      later = choice.compress_later;
      // For a colour choice the chosen candidate's path replaces the job's path for the log, cache
      // and state.
      job.path = choice.path;
    }
  } else {
    img = std::make_shared<TexReplImg>();
    if (!tex_load_image(job.path, img.get(), &later)) img = nullptr;
  }
  const uint64_t ms = g_tex_clock.now_ms() - t0;
  if (trace_on() && img)
    std::fprintf(stderr, "[texrepl] hash %08x kind %d (%zu candidatos, alvo %08x) -> %s%s\n", job.key, job.kind,
                 job.kind == kJobChoose ? job.candidates.size() : size_t(0), job.target_color,
                 tex_utf8(job.path).c_str(), img->bc7.empty() ? "" : " (BC7)");
  if (ms > kSlowLoadMs)
    std::fprintf(stderr, "[texturas] leitura lenta (%llu ms): %s\n", static_cast<unsigned long long>(ms),
                 tex_utf8(job.path).c_str());
  std::lock_guard<std::mutex> lock(g_tex.lock);
  if (generation != g_tex.generation) return;
  const uint64_t now = g_tex_clock.now_ms();
  // Set to the finish time of each load in the current generation.
  g_tex.stalled_since = now;
  if (img) {
    g_tex.loaded++;
    g_tex.repl[job.key] = TexReqState{kStateReady, img, now, job.path};
    tex_ram_cache_put(job.key, img, job.path, now);
    if (later) queue_compress(job.key, job.path, img);
  } else {
    g_tex.failed++;
    if (g_tex.fail_logged.fetch_add(1) < kFailLogMax)
      std::fprintf(stderr, "[texturas] falha ao ler %s\n", tex_utf8(job.path).c_str());
    // A failure is stored with its time like a success, so the state records when the read failed.
    g_tex.repl[job.key] = TexReqState{kStateFailed, nullptr, now, std::wstring()};
  }
  // Failed reads count towards the decode time too; loads from an old generation add nothing.
  g_tex.decode_ms += ms;
}

// Loads a pack PNG for compression; null when it does not qualify.
std::shared_ptr<TexReplImg> load_pack_png(const std::wstring& path, const std::wstring& cache) {
  // Null when the cache file already exists, so compress_job returns before counting a
  // compression.
  if (tex_file_exists(cache)) return nullptr;
  auto img = std::make_shared<TexReplImg>();
  if (!g_tex_io.png_load(path, &img->width, &img->height, &img->pixels)) return nullptr;
  if (!g_tex_disk.bc7_on.load() || !tex_bc7_size_ok(img->width, img->height)) return nullptr;
  img->avg_color = tex_average_color(img->pixels.data(), img->pixels.size());
  return img;
}

// Lock held: the first time the disk cache passes 90 % of its budget, stop the pack compression.
void stop_pack_compression_if_full() {
  const uint64_t disk = g_bc7_disk_bytes.load();
  // The threshold is nine tenths of the budget (1000 MB gives 900). Once stopped it stays stopped;
  // only pack PNG jobs are removed, and compress jobs stay.
  if (g_tex.disk_full_stopped || disk <= g_tex_disk.budget / 10 * 9) return;
  g_tex.disk_full_stopped = true;
  for (auto it = g_tex.background.begin(); it != g_tex.background.end();)
    it = it->kind == kJobPackPng ? g_tex.background.erase(it) : std::next(it);
  std::fprintf(stderr,
               "[texturas] cache em disco cheio (%llu MB): parei de comprimir o pacote em segundo plano\n",
               static_cast<unsigned long long>(disk >> 20));
}

void compress_job(const TexJob& job, uint32_t generation) {
  std::wstring cache;
  if (!g_tex_disk.bc7_on.load() || !g_tex_io.cache_name(job.path, &cache)) return;
  if (g_tex_io.disk_low()) {
    // The warning is printed once per process.
    if (!g_tex.low_space_warned.exchange(true))
      std::fprintf(stderr, "[texturas] less than 4 GB free on the drive: not adding more BC7 files to the cache\n");
    return;
  }
  const uint64_t t0 = g_tex_clock.now_ms();
  std::shared_ptr<TexReplImg> src = job.kind == kJobPackPng ? load_pack_png(job.path, cache) : job.image;
  if (!src) return;
  std::shared_ptr<TexReplImg> packed = tex_compress_bc7(*src);
  // Compression and the write happen outside the lock.
  g_tex_io.bc7_write(cache, *packed);
  std::lock_guard<std::mutex> lock(g_tex.lock);
  g_tex.compressions++;
  g_tex.background_ms += g_tex_clock.now_ms() - t0;
  if (job.kind == kJobCompress && generation == g_tex.generation) {
    auto it = g_tex.ram.find(job.key);
    // The swap happens only if the cached entry still holds the very image that was compressed;
    // ram_used changes by the size difference.
    if (it != g_tex.ram.end() && it->second.image == job.image) {
      g_tex.ram_used = g_tex.ram_used - tex_img_bytes(*job.image) + tex_img_bytes(*packed);
      it->second.image = packed;
    }
  }
  // Checked after every written compression, including compress jobs.
  stop_pack_compression_if_full();
}

void run_background(const TexJob& job, uint32_t generation) {
  tex_thread_priority(TexPriority::kBackgroundBegin);
  compress_job(job, generation);
  tex_thread_priority(TexPriority::kBackgroundEnd);
  std::lock_guard<std::mutex> lock(g_tex.lock);
  // Decremented whatever compress_job returned, so the background limit frees up.
  g_tex.background_running--;
}

}  // namespace

int tex_worker_count_for(int processors, const char* env_threads) {
  if (env_threads) {
    int n = std::atoi(env_threads);
    // Unparsable or non-positive values give 1, large ones 16.
    return n <= 0 ? 1 : n > 16 ? 16 : n;
  }
  int n = processors - 2;
  // Processors minus two within 2..8: 4 gives 2, 6 gives 4, 12 gives 8.
  return n < 2 ? 2 : n > 8 ? 8 : n;
}

int tex_background_limit_for(int created) { return created <= 3 ? 1 : 2; }

void tex_housekeeping(uint64_t now) {
  for (auto it = g_tex.jobs.begin(); it != g_tex.jobs.end();) {
    if (it->kind == kJobPrefetch) {
      ++it;
      continue;
    }
    TexReqState* s = state_of(*it);
    // A job whose state is missing, or has not been refreshed within 3000 ms, is dropped together
    // with its state and counted as discarded. Prefetch jobs are never dropped here.
    if (s && now - s->time <= kTexUnpolledMs) {
      ++it;
      continue;
    }
    if (s) (it->kind == kJobScale ? g_tex.scale : g_tex.repl).erase(it->key);
    it = g_tex.jobs.erase(it);
    g_tex.discarded++;
  }
  drop_old_ready(g_tex.repl, now);
  drop_old_ready(g_tex.scale, now);
}

bool tex_choose_job(uint64_t now, TexJob* job, bool* background) {
  *background = false;
  if (g_tex.jobs.empty()) {
    // Background work runs only when no foreground job waits, the running count is under the
    // limit, and the start delay has passed.
    if (g_tex.background.empty() || g_tex.background_running >= g_tex.background_limit ||
        now < g_tex.background_start)
      return false;
    *job = std::move(g_tex.background.front());
    g_tex.background.pop_front();
    g_tex.background_running++;
    *background = true;
    // Another worker is woken while more background work can start, so one set starts a chain.
    if (!g_tex.background.empty() && g_tex.background_running < g_tex.background_limit) g_tex.wake.set();
    return true;
  }
  auto best = g_tex.jobs.begin();
  uint64_t best_priority = priority_of(*best);
  for (auto it = std::next(g_tex.jobs.begin()); it != g_tex.jobs.end(); ++it) {
    const uint64_t p = priority_of(*it);
    if (p > best_priority) {
      best = it;
      best_priority = p;
    }
  }
  *job = std::move(*best);
  g_tex.jobs.erase(best);
  if (!g_tex.jobs.empty() || !g_tex.background.empty()) g_tex.wake.set();
  return true;
}

bool tex_worker_step() {
  TexJob job;
  bool background = false;
  uint32_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    const uint64_t now = g_tex_clock.now_ms();
    tex_housekeeping(now);
    if (!tex_choose_job(now, &job, &background)) return false;
    // The generation is taken with the job, so a pack switch during the run makes the job drop its
    // result.
    generation = g_tex.generation;
  }
  if (background)
    run_background(job, generation);
  else if (job.kind == kJobPrefetch)
    run_prefetch(job, generation);
  else if (job.kind == kJobScale)
    run_scale(job, generation);
  else
    run_load(std::move(job), generation);
  return true;
}

void tex_worker() {
  tex_thread_priority(TexPriority::kBelowNormal);
  for (;;) {
    // The event is auto-reset; each woken worker keeps stepping until it finds nothing to do.
    g_tex.wake.wait();
    while (tex_worker_step()) {
    }
  }
}

void tex_wake_later() {
  // Sleeps just past the 30 s background delay, then wakes a worker so queued background work
  // starts even with no requests.
  g_tex_clock.sleep_ms(kTexWakeLaterMs);
  g_tex.wake.set();
}

void tex_threads_start() {
  // Only the first call starts threads.
  if (g_tex.threads_created.exchange(true)) return;
  tex_settings_init();
  const int count = tex_worker_count_for(tex_processor_count(), std::getenv("HM_TEX_THREADS"));
  int created = 0;
  for (int i = 0; i < count; i++) {
    std::thread(tex_worker).detach();
    created++;
  }
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    g_tex.background_limit = tex_background_limit_for(created);
    // Background jobs may start only 30 s after the workers are created.
    g_tex.background_start = g_tex_clock.now_ms() + kTexBackgroundDelayMs;
  }
  g_tex.thread_count.store(created);
  std::thread(tex_wake_later).detach();
#ifdef _WIN32
  if (g_tex_disk.bc7_on.load() && !std::getenv("HM_TEX_NO_WARM")) std::thread(cache_warm_thread).detach();
#endif
  // Set last; tex_pack_switched clears the service state only after this flag is set.
  g_tex.workers_started.store(true);
}
