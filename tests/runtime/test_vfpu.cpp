// The vector-unit interpreter, row by row: instruction words built from their
// fields, inputs in registers and prefixes, expected result bits. Every row also
// checks that nothing else in the context changed.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/fatal.h"
#include "runtime/guest_memory.h"
#include "runtime/vfpu.h"

namespace {

// ---- instruction encoder ----

constexpr u32 size_bits(int n) { return (n == 2 || n == 4 ? 0x80u : 0u) | (n >= 3 ? 0x8000u : 0u); }

// Forms with a three-bit operation at bits 23-25 and vt at bits 16-22.
constexpr u32 enc3(int op, int op3, int n, int vd, int vs, int vt) {
  // vd fills bits 0-6 and vs bits 8-14; the size takes bits 7 and 15 from size_bits: size 1 gives
  // 0, 2 gives 0x80, 3 gives 0x8000 and 4 gives both. A register number above 127 would spill into
  // the size bits or the next field.
  return u32(op) << 26 | u32(op3) << 23 | u32(vt) << 16 | u32(vs) << 8 | u32(vd) | size_bits(n);
}
// Forms with a five-bit operation at bits 21-25 and a five-bit field at 16-20.
constexpr u32 enc5(int op, int op5, int sub5, int n, int vd, int vs) {
  // Same vd, vs and size layout as enc3; sub5 sits where vt's low five bits would be, so these
  // forms have no vt register.
  return u32(op) << 26 | u32(op5) << 21 | u32(sub5) << 16 | u32(vs) << 8 | u32(vd) | size_bits(n);
}

// Opcode 24 holds add, sub and div, with op3 picking the operation.
constexpr u32 vadd(int n, int d, int s, int t) { return enc3(24, 0, n, d, s, t); }
constexpr u32 vsub(int n, int d, int s, int t) { return enc3(24, 1, n, d, s, t); }
constexpr u32 vdiv(int n, int d, int s, int t) { return enc3(24, 7, n, d, s, t); }
// Opcode 25 holds the multiply, dot, scale, homogeneous dot, cross and determinant forms.
constexpr u32 vmul(int n, int d, int s, int t) { return enc3(25, 0, n, d, s, t); }
constexpr u32 vdot(int n, int d, int s, int t) { return enc3(25, 1, n, d, s, t); }
constexpr u32 vscl(int n, int d, int s, int t) { return enc3(25, 2, n, d, s, t); }
constexpr u32 vhdp(int n, int d, int s, int t) { return enc3(25, 4, n, d, s, t); }
constexpr u32 vcrs(int n, int d, int s, int t) { return enc3(25, 5, n, d, s, t); }
constexpr u32 vdet(int n, int d, int s, int t) { return enc3(25, 6, n, d, s, t); }
// The compare condition goes in the vd field, since vcmp writes only the condition-code word.
constexpr u32 vcmp(int n, int cond, int s, int t) { return enc3(27, 0, n, cond, s, t); }
constexpr u32 vmin(int n, int d, int s, int t) { return enc3(27, 2, n, d, s, t); }
constexpr u32 vmax(int n, int d, int s, int t) { return enc3(27, 3, n, d, s, t); }
constexpr u32 vscmp(int n, int d, int s, int t) { return enc3(27, 5, n, d, s, t); }
constexpr u32 vsge(int n, int d, int s, int t) { return enc3(27, 6, n, d, s, t); }
constexpr u32 vslt(int n, int d, int s, int t) { return enc3(27, 7, n, d, s, t); }

// sub5 codes for opcode 52 with op5 0; codes not named here, such as 8, 25 and 27, are the ones
// UnsupportedWordsExitWithCode7 expects to end the process.
enum Unary { VMOV = 0, VABS, VNEG, VIDT, VSAT0, VSAT1, VZERO, VONE, VRCP = 16, VRSQ, VSIN, VCOS, VEXP2, VLOG2,
             VSQRT, VASIN, VNRCP, VNSIN = 26, VREXP2 = 28 };
constexpr u32 unary(int sub5, int n, int d, int s) { return enc5(52, 0, sub5, n, d, s); }
// sub5 codes for opcode 52 with op5 1.
enum Convert { VRNDS = 0, VRNDI, VRNDF1, VRNDF2, VF2H = 18, VH2F, VUC2I = 24, VC2I, VUS2I, VS2I, VI2UC, VI2C,
               VI2US, VI2S };
constexpr u32 conv(int sub5, int n, int d, int s) { return enc5(52, 1, sub5, n, d, s); }
// sub5 codes for opcode 52 with op5 2.
enum Butterfly { VSRT1 = 0, VSRT2, VBFY1, VBFY2, VOCP, VSOCP, VFAD, VAVG, VSRT3, VSRT4, VSGN, VT4444 = 25, VT5551,
                 VT5650 };
constexpr u32 bfly(int sub5, int n, int d, int s) { return enc5(52, 2, sub5, n, d, s); }
// The constant's index rides in sub5 and vs stays 0; ConstantTable runs every index from 0 to 31.
constexpr u32 vcst(int n, int d, int k) { return enc5(52, 3, k, n, d, 0); }
enum F2i { NEAREST = 0, ZERO, UP, DOWN };
// op5 picks the rounding, 16 for nearest up to 19 for down, and sub5 is the scale exponent:
// vf2i(ZERO, 1, D1, S1, 1) turns 1.75 into 1.75 * 2 = 3.5, truncated to 3.
constexpr u32 vf2i(int rounding, int n, int d, int s, int scale) { return enc5(52, 16 + rounding, scale, n, d, s); }
// The scale divides here instead: scale 1 turns integer -1 into -0.5.
constexpr u32 vi2f(int n, int d, int s, int scale) { return enc5(52, 20, scale, n, d, s); }
// imm 0-5 tests one condition bit for all lanes, 6 uses each lane's own bit and 7 copies nothing,
// as ConditionalMove shows.
constexpr u32 vcmovt(int n, int d, int s, int imm) { return enc5(52, 21, imm, n, d, s); }
// Bit 3 of sub5 turns the true form into the false form, so vcmovf with imm 2 encodes sub5 10.
constexpr u32 vcmovf(int n, int d, int s, int imm) { return enc5(52, 21, imm | 8, n, d, s); }

// The top byte picks the S, T or D prefix word; the low bits are the payload that prefix and
// dprefix build.
constexpr u32 vpfxs(u32 v) { return 0xDC000000 | v; }
constexpr u32 vpfxt(u32 v) { return 0xDD000000 | v; }
constexpr u32 vpfxd(u32 v) { return 0xDE000000 | v; }
// vt sits at bits 16-22; the 16-bit immediate is sign-extended, per the viim rows.
constexpr u32 viim(int vt, u32 imm) { return 0xDF000000 | u32(vt) << 16 | imm; }
// Bit 23 marks the half-float form; half is a raw half-precision pattern, and the vfim row expects
// 0x3C00 to load 1.0.
constexpr u32 vfim(int vt, u32 half) { return 0xDF800000 | u32(vt) << 16 | half; }

// Opcode 60 holds the matrix forms.
constexpr u32 vmmul(int n, int d, int s, int t) { return enc3(60, 0, n, d, s, t); }
// op3 is the matrix size minus one while n sets the vector size, so vtfm(4, 3, ...) is the
// homogeneous form with op3 3 and a three-lane vector.
constexpr u32 vtfm(int size, int n, int d, int s, int t) { return enc3(60, size - 1, n, d, s, t); }
constexpr u32 vmscl(int n, int d, int s, int t) { return enc3(60, 4, n, d, s, t); }
constexpr u32 vcrsp(int n, int d, int s, int t) { return enc3(60, 5, n, d, s, t); }
enum MatrixSet { VMMOV = 0, VMIDT = 3, VMZERO = 6, VMONE = 7 };
// op5 28 with the kind in sub5; kinds 1 and 17 are refused in the exit test.
constexpr u32 mset(int kind, int n, int d, int s) { return enc5(60, 28, kind, n, d, s); }
// sub5 packs the cosine lane in bits 0-1, the sine lane in bits 2-3 and sine negation in bit 4:
// vrot(2, D4, S1, 1, 0, true) gives sub5 1 | 0 | 16 = 17.
constexpr u32 vrot(int n, int d, int s, int cos_lane, int sin_lane, bool negate) {
  return enc5(60, 29, cos_lane | sin_lane << 2 | (negate ? 16 : 0), n, d, s);
}

// Opcode 18 with op5 3 moves from the vector side into rt; mtv uses op5 7 for the other direction.
constexpr u32 mfv(int rt, int vr) { return 18u << 26 | 3u << 21 | u32(rt) << 16 | u32(vr); }
// Bit 7 makes k a control-register number; k is ORed in, so mtvc(4, 127) encodes 0xFF, still
// naming a control number above 15.
constexpr u32 mfvc(int rt, int k) { return 18u << 26 | 3u << 21 | u32(rt) << 16 | 0x80 | u32(k); }
constexpr u32 mtv(int rt, int vr) { return 18u << 26 | 7u << 21 | u32(rt) << 16 | u32(vr); }
constexpr u32 mtvc(int rt, int k) { return 18u << 26 | 7u << 21 | u32(rt) << 16 | 0x80 | u32(k); }

// Prefix words from their per-lane fields.
struct Lane {
  // Which source lane to read, or, with constant set, the low two bits of the constant's index.
  int swizzle;
  // Each flag becomes one bit for this lane in the prefix word.
  bool abs = false, constant = false, negate = false;
};
// For lane i: swizzle in bits 2i and 2i+1, abs at bit 8+i, constant at 12+i and negate at 16+i, so
// the payload fits in 20 bits.
constexpr u32 prefix(Lane l0, Lane l1, Lane l2, Lane l3) {
  Lane lanes[4] = {l0, l1, l2, l3};
  u32 p = 0;
  for (int i = 0; i < 4; i++) {
    p |= u32(lanes[i].swizzle) << (2 * i) | u32(lanes[i].abs) << (8 + i) | u32(lanes[i].constant) << (12 + i) |
         u32(lanes[i].negate) << (16 + i);
  }
  return p;
}
// Plain lanes reading x, y, z and w with no flags.
constexpr Lane X{0}, Y{1}, Z{2}, W{3};
constexpr Lane neg(Lane l) { return {l.swizzle, l.abs, l.constant, true}; }
constexpr Lane abs_of(Lane l) { return {l.swizzle, true, l.constant, l.negate}; }
// Constant lane: 0, 1, 2, 1/2, 3, 1/3, 1/4, 1/6 by index.
constexpr Lane konst(int index) { return {index & 3, index >= 4, true, false}; }
// Swizzles 0, 1, 2, 3 packed by prefix: 0 | 1<<2 | 2<<4 | 3<<6 = 0xE4, every lane reading itself.
constexpr u32 kIdentity = 0xE4;

// Destination prefix: saturation per lane (0 none, 1 [0,1], 3 [-1,1]) and masked lanes.
constexpr u32 dprefix(int s0, int s1, int s2, int s3, u32 masked_lanes = 0) {
  // Two saturation bits per lane in bits 0-7 and the mask in bits 8-11: dprefix(3, 0, 0, 0,
  // 0b0010) is 0x203.
  return u32(s0) | u32(s1) << 2 | u32(s2) << 4 | u32(s3) << 6 | masked_lanes << 8;
}

// ---- operands: matrix m, row vectors (adjacent registers) and column vectors ----

constexpr int R(int m, int row) { return 0x20 | (m * 4 + row); }  // row vector, columns from 0
// Without the 0x20 bit that R sets, the number names a column: C(1, 2) is 6.
constexpr int C(int m, int col) { return m * 4 + col; }         // column vector, rows from 0
// Index into the context's vector registers, 32 per row: reg(3, 0, 1) is 13 and reg(1, 2, 0) is
// 68.
constexpr int reg(int m, int row, int col) { return row * 32 + m * 4 + col; }

// ---- rows ----

struct Bits {
  // The raw 32-bit pattern of one register value.
  u32 v;
  // Implicit, so value lists can mix plain floats with H(...) patterns.
  Bits(float f) : v(std::bit_cast<u32>(f)) {}
  // Starts from 0.0f and overwrites the bits, so any pattern, NaN payloads included, is kept as
  // given.
  static Bits hex(u32 bits) {
    Bits b(0.0f);
    b.v = bits;
    return b;
  }
};
Bits H(u32 bits) { return Bits::hex(bits); }
// Exact rows compare bits, so the NaN pattern matters there; within_ulps accepts any NaN for any
// NaN.
const Bits kNaN = H(0x7FC00000);
const Bits kInf = H(0x7F800000);
const Bits kNegInf = H(0xFF800000);
const Bits kNegZero = H(0x80000000);
const Bits kQuarterNaN = H(0x7F800001);

// Selects which array of CpuContext a Set addresses: vector registers, vector control words or
// general registers.
enum class Where { Vfpu, Ctrl, Gpr };
struct Set {
  Where where;
  // Index into the chosen array; bits is written there raw.
  int index;
  u32 bits;
};
using Sets = std::vector<Set>;

// Values go along one register row of matrix m, lanes 0 upward from column 0.
Sets row(int m, int r, std::initializer_list<Bits> values) {
  Sets out;
  int i = 0;
  for (Bits b : values) out.push_back({Where::Vfpu, reg(m, r, i++), b.v});
  return out;
}
// Values go down column c, one register row per value.
Sets col(int m, int c, std::initializer_list<Bits> values) {
  Sets out;
  int i = 0;
  for (Bits b : values) out.push_back({Where::Vfpu, reg(m, i++, c), b.v});
  return out;
}
Sets vreg(int r, Bits b) { return {{Where::Vfpu, r, b.v}}; }
Sets ctrl(int k, u32 bits) { return {{Where::Ctrl, k, bits}}; }
Sets gpr(int r, u32 bits) { return {{Where::Gpr, r, bits}}; }
// Control words 0, 1 and 2 hold the S, T and D prefixes in that order, as the mtvc rows confirm.
Sets prefixes(u32 s, u32 t, u32 d) { return {{Where::Ctrl, 0, s}, {Where::Ctrl, 1, t}, {Where::Ctrl, 2, d}}; }
// The condition-code control word.
Sets cc(u32 bits) { return ctrl(VFPU_CC, bits); }
// Appends; run_row applies sets in order, so for a repeated slot the later value wins.
Sets operator+(Sets a, const Sets& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A matrix at m from rows of values (element (i, j) in register row i, column j).
Sets matrix(int m, std::initializer_list<std::initializer_list<float>> rows) {
  // Rows may be shorter than four or uneven, and only the given elements are set.
  Sets out;
  int i = 0;
  for (auto& r : rows) {
    int j = 0;
    for (float v : r) out.push_back({Where::Vfpu, reg(m, i, j++), std::bit_cast<u32>(v)});
    i++;
  }
  return out;
}

// One case: words run in order on a fresh context after in is applied; out lists every slot
// expected to differ afterwards, and all else must stay unchanged.
struct Row {
  // Text shown by SCOPED_TRACE when the row fails.
  const char* what;
  std::vector<u32> words;
  Sets in;
  Sets out;
  int ulps = 0;                 // 1 for results taken from the maths library
  // When false, run_row also expects S and T back at the identity and D at 0.
  bool keeps_prefixes = false;  // moves, prefix words and high no-ops
};

// Every vector register starts as 1000 + r, distinct per register, so a stray write anywhere shows
// as a changed value.
u32 background(int r) { return std::bit_cast<u32>(1000.0f + float(r)); }

// Prefixes as every new guest thread gets them (context_init): a row without
// prefixes is what a thread's first vector instruction does.
CpuContext fresh_context() {
  // Zero-initialised, then context_init sets the prefix words before the registers are filled.
  CpuContext c{};
  context_init(&c);
  for (int r = 0; r < 128; r++) c.vfpu[r] = std::bit_cast<float>(background(r));
  // r0 keeps its zero, so the moves to r0 can show it stays unchanged.
  for (int r = 1; r < 32; r++) c.gpr[r] = 0xA0000000u + u32(r);
  c.vfpu_ctrl[9] = 0x5555AAAA;  // a word nothing but the control moves touches
  return c;
}

// Float registers are handed out as u32 pointers, so sets and checks deal in raw bits.
u32* slot(CpuContext& c, Where w, int i) {
  switch (w) {
    case Where::Vfpu: return reinterpret_cast<u32*>(&c.vfpu[i]);
    case Where::Ctrl: return &c.vfpu_ctrl[i];
    default: return &c.gpr[i];
  }
}

using s64 = int64_t;

// Distance in representable floats; NaN matches NaN (libraries differ in the NaN they return).
bool within_ulps(u32 got, u32 want, int ulps) {
  // An expected NaN accepts any NaN; a NaN where a number was expected fails.
  float g = std::bit_cast<float>(got), w = std::bit_cast<float>(want);
  if (std::isnan(w)) return std::isnan(g);
  if (std::isnan(g)) return false;
  // Maps sign-magnitude floats onto one signed line: +0 and -0 both become 0 and neighbouring
  // floats differ by 1, so 0x3F800000 against 0x3F800001 is 1 apart and 0x80000001 against
  // 0x00000001 is 2 apart.
  auto ordered = [](u32 b) { return b & 0x80000000 ? -s64(b & 0x7FFFFFFF) : s64(b); };
  s64 d = ordered(got) - ordered(want);
  return d >= -ulps && d <= ulps;
}

// Eight hex digits, so failures print the exact bits rather than rounded floats.
std::string hex(u32 v) {
  char buf[16];
  snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// Builds the expected context from the input one, runs the words, then compares all 128 vector
// registers, 16 control words and 32 general registers, so any unlisted change fails.
void run_row(const Row& row) {
  SCOPED_TRACE(row.what);
  CpuContext c = fresh_context();
  for (const Set& s : row.in) *slot(c, s.where, s.index) = s.bits;
  // Copied after the inputs, so every slot a row does not list is expected to keep its input or
  // background value.
  CpuContext want = c;
  // An operation consumes the prefixes, so the expected state has S and T at the identity and D
  // cleared; rows marked keeps_prefixes expect their inputs to stay instead.
  if (!row.keeps_prefixes) {
    want.vfpu_ctrl[VFPU_SPFX] = kPrefixIdentity;
    want.vfpu_ctrl[VFPU_TPFX] = kPrefixIdentity;
    want.vfpu_ctrl[VFPU_DPFX] = 0;
  }
  std::vector<bool> loose(128, false);
  for (const Set& s : row.out) {
    *slot(want, s.where, s.index) = s.bits;
    // Only vector outputs of rows with ulps get the tolerance; control and general registers are
    // always compared exactly.
    if (s.where == Where::Vfpu && row.ulps) loose[s.index] = true;
  }
  // Words run one after another on the same context, so a prefix word affects the operation that
  // follows it.
  for (u32 w : row.words) vfpu_exec(&c, w);

  for (int r = 0; r < 128; r++) {
    u32 got = std::bit_cast<u32>(c.vfpu[r]), exp = std::bit_cast<u32>(want.vfpu[r]);
    if (loose[r])
      EXPECT_TRUE(within_ulps(got, exp, row.ulps)) << "vfpu[" << r << "] = " << hex(got) << ", want " << hex(exp);
    else
      EXPECT_EQ(hex(got), hex(exp)) << "vfpu[" << r << "]";
  }
  // All 16 control words must match, including word 9 that fresh_context sets.
  for (int k = 0; k < 16; k++) EXPECT_EQ(hex(c.vfpu_ctrl[k]), hex(want.vfpu_ctrl[k])) << "vfpu_ctrl[" << k << "]";
  for (int r = 0; r < 32; r++) EXPECT_EQ(hex(c.gpr[r]), hex(want.gpr[r])) << "gpr[" << r << "]";
}

// Rows run independently, each on its own fresh context.
void run_rows(const std::vector<Row>& rows) {
  for (const Row& r : rows) run_row(r);
}

// Operands used throughout: s in matrix 1, t in matrix 2, results in matrix 3.
constexpr int S4 = R(1, 0), T4 = R(2, 0), D4 = R(3, 0);
// Element (0, 0) of matrices 1, 2 and 3: registers 4, 8 and 12.
constexpr int S1 = reg(1, 0, 0), T1 = reg(2, 0, 0), D1 = reg(3, 0, 0);

// A prefix reaches one following operation only: with S negating x, the first add gives -1 + 2 = 1
// and the second 1 + 2 = 3; with T negating, 1 - 3 = -2 saturates to 0 and the next add gives 4.
TEST(Vfpu, Prefixes) {
  // First row: S turns {1, -2, 3, 4} into {4, 2, 1/6, -1} and T turns {10, 20, 30, 40} into {2,
  // -20, 30, 40}, summing to {6, -18, 30 + 1/6, 39}.
  run_rows({
      {"vadd.q: swizzle, abs, constants and negate on both sources",
       {vadd(4, D4, S4, T4)},
       row(1, 0, {1.0f, -2.0f, 3.0f, 4.0f}) + row(2, 0, {10.0f, 20.0f, 30.0f, 40.0f}) +
           prefixes(prefix(W, abs_of(Y), konst(7), neg(X)), prefix(konst(2), neg(Y), Z, W), 0),
       row(3, 0, {6.0f, -18.0f, 1.0f / 6.0f + 30.0f, 39.0f})},
      {"vadd.p: a swizzle past the size reads the fill 0, not the register",
       {vadd(2, D4, S4, T4)},
       row(1, 0, {1.0f, 2.0f}) + row(2, 0, {5.0f, 6.0f}) + prefixes(prefix(Z, Y, Z, W), kIdentity, 0),
       row(3, 0, {5.0f, 8.0f})},
      {"vpfxs reaches the next operation only",
       {vpfxs(prefix(neg(X), Y, Z, W)), vadd(1, D1, S1, T1), vadd(1, D1 + 1, S1, T1)},
       vreg(S1, 1.0f) + vreg(T1, 2.0f),
       vreg(D1, 1.0f) + vreg(D1 + 1, 3.0f)},
      {"vpfxt and vpfxd reach the next operation",
       {vpfxt(prefix(neg(X), Y, Z, W)), vpfxd(dprefix(1, 0, 0, 0)), vadd(1, D1, S1, T1), vadd(1, D1 + 1, S1, T1)},
       vreg(S1, 1.0f) + vreg(T1, 3.0f),
       vreg(D1, 0.0f) + vreg(D1 + 1, 4.0f)},
      {"prefix words keep only their own bits and reset nothing",
       {0xDCFFFFFF, 0xDDFFFFFF, 0xDEFFFFFF},
       {},
       prefixes(0xFFFFF, 0xFFFFF, 0xFFF),
       0,
       true},
      {"high no-op keeps the prefixes",
       {0xFFFF0000, 0xFFFFFFFF},
       prefixes(0x12345, 0x54321, 0x0FF),
       prefixes(0x12345, 0x54321, 0x0FF),
       0,
       true},
      {"other no-op words reset the prefixes",
       {0xFC000000, 0xFFFEFFFF},
       prefixes(0x12345, 0x54321, 0x0FF),
       {}},
      {"saturation: [0,1] turns -0 into +0 and keeps NaN; [-1,1] clamps",
       {unary(VMOV, 4, D4, S4)},
       row(1, 0, {kNegZero, 1.5f, H(0x7FC00001), -3.0f}) + prefixes(kIdentity, kIdentity, dprefix(1, 1, 1, 3)),
       row(3, 0, {0.0f, 1.0f, H(0x7FC00001), -1.0f})},
      {"saturation: [-1,1] keeps -0, code 2 is none, masked lane untouched",
       {unary(VMOV, 4, D4, S4)},
       row(1, 0, {kNegZero, -5.0f, 0.5f, 7.0f}) + prefixes(kIdentity, kIdentity, dprefix(3, 2, 1, 1, 0b0100)),
       vreg(reg(3, 0, 0), kNegZero) + vreg(reg(3, 0, 1), -5.0f) + vreg(reg(3, 0, 3), 1.0f)},
  });
}

// vsub row: T negates z, so the columns give 5 - 1, 6 - 1 and 7 - (-1), that is {4, 5, 8}. vhdp
// row: lane 3 of s is 1 before S, and S reads it into lane 0, so {1, 3, 4, 1} dotted with {1, 1,
// 1, 5} is 13.
TEST(Vfpu, TwoOperandGroup) {
  // vdet row: S makes s {1, 2, -3, 4} and T is ignored, so (1*6 - 2*5) + (-3*7 + 4*8) = -4 + 11 =
  // 7. vcrs row: prefixes ignored, lanes are s.y*t.z, s.z*t.x, s.x*t.y = 12, 12, 5.
  run_rows({
      {"vsub.t on column operands with a target prefix",
       {vsub(3, C(3, 1), C(1, 2), C(2, 0))},
       col(1, 2, {5.0f, 6.0f, 7.0f}) + col(2, 0, {1.0f, 1.0f, 1.0f}) +
           prefixes(kIdentity, prefix(X, Y, neg(Z), W), 0),
       col(3, 1, {4.0f, 5.0f, 8.0f})},
      {"vdiv.q: prefixes on the last lane only with fill -inf; D moved to the last lane",
       {vdiv(4, D4, S4, T4)},
       row(1, 0, {-2.0f, 6.0f, 1.0f, 8.0f}) + row(2, 0, {1.0f, 2.0f, 4.0f, 2.0f}) +
           prefixes(prefix(Y, Y, Z, W), prefix(neg(X), Y, Z, W), dprefix(1, 0, 0, 0, 0b0010)),
       row(3, 0, {-2.0f, 3.0f, 0.25f, 1.0f})},
      {"vdiv.p by zero",
       {vdiv(2, D4, S4, T4)},
       row(1, 0, {1.0f, 0.0f}) + row(2, 0, {0.0f, 0.0f}),
       row(3, 0, {kInf, H(0xFFC00000)})},
      {"vmul.t with abs and saturation of lane 1",
       {vmul(3, D4, S4, T4)},
       row(1, 0, {-2.0f, 3.0f, -4.0f}) + row(2, 0, {5.0f, 6.0f, 7.0f}) +
           prefixes(prefix(abs_of(X), Y, Z, W), kIdentity, dprefix(0, 3, 0, 0)),
       row(3, 0, {10.0f, 1.0f, -28.0f})},
      {"vdot.q writes one register with lane 0 of D",
       {vdot(4, D1, S4, T4)},
       row(1, 0, {1.0f, 2.0f, 3.0f, 4.0f}) + row(2, 0, {5.0f, 6.0f, 7.0f, 8.0f}) +
           prefixes(kIdentity, prefix(X, Y, Z, neg(W)), dprefix(0, 0, 0, 0, 0b0010)),
       vreg(D1, 6.0f)},
      {"vdot.t: lanes past the size read 0, the prefixes still act on all four",
       {vdot(3, D1, S4, T4)},
       row(1, 0, {1.0f, 2.0f, 3.0f}) + row(2, 0, {1.0f, 1.0f, 1.0f}) +
           prefixes(prefix(X, Y, Z, konst(1)), prefix(X, Y, Z, konst(2)), 0),
       vreg(D1, 8.0f)},
      {"vdot.t: lane 3 is read as 0, not from the register",
       {vdot(3, D1, S4, T4)},
       row(1, 0, {1.0f, 2.0f, 3.0f}) + row(2, 0, {1.0f, 1.0f, 1.0f}) +
           prefixes(prefix(X, Y, Z, konst(1)), prefix(X, neg(Y), Z, W), 0),
       vreg(D1, 2.0f)},
      {"vdot of negative-zero products sums from +0",
       {vdot(4, D1, S4, T4)},
       row(1, 0, {-1.0f, -1.0f, -1.0f, -1.0f}) + row(2, 0, {0.0f, 0.0f, 0.0f, 0.0f}),
       vreg(D1, 0.0f)},
      {"vhdp.q: the last source lane is 1 before the prefix",
       {vhdp(4, D1, S4, T4)},
       row(1, 0, {2.0f, 3.0f, 4.0f, 100.0f}) + row(2, 0, {1.0f, 1.0f, 1.0f, 5.0f}) +
           prefixes(prefix(W, Y, Z, W), kIdentity, 0),
       vreg(D1, 13.0f)},
      {"vscl.p: the scalar is spread over four lanes before the target prefix",
       {vscl(2, D4, S4, T1)},
       row(1, 0, {1.0f, 2.0f}) + vreg(T1, 10.0f) + prefixes(kIdentity, prefix(W, neg(Y), Z, W), 0),
       row(3, 0, {10.0f, -20.0f})},
      {"vcrs.t ignores both source prefixes",
       {vcrs(3, D4, S4, T4)},
       row(1, 0, {1.0f, 2.0f, 3.0f}) + row(2, 0, {4.0f, 5.0f, 6.0f}) +
           prefixes(prefix(neg(X), neg(Y), neg(Z), W), prefix(neg(X), neg(Y), neg(Z), W), 0),
       row(3, 0, {12.0f, 12.0f, 5.0f})},
      {"vdet.q: (s0 t1 - s1 t0) + (s2 t2 + s3 t3), S applies, T does not",
       {vdet(4, D1, S4, T4)},
       row(1, 0, {1.0f, 2.0f, 3.0f, 4.0f}) + row(2, 0, {5.0f, 6.0f, 7.0f, 8.0f}) +
           prefixes(prefix(X, Y, neg(Z), W), prefix(neg(X), neg(Y), neg(Z), neg(W)), 0),
       vreg(D1, 7.0f)},
  });
}

// CC starts with bits 6 and up set, and the expected word keeps them while the low bits become
// want[cond]; the saturating D prefix leaves the condition word unaffected.
TEST(Vfpu, CompareConditions) {
  // Lanes: equal, NaN, -inf against 0, -0 against 0.
  const u32 want[16] = {0x00, 0x19, 0x14, 0x1D, 0x3F, 0x16, 0x19, 0x00,
                        0x18, 0x12, 0x14, 0x16, 0x17, 0x1D, 0x1B, 0x19};
  std::vector<Row> rows;
  for (int cond = 0; cond < 16; cond++) {
    // Each of the 16 conditions is its own row, run from the same inputs.
    rows.push_back({"vcmp.q condition",
                    {vcmp(4, cond, S4, T4)},
                    row(1, 0, {1.0f, kNaN, kNegInf, kNegZero}) + row(2, 0, {1.0f, 1.0f, 0.0f, 0.0f}) +
                        cc(0xFFFFFFC0) + prefixes(kIdentity, kIdentity, dprefix(1, 1, 1, 1)),
                    cc(0xFFFFFFC0 | want[cond])});
  }
  run_rows(rows);
}

// vmin and vmax keep s whenever a NaN is on either side, and for -0 against +0; vscmp gives the
// sign of s - t with 0 for NaN; vsge and vslt give 0 for a NaN.
TEST(Vfpu, CompareGroup) {
  run_rows({
      {"vcmp.p: bits of lanes past the size are kept",
       {vcmp(2, 1, S4, T4)},
       row(1, 0, {1.0f, 2.0f}) + row(2, 0, {1.0f, 3.0f}) + cc(0x6C),
       cc(0x5D)},
      {"vcmp.s: the largest float is not infinite",
       {vcmp(1, 10, S1, T1)},
       vreg(S1, 3.4028235e38f) + cc(0x3F),
       cc(0x0E)},
      {"vcmp.s with a target constant",
       {vcmp(1, 1, S1, T1)},
       vreg(S1, 2.0f) + prefixes(kIdentity, prefix(konst(2), Y, Z, W), 0),
       cc(0x31)},
      {"vmin.q: a NaN in either gives s; -0 and +0 give s",
       {vmin(4, D4, S4, T4)},
       row(1, 0, {kNaN, 1.0f, 0.0f, 5.0f}) + row(2, 0, {1.0f, kNaN, kNegZero, 2.0f}),
       row(3, 0, {kNaN, 1.0f, 0.0f, 2.0f})},
      {"vmax.q: a NaN in either gives s",
       {vmax(4, D4, S4, T4)},
       row(1, 0, {kNaN, 1.0f, 0.0f, 5.0f}) + row(2, 0, {1.0f, kNaN, kNegZero, 2.0f}),
       row(3, 0, {kNaN, 1.0f, 0.0f, 5.0f})},
      {"vscmp.q",
       {vscmp(4, D4, S4, T4)},
       row(1, 0, {3.0f, 1.0f, 2.0f, kNaN}) + row(2, 0, {1.0f, 3.0f, 2.0f, 0.0f}),
       row(3, 0, {1.0f, -1.0f, 0.0f, 0.0f})},
      {"vsge.q",
       {vsge(4, D4, S4, T4)},
       row(1, 0, {1.0f, 1.0f, 2.0f, kNaN}) + row(2, 0, {1.0f, 2.0f, 1.0f, 0.0f}),
       row(3, 0, {1.0f, 0.0f, 1.0f, 0.0f})},
      {"vslt.q",
       {vslt(4, D4, S4, T4)},
       row(1, 0, {1.0f, 1.0f, 2.0f, kNaN}) + row(2, 0, {1.0f, 2.0f, 1.0f, 0.0f}),
       row(3, 0, {0.0f, 1.0f, 0.0f, 0.0f})},
  });
}

// vidt reads the lane from the register number: C(3, 2) is 14 and 14 & 3 is 2, so lane 2 gets 1
// while S turns lane 0's 0 into -0. For vidt.p, R(3, 1) is 45 and only its low bit counts, giving
// lane 1.
TEST(Vfpu, BasicUnary) {
  // In the vsat1 row results clamp to [-1, 1] whatever D says, and lane 1 stays unwritten because
  // of the mask; vzero and vone ignore S entirely.
  run_rows({
      {"vmov.q from a column to a row",
       {unary(VMOV, 4, D4, C(1, 0))},
       col(1, 0, {1.0f, 2.0f, 3.0f, 4.0f}),
       row(3, 0, {1.0f, 2.0f, 3.0f, 4.0f})},
      {"vabs.q adds abs to the source prefix (negate still applies)",
       {unary(VABS, 4, D4, S4)},
       row(1, 0, {-1.0f, 2.0f, kNegZero, H(0xFFC00001)}) + prefixes(prefix(neg(X), Y, Z, W), kIdentity, 0),
       row(3, 0, {-1.0f, 2.0f, 0.0f, H(0x7FC00001)})},
      {"vneg.q adds negate to a swizzle",
       {unary(VNEG, 4, D4, S4)},
       row(1, 0, {1.0f, -2.0f, 0.0f, 4.0f}) + prefixes(prefix(W, Z, Y, X), kIdentity, 0),
       row(3, 0, {-4.0f, kNegZero, 2.0f, -1.0f})},
      {"vidt.q picks the lane from the register number, then S",
       {unary(VIDT, 4, C(3, 2), 0)},
       prefixes(prefix(neg(X), Y, Z, W), kIdentity, 0),
       col(3, 2, {kNegZero, 0.0f, 1.0f, 0.0f})},
      {"vidt.p uses only the low bit of the register number",
       {unary(VIDT, 2, R(3, 1), 0)},
       {},
       row(3, 1, {0.0f, 1.0f})},
      {"vsat0.q",
       {unary(VSAT0, 4, D4, S4)},
       row(1, 0, {kNegZero, 0.5f, 2.0f, kNaN}),
       row(3, 0, {0.0f, 0.5f, 1.0f, kNaN})},
      {"vsat1.q skips D saturation but keeps the mask",
       {unary(VSAT1, 4, D4, S4)},
       row(1, 0, {-3.0f, 0.5f, 3.0f, -0.5f}) + prefixes(kIdentity, kIdentity, dprefix(1, 1, 1, 1, 0b0010)),
       vreg(reg(3, 0, 0), -1.0f) + vreg(reg(3, 0, 2), 1.0f) + vreg(reg(3, 0, 3), -0.5f)},
      {"vzero.q and vone.t ignore S",
       {vpfxs(prefix(neg(X), neg(Y), neg(Z), neg(W))), unary(VZERO, 4, D4, S4),
        vpfxs(prefix(neg(X), neg(Y), neg(Z), neg(W))), unary(VONE, 3, R(0, 0), S4)},
       {},
       row(3, 0, {0.0f, 0.0f, 0.0f, 0.0f}) + row(0, 0, {1.0f, 1.0f, 1.0f})},
  });
}

// Lanes 0 to 2 take no prefix: 1/0.5 = 2, 1/0 = +inf and 1/-0 = -inf, and lane 1's mask bit does
// not stop its write. Only the last lane sees prefix effects, and lane 0's saturation code 3
// clamps it to -1.
TEST(Vfpu, UnaryLastLanePrefixAndMovedD) {
  // vsin and vcos take their argument in quarter turns: for vsin 1 gives 1, 2 gives 0, 3 gives -1,
  // and 1e9, a multiple of 4, gives +0; NaN and infinities give kQuarterNaN, compared bit for bit.
  run_rows({
      {"vrcp.q: S on the last lane only, D of lane 0 moved to lane 3",
       {unary(VRCP, 4, D4, S4)},
       row(1, 0, {0.5f, 0.0f, kNegZero, 0.25f}) +
           prefixes(prefix(neg(X), neg(Y), Z, W), kIdentity, dprefix(3, 0, 0, 0, 0b0010)),
       row(3, 0, {2.0f, kInf, kNegInf, -1.0f})},
      {"vrcp.p: swizzle into the fill gives +inf",
       {unary(VRCP, 2, D4, S4)},
       row(1, 0, {4.0f, 9.0f}) + prefixes(prefix(Y, Y, Z, W), kIdentity, 0),
       row(3, 0, {0.25f, 0.0f})},
      {"vnrcp.p: its fill is -inf",
       {unary(VNRCP, 2, D4, S4)},
       row(1, 0, {2.0f, 9.0f}) + prefixes(prefix(Y, Y, Z, W), kIdentity, 0),
       row(3, 0, {-0.5f, 0.0f})},
      {"vnrcp.q",
       {unary(VNRCP, 4, D4, S4)},
       row(1, 0, {2.0f, 0.0f, -4.0f, 0.5f}),
       row(3, 0, {-0.5f, kNegInf, 0.25f, -2.0f})},
      {"vsin.q exact quarter turns",
       {unary(VSIN, 4, D4, S4)},
       row(1, 0, {1.0f, 2.0f, -1.0f, 3.0f}),
       row(3, 0, {1.0f, 0.0f, -1.0f, -1.0f})},
      {"vsin.q: multiples of two turns and -0 give +0",
       {unary(VSIN, 4, D4, S4)},
       row(1, 0, {-2.0f, kNegZero, 1e9f, 5.0f}),
       row(3, 0, {0.0f, 0.0f, 0.0f, 1.0f})},
      {"vsin.q of NaN and infinities",
       {unary(VSIN, 4, D4, S4)},
       row(1, 0, {kNaN, kInf, kNegInf, 4.0f}),
       row(3, 0, {kQuarterNaN, kQuarterNaN, kQuarterNaN, 0.0f})},
      {"vsin.p: negate of lane 0 acts on the last lane, for one operation only",
       {unary(VSIN, 2, D4, S4), unary(VSIN, 2, R(0, 0), S4)},
       row(1, 0, {1.0f, 1.0f}) + prefixes(prefix(neg(X), Y, Z, W), kIdentity, 0),
       row(3, 0, {1.0f, -1.0f}) + row(0, 0, {1.0f, 1.0f})},
      {"vsin.p: swizzle into the fill",
       {unary(VSIN, 2, D4, S4)},
       row(1, 0, {1.0f, 1.0f}) + prefixes(prefix(Y, Y, Z, W), kIdentity, 0),
       row(3, 0, {1.0f, kQuarterNaN})},
      {"vcos.q exact quarter turns",
       {unary(VCOS, 4, D4, S4)},
       row(1, 0, {2.0f, 0.0f, 1.0f, -1.0f}),
       row(3, 0, {-1.0f, 1.0f, 0.0f, 0.0f})},
      {"vcos.q: 3, -2, NaN",
       {unary(VCOS, 3, D4, S4)},
       row(1, 0, {3.0f, -2.0f, kNaN}),
       row(3, 0, {0.0f, -1.0f, kQuarterNaN})},
      {"vnsin.q",
       {unary(VNSIN, 4, D4, S4)},
       row(1, 0, {1.0f, kNaN, 0.0f, 3.0f}),
       row(3, 0, {-1.0f, H(0xFF800001), kNegZero, 1.0f})},
      {"vsqrt.t exact",
       {unary(VSQRT, 3, D4, S4)},
       row(1, 0, {4.0f, kNegZero, 2.25f}),
       row(3, 0, {2.0f, kNegZero, 1.5f})},
  });
}

// Results come from the maths library, so each row gets one ulp of tolerance, set after the list
// is built.
TEST(Vfpu, UnaryFromMathsLibrary) {
  std::vector<Row> rows = {
      {"vsin.q between quarter turns",
       {unary(VSIN, 4, D4, S4)},
       row(1, 0, {0.5f, 1.5f, -0.5f, 0.25f}),
       row(3, 0, {H(0x3F3504F3), H(0x3F3504F3), H(0xBF3504F3), H(0x3EC3EF15)})},
      {"vcos.p between quarter turns",
       {unary(VCOS, 2, D4, S4)},
       row(1, 0, {0.5f, -0.5f}),
       row(3, 0, {H(0x3F3504F3), H(0x3F3504F3)})},
      {"vrsq.q",
       {unary(VRSQ, 4, D4, S4)},
       row(1, 0, {4.0f, 0.0f, -1.0f, 0.25f}),
       row(3, 0, {0.5f, kInf, kNaN, 2.0f})},
      {"vsqrt.p of a negative",
       {unary(VSQRT, 2, D4, S4)},
       row(1, 0, {-1.0f, 2.0f}),
       row(3, 0, {kNaN, H(0x3FB504F3)})},
      {"vexp2.q",
       {unary(VEXP2, 4, D4, S4)},
       row(1, 0, {3.0f, -1.0f, 0.5f, 0.0f}),
       row(3, 0, {8.0f, 0.5f, H(0x3FB504F3), 1.0f})},
      {"vrexp2.q",
       {unary(VREXP2, 4, D4, S4)},
       row(1, 0, {2.0f, -3.0f, 0.5f, 0.0f}),
       row(3, 0, {0.25f, 8.0f, H(0x3F3504F3), 1.0f})},
      {"vlog2.q",
       {unary(VLOG2, 4, D4, S4)},
       row(1, 0, {8.0f, 0.0f, -1.0f, 10.0f}),
       row(3, 0, {3.0f, kNegInf, kNaN, H(0x40549A78)})},
      {"vasin.q in quarter turns, NaN outside [-1, 1]",
       {unary(VASIN, 4, D4, S4)},
       row(1, 0, {1.0f, 2.0f, 0.5f, -1.0f}),
       row(3, 0, {1.0f, kNaN, H(0x3EAAAAAB), -1.0f})},
  };
  for (Row& r : rows) r.ulps = 1;
  run_rows(rows);
}

// vrnds copies vd's bits into the random state and, not being a keeps_prefixes row, still resets
// the given prefixes; in the vrndf2.p row lane 0's mask moves to the last lane, so only lane 0 is
// written.
TEST(Vfpu, RandomGenerator) {
  run_rows({
      {"vrnds seeds from the bits of vd",
       {conv(VRNDS, 1, D1, 0)},
       vreg(D1, H(0x12345678)) + prefixes(0x12345, 0x54321, 0x0FF),
       ctrl(VFPU_RCX0, 0x12345678)},
      {"vrndi.q from a zero state fills the last lane first",
       {conv(VRNDI, 4, D4, 0)},
       ctrl(VFPU_RCX0, 0),
       row(3, 0, {H(0x81B3AC98), H(0x4820F4C4), H(0x155B24A3), H(0x87985AA5)}) + ctrl(VFPU_RCX0, 0x81B3AC98)},
      {"vrndf1.q from a zero state",
       {conv(VRNDF1, 4, D4, 0)},
       ctrl(VFPU_RCX0, 0),
       row(3, 0, {H(0x3FB3AC98), H(0x3FA0F4C4), H(0x3FDB24A3), H(0x3F985AA5)}) + ctrl(VFPU_RCX0, 0x81B3AC98)},
      {"vrndf2.p: the mask of lane 0 moves to the last lane",
       {conv(VRNDF2, 2, D4, 0)},
       ctrl(VFPU_RCX0, 1) + prefixes(kIdentity, kIdentity, dprefix(0, 0, 0, 0, 0b0001)),
       vreg(reg(3, 0, 0), H(0x40080601)) + ctrl(VFPU_RCX0, 0x04080601)},
  });
}

// vf2h packs two lanes per word, the lower lane in the low half: 1.0 and -2.0 give 0xC0003C00, and
// vf2h.q writes just two registers. vh2f goes the other way, one word into two lanes.
TEST(Vfpu, HalfFloatConversions) {
  run_rows({
      {"vf2h.q truncates; infinity above the range",
       {conv(VF2H, 4, D4, S4)},
       row(1, 0, {1.0f, -2.0f, 65520.0f, 1e10f}),
       row(3, 0, {H(0xC0003C00), H(0x7C007BFF)})},
      {"vf2h.q: underflow to signed zero, infinity, largest subnormal",
       {conv(VF2H, 4, D4, S4)},
       row(1, 0, {1e-8f, -1e-8f, kInf, H(0x387FFFFF)}),
       row(3, 0, {kNegZero, H(0x03FF7C00)})},
      {"vf2h.p: NaN keeps its sign, subnormal result",
       {conv(VF2H, 2, D1, S4)},
       row(1, 0, {H(0xFFC00000), 0x1p-20f}),
       vreg(D1, H(0x0010FE00))},
      {"vf2h.s: S reaches lane 1",
       {conv(VF2H, 1, D1, S1)},
       vreg(S1, 1.0f) + prefixes(prefix(X, konst(4), Z, W), kIdentity, 0),
       vreg(D1, H(0x42003C00))},
      {"vf2h.p: the packed word is still clamped as a float",
       {conv(VF2H, 2, D1, S4)},
       row(1, 0, {1.0f, 2.0f}) + prefixes(prefix(X, neg(Y), Z, W), kIdentity, dprefix(1, 0, 0, 0)),
       vreg(D1, 0.0f)},
      {"vh2f.s with S on the raw word",
       {conv(VH2F, 1, D4, S1)},
       vreg(S1, H(0x3C00C000)) + prefixes(prefix(neg(X), Y, Z, W), kIdentity, 0),
       row(3, 0, {-2.0f, -1.0f})},
      {"vh2f.p: infinity, subnormals, NaN",
       {conv(VH2F, 2, D4, S4)},
       row(1, 0, {H(0x80017C00), H(0x7E000001)}),
       row(3, 0, {kInf, H(0xB3800000), H(0x33800000), H(0x7FC00000)})},
      {"vh2f.s: NaN payload moves up, largest normal",
       {conv(VH2F, 1, D4, S1)},
       vreg(S1, H(0xFC017BFF)),
       row(3, 0, {65504.0f, H(0xFF802000)})},
      {"vfim reads a half",
       {vfim(D1, 0x3C00), vfim(D1 + 1, 0x7E00), vfim(D1 + 2, 0x0001)},
       {},
       row(3, 0, {1.0f, kNaN, 0x1p-24f})},
      {"vfim: lane 0 of D clamps",
       {vfim(D1, 0xFC00)},
       prefixes(kIdentity, kIdentity, dprefix(1, 0, 0, 0)),
       vreg(D1, 0.0f)},
      {"viim sign-extends",
       {viim(D1, 0xFFFF), viim(D1 + 1, 0x7FFF)},
       {},
       row(3, 0, {-1.0f, 32767.0f})},
      {"viim: lane 0 of D clamps",
       {viim(D1, 0x8000)},
       prefixes(kIdentity, kIdentity, dprefix(3, 0, 0, 0)),
       vreg(D1, -1.0f)},
  });
}

// vuc2i spreads each byte of the word, low byte to lane 0: 0x80 * 0x01010101 = 0x80808080, halved
// to 0x40404040, and 0xFF gives 0x7FFFFFFF. vc2i moves each byte to the top instead; with a [0, 1]
// D prefix, 0x80000000 and 0xFF000000 read as negative floats and become 0 while 0x01000000 stays.
TEST(Vfpu, IntegerPacking) {
  run_rows({
      {"vuc2i.s: byte times 0x01010101, halved",
       {conv(VUC2I, 1, D4, S1)},
       vreg(S1, H(0xFF800100)),
       row(3, 0, {H(0), H(0x00808080), H(0x40404040), H(0x7FFFFFFF)})},
      {"vc2i.s",
       {conv(VC2I, 1, D4, S1)},
       vreg(S1, H(0xFF800100)),
       row(3, 0, {H(0), H(0x01000000), H(0x80000000), H(0xFF000000)})},
      {"vc2i.s: D clamps the integer patterns as floats",
       {conv(VC2I, 1, D4, S1)},
       vreg(S1, H(0xFF800100)) + prefixes(kIdentity, kIdentity, dprefix(1, 1, 1, 1)),
       row(3, 0, {H(0), H(0x01000000), H(0), H(0)})},
      {"vus2i.s",
       {conv(VUS2I, 1, D4, S1)},
       vreg(S1, H(0x80017FFF)),
       row(3, 0, {H(0x3FFF8000), H(0x40008000)})},
      {"vus2i.p",
       {conv(VUS2I, 2, D4, S4)},
       row(1, 0, {H(0x80017FFF), H(0x0000FFFF)}),
       row(3, 0, {H(0x3FFF8000), H(0x40008000), H(0x7FFF8000), H(0)})},
      {"vs2i.s",
       {conv(VS2I, 1, D4, S1)},
       vreg(S1, H(0x80017FFF)),
       row(3, 0, {H(0x7FFF0000), H(0x80010000)})},
      {"vi2uc.q: negative lanes give 0",
       {conv(VI2UC, 4, D1, S4)},
       row(1, 0, {H(0x7FFFFFFF), H(0x80000000), H(0x00800000), H(0x3F800000)}),
       vreg(D1, H(0x7F0100FF))},
      {"vi2uc.p: S acts on all four lanes",
       {conv(VI2UC, 2, D1, S4)},
       row(1, 0, {H(0x01000000), H(0x7F800000)}) + prefixes(prefix(X, Y, konst(1), W), kIdentity, 0),
       vreg(D1, H(0x007FFF02))},
      {"vi2c.q",
       {conv(VI2C, 4, D1, S4)},
       row(1, 0, {H(0x12345678), H(0xFF000000), H(0x80FFFFFF), H(0x00FFFFFF)}),
       vreg(D1, H(0x0080FF12))},
      {"vi2us.q",
       {conv(VI2US, 4, D4, S4)},
       row(1, 0, {H(0x7FFFFFFF), H(0x80000000), H(0x00008000), H(0x12345678)}),
       row(3, 0, {H(0x0000FFFF), H(0x24680001)})},
      {"vi2us.p",
       {conv(VI2US, 2, D1, S4)},
       row(1, 0, {H(0x00010000), H(0x40000000)}),
       vreg(D1, H(0x80000002))},
      {"vi2s.q",
       {conv(VI2S, 4, D4, S4)},
       row(1, 0, {H(0x12345678), H(0x9ABCDEF0), H(0xFFFF0000), H(0x00010000)}),
       row(3, 0, {H(0x9ABC1234), H(0x0001FFFF)})},
  });
}

// vbfy1 gives (x+y, x-y, z+w, z-w) = 3, -1, 12, -4; vbfy2 gives (x+z, y+w, x-z, y-w) = 5, 10, -3,
// -6; vocp gives 1 - x, where lane 1's 1 - 2 = -1 saturates to 0; vavg of {1, 2, 4} is 7/3.
TEST(Vfpu, ButterflyGroup) {
  run_rows({
      {"vbfy1.q", {bfly(VBFY1, 4, D4, S4)}, row(1, 0, {1.0f, 2.0f, 4.0f, 8.0f}), row(3, 0, {3.0f, -1.0f, 12.0f, -4.0f})},
      {"vbfy2.q", {bfly(VBFY2, 4, D4, S4)}, row(1, 0, {1.0f, 2.0f, 4.0f, 8.0f}), row(3, 0, {5.0f, 10.0f, -3.0f, -6.0f})},
      {"vbfy1.p with S",
       {bfly(VBFY1, 2, D4, S4)},
       row(1, 0, {1.0f, 2.0f}) + prefixes(prefix(X, neg(Y), Z, W), kIdentity, 0),
       row(3, 0, {-1.0f, 3.0f})},
      {"vocp.t with saturation of lane 1",
       {bfly(VOCP, 3, D4, S4)},
       row(1, 0, {0.25f, 2.0f, -1.0f}) + prefixes(kIdentity, kIdentity, dprefix(0, 1, 0, 0)),
       row(3, 0, {0.75f, 0.0f, 2.0f})},
      {"vsocp.s", {bfly(VSOCP, 1, D4, S1)}, vreg(S1, 0.25f), row(3, 0, {0.25f, 0.75f})},
      {"vsocp.p: no S, the mask still applies",
       {bfly(VSOCP, 2, D4, S4)},
       row(1, 0, {-3.0f, 2.0f}) +
           prefixes(prefix(neg(X), neg(Y), neg(Z), neg(W)), kIdentity, dprefix(0, 0, 0, 0, 0b0010)),
       vreg(reg(3, 0, 0), 0.0f) + vreg(reg(3, 0, 2), 1.0f) + vreg(reg(3, 0, 3), 0.0f)},
      {"vfad.q", {bfly(VFAD, 4, D1, S4)}, row(1, 0, {1.0f, 2.0f, 3.0f, 4.0f}), vreg(D1, 10.0f)},
      {"vfad.p: S acts on all four lanes",
       {bfly(VFAD, 2, D1, S4)},
       row(1, 0, {1.0f, 2.0f}) + prefixes(prefix(X, Y, Z, konst(4)), kIdentity, 0),
       vreg(D1, 6.0f)},
      {"vavg.t", {bfly(VAVG, 3, D1, S4)}, row(1, 0, {1.0f, 2.0f, 4.0f}), vreg(D1, 7.0f / 3.0f)},
      {"vavg.q", {bfly(VAVG, 4, D1, S4)}, row(1, 0, {1.0f, 2.0f, 3.0f, 4.0f}), vreg(D1, 2.5f)},
      {"vsgn.q", {bfly(VSGN, 4, D4, S4)}, row(1, 0, {3.0f, -0.5f, kNegZero, kNaN}), row(3, 0, {1.0f, -1.0f, 0.0f, 0.0f})},
  });
}

// min(a, b) is b only when b < a, max(a, b) only when b > a: a NaN on either
// side and an equal pair (-0 against +0 too) give a.
TEST(Vfpu, SortSteps) {
  // vsrt1 is (min xy, max xy, min zw, max zw): for -0 against +0 neither is less or greater, so
  // both results are the first value, -0.
  run_rows({
      {"vsrt1.q: equal values and -0 against +0 keep the first",
       {bfly(VSRT1, 4, D4, S4)},
       row(1, 0, {2.0f, 2.0f, kNegZero, 0.0f}),
       row(3, 0, {2.0f, 2.0f, kNegZero, kNegZero})},
      {"vsrt1.q: infinities sort like numbers",
       {bfly(VSRT1, 4, D4, S4)},
       row(1, 0, {5.0f, 1.0f, kNegInf, kInf}),
       row(3, 0, {1.0f, 5.0f, kNegInf, kInf})},
      {"vsrt1.q: a NaN on either side gives the first",
       {bfly(VSRT1, 4, D4, S4)},
       row(1, 0, {kNaN, 1.0f, 3.0f, kNaN}),
       row(3, 0, {kNaN, kNaN, 3.0f, 3.0f})},
      {"vsrt2.q: (min xw, min yz, max yz, max xw)",
       {bfly(VSRT2, 4, D4, S4)},
       row(1, 0, {4.0f, -1.0f, kNegInf, 2.0f}),
       row(3, 0, {2.0f, kNegInf, -1.0f, 4.0f})},
      {"vsrt2.q with NaNs",
       {bfly(VSRT2, 4, D4, S4)},
       row(1, 0, {1.0f, kNaN, 0.0f, kNaN}),
       row(3, 0, {1.0f, kNaN, kNaN, 1.0f})},
      {"vsrt3.q: (max xy, min xy, max zw, min zw)",
       {bfly(VSRT3, 4, D4, S4)},
       row(1, 0, {1.0f, 3.0f, kInf, kNegZero}),
       row(3, 0, {3.0f, 1.0f, kInf, kNegZero})},
      {"vsrt3.q: +0 against -0 keeps the first",
       {bfly(VSRT3, 4, D4, S4)},
       row(1, 0, {0.0f, kNegZero, kNegZero, 0.0f}),
       row(3, 0, {0.0f, 0.0f, kNegZero, kNegZero})},
      {"vsrt4.q: (max xw, max yz, min yz, min xw)",
       {bfly(VSRT4, 4, D4, S4)},
       row(1, 0, {kNegInf, 7.0f, 7.0f, -2.0f}),
       row(3, 0, {-2.0f, 7.0f, 7.0f, kNegInf})},
      {"vsrt4.q with NaN and -0",
       {bfly(VSRT4, 4, D4, S4)},
       row(1, 0, {kNaN, kNegZero, 0.0f, 5.0f}),
       row(3, 0, {kNaN, kNegZero, kNegZero, kNaN})},
      {"vsrt1.q: S swizzles and negates first",
       {bfly(VSRT1, 4, D4, S4)},
       row(1, 0, {1.0f, 2.0f, 3.0f, 4.0f}) + prefixes(prefix(neg(W), Z, Y, X), kIdentity, 0),
       row(3, 0, {-4.0f, 3.0f, 1.0f, 2.0f})},
      {"vsrt4.q: D saturates lane 0 and masks lane 2",
       {bfly(VSRT4, 4, D4, S4)},
       row(1, 0, {3.0f, -5.0f, 0.5f, -1.0f}) + prefixes(kIdentity, kIdentity, dprefix(1, 0, 0, 0, 0b0100)),
       vreg(reg(3, 0, 0), 1.0f) + vreg(reg(3, 0, 1), 0.5f) + vreg(reg(3, 0, 3), -1.0f)},
  });
}

// Colour words 0xAABBGGRR. Worked by hand from the channels' top bits:
// 0xFF804020: 4444 F842, 5551 C104, 5650 8204; 0x7F0FF0A5: 70FA, 07D4, 0F94;
// 0xFFFFFFFF: FFFF in all three. Float patterns are just bits:
// -0 (0x80000000): 8000, 8000, 0000; NaN (0x7FC00000): 7C00, 6000, C000;
// +inf (0x7F800000): 7800, 4000, 8000; -inf (0xFF800000): F800, C000, 8000.
TEST(Vfpu, ColourPacking) {
  const auto colours = row(1, 0, {H(0xFF804020), H(0x7F0FF0A5), H(0), H(0xFFFFFFFF)});
  const auto specials = row(1, 0, {kNegZero, kNaN, kInf, kNegInf});
  // Each packed format turns two colour lanes into one word, lane 0 in the low half: the first
  // word is 70FA over F842, and the 0 and 0xFFFFFFFF pair gives 0xFFFF0000. Only lanes 0 and 1 of
  // D are written for the four-lane form.
  run_rows({
      {"vt4444.q", {bfly(VT4444, 4, D4, S4)}, colours, row(3, 0, {H(0x70FAF842), H(0xFFFF0000)})},
      {"vt5551.q", {bfly(VT5551, 4, D4, S4)}, colours, row(3, 0, {H(0x07D4C104), H(0xFFFF0000)})},
      {"vt5650.q", {bfly(VT5650, 4, D4, S4)}, colours, row(3, 0, {H(0x0F948204), H(0xFFFF0000)})},
      {"vt4444.q of float patterns", {bfly(VT4444, 4, D4, S4)}, specials, row(3, 0, {H(0x7C008000), H(0xF8007800)})},
      {"vt5551.q of float patterns", {bfly(VT5551, 4, D4, S4)}, specials, row(3, 0, {H(0x60008000), H(0xC0004000)})},
      {"vt5650.q of float patterns", {bfly(VT5650, 4, D4, S4)}, specials, row(3, 0, {H(0xC0000000), H(0x80008000)})},
      {"vt4444.p packs one word", {bfly(VT4444, 2, D1, S4)}, colours, vreg(D1, H(0x70FAF842))},
      {"vt5650.q: S swaps the pairs, D masks word 0",
       {bfly(VT5650, 4, D4, S4)},
       colours + prefixes(prefix(Y, X, W, Z), kIdentity, dprefix(0, 0, 0, 0, 0b0001)),
       vreg(reg(3, 0, 1), H(0x0000FFFF))},
  });
}

// Only 20 values are listed; the remaining entries of want are zero, so indices 20 to 31 expect
// +0.
TEST(Vfpu, ConstantTable) {
  const u32 want[32] = {0x00000000, 0x7F7FFFFF, 0x3FB504F3, 0x3F3504F3, 0x3F906EBB, 0x3F22F983, 0x3EA2F983,
                        0x3F490FDB, 0x3FC90FDB, 0x40490FDB, 0x402DF854, 0x3FB8AA3B, 0x3EDE5BD9, 0x3F317218,
                        0x40135D8E, 0x40C90FDB, 0x3F060A92, 0x3E9A209B, 0x40549A78, 0x3F5DB3D7};
  std::vector<Row> rows;
  // One row per constant index, each on a fresh context.
  for (int k = 0; k < 32; k++) rows.push_back({"vcst.s", {vcst(1, D1, k)}, {}, vreg(D1, H(want[k]))});
  // All four lanes hold entry 9 despite the negating S prefix.
  rows.push_back({"vcst.q ignores S",
                  {vcst(4, D4, 9)},
                  prefixes(prefix(neg(X), neg(Y), neg(Z), neg(W)), kIdentity, 0),
                  row(3, 0, {H(0x40490FDB), H(0x40490FDB), H(0x40490FDB), H(0x40490FDB)})});
  run_rows(rows);
}

// vf2in with scale 31 computes 0.75 * 2^31 = 0x60000000 exactly; vf2iz.p converts 2^30 to
// 0x40000000 with no D saturation, and lane 1's mask leaves it unwritten.
TEST(Vfpu, FloatIntegerConversions) {
  // Out-of-range values saturate to 0x7FFFFFFF or 0x80000000 and NaN gives 0x7FFFFFFF; ties go to
  // even, so 2.5 gives 2 and 3.5 gives 4.
  run_rows({
      {"vf2iz.q saturates; NaN gives the largest integer",
       {vf2i(ZERO, 4, D4, S4, 0)},
       row(1, 0, {2147483648.0f, -3.0e9f, kNaN, kNegInf}),
       row(3, 0, {H(0x7FFFFFFF), H(0x80000000), H(0x7FFFFFFF), H(0x80000000)})},
      {"vf2in.q rounds ties to even",
       {vf2i(NEAREST, 4, D4, S4, 0)},
       row(1, 0, {2.5f, 3.5f, -2.5f, 0.5f}),
       row(3, 0, {H(2), H(4), H(0xFFFFFFFE), H(0)})},
      {"vf2iz.s scales by 2^sub5",
       {vf2i(ZERO, 1, D1, S1, 1)},
       vreg(S1, 1.75f),
       vreg(D1, H(3))},
      {"vf2iz.q",
       {vf2i(ZERO, 4, D4, S4, 0)},
       row(1, 0, {-1.75f, 1.75f, kInf, kNegZero}),
       row(3, 0, {H(0xFFFFFFFF), H(1), H(0x7FFFFFFF), H(0)})},
      {"vf2iu.q rounds up",
       {vf2i(UP, 4, D4, S4, 0)},
       row(1, 0, {1.25f, -1.5f, 2.0f, -0.25f}),
       row(3, 0, {H(2), H(0xFFFFFFFF), H(2), H(0)})},
      {"vf2id.q rounds down; -2^31 is in range",
       {vf2i(DOWN, 4, D4, S4, 0)},
       row(1, 0, {1.75f, -1.25f, -2147483648.0f, 0.5f}),
       row(3, 0, {H(1), H(0xFFFFFFFE), H(0x80000000), H(0)})},
      {"vf2in.s with the scale in double precision",
       {vf2i(NEAREST, 1, D1, S1, 31)},
       vreg(S1, 0.75f),
       vreg(D1, H(0x60000000))},
      {"vf2iz.p: no D saturation, the mask still applies",
       {vf2i(ZERO, 2, D4, S4, 0)},
       row(1, 0, {1073741824.0f, 3.0f}) + prefixes(kIdentity, kIdentity, dprefix(1, 1, 0, 0, 0b0010)),
       vreg(reg(3, 0, 0), H(0x40000000))},
      {"vi2f.q: S on the integer patterns, then scaled",
       {vi2f(4, D4, S4, 1)},
       row(1, 0, {H(0xFFFFFFFF), H(0x7FFFFFFF), H(3), H(0x80000000)}) +
           prefixes(prefix(X, Y, neg(Z), W), kIdentity, 0),
       row(3, 0, {-0.5f, 1073741824.0f, -1073741824.0f, -1073741824.0f})},
      {"vi2f.s by 2^-31", {vi2f(1, D1, S1, 31)}, vreg(S1, H(1)), vreg(D1, H(0x30000000))},
  });
}

// With imm 6 and CC 0x05, lanes 0 and 2 have their bits set: vcmovt copies s there, lane 0 negated
// by S, giving {-1, 20, 3, 40}, and vcmovf copies the other two lanes.
TEST(Vfpu, ConditionalMove) {
  // Matrix 3 starts filled, so a lane that is not copied keeps its old value.
  const Sets sources = row(1, 0, {1.0f, 2.0f, 3.0f, 4.0f}) + row(3, 0, {10.0f, 20.0f, 30.0f, 40.0f});
  run_rows({
      {"vcmovt: CC bit set copies every lane", {vcmovt(4, D4, S4, 2)}, sources + cc(0x04),
       row(3, 0, {1.0f, 2.0f, 3.0f, 4.0f})},
      {"vcmovf: CC bit set copies nothing; T applies to the old value",
       {vcmovf(4, D4, S4, 2)},
       sources + cc(0x04) + prefixes(kIdentity, prefix(X, neg(Y), Z, W), 0),
       row(3, 0, {10.0f, -20.0f, 30.0f, 40.0f})},
      {"vcmovt imm 6 picks lanes by their own bits, with S",
       {vcmovt(4, D4, S4, 6)},
       sources + cc(0x05) + prefixes(prefix(neg(X), Y, Z, W), kIdentity, 0),
       row(3, 0, {-1.0f, 20.0f, 3.0f, 40.0f})},
      {"vcmovf imm 6", {vcmovf(4, D4, S4, 6)}, sources + cc(0x05), row(3, 0, {10.0f, 2.0f, 30.0f, 4.0f})},
      {"vcmovt imm 7 copies nothing", {vcmovt(4, D4, S4, 7)}, sources + cc(0x3F), {}},
      {"vcmovt with D saturation",
       {vcmovt(4, D4, S4, 0)},
       sources + cc(0x01) + prefixes(kIdentity, kIdentity, dprefix(0, 0, 0, 1)),
       row(3, 0, {1.0f, 2.0f, 3.0f, 1.0f})},
  });
}

// Move rows keep the prefixes. mtvc to CC writes only bits 0-5, so 0x12345680 with all ones gives
// 0x123456BF; control word 7 and numbers 16 and up ignore writes.
TEST(Vfpu, Moves) {
  run_rows({
      {"mfv copies raw bits; prefixes stay",
       {mfv(5, 7)},
       vreg(7, H(0x7F800001)) + prefixes(0x12345, 0x54321, 0x0FF),
       gpr(5, 0x7F800001) + prefixes(0x12345, 0x54321, 0x0FF),
       0,
       true},
      {"mfv and mfvc to r0 do nothing", {mfv(0, 7), mfvc(0, 3)}, {}, {}, 0, true},
      {"mfvc reads a control register; above 15 nothing",
       {mfvc(6, 3), mfvc(7, 16)},
       cc(0xABCDEF12),
       gpr(6, 0xABCDEF12),
       0,
       true},
      {"mtv copies raw bits", {mtv(4, 100)}, gpr(4, 0xFFC00001), vreg(100, H(0xFFC00001)), 0, true},
      {"mtvc to CC keeps bits 6 and up",
       {mtvc(4, 3)},
       gpr(4, 0xFFFFFFFF) + cc(0x12345680),
       cc(0x123456BF),
       0,
       true},
      {"mtvc to the prefix words masks them",
       {mtvc(4, 0), mtvc(4, 1), mtvc(4, 2)},
       gpr(4, 0xFFFFFFFF),
       prefixes(0xFFFFF, 0xFFFFF, 0xFFF),
       0,
       true},
      {"mtvc: register 7 is read-only, 16 and up do nothing",
       {mtvc(4, 7), mtvc(4, 16), mtvc(4, 127)},
       gpr(4, 0xFFFFFFFF) + ctrl(7, 0x11),
       {},
       0,
       true},
      {"mtvc to the random state", {mtvc(4, 8)}, gpr(4, 0xDEADBEEF), ctrl(8, 0xDEADBEEF), 0, true},
  });
}

// B holds 10i + j + 1 at (i, j); the identity times B returns it, except (3, 3), which the moved
// mask leaves at its background value.
TEST(Vfpu, MatrixMultiply) {
  // Identity times B leaves B, except the masked element in row 3, column 3.
  Sets identity_times_b = matrix(1, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  Sets b_values, result;
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      float v = float(10 * i + j + 1);
      b_values = b_values + vreg(reg(2, i, j), v);
      if (i != 3 || j != 3) result = result + vreg(reg(3, i, j), v);
    }
  }
  // A^T B for {{1,2},{3,4}} and {{5,6},{7,8}} is {{26,30},{38,44}}; in the last element S negates
  // y, giving -44, and lane 0's code 3 clamps it to -1. The transposed row gives A B =
  // {{19,22},{43,50}}.
  run_rows({
      {"vmmul.p: (A^T B), S and T only in the last element, saturated through moved D",
       {vmmul(2, C(3, 0), C(1, 0), C(2, 0))},
       matrix(1, {{1, 2}, {3, 4}}) + matrix(2, {{5, 6}, {7, 8}}) +
           prefixes(prefix(X, neg(Y), Z, W), kIdentity, dprefix(3, 0, 0, 0)),
       matrix(3, {{26, 30}, {38, -1}})},
      {"vmmul.p with a transposed first operand",
       {vmmul(2, C(3, 0), R(1, 0), C(2, 0))},
       matrix(1, {{1, 2}, {3, 4}}) + matrix(2, {{5, 6}, {7, 8}}),
       matrix(3, {{19, 22}, {43, 50}})},
      {"vmmul.q: a mask on lane 0 keeps only row 3, column 3",
       {vmmul(4, C(3, 0), C(1, 0), C(2, 0))},
       identity_times_b + b_values + prefixes(kIdentity, kIdentity, dprefix(0, 0, 0, 0, 0b0001)),
       result},
  });
}

// vtfm sums the rows of the column-read matrix times t: lane 0 = 1*1 + 1*4 = 5, lane 1 = 2*2 + 4 =
// 8, lane 2 = 3*3 + 4 = 13, and the last lane takes the prefixes and clamps to -1. The homogeneous
// form uses 1 for t's fourth lane: 1 + 1, 4 + 1, 9 + 1 and 1.
TEST(Vfpu, Transforms) {
  const Sets m4 = matrix(1, {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {1, 1, 1, 1}});
  // vcrsp.t is the plain cross product, (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3), with S
  // and T ignored.
  run_rows({
      {"vtfm4.q: S and T in the last result, D moved to it",
       {vtfm(4, 4, D4, C(1, 0), T4)},
       m4 + row(2, 0, {1.0f, 2.0f, 3.0f, 4.0f}) +
           prefixes(prefix(konst(1), Y, Z, W), prefix(X, Y, Z, neg(W)), dprefix(3, 0, 0, 0)),
       row(3, 0, {5.0f, 8.0f, 13.0f, -1.0f})},
      {"vhtfm4.t: homogeneous, the fourth vector lane is not read",
       {vtfm(4, 3, D4, C(1, 0), T4)},
       m4 + row(2, 0, {1.0f, 2.0f, 3.0f, 100.0f}),
       row(3, 0, {2.0f, 5.0f, 10.0f, 1.0f})},
      {"vtfm3.t",
       {vtfm(3, 3, D4, C(1, 0), T4)},
       matrix(1, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}) + row(2, 0, {1.0f, 2.0f, 0.0f}),
       row(3, 0, {9.0f, 12.0f, 15.0f})},
      {"vmscl.p: prefixes and saturation only in the last column, mask there too",
       {vmscl(2, C(3, 0), C(1, 0), T1)},
       matrix(1, {{1, 2}, {3, 4}}) + vreg(T1, 10.0f) +
           prefixes(prefix(neg(X), Y, Z, W), prefix(X, konst(3), Z, W), dprefix(3, 3, 0, 0, 0b0010)),
       vreg(reg(3, 0, 0), 10.0f) + vreg(reg(3, 1, 0), 30.0f) + vreg(reg(3, 0, 1), -1.0f)},
      {"vcrsp.t ignores the source prefixes",
       {vcrsp(3, D4, S4, T4)},
       row(1, 0, {1.0f, 2.0f, 3.0f}) + row(2, 0, {4.0f, 5.0f, 6.0f}) +
           prefixes(prefix(neg(X), neg(Y), neg(Z), W), prefix(neg(X), neg(Y), neg(Z), W), 0),
       row(3, 0, {-3.0f, 6.0f, -3.0f})},
      {"vqmul.q",
       {vcrsp(4, D4, S4, T4)},
       row(1, 0, {1.0f, 2.0f, 3.0f, 4.0f}) + row(2, 0, {5.0f, 6.0f, 7.0f, 8.0f}),
       row(3, 0, {24.0f, 48.0f, 48.0f, -6.0f})},
  });
}

TEST(Vfpu, MatrixSet) {
  Sets source, moved;
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      float v = float(i * 4 + j + 1);
      source = source + vreg(reg(1, i, j), v);
      float want = v;
      if (i == 0 && j == 3) want = 1.0f;  // 4 saturated to [0, 1]
      if (i == 1 && j == 3) want = 0.0f;  // -8 saturated to [0, 1]
      moved = moved + vreg(reg(3, i, j), want);
    }
  }
  // vmone with mask 0b0101 leaves lanes 0 and 2 unwritten only in column 3, so elements (0, 3) and
  // (2, 3) are left out.
  Sets ones;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      if (j != 3 || (i != 0 && i != 2)) ones = ones + vreg(reg(3, i, j), 1.0f);
  run_rows({
      {"vmmov.q: S and saturation on the last column only",
       {mset(VMMOV, 4, C(3, 0), C(1, 0))},
       source + prefixes(prefix(X, neg(Y), Z, W), kIdentity, dprefix(1, 1, 0, 0)),
       moved},
      {"vmidt.t with lane 2 masked",
       {mset(VMIDT, 3, C(3, 0), 0)},
       prefixes(kIdentity, kIdentity, dprefix(0, 0, 0, 0, 0b0100)),
       matrix(3, {{1, 0, 0}, {0, 1, 0}, {0, 0}})},
      {"vmzero.p", {mset(VMZERO, 2, C(3, 0), 0)}, {}, matrix(3, {{0, 0}, {0, 0}})},
      {"vmone.q: masks act only in the last column",
       {mset(VMONE, 4, C(3, 0), 0)},
       prefixes(kIdentity, kIdentity, dprefix(0, 0, 0, 0, 0b0101)),
       ones},
  });
}

// Angles are in quarter turns: with s = 3, cosine lane 1 gets 0 and sine lane 2 gets -1; with s =
// 4 the negated sine gives -0 and the cosine 1.
TEST(Vfpu, Rotation) {
  run_rows({
      {"vrot.q: sine lane equals cosine lane; S reaches the sine only; lane c's D cleared",
       {vrot(4, D4, S1, 3, 3, false)},
       vreg(S1, 2.0f) + prefixes(prefix(konst(1), Y, Z, W), kIdentity, dprefix(0, 0, 0, 1, 0b1010)),
       vreg(reg(3, 0, 0), 1.0f) + vreg(reg(3, 0, 2), 1.0f) + vreg(reg(3, 0, 3), -1.0f)},
      {"vrot.p: negated sine, cosine lane 1",
       {vrot(2, D4, S1, 1, 0, true)},
       vreg(S1, 4.0f),
       row(3, 0, {kNegZero, 1.0f})},
      {"vrot.q: other lanes are zero",
       {vrot(4, D4, S1, 1, 2, false)},
       vreg(S1, 3.0f),
       row(3, 0, {0.0f, 0.0f, -1.0f, 0.0f})},
  });
}

// 0x20 with size 4 is the row 0, 1, 2, 3, while 0x00 is the column 0, 32, 64, 96; the 0x40 bit
// starts two steps in and wraps, so 0x40 with size 4 gives 64, 96, 0, 32.
TEST(Vfpu, RegisterNumbering) {
  struct VecCase {
    int r, n;
    std::vector<int> regs;
  } vectors[] = {
      {0x05, 1, {0x05}},           {0x65, 1, {0x65}},           {0x00, 4, {0, 32, 64, 96}},
      {0x20, 4, {0, 1, 2, 3}},     {0x40, 4, {64, 96, 0, 32}},  {0x61, 4, {34, 35, 32, 33}},
      {0x01, 2, {1, 33}},          {0x41, 2, {65, 97}},         {0x35, 2, {52, 53}},
      {0x00, 3, {0, 32, 64}},      {0x40, 3, {32, 64, 96}},     {0x60, 3, {1, 2, 3}},
  };
  for (const VecCase& c : vectors) {
    int out[4];
    vfpu_vector_indices(c.r, c.n, out);
    EXPECT_EQ(std::vector<int>(out, out + c.n), c.regs) << "vector " << c.r << " size " << c.n;
  }
  struct MatCase {
    int r, n;
    std::vector<int> regs;  // row by row
  } matrices[] = {
      {0x00, 2, {0, 1, 32, 33}},
      {0x20, 2, {0, 32, 1, 33}},
      {0x40, 3, {32, 33, 34, 64, 65, 66, 96, 97, 98}},
      {0x41, 2, {65, 66, 97, 98}},
      {0x25, 2, {36, 68, 37, 69}},
      {0x1C, 4, {28, 29, 30, 31, 60, 61, 62, 63, 92, 93, 94, 95, 124, 125, 126, 127}},
  };
  // Indices are flattened row by row to compare with regs.
  for (const MatCase& c : matrices) {
    int out[4][4];
    vfpu_matrix_indices(c.r, c.n, out);
    std::vector<int> got;
    for (int i = 0; i < c.n; i++)
      for (int j = 0; j < c.n; j++) got.push_back(out[i][j]);
    EXPECT_EQ(got, c.regs) << "matrix " << c.r << " size " << c.n;
  }
}

// ---- unsupported words end the process with exit code 7 ----

struct ExitCalled : std::runtime_error {
  int code;
  explicit ExitCalled(int c) : std::runtime_error("exit"), code(c) {}
};

TEST(Vfpu, UnsupportedWordsExitWithCode7) {
  struct Case {
    u32 word;
    const char* text;
  } cases[] = {
      {0xC8000000, "desconhecida"},                       // opcode 50, a vector load
      {0xD8000000, "desconhecida"},                       // opcode 54
      {0x48000000, "cop2"},                               // opcode 18, op5 0
      {0x48200000, "cop2"},                               // op5 1
      {enc3(24, 2, 4, 0, 0, 0), "desconhecida"},          // vadd group, op3 2
      {enc3(25, 3, 4, 0, 0, 0), "desconhecida"},
      {enc3(25, 7, 4, 0, 0, 0), "desconhecida"},
      {enc3(27, 1, 4, 0, 0, 0), "desconhecida"},
      {enc3(27, 4, 4, 0, 0, 0), "desconhecida"},
      {unary(8, 4, 0, 0), "vfpu4 unario"},
      {unary(25, 4, 0, 0), "vfpu4 unario"},
      {unary(27, 4, 0, 0), "vfpu4 unario"},
      {conv(4, 4, 0, 0), "vfpu7"},
      {bfly(11, 4, 0, 0), "vfpu9"},
      {bfly(24, 4, 0, 0), "vfpu9"},
      {bfly(28, 4, 0, 0), "vfpu9"},
      {enc5(52, 4, 0, 4, 0, 0), "desconhecida"},
      {vcrsp(2, 0, 0, 0), "vcrsp tamanho"},
      {vcrsp(1, 0, 0, 0), "vcrsp tamanho"},
      {mset(1, 4, 0, 0), "vmatrix init"},
      {mset(17, 4, 0, 0), "vmatrix init"},
      {enc5(60, 24, 0, 4, 0, 0), "desconhecida"},
      {enc5(60, 31, 0, 4, 0, 0), "desconhecida"},
  };
  // Every exit goes through this throw until it is cleared at the end.
  g_exit_observer = [](int code) { throw ExitCalled(code); };
  for (const Case& c : cases) {
    CpuContext ctx = fresh_context();
    testing::internal::CaptureStderr();
    // Left at -1 when vfpu_exec returns normally, so the code check fails.
    int code = -1;
    try {
      vfpu_exec(&ctx, c.word);
    } catch (const ExitCalled& e) {
      code = e.code;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 7) << hex(c.word);
    // The message starts on a fresh line, names the reason and prints the word as eight hex
    // digits.
    EXPECT_EQ(err, "\nVFPU: instrucao nao suportada (" + std::string(c.text) + "): " + hex(c.word) + "\n");
  }
  // Cleared so no later test sees the throwing observer.
  g_exit_observer = nullptr;
}

}  // namespace
