// The generic per-pixel path: every frame-buffer format, stencil, clear mode,
// pixel masks and every texture function; all points and lines.
#include "raster/raster_internal.h"

namespace {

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

u32 to_5650(u32 c) { return (ch(c, 0) >> 3) | ((ch(c, 1) >> 2) << 5) | ((ch(c, 2) >> 3) << 11); }
u32 to_5551(u32 c) { return (ch(c, 0) >> 3) | ((ch(c, 1) >> 3) << 5) | ((ch(c, 2) >> 3) << 10) | ((ch(c, 3) >> 7) << 15); }
u32 to_4444(u32 c) { return (ch(c, 0) >> 4) | ((ch(c, 1) >> 4) << 4) | ((ch(c, 2) >> 4) << 8) | ((ch(c, 3) >> 4) << 12); }

void store16(u8* p, u32 v) {
  u16 h = (u16)v;
  memcpy(p, &h, 2);
}

// Writes an RGBA8 word in the frame buffer's format; 8888 keeps the masked bits.
// A stencil value in 5551 sets the one alpha bit whenever it is not zero.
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
      u32 v = (c & ~mask) | (old & mask);
      memcpy(p, &v, 4);
      break;
    }
  }
}

void clear_pixel(const RasterState& r, u8* pix, u32 c) {
  bool col = r.clear & 0x100, alp = r.clear & 0x200;
  if (!col && !alp) return;
  switch (r.fb_format) {
    case 3: {
      u32 old = load_u32(pix);
      u32 v = col && alp ? c : col ? ((c & 0x00FFFFFFu) | (old & 0xFF000000u)) : ((old & 0x00FFFFFFu) | (c & 0xFF000000u));
      v = (v & ~r.pixel_mask) | (old & r.pixel_mask);
      memcpy(pix, &v, 4);
      break;
    }
    case 2: {
      u32 old = load_u16(pix), conv = to_4444(c);
      store16(pix, col && alp ? conv : col ? ((conv & 0x0FFF) | (old & 0xF000)) : ((old & 0x0FFF) | (conv & 0xF000)));
      break;
    }
    case 1: {
      u32 old = load_u16(pix), conv = to_5551(c);
      store16(pix, col && alp ? conv : col ? ((conv & 0x7FFF) | (old & 0x8000)) : ((old & 0x7FFF) | (conv & 0x8000)));
      break;
    }
    default:
      if (col) store16(pix, to_5650(c));
      break;
  }
}

u32 stencil_op(u32 op, u32 s, u32 sref) {
  switch (op) {
    case 1: return 0;
    case 2: return sref;
    case 3: return 255 - s;
    case 4: return s < 255 ? s + 1 : 255;
    case 5: return s > 0 ? s - 1 : 0;
    default: return s;
  }
}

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
  if (r.tfunc == 1 || r.tfunc >= 5) a = ca;
  else a = r.tcc ? div255(ta * ca) : ca;
  return out | (a << 24);
}

bool in_scissor(const ScissorRect& s, int x, int y) { return x >= s.x1 && x <= s.x2 && y >= s.y1 && y <= s.y2; }

// Lines longer than this many steps lie far outside any frame buffer; drawing
// them would only spin through pixels the scissor rejects.
constexpr int kMaxLineSteps = 1 << 20;

}  // namespace

void raster_pixel_generic(int x, int y, float z, u32 c, float u, float v) {
  const RasterState& r = g_raster;
  u64 fo = (u64)r.fb_bpp * ((u64)r.fb_stride * (u32)y + (u32)x);
  if (fo + r.fb_bpp > r.fb_room) return;
  u8* pix = r.fb + fo;
  u64 zo = 2 * ((u64)r.z_stride * (u32)y + (u32)x);
  u8* zp = zo + 2 <= r.z_room ? r.zbuf + zo : nullptr;
  u32 zi = depth_value(z);

  if (r.clear) {
    clear_pixel(r, pix, c);
    if ((r.clear & 0x400) && zp) store16(zp, zi);
    return;
  }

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
    stencil = d >> 24;
    if (!ge_test_func(r.sfunc, r.sref & r.smask, stencil & r.smask)) {
      write_rgba(pix, r.fb_format, (d & 0x00FFFFFFu) | (stencil_op(r.sfail, stencil, r.sref) << 24), r.pixel_mask, true);
      return;
    }
  }
  if (r.ztest && zp && !early_depth) {
    if (!ge_test_func(r.zfunc, zi, load_u16(zp))) {
      if (r.stest)
        write_rgba(pix, r.fb_format, (d & 0x00FFFFFFu) | (stencil_op(r.zfail, stencil, r.sref) << 24), r.pixel_mask, true);
      return;
    }
    if (r.zwrite) store16(zp, zi);
  }
  if (r.stest) n = stencil_op(r.zpass, stencil, r.sref);
  else if (r.std_alpha || r.blend) d = read_rgba(pix, r.fb_format);

  u32 out;
  if (r.std_alpha) {
    u32 a = s >> 24;
    if (a == 0) {
      if (!r.stest) return;
      out = d;
    } else if (a == 255) {
      out = s;
    } else {
      out = 0;
      for (int i = 0; i < 3; i++) out |= div255(ch(s, i) * a + ch(d, i) * (255 - a)) << (8 * i);
      out |= a << 24;
    }
  } else if (r.blend) {
    out = blend_general(r.bsrc, r.bdst, r.beq, g_ge_state.reg[0xE0], g_ge_state.reg[0xE1], s, d);
  } else {
    out = s;
  }
  if (r.stest) out = (out & 0x00FFFFFFu) | (n << 24);
  write_rgba(pix, r.fb_format, out, r.pixel_mask, r.stest);
}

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
  for (int i = 0; i < 3; i++) e->limit[i] = -std::fmin(weight_slack, kMaxEdgeSlack * std::sqrt(len2[i]));
  return true;
}

void raster_triangle_generic(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, u8 flat) {
  ScissorRect sc = ge_scissor_rect();
  float a = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
  if (!(std::fabs(a) >= 1e-6f)) return;  // NaN too
  if ((g_cull_mode == 1 && a > 0) || (g_cull_mode == 2 && a < 0)) return;
  float minx = std::fmin(std::fmin(v0.x, v1.x), v2.x), maxx = std::fmax(std::fmax(v0.x, v1.x), v2.x);
  float miny = std::fmin(std::fmin(v0.y, v1.y), v2.y), maxy = std::fmax(std::fmax(v0.y, v1.y), v2.y);
  int x0 = std::max(floor_to_int(minx), sc.x1), x1 = std::min(ceil_to_int(maxx), sc.x2);
  int y0 = std::max(floor_to_int(miny), sc.y1), y1 = std::min(ceil_to_int(maxy), sc.y2);
  if (x1 < x0 || y1 < y0) return;

  bool one_color = flat || (v0.color == v1.color && v0.color == v2.color);
  bool persp = g_raster.textured && !(v0.q == v1.q && v0.q == v2.q);
  WideEdges wide;
  bool is_wide = wide_triangle(v0, v1, v2, &wide);
  for (int py = y0; py <= y1; py++) {
    float cy = (float)py + 0.5f;
    for (int px = x0; px <= x1; px++) {
      float cx = (float)px + 0.5f;
      float g = ((v1.x - cx) * (v2.y - cy) - (v1.y - cy) * (v2.x - cx)) / a;
      float f = ((v2.x - cx) * (v0.y - cy) - (v2.y - cy) * (v0.x - cx)) / a;
      float h = 1.0f - g - f;
      if (is_wide ? !wide_covers(wide, px, py) : (g < -1e-4f || f < -1e-4f || h < -1e-4f)) continue;
      u32 color = v2.color;
      if (!one_color) {
        color = 0;
        for (int i = 0; i < 4; i++) {
          float c = (float)ch(v0.color, i) * g + (float)ch(v1.color, i) * f + (float)ch(v2.color, i) * h;
          color |= channel_from_float(c) << (8 * i);
        }
      }
      float u = 0, v = 0;
      if (g_raster.textured) {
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
      raster_pixel_generic(px, py, z, color, u, v);
    }
  }
}

void raster_sprite_generic(const RasterVertex& v0, const RasterVertex& v1, u8 through) {
  ScissorRect sc = ge_scissor_rect();
  int ys = std::max(floor_to_int(std::fmin(v0.y, v1.y)), sc.y1);
  int ye = std::min(ceil_to_int(std::fmax(v0.y, v1.y)), sc.y2 + 1);
  int xs = std::max(floor_to_int(std::fmin(v0.x, v1.x)), sc.x1);
  int xe = std::min(ceil_to_int(std::fmax(v0.x, v1.x)), sc.x2 + 1);
  float dx = v1.x - v0.x, dy = v1.y - v0.y;
  float dudx = 0, dudy = 0, dvdx = 0, dvdy = 0;
  if (through && dx * dy < 0) {
    if (dy != 0) dudy = (v1.u - v0.u) / dy;
    if (dx != 0) dvdx = (v1.v - v0.v) / dx;
  } else {
    if (dx != 0) dudx = (v1.u - v0.u) / dx;
    if (dy != 0) dvdy = (v1.v - v0.v) / dy;
  }
  for (int py = ys; py < ye; py++) {
    float ry = (float)py + 0.5f - v0.y;
    for (int px = xs; px < xe; px++) {
      float rx = (float)px + 0.5f - v0.x;
      float u = v0.u + rx * dudx + ry * dudy;
      float v = v0.v + rx * dvdx + ry * dvdy;
      raster_pixel_generic(px, py, v1.z, v1.color, u, v);
    }
  }
}

void raster_line(const RasterVertex& v0, const RasterVertex& v1, u8 flat) {
  ScissorRect sc = ge_scissor_rect();
  float dx = v1.x - v0.x, dy = v1.y - v0.y;
  float len = std::fmax(std::fabs(dx), std::fabs(dy));
  int n = float_to_int(len);
  if (n < 1) n = 1;
  if (n > kMaxLineSteps) return;
  // A point (v0 = v1) has no length, so it draws only i = 0.
  for (int i = 0; i < n; i++) {
    float t = (float)i / (float)n;
    int x = floor_to_int(v0.x + dx * t), y = floor_to_int(v0.y + dy * t);
    if (!in_scissor(sc, x, y)) continue;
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
}
