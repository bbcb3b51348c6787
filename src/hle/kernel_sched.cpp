// Guest threads under the scheduler, and the virtual clock with its vertical
// blanks and timeouts.
#include "hle/kernel_sched.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hle/frame_loop_hooks.h"
#include "hle/kernel.h"
#include "hle/kernel_switch.h"
#include "hle/kernel_sync.h"
#include "hle/savestate.h"
#include "runtime/dispatch.h"
#include "runtime/error_words.h"
#include "runtime/fatal.h"
#include "runtime/guest_memory.h"
#include "runtime/hle_args.h"
#include "runtime/hooks.h"

// The shared uid counter; kernel_reset puts it back to 0x1000.
u32 g_next_uid = 0x1000;
// Listed threads in creation order. DORMANT threads stay listed so they can be started again;
// unlist_thread removes DEAD and deleted ones.
std::vector<GuestThread*> g_threads;
std::map<u32, GuestThread*> g_thread_by_uid;
// Written through set_current so the watchdog can read it from its own thread.
GuestThread* g_current = nullptr;
void* g_sched_sp = nullptr;
// Raised by each wake_thread; among equal priorities choose_next prefers the smaller number.
u64 g_ready_seq = 0;
u64 g_now_us = 0;
u64 g_next_vblank_us = kVblankPeriodUs;
// While set, can_block refuses waits, maybe_preempt does nothing and vblank_step does not start
// the handlers again.
bool g_in_vblank_handlers = false;

namespace {

// A missing host stack ends the process with the code it shares with the
// vector unit.
constexpr int kExitNoHostStack = EXIT_VFPU;
constexpr u32 kRootPriority = 32;
constexpr u32 kRootStackSize = 0x40000;
constexpr u32 kMinStackSize = 4096;
constexpr u32 kTlsSize = 256;
constexpr u32 kThreadReturnAddress = 0x08800000;
// The initial sp leaves 64 bytes between itself and the copied arguments or the stack top.
constexpr u32 kFrameBelowArgs = 64;
constexpr int kRefusedWaitLogLimit = 5;
constexpr int kSchedLogLimit = 20000;
// Guest words the scheduler trace shows (the game's layer index and layer 0).
constexpr u32 kTraceWordA = 0x08924980, kTraceWordB = 0x08924984;

// Every thread record ever made, never freed: waiter queues and save states
// point at them. A deque keeps their addresses fixed as it grows.
std::deque<GuestThread> g_thread_records;

int g_refused_waits = 0;

// The watchdog reads the clock and the running thread from its own thread.
void set_current(GuestThread* t) { std::atomic_ref<GuestThread*>(g_current).store(t, std::memory_order_relaxed); }

const char* state_name(ThreadState s) {
  static const char* const kNames[] = {"DORMANT", "READY", "RUNNING", "WAITING", "DEAD"};
  return s <= THREAD_DEAD ? kNames[s] : "?";
}

const char* wait_name(WaitKind k) {
  static const char* const kNames[] = {"-", "DELAY", "SLEEP", "SEMA", "EVF", "VBLANK", "THREADEND", "MBX"};
  return k <= WAIT_MBX ? kNames[k] : "?";
}

// Lowest priority value; among equals the one that became READY first.
GuestThread* choose_next() {
  GuestThread* best = nullptr;
  for (GuestThread* t : g_threads) {
    if (t->state != THREAD_READY || t->suspended) continue;
    if (!best || t->priority < best->priority || (t->priority == best->priority && t->ready_seq < best->ready_seq))
      best = t;
  }
  return best;
}

bool any_waiting() {
  for (const GuestThread* t : g_threads)
    if (t->state == THREAD_WAITING) return true;
  return false;
}

// The clock jumps only to the next vertical blank or the earliest timeout. Waits without a timeout
// end only when something else wakes them.
u64 next_event_time() {
  u64 target = g_next_vblank_us;
  for (const GuestThread* t : g_threads)
    if (t->state == THREAD_WAITING && t->has_timeout && t->deadline_us < target) target = t->deadline_us;
  return target;
}

// The thread table as plain rows, printable away from the kernel's thread.
struct ThreadRow {
  std::string name;
  u32 uid, priority;
  ThreadState state;
  WaitKind wait_kind;
  u32 wait_obj, wait_need, wait_mode;
  int timeout;  // -1: none
  bool suspended, wakeup_pending;  // the listing shows only whether wake-ups wait
  u32 ra, sp, a0, a1;
};

// The thread that runs the kernel; dump_threads from any other one (the
// watchdog) prints the copy published at the last vertical blank.
std::thread::id g_kernel_thread = std::this_thread::get_id();
std::mutex g_published_lock;
std::vector<ThreadRow> g_published_rows;
u64 g_published_at_us = 0;

std::vector<ThreadRow> thread_rows() {
  std::vector<ThreadRow> rows;
  rows.reserve(g_threads.size());
  for (const GuestThread* t : g_threads) {
    // The remaining microseconds are cut to 32 bits and shown as int.
    int to = t->has_timeout ? static_cast<int>(static_cast<u32>(t->deadline_us - g_now_us)) : -1;
    rows.push_back({t->name, t->uid, t->priority, t->state, t->wait_kind, t->wait_obj, t->wait_need, t->wait_mode, to,
                    t->suspended, t->wakeup_count != 0, t->ctx.gpr[R_RA], t->ctx.gpr[R_SP], t->ctx.gpr[R_A0],
                    t->ctx.gpr[R_A1]});
  }
  return rows;
}

// The rows are built before the lock is taken, so the lock is held only for the swap.
void publish_thread_rows() {
  std::vector<ThreadRow> rows = thread_rows();
  std::lock_guard<std::mutex> lock(g_published_lock);
  g_published_rows.swap(rows);
  g_published_at_us = g_now_us;
}

void print_thread_rows(const std::vector<ThreadRow>& rows, u64 at_us, const char* note) {
  fprintf(stderr, "---- threads (t=%llu us%s)\n", static_cast<unsigned long long>(at_us), note);
  for (const ThreadRow& r : rows) {
    fprintf(stderr, "  %-14s uid=%x prio=%u %s%s wait=%s obj=%x need=%x mode=%x to=%d%s\n", r.name.c_str(), r.uid,
            r.priority, state_name(r.state), r.suspended ? "+SUSP" : "", wait_name(r.wait_kind), r.wait_obj,
            r.wait_need, r.wait_mode, r.timeout, r.wakeup_pending ? " wakeup-pending" : "");
  }
  for (const ThreadRow& r : rows)
    fprintf(stderr, "  %-14s ra=%08x sp=%08x r4=%08x r5=%08x\n", r.name.c_str(), r.ra, r.sp, r.a0, r.a1);
}

// One vertical blank; how many vertical-blank waiters woke.
int vblank_step() {
  // The next blank time advances before the handlers run. A clock read inside a handler that calls
  // advance_vblanks_and_timeouts then does not find this blank still due and run it a second time.
  g_next_vblank_us += kVblankPeriodUs;
  publish_thread_rows();
  g_display_present();
  if (!g_subintr.empty() && !g_in_vblank_handlers) run_vblank_handlers();
  int woke = 0;
  for (GuestThread* t : g_threads) {
    if (t->state == THREAD_WAITING && t->wait_kind == WAIT_VBLANK) {
      wake_thread(t, 0);
      ++woke;
    }
  }
  return woke;
}

int expire_timeouts() {
  int woke = 0;
  for (GuestThread* t : g_threads) {
    // Only waiting threads with a timeout whose deadline has been reached are woken.
    if (t->state != THREAD_WAITING || !t->has_timeout || g_now_us < t->deadline_us) continue;
    // Delays and sleeps end normally with 0; any other wait ends with kErrWaitTimeout.
    bool plain = t->wait_kind == WAIT_DELAY || t->wait_kind == WAIT_SLEEP;
    // Kind and object are copied first because wake_thread clears wait_kind, and wait_abandoned
    // needs them.
    WaitKind kind = t->wait_kind;
    u32 obj = t->wait_obj;
    wake_thread(t, plain ? 0 : kErrWaitTimeout);
    wait_abandoned(kind, obj);
    ++woke;
  }
  return woke;
}

// Runs the thread with its own running-hook state; the scheduler's comes back after.
void enter_thread_with_hooks(GuestThread* t) {
  // Each thread keeps its own hook state across switches; the scheduler's state is put back after
  // the thread yields.
  const HookRunState outside = hook_run_state();
  set_hook_run_state(t->hooks);
  enter_thread(t);
  t->hooks = hook_run_state();
  set_hook_run_state(outside);
}

}  // namespace

// Relaxed atomic store: other threads read the clock without a lock and need no ordering with
// other data.
void set_virtual_time(u64 us) { std::atomic_ref<u64>(g_now_us).store(us, std::memory_order_relaxed); }

u64 virtual_time_us() { return std::atomic_ref<u64>(g_now_us).load(std::memory_order_relaxed); }

uint64_t g_frame = 0;
std::atomic<u64> g_pulse_frame{0};
uint64_t current_frame() { return g_frame; }

CpuContext* current_thread_context() {
  GuestThread* t = std::atomic_ref<GuestThread*>(g_current).load(std::memory_order_relaxed);
  return t ? &t->ctx : nullptr;
}

// Lets the crash reporting code fetch the running guest context through the hook.
static void install_crash_context() { g_running_context_hook = current_thread_context; }
HM_STARTUP(install_crash_context);

GuestThread* thread_by_uid(u32 uid) {
  auto it = g_thread_by_uid.find(uid);
  return it == g_thread_by_uid.end() ? nullptr : it->second;
}

// A fresh ready number places the thread behind the equal-priority threads already ready.
void wake_thread(GuestThread* t, u32 result) {
  t->state = THREAD_READY;
  t->wait_kind = WAIT_NONE;
  t->has_timeout = false;
  t->wait_result = result;
  t->ready_seq = ++g_ready_seq;
}

int wake_threadend_waiters(GuestThread* t) {
  int woke = 0;
  for (GuestThread* w : g_threads) {
    if (w->state == THREAD_WAITING && w->wait_kind == WAIT_THREADEND && w->wait_obj == t->uid) {
      wake_thread(w, t->exit_status);
      ++woke;
    }
  }
  return woke;
}

// Only a strictly lower priority value preempts; an equal-priority READY thread waits until the
// running one blocks or yields.
void maybe_preempt() {
  GuestThread* self = g_current;
  if (!self || g_in_vblank_handlers) return;
  bool better = false;
  for (const GuestThread* t : g_threads) {
    if (t->state == THREAD_READY && !t->suspended && t->priority < self->priority) {
      better = true;
      break;
    }
  }
  if (!better) return;
  // Its ready number stays: it goes back to the head of its priority level,
  // before the equal-priority threads that became ready while it ran.
  self->state = THREAD_READY;
  leave_to_scheduler(self);
}

// A wait needs a running guest thread outside the vertical-blank handlers. Refusals after the
// first five are not logged.
bool can_block(const char* what) {
  if (g_current && !g_in_vblank_handlers) return true;
  if (g_refused_waits++ < kRefusedWaitLogLimit)
    fprintf(stderr, "[kernel] %s: espera sem thread corrente (rotina de interrupcao?) recusada\n", what);
  return false;
}

// The caller sets wait_kind and wait_obj first. The result is whatever the waker passed to
// wake_thread. Example: now 1000 with a timeout of 500 gives a deadline of 1500.
u32 block_current(bool has_timeout, u64 timeout_us) {
  GuestThread* t = g_current;
  t->state = THREAD_WAITING;
  t->has_timeout = has_timeout;
  t->deadline_us = g_now_us + (has_timeout ? timeout_us : 0);
  leave_to_scheduler(t);
  return t->wait_result;
}

u32 wait_current(const char* what, WaitKind kind, u32 obj, bool has_timeout, u64 timeout_us) {
  if (!can_block(what)) return kErrIllegalContext;
  g_current->wait_kind = kind;
  g_current->wait_obj = obj;
  return block_current(has_timeout, timeout_us);
}

// A DORMANT thread stays listed so it can be started again; a DEAD one is unlisted. Threads
// waiting for its end receive exit_status.
void end_current_thread(u32 exit_status, ThreadState final_state) {
  GuestThread* t = g_current;
  t->exit_status = exit_status;
  t->state = final_state;
  wake_threadend_waiters(t);
  if (final_state == THREAD_DEAD) unlist_thread(t);
  // Never entered again: a new start builds a new frame.
  for (;;) leave_to_scheduler(t);
}

// The record itself stays in g_thread_records because waiter queues and save states may still
// point at it.
void delete_thread(GuestThread* t) {
  t->state = THREAD_DEAD;
  block_free(t->stack_addr);
  block_free(t->tls_addr);
  t->stack_addr = 0;
  t->tls_addr = 0;
  thread_host_stack_release(t);
  unlist_thread(t);
}

void unlist_thread(GuestThread* t) {
  g_thread_by_uid.erase(t->uid);
  for (size_t i = 0; i < g_threads.size(); ++i) {
    if (g_threads[i] == t) {
      g_threads.erase(g_threads.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
}

// The entry function's v0 becomes the exit status, and the thread goes DORMANT.
void thread_entry(void* arg) {
  auto* t = static_cast<GuestThread*>(arg);
  psp_call(&t->ctx, t->entry);
  end_current_thread(t->ctx.gpr[R_V0], THREAD_DORMANT);
}

u32 create_thread(const std::string& name, u32 entry, u32 priority, u32 stack_size, u32 attr) {
  GuestThread* t = &g_thread_records.emplace_back();
  context_init(&t->ctx);
  t->uid = take_uid();
  t->name = name;
  t->priority = priority;
  t->entry = entry;
  t->attr = attr;
  // Small stacks are raised to the minimum: a request of 1024 becomes 4096.
  t->stack_size = stack_size < kMinStackSize ? kMinStackSize : stack_size;
  t->tls_addr = block_alloc(kTlsSize, BLOCK_HIGH, 0, "tls");
  t->stack_addr = block_alloc(t->stack_size, BLOCK_HIGH, 0, t->name.c_str());
  // On failure the TLS block is given back and the record removed, so nothing stays allocated.
  if (!t->stack_addr) {
    block_free(t->tls_addr);
    g_thread_records.pop_back();  // never listed: nothing points at it
    return kErrNoMemory;
  }
  g_thread_by_uid[t->uid] = t;
  g_threads.push_back(t);
  return t->uid;
}

void thread_start(GuestThread* t, u32 arg_len, u32 arg_addr, u32 gp) {
  u32 top = t->stack_addr + t->stack_size;
  u32 arg_ptr = 0;
  if (arg_len && arg_addr) {
    // The arguments are copied to the stack top in 16-byte units. Example: top 0x09000000 and
    // arg_len 20 reserve 32 bytes, so the arguments sit at 0x08FFFFE0 and sp is 0x08FFFFA0.
    top -= (arg_len + 15) & ~15u;
    guest_copy(top, arg_addr, arg_len);
    arg_ptr = top;
  }
  u32* r = t->ctx.gpr;
  // Every general register is cleared, so a restarted thread keeps no value from its last run.
  for (int i = 0; i < 32; ++i) r[i] = 0;
  r[R_A0] = arg_len;
  r[R_A1] = arg_ptr;
  r[R_K0] = t->tls_addr;
  r[R_GP] = gp;
  r[R_SP] = top - kFrameBelowArgs;
  r[R_RA] = kThreadReturnAddress;
  t->gp = gp;
  t->suspended = false;
  t->wakeup_count = 0;  // a new run starts without the last run's unspent wake-ups
  t->hooks = kNoHookRunning;
  if (!thread_host_frame(t)) {
    fprintf(stderr, "[kernel] no host stack for thread %s\n", t->name.c_str());
    exit_with(kExitNoHostStack);
  }
  wake_thread(t, 0);
}

u32 create_root_thread(u32 entry, u32 gp, u32 arg_len, u32 arg_addr) {
  u32 uid = create_thread("root", entry, kRootPriority, kRootStackSize, 0);
  // On kErrNoMemory, thread_by_uid finds nothing, so no thread starts and the error word is
  // returned.
  if (GuestThread* t = thread_by_uid(uid)) thread_start(t, arg_len, arg_addr, gp);
  return uid;
}

int run_scheduler() { return run_scheduler_steps(UINT64_MAX); }

int run_scheduler_steps(u64 max_steps) {
  g_kernel_thread = std::this_thread::get_id();
  for (u64 step = 0;; ++step) {
    // One step is one thread run or one clock move; the check comes first, so max_steps 0 returns
    // at once.
    if (step == max_steps) return kSchedulerStepsSpent;
    service_state_request();
    if (g_threads.empty()) return 0;
    if (GuestThread* next = choose_next()) {
      sched_log("->", next);
      next->state = THREAD_RUNNING;
      set_current(next);
      enter_thread_with_hooks(next);
      // A thread that comes back still RUNNING goes back to READY with its old ready number.
      if (g_current && g_current->state == THREAD_RUNNING) g_current->state = THREAD_READY;
      set_current(nullptr);
      continue;
    }
    // Nothing READY and nothing WAITING, which includes threads that are only suspended, ends the
    // loop.
    if (!any_waiting()) return 0;
    u64 target = next_event_time();
    // The clock only moves forward.
    if (target > g_now_us) set_virtual_time(target);
    if (g_now_us >= g_next_vblank_us) vblank_step();
    expire_timeouts();
  }
}

void advance_vblanks_and_timeouts() {
  int woke = 0;
  while (g_now_us >= g_next_vblank_us) woke += vblank_step();
  woke += expire_timeouts();
  // Handlers may have woken threads while preemption was held back.
  if (woke || !g_subintr.empty()) maybe_preempt();
}

// Each read moves the clock by 1 us, so a guest loop that polls the clock makes progress. Vertical
// blanks are processed only once a whole period overdue.
void clock_read_late() {
  set_virtual_time(g_now_us + 1);
  if (g_now_us >= g_next_vblank_us + kVblankPeriodUs) advance_vblanks_and_timeouts();
}

// Advances like clock_read_late but processes a blank as soon as it is due.
void clock_read_due() {
  set_virtual_time(g_now_us + 1);
  if (g_now_us >= g_next_vblank_us) advance_vblanks_and_timeouts();
}

void delay_current(u64 us) { wait_current("delay_current", WAIT_DELAY, 0, true, us); }

void dump_threads() {
  // The kernel's own thread prints live data; any other thread prints the copy from the last
  // vertical blank, under the lock.
  if (std::this_thread::get_id() == g_kernel_thread) {
    print_thread_rows(thread_rows(), g_now_us, "");
    return;
  }
  std::lock_guard<std::mutex> lock(g_published_lock);
  print_thread_rows(g_published_rows, g_published_at_us, ", copia do ultimo vblank");
}

void sched_log(const char* event, const GuestThread* t) {
  static const bool enabled = getenv("HM_SCHEDLOG") != nullptr;
  static int lines = 0;
  // Logs only when HM_SCHEDLOG is set at first use, and only the first 20000 lines.
  if (!enabled || lines >= kSchedLogLimit) return;
  ++lines;
  fprintf(stderr, "[sched] t=%llu %s %s uid=%x prio=%u ra=%08x camada_idx=%u camada0=%08x por=%s\n",
          static_cast<unsigned long long>(g_now_us), event, t->name.c_str(), t->uid, t->priority, t->ctx.gpr[R_RA],
          guest_read32(kTraceWordA), guest_read32(kTraceWordB), g_current ? g_current->name.c_str() : "-");
}

void kernel_reset() {
  g_kernel_thread = std::this_thread::get_id();
  // Thread records in g_thread_records are kept; only host stacks and the lists are dropped.
  for (GuestThread* t : g_threads) thread_host_stack_release(t);
  g_threads.clear();
  g_thread_by_uid.clear();
  set_current(nullptr);
  g_next_uid = 0x1000;
  g_ready_seq = 0;
  set_virtual_time(0);
  g_next_vblank_us = kVblankPeriodUs;
  g_in_vblank_handlers = false;
  g_semas.clear();
  g_evfs.clear();
  g_mbxs.clear();
  g_fpls.clear();
  g_vpls.clear();
  g_vpl_allocs.clear();
  g_blocks.clear();
  g_subintr.clear();
  g_intr_ready = false;
  g_intr_depth = 0;
  g_modules.clear();
}

// --- clock system functions ---

namespace {

constexpr u64 kTickAtUnixEpoch = 62135596800000000ULL;
constexpr u64 kHcountPeriodUs = 60;

void sceKernelGetSystemTimeLow(CpuContext* c) {
  clock_read_late();
  ret(c, static_cast<u32>(g_now_us));
}

void sceKernelGetSystemTimeWide(CpuContext* c) {
  clock_read_late();
  c->gpr[R_V0] = static_cast<u32>(g_now_us);
  // The 64-bit time is returned split: low word in v0, high word in v1.
  c->gpr[R_V1] = static_cast<u32>(g_now_us >> 32);
}

void sceRtcGetCurrentTick(CpuContext* c) {
  u32 out = a0(c);
  clock_read_late();
  u64 tick = g_now_us + kTickAtUnixEpoch;
  // The 64-bit tick is stored low word first at out, high word at out+4.
  guest_write32(out, static_cast<u32>(tick));
  guest_write32(out + 4, static_cast<u32>(tick >> 32));
  ret(c, 0);
}

void sceDisplayGetVcount(CpuContext* c) {
  clock_read_due();
  // Counts whole vertical-blank periods of virtual time since start.
  ret(c, static_cast<u32>(g_now_us / kVblankPeriodUs));
}

void sceDisplayGetAccumulatedHcount(CpuContext* c) {
  clock_read_due();
  ret(c, static_cast<u32>(g_now_us / kHcountPeriodUs));
}

void register_clock_functions() {
  hle_register("sceKernelGetSystemTimeLow", sceKernelGetSystemTimeLow);
  hle_register("sceKernelGetSystemTimeWide", sceKernelGetSystemTimeWide);
  hle_register("sceRtcGetCurrentTick", sceRtcGetCurrentTick);
  hle_register("sceDisplayGetVcount", sceDisplayGetVcount);
  hle_register("sceDisplayGetAccumulatedHcount", sceDisplayGetAccumulatedHcount);
}
HM_STARTUP(register_clock_functions);

}  // namespace
