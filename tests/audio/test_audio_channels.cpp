// The audio channel functions: reservation, setters, what a block reads from
// guest memory and where it lands in the mixer, the pacing of blocking calls,
// and the per-channel dump (run once more with AUDIO_DUMP set).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "../hle/hle_test_util.h"
#include "audio/atrac.h"
#include "audio/channels.h"
#include "audio/mixer.h"
#include "audio/ring.h"
#include "hle/kernel_sched.h"

namespace {

constexpr u32 kBuf = 0x08900000;

// The plain run and the AUDIO_DUMP run share a working folder and may run at
// once: each works in a folder of its own with a fresh "gen" in it.
[[maybe_unused]] const bool g_own_folder = [] {
  namespace fs = std::filesystem;
  const fs::path own = getenv("AUDIO_DUMP") != nullptr ? "run_dump" : "run_plain";
  fs::remove_all(own);
  fs::create_directories(own / "gen");
  fs::current_path(own);
  return true;
}();

uintmax_t size_or_zero(const char* path) {
  std::error_code e;
  const uintmax_t n = std::filesystem::file_size(path, e);
  return e ? 0 : n;
}

// Guest samples 1, 2, 3, ... so a ring frame tells which sample it came from.
void fill_counting(u32 addr, u32 samples) {
  for (u32 i = 0; i < samples; i++) guest_write16(addr + 2 * i, static_cast<u16>(i + 1));
}

struct Channels : testing::Test {
  void SetUp() override {
    use_fake_guest_memory();
    set_virtual_time(0);
    mixer_reset();
    for (AudioChannel& ch : g_audio_channels) ch = AudioChannel{};
    g_audio_round_robin = 0;
    // As if the output had started: the mixer takes blocks, no device is opened.
    g_audio_started = true;
  }
  void TearDown() override { mixer_reset(); }
};

TEST_F(Channels, ReserveTakesTheAskedChannelOrTheNextInTurn) {
  EXPECT_EQ(hle("sceAudioChReserve", {0xFFFFFFFFu, 1024, 0}), 0u);
  EXPECT_EQ(hle("sceAudioChReserve", {0xFFFFFFFFu, 1024, 0}), 1u);
  EXPECT_EQ(hle("sceAudioChReserve", {0xFFFFFFFFu, 1024, 0}), 2u);
  EXPECT_EQ(hle("sceAudioChReserve", {5, 512, 0x10}), 5u);
  EXPECT_EQ(hle("sceAudioChReserve", {8, 1024, 0}), 3u);
  EXPECT_EQ(g_audio_channels[5].sample_count, 512);
  EXPECT_EQ(g_audio_channels[5].format, 0x10);
  g_audio_round_robin = 0xFFFFFFFFu;  // the counter wraps into 0..7
  EXPECT_EQ(hle("sceAudioChReserve", {0xFFFFFFFFu, 1024, 0}), 7u);
  EXPECT_EQ(hle("sceAudioChReserve", {0xFFFFFFFFu, 1024, 0}), 0u);
}

TEST_F(Channels, ReserveRestartsTheCursorAndPacing) {
  AudioChannel& ch = g_audio_channels[2];
  ch.cursor = 777;
  ch.due_us = 5e6;
  hle("sceAudioChReserve", {2, 256, 0});
  EXPECT_EQ(ch.cursor, 0u);
  EXPECT_EQ(ch.due_us, 0);
}

// The output thread reads the cursors while it mixes: a reservation and a
// save-state restore change them only under the mixer lock.
TEST_F(Channels, CursorsChangeOnlyUnderTheMixerLock) {
  const std::function<void()> changes[] = {
      [] { hle("sceAudioChReserve", {2, 256, 0}); },
      [] { audio_restore(AudioSnap{}); },
  };
  for (const auto& change : changes) {
    AudioChannel& ch = g_audio_channels[2];
    ch.cursor = 777;
    std::unique_lock<std::mutex> lock(g_mixer.mutex);
    std::atomic<bool> done{false};
    std::thread other([&] {
      change();
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load()) << "went on without the mixer lock";
    lock.unlock();
    other.join();
  }
}

TEST_F(Channels, SettersStoreForChannelsZeroToSevenOnly) {
  EXPECT_EQ(hle("sceAudioSetChannelDataLen", {3, 2048}), 0u);
  EXPECT_EQ(hle("sceAudioChangeChannelConfig", {3, 0x10}), 0u);
  EXPECT_EQ(hle("sceAudioChangeChannelVolume", {3, 1000, 2000}), 0u);
  EXPECT_EQ(g_audio_channels[3].sample_count, 2048);
  EXPECT_EQ(g_audio_channels[3].format, 0x10);
  EXPECT_EQ(g_audio_channels[3].volume_left, 1000);
  EXPECT_EQ(g_audio_channels[3].volume_right, 2000);
  for (u32 bad : {8u, 0xFFFFFFFFu}) {
    EXPECT_EQ(hle("sceAudioSetChannelDataLen", {bad, 1}), 0u);
    EXPECT_EQ(hle("sceAudioChangeChannelConfig", {bad, 1}), 0u);
    EXPECT_EQ(hle("sceAudioChangeChannelVolume", {bad, 1, 1}), 0u);
  }
  for (const AudioChannel& ch : g_audio_channels) EXPECT_NE(ch.sample_count, 1);
  EXPECT_EQ(hle("sceAudioChRelease", {3}), 0u);
  EXPECT_EQ(hle("sceAudioGetChannelRestLength", {3}), 0u);
}

TEST_F(Channels, BlocksReadTheirFormatsBytesAndUseTheCallsVolumes) {
  struct Case {
    const char* fn;
    u32 format;
    bool panned;
    int32_t want_last_l, want_last_r;  // ring values of the block's last frame
  } cases[] = {
      // Mono: 1024 samples, 2048 bytes; stereo: 2048 samples, 4096 bytes.
      {"sceAudioOutput", 0x10, false, 1024 / 2, 1024 / 2},
      {"sceAudioOutputPanned", 0x10, true, 1024 / 2, 1024 / 4},
      {"sceAudioOutputBlocking", 0, false, 2047 / 2, 2048 / 2},
      {"sceAudioOutputPannedBlocking", 0, true, 2047 / 2, 2048 / 4},
  };
  fill_counting(kBuf, 4096);
  for (const Case& c : cases) {
    mixer_reset();
    hle("sceAudioChReserve", {1, 1024, c.format});
    hle("sceAudioChangeChannelVolume", {1, 0, 0});  // stored, not used by the outputs
    if (c.panned)
      hle(c.fn, {1, 16384, 8192, kBuf});
    else
      hle(c.fn, {1, 16384, kBuf});
    EXPECT_EQ(g_audio_channels[1].cursor, 3300u + 1024u) << c.fn;
    EXPECT_EQ(ring_frame(3300)[0], 1 / 2) << c.fn;
    EXPECT_EQ(ring_frame(3300 + 1023)[0], c.want_last_l) << c.fn;
    EXPECT_EQ(ring_frame(3300 + 1023)[1], c.want_last_r) << c.fn;
    EXPECT_EQ(ring_frame(3300 + 1024)[0], 0) << c.fn;
  }
}

TEST_F(Channels, OutputWrapsTheChannelNumberAndZeroBuffersOnlyPace) {
  hle("sceAudioChReserve", {1, 1024, 0});
  fill_counting(kBuf, 2048);
  EXPECT_EQ(hle("sceAudioOutput", {9, 32768, kBuf}), 0u);  // channel 9 is channel 1
  EXPECT_EQ(g_audio_channels[1].cursor, 3300u + 1024u);
  const double due = g_audio_channels[1].due_us;
  EXPECT_EQ(hle("sceAudioOutput", {1, 32768, 0}), 0u);
  EXPECT_EQ(g_audio_channels[1].cursor, 3300u + 1024u);
  EXPECT_NEAR(g_audio_channels[1].due_us, due + 1024 * 1e6 / 44100, 1e-6);
}

TEST_F(Channels, EachBlockIsDueOneBlockLengthAfterTheLastOne) {
  AudioChannel ch;
  const double block_us = 1024 * 1e6 / 44100;  // 23219.95
  EXPECT_EQ(audio_channel_pace(ch, 1000), 0u) << "the first block never waits";
  EXPECT_NEAR(ch.due_us, 1000 + block_us, 1e-6);
  EXPECT_EQ(audio_channel_pace(ch, 5000), static_cast<u64>(1000 + block_us - 5000));
  EXPECT_NEAR(ch.due_us, 1000 + 2 * block_us, 1e-6);
  EXPECT_EQ(audio_channel_pace(ch, 1e6), 0u) << "a late block starts from now";
  EXPECT_NEAR(ch.due_us, 1e6 + block_us, 1e-6);
  EXPECT_EQ(audio_channel_pace(ch, 1e6 + block_us - 0.5), 0u) << "within a microsecond is no wait";
}

TEST_F(Channels, ABlockLongerThanGuestMemoryReadsOnlyWhatExists) {
  const u32 near_end = 0x0A000000 - 64;  // 16 stereo frames before the end of main memory
  hle("sceAudioChReserve", {0, 0, 0});
  hle("sceAudioSetChannelDataLen", {0, 60000});
  fill_counting(near_end, 32);
  hle("sceAudioOutput", {0, 32768, near_end});
  EXPECT_EQ(g_audio_channels[0].cursor, 3300u + 16u);
  EXPECT_EQ(ring_frame(3300 + 15)[1], 32);
  hle("sceAudioSetChannelDataLen", {0, 0xFFFFFFFFu});  // a negative count submits nothing
  hle("sceAudioOutput", {0, 32768, kBuf});
  EXPECT_EQ(g_audio_channels[0].cursor, 3300u + 16u);
}

TEST_F(Channels, DumpAppendsEachBlocksBytesWhenAsked) {
  fill_counting(kBuf, 4096);
  hle("sceAudioChReserve", {0, 1024, 0});
  hle("sceAudioChReserve", {6, 1024, 0x10});
  const uintmax_t stereo_before = size_or_zero("gen/audio_ch0_stereo.raw");
  for (int i = 0; i < 3; i++) {
    hle("sceAudioOutput", {0, 32768, kBuf});
    hle("sceAudioOutput", {6, 32768, kBuf + 2});
  }
  hle("sceAudioOutput", {0, 32768, 0});  // nothing to dump
  if (getenv("AUDIO_DUMP") == nullptr) {
    EXPECT_TRUE(std::filesystem::is_empty("gen"));
    return;
  }
  EXPECT_EQ(size_or_zero("gen/audio_ch0_stereo.raw") - stereo_before, 3u * 4096u);
  ASSERT_EQ(size_or_zero("gen/audio_ch6_mono.raw"), 3u * 2048u);
  FILE* f = fopen("gen/audio_ch6_mono.raw", "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes(2048);
  ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
  EXPECT_EQ(memcmp(bytes.data(), guest_ptr(kBuf + 2), bytes.size()), 0);
}

}  // namespace
