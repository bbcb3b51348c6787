// Services of subsystems that do not exist yet in this tree (window and frame
// loop, GPU back-ends, textures and fonts, frame interpolation, overlay). The graphics engine calls them by
// these names; the stubs in ge_pending.cpp answer with neutral values until each
// name moves to its own subsystem. The variables after the stubs let tests play
// the neighbour's part; they go away with the stubs.
#pragma once

#include <cstdint>

#include "runtime/guest.h"
#include "runtime/service_stubs.h"

// --- game window, frame loop and input (current_frame is in runtime/service_stubs.h) ---
extern bool ctl_nodraw;           // "nodraw" of the control channel
extern bool ctl_texdump_pending;  // one-shot "texdump" request, consumed by the primitive handler
bool mouse_menus_enabled();
void mouse_observe_sprite(u32 fb, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                          u32 tex_addr, u32 color);
void mouse_observe_prim(u32 fb, float min_x, float min_y, float max_x, float max_y);
void mouse_frame_end(u32 fb);
void display_set_framebuf(u32 addr, u32 stride, u32 format);

// --- GPU back-ends ---
void gpu_submit();
void gpu_submit_early();
extern char g_submit_reason;

// --- textures, images and fonts ---
bool hdfont_enabled();
void hdfont_clear();

// --- frame interpolation and pacing ---
bool interp_enabled();
bool interp_no_rtt_yet();
int64_t qpc_now();
double qpc_to_ms(int64_t ticks);
bool ritmo_chain_active();
int64_t ritmo_chain_time();
void lat_report(int series, double ms);
void interp_reset_targets();

// --- overlay ---
void overlay_observe_rect(u32 fb, float min_x, float min_y, float max_x, float max_y);
void overlay_observe_box(u32 fb, float min_x, float min_y, float max_x, float max_y);
void overlay_frame_end(u32 fb);

// --- stand-ins for tests (removed with the stubs) ---
struct PendingStubs {
  bool interp_on = false;
  bool no_rtt_yet = true;
  bool mouse_menus = false;
  bool hdfont = false;
  int submits = 0;
  int early_submits = 0;
  int overlay_rects = 0, overlay_boxes = 0, overlay_frame_ends = 0;
  int mouse_sprites = 0, mouse_prims = 0, mouse_frame_ends = 0;
  u32 last_observed_fb = 0;
  u32 framebuf_addr = 0, framebuf_stride = 0, framebuf_format = 0;
  float sprite[8] = {};  // x0, y0, x1, y1, u0, v0, u1, v1 of the last observed sprite
  u32 sprite_tex = 0, sprite_color = 0;
  float box[4] = {};  // last overlay box or rectangle
};
extern PendingStubs g_pending;
