// The picture on the software path: placed by the aspect setting with black
// bars, scaled by GDI (nearest) or by one of two bilinear variants computed on
// the rasterizer's band pool. The scaling core builds natively.
#pragma once

#include <vector>

#include "host/gfx_settings.h"
#include "runtime/guest.h"

// One axis of a scale: per destination pixel the two source indices and the
// weight of the second in 1/256.
struct ScaleAxis {
  std::vector<s32> first, second, weight;
};

enum FilterKind : int { FILTER_SHARP = 0, FILTER_SMOOTHED = 1, FILTER_BILINEAR = 2 };

void scale_axis_build(ScaleAxis& axis, int n, int m, int filter);

// Scales a 0x00RRGGBB source of sw x sh to dw x dh with the filter (1 or 2)
// on the band pool; the result lives in the scaler until the next call.
const std::vector<u32>& scale_picture(const u32* src, int sw, int sh, int dw, int dh, int filter);

// The black bars beside the placed picture, at most four rectangles.
struct BarRects {
  int count = 0;
  ImageRect rects[4];
};
BarRects picture_bars(const ImageRect& placed, int area_w, int area_h);

#ifdef _WIN32
struct HDC__;
void present_software(HDC__* dc, const u32* pixels, int src_w, int src_h, int area_w, int area_h);
#endif
