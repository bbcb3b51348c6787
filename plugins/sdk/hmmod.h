/* Hallowmere 3 Vantor plug-in API, version 8.

   A plug-in is a 64-bit Windows DLL named plugin.dll in a mod's folder
   (mods\<YourMod>\plugin.dll). The game loads the plug-ins of the enabled mods
   in load order once at start, before the game's code runs, and calls
   hmmod_init with the table below. Everything runs on the game's main thread:
   never call the table from a thread of your own.

   Exports the game looks up by name:
     hmmod_init      required: int32_t hmmod_init(const PluginApi* api);
                     return 0 to stay loaded, anything else to be unloaded.
     hmmod_game_ids  optional data export: a pointer to a comma-separated list
                     of disc serials, without blanks ("QXEZ-72940,QXEZ-38152").
                     Without it the plug-in loads only for QXEZ-38152.
     hmmod_marca     optional: void hmmod_marca(uint32_t mark); called with the
                     number of each mark the player places.

   Write them with the macros at the end of this file:
     HMMOD_GAME_IDS("QXEZ-72940");
     HMMOD_EXPORT int32_t hmmod_init(const PluginApi* api) { ... return 0; }

   The table and its mod_dir string stay valid for the whole run. All functions
   use the Windows x64 calling convention (the only one of 64-bit Windows). */
#ifndef HMMOD_H
#define HMMOD_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HMMOD_API_VERSION 8u

/* The calling guest thread's register context; read and write it with
   get_reg and set_reg. */
typedef struct HmGuestContext HmGuestContext;

typedef int32_t (*HmHookFn)(HmGuestContext* ctx);  /* non-zero: the guest function returns at once */
typedef int32_t (*HmGetFn)(void);
typedef void (*HmSetFn)(int32_t value);

typedef struct PluginApi {
  uint32_t version; /* HMMOD_API_VERSION */
  uint32_t reserved;
  const wchar_t* mod_dir; /* this mod's folder */

  /* Host address of a guest address (guest base + (address & 0x3FFFFFFF)); no check. */
  void* (*guest_ptr)(uint32_t address);
  /* General register 1..31 (MIPS numbering: 2 = v0, 4..7 = a0..a3, 29 = sp, 31 = ra); 0 for others. */
  uint32_t (*get_reg)(HmGuestContext* ctx, uint32_t index);
  void (*set_reg)(HmGuestContext* ctx, uint32_t index, uint32_t value);
  /* Runs callback whenever the guest function at address is entered; hooks run in the order added. */
  void (*hook)(uint32_t address, HmHookFn callback);
  /* From a hook of that address: the later hooks, then the function's own code. Elsewhere: its own code only.
     1 when a translated function exists there. */
  uint8_t (*call_original)(HmGuestContext* ctx, uint32_t address);
  /* Calls a guest function like the game does; arguments and results in ctx's registers. */
  void (*call)(HmGuestContext* ctx, uint32_t address);
  uint32_t (*buttons)(void); /* the emulated pad's button bits */
  uint64_t (*frame)(void);   /* host frame counter */
  int32_t (*module_loaded)(const char* name);
  /* A centred popup, shown while it is set again at least every fourth frame. */
  void (*popup)(const wchar_t* title, const wchar_t* const* lines, int32_t count, const wchar_t* hint);
  /* printf-style line in the session log as "[mod <name>] ...". */
  int32_t (*log)(const char* format, ...);
  /* Zeroed guest memory from a 4 MiB window shared by all plug-ins; 0 when it is full. */
  uint32_t (*guest_alloc)(uint32_t size);
  void (*add_number)(const wchar_t* label, const wchar_t* unit, int32_t min, int32_t max, int32_t step,
                     HmGetFn getter, HmSetFn setter);
  /* A switch flipped by a key (virtual-key code, 0 = none): the setter gets 1 when the getter said 0. */
  void (*add_toggle)(const wchar_t* label, int32_t vkey, HmGetFn getter, HmSetFn setter);
  /* corner: 0 top left, 1 top right, 2 bottom left, 3 bottom right. */
  void (*corner_panel)(int32_t corner, const wchar_t* title, const wchar_t* const* lines, int32_t count);
  void (*menu_group)(int32_t group); /* 0 "Mods", 1 "Cheats" */
  /* A keyed image in 480 x 272 screen units; pixels RGBA (red in the low byte), kept by you while shown. */
  void (*overlay_image)(int32_t key, const uint32_t* pixels, int32_t width, int32_t height, float x, float y,
                        float w, float h, int32_t alpha);
  int32_t (*overlay_hit)(int32_t x, int32_t y, int32_t radius, int32_t min_w, int32_t max_w);
  void (*set_speed)(int32_t factor); /* 1..8 */
  /* A WAV file that replaces the game's music (inside the mods or program folder); NULL = none. */
  void (*set_music)(const wchar_t* path);
  /* Boxes the game drew that overlap the area, four floats each; returns how many overlap. */
  int32_t (*query_rects)(float x0, float y0, float x1, float y1, float* out, int32_t capacity);
} PluginApi;

#ifdef __cplusplus
#define HMMOD_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define HMMOD_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
HMMOD_STATIC_ASSERT(sizeof(void*) == 8, "plug-ins are 64-bit");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, version) == 0x00, "version");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, mod_dir) == 0x08, "mod_dir");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, guest_ptr) == 0x10, "guest_ptr");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, get_reg) == 0x18, "get_reg");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, set_reg) == 0x20, "set_reg");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, hook) == 0x28, "hook");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, call_original) == 0x30, "call_original");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, call) == 0x38, "call");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, buttons) == 0x40, "buttons");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, frame) == 0x48, "frame");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, module_loaded) == 0x50, "module_loaded");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, popup) == 0x58, "popup");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, log) == 0x60, "log");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, guest_alloc) == 0x68, "guest_alloc");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, add_number) == 0x70, "add_number");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, add_toggle) == 0x78, "add_toggle");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, corner_panel) == 0x80, "corner_panel");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, menu_group) == 0x88, "menu_group");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, overlay_image) == 0x90, "overlay_image");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, overlay_hit) == 0x98, "overlay_hit");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, set_speed) == 0xA0, "set_speed");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, set_music) == 0xA8, "set_music");
HMMOD_STATIC_ASSERT(offsetof(PluginApi, query_rects) == 0xB0, "query_rects");
HMMOD_STATIC_ASSERT(sizeof(PluginApi) == 0xB8, "21 slots");

#ifdef __cplusplus
}
#endif

/* Exports of a plug-in. hmmod_game_ids is data: the export's address is the
   address of the pointer, which the game reads. */
#ifdef __cplusplus
#define HMMOD_EXPORT extern "C" __declspec(dllexport)
#else
#define HMMOD_EXPORT __declspec(dllexport)
#endif
#define HMMOD_GAME_IDS(list) HMMOD_EXPORT const char* hmmod_game_ids = list

typedef int32_t (*HmInitFn)(const PluginApi* api);
typedef void (*HmMarkFn)(uint32_t mark);

#endif
