// The GPU render targets that shadow the game's 32-bit frame buffers, and the
// way they stay in step with emulated video memory: target choice for a draw,
// re-making a target from video memory, reading the GPU frame back, write
// protection of shown frame buffers, the sampled shadow check and the per-frame
// step that tells the frame loop which target to present.
#pragma once

#include <vector>

#include "runtime/guest.h"

extern bool gpu_on;

// Every frame buffer shown with sceDisplaySetFrameBuf, normalised, without
// duplicates; entries are never removed.
extern std::vector<u32> g_shown_fbs;

// Frame-buffer and depth-buffer addresses are compared and stored in this form.
inline u32 ge_fb_norm(u32 addr) { return 0x04000000 | (addr & 0x1FFFF0); }

inline constexpr u32 kVramEnd = kVramStart + kVramSize;
inline constexpr int kNativeW = 480, kNativeH = 272;
inline constexpr int kSampleW = 240, kSampleH = 136, kShadowSamples = kSampleW * kSampleH;
inline constexpr int kDisplayTargets = 4, kOffscreenTargets = 12;

struct GpuTarget {
  u8 active;
  u32 fb, stride, zaddr, zstride;
  u32 scale;
  s32 slot;
  u8 dirty;
  u32 rb_slot;
  u8 rb_pending;
  u8 vram_protected;
  u8 guest_wrote;
  u8 guest_read;
  u64 fault_frame;
  u64 resync_frame;
  s32 w, h;
  u8 offscreen;
  u64 last_used;
  u8 st_covered;
  s32 st_cover_w, st_cover_h;
  u64 unprotected_at;  // the protection-removal count when this target was last opened
  u32 samples[kShadowSamples];
};

extern GpuTarget g_disp_targets[kDisplayTargets];
extern GpuTarget g_off_targets[kOffscreenTargets];
extern u32 g_disp_next;
extern s32 g_rb_target;

// The front end's own timing sums, microseconds (the back-ends keep theirs in gpu.h).
struct GeGpuTimes {
  double pass = 0, native = 0, readback = 0;
};
extern GeGpuTimes g_ge_gpu_times;

// Front-end counters read by the statistics line.
struct GpuTargetStats {
  u64 frames = 0, frames_protected = 0, vram_accesses = 0;
};
extern GpuTargetStats g_gpu_target_stats;

// Adds a normalised address to g_shown_fbs unless it is there already.
void display_fb_note(u32 fb);
bool display_fb_shown(u32 fb);

// The target a draw of the current raster state goes to, or null (software only).
GpuTarget* gpu_choose_target();
// Step 5 of the choice: re-makes and re-protects the chosen target as needed.
void gpu_target_prepare(GpuTarget* t);
// Uploads video memory into the target and forgets what it knew of its stencil.
void ge_target_resync(GpuTarget* t);
// Copies the GPU frame into video memory when the target is protected.
void gpu_target_readback(GpuTarget* t, bool write);
// Before the software rasterizer reads a texture from video memory.
void gpu_texture_read_guard(u32 taddr, u32 bytes);
// Protected range of a target in bytes (272 rows, whole 4 KB pages).
u32 gpu_protected_bytes(const GpuTarget& t);

// The target index to present for the shown frame buffer, -1 for the software frame.
s32 gpu_frame_target(u32 fb, u32 format);
bool gpu_fb_protected(u32 fb);
// The full size of the display target behind a back-end slot; false (sizes untouched) for none.
bool gpu_display_target_size(s32 slot, int* width, int* height);
// The last frame (480 x 272 RGBA) read back from a protected display target, null none.
const u32* gpu_readback_frame();
// Forgets that frame: video memory no longer holds the picture it was read from.
void gpu_readback_forget();
// After a present: the read-back request of the shadow check (called by gpu_tex_upload_ready).
void gpu_request_shadow_readback();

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

// An access to guest memory at host address `addr` faulted: true when it was a
// protected frame buffer and the access may be resumed. The faulting
// instruction's offset from the program and its module's file are for the log.
bool vram_fault_at(const void* addr, bool write, u64 rip_offset, const char* rip_module = nullptr);

// Page protection of guest video memory (a thin wrapper per platform): false
// when the system refused.
bool vram_protect(u32 guest_addr, u32 bytes, bool no_access);
// True when the page holding this host address can be read and written now.
bool vram_accessible(const void* host_addr);
// Installs the fault handler first in the chain; once per process.
void vram_fault_install();
