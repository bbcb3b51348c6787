// Vertex decoding and transform: the layout of a vertex from the vertex-type
// word, decoding of every component format, skinning, the world, view and
// projection transform with the viewport, and fixed-function lighting.
#pragma once

#include "raster/raster_shared.h"

struct VertexFormat {
  u32 tex_fmt, col_fmt, nrm_fmt, pos_fmt, wt_fmt, idx_fmt;  // fields of the vertex-type word
  u32 wt_count;                                             // 1 to 8
  u8 through;
  u32 wt_off, tex_off, col_off, nrm_off, pos_off;  // 0 for absent components
  u32 size;                                        // bytes per vertex
};

// The most bytes one vertex can take: 8 float weights, float uv, 8888 colour,
// float normal and position.
inline constexpr u32 kMaxVertexBytes = 68;

VertexFormat vertex_format(u32 vtype);
// Index size in bytes of the index format (0 without indices).
inline u32 vertex_index_size(const VertexFormat& f) { return f.idx_fmt == 3 ? 4 : f.idx_fmt; }

// Decodes and transforms one vertex from fmt.size bytes at vtx.
void vertex_decode(RasterVertex& out, const u8* vtx, const VertexFormat& fmt, u32 color_off, u32 tex_off,
                   u32 pos_off, u32 weight_off);

// Perspective divide and viewport mapping of a vertex whose clip coordinates are set.
void ge_viewport_project(RasterVertex& v);

// out[i] = M[i]x + M[i+3]y + M[i+6]z + M[i+9]w: 3 x 4 matrices stored as four columns.
void ge_mat34_apply(const float* m, const float* vec, float w, float* out);

// Power for lighting from plain arithmetic, so both C libraries give the same bits.
float ge_powf(float base, float exponent);
