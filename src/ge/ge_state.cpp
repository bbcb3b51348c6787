/*
 * Holds the engine's shared globals: the register file, list and callback tables, run depth and
 * counters that the list runner, the primitive handler and the GPU front end all read and write.
 * Guest reads go through three fixed memory windows; an address with no more than 64 bytes of its
 * window left reads a zero-filled scratch buffer instead. Save states copy the register file,
 * lists, callbacks, id counters and depth; restoring them also drops caches and GPU targets built
 * from the earlier memory.
 */
#include "ge/ge_state.h"

#include <cstring>

#include "ge/gpu_targets.h"
#include "raster/raster_shared.h"
#include "runtime/guest_memory.h"

GeState g_ge_state = {};
std::map<s32, GeList> g_ge_lists;
std::map<s32, GeCallback> g_ge_callbacks;
// List ids start at 1.
s32 g_ge_next_list_id = 1;
s32 g_ge_next_cb_id = 0;
std::vector<s32> g_ge_done;
std::vector<s32> g_ge_deferred;
s32 g_ge_depth = 0;
u64 g_prim_count = 0;
u64 g_prims_at_submit = 0;
double g_ge_time_us = 0;
// Bumped on every restore so holders of an earlier generation can tell their transfers are stale.
u64 g_xfer_generation = 1;
bool g_ge_defer = true;

namespace {

// Reads outside the windows see zeros; refilled on every use because callers
// hold the pointer only for one read.
u8 g_zero_scratch[kGeScratchBytes];

struct MemWindow {
  u32 start, end;
};
constexpr MemWindow kWindows[] = {{kScratchpadStart, kScratchpadStart + kScratchpadSize},
                                  {kVramStart, kVramStart + kVramSize},
                                  {kRamStart, kRamStart + kRamSize}};

}  // namespace

// Room runs to the end of the first window containing the address: 100 bytes before a window's end
// gives 100.
u32 ge_window_room(u32 addr) {
  for (const MemWindow& w : kWindows)
    if (addr >= w.start && addr < w.end) return w.end - addr;
  return 0;
}

const u8* ge_guest_ptr(u32 addr) {
  if (ge_window_room(addr) > kGeGuardBytes) return g_guest_base + addr;
  // Refilled on each call in case the previous caller wrote into the buffer.
  memset(g_zero_scratch, 0, sizeof g_zero_scratch);
  return g_zero_scratch;
}

std::shared_ptr<GeSnap> ge_state_snapshot() {
  auto snap = std::make_shared<GeSnap>();
  snap->state = g_ge_state;
  snap->callbacks = g_ge_callbacks;
  snap->lists = g_ge_lists;
  snap->next_list_id = g_ge_next_list_id;
  snap->next_cb_id = g_ge_next_cb_id;
  snap->depth = g_ge_depth;
  return snap;
}

void ge_state_restore(const std::shared_ptr<GeSnap>& snap) {
  g_ge_state = snap->state;
  g_ge_callbacks = snap->callbacks;
  g_ge_lists = snap->lists;
  g_ge_depth = snap->depth;
  g_ge_next_list_id = snap->next_list_id;
  g_ge_next_cb_id = snap->next_cb_id;
  // Lists that ended before the load belong to no run of the restored state.
  g_ge_done.clear();
  raster_texcache_invalidate();
  g_xfer_generation++;
  scaled_frames_free();
  gpu_readback_forget();  // the frame read before the load is not the loaded one
  gpu_targets_clear();
}
