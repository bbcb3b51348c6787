// The generic per-pixel path: every frame-buffer format, stencil, clear mode,
// pixel masks and every texture function; all points and lines.
#include "raster/line_walk.h"
#include "raster/raster_internal.h"

namespace {

// Turns a stored pixel into RGBA8: 8888 as it is, 5650 with alpha 255, 5551's bit as 0 or 255, and
// 4444 nibbles times 17 (15 gives 255). expand5(16) is 4080 / 31, so 131.
u32 read_rgba(const u8* p, u32 fmt) {
  if (fmt == 3) return load_u32(p);
  u32 v = load_u16(p);
  switch (fmt) {
    case 0: return expand5(v & 31) | (expand6((v >> 5) & 63) << 8) | (expand5((v >> 11) & 31) << 16) | 0xFF000000u;
    case 1:
      return expand5(v & 31) | (expand5((v >> 5) & 31) << 8) | (expand5((v >> 10) & 31) << 16) |
             ((v & 0x8000) ? 0xFF000000u : 0);
    default:
      return ((v & 15) * 17) | (((v >> 4) & 15) * 17 << 8) | (((v >> 8) & 15) * 17 << 16) |
             (((v >> 12) & 15) * 17 << 24);
  }
}

// Writes an RGBA8 word in the frame buffer's format; 8888 keeps the masked bits.
// Colour writes take the 5551 alpha bit from bit 7 of the alpha. A stencil value
// sets it whenever it is not zero: the one-bit stencil means "marked or not", and
// a game that replaces with reference 1 (or increments from 0) marks the pixel;
// by bit 7 such writes would leave every pixel unmarked.
void write_rgba(u8* p, u32 fmt, u32 c, u32 mask, bool stencil_alpha) {
  switch (fmt) {
    case 0: store16(p, to_5650(c)); break;
    case 1: {
      u32 v = to_5551(c) & 0x7FFF;
      bool bit = stencil_alpha ? (c >> 24) != 0 : ((c >> 31) & 1) != 0;
      store16(p, v | (bit ? 0x8000u : 0));
      break;
    }
    case 2: store16(p, to_4444(c)); break;
    default: {
      u32 old = load_u32(p);
      // Only 8888 honours the pixel mask; the 16-bit formats overwrite every bit.
      u32 v = (c & ~mask) | (old & mask);
      memcpy(p, &v, 4);
      break;
    }
  }
}

// One step of increment and decrement: one level of the buffer's own stencil
// bits. 4444 reads its stencil as multiples of 17 and keeps only the top four
// bits of what is written, so a step of 1 could never leave a level (0 + 1
// writes back 0, 17 - 1 writes back 17); 5551 has a single bit, so a step is 255.
u32 stencil_step(u32 fmt) { return fmt == 2 ? 17 : fmt == 1 ? 255 : 1; }

// Code 1 gives zero, 2 the reference, 3 the inverse; 4 and 5 step up or down, saturating at 255
// and 0; other codes keep the value. In 4444, 238 + 17 gives 255 and 17 - 17 gives 0.
u32 stencil_op(u32 op, u32 s, u32 sref, u32 step) {
  switch (op) {
    case 1: return 0;
    case 2: return sref;
    case 3: return 255 - s;
    case 4: return s + step < 255 ? s + step : 255;
    case 5: return s > step ? s - step : 0;
    default: return s;
  }
}

// u and v are in texels. Bilinear filtering shifts by half a texel so texel centres line up: u =
// 3.75 gives fu = 3.25, texels 3 and 4, and a weight of 64 of 256 toward 4. Four equal texels skip
// the mix.
u32 sample_texture(const RasterState& r, float u, float v) {
  if (!r.tlinear) {
    return raster_texel(tex_axis(floor_to_int(u), r.tw, r.tclamp_u), tex_axis(floor_to_int(v), r.th, r.tclamp_v));
  }
  float fu = u - 0.5f, fv = v - 0.5f;
  int x0 = floor_to_int(fu), y0 = floor_to_int(fv);
  u32 cx0 = tex_axis(x0, r.tw, r.tclamp_u), cx1 = tex_axis(x0 + 1, r.tw, r.tclamp_u);
  u32 cy0 = tex_axis(y0, r.th, r.tclamp_v), cy1 = tex_axis(y0 + 1, r.th, r.tclamp_v);
  u32 tl = raster_texel(cx0, cy0), tr = raster_texel(cx1, cy0);
  u32 bl = raster_texel(cx0, cy1), br = raster_texel(cx1, cy1);
  if (tl == tr && tl == bl && tl == br) return tl;
  return bilinear_mix(tl, tr, bl, br, bilinear_weight(fu), bilinear_weight(fv));
}

// Codes 0 and 3 go to the shared helper. Otherwise, per colour channel: code 1 mixes toward the
// texel by its alpha when tcc is set, else takes the texel; code 2 mixes the env colour and the
// vertex colour by the texel; the rest add, saturating at 255.
u32 texture_function(const RasterState& r, u32 c, u32 t) {
  if (r.tfunc == 0 || r.tfunc == 3) return tex_function_modulate_replace(r.tfunc, r.tex_double, r.tcc, c, t);
  u32 ta = ch(t, 3), ca = ch(c, 3);
  u32 out = 0;
  for (int i = 0; i < 3; i++) {
    u32 cc = ch(c, i), tc = ch(t, i), v;
    switch (r.tfunc) {
      case 1: v = r.tcc ? div255(ta * tc + (255 - ta) * cc) : tc; break;
      case 2: v = div255(ch(r.tenv, i) * tc + (255 - tc) * cc); break;
      default: v = cc + tc > 255 ? 255 : cc + tc; break;
    }
    out |= v << (8 * i);
  }
  u32 a;
  // Code 1 and codes from 5 up keep the vertex alpha; codes 2 and 4 multiply it by the texel's
  // alpha when tcc is set.
  if (r.tfunc == 1 || r.tfunc >= 5) a = ca;
  else a = r.tcc ? div255(ta * ca) : ca;
  return out | (a << 24);
}

}  // namespace

// The stages in order are clear mode, the frame-buffer bounds, texture, alpha test, stencil test,
// depth test, blend and write. Outside the depth buffer zp is null, and no depth test or write
// happens.
void raster_pixel_generic(int x, int y, float z, u32 c, float u, float v) {
  const RasterState& r = g_raster;
  if (r.clear) {
    clear_fill_pixel(clear_fill_of(r), x, y, clear_word(r.fb_format, c), depth_value(z));
    return;
  }
  u64 fo = (u64)r.fb_bpp * ((u64)r.fb_stride * (u32)y + (u32)x);
  if (fo + r.fb_bpp > r.fb_room) return;
  u8* pix = r.fb + fo;
  u64 zo = 2 * ((u64)r.z_stride * (u32)y + (u32)x);
  u8* zp = zo + 2 <= r.z_room ? r.zbuf + zo : nullptr;
  u32 zi = depth_value(z);

  // With neither an alpha nor a stencil test, no later test can reject the pixel, so depth is
  // tested and written first and a hidden pixel skips the texture fetch.
  bool early_depth = r.ztest && zp && !r.atest && !r.stest;
  if (early_depth) {
    if (!ge_test_func(r.zfunc, zi, load_u16(zp))) return;
    if (r.zwrite) store16(zp, zi);
  }
  u32 s = c;
  if (r.textured) s = texture_function(r, c, sample_texture(r, u, v));
  if (r.atest && !ge_test_func(r.afunc, (s >> 24) & r.amask, r.aref)) return;

  u32 d = 0, stencil = 0, n = 0;
  if (r.stest) {
    d = read_rgba(pix, r.fb_format);
    // The stencil is the alpha that read_rgba gives: 0 or 255 in 5551, multiples of 17 in 4444,
    // always 255 in 5650.
    stencil = d >> 24;
    if (!ge_test_func(r.sfunc, r.sref & r.smask, stencil & r.smask)) {
      // A failed stencil test rewrites only the stencil, with the sfail operation.
      write_rgba(pix, r.fb_format, (d & 0x00FFFFFFu) | (stencil_op(r.sfail, stencil, r.sref, stencil_step(r.fb_format)) << 24), r.pixel_mask, true);
      return;
    }
  }
  if (r.ztest && zp && !early_depth) {
    if (!ge_test_func(r.zfunc, zi, load_u16(zp))) {
      if (r.stest)
        write_rgba(pix, r.fb_format, (d & 0x00FFFFFFu) | (stencil_op(r.zfail, stencil, r.sref, stencil_step(r.fb_format)) << 24), r.pixel_mask, true);
      return;
    }
    if (r.zwrite) store16(zp, zi);
  }
  if (r.stest) n = stencil_op(r.zpass, stencil, r.sref, stencil_step(r.fb_format));
  else if (r.std_alpha || r.blend) d = read_rgba(pix, r.fb_format);

  u32 out;
  if (r.std_alpha) {
    // With source alpha 0 and no stencil, nothing is written; with stencil, the old colour stays
    // but the new stencil still goes in.
    if (!blend_std(s, d, &out)) {  // source alpha 0
      if (!r.stest) return;
      out = d;
    }
  } else if (r.blend) {
    out = blend_general(r.bsrc, r.bdst, r.beq, g_ge_state.reg[0xE0], g_ge_state.reg[0xE1], s, d);
  } else {
    out = s;
  }
  // The stencil replaces alpha; write_rgba then sets the 5551 bit for any nonzero stencil.
  if (r.stest) out = (out & 0x00FFFFFFu) | (n << 24);
  write_rgba(pix, r.fb_format, out, r.pixel_mask, r.stest);
}

// area is twice the signed area, and an edge value over the edge's length is a distance in pixels.
// The triangle is wide when 1e-4 of its height over some edge passes kMaxEdgeSlack; the two are
// compared squared, so no root is needed. |area| = 2e7 over an edge of length 1000 gives a height
// of 20000 and a slack of 2 pixels, more than 0.25. A zero area is never wide.
bool wide_triangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, WideEdges* e) {
  const RasterVertex* v[3] = {&v0, &v1, &v2};
  for (int i = 0; i < 3; i++) {
    e->x[i] = v[i]->x;
    e->y[i] = v[i]->y;
  }
  double area = (e->x[1] - e->x[0]) * (e->y[2] - e->y[0]) - (e->y[1] - e->y[0]) * (e->x[2] - e->x[0]);
  double weight_slack = 1e-4 * std::fabs(area);  // in edge units: length x pixels
  double len2[3];
  bool wide = false;
  for (int i = 0; i < 3; i++) {
    int j = i == 2 ? 0 : i + 1, k = i == 0 ? 2 : i - 1;
    double dx = e->x[k] - e->x[j], dy = e->y[k] - e->y[j];
    len2[i] = dx * dx + dy * dy;
    if (weight_slack * weight_slack > kMaxEdgeSlack * kMaxEdgeSlack * len2[i]) wide = true;
  }
  if (!wide) return false;
  e->sign = area < 0 ? -1.0 : 1.0;
  e->inv_area = 1.0 / std::fabs(area);
  for (int i = 0; i < 3; i++) e->limit[i] = -std::fmin(weight_slack, kMaxEdgeSlack * std::sqrt(len2[i]));
  return true;
}

// Channels equal at all three vertices are taken as they are; the rest are weighted in double,
// clamped and truncated. Perspective weights are scaled by q and renormalised, as the float path
// divides by den.
PixelInputs wide_pixel_inputs(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, const double w[3],
                              bool one_color, bool persp) {
  PixelInputs in{c.color, 0, 0, 0};
  if (!one_color) {
    u32 same = equal_channels(a.color, b.color, c.color);
    in.color &= same;
    for (int i = 0; i < 4; i++) {
      if ((same >> (8 * i)) & 0xFF) continue;
      double f = ch(a.color, i) * w[0] + ch(b.color, i) * w[1] + ch(c.color, i) * w[2];
      in.color |= (f >= 255.0 ? 255u : f > 0.0 ? (u32)f : 0u) << (8 * i);
    }
  }
  in.z = (float)(a.z * w[0] + b.z * w[1] + c.z * w[2]);
  double p[3] = {w[0], w[1], w[2]};
  if (persp) {
    p[0] *= a.q;
    p[1] *= b.q;
    p[2] *= c.q;
    double s = 1.0 / (p[0] + p[1] + p[2]);
    for (double& x : p) x *= s;
  }
  in.u = (float)(a.u * p[0] + b.u * p[1] + c.u * p[2]);
  in.v = (float)(a.v * p[0] + b.v * p[1] + c.v * p[2]);
  return in;
}

void raster_triangle_generic(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, u8 flat) {
  for_triangle_pixels(v0, v1, v2, flat, g_raster.textured,
                      [](int x, int y, float z, u32 c, float u, float v) { raster_pixel_generic(x, y, z, c, u, v); });
}

void raster_sprite_generic(const RasterVertex& v0, const RasterVertex& v1, u8 through) {
  const SpriteBox box = sprite_box(v0, v1);
  float dx = v1.x - v0.x, dy = v1.y - v0.y;
  float dudx = 0, dudy = 0, dvdx = 0, dvdy = 0;
  // In through mode with the corners in opposite directions on the two axes (dx dy < 0), u follows
  // y and v follows x: dx = 32, dy = -32 and u from 0 to 32 give dudy = -1.
  if (through && dx * dy < 0) {
    if (dy != 0) dudy = (v1.u - v0.u) / dy;
    if (dx != 0) dvdx = (v1.v - v0.v) / dx;
  } else {
    if (dx != 0) dudx = (v1.u - v0.u) / dx;
    if (dy != 0) dvdy = (v1.v - v0.v) / dy;
  }
  for (int py = box.ys; py < box.ye; py++) {
    float ry = (float)py + 0.5f - v0.y;
    for (int px = box.xs; px < box.xe; px++) {
      float rx = (float)px + 0.5f - v0.x;
      float u = v0.u + rx * dudx + ry * dudy;
      float v = v0.v + rx * dvdx + ry * dvdy;
      // Every pixel takes v1's colour and depth; texture coordinates are sampled at pixel centres.
      raster_pixel_generic(px, py, v1.z, v1.color, u, v);
    }
  }
}

namespace {

// One pixel of a line at parameter t: colour, depth and texture coordinates from t.
void line_pixel(const RasterVertex& v0, const RasterVertex& v1, u8 flat, int x, int y, float t) {
  // Flat lines use v1's colour; otherwise each channel is interpolated, truncated and clamped, and
  // a NaN gives INT_MIN and so 0.
  u32 color = v1.color;
  if (!flat) {
    color = 0;
    for (int k = 0; k < 4; k++) {
      float c = (float)ch(v0.color, k) + ((float)ch(v1.color, k) - (float)ch(v0.color, k)) * t;
      int ci = float_to_int(c);
      color |= (u32)(ci < 0 ? 0 : ci > 255 ? 255 : ci) << (8 * k);
    }
  }
  float z = v0.z + (v1.z - v0.z) * t;
  float u = v0.u + (v1.u - v0.u) * t;
  float v = v0.v + (v1.v - v0.v) * t;
  raster_pixel_generic(x, y, z, color, u, v);
}

}  // namespace

// The lambda captures nothing, so it converts to LineStepFn; both vertices reach it through the
// Line struct passed as user.
void raster_line(const RasterVertex& v0, const RasterVertex& v1, u8 flat) {
  struct Line {
    const RasterVertex &v0, &v1;
    u8 flat;
  } line{v0, v1, flat};
  walk_line(v0, v1, ge_scissor_rect(), [](void* user, int x, int y, float t) {
    const Line& l = *static_cast<const Line*>(user);
    line_pixel(l.v0, l.v1, l.flat, x, y, t);
  }, &line);
}
