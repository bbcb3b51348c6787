/*
 * Recognises glyph-shaped rectangles in a 4-bit font texture and draws them into an atlas four
 * times its size. hdfont_store_glyph keeps each distinct glyph once, adds it to every per-size
 * crop index already built, and asks the renderer once per code point. hdfont_match_texture keeps
 * one record per texture key, and match_rect handles each rectangle in turn. Unchanged rectangles
 * are skipped. Each changed one is cleared, then gets either the large rendering of a matching
 * glyph or a smooth enlargement of its own texels. upload then sends the changed box or a whole
 * new texture. All of this state lives in the global g_hdfont.
 */
#include "textures/hdfont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gfx_record.h"
#ifdef _WIN32
#include "hle/font.h"
#endif

namespace {

// Largest rectangle or glyph side handled; it also keeps every side within the 8 bits size_key
// gives it.
constexpr int kMaxCell = 64;
constexpr int kMaxTexture = 1024;
constexpr int kScale = 4;
constexpr int kGlyphLines = 4;
constexpr int kMissLines = 6;
constexpr u64 kStatsEvery = 100;
// Start of the dirty box's minimum corner, so the first region that grows the box replaces it.
constexpr s32 kEmptyBoxMin = 1 << 30;

bool font_debug() {
  static const bool on = getenv("HM_FONT_DBG") != nullptr;
  return on;
}

bool leak_atlases() {
  static const bool on = getenv("HM_HDF_LEAK") != nullptr;
  return on;
}

bool in_cell_range(int v) { return v >= 1 && v <= kMaxCell; }

// The bounding box of the nonzero bytes of a w x h cell; w = 0 when all are zero.
struct Crop {
  s32 x = 0, y = 0, w = 0, h = 0;
};

// Scans every texel; a single nonzero texel at (2, 3) gives {2, 3, 1, 1}, and none leaves x1 at -1
// and returns an all-zero Crop.
Crop crop_of(const u8* cell, s32 w, s32 h) {
  s32 x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (s32 y = 0; y < h; y++)
    for (s32 x = 0; x < w; x++)
      if (cell[y * w + x]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Hashes the crop's size and rows but not its position, so a glyph matches wherever it sits in its
// cell; the offset goes in the index entry instead.
u64 crop_hash(const u8* cell, s32 cell_w, const Crop& c) {
  u64 s = hd_hash_byte(kHdHashSeed, u8(c.w));
  s = hd_hash_byte(s, u8(c.h));
  for (s32 y = 0; y < c.h; y++) s = hd_hash(s, cell + (c.y + y) * cell_w + c.x, size_t(c.w));
  return s;
}

u32 size_key(s32 w, s32 h) { return u32(w) << 8 | u32(h); }

// Draws glyph g into a zeroed w x h cell (first texel at x - 1, y - 1) and
// indexes its crop; an empty cell indexes nothing.
void index_glyph(u32 g, s32 w, s32 h, HdSizeIndex* index) {
  const HdGlyphRec& glyph = g_hdfont.glyphs[g];
  std::vector<u8> cell(size_t(w * h), 0);
  for (s32 j = 0; j < glyph.height; j++)
    for (s32 i = 0; i < glyph.width; i++) {
      // The -1 puts a glyph stored at x = 1 into column 0; texels outside the cell are dropped.
      const int64_t x = int64_t(glyph.x) - 1 + i, y = int64_t(glyph.y) - 1 + j;  // any position the caller gave
      if (x >= 0 && x < w && y >= 0 && y < h) cell[size_t(y * w + x)] = glyph.texels[size_t(j * glyph.width + i)];
    }
  const Crop c = crop_of(cell.data(), w, h);
  if (c.w == 0) return;
  (*index)[crop_hash(cell.data(), w, c)] = {g, c.x, c.y};
}

// Builds the index for a cell size from all stored glyphs the first time that size is asked for;
// later glyphs reach it through hdfont_store_glyph.
HdSizeIndex& size_index(s32 w, s32 h) {
  auto it = g_hdfont.sizes.find(size_key(w, h));
  if (it != g_hdfont.sizes.end()) return it->second;
  HdSizeIndex& index = g_hdfont.sizes[size_key(w, h)];
  for (u32 g = 0; g < g_hdfont.glyphs.size(); g++) index_glyph(g, w, h, &index);
  return index;
}

// Tries at most once per code point; a failed or short rendering is kept as width 0, which
// match_rect treats as no rendering.
void render_once(u32 code_point) {
  HdRender& r = g_hdfont.renders[code_point];
  if (r.attempted) return;
  r.attempted = true;
  if (!g_hdfont_renderer || !g_hdfont_renderer(code_point, &r.width, &r.height, &r.top, &r.coverage) ||
      r.width <= 0 || r.height <= 0 || r.coverage.size() < size_t(r.width) * size_t(r.height)) {
    r.width = r.height = 0;
    r.coverage.clear();
  }
}

// White RGB with the coverage as alpha, in the atlas's 0xAABBGGRR layout.
u32 white(u32 alpha) { return 0x00FFFFFFu + (alpha << 24); }

// The part of the atlas a rectangle owns.
struct Region {
  s32 x0, y0, x1, y1;
};

void clear_region(HdTexRec& rec, const Region& r) {
  const s32 stride = rec.width * kScale;
  for (s32 y = r.y0; y < r.y1; y++) std::fill_n(rec.atlas.begin() + (y * stride + r.x0), r.x1 - r.x0, 0u);
}

void place_render(HdTexRec& rec, const Region& region, const HdRect& rect, const Crop& crop, const HdGlyphRec& g,
                  const HdIndexEntry& m, const HdRender& r) {
  // Centres the rendering on the glyph's centre, shifted by how far this crop sits from the
  // glyph's own crop; for g.x = 1, width 8, equal crops and a 30-wide rendering, floor(16 - 15 +
  // 0.5) = 1 atlas texel right of the region's left edge.
  const s32 left = kScale * rect.x1 +
                   s32(std::floor((g.x - 1 + g.width * 0.5 + crop.x - m.crop_x) * kScale - r.width * 0.5 + 0.5));
  // Puts the rendering's baseline at the glyph's top bearing below its row, scaled, minus the
  // rendering's own top.
  const s32 top = kScale * rect.y1 + s32(std::floor(kScale * (g.top + g.y + crop.y - m.crop_y - 1) - r.top + 0.5));
  const s32 stride = rec.width * kScale;
  for (s32 j = 0; j < r.height; j++) {
    const s32 y = top + j;
    // Clipping to the region keeps a rendering from spilling into a neighbouring rectangle's part
    // of the atlas.
    if (y < region.y0 || y >= region.y1) continue;
    for (s32 i = 0; i < r.width; i++) {
      const s32 x = left + i;
      const u8 c = r.coverage[size_t(j * r.width + i)];
      if (c && x >= region.x0 && x < region.x1) rec.atlas[size_t(y * stride + x)] = white(c);
    }
  }
}

// Bilinear enlargement of the rectangle's own texels into its region.
void enlarge(HdTexRec& rec, const Region& region, const std::vector<u8>& texels, s32 w, s32 h) {
  const s32 stride = rec.width * kScale;
  auto at = [&](s32 x, s32 y) {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return float(texels[size_t(y * w + x)]);
  };
  for (s32 Y = 0; Y < h * kScale; Y++) {
    // Sample centres in source texels: Y = 0 gives -0.375, so y0 = -1 and fy = 0.625, and the
    // clamp in at reads row 0 for both.
    const float sy = (Y + 0.5f) * 0.25f - 0.5f;
    const s32 y0 = s32(std::floor(sy));
    const float fy = sy - float(y0);
    for (s32 X = 0; X < w * kScale; X++) {
      const float sx = (X + 0.5f) * 0.25f - 0.5f;
      const s32 x0 = s32(std::floor(sx));
      const float fx = sx - float(x0);
      const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
      const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
      const float value = top + (bottom - top) * fy;
      // Texels run 0..15, so times 17 maps 15 to 255; zero alpha is skipped because the region was
      // already cleared.
      const u32 alpha = std::min(255u, u32(value * 17.0f + 0.5f));
      if (alpha) rec.atlas[size_t((region.y0 + Y) * stride + region.x0 + X)] = white(alpha);
    }
  }
}

void log_miss(const HdRect& r, const std::vector<u8>& texels, s32 w, const Crop& c) {
  // Prints only with HM_FONT_DBG set, and only the first kMissLines misses.
  if (!font_debug() || g_hdfont.miss_lines >= kMissLines) return;
  g_hdfont.miss_lines++;
  fprintf(stderr, "[hdfont] SEM par: ret (%d,%d)-(%d,%d) recorte %dx%d\n", r.x1, r.y1, r.x2, r.y2, c.w, c.h);
  for (s32 y = 0; y < c.h; y++) {
    fputs("   ", stderr);
    for (s32 x = 0; x < c.w; x++) fprintf(stderr, "%x", texels[size_t((c.y + y) * w + c.x + x)]);
    fputc('\n', stderr);
  }
}

void reset_record(HdTexRec& rec, s32 width, s32 height) {
  // A record of another size keeps nothing of its old atlas; its texture goes
  // too, or every size change would leave one behind on the GPU.
  if (rec.tex && !leak_atlases()) gpu_tex_free_deferred(rec.tex);
  // Also drops the rectangle cache, so every rectangle is drawn again into the new atlas.
  rec = HdTexRec{};
  rec.width = width;
  rec.height = height;
  rec.atlas.assign(size_t(width * kScale) * size_t(height * kScale), 0u);
}

// One rectangle into the atlas; grows the dirty box when it changed.
void match_rect(HdTexRec& rec, const HdTexView& view, HdRect r, Region* box) {
  // Clamps the corners to the texture before the empty and size tests.
  r.x1 = std::max(r.x1, 0);
  r.y1 = std::max(r.y1, 0);
  r.x2 = std::min(r.x2, view.width);
  r.y2 = std::min(r.y2, view.height);
  // Corners come from the guest: an empty rectangle goes before its sides are
  // computed, which then lie within the texture.
  if (r.x2 <= r.x1 || r.y2 <= r.y1) return;
  const s32 w = r.x2 - r.x1, h = r.y2 - r.y1;
  // Sides above kMaxCell leave the atlas untouched for this rectangle.
  if (!in_cell_range(w) || !in_cell_range(h)) return;
  std::vector<u8> texels(size_t(w * h));
  for (s32 y = 0; y < h; y++)
    for (s32 x = 0; x < w; x++) texels[size_t(y * w + x)] = hd_texel(view, r.x1 + x, r.y1 + y);
  // The width goes into the top byte so equal bytes in cells of different shape hash apart.
  const u64 content = hd_hash(kHdHashSeed, texels.data(), texels.size()) ^ (u64(w) << 56);
  // After clamping, every corner is at most kMaxTexture, so each fits in its 16 bits.
  const u64 key = u64(r.x1) << 48 | u64(r.y1) << 32 | u64(r.x2) << 16 | u64(r.y2);
  auto cached = rec.rects.find(key);
  if (cached != rec.rects.end() && cached->second == content) return;
  rec.rects[key] = content;

  // Dirty is set before any early return below, so an emptied rectangle still gets uploaded.
  rec.dirty = true;
  const Region region{kScale * r.x1, kScale * r.y1, kScale * r.x2, kScale * r.y2};
  box->x0 = std::min(box->x0, region.x0);
  box->y0 = std::min(box->y0, region.y0);
  box->x1 = std::max(box->x1, region.x1);
  box->y1 = std::max(box->y1, region.y1);
  clear_region(rec, region);

  const Crop crop = crop_of(texels.data(), w, h);
  if (crop.w == 0) return;
  const HdSizeIndex& index = size_index(w, h);
  auto hit = index.find(crop_hash(texels.data(), w, crop));
  if (hit != index.end()) {
    const HdGlyphRec& g = g_hdfont.glyphs[hit->second.glyph];
    const HdRender& render = g_hdfont.renders[g.code_point];
    // A glyph whose rendering failed falls through and is enlarged, counting as unmatched.
    if (render.width >= 1) {
      g_hdfont.matched++;
      // Once any rectangle matches, the record stays qualified until a size change resets it.
      rec.qualified = true;
      place_render(rec, region, r, crop, g, hit->second, render);
      return;
    }
  }
  g_hdfont.unmatched++;
  log_miss(r, texels, w, crop);
  enlarge(rec, region, texels, w, h);
}

void log_stats(u32 key, const HdTexRec& rec) {
  const u64 total = g_hdfont.matched + g_hdfont.unmatched;
  // Prints at most once per kStatsEvery new rectangles, and only with HM_FONT_DBG set.
  if (!font_debug() || total - g_hdfont.stats_total < kStatsEvery) return;
  g_hdfont.stats_total = total;
  fprintf(stderr, "[hdfont] retangulos: %llu com glifo HD, %llu sem; glifos guardados %zu; atlas %08x %s\n",
          (unsigned long long)g_hdfont.matched, (unsigned long long)g_hdfont.unmatched, g_hdfont.glyphs.size(), key,
          rec.qualified ? "qualificado" : "nao");
}

// The texture to draw with: the atlas updated in place where the back-end can,
// else created anew.
u32 upload(HdTexRec& rec, const Region& box) {
  // An unqualified record yields 0, so the original texture is drawn, though its atlas is still
  // kept up to date.
  if (!rec.qualified) return 0;
  if (!rec.dirty && rec.tex) return rec.tex;
  const s32 stride = rec.width * kScale;
  // Updates in place only when the box is non-empty and the back-end accepts it; otherwise it
  // uploads the whole atlas as a new texture.
  if (rec.tex && box.x1 > box.x0 && box.y1 > box.y0 &&
      gpu_tex_update(rec.tex, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, rec.atlas.data(), stride)) {
    rec.dirty = false;
    return rec.tex;
  }
  const u32 fresh = gpu_tex_create(stride, rec.height * kScale, rec.atlas.data(), 0);
  // On failure the old texture stays and dirty stays set, so the next call tries again.
  if (!fresh) return rec.tex;
  if (rec.tex && !leak_atlases()) gpu_tex_free_deferred(rec.tex);
  rec.tex = fresh;
  rec.dirty = false;
  return fresh;
}

}  // namespace

#ifdef _WIN32
HdRenderFn g_hdfont_renderer = font_render_glyph_hd;
#else
HdRenderFn g_hdfont_renderer = nullptr;
#endif
HdFontState g_hdfont;

// XOR then multiply by the 64-bit FNV prime.
u64 hd_hash_byte(u64 state, u8 byte) { return (state ^ byte) * 0x100000001B3ull; }

u64 hd_hash(u64 state, const u8* bytes, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    u64 c = 0;
    // Builds the word with bytes[i] as its lowest byte, so the hash is the same on any host byte
    // order.
    for (int b = 7; b >= 0; b--) c = c << 8 | bytes[i + size_t(b)];
    state = (state ^ c) * 0x9E3779B97F4A7C15ull;
    state ^= state >> 32;
  }
  for (; i < n; i++) state = hd_hash_byte(state, bytes[i]);
  return state;
}

u8 hd_texel(const HdTexView& t, s32 u, s32 v) {
  if (u < 0 || v < 0 || u >= t.width || v >= t.height) return 0;
  const u64 uu = u64(u), vv = u64(v);
  // Swizzled: blocks 16 bytes wide and 8 rows tall, 128 bytes each; u = 40, v = 10 gives
  // band_bytes + 2 * 16 + 1 * 128 + 4.
  const u64 byte = t.swizzled ? u64(t.band_bytes) * (vv / 8) + (vv % 8) * 16 + (uu / 32) * 128 + (uu / 2 % 16)
                              : vv * t.row_bytes + uu / 2;
  if (byte >= t.size) return 0;
  const u8 b = t.data[byte];
  // Even u is the low nibble, odd u the high.
  return (u & 1) ? u8(b >> 4) : u8(b & 15);
}

bool hdfont_enabled() {
  // The variable is read once; when it is absent, the overlay follows the original-textures
  // setting.
  static const char* const setting = getenv("HM_HDFONT");
  if (setting) return atoi(setting) != 0;
  return !g_keep_original_textures();
}

void hdfont_store_glyph(u32 code_point, int x, int y, int top, const u8* texels, int width, int height) {
  if (!in_cell_range(width) || !in_cell_range(height)) return;
  const size_t n = size_t(width) * size_t(height);
  u64 key = kHdHashSeed;
  for (int i = 0; i < 4; i++) key = hd_hash_byte(key, u8(code_point >> (8 * i)));
  key = hd_hash(key, texels, n);
  // The key covers the code point, texels, width and the low byte of x and y; adding 64 maps
  // -64..191 onto 0..255.
  key ^= u64(u32(width)) << 56 ^ u64((u32(y) + 64) & 0xFF) << 48 ^ u64((u32(x) + 64) & 0xFF) << 40;
  if (!g_hdfont.seen.insert(key).second) return;

  const u32 g = u32(g_hdfont.glyphs.size());
  g_hdfont.glyphs.push_back({code_point, x, y, top, width, height, std::vector<u8>(texels, texels + n)});
  // Each size index built so far gets the new glyph; sizes not yet built pick it up when first
  // built.
  for (auto& [size, index] : g_hdfont.sizes) index_glyph(g, s32(size >> 8), s32(size & 0xFF), &index);
  render_once(code_point);
  if (font_debug() && g_hdfont.glyph_lines < kGlyphLines) {
    g_hdfont.glyph_lines++;
    const HdRender& r = g_hdfont.renders[code_point];
    fprintf(stderr, "[hdfont] glifo U+%04x guardado: bitmap %dx%d em (%d,%d) do rascunho, HD %dx%d\n", code_point,
            width, height, x, y, r.width, r.height);
  }
}

u32 hdfont_match_texture(u32 key, int width, int height, const u8* data, bool swizzled, u32 row_bytes,
                         u32 band_bytes, size_t data_size, const HdRect* rects, int count) {
  if (!hdfont_enabled() || g_hdfont.glyphs.empty()) return 0;
  if (width < 1 || width > kMaxTexture || height < 1 || height > kMaxTexture) return 0;
  HdTexRec& rec = g_hdfont.textures[key];
  if (rec.width != width || rec.height != height) reset_record(rec, width, height);
  // With no data the readable size is 0, so hd_texel returns 0 for every texel.
  const HdTexView view{data, swizzled, row_bytes, band_bytes, data ? data_size : 0, width, height};
  // An inverted box: still empty unless match_rect grows it.
  Region box{kEmptyBoxMin, kEmptyBoxMin, 0, 0};
  for (int i = 0; i < count; i++) match_rect(rec, view, rects[i], &box);
  log_stats(key, rec);
  return upload(rec, box);
}

void hdfont_clear() {
  // Frees every texture, even when HM_HDF_LEAK is set.
  for (auto& [key, rec] : g_hdfont.textures)
    if (rec.tex) gpu_tex_free_deferred(rec.tex);
  g_hdfont.textures.clear();
}
