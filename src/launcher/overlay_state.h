// The live overlay: the popup, four corner panels and keyed plug-in images that
// the rest of the program sets every frame, and two observers of the game's own
// drawing that plug-ins query. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/guest.h"

struct OverlayPanel {
  std::wstring title;
  std::vector<std::wstring> lines;
  int64_t last_frame = -1;
};

// Pixels: rows without gaps, one word per pixel with red in bits 0-7 and alpha in
// 24-31, straight alpha. The owner keeps the memory; only the pointer is kept.
struct OverlayImage {
  const u32* pixels = nullptr;
  int32_t width = 0, height = 0;
  float x = 0, y = 0, w = 0, h = 0;  // placement in 480 x 272 screen units
  int32_t alpha = 255;
  int64_t last_frame = -1;
};

// Snapshot flags: bit 0 popup, bits 1-4 corner panels 0-3, bit 5 images.
inline constexpr u32 kCenaPopup = 1, kCenaImages = 0x20;
inline constexpr u32 cena_panel_bit(int corner) { return 2u << corner; }

struct Cena {
  u32 flags = 0;
  std::wstring popup_title;
  std::wstring popup_hint;
  std::vector<std::wstring> popup_lines;
  OverlayPanel panels[4];
  std::vector<OverlayImage> images;
};

struct ObservedRect {
  float cx, cy, w, h;
};
struct ObservedBox {
  float left, top, right, bottom;
};

extern Cena g_scene;
extern int64_t g_popup_frame;
extern std::map<int32_t, OverlayImage> g_overlay_images;
extern uint8_t g_scene_dirty;
extern u64 g_overlay_renders;
extern std::map<u32, std::vector<ObservedRect>> g_rects_by_fb;
extern std::map<u32, std::vector<ObservedBox>> g_boxes_by_fb;
extern std::vector<ObservedRect> g_rects_current;
extern std::vector<ObservedBox> g_boxes_current;

// Shown in frame F while last != -1 and F <= last + 3 (unsigned).
bool overlay_visible(int64_t last_frame, u64 frame);

void overlay_popup(u64 frame, const std::wstring& title, const std::vector<std::wstring>& lines,
                   const std::wstring& hint);
void overlay_corner_panel(u64 frame, unsigned corner, const std::wstring& title,
                          const std::vector<std::wstring>& lines);
void overlay_item_set(u64 frame, int32_t key, const u32* pixels, int32_t width, int32_t height, float x, float y,
                      float w, float h, int32_t alpha);
// Stops one image from being shown until it is set again (its last frame becomes -1).
void overlay_item_hide(int32_t key);
u64 overlay_image_serial();

void overlay_observe_rect(u32 fb, float x0, float y0, float x1, float y1);
void overlay_observe_box(u32 fb, float x0, float y0, float x1, float y1);
void overlay_frame_end(u32 fb);
// Boxes of the displayed frame overlapping the area; writes at most capacity of
// them (four floats each) to out, returns how many overlap.
int32_t overlay_rects_query(float x0, float y0, float x1, float y1, float* out, int32_t capacity);
int32_t overlay_hit_test(int32_t x, int32_t y, int32_t radius, int32_t min_w, int32_t max_w);

// Back to the start-of-program state (tests).
void overlay_state_reset();
