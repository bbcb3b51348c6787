// FFmpeg only half there: an avcodec DLL beside the program loads, but there
// is no avutil. FFmpeg stays off, and the log says the library is missing
// rather than naming an entry point of a DLL that was never loaded.
#include <gtest/gtest.h>

#include "audio/ffmpeg.h"

namespace {

TEST(FfmpegHalfway, AvcodecWithoutAvutilIsReportedAsNotFound) {
  testing::internal::CaptureStderr();
  {
    std::lock_guard<std::mutex> lock(g_ff_mutex);
    EXPECT_FALSE(ffmpeg_load());
    EXPECT_FALSE(ffmpeg_load()) << "the answer is kept";
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[atrac] avcodec-59.dll nao encontrado: musica, vozes e efeitos ATRAC ficam em silencio\n");
}

}  // namespace
