// Verify mode: the original and the native from one start state, compared by
// v0 and by the bytes the collector reports; the game goes on from the original.
#include <cstdio>

#include "swap_fixture.h"
#include "swaps/swap_api.h"

namespace swaptest {
namespace {

using Lines = std::vector<std::string>;

// Where native_write and the original write kWriteLen bytes of first, first + 1 and so on.
constexpr u32 kBuffer = 0x08A00000;
int g_wrong_at = -1;  // byte of the written block the native gets wrong

// Logs through ran() so g_ran shows the order of runs; byte g_wrong_at is inverted with ^0xFF.
void native_write(SwapCtx* ctx) {
  ran("native_write");
  const u32 at = arg(ctx->cpu, 0), first = arg(ctx->cpu, 1);
  for (u32 k = 0; k < kWriteLen; ++k) {
    u8 v = static_cast<u8>(first + k);
    guest_write8(at + k, static_cast<int>(k) == g_wrong_at ? static_cast<u8>(v ^ 0xFF) : v);
  }
  ret(ctx->cpu, first);
}
void collect_write(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(arg(ctx->cpu, 0), kWriteLen); }

// Sums all eight slots; native_sum_wrong sums four and adds one, so 1, 2, 3, 4 gives 11 against
// the original's 10.
void native_sum(SwapCtx* ctx) {
  ran("native_sum");
  u32 s = 0;
  for (int i = 0; i < 8; ++i) s += arg(ctx->cpu, i);
  ret(ctx->cpu, s);
}
void native_sum_wrong(SwapCtx* ctx) {
  ran("native_sum_wrong");
  ret(ctx->cpu, arg(ctx->cpu, 0) + arg(ctx->cpu, 1) + arg(ctx->cpu, 2) + arg(ctx->cpu, 3) + 1);
}
// Reaches Sum through the module offset and adds one: 1 + 2 + 1 = 4.
void native_outer(SwapCtx* ctx) {
  ran("native_outer");
  const u32 a = arg(ctx->cpu, 0), b = arg(ctx->cpu, 1);
  ret(ctx->cpu, swap_call_rel(ctx, kSumOff, a, b) + 1);
}

// The outer write function's native: through the write function, result + 1.
void native_outer_writes(SwapCtx* ctx) {
  ran("native_outer_writes");
  const u32 at = arg(ctx->cpu, 0), first = arg(ctx->cpu, 1);
  ret(ctx->cpu, swap_call_rel(ctx, kWriteOff, at, first) + 1);
}
// Same range as the inner write, so the outer compare sees the same bytes.
void collect_outer(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(arg(ctx->cpu, 0), kWriteLen); }

class SwapVerify : public SwapTest {
 protected:
  void SetUp() override {
    SwapTest::SetUp();
    g_wrong_at = -1;
    // The GAME module; each test loads it with load(&compiled[0]).
    compiled = {game_module("GAME")};
  }
  // All eight argument registers are zeroed first, so values left by an earlier call cannot enter
  // native_sum's eight-slot sum.
  void set_args(u32 a0, u32 a1, u32 a2 = 0, u32 a3 = 0) {
    for (int i = 0; i < 8; ++i) cpu.gpr[R_A0 + i] = 0;
    cpu.gpr[R_A0] = a0, cpu.gpr[R_A1] = a1, cpu.gpr[R_A2] = a2, cpu.gpr[R_A3] = a3;
  }
  bool buffer_is_originals(u32 first) {
    for (u32 k = 0; k < kWriteLen; ++k)
      if (guest_read8(kBuffer + k) != static_cast<u8>(first + k)) return false;
    return true;
  }
};

TEST_F(SwapVerify, CorrectNativeIsSilentAndBothRunFromOneState) {
  // The third setting "1" turns verify on. The record has no flag, but its collector makes it
  // compared.
  enable({record("GAME.Write", "GAME", kWriteOff, native_write, 0, collect_write)}, settings(nullptr, nullptr, "1"));
  load(&compiled[0]);
  set_args(kBuffer, 5);
  EXPECT_EQ(call(kBase + kWriteOff), Lines{});
  // Once to settle, the original, the native, the original again for the game.
  EXPECT_EQ(g_ran, "native_write orig_write native_write orig_write");
  EXPECT_EQ(cpu.gpr[R_V0], 5u);
  EXPECT_TRUE(buffer_is_originals(5));
}

TEST_F(SwapVerify, DifferentResultGivesTheResultLineAndTheGameKeepsTheOriginals) {
  enable({record("GAME.Sum", "GAME", kSumOff, native_sum_wrong, 1)}, settings(nullptr, nullptr, "1"));
  load(&compiled[0]);
  set_args(1, 2, 3, 4);
  EXPECT_EQ(call(kBase + kSumOff),
            Lines{"[decomp] MISMATCH GAME.Sum: swap=0000000b original=0000000a (a0=00000001 a1=00000002 a2=00000003 "
                  "a3=00000004)"});
  // No settling run here: this record has a flag and no collector, unlike the write case above.
  EXPECT_EQ(g_ran, "orig_sum native_sum_wrong");
  EXPECT_EQ(cpu.gpr[R_V0], 10u);
}

// The dump spans 16 bytes on each side of the first difference, cut at the range's ends.
Lines memory_mismatch(u32 first, int wrong) {
  auto bytes = [&](const char* label, bool swapped) {
    std::string s = std::string("[decomp]   ") + label + ":";
    // Wrong 3 gives bytes 0 to 18, wrong 20 gives 4 to 35, and wrong 39 is cut to 23 to 39.
    const int from = wrong > 16 ? wrong - 16 : 0, to = wrong + 16 < 40 ? wrong + 16 : 40;
    for (int k = from; k < to; ++k) {
      u8 v = static_cast<u8>(first + k);
      if (swapped && k == wrong) v ^= 0xFF;
      char hex[4];
      snprintf(hex, sizeof hex, " %02x", v);
      s += hex;
    }
    return s;
  };
  char head[160];
  const u8 right = static_cast<u8>(first + wrong);
  // The offset prints as unpadded hex, so 20 reads "+14" and 39 reads "+27".
  snprintf(head, sizeof head, "[decomp] MISMATCH GAME.Write: memory 08a00000+%x differs (swap=%02x original=%02x)",
           wrong, right ^ 0xFF, right);
  return {head, bytes("swap    ", true), bytes("original", false)};
}

TEST_F(SwapVerify, WrongByteGivesTheMemoryLineWithItsWindow) {
  enable({record("GAME.Write", "GAME", kWriteOff, native_write, 0, collect_write)}, settings(nullptr, nullptr, "1"));
  load(&compiled[0]);
  // The first, middle and last parts of the block exercise both cuts and the uncut window.
  for (int wrong : {3, 20, 39}) {
    g_wrong_at = wrong;
    set_args(kBuffer, 0x30);
    EXPECT_EQ(call(kBase + kWriteOff), memory_mismatch(0x30, wrong)) << wrong;
    EXPECT_EQ(cpu.gpr[R_V0], 0x30u) << wrong;
    EXPECT_TRUE(buffer_is_originals(0x30)) << wrong;
  }
  // By hand, for the first case: bytes 0x30.. with 0x33 turned into 0xcc.
  EXPECT_EQ(memory_mismatch(0x30, 3)[0],
            "[decomp] MISMATCH GAME.Write: memory 08a00000+3 differs (swap=cc original=33)");
  // 20 characters of label plus eight bytes of 3 characters each make 44.
  EXPECT_EQ(memory_mismatch(0x30, 3)[1].substr(0, 44), "[decomp]   swap    : 30 31 32 cc 34 35 36 37");
}

TEST_F(SwapVerify, NestedSwappedCallInsideTheOriginalRunsItsOriginal) {
  enable({record("GAME.Outer", "GAME", kOuterOff, native_outer, 1), record("GAME.Sum", "GAME", kSumOff, native_sum)},
         settings(nullptr, nullptr, "1"));
  load(&compiled[0]);
  set_args(1, 2);
  EXPECT_EQ(call(kBase + kOuterOff), Lines{});
  // The original Outer runs Sum's original inside it; the native Outer then reaches native_sum.
  EXPECT_EQ(g_ran, "orig_outer orig_sum native_outer native_sum");
  EXPECT_EQ(cpu.gpr[R_V0], 4u);
  // The in-original depth is back to zero after the call.
  EXPECT_EQ(g_swap_in_original, 0);
}

// The native's own call into a verified swap is verified in turn, with buffers of its own.
TEST_F(SwapVerify, VerifyNestsThroughTheNativesCalls) {
  enable({record("GAME.OuterWrite", "GAME", kOuterWriteOff, native_outer_writes, 0, collect_outer),
          record("GAME.Write", "GAME", kWriteOff, native_write, 0, collect_write)},
         settings(nullptr, nullptr, "1"));
  load(&compiled[0]);
  // Byte 7 is wrong in every run of native_write, so only the inner write mismatches.
  g_wrong_at = 7;
  set_args(kBuffer, 0x40);
  Lines lines = call(kBase + kOuterWriteOff);
  // The inner mismatch is reported at every run of the outer native (two), the outer is silent.
  ASSERT_EQ(lines.size(), 6u);
  // Each report is a head and two dump lines, so two reports fill six lines, with heads at 0 and
  // 3.
  EXPECT_EQ(lines[0], memory_mismatch(0x40, 7)[0]);
  EXPECT_EQ(lines[3], memory_mismatch(0x40, 7)[0]);
  EXPECT_TRUE(buffer_is_originals(0x40));
  // The outer original's first + 1 = 0x41.
  EXPECT_EQ(cpu.gpr[R_V0], 0x41u);
}

TEST_F(SwapVerify, OnlyFlaggedSwapsMatchingTheVerifyOnlyPrefixesAreCompared) {
  const std::vector<SwapRecord> records = {record("GAME.Sum", "GAME", kSumOff, native_sum_wrong, 1),
                                           record("GAME.Plain", "GAME", kPlainOff, native_sum_wrong)};
  struct Case {
    const char* what;
    SwapSettings s;
    u32 addr;
    const char* ran;
    u32 v0;
    size_t lines;
  };
  // A swap with neither flag nor collector runs only the native, even with verify on, so the game
  // gets 11. Prefix lists are comma-separated, and "GAME.S" matches GAME.Sum.
  const Case cases[] = {
      {"verify on, flagged", settings(nullptr, nullptr, "1"), kBase + kSumOff, "orig_sum native_sum_wrong", 10, 1},
      {"verify on, no flag or collector", settings(nullptr, nullptr, "1"), kBase + kPlainOff, "native_sum_wrong", 11,
       0},
      {"verify off", settings(), kBase + kSumOff, "native_sum_wrong", 11, 0},
      {"prefix matches", settings(nullptr, nullptr, "1", "GAME.S"), kBase + kSumOff, "orig_sum native_sum_wrong", 10,
       1},
      {"prefix does not match", settings(nullptr, nullptr, "1", "GAME.W,BOOT."), kBase + kSumOff, "native_sum_wrong",
       11, 0},
  };
  load(&compiled[0]);
  for (const Case& c : cases) {
    enable(records, c.s);
    set_args(1, 2, 3, 4);
    g_ran.clear();
    EXPECT_EQ(call(c.addr).size(), c.lines) << c.what;
    EXPECT_EQ(g_ran, c.ran) << c.what;
    EXPECT_EQ(cpu.gpr[R_V0], c.v0) << c.what;
    // Unbinds the hooks this case bound before the next case enables again.
    hooks_remove_owner(nullptr);
  }
}

void collect_past_memory(SwapCtx* ctx, SwapRanges* ranges) {
  ranges->add(0x09FFFFF0, 0x20);       // runs past the end of main memory
  ranges->add(0x09F00000, 0x200000);   // a display list's 2 MiB from near the end
  ranges->add(0x02000000, 4);          // between the windows
  ranges->add(arg(ctx->cpu, 0), kWriteLen);
}
// 64 + 6 ranges; the six past kCapacity are counted, not compared.
void collect_too_many(SwapCtx* ctx, SwapRanges* ranges) {
  for (int i = 0; i < SwapRanges::kCapacity + 6; ++i) ranges->add(arg(ctx->cpu, 0), 1);
}

TEST_F(SwapVerify, RangesOutsideGuestMemoryAreDroppedAndTheRestCompared) {
  enable({record("GAME.Write", "GAME", kWriteOff, native_write, 0, collect_past_memory)},
         settings(nullptr, nullptr, "1"));
  load(&compiled[0]);
  // Byte 0 is inverted: 0x10 ^ 0xFF is 0xEF.
  g_wrong_at = 0;
  set_args(kBuffer, 0x10);
  Lines lines = call(kBase + kWriteOff);
  // Three out-of-memory notices, then one mismatch head and its two dump lines.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "[decomp] GAME.Write: range 09fffff0+20 outside guest memory, not compared");
  EXPECT_EQ(lines[1], "[decomp] GAME.Write: range 09f00000+200000 outside guest memory, not compared");
  EXPECT_EQ(lines[2], "[decomp] GAME.Write: range 02000000+4 outside guest memory, not compared");
  EXPECT_EQ(lines[3], "[decomp] MISMATCH GAME.Write: memory 08a00000+0 differs (swap=ef original=10)");
  EXPECT_TRUE(buffer_is_originals(0x10));
}

TEST_F(SwapVerify, RangesPastTheListCapacityAreCounted) {
  enable({record("GAME.Write", "GAME", kWriteOff, native_write, 0, collect_too_many)},
         settings(nullptr, nullptr, "1"));
  load(&compiled[0]);
  set_args(kBuffer, 0x10);
  EXPECT_EQ(call(kBase + kWriteOff), Lines{"[decomp] GAME.Write: 6 range(s) past the first 64, not compared"});
}

TEST(SwapRanges, InsideOneCommittedWindowAfterTheMask) {
  struct Case {
    SwapRange r;
    bool inside;
  };
  // High bits 0x40000000 and 0x80000000 map onto the same window. A range must lie wholly in one
  // window: 0x08000000 for 32 MiB, 0x00010000 for 16 KiB, or 0x04000000 for 2 MiB. A wrapping
  // length fails, and a zero length passes anywhere.
  const Case cases[] = {
      {{0x08000000, 0x2000000}, true},  {{0x09FFFFFC, 4}, true},     {{0x09FFFFFD, 4}, false},
      {{0x48A00000, 16}, true},         {{0x88A00000, 16}, true},    {{0x00010000, 0x4000}, true},
      {{0x00013FFF, 2}, false},         {{0x0000FFFF, 2}, false},    {{0x04000000, 0x200000}, true},
      {{0x041FFFFF, 2}, false},         {{0x02000000, 4}, false},    {{0x07FFFFFE, 4}, false},
      {{0xFFFFFFFF, 2}, false},         {{0x08000000, 0xFFFFFFFF}, false}, {{0x02000000, 0}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(swap_range_in_guest_memory(c.r), c.inside) << std::hex << c.r.addr << "+" << c.r.len;
}

}  // namespace
}  // namespace swaptest
