// Texture dumps for pack authors: each game texture once per run, as a PNG named
// by its key, in the dump folder or its "faltam" subfolder, with an index line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "textures/tex_platform.h"
#include "textures/tex_service.h"

namespace {

constexpr size_t kDumpPathBytes = 600;

struct DumpState {
  bool read = false;
  std::string folder;
  std::unordered_set<uint32_t> dumped;
};
DumpState g_dump;

// Formats into the fixed buffer; false when the path would not fit (never truncated).
template <class... A>
bool format_path(char (&buf)[kDumpPathBytes], const char* fmt, A... args) {
  int n = std::snprintf(buf, sizeof buf, fmt, args...);
  return n > 0 && size_t(n) < sizeof buf;
}

}  // namespace

bool tex_dump_enabled() {
  if (!g_dump.read) {
    g_dump.read = true;
    const char* v = std::getenv("HM_TEX_DUMP");
    g_dump.folder = v ? v : "";
    if (g_dump.folder.empty()) return false;
    if (tex_make_dir(tex_wide(g_dump.folder))) {
      std::fprintf(stderr, "[texturas] despejando texturas em %s\n", g_dump.folder.c_str());
    } else {
      std::fprintf(stderr, "[texturas] HM_TEX_DUMP: a pasta %s nao pode ser criada; nada sera despejado\n",
                   g_dump.folder.c_str());
      g_dump.folder.clear();
    }
  }
  return !g_dump.folder.empty();
}

void tex_dump_png(uint32_t key, uint32_t width, uint32_t height, uint32_t format, uint32_t address,
                  const uint32_t* pixels, bool has_replacement) {
  if (!tex_dump_enabled() || !g_dump.dumped.insert(key).second) return;
  const char* folder = g_dump.folder.c_str();
  char png[kDumpPathBytes], sub[kDumpPathBytes], index[kDumpPathBytes];
  if (!format_path(index, "%s/index.txt", folder)) return;
  bool png_ok = false;
  if (has_replacement) {
    png_ok = format_path(png, "%s/%08x.png", folder, key);
  } else if (format_path(sub, "%s/faltam", folder)) {
    tex_make_dir(tex_wide(sub));
    png_ok = format_path(png, "%s/faltam/%08x.png", folder, key);
  }
  if (!png_ok) return;
  const std::wstring wpng = tex_wide(png);
  if (!tex_file_exists(wpng)) g_tex_io.png_save(wpng, width, height, pixels);
  FILE* f = tex_fopen(tex_wide(index), "a");
  if (!f) return;
  std::fprintf(f, "%08x %dx%d psm=%u addr=%08x %s\n", key, int(width), int(height), format, address,
               has_replacement ? "ok" : "FALTA");
  std::fclose(f);
}

void tex_dump_forget() {
  g_dump.read = false;
  g_dump.folder.clear();
  g_dump.dumped.clear();
}
