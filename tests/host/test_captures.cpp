// Captures, sequences, marks and the inline text entry, on fake image writers
// and a fake capture ring.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "../support/fake_gpu.h"
#include "../support/test_env.h"
#include "host/captures.h"
#include "host/diag_session.h"
#include "host/marks.h"
#include "host/pulse.h"
#include "host/sequences.h"
#include "host/text_input.h"
#include "host/window_state.h"

namespace fs = std::filesystem;

namespace {

// One call to fake_save: path, format, size and the first pixel, which the tests use to tell
// pictures apart and to check channel order.
struct Saved {
  std::string path;
  bool png;
  u32 w, h;
  u32 first;
};
// fake_save runs on writer threads, so the list is guarded.
std::mutex g_saved_lock;
std::vector<Saved> g_saved;
// When false, fake_save still records the call but creates no file and reports failure.
bool g_save_ok = true;

bool fake_save(const std::string& path, bool png, u32 w, u32 h, const u32* px) {
  std::lock_guard<std::mutex> lock(g_saved_lock);
  g_saved.push_back({path, png, w, h, px[0]});
  if (g_save_ok) std::ofstream(path) << "x";
  return g_save_ok;
}

// Polls up to 500 times at 10 ms for the background writers to finish, then fails the test if any
// are left. The ASSERT only returns from this helper.
void wait_writers() {
  for (int i = 0; i < 500 && g_cap_pending_writers.load() > 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(g_cap_pending_writers.load(), 0);
}

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class Captures : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // A fresh folder per test, named from the steady clock, holds the session's capture folder
    // that caps() names.
    dir = fs::temp_directory_path() / ("hm_caps_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    g_session_dir = dir.string() + "/";
    g_session_name = "sessao_teste";
    // Both switches are cleared before cap_reset, so each test starts from the defaults unless it
    // sets them and calls cap_reset again.
    set_env("HM_CAPTURAS", nullptr);
    set_env("HM_CAPTURAS_MAX", nullptr);
    cap_reset();
    g_image_save = fake_save;
    g_save_ok = true;
    g_saved.clear();
    g_frame = 0;
  }
  void TearDown() override {
    // Writers are awaited before the folder is removed, so none is still writing into it.
    wait_writers();
    fs::remove_all(dir);
  }
  fs::path caps() const { return dir / "sessao_teste_capturas"; }
};

std::vector<u32> picture(int w, int h, u32 color) { return std::vector<u32>((size_t)w * h, color); }

TEST(CaptureSettings, FromTheEnvironment) {
  struct Case {
    const char* capturas;
    const char* max;
    bool on;
    int interval, files;
  } cases[] = {
      {nullptr, nullptr, false, 4000, 900}, {"0", nullptr, false, 4000, 900}, {"1", nullptr, true, 4000, 900},
      {"10", nullptr, true, 10000, 900},    {"00", nullptr, true, 4000, 900}, {"05", "5", true, 5000, 900},
      {"", "20", false, 4000, 20},          {"999999999", nullptr, true, 86400000, 900},
  };
  // HM_CAPTURAS counts seconds between captures. "0", empty or unset leave it off; "00" is on at
  // the 4000 ms default; "10" gives 10000 ms; a huge value stops at 86400000. HM_CAPTURAS_MAX "20"
  // sets the file limit, while "5" leaves the default of 900.
  for (const Case& c : cases) {
    const CapSettings s = cap_settings_from(c.capturas, c.max);
    EXPECT_EQ(s.enabled, c.on) << (c.capturas ? c.capturas : "unset");
    EXPECT_EQ(s.interval_ms, c.interval) << (c.capturas ? c.capturas : "unset");
    EXPECT_EQ(s.max_files, c.files);
  }
}

TEST(CaptureNames, FileNameAndIndexLine) {
  // The counter is padded to five digits and never cut, followed by q and the frame, then the
  // kind. A mark is PNG, while periodico here is JPEG.
  EXPECT_EQ(cap_file_name(12, 8841, "periodico"), "00012_q8841_periodico.jpg");
  EXPECT_EQ(cap_file_name(123456, 5, "marca"), "123456_q5_marca.png");
  EXPECT_EQ(cap_index_line("00001_q3_marca.png", 3, 250, "marca", 480, 272), "00001_q3_marca.png\t3\t250\tmarca\t480x272\n");
}

TEST(CaptureSignature, CellAveragesOfLuminance) {
  // Left half white, right half black: (59*255 + 30*255 + 11*255) / 100 = 255.
  const int w = 64, h = 36;
  // A 64 x 36 picture makes 16 x 9 cells of 4 x 4 pixels. Column c starts at x = 4c, so columns
  // below 8 lie in the white half.
  std::vector<u32> px((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[(size_t)y * w + x] = x < w / 2 ? 0xFFFFFF : 0;
  const CapSignature s = cap_signature(px.data(), w, h);
  for (int r = 0; r < 9; r++)
    for (int c = 0; c < 16; c++) EXPECT_EQ(s[(size_t)r * 16 + c], c < 8 ? 255 : 0) << r << "," << c;
  // Pure red 200: 30 * 200 / 100 = 60 everywhere.
  const std::vector<u32> red = picture(32, 18, 0xC80000);
  const CapSignature r = cap_signature(red.data(), 32, 18);
  EXPECT_EQ(r[0], 60);
  // Every one of the 144 cells differs by 60 from black, giving 144 * 60 = 8640.
  EXPECT_EQ(cap_distance(r, cap_signature(picture(32, 18, 0).data(), 32, 18)), 144 * 60);
}

TEST(CaptureSignature, EveryFourthPixelOfEveryFourthRow) {
  // 128 x 72: cells of 8 x 8, sampled at (0, 0), (4, 0), (0, 4) and (4, 4) of each.
  // White at the cell's (0, 0) and (4, 4) and (7, 7), black elsewhere: two of four
  // samples are white, 2 * 255 / 4 = 127; (7, 7) is never looked at.
  const int w = 128, h = 72;
  std::vector<u32> px((size_t)w * h, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const int cx = x % 8, cy = y % 8;
      if ((cx == 0 && cy == 0) || (cx == 4 && cy == 4) || (cx == 7 && cy == 7)) px[(size_t)y * w + x] = 0xFFFFFF;
    }
  const CapSignature s = cap_signature(px.data(), w, h);
  for (size_t i = 0; i < s.size(); i++) EXPECT_EQ(s[i], 127) << i;
  // Green and blue weigh 59 and 11 hundredths: 150 and 28 in the two halves.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[(size_t)y * w + x] = x < w / 2 ? 0x00FF00 : 0x0000FF;
  const CapSignature g = cap_signature(px.data(), w, h);
  // In integer division 59 * 255 / 100 = 150 and 11 * 255 / 100 = 28. g[15] is the last cell of
  // the top row, in the blue half.
  EXPECT_EQ(g[0], 150);
  EXPECT_EQ(g[15], 28);
}

TEST_F(Captures, DecisionOrder) {
  set_env("HM_CAPTURAS", "1");
  cap_reset();
  EXPECT_STREQ(cap_decide_at(1, 100000), "periodico");  // nothing captured yet
  g_cap_last_tick = 100000;
  EXPECT_EQ(cap_decide_at(2, 100100), nullptr);
  // 300 ms since the look at 100100 makes the step slow, but the last capture is only 400 ms old.
  EXPECT_STREQ(cap_decide_at(3, 100400), nullptr) << "slow, but the last capture is recent";
  g_cap_last_tick = 90000;
  // The step is again 300 ms and the last capture is 10.7 s old, so lento wins over the periodic
  // capture that is also due.
  EXPECT_STREQ(cap_decide_at(4, 100700), "lento");
  // A 50 ms step is not slow, but 10.75 s since the last capture passes the 4 s interval.
  EXPECT_STREQ(cap_decide_at(5, 100750), "periodico");
  g_frame = 10;
  cap_schedule_scene();
  EXPECT_STREQ(cap_decide_at(54, 100800), "periodico");
  // The scene asked at frame 10 comes due at frame 55 and wins over the periodic capture that is
  // still due.
  EXPECT_STREQ(cap_decide_at(55, 100850), "cena");
  g_mark_capture_pending = true;
  EXPECT_STREQ(cap_decide_at(56, 100900), "marca");
  // Marks also with captures off, and their follow-ups 10 steps apart.
  g_cap_enabled = false;
  g_mark_capture_pending = false;
  g_mark_followups = 2;
  g_mark_followup_frame = 70;
  EXPECT_EQ(cap_decide_at(69, 101000), nullptr);
  // With captures off, the follow-ups still come at the set frame and then 10 frames apart, each
  // lowering the counter.
  EXPECT_STREQ(cap_decide_at(70, 101010), "marca");
  g_mark_capture_pending = false;
  EXPECT_EQ(cap_decide_at(79, 101020), nullptr);
  EXPECT_STREQ(cap_decide_at(80, 101030), "marca");
  EXPECT_EQ(g_mark_followups, 0);
}

TEST_F(Captures, MarkIsAFullSizePngWithItsIndexLine) {
  const std::vector<u32> px = picture(480, 272, 0x102030);
  g_frame = 77;
  g_mark_capture_pending = true;
  // Saving the mark clears its pending flag and numbers the file 00001 with frame 77 taken from
  // g_frame.
  cap_salvar_at("marca", px.data(), 480, 272, 5000);
  EXPECT_FALSE(g_mark_capture_pending);
  wait_writers();
  ASSERT_EQ(g_saved.size(), 1u);
  EXPECT_TRUE(g_saved[0].png);
  EXPECT_EQ(g_saved[0].w, 480u);
  EXPECT_EQ(g_saved[0].first, 0xFF302010u) << "R, G, B, 255 in memory order";
  EXPECT_EQ(fs::path(g_saved[0].path).filename().string(), "00001_q77_marca.png");
  EXPECT_TRUE(fs::exists(caps() / "00001_q77_marca.png"));
  const std::string index = read_text(caps() / "indice.tsv");
  EXPECT_EQ(index.substr(0, index.find('\t')), "00001_q77_marca.png");
  EXPECT_NE(index.find("\tmarca\t480x272\n"), std::string::npos) << index;
}

TEST_F(Captures, SmallOrMissingPicturesAreSkippedAndTheMarkStaysPending) {
  const std::vector<u32> px = picture(15, 100, 0);
  g_mark_capture_pending = true;
  // A 15-pixel-wide picture and a null one are both refused before anything is counted or timed.
  cap_salvar_at("marca", px.data(), 15, 100, 10);
  cap_salvar_at("marca", nullptr, 480, 272, 10);
  EXPECT_TRUE(g_mark_capture_pending);
  EXPECT_EQ(cap_count(), 0u);
  EXPECT_EQ(g_cap_last_tick, 0u);
}

TEST_F(Captures, ScaledCopiesAtMost960Wide) {
  struct Case {
    int w, h;
    u32 out_w, out_h;
  } cases[] = {{1920, 1088, 960, 544}, {1921, 100, 640, 33}, {960, 544, 960, 544}};
  u64 now = 1000;
  // The expected sizes match dividing by the smallest whole number that brings the width to 960 or
  // less. 1920 / 2 = 960 with 1088 / 2 = 544. 1921 / 2 would be 960.5, so the divisor is 3, giving
  // 640 and 100 / 3 = 33.
  for (const Case& c : cases) {
    std::vector<u32> px((size_t)c.w * c.h, (u32)c.w);
    cap_salvar_at("cena", px.data(), c.w, c.h, now += 1000);
    wait_writers();  // writers finish in any order
  }
  ASSERT_EQ(g_saved.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_FALSE(g_saved[i].png);
    EXPECT_EQ(g_saved[i].w, cases[i].out_w);
    EXPECT_EQ(g_saved[i].h, cases[i].out_h);
  }
}

TEST_F(Captures, StillPeriodicPicturesWaitAMinute) {
  const std::vector<u32> still = picture(64, 36, 0x808080), other = picture(64, 36, 0xFFFFFF);
  cap_salvar_at("periodico", still.data(), 64, 36, 10000);
  cap_salvar_at("periodico", still.data(), 64, 36, 14000);
  EXPECT_EQ(g_cap_last_tick, 14000u) << "set even when the capture is dropped";
  EXPECT_EQ(g_cap_saved_tick, 10000u);
  // 59999 ms after the last saved one, the same picture is still dropped; at 60000 it is saved.
  cap_salvar_at("periodico", still.data(), 64, 36, 10000 + 59999);
  EXPECT_EQ(cap_count(), 1u);
  cap_salvar_at("periodico", still.data(), 64, 36, 10000 + 60000);
  EXPECT_EQ(cap_count(), 2u);
  cap_salvar_at("periodico", other.data(), 64, 36, 70001);
  cap_salvar_at("lento", other.data(), 64, 36, 70002);  // other kinds never dropped
  EXPECT_EQ(cap_count(), 4u);
}

// A 64 x 36 picture samples one pixel per signature cell: grey cells give
// their level. A periodic picture at most 287 levels in all from the last
// saved one is the same picture.
TEST_F(Captures, SameMeansAtMost287LevelsApart) {
  const std::vector<u32> still = picture(64, 36, 0x808080);
  auto changed = [&](int third_cell_level) {
    std::vector<u32> px = still;
    const int levels[3] = {255, 255, third_cell_level};
    for (int c = 0; c < 3; c++)
      for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) px[(size_t)y * 64 + c * 4 + x] = 0x010101u * (u32)levels[c];
    return px;
  };
  cap_salvar_at("periodico", still.data(), 64, 36, 10000);
  cap_salvar_at("periodico", changed(128 + 33).data(), 64, 36, 14000);  // 127 + 127 + 33
  EXPECT_EQ(cap_count(), 1u);
  // 127 + 127 + 34 = 288 is past 287, so this one is saved.
  cap_salvar_at("periodico", changed(128 + 34).data(), 64, 36, 18000);
  EXPECT_EQ(cap_count(), 2u);
}

// A slow frame step (over 250 ms since the last look) captures once the last
// capture is more than five seconds old.
TEST_F(Captures, SlowStepCapturesAfterFiveSeconds) {
  // A 30 s interval keeps periodic captures out of the way of the slow-step rule.
  set_env("HM_CAPTURAS", "30");
  cap_reset();
  g_cap_last_tick = 100000;
  EXPECT_EQ(cap_decide_at(1, 100000), nullptr);
  EXPECT_EQ(cap_decide_at(2, 105000), nullptr) << "slow, exactly five seconds after the capture";
  EXPECT_EQ(cap_decide_at(3, 105250), nullptr) << "250 ms is not slow";
  // 251 ms since the look at 105250 is slow, and the last capture is 5501 ms old.
  EXPECT_STREQ(cap_decide_at(4, 105501), "lento");
}

TEST_F(Captures, OldestNonMarkFilesRotateOut) {
  set_env("HM_CAPTURAS_MAX", "20");
  cap_reset();
  cap_config();
  std::vector<u32> px = picture(32, 32, 0);
  // 22 scene pictures and one mark, which is numbered 00002 as it comes right after the first
  // scene, against a limit of 20.
  for (int i = 0; i < 22; i++) {
    px[0] = (u32)i;
    cap_salvar_at("cena", px.data(), 32, 32, 1000 + i);
    if (i == 0) {
      g_mark_capture_pending = true;
      cap_salvar_at("marca", px.data(), 32, 32, 1000);
    }
    wait_writers();
  }
  // The test expects the two oldest scenes, 00001 and 00003, gone, 00004 and the mark kept, and 20
  // files counted.
  EXPECT_EQ(cap_file_count(), 20u);
  EXPECT_FALSE(fs::exists(caps() / "00001_q0_cena.jpg"));
  EXPECT_FALSE(fs::exists(caps() / "00003_q0_cena.jpg"));
  EXPECT_TRUE(fs::exists(caps() / "00004_q0_cena.jpg"));
  EXPECT_TRUE(fs::exists(caps() / "00002_q0_marca.png"));
  // The index keeps every line.
  const std::string index = read_text(caps() / "indice.tsv");
  // 22 scenes plus the mark give 23 lines.
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 23);
}

TEST_F(Captures, FailedWritesKeepTheirNumberAndLeaveNoIndexLine) {
  g_save_ok = false;
  const std::vector<u32> px = picture(32, 32, 0);
  // The failed save takes number 00001 and writes no index line, so the first line belongs to the
  // next save, 00002.
  cap_salvar_at("cena", px.data(), 32, 32, 1);
  wait_writers();
  g_save_ok = true;
  cap_salvar_at("cena", px.data(), 32, 32, 2);
  wait_writers();
  EXPECT_EQ(read_text(caps() / "indice.tsv").substr(0, 16), "00002_q0_cena.jp");
}

TEST_F(Captures, TogglePrintsTheState) {
  testing::internal::CaptureStderr();
  // The first toggle switches on, since SetUp leaves captures off, and the second switches off.
  // Each line names the default 4 s interval.
  cap_toggle();
  cap_toggle();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[captura] modo diagnostico LIGADO (a cada 4 s, F8 marca o quadro atual)\n"
            "[captura] modo diagnostico desligado (a cada 4 s, F8 marca o quadro atual)\n");
}

// --- sequences ---

TEST(SequenceSettings, RingLength) {
  // No value gives 360 frames, zero or below switches the ring off, and anything over 600 is held
  // at 600.
  EXPECT_EQ(seq_ring_length_from(nullptr), 360);
  EXPECT_EQ(seq_ring_length_from("0"), 0);
  EXPECT_EQ(seq_ring_length_from("-3"), 0);
  EXPECT_EQ(seq_ring_length_from("599"), 599);
  EXPECT_EQ(seq_ring_length_from("600"), 600);
  EXPECT_EQ(seq_ring_length_from("1000"), 600);
  // The index is padded to three digits, and the ms to two decimals and seven characters, so
  // 283.333 becomes 0283.33.
  EXPECT_EQ(seq_frame_name(17, 'M', 283.333), "017_M_0283.33.png");
  EXPECT_EQ(seq_frame_name(1234, 'R', 0), "1234_R_0000.00.png");
}

TEST(SequenceFile, HeaderAndRecordBytes) {
  const std::vector<u8> h = seq_file_header();
  const u8 want[15] = {'H', 'M', 'S', 'E', 'Q', '1', '\n', 160, 0, 0, 0, 90, 0, 0, 0};
  // The header is 15 bytes. Each record is 16 bytes of entry fields plus 160 x 90 thumbnail pixels
  // of three bytes, 43216 in all.
  ASSERT_EQ(h.size(), 15u);
  EXPECT_EQ(memcmp(h.data(), want, 15), 0);
  // A 320 x 180 image: each thumbnail pixel averages a 2 x 2 block.
  std::vector<u32> px(320 * 180);
  for (int y = 0; y < 180; y++)
    for (int x = 0; x < 320; x++) px[(size_t)y * 320 + x] = (u32)(x % 2 ? 10 : 21) | (u32)(y % 2 ? 100 : 0) << 8 | 0x77u << 16;
  SeqRingEntry e{'M', 1, 1234.5, 0x0102030405060708ull};
  const std::vector<u8> r = seq_record(e, px.data(), 320, 180);
  ASSERT_EQ(r.size(), 43216u);
  EXPECT_EQ(r[0], 'M');
  EXPECT_EQ(r[1], 1);
  // Byte 0 is the kind and byte 1 the flag; bytes 2 and 3 are zero, 4 to 7 hold the ms as a float,
  // and 8 to 15 hold the 64-bit value, low byte first.
  EXPECT_EQ(r[2] | r[3], 0);
  float ms;
  memcpy(&ms, &r[4], 4);
  EXPECT_EQ(ms, 1234.5f);
  EXPECT_EQ(r[8], 0x08);
  EXPECT_EQ(r[15], 0x01);
  EXPECT_EQ(r[16], (10 + 21) / 2);  // 15, integer division
  // Green averages two pixels of 0 and two of 100, giving 50. The last byte is the blue of the
  // last thumbnail pixel.
  EXPECT_EQ(r[17], 50);
  EXPECT_EQ(r[18], 0x77);
  EXPECT_EQ(r[43215], 0x77);
}

// A fake capture ring: slot images 200 x 100 whose first pixel tells the target.
std::vector<u32> g_ring_target(600, 0);
int g_ring_read_depth = 0;  // how deep the GPU lock was held at the last read
// Remembers which target went into each ring slot, so a later read can hand back a picture made
// from it.
bool ring_store(u32 target, int index, int) {
  g_ring_target[(size_t)index] = target;
  return true;
}
bool ring_read(int index, std::vector<u32>* px, int* w, int* h) {
  // Releasing all holds returns their count, which is put back at once; that count is the lock
  // depth the reader was at.
  g_ring_read_depth = gpu_lock_release_all();
  gpu_lock_restore(g_ring_read_depth);
  px->assign(200 * 100, g_ring_target[(size_t)index]);
  *w = 200;
  *h = 100;
  return true;
}

class Sequences : public Captures {
 protected:
  GpuOps ops = kFakeGpuFull;
  void SetUp() override {
    Captures::SetUp();
    ops.ring_store = ring_store;
    ops.ring_read = ring_read;
    g_ops = &ops;
  }
  void TearDown() override {
    // Sequences are reset with no file before the folder goes.
    g_ops = nullptr;
    seq_reset(360, nullptr);
    Captures::TearDown();
  }
};

TEST_F(Sequences, AutoFileAppendsWhatTheRingHolds) {
  const std::string path = (dir / "film.hmseq").string();
  seq_reset(360, path.c_str());
  // Present 40 has the flag off, and flag-off presents are recorded as 'R', as the folder test
  // shows.
  for (int i = 0; i < 1000; i++) seq_on_present(i, i % 2 == 1);
  seq_quit_tail();
  // Two blocks of 400 give 360 records each; the quit adds the last 200.
  EXPECT_EQ(fs::file_size(path), 15u + 43216u * (360 + 360 + 200));
  const std::string bytes = read_text(path);
  // The first record is present 40 (the oldest the ring held at 400), a real frame.
  EXPECT_EQ(bytes[15], 'R');
  // Byte 15 + 16 is the first thumbnail byte: the low byte of the target that ring_read filled the
  // slot with.
  EXPECT_EQ((u8)bytes[15 + 16], 40);
  seq_reset(0, path.c_str());
  fs::remove(path);
  for (int i = 0; i < 800; i++) seq_on_present(i, false);
  EXPECT_FALSE(fs::exists(path)) << "a ring of 0 switches everything off";
  EXPECT_EQ(seq_count(), 0u);
}

TEST_F(Sequences, SequenceFolderOfTheRing) {
  seq_reset(360, nullptr);
  for (int i = 0; i < 100; i++) seq_on_present(i, false);
  seq_on_present(-1, false);  // no target: not recorded
  EXPECT_EQ(seq_count(), 100u);
  seq_gravar("F8 #1");
  wait_writers();
  const fs::path folder = caps() / "seq_1";
  const std::string index = read_text(folder / "indice.tsv");
  EXPECT_EQ(index.substr(0, index.find('\n') + 1), "#indice\ttipo\tms\tarquivo\t60fps_suspenso\tquadro\n");
  // A header line plus one line per recorded frame gives 101.
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 101);
  EXPECT_NE(index.find("\n0\tR\t0.00\t000_R_0000.00.png\t0\t0\n"), std::string::npos) << index;
  EXPECT_EQ(g_saved.size(), 100u);
  EXPECT_EQ(fs::path(g_saved.back().path).filename().string().substr(0, 6), "099_R_");
  EXPECT_EQ(g_saved.back().first, 0xFF000063u) << "alpha forced to 255";
  seq_reset(0, nullptr);
  seq_gravar("F8 #2");
  // With the ring off, nothing is written, not even the folder.
  EXPECT_FALSE(fs::exists(caps() / "seq_2"));
}

TEST_F(Sequences, ImageAndEntryAreReadUnderOneHoldOfTheLock) {
  // The present thread rewrites a slot's image and entry under the GPU lock:
  // a reader that let go between the two could pair one present's image with
  // another's entry.
  const std::string path = (dir / "film.hmseq").string();
  seq_reset(360, path.c_str());
  for (int i = 0; i < 3; i++) seq_on_present(i, false);
  struct Reader {
    const char* what;
    void (*read)();
  } readers[] = {{"sequence folder", [] { seq_gravar("F8"); }}, {"film tail", [] { seq_quit_tail(); }}};
  for (const Reader& r : readers) {
    g_ring_read_depth = 0;
    r.read();
    // Each reader is expected to be two holds deep when the slot is read.
    EXPECT_EQ(g_ring_read_depth, 2) << r.what;
  }
  wait_writers();
  seq_reset(360, nullptr);
}

// --- marks ---

TEST(MarkNotes, FlatteningAndVisibleText) {
  // CR LF, CR and LF each become " / ", a tab becomes a space, and multi-byte UTF-8 passes through
  // unchanged.
  EXPECT_EQ(mark_note_flat("a\r\nb\rc\nd\te"), "a / b / c / d e");
  EXPECT_EQ(mark_note_flat("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
  EXPECT_FALSE(note_has_text("  \t\n"));
  EXPECT_TRUE(note_has_text(" x "));
  testing::internal::CaptureStderr();
  mark_note_line(3, "a\nb", "marca-graf");
  // The note line uses the given tag with "-nota" added, followed by the flattened note.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[marca-graf-nota] #3: a / b\n");
}

TEST_F(Captures, MarksAreNumberedAndAskForThreeCaptures) {
  marks_reset();
  text_input_reset();
  // Skips the note box, so the mark is taken at once.
  set_env("HM_MARCA_SEM_NOTA", "1");
  g_frame = 100;
  g_mark_requested = true;
  testing::internal::CaptureStderr();
  mark_note_box();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mark_count(), 1u);
  EXPECT_TRUE(g_mark_capture_pending);
  EXPECT_EQ(g_mark_followups, 2);
  // A mark captures now and asks for two follow-ups, the first 10 frames on: 100 + 10 = 110.
  EXPECT_EQ(g_mark_followup_frame, 110u);
  EXPECT_NE(err.find("[marca-graf] #1 quadro 100 (marcado pelo jogador: problema grafico)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[marca-cpu] #1 quadro 100 (marca geral do jogador)\n"), std::string::npos);
  EXPECT_EQ(err.find("-nota]"), std::string::npos) << "no note without a box";
  // A pad performance mark carries its fixed note; an open entry holds a request back.
  text_input_set_inline(true);
  text_input_open(u"", u"", 0);
  g_mark_requested = true;
  g_mark_source = 2;
  mark_note_box();
  // The request stays set while the entry is open. Once the entry has ended and its result is
  // taken, the next call makes the mark.
  EXPECT_TRUE(g_mark_requested);
  text_input_end(false);
  text_input_take(nullptr);
  testing::internal::CaptureStderr();
  mark_note_box();
  const std::string err2 = testing::internal::GetCapturedStderr();
  // Source 2 gets its fixed note and number 2.
  EXPECT_EQ(mark_count(), 2u);
  EXPECT_NE(err2.find("[marca-graf-nota] #2: [controle R3] problema de performance (travada/quadros lentos)\n"),
            std::string::npos)
      << err2;
  set_env("HM_MARCA_SEM_NOTA", nullptr);
  marks_reset();
#ifndef _WIN32
  // Without windows the note box ends cancelled: discarded, no number used.
  text_input_set_inline(false);
  g_mark_requested = true;
  testing::internal::CaptureStderr();
  mark_note_box();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[marca-graf] descartada no quadro 100 (Esc ou nota vazia)\n");
  EXPECT_EQ(mark_count(), 0u);
  EXPECT_FALSE(g_note_box_open);
#endif
  marks_reset();
}

// The note box of a mark, typed inline and answered from the message pump the
// box runs: the game is modal (the watchdog waits) only while it is open, and
// a flicker mark needs no words.
void type(const char* s);

struct NoteCase {
  const char* what;
  bool flicker;
  const char* typed;
  unsigned end_key;  // Enter accepts, Esc discards
  bool saved;
  const char* note_line;  // part of the logged note, or null
};
const NoteCase* g_note_case = nullptr;
int g_depth_in_box = -1;

// Runs as the window pump while the note box is open. It records the modal depth and, while the
// entry is typing, types the case's text and ends it with the case's key.
void answer_note_box() {
  g_depth_in_box = g_modal_depth.load();
  if (!text_input_typing()) return;
  type(g_note_case->typed);
  text_input_key(kMsgKeyDown, g_note_case->end_key);
}

TEST_F(Captures, NoteBoxIsModalOnlyWhileOpenAndAFlickerNeedsNoWords) {
  // An empty note discards a plain mark, but a flicker mark is kept with a fixed "sem descricao"
  // note. Esc discards either kind.
  const NoteCase cases[] = {
      {"note saved", false, "wrong colours", 0x0D, true, "[marca-graf-nota] #1: wrong colours\n"},
      {"empty note discarded", false, "", 0x0D, false, nullptr},
      {"Esc discards", false, "typed", 0x1B, false, nullptr},
      {"empty flicker note searched", true, "", 0x0D, true, "[piscada] sem descricao"},
      {"flicker note kept", true, "on the bridge", 0x0D, true, "[piscada] on the bridge"},
      {"flicker Esc discards", true, "", 0x1B, false, nullptr},
  };
  g_frame = 100;
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.what);
    marks_reset();
    text_input_reset();
    text_input_set_inline(true);
    // Starting at 0, a depth of 1 inside the box and 0 after it show the box adds one level and
    // removes it.
    g_modal_depth = 0;
    g_note_case = &c;
    g_depth_in_box = -1;
    g_window_pump = answer_note_box;
    g_mark_requested = true;
    g_mark_flicker = c.flicker;
    testing::internal::CaptureStderr();
    mark_note_box();
    const std::string err = testing::internal::GetCapturedStderr();
    g_window_pump = nullptr;
    EXPECT_EQ(g_depth_in_box, 1) << "the box holds the game modal";
    EXPECT_EQ(g_modal_depth.load(), 0) << "closing the box ends it";
    EXPECT_FALSE(g_note_box_open);
    EXPECT_EQ(mark_count(), c.saved ? 1u : 0u) << err;
    if (c.note_line) {
      EXPECT_NE(err.find(c.note_line), std::string::npos) << err;
    }
    if (!c.saved) {
      EXPECT_NE(err.find("[marca-graf] descartada no quadro 100"), std::string::npos) << err;
    }
    wait_writers();
    // Each case ends with its writers done and the capture state reset.
    cap_reset();
  }
  text_input_reset();
  marks_reset();
}

TEST_F(Captures, AudioMarkWithoutOutputSaysNothingWasSaved) {
  marks_reset();
  g_frame = 100;
  g_last_toast.clear();
  g_mark_requested = true;
  g_mark_source = 3;
  testing::internal::CaptureStderr();
  // Source 3 is an audio mark. Without audio output it is numbered and reported but writes no WAV.
  mark_note_box();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mark_count(), 1u);
  EXPECT_NE(err.find("[marca-audio] #1 quadro 100: problema de audio marcado pelo jogador (sem saida de audio: nenhum "
                     "WAV gravado)\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(g_last_toast, "Audio mark #1 noted (no audio output to save)");
  EXPECT_FALSE(fs::exists(caps() / "audio_1.wav"));
  marks_reset();
}

// --- inline text entry ---

void type(const char* s) {
  // Each character goes in as a char message and must be consumed.
  for (; *s; s++) EXPECT_TRUE(text_input_key(kMsgChar, (unsigned char)*s));
}

TEST(TextEntry, InlineTyping) {
  text_input_reset();
  text_input_set_inline(true);
  // Open returns 1 while typing inline; the 8 is the length limit read back below.
  EXPECT_EQ(text_input_open(u"Name", u"HERO", 8), 1);
  EXPECT_TRUE(text_input_typing());
  EXPECT_TRUE(text_input_key(kMsgChar, 8));  // Backspace: "HER", the next key still replaces
  type("ab");
  std::u16string text, prompt;
  bool caret = false;
  int max = 0;
  ASSERT_TRUE(text_input_inline_state(&text, &caret, &prompt, &max));
  EXPECT_EQ(text, u"ab");
  EXPECT_EQ(prompt, u"Name");
  EXPECT_EQ(max, 8);
  type("cdefghi");  // the ninth character is refused
  text_input_inline_state(&text, &caret, &prompt, &max);
  EXPECT_EQ(text, u"abcdefgh");
  EXPECT_TRUE(text_input_key(kMsgChar, 0x01)) << "control characters are consumed";
  EXPECT_TRUE(text_input_key(kMsgKeyDown, 'A'));
  EXPECT_FALSE(text_input_key(kMsgKeyDown, 0x70)) << "F1 reaches the window";
  EXPECT_FALSE(text_input_key(kMsgKeyDown, 0x12)) << "Alt too";
  EXPECT_TRUE(text_input_key(kMsgKeyDown, 0x0D));
  EXPECT_FALSE(text_input_typing());
  EXPECT_FALSE(text_input_key(kMsgChar, 'z')) << "nothing is consumed after the entry";
  // Take gives 2 for an accepted entry and then 0, since the result is handed out once.
  EXPECT_EQ(text_input_take(&text), 2);
  EXPECT_EQ(text, u"abcdefgh");
  EXPECT_EQ(text_input_take(&text), 0);
  // Esc cancels with the text typed so far.
  text_input_open(u"", u"x", 0);
  type("y");
  EXPECT_TRUE(text_input_key(kMsgKeyDown, 0x1B));
  // 3 marks a cancel, and the typed "y" replaced the initial "x".
  EXPECT_EQ(text_input_take(&text), 3);
  EXPECT_EQ(text, u"y");
  text_input_reset();
}

#ifndef _WIN32
TEST(TextEntry, WithoutAWindowTheEntryEndsCancelled) {
  text_input_reset();
  // Without a window the entry ends at once, cancelled, and stays busy until its result is taken,
  // which returns the initial text.
  EXPECT_EQ(text_input_open(u"p", u"initial", 0), 3);
  EXPECT_TRUE(text_input_busy());
  std::u16string text;
  EXPECT_EQ(text_input_take(&text), 3);
  EXPECT_EQ(text, u"initial");
  EXPECT_FALSE(text_input_busy());
}
#endif

}  // namespace
