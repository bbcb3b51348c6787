// The natives' guest arithmetic gives what generated code gives, with no
// trapping or undefined host operation on any guest value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "psp_rt_reference.h"
#include "swaps/swap_api.h"

namespace {

constexpr s32 kIntMin = static_cast<s32>(0x80000000u);
constexpr s32 kIntMax = 0x7FFFFFFF;
// The values cover a zero divisor, ±1 and both ends of the range, where INT_MIN / -1 would trap in
// host code.
const s32 kInts[] = {0, 1, -1, 2, -2, 7, -7, 100, kIntMin, kIntMax, kIntMin + 1, kIntMax - 1};

TEST(SwapArithmetic, DivisionAndRemainderAsTheGeneratedCode) {
  for (s32 a : kInts)
    for (s32 b : kInts) {
      // The reference returns the quotient in lo and the remainder in hi, and every pair in kInts
      // is checked against it.
      const RtDivision s = rt_div(a, b);
      EXPECT_EQ(static_cast<u32>(guest_div(a, b)), s.lo) << a << " / " << b;
      EXPECT_EQ(static_cast<u32>(guest_rem(a, b)), s.hi) << a << " % " << b;
      const RtDivision u = rt_divu(static_cast<u32>(a), static_cast<u32>(b));
      EXPECT_EQ(guest_divu(static_cast<u32>(a), static_cast<u32>(b)), u.lo) << a << " /u " << b;
      EXPECT_EQ(guest_remu(static_cast<u32>(a), static_cast<u32>(b)), u.hi) << a << " %u " << b;
    }
  // The guest CPU's values, by hand.
  EXPECT_EQ(guest_div(5, 0), -1);
  // With a zero divisor the quotient is 1 for a negative dividend (-1 for a positive one), and the
  // remainder is the dividend itself.
  EXPECT_EQ(guest_div(-5, 0), 1);
  EXPECT_EQ(guest_rem(-5, 0), -5);
  // INT_MIN / -1 gives INT_MIN with remainder 0, instead of an overflow trap.
  EXPECT_EQ(guest_div(kIntMin, -1), kIntMin);
  EXPECT_EQ(guest_rem(kIntMin, -1), 0);
  EXPECT_EQ(guest_divu(5, 0), 0xFFFFFFFFu);
  EXPECT_EQ(guest_remu(5, 0), 5u);
}

TEST(SwapArithmetic, FloatToIntAsTheGeneratedCode) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 2147483520 is the largest float below 2^31, and -2147483904 the next float below -2^31.
  // Together with ±2^31 they bracket the edge of the s32 range.
  const float values[] = {0.0f, -0.0f, 1.5f, -1.5f, -1.0f, 0.999f, 2147483648.0f, -2147483648.0f,
                          2147483520.0f, -2147483904.0f, 4e9f, -4e9f, nan, -nan, inf, -inf, 1e-30f};
  for (float v : values) EXPECT_EQ(guest_f2i(v), rt_f2i_trunc(v)) << v;
  // NaN and anything at or above 2^31 give INT_MAX, while -2^31 converts exactly to INT_MIN.
  EXPECT_EQ(guest_f2i(nan), kIntMax);
  EXPECT_EQ(guest_f2i(2147483648.0f), kIntMax);
  EXPECT_EQ(guest_f2i(-2147483648.0f), kIntMin);
  EXPECT_EQ(guest_f2i(2147483520.0f), 2147483520);
  EXPECT_EQ(guest_f2i(-1.5f), -1);
}

TEST(SwapArithmetic, ShiftsTakeTheCountMod32AndSumsWrap) {
  const u32 counts[] = {0, 1, 31, 32, 33, 0xFFFFFFFFu};
  for (u32 n : counts) {
    // Only the low five bits of the count are used, so 32 shifts by 0 and 0xFFFFFFFF shifts by 31.
    EXPECT_EQ(guest_sll(0x80000001u, n), 0x80000001u << (n & 31)) << n;
    EXPECT_EQ(guest_srl(0x80000001u, n), 0x80000001u >> (n & 31)) << n;
  }
  EXPECT_EQ(guest_sll(1, 32), 1u);
  // 63 & 31 = 31, so the top bit ends up alone at bit 0.
  EXPECT_EQ(guest_srl(0x80000000u, 63), 1u);
  EXPECT_EQ(guest_sra(kIntMin, 31), -1);
  // A count of 32 masks to 0, so kIntMin is unchanged.
  EXPECT_EQ(guest_sra(kIntMin, 32), kIntMin);
  EXPECT_EQ(guest_sra(-8, 1), -4);
  // Sums, products and negation wrap in two's complement where the host operation would overflow.
  EXPECT_EQ(guest_add(kIntMax, 1), kIntMin);
  EXPECT_EQ(guest_sub(kIntMin, 1), kIntMax);
  EXPECT_EQ(guest_mul(0x10000, 0x10000), 0);
  EXPECT_EQ(guest_mul(kIntMin, -1), kIntMin);
  EXPECT_EQ(guest_mul(-3, 7), -21);
  EXPECT_EQ(guest_neg(kIntMin), kIntMin);
  EXPECT_EQ(guest_neg(5), -5);
}

}  // namespace
