// Four neighbouring pixels of a row at once: texture sampling, the texture
// function and the standard blend on four colour words in one register. Each
// stage gives, word for word, what its one-pixel form in raster_internal.h gives.
#pragma once

#include "raster/raster_internal.h"

// Texture coordinates of four pixels: floats, or 16.16 fixed point.
struct FloatUV4 {
  __m128 u, v;
};
struct FixedUV4 {
  __m128i u, v;
};

// Whether every lane x (as unsigned) is below limit.
inline bool lanes_below(__m128i x, u32 limit) {
  if (limit == 0) return false;
  __m128i last = _mm_set1_epi32((int)(limit - 1));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_min_epu32(x, last), x)) == 0xFFFF;
}

// All-ones lanes for the set bits 0 to 3 of mask.
inline __m128i lane_mask(unsigned mask) {
  const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
  return _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32((int)mask), bits), bits);
}

inline __m128i zero_lanes() { return _mm_setzero_si128(); }
// Bytes 0-7 (pixels 0 and 1) and 8-15 (pixels 2 and 3) widened to 16-bit lanes.
inline __m128i low_pair(__m128i v) { return _mm_cvtepu8_epi16(v); }
inline __m128i high_pair(__m128i v) { return _mm_unpackhi_epi8(v, zero_lanes()); }

// Texel indices y * tw + x of four pixels.
inline __m128i texel_index4(__m128i x, __m128i y, u32 tw) {
  return _mm_add_epi32(_mm_mullo_epi32(y, _mm_set1_epi32((int)tw)), x);
}

[[gnu::always_inline]] inline __m128i nearest4(const SpanState& s, __m128i x, __m128i y) {
  alignas(16) s32 xs[4], ys[4], idx[4];
  if (lanes_below(x, s.tw) && lanes_below(y, s.th)) {
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), texel_index4(x, y, s.tw));
    return _mm_setr_epi32((int)s.texels[(u32)idx[0]], (int)s.texels[(u32)idx[1]], (int)s.texels[(u32)idx[2]],
                          (int)s.texels[(u32)idx[3]]);
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(xs), x);
  _mm_store_si128(reinterpret_cast<__m128i*>(ys), y);
  alignas(16) u32 t[4];
  for (int i = 0; i < 4; i++)
    t[i] = s.texels[(size_t)tex_axis(ys[i], s.th, s.tclamp_v) * s.tw + tex_axis(xs[i], s.tw, s.tclamp_u)];
  return _mm_load_si128(reinterpret_cast<const __m128i*>(t));
}

// Weights of two pixels in 16-bit lanes, each repeated over its four channels:
// lanes 0 and 1 of w for pixels 0 and 1 (high = false) or 2 and 3.
inline __m128i pair_weights(__m128i w, bool high) {
  __m128i w16 = _mm_packs_epi32(w, w);          // w0 w1 w2 w3 w0 w1 w2 w3
  __m128i twice = _mm_unpacklo_epi16(w16, w16);  // w0 w0 w1 w1 w2 w2 w3 w3
  return high ? _mm_unpackhi_epi32(twice, twice) : _mm_unpacklo_epi32(twice, twice);
}

// bilinear_mix of two pixels: top holds the upper (left, right) texels of pixel a
// then pixel b, bottom the lower ones, wx and wy their weights (pair_weights).
// Per channel: top = l (256 - wx) + r wx, below 65281, so in a 16-bit lane; then
// (top (256 - wy) + bottom wy) >> 16 with each row split into its high byte h and
// low byte l: (256 H + L) >> 16 = (H + (L >> 8)) >> 8, where H and L, the mixes of
// the high and the low bytes, both stay below 65281.
[[gnu::always_inline]] inline __m128i bilinear_mix2(__m128i top, __m128i bottom, __m128i wx, __m128i wy) {
  const __m128i lefts_first = _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
  const __m128i full = _mm_set1_epi16(256), low_byte = _mm_set1_epi16(0xFF);
  const __m128i wx_left = _mm_sub_epi16(full, wx), wy_top = _mm_sub_epi16(full, wy);
  auto row = [&](__m128i texels) {
    __m128i lr = _mm_shuffle_epi8(texels, lefts_first);
    return _mm_add_epi16(_mm_mullo_epi16(low_pair(lr), wx_left), _mm_mullo_epi16(high_pair(lr), wx));
  };
  __m128i t = row(top), b = row(bottom);
  __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(t, 8), wy_top), _mm_mullo_epi16(_mm_srli_epi16(b, 8), wy));
  __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(t, low_byte), wy_top),
                              _mm_mullo_epi16(_mm_and_si128(b, low_byte), wy));
  return _mm_srli_epi16(_mm_add_epi16(high, _mm_srli_epi16(low, 8)), 8);
}

// Upper-left texel corners (x0, y0) of four pixels and their weights.
[[gnu::always_inline]] inline __m128i bilinear4(const SpanState& s, __m128i x0, __m128i y0, __m128i wx, __m128i wy) {
  __m128i top01, top23, bottom01, bottom23;
  if (lanes_below(x0, s.tw - 1) && lanes_below(y0, s.th - 1)) {
    // Every square inside: neither clamp nor wrap moves it; each row pair is one load.
    alignas(16) s32 idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), texel_index4(x0, y0, s.tw));
    auto pair = [&](int i, u32 row) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.texels + (u32)idx[i] + row)); };
    top01 = _mm_unpacklo_epi64(pair(0, 0), pair(1, 0));
    top23 = _mm_unpacklo_epi64(pair(2, 0), pair(3, 0));
    bottom01 = _mm_unpacklo_epi64(pair(0, s.tw), pair(1, s.tw));
    bottom23 = _mm_unpacklo_epi64(pair(2, s.tw), pair(3, s.tw));
  } else {
    alignas(16) s32 xs[4], ys[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(xs), x0);
    _mm_store_si128(reinterpret_cast<__m128i*>(ys), y0);
    alignas(16) u32 top[4][2], bottom[4][2];
    for (int i = 0; i < 4; i++) {
      u32 cx0 = tex_axis(xs[i], s.tw, s.tclamp_u), cx1 = tex_axis(xs[i] + 1, s.tw, s.tclamp_u);
      const u32* row0 = s.texels + (size_t)tex_axis(ys[i], s.th, s.tclamp_v) * s.tw;
      const u32* row1 = s.texels + (size_t)tex_axis(ys[i] + 1, s.th, s.tclamp_v) * s.tw;
      top[i][0] = row0[cx0];
      top[i][1] = row0[cx1];
      bottom[i][0] = row1[cx0];
      bottom[i][1] = row1[cx1];
    }
    top01 = _mm_load_si128(reinterpret_cast<const __m128i*>(top[0]));
    top23 = _mm_load_si128(reinterpret_cast<const __m128i*>(top[2]));
    bottom01 = _mm_load_si128(reinterpret_cast<const __m128i*>(bottom[0]));
    bottom23 = _mm_load_si128(reinterpret_cast<const __m128i*>(bottom[2]));
  }
  __m128i mix01 = bilinear_mix2(top01, bottom01, pair_weights(wx, false), pair_weights(wy, false));
  __m128i mix23 = bilinear_mix2(top23, bottom23, pair_weights(wx, true), pair_weights(wy, true));
  return _mm_packus_epi16(mix01, mix23);
}

// bilinear_weight_above of four lanes: the truncated fraction in 256ths, 0 where
// that falls outside 0 to 256 (NaN).
inline __m128i bilinear_weight4(__m128 f, __m128 floor_f) {
  __m128i w = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(f, floor_f), _mm_set1_ps(256.0f)));
  __m128i bad = _mm_cmpgt_epi32(_mm_min_epu32(w, _mm_set1_epi32(257)), _mm_set1_epi32(256));
  return _mm_andnot_si128(bad, w);
}

template <bool LIN>
[[gnu::always_inline]] inline __m128i sample4(const SpanState& s, FloatUV4 c) {
  if constexpr (!LIN) {
    return nearest4(s, _mm_cvttps_epi32(_mm_floor_ps(c.u)), _mm_cvttps_epi32(_mm_floor_ps(c.v)));
  } else {
    __m128 fu = _mm_sub_ps(c.u, _mm_set1_ps(0.5f)), fv = _mm_sub_ps(c.v, _mm_set1_ps(0.5f));
    __m128 flu = _mm_floor_ps(fu), flv = _mm_floor_ps(fv);
    return bilinear4(s, _mm_cvttps_epi32(flu), _mm_cvttps_epi32(flv), bilinear_weight4(fu, flu),
                     bilinear_weight4(fv, flv));
  }
}

template <bool LIN>
[[gnu::always_inline]] inline __m128i sample4(const SpanState& s, FixedUV4 c) {
  if constexpr (!LIN) {
    return nearest4(s, _mm_srai_epi32(c.u, 16), _mm_srai_epi32(c.v, 16));
  } else {
    const __m128i half = _mm_set1_epi32(0x8000);
    __m128i fu = _mm_sub_epi32(c.u, half), fv = _mm_sub_epi32(c.v, half);
    auto weight = [](__m128i f) { return _mm_srli_epi32(_mm_and_si128(f, _mm_set1_epi32(0xFFFF)), 8); };
    return bilinear4(s, _mm_srai_epi32(fu, 16), _mm_srai_epi32(fv, 16), weight(fu), weight(fv));
  }
}

// The texture function of span_pixel on four pixels: c their colours, t their texels.
[[gnu::always_inline]] inline __m128i tex_function4(const SpanState& s, __m128i c, __m128i t) {
  const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
  const __m128i as_is = _mm_or_si128(t, _mm_set1_epi32((int)s.texel_alpha_or));
  __m128i white = _mm_cmpeq_epi32(c, _mm_set1_epi32(-1));
  if (s.tex_plain && _mm_movemask_epi8(white) == 0xFFFF) return as_is;
  __m128i out;
  if (s.tfunc == 3) {
    out = _mm_or_si128(_mm_andnot_si128(alpha, t), _mm_and_si128(alpha, s.tcc ? t : c));
  } else {
    __m128i m = _mm_packus_epi16(div255_lanes(_mm_mullo_epi16(low_pair(c), low_pair(t))),
                                 div255_lanes(_mm_mullo_epi16(high_pair(c), high_pair(t))));
    __m128i a = _mm_and_si128(alpha, s.tcc ? m : c);  // the product's alpha, not doubled
    if (s.tex_double) m = _mm_adds_epu8(m, m);
    out = _mm_or_si128(_mm_andnot_si128(alpha, m), a);
  }
  return s.tex_plain ? _mm_blendv_epi8(out, as_is, white) : out;
}

// blend_std on four pixels; where the source alpha is 0 the destination stays.
[[gnu::always_inline]] inline __m128i blend_std4(__m128i src, __m128i dst) {
  const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
  // Each pixel's alpha into the four 16-bit lanes of its channels.
  const __m128i alphas01 = _mm_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
  const __m128i alphas23 = _mm_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
  const __m128i full = _mm_set1_epi16(255);
  auto mix = [&](__m128i s16, __m128i d16, __m128i a16) {
    return div255_lanes(_mm_add_epi16(_mm_mullo_epi16(s16, a16), _mm_mullo_epi16(d16, _mm_sub_epi16(full, a16))));
  };
  __m128i out = _mm_packus_epi16(mix(low_pair(src), low_pair(dst), _mm_shuffle_epi8(src, alphas01)),
                                 mix(high_pair(src), high_pair(dst), _mm_shuffle_epi8(src, alphas23)));
  out = _mm_blendv_epi8(out, src, alpha);  // the source's alpha
  __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(src, alpha), zero_lanes());
  return _mm_blendv_epi8(out, dst, clear);
}
