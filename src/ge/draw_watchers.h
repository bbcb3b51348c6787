// Who watches what the game draws, from the layers above the graphics engine:
// the menu mouse learns where the game's menu entries stand, the overlay where
// its panels and boxes are, and both hear when a frame buffer is shown. Every
// hook starts doing nothing; its owner sets it at start-up.
#pragma once

#include "runtime/guest.h"

struct DrawWatchers {
  // The menu mouse: whether it watches at all, a textured sprite pair, any
  // other menu box, and a frame buffer shown.
  bool (*menus_watched)();
  void (*menu_sprite)(u32 fb, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                      u32 tex_addr, u32 color);
  void (*menu_box)(u32 fb, float min_x, float min_y, float max_x, float max_y);
  void (*menu_frame_end)(u32 fb);
  // The overlay: a textured four-corner strip, a blended box, and a frame buffer shown.
  void (*overlay_rect)(u32 fb, float x0, float y0, float x1, float y1);
  void (*overlay_box)(u32 fb, float x0, float y0, float x1, float y1);
  void (*overlay_frame_end)(u32 fb);
};
extern DrawWatchers g_draw_watchers;
