/*
 * Gives the texture service one host seam: wide-path file calls, UTF-8 conversion, and the image
 * and cache-file calls gathered in g_tex_io. On Windows these forward to the host helpers, the BC7
 * cache and the WIC image calls, and every PNG load first passes tex_pack_file_allowed. The native
 * build converts backslashes to slashes for std::filesystem, does its own UTF-8 conversion, and
 * its g_tex_io entries all fail or do nothing.
 */
#include "textures/tex_platform.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "runtime/host_helpers.h"
#include "runtime/safe_files.h"

#ifdef _WIN32
#include "textures/bc7_cache.h"
#include "textures/image_io.h"
#include "textures/tex_index.h"
#endif

namespace {

#ifdef _WIN32
bool io_cache_name(const std::wstring& png, std::wstring* out) { return bc7_cache_name(png, out); }
bool io_bc7_read(const std::wstring& path, TexReplImg* img) { return bc7_file_read(path, img); }
void io_bc7_write(const std::wstring& path, const TexReplImg& img) { bc7_file_write(path, img); }
bool io_png_load(const std::wstring& path, uint32_t* w, uint32_t* h, std::vector<uint32_t>* px) {
  // The pack check runs before decoding, so a link or an outside path is refused by each worker or
  // preparation read that goes through g_tex_io.
  return tex_pack_file_allowed(path) && wic_load_rgba(wide_to_utf8(path), w, h, px);
}
bool io_png_save(const std::wstring& path, uint32_t w, uint32_t h, const uint32_t* px) {
  return wic_save_png(wide_to_utf8(path), w, h, px);
}
bool io_disk_low() { return disk_space_low(); }
#else
bool io_cache_name(const std::wstring&, std::wstring*) { return false; }
bool io_bc7_read(const std::wstring&, TexReplImg*) { return false; }
void io_bc7_write(const std::wstring&, const TexReplImg&) {}
bool io_png_load(const std::wstring&, uint32_t*, uint32_t*, std::vector<uint32_t>*) { return false; }
bool io_png_save(const std::wstring&, uint32_t, uint32_t, const uint32_t*) { return false; }
bool io_disk_low() { return false; }
#endif

// A host path: on the native build "\" becomes "/".
std::filesystem::path host_path(const std::wstring& p) {
#ifdef _WIN32
  return std::filesystem::path(p);
#else
  std::wstring q = p;
  for (wchar_t& c : q)
    if (c == L'\\') c = L'/';
  return std::filesystem::path(tex_utf8(q));
#endif
}

}  // namespace

// A table of function pointers, so callers always go through g_tex_io and any entry can be swapped
// at run time.
TexIo g_tex_io = {io_cache_name, io_bc7_read, io_bc7_write, io_png_load, io_png_save, io_disk_low};

#ifdef _WIN32
std::string tex_utf8(const std::wstring& s) { return wide_to_utf8(s); }
std::wstring tex_wide(const std::string& s) { return utf8_to_wide(s); }
#else
// Encodes each wchar_t as one code point, using one to four bytes depending on its range. For
// example, U+00E9 becomes C3 A9.
std::string tex_utf8(const std::wstring& s) {
  std::string out;
  for (wchar_t wc : s) {
    uint32_t c = uint32_t(wc);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}
// Decodes from lead bytes alone. For example, C3 A9 gives extra 1, c = 0xC3 & 0x1F = 3, and (3 <<
// 6) | 0x29 = 0xE9.
std::wstring tex_wide(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    uint8_t b = uint8_t(s[i]);
    int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    // A stray continuation byte, or a sequence cut short by the end of the string, makes the whole
    // result empty.
    if (extra < 0 || i + size_t(extra) >= s.size()) return std::wstring();
    uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; k++) c = c << 6 | (uint8_t(s[i + size_t(k)]) & 0x3F);
    out += wchar_t(c);
    i += size_t(extra) + 1;
  }
  return out;
}
#endif

FILE* tex_fopen(const std::wstring& path, const char* mode) {
#ifdef _WIN32
  return fs_open(path, mode);
#else
  return std::fopen(host_path(path).c_str(), mode);
#endif
}

bool tex_file_exists(const std::wstring& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(host_path(path), ec);
}

bool tex_dir_exists(const std::wstring& path) {
  std::error_code ec;
  return std::filesystem::is_directory(host_path(path), ec);
}

// Success is judged by the folder existing afterwards, so a folder that is already there counts
// even if creation reports an error.
bool tex_make_dir(const std::wstring& path) {
  std::error_code ec;
  std::filesystem::create_directories(host_path(path), ec);
  return tex_dir_exists(path);
}

// Unset means on. "0", or text that atoi cannot read as a number, means off.
bool tex_env_on(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr || std::atoi(v) != 0;
}

#ifndef _WIN32
// 0 means unknown, which sends tex_ram_budget_for to its 256 MB floor.
uint64_t tex_physical_memory() { return 0; }
int tex_processor_count() { return int(std::thread::hardware_concurrency()); }
void tex_thread_priority(TexPriority) {}
// On the native build only the environment variable counts; there is no settings-file fallback.
int tex_card_style() {
  const char* v = std::getenv("HM_CARD_STYLE");
  return v ? std::atoi(v) : 0;
}
#endif

static std::vector<std::wstring> no_mod_folders() { return {}; }
// Until the mods replace this pointer, tex_mod_folders yields an empty list and no pack is
// indexed.
std::vector<std::wstring> (*g_mod_texture_folders)() = no_mod_folders;
std::vector<std::wstring> tex_mod_folders() { return g_mod_texture_folders(); }

std::wstring tex_final_path(const std::wstring& path) { return fs_final_path(path); }
bool tex_same_path(const std::wstring& a, const std::wstring& b) { return same_path(a, b); }
