// The host-stack side of guest threads: each runs on a host coroutine; only the
// Windows build has them.
#pragma once

#include "hle/kernel_state.h"

// The body of every thread's coroutine: runs the thread function, then ends it.
void thread_entry(void* thread);
// A fresh host frame that starts in thread_entry; false when there is no stack.
bool thread_host_frame(GuestThread* t);
// From the scheduler into t; returns when t switches back.
void enter_thread(GuestThread* t);
// From the running thread t back to the scheduler; returns when t is entered again.
void leave_to_scheduler(GuestThread* t);
// Gives the thread's committed host stack back; the reservation stays.
void thread_host_stack_release(GuestThread* t);
// Commits the thread's reserved host stack again; false when it cannot.
bool thread_host_stack_commit(GuestThread* t);
