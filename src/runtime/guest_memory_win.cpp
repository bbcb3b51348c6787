// Reservation and commitment of the guest address space.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/fatal.h"
#include "runtime/guest_memory.h"
#include "runtime/hooks.h"

namespace {

[[noreturn]] void map_failed() {
  fprintf(stderr, "falha ao mapear memoria\n");
  exit_with(EXIT_MAP_FAILED);
}

void commit_window(u32 start, u32 size) {
  if (!VirtualAlloc(guest_ptr(start), size, MEM_COMMIT, PAGE_READWRITE)) map_failed();
}

}  // namespace

void map_guest_memory() {
  // Only the first call maps memory; later calls return at once and leave the crash filter and the
  // switches as they were.
  if (g_guest_base) return;
  void* base = VirtualAlloc(nullptr, kGuestSpaceSize, MEM_RESERVE, PAGE_READWRITE);
  if (!base) map_failed();
  g_guest_base = static_cast<u8*>(base);
  // Only these three windows are committed; touching any other address in the reservation raises
  // an access fault that reaches the crash filter.
  commit_window(kScratchpadStart, kScratchpadSize);
  commit_window(kVramStart, kVramSize);
  commit_window(kRamStart, kRamSize);
  // Installed only after g_guest_base is set, so the crash report can turn a faulting host address
  // into a guest address.
  SetUnhandledExceptionFilter(crash_filter);
  g_watch = watch_address();
  runtime_env_flags();
}
