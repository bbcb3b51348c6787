// Checks every GPU back-end passes alike, through the wrappers of the active
// one: uniform targets, reading a pixel back, the shared table of draw cases,
// the replication of a resynchronised native frame, non-square textures and
// the bars around a picture in a window of another aspect.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gpu/draw_cases.h"
#include "gpu/gpu.h"
#include "host/gfx_settings.h"

namespace backend_checks {

// A visible top-level window with a 960 x 544 client area, made once per test program.
inline HWND test_window() {
  static const HWND window = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"HmGpuTest";
    RegisterClassW(&wc);
    RECT r = {0, 0, 960, 544};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    return CreateWindowExW(0, wc.lpszClassName, L"gpu test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  }();
  return window;
}

using draw_cases::rgba;

inline void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// Gives the test window a client area of w x h.
inline void set_client(int w, int h) {
  RECT r = {0, 0, w, h};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  SetWindowPos(test_window(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  pump();
}

inline int channel(u32 c, int i) { return (int)((c >> (8 * i)) & 0xFF); }

inline ::testing::AssertionResult near_rgba(u32 got, u32 want, int tolerance = 1) {
  for (int i = 0; i < 4; i++)
    if (std::abs(channel(got, i) - channel(want, i)) > tolerance) {
      char b[96];
      snprintf(b, sizeof b, "got %d,%d,%d,%d want %d,%d,%d,%d", channel(got, 0), channel(got, 1), channel(got, 2),
               channel(got, 3), channel(want, 0), channel(want, 1), channel(want, 2), channel(want, 3));
      return ::testing::AssertionFailure() << b;
    }
  return ::testing::AssertionSuccess();
}

// A target whose colour and depth are a uniform native frame.
inline int uniform_target(int w, int h, int n, u32 color, u16 depth) {
  int slot = gpu_target_create(w, h, n);
  if (slot < 0) return slot;
  std::vector<u32> c((size_t)w * h, color);
  std::vector<u16> z((size_t)w * h, depth);
  gpu_target_resync((u32)slot, c.data(), w, z.data(), w);
  return slot;
}

inline u32 pixel(int slot, int x, int y) {
  std::vector<u32> px;
  int w = 0, h = 0;
  if (!gpu_target_read((u32)slot, &px, &w, &h) || x >= w || y >= h) return 0xDEADBEEF;
  return px[(size_t)y * w + x];
}

// Every case of the table against its hand-worked colour; the number checked.
inline int check_draw_table() {
  int checked = 0;
  for (const draw_cases::DrawCase& c : draw_cases::table()) {
    if (c.needs_discard && !g_gpu_atest.load()) continue;  // the compiler here refused discard
    int slot = uniform_target(8, 8, 1, c.dst, c.dst_z);
    EXPECT_GE(slot, 0) << c.name;
    if (slot < 0) continue;
    u32 tex = c.texel ? gpu_tex_create(1, 1, &c.texel, 0) : 0;
    std::vector<GpuVertex> quad = draw_cases::full_quad(c.vc, c.z);
    if (c.wound_back)
      for (size_t i = 0; i + 2 < quad.size(); i += 3) std::swap(quad[i + 1], quad[i + 2]);
    if (c.prepare) {
      DrawState p = draw_cases::base_state();
      p.target = slot;
      c.prepare(p);
      gpu_draw(p, quad.data(), (int)quad.size());
    }
    DrawState s = draw_cases::base_state();
    s.target = slot;
    s.tex = tex;
    c.setup(s);
    gpu_draw(s, quad.data(), (int)quad.size());
    EXPECT_TRUE(near_rgba(pixel(slot, 4, 4), c.expect)) << c.name;
    if (tex) gpu_tex_free(tex);
    gpu_target_free((u32)slot);
    checked++;
  }
  return checked;
}

// A queued draw samples a texture that is freed before the draw reaches the
// GPU, and its id is handed out again at once: the draw still shows the freed one.
inline void check_free_draws_the_queued_batch_first() {
  const u32 red = rgba(255, 0, 0, 255), blue = rgba(0, 0, 255, 255);
  u32 tex = gpu_tex_create(1, 1, &red, 0);
  int slot = uniform_target(8, 8, 1, 0, 0);
  ASSERT_GE(slot, 0);
  DrawState s = draw_cases::texel_state(slot, tex, 1, 1);
  auto quad = draw_cases::full_quad(0xFFFFFFFF, 0);
  gpu_draw(s, quad.data(), 6);
  gpu_tex_free(tex);
  const u32 again = gpu_tex_create(1, 1, &blue, 0);
  EXPECT_EQ(again, tex) << "the id is reused";
  EXPECT_EQ(pixel(slot, 2, 2), red);
  gpu_tex_free(again);
  gpu_target_free((u32)slot);
}

// A 2 x 2 texture drawn over twice its size, nearest texel: each axis clamps
// or repeats by its own flag. Pixel (4, 0) reads u 2.25 (past the right
// edge), pixel (0, 4) reads v 2.25 (past the bottom).
inline void check_clamp_is_per_axis() {
  const u32 red = rgba(255, 0, 0, 255), green = rgba(0, 255, 0, 255), blue = rgba(0, 0, 255, 255);
  const u32 texels[4] = {red, green, blue, rgba(255, 255, 255, 255)};
  const u32 tex = gpu_tex_create(2, 2, texels, 0);
  int slot = uniform_target(8, 8, 1, 0, 0);
  ASSERT_GE(slot, 0);
  struct Case {
    int clamp_u, clamp_v;
    u32 right, below;
  };
  for (const Case c : {Case{1, 0, green, red}, Case{0, 1, red, blue}}) {
    SCOPED_TRACE(c.clamp_u ? "u clamps, v repeats" : "u repeats, v clamps");
    DrawState s = draw_cases::texel_state(slot, tex, 2, 2);
    s.clamp_u = c.clamp_u;
    s.clamp_v = c.clamp_v;
    auto quad = draw_cases::full_quad(0xFFFFFFFF, 0, 4, 4);
    gpu_draw(s, quad.data(), 6);
    EXPECT_TRUE(near_rgba(pixel(slot, 4, 0), c.right));
    EXPECT_TRUE(near_rgba(pixel(slot, 0, 4), c.below));
  }
  gpu_tex_free(tex);
  gpu_target_free((u32)slot);
}

// Draws into two targets in turn, nothing read between them: each lands in
// its own target, the second never in the first one's open pass.
inline void check_draws_into_two_targets_in_turn() {
  const u32 black = rgba(0, 0, 0, 255), red = rgba(255, 0, 0, 255), blue = rgba(0, 0, 255, 255);
  const int a = uniform_target(8, 8, 1, black, 0), b = uniform_target(8, 8, 1, black, 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  DrawState s = draw_cases::base_state();
  s.target = a;
  auto reds = draw_cases::full_quad(red, 0);
  gpu_draw(s, reds.data(), 6);
  s.target = b;
  auto blues = draw_cases::full_quad(blue, 0);
  gpu_draw(s, blues.data(), 6);
  EXPECT_TRUE(near_rgba(pixel(a, 4, 4), red)) << "the first target";
  EXPECT_TRUE(near_rgba(pixel(b, 4, 4), blue)) << "the second target";
  gpu_target_free((u32)a);
  gpu_target_free((u32)b);
}

// A draw still queued when a texture upload larger than any staging room
// follows: the draw keeps its own vertices.
inline void check_large_upload_keeps_the_queued_draw() {
  const u32 want = rgba(11, 22, 33, 255);
  int slot = uniform_target(8, 8, 1, 0, 0);
  ASSERT_GE(slot, 0);
  DrawState s = draw_cases::base_state();
  s.target = slot;
  auto quad = draw_cases::full_quad(want, 0);
  gpu_draw(s, quad.data(), 6);
  const int side = 4096;  // 64 MB in one level
  std::vector<u32> big((size_t)side * side, rgba(200, 50, 50, 128));
  const u32 tex = gpu_tex_create(side, side, big.data(), 0);
  EXPECT_NE(tex, 0u);
  EXPECT_EQ(pixel(slot, 4, 4), want);
  if (tex) gpu_tex_free(tex);
  gpu_target_free((u32)slot);
}

// A w x h target at scale n re-made from a native frame (rows `row` pixels
// apart): every target pixel is its native pixel.
inline void expect_resync_replicates(int w, int h, int n, const u32* c, const u16* z, int row) {
  int slot = gpu_target_create(w, h, n);
  ASSERT_GE(slot, 0);
  gpu_target_resync((u32)slot, c, row, z, row);
  std::vector<u32> px;
  int rw = 0, rh = 0;
  ASSERT_TRUE(gpu_target_read((u32)slot, &px, &rw, &rh));
  ASSERT_EQ(rw, w * n);
  ASSERT_EQ(rh, h * n);
  int wrong = 0;
  for (int y = 0; y < rh; y++)
    for (int x = 0; x < rw; x++) wrong += px[(size_t)y * rw + x] != c[(y / n) * row + x / n];
  EXPECT_EQ(wrong, 0);
  gpu_target_free((u32)slot);
}

// `bytes` of committed memory that end where a no-access page begins.
struct AtPageEnd {
  u8* area = nullptr;
  u8* start = nullptr;
  explicit AtPageEnd(size_t bytes) {
    const size_t page = 65536;  // at least a page, and bytes stay below it
    area = static_cast<u8*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_NOACCESS));
    if (area && VirtualAlloc(area, page, MEM_COMMIT, PAGE_READWRITE)) start = area + page - bytes;
  }
  AtPageEnd(const AtPageEnd&) = delete;
  AtPageEnd& operator=(const AtPageEnd&) = delete;
  ~AtPageEnd() {
    if (area) VirtualFree(area, 0, MEM_RELEASE);
  }
};

// A native frame whose last row ends where readable memory ends (a frame at
// the end of video memory): the resync reads h - 1 rows of the row length and
// w pixels, nothing after them.
inline void check_resync_reads_only_the_frame() {
  const int w = 8, h = 4, row = 16, n = 2;
  const size_t pixels = (size_t)(h - 1) * row + w;
  AtPageEnd color(pixels * 4), depth(pixels * 2);
  ASSERT_TRUE(color.start && depth.start);
  u32* c = reinterpret_cast<u32*>(color.start);
  u16* z = reinterpret_cast<u16*>(depth.start);
  for (size_t i = 0; i < pixels; i++) {
    c[i] = rgba((int)(i * 5 % 256), 40, (int)(i % 7) * 30, 255);
    z[i] = 100;
  }
  expect_resync_replicates(w, h, n, c, z, row);
}

// An 8 x 4 native frame at scale 3: every target pixel is its native pixel.
inline void check_resync_replicates() {
  const int w = 8, h = 4, n = 3;
  std::vector<u32> c(w * h);
  std::vector<u16> z(w * h, 100);
  for (int i = 0; i < w * h; i++) c[i] = rgba(i * 7, 255 - i * 5, i * 3, 200 + i);
  expect_resync_replicates(w, h, n, c.data(), z.data(), w);
}

// Non-square textures, one colour a row, drawn texel for pixel into a target
// of their size: every pixel shows its own row's colour. Rows are w pixels
// apart in the caller's pixels (rows taken h apart shear the picture and, for
// a tall texture, read past its last row: the pixels end where readable
// memory ends). Wide and tall, with and without mipmaps (their own uploads).
inline void check_non_square_textures_sample_as_themselves() {
  struct Case {
    int w, h;
    u8 mipmaps;
  };
  for (const Case c : {Case{64, 16, 0}, Case{64, 16, 1}, Case{16, 64, 0}, Case{16, 64, 1}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << (c.mipmaps ? " with mipmaps" : ""));
    auto row_colour = [](int y) { return rgba((u32)y * 4, 255 - (u32)y * 3, (u32)(y * 37) & 0xFF, 255); };
    AtPageEnd memory((size_t)c.w * c.h * 4);
    ASSERT_TRUE(memory.start);
    u32* texels = reinterpret_cast<u32*>(memory.start);
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) texels[y * c.w + x] = row_colour(y);
    const u32 tex = gpu_tex_create(c.w, c.h, texels, c.mipmaps);
    ASSERT_NE(tex, 0u);
    const int slot = uniform_target(c.w, c.h, 1, 0, 0);
    ASSERT_GE(slot, 0);
    DrawState s = draw_cases::texel_state(slot, tex, c.w, c.h);
    s.sc_x2 = c.w - 1;
    s.sc_y2 = c.h - 1;
    const float w = (float)c.w, h = (float)c.h;
    auto v = [](float x, float y) { return GpuVertex{x, y, 0, x, y, 1, 0xFFFFFFFF}; };
    const GpuVertex quad[6] = {v(0, 0), v(w, 0), v(0, h), v(w, 0), v(w, h), v(0, h)};
    gpu_draw(s, quad, 6);
    std::vector<u32> px;
    int rw = 0, rh = 0;
    ASSERT_TRUE(gpu_target_read((u32)slot, &px, &rw, &rh));
    ASSERT_EQ(rw, c.w);
    ASSERT_EQ(rh, c.h);
    int wrong = 0;
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++)
        if (px[(size_t)y * c.w + x] != row_colour(y) && wrong++ == 0)
          ADD_FAILURE() << "first wrong pixel (" << x << ", " << y << "): "
                        << near_rgba(px[(size_t)y * c.w + x], row_colour(y), 0).message();
    EXPECT_EQ(wrong, 0);
    gpu_tex_free(tex);
    gpu_target_free((u32)slot);
  }
}

// The picture in a window of another aspect: the bars beside or above and
// below it are opaque black, whatever the window's images held before (each
// first shows a white picture stretched over all of it). `last_picture` reads
// what the last present put in the window. Leaves the window at 960 x 544.
inline void check_bars_are_black(bool (*last_picture)(std::vector<u32>* pixels, int* width, int* height)) {
  struct Case {
    int win_w, win_h;
    int x, y, w, h;  // the 480 : 272 picture's rectangle, worked out by hand
  };
  // 1000 x 544: 960 x 544 at x 20. 960 x 700: 960 x 544 at y 78. 700 x 600: 700 x 396 at y 102.
  const Case cases[] = {{1000, 544, 20, 0, 960, 544}, {960, 700, 0, 78, 960, 544}, {700, 600, 0, 102, 700, 396}};
  const u32 black = rgba(0, 0, 0, 255), grey = rgba(0x60, 0x70, 0x80, 255);
  std::vector<u32> white(480 * 272, 0x00FFFFFF), picture(480 * 272, 0x00607080);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.win_w << " x " << c.win_h);
    set_client(c.win_w, c.win_h);
    g_gfx.filter = 0;
    g_gfx.aspect = 1;  // stretched: no bars
    for (int i = 0; i < 8; i++) gpu_present_pixels(white.data(), 480, 272);  // more than the images
    g_gfx.aspect = 0;
    gpu_present_pixels(picture.data(), 480, 272);
    std::vector<u32> px;
    int w = 0, h = 0;
    ASSERT_TRUE(last_picture(&px, &w, &h));
    ASSERT_EQ(w, c.win_w);
    ASSERT_EQ(h, c.win_h);
    int wrong_bar = 0, wrong_picture = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const u32 got = px[(size_t)y * w + x] | 0xFF000000u;  // the window ignores alpha
        const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
        if (got == (inside ? grey : black)) continue;
        if ((inside ? wrong_picture : wrong_bar)++ == 0)
          ADD_FAILURE() << (inside ? "picture" : "bar") << " pixel (" << x << ", " << y << "): "
                        << near_rgba(got, inside ? grey : black, 0).message();
      }
    EXPECT_EQ(wrong_bar, 0);
    EXPECT_EQ(wrong_picture, 0);
  }
  set_client(960, 544);
}

// The overlay (1920 x 1088, the size of the largest window it is made for) is
// filtered as it is scaled: in the 960 x 544 window every pixel falls between
// an overlay column of half-transparent blue and a clear one, so a bilinear
// sample is their even mix, the same on every pixel. Nearest sampling shows
// whole columns of one or the other instead.
inline void check_overlay_is_filtered(bool (*last_picture)(std::vector<u32>* pixels, int* width, int* height)) {
  set_client(960, 544);
  g_gfx.filter = 0;
  g_gfx.aspect = 0;
  std::vector<u32> picture(480 * 272, 0x001E3C5A);  // 0x00RRGGBB: (30, 60, 90)
  std::vector<u32> overlay((size_t)1920 * 1088, 0);
  for (int y = 0; y < 1088; y++)
    for (int x = 0; x < 1920; x += 2) overlay[(size_t)y * 1920 + x] = rgba(0, 0, 255, 128);
  gpu_overlay(overlay.data());
  gpu_present_pixels(picture.data(), 480, 272);
  gpu_overlay(nullptr);
  std::vector<u32> px;
  int w = 0, h = 0;
  ASSERT_TRUE(last_picture(&px, &w, &h));
  ASSERT_EQ(w, 960);
  ASSERT_EQ(h, 544);
  // The mixed texel: rgb (0, 0, 127.5), alpha 64; over the picture with that
  // alpha: 30 * 191/255, 60 * 191/255, 127.5 * 64/255 + 90 * 191/255.
  const u32 want = rgba(22, 45, 99, 255);
  int wrong = 0;
  for (int y = 100; y < 110; y++)
    for (int x = 0; x < w; x++) {
      const u32 got = px[(size_t)y * w + x] | 0xFF000000u;
      if (!near_rgba(got, want, 3) && wrong++ == 0)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << near_rgba(got, want, 3).message();
    }
  EXPECT_EQ(wrong, 0);
}

// Started again on another window while running (the window made again, as
// a switch to or from fullscreen can do): the pictures go to the new window,
// at its size, and back to the first one when started on it again.
inline void check_init_on_another_window(bool (*last_picture)(std::vector<u32>* pixels, int* width, int* height)) {
  RECT r = {0, 0, 640, 360};
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  HWND other = CreateWindowExW(0, L"STATIC", L"outra", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(other);
  pump();
  const struct {
    HWND window;
    int w, h;
  } cases[] = {{other, 640, 360}, {test_window(), 960, 544}};
  std::vector<u32> picture(480 * 272, 0x00406080), px;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    ASSERT_TRUE(gpu_init(c.window));
    gpu_present_pixels(picture.data(), 480, 272);
    int w = 0, h = 0;
    ASSERT_TRUE(last_picture(&px, &w, &h));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(px[(size_t)(h / 2) * w + w / 2] | 0xFF000000u, rgba(0x40, 0x60, 0x80, 255));
  }
  DestroyWindow(other);
}

// A picture scaled up 2x with Bilinear blends neighbouring pixels. A one-pixel
// checkerboard sampled at (300, 300) of the window falls at source (150.25,
// 150.25): weights 3/4 and 1/4 each way, white on the two off-diagonal texels,
// so 2 x 3/16 = 0.375 of white, grey 96. Point sampling shows black or white.
inline void check_bilinear_upscale_blends(bool (*last_picture)(std::vector<u32>* pixels, int* width, int* height)) {
  set_client(960, 544);
  g_gfx.aspect = 0;
  std::vector<u32> board(480 * 272);
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) board[(size_t)y * 480 + x] = (x + y) % 2 ? 0x00FFFFFF : 0;
  const struct {
    int filter;
    u32 want;
  } cases[] = {{2, rgba(96, 96, 96, 255)}, {0, rgba(0, 0, 0, 255)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    g_gfx.filter = c.filter;
    gpu_present_pixels(board.data(), 480, 272);
    std::vector<u32> px;
    int w = 0, h = 0;
    ASSERT_TRUE(last_picture(&px, &w, &h));
    ASSERT_EQ(w, 960);
    EXPECT_TRUE(near_rgba(px[(size_t)300 * w + 300] | 0xFF000000u, c.want, 3));
  }
  g_gfx.filter = 0;
}

// A software picture whose height alone changes (480 x 272, 480 x 136, then
// 480 x 272 again) is shown whole each time, at its own size. Every frame
// lies at the start of a 480 x 272 buffer whose rows past the frame hold
// another colour, so an image kept from a taller frame shows that colour, and
// one kept from a shorter frame or an earlier frame shows the old rows.
inline void check_present_pixels_follows_the_height(bool (*last_picture)(std::vector<u32>* pixels, int* width,
                                                                         int* height)) {
  set_client(960, 544);
  g_gfx.filter = 0;
  g_gfx.aspect = 1;  // stretched over the window: its upper half is the frame's upper half
  struct Frame {
    int h;
    u32 top, bottom;  // 0x00RRGGBB
  };
  const u32 past = 0x00F00F0F;  // the rows after the frame
  const Frame frames[] = {{272, 0x00102030, 0x00405060}, {136, 0x00708090, 0x00A0B0C0}, {272, 0x00C0D0E0, 0x00203040}};
  auto as_rgba = [](u32 xrgb) { return rgba(xrgb >> 16 & 0xFF, xrgb >> 8 & 0xFF, xrgb & 0xFF, 255); };
  for (const Frame& f : frames) {
    SCOPED_TRACE(testing::Message() << "480 x " << f.h);
    std::vector<u32> buffer(480 * 272, past);
    for (int y = 0; y < f.h; y++)
      for (int x = 0; x < 480; x++) buffer[(size_t)y * 480 + x] = y < f.h / 2 ? f.top : f.bottom;
    gpu_present_pixels(buffer.data(), 480, f.h);
    std::vector<u32> px;
    int w = 0, h = 0;
    ASSERT_TRUE(last_picture(&px, &w, &h));
    ASSERT_EQ(w, 960);
    ASSERT_EQ(h, 544);
    for (int y : {8, 260}) EXPECT_TRUE(near_rgba(px[(size_t)y * w + 480] | 0xFF000000u, as_rgba(f.top), 0)) << y;
    for (int y : {284, 536}) EXPECT_TRUE(near_rgba(px[(size_t)y * w + 480] | 0xFF000000u, as_rgba(f.bottom), 0)) << y;
  }
  g_gfx.aspect = 0;
}

// A resync leaves the target's stencil at 0 whatever was written before it:
// after a draw that wrote 0x42 and a resync, an "equal 0x42" draw leaves the
// native colour and an "equal 0" draw covers it.
inline void check_resync_clears_the_stencil() {
  ASSERT_TRUE(gpu_has_stencil());
  const u32 black = rgba(0, 0, 0, 255);
  const int slot = uniform_target(8, 8, 1, black, 0);
  ASSERT_GE(slot, 0);
  auto quad = draw_cases::full_quad(0xFFFFFFFF, 0);
  DrawState s = draw_cases::base_state();
  s.target = slot;
  draw_cases::stencil_write(s, 2, 0x42);
  gpu_draw(s, quad.data(), 6);
  std::vector<u32> c(64, black);
  std::vector<u16> z(64, 0);
  gpu_target_resync((u32)slot, c.data(), 8, z.data(), 8);
  const struct {
    int sref;
    u32 color, want;
  } cases[] = {{0x42, rgba(0, 255, 0, 255), black}, {0, rgba(255, 0, 0, 255), rgba(255, 0, 0, 255)}};
  for (const auto& e : cases) {
    SCOPED_TRACE(e.sref);
    s = draw_cases::base_state();
    s.target = slot;
    draw_cases::stencil_equal(s, e.sref);
    quad = draw_cases::full_quad(e.color, 0);
    gpu_draw(s, quad.data(), 6);
    EXPECT_EQ(pixel(slot, 4, 4), e.want);
  }
  gpu_target_free((u32)slot);
}

// The capture ring keeps its length but not its images when a store needs
// images of another size: at length 4 a scale-1 target gives 8 x 8 images and
// a scale-4 one 16 x 16 (half its size), so the ring is made again and holds
// only the new image. A scale-2 target gives 16 x 16 too: the ring stays.
inline void check_ring_follows_the_image_size() {
  const u32 first = rgba(200, 10, 10, 255), second = rgba(10, 10, 200, 255);
  const struct {
    int n1, n2;
    int w1, w2;
    bool kept;
  } cases[] = {{1, 4, 8, 16, false}, {2, 4, 16, 16, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "N = " << c.n1 << ", then N = " << c.n2);
    const int a = uniform_target(8, 8, c.n1, first, 0), b = uniform_target(8, 8, c.n2, second, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    std::vector<u32> px;
    int w = 0, h = 0;
    ASSERT_TRUE(gpu_ring_store((u32)a, 0, 4));
    ASSERT_TRUE(gpu_ring_read(0, &px, &w, &h));
    EXPECT_EQ(w, c.w1);
    ASSERT_TRUE(gpu_ring_store((u32)b, 1, 4));
    EXPECT_EQ(gpu_ring_read(0, &px, &w, &h), c.kept);
    ASSERT_TRUE(gpu_ring_read(1, &px, &w, &h));
    EXPECT_EQ(w, c.w2);
    EXPECT_EQ(h, c.w2);
    ASSERT_EQ(px.size(), (size_t)w * h);
    int wrong = 0;
    for (u32 p : px) wrong += p != second;
    EXPECT_EQ(wrong, 0);
    gpu_target_free((u32)a);
    gpu_target_free((u32)b);
  }
}

// No device, no stencil: after shutdown the back-end says draws may not use
// it, and says they may again once started.
inline void check_no_stencil_without_a_device() {
  EXPECT_TRUE(gpu_has_stencil());
  gpu_shutdown();
  EXPECT_FALSE(gpu_has_stencil());
  ASSERT_TRUE(gpu_init(test_window()));
  EXPECT_TRUE(gpu_has_stencil());
}

// A mipmapped texture drawn smaller than itself samples its smaller levels:
// a 16 x 16 checkerboard of black and white texels on 4 x 4 pixels (four
// texels a pixel, so level 2) shows the grey every level past the first
// averages to, with either filter. Level 0 alone shows black or white.
inline void check_minified_texture_samples_its_smaller_levels() {
  std::vector<u32> board(16 * 16);
  for (int i = 0; i < 16 * 16; i++) board[i] = (i % 16 + i / 16) % 2 ? rgba(255, 255, 255, 255) : rgba(0, 0, 0, 255);
  const u32 tex = gpu_tex_create(16, 16, board.data(), 1);
  ASSERT_NE(tex, 0u);
  const int slot = uniform_target(8, 8, 1, rgba(255, 0, 0, 255), 0);
  ASSERT_GE(slot, 0);
  for (int linear : {0, 1}) {
    SCOPED_TRACE(linear ? "bilinear" : "nearest");
    DrawState s = draw_cases::texel_state(slot, tex, 16, 16);
    s.linear = linear;
    auto quad = draw_cases::full_quad(0xFFFFFFFF, 0, 16, 16, 4);
    gpu_draw(s, quad.data(), 6);
    for (int xy : {1, 2}) EXPECT_TRUE(near_rgba(pixel(slot, xy, xy), rgba(128, 128, 128, 255), 2)) << xy;
  }
  gpu_tex_free(tex);
  gpu_target_free((u32)slot);
}

// A target narrower and lower than the native frame (256 x 128 at 2x) read
// back as the native frame: its own part is each native pixel again, and the
// boxes past its edge repeat its last column and row, so native pixel (x, y)
// is the target's (min(x, 255), min(y, 127)).
inline void check_native_down_repeats_the_edge() {
  const int w = 256, h = 128;
  std::vector<u32> color((size_t)w * h);
  std::vector<u16> depth((size_t)w * h, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) color[(size_t)y * w + x] = rgba(x, y * 2, 255 - x, 255);
  const int slot = gpu_target_create(w, h, 2);
  ASSERT_GE(slot, 0);
  gpu_target_resync((u32)slot, color.data(), w, depth.data(), w);
  const int index = gpu_native_down((u32)slot);
  ASSERT_GE(index, 0);
  std::vector<u32> frame(480 * 272);
  ASSERT_TRUE(gpu_native_fetch(index, frame.data()));
  int wrong = 0;
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 480; x++) {
      const u32 want = color[(size_t)std::min(y, h - 1) * w + std::min(x, w - 1)];
      const u32 got = frame[(size_t)y * 480 + x];
      if (got != want && wrong++ == 0)
        ADD_FAILURE() << "native pixel (" << x << ", " << y << "): " << near_rgba(got, want, 0).message();
    }
  EXPECT_EQ(wrong, 0);
  gpu_target_free((u32)slot);
}

// A reduction by a fractional factor takes the next whole number of samples.
// A 1200 x 272 picture of alternating columns (black, white, black, ...) into
// a 480 x 272 window: k = 2.5, so each pixel averages 3 x 3 bilinear samples
// 5/6 of a column apart around its centre, source column 2.5x + 1.25. At x =
// 10 (26.25) the samples fall at 25.42, 26.25 and 27.08, white by 0.917, 0.25
// and 0.583 of their bilinear mix: 148.75 on average; x = 12 (31.25) is the
// complement, 106.25; pairs of pixels alternate between the two. Two samples
// (k cut to 2) would give 159.4 and 95.6 instead.
inline void check_fractional_reduction_takes_whole_samples(
    bool (*last_picture)(std::vector<u32>* pixels, int* width, int* height)) {
  set_client(480, 272);
  g_gfx.filter = 2;
  g_gfx.aspect = 0;
  std::vector<u32> columns(1200 * 272);
  for (int y = 0; y < 272; y++)
    for (int x = 0; x < 1200; x++) columns[(size_t)y * 1200 + x] = x % 2 ? 0x00FFFFFF : 0;
  gpu_present_pixels(columns.data(), 1200, 272);
  std::vector<u32> px;
  int w = 0, h = 0;
  ASSERT_TRUE(last_picture(&px, &w, &h));
  ASSERT_EQ(w, 480);
  ASSERT_EQ(h, 272);
  int wrong = 0;
  for (int x = 8; x < 472; x++) {
    const u32 grey = x / 2 % 2 ? 149 : 106;
    const u32 want = rgba(grey, grey, grey, 255), got = px[(size_t)136 * w + x] | 0xFF000000u;
    if (!near_rgba(got, want, 3) && wrong++ == 0)
      ADD_FAILURE() << "pixel (" << x << ", 136): " << near_rgba(got, want, 3).message();
  }
  EXPECT_EQ(wrong, 0);
  set_client(960, 544);
  g_gfx.filter = 0;
}

// An atlas sprite narrower than a texel samples its centre line: the sprite
// is the line u = 1 of a texture red, green, blue, white, so the clamp's upper
// bound (u 0.5, texel 0's centre) falls below its lower one (u 1.5, texel 1's
// centre) and the lower one holds: green everywhere, nearest or bilinear.
inline void check_atlas_sprite_narrower_than_a_texel() {
  const u32 green = rgba(0, 255, 0, 255);
  const u32 texels[4] = {rgba(255, 0, 0, 255), green, rgba(0, 0, 255, 255), rgba(255, 255, 255, 255)};
  const u32 tex = gpu_tex_create(4, 1, texels, 0);
  const int slot = uniform_target(8, 8, 1, 0, 0);
  ASSERT_GE(slot, 0);
  DrawState s = draw_cases::texel_state(slot, tex, 4, 1);
  s.atlas = 1;
  s.uvr[0] = s.uvr[2] = 1;
  s.uvr[3] = 1;
  const std::vector<GpuVertex> quad = draw_cases::full_quad(rgba(255, 255, 255, 255), 0, 4, 1);
  for (int linear : {0, 1}) {
    SCOPED_TRACE(linear);
    s.linear = linear;
    gpu_draw(s, quad.data(), 6);
    for (int x : {0, 4, 7}) EXPECT_TRUE(near_rgba(pixel(slot, x, 4), green)) << x;
  }
  gpu_tex_free(tex);
  gpu_target_free((u32)slot);
}

}  // namespace backend_checks
