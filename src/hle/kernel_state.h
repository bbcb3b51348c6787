// The kernel's records and tables: threads, the clock, the synchronisation
// objects, memory blocks, sub-interrupt handlers and the module list.
//
// Everything here is used on the main thread only. Every table is a plain value
// (waiter queues are plain pointer lists) so that save states can copy them.
// Code that may block (switch stacks) holds no reference into these tables and
// no heap-owning local across the block: it looks its object up again by uid.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "runtime/coro.h"
#include "runtime/guest.h"
#include "runtime/hooks.h"

enum ThreadState : u32 {
  THREAD_DORMANT = 0,  // created, or ended; can be started
  THREAD_READY = 1,
  THREAD_RUNNING = 2,
  THREAD_WAITING = 3,
  THREAD_DEAD = 4,  // deleted
};

enum WaitKind : u32 {
  WAIT_NONE = 0,
  WAIT_DELAY = 1,
  WAIT_SLEEP = 2,
  WAIT_SEMA = 3,
  WAIT_EVF = 4,
  WAIT_VBLANK = 5,
  WAIT_THREADEND = 6,
  WAIT_MBX = 7,  // also the wait for a free fixed-pool block
};
inline constexpr WaitKind WAIT_FPL = WAIT_MBX;

// One guest thread. Records are never freed while the program runs: save states
// and object waiter queues keep pointers to them.
struct GuestThread {
  u32 uid;
  std::string name;
  CpuContext ctx;
  HostCoroutine co;
  u32 entry;
  u32 priority;  // lower = more urgent, compared unsigned
  u32 stack_addr;
  u32 stack_size;
  u32 attr;
  u32 gp;
  ThreadState state;
  WaitKind wait_kind;
  u32 wait_obj;
  u32 wait_need;
  u32 wait_mode;
  u32 wait_out;
  bool has_timeout;
  u64 deadline_us;
  u32 wait_result;
  u32 exit_status;
  u32 wakeup_count;  // wake-ups that arrived while the thread was not sleeping
  u64 ready_seq;
  u32 tls_addr;
  bool suspended;
  HookRunState hooks;  // the thread's running hook while another thread runs
};

using WaiterQueue = std::vector<GuestThread*>;

struct Semaphore {
  s32 count;
  s32 max_count;  // kept, never checked
  WaiterQueue waiters;
};

struct EventFlag {
  u32 bits;
  WaiterQueue waiters;
  u32 attr;
  u32 init_bits;
  char name[32];
};

struct MessageBox {
  std::deque<u32> messages;  // guest addresses, oldest first
};

struct FixedPool {
  u32 base;
  u32 block_size;
  u32 block_count;
  std::vector<bool> used;
  WaiterQueue waiters;
};

// One allocated block of user memory.
struct KernelBlock {
  u32 addr;
  u32 size;  // a multiple of 256
  u32 uid;
  std::string name;
};

struct SubIntrHandler {
  u32 handler;
  u32 arg;
  bool enabled;
};

struct KernelModule {
  u32 uid;
  u32 base;
  u32 size;
  u32 text_size;
  u32 data_size;
  u32 bss_size;
  u32 gp;
  std::string name;
};

inline constexpr u64 kVblankPeriodUs = 16683;

// --- identifiers, threads and clock ---
extern u32 g_next_uid;
extern std::vector<GuestThread*> g_threads;  // creation order
extern std::map<u32, GuestThread*> g_thread_by_uid;
extern GuestThread* g_current;  // the RUNNING thread; null while the scheduler runs
extern void* g_sched_sp;
extern u64 g_ready_seq;
extern u64 g_now_us;
extern u64 g_next_vblank_us;
extern bool g_in_vblank_handlers;

// --- objects ---
extern std::map<u32, Semaphore> g_semas;
extern std::map<u32, EventFlag> g_evfs;
extern std::map<u32, MessageBox> g_mbxs;
extern std::map<u32, FixedPool> g_fpls;
extern std::map<u32, u32> g_vpls;        // uid -> size given at creation
extern std::map<u32, u32> g_vpl_allocs;  // allocation address -> pool uid

// --- memory blocks, sub-interrupts, routine context, modules ---
extern std::vector<KernelBlock> g_blocks;  // sorted by addr, never overlapping
extern std::map<u32, SubIntrHandler> g_subintr;
extern CpuContext g_intr_ctx;
extern bool g_intr_ready;
extern int g_intr_depth;
extern std::vector<KernelModule> g_modules;

// Takes the next identifier; every kind of kernel object numbers from here.
inline u32 take_uid() { return g_next_uid++; }

// Forgets every thread, object, block, handler and module and sets the clock and
// the identifier counter back to their start; thread records stay allocated and
// their host stacks are given back. For a fresh kernel in tests.
void kernel_reset();
