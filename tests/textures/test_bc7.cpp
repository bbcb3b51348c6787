// BC7 encoder: block modes, edge replication, chain sizes and one golden hash
// over a synthetic picture set (same bytes in every build and from any number of
// threads). It also writes DDS files of its pictures into bc7_dds/, which
// check_bc7_pillow.py decodes with Pillow's own BC7 decoder afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "textures/bc7_encoder.h"
#include "textures/bc7_test_images.h"

namespace {

using Block = uint8_t[16][4];

std::vector<uint8_t> encode(const TestImage& img) {
  std::vector<uint8_t> out(bc7_level_size(img.width, img.height));
  bc7_encode_image(img.pixels.data(), img.width, img.height, out.data());
  return out;
}

// Encodes in strips of tile rows on `threads` threads at once, as texture workers do.
std::vector<uint8_t> encode_threaded(const TestImage& img, unsigned threads) {
  std::vector<uint8_t> out(bc7_level_size(img.width, img.height));
  const uint32_t tile_rows = (img.height + 3) / 4, row_bytes = (img.width + 3) / 4 * 16;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      for (uint32_t ty = t; ty < tile_rows; ty += threads) {
        uint32_t h = img.height - ty * 4 < 4 ? img.height - ty * 4 : 4;
        bc7_encode_image(img.pixels.data() + size_t(ty) * 4 * img.width, img.width, h,
                         out.data() + size_t(ty) * row_bytes);
      }
    });
  for (auto& th : pool) th.join();
  return out;
}

int block_mode(const uint8_t* block) {
  for (int m = 0; m < 8; m++)
    if (block[0] & (1 << m)) return m;
  return 8;
}

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += char(v >> (8 * i));
}

// A DDS file with a DX10 header naming BC7_UNORM (98), one level.
void write_dds(const std::string& name, uint32_t w, uint32_t h, const std::vector<uint8_t>& blocks) {
  std::string s = "DDS ";
  put32(s, 124);
  put32(s, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
  put32(s, h);
  put32(s, w);
  put32(s, uint32_t(blocks.size()));
  put32(s, 0);  // depth
  put32(s, 1);  // levels
  for (int i = 0; i < 11; i++) put32(s, 0);
  put32(s, 32);  // pixel format
  put32(s, 0x4);
  s += "DX10";
  for (int i = 0; i < 5; i++) put32(s, 0);
  put32(s, 0x1000);  // texture caps
  for (int i = 0; i < 4; i++) put32(s, 0);
  put32(s, 98);  // DXGI_FORMAT_BC7_UNORM
  put32(s, 3);   // 2D texture
  put32(s, 0);
  put32(s, 1);  // array size
  put32(s, 0);
  s.append(reinterpret_cast<const char*>(blocks.data()), blocks.size());
  std::filesystem::create_directories("bc7_dds");
  std::ofstream("bc7_dds/" + name + ".dds", std::ios::binary) << s;
}

void write_source(const std::string& name, const TestImage& img) {
  std::string s;
  put32(s, img.width);
  put32(s, img.height);
  s.append(reinterpret_cast<const char*>(img.pixels.data()), img.pixels.size() * 4);
  std::filesystem::create_directories("bc7_dds");
  std::ofstream("bc7_dds/" + name + ".rgba", std::ios::binary) << s;
}

void write_case(const std::string& name, const TestImage& img, const std::vector<uint8_t>& blocks) {
  write_source(name, img);
  write_dds(name, img.width, img.height, blocks);
}

// The encoder's own squared error of every block (sides multiples of 4), one per
// line: Pillow's decode must show exactly these.
void write_block_errors(const std::string& name, const TestImage& img) {
  std::ofstream out("bc7_dds/" + name + ".err");
  for (uint32_t ty = 0; ty < img.height / 4; ty++)
    for (uint32_t tx = 0; tx < img.width / 4; tx++) {
      uint8_t px[16][4], block[16];
      for (int k = 0; k < 16; k++) {
        uint32_t word = img.pixels[size_t(ty * 4 + k / 4) * img.width + tx * 4 + k % 4];
        for (int c = 0; c < 4; c++) px[k][c] = uint8_t(word >> (8 * c));
      }
      uint32_t err = 0;
      bc7_encode_block(px, block, &err);
      out << err << "\n";
    }
}

void load_block(const TestImage& img, uint32_t tx, uint32_t ty, Block px) {
  for (int k = 0; k < 16; k++) {
    uint32_t word = img.pixels[size_t(ty * 4 + k / 4) * img.width + tx * 4 + k % 4];
    for (int c = 0; c < 4; c++) px[k][c] = uint8_t(word >> (8 * c));
  }
}

// Two colour regions, each a ramp of its own hue: not on one line through RGB.
TestImage two_colour_block() {
  return make_test_image("two_colour", 4, 4, [](int x, int y) {
    return x < 2 ? rgba(180 + y * 20, 20 + x * 10, 10, 255) : rgba(10, 40 + y * 10, 160 + y * 25, 255);
  });
}

TEST(Bc7Encoder, ChainSizes) {
  struct Row {
    uint64_t w, h, bytes;
    uint32_t levels;
  };
  const Row rows[] = {{1, 1, 16, 1},        {8, 2, 80, 4},       {4, 4, 48, 3},
                      {256, 128, 0, 9},     {16384, 4096, 0, 15}, {65536, 65536, 0, 17}};
  for (const Row& r : rows) {
    uint32_t levels = 0;
    uint64_t bytes = bc7_chain_size(r.w, r.h, &levels);
    EXPECT_EQ(levels, r.levels) << r.w << "x" << r.h;
    if (r.bytes) {
      EXPECT_EQ(bytes, r.bytes) << r.w << "x" << r.h;
    }
  }
  // 65536 x 65536 is 2^32 pixels: the sizes stay in 64 bits.
  EXPECT_EQ(bc7_level_size(65536, 65536), uint64_t(1) << 32);
  EXPECT_EQ(bc7_level_size(5, 3), 32u);
}

TEST(Bc7Encoder, UniformBlocksStayInModeSix) {
  TestImage img = uniform_tiles_image();
  std::vector<uint8_t> out = encode(img);
  for (size_t b = 0; b < out.size() / 16; b++) EXPECT_EQ(block_mode(&out[b * 16]), 6) << "tile " << b;
  write_case("uniform", img, out);
}

TEST(Bc7Encoder, EdgesRepeatTheLastRowAndColumn) {
  TestImage small = noise_image(5, 3);
  TestImage padded = make_test_image("padded", 8, 4, [&](int x, int y) {
    return small.pixels[size_t(y < 3 ? y : 2) * 5 + (x < 5 ? x : 4)];
  });
  EXPECT_EQ(encode(small), encode(padded));

  TestImage one = make_test_image("one", 1, 1, [](int, int) { return rgba(9, 200, 77, 130); });
  TestImage four = make_test_image("four", 4, 4, [](int, int) { return rgba(9, 200, 77, 130); });
  EXPECT_EQ(encode(one), encode(four));
  EXPECT_EQ(bc7_encode_image(one.pixels.data(), 0, 1, nullptr), 0u);  // no pixels, no work
}

TEST(Bc7Encoder, TranslucentBlocksNeverUseOpaqueModes) {
  TestLcg r{1234};
  int modes[9] = {};
  for (int i = 0; i < 3000; i++) {
    Block px;
    int kind = i % 4;  // noise, two tones, alpha ramp, gentle ramp
    for (int k = 0; k < 16; k++) {
      for (int c = 0; c < 3; c++)
        px[k][c] = uint8_t(kind == 0 ? r.next() : kind == 3 ? 100 + k * 2 : (k < 8 ? 40 : 220) + (r.next() & 15));
      px[k][3] = 255;
    }
    px[r.next() % 16][3] = uint8_t(r.next() % 255);  // at least one pixel below 255
    if (kind == 2)
      for (int k = 0; k < 16; k++) px[k][3] = uint8_t(k * 16);
    uint8_t out[16];
    bc7_encode_block(px, out);
    int m = block_mode(out);
    modes[m]++;
    ASSERT_TRUE(m == 5 || m == 6 || m == 7) << "block " << i << " mode " << m;
  }
  // The set is varied enough to reach every mode the encoder has for alpha.
  EXPECT_GT(modes[5], 0);
  EXPECT_GT(modes[6], 0);
  EXPECT_GT(modes[7], 0);
}

TEST(Bc7Encoder, OpaqueTwoColourBlockUsesATwoSubsetMode) {
  TestImage img = two_colour_block();
  Block px;
  load_block(img, 0, 0, px);
  std::vector<uint8_t> best(16), mode6(16);
  EXPECT_TRUE(bc7_encode_block(px, best.data()));
  int m = block_mode(best.data());
  EXPECT_TRUE(m == 1 || m == 3) << "mode " << m;
  EXPECT_GT(bc7_encode_mode6(px, mode6.data()), 192u);
  EXPECT_EQ(block_mode(mode6.data()), 6);
  // Pillow decides which decodes closer (check_bc7_pillow.py).
  write_case("two_colour", img, best);
  write_case("two_colour_mode6", img, mode6);
}

TEST(Bc7Encoder, ModeSixFirstIndexFitsThreeBits) {
  // Bright pixel 0, dark rest: pixel 0 would take a high index unless swapped.
  TestImage img = make_test_image("swap", 4, 4, [](int x, int y) {
    return x + y == 0 ? rgba(250, 250, 250, 255) : rgba(10 + x * 5, 10 + y * 5, 12, 255);
  });
  Block px;
  load_block(img, 0, 0, px);
  uint8_t out[16];
  bc7_encode_mode6(px, out);
  write_case("swap", img, std::vector<uint8_t>(out, out + 16));
}

TEST(Bc7Encoder, QuantiserPrefersTheNearestExpandedCode) {
  EXPECT_EQ(bc7_quantize_endpoint(255.0f, 7, 1), 255);
  EXPECT_EQ(bc7_quantize_endpoint(0.0f, 7, 0), 0);
  EXPECT_EQ(bc7_quantize_endpoint(0.0f, 7, 1), 1);  // only odd codes with p-bit 1
  EXPECT_EQ(bc7_quantize_endpoint(200.0f, 8, -1), 200);
  // 5 bits + p-bit, 6-bit codes expand as (c << 2) | (c >> 4): 100 -> 25 -> 100.
  EXPECT_EQ(bc7_quantize_endpoint(100.0f, 5, 1), 25);
}

TEST(Bc7Encoder, PartitionTableMatchesItsAnchors) {
  EXPECT_EQ(kBc7PartitionMasks[0], 0xCCCC);
  for (int p = 0; p < 64; p++) {
    EXPECT_TRUE((kBc7PartitionMasks[p] >> kBc7Anchors2[p]) & 1) << "anchor outside subset 1 in " << p;
    EXPECT_FALSE(kBc7PartitionMasks[p] & 1) << "pixel 0 not in subset 0 in " << p;
  }
}

TEST(Bc7Encoder, PictureFamiliesForPillow) {
  for (const TestImage& img : {gradient_image(64, 64), noise_image(64, 64), alpha_ramp_image(64, 64),
                               hard_edges_image(64, 64), photo_like_image(64, 64), flat_image(128, 128),
                               translucent_image(64, 64)}) {
    write_case(img.name, img, encode(img));
    write_block_errors(img.name, img);
  }
}

TEST(Bc7Encoder, GoldenHashSameFromOneAndEightThreads) {
  XXH64_state_t* one = XXH64_createState();
  XXH64_state_t* eight = XXH64_createState();
  XXH64_reset(one, 0);
  XXH64_reset(eight, 0);
  for (const TestImage& img : golden_image_set()) {
    std::vector<uint8_t> a = encode_threaded(img, 1), b = encode_threaded(img, 8);
    XXH64_update(one, a.data(), a.size());
    XXH64_update(eight, b.data(), b.size());
    EXPECT_EQ(a, encode(img)) << img.name;
  }
  uint64_t h1 = XXH64_digest(one), h8 = XXH64_digest(eight);
  XXH64_freeState(one);
  XXH64_freeState(eight);
  EXPECT_EQ(h1, h8);
  EXPECT_EQ(h1, 0x4e93fb0def1f72c5ull) << std::hex << h1;
}

}  // namespace
