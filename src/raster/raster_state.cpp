// The render state taken from the registers before each primitive, and the
// texture decoder with its cache of decoded textures.
#include <atomic>

#include "raster/band_wait.h"
#include "raster/raster_internal.h"
#include "runtime/guest_memory.h"

// Filled from the registers by raster_setup_state before each primitive; span_state copies the
// fields the fast path reads.
RasterState g_raster = {};
// When no slot is invalid, a new texture takes slot g_dectex_next masked by kDecodedTextures - 1,
// so that mask reaches every slot only when kDecodedTextures is a power of two.
DecodedTexture g_dectex[kDecodedTextures];
u32 g_dectex_next = 0;
// Starts at 1 and goes up by one on each raster_texcache_invalidate.
u64 g_dectex_gen = 1;
u32 g_cull_mode = 0;
// When above 1, ge_scissor_rect multiplies the scissor rectangle by it.
int pass_scale = 1;
bool g_raster_force_generic = false;
bool g_raster_single_pixels = false;

namespace {

constexpr u32 kFnvBasis = 2166136261u;
constexpr u32 kFnvPrime = 16777619u;
// Larger textures get no cache entry: 1024 x 1024 is exactly the limit and is cached, 2048 x 1024
// is not, and r.tex then stays null.
constexpr u32 kMaxCachedTexels = 1048576;
constexpr u32 kMagenta = 0xFFFF00FFu;

// States of a block_done byte while band threads decode blocks on demand.
constexpr u8 kBlockPending = 0, kBlockDone = 1, kBlockClaimed = 2;

// Bytes from a guest address to the end of the memory region holding it; 0 outside.
u32 region_room(u32 a) {
  // The unsigned subtraction wraps addresses below a base to huge values, so one comparison checks
  // both ends. For example, 0x04100000 gives 0x100000 bytes of room.
  if (a - 0x04000000u <= 0x1FFFFFu) return 0x04200000u - a;
  if (a - 0x08000000u <= 0x1FFFFFFu) return 0x0A000000u - a;
  if (a - 0x00010000u <= 0x3FFFu) return 0x00014000u - a;
  return 0;
}

// A compressed block is read only with 65 bytes of room before its region's end.
bool block_readable(u32 a) {
  return a - 0x04000000u <= 0x1FFFBFu || a - 0x08000000u <= 0x1FFFFBFu || a - 0x00010000u <= 0x3FBFu;
}

// Red goes in the low byte and alpha in the high byte.
u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

// Direct 16-bit colour of formats 0 to 2 (texture and palette entries alike).
u32 decode16(u32 fmt, u32 v) {
  // Format 0 packs 5-6-5 bits and format 1 packs 5-5-5 with a one-bit alpha. Any other value is
  // read as four 4-bit channels, where multiplying by 17 maps 15 to 255.
  switch (fmt) {
    case 0: return rgba(expand5(v & 31), expand6((v >> 5) & 63), expand5((v >> 11) & 31), 255);
    case 1: return rgba(expand5(v & 31), expand5((v >> 5) & 31), expand5((v >> 10) & 31), (v & 0x8000) ? 255 : 0);
    default: return rgba((v & 15) * 17, ((v >> 4) & 15) * 17, ((v >> 8) & 15) * 17, ((v >> 12) & 15) * 17);
  }
}

// Bits per texel. Formats 6 and 8 to 15 also get 16.
u32 tbits_of(u32 tpsm) {
  if (tpsm == 4) return 4;
  if (tpsm == 5) return 8;
  if (tpsm == 3 || tpsm == 7) return 32;
  return 16;
}

// Byte index of texel (u, v) for formats 0 to 7 (64-bit: huge buffer widths must
// not wrap around into the checked room).
u64 texel_index(const RasterState& r, u32 u, u32 v) {
  // c is the texel's bit offset within its row. A swizzled block is 16 bytes wide and 8 rows tall,
  // so c & ~127 is the block number times 128 bytes. For example, 32-bit u = 5, v = 9 gives c =
  // 160, which is byte 4 of block 1, so the index is 4 + 128 + tswz_row + 16.
  u32 c = r.tbits * u;
  if (r.tswizzle) return ((c >> 3) & 15) + (u64)(v >> 3) * r.tswz_row + (v & 7) * 16 + (c & ~127u);
  return (c >> 3) + (u64)v * r.trow_bytes;
}

u32 decode_direct(const RasterState& r, const u8* p, u32 u) {
  switch (r.tpsm) {
    case 0:
    case 1:
    case 2: return decode16(r.tpsm, load_u16(p));
    case 3: return load_u32(p);
    // Two texels share a byte, and the odd one takes the high nibble.
    case 4: return r.palette[(u & 1) ? (p[0] >> 4) : (p[0] & 15)];
    case 5: return r.palette[p[0]];
    case 6: return clut_lookup(load_u16(p));
    default: return clut_lookup(load_u32(p));
  }
}

u32 rgb565_hi_red(u32 c) { return rgba(expand5(c >> 11), expand6((c >> 5) & 63), expand5(c & 31), 255); }

u32 dxt_texel(const RasterState& r, u32 u, u32 v) {
  // Formats 8 to 10 store 4 x 4 blocks: 8 bytes for format 8 and 16 bytes otherwise. There is at
  // least one block per row even when tbw is below 4.
  u32 bsize = r.tpsm == 8 ? 8 : 16;
  u32 bpr = r.tbw >> 2;
  if (bpr < 1) bpr = 1;
  u32 addr = (r.taddr + ((v >> 2) * bpr + (u >> 2)) * bsize) & 0x0FFFFFFF;
  u8 blk[16] = {};
  if (block_readable(addr)) memcpy(blk, guest_ptr(addr), bsize);
  u32 x = u & 3, y = v & 3;
  // The colour endpoints sit at bytes 4 and 6. Bytes 0 to 3 hold one row each of 2-bit indices. An
  // unreadable block stays zeroed and decodes to c0 = c1 = 0.
  u32 c0 = load_u16(blk + 4), c1 = load_u16(blk + 6);
  u32 idx = (blk[y] >> (2 * x)) & 3;
  u32 e0 = rgb565_hi_red(c0), e1 = rgb565_hi_red(c1);
  u32 color;
  if (idx == 0) {
    color = e0;
  } else if (idx == 1) {
    color = e1;
  } else if (c1 < c0) {
    u32 out = 0;
    for (int i = 0; i < 3; i++) {
      u32 a = ch(e0, i), b = ch(e1, i);
      out |= (idx == 2 ? (2 * a + b) / 3 : (a + 2 * b) / 3) << (8 * i);
    }
    color = out | 0xFF000000u;
  } else if (idx == 2) {
    u32 out = 0;
    for (int i = 0; i < 3; i++) out |= ((ch(e0, i) + ch(e1, i)) / 2) << (8 * i);
    color = out | 0xFF000000u;
  } else {
    // In the three-colour mode, index 3 of format 8 is fully transparent black.
    if (r.tpsm == 8) return 0;
    color = 0;  // black under the alpha part
  }
  if (r.tpsm == 8) return color;
  u32 alpha;
  if (r.tpsm == 9) {
    // Format 9 has explicit alpha: four 4-bit values per row, two bytes per row starting at byte
    // 8.
    u32 word = load_u16(blk + 8 + 2 * y);
    alpha = ((word >> (4 * x)) & 15) * 17;
  } else {
    // Format 10 takes alpha endpoints from bytes 14 and 15 and 3-bit indices from the 48 bits in
    // bytes 8 to 13. When a1 < a0 there are eight steps; for example, i = 2 gives (6 a0 + a1) / 7.
    // Otherwise there are six steps, with indices 6 and 7 fixed at 0 and 255.
    u32 a0 = blk[14], a1 = blk[15];
    u64 bits = ((u64)load_u32(blk + 8) << 16) | load_u16(blk + 12);
    u32 i = (u32)(bits >> (3 * (4 * y + x))) & 7;
    if (i == 0) alpha = a0;
    else if (i == 1) alpha = a1;
    else if (a1 < a0) alpha = ((8 - i) * a0 + (i - 1) * a1) / 7;
    else if (i == 6) alpha = 0;
    else if (i == 7) alpha = 255;
    else alpha = ((6 - i) * a0 + (i - 1) * a1) / 5;
  }
  return (color & 0x00FFFFFFu) | (alpha << 24);
}

void decode_block_texels(DecodedTexture& e, u32 x, u32 y) {
  // Edge blocks are cut to the texture size, which matters for textures 1 or 2 texels wide.
  u32 yend = y + 4 < e.th ? y + 4 : e.th;
  u32 xend = x + 4 < e.tw ? x + 4 : e.tw;
  for (u32 row = y; row < yend; row++)
    for (u32 col = x; col < xend; col++) e.texels[(size_t)row * e.tw + col] = texel_fetch(col, row);
}

// Waits for, or itself decodes, block (bx, by): two band threads may reach the
// same block; the first claims it, the other waits until its texels are published.
void ensure_block(DecodedTexture& e, u32 bx, u32 by) {
  // The acquire loads pair with the release store of kBlockDone, so a waiter that sees done also
  // sees the block's texels. If the weak compare-exchange fails, it reloads s, and the loop tries
  // again.
  std::atomic_ref<u8> flag(e.block_done[(size_t)by * e.blocks_per_row + bx]);
  u8 s = flag.load(std::memory_order_acquire);
  while (s != kBlockDone) {
    if (s == kBlockPending) {
      if (flag.compare_exchange_weak(s, kBlockClaimed, std::memory_order_acquire)) {
        decode_block_texels(e, bx * 4, by * 4);
        flag.store(kBlockDone, std::memory_order_release);
        return;
      }
      continue;
    }
    band_pause();
    s = flag.load(std::memory_order_acquire);
  }
}

// Whole-texture decoding straight from guest memory, one loop per format.
template <u32 FMT, bool SWZ>
void decode_rows(DecodedTexture& e) {
  const RasterState& r = g_raster;
  for (u32 v = 0; v < e.th; v++) {
    u32* out = &e.texels[(size_t)v * e.tw];
    for (u32 u = 0; u < e.tw; u++) {
      const u8* p = r.tdata + texel_index(r, u, v);
      u32 t;
      if constexpr (FMT <= 2) t = decode16(FMT, load_u16(p));
      else if constexpr (FMT == 3) t = load_u32(p);
      else if constexpr (FMT == 4) t = r.palette[(u & 1) ? (p[0] >> 4) : (p[0] & 15)];
      else t = r.palette[p[0]];
      out[u] = t;
    }
  }
}

template <bool SWZ>
void decode_rows_format(DecodedTexture& e, u32 fmt) {
  switch (fmt) {
    case 0: decode_rows<0, SWZ>(e); break;
    case 1: decode_rows<1, SWZ>(e); break;
    case 2: decode_rows<2, SWZ>(e); break;
    case 3: decode_rows<3, SWZ>(e); break;
    case 4: decode_rows<4, SWZ>(e); break;
    default: decode_rows<5, SWZ>(e); break;
  }
}

}  // namespace

// The entries keep their texel storage, but none will match again until it is refilled.
void raster_texcache_invalidate() {
  for (DecodedTexture& e : g_dectex) e.valid = 0;
  g_dectex_gen++;
}

// Releases the storage as well. Clearing g_raster.tex leaves nothing pointing into a reset entry.
void raster_texcache_free() {
  for (DecodedTexture& e : g_dectex) {
    e = DecodedTexture{};
  }
  g_raster.tex = nullptr;
}

u32 clut_lookup(u32 i) {
  u32 m = g_ge_state.reg[0xC5];
  // Register 0xC5 holds the colour format in bits 0 to 1, a shift in bits 2 to 6, a mask in bits 8
  // to 15 and an offset in bits 16 to 20, counted in 16-entry units. For example, shift 4, mask 15
  // and offset 1 turn i = 0x35 into index 19.
  u32 index = ((i >> ((m >> 2) & 31)) & ((m >> 8) & 0xFF)) + ((m >> 16) & 31) * 16;
  const u8* clut = g_ge_state.clut;
  if ((m & 3) == 3) return load_u32(clut + index * 4);
  return decode16(m & 3, load_u16(clut + index * 2));
}

u32 texel_fetch(u32 u, u32 v) {
  const RasterState& r = g_raster;
  if (r.tpsm >= 11) return kMagenta;
  if (r.tpsm >= 8) return dxt_texel(r, u, v);
  u64 idx = texel_index(r, u, v);
  // The four-byte margin covers the widest load. Texels out of range read as 0.
  if (r.troom < idx + 4) return 0;
  return decode_direct(r, r.tdata + idx, u);
}

void tex_decode_full(DecodedTexture& e) {
  const RasterState& r = g_raster;
  // The straight decode must read exactly the bytes texel_fetch would, all of
  // them inside the room: bound it by the last texel it reads, not by the buffer width.
  bool straight = r.tpsm <= 5 && e.tw >= 16 && e.th >= 1 && r.tdata &&
                  texel_index(r, e.tw - 1, e.th - 1) + 4 <= r.troom;
  if (straight) {
    if (r.tswizzle) decode_rows_format<true>(e, r.tpsm);
    else decode_rows_format<false>(e, r.tpsm);
  } else {
    u32 bh = (e.th + 3) / 4;
    for (u32 by = 0; by < bh; by++)
      for (u32 bx = 0; bx < e.blocks_per_row; bx++)
        if (e.block_done[(size_t)by * e.blocks_per_row + bx] != kBlockDone) decode_block_texels(e, bx * 4, by * 4);
  }
  // Marks every block done, and complete then lets raster_texel skip ensure_block altogether.
  std::fill(e.block_done.begin(), e.block_done.end(), kBlockDone);
  e.complete = 1;
}

u32 raster_texel(u32 x, u32 y) {
  DecodedTexture* t = g_raster.tex;
  if (!t) return texel_fetch(x, y);
  // x and y must already be inside the texture, because nothing here wraps or clamps them.
  if (!t->complete) ensure_block(*t, x >> 2, y >> 2);
  return t->texels[(size_t)y * t->tw + x];
}

ScissorRect ge_scissor_rect() {
  u32 d4 = g_ge_state.reg[0xD4], d5 = g_ge_state.reg[0xD5];
  ScissorRect s{(int)(d4 & 0x3FF), (int)((d4 >> 10) & 0x3FF), (int)(d5 & 0x3FF), (int)((d5 >> 10) & 0x3FF)};
  // The inclusive end is scaled so that it covers the whole last pixel: x2 = 479 with n = 2
  // becomes 959.
  int n = pass_scale;
  if (n > 1) {
    s.x1 *= n;
    s.y1 *= n;
    s.x2 = n * (s.x2 + 1) - 1;
    s.y2 = n * (s.y2 + 1) - 1;
  }
  // Rows are cut to this thread's band, t_band_y0 up to but not including t_band_y1.
  if (s.y1 < t_band_y0) s.y1 = t_band_y0;
  if (s.y2 >= t_band_y1) s.y2 = t_band_y1 - 1;
  return s;
}

void raster_setup_state(bool texture_enabled) {
  const u32* reg = g_ge_state.reg;
  RasterState& r = g_raster;
  // The address is 16-byte aligned inside a 2 MiB window from 0x04000000, and the room runs to
  // that window's end.
  u32 fbaddr = (reg[0x9C] & 0x1FFFF0) | 0x04000000;
  r.fb = guest_ptr(fbaddr);
  r.fb_stride = reg[0x9D] & 0xFFFF;
  r.fb_format = reg[0xD2] & 3;
  r.fb_bpp = r.fb_format == 3 ? 4 : 2;
  r.fb_room = 0x04200000 - fbaddr;
  r.pixel_mask = r.fb_format == 3 ? ((reg[0xE8] & 0xFFFFFF) | (reg[0xE9] << 24)) : 0;
  u32 zaddr = (reg[0x9E] & 0x1FFFF0) | 0x04000000;
  r.zbuf = guest_ptr(zaddr);
  r.z_stride = reg[0x9F] & 0xFFFF;
  r.z_room = 0x04200000 - zaddr;
  r.ztest = reg[0x23] & 1;
  r.zwrite = !(reg[0xE7] & 1);
  r.zfunc = reg[0xDE] & 7;
  // Keeps bit 0 together with bits 8 to 10.
  r.clear = (reg[0xD3] & 1) ? (1 | (reg[0xD3] & 0x700)) : 0;
  r.atest = reg[0x22] & 1;
  r.afunc = reg[0xDB] & 7;
  r.amask = (reg[0xDB] >> 16) & 0xFF;
  // The reference is masked ahead of time, so the test compares masked values on both sides.
  r.aref = ((reg[0xDB] >> 8) & 0xFF) & r.amask;
  r.stest = reg[0x24] & 1;
  r.sfunc = reg[0xDC] & 7;
  r.sref = (reg[0xDC] >> 8) & 0xFF;
  r.smask = (reg[0xDC] >> 16) & 0xFF;
  r.sfail = reg[0xDD] & 7;
  r.zfail = (reg[0xDD] >> 8) & 7;
  r.zpass = (reg[0xDD] >> 16) & 7;
  r.blend = reg[0x21] & 1;
  // The low 11 bits 0x032 mean bsrc 2, bdst 3 and beq 0, the one combination that the fast path
  // sends to blend_std.
  r.std_alpha = r.blend && (reg[0xDF] & 0x7FF) == 0x032;
  r.bsrc = reg[0xDF] & 0xF;
  r.bdst = (reg[0xDF] >> 4) & 0xF;
  r.beq = (reg[0xDF] >> 8) & 7;
  r.textured = texture_enabled && !r.clear;
  if (!r.textured) {
    r.tex = nullptr;
    return;
  }

  r.tex_double = (reg[0xC9] >> 16) & 1;
  r.tcc = (reg[0xC9] >> 8) & 1;
  r.tfunc = reg[0xC9] & 7;
  r.tenv = reg[0xCA];
  r.tpsm = reg[0xC3] & 0xF;
  r.tw = 1u << (reg[0xB8] & 0xF);
  r.th = 1u << ((reg[0xB8] >> 8) & 0xF);
  r.tbw = reg[0xA8] & 0xFFFF;
  r.tbits = tbits_of(r.tpsm);
  // The swizzled row stride is at least 128 bytes. For example, tbw 64 at 16 bits gives 1024
  // bytes, and tbw 4 at 4 bits gives 128.
  r.trow_bytes = r.tbw * r.tbits / 8;
  u32 swz_units = (r.tbw * r.tbits) >> 7;
  r.tswz_row = (swz_units < 1 ? 1 : swz_units) * 128;
  r.taddr = (reg[0xA0] & 0xFFFFFF) | ((reg[0xA8] << 8) & 0x0F000000);
  r.troom = region_room(r.taddr);
  // tdata is null outside the known regions, and texel_fetch then finds troom 0 and returns 0.
  r.tdata = r.troom ? guest_ptr(r.taddr) : nullptr;
  r.tswizzle = reg[0xC2] & 1;
  r.tlinear = (reg[0xC6] & 0x101) != 0;
  r.tclamp_u = reg[0xC7] & 1;
  r.tclamp_v = (reg[0xC7] >> 8) & 1;
  r.tex = nullptr;

  u32 palette_size = r.tpsm == 4 ? 16 : r.tpsm == 5 ? 256 : 0;
  for (u32 i = 0; i < palette_size; i++) r.palette[i] = clut_lookup(i);
  // Formats 6, 7 and 11 up get no cache entry, and raster_fast_path_ok then rejects the primitive
  // because r.tex is null.
  if (r.tpsm >= 6 && r.tpsm != 8 && r.tpsm != 9 && r.tpsm != 10) return;
  if ((u64)r.tw * r.th > kMaxCachedTexels) return;

  // The palette goes into the key, so the same address under a different palette gets its own
  // entry. Formats without a palette hash to the basis.
  u32 hash = kFnvBasis;
  for (u32 i = 0; i < palette_size; i++) hash = (hash ^ r.palette[i]) * kFnvPrime;

  for (DecodedTexture& e : g_dectex) {
    if (e.valid && e.taddr == r.taddr && e.tpsm == r.tpsm && e.tw == r.tw && e.th == r.th && e.tbw == r.tbw &&
        e.tswizzle == r.tswizzle && e.pal_hash == hash) {
      r.tex = &e;
      return;
    }
  }
  DecodedTexture* slot = nullptr;
  for (DecodedTexture& e : g_dectex) {
    if (!e.valid) {
      slot = &e;
      break;
    }
  }
  if (!slot) slot = &g_dectex[g_dectex_next++ & (kDecodedTextures - 1)];
  DecodedTexture& e = *slot;
  e.valid = 1;
  // The entry starts undecoded: ensure_block fills its blocks on demand, or tex_decode_full fills
  // all of them.
  e.complete = 0;
  e.area = 0;
  e.taddr = r.taddr;
  e.tpsm = r.tpsm;
  e.tw = r.tw;
  e.th = r.th;
  e.tbw = r.tbw;
  e.tswizzle = r.tswizzle;
  e.pal_hash = hash;
  e.blocks_per_row = (r.tw + 3) / 4;
  e.texels.resize((size_t)r.tw * r.th);
  e.block_done.assign((size_t)e.blocks_per_row * ((r.th + 3) / 4), kBlockPending);
  r.tex = &e;
}
