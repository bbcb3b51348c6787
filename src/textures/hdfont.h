// The high-resolution font overlay. The game draws its text from a 4-bit font
// texture it fills itself with glyphs from the font functions. Every glyph the
// font function writes is kept here with a rendering four times as large; when
// the front end draws sprites from a 4-bit texture with the white font palette,
// each sprite's texel rectangle is recognised among the kept glyphs by its
// shape, and an atlas four times the texture's size receives the large
// renderings at the matching places (rectangles that match nothing are
// enlarged smoothly). The front end then draws from the atlas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/guest.h"

inline constexpr u64 kHdHashSeed = 0x14650FB0739D0383ull;

u64 hd_hash_byte(u64 state, u8 byte);
// Block steps over each whole 8 bytes, byte steps over the rest.
u64 hd_hash(u64 state, const u8* bytes, size_t n);

// The large renderer: coverage 0..255, `top` the baseline's distance up to the first row.
using HdRenderFn = bool (*)(u32 code_point, int* width, int* height, int* top, std::vector<u8>* coverage);
// The font functions' renderer; tests put a fake one here.
extern HdRenderFn g_hdfont_renderer;

struct HdGlyphRec {
  u32 code_point = 0;
  s32 x = 0, y = 0;  // where the font function drew it in its buffer
  s32 top = 0;       // top bearing as the font function measured it
  s32 width = 0, height = 0;
  std::vector<u8> texels;  // 0..15, rows
};

struct HdRender {
  s32 width = 0, height = 0, top = 0;
  std::vector<u8> coverage;
  bool attempted = false;
};

struct HdIndexEntry {
  u32 glyph = 0;
  s32 crop_x = 0, crop_y = 0;
};
// Crop hash -> glyph, for one cell size.
using HdSizeIndex = std::unordered_map<u64, HdIndexEntry>;

struct HdTexRec {
  s32 width = 0, height = 0;
  std::vector<u32> atlas;                // 4w x 4h, 0xAABBGGRR
  std::unordered_map<u64, u64> rects;    // rectangle key -> content hash last seen
  u32 tex = 0;
  bool dirty = true;
  bool qualified = false;  // some rectangle matched a glyph
};

struct HdFontState {
  std::vector<HdGlyphRec> glyphs;
  std::unordered_set<u64> seen;
  std::unordered_map<u32, HdRender> renders;
  std::map<u32, HdSizeIndex> sizes;  // key width << 8 | height
  std::unordered_map<u32, HdTexRec> textures;
  u64 matched = 0, unmatched = 0, stats_total = 0;
  int glyph_lines = 0, miss_lines = 0;
};
extern HdFontState g_hdfont;

// Texel rectangle {x1, y1, x2, y2}; right and bottom exclusive.
struct HdRect {
  s32 x1, y1, x2, y2;
};

// A 4-bit texture as the front end hands it over.
struct HdTexView {
  const u8* data;
  bool swizzled;
  u32 row_bytes;   // linear layout
  u32 band_bytes;  // swizzled layout: the bytes of 8 rows
  size_t size;     // bytes readable at data
  s32 width, height;
};
// Texel (u, v), 0..15; 0 outside the texture or the data.
u8 hd_texel(const HdTexView& t, s32 u, s32 v);

// HM_HDFONT when set, else on unless the original textures are chosen.
bool hdfont_enabled();
// A glyph the font function wrote into a 4-bit buffer: its texels 0..15 and its position there.
void hdfont_store_glyph(u32 code_point, int x, int y, int top, const u8* texels, int width, int height);
// The atlas texture id to draw instead of the texture (keyed by its address), or 0.
u32 hdfont_match_texture(u32 key, int width, int height, const u8* data, bool swizzled, u32 row_bytes,
                         u32 band_bytes, size_t data_size, const HdRect* rects, int count);
// Frees and forgets every atlas; the glyphs, renders and indexes stay.
void hdfont_clear();
