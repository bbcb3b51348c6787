// The session start when its tee thread cannot be started, in a process of its
// own: standard error stays where it was, so its lines still arrive there and
// no writer ever waits on a pipe that nothing drains.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/diag_session.h"
#include "runtime/host_helpers.h"

namespace {

TEST(DiagNoTee, StandardErrorStaysWhereItWasWhenTheTeeCannotStart) {
  const std::filesystem::path dir = std::filesystem::current_path() / "logs_no_tee";
  std::filesystem::create_directories(dir);
  _putenv_s("HM_LOG_DIR", dir.string().c_str());
  // Standard error as the process had it: a file here.
  const std::filesystem::path before = dir / "stderr.txt";
  ASSERT_NE(freopen(before.string().c_str(), "wb", stderr), nullptr);
  g_tee_thread_start = [](unsigned long(__stdcall*)(void*)) -> void* { return nullptr; };
  diag_session_start();
  ASSERT_NE(g_log_file, nullptr) << "the log file was made; only the thread failed";
  EXPECT_EQ(tee_counts().reads, 0u);
  fputs("[teste] sem tee\n", stderr);
  fflush(stderr);
  const std::string text = read_whole_file(before.wstring());
  EXPECT_NE(text.find("[diag] sessao "), std::string::npos) << "the session line went elsewhere:\n" << text;
  EXPECT_NE(text.find("[teste] sem tee\n"), std::string::npos) << "a line went into a pipe nothing reads:\n" << text;
  diag_finish();  // nothing to drain
}

}  // namespace
