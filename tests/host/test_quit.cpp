/*
 * Tests that game_quit finishes pending work before it exits. The exit observer throws QuitSeen,
 * so the test gets the exit code back and keeps running. The first test checks that a capture
 * writer still running is waited for, that the perf summary is printed and that textures are
 * saved, with exit code 0. The second checks that a present still queued is shown and recorded in
 * the sequence film.
 */
#include <gtest/gtest.h>

#include <atomic>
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
  // The writer's end and the exit, in the order they happened.
  static std::atomic<int> events;
  // Each takes the next value of events when it happens: 0 for the first event, 1 for the second,
  // and -1 if it never happens.
  static int writer_done, exited;
  events = 0;
  writer_done = exited = -1;
  g_exit_observer = [](int code) {
    exited = events++;
    throw QuitSeen{code};
  };
  // A capture writer still running once the quit has begun: the quit waits for it.
  static std::atomic<bool> quitting;
  quitting = false;
  g_cap_pending_writers = 1;
  // The writer starts only after the quit has begun, then sleeps 20 ms, so game_quit must wait for
  // the pending count to reach zero.
  std::thread writer([] {
    while (!quitting.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writer_done = events++;
    g_cap_pending_writers--;
  });
  // Two samples, the second ten seconds on, give a session the summary reports as one frame.
  FrameSample s;
  perf_frame(s);
  s.t3 = 10 * 1000000;
  perf_frame(s);
  testing::internal::CaptureStderr();
  int code = -1;
  quitting = true;
  try {
    game_quit();
  } catch (const QuitSeen& q) {
    code = q.code;
  }
  std::string err = testing::internal::GetCapturedStderr();
  writer.join();
  g_exit_observer = nullptr;
  EXPECT_EQ(code, 0);
  EXPECT_NE(err.find("[perf] sessao: 1 quadros"), std::string::npos) << err;
  EXPECT_EQ(g_tex_calls.recent_saves.load(), 1);
  EXPECT_EQ(g_cap_pending_writers.load(), 0);
  EXPECT_EQ(writer_done, 0) << "the exit came before the capture writer ended";
  EXPECT_EQ(exited, 1);
}

// A fake capture ring whose slots hold 160 x 90 images.
bool ring_store(u32, int, int) { return true; }
// Each slot reads back as a black image of the thumbnail size.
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
  // The film holds 15 bytes plus exactly one record, the one for the queued present.
  EXPECT_EQ(std::filesystem::file_size(film), 15u + kSeqRecordBytes);
  std::filesystem::remove(film);
  g_ops = nullptr;
}

}  // namespace
