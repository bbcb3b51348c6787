// The one place for stand-ins of services whose subsystems are not built yet
// (captures, profilers, input and text entry, audio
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
#include "audio/mixer.h"
#include "host/ctl_channel.h"
#include "host/diag_session.h"
#include "host/frame_step.h"
#include "host/input.h"
#include "host/menu_mouse.h"
#include "host/pads.h"
#include "host/pulse.h"
#include "host/ritmo.h"
#include "launcher/overlay_scene.h"
#include "launcher/overlay_state.h"

// --- frame step: what it calls of subsystems not built yet ---

// Plug-ins, achievements and the note box of a player mark, once per frame step.
void plugins_frame();
void ach_on_frame();
void mark_note_box();
// PROFILE: the sampling profiler of the main thread.
void profile_start();
// Captures and sequences: settings read once, the capture kind of this frame
// (null none), writing one capture, a sequence of the capture ring.
void cap_config();
const char* cap_decide(u64 frame);
void cap_salvar(const char* kind, const u32* pixels, int width, int height);
void seq_gravar(const char* reason);
// GPU front end: a write-protected display target and the last frame read back
// from the GPU (480 x 272 RGBA, null none); replacement textures that finished loading.
bool gpu_fb_protected(u32 fb);
const u32* gpu_readback_frame();
void gpu_tex_upload_ready();

// A module was registered: diagnostic scene captures would be scheduled here.
void cap_schedule_scene();

// Native text entry over the game window. Status: 0 idle, 1 typing, 2 accepted,
// 3 cancelled. Without a window the entry ends at once as cancelled with the
// initial text, which is all this stand-in does.
int text_input_open(const std::u16string& prompt, const std::u16string& initial, int max_len);
// When the status is 2 or 3, hands out the final text and goes back to 0.
int text_input_take(std::u16string* text);

// --- audio ---

// A disc file starting at this sector is being opened: a replacement movie
// would be armed here. Cannot refuse the open.
void mpeg_on_file_open(uint32_t first_sector);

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


// --- save-state pairs of subsystems not built yet (taken and restored in the
// save-state order; each stand-in record holds nothing) ---

// When set, each stand-in pair reports its name ("io_snapshot", ...), so
// the save-state order can be watched until the real pairs exist.
extern void (*g_snapshot_pair_observer)(const char* name);

// Audio functions; no movie is ever open yet.
struct AudioSnap {};
std::shared_ptr<AudioSnap> audio_snapshot();
void audio_restore(const AudioSnap& snap);
bool mpeg_movie_playing();
extern bool g_movie_open;  // stand-in's answer, false unless a test sets it

// --- game window and input, as the graphics engine observes frames ---

// --- frame interpolation: why the last submission happened ---
extern char g_submit_reason;

// --- frame interpolation and pacing ---
bool interp_enabled();
bool interp_no_rtt_yet();
bool ritmo_chain_active();
int64_t ritmo_chain_time();
void lat_report(int series, double ms);
void interp_reset_targets();

// --- what the graphics-engine stand-ins answer and count, for tests (removed with them) ---
struct PendingStubs {
  bool interp_on = false;
  bool no_rtt_yet = true;
};
extern PendingStubs g_pending;

// --- what the window, settings and frame statistics call of subsystems not built yet ---

// Textures: the pack service rebuilds itself after a texture switch; the recent
// list is saved at quit; the RAM and GPU texture caches are emptied.
void tex_pack_switched();
void tex_recent_save();
void tex_caches_clear();
// Textures created on the GPU since the last call (none without a GPU texture cache).
struct TexStats {
  int created = 0;
  double mb = 0, memory_ms = 0, copy_ms = 0, png_wait_ms = 0;
};
TexStats gpu_tex_stats_take();

// Mods: index by folder name (-1 none), enable state by the "disabled" marker.
int mod_index(const char* folder);
bool mod_is_enabled(int index);
void mod_set_enabled(int index, bool on);
bool mods_enabled_have_file(const char* name);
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
// A high-definition movie frame to show instead of the game's (none while movies are not built).
struct HdFrame {
  const u32* pixels = nullptr;
  int width = 0, height = 0;
  u32 number = 0;
};
bool mpeg_hd_frame(HdFrame* frame);

// Input and text entry: the text entry sees key-down and character messages first.
bool text_input_key(unsigned message, uintptr_t key);
// Inline typing is active (the poll mutes the keyboard meanwhile); never here.
bool text_input_typing();

// Profilers.
bool start_cpu_profiler();
void cpuprof_report(u64 frame, double game_ms);
void cpuprof_frame_end();
const std::vector<std::pair<std::string, int>>& cpuprof_outside();
// With PROFILE set and the sampler running: stops it and writes its file.
void profile_finish();

// Captures, sequences and marks.
void cap_toggle();
extern bool g_cap_enabled;  // diagnostic captures on (F9, HM_CAPTURAS)
extern std::atomic<int> g_cap_pending_writers;
void seq_on_present(s32 target, bool intermediate);
// At quit: the last frames of the capture ring into an open sequence file.
void seq_quit_tail();
extern bool g_mark_requested;
extern bool g_mark_flicker;
extern int g_mark_source;
extern bool g_note_box_open;

// What the stand-ins above were asked, for tests (removed with them).
struct HostStubs {
  std::vector<std::pair<std::string, bool>> mods;  // folder, enabled
  std::vector<std::string> mod_files;              // files some enabled mod holds
  int pack_switches = 0, cache_clears = 0, recent_saves = 0;
  std::string casual;
  bool typing = false;                                   // text_input_typing's answer
};
extern HostStubs g_host_stubs;

#ifdef _WIN32
// --- audio and movies ---
void ffmpeg_preload();
void mpeg_prewarm_opening();

// --- textures, images and fonts ---
bool pack_prepare(const std::wstring& pack, const std::wstring& base, int mode, ProgressFn progress, void* user,
                  std::wstring* error);
void tex_start();

// --- launcher and overlay ---
// Runs the launcher window; both outputs empty when the user closed it.
void launcher_main(std::string* iso_utf8, std::wstring* folder);

// --- PC extensions ---
void ach_start();
void mods_scan();
void plugins_load();
#endif
