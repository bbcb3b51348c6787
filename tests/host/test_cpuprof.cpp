// The CPU samplers' reports: the slow-frame line from a ring of samples, where
// a report starts in the ring, the address histogram, the return-address scan
// and the pause between samples.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/cpuprof.h"
#include "runtime/hooks.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr u64 kBase = 0x7FF600000000ull;    // where the program was loaded
constexpr u64 kHostFn = 0x7F0000000000ull;  // a compiled guest function

std::string module_of(u64 ip) { return ip >= 0x7FFE00000000ull ? "ntdll.dll" : ""; }

CpuProfView view() {
  CpuProfView v;
  v.image_base = kBase;
  v.table = {{kHostFn, 0x08804000}, {kHostFn + 0x2000, 0x08805000}};
  v.module_name = module_of;
  return v;
}

CpuSample at(u64 ip, u32 ret = 0) {
  CpuSample s;
  s.ip = ip;
  s.ret_offset = ret;
  return s;
}

TEST(CpuProfLine, CountsGuestFunctionsPagesAndOutside) {
  std::vector<CpuSample> ring(kCpuRing);
  const CpuSample samples[] = {
      at(kBase + 0x1234), at(kBase + 0x1FF8), at(kBase + 0x5678),  // exe pages 0x1000 (2) and 0x5000
      at(kHostFn + 0x10), at(kHostFn + 0x1FFF), at(kHostFn),       // the first function, up to the next
      at(kHostFn + 0x2000 + 0xFFFFF),                              // the second, just within 1 MiB
      at(kHostFn + 0x2000 + 0x100000, 0x42),                       // 1 MiB past it: nobody's
      at(0x7FFE00001000ull, 0x42),                                 // in a system module
      at(kHostFn - 1, 0x99),                                       // below the table
  };
  // Across the end of the ring: the indices wrap.
  const u32 first = kCpuRing - 4;
  u32 end = first;
  for (const CpuSample& s : samples) ring[end++ % kCpuRing] = s;
  std::map<std::string, int> outside;
  const std::string line = cpuprof_line(ring.data(), first, end, 7, 15.5, view(), &outside);
  EXPECT_EQ(line,
            "[cpuprof] quadro 7 (jogo 15.5 ms, 10 amostras, 3 no exe): 08804000=3 00000000=3 08805000=1"
            " | exe: +1000=2 +5000=1\n");
  const std::map<std::string, int> want = {{"<-42", 1}, {"ntdll.dll<-42", 1}, {"<-99", 1}};
  EXPECT_EQ(outside, want);
  EXPECT_EQ(cpuprof_line(ring.data(), 5, 5, 7, 15.5, view(), &outside), "") << "no samples, no line";
}

TEST(CpuProfLine, AtMostEightFunctionsAndFourPages) {
  std::vector<CpuSample> ring(kCpuRing);
  CpuProfView v = view();
  v.table.clear();
  u32 n = 0;
  for (u32 f = 0; f < 10; f++) {
    v.table.push_back({kHostFn + f * 0x200000ull, 0x08800000 + f * 0x100});
    for (u32 k = 0; k <= f; k++) ring[n++] = at(kHostFn + f * 0x200000ull);
  }
  for (u32 p = 0; p < 6; p++) ring[n++] = at(kBase + p * 0x1000);
  std::map<std::string, int> outside;
  EXPECT_EQ(cpuprof_line(ring.data(), 0, n, 1, 20, v, &outside),
            "[cpuprof] quadro 1 (jogo 20.0 ms, 61 amostras, 6 no exe): 08800900=10 08800800=9 08800700=8 08800600=7"
            " 08800500=6 08800400=5 08800300=4 08800200=3 | exe: +5000=1 +4000=1 +3000=1 +2000=1\n");
  EXPECT_TRUE(outside.empty());
}

TEST(CpuProfFirst, AtMostOneRingBack) {
  const struct {
    u32 frame_start, counter, want;
  } cases[] = {
      {0, 10, 0},
      {0, 65535, 0},
      {0, 65536, 1},
      {100, 100 + 70000, 100 + 70000 - 65535},
      {0xFFFFFFF0u, 0x10, 0xFFFFFFF0u},  // the counter wrapped: 32 samples
      {0xFFFFFFF0u, 0x10000, 0x10000 - 65535},
  };
  for (const auto& c : cases) EXPECT_EQ(cpuprof_first(c.frame_start, c.counter), c.want) << c.frame_start << " " << c.counter;
}

TEST(CpuProfHistogram, AddressesRebasedToTheDefaultBase) {
  const std::map<u64, u32> hist = {{kBase + 0x1000, 5}, {kBase + 0x20, 1}, {0x7FFE00000010ull, 2}};
  EXPECT_EQ(cpuprof_histogram_text(hist, kBase), "140000020 1\n140001000 5\n940000010 2\n");
  EXPECT_EQ(cpuprof_histogram_text({}, kBase), "");
}

TEST(CpuProfStack, FirstSlotIntoTheImage) {
  const u64 slots[] = {kBase - 8, 0x1234, kBase + kImageSpan, kBase + 0x4321, kBase + 0x10};
  EXPECT_EQ(cpuprof_return_offset(slots, 5, kBase), 0x4321u);
  EXPECT_EQ(cpuprof_return_offset(slots, 3, kBase), 0u) << "none within the slots read";
  EXPECT_EQ(cpuprof_return_offset(slots, 0, kBase), 0u);
}

TEST(CpuProfGap, TheMeasuredThreadKeepsFourFifthsOfItsTime) {
  const struct {
    double held, gap;
  } cases[] = {{0, 0.5}, {0.1, 0.5}, {0.125, 0.5}, {0.2, 0.8}, {25, 100}};
  for (const auto& c : cases) {
    const double gap = cpuprof_gap_ms(c.held);
    EXPECT_DOUBLE_EQ(gap, c.gap) << c.held;
    EXPECT_GE(gap / (gap + c.held), 0.8) << c.held;
  }
}

#ifdef _WIN32
// The samplers for real: they suspend this thread while it spins in this
// program's own code, so the samples land on the spinning function's page.
// Never inlined or cloned for a constant count (a clone may sit on another
// page), and aligned so the small function never straddles two pages.
__attribute__((noinline, noclone, aligned(64))) void spin_here(u64 rounds) {
  volatile u64 x = 0;
  for (u64 i = 0; i < rounds; i++) x = x + i;
}

u64 spin_page() {
  const u64 base = (u64)(uintptr_t)GetModuleHandleW(nullptr);
  return ((u64)(uintptr_t)&spin_here - base) & ~0xFFFull;
}

// The samplers keep the machine's pace: under load a sample can take a large
// part of a second. Each case works until the count it needs is there, and
// gives up only far beyond any load, naming what was missing.
constexpr auto kGiveUp = std::chrono::seconds(180);

template <typename Done, typename Work>
bool work_until(Done done, Work work) {
  const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    work();
  }
  return true;
}

std::string slow_frame_line(u64 frame) {
  testing::internal::CaptureStderr();
  cpuprof_report(frame, 30.0);
  fflush(stderr);
  return testing::internal::GetCapturedStderr();
}

TEST(CpuProfWin, SlowFrameReportNamesTheSpinningPage) {
  _putenv("HM_CPUPROF=1");
  ASSERT_TRUE(start_cpu_profiler());
  cpuprof_frame_end();
  char page[32];
  snprintf(page, sizeof page, " +%llx=", (unsigned long long)spin_page());
  std::string line;
  int samples = 0, in_exe = 0;
  bool well_formed = true;
  // A frame in which the sampler had no turn yet reports nothing: spin on.
  const bool enough = work_until(
      [&] {
        line = slow_frame_line(77);
        if (line.empty()) return false;
        const size_t at = line.find("[cpuprof] quadro 77 (jogo 30.0 ms, ");
        well_formed = at != std::string::npos &&
                      sscanf(line.c_str() + at, "[cpuprof] quadro 77 (jogo 30.0 ms, %d amostras, %d no exe)", &samples,
                             &in_exe) == 2;
        return !well_formed || in_exe >= 10;
      },
      [] { spin_here(10000000); });
  ASSERT_TRUE(well_formed) << "no report line: " << line;
  EXPECT_TRUE(enough) << "fewer than 10 samples in the program: " << line;
  EXPECT_LE(in_exe, samples);
  EXPECT_NE(line.find(page), std::string::npos) << "the spinning page is missing: " << line;
  // A new frame starts from the samples taken after it.
  cpuprof_frame_end();
  const std::string next = slow_frame_line(78);
  int later = 0, later_exe = 0;
  const size_t at = next.find("[cpuprof] quadro 78");
  if (at != std::string::npos)
    sscanf(next.c_str() + at, "[cpuprof] quadro 78 (jogo 30.0 ms, %d amostras, %d no exe)", &later, &later_exe);
  EXPECT_LT(later, samples) << next;
}

// Each sample names the guest function entered last: the entry before the
// ring's write position, across the ring's wrap.
TEST(CpuProfWin, SampleNamesTheLatestEnteredGuestFunction) {
  _putenv("HM_CPUPROF=1");
  ASSERT_TRUE(start_cpu_profiler());
  const u32 saved_i = g_trace_i;
  // Entry k of case m holds m << 24 | k * 4: a sample shows which case it was taken in.
  const struct {
    u32 marker, trace_i, latest_k;
  } cases[] = {{0x0A, 5, 4}, {0x0B, kTraceRingSize + 1, 0}, {0x0C, 0, kTraceRingSize - 1}};
  for (const auto& c : cases) {
    g_trace_i = c.trace_i;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (u32 k = 0; k < kTraceRingSize; k++) g_trace[k] = c.marker << 24 | k * 4;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    CpuSample s;
    const bool fresh = work_until([&] { return cpuprof_newest_sample(&s) && s.guest_fn >> 24 == c.marker; },
                                  [] { spin_here(2000000); });
    ASSERT_TRUE(fresh) << "no sample after the trace was set, trace_i " << c.trace_i;
    EXPECT_EQ(s.guest_fn, c.marker << 24 | c.latest_k * 4) << "trace_i " << c.trace_i;
  }
  g_trace_i = saved_i;
  for (u32 k = 0; k < kTraceRingSize; k++) g_trace[k] = 0;
}

// A sample taken while the thread runs in a system library (the C library's
// memset, called through a pointer so it stays a call) keeps the return
// address into this program found on its stack: the report names the caller.
TEST(CpuProfWin, SampleOutsideTheProgramKeepsItsCallerInIt) {
  _putenv("HM_CPUPROF=1");
  ASSERT_TRUE(start_cpu_profiler());
  const u64 base = (u64)(uintptr_t)GetModuleHandleW(nullptr);
  std::vector<char> buf(1 << 20);
  void* (*volatile fill)(void*, int, size_t) = memset;
  CpuSample s;
  const bool outside = work_until(
      [&] { return cpuprof_newest_sample(&s) && (s.ip < base || s.ip - base >= kImageSpan); },
      [&] {
        for (int k = 0; k < 16; k++) fill(buf.data(), k, buf.size());
      });
  ASSERT_TRUE(outside) << "no sample inside the library";
  EXPECT_NE(s.ret_offset, 0u) << "no caller for ip " << std::hex << s.ip;
  EXPECT_LT(s.ret_offset, kImageSpan);
}

TEST(CpuProfWin, HistogramOfTheRunIsWrittenAtQuit) {
  const std::string path = std::string(getenv("TEMP") ? getenv("TEMP") : ".") + "\\hm_profile_test_" +
                           std::to_string(GetCurrentProcessId()) + ".txt";
  remove(path.c_str());
  _putenv_s("PROFILE", path.c_str());
  const u64 before = profile_samples();
  profile_start();
  const bool enough = work_until([&] { return profile_samples() - before >= 40; }, [] { spin_here(5000000); });
  profile_finish();
  ASSERT_TRUE(enough) << "fewer than 40 samples: " << profile_samples() - before;
  FILE* f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr) << "no histogram file";
  unsigned long long addr = 0;
  unsigned count = 0, total = 0, on_page = 0;
  while (fscanf(f, "%llx %u", &addr, &count) == 2) {
    total += count;
    if (addr >= 0x140000000ull && ((addr - 0x140000000ull) & ~0xFFFull) == spin_page()) on_page += count;
  }
  fclose(f);
  remove(path.c_str());
  _putenv_s("PROFILE", "");
  EXPECT_GT(total, 0u);
  EXPECT_GT(on_page * 2, total) << "most samples fall in the spinning function, rebased to the default base";
}
#endif

}  // namespace
