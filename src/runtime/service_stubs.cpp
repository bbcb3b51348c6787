#include "runtime/service_stubs.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "host/frame_stats.h"
#include "host/window_state.h"

namespace {
int g_text_input_status = 0;
std::u16string g_text_input_text;
}  // namespace

void display_present() {
  if (!g_window_exists) {
    ++g_frame;
    return;
  }
  int64_t t0 = qpc_now();
  if (g_window_pump) g_window_pump();
  int64_t t1 = qpc_now();
  ++g_frame;
  title_notice_tick();
  int64_t t2 = qpc_now();
  FrameSample sample;
  sample.t3 = t2;
  sample.message_ms = qpc_to_ms(t1 - t0);
  sample.control_ms = qpc_to_ms(t2 - t1);
  perf_frame(sample);
}

void log_write(const char*) {}

void diag_finish() { fflush(stderr); }

void cap_schedule_scene() {}

void audio_stop() {}

int text_input_open(const std::u16string&, const std::u16string& initial, int) {
  g_text_input_text = initial;
  g_text_input_status = 3;
  return g_text_input_status;
}

int text_input_take(std::u16string* text) {
  int status = g_text_input_status;
  if (status == 2 || status == 3) {
    *text = g_text_input_text;
    g_text_input_status = 0;
  }
  return status;
}

void mpeg_on_file_open(uint32_t) {}

bool mods_open_replacement(uint32_t, FILE**, int64_t*, uint64_t*) { return false; }

bool mods_replacement_size(uint32_t, uint64_t*) { return false; }

void mods_patch_dir_records(uint32_t, uint8_t*, uint32_t) {}

void ach_on_movie_open(uint32_t) {}

void ach_scan_save(const uint8_t*, size_t, int) {}

uint32_t ctrl_buttons() { return 0; }

uint32_t ctrl_analog() { return 0x8080; }

void hdfont_store_glyph(uint32_t, int, int, int, const uint8_t*, int, int) {}

// --- save-state pairs of subsystems not built yet ---

void (*g_snapshot_pair_observer)(const char* name) = nullptr;

namespace {
void seen(const char* name) {
  if (g_snapshot_pair_observer != nullptr) g_snapshot_pair_observer(name);
}
}  // namespace

std::shared_ptr<AudioSnap> audio_snapshot() {
  seen("audio_snapshot");
  return std::make_shared<AudioSnap>();
}
void audio_restore(const AudioSnap&) { seen("audio_restore"); }
bool g_movie_open = false;
bool mpeg_movie_playing() { return g_movie_open; }

void pctext_patch(uint32_t, uint32_t, uint8_t*, uint32_t) {}

// --- graphics-engine side ---

PendingStubs g_pending;

bool ctl_nodraw = false;
bool ctl_texdump_pending = false;
bool mouse_menus_enabled() { return g_pending.mouse_menus; }
void mouse_observe_sprite(u32 fb, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                          u32 tex_addr, u32 color) {
  g_pending.mouse_sprites++;
  const float s[8] = {x0, y0, x1, y1, u0, v0, u1, v1};
  for (int i = 0; i < 8; i++) g_pending.sprite[i] = s[i];
  g_pending.sprite_tex = tex_addr;
  g_pending.sprite_color = color;
  g_pending.last_observed_fb = fb;
}
void mouse_observe_prim(u32 fb, float, float, float, float) {
  g_pending.mouse_prims++;
  g_pending.last_observed_fb = fb;
}
void mouse_frame_end(u32 fb) {
  g_pending.mouse_frame_ends++;
  g_pending.last_observed_fb = fb;
}
char g_submit_reason = 'O';

bool hdfont_enabled() { return g_pending.hdfont; }
void hdfont_clear() {}

bool interp_enabled() { return g_pending.interp_on; }
bool interp_no_rtt_yet() { return g_pending.no_rtt_yet; }
int64_t qpc_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
double qpc_to_ms(int64_t ticks) { return (double)ticks / 1e6; }
bool ritmo_chain_active() { return false; }
int64_t ritmo_chain_time() { return 0; }
void lat_report(int, double) {}
void interp_reset_targets() {}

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

// --- window, settings and frame statistics ---

HostStubs g_host_stubs;

void tex_caches_clear() { g_host_stubs.cache_clears++; }
TexStats gpu_tex_stats_take() { return TexStats{}; }

int mod_index(const char* folder) {
  for (size_t i = 0; i < g_host_stubs.mods.size(); i++)
    if (g_host_stubs.mods[i].first == folder) return (int)i;
  return -1;
}
bool mod_is_enabled(int index) {
  return index >= 0 && (size_t)index < g_host_stubs.mods.size() && g_host_stubs.mods[index].second;
}
void mod_set_enabled(int index, bool on) {
  if (index >= 0 && (size_t)index < g_host_stubs.mods.size()) g_host_stubs.mods[index].second = on;
}
bool mods_enabled_have_file(const char* name) {
  for (const std::string& f : g_host_stubs.mod_files)
    if (f == name) return true;
  return false;
}
std::vector<std::wstring> mods_texture_dirs() {
  std::vector<std::wstring> out;
  for (const auto& [folder, on] : g_host_stubs.mods) {
    if (!on) continue;
    std::wstring dir = L"mods\\" + std::wstring(folder.begin(), folder.end()) + L"\\textures";
    std::error_code ec;
#ifdef _WIN32
    const std::filesystem::path host(dir);
#else
    const std::filesystem::path host("mods/" + folder + "/textures");
#endif
    if (std::filesystem::is_directory(host, ec)) out.push_back(dir);
  }
  return out;
}
int toggle_by_key(int) { return -1; }
std::string toggle_label(int) { return std::string(); }
bool toggle_state(int) { return false; }
void ach_mark_casual(const char* reason) { g_host_stubs.casual = reason; }

double ritmo_take_wait_ms() { return 0; }
double ritmo_wait_ms() { return 0; }
void ritmo_phase_lock(int64_t) {}
void interp_suspend_check(double) {}
bool interp_defer_tex_free(u32) { return false; }
double g_vk_queue_wait_ms = 0;

void audio_set_speed(int factor) { g_host_stubs.audio_speed = factor; }
unsigned audio_take_underruns() { return 0; }

bool text_input_key(unsigned, uintptr_t) { return false; }
bool keyboard_mouse_enabled() { return g_host_stubs.keyboard_mouse != 0; }
bool g_swallow_keys = false;

bool start_cpu_profiler() { return false; }
void cpuprof_report(u64, double) {}
void cpuprof_frame_end() {}
const std::vector<std::pair<std::string, int>>& cpuprof_outside() {
  static const std::vector<std::pair<std::string, int>> none;
  return none;
}
void profile_finish() {}

void cap_toggle() {}
std::atomic<int> g_cap_pending_writers{0};
void seq_on_present(s32, bool) {}
void seq_quit_tail() {}
bool g_mark_requested = false;
bool g_mark_flicker = false;
int g_mark_source = 0;
bool g_note_box_open = false;

std::atomic<int> g_modal_depth{0};
