// Blocking audio outputs pace the calling guest thread in virtual time: the
// first block never waits, each later one waits for the end of the block
// before it, also when the buffer address is 0.
#include <gtest/gtest.h>

#include "../hle/kernel_fixture.h"
#include "audio/channels.h"
#include "audio/mixer.h"

namespace {

struct AudioBlocking : KernelTest {
  void SetUp() override {
    KernelTest::SetUp();
    mixer_reset();
    for (AudioChannel& ch : g_audio_channels) ch = AudioChannel{};
    g_audio_started = true;  // no device: the pacing does not depend on one
  }

  // The waits of four blocking outputs (the third with buffer 0), then of one
  // plain output, on channel 0; panned outputs take both volumes.
  std::vector<u64> waits(const char* blocking, const char* plain, bool panned) {
    std::vector<u64> waited;
    run_root([&](CpuContext* c) {
      const u32 buf = guest_alloc(4096);
      sys(c, "sceAudioChReserve", {0, 1024, 0});
      auto out = [&](const char* name, u32 address) {
        const u64 before = virtual_time_us();
        if (panned) sys(c, name, {0, 0x8000, 0x8000, address});
        else sys(c, name, {0, 0x8000, address});
        waited.push_back(virtual_time_us() - before);
      };
      for (u32 address : {buf, buf, 0u, buf}) out(blocking, address);
      out(plain, buf);  // not blocking: never waits
    });
    return waited;
  }
};

void expect_paced(const std::vector<u64>& waited) {
  const double block_us = 1024 * 1e6 / 44100;
  ASSERT_EQ(waited.size(), 5u);
  EXPECT_EQ(waited[0], 0u);
  for (int i = 1; i < 4; i++) {
    EXPECT_GE(static_cast<double>(waited[i]), block_us - 2) << i;
    EXPECT_LE(static_cast<double>(waited[i]), block_us + 2) << i;
  }
  EXPECT_EQ(waited[4], 0u);
}

TEST_F(AudioBlocking, EachBlockWaitsForTheOneBeforeIt) {
  expect_paced(waits("sceAudioOutputBlocking", "sceAudioOutput", false));
}

TEST_F(AudioBlocking, EachPannedBlockWaitsForTheOneBeforeIt) {
  expect_paced(waits("sceAudioOutputPannedBlocking", "sceAudioOutputPanned", true));
}

}  // namespace
