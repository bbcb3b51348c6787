// Image operations: average colour, mips, Scale2x, colour distance and the choice
// among palette variants, with hand-computed expectations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "textures/bc7_encoder.h"
#include "textures/tex_fakes.h"

namespace {

TEST(TexAverage, SamplingAndOpacity) {
  std::vector<uint32_t> px = {0xFF0000FF, 0x80FF0000, 0x7F00FF00, 0xFF00FF00};
  // Opaque enough: red, blue, green (alpha 0x7F left out): R 255/3, G 255/3, B 255/3.
  EXPECT_EQ(tex_average_color(px.data(), px.size()), 0x00555555u);
  std::vector<uint32_t> clear(10, 0x7FFFFFFF);
  EXPECT_EQ(tex_average_color(clear.data(), clear.size()), 0xFFFFFFFFu);
  EXPECT_EQ(tex_average_color(nullptr, 0), 0xFFFFFFFFu);
  // 100000 words: every word is visited (step 1); one red word among green moves R.
  std::vector<uint32_t> big(100000, 0xFF000000);
  big[99999] = 0xFF0000FF;
  EXPECT_EQ(tex_average_color(big.data(), big.size()) & 0xFF, 0u) << "255 / 100000 truncates to 0";
  big.assign(100000, 0xFF000000);
  for (size_t i = 0; i < 400; i++) big[i] = 0xFF0000FF;  // 400 * 255 / 100000 = 1
  EXPECT_EQ(tex_average_color(big.data(), big.size()), 0x00000001u);
  // 200000 words: every third; red words on the unvisited positions do not count.
  std::vector<uint32_t> third(200000, 0xFF000000);
  for (size_t i = 1; i < third.size(); i += 3) third[i] = 0xFF0000FF;
  EXPECT_EQ(tex_average_color(third.data(), third.size()), 0u);
  for (size_t i = 0; i < third.size(); i += 3) third[i] = 0xFF00FF00;
  EXPECT_EQ(tex_average_color(third.data(), third.size()), 0x0000FF00u);
}

TEST(TexMips, LevelsByHand) {
  TexReplImg img;
  img.width = 5;
  img.height = 3;
  // Row-major 5 x 3, red channel only: values 0..14 times 10.
  for (uint32_t i = 0; i < 15; i++) img.pixels.push_back(i * 10);
  tex_build_mips(&img);
  ASSERT_EQ(img.mips.size(), 2u + 1);
  // 2 x 1: (0 + 10 + 50 + 60 + 2) >> 2 = 30; (20 + 30 + 70 + 80 + 2) >> 2 = 50.
  EXPECT_EQ(img.mips[0], 30u);
  EXPECT_EQ(img.mips[1], 50u);
  // 1 x 1 from 2 x 1: the single row repeats: (30 + 50 + 30 + 50 + 2) >> 2 = 40.
  EXPECT_EQ(img.mips[2], 40u);
  // Averages round to nearest: (1 + 1 + 1 + 0 + 2) >> 2 = 1.
  TexReplImg odd;
  odd.width = 2;
  odd.height = 2;
  odd.pixels = {1, 1, 1, 0};
  tex_build_mips(&odd);
  ASSERT_EQ(odd.mips.size(), 1u);
  EXPECT_EQ(odd.mips[0], 1u);
  TexReplImg one = solid_image(1, 1, 5);
  tex_build_mips(&one);
  EXPECT_TRUE(one.mips.empty());
  TexReplImg tall = solid_image(1, 4, 0xFFFFFFFF);
  tex_build_mips(&tall);
  EXPECT_EQ(tall.mips.size(), 2u + 1);
  EXPECT_EQ(tall.mips[2], 0xFFFFFFFFu) << "every channel, alpha too";
}

// Run once more with HM_TEX_MIPS_GPU set (read once per process).
TEST(TexMips, TheGpuMipsSwitch) {
  TexReplImg img = solid_image(4, 4, 1);
  img.mips.assign(3, 0);
  tex_mips(&img);
  EXPECT_EQ(img.mips.empty(), std::getenv("HM_TEX_MIPS_GPU") != nullptr);
  EXPECT_EQ(img.mips.size(), std::getenv("HM_TEX_MIPS_GPU") ? 0u : 5u);
}

TEST(TexBc7Chain, LowerLevelsAreTheCpuMipsEncoded) {
  // 16 x 16, red above and blue below: level 1 is 8 x 8 in the same halves;
  // level 0's first 64 pixels (all red) are not it.
  TexReplImg img;
  img.width = img.height = 16;
  for (uint32_t y = 0; y < 16; y++)
    for (uint32_t x = 0; x < 16; x++) img.pixels.push_back(y < 8 ? 0xFF0000FFu : 0xFFFF0000u);
  TexReplImg mips = img;
  tex_build_mips(&mips);
  for (const bool with_mips : {false, true}) {
    const auto out = tex_compress_bc7(with_mips ? mips : img);
    ASSERT_EQ(out->mip_count, 5u);
    uint64_t offset = bc7_level_size(16, 16);
    const uint32_t* level = mips.mips.data();
    for (uint32_t side = 8; side >= 1; side /= 2) {
      std::vector<uint8_t> want(size_t(bc7_level_size(side, side)));
      bc7_encode_image(level, side, side, want.data());
      const std::vector<uint8_t> got(out->bc7.begin() + long(offset), out->bc7.begin() + long(offset + want.size()));
      EXPECT_EQ(got, want) << "level of side " << side << (with_mips ? ", mips given" : ", mips built");
      offset += want.size();
      level += size_t(side) * side;
    }
    EXPECT_EQ(offset, out->bc7.size());
  }
}

TEST(TexBc7Rule, SizeRule) {
  EXPECT_FALSE(tex_bc7_size_ok(120, 128));
  EXPECT_FALSE(tex_bc7_size_ok(130, 130));
  EXPECT_TRUE(tex_bc7_size_ok(128, 128));
  EXPECT_FALSE(tex_bc7_size_ok(64, 64));
  // What the cache would refuse to store is not compressed either.
  EXPECT_TRUE(tex_bc7_size_ok(8192, 8192));
  EXPECT_FALSE(tex_bc7_size_ok(8192, 8196)) << "above the cache's pixel limit";
  EXPECT_FALSE(tex_bc7_size_ok(16384, 16384)) << "the largest image the reader takes";
  EXPECT_FALSE(tex_bc7_size_ok(16388, 64)) << "a side above 16384";
}

TEST(TexScale, Scale2xByHandWithAlpha) {
  const uint32_t A = 0xFF0000FF, B = 0xFF00FF00;
  auto one = tex_scale_image(&A, 1, 1, 4);
  EXPECT_EQ(one->width, 4u);
  EXPECT_EQ(one->pixels, std::vector<uint32_t>(16, A));
  const uint32_t ab[2] = {A, B};
  auto two = tex_scale_image(ab, 2, 1, 2);
  EXPECT_EQ(two->pixels, (std::vector<uint32_t>{A, A, B, B, A, A, B, B}));
  auto three = tex_scale_image(ab, 2, 1, 3);
  EXPECT_EQ(three->width, 4u) << "factor 3 is one pass";
  auto copy = tex_scale_image(ab, 2, 1, 1);
  EXPECT_EQ(copy->pixels, (std::vector<uint32_t>{A, B}));
  EXPECT_EQ(tex_scale_image(ab, 2, 1, 8)->width, 16u);
  // Two colours that differ only in alpha are different pixels. Centre P = X with
  // A above = Y, C left = Y, B right = X, D below = X: top-left becomes C.
  const uint32_t X = 0xFF123456, Y = 0x00123456;
  const uint32_t grid[9] = {X, Y, X,  //
                            Y, X, X,  //
                            X, X, X};
  std::vector<uint32_t> out(36);
  scale2x_pass(grid, 3, 3, out.data());
  EXPECT_EQ(out[2 * 6 + 2], Y) << "centre top-left";
  EXPECT_EQ(out[2 * 6 + 3], X);
  EXPECT_EQ(out[3 * 6 + 2], X);
  EXPECT_EQ(out[3 * 6 + 3], X);
  // The same picture with equal alpha everywhere in place of the alpha-only
  // difference would not split: all Y equal X there.
  const uint32_t flat[9] = {X, X, X, X, X, X, X, X, X};
  scale2x_pass(flat, 3, 3, out.data());
  EXPECT_EQ(out, std::vector<uint32_t>(36, X));
}

TEST(TexColour, DistanceByHand) {
  EXPECT_EQ(tex_colour_distance(0x000000FF, 0x000000FF), 0);
  // Red (255,0,0) against blue (0,0,255): S = S' = 256, dr = db = 255/256.
  const double d = 255.0 / 256.0;
  EXPECT_EQ(tex_colour_distance(0x000000FF, 0x00FF0000), int64_t(2 * d * d * 1000000));
  // Black against white: same chromaticity (all 0 against all 1/3 of 766)...
  const double c = 255.0 / 766.0, l = 765.0 / 765.0;
  EXPECT_EQ(tex_colour_distance(0, 0x00FFFFFF), int64_t((c * c + c * c + c * c) * 1000000 + l * l * 1000));
}

struct Choice : testing::Test {
  void SetUp() override { reset_tex_service(); }
};

TEST_F(Choice, ClosestColourWinsAndColoursAreCached) {
  g_fake_tex.pngs[L"red.png"] = solid_image(4, 4, 0xFF1010F0);
  g_fake_tex.pngs[L"blue.png"] = solid_image(4, 4, 0xFFF01010);
  TexChoice c;
  ASSERT_TRUE(tex_choose_by_colour({L"red.png", L"blue.png"}, 0x003020C0, &c));
  EXPECT_EQ(c.path, L"red.png");
  EXPECT_EQ(c.image->avg_color, 0x001010F0u);
  EXPECT_EQ(g_tex_colour_cache[L"blue.png"], 0x00F01010u);
  ASSERT_TRUE(tex_choose_by_colour({L"red.png", L"blue.png"}, 0x00C02030, &c));
  EXPECT_EQ(c.path, L"blue.png");
  EXPECT_EQ(g_fake_tex.loads[L"red.png"], 1) << "the later choice loads only the winner";
  EXPECT_EQ(g_fake_tex.loads[L"blue.png"], 2);
}

TEST_F(Choice, NoCompetitorMeansCandidateZero) {
  g_fake_tex.pngs[L"clear.png"] = solid_image(4, 4, 0x00FFFFFF);
  TexChoice c;
  EXPECT_FALSE(tex_choose_by_colour({L"missing.png", L"clear.png"}, 0x000000FF, &c));
  EXPECT_EQ(g_tex_colour_cache[L"missing.png"], 0xFFFFFFFFu);
  g_fake_tex.pngs[L"first.png"] = solid_image(4, 4, 0xFF00FF00);
  ASSERT_TRUE(tex_choose_by_colour({L"first.png", L"clear.png"}, 0xFFFFFFFF, &c));
  EXPECT_EQ(c.path, L"first.png");
}

TEST_F(Choice, LoadFlagsCompressLaterForBc7SizedPngs) {
  g_tex_disk.bc7_on.store(true);
  g_fake_tex.pngs[L"big.png"] = solid_image(128, 128, 0xFF0000FF);
  g_fake_tex.pngs[L"small.png"] = solid_image(64, 64, 0xFF0000FF);
  TexReplImg img;
  bool later = false;
  ASSERT_TRUE(tex_load_image(L"big.png", &img, &later));
  EXPECT_TRUE(later);
  ASSERT_TRUE(tex_load_image(L"small.png", &img, &later));
  EXPECT_FALSE(later);
  g_tex_disk.bc7_on.store(false);
  ASSERT_TRUE(tex_load_image(L"big.png", &img, &later));
  EXPECT_FALSE(later);
}

TEST_F(Choice, CompressedChainHoldsEveryLevel) {
  TexReplImg img = solid_image(8, 4, 0xFF336699);
  img.avg_color = 0x00996633;
  auto packed = tex_compress_bc7(img);
  EXPECT_EQ(packed->mip_count, 4u);  // 8x4, 4x2, 2x1, 1x1
  EXPECT_EQ(packed->bc7.size(), size_t(2 + 1 + 1 + 1) * 16);
  EXPECT_EQ(packed->avg_color, 0x00996633u);
  EXPECT_TRUE(packed->pixels.empty());
  EXPECT_TRUE(packed->mips.empty());
}

}  // namespace
