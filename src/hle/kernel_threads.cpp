// The thread system functions: create, start, end, delete, suspend, delay,
// sleep and wake threads, wait for a thread's end or the vertical blank.
#include <cstdio>
#include <limits>

#include "hle/frame_loop_hooks.h"
#include "hle/kernel.h"
#include "hle/kernel_sched.h"
#include "hle/kernel_switch.h"
#include "hle/kernel_sync.h"
#include "runtime/dispatch.h"
#include "runtime/error_words.h"
#include "runtime/hle_args.h"

namespace {

constexpr u32 kMinPriority = 8, kMaxPriority = 119;
constexpr int kPriorityLogLimit = 5;
constexpr size_t kMaxThreadName = 255;

int g_priority_refusals = 0;

void terminate_thread(GuestThread* t) {
  bool was_waiting = t->state == THREAD_WAITING;
  t->exit_status = kErrThreadTerminated;
  t->state = THREAD_DORMANT;  // wait_kind and wait_obj stay as they were
  wake_threadend_waiters(t);
  if (was_waiting) wait_abandoned(t->wait_kind, t->wait_obj);
}

void sceKernelCreateThread(CpuContext* c) {
  u32 uid = create_thread(guest_string(a0(c), kMaxThreadName), a1(c), a2(c), a3(c), t0(c));
  ret(c, uid);
}

void sceKernelStartThread(CpuContext* c) {
  GuestThread* t = thread_by_uid(a0(c));
  if (!t) return ret(c, kErrUnknownUid);
  // Its initial frame would be built over the host stack that runs this call.
  if (t == g_current) return ret(c, kErrNotOnSelf);
  sched_log("inicia", t);
  bool was_waiting = t->state == THREAD_WAITING;
  WaitKind kind = t->wait_kind;
  u32 obj = t->wait_obj;
  thread_start(t, a1(c), a2(c), g_current ? g_current->gp : 0);
  if (was_waiting) wait_abandoned(kind, obj);
  ret(c, 0);
  maybe_preempt();
}

void sceKernelGetThreadId(CpuContext* c) { ret(c, g_current ? g_current->uid : 0); }

void sceKernelGetThreadCurrentPriority(CpuContext* c) { ret(c, g_current ? g_current->priority : 0); }

void sceKernelChangeThreadPriority(CpuContext* c) {
  u32 uid = a0(c), wanted = a1(c);
  GuestThread* t = uid == 0 ? g_current : thread_by_uid(uid);
  if (!t) return ret(c, kErrUnknownUid);
  bool known = wanted != 0 || g_current;
  u32 priority = wanted != 0 ? wanted : (g_current ? g_current->priority : 0);
  if (known && priority >= kMinPriority && priority <= kMaxPriority) {
    t->priority = priority;
    ret(c, 0);
    maybe_preempt();
    return;
  }
  ret(c, kErrIllegalPriority);
  if (g_priority_refusals++ < kPriorityLogLimit)
    fprintf(stderr, "[kernel] ChangeThreadPriority(%s, 0x%x) recusado: prioridade invalida (ra=%08x)\n",
            t->name.c_str(), wanted, c->gpr[R_RA]);
}

void sceKernelChangeCurrentThreadAttr(CpuContext* c) { ret(c, 0); }

void sceKernelDeleteThread(CpuContext* c) {
  GuestThread* t = thread_by_uid(a0(c));
  if (!t) return ret(c, 0);
  // A thread that runs, is ready or waits (the caller included) stays: its
  // delays and the threads waiting for its end would never finish.
  if (t->state != THREAD_DORMANT) return ret(c, kErrNotDormant);
  delete_thread(t);
  ret(c, 0);
}

void sceKernelExitThread(CpuContext* c) {
  if (!can_block("sceKernelExitThread")) return ret(c, kErrIllegalContext);
  end_current_thread(a0(c), THREAD_DORMANT);
}

void sceKernelExitDeleteThread(CpuContext* c) {
  if (!can_block("sceKernelExitDeleteThread")) return ret(c, kErrIllegalContext);
  // Its stack and TLS blocks and its host stack stay: it still runs on them.
  end_current_thread(a0(c), THREAD_DEAD);
}

void sceKernelTerminateThread(CpuContext* c) {
  GuestThread* t = thread_by_uid(a0(c));
  if (!t) return ret(c, kErrUnknownUid);
  if (t == g_current) return ret(c, kErrNotOnSelf);
  terminate_thread(t);
  ret(c, 0);
  maybe_preempt();
}

void sceKernelTerminateDeleteThread(CpuContext* c) {
  GuestThread* t = thread_by_uid(a0(c));
  if (!t) return ret(c, kErrUnknownUid);
  if (t == g_current) return ret(c, kErrNotOnSelf);
  terminate_thread(t);
  delete_thread(t);
  ret(c, 0);
  maybe_preempt();
}

void sceKernelSuspendThread(CpuContext* c) {
  GuestThread* t = thread_by_uid(a0(c));
  if (!t) return ret(c, kErrUnknownUid);
  // A thread that suspended itself could only hope for a resume: it runs on.
  // A vertical-blank handler on its stack may suspend it: it stops at its next switch.
  if (t == g_current && !g_in_vblank_handlers) return ret(c, kErrNotOnSelf);
  sched_log("suspende", t);
  t->suspended = true;
  ret(c, 0);
}

void sceKernelResumeThread(CpuContext* c) {
  GuestThread* t = thread_by_uid(a0(c));
  if (!t) return ret(c, kErrUnknownUid);
  sched_log("retoma", t);
  t->suspended = false;
  ret(c, 0);
  maybe_preempt();
}

void sceKernelDelayThread(CpuContext* c) {
  set_virtual_time(g_now_us + 1);
  ret(c, wait_current("sceKernelDelayThread", WAIT_DELAY, 0, true, a0(c)));
}

void sceKernelDelayThreadCB(CpuContext* c) {
  ret(c, wait_current("sceKernelDelayThreadCB", WAIT_DELAY, 0, true, a0(c)));
}

void sceKernelSleepThread(CpuContext* c) {
  if (g_current && g_current->wakeup_count > 0) {
    --g_current->wakeup_count;
    return ret(c, 0);
  }
  ret(c, wait_current("sceKernelSleepThread", WAIT_SLEEP, 0, false, 0));
}

void sceKernelWakeupThread(CpuContext* c) {
  GuestThread* t = thread_by_uid(a0(c));
  if (!t) return ret(c, kErrUnknownUid);
  sched_log("acorda", t);
  if (t->state == THREAD_WAITING && t->wait_kind == WAIT_SLEEP)
    wake_thread(t, 0);
  else if (t->wakeup_count < std::numeric_limits<u32>::max())
    ++t->wakeup_count;  // each one lets one later sleep return at once
  ret(c, 0);
  maybe_preempt();
}

void sceKernelWaitThreadEnd(CpuContext* c) {
  u32 uid = a0(c), timeout_ptr = a1(c);
  GuestThread* t = thread_by_uid(uid);
  if (!t) return ret(c, kErrUnknownUid);
  // The caller's own end never comes while it waits for it.
  if (t == g_current) return ret(c, kErrNotOnSelf);
  if (t->state == THREAD_DORMANT) return ret(c, t->exit_status);
  u32 result = wait_current("sceKernelWaitThreadEnd", WAIT_THREADEND, uid, timeout_ptr != 0, read_timeout(timeout_ptr));
  // A wait that ran out has no time left; an exit status of the same value leaves the word alone.
  if (timeout_ptr && result == kErrWaitTimeout && g_now_us >= g_current->deadline_us) guest_write32(timeout_ptr, 0);
  ret(c, result);
}

void sceDisplayWaitVblankStartCB(CpuContext* c) {
  ret(c, wait_current("sceDisplayWaitVblankStartCB", WAIT_VBLANK, 0, false, 0));
}

void sceKernelExitGame(CpuContext*) {
  fprintf(stderr, "[run] sceKernelExitGame\n");
  g_exit_game();
}

void register_thread_functions() {
  hle_register("sceKernelCreateThread", sceKernelCreateThread);
  hle_register("sceKernelStartThread", sceKernelStartThread);
  hle_register("sceKernelGetThreadId", sceKernelGetThreadId);
  hle_register("sceKernelGetThreadCurrentPriority", sceKernelGetThreadCurrentPriority);
  hle_register("sceKernelChangeThreadPriority", sceKernelChangeThreadPriority);
  hle_register("sceKernelChangeCurrentThreadAttr", sceKernelChangeCurrentThreadAttr);
  hle_register("sceKernelDeleteThread", sceKernelDeleteThread);
  hle_register("sceKernelExitThread", sceKernelExitThread);
  hle_register("sceKernelTerminateThread", sceKernelTerminateThread);
  hle_register("sceKernelTerminateDeleteThread", sceKernelTerminateDeleteThread);
  hle_register("sceKernelExitDeleteThread", sceKernelExitDeleteThread);
  hle_register("sceKernelSuspendThread", sceKernelSuspendThread);
  hle_register("sceKernelResumeThread", sceKernelResumeThread);
  hle_register("sceKernelDelayThread", sceKernelDelayThread);
  hle_register("sceKernelDelayThreadCB", sceKernelDelayThreadCB);
  hle_register("sceKernelSleepThread", sceKernelSleepThread);
  hle_register("sceKernelWakeupThread", sceKernelWakeupThread);
  hle_register("sceKernelWaitThreadEnd", sceKernelWaitThreadEnd);
  hle_register("sceKernelWaitThreadEndCB", sceKernelWaitThreadEnd);
  hle_register("sceDisplayWaitVblankStartCB", sceDisplayWaitVblankStartCB);
  hle_register("sceKernelExitGame", sceKernelExitGame);
}
HM_STARTUP(register_thread_functions);

}  // namespace
