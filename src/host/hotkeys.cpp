/*
 * Holds the host hotkey handlers and the request flags they raise, steps and clamps the
 * fast-forward speed, and draws the FPS box. Most handlers only set a global that the frame step
 * reads later, and marks are refused while the note box is open. Fast-forward keeps g_ff_speed and
 * the audio speed in step, with a toast only when a window exists. The FPS box dims a strip of the
 * target picture and draws two lines of scaled 5 x 7 glyphs over it.
 */
#include "host/hotkeys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "audio/mixer.h"
#include "host/frame_stats.h"
#include "host/marks.h"
#include "host/top_layer_hooks.h"
#include "host/window_state.h"

bool g_tex_switch_request = false;
bool g_fps_cycle_request = false;
int32_t g_ff_speed = 1;
bool g_fps_overlay = getenv("FPS_OVERLAY") != nullptr;
FpsTarget g_fps_target;

namespace {

void notice(const char* text) {
  if (g_window_exists) show_toast(text);
}

// A flicker mark sets both flags, and a later plain mark does not clear an earlier flicker flag.
void request_mark(bool flicker) {
  if (g_note_box_open) return;
  g_mark_requested = true;
  if (flicker) g_mark_flicker = true;
}

}  // namespace

void hk_show_fps() { g_fps_overlay = !g_fps_overlay; }
void hk_cycle_fps() { g_fps_cycle_request = true; }
void hk_switch_textures() { g_tex_switch_request = true; }
void hk_mark_f7() { hk_mark(); }
void hk_mark() { request_mark(false); }
void hk_flicker_mark() { request_mark(true); }

// --- fast-forward ---

void ff_shortcut_step() {
  if (g_ff_speed >= kMaxSpeed) {
    fprintf(stderr, "[ff] atalho: %dx -> %dx\n", g_ff_speed, 1);
    g_ff_speed = 1;
    audio_set_speed(1);
    notice("Normal speed");
    return;
  }
  int next = g_ff_speed + 1;
  fprintf(stderr, "[ff] atalho: %dx -> %dx\n", g_ff_speed, next);
  g_ff_speed = next < 1 ? 1 : next;
  audio_set_speed(g_ff_speed);
  if (next == 1) {
    notice("Normal speed");
    return;
  }
  g_extension_hooks.casual_play("speedhack");
  char text[96];
  // From 3x the press goes to 4x and the toast says faster; from 7x it goes to 8x and says the
  // next press returns to normal.
  snprintf(text, sizeof text, "Fast-forward %dx (R3 / the key left of 1: %s)", next,
           next == kMaxSpeed ? "back to normal" : "faster");
  notice(text);
}

void ff_set_speed(int n) {
  // Clamps to 1..kMaxSpeed: 0 or -3 become 1, and 12 becomes 8.
  g_ff_speed = n <= 0 ? 1 : n > kMaxSpeed ? kMaxSpeed : n;
  audio_set_speed(g_ff_speed);
}

// --- the FPS box ---

namespace {

// 5 x 7 glyphs, one byte per row, bit 4 the leftmost column.
struct Glyph {
  char c;
  u8 rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'p', {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}}, {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
};
constexpr u8 kOtherGlyph[7] = {0, 0, 0, 0, 0, 0, 0};

// A character missing from the table gets rows with no bits set, so draw_text sets no pixel for it
// but still advances one cell.
const u8* glyph_rows(char c) {
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return g.rows;
  return kOtherGlyph;
}

void fill_block(u32* px, int w, int h, int x0, int y0, int side) {
  for (int y = y0; y < y0 + side && y < h; y++)
    for (int x = x0; x < x0 + side && x < w; x++) px[(size_t)y * w + x] = 0xFFFFFF;
}

void draw_text(u32* px, int w, int h, int s, int row, const char* text) {
  for (int i = 0; text[i]; i++) {
    const u8* rows = glyph_rows(text[i]);
    // Each cell is 12 x scale wide and each glyph dot a 2 x scale block, so a glyph spans 10 x
    // scale; at scale 1 the eighth character of "12.3 fps" runs from 89 to 99, inside the box edge
    // at 104.
    int left = 5 * s + 12 * s * i;
    for (int gy = 0; gy < 7; gy++)
      for (int gx = 0; gx < 5; gx++)
        if (rows[gy] & (0x10 >> gx)) fill_block(px, w, h, left + gx * 2 * s, row * s + gy * 2 * s, 2 * s);
  }
}

}  // namespace

void fps_box_draw(u32* pixels, int width, int height, int scale, double fps, double ms) {
  if (!pixels || width <= 0 || height <= 0 || scale <= 0) return;
  char line1[24], line2[24];
  snprintf(line1, sizeof line1, "%.1f fps", fps);
  snprintf(line2, sizeof line2, "%.1f ms", ms);
  // Quarters each channel to dim the strip behind the text, so 0xFFFFFF becomes 0x3F3F3F; bounds
  // are in 480-wide units times scale, clipped to the buffer.
  for (int y = 234 * scale; y < 270 * scale && y < height; y++)
    for (int x = 2 * scale; x < 104 * scale && x < width; x++) {
      u32& p = pixels[(size_t)y * width + x];
      p = (p >> 2) & 0x3F3F3F;
    }
  // Glyphs are 14 rows tall at scale 1, so the lines span 237 to 251 and 253 to 267, inside the
  // strip.
  draw_text(pixels, width, height, scale, 237, line1);
  draw_text(pixels, width, height, scale, 253, line2);
}

void fps_overlay_text() {
  const FpsTarget& t = g_fps_target;
  fps_box_draw(t.pixels, t.width, t.height, t.scale, g_perf.fps, g_perf.ms_per_frame);
}

bool is_host_hotkey(int vk) {
  return std::find(std::begin(kHostHotkeyKeys), std::end(kHostHotkeyKeys), vk) != std::end(kHostHotkeyKeys);
}
