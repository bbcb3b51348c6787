// Clear-mode primitives as plain fills: no test, no texture, the same colour,
// stencil and depth writes as the generic path's clear pixel, decided once per
// primitive instead of once per pixel. The clear sprite starts most frames.
#include "raster/raster_internal.h"

namespace {

struct FormatBits {
  u32 color, alpha;  // the bits of a stored pixel holding colour and alpha (stencil)
};

FormatBits format_bits(u32 fb_format) {
  switch (fb_format) {
    case 0: return {0xFFFF, 0};  // 5650 has no alpha: an alpha-only clear leaves it
    case 1: return {0x7FFF, 0x8000};
    case 2: return {0x0FFF, 0xF000};
    default: return {0x00FFFFFF, 0xFF000000u};
  }
}

// Whether every pixel from column xs to xe - 1 of row y lies in the frame buffer
// and, when depth is written, in the depth buffer: such a row needs no check a pixel.
bool row_inside(const ClearFill& f, int y, int xe) {
  u64 last = (u64)f.fb_stride * (u32)y + (u32)(xe - 1);
  if (f.fb_bpp * last + f.fb_bpp > f.fb_room) return false;
  return !f.depth || 2 * ((u64)f.z_stride * (u32)y + (u32)(xe - 1)) + 2 <= f.z_room;
}

template <typename Word>
void fill_words(u8* p, int n, u32 word, u32 keep) {
  const Word w = (Word)word, k = (Word)keep;
  if (k == 0) {
    for (int i = 0; i < n; i++) memcpy(p + i * sizeof(Word), &w, sizeof(Word));
    return;
  }
  for (int i = 0; i < n; i++) {
    Word old;
    memcpy(&old, p + i * sizeof(Word), sizeof(Word));
    const Word v = (Word)((w & (Word)~k) | (old & k));
    memcpy(p + i * sizeof(Word), &v, sizeof(Word));
  }
}

void clear_row(const ClearFill& f, int y, int xs, int xe, u32 word, u32 zi) {
  if (!row_inside(f, y, xe)) {
    for (int x = xs; x < xe; x++) clear_fill_pixel(f, x, y, word, zi);
    return;
  }
  const int n = xe - xs;
  if (f.writes) {
    u8* p = f.fb + f.fb_bpp * ((u64)f.fb_stride * (u32)y + (u32)xs);
    if (f.fb_bpp == 4) fill_words<u32>(p, n, word, f.keep);
    else fill_words<u16>(p, n, word, f.keep);
  }
  if (f.depth) fill_words<u16>(f.zbuf + 2 * ((u64)f.z_stride * (u32)y + (u32)xs), n, zi, 0);
}

}  // namespace

ClearFill clear_fill_of(const RasterState& r) {
  const FormatBits bits = format_bits(r.fb_format);
  u32 written = ((r.clear & 0x100) ? bits.color : 0) | ((r.clear & 0x200) ? bits.alpha : 0);
  written &= ~r.pixel_mask;  // 0 outside 8888
  const u32 all = r.fb_bpp == 4 ? 0xFFFFFFFFu : 0xFFFFu;
  return {.fb = r.fb, .fb_stride = r.fb_stride, .fb_room = r.fb_room, .fb_bpp = r.fb_bpp, .fb_format = r.fb_format,
          .zbuf = r.zbuf, .z_stride = r.z_stride, .z_room = r.z_room, .keep = all & ~written, .writes = written != 0,
          .depth = (r.clear & 0x400) != 0};
}

u32 clear_word(u32 fb_format, u32 c) {
  switch (fb_format) {
    case 0: return to_5650(c);
    case 1: return to_5551(c);
    case 2: return to_4444(c);
    default: return c;
  }
}

void raster_clear_triangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, u8 flat) {
  const ClearFill f = clear_fill_of(g_raster);
  if (!f.writes && !f.depth) return;
  for_triangle_pixels(v0, v1, v2, flat, false, [&f](int x, int y, float z, u32 c, float, float) {
    clear_fill_pixel(f, x, y, clear_word(f.fb_format, c), depth_value(z));
  });
}

void raster_clear_sprite(const RasterVertex& v0, const RasterVertex& v1) {
  const ClearFill f = clear_fill_of(g_raster);
  if (!f.writes && !f.depth) return;
  const SpriteBox box = sprite_box(v0, v1);
  if (box.xe <= box.xs) return;
  const u32 word = clear_word(f.fb_format, v1.color), zi = depth_value(v1.z);
  for (int y = box.ys; y < box.ye; y++) clear_row(f, y, box.xs, box.xe, word, zi);
}
