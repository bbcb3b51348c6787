// Guest path normalisation, device classes, the ms0 folder's containment of
// hostile names, save data paths and the status and directory-entry records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hle/io_paths.h"

namespace {

// Device names come back in lower case, backslashes become slashes, and only the slashes right
// after the colon are dropped; doubled slashes and "." or ".." segments inside the path are kept
// as written. A relative path is joined to the current directory, whose trailing slash is not
// doubled. A current directory with no colon yields the whole joined string as both device and
// path. The split is at the first colon, so "host0:a:b" keeps "a:b" as its path.
TEST(SplitGuestPath, NormalisesDeviceAndPath) {
  struct Case {
    const char* guest;
    const char* cwd;
    const char* device;
    const char* path;
  };
  const Case cases[] = {
      {"disc0:/PSP_GAME/SYSDIR/BOOT.BIN", "disc0:/", "disc0", "PSP_GAME/SYSDIR/BOOT.BIN"},
      {"DISC0:\\PSP_GAME\\SYSDIR\\BOOT.BIN", "disc0:/", "disc0", "PSP_GAME/SYSDIR/BOOT.BIN"},
      {"umd0:/psp_game/sysdir/boot.bin", "disc0:/", "umd0", "psp_game/sysdir/boot.bin"},
      {"PSP_GAME/SYSDIR/BOOT.BIN", "disc0:/", "disc0", "PSP_GAME/SYSDIR/BOOT.BIN"},
      {"data/x.bin", "ms0:/PSP", "ms0", "PSP/data/x.bin"},
      {"x.bin", "ms0:/PSP/", "ms0", "PSP/x.bin"},
      {"umd0:", "disc0:/", "umd0", ""},
      {"disc0:///a//b/", "disc0:/", "disc0", "a//b/"},
      {"ms0:/./a/../b", "disc0:/", "ms0", "./a/../b"},
      {"x.bin", "nodevice", "nodevice/x.bin", "nodevice/x.bin"},
      {"host0:a:b", "disc0:/", "host0", "a:b"},
  };
  for (const Case& c : cases) {
    GuestPath p = split_guest_path(c.guest, c.cwd);
    EXPECT_EQ(p.device, c.device) << c.guest;
    EXPECT_EQ(p.path, c.path) << c.guest;
  }
}

// Membership goes by the whole name, not by prefix. "fatms0", "host" and "umd2" share a start with
// accepted names and still belong to neither class, and so does the empty string.
TEST(DeviceClasses, DiscAndHostDevices) {
  for (const char* d : {"disc0", "disc", "umd0", "umd1", "umd"}) EXPECT_TRUE(io_is_disc_device(d)) << d;
  for (const char* d : {"ms0", "fatms", "host0"}) EXPECT_TRUE(io_is_host_device(d)) << d;
  for (const char* d : {"fatms0", "ms", "disc1", "umd2", "host", "flash0", ""}) {
    EXPECT_FALSE(io_is_disc_device(d)) << d;
    EXPECT_FALSE(io_is_host_device(d)) << d;
  }
}

// A refused name must also leave the output string as it was, so a caller never sees a partly
// built path. The list covers parent segments with either separator, drive letters and
// drive-relative names, a colon later in the path, absolute and UNC paths, and segments of dots or
// of dots and blanks. It also covers reserved device names in any letter case, in any segment,
// with or without an extension and with a trailing blank.
TEST(HostPath, HostileNamesStayOutside) {
  const char* hostile[] = {
      "..",
      "../victim.txt",
      "a/../../victim.txt",
      "a/..",
      "..\\victim.txt",
      "sub\\..\\..\\victim.txt",
      "C:/Windows/win.ini",
      "c:victim.txt",
      "Z:\\work\\victim.txt",
      "a/b:stream",
      "/etc/passwd",
      "\\\\server\\share\\x",
      ".../x",
      ".. /x",
      "a/. ./x",
      "CON",
      "nul.txt",
      "sub/Aux",
      "com1",
      "LPT9.dat",
      "conout$",
      // Superscript one to three, as the host name reads the game's bytes.
      "COM\xB9",
      "LPT\xB2.txt",
      "com\xB3",
      "sub/Lpt\xB9 .dat",
      "COM\xB2/x",
  };
  for (const char* part : hostile) {
    // Preset so that any write on the refused path shows up as a changed value.
    std::wstring host = L"untouched";
    EXPECT_FALSE(ms0_host_path(part, &host)) << part;
    EXPECT_EQ(host, L"untouched") << part;
  }
}

// Accepted names are kept verbatim under "ms0/", dot segments, doubled slashes and trailing dots
// included. Only whole reserved device names are refused, so "com10", "COMX", "console/nulls" and
// a doubled superscript pass. Each guest byte becomes one wide character.
TEST(HostPath, OrdinaryNamesKeepWorking) {
  const std::pair<const char*, const wchar_t*> ok[] = {
      {"PSP/SAVEDATA/X/DATA.BIN", L"ms0/PSP/SAVEDATA/X/DATA.BIN"},
      {"./PSP//SAVEDATA/", L"ms0/./PSP//SAVEDATA/"},
      {"", L"ms0/"},
      {"a..b/.hidden/x.", L"ms0/a..b/.hidden/x."},
      {"CONFIG.BIN", L"ms0/CONFIG.BIN"},
      {"com10", L"ms0/com10"},
      {"COMX", L"ms0/COMX"},
      {"LPT\xB9\xB9", L"ms0/LPT\u00B9\u00B9"},
      {"console/nulls", L"ms0/console/nulls"},
      {"caf\xE9.bin", L"ms0/caf\u00E9.bin"},
      // UTF-8 bytes are two characters each: "é" and a superscript's spelling
      // are ordinary names, the ones the file had before.
      {"caf\xC3\xA9.bin", L"ms0/caf\u00C3\u00A9.bin"},
      {"COM\xC2\xB9", L"ms0/COM\u00C2\u00B9"},
      {"lpt\xC2\xB3.txt", L"ms0/lpt\u00C2\u00B3.txt"},
  };
  for (const auto& [part, expected] : ok) {
    std::wstring host;
    EXPECT_TRUE(ms0_host_path(part, &host)) << part;
    EXPECT_EQ(host, expected) << part;
  }
}

// Bytes map through code page 1252 both ways, e.g. 0x80 to the euro sign and 0x9F to Y with
// diaeresis. Bytes that 1252 leaves unassigned, such as 0x81 and 0x8D, map to the wide character
// of the same value, so they survive the round trip.
TEST(GuestHostName, CodePage1252BothWays) {
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"DATA.BIN", L"DATA.BIN"},
      {"\x80\x81\x8A\x8D\x9F", L"\u20AC\u0081\u0160\u008D\u0178"},
      {"\xA0\xB9\xE9\xFF", L"\u00A0\u00B9\u00E9\u00FF"},
      {"\xC3\xA9", L"\u00C3\u00A9"},
  };
  for (const auto& [guest, host] : cases) {
    EXPECT_EQ(guest_host_name(guest), host) << guest;
    EXPECT_EQ(host_guest_name(host), guest) << guest;
  }
  // Every byte from 1 to 255 must come back unchanged after both conversions, so the mapping is
  // one to one on them; zero is left out.
  std::string every_byte;
  for (int b = 1; b < 256; b++) every_byte += static_cast<char>(b);
  EXPECT_EQ(host_guest_name(guest_host_name(every_byte)), every_byte);
  // A listed name the code page cannot spell reads as '?': never as a look-alike
  // (the fullwidth full stops are no "..").
  EXPECT_EQ(host_guest_name(L"a\u0101\u4E2D"), "a??");
  EXPECT_EQ(host_guest_name(L"\uFF0E\uFF0E"), "??");
}

// The save folder is the game name and the save name joined with no separator under
// ms0/PSP/SAVEDATA, and the data file sits directly inside it.
TEST(SavedataPaths, JoinsGameAndSaveName) {
  SavedataPaths p;
  ASSERT_TRUE(savedata_paths("GAME00001", "SLOT0", "DATA.BIN", &p));
  EXPECT_EQ(p.folder, L"ms0/PSP/SAVEDATA/GAME00001SLOT0");
  EXPECT_EQ(p.file, L"ms0/PSP/SAVEDATA/GAME00001SLOT0/DATA.BIN");
  // Each byte becomes one character here too, so the two-byte UTF-8 superscript spelling is no
  // device name and is accepted.
  ASSERT_TRUE(savedata_paths("GAME\xE9", "COM\xC2\xB9", "D\xC3\xA9.BIN", &p));
  EXPECT_EQ(p.file, L"ms0/PSP/SAVEDATA/GAME\u00E9COM\u00C2\u00B9/D\u00C3\u00A9.BIN");
  // "COM10" is not a reserved name, so the file part passes.
  EXPECT_TRUE(savedata_paths("GAME", "SLOT", "COM10", &p));
  // Joined without a separator, "GAME" and ".." make an ordinary name.
  EXPECT_TRUE(savedata_paths("GAME", "..", "DATA.BIN", &p));
}

// A part fails when, alone or after the join, it climbs out, names a drive, starts with a
// separator or is a reserved device name, including the 1252 superscript spellings. The last case
// shows that the device check applies to the joined folder name: neither "co" nor "m\xB9" is
// reserved alone.
TEST(SavedataPaths, RefusesNamesThatLeaveTheFolder) {
  struct Case {
    const char* game;
    const char* save;
    const char* file;
  };
  const Case cases[] = {
      {"..", "", "DATA.BIN"},        {"../..", "", "x"},          {"GAME", "/../..", "x"},
      {"GAME", "SLOT", "../x.bin"},  {"GAME", "SLOT", "..\\x"},   {"C:", "SLOT", "x"},
      {"/abs", "SLOT", "x"},         {"GAME", "SLOT", "/x"},      {"GAME", "SLOT", "\\x"},
      {"GAME", "SLOT", "CON"},       {"GAME", "SLOT", "d:x"},     {"GAME", "SLOT", ".."},
      {"GAME", "SLOT", "COM\xB9"},   {"LPT\xB2", "", "x"},        {"GAME", "SLOT", "com\xB3.bin"},
      {"co", "m\xB9", "DATA.BIN"},  // the folder's name is made by the join
  };
  for (const Case& c : cases) {
    SavedataPaths p;
    EXPECT_FALSE(savedata_paths(c.game, c.save, c.file, &p)) << c.game << "|" << c.save << "|" << c.file;
  }
}

// A joined folder name that is empty or made only of dots and blanks, such as "." or ". " followed
// by " .", stands for the SAVEDATA folder itself and is no save. Any other character, even after a
// leading dot as in ".G", makes one.
TEST(SavedataPaths, FolderOfDotsAndBlanksIsTheSaveFolderItself) {
  struct Case {
    const char* game;
    const char* save;
    bool is_a_save;
  } cases[] = {
      {"", "", false},   {".", "", false},     {"", ".", false},      {"...", "", false}, {". ", " .", false},
      {"G", "", true},   {"GAME", "..", true}, {".G", "", true},      {"", "SLOT", true},
  };
  for (const Case& c : cases) {
    SavedataPaths p;
    // The return value is ignored on purpose: only the folder test is checked, on whatever
    // savedata_paths filled in.
    savedata_paths(c.game, c.save, "DATA.BIN", &p);
    EXPECT_EQ(savedata_folder_is_a_save(p), c.is_a_save) << "'" << c.game << "' '" << c.save << "'";
  }
}

// The prefix match is case-sensitive and exactly eight characters of any kind must follow
// "fmagic". "0123.ehp" and "ABCDEFGH" have eight and pass; "12345.ehp" has nine and fails, and so
// does nothing at all.
TEST(FmagicFamily, ExactLengthAndPrefix) {
  EXPECT_TRUE(is_fmagic_family("PSP_GAME/USRDIR/duel/bg/fmagic0123.ehp"));
  EXPECT_TRUE(is_fmagic_family("PSP_GAME/USRDIR/duel/bg/fmagicABCDEFGH"));
  EXPECT_FALSE(is_fmagic_family("PSP_GAME/USRDIR/duel/bg/fmagic12345.ehp"));
  EXPECT_FALSE(is_fmagic_family("psp_game/usrdir/duel/bg/fmagic0123.ehp"));
  EXPECT_FALSE(is_fmagic_family("PSP_GAME/USRDIR/duel/bg/fmagic"));
}

// Reads a 32-bit word in host byte order at any offset; memcpy avoids an unaligned or type-punned
// access.
uint32_t word_at(const uint8_t* p, size_t off) {
  uint32_t v;
  memcpy(&v, p + off, 4);
  return v;
}

TEST(StatRecord, FileAndDirectory) {
  // Prefilled with 0xCC so that bytes the writer skips stand out from the zeros it must write.
  std::vector<uint8_t> rec(kStatRecordSize, 0xCC);
  write_stat_record(rec.data(), false, 0x123456789ull);
  EXPECT_EQ(word_at(rec.data(), 0), 0x21FFu);
  EXPECT_EQ(word_at(rec.data(), 4), 0x20u);
  // The 64-bit size is split into words: 0x123456789 leaves 0x23456789 at offset 8 and 0x1 at
  // offset 12.
  EXPECT_EQ(word_at(rec.data(), 8), 0x23456789u);
  EXPECT_EQ(word_at(rec.data(), 12), 0x1u);
  for (size_t i = 16; i < kStatRecordSize; ++i) EXPECT_EQ(rec[i], 0) << i;
  write_stat_record(rec.data(), true, 0);
  EXPECT_EQ(word_at(rec.data(), 0), 0x11FFu);
  EXPECT_EQ(word_at(rec.data(), 4), 0x10u);
}

// A 300-character name is cut to 255 characters at offset 88 and followed by a terminator. The
// rest of the cleared region is zeroed, and bytes from kDirentClearedSize on keep the 0xCC fill.
TEST(DirentRecord, LongNameCutAndTailUntouched) {
  std::vector<uint8_t> rec(400, 0xCC);
  std::string name(300, 'n');
  write_dirent_record(rec.data(), false, 7, name);
  EXPECT_EQ(word_at(rec.data(), 8), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 88)), std::string(255, 'n'));
  EXPECT_EQ(rec[88 + 255], 0);
  for (size_t i = 88 + 256; i < kDirentClearedSize; ++i) EXPECT_EQ(rec[i], 0) << i;
  for (size_t i = kDirentClearedSize; i < rec.size(); ++i) EXPECT_EQ(rec[i], 0xCC) << i;
}

}  // namespace
