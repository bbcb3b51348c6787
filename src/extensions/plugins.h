// The plug-in host: the plug-ins of the enabled mods and the built-in Cheats
// plug-in, the table of runtime services they get (plugins/sdk/hmmod.h), their
// hot-key toggles, the per-frame step and the player-mark callback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hmmod.h"

struct PluginRecord {
  std::string mod_name;
  std::wstring mod_dir;
  void* module = nullptr;  // the DLL; none for the built-in Cheats plug-in
  PluginApi api{};
  uint32_t menu_group = 0;  // 0 "Mods", 1 "Cheats"
  std::vector<int32_t> init_images;  // image keys set while its init ran
};

struct ModToggle {
  PluginRecord* owner = nullptr;
  std::wstring label;
  int32_t vkey = 0;
  HmGetFn getter = nullptr;
  HmSetFn setter = nullptr;
  int32_t menu_group = 0;
};

// How the host reaches a plug-in's DLL (LoadLibrary's module in the program).
struct PluginLib {
  void* (*symbol)(void* module, const char* name);
  void (*unload)(void* module);
};

inline constexpr uint32_t kGuestAllocStart = 0x08400000, kGuestAllocEnd = 0x08800000;
inline constexpr size_t kMaxToggles = 20;

extern PluginLib g_plugin_lib;
extern std::vector<PluginRecord*> g_plugins;
extern std::vector<ModToggle> g_toggles;
extern PluginRecord* g_plugin_initializing;
extern PluginRecord* g_cheats_plugin;

// The plug-in whose code runs now: the one initialising, else the owner of the
// running hook when it is a loaded plug-in, else none.
PluginRecord* current_plugin();

// Steps after the DLL is loaded: the disc check, hmmod_init, the record. Frees
// the DLL when it is refused; true when the plug-in stays.
bool plugin_accept(const std::string& mod_name, const std::wstring& mod_dir, void* module);
// Fills the record's table, runs init; on success the record joins g_plugins
// (and the host owns it), on failure everything it registered is undone.
bool plugin_init(std::unique_ptr<PluginRecord>& record, HmInitFn init);
// After the mods' plug-ins: the built-in Cheats plug-in.
void plugins_add_cheats(const std::wstring& program_dir);

void plugins_frame();
void plugins_on_mark(uint32_t mark);

int toggle_by_key(int vk);
void toggle_flip(int index);
bool toggle_state(int index);
int toggle_count();
int toggle_group(int index);
std::wstring toggle_label(int index);
// The key's name for a toggle label ("" when the system has none).
std::wstring toggle_key_name(int vk);

// True for the keys the game itself uses and for the host's hot keys.
bool toggle_key_reserved(int vk);

// The table entries the tests call directly.
uint32_t plugin_guest_alloc(uint32_t size);
int32_t plugin_log(const char* format, ...);

// Unloads everything and starts over (tests).
void plugins_reset();

#ifdef _WIN32
void plugins_load();
#endif
