// The Windows side of the graphics settings: the section `graficos` of the
// settings file, the primary screen and the GPU memory reported by DXGI.
#include <windows.h>

#include <dxgi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "extensions/mods_fs.h"
#include "host/gfx_settings.h"
#include "runtime/host_helpers.h"

namespace {

constexpr wchar_t kSection[] = L"graficos";

std::wstring wide_key(const char* key) { return utf8_to_wide(key); }

int ini_read(const char* key, int def) {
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

void use_windows_host() {
  g_gfx_host = {ini_read, ini_write, ini_remove, match_monitor_scale};
}

}  // namespace

bool running_under_wine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

int default_renderer() { return default_renderer_for(running_under_wine(), game_id().c_str()); }

int gpu_memory_mb(bool* integrated) {
  static int cached_mb = -1;
  static bool cached_integrated = false;
  if (cached_mb < 0) {
    cached_mb = 0;
    IDXGIFactory1* factory = nullptr;
    if (SUCCEEDED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
      SIZE_T dedicated = 0, shared = 0;
      IDXGIAdapter1* adapter = nullptr;
      for (UINT i = 0; factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; i++) {
        DXGI_ADAPTER_DESC1 desc;
        if (SUCCEEDED(adapter->GetDesc1(&desc)) && !(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE)) {
          if (desc.DedicatedVideoMemory > dedicated) dedicated = desc.DedicatedVideoMemory;
          if (desc.SharedSystemMemory > shared) shared = desc.SharedSystemMemory;
        }
        adapter->Release();
      }
      factory->Release();
      cached_integrated = dedicated < (SIZE_T(1) << 30);
      cached_mb = cached_integrated ? (int)(shared / (SIZE_T(4) << 20)) : (int)(dedicated >> 20);
    }
  }
  if (integrated) *integrated = cached_integrated;
  return cached_mb;
}

int match_monitor_scale() {
  bool integrated = false;
  int mb = gpu_memory_mb(&integrated);
  return monitor_scale_for(GetSystemMetrics(SM_CYSCREEN), mb, integrated);
}

void load_gfx_settings() {
  use_windows_host();
  gfx_settings_load(default_renderer());
  if (getenv("GFX_DEBUG"))
    fprintf(stderr, "[gfx] ini %ls -> filtro %d\n", ini_path().c_str(), g_gfx.filter);
}
