// Image loading and saving through WIC under Wine, on PNG files written by Pillow
// and by hand with zlib (make_png_fixtures.py), never by WIC itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/host_files.h"
#include "textures/image_io.h"

namespace {

// Exercises the image loader, the PNG and JPEG savers and the per-thread factory. Each PNG fixture
// has a .rgba companion holding the expected result: 4 bytes of width, 4 of height, then one
// 32-bit pixel each, read by expected. Loading must give exact pixels for every kind in kKinds,
// leave the outputs untouched on any failure, and give the same result from eight threads at once.
// Saving is checked by loading the file back.
std::string png(const std::string& name) { return HM_TESTDATA_DIR "/png/" + name; }

struct Expected {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

Expected expected(const std::string& name) {
  std::string bytes = read_host_file(png(name + ".rgba"));
  Expected e;
  // A file shorter than the 8-byte header gives no pixels, which the loading test reports as a
  // failure of its own.
  if (bytes.size() < 8) return e;
  std::memcpy(&e.width, bytes.data(), 4);
  std::memcpy(&e.height, bytes.data() + 4, 4);
  // Trailing bytes that do not fill a whole pixel are dropped by the integer division.
  e.pixels.resize((bytes.size() - 8) / 4);
  std::memcpy(e.pixels.data(), bytes.data() + 8, e.pixels.size() * 4);
  return e;
}

const char* const kKinds[] = {"rgba8", "rgb8",         "grey8",        "grey_alpha8", "palette_trns",
                              "rgb16", "rgba16",       "grey_alpha16", "interlaced",  "wide16384"};

TEST(ImageLoad, EveryPngKindDecodesToExactRgba) {
  for (const char* kind : kKinds) {
    Expected want = expected(kind);
    ASSERT_FALSE(want.pixels.empty()) << kind;
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(wic_load_rgba(png(std::string(kind) + ".png"), &w, &h, &px)) << kind;
    EXPECT_EQ(w, want.width) << kind;
    EXPECT_EQ(h, want.height) << kind;
    EXPECT_EQ(px.size(), size_t(w) * h) << kind;
    EXPECT_TRUE(px == want.pixels) << kind;
  }
}

TEST(ImageLoad, FailuresLeaveTheOutputsAlone) {
  for (const char* name : {"wide16385.png", "not_an_image.png", "truncated.png", "missing.png", ""}) {
    uint32_t w = 77, h = 88;
    std::vector<uint32_t> px = {1, 2, 3};
    // The empty name is passed as an empty string instead of being joined to the fixture folder.
    EXPECT_FALSE(wic_load_rgba(*name ? png(name) : std::string(), &w, &h, &px)) << name;
    EXPECT_EQ(w, 77u) << name;
    EXPECT_EQ(h, 88u) << name;
    EXPECT_EQ(px, (std::vector<uint32_t>{1, 2, 3})) << name;
  }
}

TEST(ImageLoad, ManyThreadsAtOnce) {
  std::vector<std::thread> pool;
  // Each thread writes only its own slot good[t], so the counters need no lock.
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; t++)
    pool.emplace_back([t, &good] {
      for (int round = 0; round < 4; round++)
        for (const char* kind : kKinds) {
          uint32_t w = 0, h = 0;
          std::vector<uint32_t> px;
          if (wic_load_rgba(png(std::string(kind) + ".png"), &w, &h, &px) && px == expected(kind).pixels) good[t]++;
        }
    });
  for (auto& th : pool) th.join();
  for (int t = 0; t < 8; t++) EXPECT_EQ(good[t], 4 * int(std::size(kKinds))) << "thread " << t;
}

TEST(ImageSave, PngRoundTripKeepsEveryByte) {
  std::filesystem::create_directories("saved");
  std::vector<uint32_t> px(7 * 5);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint32_t(i * 2654435761u);
  // px[0] puts 10, 20, 30 and 40 from the low byte up, with alpha in the top byte as the JPEG test
  // reads it.
  px[0] = 10u | 20u << 8 | 30u << 16 | 40u << 24;
  ASSERT_TRUE(wic_save_png("saved/round.png", 7, 5, px.data()));
  uint32_t w = 0, h = 0;
  std::vector<uint32_t> back;
  ASSERT_TRUE(wic_load_rgba("saved/round.png", &w, &h, &back));
  EXPECT_EQ(w, 7u);
  EXPECT_EQ(h, 5u);
  EXPECT_EQ(back, px);
}

TEST(ImageSave, JpegDropsAlphaAndKeepsColourClose) {
  std::filesystem::create_directories("saved");
  std::vector<uint32_t> px(16 * 16, 10u | 200u << 8 | 90u << 16 | 40u << 24);
  ASSERT_TRUE(wic_save_jpeg("saved/flat.jpg", 16, 16, px.data()));
  uint32_t w = 0, h = 0;
  std::vector<uint32_t> back;
  ASSERT_TRUE(wic_load_rgba("saved/flat.jpg", &w, &h, &back));
  ASSERT_EQ(back.size(), px.size());
  for (uint32_t v : back) {
    // JPEG keeps no alpha: every loaded pixel has 255 in its top byte, and each colour byte lands
    // within 4 of what was saved.
    EXPECT_EQ(v >> 24, 255u);
    EXPECT_NEAR(int(v & 255), 10, 4);
    EXPECT_NEAR(int((v >> 8) & 255), 200, 4);
    EXPECT_NEAR(int((v >> 16) & 255), 90, 4);
  }
}

TEST(ImageSave, MissingFolderFails) {
  uint32_t px = 0xFFFFFFFF;
  EXPECT_FALSE(wic_save_png("no_such_folder/x.png", 1, 1, &px));
  EXPECT_FALSE(wic_save_jpeg("no_such_folder/x.jpg", 1, 1, &px));
  // The savers fail instead of creating the folder.
  EXPECT_FALSE(std::filesystem::exists("no_such_folder"));
}

TEST(ImageFactory, OnePerThread) {
  IWICImagingFactory* mine = wic_factory();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(wic_factory(), mine);
  IWICImagingFactory* other = nullptr;
  std::thread([&] { other = wic_factory(); }).join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, mine);
}

TEST(ImageFactory, ThreadAlreadyInASingleThreadedApartment) {
  bool loaded = false;
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the factory's own call is then refused
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    loaded = wic_factory() != nullptr && wic_load_rgba(png("rgb8.png"), &w, &h, &px) && px == expected("rgb8").pixels;
  }).join();
  EXPECT_TRUE(loaded);
}

}  // namespace
