// The fast path: span loops for triangles and sprites with every stage decision
// made once per primitive, instantiated for each combination of texturing, filter,
// blend mode, depth test and alpha test. 8888 frame buffers only, no stencil,
// clear mode or pixel mask, modulate or replace on a completely decoded texture.
// Clear-mode primitives of every format are plain fills (raster_clear.cpp).
#include <array>
#include <type_traits>
#include <utility>

#include "raster/raster_quad.h"

namespace {

enum BlendKind : int { BLEND_OFF = 0, BLEND_STD = 1, BLEND_GENERAL = 2 };

// CHECKED: the offset is tested against the room; unchecked callers have tested the
// whole row already.
template <bool CHECKED>
inline bool depth_stage(const SpanState& s, int x, int y, float z) {
  u64 zo = 2 * ((u64)y * s.z_stride + (u32)x);
  if (CHECKED && zo + 2 > s.z_room) return true;
  u8* zp = s.zbuf + zo;
  u32 zi = depth_value(z);
  if (!ge_test_func(s.zfunc, zi, load_u16(zp))) return false;
  if (s.zwrite) {
    u16 h = (u16)zi;
    memcpy(zp, &h, 2);
  }
  return true;
}

// Whether every pixel of columns x0 to x1 of row y lies inside the frame buffer
// and, for routines with the depth test, inside the depth buffer: the pixels of
// such a row skip the per-pixel bounds checks.
template <bool ZT>
inline bool row_inside(const SpanState& s, int y, int x1) {
  if (((u64)y * s.fb_stride + (u32)x1) * 4 + 4 > s.fb_room) return false;
  return !ZT || ((u64)y * s.z_stride + (u32)x1) * 2 + 2 <= s.z_room;
}

// tex_axis, with the usual case first: a coordinate inside the texture stays as it is
// under both rules.
inline u32 texel_axis(int c, u32 size, u8 clamp) { return (u32)c < size ? (u32)c : tex_axis(c, size, clamp); }

inline u32 tex_nearest(const SpanState& s, float u, float v) {
  u32 x = texel_axis(floor_to_int(u), s.tw, s.tclamp_u);
  u32 y = texel_axis(floor_to_int(v), s.th, s.tclamp_v);
  return s.texels[(size_t)y * s.tw + x];
}

// The four texels of the square at (x0, y0) into s.cache, unless they are there already.
[[gnu::always_inline]] inline void bilinear_fetch(SpanState& s, int x0, int y0) {
  if (x0 == s.cache_x && y0 == s.cache_y) return;
  s.cache_x = x0;
  s.cache_y = y0;
  if ((u32)x0 < s.tw - 1 && (u32)y0 < s.th - 1) {  // the whole square inside: neither clamp nor wrap moves it
    const u32* top = s.texels + (size_t)y0 * s.tw + (u32)x0;
    s.cache[0] = top[0];
    s.cache[1] = top[1];
    s.cache[2] = top[s.tw];
    s.cache[3] = top[s.tw + 1];
    return;
  }
  u32 cx0 = tex_axis(x0, s.tw, s.tclamp_u), cx1 = tex_axis(x0 + 1, s.tw, s.tclamp_u);
  u32 cy0 = tex_axis(y0, s.th, s.tclamp_v), cy1 = tex_axis(y0 + 1, s.th, s.tclamp_v);
  s.cache[0] = s.texels[(size_t)cy0 * s.tw + cx0];
  s.cache[1] = s.texels[(size_t)cy0 * s.tw + cx1];
  s.cache[2] = s.texels[(size_t)cy1 * s.tw + cx0];
  s.cache[3] = s.texels[(size_t)cy1 * s.tw + cx1];
}

// The square at (x0, y0) mixed by weights wx and wy.
[[gnu::always_inline]] inline u32 bilinear_at(SpanState& s, int x0, int y0, u32 wx, u32 wy) {
  bilinear_fetch(s, x0, y0);
  u32 tl = s.cache[0];
  if (tl == s.cache[1] && tl == s.cache[2] && tl == s.cache[3]) return tl;
  return bilinear_mix(tl, s.cache[1], s.cache[2], s.cache[3], wx, wy);
}

// Texture coordinates of a pixel: floats, or 16.16 fixed point where fixed_steps
// found them exact.
struct FloatUV {
  float u, v;
};
struct FixedUV {
  s32 u, v;
};

template <bool LIN>
[[gnu::always_inline]] inline u32 sample(SpanState& s, FloatUV c) {
  if constexpr (!LIN) return tex_nearest(s, c.u, c.v);
  float fu = c.u - 0.5f, fv = c.v - 0.5f;
  float flu = std::floor(fu), flv = std::floor(fv);  // once for the corner and the weight
  return bilinear_at(s, float_to_int(flu), float_to_int(flv), bilinear_weight_above(fu, flu),
                     bilinear_weight_above(fv, flv));
}

template <bool LIN>
[[gnu::always_inline]] inline u32 sample(SpanState& s, FixedUV c) {
  if constexpr (!LIN) {
    u32 x = texel_axis(fixed_floor(c.u), s.tw, s.tclamp_u);
    u32 y = texel_axis(fixed_floor(c.v), s.th, s.tclamp_v);
    return s.texels[(size_t)y * s.tw + x];
  }
  s32 fu = c.u - 0x8000, fv = c.v - 0x8000;  // u - 0.5, exact within +-255
  return bilinear_at(s, fixed_floor(fu), fixed_floor(fv), fixed_weight(fu), fixed_weight(fv));
}

template <bool TEX, int BL, bool LIN, bool ZT, bool AT, bool CHECKED, typename UV>
[[gnu::always_inline]] inline void span_pixel(SpanState& s, int x, int y, float z, u32 c, UV uv) {
  u64 fo = ((u64)y * s.fb_stride + (u32)x) * 4;
  if (CHECKED && fo + 4 > s.fb_room) return;
  if constexpr (ZT && !AT) {
    if (!depth_stage<CHECKED>(s, x, y, z)) return;
  }
  u32 src = c;
  if constexpr (TEX) {
    u32 t = sample<LIN>(s, uv);
    // Modulating by white takes the texel as it is: decided once per primitive when
    // its colour does not change (the test is then the same in every pixel).
    bool as_is = s.tex_plain && c == 0xFFFFFFFFu;
    src = as_is ? t | s.texel_alpha_or : tex_function_mix(s.tfunc, s.tex_double, s.tcc, c, t);
  }
  if constexpr (AT) {
    if (!ge_test_func(s.afunc, (src >> 24) & s.amask, s.aref)) return;
    if constexpr (ZT) {
      if (!depth_stage<CHECKED>(s, x, y, z)) return;
    }
  }
  u8* p = s.fb + fo;
  if constexpr (BL == BLEND_OFF) {
    store32(p, src);
  } else if constexpr (BL == BLEND_STD) {
    u32 out;
    if (blend_std(src, load_u32(p), &out)) store32(p, out);
  } else {
    store32(p, blend_general(s.bsrc, s.bdst, s.beq, s.fix_a, s.fix_b, src, load_u32(p)));
  }
}

// Calls f(std::integral_constant<int, i>) for lanes i = 0 to 3 in turn: with the
// lane a constant, per-lane values stay in registers.
template <typename F>
[[gnu::always_inline]] inline void each_lane(F f) {
  f(std::integral_constant<int, 0>{});
  f(std::integral_constant<int, 1>{});
  f(std::integral_constant<int, 2>{});
  f(std::integral_constant<int, 3>{});
}

template <int I>
inline float lane_of(__m128 v) {
  return _mm_cvtss_f32(_mm_shuffle_ps(v, v, I));
}

// span_pixel on the four pixels from column x of a row wholly inside the buffers:
// those of mask (bits 0 to 3) with depths z, colours c and texture coordinates uv.
// The words of the others are written back as they were.
template <bool TEX, int BL, bool LIN, bool ZT, bool AT, typename UV4>
[[gnu::always_inline]] inline void span_quad(SpanState& s, int x, int y, unsigned mask, __m128 z, __m128i c, UV4 uv) {
  auto depth_pass = [&](auto i) {
    if ((mask >> i & 1) && !depth_stage<false>(s, x + i, y, lane_of<i>(z))) mask &= ~(1u << i);
  };
  if constexpr (ZT && !AT) each_lane(depth_pass);
  if (!mask) return;
  __m128i src = c;
  if constexpr (TEX) src = tex_function4(s, src, sample4<LIN>(s, uv));
  alignas(16) u32 words[4];
  if constexpr (AT || BL == BLEND_GENERAL) _mm_store_si128(reinterpret_cast<__m128i*>(words), src);
  if constexpr (AT) {
    each_lane([&](auto i) {
      if ((mask >> i & 1) && !ge_test_func(s.afunc, (words[i] >> 24) & s.amask, s.aref)) mask &= ~(1u << i);
      if constexpr (ZT) depth_pass(i);
    });
    if (!mask) return;
  }
  u8* p = s.fb + ((u64)y * s.fb_stride + (u32)x) * 4;
  if constexpr (BL == BLEND_GENERAL) {
    for (int i = 0; i < 4; i++)
      if (mask >> i & 1)
        store32(p + 4 * i, blend_general(s.bsrc, s.bdst, s.beq, s.fix_a, s.fix_b, words[i], load_u32(p + 4 * i)));
    return;
  }
  __m128i* fb = reinterpret_cast<__m128i*>(p);
  if (BL == BLEND_OFF && mask == 0xF) {
    _mm_storeu_si128(fb, src);
    return;
  }
  __m128i dst = _mm_loadu_si128(fb);
  __m128i out = BL == BLEND_STD ? blend_std4(src, dst) : src;
  _mm_storeu_si128(fb, mask == 0xF ? out : _mm_blendv_epi8(dst, out, lane_mask(mask)));
}

inline FloatUV4 uv4_of(const float u[4], const float v[4]) {
  return {_mm_setr_ps(u[0], u[1], u[2], u[3]), _mm_setr_ps(v[0], v[1], v[2], v[3])};
}
inline FixedUV4 uv4_of(const s32 u[4], const s32 v[4]) {
  return {_mm_setr_epi32(u[0], u[1], u[2], u[3]), _mm_setr_epi32(v[0], v[1], v[2], v[3])};
}
inline FloatUV uv_of(float u, float v) { return {u, v}; }
inline FixedUV uv_of(s32 u, s32 v) { return {u, v}; }

// Runs pixel(std::bool_constant<CHECKED>) over a row, with the bounds checks
// only when the row is not wholly inside the buffers.
template <bool ZT, typename Row>
inline void span_row(const SpanState& s, int y, int x1, Row row) {
  if (row_inside<ZT>(s, y, x1)) row(std::false_type{});
  else row(std::true_type{});
}

inline float min3(float a, float b, float c) {
  float m = a < b ? a : b;
  return c < m ? c : m;
}
inline float max3(float a, float b, float c) {
  float m = a > b ? a : b;
  return c > m ? c : m;
}

// Which weights, once below their limit, stay below it for the rest of a row. Adding
// a finite step to a float never moves it against the step's sign, so ka falls or
// stands still all along a row when ax <= 0, kb when bx <= 0, and kc = (1 - ka) - kb
// when ka and kb both rise or stand still (float subtraction keeps the order of each
// operand). A NaN weight is never below its limit, so it never ends a row.
struct RowEnds {
  bool a, b, c;
};
inline RowEnds row_ends(float ax, float bx) {
  if (!std::isfinite(ax) || !std::isfinite(bx)) return {false, false, false};
  return {ax <= 0, bx <= 0, ax >= 0 && bx >= 0};
}

template <bool TEX, int BL, bool LIN, bool ZT, bool AT>
void tri_span(const RasterVertex& A, const RasterVertex& B, const RasterVertex& C, u8 flat, const SpanState& state) {
  SpanState s = state;  // a copy of its own: the compiler then knows pixel stores cannot change it
  ScissorRect sc = ge_scissor_rect();
  float area = (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x);
  if (!(std::fabs(area) >= 0.000001f)) return;  // NaN too
  if (g_cull_mode != 0 && ((area > 0) == (g_cull_mode == 1))) return;
  int cx0 = floor_within(min3(A.x, B.x, C.x), sc.x1, sc.x2 + 1);
  int cx1 = ceil_within(max3(A.x, B.x, C.x), sc.x1 - 1, sc.x2);
  int ry0 = floor_within(min3(A.y, B.y, C.y), sc.y1, sc.y2 + 1);
  int ry1 = ceil_within(max3(A.y, B.y, C.y), sc.y1 - 1, sc.y2);
  if (cx1 < cx0 || ry1 < ry0) return;

  bool persp = TEX && !(B.q == A.q && B.q == C.q);
  bool one_color = flat || (A.color == B.color && A.color == C.color);
  WideEdges wide;
  if (wide_triangle(A, B, C, &wide)) {
    for_wide_pixels(wide, A, B, C, cx0, cx1, ry0, ry1, one_color, persp, [&s](int x, int y, const PixelInputs& in) {
      span_pixel<TEX, BL, LIN, ZT, AT, true>(s, x, y, in.z, in.color, FloatUV{in.u, in.v});
    });
    return;
  }

  float inv = 1.0f / area;
  float ax = (B.y - C.y) * inv, ay = (C.x - B.x) * inv, ac = (B.x * C.y - B.y * C.x) * inv;
  float bx = (C.y - A.y) * inv, by = (A.x - C.x) * inv, bc = (A.y * C.x - C.y * A.x) * inv;
  const GouraudColors colors = gouraud_colors(A.color, B.color, C.color, one_color);
  float px0 = (float)cx0 + 0.5f;
  const RowEnds ends = row_ends(ax, bx);
  for (int py = ry0; py <= ry1; py++) {
    span_row<ZT>(s, py, cx1, [&](auto checked) {
      float pyc = (float)py + 0.5f;
      float ka = ax * px0 + ay * pyc + ac;
      float kb = bx * px0 + by * pyc + bc;
      bool row_done = false;
      // The next pixel's inputs, ka and kb stepped past it; false where it is not
      // covered (row_done set where nothing more in the row is).
      auto next_pixel = [&](float& z, u32& color, float& u, float& v) __attribute__((always_inline)) {
        float wa = ka, wb = kb, wc = (1.0f - ka) - kb;
        ka += ax;
        kb += bx;
        bool miss_a = wa < -0.0001f, miss_b = wb < -0.0001f, miss_c = wc < -0.0001f;
        if (miss_a || miss_b || miss_c) {
          row_done = (miss_a && ends.a) || (miss_b && ends.b) || (miss_c && ends.c);
          return false;
        }
        color = one_color ? C.color : gouraud_color(colors, wa, wb, wc);
        if constexpr (TEX) {
          if (persp) {
            float a = A.q * wa, b = B.q * wb, c = C.q * wc;
            float inv_q = 1.0f / (a + b + c);
            u = (A.u * a + B.u * b + C.u * c) * inv_q;
            v = (A.v * a + B.v * b + C.v * c) * inv_q;
          } else {
            u = A.u * wa + B.u * wb + C.u * wc;
            v = A.v * wa + B.v * wb + C.v * wc;
          }
        }
        if constexpr (ZT) z = A.z * wa + B.z * wb + C.z * wc;
        return true;
      };
      constexpr bool kChecked = decltype(checked)::value;
      int px = cx0;
      // Untextured, unblended pixels gain nothing from being drawn four at a time.
      if ((TEX || BL != BLEND_OFF) && !kChecked && !s.single_pixels) {
        for (; px + 3 <= cx1 && !row_done; px += 4) {
          unsigned mask = 0;
          float z[4] = {}, u[4] = {}, v[4] = {};
          u32 color[4] = {};
          each_lane([&](auto i) {
            if (!row_done && next_pixel(z[i], color[i], u[i], v[i])) mask |= 1u << i;
          });
          if (mask)
            span_quad<TEX, BL, LIN, ZT, AT>(s, px, py, mask, _mm_setr_ps(z[0], z[1], z[2], z[3]),
                                            _mm_setr_epi32((int)color[0], (int)color[1], (int)color[2], (int)color[3]),
                                            uv4_of(u, v));
        }
      }
      for (; px <= cx1 && !row_done; px++) {
        float z = 0, u = 0, v = 0;
        u32 color = 0;
        if (next_pixel(z, color, u, v)) span_pixel<TEX, BL, LIN, ZT, AT, kChecked>(s, px, py, z, color, FloatUV{u, v});
      }
    });
  }
}

// Columns xs to xe - 1 of sprite row y, the texture coordinates stepping from
// (u, v) by (du, dv) a pixel: floats, or 16.16 fixed point.
template <bool TEX, int BL, bool LIN, bool ZT, bool AT, bool CHECKED, typename T>
[[gnu::always_inline]] inline void sprite_row(SpanState& s, int xs, int xe, int y, const RasterVertex& B, T u, T v,
                                              T du, T dv) {
  int px = xs;
  if (!CHECKED && !s.single_pixels) {
    const __m128 z = _mm_set1_ps(B.z);
    const __m128i c = _mm_set1_epi32((int)B.color);
    for (; px + 4 <= xe; px += 4) {
      T us[4], vs[4];
      each_lane([&](auto i) {
        us[i] = u;
        vs[i] = v;
        if constexpr (TEX) {
          u += du;
          v += dv;
        }
      });
      span_quad<TEX, BL, LIN, ZT, AT>(s, px, y, 0xF, z, c, uv4_of(us, vs));
    }
  }
  for (; px < xe; px++) {
    span_pixel<TEX, BL, LIN, ZT, AT, CHECKED>(s, px, y, B.z, B.color, uv_of(u, v));
    if constexpr (TEX) {
      u += du;
      v += dv;
    }
  }
}

template <bool TEX, int BL, bool LIN, bool ZT, bool AT>
void sprite_span(const RasterVertex& A, const RasterVertex& B, u8 through, const SpanState& state) {
  SpanState s = state;  // a copy of its own: the compiler then knows pixel stores cannot change it
  ScissorRect sc = ge_scissor_rect();
  int ys = floor_within(A.y < B.y ? A.y : B.y, sc.y1, sc.y2 + 1);
  int ye = ceil_within(A.y > B.y ? A.y : B.y, sc.y1, sc.y2 + 1);
  int xs = floor_within(A.x < B.x ? A.x : B.x, sc.x1, sc.x2 + 1);
  int xe = ceil_within(A.x > B.x ? A.x : B.x, sc.x1, sc.x2 + 1);
  if (ye <= ys || xe <= xs) return;
  float dudx = 0, dudy = 0, dvdx = 0, dvdy = 0;
  if constexpr (TEX) {
    float dx = B.x - A.x, dy = B.y - A.y;
    if (through && dx * dy < 0) {
      if (dy != 0) dudy = (B.u - A.u) / dy;
      if (dx != 0) dvdx = (B.v - A.v) / dx;
    } else {
      if (dx != 0) dudx = (B.u - A.u) / dx;
      if (dy != 0) dvdy = (B.v - A.v) / dy;
    }
  }
  float rx = (float)xs + 0.5f - A.x;
  for (int py = ys; py < ye; py++) {
    span_row<ZT>(s, py, xe - 1, [&](auto checked) {
      constexpr bool kChecked = decltype(checked)::value;
      if constexpr (!TEX && BL == BLEND_OFF && !ZT && !AT && !kChecked) {
        // A flat fill: the same word in every pixel of the row.
        u32* row = reinterpret_cast<u32*>(s.fb + ((size_t)py * s.fb_stride + (u32)xs) * 4);
        std::fill_n(row, xe - xs, B.color);
        return;
      }
      float u = 0, v = 0;
      if constexpr (TEX) {
        float ry = (float)py + 0.5f - A.y;
        u = (rx * dudx + A.u) + ry * dudy;
        v = (rx * dvdx + A.v) + ry * dvdy;
        FixedSteps fu, fv;
        if (fixed_steps(u, dudx, xe - xs, &fu) && fixed_steps(v, dvdx, xe - xs, &fv)) {
          sprite_row<TEX, BL, LIN, ZT, AT, kChecked>(s, xs, xe, py, B, fu.start, fv.start, fu.step, fv.step);
          return;
        }
      }
      sprite_row<TEX, BL, LIN, ZT, AT, kChecked>(s, xs, xe, py, B, u, v, dudx, dvdx);
    });
  }
}

using TriFn = void (*)(const RasterVertex&, const RasterVertex&, const RasterVertex&, u8, const SpanState&);
using SpriteFn = void (*)(const RasterVertex&, const RasterVertex&, u8, const SpanState&);

// Table index: ((textured x 3 + blend kind) x 2 + bilinear) x 4 + depth test x 2 + alpha test.
// Untextured entries ignore the filter: both filter slots hold the same routine.
constexpr size_t kRoutines = 48;
constexpr bool key_tex(size_t i) { return i / 24 != 0; }
constexpr int key_blend(size_t i) { return (int)((i / 8) % 3); }
constexpr bool key_lin(size_t i) { return key_tex(i) && (i / 4) % 2 != 0; }
constexpr bool key_zt(size_t i) { return (i / 2) % 2 != 0; }
constexpr bool key_at(size_t i) { return i % 2 != 0; }

template <size_t... I>
constexpr std::array<TriFn, kRoutines> make_tri_table(std::index_sequence<I...>) {
  return {{&tri_span<key_tex(I), key_blend(I), key_lin(I), key_zt(I), key_at(I)>...}};
}
template <size_t... I>
constexpr std::array<SpriteFn, kRoutines> make_sprite_table(std::index_sequence<I...>) {
  return {{&sprite_span<key_tex(I), key_blend(I), key_lin(I), key_zt(I), key_at(I)>...}};
}
constexpr auto kTriTable = make_tri_table(std::make_index_sequence<kRoutines>{});
constexpr auto kSpriteTable = make_sprite_table(std::make_index_sequence<kRoutines>{});

size_t routine_index(const RasterState& r) {
  size_t tex = r.textured ? 1 : 0;
  size_t blend = !r.blend ? BLEND_OFF : r.std_alpha ? BLEND_STD : BLEND_GENERAL;
  size_t lin = r.textured && r.tlinear ? 1 : 0;
  return ((tex * 3 + blend) * 2 + lin) * 4 + (r.ztest ? 2 : 0) + (r.atest ? 1 : 0);
}

SpanState span_state() {
  const RasterState& r = g_raster;
  SpanState s{};
  s.fb = r.fb;
  s.fb_stride = r.fb_stride;
  s.fb_room = r.fb_room;
  s.zbuf = r.zbuf;
  s.z_stride = r.z_stride;
  s.z_room = r.z_room;
  s.zwrite = r.zwrite;
  s.zfunc = r.zfunc;
  s.afunc = r.afunc;
  s.amask = r.amask;
  s.aref = r.aref;
  s.texels = r.tex ? r.tex->texels.data() : nullptr;
  s.tw = r.tw;
  s.th = r.th;
  s.tclamp_u = r.tclamp_u;
  s.tclamp_v = r.tclamp_v;
  s.tcc = r.tcc;
  s.tex_double = r.tex_double;
  s.tfunc = r.tfunc;
  s.tex_plain = r.tfunc == 0 && !r.tex_double;
  s.texel_alpha_or = r.tcc ? 0 : 0xFF000000u;
  s.bsrc = r.bsrc;
  s.bdst = r.bdst;
  s.beq = r.beq;
  s.fix_a = g_ge_state.reg[0xE0];
  s.fix_b = g_ge_state.reg[0xE1];
  s.cache_x = INT_MIN;
  s.cache_y = INT_MIN;
  s.single_pixels = g_raster_single_pixels;
  return s;
}

}  // namespace

bool raster_fast_path_ok() {
  const RasterState& r = g_raster;
  if (g_raster_force_generic) return false;
  if (r.stest || r.fb_format != 3 || r.clear || r.pixel_mask) return false;
  if (!r.textured) return true;
  return r.tex && r.tex->complete && (r.tfunc == 0 || r.tfunc == 3);
}

namespace {

// Whether rows from miny to maxy all miss the calling thread's band (by a whole
// row, so the drawing code itself would find its row range empty): every band
// walks the whole batch, and such primitives are passed over before any set-up.
bool outside_band(float miny, float maxy) {
  return maxy <= (float)t_band_y0 - 1.0f || miny >= (float)t_band_y1;
}

}  // namespace

bool raster_clear_fill_ok() { return g_raster.clear && !g_raster_force_generic; }

void raster_triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, u8 flat) {
  if (outside_band(min3(a.y, b.y, c.y), max3(a.y, b.y, c.y))) return;
  if (raster_fast_path_ok()) {
    kTriTable[routine_index(g_raster)](a, b, c, flat, span_state());
  } else if (raster_clear_fill_ok()) {
    raster_clear_triangle(a, b, c, flat);
  } else {
    raster_triangle_generic(a, b, c, flat);
  }
}

void raster_sprites(const RasterVertex& a, const RasterVertex& b, u8 through) {
  if (outside_band(std::fmin(a.y, b.y), std::fmax(a.y, b.y))) return;
  if (raster_fast_path_ok()) {
    kSpriteTable[routine_index(g_raster)](a, b, through, span_state());
  } else if (raster_clear_fill_ok()) {
    raster_clear_sprite(a, b);
  } else {
    raster_sprite_generic(a, b, through);
  }
}
