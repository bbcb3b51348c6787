/*
 * Builds the overlay's canvas on a separate thread and hands it to the frame loop through two
 * buffers. Each frame, cena_submit works out which popup, panels and images are visible and swaps
 * in a finished back canvas. When the scene or its flags changed and no render is running, it
 * starts a render with a copy of the scene. cena_thread clears the back canvas, draws the images
 * and then the cards, and marks the render finished. render_state runs 0 (idle), 1 (rendering), 2
 * (done): only the render thread writes back, and the frame loop hands out only front. Canvas
 * pixels use straight alpha with red in the low byte; the helpers below scale, shadow and blend
 * into that format.
 */
#include "launcher/overlay_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "host/top_layer_hooks.h"
#include "runtime/dispatch.h"

SceneCanvases& scene_canvases() {
  static SceneCanvases* canvases = new SceneCanvases;  // never freed, see the header
  return *canvases;
}

// All bits set, so the first submit always counts as a change.
u32 g_last_flags = 0xFFFFFFFF;
std::vector<OverlayImage> g_last_images;

namespace {
// The thread is detached, so the only sign that it has finished is render_state.
void launch_thread(Cena scene) { std::thread(cena_thread, std::move(scene)).detach(); }

bool same_image(const OverlayImage& a, const OverlayImage& b) {
  return a.pixels == b.pixels && a.width == b.width && a.height == b.height && a.x == b.x && a.y == b.y &&
         a.w == b.w && a.h == b.h && a.alpha == b.alpha;
}

bool same_images(const std::vector<OverlayImage>& a, const std::vector<OverlayImage>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_image);
}

// A float of the plug-in's (maybe NaN or huge) to a bound within [lo, hi].
int clamp_to_int(double v, int lo, int hi) {
  // The !(v > lo) test also catches NaN, which fails every comparison.
  if (!(v > lo)) return lo;  // NaN too
  if (v >= hi) return hi;
  return (int)v;
}

// Bilinear source position along one axis: first index, fraction, second index.
struct Tap {
  int i0, i1;
  double f;
};
Tap tap(double v, int n) {
  // The position is clamped to [0, n-1], and a negative one gives index 0 with fraction 0. For v =
  // 2.3 and n = 3, the result is i0 = i1 = 2 with f = 0.
  v = std::min(v, (double)(n - 1));
  Tap t{0, 0, 0};
  if (v > 0) {
    t.i0 = (int)v;
    t.f = v - t.i0;
  }
  t.i1 = std::min(t.i0 + 1, n - 1);
  return t;
}
}  // namespace

void (*g_cena_launch)(Cena scene) = launch_thread;
void (*g_cena_cards)(const Cena& scene) = nullptr;

const u32* cena_submit(u64 frame) {
  SceneCanvases& c = scene_canvases();
  u32 flags = 0;
  if (overlay_visible(g_popup_frame, frame)) flags |= kCenaPopup;
  for (int i = 0; i < 4; i++)
    if (overlay_visible(g_scene.panels[i].last_frame, frame)) flags |= cena_panel_bit(i);
  std::vector<OverlayImage> images;
  for (const auto& [key, image] : g_overlay_images)
    if (overlay_visible(image.last_frame, frame)) images.push_back(image);
  if (!images.empty()) {
    flags |= kCenaImages;
    if (!same_images(images, g_last_images)) {
      g_last_images = std::move(images);
      g_scene_dirty = 1;
    }
  } else if (!g_last_images.empty()) {
    g_last_images.clear();
    g_scene_dirty = 1;
  }
  if (flags == 0) return nullptr;
  if (c.render_state.load(std::memory_order_acquire) == 2) {
    // The buffers swap only after a finished render. Resetting to 0 allows the next render to
    // start.
    c.back.swap(c.front);
    c.render_state.exchange(0);
    g_overlay_renders++;
  }
  // While a render is running, g_scene_dirty stays set and g_last_flags stays unchanged, so the
  // launch is retried on a later frame. The render thread gets its own copy of the scene.
  if ((g_scene_dirty || flags != g_last_flags) && c.render_state.load(std::memory_order_acquire) == 0) {
    Cena copy = g_scene;
    copy.flags = flags;
    copy.images = g_last_images;
    g_scene_dirty = 0;
    g_last_flags = flags;
    c.render_state.exchange(1);
    g_cena_launch(std::move(copy));
  }
  // Until the first render has finished, front is empty and no canvas is returned.
  return c.front.empty() ? nullptr : c.front.data();
}

void cena_thread(Cena scene) {
  SceneCanvases& c = scene_canvases();
  const size_t n = (size_t)kCanvasW * kCanvasH;
  if (c.back.size() == n)
    std::fill(c.back.begin(), c.back.end(), 0u);
  else
    std::vector<u32>(n, 0u).swap(c.back);
  for (const OverlayImage& image : scene.images) canvas_draw_image(c.back.data(), image);
  if (g_cena_cards) g_cena_cards(scene);
  // The release store pairs with the frame loop's acquire load, so every pixel write is visible
  // before the swap.
  c.render_state.store(2, std::memory_order_release);
}

// Blends a straight-alpha source of alpha h over the pixel. For h = 128 over da = 255: p = 32385
// and the result alpha is 128 + 127 = 255. Each colour is then (src·128·255 + dst·32385) / 65025.
void canvas_blend(u32* dst, u32 h, u32 r, u32 g, u32 b) {
  const u32 d = *dst, da = d >> 24;
  if (h == 255 || da == 0) {
    *dst = (h << 24) | (b << 16) | (g << 8) | r;
    return;
  }
  const u32 p = (255 - h) * da;
  const u32 oa = h + p / 255, den = oa * 255;
  auto mix = [&](u32 cc, u32 dc) { return (cc * h * 255 + dc * p) / den; };
  *dst = (oa << 24) | (mix(b, (d >> 16) & 0xFF) << 16) | (mix(g, (d >> 8) & 0xFF) << 8) | mix(r, d & 0xFF);
}

void canvas_draw_image(u32* canvas, const OverlayImage& im) {
  if (!im.pixels || im.width < 1 || im.height < 1 || !(im.w > 0) || !(im.h > 0)) return;
  // The image's position and size are multiplied by four to get canvas pixels. Rows and columns
  // are clamped to the canvas, even for NaN or huge values.
  const double x4 = 4.0 * im.x, y4 = 4.0 * im.y, w4 = 4.0 * im.w, h4 = 4.0 * im.h;
  const int r0 = clamp_to_int(std::floor(y4), 0, kCanvasH), r1 = clamp_to_int(std::ceil(y4 + h4), 0, kCanvasH);
  const int c0 = clamp_to_int(std::floor(x4), 0, kCanvasW), c1 = clamp_to_int(std::ceil(x4 + w4), 0, kCanvasW);
  const int pw = im.width, ph = im.height;
  for (int r = r0; r < r1; r++) {
    // Each canvas pixel centre is mapped back to a source position, so scaling keeps the image
    // centred on its pixel grid.
    const Tap ty = tap((r + 0.5 - y4) / h4 * ph - 0.5, ph);
    for (int c = c0; c < c1; c++) {
      const Tap tx = tap((c + 0.5 - x4) / w4 * pw - 0.5, pw);
      const u32 px[4] = {im.pixels[(size_t)ty.i0 * pw + tx.i0], im.pixels[(size_t)ty.i0 * pw + tx.i1],
                         im.pixels[(size_t)ty.i1 * pw + tx.i0], im.pixels[(size_t)ty.i1 * pw + tx.i1]};
      const double wt[4] = {(1 - ty.f) * (1 - tx.f), (1 - ty.f) * tx.f, ty.f * (1 - tx.f), ty.f * tx.f};
      double sa = 0, sum[3] = {0, 0, 0};
      for (int k = 0; k < 4; k++) {
        // Colours are weighted by their alpha, so fully transparent texels add no colour at the
        // image's edges.
        const double aw = wt[k] * (px[k] >> 24);
        sa += aw;
        for (int ch = 0; ch < 3; ch++) sum[ch] += ((px[k] >> (8 * ch)) & 0xFF) * aw;
      }
      if (sa < 0.5) continue;
      // The blend alpha is the image's alpha times the sampled alpha, divided by 255 and rounded.
      const u32 h = (u32)(im.alpha * sa / 255 + 0.5);
      if (h == 0) continue;
      canvas_blend(&canvas[(size_t)r * kCanvasW + c], std::min(h, 255u), (u32)(sum[0] / sa + 0.5),
                   (u32)(sum[1] / sa + 0.5), (u32)(sum[2] / sa + 0.5));
    }
  }
}

void canvas_shadow(u32* canvas, float x, float y, float w, float h, float blur) {
  // The shadow is a rectangle with 12-pixel corner radius, moved down by 0.35·blur, at alpha 130
  // inside. It fades quadratically to zero at blur pixels outside. With blur = 24, a pixel 12
  // pixels out gets t = 0.5 and a = 32.
  const float ys = y + 0.35f * blur;
  const int r0 = clamp_to_int(ys - blur, 0, kCanvasH), r1 = clamp_to_int(std::trunc(ys + h + blur) + 1, 0, kCanvasH);
  const int c0 = clamp_to_int(x - blur, 0, kCanvasW), c1 = clamp_to_int(std::trunc(x + w + blur) + 1, 0, kCanvasW);
  for (int r = r0; r < r1; r++) {
    const float dy = std::max(0.0f, std::fabs(r + 0.5f - (ys + h / 2)) - (h / 2 - 12));
    for (int c = c0; c < c1; c++) {
      const float dx = std::max(0.0f, std::fabs(c + 0.5f - (x + w / 2)) - (w / 2 - 12));
      const float d = std::sqrt(dx * dx + dy * dy) - 12;
      u32 a = 130;
      if (d > 0) {
        const float t = d / blur;
        if (t >= 1) continue;
        a = (u32)(130 * (1 - t) * (1 - t));
      }
      if (a) canvas_blend(&canvas[(size_t)r * kCanvasW + c], a, 0, 0, 0);
    }
  }
}

void canvas_composite_argb(u32* canvas, const u32* card, int width, int height, int stride_words, int x, int y) {
  for (int i = 0; i < height; i++) {
    const int cy = y + i;
    if (cy < 0 || cy >= kCanvasH) continue;
    for (int j = 0; j < width; j++) {
      const int cx = x + j;
      if (cx < 0 || cx >= kCanvasW) continue;
      const u32 p = card[(size_t)i * stride_words + j], a = p >> 24;
      // Skipping fully transparent pixels leaves the canvas as it was outside the card's drawn
      // shapes.
      if (a == 0) continue;
      // The card is blue-first ARGB; the canvas keeps red in the low byte.
      canvas_blend(&canvas[(size_t)cy * kCanvasW + cx], a, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
  }
}

bool popup_progress(const std::wstring& line, int* done, int* total) {
  if (line.empty() || line[0] != L'=') return false;
  int d = 0, t = 0;
  // Only "=done/total" counts as progress. For "=3/5", done = 3 and total = 5; anything else, or a
  // total outside 1..40, is drawn as text.
  if (swscanf(line.c_str() + 1, L"%d/%d", &d, &t) != 2) return false;
  if (t < 1 || t > 40) return false;
  *done = d;
  *total = t;
  return true;
}

// The pip row is at most 960 wide, and each pip at most 72. For total = 40, each pip is (960 -
// 187.2) / 40 = 19.32 wide.
float popup_pip_width(int total) { return std::min((960.0f - (total - 1) * 4.8f) / total, 72.0f); }

float popup_card_height(const Cena& s) {
  // The base adds 52 when there is a hint, for the 68-pixel hint area. Each line's height must
  // match the steps that draw_popup takes.
  float b = s.popup_hint.empty() ? 120.0f : 172.0f;
  for (const std::wstring& line : s.popup_lines) b += (!line.empty() && line[0] == L'=') ? 48.0f : 60.0f;
  return b;
}

void overlay_scene_reset() {
  SceneCanvases& c = scene_canvases();
  // A stand-in launcher (tests) runs no thread that could still finish.
  while (g_cena_launch == launch_thread && c.render_state.load() == 1) std::this_thread::yield();
  c.render_state.store(0);
  c.back.clear();
  c.front.clear();
  g_last_flags = 0xFFFFFFFF;
  g_last_images.clear();
}

// The frame loop lays the scene over each frame step's picture.
static void show_scene() { g_overlay_hooks.scene = cena_submit; }
HM_STARTUP(show_scene);
