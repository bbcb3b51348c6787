// Steps of the scheduler that the kernel's system functions build on: thread
// creation and start, blocking, waking and preemption. Main thread only.
#pragma once

#include <string>

#include "hle/kernel_state.h"

// A new DORMANT thread: its uid, or kErrNoMemory when no stack block could be
// had (the uid is used up all the same).
u32 create_thread(const std::string& name, u32 entry, u32 priority, u32 stack_size, u32 attr);
// Fresh registers and a fresh host frame, then READY. Never on the running thread.
void thread_start(GuestThread* t, u32 arg_len, u32 arg_addr, u32 gp);
GuestThread* thread_by_uid(u32 uid);

// A waiting thread becomes READY with the given wait result; no switch.
void wake_thread(GuestThread* t, u32 result);
// Wakes every thread waiting for t's end with t's exit status; how many woke.
int wake_threadend_waiters(GuestThread* t);
// Switches away when a READY thread of better priority exists; the running
// thread keeps its place at the head of its priority level.
void maybe_preempt();

// Whether the running code can give up the processor: a guest thread runs and
// no vertical-blank handler is running on its stack. When not, the caller
// refuses with kErrIllegalContext (logged a few times).
bool can_block(const char* what);
// The running thread waits (the caller has set wait_kind and whatever its kind
// needs); returns the wait result once it runs again. Only after can_block.
u32 block_current(bool has_timeout, u64 timeout_us);
// The running thread waits with wait_kind/wait_obj set here and no timeout
// details beyond these; kErrIllegalContext when it cannot wait.
u32 wait_current(const char* what, WaitKind kind, u32 obj, bool has_timeout, u64 timeout_us);
// The running thread has ended (DORMANT) or been deleted (DEAD): wake its
// end-waiters and leave for good.
[[noreturn]] void end_current_thread(u32 exit_status, ThreadState final_state);
// DEAD: frees the stack and TLS blocks and the host stack of a thread that does
// not run, and takes it out of the tables; the record stays allocated.
void delete_thread(GuestThread* t);
// Takes a deleted thread out of the thread tables; the record stays allocated.
void unlist_thread(GuestThread* t);

// The clock as a clock read moves it: +1 µs, then the "late" or "due" test.
void clock_read_late();
void clock_read_due();
// Sets or advances the virtual clock (tear-free for readers on other threads).
void set_virtual_time(u64 us);

// "[sched]" trace line when HM_SCHEDLOG is set.
void sched_log(const char* event, const GuestThread* t);
