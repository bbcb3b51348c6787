// The diagnostic session of one run: its name from the local time at start,
// its folder (logs\ beside the program, or HM_LOG_DIR), the session log that
// receives everything written to standard error through the console tee, the
// input log, and the orderly finish that drains the tee into the log.
//
// Standard error is fully buffered once the tee runs: a line costs a copy into
// the stream's buffer, and the buffer reaches the tee in one write at the end
// of each frame step (diag_flush), from the tee's periodic flusher, and at exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/guest.h"
#include "runtime/session_log.h"

// "sessao_YYYYMMDD_hhmmss" of a local time.
std::string session_name_for(int year, int month, int day, int hour, int minute, int second);
// The session folder: HM_LOG_DIR's value (a separator added unless it ends in
// one) when set, else the program folder plus "logs\".
std::string session_dir_for(const std::string& exe_dir, const char* log_dir_env);
// One ".inputs" token: "frame:buttons," with the buttons in lower-case hexadecimal.
std::string inputs_token(u64 frame, u32 buttons);

// Set once by the session start (UTF-8; empty before it).
extern std::string g_session_dir;
extern std::string g_session_name;
extern FILE* g_inputs_file;
// Closes the tee's write end and waits for it (set by the Windows session start).
extern void (*g_tee_finish)();

// The folder and the name joined; empty before the session starts.
std::string session_prefix();
// A change of the button word into the input log.
void inputs_log_append(u64 frame, u32 buttons);
// Hands what standard error, the log and the input log hold to the OS: one
// write per stream that has something, none when all are empty.
void diag_flush();
// Flushes standard error; the first call with a tee also drains it into the log.
void diag_finish();

#ifdef _WIN32
// What the tee thread has read so far: its reads and their bytes (tests).
struct TeeCounts {
  u64 reads = 0, bytes = 0;
};
TeeCounts tee_counts();
// The pause of the tee's periodic flusher (250 ms; tests lengthen it).
extern std::atomic<unsigned> g_tee_flush_ms;
// Starts the tee thread on its body (CreateThread); null when it cannot.
// Tests put one here that fails.
extern void* (*g_tee_thread_start)(unsigned long(__stdcall* body)(void*));
void diag_session_start();
void diag_workdir();
// The once-a-second system monitor of the diagnostic mode.
void monitor_thread_start();
#endif
