// Drawing an intermediate: every draw of the new frame goes to the output
// target with its placed vertices and an interpolated scissor; a draw that
// samples a render target copied in this frame samples that target redone at
// the same fraction instead, when both frames recorded it completely.
#include <cmath>
#include <cstdio>

#include "interp/interp_stages.h"

namespace {

// Time sums for mode-0 intermediates, averaged over 300 calls, printed with the debug switch, then
// zeroed.
struct DrawTimes {
  double pairing_us = 0, redo_us = 0, draw_us = 0;
  int calls = 0;
};
DrawTimes g_times;
// Caps the redo debug lines at 10 per run.
int g_redo_lines = 0;

s32 mix_edge(s32 now, s32 before, float t) {
  if (t == 0.5f) return (now + before) / 2;
  return before + (s32)lroundf((float)(now - before) * t);
}

void interpolate_scissor(DrawState& s, const DrawState& before, float t) {
  s.sc_x1 = mix_edge(s.sc_x1, before.sc_x1, t);
  s.sc_y1 = mix_edge(s.sc_y1, before.sc_y1, t);
  s.sc_x2 = mix_edge(s.sc_x2, before.sc_x2, t);
  s.sc_y2 = mix_edge(s.sc_y2, before.sc_y2, t);
}

bool same_scissor(const DrawState& a, const DrawState& b) {
  return a.sc_x1 == b.sc_x1 && a.sc_y1 == b.sc_y1 && a.sc_x2 == b.sc_x2 && a.sc_y2 == b.sc_y2;
}

// The last freeze record of r whose copy is `copy`.
const FreezeRecord* freeze_of(const Rec& r, u32 copy) {
  const FreezeRecord* found = nullptr;
  for (const FreezeRecord& f : r.freezes)
    if ((u32)f.copy == copy) found = &f;
  return found;
}

// found separates a stored -1, meaning the redo was not possible, from having no entry at all.
s32 redo_result(const std::vector<RedoEntry>& list, u32 copy, bool& found) {
  found = false;
  s32 result = -1;
  for (const RedoEntry& e : list)
    if (e.copy == copy) {
      result = e.result;
      found = true;
    }
  return result;
}

// The target that stands for frozen copy c in this intermediate, -1 for the copy itself.
s32 redone_target(const Rec& o, const Rec& n, u32 c, u32 partner_tex, std::vector<RedoEntry>& per_call,
                  std::vector<TargetCopy>& temps) {
  bool found;
  const s32 known = redo_result(per_call, c, found);
  if (found) return known;
  const FreezeRecord* now = freeze_of(n, c);
  // The older frame's freeze is looked up by the partner draw's own texture word, whose low byte
  // is its copy index.
  const FreezeRecord* before = freeze_of(o, partner_tex & 0xFF);
  auto compute = [&] { return now && before ? interp_redo_rtt(*now, *before, temps) : -1; };
  s32 result;
  // With the cache on, a redo made for one fraction is reused across calls until g_redo_cache is
  // cleared. per_call always keeps a copy from being redone twice within one intermediate.
  if (g_redo_cache_on) {
    result = redo_result(g_redo_cache, c, found);
    if (!found) {
      result = compute();
      g_redo_cache.push_back({c, result});
    }
  } else {
    result = compute();
  }
  per_call.push_back({c, result});
  return result;
}

}  // namespace

void interp_draw_middle(Rec& o, Rec& n, s32 out_target, u32 mode, const PairTables& pt, std::vector<TargetCopy>& temps,
                        double start_us, double stage3_us) {
  const std::vector<GpuVertex>& mid = interp_middle_vertices(mode);
  const float t = g_interp_t;
  std::vector<RedoEntry> per_call;
  double redo_us = 0, draw_us;
  for (size_t k = 0; k < n.draws.size(); k++) {
    const DrawRecord& d = n.draws[k];
    DrawState s = d.ds;
    s.target = out_target;
    const s32 p = pt.partner[k];
    if (p >= 0) {
      const DrawRecord& q = o.draws[(size_t)p];
      const GpuVertex &a = first_vertex(n, d), &b = first_vertex(o, q);
      // The scissor is blended when the first vertex moved by more than one unit on either axis,
      // or when the two scissors already agree.
      if (std::fabs(a.x - b.x) > 1 || std::fabs(a.y - b.y) > 1 || same_scissor(s, q.ds)) interpolate_scissor(s, q.ds, t);
      // Only in mode 0, and only when the texture word was redirected to a frozen copy (it differs
      // from the word as drawn), is the copy replaced by the redone target when one exists.
      if (mode == 0 && (s.tex & kTexIsTarget) && s.tex != d.tex_orig) {
        const double r0 = qpc_now_us();
        const s32 redone = redone_target(o, n, s.tex & 0xFF, q.ds.tex, per_call, temps);
        redo_us += qpc_now_us() - r0;
        if (redone >= 0) s.tex = (u32)redone | kTexIsTarget;
      }
    }
    // Unpaired draws are drawn too, with their own scissor and texture.
    gpu_draw(s, &mid[d.first], (int)d.count);
  }
  draw_us = qpc_now_us() - stage3_us - redo_us;  // the loop's time less the redos: the draw calls
  if (mode != 0) return;
  g_times.pairing_us += stage3_us - start_us;
  g_times.redo_us += redo_us;
  g_times.draw_us += draw_us;
  if (++g_times.calls < 300) return;
  if (interp_switches().debug)
    fprintf(stderr,
            "[interp] CPU por intermediario: pareamento+vertices %.2f ms, alvo refeito %.2f, gpu_draw %.2f (ms; medios "
            "por chamada)%c",
            g_times.pairing_us / 300 / 1000, g_times.redo_us / 300 / 1000, g_times.draw_us / 300 / 1000, '\n');
  g_times = DrawTimes{};
}

bool Rec::render_middle(Rec& next, int scale) {
  OutEntry& out = g_out_slots[kActiveOut];
  // A scale change frees the output target; it is then rebuilt at the native size of 480x272.
  if (out.target >= 0 && out.scale != scale) {
    gpu_target_free((u32)out.target);
    out.target = -1;
  }
  if (out.target < 0) {
    out.target = gpu_target_create(480, 272, scale);
    out.scale = scale;
    if (out.target < 0) return false;
  }
  std::vector<TargetCopy> temps;
  const bool drawn = interp_pair_draws(*this, next, out.target, 0, temps);
  // The redo temporaries stay in g_redo_targets until redo_targets_to_pool gives them back.
  g_redo_targets.insert(g_redo_targets.end(), temps.begin(), temps.end());
  return drawn;
}

s32 interp_redo_rtt(const FreezeRecord& now, const FreezeRecord& before, std::vector<TargetCopy>& temps) {
  // A redo needs both snapshots, equal sizes and the same source target; the nortt switch turns it
  // off.
  if (interp_switches().nortt || !now.snapshot || !before.snapshot || now.width != before.width ||
      now.height != before.height || now.src != before.src)
    return -1;
  // A pooled target of this size is taken before a new one is created.
  s32 target = pool_take(now.width, now.height);
  if (target < 0) target = gpu_target_create(now.width, now.height, interp_current_scale());
  if (target < 0) return -1;
  // Entered in temps before drawing, so the target is handed on even when the pairing fails and -1
  // is returned.
  temps.push_back({target, now.width, now.height, interp_current_scale()});
  const bool ok = interp_pair_draws(*before.snapshot, *now.snapshot, target, 1, temps);
  if (interp_switches().debug && g_redo_lines < 10) {
    g_redo_lines++;
    fprintf(stderr, "[interp] alvo %u refeito no quadro do meio: %s (%zu/%zu desenhos)\n", (unsigned)now.src,
            ok ? "ok" : "sem par", before.snapshot->draws.size(), now.snapshot->draws.size());
  }
  return ok ? target : -1;
}
