// Synthetic pictures for the BC7 encoder's tests and benchmark: each family the
// encoder meets in texture packs (smooth, noisy, translucent, hard-edged, flat).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestImage {
  std::string name;
  uint32_t width, height;
  std::vector<uint32_t> pixels;  // bytes R, G, B, A in memory
};

inline uint32_t rgba(int r, int g, int b, int a) {
  return uint32_t(r & 255) | uint32_t(g & 255) << 8 | uint32_t(b & 255) << 16 | uint32_t(a & 255) << 24;
}

struct TestLcg {
  uint32_t s;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
};

// Denominator of a ramp across n pixels (a 1-pixel picture has no ramp).
inline int ramp_span(uint32_t n) { return n > 1 ? int(n - 1) : 1; }

template <class F>
TestImage make_test_image(const char* name, uint32_t w, uint32_t h, F pixel) {
  TestImage img{name, w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) img.pixels[size_t(y) * w + x] = pixel(int(x), int(y));
  return img;
}

inline TestImage gradient_image(uint32_t w, uint32_t h) {
  return make_test_image("gradient", w, h, [w, h](int x, int y) {
    return rgba(x * 255 / ramp_span(w), y * 255 / ramp_span(h), (x + y) * 255 / ramp_span(w + h - 1), 255);
  });
}

inline TestImage noise_image(uint32_t w, uint32_t h) {
  TestLcg r{7};
  return make_test_image("noise", w, h, [&r](int, int) {
    // Named steps: the order of a call's arguments differs between compilers.
    int red = int(r.next()), green = int(r.next()), blue = int(r.next());
    return rgba(red, green, blue, 255);
  });
}

inline TestImage alpha_ramp_image(uint32_t w, uint32_t h) {
  return make_test_image("alpha_ramp", w, h, [w, h](int x, int y) {
    return rgba(200 - y * 100 / int(h), 60 + x * 120 / int(w), 90, x * 255 / ramp_span(w));
  });
}

// Two flat colours split by lines at odd angles, plus text-like strokes.
inline TestImage hard_edges_image(uint32_t w, uint32_t h) {
  return make_test_image("hard_edges", w, h, [](int x, int y) {
    bool a = (x * 3 + y * 5) % 23 < 11;
    bool stroke = (x % 9 == 4) || (y % 13 == 6);
    if (stroke) return rgba(250, 250, 240, 255);
    return a ? rgba(200, 30, 40, 255) : rgba(20, 60, 180, 255);
  });
}

// Smooth shapes with fine grain, as in a photograph or a painted background.
inline TestImage photo_like_image(uint32_t w, uint32_t h) {
  TestLcg r{99};
  return make_test_image("photo", w, h, [&r, w, h](int x, int y) {
    int cx = x - int(w) / 3, cy = y - int(h) / 2;
    int d = (cx * cx + cy * cy) / int(w > 8 ? w / 8 : 1);
    int grain = int(r.next() % 13) - 6;
    return rgba(120 + (d % 90) + grain, 80 + (x * 90 / int(w)) + grain, 60 + ((x ^ y) & 31) + grain, 255);
  });
}

// Sprite-like cut-outs: hard colour edges with alpha edges of their own, and
// translucent grain (reaches modes 5 and 7).
inline TestImage translucent_image(uint32_t w, uint32_t h) {
  TestLcg r{31};
  return make_test_image("translucent", w, h, [&r](int x, int y) {
    int grain = int(r.next() % 40);
    if ((x / 4 + y / 4) % 2) return rgba(60 + grain, 120 + x, 200 - y, (x * 5 + y * 3) % 23 < 9 ? 0 : 255);
    return rgba(200 + grain / 2, 40 + grain, 90, 90 + ((x + y) % 4) * 40 + grain);
  });
}

inline TestImage flat_image(uint32_t w, uint32_t h) {
  return make_test_image("flat", w, h, [](int x, int y) {
    return (x / 64 + y / 64) % 2 ? rgba(30, 90, 150, 255) : rgba(200, 180, 40, 255);
  });
}

// 4x4 tiles of one colour each: mixed parities, extremes, translucent ones.
inline TestImage uniform_tiles_image() {
  static const uint32_t colours[16] = {rgba(0, 0, 0, 255),       rgba(255, 255, 255, 255), rgba(10, 20, 30, 40),
                                       rgba(255, 0, 0, 255),     rgba(1, 2, 3, 255),       rgba(128, 127, 126, 255),
                                       rgba(77, 151, 33, 0),     rgba(255, 255, 255, 0),   rgba(3, 250, 99, 128),
                                       rgba(200, 100, 50, 254),  rgba(17, 17, 17, 17),     rgba(0, 255, 0, 255),
                                       rgba(254, 1, 254, 1),     rgba(64, 64, 192, 255),   rgba(99, 98, 97, 96),
                                       rgba(12, 34, 56, 78)};
  return make_test_image("uniform", 16, 16, [](int x, int y) { return colours[(y / 4) * 4 + x / 4]; });
}

// The pictures of the golden hash: every family, odd sizes included.
inline std::vector<TestImage> golden_image_set() {
  std::vector<TestImage> set = {gradient_image(64, 64), noise_image(32, 32), alpha_ramp_image(64, 32),
                                hard_edges_image(64, 64), photo_like_image(48, 40), uniform_tiles_image(),
                                gradient_image(37, 23), noise_image(5, 3), alpha_ramp_image(1, 1)};
  return set;
}
