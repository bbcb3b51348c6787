/* BoosterBox: the sample plug-in. It shows the parts of the plug-in API most
   plug-ins need: the disc check, a hot-key toggle, the game speed, a corner
   panel refreshed from a hook, and the player's marks.

   Build (64-bit mingw):
     x86_64-w64-mingw32-gcc -shared -O2 -I<program folder>/plugins/sdk -o plugin.dll boosterbox.c
   then put plugin.dll in mods\BoosterBox\. */
#include <stdio.h>

#include "hmmod.h"

/* The supported disc and the sibling disc. */
HMMOD_GAME_IDS("QXEZ-72940,QXEZ-38152");

static const PluginApi* g_api;
static int32_t g_fast;
static uint32_t g_marks;

static int32_t fast_get(void) { return g_fast; }

/* F6: the game at double speed, or back to normal. */
static void fast_set(int32_t on) {
  g_fast = on ? 1 : 0;
  g_api->set_speed(g_fast ? 2 : 1);
  g_api->log("double speed %s", g_fast ? "on" : "off");
}

/* Each player mark (the mark key) shows a short note in the top-left corner. */
HMMOD_EXPORT void hmmod_marca(uint32_t mark) {
  wchar_t line[64];
  const wchar_t* lines[1] = {line};
  g_marks++;
  swprintf(line, 64, L"Mark %u (%u this session)", mark, g_marks);
  g_api->corner_panel(0, L"BoosterBox", lines, 1);
  g_api->log("mark %u", mark);
}

HMMOD_EXPORT int32_t hmmod_init(const PluginApi* api) {
  if (api->version < HMMOD_API_VERSION) return 1; /* an older game: stay out */
  g_api = api;
  api->add_toggle(L"BoosterBox: &double speed", 0x75 /* F6 */, fast_get, fast_set);
  api->log("ready (mod folder %ls)", api->mod_dir);
  return 0;
}
