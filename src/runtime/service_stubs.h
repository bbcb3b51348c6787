// The one place for stand-ins of services whose subsystems are not built yet
// (frame step, session log, captures, profilers, input and text entry, audio
// and movies, GPU back-ends and the GPU texture cache, textures and fonts,
// interpolation and pacing, launcher and overlay, PC extensions). Each does the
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

// --- frame step and diagnostics ---

// The per-vertical-blank host step; here it pumps the game window's messages,
// advances the frame counter, ends title notices and keeps the frame statistics.
void display_present();
// Appends text to the session log file only; no log file is open yet.
void log_write(const char* text);
// Flushes standard error (and later the session log). Safe to call repeatedly.
void diag_finish();
// A module was registered: diagnostic scene captures would be scheduled here.
void cap_schedule_scene();

// Native text entry over the game window. Status: 0 idle, 1 typing, 2 accepted,
// 3 cancelled. Without a window the entry ends at once as cancelled with the
// initial text, which is all this stand-in does.
int text_input_open(const std::u16string& prompt, const std::u16string& initial, int max_len);
// When the status is 2 or 3, hands out the final text and goes back to 0.
int text_input_take(std::u16string* text);

// --- audio ---

// Stops the audio output thread when one runs; none runs yet.
void audio_stop();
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

// --- input (the window subsystem samples it once per frame) ---

// Button word of the current frame; no input is sampled yet.
uint32_t ctrl_buttons();
// Analog word: low byte X, high byte Y; both centred while no input exists.
uint32_t ctrl_analog();

// --- high-resolution font overlay ---

// A 4-bit glyph drawn into the game's glyph buffer, levels 0..15 in row order.
// Stand-in: the overlay is off, so nothing is stored.
void hdfont_store_glyph(uint32_t code_point, int x, int y, int top, const uint8_t* levels, int width,
                        int height);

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

// --- textures, images and fonts ---

// Copies the system-text replacements of a disc file into bytes read from it; none exist yet.
void pctext_patch(uint32_t first_sector, uint32_t position, uint8_t* buf, uint32_t count);

// --- game window and input, as the graphics engine observes frames ---
extern bool ctl_nodraw;           // "nodraw" of the control channel
extern bool ctl_texdump_pending;  // one-shot "texdump" request, consumed by the primitive handler
bool mouse_menus_enabled();
void mouse_observe_sprite(u32 fb, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                          u32 tex_addr, u32 color);
void mouse_observe_prim(u32 fb, float min_x, float min_y, float max_x, float max_y);
void mouse_frame_end(u32 fb);

// --- frame interpolation: why the last submission happened ---
extern char g_submit_reason;

// --- textures, images and fonts (graphics engine side) ---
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

// --- what the graphics-engine stand-ins answer and count, for tests (removed with them) ---
struct PendingStubs {
  bool interp_on = false;
  bool no_rtt_yet = true;
  bool mouse_menus = false;
  bool hdfont = false;
  int overlay_rects = 0, overlay_boxes = 0, overlay_frame_ends = 0;
  int mouse_sprites = 0, mouse_prims = 0, mouse_frame_ends = 0;
  u32 last_observed_fb = 0;
  float sprite[8] = {};  // x0, y0, x1, y1, u0, v0, u1, v1 of the last observed sprite
  u32 sprite_tex = 0, sprite_color = 0;
  float box[4] = {};  // last overlay box or rectangle
};
extern PendingStubs g_pending;

// --- what the window, settings and frame statistics call of subsystems not built yet ---

// Textures: the RAM and GPU texture caches are emptied.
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
// For each enabled mod in order, "mods\<folder>\textures" under the working folder when it exists.
std::vector<std::wstring> mods_texture_dirs();
// Plug-in toggles bound to keys: the toggle flipped by a key (-1 none), its label, its state.
int toggle_by_key(int vk);
std::string toggle_label(int index);
bool toggle_state(int index);
// A casual event for the achievements ("speedhack").
void ach_mark_casual(const char* reason);

// Pacing and interpolation.
double ritmo_take_wait_ms();
double ritmo_wait_ms();
void ritmo_phase_lock(int64_t ticks);
void interp_suspend_check(double work_ms);
// True when the interpolator keeps the texture id for later release.
bool interp_defer_tex_free(u32 id);
extern double g_vk_queue_wait_ms;  // Vulkan queue waits, total ms

// Audio.
void audio_set_speed(int factor);
unsigned audio_take_underruns();

// Input and text entry: the text entry sees key-down and character messages first.
bool text_input_key(unsigned message, uintptr_t key);
bool keyboard_mouse_enabled();
extern bool g_swallow_keys;

// Profilers.
bool start_cpu_profiler();
void cpuprof_report(u64 frame, double game_ms);
void cpuprof_frame_end();
const std::vector<std::pair<std::string, int>>& cpuprof_outside();
// With PROFILE set and the sampler running: stops it and writes its file.
void profile_finish();

// Captures, sequences and marks.
void cap_toggle();
extern std::atomic<int> g_cap_pending_writers;
void seq_on_present(s32 target, bool intermediate);
// At quit: the last frames of the capture ring into an open sequence file.
void seq_quit_tail();
extern bool g_mark_requested;
extern bool g_mark_flicker;
extern int g_mark_source;
extern bool g_note_box_open;

// Open modal situations, read by the watchdog.
extern std::atomic<int> g_modal_depth;

// What the stand-ins above were asked, for tests (removed with them).
struct HostStubs {
  std::vector<std::pair<std::string, bool>> mods;  // folder, enabled
  std::vector<std::string> mod_files;              // files some enabled mod holds
  int cache_clears = 0;
  int audio_speed = 1;
  std::string casual;
  int keyboard_mouse = 1;
};
extern HostStubs g_host_stubs;

#ifdef _WIN32
// --- start-up services (main) ---
void diag_session_start();
void diag_workdir();

// --- audio and movies ---
void ffmpeg_preload();
void mpeg_prewarm_opening();

// --- launcher and overlay ---
// Runs the launcher window; both outputs empty when the user closed it.
void launcher_main(std::string* iso_utf8, std::wstring* folder);
// A modal message box; here it only logs the text, so a scripted run never blocks.
// Answers IDOK, or IDNO for a Yes/No box.
int dark_message_box(void* owner, const std::wstring& text, const std::wstring& caption, unsigned flags);
// Dark mode for the process and a window's title bar, per-window DPI awareness.
void dark_mode_init();
void window_dark_theme(void* window);
void apply_window_dpi(void* window);

// --- PC extensions ---
void ach_start();
// Lists "EnhancedTextures" when its folder exists, enabled unless it holds a "disabled" marker.
void mods_scan();
void plugins_load();
#endif
