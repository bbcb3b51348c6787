/*
 * Holds the session log handle and writes text to it only when it is open.
 */
#include "runtime/session_log.h"

FILE* g_log_file = nullptr;

void log_write(const char* text) {
  if (!g_log_file || !text) return;
  fputs(text, g_log_file);
}
