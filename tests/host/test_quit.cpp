#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/frame_stats.h"
#include "host/quit.h"
#include "runtime/fatal.h"
#include "runtime/service_stubs.h"
#include "textures/tex_service.h"

namespace {

struct QuitSeen {
  int code = -1;
};

TEST(GameQuit, SummariesCapturesTexturesThenExitZero) {
  perf_reset();
  g_exit_observer = [](int code) { throw QuitSeen{code}; };
  // A capture writer still running: the quit waits for it.
  g_cap_pending_writers = 1;
  std::thread writer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    g_cap_pending_writers--;
  });
  FrameSample s;
  perf_frame(s);
  s.t3 = 10 * 1000000;
  perf_frame(s);
  testing::internal::CaptureStderr();
  auto t0 = std::chrono::steady_clock::now();
  int code = -1;
  try {
    game_quit();
  } catch (const QuitSeen& q) {
    code = q.code;
  }
  auto waited = std::chrono::steady_clock::now() - t0;
  std::string err = testing::internal::GetCapturedStderr();
  writer.join();
  g_exit_observer = nullptr;
  EXPECT_EQ(code, 0);
  EXPECT_NE(err.find("[perf] sessao: 1 quadros"), std::string::npos) << err;
  EXPECT_EQ(g_tex_calls.recent_saves.load(), 1);
  EXPECT_EQ(g_cap_pending_writers.load(), 0);
  EXPECT_GE(waited, std::chrono::milliseconds(50)) << "waited for the capture writer";
}

}  // namespace
