// Command-line reading and the save-folder mutex name.
#include <gtest/gtest.h>

#include "runtime/command_line.h"

namespace {

// Puts a program name in front of the given arguments and builds the raw line by following each
// argument with a space, unquoted, so both inputs to parse_command_line say the same thing.
CommandLine parse(std::vector<std::wstring> args) {
  args.insert(args.begin(), L"HallowmereVantor.exe");
  std::wstring raw;
  for (const auto& a : args) raw += a + L" ";
  return parse_command_line(args, raw);
}

// Each case lists the arguments after the program name and every field expected from them. The
// rows show that a later option overrides an earlier one, an option at the end with no value
// changes nothing, the value after an option is taken as it stands even when it starts with "--",
// "--game=" works as well as a separate value, and option names are matched case-sensitively.
TEST(CommandLine, Table) {
  struct Case {
    std::vector<std::wstring> args;
    bool prepare;
    std::wstring game, data;
    // Held as bytes: the wide path with é is expected back in UTF-8, as C3 A9.
    std::string iso;
    DiscMode mode;
    std::wstring image, target;
  } cases[] = {
      {{L"--dados", L"D:\\jogo", L"--iso"}, false, L"", L"D:\\jogo", "", DiscMode::none, L"", L""},
      {{L"--install", L"a.iso", L"--verify"}, false, L"", L"", "", DiscMode::install, L"a.iso", L""},
      {{L"--install", L"a.iso", L"E:\\dest"}, false, L"", L"", "", DiscMode::install, L"a.iso", L"E:\\dest"},
      {{L"--install", L"a.iso", L"E:\\dest", L"--verify", L"b.iso"}, false, L"", L"", "", DiscMode::verify, L"b.iso",
       L""},
      {{L"--instalar", L"a.iso"}, false, L"", L"", "", DiscMode::install, L"a.iso", L""},
      {{L"--verificar", L"a.iso"}, false, L"", L"", "", DiscMode::verify, L"a.iso", L""},
      {{L"--instalar"}, false, L"", L"", "", DiscMode::none, L"", L""},
      {{L"--verify", L"--data", L"x"}, false, L"", L"", "", DiscMode::verify, L"--data", L"x"},
      {{L"--prepare", L"--game=g.iso"}, true, L"g.iso", L"", "", DiscMode::none, L"", L""},
      {{L"--game", L"a", L"--game", L"b", L"--prepare"}, true, L"b", L"", "", DiscMode::none, L"", L""},
      {{L"--iso", L"C:\\\u00e9.iso", L"--unknown", L"--data", L"f", L"--dados", L"g"},
       false, L"", L"g", "C:\\\xc3\xa9.iso", DiscMode::none, L"", L""},
      {{L"--DATA", L"x", L"--game"}, false, L"", L"", "", DiscMode::none, L"", L""},
  };
  for (const Case& c : cases) {
    CommandLine cl = parse(c.args);
    std::string where = "case starting " + std::to_string(c.args.size()) + " args";
    EXPECT_EQ(cl.prepare, c.prepare) << where;
    EXPECT_EQ(cl.game, c.game) << where;
    EXPECT_EQ(cl.data, c.data) << where;
    EXPECT_EQ(cl.iso, c.iso) << where;
    EXPECT_EQ(cl.disc_mode, c.mode) << where;
    EXPECT_EQ(cl.disc_image, c.image) << where;
    EXPECT_EQ(cl.disc_target, c.target) << where;
  }
}

// This flag is searched for in the raw line, not the argument list: it is found inside a quoted
// longer token, and "--prepare" alone does not set it.
TEST(CommandLine, PrepareTexturesAnywhereInTheRawLine) {
  std::vector<std::wstring> args = {L"x.exe", L"--data", L"--prepare-textures"};
  EXPECT_TRUE(parse_command_line(args, L"x.exe --data --prepare-textures").prepare_textures);
  EXPECT_TRUE(parse_command_line({L"x.exe"}, L"x.exe \"a--prepare-texturesb\"").prepare_textures);
  EXPECT_FALSE(parse_command_line({L"x.exe"}, L"x.exe --prepare").prepare_textures);
}

}  // namespace
