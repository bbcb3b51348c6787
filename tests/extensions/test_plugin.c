/* A test plug-in; PLUG_VARIANT picks what it exports and does in its init:
   1 Alpha, 2 Beta, 3 Short, 4 Blank, 5 NoIds, 6 NoInit, 7 Fails, 8 Deps. */
#include "test_plugin.h"

#if PLUG_VARIANT == 1
/* Alpha lists the supported serial and the sibling serial, so it passes the disc check on either
   disc. */
HMMOD_GAME_IDS("QXEZ-72940,QXEZ-38152");
#elif PLUG_VARIANT == 3
/* Short drops the last digit of the supported serial; the tests expect the disc check to refuse
   it, since only whole serials match. */
HMMOD_GAME_IDS("QXEZ-7294");
#elif PLUG_VARIANT == 4
/* Blank puts a space before the second serial; the tests expect that entry not to match, so the
   plug-in is refused. */
HMMOD_GAME_IDS("QXEZ-11111, QXEZ-72940");
#elif PLUG_VARIANT != 5
/* Every other variant but NoIds (5) lists only the supported serial; NoIds exports no list at all. */
HMMOD_GAME_IDS("QXEZ-72940");
#endif

#if PLUG_VARIANT == 8
/* Deps imports this from the helper DLL, so it loads only when that DLL sits in its mod folder. */
__declspec(dllimport) int32_t helper_value(void);
#endif

/* The tests read and change this through test_state to steer and observe the hook, the toggles and
   the marks. */
static TestPluginState g_state;
/* Pixels of a 2x2 image; the overlay points at this array, so an image must go once its DLL is
   unloaded. */
static uint32_t g_pixels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};

HMMOD_EXPORT TestPluginState* test_state(void) { return &g_state; }

static int32_t get_on(void) { return g_state.toggle_on; }
static void set_on(int32_t v) { g_state.toggle_on = v; }

/* A nonzero hook_result means handled: register 2 then gets 0x1234; zero lets the host go on to
   the next hook or the body. */
static int32_t on_hook(HmGuestContext* ctx) {
  g_state.hook_calls++;
  g_state.api->log("hook %d", g_state.hook_calls);
  if (g_state.hook_calls_original) {
    uint8_t ran = g_state.api->call_original(ctx, TEST_HOOK_ADDR);
    g_state.api->log("call_original %u", ran);
  }
  if (g_state.hook_result) g_state.api->set_reg(ctx, 2, 0x1234);
  return g_state.hook_result;
}

HMMOD_EXPORT void hmmod_marca(uint32_t mark) {
  g_state.marks++;
  g_state.last_mark = mark;
  g_state.api->log("mark %u", mark);
}

#if PLUG_VARIANT != 6
/* Nonzero makes the host drop the plug-in and undo what it registered. */
HMMOD_EXPORT int32_t hmmod_init(const PluginApi* api) {
  g_state.api = api;
#if PLUG_VARIANT == 1
  /* The trailing CR and LFs are cut by the host log, which prints "hello 7". */
  api->log("hello %d\r\n\n", 7);
  api->add_toggle(L"&Alpha", 0x70, get_on, set_on);
  /* 0x5A is a key the host reserves for the game, so this toggle gets no key. */
  api->add_toggle(L"Zed", 0x5A, get_on, set_on);
  api->add_toggle(L"Late", 0x7B, get_on, set_on);
  api->hook(TEST_HOOK_ADDR, on_hook);
  api->hook(TEST_HOOK_ADDR, on_hook); /* twice: kept once */
  api->overlay_image(7, g_pixels, 2, 2, 10, 20, 30, 40, 255);
#elif PLUG_VARIANT == 2
  /* Group 1 places Beta's toggle in the Cheats menu. */
  api->menu_group(1);
  api->add_toggle(L"Beta", 0x70, get_on, set_on);
  api->hook(TEST_HOOK_ADDR, on_hook);
#elif PLUG_VARIANT == 7
  api->hook(TEST_HOOK_ADDR, on_hook);
  api->add_toggle(L"Doomed", 0x75, get_on, set_on);
  api->overlay_image(9, g_pixels, 2, 2, 0, 0, 8, 8, 255);
  /* Returns 2 only after registering a hook, a toggle and an image, so the test can check that all
     three are removed. */
  return 2;
#elif PLUG_VARIANT == 8
  api->log("helper %d", helper_value());
#endif
  return 0;
}
#endif
