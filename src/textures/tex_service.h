// The texture-pack service: what the GPU texture cache asks (requests, the ready
// queue, upscaling, statistics), the per-key request states, the RAM cache, the
// job queues and the worker pool, the start-up with the recent-texture list, the
// pack switch, dumps and the pack preparation.
//
// One texture lock guards the queues, both state maps, the RAM cache, the ready
// queue, the recent table and the generation; no file is read, decoded or
// compressed under it, and the colour lock is never taken with it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/host_helpers.h"
#include "textures/tex_repl_img.h"

inline constexpr uint64_t kTexFailRetryMs = 10000;
inline constexpr uint64_t kTexUnpolledMs = 3000;
inline constexpr uint64_t kTexReadyKeepMs = 30000;
inline constexpr uint64_t kTexBackgroundDelayMs = 30000;
inline constexpr uint32_t kTexWakeLaterMs = 30500;
inline constexpr uint64_t kTexStallMs = 10000;
inline constexpr uint64_t kTexStallWarnMs = 30000;

enum TexJobKind { kJobLoad = 0, kJobScale = 1, kJobChoose = 2, kJobPrefetch = 3, kJobCompress = 4, kJobPackPng = 5 };
enum TexReqStateKind { kStatePending = 1, kStateReady = 2, kStateFailed = 3 };

struct TexJob {
  uint32_t key = 0;
  std::wstring path;
  int kind = kJobLoad;
  std::vector<std::wstring> candidates;
  uint32_t target_color = 0xFFFFFFFF;
  std::vector<uint32_t> source;
  uint32_t source_w = 0, source_h = 0;
  int scale = 1;
  std::shared_ptr<TexReplImg> image;
};

struct TexReqState {
  int state = kStatePending;
  std::shared_ptr<TexReplImg> image;
  uint64_t time = 0;
  std::wstring path;
};

struct TexRamEntry {
  std::shared_ptr<TexReplImg> image;
  uint64_t last_use = 0;
  std::wstring path;
};

// An auto-reset event: each set starts one waiting worker.
struct TexWakeEvent {
  std::mutex m;
  std::condition_variable cv;
  bool signaled = false;
  void set();
  void wait();
};

struct TexService {
  std::mutex lock;  // the texture lock
  std::deque<TexJob> jobs, background;
  std::deque<uint32_t> ready;
  std::unordered_map<uint32_t, TexRamEntry> ram;
  uint64_t ram_used = 0;
  std::unordered_map<uint32_t, TexReqState> repl, scale;
  uint32_t generation = 0;
  uint64_t stalled_since = 0, stalled_warned = 0;
  int background_running = 0;
  int background_limit = 1;
  uint64_t background_start = 0;
  bool disk_full_stopped = false;
  TexWakeEvent wake;
  // Counters; read without the lock by the statistics.
  std::atomic<uint64_t> ram_hits{0}, direct_reads{0}, loaded{0}, failed{0}, discarded{0}, prefetched{0},
      decode_ms{0}, compressions{0}, background_ms{0};
  std::atomic<int> slow_direct_logged{0}, fail_logged{0};
  std::atomic<bool> low_space_warned{false};
  std::atomic<bool> threads_created{false}, workers_started{false};
  std::atomic<int> thread_count{0};
};
// Never destroyed: the workers are not stopped at exit and may still use it.
extern TexService& g_tex;

// Calls seen, for tests of the callers.
struct TexCalls {
  std::atomic<int> pack_switches{0}, recent_saves{0}, scale_forgets{0};
};
extern TexCalls g_tex_calls;

// --- settings, read once ---
extern uint64_t g_tex_ram_budget;
// HM_TEX_RAM_MB when given (text), else one eighth of physical memory clamped to 256..1024 MiB.
uint64_t tex_ram_budget_for(const char* env_mb, uint64_t physical_bytes);
uint64_t tex_disk_budget_for(const char* env_mb);
// Fills g_tex_ram_budget and g_tex_disk from the environment, once.
void tex_settings_init();
// Why the BC7 cache is off after the settings ("HM_TEX_DISK_MB=0" or
// "HM_TEX_BC7=0"), or null when it is on.
const char* tex_bc7_off_reason();
// Tests: read the settings again on the next init.
void tex_settings_forget();

// --- requests (main thread) ---
uint32_t tex_request_key(uint32_t key, uint32_t colour);
int tex_request(uint32_t key, uint32_t selector, uint32_t width, uint32_t height, std::shared_ptr<TexReplImg>* out,
                uint32_t colour);
bool tex_take_ready(uint32_t* key, std::shared_ptr<TexReplImg>* out);
void tex_queue_scale(uint32_t key, uint32_t width, uint32_t height, const uint32_t* pixels, int factor);
int tex_scale_poll(uint32_t key, std::shared_ptr<TexReplImg>* out);
void tex_scale_forget_all();
void tex_bc7_refused();
// The caller holds the texture lock.
void tex_ram_cache_put(uint32_t key, const std::shared_ptr<TexReplImg>& img, const std::wstring& path,
                       uint64_t now);
void tex_png_stats(int* queue, int* ready, uint64_t* loaded, uint64_t* failed, uint64_t* discarded);
void tex_ram_stats(uint64_t* ram_mb, uint64_t* hits, uint64_t* decode_ms, int* threads);
uint64_t tex_loaded_count();
void tex_bc7_stats(uint64_t* compressions, uint64_t* background_ms, uint64_t* queued, uint64_t* disk_mb,
                   uint64_t* direct);

// --- workers ---
int tex_worker_count_for(int processors, const char* env_threads);
int tex_background_limit_for(int created);
void tex_threads_start();
void tex_wake_later();
// The caller holds the texture lock.
void tex_housekeeping(uint64_t now);
// Picks the next job (lock held); background is set for a kind 4 or 5 job.
bool tex_choose_job(uint64_t now, TexJob* job, bool* background);
// One round of a worker: pick, run, record. False when there was nothing to do.
bool tex_worker_step();
void tex_worker();

// --- start-up, recent list, pack switch ---
extern std::wstring g_tex_recent_file;  // "texturas_recentes.txt" in the working folder
struct RecentLine {
  uint32_t request_key = 0, tex_key = 0;
  uint64_t size = 0;
  std::string path;
};
bool recent_parse_line(const char* line, RecentLine* out);
// The text after the last "\textures\" (else "/textures/"), or the whole path.
std::wstring recent_relative_part(const std::wstring& path);
struct RecentTexture {
  uint32_t request_key = 0, tex_key = 0;
  std::wstring path;
  uint64_t size = 0, last_use = 0;
};
// Most recent first, lines within three quarters of the RAM budget.
std::vector<RecentTexture> recent_select(std::vector<RecentTexture> records, uint64_t ram_budget);
void tex_start();
void tex_recent_save();
void tex_queue_background_bc7();
void tex_pack_switched();
// Prefetch from the recent list (lock taken inside); returns the jobs queued.
size_t tex_prefetch_recent();

// --- dumps ---
bool tex_dump_enabled();
void tex_dump_png(uint32_t key, uint32_t width, uint32_t height, uint32_t format, uint32_t address,
                  const uint32_t* pixels, bool has_replacement);
// Tests: a new run (HM_TEX_DUMP read again, no key dumped yet).
void tex_dump_forget();

// --- preparation ---
bool pack_prepare(const std::wstring& pack, const std::wstring& base, int card_style, ProgressFn progress,
                  void* user, std::wstring* error);
int pack_prepare_thread_count(int processors);
