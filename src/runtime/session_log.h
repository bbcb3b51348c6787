// The session log: the file the diagnostic session opens at start (null before
// it) and the plain writer the services use for lines meant only for it.
#pragma once

#include <cstdio>

extern FILE* g_log_file;
// Appends the text to the session log only (written out by the next flush);
// nothing without a log.
void log_write(const char* text);
