// The achievements client on a real named pipe served by the test: hello,
// messages split and joined across writes, an over-long backlog, a busy pipe,
// a peer that goes away, and names that would leave the pipe namespace.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/host_files.h"
#include "support/test_env.h"
#include "vl_achievements.h"

namespace {

std::string unique_pipe() { return "hm-ach-test-" + std::to_string(GetCurrentProcessId()); }

HANDLE make_server(const std::string& name, DWORD instances = 1) {
  return CreateNamedPipeA(("\\\\.\\pipe\\" + name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, instances,
                          1 << 16, 1 << 16, 0, nullptr);
}

void put(HANDLE h, const std::string& bytes) {
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr));
}

// Every complete line the client wrote by now.
std::vector<std::string> lines_from(HANDLE h) {
  static std::string pending;
  DWORD avail = 0;
  while (PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
    std::string chunk(avail, '\0');
    DWORD n = 0;
    if (!ReadFile(h, chunk.data(), avail, &n, nullptr)) break;
    pending.append(chunk.data(), n);
  }
  std::vector<std::string> out;
  for (size_t lf; (lf = pending.find('\n')) != std::string::npos; pending.erase(0, lf + 1))
    out.push_back(pending.substr(0, lf));
  return out;
}

class AchPipe : public testing::Test {
 protected:
  void SetUp() override {
    ach_shutdown();
    ach_set_transport(nullptr);
    set_env("VL_SESSION", unique_pipe().c_str());
  }
  void TearDown() override {
    ach_shutdown();
    if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
  }
  HANDLE server = INVALID_HANDLE_VALUE;
};

const std::string kListOk = R"({"t":"list_ok","rules":0,"boards":0,"presence":false})";

TEST_F(AchPipe, SplitAndJoinedMessagesAndTheBacklog) {
  server = make_server(unique_pipe());
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  ach_set_game("hallowmere-3-vantor", "0.8.7");
  ASSERT_TRUE(ach_connect("", nullptr, nullptr));
  EXPECT_TRUE(ach_connected());
  EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_CONNECTED));
  EXPECT_EQ(lines_from(server), std::vector<std::string>{R"({"t":"hello","sdk":1,"console":"","memory":false,)"
                                                         R"("game":"hallowmere-3-vantor","version":"0.8.7"})"});
  put(server, R"({"t":"li)");
  ach_frame();
  EXPECT_TRUE(lines_from(server).empty());
  put(server, "st\"}\n{\"t\":\"quiet\"}\n{\"t\":\"list\"}\n");
  ach_frame();
  EXPECT_EQ(lines_from(server), (std::vector<std::string>{kListOk, kListOk}));
  EXPECT_TRUE(ach_is_quiet());

  // More than the backlog without a line feed, written by a thread while the
  // client reads: dropped, and the next message still gets through.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    put(server, std::string(kAchBacklog + 5000, 'x'));
    done = true;
  });
  for (int i = 0; i < 2000 && !done; i++) {
    ach_frame();
    Sleep(1);
  }
  writer.join();
  ach_frame();
  put(server, "\n{\"t\":\"list\"}\n");
  ach_frame();
  EXPECT_EQ(lines_from(server), std::vector<std::string>{kListOk});

  // The launcher goes away: the next write fails and closes the pipe for good.
  DisconnectNamedPipe(server);
  ach_event("credits");
  EXPECT_FALSE(ach_connected());
  ach_frame();
  EXPECT_FALSE(ach_connect("", nullptr, nullptr));
}

TEST_F(AchPipe, ABusyPipeIsWaitedFor) {
  server = make_server(unique_pipe());
  const std::string name = "\\\\.\\pipe\\" + unique_pipe();
  HANDLE other = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // The only instance is taken; it is handed over after a while.
  std::thread release([&] {
    Sleep(300);
    CloseHandle(other);
    DisconnectNamedPipe(server);
    ConnectNamedPipe(server, nullptr);  // listening again until the client comes
  });
  set_env("VL_SESSION", name.c_str());  // a full name is used as it stands
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ach_connect("", nullptr, nullptr));
  release.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(lines_from(server).size(), 1u);
}

TEST_F(AchPipe, ABusyPipeThatStaysBusyIsGivenUp) {
  server = make_server(unique_pipe());
  HANDLE other = CreateFileA(("\\\\.\\pipe\\" + unique_pipe()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ach_connect("", nullptr, nullptr)) << "the wait of up to a second ran out";
  CloseHandle(other);

  // The attempts themselves: at most four, waits only between busy ones.
  int opens = 0, waits = 0;
  auto busy = [&] {
    opens++;
    SetLastError(ERROR_PIPE_BUSY);
    return static_cast<void*>(INVALID_HANDLE_VALUE);
  };
  EXPECT_EQ(ach_open_with_retries(busy, [&] { return ++waits, true; }), INVALID_HANDLE_VALUE);
  EXPECT_EQ(opens, 4);
  EXPECT_EQ(waits, 3);
  opens = waits = 0;
  EXPECT_EQ(ach_open_with_retries(busy, [&] { return ++waits, false; }), INVALID_HANDLE_VALUE);
  EXPECT_EQ(opens, 1);
  opens = waits = 0;
  auto missing = [&] {
    opens++;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return static_cast<void*>(INVALID_HANDLE_VALUE);
  };
  EXPECT_EQ(ach_open_with_retries(missing, [&] { return ++waits, true; }), INVALID_HANDLE_VALUE);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(waits, 0);
}

TEST_F(AchPipe, NamesThatLeaveThePipeNamespaceAreRefused) {
  const std::string prefix = "\\\\.\\pipe\\";
  const std::pair<std::string, std::string> cases[] = {
      {"hm", prefix + "hm"},
      {prefix + "hm", prefix + "hm"},
      {"a..b\\c", prefix + "a..b\\c"},
      {prefix + "..\\C:\\x", ""},
      {"..\\x", ""},
      {"a\\..", ""},
      {"a\\. .\\b", ""},
      {"a\\.\\b", ""},
      {"a/b", ""},
      {prefix, ""},
      {std::string(291, 'n'), ""},
      {std::string(280, 'n'), prefix + std::string(280, 'n')},
  };
  for (const auto& [session, want] : cases) EXPECT_EQ(ach_pipe_name(session), want) << session;

  // A disk file reached through ".." is never opened, let alone written.
  write_host_file("victim.txt", "keep");
  const std::string full = std::filesystem::absolute("victim.txt").string();
  set_env("VL_SESSION", (prefix + "..\\" + full).c_str());
  EXPECT_FALSE(ach_connect("", nullptr, nullptr));
  EXPECT_EQ(read_host_file("victim.txt"), "keep");
}

}  // namespace
