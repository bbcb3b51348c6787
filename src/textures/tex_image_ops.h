// Work on replacement images shared by the texture workers and the pack
// preparation: loading from the BC7 cache or the PNG, CPU mips, BC7 compression
// of every level, Scale2x upscaling and the choice among palette variants by
// average colour (with the colour cache). None of it takes the texture lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "textures/tex_repl_img.h"

// Colour cache: candidate path -> average colour (0xFFFFFFFF: failed to load).
// Guarded by the colour lock alone, never held with the texture lock.
// Never destroyed, like the service the workers use.
extern std::mutex& g_tex_colour_lock;
extern std::unordered_map<std::wstring, uint32_t>& g_tex_colour_cache;

// 0x00BBGGRR of the pixels with alpha >= 0x80 (every word below 65536 words,
// else every (count >> 16)-th), or 0xFFFFFFFF when none is opaque.
uint32_t tex_average_color(const uint32_t* pixels, size_t count);
// A size the BC7 cache stores (txb_size_ok) of at least 16384 pixels.
bool tex_bc7_size_ok(uint32_t width, uint32_t height);
// HM_TEX_MIPS_GPU set: no CPU mips (read once).
bool tex_mips_on_gpu();
void tex_build_mips(TexReplImg* img);
void tex_mips(TexReplImg* img);
std::shared_ptr<TexReplImg> tex_compress_bc7(const TexReplImg& img);
// Scale2x, one pass per doubling (factor 2-3 one pass, 4-7 two, 8-15 three).
void scale2x_pass(const uint32_t* src, uint32_t w, uint32_t h, uint32_t* dst);
std::shared_ptr<TexReplImg> tex_scale_image(const uint32_t* pixels, uint32_t width, uint32_t height, int factor);
// Distance between two average colours (chromaticity first, then brightness).
int64_t tex_colour_distance(uint32_t e, uint32_t t);
bool tex_load_image(const std::wstring& path, TexReplImg* img, bool* compress_later);
struct TexChoice {
  std::shared_ptr<TexReplImg> image;
  std::wstring path;
  bool compress_later = false;
};
bool tex_choose_by_colour(const std::vector<std::wstring>& candidates, uint32_t target, TexChoice* out);
