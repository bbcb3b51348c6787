// Rasterizer precision at the edges of the number range: triangles clipped at the
// near plane (vertices millions of pixels away), boxes beyond 32-bit pixels,
// channels whose three vertex values agree, the banding estimate of clipped
// triangles and lines far longer than the screen. Expectations are worked out
// here in double straight from the geometry, not taken from the code.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ge/vertex_decode.h"
#include "raster/raster_internal.h"
#include "raster_test_util.h"
#include "runtime/guest_memory.h"
#include "support/line_cases.h"

namespace {

u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

class Precision : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    raster_test_reset();
    set_screen_viewport();
    g_raster_force_generic = GetParam();
  }
  void TearDown() override { g_raster_force_generic = false; }
};

// A clip-space vertex (x, y, w; z 0) with texture coordinates.
struct ClipPoint {
  double x, y, w, u, v;
};

RasterVertex projected(const ClipPoint& p, u32 color = 0xFFFFFFFF) {
  RasterVertex r{};
  r.clip[0] = (float)p.x;
  r.clip[1] = (float)p.y;
  r.clip[3] = (float)p.w;
  r.u = (float)p.u;
  r.v = (float)p.v;
  r.color = color;
  r.has_color = 1;
  r.projected = 1;
  ge_viewport_project(r);
  return r;
}

// Weights of the three vertices for the point of the triangle's plane seen through
// screen point (sx, sy), in clip space: false when the point lies outside the
// triangle or not in front of the near plane.
bool plane_weights(const ClipPoint t[3], double sx, double sy, double b[3]) {
  double nx = (sx - 240.0) / 240.0, ny = (136.0 - sy) / 136.0;
  double r0[3], r1[3];
  for (int i = 0; i < 3; i++) {
    r0[i] = t[i].x - nx * t[i].w;
    r1[i] = t[i].y - ny * t[i].w;
  }
  // b . r0 = 0, b . r1 = 0, b0 + b1 + b2 = 1: b is the cross product of r0 and r1, scaled.
  double c[3] = {r0[1] * r1[2] - r0[2] * r1[1], r0[2] * r1[0] - r0[0] * r1[2], r0[0] * r1[1] - r0[1] * r1[0]};
  double sum = c[0] + c[1] + c[2];
  if (sum == 0) return false;
  double w = 0;
  for (int i = 0; i < 3; i++) {
    b[i] = c[i] / sum;
    if (b[i] < 0) return false;
    w += b[i] * t[i].w;
  }
  return w > 1e-4;
}

// How far coordinate c lies from texel column t of a wrapped axis of 256 texels.
double texel_miss(double c, u32 t) {
  double d = c - t;
  d -= 256.0 * std::floor(d / 256.0 + 0.5);
  return d < 0 ? -d : d > 1 ? d - 1 : 0;
}

// A ramp from below the eye ahead to above it behind the camera (the camera of
// the near-clip list scene), as two triangles with u across and v along it.
const ClipPoint kRamp[2][3] = {
    {{-4, -1.7647059, 20, 0, 0}, {4, -1.7647059, 20, 200, 0}, {-4, 0.0882353, -20, 0, 250}},
    {{4, -1.7647059, 20, 200, 0}, {4, 0.0882353, -20, 200, 250}, {-4, 0.0882353, -20, 0, 250}},
};

TEST_P(Precision, NearClippedTextureCoordinatesFollowTheirPlane) {
  texture_of_coordinates(8);
  std::vector<RasterVertex> v;
  for (const auto& t : kRamp)
    for (const ClipPoint& p : t) v.push_back(projected(p));
  raster_batch(make_batch(PRIM_TRIANGLES, v, false));
  // Pixels whose centre and four neighbours lie on the ramp: the coverage slack at
  // its outer edges says nothing about the coordinates.
  auto on_ramp = [](int x, int y, double uv[2]) {
    for (const auto& t : kRamp) {
      double b[3];
      if (!plane_weights(t, x + 0.5, y + 0.5, b)) continue;
      uv[0] = b[0] * t[0].u + b[1] * t[1].u + b[2] * t[2].u;
      uv[1] = b[0] * t[0].v + b[1] * t[1].v + b[2] * t[2].v;
      return true;
    }
    return false;
  };
  int checked = 0, off = 0;
  double worst = 0;
  for (int y = 1; y < 271; y++)
    for (int x = 1; x < 479; x++) {
      double uv[2], n[2];
      if (!on_ramp(x, y, uv) || !on_ramp(x - 1, y, n) || !on_ramp(x + 1, y, n) || !on_ramp(x, y - 1, n) ||
          !on_ramp(x, y + 1, n))
        continue;
      u32 c = fb_pixel(x, y);
      double miss = std::max(texel_miss(uv[0], c & 255), texel_miss(uv[1], (c >> 8) & 255));
      checked++;
      off += miss > 0.01;
      worst = std::max(worst, miss);
    }
  EXPECT_GT(checked, 20000);
  EXPECT_EQ(off, 0) << "worst " << worst << " texels";
}

// The clip-space x of the vertex behind the eye: clipping puts the new vertices
// near x / 2 with w = 1e-4, that is 1.2e6 x pixels to the side.
struct WideCase {
  float behind_x;
  int scale;  // 1 native, else the scaled pass
};

int drawn_pixels(int scale, bool right_half) {
  const ScaledFrame* rec = nullptr;
  for (const ScaledFrame& r : g_scaled_frames)
    if (r.scale == scale && !r.color.empty()) rec = &r;
  if (scale != 1 && !rec) return -1;
  int n = 0;
  const int w = 480 * scale, h = 272 * scale;
  for (int y = 0; y < h; y++)
    for (int x = right_half ? w / 2 : 0; x < (right_half ? w : w / 2); x++) {
      u32 c = scale == 1 ? fb_pixel(x, y) : rec->color[(size_t)y * 512 * scale + x];
      n += c != 0;
    }
  return n;
}

int draw_wide(float behind_x, int scale) {
  raster_test_reset();
  set_screen_viewport();
  raster_setup_state(false);
  std::vector<RasterVertex> v = {projected({0, -0.5, 1, 0, 0}), projected({0, 0.5, 1, 0, 0}),
                                 projected({behind_x, 0, -1, 0, 0})};
  RasterBatch b = make_batch(PRIM_TRIANGLES, v, false);
  if (scale == 1) {
    raster_batch(b);
  } else {
    res_set_scale(scale);
    res_spent_us = 0;
    res_budget_us = 1e18;
    res_scaled_pass(b);
  }
  int n = drawn_pixels(scale, behind_x > 0);
  EXPECT_EQ(drawn_pixels(scale, behind_x < 0), 0);
  if (scale != 1) res_set_scale(1);
  return n;
}

TEST_P(Precision, MirroredTrianglesBeyondTheIntegerRangeDrawAlike) {
  // 2000 reaches past 2^31 pixels natively; 600 only in the pass scaled by four.
  for (WideCase c : {WideCase{2000, 1}, WideCase{600, 4}, WideCase{2000, 4}}) {
    int right = draw_wide(c.behind_x, c.scale), left = draw_wide(-c.behind_x, c.scale);
    EXPECT_GT(left, 1000 * c.scale * c.scale) << c.behind_x << " x" << c.scale;
    EXPECT_EQ(right, left) << c.behind_x << " x" << c.scale;
  }
}

TEST_P(Precision, SpritesBeyondTheIntegerRangeDrawAlike) {
  for (float far : {3e9f, -3e9f}) {
    raster_test_reset();
    raster_setup_state(false);
    std::vector<RasterVertex> v = {through_vertex(240, 10, 0, 0xFFFFFFFF), through_vertex(far, 20, 0, 0xFFFFFFFF)};
    raster_batch(make_batch(PRIM_SPRITES, v));
    int n = 0;
    for (int x = 0; x < 480; x++) n += fb_pixel(x, 15) != 0;
    EXPECT_EQ(n, 240) << far;
  }
}

TEST_P(Precision, ChannelsEqualAtTheVerticesStayExact) {
  struct Case {
    u32 c[3];
    u32 mask;  // the channels the three colours share
  } cases[] = {
      {{rgba(10, 200, 30, 255), rgba(250, 20, 90, 255), rgba(128, 64, 200, 255)}, 0xFF000000u},
      {{rgba(255, 0, 7, 128), rgba(255, 255, 7, 9), rgba(255, 40, 7, 200)}, 0x00FF00FFu},
  };
  for (const Case& c : cases) {
    raster_test_reset();
    raster_setup_state(false);
    std::vector<RasterVertex> v = {through_vertex(0.3f, 0.7f, 0, c.c[0]), through_vertex(300.1f, 20.9f, 0, c.c[1]),
                                   through_vertex(50.2f, 250.3f, 0, c.c[2])};
    raster_batch(make_batch(PRIM_TRIANGLES, v));
    int drawn = 0, wrong = 0;
    for (int y = 0; y < 272; y++)
      for (int x = 0; x < 480; x++) {
        u32 p = fb_pixel(x, y);
        if (!p) continue;
        drawn++;
        wrong += (p & c.mask) != (c.c[0] & c.mask);
      }
    EXPECT_GT(drawn, 30000);
    EXPECT_EQ(wrong, 0) << std::hex << c.mask;
  }
}

INSTANTIATE_TEST_SUITE_P(GenericAndFast, Precision, ::testing::Values(true, false));

class RasterEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    raster_test_reset();
    set_screen_viewport();
  }
};

TEST_F(RasterEdges, EstimateOfClippedTrianglesIsWhatRemainsInFront) {
  // A floor crossing the near plane: its ahead edge on row 204, the rest below
  // the screen. Rows band over the whole scissor; the estimate is the box of the
  // clipped polygon, rows 204 to 272 across the screen.
  RasterVertex a = projected({-1, -1, 2, 0, 0}), b = projected({1, -1, 2, 0, 0}), c = projected({0, -1, -2, 0, 0});
  BboxAccum acc{ge_scissor_rect(), 0.0, INT_MAX, INT_MIN};
  raster_bbox_accumulate(acc, a, b, &c);
  EXPECT_EQ(acc.first_row, 0);
  EXPECT_EQ(acc.end_row, 272);
  EXPECT_NEAR(acc.estimate, 480.0 * 68.0, 1.0);
  // Wholly behind the eye, or wholly beyond the far depth: the clipper drops it.
  for (float z : {0.0f, 70000.0f}) {
    RasterVertex p = a, q = b, r = c;
    for (RasterVertex* v : {&p, &q, &r}) {
      v->clip[3] = z == 0 ? -1.0f : 1.0f;
      v->z = z;
    }
    BboxAccum none{ge_scissor_rect(), 0.0, INT_MAX, INT_MIN};
    raster_bbox_accumulate(none, p, q, &r);
    EXPECT_EQ(none.estimate, 0.0) << z;
    EXPECT_EQ(none.first_row, INT_MAX) << z;
  }
}

TEST_F(RasterEdges, TriangleBehindTheEyeDoesNotCountTowardsDecodingItsTexture) {
  set_texture(kTestTex, 4, 4, 16, 3);
  set_reg(0xC9, 0x100);
  raster_setup_state(true);
  std::vector<RasterVertex> v = {projected({-1, -1, -2, 0, 0}), projected({1, -1, -2, 0, 0}), projected({0, 1, -3, 0, 0})};
  raster_batch(make_batch(PRIM_TRIANGLES, v, false));
  EXPECT_EQ(g_raster.tex->area, 0.0);
  EXPECT_EQ(g_raster.tex->complete, 0);
}

TEST_F(RasterEdges, LongLinesDrawTheirPartOnScreen) {
  struct Case {
    float x0, y0, x1, y1;
    int first_x, last_x;  // columns drawn, one pixel each
  } cases[] = {
      {10, 20, 5e6f, 20, 10, 479},           // past 2^20 steps
      {10, 20, 3e9f, 20, 10, 479},           // past 2^31 steps
      {10, 30, 5e6f + 10, 5e6f + 30, 10, 251},  // diagonal, leaves by the bottom
  };
  for (const Case& c : cases) {
    raster_test_reset();
    raster_setup_state(false);
    std::vector<RasterVertex> v = {through_vertex(c.x0, c.y0, 0, 0xFFFFFFFF), through_vertex(c.x1, c.y1, 0, 0xFFFFFFFF)};
    raster_batch(make_batch(PRIM_LINES, v));
    int drawn = 0, wrong = 0;
    for (int y = 0; y < 272; y++)
      for (int x = 0; x < 480; x++) {
        bool on = fb_pixel(x, y) != 0;
        bool want = x >= c.first_x && x <= c.last_x && y == (int)c.y0 + (c.y1 == c.y0 ? 0 : x - c.first_x);
        drawn += on;
        wrong += on != want;
      }
    EXPECT_EQ(drawn, c.last_x - c.first_x + 1) << c.x1;
    EXPECT_EQ(wrong, 0) << c.x1;
  }
}

// A long line that enters the screen from far off keeps its own steps: from
// x = 0.5 - 2^22 every step lands half a pixel into a column, so on y = x / 2 + 0.75
// column m takes row floor(m / 2) + 1. Steps restarted at the screen's edge
// (whole columns) would put the even columns a row higher.
TEST_F(RasterEdges, LongLineEnteringTheScreenKeepsItsSteps) {
  raster_setup_state(false);
  const float x0 = 0.5f - 4194304.0f, x1 = 0.5f + 4194304.0f;
  std::vector<RasterVertex> v = {through_vertex(x0, x0 / 2 + 0.75f, 0, 0xFFFFFFFF),
                                 through_vertex(x1, x1 / 2 + 0.75f, 0, 0xFFFFFFFF)};
  raster_batch(make_batch(PRIM_LINES, v));
  int drawn = 0, wrong = 0;
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) {
      const bool on = fb_pixel(x, y) != 0;
      drawn += on;
      wrong += on != (y == x / 2 + 1);
    }
  EXPECT_EQ(drawn, 480);
  EXPECT_EQ(wrong, 0);
}

// The pixels one white line fills on a clean screen.
PixelSet line_pixels(float x0, float y0, float x1, float y1) {
  raster_test_reset();
  raster_setup_state(false);
  std::vector<RasterVertex> v = {through_vertex(x0, y0, 0, 0xFFFFFFFF), through_vertex(x1, y1, 0, 0xFFFFFFFF)};
  raster_batch(make_batch(PRIM_LINES, v));
  PixelSet drawn;
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++)
      if (fb_pixel(x, y) != 0) drawn.insert({x, y});
  return drawn;
}

// Ends far off the screen, tiny, infinite or NaN: each draw returns, and a line
// that crosses the screen fills what the same line clipped to it fills.
TEST_F(RasterEdges, FarTinyAndNonFiniteLinesDrawTheirPartOnScreen) { expect_far_lines_drawn(line_pixels); }

// Ends beyond 1e19: the pixels of the line's own steps, not a row or a pixel off.
TEST_F(RasterEdges, LinesWithEndsBeyondFloatPixelPrecisionKeepTheirSteps) { expect_huge_lines_drawn(line_pixels); }

}  // namespace
