// Test support for the kernel: guest memory in host heap, a fake guest program
// whose functions are C++ scripts the tests supply, system calls by name, and a
// record of what happened in order.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "hle/kernel.h"
#include "hle/kernel_sched.h"
#include "hle/kernel_state.h"
#include "runtime/dispatch.h"
#include "runtime/guest_memory.h"

// Zero-filled host memory for every guest address below the end of user memory.
inline void use_heap_guest_memory() {
  static u8* memory = static_cast<u8*>(calloc(kUserMemEnd, 1));
  g_guest_base = memory;
}

// The fake program: script i is the translated function at fn(i).
inline constexpr int kScripts = 16;
inline constexpr u32 kCodeBase = 0x08400000;
constexpr u32 fn(int i) { return kCodeBase + 0x10 * static_cast<u32>(i); }
inline std::function<void(CpuContext*)> g_scripts[kScripts];

template <int I>
void script_body(CpuContext* c) {
  g_scripts[I](c);
}
template <int... I>
constexpr std::array<FnEntry, sizeof...(I)> script_table(std::integer_sequence<int, I...>) {
  return {{{fn(I), script_body<I>}...}};
}
inline const std::array<FnEntry, kScripts> kScriptFns = script_table(std::make_integer_sequence<int, kScripts>{});
inline const ModuleDesc kScriptModule = {"KTEST", "USRDIR/ktest.prx", kCodeBase, 0, 0x1000, 0, 0, 0, 0,
                                         kScriptFns.data(), kScripts, nullptr, 0, nullptr, 0};

// What happened, in order.
inline std::vector<std::string> g_events;
inline void ev(const std::string& what) { g_events.push_back(what); }
inline std::string events() {
  std::string all;
  for (const std::string& e : g_events) all += (all.empty() ? "" : " ") + e;
  return all;
}
inline std::string hex(u32 v) {
  char text[16];
  snprintf(text, sizeof text, "%x", v);
  return text;
}

// Bounds on a case's run, so that a wake that never comes fails the case by
// name instead of running the virtual clock (or a polling script) on for ever.
// Counted in scheduler steps and system calls, never in wall time: load cannot
// fail a case. The longest case needs a small fraction of either.
inline constexpr u64 kMaxSchedulerSteps = 100000;
inline constexpr u64 kMaxSystemCalls = 1000000;
inline u64 g_system_calls = 0;

inline std::string current_case() {
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  return t ? std::string(t->test_suite_name()) + "." + t->name() : "?";
}

// The threads still waiting, for the message of a case that did not end.
inline std::string waiting_threads() {
  std::string list;
  for (const GuestThread* t : g_threads)
    if (t->state == THREAD_WAITING)
      list += (list.empty() ? "" : ", ") + t->name + " (wait kind " + std::to_string(t->wait_kind) + ")";
  return list.empty() ? "none" : list;
}

// A script past the bound of system calls is held in a wait that never ends;
// the scheduler's own bound then ends the run.
inline void stop_runaway_script() {
  if (++g_system_calls != kMaxSystemCalls + 1 || !g_current) return;
  ADD_FAILURE() << current_case() << ": a script made " << kMaxSystemCalls
                << " system calls without finishing (a wait or a clock that never moves on?)";
  for (;;) block_current(false, 0);
}

// Calls a system function by its registered name with a0.. from args; gives v0.
inline u32 sys(CpuContext* c, const char* name, std::initializer_list<u32> args = {}) {
  stop_runaway_script();
  GuestFn f = hle_lookup(name);
  if (!f) {
    ADD_FAILURE() << "no system function " << name;
    return 0xDEADDEAD;
  }
  int i = 0;
  for (u32 a : args) c->gpr[R_A0 + i++] = a;
  f(c);
  return c->gpr[R_V0];
}

// Guest strings and scratch words below user memory, where no block lands.
inline constexpr u32 kScratchStart = 0x08500000;
inline u32 g_scratch = kScratchStart;
inline u32 guest_alloc(u32 size) {
  u32 at = g_scratch;
  g_scratch += (size + 15) & ~15u;
  return at;
}
inline u32 gstr(const char* text) {
  u32 at = guest_alloc(static_cast<u32>(strlen(text) + 1));
  guest_write(at, text, strlen(text) + 1);
  return at;
}
inline u32 gword(u32 value) {
  u32 at = guest_alloc(4);
  guest_write32(at, value);
  return at;
}

// Thread helpers for scripts.
inline u32 create(CpuContext* c, const char* name, int script, u32 priority, u32 stack = 0x1000) {
  return sys(c, "sceKernelCreateThread", {gstr(name), fn(script), priority, stack, 0});
}
inline u32 start(CpuContext* c, u32 uid) { return sys(c, "sceKernelStartThread", {uid, 0, 0}); }
inline u32 spawn(CpuContext* c, const char* name, int script, u32 priority) {
  u32 uid = create(c, name, script, priority);
  start(c, uid);
  return uid;
}

struct KernelTest : testing::Test {
  void SetUp() override {
    use_heap_guest_memory();
    kernel_reset();
    module_register(&kScriptModule);
    for (auto& s : g_scripts) s = nullptr;
    g_events.clear();
    g_scratch = kScratchStart;
  }
  void TearDown() override {
    module_unregister(&kScriptModule);
    kernel_reset();
  }
  // Runs script 0 as the root thread until no thread can run, or fails the
  // case once its bounds are spent.
  void run_root(std::function<void(CpuContext*)> body) {
    g_scripts[0] = std::move(body);
    create_root_thread(fn(0), 0, 0, 0);
    g_system_calls = 0;
    if (run_scheduler_steps(kMaxSchedulerSteps) != 0)
      ADD_FAILURE() << current_case() << ": threads still running or waiting after " << kMaxSchedulerSteps
                    << " scheduler steps; waiting: " << waiting_threads();
  }
};
