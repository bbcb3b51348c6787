// Host coroutines: every guest thread runs on a host stack of its own, and the
// scheduler switches between those stacks with coro_switch. Main thread only.
//
// Typical use by the scheduler:
//   HostCoroutine co{};                      // by value in the thread record
//   coro_create(&co, thread_entry, thread);  // false: no host stack
//   coro_switch(&g_sched_sp, co.sp);         // run it until it switches back
//   ...inside the thread: coro_switch(&co.sp, g_sched_sp);
#pragma once

#include <cstdint>

struct HostCoroutine {
  void* stack;     // lowest address of the reservation; null until first created
  uint64_t size;   // bytes reserved (and committed while committed)
  void* sp;        // saved stack pointer while not running
  uint8_t committed;
};

using CoroBody = void (*)(void* arg);

// Stack bytes from an HM_STACK_KB value (decimal KiB, at least 256); 4 MiB when null.
uint64_t coro_stack_size_from(const char* env_value);
// HM_STACK_KB, read once.
uint64_t coro_stack_size();

// Lowest page of a committed stack: no access. Above it a committed reserve that
// the overflow report runs on, then one guard page; the usable stack starts above.
inline constexpr uint64_t kCoroNoAccessBytes = 4096;
inline constexpr uint64_t kCoroOverflowReserve = 64 * 1024;
inline constexpr uint64_t kCoroGuardBytes = 4096;
// The stack limit the thread information block shows for a fresh coroutine.
inline uint64_t coro_stack_limit(const HostCoroutine* co) {
  return reinterpret_cast<uint64_t>(co->stack) + kCoroNoAccessBytes + kCoroOverflowReserve + kCoroGuardBytes;
}

// Initial frame: the first switch into a coroutine "returns" into its trampoline.
inline constexpr uint64_t kCoroFrameBelowTop = 336;
inline constexpr int kCoroFrameSlots = 34;

#ifdef _WIN32
// Prepares co so that its first activation calls body(arg). Reserves the stack on
// first use and keeps it afterwards; false (with a log line) when it cannot.
bool coro_create(HostCoroutine* co, CoroBody body, void* arg);
bool coro_stack_commit(HostCoroutine* co);
void coro_stack_decommit(HostCoroutine* co);

// Saves the running side on its own stack, stores its stack pointer in *save_slot
// and resumes the side whose saved stack pointer is target_sp. Returns when
// something switches back. Callers treat it as an ordinary call.
extern "C" void coro_switch(void** save_slot, void* target_sp);
#endif
