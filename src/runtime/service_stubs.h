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

// Plug-ins and achievements, once per frame step.
void plugins_frame();
void ach_on_frame();


// --- PC extensions (mods, achievements) ---

// True when a mod replaces the disc file whose extent holds sector: *stream is
// the replacement opened for binary reading, *data_offset the byte in it that
// matches the sector, *size the bytes from there to its end. No mods yet.
bool mods_open_replacement(uint32_t sector, FILE** stream, int64_t* data_offset, uint64_t* size);
// True, with the replacement's size, when a replacement starts exactly at sector.
bool mods_replacement_size(uint32_t sector, uint64_t* size);
// Writes replacement sizes into the directory records held by raw sectors just read.
void mods_patch_dir_records(uint32_t first_sector, uint8_t* buf, uint32_t sector_count);
// A disc file starting at this sector is being opened: achievement events for
// known movies. Cannot refuse the open.
void ach_on_movie_open(uint32_t first_sector);
// Save data just loaded (loaded = 1) or saved (0): achievement progress.
void ach_scan_save(const uint8_t* data, size_t size, int loaded);

// Movie replacements of the enabled mods: every "movie\*.h264" file of each
// enabled mod, in load order (full paths). No mods yet: what a test sets.
std::vector<std::wstring> mods_movie_files();
extern std::vector<std::wstring> g_mods_movie_files;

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

// Mods: index by folder name (-1 none), enable state by the "disabled" marker.
int mod_index(const char* folder);
bool mod_is_enabled(int index);
void mod_set_enabled(int index, bool on);
bool mods_enabled_have_file(const char* name);
// For each enabled mod in order, "mods\<folder>\textures" under the working folder when it exists.
std::vector<std::wstring> mods_texture_dirs();
// Plug-in toggles bound to keys: the toggle flipped by a key (-1 none), its label, its state.
int toggle_by_key(int vk);
std::string toggle_label(int index);
bool toggle_state(int index);
// A casual event for the achievements ("speedhack").
void ach_mark_casual(const char* reason);

// Pacing and interpolation.
void ritmo_phase_lock(int64_t ticks);
void interp_suspend_check(double work_ms);
// True when the interpolator keeps the texture id for later release.
bool interp_defer_tex_free(u32 id);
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
void plugins_on_mark(u32 mark);
bool ritmo_suspended();



// What the stand-ins above were asked, for tests (removed with them).
struct HostStubs {
  std::vector<std::pair<std::string, bool>> mods;  // folder, enabled
  std::vector<std::string> mod_files;              // files some enabled mod holds
  std::string casual;
};
extern HostStubs g_host_stubs;

#ifdef _WIN32

// --- launcher and overlay ---
// Runs the launcher window; both outputs empty when the user closed it.
void launcher_main(std::string* iso_utf8, std::wstring* folder);

// --- PC extensions ---
void ach_start();
// Lists "EnhancedTextures" when its folder exists, enabled unless it holds a "disabled" marker.
void mods_scan();
void plugins_load();
#endif
