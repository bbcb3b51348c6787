// Hooks on guest function entries, the diagnostics built on them (function
// profile, memory-change log, hook trace), the function-entry trace files, the
// watched word and the crash report.
//
// Generated code tests g_hook_any and then the bit of its own address in
// g_hookbm, and calls psp_hook for a marked address; a non-zero result means a
// hook handled the call and the function returns at once.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/guest.h"

using NativeHook = bool (*)(CpuContext* ctx);  // true: handled, the body is skipped
using PluginHook = int (*)(CpuContext* ctx);   // non-zero: handled

struct HookEntry {
  NativeHook native;    // native replacements and the trace hook; null for plug-ins
  PluginHook callback;  // used when native is null
  void* owner;          // the installing plug-in, or null
};

// --- shared with generated code (addresses handed to the compiler) ---
inline constexpr u32 kHookBitmapBytes = 0x100007;
inline constexpr u32 kTraceRingSize = 1024;
extern u8* g_hookbm;  // null until the first bit is set
extern int g_hook_any;
extern u32 g_trace[kTraceRingSize];
extern u32 g_trace_i;
extern u32 g_watch;
extern u32 g_watch_val;

// --- the running hook (part of save states) ---
extern u32 g_hook_addr;    // address whose hook runs now, 0 outside hooks
extern int64_t g_hook_index;
extern void* g_hook_owner;  // owner of the running hook; owner of hooks added from inside it
extern u32 g_orig_addr;    // address being entered through call_original, 0 = none
extern int64_t g_orig_resume;  // chain index its psp_hook resumes from; -1 = no hook

struct HookRunState {
  u32 orig_addr;
  int64_t orig_resume;
  u32 hook_addr;
  int64_t hook_index;
  void* hook_owner;
};
// No hook running and no call_original pending: where every guest thread starts.
inline constexpr HookRunState kNoHookRunning = {0, -1, 0, 0, nullptr};
// The running-hook state belongs to the guest thread: the scheduler swaps it in and
// out with the thread, so a hook that blocks finds its own state when it resumes.
HookRunState hook_run_state();
void set_hook_run_state(const HookRunState& state);

// --- chains ---
void hook_bitmap_set(u32 addr, bool on);
bool hook_bit(u32 addr);
// Appends unless the same {native, callback, owner} is already on the address.
void hook_add(u32 addr, const HookEntry& entry);
void hook_add_native(u32 addr, NativeHook fn, void* owner);
void hook_add_owned(u32 addr, PluginHook fn, void* owner);
void hooks_remove_owner(void* owner);
// Number of hooks on an address (0 when it has no chain).
size_t hook_count(u32 addr);

int psp_hook(CpuContext* ctx, u32 addr);
// Runs the translated function at addr as if its hooks up to and including the
// running one had declined; false when nothing is translated there.
bool call_original(CpuContext* ctx, u32 addr);

// Reads HM_MEMLOG, HM_FPROF and HM_HOOK_TRACE.
void runtime_env_flags();

// The watched word of WATCH_ADDR (hexadecimal), read once: 0, no watch at all,
// when it is unset, does not parse or is zero.
u32 watch_address();
u32 parse_watch_address(const char* text);
bool hook_trace_observer(CpuContext* ctx);

// --- entry points of generated code ---
void hm_ftrace(u32 fn, CpuContext* ctx);
void hm_wlog(u32 a, u32 b, u32 c);
void psp_watch_hit(u32 fn, u32 old_val, u32 new_val);

// --- crash report ---
// The context of the guest thread that runs now, or null; the kernel sets it.
extern CpuContext* (*g_running_context_hook)();

struct CrashInfo {
  u32 code;            // exception code
  bool has_access;     // the exception record carries the accessed address
  uint64_t access;     // accessed host address
  uint64_t rip_offset; // faulting instruction, relative to the program's load address
  uint64_t rip;
};
void print_crash_report(FILE* out, const CrashInfo& info);

#ifdef _WIN32
// The process's unhandled-exception filter: prints the report, finishes the
// session log and lets the process end.
long __stdcall crash_filter(struct _EXCEPTION_POINTERS* info);
#endif
