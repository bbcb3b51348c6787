// The samplers' threads: suspend the emulation thread, read its instruction
// pointer (and, outside the program, a return address into it from the
// stack), resume it.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <thread>

#include "host/cpuprof.h"
#include "runtime/hooks.h"
#include "runtime/host_helpers.h"
#include "runtime/loader.h"

namespace {

constexpr int kStackSlots = 400;

struct SlowSampler {
  HANDLE target = nullptr;
  CpuSample ring[kCpuRing];
  std::atomic<u32> counter{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};  // the sampler thread has left its loop
  u32 frame_start = 0;
  std::vector<GuestFnEntry> table;
  size_t table_fns = SIZE_MAX;
  std::map<std::string, int> outside;
  std::vector<std::pair<std::string, int>> outside_list;
};
SlowSampler* g_slow = nullptr;

struct Histogram {
  HANDLE target = nullptr;
  std::atomic<bool> run{false};
  std::atomic<bool> ended{true};  // the sampler thread has left its loop
  std::map<u64, u32> counts;
  std::atomic<u64> taken{0};
};
Histogram g_hist;

u64 image_base() { return (u64)(uintptr_t)GetModuleHandleW(nullptr); }
bool in_image(u64 a) { return a >= image_base() && a < image_base() + kImageSpan; }

HANDLE this_thread_handle() {
  HANDLE h = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h,
                  THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, 0);
  return h;
}

bool read_ip(HANDLE t, CONTEXT* ctx) {
  ctx->ContextFlags = CONTEXT_CONTROL;
  return GetThreadContext(t, ctx) != 0;
}

// The slots above sp within its committed, readable region, read in place.
// One ReadProcessMemory per slot was a wine server round trip each, up to 400
// per sample, all while the thread waited suspended: the game crawled.
size_t readable_slots(u64 sp) {
  MEMORY_BASIC_INFORMATION mi;
  if (!VirtualQuery((const void*)(uintptr_t)sp, &mi, sizeof mi) || mi.State != MEM_COMMIT) return 0;
  const DWORD readable =
      PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  if (!(mi.Protect & readable) || (mi.Protect & PAGE_GUARD)) return 0;
  const u64 end = (u64)(uintptr_t)mi.BaseAddress + mi.RegionSize;
  return (size_t)std::min<u64>(kStackSlots, (end - sp) / 8);
}

u32 return_offset(u64 sp) {
  u64 slots[kStackSlots];
  const size_t n = readable_slots(sp);
  memcpy(slots, (const void*)(uintptr_t)sp, n * 8);
  return cpuprof_return_offset(slots, n, image_base());
}

double now_ms() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return (double)t.QuadPart * 1000.0 / (double)f.QuadPart;
}

void busy_wait_ms(double ms) {
  const double until = now_ms() + ms;
  while (now_ms() < until) YieldProcessor();
}

void slow_sampler_loop() {
  timeBeginPeriod(1);
  double gap_ms = cpuprof_gap_ms(0);
  while (!g_slow->stop.load()) {
    busy_wait_ms(gap_ms);
    const double t0 = now_ms();
    if (SuspendThread(g_slow->target) == (DWORD)-1) continue;
    CpuSample s;
    s.guest_fn = g_trace[(g_trace_i - 1) % kTraceRingSize];
    CONTEXT ctx;
    if (read_ip(g_slow->target, &ctx)) {
      s.ip = ctx.Rip;
      if (!in_image(s.ip)) s.ret_offset = return_offset(ctx.Rsp);
    }
    ResumeThread(g_slow->target);
    gap_ms = cpuprof_gap_ms(now_ms() - t0);
    const u32 n = g_slow->counter.load();
    g_slow->ring[n % kCpuRing] = s;
    g_slow->counter.store(n + 1);
  }
  g_slow->ended.store(true);
}

// Bounded waits for a sampler thread to leave its loop. Sampling suspends the
// emulation thread: a sampler the process's end kills between suspend and
// resume, or inside an allocation, would leave that thread suspended or the
// heap locked, and the exit would never finish.
void wait_until_ended(const std::atomic<bool>& ended) {
  for (int i = 0; i < 2000 && !ended.load(); i++) Sleep(1);
}

void stop_slow_sampler() {
  g_slow->stop.store(true);
  wait_until_ended(g_slow->ended);
}

// The thread is resumed before the count is stored: the map allocates, and the
// emulation thread may have been holding the heap lock when it was suspended.
void histogram_loop() {
  double gap_ms = 1;
  while (g_hist.run.load()) {
    Sleep((DWORD)std::ceil(std::max(1.0, gap_ms)));
    const double t0 = now_ms();
    if (SuspendThread(g_hist.target) == (DWORD)-1) continue;
    CONTEXT ctx;
    const bool ok = read_ip(g_hist.target, &ctx);
    ResumeThread(g_hist.target);
    gap_ms = cpuprof_gap_ms(now_ms() - t0);
    if (!ok) continue;
    g_hist.counts[ctx.Rip]++;
    g_hist.taken.fetch_add(1);
  }
  g_hist.ended.store(true);
}

std::string module_name(u64 ip) {
  HMODULE m = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          (LPCWSTR)(uintptr_t)ip, &m))
    return std::string();
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(m, path, MAX_PATH);
  std::wstring p(path, n);
  const size_t slash = p.find_last_of(L'\\');
  return wide_to_utf8(slash == std::wstring::npos ? p : p.substr(slash + 1));
}

size_t compiled_fns() {
  size_t n = 0;
  for (const Loaded& l : g_loaded_modules) n += l.module ? l.module->nfns : 0;
  return n;
}

}  // namespace

bool start_cpu_profiler() {
  static const bool on = getenv("HM_CPUPROF") != nullptr;
  if (!on) return false;
  if (!g_slow) {
    g_slow = new SlowSampler;
    g_slow->target = this_thread_handle();
    std::thread t(slow_sampler_loop);
    SetThreadPriority((HANDLE)t.native_handle(), THREAD_PRIORITY_TIME_CRITICAL);
    t.detach();
    atexit(stop_slow_sampler);
  }
  return true;
}

void cpuprof_frame_end() {
  if (g_slow) g_slow->frame_start = g_slow->counter.load();
}

void cpuprof_report(u64 frame, double game_ms) {
  if (!g_slow) return;
  if (compiled_fns() != g_slow->table_fns) {
    g_slow->table_fns = compiled_fns();
    g_slow->table = cpuprof_table();
  }
  const u32 end = g_slow->counter.load();
  CpuProfView v;
  v.image_base = image_base();
  v.table = g_slow->table;
  v.module_name = module_name;
  const std::string line =
      cpuprof_line(g_slow->ring, cpuprof_first(g_slow->frame_start, end), end, frame, game_ms, v, &g_slow->outside);
  if (!line.empty()) fputs(line.c_str(), stderr);
}

bool cpuprof_newest_sample(CpuSample* out) {
  const u32 n = g_slow ? g_slow->counter.load() : 0;
  if (n == 0) return false;
  *out = g_slow->ring[(n - 1) % kCpuRing];
  return true;
}

const std::vector<std::pair<std::string, int>>& cpuprof_outside() {
  static const std::vector<std::pair<std::string, int>> none;
  if (!g_slow) return none;
  g_slow->outside_list.assign(g_slow->outside.begin(), g_slow->outside.end());
  return g_slow->outside_list;
}

void profile_start() {
  g_hist.target = this_thread_handle();
  g_hist.ended.store(false);
  g_hist.run.store(true);
  std::thread(histogram_loop).detach();
}

u64 profile_samples() { return g_hist.taken.load(); }

// The sampler has left its loop before the counts are read and before the process ends.
void profile_finish() {
  if (!g_hist.run.exchange(false)) return;
  wait_until_ended(g_hist.ended);
  const char* path = getenv("PROFILE");
  if (!path) return;
  FILE* f = fopen(path, "w");
  if (!f) return;
  fputs(cpuprof_histogram_text(g_hist.counts, image_base()).c_str(), f);
  fclose(f);
}
