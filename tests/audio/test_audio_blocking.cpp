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
};

TEST_F(AudioBlocking, EachBlockWaitsForTheOneBeforeIt) {
  const double block_us = 1024 * 1e6 / 44100;
  std::vector<u64> waited;
  run_root([&](CpuContext* c) {
    const u32 buf = guest_alloc(4096);
    sys(c, "sceAudioChReserve", {0, 1024, 0});
    for (u32 address : {buf, buf, 0u, buf}) {
      const u64 before = virtual_time_us();
      sys(c, "sceAudioOutputBlocking", {0, 0x8000, address});
      waited.push_back(virtual_time_us() - before);
    }
    const u64 before = virtual_time_us();
    sys(c, "sceAudioOutput", {0, 0x8000, buf});  // not blocking: never waits
    waited.push_back(virtual_time_us() - before);
  });
  ASSERT_EQ(waited.size(), 5u);
  EXPECT_EQ(waited[0], 0u);
  for (int i = 1; i < 4; i++) {
    EXPECT_GE(static_cast<double>(waited[i]), block_us - 2) << i;
    EXPECT_LE(static_cast<double>(waited[i]), block_us + 2) << i;
  }
  EXPECT_EQ(waited[4], 0u);
}

}  // namespace
