// Draw pairing: every draw of the new frame looks for the draw of the old frame
// that shows the same thing. An exact match first, then an order-keeping
// search around the expected place with a full search as fallback, a slot rule
// against sprites that changed image in place, a rule for 3D sprites whose
// image changed and one for sprites drawn as stacked pieces; an audit undoes
// doubtful pairs. Too few pairs refuse the frame.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "interp/interp_stages.h"

namespace {

// Sentinel cost for an impossible candidate; search only replaces its best on a strictly lower
// cost, so a candidate costing kNoCost is never chosen.
constexpr float kNoCost = 1e30f;
// Frame number of the last audit that logged; audit prints only when the frame differs from it,
// and interp_pair_forget resets it to -1 so the next audit prints again.
int64_t g_last_audited = -1;

// Word ranges of a DrawState compared by the draw comparisons: everything but
// the target, the texture word and size, the scissor, the atlas flag and rect.
constexpr size_t kWord = sizeof(s32);
constexpr size_t kHeadFrom = offsetof(DrawState, ztest), kHeadTo = offsetof(DrawState, tex);
constexpr size_t kMidFrom = offsetof(DrawState, tfunc), kMidTo = offsetof(DrawState, sc_x1);
constexpr size_t kTailFrom = offsetof(DrawState, wmask), kTailTo = offsetof(DrawState, atlas);
// The asserts make tex, tex_w and tex_h consecutive words right before tfunc, so the gap between
// kHeadTo and kMidFrom leaves out exactly those three words.
static_assert(offsetof(DrawState, tex_w) == offsetof(DrawState, tex) + kWord && offsetof(DrawState, tfunc) ==
              offsetof(DrawState, tex_h) + kWord);

// Compares raw bytes, so float fields count as equal only with identical bit patterns; 0.0 and
// -0.0 differ.
bool same_words(const DrawState& a, const DrawState& b, size_t from, size_t to) {
  return memcmp(reinterpret_cast<const char*>(&a) + from, reinterpret_cast<const char*>(&b) + from, to - from) == 0;
}

bool same_untextured_state(const DrawState& a, const DrawState& b) {
  return same_words(a, b, kHeadFrom, kHeadTo) && same_words(a, b, kMidFrom, kMidTo) &&
         same_words(a, b, kTailFrom, kTailTo);
}

// Vertex loops index both draws by the same vertex number, so equal counts are needed before any
// of them run.
bool same_shape(const DrawRecord& a, const DrawRecord& b) { return a.count == b.count && a.cull == b.cull; }

// Strictly greater: a difference of exactly limit still counts as the same image.
bool uv_apart(const GpuVertex& a, const GpuVertex& b, float limit) {
  return std::fabs(a.u - b.u) > limit || std::fabs(a.v - b.v) > limit;
}

// Vertices compared by the searches: all up to 95, about 48 to 95 of larger draws.
u32 sample_step(u32 n) { return n > 95 ? n / 48 : 1; }

// partner[k] holds the old index for new draw k or -1, and taken[j] marks old draw j as used,
// which keeps pairs one to one; e and the lo..hi window are left by ordered_search for slot_rule
// and sprite_rule.
struct Pairing {
  const Rec& o;  // old frame
  const Rec& n;  // new frame
  PairTables& pt;
  const InterpSwitches& sw;
  // Scale for the pixel thresholds (40 * s, 12 * s and so on), filled from g_step_scale.
  float s;
  size_t oc, nc;
  size_t e = 0;  // expected old index
  size_t lo = 0, hi = 0;

  const DrawRecord& od(size_t j) const { return o.draws[j]; }
  const DrawRecord& nd(size_t k) const { return n.draws[k]; }
  const GpuVertex& ov(size_t j, u32 i) const { return o.verts[o.draws[j].first + i]; }
  const GpuVertex& nv(size_t k, u32 i) const { return n.verts[n.draws[k].first + i]; }

  // Setting e to j + 1 makes the next new draw expect the old draw after this one.
  void accept(size_t k, size_t j) {
    pt.partner[k] = (s32)j;
    pt.taken[j] = 1;
    e = j + 1;
    pt.paired++;
  }

  // Pairs only textured sprite draws, taking the first free old draw within 8 indices whose shape
  // and state match and whose every vertex lies within 0.5 in x, y, u and v; it leaves paired
  // alone, because ordered_search counts these pairs when it reaches them.
  void exact_pairing() {
    for (size_t k = 0; k < nc; k++) {
      const DrawRecord& d = nd(k);
      if (!sprite_draw(d) || !textured(d)) continue;
      // Clamped because k - 8 on size_t would wrap for k below 8; k = 3 scans old 0 through 11.
      const size_t j0 = k >= 8 ? k - 8 : 0;
      for (size_t j = j0; j <= k + 8 && j < oc; j++) {
        if (pt.taken[j] || !same_shape(od(j), d) || !rec_draw_equal_tex(od(j), d)) continue;
        bool same = true;
        for (u32 i = 0; i < d.count && same; i++) {
          const GpuVertex &a = ov(j, i), &b = nv(k, i);
          same = std::fabs(a.x - b.x) <= 0.5f && std::fabs(a.y - b.y) <= 0.5f && !uv_apart(a, b, 0.5f);
        }
        if (!same) continue;
        pt.partner[k] = (s32)j;
        pt.taken[j] = 1;
        break;
      }
    }
  }

  // With the flatuv switch, untextured draws skip the uv test in candidate_cost.
  bool ignore_uv(size_t k) const { return sw.flatuv && !textured(nd(k)); }

  // True when the box test of a textured sprite lets old j stand for new k.
  bool size_guard(size_t k, size_t j) const {
    const Box c = draw_box(n, nd(k)), p = draw_box(o, od(j));
    const float cw = c.w(), ch = c.h(), pw = p.w(), ph = p.h();
    const float dw = std::fabs(cw - pw), dh = std::fabs(ch - ph);
    // Allowed size change is 30% of the larger side plus 2: widths 50 and 60 give tw = 20, and the
    // change of 10 passes.
    const float tw = 0.3f * std::max(cw, pw) + 2, th = 0.3f * std::max(ch, ph) + 2;
    const float big = std::max(std::max(cw, ch), std::max(pw, ph));
    if (dw <= tw && dh <= th) return true;
    const GpuVertex& f = first_vertex(n, nd(k));
    // Past the plain test, only draws with q other than 1 and z at least 2 may still pass.
    if (f.q == 1 || f.z < 2) return false;
    if (std::fabs(c.y0 - p.y0) > 80 && dw > 0.45f * big) return false;
    const float dist = dist2d(c.x0 - p.x0, c.y0 - p.y0);
    // Widths 100 and 60 fail the first test (40 > 32) and also fail here, since 40 exceeds 0.35 *
    // 100.
    return dist >= 15 && dw <= 0.35f * big && dh <= 0.35f * big;
  }

  // The cost of old j for new k, or kNoCost when j cannot be k's partner.
  float candidate_cost(size_t k, size_t j) const {
    const DrawRecord& d = nd(k);
    if (pt.taken[j] || !same_shape(od(j), d) || !rec_draw_equal_tex(od(j), d)) return kNoCost;
    const u32 step = sample_step(d.count);
    // m is the number of sampled vertices: count 200 gives step 4 and m = (199 + 4) / 4 = 50,
    // matching i = 0, 4, ..., 196.
    const u32 m = (d.count - 1 + step) / step;
    float sum = 0;
    for (u32 i = 0; i < d.count; i += step) {
      const GpuVertex &a = ov(j, i), &b = nv(k, i);
      // Any sampled vertex whose u or v moved more than 2 means another image, so j is refused.
      if (!ignore_uv(k) && uv_apart(a, b, 2)) return kNoCost;
      sum += std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
    }
    if (!sw.nosizeguard && sprite_draw(d) && textured(d) && !size_guard(k, j)) return kNoCost;
    // Mean Manhattan move per sampled vertex; an empty draw costs 0.
    float cost = m ? sum / (float)m : 0;
    // The v1 switch returns the plain mean and skips the slide check and the order bonus.
    if (sw.v1) return cost;
    // A moved near-plane sprite of at most 40 by 40 must move along with its neighbours, or j is
    // refused.
    if (!sw.off(BIS_SLIDE_CHECK) && sprite_draw(d) && first_vertex(n, d).z < 1 && cost > 0.5f) {
      const Box b = draw_box(n, d);
      if (b.w() <= 40 && b.h() <= 40 && !rec_slides_with_neighbours(n, o, nc, oc, k, j)) return kNoCost;
    }
    // The draw at the expected index, or at k's own index, gets cost * 0.25 - 4 when within 40 *
    // s: a cost of 20 becomes 1, and 8 becomes -2.
    if (!sw.off(BIS_ORDER_BONUS) && (j == e || j == k) && cost <= 40 * s) cost = cost * 0.25f - 4;
    return cost;
  }

  // best and best_cost carry across calls, so the wide search in ordered_search can only improve
  // on the window result; ties keep the earlier j.
  void search(size_t k, size_t from, size_t to, s32& best, float& best_cost) const {
    for (size_t j = from; j < to; j++) {
      const float c = candidate_cost(k, j);
      if (c < best_cost) {
        best_cost = c;
        best = (s32)j;
      }
    }
  }

  // False when new k sits where an equal old draw with another image was.
  bool slot_rule(size_t k, size_t j) const {
    if (sw.noslot) return true;
    const DrawRecord& d = nd(k);
    // Also keeps m from being zero in the division below.
    if (d.count == 0) return true;
    const u32 step = sample_step(d.count);
    float sum = 0, xmin = 1e30f, xmax = -1e30f;
    u32 m = 0;
    for (u32 i = 0; i < d.count; i += step, m++) {
      sum += std::fabs(nv(k, i).x - ov(j, i).x);
      xmin = std::min(xmin, nv(k, i).x);
      xmax = std::max(xmax, nv(k, i).x);
    }
    // mx is the mean horizontal move of the sampled vertices, wx the horizontal spread of new draw
    // k.
    const float mx = sum / (float)m, wx = xmax - xmin;
    // The rule only covers flat draws that moved more than 1.5 on average, are narrower than 80
    // and moved at least half their width; a draw 20 wide that moved 12 is checked.
    if (first_vertex(n, d).z >= 2 || mx <= 1.5f || wx >= 80 || mx < 0.5f * wx) return true;
    if (sprite_draw(d) && rec_slides_with_neighbours(n, o, nc, oc, k, j)) return true;
    // Refuses j when some other old draw in the window with equal shape and state shows another
    // image yet lies within a mean of 1 pixel of k, because k sits in that draw's slot.
    for (size_t jj = lo; jj < hi; jj++) {
      if (jj == j || !same_shape(od(jj), d) || !rec_draw_equal_tex(od(jj), d)) continue;
      bool other_image = false;
      float moved = 0;
      for (u32 i = 0; i < d.count; i += step) {
        const GpuVertex &a = ov(jj, i), &b = nv(k, i);
        other_image |= uv_apart(a, b, 2);
        moved += std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
      }
      if (other_image && moved / (float)m <= 1.0f) return false;
    }
    return true;
  }

  // Candidates for sprite_rule: 6-vertex textured draws with q other than 1 and z at least 2, not
  // drawn from a target texture, at least 8 by 8.
  bool sprite_rule_applies(size_t k) const {
    const DrawRecord& d = nd(k);
    const GpuVertex& f = first_vertex(n, d);
    if (d.count != 6 || f.q == 1 || f.z < 2 || !textured(d) || target_texture(d)) return false;
    const Box b = draw_box(n, d);
    return b.w() >= 8 && b.h() >= 8;
  }

  // A 3D sprite whose image changed: the nearest old sprite of like size.
  void sprite_rule(size_t k) {
    if (sw.nospriteuv || !sprite_rule_applies(k)) return;
    const DrawRecord& d = nd(k);
    // Near sprites must keep their size within 2 and move at least 1, within 40 * s; far ones may
    // change size by max(12, 35%) and move up to max(max_disp, 80) * s.
    const bool near = first_vertex(n, d).z < 1000;
    float bound = near ? 40 * s : std::max(sw.max_disp * s, 80 * s);
    const Box c = draw_box(n, d);
    s32 choice = -1;
    auto pass = [&](size_t from, size_t to) {
      for (size_t j = from; j < to; j++) {
        const DrawRecord& p = od(j);
        // State is compared without the texture, since this rule exists for sprites whose image
        // changed.
        if (pt.taken[j] || p.count != 6 || !textured(p) || target_texture(p) || p.cull != d.cull ||
            !rec_draw_equal_notex(p, d))
          continue;
        const Box b = draw_box(o, p);
        const float dist = dist2d(c.cx() - b.cx(), c.cy() - b.cy());
        const float dw = std::fabs(b.w() - c.w()), dh = std::fabs(b.h() - c.h());
        const bool sized = near ? dw <= 2 && dh <= 2 && dist >= 1
                                : dw <= std::max(12.0f, 0.35f * std::max(c.w(), b.w())) &&
                                      dh <= std::max(12.0f, 0.35f * std::max(c.h(), b.h()));
        if (sized && dist <= bound) {
          choice = (s32)j;
          // Shrinking bound makes each later choice no farther than the last; with <=, ties go to
          // the later j.
          bound = dist;
        }
      }
    };
    pass(lo, hi);
    // The whole old frame is searched only when the window found nothing.
    if (choice < 0) pass(0, oc);
    if (choice < 0) return;
    // rule_paired tells audit that this pair came from a rule, which can spare it there.
    pt.rule_paired[k] = 1;
    accept(k, (size_t)choice);
  }

  // Walks the new draws in order so that e follows the old index of the previous pair.
  void ordered_search() {
    for (size_t k = 0; k < nc; k++) {
      // Pairs made by exact_pairing are counted here and move e like any accept.
      if (pt.partner[k] >= 0) {
        e = (size_t)pt.partner[k] + 1;
        pt.paired++;
        continue;
      }
      // The window runs from e - 6 to e + 13, clamped: e = 3 gives lo = 0 and hi = 17 when oc is
      // at least 17.
      lo = e < 6 ? 0 : e - 6;
      hi = std::min(e + 14, oc);
      s32 best = -1;
      float best_cost = kNoCost;
      search(k, lo, hi, best, best_cost);
      // The full search runs unless nowide is set or the window found a partner that is good
      // enough: nowidepoor set, more than 12 vertices, or cost at most 12 * s.
      const bool settled = sw.nowide || (best >= 0 && (sw.nowidepoor || nd(k).count > 12 || best_cost <= 12 * s));
      if (!settled) {
        search(k, 0, lo, best, best_cost);
        search(k, hi, oc, best, best_cost);
      }
      // When slot_rule vetoes the best candidate, sprite_rule gets the draw instead.
      if (best >= 0 && slot_rule(k, (size_t)best))
        accept(k, (size_t)best);
      else
        sprite_rule(k);
    }
  }

  bool stacked_piece(const Rec& r, size_t m, size_t count) const {
    // True when draw m is stacked with the draw before or after it.
    return (m > 0 && rec_sprites_stacked(r, m - 1, m)) || (m + 1 < count && rec_sprites_stacked(r, m, m + 1));
  }

  bool fits_piece(size_t c, size_t k) const {
    return same_shape(od(c), nd(k)) && rec_draw_equal_notex(od(c), nd(k));
  }

  // New piece k without partner, next to a piece paired to p: the old piece
  // beside p, taken from a draw that is no stacked piece when needed.
  bool pair_piece(size_t k, s32 p, int first_dir) {
    // Tries the old draw on the first_dir side of p first, then the other side.
    for (int dir : {first_dir, -first_dir}) {
      const int64_t c = (int64_t)p + dir;
      if (c < 0 || (size_t)c >= oc) continue;
      if (!rec_sprites_stacked(o, (size_t)c, (size_t)p) || !fits_piece((size_t)c, k)) continue;
      // A free old piece is simply taken.
      if (!pt.taken[c]) {
        pt.partner[k] = (s32)c;
        pt.taken[c] = 1;
        pt.rule_paired[k] = 1;
        pt.paired++;
        return true;
      }
      size_t m = 0;
      while (m < nc && pt.partner[m] != (s32)c) m++;
      // A holder that is itself a stacked piece keeps c.
      if (m == nc || stacked_piece(n, m, nc)) continue;
      // Taking c from m moves one pair, so paired stays the same and taken[c] stays set.
      pt.partner[m] = -1;
      pt.partner[k] = (s32)c;
      pt.rule_paired[k] = 1;
      return true;
    }
    return false;
  }

  // Moves new k to old c when c is free or already k's partner; pairs stay one to one.
  void move_piece(size_t k, size_t c) {
    // Returns when c belongs to another new draw; when c is already k's partner, the steps below
    // free and retake it, only setting rule_paired.
    if (pt.taken[c] && pt.partner[k] != (s32)c) return;
    // Needs partner[k] to be valid; both_pieces calls this only for paired pieces.
    pt.taken[(size_t)pt.partner[k]] = 0;
    pt.partner[k] = (s32)c;
    pt.taken[c] = 1;
    pt.rule_paired[k] = 1;
  }

  void both_pieces(size_t i) {
    const size_t a = (size_t)pt.partner[i], b = (size_t)pt.partner[i + 1];
    const Box ni = draw_box(n, nd(i)), nj = draw_box(n, nd(i + 1));
    const Box oa = draw_box(o, od(a)), ob = draw_box(o, od(b));
    const float dxi = ni.cx() - oa.cx(), dyi = ni.cy() - oa.cy();
    const float dxj = nj.cx() - ob.cx(), dyj = nj.cy() - ob.cy();
    // The two pieces moved alike (within 8 on each axis), so both pairs stand.
    if (std::fabs(dxi - dxj) <= 8 && std::fabs(dyi - dyj) <= 8) return;
    if (a + 1 < oc && rec_sprites_stacked(o, a, a + 1) && fits_piece(a + 1, i + 1)) {
      // Moves piece i + 1 onto the old piece after a when its horizontal move matches piece i's
      // within 6: dxi = 3, new centre 100 and old centre 96 give 1.
      if (std::fabs(nj.cx() - draw_box(o, od(a + 1)).cx() - dxi) <= 6) move_piece(i + 1, a + 1);
    } else if (b > 0 && rec_sprites_stacked(o, b - 1, b) && fits_piece(b - 1, i)) {
      if (std::fabs(ni.cx() - draw_box(o, od(b - 1)).cx() - dxj) <= 6) move_piece(i, b - 1);
    }
  }

  // Runs after ordered_search so it sees every pair the searches made.
  void stacked_pieces() {
    if (nc < 2) return;
    for (size_t i = 0; i + 1 < nc; i++) {
      if (!rec_sprites_stacked(n, i, i + 1)) continue;
      const s32 p = pt.partner[i], q = pt.partner[i + 1];
      // Piece i lacks a partner: search beside q, trying the old draw before q first.
      if (p < 0 && q >= 0)
        pair_piece(i, q, -1);
      else if (p >= 0 && q < 0)
        pair_piece(i + 1, p, 1);
      else if (p >= 0 && q >= 0)
        both_pieces(i);
    }
  }

  void trace(u64 frame) const {
    size_t unmatched = 0;
    // Counts new draws without a partner for the first log line; at most 40 of them are listed
    // after it.
    for (s32 p : pt.partner) unmatched += p < 0;
    fprintf(stderr, "[iunm] vb=%llu unmatched %d of %zu\n", (unsigned long long)frame, (int)unmatched, nc);
    int lines = 0;
    for (size_t k = 0; k < nc && lines < 40; k++) {
      if (pt.partner[k] >= 0) continue;
      lines++;
      const DrawRecord& d = nd(k);
      const Box b = draw_box(n, d);
      fprintf(stderr, "[iunm]   %zu n=%u tex=%x %dx%d box %.0f,%.0f %.0fx%.0f\n", k, d.count, d.ds.tex, d.ds.tex_w,
              d.ds.tex_h, b.x0, b.y0, b.w(), b.h());
    }
  }

  void unpair(size_t k) {
    // Needs partner[k] to be valid; audit calls it only for paired draws.
    pt.taken[(size_t)pt.partner[k]] = 0;
    pt.partner[k] = -1;
    pt.rule_paired[k] = 0;
    if (pt.paired > 0) pt.paired--;
  }

  // Checks textured sprite pairs made by any stage; flags width or height changes beyond 30% plus
  // 2 and first-vertex uv differences over 2.
  void audit(u64 frame) {
    const bool first = (int64_t)frame != g_last_audited;
    int flagged = 0;
    for (size_t k = 0; k < nc; k++) {
      const s32 p = pt.partner[k];
      const DrawRecord& d = nd(k);
      if (p < 0 || !sprite_draw(d) || !textured(d)) continue;
      const Box c = draw_box(n, d), b = draw_box(o, od((size_t)p));
      const GpuVertex &f = first_vertex(n, d), &g = first_vertex(o, od((size_t)p));
      // Far rule-paired 6-vertex pieces get a looser limit of 60% plus 8.
      const bool far_piece = d.count == 6 && f.q != 1 && f.z >= 1000 && pt.rule_paired[k];
      const float rel = far_piece ? 0.6f : 0.3f, add = far_piece ? 8.0f : 2.0f;
      // Widths 20 and 30 pass (10 <= 11); widths 20 and 35 are flagged (15 > 12.5).
      const bool size_flag = std::fabs(c.w() - b.w()) > rel * std::max(c.w(), b.w()) + add ||
                             std::fabs(c.h() - b.h()) > rel * std::max(c.h(), b.h()) + add;
      const bool uv_flag = uv_apart(f, g, 2);
      if (!size_flag && !uv_flag) continue;
      flagged++;
      // At most 6 lines, and only on the first audit of a frame.
      if (flagged <= 6 && first)
        fprintf(stderr,
                "[iaudit] vb=%llu cur %zu tex=%x %dx%d %s%s w %.0f->%.0f h %.0f->%.0f uv %.0f,%.0f->%.0f,%.0f at "
                "%.0f,%.0f\n",
                (unsigned long long)frame, k, d.ds.tex, d.ds.tex_w, d.ds.tex_h, size_flag ? "SIZE " : "",
                uv_flag ? "UV" : "", b.w(), c.w(), b.h(), c.h(), g.u, g.v, f.u, f.v, c.x0, c.y0);
      // A rule-paired 3D sprite of at least 8 by 8 whose image alone changed keeps its pair; every
      // other flagged pair is undone.
      const bool changed_3d_image = !size_flag && f.q != 1 && f.z >= 2 && pt.rule_paired[k] && c.w() >= 8 && c.h() >= 8;
      // unpair lowers paired, so the refusal test in interp_pair_draws sees the audited count.
      if (!changed_3d_image) unpair(k);
    }
    if (first) {
      g_last_audited = (int64_t)frame;
      if (flagged)
        fprintf(stderr, "[iaudit] vb=%llu flagged=%d of %zu draws\n", (unsigned long long)frame, flagged, nc);
    }
    ring_report(frame);
  }

  void ring_report(u64 frame) const {
    // One report per frame: a second call for the same frame adds nothing.
    if (!g_ring_reports.empty() && g_ring_reports.back().frame == frame) return;
    std::vector<ReportLine> lines;
    for (size_t k = 0; k < nc; k++) {
      const DrawRecord& d = nd(k);
      const Box b = draw_box(n, d);
      // Keeps draws of 1 to 96 vertices, at most 140 on each side, whose box reaches into x from 0
      // to 480.
      if (d.count < 1 || d.count > 96 || b.w() > 140 || b.h() > 140 || b.x1 < 0 || b.x0 > 480) continue;
      const GpuVertex& f = first_vertex(n, d);
      const s32 p = pt.partner[k];
      ReportLine l{p < 0 ? RING_UNMATCHED : RING_PAIRED, (u32)k, d.ds.tex, d.ds.tex_w, d.ds.tex_h, p, f.u, f.v,
                   {b.x0, b.y0, b.w(), b.h()}, {}};
      if (p >= 0) {
        const Box q = draw_box(o, od((size_t)p));
        l.pbox[0] = q.x0, l.pbox[1] = q.y0, l.pbox[2] = q.w(), l.pbox[3] = q.h();
      }
      lines.push_back(l);
    }
    push_report(g_ring_reports, frame, std::move(lines));
  }

  void dump() const {
    for (size_t k = 0; k < nc; k++) {
      const DrawRecord& d = nd(k);
      const Box b = draw_box(n, d);
      const GpuVertex& f = first_vertex(n, d);
      const s32 p = pt.partner[k];
      fprintf(stderr, "[idump] bbox %.0f,%.0f-%.0f,%.0f z=%.0f ", b.x0, b.y0, b.x1, b.y1, f.z);
      fprintf(stderr, "cur %zu n=%u tex=%x %dx%d x=%.1f y=%.1f u=%.1f v=%.1f col=%08x clr=%u blend=%u -> prev %d", k,
              d.count, d.ds.tex, d.ds.tex_w, d.ds.tex_h, f.x, f.y, f.u, f.v, f.color, (unsigned)d.ds.clear,
              (unsigned)d.ds.blend, p);
      if (p >= 0) {
        const Box q = draw_box(o, od((size_t)p));
        const GpuVertex& g = first_vertex(o, od((size_t)p));
        fprintf(stderr, " (x=%.1f y=%.1f, prev x %.0f..%.0f)", g.x, g.y, q.x0, q.x1);
      } else {
        // For an unmatched draw, lists every old 6-vertex draw with the same tex_orig, whether it
        // is taken and whether its state matches.
        for (size_t j = 0; j < oc; j++) {
          const DrawRecord& c = od(j);
          if (c.count != 6 || c.tex_orig != d.tex_orig) continue;
          const Box q = draw_box(o, c);
          const GpuVertex& g = first_vertex(o, c);
          const int same = d.count == 6 && c.cull == d.cull && rec_draw_equal_tex(c, d);
          fprintf(stderr, " [cand %zu%s bbox %.0f,%.0f-%.0f,%.0f u=%.0f v=%.0f same=%d]", j, pt.taken[j] ? " usado" : "",
                  q.x0, q.y0, q.x1, q.y1, g.u, g.v, same);
        }
      }
      fprintf(stderr, "\n");
    }
  }
};

}  // namespace

Box draw_box(const Rec& r, const DrawRecord& d) {
  Box b{1e30f, 1e30f, -1e30f, -1e30f};
  for (u32 i = 0; i < d.count; i++) {
    const GpuVertex& v = r.verts[d.first + i];
    b.x0 = std::min(b.x0, v.x);
    b.y0 = std::min(b.y0, v.y);
    b.x1 = std::max(b.x1, v.x);
    b.y1 = std::max(b.y1, v.y);
  }
  // An empty draw gets a zero box instead of the inverted starting values.
  if (d.count == 0) b = Box{0, 0, 0, 0};
  return b;
}

float tri_area(const GpuVertex& a, const GpuVertex& b, const GpuVertex& c) {
  // Twice the signed area: (0,0), (1,0), (0,1) gives 1.
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool tri_visible(const GpuVertex& a, const GpuVertex& b, const GpuVertex& c, s32 cull) {
  const float area = tri_area(a, b, c);
  // Near-zero areas are hidden; otherwise a positive area is visible unless cull is 1, which needs
  // a negative one: area 1 with cull 1 gives false.
  return std::fabs(area) >= 1e-6f && (area > 0) != (cull == 1);
}

bool rec_draw_equal_notex(const DrawRecord& a, const DrawRecord& b) { return same_untextured_state(a.ds, b.ds); }

bool rec_draw_equal_tex(const DrawRecord& a, const DrawRecord& b) {
  // Matches on tex_orig and the texture size instead of the tex word itself.
  return a.tex_orig == b.tex_orig && a.ds.tex_w == b.ds.tex_w && a.ds.tex_h == b.ds.tex_h &&
         same_untextured_state(a.ds, b.ds);
}

bool rec_slides_with_neighbours(const Rec& now, const Rec& before, size_t now_count, size_t before_count, size_t k,
                                size_t j) {
  if (interp_switches().noslide) return false;
  const GpuVertex& fk = first_vertex(now, now.draws[k]);
  const GpuVertex& fj = first_vertex(before, before.draws[j]);
  // The move of k's first vertex from j's, which the neighbours must repeat.
  const float dx = fk.x - fj.x, dy = fk.y - fj.y;
  int neighbours = 0, agree = 0;
  for (int o = -3; o <= 3; o++) {
    if (o == 0) continue;
    const int64_t kk = (int64_t)k + o, jj = (int64_t)j + o;
    if (kk < 0 || (size_t)kk >= now_count) continue;
    const DrawRecord& n = now.draws[(size_t)kk];
    const GpuVertex& fn = first_vertex(now, n);
    // Only 6- or 12-vertex near-plane neighbours count, even those with no old draw at the same
    // offset.
    if ((n.count != 6 && n.count != 12) || fn.z >= 1) continue;
    neighbours++;
    if (jj < 0 || (size_t)jj >= before_count) continue;
    const DrawRecord& p = before.draws[(size_t)jj];
    if (!same_shape(p, n) || !rec_draw_equal_tex(p, n)) continue;
    const GpuVertex& fp = first_vertex(before, p);
    if (uv_apart(fp, fn, 2)) continue;
    // Agrees when the neighbour has the same shape, state and image and moved like k within 2 on
    // each axis.
    if (std::fabs(fn.x - fp.x - dx) <= 2 && std::fabs(fn.y - fp.y - dy) <= 2) agree++;
  }
  // Needs at least 2 agreeing neighbours and half of those counted: 3 of 5 pass, 2 of 5 fail.
  return agree >= 2 && 2 * agree >= neighbours;
}

bool rec_sprites_stacked(const Rec& r, size_t i, size_t j) {
  if (i >= r.draws.size() || j >= r.draws.size()) return false;
  const DrawRecord &a = r.draws[i], &b = r.draws[j];
  auto piece = [&](const DrawRecord& d) {
    const GpuVertex& f = first_vertex(r, d);
    // Pieces are 6-vertex textured draws far off (z at least 1000, q other than 1), not drawn from
    // a target texture.
    return d.count == 6 && f.q != 1 && f.z >= 1000 && textured(d) && !target_texture(d);
  };
  if (!piece(a) || !piece(b)) return false;
  if (std::fabs(first_vertex(r, a).z - first_vertex(r, b).z) > 400) return false;
  const Box p = draw_box(r, a), q = draw_box(r, b);
  if (std::fabs(p.cx() - q.cx()) > 10 || std::fabs(p.w() - q.w()) > 14) return false;
  // Overlapping boxes give 0; boxes at y 0..20 and 24..40 give 4, which is stacked.
  const float gap = std::max(0.0f, std::max(p.y0, q.y0) - std::min(p.y1, q.y1));
  return gap <= 6;
}

void interp_pair_forget() { g_last_audited = -1; }

bool interp_pair_draws(Rec& old_rec, Rec& new_rec, s32 out_target, u32 mode, std::vector<TargetCopy>& temps) {
  const double start = qpc_now_us();
  const InterpSwitches& sw = interp_switches();
  PairTables pt;
  const size_t oc = old_rec.draws.size(), nc = new_rec.draws.size();
  pt.partner.assign(nc, -1);
  // partner starts at -1 for each new draw and taken at 0 for each old draw.
  pt.taken.assign(oc, 0);
  pt.rule_paired.assign(nc, 0);
  pt.untouched.assign(nc, 0);
  // Aggregate order is o, n, pt, sw, s, oc, nc; e, lo and hi keep their defaults.
  Pairing pr{old_rec, new_rec, pt, sw, g_step_scale, oc, nc};
  if (!sw.noexact) pr.exact_pairing();
  pr.ordered_search();
  pr.stacked_pieces();
  const u64 frame = g_interp_frame;
  // Diagnostics and the audit run only in mode 0.
  if (mode == 0 && sw.trace) pr.trace(frame);
  if (mode == 0 && !sw.noaudit) pr.audit(frame);
  if (mode == 0 && sw.dumping(frame)) pr.dump();
  // Refuses when fewer than half the new draws are paired or there is at most one: 10 draws need 5
  // pairs.
  if (2 * pt.paired < nc || nc <= 1) {
    g_interp_stats.refused++;
    return false;
  }
  interp_place_vertices(old_rec, new_rec, mode, pt);
  interp_draw_middle(old_rec, new_rec, out_target, mode, pt, temps, start, qpc_now_us());
  return true;
}
