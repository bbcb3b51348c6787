/*
 * Turns CPU samples from a ring buffer into a one-line summary per frame. Each sample's
 * instruction pointer goes to a page of the executable image or to the nearest preceding compiled
 * guest function. Otherwise it is counted as outside, keyed by module and return offset.
 * cpuprof_table builds the guest-function table from the loaded modules, sorted by host address,
 * and cpuprof_first picks the samples still held in the ring. Counts are ranked before printing;
 * off Windows, the sampling entry points do nothing.
 */
#include "host/cpuprof.h"

#include <algorithm>
#include <cstdio>

#include "runtime/loader.h"

namespace {
// A sample more than 1 MiB past the nearest function start counts as outside.
constexpr u64 kNearFunction = 0x100000;
// Masked off, so executable offsets group by 4 KiB page.
constexpr u64 kPage = 0xFFF;
// Histogram addresses are rebased onto this base, so they match across runs whatever the load
// address.
constexpr u64 kDefaultImageBase = 0x140000000ull;
constexpr double kMinGapMs = 0.5;
// Gap is 4 × the held time with a 0.5 ms floor: held 0.05 gives 0.5, and held 1 gives 4.
constexpr double kGapPerHeld = 4.0;

// Entries by count descending, then key descending.
template <typename K>
std::vector<std::pair<K, int>> ranked(const std::map<K, int>& m) {
  std::vector<std::pair<K, int>> v(m.begin(), m.end());
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first > b.first;
  });
  return v;
}
}  // namespace

u32 cpuprof_first(u32 frame_start, u32 counter) {
  // Unsigned subtraction survives counter wraparound. When more samples arrived than the ring
  // holds, only the newest kCpuRing-1 are kept: start 0 with counter kCpuRing+10 gives 11.
  return counter - frame_start > kCpuRing - 1 ? counter - (kCpuRing - 1) : frame_start;
}

std::string cpuprof_line(const CpuSample* ring, u32 first, u32 end, u64 frame, double game_ms, const CpuProfView& v,
                         std::map<std::string, int>* outside) {
  // An empty window gives an empty string.
  if (first == end) return std::string();
  std::map<u32, int> guest;
  std::map<u64, int> exe;
  int in_image = 0;
  for (u32 i = first; i != end; i++) {
    const CpuSample& s = ring[i % kCpuRing];
    if (s.ip >= v.image_base && s.ip < v.image_base + kImageSpan) {
      exe[(s.ip - v.image_base) & ~kPage]++;
      in_image++;
      continue;
    }
    // upper_bound finds the first function starting above ip; the one before it starts at or below
    // ip.
    auto it = std::upper_bound(v.table.begin(), v.table.end(), s.ip,
                               [](u64 ip, const GuestFnEntry& e) { return ip < e.host; });
    if (it != v.table.begin() && s.ip - std::prev(it)->host < kNearFunction) {
      guest[std::prev(it)->guest]++;
      continue;
    }
    // Outside samples count under guest key 0 and again in *outside, which must be non-null
    // whenever any sample falls outside.
    guest[0]++;
    char key[320];
    snprintf(key, sizeof key, "%s<-%x", v.module_name ? v.module_name(s.ip).c_str() : "", s.ret_offset);
    (*outside)[key]++;
  }
  char head[160];
  snprintf(head, sizeof head, "[cpuprof] quadro %llu (jogo %.1f ms, %d amostras, %d no exe):", (unsigned long long)frame,
           game_ms, (int)(end - first), in_image);
  std::string line = head;
  const auto g = ranked(guest);
  // Up to 8 guest functions, then up to 4 executable pages.
  for (size_t i = 0; i < g.size() && i < 8; i++) {
    char part[32];
    snprintf(part, sizeof part, " %08x=%d", g[i].first, g[i].second);
    line += part;
  }
  if (!exe.empty()) {
    line += " | exe:";
    const auto e = ranked(exe);
    for (size_t i = 0; i < e.size() && i < 4; i++) {
      char part[40];
      snprintf(part, sizeof part, " +%llx=%d", (unsigned long long)e[i].first, e[i].second);
      line += part;
    }
  }
  return line + "\n";
}

// Returns the image offset of the first slot inside the image, or 0 if none is.
u32 cpuprof_return_offset(const u64* slots, size_t count, u64 image_base) {
  for (size_t i = 0; i < count; i++)
    if (slots[i] >= image_base && slots[i] - image_base < kImageSpan) return (u32)(slots[i] - image_base);
  return 0;
}

double cpuprof_gap_ms(double held_ms) { return std::max(kMinGapMs, kGapPerHeld * held_ms); }

std::vector<GuestFnEntry> cpuprof_table() {
  std::vector<GuestFnEntry> t;
  // Modules without a module pointer are skipped.
  for (const Loaded& l : g_loaded_modules)
    for (u32 i = 0; l.module && i < l.module->nfns; i++)
      t.push_back({(u64)(uintptr_t)l.module->fns[i].fn, l.module->fns[i].addr});
  // Sorted by host address, as the upper_bound in cpuprof_line requires.
  std::sort(t.begin(), t.end(),
            [](const GuestFnEntry& a, const GuestFnEntry& b) { return a.host != b.host ? a.host < b.host : a.guest < b.guest; });
  return t;
}

std::string cpuprof_histogram_text(const std::map<u64, u32>& hist, u64 image_base) {
  std::string out;
  for (const auto& [addr, count] : hist) {
    char line[64];
    snprintf(line, sizeof line, "%llx %u\n", (unsigned long long)(addr - image_base + kDefaultImageBase), count);
    out += line;
  }
  return out;
}

#ifndef _WIN32
// The samplers suspend a thread: Windows only.
bool start_cpu_profiler() { return false; }
void cpuprof_report(u64, double) {}
void cpuprof_frame_end() {}
const std::vector<std::pair<std::string, int>>& cpuprof_outside() {
  static const std::vector<std::pair<std::string, int>> none;
  return none;
}
void profile_start() {}
void profile_finish() {}
#endif
