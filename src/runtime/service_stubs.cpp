#include "runtime/service_stubs.h"

#include <chrono>
#include <cstdio>

#include "host/ctl_channel.h"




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


void interp_print_marks(u32) {}
void tex_usage_marks(u32) {}
bool ritmo_suspended() { return false; }


