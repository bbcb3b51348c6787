// Draw recording: every target's draws of the frame being built, copies of
// targets sampled as textures (so a later redraw sees them as they were),
// draw counts, taints, textures whose release waits for older frames, and the
// reset that drops everything.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gfx_record.h"
#include "interp/interp_state.h"
#include "raster/raster_shared.h"

// Definition order matters at exit: the pool outlives everything that returns copies to it.
std::vector<TargetCopy> g_copy_pool;
// Stamped into each FrozenSet when it is created. interp_reset_targets increments it, so a set
// from before a reset no longer pushes its copies into the pool when it is destroyed.
int g_copy_generation = 1;
std::unordered_map<s32, Rec> g_recs;
// A per-target content counter, bumped by interp_count_draw and interp_taint_target. freeze and
// snapshot_of key their reuse on it, so a target redrawn between two samplings is copied again
// rather than reused.
std::unordered_map<s32, int> g_draw_counts;
// Holds the last snapshot taken of each source. It is reused only while its src_count equals the
// source's current count.
std::unordered_map<s32, SnapshotEntry> g_snapshots;
// Three generations of deferred texture ids. interp_release_deferred rotates them, so an id waits
// two rotations before it is freed.
std::vector<u32> g_deferred_tex[3];
// Set by freeze whenever a recorded draw samples another target. Nothing in this file clears it.
bool g_rtt_sampled = false;
std::vector<TargetCopy> g_redo_targets;
std::vector<RedoEntry> g_redo_cache;
bool g_redo_cache_on = false;
Rec g_kept, g_older, g_selftest_prev;
bool g_kept_valid = false, g_older_valid = false;
u64 g_older_frame = 0, g_last_frame = 0, g_last_gap = 2;
bool g_middle_pending = false;
s32 g_middle_own = -1;
// Slots may hold the same target id more than once. interp_reset_targets therefore frees each
// distinct id only once.
OutEntry g_out_slots[kOutSlots + 1];
int g_slot_sel = 0;
OutEntry g_interp_ring[kRingSize];
int g_interp_ring_next = 0;
float g_interp_t = 0.5f;
float g_step_scale = 1.0f;
u64 g_interp_frame = 0;
InterpStats g_interp_stats;
std::deque<FrameReport> g_ring_reports, g_flat_reports;

namespace {

// The bit of DrawState::clear that interp_record_draw and snapshot_of read as a colour clear.
constexpr u32 kClearColour = 0x100;
// copy_target trims the pool down to this many entries before it creates a new target.
constexpr size_t kPoolSpares = 4;
// Caps the debug messages of snapshot_of at 20 per run.
int g_freeze_messages = 0;

// Presence-only switches turn on whenever the variable exists, whatever its value. flatuv is the
// reverse: it stays on unless HM_INTERP_NOFLATUV exists. HM_INTERP_RTT_CACHE_ALL counts as on only
// when it parses to exactly 1.
InterpSwitches read_switches() {
  InterpSwitches s;
  auto has = [](const char* name) { return getenv(name) != nullptr; };
  if (const char* v = getenv("HM_INTERP")) {
    s.env_interp_set = true;
    s.env_interp = atoi(v);
  }
  if (const char* v = getenv("HM_INTERP_MAX")) s.max_disp = (float)atof(v);
  s.noexact = has("HM_INTERP_NOEXACT");
  s.nowide = has("HM_INTERP_NOWIDE");
  s.nowidepoor = has("HM_INTERP_NOWIDEPOOR");
  s.nosizeguard = has("HM_INTERP_NOSIZEGUARD");
  s.noslot = has("HM_INTERP_NOSLOT");
  s.nospriteuv = has("HM_INTERP_NOSPRITEUV");
  s.noslide = has("HM_INTERP_NOSLIDE");
  s.flatuv = !has("HM_INTERP_NOFLATUV");
  s.v1 = has("HM_INTERP_V1");
  if (const char* v = getenv("HM_INTERP_BISECT")) s.bisect = atoi(v);
  s.trace = has("HM_INTERP_TRACE");
  s.debug = has("HM_INTERP_DEBUG");
  s.noloop = has("HM_INTERP_NOLOOP");
  s.nobcache = has("HM_INTERP_NOBCACHE");
  s.selftest = has("HM_INTERP_SELFTEST");
  s.selftest_v = has("HM_INTERP_SELFTEST_V");
  s.scroll = has("HM_INTERP_SCROLL");
  if (const char* v = getenv("HM_INTERP_RTT_CACHE_ALL")) s.rtt_cache_all = atoi(v) == 1;
  s.nortt = has("HM_INTERP_NORTT");
  s.nofreeze = has("HM_INTERP_NOFREEZE");
  s.no_defer = has("HM_NO_DEFER");
  s.sem_parado = has("HM_INTERP_SEM_PARADO");
  s.noaudit = has("HM_INTERP_NOAUDIT");
  if (const char* v = getenv("HM_INTERP_DUMP")) {
    // "120" gives the range 120..120. For "120-130", atoll stops at the dash, so lo is 120, and
    // the text after the dash sets hi to 130.
    s.dump_lo = s.dump_hi = atoll(v);
    if (const char* dash = strchr(v, '-')) s.dump_hi = atoll(dash + 1);
  }
  if (const char* v = getenv("HM_INTERP_SNAP")) s.snap = v;
  return s;
}

InterpSwitches& switches_store() {
  // The switches are read on the first call only. interp_switches_reload assigns over this same
  // object, so existing references see the new values.
  static InterpSwitches s = read_switches();
  return s;
}

// Once tainted, interp_record_draw drops every further draw for this target. For a
// render-to-texture target, the next colour clear resets tainted through Rec::clear and recording
// starts again.
void taint_empty(Rec& r) {
  r.clear();
  r.tainted = 1;
  r.drawn = 1;
}

// A free copy target of this size at the current scale, or a new one after
// trimming the spares (-1 on failure).
s32 copy_target(int w, int h) {
  // The pool is searched first. Only when nothing there matches are the oldest (front) entries
  // freed, until kPoolSpares remain, and a new target is made at the current scale.
  const s32 pooled = pool_take(w, h);
  if (pooled >= 0) return pooled;
  while (g_copy_pool.size() > kPoolSpares) {
    if (g_copy_pool.front().target >= 0) gpu_target_free((u32)g_copy_pool.front().target);
    g_copy_pool.erase(g_copy_pool.begin());
  }
  return gpu_target_create(w, h, interp_current_scale());
}


// The snapshot of src at its content state n: shared when one was taken for
// this state, else a copy of src's recording when it is a complete
// render-to-texture recording (starts with a colour clear), else empty.
std::shared_ptr<Rec> snapshot_of(s32 src, int n) {
  auto it = g_snapshots.find(src);
  // A snapshot is shared only for the same content count. Otherwise one is rebuilt and replaces
  // the stored entry. A null result is stored as well, so a failed attempt at that count is not
  // repeated.
  if (it != g_snapshots.end() && it->second.src_count == n) return it->second.snapshot;
  std::shared_ptr<Rec> snap;
  const Rec* r = interp_find_rec(src);
  // The copy is a whole Rec, including its frozen pointer, so the snapshot shares that recording's
  // frozen copies.
  if (r && r->rtt && !r->tainted && !r->draws.empty() && (r->draws[0].ds.clear & kClearColour))
    snap = std::make_shared<Rec>(*r);
  if (interp_switches().debug && g_freeze_messages < 20) {
    g_freeze_messages++;
    fprintf(stderr, "[interp] alvo %d congelado: lista %s (rtt=%d taint=%d desenhos=%zu clear0=%x)\n", src,
            snap ? "ok" : "NAO", r ? r->rtt : -1, r ? r->tainted : -1, r ? r->draws.size() : (size_t)0,
            r && !r->draws.empty() ? (unsigned)r->draws[0].ds.clear : 0u);
  }
  g_snapshots[src] = SnapshotEntry{n, snap};
  return snap;
}

// The copy the draw samples instead of src (src itself when freezing is off), -1 on failure.
s32 freeze(Rec& r, s32 src, int w, int h) {
  // Set before any early return, so a reused copy or freezing being off still counts as sampling.
  g_rtt_sampled = true;
  // operator[] inserts 0 for a source that has never been counted.
  const int n = g_draw_counts[src];
  // Draws in one recording that sample the same source at the same count share one copy. For
  // example, two draws of target 5 at count 3 use one copy; once the count becomes 4, a new copy
  // is made.
  for (const FreezeRecord& f : r.freezes)
    if (f.src == src && f.src_count == n) return f.copy;
  const InterpSwitches& sw = interp_switches();
  // With freezing off, the draw keeps sampling the live target.
  if (sw.nofreeze || sw.off(BIS_FREEZE)) return src;
  const s32 copy = copy_target(w, h);
  if (copy < 0) return -1;
  // The set is created lazily and stamped with the current generation, which its destructor
  // compares.
  if (!r.frozen) {
    r.frozen = std::make_shared<FrozenSet>();
    r.frozen->generation = g_copy_generation;
  }
  // The copy is listed in the set before it is drawn, so when the set's last owner releases it,
  // the target goes back to the pool.
  r.frozen->copies.push_back({copy, w, h, interp_current_scale()});
  // The copy is filled now, so it holds src's content at the moment of recording.
  draw_target_copy(copy, src, w, h);
  r.freezes.push_back({src, n, copy, w, h, snapshot_of(src, n)});
  return copy;
}

void free_texture_list(std::vector<u32>& list) {
  for (u32 id : list) gpu_tex_free(id);
  list.clear();
}

}  // namespace

const InterpSwitches& interp_switches() { return switches_store(); }
void interp_switches_reload() { switches_store() = read_switches(); }

int interp_current_scale() { return res_scale; }

// The whole of target src, texel for texel, into target into (w x h native pixels).
void draw_target_copy(s32 into, s32 src, int w, int h) {
  // Zero-initialising leaves every field not set below at 0. The scissor spans 0..w-1 and 0..h-1
  // inclusive, and wmask 15 sets all four write bits.
  DrawState s{};
  s.target = into;
  s.tex = (u32)src | kTexIsTarget;
  s.tex_w = w;
  s.tex_h = h;
  s.tfunc = 3;
  s.tcc = 1;
  s.clamp_u = s.clamp_v = 1;
  s.sc_x2 = w - 1;
  s.sc_y2 = h - 1;
  s.wmask = 15;
  const float fw = (float)w, fh = (float)h;
  // Each vertex's u,v equals its x,y, so texel (x,y) lands on pixel (x,y), with q 1 and an
  // all-ones colour.
  auto v = [](float x, float y) { return GpuVertex{x, y, 0, x, y, 1, 0xFFFFFFFFu}; };
  const GpuVertex quad[6] = {v(0, 0), v(fw, 0), v(fw, fh), v(0, 0), v(fw, fh), v(0, fh)};
  gpu_draw(s, quad, 6);
}

// The scale must match as well, so copies made before a scale change are never handed out. Only
// the first match is removed.
s32 pool_take(int w, int h) {
  const int scale = interp_current_scale();
  for (size_t i = 0; i < g_copy_pool.size(); i++) {
    const TargetCopy c = g_copy_pool[i];
    if (c.width != w || c.height != h || c.scale != scale) continue;
    g_copy_pool.erase(g_copy_pool.begin() + (long)i);
    return c.target;  // a negative entry counts as not found, removed all the same
  }
  return -1;
}

FrozenSet::~FrozenSet() {
  // After a reset the generation differs, and the set's copies are not put into the new pool.
  if (generation != g_copy_generation) return;
  g_copy_pool.insert(g_copy_pool.end(), copies.begin(), copies.end());
}

// The rtt flag is kept. Resetting frozen drops this recording's share of its FrozenSet; the copies
// return to the pool when the last share goes.
void Rec::clear() {
  draws.clear();
  verts.clear();
  motion.clear();
  step.clear();
  prev_step.clear();
  frozen.reset();
  freezes.clear();
  tainted = 0;
  drawn = 0;
}

bool interp_enabled() {
  const InterpSwitches& sw = interp_switches();
  // HM_INTERP, when given, overrides the frame-rate mode.
  if (sw.env_interp_set) return sw.env_interp != 0;
  return g_gfx.fps_mode != 0;
}

// operator[] creates an empty recording for a target that has none yet.
Rec& interp_target_rec(s32 target) { return g_recs[target]; }

Rec* interp_find_rec(s32 target) {
  auto it = g_recs.find(target);
  return it == g_recs.end() ? nullptr : &it->second;
}

void interp_record_draw(const DrawState& ds, const GpuVertex* verts, int count, bool rtt, u32 cull) {
  // Nothing is recorded while interpolation is off or for empty draws, not even the drawn flag.
  if (count < 1 || !interp_enabled()) return;
  Rec& r = interp_target_rec(ds.target);
  // A render-to-texture target's recording restarts at each colour clear.
  if (rtt && (ds.clear & kClearColour)) r.clear();
  r.rtt = rtt;
  r.drawn = 1;
  // A tainted recording still notes that the target was drawn, but keeps no draws.
  if (r.tainted) return;
  // Going over either limit empties and taints the whole recording, not just this draw.
  if (r.draws.size() >= kRecMaxDraws || r.verts.size() + (size_t)count > kRecMaxVerts) {
    taint_empty(r);
    return;
  }
  DrawRecord d;
  d.ds = ds;
  // Each draw's offset into verts is taken before its vertices are appended.
  d.first = (u32)r.verts.size();
  d.count = (u32)count;
  d.tex_orig = ds.tex;
  d.cull = (s32)cull;
  // When kTexIsTarget is set, the low byte is the sampled target's id. A draw that samples its own
  // target is left as it is.
  const s32 sampled = (s32)(ds.tex & 0xFF);
  if ((ds.tex & kTexIsTarget) && sampled != ds.target) {
    const s32 copy = freeze(r, sampled, ds.tex_w, ds.tex_h);
    if (copy < 0) {
      taint_empty(r);
      return;
    }
    d.ds.tex = (u32)copy | kTexIsTarget;
  }
  r.draws.push_back(d);
  r.verts.insert(r.verts.end(), verts, verts + count);
}

void interp_count_draw(s32 target) {
  if (interp_enabled()) g_draw_counts[target]++;
}

// The count is bumped even when interpolation is off, so any later freeze of this target makes a
// fresh copy.
void interp_taint_target(s32 target) {
  g_draw_counts[target]++;
  Rec& r = interp_target_rec(target);
  const u8 drawn = r.drawn;
  r.clear();
  r.drawn = drawn;
  r.tainted = 1;
}

// Returns false when the caller must free the texture now: deferring is disabled, interpolation is
// off, or the list is over kDeferredMax. A duplicate id returns true without being added a second
// time.
bool interp_defer_tex_free(u32 id) {
  if (interp_switches().no_defer || !interp_enabled()) return false;
  std::vector<u32>& current = g_deferred_tex[0];
  if (current.size() > kDeferredMax) return false;
  if (std::find(current.begin(), current.end(), id) != current.end()) {
    fprintf(stderr, "[interp] AVISO: textura %u liberada duas vezes\n", id);
    return true;
  }
  current.push_back(id);
  return true;
}

void interp_release_deferred(bool flush) {
  // An id deferred before call 1 moves to the middle list at call 1, to the oldest list at call 2,
  // and is freed at call 3. With flush, the two lists that remain are freed at once, leaving
  // nothing deferred.
  free_texture_list(g_deferred_tex[2]);
  std::swap(g_deferred_tex[2], g_deferred_tex[1]);  // oldest <- middle
  std::swap(g_deferred_tex[1], g_deferred_tex[0]);  // middle <- current, current <- emptied
  if (!flush) return;
  free_texture_list(g_deferred_tex[1]);
  free_texture_list(g_deferred_tex[2]);
}

// Null means there is no queue of presents to drain.
void (*g_interp_drain_presents)() = nullptr;

void interp_reset_targets() {
  // A queued present may still name a ring or slot target freed below.
  if (g_interp_drain_presents) g_interp_drain_presents();
  for (OutEntry& e : g_interp_ring) {
    if (e.target >= 0) gpu_target_free((u32)e.target);
    e = OutEntry{};
  }
  interp_release_deferred(true);
  // Redo targets join the pool so that the pool loop below frees them.
  g_copy_pool.insert(g_copy_pool.end(), g_redo_targets.begin(), g_redo_targets.end());
  g_redo_targets.clear();
  g_redo_cache.clear();
  g_redo_cache_on = false;
  // Destroying the recordings and kept frames while the generation is unchanged returns their
  // frozen copies to the pool, which is freed below.
  g_recs.clear();
  g_kept.clear();
  g_older.clear();
  // The self-test's copy of the kept frame shares its frozen copies: cleared
  // before the generation moves on, they return to the pool and are freed below.
  g_selftest_prev.clear();
  g_kept_valid = g_older_valid = false;
  g_middle_pending = false;
  g_last_frame = 0;
  g_last_gap = 2;
  g_snapshots.clear();
  // Bumped only after every holder cleared above is gone. A FrozenSet that outlives this point
  // will not push into the emptied pool.
  g_copy_generation++;
  for (const TargetCopy& c : g_copy_pool)
    if (c.target >= 0) gpu_target_free((u32)c.target);
  g_copy_pool.clear();
  g_draw_counts.clear();
  // The ids already freed, so a target shared by several slots is freed only once.
  std::vector<s32> freed;
  for (OutEntry& e : g_out_slots) {
    if (e.target >= 0 && std::find(freed.begin(), freed.end(), e.target) == freed.end()) {
      gpu_target_free((u32)e.target);
      freed.push_back(e.target);
    }
    e = OutEntry{};
  }
}

void push_report(std::deque<FrameReport>& q, u64 frame, std::vector<ReportLine> lines) {
  while (q.size() >= 600) q.pop_front();
  q.push_back({frame, std::move(lines)});
}

std::string report_text(const FrameReport& r) {
  // Each line is formatted into a 220-byte buffer, and snprintf truncates anything longer. Flat
  // lines reuse fields: tw holds the vertex count, th the untouched triangles, and tex the
  // triangle count.
  std::string text;
  char line[220];
  for (const ReportLine& l : r.lines) {
    const float* b = l.box;
    const float* p = l.pbox;
    switch (l.kind) {
      case RING_UNMATCHED:
        snprintf(line, sizeof line, "  %u tex=%x %dx%d u=%.0f,%.0f box %.0f,%.0f %.0fx%.0f UNMATCHED\n", l.index,
                 l.tex, l.tw, l.th, l.u, l.v, b[0], b[1], b[2], b[3]);
        break;
      case RING_PAIRED:
        snprintf(line, sizeof line,
                 "  %u tex=%x %dx%d u=%.0f,%.0f box %.0f,%.0f %.0fx%.0f <- prev %d box %.0f,%.0f %.0fx%.0f\n", l.index,
                 l.tex, l.tw, l.th, l.u, l.v, b[0], b[1], b[2], b[3], l.partner, p[0], p[1], p[2], p[3]);
        break;
      case FLAT_UNMATCHED:
        snprintf(line, 200, "  %u flat n=%d box %.0f,%.0f %.0fx%.0f UNMATCHED\n", l.index, l.tw, b[0], b[1], b[2], b[3]);
        break;
      case FLAT_PAIRED:
        snprintf(line, 200, "  %u flat n=%d box %.0f,%.0f %.0fx%.0f <- prev %d: %d of %u triangles not interpolated\n",
                 l.index, l.tw, b[0], b[1], b[2], b[3], l.partner, l.th, l.tex);
        break;
    }
    text += line;
  }
  return text;
}
