// Pieces shared by the rasterizer's own files: exact integer helpers, the
// thread's band rows, the span state and the pixel stages of the fast routines.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <smmintrin.h>  // SSE4.1, inside the x86-64-v2 baseline

#include "ge/ge_state.h"
#include "raster/exact_div.h"
#include "raster/raster_shared.h"

// Rows of the band the calling thread draws; INT_MIN / INT_MAX outside a band.
extern thread_local int t_band_y0;
extern thread_local int t_band_y1;

// A switch for tests only: when set, every triangle and sprite takes the generic
// per-pixel path, so tests can compare it with the fast spans on the same scene.
// Nothing in the program sets it.
extern bool g_raster_force_generic;
// A switch for tests only: when set, the fast spans draw one pixel at a time
// instead of four, so tests can compare the two on the same scene.
extern bool g_raster_single_pixels;

// --- exact arithmetic ---

// x / 255 truncating toward zero, for signed x.
inline int div255_signed(int x) { return x < 0 ? -(int)div255((u32)-x) : (int)div255((u32)x); }

// Float to integer, truncating: out of range or NaN gives INT_MIN, never a cast of
// such a value. That is what the processor's own conversion gives for them. Written
// as the instruction itself: GCC folds the intrinsics on constants as if they were
// casts (2147483647 for 3e9, 0 for NaN).
inline int float_to_int(float f) {
  int i;
  asm("cvttss2si %1, %0" : "=r"(i) : "x"(f));
  return i;
}
inline int floor_to_int(float f) { return float_to_int(std::floor(f)); }
inline int ceil_to_int(float f) { return float_to_int(std::ceil(f)); }

// Pixel bounds of a primitive's box, limited to [lo, hi] while still in float:
// clipping can put vertices beyond the 32-bit range on either side, and such a
// bound must clamp like any other, not turn into INT_MIN. NaN gives an empty range.
inline int floor_within(float f, int lo, int hi) {
  if (!(f < (float)hi)) return hi;  // NaN too
  if (!(f > (float)lo)) return lo;
  return (int)std::floor(f);
}
inline int ceil_within(float f, int lo, int hi) {
  if (!(f > (float)lo)) return lo;  // NaN too
  if (!(f < (float)hi)) return hi;
  return (int)std::ceil(f);
}

// Depth of a pixel as stored in the 16-bit depth buffer.
inline u32 depth_value(float z) {
  if (z >= 65535.0f) return 65535;
  if (z > 0.0f) return (u32)z;
  return 0;
}


inline u32 ch(u32 c, int i) { return (c >> (8 * i)) & 0xFF; }

// --- four channels at once: 16-bit lanes 0 to 3 hold red, green, blue, alpha ---

inline __m128i lanes_of(u32 c) { return _mm_cvtepu8_epi16(_mm_cvtsi32_si128((int)c)); }
// Lanes 0 to 3 (each 0 to 255) back into a colour word.
inline u32 word_of(__m128i v) { return (u32)_mm_cvtsi128_si32(_mm_packus_epi16(v, v)); }
// x / 255 truncated in every 16-bit lane, exact for every 16-bit x:
// (x * 0x8081) >> 23. (The shorter (x + 1 + (x >> 8)) >> 8 overflows a 16-bit lane
// from 65280 on.) Every product of two channels stays within 255 x 255.
inline __m128i div255_lanes(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16((short)0x8081)), 7);
}

inline u32 expand5(u32 v) { return v * 255 / 31; }
inline u32 expand6(u32 v) { return v * 255 / 63; }

inline u16 load_u16(const u8* p) {
  u16 v;
  memcpy(&v, p, 2);
  return v;
}
inline u32 load_u32(const u8* p) {
  u32 v;
  memcpy(&v, p, 4);
  return v;
}
inline void store16(u8* p, u32 v) {
  u16 h = (u16)v;
  memcpy(p, &h, 2);
}
inline void store32(u8* p, u32 v) { memcpy(p, &v, 4); }

// An RGBA8 word in the 16-bit frame-buffer formats; 5551 takes bit 7 of the alpha.
inline u32 to_5650(u32 c) { return (ch(c, 0) >> 3) | ((ch(c, 1) >> 2) << 5) | ((ch(c, 2) >> 3) << 11); }
inline u32 to_5551(u32 c) {
  return (ch(c, 0) >> 3) | ((ch(c, 1) >> 3) << 5) | ((ch(c, 2) >> 3) << 10) | ((ch(c, 3) >> 7) << 15);
}
inline u32 to_4444(u32 c) {
  return (ch(c, 0) >> 4) | ((ch(c, 1) >> 4) << 4) | ((ch(c, 2) >> 4) << 8) | ((ch(c, 3) >> 4) << 12);
}

// The four channels of three vertex colours as floats, for Gouraud shading.
struct GouraudColors {
  __m128 a, b, c;
  u32 same;  // channels equal at all three vertices (see equal_channels), taken as they are
  u32 kept;  // those channels' values
};

inline __m128 float_lanes(u32 c) { return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128((int)c))); }

// Gouraud colour at weights (ka, kb, kc), all four channels at once: per channel
// f = ca ka + cb kb + cc kc, then 255 from 255 up, the integer part above 0, else 0
// (NaN too).
inline u32 gouraud_color(const GouraudColors& g, float ka, float kb, float kc) {
  __m128 f = _mm_add_ps(_mm_add_ps(_mm_mul_ps(g.a, _mm_set1_ps(ka)), _mm_mul_ps(g.b, _mm_set1_ps(kb))),
                        _mm_mul_ps(g.c, _mm_set1_ps(kc)));
  f = _mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), _mm_set1_ps(255.0f));  // max gives 0 for NaN
  __m128i i = _mm_cvttps_epi32(f);
  i = _mm_packus_epi16(_mm_packs_epi32(i, i), i);
  return ((u32)_mm_cvtsi128_si32(i) & ~g.same) | g.kept;
}

// --- colour stages shared by both paths ---

// Modulate (tfunc 0) or replace (3), for callers that have ruled out the white case
// of tex_function_modulate_replace already.
inline u32 tex_function_mix(u32 tfunc, u8 tex_double, u8 tcc, u32 c, u32 t) {
  if (tfunc == 3) return (t & 0x00FFFFFFu) | ((tcc ? t : c) & 0xFF000000u);
  __m128i m = _mm_packus_epi16(div255_lanes(_mm_mullo_epi16(lanes_of(c), lanes_of(t))), _mm_setzero_si128());
  u32 a = ((tcc ? (u32)_mm_cvtsi128_si32(m) : c) & 0xFF000000u);  // the product's alpha, not doubled
  if (tex_double) m = _mm_adds_epu8(m, m);  // min(2 x m, 255)
  return ((u32)_mm_cvtsi128_si32(m) & 0x00FFFFFFu) | a;
}

inline u32 tex_function_modulate_replace(u32 tfunc, u8 tex_double, u8 tcc, u32 c, u32 t) {
  if (tfunc == 0 && !tex_double && c == 0xFFFFFFFFu) return tcc ? t : (t | 0xFF000000u);
  return tex_function_mix(tfunc, tex_double, tcc, c, t);
}

// Source alpha over destination; false when nothing is stored (alpha 0).
inline bool blend_std(u32 s, u32 d, u32* out) {
  u32 a = s >> 24;
  if (a == 0) return false;
  if (a == 255) {
    *out = s;
    return true;
  }
  __m128i sum = _mm_add_epi16(_mm_mullo_epi16(lanes_of(s), _mm_set1_epi16((short)a)),
                              _mm_mullo_epi16(lanes_of(d), _mm_set1_epi16((short)(255 - a))));
  *out = (word_of(div255_lanes(sum)) & 0x00FFFFFFu) | (a << 24);
  return true;
}

inline u32 blend_factor(u32 code, u32 other_ch, u32 as, u32 ad, u32 fix) {
  auto dbl = [](u32 v) { return v * 2 > 255 ? 255u : v * 2; };
  switch (code) {
    case 0: return other_ch;
    case 1: return 255 - other_ch;
    case 2: return as;
    case 3: return 255 - as;
    case 4: return ad;
    case 5: return 255 - ad;
    case 6: return dbl(as);
    case 7: return dbl(255 - as);
    case 8: return dbl(ad);
    case 9: return dbl(255 - ad);
    default: return fix;
  }
}

// General blend: red, green and blue by factors and equation, alpha of the source.
inline u32 blend_general(u32 bsrc, u32 bdst, u32 beq, u32 fix_a, u32 fix_b, u32 s, u32 d) {
  u32 as = s >> 24, ad = d >> 24;
  u32 out = 0;
  for (int i = 0; i < 3; i++) {
    u32 sc = ch(s, i), dc = ch(d, i);
    int r;
    if (beq == 3) {
      r = (int)(sc < dc ? sc : dc);
    } else if (beq == 4) {
      r = (int)(sc > dc ? sc : dc);
    } else {
      int fs = (int)blend_factor(bsrc, dc, as, ad, ch(fix_a, i));
      int fd = (int)blend_factor(bdst, sc, as, ad, ch(fix_b, i));
      int sv = fs * (int)sc, dv = fd * (int)dc;
      switch (beq) {
        case 0: r = (int)div255((u32)(sv + dv)); break;
        case 1: r = div255_signed(sv - dv); break;
        case 2: r = div255_signed(dv - sv); break;
        default: r = (int)div255((u32)(sv > dv ? sv - dv : dv - sv)); break;
      }
    }
    if (r < 0) r = 0;
    if (r > 255) r = 255;
    out |= (u32)r << (8 * i);
  }
  return out | (as << 24);
}

// Texel coordinate by the axis rule: clamp into 0..size-1, or wrap.
inline u32 tex_axis(int c, u32 size, u8 clamp) {
  if (clamp) {
    if (c < 0) return 0;
    if ((u32)c >= size) return size - 1;
    return (u32)c;
  }
  return (u32)c & (size - 1);
}

// Bilinear weights of four texels, per channel, no rounding.
[[gnu::always_inline]] inline u32 bilinear_mix(u32 tl, u32 tr, u32 bl, u32 br, u32 wx, u32 wy) {
  // Pairs (left, right) of each channel against (256 - wx, wx): one multiply-add per row.
  const __m128i wxs = _mm_set1_epi32((int)((wx << 16) | (256 - wx)));
  __m128i top = _mm_madd_epi16(_mm_unpacklo_epi16(lanes_of(tl), lanes_of(tr)), wxs);
  __m128i bot = _mm_madd_epi16(_mm_unpacklo_epi16(lanes_of(bl), lanes_of(br)), wxs);
  __m128i sum = _mm_add_epi32(_mm_mullo_epi32(top, _mm_set1_epi32((int)(256 - wy))),
                              _mm_mullo_epi32(bot, _mm_set1_epi32((int)wy)));
  __m128i ch16 = _mm_packus_epi32(_mm_srli_epi32(sum, 16), _mm_setzero_si128());
  return word_of(ch16);
}

// --- fast span routines ---

struct SpanState {
  u8* fb;
  u32 fb_stride;
  u32 fb_room;
  u8* zbuf;
  u32 z_stride;
  u32 z_room;
  u8 zwrite;
  u32 zfunc;
  u32 afunc;
  u32 amask;
  u32 aref;
  const u32* texels;
  u32 tw, th;
  u8 tclamp_u, tclamp_v;
  u8 tcc;
  u8 tex_double;
  u32 tfunc;
  u8 tex_plain;        // modulate without doubling: white takes the texel as it is
  u32 texel_alpha_or;  // what such a texel's alpha takes: 0, or 255 without the texture's alpha
  u32 bsrc, bdst, beq;
  u32 fix_a, fix_b;
  s32 cache_x, cache_y;
  u32 cache[4];
  u8 single_pixels;  // g_raster_single_pixels
};

bool raster_fast_path_ok();
// Clear mode takes the plain fills of raster_clear.cpp (unless a test forces the generic path).
bool raster_clear_fill_ok();
void raster_triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, u8 flat);
void raster_sprites(const RasterVertex& a, const RasterVertex& b, u8 through);
void raster_triangle_generic(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, u8 flat);
void raster_sprite_generic(const RasterVertex& v0, const RasterVertex& v1, u8 through);
void raster_line(const RasterVertex& v0, const RasterVertex& v1, u8 flat);
void raster_pixel_generic(int x, int y, float z, u32 c, float u, float v);
void raster_assemble(const RasterBatch& batch);

// --- triangle coverage ---

// A pixel centre belongs to a triangle unless it lies outside one of its edges by
// more than a slack that absorbs rounding where triangles meet: a weight of -1e-4,
// which is 1e-4 of the triangle's height over that edge, but never more than
// kMaxEdgeSlack pixels. Without the bound a triangle clipped at the near plane, with
// vertices millions of pixels away, takes in pixels hundreds of rows past its edges.
inline constexpr double kMaxEdgeSlack = 0.25;

// Edges of a triangle whose weight slack would pass the bound. Its float weights are
// not precise to a pixel either, nor its colours, depths and texture coordinates
// (off by whole texels), so such a triangle is evaluated per pixel in double.
struct WideEdges {
  double x[3], y[3];
  double sign;      // makes the inside positive
  double inv_area;  // 1 / |area|: edge values to weights
  double limit[3];  // least covered value of the edge opposite vertex i
};

// False for the triangles (nearly all) that keep testing their weights against -1e-4.
bool wide_triangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, WideEdges* e);

// Weights of the three vertices at the centre of pixel (px, py) of a wide
// triangle; false when the pixel is not covered.
inline bool wide_weights(const WideEdges& e, int px, int py, double w[3]) {
  double cx = (double)px + 0.5, cy = (double)py + 0.5;
  for (int i = 0; i < 3; i++) {
    int j = i == 2 ? 0 : i + 1, k = i == 0 ? 2 : i - 1;
    double v = ((e.x[j] - cx) * (e.y[k] - cy) - (e.y[j] - cy) * (e.x[k] - cx)) * e.sign;
    if (!(v >= e.limit[i])) return false;  // NaN too
    w[i] = v * e.inv_area;
  }
  return true;
}

struct PixelInputs {
  u32 color;
  float z, u, v;
};

// Colour, depth and texture coordinates at a pixel of a wide triangle from its
// weights in double; the perspective terms follow from the same weights.
PixelInputs wide_pixel_inputs(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, const double w[3],
                              bool one_color, bool persp);

// Runs draw(x, y, inputs) for every covered pixel of a wide triangle within the
// inclusive box [x0, x1] x [y0, y1].
template <typename Draw>
void for_wide_pixels(const WideEdges& e, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, int x0,
                     int x1, int y0, int y1, bool one_color, bool persp, Draw draw) {
  for (int py = y0; py <= y1; py++)
    for (int px = x0; px <= x1; px++) {
      double w[3];
      if (wide_weights(e, px, py, w)) draw(px, py, wide_pixel_inputs(a, b, c, w, one_color, persp));
    }
}

// The channels (as a mask of whole bytes) in which three colours agree: those are
// taken as they are, since weights summing to just under 1 would take one off.
inline u32 equal_channels(u32 a, u32 b, u32 c) {
  u32 m = 0;
  for (int i = 0; i < 4; i++)
    if (ch(a, i) == ch(b, i) && ch(a, i) == ch(c, i)) m |= 0xFFu << (8 * i);
  return m;
}

// one_color: every pixel takes c's colour (flat shading, or three equal words).
inline GouraudColors gouraud_colors(u32 a, u32 b, u32 c, bool one_color) {
  u32 same = one_color ? 0xFFFFFFFFu : equal_channels(a, b, c);
  return GouraudColors{float_lanes(a), float_lanes(b), float_lanes(c), same, c & same};
}

// --- the generic rules of coverage ---

// Calls pixel(x, y, z, colour, u, v) for every pixel of the triangle within the
// scissor, by the generic path's rule: weights at each pixel centre from the edge
// functions divided by the area, colour and depth from those weights, texture
// coordinates (perspective-correct) only when textured.
template <typename Pixel>
void for_triangle_pixels(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, u8 flat,
                         bool textured, Pixel pixel) {
  ScissorRect sc = ge_scissor_rect();
  float a = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
  if (!(std::fabs(a) >= 1e-6f)) return;  // NaN too
  if ((g_cull_mode == 1 && a > 0) || (g_cull_mode == 2 && a < 0)) return;
  float minx = std::fmin(std::fmin(v0.x, v1.x), v2.x), maxx = std::fmax(std::fmax(v0.x, v1.x), v2.x);
  float miny = std::fmin(std::fmin(v0.y, v1.y), v2.y), maxy = std::fmax(std::fmax(v0.y, v1.y), v2.y);
  int x0 = floor_within(minx, sc.x1, sc.x2 + 1), x1 = ceil_within(maxx, sc.x1 - 1, sc.x2);
  int y0 = floor_within(miny, sc.y1, sc.y2 + 1), y1 = ceil_within(maxy, sc.y1 - 1, sc.y2);
  if (x1 < x0 || y1 < y0) return;

  bool one_color = flat || (v0.color == v1.color && v0.color == v2.color);
  bool persp = textured && !(v0.q == v1.q && v0.q == v2.q);
  WideEdges wide;
  if (wide_triangle(v0, v1, v2, &wide)) {
    for_wide_pixels(wide, v0, v1, v2, x0, x1, y0, y1, one_color, persp,
                    [&pixel](int x, int y, const PixelInputs& in) { pixel(x, y, in.z, in.color, in.u, in.v); });
    return;
  }
  const GouraudColors colors = gouraud_colors(v0.color, v1.color, v2.color, one_color);
  for (int py = y0; py <= y1; py++) {
    float cy = (float)py + 0.5f;
    for (int px = x0; px <= x1; px++) {
      float cx = (float)px + 0.5f;
      float g = ((v1.x - cx) * (v2.y - cy) - (v1.y - cy) * (v2.x - cx)) / a;
      float f = ((v2.x - cx) * (v0.y - cy) - (v2.y - cy) * (v0.x - cx)) / a;
      float h = 1.0f - g - f;
      if (g < -1e-4f || f < -1e-4f || h < -1e-4f) continue;
      u32 color = one_color ? v2.color : gouraud_color(colors, g, f, h);
      float u = 0, v = 0;
      if (textured) {
        if (persp) {
          float den = v0.q * g + v1.q * f + v2.q * h;
          u = (v0.u * v0.q * g + v1.u * v1.q * f + v2.u * v2.q * h) / den;
          v = (v0.v * v0.q * g + v1.v * v1.q * f + v2.v * v2.q * h) / den;
        } else {
          u = v0.u * g + v1.u * f + v2.u * h;
          v = v0.v * g + v1.v * f + v2.v * h;
        }
      }
      float z = v0.z * g + v1.z * f + v2.z * h;
      pixel(px, py, z, color, u, v);
    }
  }
}

// Columns xs to xe - 1 and rows ys to ye - 1 of a sprite by the generic path's
// rule, within the scissor.
struct SpriteBox {
  int xs, xe, ys, ye;
};
inline SpriteBox sprite_box(const RasterVertex& v0, const RasterVertex& v1) {
  ScissorRect sc = ge_scissor_rect();
  return {floor_within(std::fmin(v0.x, v1.x), sc.x1, sc.x2 + 1), ceil_within(std::fmax(v0.x, v1.x), sc.x1, sc.x2 + 1),
          floor_within(std::fmin(v0.y, v1.y), sc.y1, sc.y2 + 1), ceil_within(std::fmax(v0.y, v1.y), sc.y1, sc.y2 + 1)};
}

// --- clear mode ---

// What a clear-mode primitive writes, decided once from the render state: no test,
// no texture; the stored bits the clear flags and the pixel mask leave alone keep
// their value, and depth is stored untested with flag 0x400.
struct ClearFill {
  u8* fb;
  u32 fb_stride, fb_room, fb_bpp, fb_format;
  u8* zbuf;
  u32 z_stride, z_room;
  u32 keep;      // bits of a stored pixel that keep their value
  bool writes;   // whether any bit of a pixel changes
  bool depth;
};
ClearFill clear_fill_of(const RasterState& r);
// An RGBA8 colour as the frame buffer stores it.
u32 clear_word(u32 fb_format, u32 c);

// Pixel (x, y): word in the frame buffer's format, zi its depth. A pixel outside
// the frame buffer writes neither; depth only where the depth buffer holds it.
inline void clear_fill_pixel(const ClearFill& f, int x, int y, u32 word, u32 zi) {
  u64 fo = (u64)f.fb_bpp * ((u64)f.fb_stride * (u32)y + (u32)x);
  if (fo + f.fb_bpp > f.fb_room) return;
  u8* p = f.fb + fo;
  if (f.writes && f.fb_bpp == 4) store32(p, (word & ~f.keep) | (load_u32(p) & f.keep));
  else if (f.writes) store16(p, (word & ~f.keep) | (load_u16(p) & f.keep));
  u64 zo = 2 * ((u64)f.z_stride * (u32)y + (u32)x);
  if (f.depth && zo + 2 <= f.z_room) store16(f.zbuf + zo, zi);
}

// Clear-mode primitives as plain fills, pixel for pixel what the generic path draws.
void raster_clear_triangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, u8 flat);
void raster_clear_sprite(const RasterVertex& v0, const RasterVertex& v1);

struct BboxAccum {
  ScissorRect sc;
  double estimate;
  int first_row;
  int end_row;
};
void raster_bbox_accumulate(BboxAccum& acc, const RasterVertex& a, const RasterVertex& b, const RasterVertex* c);

// Colour of texel (x, y) of the current texture, decoding its block first when the
// entry has not decoded it yet; x and y already wrapped or clamped.
u32 raster_texel(u32 x, u32 y);

// Bilinear weight of a coordinate: the fraction above its floor in 256ths (0 for NaN).
// --- texture coordinates in 16.16 fixed point ---

// A row's coordinates start, start + step, ... (count of them) as the float steps
// give them, in 16.16 fixed point: exact where start and step are whole multiples of
// 1/65536 and every coordinate u of the row lies in -255.5 < u < 256. Each float sum,
// and u - 0.5 for bilinear filtering, is then a multiple of 1/65536 of magnitude
// below 256 (2^24 / 65536), which a float holds exactly: the float steps never round
// and equal the fixed ones. False where that is not so.
struct FixedSteps {
  s32 start, step;
};
inline bool fixed_steps(float start, float step, int count, FixedSteps* out) {
  float a = start * 65536.0f, d = step * 65536.0f;  // exact: a power of two
  if (!(std::fabs(a) < 16777216.0f && std::fabs(d) < 16777216.0f)) return false;  // NaN too
  if (a != std::trunc(a) || d != std::trunc(d)) return false;
  int64_t first = (int64_t)a, last = first + (int64_t)(count - 1) * (int64_t)d;
  constexpr int64_t kLow = -(511ll << 15), kHigh = 256ll << 16;  // -255.5 and 256
  if (count < 1 || first <= kLow || first >= kHigh || last <= kLow || last >= kHigh) return false;
  *out = {(s32)first, (s32)d};
  return true;
}
// floor_to_int and bilinear_weight of a 16.16 coordinate.
inline int fixed_floor(s32 f) { return f >> 16; }
inline u32 fixed_weight(s32 f) { return (u32)(f & 0xFFFF) >> 8; }

// floor_f is std::floor(f), for callers that need it too.
inline u32 bilinear_weight_above(float f, float floor_f) {
  u32 w = (u32)float_to_int((f - floor_f) * 256.0f);  // INT_MIN for NaN, which fails the test below
  return w <= 256 ? w : 0;
}
inline u32 bilinear_weight(float f) { return bilinear_weight_above(f, std::floor(f)); }
