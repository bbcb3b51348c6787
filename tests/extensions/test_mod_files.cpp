// File replacement by mods over a byte-built disc: the scan's filters and log
// lines, the sector ranges, opening and sizing replacements, the directory
// records patched for raw reads, links inside mods, texture folders and movies,
// and the safe writer of the files a player owns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "extensions/cheats.h"
#include "extensions/mod_files.h"
#include "extensions/mods.h"
#include "runtime/safe_files.h"
#include "support/capture_stderr.h"
#include "support/host_files.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Sector size used to turn a sector number into a byte offset in g_disc. The directory and file
// constants below are sector numbers, not byte offsets.
constexpr uint32_t kSector = 2048;
// The directory sectors are where build_disc writes records. Each file's sector is the extent its
// record names and what fake_lookup returns, so the code under test can match the two.
constexpr uint32_t kUsrDir = 20, kDataDir = 30, kBigDir = 40;
constexpr uint32_t kHello = 100, kEmpty = 110, kEdge = 120, kNext = 130, kBigFile = 150, kLinked = 160, kInBig = 170;

// One entry of the fake disc's file table, in the form fake_lookup hands back.
struct DiscFile {
  uint32_t lba, size;
  bool is_dir;
};

// Paths use forward slashes and no leading slash, and fake_lookup matches them exactly. Only the
// entries named here exist for the code under test.
const std::map<std::string, DiscFile> kFiles = {
    {"PSP_GAME/USRDIR", {kUsrDir, 2 * kSector, true}},
    {"PSP_GAME/DATA", {kDataDir, 2 * kSector, true}},
    {"PSP_GAME/BIG", {kBigDir, 0xFFFFF000u, true}},  // claims 4 GiB; the disc ends two sectors later
    {"PSP_GAME/LINKED", {50, kSector, true}},
    {"PSP_GAME/USRDIR/HELLO.TXT", {kHello, 5000, false}},
    {"PSP_GAME/USRDIR/EMPTY.BIN", {kEmpty, 0, false}},
    {"PSP_GAME/USRDIR/EDGE.BIN", {kEdge, 10, false}},
    {"PSP_GAME/USRDIR/BIGFILE.BIN", {kBigFile, 10000, false}},
    {"PSP_GAME/USRDIR/OVERLAY.PRX", {180, 100, false}},
    {"PSP_GAME/SYSDIR/BOOT.BIN", {190, 100, false}},
    {"PSP_GAME/DATA/NEXT.BIN", {kNext, 10, false}},
    {"PSP_GAME/BIG/F.BIN", {kInBig, 10, false}},
    {"PSP_GAME/LINKED/X.BIN", {kLinked, 10, false}},
};

// Forty-two sectors reach just past BIG's sector at 40. Every file sector, from 100 up, lies past
// the end, so fake_read returns 0 for them and only directory sectors have bytes.
std::vector<uint8_t> g_disc(42 * kSector);

// Returns 0 and fills all three outputs for a listed path. For any other path it returns -1 and
// leaves the outputs untouched.
int fake_lookup(std::string_view path, uint32_t* lba, uint32_t* size, bool* is_dir) {
  auto it = kFiles.find(std::string(path));
  if (it == kFiles.end()) return -1;
  *lba = it->second.lba;
  *size = it->second.size;
  *is_dir = it->second.is_dir;
  return 0;
}

// The product is taken in 64 bits so a large sector number cannot wrap. A read starting at or past
// the end returns 0, and one running past the end is cut short: sector 41, offset 2000 and len 100
// copy 48 bytes (86016 minus 85968).
int64_t fake_read(uint32_t first, uint32_t offset, void* dst, uint32_t len) {
  const uint64_t at = uint64_t(first) * kSector + offset;
  if (at >= g_disc.size()) return 0;
  const size_t n = std::min<uint64_t>(len, g_disc.size() - at);
  memcpy(dst, g_disc.data() + at, n);
  return int64_t(n);
}

// One ISO 9660 directory record of n bytes for a file at lba (the name is left blank).
void put_record(uint32_t dir_sector, uint32_t offset, uint8_t n, uint32_t lba) {
  // Byte 0 is the record length and bytes 2 to 5 hold the extent in little-endian order.
  // Everything else stays zero from build_disc, including the size fields at 10 and 14 that the
  // patching writes.
  uint8_t* r = g_disc.data() + dir_sector * kSector + offset;
  r[0] = n;
  for (int i = 0; i < 4; i++) r[2 + i] = uint8_t(lba >> (8 * i));
}

// USRDIR: ".", "..", HELLO, EMPTY, fillers, then EDGE at 2036 running past the
// sector's end. DATA: ".", "..", padding, NEXT at the start of its second
// sector. BIG: F.BIN after "." and "..".
void build_disc() {
  // Zeroing first gives each test the same bytes. The zeros after a sector's last record act as
  // padding for the walk.
  std::fill(g_disc.begin(), g_disc.end(), 0);
  // "." points at the directory itself and ".." at sector 10, and the walk passes both before
  // reaching a file record.
  put_record(kUsrDir, 0, 34, kUsrDir);
  put_record(kUsrDir, 34, 34, 10);
  put_record(kUsrDir, 68, 42, kHello);
  put_record(kUsrDir, 110, 42, kEmpty);
  // Seven fillers of 236 bytes take the walk from 152 to 1804, and one of 232 ends at 2036. The
  // walk therefore lands exactly on EDGE's record with no gap.
  uint32_t at = 152;
  for (int i = 0; i < 7; i++, at += 236) put_record(kUsrDir, at, 236, 999);
  put_record(kUsrDir, at, 232, 999);
  // EDGE's 40-byte record would end at 2076, past the 2048-byte sector, so its size field at 2046
  // crosses the sector boundary.
  put_record(kUsrDir, 2036, 40, kEdge);
  put_record(kDataDir, 0, 34, kDataDir);
  put_record(kDataDir, 34, 34, 10);
  // NEXT sits at byte 2048, the start of DATA's second sector. The zeros from 68 up to it are
  // padding that sends the walk on to that sector.
  put_record(kDataDir, kSector, 42, kNext);
  put_record(kBigDir, 0, 34, kBigDir);
  put_record(kBigDir, 34, 34, 10);
  // BIG's records stay inside sector 40, though its table entry claims almost 4 GiB.
  put_record(kBigDir, 68, 42, kInBig);
}

// kHost is the folder in the form the test writes to. kDir is the same folder in the backslash
// form passed to the scan, which appears in its log lines and mod paths.
const fs::path kHost = "t/mods";
const std::wstring kDir = L"t\\mods";

// The size given here is the byte count the scan reports for the mod file.
void mod_file(const std::string& rel, size_t size, char fill = 'x') {
  write_host_file(kHost / rel, std::string(size, fill));
}

// Splits the log into lines and sorts them, so a comparison ignores the order in which lines were
// written.
std::vector<std::string> lines_of(const std::string& log) {
  std::vector<std::string> out;
  for (size_t at = 0; at < log.size();) {
    size_t lf = log.find('\n', at);
    out.push_back(log.substr(at, lf - at));
    at = lf + 1;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Set by SetUp only when both directory links could be made. Tests that expect link log lines, or
// that check the linked folder, depend on it.
bool g_links_made = false;

class ModFiles : public testing::Test {
 protected:
  // First replaces six disc files and also carries files the scan must pass over. Second replaces
  // First's HELLO.TXT and Off holds a disabled marker.
  void SetUp() override {
    build_disc();
    // Points the mod code at the fake callbacks, so its lookups and raw reads come from kFiles and
    // g_disc.
    g_mods_disc = {fake_lookup, fake_read};
    remove_host_tree("t");
    mod_file("First/PSP_GAME/USRDIR/HELLO.TXT", 7000, 'a');
    mod_file("First/PSP_GAME/USRDIR/EDGE.BIN", 20);
    mod_file("First/PSP_GAME/USRDIR/EMPTY.BIN", 3);
    mod_file("First/PSP_GAME/USRDIR/BIGFILE.BIN", 100);
    mod_file("First/PSP_GAME/DATA/NEXT.BIN", 30);
    mod_file("First/PSP_GAME/BIG/F.BIN", 40);
    // Of First's extra files, the expected log names only docs/readme.md, OVERLAY.PRX and
    // BOOT.BIN. plugin.dll, mod.txt, the textures and movie files and the copy below "ReadMe
    // stuff" produce no line.
    mod_file("First/plugin.dll", 10);
    mod_file("First/mod.txt", 0);
    mod_file("First/textures/a.png", 1);
    mod_file("First/ReadMe stuff/PSP_GAME/USRDIR/HELLO.TXT", 1);
    mod_file("First/docs/readme.md", 1);
    mod_file("First/PSP_GAME/USRDIR/OVERLAY.PRX", 1);
    mod_file("First/PSP_GAME/SYSDIR/BOOT.BIN", 1);
    mod_file("First/movie/intro.h264", 1);
    mod_file("First/movie/notes.txt", 1);
    mod_file("Second/PSP_GAME/USRDIR/HELLO.TXT", 6000, 'b');
    mod_file("Off/PSP_GAME/USRDIR/EDGE.BIN", 1);
    mod_file("Off/movie/off.h264", 1);
    mod_file("Off/disabled", 0);
    // A link to a folder outside the mod and one back to its parent: neither is walked.
    write_host_file("t/outside/X.BIN", "fives");
    // Link errors land in ec instead of being thrown, so a system that cannot make links still
    // runs the tests that don't need them.
    std::error_code ec;
    fs::create_directories(kHost / "First/PSP_GAME", ec);
    fs::create_directory_symlink(fs::absolute("t/outside"), kHost / "First/PSP_GAME/LINKED", ec);
    // The second link is tried only after the first worked, so g_links_made is true only when both
    // exist.
    if (!ec) fs::create_directory_symlink(fs::absolute(kHost / "First"), kHost / "First/PSP_GAME/loop", ec);
    g_links_made = !ec;
  }
  // Emptying the replacement table and the mod list lets the next test's scan start from nothing.
  void TearDown() override {
    mods_files_reset();
    g_mods.clear();
    remove_host_tree("t");
  }
  // Runs the scan and returns everything it wrote to stderr.
  std::string scan() {
    return capture_stderr([] { mods_scan_folder(kDir, -1); });
  }
};

// Second loads after First, so its HELLO.TXT wins. The table entry names Second's path, its 6000
// bytes and mod_index 2, and one line names both mods. Off replaces nothing.
TEST_F(ModFiles, ScanTakesDiscFilesInLoadOrderAndLogsEachDecision) {
  const std::string log = scan();
  std::vector<std::string> want = {
      "[mods] First: PSP_GAME/SYSDIR/BOOT.BIN ignorado (modulo de codigo nao pode ser trocado)",
      "[mods] First: PSP_GAME/USRDIR/OVERLAY.PRX ignorado (modulo de codigo nao pode ser trocado)",
      "[mods] First: docs/readme.md nao existe na ISO (ignorado)",
      "[mods] First: PSP_GAME/USRDIR/HELLO.TXT tem 7000 bytes (original 5000)",
      "[mods] First: PSP_GAME/USRDIR/EDGE.BIN tem 20 bytes (original 10)",
      "[mods] First: PSP_GAME/USRDIR/EMPTY.BIN tem 3 bytes (original 0)",
      "[mods] First: PSP_GAME/USRDIR/BIGFILE.BIN tem 100 bytes (original 10000)",
      "[mods] First: PSP_GAME/DATA/NEXT.BIN tem 30 bytes (original 10)",
      "[mods] First: PSP_GAME/BIG/F.BIN tem 40 bytes (original 10)",
      "[mods] First: 6 arquivo(s) trocado(s)",
      "[mods] Off: desligado",
      "[mods] Second substitui a troca de PSP_GAME/USRDIR/HELLO.TXT feita por First",
      "[mods] Second: PSP_GAME/USRDIR/HELLO.TXT tem 6000 bytes (original 5000)",
      "[mods] Second: 1 arquivo(s) trocado(s)",
  };
  // The link paths appear in backslash form because the scan builds them from kDir.
  if (g_links_made) {
    want.push_back("[mods] t\\mods\\First\\PSP_GAME\\LINKED e um link ou leva para fora do mod (ignorado)");
    want.push_back("[mods] t\\mods\\First\\PSP_GAME\\loop e um link ou leva para fora do mod (ignorado)");
  }
  std::sort(want.begin(), want.end());
  // The sorted comparison checks only which lines appear. The ordering checks below cover the
  // order between mods.
  EXPECT_EQ(lines_of(log), want) << log;
  // Lines of one mod come together, in load order.
  EXPECT_LT(log.find("First: 6 arquivo"), log.find("Off: desligado"));
  EXPECT_LT(log.find("Off: desligado"), log.find("Second substitui"));
  ASSERT_EQ(g_mods.size(), 3u);
  EXPECT_EQ(g_mods[0].files_replaced, 6u);
  EXPECT_EQ(g_mods[1].files_replaced, 0u);
  EXPECT_EQ(g_mods[2].files_replaced, 1u);
  // g_mod_files is keyed by the first sector of the replaced disc file.
  ASSERT_EQ(g_mod_files.count(kHello), 1u);
  const ModReplacement& r = g_mod_files[kHello];
  EXPECT_EQ(r.mod_path, L"t\\mods\\Second\\PSP_GAME\\USRDIR\\HELLO.TXT");
  EXPECT_EQ(r.new_size, 6000u);
  EXPECT_EQ(r.orig_size, 5000u);
  EXPECT_EQ(r.mod_index, 2);
  EXPECT_EQ(r.disc_path, "PSP_GAME/USRDIR/HELLO.TXT");
  // The check that the folder link was not walked needs both links to exist.
  if (!g_links_made) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(g_mod_files.count(kLinked), 0u) << "the linked folder was walked";
}

struct RangeCase {
  const char* what;
  uint32_t sector;
  bool covered;
  uint64_t offset;
};

// HELLO's 5000 bytes span three sectors, 100 to 102, so sector 102 is covered at 2 × 2048 = 4096
// and sector 103 is not. EMPTY still covers its one start sector, 110.
TEST_F(ModFiles, RangesCoverTheDiscFilesSectors) {
  scan();
  const RangeCase cases[] = {
      {"first sector", kHello, true, 0},
      {"third sector", kHello + 2, true, 4096},
      {"past the disc file's last sector", kHello + 3, false, 0},
      {"before any replacement", kHello - 1, false, 0},
      {"a zero-size disc file covers its start", kEmpty, true, 0},
      {"and nothing after it", kEmpty + 1, false, 0},
  };
  for (const RangeCase& c : cases) {
    // 99 is a sentinel, so a covered case passes only if the lookup overwrites it.
    uint64_t offset = 99;
    const ModReplacement* r = mods_find_lba(c.sector, &offset);
    EXPECT_EQ(r != nullptr, c.covered) << c.what;
    if (r) {
      EXPECT_EQ(offset, c.offset) << c.what;
    }
  }
  // A size is given only when asked at a replacement's first sector, and it is the winning mod
  // file's 6000 bytes.
  uint64_t size = 0;
  EXPECT_TRUE(mods_replacement_size(kHello, &size));
  EXPECT_EQ(size, 6000u);
  EXPECT_FALSE(mods_replacement_size(kHello + 1, &size)) << "only at the first sector";
  EXPECT_FALSE(mods_replacement_size(kNext + 5, &size));
}

TEST_F(ModFiles, OpeningServesTheModFileFromTheSectorsOffset) {
  scan();
  FILE* f = nullptr;
  int64_t offset = 0;
  uint64_t size = 0;
  // Sector 101 is one sector into HELLO, so the file is served from 2048 bytes in, with 6000 −
  // 2048 = 3952 bytes left. The log marks the partial read with "(trecho)".
  std::string log = capture_stderr([&] { ASSERT_TRUE(mods_open_replacement(kHello + 1, &f, &offset, &size)); });
  EXPECT_EQ(log, "[mods] lendo PSP_GAME/USRDIR/HELLO.TXT do mod Second (trecho)\n");
  EXPECT_EQ(offset, 2048);
  EXPECT_EQ(size, 6000u - 2048u);
  EXPECT_EQ(fgetc(f), 'b');
  fclose(f);
  // Two opens at the same first sector log a single line between them.
  log = capture_stderr([&] {
    ASSERT_TRUE(mods_open_replacement(kHello, &f, &offset, &size));
    fclose(f);
    ASSERT_TRUE(mods_open_replacement(kHello, &f, &offset, &size));
    fclose(f);
  });
  EXPECT_EQ(log, "[mods] lendo PSP_GAME/USRDIR/HELLO.TXT do mod Second\n") << "once per sector";
  EXPECT_EQ(size, 6000u);
  // BIGFILE's 10000 disc bytes span sectors 150 to 154, so sector 153 is covered. Its offset is 3
  // × 2048 = 6144, beyond the mod file's 100 bytes, so the open succeeds with 0 bytes left.
  capture_stderr([&] { ASSERT_TRUE(mods_open_replacement(kBigFile + 3, &f, &offset, &size)); });
  EXPECT_EQ(offset, 6144);
  EXPECT_EQ(size, 0u) << "the mod file ends before that offset";
  fclose(f);
  // Sector 103 lies past HELLO's range, so the open fails.
  EXPECT_FALSE(mods_open_replacement(kHello + 3, &f, &offset, &size));

  // With Second's file gone, the open fails and logs a line instead of serving First's copy.
  fs::remove(kHost / "Second/PSP_GAME/USRDIR/HELLO.TXT");
  log = capture_stderr([&] { EXPECT_FALSE(mods_open_replacement(kHello, &f, &offset, &size)); });
  EXPECT_EQ(log, "[mods] nao consegui abrir PSP_GAME/USRDIR/HELLO.TXT do mod\n");
}

// The top byte is widened to 32 bits before its shift, so a value above 127 in that byte cannot
// sign the int result.
uint32_t le32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint32_t be32_at(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Each patch writes the new size into the record's size field twice: little-endian at offset 10
// and big-endian at offset 14.
TEST_F(ModFiles, RawDirectoryReadsShowTheNewSizesInBothByteOrders) {
  scan();
  // HELLO and EMPTY in USRDIR, NEXT at the start of DATA's second sector, F.BIN
  // in the oversized BIG; EDGE's record runs past its sector and is left alone.
  ASSERT_EQ(g_dir_patches.size(), 4u) << "BIGFILE has no record here";
  std::vector<uint8_t> usr(g_disc.begin() + kUsrDir * kSector, g_disc.begin() + (kUsrDir + 2) * kSector);
  const std::vector<uint8_t> before = usr;
  // The first sector of the read and its count of 2 match the buffer, which holds both sectors of
  // USRDIR.
  mods_patch_dir_records(kUsrDir, usr.data(), 2);
  EXPECT_EQ(le32_at(usr, 68 + 10), 6000u);
  EXPECT_EQ(be32_at(usr, 68 + 14), 6000u);
  EXPECT_EQ(le32_at(usr, 110 + 10), 3u);
  EXPECT_EQ(be32_at(usr, 110 + 14), 3u);
  size_t changed = 0;
  for (size_t i = 0; i < usr.size(); i++) changed += usr[i] != before[i];
  // 6000 has two nonzero bytes in each order and 3 has one, so 2 × 2 + 1 × 2 = 6 bytes change.
  EXPECT_EQ(changed, 6u) << "6000 and 3, each in both orders, written into zeroed fields";
  EXPECT_EQ(std::vector<uint8_t>(usr.begin() + 2036, usr.end()),
            std::vector<uint8_t>(before.begin() + 2036, before.end()))
      << "nothing written at or past the record crossing the sector end";

  std::vector<uint8_t> data(kSector);
  memcpy(data.data(), g_disc.data() + (kDataDir + 1) * kSector, kSector);
  // This buffer holds only DATA's second sector, yet the patch is still found when the read starts
  // there.
  mods_patch_dir_records(kDataDir + 1, data.data(), 1);
  EXPECT_EQ(le32_at(data, 10), 30u);
  EXPECT_EQ(be32_at(data, 14), 30u);

  std::vector<uint8_t> first_only(kSector, 0xEE);
  // Only DATA's first sector is read, filled with 0xEE, and NEXT's record lies in sector 31, so
  // nothing is written.
  mods_patch_dir_records(kDataDir, first_only.data(), 1);
  EXPECT_EQ(first_only, std::vector<uint8_t>(kSector, 0xEE)) << "DATA's patch lies in the sector not read";

  std::vector<uint8_t> big(g_disc.begin() + kBigDir * kSector, g_disc.begin() + (kBigDir + 1) * kSector);
  // BIG claims far more than the two sectors left on the disc, yet the patch inside its one sector
  // is still applied.
  mods_patch_dir_records(kBigDir, big.data(), 1);
  EXPECT_EQ(le32_at(big, 68 + 10), 40u);
}

// Each case builds a directory the walk is told is len bytes long. dir_record_find must report
// whether it finds the record for extent 777 and at which byte offset.
struct WalkCase {
  const char* what;
  std::vector<std::pair<uint32_t, uint8_t>> records;  // offset, length; the last one is the file's
  size_t len;
  bool found;
};

TEST(DirWalk, FindsRecordsAndStopsAtTheEnds) {
  // The limits shown: a record needs 33 bytes before len, so one at 68 fails when len is 100. A
  // record at 2030 fits because its big-endian size ends at 2048, one at 2031 does not, and a
  // directory of 33 bytes is not walked.
  const WalkCase cases[] = {
      {"a record right after . and ..", {{0, 34}, {34, 34}, {68, 40}}, 4096, true},
      {"padding skips to the next sector", {{0, 34}, {2048, 40}}, 4096, true},
      {"the last record must start 33 bytes before the end", {{0, 34}, {34, 34}, {68, 40}}, 100, false},
      {"a record whose size fields end exactly at the sector end", {{0, 34}, {34, 34}, {2030, 40}}, 4096, true},
      {"one that runs past the sector end", {{0, 34}, {34, 34}, {2031, 40}}, 4096, false},
      {"a directory of 33 bytes or less is not walked", {{0, 33}}, 33, false},
  };
  for (const WalkCase& c : cases) {
    // The buffer is at least 4096 bytes so records and fillers always fit, while c.len is the
    // length passed to the walk.
    std::vector<uint8_t> dir(std::max<size_t>(c.len, 4096));
    auto put = [&](uint32_t at, uint8_t n, uint32_t lba) {
      dir[at] = n;
      for (int b = 0; b < 4; b++) dir[at + 2 + b] = uint8_t(lba >> (8 * b));
    };
    for (size_t i = 0; i < c.records.size(); i++) {
      const auto [at, n] = c.records[i];
      // Only the last record names extent 777 and the rest name 5, so a match proves the walk
      // reached the right record.
      put(at, n, i + 1 == c.records.size() ? 777 : 5);
      // Filler records up to the next record in the same sector, so the walk steps onto it.
      if (i + 1 == c.records.size() || c.records[i + 1].first >= 2048) continue;
      uint32_t pos = at + n;
      // A record length fits in one byte, so gaps over 255 are filled in 200-byte steps. A last
      // filler of the exact remainder then lands the walk on the next record: from 68 to 2030,
      // nine fillers reach 1868 and a 162-byte one closes the gap.
      for (; c.records[i + 1].first - pos > 255; pos += 200) put(pos, 200, 5);
      if (c.records[i + 1].first > pos) put(pos, uint8_t(c.records[i + 1].first - pos), 5);
    }
    size_t offset = 0;
    EXPECT_EQ(dir_record_find(dir.data(), c.len, 777, &offset), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(offset, c.records.back().first) << c.what;
    }
  }
}

TEST_F(ModFiles, TextureFoldersInsideTheModsFolderOnly) {
  // The folder lies outside both the mods folder and the program's folder. First's mod.txt points
  // there, gets refused, and First's own textures folder is listed instead.
  const fs::path outside = fs::temp_directory_path() / "hm_mods_outside_textures";
  fs::create_directories(outside);
  fs::create_directories(kHost / "Second/hd");
  write_host_file(kHost / "First/mod.txt", "textures=" + outside.string() + "\n");
  write_host_file(kHost / "Second/mod.txt", "textures=t\\mods\\Second\\hd\n");
  write_host_file(kHost / "Off/mod.txt", "textures=t\\mods\\Off\n");
  scan();
  std::vector<std::wstring> dirs;
  const std::string log = capture_stderr([&] {
    dirs = mods_texture_dirs();
    // The second call logs nothing, which shows the refusal is logged only once.
    mods_texture_dirs();
  });
  EXPECT_EQ(dirs, (std::vector<std::wstring>{L"t\\mods\\First\\textures", L"t\\mods\\Second\\hd"}));
  EXPECT_EQ(log, "[mods] First: pasta de texturas " + outside.string() +
                     " fora da pasta de mods e do programa (ignorada)\n")
      << "logged once";
  // A texture folder that does not exist drops out of the list.
  g_mods[2].texture_folder = L"t\\mods\\Second\\missing";
  EXPECT_EQ(mods_texture_dirs(), (std::vector<std::wstring>{L"t\\mods\\First\\textures"}));
  // With First disabled nothing is left: Second's folder is missing and Off is switched off.
  g_mods[0].enabled = false;
  EXPECT_TRUE(mods_texture_dirs().empty());
  fs::remove_all(outside);
}

TEST_F(ModFiles, MovieFilesOfEnabledModsOnly) {
  scan();
  // Off's movie and First's notes.txt are both left out of the list.
  EXPECT_EQ(mods_movie_files(), std::vector<std::wstring>{L"t\\mods\\First\\movie\\intro.h264"});
}

// --- links made from the Linux side (tests/support/link_tree.cmake, in "lt") ---

const std::wstring kLinkMods = L"lt\\mods";

// What the links lead to: the files below lt/outside and the far folder beside the test's.
std::map<std::string, std::string> outside_files() {
  // Records every file the links under lt could lead to, with its bytes, so TearDown can check
  // none changed.
  std::map<std::string, std::string> out = files_below("lt/outside");
  for (const auto& [name, bytes] : files_below("../test_mod_files.far")) out["far/" + name] = bytes;
  return out;
}

// Looks for the text followed by a newline anywhere in the log.
bool has_line(const std::string& log, const std::string& line) {
  return log.find(line + "\n") != std::string::npos;
}

class Links : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("lt/outside")) << "the link tree is made by the test's setup step";
    build_disc();
    g_mods_disc = {fake_lookup, fake_read};
    // Taken before the test body runs, for comparison in TearDown.
    before_ = outside_files();
  }
  void TearDown() override {
    // Compared before the reset, so a write through any link during the test fails that test.
    EXPECT_EQ(outside_files(), before_) << "a file outside the mods folder changed";
    mods_files_reset();
    g_mods.clear();
  }
  std::string scan() {
    return capture_stderr([] { mods_scan_folder(kLinkMods, -1); });
  }
  std::map<std::string, std::string> before_;
};

TEST_F(Links, FileAndFolderLinksInsideModsAreNotFollowed) {
  const std::string log = scan();
  const char* const refused[] = {
      "lt\\mods\\FileLinks\\PSP_GAME\\USRDIR\\HELLO.TXT",  // a file link over a disc file
      "lt\\mods\\FileLinks\\PSP_GAME\\LINKED",             // a folder link leading outside
      "lt\\mods\\FileLinks\\PSP_GAME\\loop",               // one back to the mod
      "lt\\mods\\Elsewhere\\PSP_GAME\\USRDIR\\HELLO.TXT",  // inside a mod folder that is a link
  };
  for (const char* path : refused)
    EXPECT_TRUE(has_line(log, std::string("[mods] ") + path + " e um link ou leva para fora do mod (ignorado)"))
        << path << "\n" << log;
  // A mod file named aux.bin is refused as a device name.
  EXPECT_TRUE(has_line(log, "[arquivos] nome recusado (nome de dispositivo): PSP_GAME\\USRDIR\\aux.bin")) << log;
  // FileLinks' mod.txt is itself a link and is refused, so the mod keeps its folder name.
  EXPECT_TRUE(has_line(log, "[arquivos] lt\\mods\\FileLinks\\mod.txt e um link ou leva para fora da sua pasta (recusado)"))
      << log;
  EXPECT_EQ(g_mod_files.count(kHello), 0u) << "no mod serves HELLO.TXT";
  EXPECT_EQ(g_mod_files.count(kLinked), 0u);
  // mod_index gives the mod's position in g_mods, and FileLinks is second in load order.
  ASSERT_EQ(mod_index("FileLinks"), 1);
  EXPECT_EQ(g_mods[1].name, "FileLinks") << "its linked mod.txt was not read";
  // LinkedOff's disabled marker is a link, yet its mere presence turns the mod off.
  EXPECT_FALSE(g_mods[size_t(mod_index("LinkedOff"))].enabled) << "a disabled link still switches the mod off";
}

TEST_F(Links, AModFolderThatIsALinkIsUsedAndConfinedToItsTarget) {
  scan();
  // Elsewhere is a mod folder that is a link, and its EMPTY.BIN is taken through it.
  ASSERT_EQ(g_mod_files.count(kEmpty), 1u);
  EXPECT_EQ(g_mod_files[kEmpty].mod_path, L"lt\\mods\\Elsewhere\\PSP_GAME\\USRDIR\\EMPTY.BIN");
  EXPECT_EQ(g_mod_files.count(kEdge), 1u) << "Middle's own file, beside its link";
  FILE* f = nullptr;
  int64_t offset = 0;
  uint64_t size = 0;
  // EMPTY's disc file has size 0, yet the open succeeds and the bytes read come from the link's
  // target.
  capture_stderr([&] { ASSERT_TRUE(mods_open_replacement(kEmpty, &f, &offset, &size)); });
  std::string bytes;
  read_up_to(f, 100, &bytes);
  fclose(f);
  EXPECT_EQ(bytes, "elsewhere");
}

TEST_F(Links, MoviesAndTextureFoldersReachedThroughLinksAreRefused) {
  scan();
  std::vector<std::wstring> movies, textures;
  const std::string log = capture_stderr([&] {
    movies = mods_movie_files();
    textures = mods_texture_dirs();
  });
  // opening.h264 is a file link and FolderLinks' movie folder is a link, so only ok.h264 remains.
  EXPECT_EQ(movies, std::vector<std::wstring>{L"lt\\mods\\FileLinks\\movie\\ok.h264"}) << log;
  EXPECT_EQ(textures, std::vector<std::wstring>{L"lt\\mods\\FileLinks\\textures"}) << log;
  EXPECT_TRUE(
      has_line(log, "[mods] lt\\mods\\FileLinks\\movie\\opening.h264 e um link ou leva para fora do mod (ignorado)"));
  EXPECT_TRUE(has_line(log, "[mods] lt\\mods\\FolderLinks\\movie e um link ou leva para fora do mod (ignorado)"));
  EXPECT_TRUE(has_line(log, "[mods] lt\\mods\\FolderLinks\\textures e um link ou leva para fora do mod (ignorado)"));
  EXPECT_TRUE(has_line(log, "[mods] FolderLinks: pasta de texturas lt\\mods\\Middle\\via\\pack e um link ou leva para "
                            "fora da sua pasta (ignorada)"))
      << "written inside the mods folder, through a link below a mod folder\n" << log;
}

TEST_F(Links, MarkersThatAreLinksAreNeitherDeletedNorWritten) {
  std::string log = capture_stderr([] {
    // Enabling tries to delete the linked marker and disabling tries to write it. Both are
    // refused, and the link stays.
    mod_folder_set_enabled(kLinkMods, "LinkedOff", true);
    mod_folder_set_enabled(kLinkMods, "LinkedOff", false);
  });
  EXPECT_TRUE(has_line(log, "[arquivos] lt\\mods\\LinkedOff\\disabled e um link ou fica fora da sua pasta (nao apagado)"))
      << log;
  EXPECT_TRUE(has_line(log, "[arquivos] lt\\mods\\LinkedOff\\disabled e um link ou fica fora da sua pasta (nao gravado)"))
      << log;
  EXPECT_TRUE(fs::exists("lt/mods/LinkedOff/disabled")) << "the link itself stays";

  // A planted "disabled.tmp" link beside the marker is never opened.
  mod_folder_set_enabled(kLinkMods, "LinkedOn", false);
  // kModMarkerText is what a written marker holds.
  EXPECT_EQ(read_host_file("lt/mods/LinkedOn/disabled"), kModMarkerText);
  mod_folder_set_enabled(kLinkMods, "LinkedOn", true);
  EXPECT_FALSE(fs::exists("lt/mods/LinkedOn/disabled"));

  // Inside a mod folder that is a link, markers are written in its target.
  mod_folder_set_enabled(kLinkMods, "Elsewhere", false);
  // lt/mods/Elsewhere leads to lt/away/Elsewhere, so the marker is written and deleted there.
  EXPECT_EQ(read_host_file("lt/away/Elsewhere/disabled"), kModMarkerText);
  mod_folder_set_enabled(kLinkMods, "Elsewhere", true);
  EXPECT_FALSE(fs::exists("lt/away/Elsewhere/disabled"));
}

TEST_F(Links, SettingsFilesBesideAPlantedTemporaryOrThemselvesLinks) {
  // Beside a planted load_order.txt.tmp link, and as a link itself.
  mods_write_load_order(kLinkMods, {"Middle", "FileLinks"});
  EXPECT_EQ(mods_read_load_order(kLinkMods), (std::vector<std::string>{"Middle", "FileLinks"}));
  std::string log = capture_stderr([] {
    // lt\order_link holds a load_order.txt that is a link. Reading refuses it and returns an empty
    // list, and writing refuses too.
    EXPECT_TRUE(mods_read_load_order(L"lt\\order_link").empty());
    mods_write_load_order(L"lt\\order_link", {"Middle"});
  });
  EXPECT_EQ(log,
            "[arquivos] lt\\order_link\\load_order.txt e um link ou leva para fora da sua pasta (recusado)\n"
            "[arquivos] lt\\order_link\\load_order.txt e um link ou fica fora da sua pasta (nao gravado)\n");

  // cheats.ini beside a planted cheats.ini.tmp link, and as a link itself.
  set_env("HM_INI", "lt\\settings_tmp\\hallowmere_vantor.ini");
  cheats_defaults();
  // A non-default multiplier is written, then reset to 1 before reading, so reading back 7 proves
  // the file was used.
  g_cheat_dp_multiplier = 7;
  cheats_write_ini();
  bool dp_seen = false;
  g_cheat_dp_multiplier = 1;
  EXPECT_EQ(cheats_read_ini(L"lt\\settings_tmp\\cheats.ini", &dp_seen), 1);
  EXPECT_EQ(g_cheat_dp_multiplier, 7);
  // Here cheats.ini itself is a link, so the write is refused with a single line.
  set_env("HM_INI", "lt\\settings\\hallowmere_vantor.ini");
  log = capture_stderr([] { cheats_write_ini(); });
  // Clearing HM_INI and restoring the defaults keeps this test's settings from reaching later
  // tests.
  set_env("HM_INI", nullptr);
  cheats_defaults();
  EXPECT_EQ(log, "[arquivos] lt\\settings\\cheats.ini e um link ou fica fora da sua pasta (nao gravado)\n");
}

// --- the safe writer ---

const std::wstring kWritten = L"lt\\settings\\written.txt";

// Lists the file names in a folder, sorted, to check that no temporary is left behind.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Links, TheWriterSkipsAPlantedFileOfItsTemporarysName) {
  ASSERT_TRUE(fs_write_replace(kWritten, "old"));
  // Given the count of temporaries made so far, this is the name the next write will try. A file
  // planted under it forces the writer to pick another name.
  const std::wstring next = fs_temporary_name(kWritten, fs_temporaries_made());
  write_host_file(fs_host_path(next), "planted");
  ASSERT_TRUE(fs_write_replace(kWritten, "new"));
  EXPECT_EQ(read_host_file("lt/settings/written.txt"), "new");
  EXPECT_EQ(read_host_file(fs_host_path(next)), "planted") << "CREATE_NEW left it alone";
  fs::remove(fs_host_path(next));
  // Once the planted file is removed, only the two real files remain.
  EXPECT_EQ(names_in("lt/settings"), (std::vector<std::string>{"cheats.ini", "written.txt"})) << "no temporary left";
}

TEST_F(Links, AWriteThatFailsBeforeTheMoveLeavesTheOldFile) {
  ASSERT_TRUE(fs_write_replace(kWritten, "old"));
  std::wstring seen;
  std::string log = capture_stderr([&] {
    // The callback writes a partial file and returns false. The old file must stay, the temporary
    // must be gone, and one line must be logged.
    EXPECT_FALSE(fs_edit_replace(kWritten, [&](const std::wstring& temporary) {
      seen = temporary;
      write_host_file(fs_host_path(temporary), "half");
      return false;
    }));
  });
  EXPECT_EQ(read_host_file("lt/settings/written.txt"), "old");
  EXPECT_FALSE(fs::exists(fs_host_path(seen)));
  EXPECT_EQ(log, "[arquivos] nao consegui gravar lt\\settings\\written.txt (o arquivo anterior fica como estava)\n");
  // The edit starts from a copy of the file.
  EXPECT_TRUE(fs_edit_replace(kWritten, [](const std::wstring& temporary) {
    return read_host_file(fs_host_path(temporary)) == "old";
  }));
  fs::remove("lt/settings/written.txt");
}

// A file too large to be a settings file is not edited: it would be read only
// in part, and the rest lost when the edited copy replaces it.
TEST_F(Links, AFileTooLargeToEditIsLeftWhole) {
  // 17 MiB is refused: the callback is never called, the file keeps its size, and no temporary
  // remains.
  const std::string big(17u << 20, 'b');
  write_host_file("lt/settings/written.txt", big);
  bool edited = false;
  EXPECT_FALSE(fs_edit_replace(kWritten, [&](const std::wstring&) { return edited = true; }));
  EXPECT_FALSE(edited);
  EXPECT_EQ(fs::file_size("lt/settings/written.txt"), big.size());
  EXPECT_EQ(names_in("lt/settings"), (std::vector<std::string>{"cheats.ini", "written.txt"})) << "no temporary left";
  fs::remove("lt/settings/written.txt");
}

}  // namespace
