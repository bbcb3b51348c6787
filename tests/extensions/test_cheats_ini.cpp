// Where cheats.ini lies: beside the settings file, whichever separator it uses.
#include <gtest/gtest.h>

#include "extensions/cheats.h"

// The file name after the last backslash or slash, whichever comes later, is replaced by
// cheats.ini. A path with no separator, even an empty one, gives just cheats.ini, and a path
// ending in a separator keeps all of it as the folder.
TEST(CheatsIniPath, BesideTheSettingsFile) {
  const struct {
    const wchar_t* settings;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\Games\\Hallowmere\\hallowmere.ini", L"C:\\Games\\Hallowmere\\cheats.ini"},
      {L"C:/Games/Hallowmere/hallowmere.ini", L"C:/Games/Hallowmere/cheats.ini"},
      {L"C:\\a/b\\settings.ini", L"C:\\a/b\\cheats.ini"},
      {L"settings.ini", L"cheats.ini"},
      {L"", L"cheats.ini"},
      {L"dir\\", L"dir\\cheats.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(cheats_ini_path_beside(c.settings), c.expected);
}
