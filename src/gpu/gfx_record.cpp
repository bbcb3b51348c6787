/*
 * Holds the single settings record and the texture-mod hook, and fits the picture into an area by
 * aspect.
 */
#include "gpu/gfx_record.h"

GfxSettings g_gfx;

namespace {

bool no_texture_mods() { return true; }

}  // namespace

bool (*g_keep_original_textures)() = no_texture_mods;

int effective_texture_scale() { return g_keep_original_textures() ? 1 : g_gfx.tex_scale; }

ImageRect fit_image_rect_for(int aspect, int area_w, int area_h) {
  if (aspect == 1) return {0, 0, area_w, area_h};
  const int p = aspect == 2 ? 4 : 480, q = aspect == 2 ? 3 : 272;
  // Example: aspect 0 in 1920x1080 gives h = 1920*272/480 = 1088, which is over 1080, so w =
  // 1080*480/272 = 1905 and x = 7.
  int w = area_w, h = area_w * q / p;
  if (area_h < h) {
    w = area_h * p / q;
    h = area_h;
  }
  return {(area_w - w) / 2, (area_h - h) / 2, w, h};
}
