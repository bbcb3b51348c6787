// The real FFmpeg DLLs under Wine: loading, opening the ATRAC decoders (ATRAC3
// needs its 14-byte extradata), decoding an H.264 clip made by Debian's x264
// (lossless, so every pixel is known), and a movie muxed from that clip
// played through the movie functions into a guest frame buffer. Run once more
// with NO_ATRAC: the movie then runs to its end without pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "../hle/hle_test_util.h"
#include "audio/ffmpeg.h"
#include "audio/mpeg.h"
#include "audio/mpeg_hd.h"
#include "hle/kernel.h"
#include "psmf_mux.h"

namespace {

// Read once at start-up, and every test branches on it: without NO_ATRAC the DLLs must load and
// decode, with it every open returns null.
const bool g_no_atrac = getenv("NO_ATRAC") != nullptr;
constexpr int kW = 64, kH = 48, kPictures = 8;

// A missing file yields an empty vector, which the unit-count assertions then catch.
std::vector<uint8_t> clip() {
  std::ifstream in(HM_TESTDATA_DIR "/movie/clip.264", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Picture k of the clip: Y = 40 + 20k, Cb = 90, Cr = 200, limited range, as
// BT.601 in floating point.
void expected_rgb(int k, double rgb[3]) {
  // Expands limited range (Y by 1.164383, chroma by 1.138393) before BT.601. For k = 0: y ≈ 27.9,
  // cb ≈ -43.3, cr ≈ 82.0. That gives R ≈ 142.9, while G ≈ -15.7 and B ≈ -48.7 clamp to 0.
  const double y = 1.164383 * (40 + 20 * k - 16), cb = 1.138393 * (90 - 128), cr = 1.138393 * (200 - 128);
  rgb[0] = std::clamp(y + 1.402 * cr, 0.0, 255.0);
  rgb[1] = std::clamp(y - 0.344136 * cb - 0.714136 * cr, 0.0, 255.0);
  rgb[2] = std::clamp(y + 1.772 * cb, 0.0, 255.0);
}

void expect_picture(uint32_t px, int k, bool host_order) {
  double want[3];
  expected_rgb(k, want);
  // Host order reads red from bits 16 to 23 and blue from the low byte; guest order swaps them.
  // The 1.6 tolerance allows for rounding in the decoder's conversion.
  const uint32_t r = host_order ? (px >> 16) & 0xFF : px & 0xFF, b = host_order ? px & 0xFF : (px >> 16) & 0xFF;
  EXPECT_NEAR(r, want[0], 1.6) << k;
  EXPECT_NEAR((px >> 8) & 0xFF, want[1], 1.6) << k;
  EXPECT_NEAR(b, want[2], 1.6) << k;
}

TEST(FfmpegDll, LoadsOrIsSwitchedOff) {
  testing::internal::CaptureStderr();
  {
    std::lock_guard<std::mutex> lock(g_ff_mutex);
    // ffmpeg_load is called under g_ff_mutex, and its stderr line is compared exactly.
    EXPECT_EQ(ffmpeg_load(), !g_no_atrac);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, g_no_atrac ? "" : "[atrac] decodificador FFmpeg carregado (avcodec-59.dll)\n");
}

TEST(FfmpegDll, AtracDecodersOpen) {
  if (g_no_atrac) {
    // With FFmpeg off, even a valid ATRAC3plus request yields no decoder.
    EXPECT_EQ(atrac_dec_open(true, 2, 0x230, nullptr, 0), nullptr);
    return;
  }
  testing::internal::CaptureStderr();
  // ATRAC3 without its extradata must fail and log the codec, channels and block size.
  EXPECT_EQ(atrac_dec_open(false, 2, 0x180, nullptr, 0), nullptr);
  // FFmpeg's own line comes first.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[atrac] avcodec_open2 falhou (AT3, 2 canais, bloco 384)\n"),
            std::string::npos);
  // Version 1, 4096 samples, joint stereo (twice), frame factor 1.
  const uint8_t extra[14] = {1, 0, 0, 0x10, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0};
  AtracDecoder* at3 = atrac_dec_open(false, 2, 0x180, extra, 14);
  ASSERT_NE(at3, nullptr);
  AtracDecoder* plus = atrac_dec_open(true, 2, 0x230, nullptr, 0);
  ASSERT_NE(plus, nullptr);
  AtracDecoder* mono = atrac_dec_open(true, 1, 0x178, nullptr, 0);
  ASSERT_NE(mono, nullptr);
  // Coded frames of noise: whatever comes out stays within the buffer.
  std::vector<uint8_t> noise(0x230);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<uint8_t>(i * 37 + 11);
  // Eight sentinel samples sit past 4096 stereo frames; out[8192] still holding 0x5A5A shows no
  // decode wrote beyond the count it was given.
  std::vector<int16_t> out(2 * 4096 + 8, 0x5A5A);
  for (int i = 0; i < 4; i++) {
    const int n = atrac_dec_decode(plus, noise.data(), noise.size(), out.data(), 4096);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 4096);
    // The ATRAC3 decoder is allowed only 100 samples and must report no more.
    EXPECT_EQ(atrac_dec_decode(at3, noise.data(), noise.size(), out.data(), 100) <= 100, true);
  }
  EXPECT_EQ(out[2 * 4096], 0x5A5A);
  atrac_dec_flush(plus);
  atrac_dec_free(at3);
  atrac_dec_free(plus);
  atrac_dec_free(mono);
}

TEST(FfmpegDll, H264ClipDecodesToItsKnownColours) {
  const std::vector<uint8_t> data = clip();
  const std::vector<size_t> offsets = h264_unit_offsets(data);
  ASSERT_EQ(offsets.size(), static_cast<size_t>(kPictures));
  H264Decoder* d = h264_dec_open();
  if (g_no_atrac) {
    EXPECT_EQ(d, nullptr);
    return;
  }
  ASSERT_NE(d, nullptr);
  std::vector<uint32_t> px(kW * kH);
  int pictures = 0;
  // Only a return of 1 is a picture. Pictures must arrive in order, so the running count is also
  // the index whose colour is expected.
  auto check = [&](int r) {
    if (r != 1) return;
    expect_picture(px[0], pictures, true);
    expect_picture(px[kW * kH - 1], pictures, true);
    pictures++;
  };
  for (size_t k = 0; k < offsets.size(); k++) {
    // Unit k ends where unit k+1 starts, and the last ends at the data's end.
    const size_t end = k + 1 < offsets.size() ? offsets[k + 1] : data.size();
    check(h264_dec_decode(d, data.data() + offsets[k], end - offsets[k], px.data(), kW, kPixHost, kW, kH));
  }
  // Empty inputs drain pictures the decoder still holds back; ten calls must bring the total to
  // kPictures.
  for (int i = 0; i < 10; i++) check(h264_dec_decode(d, nullptr, 0, px.data(), kW, kPixHost, kW, kH));
  EXPECT_EQ(pictures, kPictures);
  h264_dec_free(d);
}

// --- the movie functions over a movie made from the clip ---

std::vector<uint8_t> g_movie;
size_t g_pos = 0;
u32 file_callback(u32, u32 data, u32 packets, u32, u32) {
  // Only whole packets are copied, at most the number asked for. A trailing partial packet is
  // never returned, and 0 means the movie is used up.
  const u32 n = static_cast<u32>(std::min<size_t>(packets, (g_movie.size() - g_pos) / kPacketBytes));
  memcpy(guest_ptr(data), g_movie.data() + g_pos, size_t{n} * kPacketBytes);
  g_pos += size_t{n} * kPacketBytes;
  return n;
}

TEST(FfmpegDll, MoviePlaysIntoTheGuestFrameBuffer) {
  use_fake_guest_memory();
  // Ring-buffer fills go to file_callback instead of guest code until it is restored at the end.
  g_mpeg_callback_runner = file_callback;
  const std::vector<uint8_t> data = clip();
  const std::vector<size_t> offsets = h264_unit_offsets(data);
  psmf::Movie m;
  for (size_t k = 0; k < offsets.size(); k++) {
    const size_t end = k + 1 < offsets.size() ? offsets[k + 1] : data.size();
    m.video_units.emplace_back(data.begin() + static_cast<ptrdiff_t>(offsets[k]),
                               data.begin() + static_cast<ptrdiff_t>(end));
    // One audio frame per video unit, so the audio count below must also equal kPictures.
    m.audio_frames.push_back(psmf::atrac_frame(0x45, 0, static_cast<uint8_t>(k)));
  }
  g_movie = psmf::mux(m);
  // kFbPtr holds the guest pointer to the frame buffer at kFb, which is what AvcDecode receives.
  constexpr u32 kRing = kRecA, kHandle = kRecB, kAu = kRecB + 0x100, kOut = kRecB + 0x200, kFbPtr = kRecB + 0x300;
  constexpr u32 kFb = kBufB, kPcm = kBufB + 0x100000, kStride = 512;
  CpuContext c{};
  c.mem = g_guest_base;
  // Arguments fill A0 onward in order, and the result is read from V0.
  auto call = [&](const char* name, std::initializer_list<u32> args) {
    int i = 0;
    for (u32 a : args) c.gpr[R_A0 + i++] = a;
    hle_lookup(name)(&c);
    return c.gpr[R_V0];
  };
  call("sceMpegRingbufferConstruct", {kRing, 16, kBufA, 0, 0x08400000, 0});
  testing::internal::CaptureStderr();
  EXPECT_EQ(call("sceMpegInit", {}), 0u);
  call("sceMpegCreate", {kHandle, 0x09000000, 0x10000, kRing});
  guest_write32(kFbPtr, kFb);
  // The 0x55 fill lets the checks tell pixels the decoder wrote from those it left alone.
  memset(guest_ptr(kFb), 0x55, kStride * 4 * kH);
  int pictures = 0, units = 0, audio = 0;
  // The step limit ends the loop if the demuxer stalls without reaching its end.
  for (int step = 0; step < 200; step++) {
    call("sceMpegRingbufferPut", {kRing, 16, 0});
    // Every available audio unit is drained before each video unit.
    while (call("sceMpegGetAtracAu", {kHandle, 0, kAu, kOut}) == 0) {
      audio++;
      // Decoded PCM may fill 8192 bytes: with FFmpeg off its last word must be zeroed, and the
      // word just past it must keep the fill.
      memset(guest_ptr(kPcm), 0x55, 8200);
      call("sceMpegAtracDecode", {kHandle, kAu, kPcm, 0});
      if (g_no_atrac) {
        EXPECT_EQ(guest_read32(kPcm + 8188), 0u);
      }
      EXPECT_EQ(guest_read32(kPcm + 8192), 0x55555555u);
    }
    if (call("sceMpegGetAvcAu", {kHandle, 0, kAu, kOut}) != 0) {
      // No video unit is available: stop once the demuxer is done, otherwise feed more packets.
      if (g_mpeg.demux.eof_done) break;
      continue;
    }
    units++;
    c.gpr[R_T0] = kOut;
    call("sceMpegAvcDecode", {kHandle, kAu, kStride, kFbPtr});
    // kOut receives 1 when a picture was written this call.
    if (guest_read32(kOut) == 1) {
      expect_picture(guest_read32(kFb), pictures, false);
      EXPECT_EQ(guest_read32(kFb) >> 24, 0xFFu);
      expect_picture(guest_read32(kFb + (kH - 1) * kStride * 4 + (kW - 1) * 4), pictures, false);
      // Stride 512 exceeds the 64-pixel width, so the first pixel past the row must stay
      // untouched.
      EXPECT_EQ(guest_read32(kFb + kW * 4), 0x55555555u);  // beyond the picture's width
      pictures++;
    }
  }
  for (int i = 0; i < 10; i++) {
    // DecodeStop flushes held-back pictures, each reported through kOut like AvcDecode.
    call("sceMpegAvcDecodeStop", {kHandle, kStride, kFbPtr, kOut});
    if (guest_read32(kOut) == 1) pictures++;
  }
  call("sceMpegDelete", {kHandle});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(units, kPictures);
  EXPECT_EQ(audio, kPictures);
  EXPECT_EQ(pictures, g_no_atrac ? 0 : kPictures) << log;
  if (g_no_atrac) {
    EXPECT_EQ(guest_read32(kFb), 0x55555555u);
  }
  EXPECT_NE(log.find("[mpeg] fim do filme: " + std::to_string(g_no_atrac ? 0 : kPictures) + " quadros de video"),
            std::string::npos)
      << log;
  // Restored so later tests run guest callbacks normally.
  g_mpeg_callback_runner = call_guest_routine;
}

}  // namespace
