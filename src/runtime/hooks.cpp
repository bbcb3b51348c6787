/*
 * Keeps per-address hook chains and runs them for generated code through psp_hook, which calls
 * each entry in turn until one reports the call handled. The bitmap marks addresses with a chain
 * or inside a profile or memory-log range, and g_hook_any stays set only while the bitmap exists
 * and a chain, profile or memory log is active. call_original leaves g_orig_addr and g_orig_resume
 * for the re-entered psp_hook, so hooks already run are skipped. Environment switches start the
 * profile, memory log and hook trace; hm_ftrace writes binary entry records; the watch and crash
 * reports print the trace ring.
 */
#include "runtime/hooks.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "hle/kernel.h"
#include "runtime/dispatch.h"
#include "runtime/guest_memory.h"
#include "runtime/host_helpers.h"

// Allocated by hook_bitmap_ready on first need and never freed.
u8* g_hookbm = nullptr;
int g_hook_any = 0;
u32 g_trace[kTraceRingSize];
u32 g_trace_i = 0;
u32 g_watch = 0;
u32 g_watch_val = 0;

u32 g_hook_addr = 0;
int64_t g_hook_index = 0;
void* g_hook_owner = nullptr;
u32 g_orig_addr = 0;
// -1 tells psp_hook that the function was re-entered from outside its own chain, so no hook of it
// runs.
int64_t g_orig_resume = -1;

CpuContext* (*g_running_context_hook)() = nullptr;

namespace {

// An address is erased as soon as its chain becomes empty, and hook_add only creates a chain it
// then fills, so every key has at least one entry.
std::map<u32, std::vector<HookEntry>> g_hooks;

// The range of the game's modules that the profile and the memory log mark.
constexpr u32 kModuleAreaStart = 0x09E6B800;
constexpr u32 kModuleAreaEnd = 0x09F78000;

// Function profile: one counter per word of main memory.
constexpr u32 kProfileCounters = kRamSize / 4;
// One profile file per 600 frames, named by the window's first frame: the window starting at frame
// 1200 writes fprof_1200.tsv.
constexpr u64 kProfileWindowFrames = 600;
u32 g_fprof_flag = 0;
u32* g_fprof_counts = nullptr;
u64 g_fprof_window = 0;

// Memory-change log of [start, end), compared once per 60 frames.
constexpr u64 kMemlogWindowFrames = 60;
constexpr u32 kMemlogDefaultSpan = 256;
constexpr u32 kMemlogMaxSpan = 0x100000;
u32 g_memlog_start = 0;
u32 g_memlog_end = 0;
// -1 matches no window, so the first memlog_step always compares.
int64_t g_memlog_window = -1;
// Starts all zero, so the first comparison logs every non-zero word of the range.
std::vector<u32> g_memlog_shadow;

// Function-entry trace file and write log.
constexpr u32 kWlogMarker = 0xFFFFFFF0;
constexpr u64 kFtraceDumpRecords = 40;
constexpr u64 kFtraceFlushEvery = 16384;
// from and wspan select the record counts during which the write log is written; the default from
// keeps that window shut.
struct FtraceState {
  bool started = false;
  FILE* file = nullptr;
  u64 max = 4000000;
  u64 count = 0;
  bool window_read = false;
  u64 from = ~0ull;
  u64 wspan = 40;
  FILE* wlog = nullptr;
  bool window_open = false;
};
FtraceState g_ft;

constexpr int kCrashTraceEntries = 24;
constexpr int kWatchTraceEntries = 7;

// Generated code reads the bitmap whenever g_hook_any is set: it exists first.
bool hook_bitmap_ready() {
  // On calloc failure g_hookbm stays null and every caller skips its marking.
  if (!g_hookbm) g_hookbm = static_cast<u8*>(calloc(kHookBitmapBytes, 1));
  return g_hookbm != nullptr;
}

void recompute_hook_any() {
  g_hook_any = (g_hookbm && (!g_hooks.empty() || g_fprof_counts || g_memlog_start)) ? 1 : 0;
}

bool same_entry(const HookEntry& a, const HookEntry& b) {
  return a.native == b.native && a.callback == b.callback && a.owner == b.owner;
}

void profile_step(u32 addr) {
  // One counter per word from the start of main memory: 0x08800010 uses counter (0x08800010 -
  // 0x08000000) / 4 = 0x200004.
  if (g_fprof_counts && addr >= kRamStart && addr < kUserMemEnd) ++g_fprof_counts[(addr - kRamStart) / 4];
  u64 w = current_frame() / kProfileWindowFrames;
  // The dump happens only on the first marked entry after the frame crosses into a new window.
  if (w == g_fprof_window) return;
  if (g_fprof_counts) {
    char name[64];
    snprintf(name, sizeof name, "fprof_%llu.tsv", static_cast<unsigned long long>(g_fprof_window * kProfileWindowFrames));
    if (FILE* f = fopen(name, "w")) {
      for (u32 i = 0; i < kProfileCounters; ++i)
        if (g_fprof_counts[i]) fprintf(f, "%08x %u\n", kRamStart + i * 4, g_fprof_counts[i]);
      fclose(f);
    }
    // Counters restart from zero for the next window.
    memset(g_fprof_counts, 0, kProfileCounters * sizeof(u32));
  }
  g_fprof_window = w;
}

void memlog_step() {
  int64_t q = static_cast<int64_t>(current_frame() / kMemlogWindowFrames);
  if (q == g_memlog_window) return;
  g_memlog_window = q;
  // Rounded up: the last word may start below an end that is not word aligned.
  if (g_memlog_shadow.empty()) g_memlog_shadow.assign((g_memlog_end - g_memlog_start + 3) / 4, 0);
  size_t i = 0;
  for (u32 a = g_memlog_start; a < g_memlog_end; a += 4, ++i) {
    u32 now = guest_read32(a);
    if (now != g_memlog_shadow[i]) {
      fprintf(stderr, "[mem] q%llu %08x %08x->%08x\n", static_cast<unsigned long long>(q) * kMemlogWindowFrames, a,
              g_memlog_shadow[i], now);
      g_memlog_shadow[i] = now;
    }
  }
}

void mark_range(u32 start, u32 end) {
  // Start rounded down to a word; the 64-bit counter cannot wrap when end is near the top of the
  // 32-bit range.
  for (u64 a = start & ~3u; a < end; a += 4) hook_bitmap_set(static_cast<u32>(a), true);
}

void read_memlog(const char* v) {
  char* p = nullptr;
  u32 start = static_cast<u32>(strtoul(v, &p, 16)) & ~3u;
  u32 end = 0;
  bool has_end = *p == ',';
  if (has_end) end = static_cast<u32>(strtoul(p + 1, nullptr, 16));
  // A missing, backward or over-1 MiB end falls back to 256 bytes: "9000000,8000000" logs
  // 0x09000000..0x09000100.
  if (!has_end || end <= start || end - start > kMemlogMaxSpan) end = start + kMemlogDefaultSpan;
  // Start 0 is refused because g_memlog_start doubles as the on switch; end <= start catches start
  // + 256 wrapping past 32 bits.
  if (!start || end <= start) return;
  if (!hook_bitmap_ready()) return;
  g_memlog_start = start;
  g_memlog_end = end;
  // The module area is marked, not the logged range: memlog_step runs on any marked entry, so this
  // sets how often the range is compared.
  mark_range(kModuleAreaStart, kModuleAreaEnd);
  recompute_hook_any();
}

void read_fprof(const char* v) {
  char* p = nullptr;
  // First hex field is the on switch; an optional ",start[,end]" follows, and a start without an
  // end runs to the module area's end.
  g_fprof_flag = static_cast<u32>(strtoul(v, &p, 16));
  u32 start = kModuleAreaStart, end = kModuleAreaEnd;
  if (*p == ',') {
    start = static_cast<u32>(strtoul(p + 1, &p, 16));
    end = *p == ',' ? static_cast<u32>(strtoul(p + 1, nullptr, 16)) : kModuleAreaEnd;
  }
  // The profile needs both the bitmap and the counters; either failing turns the profile off.
  g_fprof_counts = hook_bitmap_ready() ? static_cast<u32*>(calloc(kProfileCounters, sizeof(u32))) : nullptr;
  if (!g_fprof_counts) {
    g_fprof_flag = 0;
    return;
  }
  mark_range(start, end);  // an empty range marks nothing: the bitmap is there all the same
  recompute_hook_any();
}

void read_hook_trace(const char* v) {
  const char* p = v;
  while (*p) {
    char* next = nullptr;
    // Hex addresses separated by any one non-number character, e.g. "8804000,8805000"; a field
    // that does not parse is skipped.
    unsigned long addr = strtoul(p, &next, 16);
    if (next != p) {
      hook_add(static_cast<u32>(addr), {hook_trace_observer, nullptr, nullptr});
      fprintf(stderr, "[hook] observando %08lx\n", addr);
    }
    p = next;
    if (*p) ++p;
  }
}

// FNV-style hash of 32-bit words, as the trace tools expect.
u32 hash_words(const u32* w, int n) {
  u32 h = 0;
  for (int i = 0; i < n; ++i) h = (h * 16777619u) ^ w[i];
  return h;
}

u64 env_decimal(const char* name, u64 def) {
  const char* v = getenv(name);
  return v ? strtoull(v, nullptr, 10) : def;
}

// Subtraction instead of from + span so a large from cannot overflow.
bool in_window(u64 count, u64 from, u64 span) { return count >= from && count - from < span; }

}  // namespace

HookRunState hook_run_state() { return {g_orig_addr, g_orig_resume, g_hook_addr, g_hook_index, g_hook_owner}; }

void set_hook_run_state(const HookRunState& s) {
  g_orig_addr = s.orig_addr;
  g_orig_resume = s.orig_resume;
  g_hook_addr = s.hook_addr;
  g_hook_index = s.hook_index;
  g_hook_owner = s.hook_owner;
}

void hook_bitmap_set(u32 addr, bool on) {
  if (!hook_bitmap_ready()) return;
  // Byte from address bits 5..24, bit from bits 2..4: 0x08804014 is byte 0x40200, bit 5. Addresses
  // 32 MiB apart share a bit; psp_hook's lookup in g_hooks keeps that harmless.
  u8& byte = g_hookbm[(addr >> 5) & 0xFFFFF];
  u8 bit = static_cast<u8>(1u << ((addr >> 2) & 7));
  byte = on ? (byte | bit) : (byte & ~bit);
  recompute_hook_any();
}

bool hook_bit(u32 addr) { return g_hookbm && (g_hookbm[(addr >> 5) & 0xFFFFF] >> ((addr >> 2) & 7) & 1); }

void hook_add(u32 addr, const HookEntry& entry) {
  std::vector<HookEntry>& chain = g_hooks[addr];
  bool present = false;
  // Duplicates are dropped, but the bit is still set below.
  for (const HookEntry& e : chain) present = present || same_entry(e, entry);
  if (!present) chain.push_back(entry);
  hook_bitmap_set(addr, true);
}

void hook_add_native(u32 addr, NativeHook fn, void* owner) {
  if (fn) hook_add(addr, {fn, nullptr, owner});
}

void hook_add_owned(u32 addr, PluginHook fn, void* owner) {
  if (fn) hook_add(addr, {nullptr, fn, owner});
}

void hooks_remove_owner(void* owner) {
  for (auto it = g_hooks.begin(); it != g_hooks.end();) {
    std::vector<HookEntry>& chain = it->second;
    // Walked backwards so an erase never shifts an entry not yet visited.
    for (size_t i = chain.size(); i-- > 0;)
      if (chain[i].owner == owner) chain.erase(chain.begin() + static_cast<ptrdiff_t>(i));
    if (!chain.empty()) {
      ++it;
      continue;
    }
    u32 addr = it->first;
    it = g_hooks.erase(it);
    // The bit is cleared only once the whole chain is gone.
    hook_bitmap_set(addr, false);
  }
}

size_t hook_count(u32 addr) {
  auto it = g_hooks.find(addr);
  return it == g_hooks.end() ? 0 : it->second.size();
}

int psp_hook(CpuContext* ctx, u32 addr) {
  // The diagnostics run on every marked entry, whether or not a chain exists.
  if (g_fprof_flag) profile_step(addr);
  if (g_memlog_start) memlog_step();

  int64_t i = 0;
  // Entry through call_original: g_orig_addr is cleared first so nested entries of the same
  // address run their chains from the start.
  if (addr == g_orig_addr) {
    i = g_orig_resume;
    g_orig_addr = 0;
    if (i == -1) return 0;
  }
  // The chain is looked up again for every entry: a hook may change it. Only a
  // copy of the entry is held while the hook runs.
  for (;; ++i) {
    auto it = g_hooks.find(addr);
    // A vanished chain or an index past its end means every hook declined, and the function body
    // runs.
    if (it == g_hooks.end() || i < 0 || static_cast<u64>(i) >= it->second.size()) return 0;
    const HookEntry entry = it->second[static_cast<size_t>(i)];
    // Saved and restored around each hook so a hook that calls hooked guest code gets its own
    // state back afterwards.
    const u32 saved_addr = g_hook_addr;
    void* const saved_owner = g_hook_owner;
    const int64_t saved_index = g_hook_index;
    g_hook_addr = addr;
    g_hook_owner = entry.owner;
    g_hook_index = i;
    bool handled = entry.native ? entry.native(ctx) : entry.callback(ctx) != 0;
    g_hook_addr = saved_addr;
    g_hook_owner = saved_owner;
    g_hook_index = saved_index;
    if (handled) return 1;
  }
}

bool call_original(CpuContext* ctx, u32 addr) {
  GuestFn fn = find_translated(addr);
  if (!fn) return false;
  g_orig_addr = addr;
  // From hook 1 of addr the re-entry resumes at hook 2; from anywhere else -1 makes it run no hook
  // of addr.
  g_orig_resume = addr == g_hook_addr ? g_hook_index + 1 : -1;
  fn(ctx);
  // Cleared here as well for functions whose entry never reaches psp_hook.
  g_orig_addr = 0;
  return true;
}

u32 parse_watch_address(const char* text) {
  uint64_t addr = 0;
  if (!text || !parse_whole_number(text, 16, &addr) || addr > 0xFFFFFFFFu) return 0;
  return static_cast<u32>(addr);
}

u32 watch_address() {
  // Read once per process; later changes to the variable are not seen.
  static const u32 addr = parse_watch_address(getenv("WATCH_ADDR"));
  return addr;
}

void runtime_env_flags() {
  if (const char* v = getenv("HM_MEMLOG")) read_memlog(v);
  if (const char* v = getenv("HM_FPROF")) read_fprof(v);
  if (const char* v = getenv("HM_HOOK_TRACE"); v && *v) read_hook_trace(v);
}

bool hook_trace_observer(CpuContext* c) {
  fprintf(stderr, "[hook] quadro %llu: %08x(%08x, %08x, %08x, %08x) ra=%08x sp=%08x\n",
          static_cast<unsigned long long>(current_frame()), g_hook_addr, c->gpr[R_A0], c->gpr[R_A1], c->gpr[R_A2],
          c->gpr[R_A3], c->gpr[R_RA], c->gpr[R_SP]);
  // Always declines, so tracing never replaces the function body.
  return false;
}

void hm_ftrace(u32 fn, CpuContext* ctx) {
  // The variables are read at the first traced entry, not at start-up.
  if (!g_ft.started) {
    g_ft.started = true;
    if (const char* path = getenv("HM_FTRACE_FILE")) g_ft.file = fopen(path, "wb");
    g_ft.max = env_decimal("HM_FTRACE_MAX", g_ft.max);
  }
  if (!g_ft.file || g_ft.count >= g_ft.max) return;
  u32 fpr_bits[32];
  memcpy(fpr_bits, ctx->fpr, sizeof fpr_bits);
  // Four words per record: the address, a hash of r1..r31, a hash of the float registers' bits and
  // sp.
  const u32 record[4] = {fn, hash_words(&ctx->gpr[1], 31), hash_words(fpr_bits, 32), ctx->gpr[R_SP]};
  if (!g_ft.window_read) {
    g_ft.window_read = true;
    g_ft.from = env_decimal("HM_FTRACE_FROM", g_ft.from);
    g_ft.wspan = env_decimal("HM_FTRACE_WSPAN", g_ft.wspan);
    if (const char* path = getenv("HM_FTRACE_WLOG")) g_ft.wlog = fopen(path, "wb");
  }
  // Also gates hm_wlog, so write-log words follow the marker of the function that produced them.
  g_ft.window_open = in_window(g_ft.count, g_ft.from, g_ft.wspan);
  if (g_ft.window_open && g_ft.wlog) {
    const u32 marker[3] = {kWlogMarker, fn, static_cast<u32>(g_ft.count)};
    fwrite(marker, sizeof marker, 1, g_ft.wlog);
  }
  fwrite(record, sizeof record, 1, g_ft.file);
  // The first 40 records from from also carry all 32 registers and 8 float words, flushed at once.
  if (in_window(g_ft.count, g_ft.from, kFtraceDumpRecords)) {
    fwrite(ctx->gpr, sizeof(u32), 32, g_ft.file);
    fwrite(fpr_bits, sizeof(u32), 8, g_ft.file);
    fflush(g_ft.file);
  }
  ++g_ft.count;
  if (g_ft.count % kFtraceFlushEvery == 0) fflush(g_ft.file);
}

void hm_wlog(u32 a, u32 b, u32 c) {
  if (!g_ft.window_open || !g_ft.wlog) return;
  const u32 words[3] = {a, b, c};
  fwrite(words, sizeof words, 1, g_ft.wlog);
}

void psp_watch_hit(u32 fn, u32 old_val, u32 new_val) {
  fprintf(stderr, "[watch] %08x: %08x -> %08x (detectado ao entrar em %08x; funcoes anteriores:", g_watch, old_val,
          new_val, fn);
  // Starts two slots back from g_trace_i and prints seven older entries; the ring size is a power
  // of two, so the mask wraps the index.
  for (int k = 2; k < 2 + kWatchTraceEntries; ++k) fprintf(stderr, " %08x", g_trace[(g_trace_i - k) & (kTraceRingSize - 1)]);
  fprintf(stderr, "\n");
  // The new value becomes the baseline for the next reported change.
  g_watch_val = new_val;
}

void print_crash_report(FILE* out, const CrashInfo& info) {
  const u64 access = info.has_access ? info.access : 0;
  // The guest address is the offset from g_guest_base, meaningful only for accesses inside the
  // reservation.
  const u64 guest = info.has_access ? access - reinterpret_cast<u64>(g_guest_base) : 0;
  fprintf(out, "\n[CRASH] excecao 0x%08lx, acesso em %p (end PSP 0x%08llx)\n", static_cast<unsigned long>(info.code),
          reinterpret_cast<void*>(access), static_cast<unsigned long long>(guest));
  fprintf(out, "RIP nativo = exe+0x%llx (addr2line -f -e HallowmereVantor.exe 0x%llx)\n",
          static_cast<unsigned long long>(info.rip_offset), static_cast<unsigned long long>(info.rip));
  fprintf(out, "ultimas funcoes recompiladas:");
  // The last 24 entries, oldest first.
  for (int k = 0; k < kCrashTraceEntries; ++k)
    fprintf(out, " %08x", g_trace[(g_trace_i - kCrashTraceEntries + k) & (kTraceRingSize - 1)]);
  fprintf(out, "\n");
  // The register dump appears only when the kernel has set the hook and a guest thread is running.
  if (const CpuContext* c = g_running_context_hook ? g_running_context_hook() : nullptr) {
    fprintf(out, "cpu:");
    // r0 is skipped; lines break before r8, r16 and r24.
    for (int r = 1; r < 32; ++r) fprintf(out, "%s r%d=%08x", (r == 8 || r == 16 || r == 24) ? "\n    " : "", r, c->gpr[r]);
    fprintf(out, "\n");
  }
  fflush(out);
}
