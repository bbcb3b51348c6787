// The Direct3D 11 back-end's decisions that need no device (beside the rules
// it shares with the Vulkan back-end): the swap-chain numbers from diag.txt,
// the depth key of the state caches, the factor and compare maps, the draw
// constants, the texture id table and the draw queue. Direct3D numbers appear here as plain integers (the D3D11_BLEND,
// D3D11_BLEND_OP, D3D11_COMPARISON_FUNC and D3D11_STENCIL_OP values); the
// Windows side checks them against its headers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_rules.h"

// diag.txt d3d_buffers and d3d_latency as the swap chain takes them.
int d3d_buffer_count(int value);
int d3d_frame_latency(int value);

// --- state keys and maps ---

// Depth-stencil cache key: 0 depth test, 1 write, 2-4 compare, 5 stencil, then
// with the stencil on 6-8 sfunc, 9-11 sfail, 12-14 zfail, 15-17 zpass, 18-25 smask, 26-33 swmask.
u64 depth_key(const DrawState& s);

struct BlendDesc {
  bool enable;
  int src, dst, op;  // colour: D3D11_BLEND and D3D11_BLEND_OP values
  int src_alpha, dst_alpha, op_alpha;
  u32 write_mask;
};
BlendDesc blend_desc_for(const DrawState& s);
// The blend factor bound with the state: fix_a's colour, alpha aconst / 255 or 1.
void blend_factor_for(const DrawState& s, float out[4]);

struct DepthDesc {
  bool depth_enable, depth_write;
  int depth_func;  // D3D11_COMPARISON_FUNC
  bool stencil_enable;
  u8 read_mask, write_mask;
  int sfail, zfail, zpass, sfunc;  // D3D11_STENCIL_OP, D3D11_COMPARISON_FUNC
  u32 ref;
};
DepthDesc depth_desc_for(const DrawState& s);
int d3d_compare(int code);
int d3d_stencil_op(int code);
// Source and destination factor of a code (Direct3D's D3D11_BLEND values).
int d3d_src_factor(int code);
int d3d_dst_factor(int code);

// --- constants ---


// The draw constant buffer, 96 bytes as the shaders read it.
struct DrawConstants {
  float tenv[4];
  u32 flags, tfn, afunc, aref, amask, aover, aconst, pad1;
  float texsz[2], fbsz[2];
  float sfix[4];
  float uvr[4];
};
static_assert(sizeof(DrawConstants) == 96);
// bound_w x bound_h: the size of the texture bound (0 x 0 for none); the
// atlas inset needs it and the shader cannot ask.
DrawConstants draw_constants_for(const DrawState& s, bool textured, int bound_w, int bound_h, int native_w,
                                 int native_h);


// --- texture ids ---

// Ids index a growing table; entry 0 is always empty; freed ids are reused
// newest first.
template <typename T>
struct IdTable {
  std::vector<T*> entries{nullptr};
  std::vector<u32> free_ids;
  u32 add(T* item) {
    if (!free_ids.empty()) {
      u32 id = free_ids.back();
      free_ids.pop_back();
      entries[id] = item;
      return id;
    }
    entries.push_back(item);
    return (u32)entries.size() - 1;
  }
  T* get(u32 id) const { return id < entries.size() ? entries[id] : nullptr; }
  // Empties the entry and hands back what it held (null: nothing was freed).
  T* remove(u32 id) {
    T* item = get(id);
    if (!item) return nullptr;
    entries[id] = nullptr;
    free_ids.push_back(id);
    return item;
  }
  void clear() {
    entries.assign(1, nullptr);
    free_ids.clear();
  }
};

// --- draw queue ---

inline constexpr u32 kVertexBufferVerts = 400000;  // 11,200,000 bytes
inline constexpr u32 kFlushAtVerts = 395904;       // more than 11,085,312 bytes queued flushes

struct DrawBatch {
  DrawState state;
  u32 first, count;
};

struct DrawQueue {
  std::vector<DrawBatch> batches;
  std::vector<GpuVertex> verts;
  // Queues the draw, merging it into the last batch when their states are
  // equal. A draw that would not fit the vertex buffer is split into whole
  // triangles with `flush` called in between; `flush` runs as well when the
  // queue passes the threshold. It must empty the queue.
  void add(const DrawState& s, const GpuVertex* v, int count, const std::function<void()>& flush);
  void clear() {
    batches.clear();
    verts.clear();
  }
};
