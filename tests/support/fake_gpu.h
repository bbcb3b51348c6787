// A back-end table for tests: every slot filled, each call counted, answers
// set by the test. Install with fake_gpu_install(); g_ops then points at it.
#pragma once

#include <string>
#include <vector>

#include "gpu/gpu.h"

// Every fake_gpu_ops function below reads its answer from this struct or bumps a counter in it;
// fake_gpu_install resets it to these defaults.
struct FakeGpu {
  // init_ok is what init returns and ready is what ready returns; both start true, so the default
  // fake back-end comes up.
  bool init_ok = true, ready = true;
  // Each counter goes up once per call of its op; only init and shutdown, of these, are also
  // logged in calls.
  int inits = 0, shutdowns = 0, submits = 0, early_submits = 0, presents = 0, present_pixels = 0, draws = 0;
  int presents_again = 0, overlays = 0;
  // Returned unchanged by target_create, whatever size or format is asked.
  int target_answer = 3;
  // tex_answer is what tex_create returns; last_freed holds the id from the latest tex_free and
  // stays 0 until one happens.
  u32 tex_answer = 7, last_freed = 0, last_created_ext = 0;
  // Both wait_idle and wait_timeout return this; wait_timeout ignores its argument.
  double wait_answer = 2.5;
  bool fullscreen_answer = true;
  int nested_lock_calls = 0;  // wrapper calls made from inside a back-end call
  int read_w = 2, read_h = 2;  // the size target_read answers, every pixel 1
  // Names of init, shutdown, tex_create and tex_create_ext in the order they were called.
  std::vector<std::string> calls;
};
// Being an inline variable, this is a single instance for every test file that includes the
// header.
inline FakeGpu g_fake_gpu;

namespace fake_gpu_ops {
// Counts and logs the call, then answers init_ok, so setting init_ok false makes back-end start-up
// fail.
inline bool init(void*) { g_fake_gpu.inits++; g_fake_gpu.calls.push_back("init"); return g_fake_gpu.init_ok; }
inline bool ready() { return g_fake_gpu.ready; }
inline void shutdown() { g_fake_gpu.shutdowns++; g_fake_gpu.calls.push_back("shutdown"); }
inline const char* adapter() { return "fake adapter"; }
inline int target_create(int, int, int) { return g_fake_gpu.target_answer; }
inline void target_free(u32) {}
inline void target_resync(u32, const u32*, int, const u16*, int) {}
inline int native_down(u32) { return 0; }
inline bool native_fetch(int, u32*) { return true; }
// Answers a read_w by read_h image whose pixels are all 1, whatever target is asked; with the
// defaults that is 4 pixels of a 2 x 2 image.
inline bool target_read(u32, std::vector<u32>* px, int* w, int* h) {
  px->assign((size_t)g_fake_gpu.read_w * g_fake_gpu.read_h, 1);
  *w = g_fake_gpu.read_w;
  *h = g_fake_gpu.read_h;
  return true;
}
inline void draw(const DrawState&, const GpuVertex*, int) { g_fake_gpu.draws++; }
inline void flush() {}
// Logs the call and hands back tex_answer, which is 7 unless the test changed it.
inline u32 tex_create(int, int, const u32*, u8) { g_fake_gpu.calls.push_back("tex_create"); return g_fake_gpu.tex_answer; }
inline void tex_free(u32 id) { g_fake_gpu.last_freed = id; }
inline void present(u32) { g_fake_gpu.presents++; }
inline void present_pixels(const u32*, int, int) { g_fake_gpu.present_pixels++; }
inline void present_again() { g_fake_gpu.presents_again++; }
inline void overlay(const u32*) { g_fake_gpu.overlays++; }
inline bool has_stencil() { return true; }
inline void submit() { g_fake_gpu.submits++; }
inline double wait_idle() { return g_fake_gpu.wait_answer; }
inline void submit_early() { g_fake_gpu.early_submits++; }
// Always returns 9, unlike tex_create's default 7, so the id shows which create path a texture
// came from.
inline u32 tex_create_ext(int, int, const u32*, const u32*) { g_fake_gpu.calls.push_back("tex_create_ext"); return 9; }
inline double wait_timeout(double) { return g_fake_gpu.wait_answer; }
inline bool fullscreen(u8) { return g_fake_gpu.fullscreen_answer; }
}  // namespace fake_gpu_ops

// Every slot filled.
inline const GpuOps kFakeGpuFull = {
    "Fake", fake_gpu_ops::init, fake_gpu_ops::ready, fake_gpu_ops::shutdown, fake_gpu_ops::adapter,
    fake_gpu_ops::target_create, fake_gpu_ops::target_free, fake_gpu_ops::target_resync, fake_gpu_ops::native_down,
    fake_gpu_ops::native_fetch, fake_gpu_ops::target_read, fake_gpu_ops::draw, fake_gpu_ops::flush,
    fake_gpu_ops::tex_create, fake_gpu_ops::tex_free, fake_gpu_ops::present, fake_gpu_ops::present_pixels,
    fake_gpu_ops::present_again, fake_gpu_ops::overlay, fake_gpu_ops::has_stencil, nullptr, nullptr,
    fake_gpu_ops::submit, fake_gpu_ops::wait_idle, fake_gpu_ops::submit_early, nullptr, fake_gpu_ops::tex_create_ext,
    nullptr, nullptr, fake_gpu_ops::wait_timeout, fake_gpu_ops::fullscreen, nullptr};

// Only the slots every back-end must fill.
inline const GpuOps kFakeGpuMinimal = {
    "Minimal", fake_gpu_ops::init, fake_gpu_ops::ready, fake_gpu_ops::shutdown, fake_gpu_ops::adapter,
    fake_gpu_ops::target_create, fake_gpu_ops::target_free, fake_gpu_ops::target_resync, fake_gpu_ops::native_down,
    fake_gpu_ops::native_fetch, fake_gpu_ops::target_read, fake_gpu_ops::draw, fake_gpu_ops::flush,
    fake_gpu_ops::tex_create, fake_gpu_ops::tex_free, fake_gpu_ops::present, fake_gpu_ops::present_pixels,
    fake_gpu_ops::present_again, fake_gpu_ops::overlay, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Makes `table` the active back-end with fresh counters.
inline void fake_gpu_install(const GpuOps* table = &kFakeGpuFull) {
  // Resets every counter, every answer and the call log before the table goes live, so counts from
  // an earlier test never carry over.
  g_fake_gpu = FakeGpu{};
  g_ops = table;
}
