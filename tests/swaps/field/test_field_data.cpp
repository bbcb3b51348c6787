// The field module's data helpers: the float conversion the replacements pass
// to the game, its halfword store, guarded reads and the sibling conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/swap_kit.h"
#include "swaps/field/field_data.h"

namespace {

float from_bits(u32 bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// Each row checks two things: the saturating, toward-zero conversion, and field_store_low_half
// storing that same result's low 16 bits. For example, 70000.9 becomes 70000 = 0x00011170, so
// 0x1170 is stored.
TEST(FieldData, FloatToIntAndItsLowHalfAsOneTable) {
  struct Row {
    const char* what;
    float in;
    u32 word;
    u16 half;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Row rows[] = {
      {"NaN", std::numeric_limits<float>::quiet_NaN(), 0x7FFFFFFF, 0xFFFF},
      {"negative NaN", from_bits(0xFFC00001), 0x7FFFFFFF, 0xFFFF},
      {"+infinity", inf, 0x7FFFFFFF, 0xFFFF},
      {"-infinity", -inf, 0x80000000, 0x0000},
      {"2^31", 2147483648.0f, 0x7FFFFFFF, 0xFFFF},
      {"largest below 2^31", from_bits(0x4EFFFFFF), 0x7FFFFF80, 0xFF80},  // 2147483520
      {"-2^31", -2147483648.0f, 0x80000000, 0x0000},
      {"just below -2^31", from_bits(0xCF000001), 0x80000000, 0x0000},    // -2147483904
      {"1.75", 1.75f, 1, 0x0001},
      {"-1.75", -1.75f, 0xFFFFFFFF, 0xFFFF},
      {"-0.5", -0.5f, 0, 0x0000},
      {"70000.9", 70000.9f, 70000, 0x1170},  // the low half of 0x00011170
  };
  constexpr u32 kAt = 0x08C00000;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(static_cast<u32>(field_float_to_int(r.in)), r.word);
    kit::Kit k;  // fresh guest memory
    // Guard words on both sides of the halfword catch a store that is wider than two bytes or that
    // lands below kAt.
    guest_write32(kAt - 4, 0xA5A5A5A5);
    guest_write32(kAt, 0xC3C3C3C3);
    field_store_low_half(kAt, r.in);
    EXPECT_EQ(guest_read16(kAt), r.half);
    EXPECT_EQ(guest_read16(kAt + 2), 0xC3C3u);  // the upper half stays
    EXPECT_EQ(guest_read32(kAt - 4), 0xA5A5A5A5u);
  }
}

TEST(FieldData, ReadThroughAPossiblyNullPointer) {
  kit::Kit k;
  guest_write32(0x08C00010, 0x1234);
  // A non-null base reads the word at base plus offset.
  EXPECT_EQ(field_read_through(0x08C00000, 0x10), 0x1234u);
  EXPECT_EQ(field_read_through(0, 0x10), 0u);  // no read of guest address 0x10
}

// At every base in kit::kBases, the FieldState address, FieldLoop field addresses and sibling
// addresses all move by the base. field_module_load_address is checked against kit::kFieldBase.
TEST(FieldData, ModuleAddressesMoveWithTheBaseFixedOnesStay) {
  for (u32 base : kit::kBases) {
    SwapCtx ctx{nullptr, nullptr, base};
    EXPECT_EQ(field_addr<FieldState>(&ctx), base + 0x7CE668);
    EXPECT_EQ(field_addr<FieldLoop>(&ctx, FieldLoop::running), base + 0x7CECA4 + 0x1C);
    EXPECT_EQ(field_sibling(&ctx, 0x091FE04C), base + 0x39A4C);
    EXPECT_EQ(field_sibling(&ctx, kFieldHeapWord), base + FieldLoader::offset);
  }
  EXPECT_EQ(field_module_load_address, kit::kFieldBase);
}

}  // namespace
