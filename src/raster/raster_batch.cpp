// Batches: the row range and pixel estimate that decide banding, the lazy
// full decode of the current texture, primitive assembly and near-plane clipping.
#include "ge/vertex_decode.h"
#include "raster/raster_internal.h"

thread_local int t_band_y0 = INT_MIN;
thread_local int t_band_y1 = INT_MAX;

namespace {

thread_local TriSinkFn t_tri_sink = nullptr;

constexpr double kBandMinPixels = 6000;
constexpr int kBandMinRows = 7;
constexpr float kNearW = 1e-4f;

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

u8 lerp_byte(u32 a, u32 b, float t) {
  return (u8)(int)((float)a + ((float)b - (float)a) * t + 0.5f);
}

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

// A vertex the near plane will clip away: its screen position says nothing about
// where the clipped triangle lands, which can lie wholly outside the box of the
// three vertices as they are.
bool behind_near_plane(const RasterVertex& v) { return v.projected && !(v.clip[3] - kNearW >= 0.0f); }

}  // namespace

void raster_bbox_accumulate(BboxAccum& acc, const RasterVertex& a, const RasterVertex& b, const RasterVertex* c) {
  float minx = a.x < b.x ? a.x : b.x, maxx = a.x > b.x ? a.x : b.x;
  float miny = a.y < b.y ? a.y : b.y, maxy = a.y > b.y ? a.y : b.y;
  if (c) {
    minx = c->x < minx ? c->x : minx;
    maxx = c->x > maxx ? c->x : maxx;
    miny = c->y < miny ? c->y : miny;
    maxy = c->y > maxy ? c->y : maxy;
  }
  float x1 = (float)acc.sc.x1, x2 = (float)acc.sc.x2 + 1.0f;
  float y1 = (float)acc.sc.y1, y2 = (float)acc.sc.y2 + 1.0f;
  if (c && (behind_near_plane(a) || behind_near_plane(b) || behind_near_plane(*c))) {
    minx = x1;  // the whole scissor rectangle
    maxx = x2;
    miny = y1;
    maxy = y2;
  }
  float left = x1 > minx ? x1 : minx, right = x2 < maxx ? x2 : maxx;
  if (!(left < right)) return;  // a NaN coordinate counts as empty too
  float top = y1 > miny ? y1 : miny, bottom = y2 < maxy ? y2 : maxy;
  if (!(top < bottom)) return;
  acc.estimate += (double)(right - left) * (double)(bottom - top);
  int first = floor_to_int(top), end = ceil_to_int(bottom);
  if (first < acc.first_row) acc.first_row = first;
  if (end > acc.end_row) acc.end_row = end;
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
  if (!v0.projected) {
    forward_triangle(v0, v1, v2, flat);
    return;
  }
  if (v0.z > 65535.0f && v1.z > 65535.0f && v2.z > 65535.0f) return;
  const RasterVertex* in[3] = {&v0, &v1, &v2};
  int inside = 0;
  for (const RasterVertex* p : in) inside += (p->clip[3] - kNearW >= 0.0f);
  if (inside == 3) {
    forward_triangle(v0, v1, v2, flat);
    return;
  }
  if (inside == 0) return;
  RasterVertex out[6];
  int count = 0;
  for (int i = 0; i < 3; i++) {
    const RasterVertex& cur = *in[i];
    const RasterVertex& next = *in[(i + 1) % 3];
    bool cur_in = cur.clip[3] - kNearW >= 0.0f, next_in = next.clip[3] - kNearW >= 0.0f;
    if (cur_in) out[count++] = cur;
    if (cur_in != next_in && count <= 3) out[count++] = clip_vertex(cur, next);
  }
  if (count < 3) return;
  for (int k = 1; k + 1 < count; k++) {
    RasterVertex third = out[k + 1];
    if (flat) third.color = v2.color;
    forward_triangle(out[0], out[k], third, flat);
  }
}

void raster_batch(const RasterBatch& b) {
  if (b.type <= PRIM_LINE_STRIP) {
    raster_assemble(b);
    return;
  }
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
