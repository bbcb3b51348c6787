// Requests from the GPU texture cache, the RAM cache, the ready queue, upscale
// requests and the statistics.
#include <cstdio>
#include <cstdlib>

#include "textures/bc7_cache.h"
#include "textures/tex_image_ops.h"
#include "textures/tex_index.h"
#include "textures/tex_platform.h"
#include "textures/tex_service.h"

// Created with new and never deleted, so no destructor runs for the service at process exit.
TexService& g_tex = *new TexService;
TexCalls g_tex_calls;
// The default before tex_settings_init replaces it from HM_TEX_RAM_MB or physical memory.
uint64_t g_tex_ram_budget = uint64_t(256) << 20;

namespace {

constexpr int kSlowDirectLogMax = 100;
constexpr uint64_t kSlowDirectMs = 10;
std::atomic<bool> g_settings_read{false};
std::mutex g_settings_lock;

// Falls back to the first candidate when no selector matches; callers must pass a non-empty list.
const TexIndexEntry& chosen_candidate(const std::vector<TexIndexEntry>& list, uint32_t selector) {
  for (const TexIndexEntry& e : list)
    if (e.selector == selector) return e;
  return list.front();
}

// Keeps the first occurrence of each path in list order, giving a choose job each file only once.
std::vector<std::wstring> distinct_paths(const std::vector<TexIndexEntry>& list) {
  std::vector<std::wstring> out;
  for (const TexIndexEntry& e : list) {
    bool seen = false;
    for (const std::wstring& p : out) seen = seen || p == e.path;
    if (!seen) out.push_back(e.path);
  }
  return out;
}

void warn_if_stalled(uint64_t now) {
  if (g_tex.jobs.empty() || g_tex.stalled_since == 0) return;
  // Warns only while jobs are queued, once the stall exceeds kTexStallMs, and no more often than
  // every kTexStallWarnMs.
  if (now - g_tex.stalled_since <= kTexStallMs || now - g_tex.stalled_warned <= kTexStallWarnMs) return;
  std::fprintf(stderr, "[texturas] ATENCAO: a leitura de PNG esta parada ha %llu s (fila %zu)\n",
               static_cast<unsigned long long>((now - g_tex.stalled_since) / 1000), g_tex.jobs.size());
  g_tex.stalled_warned = now;
}

// Answers from an existing state (lock held): -1 when there is none.
int answer_from_state(uint32_t rkey, uint32_t key, uint64_t now, std::shared_ptr<TexReplImg>* out) {
  auto it = g_tex.repl.find(rkey);
  if (it == g_tex.repl.end()) return -1;
  TexReqState& s = it->second;
  if (s.state == kStateFailed) {
    if (now - s.time <= kTexFailRetryMs) return 0;
    g_tex.repl.erase(it);
    return -1;
  }
  if (s.state == kStateReady) {
    *out = s.image;
    tex_recent_note(rkey, key, s.path, *s.image);
    g_tex.repl.erase(it);
    return 2;
  }
  s.time = now;
  return 1;
}

// Reads the candidate's BC7 cache file on the calling thread, outside the lock.
std::shared_ptr<TexReplImg> direct_bc7_read(const std::wstring& path) {
  auto img = std::make_shared<TexReplImg>();
  const uint64_t t0 = g_tex_clock.now_ms();
  std::wstring cache;
  bool ok = g_tex_io.cache_name(path, &cache) && g_tex_io.bc7_read(cache, img.get());
  const uint64_t ms = g_tex_clock.now_ms() - t0;
  if (ms > kSlowDirectMs && g_tex.slow_direct_logged.fetch_add(1) < kSlowDirectLogMax)
    std::fprintf(stderr, "[texturas] leitura direta lenta (%llu ms, %zu KB): %s%c", static_cast<unsigned long long>(ms),
                 img->bc7.size() / 1024, tex_utf8(path).c_str(), '\n');
  return ok ? img : nullptr;
}

bool holds_bc7(const std::shared_ptr<TexReplImg>& img) { return img && !img->bc7.empty(); }

}  // namespace

// The flag is set under the mutex and notify_one runs after the lock is released. A set that comes
// before wait is kept, and several sets wake one wait only once.
void TexWakeEvent::set() {
  {
    std::lock_guard<std::mutex> l(m);
    signaled = true;
  }
  cv.notify_one();
}

void TexWakeEvent::wait() {
  std::unique_lock<std::mutex> l(m);
  cv.wait(l, [this] { return signaled; });
  signaled = false;
}

// Without the variable, the budget is one eighth of physical memory in MB, clamped to 256..1024.
// For example, 4 GiB gives 512 MB and 16 GiB gives 1 GiB. "0" yields a zero budget, which disables
// the RAM cache.
uint64_t tex_ram_budget_for(const char* env_mb, uint64_t physical_bytes) {
  if (env_mb) return uint64_t(std::strtoull(env_mb, nullptr, 10)) << 20;
  uint64_t mb = physical_bytes >> 23;
  mb = mb < 256 ? 256 : mb > 1024 ? 1024 : mb;
  return mb << 20;
}

uint64_t tex_disk_budget_for(const char* env_mb) {
  return env_mb ? uint64_t(std::strtoull(env_mb, nullptr, 10)) << 20 : uint64_t(8192) << 20;
}

// Reads the environment only once, under the mutex; tex_settings_forget allows a re-read. A disk
// budget of 0 also turns BC7 off.
void tex_settings_init() {
  std::lock_guard<std::mutex> l(g_settings_lock);
  if (g_settings_read.load()) return;
  g_tex_ram_budget = tex_ram_budget_for(std::getenv("HM_TEX_RAM_MB"), tex_physical_memory());
  g_tex_disk.budget = tex_disk_budget_for(std::getenv("HM_TEX_DISK_MB"));
  g_tex_disk.bc7_on.store(g_tex_disk.budget != 0 && tex_env_on("HM_TEX_BC7"));
  const char* dir = std::getenv("HM_TEX_CACHE_DIR");
  g_tex_disk.folder = dir ? tex_wide(dir) : L"texcache";
  g_settings_read.store(true);
}

void tex_settings_forget() { g_settings_read.store(false); }

const char* tex_bc7_off_reason() {
  tex_settings_init();
  if (g_tex_disk.budget == 0) return "HM_TEX_DISK_MB=0";
  return g_tex_disk.bc7_on.load() ? nullptr : "HM_TEX_BC7=0";
}

// Quantizes each channel to 4 bits, for example colour 0x00FF8040 gives q = 0x48F. The odd
// constant times q + 1 (at most 4096) is never 0 modulo 2^32, so a variant key always differs from
// the plain key.
uint32_t tex_request_key(uint32_t key, uint32_t colour) {
  const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  const uint32_t q = (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
  return key ^ ((q + 1) * 0x9E3779B1u);
}

// Returns 0 when there is no replacement, 1 when it is queued or pending, and 2 when *out holds
// the image.
int tex_request(uint32_t key, uint32_t selector, uint32_t, uint32_t, std::shared_ptr<TexReplImg>* out,
                uint32_t colour) {
  if (!tex_repl_active()) return 0;
  auto slot = g_tex_index.find(key);
  if (slot == g_tex_index.end() || slot->second.empty()) return 0;
  // Only a variant key with a real colour gets a per-colour request key; every other request
  // shares the plain key.
  const bool variant = colour != 0xFFFFFFFF && tex_key_has_variants(key);
  const uint32_t rkey = variant ? tex_request_key(key, colour) : key;
  const TexIndexEntry& chosen = chosen_candidate(slot->second, selector);

  std::unique_lock<std::mutex> lock(g_tex.lock);
  uint64_t now = g_tex_clock.now_ms();
  warn_if_stalled(now);
  int answer = answer_from_state(rkey, key, now, out);
  if (answer >= 0) return answer;
  auto hit = g_tex.ram.find(rkey);
  if (hit != g_tex.ram.end()) {
    hit->second.last_use = now;
    *out = hit->second.image;
    g_tex.ram_hits++;
    tex_recent_note(rkey, key, hit->second.path, *hit->second.image);
    return 2;
  }
  // Non-variant requests try the BC7 cache file directly, outside the lock, so other threads are
  // not blocked while it is read.
  if (!variant && g_tex_disk.bc7_on.load()) {
    const uint32_t generation = g_tex.generation;
    const std::wstring path = chosen.path;
    lock.unlock();
    std::shared_ptr<TexReplImg> img = direct_bc7_read(path);
    lock.lock();
    now = g_tex_clock.now_ms();
    // The result is kept only if no generation change happened while the lock was free; otherwise
    // the state and index are checked again.
    if (img && generation == g_tex.generation) {
      tex_ram_cache_put(rkey, img, path, now);
      tex_recent_note(rkey, key, path, *img);
      *out = img;
      g_tex.loaded++;
      g_tex.direct_reads++;
      return 2;
    }
    answer = answer_from_state(rkey, key, now, out);
    if (answer >= 0) return answer;
    // The pack may have changed while the lock was free.
    slot = g_tex_index.find(key);
    if (slot == g_tex_index.end() || slot->second.empty()) return 0;
  }
  g_tex.repl[rkey] = TexReqState{kStatePending, nullptr, now, std::wstring()};
  // The stall clock starts when a job enters an empty queue.
  if (g_tex.jobs.empty()) g_tex.stalled_since = now;
  TexJob job;
  job.key = rkey;
  // Taken again from slot, because chosen refers to the lookup made before the lock was dropped.
  job.path = chosen_candidate(slot->second, selector).path;
  if (variant) {
    job.kind = kJobChoose;
    job.target_color = colour;
    job.candidates = distinct_paths(slot->second);
  }
  g_tex.jobs.push_back(std::move(job));
  g_tex.wake.set();
  return 1;
}

void tex_ram_cache_put(uint32_t key, const std::shared_ptr<TexReplImg>& img, const std::wstring& path,
                       uint64_t now) {
  if (g_tex_ram_budget == 0 || !img) return;
  const uint64_t size = tex_img_bytes(*img);
  // Images larger than a quarter of the budget are never cached; with 256 MB, the limit is 64 MB.
  if (size > g_tex_ram_budget / 4) return;
  auto old = g_tex.ram.find(key);
  if (old != g_tex.ram.end()) {
    g_tex.ram_used -= tex_img_bytes(*old->second.image);
    g_tex.ram.erase(old);
  }
  // Evicts the least recently used entry, found by a linear scan, until the new image fits.
  while (g_tex.ram_used + size > g_tex_ram_budget && !g_tex.ram.empty()) {
    auto oldest = g_tex.ram.begin();
    for (auto it = g_tex.ram.begin(); it != g_tex.ram.end(); ++it)
      if (it->second.last_use < oldest->second.last_use) oldest = it;
    g_tex.ram_used -= tex_img_bytes(*oldest->second.image);
    g_tex.ram.erase(oldest);
  }
  g_tex.ram[key] = TexRamEntry{img, now, path};
  g_tex.ram_used += size;
}

bool tex_take_ready(uint32_t* key, std::shared_ptr<TexReplImg>* out) {
  if (!g_tex.workers_started.load()) return false;
  std::lock_guard<std::mutex> lock(g_tex.lock);
  while (!g_tex.ready.empty()) {
    const uint32_t k = g_tex.ready.front();
    g_tex.ready.pop_front();
    auto it = g_tex.ram.find(k);
    // Keys whose image has since been evicted from the RAM cache are dropped silently.
    if (it == g_tex.ram.end()) continue;
    *key = k;
    *out = it->second.image;
    return true;
  }
  return false;
}

void tex_queue_scale(uint32_t key, uint32_t width, uint32_t height, const uint32_t* pixels, int factor) {
  if (!g_tex.threads_created.load()) tex_threads_start();
  std::lock_guard<std::mutex> lock(g_tex.lock);
  // A key already requested is not queued again, whether it is pending or ready.
  if (g_tex.scale.count(key)) return;
  g_tex.scale[key] = TexReqState{kStatePending, nullptr, g_tex_clock.now_ms(), std::wstring()};
  TexJob job;
  job.key = key;
  job.kind = kJobScale;
  // Copies width × height words, so the caller's buffer may be reused once this returns.
  job.source.assign(pixels, pixels + size_t(width) * height);
  job.source_w = width;
  job.source_h = height;
  job.scale = factor;
  g_tex.jobs.push_back(std::move(job));
  g_tex.wake.set();
}

int tex_scale_poll(uint32_t key, std::shared_ptr<TexReplImg>* out) {
  if (!g_tex.workers_started.load()) return 0;
  std::lock_guard<std::mutex> lock(g_tex.lock);
  auto it = g_tex.scale.find(key);
  if (it == g_tex.scale.end()) return 0;
  if (it->second.state == kStateReady) {
    *out = it->second.image;
    g_tex.scale.erase(it);
    return 2;
  }
  if (it->second.state == kStatePending) {
    it->second.time = g_tex_clock.now_ms();
    return 1;
  }
  // Unknown or failed keys both give 0.
  return 0;
}

void tex_scale_forget_all() {
  // Counted even before the workers start, when there is nothing to clear.
  g_tex_calls.scale_forgets++;
  if (!g_tex.workers_started.load()) return;
  std::lock_guard<std::mutex> lock(g_tex.lock);
  g_tex.scale.clear();
}

void tex_bc7_refused() {
  // exchange lets only the first refusal act. It drops queued background work, RAM entries holding
  // BC7 data and ready BC7 results, so later requests decode PNGs again.
  if (!g_tex_disk.bc7_on.exchange(false)) return;
  std::fprintf(stderr, "[texturas] a GPU recusou textura BC7: voltando a ler os PNGs\n");
  if (!g_tex.workers_started.load()) return;
  std::lock_guard<std::mutex> lock(g_tex.lock);
  g_tex.background.clear();
  for (auto it = g_tex.ram.begin(); it != g_tex.ram.end();) {
    if (holds_bc7(it->second.image)) {
      g_tex.ram_used -= tex_img_bytes(*it->second.image);
      it = g_tex.ram.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = g_tex.repl.begin(); it != g_tex.repl.end();)
    it = it->second.state == kStateReady && holds_bc7(it->second.image) ? g_tex.repl.erase(it) : std::next(it);
}

void tex_png_stats(int* queue, int* ready, uint64_t* loaded, uint64_t* failed, uint64_t* discarded) {
  *queue = 0;
  *ready = 0;
  if (g_tex.workers_started.load()) {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    *queue = int(g_tex.jobs.size());
    for (const auto& [k, s] : g_tex.repl) *ready += s.state == kStateReady ? 1 : 0;
  }
  *loaded = g_tex.loaded.load();
  *failed = g_tex.failed.load();
  *discarded = g_tex.discarded.load();
}

void tex_ram_stats(uint64_t* ram_mb, uint64_t* hits, uint64_t* decode_ms, int* threads) {
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    *ram_mb = g_tex.ram_used >> 20;
  }
  *hits = g_tex.ram_hits.load();
  *decode_ms = g_tex.decode_ms.load();
  *threads = g_tex.thread_count.load();
}

uint64_t tex_loaded_count() { return g_tex.prefetched.load(); }

void tex_bc7_stats(uint64_t* compressions, uint64_t* background_ms, uint64_t* queued, uint64_t* disk_mb,
                   uint64_t* direct) {
  *queued = 0;
  if (g_tex.workers_started.load()) {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    *queued = g_tex.background.size();
  }
  *compressions = g_tex.compressions.load();
  *background_ms = g_tex.background_ms.load();
  *disk_mb = g_bc7_disk_bytes.load() >> 20;
  *direct = g_tex.direct_reads.load();
}
