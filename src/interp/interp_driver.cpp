// The intermediate-frame driver: takes the displayed target's recording of each
// new real frame, builds the intermediate between the kept frame and it (or
// finds the two equal), keeps the pair for further fractions at 120 frames per
// second, owns the output slots and the ring of real-frame copies, and measures
// itself: statistics, a self-test against real frames, picture dumps.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "interp/interp_state.h"
#include "runtime/host_helpers.h"

namespace {

// Self-test state carried from one build to the next: the read-back real picture, and whether the
// previous build could serve as a prediction base.
struct SelfTest {
  std::vector<u32> saved;  // the real frame read back at the end of the previous build
  int saved_w = 0, saved_h = 0;
  u64 prev_gap = 0;
  bool prev_kept_valid = false;
  u64 frames = 0;
  // Sums over all tested frames: wrong pixels, pixels that differ from the new real frame, and
  // pixels compared.
  double wrong = 0, hold = 0, pixels = 0;
};
SelfTest g_self;

// Reports the first vertex of the first draw with more than 29 vertices and depth of at least
// 1000, or (0,0) when there is none.
void trace_build(s32 target, u64 frame, u64 gap, const Rec& k) {
  float x = 0, y = 0;
  for (const DrawRecord& d : k.draws) {
    const GpuVertex& f = k.verts[d.first];
    if (d.count > 29 && f.z >= 1000) {
      x = f.x;
      y = f.y;
      break;
    }
  }
  fprintf(stderr, "[itrace] vb %llu fb %d gap %llu desenhos %zu taint %d 3d=(%.1f,%.1f)\n", (unsigned long long)frame,
          target, (unsigned long long)gap, k.draws.size(), k.tainted, x, y);
}

bool snap_listed(u64 frame) {
  const std::string& list = interp_switches().snap;
  return !list.empty() && list_contains_u64(list.c_str(), frame);
}

bool write_picture(const char* path, int w, int h, const std::function<void(int, int, u8*)>& pixel) {
  std::error_code ec;
  std::filesystem::create_directories("gen", ec);
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  // write_bmp24_stream asks for each row, and pixel fills three bytes per pixel.
  const bool ok = write_bmp24_stream(f, w, h, [&](int row, u8* buf) {
    for (int x = 0; x < w; x++) pixel(x, row, buf + x * 3);
  });
  // Success needs both the writing and the close.
  return fclose(f) == 0 && ok;
}

void store_bgr(u32 rgba, u8* out, float gain) {
  out[0] = (u8)((float)((rgba >> 16) & 0xFF) * gain);
  out[1] = (u8)((float)((rgba >> 8) & 0xFF) * gain);
  out[2] = (u8)((float)(rgba & 0xFF) * gain);
}

// Sum of the absolute differences of the low three bytes, from 0 to 765; the self-test counts a
// pixel as wrong above 120.
int colour_distance(u32 a, u32 b) {
  int sum = 0;
  for (int sh = 0; sh < 24; sh += 8) sum += std::abs((int)((a >> sh) & 0xFF) - (int)((b >> sh) & 0xFF));
  return sum;
}

// Two consecutive real frames equal draw for draw: the real picture stands in.
bool stopped_frame(const Rec& kept, const Rec& k) {
  // Any taint, any freeze, a draw that samples a target, or any difference in draw fields, state
  // (target ignored) or vertex bytes means the frames are not equal.
  if (kept.tainted || k.tainted || k.draws.empty() || kept.draws.size() != k.draws.size()) return false;
  if (kept.verts.size() != k.verts.size() || !kept.freezes.empty() || !k.freezes.empty()) return false;
  for (size_t i = 0; i < k.draws.size(); i++) {
    const DrawRecord &a = kept.draws[i], &b = k.draws[i];
    if (a.first != b.first || a.count != b.count || a.tex_orig != b.tex_orig || a.cull != b.cull) return false;
    if (a.ds.tex & kTexIsTarget) return false;
    DrawState x = a.ds, y = b.ds;
    x.target = y.target = 0;
    if (!(x == y)) return false;
  }
  return memcmp(kept.verts.data(), k.verts.data(), k.verts.size() * sizeof(GpuVertex)) == 0;
}

// Predicts the kept real frame from the frames around it and compares.
void self_test(s32 target, u64 frame, Rec& k, int scale) {
  // g_selftest_prev is the real frame from two builds back, and g_self.saved is the picture of the
  // previous one. With both gaps at 2, their middle at t = 0.5 should reproduce the saved picture.
  // g_step_scale is 2 only for this render.
  g_step_scale = 2;
  g_interp_t = 0.5f;
  const bool ok = g_selftest_prev.render_middle(k, scale);
  g_step_scale = 1;
  if (!ok || g_self.saved.empty()) return;
  std::vector<u32> a, b;
  int aw = 0, ah = 0, bw = 0, bh = 0;
  if (!gpu_target_read((u32)g_out_slots[kActiveOut].target, &a, &aw, &ah) ||
      !gpu_target_read((u32)target, &b, &bw, &bh))
    return;
  const int w = g_self.saved_w, h = g_self.saved_h;
  const size_t px_count = (size_t)w * (size_t)h;
  if (g_self.saved.size() < px_count || a.size() < px_count || b.size() < px_count) return;
  if (aw != w || ah != h || bw != w || bh != h) return;
  // grid counts wrong pixels in 4 rows by 8 columns. held counts the pixels where showing the new
  // real frame would differ from the saved one.
  u64 err = 0, held = 0, grid[4][8] = {};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const size_t i = (size_t)y * (size_t)w + (size_t)x;
      if (colour_distance(g_self.saved[i], a[i]) > 120) {
        err++;
        grid[y * 4 / h][x * 8 / w]++;
      }
      held += colour_distance(g_self.saved[i], b[i]) > 120;
    }
  const double px = (double)w * h;
  g_self.frames++;
  g_self.wrong += (double)err;
  g_self.hold += (double)held;
  g_self.pixels += px;
  if (interp_switches().selftest_v) {
    fprintf(stderr, "[selftest] vb %llu: erro %.2f%% (hold %.2f%%) grade:", (unsigned long long)frame,
            100.0 * (double)err / px, 100.0 * (double)held / px);
    for (auto& row : grid) {
      fprintf(stderr, " ");
      for (int c = 0; c < 8; c++)
        fprintf(stderr, "%d%s", (int)(row[c] * 100 * 32 / (u64)(w * h)), c < 7 ? "," : "");
    }
    fprintf(stderr, "\n");
  }
  if (snap_listed(frame)) {
    char path[64];
    snprintf(path, sizeof path, "gen/selftest_%llu.bmp", (unsigned long long)frame);
    write_picture(path, w, h, [&](int x, int y, u8* out) {
      const size_t i = (size_t)y * (size_t)w + (size_t)x;
      if (colour_distance(g_self.saved[i], a[i]) > 120) {
        // Wrong pixels are written as (255,0,255); the rest are darkened to 40%.
        out[0] = 255, out[1] = 0, out[2] = 255;
      } else {
        store_bgr(a[i], out, 0.4f);
      }
    });
  }
  if (g_self.frames % 100 == 0) {
    // Keeps the ratio from dividing by a zero hold sum.
    const double hold = g_self.hold > 0 ? g_self.hold : 1;
    fprintf(stderr, "[selftest] %llu quadros: erro medio %.3f%%, hold %.3f%% (razao %.2f)\n",
            (unsigned long long)g_self.frames, 100.0 * g_self.wrong / g_self.pixels, 100.0 * g_self.hold / g_self.pixels,
            g_self.wrong / hold);
  }
}

void statistics_line() {
  const InterpStats& st = g_interp_stats;
  const u64 frames = st.intermediates + st.not_interpolated;
  // Printed every 300 new frames, and only with the debug switch.
  if (!interp_switches().debug || frames == 0 || frames % 300 != 0) return;
  fprintf(stderr,
          "[interp] quadros novos %llu: intermediarios %llu (%llu parados: a imagem real no lugar), sem interpolar %llu "
          "(cena trocou %llu); triangulos interpolados %llu de %llu (laco de rolagem %llu); CPU %.2f ms por quadro do "
          "meio\n",
          (unsigned long long)frames, (unsigned long long)st.intermediates, (unsigned long long)st.stopped,
          (unsigned long long)st.not_interpolated, (unsigned long long)st.refused,
          (unsigned long long)st.tris_interpolated, (unsigned long long)st.tris_examined,
          (unsigned long long)st.tris_loop, st.intermediates ? st.cpu_us / 1000.0 / (double)st.intermediates : 0.0);
}

// The redo targets go back to the pool and the redo cache is emptied, so no redone picture carries
// over into another pair.
void redo_targets_to_pool() {
  g_copy_pool.insert(g_copy_pool.end(), g_redo_targets.begin(), g_redo_targets.end());
  g_redo_targets.clear();
  g_redo_cache.clear();
}

void submit_middle() {
  // 'M' marks the submit as an intermediate's.
  g_submit_reason = 'M';
  gpu_submit();
}

}  // namespace

u32 interp_draw_count(s32 target) {
  auto it = g_draw_counts.find(target);
  return it == g_draw_counts.end() ? 0 : (u32)it->second;
}

bool interp_target_drawn(s32 target) {
  const Rec* r = interp_find_rec(target);
  return r && r->drawn;
}

bool interp_can_pair(s32 target, u64 frame, bool allowed) {
  if (!allowed || !interp_enabled() || !g_kept_valid || g_kept.tainted) return false;
  // The new frame must come one or two frames after the kept one.
  if (frame != g_last_frame + 1 && frame != g_last_frame + 2) return false;
  const Rec* r = interp_find_rec(target);
  return r && r->drawn && !r->tainted && !r->draws.empty();
}

// With no previous frame, or a frame number behind it, the gap is taken as 2.
u64 interp_frame_gap(u64 frame) { return g_last_frame != 0 && frame >= g_last_frame ? frame - g_last_frame : 2; }
u64 interp_last_gap() { return g_last_gap; }
bool interp_has_own_target() { return g_middle_own >= 0; }
bool interp_no_rtt_yet() { return !g_rtt_sampled; }

bool interp_build_middle_frame(s32 target, u64 frame, bool allowed, int scale, float t) {
  g_middle_pending = false;
  g_middle_own = -1;
  if (!interp_enabled()) {
    interp_release_deferred(true);
    // With interpolation off, deferred frees are flushed, and any held targets and recordings are
    // dropped.
    if (g_kept_valid || !g_recs.empty()) interp_reset_targets();
    return false;
  }
  Rec* r = interp_find_rec(target);
  if (!r || !r->drawn) return false;
  // The recording is taken and replaced by an empty one, so the next frame records afresh and a
  // second build of the same target finds drawn false.
  Rec k = std::move(*r);
  *r = Rec{};
  // The older pair left by a previous fractional run is dropped first.
  g_older.clear();
  g_older_valid = false;
  // gap is unsigned: a frame equal to g_last_frame gives 0, and one behind it wraps to a huge
  // value. Both fail build_on.
  const u64 gap = frame - g_last_frame;
  g_last_frame = frame;
  g_last_gap = gap;
  const InterpSwitches& sw = interp_switches();
  if (sw.trace) trace_build(target, frame, gap, k);
  const bool test_ok = allowed && g_self.prev_gap == 2 && g_kept_valid && g_self.prev_kept_valid && !k.tainted &&
                       !g_kept.tainted && !g_selftest_prev.tainted && !k.draws.empty();
  if (sw.selftest && gap == 2 && test_ok) self_test(target, frame, k, scale);
  bool result = false;
  const bool build_on =
      allowed && (gap == 1 || gap == 2) && g_kept_valid && !k.tainted && !g_kept.tainted && !k.draws.empty();
  if (!build_on) {
    g_interp_stats.not_interpolated++;
  } else {
    redo_targets_to_pool();
    // The cache is used only for fractions other than one half, and only when the switch asks for
    // it.
    g_redo_cache_on = t != 0.5f && sw.rtt_cache_all;
    g_interp_t = t;
    g_interp_frame = frame;
    const double start = qpc_now_us();
    const u64 loops = g_interp_stats.tris_loop;
    // Equal frames: the real target itself stands as the intermediate, and nothing is drawn.
    if (!sw.sem_parado && stopped_frame(g_kept, k)) {
      g_interp_stats.stopped++;
      g_middle_own = target;
      gpu_submit();
      result = true;
    } else {
      // The hold is set only around drawing and submitting the intermediate.
      gpu_set_hold(1);
      result = g_kept.render_middle(k, scale);
      if (result) submit_middle();
      gpu_set_hold(0);
    }
    g_interp_stats.cpu_us += qpc_now_us() - start;
    if (sw.trace && g_interp_stats.tris_loop > loops)
      fprintf(stderr, "[itrace] vb %llu: %llu triangulo(s) no laco de rolagem (meio passo extrapolado)\n",
              (unsigned long long)frame, (unsigned long long)(g_interp_stats.tris_loop - loops));
    if (result) {
      if (snap_listed(frame)) dump_bmp(g_middle_own >= 0 ? target : g_out_slots[kActiveOut].target, frame);
      g_interp_stats.intermediates++;
      g_middle_pending = true;
    } else {
      g_interp_stats.not_interpolated++;
    }
  }
  statistics_line();
  interp_release_deferred(false);
  // Taken before g_kept is replaced, so the next build's g_selftest_prev is the frame before k,
  // and saved holds this target's picture.
  if (sw.selftest) {
    g_selftest_prev = g_kept;
    g_self.prev_gap = gap;
    g_self.prev_kept_valid = g_kept_valid;
    if (!gpu_target_read((u32)target, &g_self.saved, &g_self.saved_w, &g_self.saved_h)) g_self.saved.clear();
  }
  g_rtt_sampled = false;
  // For fractions other than one half, the old kept frame stays as g_older, so interp_render_at
  // can draw further fractions of the same pair.
  if (t != 0.5f && result) {
    g_older = std::move(g_kept);
    g_older_valid = true;
    g_older_frame = frame;
  }
  g_kept = std::move(k);
  g_kept_valid = true;
  return result;
}

bool interp_build_half(s32 target, u64 frame, bool allowed, int scale) {
  // Presents at once only when a half intermediate was built and is still pending.
  if (!interp_build_middle_frame(target, frame, allowed, scale, 0.5f) || !g_middle_pending) return false;
  interp_present_pending();
  return true;
}

bool interp_render_at(float t, int scale) {
  g_middle_pending = false;
  if (!g_older_valid || !g_kept_valid || !interp_enabled()) return false;
  // A stopped pair: the real target stands in for every fraction.
  if (g_middle_own >= 0) {
    g_middle_pending = true;
    return true;
  }
  g_interp_t = t;
  g_interp_frame = g_older_frame;
  // The statistics are restored, so extra fractions do not count as new intermediates.
  const InterpStats saved = g_interp_stats;
  const bool ok = g_older.render_middle(g_kept, scale);
  g_interp_stats = saved;
  if (!ok) return false;
  if (snap_listed(g_older_frame)) dump_bmp(g_out_slots[kActiveOut].target, g_older_frame);
  submit_middle();
  g_middle_pending = true;
  return true;
}

void interp_present_pending() {
  if (!g_middle_pending) return;
  g_middle_pending = false;
  gpu_present_mark(1);
  // The real target for a stopped pair, otherwise the active output slot.
  gpu_present((u32)(g_middle_own >= 0 ? g_middle_own : g_out_slots[kActiveOut].target));
}

s32 interp_take_middle_target() {
  if (!g_middle_pending) return -1;
  g_middle_pending = false;
  return g_middle_own >= 0 ? g_middle_own : g_out_slots[kActiveOut].target;
}

void interp_select_slot(int i) {
  if (i < 0 || i >= kOutSlots) return;
  // Slot kActiveOut is the working copy: it is written back to the old selection, then slot i is
  // loaded. Example: selection 0 and i = 2 store the active entry into slot 0 and copy slot 2 into
  // the active one.
  g_out_slots[g_slot_sel] = g_out_slots[kActiveOut];
  g_slot_sel = i;
  g_out_slots[kActiveOut] = g_out_slots[i];
}

s32 interp_copy_to_ring(s32 target) {
  // The index advances before use, so the first call after a reset uses index 1. A target is
  // reused when its scale still matches.
  g_interp_ring_next = (g_interp_ring_next + 1) % kRingSize;
  OutEntry& e = g_interp_ring[g_interp_ring_next];
  const int scale = interp_current_scale();
  if (e.target >= 0 && e.scale != scale) {
    gpu_target_free((u32)e.target);
    e.target = -1;
  }
  if (e.target < 0) {
    e.target = gpu_target_create(480, 272, scale);
    if (e.target < 0) return -1;
    e.scale = scale;
  }
  // The whole 480x272 picture is copied and submitted at once.
  draw_target_copy(e.target, target, 480, 272);
  gpu_submit();
  return e.target;
}

void interp_drop_kept_pair() {
  // Drops only the older half of the pair; g_kept stays for the next build.
  g_older.clear();
  g_older_valid = false;
  redo_targets_to_pool();
  g_redo_cache_on = false;
}

void interp_print_marks(u32 mark) {
  for (const FrameReport& r : g_ring_reports)
    fprintf(stderr, "[iring] mark %u vb=%llu\n%s", mark, (unsigned long long)r.frame, report_text(r).c_str());
  for (const FrameReport& r : g_flat_reports)
    fprintf(stderr, "[iflat] mark %u vb=%llu\n%s", mark, (unsigned long long)r.frame, report_text(r).c_str());
}

void dump_bmp(s32 target, u64 frame) {
  std::vector<u32> px;
  int w = 0, h = 0;
  if (target < 0 || !gpu_target_read((u32)target, &px, &w, &h) || px.size() < (size_t)w * (size_t)h) return;
  char path[64];
  // The fraction is added in hundredths unless it is one half. Example: t = 0.25 gives
  // gen/interp_<frame>_25.bmp.
  if (g_interp_t == 0.5f)
    snprintf(path, sizeof path, "gen/interp_%llu.bmp", (unsigned long long)frame);
  else
    snprintf(path, sizeof path, "gen/interp_%llu_%d.bmp", (unsigned long long)frame, (int)lroundf(g_interp_t * 100));
  if (write_picture(path, w, h, [&](int x, int y, u8* out) { store_bgr(px[(size_t)y * (size_t)w + (size_t)x], out, 1); }))
    fprintf(stderr, "[interp] quadro intermediario %llu gravado\n", (unsigned long long)frame);
}

// Returns every piece of driver state to its start values, so each test begins from an empty pair,
// clean statistics and t = 0.5.
void interp_test_reset() {
  interp_reset_targets();
  interp_switches_reload();
  interp_pair_forget();
  interp_place_forget();
  g_self = SelfTest{};
  g_interp_stats = InterpStats{};
  g_ring_reports.clear();
  g_flat_reports.clear();
  g_rtt_sampled = false;
  g_middle_own = -1;
  g_slot_sel = 0;
  g_interp_ring_next = 0;
  g_interp_t = 0.5f;
  g_step_scale = 1;
  g_interp_frame = 0;
}
