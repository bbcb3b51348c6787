/*
 * Interprets one VFPU instruction word against a CpuContext. vfpu_exec dispatches on the top six
 * bits to a group handler, which decodes the fields, reads lanes as raw bit patterns, applies the
 * source and target prefixes held in the control registers, computes, and writes through the
 * destination prefix's saturation and write mask. Prefix-setting words leave the prefixes in place
 * for the following instruction; moves and opcode 63 words from 0xFFFF0000 up also leave them, and
 * every other handled word resets them afterwards. Encodings it does not handle go to
 * vfpu_unsupported, which prints the word and calls exit_with.
 */
#include "runtime/vfpu.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "runtime/fatal.h"

// Lanes travel as raw 32-bit patterns: moves, prefixes and conversions must keep
// every bit (NaN payloads included); only arithmetic looks at them as floats.
namespace {

using Lanes = u32[4];

// bit_cast keeps the exact pattern, NaN payloads included.
inline float as_float(u32 bits) { return std::bit_cast<float>(bits); }
inline u32 as_bits(float f) { return std::bit_cast<u32>(f); }

constexpr u32 kSignBit = 0x80000000;
constexpr u32 kOne = 0x3F800000;
constexpr u32 kPlusInf = 0x7F800000;
constexpr u32 kMinusInf = 0xFF800000;
constexpr u32 kQuarterNaN = 0x7F800001;  // what the quarter-turn functions give for NaN and infinity

// Destination prefix: per lane two saturation bits and one write-mask bit.
constexpr u32 kSatUnit = 1, kSatSigned = 3;

// Constants a source or target prefix can put in a lane (swizzle + 4 * abs).
constexpr float kPrefixConstants[8] = {0.0f, 1.0f, 2.0f, 0.5f, 3.0f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f};

// Constant table of vcst (nearest single-precision values).
constexpr float kVcstTable[32] = {
    0.0f,
    3.4028234663852885981e38f,   // largest float
    1.4142135623730950488f,      // sqrt(2)
    0.70710678118654752440f,     // sqrt(1/2)
    1.1283791670955125739f,      // 2/sqrt(pi)
    0.63661977236758134308f,     // 2/pi
    0.31830988618379067154f,     // 1/pi
    0.78539816339744830962f,     // pi/4
    1.5707963267948966192f,      // pi/2
    3.1415926535897932385f,      // pi
    2.7182818284590452354f,      // e
    1.4426950408889634074f,      // log2(e)
    0.43429448190325182765f,     // log10(e)
    0.69314718055994530942f,     // ln(2)
    2.3025850929940456840f,      // ln(10)
    6.2831853071795864769f,      // 2 pi
    0.52359877559829887308f,     // pi/6
    0.30102999566398119521f,     // log10(2)
    3.3219280948873623479f,      // log2(10)
    0.86602540378443864676f,     // sqrt(3)/2
};

// Which bits of each control register a move into it may change.
constexpr u32 kCtrlWriteMask[16] = {0xFFFFF, 0xFFFFF, 0xFFF, 0x3F, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0,
                                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

// Instruction fields.
struct Fields {
  // vd, vs and vt are 7-bit register numbers, n a lane count from 1 to 4, op3, op5 and sub5 the
  // selectors.
  int vd, vs, vt, n, op3, op5, sub5;
};

Fields decode(u32 w) {
  Fields f;
  f.vd = int(w & 0x7F);
  f.vs = int((w >> 8) & 0x7F);
  f.vt = int((w >> 16) & 0x7F);
  // The size comes from bits 7 and 15: neither gives 1 lane, bit 7 alone 2, bit 15 alone 3, both
  // 4.
  f.n = 1 + int((w >> 7) & 1) + 2 * int((w >> 15) & 1);
  f.op3 = int((w >> 23) & 7);
  // op5 spans bits 21 to 25, overlapping op3's bits 23 to 25; sub5 shares bits 16 to 20 with vt.
  f.op5 = int((w >> 21) & 31);
  f.sub5 = int((w >> 16) & 31);
  return f;
}

// Reads n lanes; lanes n to 3 read as 0.
void read_vector(const CpuContext* ctx, int r, int n, Lanes out) {
  int idx[4];
  // Only the first n of the four indices are used.
  vfpu_vector_indices(r, n, idx);
  for (int i = 0; i < 4; i++) out[i] = i < n ? as_bits(ctx->vfpu[idx[i]]) : 0;
}

void vfpu_apply_prefix(u32 prefix, Lanes v, int n, u32 fill) {
  // An identity prefix leaves the lanes untouched, fill included.
  if (prefix == kPrefixIdentity) return;
  Lanes src;
  // Lanes past n hold fill, so a swizzle reaching past the vector picks up fill.
  for (int i = 0; i < 4; i++) src[i] = i < n ? v[i] : fill;
  for (int i = 0; i < n; i++) {
    u32 swizzle = (prefix >> (2 * i)) & 3;
    u32 abs = (prefix >> (8 + i)) & 1;
    u32 constant = (prefix >> (12 + i)) & 1;
    u32 negate = (prefix >> (16 + i)) & 1;
    // Per lane i: swizzle bits 2i and 2i+1, abs bit 8+i, constant bit 12+i, negate bit 16+i. With
    // the constant bit set, swizzle plus 4 times abs indexes kPrefixConstants (swizzle 3 with abs
    // gives index 7, 1/6); otherwise abs clears the sign of the chosen lane.
    u32 x = constant ? as_bits(kPrefixConstants[swizzle + 4 * abs]) : src[swizzle] & (abs ? ~kSignBit : ~0u);
    // Negation flips the sign bit last, so constants can be negated too.
    v[i] = negate ? x ^ kSignBit : x;
  }
}

// The prefix acts on lane n - 1 alone, with the fields of lane 0.
void apply_prefix_last(u32 prefix, Lanes v, int n, u32 fill) {
  // Lane 0's swizzle now chooses among {v[n-1], fill, fill, fill}, so swizzles 1 to 3 yield fill.
  Lanes one = {v[n - 1], 0, 0, 0};
  vfpu_apply_prefix(prefix, one, 1, fill);
  v[n - 1] = one[0];
}

u32 clamp_bits(u32 bits, float lo) {
  float x = as_float(bits);
  // -0.0 <= 0.0 holds, so -0.0 returns +0.0's bits; NaN fails both tests and passes through.
  if (x <= lo) return as_bits(lo);  // -0.0 becomes +0.0 for [0, 1]
  if (x >= 1.0f) return kOne;
  return bits;  // NaN included
}

u32 vfpu_saturate(u32 bits, u32 dprefix, int lane, bool enabled) {
  // A zero D prefix means no saturation at all; enabled lets callers skip clamping.
  if (!enabled || dprefix == 0) return bits;
  // Saturation field 1 clamps to [0, 1], 3 to [-1, 1]; 0 and 2 leave the bits.
  u32 sat = (dprefix >> (2 * lane)) & 3;
  if (sat == kSatUnit) return clamp_bits(bits, 0.0f);
  if (sat == kSatSigned) return clamp_bits(bits, -1.0f);
  return bits;
}

// A set mask bit keeps that lane's old register value.
bool lane_masked(u32 dprefix, int lane) { return (dprefix >> (8 + lane)) & 1; }

// D rewritten so that lane n - 1 carries lane 0's saturation and mask, every other lane nothing.
u32 moved_dprefix(u32 dprefix, int n) {
  u32 sat = dprefix & 3, mask = (dprefix >> 8) & 1;
  // For n = 4 with lane 0 saturation 1 and no mask this gives 1 << 6, lane 3's saturation field.
  return (sat << (2 * (n - 1))) | (mask << (8 + n - 1));
}

void write_vector(CpuContext* ctx, int r, int n, const Lanes result, u32 dprefix, bool saturate = true) {
  int idx[4];
  vfpu_vector_indices(r, n, idx);
  for (int i = 0; i < n; i++) {
    if (lane_masked(dprefix, i)) continue;
    ctx->vfpu[idx[i]] = as_float(vfpu_saturate(result[i], dprefix, i, saturate));
  }
}

void write_single(CpuContext* ctx, int r, u32 value, u32 dprefix, bool saturate = true) {
  Lanes one = {value, 0, 0, 0};
  write_vector(ctx, r, 1, one, dprefix, saturate);
}

// Matrix results: the destination prefix reaches only the last column.
void vfpu_write_masked(CpuContext* ctx, int r, int n, const u32 result[4][4], u32 dprefix) {
  int idx[4][4];
  vfpu_matrix_indices(r, n, idx);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      u32 v = result[i][j];
      // Only the last column is masked or saturated, using the row number as the prefix lane.
      if (j == n - 1) {
        if (lane_masked(dprefix, i)) continue;
        v = vfpu_saturate(v, dprefix, i, true);
      }
      ctx->vfpu[idx[i][j]] = as_float(v);
    }
  }
}

// Afterwards the sources are identity again and D is 0: no saturation and no mask.
void reset_prefixes(CpuContext* ctx) {
  ctx->vfpu_ctrl[VFPU_SPFX] = kPrefixIdentity;
  ctx->vfpu_ctrl[VFPU_TPFX] = kPrefixIdentity;
  ctx->vfpu_ctrl[VFPU_DPFX] = 0;
}

u32 spfx(const CpuContext* ctx) { return ctx->vfpu_ctrl[VFPU_SPFX]; }
u32 tpfx(const CpuContext* ctx) { return ctx->vfpu_ctrl[VFPU_TPFX]; }
u32 dpfx(const CpuContext* ctx) { return ctx->vfpu_ctrl[VFPU_DPFX]; }

// Sums from 0 up, lane by lane: ((((0 + a) + b) + c) + d), so a sum of -0 terms is +0.
float sum4(const float p[4]) {
  // Starting from +0.0 makes four -0 terms sum to +0.
  float sum = 0.0f;
  for (int k = 0; k < 4; k++) sum += p[k];
  return sum;
}

float dot4(const Lanes s, const Lanes t) {
  float p[4];
  for (int k = 0; k < 4; k++) p[k] = as_float(s[k]) * as_float(t[k]);
  return sum4(p);
}

// --- opcode 18: moves between general and vector registers ---

void exec_moves(CpuContext* ctx, u32 w) {
  // op5 3 copies into a general register, 7 out of one; with bit 7 set the low byte minus 128
  // names a control register, and only 0 to 15 are acted on.
  int op5 = int((w >> 21) & 31);
  int rt = int((w >> 16) & 31);
  bool control = (w >> 7) & 1;
  int ctrl = int(w & 0xFF) - 128;
  if (op5 == 3) {
    // Writes to general register 0 are dropped.
    if (rt == 0) return;
    if (!control) {
      ctx->gpr[rt] = as_bits(ctx->vfpu[w & 0x7F]);
    } else if (ctrl <= 15) {
      ctx->gpr[rt] = ctx->vfpu_ctrl[ctrl];
    }
  } else if (op5 == 7) {
    if (!control) {
      ctx->vfpu[w & 0x7F] = as_float(ctx->gpr[rt]);
    } else if (ctrl <= 15) {
      u32 mask = kCtrlWriteMask[ctrl];
      // Only bits set in the write mask change; register 7's mask is 0, so moves never change it.
      ctx->vfpu_ctrl[ctrl] = (ctx->gpr[rt] & mask) | (ctx->vfpu_ctrl[ctrl] & ~mask);
    }
  } else {
    vfpu_unsupported(w, "cop2");
  }
}

// --- opcodes 24, 25: two-operand vector operations ---

void exec_add_group(CpuContext* ctx, u32 w) {
  Fields f = decode(w);
  Lanes s, t, r;
  read_vector(ctx, f.vs, f.n, s);
  read_vector(ctx, f.vt, f.n, t);
  u32 d = dpfx(ctx);
  // Only the last lane is prefixed, with minus infinity as fill, and D is moved to that lane; the
  // division still runs on all n lanes.
  if (f.op3 == 7) {  // vdiv
    apply_prefix_last(spfx(ctx), s, f.n, kMinusInf);
    apply_prefix_last(tpfx(ctx), t, f.n, kMinusInf);
    d = moved_dprefix(d, f.n);
  } else if (f.op3 <= 1) {
    vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
    vfpu_apply_prefix(tpfx(ctx), t, f.n, 0);
  } else {
    vfpu_unsupported(w, "desconhecida");
  }
  for (int i = 0; i < f.n; i++) {
    float a = as_float(s[i]), b = as_float(t[i]);
    // op3 0 adds, 1 subtracts, 7 divides.
    r[i] = as_bits(f.op3 == 0 ? a + b : f.op3 == 1 ? a - b : a / b);
  }
  write_vector(ctx, f.vd, f.n, r, d);
}

void exec_mul_group(CpuContext* ctx, u32 w) {
  Fields f = decode(w);
  Lanes s, t, r = {0, 0, 0, 0};
  read_vector(ctx, f.vs, f.n, s);
  read_vector(ctx, f.vt, f.n, t);
  u32 d = dpfx(ctx);
  switch (f.op3) {
    case 0:  // vmul
      vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
      vfpu_apply_prefix(tpfx(ctx), t, f.n, 0);
      for (int i = 0; i < f.n; i++) r[i] = as_bits(as_float(s[i]) * as_float(t[i]));
      break;
    case 1:  // vdot
    case 4:  // vhdp
      // vhdp forces the last source lane to 1 before the prefix, so the last term becomes a plain
      // t lane.
      if (f.op3 == 4) s[f.n - 1] = kOne;
      // Prefixes cover all four lanes here, so lanes past n, read as 0, enter the dot product
      // through their own prefix fields.
      vfpu_apply_prefix(spfx(ctx), s, 4, 0);
      vfpu_apply_prefix(tpfx(ctx), t, 4, 0);
      // The single result goes to the first lane of vd.
      write_single(ctx, f.vd, as_bits(dot4(s, t)), d);
      return;
    case 2: {  // vscl
      // The scalar is read straight from register vt and spread to four lanes before the target
      // prefix.
      u32 scalar = as_bits(ctx->vfpu[f.vt]);
      Lanes t4 = {scalar, scalar, scalar, scalar};
      vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
      vfpu_apply_prefix(tpfx(ctx), t4, 4, 0);
      for (int i = 0; i < f.n; i++) r[i] = as_bits(as_float(s[i]) * as_float(t4[i]));
      break;
    }
    case 5: {  // vcrs: no prefixes; a fourth lane gets 0
      float s0 = as_float(s[0]), s1 = as_float(s[1]), s2 = as_float(s[2]);
      float t0 = as_float(t[0]), t1 = as_float(t[1]), t2 = as_float(t[2]);
      r[0] = as_bits(s1 * t2);
      r[1] = as_bits(s2 * t0);
      r[2] = as_bits(s0 * t1);
      break;
    }
    case 6: {  // vdet
      vfpu_apply_prefix(spfx(ctx), s, 4, 0);
      float s0 = as_float(s[0]), s1 = as_float(s[1]), s2 = as_float(s[2]), s3 = as_float(s[3]);
      float t0 = as_float(t[0]), t1 = as_float(t[1]), t2 = as_float(t[2]), t3 = as_float(t[3]);
      write_single(ctx, f.vd, as_bits((s0 * t1 - s1 * t0) + (s2 * t2 + s3 * t3)), d);
      return;
    }
    default:
      vfpu_unsupported(w, "desconhecida");
  }
  write_vector(ctx, f.vd, f.n, r, d);
}

// --- opcode 27: comparisons, minimum and maximum ---

bool is_infinite(float x) { return std::fabs(x) > 3.4028235e38f; }

// vmin and vmax: the second operand only when it is strictly smaller (larger),
// so a NaN on either side or an equal pair (-0 and +0 too) gives the first.
u32 lane_min(u32 a, u32 b) { return as_float(b) < as_float(a) ? b : a; }
u32 lane_max(u32 a, u32 b) { return as_float(b) > as_float(a) ? b : a; }

// Conditions 0 to 7 compare s with t; 8 to 15 test s alone.
bool compare(int cond, float s, float t) {
  switch (cond) {
    case 0: return false;
    case 1: return s == t;
    case 2: return s < t;
    case 3: return s <= t;
    case 4: return true;
    case 5: return s != t;
    case 6: return s >= t;
    case 7: return s > t;
    case 8: return s == 0.0f;
    case 9: return std::isnan(s);
    case 10: return is_infinite(s);
    case 11: return std::isnan(s) || is_infinite(s);
    case 12: return s != 0.0f;
    case 13: return !std::isnan(s);
    case 14: return !is_infinite(s);
    // Condition 15: finite.
    default: return !std::isnan(s) && !is_infinite(s);
  }
}

void exec_compare_group(CpuContext* ctx, u32 w) {
  Fields f = decode(w);
  if (f.op3 == 1 || f.op3 == 4) vfpu_unsupported(w, "desconhecida");
  Lanes s, t, r;
  read_vector(ctx, f.vs, f.n, s);
  read_vector(ctx, f.vt, f.n, t);
  vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
  vfpu_apply_prefix(tpfx(ctx), t, f.n, 0);
  if (f.op3 == 0) {  // vcmp: only the condition bits change
    int cond = int(w & 15);
    u32 cc = ctx->vfpu_ctrl[VFPU_CC];
    bool any = false, all = true;
    for (int i = 0; i < f.n; i++) {
      bool bit = compare(cond, as_float(s[i]), as_float(t[i]));
      // Bits 0 to n-1 get the lane results; bits for lanes past n keep their old values.
      cc = bit ? cc | (1u << i) : cc & ~(1u << i);
      any |= bit;
      all &= bit;
    }
    // Bit 4 is any lane true, bit 5 all lanes true: with n = 2 and results true, false, bits 0 and
    // 4 are set, bits 1 and 5 clear.
    cc = any ? cc | 0x10 : cc & ~0x10u;
    cc = all ? cc | 0x20 : cc & ~0x20u;
    ctx->vfpu_ctrl[VFPU_CC] = cc;
    return;
  }
  for (int i = 0; i < f.n; i++) {
    float a = as_float(s[i]), b = as_float(t[i]);
    switch (f.op3) {
      case 2: r[i] = lane_min(s[i], t[i]); break;
      case 3: r[i] = lane_max(s[i], t[i]); break;
      case 5: {
        float diff = a - b;
        // A NaN difference fails both tests and gives 0.
        r[i] = as_bits(diff > 0.0f ? 1.0f : diff < 0.0f ? -1.0f : 0.0f);
        break;
      }
      // op3 6 gives 1.0 when a >= b, the default (op3 7) when a < b; NaN gives 0 in both.
      case 6: r[i] = a >= b ? kOne : 0; break;
      default: r[i] = a < b ? kOne : 0; break;
    }
  }
  write_vector(ctx, f.vd, f.n, r, dpfx(ctx));
}

// --- opcode 52: one-operand operations, conversions, constants ---

u32 unary_result(int sub5, u32 bits) {
  float x = as_float(bits);
  switch (sub5) {
    case 16: return as_bits(1.0f / x);
    // Computed in double and rounded once to float.
    case 17: return as_bits(float(1.0 / std::sqrt(double(x))));
    case 18: return as_bits(vfpu_sin_quarter(x));
    case 19: return as_bits(vfpu_cos_quarter(x));
    case 20: return as_bits(float(std::exp2(double(x))));
    case 21: return as_bits(float(std::log2(double(x))));
    case 22: return as_bits(std::sqrt(x));
    case 23:
      // Outside [-1, 1] the result is a quiet NaN; inside, the scale by 2/pi maps 1 to 1.0.
      if (std::fabs(x) > 1.0f) return as_bits(std::numeric_limits<float>::quiet_NaN());
      return as_bits(float(std::asin(double(x)) * (2.0 / std::numbers::pi)));
    case 24: return as_bits(-1.0f / x);
    case 26: return as_bits(-vfpu_sin_quarter(x));
    // Only sub5 28 reaches the default, as exec_basic_unary passes just the listed cases.
    default: return as_bits(float(1.0 / std::exp2(double(x))));  // 28
  }
}

void exec_basic_unary(CpuContext* ctx, u32 w, const Fields& f) {
  Lanes s, r;
  read_vector(ctx, f.vs, f.n, s);
  u32 d = dpfx(ctx);
  bool saturate = true;
  switch (f.sub5) {
    case 0:  // vmov
      vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
      for (int i = 0; i < f.n; i++) r[i] = s[i];
      break;
    case 1:  // vabs
    case 2:  // vneg
      // vabs ORs all four abs bits, vneg all four negate bits, into the stored source prefix
      // before applying it; the change lasts until reset_prefixes ends the instruction.
      ctx->vfpu_ctrl[VFPU_SPFX] |= f.sub5 == 1 ? 0xF00 : 0xF0000;
      vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
      for (int i = 0; i < f.n; i++) r[i] = s[i];
      break;
    case 3: {  // vidt
      int m = f.n <= 2 ? 1 : 3;
      // Lane i is 1 where it matches vd's low bits under m: for n = 4 and vd ending in binary 10,
      // lane 2 gets 1; pairs use only the lowest bit.
      for (int i = 0; i < 4; i++) r[i] = ((f.vd ^ i) & m) == 0 ? kOne : 0;
      vfpu_apply_prefix(spfx(ctx), r, f.n, 0);
      break;
    }
    case 4:  // vsat0
      vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
      for (int i = 0; i < f.n; i++) {
        float x = as_float(s[i]);
        // -0 gives +0; NaN fails both tests and stays NaN.
        r[i] = x <= 0.0f ? 0 : x > 1.0f ? kOne : s[i];
      }
      break;
    case 5:  // vsat1
      vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
      for (int i = 0; i < f.n; i++) {
        float x = as_float(s[i]);
        r[i] = x < -1.0f ? as_bits(-1.0f) : x > 1.0f ? kOne : s[i];
      }
      // The D clamp is skipped after vsat1.
      saturate = false;
      break;
    case 6:
    case 7:  // vzero, vone
      // The source is read but neither prefixed nor used.
      for (int i = 0; i < 4; i++) r[i] = f.sub5 == 7 ? kOne : 0;
      break;
    case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 26: case 28:
      // Fill is plus infinity except for sub5 24 and 26, which use minus infinity; D moves to the
      // last lane and is stored back for the write below.
      apply_prefix_last(spfx(ctx), s, f.n, f.sub5 == 24 || f.sub5 == 26 ? kMinusInf : kPlusInf);
      for (int i = 0; i < f.n; i++) r[i] = unary_result(f.sub5, s[i]);
      d = moved_dprefix(d, f.n);
      ctx->vfpu_ctrl[VFPU_DPFX] = d;
      break;
    default:
      vfpu_unsupported(w, "vfpu4 unario");
  }
  write_vector(ctx, f.vd, f.n, r, d, saturate);
}

// Xorshift generator; a zero state restarts at a fixed seed.
u32 next_random(u32& state) {
  if (state == 0) {
    // A zero state would stay zero under the shifts, so the fixed seed is returned as the first
    // value instead.
    state = 0x87985AA5;
  } else {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
  }
  return state;
}

// The higher lane lands in the upper 16 bits.
u32 half_pair(u32 lo, u32 hi) { return vfpu_f2h(hi) << 16 | vfpu_f2h(lo); }

// Operations that pack two lanes into one word write one word, or two from three lanes up.
int packed_word_count(int n) { return n >= 3 ? 2 : 1; }

void exec_random_and_pack(CpuContext* ctx, u32 w, const Fields& f) {
  Lanes s, r = {0, 0, 0, 0};
  u32 d = dpfx(ctx);
  int out_n = f.n;
  if (f.sub5 >= 1 && f.sub5 <= 3) {  // vrndi, vrndf1, vrndf2
    u32 state = ctx->vfpu_ctrl[VFPU_RCX0];
    // Lanes fill from the last down, so lane n-1 gets the first number drawn; the state goes back
    // into RCX0 for the next draw.
    for (int i = f.n - 1; i >= 0; i--) {
      u32 x = next_random(state);
      // vrndf1 keeps the random mantissa under 1.0's exponent, giving [1, 2); vrndf2 uses 2.0's
      // exponent, giving [2, 4).
      r[i] = f.sub5 == 1 ? x : f.sub5 == 2 ? (x & 0x7FFFFF) | 0x3F800000 : (x & 0x7FFFFF) | 0x40000000;
    }
    ctx->vfpu_ctrl[VFPU_RCX0] = state;
    write_vector(ctx, f.vd, f.n, r, moved_dprefix(d, f.n));
    return;
  }
  read_vector(ctx, f.vs, f.n, s);
  switch (f.sub5) {
    case 0:  // vrnds
      // vrnds seeds RCX0 from the bits of register vd.
      ctx->vfpu_ctrl[VFPU_RCX0] = as_bits(ctx->vfpu[f.vd]);
      return;
    case 18:  // vf2h
      vfpu_apply_prefix(spfx(ctx), s, 4, 0);
      r[0] = half_pair(s[0], s[1]);
      r[1] = half_pair(s[2], s[3]);
      // n = 3 or 4 writes two words, n = 1 or 2 one.
      out_n = packed_word_count(f.n);
      break;
    case 19:  // vh2f
      vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
      for (int k = 0; k < 2; k++) {
        // Each source word splits into two floats, low half first.
        r[2 * k] = vfpu_h2f(s[k] & 0xFFFF);
        r[2 * k + 1] = vfpu_h2f(s[k] >> 16);
      }
      out_n = f.n >= 2 ? 4 : 2;
      break;
    case 24:  // vuc2i
    case 25:  // vc2i
      vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
      for (int k = 0; k < 4; k++) {
        u32 byte = (s[0] >> (8 * k)) & 0xFF;
        // Only s[0] is read. vuc2i repeats the byte in all four bytes and shifts right once, so
        // 0xFF gives 0x7FFFFFFF; vc2i moves the byte to the top.
        r[k] = f.sub5 == 24 ? (byte * 0x01010101u) >> 1 : byte << 24;
      }
      out_n = 4;
      break;
    case 26:  // vus2i
    case 27:  // vs2i
      vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
      for (int k = 0; k < 2; k++) {
        u32 lo = s[k] & 0xFFFF, hi = s[k] >> 16;
        // Unsigned halves shift up 15 bits, signed ones 16.
        r[2 * k] = f.sub5 == 26 ? lo << 15 : lo << 16;
        r[2 * k + 1] = f.sub5 == 26 ? hi << 15 : hi << 16;
      }
      out_n = f.n >= 2 ? 4 : 2;
      break;
    case 28:  // vi2uc
    case 29:  // vi2c
      vfpu_apply_prefix(spfx(ctx), s, 4, 0);
      r[0] = 0;
      for (int k = 0; k < 4; k++) {
        // vi2uc clamps negatives to 0 and keeps bits 23 to 30; vi2c keeps the top byte.
        u32 byte = f.sub5 == 28 ? u32(std::max(s32(s[k]), 0)) >> 23 : s[k] >> 24;
        r[0] |= byte << (8 * k);
      }
      out_n = 1;
      break;
    case 30:  // vi2us
    case 31:  // vi2s
      vfpu_apply_prefix(spfx(ctx), s, 4, 0);
      for (int k = 0; k < 2; k++) {
        u32 lo = s[2 * k], hi = s[2 * k + 1];
        // vi2us clamps negatives to 0 and keeps bits 15 to 30 of each lane; vi2s keeps each lane's
        // top half.
        r[k] = f.sub5 == 30 ? (u32(std::max(s32(hi), 0)) >> 15) << 16 | u32(std::max(s32(lo), 0)) >> 15
                            : (hi & 0xFFFF0000) | lo >> 16;
      }
      out_n = packed_word_count(f.n);
      break;
    default:
      vfpu_unsupported(w, "vfpu7");
  }
  // Bit-pattern results still go through the float clamp of D.
  write_vector(ctx, f.vd, out_n, r, d);
}

// vsrt1, vsrt2, vsrt3, vsrt4: one step of sorting a quad, each result lane the
// smaller or larger of two source lanes.
struct SortPick {
  bool larger;
  int a, b;
};
// One row per step, in kSortSub5 order; each entry picks the smaller or larger of source lanes a
// and b.
constexpr SortPick kSortSteps[4][4] = {
    {{false, 0, 1}, {true, 0, 1}, {false, 2, 3}, {true, 2, 3}},
    {{false, 0, 3}, {false, 1, 2}, {true, 1, 2}, {true, 0, 3}},
    {{true, 0, 1}, {false, 0, 1}, {true, 2, 3}, {false, 2, 3}},
    {{true, 0, 3}, {true, 1, 2}, {false, 1, 2}, {false, 0, 3}},
};
constexpr int kSortSub5[4] = {0, 1, 8, 9};

// The step a sub-operation names; null for any other sub-operation.
const SortPick* sort_step(int sub5) {
  for (int k = 0; k < 4; k++)
    if (kSortSub5[k] == sub5) return kSortSteps[k];
  return nullptr;
}

void exec_sort_step(CpuContext* ctx, const Fields& f, const SortPick* step) {
  Lanes s, r;
  read_vector(ctx, f.vs, f.n, s);
  vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
  // All four results are built even for n < 4, from lanes that read_vector left at 0; only n are
  // written.
  for (int i = 0; i < 4; i++) {
    u32 a = s[step[i].a], b = s[step[i].b];
    r[i] = step[i].larger ? lane_max(a, b) : lane_min(a, b);
  }
  write_vector(ctx, f.vd, f.n, r, dpfx(ctx));
}

// vt4444, vt5551, vt5650: bits kept of each 8-bit channel R, G, B, A, packed
// from bit 0 in that order (the top bits of a channel; 0 drops it).
constexpr int kVt4444 = 25, kVt5650 = 27;
// vt5650, for example: R takes 5 bits at bit 0, G 6 bits at bit 5, B 5 bits at bit 11, and A is
// dropped.
constexpr int kColourBits[3][4] = {{4, 4, 4, 4}, {5, 5, 5, 1}, {5, 6, 5, 0}};

bool is_colour_pack(int sub5) { return sub5 >= kVt4444 && sub5 <= kVt5650; }

u32 pack_colour(u32 colour, const int bits[4]) {
  u32 out = 0;
  int at = 0;
  for (int channel = 0; channel < 4; channel++) {
    u32 byte = (colour >> (8 * channel)) & 0xFF;
    // The top bits of the channel survive: 0xF0 kept to 4 bits gives 0xF; with 0 bits the byte
    // shifts out to 0.
    out |= (byte >> (8 - bits[channel])) << at;
    at += bits[channel];
  }
  return out;
}

// Each output word holds two 16-bit colours, the lower lane's in the low half.
void exec_colour_pack(CpuContext* ctx, const Fields& f) {
  Lanes s, r = {0, 0, 0, 0};
  read_vector(ctx, f.vs, f.n, s);
  vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
  const int* bits = kColourBits[f.sub5 - kVt4444];
  // Lane 2k+1's colour goes to the high half, lane 2k's to the low.
  for (int k = 0; k < 2; k++) r[k] = pack_colour(s[2 * k + 1], bits) << 16 | pack_colour(s[2 * k], bits);
  write_vector(ctx, f.vd, packed_word_count(f.n), r, dpfx(ctx));
}

void exec_butterfly_group(CpuContext* ctx, u32 w, const Fields& f) {
  // Sort steps and colour packing share this opcode's sub5 range and are handed off first.
  if (const SortPick* step = sort_step(f.sub5)) return exec_sort_step(ctx, f, step);
  if (is_colour_pack(f.sub5)) return exec_colour_pack(ctx, f);
  Lanes s, r;
  read_vector(ctx, f.vs, f.n, s);
  u32 d = dpfx(ctx);
  if (f.sub5 == 5) {  // vsocp: no prefix, no saturation
    // vsocp reads one lane for n = 1, two otherwise; each gives clamp(x) and 1 - clamp(x), so n =
    // 2 writes four lanes.
    int sources = f.n == 1 ? 1 : 2;
    for (int k = 0; k < sources; k++) {
      float x = as_float(s[k]);
      float c = x <= 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
      r[2 * k] = as_bits(c);
      r[2 * k + 1] = as_bits(1.0f - c);
    }
    write_vector(ctx, f.vd, 2 * sources, r, d, false);
    return;
  }
  bool whole_vector = f.sub5 == 6 || f.sub5 == 7;
  // vfad and vavg prefix all four lanes; lanes past n start at 0.
  vfpu_apply_prefix(spfx(ctx), s, whole_vector ? 4 : f.n, 0);
  float x[4];
  for (int i = 0; i < 4; i++) x[i] = as_float(s[i]);
  switch (f.sub5) {
    case 2:  // vbfy1
      r[0] = as_bits(x[0] + x[1]), r[1] = as_bits(x[0] - x[1]);
      r[2] = as_bits(x[2] + x[3]), r[3] = as_bits(x[2] - x[3]);
      break;
    case 3:  // vbfy2
      r[0] = as_bits(x[0] + x[2]), r[1] = as_bits(x[1] + x[3]);
      r[2] = as_bits(x[0] - x[2]), r[3] = as_bits(x[1] - x[3]);
      break;
    case 4:  // vocp
      for (int i = 0; i < 4; i++) r[i] = as_bits(1.0f - x[i]);
      break;
    case 6:  // vfad
      write_single(ctx, f.vd, as_bits(sum4(x)), d);
      return;
    case 7:  // vavg
      // vavg divides by n, not by 4.
      write_single(ctx, f.vd, as_bits(sum4(x) / float(f.n)), d);
      return;
    case 10:  // vsgn
      for (int i = 0; i < 4; i++) r[i] = as_bits(x[i] > 0.0f ? 1.0f : x[i] < 0.0f ? -1.0f : 0.0f);
      break;
    default:
      vfpu_unsupported(w, "vfpu9");
  }
  write_vector(ctx, f.vd, f.n, r, d);
}

// Float to integer with saturation: NaN and everything above the range give
// 0x7FFFFFFF, everything at or below -2^31 gives 0x80000000.
u32 float_to_int(float x, int scale_log2, int rounding) {
  // The value is scaled by 2 to the sub5 first: 1.5 with scale 1 gives 3.
  double h = std::ldexp(double(x), scale_log2);
  if (std::isnan(h) || h > 2147483647.0) return 0x7FFFFFFF;
  if (h <= -2147483648.0) return 0x80000000;
  double v;
  switch (rounding) {
    case 0: {  // nearest, ties to even
      double lo = std::floor(h), frac = h - lo;
      // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
      v = frac > 0.5 || (frac == 0.5 && std::fmod(lo, 2.0) != 0.0) ? lo + 1.0 : lo;
      break;
    }
    case 1: v = std::trunc(h); break;
    case 2: v = std::ceil(h); break;
    default: v = std::floor(h); break;
  }
  return u32(s32(v));
}

void exec_convert(CpuContext* ctx, u32 w, const Fields& f) {
  Lanes s, r;
  read_vector(ctx, f.vs, f.n, s);
  u32 d = dpfx(ctx);
  if (f.op5 == 3) {  // vcst
    // sub5 picks the constant; entries 20 to 31 are zero-initialised.
    for (int i = 0; i < 4; i++) r[i] = as_bits(kVcstTable[f.sub5]);
    write_vector(ctx, f.vd, f.n, r, d);
    return;
  }
  vfpu_apply_prefix(spfx(ctx), s, f.n, 0);
  if (f.op5 >= 16 && f.op5 <= 19) {  // vf2in, vf2iz, vf2iu, vf2id
    // op5 minus 16 picks rounding: 0 nearest, 1 toward zero, 2 up, 3 down; the float clamp of D is
    // skipped for these integer patterns.
    for (int i = 0; i < f.n; i++) r[i] = float_to_int(as_float(s[i]), f.sub5, f.op5 - 16);
    write_vector(ctx, f.vd, f.n, r, d, false);
    return;
  }
  if (f.op5 == 20) {  // vi2f
    // The exponent field builds 2 to the minus sub5: sub5 0 gives 127 << 23, 1.0.
    float scale = as_float(u32(127 - f.sub5) << 23);
    for (int i = 0; i < f.n; i++) r[i] = as_bits(float(s32(s[i])) * scale);
    write_vector(ctx, f.vd, f.n, r, d);
    return;
  }
  // vcmov
  read_vector(ctx, f.vd, f.n, r);
  // vcmov starts from vd's current lanes, run through the target prefix.
  vfpu_apply_prefix(tpfx(ctx), r, f.n, 0);
  int imm = f.sub5 & 7;
  // With bit 19 clear a lane moves when its condition bit is 1; with it set, when the bit is 0.
  u32 flag = ((w >> 19) & 1) ^ 1;
  u32 cc = ctx->vfpu_ctrl[VFPU_CC];
  for (int i = 0; i < f.n; i++) {
    // imm 0 to 5 tests one condition bit for every lane (4 is any, 5 is all), imm 6 tests each
    // lane's own bit, imm 7 moves nothing.
    if (imm < 6 ? ((cc >> imm) & 1) == flag : imm == 6 && ((cc >> i) & 1) == flag) r[i] = s[i];
  }
  write_vector(ctx, f.vd, f.n, r, d);
}

void exec_unary_group(CpuContext* ctx, u32 w) {
  Fields f = decode(w);
  switch (f.op5) {
    case 0: exec_basic_unary(ctx, w, f); return;
    case 1: exec_random_and_pack(ctx, w, f); return;
    case 2: exec_butterfly_group(ctx, w, f); return;
    case 3: case 16: case 17: case 18: case 19: case 20: case 21:
      exec_convert(ctx, w, f);
      return;
    default:
      vfpu_unsupported(w, "desconhecida");
  }
}

// --- opcode 55: prefixes and immediates; true when the prefixes must stay ---

bool exec_prefix_group(CpuContext* ctx, u32 w) {
  int op3 = int((w >> 23) & 7);
  int vt = int((w >> 16) & 0x7F);
  switch (op3) {
    // Source and target prefixes keep 20 bits, D 12; returning true keeps them for the next
    // instruction.
    case 0: case 1: ctx->vfpu_ctrl[VFPU_SPFX] = w & 0xFFFFF; return true;
    case 2: case 3: ctx->vfpu_ctrl[VFPU_TPFX] = w & 0xFFFFF; return true;
    case 4: case 5: ctx->vfpu_ctrl[VFPU_DPFX] = w & 0xFFF; return true;
    // The 16-bit immediate is sign-extended and stored as a float, through D.
    case 6: write_single(ctx, vt, as_bits(float(s32(int16_t(w & 0xFFFF)))), dpfx(ctx)); return false;
    // The immediate is a half-precision float.
    default: write_single(ctx, vt, vfpu_h2f(w & 0xFFFF), dpfx(ctx)); return false;
  }
}

// --- opcode 60: matrices and transforms ---

using Matrix = u32[4][4];

void read_matrix(const CpuContext* ctx, int r, int n, Matrix out) {
  int idx[4][4];
  vfpu_matrix_indices(r, n, idx);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) out[i][j] = i < n && j < n ? as_bits(ctx->vfpu[idx[i][j]]) : 0;
}

// Column j, rows 0 to 3 (rows past the matrix read 0).
void matrix_line(const Matrix m, int j, Lanes out) {
  for (int i = 0; i < 4; i++) out[i] = m[i][j];
}

void exec_vmmul(CpuContext* ctx, const Fields& f) {
  Matrix a, b, r;
  read_matrix(ctx, f.vs, f.n, a);
  read_matrix(ctx, f.vt, f.n, b);
  for (int i = 0; i < f.n; i++) {
    for (int j = 0; j < f.n; j++) {
      float sum = 0.0f;
      for (int k = 0; k < f.n; k++) sum += as_float(a[k][i]) * as_float(b[k][j]);
      r[i][j] = as_bits(sum);
    }
  }
  Lanes last_a, last_b;
  matrix_line(a, f.n - 1, last_a);
  matrix_line(b, f.n - 1, last_b);
  vfpu_apply_prefix(spfx(ctx), last_a, 4, 0);
  vfpu_apply_prefix(tpfx(ctx), last_b, 4, 0);
  // The last element is recomputed from the prefixed last columns over four lanes, replacing the
  // plain sum.
  r[f.n - 1][f.n - 1] = as_bits(dot4(last_a, last_b));
  u32 d = moved_dprefix(dpfx(ctx), f.n);
  // The moved D touches only the last column's last row, so only the corner element is saturated
  // or masked.
  ctx->vfpu_ctrl[VFPU_DPFX] = d;
  vfpu_write_masked(ctx, f.vd, f.n, r, d);
}

void exec_transform(CpuContext* ctx, const Fields& f) {
  int size = f.op3 + 1;
  // The matrix size is op3 + 1; with n one less, the transform is homogeneous: size 4 with n 3
  // sums three terms and adds the matrix's last column.
  bool homogeneous = f.n == size - 1;
  Matrix m;
  Lanes v, r = {0, 0, 0, 0};
  read_matrix(ctx, f.vs, size, m);
  read_vector(ctx, f.vt, size, v);
  // Lanes past n are cleared so they add nothing.
  for (int i = f.n; i < 4; i++) v[i] = 0;
  int terms = std::min(size, f.n);
  for (int j = 0; j < size - 1; j++) {
    float sum = 0.0f;
    for (int k = 0; k < terms; k++) sum += as_float(m[k][j]) * as_float(v[k]);
    if (homogeneous) sum += as_float(m[size - 1][j]);
    r[j] = as_bits(sum);
  }
  Lanes line;
  matrix_line(m, size - 1, line);
  if (homogeneous) v[size - 1] = kOne;
  vfpu_apply_prefix(spfx(ctx), line, 4, 0);
  vfpu_apply_prefix(tpfx(ctx), v, 4, 0);
  // The last result lane is a prefixed dot product of the matrix's last column and v, whose last
  // lane is 1 when homogeneous.
  r[size - 1] = as_bits(dot4(line, v));
  write_vector(ctx, f.vd, size, r, moved_dprefix(dpfx(ctx), size));
}

void exec_vmscl(CpuContext* ctx, const Fields& f) {
  Matrix m, r;
  read_matrix(ctx, f.vs, f.n, m);
  // The scale is read straight from register vt.
  float scale = ctx->vfpu[f.vt];
  for (int i = 0; i < f.n; i++)
    for (int j = 0; j < f.n - 1; j++) r[i][j] = as_bits(as_float(m[i][j]) * scale);
  Lanes line, t4;
  matrix_line(m, f.n - 1, line);
  for (int i = 0; i < 4; i++) t4[i] = as_bits(scale);
  vfpu_apply_prefix(spfx(ctx), line, f.n, 0);
  vfpu_apply_prefix(tpfx(ctx), t4, 4, 0);
  // Only the last column goes through the prefixes, and D reaches only that column.
  for (int i = 0; i < f.n; i++) r[i][f.n - 1] = as_bits(as_float(line[i]) * as_float(t4[i]));
  vfpu_write_masked(ctx, f.vd, f.n, r, dpfx(ctx));
}

void exec_cross_group(CpuContext* ctx, u32 w, const Fields& f) {
  // n 3 computes a cross product, n 4 a quaternion product; other sizes exit.
  if (f.n != 3 && f.n != 4) vfpu_unsupported(w, "vcrsp tamanho");
  Lanes s, t, r = {0, 0, 0, 0};
  read_vector(ctx, f.vs, f.n, s);
  read_vector(ctx, f.vt, f.n, t);
  float s0 = as_float(s[0]), s1 = as_float(s[1]), s2 = as_float(s[2]), s3 = as_float(s[3]);
  float t0 = as_float(t[0]), t1 = as_float(t[1]), t2 = as_float(t[2]), t3 = as_float(t[3]);
  if (f.n == 3) {  // vcrsp
    r[0] = as_bits(s1 * t2 - s2 * t1);
    r[1] = as_bits(s2 * t0 - s0 * t2);
    r[2] = as_bits(s0 * t1 - s1 * t0);
  } else {  // vqmul
    r[0] = as_bits(s0 * t3 + s1 * t2 - s2 * t1 + s3 * t0);
    r[1] = as_bits(-s0 * t2 + s1 * t3 + s2 * t0 + s3 * t1);
    r[2] = as_bits(s0 * t1 - s1 * t0 + s2 * t3 + s3 * t2);
    r[3] = as_bits(-s0 * t0 - s1 * t1 - s2 * t2 + s3 * t3);
  }
  write_vector(ctx, f.vd, f.n, r, dpfx(ctx));
}

void exec_matrix_set(CpuContext* ctx, u32 w, const Fields& f) {
  Matrix r;
  // Kind 0 copies, 3 sets the identity, 6 zeros, 7 ones.
  int kind = f.sub5 & 15;
  if (kind == 0) {  // vmmov
    read_matrix(ctx, f.vs, f.n, r);
    Lanes line;
    matrix_line(r, f.n - 1, line);
    vfpu_apply_prefix(spfx(ctx), line, f.n, 0);
    // Only the last column is prefixed.
    for (int i = 0; i < f.n; i++) r[i][f.n - 1] = line[i];
  } else if (kind == 3 || kind == 6 || kind == 7) {  // vmidt, vmzero, vmone
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) r[i][j] = kind == 7 || (kind == 3 && i == j) ? kOne : 0;
  } else {
    vfpu_unsupported(w, "vmatrix init");
  }
  vfpu_write_masked(ctx, f.vd, f.n, r, dpfx(ctx));
}

void exec_vrot(CpuContext* ctx, const Fields& f) {
  float angle = ctx->vfpu[f.vs];
  Lanes a = {as_bits(angle), 0, 0, 0};
  vfpu_apply_prefix(spfx(ctx), a, 1, 0);
  // sub5 bits 0 and 1 choose the cosine lane, bits 2 and 3 the sine lane, bit 4 negates the sine;
  // with equal lanes every lane but the cosine gets the sine.
  int cos_lane = f.sub5 & 3, sin_lane = (f.sub5 >> 2) & 3;
  float sine = vfpu_sin_quarter(as_float(a[0]));
  if (f.sub5 & 16) sine = -sine;
  // The cosine takes the angle as read, without the prefix.
  float cosine = vfpu_cos_quarter(angle);
  Lanes r;
  for (int i = 0; i < 4; i++) r[i] = sin_lane == cos_lane || i == sin_lane ? as_bits(sine) : 0;
  r[cos_lane] = as_bits(cosine);
  // D's saturation and mask for the cosine lane are cleared, so the cosine is always written as
  // computed.
  u32 d = dpfx(ctx) & ~((3u << (2 * cos_lane)) | (1u << (8 + cos_lane)));
  write_vector(ctx, f.vd, f.n, r, d);
}

void exec_matrix_group(CpuContext* ctx, u32 w) {
  Fields f = decode(w);
  if (f.op5 <= 3) {
    exec_vmmul(ctx, f);
  } else if (f.op5 <= 15) {
    exec_transform(ctx, f);
  } else if (f.op5 <= 19) {
    exec_vmscl(ctx, f);
  } else if (f.op5 <= 23) {
    exec_cross_group(ctx, w, f);
  } else if (f.op5 == 28) {
    exec_matrix_set(ctx, w, f);
  } else if (f.op5 == 29) {
    exec_vrot(ctx, f);
  } else {
    vfpu_unsupported(w, "desconhecida");
  }
}

}  // namespace

u32 vfpu_f2h(u32 bits) {
  u32 sign = (bits >> 16) & 0x8000;
  u32 e = (bits >> 23) & 0xFF;
  u32 mantissa = bits & 0x7FFFFF;
  // Exponent 255 is infinity or NaN; a NaN keeps a single mantissa bit.
  if (e == 255) return sign | 0x7C00 | (mantissa ? 0x0200 : 0);
  // Exponents above 142, unbiased above 15, overflow to infinity.
  if (e > 142) return sign | 0x7C00;
  // Exponents below 102 give signed zero.
  if (e < 102) return sign;
  // Exponents 102 to 112 become half subnormals by shifting the mantissa with its implicit 1.
  if (e <= 112) return sign | (mantissa | 0x800000) >> (126 - e);
  // Rebiases by 112 and drops the low 13 mantissa bits without rounding: 1.0, exponent 127, gives
  // 0x3C00.
  return sign | (e - 112) << 10 | mantissa >> 13;
}

u32 vfpu_h2f(u32 half) {
  u32 sign = (half & 0x8000) << 16;
  u32 e = (half >> 10) & 31;
  u32 fraction = half & 0x3FF;
  // Exponent 31 maps to infinity or NaN, the fraction moved to the top of the mantissa.
  if (e == 31) return sign | 0x7F800000 | fraction << 13;
  if (e > 0) return sign | (e + 112) << 23 | fraction << 13;
  // A subnormal or zero half is its fraction times 2 to the -24, exact in float.
  return sign | as_bits(float(fraction) * 0x1p-24f);
}

float vfpu_sin_quarter(float x) {
  if (!std::isfinite(x)) return as_float(kQuarterNaN);
  // The angle is reduced modulo four quarter turns, so exact multiples such as 2 return exactly 0.
  long double y = std::fmod(static_cast<long double>(x), 4.0L);
  if (y < 0) y += 4.0L;
  if (y == 0 || y == 2) return 0.0f;
  if (y == 1) return 1.0f;
  if (y == 3) return -1.0f;
  return float(std::sin(double(y) * (std::numbers::pi / 2)));
}

float vfpu_cos_quarter(float x) {
  if (!std::isfinite(x)) return as_float(kQuarterNaN);
  // Cosine is even, so the magnitude is reduced.
  long double y = std::fmod(static_cast<long double>(std::fabs(x)), 4.0L);
  if (y == 0) return 1.0f;
  if (y == 1 || y == 3) return 0.0f;
  if (y == 2) return -1.0f;
  return float(std::cos(double(y) * (std::numbers::pi / 2)));
}

void vfpu_unsupported(u32 instruction, const char* text) {
  fprintf(stderr, "\nVFPU: instrucao nao suportada (%s): %08x\n", text, instruction);
  exit_with(EXIT_VFPU);
}

void vfpu_exec(CpuContext* ctx, u32 w) {
  switch (w >> 26) {
    case 18:  // moves leave the prefixes alone
      exec_moves(ctx, w);
      return;
    case 24: exec_add_group(ctx, w); break;
    case 25: exec_mul_group(ctx, w); break;
    case 27: exec_compare_group(ctx, w); break;
    case 52: exec_unary_group(ctx, w); break;
    case 55:
      if (exec_prefix_group(ctx, w)) return;
      break;
    case 60: exec_matrix_group(ctx, w); break;
    case 63:
      // Opcode 63 words from 0xFFFF0000 up return with the prefixes kept; the rest of opcode 63
      // only resets them.
      if (w >= 0xFFFF0000) return;
      break;
    default:
      vfpu_unsupported(w, "desconhecida");
  }
  // Reached by every handled instruction except moves, prefix settings and the opcode 63 words
  // above.
  reset_prefixes(ctx);
}
