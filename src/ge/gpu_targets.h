// The GPU render targets as the software road sees them: whether a GPU renderer
// draws, the frame buffers the game has shown, and the calls that keep targets
// and video memory in step. No GPU renderer exists yet, so there is never a
// target: the calls keep their contract with nothing to act on.
#pragma once

#include <vector>

#include "runtime/guest.h"

extern bool gpu_on;

// Every frame buffer shown with sceDisplaySetFrameBuf, normalised, without
// duplicates; entries are never removed.
extern std::vector<u32> g_shown_fbs;

// Frame-buffer and depth-buffer addresses are compared and stored in this form.
inline u32 ge_fb_norm(u32 addr) { return 0x04000000 | (addr & 0x1FFFF0); }

// Adds a normalised address to g_shown_fbs unless it is there already.
void display_fb_note(u32 fb);
bool display_fb_shown(u32 fb);

// The game or a block transfer wrote this guest range.
void vram_mark_dirty(u32 addr, u32 len);
// Reads the display targets back and frees every GPU target.
void gpu_targets_clear();
// Drops every GPU target; they are created again on demand.
void gpu_targets_reset();
// Switches GPU rendering of the front end on or off; off also drops the
// targets and empties the texture caches.
void gpu_renderer_enable(bool on);
// While the GPU renderer is on, video memory receives the current frame of every display target.
void gpu_targets_readback_all();
