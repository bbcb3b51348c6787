// The crash filter: the last word of a process that faulted.
#include <windows.h>

#include <cstdio>

#include "runtime/fatal.h"
#include "runtime/hooks.h"

long __stdcall crash_filter(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* rec = info->ExceptionRecord;
  CrashInfo crash{};
  crash.code = rec->ExceptionCode;
  // Only access faults (and the stack overflow that a guard page raises) carry
  // the accessed address; other exceptions have no such parameter.
  if (rec->NumberParameters >= 2) {
    crash.has_access = true;
    crash.access = rec->ExceptionInformation[1];
  }
  crash.rip = reinterpret_cast<uint64_t>(rec->ExceptionAddress);
  crash.rip_offset = crash.rip - reinterpret_cast<uint64_t>(GetModuleHandleW(nullptr));
  print_crash_report(stderr, crash);
  // What the game wrote to its files is still in C stream buffers: the process
  // ends without the runtime's exit, so they are flushed here (after the
  // report, which must come out even if a stream is broken).
  fflush(nullptr);
  g_diag_finish();
  return EXCEPTION_EXECUTE_HANDLER;
}
