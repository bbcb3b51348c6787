// The texture-pack service under Wine with its real worker threads and files: a
// pack of PNGs made here, requests, the RAM cache, a pack switch during a load,
// background compression into cache files read directly later, the GPU refusing
// BC7, prefetch from a recent list written elsewhere, saving that list, dumps.
//
// The tests build on each other in the order written (one worker pool per process).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "extensions/mod_files.h"
#include "runtime/host_helpers.h"
#include "support/host_files.h"
#include "textures/bc7_cache.h"
#include "textures/image_io.h"
#include "textures/tex_image_ops.h"
#include "textures/tex_index.h"
#include "textures/tex_platform.h"
#include "textures/tex_service.h"
#include "support/test_mods.h"

namespace {

const std::wstring kPack = L"mods\\EnhancedTextures\\textures";
constexpr uint32_t kBig = 0xa, kSmall = 0xb;  // 128 x 128 red (BC7 size) and 64 x 64 green

// The service's clock with a jump the test controls: the 30 s waits pass at once.
std::atomic<uint64_t> g_jump{0};
uint64_t jump_now_ms() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count()) +
         g_jump.load();
}
void jump_sleep_ms(uint32_t ms) {
  const uint64_t until = jump_now_ms() + ms;
  while (jump_now_ms() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

template <class F>
bool wait_for(F done, int ms = 10000) {
  for (int i = 0; i < ms; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

int ask(uint32_t key, std::shared_ptr<TexReplImg>* img) { return tex_request(key, 0, 0, 0, img, 0xFFFFFFFF); }

// Asks like the GPU texture cache: again after 1 ms while pending.
int ask_until_answered(uint32_t key, std::shared_ptr<TexReplImg>* img) {
  int r = 1;
  wait_for([&] { return (r = ask(key, img)) != 1; });
  return r;
}

std::wstring cache_file_of(const std::wstring& png) {
  std::wstring name;
  return bc7_cache_name(png, &name) ? name : std::wstring();
}

void save_solid_png(const std::wstring& path, uint32_t side, uint32_t colour) {
  std::vector<uint32_t> px(size_t(side) * side, colour);
  ASSERT_TRUE(wic_save_png(wide_to_utf8(path), side, side, px.data()));
}

struct PackWin : testing::Test {
  static void SetUpTestSuite() {
    g_tex_clock = {jump_now_ms, jump_sleep_ms};
    _putenv("HM_TEX_NO_WARM=1");
    remove_host_tree("mods");
    remove_host_tree("texcache");
    remove_host_tree("dumps");
    std::remove("texturas_recentes.txt");
    std::filesystem::create_directories(std::filesystem::path(kPack));
    save_solid_png(kPack + L"\\0000000a.png", 128, 0xFF0000FF);
    save_solid_png(kPack + L"\\0000000b.png", 64, 0xFF00FF00);
    set_test_mods({{"EnhancedTextures", true}});
  }
};

TEST_F(PackWin, StartUpThenPendingReadyAndRamHit) {
  tex_start();
  ASSERT_TRUE(tex_repl_active());
  EXPECT_EQ(g_tex_index.size(), 2u);
  EXPECT_GE(g_tex.thread_count.load(), 2);
  std::shared_ptr<TexReplImg> img;
  EXPECT_EQ(ask(kSmall, &img), 1) << "no cache file yet: a worker loads the PNG";
  ASSERT_EQ(ask_until_answered(kSmall, &img), 2);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 64u);
  EXPECT_EQ(img->pixels[0], 0xFF00FF00u);
  EXPECT_EQ(img->avg_color, 0x0000FF00u);
  const uint64_t hits = g_tex.ram_hits.load();
  std::shared_ptr<TexReplImg> again;
  EXPECT_EQ(ask(kSmall, &again), 2);
  EXPECT_EQ(again, img);
  EXPECT_EQ(g_tex.ram_hits.load(), hits + 1);
}

TEST_F(PackWin, APackSwitchDuringALoadDiscardsTheOldResult) {
  static std::atomic<int> entered{0};
  static std::atomic<bool> release{false};
  const TexIo real = g_tex_io;
  static bool (*real_load)(const std::wstring&, uint32_t*, uint32_t*, std::vector<uint32_t>*) = real.png_load;
  g_tex_io.png_load = [](const std::wstring& p, uint32_t* w, uint32_t* h, std::vector<uint32_t>* px) {
    entered++;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return real_load(p, w, h, px);
  };
  std::shared_ptr<TexReplImg> img;
  ASSERT_EQ(ask(kBig, &img), 1);
  ASSERT_TRUE(wait_for([] { return entered.load() > 0; }));
  const uint64_t loaded = g_tex.loaded.load();
  tex_pack_switched();
  ASSERT_TRUE(tex_repl_active());
  release.store(true);
  // The old job finishes, then nothing of it may show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    EXPECT_EQ(g_tex.repl.count(kBig), 0u);
    EXPECT_EQ(g_tex.ram.count(kBig), 0u);
  }
  EXPECT_EQ(g_tex.loaded.load(), loaded);
  g_tex_io = real;
  EXPECT_EQ(ask_until_answered(kBig, &img), 2) << "asked again under the new pack";
  EXPECT_EQ(img->width, 128u);
}

TEST_F(PackWin, BackgroundCompressionWritesCacheFilesThatAreReadDirectly) {
  const std::wstring cache = cache_file_of(kPack + L"\\0000000a.png");
  ASSERT_FALSE(cache.empty());
  EXPECT_FALSE(file_exists(cache)) << "not before the 30 s start";
  g_jump += 31000;  // the background start and the late wake pass
  ASSERT_TRUE(wait_for([&] { return file_exists(cache); }, 20000));
  ASSERT_TRUE(wait_for([] { return g_tex.compressions.load() >= 1; }));
  EXPECT_FALSE(file_exists(cache_file_of(kPack + L"\\0000000b.png"))) << "64 x 64 is too small for BC7";
  // A later run: nothing in RAM, the request reads the cache file on the calling thread.
  tex_pack_switched();
  const uint64_t direct = g_tex.direct_reads.load();
  std::shared_ptr<TexReplImg> img;
  ASSERT_EQ(ask(kBig, &img), 2);
  EXPECT_EQ(g_tex.direct_reads.load(), direct + 1);
  EXPECT_FALSE(img->bc7.empty());
  EXPECT_TRUE(img->pixels.empty());
  EXPECT_EQ(img->mip_count, 8u);
  EXPECT_EQ(img->avg_color, 0x000000FFu);
}

TEST_F(PackWin, RefusedBc7DropsTheImagesAndLaterRequestsDecodePngs) {
  ASSERT_TRUE(g_tex_disk.bc7_on.load());
  tex_bc7_refused();
  EXPECT_FALSE(g_tex_disk.bc7_on.load());
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    EXPECT_EQ(g_tex.ram.count(kBig), 0u);
  }
  std::shared_ptr<TexReplImg> img;
  EXPECT_EQ(ask(kBig, &img), 1) << "no direct BC7 read any more";
  ASSERT_EQ(ask_until_answered(kBig, &img), 2);
  EXPECT_TRUE(img->bc7.empty());
  EXPECT_EQ(img->pixels.size(), 128u * 128);
}

TEST_F(PackWin, PrefetchFromAListWrittenUnderAnotherProgramFolder) {
  tex_pack_switched();
  {
    std::ofstream list("texturas_recentes.txt");
    list << "0000000b 0000000b 21844 D:\\Elsewhere\\mods\\EnhancedTextures\\textures\\0000000b.png\n"
         << "0000000c 0000000c 100 D:\\Elsewhere\\mods\\EnhancedTextures\\textures\\0000000c.png\n"
         << "broken line\n";
  }
  const uint64_t before = tex_loaded_count();
  EXPECT_EQ(tex_prefetch_recent(), 1u) << "the key the pack lacks preloads nothing";
  uint32_t key = 0;
  std::shared_ptr<TexReplImg> img;
  ASSERT_TRUE(wait_for([&] { return tex_take_ready(&key, &img); }));
  EXPECT_EQ(key, kSmall);
  EXPECT_EQ(img->width, 64u);
  EXPECT_EQ(tex_loaded_count(), before + 1);
  std::shared_ptr<TexReplImg> asked;
  EXPECT_EQ(ask(kSmall, &asked), 2) << "served from RAM";
  EXPECT_EQ(asked, img);
}

TEST_F(PackWin, SavingTheRecentListOnlyAfterUse) {
  std::remove("texturas_recentes.txt");
  tex_recent_save();
  // 64 x 64 with its CPU mips: 5461 words. Text mode: the lines end in CR LF.
  EXPECT_EQ(read_host_file("texturas_recentes.txt"),
            "0000000b 0000000b 21844 mods\\EnhancedTextures\\textures\\0000000b.png\r\n");
  std::remove("texturas_recentes.txt");
  tex_recent_save();
  EXPECT_FALSE(file_exists(L"texturas_recentes.txt")) << "nothing used since: nothing written";
}

TEST_F(PackWin, Dumps) {
  const std::vector<uint32_t> px(16, 0xFF336699);
  tex_dump_forget();
  _putenv("HM_TEX_DUMP=");
  EXPECT_FALSE(tex_dump_enabled());
  tex_dump_png(1, 4, 4, 3, 0x08800000, px.data(), true);
  EXPECT_FALSE(std::filesystem::exists("dumps"));
  _putenv("HM_TEX_DUMP=dumps");
  for (int run = 0; run < 2; run++) {
    tex_dump_forget();
    ASSERT_TRUE(tex_dump_enabled());
    tex_dump_png(0x1234abcd, 4, 4, 3, 0x08800000, px.data(), true);
    tex_dump_png(0x1234abcd, 4, 4, 3, 0x08800000, px.data(), true);
    tex_dump_png(0x00000042, 4, 4, 5, 0x08900000, px.data(), false);
  }
  EXPECT_EQ(read_host_file("dumps/index.txt"),
            "1234abcd 4x4 psm=3 addr=08800000 ok\r\n00000042 4x4 psm=5 addr=08900000 FALTA\r\n"
            "1234abcd 4x4 psm=3 addr=08800000 ok\r\n00000042 4x4 psm=5 addr=08900000 FALTA\r\n");
  uint32_t w = 0, h = 0;
  std::vector<uint32_t> got;
  ASSERT_TRUE(wic_load_rgba("dumps/1234abcd.png", &w, &h, &got));
  EXPECT_EQ(got, px);
  ASSERT_TRUE(wic_load_rgba("dumps/faltam/00000042.png", &w, &h, &got));
  EXPECT_EQ(got, px);
  size_t files = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator("dumps")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 3u) << "one PNG per key and the index";
}

TEST_F(PackWin, TheModsScanListsThePackUnlessDisabled) {
  set_test_mods({});
  mods_scan();
  ASSERT_EQ(g_mods.size(), 1u);
  EXPECT_EQ(mods_texture_dirs(), std::vector<std::wstring>{kPack});
  write_host_file("mods/EnhancedTextures/disabled", "");
  mods_scan();
  ASSERT_EQ(g_mods.size(), 1u);
  EXPECT_FALSE(g_mods[0].enabled);
  EXPECT_TRUE(mods_texture_dirs().empty());
  std::remove("mods/EnhancedTextures/disabled");
}

TEST_F(PackWin, ASwitchLeavingNoPackTurnsReplacementOff) {
  set_test_mods({{"EnhancedTextures", false}});
  tex_pack_switched();
  EXPECT_FALSE(tex_repl_active());
  std::shared_ptr<TexReplImg> img;
  EXPECT_EQ(ask(kSmall, &img), 0);
  write_host_file("texturas_recentes.txt", "kept\n");
  tex_recent_save();
  EXPECT_EQ(read_host_file("texturas_recentes.txt"), "kept\n");
}

// A cache folder that cannot be made (a file holds its name) is reported, not
// passed over: every compressed file would have failed to write unseen.
TEST_F(PackWin, PreparationSaysWhenTheCacheFolderCannotBeMade) {
  const std::wstring kept = g_tex_disk.folder;
  const bool bc7 = g_tex_disk.bc7_on.exchange(true);  // an earlier case switched it off
  std::filesystem::create_directories("blocked");
  std::ofstream("blocked\\texcache") << "a file, not a folder";
  std::wstring error;
  EXPECT_FALSE(pack_prepare(kPack, L"blocked\\", 0, nullptr, nullptr, &error));
  EXPECT_EQ(error, L"The texture cache folder could not be created: nothing was prepared (the game still works).");
  EXPECT_TRUE(std::filesystem::is_regular_file("blocked\\texcache"));
  g_tex_disk.folder = kept;
  g_tex_disk.bc7_on.store(bc7);
}

// The anime card style adds the pack's textures_anime.ini to its index. The style
// is HM_CARD_STYLE when set, else graficos/estilo_cartas of the settings file.
TEST_F(PackWin, TheCardStyleComesFromTheEnvironmentElseTheSettingsFile) {
  constexpr uint32_t kAnimeKey = 0xc;
  write_host_file("mods/EnhancedTextures/textures/textures_anime.ini",
                  "[hashes]\n" + std::string(16, '0') + "0000000c=0000000a.png\n");
  const std::wstring ini = std::filesystem::absolute("card_style.ini").wstring();
  _wputenv((L"HM_INI=" + ini).c_str());
  set_test_mods({{"EnhancedTextures", true}});
  struct Case {
    const char* env;       // HM_CARD_STYLE, or null for unset
    const wchar_t* saved;  // estilo_cartas in the settings file, or null for none
    bool anime;
  };
  const Case cases[] = {
      {"1", nullptr, true}, {"0", L"1", false}, {nullptr, L"1", true}, {nullptr, L"0", false}, {nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    _putenv((std::string("HM_CARD_STYLE=") + (c.env ? c.env : "")).c_str());
    std::filesystem::remove(ini);
    if (c.saved) {
      ASSERT_TRUE(fs_ini_write(ini, L"graficos", L"estilo_cartas", c.saved));
    }
    tex_pack_switched();
    EXPECT_EQ(g_tex_index.count(kAnimeKey), c.anime ? 1u : 0u)
        << "HM_CARD_STYLE " << (c.env ? c.env : "unset") << ", saved style " << (c.saved ? "set" : "none");
  }
  _putenv("HM_CARD_STYLE=");
  _putenv("HM_INI=");
  std::filesystem::remove(ini);
  std::remove("mods/EnhancedTextures/textures/textures_anime.ini");
}

}  // namespace
