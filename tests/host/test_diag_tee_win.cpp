// The session tee in a process of its own: standard error goes through the
// pipe, and a heavy frame's three report lines (about 400 bytes) reach the tee
// in one write: unbuffered, they went out byte by byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/diag_session.h"
#include "host/frame_stats.h"
#include "host/ritmo.h"
#include "host/window_state.h"

namespace {

int64_t ms_ticks(double ms) { return (int64_t)(ms * (double)qpc_freq() / 1000.0); }

// The tee's counts once nothing has arrived for a while.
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

TEST(DiagTee, AReportReachesTheTeeInOneWrite) {
  const std::filesystem::path dir = std::filesystem::current_path() / "logs_tee";
  std::filesystem::create_directories(dir);
  _putenv_s("HM_LOG_DIR", dir.string().c_str());
  diag_session_start();
  ASSERT_NE(g_log_file, nullptr);
  const TeeCounts before = settled();
  ASSERT_GT(before.bytes, 0u) << "the session line and machine report went through the tee";

  perf_reset();
  int64_t now = 0;
  FrameSample s;
  s.t3 = now;
  perf_frame(s);  // starts the clock
  g_frame = 7;
  s.t3 = now + ms_ticks(40);
  perf_frame(s);  // heavy: the three report lines
  // Any other log line of the frame, formatted by the run-time library.
  fprintf(stderr, "[teste] %s %d %.1f\n", std::string(380, 'x').c_str(), 7, 2.5);
  diag_flush();
  const TeeCounts after = settled();
  const u64 bytes = after.bytes - before.bytes;
  EXPECT_GT(bytes, 700u);
  // One write at the flush; two if the periodic flusher came in between.
  EXPECT_LE(after.reads - before.reads, 2u) << "the frame's " << bytes << " bytes came in pieces";
  diag_finish();
}

}  // namespace
