// The movie player over synthetic PSMF streams made by the test's own muxer:
// the ring buffer and its callback, the demultiplexer (ring wrap, headers,
// timestamps, mono detection, end of stream), decoding through a stand-in
// decoder, and the high-definition replacement's owed and held pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../hle/hle_test_util.h"
#include "../host/host_test_util.h"
#include "audio/mpeg.h"
#include "audio/mpeg_hd.h"
#include "fake_ffmpeg.h"
#include "psmf_mux.h"
#include "support/capture_stderr.h"
#include "support/host_files.h"
#include "support/test_mods.h"
#include "support/text_count.h"

namespace {

// The runs with and without their switches share a working folder and may run
// at once: each writes its movie files in a folder of its own.
[[maybe_unused]] const bool g_own_folder = [] {
  namespace fs = std::filesystem;
  const fs::path own = getenv("MPEG_TRACE") ? "run_trace" : getenv("HM_NO_MOVIES") ? "run_off" : "run_plain";
  fs::create_directories(own);
  fs::current_path(own);
  return true;
}();

constexpr u32 kRing = kRecA, kRingData = kBufA, kHandle = kRecB, kAu = kRecB + 0x100, kOuts = kRecB + 0x200;
constexpr u32 kFbPtr = kRecB + 0x300, kFb = kBufB;
constexpr u32 kErrNoUnit = 0x80618001;

// The movie file the stand-in callback reads from, and what it was asked.
std::vector<uint8_t> g_file;
size_t g_file_pos = 0;
std::vector<u32> g_asked;
int g_claim_extra = 0;  // the callback claims this many packets more than it wrote
int g_fail = 0;         // a negative answer

u32 fake_callback(u32 f, u32 data, u32 packets, u32 arg, u32) {
  g_asked.push_back(packets);
  EXPECT_EQ(f, 0x08400100u);
  EXPECT_EQ(arg, 0x1234u);
  if (g_fail) return static_cast<u32>(g_fail);
  const size_t left = (g_file.size() - g_file_pos) / kPacketBytes;
  const u32 n = static_cast<u32>(std::min<size_t>(packets, left));
  memcpy(guest_ptr(data), g_file.data() + g_file_pos, size_t{n} * kPacketBytes);
  g_file_pos += size_t{n} * kPacketBytes;
  return n + static_cast<u32>(g_claim_extra);
}

struct Mpeg : testing::Test {
  void SetUp() override {
    use_fake_guest_memory();
    use_fake_ffmpeg();
    g_mpeg_callback_runner = fake_callback;
    g_file.clear();
    g_file_pos = 0;
    g_asked.clear();
    g_claim_extra = g_fail = 0;
    remove_host_tree("mods");
    set_test_mods({});
  }
  void TearDown() override {
    testing::internal::CaptureStderr();
    hle("sceMpegDelete", {kHandle});
    testing::internal::GetCapturedStderr();
    h264_dec_free(g_mpeg.h264);
    g_mpeg = MpegPlayer{};
    ffmpeg_use_for_test(nullptr);
    set_test_mods({});
  }
  void open_movie(const std::vector<uint8_t>& file, u32 packets = 16) {
    g_file = file;
    g_file_pos = 0;
    EXPECT_EQ(hle("sceMpegRingbufferConstruct", {kRing, packets, kRingData, 0}), 0u);
    CpuContext c{};
    c.mem = g_guest_base;
    c.gpr[R_A0] = kRing;
    c.gpr[R_A1] = packets;
    c.gpr[R_A2] = kRingData;
    c.gpr[R_T0] = 0x08400100;
    c.gpr[R_T0 + 1] = 0x1234;
    hle_lookup("sceMpegRingbufferConstruct")(&c);
    EXPECT_EQ(hle("sceMpegCreate", {kHandle, 0x09000000, 0x10000, kRing}), 0u);
  }
  u32 put(u32 wanted) { return hle("sceMpegRingbufferPut", {kRing, wanted, 0}); }
  // Feeds the whole file, as the game does, taking units out as it goes.
  void feed_all() {
    for (int i = 0; i < 1000 && !g_mpeg.demux.eof_done; i++) put(64);
  }
  struct Unit {
    u32 v0, size, pts_lo, attr;
  };
  // Deletes the movie and forgets the player and the decoders, as between tests.
  void restart() {
    TearDown();
    SetUp();
  }
  // Takes the next audio unit and decodes it; the 8192 bytes written, nothing past them.
  std::vector<uint8_t> decode_next_audio() {
    EXPECT_EQ(get("sceMpegGetAtracAu").v0, 0u);
    memset(guest_ptr(kFb), 0x55, 8192 + 16);
    EXPECT_EQ(hle("sceMpegAtracDecode", {kHandle, kAu, kFb, 0}), 0u);
    EXPECT_EQ(guest_read32(kFb + 8192), 0x55555555u);
    return std::vector<uint8_t>(guest_ptr(kFb), guest_ptr(kFb) + 8192);
  }
  Unit get(const char* name) {
    guest_write32(kOuts, 0xAA);
    const u32 v0 = hle(name, {kHandle, 0x6100, kAu, kOuts});
    return {v0, guest_read32(kAu + 20), guest_read32(kAu + 4), guest_read32(kOuts)};
  }
};

std::vector<std::vector<uint8_t>> units(int n) {
  std::vector<std::vector<uint8_t>> v;
  for (int i = 0; i < n; i++) v.push_back(psmf::fake_unit(static_cast<uint8_t>(16 + i), 40 + static_cast<size_t>(i)));
  return v;
}

TEST_F(Mpeg, InitRefusesOnlyWhenMoviesAreSwitchedOff) {
  const bool off = getenv("HM_NO_MOVIES") != nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(hle("sceMpegInit", {}), off ? 0x80618005u : 0u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, off ? "" : "[mpeg] filme iniciado (quadro 0)\n");
  // No opening is decoded ahead either.
  set_test_mods({{"Movies", true}});  // a movie mod without its movie folder
  testing::internal::CaptureStderr();
  mpeg_prewarm_opening();
  g_mpeg.playing = true;
  mpeg_on_file_open_with(1, [](const std::string&, uint32_t* s) {
    *s = 1;
    return true;
  });
  mpeg_hd_stop();
  g_mpeg.playing = false;
  const std::string hd = testing::internal::GetCapturedStderr();
  EXPECT_EQ(hd.find("pre-aquecido") != std::string::npos, false);
}

TEST_F(Mpeg, FixedAnswersAndRingRecord) {
  EXPECT_EQ(hle("sceMpegQueryMemSize", {}), 0x10000u);
  EXPECT_EQ(hle("sceMpegRingbufferQueryMemSize", {10}), 20480u);
  EXPECT_EQ(hle("sceMpegMallocAvcEsBuf", {}), 1u);
  const u32 id = hle("sceMpegRegistStream", {});
  EXPECT_EQ(hle("sceMpegRegistStream", {}), id + 1);
  EXPECT_EQ(hle("sceMpegQueryAtracEsSize", {kHandle, kOuts, kOuts + 4}), 0u);
  EXPECT_EQ(guest_read32(kOuts), 2112u);
  EXPECT_EQ(guest_read32(kOuts + 4), 8192u);
  open_movie({}, 8);
  EXPECT_EQ(guest_read32(kHandle), 0x09000100u);
  const u32 want[11] = {8, 0, 0, 8, 2048, kRingData, 0x08400100, 0x1234, kRingData + 8 * 2048, 0, 0};
  for (u32 i = 0; i < 11; i++) EXPECT_EQ(guest_read32(kRing + 4 * i), want[i]) << i;
  EXPECT_TRUE(mpeg_movie_playing());
  EXPECT_EQ(hle("sceMpegRingbufferAvailableSize", {kRing}), 8u);
  EXPECT_EQ(hle("sceMpegInitAu", {kHandle, 0x1111, kAu}), 0u);
  EXPECT_EQ(guest_read32(kAu), 0xFFFFFFFFu);
  EXPECT_EQ(guest_read32(kAu + 12), 0xFFFFFFFFu);
  EXPECT_EQ(guest_read32(kAu + 16), 0x1111u);
  EXPECT_EQ(guest_read32(kAu + 20), 0u);
  testing::internal::CaptureStderr();
  hle("sceMpegDelete", {kHandle});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[mpeg] fim do filme: 0 quadros de video, 0 de audio\n");
  EXPECT_FALSE(mpeg_movie_playing());
}

// The PSMF header's big-endian words 8 and 12 give the stream's offset and
// size. A known size ends the stream once that many bytes came in, though the
// callback still hands over every packet asked for: the last unit comes out.
TEST_F(Mpeg, StreamOffsetAndSizeComeFromTheHeaderAndTheSizeEndsTheStream) {
  psmf::Movie m;
  m.video_units = {psmf::fake_unit(1, 1500), psmf::fake_unit(2, 1500)};
  const std::vector<uint8_t> file = psmf::mux(m);
  ASSERT_EQ(file.size(), 3u * kPacketBytes) << "a header packet and two stream packets";
  for (bool size_known : {true, false}) {
    restart();
    open_movie(file);
    memcpy(guest_ptr(kFb), file.data(), 16);
    guest_write32(kOuts, 0xAA);
    EXPECT_EQ(hle("sceMpegQueryStreamOffset", {kHandle, kFb, kOuts}), 0u);
    EXPECT_EQ(guest_read32(kOuts), 2048u);
    if (size_known) {
      guest_write32(kOuts + 4, 0xAA);
      EXPECT_EQ(hle("sceMpegQueryStreamSize", {kFb, kOuts + 4}), 0u);
      EXPECT_EQ(guest_read32(kOuts + 4), 2u * kPacketBytes);
    }
    EXPECT_EQ(put(2), 2u);
    EXPECT_FALSE(g_mpeg.demux.eof_done) << "one of the two stream packets is in";
    EXPECT_EQ(put(1), 1u);
    EXPECT_EQ(g_mpeg.demux.eof_done, size_known) << "the whole stream is in";
    EXPECT_EQ(get("sceMpegGetAvcAu").v0, 0u) << size_known;
    EXPECT_EQ(get("sceMpegGetAvcAu").v0, size_known ? 0u : kErrNoUnit) << size_known;
  }
}

TEST_F(Mpeg, VideoUnitsTakeTheFirstTimestampThenStepBy3003) {
  psmf::Movie m;
  m.video_units = units(5);
  open_movie(psmf::mux(m));
  feed_all();
  for (int i = 0; i < 5; i++) {
    const Unit u = get("sceMpegGetAvcAu");
    EXPECT_EQ(u.v0, 0u) << i;
    EXPECT_EQ(u.size, 40u + static_cast<u32>(i)) << i;
    EXPECT_EQ(u.pts_lo, 90000u + 3003u * static_cast<u32>(i)) << i;
    EXPECT_EQ(u.attr, 1u);
    EXPECT_EQ(guest_read32(kAu + 8), 0u);
  }
  // The last unit came out at the end of the stream, without a further delimiter.
  EXPECT_EQ(get("sceMpegGetAvcAu").v0, kErrNoUnit);
}

TEST_F(Mpeg, WithoutTimestampsUnitsCountFromZero) {
  psmf::Movie m;
  m.video_units = units(3);
  m.first_pts = -1;
  open_movie(psmf::mux(m));
  feed_all();
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(get("sceMpegGetAvcAu").pts_lo, 3003u * i);
}

TEST_F(Mpeg, CloseTimestampsAreIgnoredFarOnesReplace) {
  // Units whose PES timestamps jitter (within 9009 of the extrapolated one) and jump.
  Demux d;
  d.ring_bytes = 1 << 20;
  std::vector<uint8_t> s;
  const int64_t pts[] = {1000, 1000 + 3003 + 5000, 1000 + 2 * 3003 + 9009, 1000 + 3 * 3003 + 9010, -1};
  for (int k = 0; k < 5; k++) psmf::pes(s, 0xE0, pts[k], psmf::fake_unit(static_cast<uint8_t>(k)));
  demux_feed(d, s.data(), s.size());
  demux_end_of_file(d);
  ASSERT_EQ(d.video_q.size(), 5u);
  const int64_t want[] = {1000, 4003, 7006, 1000 + 3 * 3003 + 9010, 1000 + 4 * 3003 + 9010};
  for (int k = 0; k < 5; k++) EXPECT_EQ(d.video_q[static_cast<size_t>(k)].pts, want[k]) << k;
}

// A pack header whose stuffing bytes are still to come waits for them; the
// split points lie after its 14th byte and inside the stuffing.
TEST_F(Mpeg, PackHeaderSplitBeforeItsStuffingWaitsForIt) {
  for (size_t split : {size_t{14}, size_t{16}, size_t{20}}) {
    Demux d;
    d.ring_bytes = 1 << 20;
    std::vector<uint8_t> s;
    psmf::pack_header(s, 7);
    psmf::pes(s, 0xE0, 1000, psmf::fake_unit(1));
    psmf::pes(s, 0xE0, -1, psmf::fake_unit(2));
    demux_feed(d, s.data(), split);
    EXPECT_EQ(d.read, 0u) << split;
    demux_feed(d, s.data() + split, s.size() - split);
    demux_end_of_file(d);
    ASSERT_EQ(d.video_q.size(), 2u) << split;
    EXPECT_EQ(d.video_q[0].pts, 1000) << split;
  }
}

// A stream fed in two pieces, cut anywhere, gives the units of the whole: a
// packet is taken only once all of it is buffered.
TEST_F(Mpeg, StreamCutAnywhereGivesTheUnitsOfTheWhole) {
  std::vector<uint8_t> s;
  psmf::pack_header(s, 3);
  psmf::pes(s, 0xE0, 1000, psmf::fake_unit(1));
  psmf::pes(s, 0xE0, -1, psmf::fake_unit(2));
  Demux whole;
  whole.ring_bytes = 1 << 20;
  demux_feed(whole, s.data(), s.size());
  demux_end_of_file(whole);
  ASSERT_EQ(whole.video_q.size(), 2u);
  for (size_t split = 1; split < s.size(); split++) {
    Demux d;
    d.ring_bytes = 1 << 20;
    demux_feed(d, s.data(), split);
    demux_feed(d, s.data() + split, s.size() - split);
    demux_end_of_file(d);
    ASSERT_EQ(d.video_q.size(), 2u) << split;
    for (size_t k = 0; k < 2; k++) {
      EXPECT_EQ(d.video_q[k].bytes, whole.video_q[k].bytes) << split << " unit " << k;
      EXPECT_EQ(d.video_q[k].pts, whole.video_q[k].pts) << split << " unit " << k;
    }
  }
}

// A delimiter split between two video packets, fed one at a time, is found:
// the search goes on from 3 bytes before where the last packet's data ended.
TEST_F(Mpeg, DelimiterSplitAcrossTwoVideoPacketsIsFound) {
  const std::vector<uint8_t> first = psmf::fake_unit(1), second = psmf::fake_unit(2);
  for (size_t k = 1; k <= 4; k++) {  // bytes of the second delimiter (00 00 00 01 09) in the first packet
    std::vector<uint8_t> a = first;
    a.insert(a.end(), second.begin(), second.begin() + static_cast<ptrdiff_t>(k));
    std::vector<uint8_t> b(second.begin() + static_cast<ptrdiff_t>(k), second.end());
    Demux d;
    d.ring_bytes = 1 << 20;
    for (const std::vector<uint8_t>* payload : {&a, &b}) {
      std::vector<uint8_t> s;
      psmf::pack_header(s);
      psmf::pes(s, 0xE0, payload == &a ? 1000 : -1, *payload);
      demux_feed(d, s.data(), s.size());
    }
    ASSERT_EQ(d.video_q.size(), 1u) << k << " bytes before the cut";
    EXPECT_EQ(d.video_q[0].bytes, first) << k;
    demux_end_of_file(d);
    ASSERT_EQ(d.video_q.size(), 2u) << k;
    EXPECT_EQ(d.video_q[1].bytes, second) << k;
    EXPECT_EQ(d.video_q[1].pts, 1000 + 3003) << k;
  }
}

// A long movie fed a packet at a time: its buffers are compacted on the way
// (past 64 KiB of video and 1 MiB of stream), and every unit still comes out
// whole, with its timestamp.
TEST_F(Mpeg, LongStreamFedInPacketsKeepsEveryUnitWhole) {
  constexpr size_t kUnits = 600;
  std::vector<std::vector<uint8_t>> want;
  std::vector<uint8_t> s;
  for (size_t k = 0; k < kUnits; k++) {
    want.push_back(psmf::fake_unit(static_cast<uint8_t>(k), 2000 + k % 7));
    psmf::pack_header(s);
    psmf::pes(s, 0xE0, k == 0 ? 1000 : -1, want.back());
  }
  ASSERT_GT(s.size(), size_t{1} << 20);
  Demux d;
  d.ring_bytes = 1 << 20;
  for (size_t at = 0; at < s.size(); at += kPacketBytes)
    demux_feed(d, s.data() + at, std::min<size_t>(kPacketBytes, s.size() - at));
  demux_end_of_file(d);
  ASSERT_EQ(d.video_q.size(), kUnits);
  for (size_t k = 0; k < kUnits; k++) {
    ASSERT_EQ(d.video_q[k].bytes, want[k]) << "unit " << k;
    ASSERT_EQ(d.video_q[k].pts, 1000 + 3003 * static_cast<int64_t>(k)) << "unit " << k;
  }
}

// A packet too short to hold the timestamp its flags announce ends the buffer:
// nothing past it is read.
TEST_F(Mpeg, ShortPacketAnnouncingATimestampReadsOnlyItsOwnBytes) {
  const std::vector<uint8_t> packet = {0, 0, 1, 0xE0, 0, 6, 0x81, 0x80, 5, 0x21, 0, 1};
  Demux d;
  d.ring_bytes = 1 << 20;
  demux_feed(d, packet.data(), packet.size());
  EXPECT_EQ(d.read, packet.size());
  EXPECT_TRUE(d.video_q.empty());
}

// A header longer than the whole stream never completes: the stream is read
// from its first byte, however much the ring could hold.
TEST_F(Mpeg, HeaderLongerThanItsStreamIsReadAsStream) {
  std::vector<uint8_t> s = psmf::header(16, 0);
  s[10] = 0x10;  // header size 0x1010
  psmf::pack_header(s);
  psmf::pes(s, 0xE0, 1000, psmf::fake_unit(1));
  psmf::pes(s, 0xE0, -1, psmf::fake_unit(2));
  Demux d;
  d.ring_bytes = 1 << 20;
  d.stream_size = 2048;
  testing::internal::CaptureStderr();
  demux_feed(d, s.data(), s.size());
  demux_end_of_file(d);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("maior que o anel"), std::string::npos);
  EXPECT_EQ(d.video_q.size(), 2u);
}

// An ATRAC frame split over two packets is cut once its last byte is in.
TEST_F(Mpeg, AtracFrameOverTwoPacketsIsCutWhole) {
  const std::vector<uint8_t> frame = psmf::atrac_frame(3, 0, 0x5A);
  for (size_t first : {size_t{1}, size_t{8}, frame.size() - 4, frame.size() - 1}) {
    std::vector<uint8_t> a(4, 0), b(4, 0), s;
    a.insert(a.end(), frame.begin(), frame.begin() + static_cast<ptrdiff_t>(first));
    b.insert(b.end(), frame.begin() + static_cast<ptrdiff_t>(first), frame.end());
    psmf::pack_header(s);
    psmf::pes(s, 0xBD, -1, a);
    Demux d;
    d.ring_bytes = 1 << 20;
    demux_feed(d, s.data(), s.size());
    EXPECT_TRUE(d.audio_q.empty()) << first;
    s.clear();
    psmf::pes(s, 0xBD, -1, b);
    demux_feed(d, s.data(), s.size());
    ASSERT_EQ(d.audio_q.size(), 1u) << first;
    EXPECT_EQ(d.audio_q[0].bytes, std::vector<uint8_t>(frame.begin() + 8, frame.end())) << first;
  }
}

TEST_F(Mpeg, PutIsCutAtTheRingEndAndContinuesAtItsStart) {
  psmf::Movie m;
  m.video_units = units(200);
  open_movie(psmf::mux(m), 5);
  EXPECT_EQ(put(3), 3u);
  // Units are taken out so the ring has room again.
  while (get("sceMpegGetAvcAu").v0 == 0) {
  }
  EXPECT_EQ(put(4), 2u);  // only two packets before the end
  while (get("sceMpegGetAvcAu").v0 == 0) {
  }
  EXPECT_EQ(put(4), 4u);
  EXPECT_EQ(guest_read32(kRing + 8), 9u);
  EXPECT_EQ(guest_read32(kRing + 4), 9u);
  const std::vector<u32> asked = {3, 2, 4};
  EXPECT_EQ(g_asked, asked);
}

TEST_F(Mpeg, FreeSpaceCountsWhatIsStillBuffered) {
  psmf::Movie m;
  m.video_units = units(300);
  open_movie(psmf::mux(m), 4);
  EXPECT_EQ(put(4), 4u);
  // Nothing was taken out: the ring counts as full and the callback is not asked.
  const u32 free = hle("sceMpegRingbufferAvailableSize", {kRing});
  EXPECT_EQ(guest_read32(kRing + 12), free);
  EXPECT_LT(free, 2u);
  g_asked.clear();
  while (get("sceMpegGetAvcAu").v0 == 0) {
  }
  EXPECT_GE(hle("sceMpegRingbufferAvailableSize", {kRing}), 3u);
}

TEST_F(Mpeg, CallbackClaimingMorePacketsThanAskedIsClamped) {
  psmf::Movie m;
  m.video_units = units(100);
  open_movie(psmf::mux(m), 8);
  g_claim_extra = 1000;
  EXPECT_EQ(put(2), 2u);
  EXPECT_EQ(guest_read32(kRing + 8), 2u);
  g_fail = -5;
  EXPECT_EQ(static_cast<s32>(put(2)), -5);
  EXPECT_EQ(guest_read32(kRing + 8), 2u);
}

TEST_F(Mpeg, StreamWithoutPsmfHeaderIsReadFromItsFirstByte) {
  psmf::Movie m;
  m.video_units = units(4);
  m.psmf = false;
  open_movie(psmf::mux(m));
  feed_all();
  EXPECT_EQ(g_mpeg.demux.video_q.size(), 4u);
}

TEST_F(Mpeg, HeaderSplitAcrossPutsWaitsForItsEnd) {
  psmf::Movie m;
  m.video_units = units(4);
  m.header_size = 4096 + 512;
  open_movie(psmf::mux(m));
  EXPECT_EQ(put(1), 1u);
  EXPECT_FALSE(g_mpeg.demux.header_done);
  EXPECT_EQ(put(2), 2u);
  EXPECT_TRUE(g_mpeg.demux.header_done);
  feed_all();
  ASSERT_EQ(g_mpeg.demux.video_q.size(), 4u);
  EXPECT_EQ(g_mpeg.demux.video_q[0].bytes.size(), 40u);
}

TEST_F(Mpeg, HeaderLargerThanTheRingIsReadAsStream) {
  psmf::Movie m;
  m.video_units = units(4);
  m.psmf = false;
  std::vector<uint8_t> file = psmf::header(16, 0);
  file[8] = 0x7F;  // header size 0x7F000010: no ring holds it
  file.resize(2048, 0);
  const std::vector<uint8_t> body = psmf::mux(m);
  file.insert(file.end(), body.begin(), body.end());
  open_movie(file, 8);
  testing::internal::CaptureStderr();
  feed_all();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("maior que o anel"), std::string::npos);
  EXPECT_EQ(g_mpeg.demux.video_q.size(), 4u);
}

TEST_F(Mpeg, AudioFramesMonoDetectionAndTimestamps) {
  psmf::Movie m;
  m.video_units = units(2);
  for (int i = 0; i < 3; i++) m.audio_frames.push_back(psmf::atrac_frame(0x17, 4, static_cast<uint8_t>(i)));
  open_movie(psmf::mux(m));
  feed_all();
  EXPECT_EQ(g_mpeg.demux.atrac_block_align, 0x17 * 8 + 8);
  EXPECT_EQ(g_mpeg.demux.atrac_channels, 1);
  for (int i = 0; i < 3; i++) {
    const Unit u = get("sceMpegGetAtracAu");
    EXPECT_EQ(u.v0, 0u);
    EXPECT_EQ(u.size, 0x17u * 8 + 8);
    EXPECT_EQ(u.attr, 0u);
    EXPECT_EQ(u.pts_lo, 90000u + static_cast<u32>(i * 184320000LL / 44100)) << i;
  }
  EXPECT_EQ(get("sceMpegGetAtracAu").v0, kErrNoUnit);
}

TEST_F(Mpeg, AtracDecodeFillsItsBlockAndOpensAMonoDecoder) {
  psmf::Movie m;
  m.video_units = units(1);
  m.audio_frames.push_back(psmf::atrac_frame(0x17, 4, 1));
  m.audio_frames.push_back(psmf::atrac_frame(0x17, 4, 2));
  open_movie(psmf::mux(m));
  feed_all();
  memset(guest_ptr(kFb), 0x55, 8192 + 16);
  ASSERT_EQ(get("sceMpegGetAtracAu").v0, 0u);
  g_fake.atrac_frames = 1000;
  EXPECT_EQ(hle("sceMpegAtracDecode", {kHandle, kAu, kFb, 0}), 0u);
  EXPECT_EQ(g_fake.last_channels, 1);
  EXPECT_EQ(g_fake.last_block_align, 0x17 * 8 + 8);
  // 1000 decoded frames, the rest of the 8192 bytes zero, nothing past them.
  EXPECT_EQ(guest_read32(kFb + 1000 * 4), 0u);
  EXPECT_EQ(guest_read32(kFb + 8188), 0u);
  EXPECT_EQ(guest_read32(kFb + 8192), 0x55555555u);
  // Without a unit: silence of the same length.
  memset(guest_ptr(kFb), 0x55, 8192);
  EXPECT_EQ(hle("sceMpegAtracDecode", {kHandle, kAu, kFb, 0}), 0u);
  EXPECT_EQ(guest_read32(kFb), 0u);
  EXPECT_EQ(guest_read32(kFb + 8188), 0u);
}

// The ATRAC decoder outlives a movie, but the next one (a new sceMpegCreate
// without sceMpegDelete, or the stream after sceMpegFlushAllStream) may code
// its frames in another size or with other channels: its first unit decodes as
// a freshly opened decoder decodes it, and nothing past the unit is read.
TEST_F(Mpeg, AtracDecoderFollowsTheFramesOfTheNextMovie) {
  const struct {
    const char* name;
    bool flush;  // else created again
    u32 first_code, next_code;
    uint8_t next_channels;  // channel bits of the next movie's frames (4: mono)
  } cases[] = {
      {"created again, smaller frames", false, 0x40, 2, 0},
      {"flushed, smaller frames", true, 0x40, 2, 0},
      {"created again, larger frames", false, 2, 0x40, 0},
      {"flushed, mono frames of the same size", true, 0x40, 0x40, 4},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    psmf::Movie first, next;
    first.video_units = next.video_units = units(1);
    for (uint8_t fill : {0x11, 0x12}) first.audio_frames.push_back(psmf::atrac_frame(k.first_code, 0, fill));
    next.audio_frames.push_back(psmf::atrac_frame(k.next_code, k.next_channels, 0x22));
    next.psmf = false;  // after a flush the stream goes on without a header
    const std::vector<uint8_t> next_file = psmf::mux(next);

    // What a decoder opened for the next movie alone gives.
    open_movie(next_file);
    feed_all();
    const std::vector<uint8_t> want = decode_next_audio();
    const FakeFf fresh = g_fake;
    ASSERT_EQ(fresh.last_block_align, static_cast<int>(k.next_code * 8 + 8));
    ASSERT_EQ(fresh.packets.back().size(), k.next_code * 8 + 8);
    restart();

    open_movie(psmf::mux(first));
    feed_all();
    decode_next_audio();
    ASSERT_EQ(g_fake.last_block_align, static_cast<int>(k.first_code * 8 + 8));
    if (k.flush) {
      EXPECT_EQ(hle("sceMpegFlushAllStream", {kHandle}), 0u);
      g_file = next_file;
      g_file_pos = 0;
      for (int i = 0; i < 100 && g_mpeg.demux.audio_q.empty(); i++) put(64);
    } else {
      open_movie(next_file);
      feed_all();
    }
    EXPECT_EQ(decode_next_audio(), want);
    EXPECT_EQ(g_fake.packets.back(), fresh.packets.back());
    EXPECT_EQ(g_fake.last_block_align, fresh.last_block_align);
    EXPECT_EQ(g_fake.last_channels, fresh.last_channels);
    restart();
  }
}

// A movie whose audio decoder cannot open plays silence of the right length;
// the open is tried (and logged) once for the movie, not on every unit, and
// the next movie tries again.
TEST_F(Mpeg, AudioDecoderThatFailsToOpenIsTriedOncePerMovie) {
  psmf::Movie m;
  m.video_units = units(1);
  for (uint8_t i = 0; i < 4; i++) m.audio_frames.push_back(psmf::atrac_frame(0x17, 0, i));
  const std::vector<uint8_t> file = psmf::mux(m);
  const std::string line = "[atrac] avcodec_open2 falhou (AT3+, 2 canais, bloco 192)\n";
  testing::internal::CaptureStderr();
  for (int movie = 0; movie < 2; movie++) {
    open_movie(file);
    feed_all();
    g_fake.fail_open = 100;  // every decoder from here on
    for (int unit = 0; unit < 4; unit++)
      EXPECT_EQ(decode_next_audio(), std::vector<uint8_t>(8192, 0)) << "movie " << movie << " unit " << unit;
    EXPECT_EQ(g_fake.fail_open, 99) << "opens tried in movie " << movie;
  }
  hle("sceMpegDelete", {kHandle});
  EXPECT_EQ(count_of(testing::internal::GetCapturedStderr(), line), 2);
}

TEST_F(Mpeg, EmptyQueueLeavesTheCurrentUnit) {
  psmf::Movie m;
  m.video_units = units(1);
  open_movie(psmf::mux(m));
  feed_all();
  ASSERT_EQ(get("sceMpegGetAvcAu").v0, 0u);
  guest_write32(kAu + 20, 0xBEEF);
  EXPECT_EQ(get("sceMpegGetAvcAu").v0, kErrNoUnit);
  EXPECT_EQ(guest_read32(kAu + 20), 0xBEEFu);
  EXPECT_EQ(g_mpeg.video.bytes.size(), 40u);
}

TEST_F(Mpeg, AvcDecodeWritesFormat3AtStrideWithAtMost272Rows) {
  psmf::Movie m;
  m.video_units = units(2);
  open_movie(psmf::mux(m));
  feed_all();
  guest_write32(kFbPtr, kFb);
  memset(guest_ptr(kFb), 0x55, 512 * 4 * 20);
  ASSERT_EQ(get("sceMpegGetAvcAu").v0, 0u);
  CpuContext c{};
  c.mem = g_guest_base;
  c.gpr[R_A0] = kHandle;
  c.gpr[R_A1] = kAu;
  c.gpr[R_A2] = 512;
  c.gpr[R_A3] = kFbPtr;
  c.gpr[R_T0] = kOuts;
  hle_lookup("sceMpegAvcDecode")(&c);
  EXPECT_EQ(c.gpr[R_V0], 0u);
  EXPECT_EQ(guest_read32(kOuts), 1u);
  // Luma 16 limited range: black, opaque, R in the low byte.
  EXPECT_EQ(guest_read32(kFb), 0xFF000000u);
  EXPECT_EQ(guest_read32(kFb + 15 * 4), 0xFF000000u);
  EXPECT_EQ(guest_read32(kFb + 16 * 4), 0x55555555u);  // the picture is 16 wide
  EXPECT_EQ(guest_read32(kFb + 512 * 4 * 15), 0xFF000000u);
  EXPECT_EQ(guest_read32(kFb + 512 * 4 * 16), 0x55555555u);
  EXPECT_TRUE(g_mpeg.video.bytes.empty());
  EXPECT_EQ(g_mpeg.pictures, 1u);
  // A frame buffer at the very end of memory gets only the rows that fit.
  const u32 last = kRamStart + kRamSize - 512 * 4 * 3;
  guest_write32(kFbPtr, last);
  ASSERT_EQ(get("sceMpegGetAvcAu").v0, 0u);
  hle_lookup("sceMpegAvcDecode")(&c);
  EXPECT_EQ(guest_read32(kOuts), 1u);
  EXPECT_EQ(guest_read32(last + 512 * 4 * 2), 0xFF010101u);  // luma 17
}

// A width of 0, one whose row size wraps 32 bits, or one whose first row does
// not fit before the end of memory gives no picture and writes nothing.
TEST_F(Mpeg, AvcDecodeWithAWidthNoRowFitsGivesNoPicture) {
  psmf::Movie m;
  m.video_units = units(8);
  open_movie(psmf::mux(m));
  feed_all();
  const u32 last = kRamStart + kRamSize - 64;
  const struct {
    u32 width, fb;
  } cases[] = {{0, kFb}, {0x40000000, kFb}, {0x40000100, kFb}, {0x80000000, kFb}, {17, last}};
  for (const auto& k : cases) {
    guest_write32(kFbPtr, k.fb);
    memset(guest_ptr(k.fb), 0x55, 64);
    ASSERT_EQ(get("sceMpegGetAvcAu").v0, 0u);
    CpuContext c{};
    c.mem = g_guest_base;
    c.gpr[R_A0] = kHandle;
    c.gpr[R_A1] = kAu;
    c.gpr[R_A2] = k.width;
    c.gpr[R_A3] = kFbPtr;
    c.gpr[R_T0] = kOuts;
    hle_lookup("sceMpegAvcDecode")(&c);
    EXPECT_EQ(c.gpr[R_V0], 0u) << k.width;
    EXPECT_EQ(guest_read32(kOuts), 0u) << k.width;
    EXPECT_EQ(guest_read32(k.fb), 0x55555555u) << k.width;
    c.gpr[R_A1] = k.width;
    c.gpr[R_A2] = kFbPtr;
    c.gpr[R_A3] = kOuts;
    hle_lookup("sceMpegAvcDecodeStop")(&c);
    EXPECT_EQ(guest_read32(kOuts), 0u) << k.width;
    EXPECT_EQ(guest_read32(k.fb), 0x55555555u) << k.width;
  }
  EXPECT_EQ(g_mpeg.pictures, 0u);
}

TEST_F(Mpeg, WithoutDecodersTimingRunsAndNoPictureIsReported) {
  ffmpeg_use_for_test(nullptr);
  set_env("NO_ATRAC", "1");
  psmf::Movie m;
  m.video_units = units(3);
  m.audio_frames.push_back(psmf::atrac_frame(0x17, 0, 1));
  open_movie(psmf::mux(m));
  set_env("NO_ATRAC", nullptr);
  EXPECT_EQ(g_mpeg.h264, nullptr);
  feed_all();
  guest_write32(kFbPtr, kFb);
  memset(guest_ptr(kFb), 0x55, 64);
  int units_seen = 0;
  while (get("sceMpegGetAvcAu").v0 == 0) {
    units_seen++;
    CpuContext c{};
    c.mem = g_guest_base;
    c.gpr[R_A2] = 512;
    c.gpr[R_A3] = kFbPtr;
    c.gpr[R_T0] = kOuts;
    guest_write32(kOuts, 7);
    hle_lookup("sceMpegAvcDecode")(&c);
    EXPECT_EQ(guest_read32(kOuts), 0u);
  }
  EXPECT_EQ(units_seen, 3);
  EXPECT_EQ(guest_read32(kFb), 0x55555555u);
  ASSERT_EQ(get("sceMpegGetAtracAu").v0, 0u);
  memset(guest_ptr(kFb), 0x55, 8192);
  hle("sceMpegAtracDecode", {kHandle, kAu, kFb, 0});
  EXPECT_EQ(guest_read32(kFb + 4096), 0u);
}

// --- the high-definition replacement ---

std::wstring write_h264(const std::string& name, int pictures, int first_luma = 100) {
  std::vector<uint8_t> data = {0xAB};  // bytes before the first delimiter are never decoded
  for (int i = 0; i < pictures; i++) {
    const auto u = psmf::fake_unit(static_cast<uint8_t>(first_luma + i));
    data.insert(data.end(), u.begin(), u.end());
  }
  // In the movie folder of the one mod "Movies", which is switched on.
  write_host_file(std::filesystem::path("mods/Movies/movie") / name, std::string(data.begin(), data.end()));
  set_test_mods({{"Movies", true}});
  return L"mods\\Movies\\movie\\" + mods_wide(name);
}

bool lookup_intro(const std::string& path, uint32_t* sector) {
  if (path == "PSP_GAME/USRDIR/movie/intro.pmf") *sector = 777;
  else if (path == "PSP_GAME/USRDIR/movie/opening_a.pmf") *sector = 888;
  else return false;
  return true;
}

// The replacement picture's luma, read back from its top-left pixel.
int shown_luma() {
  HdFrame f;
  if (!mpeg_hd_frame(&f)) return -1;
  EXPECT_EQ(f.width, 1920);
  EXPECT_EQ(f.height, 1088);
  for (int y = 0; y < 256; y++)
    if (yuv_pixel(y, 0, 0, false, kPixHost) == f.pixels[0]) return y;
  return -2;
}

void wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 5000 && !done(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(Mpeg, ReadH264FileIndexesItsUnits) {
  const std::wstring path = write_h264("units.h264", 3);
  std::vector<uint8_t> data;
  std::vector<size_t> offsets;
  mpeg_read_h264_file(path, &data, &offsets);
  const std::vector<size_t> want = {1, 41, 81};
  EXPECT_EQ(offsets, want);
  mpeg_read_h264_file(L"missing.h264", &data, &offsets);
  EXPECT_TRUE(data.empty());
  EXPECT_TRUE(offsets.empty());
}

// Only an open of the movie's own first sector arms its replacement: any other
// file opened while a mod ships intro.h264 leaves the next movie as it is.
TEST_F(Mpeg, OnlyTheMoviesOwnSectorArmsItsReplacement) {
  write_h264("intro.h264", 3);
  for (uint32_t sector : {0u, 776u, 778u, 888u, 12345u}) {
    mpeg_on_file_open_with(sector, lookup_intro);
    EXPECT_FALSE(mpeg_hd_armed()) << "an open of sector " << sector;
  }
  mpeg_on_file_open_with(777, lookup_intro);
  EXPECT_TRUE(mpeg_hd_armed()) << "the open of intro.pmf's sector";
  // Started and stopped at once: nothing stays armed for later tests.
  mpeg_start_hd_decode();
  mpeg_hd_stop();
  EXPECT_FALSE(mpeg_hd_armed());
}

TEST_F(Mpeg, ReplacementShowsOnePictureForEveryGamePictureTrailingByOne) {
  write_h264("intro.h264", 10);
  mpeg_on_file_open_with(777, lookup_intro);
  EXPECT_TRUE(mpeg_hd_armed());
  testing::internal::CaptureStderr();
  open_movie({});
  EXPECT_TRUE(mpeg_hd_active());
  wait_for([] { return mpeg_hd_queued() == 6; });
  // Nothing shown yet: the decoder waits with six pictures queued, however long.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(mpeg_hd_queued(), 6u);
  mpeg_hd_advance();
  EXPECT_EQ(shown_luma(), -1);  // the first one is held
  mpeg_hd_advance();
  HdFrame f;
  ASSERT_TRUE(mpeg_hd_frame(&f));
  EXPECT_EQ(f.number, 1u);
  EXPECT_EQ(shown_luma(), 100);
  mpeg_hd_advance();
  EXPECT_EQ(shown_luma(), 101);
  // The decoder was woken and refills its queue up to six.
  wait_for([] { return mpeg_hd_queued() == 6; });
  EXPECT_EQ(mpeg_hd_queued(), 6u);
  // Fewer pictures than the game: the last stays, nothing is owed.
  for (int i = 0; i < 20; i++) {
    mpeg_hd_advance();
    wait_for([] { return mpeg_hd_queued() > 0 || mpeg_hd_finished(); });
  }
  EXPECT_EQ(shown_luma(), 108);
  EXPECT_EQ(mpeg_hd_owed(), 0);
  // The shown and the held picture, and the file with its unit offsets.
  constexpr size_t kPictureBytes = size_t{1920} * 1088 * 4;
  EXPECT_GE(mpeg_hd_held_bytes(), 2 * kPictureBytes + 10 * 40 + 10 * sizeof(size_t));
  // Stopping in the middle: no picture afterwards, and all of it given back.
  hle("sceMpegDelete", {kHandle});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[mpeg] video substituto HD: 10 quadros ("), std::string::npos) << log;
  EXPECT_FALSE(mpeg_hd_frame(&f));
  EXPECT_EQ(mpeg_hd_held_bytes(), 0u);
}

// The replacement moves on only with a picture of the game's own: a decode
// that gives none (a drain with nothing left) leaves it where it is.
TEST_F(Mpeg, ReplacementWaitsForAGamePicture) {
  write_h264("intro.h264", 10);
  mpeg_on_file_open_with(777, lookup_intro);
  testing::internal::CaptureStderr();
  open_movie({});
  ASSERT_TRUE(mpeg_hd_active());
  wait_for([] { return mpeg_hd_queued() == 6; });
  guest_write32(kFbPtr, kFb);
  for (int i = 0; i < 3; i++) {
    CpuContext c{};
    c.mem = g_guest_base;
    c.gpr[R_A0] = kHandle;
    c.gpr[R_A1] = 512;
    c.gpr[R_A2] = kFbPtr;
    c.gpr[R_A3] = kOuts;
    hle_lookup("sceMpegAvcDecodeStop")(&c);
    EXPECT_EQ(guest_read32(kOuts), 0u) << "no picture left to drain";
  }
  EXPECT_EQ(shown_luma(), -1);
  EXPECT_EQ(mpeg_hd_queued(), 6u);
  mpeg_hd_advance();
  mpeg_hd_advance();
  EXPECT_EQ(shown_luma(), 100) << "the first picture, one game picture behind";
  hle("sceMpegDelete", {kHandle});
  testing::internal::GetCapturedStderr();
}

// A movie ended while its replacement still had pictures queued leaves none of
// them behind: the next movie's replacement starts with its own first picture.
TEST_F(Mpeg, NextReplacementStartsWithItsOwnPictures) {
  write_h264("intro.h264", 10);
  write_h264("opening_a.h264", 4, 200);
  mpeg_on_file_open_with(777, lookup_intro);
  testing::internal::CaptureStderr();
  open_movie({});
  wait_for([] { return mpeg_hd_queued() == 6; });
  ASSERT_EQ(mpeg_hd_queued(), 6u);
  hle("sceMpegDelete", {kHandle});
  mpeg_on_file_open_with(888, lookup_intro);
  ASSERT_TRUE(mpeg_hd_armed());
  open_movie({});
  wait_for([] { return mpeg_hd_queued() >= 4 || mpeg_hd_finished(); });
  mpeg_hd_advance();
  mpeg_hd_advance();
  EXPECT_EQ(shown_luma(), 200) << "100 to 105 are the ended movie's pictures";
  hle("sceMpegDelete", {kHandle});
  testing::internal::GetCapturedStderr();
}

TEST_F(Mpeg, SlowReplacementCatchesUpByDroppingOwedPictures) {
  write_h264("intro.h264", 10);
  mpeg_on_file_open_with(777, lookup_intro);
  g_fake_gate = false;
  testing::internal::CaptureStderr();
  open_movie({});
  for (int i = 0; i < 3; i++) mpeg_hd_advance();
  EXPECT_EQ(mpeg_hd_owed(), 3);
  EXPECT_EQ(shown_luma(), -1);
  g_fake_gate = true;
  wait_for([] { return mpeg_hd_queued() == 6; });
  mpeg_hd_advance();  // four owed: three dropped, the fourth held
  HdFrame f;
  ASSERT_TRUE(mpeg_hd_frame(&f));
  EXPECT_EQ(f.number, 1u);
  EXPECT_EQ(shown_luma(), 102);
  EXPECT_EQ(mpeg_hd_owed(), 0);
  hle("sceMpegDelete", {kHandle});
  testing::internal::GetCapturedStderr();
}

TEST_F(Mpeg, OpeningIsDecodedAheadAndTakenOver) {
  if (getenv("HM_NO_MOVIES") != nullptr) GTEST_SKIP() << "no pre-decoding with movies off";
  write_h264("intro.h264", 3);
  write_h264("Opening_a.h264", 12);
  mpeg_prewarm_opening();
  mpeg_on_file_open_with(888, [](const std::string& p, uint32_t* s) {
    if (p != "PSP_GAME/USRDIR/movie/Opening_a.pmf") return false;
    *s = 888;
    return true;
  });
  testing::internal::CaptureStderr();
  open_movie({});
  wait_for([] { return mpeg_hd_queued() == 6; });
  mpeg_hd_advance();
  mpeg_hd_advance();
  EXPECT_EQ(shown_luma(), 100);
  hle("sceMpegDelete", {kHandle});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[mpeg] video substituto HD (pre-aquecido): 12 quadros ("), std::string::npos) << log;
}

// An opening whose pre-decoding found no decoder keeps none of its file: the
// movie reads it again when it plays, and its replacement still shows.
TEST_F(Mpeg, OpeningWithoutAPrewarmDecoderKeepsNoData) {
  if (getenv("HM_NO_MOVIES") != nullptr) GTEST_SKIP() << "no pre-decoding with movies off";
  write_h264("opening_a.h264", 12);
  testing::internal::CaptureStderr();
  open_movie({});  // the game's own decoder opens first
  g_fake.fail_open = 1;  // the pre-warm's decoder
  mpeg_prewarm_opening();
  // Opened while playing: the replacement starts at once, after the pre-warm ended.
  mpeg_on_file_open_with(888, lookup_intro);
  wait_for([] { return mpeg_hd_queued() == 6; });
  ASSERT_EQ(mpeg_hd_queued(), 6u);
  EXPECT_EQ(mpeg_prewarm_held_bytes(), 0u);
  mpeg_hd_advance();
  mpeg_hd_advance();
  EXPECT_EQ(shown_luma(), 100);
  hle("sceMpegDelete", {kHandle});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[mpeg] video substituto HD: 12 quadros ("), std::string::npos) << log;
}

TEST_F(Mpeg, OpeningAnotherMovieWhilePlayingSwitchesTheReplacement) {
  write_h264("intro.h264", 4);
  // Only the movie whose file starts at the opened sector arms its replacement:
  // another movie (opening_a has no HD file) or any other file arms nothing.
  for (const uint32_t other : {888u, 12345u}) {
    mpeg_on_file_open_with(other, lookup_intro);
    EXPECT_FALSE(mpeg_hd_armed()) << other;
  }
  testing::internal::CaptureStderr();
  open_movie({});
  EXPECT_FALSE(mpeg_hd_active());
  mpeg_on_file_open_with(777, lookup_intro);
  EXPECT_TRUE(mpeg_hd_active());
  EXPECT_FALSE(mpeg_hd_armed());
  mpeg_on_file_open_with(12345, lookup_intro);  // another file: nothing armed, the replacement runs on
  EXPECT_TRUE(mpeg_hd_active());
  EXPECT_FALSE(mpeg_hd_armed());
  hle("sceMpegDelete", {kHandle});
  testing::internal::GetCapturedStderr();
}

}  // namespace
