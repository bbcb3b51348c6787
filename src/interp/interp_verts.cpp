// Vertex placement: once draws have partners, each paired draw's motion is
// estimated (median step, affine fit, scroll-loop test), each triangle finds
// the old triangle it came from and, when the gates let it move, is placed at
// fraction t between its old and new position. Shared vertices stay joined
// through a table; draws without partner may slide with their neighbours or
// the camera; triangles that would be culled are collapsed.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "interp/interp_stages.h"

namespace {

// Marks a motion or step that is not known. scroll_loop detects it by testing below 1e8f.
constexpr float kUnknown = 1e9f;
// Per-triangle cache markers. Any other stored value is a search candidate index, from 0 to 24.
constexpr u8 kNotComputed = 0xFE, kNoPartner = 0xFF;

// Shared-vertex table: open addressing, cleared by bumping its generation.
struct VertexTable {
  // Each key is a hash of a vertex position's bits. A slot is live only when its stamp equals
  // generation, so bumping generation empties the table without touching its arrays.
  std::vector<u64> keys;
  std::vector<u32> stamps;
  std::vector<float> values;  // x, y, z per slot
  u32 generation = 0;
  u32 mask = 0;
};

// There are two sets: index 0 for mode 0 and index 1 for any other mode.
struct ModeBuffers {
  std::vector<GpuVertex> middle;
  std::vector<u8> vis;  // per triangle: 0 undecided or changed, 1 keep, 2 drop
  VertexTable table;
};
ModeBuffers g_mode[2];

// The motion estimate of one new draw, reused by later calls in the same frame.
struct CachedDraw {
  u8 valid, pure, step_present;
  float mdx, mdy;
  float m[6];
};
// Valid only for the same g_interp_frame, vertex counts and draw count. cache_check rebuilds it
// otherwise.
struct PairCache {
  u64 frame = 0;
  size_t new_verts = 0, old_verts = 0;
  std::vector<u8> tris;
  std::vector<CachedDraw> draws;
};
PairCache g_cache;

// Vertex offsets of triangles left at their new place, which snap_untouched visits afterwards.
std::vector<u32> g_untouched;
// Scratch buffers, kept across calls so they do not reallocate.
std::vector<float> g_tri_dx, g_tri_dy, g_points;
std::vector<u8> g_fit_keep;
std::vector<float> g_fit_res, g_fit_sel;

// Built from the exact bit patterns of x, y and z, so only bit-identical positions share a key,
// and +0 and -0 differ. u, v, q and colour play no part.
u64 vertex_key(const GpuVertex& v) {
  u32 bx, by, bz;
  memcpy(&bx, &v.x, 4);
  memcpy(&by, &v.y, 4);
  memcpy(&bz, &v.z, 4);
  return ((((u64)bx << 32) | by) * 0x9E3779B97F4A7C15ull) ^ bz;
}

// The slot holding key, or the free slot where it would go.
u32 table_slot(const VertexTable& t, u64 key) {
  // Linear probing stops at the first slot that is not stamped this generation or that holds the
  // same key. This needs a free slot, which table_reset ensures by sizing the table to at least
  // twice the vertex count.
  u32 i = (u32)((key >> 29) ^ (key >> 44) ^ key) & t.mask;
  while (t.stamps[i] == t.generation && t.keys[i] != key) i = (i + 1) & t.mask;
  return i;
}

bool table_read(const VertexTable& t, const GpuVertex& at, GpuVertex& out) {
  const u32 i = table_slot(t, vertex_key(at));
  // When the key is absent, out is left untouched.
  if (t.stamps[i] != t.generation) return false;
  out.x = t.values[i * 3];
  out.y = t.values[i * 3 + 1];
  out.z = t.values[i * 3 + 2];
  return true;
}

// The first triangle that moves a shared vertex fixes it for all later ones.
void table_join(VertexTable& t, const GpuVertex& at, GpuVertex& mid) {
  // A later triangle with a bit-identical vertex gets the stored x, y, z written into its middle
  // vertex. u, v, q and colour are never joined.
  const u64 key = vertex_key(at);
  const u32 i = table_slot(t, key);
  if (t.stamps[i] == t.generation) {
    mid.x = t.values[i * 3];
    mid.y = t.values[i * 3 + 1];
    mid.z = t.values[i * 3 + 2];
    return;
  }
  t.stamps[i] = t.generation;
  t.keys[i] = key;
  t.values[i * 3] = mid.x;
  t.values[i * 3 + 1] = mid.y;
  t.values[i * 3 + 2] = mid.z;
}

// The capacity is the smallest power of two of at least 64 that is no less than 2n; for example, n
// = 100 gives 256. The table only grows. When it is already big enough, the arrays are kept and
// the whole capacity is used.
void table_reset(VertexTable& t, size_t n) {
  size_t b = 64;
  while (b < 2 * n) b *= 2;
  if (t.stamps.size() < b) {
    t.keys.assign(b, 0);
    t.stamps.assign(b, 0);
    t.values.assign(b * 3, 0.0f);
    t.generation = 1;
    t.mask = (u32)b - 1;
    return;
  }
  t.mask = (u32)t.stamps.size() - 1;
  // On wrap-around, stamps are zeroed, because generation 0 would match every fresh slot.
  if (++t.generation == 0) {
    std::fill(t.stamps.begin(), t.stamps.end(), 0u);
    t.generation = 1;
  }
}

// Reorders v and returns the upper median for an even size: {1,5,2,8} gives index 2, which is 5. v
// must not be empty.
float median(std::vector<float>& v) {
  std::nth_element(v.begin(), v.begin() + (long)(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// A per-byte average with no carry between bytes: each byte is halved and the halves are added,
// plus 1 where both low bits are set. Bytes 3 and 5 give 1 + 2 + 1 = 4.
u32 mean_colour(u32 a, u32 b) { return ((a >> 1) & 0x7F7F7F7F) + ((b >> 1) & 0x7F7F7F7F) + (a & b & 0x01010101); }

// The weight is w = round(256t). For t = 0.25, w is 64, so bytes 0 and 200 give (0·192 + 200·64)
// >> 8 = 50. t = 0.5 takes the exact mean path instead.
u32 blend_colour(u32 a, u32 b, float t) {
  if (t == 0.5f) return mean_colour(a, b);
  const u32 w = (u32)lroundf(256 * t);
  u32 out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const u32 x = (a >> sh) & 0xFF, y = (b >> sh) & 0xFF;
    out |= (((x * (256 - w) + y * w) >> 8) & 0xFF) << sh;
  }
  return out;
}

float lerp(float a, float b, float t) { return t == 0.5f ? (a + b) * 0.5f : a + (b - a) * t; }

void apply(const float m[6], const GpuVertex& v, float& x, float& y) {
  x = m[0] * v.x + m[1] * v.y + m[2];
  y = m[3] * v.x + m[4] * v.y + m[5];
}

// Least squares over the kept point pairs (old x, y to new X, Y), solved from the normal equations
// by Cramer's rule. It needs at least 6 kept points, and it fails when the determinant is small
// against n³, as when all the points lie on one line.
bool fit_once(const std::vector<float>& p, const std::vector<u8>& keep, float out[6]) {
  double sxx = 0, sxy = 0, sx = 0, syy = 0, sy = 0, n = 0;
  double rx[3] = {0, 0, 0}, ry[3] = {0, 0, 0};
  for (size_t i = 0; i < keep.size(); i++) {
    if (!keep[i]) continue;
    const double x = p[i * 4], y = p[i * 4 + 1], X = p[i * 4 + 2], Y = p[i * 4 + 3];
    sxx += x * x, sxy += x * y, sx += x, syy += y * y, sy += y, n += 1;
    rx[0] += x * X, rx[1] += y * X, rx[2] += X;
    ry[0] += x * Y, ry[1] += y * Y, ry[2] += Y;
  }
  if (n < 6) return false;
  const double a[3][3] = {{sxx, sxy, sx}, {sxy, syy, sy}, {sx, sy, n}};
  auto det3 = [](const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double det = det3(a);
  if (std::fabs(det) < (n * n * n + 1) * 1e-6) return false;
  auto solve = [&](const double r[3], float* o) {
    for (int c = 0; c < 3; c++) {
      double m[3][3];
      memcpy(m, a, sizeof m);
      for (int row = 0; row < 3; row++) m[row][c] = r[row];
      o[c] = (float)(det3(m) / det);
    }
  };
  solve(rx, out);
  solve(ry, out + 3);
  return true;
}

// One call's state. s is the step scale, t the fraction between old and new, and D the
// displacement limit (max_disp times s).
struct Placement {
  Rec& o;
  Rec& n;
  u32 mode;
  PairTables& pt;
  const InterpSwitches& sw;
  ModeBuffers& buf;
  float s, t, D;
  bool use_cache;
  bool pan_valid = false;
  float pan_x = 0, pan_y = 0;

  GpuVertex& mid(size_t i) { return buf.middle[i]; }

  // Takes the first-vertex step of every paired, non-clearing draw with z ≥ 1000 and needs at
  // least 8 of them. The pan is set only when the median moves more than 0.5 on some axis, stays
  // within D, and at least 70% of steps lie within 1.5 of it: 7 of 10 passes, 6 fails.
  void global_pan() {
    if (sw.off(BIS_PAN)) return;
    std::vector<float> dx, dy;
    for (size_t k = 0; k < n.draws.size(); k++) {
      const s32 p = pt.partner[k];
      const DrawRecord& d = n.draws[k];
      if (p < 0 || d.ds.clear != 0 || first_vertex(n, d).z < 1000) continue;
      const GpuVertex &a = first_vertex(o, o.draws[(size_t)p]), &b = first_vertex(n, d);
      dx.push_back(b.x - a.x);
      dy.push_back(b.y - a.y);
    }
    const size_t cnt = dx.size();
    if (cnt < 8) return;
    // Unsorted copies, because median reorders the vectors it is given.
    const std::vector<float> sx = dx, sy = dy;
    std::vector<float> mxv = dx, myv = dy;
    const float mx = median(mxv), my = median(myv);
    size_t agree = 0;
    for (size_t i = 0; i < cnt; i++) agree += std::fabs(sx[i] - mx) <= 1.5f && std::fabs(sy[i] - my) <= 1.5f;
    if (std::fabs(mx) <= 0.5f && std::fabs(my) <= 0.5f) return;
    if (std::fabs(mx) > D || std::fabs(my) > D || 10 * agree < 7 * cnt) return;
    pan_valid = true;
    pan_x = mx;
    pan_y = my;
  }

  void cache_check() {
    const size_t tris = n.verts.size() / 3 + 1;
    if (g_cache.frame == g_interp_frame && g_cache.new_verts == n.verts.size() &&
        g_cache.old_verts == o.verts.size() && g_cache.tris.size() == tris && g_cache.draws.size() == n.draws.size())
      return;
    g_cache.tris.assign(tris, kNotComputed);
    g_cache.draws.assign(n.draws.size(), CachedDraw{});
    g_cache.frame = g_interp_frame;
    g_cache.new_verts = n.verts.size();
    g_cache.old_verts = o.verts.size();
  }

  // With flatuv on, untextured draws skip the u,v comparison.
  bool ignore_uv(const DrawRecord& d) const { return sw.flatuv && !textured(d); }

  // a is an offset into the old vertices and b into the new ones. Each vertex's u and v must
  // differ by no more than 2.
  bool uv_agree(const DrawRecord& d, size_t a, size_t b) const {
    if (ignore_uv(d)) return true;
    for (int i = 0; i < 3; i++) {
      const GpuVertex &x = o.verts[a + i], &y = n.verts[b + i];
      if (std::fabs(x.u - y.u) > 2 || std::fabs(x.v - y.v) > 2) return false;
    }
    return true;
  }

  // mdx and mdy are the median step. m maps old to new and defaults to identity plus that step.
  // pure means at least 90% of the points move by the median step.
  struct Motion {
    float mdx = 0, mdy = 0;
    float m[6] = {1, 0, 0, 0, 1, 0};
    bool pure = false;
  };

  // A cached estimate is reused, and its step is restored. Otherwise triangles are compared at
  // equal offsets only, up to the shorter draw, and pairs whose u,v disagree are skipped.
  Motion estimate(size_t k, size_t p) {
    Motion mo;
    const DrawRecord &d = n.draws[k], &q = o.draws[p];
    if (use_cache && g_cache.draws[k].valid) {
      const CachedDraw& c = g_cache.draws[k];
      mo.mdx = c.mdx;
      mo.mdy = c.mdy;
      memcpy(mo.m, c.m, sizeof mo.m);
      mo.pure = c.pure;
      if (c.step_present) n.step[k] = {mo.mdx, mo.mdy};
      return mo;
    }
    if (sw.off(BIS_FIT)) return mo;
    g_tri_dx.clear();
    g_tri_dy.clear();
    g_points.clear();
    for (u32 off = 0; off + 2 < d.count && off + 2 < q.count; off += 3) {
      if (!uv_agree(d, q.first + off, d.first + off)) continue;
      float sx = 0, sy = 0;
      for (int i = 0; i < 3; i++) {
        const GpuVertex &a = o.verts[q.first + off + i], &b = n.verts[d.first + off + i];
        sx += b.x - a.x;
        sy += b.y - a.y;
        g_points.insert(g_points.end(), {a.x, a.y, b.x, b.y});
      }
      g_tri_dx.push_back(sx / 3);
      g_tri_dy.push_back(sy / 3);
    }
    const bool stepped = !g_tri_dx.empty();
    if (stepped) {
      mo.mdx = median(g_tri_dx);
      mo.mdy = median(g_tri_dy);
      n.step[k] = {mo.mdx, mo.mdy};
      mo.m[2] = mo.mdx;
      mo.m[5] = mo.mdy;
    }
    const size_t pts = g_points.size() / 4;
    if (pts) {
      size_t agree = 0;
      for (size_t i = 0; i < pts; i++) {
        const float* p4 = &g_points[i * 4];
        agree += std::fabs(p4[2] - p4[0] - mo.mdx) + std::fabs(p4[3] - p4[1] - mo.mdy) <= 1.5f * s;
      }
      // For example, 30 points need 27 that agree.
      mo.pure = 9 * pts <= 10 * agree;
      float fit[6];
      if (interp_fit_affine(g_points, fit)) {
        size_t a = 0, b = 0;
        for (size_t i = 0; i < pts; i++) {
          const float* p4 = &g_points[i * 4];
          a += std::fabs(mo.mdx + p4[0] - p4[2]) + std::fabs(mo.mdy + p4[1] - p4[3]) <= 2;
          b += std::fabs(fit[0] * p4[0] + fit[1] * p4[1] + fit[2] - p4[2]) +
                   std::fabs(fit[3] * p4[0] + fit[4] * p4[1] + fit[5] - p4[3]) <=
               2;
        }
        // The affine fit replaces the translation only when it puts more points within 2 than the
        // translation does.
        if (a < b) memcpy(mo.m, fit, sizeof fit);
      }
    }
    // The result is cached even when no triangle pair agreed, and step_present then stops the step
    // from being restored.
    if (use_cache) {
      CachedDraw& c = g_cache.draws[k];
      c.valid = 1;
      c.pure = mo.pure;
      c.step_present = stepped;
      c.mdx = mo.mdx;
      c.mdy = mo.mdy;
      memcpy(c.m, mo.m, sizeof c.m);
    }
    return mo;
  }

  // Scroll state: a steady layer that jumps back against its previous step by
  // no more than its own extent (it wrapped around).
  struct Loop {
    bool on = false;
    float psx = 0, psy = 0, S = 0;
  };

  // Needs a pure step, a known old step and step before it, a steady history (the two differ by at
  // most 10%·P + 0.25), P ≥ 0.25, a step opposite the previous one, and S > 4s + 4P. Example with
  // s = 1: previous step (2,0), now (-62,0). The dot product is -124 and 62 > 12, so a draw 64
  // wide turns the loop on.
  Loop scroll_loop(size_t k, size_t p, const Motion& mo) const {
    Loop lp;
    lp.S = dist2d(mo.mdx, mo.mdy);
    if (sw.off(BIS_LOOP) || sw.noloop || !mo.pure || p >= o.step.size()) return lp;
    const StepPair ps = o.step[p];
    const StepPair pp = p < o.prev_step.size() ? o.prev_step[p] : StepPair{kUnknown, kUnknown};
    lp.psx = ps.first;
    lp.psy = ps.second;
    // !(x < 1e8f) also rejects NaN.
    if (!(ps.first < 1e8f) || !(pp.first < 1e8f)) return lp;
    const float P = dist2d(ps.first, ps.second);
    const bool steady = std::fabs(ps.first - pp.first) + std::fabs(ps.second - pp.second) <= 0.1f * P + 0.25f;
    if (!steady || P < 0.25f || ps.first * mo.mdx + ps.second * mo.mdy >= 0 || lp.S <= 4 * s + 4 * P) return lp;
    const DrawRecord& d = n.draws[k];
    for (u32 i = 0; i < d.count; i++)
      if (n.verts[d.first + i].q != 1) return lp;
    const Box b = draw_box(n, d);
    float E = std::max(b.w(), b.h());
    // A step longer than the draw itself is checked against the union of same-shaped draws with
    // the same texture in both recordings.
    if (lp.S > E) {
      Box u = b;
      auto add = [&](const Rec& r) {
        for (const DrawRecord& x : r.draws) {
          if (x.count != d.count || x.cull != d.cull || !rec_draw_equal_tex(x, d)) continue;
          const Box c = draw_box(r, x);
          u = Box{std::min(u.x0, c.x0), std::min(u.y0, c.y0), std::max(u.x1, c.x1), std::max(u.y1, c.y1)};
        }
      };
      add(n);
      add(o);
      E = std::max(u.w(), u.h());
    }
    lp.on = lp.S <= E;
    return lp;
  }

  // For an untouched triangle, visibility is decided from the new triangle alone.
  void set_vis_untouched(const DrawRecord& d, size_t v) {
    if (d.cull == 0) return;
    const GpuVertex* t = &n.verts[v];
    buf.vis[v / 3] = tri_visible(t[0], t[1], t[2], d.cull) ? 1 : 2;
  }

  // The draws joined through the shared-vertex table: neither flat (q == 1) nor z < 2, and not
  // sprites.
  bool table_draw(const DrawRecord& d) const {
    const GpuVertex& f = first_vertex(n, d);
    return !(f.q == 1 || f.z < 2) && !sprite_draw(d);
  }

  void join_triangle(size_t v) {
    for (int i = 0; i < 3; i++) table_join(buf.table, n.verts[v + i], mid(v + i));
  }

  // By default the triangle is queued for snap_untouched. With the BIS_SNAP bit set, its new
  // position goes straight into the table instead.
  void leave_untouched(size_t k, const DrawRecord& d, size_t v) {
    if (!sw.off(BIS_SNAP)) {
      if (pt.untouched[k] < 0xFFFF) pt.untouched[k]++;
      g_untouched.push_back((u32)v);
    } else if (table_draw(d)) {
      join_triangle(v);
    }
    set_vis_untouched(d, v);
  }

  // Every attribute is interpolated, and colour keeps the new value when keep_colour is set.
  // Visibility is 1 when the triangle shows both old and new, 2 when hidden in both, and 0 (cull
  // decides from the middle) when the two differ. A degenerate new triangle follows the old one.
  void move_triangle(const DrawRecord& d, size_t ov, size_t v, bool keep_colour) {
    for (int i = 0; i < 3; i++) {
      const GpuVertex &a = o.verts[ov + i], &b = n.verts[v + i];
      GpuVertex& m = mid(v + i);
      m.x = lerp(a.x, b.x, t);
      m.y = lerp(a.y, b.y, t);
      m.z = lerp(a.z, b.z, t);
      m.u = lerp(a.u, b.u, t);
      m.v = lerp(a.v, b.v, t);
      m.q = lerp(a.q, b.q, t);
      m.color = keep_colour ? b.color : blend_colour(a.color, b.color, t);
    }
    g_interp_stats.tris_interpolated++;
    if (table_draw(d)) join_triangle(v);
    if (d.cull == 0) return;
    const GpuVertex *A = &o.verts[ov], *B = &n.verts[v];
    const bool pv = tri_visible(A[0], A[1], A[2], d.cull);
    if (std::fabs(tri_area(B[0], B[1], B[2])) < 1e-6f) {
      buf.vis[v / 3] = pv ? 0 : 2;
      return;
    }
    const bool nv = tri_visible(B[0], B[1], B[2], d.cull);
    buf.vis[v / 3] = pv && nv ? 1 : (!pv && !nv ? 2 : 0);
  }

  // Sprite and stacked-piece pairs: positions only, triangle for triangle.
  void rule_paired_draw(size_t k, const DrawRecord& d, const DrawRecord& q) {
    // Triangles that move beyond the limit stay untouched. Only x, y, z are moved, so u, v and
    // colour keep their new values, and neither the table nor vis is written.
    const float limit = first_vertex(n, d).z < 1000 ? 44 * s : std::max(D, 80 * s);
    float motion = -1;
    for (u32 off = 0; off + 2 < d.count; off += 3) {
      g_interp_stats.tris_examined++;
      const size_t v = d.first + off;
      if (off + 2 >= q.count) continue;
      const size_t ov = q.first + off;
      float md = 0;
      for (int i = 0; i < 3; i++)
        md = std::max(md, dist2d(n.verts[v + i].x - o.verts[ov + i].x, n.verts[v + i].y - o.verts[ov + i].y));
      if (md > limit) {
        if (pt.untouched[k] < 0xFFFF) pt.untouched[k]++;
        g_untouched.push_back((u32)v);
        continue;
      }
      motion = std::max(motion, md);
      for (int i = 0; i < 3; i++) {
        const GpuVertex &a = o.verts[ov + i], &b = n.verts[v + i];
        mid(v + i).x = lerp(a.x, b.x, t);
        mid(v + i).y = lerp(a.y, b.y, t);
        mid(v + i).z = lerp(a.z, b.z, t);
      }
      g_interp_stats.tris_interpolated++;
    }
    if (motion >= 0) n.motion[k] = motion;
  }

  // The old triangle around the same offset that M maps best onto this one: -1 none.
  int triangle_search(const DrawRecord& d, const DrawRecord& q, u32 off, const Motion& mo, float& best) const {
    // Candidates alternate around off: c = 0 is the same triangle, c = 1 one back, c = 2 one
    // ahead, c = 3 two back, up to 12 either way. For example, c = 3 gives ooff = off - 6. The
    // search stops early once the cost falls below 0.75.
    best = 1e30f;
    int found = -1;
    for (int c = 0; c <= 24; c++) {
      const int64_t shift = c % 2 == 0 ? c / 2 : -(c + 1) / 2;
      const int64_t ooff = (int64_t)off + 3 * shift;
      if (ooff < 0 || ooff + 2 >= (int64_t)q.count) continue;
      const size_t ov = q.first + (size_t)ooff, v = d.first + off;
      if (!uv_agree(d, ov, v)) continue;
      float cost = 0;
      for (int i = 0; i < 3; i++) {
        float x, y;
        apply(mo.m, o.verts[ov + i], x, y);
        cost += std::fabs(x - n.verts[v + i].x) + std::fabs(y - n.verts[v + i].y);
      }
      if (cost < best) {
        best = cost;
        found = c;
      }
      if (best < 0.75f) break;
    }
    return found;
  }

  // The gates a matched triangle passes before it may move.
  bool gates(const DrawRecord& d, size_t ov, size_t v, float md, float L, float efit, float prevmotion,
             const Motion& mo, const Loop& lp) const {
    // Checked in order. A vertex moving beyond D on either axis rejects. A poor fit with md > (2L
    // + 6)s rejects: flat, s = 1, L = 10, efit 5 > 2 rejects md > 26. A draw that was still but
    // now jumps past T·s must match the global pan.
    const GpuVertex& f = first_vertex(n, d);
    const bool flat = f.q == 1;
    for (int i = 0; i < 3; i++)
      if (std::fabs(n.verts[v + i].x - o.verts[ov + i].x) > D || std::fabs(n.verts[v + i].y - o.verts[ov + i].y) > D)
        return false;
    const bool good_fit = !sw.off(BIS_FIT_QUALITY) && efit <= (flat ? 2 : 4) * s;
    if (!good_fit && md > (2 * L + 6) * s) return false;
    const float T = !flat ? 36.0f : (sw.off(BIS_FLAT_T12) ? 12.0f : 20.0f);
    const float tol = f.z < 1000 ? 1.5f : 16.0f;
    if (prevmotion < 1 && md > T * s) {
      const float dx = n.verts[v].x - o.verts[ov].x, dy = n.verts[v].y - o.verts[ov].y;
      if (!pan_valid || std::fabs(dx - pan_x) > tol * s || std::fabs(dy - pan_y) > tol * s) return false;
    }
    const GpuVertex* tv = &n.verts[v];
    const bool flat_sprite = d.count == 6 && tv[0].q == 1 && tv[1].q == 1 && tv[2].q == 1 && tv[0].z < 2;
    // A flat six-vertex sprite jumping more than 12s passes only when the jump matches the loop or
    // its previous motion, or when it is taller than 48.
    if (sw.off(BIS_SPRITE_JUMP) || !flat_sprite || md <= 12 * s || pan_valid) return true;
    if (!sw.noslide) {
      if (lp.on && dist2d(mo.mdx - lp.psx, mo.mdy - lp.psy) <= 0.3f * lp.S + 2) return true;
      if (!lp.on && std::fabs(prevmotion - md) <= 0.15f * md + 1) return true;
    }
    float y0 = 1e30f, y1 = -1e30f;
    for (u32 i = 0; i < 6 && i < d.count; i++) {
      y0 = std::min(y0, n.verts[d.first + i].y);
      y1 = std::max(y1, n.verts[d.first + i].y);
    }
    return y1 - y0 > 48;
  }

  // A wrapped scroll layer's triangle half its previous step ahead of its old place.
  bool loop_place(size_t k, const DrawRecord& d, u32 off, size_t ov, size_t v, const Motion& mo, const Loop& lp) {
    // Accepted only when the triangle moves rigidly (spread ≤ s) and with the draw's median step.
    float mx = 0, my = 0;
    for (int i = 0; i < 3; i++) {
      mx += n.verts[v + i].x - o.verts[ov + i].x;
      my += n.verts[v + i].y - o.verts[ov + i].y;
    }
    mx /= 3, my /= 3;
    float spread = 0;
    for (int i = 0; i < 3; i++)
      spread = std::max(spread, std::fabs(n.verts[v + i].x - o.verts[ov + i].x - mx) +
                                    std::fabs(n.verts[v + i].y - o.verts[ov + i].y - my));
    if (spread > s || std::fabs(mx - mo.mdx) + std::fabs(my - mo.mdy) > 2 * s + 0.05f * lp.S) return false;
    for (int i = 0; i < 3; i++) {
      // z, u, v and q stay at the old values. For example, previous step (2,0), s = 1 and t = 0.5
      // place x at old x + 1.
      GpuVertex m = o.verts[ov + i];
      m.x += lp.psx * s * t;
      m.y += lp.psy * s * t;
      m.color = blend_colour(o.verts[ov + i].color, n.verts[v + i].color, t);
      mid(v + i) = m;
    }
    g_interp_stats.tris_interpolated++;
    g_interp_stats.tris_loop++;
    const GpuVertex* A = &o.verts[ov];
    buf.vis[v / 3] = tri_visible(A[0], A[1], A[2], d.cull) ? 1 : 2;
    if (mode == 0 && sw.dumping(g_interp_frame))
      fprintf(stderr,
              "[idump2] cur %zu tri %u: laco de rolagem (salto %.1f,%.1f contra o passo anterior %.1f,%.1f): meio "
              "passo extrapolado%c",
              k, off / 3, mx, my, lp.psx, lp.psy, '\n');
    return true;
  }

  // For each triangle, a cached or searched candidate is tried first by loop placement, then by
  // the gates. Anything left is untouched. The largest md among gated triangles goes into
  // n.motion, which a later call reads from the old recording as prevmotion.
  void paired_draw(size_t k, size_t p) {
    const DrawRecord &d = n.draws[k], &q = o.draws[p];
    const float prevmotion = p < o.motion.size() ? o.motion[p] : kUnknown;
    const Motion mo = estimate(k, p);
    // The old step is kept so the next call's steadiness test can compare two steps.
    if (p < o.step.size()) n.prev_step[k] = o.step[p];
    const Loop lp = scroll_loop(k, p, mo);
    const GpuVertex& f = first_vertex(n, d);
    const bool keep_colour = !sw.off(BIS_KEEP_COLOUR) && sprite_draw(d) && textured(d) && f.z < 1;
    const bool dumping = mode == 0 && sw.dumping(g_interp_frame);
    // This comes after estimate, so rule-paired draws still record their step.
    if (pt.rule_paired[k]) {
      rule_paired_draw(k, d, q);
      return;
    }
    float motion = -1;
    for (u32 off = 0; off + 2 < d.count; off += 3) {
      g_interp_stats.tris_examined++;
      const size_t v = d.first + off;
      int c;
      float best = 1e30f;
      u8* cached = use_cache ? &g_cache.tris[v / 3] : nullptr;
      if (cached && *cached != kNotComputed) {
        c = *cached == kNoPartner ? -1 : *cached;
      } else {
        c = triangle_search(d, q, off, mo, best);
        // On a cache hit best stays at 1e30, a value only the dump prints.
        if (c < 0) best = 1e30f;
        if (cached) *cached = c < 0 ? kNoPartner : (u8)c;
      }
      if (dumping && c != 0)
        fprintf(stderr, "[idump2] cur %zu tri %u: E=(%.1f,%.1f) par %d custo %.1f (b0 %.1f,%.1f)\n", k, off / 3,
                mo.mdx, mo.mdy, c, best, n.verts[v].x, n.verts[v].y);
      float md = 0, L = 0;
      bool moved = false;
      if (c >= 0) {
        // Decodes the candidate index the same way triangle_search does.
        const int64_t shift = c % 2 == 0 ? c / 2 : -(c + 1) / 2;
        const size_t ov = q.first + (size_t)((int64_t)off + 3 * shift);
        float efit = 0;
        for (int i = 0; i < 3; i++) {
          const GpuVertex &a = o.verts[ov + i], &b = n.verts[v + i], &b2 = n.verts[v + (i + 1) % 3];
          md = std::max(md, dist2d(b.x - a.x, b.y - a.y));
          L = std::max(L, dist2d(b2.x - b.x, b2.y - b.y));
          float x, y;
          apply(mo.m, a, x, y);
          efit = std::max(efit, std::fabs(x - b.x) + std::fabs(y - b.y));
        }
        if (lp.on && loop_place(k, d, off, ov, v, mo, lp)) continue;
        motion = std::max(motion, md);
        if (gates(d, ov, v, md, L, efit, prevmotion, mo, lp)) {
          move_triangle(d, ov, v, keep_colour);
          moved = true;
        }
      }
      if (moved) continue;
      leave_untouched(k, d, v);
      if (dumping)
        fprintf(stderr, "[idump2] cur %zu tri %u: NAO interpolado (par %d, md %.1f, e %.1f, prev_disp %.1f)%c", k,
                off / 3, c, md, L, prevmotion, '\n');
    }
    if (motion >= 0) n.motion[k] = motion;
  }

  // Untouched triangles that are neither flat nor z < 2 take any position a moved triangle wrote
  // for a bit-identical vertex, so shared edges stay joined.
  void snap_untouched() {
    for (u32 v : g_untouched)
      for (u32 i = 0; i < 3; i++) {
        const GpuVertex& nv = n.verts[v + i];
        if (nv.q != 1 && nv.z >= 2) table_read(buf.table, nv, mid(v + i));
      }
  }

  void flat_report() {
    // At most one report per frame. It lists untextured, non-clearing draws of up to 96 vertices
    // with a box of at most 140 that overlaps x 0..480, and only those unpaired or with untouched
    // triangles.
    if (!g_flat_reports.empty() && g_flat_reports.back().frame == g_interp_frame) return;
    std::vector<ReportLine> lines;
    for (size_t k = 0; k < n.draws.size(); k++) {
      const DrawRecord& d = n.draws[k];
      const s32 p = pt.partner[k];
      if (d.count < 1 || d.count > 96 || textured(d) || d.ds.clear != 0 || (p >= 0 && pt.untouched[k] == 0)) continue;
      const Box b = draw_box(n, d);
      if (b.w() > 140 || b.h() > 140 || b.x1 < 0 || b.x0 > 480) continue;
      lines.push_back(ReportLine{p < 0 ? FLAT_UNMATCHED : FLAT_PAIRED, (u32)k, d.count / 3, (s32)d.count,
                                 (s32)pt.untouched[k], p, 0, 0, {b.x0, b.y0, b.w(), b.h()}, {}});
    }
    if (!lines.empty()) push_report(g_flat_reports, g_interp_frame, std::move(lines));
  }

  // The displacement the sprites around unpaired k agree on, (0, 0) when none.
  void neighbour_offset(size_t k, float& ox, float& oy) const {
    ox = oy = 0;
    const DrawRecord& d = n.draws[k];
    float dx[6], dy[6];
    int kept = 0;
    // Looks up to 3 draws either side that have a partner and the same vertex count. Steps of 4 or
    // less (summed axes) are ignored.
    for (int off = -3; off <= 3 && kept < 6; off++) {
      const int64_t kk = (int64_t)k + off;
      if (off == 0 || kk < 0 || (size_t)kk >= n.draws.size()) continue;
      const s32 p = pt.partner[(size_t)kk];
      const DrawRecord& nb = n.draws[(size_t)kk];
      if (p < 0 || nb.count != d.count) continue;
      const float x = first_vertex(n, nb).x - first_vertex(o, o.draws[(size_t)p]).x;
      const float y = first_vertex(n, nb).y - first_vertex(o, o.draws[(size_t)p]).y;
      if (std::fabs(x) + std::fabs(y) <= 4) continue;
      dx[kept] = x;
      dy[kept] = y;
      kept++;
    }
    for (int i = 0; i < kept; i++) {
      int match = 0;
      // match counts the step itself, so 2 means at least one other neighbour within 2 pixels. The
      // first such step wins.
      for (int j = 0; j < kept; j++) match += std::fabs(dx[j] - dx[i]) <= 2 && std::fabs(dy[j] - dy[i]) <= 2;
      if (match >= 2) {
        ox = dx[i];
        oy = dy[i];
        return;
      }
    }
  }

  void unpaired_draw(size_t k) {
    const DrawRecord& d = n.draws[k];
    const GpuVertex& f = first_vertex(n, d);
    float ox = 0, oy = 0;
    // A sliding sprite is placed at its new position minus (1 - t) of the offset, so at t = 0.5 it
    // sits half a step back.
    if (!sw.noslide && sprite_draw(d) && f.z < 1) neighbour_offset(k, ox, oy);
    const bool pan_move = pan_valid && sw.scroll && f.z >= 1000;
    const bool slide = ox != 0 || oy != 0;
    for (u32 i = 0; i < d.count; i++) {
      const GpuVertex& nv = n.verts[d.first + i];
      GpuVertex& m = mid(d.first + i);
      if (!pan_move && slide) {
        m.x = nv.x - (1 - t) * ox;
        m.y = nv.y - (1 - t) * oy;
        continue;
      }
      if (pan_move) {
        m.x = nv.x - (1 - t) * pan_x;
        m.y = nv.y - (1 - t) * pan_y;
      }
      // Large draws that are neither flat nor z < 2 take joined positions from the table, after
      // any pan shift.
      if (d.count > 12 && nv.q != 1 && nv.z >= 2) table_read(buf.table, nv, m);
    }
  }

  // A triangle is collapsed by moving its second and third vertices onto the first. This happens
  // when it is flagged 2, degenerate in the middle, or undecided and culled at its middle
  // position.
  void cull() {
    for (const DrawRecord& d : n.draws) {
      if (d.cull == 0 || d.count <= 2) continue;
      for (u32 off = 0; off + 2 < d.count; off += 3) {
        const size_t v = d.first + off;
        GpuVertex *a = &mid(v), *b = &mid(v + 1), *c = &mid(v + 2);
        const u8 flag = buf.vis[v / 3];
        const bool degenerate = std::fabs(tri_area(*a, *b, *c)) < 1e-6f;
        const bool collapse = flag == 2 || degenerate || (flag == 0 && !tri_visible(*a, *b, *c, d.cull));
        if (!collapse) continue;
        b->x = c->x = a->x;
        b->y = c->y = a->y;
      }
    }
  }

  void run() {
    // The middle buffer starts as the new vertices, so anything not placed stays where it is in
    // the new frame.
    buf.middle = n.verts;
    buf.vis.assign(n.verts.size() / 3 + 1, 0);
    // The pan comes first because the gates and unpaired_draw read it. Paired draws fill the table
    // before snap_untouched and unpaired_draw read it, and cull runs last on the final vis flags.
    global_pan();
    const size_t nc = n.draws.size();
    n.motion.assign(nc, kUnknown);
    n.step.assign(nc, StepPair{kUnknown, kUnknown});
    n.prev_step.assign(nc, StepPair{kUnknown, kUnknown});
    if (use_cache) cache_check();
    table_reset(buf.table, n.verts.size());
    g_untouched.clear();
    for (size_t k = 0; k < nc; k++)
      if (pt.partner[k] >= 0 && n.draws[k].ds.clear == 0) paired_draw(k, (size_t)pt.partner[k]);
    snap_untouched();
    if (mode == 0 && !getenv("HM_INTERP_NOAUDIT")) flat_report();
    for (size_t k = 0; k < nc; k++)
      if (pt.partner[k] < 0 && n.draws[k].ds.clear == 0) unpaired_draw(k);
    cull();
  }
};

}  // namespace

// Two passes. After fitting all points, those with a residual above max(2, 3 × median) are dropped
// and the rest are refitted. A median of 0.4 gives a limit of 2; a median of 1 gives 3.
bool interp_fit_affine(const std::vector<float>& points, float out[6]) {
  const size_t n = points.size() / 4;
  if (n < 6) return false;
  g_fit_keep.assign(n, 1);
  if (!fit_once(points, g_fit_keep, out)) return false;
  g_fit_res.resize(n);
  for (size_t i = 0; i < n; i++) {
    const float* p = &points[i * 4];
    g_fit_res[i] = std::fabs(out[0] * p[0] + out[1] * p[1] + out[2] - p[2]) +
                   std::fabs(out[3] * p[0] + out[4] * p[1] + out[5] - p[3]);
  }
  g_fit_sel = g_fit_res;
  const float m = median(g_fit_sel);
  const float limit = std::max(2.0f, 3 * m);
  for (size_t i = 0; i < n; i++) g_fit_keep[i] = g_fit_res[i] <= limit;
  return fit_once(points, g_fit_keep, out);
}

void interp_place_forget() { g_cache = PairCache{}; }

void interp_place_vertices(Rec& old_rec, Rec& new_rec, u32 mode, PairTables& pt) {
  const InterpSwitches& sw = interp_switches();
  // The cache is used only in mode 0, and not in self-test or with HM_INTERP_NOBCACHE.
  const bool use_cache = mode == 0 && !sw.nobcache && !sw.selftest;
  Placement pl{old_rec, new_rec, mode, pt, sw, g_mode[mode ? 1 : 0], g_step_scale, g_interp_t,
               sw.max_disp * g_step_scale, use_cache};
  pl.run();
}

const std::vector<GpuVertex>& interp_middle_vertices(u32 mode) { return g_mode[mode ? 1 : 0].middle; }
