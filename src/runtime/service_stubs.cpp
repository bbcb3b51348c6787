#include "runtime/service_stubs.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "host/ctl_channel.h"



bool mods_open_replacement(uint32_t, FILE**, int64_t*, uint64_t*) { return false; }

bool mods_replacement_size(uint32_t, uint64_t*) { return false; }

void mods_patch_dir_records(uint32_t, uint8_t*, uint32_t) {}

void ach_on_movie_open(uint32_t) {}

void ach_scan_save(const uint8_t*, size_t, int) {}

void plugins_frame() {}
void ach_on_frame() {}

std::vector<std::wstring> g_mods_movie_files;
std::vector<std::wstring> mods_movie_files() { return g_mods_movie_files; }

// --- graphics-engine side ---

PendingStubs g_pending;


bool interp_enabled() { return g_pending.interp_on; }
bool interp_no_rtt_yet() { return g_pending.no_rtt_yet; }
bool ritmo_chain_active() { return false; }
int64_t ritmo_chain_time() { return 0; }
void lat_report(int, double) {}
void interp_reset_targets() {}
void interp_record_draw(const DrawState&, const GpuVertex* verts, int count, bool, u32) {
  g_pending.recorded_draws++;
  g_pending.recorded.assign(verts, verts + count);
}
void interp_count_draw(s32) { g_pending.counted_draws++; }
void interp_taint_target(s32) { g_pending.tainted++; }

// --- window, settings and frame statistics ---

HostStubs g_host_stubs;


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

void ritmo_phase_lock(int64_t) {}
void interp_suspend_check(double) {}
bool interp_defer_tex_free(u32) { return false; }
bool interp_can_pair(s32, u64, bool) { return false; }
bool interp_build_half(s32, u64, bool, int) { return false; }
bool interp_target_drawn(s32) { return true; }
u32 interp_draw_count(s32) { return 0; }
void presenter_schedule() {}
void presenter_drain() {}


void interp_print_marks(u32) {}
void tex_usage_marks(u32) {}
void plugins_on_mark(u32) {}
bool ritmo_suspended() { return false; }


