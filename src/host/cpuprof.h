// Two samplers of the emulation thread. The slow-frame sampler (HM_CPUPROF)
// takes a sample every 0.5 ms into a ring; a frame step slower than 12 ms of
// game time gets one report line naming the guest functions and program code
// pages hit. The address histogram (PROFILE, from frame PROFILE_FROM) counts
// samples per instruction address every 1 ms and writes them at quit.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/guest.h"

inline constexpr u32 kCpuRing = 65536;
inline constexpr u64 kImageSpan = 64ull << 20;

struct CpuSample {
  u32 guest_fn = 0;
  u64 ip = 0;
  u32 ret_offset = 0;  // first return address into the image found on the stack, outside the image
};
struct GuestFnEntry {
  u64 host = 0;
  u32 guest = 0;
};

// What one report needs of the process.
struct CpuProfView {
  u64 image_base = 0;
  std::vector<GuestFnEntry> table;                // sorted by host address, then guest address
  std::string (*module_name)(u64 ip) = nullptr;  // file name of the module holding ip ("" none)
};

// The report line of the samples [first, end) of the ring; the run totals
// outside the program and the game grow. Empty when there are no samples.
std::string cpuprof_line(const CpuSample* ring, u32 first, u32 end, u64 frame, double game_ms, const CpuProfView& v,
                         std::map<std::string, int>* outside);
// The first sample of a report: max(frame start, counter - 65535).
u32 cpuprof_first(u32 frame_start, u32 counter);
// The first of the stack slots that points into the image [image_base, +64 MiB),
// as an offset from image_base; 0 when none does.
u32 cpuprof_return_offset(const u64* slots, size_t count, u64 image_base);
// The pause before the next sample after one that held the thread held_ms:
// 0.5 ms at the least, and four times the hold, so the measured thread keeps
// four fifths of its time however slow suspending it is (under Wine each
// suspend and context read is a round trip to the wine server).
double cpuprof_gap_ms(double held_ms);
// Guest function table from the loaded modules.
std::vector<GuestFnEntry> cpuprof_table();
// "%llx %u" lines, addresses rebased to the default image base.
std::string cpuprof_histogram_text(const std::map<u64, u32>& hist, u64 image_base);

bool start_cpu_profiler();
void cpuprof_report(u64 frame, double game_ms);
void cpuprof_frame_end();
// The slow-frame sampler's newest sample; false before its first.
bool cpuprof_newest_sample(CpuSample* out);
const std::vector<std::pair<std::string, int>>& cpuprof_outside();
void profile_start();
void profile_finish();
// Samples the address histogram has counted since the program started.
u64 profile_samples();
