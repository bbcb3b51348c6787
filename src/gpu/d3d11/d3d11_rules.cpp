/*
 * Turns the emulated draw state into Direct3D 11 numbers without touching a device. It clamps the
 * swap-chain settings, builds the blend and depth-stencil descriptions, the depth cache key, the
 * blend factor and the 96-byte draw constants, and batches vertices in DrawQueue. blend_desc_for
 * and depth_desc_for get their numbers from d3d_src_factor, d3d_dst_factor, d3d_compare and
 * d3d_stencil_op. depth_key packs every field that depth_desc_for reads except the stencil
 * reference, which is not part of a Direct3D depth-stencil state object. DrawQueue::add relies on
 * the caller's flush callback to push the queued batches out.
 */
#include "gpu/d3d11/d3d11_rules.h"

#include <algorithm>

namespace {

// D3D11_BLEND
constexpr int kZero = 1, kOne = 2, kSrcColor = 3, kInvSrcColor = 4, kSrcAlpha = 5, kInvSrcAlpha = 6, kDestAlpha = 7,
              kInvDestAlpha = 8, kDestColor = 9, kInvDestColor = 10, kBlendFactor = 14, kSrc1Alpha = 18;
// D3D11_BLEND_OP
constexpr int kOpAdd = 1, kOpSubtract = 2, kOpRevSubtract = 3, kOpMin = 4, kOpMax = 5;

// One byte of a packed word as 0 to 1. For example, word 0x8000 with shift 8 gives 128 / 255,
// about 0.502.
float byte_unit(u32 word, int shift) { return (float)((word >> shift) & 0xFF) / 255.0f; }

}  // namespace

// Any value up to 2, including zero and negatives, gives 2 buffers; 3 gives 3; anything above
// gives 4.
int d3d_buffer_count(int value) { return value > 3 ? 4 : value < 3 ? 2 : 3; }

// Above 2 gives 3, exactly 2 gives 2, and everything else, zero included, gives 1.
int d3d_frame_latency(int value) { return value > 2 ? 3 : value == 2 ? 2 : 1; }

// Codes 2 and 6 share a factor, as do 3 and 7. Codes 11 to 13 become one, and any unlisted code
// falls back to the bound blend factor. The source side maps 0 and 1 to destination colour, and
// d3d_dst_factor maps them to source colour.
int d3d_src_factor(int code) {
  switch (code) {
    case 0: return kDestColor;
    case 1: return kInvDestColor;
    case 2: case 6: return kSrcAlpha;
    case 3: case 7: return kInvSrcAlpha;
    case 4: return kDestAlpha;
    case 5: return kInvDestAlpha;
    case 11: case 12: case 13: return kOne;
    default: return kBlendFactor;
  }
}

int d3d_dst_factor(int code) {
  switch (code) {
    case 0: return kSrcColor;
    case 1: return kInvSrcColor;
    case 2: case 6: return kSrcAlpha;
    case 3: case 7: return kInvSrcAlpha;
    case 4: return kDestAlpha;
    case 5: return kInvDestAlpha;
    case 11: return kOne;
    case 12: case 13: return kSrc1Alpha;
    default: return kBlendFactor;
  }
}

BlendDesc blend_desc_for(const DrawState& s) {
  // Blending disabled stays as one, zero, add, so the source passes through, but the write mask
  // still applies.
  BlendDesc d{false, kOne, kZero, kOpAdd, kOne, kZero, kOpAdd, effective_write_mask(s)};
  if (!blends(s)) return d;
  d.enable = true;
  static constexpr int kOps[6] = {kOpAdd, kOpSubtract, kOpRevSubtract, kOpMin, kOpMax, kOpAdd};
  d.op = kOps[blend_eq_normal(s.eq)];
  if (d.op == kOpMin || d.op == kOpMax) {
    d.src = d.dst = kOne;
  } else {
    d.src = d3d_src_factor(s.src);
    d.dst = d3d_dst_factor(s.dst);
  }
  // The alpha output is source alpha times the factor's alpha, which blend_factor_for sets to
  // aconst / 255. For example, aconst 0x80 writes source alpha times about 0.502, and aconst 0
  // writes source alpha unchanged.
  d.src_alpha = s.aconst ? kBlendFactor : kOne;
  d.dst_alpha = kZero;
  d.op_alpha = kOpAdd;
  return d;
}

void blend_factor_for(const DrawState& s, float out[4]) {
  out[0] = byte_unit(s.fix_a, 0);
  out[1] = byte_unit(s.fix_a, 8);
  out[2] = byte_unit(s.fix_a, 16);
  out[3] = blends(s) && s.aconst ? (float)(s.aconst & 0xFF) / 255.0f : 1.0f;
}

int d3d_compare(int code) {
  // D3D11_COMPARISON_FUNC for never, always, equal, not equal, less, less or equal, greater, greater or equal.
  static constexpr int kMap[8] = {1, 8, 3, 6, 2, 4, 5, 7};
  return kMap[code & 7];
}

int d3d_stencil_op(int code) {
  // D3D11_STENCIL_OP for keep, zero, replace, invert, increment and decrement (saturating), keep, keep.
  static constexpr int kMap[8] = {1, 2, 3, 6, 4, 5, 1, 1};
  return kMap[code & 7];
}

DepthDesc depth_desc_for(const DrawState& s) {
  DepthDesc d{};
  if (s.clear) {
    d.depth_enable = true;
    d.depth_write = (s.clear & 0x400) != 0;
    d.depth_func = d3d_compare(CMP_ALWAYS);
  } else {
    d.depth_enable = s.ztest != 0;
    d.depth_write = s.zwrite != 0;
    d.depth_func = d3d_compare(s.zfunc);
  }
  d.stencil_enable = s.stencil != 0;
  // Zero is not a valid D3D11_STENCIL_OP or D3D11_COMPARISON_FUNC value, so these start at keep
  // and always even with the stencil off.
  d.sfail = d.zfail = d.zpass = d3d_stencil_op(0);
  d.sfunc = d3d_compare(CMP_ALWAYS);
  if (d.stencil_enable) {
    d.read_mask = (u8)s.smask;
    d.write_mask = (u8)s.swmask;
    d.sfail = d3d_stencil_op(s.sfail);
    d.zfail = d3d_stencil_op(s.zfail);
    d.zpass = d3d_stencil_op(s.zpass);
    d.sfunc = d3d_compare(s.sfunc);
    d.ref = (u32)s.sref & 0xFF;
  }
  return d;
}

// For example, a draw with depth test and write on, zfunc 4 and no stencil gives 1 | 2 | 4 << 2 =
// 19.
u64 depth_key(const DrawState& s) {
  u64 key;
  if (s.clear)
    key = 1u | (s.clear & 0x400 ? 2u : 0u) | ((u64)CMP_ALWAYS << 2);
  else
    key = (s.ztest ? 1u : 0u) | (s.zwrite ? 2u : 0u) | ((u64)(s.zfunc & 7) << 2);
  // With the stencil off, bits 5 and up stay zero, so the ignored stencil fields do not split
  // cache entries.
  if (!s.stencil) return key;
  key |= 1u << 5;
  key |= (u64)(s.sfunc & 7) << 6;
  key |= (u64)(s.sfail & 7) << 9;
  key |= (u64)(s.zfail & 7) << 12;
  key |= (u64)(s.zpass & 7) << 15;
  key |= (u64)(s.smask & 0xFF) << 18;
  // swmask ends at bit 33, past 32 bits, which is why every field is widened to u64 before
  // shifting.
  key |= (u64)(s.swmask & 0xFF) << 26;
  return key;
}

DrawConstants draw_constants_for(const DrawState& s, bool textured, int bound_w, int bound_h, int native_w,
                                 int native_h) {
  DrawConstants c{};
  c.tenv[0] = byte_unit(s.env, 0);
  c.tenv[1] = byte_unit(s.env, 8);
  c.tenv[2] = byte_unit(s.env, 16);
  c.tenv[3] = textured ? (float)bound_w : 0.0f;
  const bool clear = s.clear != 0;
  if (textured) c.flags |= 1;
  if (s.tcc) c.flags |= 2;
  if (s.doubling) c.flags |= 4;
  if (s.atest && !clear) c.flags |= 8;
  if (clear) c.flags |= 16;
  // While blending, aconst reaches the output through the blend factor instead (see
  // blend_desc_for), so the shader's constant-alpha path is only flagged when blending is off.
  if (!clear && s.aconst && !s.blend) c.flags |= 32;
  if (textured && s.atlas) c.flags |= 64;
  c.tfn = (u32)s.tfunc;
  c.afunc = (u32)s.afunc;
  c.aref = (u32)s.aref;
  c.amask = (u32)s.amask;
  if (s.blend) {
    // These are the codes whose blend needs extra shader help. For example, src 11 with dst 12
    // gives aover 3 | 1 << 4 = 19.
    u32 lo = s.src == 6 ? 1 : s.src == 7 ? 2 : s.src == 11 ? 3 : s.src == 12 ? 4 : s.src == 13 ? 5 : 0;
    u32 hi = s.dst == 12 ? 1 : s.dst == 13 ? 2 : 0;
    c.aover = lo | hi << 4;
  }
  c.aconst = (u32)s.aconst & 0xFF;
  c.texsz[0] = (float)s.tex_w;
  c.texsz[1] = (float)s.tex_h;
  c.fbsz[0] = (float)native_w;
  c.fbsz[1] = (float)native_h;
  c.sfix[0] = byte_unit(s.fix_b, 0);
  c.sfix[1] = byte_unit(s.fix_b, 8);
  c.sfix[2] = byte_unit(s.fix_b, 16);
  c.sfix[3] = textured ? (float)bound_h : 0.0f;
  for (int i = 0; i < 4; i++) c.uvr[i] = s.uvr[i];
  return c;
}

// Example: with 399,000 vertices queued, a 3,000-vertex draw gets room 1,000, so 999 go in. The
// queue then passes kFlushAtVerts and flushes, and the remaining 2,001 start a fresh queue. With
// 399,998 queued and 6 to add, room 2 rounds down to 0, so it flushes first.
void DrawQueue::add(const DrawState& s, const GpuVertex* v, int count, const std::function<void()>& flush) {
  while (count > 0) {
    u32 room = kVertexBufferVerts - (u32)std::min<size_t>(verts.size(), kVertexBufferVerts);
    u32 n = (u32)count;
    if (n > room) {
      n = room - room % 3;  // whole triangles only; the rest goes after a flush
      if (n == 0) {
        flush();
        // Clearing here as well guarantees the retry sees the full 400,000 vertices of room.
        clear();
        continue;
      }
    }
    const u32 first = (u32)verts.size();
    // Pieces of one split draw keep extending the same batch unless a flush came between them.
    if (!batches.empty() && batches.back().state == s && batches.back().first + batches.back().count == first)
      batches.back().count += n;
    else
      batches.push_back({s, first, n});
    verts.insert(verts.end(), v, v + n);
    v += n;
    count -= (int)n;
    // Flushing at 395,904 rather than at capacity leaves 4,096 vertices of slack before a draw has
    // to be split.
    if (verts.size() > kFlushAtVerts) {
      flush();
      clear();
    }
  }
}
