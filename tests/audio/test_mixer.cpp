// The mixer and its ring: where blocks land, how they sum and clip, the
// underrun and reserve rules, resampling against the formula, fades, mode
// switches, the WAV copy and the fast-forward time compression.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_out.h"
#include "audio/mixer.h"
#include "audio/ring.h"
#include "audio/stretch.h"
#include "hle/kernel.h"
#include "hle/kernel_sched.h"

namespace {

// A scratch file of this run's own: the switch variants run at once in one
// folder, and the C runtime's tmpfile() names under Wine can collide between them.
FILE* own_scratch_file() {
  const char* name = getenv("NO_AUDIO")  ? "scratch_no_audio.wav"
                     : getenv("NO_PACE") ? "scratch_no_pace.wav"
                                         : "scratch.wav";
  return fopen(name, "w+b");
}

constexpr double kT0 = 10000;  // ms; well past the resume grace of a fresh mixer
constexpr double kPi = 3.14159265358979323846;

struct Mixing : testing::Test {
  void SetUp() override {
    mixer_reset();
    g_mixer.mute = false;
    g_mixer.diag = false;
    g_audio_started = true;
  }
  void TearDown() override {
    mixer_reset();
    g_audio_started = false;
  }
};

std::vector<int16_t> constant_block(uint32_t frames, int16_t l, int16_t r) {
  std::vector<int16_t> b(frames * 2);
  for (uint32_t i = 0; i < frames; i++) {
    b[2 * i] = l;
    b[2 * i + 1] = r;
  }
  return b;
}

void submit(double now, uint64_t* cursor, const std::vector<int16_t>& stereo_block, int32_t lv = 32768,
            int32_t rv = 32768) {
  audio_submit_at(now, cursor, stereo_block.data(), static_cast<uint32_t>(stereo_block.size() / 2), true, lv, rv);
}

std::vector<float> mix(double now, uint32_t frames, uint32_t rate) {
  std::vector<float> out(frames * 2);
  audio_mix_at(now, out.data(), frames, rate);
  return out;
}

TEST_F(Mixing, FirstBlockLandsOneReserveAheadOfTheReader) {
  uint64_t cursor = 0;
  submit(kT0, &cursor, constant_block(1024, 100, -100));
  EXPECT_EQ(cursor, 3300u + 1024u);
  EXPECT_EQ(ring_frame(3299)[0], 0);
  EXPECT_EQ(ring_frame(3300)[0], 100);
  EXPECT_EQ(ring_frame(3300 + 1023)[1], -100);
  EXPECT_EQ(ring_frame(3300 + 1024)[0], 0);
  EXPECT_EQ(audio_take_underruns(), 0u);
}

// Channels past the slots the mixer tracks still land their blocks, one
// reserve ahead like the others.
TEST_F(Mixing, MoreChannelsThanSlotsStillMix) {
  uint64_t cursors[kMixerSlots + 2] = {};
  for (uint64_t& c : cursors) submit(kT0, &c, constant_block(64, 100, -100));
  for (const uint64_t c : cursors) EXPECT_EQ(c, 3300u + 64u);
  EXPECT_EQ(ring_frame(3300)[0], 100 * (kMixerSlots + 2));
  EXPECT_EQ(ring_frame(3300 + 63)[1], -100 * (kMixerSlots + 2));
}

TEST_F(Mixing, VolumesScaleEachSideAndProductsBeyond32BitsStayExact) {
  struct Case {
    int16_t l, r;
    bool stereo;
    int32_t lv, rv;
    int32_t want_l, want_r;
  } cases[] = {
      {1000, -2000, true, 32768, 32768, 1000, -2000},
      {1000, 0, false, 16384, 32768, 500, 1000},  // mono feeds both sides
      {-1, -1, true, 1, 1, -1, -1},               // arithmetic shift rounds down
      {1000, 1000, true, -32768, 0, -1000, 0},
      // 32767 x 0x7FFFFFFF needs 47 bits; the shifted result still fits.
      {32767, -32768, true, 0x7FFFFFFF, 0x7FFFFFFF, 2147418111, -2147483647},
  };
  for (const Case& c : cases) {
    mixer_reset();
    uint64_t cursor = 0;
    const int16_t block[2] = {c.l, c.r};
    audio_submit_at(kT0, &cursor, block, 1, c.stereo, c.lv, c.rv);
    EXPECT_EQ(ring_frame(3300)[0], c.want_l) << c.l << " x " << c.lv;
    EXPECT_EQ(ring_frame(3300)[1], c.want_r) << c.r << " x " << c.rv;
  }
}

TEST_F(Mixing, TwoChannelsSumInTheRingAndClipOnlyAtTheOutput) {
  uint64_t a = 0, b = 0;
  submit(kT0, &a, constant_block(2000, 30000, -30000));
  submit(kT0, &b, constant_block(2000, 30000, -30000));
  EXPECT_EQ(ring_frame(4000)[0], 60000);
  EXPECT_EQ(ring_frame(4000)[1], -60000);
  // Read past the first 3300 silent frames: the rest is clipped to +-1.
  std::vector<float> out = mix(kT0 + 1, 4000, 44100);
  EXPECT_EQ(out[2 * 3900], 1.0f);
  EXPECT_EQ(out[2 * 3900 + 1], -1.0f);
  FILE* f = own_scratch_file();
  ASSERT_NE(f, nullptr);
  audio_dump_wav_to([&] { return f; });
  int16_t frame[2];
  fseek(f, 44 + 3900 * 4, SEEK_SET);
  ASSERT_EQ(fread(frame, 2, 2, f), 2u);
  EXPECT_EQ(frame[0], 32767);
  EXPECT_EQ(frame[1], -32767);
  fclose(f);
}

TEST_F(Mixing, UnderrunsRaiseTheReserveUpToItsCeiling) {
  uint64_t cursor = 0;
  double now = kT0;
  submit(now, &cursor, constant_block(1024, 1, 1));
  testing::internal::CaptureStderr();
  const double want[] = {4400, 5500, 6600, 7500, 7500};
  for (double reserve : want) {
    // The reader overtakes the writer while it still plays (blocks 100 ms apart).
    mix(now + 50, static_cast<uint32_t>(cursor - g_mixer.read_frame) + 500, 44100);
    now += 100;
    submit(now, &cursor, constant_block(1024, 1, 1));
    EXPECT_EQ(g_mixer.reserve, reserve);
    EXPECT_EQ(cursor, g_mixer.read_frame + static_cast<uint64_t>(reserve) + 1024);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[audio] underrun: reserve raised to 100 ms\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[audio] underrun: reserve raised to 170 ms\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("realinhou"), std::string::npos) << "that line is for the diagnostic mode";
  EXPECT_EQ(audio_take_underruns(), 5u);
  EXPECT_EQ(audio_take_underruns(), 0u);
}

TEST_F(Mixing, RealigningAfterSilenceOrAResumeIsNoUnderrun) {
  struct Case {
    const char* what;
    double gap_ms;     // since the channel's last block
    double resume_ms;  // since the mixer was told to play
    bool was_paused;   // an unpause while playing is no resume
    unsigned underruns;
  } cases[] = {{"silent over 300 ms", 301, 5000, true, 0},
               {"just resumed", 100, 400, true, 0},
               {"told to play while playing", 100, 400, false, 1}};
  for (const Case& c : cases) {
    mixer_reset();
    uint64_t cursor = 0;
    submit(kT0, &cursor, constant_block(1024, 1, 1));
    mix(kT0 + 1, 6000, 44100);
    const double now = kT0 + c.gap_ms;
    g_mixer.paused = c.was_paused;
    audio_set_paused_at(now - c.resume_ms, false);
    submit(now, &cursor, constant_block(1024, 1, 1));
    EXPECT_EQ(audio_take_underruns(), c.underruns) << c.what;
    if (c.underruns) continue;
    EXPECT_EQ(cursor, g_mixer.read_frame + 3300 + 1024) << c.what;
    EXPECT_EQ(g_mixer.reserve, 3300) << c.what;
  }
}

TEST_F(Mixing, ReserveDecaysOneStepPerQuietMinute) {
  g_mixer.reserve = 7500;
  g_mixer.last_raise_ms = kT0;
  const double want[] = {6400, 5300, 4200, 3300, 3300};
  double now = kT0;
  for (double reserve : want) {
    mix(now + 59000, 1, 44100);  // under a minute: no step
    now += 60001;
    mix(now, 1, 44100);
    EXPECT_EQ(g_mixer.reserve, reserve);
  }
}

TEST_F(Mixing, BlocksTooFarAheadAreDropped) {
  uint64_t cursor = 0;
  submit(kT0, &cursor, constant_block(16, 5, 5));
  cursor = 60000;
  const double last = g_mixer.slots[0].last_ms;
  submit(kT0 + 10, &cursor, constant_block(2000, 7, 7));
  EXPECT_EQ(cursor, 60000u);
  EXPECT_EQ(ring_frame(60000)[0], 0);
  EXPECT_EQ(g_mixer.slots[0].last_ms, last);
  submit(kT0 + 10, &cursor, constant_block(1440, 7, 7));  // ends exactly at the limit
  EXPECT_EQ(cursor, 61440u);
}

TEST_F(Mixing, ResamplesALinearRampExactlyAndASineClosely) {
  // Catmull-Rom reproduces straight lines: the output is the ramp at i x 44100 / R.
  for (uint32_t k = 0; k < 20000; k++) {
    ring_frame(k)[0] = static_cast<int32_t>(2 * k);
    ring_frame(k)[1] = static_cast<int32_t>(lrint(8000 * sin(2 * kPi * 1000 * k / 44100.0)));
  }
  const uint32_t rate = 48000;
  std::vector<float> out = mix(kT0, 9600, rate);  // no live channel: no drift
  for (uint32_t j = 2; j < 9600; j++) {
    const double pos = j * 44100.0 / rate;
    ASSERT_NEAR(out[2 * j], 2 * pos / 32768, 1e-6) << j;
    ASSERT_NEAR(out[2 * j + 1], 8000 * sin(2 * kPi * 1000 * pos / 44100.0) / 32768, 2e-4) << j;
  }
  EXPECT_NEAR(static_cast<double>(g_mixer.read_frame), 9600 * 44100.0 / rate, 1.0);
  EXPECT_EQ(g_mixer.clear_pos, g_mixer.read_frame - 4);
  EXPECT_EQ(ring_frame(g_mixer.clear_pos - 1)[0], 0);
  EXPECT_NE(ring_frame(g_mixer.clear_pos)[0], 0);
}

// The drift speeds the reader up while the newest data is more than the
// reserve ahead and slows it down while it is less: target 0.005 x err (less
// 0.03 x the part of err below -0.5), each call moving at most 0.0002.
TEST_F(Mixing, DriftSteersTheReaderTowardTheReserve) {
  const struct {
    double backlog, drift;
  } cases[] = {
      {6600, 0.0002},          // err 1: target 0.005, one step
      {3333, 0.00005},         // err 0.01
      {3267, -0.00005},        // err -0.01
      {990, -0.0002},          // err -0.7: target -0.0095, one step
  };
  for (const auto& k : cases) {
    mixer_reset();
    uint64_t cursor = 0;
    submit(kT0, &cursor, constant_block(3300, 0, 0));  // lands at 3300: newest frame 6600
    ASSERT_EQ(cursor, 6600u);
    g_mixer.read_pos = 6600 - k.backlog;
    mix(kT0, 1, 44100);
    EXPECT_NEAR(g_mixer.drift, k.drift, 1e-12) << k.backlog;
    EXPECT_NEAR(g_mixer.read_pos, 6600 - k.backlog + 1 + k.drift, 1e-9) << "the step is 1 + drift";
  }
}

TEST_F(Mixing, MutedOutputIsSilentWhilePositionsAdvance) {
  g_mixer.mute = true;
  uint64_t cursor = 0;
  submit(kT0, &cursor, constant_block(4000, 20000, 20000));
  std::vector<float> out = mix(kT0 + 1, 6000, 44100);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  EXPECT_GT(g_mixer.read_frame, 5900u);
}

// The mute switch is read when the output starts: without it the game is heard.
// Only the native build: there the output is the mixer itself, no device opens.
TEST_F(Mixing, MuteSwitchIsReadWhenTheOutputStarts) {
#ifdef _WIN32
  GTEST_SKIP() << "would open the real output device";
#else
  if (getenv("NO_AUDIO") != nullptr || getenv("NO_PACE") != nullptr) GTEST_SKIP() << "the output stays off";
  for (const bool muted : {false, true}) {
    mixer_reset();
    if (muted)
      setenv("HM_AUDIO_MUDO", "1", 1);
    else
      unsetenv("HM_AUDIO_MUDO");
    g_audio_started = false;
    audio_start();
    ASSERT_TRUE(g_audio_started.load()) << muted;
    uint64_t cursor = 0;
    submit(kT0, &cursor, constant_block(4000, 20000, 20000));
    float peak = 0;
    for (float v : mix(kT0 + 1, 6000, 44100)) peak = std::max(peak, std::fabs(v));
    if (muted)
      EXPECT_EQ(peak, 0.0f);
    else
      EXPECT_GT(peak, 0.5f);
  }
  unsetenv("HM_AUDIO_MUDO");
#endif
}

TEST_F(Mixing, PauseFadesOutIn70MsAndIgnoresBlocks) {
  for (uint32_t k = 0; k < 60000; k++) ring_frame(k)[0] = ring_frame(k)[1] = 16384;
  audio_set_paused_at(kT0, true);
  std::vector<float> out = mix(kT0, 4000, 48000);
  EXPECT_GT(out[0], 0.49f);
  const uint32_t fade = static_cast<uint32_t>(0.07 * 48000);
  EXPECT_GT(out[2 * (fade - 100)], 0.0f);
  EXPECT_EQ(out[2 * (fade + 1)], 0.0f);
  uint64_t cursor = 0;
  submit(kT0, &cursor, constant_block(100, 1, 1));
  EXPECT_EQ(cursor, 0u);
  audio_set_paused_at(kT0 + 5, false);
  EXPECT_EQ(g_mixer.resume_ms.load(), kT0 + 5);
  out = mix(kT0 + 6, 48000, 48000);  // fades back in over 0.6 s
  EXPECT_LT(out[2 * 1000], 0.1f);
  EXPECT_NEAR(out[2 * 47000], 0.5f, 1e-4);
}

TEST_F(Mixing, MsUntilNeededFollowsTheLeastAheadLiveChannel) {
  g_audio_started = false;
  EXPECT_EQ(audio_ms_until_needed_at(kT0), 1e9);
  g_audio_started = true;
  EXPECT_EQ(audio_ms_until_needed_at(kT0), 1e9);
  uint64_t a = 0, b = 0;
  submit(kT0, &a, constant_block(4410, 0, 0));
  submit(kT0, &b, constant_block(441, 0, 0));
  mix(kT0, 441, 44100);
  EXPECT_NEAR(audio_ms_until_needed_at(kT0 + 100), (3300 + 441 - 441) * 1000 / 44100.0, 0.01);
  EXPECT_EQ(audio_ms_until_needed_at(kT0 + 301), 1e9);
}

// The samples of a canonical 16-bit stereo WAV at rate with data bytes of
// samples, checking its header and that nothing follows; the file is closed.
std::vector<int16_t> read_wav(FILE* f, uint32_t rate, uint32_t data) {
  uint8_t h[44];
  rewind(f);
  std::vector<int16_t> samples(data / 2);
  if (fread(h, 1, 44, f) != 44u || fread(samples.data(), 4, data / 4, f) != data / 4) {
    ADD_FAILURE() << "a WAV shorter than its header and " << data << " bytes";
    fclose(f);
    return {};
  }
  auto u32 = [&](int at) { return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | static_cast<uint32_t>(h[at + 3]) << 24; };
  EXPECT_EQ(memcmp(h, "RIFF", 4), 0);
  EXPECT_EQ(u32(4), data + 36);
  EXPECT_EQ(memcmp(h + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u32(20), 1u | 2u << 16);  // PCM, 2 channels
  EXPECT_EQ(u32(24), rate);
  EXPECT_EQ(u32(28), rate * 4);
  EXPECT_EQ(u32(32), 4u | 16u << 16);
  EXPECT_EQ(memcmp(h + 36, "data", 4), 0);
  EXPECT_EQ(u32(40), data);
  EXPECT_EQ(fgetc(f), EOF);
  fclose(f);
  return samples;
}

// Each mixed second holds its own level, so the copy shows whether it is the
// last seconds in the order they played, also once the copy has wrapped.
TEST_F(Mixing, WavCopyHoldsTheLastEightSeconds) {
  struct Case {
    uint32_t seconds;
    double want;
  } cases[] = {{3, 3.0}, {20, 8.0}, {13, 8.0}};
  auto level = [](uint32_t second) { return static_cast<int16_t>(1000 * (second + 1)); };
  for (const Case& c : cases) {
    mixer_reset();
    uint64_t cursor = 0;
    for (uint32_t s = 0; s < c.seconds; s++) {
      submit(kT0 + s, &cursor, constant_block(44100, level(s), static_cast<int16_t>(-level(s))));
      mix(kT0 + s, 48000, 48000);
    }
    FILE* f = own_scratch_file();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(audio_dump_wav_to([&] { return f; }), c.want);
    const uint32_t data = static_cast<uint32_t>(c.want * 48000 * 4);
    const std::vector<int16_t> frames = read_wav(f, 48000, data);
    ASSERT_EQ(frames.size(), data / 2) << c.seconds;
    // The middle of every copied second, well past the reserve the reader trails by.
    const uint32_t first_second = c.seconds - static_cast<uint32_t>(c.want);
    for (uint32_t k = 0; k < static_cast<uint32_t>(c.want); k++) {
      const size_t at = (size_t{k} * 48000 + 24000) * 2;
      EXPECT_NEAR(frames[at], level(first_second + k), 2) << c.seconds << " s mixed, copied second " << k;
      EXPECT_NEAR(frames[at + 1], -level(first_second + k), 2) << c.seconds << " s mixed, copied second " << k;
    }
  }
  mixer_reset();
  EXPECT_EQ(audio_dump_wav_to([] { return static_cast<FILE*>(nullptr); }), 0.0) << "nothing mixed yet";
}

// A device reopened at another rate: the WAV copy follows it, holding only
// what was mixed at the new rate, under a header naming that rate.
TEST_F(Mixing, WavCopyFollowsTheDeviceRateAfterAReopen) {
  uint64_t cursor = 0;
  submit(kT0, &cursor, constant_block(44100, 1000, -1000));
  mix(kT0, 96000, 48000);  // 2 s at 48000 Hz
  submit(kT0 + 1000, &cursor, constant_block(44100, 3000, -3000));
  mix(kT0 + 1000, 44100, 44100);  // then 1 s at 44100 Hz
  FILE* f = own_scratch_file();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(audio_dump_wav_to([&] { return f; }), 1.0);
  const std::vector<int16_t> frames = read_wav(f, 44100, 44100 * 4);
  ASSERT_EQ(frames.size(), 44100u * 2);
  // The new block starts a reserve (at most 7500 frames) after the reopen.
  for (size_t at : {size_t{0}, size_t{100}}) EXPECT_EQ(frames[2 * at], 0) << at;
  for (size_t at : {size_t{20000}, size_t{30000}, size_t{40000}}) {
    EXPECT_NEAR(frames[2 * at], 3000, 2) << at;
    EXPECT_NEAR(frames[2 * at + 1], -3000, 2) << at;
  }
}

TEST_F(Mixing, SpeedChangesSwitchModesOnlyWhileSilent) {
  audio_set_speed(12);
  EXPECT_EQ(g_mixer.speed.load(), 8);
  audio_set_speed(-1);
  EXPECT_EQ(g_mixer.speed.load(), 1);

  uint64_t cursor = 0;
  double now = kT0;
  auto feed = [&](uint32_t frames) {
    submit(now, &cursor, constant_block(frames, 1000, 1000));
    mix(now, frames, 44100);
    now += frames * 1000.0 / 44100;
  };
  feed(441);
  audio_set_speed(4);
  feed(441);  // 10 ms into the 70 ms fade-out
  EXPECT_FALSE(g_mixer.stretch);
  EXPECT_LT(g_mixer.gain, 1.0);
  for (int i = 0; i < 7; i++) feed(441);
  feed(441);
  EXPECT_TRUE(g_mixer.stretch);
  EXPECT_EQ(g_mixer.fade_in_s, 0.2);

  audio_set_speed(1);
  feed(441);  // fades out
  EXPECT_TRUE(g_mixer.stretch);
  EXPECT_LE(g_mixer.gain, 0.0005);
  feed(441);  // back to resampling, just behind the newest data
  EXPECT_FALSE(g_mixer.stretch);
  EXPECT_NEAR(g_mixer.read_pos, static_cast<double>(cursor) - g_mixer.reserve + 441, 1.0);
}

// Leaving fast-forward after the channel fell silent: the reader goes on from
// where the grains got to (never back to where fast-forward began), and the
// next block starts one reserve after it arrives.
TEST_F(Mixing, LeavingStretchWithNoLiveChannelGoesOnFromTheGrains) {
  const uint32_t chunk = 441;  // 10 ms at 44100 Hz
  uint64_t cursor = 0, last_read = 0;
  double now = kT0;
  auto step = [&](bool feed) {
    if (feed) submit(now, &cursor, constant_block(4 * chunk, 1000, 1000));
    std::vector<float> out = mix(now, chunk, 44100);
    EXPECT_GE(g_mixer.read_frame, last_read) << "the reader moved backwards";
    last_read = g_mixer.read_frame;
    now += 10;
    return out;
  };
  audio_set_speed(4);
  for (int i = 0; i < 200; i++) step(true);  // 2 s at 4x
  ASSERT_TRUE(g_mixer.stretch);
  for (int i = 0; i < 30; i++) step(false);  // 300 ms: no live channel
  audio_set_speed(1);
  for (int i = 0; i < 40; i++) step(false);  // the fade-out, the switch, the unplayed rest
  ASSERT_FALSE(g_mixer.stretch);
  const uint64_t reader = g_mixer.read_frame;
  submit(now, &cursor, constant_block(chunk, 1000, 1000));
  EXPECT_EQ(cursor, reader + 3300 + chunk) << "realigned one reserve ahead";
  uint32_t silent = 0;
  for (bool heard = false; !heard && silent < 44100;) {
    std::vector<float> out = step(false);
    for (uint32_t i = 0; i < chunk && !heard; i++) {
      if (out[2 * i] != 0) heard = true;
      else silent++;
    }
  }
  EXPECT_NEAR(silent, 3300, 3) << "heard one reserve after it arrived";
}

// The stretcher fed at four times real time keeps the pitch: a 1 kHz tone
// still crosses zero 2000 times a second once the fades are over.
TEST_F(Mixing, FastForwardKeepsThePitchOfATone) {
  const uint32_t rate = 48000, chunk = 480, per_chunk = 4 * 441;
  audio_set_speed(4);
  uint64_t cursor = 0, phase = 0;
  std::vector<float> all;
  double now = kT0;
  for (int c = 0; c < 300; c++, now += 10) {  // 3 s
    std::vector<int16_t> block(per_chunk * 2);
    for (uint32_t i = 0; i < per_chunk; i++, phase++)
      block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(lrint(12000 * sin(2 * kPi * 1000 * phase / 44100.0)));
    submit(now, &cursor, block);
    std::vector<float> out = mix(now, chunk, rate);
    all.insert(all.end(), out.begin(), out.end());
  }
  EXPECT_TRUE(g_mixer.stretch);
  // The last 1.5 s: zero crossings, and the energy at 1 kHz against 4 kHz.
  const size_t from = all.size() / 2 - rate * 3 / 2;
  int crossings = 0;
  double rms = 0;
  for (size_t j = from; j + 1 < all.size() / 2; j++) {
    if ((all[2 * j] < 0) != (all[2 * j + 2] < 0)) crossings++;
    rms += all[2 * j] * all[2 * j];
  }
  rms = sqrt(rms / (rate * 1.5));
  EXPECT_NEAR(crossings / 1.5, 2000, 40);
  EXPECT_GT(rms, 0.15);
  auto goertzel = [&](double freq) {
    const double w = 2 * kPi * freq / rate;
    double s1 = 0, s2 = 0;
    for (size_t j = from; j < all.size() / 2; j++) {
      const double s = all[2 * j] + 2 * cos(w) * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    return s1 * s1 + s2 * s2 - 2 * cos(w) * s1 * s2;
  };
  EXPECT_GT(goertzel(1000), 100 * goertzel(4000));
  // The grains overlap into a steady level: no 5 ms stretch of the tone is much
  // quieter or louder than another (a grain boundary heard as a dip or a bump).
  double quietest = 1e9, loudest = 0;
  for (size_t w = from; w + 240 <= all.size() / 2; w += 240) {
    double e = 0;
    for (size_t j = w; j < w + 240; j++) e += all[2 * j] * all[2 * j];
    quietest = std::min(quietest, sqrt(e / 240));
    loudest = std::max(loudest, sqrt(e / 240));
  }
  EXPECT_GT(quietest, 0.75 * loudest) << quietest << " against " << loudest;
  // The source stays about 150 ms behind the newest written frame.
  EXPECT_NEAR(static_cast<double>(cursor) - g_mixer.st.nominal, 6615, 2500);
}

TEST_F(Mixing, DiagnosticModeLogsEachRealSecondAndEachRealignment) {
  g_mixer.diag = true;
  set_virtual_time(1000);
  g_pulse_frame = 10;
  uint64_t a = 0, b = 0;
  testing::internal::CaptureStderr();
  submit(kT0, &a, constant_block(100, 1, 1));  // starts the first period, counting from the next block
  submit(kT0 + 500, &b, constant_block(200, 1, 1));
  set_virtual_time(6000);
  g_pulse_frame = 70;
  submit(kT0 + 1000, &a, constant_block(100, 1, 1));
  mix(kT0 + 1010, 9000, 44100);  // the reader passes both channels
  submit(kT0 + 1100, &a, constant_block(100, 1, 1));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[audio] por s real (virtual 5000 us, 60 quadros, real 1000.0 ms): canal0=100 amostras em 1 "
                     "blocos; canal1=200 amostras em 1 blocos; reserva -1 (alvo 3300) | device: 0 wakeups, longest "
                     "gap 0.0 ms, 0 all-empty; stretch max 0.0%\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[audio] realinhou: canal 0 cursor-leitura = "), std::string::npos) << err;
  EXPECT_NE(err.find(", bloco 100, 100.0 ms desde a ultima mistura do canal, reserva media "), std::string::npos)
      << err;
  g_pulse_frame = 0;
}

// Run once more with NO_AUDIO and once with NO_PACE: the output never starts,
// blocks are ignored and nothing is ever needed.
TEST(AudioSwitches, NoAudioOrNoPaceKeepTheOutputOff) {
  if (getenv("NO_AUDIO") == nullptr && getenv("NO_PACE") == nullptr) GTEST_SKIP() << "for the switch variants";
  mixer_reset();
  g_audio_started = false;
  audio_start();
  EXPECT_FALSE(g_audio_started.load());
  uint64_t cursor = 0;
  submit(kT0, &cursor, constant_block(100, 1, 1));
  EXPECT_EQ(cursor, 0u);
  EXPECT_EQ(audio_ms_until_needed(), 1e9);
}

TEST(Stretcher, GrainSizesFollowTheDeviceRate) {
  EXPECT_EQ(stretch_half(48000), 960u);
  EXPECT_EQ(stretch_half(44100), 882u);
  EXPECT_EQ(stretch_half(192000), 2048u);
  EXPECT_EQ(stretch_half(40), 0u);
  static Stretch s;
  stretch_reset(s);
  uint64_t read_frame = 0;
  float out[2] = {1, 1};
  stretch_next(s, StretchInput{100000, 2, 0, 40}, &read_frame, out);
  EXPECT_EQ(out[0], 0.0f) << "no grain fits a rate below 50 Hz";
  EXPECT_EQ(read_frame, 0u);
}

TEST(Stretcher, SilentWithoutALiveChannelAndNoSearchAfterwards) {
  static Stretch s;
  stretch_reset(s);
  memset(g_ring, 0, sizeof g_ring);
  for (uint32_t k = 0; k < 40000; k++) ring_frame(k)[0] = ring_frame(k)[1] = 1000;
  uint64_t read_frame = 0;
  float out[2];
  for (int i = 0; i < 2000; i++) {
    stretch_next(s, StretchInput{-1, 2, 0, 48000}, &read_frame, out);
    ASSERT_EQ(out[0], 0.0f);
  }
  EXPECT_EQ(s.prev_start, -1);
  // The first grain then starts 6615 frames behind the newest, unsearched.
  s.index = s.length;
  stretch_next(s, StretchInput{30000, 2, 0, 48000}, &read_frame, out);
  EXPECT_EQ(s.prev_start, 30000 - 6615);
  EXPECT_EQ(s.nominal, 30000 - 6615);
  EXPECT_EQ(read_frame, static_cast<uint64_t>(30000 - 6615 + 882 - 8));
  // The next one is searched on a 2-frame grid within 220 frames of its aim.
  s.index = s.length;
  stretch_next(s, StretchInput{30000 + 1764, 2, 0, 48000}, &read_frame, out);
  EXPECT_LE(std::fabs(s.prev_start - s.nominal), 220);
  EXPECT_EQ(std::fmod(std::floor(s.nominal) - s.prev_start, 2.0), 0.0);
  // A window reaching back within 228 frames of the cleared part makes no grain.
  for (const uint64_t cleared : {uint64_t{30000 - 6615 - 228}, uint64_t{30000 - 6615 - 229}}) {
    stretch_reset(s);
    stretch_next(s, StretchInput{30000, 2, cleared, 48000}, &read_frame, out);
    EXPECT_EQ(s.prev_start, cleared == 30000 - 6615 - 228 ? -1 : 30000 - 6615) << cleared;
  }
  memset(g_ring, 0, sizeof g_ring);
}

// Grains are windowed to fade in and out, so where one hands over to the next
// the output glides instead of jumping. A steadily rising level is a source no
// grain search can line up: each grain starts about 1764 frames on (twice the
// speed), and only the windows hide that.
TEST(Stretcher, GrainsJoinWithoutJumps) {
  static Stretch s;
  stretch_reset(s);
  memset(g_ring, 0, sizeof g_ring);
  constexpr uint32_t kRate = 48000;
  constexpr double kRise = 0.25;  // per source frame
  auto level = [](uint64_t p) { return static_cast<int32_t>(p / 4); };
  uint64_t written = 0, read_frame = 0;
  double maxc = 20000;
  std::vector<float> left;
  for (uint32_t i = 0; i < kRate; i++) {  // one second at twice the speed
    for (; written <= maxc + 4096; written++) ring_frame(written)[0] = ring_frame(written)[1] = level(written);
    float out[2];
    stretch_next(s, StretchInput{maxc, 2, 0, kRate}, &read_frame, out);
    left.push_back(out[0]);
    maxc += 2 * 44100.0 / kRate;
  }
  const size_t settled = 2 * stretch_half(kRate);  // past the first grain's fade-in
  float step = 0;
  size_t worst = 0;
  for (size_t i = settled; i + 1 < left.size(); i++)
    if (std::fabs(left[i + 1] - left[i]) > step) {
      step = std::fabs(left[i + 1] - left[i]);
      worst = i;
    }
  EXPECT_GT(left.back(), level(20000));
  EXPECT_LT(step, 16 * kRise) << "a jump at output frame " << worst;
  memset(g_ring, 0, sizeof g_ring);
}

// After the first grain each start follows on from the last one, a speed's
// worth of source further, and is searched so a steady tone carries on in
// phase. The tone's period (168 source frames) puts a plain 1764-frame step
// half a period out, so unsearched joins would cancel to near silence; writers
// that hand over their data in 4096-frame bursts must not make grains repeat
// or skip either.
TEST(Stretcher, LaterGrainsContinueTheSourceInPhase) {
  static Stretch s;
  constexpr uint32_t kRate = 48000;
  constexpr double kAmp = 10000;
  constexpr double kPeriod = 168;
  const uint32_t n = stretch_half(kRate);
  const double step = 2 * n * 44100.0 / kRate;  // source per grain at twice the speed
  const struct {
    const char* name;
    double burst;  // frames the writers hand over at once
  } cases[] = {{"steady", 0}, {"bursts", 4096}};
  for (const auto& [name, burst] : cases) {
    stretch_reset(s);
    memset(g_ring, 0, sizeof g_ring);
    uint64_t written = 0, read_frame = 0, last_read = 0;
    double arrived = 20000;
    std::vector<float> left;
    int grains = 0, out_of_pace = 0;
    for (uint32_t i = 0; i < 2 * kRate; i++) {
      const double maxc = burst > 0 ? 20000 + std::floor((arrived - 20000) / burst) * burst : arrived;
      for (; written <= maxc + 4096; written++)
        ring_frame(written)[0] = ring_frame(written)[1] =
            static_cast<int32_t>(std::lround(kAmp * std::sin(2 * kPi * written / kPeriod)));
      float out[2];
      stretch_next(s, StretchInput{maxc, 2, 0, kRate}, &read_frame, out);
      left.push_back(out[0]);
      if (i % n == 0) {  // a grain was made for this frame
        const double moved = static_cast<double>(read_frame) - static_cast<double>(last_read);
        if (grains > 0 && (moved < step * 0.88 - 222 || moved > step * 1.12 + 222)) {
          if (out_of_pace++ == 0)
            ADD_FAILURE() << name << ": grain " << grains << " moved the source " << moved << " frames, not about "
                          << step;
        }
        last_read = read_frame;
        grains++;
      }
      arrived += 2 * 44100.0 / kRate;
    }
    EXPECT_EQ(out_of_pace, 0) << name;
    // Past the first grain's fade-in every stretch a little over one period
    // long reaches the tone's full level.
    const size_t span = 192;
    size_t weakest_at = 0;
    float weakest = 1e30f;
    for (size_t at = 2 * n; at + span <= left.size(); at += span / 4) {
      float peak = 0;
      for (size_t k = at; k < at + span; k++) peak = std::max(peak, std::fabs(left[k]));
      if (peak < weakest) {
        weakest = peak;
        weakest_at = at;
      }
    }
    EXPECT_GT(weakest, 0.9 * kAmp) << name << ": the tone sinks at output frame " << weakest_at;
  }
  memset(g_ring, 0, sizeof g_ring);
}

// The grain start is the candidate whose source best continues what followed
// the previous grain: the pattern found there is placed at one candidate. With
// no pattern near the aim (silence) every candidate scores alike and the
// earliest wins, so grains and the writers' realignment never run ahead.
TEST(Stretcher, SearchPicksTheBestContinuation) {
  static Stretch s;
  const uint64_t follow = 10000 + 882;  // previous start + W at 48000 Hz
  const double v = 20000 + 2 * 882;     // nominal + speed x W
  std::vector<int32_t> pattern(884);
  uint32_t seed = 12345;
  for (int32_t& x : pattern) {
    seed = seed * 1103515245 + 12345;
    x = static_cast<int32_t>((seed >> 16) % 20001) - 10000;
  }
  const struct {
    bool placed;
    int j;  // where the pattern lies, and the start wanted
  } cases[] = {{true, -220}, {true, -38}, {true, 100}, {true, 220}, {false, -220}};
  for (const auto& [placed, j] : cases) {
    memset(g_ring, 0, sizeof g_ring);
    for (size_t k = 0; k < pattern.size(); k++) {
      ring_frame(follow + k)[0] = ring_frame(follow + k)[1] = pattern[k];
      const uint64_t at = static_cast<uint64_t>(v + j) + k;
      if (placed) ring_frame(at)[0] = ring_frame(at)[1] = pattern[k];
    }
    stretch_reset(s);
    s.first = false;
    s.prev_start = 10000;
    s.nominal = 20000;
    uint64_t read_frame = 0;
    float out[2];
    stretch_next(s, StretchInput{30000, 2, 0, 48000}, &read_frame, out);
    EXPECT_EQ(s.nominal, v) << j << (placed ? "" : " (silence)");
    EXPECT_EQ(s.prev_start, v + j) << j << (placed ? "" : " (silence)");
  }
  memset(g_ring, 0, sizeof g_ring);
}

}  // namespace
