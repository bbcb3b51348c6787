// The translator driver against a stand-in child (tools\python\python.exe built
// from fake_translator.c).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "runtime/translator_driver.h"
#include "support/host_files.h"

namespace {

// Opens in binary mode so the bytes land exactly as written, "\r\n" included; the ASSERT returns
// only from this helper, and the test carries on after a failed open.
void write_file(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Reads the whole file in 4096-byte pieces until fread returns 0; a file that cannot be opened
// gives "(missing)", the value the tests compare with to prove a file was removed or never
// written, while an empty file gives "".
std::string read_all(const std::wstring& path) {
  std::string text;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return "(missing)";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  return text;
}

// Records every progress callback in call order; run_translator receives fn plus &p as its user
// pointer, and fn casts it back.
struct Progress {
  std::vector<std::pair<double, std::wstring>> calls;
  static void fn(double f, const wchar_t* text, void* user) {
    // The text is copied into a std::wstring, so the record outlives the buffer the caller passed.
    static_cast<Progress*>(user)->calls.push_back({f, text});
  }
};

class TranslatorDriver : public ::testing::Test {
 protected:
  // Each test starts from the same files next to the test program: the script, two module tables,
  // a version file with trailing whitespace, no gen folder and HM_TOOLS set.
  void SetUp() override {
    dir = exe_dir();
    CreateDirectoryW((dir + L"tools\\translator").c_str(), nullptr);
    write_file(dir + L"tools\\translator\\build_modules.py", "# stand-in\n");
    // Three lines here are modules and the rest are comments or blank, which gives the 1/3, 2/3
    // and 3/3 progress steps; the file name carries the serial without its dash.
    write_file(dir + L"tools\\translator\\modules_QXEZ72940.tsv", "BOOT\tx\n#comment\n\nFIELD\tx\n#c2\nTITLE\tx\n");
    // Left empty: the empty-serial run reports one module, matching count_table_modules("") == 1.
    write_file(dir + L"tools\\translator\\modules.tsv", "");
    // The trailing space and CRLF are trimmed, which is why the version string reads "v42|..."
    // with nothing in between.
    write_file(dir + L"tools\\translator_version.txt", "v42 \r\n");
    // Removing gen makes every test begin with no stamp and no module list, so nothing from an
    // earlier test looks up to date.
    remove_host_tree(dir + L"gen");
    // Set before each run, so a child reporting HM_TOOLS=(unset) shows that the driver drops the
    // variable from the child's environment.
    SetEnvironmentVariableW(L"HM_TOOLS", L"should be removed");
  }
  std::wstring dir;
};

// Only QXEZ-72940 gets its own folder under gen, named without the dash; another serial or an
// empty one uses gen itself. Being up to date needs a matching stamp, a module list that is a
// file, the same serial and the same version text.
TEST_F(TranslatorDriver, FoldersAndStaleness) {
  EXPECT_EQ(gen_dir("QXEZ-72940"), dir + L"gen\\QXEZ72940\\");
  EXPECT_EQ(gen_dir("QXEZ-38152"), dir + L"gen\\");
  EXPECT_EQ(gen_dir(""), dir + L"gen\\");
  EXPECT_EQ(translator_version_string("QXEZ-72940"), "v42|QXEZ-72940");
  EXPECT_FALSE(translation_up_to_date("QXEZ-72940"));

  std::wstring gen = gen_dir("QXEZ-72940");
  CreateDirectoryW((dir + L"gen").c_str(), nullptr);
  CreateDirectoryW(gen.c_str(), nullptr);
  write_file(gen + L"translated.stamp", "v42|QXEZ-72940\n");  // a trailing newline still matches
  EXPECT_FALSE(translation_up_to_date("QXEZ-72940"));       // no module list yet
  CreateDirectoryW((gen + L"modulos.tsv").c_str(), nullptr);
  EXPECT_FALSE(translation_up_to_date("QXEZ-72940"));  // a folder is not a module list
  RemoveDirectoryW((gen + L"modulos.tsv").c_str());
  write_file(gen + L"modulos.tsv", "BOOT\tSYSDIR/BOOT.BIN\n");
  EXPECT_TRUE(translation_up_to_date("QXEZ-72940"));
  // The stamp names QXEZ-72940, so asking about another serial counts as stale even with the same
  // files present.
  EXPECT_FALSE(translation_up_to_date("QXEZ-11111"));
  // Changing only the version text makes the stamp old; nothing under gen changed.
  write_file(dir + L"tools\\translator_version.txt", "v43");
  EXPECT_FALSE(translation_up_to_date("QXEZ-72940"));
}

// With HM_FAKE_MODE=ok every module is announced; the driver reports the header at 0, each module
// with the fraction finished before it (BOOT at 0, FIELD at 1/3, TITLE at 2/3), then Done at 1.0.
TEST_F(TranslatorDriver, SuccessfulRun) {
  SetEnvironmentVariableW(L"HM_FAKE_MODE", L"ok");
  Progress p;
  std::wstring error;
  ASSERT_TRUE(run_translator("QXEZ-72940", L"C:\\game folder", Progress::fn, &p, &error)) << wide_to_utf8(error);
  std::vector<std::pair<double, std::wstring>> expected = {
      {0.0, L"Translating the game code (first run only)..."},
      {0.0, L"Translating BOOT (1/3)..."},
      {1.0 / 3, L"Translating FIELD (2/3)..."},
      {2.0 / 3, L"Translating TITLE (3/3)..."},
      {1.0, L"Done"},
  };
  EXPECT_EQ(p.calls, expected);
  // The stamp is written without a trailing newline and then reads as up to date.
  EXPECT_EQ(read_all(gen_dir("QXEZ-72940") + L"translated.stamp"), "v42|QXEZ-72940");
  EXPECT_TRUE(translation_up_to_date("QXEZ-72940"));

  // Written by the child when it starts, holding its command line, working folder and the
  // environment variables checked below.
  std::string start = read_all(dir + L"tools\\fake_start.txt");
  // Both the interpreter and the script are quoted, since the program folder may contain spaces;
  // -u asks Python for unbuffered output.
  EXPECT_NE(start.find("cmd=\"" + wide_to_utf8(dir) + "tools\\python\\python.exe\" -u \"" + wide_to_utf8(dir) +
                       "tools\\translator\\build_modules.py\"\n"),
            std::string::npos)
      << start;
  EXPECT_NE(start.find("cwd=" + wide_to_utf8(dir) + "tools\n"), std::string::npos) << start;
  // The game folder arrives verbatim, its space intact.
  EXPECT_NE(start.find("HM_JOGO=C:\\game folder\n"), std::string::npos);
  // HM_VER carries the serial without its dash.
  EXPECT_NE(start.find("HM_VER=QXEZ72940\n"), std::string::npos);
  EXPECT_NE(start.find("HM_TOOLS=(unset)\n"), std::string::npos);
  // PYTHONIOENCODING makes Python write its output as UTF-8.
  EXPECT_NE(start.find("PYTHONIOENCODING=utf-8\n"), std::string::npos);
}

// A relative game folder is made absolute against the current folder before it reaches the child.
TEST_F(TranslatorDriver, RelativeGameFolderReachesTheChildWhole) {
  SetEnvironmentVariableW(L"HM_FAKE_MODE", L"ok");
  ASSERT_TRUE(run_translator("QXEZ-72940", L"jogo_QXEZ72940", nullptr, nullptr, nullptr));
  std::string start = read_all(dir + L"tools\\fake_start.txt");
  EXPECT_NE(start.find("HM_JOGO=" + wide_to_utf8(current_folder()) + "\\jogo_QXEZ72940\n"), std::string::npos)
      << start;
}

// An empty serial uses gen itself, leaves HM_VER unset in the child, and stamps "v42|" with
// nothing after the bar.
TEST_F(TranslatorDriver, SiblingDiscUsesGenAndNoVersion) {
  SetEnvironmentVariableW(L"HM_FAKE_MODE", L"ok");
  Progress p;
  ASSERT_TRUE(run_translator("", L"C:\\g", Progress::fn, &p, nullptr));
  // Index 1 is the first module line; index 0 is the header.
  EXPECT_EQ(p.calls[1].second, L"Translating BOOT (1/1)...");  // an empty table counts as one module
  EXPECT_NE(read_all(dir + L"tools\\fake_start.txt").find("HM_VER=(unset)\n"), std::string::npos);
  EXPECT_EQ(read_all(dir + L"gen\\translated.stamp"), "v42|");
}

// Each mode makes the run fail in its own way; the message carries the child's error text when
// there is one, and an unsupported serial is refused before anything runs.
TEST_F(TranslatorDriver, Failures) {
  struct Case {
    const wchar_t* mode;
    const char* serial;
    const wchar_t* message;
    bool ran;  // false: refused before anything was started or removed
  } cases[] = {
      {L"fail", "QXEZ-72940", L"The translator failed: Traceback: something broke (see the log in logs\\).", true},
      {L"nolist", "QXEZ-72940", L"The translator failed: no modules were written (see the log in logs\\).", true},
      {L"silent", "QXEZ-72940", L"The translator failed (see the log in logs\\).", true},
      {L"ok", "QXEZ-99999", L"This game version (QXEZ-99999) is not supported by this release yet.", false},
  };
  // All cases share one gen folder, so each case rewrites the list and the stamp first.
  for (const Case& c : cases) {
    SetEnvironmentVariableW(L"HM_FAKE_MODE", c.mode);
    std::wstring gen = gen_dir(c.serial);
    // A module list and a stamp of an earlier translation are there: they do
    // not make a run that wrote nothing pass, now or at the next start.
    CreateDirectoryW((dir + L"gen").c_str(), nullptr);
    CreateDirectoryW(gen.c_str(), nullptr);
    write_file(gen + L"modulos.tsv", "OLD\tSYSDIR/BOOT.BIN\n");
    // The stamp holds exactly the current version string, so it would pass on its own if the
    // driver left it in place.
    write_file(gen + L"translated.stamp", translator_version_string(c.serial));
    std::wstring error;
    EXPECT_FALSE(run_translator(c.serial, L"C:\\g", nullptr, nullptr, &error));
    EXPECT_EQ(error, c.message);
    // Only runs that started must have removed the stamp; the refused serial touched nothing, so
    // its stamp is not checked.
    if (c.ran) {
      EXPECT_EQ(read_all(gen + L"translated.stamp"), "(missing)");
    }
  }
}

// The second call, with mode fail and the translation current, returns true and starts no child,
// which the missing start file shows.
TEST_F(TranslatorDriver, LockedRunTranslatesOnlyWhatIsStale) {
  SetEnvironmentVariableW(L"HM_FAKE_MODE", L"ok");
  ASSERT_TRUE(run_translator_locked("QXEZ-72940", L"C:\\g", nullptr, nullptr, nullptr));
  EXPECT_TRUE(translation_up_to_date("QXEZ-72940"));
  // A copy that waited for the lock finds the translation done and starts nothing.
  SetEnvironmentVariableW(L"HM_FAKE_MODE", L"fail");
  // Deleting the start file makes its absence afterwards the proof that no child ran.
  DeleteFileW((dir + L"tools\\fake_start.txt").c_str());
  EXPECT_TRUE(run_translator_locked("QXEZ-72940", L"C:\\g", nullptr, nullptr, nullptr));
  EXPECT_EQ(read_all(dir + L"tools\\fake_start.txt"), "(missing)");
  // Stale again: it runs, and the failure comes back.
  write_file(dir + L"tools\\translator_version.txt", "v43");
  std::wstring error;
  EXPECT_FALSE(run_translator_locked("QXEZ-72940", L"C:\\g", nullptr, nullptr, &error));
  EXPECT_NE(read_all(dir + L"tools\\fake_start.txt"), "(missing)");
}

// With the script gone the run fails with a message naming both pieces the release must contain.
TEST_F(TranslatorDriver, MissingTranslator) {
  DeleteFileW((dir + L"tools\\translator\\build_modules.py").c_str());
  std::wstring error;
  EXPECT_FALSE(run_translator("QXEZ-72940", L"C:\\g", nullptr, nullptr, &error));
  EXPECT_EQ(error,
            L"The translator is missing (tools\\python, tools\\translator\\build_modules.py): extract the whole "
            L"release zip.");
}

}  // namespace
