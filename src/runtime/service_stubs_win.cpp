#include <windows.h>

#include <cstdio>

#include "runtime/service_stubs.h"


void launcher_main(std::string* iso_utf8, std::wstring* folder) {
  fprintf(stderr, "[run] o lancador ainda nao existe: use --iso ou --data\n");
  iso_utf8->clear();
  folder->clear();
}

void ach_start() {}
void mods_scan() {
  const wchar_t* kFolder = L"mods\\EnhancedTextures";
  DWORD attr = GetFileAttributesW(kFolder);
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY) || mod_index("EnhancedTextures") >= 0)
    return;
  bool disabled = GetFileAttributesW(L"mods\\EnhancedTextures\\disabled") != INVALID_FILE_ATTRIBUTES;
  g_host_stubs.mods.push_back({"EnhancedTextures", !disabled});
}
void plugins_load() {}
