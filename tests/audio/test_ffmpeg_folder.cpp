// The FFmpeg DLLs only in the "ffmpeg" folder beside the program: found there
// from any working folder (a relative path would be resolved from the working
// folder and find nothing).
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/ffmpeg.h"

namespace {

TEST(FfmpegFolder, FoundBesideTheProgramFromAnotherWorkingFolder) {
  namespace fs = std::filesystem;
  fs::create_directories("elsewhere");
  fs::current_path("elsewhere");
  ASSERT_FALSE(fs::exists("ffmpeg"));
  testing::internal::CaptureStderr();
  {
    std::lock_guard<std::mutex> lock(g_ff_mutex);
    EXPECT_TRUE(ffmpeg_load());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[atrac] decodificador FFmpeg carregado (avcodec-59.dll)\n");
}

}  // namespace
