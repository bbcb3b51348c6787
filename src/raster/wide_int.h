// Signed 448-bit integers in two's complement: wide enough to hold, exactly,
// the products the line walk forms from float coordinates scaled by 2^149
// (below 2^410 in magnitude). Slow next to native integers; used only for
// lines far longer than the screen.
#pragma once

#include <cstdint>

struct Wide {
  static constexpr int kLimbs = 7;
  static constexpr int kBits = 64 * kLimbs;
  uint64_t limb[kLimbs] = {};
};

inline Wide wide_of(int64_t v) {
  Wide w;
  for (uint64_t& l : w.limb) l = v < 0 ? ~0ull : 0;
  w.limb[0] = (uint64_t)v;
  return w;
}

inline bool wide_negative(const Wide& a) { return (a.limb[Wide::kLimbs - 1] >> 63) != 0; }

inline bool wide_zero(const Wide& a) {
  for (uint64_t l : a.limb)
    if (l) return false;
  return true;
}

inline Wide wide_add(const Wide& a, const Wide& b) {
  Wide r;
  unsigned __int128 carry = 0;
  for (int i = 0; i < Wide::kLimbs; i++) {
    carry += (unsigned __int128)a.limb[i] + b.limb[i];
    r.limb[i] = (uint64_t)carry;
    carry >>= 64;
  }
  return r;
}

inline Wide wide_neg(const Wide& a) {
  Wide r;
  for (int i = 0; i < Wide::kLimbs; i++) r.limb[i] = ~a.limb[i];
  return wide_add(r, wide_of(1));
}

inline Wide wide_sub(const Wide& a, const Wide& b) { return wide_add(a, wide_neg(b)); }

inline Wide wide_abs(const Wide& a) { return wide_negative(a) ? wide_neg(a) : a; }

// -1, 0 or 1 as a is below, equal to or above b.
inline int wide_cmp(const Wide& a, const Wide& b) {
  const bool na = wide_negative(a), nb = wide_negative(b);
  if (na != nb) return na ? -1 : 1;
  for (int i = Wide::kLimbs - 1; i >= 0; i--)
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  return 0;
}

// The low 448 bits of the product, which is the signed product while it fits.
inline Wide wide_mul(const Wide& a, const Wide& b) {
  Wide r;
  for (int i = 0; i < Wide::kLimbs; i++) {
    unsigned __int128 carry = 0;
    for (int j = 0; i + j < Wide::kLimbs; j++) {
      carry += (unsigned __int128)a.limb[i] * b.limb[j] + r.limb[i + j];
      r.limb[i + j] = (uint64_t)carry;
      carry >>= 64;
    }
  }
  return r;
}

// a x 2^bits for 0 <= bits < 448 (bits shifted out are lost).
inline Wide wide_shl(const Wide& a, int bits) {
  Wide r;
  const int whole = bits / 64, part = bits % 64;
  for (int i = Wide::kLimbs - 1; i >= whole; i--) {
    r.limb[i] = a.limb[i - whole] << part;
    if (part && i - whole > 0) r.limb[i] |= a.limb[i - whole - 1] >> (64 - part);
  }
  return r;
}

// floor(a / 2^bits) for 0 <= bits < 448.
inline Wide wide_shr_floor(const Wide& a, int bits) {
  Wide r;
  const uint64_t fill = wide_negative(a) ? ~0ull : 0;
  const int whole = bits / 64, part = bits % 64;
  for (int i = 0; i < Wide::kLimbs; i++) {
    const uint64_t lo = i + whole < Wide::kLimbs ? a.limb[i + whole] : fill;
    const uint64_t hi = i + whole + 1 < Wide::kLimbs ? a.limb[i + whole + 1] : fill;
    r.limb[i] = part ? (lo >> part) | (hi << (64 - part)) : lo;
  }
  return r;
}

// The place of the highest bit set, -1 for 0 (of the bits as unsigned).
inline int wide_top_bit(const Wide& a) {
  for (int i = Wide::kLimbs - 1; i >= 0; i--)
    if (a.limb[i]) return 64 * i + 63 - __builtin_clzll(a.limb[i]);
  return -1;
}

// rem -= d and the quotient bit set, when rem >= d.
inline void wide_reduce(Wide& rem, const Wide& d, Wide& quo, int bit) {
  if (wide_cmp(rem, d) < 0) return;
  unsigned __int128 borrow = 0;
  for (int i = 0; i < Wide::kLimbs; i++) {
    const unsigned __int128 t = (unsigned __int128)rem.limb[i] - d.limb[i] - borrow;
    rem.limb[i] = (uint64_t)t;
    borrow = (t >> 64) & 1;
  }
  quo.limb[bit / 64] |= 1ull << (bit % 64);
}

// Quotient and remainder of n / d for n >= 0, d > 0, one quotient bit at a
// time: the bits of n above those of d start the remainder at once.
inline void wide_divmod_unsigned(const Wide& n, const Wide& d, Wide* q, Wide* r) {
  const int skip = wide_top_bit(n) - wide_top_bit(d);
  Wide quo, rem = skip > 0 ? wide_shr_floor(n, skip) : n;
  for (int bit = skip > 0 ? skip : 0; bit >= 0; bit--) {
    if (bit < skip) {
      for (int i = Wide::kLimbs - 1; i > 0; i--) rem.limb[i] = (rem.limb[i] << 1) | (rem.limb[i - 1] >> 63);
      rem.limb[0] = (rem.limb[0] << 1) | ((n.limb[bit / 64] >> (bit % 64)) & 1);
    }
    wide_reduce(rem, d, quo, bit);
  }
  *q = quo;
  *r = rem;
}

// q = floor(n / d) and r = n - q d, 0 <= r < d, for d > 0.
inline void wide_floor_divmod(const Wide& n, const Wide& d, Wide* q, Wide* r) {
  if (!wide_negative(n)) return wide_divmod_unsigned(n, d, q, r);
  wide_divmod_unsigned(wide_neg(n), d, q, r);
  *q = wide_neg(*q);
  if (!wide_zero(*r)) {
    *q = wide_sub(*q, wide_of(1));
    *r = wide_sub(d, *r);
  }
}

inline Wide wide_floor_div(const Wide& n, const Wide& d) {
  Wide q, r;
  wide_floor_divmod(n, d, &q, &r);
  return q;
}

inline Wide wide_ceil_div(const Wide& n, const Wide& d) { return wide_neg(wide_floor_div(wide_neg(n), d)); }

// False when the value lies outside the 64-bit range.
inline bool wide_to_i64(const Wide& a, int64_t* out) {
  const uint64_t fill = wide_negative(a) ? ~0ull : 0;
  for (int i = 1; i < Wide::kLimbs; i++)
    if (a.limb[i] != fill) return false;
  if (((a.limb[0] >> 63) != 0) != (fill != 0)) return false;
  *out = (int64_t)a.limb[0];
  return true;
}

inline long double wide_to_long_double(const Wide& a) {
  if (wide_negative(a)) return -wide_to_long_double(wide_neg(a));
  long double v = 0;
  for (int i = Wide::kLimbs - 1; i >= 0; i--) v = v * 18446744073709551616.0L + (long double)a.limb[i];
  return v;
}
