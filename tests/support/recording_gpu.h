// A back-end table that records what the GPU front end asks of it: targets
// with their last re-make, draws with their states and vertices, textures
// created and freed, read-backs. Answers are set by the test.
#pragma once

#include <cstring>
#include <map>
#include <vector>

#include "gpu/gpu.h"

struct RecordedDraw {
  DrawState state;
  std::vector<GpuVertex> verts;
};

struct RecordingGpu {
  int next_slot = 0;
  bool target_fails = false;
  std::map<int, std::vector<int>> targets;  // slot -> w, h, n
  std::vector<int> freed_targets, resynced;
  std::vector<RecordedDraw> draws;
  u32 next_tex = 1;
  int tex_fail_left = 0;  // creations that fail before the next succeeds
  std::vector<u32> created, freed_tex;
  bool stencil = true;
  u32 fetch_color = 0xFF0000FF;  // the frame native_fetch hands out
  std::vector<u32> fetch_frame;  // when not empty, handed out instead
  int downs = 0, fetches = 0;
  const u16 *depth_begin = nullptr, *depth_end = nullptr;  // the depth values the last re-make reads
};
inline RecordingGpu g_rec;

namespace recording_gpu_ops {
inline bool init(void*) { return true; }
inline bool ready() { return true; }
inline void shutdown() {}
inline const char* adapter() { return "recording"; }
inline int target_create(int w, int h, int n) {
  if (g_rec.target_fails) return -1;
  const int slot = g_rec.next_slot++ % 32;
  g_rec.targets[slot] = {w, h, n};
  return slot;
}
inline void target_free(u32 slot) { g_rec.freed_targets.push_back((int)slot); }
inline void target_resync(u32 slot, const u32*, int, const u16* depth, int depth_row) {
  g_rec.resynced.push_back((int)slot);
  const auto t = g_rec.targets.find((int)slot);
  if (t == g_rec.targets.end()) return;
  g_rec.depth_begin = depth;
  g_rec.depth_end = depth + (size_t)(t->second[1] - 1) * depth_row + t->second[0];
}
inline int native_down(u32) { return g_rec.downs++ % 4; }
inline bool native_fetch(int, u32* dst) {
  g_rec.fetches++;
  if (!g_rec.fetch_frame.empty())
    memcpy(dst, g_rec.fetch_frame.data(), 480 * 272 * 4);
  else
    for (int i = 0; i < 480 * 272; i++) dst[i] = g_rec.fetch_color;
  return true;
}
inline bool target_read(u32, std::vector<u32>*, int*, int*) { return false; }
inline void draw(const DrawState& s, const GpuVertex* v, int n) { g_rec.draws.push_back({s, {v, v + n}}); }
inline void flush() {}
inline u32 tex_create(int, int, const u32*, u8) {
  if (g_rec.tex_fail_left > 0) {
    g_rec.tex_fail_left--;
    return 0;
  }
  g_rec.created.push_back(g_rec.next_tex);
  return g_rec.next_tex++;
}
inline void tex_free(u32 id) { g_rec.freed_tex.push_back(id); }
inline void present(u32) {}
inline void present_pixels(const u32*, int, int) {}
inline void present_again() {}
inline void overlay(const u32*) {}
inline bool has_stencil() { return g_rec.stencil; }
}  // namespace recording_gpu_ops

inline const GpuOps kRecordingGpu = {
    "Recording", recording_gpu_ops::init, recording_gpu_ops::ready, recording_gpu_ops::shutdown,
    recording_gpu_ops::adapter, recording_gpu_ops::target_create, recording_gpu_ops::target_free,
    recording_gpu_ops::target_resync, recording_gpu_ops::native_down, recording_gpu_ops::native_fetch,
    recording_gpu_ops::target_read, recording_gpu_ops::draw, recording_gpu_ops::flush, recording_gpu_ops::tex_create,
    recording_gpu_ops::tex_free, recording_gpu_ops::present, recording_gpu_ops::present_pixels,
    recording_gpu_ops::present_again, recording_gpu_ops::overlay, recording_gpu_ops::has_stencil, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

inline void recording_gpu_install() {
  g_rec = RecordingGpu{};
  g_ops = &kRecordingGpu;
}
