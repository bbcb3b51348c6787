/*
 * Plain C routines that are compiled both as guest code and natively, so the two results can be
 * compared. Each routine folds one family of operations into a single u32: shifts and compares,
 * division with its undefined cases kept out, 64-bit products, bitfields and bit builtins, a dense
 * switch, a loop, recursion, unaligned packed records and float arithmetic and comparisons. A
 * single wrong instruction anywhere changes the returned word.
 */
#include "shared_c.h"

gu32 arith_mix(gu32 a, gu32 b) {
  gs32 sa = (gs32)a, sb = (gs32)b;
  gu32 r = a + b;
  r ^= a - (b << 3);
  r += (gu32)(sa >> 5) ^ (a >> 7);
  r += (sa < sb) ? 0x100u : 0x200u;
  r += (a < b) ? 0x1000u : 0x2000u;
  /* Every shift count is masked to 0..31 so no shift is undefined, and (b >> 5) & 31 gives a
     second, different count from the same b. */
  r ^= (gu32)(sa >> (b & 31)) + (a << (b & 31)) + (a >> ((b >> 5) & 31));
  r += ~(a | b) + (a & 0xFF0Fu) + (b ^ 0x1234u);
  /* Sign-extends the low byte of a and the low halfword of b. */
  r += (gu32)(signed char)a + (gu32)(short)b;
  r += a * b;
  return r;
}

gu32 arith_divmod(gs32 a, gs32 b) {
  /* Division by zero and INT_MIN / -1 are undefined in C, so both return a marker instead; for
     example a = 0x80000000 with b = -1 gives 0xDEAD. */
  if (b == 0 || (b == -1 && a == (gs32)0x80000000u)) return 0xDEADu;
  /* C division truncates toward zero: a = -7 and b = 2 give a quotient of -3 and a remainder of
     -1, so the result is (u32)(-93 - 1) = 0xFFFFFFA2. */
  return (gu32)(a / b) * 31u + (gu32)(a % b);
}

gu32 arith_udivmod(gu32 a, gu32 b) {
  /* For a = 7 and b = 2 the result is 3 * 17 + 1 = 52. */
  if (b == 0) return 0xBEEFu;
  return (a / b) * 17u + a % b;
}

gu32 arith_mul64(gu32 a, gu32 b) {
  /* The signed and unsigned products share their low word but differ in the high word when an
     operand is negative, so both high words are mixed in. */
  long long s = (long long)(gs32)a * (gs32)b;
  unsigned long long u = (unsigned long long)a * b;
  return (gu32)(s >> 32) ^ (gu32)s ^ (gu32)(u >> 32) * 3u;
}

struct bitfields {
  unsigned lo : 5;
  unsigned mid : 11;
  unsigned hi : 16;
};

gu32 arith_bits(gu32 a, gu32 b) {
  struct bitfields f;
  gu32 r;
  /* memcpy copies a's bit pattern into the bitfields without an aliasing cast. */
  __builtin_memcpy(&f, &a, 4);
  f.mid = b; /* ins */
  r = f.lo + f.mid * 3u + f.hi; /* ext */
  /* OR-ing in 1 keeps the argument nonzero, because __builtin_clz(0) is undefined. */
  r += (gu32)__builtin_clz(a | 1u);
  r ^= __builtin_bswap32(b);
  r += (a >> 9) | (a << 23); /* rotr */
  r += (gu32)(gs32)(short)(a >> 3); /* seh */
  return r;
}

gu32 switch_dense(gu32 k) {
  gu32 r = 0;
  /* The bound is inclusive, so the loop runs k + 1 times; k = 0 gives only case 0, which returns
     3. */
  for (gu32 i = 0; i <= k; i++) {
    switch (i % 9) {
      case 0: r += 3; break;
      case 1: r ^= 0x55; break;
      case 2: r *= 3; break;
      case 3: r -= 7; break;
      case 4: r += i * i; break;
      case 5: r = (r << 1) | (r >> 31); break;
      case 6: r += 1000; /* falls through */
      case 7: r ^= i; break;
      default: r += 11; break;
    }
  }
  return r;
}

gu32 loop_sum(gu32 n) {
  gu32 s = 0;
  /* For n = 4 the sum is 0 + 3 + 2 + 9 = 14. */
  for (gu32 i = 0; i < n; i++) s += (i & 1) ? i * 3 : i;
  return s;
}

/* For n = 12, the largest value the tests use, the result is 144. */
gu32 recurse_fib(gu32 n) { return n < 2 ? n : recurse_fib(n - 1) + recurse_fib(n - 2); }

struct __attribute__((packed)) packed_rec {
  unsigned char tag;
  gu32 word; /* unaligned: lwl/lwr, swl/swr */
  short half;
  unsigned short uhalf;
  signed char sbyte;
};

/* The records are static, so the stores reach memory and the second loop reads them back. */
static struct packed_rec g_recs[4];

gu32 memory_mix(gu32 seed) {
  gu32 r = 0;
  for (int i = 0; i < 4; i++) {
    g_recs[i].tag = (unsigned char)(seed + i);
    g_recs[i].word = seed * 2654435761u + (gu32)i;
    g_recs[i].half = (short)(seed >> 3);
    g_recs[i].uhalf = (unsigned short)(seed * 7u);
    g_recs[i].sbyte = (signed char)(seed >> 1);
  }
  for (int i = 0; i < 4; i++) {
    r = r * 33u + g_recs[i].tag + g_recs[i].word;
    r += (gu32)(gs32)g_recs[i].half + g_recs[i].uhalf + (gu32)(gs32)g_recs[i].sbyte;
  }
  return r;
}

static float from_bits(gu32 b) {
  float f;
  __builtin_memcpy(&f, &b, 4);
  return f;
}
static gu32 to_bits(float f) {
  gu32 b;
  __builtin_memcpy(&b, &f, 4);
  return b;
}

gu32 float_mix(gu32 a_bits, gu32 b_bits) {
  float a = from_bits(a_bits), b = from_bits(b_bits);
  /* A zero divisor is replaced by 1, so no division by zero occurs. */
  float r = a * b + a / (b == 0.0f ? 1.0f : b) - (a < b ? a : b);
  r += __builtin_sqrtf(a < 0 ? -a : a);
  r = -r;
  r += (float)(gs32)a_bits * 0.5f;
  /* Comparison results are packed into bits 0..4; for a = 1 and b = 2 the flags are 1 | 2 = 3. */
  gu32 flags = (a < b) | (a <= b) << 1 | (a == b) << 2 | (a > b) << 3 | (a >= b) << 4;
  return to_bits(r) ^ (flags << 27) ^ (gu32)(gs32)(r * 0.25f);
}

