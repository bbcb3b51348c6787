// Draw submission to the GPU back-end: one primitive batch of the graphics
// engine becomes one DrawState with its GpuVertex list, or is refused (the
// target then waits to be re-made from video memory and the software
// rasterizer draws the batch). Also the switches and counters the GPU front
// end shares between its parts.
#pragma once

#include <string>
#include <vector>

#include "ge/gpu_targets.h"
#include "gpu/gpu.h"
#include "raster/raster_shared.h"

// Switches of the GPU front end, read once from the environment (tests may change them).
struct GpuFrontSettings {
  bool debug = false;         // HM_GPU_DEBUG
  bool sync = false;          // HM_GPU_SYNC
  bool skip_native = true;    // HM_GPU_SKIPNATIVE (on unless 0)
  bool no_linear = false;     // HM_DBG_NOLINEAR
  bool no_uvclamp = false;    // HM_NO_UVCLAMP
  bool no_q16 = false;        // HM_NO_Q16
  bool font_debug = false;    // HM_FONT_DBG
  std::string raw_dump_dir;   // HM_TEX_DUMP_RAW: main-memory textures written out as uploaded
};
GpuFrontSettings& gpu_front_settings();

// Fallback reasons, index order fixed; 10 is this system's own.
enum GpuFallback : int { FB_POINTS_LINES = 1, FB_STENCIL, FB_WRITE_MASK, FB_BLEND_ABS, FB_DOUBLE_DST,
                         FB_DUAL_SOURCE, FB_TWO_FIXED, FB_TEXTURE, FB_TEXTURE_BIG, FB_ALPHA_TEST };
inline constexpr int kFallbackReasons = 11;
extern const char* const kFallbackNames[kFallbackReasons];
extern u64 g_fallbacks[kFallbackReasons];

struct GpuSubmitStats {
  u64 prims = 0, verts = 0;
};
extern GpuSubmitStats g_gpu_submit_stats;

// The lists of the last submission (read by tests and the interpolation recorder).
extern std::vector<GpuVertex> g_gpu_verts, g_gpu_verts_all;
extern std::vector<u32> g_gpu_culled;

bool gpu_submit_prim(const RasterBatch& batch, GpuTarget* target);
// Draws the batch on the GPU and/or the software rasterizer as the target's state asks.
void gpu_route_batch(const RasterBatch& batch);

void gpu_push_vertex(const RasterVertex& v, u32 color);
// Pixel quads along a line; only the steps inside `clip` (inclusive pixels) are emitted.
void gpu_line_quads(const RasterVertex& a, const RasterVertex& b, bool flat, const ScissorRect& clip);
bool sprite_cover_test(const RasterBatch& batch, const ScissorRect& scissor, int w, int h);
u64 tex_hash64(const void* bytes, size_t n);
float gpu_snap16(float c);

// Shadow check pieces: samples that differ from the fetched frame, and the threshold.
int shadow_differing(const u32* samples, const u32* frame);
bool shadow_out_of_sync(int differing);
