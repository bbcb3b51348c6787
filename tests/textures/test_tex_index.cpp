// The pack index: index-file lines, key-named PNGs, overrides, variant keys, and
// the links and device names a pack may hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/safe_files.h"
#include "support/capture_stderr.h"
#include "support/host_files.h"
#include "textures/tex_fakes.h"

namespace {

struct LineCase {
  const char* line;
  bool in_hashes;
  IniLine kind;
  uint32_t key, selector;
  const char* path;
};

TEST(TexIndex, LinesOfAnIndexFile) {
  const LineCase cases[] = {
      {"", true, IniLine::kIgnored, 0, 0, ""},
      {"# comment", true, IniLine::kIgnored, 0, 0, ""},
      {"; comment", true, IniLine::kIgnored, 0, 0, ""},
      {"[hashes] ; the textures", false, IniLine::kSectionOpen, 0, 0, ""},
      {"[Hashes]", true, IniLine::kSectionClose, 0, 0, ""},
      {"[options]", true, IniLine::kSectionClose, 0, 0, ""},
      {"\xEF\xBB\xBF[hashes]", false, IniLine::kSectionOpen, 0, 0, ""},
      {"\xEF\xBB[hashes]", false, IniLine::kIgnored, 0, 0, ""},
      {"000000000000070812345678 = cards/x.png", true, IniLine::kEntry, 0x12345678, 0x708, "cards\\x.png"},
      {"AAAAAAAAbbbbbbbbCcCcCcCc=a b.png  ", true, IniLine::kEntry, 0xCCCCCCCC, 0xBBBBBBBB, "a b.png"},
      {"\xEF\xBB\xBF" "000000000000000000000001=x.png", true, IniLine::kEntry, 1, 0, "x.png"},
      {"000000000000000000000001 anything=x.png", true, IniLine::kEntry, 1, 0, "x.png"},
      {"000000000000070812345678 = cards/x.png", false, IniLine::kIgnored, 0, 0, ""},
      {"12345678=x.png", true, IniLine::kIgnored, 0, 0, ""},
      {"00000000000007081234567G=x.png", true, IniLine::kIgnored, 0, 0, ""},
      {"000000000000070812345678 x.png", true, IniLine::kIgnored, 0, 0, ""},
      {"000000000000070812345678=none", true, IniLine::kIgnored, 0, 0, ""},
      {"000000000000070812345678=   ", true, IniLine::kIgnored, 0, 0, ""},
      {"000000000000070812345678=None", true, IniLine::kEntry, 0x12345678, 0x708, "None"},
      // Paths that would leave the pack folder add nothing.
      {"000000000000070812345678=..\\..\\secret.png", true, IniLine::kRefusedPath, 0, 0, ""},
      {"000000000000070812345678=a/../../b.png", true, IniLine::kRefusedPath, 0, 0, ""},
      {"000000000000070812345678=C:\\Windows\\x.png", true, IniLine::kRefusedPath, 0, 0, ""},
      {"000000000000070812345678=\\\\host\\share\\x.png", true, IniLine::kRefusedPath, 0, 0, ""},
      {"000000000000070812345678=/etc/x.png", true, IniLine::kRefusedPath, 0, 0, ""},
      {"000000000000070812345678=\\\\.\\COM1", true, IniLine::kRefusedPath, 0, 0, ""},
      {"000000000000070812345678=a..b/..x.png", true, IniLine::kEntry, 0x12345678, 0x708, "a..b\\..x.png"},
      // Reserved device names, with or without an extension, in any case and folder.
      {"000000000000070812345678=com1.png", true, IniLine::kRefusedPath, 0, 0, ""},
      {"000000000000070812345678=aux", true, IniLine::kRefusedPath, 0, 0, ""},
      {"000000000000070812345678=nul.txt", true, IniLine::kRefusedPath, 0, 0, ""},
      {"000000000000070812345678=cards/LPT9.PNG", true, IniLine::kRefusedPath, 0, 0, ""},
      {"000000000000070812345678=Con .png", true, IniLine::kRefusedPath, 0, 0, ""},
      {"000000000000070812345678=conout$", true, IniLine::kRefusedPath, 0, 0, ""},
      {"000000000000070812345678=com10.png", true, IniLine::kEntry, 0x12345678, 0x708, "com10.png"},
      {"000000000000070812345678=console/nul_x.png", true, IniLine::kEntry, 0x12345678, 0x708, "console\\nul_x.png"},
  };
  for (const LineCase& c : cases) {
    IniEntry e;
    IniLine kind = texini_parse_line(c.line, c.in_hashes, &e);
    EXPECT_EQ(int(kind), int(c.kind)) << c.line;
    if (kind != IniLine::kEntry) continue;
    EXPECT_EQ(e.key, c.key) << c.line;
    EXPECT_EQ(e.selector, c.selector) << c.line;
    EXPECT_EQ(e.path, c.path) << c.line;
  }
}

TEST(TexIndex, KeyNamedPngs) {
  struct {
    const wchar_t* name;
    bool ok;
    uint32_t key, selector;
  } cases[] = {
      {L"0a1b2c3d.png", true, 0x0a1b2c3d, 0xFFFFFFFF},
      {L"0A1B2C3D.PNG", true, 0x0a1b2c3d, 0xFFFFFFFF},
      {L"ffffffff00000f0f12345678.png", true, 0x12345678, 0xf0f},
      {L"0a1b2c3.png", false, 0, 0},
      {L"0a1b2c3d9.png", false, 0, 0},
      {L"0a1b2c3g.png", false, 0, 0},
      {L"0a1b2c3d.jpg", false, 0, 0},
      {L"0a1b2c3d.png.txt", false, 0, 0},
  };
  for (const auto& c : cases) {
    uint32_t key = 0, sel = 0;
    EXPECT_EQ(png_name_parse(c.name, &key, &sel), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(sel, c.selector);
  }
}

struct IndexFiles : testing::Test {
  void SetUp() override {
    reset_tex_service();
    remove_host_tree("pack_a");
    remove_host_tree("pack_b");
  }
};

TEST_F(IndexFiles, OverridesSelectorsAndVariants) {
  write_host_file("pack_a/textures.ini",
                  "\xEF\xBB\xBF# a pack\n"
                  "000000000000000000000001=early.png\n"
                  "[hashes] main\r\n"
                  "000000000000000000000001=first.png\r\n"
                  "000000000000000000000001 = second.png\n"
                  "000000000000070800000002=cards/red.png\n"
                  "000000000000080800000002=cards/blue.png\n"
                  "000000000000000000000003=same.png\n"
                  "000000000000000100000003=same.png\n"
                  "000000000000000000000004=x.png\n"
                  "000000000000000000000004=none\n"
                  "000000000000000000000005=../../evil.png\n"
                  "[Hashes]\n"
                  "000000000000000000000006=ignored.png\n");
  write_host_file("pack_a/textures_anime.ini", "[hashes]\n000000000000070800000002=anime/red.png\n");
  uint64_t count = 0;
  index_read_folder(L"pack_a", 1, &count);
  index_find_variants();
  EXPECT_EQ(count, 8u);
  ASSERT_EQ(g_tex_index[1].size(), 1u);
  EXPECT_EQ(g_tex_index[1][0].path, L"pack_a\\second.png");
  ASSERT_EQ(g_tex_index[2].size(), 2u);
  EXPECT_EQ(g_tex_index[2][0].path, L"pack_a\\anime\\red.png") << "the anime index overrides";
  EXPECT_EQ(g_tex_index[2][0].selector, 0x708u);
  EXPECT_EQ(g_tex_index[2][1].path, L"pack_a\\cards\\blue.png");
  EXPECT_EQ(g_tex_index[3].size(), 2u);
  EXPECT_EQ(g_tex_index[4][0].path, L"pack_a\\x.png") << "none leaves earlier candidates";
  EXPECT_EQ(g_tex_index.count(5), 0u) << "a path leaving the pack adds nothing";
  EXPECT_EQ(g_tex_index.count(6), 0u);
  EXPECT_TRUE(tex_key_has_variants(2));
  EXPECT_FALSE(tex_key_has_variants(3)) << "same path twice is no variant";
  EXPECT_FALSE(tex_key_has_variants(1));
}

TEST_F(IndexFiles, LongLinesAreReadInPieces) {
  // Bytes 2047.. of the line become a line of their own, which is a valid entry.
  std::string line = "000000000000000000000001=" + std::string(2047 - 25, 'p') +
                     "000000000000000000000009=tail.png\n";
  write_host_file("pack_a/textures.ini", "[hashes]\n" + line);
  uint64_t count = 0;
  texini_read_hashes(L"pack_a", L"textures.ini", &count);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(g_tex_index.count(9), 1u);
  EXPECT_EQ(g_tex_index[9][0].path, L"pack_a\\tail.png");
}

TEST_F(IndexFiles, PngNamedFoldersAndLoadOrder) {
  write_host_file("pack_a/sub/deep/0000000A.png", "x");
  write_host_file("pack_a/00000000000007080000000B.PNG", "x");
  write_host_file("pack_a/0000000C.txt", "x");
  write_host_file("pack_a/000000C.png", "x");
  write_host_file("pack_b/textures.ini", "[hashes]\n00000000000000000000000A=b.png\n");
  write_host_file("pack_b/textures_anime.ini", "[hashes]\n00000000000000000000000B=anime.png\n");
  write_host_file("pack_a/textures_anime.ini", "[hashes]\n00000000000000000000000D=d.png\n");
  tex_index_build_from({L"pack_b", L"pack_a"}, 0);
  ASSERT_EQ(g_tex_index[0xA].size(), 1u) << "a PNG-named folder later in the order replaces the candidates";
  EXPECT_EQ(g_tex_index[0xA][0].path, L"pack_a\\sub\\deep\\0000000A.png");
  EXPECT_EQ(g_tex_index[0xA][0].selector, 0xFFFFFFFFu);
  EXPECT_EQ(g_tex_index[0xB][0].selector, 0x708u);
  EXPECT_EQ(g_tex_index.count(0xC), 0u);
  EXPECT_EQ(g_tex_index.count(0xD), 0u) << "the anime index needs card style 1";
  tex_index_clear();
  tex_index_build_from({L"pack_a"}, 1);
  EXPECT_EQ(g_tex_index.count(0xD), 1u) << "read for a PNG-named folder too";
  tex_index_clear();
  tex_index_build_from({L"missing_pack"}, 1);
  EXPECT_TRUE(g_tex_index.empty());
}

TEST(TexIndex, HashIsXxh64WithTheSeed) {
  // Expected values from a separate XXH64 written from the algorithm's description
  // (checked on the published empty-input value 0xef46db3751d8e999 with seed 0).
  EXPECT_EQ(tex_hash("abc", 3), 0x2cca8813ed4b54c6ull);
  uint8_t bytes[40];
  for (int i = 0; i < 40; i++) bytes[i] = uint8_t(i);
  EXPECT_EQ(tex_hash(bytes, 40), 0x010daa40502ebd21ull);
}

#ifdef _WIN32
// The program's own file access, kept before the fixtures put fakes in its place.
const TexIo g_real_tex_io = g_tex_io;
#endif

// --- links made from the Linux side (tests/support/link_tree.cmake, in "lt") ---

struct PackLinks : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists("lt/outside")) << "the link tree is made by the test's setup step";
    reset_tex_service();
    tex_index_clear();
    before = files_below("lt/outside");
  }
  void TearDown() override { EXPECT_EQ(files_below("lt/outside"), before); }
  std::string read(const wchar_t* folder) {
    return capture_stderr([&] { index_read_folder(folder, 0, &count); });
  }
  std::map<std::string, std::string> before;
  uint64_t count = 0;
};

struct PackLinkCase {
  const wchar_t* folder;
  uint64_t count;
  std::vector<const char*> walk_refusals;  // folder links the walk does not enter, one log line each
  std::vector<const char*> file_links;     // file links the walk meets: left out where the listing shows them
  std::vector<const wchar_t*> readable;    // inside the pack, or missing (its load fails later)
  std::vector<const wchar_t*> refused;     // indexed, but a link leading outside: never read
  uint32_t unreached_key;                  // behind a folder link the walk did not enter
};

// Indexing reads only the list (or walks the folders, a link never entered nor
// followed); a file is judged again when it is read: no link, resolved in place.
TEST_F(PackLinks, FilesAndFoldersResolvedOutsideThePackAreNeverRead) {
  const PackLinkCase cases[] = {
      // An index naming a PNG that is a file link, one behind a folder link and a missing one.
      {L"lt\\pack_ini", 4, {}, {}, {L"lt\\pack_ini\\inside.png", L"lt\\pack_ini\\missing.png"},
       {L"lt\\pack_ini\\linked.png", L"lt\\pack_ini\\via\\0000000A.png"}, 0xFF},
      // Key-named PNGs: a file link, and folder links leading outside and back to the pack.
      {L"lt\\pack_png", 2, {"sub", "loop"}, {"0000000A.png"}, {L"lt\\pack_png\\0000000B.png"},
       {L"lt\\pack_png\\0000000A.png"}, 0xC},
  };
  // Wine 8 lists a file link as a plain file: there it is left out only when read.
  const bool file_links_listed = fs_is_link(L"lt\\pack_png\\0000000A.png");
  for (const PackLinkCase& c : cases) {
    tex_index_clear();
    count = 0;
    const std::string log = read(c.folder);
    std::vector<const char*> walk_refusals = c.walk_refusals;
    if (file_links_listed) walk_refusals.insert(walk_refusals.end(), c.file_links.begin(), c.file_links.end());
    EXPECT_EQ(count, c.count - (file_links_listed ? c.file_links.size() : 0)) << log;
    for (const char* name : walk_refusals)
      EXPECT_NE(log.find(std::string("[texturas] caminho fora do pacote ignorado no indice: ") + name + "\n"),
                std::string::npos)
          << name << "\n" << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::ptrdiff_t(walk_refusals.size())) << log;
    EXPECT_EQ(g_tex_index.count(c.unreached_key), 0u);
    for (const wchar_t* path : c.readable) {
      bool allowed = false;
      EXPECT_EQ(capture_stderr([&] { allowed = tex_pack_file_allowed(path); }), "");
      EXPECT_TRUE(allowed) << tex_utf8(path);
    }
    for (const wchar_t* path : c.refused) {
      bool allowed = true;
      const std::string refusal = capture_stderr([&] { allowed = tex_pack_file_allowed(path); });
      EXPECT_FALSE(allowed) << tex_utf8(path);
      const std::wstring rel = std::wstring(path).substr(wcslen(c.folder) + 1);
      EXPECT_EQ(refusal, "[texturas] " + tex_utf8(rel) + " e um link ou leva para fora do pacote (nao lido)\n");
    }
  }
}

TEST_F(PackLinks, OnlyFilesOfAnIndexedPackAreRead) {
  uint64_t n = 0;
  capture_stderr([&] { index_read_folder(L"lt\\pack_png", 0, &n); });
  EXPECT_TRUE(tex_pack_file_allowed(L"lt\\pack_png\\0000000B.png"));
  for (const wchar_t* path : {L"lt\\outside\\dir\\0000000A.png", L"lt\\pack_png_other\\0000000B.png", L"lt\\pack_png"})
    EXPECT_FALSE(tex_pack_file_allowed(path)) << tex_utf8(path);
#ifdef _WIN32
  // The program's own PNG reader asks first (the fake readers of other tests do not).
  uint32_t w = 0, h = 0;
  std::vector<uint32_t> px;
  const std::string log =
      capture_stderr([&] { EXPECT_FALSE(g_real_tex_io.png_load(L"lt\\pack_png\\0000000A.png", &w, &h, &px)); });
  EXPECT_EQ(log, "[texturas] 0000000A.png e um link ou leva para fora do pacote (nao lido)\n");
#endif
}

TEST_F(PackLinks, AnIndexFileThatIsALinkIsNotRead) {
  const std::string log = read(L"lt\\pack_index_link");
  EXPECT_TRUE(g_tex_index.empty());
  EXPECT_EQ(log, "[arquivos] lt\\pack_index_link\\textures.ini e um link ou leva para fora da sua pasta (recusado)\n");
}

}  // namespace
