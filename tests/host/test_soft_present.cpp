#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/soft_present.h"

#ifdef _WIN32
#include "support/gdi_canvas_win.h"
#endif

namespace {

TEST(ScaleAxis, BilinearWeightsAndIndicesByHand) {
  // Weights are the source position's fraction in 256ths, rounded to nearest.
  const struct Case {
    int n, m;
    std::vector<s32> first, second, weight;
  } cases[] = {
      // 2 -> 4: source positions -0.25, 0.25, 0.75, 1.25.
      {4, 2, {0, 0, 0, 1}, {0, 1, 1, 1}, {192, 64, 192, 64}},
      // 2 -> 3: positions -1/6, 1/2, 7/6; fractions 5/6 (213.3) and 1/6 (42.7).
      {3, 2, {0, 0, 1}, {0, 1, 1}, {213, 128, 43}},
  };
  for (const Case& c : cases) {
    ScaleAxis a;
    scale_axis_build(a, c.n, c.m, FILTER_BILINEAR);
    EXPECT_EQ(a.first, c.first) << c.m << " -> " << c.n;
    EXPECT_EQ(a.second, c.second) << c.m << " -> " << c.n;
    EXPECT_EQ(a.weight, c.weight) << c.m << " -> " << c.n;
  }
}

TEST(ScaleAxis, SmoothedAtAnIntegralScaleIsPurePixels) {
  ScaleAxis a;
  scale_axis_build(a, 960, 480, FILTER_SMOOTHED);
  for (int i = 0; i < 960; i++) {
    int w = a.weight[i];
    EXPECT_TRUE(w == 0 || w == 256) << i << " " << w;
    int src = w == 0 ? a.first[i] : a.second[i];
    EXPECT_EQ(src, i / 2) << i;
  }
}

TEST(ScaleAxis, SmoothedMixesOnlyAtSourceBorders) {
  // 2.5x: destination pixels whose centre lies within half a destination pixel
  // of a source border mix; the others are pure.
  ScaleAxis a;
  scale_axis_build(a, 10, 4, FILTER_SMOOTHED);
  int mixed = 0;
  for (int i = 0; i < 10; i++) {
    double e = (i + 0.5) / 2.5 - 0.5, f = std::floor(e);
    double v = 2.5 * (e - f - 0.5) + 0.5;
    int want = v <= 0 ? 0 : v >= 1 ? 256 : (int)(v * 256 + 0.5);
    EXPECT_EQ(a.weight[i], want) << i;
    if (want != 0 && want != 256) mixed++;
  }
  EXPECT_EQ(mixed, 2) << "destination pixels 2 and 7 straddle the borders";
  EXPECT_EQ(a.weight[2], 128);
  EXPECT_EQ(a.weight[7], 128);
}

TEST(ScaleAxis, SourceOfWidthOne) {
  for (int filter : {FILTER_SMOOTHED, FILTER_BILINEAR}) {
    ScaleAxis a;
    scale_axis_build(a, 7, 1, filter);
    for (int i = 0; i < 7; i++) {
      EXPECT_EQ(a.first[i], 0);
      EXPECT_EQ(a.second[i], 0);
    }
  }
}

TEST(ScalePicture, SmoothedDoublesExactly) {
  const u32 src[6] = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203};
  const std::vector<u32>& out = scale_picture(src, 3, 2, 6, 4, FILTER_SMOOTHED);
  ASSERT_EQ(out.size(), 24u);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++) EXPECT_EQ(out[y * 6 + x], src[(y / 2) * 3 + x / 2]) << x << "," << y;
}

TEST(ScalePicture, BilinearBlendsByTheFormula) {
  // One row, 2 -> 4: weights 192, 64, 192, 64 on pairs (0,0), (0,1), (0,1), (1,1).
  const u32 src[2] = {0x000000, 0x0000FF};
  const std::vector<u32>& out = scale_picture(src, 2, 1, 4, 1, FILTER_BILINEAR);
  // l*B + (256-l)*A, times 256 for the unchanged y, >> 16.
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], (u32)((64 * 255 * 256) >> 16));
  EXPECT_EQ(out[2], (u32)((192 * 255 * 256) >> 16));
  EXPECT_EQ(out[3], 0xFFu);
}

// Every destination pixel against the two-step blend written channel by
// channel from the axis tables, for whole scales (copies), fractional ones
// (blends) and shrinking, on pixels that use all of each channel's range.
TEST(ScalePicture, EveryPixelEqualsTheChannelByChannelBlend) {
  struct Case {
    int sw, sh, dw, dh, filter;
  };
  const Case cases[] = {
      {48, 27, 96, 54, FILTER_SMOOTHED},  {48, 27, 96, 54, FILTER_BILINEAR}, {48, 27, 120, 68, FILTER_SMOOTHED},
      {48, 27, 131, 61, FILTER_BILINEAR}, {48, 27, 30, 20, FILTER_SMOOTHED}, {1, 1, 5, 3, FILTER_BILINEAR},
  };
  u32 seed = 12345;
  for (const Case& c : cases) {
    std::vector<u32> src((size_t)c.sw * c.sh);
    for (u32& p : src) p = (seed = seed * 1664525u + 1013904223u) >> 8;
    src[0] = 0xFFFFFF;
    ScaleAxis ax, ay;
    scale_axis_build(ax, c.dw, c.sw, c.filter);
    scale_axis_build(ay, c.dh, c.sh, c.filter);
    const std::vector<u32>& out = scale_picture(src.data(), c.sw, c.sh, c.dw, c.dh, c.filter);
    ASSERT_EQ(out.size(), (size_t)c.dw * c.dh);
    int wrong = 0;
    for (int y = 0; y < c.dh; y++)
      for (int x = 0; x < c.dw; x++) {
        const u32 a = src[(size_t)ay.first[y] * c.sw + ax.first[x]], b = src[(size_t)ay.first[y] * c.sw + ax.second[x]];
        const u32 p = src[(size_t)ay.second[y] * c.sw + ax.first[x]], q = src[(size_t)ay.second[y] * c.sw + ax.second[x]];
        const int l = ax.weight[x], bw = ay.weight[y];
        u32 want = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          const int A = (a >> shift) & 0xFF, B = (b >> shift) & 0xFF, C = (p >> shift) & 0xFF, D = (q >> shift) & 0xFF;
          const int top = l * B + (256 - l) * A, bottom = l * D + (256 - l) * C;
          want |= (u32)(((top * (256 - bw) + bw * bottom) >> 16) & 0xFF) << shift;
        }
        if (out[(size_t)y * c.dw + x] != want && wrong++ < 3)
          ADD_FAILURE() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " filter " << c.filter << " at " << x
                        << "," << y;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PictureBars, FullHdWindowHasBarsOfSevenAndEight) {
  ImageRect p = fit_image_rect_for(0, 1920, 1080);
  BarRects bars = picture_bars(p, 1920, 1080);
  ASSERT_EQ(bars.count, 2);
  EXPECT_EQ(bars.rects[0].w, 7);
  EXPECT_EQ(bars.rects[1].x, 1912);
  EXPECT_EQ(bars.rects[1].w, 8);
  EXPECT_EQ(picture_bars(fit_image_rect_for(0, 960, 544), 960, 544).count, 0);
  EXPECT_EQ(picture_bars(fit_image_rect_for(0, 961, 544), 961, 544).count, 0) << "a 1-pixel gap gets no bars";
  EXPECT_EQ(picture_bars(ImageRect{0, 0, 959, 544}, 960, 544).count, 0) << "a 1-pixel column";
  EXPECT_EQ(picture_bars(ImageRect{0, 0, 960, 543}, 960, 544).count, 0) << "a 1-pixel row";
  EXPECT_EQ(picture_bars(ImageRect{1, 0, 958, 544}, 960, 544).count, 2);
  EXPECT_EQ(picture_bars(ImageRect{0, 1, 960, 542}, 960, 544).count, 2);
  BarRects tall = picture_bars(fit_image_rect_for(0, 960, 1000), 960, 1000);
  ASSERT_EQ(tall.count, 2);
  EXPECT_EQ(tall.rects[0].h, 228);
  EXPECT_EQ(tall.rects[1].y, 772);
}

#ifdef _WIN32
// What GDI leaves in a device context: the picture upright at its place, the
// bars black, for every filter path (GDI stretch, scaler, same size).
TEST(PresentSoftware, PictureIsUprightAndBarsAreBlack) {
  struct Case {
    const char* what;
    int filter, sw, sh, area_w, area_h;
    int px, pw;  // where the picture's columns land
  } cases[] = {
      {"sharp, doubled", FILTER_SHARP, 4, 2, 8, 4, 0, 8},
      {"smoothed, doubled", FILTER_SMOOTHED, 4, 2, 8, 4, 0, 8},
      {"bilinear, doubled", FILTER_BILINEAR, 4, 2, 8, 4, 0, 8},
      {"same size", FILTER_SMOOTHED, 8, 4, 8, 4, 0, 8},
      {"sharp, bars left and right", FILTER_SHARP, 4, 2, 10, 4, 1, 7},
      {"smoothed, bars left and right", FILTER_SMOOTHED, 4, 2, 10, 4, 1, 7},
  };
  const GfxSettings saved = g_gfx;
  g_gfx.aspect = 0;
  for (const Case& c : cases) {
    g_gfx.filter = c.filter;
    // Rows told apart by colour: the top row red, the bottom row blue.
    std::vector<u32> src((size_t)c.sw * c.sh, 0x00FF00);
    for (int x = 0; x < c.sw; x++) {
      src[x] = 0xFF0000;
      src[(size_t)(c.sh - 1) * c.sw + x] = 0x0000FF;
    }
    GdiCanvas canvas(c.area_w, c.area_h);
    ASSERT_TRUE(canvas.ok()) << c.what;
    present_software(canvas.dc, src.data(), c.sw, c.sh, c.area_w, c.area_h);
    EXPECT_EQ(canvas.at(c.px, 0), 0xFF0000u) << c.what << ": top left of the picture";
    EXPECT_EQ(canvas.at(c.px + c.pw - 1, 0), 0xFF0000u) << c.what << ": top right of the picture";
    EXPECT_EQ(canvas.at(c.px, c.area_h - 1), 0x0000FFu) << c.what << ": bottom left of the picture";
    for (int y = 0; y < c.area_h; y++)
      for (int x = 0; x < c.area_w; x++) {
        if (x < c.px || x >= c.px + c.pw) {
          EXPECT_EQ(canvas.at(x, y), 0u) << c.what << ": bar at " << x << "," << y;
        }
      }
  }
  g_gfx = saved;
}
// "Sharp pixels" at exactly twice the size, the picture's real size in a
// 960 x 544 window: a one-pixel checkerboard (its green byte telling the
// pixels apart) leaves GDI as 2 x 2 blocks of its own pixels, no pixel blended
// or taken from a neighbour.
TEST(PresentSoftware, SharpPixelsDoubleEachPixelIntoATwoByTwoBlock) {
  constexpr int kW = 480, kH = 272;
  const GfxSettings saved = g_gfx;
  g_gfx.aspect = 0;
  g_gfx.filter = FILTER_SHARP;
  std::vector<u32> src((size_t)kW * kH);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++)
      src[(size_t)y * kW + x] = ((x + y) % 2 ? 0xFF0000 : 0x0000FF) | (u32)((x * 7 + y * 3) & 0xFF) << 8;
  GdiCanvas canvas(2 * kW, 2 * kH);
  ASSERT_TRUE(canvas.ok());
  present_software(canvas.dc, src.data(), kW, kH, 2 * kW, 2 * kH);
  int wrong = 0;
  for (int y = 0; y < 2 * kH; y++)
    for (int x = 0; x < 2 * kW; x++) {
      const u32 want = src[(size_t)(y / 2) * kW + x / 2], got = canvas.at(x, y);
      if (got != want && wrong++ < 5)
        ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " in place of " << want;
    }
  EXPECT_EQ(wrong, 0) << "pixels not a copy of their source pixel";
  g_gfx = saved;
}
#endif

}  // namespace
