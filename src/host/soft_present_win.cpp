// GDI side of the software picture.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "host/soft_present.h"
#include "runtime/dib_win.h"

namespace {

void debug_line_once(int area_w, int area_h) {
  static bool done = false;
  // The static flag limits the print to once per run, and only when GFX_DEBUG is set.
  if (done || !getenv("GFX_DEBUG")) return;
  done = true;
  fprintf(stderr, "[gfx] filtro %d proporcao %d inteira %d area %dx%d\n", g_gfx.filter, g_gfx.aspect,
          g_gfx.integer_scale, area_w, area_h);
}

}  // namespace

void present_software(HDC__* dc, const u32* pixels, int src_w, int src_h, int area_w, int area_h) {
  // An empty area or source draws nothing, not even the bars.
  if (area_w <= 0 || area_h <= 0 || !pixels || src_w <= 0 || src_h <= 0) return;
  debug_line_once(area_w, area_h);
  ImageRect p = fit_image_rect(area_w, area_h);
  BarRects bars = picture_bars(p, area_w, area_h);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  for (int i = 0; i < bars.count; i++) {
    const ImageRect& b = bars.rects[i];
    RECT r = {b.x, b.y, b.x + b.w, b.y + b.h};
    FillRect(dc, &r, black);
  }
  if (p.w <= 0 || p.h <= 0) return;
  // The sharp filter, or a picture that needs no scaling, goes to GDI's COLORONCOLOR stretch,
  // which picks the nearest pixel. Otherwise the scaler makes a picture of exactly the placed
  // size, and SetDIBitsToDevice copies it one to one.
  if (g_gfx.filter == FILTER_SHARP || (src_w == p.w && src_h == p.h)) {
    BITMAPINFO bi = top_down_32(src_w, src_h);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, p.x, p.y, p.w, p.h, 0, 0, src_w, src_h, pixels, &bi, DIB_RGB_COLORS, SRCCOPY);
    return;
  }
  const std::vector<u32>& scaled = scale_picture(pixels, src_w, src_h, p.w, p.h, g_gfx.filter);
  BITMAPINFO bi = top_down_32(p.w, p.h);
  SetDIBitsToDevice(dc, p.x, p.y, p.w, p.h, 0, 0, 0, p.h, scaled.data(), &bi, DIB_RGB_COLORS);
}
