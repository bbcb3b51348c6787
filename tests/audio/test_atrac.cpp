// The ATRAC functions through a stand-in decoder (no ATRAC encoder exists to
// make real files): header parsing, skips, seeks, the decoded-frame cache,
// loops, the replacement music, errors, and the audio snapshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "../hle/hle_test_util.h"
#include "../host/host_test_util.h"
#include "audio/atrac.h"
#include "fake_ffmpeg.h"
#include "support/capture_stderr.h"
#include "support/text_count.h"

namespace {

// The plain run and the ATRAC_TRACE run share a working folder and may run at
// once: each writes its WAV files in a folder of its own.
[[maybe_unused]] const bool g_own_folder = [] {
  namespace fs = std::filesystem;
  // The folder name depends only on whether ATRAC_TRACE is set, so the two kinds of run never
  // write into each other's WAV files.
  const fs::path own = getenv("ATRAC_TRACE") != nullptr ? "run_trace" : "run_plain";
  fs::create_directories(own);
  // This runs during static initialization, before any test. Every relative path used later, such
  // as the WAV files made absolute with std::filesystem::absolute, resolves inside this folder.
  fs::current_path(own);
  return true;
}();

// kOuts holds three consecutive u32 results that decode() reads back at +0, +4 and +8. Decoded PCM
// goes to kOut, and file images are copied to kFile.
constexpr u32 kFile = kBufA, kOut = kBufB, kOuts = kRecA;
// These are the values the HLE calls return in v0. The tests show when each appears: the seventh
// load without a release, an id that is released or never loaded, SetLoopNum on a track with no
// loop, and any decode after the track's end.
constexpr u32 kErrNoFreeId = 0x80630003, kErrBadId = 0x80630007, kErrNoLoop = 0x80630021,
              kErrAllDecoded = 0x80630024;

// These are the settings riff() turns into a RIFF/WAVE image. The defaults give an ATRAC3plus
// stereo track of 8 blocks of 0x180 bytes, with no "fact" and no "smpl" chunk.
struct Track {
  bool plus = true;
  uint16_t channels = 2, block_align = 0x180;
  // When only fact_total is set, the chunk is 4 bytes long and carries no skip word.
  int64_t fact_total = -1, fact_skip = -1;  // -1: no "fact"; else the u32 written
  int64_t loop_start = -1, loop_end = -1;   // -1: no "smpl"
  uint32_t smpl_loops = 1;                  // the "smpl" chunk's loop count
  uint32_t blocks = 8;
  std::vector<uint8_t> extradata;       // ATRAC3: after cbSize
  // A cb_size set to 0 or more is written as cbSize even when the extradata is shorter. This lets
  // a header claim more than its chunk holds.
  int cb_size = -1;                     // -1: the extradata's length
  std::vector<uint8_t> leading;         // when not empty, a "LIST" chunk of these bytes before "fmt "
};

// RIFF fields are little-endian. This differs from the big-endian helpers in the PSMF muxer.
void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}
// The size field counts only the payload. An odd payload gets one pad byte after it, so a 3-byte
// payload takes 8 + 3 + 1 = 12 bytes.
void chunk(std::vector<uint8_t>& v, const char* id, const std::vector<uint8_t>& payload) {
  v.insert(v.end(), id, id + 4);
  put32(v, static_cast<uint32_t>(payload.size()));
  v.insert(v.end(), payload.begin(), payload.end());
  if (payload.size() & 1) v.push_back(0);
}

// The file image: every coded block starts with its own index.
std::vector<uint8_t> riff(const Track& t) {
  std::vector<uint8_t> fmt;
  // The format tag is 0xFFFE for ATRAC3plus and 0x270 otherwise. The loader picks the codec from
  // this field.
  put16(fmt, t.plus ? 0xFFFE : 0x270);
  put16(fmt, t.channels);
  put32(fmt, 44100);
  // The byte rate is left at 0, and so are the bits per sample written below. The loader's results
  // shown in these tests rely on neither field.
  put32(fmt, 0);
  put16(fmt, t.block_align);
  put16(fmt, 0);
  // Only the ATRAC3 form gets cbSize and the extradata. The ATRAC3plus "fmt " payload stops at 16
  // bytes.
  if (!t.plus) {
    put16(fmt, t.cb_size >= 0 ? static_cast<uint32_t>(t.cb_size) : static_cast<uint32_t>(t.extradata.size()));
    fmt.insert(fmt.end(), t.extradata.begin(), t.extradata.end());
  }
  std::vector<uint8_t> body;
  // When "leading" is set, a "LIST" chunk comes first, so the loader must walk past a chunk it
  // does not use before finding "fmt ".
  if (!t.leading.empty()) chunk(body, "LIST", t.leading);
  chunk(body, "fmt ", fmt);
  if (t.fact_total >= 0) {
    std::vector<uint8_t> fact;
    put32(fact, static_cast<uint32_t>(t.fact_total));
    if (t.fact_skip >= 0) put32(fact, static_cast<uint32_t>(t.fact_skip));
    chunk(body, "fact", fact);
  }
  if (t.loop_start >= 0) {
    // The 60-byte "smpl" payload is zero except for the loop count at offset 28 and the first
    // loop's start and end at offsets 44 and 48. Each is written byte by byte, little-endian.
    std::vector<uint8_t> smpl(60, 0);
    for (int i = 0; i < 4; i++) smpl[28 + i] = static_cast<uint8_t>(t.smpl_loops >> (8 * i));
    for (int i = 0; i < 4; i++) {
      smpl[44 + i] = static_cast<uint8_t>(static_cast<uint32_t>(t.loop_start) >> (8 * i));
      smpl[48 + i] = static_cast<uint8_t>(static_cast<uint32_t>(t.loop_end) >> (8 * i));
    }
    chunk(body, "smpl", smpl);
  }
  std::vector<uint8_t> data(size_t{t.blocks} * t.block_align, 0);
  for (uint32_t b = 0; b < t.blocks; b++) memcpy(&data[b * t.block_align], &b, 4);
  chunk(body, "data", data);
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  // The RIFF size counts the "WAVE" tag as well as all the chunks that follow it.
  put32(file, static_cast<uint32_t>(body.size() + 4));
  file.insert(file.end(), {'W', 'A', 'V', 'E'});
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// An ATRAC3plus track of total samples with no extra skip.
Track plus_track(int64_t total, uint32_t blocks = 8) {
  // The skip word is written as 0. The loader adds the decoder delay to it, so a loaded track
  // reports skip 368, as the first test checks.
  Track t;
  t.fact_total = total;
  t.fact_skip = 0;
  t.blocks = blocks;
  return t;
}

// The image is copied to guest memory, and its address and byte length are handed to
// sceAtracSetDataAndGetID. The result is either the new id or an error code.
u32 load(const Track& t, u32 at = kFile) {
  const std::vector<uint8_t> f = riff(t);
  memcpy(guest_ptr(at), f.data(), f.size());
  return hle("sceAtracSetDataAndGetID", {at, static_cast<u32>(f.size())});
}

// v0 is the call's return value. count, finished and remain are the three words written at kOuts,
// and first_left is the first int16 written at kOut.
struct Decoded {
  u32 v0, count, finished, remain;
  int16_t first_left;
};
Decoded decode(u32 id) {
  // The 0xAAAA sentinels make any output word the call leaves unwritten stand out from a real 0.
  guest_write32(kOuts, 0xAAAA);
  guest_write32(kOuts + 4, 0xAAAA);
  guest_write32(kOuts + 8, 0xAAAA);
  // The registers are filled by hand because the handler takes five arguments, and the fifth goes
  // in t0.
  CpuContext c{};
  c.mem = g_guest_base;
  c.gpr[R_A0] = id;
  c.gpr[R_A1] = kOut;
  c.gpr[R_A2] = kOuts;
  c.gpr[R_A3] = kOuts + 4;
  c.gpr[R_T0] = kOuts + 8;
  hle_lookup("sceAtracDecodeData")(&c);
  return {c.gpr[R_V0], guest_read32(kOuts), guest_read32(kOuts + 4), guest_read32(kOuts + 8),
          static_cast<int16_t>(guest_read16(kOut))};
}
// The output is interleaved stereo int16, so frame f's left sample is at kOut + 4f and its right
// sample is 2 bytes after it.
int16_t left_at(u32 frame) { return static_cast<int16_t>(guest_read16(kOut + frame * 4)); }
int16_t right_at(u32 frame) { return static_cast<int16_t>(guest_read16(kOut + frame * 4 + 2)); }
// What the stand-in decoder gives for a decoded-frame index of the track.
int16_t expected(int64_t decoded_index) { return static_cast<int16_t>(decoded_index % 32000); }

struct Atrac : testing::Test {
  void SetUp() override {
    use_fake_guest_memory();
    use_fake_ffmpeg();
    atrac_reset_all();
    bgm_set_path(nullptr);
  }
  void TearDown() override {
    atrac_reset_all();
    ffmpeg_use_for_test(nullptr);
  }
};

TEST_F(Atrac, Atrac3PlusWithoutSkipStartsAtBlockZeroAndHidesTheDecoderDelay) {
  Track t = plus_track(1000000);
  const u32 id = load(t);
  ASSERT_EQ(id, 0u);
  EXPECT_EQ(g_atrac[0].skip, 368);
  EXPECT_EQ(g_atrac[0].total, 1000000u);
  EXPECT_EQ(g_fake.last_channels, 2);
  EXPECT_EQ(g_fake.last_block_align, 0x180);
  const Decoded d = decode(id);
  EXPECT_EQ(d.v0, 0u);
  EXPECT_EQ(d.count, 2048u);
  EXPECT_EQ(d.finished, 0u);
  // With no loop set, the third output word is all ones.
  EXPECT_EQ(d.remain, 0xFFFFFFFFu);
  // Decoded frame 368 of block 0 is the track's sample 0.
  ASSERT_FALSE(g_fake.packets.empty());
  uint32_t first_block;
  memcpy(&first_block, g_fake.packets[0].data(), 4);
  EXPECT_EQ(first_block, 0u);
  // Output frame 1679 is decoded frame 2047 of block 0. Frame 1680 is frame 0 of block 1, since
  // 2048 - 368 = 1680. These two indices check the join across the block boundary.
  for (u32 i : {0u, 1u, 1679u, 1680u, 2047u}) {
    EXPECT_EQ(left_at(i), expected(368 + i)) << i;
    EXPECT_EQ(right_at(i), -expected(368 + i)) << i;
  }
  // The next call continues without a gap, starting at decoded frame 368 + 2048 = 2416.
  EXPECT_EQ(decode(id).first_left, expected(368 + 2048));
}

// File skips near the top of 32 bits: the decoder delay is added in 64 bits
// and the skip never passes the track (nor INT32_MAX), loop ends stay in range.
TEST_F(Atrac, SkipNearInt32MaxIsClampedToTheTrack) {
  const struct {
    int64_t total, skip, loop_start, loop_end;
    // The want_* fields give the skip and the loop bounds as the loader stores them. Loop bounds
    // are relative to the skip and held to 0 at the bottom.
    int32_t want_skip, want_start, want_end;
  } cases[] = {
      {1000000, 0x7FFFFFF0, -1, -1, 1000000, -1, -1},
      {1000000, 0xFFFFFFF0, -1, -1, 1000000, -1, -1},
      {1000000, 0x7FFFFFF0, 100, 0xFFFFFFF0, 1000000, 0, 0},
      {1000000, 0x7FFFFFF0, 1500000, 0x7FFFFFFF, 1000000, 500000, 0x7FFFFFFF - 1000000},
      {0xFFFFFFFF, 0x7FFFFFF0, 100, 200, INT32_MAX, 0, 0},
      {1000000, 1000, 0x7FFFFFF0, 0x7FFFFFFF, 1368, 0x7FFFFFF0 - 1368, 0x7FFFFFFF - 1368},
  };
  // Take case 1: 0x7FFFFFF0 + 368 passes the total, so the skip becomes 1000000. In case 5 the
  // same sum passes INT32_MAX, so the skip becomes INT32_MAX. In the last case the skip is 1000 +
  // 368 = 1368, and both loop bounds drop by 1368.
  for (const auto& k : cases) {
    Track t = plus_track(k.total);
    t.fact_skip = k.skip;
    t.loop_start = k.loop_start;
    t.loop_end = k.loop_end;
    const u32 id = load(t);
    EXPECT_EQ(g_atrac[id].skip, k.want_skip) << k.skip;
    EXPECT_EQ(g_atrac[id].loop_start, k.want_start) << k.skip;
    EXPECT_EQ(g_atrac[id].loop_end, k.want_end) << k.skip;
    const Decoded d = decode(id);
    EXPECT_EQ(d.v0, 0u) << k.skip;
    // Even when the skip reaches the track's end, a decode still returns a full 2048 frames with
    // v0 = 0.
    EXPECT_EQ(d.count, 2048u) << k.skip;
    // Each case releases its id, so the next load can reuse a slot.
    hle("sceAtracReleaseAtracID", {id});
  }
}

TEST_F(Atrac, HeaderValuesAndQueries) {
  Track t;
  t.plus = false;
  t.block_align = 0x130;
  t.extradata = std::vector<uint8_t>(14, 1);
  // With no "fact" chunk, the total is blocks x 1024 = 10240, and the ATRAC3 skip is 69.
  t.blocks = 10;  // no "fact": 10 blocks of 1024
  const u32 id = load(t);
  const AtracStream& s = g_atrac[id];
  EXPECT_EQ(s.per_frame, 1024u);
  EXPECT_EQ(s.total, 10240u);
  EXPECT_EQ(s.skip, 69);
  EXPECT_EQ(s.extra_len, 14u);
  EXPECT_EQ(g_fake.last_extradata, 14);
  EXPECT_EQ(hle("sceAtracGetMaxSample", {id, kOuts}), 0u);
  EXPECT_EQ(guest_read32(kOuts), 1024u);
  // Id 5 has nothing loaded, yet it still reports 2048.
  EXPECT_EQ(hle("sceAtracGetMaxSample", {5, kOuts}), 0u);
  EXPECT_EQ(guest_read32(kOuts), 2048u);
  EXPECT_EQ(hle("sceAtracGetSoundSample", {id, kOuts, kOuts + 4, kOuts + 8}), 0u);
  // The end sample is total - 1, which is 10239. The loop start comes back as all ones because
  // there is no loop.
  EXPECT_EQ(guest_read32(kOuts), 10239u);
  EXPECT_EQ(guest_read32(kOuts + 4), 0xFFFFFFFFu);
  EXPECT_EQ(hle("sceAtracGetSoundSample", {4, kOuts, 0, 0}), kErrBadId);
  EXPECT_EQ(hle("sceAtracGetNextSample", {id, kOuts}), 0u);
  EXPECT_EQ(guest_read32(kOuts), 1024u);
  EXPECT_EQ(hle("sceAtracResetPlayPosition", {id, 10000}), 0u);
  EXPECT_EQ(hle("sceAtracGetNextSample", {id, kOuts}), 0u);
  // After the reset to 10000, 10240 - 10000 = 240 samples are left to decode.
  EXPECT_EQ(guest_read32(kOuts), 240u);
  EXPECT_EQ(hle("sceAtracGetNextDecodePosition", {id, kOuts}), 0u);
  EXPECT_EQ(guest_read32(kOuts), 10000u);
  EXPECT_EQ(hle("sceAtracSetLoopNum", {id, 2}), kErrNoLoop);
  // The same call with id 6 gives kErrBadId, because ids run from 0 to 5.
  EXPECT_EQ(hle("sceAtracSetLoopNum", {6, 2}), kErrBadId);
  EXPECT_EQ(hle("sceAtracGetRemainFrame", {id, kOuts}), 0u);
  EXPECT_EQ(guest_read32(kOuts), 0xFFFFFFFFu);
  EXPECT_EQ(hle("sceAtracReinit", {}), 0u);
}

TEST_F(Atrac, Atrac3ExtradataIsBoundedByItsChunk) {
  Track t;
  t.plus = false;
  t.extradata = std::vector<uint8_t>(14, 1);
  // The "fmt " chunk holds only 14 bytes after cbSize, so the loader stores and passes to open2 14
  // bytes of extradata, not 5000.
  t.cb_size = 5000;  // claims far more than the chunk holds
  const u32 id = load(t);
  EXPECT_EQ(g_atrac[id].extra_len, 14u);
  EXPECT_EQ(g_fake.last_extradata, 14);
}

TEST_F(Atrac, LastSamplesFinishThenNothingIsLeft) {
  Track t = plus_track(3000);
  const u32 id = load(t);
  Decoded d = decode(id);
  EXPECT_EQ(d.count, 2048u);
  EXPECT_EQ(d.finished, 0u);
  d = decode(id);
  EXPECT_EQ(d.v0, 0u);
  // The second call returns 3000 - 2048 = 952 frames and sets finished on the same call.
  EXPECT_EQ(d.count, 952u);
  EXPECT_EQ(d.finished, 1u);
  d = decode(id);
  EXPECT_EQ(d.v0, kErrAllDecoded);
  EXPECT_EQ(d.count, 0u);
  EXPECT_EQ(d.finished, 1u);
  EXPECT_EQ(hle("sceAtracGetNextDecodePosition", {id, kOuts}), kErrAllDecoded);
  // Once the track is finished, GetNextSample succeeds and reports 0.
  EXPECT_EQ(hle("sceAtracGetNextSample", {id, kOuts}), 0u);
  EXPECT_EQ(guest_read32(kOuts), 0u);
}

TEST_F(Atrac, LoopForeverBetweenItsSamplesAndTraceSaysLaco) {
  Track t = plus_track(100000);
  // The file's loop points include the 368-sample skip. The loader stores them as 100 and 199.
  t.loop_start = 100 + 368;  // 100..199 after the skip
  t.loop_end = 199 + 368;
  t.blocks = 60;
  const u32 id = load(t);
  EXPECT_EQ(g_atrac[id].loop_start, 100);
  EXPECT_EQ(g_atrac[id].loop_end, 199);
  EXPECT_EQ(hle("sceAtracSetLoopNum", {id, 0xFFFFFFFFu}), 0u);
  EXPECT_EQ(hle("sceAtracGetLoopStatus", {id, kOuts, kOuts + 4}), 0u);
  EXPECT_EQ(static_cast<s32>(guest_read32(kOuts)), -1);
  EXPECT_EQ(guest_read32(kOuts + 4), 1u);
  testing::internal::CaptureStderr();
  // The first call stops at loop end 199, which makes 200 frames, and moves the position back to
  // the loop start at 100.
  Decoded d = decode(id);  // 0..199
  EXPECT_EQ(d.count, 200u);
  EXPECT_EQ(g_atrac[id].position, 100u);
  // Each later call plays exactly the loop's 100 frames, 100..199, and never reports finished.
  for (int round = 0; round < 3; round++) {
    d = decode(id);
    EXPECT_EQ(d.count, 100u);
    EXPECT_EQ(d.finished, 0u);
    EXPECT_EQ(left_at(0), expected(368 + 100));
    EXPECT_EQ(left_at(99), expected(368 + 199));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_atrac[id].loop_count, -1);
  // The "laco" lines appear only when ATRAC_TRACE is set. Without it, decoding writes nothing to
  // stderr.
  if (getenv("ATRAC_TRACE") != nullptr) {
    EXPECT_NE(log.find("[atrac] id 0 quadro 0: laco (pos 0 -> 100, total 100000, loopnum -1)\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[atrac] id 0 quadro 0: laco (pos 100 -> 100, total 100000, loopnum -1)\n"), std::string::npos)
        << log;
  } else {
    EXPECT_EQ(log, "");
  }
}

TEST_F(Atrac, LoopCountRunsOutThenTheTrackFinishes) {
  Track t = plus_track(400);
  t.loop_start = 368;
  t.loop_end = 368 + 399;
  const u32 id = load(t);
  EXPECT_EQ(hle("sceAtracSetLoopNum", {id, 1}), 0u);
  // The whole track is the loop, so the first call plays all 400 frames, wraps, and lowers the
  // loop count from 1 to 0.
  EXPECT_EQ(decode(id).count, 400u);  // wraps: one loop left used
  EXPECT_EQ(g_atrac[id].loop_count, 0);
  const Decoded d = decode(id);
  EXPECT_EQ(d.count, 400u);
  EXPECT_EQ(d.finished, 1u);
  // With no loops left, the second pass sets finished, and the third call returns kErrAllDecoded.
  EXPECT_EQ(decode(id).v0, kErrAllDecoded);
}

TEST_F(Atrac, ResetToAnEarlierPositionFlushesAndRestartsOneBlockBefore) {
  Track t = plus_track(100000, 60);
  const u32 id = load(t);
  // Four calls reach sample 8192, which is past the sample 5000 that the reset below goes back to.
  for (int i = 0; i < 4; i++) decode(id);
  const int flushes = g_fake.flushes;
  EXPECT_EQ(hle("sceAtracResetPlayPosition", {id, 5000}), 0u);
  // The packet log is cleared so that packets[0] is the first block sent after the reset.
  g_fake.packets.clear();
  decode(id);
  EXPECT_EQ(g_fake.flushes, flushes + 1);
  // Sample 5000 is decoded frame 5368, in block 2: decoding restarts at block 1.
  uint32_t first;
  // Decoded frame 5368 lies in block 2, which covers 4096..6143. The packets begin one block
  // earlier, with block 1.
  memcpy(&first, g_fake.packets.at(0).data(), 4);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(left_at(0), expected(5368));
  EXPECT_EQ(left_at(2047), expected(5368 + 2047));
}

TEST_F(Atrac, ShortDecodesAndASmallForwardJumpUseTheCache) {
  Track t = plus_track(100000, 60);
  const u32 id = load(t);
  // The first call decodes blocks 0 and 1, because it needs frames 368..2415.
  decode(id);
  const int flushes = g_fake.flushes;
  // Forward within a block of the cache: no re-seek, the frames in between are skipped.
  EXPECT_EQ(hle("sceAtracResetPlayPosition", {id, 2048 + 1000}), 0u);
  decode(id);
  EXPECT_EQ(g_fake.flushes, flushes);
  EXPECT_EQ(left_at(0), expected(368 + 3048));
  // Far ahead: re-seek.
  EXPECT_EQ(hle("sceAtracResetPlayPosition", {id, 50000}), 0u);
  decode(id);
  EXPECT_EQ(g_fake.flushes, flushes + 1);
  EXPECT_EQ(left_at(0), expected(50368));
}

TEST_F(Atrac, CacheFrontIsDroppedAfter65536ConsumedFrames) {
  Track t = plus_track(200000, 100);
  const u32 id = load(t);
  size_t largest = 0;
  // Sixty calls of 2048 frames each run through the cache well past 65536 frames. Each call must
  // still start exactly where the last one stopped.
  for (int i = 0; i < 60; i++) {
    const Decoded d = decode(id);
    ASSERT_EQ(d.first_left, expected(368 + 2048 * i)) << i;
    largest = std::max(largest, g_atrac[id].cache.size());
  }
  // The cache holds two values per frame, so size() / 2 counts frames. It may reach 65536 plus
  // three blocks, and no more.
  EXPECT_LE(largest / 2, 65536u + 3 * 2048u);
  EXPECT_LE(g_atrac[id].consumed, 65536u + 2048u);
}

TEST_F(Atrac, TruncatedDataDecodesWhatExistsAndZeroFills) {
  // The file holds a single block. Output frames 0..1679 come from it, and the rest of the
  // 2048-frame call is zeros.
  Track t = plus_track(100000, 1);
  const u32 id = load(t);
  const Decoded d = decode(id);
  EXPECT_EQ(d.count, 2048u);
  EXPECT_EQ(left_at(0), expected(368));
  EXPECT_EQ(left_at(1679), expected(2047));
  EXPECT_EQ(left_at(1680), 0);
  EXPECT_EQ(left_at(2047), 0);
}

// Damaged frames behind a good header decode to nothing: each call gives up
// after a few of them, and a track of nothing else ends with one line, looping
// or not, instead of decoding all its frames again on every call.
TEST_F(Atrac, FramesDecodingToNothingBoundEachCallAndEndTheTrack) {
  // The message is matched byte for byte, as the loader writes it.
  const std::string gave_up = "[atrac] id 0: 32 quadros seguidos sem amostras, faixa encerrada (erro de decodificacao)\n";
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "looping" : "once");
    atrac_reset_all();
    g_fake = FakeFf{};
    g_fake.atrac_frames = 0;
    Track t = plus_track(2048 * 200, 200);
    if (loop) {
      // This loop covers the whole track after the skip, so with the looping setting the end of
      // the data never ends the track.
      t.loop_start = 368;
      t.loop_end = 368 + 2048 * 200 - 1;
    }
    const u32 id = load(t);
    if (loop) {
      ASSERT_EQ(hle("sceAtracSetLoopNum", {id, 0xFFFFFFFFu}), 0u);
    }
    testing::internal::CaptureStderr();
    Decoded d{};
    int calls = 0;
    for (; calls < 100; calls++) {
      const size_t sent = g_fake.packets.size();
      // The buffer is filled with 0x55 first, so any zero read back must have been written by the
      // call itself.
      memset(guest_ptr(kOut), 0x55, 8192);
      d = decode(id);
      // A call sends at most four packets. If each packet decodes to nothing, the call returns
      // 2048 zero frames instead of going through the whole file.
      EXPECT_LE(g_fake.packets.size() - sent, 4u) << "call " << calls;
      if (d.finished) break;
      EXPECT_EQ(d.v0, 0u) << "call " << calls;
      EXPECT_EQ(d.count, 2048u) << "call " << calls;
      EXPECT_EQ(left_at(0), 0) << "call " << calls;
      EXPECT_EQ(right_at(2047), 0) << "call " << calls;
    }
    // At four empty packets per call, the 32nd comes on the eighth call, loop index 7. That call
    // breaks out with finished set.
    EXPECT_EQ(calls, 7) << "32 frames without samples, 4 a call";
    EXPECT_EQ(d.v0, kErrAllDecoded);
    EXPECT_EQ(d.count, 0u);
    EXPECT_EQ(hle("sceAtracGetNextDecodePosition", {id, kOuts}), kErrAllDecoded);
    // Ended: later calls decode nothing, and a restart ends again at once.
    const size_t sent = g_fake.packets.size();
    EXPECT_EQ(decode(id).v0, kErrAllDecoded);
    // Once ended, the track sends no more packets.
    EXPECT_EQ(g_fake.packets.size(), sent);
    EXPECT_EQ(hle("sceAtracResetPlayPosition", {id, 0}), 0u);
    d = decode(id);
    EXPECT_EQ(d.v0, kErrAllDecoded);
    EXPECT_EQ(d.finished, 1u);
    // After a reset, the next call sends at most four packets and ends the track again. The
    // message still appears only once across the whole pass.
    EXPECT_LE(g_fake.packets.size() - sent, 4u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(gave_up), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "faixa encerrada"), 1) << log;
  }
}

// Short damaged stretches, each longer than one call gives up on but together
// more than a track may give nothing for, are no damaged track: the frames
// after them play, and the track ends where it ends.
TEST_F(Atrac, ShortDamagedStretchesPlayOn) {
  std::set<uint32_t> along;
  // In the second case, blocks whose index mod 8 is 3..7 are silent. That is five of every eight
  // blocks from block 3 on.
  for (uint32_t b = 0; b < 60; b++)
    if (b % 8 >= 3) along.insert(b);
  const struct {
    const char* name;
    std::set<uint32_t> silent;
  } cases[] = {{"one stretch of five", {3, 4, 5, 6, 7}}, {"five of every eight blocks", along}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    atrac_reset_all();
    g_fake = FakeFf{};
    g_fake.silent_blocks = k.silent;
    const u32 id = load(plus_track(100000, 60));
    testing::internal::CaptureStderr();
    bool sound_after = false;
    for (int call = 0; call < 48; call++) {
      const Decoded d = decode(id);
      EXPECT_EQ(d.v0, 0u) << call;
      EXPECT_EQ(d.count, 2048u) << call;
      EXPECT_EQ(d.finished, 0u) << call;
      // From the fifth call on, at least one call must carry sound past the silent stretch.
      if (call >= 4) sound_after = sound_after || left_at(1000) != 0;
    }
    const Decoded last = decode(id);
    EXPECT_EQ(last.v0, 0u);
    // Forty-eight full calls give 98304 frames, so the last call returns the remaining 1696 and
    // sets finished.
    EXPECT_EQ(last.count, 100000u - 48 * 2048);
    EXPECT_EQ(last.finished, 1u);
    EXPECT_TRUE(sound_after);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("faixa encerrada"), std::string::npos);
  }
}

// An "smpl" chunk counting no loops describes none: the track plays once.
TEST_F(Atrac, SmplChunkLoopsOnlyWhenItCountsLoops) {
  for (const uint32_t loops : {0u, 1u, 2u}) {
    atrac_reset_all();
    Track t = plus_track(100000);
    // These points include the skip, so a loaded loop is 1000..1999.
    t.loop_start = 1368;
    t.loop_end = 2367;
    t.smpl_loops = loops;
    const u32 id = load(t);
    const bool has_loop = loops != 0;
    // A loop count of 0 leaves both bounds at -1. SetLoopNum then fails with kErrNoLoop, and the
    // status reports no loop.
    EXPECT_EQ(g_atrac[id].loop_start, has_loop ? 1000 : -1) << loops;
    EXPECT_EQ(g_atrac[id].loop_end, has_loop ? 1999 : -1) << loops;
    EXPECT_EQ(hle("sceAtracSetLoopNum", {id, 1}), has_loop ? 0u : kErrNoLoop) << loops;
    EXPECT_EQ(hle("sceAtracGetLoopStatus", {id, kOuts, kOuts + 4}), 0u);
    EXPECT_EQ(guest_read32(kOuts + 4), has_loop ? 1u : 0u) << loops;
  }
}

TEST_F(Atrac, NoDecoderPlaysSilenceOfTheRightLength) {
  ffmpeg_use_for_test(nullptr);
  set_env("NO_ATRAC", "1");
  Track t;
  t.fact_total = 5000;
  const u32 id = load(t);
  set_env("NO_ATRAC", nullptr);
  EXPECT_EQ(g_atrac[id].decoder, nullptr);
  memset(guest_ptr(kOut), 0x55, 8192);
  const Decoded d = decode(id);
  // With no decoder, a call still returns a full 2048 frames, all of them silent.
  EXPECT_EQ(d.count, 2048u);
  EXPECT_EQ(left_at(0), 0);
  EXPECT_EQ(right_at(2047), 0);
}

TEST_F(Atrac, SevenIdsWithoutReleaseAndBadIds) {
  Track t;
  t.fact_total = 5000;
  // The default Track has a "fact" total but no skip word. Ids 0..5 are handed out in order, and
  // the seventh load fails with kErrNoFreeId.
  for (u32 i = 0; i < 6; i++) EXPECT_EQ(load(t), i);
  EXPECT_EQ(load(t), kErrNoFreeId);
  EXPECT_EQ(hle("sceAtracReleaseAtracID", {3}), 0u);
  // A released id is handed out again by the next load.
  EXPECT_EQ(load(t), 3u);
  EXPECT_EQ(decode(6).v0, kErrBadId);
  EXPECT_EQ(hle("sceAtracReleaseAtracID", {2}), 0u);
  EXPECT_EQ(decode(2).v0, kErrBadId);
}

// A chunk of odd size is followed by a pad byte: the chunks after it are still
// found, whatever its size.
TEST_F(Atrac, ChunksAfterAnOddSizedOneAreFound) {
  // Payloads of 1, 3 and 13 bytes each need a pad byte, so each checks that the walk steps over
  // it.
  for (size_t odd : {1, 3, 13}) {
    atrac_reset_all();
    Track t = plus_track(3000);
    t.leading.assign(odd, 'x');
    const std::vector<uint8_t> f = riff(t);
    const std::string bytes(f.begin(), f.end());
    // The LIST payload is all 'x', so the first "data" found is the chunk id. The data begins 8
    // bytes after it.
    const size_t data_at = bytes.find("data");
    ASSERT_NE(data_at, std::string::npos);
    const u32 id = load(t);
    const AtracStream& s = g_atrac[id];
    EXPECT_EQ(s.block_align, 0x180u) << "odd chunk of " << odd << ": fmt";
    EXPECT_EQ(s.total, 3000u) << "odd chunk of " << odd << ": fact";
    EXPECT_EQ(s.data_offset, data_at + 8) << "odd chunk of " << odd << ": data";
  }
}

TEST_F(Atrac, BadHeadersAreNotParsed) {
  // Not RIFF, a chunk size past the end, a size the guest memory cannot hold.
  memcpy(guest_ptr(kFile), "JUNKxxxxWAVE", 12);
  // A header that is not RIFF still gets an id, but block_align and total stay 0.
  u32 id = hle("sceAtracSetDataAndGetID", {kFile, 12});
  EXPECT_EQ(g_atrac[id].block_align, 0u);
  EXPECT_EQ(g_atrac[id].total, 0u);
  Track t;
  t.fact_total = 5000;
  std::vector<uint8_t> f = riff(t);
  // Bytes 16 and 17 are the low half of the "fmt " size word, because no LIST chunk comes first.
  // 0xFFFF runs past the end of the file.
  f[16] = 0xFF;  // "fmt " size
  f[17] = 0xFF;
  memcpy(guest_ptr(kFile), f.data(), f.size());
  id = hle("sceAtracSetDataAndGetID", {kFile, static_cast<u32>(f.size())});
  EXPECT_EQ(g_atrac[id].block_align, 0u);
  EXPECT_EQ(g_atrac[id].decoder, nullptr);
  const u32 near_end = kRamStart + kRamSize - 64;
  const std::vector<uint8_t> g = riff(t);
  memcpy(guest_ptr(near_end), g.data(), 64);
  // Only 64 bytes lie before the end of RAM, but the call claims 0x100000, so the header is not
  // parsed.
  id = hle("sceAtracSetDataAndGetID", {near_end, 0x100000});
  EXPECT_EQ(g_atrac[id].data_offset, 0u);
  // The last chunk claiming even one byte, or a whole chunk header, more than the
  // size the game handed over is not taken either.
  for (const uint32_t over : {1u, 8u}) {
    const Track d = plus_track(5000);
    std::vector<uint8_t> h = riff(d);
    const uint32_t data_bytes = uint32_t{d.blocks} * d.block_align;
    const uint32_t claimed = data_bytes + over;
    // "data" is the last chunk, and 8 x 0x180 bytes is even with no pad, so its size word sits
    // just before the last data_bytes bytes.
    memcpy(&h[h.size() - data_bytes - 4], &claimed, 4);  // the "data" size word
    memcpy(guest_ptr(kFile), h.data(), h.size());
    id = hle("sceAtracSetDataAndGetID", {kFile, static_cast<u32>(h.size())});
    EXPECT_EQ(g_atrac[id].data_offset, 0u) << over;
    EXPECT_EQ(g_atrac[id].decoder, nullptr) << over;
  }
}

// --- replacement music ---

// The payload of a WAV "fmt " chunk.
std::vector<uint8_t> wav_fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::vector<uint8_t> fmt;
  put16(fmt, tag);
  put16(fmt, channels);
  put32(fmt, rate);
  // The byte rate and block align are computed from the arguments. For 16-bit stereo at 44100 Hz
  // that is 176400 bytes a second with a block align of 4.
  put32(fmt, rate * channels * bits / 8);
  put16(fmt, static_cast<uint32_t>(channels * bits / 8));
  put16(fmt, bits);
  return fmt;
}

void write_wav(const std::filesystem::path& p, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
               const std::vector<int16_t>& samples) {
  const std::vector<uint8_t> fmt = wav_fmt(tag, channels, rate, bits);
  std::vector<uint8_t> data;
  // Samples are written as given, so stereo callers pass them interleaved left, right.
  for (int16_t s : samples) put16(data, static_cast<uint16_t>(s));
  std::vector<uint8_t> body;
  chunk(body, "fmt ", fmt);
  chunk(body, "data", data);
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  put32(file, static_cast<uint32_t>(body.size() + 4));
  file.insert(file.end(), {'W', 'A', 'V', 'E'});
  file.insert(file.end(), body.begin(), body.end());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                           static_cast<std::streamsize>(file.size()));
}

TEST_F(Atrac, ReplacementMusicTakesLongAtrac3PlusTracksOnly) {
  const auto wav = std::filesystem::absolute("bgm_test.wav");
  std::vector<int16_t> samples;
  for (int i = 0; i < 3000; i++) {
    samples.push_back(static_cast<int16_t>(i));
    samples.push_back(static_cast<int16_t>(-i));
  }
  write_wav(wav, 1, 2, 44100, 16, samples);
  bgm_set_path(wav.wstring().c_str());
  Track t;
  // With no skip word, this track of 441000 samples is too short for a replacement. The ATRAC3
  // track below is long enough, but ATRAC3 is refused. Only the third load, ATRAC3plus with 441001
  // samples, is replaced.
  t.fact_total = 441000;
  testing::internal::CaptureStderr();
  u32 id = load(t);
  EXPECT_FALSE(g_atrac[id].replacement);
  t.plus = false;
  t.fact_total = 500000;
  id = load(t);
  EXPECT_FALSE(g_atrac[id].replacement);
  t.plus = true;
  t.fact_total = 441001;
  id = load(t);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(g_atrac[id].replacement);
  EXPECT_NE(log.find("[bgm] 3000 quadros carregados\n"), std::string::npos) << log;
  EXPECT_NE(log.find("musica trocada pelo mod (3000 quadros)"), std::string::npos) << log;
  EXPECT_EQ(g_atrac[id].decoder, nullptr);
  EXPECT_EQ(g_atrac[id].total, 3000u);
  // The replacement track has no "smpl" chunk, yet SetLoopNum accepts an endless loop on it.
  EXPECT_EQ(hle("sceAtracSetLoopNum", {id, 0xFFFFFFFFu}), 0u);
  decode(id);
  EXPECT_EQ(left_at(5), 5);
  EXPECT_EQ(right_at(5), -5);
  // The second call plays frames 2048..2999 and wraps, so the third call starts again at frame 0
  // without reporting finished.
  decode(id);  // 2048..2999, wraps
  EXPECT_EQ(left_at(0), 2048);
  const Decoded d = decode(id);
  EXPECT_EQ(d.finished, 0u);
  EXPECT_EQ(left_at(0), 0);
  std::filesystem::remove(wav);
}

TEST_F(Atrac, ReplacementOfTheWrongKindLoadsNothing) {
  const auto wav = std::filesystem::absolute("bgm_mono.wav");
  write_wav(wav, 1, 1, 44100, 16, std::vector<int16_t>(4000, 7));
  bgm_set_path(wav.wstring().c_str());
  Track t;
  t.fact_total = 500000;
  testing::internal::CaptureStderr();
  const u32 id = load(t);
  // rfind(text, 0) == 0 checks that the captured log starts with this line.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[bgm] 0 quadros carregados\n", 0), 0u);
  EXPECT_FALSE(g_atrac[id].replacement);
  EXPECT_NE(g_atrac[id].decoder, nullptr);
  // A path that does not exist gets a log line of its own.
  bgm_set_path(L"does_not_exist.wav");
  testing::internal::CaptureStderr();
  load(t);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[bgm] nao abriu o WAV does_not_exist.wav\n", 0), 0u);
  std::filesystem::remove(wav);
}

// The replacement parser's kinds and chunk layouts: only 16-bit stereo PCM is music,
// and a chunk of odd size is followed by its pad byte before the next chunk.
TEST_F(Atrac, ReplacementWavKindsAndOddChunks) {
  struct Case {
    const char* name;
    uint16_t tag, channels, bits;
    size_t odd_chunk;  // bytes of a "LIST" chunk before "fmt ", 0 for none
    size_t frames;     // frames expected
  };
  const Case cases[] = {
      {"16-bit stereo", 1, 2, 16, 0, 6},
      {"8-bit stereo", 1, 2, 8, 0, 0},
      {"16-bit mono", 1, 1, 16, 0, 0},
      {"float stereo", 3, 2, 16, 0, 0},
      {"odd chunk first", 1, 2, 16, 3, 6},
      {"one-byte chunk first", 1, 2, 16, 1, 6},
  };
  for (const Case& k : cases) {
    const std::vector<uint8_t> fmt = wav_fmt(k.tag, k.channels, 44100, k.bits);
    std::vector<uint8_t> data;
    for (int i = 0; i < 12; i++) put16(data, static_cast<uint16_t>(100 + i));
    // The RIFF size is left at 0, and the parser still finds the chunks by walking them.
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // A pad byte that is read as a chunk id would shift every later chunk.
    if (k.odd_chunk) chunk(file, "LIST", std::vector<uint8_t>(k.odd_chunk, 'x'));
    chunk(file, "fmt ", fmt);
    chunk(file, "data", data);
    uint32_t rate = 0;
    testing::internal::CaptureStderr();
    // The rate is reported even for the kinds that are refused, since every case expects 44100.
    const std::vector<uint32_t> frames = bgm_parse_wav(file, "t.wav", &rate);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(frames.size(), k.frames) << k.name;
    EXPECT_EQ(rate, 44100u) << k.name;
    if (k.frames) {
      // Each frame packs left into the low 16 bits and right into the high 16 bits. Frame 1 holds
      // samples 102 and 103.
      EXPECT_EQ(frames[1], 102u | (103u << 16)) << k.name;
    }
  }
}

// Loads a long ATRAC3plus track with the WAV set as its replacement; the log.
std::string load_with_bgm(const std::filesystem::path& wav, u32* id) {
  bgm_set_path(wav.wstring().c_str());
  Track t;
  // 500000 samples is long enough for a replacement, so only the WAV itself decides whether it is
  // used.
  t.fact_total = 500000;
  testing::internal::CaptureStderr();
  *id = load(t);
  return testing::internal::GetCapturedStderr();
}

std::string utf8_text(const std::filesystem::path& p) {
  // The log names the file in UTF-8, so the path is turned into the same bytes through u8string.
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// Rates below 8000 Hz (whose resampling would ask for gigabytes) or above
// 192000 Hz are refused with a line naming the file; the game's track plays.
TEST_F(Atrac, ReplacementAtARateOutsideTheRangeKeepsTheGamesTrack) {
  const auto wav = std::filesystem::absolute("bgm_rate.wav");
  const struct {
    uint32_t rate;
    size_t frames;  // after loading; 0: refused
  } cases[] = {{1, 0}, {100, 0}, {7999, 0}, {192001, 0}, {8000, 4410}, {192000, 183}};
  for (const auto& k : cases) {
    write_wav(wav, 1, 2, k.rate, 16, std::vector<int16_t>(2 * 800, 7));
    u32 id = 0;
    const std::string log = load_with_bgm(wav, &id);
    if (k.frames == 0) {
      const std::string refused = "[bgm] " + utf8_text(wav) + ": " + std::to_string(k.rate) +
                                  " Hz fora de 8000..192000 Hz, fica a musica do jogo\n";
      EXPECT_NE(log.find(refused), std::string::npos) << log;
      EXPECT_FALSE(g_atrac[id].replacement) << k.rate;
      EXPECT_NE(g_atrac[id].decoder, nullptr) << k.rate;
    } else {
      ASSERT_TRUE(g_atrac[id].replacement) << k.rate;
      EXPECT_EQ(g_atrac[id].replacement->size(), k.frames) << k.rate;
    }
    hle("sceAtracReleaseAtracID", {id});
  }
  std::filesystem::remove(wav);
}

// A data chunk too short for one stereo frame (empty, or one 16-bit sample)
// is refused with a line naming the file; the game's track plays.
TEST_F(Atrac, ReplacementWithoutAWholeFrameKeepsTheGamesTrack) {
  const auto wav = std::filesystem::absolute("bgm_short.wav");
  for (const size_t samples : {size_t{0}, size_t{1}}) {
    write_wav(wav, 1, 2, 44100, 16, std::vector<int16_t>(samples, 7));
    u32 id = 0;
    const std::string log = load_with_bgm(wav, &id);
    // The log states the data size in bytes, two for each 16-bit sample: 0 or 2 here.
    const std::string refused = "[bgm] " + utf8_text(wav) + ": bloco de dados com " + std::to_string(samples * 2) +
                                " bytes, fica a musica do jogo\n";
    EXPECT_NE(log.find(refused), std::string::npos) << log;
    EXPECT_NE(log.find("[bgm] 0 quadros carregados\n"), std::string::npos) << log;
    EXPECT_FALSE(g_atrac[id].replacement) << samples;
    EXPECT_NE(g_atrac[id].decoder, nullptr) << samples;
    hle("sceAtracReleaseAtracID", {id});
  }
  std::filesystem::remove(wav);
}

TEST_F(Atrac, ReplacementAt48kHzIsResampledTo44100) {
  // A 1 kHz sine at 48 kHz: after resampling, one period is 44.1 frames.
  const auto wav = std::filesystem::absolute("bgm_48k.wav");
  std::vector<int16_t> samples;
  for (int i = 0; i < 48000; i++) {
    const int16_t v = static_cast<int16_t>(lrint(10000 * sin(2 * M_PI * 1000 * i / 48000.0)));
    samples.push_back(v);
    samples.push_back(v);
  }
  write_wav(wav, 1, 2, 48000, 16, samples);
  u32 id = 0;
  const std::string log = load_with_bgm(wav, &id);
  EXPECT_NE(log.find("[bgm] WAV a 48000 Hz: reamostrado para 44100 Hz\n"), std::string::npos) << log;
  ASSERT_TRUE(g_atrac[id].replacement);
  const auto& f = *g_atrac[id].replacement;
  // One second of audio at 48 kHz becomes 44100 frames.
  EXPECT_EQ(f.size(), 44100u);
  for (size_t i = 100; i < 140; i++) {
    const double want = 10000 * sin(2 * M_PI * 1000 * static_cast<double>(i) / 44100.0);
    // static_cast<int16_t> keeps the low 16 bits of the packed frame, which is the left sample. It
    // is compared with the ideal 44.1 kHz sine within 700.
    EXPECT_NEAR(static_cast<int16_t>(f[i]), want, 700) << i;
  }
  std::filesystem::remove(wav);
}

TEST_F(Atrac, SnapshotAndRestoreKeepTracksAndReseek) {
  Track t = plus_track(100000, 60);
  const u32 id = load(t);
  decode(id);
  decode(id);
  // These channel and grain values are set before the snapshot, so the restore can be seen to
  // bring them back.
  g_audio_channels[2].sample_count = 512;
  g_audio_channels[2].cursor = 1111;
  g_sas_grain = 1024;
  const auto snap = audio_snapshot();
  // The snapshot keeps no decoder, only the position. After two calls the position is 4096.
  EXPECT_EQ(snap->atrac[id].decoder, nullptr);
  EXPECT_EQ(snap->atrac[id].position, 4096u);
  decode(id);
  g_audio_channels[2].sample_count = 256;
  g_audio_channels[2].cursor = 2222;
  g_sas_grain = 256;
  audio_restore(*snap);
  EXPECT_EQ(g_audio_channels[2].sample_count, 512);
  // sample_count comes from the snapshot, but the cursor keeps the value the running mixer had
  // just before the restore.
  EXPECT_EQ(g_audio_channels[2].cursor, 2222u);  // the running mixer's cursor stays
  EXPECT_EQ(g_sas_grain, 1024u);
  EXPECT_NE(g_atrac[id].decoder, nullptr);
  // The restore reopens a decoder and marks the cache position unknown. The next call re-seeks and
  // continues at decoded frame 368 + 4096.
  EXPECT_EQ(g_atrac[id].cache_pos, kCacheUnknown);
  EXPECT_EQ(decode(id).first_left, expected(368 + 4096));
  const AudioSnap fresh;
  // A default AudioSnap has channels of 1024 samples at volume 32768, and no ATRAC slot in use.
  EXPECT_EQ(fresh.channels[0].sample_count, 1024);
  EXPECT_EQ(fresh.channels[0].volume_left, 32768);
  EXPECT_FALSE(fresh.atrac[0].in_use);
  // SetUp as shown does not reset the grain or the mixer channels, so the test puts them back for
  // the tests that follow.
  g_sas_grain = kSasGrainDefault;
  for (AudioChannel& ch : g_audio_channels) ch = AudioChannel{};
}

}  // namespace
