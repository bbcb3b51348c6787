// Shared set-up of the host tests: a settings file in memory, environment
// switches set and cleared per case, and the stand-ins back at their defaults.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../support/test_env.h"
#include "host/gfx_settings.h"

struct FakeIni {
  std::map<std::string, int> keys;
  std::vector<std::string> writes;  // "key=value" in write order
  int monitor_scale = 4;
};
inline FakeIni g_fake_ini;

inline void fake_ini_install() {
  g_fake_ini = FakeIni{};
  g_gfx_host.ini_read = [](const char* key, int def) {
    auto it = g_fake_ini.keys.find(key);
    return it == g_fake_ini.keys.end() ? def : it->second;
  };
  g_gfx_host.ini_write = [](const char* key, int value) {
    g_fake_ini.keys[key] = value;
    g_fake_ini.writes.push_back(std::string(key) + "=" + std::to_string(value));
  };
  g_gfx_host.ini_remove = [](const char* key) {
    g_fake_ini.keys.erase(key);
    g_fake_ini.writes.push_back(std::string("-") + key);
  };
  g_gfx_host.monitor_scale = [] { return g_fake_ini.monitor_scale; };
}

inline constexpr const char* kGfxEnv[] = {"HM_RES", "HM_GPU", "HM_TEXSCALE", "HM_FPS", "HM_SYNC", "HM_MODERN_MENUS"};

// Fresh settings state: no environment switches, an empty file, no mods.
inline void host_test_reset() {
  for (const char* name : kGfxEnv) set_env(name, nullptr);
  fake_ini_install();
  g_gfx = GfxSettings{};
  renderer_request = -1;
  set_pending_renderer(-1);
  gfx_switches_forget();
  gfx_settings_load(1);
}
