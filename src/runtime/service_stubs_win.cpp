#include <windows.h>

#include <cstdio>

#include "runtime/service_stubs.h"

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

int dark_message_box(void*, const std::wstring& text, const std::wstring& caption, unsigned flags) {
  fprintf(stderr, "[msg] %s: %s\n", wide_to_utf8(caption).c_str(), wide_to_utf8(text).c_str());
  return (flags & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
}
void dark_mode_init() {}
void window_dark_theme(void*) {}
void apply_window_dpi(void*) {}

void ach_start() {}
void mods_scan() {}
void plugins_load() {}
