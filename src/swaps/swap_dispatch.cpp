/*
 * Runs a native replacement in place of a hooked guest function and can check it against the
 * original. swap_dispatch looks up the hook address in g_swap_map, picks the entry whose module is
 * loaded and saves the preserved registers. It then either calls the native or hands it to
 * swap_verify. Verification snapshots the guest ranges a collector names and runs the original and
 * the native from the same CPU state and memory. It logs the first difference in v0 or memory, and
 * the game continues from the original's results. While an original runs for verification,
 * g_swap_in_original makes dispatch decline.
 */
#include <cstdio>
#include <cstring>
#include <deque>

#include "runtime/dispatch.h"
#include "runtime/guest_memory.h"
#include "runtime/hooks.h"
#include "swaps/swap.h"

// Hook addresses already seen; a successful insert is what triggers the one first-call log line.
std::set<u32> g_swap_first_calls;
// The nesting depth of originals run for verification. While it is above 0, swap_dispatch
// declines, so the original code runs unhooked down its call chain.
int g_swap_in_original = 0;

namespace {

// A native need not preserve these; the dispatcher puts them back.
constexpr int kSavedRegs[] = {16, 17, 18, 19, 20, 21, 22, 23, R_GP, R_SP, R_FP, R_RA};
constexpr int kSavedRegCount = sizeof kSavedRegs / sizeof kSavedRegs[0];

// Bytes on each side of the first difference that a memory mismatch shows.
constexpr size_t kDumpSpan = 16;

// The snapshots of one verify in progress. Levels live for the whole run at
// fixed addresses, so a verify that waits inside a guest call (while another
// thread verifies on the next free level) finds its bytes where it left them.
struct VerifyBuffers {
  bool busy = false;
  std::vector<u8> entry, original, swapped;
};
// A deque is used because emplace_back never moves existing levels, so references held by verifies
// further up the stack stay valid.
std::deque<VerifyBuffers> g_verify_levels;

// Reuses the first free level or appends a new one. Its buffers are resized to the byte count, and
// busy stays set until swap_verify clears it at the end.
VerifyBuffers& take_verify_level(size_t bytes) {
  VerifyBuffers* level = nullptr;
  for (VerifyBuffers& b : g_verify_levels)
    if (!b.busy) {
      level = &b;
      break;
    }
  if (!level) level = &g_verify_levels.emplace_back();
  level->busy = true;
  level->entry.resize(bytes);
  level->original.resize(bytes);
  level->swapped.resize(bytes);
  return *level;
}

struct GuestWindow {
  u32 start, size;
};
constexpr GuestWindow kGuestWindows[] = {
    {kScratchpadStart, kScratchpadSize}, {kVramStart, kVramSize}, {kRamStart, kRamSize}};

bool verify_applies(const SwapRecord& r) {
  // Needs verify switched on globally and a record that asks for it, either through its verify
  // flag or by having a collector.
  if (!g_swap_verify || !(r.verify || r.collector)) return false;
  // An empty prefix list selects every eligible record.
  if (g_swap_verify_only.empty()) return true;
  for (const std::string& prefix : g_swap_verify_only)
    if (swap_name_has_prefix(r.name, prefix)) return true;
  return false;
}

// The entry of the module that is loaded now; modules sharing a load address
// take turns, and an address whose module is gone declines.
const SwapEntry* loaded_entry(const SwapSlot& slot) {
  for (const SwapEntry& e : slot)
    if (module_is_registered(e.module->name)) return &e;
  return nullptr;
}

size_t total_bytes(const SwapRanges& ranges) {
  size_t n = 0;
  for (int i = 0; i < ranges.count; ++i) n += ranges.items[i].len;
  return n;
}

// Ranges are packed back to back in the order given. swap_mem_restore and report_memory walk them
// in the same order and skip the same empty ranges, so their offsets line up.
void swap_mem_snapshot(const SwapRanges& ranges, u8* out) {
  for (int i = 0; i < ranges.count; ++i) {
    const SwapRange& r = ranges.items[i];
    if (r.len == 0) continue;
    memcpy(out, guest_ptr(r.addr), r.len);
    out += r.len;
  }
}

void swap_mem_restore(const SwapRanges& ranges, const u8* in) {
  for (int i = 0; i < ranges.count; ++i) {
    const SwapRange& r = ranges.items[i];
    if (r.len == 0) continue;
    memcpy(guest_ptr(r.addr), in, r.len);
    in += r.len;
  }
}

// Ranges come from guest words: one that leaves guest memory would fault the
// host where the game itself never touches it.
void keep_guest_ranges(const char* name, const SwapRanges& all, SwapRanges* kept) {
  for (int i = 0; i < all.count; ++i) {
    const SwapRange& r = all.items[i];
    if (swap_range_in_guest_memory(r))
      kept->add(r.addr, r.len);
    else
      fprintf(stderr, "[decomp] %s: range %08x+%x outside guest memory, not compared\n", name, r.addr, r.len);
  }
  if (all.lost)
    fprintf(stderr, "[decomp] %s: %d range(s) past the first %d, not compared\n", name, all.lost,
            SwapRanges::kCapacity);
}

// The counter brackets the call so that swap_dispatch falls through while the original runs.
void run_original(CpuContext* cpu, u32 addr) {
  ++g_swap_in_original;
  call_original(cpu, addr);
  --g_swap_in_original;
}

void log_bytes(const char* label, const u8* bytes, size_t from, size_t to) {
  fprintf(stderr, "[decomp]   %s:", label);
  for (size_t k = from; k < to; ++k) fprintf(stderr, " %02x", bytes[k]);
  fprintf(stderr, "\n");
}

void report_memory(const char* name, const SwapRanges& ranges, const VerifyBuffers& buf) {
  size_t at = 0;
  for (int i = 0; i < ranges.count; ++i) {
    const SwapRange& r = ranges.items[i];
    if (r.len == 0) continue;
    const u8* swapped = buf.swapped.data() + at;
    const u8* original = buf.original.data() + at;
    at += r.len;
    if (memcmp(swapped, original, r.len) == 0) continue;
    // memcmp already found a difference within r.len, so the scan below stops before the end of
    // the range.
    size_t first = 0;
    while (swapped[first] == original[first]) ++first;
    fprintf(stderr, "[decomp] MISMATCH %s: memory %08x+%zx differs (swap=%02x original=%02x)\n", name, r.addr, first,
            swapped[first], original[first]);
    // The dump window is clipped to the range. With len 40, first 5 gives bytes 0 to 21, and first
    // 30 gives bytes 14 to 40.
    const size_t from = first > kDumpSpan ? first - kDumpSpan : 0;
    const size_t to = first + kDumpSpan < r.len ? first + kDumpSpan : r.len;
    log_bytes("swap    ", swapped, from, to);
    log_bytes("original", original, from, to);
    // Only the first differing range is reported.
    return;
  }
}

}  // namespace

bool swap_range_in_guest_memory(const SwapRange& range) {
  // Empty ranges are accepted because nothing is copied for them.
  if (range.len == 0) return true;
  // The address is masked first, and start is 64 bits wide, so start + len cannot wrap past a
  // window's end.
  const u64 start = range.addr & kGuestAddrMask;
  for (const GuestWindow& w : kGuestWindows)
    if (start >= w.start && start + range.len <= static_cast<u64>(w.start) + w.size) return true;
  return false;
}

void swap_verify(SwapCtx* ctx, const SwapRecord& record) {
  CpuContext* cpu = ctx->cpu;
  const u32 addr = g_hook_addr;
  // A full copy of the CPU, so that every run below starts from identical registers.
  const CpuContext start = *cpu;

  SwapRanges ranges;
  if (record.collector) {
    SwapRanges reported;
    // The collector may run guest code, so the registers are reset from start right after it.
    record.collector(ctx, &reported);
    *cpu = start;
    keep_guest_ranges(record.name, reported, &ranges);
  }
  VerifyBuffers& buf = take_verify_level(total_bytes(ranges));
  swap_mem_snapshot(ranges, buf.entry.data());
  const bool has_ranges = ranges.count > 0;
  if (has_ranges) {
    // With ranges, the native runs once beforehand, and its writes to those ranges are rolled
    // back. Its writes outside the ranges stay.
    record.native(ctx);
    *cpu = start;
    swap_mem_restore(ranges, buf.entry.data());
  }

  // The original's v0 and its memory snapshot are taken before anything else runs.
  run_original(cpu, addr);
  const u32 original_v0 = cpu->gpr[R_V0];
  swap_mem_snapshot(ranges, buf.original.data());

  *cpu = start;
  // The entry memory is put back so that the native sees exactly what the original saw.
  swap_mem_restore(ranges, buf.entry.data());
  record.native(ctx);
  const u32 swap_v0 = cpu->gpr[R_V0];
  swap_mem_snapshot(ranges, buf.swapped.data());

  // The game goes on from the original's results.
  if (has_ranges) {
    *cpu = start;
    // With ranges, the original runs again from the entry state, so both the registers and the
    // collected memory are its own. Without ranges, only v0 is taken from the original, and the
    // other registers keep the native's values.
    swap_mem_restore(ranges, buf.entry.data());
    run_original(cpu, addr);
  } else {
    cpu->gpr[R_V0] = original_v0;
  }

  // A v0 mismatch is reported on its own; memory is compared only when v0 agrees.
  if (swap_v0 != original_v0)
    fprintf(stderr, "[decomp] MISMATCH %s: swap=%08x original=%08x (a0=%08x a1=%08x a2=%08x a3=%08x)\n", record.name,
            swap_v0, original_v0, start.gpr[R_A0], start.gpr[R_A1], start.gpr[R_A2], start.gpr[R_A3]);
  else
    report_memory(record.name, ranges, buf);
  // Frees the level for the next verify.
  buf.busy = false;
}

bool swap_dispatch(CpuContext* cpu) {
  const u32 addr = g_hook_addr;
  auto it = g_swap_map.find(addr);
  // Declines when nothing is bound at this address, or when an original is running for
  // verification.
  if (it == g_swap_map.end() || g_swap_in_original > 0) return false;
  const SwapEntry* loaded = loaded_entry(it->second);
  if (!loaded) return false;
  // The entry is copied out of the slot, so the call does not keep a reference into the map's
  // vector.
  const SwapEntry entry = *loaded;
  if (g_swap_first_calls.insert(addr).second) fprintf(stderr, "[decomp] first call of %s\n", entry.record.name);

  // The native gets its module's own base, so relative calls reach the loaded copy.
  SwapCtx ctx{cpu, entry.module, entry.module->base};
  u32 saved[kSavedRegCount];
  for (int i = 0; i < kSavedRegCount; ++i) saved[i] = cpu->gpr[kSavedRegs[i]];
  if (verify_applies(entry.record))
    swap_verify(&ctx, entry.record);
  else
    entry.record.native(&ctx);
  // Restored after either path returns; v0 and the other registers keep what the native left.
  for (int i = 0; i < kSavedRegCount; ++i) cpu->gpr[kSavedRegs[i]] = saved[i];
  // true tells the hook that the guest function was handled.
  return true;
}
