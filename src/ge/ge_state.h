// The graphics engine's state: the register file the command interpreter writes
// and every drawing module reads by command number, the matrices, the palette and
// the current vertex and index addresses; the display lists with their queueing,
// stalling and synchronisation; the guest's signal and finish callbacks; and the
// snapshot that save states take of all of it.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "runtime/guest.h"

// Order of the matrix load counters.
enum GeMatrixLoad : int { GE_LOAD_WORLD = 0, GE_LOAD_VIEW, GE_LOAD_PROJ, GE_LOAD_TEXGEN, GE_LOAD_BONE };

struct GeState {
  u32 reg[256];  // low 24 bits of the last word of each command number
  float world[12];
  float view[12];
  float proj[16];
  float texgen[12];
  float bones[96];
  s32 load[5];  // next element index of each matrix, see GeMatrixLoad
  u8 clut[8192];
  s32 clut_len;
  u32 vaddr;
  u32 iaddr;
};

extern GeState g_ge_state;

inline constexpr int kGeCallDepth = 32;

struct GeList {
  u32 start;
  u32 pc;
  u32 stall;  // 0: none
  s32 cbid;
  u32 base;    // bits 24 to 27 only
  u32 offset;
  bool done;
  u32 stack[kGeCallDepth];
  s32 depth;
};

struct GeCallback {
  u32 signal_func, signal_arg, finish_func, finish_arg;
};

extern std::map<s32, GeList> g_ge_lists;
extern std::map<s32, GeCallback> g_ge_callbacks;
extern s32 g_ge_next_list_id;
extern s32 g_ge_next_cb_id;
extern std::vector<s32> g_ge_done;      // lists ended during the current outermost run
extern std::vector<s32> g_ge_deferred;  // queued without a stall address, not run yet
extern s32 g_ge_depth;                  // runs active on the stack
extern u64 g_prim_count;
extern u64 g_prims_at_submit;
extern double g_ge_time_us;
extern u64 g_xfer_generation;
extern bool g_ge_defer;

// Save-state record: copies only, no pointer into live state.
struct GeSnap {
  GeState state;
  std::map<s32, GeCallback> callbacks;
  std::map<s32, GeList> lists;
  s32 next_list_id;
  s32 next_cb_id;
  // Runs held by the saved thread stacks (a thread waiting inside a list's
  // callback): a load resumes them, and they end as they began.
  s32 depth;
};

std::shared_ptr<GeSnap> ge_state_snapshot();
void ge_state_restore(const std::shared_ptr<GeSnap>& snap);

// Queues a list; it runs at once unless deferral holds it for the next sync.
s32 ge_enqueue(u32 start, u32 stall, s32 cbid);
// Runs one list with the run-depth bookkeeping and the end-of-run submission.
void ge_process(s32 id);
// Runs the deferred lists in queue order.
void ge_sync();
// Interprets a list from its saved pc until it stalls, ends or runs away.
void ge_run_list(s32 id);

// Host pointer for a guest read of the graphics engine: valid addresses lie in a
// memory window with at least 64 bytes before its end; any other address reads
// a zero-filled scratch area of kGeScratchBytes.
inline constexpr u32 kGeScratchBytes = 256;
inline constexpr u32 kGeGuardBytes = 64;
const u8* ge_guest_ptr(u32 addr);
// Bytes from addr (as given, not masked) to the end of its memory window; 0 outside all windows.
u32 ge_window_room(u32 addr);

// A register holding a float: the 24 command bits are the top of the bit pattern.
inline float ge_reg_float(u32 data) {
  u32 bits = data << 8;
  float f;
  static_assert(sizeof f == sizeof bits);
  __builtin_memcpy(&f, &bits, 4);
  return f;
}

// Comparison of the depth, alpha and stencil tests, on unsigned operands.
inline bool ge_test_func(u32 func, u32 a, u32 b) {
  switch (func & 7) {
    case 0: return false;
    case 1: return true;
    case 2: return a == b;
    case 3: return a != b;
    case 4: return a < b;
    case 5: return a <= b;
    case 6: return a > b;
    default: return a >= b;
  }
}
