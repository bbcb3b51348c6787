// Loading the plug-in DLLs of the enabled mods, and key names for toggle labels.
#include <windows.h>

#include "extensions/mods.h"
#include "runtime/safe_files.h"
#include "extensions/plugins.h"
#include "runtime/host_helpers.h"

namespace {

constexpr DWORD kFullPathMax = 520;

void* dll_symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void dll_unload(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

// The DLL's absolute path, or empty when it is not there or is a link.
std::wstring plugin_path(const std::wstring& mod_dir) {
  wchar_t full[kFullPathMax];
  const DWORD n = GetFullPathNameW((mod_dir + L"\\plugin.dll").c_str(), kFullPathMax, full, nullptr);
  if (n == 0 || n >= kFullPathMax) return std::wstring();
  if (GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES) return std::wstring();
  if (!fs_is_plain(full)) {
    fprintf(stderr, "[mods] %s e um link ou leva para fora do mod (ignorado)\n", wide_to_utf8(full).c_str());
    return std::wstring();
  }
  return full;
}

}  // namespace

void plugins_load() {
  g_plugin_lib = {dll_symbol, dll_unload};
  for (const ModEntry& mod : mods_enabled_in_order()) {
    const std::wstring path = plugin_path(mod.path);
    if (path.empty()) continue;
    // The altered search path lets the plug-in's own DLLs load from its folder.
    HMODULE h = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h) {
      fprintf(stderr, "[mods] %s: nao consegui carregar plugin.dll (erro %lu)\n", mod.name.c_str(), GetLastError());
      continue;
    }
    plugin_accept(mod.name, mod.path, h);
  }
  plugins_add_cheats(exe_dir());
}

std::wstring toggle_key_name(int vk) {
  const UINT scan = MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_VSC);
  if (!scan) return std::wstring();
  wchar_t name[32];
  const int n = GetKeyNameTextW(LONG(scan << 16), name, 32);
  return n > 0 ? std::wstring(name, size_t(n)) : std::wstring();
}
