// The session log's tail behind a slow console: the console the tee copies to
// is a pipe read a little at a time, so at exit the tee still has a long
// backlog to copy. When diag_finish returns, every byte written to standard
// error before it is in the log file, the last line last.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/diag_session.h"

namespace {

// The slow console: 4 KB every 10 ms, some 400 KB a second.
constexpr DWORD kConsolePiece = 4096;
constexpr DWORD kConsolePauseMs = 10;

HANDLE g_console_read = nullptr;
std::atomic<u64> g_console_bytes{0};

DWORD WINAPI slow_console(void*) {
  static char buf[kConsolePiece];
  DWORD n = 0;
  while (ReadFile(g_console_read, buf, sizeof buf, &n, nullptr) && n > 0) {
    g_console_bytes.fetch_add(n);
    Sleep(kConsolePauseMs);
  }
  return 0;
}

std::string log_text() {
  std::ifstream f(session_prefix() + ".log", std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The tee's count once it has stopped growing: the session's first lines are through.
u64 settled_bytes() {
  u64 last = tee_counts().bytes;
  for (int quiet = 0; quiet < 10;) {
    Sleep(50);
    diag_flush();
    const u64 now = tee_counts().bytes;
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
  return last;
}

TEST(DiagTail, EverythingWrittenBeforeTheFinishIsInTheLogBehindASlowConsole) {
  const std::filesystem::path dir = std::filesystem::current_path() / "logs_tail";
  std::filesystem::create_directories(dir);
  _putenv_s("HM_LOG_DIR", dir.string().c_str());
  HANDLE console_write = nullptr;
  ASSERT_TRUE(CreatePipe(&g_console_read, &console_write, nullptr, kConsolePiece));
  const HANDLE former_stderr = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, console_write);
  diag_session_start();
  SetStdHandle(STD_ERROR_HANDLE, former_stderr);
  CloseHandle(console_write);  // the session keeps a handle of its own
  ASSERT_NE(g_log_file, nullptr);
  HANDLE reader = CreateThread(nullptr, 0, slow_console, nullptr, 0, nullptr);
  ASSERT_NE(reader, nullptr);
  CloseHandle(reader);
  const u64 before = settled_bytes();
  const std::string head = log_text();
  ASSERT_EQ(head.size(), before) << "the session's first lines are in the log";

  // 1.1 MB of numbered lines, a little more than the pipe holds: at the
  // finish about a megabyte waits for a console that takes seconds to take it.
  std::string burst;
  char line[160];
  for (int i = 0; i < 9000; i++) {
    snprintf(line, sizeof line, "[teste] rajada %05d %s\n", i, std::string(100, 'z').c_str());
    burst += line;
  }
  burst += "[teste] a ultima linha\n";
  ASSERT_EQ(fwrite(burst.data(), 1, burst.size(), stderr), burst.size());
  diag_finish();

  EXPECT_EQ(tee_counts().bytes - before, (u64)burst.size()) << "the tee had not read the whole tail";
  const std::string text = log_text();
  ASSERT_EQ(text.size(), head.size() + burst.size())
      << "the log misses " << head.size() + burst.size() - text.size() << " bytes of the tail";
  EXPECT_TRUE(text.compare(0, head.size(), head) == 0);
  EXPECT_TRUE(text.compare(head.size(), burst.size(), burst) == 0) << "the tail reached the log out of order";
  const size_t last = text.rfind('\n', text.size() - 2);
  EXPECT_EQ(text.substr(last + 1), "[teste] a ultima linha\n");
  EXPECT_GT(g_console_bytes.load(), 0u) << "the console copy ran";
}

}  // namespace
