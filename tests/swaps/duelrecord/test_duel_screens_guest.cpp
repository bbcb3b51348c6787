// The duel-record, character-list and duel drawing modules' pure functions
// against plain C versions of them, translated and placed at the modules'
// offsets in modules named like the game's: with every replacement enabled
// and verify on, tables of inputs must give no MISMATCH line.
#include <gtest/gtest.h>

#include "guest/guest_runtime.h"
#include "runtime/guest_memory.h"
#include "support/guest_memory_fixture.h"
#include "support/swap_kit.h"
#include "swaps/swap.h"

namespace {

using kit::Kit;
using Lines = std::vector<std::string>;

const std::string kGame = HM_TESTDATA_DIR "/guest/duel_screens_game";
// The queries add fixed offsets to these module bases, and the two tables sit at their own
// addresses.
constexpr u32 kRecord = 0x08A00000, kChara = 0x08B00000, kDraw = 0x08C00000;
constexpr u32 kTable = 0x09000000, kWords = 0x09001000;

// Records of stride 12 (and 13, read as 12) with rising u16 keys 10, 20, ...,
// and rising u32 keys for the word search, the last 0xFFFFFFFF.
void put_tables() {
  // Record i gets the key 10 * (i + 1) at +0, so keys run 10 to 160, and a filler 0xEEEE at +2
  // that a search must skip.
  for (u32 i = 0; i < 16; ++i) {
    guest_write16(kTable + 12 * i, static_cast<u16>(10 * (i + 1)));
    guest_write16(kTable + 12 * i + 2, 0xEEEE);
  }
  // The last record's key becomes 0xFFFF, so the search for 0xFFFF stops at record 15.
  guest_write16(kTable + 12 * 15, 0xFFFF);
  const u32 strides[] = {4, 8, 12};
  for (u32 s : strides)
    for (u32 i = 0; i < 8; ++i)
      guest_write32(kWords + 0x100 * s + s * i, i == 7 ? 0xFFFFFFFFu : 0x80000000u + 100 * i);
  // Eight small words follow the pattern (i * 3) % 5, which gives 0, 3, 1, 4, 2, 0, 3, 1.
  for (u32 i = 0; i < 8; ++i) guest_write32(0x09E63F54 + 4 * i, (i * 3) % 5);
}

struct Query {
  u32 addr;
  std::vector<u32> args;
};

std::vector<Query> queries() {
  std::vector<Query> out;
  const u32 counts[] = {0, 1, 2, 7, 16, static_cast<u32>(-3)};
  const u32 strides[] = {12, 13, 2, 3};
  // Some keys lie between stored ones (15), below all of them (0), or past 16 bits (0x1000A, whose
  // low half is 10).
  const u32 keys[] = {10, 20, 70, 160, 15, 0, 0xFFFF, 0xFFFFFFFF, 0x1000A};
  for (u32 base : {kRecord + 0x614, kChara + 0x794})
    for (u32 n : counts)
      for (u32 s : strides)
        for (u32 key : keys) out.push_back({base, {key, kTable, n, s}});
  for (u32 a = 0; a < 4; ++a)
    for (u32 b = 0; b < 4; ++b) out.push_back({kRecord + 0x604, {kTable + 12 * a * 5 + 2 * (a & 1), kTable + 12 * b}});
  const u32 word_counts[] = {0, 1, 2, 7, 8, 0xFFFFFFFF, 0x7FFFFFFF};
  const u32 word_keys[] = {0x80000000u, 0x80000000u + 300, 0x80000000u + 600, 0x80000000u + 50, 0xFFFFFFFF, 0, 5};
  for (u32 s : {4u, 8u, 12u, 13u, 7u})
    for (u32 n : word_counts)
      for (u32 key : word_keys) out.push_back({kDraw + 0x01194, {key, kWords + 0x100 * (s & ~3u), n, s}});
  for (u32 k : {0u, 5u, 10u, 11u, 12u, 13u, 14u})
    for (u32 s : {0u, 1u, 4u}) out.push_back({kDraw + 0x0C338, {s, k}});
  // Each call is tried with a positive, zero, negative and minimum-int second argument, so every
  // branch gets checked.
  for (u32 how : {1u, 5u, 0u, static_cast<u32>(-1), 0x80000000u})
    for (u32 bits : {0x1u, 0x30u, 0xFFFFFFFFu}) out.push_back({kDraw + 0x0249C, {bits, how}});
  out.push_back({kDraw + 0x65870, {}});
  return out;
}

class DuelScreensGuest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RuntimeGame& game = runtime_game(kGame);
    place_runtime_game(game);
    for (const char* name : {"libduelrecord_08EEB400", "libcharalist_08EEB400", "libduel_draw"})
      k.add_loaded(&runtime_module(game, name));
    k.load();
    Kit::Enable e;
    e.verify = true;
    // Verify is set before enabling, so each call runs both versions and reports any MISMATCH line
    // in its result.
    enabled = k.enable(e);
  }
  Kit k;
  Lines enabled;
};

TEST_F(DuelScreensGuest, EveryRegistrationIsBound) {
  ASSERT_FALSE(enabled.empty());
  EXPECT_EQ(enabled.back(), "[decomp] 49 swap(s) active (verify on)");
}

TEST_F(DuelScreensGuest, VerifyFindsNoDifference) {
  put_tables();
  int mismatches = 0;
  for (u32 state : {0u, 1u, 0x80000000u}) {
    // Both state words change together on each pass, and the second is a fixed pattern xor the
    // state.
    guest_write32(0x09E6B6F4, state);
    guest_write32(0x09E4CAE4, 0x0F0F00F1u ^ state);
    for (const Query& q : queries()) {
      const kit::Result r = k.call(q.addr, q.args);
      for (const std::string& line : r.decomp)
        if (line.find("MISMATCH") != std::string::npos && ++mismatches <= 10) ADD_FAILURE() << line;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The answers are the expected ones, worked out from the tables, not only equal to each other.
  EXPECT_EQ(k.call(kRecord + 0x614, {70, kTable, 16, 13}).v0, 6u);
  EXPECT_EQ(k.call(kChara + 0x794, {0xFFFF, kTable, 16, 12}).v0, 15u);
  EXPECT_EQ(k.call(kChara + 0x794, {10, kTable, 0, 12}).v0, 0xFFFFFFFFu);
  EXPECT_EQ(k.call(kDraw + 0x01194, {0xFFFFFFFF, kWords + 0x400, 8, 4}).v0, 7u);
  // A stride of 14 finds 300 at index 3 in the stride-12 table.
  EXPECT_EQ(k.call(kDraw + 0x01194, {0x80000000u + 300, kWords + 0xC00, 8, 14}).v0, 3u);
  EXPECT_EQ(k.call(kDraw + 0x0C338, {1, 12}).v0, 0x09E61350u + 12 * 176 + 3 * 2816);
  EXPECT_EQ(k.call(kDraw + 0x0C338, {1, 14}).v0, 0x09E61350u + 14 * 176 + 1 * 2816);
  guest_write32(0x09E4CAE4, 0x0F);
  // A negative second argument only reads: 0x31 & 0x0F = 0x01 is returned and the word stays 0x0F.
  EXPECT_EQ(k.call(kDraw + 0x0249C, {0x31, static_cast<u32>(-1)}).v0, 0x01u);
  EXPECT_EQ(guest_read32(0x09E4CAE4), 0x0Fu);
  // A positive argument sets the bits, 0x0F | 0x30 = 0x3F, and returns the bits that were set
  // before, 0x0F & 0x30 = 0.
  EXPECT_EQ(k.call(kDraw + 0x0249C, {0x30, 1}).v0, 0u);
  EXPECT_EQ(guest_read32(0x09E4CAE4), 0x3Fu);
  // Zero clears them, 0x3F & ~0x21 = 0x1E, and returns the earlier 0x3F & 0x21 = 0x21.
  EXPECT_EQ(k.call(kDraw + 0x0249C, {0x21, 0}).v0, 0x21u);
  EXPECT_EQ(guest_read32(0x09E4CAE4), 0x1Eu);
}

}  // namespace
