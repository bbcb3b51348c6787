// One primitive batch as one GPU draw, and its routing between the GPU and the
// software rasterizer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>

#include "ge/ge_state.h"
#include "ge/gpu_front.h"
#include "ge/gpu_tex_cache.h"
#include "hle/kernel.h"
#include "interp/interp.h"
#include "raster/line_walk.h"
#include "runtime/pacing_clock.h"
#include "textures/hdfont.h"

// Indexed by the fallback reason that refuse receives. Entry 0 stays empty because blend_state and
// texture_state use 0 for no fallback, and the stats line prints from index 1.
const char* const kFallbackNames[kFallbackReasons] = {
    "",           "pontos/linhas", "stencil", "mascara de escrita", "blend abs", "fator 2*dst",
    "fator 2*src com outro alfa", "duas cores fixas", "textura", "textura grande", "teste alfa"};
// Per-reason refusal counts, bumped by refuse and printed when nonzero by the stats line, which
// never resets them.
u64 g_fallbacks[kFallbackReasons];
GpuSubmitStats g_gpu_submit_stats;
// g_gpu_verts holds the batch as drawn, with culled triangles removed; g_gpu_verts_all keeps every
// emitted vertex, culled ones included, for interp_record_draw.
std::vector<GpuVertex> g_gpu_verts, g_gpu_verts_all;
// Indices of culled triangles in emission order. tri_sink appends them in ascending order, and
// only while interpolation is on; gpu_submit_prim's removal loop relies on that order.
std::vector<u32> g_gpu_culled;

namespace {

// ORed into DrawState::tex to mark the value as a render-target slot rather than a cached texture
// handle.
constexpr u32 kTargetTexBit = 0x40000000;
// Filled by emit_sprites only when gpu_submit_prim collects, one rectangle per six vertices, which
// draw_sprite_runs checks.
std::vector<float> g_gpu_uvrects;  // four floats per sprite
// Latched per batch from interp_enabled before emitting, so tri_sink keeps culled triangles only
// when the interpolator will record them.
bool g_interp_on = false;
int g_pmask_logs = 0, g_stencil_logs = 0, g_line_logs = 0;
// Keys refuse has already logged, capped at 200 entries so debug output stays bounded.
std::set<u64> g_why_keys;
std::set<u32> g_font_addrs;

// Presence alone enables a flag: any value, "0" included, counts as set.
bool env_set(const char* name) { return getenv(name) != nullptr; }

bool all_finite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// A finite guest value as an int within [lo, hi]: the conversion never overflows.
int clamped_int(double v, int lo, int hi) { return (int)std::clamp(v, (double)lo, (double)hi); }

// Every refusal returns false, so callers write return refuse(...). Marking the target dirty makes
// later gpu_submit_prim calls fall back until the target is resynced from guest memory, because
// the software rasterizer now draws this batch where the GPU copy does not see it.
// gpu_target_prepare does that resync for offscreen targets and gpu_frame_target does it for
// displayed ones.
bool refuse(int reason, GpuTarget* t, const RasterBatch& b) {
  const RasterState& r = g_raster;
  if (gpu_front_settings().debug) {
    const u32* reg = g_ge_state.reg;
    // Packs the blend, texture and stencil fields with the reason into one number, so each
    // distinct combination is logged once.
    const u64 key = (u64)r.bsrc * 16 + (u64)r.bdst * 256 + (u64)r.beq * 4096 + (u64)r.tpsm * 65536 +
                    ((u64)r.textured << 20) + ((u64)r.stest << 21) + ((u64)r.pixel_mask << 24) + reason;
    if (g_why_keys.size() < 200 && g_why_keys.insert(key).second)
      fprintf(stderr,
              "[gpu-why] %s: bsf=%u bdf=%u beq=%u fix=%06x/%06x tex=%d tpsm=%u taddr=%08x %ux%u bw=%u prim=%d n=%d "
              "through=%d rtt=%d quadro=%llu%c",
              kFallbackNames[reason], r.bsrc, r.bdst, r.beq, reg[0xE0], reg[0xE1], r.textured, r.tpsm, r.taddr, r.tw,
              r.th, r.tbw, b.type, b.count, b.through, t->offscreen, (unsigned long long)current_frame(), '\n');
  }
  t->dirty = 1;
  interp_taint_target(t->slot);
  g_fallbacks[reason]++;
  return false;
}

// Step 2: the channels the draw may change; false when a colour byte is partly masked.
bool write_masks(DrawState& s) {
  // A set byte of pixel_mask protects that channel. wmask bits 0 to 2 are the colour channels and
  // bit 3 is alpha, while the alpha byte becomes the stencil write mask. Example: 0xFF0000FF
  // clears bit 0 and, with alpha fully masked, gives swmask 0 and wmask 6. 0x000000F0 masks part
  // of byte 0 and is refused.
  const u32 m = g_raster.pixel_mask;
  s.wmask = 15;
  s.swmask = 255;
  if (m == 0) return true;
  bool partial = false;
  for (int c = 0; c < 3; c++) {
    const u32 byte = (m >> (8 * c)) & 0xFF;
    if (byte == 0xFF) s.wmask &= ~(1 << c);
    partial |= byte != 0 && byte != 0xFF;
  }
  const u32 a = m >> 24;
  // Any masked alpha bit disables the alpha write entirely; only the stencil mask keeps the
  // partial bits.
  if (a) {
    s.swmask = (s32)(a ^ 0xFF);
    s.wmask &= ~8;
  }
  return !partial;
}

// Step 4: false when the stencil test cannot be reproduced.
bool stencil_state(DrawState& s, const GpuTarget& t, bool stencil_ok) {
  const RasterState& r = g_raster;
  s.stencil = 1;
  s.sfunc = (s32)r.sfunc;
  s.sref = (s32)(r.sref & 0xFF);
  s.smask = (s32)(r.smask & 0xFF);
  s.sfail = (s32)r.sfail;
  s.zfail = (s32)r.zfail;
  s.zpass = (s32)r.zpass;
  // With a compare function of 2 or above and a nonzero mask, the result depends on the stored
  // stencil. The GPU copy knows that only after a covering clear recorded by stencil_knowledge,
  // and the scissor, clamped to the target, must lie inside the cleared area.
  const bool content = r.sfunc >= 2 && r.smask != 0;
  const int x2 = std::min(s.sc_x2, t.w - 1), y2 = std::min(s.sc_y2, t.h - 1);
  const bool inside = x2 < t.st_cover_w && y2 < t.st_cover_h;
  const bool ok = stencil_ok && (!content || (inside && t.st_covered));
  if (!ok) return false;
  // A constant alpha stands in for the stencil write only when nothing is masked and zpass is op 1
  // (value 0) or op 2 (value sref). 256 is added so a written 0 stays distinct from aconst 0,
  // which the other branch uses with alpha writes off.
  if (s.swmask == 255 && (r.zpass == 1 || r.zpass == 2)) {
    s.aconst = 256 + (r.zpass == 1 ? 0 : (s32)(r.sref & 0xFF));
  } else {
    s.aconst = 0;
    s.wmask &= ~8;
  }
  return true;
}

// Step 5: the blend codes; the fallback reason, or 0.
int blend_state(DrawState& s) {
  const RasterState& r = g_raster;
  const u32 S = r.bsrc, D = r.bdst, FA = g_ge_state.reg[0xE0] & 0xFFFFFF, FB = g_ge_state.reg[0xE1] & 0xFFFFFF;
  // Equation 5 and factors 8 and 9 are refused outright.
  if (r.beq == 5) return FB_BLEND_ABS;
  if (S == 8 || S == 9 || D == 8 || D == 9) return FB_DOUBLE_DST;
  const bool dual = g_gpu_dual.load() != 0;
  // Factors 6 and 7 map to codes 12 and 13. A doubled destination factor needs dual-source
  // blending and is refused while g_gpu_dual is clear.
  const bool s_double = S == 6 || S == 7, d_double = D == 6 || D == 7;
  s32 src = 0, dst = 0;
  s.fix_b = 0;
  if (s_double && (D == 2 || D == 3 || d_double)) {
    src = S == 6 ? 12 : 13;
    if (d_double) {
      if (!dual) return FB_DUAL_SOURCE;
      dst = D == 6 ? 12 : 13;
    }
    s.fix_a = FB;
  } else if (s_double) {
    s.fix_a = FB;
  } else if (d_double) {
    if (!dual) return FB_DUAL_SOURCE;
    dst = D == 6 ? 12 : 13;
    s.fix_a = S >= 10 ? FA : FB;
  } else if (S < 10) {
    s.fix_a = FB;
  } else if (D < 10) {
    s.fix_a = FA;
  } else {
    // Both factors fixed: with equal colours both sides use code 10 and fix_a. With different
    // ones, FA goes to fix_b and the source switches to code 11. Example: FA 0x202020 and FB
    // 0x404040 give fix_a 0x404040, fix_b 0x202020, src 11 and dst 10.
    s.fix_a = FB;
    if (FA != FB) {
      s.fix_b = FA;
      src = 11;
    }
  }
  // Factors above 10 collapse to code 10 unless a special code was chosen above.
  s.src = src ? src : (s32)std::min(S, 10u);
  s.dst = dst ? dst : (s32)std::min(D, 10u);
  return 0;
}

// Finds a live target, other than the one being drawn, whose framebuffer the current texture
// reads: format 3, unswizzled, in video memory, same address and stride. The target must be at
// least as tall as the texture unless its rows already run past 0x041FFFFF. Offscreen targets are
// searched first.
GpuTarget* texture_target(const GpuTarget* drawn) {
  const RasterState& r = g_raster;
  const u32 a = r.taddr & 0x3FFFFFFF;
  if (r.tpsm != 3 || r.tswizzle || a < kVramStart || a >= kVramEnd) return nullptr;
  const u32 fb = ge_fb_norm(a);
  auto fits = [&](GpuTarget& t) {
    return t.active && &t != drawn && t.fb == fb && t.stride == r.tbw &&
           ((u32)t.h >= r.th || (u64)t.fb + (u64)t.h * t.stride * 4 > 0x041FFFFF);
  };
  for (GpuTarget& t : g_off_targets)
    if (fits(t)) return &t;
  for (GpuTarget& t : g_disp_targets)
    if (fits(t)) return &t;
  return nullptr;
}

// Accepts only the palette whose entry i is white with alpha i*0x11, so entry 0 is 0x00FFFFFF and
// entry 15 is 0xFFFFFFFF. A mismatch is logged once per address, for up to 8 addresses.
bool font_palette(const RasterState& r) {
  for (u32 i = 0; i < 16; i++)
    if (r.palette[i] != i * 0x11000000u + 0xFFFFFF) {
      if (gpu_front_settings().font_debug && g_font_addrs.size() < 8 && g_font_addrs.insert(r.taddr).second)
        fprintf(stderr, "[hdfont] atlas %08x %ux%u ignorado: paleta [%d]=%08x\n", r.taddr, r.tw, r.th, (int)i,
                r.palette[i]);
      return false;
    }
  return true;
}

// Through-mode sprite batches of format 4 become integer texel rectangles for
// hdfont_match_texture, and 0 means no atlas. The 0.01 nudges keep edges on or just off a whole
// texel from growing: u from 9.999 to 18.0 gives floor(10.009)=10 and ceil(17.99)=18.
u32 font_atlas(const RasterBatch& b) {
  const RasterState& r = g_raster;
  if (r.tpsm != 4 || b.type != PRIM_SPRITES || !b.through || !hdfont_enabled() || !font_palette(r)) return 0;
  constexpr int kFar = 1 << 20;  // far outside any texture, still safe as an int
  std::vector<HdRect> rects;
  for (int i = 0; i + 1 < b.count; i += 2) {
    const RasterVertex &p = b.verts[i], &q = b.verts[i + 1];
    if (!all_finite({p.u, p.v, q.u, q.v})) return 0;  // not a glyph run
    rects.push_back(HdRect{clamped_int(std::floor(std::min(p.u, q.u) + 0.01f), -kFar, kFar),
                           clamped_int(std::floor(std::min(p.v, q.v) + 0.01f), -kFar, kFar),
                           clamped_int(std::ceil(std::max(p.u, q.u) - 0.01f), -kFar, kFar),
                           clamped_int(std::ceil(std::max(p.v, q.v) - 0.01f), -kFar, kFar)});
  }
  return hdfont_match_texture(r.taddr, (int)r.tw, (int)r.th, r.tdata, r.tswizzle != 0, r.trow_bytes, r.tswz_row,
                              r.troom, rects.data(), (int)rects.size());
}

// Step 6: the texture fields; the fallback reason, or 0. `is_target` says a render target is sampled.
int texture_state(DrawState& s, const RasterBatch& b, GpuTarget* t, bool* is_target) {
  const RasterState& r = g_raster;
  *is_target = false;
  // When sampling a render target, it is resynced first if the rasterizer or the guest changed its
  // memory, unless it is protected.
  if (GpuTarget* src = texture_target(t)) {
    if ((src->dirty || src->guest_wrote) && !src->vram_protected) {
      ge_target_resync(src);
      src->guest_wrote = 0;
    }
    src->last_used = current_frame();
    s.tex = (u32)src->slot | kTargetTexBit;
    s.tex_w = src->w;
    s.tex_h = src->h;
    *is_target = true;
    return 0;
  }
  s.tex_w = (s32)r.tw;
  s.tex_h = (s32)r.th;
  if (u32 atlas = font_atlas(b)) {
    s.tex = atlas;
    return 0;
  }
  // Cached textures are limited to 1024 texels a side and formats up to 10; gpu_tex_resolve
  // returning 0 also falls back.
  if (r.tw > 1024 || r.th > 1024) return FB_TEXTURE_BIG;
  if (r.tpsm > 10) return FB_TEXTURE;
  s.tex = gpu_tex_resolve(t->offscreen != 0);
  return s.tex ? 0 : FB_TEXTURE;
}

void tri_sink(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, u8 flat) {
  const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  // A triangle with near-zero area is always dropped. Otherwise cull mode 1 drops positive-area
  // triangles and any other nonzero mode drops negative-area ones. With interpolation on, a culled
  // triangle is still emitted and its index recorded, so gpu_submit_prim can remove it from the
  // draw while interp_record_draw still sees it.
  const bool culled = std::fabs(area) < 1e-6f || (g_cull_mode != 0 && (area > 0) == (g_cull_mode == 1));
  if (culled) {
    if (!g_interp_on) return;
    g_gpu_culled.push_back((u32)(g_gpu_verts.size() / 3));
  }
  // Flat shading gives all three vertices the last vertex's colour.
  gpu_push_vertex(a, flat ? c.color : a.color);
  gpu_push_vertex(b, flat ? c.color : b.color);
  gpu_push_vertex(c, c.color);
}

void emit_triangles(const RasterBatch& b) {
  const RasterVertex* v = b.verts;
  if (b.type == PRIM_TRIANGLES) {
    // Leftover vertices that do not fill a triangle are ignored.
    for (int i = 0; i + 2 < b.count; i += 3) raster_clip_triangle(v[i], v[i + 1], v[i + 2], b.flat);
  } else if (b.type == PRIM_TRIANGLE_STRIP) {
    for (int i = 0; i + 2 < b.count; i++) {
      // Odd strip triangles swap their first two vertices so every triangle keeps the strip's
      // winding, which tri_sink's culling depends on.
      if (i & 1)
        raster_clip_triangle(v[i + 1], v[i], v[i + 2], b.flat);
      else
        raster_clip_triangle(v[i], v[i + 1], v[i + 2], b.flat);
    }
  } else {
    // Fan: every triangle shares v[0].
    for (int i = 1; i + 1 < b.count; i++) raster_clip_triangle(v[0], v[i], v[i + 1], b.flat);
  }
}

// Every other field comes from base; emit_sprites passes the sprite's second vertex, so all
// corners take its z and colour.
void push_at(const RasterVertex& base, float x, float y, float u, float v, float z, u32 color) {
  RasterVertex p = base;
  p.x = x;
  p.y = y;
  p.u = u;
  p.v = v;
  p.z = z;
  p.q = 1;
  gpu_push_vertex(p, color);
}

void emit_sprites(const RasterBatch& batch, bool collect_rects) {
  for (int i = 0; i + 1 < batch.count; i += 2) {
    const RasterVertex &a = batch.verts[i], &b = batch.verts[i + 1];
    // Bounds round outward to whole pixels; a sprite without positive width and height, or with
    // NaN corners, emits nothing.
    const float x0 = std::floor(std::min(a.x, b.x)), x1 = std::ceil(std::max(a.x, b.x));
    const float y0 = std::floor(std::min(a.y, b.y)), y1 = std::ceil(std::max(a.y, b.y));
    if (!(x1 > x0) || !(y1 > y0)) continue;
    const float dx = b.x - a.x, dy = b.y - a.y;
    float dudx = 0, dvdy = 0, dudy = 0, dvdx = 0;
    // In through mode with dx and dy of opposite sign, u follows y and v follows x. UVs extend
    // linearly from vertex a, so the rounded-out bounds extrapolate. Example: a at (0,0) with uv
    // (0,0) and b at (16,8) with uv (32,16) give dudx 2 and dvdy 2, so corner (16,8) maps to
    // (32,16).
    if (batch.through && dx * dy < 0) {
      dudy = dy != 0 ? (b.u - a.u) / dy : 0;
      dvdx = dx != 0 ? (b.v - a.v) / dx : 0;
    } else {
      dudx = dx != 0 ? (b.u - a.u) / dx : 0;
      dvdy = dy != 0 ? (b.v - a.v) / dy : 0;
    }
    auto corner = [&](float x, float y) {
      const float ox = x - a.x, oy = y - a.y;
      push_at(b, x, y, a.u + dudx * ox + dudy * oy, a.v + dvdx * ox + dvdy * oy, b.z, b.color);
    };
    // Two triangles, (x0,y0)(x1,y0)(x0,y1) and (x1,y0)(x1,y1)(x0,y1): six vertices per sprite,
    // which draw_sprite_runs counts on.
    corner(x0, y0);
    corner(x1, y0);
    corner(x0, y1);
    corner(x1, y0);
    corner(x1, y1);
    corner(x0, y1);
    // The sprite's uv bounds become its clamp rectangle in draw_sprite_runs.
    if (collect_rects)
      g_gpu_uvrects.insert(g_gpu_uvrects.end(), {std::min(a.u, b.u), std::min(a.v, b.v), std::max(a.u, b.u),
                                                 std::max(a.v, b.v)});
  }
}

// A textured 4-vertex screen rectangle samples only inside its texel rectangle.
void strip_atlas(DrawState& s, const RasterBatch& b, bool is_target) {
  const RasterVertex* v = b.verts;
  // Only a non-through 4-vertex strip with a texture bound, forming an axis-aligned rectangle
  // (vertices 0 and 2 share x, 0 and 1 share y), qualifies.
  if (b.type != PRIM_TRIANGLE_STRIP || b.count != 4 || b.through || !s.tex) return;
  if (!(v[0].x == v[2].x && v[1].x == v[3].x && v[0].y == v[1].y && v[2].y == v[3].y)) return;
  if (gpu_front_settings().no_uvclamp || is_target) return;
  float u0 = v[0].u, u1 = v[0].u, v0 = v[0].v, v1 = v[0].v;
  for (int i = 1; i < 4; i++) {
    u0 = std::min(u0, v[i].u);
    u1 = std::max(u1, v[i].u);
    v0 = std::min(v0, v[i].v);
    v1 = std::max(v1, v[i].v);
  }
  // The uv box must lie inside the texture and have positive size; otherwise no clamp rectangle is
  // set.
  if (u0 >= 0 && v0 >= 0 && u1 <= (float)s.tex_w && v1 <= (float)s.tex_h && u1 > u0 && v1 > v0) {
    s.atlas = 1;
    s.uvr[0] = u0;
    s.uvr[1] = v0;
    s.uvr[2] = u1;
    s.uvr[3] = v1;
  }
}

// The scissor clamped to the target, so line walking never emits pixels outside it.
ScissorRect target_clip(const DrawState& s, const GpuTarget& t) {
  return ScissorRect{std::max(s.sc_x1, 0), std::max(s.sc_y1, 0), std::min(s.sc_x2, t.w - 1), std::min(s.sc_y2, t.h - 1)};
}

void emit_lines(const RasterBatch& b, const ScissorRect& clip) {
  if (gpu_front_settings().debug && g_line_logs < 6) {
    g_line_logs++;
    fprintf(stderr, "[gpu] quadro %llu: %s (%u vertices) na GPU\n", (unsigned long long)current_frame(),
            b.type == PRIM_POINTS ? "pontos" : "linhas", (unsigned)b.count);
  }
  const RasterVertex* v = b.verts;
  // A point is a zero-length flat line, line lists take pairs, and strips take each consecutive
  // pair.
  if (b.type == PRIM_POINTS)
    for (int i = 0; i < b.count; i++) gpu_line_quads(v[i], v[i], true, clip);
  else if (b.type == PRIM_LINES)
    for (int i = 0; i + 1 < b.count; i += 2) gpu_line_quads(v[i], v[i + 1], b.flat, clip);
  else
    for (int i = 0; i + 1 < b.count; i++) gpu_line_quads(v[i], v[i + 1], b.flat, clip);
}

void stencil_knowledge(DrawState& s, GpuTarget& t, const RasterBatch& b, bool stencil_ok) {
  const RasterState& r = g_raster;
  // A clear with bit 0x200 that writes stencil and gives every vertex one alpha becomes a stencil
  // replace with that alpha as reference. When that clear also writes the full mask and its
  // sprites cover the target from the origin, the covered size is recorded for stencil_state.
  if (r.clear) {
    if (!(r.clear & 0x200) || s.swmask == 0 || g_gpu_verts.empty()) return;
    const u32 a = g_gpu_verts[0].color >> 24;
    for (const GpuVertex& v : g_gpu_verts)
      if (v.color >> 24 != a) {
        t.st_covered = 0;
        return;
      }
    if (!stencil_ok) {
      t.st_covered = 0;
      return;
    }
    s.stencil = 1;
    s.sfunc = CMP_ALWAYS;
    s.sref = (s32)a;
    s.smask = 255;
    s.sfail = s.zfail = s.zpass = 2;
    const int cw = std::min(t.w, s.sc_x2 + 1), ch = std::min(t.h, s.sc_y2 + 1);
    // cw and ch are the target clipped by the scissor, and sprite_cover_test must find that area
    // fully covered.
    if (s.swmask == 255 && s.sc_x1 <= 0 && s.sc_y1 <= 0 && cw > 0 && ch > 0 &&
        sprite_cover_test(b, ScissorRect{s.sc_x1, s.sc_y1, s.sc_x2, s.sc_y2}, cw, ch)) {
      t.st_covered = 1;
      t.st_cover_w = cw;
      t.st_cover_h = ch;
    }
    return;
  }
  // A draw that may write stencil without the stencil test leaves the stencil unknown.
  if (!r.stest && s.swmask != 0 && !g_gpu_verts.empty()) t.st_covered = 0;
}

// Only whole sprite batches with nothing culled qualify. Consecutive sprites with identical uv
// rectangles share one draw that uses that rectangle as its clamp, so rectangles A, A, B give
// draws of 12 and 6 vertices. True tells gpu_submit_prim the batch is fully drawn and recorded.
bool draw_sprite_runs(const DrawState& s, const GpuTarget& t) {
  const size_t rects = g_gpu_uvrects.size() / 4;
  if (rects == 0 || !g_gpu_culled.empty() || g_gpu_verts.size() != rects * 6) return false;
  for (size_t i = 0; i < rects;) {
    size_t j = i + 1;
    while (j < rects && std::equal(&g_gpu_uvrects[j * 4], &g_gpu_uvrects[j * 4 + 4], &g_gpu_uvrects[i * 4])) j++;
    DrawState run = s;
    run.atlas = 1;
    std::copy(&g_gpu_uvrects[i * 4], &g_gpu_uvrects[i * 4 + 4], run.uvr);
    gpu_draw(run, &g_gpu_verts[i * 6], (int)((j - i) * 6));
    interp_record_draw(run, &g_gpu_verts[i * 6], (int)((j - i) * 6), t.offscreen != 0, 0);
    i = j;
  }
  interp_count_draw(t.slot);
  return true;
}

// Debug only; reports at most 8 write-mask and 12 stencil refusals.
void log_refusal_detail(int reason, const RasterBatch& b) {
  if (!gpu_front_settings().debug) return;
  const RasterState& r = g_raster;
  if (reason == FB_WRITE_MASK && g_pmask_logs < 8) {
    g_pmask_logs++;
    fprintf(stderr, "[pmask] %08x blend=%d tex=%d st=%d z=%d/%d prim=%d n=%d%c", r.pixel_mask, r.blend, r.textured,
            r.stest, r.ztest, r.zwrite, b.type, b.count, '\n');
  }
  if (reason == FB_STENCIL && g_stencil_logs < 12) {
    g_stencil_logs++;
    fprintf(stderr,
            "[stencil] sem suporte: func=%u ref=%u mask=%u op=%u/%u/%u psm=%d stOk=%d gpu=%d blend=%d tex=%d z=%d/%d "
            "prim=%d\n",
            r.sfunc, r.sref, r.smask, r.sfail, r.zfail, r.zpass, (int)r.fb_format, (int)gpu_has_stencil(), 0, r.blend,
            r.textured, r.ztest, r.zwrite, b.type);
  }
}

}  // namespace

// The environment is read once, on first call, so later changes have no effect. HM_GPU_SKIPNATIVE
// is on unless set to exactly "0"; the other flags turn on by presence.
GpuFrontSettings& gpu_front_settings() {
  static GpuFrontSettings s = [] {
    GpuFrontSettings v;
    v.debug = env_set("HM_GPU_DEBUG");
    v.sync = env_set("HM_GPU_SYNC");
    const char* skip = getenv("HM_GPU_SKIPNATIVE");
    v.skip_native = !(skip && strcmp(skip, "0") == 0);
    v.no_linear = env_set("HM_DBG_NOLINEAR");
    v.no_uvclamp = env_set("HM_NO_UVCLAMP");
    v.no_q16 = env_set("HM_NO_Q16");
    v.font_debug = env_set("HM_FONT_DBG");
    const char* raw = getenv("HM_TEX_DUMP_RAW");
    v.raw_dump_dir = raw ? raw : "";
    return v;
  }();
  return s;
}

// Rounds to 1/16 pixel, with halves away from zero: 10.03 gives round(160.48)=160, so 10.0, while
// 10.04 gives 161/16 = 10.0625.
float gpu_snap16(float c) {
  if (gpu_front_settings().no_q16) return c;
  return std::round(c * 16.0f) * 0.0625f;  // halves away from zero
}

void gpu_push_vertex(const RasterVertex& v, u32 color) {
  // Only x and y are snapped.
  g_gpu_verts.push_back(GpuVertex{gpu_snap16(v.x), gpu_snap16(v.y), v.z, v.u, v.v, v.q, color});
}

void gpu_line_quads(const RasterVertex& a, const RasterVertex& b, bool flat, const ScissorRect& clip) {
  struct Line {
    const RasterVertex &a, &b;
    bool flat;
  } line{a, b, flat};
  // The callback captures nothing, so the endpoints travel through the user pointer. t runs along
  // the line and interpolates z, uv and, unless flat, each colour byte separately.
  walk_line(a, b, clip, [](void* user, int px, int py, float t) {
    const Line& l = *static_cast<const Line*>(user);
    RasterVertex p = l.a;
    p.z = l.a.z + (l.b.z - l.a.z) * t;
    p.u = l.a.u + (l.b.u - l.a.u) * t;
    p.v = l.a.v + (l.b.v - l.a.v) * t;
    p.q = 1;
    u32 color = l.b.color;
    if (!l.flat) {
      color = 0;
      for (int s = 0; s < 32; s += 8) {
        const int ca = (l.a.color >> s) & 0xFF, cb = (l.b.color >> s) & 0xFF;
        // Each byte truncates toward zero, so 0x00 to 0xFF at t 0.5 gives 127.
        color |= (u32)(int)(ca + (cb - ca) * t) << s;
      }
    }
    const float x = (float)px, y = (float)py;
    // Each lit pixel becomes a 1 by 1 square made of two triangles.
    const float qx[6] = {x, x + 1, x, x + 1, x + 1, x}, qy[6] = {y, y, y + 1, y, y + 1, y + 1};
    for (int k = 0; k < 6; k++) {
      p.x = qx[k];
      p.y = qy[k];
      gpu_push_vertex(p, color);
    }
  }, &line);
}

// True only when the sprites leave no pixel of the w by h area uncovered. The sorted unique x and
// y edges split the area into cells that are each wholly inside or outside every rectangle, so one
// corner per cell is tested. Example: w 4, h 2 with rectangles spanning x 0 to 2 and 2 to 4 give
// xs {0,2,4} and ys {0,2}, and cells (0,0) and (2,0) are both inside. Batches over 128 vertices
// are refused, which bounds the nested loops.
bool sprite_cover_test(const RasterBatch& b, const ScissorRect& sc, int w, int h) {
  if (b.type != PRIM_SPRITES || b.count < 2 || b.count > 128) return false;
  // The scissor must not cut into the area, or clipped sprites would count as covering.
  if (sc.x1 > 0 || sc.y1 > 0 || sc.x2 < w - 1 || sc.y2 < h - 1) return false;
  struct R {
    int x0, y0, x1, y1;
  };
  std::vector<R> rects;
  std::vector<int> xs{0, w}, ys{0, h};
  for (int i = 0; i + 1 < b.count; i += 2) {
    const RasterVertex &p = b.verts[i], &q = b.verts[i + 1];
    if (!all_finite({p.x, p.y, q.x, q.y})) continue;  // covers nothing
    R r{clamped_int(std::floor(std::min(p.x, q.x)), 0, w), clamped_int(std::floor(std::min(p.y, q.y)), 0, h),
        clamped_int(std::ceil(std::max(p.x, q.x)), 0, w), clamped_int(std::ceil(std::max(p.y, q.y)), 0, h)};
    if (r.x1 <= r.x0 || r.y1 <= r.y0) continue;
    rects.push_back(r);
    xs.insert(xs.end(), {r.x0, r.x1});
    ys.insert(ys.end(), {r.y0, r.y1});
  }
  if (rects.empty()) return false;
  for (auto* l : {&xs, &ys}) {
    std::sort(l->begin(), l->end());
    l->erase(std::unique(l->begin(), l->end()), l->end());
  }
  for (size_t j = 0; j + 1 < ys.size(); j++)
    for (size_t k = 0; k + 1 < xs.size(); k++) {
      const int x = xs[k], y = ys[j];
      bool in = false;
      for (const R& r : rects) in = in || (r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1);
      if (!in) return false;
    }
  return true;
}

// 64-bit hash of n bytes. Inputs of 32 bytes or more run four lanes over 32-byte blocks and then
// fold them; remaining 8-byte words mix into one state, and trailing bytes are mixed one at a
// time. memcpy reads words at any alignment, and an empty input returns the initial value.
u64 tex_hash64(const void* bytes, size_t n) {
  constexpr u64 K = 0xFF51AFD7ED558CCDull;
  const u8* p = static_cast<const u8*>(bytes);
  auto word = [&](size_t at) {
    u64 w;
    memcpy(&w, p + at, 8);
    return w;
  };
  auto mix = [&](u64 h, u64 w) {
    h = (h ^ w) * K;
    return h ^ (h >> 32);
  };
  u64 h = 0x9E3779B97F4A7C15ull;
  size_t at = 0;
  if (n >= 32) {
    u64 lane[4] = {0x9E3779B97F4A7C15ull, 0x9E3779B97F4A7C16ull, 0x9E3779B97F4A7C17ull, 0x9E3779B97F4A7C18ull};
    for (; at + 32 <= n; at += 32)
      for (int k = 0; k < 4; k++) lane[k] = mix(lane[k], word(at + 8 * k));
    h = ((lane[1] << 1) ^ (lane[2] << 2) ^ lane[0] ^ (lane[3] << 3)) * 0xC4CEB9FE1A85EC53ull;
  }
  for (; at + 8 <= n; at += 8) h = mix(h, word(at));
  for (; at < n; at++) h = (h ^ p[at]) * 0x100000001B3ull;
  return h;
}

// Every check that can refuse runs before any vertex is emitted. A refusal therefore leaves the
// vertex buffers untouched, and the batch goes to the software rasterizer with the target marked
// dirty. A target that is already dirty refuses at once, without counting a reason.
bool gpu_submit_prim(const RasterBatch& b, GpuTarget* t) {
  const RasterState& r = g_raster;
  if (t->dirty) return false;
  DrawState s{};
  s.target = t->slot;
  const bool masks_ok = write_masks(s);
  if (!masks_ok) {
    log_refusal_detail(FB_WRITE_MASK, b);
    return refuse(FB_WRITE_MASK, t, b);
  }
  // GPU stencil needs hardware stencil support and framebuffer format 3.
  const bool stencil_ok = gpu_has_stencil() && r.fb_format == 3;
  const ScissorRect sc = ge_scissor_rect();
  s.sc_x1 = sc.x1;
  s.sc_y1 = sc.y1;
  s.sc_x2 = sc.x2;
  s.sc_y2 = sc.y2;
  if (r.stest && !r.clear && !stencil_state(s, *t, stencil_ok)) {
    log_refusal_detail(FB_STENCIL, b);
    return refuse(FB_STENCIL, t, b);
  }
  // Clears and untested draws start with stencil off; stencil_knowledge may turn it on for a
  // clear.
  if (!r.stest || r.clear) s.stencil = s.sfunc = s.sref = s.smask = s.sfail = s.zfail = s.zpass = 0;
  // Alpha test needs g_gpu_atest; CMP_ALWAYS passes everything and needs nothing.
  if (r.atest && !r.clear && r.afunc != CMP_ALWAYS && !g_gpu_atest.load()) return refuse(FB_ALPHA_TEST, t, b);
  if (r.blend && !r.clear)
    if (int why = blend_state(s)) return refuse(why, t, b);
  bool is_target = false;
  if (r.textured)
    if (int why = texture_state(s, b, t, &is_target)) return refuse(why, t, b);
  s.ztest = r.ztest;
  s.zwrite = r.zwrite;
  s.zfunc = (s32)r.zfunc;
  s.clear = (s32)(r.clear & 0x700);
  s.blend = r.blend;
  s.eq = (s32)r.beq;
  s.atest = r.atest;
  s.afunc = (s32)r.afunc;
  s.aref = (s32)r.aref;
  s.amask = (s32)r.amask;
  if (r.textured) {
    s.tfunc = (s32)r.tfunc;
    s.tcc = r.tcc;
    s.doubling = r.tex_double;
    s.env = r.tenv;
    s.linear = gpu_front_settings().no_linear ? 0 : r.tlinear;
    s.clamp_u = r.tclamp_u;
    s.clamp_v = r.tclamp_v;
  }

  g_gpu_verts.clear();
  g_gpu_verts_all.clear();
  g_gpu_culled.clear();
  g_gpu_uvrects.clear();
  g_interp_on = interp_enabled();
  // Sprite uv rectangles are collected only for textured through-mode sprites while uv clamping is
  // enabled.
  const bool collect = !gpu_front_settings().no_uvclamp && s.tex && b.type == PRIM_SPRITES && b.through;
  // tri_sink receives the clipped triangles from raster_clip_triangle only while this batch emits;
  // the sink is reset right after.
  raster_set_tri_sink(tri_sink);
  // Triangle types, sprites, and types up to PRIM_LINE_STRIP each have an emitter; any other type
  // emits no vertices.
  if (b.type >= PRIM_TRIANGLES && b.type <= PRIM_TRIANGLE_FAN) {
    if (r.textured) strip_atlas(s, b, is_target);
    emit_triangles(b);
  } else if (b.type == PRIM_SPRITES) {
    emit_sprites(b, collect);
  } else if (b.type <= PRIM_LINE_STRIP) {
    emit_lines(b, target_clip(s, *t));
  }
  raster_set_tri_sink(nullptr);
  g_gpu_verts_all = g_gpu_verts;
  // Rebuilds the drawn list without culled triangles, walking g_gpu_culled in step. With four
  // triangles and culled {1}, triangles 0, 2 and 3 remain.
  if (!g_gpu_culled.empty()) {
    g_gpu_verts.clear();
    size_t next = 0;
    for (size_t tri = 0; tri * 3 < g_gpu_verts_all.size(); tri++) {
      if (next < g_gpu_culled.size() && g_gpu_culled[next] == tri) {
        next++;
        continue;
      }
      g_gpu_verts.insert(g_gpu_verts.end(), &g_gpu_verts_all[tri * 3], &g_gpu_verts_all[tri * 3] + 3);
    }
  }
  // Runs after emission because it inspects the emitted vertex colours.
  stencil_knowledge(s, *t, b, stencil_ok);
  g_gpu_submit_stats.prims++;
  g_gpu_submit_stats.verts += g_gpu_verts.size();
  // The sprite-run path draws and records on its own, so the single draw below is skipped.
  if (draw_sprite_runs(s, *t)) return true;
  if (!g_gpu_verts.empty()) {
    gpu_draw(s, g_gpu_verts.data(), (int)g_gpu_verts.size());
    interp_count_draw(t->slot);
  }
  // The interpolator gets every vertex, culled ones included, with the cull mode for triangle
  // types.
  if (!g_gpu_verts_all.empty())
    interp_record_draw(s, g_gpu_verts_all.data(), (int)g_gpu_verts_all.size(), t->offscreen != 0,
                       b.type >= PRIM_TRIANGLES && b.type <= PRIM_TRIANGLE_FAN ? g_cull_mode : 0);
  return true;
}

namespace {

// Approximate byte span of the texture for gpu_texture_read_guard. Formats 8 to 10 count blocks of
// four by four texels, 8 bytes each for format 8 and 16 otherwise: buffer width 256, height 256
// and format 8 give 64*64*8 = 32768. Swizzled textures count 8-row bands of tswz_row bytes. The
// result is kept within [1, 0x7FFFFFFF].
u32 texture_bytes(const RasterState& r) {
  u64 size;
  if (r.tpsm >= 8 && r.tpsm <= 10)
    size = (u64)std::max(1u, r.tbw / 4) * ((r.th + 3) / 4) * (r.tpsm == 8 ? 8 : 16);
  else
    size = r.tswizzle ? (u64)((r.th + 7) / 8) * r.tswz_row : (u64)r.th * r.trow_bytes;
  return (u32)std::min<u64>(std::max<u64>(size, 1), 0x7FFFFFFF);
}

}  // namespace

// With the GPU on and format 3, the batch first goes to a target. On a protected target, a drawn
// batch is finished. A refused batch first has the GPU image read back, so the software rasterizer
// draws over current pixels. Otherwise the software rasterizer always draws too, keeping guest
// memory in step with the GPU copy.
void gpu_route_batch(const RasterBatch& b) {
  const RasterState& r = g_raster;
  GpuTarget* t = gpu_on && r.fb_format == 3 ? gpu_choose_target() : nullptr;
  if (t) {
    gpu_target_prepare(t);
    const double t0 = qpc_now_us();
    const bool drawn = gpu_submit_prim(b, t);
    g_ge_gpu_times.pass += qpc_now_us() - t0;
    if (t->vram_protected) {
      if (drawn) return;
      gpu_target_readback(t, true);
    }
  }
  // A texture lying in a protected display target's memory causes that target to be read back
  // first, so the software rasterizer sees current pixels.
  if (r.textured) gpu_texture_read_guard(r.taddr, texture_bytes(r));
  const double t1 = qpc_now_us();
  raster_batch(b);
  if (gpu_on) g_ge_gpu_times.native += qpc_now_us() - t1;
}
