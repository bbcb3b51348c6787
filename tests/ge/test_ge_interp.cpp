// The command interpreter: register file, address commands, call stack,
// matrices, palette loads, block transfers and the stops of a run.
#include <gtest/gtest.h>

#include <cstring>

#include "ge_test_util.h"
#include "runtime/guest_memory.h"

namespace {

// Sits past every list these tests build at kListAt and before kSubAt, so a run given it as the
// stall address goes on until its list ends or stops.
constexpr u32 kNeverStall = 0x08170000;

// Enqueues the list at `at` with no callback and returns its id; with the default stall the whole
// list runs inside this call.
s32 run(u32 at, u32 stall = kNeverStall) { return ge_enqueue(at, stall, 0); }

struct GeInterp : ::testing::Test {
  // Every test starts from cleared guest memory and a fresh GE state, so register values and list
  // ids are predictable.
  void SetUp() override { ge_test_reset(); }
};

// Commands 0x00, 0x09 and 0xFF each leave their 24-bit data in reg; register 0x0C is never sent
// and keeps the reset's zero.
TEST_F(GeInterp, EveryCommandStoresItsDataExceptAnUnchangedFrameBuffer) {
  GeListBuilder b(kListAt);
  b.cmd(0x00, 0x123456);
  b.cmd(0x09, 0xABCDEF);
  b.cmd(0xFF, 0x000001);
  b.end();
  run(kListAt);
  EXPECT_EQ(g_ge_state.reg[0x00], 0x123456u);
  EXPECT_EQ(g_ge_state.reg[0x09], 0xABCDEFu);
  EXPECT_EQ(g_ge_state.reg[0xFF], 1u);
  EXPECT_EQ(g_ge_state.reg[0x0C], 0u);
}

// The register starts at zero, so the first 0x9C is a change and bumps g_dectex_gen; the second
// carries the same value and must not bump it again.
TEST_F(GeInterp, SameFrameBufferTwiceInvalidatesTexturesOnce) {
  GeListBuilder b(kListAt);
  b.cmd(0x9C, 0x088000);
  b.cmd(0x9C, 0x088000);
  b.end();
  const u64 before = g_dectex_gen;
  run(kListAt);
  EXPECT_EQ(g_dectex_gen, before + 2) << "one for the run start, one for the change";
  EXPECT_EQ(g_ge_state.reg[0x9C], 0x088000u);
}

// Worked case: base 0x090000 supplies the top byte 0x09000000, offset 0x000100 adds 0x00010000,
// and vertex data 0x20 gives 0x09010020. Origin (0x14) takes its own address, kListAt, as the
// offset, so 0x10 yields kListAt + 0x10.
TEST_F(GeInterp, AddressCommandsCombineBaseAndOffset) {
  struct Case {
    const char* what;
    void (*emit)(GeListBuilder&);
    u32 vaddr;
  } cases[] = {
      {"origin then vertex address", [](GeListBuilder& b) { b.cmd(0x14, 0); b.cmd(0x01, 0x10); },
       kListAt + 0x10},
      {"base and offset", [](GeListBuilder& b) { b.cmd(0x10, 0x090000); b.cmd(0x13, 0x000100); b.cmd(0x01, 0x20); },
       0x09010020},
      {"28-bit mask", [](GeListBuilder& b) { b.cmd(0x10, 0x0F0000); b.cmd(0x13, 0x100000); b.cmd(0x01, 0x10); },
       0x0F000010},  // 0x1F000010 keeps 28 bits
  };
  for (const Case& c : cases) {
    // Reset per case: base, offset and vaddr left by the previous case would otherwise feed into
    // this one.
    ge_test_reset();
    GeListBuilder b(kListAt);
    c.emit(b);
    b.end();
    run(kListAt);
    EXPECT_EQ(g_ge_state.vaddr, c.vaddr) << c.what;
  }
}

// 0x0F000040 + 0x11000000 is 0x20000040; keeping 28 bits leaves 0x00000040 for iaddr.
TEST_F(GeInterp, OffsetWrapsInto28Bits) {
  GeListBuilder b(kListAt);
  b.cmd(0x10, 0x0F0000);
  b.cmd(0x13, 0x110000);  // offset 0x11000000
  b.cmd(0x02, 0x000040);
  b.end();
  run(kListAt);
  EXPECT_EQ(g_ge_state.iaddr, (0x0F000040u + 0x11000000u) & 0x0FFFFFFFu);
}

// The call enters kSubAt, which stores 0xEE and returns to the 0xEF command. The jump to kListAt +
// 0x402 lands on the end command at kListAt + 0x400, so 0xBAD is never stored and the ended list
// is erased.
TEST_F(GeInterp, JumpMasksLowBitsAndCallReturns) {
  GeListBuilder sub(kSubAt);
  sub.cmd(0xEE, 5);
  sub.ret();
  GeListBuilder b(kListAt);
  b.call(kSubAt | 3);  // the low two bits are dropped
  b.cmd(0xEF, 6);
  b.jump(kListAt + 0x400 + 2);
  b.cmd(0xEF, 0xBAD);
  GeListBuilder tail(kListAt + 0x400);
  tail.end();
  run(kListAt);
  EXPECT_EQ(g_ge_state.reg[0xEE], 5u);
  EXPECT_EQ(g_ge_state.reg[0xEF], 6u);
  EXPECT_TRUE(g_ge_lists.empty());
}

// Each return pops its call: after two calls and their returns the stack is
// empty again, so a return at the list's own level falls through.
TEST_F(GeInterp, ReturnsPopTheirCalls) {
  GeListBuilder sub(kSubAt);
  sub.cmd(0xEE, 5);
  sub.ret();
  GeListBuilder b(kListAt);
  b.call(kSubAt);
  b.call(kSubAt);
  b.cmd(0xEF, 6);
  const u32 stall = b.here();
  b.ret();
  b.cmd(0xED, 7);
  b.end();
  // The stall sits on the ret at depth 0, so the run stops there after both calls have returned.
  s32 id = run(kListAt, stall);
  const GeList& l = g_ge_lists.at(id);
  EXPECT_EQ(l.pc, stall);
  EXPECT_EQ(l.depth, 0);
  EXPECT_EQ(g_ge_state.reg[0xEF], 6u);
  // Clearing the stall lets ge_run_list continue from the saved pc, past the ret.
  g_ge_lists.at(id).stall = 0;
  ge_run_list(id);
  EXPECT_EQ(g_ge_state.reg[0xED], 7u) << "the return at depth 0 fell through";
}

TEST_F(GeInterp, FullCallStackStillJumpsAndReturnAtDepthZeroFallsThrough) {
  // 33 nested calls, each to the next slot of 8 bytes (base + call).
  constexpr u32 kChain = 0x08140000;
  // Each slot holds only a call to the next slot, so a run from kChain nests the calls 33 deep
  // until the pc reaches last, where the stall stops it.
  for (u32 i = 0; i < 33; i++) {
    GeListBuilder b(kChain + 8 * i);
    b.call(kChain + 8 * (i + 1));
  }
  const u32 last = kChain + 8 * 33;
  s32 id = run(kChain, last);
  const GeList& l = g_ge_lists.at(id);
  EXPECT_EQ(l.pc, last) << "the 33rd call jumped";
  // Depth caps at 32: the stack holds 32 return addresses, and the 33rd call jumps without
  // pushing.
  EXPECT_EQ(l.depth, 32);
  EXPECT_EQ(l.stack[31], kChain + 8 * 31 + 8) << "the 32nd call saved the word after it";

  ge_test_reset();
  // A ret as the list's first command has no call to pop; it falls through, so the 0xEF after it
  // still runs.
  GeListBuilder r(kListAt);
  r.ret();
  r.cmd(0xEF, 1);
  r.end();
  run(kListAt);
  EXPECT_EQ(g_ge_state.reg[0xEF], 1u);
}

// World holds 12 values, so the 13th value is dropped and its load count stays 12. Projection from
// 14 fills 14 and 15 and reaches 16. Bones from 95 keep 3.0 at index 95, drop 4.0, and cap the
// count at 96.
TEST_F(GeInterp, MatrixDataPastTheEndIsDropped) {
  GeListBuilder b(kListAt);
  b.cmd(0x3A, 0);
  for (int i = 0; i < 13; i++) b.fcmd(0x3B, (float)(i + 1));
  b.cmd(0x3E, 14);
  b.fcmd(0x3F, 7.0f);
  b.fcmd(0x3F, 8.0f);
  b.cmd(0x2A, 95);
  b.fcmd(0x2B, 3.0f);
  b.fcmd(0x2B, 4.0f);
  b.end();
  run(kListAt);
  for (int i = 0; i < 12; i++) EXPECT_EQ(g_ge_state.world[i], (float)(i + 1));
  EXPECT_EQ(g_ge_state.load[GE_LOAD_WORLD], 12);
  EXPECT_EQ(g_ge_state.proj[14], 7.0f);
  EXPECT_EQ(g_ge_state.proj[15], 8.0f);
  EXPECT_EQ(g_ge_state.load[GE_LOAD_PROJ], 16);
  EXPECT_EQ(g_ge_state.bones[95], 3.0f);
  EXPECT_EQ(g_ge_state.load[GE_LOAD_BONE], 96);
}

// Each matrix loads through its own pair of commands into its own array: from a
// start index (only the index bits of the command kept), one value a word,
// values past the end dropped.
TEST_F(GeInterp, EveryMatrixLoadsFromItsStartIndex) {
  struct Case {
    const char* what;
    u32 num, data;
    float* m;
    int size, mask;
    GeMatrixLoad which;
  } cases[] = {
      {"world", 0x3A, 0x3B, g_ge_state.world, 12, 0xF, GE_LOAD_WORLD},
      {"view", 0x3C, 0x3D, g_ge_state.view, 12, 0xF, GE_LOAD_VIEW},
      {"projection", 0x3E, 0x3F, g_ge_state.proj, 16, 0xF, GE_LOAD_PROJ},
      {"texture generation", 0x40, 0x41, g_ge_state.texgen, 12, 0xF, GE_LOAD_TEXGEN},
      {"bones", 0x2A, 0x2B, g_ge_state.bones, 96, 0x7F, GE_LOAD_BONE},
  };
  for (const Case& c : cases) {
    // Starts at 0, at 3 and two before the end. The loop sends size - start + 1 values, one more
    // than fits, so each start also checks the drop past the end.
    for (int start : {0, 3, c.size - 2}) {
      ge_test_reset();
      GeListBuilder b(kListAt);
      b.cmd(c.num, (u32)start | (u32)(c.mask + 1));  // the bit above the index is ignored
      for (int i = start; i <= c.size; i++) b.fcmd(c.data, (float)(i + 1));
      b.end();
      run(kListAt);
      // Indices before start keep the reset's zero; from start on, index i holds i + 1.
      for (int i = 0; i < c.size; i++)
        ASSERT_EQ(c.m[i], i < start ? 0.0f : (float)(i + 1)) << c.what << " from " << start << ", value " << i;
      EXPECT_EQ(g_ge_state.load[c.which], c.size) << c.what;
      // No load may spill into another matrix's array, which the reset left all zero.
      for (const Case& other : cases) {
        if (other.m == c.m) continue;
        for (int i = 0; i < other.size; i++) ASSERT_EQ(other.m[i], 0.0f) << c.what << " wrote into " << other.what;
      }
    }
  }
}

// --- palette loads ---

struct ClutCase {
  const char* what;
  u32 src;
  // Length the list asks for; clut_len must report it even when fewer bytes are copied.
  u32 bytes;
  u32 copied;  // bytes expected from the source, the rest zero
};

// Only bytes inside the memory window holding src are copied, and the rest up to the asked length
// become zero. With 100 bytes left at the end of main memory those 100 are copied, while 64 bytes
// left copy nothing.
TEST_F(GeInterp, PaletteLoadsCopyWhatTheWindowHolds) {
  const ClutCase cases[] = {
      {"whole palette", 0x08300000, 2016, 2016},
      {"nothing asked", 0x08300000, 0, 0},
      {"window ends 100 bytes after the source", 0x0A000000 - 100, 2016, 100},
      {"64 bytes left is not a valid source", 0x0A000000 - 64, 2016, 0},
      {"scratchpad end", 0x00014000 - 96, 512, 96},
      {"outside every window", 0x0B000000, 2016, 0},
  };
  for (const ClutCase& c : cases) {
    ge_test_reset();
    // Fills the palette with 0xEE so both the zeroing up to the length and the untouched byte past
    // it can be seen.
    memset(g_ge_state.clut, 0xEE, sizeof g_ge_state.clut);
    if (c.copied)
      for (u32 i = 0; i < c.copied; i++) guest_put8(c.src + i, (u8)(i % 251 + 1));
    GeListBuilder b(kListAt);
    b.clut(c.src, c.bytes);
    b.end();
    run(kListAt);
    EXPECT_EQ(g_ge_state.clut_len, (s32)c.bytes) << c.what;
    for (u32 i = 0; i < c.bytes; i++) {
      u8 want = i < c.copied ? (u8)(i % 251 + 1) : 0;
      if (g_ge_state.clut[i] != want) {
        ADD_FAILURE() << c.what << ": byte " << i;
        break;
      }
    }
    EXPECT_EQ(g_ge_state.clut[c.bytes], 0xEE) << c.what << ": nothing past the length";
  }
}

// --- block transfers ---

void transfer(GeListBuilder& b, u32 src, u32 src_w, u32 dst, u32 dst_w, u32 w, u32 h, bool bpp4,
              u32 sx = 0, u32 sy = 0, u32 dx = 0, u32 dy = 0) {
  // The low 24 bits of each address go to 0xB2 or 0xB4, and the top byte goes in bits 16 and up of
  // 0xB3 or 0xB5, beside the width.
  b.cmd(0xB2, src & 0xFFFFFF);
  b.cmd(0xB3, ((src >> 24) << 16) | src_w);
  b.cmd(0xB4, dst & 0xFFFFFF);
  b.cmd(0xB5, ((dst >> 24) << 16) | dst_w);
  // Positions pack x in the low 10 bits and y from bit 10 up; 0xEE takes width and height minus
  // one in the same layout.
  b.cmd(0xEB, sx | (sy << 10));
  b.cmd(0xEC, dx | (dy << 10));
  b.cmd(0xEE, (w - 1) | ((h - 1) << 10));
  // 0xEA is emitted last, after every address, position and size, with bpp4 as its data.
  b.cmd(0xEA, bpp4 ? 1 : 0);
}

TEST_F(GeInterp, BlockTransferCopiesTheRectangle) {
  constexpr u32 kSrc = 0x08300000, kDst = 0x04080000;
  for (u32 y = 0; y < 8; y++)
    for (u32 x = 0; x < 16; x++) guest_put32(kSrc + 4 * (y * 16 + x), y * 100 + x);
  GeListBuilder b(kListAt);
  // Copies 3 x 2 units from (1, 2) of a 16-wide source to (4, 5) of a 32-wide destination in
  // 4-byte units, so destination (4, 5) receives source (1, 2), which holds 201.
  transfer(b, kSrc, 16, kDst, 32, 3, 2, true, 1, 2, 4, 5);
  b.end();
  const u64 xfer = g_xfer_generation;
  run(kListAt);
  EXPECT_EQ(g_xfer_generation, xfer + 1);
  for (u32 y = 0; y < 2; y++)
    for (u32 x = 0; x < 3; x++)
      EXPECT_EQ(guest_read32(kDst + 4 * ((5 + y) * 32 + 4 + x)), (2 + y) * 100 + 1 + x);
  // The words just left and right of the first copied row stay zero, so nothing outside the
  // rectangle is written.
  EXPECT_EQ(guest_read32(kDst + 4 * (5 * 32 + 3)), 0u);
  EXPECT_EQ(guest_read32(kDst + 4 * (5 * 32 + 7)), 0u);
}

// Five 64-byte rows aimed at the last 192 bytes of video memory: rows 0 to 2 land, rows 3 and 4
// would pass 0x04200000 and are skipped, and the list still ends normally.
TEST_F(GeInterp, TransferRowsPastVideoMemoryAreSkipped) {
  constexpr u32 kSrc = 0x08300000;
  const u32 dst = 0x04200000 - 3 * 64;  // three 64-byte rows fit
  for (u32 i = 0; i < 5 * 16; i++) guest_put32(kSrc + 4 * i, i + 1);
  GeListBuilder b(kListAt);
  transfer(b, kSrc, 16, dst, 16, 16, 5, true);
  b.end();
  run(kListAt);
  for (u32 i = 0; i < 3 * 16; i++) ASSERT_EQ(guest_read32(dst + 4 * i), i + 1);
  EXPECT_TRUE(g_ge_lists.empty());
}

// 0x0B000000 lies outside every window, so no word is copied, yet the transfer generation still
// advances and texture generation still rises by two.
TEST_F(GeInterp, TransferFromAnInvalidBaseCopiesNothingButStillInvalidates) {
  GeListBuilder b(kListAt);
  transfer(b, 0x0B000000, 16, 0x04080000, 16, 4, 4, false);
  b.end();
  guest_put32(0x04080000, 0x5555);
  const u64 xfer = g_xfer_generation, dectex = g_dectex_gen;
  run(kListAt);
  EXPECT_EQ(g_xfer_generation, xfer + 1);
  EXPECT_EQ(g_dectex_gen, dectex + 2);
  EXPECT_EQ(guest_read32(0x04080000), 0x5555u);
}

// --- stops ---

TEST_F(GeInterp, ListEndingAtTheLastWordOfMemoryRuns) {
  // The command and the end fill the last 8 bytes of main memory; fetching the final word must not
  // count as leaving memory.
  const u32 at = 0x0A000000 - 8;
  GeListBuilder b(at);
  b.cmd(0xEF, 3);
  b.end();
  s32 id = run(at);
  EXPECT_EQ(g_ge_state.reg[0xEF], 3u);
  EXPECT_EQ(g_ge_lists.count(id), 0u);
}

// Every jump target lies outside guest memory. The list is erased and g_ge_done stays empty.
TEST_F(GeInterp, PcLeavingGuestMemoryStopsTheList) {
  struct Case {
    const char* what;
    u32 target;
  } cases[] = {{"past main memory", 0x0A000000}, {"unmapped range", 0x0C000000}, {"past video memory", 0x04200000}};
  for (const Case& c : cases) {
    ge_test_reset();
    GeListBuilder b(kListAt);
    b.jump(c.target);
    s32 id = run(kListAt);
    EXPECT_EQ(g_ge_lists.count(id), 0u) << c.what << ": stopped like a runaway and erased";
    EXPECT_TRUE(g_ge_done.empty());
  }
}

TEST_F(GeInterp, FetchUsesTheLow30BitsOfThePc) {
  GeListBuilder b(kListAt);
  b.cmd(0xEF, 4);
  b.end();
  // 0xC0000000 | kListAt fetches from kListAt, because the top two bits of the pc are dropped when
  // reading.
  run(0xC0000000 | kListAt);
  EXPECT_EQ(g_ge_state.reg[0xEF], 4u);
}

}  // namespace
