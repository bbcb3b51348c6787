// The disc layer on Windows files: installing synthetic and crafted images,
// verifying, the store and image sides behind the disc interface (under Wine).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "disc/disc.h"
#include "disc/disc_index.h"
#include "disc/discfs.h"
#include "disc/host_path_win.h"
#include "disc/installer.h"
#include "runtime/host_helpers.h"
#include "support/capture_stderr.h"
#include "support/child_process_win.h"
#include "support/text_count.h"

namespace {

std::wstring testdata(const std::string& name) { return utf8_to_wide(HM_TESTDATA_DIR "/" + name); }
std::string testdata_utf8(const std::string& name) { return HM_TESTDATA_DIR "/" + name; }

// Removes a folder tree through "\\?\" paths (installed names may be AUX, TRAIL.).
void remove_tree(const std::wstring& ext) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((ext + L"*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) remove_tree(ext + name + L"\\");
      else DeleteFileW((ext + name).c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(ext.c_str());
}

std::vector<std::wstring> entries_of(const std::wstring& ext) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((ext + L"*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = fd.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh, empty folder under the temp folder; its "\\?\" form ends in '\'.
struct Sandbox {
  std::wstring path;
  std::wstring ext;
  explicit Sandbox(const std::wstring& leaf) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    path = std::wstring(base) + L"hm_disc_" + leaf;
    ext = extended_folder(path);
    remove_tree(ext);
    make_dirs(ext);
  }
  ~Sandbox() {
    disc_close_all();
    remove_tree(ext);
  }
};

std::string read_file(const std::wstring& path) {
  std::string out;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  char buf[65536];
  DWORD got;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(f);
  return out;
}

void write_file(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD put;
  WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr);
  CloseHandle(f);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct ProgressLog {
  std::vector<std::pair<double, std::wstring>> calls;
  static void record(double f, const wchar_t* text, void* user) {
    static_cast<ProgressLog*>(user)->calls.push_back({f, text});
  }
};

std::string image_bytes(const std::string& name) { return read_file(testdata(name)); }

// Every whole sector through the current disc source.
std::string read_whole_disc(uint64_t sectors) {
  std::string out(size_t(sectors) * kSectorSize, '\0');
  EXPECT_EQ(disc_read(0, 0, out.data(), uint32_t(out.size())), int64_t(out.size()));
  return out;
}

uint32_t lookup_sector(const char* path) {
  uint32_t s = 0, size = 0;
  bool dir = false;
  EXPECT_EQ(disc_lookup(path, &s, &size, &dir), 0) << path;
  return s;
}

TEST(DiscInstall, InstallsVerifiesAndServesTheDiscSectorForSector) {
  Sandbox box(L"std");
  std::wstring image = testdata("crafted_standard.iso");
  std::string disc = image_bytes("crafted_standard.iso");
  uint64_t sectors = disc.size() / kSectorSize;
  ASSERT_EQ(disc.size() % kSectorSize, 100u);  // a partial last sector

  ProgressLog progress;
  std::wstring error;
  ASSERT_TRUE(install_iso(image, box.path, ProgressLog::record, &progress, &error)) << wide_to_utf8(error);
  EXPECT_FALSE(discfs_active());
  std::string index = read_file(box.ext + L"_disco.tsv");
  EXPECT_EQ(index.rfind("#hallowmere-disco 1\n#setores " + std::to_string(sectors) + "\nD ", 0), 0u) << index;
  EXPECT_NE(index.find(" PSP_GAME/USRDIR/DATA.BIN\n"), std::string::npos);
  EXPECT_NE(index.find("D "), std::string::npos);
  EXPECT_FALSE(exists(box.ext + L"_disco.tsv.tmp"));

  // Progress: file copy by bytes up to 0.90 with '\' paths, the sector phase, then done.
  ASSERT_GE(progress.calls.size(), 3u);
  EXPECT_EQ(progress.calls.back(), (std::pair<double, std::wstring>{1.0, L"done"}));
  double last = -1;
  bool in_sectors = false;
  for (size_t i = 0; i + 1 < progress.calls.size(); i++) {
    const auto& [f, text] = progress.calls[i];
    EXPECT_GE(f, last) << i;
    last = f;
    if (text == L"disc sectors") {
      in_sectors = true;
      EXPECT_GE(f, 0.9);
      EXPECT_LE(f, 0.98);
    } else {
      EXPECT_FALSE(in_sectors) << "copy progress after the sector phase";
      EXPECT_LE(f, 0.9);
      EXPECT_EQ(text.find(L'/'), std::wstring::npos);
    }
  }
  EXPECT_TRUE(in_sectors);
  EXPECT_EQ(progress.calls[0].first * 100 - int(progress.calls[0].first * 100 + 1e-9), 0) << "whole percent";
  bool saw_data = false;
  for (const auto& c : progress.calls) saw_data |= c.second == L"PSP_GAME\\USRDIR\\DATA.BIN";
  EXPECT_TRUE(saw_data);
  double last_copy = -1;
  for (const auto& c : progress.calls)
    if (c.second != L"disc sectors" && c.second != L"done") last_copy = c.first;
  EXPECT_DOUBLE_EQ(last_copy, 0.9);

  // The store reproduces every whole sector of the image.
  ASSERT_TRUE(open_installed_disc(box.path));
  EXPECT_EQ(read_whole_disc(sectors), disc.substr(0, size_t(sectors) * kSectorSize));
  char tail[200];
  EXPECT_EQ(disc_read(uint32_t(sectors), 0, tail, sizeof tail), 0);  // the partial sector is not part of it

  ProgressLog vprog;
  ASSERT_TRUE(verify_install(image, box.path, ProgressLog::record, &vprog, &error)) << wide_to_utf8(error);
  ASSERT_FALSE(vprog.calls.empty());
  EXPECT_EQ(vprog.calls.back(), (std::pair<double, std::wstring>{1.0, L"verifying"}));
  EXPECT_FALSE(discfs_active());
}

TEST(DiscInstall, VerifyNamesTheFirstDifferingSector) {
  Sandbox box(L"verify");
  std::wstring image = testdata("crafted_standard.iso");
  std::wstring error;
  ASSERT_TRUE(install_iso(image, box.path, nullptr, nullptr, &error)) << wide_to_utf8(error);
  ASSERT_TRUE(iso_open(testdata_utf8("crafted_standard.iso"), false));
  uint32_t data_sector = lookup_sector("PSP_GAME/USRDIR/DATA.BIN");
  uint64_t sectors = iso_size() / kSectorSize;
  disc_close_all();
  std::string reads = " (reads " + std::to_string(sectors * kSectorSize) + "/" +
                      std::to_string(sectors * kSectorSize) + ")";

  // One byte of a game file.
  std::wstring data_path = box.ext + L"PSP_GAME\\USRDIR\\DATA.BIN";
  std::string data = read_file(data_path);
  std::string changed = data;
  changed[3000] ^= 0x40;
  write_file(data_path, changed);
  EXPECT_FALSE(verify_install(image, box.path, nullptr, nullptr, &error));
  EXPECT_EQ(wide_to_utf8(error), "difference at sector " + std::to_string(data_sector + 1) + reads);
  write_file(data_path, data);
  ASSERT_TRUE(verify_install(image, box.path, nullptr, nullptr, &error)) << wide_to_utf8(error);

  // One byte of a sector outside every file (sector 40 of the crafted image).
  std::wstring stored_path = box.ext + L"_setores.bin";
  std::string stored = read_file(stored_path);
  DiscIndex parsed;
  ASSERT_EQ(parse_stored_sectors(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), &parsed),
            StoredParse::ok);
  size_t at = 0;
  bool found = false;
  for (const StoredRun& run : parsed.runs)
    if (run.first_sector <= 40 && 40 < run.first_sector + run.sector_count) {
      at = 8 + 8 * parsed.runs.size() + size_t(run.offset) + (40 - run.first_sector) * kSectorSize;
      found = true;
    }
  ASSERT_TRUE(found);
  stored[at + 1000] ^= 1;
  write_file(stored_path, stored);
  EXPECT_FALSE(verify_install(image, box.path, nullptr, nullptr, &error));
  EXPECT_EQ(wide_to_utf8(error), "difference at sector 40" + reads);
  EXPECT_FALSE(discfs_active());
}

TEST(DiscInstall, EmptyFilesAndOverlappingExtentsKeepRealFiles) {
  Sandbox box(L"sharing");
  std::wstring image = testdata("crafted_sharing.iso");
  std::wstring error;
  ASSERT_TRUE(install_iso(image, box.path, nullptr, nullptr, &error)) << wide_to_utf8(error);
  // An empty file placed first at the sector of UMD_DATA.BIN and of DATA.BIN does not hide them.
  EXPECT_EQ(installed_serial(box.path), "QXEZ-72940");
  EXPECT_EQ(read_file(box.ext + L"PSP_GAME\\USRDIR\\DATA.BIN").size(), 5u * 2048 + 300);
  EXPECT_EQ(read_file(box.ext + L"PSP_GAME\\USRDIR\\A_EMPTY.BIN"), "");
  EXPECT_EQ(read_file(box.ext + L"0EMPTY.BIN"), "");
  EXPECT_EQ(read_file(box.ext + L"PSP_GAME\\USRDIR\\ZERO.BIN"), "");
  EXPECT_TRUE(verify_install(image, box.path, nullptr, nullptr, &error)) << wide_to_utf8(error);

  ASSERT_TRUE(open_installed_disc(box.path));
  uint32_t s = 0, size = 0;
  bool dir = true;
  ASSERT_EQ(disc_lookup("psp_game\\usrdir/data.bin;1", &s, &size, &dir), -1);  // the store has no versions
  ASSERT_EQ(disc_lookup("psp_game\\USRDIR//data.bin", &s, &size, &dir), 0);
  EXPECT_FALSE(dir);
  std::string disc = image_bytes("crafted_sharing.iso");
  std::string got(size, '\0');
  ASSERT_EQ(disc_read(s, 0, got.data(), size), int64_t(size));
  EXPECT_EQ(got, disc.substr(size_t(s) * kSectorSize, size));
}

TEST(DiscInstall, NamesWindowsReservesInstallAsTheyAre) {
  Sandbox box(L"reserved");
  std::wstring image = testdata("crafted_reserved.iso");
  std::wstring error;
  ASSERT_TRUE(install_iso(image, box.path, nullptr, nullptr, &error)) << wide_to_utf8(error);
  std::wstring usr = box.ext + L"PSP_GAME\\USRDIR\\";
  EXPECT_EQ(read_file(usr + L"AUX").size(), 100u);
  EXPECT_EQ(read_file(usr + L"CON.TXT").size(), 200u);
  EXPECT_EQ(read_file(usr + L"TRAIL.").size(), 300u);
  EXPECT_EQ(read_file(usr + L"NUL\\X.BIN").size(), 50u);
  EXPECT_TRUE(verify_install(image, box.path, nullptr, nullptr, &error)) << wide_to_utf8(error);
  ASSERT_TRUE(open_installed_disc(box.path));
  std::vector<DiscDirEntry> list = disc_list_dir(lookup_sector("PSP_GAME/USRDIR"), 0);
  std::vector<std::string> names;
  for (const DiscDirEntry& e : list) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "AUX", "CON.TXT", "NUL", "TRAIL."}));
}

TEST(DiscInstall, MalformedAndUnsafeImages) {
  const std::string unsafe = "This ISO contains a file name that cannot be installed safely: ";
  const std::string clash = "This ISO contains two names that would be one file on this computer: ";
  struct Case {
    std::string image;
    bool ok;
    std::string error;
  } cases[] = {
      {"crafted_slash.iso", false, unsafe + "PSP_GAME/USRDIR/A/B.BIN"},
      {"crafted_backslash.iso", false, unsafe + "PSP_GAME/USRDIR/..\\EVIL.BIN"},
      {"crafted_colon.iso", false, unsafe + "PSP_GAME/USRDIR/C:EVIL.BIN"},
      {"crafted_drive_abs.iso", false, unsafe + "PSP_GAME/USRDIR/C:\\EVIL.BIN"},
      {"crafted_empty_name.iso", false, unsafe + "PSP_GAME/USRDIR/"},
      {"crafted_control_char.iso", false, unsafe + "PSP_GAME/USRDIR/A\x01" "B.BIN"},
      {"crafted_less_than.iso", false, unsafe + "PSP_GAME/USRDIR/A<B.BIN"},
      {"crafted_greater_than.iso", false, unsafe + "PSP_GAME/USRDIR/A>B.BIN"},
      {"crafted_quote.iso", false, unsafe + "PSP_GAME/USRDIR/A\"B.BIN"},
      {"crafted_pipe.iso", false, unsafe + "PSP_GAME/USRDIR/A|B.BIN"},
      {"crafted_question.iso", false, unsafe + "PSP_GAME/USRDIR/A?B.BIN"},
      {"crafted_star.iso", false, unsafe + "PSP_GAME/USRDIR/A*B.BIN"},
      {"crafted_dotdot.iso", true, ""},  // a name ".." is passed over like the parent entry
      {"crafted_zero_mid_sector.iso", true, ""},
      {"crafted_length_33.iso", false, "This ISO does not look like a PSP game."},
      {"crafted_overrun_ident.iso", true, ""},
      {"crafted_huge_dir.iso", false, "This ISO's directory tree is damaged or too large."},
      {"crafted_case_clash.iso", false, clash + "PSP_GAME\\USRDIR\\DATA.BIN and PSP_GAME\\USRDIR\\data.bin"},
      {"crafted_utf8_clash.iso", false,
       clash + "PSP_GAME\\USRDIR\\\xEF\xBF\xBD.BIN and PSP_GAME\\USRDIR\\\xEF\xBF\xBD.BIN"},
      {"crafted_file_past_end.iso", false, "Copy error: PSP_GAME\\USRDIR\\GONE.BIN"},
      {"crafted_self_loop.iso", false, "This ISO's directory tree is damaged or too large."},
      {"crafted_usrdir_only.iso", true, ""},
      {"serial.iso", false, "This ISO does not look like a PSP game."},
      {"missing.iso", false, "Could not open this file as a UMD ISO."},
  };
  for (const Case& c : cases) {
    Sandbox box(L"malformed");
    std::wstring target = box.path + L"\\target";
    std::wstring error;
    bool ok = install_iso(testdata(c.image), target, nullptr, nullptr, &error);
    EXPECT_EQ(ok, c.ok) << c.image;
    EXPECT_EQ(wide_to_utf8(error), c.error) << c.image;
    EXPECT_FALSE(discfs_active());
    // Nothing lands beside the target; a refused image leaves no index claiming success.
    std::vector<std::wstring> beside = entries_of(box.ext);
    EXPECT_TRUE(beside.empty() || beside == std::vector<std::wstring>{L"target"}) << c.image;
    EXPECT_EQ(exists(box.ext + L"target\\_disco.tsv"), c.ok) << c.image;
    if (c.error.rfind(unsafe, 0) == 0 || c.error.rfind(clash, 0) == 0) {
      EXPECT_TRUE(beside.empty()) << c.image << ": refused before writing";
    }
  }
}

TEST(DiscInstall, AFailedReinstallLeavesNoOldIndex) {
  Sandbox box(L"reinstall");
  std::wstring error;
  ASSERT_TRUE(install_iso(testdata("crafted_usrdir_only.iso"), box.path, nullptr, nullptr, &error));
  ASSERT_TRUE(exists(box.ext + L"_disco.tsv"));
  EXPECT_FALSE(install_iso(testdata("crafted_file_past_end.iso"), box.path, nullptr, nullptr, &error));
  EXPECT_EQ(wide_to_utf8(error), "Copy error: PSP_GAME\\USRDIR\\GONE.BIN");
  EXPECT_FALSE(exists(box.ext + L"_disco.tsv"));  // the old one would describe files half overwritten
  EXPECT_FALSE(open_installed_disc(box.path));
}

TEST(DiscInstall, SectorsAfterTheLastFileAreKept) {
  Sandbox box(L"trailing");
  std::string disc = image_bytes("crafted_usrdir_only.iso");
  ASSERT_EQ(disc.size() % kSectorSize, 0u);
  disc += std::string(kSectorSize, 'E');  // a sector no file covers, at the very end
  std::wstring image = box.ext + L"trailing.iso";
  write_file(image, disc);
  std::wstring target = box.path + L"\\target";
  std::wstring error;
  ASSERT_TRUE(install_iso(image, target, nullptr, nullptr, &error)) << wide_to_utf8(error);
  ASSERT_TRUE(open_installed_disc(target));
  EXPECT_EQ(read_whole_disc(disc.size() / kSectorSize), disc);
  EXPECT_TRUE(verify_install(image, target, nullptr, nullptr, &error)) << wide_to_utf8(error);
}

TEST(DiscInstall, DirectoriesDeeperThanTheLimitAreListedNotEntered) {
  Sandbox box(L"deep");
  std::wstring error;
  ASSERT_TRUE(install_iso(testdata("crafted_deep.iso"), box.path, nullptr, nullptr, &error)) << wide_to_utf8(error);
  std::string index = read_file(box.ext + L"_disco.tsv");
  std::string d33;
  for (int i = 1; i <= 33; i++) d33 += (i > 1 ? "/D" : "D") + std::to_string(i);
  EXPECT_NE(index.find(" " + d33 + "\n"), std::string::npos);
  EXPECT_EQ(index.find(d33 + "/D34"), std::string::npos);
}

TEST(DiscInstall, FailedIndexWritesAreFailures) {
  std::wstring image = testdata("crafted_usrdir_only.iso");
  const wchar_t* blockers[] = {L"_setores.bin", L"_disco.tsv.tmp", L"_disco.tsv"};
  for (const wchar_t* blocker : blockers) {
    Sandbox box(L"indexfail");
    // A non-empty folder where the file must go: it can be neither created, replaced nor removed.
    ASSERT_TRUE(make_dirs(box.ext + blocker + L"\\keep"));
    std::wstring error;
    EXPECT_FALSE(install_iso(image, box.path, nullptr, nullptr, &error)) << wide_to_utf8(blocker);
    EXPECT_EQ(wide_to_utf8(error), "Could not write the index.") << wide_to_utf8(blocker);
    DWORD attr = GetFileAttributesW((box.ext + L"_disco.tsv").c_str());
    EXPECT_TRUE(attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY)) << wide_to_utf8(blocker);
    if (std::wstring(blocker) != L"_disco.tsv.tmp") {
      EXPECT_FALSE(exists(box.ext + L"_disco.tsv.tmp"));
    }
    EXPECT_FALSE(open_installed_disc(box.path));
  }
}

// A folder that does not open says in one line which file is at fault and
// why, and hands the fault to the caller (start-up tells a damaged index from
// a folder never installed).
TEST(DiscStore, MalformedIndexFolders) {
  const std::string root = "#hallowmere-disco 1\n#setores 50\nD 20 2048 \n";
  std::string good_stored = std::string("HMSE") + std::string("\1\0\0\0", 4) + std::string("\5\0\0\0\1\0\0\0", 8) +
                            std::string(2048, 'S');
  const char* const kOutside = "_disco.tsv tem um caminho que leva para fora da pasta";
  const char* const kCut = "_setores.bin cortado: tem menos bytes do que o seu cabecalho anuncia";
  struct Case {
    const char* what;
    std::string index;   // "-" for none, "/" for a folder in its place
    std::string stored;  // "-" for none, "/" for a folder in its place
    FolderFault fault;
    const char* reason;
  } cases[] = {
      {"good", root + "F 30 5 A.BIN\n", good_stored, FolderFault::none, nullptr},
      {"stored with other magic", root, "XXXX" + good_stored.substr(4), FolderFault::none, nullptr},
      {"no stored sectors", root, "-", FolderFault::none, nullptr},
      {"parent escape", root + "F 30 5 ../outside.bin\n", "-", FolderFault::unsafe_path, kOutside},
      {"backslash escape", root + "F 30 5 PSP_GAME\\..\\..\\outside.bin\n", "-", FolderFault::unsafe_path, kOutside},
      {"drive", root + "F 30 5 C:\\outside.bin\n", "-", FolderFault::unsafe_path, kOutside},
      {"drive relative", root + "F 30 5 C:outside.bin\n", "-", FolderFault::unsafe_path, kOutside},
      {"no root", "#hallowmere-disco 1\nF 30 5 A.BIN\n", "-", FolderFault::index_no_root,
       "_disco.tsv malformado: falta a linha da raiz"},
      {"wrong magic", "#hallowmere-disco 2\n" + root.substr(20), "-", FolderFault::index_bad_magic,
       "_disco.tsv malformado: nao comeca com #hallowmere-disco 1"},
      {"no index", "-", "-", FolderFault::index_missing, "_disco.tsv nao existe"},
      {"index is a folder", "/", "-", FolderFault::index_unreadable, "_disco.tsv nao pode ser lido"},
      {"truncated runs", root, std::string("HMSE\2\0\0\0\5\0\0\0\1\0\0\0", 16), FolderFault::sectors_cut, kCut},
      {"truncated sectors", root, good_stored.substr(0, good_stored.size() - 1), FolderFault::sectors_cut, kCut},
      {"absurd counts", root, std::string("HMSE\1\0\0\0\5\0\0\0\377\377\377\377", 16), FolderFault::sectors_cut, kCut},
      {"stored sectors are a folder", root, "/", FolderFault::sectors_unreadable, "_setores.bin nao pode ser lido"},
  };
  for (const Case& c : cases) {
    Sandbox box(L"index");
    auto place = [&](const wchar_t* name, const std::string& bytes) {
      if (bytes == "/") CreateDirectoryW((box.ext + name).c_str(), nullptr);
      else if (bytes != "-") write_file(box.ext + name, bytes);
    };
    place(L"_disco.tsv", c.index);
    place(L"_setores.bin", c.stored);
    write_file(box.ext + L"A.BIN", "hello");
    const bool opens = c.fault == FolderFault::none;
    FolderFault fault = FolderFault::index_too_big;
    std::string log = capture_stderr([&] { EXPECT_EQ(open_installed_disc(box.path, &fault), opens) << c.what; });
    EXPECT_EQ(fault, c.fault) << c.what;
    EXPECT_EQ(discfs_active(), opens) << c.what;
    if (c.reason) {
      EXPECT_EQ(log, "[iso] a pasta instalada " + wide_to_utf8(box.path) + "\\ nao abriu: " + c.reason + "\n") << c.what;
    } else {
      EXPECT_EQ(count_of(log, "nao abriu"), 0) << c.what << "\n" << log;
    }
    // A folder that did not open serves nothing: a read of the store is an error, never zeros.
    char byte = 'x';
    EXPECT_EQ(discfs_read(20, 0, &byte, 1), opens ? 1 : -1) << c.what;
    disc_close_all();
  }

  // A folder that is not there has no index either: never installed, not damaged.
  Sandbox parent(L"noparent");
  const std::wstring nowhere = parent.path + L"\\nowhere";
  FolderFault fault = FolderFault::none;
  std::string log = capture_stderr([&] { EXPECT_FALSE(open_installed_disc(nowhere, &fault)); });
  EXPECT_EQ(fault, FolderFault::index_missing);
  EXPECT_EQ(log, "[iso] a pasta instalada " + wide_to_utf8(nowhere) + "\\ nao abriu: _disco.tsv nao existe\n");

  // Files too big for what they hold are refused unread (sparse files here).
  struct Oversized {
    const wchar_t* name;
    uint64_t size;
    FolderFault fault;
    const char* reason;
  } oversized[] = {
      {L"_disco.tsv", kMaxIndexBytes + 1, FolderFault::index_too_big, "_disco.tsv e grande demais para um indice"},
      {L"_setores.bin", kMaxStoredSectorsFileBytes + 1, FolderFault::sectors_too_big,
       "_setores.bin e grande demais para um disco"},
  };
  for (const Oversized& o : oversized) {
    Sandbox big(L"big");
    write_file(big.ext + L"_disco.tsv", root + "F 30 5 A.BIN\n");
    write_file(big.ext + L"A.BIN", "hello");
    HANDLE f = CreateFileW((big.ext + o.name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(o.size);
    EXPECT_TRUE(SetFilePointerEx(f, end, nullptr, FILE_BEGIN) && SetEndOfFile(f));
    CloseHandle(f);
    FolderFault fault = FolderFault::none;
    std::string log = capture_stderr([&] { EXPECT_FALSE(open_installed_disc(big.path, &fault)); });
    EXPECT_EQ(fault, o.fault) << o.reason;
    EXPECT_NE(log.find(o.reason), std::string::npos) << log;
    EXPECT_FALSE(discfs_active());
  }
}

TEST(DiscStore, ListingsOfBothSourcesAndSourceChoice) {
  Sandbox box(L"listing");
  std::wstring image = testdata("crafted_standard.iso");
  std::wstring error;
  ASSERT_TRUE(install_iso(image, box.path, nullptr, nullptr, &error)) << wide_to_utf8(error);

  // The image: disc order, ".." with the parent's position, an empty directory still has "." and "..".
  ASSERT_TRUE(iso_open(testdata_utf8("crafted_standard.iso"), false));
  uint32_t root_s, root_len, game_s, game_len, movie_s, movie_len;
  bool dir;
  ASSERT_EQ(disc_lookup("", &root_s, &root_len, &dir), 0);
  ASSERT_EQ(disc_lookup("PSP_GAME", &game_s, &game_len, &dir), 0);
  ASSERT_EQ(disc_lookup("psp_game\\usrdir/movie", &movie_s, &movie_len, &dir), 0);
  std::vector<DiscDirEntry> img = disc_list_dir(game_s, game_len);
  ASSERT_EQ(img.size(), 5u);
  EXPECT_EQ(img[1].name, "..");
  EXPECT_EQ(img[1].first_sector, root_s);
  EXPECT_EQ(img[2].name, "PARAM.SFO");
  EXPECT_EQ(disc_list_dir(movie_s, movie_len).size(), 2u);
  uint32_t lbn_s, lbn_size;
  EXPECT_TRUE(parse_lbn_path("disc0:/sce_lbn0x10_size0x800", &lbn_s, &lbn_size));
  char pvd[6] = {};
  EXPECT_EQ(disc_read(lbn_s, 1, pvd, 5), 5);
  EXPECT_STREQ(pvd, "CD001");

  // The store answers while open, even with the image open too.
  ASSERT_TRUE(open_installed_disc(box.path));
  std::vector<DiscDirEntry> st = disc_list_dir(game_s, 0);
  std::vector<std::string> names;
  for (const DiscDirEntry& e : st) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "PARAM.SFO", "SYSDIR", "USRDIR"}));
  EXPECT_EQ(st[1].first_sector, game_s);  // both carry the directory's own position
  EXPECT_TRUE(disc_list_dir(movie_s, 0).empty());
  uint64_t sectors = iso_size() / kSectorSize;
  char buf[64];
  EXPECT_EQ(disc_read(uint32_t(sectors), 0, buf, sizeof buf), 0);  // the image has 100 bytes there
  disc_close_all();
  EXPECT_FALSE(discfs_active());
  EXPECT_EQ(disc_read(0, 0, buf, 1), -1);
  EXPECT_EQ(discfs_read(game_s, 0, buf, 1), -1);  // the store itself, as the verifier reads it
  EXPECT_EQ(disc_lookup("PSP_GAME", &game_s, &game_len, &dir), -1);
}

bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); i++) Sleep(10);
  return done();
}

TEST(DiscImage, MemoryCopyServesOnlyItsOwnImage) {
  std::string a = image_bytes("crafted_standard.iso");
  std::string b = image_bytes("crafted_usrdir_only.iso");
  ASSERT_NE(a.substr(18 * 2048, 2048), b.substr(18 * 2048, 2048));
  ASSERT_TRUE(iso_open(testdata_utf8("crafted_standard.iso"), true));
  ASSERT_TRUE(iso_copy_status().present);
  ASSERT_TRUE(wait_until([] { return iso_copy_status().ready == iso_copy_status().total; }));
  std::string got(a.size(), '\0');
  EXPECT_EQ(iso_read(0, 0, got.data(), uint32_t(got.size())), int64_t(a.size()));
  EXPECT_EQ(got, a);
  // A read running past the end of the image is cut there, copy or no copy.
  EXPECT_EQ(iso_read(uint32_t(a.size() / 2048), 50, got.data(), 2048), int64_t(a.size() % 2048) - 50);
  disc_close_all();
  EXPECT_FALSE(iso_copy_status().present);
  // A path too long for the wide form gets no memory copy, if it opens at all.
  std::string long_path = HM_TESTDATA_DIR "/";
  while (long_path.size() < 1100) long_path += "./";
  if (iso_open(long_path + "crafted_standard.iso", true)) {
    EXPECT_FALSE(iso_copy_status().present);
  }
  disc_close_all();
  ASSERT_TRUE(iso_open(testdata_utf8("crafted_usrdir_only.iso"), false));
  std::string sector(2048, '\0');
  EXPECT_EQ(iso_read(18, 0, sector.data(), 2048), 2048);
  EXPECT_EQ(sector, b.substr(18 * 2048, 2048));
  EXPECT_EQ(iso_read(uint32_t(b.size() / 2048) - 1, 1000, sector.data(), 2048), 1048);  // short at the end
  disc_close_all();
  EXPECT_FALSE(iso_open(testdata_utf8("missing.iso"), true));
  EXPECT_FALSE(iso_open(HM_SOURCE_DIR "/README.md", true));
}

// HM_NO_ISO_CACHE is read once per process: checked in a child run of this program.
constexpr char kNoCopyChild[] = "HM_DISC_TEST_NO_COPY_CHILD";

TEST(DiscImage, NoCopySwitchLeavesEveryReadToTheFiles) {
  if (getenv(kNoCopyChild)) {
    ASSERT_NE(getenv("HM_NO_ISO_CACHE"), nullptr);
    std::string a = image_bytes("crafted_standard.iso");
    ASSERT_TRUE(iso_open(testdata_utf8("crafted_standard.iso"), true));
    EXPECT_FALSE(iso_copy_status().present) << "the image side made a copy";
    std::string got(a.size(), '\0');
    EXPECT_EQ(iso_read(0, 0, got.data(), uint32_t(got.size())), int64_t(a.size()));
    EXPECT_TRUE(got == a);
    disc_close_all();
    Sandbox box(L"nocopy");
    write_file(box.ext + L"A.BIN", "hello");
    write_file(box.ext + L"_disco.tsv", "#hallowmere-disco 1\n#setores 64\nD 20 2048 \nF 30 5 A.BIN\n");
    ASSERT_TRUE(open_installed_disc(box.path));
    EXPECT_FALSE(discfs_copy_status().present) << "the store made a copy";
    return;
  }
  ChildResult r = run_test_in_child("DiscImage.NoCopySwitchLeavesEveryReadToTheFiles",
                                    {{"HM_NO_ISO_CACHE", "1"}, {kNoCopyChild, "1"}});
  EXPECT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

TEST(DiscImage, SecondOpenWithoutCloseReadsItsOwnImage) {
  std::string b = image_bytes("crafted_usrdir_only.iso");
  ASSERT_TRUE(iso_open(testdata_utf8("crafted_standard.iso"), true));
  ASSERT_TRUE(wait_until([] { return iso_copy_status().ready == iso_copy_status().total; }));
  for (bool copy : {false, true}) {
    ASSERT_TRUE(iso_open(testdata_utf8("crafted_usrdir_only.iso"), copy));
    if (copy) {
      ASSERT_TRUE(wait_until([] { return iso_copy_status().ready == iso_copy_status().total; }));
    }
    EXPECT_EQ(iso_copy_status().present, copy);
    EXPECT_EQ(iso_size(), b.size());
    std::string sector(2048, '\0');
    EXPECT_EQ(iso_read(18, 0, sector.data(), 2048), 2048);
    EXPECT_EQ(sector, b.substr(18 * 2048, 2048)) << (copy ? "with" : "without") << " a copy of its own";
  }
  disc_close_all();
}

TEST(DiscStore, MemoryCopyMatchesTheFilesAndStopsOnClose) {
  Sandbox box(L"storecopy");
  std::wstring error;
  ASSERT_TRUE(install_iso(testdata("crafted_sharing.iso"), box.path, nullptr, nullptr, &error));
  std::string disc = image_bytes("crafted_sharing.iso");
  uint64_t sectors = disc.size() / kSectorSize;
  ASSERT_TRUE(open_installed_disc(box.path));
  if (discfs_copy_status().present) {
    ASSERT_TRUE(wait_until([] { return discfs_copy_status().ready == discfs_copy_status().total; }));
  }
  EXPECT_EQ(read_whole_disc(sectors), disc.substr(0, size_t(sectors) * kSectorSize));
  // Reopening while a copy may still be loading: the old one is let go safely.
  ASSERT_TRUE(open_installed_disc(box.path));
  ASSERT_TRUE(open_installed_disc(box.path));
  EXPECT_EQ(read_whole_disc(sectors), disc.substr(0, size_t(sectors) * kSectorSize));
  disc_close_all();
  EXPECT_FALSE(discfs_copy_status().present);
}

// A read on another thread paused inside its copy from the store's memory copy
// (a guard page on the copy), while the main thread closes the store.
struct PausedCopy {
  uint8_t* block = nullptr;
  size_t size = 0;
  std::atomic<DWORD> reader{0};
  HANDLE paused = nullptr, closing = nullptr;
  bool released_under_read = false;
};
PausedCopy g_paused;

// The memory copy of a one-file store: the region that holds exactly the file's bytes.
uint8_t* find_memory_copy(const std::string& bytes) {
  MEMORY_BASIC_INFORMATION m;
  for (uint8_t* at = nullptr; VirtualQuery(at, &m, sizeof m) == sizeof m;
       at = static_cast<uint8_t*>(m.BaseAddress) + m.RegionSize) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE && m.Protect == PAGE_READWRITE &&
        m.AllocationBase == m.BaseAddress && m.RegionSize == bytes.size() &&
        memcmp(m.BaseAddress, bytes.data(), bytes.size()) == 0)
      return static_cast<uint8_t*>(m.BaseAddress);
  }
  return nullptr;
}

bool region_released(const void* at) {
  MEMORY_BASIC_INFORMATION m;
  return VirtualQuery(at, &m, sizeof m) != sizeof m || m.State == MEM_FREE;
}

// On the reader's guard-page hit: hold the read (and the store's lock) until
// the close has released the copy, or for a bound when the close waits for the read.
LONG CALLBACK hold_read_during_close(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode != STATUS_GUARD_PAGE_VIOLATION || GetCurrentThreadId() != g_paused.reader)
    return EXCEPTION_CONTINUE_SEARCH;
  SetEvent(g_paused.paused);
  WaitForSingleObject(g_paused.closing, 10000);
  for (int ms = 0; ms < 1000 && !region_released(g_paused.block); ms++) Sleep(1);
  if (region_released(g_paused.block)) {
    // The copy would read freed memory: map zeros there so the case can report it.
    g_paused.released_under_read = true;
    VirtualAlloc(g_paused.block, g_paused.size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(DiscStore, CloseWaitsForAReadCopyingFromMemory) {
  Sandbox box(L"closeread");
  std::string bytes(64 << 10, '\0');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char(i * 131 + i / 251);
  write_file(box.ext + L"BIG.BIN", bytes);
  write_file(box.ext + L"_disco.tsv", "#hallowmere-disco 1\n#setores 64\nD 20 2048 \nF 30 65536 BIG.BIN\n");
  ASSERT_TRUE(open_installed_disc(box.path));
  ASSERT_TRUE(discfs_copy_status().present);
  ASSERT_TRUE(wait_until([] { return discfs_copy_status().ready == discfs_copy_status().total; }));
  g_paused.block = find_memory_copy(bytes);
  ASSERT_NE(g_paused.block, nullptr);
  g_paused.size = bytes.size();
  g_paused.released_under_read = false;
  g_paused.paused = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_paused.closing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(g_paused.block + 4096, 4096, PAGE_READWRITE | PAGE_GUARD, &old));
  void* handler = AddVectoredExceptionHandler(1, hold_read_during_close);
  std::string got(bytes.size(), '\0');
  int64_t read = 0;
  std::thread reader([&] {
    g_paused.reader = GetCurrentThreadId();
    read = disc_read(30, 0, got.data(), uint32_t(got.size()));
    g_paused.reader = 0;
  });
  bool paused = WaitForSingleObject(g_paused.paused, 10000) == WAIT_OBJECT_0;
  SetEvent(g_paused.closing);
  disc_close_all();
  reader.join();
  RemoveVectoredExceptionHandler(handler);
  CloseHandle(g_paused.paused);
  CloseHandle(g_paused.closing);
  ASSERT_TRUE(paused) << "the read never reached the memory copy";
  EXPECT_FALSE(g_paused.released_under_read) << "the close released the memory copy while a read copied from it";
  EXPECT_EQ(read, int64_t(bytes.size()));
  EXPECT_TRUE(got == bytes);
  EXPECT_FALSE(discfs_active());
}

// Bytes no two places of a file share, so a read from the wrong place shows.
std::string patterned(size_t n, int seed) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; i++) out[i] = char(i * 131 + i / 251 + seed);
  return out;
}

std::string flipped(std::string bytes) {
  for (char& c : bytes) c = char(~c);
  return bytes;
}

// A store of two files, A.BIN at sector 30 (6244 bytes) and B.BIN at sector 40
// (5000 bytes), whose memory copy loads them in that order.
struct TwoFileStore {
  Sandbox box;
  std::string a = patterned(6244, 1), b = patterned(5000, 7);
  explicit TwoFileStore(const wchar_t* leaf) : box(leaf) {
    write_file(box.ext + L"A.BIN", a);
    write_file(box.ext + L"B.BIN", b);
    write_file(box.ext + L"_disco.tsv",
               "#hallowmere-disco 1\n#setores 64\nD 20 2048 \nF 30 6244 A.BIN\nF 40 5000 B.BIN\n");
  }
};

// Once the memory copy holds the files, reads that start inside a file come from
// its place in the copy: the installed files are rewritten first, so a read that
// went to the file, or to the wrong place of the copy, shows other bytes.
TEST(DiscStore, ReadsInsideAFileComeFromItsPlaceInTheMemoryCopy) {
  TwoFileStore store(L"copyoffset");
  ASSERT_TRUE(open_installed_disc(store.box.path));
  ASSERT_TRUE(discfs_copy_status().present);
  ASSERT_TRUE(wait_until([] { return discfs_copy_status().ready == 2; }));
  write_file(store.box.ext + L"A.BIN", flipped(store.a));
  write_file(store.box.ext + L"B.BIN", flipped(store.b));
  struct Case {
    uint32_t sector, offset, len;
    std::string want;
  } cases[] = {
      {30, 1, 10, store.a.substr(1, 10)},
      {31, 7, 2048, store.a.substr(2048 + 7, 2048)},
      {30, 5000, 2000, store.a.substr(5000) + std::string(756, '\0')},  // the file ends inside its last sector
      {41, 100, 300, store.b.substr(2048 + 100, 300)},
      {40, 4097, 903, store.b.substr(4097)},
  };
  for (const Case& c : cases) {
    std::string got(c.len, 'x');
    EXPECT_EQ(disc_read(c.sector, c.offset, got.data(), c.len), int64_t(c.len)) << c.sector << "+" << c.offset;
    EXPECT_TRUE(got == c.want) << "sector " << c.sector << " offset " << c.offset;
  }
}

// A file the memory copy could not read whole (cut short after installing)
// stays out of the copy: once the file is whole again its reads come from it,
// not from the copy's half-filled place.
TEST(DiscStore, AFileTheCopyCouldNotReadWholeIsNotMarkedReady) {
  TwoFileStore store(L"copyshort");
  write_file(store.box.ext + L"A.BIN", store.a.substr(0, 3000));
  ASSERT_TRUE(open_installed_disc(store.box.path));
  ASSERT_TRUE(discfs_copy_status().present);
  // B.BIN is loaded after A.BIN: once one file is in, A.BIN has had its turn.
  ASSERT_TRUE(wait_until([] { return discfs_copy_status().ready >= 1; }));
  EXPECT_EQ(discfs_copy_status().ready, 1u);
  write_file(store.box.ext + L"A.BIN", store.a);
  std::string got(store.a.size(), 'x');
  EXPECT_EQ(disc_read(30, 0, got.data(), uint32_t(got.size())), int64_t(got.size()));
  EXPECT_TRUE(got == store.a) << "served from the copy's half-filled place";
}

// A data file cut below its index entry after installing: its missing bytes
// read as zeros, as the store has always served them, and the player is told
// once; a read that needs every byte of the file fails.
TEST(DiscStore, AnInstalledFileCutShortReadsAsZerosAndIsToldOnce) {
  TwoFileStore store(L"datashort");
  const std::string kept = store.a.substr(0, 3000);
  write_file(store.box.ext + L"A.BIN", kept);
  ASSERT_TRUE(open_installed_disc(store.box.path));
  std::string log = capture_stderr([&] {
    // The first read starts inside the file: the line still gives the file's whole size.
    for (uint32_t from : {1000u, 0u}) {
      std::string got(store.a.size() - from, 'x');
      EXPECT_EQ(disc_read(30, from, got.data(), uint32_t(got.size())), int64_t(got.size())) << from;
      EXPECT_TRUE(got == kept.substr(from) + std::string(store.a.size() - kept.size(), '\0')) << from;
    }
    std::string got(store.a.size(), 'x');
    EXPECT_EQ(disc_read_exact(30, 0, got.data(), uint32_t(store.a.size())), -1);
    EXPECT_EQ(disc_read_exact(30, 0, got.data(), uint32_t(kept.size())), int64_t(kept.size()));
    EXPECT_EQ(disc_read_exact(40, 0, got.data(), uint32_t(store.b.size())), int64_t(store.b.size()));
  });
  EXPECT_EQ(count_of(log, "[iso] arquivo instalado"), 1) << log;
  EXPECT_NE(log.find("[iso] arquivo instalado A.BIN tem 3000 de 6244 bytes: o que falta le como zeros; verifique a "
                     "instalacao ou instale o jogo de novo\n"),
            std::string::npos)
      << log;
}

TEST(DiscStore, HandlesBeyondEightFilesAndVanishedFiles) {
  Sandbox box(L"handles");
  std::string index = "#hallowmere-disco 1\n#setores 40\nD 20 2048 \n";
  for (int i = 0; i < 12; i++) {
    index += "F " + std::to_string(21 + i) + " 4 F" + std::to_string(i) + ".BIN\n";
    write_file(box.ext + L"F" + std::to_wstring(i) + L".BIN", "ab" + std::to_string(i % 10) + "z");
  }
  write_file(box.ext + L"_disco.tsv", index);
  SetEnvironmentVariableW(L"HM_NO_ISO_CACHE", L"1");  // may come too late; the reads below hold either way
  ASSERT_TRUE(open_installed_disc(box.path));
  for (int round = 0; round < 2; round++)
    for (int i = 0; i < 12; i++) {
      char buf[4];
      ASSERT_EQ(disc_read(21 + i, 0, buf, 4), 4);
      EXPECT_EQ(std::string(buf, 4), "ab" + std::to_string(i % 10) + "z");
    }
  disc_close_all();
  DeleteFileW((box.ext + L"F3.BIN").c_str());
  ASSERT_TRUE(open_installed_disc(box.path));
  char buf[4];
  EXPECT_EQ(disc_read(24, 0, buf, 4), -1);
  EXPECT_EQ(disc_read(25, 0, buf, 4), 4);
}

// Wine serves "\\?\UNC\server\share\" from the prefix's dosdevices\unc folder.
std::wstring wine_unc_folder() {
  wchar_t prefix[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || prefix[0] != L'/') return {};
  std::wstring dos = L"\\\\?\\Z:" + std::wstring(prefix) + L"\\dosdevices\\unc\\";
  std::replace(dos.begin(), dos.end(), L'/', L'\\');
  return exists(dos.substr(0, dos.size() - 4)) ? dos : std::wstring{};
}

TEST(HostPath, UncServerAndShareAreNeverCreated) {
  std::wstring unc = wine_unc_folder();
  if (unc.empty()) GTEST_SKIP() << "no Wine prefix to serve UNC paths from";
  bool made_unc = !exists(unc) && CreateDirectoryW(unc.c_str(), nullptr);
  remove_tree(unc + L"hmsrv\\");
  ASSERT_TRUE(make_dirs(unc + L"hmsrv\\share\\"));
  // Below an existing share every missing folder is created.
  EXPECT_TRUE(make_dirs(L"\\\\?\\UNC\\hmsrv\\share\\a\\b\\"));
  EXPECT_TRUE(exists(unc + L"hmsrv\\share\\a\\b"));
  // A server or share that is not there is not made up.
  EXPECT_FALSE(make_dirs(L"\\\\?\\UNC\\hmsrv\\noshare\\a"));
  EXPECT_FALSE(make_dirs(L"\\\\?\\UNC\\hmnosrv\\share\\a"));
  EXPECT_FALSE(exists(unc + L"hmsrv\\noshare"));
  EXPECT_FALSE(exists(unc + L"hmnosrv"));
  remove_tree(unc + L"hmsrv\\");
  remove_tree(unc + L"hmnosrv\\");
  if (made_unc) RemoveDirectoryW(unc.c_str());
}

// A folder spelled with forward slashes (as a launcher or a user may type it)
// names the same folder once in its "\\?\" form: created there, found there.
TEST(HostPath, ForwardSlashesNameTheSameFolder) {
  Sandbox box(L"slashes");
  std::wstring slashed = box.path;
  for (wchar_t& c : slashed)
    if (c == L'\\') c = L'/';
  const std::wstring spellings[] = {slashed + L"/a/b", slashed + L"/a/b/", box.path + L"\\a/b"};
  for (const std::wstring& spelling : spellings) {
    std::wstring ext = extended_folder(spelling);
    EXPECT_EQ(ext, box.ext + L"a\\b\\") << wide_to_utf8(spelling);
    EXPECT_TRUE(make_dirs(ext)) << wide_to_utf8(spelling);
    EXPECT_TRUE(exists(box.ext + L"a\\b")) << wide_to_utf8(spelling);
    remove_tree(box.ext + L"a\\");
  }
}

TEST(DiscInstall, CommandLineModes) {
  Sandbox box(L"mode");
  std::wstring image = testdata("crafted_standard.iso");
  EXPECT_EQ(default_install_folder(image), exe_dir() + L"jogo_QXEZ72940");
  // A serial of path characters is no serial: the current game's folder, inside the program folder.
  EXPECT_EQ(default_install_folder(testdata("serial_path.iso")), exe_dir() + game_folder_name(game_id()));
  EXPECT_EQ(run_install_mode(true, image, box.path), 1);  // nothing installed yet
  EXPECT_EQ(run_install_mode(false, image, box.path), 0);
  EXPECT_EQ(run_install_mode(true, image, box.path), 0);
  EXPECT_EQ(run_install_mode(true, testdata("crafted_usrdir_only.iso"), box.path), 1);
}

}  // namespace
