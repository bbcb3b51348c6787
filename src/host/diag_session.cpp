#include "host/diag_session.h"

#include "runtime/dispatch.h"
#include "runtime/fatal.h"

std::string g_session_dir;
std::string g_session_name;
FILE* g_inputs_file = nullptr;
void (*g_tee_finish)() = nullptr;

std::string session_name_for(int year, int month, int day, int hour, int minute, int second) {
  char name[64];
  snprintf(name, sizeof name, "sessao_%04u%02u%02u_%02u%02u%02u", (unsigned)year, (unsigned)month, (unsigned)day,
           (unsigned)hour, (unsigned)minute, (unsigned)second);
  return name;
}

std::string session_dir_for(const std::string& exe_dir, const char* log_dir_env) {
  if (!log_dir_env) return exe_dir + "logs\\";
  std::string dir = log_dir_env;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

std::string inputs_token(u64 frame, u32 buttons) {
  char text[48];
  snprintf(text, sizeof text, "%llu:%x,", (unsigned long long)frame, buttons);
  return text;
}

std::string session_prefix() { return g_session_name.empty() ? std::string() : g_session_dir + g_session_name; }

// Log-only lines and input tokens stay in their streams' buffers: the tee
// flushes the log after each chunk, and diag_flush (at every frame end, from the
// periodic flusher and at exit) writes whatever is left, so no writer pays a
// system call per line.
void inputs_log_append(u64 frame, u32 buttons) {
  if (!g_inputs_file) return;
  fputs(inputs_token(frame, buttons).c_str(), g_inputs_file);
}

void diag_flush() {
  fflush(stderr);
  if (g_log_file) fflush(g_log_file);
  if (g_inputs_file) fflush(g_inputs_file);
}

void diag_finish() {
  diag_flush();
  void (*finish)() = g_tee_finish;
  g_tee_finish = nullptr;
  if (finish) finish();
  if (g_log_file) fflush(g_log_file);
}

// A fatal exit or a crash drains the session into its log on its way out.
static void finish_diagnostics_on_exit() { g_diag_finish = diag_finish; }
HM_STARTUP(finish_diagnostics_on_exit);
