// What the texture-pack service needs of the host, behind one seam: files and
// folders on wide paths, the image and cache-file calls, thread priorities and
// machine figures. The Windows build forwards to the real calls; the native build
// gets plain stand-ins (its tests replace g_tex_io with fakes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "textures/tex_repl_img.h"

// Image and cache-file operations the workers, requests and preparation use.
struct TexIo {
  bool (*cache_name)(const std::wstring& png_path, std::wstring* out);
  bool (*bc7_read)(const std::wstring& cache_path, TexReplImg* img);
  void (*bc7_write)(const std::wstring& cache_path, const TexReplImg& img);
  bool (*png_load)(const std::wstring& path, uint32_t* width, uint32_t* height, std::vector<uint32_t>* pixels);
  bool (*png_save)(const std::wstring& path, uint32_t width, uint32_t height, const uint32_t* pixels);
  bool (*disk_low)();
};
extern TexIo g_tex_io;

// --- text and files on wide paths ---
std::string tex_utf8(const std::wstring& s);
std::wstring tex_wide(const std::string& s);
// Opens a wide path ("\" separators work in both builds).
FILE* tex_fopen(const std::wstring& path, const char* mode);
bool tex_file_exists(const std::wstring& path);
bool tex_dir_exists(const std::wstring& path);
// The folder with every missing parent; true when it is there afterwards.
bool tex_make_dir(const std::wstring& path);
// A pack's folders are walked only where they resolve to their own place in the
// pack: the path once resolved, empty when it cannot be opened.
std::wstring tex_final_path(const std::wstring& path);
bool tex_same_path(const std::wstring& a, const std::wstring& b);

// --- machine and threads ---
uint64_t tex_physical_memory();  // bytes, 0 when unknown
int tex_processor_count();
enum class TexPriority { kBelowNormal, kBackgroundBegin, kBackgroundEnd };
void tex_thread_priority(TexPriority p);

// --- settings outside this module ---
// The card style: HM_CARD_STYLE when set, else graficos/estilo_cartas of the settings file, else 0.
int tex_card_style();
// The texture folders of the enabled mods, in load order.
std::vector<std::wstring> tex_mod_folders();
// Where they come from: set by the mods at start-up (none until then).
extern std::vector<std::wstring> (*g_mod_texture_folders)();
// An environment switch "unset or a non-zero integer".
bool tex_env_on(const char* name);
