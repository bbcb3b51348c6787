/*
 * Tests graphics settings: how keys from a settings file and environment overrides become the
 * `g_gfx` fields, what a save or an option change writes back, the shape of the options table, the
 * Monitor scale factor and its memory cap, the default renderer, and where the picture is placed
 * for each aspect. Most tests run on a fake settings file whose `writes` list records each save,
 * so `host_test_reset` runs before and after each fixture test to keep keys and environment from
 * carrying over. On Windows, further tests use a real settings file in the temp directory, chosen
 * through `HM_INI`, and check the machine's own Wine state and display height.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>
#include <filesystem>

#include <string>
#include <vector>

#include "gpu/gfx_record.h"
#include "host/gfx_settings.h"
#include "host/host_test_util.h"
#include "host/window.h"
#include "runtime/host_helpers.h"
#include "support/host_files.h"
#include "textures/tex_service.h"
#include "support/test_mods.h"

namespace {

struct Key {
  const char* name;
  int value;
};
struct Env {
  const char* name;
  const char* value;
};

// One load scenario; the eight ints are the expected `g_gfx` fields after loading, in the order
// they are checked below.
struct LoadCase {
  const char* what;
  std::vector<Key> file;
  std::vector<Env> env;
  int res_scale, auto_res, renderer, fps_mode, sync, filter, aspect, tex_scale;
};

class GfxSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { host_test_reset(); }
  void TearDown() override { host_test_reset(); }

  // Resets again so each case starts from an empty file and environment, and clears `writes`
  // afterwards so a test sees only what is written after the load.
  void load(const std::vector<Key>& file, const std::vector<Env>& env, int default_renderer = 1) {
    host_test_reset();
    for (const Key& k : file) g_fake_ini.keys[k.name] = k.value;
    for (const Env& e : env) set_env(e.name, e.value);
    gfx_settings_load(default_renderer);
    g_fake_ini.writes.clear();
  }
};

TEST_F(GfxSettingsTest, LoadsTheFileWithEnvironmentOverrides) {
  // With no key the resolution is Monitor (`auto_res` 1, factor 4 here); 0 or a negative value is
  // also Monitor; legacy odd values move up one (5 reads as 6); 9, or `HM_RES` 12, falls to 1x
  // with `auto_res` 0. `HM_FPS` below 60 or not a number gives mode 0, 60 gives 1, and 120 or more
  // gives 2.
  const LoadCase cases[] = {
      {"empty file", {}, {}, 4, 1, 1, 1, 0, 1, 0, 1},
      {"resolucao 0 is Monitor", {{"resolucao", 0}}, {}, 4, 1, 1, 1, 0, 1, 0, 1},
      {"negative resolucao is Monitor", {{"resolucao", -3}}, {}, 4, 1, 1, 1, 0, 1, 0, 1},
      {"legacy 2 reads as 3", {{"resolucao", 2}}, {}, 3, 0, 1, 1, 0, 1, 0, 1},
      {"legacy 5 reads as 6", {{"resolucao", 5}}, {}, 6, 0, 1, 1, 0, 1, 0, 1},
      {"legacy 7 reads as 8", {{"resolucao", 7}}, {}, 8, 0, 1, 1, 0, 1, 0, 1},
      {"4 stays", {{"resolucao", 4}}, {}, 4, 0, 1, 1, 0, 1, 0, 1},
      {"9 is out of range", {{"resolucao", 9}}, {}, 1, 0, 1, 1, 0, 1, 0, 1},
      {"HM_RES replaces Monitor", {{"resolucao", 0}}, {{"HM_RES", "2"}}, 2, 0, 1, 1, 0, 1, 0, 1},
      {"HM_RES out of range", {}, {{"HM_RES", "12"}}, 1, 0, 1, 1, 0, 1, 0, 1},
      {"renderizador read", {{"renderizador", 2}}, {}, 4, 1, 2, 1, 0, 1, 0, 1},
      {"renderizador -1 is software", {{"renderizador", -1}}, {}, 4, 1, 0, 1, 0, 1, 0, 1},
      {"HM_GPU 3 is software", {{"renderizador", 1}}, {{"HM_GPU", "3"}}, 4, 1, 0, 1, 0, 1, 0, 1},
      {"HM_GPU 2", {}, {{"HM_GPU", "2"}}, 4, 1, 2, 1, 0, 1, 0, 1},
      {"HM_FPS 59 is 30 FPS", {}, {{"HM_FPS", "59"}}, 4, 1, 1, 0, 0, 1, 0, 1},
      {"HM_FPS 60", {{"fps60", 0}}, {{"HM_FPS", "60"}}, 4, 1, 1, 1, 0, 1, 0, 1},
      {"HM_FPS 144 is 120 FPS", {}, {{"HM_FPS", "144"}}, 4, 1, 1, 2, 0, 1, 0, 1},
      {"HM_FPS 120", {}, {{"HM_FPS", "120"}}, 4, 1, 1, 2, 0, 1, 0, 1},
      {"HM_FPS not a number is 30 FPS", {}, {{"HM_FPS", "fast"}}, 4, 1, 1, 0, 0, 1, 0, 1},
      {"fps60 out of range", {{"fps60", 7}}, {}, 4, 1, 1, 1, 0, 1, 0, 1},
      {"fps60 0", {{"fps60", 0}}, {}, 4, 1, 1, 0, 0, 1, 0, 1},
      {"sincronizacao 2", {{"sincronizacao", 2}}, {}, 4, 1, 1, 1, 2, 1, 0, 1},
      {"HM_SYNC 1", {{"sincronizacao", 2}}, {{"HM_SYNC", "1"}}, 4, 1, 1, 1, 1, 1, 0, 1},
      {"HM_SYNC out of range", {}, {{"HM_SYNC", "-1"}}, 4, 1, 1, 1, 0, 1, 0, 1},
      {"filter and aspect", {{"filtro", 0}, {"proporcao", 2}}, {}, 4, 1, 1, 1, 0, 0, 2, 1},
      {"filter and aspect out of range", {{"filtro", 3}, {"proporcao", -1}}, {}, 4, 1, 1, 1, 0, 1, 0, 1},
      {"HM_TEXSCALE 4", {}, {{"HM_TEXSCALE", "4"}}, 4, 1, 1, 1, 0, 1, 0, 4},
      {"HM_TEXSCALE 3 is 1", {}, {{"HM_TEXSCALE", "3"}}, 4, 1, 1, 1, 0, 1, 0, 1},
  };
  // `msaa` is checked as 1 in every case, whatever the file held.
  for (const LoadCase& c : cases) {
    load(c.file, c.env);
    EXPECT_EQ(g_gfx.res_scale, c.res_scale) << c.what;
    EXPECT_EQ(g_gfx.auto_res, c.auto_res) << c.what;
    EXPECT_EQ(g_gfx.renderer, c.renderer) << c.what;
    EXPECT_EQ(g_gfx.fps_mode, c.fps_mode) << c.what;
    EXPECT_EQ(g_gfx.sync, c.sync) << c.what;
    EXPECT_EQ(g_gfx.filter, c.filter) << c.what;
    EXPECT_EQ(g_gfx.aspect, c.aspect) << c.what;
    EXPECT_EQ(g_gfx.tex_scale, c.tex_scale) << c.what;
    EXPECT_EQ(g_gfx.msaa, 1) << c.what;
  }
}

// The default renderer is used only when the file has no `renderizador`, and a stored `msaa` key
// is removed by the load itself.
TEST_F(GfxSettingsTest, DefaultRendererFillsAnEmptyFileAndMsaaKeyIsDeleted) {
  load({}, {}, 2);
  EXPECT_EQ(g_gfx.renderer, 2);
  host_test_reset();
  g_fake_ini.keys["msaa"] = 4;
  gfx_settings_load(1);
  EXPECT_EQ(g_fake_ini.keys.count("msaa"), 0u);
  EXPECT_EQ(g_gfx.msaa, 1);
}

// The load cleared `writes`, so the list holds just this save's keys, in the order they were
// written.
std::vector<std::string> saved_keys() {
  save_gfx_settings();
  return g_fake_ini.writes;
}

// Six keys in a fixed order: the legacy `resolucao` 5 is saved as its loaded 6, keys absent from
// the file are saved with their loaded defaults, and `msaa` is not among them.
TEST_F(GfxSettingsTest, SavesSixKeysWithLegacyAndMonitorValues) {
  load({{"resolucao", 5}, {"filtro", 2}, {"renderizador", 0}, {"msaa", 2}}, {});
  EXPECT_EQ(saved_keys(), (std::vector<std::string>{"filtro=2", "proporcao=0", "resolucao=6", "renderizador=0",
                                                     "fps60=1", "sincronizacao=0"}));
  // A Monitor setting is saved as 0 rather than as the factor that was loaded for it.
  load({{"resolucao", 0}}, {});
  save_gfx_settings();
  EXPECT_EQ(g_fake_ini.keys["resolucao"], 0) << "Monitor is written back as 0";
}

// The overrides change `g_gfx` but not the file: saving an unrelated option writes back the file's
// own values.
TEST_F(GfxSettingsTest, EnvironmentOverridesDoNotLeakIntoTheFile) {
  load({{"resolucao", 3}, {"renderizador", 2}, {"fps60", 2}, {"sincronizacao", 1}},
       {{"HM_RES", "1"}, {"HM_GPU", "0"}, {"HM_FPS", "30"}, {"HM_SYNC", "2"}});
  ASSERT_EQ(g_gfx.res_scale, 1);
  ASSERT_EQ(g_gfx.renderer, 0);
  set_option(OPT_FILTER, 2);  // the player changes something else
  EXPECT_EQ(g_fake_ini.keys["resolucao"], 3);
  EXPECT_EQ(g_fake_ini.keys["renderizador"], 2);
  EXPECT_EQ(g_fake_ini.keys["fps60"], 2);
  EXPECT_EQ(g_fake_ini.keys["sincronizacao"], 1);
  EXPECT_EQ(g_fake_ini.keys["filtro"], 2);

  // What the player changes is saved, overridden or not.
  set_option(OPT_FRAME_RATE, 1);
  set_option(OPT_SYNC, 0);
  set_option(OPT_RESOLUTION, 2);
  EXPECT_EQ(g_fake_ini.keys["fps60"], 1);
  EXPECT_EQ(g_fake_ini.keys["sincronizacao"], 0);
  EXPECT_EQ(g_fake_ini.keys["resolucao"], 4);
  EXPECT_EQ(g_fake_ini.keys["renderizador"], 2) << "still the file's renderer";

  // A renderer chosen by the player is written once the start has stored it.
  set_option(OPT_RENDERER, 1);
  EXPECT_EQ(renderer_request, 1);
  g_gfx.renderer = 1;
  save_gfx_settings();
  EXPECT_EQ(g_fake_ini.keys["renderizador"], 1);

  // An overridden Monitor setting keeps being Monitor in the file.
  load({{"resolucao", 0}}, {{"HM_RES", "2"}});
  save_gfx_settings();
  EXPECT_EQ(g_fake_ini.keys["resolucao"], 0);
}

// A pending renderer is saved in place of the running one; -1 means none is pending, and then the
// running renderer is saved.
TEST_F(GfxSettingsTest, PendingRendererIsWrittenInsteadOfTheRunningOne) {
  load({{"renderizador", 2}}, {});
  g_gfx.renderer = 0;  // a fall-back after device loss
  set_pending_renderer(2);
  save_gfx_settings();
  EXPECT_EQ(g_fake_ini.keys["renderizador"], 2);
  set_pending_renderer(-1);
  save_gfx_settings();
  EXPECT_EQ(g_fake_ini.keys["renderizador"], 0);
}

// Seven rows with these choice counts; one past the last choice, row 7, a negative row or a
// negative choice all give an empty text or a count or index of 0.
TEST_F(GfxSettingsTest, OptionsTableShape) {
  const int counts[] = {3, 6, 2, 3, 3, 3, 3};
  for (int row = 0; row < kOptionRows; row++) {
    EXPECT_EQ(option_count(row), counts[row]) << row;
    EXPECT_STRNE(option_name(row), "") << row;
    EXPECT_STREQ(option_text(row, counts[row]), "") << row;
  }
  EXPECT_STREQ(option_name(1), "Resolution");
  EXPECT_STREQ(option_text(1, 5), "Monitor");
  EXPECT_STREQ(option_text(0, 2), "Vulkan");
  EXPECT_STREQ(option_text(6, 1), "Stretch");
  EXPECT_STREQ(option_name(7), "");
  EXPECT_STREQ(option_help(-1), "");
  EXPECT_EQ(option_count(7), 0);
  EXPECT_STREQ(option_text(0, -1), "");
  EXPECT_EQ(option_index(7), 0);
}

// `option_index` maps a stored value back to a choice: 6x is choice 3 and Monitor is choice 5; 2x
// matches no choice, so it shows as choice 0.
TEST_F(GfxSettingsTest, OptionIndexThroughTheValueMap) {
  load({{"resolucao", 6}}, {});
  EXPECT_EQ(option_index(OPT_RESOLUTION), 3);
  load({{"resolucao", 0}}, {});
  EXPECT_EQ(option_index(OPT_RESOLUTION), 5);
  load({}, {{"HM_RES", "2"}});
  EXPECT_EQ(option_index(OPT_RESOLUTION), 0) << "2x is on no choice: 480x272";
  load({{"fps60", 2}, {"proporcao", 1}}, {});
  EXPECT_EQ(option_index(OPT_FRAME_RATE), 2);
  EXPECT_EQ(option_index(OPT_ASPECT), 1);
}

// Picking the current choice, an index out of range or row 7 writes nothing; a renderer pick only
// sets the request.
TEST_F(GfxSettingsTest, SetOptionIgnoresTheCurrentChoiceAndBadIndices) {
  load({{"filtro", 1}}, {});
  set_option(OPT_FILTER, 1);
  set_option(OPT_FILTER, 3);
  set_option(OPT_FILTER, -1);
  set_option(7, 0);
  EXPECT_TRUE(g_fake_ini.writes.empty());
  set_option(OPT_RENDERER, 2);
  EXPECT_EQ(renderer_request, 2);
  EXPECT_TRUE(g_fake_ini.writes.empty()) << "a renderer choice is saved only once it started";
}

// Monitor takes its factor from the monitor (3 here), sets `auto_res` and writes 0; choice 2 gives
// a fixed 4x and clears `auto_res`.
TEST_F(GfxSettingsTest, MonitorChoiceFollowsTheMonitor) {
  load({{"resolucao", 1}}, {});
  g_fake_ini.monitor_scale = 3;
  set_option(OPT_RESOLUTION, 5);
  EXPECT_EQ(g_gfx.res_scale, 3);
  EXPECT_EQ(g_gfx.auto_res, 1);
  EXPECT_EQ(g_fake_ini.keys["resolucao"], 0);
  set_option(OPT_RESOLUTION, 2);
  EXPECT_EQ(g_gfx.res_scale, 4);
  EXPECT_EQ(g_gfx.auto_res, 0);
  set_option(OPT_RESOLUTION, 0);  // back to native for the other tests
}

// Choice 1 enables the first mod and disables the second, switching the pack once and emptying the
// texture caches; choice 0 brings back the original textures, and the effective scale drops to 1
// despite `HM_TEXSCALE` 2.
TEST_F(GfxSettingsTest, TextureChoiceSwitchesTheModsAndClearsCaches) {
  set_test_mods({{"EnhancedTextures", false}, {"TexturasPC", true}});
  gfx_switches_forget();
  EXPECT_EQ(option_index(OPT_TEXTURES), 0);
  EXPECT_FALSE(original_textures()) << "TexturasPC is on";
  set_env("HM_TEXSCALE", "2");
  gfx_settings_load(1);
  EXPECT_EQ(effective_texture_scale(), 2);
  set_option(OPT_TEXTURES, 1);
  EXPECT_TRUE(g_mods[0].enabled);
  EXPECT_FALSE(g_mods[1].enabled);
  EXPECT_EQ(g_tex_calls.pack_switches.load(), 1);
  EXPECT_EQ(g_tex_calls.scale_forgets.load(), 1) << "the texture caches were emptied";
  EXPECT_EQ(option_index(OPT_TEXTURES), 1);
  set_option(OPT_TEXTURES, 0);
  EXPECT_TRUE(original_textures());
  EXPECT_EQ(effective_texture_scale(), 1);
  EXPECT_TRUE(g_fake_ini.writes.empty()) << "the mods keep their own enable state";
}

// `modern_menus` keeps its first answer until `gfx_switches_forget`; after that, the file in the
// enabled `Menus` mod turns it on and `HM_MODERN_MENUS=0` turns it off.
TEST_F(GfxSettingsTest, ModernMenusFromTheEnvironmentOrAModFile) {
  EXPECT_FALSE(modern_menus());
  write_host_file("mods/Menus/menu_estilo_pc.txt", "");
  set_test_mods({{"Menus", true}});
  EXPECT_FALSE(modern_menus()) << "cached";
  gfx_switches_forget();
  EXPECT_TRUE(modern_menus());
  set_env("HM_MODERN_MENUS", "0");
  gfx_switches_forget();
  EXPECT_FALSE(modern_menus());
  set_env("HM_MODERN_MENUS", "");
  gfx_switches_forget();
  EXPECT_TRUE(modern_menus()) << "an empty value counts as unset";
}

// The cases expect the smallest factor for which 272 × factor reaches the screen height less 8
// (552 needs 544, so 2x; 1440 needs 1432, so 6x), at most 8 (4000 gives 8); under 4096 MB at 2160
// the cap is 4, 1500 MB or an integrated GPU at 1080 gives 3, and 0 MB means no cap.
TEST(MonitorScale, FactorAndMemoryCap) {
  struct Case {
    int screen_h, memory_mb;
    bool integrated;
    int want;
  } cases[] = {
      {1080, 6144, false, 4},  // 272 x 4 = 1088 >= 1072
      {1080, 6144, true, 3},   {1080, 0, false, 4},    {1080, 1500, false, 3}, {2160, 4095, false, 4},
      {2160, 4096, false, 8},  {2160, 0, false, 8},    {768, 8192, false, 3},  {280, 8192, false, 1},
      {552, 8192, false, 2},   {4000, 8192, false, 8}, {1440, 8192, false, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(monitor_scale_for(c.screen_h, c.memory_mb, c.integrated), c.want)
        << c.screen_h << " " << c.memory_mb << " " << c.integrated;
  }
}

// The line is printed only when the memory cap lowers the factor, and only the first time: the
// later limited calls at 2160 print nothing more.
TEST(MonitorScale, LimitedLineOncePerProcess) {
  monitor_scale_forget();  // as at the start of a process, whatever ran before
  testing::internal::CaptureStderr();
  EXPECT_EQ(monitor_scale_for(1080, 8192, false), 4) << "not limited: no line";
  EXPECT_EQ(monitor_scale_for(1080, 1024, true), 3);
  EXPECT_EQ(monitor_scale_for(2160, 1024, true), 3);
  EXPECT_EQ(monitor_scale_for(2160, 3000, false), 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[gfx] Match monitor limited to 3x for this GPU (1024 MB video memory, integrated)\n");
}

// Under Wine the answer is 1; otherwise it is 2 only for exactly this one id (one more digit gives
// 1), and a null id gives 1.
TEST(DefaultRenderer, WineThenTheDisc) {
  EXPECT_EQ(default_renderer_for(true, "QXEZ-72940"), 1);
  EXPECT_EQ(default_renderer_for(false, "QXEZ-72940"), 2);
  EXPECT_EQ(default_renderer_for(false, "QXEZ-38152"), 1);
  EXPECT_EQ(default_renderer_for(false, "QXEZ-729400"), 1);
  EXPECT_EQ(default_renderer_for(true, "QXEZ-38152"), 1);
  EXPECT_EQ(default_renderer_for(false, nullptr), 1);
}

#ifdef _WIN32
// Wine keeps its own settings under this key; Windows has no such key.
bool wine_registry() {
  // Opening the key for reading is enough to show it exists; it is closed again straight away.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Wine", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The id is cleared at the end so later tests see no game.
TEST(DefaultRenderer, TheMachineThisRunsOn) {
  EXPECT_EQ(running_under_wine(), wine_registry());
  set_game_id("QXEZ-72940");
  EXPECT_EQ(default_renderer(), wine_registry() ? 1 : 2) << "Direct3D 11 under Wine, Vulkan on Windows";
  set_game_id("");
}

// "Monitor" on this machine: the factor that fills the screen's height (as the
// display mode reports it), within this GPU's memory cap.
TEST(MonitorScale, MatchMonitorFollowsTheScreensHeight) {
  // `dmSize` must be set before `EnumDisplaySettingsW` fills the structure.
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  bool integrated = false;
  const int memory_mb = gpu_memory_mb(&integrated);
  EXPECT_EQ(match_monitor_scale(), monitor_scale_for((int)mode.dmPelsHeight, memory_mb, integrated))
      << mode.dmPelsWidth << " x " << mode.dmPelsHeight << ", " << memory_mb << " MB";
}

// The settings file for real: keys read from `graficos` (a leftover msaa key
// removed), and the six keys written back by a save.
TEST(GfxSettingsFile, LoadAndSaveThroughTheSettingsFile) {
  // `HM_INI` points the settings at this temp file, so the test never touches the real settings.
  const std::filesystem::path ini = std::filesystem::temp_directory_path() / "hm_gfx_file_test.ini";
  set_env("HM_INI", ini.string().c_str());
  const std::wstring path = ini.wstring();
  struct FileKey {
    const wchar_t *section, *key, *value;
  };
  // `resolucao` 2 in the real file also reads as 3x; keys in another section leave every field at
  // its default.
  const struct {
    const char* what;
    std::vector<FileKey> file;
    int res_scale, auto_res, renderer, fps_mode, sync, filter, aspect;
  } cases[] = {
      {"every key",
       {{L"graficos", L"resolucao", L"2"},
        {L"graficos", L"renderizador", L"2"},
        {L"graficos", L"fps60", L"2"},
        {L"graficos", L"sincronizacao", L"1"},
        {L"graficos", L"filtro", L"2"},
        {L"graficos", L"proporcao", L"1"},
        {L"graficos", L"msaa", L"4"}},
       3, 0, 2, 2, 1, 2, 1},
      {"keys of another section are not read",
       {{L"outra", L"resolucao", L"4"}, {L"outra", L"filtro", L"0"}, {L"outra", L"renderizador", L"0"}},
       match_monitor_scale(), 1, default_renderer(), 1, 0, 1, 0},
      {"out of range values", {{L"graficos", L"sincronizacao", L"7"}, {L"graficos", L"filtro", L"-2"}, {L"graficos", L"resolucao", L"9"}},
       1, 0, default_renderer(), 1, 0, 1, 0},
  };
  for (const auto& c : cases) {
    // Each case starts from no file, so keys from an earlier case cannot be read.
    std::filesystem::remove(ini);
    for (const FileKey& k : c.file) WritePrivateProfileStringW(k.section, k.key, k.value, path.c_str());
    load_gfx_settings();
    const int got[] = {g_gfx.res_scale, g_gfx.auto_res, g_gfx.renderer, g_gfx.fps_mode, g_gfx.sync, g_gfx.filter, g_gfx.aspect};
    const int want[] = {c.res_scale, c.auto_res, c.renderer, c.fps_mode, c.sync, c.filter, c.aspect};
    for (int i = 0; i < 7; i++) EXPECT_EQ(got[i], want[i]) << c.what << ", field " << i;
    wchar_t msaa[16] = {};
    GetPrivateProfileStringW(L"graficos", L"msaa", L"absent", msaa, 16, path.c_str());
    EXPECT_EQ(std::wstring(msaa), L"absent") << c.what << ": the leftover key is removed";
    // Only the case whose text starts with `k` wrote `resolucao` 4 under `outra`; that value must
    // still be there after the load, and for the other cases the default -1 must come back.
    EXPECT_EQ(GetPrivateProfileIntW(L"outra", L"resolucao", -1, path.c_str()), c.what[0] == 'k' ? 4u : (UINT)-1)
        << c.what << ": other sections are left alone";
  }
  // A save writes what the player chose, each under its own key.
  g_gfx.filter = 0;
  g_gfx.aspect = 2;
  g_gfx.auto_res = 0;
  g_gfx.res_scale = 6;
  g_gfx.renderer = 1;
  g_gfx.fps_mode = 2;
  g_gfx.sync = 2;
  save_gfx_settings();
  const struct {
    const wchar_t* key;
    int value;
  } saved[] = {{L"filtro", 0}, {L"proporcao", 2}, {L"resolucao", 6}, {L"renderizador", 1}, {L"fps60", 2}, {L"sincronizacao", 2}};
  for (const auto& k : saved)
    EXPECT_EQ((int)GetPrivateProfileIntW(L"graficos", k.key, -99, path.c_str()), k.value) << wide_to_utf8(k.key);
  // The variable is unset again so later tests use the default settings file.
  set_env("HM_INI", nullptr);
  std::filesystem::remove(ini);
  host_test_reset();
}

// `tela` in `graficos`: 1 borderless and 2 exclusive fullscreen; anything else windowed.
TEST(WindowMode, OnlyTheTwoFullscreenModesAreRead) {
  // Removed first, so the first case really has no file.
  const std::filesystem::path ini = std::filesystem::temp_directory_path() / "hm_window_mode_test.ini";
  std::filesystem::remove(ini);
  set_env("HM_INI", ini.string().c_str());
  const struct {
    const wchar_t* text;  // null: no key
    int mode;
  } cases[] = {{nullptr, 0}, {L"0", 0}, {L"1", 1}, {L"2", 2}, {L"3", 0}, {L"-1", 0}, {L"12", 0}, {L"x", 0}};
  for (const auto& c : cases) {
    // A null value deletes the key, which gives the "no key" case.
    WritePrivateProfileStringW(L"graficos", L"tela", c.text, ini.wstring().c_str());
    EXPECT_EQ(window_mode_load(), c.mode) << (c.text ? std::string(c.text, c.text + wcslen(c.text)) : "none");
  }
  // A save followed by a load returns the saved mode.
  window_mode_save(2);
  EXPECT_EQ(window_mode_load(), 2);
  window_mode_save(0);
  EXPECT_EQ(window_mode_load(), 0);
  set_env("HM_INI", nullptr);
  std::filesystem::remove(ini);
}
#endif

// Aspect 0 keeps 480:272: a height of 1080 gives 1080 × 480 / 272 = 1905 wide, centred at x 7, and
// a width of 960 gives 544 high, centred at y 228; aspect 1 fills the area, and aspect 2 is 4:3
// (1440 wide at x 240, or 600 high at y 100).
TEST(FitImageRect, PlacementByAspect) {
  struct Case {
    int aspect, w, h;
    ImageRect want;
  } cases[] = {
      {0, 1920, 1080, {7, 0, 1905, 1080}}, {0, 960, 544, {0, 0, 960, 544}},  {1, 1920, 1080, {0, 0, 1920, 1080}},
      {2, 1920, 1080, {240, 0, 1440, 1080}}, {0, 960, 1000, {0, 228, 960, 544}}, {2, 800, 800, {0, 100, 800, 600}},
  };
  for (const Case& c : cases) {
    ImageRect r = fit_image_rect_for(c.aspect, c.w, c.h);
    EXPECT_EQ(r.x, c.want.x) << c.aspect << " " << c.w << "x" << c.h;
    EXPECT_EQ(r.y, c.want.y) << c.aspect << " " << c.w << "x" << c.h;
    EXPECT_EQ(r.w, c.want.w) << c.aspect << " " << c.w << "x" << c.h;
    EXPECT_EQ(r.h, c.want.h) << c.aspect << " " << c.w << "x" << c.h;
  }
}

}  // namespace
