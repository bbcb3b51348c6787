// Queueing, deferral, the run-depth bookkeeping and the end-of-run submission.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "gpu/gpu.h"
#include "gpu/pacing_hooks.h"
#include "interp/interp.h"
#include "runtime/pacing_clock.h"
#include "ge/ge_state.h"
#include "ge/gpu_targets.h"
#include "runtime/host_helpers.h"

namespace {

constexpr u64 kLatencyMinPrims = 100;
constexpr u64 kEarlySubmitPrims = 100;

double wall_us() {
  using namespace std::chrono;
  return (double)duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

bool diagnostics_on() {
#ifdef _WIN32
  static const bool on = diag_mode();
#else
  static const bool on = false;  // diag.txt lives beside the Windows program
#endif
  return on;
}

bool defer_setting() {
  const char* v = getenv("HM_GE_DEFER");
  return !(v && v[0] == '0');
}

// Erases the lists that ended and hands the frame's work to the GPU when the
// interpolation needs it now; a run that only stalled submits nothing.
void finish_outermost_run() {
  if (g_ge_depth != 0 || g_ge_done.empty()) return;
  for (s32 id : g_ge_done) g_ge_lists.erase(id);
  g_ge_done.clear();
  u64 previous = g_prims_at_submit;
  g_prims_at_submit = g_prim_count;
  if (!gpu_on || !interp_enabled()) return;
  g_submit_reason = 'R';
  if (g_prim_count - previous > kEarlySubmitPrims && interp_no_rtt_yet())
    gpu_submit_early();
  else
    gpu_submit();
}

}  // namespace

s32 ge_enqueue(u32 start, u32 stall, s32 cbid) {
  static bool defer_read = false;
  if (!defer_read) {
    g_ge_defer = defer_setting();
    defer_read = true;
  }
  s32 id = g_ge_next_list_id++;
  GeList& l = g_ge_lists[id];
  l = GeList{};
  l.start = l.pc = start & ~3u;
  l.stall = stall;
  l.cbid = cbid;
  if (g_ge_defer && stall == 0) {
    g_ge_deferred.push_back(id);
    static bool told = false;
    if (!told) {
      fprintf(stderr, "[ge] listas sem stall rodam na sincronizacao (sceGeListSync/DrawSync)\n");
      told = true;
    }
  } else {
    ge_process(id);
  }
  return id;
}

void ge_process(s32 id) {
  const bool diag = diagnostics_on();
  if (g_ge_depth > 0) {
    // Queued by a callback of a running list: the outermost run finishes both.
    g_ge_depth++;
    ge_run_list(id);
    g_ge_depth--;
    return;
  }
  double t0 = wall_us();
  u64 prims0 = g_prim_count;
  int64_t q0 = diag ? qpc_now() : 0;
  g_ge_depth = 1;
  ge_run_list(id);
  g_ge_depth = 0;
  if (diag && g_prim_count - prims0 > kLatencyMinPrims && g_pacing_hooks.chain_active()) {
    int64_t chain = g_pacing_hooks.chain_time();
    g_pacing_hooks.latency(3, qpc_to_ms(q0 - chain));
    g_pacing_hooks.latency(4, qpc_to_ms(qpc_now() - chain));
  }
  finish_outermost_run();
  g_ge_time_us += wall_us() - t0;
}

void ge_sync() {
  std::vector<s32> ids;
  ids.swap(g_ge_deferred);
  for (s32 id : ids)
    if (g_ge_lists.count(id)) ge_process(id);
}
