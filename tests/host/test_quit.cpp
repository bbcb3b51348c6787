#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <filesystem>

#include "../support/fake_gpu.h"
#include "host/captures.h"
#include "host/frame_stats.h"
#include "host/presenter.h"
#include "host/quit.h"
#include "host/ritmo.h"
#include "host/sequences.h"
#include "runtime/fatal.h"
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

// A fake capture ring whose slots hold 160 x 90 images.
bool ring_store(u32, int, int) { return true; }
bool ring_read(int, std::vector<u32>* px, int* w, int* h) {
  px->assign(kSeqThumbW * kSeqThumbH, 0);
  *w = kSeqThumbW;
  *h = kSeqThumbH;
  return true;
}

TEST(GameQuit, PresentStillQueuedReachesTheFilm) {
  GpuOps ops = kFakeGpuFull;
  ops.ring_store = ring_store;
  ops.ring_read = ring_read;
  fake_gpu_install(&ops);
  const std::filesystem::path film = std::filesystem::temp_directory_path() / "hm_quit_film.hmseq";
  std::filesystem::remove(film);
  seq_reset(360, film.string().c_str());
  g_exit_observer = [](int code) { throw QuitSeen{code}; };
  // Due 100 ms from now: the quit starts while the present thread waits for it.
  presenter_enqueue(qpc_now() + qpc_freq() / 10, 5, 0, 0);
  testing::internal::CaptureStderr();
  try {
    game_quit();
  } catch (const QuitSeen&) {
  }
  testing::internal::GetCapturedStderr();
  g_exit_observer = nullptr;
  EXPECT_EQ(g_fake_gpu.presents, 1);
  EXPECT_EQ(seq_count(), 1u);
  seq_reset(360, nullptr);  // closes the film
  ASSERT_TRUE(std::filesystem::exists(film)) << "the tail holds the last present";
  EXPECT_EQ(std::filesystem::file_size(film), 15u + kSeqRecordBytes);
  std::filesystem::remove(film);
  g_ops = nullptr;
}

}  // namespace
