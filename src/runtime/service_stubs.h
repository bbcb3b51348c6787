// The one place for stand-ins of services whose subsystems are not built yet
// (audio
// and movies, GPU back-ends and the GPU texture cache, textures and fonts,
// interpolation and pacing, the launcher, PC extensions). Each does the
// least its callers rely on; the owning subsystem replaces it, and removes it
// from here, when it lands.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/guest.h"
#include "runtime/host_helpers.h"
// Real services that once stood here; their callers still reach them through this header.
#include "audio/atrac.h"
#include "audio/ffmpeg_preload.h"
#include "audio/mixer.h"
#include "audio/mpeg.h"
#include "audio/mpeg_hd.h"
#include "extensions/mod_files.h"
#include "extensions/mods.h"
#include "extensions/plugins.h"
#include "host/captures.h"
#include "host/cpuprof.h"
#include "host/ctl_channel.h"
#include "host/diag_session.h"
#include "host/frame_step.h"
#include "host/input.h"
#include "host/marks.h"
#include "host/menu_mouse.h"
#include "host/pads.h"
#include "host/pulse.h"
#include "host/ritmo.h"
#include "host/sequences.h"
#include "host/text_input.h"
#include "ge/gpu_stats.h"
#include "gpu/gpu.h"
#include "launcher/overlay_scene.h"
#include "launcher/overlay_state.h"

// --- frame step: what it calls of subsystems not built yet ---

// Achievements, once per frame step.
void ach_on_frame();


// --- PC extensions (mods, achievements) ---

// A disc file starting at this sector is being opened: achievement events for
// known movies. Cannot refuse the open.
void ach_on_movie_open(uint32_t first_sector);
// Save data just loaded (loaded = 1) or saved (0): achievement progress.
void ach_scan_save(const uint8_t* data, size_t size, int loaded);

// The built-in cheats: both init functions keep the plug-in and register
// nothing; the frame step does nothing.
int32_t cheats_init_basic(const PluginApi* api);
int32_t cheats_init_full(const PluginApi* api);
void cheats_frame();

// --- game window and input, as the graphics engine observes frames ---


// --- frame interpolation and pacing ---
bool interp_enabled();
bool interp_no_rtt_yet();
bool ritmo_chain_active();
int64_t ritmo_chain_time();
void lat_report(int series, double ms);
void interp_reset_targets();
// The recorder of draws for intermediate frames (nothing is recorded yet).
struct DrawState;
struct GpuVertex;
void interp_record_draw(const DrawState& state, const GpuVertex* verts, int count, bool offscreen, u32 cull_mode);
void interp_count_draw(s32 target);
void interp_taint_target(s32 target);

// --- what the graphics-engine stand-ins answer and count, for tests (removed with them) ---
struct PendingStubs {
  bool interp_on = false;
  bool no_rtt_yet = true;
  int recorded_draws = 0, counted_draws = 0, tainted = 0;
  std::vector<GpuVertex> recorded;  // vertices of the last recorded draw
};
extern PendingStubs g_pending;

// --- what the window, settings and frame statistics call of subsystems not built yet ---

// A casual event for the achievements ("speedhack").
void ach_mark_casual(const char* reason);

// Pacing and interpolation.
void ritmo_phase_lock(int64_t ticks);
void interp_suspend_check(double work_ms);
// True when the interpolator keeps the texture id for later release.
bool interp_defer_tex_free(u32 id);
extern double g_vk_queue_wait_ms;  // Vulkan queue waits, total ms
// The frame step's GPU presentation asks these; no interpolation is built, so
// nothing is ever paired or built and every target counts as drawn.
bool interp_can_pair(s32 target, u64 frame, bool allowed);
bool interp_build_half(s32 target, u64 frame, bool allowed, int res_scale);
bool interp_target_drawn(s32 target);
u32 interp_draw_count(s32 target);
// The present thread's queue: nothing is ever scheduled.
void presenter_schedule();
void presenter_drain();

// A player mark's number for the reports of the interpolation, the texture
// usage and the plug-ins; the interpolation's intermediates suspended now.
void interp_print_marks(u32 mark);
void tex_usage_marks(u32 mark);
bool ritmo_suspended();



// What the stand-ins above were asked, for tests (removed with them).
struct HostStubs {
  std::string casual;
};
extern HostStubs g_host_stubs;

#ifdef _WIN32

// --- PC extensions ---
void ach_start();
#endif
