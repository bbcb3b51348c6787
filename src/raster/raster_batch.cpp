// Batches: the row range and pixel estimate that decide banding, the lazy
// full decode of the current texture, primitive assembly and near-plane clipping.
#include "ge/vertex_decode.h"
#include "raster/raster_internal.h"

// Rows this thread may draw; INT_MIN and INT_MAX mean no limit. Only raster_band narrows them, and
// it restores both afterwards.
thread_local int t_band_y0 = INT_MIN;
thread_local int t_band_y1 = INT_MAX;

namespace {

// When set, each triangle that survives near clipping goes to this sink instead of
// raster_triangle; it is kept per thread.
thread_local TriSinkFn t_tri_sink = nullptr;

// Banding needs an estimated 6000 covered pixels and more than 7 rows; smaller batches are drawn
// on the calling thread.
constexpr double kBandMinPixels = 6000;
constexpr int kBandMinRows = 7;
// A w below this lies behind the near plane; clipped points sit exactly on it.
constexpr float kNearW = 1e-4f;

// Each band thread assembles the whole batch again, drawing only the rows of its band.
void raster_band(void* user, int row0, int row1) {
  t_band_y0 = row0;
  t_band_y1 = row1;
  raster_assemble(*static_cast<const RasterBatch*>(user));
  t_band_y0 = INT_MIN;
  t_band_y1 = INT_MAX;
}

void forward_triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, u8 flat) {
  if (t_tri_sink) t_tri_sink(a, b, c, flat);
  else raster_triangle(a, b, c, flat);
}

// Rounds to nearest: a = 10, b = 20, t = 0.25 gives 12.5 + 0.5, so 13.
u8 lerp_byte(u32 a, u32 b, float t) {
  return (u8)(int)((float)a + ((float)b - (float)a) * t + 0.5f);
}

// Called only for an edge that crosses kNearW, so wc and wn differ; wc = 1, wn = -1 gives t =
// 0.49995. w is set to kNearW outright so rounding cannot leave it behind the plane, and then the
// screen position is projected again.
RasterVertex clip_vertex(const RasterVertex& cur, const RasterVertex& next) {
  float wc = cur.clip[3], wn = next.clip[3];
  float t = (wc - kNearW) / (wc - wn);
  RasterVertex o = cur;
  for (int i = 0; i < 3; i++) o.clip[i] = cur.clip[i] + (next.clip[i] - cur.clip[i]) * t;
  o.clip[3] = kNearW;
  o.u = cur.u + (next.u - cur.u) * t;
  o.v = cur.v + (next.v - cur.v) * t;
  u32 color = 0;
  for (int i = 0; i < 4; i++) color |= (u32)lerp_byte(ch(cur.color, i), ch(next.color, i), t) << (8 * i);
  o.color = color;
  ge_viewport_project(o);
  return o;
}

}  // namespace

void raster_set_tri_sink(TriSinkFn sink) { t_tri_sink = sink; }

namespace {

enum class NearClip { kWhole, kDropped, kClipped };

// What the clipper makes of a triangle: kept whole, dropped (wholly behind the
// eye or beyond the far depth), or clipped at the near plane into the polygon
// out[0 .. *count - 1].
NearClip near_clip(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, RasterVertex out[4],
                   int* count) {
  // Only v0's flag is read; unprojected vertices are never clipped.
  if (!v0.projected) return NearClip::kWhole;
  if (v0.z > 65535.0f && v1.z > 65535.0f && v2.z > 65535.0f) return NearClip::kDropped;
  const RasterVertex* in[3] = {&v0, &v1, &v2};
  int inside = 0;
  // Written this way so that a NaN w counts as behind the plane.
  for (const RasterVertex* p : in) inside += (p->clip[3] - kNearW >= 0.0f);
  if (inside == 3) return NearClip::kWhole;
  if (inside == 0) return NearClip::kDropped;
  // Each vertex in front is kept, and each edge crossing the plane adds its crossing point: one
  // vertex in front yields 3 points, two yield 4. The n <= 3 check keeps writes inside out[4].
  int n = 0;
  for (int i = 0; i < 3; i++) {
    const RasterVertex& cur = *in[i];
    const RasterVertex& next = *in[(i + 1) % 3];
    bool cur_in = cur.clip[3] - kNearW >= 0.0f, next_in = next.clip[3] - kNearW >= 0.0f;
    if (cur_in) out[n++] = cur;
    if (cur_in != next_in && n <= 3) out[n++] = clip_vertex(cur, next);
  }
  *count = n;
  return n < 3 ? NearClip::kDropped : NearClip::kClipped;
}

// Starting from INT_MAX and INT_MIN, the first call sets both ends.
void add_rows(BboxAccum& acc, int first, int end) {
  if (first < acc.first_row) acc.first_row = first;
  if (end > acc.end_row) acc.end_row = end;
}

// The scissor's x2 and y2 are inclusive, hence the + 1. A box with y from 10.5 to 20.2 adds a
// height of 9.7 and rows 10 to 21, the end excluded. Overlapping primitives count twice.
void add_box(BboxAccum& acc, float minx, float maxx, float miny, float maxy) {
  float x1 = (float)acc.sc.x1, x2 = (float)acc.sc.x2 + 1.0f;
  float y1 = (float)acc.sc.y1, y2 = (float)acc.sc.y2 + 1.0f;
  float left = x1 > minx ? x1 : minx, right = x2 < maxx ? x2 : maxx;
  if (!(left < right)) return;  // a NaN coordinate counts as empty too
  float top = y1 > miny ? y1 : miny, bottom = y2 < maxy ? y2 : maxy;
  if (!(top < bottom)) return;
  acc.estimate += (double)(right - left) * (double)(bottom - top);
  add_rows(acc, floor_to_int(top), ceil_to_int(bottom));
}

}  // namespace

// Triangles go through the same near clipping as drawing, so one that would be dropped adds
// nothing; sprites pass no c.
void raster_bbox_accumulate(BboxAccum& acc, const RasterVertex& a, const RasterVertex& b, const RasterVertex* c) {
  float minx = a.x < b.x ? a.x : b.x, maxx = a.x > b.x ? a.x : b.x;
  float miny = a.y < b.y ? a.y : b.y, maxy = a.y > b.y ? a.y : b.y;
  if (c) {
    RasterVertex poly[4];
    int n = 0;
    switch (near_clip(a, b, *c, poly, &n)) {
      case NearClip::kDropped: return;
      case NearClip::kClipped:
        minx = maxx = poly[0].x;
        miny = maxy = poly[0].y;
        for (int i = 1; i < n; i++) {
          minx = std::fmin(minx, poly[i].x);
          maxx = std::fmax(maxx, poly[i].x);
          miny = std::fmin(miny, poly[i].y);
          maxy = std::fmax(maxy, poly[i].y);
        }
        // Its rows band over the whole scissor whatever its box says: the box is
        // measured from vertices whose float positions are millions of pixels out.
        add_rows(acc, acc.sc.y1, acc.sc.y2 + 1);
        add_box(acc, minx, maxx, miny, maxy);
        return;
      case NearClip::kWhole: break;
    }
    minx = c->x < minx ? c->x : minx;
    maxx = c->x > maxx ? c->x : maxx;
    miny = c->y < miny ? c->y : miny;
    maxy = c->y > maxy ? c->y : maxy;
  }
  add_box(acc, minx, maxx, miny, maxy);
}

void raster_assemble(const RasterBatch& b) {
  const RasterVertex* v = b.verts;
  int n = b.count;
  switch (b.type) {
    case PRIM_POINTS:
      for (int i = 0; i < n; i++) raster_line(v[i], v[i], 1);
      break;
    case PRIM_LINES:
      for (int i = 0; i + 1 < n; i += 2) raster_line(v[i], v[i + 1], b.flat);
      break;
    case PRIM_LINE_STRIP:
      for (int i = 0; i + 1 < n; i++) raster_line(v[i], v[i + 1], b.flat);
      break;
    case PRIM_TRIANGLES:
      for (int k = 0; k + 2 < n; k += 3) raster_clip_triangle(v[k], v[k + 1], v[k + 2], b.flat);
      break;
    case PRIM_TRIANGLE_STRIP:
      for (int i = 0; i + 2 < n; i++) {
        // Odd strip triangles swap their first two vertices so that all keep one winding, which
        // culling depends on.
        if (i & 1) raster_clip_triangle(v[i + 1], v[i], v[i + 2], b.flat);
        else raster_clip_triangle(v[i], v[i + 1], v[i + 2], b.flat);
      }
      break;
    case PRIM_TRIANGLE_FAN:
      for (int k = 1; k + 1 < n; k++) raster_clip_triangle(v[0], v[k], v[k + 1], b.flat);
      break;
    case PRIM_SPRITES:
      for (int i = 0; i + 1 < n; i += 2) raster_sprites(v[i], v[i + 1], b.through);
      break;
    default:
      break;
  }
}

void raster_clip_triangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, u8 flat) {
  RasterVertex out[4];
  int count = 0;
  switch (near_clip(v0, v1, v2, out, &count)) {
    case NearClip::kWhole: forward_triangle(v0, v1, v2, flat); return;
    case NearClip::kDropped: return;
    case NearClip::kClipped: break;
  }
  for (int k = 1; k + 1 < count; k++) {
    RasterVertex third = out[k + 1];
    // Flat triangles are drawn in their third vertex's colour, so each fan piece takes v2's colour
    // rather than an interpolated one.
    if (flat) third.color = v2.color;
    forward_triangle(out[0], out[k], third, flat);
  }
}

// Points and lines (types up to PRIM_LINE_STRIP) are never banded; other batches are measured
// first, then drawn whole or in bands.
void raster_batch(const RasterBatch& b) {
  if (b.type <= PRIM_LINE_STRIP) {
    raster_assemble(b);
    return;
  }
  // An empty batch leaves first_row > end_row, so the long long difference below is negative and
  // the batch is never banded.
  BboxAccum acc{ge_scissor_rect(), 0.0, INT_MAX, INT_MIN};
  const RasterVertex* v = b.verts;
  int n = b.count;
  switch (b.type) {
    case PRIM_TRIANGLES:
      for (int k = 0; k + 2 < n; k += 3) raster_bbox_accumulate(acc, v[k], v[k + 1], &v[k + 2]);
      break;
    case PRIM_TRIANGLE_STRIP:
      for (int k = 0; k + 2 < n; k++) raster_bbox_accumulate(acc, v[k], v[k + 1], &v[k + 2]);
      break;
    case PRIM_TRIANGLE_FAN:
      for (int k = 1; k + 1 < n; k++) raster_bbox_accumulate(acc, v[0], v[k], &v[k + 1]);
      break;
    case PRIM_SPRITES:
      for (int k = 0; k + 1 < n; k += 2) raster_bbox_accumulate(acc, v[k], v[k + 1], nullptr);
      break;
    default:
      break;
  }
  DecodedTexture* tex = g_raster.textured ? g_raster.tex : nullptr;
  // Textured area adds up across batches; once it reaches the texture's size, the whole texture is
  // decoded at once rather than block by block in raster_texel.
  if (tex && !tex->complete) {
    tex->area += acc.estimate;
    if (tex->area >= (double)tex->tw * tex->th) tex_decode_full(*tex);
  }
  if (raster_thread_count() > 1 && acc.estimate >= kBandMinPixels &&
      (long long)acc.end_row - acc.first_row > kBandMinRows) {
    raster_parallel_rows(acc.first_row, acc.end_row, raster_band, const_cast<RasterBatch*>(&b));
  } else {
    raster_assemble(b);
  }
}
