// The session tee in a process of its own: standard error goes through the
// pipe; a frame's lines reach the tee in one write at the frame's end, a line
// formatted by the run-time library in one write at most (unbuffered, byte by
// byte); at exit, what standard error still holds reaches the log. Between
// frames the periodic flusher moves the lines, and each chunk the tee reads is
// in the log file at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/diag_session.h"
#include "host/frame_stats.h"
#include "host/ritmo.h"
#include "host/window_state.h"

namespace {

constexpr int kFrameLines = 40;

int64_t ms_ticks(double ms) { return (int64_t)(ms * (double)qpc_freq() / 1000.0); }

// The tee's counts once nothing has arrived for a while (the test's own
// flushes: the periodic flusher is held off).
TeeCounts settled() {
  TeeCounts last = tee_counts();
  for (int quiet = 0; quiet < 6;) {
    Sleep(50);
    diag_flush();
    const TeeCounts now = tee_counts();
    quiet = now.bytes == last.bytes ? quiet + 1 : 0;
    last = now;
  }
  return last;
}

// The session log as written so far.
std::string log_text() {
  std::ifstream f(session_prefix() + ".log", std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Whether the log file on disk comes to hold the text within five seconds.
bool log_gets(const std::string& text) {
  for (int i = 0; i < 100; i++) {
    if (log_text().find(text) != std::string::npos) return true;
    Sleep(50);
  }
  return false;
}

TEST(DiagTee, AFramesLinesReachTheTeeInOneWrite) {
  const std::filesystem::path dir = std::filesystem::current_path() / "logs_tee";
  std::filesystem::create_directories(dir);
  _putenv_s("HM_LOG_DIR", dir.string().c_str());
  g_tee_flush_ms = 50;
  // The console the player watches: standard error's handle at the start, a file here.
  const std::filesystem::path console = dir / "console.txt";
  HANDLE console_file = CreateFileW(console.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(console_file, INVALID_HANDLE_VALUE);
  const HANDLE former_stderr = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, console_file);
  diag_session_start();
  SetStdHandle(STD_ERROR_HANDLE, former_stderr);
  CloseHandle(console_file);  // the session keeps a handle of its own
  ASSERT_NE(g_log_file, nullptr);
  // A line written between frame steps (no frame end flushes it) reaches the
  // log through the periodic flusher alone.
  fputs("[teste] entre quadros\n", stderr);
  EXPECT_TRUE(log_gets("[teste] entre quadros\n")) << "a line between frames never reached the log";
  // From here the flushes are the test's own: the flusher sleeps for good
  // once its current pause ends.
  g_tee_flush_ms = INFINITE;
  Sleep(500);
  // Each chunk the tee reads is in the log file at once, the log not flushed by anyone else.
  fputs("[teste] um pedaco do tee\n", stderr);
  fflush(stderr);
  EXPECT_TRUE(log_gets("[teste] um pedaco do tee\n")) << "the tee left a chunk in the log's buffer";
  const TeeCounts before = settled();
  ASSERT_GT(before.bytes, 0u) << "the session line and machine report went through the tee";

  // A frame's lines: a heavy frame's report and more lines formatted in
  // memory, 6 KB in all, more than the run-time library's own 4 KB buffer.
  // Holding the stream keeps the periodic flusher out until the frame ends.
  _lock_file(stderr);
  // A frame's lines: a heavy frame's report and more lines formatted in
  // memory, 6 KB in all, more than the run-time library's own 4 KB buffer.
  perf_reset();
  int64_t now = 0;
  FrameSample s;
  s.t3 = now;
  perf_frame(s);  // starts the clock
  g_frame = 7;
  s.t3 = now + ms_ticks(40);
  perf_frame(s);  // heavy: the three report lines
  const std::string line = "[teste] " + std::string(90, 'x') + "\n";
  for (int i = 0; i < 60; i++) fputs(line.c_str(), stderr);
  Sleep(100);
  EXPECT_EQ(tee_counts().bytes, before.bytes) << "the frame's lines left before its end";
  diag_flush();
  const TeeCounts frame = settled();
  const u64 bytes = frame.bytes - before.bytes;
  EXPECT_GT(bytes, 6000u);
  EXPECT_EQ(frame.reads - before.reads, 1u) << "the frame's " << bytes << " bytes came in pieces";
  // Lines formatted by the run-time library, each in a call of its own: the
  // formatter hands the stream one character at a time, so unbuffered each
  // character was a write of its own. Buffered, a line leaves whole (Wine's
  // run-time library flushes a stream at a put newline).
  for (int i = 0; i < kFrameLines; i++) fprintf(stderr, "[teste] linha %d de %d: %.1f\n", i, kFrameLines, 2.5);
  diag_flush();
  const TeeCounts lines = settled();
  EXPECT_GT(lines.bytes - frame.bytes, (u64)kFrameLines * 25);
  EXPECT_LE(lines.reads - frame.reads, (u64)kFrameLines) << "the lines came in pieces";
  // Lines still in standard error's buffer or in the pipe at exit reach the
  // log before the tee closes: a burst of several of the tee's chunks, then the last line.
  const std::string burst = "[teste] rajada " + std::string(100, 'y') + "\n";
  for (int i = 0; i < 3000; i++) fputs(burst.c_str(), stderr);
  fputs("[teste] a ultima linha\n", stderr);
  diag_finish();
  ASSERT_EQ(fflush(g_log_file), 0);
  EXPECT_NE(log_text().find("[teste] a ultima linha\n"), std::string::npos) << "a line was lost at exit";
  std::ifstream shown(console, std::ios::binary);
  std::stringstream console_text;
  console_text << shown.rdbuf();
  EXPECT_NE(console_text.str().find("[teste] entre quadros\n"), std::string::npos) << "the console missed the lines";
  EXPECT_NE(console_text.str().find("[teste] a ultima linha\n"), std::string::npos) << "the console missed the last line";
}

}  // namespace
