#include "runtime/service_stubs.h"

#include <chrono>
#include <cstdio>

#include "host/ctl_channel.h"

namespace {
int g_text_input_status = 0;
std::u16string g_text_input_text;
}  // namespace

void cap_schedule_scene() {}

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

void plugins_frame() {}
void ach_on_frame() {}
void mark_note_box() {}
void profile_start() {}
void cap_config() {}
const char* cap_decide(u64) { return nullptr; }
void cap_salvar(const char*, const u32*, int, int) {}
void seq_gravar(const char*) {}
bool gpu_fb_protected(u32) { return false; }
const u32* gpu_readback_frame() { return nullptr; }
void gpu_tex_upload_ready() {}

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

// --- graphics-engine side ---

PendingStubs g_pending;

char g_submit_reason = 'O';

bool interp_enabled() { return g_pending.interp_on; }
bool interp_no_rtt_yet() { return g_pending.no_rtt_yet; }
bool ritmo_chain_active() { return false; }
int64_t ritmo_chain_time() { return 0; }
void lat_report(int, double) {}
void interp_reset_targets() {}

// --- window, settings and frame statistics ---

HostStubs g_host_stubs;

void tex_pack_switched() { g_host_stubs.pack_switches++; }
void tex_recent_save() { g_host_stubs.recent_saves++; }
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
int toggle_by_key(int) { return -1; }
std::string toggle_label(int) { return std::string(); }
bool toggle_state(int) { return false; }
void ach_mark_casual(const char* reason) { g_host_stubs.casual = reason; }

void ritmo_phase_lock(int64_t) {}
void interp_suspend_check(double) {}
bool interp_defer_tex_free(u32) { return false; }
double g_vk_queue_wait_ms = 0;
bool interp_can_pair(s32, u64, bool) { return false; }
bool interp_build_half(s32, u64, bool, int) { return false; }
bool interp_target_drawn(s32) { return true; }
u32 interp_draw_count(s32) { return 0; }
void presenter_schedule() {}
void presenter_drain() {}
bool mpeg_hd_frame(HdFrame*) { return false; }


bool text_input_key(unsigned, uintptr_t) { return false; }
bool text_input_typing() { return g_host_stubs.typing; }

bool start_cpu_profiler() { return false; }
void cpuprof_report(u64, double) {}
void cpuprof_frame_end() {}
const std::vector<std::pair<std::string, int>>& cpuprof_outside() {
  static const std::vector<std::pair<std::string, int>> none;
  return none;
}
void profile_finish() {}

void cap_toggle() {}
bool g_cap_enabled = false;
std::atomic<int> g_cap_pending_writers{0};
void seq_on_present(s32, bool) {}
void seq_quit_tail() {}
bool g_mark_requested = false;
bool g_mark_flicker = false;
int g_mark_source = 0;
bool g_note_box_open = false;
