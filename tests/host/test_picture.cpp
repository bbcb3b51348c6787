// The frame step's picture work: pixel formats, the frame's extent against the
// committed memory, loading-screen detection, the overlay image and its key,
// and the test-switch parsers.
#include <gtest/gtest.h>

#include <vector>

#include "host/frame_step.h"
#include "host/picture.h"
#include "runtime/fake_guest.h"

namespace {

TEST(Picture, PixelFormatsConvertByTheirFormulas) {
  struct Case {
    u32 format, raw, want;
  };
  const Case cases[] = {
      {3, 0xFF102030, 0x302010},  // 8888: R byte 0, G byte 1, B byte 2
      {0, 0x001F, 0xFF0000},      // 565 red full
      {0, 0x07E0, 0x00FF00},      // 565 green full
      {0, 0xF800, 0x0000FF},      // 565 blue full
      {0, 0x0020, 0x000400},      // 565 green 1 -> 255 / 63 = 4
      {1, 0x001F, 0xFF0000},      // 5551: five red bits -> 255
      {1, 0x03E0, 0x00FF00},      // 5551 green
      {1, 0x7C00, 0x0000FF},      // 5551 blue
      {1, 0x8000, 0x000000},      // 5551 alpha only
      {2, 0x0008, 0x880000},      // 4444: red nibble 8 -> 136
      {2, 0x0F00, 0x0000FF},      // 4444 blue
      {2, 0x00F0, 0x00FF00},      // 4444 green
  };
  for (const Case& c : cases) EXPECT_EQ(guest_pixel_rgb(c.format, c.raw), c.want) << c.format << " " << c.raw;
}

TEST(Picture, ConvertsAFrameWithItsStride) {
  use_fake_guest_memory();
  const u32 fb = 0x04000000, stride = 512;
  guest_write32(fb, 0x00112233);                      // row 0, x 0
  guest_write32(fb + (stride * 5 + 7) * 4, 0xFF0000FF);  // row 5, x 7: red
  std::vector<u32> out(kPicW * kPicH, 0xDEAD);
  ASSERT_TRUE(convert_frame(fb, stride, 3, out.data()));
  EXPECT_EQ(out[0], 0x332211u);
  EXPECT_EQ(out[5 * kPicW + 7], 0xFF0000u);
  guest_write16(0x04100000 + (stride * 2 + 3) * 2, 0x001F);
  ASSERT_TRUE(convert_frame(0x04100000, stride, 0, out.data()));
  EXPECT_EQ(out[2 * kPicW + 3], 0xFF0000u);
}

// Each format's frame loop reads every pixel at its own place and converts it
// as the single-pixel rule above does (whose values are worked by hand).
TEST(Picture, EveryFormatConvertsEachPixelAsTheSinglePixelRule) {
  use_fake_guest_memory();
  const u32 fb = 0x04000000, stride = 488;
  u32 seed = 77;
  for (u32 a = fb; a < fb + stride * kPicH * 4; a += 4) guest_write32(a, seed = seed * 1664525u + 1013904223u);
  std::vector<u32> out(kPicW * kPicH);
  for (u32 format = 0; format < 4; format++) {
    ASSERT_TRUE(convert_frame(fb, stride, format, out.data()));
    const u32 bpp = format == 3 ? 4 : 2;
    int wrong = 0;
    for (int y = 0; y < kPicH; y++)
      for (int x = 0; x < kPicW; x++) {
        const u32 at = fb + ((u32)y * stride + (u32)x) * bpp;
        const u32 raw = bpp == 4 ? guest_read32(at) : guest_read16(at);
        if (out[(size_t)y * kPicW + x] != guest_pixel_rgb(format, raw) && wrong++ < 3)
          ADD_FAILURE() << "format " << format << " at " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0) << "format " << format;
  }
}

// The scaled frame converted in bands equals the pixel-by-pixel conversion, row
// padding skipped; one pixel worked by hand.
TEST(Picture, ScaledFrameConvertsInBandsAsPixelByPixel) {
  const int w = 150, h = 97, row = 160;
  std::vector<u32> src((size_t)row * h);
  u32 s = 5;
  for (u32& p : src) {
    s = s * 1664525u + 1013904223u;
    p = s ^ (s >> 13);
  }
  src[(size_t)2 * row + 3] = 0x80C0FF01;  // A 80, B C0, G FF, R 01
  std::vector<u32> out((size_t)w * h, 0xDEAD);
  convert_scaled_frame(src.data(), w, h, row, out.data());
  EXPECT_EQ(out[(size_t)2 * w + 3], 0x01FFC0u);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const u32 p = src[(size_t)y * row + x];
      const u32 want = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
      ASSERT_EQ(out[(size_t)y * w + x], want) << x << " " << y;
    }
}

TEST(Picture, GpuReadBackAndMovieRowsBecomeThePicture) {
  // A 4x read-back keeps its size; bytes R, G, B, A become 0x00RRGGBB.
  std::vector<u32> rgba((size_t)1920 * 1088, 0xFF302010), out;
  rgba[1919] = 0x80FF0000;  // blue, half alpha
  picture_from_rgba(rgba, &out);
  ASSERT_EQ(out.size(), rgba.size());
  EXPECT_EQ(out[0], 0x102030u);
  EXPECT_EQ(out[1919], 0x0000FFu);
  // A 3 x 2 frame inside rows 5 pixels apart.
  const u32 rows[10] = {1, 2, 3, 0xEE, 0xEE, 4, 5, 6, 0xEE, 0xEE};
  picture_from_rows(rows, 3, 2, 5, &out);
  EXPECT_EQ(out, (std::vector<u32>{1, 2, 3, 4, 5, 6}));
}

TEST(Picture, FramesReachingPastCommittedMemoryAreRefused) {
  use_fake_guest_memory();
  EXPECT_EQ(frame_extent_bytes(512, 3), 271ull * 512 * 4 + 480 * 4);
  EXPECT_EQ(frame_extent_bytes(512, 1), 271ull * 512 * 2 + 480 * 2);
  std::vector<u32> out(kPicW * kPicH, 7);
  // Video memory is 2 MiB: a 512-stride 8888 frame fits at its start, not at its last 100 KiB.
  EXPECT_TRUE(convert_frame(0x04000000, 512, 3, out.data()));
  std::fill(out.begin(), out.end(), 7);
  EXPECT_FALSE(convert_frame(0x041E0000, 512, 3, out.data()));
  EXPECT_FALSE(convert_frame(0x00000000, 512, 3, out.data()));         // nothing committed there
  EXPECT_FALSE(convert_frame(0x08000000, 0xFFFFFFFF, 3, out.data()));  // a stride no frame can have
  EXPECT_FALSE(convert_frame(0x04000000, 512, 7, out.data()));         // no such format
  for (u32 p : out) ASSERT_EQ(p, 7u);  // untouched
  EXPECT_TRUE(guest_range_committed(0x09FFFFFF, 1));
  EXPECT_FALSE(guest_range_committed(0x09FFFFFF, 2));
  EXPECT_TRUE(guest_range_committed(0x48800000, 4));  // masked into main memory
}

std::vector<u32> black() { return std::vector<u32>(kPicW * kPicH, 0); }

TEST(Picture, LoadingDetectionCountsLitSamples) {
  std::vector<u32> f = black();
  EXPECT_TRUE(is_loading_frame(loading_samples(f.data())));  // black counts
  // A small animation in the lower-right corner.
  for (int y = 200; y < 220; y++)
    for (int x = 400; x < 440; x++) f[y * kPicW + x] = 0x808080;
  LoadingSamples s = loading_samples(f.data());
  EXPECT_EQ(s.inside, 10 * 20);
  EXPECT_EQ(s.outside, 0);
  EXPECT_TRUE(is_loading_frame(s));
  // Odd rows and columns are not sampled; a channel of 24 is not lit, 25 is.
  f[1 * kPicW + 1] = 0xFFFFFF;
  f[0 * kPicW + 0] = 0x181818;
  EXPECT_TRUE(is_loading_frame(loading_samples(f.data())));
  f[0 * kPicW + 2] = 0x000019;
  s = loading_samples(f.data());
  EXPECT_EQ(s.outside, 1);
  EXPECT_FALSE(is_loading_frame(s));
  // The alpha byte of a read-back frame never lights a sample.
  std::vector<u32> rb = black();
  for (u32& p : rb) p = 0xFF000000;
  EXPECT_TRUE(is_loading_frame(loading_samples(rb.data())));
  // The corner full of light: 1500 lit samples inside is too many.
  std::vector<u32> corner = black();
  int lit = 0;
  for (int y = 150; y < kPicH && lit < 1500; y += 2)
    for (int x = 360; x < kPicW && lit < 1500; x += 2, lit++) corner[y * kPicW + x] = 0xFFFFFF;
  EXPECT_EQ(loading_samples(corner.data()).inside, 1500);
  EXPECT_FALSE(is_loading_frame(loading_samples(corner.data())));
  corner[150 * kPicW + 360] = 0;  // 1499: still a loading picture
  EXPECT_TRUE(is_loading_frame(loading_samples(corner.data())));
  // The corner starts at column 360 and row 150: a lit sample left of it or above it is outside.
  for (const auto& [x, y] : {std::pair{358, 200}, std::pair{400, 148}}) {
    std::vector<u32> g = black();
    g[(size_t)y * kPicW + x] = 0xFFFFFF;
    EXPECT_EQ(loading_samples(g.data()).outside, 1) << x << "," << y;
  }
}

TEST(Picture, TwelfthLoadingFrameInARowBlacksOut) {
  u32 count = 0;
  for (int i = 1; i <= 11; i++) EXPECT_FALSE(loading_update(&count, true, true, false)) << i;
  EXPECT_EQ(count, 11u);
  EXPECT_TRUE(loading_update(&count, true, true, false));  // 12th
  EXPECT_GE(count, kLoadingFastForward);
  EXPECT_FALSE(loading_update(&count, true, false, false));  // read back from the GPU: nothing to black out
  EXPECT_FALSE(loading_update(&count, true, true, true));    // HM_NO_LOADING_FF
  EXPECT_FALSE(loading_update(&count, false, true, false));
  EXPECT_EQ(count, 0u);
}

TEST(Picture, OverlayKeys) {
  const u64 k = fps_overlay_key(59.94, 16.68);
  EXPECT_EQ(k, (1ull << 63) | (599ull << 24) | 166ull);
  EXPECT_EQ(fps_overlay_key(59.99, 16.68), k);  // same tenths: same image
  EXPECT_NE(fps_overlay_key(60.0, 16.68), k);
  EXPECT_EQ(scene_overlay_key(5), (1ull << 62) | 5);
  EXPECT_EQ(combined_overlay_key(k, 3), k ^ (3ull << 32) ^ (1ull << 61));
  EXPECT_NE(combined_overlay_key(k, 3), combined_overlay_key(k, 4));
}

TEST(Picture, OverlayLayerBecomesTheEnlargedArgbImage) {
  std::vector<u32> layer = black();
  layer[240 * kPicW + 10] = 0x112233;  // inside the box, lit
  layer[10 * kPicW + 200] = 0xFFFFFF;  // outside the box, lit
  std::vector<u32> img;
  overlay_from_layer(layer.data(), &img);
  ASSERT_EQ(img.size(), (size_t)kOverlayW * kOverlayH);
  auto at = [&](int x, int y) { return img[(size_t)y * kOverlayW + x]; };
  EXPECT_EQ(at(40, 960), 0xFF332211u);  // red and blue exchanged, opaque
  EXPECT_EQ(at(43, 963), 0xFF332211u);
  EXPECT_EQ(at(44, 960), 0xC0000000u);  // black in the box: the veil
  EXPECT_EQ(at(800, 40), 0xFFFFFFFFu);
  EXPECT_EQ(at(0, 0), 0u);              // black elsewhere: transparent
  EXPECT_EQ(at(1919, 1087), 0u);
  EXPECT_EQ(at(2 * 4, 234 * 4), 0xC0000000u);
  EXPECT_EQ(at(104 * 4, 234 * 4), 0u);
  // The box's last column and row are veiled too, the ones beyond it not.
  EXPECT_EQ(at(103 * 4 + 3, 269 * 4 + 3), 0xC0000000u);
  EXPECT_EQ(at(103 * 4, 270 * 4), 0u);
  EXPECT_EQ(at(1 * 4 + 3, 250 * 4), 0u);
  EXPECT_EQ(at(50 * 4, 233 * 4 + 3), 0u);
}

TEST(Picture, OverlayBlendsOverPicturesOfAnySize) {
  std::vector<u32> overlay((size_t)kOverlayW * kOverlayH, 0);
  auto put = [&](int x, int y, u32 v) { overlay[(size_t)y * kOverlayW + x] = v; };
  put(0, 0, 0xFF0000FF);      // opaque red (red in the low byte)
  put(4, 0, 0x80FF0000);      // half blue
  put(1916, 1084, 0x40FFFFFF);
  put(2, 0, 0xFF00FF00);      // between samples at 480 wide: never read
  std::vector<u32> pic(kPicW * kPicH, 0x00204060);
  overlay_blend_over(pic.data(), kPicW, kPicH, overlay.data());
  EXPECT_EQ(pic[0], 0x00FF0000u) << "red, as 0x00RRGGBB";
  // 0x20 * 127 / 255 = 15, 0x40 * 127 / 255 = 31, (0x60 * 127 + 255 * 128) / 255 = 175
  EXPECT_EQ(pic[1], 0x000F1FAFu);
  // a = 0x40: (0x20 * 191 + 255 * 64) / 255 = 87, (0x40 * 191 + 16320) / 255 = 111, (0x60 * 191 + 16320) / 255 = 135
  EXPECT_EQ(pic[(size_t)271 * kPicW + 479], 0x00576F87u);
  EXPECT_EQ(pic[2], 0x00204060u) << "transparent leaves the picture";
  std::vector<u32> big(1920 * 1088, 0x00204060);
  overlay_blend_over(big.data(), 1920, 1088, overlay.data());
  EXPECT_EQ(big[2], 0x0000FF00u) << "one to one at the canvas size";
  std::vector<u32> odd(7 * 3, 0);
  overlay_blend_over(odd.data(), 7, 3, overlay.data());
  EXPECT_EQ(odd[0], 0x00FF0000u);
}

// Every channel pair under every alpha: the same as the plain division.
TEST(Picture, OverlayMixEqualsThePlainDivisionForEveryInput) {
  long wrong = 0;
  u32 first_wrong = 0;
  for (u32 a = 0; a < 256; a++)
    for (u32 p = 0; p < 256; p++)
      for (u32 o = 0; o < 256; o++)
        if (overlay_mix(p, o, a) != (p * (255 - a) + o * a) / 255 && wrong++ == 0) first_wrong = a << 16 | p << 8 | o;
  EXPECT_EQ(wrong, 0) << std::hex << "alpha, picture, overlay " << first_wrong;
}

// Each canvas column a colour of its own: every picture column takes the
// column x * 1920 / width, at widths below, at and above the canvas's.
TEST(Picture, OverlayColumnsSampledAtEveryWidth) {
  std::vector<u32> overlay((size_t)kOverlayW * kOverlayH);
  for (size_t i = 0; i < overlay.size(); i++) overlay[i] = 0xFF000000 | (u32)(i % kOverlayW);
  for (int width : {1, 7, 479, 480, 481, 960, 1919, 1920, 1921, 2880, 3840}) {
    std::vector<u32> pic((size_t)width * 2, 0);
    overlay_blend_over(pic.data(), width, 2, overlay.data());
    for (int x = 0; x < width; x++) {
      const u32 col = (u32)((u64)x * kOverlayW / (u64)width);
      // The column number sits in the canvas's red and green bytes: red moves to bits 16-23.
      const u32 want = (col & 0xFF) << 16 | (col & 0xFF00);
      ASSERT_EQ(pic[(size_t)width + x], want) << width << " " << x;
    }
  }
}

TEST(Picture, PokeListParses) {
  std::vector<PokeEntry> e = parse_poke_list("600:8800010:60,601;9A0000b 7");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].frame, 600u);
  EXPECT_EQ(e[0].addr, 0x08800010u);
  EXPECT_EQ(e[0].value, 60u);
  EXPECT_EQ(e[1].frame, 601u);
  EXPECT_EQ(e[1].addr, 0x9A0000Bu);
  EXPECT_EQ(e[1].value, 7u);
  EXPECT_EQ(parse_poke_list("5:10:1 6:20:2").size(), 1u);  // no comma: parsing stops
  EXPECT_TRUE(parse_poke_list("5:10").empty());
  EXPECT_TRUE(parse_poke_list(nullptr).empty());
  EXPECT_TRUE(parse_poke_list("").empty());
}

TEST(Picture, VramRectParses) {
  VramRect r;
  ASSERT_TRUE(parse_vram_rect("4000000,512,480,272", &r));
  EXPECT_EQ(r.addr, 0x04000000u);
  EXPECT_EQ(r.stride, 512u);
  EXPECT_EQ(vram_rect_bytes(r), (271ull * 512 + 480) * 4);
  EXPECT_FALSE(parse_vram_rect("4000000,512,0,272", &r));
  EXPECT_FALSE(parse_vram_rect("4000000,512,1025,272", &r));
  EXPECT_FALSE(parse_vram_rect("4000000,512,480", &r));
  EXPECT_FALSE(parse_vram_rect(nullptr, &r));
}

TEST(FrameStep, FastForwardKeepsASteadyPhase) {
  const int64_t f = 1000000;  // ticks per second
  int64_t wait = 0;
  // 4x: 240 steps per second.
  int64_t d = ff_next_deadline(0, 5000, f, 4, &wait);
  EXPECT_EQ(wait, 0);
  EXPECT_EQ(d, 5000 + f / 240);
  // A 1 ms step: wait for the deadline, then the next one follows from it.
  int64_t d2 = ff_next_deadline(d, 6000, f, 4, &wait);
  EXPECT_EQ(wait, d);
  EXPECT_EQ(d2, d + f / 240);
  // Late by less than 0.1 s: no wait, still on the grid.
  EXPECT_EQ(ff_next_deadline(d2, d2 + 50000, f, 4, &wait), d2 + f / 240);
  EXPECT_EQ(wait, 0);
  // After a 200 ms pause: on at once from now.
  EXPECT_EQ(ff_next_deadline(d2, d2 + 200000, f, 4, &wait), d2 + 200000 + f / 240);
  EXPECT_EQ(wait, 0);
}

TEST(FrameStep, DeviceLossesCountPerMinute) {
  LossWindow w;
  w.start_ms = 1000;
  EXPECT_EQ(loss_count_after(&w, 2000), 1);
  EXPECT_EQ(loss_count_after(&w, 30000), 2);
  EXPECT_EQ(loss_count_after(&w, 40000), 3);
  EXPECT_EQ(loss_count_after(&w, 50000), 4);   // the fourth in a minute: software from here
  EXPECT_EQ(loss_count_after(&w, 120000), 1);  // a new minute
}

}  // namespace
