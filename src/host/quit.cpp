/*
 * Orders the end of the process: run summaries, finish the profile, drain the present thread, run
 * the sequence tail, wait for capture writers, save the recent-texture list, then shut the GPU
 * down and exit with 0. At startup it also installs game_exit as the guest's exit path, so a guest
 * exit takes the same route.
 */
#include "host/quit.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "gpu/gpu.h"
#include "hle/frame_loop_hooks.h"
#include "host/captures.h"
#include "host/cpuprof.h"
#include "host/frame_stats.h"
#include "host/presenter.h"
#include "host/sequences.h"
#include "runtime/dispatch.h"
#include "runtime/fatal.h"
#include "textures/tex_service.h"

namespace {

// At most 1500 waits of 10 ms, so quitting waits up to 15 s for writers and then goes on
// regardless.
constexpr int kWriterWaits = 1500;
constexpr auto kWriterWaitStep = std::chrono::milliseconds(10);

void cpuprof_summary() {
  const auto& outside = cpuprof_outside();
  // Prints nothing when no time was counted outside the exe and the game.
  if (outside.empty()) return;
  fprintf(stderr, "[cpuprof] fora do exe e do jogo:");
  for (const auto& [name, count] : outside) fprintf(stderr, " %s=%d", name.c_str(), count);
  fprintf(stderr, "\n");
}

void wait_capture_writers() {
  for (int i = 0; i < kWriterWaits && g_cap_pending_writers.load() > 0; i++) std::this_thread::sleep_for(kWriterWaitStep);
}

}  // namespace

void quit_release_gpu() {
  presenter_drain();
  gpu_shutdown();
}

void run_summaries() {
  cpuprof_summary();
  perf_report(true);
}

void game_quit() {
  run_summaries();
  profile_finish();
  // The present thread appends to the film too: it finishes first.
  presenter_drain();
  seq_quit_tail();
  wait_capture_writers();
  tex_recent_save();
  // The second drain here finds the queue already empty, as long as nothing was queued since.
  quit_release_gpu();
  exit_with(0);
}

void game_exit() { game_quit(); }

// sceKernelExitGame ends the process through the same orderly path as the window.
static void take_game_exit() { g_exit_game = game_exit; }
HM_STARTUP(take_game_exit);
