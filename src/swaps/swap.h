// Native replacements ("swaps"): a native function that stands in for one
// function of a compiled game module. Every replacement file registers its
// swaps from one start-up function:
//
//   static void register_boot_swaps() {
//     SwapRecord r{};
//     r.module = "BOOT";
//     r.name = "BOOT.DrawWindows", r.offset = 0x1F30, r.native = boot_draw_windows;
//     swap_register(r);
//     r.name = "BOOT.WindowCount", r.offset = 0x2014, r.native = boot_window_count, r.verify = 1;
//     swap_register(r);
//   }
//   HM_STARTUP(register_boot_swaps);
//
// swaps_enable binds the registered swaps to the loaded game's modules (only for
// the sibling disc QXEZ-38152) and hooks their addresses with swap_dispatch.
// Natives reach guest code only through the call helpers below.
//
// Two things to keep in mind when writing swaps:
// - Verify mode always compares v0, also for functions without a result: a
//   native of such a function leaves v0 as the original leaves it, or carries
//   neither verify flag nor collector.
// - Plug-ins load before swaps are enabled, so a plug-in hook on a swapped
//   address runs first; a plug-in that handles the call keeps the swap from running.
//
// Natives, collectors and verify keep no heap-owning locals across a guest
// call: the call may block and switch stacks, and save states copy guest stacks
// raw. Ranges go into the fixed-capacity SwapRanges for that reason.
#pragma once

#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/guest.h"

struct SwapCtx {
  CpuContext* cpu;           // the calling guest thread's registers
  const ModuleDesc* module;  // the module the swap is bound to (imports resolve NIDs)
  u32 base;                  // that module's base; module addresses are base + offset
};
static_assert(sizeof(SwapCtx) == 24);

struct SwapRange {
  u32 addr;
  u32 len;
};
static_assert(sizeof(SwapRange) == 8);

// The guest memory a swap writes, as its collector reports it; plain data so it
// may live on a guest stack across guest calls.
struct SwapRanges {
  static constexpr int kCapacity = 64;
  SwapRange items[kCapacity];
  int count = 0;
  int lost = 0;  // ranges added past the capacity
  void add(u32 addr, u32 len) {
    if (count < kCapacity)
      items[count++] = {addr, len};
    else
      ++lost;
  }
};

using SwapNative = void (*)(SwapCtx* ctx);
// Appends the guest ranges the swap writes; runs on the context as it is at the
// function's entry and may call guest code (the framework restores the registers).
using SwapCollector = void (*)(SwapCtx* ctx, SwapRanges* ranges);

struct SwapRecord {
  const char* name;    // qualified: module word, dot, function ("BOOT.DrawWindows")
  const char* module;  // exact compiled-module name ("BOOT", "libcharalist_08EEB400")
  u32 offset;          // from the module's base
  SwapNative native;
  u8 verify;                // 1: compared by v0 in verify mode (pure functions)
  SwapCollector collector;  // or null; with one, also compared by the bytes it reports
};
static_assert(sizeof(SwapRecord) == 48);

// Name filters compare a prefix over its own length.
inline bool swap_name_has_prefix(const char* name, const std::string& prefix) {
  return strncmp(name, prefix.c_str(), prefix.size()) == 0;
}

// --- registry ---
// Appends a copy. Called by start-up functions, before main.
void swap_register(const SwapRecord& record);
// Every registered record in registration order; created on first use.
const std::vector<SwapRecord>& swap_registry();

// --- enabling ---
// The four HM_DECOMP* variables as enabling uses them.
struct SwapSettings {
  bool off = false;             // HM_DECOMP is exactly "off"
  std::set<std::string> names;  // empty: every swap
  std::vector<std::string> skip;
  bool verify = false;  // HM_DECOMP_VERIFY is set, whatever its value
  std::vector<std::string> verify_only;
};
// Pieces between commas; empty pieces are dropped, nothing is trimmed.
std::vector<std::string> swap_split_list(const char* text);
// Each argument is the variable's value, or null when it is not set.
SwapSettings swap_settings_from(const char* decomp, const char* skip, const char* verify, const char* verify_only);

// Binds records to the compiled modules and hooks their addresses when serial is
// the sibling disc's; logs what it did. Starts from an empty map each time.
// Returns the number of records installed.
int swaps_enable_with(const SwapSettings& settings, const std::string& serial, const ModuleDesc* modules, int count,
                      const std::vector<SwapRecord>& records);
// The first module of that exact name in the compiled-module list enabling was
// given (also when the disc turned the swaps off), or null.
const ModuleDesc* swap_compiled_module(const char* name);
#ifdef _WIN32
// Reads the HM_DECOMP* variables and enables the registry's swaps for the compiled modules.
void swaps_enable();
#endif

// --- the hook ---
struct SwapEntry {
  SwapRecord record;
  const ModuleDesc* module;
};
// One entry per module at an address: modules loaded at the same base one after
// another (the story and title modules) each keep their swaps there.
using SwapSlot = std::vector<SwapEntry>;
extern std::map<u32, SwapSlot> g_swap_map;
extern std::set<u32> g_swap_first_calls;
extern bool g_swap_verify;
extern std::vector<std::string> g_swap_verify_only;
extern int g_swap_in_original;  // above zero while verify runs an original

// The runtime hook at every bound address (no owner): runs the loaded module's
// native, or verifies it, and restores s0-s7, gp, sp, fp and ra. False when no
// swap of a loaded module is there or verify is running an original.
bool swap_dispatch(CpuContext* cpu);
void swap_verify(SwapCtx* ctx, const SwapRecord& record);

// Whether a range lies wholly inside one committed window of guest memory
// (after the address mask). Ranges outside are never copied.
bool swap_range_in_guest_memory(const SwapRange& range);

// --- calls into guest code (each returns the callee's v0) ---
// Writes a0-a3 and t0-t3, runs the guest function through psp_call.
u32 swap_call(SwapCtx* ctx, u32 addr, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u32 t0 = 0, u32 t1 = 0,
              u32 t2 = 0, u32 t3 = 0);
// The module's own function at base + offset (32-bit wrap), swapped or not.
u32 swap_call_rel(SwapCtx* ctx, u32 offset, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u32 t0 = 0, u32 t1 = 0,
                  u32 t2 = 0, u32 t3 = 0);
// 0 without a call, registers untouched, when the NID does not resolve.
u32 swap_call_nid(SwapCtx* ctx, u32 nid, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u32 t0 = 0, u32 t1 = 0,
                  u32 t2 = 0, u32 t3 = 0);
// Calls with the registers as they are.
u32 swap_call_nid0(SwapCtx* ctx, u32 nid);
// By the module's import of that exact function name ("sprintf").
u32 swap_call_import(SwapCtx* ctx, const char* name, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u32 t0 = 0,
                     u32 t1 = 0, u32 t2 = 0, u32 t3 = 0);

// Watches the calls natives make, for the replacement tests: called before each
// guest call with its address, and with address 0 and the NID or import name of
// a call that resolves to nothing. Null in the program.
struct SwapCallNote {
  u32 addr;            // 0: unresolved
  u32 nid;             // the NID asked for, 0 when called by address
  const char* import;  // the import name asked for, or null
};
extern void (*g_swap_call_watch)(const SwapCtx* ctx, const SwapCallNote& note);

// Stub of the first import with the NID, else another module's export, else 0 (logged).
u32 swap_nid_resolve(const ImportEntry* imports, u32 count, u32 nid);
// Binds a context to another loaded, compiled module; false when there is none.
bool swap_ctx_for_module(const char* name, CpuContext* cpu, SwapCtx* out);
