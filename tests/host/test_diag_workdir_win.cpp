// The session's working-folder step: the save folder ms0\ beside the program
// is copied whole, nested folders and all, into the session folder, so a bug
// report carries the saves as they were when the run began; the log names the
// working folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/diag_session.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;

TEST(DiagWorkdir, TheSaveFolderIsCopiedWholeIntoTheSession) {
  const fs::path root = fs::current_path() / "workdir_case";
  remove_host_tree(root);
  fs::create_directories(root / "logs");
  ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
  _putenv_s("HM_LOG_DIR", (root / "logs").string().c_str());
  // Relative paths, at three depths, as the game's saves lie.
  const struct {
    const char* path;
    std::string bytes;
  } files[] = {
      {"ms0/leia.txt", "topo"},
      {"ms0/PSP/SYSTEM/config.bin", std::string("\x00\x01\x02", 3)},
      {"ms0/PSP/SAVEDATA/GAME00001/DATA.BIN", std::string(70000, '\x5A')},
      {"ms0/PSP/SAVEDATA/GAME00001/ICON0.PNG", "png"},
      {"ms0/PSP/SAVEDATA/GAME00002/DATA.BIN", "segundo"},
  };
  for (const auto& f : files) write_host_file(root / f.path, f.bytes);
  fs::create_directories(root / "ms0/PSP/GAME");  // an empty folder comes along too

  diag_session_start();
  ASSERT_NE(g_log_file, nullptr);
  diag_workdir();
  diag_finish();

  const fs::path copy = session_prefix() + "_ms0";
  for (const auto& f : files) {
    const fs::path copied = copy / fs::path(f.path).lexically_relative("ms0");
    EXPECT_TRUE(fs::is_regular_file(copied)) << copied;
    EXPECT_EQ(read_host_file(copied), f.bytes) << copied;
  }
  EXPECT_TRUE(fs::is_directory(copy / "PSP/GAME"));
  EXPECT_EQ(read_host_file(root / "ms0/PSP/SAVEDATA/GAME00002/DATA.BIN"), "segundo") << "the saves themselves stay";
  EXPECT_TRUE(fs::exists(session_prefix() + ".inputs"));
  EXPECT_NE(read_host_file(session_prefix() + ".log").find("[diag] pasta de trabalho (ms0/ fica aqui): " + root.string()),
            std::string::npos)
      << read_host_file(session_prefix() + ".log");
}

}  // namespace
