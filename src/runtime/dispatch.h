// Call dispatch: the registry of system functions by name, the compiled modules
// the runtime knows, and psp_call, the one door from guest code to host code.
//
// A system function is a GuestFn: it reads its arguments from the context
// (runtime/hle_args.h) and leaves its result in v0. Each group of system
// functions registers its functions by literal name from a start-up function:
//
//   static void register_io() {
//     hle_register("sceIoOpen", sceIoOpen);
//     hle_register("sceIoRead", sceIoRead);
//   }
//   HM_STARTUP(register_io);
//
// Everything here runs on the main thread. Code that runs on a guest stack
// (handlers, psp_call, hooks) keeps no heap-owning locals and no iterators into
// these tables across a call that may block: blocking switches stacks, and save
// states copy stacks raw.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "runtime/guest.h"
#include "runtime/hooks.h"

// Runs fn before main; the registry exists from its first use, so start-up
// functions of any file may run in any order.
#define HM_STARTUP(fn) [[maybe_unused]] static const bool fn##_ran_at_startup = (fn(), true)

// --- registry ---
// Inserts or replaces the handler of a system function.
void hle_register(const char* name, GuestFn handler);
// The registered handler of a name, or null.
GuestFn hle_lookup(const char* name);

// --- modules ---
void module_register(const ModuleDesc* module);
// Hears every module registered with a name (the frame loop's scene captures);
// set at start-up, does nothing until then.
extern void (*g_on_named_module)();
void module_unregister(const ModuleDesc* module);
bool module_is_registered(const char* name);
// First export with this NID and a non-empty name, modules in registration order.
bool export_by_nid(u32 nid, u32* addr);
// The translated function that starts exactly at addr, or null.
GuestFn find_translated(u32 addr);

// --- calls from generated code ---
// Runs the guest function or system function at addr on ctx. Re-entrant.
void psp_call(CpuContext* ctx, u32 addr);
// Instruction traps: fatal.
[[noreturn]] void psp_syscall(CpuContext* ctx, u32 pc, u32 code);
[[noreturn]] void psp_break(CpuContext* ctx, u32 pc);
[[noreturn]] void psp_unimpl(CpuContext* ctx, u32 pc, u32 insn);

// --- save states ---
// A stub bound to a system function, with the import's name for the logs.
struct BoundHandler {
  GuestFn fn;
  const char* name;
};
struct HostSnap {
  std::vector<const ModuleDesc*> modules;
  std::map<u32, ImportEntry> imports;
  std::map<u32, BoundHandler> handlers;
  HookRunState hooks;
};
std::shared_ptr<HostSnap> runtime_snapshot();
void runtime_restore(const HostSnap& snap);
