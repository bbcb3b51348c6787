// Windows side of the shared host helpers, run under Wine.
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <string>

#include "runtime/host_helpers.h"

namespace {

// Joins the UTF-8 test data folder and the name with a forward slash, which Windows path calls
// accept like a backslash.
std::wstring testdata(const wchar_t* name) { return utf8_to_wide(HM_TESTDATA_DIR "/") + name; }

// GetTempPathW returns a path that ends in a backslash, so the leaf is appended directly.
// CreateDirectoryW fails when the folder already exists, and that result is ignored, so repeated
// calls with the same leaf reuse one folder.
std::wstring temp_dir(const wchar_t* leaf) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::wstring dir = std::wstring(base) + leaf;
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

// Opening with "wb" truncates an existing file. ASSERT_NE in a void helper returns only from this
// helper, so the calling test keeps running after the failure is recorded.
void write_file(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

long long file_size(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  // The high half is widened before the shift so the shift is done in 64 bits. A file of 5 bytes
  // gives 0 << 32 | 5 = 5. Unreadable attributes give -1.
  return (long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
}

// Captures what a block writes to one of the C streams.
std::string capture(FILE* stream, const std::function<void()>& body) {
  // Each call overwrites the same out.txt. The redirection is done at descriptor level, so
  // anything the body writes through the stream's descriptor lands in the file.
  std::wstring path = temp_dir(L"hm_capture") + L"\\out.txt";
  // Without this flush, text buffered before the capture would be written into the file.
  fflush(stream);
  int fd = _fileno(stream);
  // A duplicate of the original descriptor is kept so the stream can be pointed back at its real
  // target afterwards.
  int saved = _dup(fd);
  FILE* f = _wfopen(path.c_str(), L"wb");
  _dup2(_fileno(f), fd);
  body();
  // Text still buffered from the body must reach the file before the descriptor is restored, or it
  // would go to the real stream.
  fflush(stream);
  _dup2(saved, fd);
  // The saved duplicate is closed once it has been copied back, so each capture uses no extra
  // descriptor afterwards.
  _close(saved);
  fclose(f);
  // The file is reopened for reading only after fclose has written everything out.
  f = _wfopen(path.c_str(), L"rb");
  std::string text;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  return text;
}

TEST(HostHelpersWin, ExeDirAndIniPath) {
  std::wstring dir = exe_dir();
  ASSERT_FALSE(dir.empty());
  // exe_dir must end in a separator, so a file name can be appended directly, as with the
  // executable's own name below.
  EXPECT_TRUE(dir.back() == L'\\' || dir.back() == L'/');
  EXPECT_NE(GetFileAttributesW((dir + L"test_host_helpers_win.exe").c_str()), INVALID_FILE_ATTRIBUTES);

  // SetEnvironmentVariableW clears the process copy and _wputenv with an empty value clears the C
  // runtime copy. With both cleared, ini_path falls back to the ini file next to the program.
  SetEnvironmentVariableW(L"HM_INI", nullptr);
  _wputenv(L"HM_INI=");
  EXPECT_EQ(ini_path(), dir + L"hallowmere_vantor.ini");
  _wputenv(L"HM_INI=C:\\x\\mine.ini");
  // A set HM_INI is returned verbatim, with no check that the file exists.
  EXPECT_EQ(ini_path(), L"C:\\x\\mine.ini");
  // Cleared again so no later test sees this value.
  _wputenv(L"HM_INI=");
}

TEST(HostHelpersWin, Utf8Conversions) {
  // The text holds characters of two, three and four UTF-8 bytes. The last one is a surrogate pair
  // in UTF-16.
  std::wstring wide = L"Ca\u00e7a \u4e16\u754c \U0001F600";
  std::string utf8 = wide_to_utf8(wide);
  // The literal is split because a hex escape would swallow the following 'a', which is also a hex
  // digit.
  EXPECT_EQ(utf8, "Ca\xc3\xa7" "a \xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x98\x80");
  EXPECT_EQ(utf8_to_wide(utf8), wide);
  EXPECT_EQ(wide_to_utf8(L""), "");
  EXPECT_EQ(utf8_to_wide(""), L"");
  // The system converter does not reject malformed input: it substitutes U+FFFD.
  EXPECT_EQ(utf8_to_wide("a\xff" "b"), L"a\ufffd" "b");
  // A lone high surrogate also becomes U+FFFD, which is the three bytes EF BF BD in UTF-8.
  EXPECT_EQ(wide_to_utf8(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a\xef\xbf\xbd" "b");
}

TEST(HostHelpersWin, SerialFromFolderAndImage) {
  std::wstring dir = temp_dir(L"hm_serial_folder");
  // The file is deleted first so the missing-file case gives an empty serial even after an earlier
  // run.
  DeleteFileW((dir + L"\\UMD_DATA.BIN").c_str());
  EXPECT_EQ(installed_serial(dir), "");
  // The serial is the text before the first '|'.
  write_file(dir + L"\\UMD_DATA.BIN", "QXEZ-72940|0000000000000000|0001|G");
  EXPECT_EQ(installed_serial(dir), "QXEZ-72940");
  // Only 63 bytes are read: a bar beyond them is not seen.
  write_file(dir + L"\\UMD_DATA.BIN", std::string(70, 'x') + "|");
  EXPECT_EQ(installed_serial(dir), "");

  // The installer writes through "\\?\" paths, so a folder path past MAX_PATH
  // installs; it must read back the same way on a Windows without long paths.
  std::wstring deep = std::wstring(L"\\\\?\\") + dir;
  // deep_plain names the same folders without the "\\?\" prefix. Only the prefixed path is used to
  // create them.
  std::wstring deep_plain = dir;
  for (wchar_t leaf : {L'a', L'b', L'c'}) {
    deep += L"\\" + std::wstring(100, leaf);
    deep_plain += L"\\" + std::wstring(100, leaf);
    CreateDirectoryW(deep.c_str(), nullptr);
  }
  // 13 is the length of "\UMD_DATA.BIN". Three leaves of 101 characters each already push the
  // plain path past MAX_PATH.
  ASSERT_GT(deep_plain.size() + 13, size_t(MAX_PATH));
  write_file(deep + L"\\UMD_DATA.BIN", "QXEZ-72940|0000000000000000|0001|G");
  EXPECT_EQ(installed_serial(deep_plain), "QXEZ-72940");
  EXPECT_EQ(installed_serial_path(deep_plain), deep + L"\\UMD_DATA.BIN");
  // "x\.." is resolved and the trailing separator is not doubled. The prefix is added even to a
  // path that fits in MAX_PATH.
  EXPECT_EQ(installed_serial_path(dir + L"\\x\\..\\"), std::wstring(L"\\\\?\\") + dir + L"\\UMD_DATA.BIN");

  EXPECT_EQ(iso_serial(testdata(L"serial.iso")), "QXEZ-72940");
  EXPECT_EQ(iso_serial(testdata(L"no_bar.iso")), "");
  // An image with no bar, a file that is not an image, and a missing file all give an empty
  // serial.
  EXPECT_EQ(iso_serial(dir + L"\\UMD_DATA.BIN"), "");  // not an image
  EXPECT_EQ(iso_serial(dir + L"\\missing.iso"), "");
}

TEST(HostHelpersWin, WideFolderNames) {
  // Only QXEZ-72940 gets a folder with the compact serial. Any other serial, and the empty one,
  // gives "jogo". serial_compact drops the hyphen.
  EXPECT_EQ(game_folder_name("QXEZ-72940"), L"jogo_QXEZ72940");
  EXPECT_EQ(game_folder_name("QXEZ-38152"), L"jogo");
  EXPECT_EQ(game_folder_name(""), L"jogo");
  EXPECT_EQ(serial_compact("QXEZ-72940"), L"QXEZ72940");
}

TEST(HostHelpersWin, MutexNameIsCaseBlind) {
  EXPECT_EQ(save_folder_mutex_name(L"C:\\Games\\HM\\"), L"Local\\HallowmereVantor_14923cd2");
  // Case is ignored when the name is hashed, so spellings of one folder that differ only in case
  // share a mutex.
  EXPECT_EQ(save_folder_mutex_name(L"c:\\games\\hm\\"), save_folder_mutex_name(L"C:\\GAMES\\HM\\"));
  EXPECT_EQ(save_folder_mutex_name(L""), L"Local\\HallowmereVantor_811c9dc5");
}

// The working folder as the save-folder mutex is named from it. (A folder longer
// than MAX_PATH cannot be tried here: Wine corrupts its process with one.)
TEST(HostHelpersWin, WorkingFolder) {
  wchar_t full[MAX_PATH];
  ASSERT_GT(GetFullPathNameW(L".", MAX_PATH, full, nullptr), 0u);
  // GetFullPathNameW(".") gives the working folder without a trailing backslash, and
  // current_folder must match it exactly.
  EXPECT_EQ(current_folder(), full);
}

TEST(HostHelpersWin, AbsolutePaths) {
  std::wstring cwd = current_folder();
  // A relative name is joined to the working folder with a backslash, ".." is resolved, and an
  // empty path stays empty.
  EXPECT_EQ(absolute_path(L"jogo_QXEZ72940"), cwd + L"\\jogo_QXEZ72940");
  EXPECT_EQ(absolute_path(L"C:\\a\\b\\..\\c"), L"C:\\a\\c");
  EXPECT_EQ(absolute_path(L""), L"");
}

TEST(HostHelpersWin, GameIdStartsAsSibling) {
  EXPECT_EQ(game_id(), "QXEZ-38152");
  set_game_id("QXEZ-72940");
  EXPECT_EQ(game_id(), "QXEZ-72940");
  // The initial id is restored because game_id is shared by every later test in this process.
  set_game_id("QXEZ-38152");
}

TEST(HostHelpersWin, WriteBmp) {
  std::wstring path = temp_dir(L"hm_bmp") + L"\\x.bmp";
  // The callback gets the row index and its buffer. Three pixels of 3 bytes are 9 bytes, padded to
  // 12 because BMP rows are multiples of 4. With the 54-byte header and 5 rows, the file is 54 +
  // 60 = 114 bytes.
  ASSERT_TRUE(write_bmp24(path, 3, 5, [](int y, uint8_t* row) { row[0] = uint8_t(y); }));
  EXPECT_EQ(file_size(path), 54 + 12 * 5);
  // Missing parent folders are not created, so the write reports failure.
  EXPECT_FALSE(write_bmp24(temp_dir(L"hm_bmp") + L"\\no\\such\\dir\\x.bmp", 3, 5, [](int, uint8_t*) {}));
}

TEST(HostHelpersWin, DiagFileNextToProgram) {
  std::wstring diag = exe_dir() + L"diag.txt";
  // Spaces around '=' are accepted. The line starting with '#' is ignored, and the bare
  // "phase_lock" line has no value, so phase_lock keeps the default 5 passed in.
  write_file(diag, "d3d_latency = 2\n#phase_lock=1\nphase_lock\n");
  bool mode = diag_mode();
  int latency = diag_value("d3d_latency", -1);
  int lock = diag_value("phase_lock", 5);
  // The values are read before the file is deleted, so the later calls show the contents were kept
  // from the first read.
  DeleteFileW(diag.c_str());
  EXPECT_TRUE(mode);
  EXPECT_EQ(latency, 2);
  EXPECT_EQ(lock, 5);
  // Read once: the file's removal changes nothing.
  EXPECT_TRUE(diag_mode());
  EXPECT_EQ(diag_value("d3d_latency", -1), 2);
}

TEST(HostHelpersWin, Printers) {
  double map[2] = {0.3, 0.7};
  // The map acts as a start and a span: 0.0 prints 0.3 + 0.0 * 0.7 = 0.300, and 1.0 prints 1.000.
  // 0.0001 maps to 0.30007, which rounds to the same thousandth, so nothing is printed for it.
  std::string out = capture(stdout, [&] {
    progress_stdout(0.0, L"a", map);
    progress_stdout(0.0001, L"same thousandth", map);
    progress_stdout(1.0, L"b", map);
    // Out-of-range values are clamped to 1.000 and 0.000. Null text leaves nothing after the
    // space.
    print_progress(1.5, nullptr);
    print_progress(-1, L"low");
    print_line(L"plain \u00e9");
  });
  EXPECT_EQ(out, "progress 0.300 a\nprogress 1.000 b\nprogress 1.000 \nprogress 0.000 low\nplain \xc3\xa9\n");

  // The percent is printed right-aligned in three columns. 0.004 rounds to the 0% already shown
  // and is dropped, but log_prepare repeats identical lines.
  std::string err = capture(stderr, [&] {
    log_install_progress(0.0, L"start", nullptr);
    log_install_progress(0.004, L"still zero", nullptr);
    log_install_progress(0.5, L"half", nullptr);
    log_prepare(0.5, L"text", nullptr);
    log_prepare(0.5, L"text", nullptr);
  });
  EXPECT_EQ(err, "[instalar]   0% start\n[instalar]  50% half\n[prepare] text\n[prepare] text\n");
}

}  // namespace
