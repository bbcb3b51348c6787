// The synthesiser through its system functions: VAG decoding against the
// ADPCM formula worked by hand, loops and ends, pitch, the key-off ramp,
// saturating output and the bounds of guest data.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "../hle/hle_test_util.h"
#include "audio/mixer.h"
#include "audio/sas.h"

namespace {

constexpr u32 kCore = 0x08800000;  // the game's core address (a0): never read
// Source data for the voices; SetUp zeroes the 64 KiB from here before each test.
constexpr u32 kData = 0x08900000;
// Output buffer; SetUp zeroes 64 KiB here. Frames are interleaved stereo 16-bit samples, left then
// right.
constexpr u32 kOut = 0x08A00000;

// A 16-byte VAG block: shift, filter, flags and 28 nibbles (low nibble first).
std::vector<u8> vag_block(int shift, int filter, u8 flags, std::initializer_list<int> nibbles) {
  std::vector<u8> b(16, 0);
  // Header byte: filter in the high nibble and shift in the low one, so vag_block(4, 2, ...) gives
  // 0x24.
  b[0] = static_cast<u8>(filter << 4 | shift);
  b[1] = flags;
  int i = 0;
  for (int n : nibbles) {
    // Nibble i goes to byte 2 + i / 2, even i in the low half, odd i in the high half: nibbles {1,
    // 7} make byte 2 equal 0x71. The mask turns a negative value into its 4-bit pattern, and
    // nibbles not given stay zero.
    b[2 + i / 2] |= static_cast<u8>((n & 15) << ((i & 1) * 4));
    i++;
  }
  return b;
}

void put(u32 addr, const std::vector<u8>& bytes) { guest_write(addr, bytes.data(), bytes.size()); }

// Runs one mix into kOut and copies back frames x 2 samples. The grain set earlier decides how
// many frames that mix writes; index 2i is frame i's left sample and 2i + 1 its right.
std::vector<int16_t> core_out(u32 frames) {
  hle("__sceSasCore", {kCore, kOut});
  std::vector<int16_t> out(frames * 2);
  memcpy(out.data(), guest_ptr(kOut), out.size() * 2);
  return out;
}

void put_pcm(u32 addr, std::initializer_list<int16_t> samples) {
  u32 i = 0;
  // Consecutive 16-bit writes; the cast keeps a negative sample's bit pattern.
  for (int16_t s : samples) guest_write16(addr + 2 * i++, static_cast<u16>(s));
}

struct Sas : testing::Test {
  // Gives each test fresh guest memory, cleared data and output areas, and a newly initialised
  // synthesiser, whose grain is then 256.
  void SetUp() override {
    use_fake_guest_memory();
    memset(guest_ptr(kData), 0, 0x10000);
    memset(guest_ptr(kOut), 0, 0x10000);
    hle("__sceSasInit", {kCore, 0});
  }
};

TEST_F(Sas, DecodesVagBlocksByTheAdpcmFormula) {
  // Worked by hand: d = nibble << 12 >> shift; s = d + (c0 h1 + c1 h2) >> 6.
  struct Case {
    const char* what;
    std::vector<u8> block;
    std::vector<int16_t> want;  // the first samples
  } cases[] = {
      {"filter 0, shift 12: the nibbles themselves", vag_block(12, 0, 0, {1, 7, 8, 15, 0}), {1, 7, -8, -1, 0}},
      {"filter 1 carries 60/64 of the last sample", vag_block(0, 1, 0, {1, 0, 0}), {4096, 3840, 3600}},
      // 122 x 4096 >> 6 = 7808; (122 x 7808 - 60 x 4096) >> 6 = 11044.
      {"filter nibble 7 acts as filter 4", vag_block(0, 7, 0, {1, 0, 0}), {4096, 7808, 11044}},
      // 1024 + 115 x 1024 >> 6 = 2864; (115 x 2864 - 52 x 1024) >> 6 = 276112 >> 6 = 4314.
      {"filter 2 with both histories", vag_block(4, 2, 0, {4, 4, 0}), {1024, 2864, 4314}},
      {"sums clamp to 16 bits", vag_block(0, 4, 0, {7, 7, 7, 7}), {28672, 32767, 32767, 32767}},
  };
  // With shift 12 a nibble decodes to itself sign-extended, so 8 gives -8 and 15 gives -1. Filter
  // 1 with shift 0: 4096, then 4096 x 60 >> 6 = 3840, then 3840 x 60 >> 6 = 3600. In the clamp
  // case 28672 + (122 x 28672 >> 6) = 83328, which saturates to 32767.
  for (const Case& c : cases) {
    // A new voice for each case, so the first sample sees no history from the previous case's
    // block.
    SasVoice v;
    v.source = kData;
    // Exactly one 16-byte block of source.
    v.source_size = 16;
    put(kData, c.block);
    ASSERT_TRUE(sas_vag_decode_block(v)) << c.what;
    for (size_t i = 0; i < c.want.size(); i++) EXPECT_EQ(v.decoded[i], c.want[i]) << c.what << " sample " << i;
    // A newly decoded block is read from its first sample.
    EXPECT_EQ(v.decoded_index, 0);
  }
}

TEST_F(Sas, VagLoopsAndEndsFollowTheBlockFlags) {
  struct Case {
    const char* what;
    u8 middle_flags;  // 4: the middle block starts the loop
    u8 last_flags;
    u32 loop_arg;
    bool loops;
  } cases[] = {
      {"flags 3 loop by themselves", 4, 3, 0, true},
      {"flags 1 loop when the voice asks", 4, 1, 1, true},
      {"flags 1 end a voice set without loop", 4, 1, 0, false},
      {"flags 3 without a loop start seen end the voice", 0, 3, 0, false},
      {"flags 1 without a loop start seen end a looping voice", 0, 1, 1, false},
  };
  for (const Case& c : cases) {
    // With shift 12 and filter 0 each block's first sample equals its nibble, so decoded[0] tells
    // which block was just decoded.
    std::vector<u8> data = vag_block(12, 0, 0, {1});
    std::vector<u8> b1 = vag_block(12, 0, c.middle_flags, {2});
    std::vector<u8> b2 = vag_block(12, 0, c.last_flags, {3});
    data.insert(data.end(), b1.begin(), b1.end());
    data.insert(data.end(), b2.begin(), b2.end());
    put(kData, data);
    // Size 48 is the three blocks; the last argument is the voice's loop setting.
    hle("__sceSasSetVoice", {kCore, 0, kData, 48, c.loop_arg});
    SasVoice& v = g_sas_voices[0];
    sas_key_on(v);
    ASSERT_TRUE(sas_vag_decode_block(v));  // block 1
    ASSERT_TRUE(sas_vag_decode_block(v));  // block 2, the last
    EXPECT_EQ(v.decoded[0], 3) << c.what;
    if (c.loops) {
      // Looping goes back to the middle block, index 1, the one flagged 4.
      EXPECT_EQ(v.block, 1) << c.what;
      ASSERT_TRUE(sas_vag_decode_block(v)) << c.what;
      EXPECT_EQ(v.decoded[0], 2) << c.what;
    } else {
      // An end is marked on the voice, and no later decode succeeds.
      EXPECT_EQ(v.data_ended, 1) << c.what;
      EXPECT_FALSE(sas_vag_decode_block(v)) << c.what;
    }
  }
}

// A voice keyed on over data that holds no sound stays silent and is reported
// ended at once; an end block met later ends it after the samples before it.
TEST_F(Sas, VagDataWithoutSoundEndsTheVoice) {
  // With shift 12 these 28 nibbles decode to 28 samples of 5; a grain of 64 leaves 36 frames after
  // them.
  const std::vector<u8> five = vag_block(12, 0, 0, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                                                  5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
  std::vector<u8> five_then_end = five;
  // Flags 7: this block's two samples of 5 are never heard, since the expected sounding counts
  // stop at 28.
  const std::vector<u8> end_block = vag_block(12, 0, 7, {5, 5});
  five_then_end.insert(five_then_end.end(), end_block.begin(), end_block.end());
  struct Case {
    const char* what;
    std::vector<u8> data;
    u32 size;
    int sounding;  // frames of the value 5 before silence
  } cases[] = {
      {"an end block first", end_block, 16, 0},
      {"less than one block", five, 15, 0},
      {"one block, then an end block", five_then_end, 32, 28},
      {"one block, then nothing", five, 16, 28},
  };
  for (const Case& c : cases) {
    // Each case reuses voice 5, so memory and voices are reset before it.
    SetUp();
    put(kData, c.data);
    hle("__sceSasSetGrain", {kCore, 64});
    hle("__sceSasSetVoice", {kCore, 5, kData, c.size, 0});
    hle("__sceSasSetKeyOn", {kCore, 5});
    // The end flag is already set at key-on only when there is nothing to play. A 15-byte source
    // counts as nothing, because it holds no whole block.
    EXPECT_EQ(hle("__sceSasGetEndFlag", {kCore}) & (1u << 5), c.sounding ? 0u : 1u << 5) << c.what;
    const std::vector<int16_t> out = core_out(64);
    for (int i = 0; i < 64; i++) ASSERT_EQ(out[2 * i], i < c.sounding ? 5 : 0) << c.what << " frame " << i;
    // Within 64 frames every case has ended.
    EXPECT_EQ(hle("__sceSasGetEndFlag", {kCore}) & (1u << 5), 1u << 5) << c.what;
  }
}

TEST_F(Sas, AVagVoiceThatEndsGlidesToSilenceAndReportsItsEnd) {
  // Flags 1 on the only block, with a voice set without loop, so it stops after its 28 samples.
  std::vector<u8> data = vag_block(12, 0, 1, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                             2, 2, 2, 2});
  put(kData, data);
  hle("__sceSasSetGrain", {kCore, 64});
  hle("__sceSasSetVoice", {kCore, 3, kData, 16, 0});
  hle("__sceSasSetKeyOn", {kCore, 3});
  EXPECT_EQ(hle("__sceSasGetEndFlag", {kCore}) & (1u << 3), 0u);
  std::vector<int16_t> out = core_out(64);
  EXPECT_EQ(out[0], 2);   // (4096 x 2) >> 12
  EXPECT_EQ(out[54], 2);  // sample 27, the last
  EXPECT_EQ(out[56], 0);  // then nothing more
  EXPECT_EQ(hle("__sceSasGetEndFlag", {kCore}) & (1u << 3), 1u << 3);
  // Voices never keyed on also report ended, so the whole word reads all ones.
  EXPECT_EQ(hle("__sceSasGetEndFlag", {kCore}), 0xFFFFFFFFu);
}

TEST_F(Sas, PitchStepsThroughPcmAndIsCapped) {
  put_pcm(kData, {1000, 2000, 3000, 4000, 5000});
  hle("__sceSasSetGrain", {kCore, 6});
  // Five samples and no loop: at unity pitch frame 5 is already silent.
  hle("__sceSasSetVoicePCM", {kCore, 0, kData, 5, 0xFFFFFFFFu});
  hle("__sceSasSetKeyOn", {kCore, 0});
  std::vector<int16_t> out = core_out(6);
  const int16_t unity[] = {1000, 2000, 3000, 4000, 5000, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(out[2 * i], unity[i]) << i;
  // Pitch 2048 is half the unity step, so every second frame lands halfway between samples: (1000
  // + 2000) / 2 = 1500. Keying on again restarts from the first sample.
  hle("__sceSasSetPitch", {kCore, 0, 2048});
  hle("__sceSasSetKeyOn", {kCore, 0});
  out = core_out(6);
  const int16_t half[] = {1000, 1500, 2000, 2500, 3000, 3500};
  for (int i = 0; i < 6; i++) EXPECT_EQ(out[2 * i + 1], half[i]) << i;
  // 0x8000 is capped at 0x4000.
  hle("__sceSasSetPitch", {kCore, 0, 0x8000});
  EXPECT_EQ(g_sas_voices[0].pitch, 0x4000u);
  // Out-of-range voice indexes leave voice 0's pitch as it was.
  hle("__sceSasSetPitch", {kCore, 32, 100});  // no such voice
  hle("__sceSasSetPitch", {kCore, 0xFFFFFFFFu, 100});
  EXPECT_EQ(g_sas_voices[0].pitch, 0x4000u);
}

// A loop point at or past the end of a PCM source plays it once and ends the
// voice; nothing after the source is played.
TEST_F(Sas, PcmLoopPointPastTheSourcePlaysOnceAndEnds) {
  // The fourth sample lies outside the source, so any frame of 7777 would show a read past its
  // end.
  put_pcm(kData, {1000, 2000, 3000, 7777});  // 7777 lies past the three-sample source
  hle("__sceSasSetGrain", {kCore, 6});
  // Voice 0's loop point equals the size (3); voice 1's lies well past it (10).
  const u32 loops[] = {3, 10};
  for (u32 voice = 0; voice < 2; voice++) {
    hle("__sceSasSetVoicePCM", {kCore, voice, kData, 3, loops[voice]});
    hle("__sceSasSetKeyOn", {kCore, voice});
    const std::vector<int16_t> out = core_out(6);
    const int16_t want[] = {1000, 2000, 3000, 0, 0, 0};
    for (int i = 0; i < 6; i++) EXPECT_EQ(out[2 * i], want[i]) << "loop " << loops[voice] << " frame " << i;
    EXPECT_FALSE(g_sas_voices[voice].on) << loops[voice];
  }
}

TEST_F(Sas, ASingleSamplePcmVoicePlaysTowardSilenceAndEnds) {
  put_pcm(kData, {4000});
  hle("__sceSasSetGrain", {kCore, 4});
  hle("__sceSasSetVoicePCM", {kCore, 1, kData, 1, 0xFFFFFFFFu});
  // Half pitch: frame 0 is at position 0 (4000), frame 1 at 0.5, halfway to 0 (2000), and frame 2
  // at 1, past the only sample, which ends the voice.
  hle("__sceSasSetPitch", {kCore, 1, 2048});
  hle("__sceSasSetKeyOn", {kCore, 1});
  std::vector<int16_t> out = core_out(4);
  EXPECT_EQ(out[0], 4000);
  EXPECT_EQ(out[2], 2000);  // halfway to the missing next sample (0)
  EXPECT_EQ(out[4], 0);
  EXPECT_FALSE(g_sas_voices[1].on);
}

TEST_F(Sas, KeyOffRampsTheEnvelopeDownOver1024Samples) {
  put_pcm(kData, {1000});
  hle("__sceSasSetGrain", {kCore, 256});
  // Loop point 0 on a one-sample source holds a constant 1000.
  hle("__sceSasSetVoicePCM", {kCore, 5, kData, 1, 0});  // loops over its one sample
  hle("__sceSasSetKeyOn", {kCore, 5});
  // Full envelope right after key-on.
  EXPECT_EQ(hle("__sceSasGetEnvelopeHeight", {kCore, 5}), 0x40000000u);
  core_out(256);
  EXPECT_EQ(hle("__sceSasGetEnvelopeHeight", {kCore, 5}), 0x40000000u) << "no release before key-off";
  hle("__sceSasSetKeyOff", {kCore, 5});
  std::vector<int16_t> out = core_out(256);
  // Sample k of the release is 1000 x (1 - k/1024), truncated.
  for (int k = 0; k < 256; k += 51) EXPECT_EQ(out[2 * k], static_cast<int16_t>(1000 * (1 - k / 1024.0))) << k;
  EXPECT_EQ(hle("__sceSasGetEnvelopeHeight", {kCore, 5}), 0x30000000u);  // 768/1024 left
  core_out(256);
  core_out(256);
  // After 768 release samples, 256/1024 of 0x40000000 is left, and the voice still sounds.
  EXPECT_EQ(hle("__sceSasGetEnvelopeHeight", {kCore, 5}), 0x10000000u);
  EXPECT_TRUE(g_sas_voices[5].on);
  core_out(256);
  // The fourth block completes the 1024 samples: the voice stops, its envelope is zero and its end
  // flag is set.
  EXPECT_FALSE(g_sas_voices[5].on);
  EXPECT_EQ(hle("__sceSasGetEnvelopeHeight", {kCore, 5}), 0u);
  EXPECT_EQ(hle("__sceSasGetEndFlag", {kCore}) & (1u << 5), 1u << 5);
}

TEST_F(Sas, CoreWithMixAddsScaledExistingSamplesAndSaturates) {
  put_pcm(kData, {30000});
  hle("__sceSasSetGrain", {kCore, 2});
  hle("__sceSasSetVoicePCM", {kCore, 0, kData, 1, 0});
  hle("__sceSasSetKeyOn", {kCore, 0});
  put_pcm(kOut, {10000, -10000, -30000, 1000});
  // The existing left samples are scaled by 4096/4096, the right ones by 2048/4096. Frame 0 left:
  // 30000 + 10000 = 40000, which saturates. Frame 1 right: 30000 + 1000 / 2 = 30500.
  hle("__sceSasCoreWithMix", {kCore, kOut, 4096, 2048});
  EXPECT_EQ(static_cast<int16_t>(guest_read16(kOut)), 32767);      // 30000 + 10000
  EXPECT_EQ(static_cast<int16_t>(guest_read16(kOut + 2)), 25000);  // 30000 - 10000 / 2
  EXPECT_EQ(static_cast<int16_t>(guest_read16(kOut + 4)), 0);      // 30000 - 30000
  EXPECT_EQ(static_cast<int16_t>(guest_read16(kOut + 6)), 30500);
  // Huge volumes: the product needs more than 32 bits and still saturates.
  put_pcm(kOut, {-30000, 30000});
  // 30000 x 0x7FFFFFFF needs more than 32 bits; the sum still clamps to -32768 on the left and
  // 32767 on the right.
  hle("__sceSasCoreWithMix", {kCore, kOut, 0x7FFFFFFF, 0x7FFFFFFF});
  EXPECT_EQ(static_cast<int16_t>(guest_read16(kOut)), -32768);
  EXPECT_EQ(static_cast<int16_t>(guest_read16(kOut + 2)), 32767);
}

TEST_F(Sas, VoicesSumAndPausedVoicesStaySilent) {
  put_pcm(kData, {20000});
  for (u32 v : {0u, 1u}) {
    hle("__sceSasSetVoicePCM", {kCore, v, kData, 1, 0});
    hle("__sceSasSetKeyOn", {kCore, v});
  }
  hle("__sceSasSetGrain", {kCore, 1});
  // Two voices at 20000 sum to 40000, which saturates to 32767.
  EXPECT_EQ(core_out(1)[0], 32767);
  // Mask 0x2 pauses voice 1 only; the pause flag reads back the same mask.
  hle("__sceSasSetPause", {kCore, 0x2, 1});
  EXPECT_EQ(hle("__sceSasGetPauseFlag", {kCore}), 0x2u);
  EXPECT_EQ(core_out(1)[0], 20000);
  // 0xFFFFF000 is -4096 as a signed value, so the right channel is inverted at full scale. Voice 1
  // stays paused and adds nothing.
  hle("__sceSasSetVolume", {kCore, 0, 2048, 0xFFFFF000u});  // half left, inverted right
  std::vector<int16_t> out = core_out(1);
  EXPECT_EQ(out[0], 10000);
  EXPECT_EQ(out[1], -20000);
}

TEST_F(Sas, GrainAndIgnoredFunctions) {
  EXPECT_EQ(hle("__sceSasGetGrain", {kCore}), 256u);
  hle("__sceSasSetGrain", {kCore, 1024});
  EXPECT_EQ(hle("__sceSasGetGrain", {kCore}), 1024u);
  hle("__sceSasInit", {kCore, 0});
  // Init puts the grain back to its default.
  EXPECT_EQ(hle("__sceSasGetGrain", {kCore}), 256u);
  for (const char* name : {"__sceSasSetSimpleADSR", "__sceSasSetADSR", "__sceSasSetADSRmode", "__sceSasSetNoise",
                           "__sceSasSetSL", "__sceSasRevType", "__sceSasRevParam", "__sceSasRevEVOL",
                           "__sceSasRevVON"})
    EXPECT_EQ(hle(name, {kCore, 1, 2, 3, 4}), 0u) << name;
  // A grain above 4096 mixes 4096 frames: the word after them stays untouched.
  guest_write32(kOut + 4096 * 4, 0x12345678);
  // At 4 bytes per stereo frame, 4096 frames end at byte 16384, where the marker word lies.
  hle("__sceSasSetGrain", {kCore, 5000});
  hle("__sceSasCore", {kCore, kOut});
  EXPECT_EQ(guest_read32(kOut + 4096 * 4), 0x12345678u);
}

TEST_F(Sas, SourcesReachingPastGuestMemoryEndTheVoice) {
  // A size the game claims beyond the end of main memory: decoding stops where memory ends.
  const u32 near_end = 0x0A000000 - 16;
  // One block that ends exactly where main memory ends.
  put(near_end, vag_block(12, 0, 0, {1}));
  // A 1 MiB size that reaches far past that end.
  hle("__sceSasSetVoice", {kCore, 0, near_end, 0x100000, 0});
  hle("__sceSasSetKeyOn", {kCore, 0});
  EXPECT_TRUE(g_sas_voices[0].on);
  hle("__sceSasSetGrain", {kCore, 64});
  core_out(64);
  // The voice ends within 64 frames, after its one block.
  EXPECT_FALSE(g_sas_voices[0].on);
  // A PCM source whose first sample sits in the last two bytes of memory.
  hle("__sceSasSetVoicePCM", {kCore, 1, 0x0A000000 - 2, 0x100000, 0});
  hle("__sceSasSetKeyOn", {kCore, 1});
  core_out(64);
  EXPECT_FALSE(g_sas_voices[1].on);
}

}  // namespace
