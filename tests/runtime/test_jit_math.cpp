// Rounding helpers of compiled guest code: round-half-to-even, signed zeros,
// values that pass through unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/jit_math.h"

namespace {

// Results are compared as bit patterns, so +0.0 and -0.0 differ and a NaN equals itself.
u64 bits(double d) {
  u64 b;
  memcpy(&b, &d, 8);
  return b;
}

struct RoundCase {
  double x, trunc, floor, ceil, nearest;
};

TEST(JitMath, RoundingTable) {
  // Rows cover halves (which round to even), negatives and signed zero. The last value lies just
  // below 2^52, where doubles step by 0.5, so 4503599627370495.5 is exact and rounds to the even
  // 4503599627370496.
  const RoundCase cases[] = {
      {-0.5, 0.0, -1.0, 0.0, 0.0},
      {-0.0, 0.0, 0.0, 0.0, 0.0},
      {0.5, 0.0, 0.0, 1.0, 0.0},
      {1.5, 1.0, 1.0, 2.0, 2.0},
      {2.5, 2.0, 2.0, 3.0, 2.0},
      {3.5, 3.0, 3.0, 4.0, 4.0},
      {-2.5, -2.0, -3.0, -2.0, -2.0},
      {-3.5, -3.0, -4.0, -3.0, -4.0},
      {-0.4, 0.0, -1.0, 0.0, 0.0},
      {2.75, 2.0, 2.0, 3.0, 3.0},
      {-2.25, -2.0, -3.0, -2.0, -2.0},
      {4503599627370495.5, 4503599627370495.0, 4503599627370495.0, 4503599627370496.0, 4503599627370496.0},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.x);
    // Adding 0.0 turns each -0.0 in the table into +0.0, so, for example, hm_trunc(-0.5) and
    // hm_ceil(-0.4) must both give +0.0.
    EXPECT_EQ(bits(hm_trunc(c.x)), bits(c.trunc + 0.0));
    EXPECT_EQ(bits(hm_floor(c.x)), bits(c.floor + 0.0));
    EXPECT_EQ(bits(hm_ceil(c.x)), bits(c.ceil + 0.0));
    // A negative value rounding to zero gives +0.0, never -0.0.
    EXPECT_EQ(bits(hm_nearbyint(c.x)), bits(c.nearest + 0.0));
  }
}

TEST(JitMath, LargeInfiniteAndNanPassUnchanged) {
  // A quiet NaN with payload bits set must come back bit for bit, not as a fresh NaN.
  u64 payload_bits = 0x7FF8000000012345ull;
  double payload_nan;
  memcpy(&payload_nan, &payload_bits, 8);
  // From 2^52 upward every double is already an integer, so these values, the infinities and the
  // NaN must pass through unchanged.
  const double same[] = {4503599627370496.0, -4503599627370496.0, 1e300, -1e300,
                         std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         payload_nan};
  for (double x : same) {
    SCOPED_TRACE(x);
    EXPECT_EQ(bits(hm_trunc(x)), bits(x));
    EXPECT_EQ(bits(hm_floor(x)), bits(x));
    EXPECT_EQ(bits(hm_ceil(x)), bits(x));
    EXPECT_EQ(bits(hm_nearbyint(x)), bits(x));
  }
}

TEST(JitMath, SquareRoot) {
  EXPECT_TRUE(std::isnan(hm_sqrtf(-1.0f)));
  // The square root of -0.0 keeps its sign: it compares equal to 0 but signbit is set.
  float neg_zero = hm_sqrtf(-0.0f);
  EXPECT_EQ(neg_zero, 0.0f);
  EXPECT_TRUE(std::signbit(neg_zero));
  // 1.41421354f is the float nearest to the square root of 2.
  EXPECT_EQ(hm_sqrtf(2.0f), 1.41421354f);
  EXPECT_EQ(hm_sqrtf(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
}

TEST(JitMath, BitHelpers) {
  // Zero gives 32, and any value with the top bit set gives 0.
  EXPECT_EQ(jit_clz(0), 32);
  EXPECT_EQ(jit_clz(1), 31);
  EXPECT_EQ(jit_clz(0x80000000u), 0);
  EXPECT_EQ(jit_clz(0xFFFFFFFFu), 0);
  EXPECT_EQ(jit_clz(0x00010000u), 15);
  EXPECT_EQ(jit_bswap32(0x11223344u), 0x44332211u);
  double nan = std::nan("");
  EXPECT_EQ(jit_isunordered(nan, 1.0), 1);
  EXPECT_EQ(jit_isunordered(1.0, nan), 1);
  EXPECT_EQ(jit_isunordered(1.0, 2.0), 0);
}

}  // namespace
