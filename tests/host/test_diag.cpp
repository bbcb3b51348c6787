// Session names and folders, the input log's tokens, the log-only lines, the
// watchdog's one dump per stall on an injected clock, and (Windows) the system
// monitor's busiest-threads line.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "host/diag_session.h"
#include "host/pulse.h"

namespace {

TEST(Session, NameFromTheLocalTime) {
  EXPECT_EQ(session_name_for(2026, 12, 13, 20, 53, 10), "sessao_20261213_205310");
  EXPECT_EQ(session_name_for(2027, 1, 2, 3, 4, 5), "sessao_20270102_030405");
}

TEST(Session, FolderFromTheProgramOrHmLogDir) {
  EXPECT_EQ(session_dir_for("C:\\game\\", nullptr), "C:\\game\\logs\\");
  EXPECT_EQ(session_dir_for("C:\\game\\", "D:\\x"), "D:\\x\\");
  EXPECT_EQ(session_dir_for("C:\\game\\", "D:\\x\\"), "D:\\x\\");
  EXPECT_EQ(session_dir_for("C:\\game\\", "D:/x/"), "D:/x/");
  EXPECT_EQ(session_dir_for("C:\\game\\", ""), "");
}

TEST(Session, InputTokens) {
  EXPECT_EQ(inputs_token(0, 0), "0:0,");
  EXPECT_EQ(inputs_token(1234, 0x4000), "1234:4000,");
  EXPECT_EQ(inputs_token(18446744073709551615ull, 0xFFFFFFFF), "18446744073709551615:ffffffff,");
}

TEST(Session, LogOnlyLinesAndInputsGoToTheirFiles) {
  FILE* log = tmpfile();
  FILE* inputs = tmpfile();
  ASSERT_TRUE(log && inputs);
  log_write("[nada] sem log\n");  // no log open: nothing happens
  g_log_file = log;
  g_inputs_file = inputs;
  log_write("[1a chamada] sceX (quadro 3)\n");
  inputs_log_append(5, 0x10);
  inputs_log_append(5, 0x0);
  g_log_file = g_inputs_file = nullptr;
  auto content = [](FILE* f) {
    rewind(f);
    char buf[256] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    return std::string(buf, n);
  };
  EXPECT_EQ(content(log), "[1a chamada] sceX (quadro 3)\n");
  EXPECT_EQ(content(inputs), "5:10,5:0,");
}

// Session files of a case, in a folder of their own; sizes read from the
// file system, so only what reached the OS counts.
struct SessionFiles : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("hm_diag_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    g_log_file = fopen((dir / "s.log").string().c_str(), "wb");
    g_inputs_file = fopen((dir / "s.inputs").string().c_str(), "wb");
    ASSERT_TRUE(g_log_file && g_inputs_file);
    log_write("[teste] linha so do log\n");
    inputs_log_append(9, 0x4000);
  }
  void TearDown() override {
    if (g_log_file) fclose(g_log_file);
    if (g_inputs_file) fclose(g_inputs_file);
    g_log_file = g_inputs_file = nullptr;
    g_tee_finish = nullptr;
    std::filesystem::remove_all(dir);
  }
  uintmax_t on_disk(const char* name) const { return std::filesystem::file_size(dir / name); }
};
SessionFiles* g_files = nullptr;

TEST_F(SessionFiles, FlushHandsTheLogAndTheInputsToTheOs) {
  EXPECT_EQ(on_disk("s.log"), 0u) << "the streams keep their lines until a flush";
  diag_flush();
  EXPECT_EQ(on_disk("s.log"), strlen("[teste] linha so do log\n"));
  EXPECT_EQ(on_disk("s.inputs"), strlen("9:4000,"));
}

// The tee's drain closes standard error's pipe: everything is flushed before it.
TEST_F(SessionFiles, FinishFlushesBeforeTheDrain) {
  static uintmax_t log_at_drain, inputs_at_drain;
  log_at_drain = inputs_at_drain = 0;
  g_files = this;
  g_tee_finish = [] {
    log_at_drain = g_files->on_disk("s.log");
    inputs_at_drain = g_files->on_disk("s.inputs");
  };
  diag_finish();
  EXPECT_EQ(log_at_drain, strlen("[teste] linha so do log\n"));
  EXPECT_EQ(inputs_at_drain, strlen("9:4000,"));
}

TEST(Session, FinishTwiceDrainsOnce) {
  static int drains;
  drains = 0;
  g_tee_finish = [] { drains++; };
  diag_finish();
  diag_finish();
  EXPECT_EQ(drains, 1);
}

// Passes every 500 ms of an injected clock.
TEST(Pulse, OneDumpPerStallAndNoneWhileModal) {
  u32 now = 1000;
  PulseState s = pulse_begin(7, now);
  int dumps = 0, beats = 0;
  auto pass = [&](u64 frame, int modal) {
    now += 500;
    PulseActions a = pulse_pass(s, frame, modal, now);
    dumps += a.dump;
    beats += a.heartbeat;
  };
  for (int i = 0; i < 10; i++) pass(7, 0);  // exactly 5000 ms: not yet
  EXPECT_EQ(dumps, 0);
  pass(7, 0);
  EXPECT_EQ(dumps, 1);
  for (int i = 0; i < 50; i++) pass(7, 0);  // 25 s more: still one dump, the heartbeat at 30 s
  EXPECT_EQ(dumps, 1);
  EXPECT_EQ(beats, 1);
  pass(8, 0);  // a new frame: watching again
  for (int i = 0; i < 120; i++) pass(8, 1);  // a modal box for a minute: no dump
  EXPECT_EQ(dumps, 1);
  for (int i = 0; i < 10; i++) pass(8, 0);
  EXPECT_EQ(dumps, 1);
  pass(8, 0);  // 5 s after the box closed
  EXPECT_EQ(dumps, 2);
}

TEST(Pulse, TicksWrapAround) {
  PulseState s = pulse_begin(1, 0xFFFFF000u);
  PulseActions a = pulse_pass(s, 1, 0, 0x00000100u);  // 4.3 s later, across the wrap
  EXPECT_FALSE(a.dump);
  a = pulse_pass(s, 1, 0, 0x00000800u);
  EXPECT_TRUE(a.dump);
}

#ifdef _WIN32
// The diagnostic mode's system monitor, for real: once a second it names the
// process's busiest threads, busiest first. A thread spinning from before the
// monitor starts leads the list; this thread and the monitor's own mostly sleep.
TEST(Monitor, BusiestThreadLeadsTheLine) {
  std::atomic<bool> stop{false};
  std::atomic<unsigned long> spinner_id{0};
  std::thread spinner([&] {
    spinner_id = GetCurrentThreadId();
    volatile unsigned long long x = 0;
    while (!stop.load()) x = x + 1;
  });
  for (int i = 0; i < 5000 && spinner_id.load() == 0; i++) Sleep(1);
  if (spinner_id.load() == 0) {
    stop = true;
    spinner.join();
    FAIL() << "the spinning thread never started";
  }
  monitor_thread_start();
  // Bounded: a report a second from the second second on; twenty seconds at most on a loaded machine.
  std::string line, text;
  for (int round = 0; round < 16 && line.empty(); round++) {
    testing::internal::CaptureStderr();
    Sleep(1250);
    fflush(stderr);
    text = testing::internal::GetCapturedStderr();
    const size_t at = text.find("busiest threads: ");
    const size_t eol = at == std::string::npos ? at : text.find('\n', at);
    if (eol != std::string::npos) line = text.substr(at, eol - at);
  }
  stop = true;
  spinner.join();
  ASSERT_FALSE(line.empty()) << "no monitor line: " << text;
  unsigned long first = 0;
  ASSERT_EQ(sscanf(line.c_str(), "busiest threads: %lu=", &first), 1) << line;
  EXPECT_EQ(first, spinner_id.load()) << line;
}
#endif

}  // namespace
