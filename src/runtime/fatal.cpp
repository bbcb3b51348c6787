#include "runtime/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "audio/audio_out.h"

void (*g_exit_observer)(int code) = nullptr;

static void nothing_to_drain() {}
void (*g_diag_finish)() = nothing_to_drain;

void exit_with(int code) {
  if (g_exit_observer) g_exit_observer(code);
  audio_stop();
  fflush(nullptr);
  g_diag_finish();
  // No atexit handlers or static destructors: guest threads may still sit on
  // coroutine stacks holding runtime state.
  std::_Exit(code);
}
