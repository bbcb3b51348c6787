// The plug-in host with real DLLs: the disc check, init success and failure,
// toggles, the log, guest memory, hooks through psp_call, the overlay slots,
// a plug-in's own second DLL, the mark callback and the sample plug-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../runtime/fake_guest.h"
#include "extensions/cheats.h"
#include "extensions/mod_files.h"
#include "extensions/mods.h"
#include "extensions/plugins.h"
#include "host/window_state.h"
#include "launcher/overlay_scene.h"
#include "launcher/overlay_state.h"
#include "runtime/dispatch.h"
#include "runtime/host_helpers.h"
#include "support/capture_stderr.h"
#include "support/host_files.h"
#include "test_plugin.h"

namespace {

namespace fs = std::filesystem;

// One guest function at TEST_HOOK_ADDR; registering kModule gives psp_call a body to run and makes
// module_loaded report "HOOKED".
const FnEntry kFns[] = {{TEST_HOOK_ADDR, fake_fn<TEST_HOOK_ADDR>}};
const ModuleDesc kModule = {"HOOKED", "x", TEST_HOOK_ADDR, 0, 0x100, 0, 0, 0, 0, kFns, 1, nullptr, 0, nullptr, 0};

struct ModDll {
  const char* mod;
  const char* dll;  // in dlls\, or a text for a file that is no DLL
};

// Mods under pm\mods, each with its plugin.dll, in this load order.
void make_mods(const std::vector<ModDll>& mods) {
  // Each call rebuilds pm from nothing, so mods from earlier tests are gone.
  remove_host_tree("pm");
  std::string order;
  for (const ModDll& m : mods) {
    const fs::path dir = fs::path("pm/mods") / m.mod;
    fs::create_directories(dir);
    // A text without ".dll" becomes the file's content, giving a plugin.dll that Windows cannot
    // load.
    if (std::string(m.dll).find(".dll") == std::string::npos) {
      write_host_file(dir / "plugin.dll", m.dll);
    } else {
      fs::copy_file(fs::path("dlls") / m.dll, dir / "plugin.dll");
    }
    order += std::string(m.mod) + "\n";
  }
  // The load order lists the mods in vector order, and the plug-ins load in that order.
  write_host_file("pm/mods/load_order.txt", order);
  // The scan fills g_mods; its output is dropped.
  capture_stderr([] { mods_scan_folder(L"pm\\mods", -1); });
}

// The serial is set first because plugins_load runs the disc check against it.
std::string load(const char* serial) {
  set_game_id(serial);
  return capture_stderr([] { plugins_load(); });
}

std::vector<std::string> lines_with(const std::string& log, const std::string& tag) {
  std::vector<std::string> out;
  for (size_t at = 0; at < log.size();) {
    size_t lf = log.find('\n', at);
    std::string line = log.substr(at, lf - at);
    // rfind with position 0 only matches at the start, so this is a prefix test.
    if (line.rfind(tag, 0) == 0) out.push_back(line);
    at = lf + 1;
  }
  return out;
}

PluginRecord* plugin(const std::string& name) {
  for (PluginRecord* p : g_plugins)
    if (p->mod_name == name) return p;
  return nullptr;
}

// The built-in Cheats record has no module, so it gives null; otherwise this calls the real DLL's
// test_state export.
TestPluginState* state_of(const std::string& name) {
  PluginRecord* p = plugin(name);
  if (!p || !p->module) return nullptr;
  auto fn = reinterpret_cast<TestStateFn>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(p->module), "test_state")));
  return fn ? fn() : nullptr;
}

// Windows reports a module with this absolute path only while it is still mapped, which shows
// whether a refused plug-in was unloaded.
bool dll_loaded(const char* mod) {
  const std::wstring path = fs::absolute(fs::path("pm/mods") / mod / "plugin.dll").wstring();
  return GetModuleHandleW(path.c_str()) != nullptr;
}

class Plugins : public testing::Test {
 protected:
  void SetUp() override {
    use_fake_guest_memory();
    overlay_state_reset();
    fs::remove(cheats_ini_path());  // the built-in cheats start from their defaults
  }
  void TearDown() override {
    plugins_reset();
    mods_files_reset();
    g_mods.clear();
    set_game_id(kSiblingSerial);
  }
};

TEST_F(Plugins, DiscCheckTakesWholeSerialsOfTheList) {
  make_mods({{"Exact", "plug_2.dll"},
             {"Short", "plug_3.dll"},
             {"Blank", "plug_4.dll"},
             {"NoIds", "plug_5.dll"},
             {"NoInit", "plug_6.dll"},
             {"Broken", "not a DLL"}});
  std::string log = load(kSupportedSerial);
  const std::vector<std::string> want = {
      "[mods] Exact: plugin carregado",
      "[mods] Short: plugin nao e para o jogo QXEZ-72940 (ignorado)",
      "[mods] Blank: plugin nao e para o jogo QXEZ-72940 (ignorado)",
      "[mods] NoIds: plugin nao e para o jogo QXEZ-72940 (ignorado)",
      "[mods] NoInit: plugin.dll sem hmmod_init (ignorado)",
  };
  std::vector<std::string> got = lines_with(log, "[mods]");
  // Five lines for the first five mods, Broken's load error, then the built-in Cheats record,
  // which always comes last.
  ASSERT_EQ(got.size(), 7u) << log;
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 5), want) << log;
  // The Windows error code varies, so only the prefix is compared.
  EXPECT_EQ(got[5].rfind("[mods] Broken: nao consegui carregar plugin.dll (erro ", 0), 0u) << log;
  EXPECT_EQ(got[6], "[mods] Cheats: plugin carregado");
  ASSERT_EQ(g_plugins.size(), 2u);
  EXPECT_EQ(g_plugins[1]->mod_name, "Cheats");
  // The built-in cheats have no DLL and use the program's folder as their mod folder.
  EXPECT_EQ(g_plugins[1]->module, nullptr);
  EXPECT_EQ(g_plugins[1]->mod_dir, exe_dir());
  EXPECT_EQ(g_cheats_plugin, g_plugins[1]);
  EXPECT_TRUE(dll_loaded("Exact"));
  for (const char* refused : {"Short", "Blank", "NoIds", "NoInit"}) EXPECT_FALSE(dll_loaded(refused)) << refused;
  EXPECT_EQ(std::wstring(plugin("Exact")->api.mod_dir), L"pm\\mods\\Exact");
  EXPECT_EQ(plugin("Exact")->api.version, 8u);

  plugins_reset();
  log = load(kSiblingSerial);
  got = lines_with(log, "[mods]");
  // Exact lists only the supported serial, so on the sibling disc it is refused.
  EXPECT_EQ(got[0], "[mods] Exact: plugin nao e para o jogo QXEZ-38152 (ignorado)") << log;
  // NoIds, with no list, is accepted on the sibling disc.
  EXPECT_NE(plugin("NoIds"), nullptr) << "without the export only the sibling disc";
  EXPECT_EQ(g_cheats_plugin, nullptr) << "the full cheats set has no frame step";
  EXPECT_EQ(g_plugins.back()->mod_name, "Cheats");
  // On the sibling disc the cheats hook each of these nine addresses once.
  for (u32 address : {0x08833FC4u, 0x08F08534u, 0x08F0D7F4u, 0x0884A7F0u, 0x0883E43Cu, 0x0884B8FCu, 0x0883DEACu,
                      0x08EFD43Cu, 0x08F0E0ACu})
    EXPECT_EQ(hook_count(address), 1u) << std::hex << address;
  EXPECT_NE(log.find("[mod Cheats] Cheats loaded: see the opponent's cards off (F6), DP multiplier 1x (L + R + Up/Down)\n"),
            std::string::npos)
      << log;
}

TEST_F(Plugins, AFailedInitLeavesNoHookToggleOrImage) {
  make_mods({{"Alpha", "plug_1.dll"}, {"Fails", "plug_7.dll"}});
  const std::string log = load(kSupportedSerial);
  EXPECT_NE(log.find("[mods] Fails: init devolveu 2 (ignorado)\n"), std::string::npos) << log;
  EXPECT_EQ(plugin("Fails"), nullptr);
  EXPECT_FALSE(dll_loaded("Fails"));
  // Alpha hooks the address twice, which is kept once; Fails' hook is gone.
  EXPECT_EQ(hook_count(TEST_HOOK_ADDR), 1u) << "Alpha's hook stays, once";
  for (const ModToggle& t : g_toggles) EXPECT_NE(t.label, L"Doomed");
  // Fails' image pointed at pixels inside its unloaded DLL, so its slot is cleared.
  EXPECT_EQ(g_overlay_images[9].last_frame, -1) << "its image pointed into the unloaded DLL";
  EXPECT_NE(g_overlay_images[7].last_frame, -1) << "Alpha's image stays";
  EXPECT_TRUE(dll_loaded("Alpha"));
}

TEST_F(Plugins, TogglesKeepTheirFirstOwnerAndRefuseGameKeys) {
  make_mods({{"Alpha", "plug_1.dll"}, {"Beta", "plug_2.dll"}});
  const std::string log = load(kSupportedSerial);
  // Z is reserved, Beta's F1 is taken by Alpha, and menu_group(1) sends Beta's toggle to the
  // Cheats menu.
  const std::vector<std::string> want = {
      "[mod Alpha] hello 7",
      "[mod Alpha] liga/desliga no menu Mods e por tecla (atual: desligado)",
      "[mod Alpha] key 90 is reserved by the game: this toggle gets no key",
      "[mod Alpha] liga/desliga no menu Mods (atual: desligado)",
      "[mod Alpha] liga/desliga no menu Mods e por tecla (atual: desligado)",
      "[mod Beta] key 112 is already used by \"&Alpha\": this toggle gets no key",
      "[mod Beta] liga/desliga no menu Cheats (atual: desligado)",
      // The built-in cheats come last: their F1 and F12 are taken already.
      "[mod Cheats] key 112 is already used by \"&Alpha\": this toggle gets no key",
      "[mod Cheats] liga/desliga no menu Cheats (atual: desligado)",
      "[mod Cheats] key 123 is already used by \"Late\": this toggle gets no key",
      "[mod Cheats] liga/desliga no menu Cheats (atual: desligado)",
      "[mod Cheats] Cheats loaded (this game: fast-forward with L + R + Left/Right, save states F1/F12)",
  };
  EXPECT_EQ(lines_with(log, "[mod "), want) << log;
  // Alpha's three toggles, Beta's one and the cheats' two.
  ASSERT_EQ(toggle_count(), 6);
  EXPECT_EQ(toggle_label(4), L"Save sta&te");
  EXPECT_EQ(toggle_label(5), L"Load state");
  EXPECT_EQ(toggle_label(0), L"&Alpha\tF1");
  EXPECT_EQ(toggle_label(1), L"Zed");
  EXPECT_EQ(toggle_label(2), L"Late\tF12");
  EXPECT_EQ(toggle_label(3), L"Beta");
  // An index past the last toggle gives an empty label.
  EXPECT_EQ(toggle_label(6), L"");
  EXPECT_EQ(toggle_group(3), 1);
  // Refused keys and key 0 map to no toggle.
  EXPECT_EQ(toggle_by_key(0x5A), -1);
  EXPECT_EQ(toggle_by_key(0), -1);
  EXPECT_EQ(toggle_by_key(0x70), 0);
  // The first toggle_by_key turned Alpha's toggle on through set_on; toggle_state reads it back
  // through get_on.
  EXPECT_TRUE(toggle_state(0));
  EXPECT_EQ(state_of("Alpha")->toggle_on, 1);
  // Beta is a separate DLL with its own state, so it stays off.
  EXPECT_EQ(state_of("Beta")->toggle_on, 0);
  EXPECT_EQ(toggle_by_key(0x70), 0);
  // A second press turns the toggle off again.
  EXPECT_FALSE(toggle_state(0));
  EXPECT_FALSE(toggle_state(9));

  // From outside any plug-in: owner none, "?" in the log; at most 20 toggles.
  const PluginApi& api = plugin("Alpha")->api;
  const std::string more = capture_stderr([&] {
    // 6 + 17 would be 23, but the cap of 20 admits only 14 more.
    for (int i = 0; i < 17; i++) api.add_toggle(L"More", 0, [] { return 0; }, [](int32_t) {});
  });
  EXPECT_EQ(toggle_count(), 20);
  EXPECT_EQ(lines_with(more, "[mod ?] liga/desliga no menu Mods (atual: desligado)").size(), 14u)
      << "the 21st toggle is ignored without a message";
  // A null label adds nothing.
  api.add_toggle(nullptr, 0, [] { return 0; }, [](int32_t) {});
  EXPECT_EQ(toggle_count(), 20);
}

// A toggle's key beyond the function keys is named in the menu as the
// keyboard names it.
TEST_F(Plugins, ToggleLabelsNameTheirKey) {
  make_mods({{"Alpha", "plug_1.dll"}});
  load(kSupportedSerial);
  const PluginApi& api = plugin("Alpha")->api;
  const struct {
    const wchar_t* label;
    int vk;
    const wchar_t* want;
  } cases[] = {{L"Kay", 'K', L"Kay\tK"}, {L"Seven", '7', L"Seven\t7"}, {L"Em", 'M', L"Em\tM"}};
  // The new toggles come after Alpha's three and the cheats' own.
  const int first = toggle_count();
  capture_stderr([&] {
    for (const auto& c : cases) api.add_toggle(c.label, c.vk, [] { return 0; }, [](int32_t) {});
  });
  for (int i = 0; i < 3; i++) EXPECT_EQ(toggle_label(first + i), cases[i].want) << i;
}

TEST_F(Plugins, LogGuestMemoryAndRegisters) {
  make_mods({{"Alpha", "plug_1.dll"}});
  load(kSupportedSerial);
  const PluginApi& api = plugin("Alpha")->api;
  int32_t n = 0;
  // Returns the length of the text kept after the trailing breaks are cut: "x 5" is 3.
  std::string log = capture_stderr([&] { n = api.log("x %d\r\n\n", 5); });
  EXPECT_EQ(log, "[mod ?] x 5\n");
  EXPECT_EQ(n, 3);
  EXPECT_EQ(api.log(nullptr), 0);
  log = capture_stderr([&] { api.log("%s", std::string(2000, 'y').c_str()); });
  // The text is cut to 1023 bytes, then the tag and newline are added.
  EXPECT_EQ(log.size(), std::string("[mod ?] \n").size() + 1023) << "cut at the 1024-byte buffer";

  // Filling with 0xAB makes the zeroing visible.
  memset(guest_ptr(kGuestAllocStart), 0xAB, 64);
  EXPECT_EQ(api.guest_alloc(1), kGuestAllocStart);
  EXPECT_EQ(api.guest_alloc(1), kGuestAllocStart + 16);
  EXPECT_EQ(guest_ptr(kGuestAllocStart + 16)[0], 0) << "zeroed";
  // Only the requested byte is zeroed, not the whole 16-byte step.
  EXPECT_EQ(guest_ptr(kGuestAllocStart + 17)[0], 0xAB) << "only the size asked";
  // Too large, zero and the largest u32 sizes each fail with 0 and name the size.
  log = capture_stderr([&] {
    EXPECT_EQ(api.guest_alloc(0x400000), 0u);
    EXPECT_EQ(api.guest_alloc(0), 0u);
    EXPECT_EQ(api.guest_alloc(0xFFFFFFFFu), 0u);
  });
  EXPECT_EQ(log,
            "[mod ?] guest_alloc: sem espaco para 4194304 bytes\n[mod ?] guest_alloc: sem espaco para 0 bytes\n"
            "[mod ?] guest_alloc: sem espaco para 4294967295 bytes\n");
  // Two 16-byte steps are used, so the next block starts at offset 32.
  EXPECT_EQ(api.guest_alloc(0x400000 - 0x30), kGuestAllocStart + 32) << "exactly what remains";
  // This guest address reaches the same host byte as kGuestAllocStart.
  EXPECT_EQ(static_cast<u8*>(api.guest_ptr(0x48400000)), guest_ptr(kGuestAllocStart));

  CpuContext ctx{};
  auto* c = reinterpret_cast<HmGuestContext*>(&ctx);
  ctx.gpr[0] = 0;
  ctx.gpr[31] = 0x99;
  // Writes to register 0 and to index 32 are ignored.
  api.set_reg(c, 0, 5);
  api.set_reg(c, 32, 5);
  api.set_reg(c, 4, 0x77);
  EXPECT_EQ(ctx.gpr[0], 0u);
  EXPECT_EQ(ctx.gpr[4], 0x77u);
  EXPECT_EQ(api.get_reg(c, 31), 0x99u);
  EXPECT_EQ(api.get_reg(c, 0), 0u);
  EXPECT_EQ(api.get_reg(c, 32), 0u);
  // A null context reads as 0.
  EXPECT_EQ(api.get_reg(nullptr, 4), 0u);
  EXPECT_EQ(api.module_loaded(nullptr), 0);
  // module_loaded reports the module only while it is registered.
  EXPECT_EQ(api.module_loaded("HOOKED"), 0);
  module_register(&kModule);
  EXPECT_EQ(api.module_loaded("HOOKED"), 1);
  module_unregister(&kModule);
}

struct HookCase {
  const char* what;
  // Alpha's answer and call_original choice, and Beta's answer.
  int32_t alpha_result, alpha_original, beta_result;
  const char* ran;  // what the guest side ran
  int alpha_calls, beta_calls;
  u32 v0;
};

TEST_F(Plugins, HooksRunThroughPspCallInOrder) {
  make_mods({{"Alpha", "plug_1.dll"}, {"Beta", "plug_2.dll"}});
  load(kSupportedSerial);
  module_register(&kModule);
  TestPluginState* alpha = state_of("Alpha");
  TestPluginState* beta = state_of("Beta");
  // Alpha's hook runs first, as Alpha loads first. When Alpha calls the original, Beta and the
  // body run inside that call.
  const HookCase cases[] = {
      {"both decline: the body runs", 0, 0, 0, "body:8820000", 1, 1, TEST_HOOK_ADDR},
      {"the first handles: nothing else runs", 1, 0, 0, "", 1, 0, 0x1234},
      {"the second handles: the body is skipped", 0, 0, 1, "", 1, 1, 0x1234},
      {"call_original from the first: the second, then the body", 1, 1, 0, "body:8820000", 1, 1, 0x1234},
  };
  for (const HookCase& c : cases) {
    // Both pointers stay valid, as the DLLs stay loaded for the whole test.
    alpha->hook_calls = beta->hook_calls = 0;
    alpha->hook_result = c.alpha_result;
    alpha->hook_calls_original = c.alpha_original;
    beta->hook_result = c.beta_result;
    CpuContext ctx{};
    context_init(&ctx);
    // g_ran records which guest bodies ran.
    g_ran.clear();
    const std::string log = capture_stderr([&] { psp_call(&ctx, TEST_HOOK_ADDR); });
    EXPECT_EQ(g_ran, c.ran) << c.what;
    EXPECT_EQ(alpha->hook_calls, c.alpha_calls) << c.what;
    EXPECT_EQ(beta->hook_calls, c.beta_calls) << c.what;
    // 0x1234 is what on_hook writes to register 2 when it handles the call.
    EXPECT_EQ(ctx.gpr[R_V0], c.v0) << c.what;
    // The host tags the log with the hook owner's name while its hook runs.
    EXPECT_EQ(log.rfind("[mod Alpha] hook 1\n", 0), 0u) << c.what << ": the hook runs as its own plug-in";
    if (c.alpha_original) {
      EXPECT_NE(log.find("[mod Alpha] call_original 1\n"), std::string::npos) << log;
    }
  }
  module_unregister(&kModule);
}

const Cena* g_launched = nullptr;
Cena g_last_scene;

TEST_F(Plugins, PopupPanelAndImageReachTheScene) {
  make_mods({{"Alpha", "plug_1.dll"}});
  load(kSupportedSerial);
  const PluginApi& api = plugin("Alpha")->api;
  const wchar_t* lines[] = {L"one", nullptr};
  // A null line becomes an empty line, and no hint is given.
  api.popup(L"Title", lines, 2, nullptr);
  api.corner_panel(2, nullptr, nullptr, 2);
  api.corner_panel(4, L"ignored", nullptr, 1);
  static const u32 px[4] = {1, 2, 3, 4};
  // NaN for x, 1e9 for y and alpha 900 test the clamping: x 0, y 65536, alpha 255.
  api.overlay_image(3, px, 2, 2, NAN, 1e9f, 10, 10, 900);
  // This 100000-pixel-wide image is refused.
  api.overlay_image(4, px, 100000, 1, 0, 0, 10, 10, 255);
  // The scene is kept here instead of starting the overlay thread.
  g_cena_launch = [](Cena scene) {
    g_last_scene = scene;
    g_launched = &g_last_scene;
  };
  cena_submit(current_frame());
  ASSERT_NE(g_launched, nullptr);
  EXPECT_EQ(g_last_scene.popup_title, L"Title");
  EXPECT_EQ(g_last_scene.popup_lines, (std::vector<std::wstring>{L"one", L""}));
  EXPECT_EQ(g_last_scene.popup_hint, L"");
  EXPECT_TRUE(g_last_scene.flags & kCenaPopup);
  EXPECT_TRUE(g_last_scene.flags & cena_panel_bit(2));
  EXPECT_EQ(g_last_scene.panels[2].lines.size(), 2u);
  EXPECT_TRUE(g_last_scene.flags & kCenaImages);
  bool found = false;
  for (const OverlayImage& im : g_last_scene.images) {
    EXPECT_NE(im.width, 100000) << "an oversized image is refused";
    if (im.pixels == px) {
      found = true;
      EXPECT_EQ(im.x, 0.0f) << "not a number becomes 0";
      EXPECT_EQ(im.y, 65536.0f) << "far off screen is clamped";
      EXPECT_EQ(im.alpha, 255);
    }
  }
  EXPECT_TRUE(found);
  // The real launcher is put back for later tests.
  g_cena_launch = cena_thread;
}

TEST_F(Plugins, APluginsOwnDllLoadsFromItsFolder) {
  make_mods({{"Deps", "plug_8.dll"}});
  // The helper DLL sits only in the plug-in's folder, so Deps loads only if that folder is
  // searched.
  fs::copy_file("dlls/plug_helper.dll", "pm/mods/Deps/plug_helper.dll");
  const std::string log = load(kSupportedSerial);
  EXPECT_NE(log.find("[mod Deps] helper 42\n"), std::string::npos) << log;
  EXPECT_NE(plugin("Deps"), nullptr);
}

TEST_F(Plugins, MarksReachEveryPluginAsItself) {
  make_mods({{"Alpha", "plug_1.dll"}, {"Beta", "plug_2.dll"}});
  load(kSupportedSerial);
  // Each plug-in's hmmod_marca runs in load order, tagged with its own name.
  const std::string log = capture_stderr([] { plugins_on_mark(5); });
  EXPECT_EQ(log, "[mod Alpha] mark 5\n[mod Beta] mark 5\n");
  EXPECT_EQ(state_of("Alpha")->last_mark, 5u);
  EXPECT_EQ(state_of("Beta")->marks, 1u);
}

TEST_F(Plugins, TheSampleBoosterBoxLoads) {
  remove_host_tree("pm");
  fs::create_directories("pm/mods/BoosterBox");
  // The sample plug-in is built in the plugins folder next to the program's folder.
  fs::copy_file(fs::path(HM_PROGRAM_DIR) / "../plugins/BoosterBox/plugin.dll", "pm/mods/BoosterBox/plugin.dll");
  capture_stderr([] { mods_scan_folder(L"pm\\mods", -1); });
  const std::string log = load(kSupportedSerial);
  EXPECT_NE(log.find("[mod BoosterBox] ready (mod folder pm\\mods\\BoosterBox)\n"), std::string::npos) << log;
  // BoosterBox's toggle first, then the two from the built-in cheats.
  ASSERT_EQ(toggle_count(), 3) << "with the built-in cheats' two";
  EXPECT_EQ(toggle_label(0), L"BoosterBox: &double speed\tF6");
  EXPECT_EQ(toggle_label(1), L"Save sta&te\tF1");
  // 0x75 is F6, BoosterBox's key; flipping it logs through the plug-in.
  const std::string flip = capture_stderr([] { toggle_by_key(0x75); });
  EXPECT_EQ(flip, "[mod BoosterBox] double speed on\n");
}

TEST_F(Plugins, APluginDllThatIsALinkIsNeverLoaded) {
  // plugin.dll links to a real plug-in outside the mod: loading it would run
  // code from wherever the link leads.
  g_mods = {mod_read_info(L"links\\mods", "LinkedPlugin")};
  const std::string log = load(kSupportedSerial);
  EXPECT_EQ(plugin("LinkedPlugin"), nullptr) << log;
  EXPECT_NE(log.find("plugin.dll e um link ou leva para fora do mod (ignorado)\n"), std::string::npos) << log;
}

TEST(PluginLinks, LinkedFoldersInsideAModAreNotWalked) {
  std::vector<ModFileEntry> files;
  // The linked folder is skipped, so only the one real file is listed.
  mod_list_files(L"links\\mods\\Linky", L"", &files);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rel, L"PSP_GAME\\REAL\\A.BIN");
  g_mods = {mod_read_info(L"links\\mods", "Linky")};
  EXPECT_TRUE(mods_movie_files().empty()) << "its movie folder is a link";
  g_mods.clear();
}

}  // namespace
