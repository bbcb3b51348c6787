// Mouse in the game's menus. The game knows only the D-pad and Cross: this
// watches the rectangles it draws, recognises in each displayed frame a column
// of menu entries and the one it highlights, and turns pointing and clicking
// into bursts of D-pad presses and a Cross once the highlight is there.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "runtime/guest.h"

struct MenuSprite {
  s32 x0, y0, x1, y1;
  float ua, va, ub, vb;
  u32 tex;
  u32 color;
};
struct MenuBox {
  s32 x0, y0, x1, y1;
};
struct MenuBar {
  s32 x0, y0, x1, y1;
  u64 look;
  u64 last_draw;
};

inline constexpr size_t kMenuMaxSprites = 6000, kMenuMaxBoxes = 400;

// Drawn into one frame buffer since it was last shown.
struct MenuRecord {
  std::vector<MenuSprite> sprites;
  std::vector<MenuBox> boxes;
};

extern std::vector<MenuBar> g_menu_bars;
extern int g_menu_sel;
extern std::set<u64> g_looks_selected, g_looks_unselected;

void mouse_observe_sprite(u32 fb, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                          u32 tex_addr, u32 color);
void mouse_observe_prim(u32 fb, float min_x, float min_y, float max_x, float max_y);
void mouse_frame_end(u32 fb);
u32 mouse_target_burst(u64 f, bool in_picture, int x, int y, bool new_press, bool held, u32 dpad, bool* took);

// When set, sees every sprite the front end reports, before the screen test (for tests).
extern void (*g_menu_sprite_seen)(const MenuSprite& s);
// The record of a frame buffer not shown yet (empty when none), and how many were shown.
const MenuRecord& menu_record(u32 fb);
u64 menu_frames_shown();

// The recognisers on their own, over a frame's lists; both fill bars and the highlight.
bool menu_bar_path(const std::vector<MenuSprite>& sprites, std::vector<MenuBar>* bars, int* sel);
bool menu_text_path(const std::vector<MenuSprite>& sprites, const std::vector<MenuBox>& boxes,
                    std::vector<MenuBar>* bars, int* sel);
// Groups of sprites of one texture and colour that touch: each sprite's
// representative, joined in ascending (i, j) pair order.
std::vector<int> menu_sprite_groups(const std::vector<MenuSprite>& sprites);
// A texture coordinate x 16 as the look hash takes it.
u32 menu_coord_bits(float c);
// "sel=%d known=%zu:" and " [x,y wxh look]" per bar.
std::string menu_list_text();
// Forgets lists, looks and the pointer (a fresh run, for tests); reads the settings again.
void menu_mouse_forget();
