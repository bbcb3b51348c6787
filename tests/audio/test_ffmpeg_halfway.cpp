// FFmpeg only half there, in two layouts (one test program each):
// - beside the program an avcodec DLL that loads without avutil, and no avutil
//   anywhere: FFmpeg stays off, and the log says the library is missing rather
//   than naming an entry point of a DLL that was never loaded;
// - only in the "ffmpeg" fall-back folder, that avcodec with the real avutil
//   beside it: both are taken from there, so what is missing is the stub's
//   first entry point.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/ffmpeg.h"
#include "runtime/host_helpers.h"

namespace {

TEST(FfmpegHalfway, AvcodecWithoutItsEntryPointsOrAvutilStaysOff) {
  const bool in_fallback = std::filesystem::exists(exe_dir() + L"ffmpeg\\avutil-57.dll");
  testing::internal::CaptureStderr();
  {
    std::lock_guard<std::mutex> lock(g_ff_mutex);
    EXPECT_FALSE(ffmpeg_load());
    EXPECT_FALSE(ffmpeg_load()) << "the answer is kept";
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            in_fallback ? "[atrac] falta avcodec_find_decoder\n"
                        : "[atrac] avcodec-59.dll nao encontrado: musica, vozes e efeitos ATRAC ficam em silencio\n");
}

}  // namespace
