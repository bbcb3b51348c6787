// Names that mods and packs supply, through the real readers: a mod.txt's
// texture folder, load_order.txt, a pack index and the walk of a mod's files.
// A refused name gets its log line and never reaches the file layer (the
// native build's file layer tells the test every path it is asked about).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "extensions/mod_files.h"
#include "extensions/mods.h"
#include "extensions/plugins.h"
#include "runtime/host_helpers.h"
#include "runtime/safe_files.h"
#include "support/capture_stderr.h"
#include "support/host_files.h"
#include "textures/tex_index.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = "on";
const std::wstring kMods = L"on\\mods";

std::vector<std::wstring> g_asked;
void remember(const std::wstring& path) { g_asked.push_back(path); }

// Every path the file layer was asked about while body ran.
std::vector<std::wstring> asked_during(const std::function<void()>& body) {
  g_asked.clear();
  g_fs_watcher = remember;
  body();
  g_fs_watcher = nullptr;
  return g_asked;
}

bool asked_about(const std::vector<std::wstring>& asked, const std::wstring& name) {
  return std::any_of(asked.begin(), asked.end(), [&](const std::wstring& p) { return p.find(name) != p.npos; });
}

// The gate's line for name: "[arquivos] nome recusado (<why>): <name>".
bool has_refusal(const std::string& log, const std::string& name) {
  const std::string head = "[arquivos] nome recusado (", tail = "): " + name + "\n";
  for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
    const size_t end = log.find('\n', at);
    if (end != std::string::npos && end + 1 >= tail.size() && log.compare(end + 1 - tail.size(), tail.size(), tail) == 0 &&
        end + 1 - tail.size() > at)
      return true;
  }
  return false;
}

// Names no mod or pack may hand to the file layer, in every form the gate knows.
const char* const kHostile[] = {
    "\\\\server\\share\\pack", "//server/share/pack", "\\\\?\\C:\\pack",   "\\\\.\\PhysicalDrive0",
    "\\??\\C:\\pack",          "/\?\?/C:/pack",         "C:pack",            "pack:stream",
    "..\\outside",             "a\\..\\..\\x",         "name.",             "con .txt",
    "sub\\Aux",                "COM1",                "lpt\xC2\xB2.txt",   "CONOUT$",
    "\\rooted",
};

class OutsideNames : public testing::Test {
 protected:
  void SetUp() override {
    remove_host_tree(kRoot);
    for (const char* mod : {"M", "pack.v2", "console"}) write_host_file(kRoot / "mods" / mod / "note", "x");
    fs::create_directories(kRoot / "mods/M/pack.v2");
    fs::create_directories(kRoot / "mods/M/console");
    }
  void TearDown() override {
    g_fs_watcher = nullptr;
    mods_files_reset();
    g_mods.clear();
    tex_index_clear();
    remove_host_tree(kRoot);
  }
  // mods_texture_dirs after a scan whose mod M names texture_folder.
  std::vector<std::wstring> texture_dirs(const std::string& texture_folder, std::string* log,
                                         std::vector<std::wstring>* asked) {
    write_host_file(kRoot / "mods/M/mod.txt", "textures=" + texture_folder + "\n");
    std::vector<std::wstring> dirs;
    *log = capture_stderr([&] {
      mods_scan_folder(kMods, -1);
      *asked = asked_during([&] { dirs = mods_texture_dirs(); });
    });
    return dirs;
  }
};

TEST_F(OutsideNames, ModTxtTextureFolder) {
  for (const char* name : kHostile) {
    std::string log;
    std::vector<std::wstring> asked;
    const std::vector<std::wstring> dirs = texture_dirs(name, &log, &asked);
    EXPECT_TRUE(has_refusal(log, name)) << name << "\n" << log;
    EXPECT_FALSE(asked_about(asked, mods_wide(name))) << name << " reached the file layer";
    EXPECT_EQ(std::count(dirs.begin(), dirs.end(), mods_wide(name)), 0) << name;
    EXPECT_EQ(log.find("fora da pasta de mods"), std::string::npos) << "judged by the resolved path: " << name;
  }
  const struct {
    const char* name;
    bool used;  // inside the mods folder and there
  } neighbours[] = {{"on\\mods\\M\\pack.v2", true}, {"on/mods/M/console", true}, {"on\\mods\\M\\missing", false}};
  for (const auto& n : neighbours) {
    std::string log;
    std::vector<std::wstring> asked;
    const std::vector<std::wstring> dirs = texture_dirs(n.name, &log, &asked);
    EXPECT_EQ(log.find("nome recusado"), std::string::npos) << n.name << "\n" << log;
    EXPECT_EQ(std::count(dirs.begin(), dirs.end(), mods_wide(n.name)), n.used ? 1 : 0) << n.name << "\n" << log;
  }
}

TEST_F(OutsideNames, LoadOrderNames) {
  std::string text = "# order\r\n";
  for (const char* name : kHostile) text += std::string(name) + "\r\n";
  text += "mods2\\pack\r\nconsole\r\npack.v2\r\n";
  write_host_file(kRoot / "mods/load_order.txt", text);
  std::vector<std::string> listed;
  std::vector<std::wstring> asked;
  const std::string log = capture_stderr([&] { asked = asked_during([&] { listed = mods_read_load_order(kMods); }); });
  EXPECT_EQ(listed, (std::vector<std::string>{"console", "pack.v2"})) << log;
  for (const char* name : kHostile) {
    EXPECT_TRUE(has_refusal(log, name)) << name << "\n" << log;
    EXPECT_FALSE(asked_about(asked, mods_wide(name))) << name;
  }
  EXPECT_TRUE(has_refusal(log, "mods2\\pack")) << "a listed name is one folder: " << log;
  // The order names the two mods first, then the rest as the folder lists them.
  std::vector<std::string> order;
  capture_stderr([&] { order = mods_load_order(kMods); });
  EXPECT_EQ(order, (std::vector<std::string>{"console", "pack.v2", "M"}));
}

// The index logs at most ten refusals, so the names go in batches of a few.
TEST_F(OutsideNames, PackIndexEntries) {
  std::vector<std::string> names(std::begin(kHostile), std::end(kHostile));
  const size_t hostile = names.size();
  names.push_back("pack.v2\\x.png");
  names.push_back("console/x.png");
  for (size_t first = 0; first < names.size(); first += 6) {
    tex_index_clear();
    std::string ini = "[hashes]\n";
    char head[32];
    const size_t last = std::min(names.size(), first + 6);
    for (size_t i = first; i < last; i++) {
      snprintf(head, sizeof head, "00000000FFFFFFFF%08X=", unsigned(i + 1));
      ini += head + names[i] + "\n";
    }
    write_host_file(kRoot / "pack/textures.ini", ini);
    uint64_t count = 0;
    std::vector<std::wstring> asked;
    const std::string log =
        capture_stderr([&] { asked = asked_during([&] { index_read_folder(L"on\\pack", 0, &count); }); });
    for (size_t i = first; i < last; i++) {
      const bool legal = i >= hostile;
      std::string shown = names[i];
      std::replace(shown.begin(), shown.end(), '/', '\\');
      EXPECT_EQ(g_tex_index.count(uint32_t(i + 1)), legal ? 1u : 0u) << names[i];
      EXPECT_EQ(log.find("[texturas] caminho fora do pacote ignorado no indice: " + shown + "\n") != std::string::npos,
                !legal)
          << names[i] << "\n" << log;
      EXPECT_FALSE(asked_about(asked, mods_wide(shown))) << names[i] << ": indexing reads only the list";
    }
  }
}

// A pack without an index is walked: a folder named as a device is not entered.
TEST_F(OutsideNames, PackFolderWalk) {
  ASSERT_TRUE(fs::exists("lt/names/pack/ok")) << "the link tree is made by the test's setup step";
  uint64_t count = 0;
  std::vector<std::wstring> asked;
  const std::string log =
      capture_stderr([&] { asked = asked_during([&] { index_read_folder(L"lt\\names\\pack", 0, &count); }); });
  EXPECT_EQ(count, 1u) << log;
  EXPECT_EQ(g_tex_index.count(0xB), 1u);
  EXPECT_EQ(g_tex_index.count(0xA), 0u);
  EXPECT_NE(log.find("[texturas] caminho fora do pacote ignorado no indice: COM1\n"), std::string::npos) << log;
  EXPECT_FALSE(asked_about(asked, L"COM1")) << "the COM1 folder reached the file layer";
}

// Entries of a mod on disk whose names Windows would open as devices or
// rewrite (made from the Linux side in the link tree, "lt").
TEST_F(OutsideNames, ModFolderWalk) {
  struct Entry {
    const char* refused_as;  // null: an ordinary name
    bool on_windows;         // shown by this name under Wine (it renames names ending in a dot or holding a colon)
  } entries[] = {
      {"PSP_GAME\\USRDIR\\aux.bin", true}, {"PSP_GAME\\COM1", true},
      {"PSP_GAME\\USRDIR\\con .txt", true}, {"PSP_GAME\\USRDIR\\name.", false},
      {"PSP_GAME\\USRDIR\\a:b", false},     {nullptr, true},
  };
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  ASSERT_TRUE(fs::exists("lt/names/mods/M")) << "the link tree is made by the test's setup step";
  std::vector<std::wstring> asked;
  const std::string log =
      capture_stderr([&] { asked = asked_during([&] { mods_scan_folder(L"lt\\names\\mods", -1); }); });
  for (const Entry& e : entries) {
    if (kWindows && !e.on_windows) continue;
    if (!e.refused_as) {
      EXPECT_FALSE(has_refusal(log, "PSP_GAME\\USRDIR\\console.bin")) << log;
      EXPECT_NE(log.find("[mods] M: PSP_GAME/USRDIR/console.bin nao existe na ISO"), std::string::npos) << log;
      continue;
    }
    EXPECT_TRUE(has_refusal(log, e.refused_as)) << e.refused_as << "\n" << log;
    EXPECT_FALSE(asked_about(asked, L"\\M\\" + mods_wide(e.refused_as))) << e.refused_as << " reached the file layer";
  }
  // A mod folder named as a device is no mod.
  EXPECT_TRUE(has_refusal(log, "AUX")) << log;
  EXPECT_FALSE(asked_about(asked, L"\\AUX")) << "the AUX folder reached the file layer";
  ASSERT_EQ(g_mods.size(), 1u);
  EXPECT_EQ(g_mods[0].folder, "M");
  // Movies: the walk of a mod's movie folder judges each name too.
  std::vector<std::wstring> movies;
  const std::string movie_log = capture_stderr([&] { asked = asked_during([&] { movies = mods_movie_files(); }); });
  EXPECT_EQ(movies, std::vector<std::wstring>{L"lt\\names\\mods\\M\\movie\\intro.h264"}) << movie_log;
  EXPECT_TRUE(has_refusal(movie_log, "movie\\con.h264")) << movie_log;
  EXPECT_FALSE(asked_about(asked, L"con.h264")) << "con.h264 reached the file layer";
}

// A plug-in's music file: a path (absolute or relative) judged before it is opened.
const PluginApi* g_plugin_api = nullptr;
int32_t keep_api(const PluginApi* api) {
  g_plugin_api = api;
  return 0;
}
const char* g_plugin_ids = "QXEZ-72940";
void* plugin_symbol(void*, const char* name) {
  if (!strcmp(name, "hmmod_game_ids")) return static_cast<void*>(&g_plugin_ids);
  if (!strcmp(name, "hmmod_init")) return reinterpret_cast<void*>(keep_api);
  return nullptr;
}

// The table a plug-in of mod M gets (drop_plugin undoes it).
const PluginApi* plugin_api() {
  g_plugin_api = nullptr;
  g_plugin_lib = {plugin_symbol, [](void*) {}};
  set_game_id(kSupportedSerial);
  static int module;
  capture_stderr([] { EXPECT_TRUE(plugin_accept("M", L"on\\mods\\M", &module)); });
  return g_plugin_api;
}

void drop_plugin() {
  plugins_reset();
  set_game_id(kSiblingSerial);
}

TEST_F(OutsideNames, PluginMusicFile) {
  ASSERT_NE(plugin_api(), nullptr);
  for (const char* name : kHostile) {
    std::vector<std::wstring> asked;
    const std::string log =
        capture_stderr([&] { asked = asked_during([&] { g_plugin_api->set_music(mods_wide(name).c_str()); }); });
    EXPECT_TRUE(has_refusal(log, name)) << name << "\n" << log;
    EXPECT_FALSE(asked_about(asked, mods_wide(name))) << name << " reached the file layer";
    EXPECT_EQ(log.find("fora da pasta de mods"), std::string::npos) << name;
  }
  write_host_file(kRoot / "mods/M/music.wav", "RIFF");
  const std::string log = capture_stderr([] { g_plugin_api->set_music(L"on\\mods\\M\\music.wav"); });
  EXPECT_EQ(log.find("nome recusado"), std::string::npos) << log;
  drop_plugin();
}

// The host's spelling of a path, as a player would write it in mod.txt.
std::wstring host_spelling(const fs::path& p) {
#ifdef _WIN32
  return p.wstring();
#else
  return mods_wide(p.string());
#endif
}

// The folder beside the test's own that the link tree fills (outside the mods
// folder, and outside the program folder, which is the test's folder there).
const fs::path kFar = fs::absolute("../test_outside_names.far").lexically_normal();

bool reaches_outside(const std::vector<std::wstring>& asked) {
  return asked_about(asked, L"lt/outside") || asked_about(asked, L"lt\\outside") ||
         asked_about(asked, L"test_outside_names.far");
}

// A full path is the form the gate lets through for these two: it is compared
// by its text with the folders it must lie in before anything opens it (a drive
// letter may be a network share), and the refusal says why.
TEST_F(OutsideNames, AbsoluteNamesOutsideOurFoldersAreNeverOpened) {
  ASSERT_TRUE(fs::exists(kFar / "pack/0000000D.png")) << "the link tree is made by the test's setup step";
  write_host_file(kRoot / "mods/M/music.wav", "RIFF");
  const std::wstring far_pack = host_spelling(kFar / "pack"), far_png = host_spelling(kFar / "pack/0000000D.png");
  const std::wstring own_pack = host_spelling(fs::absolute(kRoot / "mods/M/pack.v2"));
  const std::wstring own_wav = host_spelling(fs::absolute(kRoot / "mods/M/music.wav"));
  const std::string reason = " fora da pasta de mods e do programa ";
  ASSERT_NE(plugin_api(), nullptr);
  for (const std::wstring& name : {far_pack, far_png, own_pack, own_wav}) {
    const bool outside = name == far_pack || name == far_png;
    std::string log;
    std::vector<std::wstring> asked, dirs;
    if (name == far_pack || name == own_pack) {
      dirs = texture_dirs(mods_utf8(name), &log, &asked);
      EXPECT_EQ(std::count(dirs.begin(), dirs.end(), name), outside ? 0 : 1) << mods_utf8(name) << "\n" << log;
      EXPECT_EQ(log.find("[mods] M: pasta de texturas " + mods_utf8(name) + reason + "(ignorada)\n") != log.npos,
                outside)
          << log;
    } else {
      log = capture_stderr([&] { asked = asked_during([&] { g_plugin_api->set_music(name.c_str()); }); });
      EXPECT_EQ(log.find(outside ? "set_music: " + mods_utf8(name) + reason + "(ignorado)" : "set_music") != log.npos,
                outside)
          << log;
    }
    EXPECT_FALSE(reaches_outside(asked)) << mods_utf8(name) << " reached the file layer";
  }
  drop_plugin();
}

// Links inside a mod or a pack, made from the Linux side, leading outside: each
// is refused with one line and never followed. Natively the watcher proves it:
// resolving a path hands it what that led to, and no path below lt/outside or
// the far folder ever shows. Under Wine 8, which follows a file link even when
// asked not to, the resolved-path comparison refuses those.
TEST_F(OutsideNames, LinksInsideModsAndPacksAreNeverFollowed) {
  ASSERT_TRUE(fs::exists("lt/outside")) << "the link tree is made by the test's setup step";
  const std::function<void()> scan = [] { mods_scan_folder(L"lt\\mods", -1); };
  const std::function<void()> textures = [&] {
    scan();
    mods_texture_dirs();
  };
  const std::function<void()> movies = [&] {
    scan();
    mods_movie_files();
  };
  const auto music = [&](const wchar_t* name) {
    return std::function<void()>([=] {
      scan();
      g_plugin_api->set_music(name);
    });
  };
  const auto pack = [](const wchar_t* folder, const wchar_t* file) {
    return std::function<void()>([=] {
      uint64_t count = 0;
      index_read_folder(folder, 0, &count);
      EXPECT_TRUE(!file || !tex_pack_file_allowed(file)) << mods_utf8(file ? file : L"");
    });
  };
  const struct {
    const char* what;
    std::function<void()> action;
    const char* line;
  } rows[] = {
      {"a file link over a disc file", scan,
       "[mods] lt\\mods\\FileLinks\\PSP_GAME\\USRDIR\\HELLO.TXT e um link ou leva para fora do mod (ignorado)"},
      {"a folder link in a mod", scan, "[mods] lt\\mods\\FileLinks\\PSP_GAME\\LINKED e um link ou leva para fora do mod (ignorado)"},
      {"a mod.txt that is a file link", scan,
       "[arquivos] lt\\mods\\FileLinks\\mod.txt e um link ou leva para fora da sua pasta (recusado)"},
      {"a mod's textures folder that is a link", textures,
       "[mods] lt\\mods\\FolderLinks\\textures e um link ou leva para fora do mod (ignorado)"},
      {"a textures= folder behind a folder link in a mod", textures,
       "[mods] FolderLinks: pasta de texturas lt\\mods\\Middle\\via\\pack e um link ou leva para fora da sua pasta (ignorada)"},
      {"a movie that is a file link", movies,
       "[mods] lt\\mods\\FileLinks\\movie\\opening.h264 e um link ou leva para fora do mod (ignorado)"},
      {"a music file that is a file link", music(L"lt\\mods\\FileLinks\\movie\\opening.h264"),
       "set_music: lt\\mods\\FileLinks\\movie\\opening.h264 e um link ou leva para fora da sua pasta (ignorado)"},
      {"a music file behind a folder link", music(L"lt\\mods\\FileLinks\\PSP_GAME\\LINKED\\X.BIN"),
       "set_music: lt\\mods\\FileLinks\\PSP_GAME\\LINKED\\X.BIN e um link ou leva para fora da sua pasta (ignorado)"},
      {"a folder link in a pack", pack(L"lt\\pack_png", nullptr), "[texturas] caminho fora do pacote ignorado no indice: sub"},
      {"a PNG that is a file link", pack(L"lt\\pack_png", L"lt\\pack_png\\0000000A.png"),
       "[texturas] 0000000A.png e um link ou leva para fora do pacote (nao lido)"},
      {"a PNG behind a folder link", pack(L"lt\\pack_ini", L"lt\\pack_ini\\via\\0000000A.png"),
       "[texturas] via\\0000000A.png e um link ou leva para fora do pacote (nao lido)"},
      {"a pack index that is a file link", pack(L"lt\\pack_index_link", nullptr),
       "[arquivos] lt\\pack_index_link\\textures.ini e um link ou leva para fora da sua pasta (recusado)"},
  };
  // The entry's own listing shows a folder link as one everywhere (Wine 8 lists a file link as a plain file).
  EXPECT_TRUE(fs_is_link(L"lt\\mods\\FileLinks\\PSP_GAME\\LINKED"));
  EXPECT_TRUE(fs_is_link(L"lt\\pack_png\\sub"));
  for (const wchar_t* plain : {L"lt\\mods\\FileLinks\\PSP_GAME\\USRDIR", L"lt\\mods\\FileLinks\\PSP_GAME\\USRDIR\\PLAIN.BIN",
                               L"lt\\mods\\FileLinks\\missing"})
    EXPECT_FALSE(fs_is_link(plain)) << mods_utf8(plain);
  ASSERT_NE(plugin_api(), nullptr);
  for (const auto& row : rows) {
    std::vector<std::wstring> asked;
    const std::string log = capture_stderr([&] { asked = asked_during(row.action); });
    const std::string line = std::string(row.line) + "\n";
    size_t seen = 0;
    for (size_t at = log.find(line); at != log.npos; at = log.find(line, at + 1)) seen++;
    EXPECT_EQ(seen, 1u) << row.what << ": one line\n" << log;
    EXPECT_FALSE(reaches_outside(asked)) << row.what << ": the link was followed";
    mods_files_reset();
    g_mods.clear();
    tex_index_clear();
  }
  drop_plugin();
}

// A replacement is judged again when it is opened: a file swapped for a link
// after the walk leads outside and is refused then.
TEST_F(OutsideNames, AReplacementSwappedForALinkAfterTheWalkIsRefusedWhenOpened) {
  static const uint32_t kSector = 77;
  g_mods_disc = {[](std::string_view path, uint32_t* lba, uint32_t* size, bool* is_dir) {
                   if (path != "PSP_GAME/USRDIR/A.BIN") return -1;
                   *lba = kSector;
                   *size = 5;
                   *is_dir = false;
                   return 0;
                 },
                 nullptr};
  write_host_file(kRoot / "mods/M/PSP_GAME/USRDIR/A.BIN", "inside");
  write_host_file(kRoot / "secret", "outside");
  capture_stderr([] { mods_scan_folder(kMods, -1); });
  ASSERT_EQ(g_mod_files.count(kSector), 1u);
  // The swap needs a link made at run time: a Windows program cannot make one
  // under Wine, and Wine moves what a link made beforehand leads to, not the link.
  const fs::path file = kRoot / "mods/M/PSP_GAME/USRDIR/A.BIN";
  std::error_code ec;
  fs::remove(file, ec);
  fs::create_symlink(fs::absolute(kRoot / "secret"), file, ec);
  if (ec) {
    g_mods_disc = {nullptr, nullptr};
    GTEST_SKIP() << "no symbolic links made at run time here";
  }
  FILE* f = nullptr;
  int64_t offset = 0;
  uint64_t size = 0;
  bool opened = true;
  const std::string log = capture_stderr([&] { opened = mods_open_replacement(kSector, &f, &offset, &size); });
  g_mods_disc = {nullptr, nullptr};
  EXPECT_FALSE(opened) << log;
  if (f) fclose(f);
  EXPECT_NE(log.find("leva para fora da sua pasta (recusado)"), std::string::npos) << log;
}

}  // namespace
