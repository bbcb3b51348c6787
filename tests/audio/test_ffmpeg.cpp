// The decoder objects over a stand-in FFmpeg: sample conversion, the loader's
// switch-off, draining, picture limits and the YUV conversion checked against
// the BT.601 formulas in floating point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../host/host_test_util.h"
#include "fake_ffmpeg.h"

namespace {

int g_binds = 0;
bool counting_binder(FfApi* api) {
  g_binds++;
  *api = kFakeFfApi;
  return true;
}

struct Ff : testing::Test {
  void SetUp() override { use_fake_ffmpeg(); }
  void TearDown() override {
    ffmpeg_use_for_test(nullptr);
    g_ff_binder = nullptr;
  }
};

TEST_F(Ff, NoAtracSwitchesFfmpegOffWithoutLoadingIt) {
  ffmpeg_use_for_test(nullptr);
  g_ff_binder = counting_binder;
  g_binds = 0;
  set_env("NO_ATRAC", "1");
  EXPECT_EQ(atrac_dec_open(true, 2, 0x230, nullptr, 0), nullptr);
  EXPECT_EQ(h264_dec_open(), nullptr);
  set_env("NO_ATRAC", nullptr);
  EXPECT_EQ(g_binds, 0);
  // The outcome is kept for the run.
  EXPECT_EQ(h264_dec_open(), nullptr);
  ffmpeg_use_for_test(nullptr);
  H264Decoder* d = h264_dec_open();
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(g_binds, 1);
  h264_dec_free(d);
}

TEST_F(Ff, AtracOpenChecksItsArguments) {
  EXPECT_EQ(atrac_dec_open(true, 3, 0x230, nullptr, 0), nullptr);
  EXPECT_EQ(atrac_dec_open(true, 2, 0, nullptr, 0), nullptr);
  g_fake.fail_open = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(atrac_dec_open(false, 2, 0x180, nullptr, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[atrac] avcodec_open2 falhou (AT3, 2 canais, bloco 384)\n");
  const uint8_t extra[14] = {1, 0, 0, 0x10};
  AtracDecoder* d = atrac_dec_open(false, 2, 0x180, extra, 14);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(g_fake.last_extradata, 14);
  atrac_dec_free(d);
  atrac_dec_free(nullptr);
}

// A frame shorter than the decoder's block is refused, never read past its
// end; a longer one sends its first block. Reopening keeps a decoder that fits
// and replaces one opened for another format, channel count or block.
TEST_F(Ff, AtracDecoderTakesWholeBlocksAndIsReopenedForOthers) {
  AtracDecoder* d = atrac_dec_open(true, 2, 520, nullptr, 0);
  ASSERT_NE(d, nullptr);
  std::vector<int16_t> out(2 * 2048);
  const std::vector<uint8_t> short_frame(24, 7), long_frame(600, 9);
  EXPECT_EQ(atrac_dec_decode(d, short_frame.data(), short_frame.size(), out.data(), 2048), 0);
  EXPECT_TRUE(g_fake.packets.empty());
  EXPECT_EQ(atrac_dec_decode(d, long_frame.data(), long_frame.size(), out.data(), 2048), 2048);
  ASSERT_EQ(g_fake.packets.size(), 1u);
  EXPECT_EQ(g_fake.packets[0], std::vector<uint8_t>(520, 9));
  EXPECT_EQ(atrac_dec_reopen_for(d, true, 2, 520), d);
  EXPECT_EQ(g_fake.opens, 1);
  const struct {
    bool plus;
    int channels, block_align;
  } others[] = {{true, 1, 520}, {true, 1, 24}, {false, 1, 24}};
  int opens = 1;
  for (const auto& k : others) {
    d = atrac_dec_reopen_for(d, k.plus, k.channels, k.block_align);
    ASSERT_NE(d, nullptr) << k.block_align;
    EXPECT_EQ(g_fake.opens, ++opens) << k.block_align;
    EXPECT_EQ(g_fake.last_channels, k.channels) << k.block_align;
    EXPECT_EQ(g_fake.last_block_align, k.block_align) << k.block_align;
    const std::vector<uint8_t> frame(static_cast<size_t>(k.block_align), 7);
    EXPECT_EQ(atrac_dec_decode(d, frame.data(), frame.size(), out.data(), 2048), 2048) << k.block_align;
  }
  atrac_dec_free(d);
}

TEST_F(Ff, FullScaleFloatsClampAndMonoIsCopiedToBothSides) {
  AtracDecoder* d = atrac_dec_open(true, 1, 8, nullptr, 0);
  ASSERT_NE(d, nullptr);
  // A frame of our own: planar floats 1.0, -1.0, 0.5, mono.
  static float plane[3] = {1.0f, -1.0f, 0.5f};
  static uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(plane)};
  FfApi api = kFakeFfApi;
  api.receive_frame = [](AVCodecContext*, AVFrame* f) {
    if (!fake_ff::g_frame_ready) return AVERROR(EAGAIN);
    fake_ff::g_frame_ready = false;
    f->extended_data = planes;
    f->nb_samples = 3;
    f->format = AV_SAMPLE_FMT_FLTP;
    f->ch_layout.nb_channels = 1;
    return 0;
  };
  g_ff = api;
  const uint8_t coded[8] = {};
  int16_t out[8] = {};
  EXPECT_EQ(atrac_dec_decode(d, coded, sizeof coded, out, 4), 3);
  const int16_t want[6] = {32767, 32767, -32768, -32768, 16384, 16384};
  for (int i = 0; i < 6; i++) EXPECT_EQ(out[i], want[i]) << i;
  // At most the frames asked for.
  EXPECT_EQ(atrac_dec_decode(d, coded, sizeof coded, out, 2), 2);
  atrac_dec_free(d);
}

TEST_F(Ff, DrainingSendsOneNullPacket) {
  H264Decoder* d = h264_dec_open();
  ASSERT_NE(d, nullptr);
  uint32_t px[16 * 16];
  EXPECT_EQ(h264_dec_decode(d, nullptr, 0, px, 16, kPixHost, 16, 16), 0);
  EXPECT_EQ(h264_dec_decode(d, nullptr, 0, px, 16, kPixHost, 16, 16), 0);
  EXPECT_EQ(g_fake.null_packets, 1);
  h264_dec_flush(d);
  EXPECT_EQ(h264_dec_decode(d, nullptr, 0, px, 16, kPixHost, 16, 16), 0);
  EXPECT_EQ(g_fake.null_packets, 2);
  h264_dec_free(d);
}

// A decoder still holding a finished picture refuses the next unit until that
// picture is taken (here a unit whose first byte is 2 gives two pictures). The
// held picture comes out first and the refused unit is sent again, so every
// unit's picture still comes out, in order, one call later.
TEST_F(Ff, UnitRefusedWhileAPictureIsHeldIsSentAgain) {
  H264Decoder* d = h264_dec_open();
  ASSERT_NE(d, nullptr);
  FfApi api = kFakeFfApi;
  api.send_packet = [](AVCodecContext* c, const AVPacket* p) {
    if (p != nullptr && !g_fake.pending.empty()) return AVERROR(EAGAIN);
    const int r = fake_ff::send_packet(c, p);
    if (p != nullptr && p->data[0] == 2) g_fake.pending.push_back(p->data[p->size - 1] + 1);
    return r;
  };
  g_ff = api;
  const struct {
    uint8_t pictures, luma;
  } units[] = {{2, 40}, {1, 80}, {1, 120}, {1, 160}};
  std::vector<uint32_t> seen;
  uint32_t px[16 * 16];
  for (const auto& u : units) {
    const uint8_t unit[] = {u.pictures, 0, 0, 1, 9, u.luma};
    if (h264_dec_decode(d, unit, sizeof unit, px, 16, kPixHost, 16, 16) == 1) seen.push_back(px[0]);
  }
  for (int drain = 0; drain < 4 && h264_dec_decode(d, nullptr, 0, px, 16, kPixHost, 16, 16) == 1; drain++)
    seen.push_back(px[0]);
  std::vector<uint32_t> want;
  for (int luma : {40, 41, 80, 120, 160}) want.push_back(yuv_pixel(luma, 0, 0, false, kPixHost));
  EXPECT_EQ(seen, want);
  h264_dec_free(d);
}

// Every unit is handed to the decoder with the 64 zero bytes of padding it may
// read past its end inside the input buffer, the sizes just below and at the
// buffer's capacity included (the first unit of 10 bytes makes it 65610).
TEST_F(Ff, UnitsKeepTheirPaddingInsideTheInputBuffer) {
  H264Decoder* d = h264_dec_open();
  ASSERT_NE(d, nullptr);
  g_fake.h264_rooms.clear();
  uint32_t px[16 * 16];
  for (size_t size : {10, 65546, 65547, 65600, 65610, 200000, 100}) {
    std::vector<uint8_t> unit(size, 0x5A);
    h264_dec_decode(d, unit.data(), unit.size(), px, 16, kPixHost, 16, 16);
    ASSERT_FALSE(g_fake.h264_rooms.empty()) << size;
    EXPECT_EQ(g_fake.h264_rooms.back().first, int(size));
    EXPECT_GE(g_fake.h264_rooms.back().second, size + 64) << "a unit of " << size << " bytes";
  }
  h264_dec_free(d);
}

TEST_F(Ff, PictureIsCutToTheLimits) {
  H264Decoder* d = h264_dec_open();
  ASSERT_NE(d, nullptr);
  std::vector<uint32_t> px(32 * 32, 0x12345678);
  const uint8_t unit[] = {0, 0, 0, 1, 9, 0xF0, 235};
  EXPECT_EQ(h264_dec_decode(d, unit, sizeof unit, px.data(), 32, 3, 10, 5), 1);
  EXPECT_EQ(px[0], 0xFFFFFFFFu);  // limited-range white
  EXPECT_EQ(px[9], 0xFFFFFFFFu);
  EXPECT_EQ(px[10], 0x12345678u);
  EXPECT_EQ(px[4 * 32], 0xFFFFFFFFu);
  EXPECT_EQ(px[5 * 32], 0x12345678u);
  h264_dec_free(d);
}

// Independent BT.601 conversion in floating point.
void bt601(int y, int cb, int cr, bool full, double rgb[3]) {
  const double Y = full ? y : 1.164383 * (y - 16);
  const double s = full ? 1.0 : 1.138393;  // chroma 224 vs 255 steps
  rgb[0] = Y + 1.402 * s * cr;
  rgb[1] = Y - 0.344136 * s * cb - 0.714136 * s * cr;
  rgb[2] = Y + 1.772 * s * cb;
  for (int i = 0; i < 3; i++) rgb[i] = std::clamp(rgb[i], 0.0, 255.0);
}

TEST_F(Ff, YuvConversionMatchesBt601AndPacksEachFormat) {
  for (bool full : {false, true})
    for (int y = 0; y < 256; y += 17)
      for (int cb = -128; cb < 128; cb += 37)
        for (int cr = -128; cr < 128; cr += 41) {
          double want[3];
          bt601(y, cb, cr, full, want);
          const uint32_t px = yuv_pixel(y, cb, cr, full, kPixHost);
          const double got[3] = {static_cast<double>((px >> 16) & 0xFF), static_cast<double>((px >> 8) & 0xFF),
                                 static_cast<double>(px & 0xFF)};
          for (int i = 0; i < 3; i++) ASSERT_NEAR(got[i], want[i], 1.6) << y << " " << cb << " " << cr << " " << i;
        }
  // One colour in every format: R 255, G 0x80 (about), B 0.
  const uint32_t host = yuv_pixel(150, -80, 100, true, kPixHost);
  const uint32_t r = (host >> 16) & 0xFF, g = (host >> 8) & 0xFF, b = host & 0xFF;
  EXPECT_EQ(yuv_pixel(150, -80, 100, true, 3), 0xFF000000u | r | (g << 8) | (b << 16));
  EXPECT_EQ(yuv_pixel(150, -80, 100, true, 7), yuv_pixel(150, -80, 100, true, 3));
  EXPECT_EQ(yuv_pixel(150, -80, 100, true, 0), (r >> 3) | ((g >> 2) << 5) | ((b >> 3) << 11));
  EXPECT_EQ(yuv_pixel(150, -80, 100, true, 1), (r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10) | 0x8000u);
  EXPECT_EQ(yuv_pixel(150, -80, 100, true, 2), (r >> 4) | ((g >> 4) << 4) | ((b >> 4) << 8) | 0xF000u);
}

// A 7x5 picture whose Y, U and V planes each have their own stride, wider
// than the plane, and whose U and V differ at every place: each output pixel
// must come from its own luma and the chroma of its 2x2 block, U as Cb and V
// as Cr, written at the caller's row stride.
namespace yuv_planes {
constexpr int kW = 7, kH = 5, kCw = 4, kCh = 3;
constexpr int kStrides[3] = {10, 11, 13};
std::vector<uint8_t> g_plane[3];
bool g_full = false;
int y_at(int row, int col) { return 16 + 37 * row + 13 * col; }
int u_at(int row, int col) { return 30 + 50 * col + 20 * row; }   // chroma row and column
int v_at(int row, int col) { return 230 - 45 * col - 30 * row; }
int receive_frame(AVCodecContext*, AVFrame* f) {
  if (g_fake.pending.empty()) return AVERROR(EAGAIN);
  g_fake.pending.pop_front();
  for (int i = 0; i < 3; i++) {
    const int rows = i == 0 ? kH : kCh;
    g_plane[i].assign(static_cast<size_t>(kStrides[i] * rows), 0xEE);  // the padding differs from every sample
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < (i == 0 ? kW : kCw); c++)
        g_plane[i][static_cast<size_t>(r * kStrides[i] + c)] =
            static_cast<uint8_t>(i == 0 ? y_at(r, c) : i == 1 ? u_at(r, c) : v_at(r, c));
    f->data[i] = g_plane[i].data();
    f->linesize[i] = kStrides[i];
  }
  f->width = kW;
  f->height = kH;
  f->format = g_full ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  return 0;
}
}  // namespace yuv_planes

TEST_F(Ff, PictureTakesEachPlaneFromItsOwnPlaceAndStride) {
  using namespace yuv_planes;
  struct Case {
    int format;
    bool full;
  };
  const Case cases[] = {{kPixHost, false}, {3, true}, {0, false}};
  for (const Case& k : cases) {
    g_full = k.full;
    FfApi api = kFakeFfApi;
    api.receive_frame = yuv_planes::receive_frame;
    g_ff = api;
    H264Decoder* d = h264_dec_open();
    ASSERT_NE(d, nullptr);
    constexpr int kStride = 9, kRows = 6;  // one row and two columns more than the picture
    const bool wide = k.format != 0;
    std::vector<uint32_t> out32(kStride * kRows, 0x5A5A5A5A);
    std::vector<uint16_t> out16(kStride * kRows, 0x5A5A);
    void* dst = wide ? static_cast<void*>(out32.data()) : static_cast<void*>(out16.data());
    const uint8_t unit[] = {0, 0, 0, 1, 9, 0};
    ASSERT_EQ(h264_dec_decode(d, unit, sizeof unit, dst, kStride, k.format, 480, 272), 1) << k.format;
    h264_dec_free(d);
    // Pixels off the formula or written outside the picture: how many, and the first.
    int bad = 0;
    std::string first;
    auto miss = [&](int row, int col, const std::string& what) {
      if (bad++ == 0) first = "pixel " + std::to_string(row) + "," + std::to_string(col) + ": " + what;
    };
    for (int row = 0; row < kRows; row++)
      for (int col = 0; col < kStride; col++) {
        const size_t at = static_cast<size_t>(row * kStride + col);
        const uint32_t px = wide ? out32[at] : out16[at];
        if (row >= kH || col >= kW) {
          if (px != (wide ? 0x5A5A5A5Au : 0x5A5Au)) miss(row, col, "written outside the picture");
          continue;
        }
        double want[3];
        bt601(y_at(row, col), u_at(row / 2, col / 2) - 128, v_at(row / 2, col / 2) - 128, k.full, want);
        // Channel values and the step each is kept in (8 for 5 bits, 4 for 6).
        int got[3], step[3] = {1, 1, 1};
        if (k.format == kPixHost) {
          got[0] = (px >> 16) & 0xFF;
          got[1] = (px >> 8) & 0xFF;
          got[2] = px & 0xFF;
        } else if (k.format == 3) {
          if (px >> 24 != 0xFF) miss(row, col, "alpha " + std::to_string(px >> 24));
          got[0] = px & 0xFF;
          got[1] = (px >> 8) & 0xFF;
          got[2] = (px >> 16) & 0xFF;
        } else {
          got[0] = px & 31;
          got[1] = (px >> 5) & 63;
          got[2] = (px >> 11) & 31;
          step[0] = step[2] = 8;
          step[1] = 4;
        }
        for (int i = 0; i < 3; i++) {
          // A truncated channel lies within one step below the full value.
          const double mid = got[i] * step[i] + (step[i] - 1) / 2.0;
          if (std::fabs(mid - want[i]) > (step[i] - 1) / 2.0 + 1.6)
            miss(row, col, std::string(1, "RGB"[i]) + " " + std::to_string(got[i] * step[i]) + ", formula " +
                               std::to_string(want[i]));
        }
      }
    EXPECT_EQ(bad, 0) << "format " << k.format << (k.full ? " full range" : " limited range") << "; first " << first;
  }
}

}  // namespace
