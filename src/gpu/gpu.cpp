/*
 * Sends every GPU operation through the active operations table, under one process-wide mutex that
 * a thread may enter again while it holds it. t_depth counts a thread's entries, so only the first
 * takes the mutex and only the last releases it. Held wraps each public call, and t_calls makes
 * only the outermost call add its time to g_gpu_us_calls. gpu_lock_release_all and
 * gpu_lock_restore let a thread drop the lock at any depth and take it back at the same depth.
 * Presents also report to g_pacing_hooks, whose defaults here do nothing.
 */
#include "gpu/gpu.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "gpu/pacing_hooks.h"
#include "hle/kernel.h"
#include "interp/interp.h"
#include "runtime/pacing_clock.h"
#include "runtime/slim_sync.h"

const GpuOps* g_gpu_tables[3] = {nullptr, nullptr, nullptr};
const GpuOps* g_ops = nullptr;

std::atomic<u8> g_gpu_lost{0};
std::atomic<u8> g_gpu_excl_failed{0};
std::atomic<u8> g_gpu_dual{0};
std::atomic<u8> g_gpu_atest{1};
std::atomic<char> g_submit_reason{'O'};
std::atomic<s32> g_gpu_mark{0};
std::atomic<u64> g_gpu_presents{0};
std::atomic<double> g_gpu_wait_ms{0};
std::atomic<double> g_gpu_lock_wait_us{0};
std::atomic<double> g_gpu_ms_pipelines{0};
std::atomic<double> g_gpu_us_flush{0}, g_gpu_us_readback{0}, g_gpu_us_present{0};
std::atomic<double> g_gpu_us_calls{0};
std::atomic<double> g_vk_queue_wait_ms{0};
std::atomic<double> g_gpu_us_tex_alloc{0}, g_gpu_us_tex_upload{0};

namespace {

// The frame step and the present thread take it in turn every frame.
SlimMutex g_gpu_mutex;
// This thread's lock entries; the mutex is held by this thread exactly while this is above zero.
thread_local int t_depth = 0;
// Back-end calls of this thread in progress, and when the outermost began.
thread_local int t_calls = 0;
thread_local double t_call_start = 0;

// Only whether the variable exists counts, so any value, even empty or 0, turns the flag on.
bool env_flag(const char* name) { return getenv(name) != nullptr; }

bool lock_log() {
  // Read once, on the first call; later changes to the environment have no effect.
  static const bool on = env_flag("HM_GPU_LOCK_LOG");
  return on;
}

// A hash of the thread id, used only to tell threads apart in the log line.
unsigned long thread_number() {
  return static_cast<unsigned long>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

void add(std::atomic<double>& total, double v) { gpu_add_total(total, v); }

// Holds the GPU lock for one wrapper call and times the outermost call.
struct Held {
  Held() {
    // The clock is read before taking the lock, so the outer call's time includes its lock wait.
    if (t_calls++ == 0) t_call_start = qpc_now_us();
    gpu_lock();
  }
  ~Held() {
    gpu_unlock();
    if (--t_calls == 0) add(g_gpu_us_calls, qpc_now_us() - t_call_start);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

// Defaults that let g_pacing_hooks be called before its owners fill it in.
void present_unheard(s32, bool) {}
void no_phase_lock(int64_t) {}
bool no_output_chain() { return false; }
int64_t no_output_time() { return 0; }
void no_latency_lines(int, double) {}

}  // namespace

PacingHooks g_pacing_hooks = {present_unheard, no_phase_lock, no_output_chain, no_output_time, no_latency_lines};

// Adds to an atomic double with a compare-exchange loop. On failure compare_exchange_weak reloads
// old, so each retry adds v to the latest total. Relaxed order is enough because these are only
// running totals.
void gpu_add_total(std::atomic<double>& total, double v) {
  double old = total.load(std::memory_order_relaxed);
  while (!total.compare_exchange_weak(old, old + v, std::memory_order_relaxed)) {
  }
}

void gpu_lock() {
  // Nested entry on this thread: only the depth grows, and the mutex is already held.
  if (t_depth++ > 0) return;
  // Uncontended case: no clock reads and no wait is recorded.
  if (g_gpu_mutex.try_lock()) return;
  double t0 = qpc_now_us();
  g_gpu_mutex.lock();
  double waited = qpc_now_us() - t0;
  add(g_gpu_lock_wait_us, waited);
  // Only waits longer than 3000 us (3 ms) are logged, and only with HM_GPU_LOCK_LOG set.
  if (lock_log() && waited > 3000.0)
    fprintf(stderr, "[trava] thread %lu esperou %.1f ms pela GPU\n", thread_number(), waited / 1000.0);
}

void gpu_unlock() {
  // An unlock with no matching lock is ignored, so the depth never goes below zero.
  if (t_depth <= 0) return;
  if (--t_depth == 0) g_gpu_mutex.unlock();
}

// Drops the lock at any nesting depth and returns that depth for gpu_lock_restore. If the lock is
// not held it returns 0, and restoring 0 then does nothing.
int gpu_lock_release_all() {
  int depth = t_depth;
  if (depth > 0) {
    t_depth = 0;
    g_gpu_mutex.unlock();
  }
  return depth;
}

// Takes the mutex once and puts the saved depth back, so the outer wrappers' later gpu_unlock
// calls balance again.
void gpu_lock_restore(int depth) {
  if (depth <= 0) return;
  g_gpu_mutex.lock();
  t_depth = depth;
}

// Kinds other than 1 and 2 are refused before the lock is taken. The back-end that was active
// before is not shut down here.
bool gpu_select(int kind) {
  if (kind != GPU_D3D11 && kind != GPU_VULKAN) return false;
  Held held;
  if (!g_gpu_tables[kind]) return false;
  g_ops = g_gpu_tables[kind];
  return true;
}

// Like gpu_shutdown, but it also clears g_ops, which returns every wrapper to the no-back-end
// answers.
void gpu_deselect() {
  Held held;
  if (g_ops) g_ops->shutdown();
  g_ops = nullptr;
}

const char* gpu_name() { return g_ops ? g_ops->name : "nenhum"; }

// A built-in table answers with its own name; otherwise a fixed name is used for each kind.
const char* gpu_kind_name(int kind) {
  if (kind == GPU_D3D11 || kind == GPU_VULKAN) {
    if (g_gpu_tables[kind]) return g_gpu_tables[kind]->name;
    return kind == GPU_D3D11 ? "Direct3D 11" : "Vulkan";
  }
  return "Software";
}

bool gpu_init(void* window) {
  Held held;
  return g_ops && g_ops->init(window);
}

bool gpu_ready() {
  Held held;
  return g_ops && g_ops->ready();
}

void gpu_shutdown() {
  Held held;
  if (g_ops) g_ops->shutdown();
}

int gpu_target_create(int width, int height, int scale) {
  Held held;
  return g_ops ? g_ops->target_create(width, height, scale) : -1;
}

void gpu_target_free(u32 slot) {
  Held held;
  if (g_ops) g_ops->target_free(slot);
}

void gpu_target_resync(u32 slot, const u32* color, int color_row, const u16* depth, int depth_row) {
  Held held;
  if (g_ops) g_ops->target_resync(slot, color, color_row, depth, depth_row);
}

int gpu_native_down(u32 slot) {
  Held held;
  return g_ops ? g_ops->native_down(slot) : -1;
}

bool gpu_native_fetch(int staging, u32* dst) {
  Held held;
  return g_ops && g_ops->native_fetch(staging, dst);
}

bool gpu_target_read(u32 slot, std::vector<u32>* pixels, int* width, int* height) {
  Held held;
  return g_ops && g_ops->target_read(slot, pixels, width, height);
}

void gpu_draw(const DrawState& state, const GpuVertex* verts, int count) {
  Held held;
  if (g_ops) g_ops->draw(state, verts, count);
}

void gpu_flush() {
  Held held;
  if (g_ops) g_ops->flush();
}

// submit is one of the optional table slots, so its pointer is checked as well as g_ops.
void gpu_submit() {
  Held held;
  if (g_ops && g_ops->submit) g_ops->submit();
}

// Without submit_early it falls back to gpu_submit, which enters the lock again; the depth count
// allows that.
void gpu_submit_early() {
  Held held;
  if (!g_ops) return;
  if (g_ops->submit_early)
    g_ops->submit_early();
  else
    gpu_submit();
}

void gpu_set_hold(u8 on) {
  Held held;
  if (g_ops && g_ops->set_hold) g_ops->set_hold(on);
}

// Returns 0 when the back-end has no wait_idle; otherwise the milliseconds waited are also added
// to g_gpu_wait_ms.
double gpu_wait_idle() {
  Held held;
  if (!g_ops || !g_ops->wait_idle) return 0;
  double ms = g_ops->wait_idle();
  add(g_gpu_wait_ms, ms);
  return ms;
}

// Without wait_timeout it waits with no limit through gpu_wait_idle, which adds its own time. Only
// positive results are added here.
double gpu_wait_timeout(double limit_ms) {
  Held held;
  if (!g_ops) return 0;
  if (!g_ops->wait_timeout) return gpu_wait_idle();
  double ms = g_ops->wait_timeout(limit_ms);
  if (ms > 0) add(g_gpu_wait_ms, ms);
  return ms;
}

u32 gpu_tex_create(int width, int height, const u32* pixels, u8 mipmaps, const u32* mip_pixels) {
  Held held;
  if (!g_ops) return 0;
  // The extended path needs all three: mip data, mipmaps asked for, and a back-end with
  // tex_create_ext. Otherwise mip_pixels is ignored and tex_create only gets the mipmaps flag.
  if (mip_pixels && mipmaps && g_ops->tex_create_ext) return g_ops->tex_create_ext(width, height, pixels, mip_pixels);
  return g_ops->tex_create(width, height, pixels, mipmaps);
}

u32 gpu_tex_create_bc7(int width, int height, int levels, const u8* blocks) {
  Held held;
  return g_ops && g_ops->tex_create_bc7 ? g_ops->tex_create_bc7(width, height, levels, blocks) : 0;
}

bool gpu_tex_update(u32 id, int x, int y, int width, int height, const u32* src, int src_row) {
  Held held;
  return g_ops && g_ops->tex_update && g_ops->tex_update(id, x, y, width, height, src, src_row);
}

void gpu_tex_free(u32 id) {
  Held held;
  if (g_ops) g_ops->tex_free(id);
}

// The lock is held across both steps, so no other thread's GPU call comes between the deferral
// check and the immediate free.
void gpu_tex_free_deferred(u32 id) {
  Held held;
  // If interp_defer_tex_free takes the id, the free happens later; otherwise the id is freed now.
  if (interp_defer_tex_free(id)) return;
  gpu_tex_free(id);
}

// Stored without the lock; the next gpu_present reads it and clears it.
void gpu_present_mark(s32 mark) { g_gpu_mark.store(mark); }

void gpu_present(u32 slot) {
  Held held;
  if (!g_ops) return;
  static const bool log = env_flag("HM_PRESENT_LOG");
  double before = log ? qpc_to_ms(qpc_now()) : 0;
  // exchange reads and clears the mark in one step, so a mark applies to one present only. A
  // nonzero mark reports that frame as intermediate.
  s32 mark = g_gpu_mark.exchange(0);
  g_pacing_hooks.on_present((s32)slot, mark != 0);
  // The clock is read just before the back-end present, because phase_lock expects the time from
  // just before it.
  int64_t ticks = qpc_now();
  g_ops->present(slot);
  g_pacing_hooks.phase_lock(ticks);
  g_gpu_presents.fetch_add(1);
  if (log)
    fprintf(stderr, "[present] %.3f %.3f %c %llu\n", before, qpc_to_ms(qpc_now()), mark != 0 ? 'M' : 'R',
            static_cast<unsigned long long>(current_frame()));
}

// Times the whole present, including the lock wait, and logs it when it takes more than 3 ms and
// HM_GPU_LOCK_LOG is set.
void gpu_present_timed(u32 slot, s32 mark) {
  double t0 = qpc_now_us();
  g_gpu_mark.store(mark);
  gpu_present(slot);
  double took = qpc_now_us() - t0;
  if (lock_log() && took > 3000.0) fprintf(stderr, "[trava] apresentacao levou %.1f ms\n", took / 1000.0);
}

// Unlike gpu_present, this path neither calls on_present nor uses up the mark.
void gpu_present_pixels(const u32* pixels, int width, int height) {
  Held held;
  if (!g_ops) return;
  int64_t ticks = qpc_now();
  g_ops->present_pixels(pixels, width, height);
  g_pacing_hooks.phase_lock(ticks);
  g_gpu_presents.fetch_add(1);
}

void gpu_present_again() {
  Held held;
  if (g_ops) g_ops->present_again();
}

void gpu_overlay(const u32* pixels) {
  Held held;
  if (g_ops) g_ops->overlay(pixels);
}

bool gpu_has_stencil() {
  Held held;
  return g_ops && g_ops->has_stencil && g_ops->has_stencil();
}

bool gpu_ring_store(u32 slot, int index, int length) {
  Held held;
  return g_ops && g_ops->ring_store && g_ops->ring_store(slot, index, length);
}

bool gpu_ring_read(int index, std::vector<u32>* pixels, int* width, int* height) {
  Held held;
  return g_ops && g_ops->ring_read && g_ops->ring_read(index, pixels, width, height);
}

bool gpu_fullscreen(u8 on) {
  Held held;
  return g_ops && g_ops->fullscreen && g_ops->fullscreen(on);
}
