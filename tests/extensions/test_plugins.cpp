// The plug-in host's core with stand-in libraries: the disc check, init
// failure clean-up, toggles, the log and guest memory (the Windows test loads
// real DLLs; this one also runs under the sanitizers).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../runtime/fake_guest.h"
#include "extensions/plugins.h"
#include "launcher/overlay_state.h"
#include "runtime/host_helpers.h"
#include "support/capture_stderr.h"

namespace {

// The fake library gets a pointer to one of these as the module handle.
struct FakeDll {
  const char* ids;  // what the data export points to
  bool has_ids;
  HmInitFn init;
  // Counted by fake_unload so the tests see that each refused plug-in is freed exactly once.
  int unloads = 0;
};

// Only two exports resolve. The game-id export is a data symbol holding a pointer to the list, so
// its address is the address of ids; with has_ids set and ids null it points at a null pointer.
void* fake_symbol(void* module, const char* name) {
  auto* dll = static_cast<FakeDll*>(module);
  if (!strcmp(name, "hmmod_game_ids")) return dll->has_ids ? static_cast<void*>(&dll->ids) : nullptr;
  if (!strcmp(name, "hmmod_init")) return reinterpret_cast<void*>(dll->init);
  return nullptr;
}
void fake_unload(void* module) { static_cast<FakeDll*>(module)->unloads++; }

int32_t g_value = 0;
int32_t get_value() { return g_value; }
void set_value(int32_t v) { g_value = v; }
// Only the image slot is checked, not the pixels.
const u32 kPixels[4] = {};

int32_t init_ok(const PluginApi*) { return 0; }
// Registers a hook, a toggle and an image, then fails with 2, so the test can check that the host
// removes all three.
int32_t init_fails(const PluginApi* api) {
  api->hook(0x08820000, [](HmGuestContext*) { return 1; });
  api->add_toggle(L"Doomed", 0x75, get_value, set_value);
  api->overlay_image(9, kPixels, 2, 2, 0, 0, 8, 8, 255);
  return 2;
}
// Repeats F1 (0x70) and uses Esc (0x1B) and F5 (0x74), keys the host refuses, so three toggles end
// up keyless.
int32_t init_toggles(const PluginApi* api) {
  api->add_toggle(L"&One", 0x70, get_value, set_value);
  api->add_toggle(L"Two", 0x70, get_value, set_value);
  api->add_toggle(L"Three", 0x1B, get_value, set_value);
  api->add_toggle(L"Host", 0x74, get_value, set_value);  // F5, a host hot key
  api->log("done\r\n");
  return 0;
}

class PluginCore : public testing::Test {
 protected:
  void SetUp() override {
    use_fake_guest_memory();
    overlay_state_reset();
    // Routes symbol lookup and unloading to the fakes, so plugin_accept never touches a real DLL.
    g_plugin_lib = {fake_symbol, fake_unload};
    set_game_id(kSupportedSerial);
  }
  void TearDown() override {
    plugins_reset();
    set_game_id(kSiblingSerial);
  }
};

struct DiscCase {
  const char* what;
  const char* ids;
  bool has_ids;
  const char* serial;
  bool loads;
};

TEST_F(PluginCore, DiscCheck) {
  // has_ids false means no export; has_ids true with a null ids means an export pointing at no
  // list. Both load only on the sibling disc.
  const DiscCase cases[] = {
      {"exact", "QXEZ-72940", true, kSupportedSerial, true},
      {"one of several", "QXEZ-11111,QXEZ-72940", true, kSupportedSerial, true},
      {"last digit missing", "QXEZ-7294", true, kSupportedSerial, false},
      {"a blank before it", "QXEZ-11111, QXEZ-72940", true, kSupportedSerial, false},
      {"a longer serial", "QXEZ-729401", true, kSupportedSerial, false},
      {"no export: sibling disc only", nullptr, false, kSupportedSerial, false},
      {"no export on the sibling disc", nullptr, false, kSiblingSerial, true},
      {"a null list counts as none", nullptr, true, kSiblingSerial, true},
  };
  for (const DiscCase& c : cases) {
    set_game_id(c.serial);
    FakeDll dll{c.ids, c.has_ids, init_ok};
    const std::string log = capture_stderr([&] { EXPECT_EQ(plugin_accept("M", L"mods\\M", &dll), c.loads) << c.what; });
    // A refused plug-in is unloaded once; an accepted one stays loaded.
    EXPECT_EQ(dll.unloads, c.loads ? 0 : 1) << c.what;
    if (!c.loads) {
      EXPECT_EQ(log, "[mods] M: plugin nao e para o jogo " + std::string(c.serial) + " (ignorado)\n") << c.what;
    }
    // Each case starts with no plug-ins registered.
    plugins_reset();
  }
  set_game_id(kSupportedSerial);
  // The disc check passes here, so only the missing hmmod_init refuses it.
  FakeDll no_init{"QXEZ-72940", true, nullptr};
  EXPECT_EQ(capture_stderr([&] { plugin_accept("N", L"n", &no_init); }),
            "[mods] N: plugin.dll sem hmmod_init (ignorado)\n");
  EXPECT_EQ(no_init.unloads, 1);
}

TEST_F(PluginCore, AFailedInitIsUndone) {
  FakeDll dll{"QXEZ-72940", true, init_fails};
  const std::string log = capture_stderr([&] { EXPECT_FALSE(plugin_accept("F", L"f", &dll)); });
  // The toggle's message is printed while init runs, so it stays in the log although the toggle is
  // later removed.
  EXPECT_EQ(log, "[mod F] liga/desliga no menu Mods e por tecla (atual: desligado)\n[mods] F: init devolveu 2 (ignorado)\n");
  EXPECT_EQ(dll.unloads, 1);
  EXPECT_EQ(hook_count(0x08820000), 0u);
  EXPECT_EQ(toggle_count(), 0);
  // A last_frame of -1 means the slot shows no image.
  EXPECT_EQ(g_overlay_images[9].last_frame, -1);
  EXPECT_TRUE(g_plugins.empty());
}

TEST_F(PluginCore, TogglesLogAndGuestMemory) {
  FakeDll dll{"QXEZ-72940", true, init_toggles};
  const std::string log = capture_stderr([&] { EXPECT_TRUE(plugin_accept("T", L"t", &dll)); });
  EXPECT_EQ(log,
            "[mod T] liga/desliga no menu Mods e por tecla (atual: desligado)\n"
            "[mod T] key 112 is already used by \"&One\": this toggle gets no key\n"
            "[mod T] liga/desliga no menu Mods (atual: desligado)\n"
            "[mod T] key 27 is reserved by the game: this toggle gets no key\n"
            "[mod T] liga/desliga no menu Mods (atual: desligado)\n"
            "[mod T] key 116 is reserved by the game: this toggle gets no key\n"
            "[mod T] liga/desliga no menu Mods (atual: desligado)\n"
            "[mod T] done\n"
            "[mods] T: plugin carregado\n");
  // The label gets a tab and the key name: 0x70 shows as F1.
  EXPECT_EQ(toggle_label(0), L"&One\tF1");
  // toggle_by_key flips the toggle and returns its index, so g_value goes from 0 to 1.
  EXPECT_EQ(toggle_by_key(0x70), 0);
  EXPECT_EQ(g_value, 1);
  EXPECT_TRUE(toggle_state(0));
  EXPECT_EQ(plugin_guest_alloc(1), kGuestAllocStart);
  // Allocations advance in 16-byte steps: a 1-byte request still takes 16.
  EXPECT_EQ(plugin_guest_alloc(1), kGuestAllocStart + 16);
  // A zero-byte request fails with 0 and a message.
  EXPECT_EQ(capture_stderr([] { EXPECT_EQ(plugin_guest_alloc(0), 0u); }),
            "[mod ?] guest_alloc: sem espaco para 0 bytes\n");
  // Outside any plug-in the tag is "?"; the trailing "\n\r\n" becomes one newline.
  EXPECT_EQ(capture_stderr([] { plugin_log("a\n\r\n"); }), "[mod ?] a\n");
}

}  // namespace
