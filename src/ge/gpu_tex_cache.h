// The GPU texture cache: the game's textures kept on the GPU between draws and
// frames, keyed by what the graphics engine sees, re-hashed only after events
// that can change their bytes, replaced by the texture service's images when
// it has them, and held within a byte budget by evicting the least recently
// used.
#pragma once

#include <cstddef>
#include <map>
#include <unordered_map>

#include "runtime/guest.h"
#include "textures/tex_repl_img.h"

struct RasterState;

// Ordered by its bytes as unsigned bytes: address, format, width, height, buffer width, swizzle, palette hash.
struct GpuTexKey {
  u32 taddr, tpsm, tw, th, tbw, tswizzle, pal_hash;
};
static_assert(sizeof(GpuTexKey) == 28);
bool operator<(const GpuTexKey& a, const GpuTexKey& b);

struct GpuTexEntry {
  u32 id = 0;
  u64 data_hash = 0, stamp = 0, last_used = 0;
  u32 repl_key = 0;
  u8 pending = 0;
  s32 kind = 0;
  u64 bytes = 0, retry_frame = 0;
  s32 hint = -1;
  u64 wait_start = 0;
};

struct ReplTex {
  u32 id = 0;
  u64 bytes = 0, last_used = 0;
  int64_t uses = 0;
};

struct GpuTexCounters {
  u64 create_failures = 0, uploads = 0;
  double upload_mb = 0, wait_ms = 0;
  u64 waited = 0, wait_frames_sum = 0, wait_frames_max = 0, wait_over10 = 0;
};

extern std::map<GpuTexKey, GpuTexEntry> g_gpu_tex;
extern std::unordered_map<u64, ReplTex> g_repl_tex;
extern std::unordered_map<u32, u64> g_tex_id_key;
extern u64 g_gpu_tex_bytes;
extern u64 g_gpu_tex_budget;

// The budget from the adapter's memory in MB (HM_TEX_BUDGET_MB overrides it at start).
u64 gpu_tex_budget_for(int memory_mb);
GpuTexKey gpu_tex_key(const RasterState& r);
// The texture's bytes as the cache hashes them (before the room limit).
u32 gpu_tex_size(const RasterState& r);
// A texture id for the current raster state, 0 none; `offscreen` is the drawn target's kind.
u32 gpu_tex_resolve(bool offscreen);

u32 gpu_tex_cache_create(int w, int h, const u32* pixels, int mips, u64* bytes, const u32* mip_data);
u32 gpu_tex_upload_image(const TexReplImg& img, u64* bytes);
u32 gpu_tex_upload_replacement(u32 key, s32 hint, bool upscaled, const TexReplImg& img);
void gpu_tex_release(u32 id, u64 bytes);
void gpu_tex_evict_replacements(u64 limit);
void gpu_tex_evict(u64 limit);
void gpu_tex_release_unused();
void gpu_tex_cache_clear();
void gpu_tex_upload_ready();

size_t gpu_tex_entry_count();
u64 gpu_tex_bytes();
const GpuTexCounters& gpu_tex_counters();
// Every 600 frames while a texture pack is loaded.
void gpu_tex_stats_line(u64 frame);
// The "[marca-graf]" report of the textures used in the last 3 frames, for the player's mark `mark`.
void tex_usage_marks(u32 mark);
