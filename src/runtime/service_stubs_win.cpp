#include <windows.h>

#include <cstdio>

#include "runtime/service_stubs.h"

void ffmpeg_preload() {}
void mpeg_prewarm_opening() {}

bool pack_prepare(const std::wstring& pack, const std::wstring&, int, ProgressFn, void*, std::wstring* error) {
  if (error) *error = L"Texture packs are not supported by this release yet: " + pack;
  return false;
}
void tex_start() {}

void launcher_main(std::string* iso_utf8, std::wstring* folder) {
  fprintf(stderr, "[run] o lancador ainda nao existe: use --iso ou --data\n");
  iso_utf8->clear();
  folder->clear();
}

void ach_start() {}
void mods_scan() {}
void plugins_load() {}
