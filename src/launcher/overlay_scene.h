// The overlay scene: cena_submit decides each host frame what is visible and,
// when that changed, hands a copy of the scene to a detached render thread that
// draws it into a 1920 x 1088 canvas (red in bits 0-7, alpha in 24-31, straight
// alpha); the next call takes the finished canvas over by swapping storage.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "launcher/overlay_state.h"

inline constexpr int kCanvasW = 1920, kCanvasH = 1088;

// What the render thread writes lives in storage never freed: a render still in
// flight when the program ends must not write into freed memory.
struct SceneCanvases {
  std::vector<u32> back, front;
  std::atomic<int32_t> render_state{0};  // 0 idle, 1 rendering, 2 done
};
SceneCanvases& scene_canvases();

extern u32 g_last_flags;
extern std::vector<OverlayImage> g_last_images;

// Starts the render of one snapshot; by default a detached thread running
// cena_thread. Tests put a stand-in here.
extern void (*g_cena_launch)(Cena scene);
// Draws the panels and the popup of a snapshot into the back canvas; set by the
// Windows side when GDI+ drawing is built in (null: images only).
extern void (*g_cena_cards)(const Cena& scene);

const u32* cena_submit(u64 frame);
void cena_thread(Cena scene);

// One straight-alpha colour (red in bits 0-7) with alpha h blended over *dst.
void canvas_blend(u32* dst, u32 h, u32 r, u32 g, u32 b);
// Draws one image, sampled bilinearly, onto the canvas.
void canvas_draw_image(u32* canvas, const OverlayImage& image);
// A soft black shadow under a card at (x, y, w, h) with blur b.
void canvas_shadow(u32* canvas, float x, float y, float w, float h, float blur);
// A card of straight ARGB words (blue in bits 0-7) placed at (x, y) on the canvas.
void canvas_composite_argb(u32* canvas, const u32* card, int width, int height, int stride_words, int x, int y);

// Popup geometry: the card's height, and the pips of a "=done/total" line
// (false when the line is text).
float popup_card_height(const Cena& scene);
bool popup_progress(const std::wstring& line, int* done, int* total);
float popup_pip_width(int total);

// Back to the start-of-program state; waits for a running render (tests).
void overlay_scene_reset();
