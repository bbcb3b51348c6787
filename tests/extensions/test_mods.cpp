// The mods manager on folder trees made by the test: load order, mod.txt,
// markers, moves, the README and the legacy migration.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extensions/mods.h"
#include "runtime/safe_files.h"
#include "support/capture_stderr.h"
#include "support/host_files.h"

#ifdef _WIN32
#include <windows.h>

#include "disc/disc.h"
#include "extensions/mod_files.h"
#include "support/test_env.h"
#endif

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// kDir and kHost name the same folder: the wide backslash form is what the mods functions take,
// and the filesystem path is what the test uses to build and inspect the tree. Changing one
// without the other makes the checks look at a folder the code under test never touched.
const std::wstring kDir = L"t\\mods";
const fs::path kHost = "t/mods";

void fresh(const Names& folders) {
  remove_host_tree("t");
  fs::create_directories(kHost);
  for (const std::string& f : folders) fs::create_directories(kHost / f);
}

// One row of the load-order table: want is the exact folder list mods_load_order must return for
// these folders plus the optional list file.
struct OrderCase {
  const char* what;
  Names folders;
  const char* load_order;  // null: no file
  Names want;
};

TEST(ModsLoadOrder, FoldersAndTheListGiveTheOrder) {
  // Second row traced: the list names c, then a, so folder A (matched whatever its case) comes
  // second and the unlisted b last. The fifth row drops a folder named CHEATS even though it is
  // listed, while enhancedtextures stays an ordinary unlisted mod.
  const OrderCase cases[] = {
      {"no folders", {}, nullptr, {}},
      {"listed first, the rest sorted after", {"b", "A", "c"}, "c\r\na\r\n", {"c", "A", "b"}},
      {"fixed packs first when unlisted", {"TexturasPC", "EnhancedTextures", "Z"}, nullptr,
       {"EnhancedTextures", "TexturasPC", "Z"}},
      {"a listed fixed pack takes its place (any case)", {"TexturasPC", "EnhancedTextures", "Z"}, "Z\ntexturaspc\n",
       {"EnhancedTextures", "Z", "TexturasPC"}},
      {"Cheats in any case is never a mod; other-case fixed names are ordinary",
       {"CHEATS", "enhancedtextures", "m"}, "CHEATS\nm\n", {"m", "enhancedtextures"}},
      {"BOM, comments, blank lines and trailing blanks", {"alpha", "beta"},
       "\xEF\xBB\xBF# order\r\n\r\nbeta  \r\nalpha\r\n", {"beta", "alpha"}},
      {"leading blanks and tabs are kept, so nothing matches", {"alpha", "beta"}, "  beta\nalpha\t\n",
       {"alpha", "beta"}},
      {"a name listed twice counts at its first place", {"x", "y", "z"}, "y\nz\ny\n", {"y", "z", "x"}},
      {"new mods go last", {"old", "new"}, "old\n", {"old", "new"}},
  };
  for (const OrderCase& c : cases) {
    fresh(c.folders);
    // A plain file is added beside the folders in every row, so each case also checks that files
    // in the mods folder never count as mods.
    write_host_file(kHost / "stray.txt", "a file is no mod");
    // A null load_order leaves no list file at all, which is a different case from an empty file.
    if (c.load_order) write_host_file(kHost / "load_order.txt", c.load_order);
    EXPECT_EQ(mods_load_order(kDir), c.want) << c.what;
  }
  remove_host_tree("t");
  // With the mods folder removed, the expected answer is an empty list rather than a failure.
  EXPECT_TRUE(mods_load_order(kDir).empty()) << "no mods folder at all";
}

TEST(ModsLoadOrder, LinesAreReadIn511BytePiecesAndABomOnlyFromLongerLines) {
  const std::string long_line(600, 'x');
  // A 600-byte line comes back as two names of 511 and 89 bytes (600 - 511), so an over-long line
  // is split, not cut short or rejected.
  EXPECT_EQ(parse_load_order(long_line + "\n"), (Names{std::string(511, 'x'), std::string(89, 'x')}));
  // Traced: "\xEF\xBB" is not a full BOM and stays as a name. A line holding only the three BOM
  // bytes becomes empty and is dropped. The BOM is stripped from the third line, leaving "ok".
  EXPECT_EQ(parse_load_order("\xEF\xBB\n\xEF\xBB\xBF\n\xEF\xBB\xBFok\n"), (Names{"\xEF\xBB", "ok"}));
  EXPECT_EQ(parse_load_order("a\rb\n"), (Names{"a\rb"})) << "only trailing CR and LF end a line";
}

// Expected mod_read_info results for one mod.txt text; subtitle and textures are wide because
// ModInfo keeps them as wide strings.
struct InfoCase {
  const char* what;
  const char* mod_txt;  // null: none
  std::string name;
  std::wstring subtitle;
  std::wstring textures;
};

TEST(ModsInfo, ModTxtGivesTitleSubtitleAndTextureFolder) {
  // Worked example: "version=1.2" and "autor=Modder" give "v1.2 · Modder": the version gets a "v"
  // prefix and is joined to the author by a middle dot. Either one alone appears without the dot.
  // Keys match in English or Portuguese and in any case, as "NAME" shows.
  const InfoCase cases[] = {
      {"no mod.txt", nullptr, "Folder", L"", L""},
      {"key blanks trimmed, value keeps its trailing blank", "Name = My Mod \r\n", "My Mod ", L"", L""},
      {"version and author", "version=1.2\nautor=Modder\n", "Folder", L"v1.2 \u00B7 Modder", L""},
      {"author alone", "author=Modder\n", "Folder", L"Modder", L""},
      {"version alone, Portuguese keys", "\xEF\xBB\xBFnome=Nome\nversao=2\n", "Nome", L"v2", L""},
      {"an empty name is taken", "name=\n", "", L"", L""},
      {"later lines win, lines without = ignored", "name=a\nnothing here\nNAME=b\ntexturas=packs\\hd\n", "b", L"",
       L"packs\\hd"},
  };
  for (const InfoCase& c : cases) {
    fresh({"Folder"});
    if (c.mod_txt) write_host_file(kHost / "Folder" / "mod.txt", c.mod_txt);
    // The path is the mods folder and the folder name joined by a backslash. Without mod.txt, the
    // name falls back to the folder name.
    ModInfo m = mod_read_info(kDir, "Folder");
    EXPECT_EQ(m.path, L"t\\mods\\Folder") << c.what;
    EXPECT_EQ(m.folder, "Folder") << c.what;
    EXPECT_EQ(m.name, c.name) << c.what;
    // title is checked against the wide form of name in every row, including the empty name, so it
    // must follow name exactly.
    EXPECT_EQ(m.title, mods_wide(c.name)) << c.what;
    EXPECT_EQ(m.subtitle, c.subtitle) << c.what;
    EXPECT_EQ(m.texture_folder, c.textures) << c.what;
    // fresh makes no marker, so every row expects the mod to be on.
    EXPECT_TRUE(m.enabled) << c.what;
  }
}

TEST(ModsInfo, MarkersSwitchModsOffAndOn) {
  fresh({"A", "B"});
  // Switching a mod off writes a "disabled" marker holding the fixed 87-byte kModMarkerText. No
  // disabled.tmp may be left beside it afterwards.
  mod_folder_set_enabled(kDir, "A", false);
  const std::string marker = read_host_file(kHost / "A" / "disabled");
  EXPECT_EQ(marker.size(), 87u);
  EXPECT_EQ(marker, kModMarkerText);
  EXPECT_FALSE(fs::exists(kHost / "A" / "disabled.tmp"));
  EXPECT_FALSE(mod_read_info(kDir, "A").enabled);
  mod_folder_set_enabled(kDir, "A", true);
  EXPECT_TRUE(mod_read_info(kDir, "A").enabled);
  // Any entry called disabled switches the mod off, even a directory.
  fs::create_directories(kHost / "B" / "disabled");
  EXPECT_FALSE(mod_read_info(kDir, "B").enabled) << "a folder named disabled counts too";
  // Names that climb out of the mods folder must not create a marker in "t" or in the working
  // folder.
  mod_folder_set_enabled(kDir, "..", false);
  mod_folder_set_enabled(kDir, "A\\..\\..", false);
  EXPECT_FALSE(fs::exists("t/disabled"));
  EXPECT_FALSE(fs::exists("disabled"));

  // A was switched back on and B is off through its disabled folder; B is still expected to be
  // movable.
  std::vector<LauncherModRow> rows = mods_launcher_list(kDir);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].folder, "A");
  EXPECT_TRUE(rows[0].enabled);
  EXPECT_FALSE(rows[1].enabled);
  EXPECT_TRUE(rows[1].movable);
}

// written holds the expected list as names joined by '|', which the loop below expands into the
// file text.
struct MoveCase {
  const char* what;
  Names folders;
  const char* load_order;
  std::string name;
  int delta;
  const char* written;  // the list written, null: nothing written
};

TEST(ModsMove, StepsOverTheFixedFolders) {
  // First row traced: with A, TexturasPC, B, moving A one step later steps over the fixed
  // TexturasPC and trades places with B. That gives B, TexturasPC, A, with the fixed pack left
  // where it was.
  const MoveCase cases[] = {
      {"later over a fixed pack", {"A", "TexturasPC", "B"}, "A\nTexturasPC\nB\n", "A", 1, "B|TexturasPC|A"},
      {"earlier over CPUvsCPU", {"A", "CPUvsCPU", "B"}, "A\nCPUvsCPU\nB\n", "B", -1, "B|CPUvsCPU|A"},
      {"only fixed packs before it: nothing", {"EnhancedTextures", "M"}, nullptr, "M", -1, nullptr},
      {"the last one later: nothing", {"A", "B"}, nullptr, "B", 1, nullptr},
      {"an unknown name: nothing", {"A", "B"}, nullptr, "Q", 1, nullptr},
  };
  for (const MoveCase& c : cases) {
    fresh(c.folders);
    if (c.load_order) write_host_file(kHost / "load_order.txt", c.load_order);
    // before is the original list text, or empty when there was none. A case that must do nothing
    // is then checked as leaving the file unchanged, or still absent.
    const std::string before = c.load_order ? c.load_order : "";
    mods_move(kDir, c.name, c.delta);
    if (!c.written) {
      EXPECT_EQ(fs::exists(kHost / "load_order.txt") ? read_host_file(kHost / "load_order.txt") : "", before)
          << c.what;
      continue;
    }
    // The header, then the names of "B|C|A", each on a CR LF line.
    std::string want = std::string(kLoadOrderHeader) + "\r\n";
    const std::string list = c.written;
    // The loop runs while at <= size so the name after the last bar is emitted too:
    // "B|TexturasPC|A" becomes three CR LF lines after the header.
    for (size_t at = 0; at <= list.size();) {
      size_t bar = list.find('|', at);
      if (bar == std::string::npos) bar = list.size();
      want += list.substr(at, bar - at) + "\r\n";
      at = bar + 1;
    }
    EXPECT_EQ(read_host_file(kHost / "load_order.txt"), want) << c.what;
    // No load_order.txt.tmp may remain once the list is written.
    EXPECT_FALSE(fs::exists(kHost / "load_order.txt.tmp")) << c.what;
  }
}

TEST(ModsDir, EnvironmentValueIsNormalised) {
  // Slashes become backslashes and trailing separators are dropped. An empty value falls back to
  // "mods", and a lone "/" keeps one backslash rather than becoming empty.
  EXPECT_EQ(mods_dir_normalised(L"C:/games/my mods//"), L"C:\\games\\my mods");
  EXPECT_EQ(mods_dir_normalised(L""), L"mods");
  EXPECT_EQ(mods_dir_normalised(L"/"), L"\\");
  EXPECT_EQ(mods_dir_normalised(L"x\\"), L"x");
}

TEST(ModsDir, ReadmeIsWrittenOnlyWithANewFolder) {
  remove_host_tree("t");
  fs::create_directories("t");
  // "t" exists but the mods folder does not, so the call must create the folder and write
  // README.txt into it.
  ASSERT_TRUE(mods_create_folder(kDir));
  const std::string text = read_host_file(kHost / "README.txt");
  // rfind from position 0 works as a starts-with check.
  EXPECT_EQ(text.rfind("Hallowmere 3 Vantor mods\r\n\r\nEach mod is a folder in here.", 0), 0u);
  EXPECT_NE(text.find("plugins/sdk/hmmod.h (example: plugins/src/BoosterBox).\r\n"), std::string::npos);
  EXPECT_NE(text.find("Full guide: docs/MODS.md.\r\n"), std::string::npos);
  size_t lines = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\n') {
      lines++;
      EXPECT_EQ(text[i - 1], '\r');
    }
  }
  // Every LF must follow a CR, and the text must hold exactly ten lines.
  EXPECT_EQ(lines, 10u);
  // The folder already exists now, so the call must still return true but leave the user's README
  // untouched.
  write_host_file(kHost / "README.txt", "mine");
  EXPECT_TRUE(mods_create_folder(kDir));
  EXPECT_EQ(read_host_file(kHost / "README.txt"), "mine");
}

TEST(ModsMigration, LegacyNamesAndTheBoosterSetting) {
  // CaixaDeBoosters can become BoosterBox. IAAprimorada is kept because its new name, BetterAI, is
  // already taken.
  fresh({"CaixaDeBoosters", "IAAprimorada", "BetterAI"});
  write_host_file(kHost / "load_order.txt", "IAAprimorada\nCaixaDeBoosters\n");
  // With -1 as the setting, the expected return is false, while a setting of 0 below returns true.
  std::string log = capture_stderr([] { EXPECT_FALSE(mods_migrate_and_list(kDir, -1)); });
  EXPECT_EQ(log, "[mods] CaixaDeBoosters renamed to BoosterBox\n") << "BetterAI already exists";
  EXPECT_TRUE(fs::is_directory(kHost / "IAAprimorada"));
  // Every listed old name takes its new name once any folder was renamed.
  EXPECT_EQ(read_host_file(kHost / "load_order.txt"),
            std::string(kLoadOrderHeader) + "\r\nBetterAI\r\nBoosterBox\r\n");
  // The two listed names come first in their new spellings, and the unlisted IAAprimorada follows.
  ASSERT_EQ(g_mods.size(), 3u);
  EXPECT_EQ(g_mods[0].folder, "BetterAI");
  EXPECT_EQ(g_mods[1].folder, "BoosterBox");
  EXPECT_EQ(g_mods[2].folder, "IAAprimorada");

  // A setting of 0 leaves an empty disabled marker in BoosterBox, not kModMarkerText, and turns
  // the mod off in g_mods.
  EXPECT_TRUE(mods_migrate_and_list(kDir, 0)) << "the setting at 0 is deleted";
  EXPECT_EQ(read_host_file(kHost / "BoosterBox" / "disabled"), "");
  EXPECT_FALSE(g_mods[1].enabled);

  // When the old and new folders both exist, nothing is renamed or logged, the list stays byte for
  // byte, and a setting of 1 adds no marker.
  fresh({"CaixaDeBoosters", "BoosterBox"});
  write_host_file(kHost / "load_order.txt", "CaixaDeBoosters\n");
  log = capture_stderr([] { EXPECT_FALSE(mods_migrate_and_list(kDir, 1)); });
  EXPECT_EQ(log, "");
  EXPECT_EQ(read_host_file(kHost / "load_order.txt"), "CaixaDeBoosters\n");
  EXPECT_FALSE(fs::exists(kHost / "BoosterBox" / "disabled"));
}

TEST(ModsQueries, AnswerFromTheScannedList) {
  // The scan is expected to give EnhancedTextures at 0, Menus at 1 and Off at 2, the indexes the
  // queries below use.
  fresh({"EnhancedTextures", "Menus", "Off"});
  write_host_file(kHost / "Menus" / "menu_estilo_pc.txt", "");
  write_host_file(kHost / "Off" / "other.txt", "");
  write_host_file(kHost / "Off" / "disabled", "");
  write_host_file(kHost / "Menus" / "mod.txt", "name=PC menus\nversion=3\n");
  mods_migrate_and_list(kDir, -1);
  // From here on, the queries answer from g_mods as this scan filled it.
  ASSERT_EQ(mods_count(), 3);
  EXPECT_EQ(mod_index("Menus"), 1);
  EXPECT_EQ(mod_index("menus"), -1) << "exact bytes";
  EXPECT_EQ(mod_index(nullptr), -1);
  EXPECT_TRUE(mods_enabled_have_file("menu_estilo_pc.txt"));
  EXPECT_FALSE(mods_enabled_have_file("other.txt")) << "its mod is off";
  // Index 0 is a fixed pack, so it is not ordinary, and an index past the end also reads as not
  // ordinary.
  EXPECT_FALSE(mod_is_ordinary(0));
  EXPECT_TRUE(mod_is_ordinary(1));
  EXPECT_FALSE(mod_is_ordinary(3));
  EXPECT_EQ(mod_title(1), L"PC menus");
  EXPECT_EQ(mod_subtitle(1), L"v3");
  EXPECT_EQ(mod_title(-1), L"");
  // Off is skipped, so Menus is the second enabled entry, after EnhancedTextures.
  std::vector<ModEntry> on = mods_enabled_in_order();
  ASSERT_EQ(on.size(), 2u);
  EXPECT_EQ(on[1].name, "PC menus");
  EXPECT_EQ(on[1].path, L"t\\mods\\Menus");
  // Switching by index also writes or removes the marker on disk, as the file checks below show.
  mod_set_enabled(1, false);
  EXPECT_FALSE(mod_is_enabled(1));
  EXPECT_EQ(read_host_file(kHost / "Menus" / "disabled"), kModMarkerText);
  mod_set_enabled(2, true);
  EXPECT_TRUE(mod_is_enabled(2));
  EXPECT_FALSE(fs::exists(kHost / "Off" / "disabled"));
  // An out-of-range index changes nothing and reads as off.
  mod_set_enabled(7, true);
  EXPECT_FALSE(mod_is_enabled(7));
  remove_host_tree("t");
  // g_mods is global, so it is emptied to keep these entries out of later tests.
  g_mods.clear();
}

#ifdef _WIN32
// A game start (mods_scan, the settings file read for real): the legacy
// caixa_booster key at 0 switches BoosterBox off once and is dropped; with no
// key, or at 1, BoosterBox stays as the player left it, on or off.
TEST(ModsStart, BoosterBoxStaysAsThePlayerLeftItUnlessTheOldKeySaysOff) {
  // One game start: the key's value in the settings file and BoosterBox's state before and after.
  struct Case {
    const char* what;
    const char* key;  // caixa_booster in the settings file; null: no key
    bool was_on, on;  // BoosterBox before and after the start
  } cases[] = {
      {"no key, left on", nullptr, true, true},  {"no key, left off", nullptr, false, false},
      {"key 0, left on", "0", true, false},      {"key 0, left off", "0", false, false},
      {"key 1, left on", "1", true, true},       {"key 1, left off", "1", false, false},
  };
  // mods_scan reads mods_dir, so the tree is built in the working folder's "mods" rather than
  // under "t".
  ASSERT_EQ(mods_dir(), L"mods") << "the start scans the default mods folder here";
  const fs::path mods = "mods", box = mods / "BoosterBox";
  const std::wstring ini = fs::absolute("t/hallowmere_vantor.ini").wstring();
  // HM_INI points the settings read at the file under "t", which each case removes and writes
  // again.
  set_env("HM_INI", fs::absolute("t/hallowmere_vantor.ini").string().c_str());
  for (const Case& c : cases) {
    remove_host_tree(mods);
    remove_host_tree("t");
    fs::create_directories(box);
    fs::create_directories(mods / "Other");
    if (!c.was_on) write_host_file(box / "disabled", kModMarkerText);
    write_host_file("t/hallowmere_vantor.ini", std::string("[graficos]\r\nfiltro=0\r\n[mods]\r\n") +
                                                   (c.key ? std::string("caixa_booster=") + c.key + "\r\n" : "") +
                                                   "outra=5\r\n");
    // zero marks the one key value that must switch BoosterBox off and be deleted.
    const bool zero = c.key && c.key[0] == '0';
    const std::string log = capture_stderr([] { mods_scan(); });
    EXPECT_EQ(fs::exists(box / "disabled"), !c.on) << c.what;
    // When the player had it off and no key of 0 overrides that, the player's own marker text must
    // survive.
    if (!c.was_on && !zero) {
      EXPECT_EQ(read_host_file(box / "disabled"), kModMarkerText) << c.what << ": the player's marker stays";
    }
    const int i = mod_index("BoosterBox");
    ASSERT_GE(i, 0) << c.what;
    EXPECT_EQ(mod_is_enabled(i), c.on) << c.what;
    // The "desligado" log line is expected exactly when BoosterBox ends up off.
    EXPECT_EQ(log.find("[mods] BoosterBox: desligado\n") != std::string::npos, !c.on) << c.what << "\n" << log;
    EXPECT_TRUE(mod_is_enabled(mod_index("Other"))) << c.what;
    EXPECT_FALSE(fs::exists(mods / "Other" / "disabled")) << c.what;
    // Only the key at 0 is dropped; every other line of the file stays.
    const int left = int(GetPrivateProfileIntW(L"mods", L"caixa_booster", -1, ini.c_str()));
    // -1 is the default the lookup returns for an absent key, so only a key of 1 must still read
    // back.
    EXPECT_EQ(left, c.key && !zero ? 1 : -1) << c.what;
    EXPECT_EQ(int(GetPrivateProfileIntW(L"mods", L"outra", -1, ini.c_str())), 5) << c.what;
    EXPECT_EQ(int(GetPrivateProfileIntW(L"graficos", L"filtro", -1, ini.c_str())), 0) << c.what;
  }
  // The key at 0 without a BoosterBox folder: no folder is made, the key still goes.
  remove_host_tree(mods);
  // Only Other exists, so the key of 0 has no BoosterBox to switch off.
  fs::create_directories(mods / "Other");
  write_host_file("t/hallowmere_vantor.ini", "[mods]\r\ncaixa_booster=0\r\n");
  capture_stderr([] { mods_scan(); });
  EXPECT_FALSE(fs::exists(box));
  EXPECT_EQ(int(GetPrivateProfileIntW(L"mods", L"caixa_booster", -1, ini.c_str())), -1);
  // Clearing HM_INI keeps later tests from reading this settings file.
  set_env("HM_INI", nullptr);
  remove_host_tree(mods);
  remove_host_tree("t");
  g_mods.clear();
}

// A game start with a mod file of another size than the disc's: the scan reads
// the game's own disc, so the guest's reads of the file's folder show the new
// size in the file's record, in both byte orders.
TEST(ModsStart, AModFileOfAnotherSizeIsShownInItsDiscFoldersRecord) {
  ASSERT_TRUE(iso_open(HM_TESTDATA_DIR "/loader.iso", false));
  uint32_t file_lba = 0, file_size = 0, dir_lba = 0, dir_size = 0;
  bool is_dir = false;
  ASSERT_EQ(disc_lookup("PSP_GAME/USRDIR/DATA.BIN", &file_lba, &file_size, &is_dir), 0);
  ASSERT_EQ(disc_lookup("PSP_GAME/USRDIR", &dir_lba, &dir_size, &is_dir), 0);
  ASSERT_TRUE(is_dir);
  // The replacement must differ in size from the disc file, or the patch would change no bytes.
  ASSERT_NE(file_size, 5000u);
  const fs::path mods = "mods";
  remove_host_tree(mods);
  // The mod file sits at the same path as the disc file, which makes it a replacement for that
  // file's sector.
  write_host_file(mods / "Bigger" / "PSP_GAME" / "USRDIR" / "DATA.BIN", std::string(5000, 'm'));
  const std::string log = capture_stderr([] { mods_scan(); });
  SCOPED_TRACE(log);
  std::vector<uint8_t> dir(2048);
  ASSERT_EQ(disc_read(dir_lba, 0, dir.data(), 2048), 2048);
  size_t at = 0;
  // at becomes the offset of DATA.BIN's record in the directory sector, found by the file's LBA.
  ASSERT_TRUE(dir_record_find(dir.data(), dir.size(), file_lba, &at));
  const std::vector<uint8_t> before = dir;
  mods_patch_dir_records(dir_lba, dir.data(), 1);
  const auto le32 = [&](size_t i) { return uint32_t(dir[i] | dir[i + 1] << 8 | dir[i + 2] << 16 | dir[i + 3] << 24); };
  const auto be32 = [&](size_t i) { return uint32_t(dir[i + 3] | dir[i + 2] << 8 | dir[i + 1] << 16 | dir[i] << 24); };
  // ISO 9660 keeps a record's data length at offset 10 in little-endian and at offset 14 in
  // big-endian.
  EXPECT_EQ(le32(at + 10), 5000u);
  EXPECT_EQ(be32(at + 14), 5000u);
  uint64_t size = 0;
  EXPECT_TRUE(mods_replacement_size(file_lba, &size));
  EXPECT_EQ(size, 5000u);
  size_t others_changed = 0;
  // Counts changed bytes outside at+10 to at+17, the eight bytes of the two size fields.
  for (size_t i = 0; i < dir.size(); i++) others_changed += (i < at + 10 || i >= at + 18) && dir[i] != before[i];
  EXPECT_EQ(others_changed, 0u) << "bytes outside the size fields changed";
  remove_host_tree(mods);
  // The replacement map and g_mods are reset so this disc's replacement does not reach other
  // tests.
  mods_files_reset();
  g_mods.clear();
}
#endif

}  // namespace
