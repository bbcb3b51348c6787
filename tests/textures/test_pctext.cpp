// System texts in PC wording over a disc source of the test's own: the search
// for whole strings, split reads, reads outside the texts, the count line and
// the switch that turns it all off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "host/host_test_util.h"
#include "support/capture_stderr.h"
#include "textures/pctext.h"

namespace {

// Drives pctext_patch, which rewrites system texts inside reads of two disc files, through a fake
// disc. g_files maps paths to a sector and bytes, and fake_lookup and fake_read answer for them
// once SetUp points g_pctext_disc at the pair. Each fixture read copies a slice of the file and
// passes it with its sector and position to the patch, collecting stderr in log. The patch table
// is built from kPcTextRows on the first patched read and kept in g_pctext, so SetUp and TearDown
// reset it along with HM_PSP_TEXT.
constexpr const char* kBootPath = "PSP_GAME/SYSDIR/BOOT.BIN";
constexpr const char* kMenuPath = "PSP_GAME/USRDIR/title_menu/title_menu_e.ehp";
// fake_read finds a file by its first sector, so each fake file needs its own.
constexpr uint32_t kBootSector = 40, kMenuSector = 90;

struct FakeFile {
  uint32_t sector;
  std::vector<uint8_t> bytes;
  bool is_dir = false;
};
std::map<std::string, FakeFile> g_files;
int g_lookups = 0;

// Returns -1 for an unknown path, else 0 with the file's sector, byte size and folder flag. Every
// call counts in g_lookups, so tests can see whether the disc was searched.
int fake_lookup(std::string_view path, uint32_t* first_sector, uint32_t* size, bool* is_dir) {
  g_lookups++;
  auto it = g_files.find(std::string(path));
  if (it == g_files.end()) return -1;
  *first_sector = it->second.sector;
  *size = uint32_t(it->second.bytes.size());
  *is_dir = it->second.is_dir;
  return 0;
}

// A read starting at or past the end gives 0 bytes, one running past the end is cut short, and an
// unknown sector gives -1.
int64_t fake_read(uint32_t first_sector, uint32_t offset, void* dst, uint32_t len) {
  for (auto& [path, f] : g_files)
    if (f.sector == first_sector) {
      if (offset >= f.bytes.size()) return 0;
      uint32_t n = std::min<uint32_t>(len, uint32_t(f.bytes.size()) - offset);
      memcpy(dst, f.bytes.data() + offset, n);
      return n;
    }
  return -1;
}

// Builds a file of UTF-16 strings the way the game stores them.
struct Utf16File {
  std::vector<uint8_t> bytes;
  Utf16File& raw(std::vector<uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  // Each char becomes one little-endian UTF-16 unit: the char's byte, then a zero byte.
  Utf16File& units(const std::string& text) {
    for (char c : text) {
      bytes.push_back(uint8_t(c));
      bytes.push_back(0);
    }
    return *this;
  }
  // string adds the two-byte NUL terminator after the units.
  Utf16File& string(const std::string& text) { return units(text).raw({0, 0}); }
  size_t size() const { return bytes.size(); }
};

// What a reader of the file should see at `at`: the PC text, then zeros to the game text's length.
std::vector<uint8_t> expect_replaced(std::vector<uint8_t> file, size_t at, const std::string& pc, size_t game_units) {
  // Overwrites game_units units from at with the PC text's chars, then zero units for the rest, so
  // the file size never changes; the PC text must not be longer than game_units.
  for (size_t i = 0; i < game_units; i++) {
    file[at + 2 * i] = i < pc.size() ? uint8_t(pc[i]) : 0;
    file[at + 2 * i + 1] = 0;
  }
  return file;
}

// A file of the game texts of rows [first, end) one after another, in PC wording.
std::vector<uint8_t> expect_rows_replaced(std::vector<uint8_t> file, int first, int end) {
  // Rows lie back to back, each taking 2 * length + 2 bytes for its units and terminator.
  size_t at = 0;
  for (int row = first; row < end; row++) {
    file = expect_replaced(file, at, kPcTextRows[row].pc, strlen(kPcTextRows[row].game));
    at += 2 * strlen(kPcTextRows[row].game) + 2;
  }
  return file;
}

// The %c is a literal part of the game text, encoded and matched like any other char.
const char* kNewGame = "New game data will be created on the Memory Stick%c.\nIs this OK?";
const char* kNewGamePc = "New game data will be created.\nIs this OK?";
const char* kNoCard = "A Memory Stick%c has not been inserted.";

class PcText : public ::testing::Test {
 protected:
  void SetUp() override {
    set_env("HM_PSP_TEXT", nullptr);
    g_files.clear();
    g_lookups = 0;
    g_pctext = PcTextState{};
    g_pctext_disc = {fake_lookup, fake_read};
  }
  void TearDown() override {
    set_env("HM_PSP_TEXT", nullptr);
    g_pctext = PcTextState{};
    g_pctext_disc = {nullptr, nullptr};
  }
  // Reads [position, position + count) of a fake file through the patch, as sceIoRead does.
  std::vector<uint8_t> read(const std::string& path, size_t position, size_t count) {
    // buf starts as the file's own bytes, as the disc read would deliver them, and the patch edits
    // it in place.
    const FakeFile& f = g_files.at(path);
    std::vector<uint8_t> buf(f.bytes.begin() + long(position), f.bytes.begin() + long(position + count));
    log += capture_stderr([&] { pctext_patch(f.sector, position, buf.data(), buf.size()); });
    return buf;
  }
  std::string log;
};

// Six boot rows and five title-menu rows make eleven; row 7 holds the new-game text.
TEST_F(PcText, TableHoldsElevenRowsNoneLongerThanItsGameText) {
  int boot = 0, menu = 0;
  for (const PcTextRow& row : kPcTextRows) {
    EXPECT_LE(strlen(row.pc), strlen(row.game)) << row.pc;
    boot += strcmp(row.path, kBootPath) == 0;
    menu += strcmp(row.path, kMenuPath) == 0;
  }
  EXPECT_EQ(boot, 6);
  EXPECT_EQ(menu, 5);
  EXPECT_STREQ(kPcTextRows[7].game, kNewGame);
  EXPECT_STREQ(kPcTextRows[7].pc, kNewGamePc);
}

TEST_F(PcText, SearchFindsOnlyWholeStringsOnEvenOffsets) {
  // A find must start on an even offset, either at the file start or right after a NUL unit, and
  // be followed by a NUL unit.
  const std::vector<uint8_t> text = pctext_utf16("ab");
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int64_t want;
  } cases[] = {
      {"at the start", Utf16File{}.string("ab").bytes, 0},
      {"after a NUL unit", Utf16File{}.string("x").string("ab").bytes, 4},
      {"inside a longer string, then whole", Utf16File{}.units("xab").raw({0, 0}).string("ab").bytes, 8},
      {"longer string only", Utf16File{}.string("abc").bytes, -1},
      {"no terminator", Utf16File{}.raw({0, 0}).units("ab").bytes, -1},
      {"odd offset only", Utf16File{}.raw({0, 0, 0}).string("ab").bytes, -1},
      {"shorter than text and terminator", Utf16File{}.units("ab").raw({0}).bytes, -1},
      {"empty file", {}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(pctext_find(c.file.data(), c.file.size(), text), c.want) << c.what;
}

TEST_F(PcText, TextSplitAcrossTwoReadsGetsBothPieces) {
  Utf16File menu;
  menu.raw({'E', 'H', 'P', 0}).string("Title").string(kNewGame).string("Back");
  // The 4-byte header, then 'Title' and its terminator in 12 bytes.
  const size_t at = 4 + 12;
  g_files[kMenuPath] = {kMenuSector, menu.bytes};
  const std::vector<uint8_t> want = expect_replaced(menu.bytes, at, kNewGamePc, strlen(kNewGame));
  // Splits fall one byte into the text, mid-text, just past the PC text's end, and one byte before
  // the game text's end, so each read holds only part of the patch.
  for (size_t split : {at + 1, at + 20, at + 2 * strlen(kNewGamePc) + 3, at + 2 * strlen(kNewGame) - 1}) {
    std::vector<uint8_t> got = read(kMenuPath, 0, split);
    std::vector<uint8_t> rest = read(kMenuPath, split, menu.size() - split);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want) << "split at " << split;
  }
}

TEST_F(PcText, TextInsideALongerStringIsSkippedAndItsWholeOccurrenceReplaced) {
  Utf16File boot;
  boot.string(std::string("Warning: ") + kNoCard);  // the text ends a longer string: not whole
  // whole is the offset of the standalone copy, the only one to be replaced.
  const size_t whole = boot.size();
  boot.string(kNoCard).string("end");
  g_files[kBootPath] = {kBootSector, boot.bytes};
  EXPECT_EQ(read(kBootPath, 0, boot.size()),
            expect_replaced(boot.bytes, whole, "Save data folder not found.", strlen(kNoCard)));
}

TEST_F(PcText, ReadsOutsideThePatchesAndOtherFilesStayUnchanged) {
  Utf16File menu;
  menu.string("Start").string(kNewGame).string("Options and more text after it");
  g_files[kMenuPath] = {kMenuSector, menu.bytes};
  g_files["PSP_GAME/USRDIR/OTHER.BIN"] = {kMenuSector + 5, menu.bytes};
  // 'Start' and its terminator take 12 bytes, then the game text's units; its terminator lies in
  // the later slice.
  const size_t text_end = 12 + 2 * strlen(kNewGame);
  EXPECT_EQ(read(kMenuPath, 0, 12), std::vector<uint8_t>(menu.bytes.begin(), menu.bytes.begin() + 12));
  EXPECT_EQ(read(kMenuPath, text_end, menu.size() - text_end),
            std::vector<uint8_t>(menu.bytes.begin() + long(text_end), menu.bytes.end()));
  // OTHER.BIN holds the same bytes but is not one of the listed paths, so it reads unchanged.
  EXPECT_EQ(read("PSP_GAME/USRDIR/OTHER.BIN", 0, menu.size()), menu.bytes);
  EXPECT_EQ(read(kMenuPath, 0, menu.size()), expect_replaced(menu.bytes, 12, kNewGamePc, strlen(kNewGame)));
}

TEST_F(PcText, WholeFileReadAsTheLoaderDoesIsPatchedAndTheTableIsBuiltOnce) {
  Utf16File boot;
  for (int row = 0; row < 6; row++) boot.string(kPcTextRows[row].game);
  g_files[kBootPath] = {kBootSector, boot.bytes};
  std::vector<uint8_t> got = read(kBootPath, 0, boot.size());
  std::vector<uint8_t> want = expect_rows_replaced(boot.bytes, 0, 6);
  EXPECT_EQ(got, want);
  const int lookups = g_lookups;
  EXPECT_EQ(read(kBootPath, 0, boot.size()), want);
  EXPECT_EQ(g_lookups, lookups) << "the disc is searched once per process";
  // The count line is written once, with the hint, since the title menu is absent from the disc.
  EXPECT_EQ(log, "[texto] textos de PC: 6 de 11 trocas encontradas (ISO diferente? os que faltam ficam com o original)\n");
}

TEST_F(PcText, AnyValueOfTheSwitchReplacesNothingAndLogsNothing) {
  std::vector<const char*> values = {"0", "1"};
#ifndef _WIN32
  values.push_back("");  // Windows cannot hold an empty value: setting one removes the variable
#endif
  for (const char* value : values) {
    g_pctext = PcTextState{};
    set_env("HM_PSP_TEXT", value);
    Utf16File menu;
    menu.string(kNewGame);
    g_files[kMenuPath] = {kMenuSector, menu.bytes};
    log.clear();
    EXPECT_EQ(read(kMenuPath, 0, menu.size()), menu.bytes) << value;
    EXPECT_EQ(log, "") << value;
    // Under any of these values the disc is never even looked up.
    EXPECT_EQ(g_lookups, 0) << value;
  }
}

TEST_F(PcText, CountLineNamesTheRowsFoundAndHintsWhenSomeAreMissing) {
  Utf16File menu, boot;
  for (int row = 6; row < 11; row++) menu.string(kPcTextRows[row].game);
  for (int row = 0; row < 6; row++) boot.string(kPcTextRows[row].game);
  const std::string hint = " (ISO diferente? os que faltam ficam com o original)";
  struct Case {
    const char* what;
    bool with_boot, boot_is_dir, with_menu;
    std::string line;
  } cases[] = {
      {"only the title menu", false, false, true, "[texto] textos de PC: 5 de 11 trocas encontradas" + hint + "\n"},
      {"both files", true, false, true, "[texto] textos de PC: 11 de 11 trocas encontradas\n"},
      {"boot path is a folder", true, true, true, "[texto] textos de PC: 5 de 11 trocas encontradas" + hint + "\n"},
      {"neither", false, false, false, "[texto] textos de PC: 0 de 11 trocas encontradas" + hint + "\n"},
  };
  for (const Case& c : cases) {
    g_files.clear();
    // A table built directly for each case, apart from g_pctext.
    PcTextTable table;
    // A boot path flagged as a folder counts as missing.
    if (c.with_boot) g_files[kBootPath] = {kBootSector, boot.bytes, c.boot_is_dir};
    if (c.with_menu) g_files[kMenuPath] = {kMenuSector, menu.bytes};
    EXPECT_EQ(capture_stderr([&] { pctext_build(g_pctext_disc, &table); }), c.line) << c.what;
  }
  // The title-menu texts are replaced when the boot executable differs.
  g_files.clear();
  g_files[kMenuPath] = {kMenuSector, menu.bytes};
  EXPECT_EQ(read(kMenuPath, 0, menu.size()), expect_rows_replaced(menu.bytes, 6, 11));
}

TEST_F(PcText, PositionsBeyondFourGigabytesAreKeptWhole) {
  PcTextTable table;
  // table[7] holds one patch at file offset 10 with bytes 1, 2, 3, 4, and pctext_apply takes the
  // read's position as 64 bits.
  table[7].push_back({10, {1, 2, 3, 4}});
  uint8_t buf[4] = {9, 9, 9, 9};
  pctext_apply(table, 7, (uint64_t(1) << 32) + 10, buf, 4);  // would hit the patch if cut to 32 bits
  EXPECT_EQ(buf[0], 9);
  // A read from 12 overlaps the patch's last two bytes: buf[0] and buf[1] become 3 and 4, and
  // buf[2] stays 9.
  pctext_apply(table, 7, 12, buf, 4);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[1], 4);
  EXPECT_EQ(buf[2], 9);
  pctext_apply(table, 7, UINT64_MAX - 1, buf, 4);  // no wrap to the start of the file
  EXPECT_EQ(buf[2], 9);
}

}  // namespace
