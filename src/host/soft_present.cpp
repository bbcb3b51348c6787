/*
 * Builds per-axis sampling tables and scales a 0x00RRGGBB picture bilinearly for the software
 * path, and works out the black bar rectangles around the placed picture. scale_picture rebuilds
 * both axis tables only when the sizes or the filter change, stores the source pointer and width
 * in the one file-wide Scaler, then splits the destination rows over raster_parallel_rows.
 * scale_rows reads everything from that Scaler. The result buffer is shared by every call, so each
 * call overwrites the last picture, and two calls must not run at once.
 */
#include "host/soft_present.h"

#include <algorithm>
#include <cmath>

#include "raster/raster_shared.h"

// For each of n destination pixels, maps its centre back into the m source pixels: e is the source
// coordinate, f its floor, and w the share of the second pixel in 1/256. Example n=4, m=2 (so
// d=2), pixel 1: e=0.25, f=0, so bilinear gives w=64.
void scale_axis_build(ScaleAxis& axis, int n, int m, int filter) {
  axis.first.assign(n, 0);
  axis.second.assign(n, 0);
  axis.weight.assign(n, 0);
  const double d = (double)n / m;
  const int last = m - 1;
  for (int i = 0; i < n; i++) {
    double e = (i + 0.5) / d - 0.5;
    int f = (int)std::floor(e);
    int w;
    if (filter == FILTER_SMOOTHED) {
      // For upscales this steepens the ramp by d, so each source pixel stays flat and blends only
      // near its edge. In the same example, v = 2*(0.25-0.5)+0.5 = 0, which gives w=0.
      double v = std::max(d, 1.0) * (e - f - 0.5) + 0.5;
      w = v <= 0 ? 0 : v >= 1 ? 256 : (int)(v * 256 + 0.5);
    } else {
      w = (int)((e - f) * 256 + 0.5);
    }
    int a = 0, b = 0;
    // Both indices are clamped to m-1. A negative f at the leading edge leaves both indices at 0,
    // so the weight has no effect there.
    if (f >= 1) {
      a = std::min(f, last);
      b = std::min(f + 1, last);
    } else if (m > 1 && f == 0) {
      b = std::min(1, last);
    }
    axis.first[i] = a;
    axis.second[i] = b;
    axis.weight[i] = w;
  }
}

namespace {

struct Scaler {
  ScaleAxis x, y;
  // Where an axis only ever takes one of its two pixels (every weight 0 or
  // 256, as the smoothed filter gives at a whole scale) the row is a copy.
  std::vector<s32> x_pick;
  bool x_picks = false;
  std::vector<u32> dst;
  int key_w = -1, key_h = -1, key_filter = -1, key_sw = -1, key_sh = -1;
  const u32* src = nullptr;
  int sw = 0;
};
Scaler g_scaler;

bool whole_weight(int w) { return w == 0 || w == 256; }

// Returns true only when every weight is 0 or 256, filling pick with the one source index each
// pixel takes. On false, pick is partly filled and is not used.
bool axis_picks(const ScaleAxis& a, std::vector<s32>* pick) {
  pick->resize(a.weight.size());
  for (size_t i = 0; i < a.weight.size(); i++) {
    if (!whole_weight(a.weight[i])) return false;
    (*pick)[i] = a.weight[i] ? a.second[i] : a.first[i];
  }
  return true;
}

// Red and blue share one 64-bit word, 32 bits apart: no lane's sum reaches
// 2^24, so the lanes never meet and each equals its own channel's sum.
u64 red_blue_lanes(u32 p) { return (p & 0xFF) | ((u64)(p & 0xFF0000) << 16); }

// l blends across x and bw blends down y, both in 1/256. The two products carry a factor of 65536,
// so a shift of 16 recovers red and a shift of 48 recovers blue. Example: l=128, bw=0, red values
// 200 and 100 give 38400*256>>16 = 150.
u32 mix(u32 a, u32 b, u32 c, u32 d, int l, int bw) {
  const u64 L = (u64)l, R = (u64)(256 - l), B = (u64)bw, T = (u64)(256 - bw);
  const u64 rb_top = L * red_blue_lanes(b) + R * red_blue_lanes(a);
  const u64 rb_bottom = L * red_blue_lanes(d) + R * red_blue_lanes(c);
  const u64 rb = rb_top * T + B * rb_bottom;
  const u32 g_top = (u32)(L * ((b >> 8) & 0xFF) + R * ((a >> 8) & 0xFF));
  const u32 g_bottom = (u32)(L * ((d >> 8) & 0xFF) + R * ((c >> 8) & 0xFF));
  const u32 g = (u32)((g_top * T + B * g_bottom) >> 16) & 0xFF;
  return ((u32)(rb >> 16) & 0xFF) | (g << 8) | (((u32)(rb >> 48) & 0xFF) << 16);
}

void scale_rows(void*, int r0, int r1) {
  const Scaler& s = g_scaler;
  const int dw = (int)s.x.first.size();
  for (int y = r0; y < r1; y++) {
    const u32* row0 = s.src + (size_t)s.y.first[y] * s.sw;
    const u32* row1 = s.src + (size_t)s.y.second[y] * s.sw;
    const int bw = s.y.weight[y];
    u32* out = g_scaler.dst.data() + (size_t)y * dw;
    // The copy path needs a whole weight on this row as well as a whole-weight x axis.
    if (s.x_picks && whole_weight(bw)) {
      const u32* row = bw ? row1 : row0;
      for (int x = 0; x < dw; x++) out[x] = row[s.x_pick[x]];
      continue;
    }
    for (int x = 0; x < dw; x++) {
      int x0 = s.x.first[x], x1 = s.x.second[x];
      out[x] = mix(row0[x0], row0[x1], row1[x0], row1[x1], s.x.weight[x], bw);
    }
  }
}

}  // namespace

const std::vector<u32>& scale_picture(const u32* src, int sw, int sh, int dw, int dh, int filter) {
  Scaler& s = g_scaler;
  // The axis tables are a cache keyed on the destination size, source size and filter.
  if (dw != s.key_w || dh != s.key_h || filter != s.key_filter || sw != s.key_sw || sh != s.key_sh) {
    scale_axis_build(s.x, dw, sw, filter);
    scale_axis_build(s.y, dh, sh, filter);
    s.x_picks = axis_picks(s.x, &s.x_pick);
    s.key_w = dw;
    s.key_h = dh;
    s.key_filter = filter;
    s.key_sw = sw;
    s.key_sh = sh;
  }
  // The source is stored here because scale_rows takes no argument for it. The pointer must stay
  // valid until raster_parallel_rows returns.
  s.dst.resize((size_t)dw * dh);
  s.src = src;
  s.sw = sw;
  raster_parallel_rows(0, dh, scale_rows, nullptr);
  return s.dst;
}

BarRects picture_bars(const ImageRect& p, int area_w, int area_h) {
  BarRects bars;
  // A gap under 2 pixels gets no bars. Example: area 1920x1080 with the picture 1440 wide at x=240
  // gives two 240-wide side bars. Side bars and top/bottom bars can both appear, up to four
  // rectangles.
  if (area_w - p.w >= 2) {
    bars.rects[bars.count++] = {0, 0, p.x, area_h};
    bars.rects[bars.count++] = {p.x + p.w, 0, area_w - p.x - p.w, area_h};
  }
  if (area_h - p.h >= 2) {
    bars.rects[bars.count++] = {0, 0, area_w, p.y};
    bars.rects[bars.count++] = {0, p.y + p.h, area_w, area_h - p.y - p.h};
  }
  return bars;
}
