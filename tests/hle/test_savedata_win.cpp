// The save-data dialog on the ms0 folder in the test's working folder: saves
// and loads byte for byte, the write to a temporary and the move, the space
// figures, deletion, save names that would leave the save data folder or name a
// device, and names outside ASCII.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "hle/utility.h"
#include "hle_test_util.h"
#include "savedata_request.h"
#include "host/window_state.h"
#include "runtime/error_words.h"
#include "support/host_files.h"

namespace fs = std::filesystem;

namespace {

const bool g_ready = [] {
  use_fake_guest_memory();
  return true;
}();

constexpr u32 kParam = kSavedataParam;
constexpr const char* kSaveFolder = "ms0/PSP/SAVEDATA/GAME00001SLOT0";
constexpr const char* kSaveFile = "ms0/PSP/SAVEDATA/GAME00001SLOT0/DATA.BIN";

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return s;
}


std::set<std::string> outside_saves() { return tree_outside("ms0/PSP/SAVEDATA"); }

// The names in the save's folder: after a save, no temporary is left beside the data.
std::set<std::string> save_folder_names() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(kSaveFolder)) names.insert(e.path().filename().string());
  return names;
}

class Savedata : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_ready);
    fs::remove_all("ms0");
    fs::remove_all("outside");
    write_host_file("victim.txt", "victim");
    write_host_file("ms0/PSP/victim.txt", "ms0 victim");
  }
};

TEST_F(Savedata, SaveThenLoadByteForByte) {
  const std::string data = pattern(100000, 1);
  savedata_request(1);
  memcpy(guest_ptr(kBufA), data.data(), data.size());
  savedata_sizes(200000, static_cast<u32>(data.size()));
  savedata_run_dialog();
  EXPECT_EQ(savedata_result(), 0u);
  EXPECT_EQ(read_host_file(kSaveFile), data);
  EXPECT_EQ(save_folder_names(), std::set<std::string>{"DATA.BIN"});

  EXPECT_EQ(g_last_toast, "Game saved");
  for (u32 mode : {0u, 2u, 4u}) {
    savedata_request(mode);
    memset(guest_ptr(kBufA), 0, 200000);
    savedata_sizes(200000, 0);
    g_last_toast.clear();
    savedata_run_dialog();
    EXPECT_EQ(savedata_result(), 0u) << mode;
    EXPECT_EQ(g_last_toast, mode == 0 ? "" : "Save loaded") << mode;
    EXPECT_EQ(guest_read32(kParam + 124), data.size()) << mode;
    EXPECT_EQ(gbytes(kBufA, data.size()), data) << mode;
    EXPECT_EQ(guest_read32(kBufA + static_cast<u32>(data.size())), 0u);
  }
  // A smaller buffer takes only what fits.
  savedata_request(0);
  savedata_sizes(1000, 0);
  savedata_run(kParam);
  EXPECT_EQ(guest_read32(kParam + 124), 1000u);
}

TEST_F(Savedata, SaveModesAndSizes) {
  for (u32 mode : {1u, 3u, 5u}) {
    const std::string data = pattern(5000, mode);
    savedata_request(mode);
    memcpy(guest_ptr(kBufA), data.data(), data.size());
    savedata_sizes(8000, 3000);
    savedata_run(kParam);
    EXPECT_EQ(savedata_result(), 0u);
    EXPECT_EQ(read_host_file(kSaveFile), data.substr(0, 3000)) << mode;  // the data size counts
    savedata_sizes(5000, 0);
    savedata_run(kParam);
    EXPECT_EQ(read_host_file(kSaveFile), data) << mode;  // data size 0: the buffer size
  }
  EXPECT_EQ(fs::directory_iterator(kSaveFolder)->path().filename(), "DATA.BIN");
  EXPECT_EQ(std::distance(fs::directory_iterator(kSaveFolder), fs::directory_iterator()), 1);
}

TEST_F(Savedata, LoadOfMissingSave) {
  savedata_request(2);
  savedata_sizes(100, 1234);
  g_last_toast.clear();
  savedata_run(kParam);
  EXPECT_EQ(g_last_toast, "");
  EXPECT_EQ(savedata_result(), kErrSavedataLoadNoData);
  EXPECT_EQ(guest_read32(kParam + 124), 1234u);
}

TEST_F(Savedata, NothingAndUnknownModes) {
  write_host_file(kSaveFile, "old");
  for (u32 mode : {6u, 11u, 21u, 23u, 0xFFFFu}) {
    savedata_request(mode);
    savedata_sizes(100, 3);
    savedata_run(kParam);
    EXPECT_EQ(savedata_result(), 0u) << mode;
  }
  EXPECT_EQ(read_host_file(kSaveFile), "old");
}

// The save that fails before the move, and one interrupted after writing its
// temporary, leave the old data file whole.
TEST_F(Savedata, FailedOrInterruptedSaveKeepsTheOldSave) {
  const std::string old_data = pattern(3000, 2), new_data = pattern(4000, 3);
  write_host_file(kSaveFile, old_data);

  // The move cannot replace a data file another handle holds without delete sharing.
  savedata_request(1);
  memcpy(guest_ptr(kBufA), new_data.data(), new_data.size());
  savedata_sizes(0, static_cast<u32>(new_data.size()));
  FILE* holder = fopen(kSaveFile, "rb");
  ASSERT_NE(holder, nullptr);
  savedata_run(kParam);
  fclose(holder);
  EXPECT_EQ(savedata_result(), kErrSavedataSaveFailed);
  EXPECT_EQ(g_last_toast, "ERROR: the game could not be saved");
  EXPECT_EQ(read_host_file(kSaveFile), old_data);
  EXPECT_EQ(save_folder_names(), std::set<std::string>{"DATA.BIN"});

  // A run that ended between the write and the move left a partial temporary
  // (here at the name earlier versions used): the save still loads the old
  // data, and the next save replaces the data file beside it.
  const std::string left_over = std::string(kSaveFile) + ".tmp";
  write_host_file(left_over, new_data.substr(0, 100));
  savedata_request(0);
  savedata_sizes(10000, 0);
  savedata_run(kParam);
  EXPECT_EQ(savedata_result(), 0u);
  EXPECT_EQ(gbytes(kBufA, old_data.size()), old_data);
  EXPECT_EQ(guest_read32(kParam + 124), old_data.size());

  savedata_request(1);
  memcpy(guest_ptr(kBufA), new_data.data(), new_data.size());
  savedata_sizes(0, static_cast<u32>(new_data.size()));
  savedata_run(kParam);
  EXPECT_EQ(savedata_result(), 0u);
  EXPECT_EQ(read_host_file(kSaveFile), new_data);
  EXPECT_EQ(read_host_file(left_over), new_data.substr(0, 100)) << "another file's bytes are not the save's to touch";
}

TEST_F(Savedata, SaveFailsWhenTheFileCannotBeWritten) {
  fs::create_directories(kSaveFile);  // a folder holds the data file's name
  savedata_request(1);
  savedata_sizes(10, 0);
  savedata_run(kParam);
  EXPECT_EQ(savedata_result(), kErrSavedataSaveFailed);
  EXPECT_TRUE(fs::is_directory(kSaveFile));
  EXPECT_EQ(save_folder_names(), std::set<std::string>{"DATA.BIN"});
}

// Sizes the game gives are held to the memory its buffer lies in: a save that
// would read past it writes nothing, a load stops at its end.
TEST_F(Savedata, SizesPastTheEndOfGuestMemory) {
  const u32 near_end = kRamStart + kRamSize - 64;
  write_host_file(kSaveFile, pattern(3000, 4));
  savedata_request(1);
  guest_write32(kParam + 116, near_end);
  savedata_sizes(0, 65);
  savedata_run(kParam);
  EXPECT_EQ(savedata_result(), kErrSavedataSaveFailed);
  EXPECT_EQ(read_host_file(kSaveFile), pattern(3000, 4)) << "the old save stays";

  savedata_sizes(0, 64);  // the last byte of memory is still the game's
  memcpy(guest_ptr(near_end), pattern(64, 5).data(), 64);
  savedata_run(kParam);
  EXPECT_EQ(savedata_result(), 0u);
  EXPECT_EQ(read_host_file(kSaveFile), pattern(64, 5));

  write_host_file(kSaveFile, pattern(3000, 6));
  savedata_request(0);
  guest_write32(kParam + 116, near_end);
  savedata_sizes(0x7FFFFFFF, 0);
  savedata_run(kParam);
  EXPECT_EQ(savedata_result(), 0u);
  EXPECT_EQ(guest_read32(kParam + 124), 64u);
  EXPECT_EQ(gbytes(near_end, 64), pattern(3000, 6).substr(0, 64));
}

TEST_F(Savedata, DeleteModesRemoveTheSave) {
  for (u32 mode : {7u, 9u, 10u}) {
    write_host_file(kSaveFile, "x");
    write_host_file(std::string(kSaveFolder) + "/ICON0.PNG", "y");
    write_host_file("ms0/PSP/SAVEDATA/GAME00001SLOT1/DATA.BIN", "other");
    savedata_request(mode);
    savedata_run(kParam);
    EXPECT_EQ(savedata_result(), 0u);
    EXPECT_FALSE(fs::exists(kSaveFolder)) << mode;
    EXPECT_EQ(read_host_file("ms0/PSP/SAVEDATA/GAME00001SLOT1/DATA.BIN"), "other");
  }
  savedata_request(7);  // nothing to delete: still 0
  savedata_run(kParam);
  EXPECT_EQ(savedata_result(), 0u);
  // Names that name the save data folder itself (empty, dots, dots and blanks that
  // Windows drops at a name's end) or its parent: nothing is deleted.
  write_host_file("ms0/PSP/SAVEDATA/stray.bin", "stray");
  const char* names[][2] = {{"", ""}, {".", ""}, {"", "."}, {".", "."}, {"..", ""}, {"...", ""}, {". ", ""}, {".", " "}};
  for (const auto& n : names) {
    savedata_request(9, n[0], n[1], "");
    savedata_run(kParam);
    EXPECT_EQ(savedata_result(), 0u);
    EXPECT_EQ(read_host_file("ms0/PSP/SAVEDATA/stray.bin"), "stray") << "'" << n[0] << "' '" << n[1] << "'";
    EXPECT_EQ(read_host_file("ms0/PSP/victim.txt"), "ms0 victim");
  }
}

TEST_F(Savedata, SpaceReport) {
  write_host_file(kSaveFile, std::string(40000, 's'));
  constexpr u32 kFree = 0x08B40000, kUsed = 0x08B40100, kNeed = 0x08B40200;
  savedata_request(8);
  savedata_sizes(0x100000, 0);
  guest_write32(kParam + 1488, kFree);
  guest_write32(kParam + 1492, kUsed);
  guest_write32(kParam + 1496, kNeed);
  savedata_run(kParam);
  EXPECT_EQ(savedata_result(), 0u);
  EXPECT_EQ(guest_read32(kFree + 8), 0x100000u);
  EXPECT_EQ(guest_read32(kUsed + 36), 2u);
  EXPECT_EQ(guest_read32(kUsed + 40), 40u);
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(kUsed + 44)), "40 KB");
  EXPECT_EQ(guest_read32(kUsed + 52), 64u);
  EXPECT_EQ(guest_read32(kNeed + 0), 33u);
  EXPECT_EQ(guest_read32(kNeed + 4), 1056u);
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(kNeed + 8)), "1 MB");

  // Without the file, and with the data size standing in for a zero buffer size.
  fs::remove(kSaveFile);
  savedata_sizes(0, 2048);
  guest_write32(kParam + 1488, 0);
  savedata_run(kParam);
  EXPECT_EQ(guest_read32(kUsed + 36), 0u);
  EXPECT_EQ(guest_read32(kUsed + 40), 0u);
  EXPECT_EQ(guest_read32(kNeed + 0), 2u);
  EXPECT_EQ(guest_read32(kNeed + 4), 34u);
}

TEST_F(Savedata, SizeQuery) {
  constexpr u32 kQuery = 0x08B40000, kNormal = 0x08B41000;
  savedata_request(22);
  savedata_run(kParam);  // no record: nothing else
  EXPECT_EQ(savedata_result(), 0u);

  write_host_file(kSaveFile, std::string(5000, 's'));
  memset(guest_ptr(kQuery), 0, 64);
  guest_write32(kQuery + 4, 2);
  guest_write32(kQuery + 12, kNormal);
  guest_write32(kNormal, 100000);
  guest_write32(kNormal + 24, 4000);
  guest_write32(kParam + 1532, kQuery);
  testing::internal::CaptureStderr();
  savedata_run(kParam);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(savedata_result(), 0u);
  EXPECT_EQ(guest_read32(kQuery + 36), 102u + 32);
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(kQuery + 40)), "134 KB");
  EXPECT_EQ(guest_read32(kQuery + 48), 5u + 32);
  EXPECT_EQ(guest_read32(kQuery + 20), 0x8000u);
  EXPECT_NE(log.find("[savedata] getsize: 0 seguras + 2 normais, precisa 134 KB, sobrescreve 37 KB\n"), std::string::npos);
  EXPECT_NE(log.find("[savedata] modo 22 ms0/PSP/SAVEDATA/GAME00001SLOT0 -> 00000000\n"), std::string::npos);

  fs::remove(kSaveFile);
  savedata_run(kParam);
  EXPECT_EQ(guest_read32(kQuery + 48), 0u);
}

// Save names from the game (or from a save) that would lead outside the save
// data folder: loads report no data, saves fail, nothing outside is touched.
TEST_F(Savedata, HostileNamesStayInsideTheSaveFolder) {
  struct Names {
    const char* game;
    const char* save;
    const char* file;
  };
  const Names cases[] = {
      {"..", "", "victim.txt"},          {"../../..", "", "victim.txt"}, {"GAME", "/../..", "victim.txt"},
      {"GAME", "SLOT", "../../victim.txt"}, {"GAME", "SLOT", "..\\..\\x.txt"}, {"C:", "", "x.txt"},
      {"/tmp", "SLOT", "x"},             {"GAME", "SLOT", "CON"},         {"GAME", "SLOT", "a:b"},
      // Superscript digits as the host reads the game's bytes (code page 1252).
      {"GAME", "SLOT", "COM\xB9"},       {"LPT\xB2", "", "x"},            {"GAME", "SLOT", "lpt\xB3.txt"},
      {"co", "m\xB9", "DATA.BIN"},       // the join makes the device name
  };
  write_host_file("ms0/PSP/SAVEDATA/GAMESLOT/keep.bin", "keep");
  std::set<std::string> before = outside_saves();
  const std::string data = "hostile payload";
  for (const Names& n : cases) {
    SCOPED_TRACE(std::string(n.game) + "|" + n.save + "|" + n.file);
    for (u32 mode : {1u, 3u, 5u}) {
      savedata_request(mode, n.game, n.save, n.file);
      memcpy(guest_ptr(kBufA), data.data(), data.size());
      savedata_sizes(0, static_cast<u32>(data.size()));
      savedata_run(kParam);
      EXPECT_EQ(savedata_result(), kErrSavedataSaveFailed);
    }
    for (u32 mode : {0u, 2u, 4u}) {
      savedata_request(mode, n.game, n.save, n.file);
      savedata_sizes(100, 77);
      savedata_run(kParam);
      EXPECT_EQ(savedata_result(), kErrSavedataLoadNoData);
      EXPECT_EQ(guest_read32(kParam + 124), 77u);
    }
    for (u32 mode : {7u, 8u, 22u}) {
      savedata_request(mode, n.game, n.save, n.file);
      savedata_run(kParam);
      EXPECT_EQ(savedata_result(), 0u);
    }
  }
  EXPECT_EQ(outside_saves(), before);
  EXPECT_EQ(entries_below("ms0/PSP/SAVEDATA"), (std::set<std::wstring>{L"GAMESLOT/", L"GAMESLOT/keep.bin=4"}))
      << "a refused name reaches no file call";
}

// Save names outside ASCII are the game's bytes read as code page 1252: its own
// bytes and their UTF-8 spelling each save, load and delete under that host name.
TEST_F(Savedata, NonAsciiNamesSaveLoadAndDelete) {
  struct Case {
    const char* game;
    const char* save;
    const char* file;
    const wchar_t* host_file;
  };
  const Case cases[] = {
      {"GAME\xE9", "SLOT", "DATA.BIN", L"ms0/PSP/SAVEDATA/GAME\u00E9SLOT/DATA.BIN"},
      {"GAME\xC3\xA9", "SLOT", "D\xE9.BIN", L"ms0/PSP/SAVEDATA/GAME\u00C3\u00A9SLOT/D\u00E9.BIN"},
      {"GAME", "COM\xC2\xB9", "COM10", L"ms0/PSP/SAVEDATA/GAMECOM\u00C2\u00B9/COM10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game + std::string("|") + c.save + "|" + c.file);
    const std::string data = pattern(3000, 7);
    savedata_request(1, c.game, c.save, c.file);
    memcpy(guest_ptr(kBufA), data.data(), data.size());
    savedata_sizes(0, static_cast<u32>(data.size()));
    savedata_run(kParam);
    EXPECT_EQ(savedata_result(), 0u);
    EXPECT_EQ(read_host_file(fs::path(c.host_file)), data);
    savedata_request(0, c.game, c.save, c.file);
    memset(guest_ptr(kBufA), 0, data.size());
    savedata_sizes(10000, 0);
    savedata_run(kParam);
    EXPECT_EQ(savedata_result(), 0u);
    EXPECT_EQ(gbytes(kBufA, data.size()), data);
    savedata_request(9, c.game, c.save, c.file);
    savedata_run(kParam);
    EXPECT_FALSE(fs::exists(fs::path(c.host_file).parent_path()));
  }
}

// A save folder that the narrow calls made before still loads: the game's bytes
// meet it in code page 1252, the ANSI code page of English and Western European
// Windows, and of Wine here.
TEST_F(Savedata, SavesTheNarrowCallsMadeStillLoad) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  fs::create_directories("ms0/PSP/SAVEDATA");
  ASSERT_TRUE(CreateDirectoryA("ms0/PSP/SAVEDATA/GAME\xE9SLOT", nullptr));
  FILE* f = fopen("ms0/PSP/SAVEDATA/GAME\xE9SLOT/D\xE9.BIN", "wb");
  ASSERT_NE(f, nullptr);
  fputs("old save", f);
  fclose(f);
  savedata_request(0, "GAME\xE9", "SLOT", "D\xE9.BIN");
  savedata_sizes(100, 0);
  savedata_run(kParam);
  EXPECT_EQ(savedata_result(), 0u);
  EXPECT_EQ(gbytes(kBufA, 8), "old save");
}

}  // namespace
