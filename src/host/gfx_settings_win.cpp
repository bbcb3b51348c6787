// The Windows side of the graphics settings: the section `graficos` of the
// settings file and the primary screen.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/safe_files.h"
#include "host/gfx_settings.h"
#include "runtime/host_helpers.h"

namespace {

constexpr wchar_t kSection[] = L"graficos";

// The wide profile calls need UTF-16 keys.
std::wstring wide_key(const char* key) { return utf8_to_wide(key); }

int ini_read(const char* key, int def) {
  // GetPrivateProfileIntW yields def for a missing key; ini_path() is read anew on every call.
  return (int)GetPrivateProfileIntW(kSection, wide_key(key).c_str(), def, ini_path().c_str());
}

void ini_write(const char* key, int value) {
  wchar_t text[16];
  swprintf(text, 16, L"%d", value);
  fs_ini_write(ini_path(), kSection, wide_key(key).c_str(), text);
}

void ini_remove(const char* key) {
  fs_ini_write(ini_path(), kSection, wide_key(key).c_str(), nullptr);
}

// Replaces all four default hooks; load_gfx_settings calls this first, so a Windows load never
// reads the empty defaults.
void use_windows_host() {
  g_gfx_host = {ini_read, ini_write, ini_remove, match_monitor_scale};
}

}  // namespace

bool running_under_wine() {
  // The lambda runs only on the first call; the result is then fixed for the process.
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

int default_renderer() { return default_renderer_for(running_under_wine(), game_id().c_str()); }

int match_monitor_scale() {
  bool integrated = false;
  int mb = gpu_memory_mb(&integrated);
  // The factor is based on the primary screen's height in pixels, not on the game window's
  // monitor.
  return monitor_scale_for(GetSystemMetrics(SM_CYSCREEN), mb, integrated);
}

void load_gfx_settings() {
  use_windows_host();
  gfx_settings_load(default_renderer());
  if (getenv("GFX_DEBUG"))
    fprintf(stderr, "[gfx] ini %ls -> filtro %d\n", ini_path().c_str(), g_gfx.filter);
}
