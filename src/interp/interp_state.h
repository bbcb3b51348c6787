// What the interpolation's files share: the switches, the recordings and the
// copy pool, the kept frames and output targets of the driver, the parameters
// of the build in progress and the statistics. Tests read and reset it too.
#pragma once

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "interp/interp.h"

// Environment switches, read once (reloaded by tests).
struct InterpSwitches {
  bool env_interp_set = false;  // HM_INTERP given: its number decides
  int env_interp = 0;
  float max_disp = 96;  // HM_INTERP_MAX
  bool noexact = false, nowide = false, nowidepoor = false, nosizeguard = false, noslot = false;
  bool nospriteuv = false, noslide = false, flatuv = true, v1 = false;
  int bisect = 0;
  bool trace = false, debug = false, noloop = false, nobcache = false, selftest = false, selftest_v = false;
  bool scroll = false, rtt_cache_all = false, nortt = false, nofreeze = false, no_defer = false;
  bool sem_parado = false, noaudit = false;
  long long dump_lo = -1, dump_hi = -1;
  std::string snap;  // HM_INTERP_SNAP: frame numbers to write as pictures
  // A refinement switched off by its HM_INTERP_BISECT bit or by HM_INTERP_V1.
  bool off(int bit) const { return v1 || (bisect & bit) != 0; }
  bool dumping(u64 frame) const { return dump_lo >= 0 && (long long)frame >= dump_lo && (long long)frame <= dump_hi; }
};
const InterpSwitches& interp_switches();
void interp_switches_reload();

enum BisectBit : int { BIS_FREEZE = 0x001, BIS_ORDER_BONUS = 0x002, BIS_PAN = 0x004, BIS_FIT = 0x008,
                       BIS_LOOP = 0x010, BIS_FIT_QUALITY = 0x020, BIS_FLAT_T12 = 0x040, BIS_SNAP = 0x080,
                       BIS_SLIDE_CHECK = 0x100, BIS_KEEP_COLOUR = 0x200, BIS_SPRITE_JUMP = 0x400 };

struct SnapshotEntry {
  s32 src_count = 0;
  std::shared_ptr<Rec> snapshot;
};
struct OutEntry {
  s32 target = -1, scale = 0;
};

// Recordings and copies. The pool is defined before the recordings so that it
// outlives them at exit (their copies return to it).
extern std::vector<TargetCopy> g_copy_pool;
extern int g_copy_generation;
extern std::unordered_map<s32, Rec> g_recs;
extern std::unordered_map<s32, int> g_draw_counts;
extern std::unordered_map<s32, SnapshotEntry> g_snapshots;
extern std::vector<u32> g_deferred_tex[3];  // current, middle, oldest
extern bool g_rtt_sampled;
extern std::vector<TargetCopy> g_redo_targets;
struct RedoEntry {
  u32 copy;
  s32 result;
};
extern std::vector<RedoEntry> g_redo_cache;
extern bool g_redo_cache_on;

// The driver's frames and targets.
extern Rec g_kept, g_older, g_selftest_prev;
extern bool g_kept_valid, g_older_valid;
extern u64 g_older_frame, g_last_frame, g_last_gap;
extern bool g_middle_pending;
extern s32 g_middle_own;
inline constexpr int kOutSlots = 6, kActiveOut = 6, kRingSize = 4;
extern OutEntry g_out_slots[kOutSlots + 1];
extern int g_slot_sel;
extern OutEntry g_interp_ring[kRingSize];
extern int g_interp_ring_next;

// The build in progress.
extern float g_interp_t;
extern float g_step_scale;
extern u64 g_interp_frame;

// Statistics of the run.
struct InterpStats {
  u64 intermediates = 0, not_interpolated = 0, stopped = 0;
  double cpu_us = 0;
  u64 refused = 0;  // pairings refused
  u64 tris_examined = 0, tris_interpolated = 0, tris_loop = 0;
};
extern InterpStats g_interp_stats;

// Report histories of the audit and of the flat draws, for the player's marks.
// A line keeps its numbers; it is written out only when a mark prints it.
enum ReportKind : u8 { RING_UNMATCHED, RING_PAIRED, FLAT_UNMATCHED, FLAT_PAIRED };
struct ReportLine {
  ReportKind kind;
  u32 index, tex;   // flat lines: tex = the draw's triangle count
  s32 tw, th;       // flat lines: the vertex count and the untouched triangles
  s32 partner;
  float u, v;
  float box[4];     // min x, min y, width, height
  float pbox[4];    // the partner's
};
struct FrameReport {
  u64 frame;
  std::vector<ReportLine> lines;
};
extern std::deque<FrameReport> g_ring_reports, g_flat_reports;
void push_report(std::deque<FrameReport>& q, u64 frame, std::vector<ReportLine> lines);
std::string report_text(const FrameReport& r);

// The internal-resolution factor targets are made at now.
int interp_current_scale();
// Draws the whole of target src into target into: replace, clamped, every other state field 0.
void draw_target_copy(s32 into, s32 src, int w, int h);
// Takes the first pooled copy of this size at the current scale out of the pool; -1 when none.
s32 pool_take(int w, int h);
// Back to the state of program start (tests): every target dropped through
// the back-end, recordings, frames, statistics and histories emptied.
void interp_test_reset();
// What the pairing and the placement remember between calls, forgotten (tests).
void interp_pair_forget();
void interp_place_forget();
