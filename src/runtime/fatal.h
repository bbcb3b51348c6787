// The orderly fatal exit every fatal runtime condition ends in.
#pragma once

// Exit codes of fatal runtime conditions.
enum ExitCode : int {
  EXIT_MAP_FAILED = 1,
  EXIT_NO_FUNCTION = 2,
  EXIT_SYSCALL = 3,
  EXIT_BREAK = 4,
  EXIT_UNIMPLEMENTED_INSN = 5,
  EXIT_UNIMPLEMENTED_HLE = 6,
  EXIT_VFPU = 7,
  EXIT_RESTORE_STACKS = 9,
};

// Stops audio, flushes every C stream, finishes the session log and ends the process.
[[noreturn]] void exit_with(int code);

// Tests watch fatal exits through this: when set it runs first and may unwind
// (throw) instead of letting the process end.
extern void (*g_exit_observer)(int code);

// Drains what the diagnostic session still holds into its log; set by the
// session at start-up (nothing to drain before it).
extern void (*g_diag_finish)();
