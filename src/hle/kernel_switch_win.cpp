/*
 * Maps thread switches onto host coroutines: entering saves the scheduler's stack pointer in
 * g_sched_sp, and leaving saves the thread's in its co.sp.
 */
#include "hle/kernel_switch.h"

#include "runtime/coro.h"

bool thread_host_frame(GuestThread* t) { return coro_create(&t->co, thread_entry, t); }

void enter_thread(GuestThread* t) { coro_switch(&g_sched_sp, t->co.sp); }

void leave_to_scheduler(GuestThread* t) { coro_switch(&t->co.sp, g_sched_sp); }

void thread_host_stack_release(GuestThread* t) { coro_stack_decommit(&t->co); }

bool thread_host_stack_commit(GuestThread* t) { return coro_stack_commit(&t->co); }
