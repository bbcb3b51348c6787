// The native test build has no host coroutines: a thread never gets a host frame
// (the kernel then ends the process as for a missing host stack), so nothing
// ever switches.
#ifndef _WIN32
#include <cstdio>

#include "hle/kernel_switch.h"
#include "runtime/fatal.h"

namespace {
[[noreturn]] void no_switch() {
  fprintf(stderr, "[kernel] no host coroutines in this build\n");
  exit_with(EXIT_VFPU);
}
}  // namespace

bool thread_host_frame(GuestThread*) { return false; }
void enter_thread(GuestThread*) { no_switch(); }
void leave_to_scheduler(GuestThread*) { no_switch(); }
void thread_host_stack_release(GuestThread*) {}
bool thread_host_stack_commit(GuestThread*) { return false; }
#endif
