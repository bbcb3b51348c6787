#include "runtime/fatal.h"

#include <cstdio>
#include <cstdlib>

void (*g_exit_observer)(int code) = nullptr;
void (*g_exit_audio_stop)() = nullptr;
void (*g_exit_log_finish)() = nullptr;

void exit_with(int code) {
  if (g_exit_observer) g_exit_observer(code);
  if (g_exit_audio_stop) g_exit_audio_stop();
  fflush(nullptr);
  if (g_exit_log_finish) g_exit_log_finish();
  std::_Exit(code);
}
