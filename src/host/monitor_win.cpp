// The system monitor of the diagnostic mode: once a second the process's CPU
// use, its four busiest threads, memory, page faults, free RAM and the clock.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "host/diag_session.h"

namespace {

// Filled by CallNtPowerInformation one record per logical processor, so the buffer below is sized
// by the processor count.
struct PowerRecord {  // Windows' processor power information
  ULONG number, max_mhz, current_mhz, mhz_limit, max_idle, current_idle;
};
using MemInfoFn = BOOL(WINAPI*)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
using PowerFn = LONG(WINAPI*)(int, void*, ULONG, void*, ULONG);
constexpr int kProcessorInformation = 11;
constexpr size_t kBusiestShown = 4;

// Joins the two 32-bit halves into one count of 100 ns units; high 1 and low 5 give 4294967301.
u64 filetime(const FILETIME& f) { return ((u64)f.dwHighDateTime << 32) | f.dwLowDateTime; }

// Resolved at run time, so a missing DLL or export yields null and the caller skips that reading;
// load=true loads the DLL, load=false only finds one the process already has.
template <typename Fn>
Fn lookup(const wchar_t* dll, const char* name, bool load) {
  HMODULE m = load ? LoadLibraryW(dll) : GetModuleHandleW(dll);
  return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

// CPU time of every thread of this process, by id.
std::map<u32, u64> thread_times() {
  std::map<u32, u64> times;
  // The snapshot lists every thread in the system, so entries are filtered by this process's id; a
  // thread that exits before OpenThread is simply left out.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return times;
  THREADENTRY32 te = {};
  te.dwSize = sizeof te;
  const DWORD pid = GetCurrentProcessId();
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
    if (te.th32OwnerProcessID != pid) continue;
    HANDLE h = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, te.th32ThreadID);
    if (!h) continue;
    FILETIME c, e, k, u;
    if (GetThreadTimes(h, &c, &e, &k, &u)) times[te.th32ThreadID] = filetime(k) + filetime(u);
    CloseHandle(h);
  }
  CloseHandle(snap);
  return times;
}

// Samples once a second and reports differences from the previous sample, so the first pass only
// primes the prev_ values.
void monitor_loop() {
  auto mem_info = lookup<MemInfoFn>(L"kernel32.dll", "K32GetProcessMemoryInfo", false);
  auto power = lookup<PowerFn>(L"powrprof.dll", "CallNtPowerInformation", true);
  SYSTEM_INFO si = {};
  GetSystemInfo(&si);
  const int n = (int)si.dwNumberOfProcessors;
  std::vector<PowerRecord> records(n > 0 ? n : 1);
  u64 prev_wall = 0, prev_cpu = 0, prev_faults = 0;
  std::map<u32, u64> prev_threads;
  for (;;) {
    Sleep(1000);
    FILETIME now_ft, c, e, k, u;
    GetSystemTimeAsFileTime(&now_ft);
    const u64 now = filetime(now_ft);
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    const u64 cpu = filetime(k) + filetime(u);
    std::map<u32, u64> threads = thread_times();
    std::vector<std::pair<u64, u32>> used;
    // Only threads seen in both samples get a delta, so a new thread first appears one second
    // after it starts.
    for (const auto& [id, t] : threads)
      if (auto it = prev_threads.find(id); it != prev_threads.end()) used.push_back({t - it->second, id});
    // Descending by CPU delta; equal deltas put the larger thread id first.
    std::sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a > b; });
    PROCESS_MEMORY_COUNTERS_EX pm = {};
    if (mem_info) mem_info(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pm), sizeof pm);
    MEMORYSTATUSEX ms = {};
    ms.dwLength = sizeof ms;
    GlobalMemoryStatusEx(&ms);
    ULONG max_cur = 0, limit = 0, rated = 0;
    // When the call fails or either function is missing, the three clock values stay 0 in the
    // line.
    if (power && power(kProcessorInformation, nullptr, 0, records.data(),
                       (ULONG)(records.size() * sizeof(PowerRecord))) == 0) {
      for (const PowerRecord& r : records) max_cur = std::max(max_cur, r.current_mhz);
      limit = records.back().mhz_limit;
      rated = records.back().max_mhz;
    }
    // Skipped on the first pass and whenever the wall clock did not move forward, which also keeps
    // d above zero.
    if (prev_wall != 0 && now > prev_wall) {
      // Wall and CPU times share 100 ns units, so the ratio is a share of one core: 2e7 CPU over
      // 1e7 wall prints 200%.
      const double d = (double)(now - prev_wall);
      char text[400];
      int len = snprintf(text, sizeof text, "[mon] CPU %.0f%% of one core (%d logical) | busiest threads:",
                         (double)(cpu - prev_cpu) * 100 / d, n);
      // snprintf returns the length it wanted, so once a write is truncated len reaches the buffer
      // size and the loop stops.
      for (size_t i = 0; i < used.size() && i < kBusiestShown && len > 0 && len < (int)sizeof text; i++)
        len += snprintf(text + len, sizeof text - len, " %lu=%.0f%%", (unsigned long)used[i].second,
                        (double)used[i].first * 100 / d);
      // One write for the whole line: formatted straight onto standard error
      // it went out in pieces, and the game thread's lines landed inside it.
      char line[700];
      // The page fault figure is the count since the previous sample, which is per second only
      // while the sleep keeps the interval near one second.
      snprintf(line, sizeof line,
               "%s | mem %.0f MB (private %.0f), %lu page faults/s | free RAM %.0f MB | CPU clock max-core %lu MHz "
               "(limit %lu, rated %lu)\n",
               text, pm.WorkingSetSize / 1048576.0, pm.PrivateUsage / 1048576.0,
               (unsigned long)(pm.PageFaultCount - prev_faults), ms.ullAvailPhys / 1048576.0, max_cur, limit, rated);
      fputs(line, stderr);
    }
    prev_threads = std::move(threads);
    prev_wall = now;
    prev_cpu = cpu;
    prev_faults = pm.PageFaultCount;
  }
}

}  // namespace

// Detached; the loop never returns, so the thread runs until the process exits.
void monitor_thread_start() { std::thread(monitor_loop).detach(); }
