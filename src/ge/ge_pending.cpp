// Stand-ins for services of subsystems not built yet; each moves to its own
// subsystem (the window, GPU, texture, interpolation and overlay code).
#include "ge/ge_pending.h"

#include <chrono>

// Test-visible record of the neighbour services below: each call counts itself here and keeps its
// latest arguments.
PendingStubs g_pending;

bool ctl_nodraw = false;
bool ctl_texdump_pending = false;
bool mouse_menus_enabled() { return g_pending.mouse_menus; }
void mouse_observe_sprite(u32 fb, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                          u32 tex_addr, u32 color) {
  // Only the latest sprite is kept; earlier sprites survive only as the count.
  g_pending.mouse_sprites++;
  const float s[8] = {x0, y0, x1, y1, u0, v0, u1, v1};
  for (int i = 0; i < 8; i++) g_pending.sprite[i] = s[i];
  g_pending.sprite_tex = tex_addr;
  g_pending.sprite_color = color;
  g_pending.last_observed_fb = fb;
}
// The bounds are ignored; only the count and the framebuffer are recorded.
void mouse_observe_prim(u32 fb, float, float, float, float) {
  g_pending.mouse_prims++;
  g_pending.last_observed_fb = fb;
}
void mouse_frame_end(u32 fb) {
  g_pending.mouse_frame_ends++;
  g_pending.last_observed_fb = fb;
}
void display_set_framebuf(u32 addr, u32 stride, u32 format) {
  g_pending.framebuf_addr = addr;
  g_pending.framebuf_stride = stride;
  g_pending.framebuf_format = format;
}

void gpu_submit() { g_pending.submits++; }
void gpu_submit_early() { g_pending.early_submits++; }
// Starts as 'O'; finish_outermost_run in ge_lists.cpp sets 'R' before each submission.
char g_submit_reason = 'O';

bool hdfont_enabled() { return g_pending.hdfont; }
void hdfont_clear() {}

bool interp_enabled() { return g_pending.interp_on; }
bool interp_no_rtt_yet() { return g_pending.no_rtt_yet; }
// Ticks are nanoseconds of the steady clock, which is why qpc_to_ms divides by 1e6: 2,500,000
// ticks give 2.5 ms.
int64_t qpc_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
double qpc_to_ms(int64_t ticks) { return (double)ticks / 1e6; }
// Answering false keeps ge_process from reporting the diagnostic latencies.
bool ritmo_chain_active() { return false; }
int64_t ritmo_chain_time() { return 0; }
void lat_report(int, double) {}
void interp_reset_targets() {}

// The rectangle and box observers share box[], so it holds whichever of the two was called last.
void overlay_observe_rect(u32 fb, float min_x, float min_y, float max_x, float max_y) {
  g_pending.overlay_rects++;
  g_pending.box[0] = min_x;
  g_pending.box[1] = min_y;
  g_pending.box[2] = max_x;
  g_pending.box[3] = max_y;
  g_pending.last_observed_fb = fb;
}
void overlay_observe_box(u32 fb, float min_x, float min_y, float max_x, float max_y) {
  g_pending.overlay_boxes++;
  g_pending.box[0] = min_x;
  g_pending.box[1] = min_y;
  g_pending.box[2] = max_x;
  g_pending.box[3] = max_y;
  g_pending.last_observed_fb = fb;
}
void overlay_frame_end(u32 fb) {
  g_pending.overlay_frame_ends++;
  g_pending.last_observed_fb = fb;
}
