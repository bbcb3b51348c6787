// What the device output accepts and writes: the usable mix formats (float
// only at the 32 bits we write) and the frame layouts of mono, stereo and
// multi-channel endpoints in both sample forms.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/device_format.h"

namespace {

TEST(DeviceFormat, OnlyTheFormsWeWriteAreUsable) {
  struct Case {
    uint16_t tag, bits, sub;
    bool usable, is_float;
  } cases[] = {
      {kTagPcm, 16, 0, true, false},          {kTagPcm, 24, 0, false, false},
      {kTagFloat, 32, 0, true, true},         {kTagFloat, 64, 0, false, true},
      {kTagFloat, 24, 0, false, true},        {kTagExtensible, 32, kTagFloat, true, true},
      {kTagExtensible, 64, kTagFloat, false, true}, {kTagExtensible, 16, kTagPcm, true, false},
      {kTagExtensible, 32, kTagPcm, false, false},  {kTagExtensible, 16, 0x92, false, false},
      {0x11, 16, 0, false, false},
  };
  for (const Case& c : cases) {
    bool is_float = !c.is_float;
    EXPECT_EQ(mix_format_usable(c.tag, c.bits, c.sub, &is_float), c.usable) << c.tag << "/" << c.bits;
    if (c.usable) {
      EXPECT_EQ(is_float, c.is_float) << c.tag << "/" << c.bits;
    }
  }
}

TEST(DeviceFormat, FramesForOneTwoAndSixChannels) {
  const float src[4] = {0.5f, -0.25f, 1.0f, 0.0f};  // two stereo frames
  struct Case {
    uint32_t channels;
    std::vector<float> want_float;
    std::vector<int16_t> want_s16;
  } cases[] = {
      {1, {0.125f, 0.5f}, {4096, 16383}},  // mono: (L + R) / 2; s16 as 16383 (L + R)
      {2, {0.5f, -0.25f, 1.0f, 0.0f}, {16384, -8192, 32767, 0}},
      {6, {0.5f, -0.25f, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0}, {16384, -8192, 0, 0, 0, 0, 32767, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.channels * 2 * 4, 0xEE);
    write_device_frames(out.data(), src, 2, c.channels, true);
    std::vector<float> f(c.channels * 2);
    memcpy(f.data(), out.data(), f.size() * 4);
    EXPECT_EQ(f, c.want_float) << c.channels;
    std::fill(out.begin(), out.end(), 0xEE);
    write_device_frames(out.data(), src, 2, c.channels, false);
    std::vector<int16_t> s(c.channels * 2);
    memcpy(s.data(), out.data(), s.size() * 2);
    EXPECT_EQ(s, c.want_s16) << c.channels;
    EXPECT_EQ(out[c.channels * 4], 0xEE) << "s16 frames take two bytes a sample";
  }
}

}  // namespace
