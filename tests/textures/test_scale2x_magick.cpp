// Scale2x against Debian's ImageMagick (its scale2x magnify method follows the
// same rule on opaque pictures), over random pictures of few colours so that
// every branch of the rule is met often.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/host_files.h"
#include "textures/tex_image_ops.h"

namespace {

// Writes random three-colour pictures as binary PPM, has ImageMagick's convert magnify them with
// its scale2x method, reads the doubled picture back, and compares it word for word with
// scale2x_pass. The packed words hold red in the low byte; alpha is dropped on write and set to
// 0xFF on read, so the palette is all opaque.
std::string to_ppm(const std::vector<uint32_t>& px, uint32_t w, uint32_t h) {
  std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (uint32_t p : px) {
    out += char(p & 0xFF);
    out += char((p >> 8) & 0xFF);
    out += char((p >> 16) & 0xFF);
  }
  return out;
}

bool from_ppm(const std::string& bytes, uint32_t w, uint32_t h, std::vector<uint32_t>* px) {
  const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  // Output is refused if its header differs or its body is not exactly w*h*3 bytes; for example,
  // the 14x10 result of a 7x5 input needs 420 bytes.
  if (bytes.compare(0, head.size(), head) != 0 || bytes.size() != head.size() + size_t(w) * h * 3) return false;
  px->clear();
  for (size_t i = head.size(); i < bytes.size(); i += 3)
    px->push_back(0xFF000000u | uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                  uint32_t(uint8_t(bytes[i + 2])) << 16);
  return true;
}

TEST(Scale2xMagick, MatchesImageMagickOnOpaquePictures) {
  const uint32_t palette[3] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
  // The fixed seed draws the same pictures on every run.
  std::mt19937 rng(1234);
  const struct {
    uint32_t w, h;
  } sizes[] = {{1, 1}, {2, 1}, {1, 3}, {7, 5}, {32, 24}};
  for (const auto& s : sizes) {
    std::vector<uint32_t> px(size_t(s.w) * s.h);
    for (uint32_t& p : px) p = palette[rng() % 3];
    write_host_file("s2x_in.ppm", to_ppm(px, s.w, s.h));
    // Removing the old output keeps a failed run from reading the previous size's file.
    std::remove("s2x_out.ppm");
    ASSERT_EQ(std::system("/usr/bin/convert s2x_in.ppm -define magnify:method=scale2x -magnify s2x_out.ppm"), 0);
    std::vector<uint32_t> magick;
    ASSERT_TRUE(from_ppm(read_host_file("s2x_out.ppm"), s.w * 2, s.h * 2, &magick)) << s.w << "x" << s.h;
    // Both sides double, so there are four output words per input word.
    std::vector<uint32_t> ours(px.size() * 4);
    scale2x_pass(px.data(), s.w, s.h, ours.data());
    EXPECT_EQ(ours, magick) << s.w << "x" << s.h;
  }
}

}  // namespace
