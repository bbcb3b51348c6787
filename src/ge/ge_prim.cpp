// The PRIM command: decoding of the batch, skip switches, the title's
// adjustments, the overlay and menu-mouse observers, and the routing to the
// software rasterizer (native frame, then the scaled frame when one is kept).
#include "ge/ge_prim.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "ge/draw_watchers.h"
#include "hle/kernel.h"
#include "ge/ge_state.h"
#include "ge/gpu_front.h"
#include "ge/gpu_targets.h"
#include "ge/vertex_decode.h"
#include "raster/raster_shared.h"
#include "runtime/guest_memory.h"
#include "runtime/host_helpers.h"
#include "runtime/pacing_clock.h"
#include "textures/hdfont.h"

namespace {

// Keeps the low 28 bits of a guest address: 0x48800000 becomes 0x08800000.
constexpr u32 kAddr28 = 0x0FFFFFFF;
// Inclusive bounds for texture_addr; textured draws inside them are dropped while
// loading_icon_skip_on holds.
constexpr u32 kLoadingIconStart = 0x088AD000, kLoadingIconEnd = 0x088AD000 + 26623;
// With GE_PRIM set, only the first 60 primitives of the process are printed outside the detail
// frames.
constexpr int kPrimLogFirst = 60;

// is() needs set, so an absent variable never matches frame 0.
struct FrameSetting {
  bool set = false;
  u64 frame = 0;
  bool is(u64 f) const { return set && frame == f; }
};

// strtoull reads a non-numeric value as frame 0.
FrameSetting frame_setting(const char* name) {
  FrameSetting s;
  if (const char* v = getenv(name)) {
    s.set = true;
    s.frame = strtoull(v, nullptr, 10);
  }
  return s;
}

// Every member reads the environment once, when settings() first builds this object.
struct PrimSettings {
  bool nodraw = getenv("GE_NODRAW") != nullptr;
  bool stop_set = false;
  unsigned long long stop_frame = 0;
  int stop_count = 0;
  bool prim_log = getenv("GE_PRIM") != nullptr;
  FrameSetting prim_frame = frame_setting("GE_PRIM_FRAME");
  FrameSetting texdump_frame = frame_setting("GE_TEXDUMP_FRAME");
  FrameSetting primtime_frame = frame_setting("GE_PRIMTIME_FRAME");
  bool keep_loading_icon = getenv("HM_LOADING_ICON") != nullptr;
  PrimSettings() {
    // The value is "frame:count", e.g. "120:3"; unless both fields parse, the stop stays off.
    if (const char* v = getenv("GE_PRIM_STOP"))
      stop_set = sscanf(v, "%llu:%d", &stop_frame, &stop_count) == 2;
  }
};

// A function-local static, so changes to the environment after the first primitive are ignored.
const PrimSettings& settings() {
  static const PrimSettings s;
  return s;
}

// Process-wide diagnostic state of the primitive handler.
struct PrimDiag {
  // Starts at a frame no counter reaches, so the first frame checked resets stop_drawn.
  u64 stop_frame_seen = ~0ull;
  int stop_drawn = 0;
  int logged = 0;
  bool texdump_requested = false;
  u64 texdump_frame = 0;
  std::set<u64> dumped;
  int loading_icon_skip = -1;  // decided at the first primitive
};
PrimDiag g_diag;

// The dump spans the target frame and the one after it.
bool in_texdump_frames(u64 frame) {
  return g_diag.texdump_requested && (frame == g_diag.texdump_frame || frame == g_diag.texdump_frame + 1);
}

// With GE_PRIM_STOP=100:5, frames 96 to 101 draw their first 5 primitives and skip the rest; the
// count restarts at each new frame and all other frames draw everything.
bool stopped_by_prim_stop(u64 frame) {
  const PrimSettings& s = settings();
  if (!s.stop_set) return false;
  if (frame != g_diag.stop_frame_seen) {
    g_diag.stop_frame_seen = frame;
    g_diag.stop_drawn = 0;
  }
  // Written as frame + 4 rather than stop_frame - 4 so that a stop frame below 4 does not wrap
  // around.
  if (frame + 4 < s.stop_frame || frame > s.stop_frame + 1) return false;
  if (g_diag.stop_drawn >= s.stop_count) return true;
  g_diag.stop_drawn++;
  return false;
}

// Bits 16 to 19 of one register become bits 24 to 27 above the low 24 bits of the other: 0x040000
// and 0x123456 give 0x04123456.
u32 texture_addr() {
  const u32* reg = g_ge_state.reg;
  return ((reg[0xA8] << 8) & 0x0F000000) | (reg[0xA0] & 0xFFFFFF);
}

// Decided once, at the first primitive: kept when HM_LOADING_ICON is set or another title runs.
bool loading_icon_skip_on() {
  if (g_diag.loading_icon_skip < 0)
    g_diag.loading_icon_skip = !settings().keep_loading_icon && game_id() == kSiblingSerial;
  return g_diag.loading_icon_skip != 0;
}

// Sizes other than 1 and 2 read 4 bytes; memcpy avoids unaligned loads and takes host byte order.
u32 read_index(u32 addr, u32 size) {
  const u8* p = ge_guest_ptr(addr & kAddr28);
  if (size == 1) return p[0];
  if (size == 2) {
    u16 v;
    memcpy(&v, p, 2);
    return v;
  }
  u32 v;
  memcpy(&v, p, 4);
  return v;
}

// The vertex's bytes, never read past its memory window: a vertex can be longer
// than the guard the pointer rule keeps, so a short window is copied into a
// zeroed buffer first.
const u8* vertex_bytes(u32 addr, u32 size, u8* buf) {
  u32 room = ge_window_room(addr);
  if (room > kGeGuardBytes && room >= size) return g_guest_base + addr;
  memset(buf, 0, kMaxVertexBytes);
  if (room > kGeGuardBytes) memcpy(buf, g_guest_base + addr, room);
  return buf;
}

// verts must already hold count entries. With 2-byte indices, index 5, a 20-byte vertex and vaddr
// 0x08800000, the vertex lies at 0x08800064.
void decode_batch(const VertexFormat& f, u32 count, std::vector<RasterVertex>& verts) {
  const u32 isz = vertex_index_size(f);
  const u32* reg = g_ge_state.reg;
  // Each size is a power of two from 4 bits: low bits 7 and bits 8 to 11 equal to 8 give 128 by
  // 256.
  const float tw = (float)(1u << (reg[0xB8] & 0xF)), th = (float)(1u << ((reg[0xB8] >> 8) & 0xF));
  u8 buf[kMaxVertexBytes];
  for (u32 j = 0; j < count; j++) {
    u32 addr = isz ? read_index(g_ge_state.iaddr + j * isz, isz) * f.size + g_ge_state.vaddr
                   : g_ge_state.vaddr + j * f.size;
    const u8* bytes = vertex_bytes(addr & kAddr28, f.size, buf);
    RasterVertex& v = verts[j];
    vertex_decode(v, bytes, f, f.col_off, f.tex_off, f.pos_off, f.wt_off);
    // Through-mode vertices keep u and v as decoded; the others are scaled by the texture size.
    if (!f.through) {
      v.u *= tw;
      v.v *= th;
    }
  }
}

struct Box {
  float x0, y0, x1, y1;
};
// Reads v[0] unconditionally, so n must be at least 1; the callers pass 2 or more.
Box bounds(const RasterVertex* v, int n) {
  Box b{v[0].x, v[0].y, v[0].x, v[0].y};
  for (int i = 1; i < n; i++) {
    b.x0 = fminf(b.x0, v[i].x);
    b.y0 = fminf(b.y0, v[i].y);
    b.x1 = fmaxf(b.x1, v[i].x);
    b.y1 = fmaxf(b.y1, v[i].y);
  }
  return b;
}

// 10.1 becomes 10 while 10.2 stays; 2.5 rounds to 3, but the 0.5 gap keeps 2.5.
float snap(float c) {
  float r = std::round(c);  // halves away from zero
  return std::fabs(c - r) <= 0.125f ? r : c;
}

// A screen rectangle drawn as a 4-vertex strip lands on whole pixels on the GPU.
void snap_rectangle(RasterBatch& b) {
  RasterVertex* v = b.verts;
  // Only non-through strips of exactly four vertices, all at one depth, qualify.
  if (b.through || b.type != PRIM_TRIANGLE_STRIP || b.count != 4) return;
  if (v[0].z != v[1].z || v[0].z != v[2].z || v[0].z != v[3].z) return;
  // Either vertex order of an axis-aligned rectangle is accepted: 0-2 and 1-3 sharing x, or 0-1
  // and 2-3.
  bool rect = (v[0].x == v[2].x && v[1].x == v[3].x && v[0].y == v[1].y && v[2].y == v[3].y) ||
              (v[0].x == v[1].x && v[2].x == v[3].x && v[0].y == v[2].y && v[1].y == v[3].y);
  if (!rect) return;
  for (int i = 0; i < 4; i++) {
    v[i].x = snap(v[i].x);
    v[i].y = snap(v[i].y);
  }
}

void observe_shapes(RasterBatch& b, bool textured) {
  const u32* reg = g_ge_state.reg;
  const u32 fb = ge_fb_norm(reg[0x9C]);
  RasterVertex* v = b.verts;
  // Every textured non-through 4-vertex strip is reported as an overlay rectangle, aligned or not.
  if (!b.through && b.type == PRIM_TRIANGLE_STRIP && b.count == 4 && textured) {
    Box r = bounds(v, 4);
    g_draw_watchers.overlay_rect(fb, r.x0, r.y0, r.x1, r.y1);
  }
  if (!b.through) return;
  // Through 2D textured sprites with tpsm 4 whose box starts at y 27.5 to 30.5, ends by y 50 and
  // starts at x 10 or less move up 1.25 pixels while hdfont is on.
  if (b.type == PRIM_SPRITES && textured && g_raster.tpsm == 4 && b.count >= 2 && hdfont_enabled()) {
    Box r = bounds(v, b.count);
    if (r.y0 >= 27.5f && r.y0 <= 30.5f && r.y1 <= 50.0f && r.x0 <= 10.0f)
      for (int i = 0; i < b.count; i++) v[i].y -= 1.25f;
  }
  if ((b.type == PRIM_TRIANGLE_STRIP || b.type == PRIM_SPRITES) && b.count >= 2) {
    Box r = bounds(v, b.count);
    // Boxes are reported only when both low bits of that register are set.
    if ((reg[0xD2] & 3) == 3) g_draw_watchers.overlay_box(fb, r.x0, r.y0, r.x1, r.y1);
    // A single sprite goes out with its corners, its u and v, the texture address and the second
    // vertex's colour; a longer even batch goes out only as its bounding box.
    if (b.type == PRIM_SPRITES && textured && b.count % 2 == 0 && g_draw_watchers.menus_watched()) {
      if (b.count == 2)
        g_draw_watchers.menu_sprite(fb, v[0].x, v[0].y, v[1].x, v[1].y, v[0].u, v[0].v, v[1].u, v[1].v,
                                    texture_addr(), v[1].color);
      else
        g_draw_watchers.menu_box(fb, r.x0, r.y0, r.x1, r.y1);
    }
  }
}

// Register fields are printed raw; vertex coordinates only for non-indexed batches, and each
// vertex only when with_vertices holds and there are at most 8.
void print_prim_line(u32 type, u32 count, const VertexFormat& f, const std::vector<RasterVertex>& verts,
                     bool with_vertices) {
  const u32* r = g_ge_state.reg;
  const bool tex = r[0x1E] & 1;
  fprintf(stderr,
          "[prim] type=%u n=%u vtype=%06x through=%d tex=%d fb=%08x/%u z=%08x/%u psm=%u clear=%x blend=%d/%03x "
          "scissor=%03x,%03x va=%08x",
          type, count, r[0x12], f.through, tex, ge_fb_norm(r[0x9C]), r[0x9D] & 0xFFFF, ge_fb_norm(r[0x9E]),
          r[0x9F] & 0xFFFF, r[0xD2], r[0xD3], r[0x21] & 1, r[0xDF], r[0xD4], r[0xD5], g_ge_state.vaddr);
  if (tex)
    fprintf(stderr,
            " tex=%08x tpsm=%u size=%06x tbw=%u func=%05x flt=%05x wrap=%03x clut=%06x mode=%06x lvl=%06x "
            "tbp1=%06x/%06x ts1=%04x",
            texture_addr(), r[0xC3], r[0xB8], r[0xA8] & 0xFFFF, r[0xC9], r[0xC6], r[0xC7], r[0xC5], r[0xC2], r[0xC8],
            r[0xA1], r[0xA9], r[0xB9]);
  fprintf(stderr, " ztest=%u/%u zmask=%u cull=%u/%u tmap=%03x light=%u atest=%u/%06x", r[0x23] & 1, r[0xDE] & 7,
          r[0xE7] & 1, r[0x1D] & 1, r[0x9B] & 1, r[0xC0] & 0x3FF, r[0x17] & 1, r[0x22] & 1, r[0xDB]);
  if (r[0x21] & 1) fprintf(stderr, " fix=%06x/%06x", r[0xE0], r[0xE1]);
  if (r[0x24] & 1) fprintf(stderr, " stencil=%06x/op%06x", r[0xDC], r[0xDD]);
  if (r[0xE8] || r[0xE9]) fprintf(stderr, " pmask=%06x/%02x", r[0xE8], r[0xE9] & 0xFF);
  if (!f.idx_fmt && verts.size() >= 2) {
    const RasterVertex &a = verts.front(), &b = verts.back();
    fprintf(stderr, " (%.0f,%.0f,%.0f)-(%.0f,%.0f,%.0f) col=%08x", a.x, a.y, a.z, b.x, b.y, b.z, b.color);
    if (with_vertices && verts.size() <= 8) {
      fprintf(stderr, "\n    v:");
      for (const RasterVertex& v : verts) fprintf(stderr, " (%.2f,%.2f uv %.4f,%.4f)", v.x, v.y, v.u, v.v);
    }
  }
  // The extra material and per-light line appears only when the bit printed as light is set, and
  // lists only the enabled lights of the four.
  if (r[0x17] & 1) {
    fprintf(stderr, "\n    luz: cmat=%u emc=%06x amc=%06x/%02x dmc=%06x smc=%06x alc=%06x/%02x spow=%.2f", r[0x53],
            r[0x54], r[0x55], r[0x58] & 0xFF, r[0x56], r[0x57], r[0x5C], r[0x5D] & 0xFF, ge_reg_float(r[0x5B]));
    for (int i = 0; i < 4; i++) {
      if (!(r[0x18 + i] & 1)) continue;
      fprintf(stderr, " | L%d tipo=%03x pos=(%.2f,%.2f,%.2f) amb=%06x dif=%06x spc=%06x", i, r[0x5F + i],
              ge_reg_float(r[0x63 + 3 * i]), ge_reg_float(r[0x64 + 3 * i]), ge_reg_float(r[0x65 + 3 * i]),
              r[0x8F + 3 * i], r[0x90 + 3 * i], r[0x91 + 3 * i]);
    }
  }
  fprintf(stderr, "\n");
}

void put_le32(u8* p, u32 v) { memcpy(p, &v, 4); }

// One 32-bit top-down BMP per texture and format, written once per process.
void dump_texture() {
  const RasterState& r = g_raster;
  // One entry per address and format, unique while tpsm stays below 256.
  const u64 key = (u64)r.taddr * 256 + r.tpsm;
  // The key is stored before the file opens, so a failed open is not retried later in the process.
  if (!g_diag.dumped.insert(key).second) return;
  char path[64];
  // Needs an existing gen directory; fopen fails otherwise and nothing is written.
  snprintf(path, sizeof path, "gen/tex_%08x_%u_%ux%u.bmp", r.taddr, r.tpsm, r.tw, r.th);
  FILE* f = fopen(path, "wb");
  if (!f) return;
  const u32 image = r.tw * r.th * 4;
  // 14-byte file header plus 40-byte info header: data offset 54, one plane, 32 bits per pixel, no
  // compression.
  u8 h[54] = {'B', 'M'};
  put_le32(h + 2, 54 + image);
  put_le32(h + 10, 54);
  put_le32(h + 14, 40);
  put_le32(h + 18, r.tw);
  // A negative height tells readers the rows run top-down, matching the loop order.
  put_le32(h + 22, (u32)-(s32)r.th);
  h[26] = 1;
  h[28] = 32;
  put_le32(h + 34, image);
  fwrite(h, 1, sizeof h, f);
  std::vector<u8> row(r.tw * 4);
  for (u32 y = 0; y < r.th; y++) {
    for (u32 x = 0; x < r.tw; x++) {
      u32 c = texel_fetch(x, y);  // in range on both axes, so clamping and wrapping agree
      u8* p = &row[x * 4];
      // BMP pixels are stored as blue, green, red, alpha, so the texel's low byte goes third:
      // 0xFF0000FF becomes opaque red.
      p[0] = (c >> 16) & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = c & 0xFF;
      p[3] = c >> 24;
    }
    fwrite(row.data(), 1, row.size(), f);
  }
  fclose(f);
}

// Only without the GPU, at a scale of 2 or more, with framebuffer format 3, and only for a
// framebuffer the display shows.
bool scaled_pass_due() {
  if (gpu_on || res_scale < 2 || g_raster.fb_format != 3) return false;
  return display_fb_shown(ge_fb_norm(g_ge_state.reg[0x9C]));
}

}  // namespace

bool ctl_nodraw = false;
bool ctl_texdump_pending = false;

// Decodes the vertices of one PRIM word (type in bits 16 to 18, count in the low 16 bits), moves
// the vertex or index address past them, then sets raster state, lets the observers see the batch
// and routes it.
void ge_prim(u32 data) {
  // Counted even for empty or skipped batches; finish_outermost_run compares this count with
  // g_prims_at_submit.
  g_prim_count++;
  const PrimSettings& s = settings();
  const u32* reg = g_ge_state.reg;
  const VertexFormat f = vertex_format(reg[0x12]);
  const u32 type = (data >> 16) & 7, count = data & 0xFFFF;
  const u64 frame = current_frame();
  const bool icon_skip = loading_icon_skip_on();

  if (ctl_texdump_pending) {
    ctl_texdump_pending = false;
    g_diag.texdump_requested = true;
    // The request aims at the next frame, so the dump starts with a whole frame.
    g_diag.texdump_frame = frame + 1;
    fprintf(stderr, "[ctl] texdump: alvo quadro %llu\n", (unsigned long long)g_diag.texdump_frame);
  }
  // Skipped batches are neither decoded nor drawn, but their addresses still advance below.
  const bool skipped = s.nodraw || ctl_nodraw || stopped_by_prim_stop(frame);
  const bool detail_frame = s.prim_frame.is(frame) || in_texdump_frames(frame);
  bool dump = detail_frame;
  if (!dump && s.prim_log && g_diag.logged < kPrimLogFirst) {
    g_diag.logged++;
    dump = true;
  }
  // An empty batch advances nothing and draws nothing.
  if (count == 0) {
    if (dump) print_prim_line(type, count, f, {}, false);
    return;
  }
  const u32 isz = vertex_index_size(f);
  std::vector<RasterVertex> verts;
  if (!skipped) {
    verts.resize(count);
    decode_batch(f, count, verts);
  }
  if (dump) print_prim_line(type, count, f, verts, detail_frame);
  // Advancing even when skipped keeps the next PRIM reading from where this batch ends.
  if (isz)
    g_ge_state.iaddr += count * isz;
  else
    g_ge_state.vaddr += count * f.size;
  if (skipped) return;

  const bool textured = reg[0x1E] & 1;
  // Runs after the address advance, so dropping the draw leaves the command stream in step.
  if (icon_skip && textured) {
    u32 t = texture_addr();
    if (t >= kLoadingIconStart && t <= kLoadingIconEnd) return;
  }
  RasterBatch batch{(s32)type, (s32)count, verts.data(), (u8)(reg[0x50] == 0), f.through};
  // 0 turns culling off; otherwise the direction bit gives 1 or 2.
  g_cull_mode = (f.through || !(reg[0x1D] & 1)) ? 0 : (reg[0x9B] & 1) + 1;
  raster_setup_state(textured);
  // Comes after raster_setup_state because dump_texture reads the texture fields it fills in
  // g_raster.
  if (textured && (s.texdump_frame.is(frame) || in_texdump_frames(frame))) dump_texture();

  // Snapping only happens for GPU drawing; the software path gets the vertices unchanged.
  if (gpu_on) snap_rectangle(batch);
  observe_shapes(batch, textured);

  // The two spans printed as nat and sh time the routed draw and the scaled pass.
  const double t0 = qpc_now_us();
  gpu_route_batch(batch);
  const double t1 = qpc_now_us();
  if (scaled_pass_due()) res_scaled_pass(batch);
  const double t2 = qpc_now_us();
  if (s.primtime_frame.is(frame)) {
    const RasterState& r = g_raster;
    fprintf(stderr,
            "[pt] type=%u n=%u through=%d tex=%d blend=%d/%03x atest=%d zt=%d st=%d tpsm=%u lin=%d tw=%u nat=%.0f "
            "sh=%.0f us\n",
            type, count, batch.through, r.textured, r.blend, reg[0xDF] & 0xFFF, r.atest, r.ztest, r.stest, r.tpsm,
            r.tlinear, r.tw, t1 - t0, t2 - t1);
  }
}
