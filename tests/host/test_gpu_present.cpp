// The frame step's GPU presentation without interpolation, on the fake back-end.
#include <gtest/gtest.h>

#include "host/gpu_present.h"
#include "host/gfx_settings.h"
#include "support/fake_gpu.h"

namespace {

TEST(GpuFramePresent, PictureBufferWithoutTargetAndTargetOtherwise) {
  fake_gpu_install();
  g_gfx.fps_mode = 0;  // without interpolation
  gpu_present_forget();
  std::vector<u32> picture(480 * 272, 0x123456);
  GpuFrame f;
  f.picture = picture.data();
  gpu_frame_present(f);
  EXPECT_EQ(g_fake_gpu.present_pixels, 1);
  EXPECT_EQ(g_fake_gpu.presents, 0);
  EXPECT_EQ(gpu_last_presented_target(), -1);
  f.target = 3;
  gpu_frame_present(f);
  gpu_frame_present(f);
  EXPECT_EQ(g_fake_gpu.presents, 2) << "without interpolation an unchanged target is still presented";
  EXPECT_EQ(g_fake_gpu.present_pixels, 1);
  EXPECT_EQ(gpu_last_presented_target(), 3);
  gpu_present_forget();
  EXPECT_EQ(gpu_last_presented_target(), -1);
  g_ops = nullptr;
}

TEST(GpuFramePresent, NothingWithoutABackEnd) {
  g_ops = nullptr;
  gpu_present_forget();
  GpuFrame f;
  f.target = 2;
  u64 before = g_gpu_presents.load();
  gpu_frame_present(f);
  EXPECT_EQ(g_gpu_presents.load(), before);
}

}  // namespace
