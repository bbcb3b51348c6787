/*
 * Keeps the overlay's live state for the main thread. overlay_popup, overlay_corner_panel and
 * overlay_item_set record content and the frame it was last requested in. Popup and panel calls
 * raise g_scene_dirty only when their text changes, and overlay_visible later judges each item
 * against the current frame. Separately, the draw watchers feed rectangles and boxes into lists
 * keyed by masked framebuffer address. overlay_frame_end moves one framebuffer's lists into
 * g_rects_current and g_boxes_current, which overlay_rects_query and overlay_hit_test read.
 * Startup functions install these into g_draw_watchers and g_overlay_hooks.
 */
#include "launcher/overlay_state.h"

#include <algorithm>
#include <cmath>

#include "ge/draw_watchers.h"
#include "host/top_layer_hooks.h"
#include "runtime/dispatch.h"

Cena g_scene;
int64_t g_popup_frame = -1;
std::map<int32_t, OverlayImage> g_overlay_images;
uint8_t g_scene_dirty = 0;
u64 g_overlay_renders = 0;
std::map<u32, std::vector<ObservedRect>> g_rects_by_fb;
std::map<u32, std::vector<ObservedBox>> g_boxes_by_fb;
std::vector<ObservedRect> g_rects_current;
std::vector<ObservedBox> g_boxes_current;

namespace {
// Once a list reaches its cap, further entries for that framebuffer are dropped and the earliest
// ones are kept.
constexpr size_t kMaxRects = 400, kMaxBoxes = 200;
u32 fb_key(u32 fb) { return fb & 0x1FFFF0; }
}  // namespace

// Four frames in all: an item set at frame 100 shows in frames 100 to 103 and is hidden from 104.
// The -1 test must come first, because (u64)-1 + 3 wraps to 2 and would make frames 0 to 2 count
// as visible.
bool overlay_visible(int64_t last_frame, u64 frame) { return last_frame != -1 && frame <= (u64)last_frame + 3; }

void overlay_popup(u64 frame, const std::wstring& title, const std::vector<std::wstring>& lines,
                   const std::wstring& hint) {
  // Only a real change of text raises g_scene_dirty, so repeating the same popup every frame
  // leaves it unset. The frame is refreshed either way, which keeps the popup visible.
  if (title != g_scene.popup_title || lines != g_scene.popup_lines || hint != g_scene.popup_hint) {
    g_scene.popup_title = title;
    g_scene.popup_lines = lines;
    g_scene.popup_hint = hint;
    g_scene_dirty = 1;
  }
  g_popup_frame = (int64_t)frame;
}

void overlay_corner_panel(u64 frame, unsigned corner, const std::wstring& title,
                          const std::vector<std::wstring>& lines) {
  // corner is unsigned, so this one test rejects both values above 3 and negative ints converted
  // at the call.
  if (corner > 3) return;
  OverlayPanel& p = g_scene.panels[corner];
  if (title != p.title || lines != p.lines) {
    p.title = title;
    p.lines = lines;
    g_scene_dirty = 1;
  }
  p.last_frame = (int64_t)frame;
}

void overlay_item_set(u64 frame, int32_t key, const u32* pixels, int32_t width, int32_t height, float x, float y,
                      float w, float h, int32_t alpha) {
  // "!(w > 0)" also turns away NaN sizes.
  if (!pixels || width < 1 || height < 1 || !(w > 0) || !(h > 0)) return;
  // operator[] creates the entry on first use, and a repeated key overwrites every field of the
  // earlier image. Only the pointer is stored, so the pixels must outlive the entry's use.
  OverlayImage& e = g_overlay_images[key];
  e.pixels = pixels;
  e.width = width;
  e.height = height;
  e.x = x;
  e.y = y;
  e.w = w;
  e.h = h;
  // Out-of-range alpha is clamped: 300 gives 255 and -5 gives 0.
  e.alpha = std::clamp(alpha, 0, 255);
  e.last_frame = (int64_t)frame;
}

void overlay_item_hide(int32_t key) {
  auto it = g_overlay_images.find(key);
  // An unknown key is ignored. A hidden entry stays in the map, and a later overlay_item_set
  // reuses it.
  if (it != g_overlay_images.end()) it->second.last_frame = -1;
}

u64 overlay_image_serial() { return g_overlay_renders; }

void overlay_observe_rect(u32 fb, float x0, float y0, float x1, float y1) {
  const u32 key = fb_key(fb);
  std::vector<ObservedRect>& list = g_rects_by_fb[key];
  // Stored as centre and absolute size, so the corners may come in either order: (10,20)-(30,60)
  // gives centre (20,40) and size 20 x 40.
  const ObservedRect r{(x0 + x1) / 2, (y0 + y1) / 2, std::fabs(x1 - x0), std::fabs(y1 - y0)};
  if (list.size() < kMaxRects) list.push_back(r);
  // A small marker across the middle band means the game closed its panel boxes.
  if (r.cy >= 140 && r.cy <= 175 && r.w >= 14 && r.w <= 44) g_boxes_by_fb[key].clear();
}

void overlay_observe_box(u32 fb, float x0, float y0, float x1, float y1) {
  // Normalised so that left <= right and top <= bottom. Boxes outside the fixed window, or larger
  // than its size limits, are never stored.
  const ObservedBox b{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  if (!(b.right >= 200 && b.left <= 430 && b.bottom >= 40 && b.top <= 200 && b.right - b.left <= 460 &&
        b.bottom - b.top <= 260))
    return;
  std::vector<ObservedBox>& list = g_boxes_by_fb[fb_key(fb)];
  if (list.size() < kMaxBoxes) list.push_back(b);
}

void overlay_frame_end(u32 fb) {
  const u32 key = fb_key(fb);
  std::vector<ObservedRect>& rects = g_rects_by_fb[key];
  // Swap and then clear: the framebuffer's collected lists become current, and its own lists
  // restart empty, reusing the old current vectors' storage. Without the clear, the previous
  // frame's current entries would mix into the next collection.
  rects.swap(g_rects_current);
  rects.clear();
  std::vector<ObservedBox>& boxes = g_boxes_by_fb[key];
  boxes.swap(g_boxes_current);
  boxes.clear();
}

// Overlap is strict, so a box that only touches the area's edge is skipped. out may be null to
// count only. The return can exceed capacity: 5 overlaps with capacity 2 write 8 floats and return
// 5.
int32_t overlay_rects_query(float x0, float y0, float x1, float y1, float* out, int32_t capacity) {
  int32_t n = 0;
  for (const ObservedBox& b : g_boxes_current) {
    if (!(b.right > x0 && b.left < x1 && b.bottom > y0 && b.top < y1)) continue;
    if (out && n < capacity) {
      out[4 * n] = b.left;
      out[4 * n + 1] = b.top;
      out[4 * n + 2] = b.right;
      out[4 * n + 3] = b.bottom;
    }
    n++;
  }
  return n;
}

int32_t overlay_hit_test(int32_t x, int32_t y, int32_t radius, int32_t min_w, int32_t max_w) {
  const float fx = (float)x, fy = (float)y, fr = (float)radius, lo = (float)min_w, hi = (float)max_w;
  for (const ObservedRect& r : g_rects_current)
    if (std::fabs(r.cx - fx) <= fr && std::fabs(r.cy - fy) <= fr && r.w >= lo && r.w <= hi) return 1;
  return 0;
}

void overlay_state_reset() {
  g_scene = Cena{};
  g_popup_frame = -1;
  g_overlay_images.clear();
  g_scene_dirty = 0;
  g_overlay_renders = 0;
  g_rects_by_fb.clear();
  g_boxes_by_fb.clear();
  g_rects_current.clear();
  g_boxes_current.clear();
}

// The engine reports the game's panels and shown frames from the start.
static void watch_game_panels() {
  g_draw_watchers.overlay_rect = overlay_observe_rect;
  g_draw_watchers.overlay_box = overlay_observe_box;
  g_draw_watchers.overlay_frame_end = overlay_frame_end;
}
HM_STARTUP(watch_game_panels);

// The frame loop's notices show in a corner panel; its images' serial keys the overlay it sends.
static void serve_frame_loop() {
  g_overlay_hooks.image_serial = overlay_image_serial;
  g_overlay_hooks.corner_panel = overlay_corner_panel;
}
HM_STARTUP(serve_frame_loop);
