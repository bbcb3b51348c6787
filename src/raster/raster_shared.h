// What crosses between the graphics engine front end and the software rasterizer:
// the decoded vertices and batches the front end hands over, the render state
// rebuilt from the registers before every primitive, the decoded-texture cache
// and its invalidation, the scaled software pass, and the band pool.
#pragma once

#include <vector>

#include "runtime/guest.h"

// --- vertices and batches ---

struct RasterVertex {
  float x, y, z;  // screen position in pixels of the current pass, and depth
  float u, v;     // texels of texture level 0 (raw values in through mode)
  u32 color;      // RGBA8, red in the low byte
  s32 has_color;
  float q;        // 1 / w
  float clip[4];  // clip-space x, y, z, w (zero in through mode)
  u8 projected;   // went through the matrices
};

// Primitive types of a batch.
enum PrimType : s32 { PRIM_POINTS = 0, PRIM_LINES, PRIM_LINE_STRIP, PRIM_TRIANGLES,
                      PRIM_TRIANGLE_STRIP, PRIM_TRIANGLE_FAN, PRIM_SPRITES, PRIM_NONE };

struct RasterBatch {
  s32 type;
  s32 count;
  RasterVertex* verts;
  u8 flat;     // flat shading: the last vertex of a primitive gives its colour
  u8 through;  // through-mode vertices
};

// Back-face culling of the current primitive: 0 none, 1 drops positive signed
// area, 2 drops negative. Set by the primitive handling before each batch.
extern u32 g_cull_mode;

// Factor of the current pass: 1, or the scale of a scaled software pass.
extern int pass_scale;

// --- render state ---

struct DecodedTexture {
  u8 valid;
  u8 complete;
  double area;  // pixels drawn with this entry so far
  u32 taddr, tpsm, tw, th, tbw;
  u32 tswizzle;
  u32 pal_hash;
  std::vector<u32> texels;   // tw x th RGBA8
  std::vector<u8> block_done;  // per 4 x 4 block, claimed by the band thread that decodes it
  u32 blocks_per_row;
};

inline constexpr int kDecodedTextures = 64;
extern DecodedTexture g_dectex[kDecodedTextures];
extern u32 g_dectex_next;
// Counts the wholesale drops of the decoded-texture cache; starts at 1.
extern u64 g_dectex_gen;

struct RasterState {
  DecodedTexture* tex;
  u8* fb;
  u32 fb_stride;
  u32 fb_format;  // 0 5650, 1 5551, 2 4444, 3 8888
  u32 fb_bpp;
  u32 fb_room;
  u32 pixel_mask;
  u8* zbuf;
  u32 z_stride;
  u32 z_room;
  u8 ztest;
  u8 zwrite;
  u32 zfunc;
  u32 clear;  // 0, or 1 | 0x100 colour | 0x200 alpha and stencil | 0x400 depth
  u8 atest;
  u32 afunc;
  u32 aref;  // already masked with amask
  u32 amask;
  u8 stest;
  u32 sfunc;
  u32 sref;
  u32 smask;
  u32 sfail;
  u32 zfail;
  u32 zpass;
  u8 blend;
  u8 std_alpha;
  u32 bsrc;
  u32 bdst;
  u32 beq;
  // Fields below are refreshed only for textured primitives.
  u8 textured;
  u8 tex_double;
  u8 tcc;
  u32 tfunc;
  u32 tenv;
  u32 tpsm;
  u32 tw, th;
  u32 tbw;
  u32 trow_bytes;
  u32 tbits;
  u32 tswz_row;
  u32 troom;
  u32 taddr;
  u8 tswizzle;
  u8 tlinear;
  u8 tclamp_u;
  u8 tclamp_v;
  u8* tdata;
  u32 palette[256];
};

extern RasterState g_raster;

// Rebuilds g_raster from the registers before each primitive and picks the
// decoded-texture entry of a textured one.
void raster_setup_state(bool texture_enabled);

// Drops every decoded texture and advances g_dectex_gen: at the start of every
// display-list run, on a changed frame-buffer pointer, on a block transfer and
// on a state restore.
void raster_texcache_invalidate();
void raster_texcache_free();

u32 clut_lookup(u32 index);
// Texel (u, v) of the current texture, u and v already wrapped or clamped.
u32 texel_fetch(u32 u, u32 v);
void tex_decode_full(DecodedTexture& entry);

struct ScissorRect {
  int x1, y1, x2, y2;  // inclusive
};
// The scissor in pixels of the current pass, clipped to the calling thread's band.
ScissorRect ge_scissor_rect();

// --- drawing ---

void raster_batch(const RasterBatch& batch);
void raster_clip_triangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, u8 flat);

// Where clipped triangles go instead of the rasterizer on the calling thread (the
// GPU path collects them); none restores drawing.
using TriSinkFn = void (*)(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, u8 flat);
void raster_set_tri_sink(TriSinkFn sink);

// --- band pool ---

using RowsFn = void (*)(void* user, int row0, int row1);
int raster_thread_count();
void raster_parallel_rows(int row0, int row1, RowsFn fn, void* user);
void raster_stats_print();

// What the band pool's workers have done since it started.
struct BandPoolStats {
  u32 workers;   // threads beside the caller
  u64 jobs;      // jobs handed to the workers
  u64 parks;     // times a worker went to sleep
  u64 woken;     // parked workers the callers woke
  u32 parked;    // workers asleep now
};
BandPoolStats band_pool_stats();

// --- scaled software frames (internal resolution without a GPU renderer) ---

struct ScaledFrame {
  u32 fb;  // 0x04000000 | (address & 0x1FFFF0)
  u32 stride;
  u32 zaddr;
  u32 zstride;
  s32 scale;
  u8 over_budget;
  std::vector<u32> color;  // rows of scale x stride pixels, scale x 272 rows
  std::vector<u16> depth;  // rows of scale x zstride values
};

inline constexpr int kScaledFrames = 4;
extern ScaledFrame g_scaled_frames[kScaledFrames];
extern int res_scale;
extern double res_limit_us;
extern double res_budget_us;
extern double res_spent_us;
extern double res_frame_ema;
// A scaled frame above this many bytes (colour and depth) is not made: its frame
// is drawn and shown at native resolution, as is one whose copies cannot be
// allocated. Tests lower it.
extern size_t res_scaled_limit_bytes;

void res_set_scale(int factor);
void res_budget_update(double frame_ms);
// The scaled frame to present for the shown frame buffer, or null for the native one.
const u32* res_scaled_frame(u32 fb, u32 format, int* w, int* h, int* row);
// Sizes the record and fills it from the native frame; false when it cannot be
// allocated (the record is then empty).
bool scaled_frame_alloc(ScaledFrame& rec);
void scaled_frames_free();
// The second, scaled draw of a batch into the scaled frame of the current frame
// buffer. The caller checks the conditions: no GPU renderer, res_scale >= 2, a
// shown 8888 frame buffer.
void res_scaled_pass(const RasterBatch& batch);
