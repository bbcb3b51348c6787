// Lines whose ends lie far off a 480 x 272 screen, are tiny, infinite or NaN,
// for the tests of both renderers. A line that crosses the screen must fill the
// pixels of the same line with its ends clipped to half a pixel outside it (the
// clipped line's steps then fall between pixel edges, so float rounding cannot
// move them); the count of those pixels is worked out by hand.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

using PixelSet = std::set<std::pair<int, int>>;

struct LineCase {
  const char* name;
  float x0, y0, x1, y1;
  float cx0, cy0, cx1, cy1;  // the same line clipped, when it crosses the screen
  int pixels;                // pixels it fills on the screen
  int pixels_reversed = -1;  // in the other direction, when that differs: the last end is left out
};

inline std::vector<LineCase> far_line_cases() {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float e20 = 1e20f, e30 = 1e30f, p60 = std::ldexp(1.0f, 60), p61 = std::ldexp(1.0f, 61);
  std::vector<LineCase> cases = {
      {"horizontal, ends 1e20 away", -e20, 10, e20, 10, -0.5f, 10, 480.5f, 10, 480},
      {"horizontal, ends 1e30 away", -e30, 200.5f, e30, 200.5f, -0.5f, 200.5f, 480.5f, 200.5f, 480},
      {"horizontal, one end on screen", 100, 10, e20, 10, 100, 10, 480.5f, 10, 380, 379},
      {"vertical, ends 1e20 away", 100, -e20, 100, e20, 100, -0.5f, 100, 272.5f, 272},
      {"diagonal y = x, ends 2^60 away", -p60, -p60, p60, p60, -0.5f, -0.5f, 272.5f, 272.5f, 272},
      {"diagonal y = x / 2, ends 2^61 away", -p61, -p60, p61, p60, -0.5f, -0.25f, 480.5f, 240.25f, 480},
      {"diagonal y = x, ends 3e6 away", -3e6f, -3e6f, 3e6f, 3e6f, -0.5f, -0.5f, 272.5f, 272.5f, 272},
      {"all off screen, above it", -e20, -5, e20, -5, 0, 0, 0, 0, 0},
      {"tiny ends", 1e-30f, 5, 2e-30f, 5, 1e-30f, 5, 2e-30f, 5, 1},
      {"infinite ends", -inf, 10, inf, 10, 0, 0, 0, 0, 0},
      {"one infinite end", 10, 10, inf, 10, 0, 0, 0, 0, 0},
      {"infinite diagonal", -inf, -inf, inf, inf, 0, 0, 0, 0, 0},
      {"NaN end", nan, 10, 100, 10, 0, 0, 0, 0, 0},
      {"NaN ends", nan, nan, nan, nan, 0, 0, 0, 0, 0},
  };
  // Every line again in the other direction.
  const size_t forward = cases.size();
  for (size_t i = 0; i < forward; i++) {
    LineCase r = cases[i];
    std::swap(r.x0, r.x1);
    std::swap(r.y0, r.y1);
    std::swap(r.cx0, r.cx1);
    std::swap(r.cy0, r.cy1);
    if (r.pixels_reversed >= 0) r.pixels = r.pixels_reversed;
    cases.push_back(r);
  }
  return cases;
}

// Whether the case has a clipped line to compare with.
inline bool crosses_screen(const LineCase& c) { return c.pixels > 1; }

// Runs the table through one renderer: draw(x0, y0, x1, y1) gives the pixels
// a line fills on the screen.
template <class Draw>
void expect_far_lines_drawn(Draw draw) {
  const std::vector<LineCase> cases = far_line_cases();
  for (size_t i = 0; i < cases.size(); i++) {
    const LineCase& c = cases[i];
    const std::string name = std::string(c.name) + (i >= cases.size() / 2 ? ", reversed" : "");
    const PixelSet drawn = draw(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(drawn.size(), (size_t)c.pixels) << name;
    for (const auto& [x, y] : drawn) EXPECT_TRUE(x >= 0 && x < 480 && y >= 0 && y < 272) << name;
    if (crosses_screen(c)) {
      EXPECT_TRUE(drawn == draw(c.cx0, c.cy0, c.cx1, c.cy1)) << name;
    }
  }
}


// Lines whose ends lie beyond about 1e19, where a pixel is far below the
// precision of the ends themselves. The pixels are those of the line's own rule
// (step i of n = floor(longest side) at first end + i (last end - first end) / n),
// worked out by hand for each case in exact arithmetic.
struct HugeLineCase {
  const char* name;
  float x0, y0, x1, y1;
  bool either_way;       // the same pixels drawn from the other end
  PixelSet (*expected)();
};

// Pixel (column(k), k) for each row k of the screen.
template <int Divisor>
PixelSet column_is_row_over() {
  PixelSet s;
  for (int k = 0; k < 272; k++) s.insert({k / Divisor, k});
  return s;
}

inline std::vector<HugeLineCase> huge_line_cases() {
  const float e20 = 1e20f, e30 = 1e30f, most = 3.4e38f, p40 = std::ldexp(1.0f, 40), p39 = std::ldexp(1.0f, 39);
  return {
      // Both ends whole numbers and dx = dy = n: every step lands on a pixel corner (k, k).
      {"y = x, ends 1e20 away", -e20, -e20, e20, e20, true, column_is_row_over<1>},
      // 3e20f is exactly 3 x 1e20f; n = 6e20f, so y steps one row a step and x is
      // exactly y / 3: row k is drawn in column floor(k / 3).
      {"y = 3x, ends 1e20 and 3e20 away", -e20, -3e20f, e20, 3e20f, true, column_is_row_over<3>},
      {"y = 2x, ends 1e30 and 2e30 away", -e30, -2e30f, e30, 2e30f, true, column_is_row_over<2>},
      {"y = x, ends at the largest floats", -most, -most, most, most, true, column_is_row_over<1>},
      // n = 2^40 - 1; dy / n is exactly 1/2, so y = 0.5 + i / 2 lands on whole rows at
      // odd steps, while x = 0.5 + i + i / (2^41 - 2) stays in column i.
      {"from (0.5, 0.5) to (2^40, 2^39)", 0.5f, 0.5f, p40, p39, false,
       [] {
         PixelSet s;
         for (int i = 0; i < 480; i++) s.insert({i, (i + 1) / 2});
         return s;
       }},
  };
}

// Runs the table through one renderer: draw(x0, y0, x1, y1) gives the pixels
// a line fills on the screen.
template <class Draw>
void expect_huge_lines_drawn(Draw draw) {
  for (const HugeLineCase& c : huge_line_cases()) {
    const PixelSet want = c.expected();
    const PixelSet drawn = draw(c.x0, c.y0, c.x1, c.y1);
    EXPECT_TRUE(drawn == want) << c.name << ": " << drawn.size() << " pixels drawn, " << want.size() << " expected";
    if (c.either_way) {
      EXPECT_TRUE(draw(c.x1, c.y1, c.x0, c.y0) == want) << c.name << ", reversed";
    }
  }
}
