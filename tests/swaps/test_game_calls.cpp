// The vocabulary of replacement code, run directly against the fake game:
// call forms, scratch blocks on the guest stack, addresses and guest memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/guest_memory_fixture.h"
#include "support/swap_kit.h"
#include "swaps/game_calls.h"

namespace {

using kit::Kit;
using Lines = std::vector<std::string>;

constexpr u32 kRelOff = 0x2000, kPointer = 0x08A10000, kNid = 0x11110001, kNidNowhere = 0x99999999;
constexpr u32 kWrapOff = 0xFFFFFF00;  // base + this wraps below the base
constexpr u32 kText = 0x08B00000;

// --- the call forms ---
CpuContext g_before, g_after;
u32 g_result;

// The expected call lists only the three arguments passed, and v0 is whatever the fake answers at
// kRelOff (0x77 in the table).
void form_rel(SwapCtx* c) { swap_ret(c, game_rel(c, kRelOff, 1, 2, 3)); }
void form_nid(SwapCtx* c) { swap_ret(c, game_nid(c, kNid, 1, 2, 3, 4, 5, 6, 7, 8)); }
void form_ptr(SwapCtx* c) { swap_ret(c, game_ptr(c, kPointer, 9)); }
// kText is where the test puts "hello", so the fake's strlen answers 5.
void form_import(SwapCtx* c) { swap_ret(c, game_import(c, "strlen", kText)); }
// game_nid0 passes no arguments of its own. The table row gives this native 11 to 18 and expects
// the callee to see exactly those, so the argument registers go through as the native received
// them.
void form_nid0(SwapCtx* c) { swap_ret(c, game_nid0(c, kNid)); }
// game_fargs loads the float arguments from f12 upward. The call is then made and f0 is handed
// back, so the 6.5f the fake returns at kRelOff must reach r.f0.
void form_floats(SwapCtx* c) {
  game_fargs(c, {1.5f, -2.0f, 3.25f});
  game_rel(c, kRelOff);
  swap_ret_float(c, game_f0(c));
}
// Takes a full copy of the CPU just before and just after the failing call, so the test below can
// compare the two.
void form_unresolved(SwapCtx* c) {
  g_before = *c->cpu;
  g_result = game_nid(c, kNidNowhere, 1, 2);
  g_after = *c->cpu;
}
// Stores into g_result rather than returning through swap_ret, so v0 keeps the kit's sentinel and
// the 0 result can be checked apart.
void form_missing_import(SwapCtx* c) { g_result = game_import(c, "nosuch", 1); }
// kFieldBase is 0x091C4600 (see swap_mod below). Adding 0xFFFFFF00 wraps to 0x091C4500, and that
// one value is both the call target and its single argument.
void form_wrap(SwapCtx* c) { swap_ret(c, game_rel(c, kWrapOff, swap_mod(c, kWrapOff))); }

// One row of the table: the native to run, its own incoming arguments, the calls the fake must
// record in order, the v0 it must end with, and the exact "[decomp]" log lines expected.
struct Form {
  const char* what;
  SwapNative native;
  std::vector<u32> args;  // the native's own arguments
  std::vector<kit::Expected> calls;
  u32 v0;
  Lines decomp;
};

TEST(GameCalls, CallFormsAsOneTable) {
  const u32 wrapped = kit::kFieldBase + kWrapOff;
  const Form forms[] = {
      {"by offset, unlisted 0", form_rel, {}, {{"offset 0x2000", {1, 2, 3}, {}}}, 0x77, {}},
      {"by NID, all eight", form_nid, {}, {{"import kit_import_11110001 (nid 11110001)", {1, 2, 3, 4, 5, 6, 7, 8}, {}}},
       0x88, {}},
      {"by pointer", form_ptr, {}, {{"address 08a10000", {9}, {}}}, 0x99, {}},
      {"by import name", form_import, {}, {{"import strlen (nid 52df196c)", {kText}, {}}}, 5, {}},
      {"nid0 leaves the registers", form_nid0, {11, 12, 13, 14, 15, 16, 17, 18},
       {{"import kit_import_11110001 (nid 11110001)", {11, 12, 13, 14, 15, 16, 17, 18}, {}}}, 0x88, {}},
      {"floats from f12", form_floats, {}, {{"offset 0x2000", {}, {1.5f, -2.0f, 3.25f}}}, 0x77, {}},
      {"unresolved NID", form_unresolved, {}, {}, kit::kV0Sentinel,
       {"[decomp] no import or export for nid 99999999"}},
      {"missing import", form_missing_import, {}, {}, kit::kV0Sentinel,
       {"[decomp] module libfield has no import nosuch"}},
      {"offset wraps at 32 bits", form_wrap, {}, {{"address 091c4500", {wrapped}, {}}},
       0x55, {}},
  };
  // Each row gets a fresh Kit, so registrations, recorded calls and log lines do not carry over
  // from one row to the next.
  for (const Form& f : forms) {
    SCOPED_TRACE(f.what);
    Kit k;
    Kit::Module& m = k.module("libfield");
    // The function at kRelOff answers 0x77 in v0 and 6.5f in f0; only the floats row looks at f0.
    k.at(m, kRelOff).returns(0x77).returns_float(6.5f);
    k.import(m, kNid).returns(0x88);
    k.at_address(kPointer).returns(0x99);
    k.at_address(wrapped).returns(0x55);
    k.import_strlen(m);
    k.load();
    kit::put_string(kText, "hello");
    // Only the two rows that expect a log line turn this on; in them no call is made at all.
    k.allow_unanswered = !f.decomp.empty();
    g_result = 0xFFFFFFFFu;
    kit::RunSetup setup;
    setup.args = f.args;
    const kit::Result r = k.run(f.native, m, setup);
    // gtest evaluates the streamed message only when the expectation fails, so failures[0] is read
    // only on a failing run.
    EXPECT_TRUE(r.clean()) << r.failures[0];
    EXPECT_EQ(kit::compare_calls(k.calls, f.calls), Lines{});
    EXPECT_EQ(r.v0, f.v0);
    EXPECT_EQ(r.decomp, f.decomp);
    // Rows are picked out by comparing function pointers, because only these rows have a result
    // beyond v0 to check.
    if (f.native == form_floats) {
      // Comparing bit patterns rather than float values keeps a sign or NaN difference from
      // passing unnoticed.
      EXPECT_EQ(kit::float_bits(r.f0), kit::float_bits(6.5f));
    }
    if (f.native == form_missing_import || f.native == form_unresolved) {
      EXPECT_EQ(g_result, 0u);
    }
  }
}

// Nothing is registered in the module, so kNidNowhere cannot resolve as an import or as an export.
TEST(GameCalls, AnUnresolvedNidMakesNoCallAndChangesNoRegister) {
  Kit k;
  Kit::Module& m = k.module("libfield");
  k.allow_unanswered = true;
  k.load();
  k.run(form_unresolved, m);
  EXPECT_EQ(g_result, 0u);
  // Every byte of the CPU context, registers included, must be the same after the failed call as
  // before it.
  EXPECT_EQ(memcmp(&g_before, &g_after, sizeof g_before), 0);
  EXPECT_TRUE(k.calls.empty());
}

TEST(GameCalls, AddressesOfTheModuleAndOfTheSiblingLoad) {
  CpuContext cpu{};
  const SwapCtx at_field{&cpu, nullptr, kit::kFieldBase}, elsewhere{&cpu, nullptr, kit::kOtherBase};
  // The result 0x091C4700 for offset 0x100 fixes kFieldBase at 0x091C4600.
  EXPECT_EQ(swap_mod(&at_field, 0x100), 0x091C4700u);
  EXPECT_EQ(swap_mod(&at_field, kWrapOff), 0x091C4500u);
  // The address already belongs to the context's own base, so it comes back unchanged.
  EXPECT_EQ(swap_sibling(&at_field, 0x091C5000, kit::kFieldBase), 0x091C5000u);
  // 0x091C5000 lies 0xA00 above kFieldBase, so it is moved to the same distance above the other
  // base.
  EXPECT_EQ(swap_sibling(&elsewhere, 0x091C5000, kit::kFieldBase), kit::kOtherBase + 0xA00);
  // 0x091C4000 lies 0x600 below kFieldBase, so the result is 0x600 below kOtherBase; the offset
  // may be negative.
  EXPECT_EQ(swap_sibling(&elsewhere, 0x091C4000, kit::kFieldBase), kit::kOtherBase - 0x600);
}

TEST(GameCalls, ArgumentsFromRegistersAndTheStack) {
  Kit k;
  Kit::Module& m = k.module("libfield");
  k.load();
  kit::RunSetup setup;
  // Ten integer arguments: the first eight go in registers, and the ninth and tenth in the first
  // two stack slots.
  setup.args = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  setup.fargs = {0.5f, 1.5f};
  // Static so that the lambda needs no capture and can convert to the SwapNative function pointer
  // that run takes.
  static u32 seen[10];
  static float fseen[2];
  k.run(
      [](SwapCtx* c) {
        for (int i = 0; i < 8; ++i) seen[i] = swap_arg(c, i);
        seen[8] = swap_stack_arg(c, 0);
        seen[9] = swap_stack_arg(c, 1);
        fseen[0] = swap_farg(c, 0);
        fseen[1] = swap_farg(c, 1);
      },
      m, setup);
  for (u32 i = 0; i < 10; ++i) EXPECT_EQ(seen[i], i + 1);
  EXPECT_EQ(fseen[0], 0.5f);
  EXPECT_EQ(fseen[1], 1.5f);
}

// --- scratch blocks ---
void nested_blocks(SwapCtx* c, bool early) {
  // 336 bytes are reserved first, then 24 inside an inner scope. An early return leaves both
  // scopes at once, and the stack pointer must still come back.
  GuestScratch outer(c, 336);
  game_rel(c, kRelOff, outer.addr);
  {
    GuestScratch inner(c, 24);
    game_rel(c, kRelOff, inner.addr);
    if (early) return;
  }
  // Reached only without the early return. By then the inner block is gone and sp is back at the
  // outer block's level (checked as calls[2]).
  game_rel(c, kRelOff);
}
void blocks_to_the_end(SwapCtx* c) { nested_blocks(c, false); }
void blocks_early_return(SwapCtx* c) { nested_blocks(c, true); }

TEST(GameCalls, NestedScratchBlocksMoveSpExactlyAndComeBackOnEveryWayOut) {
  for (SwapNative native : {blocks_to_the_end, blocks_early_return}) {
    Kit k;
    Kit::Module& m = k.module("libfield");
    k.at(m, kRelOff);
    k.load();
    const kit::Result r = k.run(native, m);
    EXPECT_TRUE(r.clean()) << r.failures[0];  // sp balance is part of it
    // The stack pointer a native starts with under Kit::run, 0x100 below the kit's stack top.
    const u32 sp = kit::kStackTop - 0x100;
    ASSERT_GE(k.calls.size(), 2u);
    // The outer block sits at the new sp, so the call sees sp and its first argument both at sp -
    // 336.
    EXPECT_EQ(k.calls[0].sp, sp - 336);
    EXPECT_EQ(k.calls[0].a[0], sp - 336);
    // 336 + 24 = 360: the inner block sits directly below the outer one.
    EXPECT_EQ(k.calls[1].sp, sp - 360);
    EXPECT_EQ(k.calls[1].a[0], sp - 360);
    if (native == blocks_to_the_end) {
      ASSERT_EQ(k.calls.size(), 3u);
      EXPECT_EQ(k.calls[2].sp, sp - 336);
    } else {
      EXPECT_EQ(k.calls.size(), 2u);
    }
    // After either way out, the stack pointer is back at its starting value.
    EXPECT_EQ(r.cpu.gpr[R_SP], sp);
  }
}

// --- guest memory ---
TEST(GameCalls, GuestMemoryBytesFloatsFillAndOverlappingCopies) {
  Kit k;
  const u32 at = 0x08C00000;
  // Bytes at..at+15 hold 1..16, the pattern the copies below reshuffle.
  for (u32 i = 0; i < 16; ++i) guest_write8(at + i, static_cast<u8>(i + 1));
  EXPECT_EQ(guest_read8(at + 15), 16u);
  EXPECT_EQ(guest_read8(at | 0x40000000u), 1u);  // the masked alias
  guest_write_float(at + 32, -0.75f);
  // -0.75f is stored as its IEEE-754 single bits, sign 1 and exponent 126, which read back as the
  // word 0xBF400000.
  EXPECT_EQ(guest_read32(at + 32), 0xBF400000u);
  EXPECT_EQ(guest_read_float(at + 32), -0.75f);
  guest_write8(at + 40, 0x80);
  // guest_read_s8 sign-extends, so the byte 0x80 reads back as -128.
  EXPECT_EQ(guest_read_s8(at + 40), -128);

  guest_copy(at + 4, at, 8);  // forward overlap: the source's bytes, not the copied ones
  // Bytes 4..11 take the original 1..8; byte 12 still holds 13, because the copy covers 8 bytes
  // only.
  const u8 forward[] = {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 13};
  for (u32 i = 0; i < sizeof forward; ++i) EXPECT_EQ(guest_read8(at + i), forward[i]) << i;
  guest_copy(at, at + 4, 8);  // backward overlap
  // The source at+4..at+11 held 1,2,3,4,5,6,7,8, so bytes 0..7 become 1..8 and bytes 8..11 keep
  // 5,6,7,8.
  const u8 backward[] = {1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 13};
  for (u32 i = 0; i < sizeof backward; ++i) EXPECT_EQ(guest_read8(at + i), backward[i]) << i;
  guest_copy(0x00010000, at, 4);  // between windows
  // The little-endian word read from bytes 1,2,3,4 is 0x04030201.
  EXPECT_EQ(guest_read32(0x00010000), 0x04030201u);

  guest_zero(at + 2, 5);
  // Bytes 2 to 6 become zero; byte 7 keeps the 8 from the backward copy.
  const u8 zeroed[] = {1, 2, 0, 0, 0, 0, 0, 8};
  for (u32 i = 0; i < sizeof zeroed; ++i) EXPECT_EQ(guest_read8(at + i), zeroed[i]) << i;
}

// A copy that crosses the end of the guest space goes on at its start, and still
// behaves as memmove when the two ranges overlap, in either direction.
TEST(GameCalls, OverlappingCopiesAcrossTheEndOfTheGuestSpace) {
  Kit k;
  // kLast is the start of the last page of the guest space, and kFrom lies 16 bytes before its
  // end.
  constexpr u32 kPage = 0x10000, kLast = (u32)kGuestSpaceSize - kPage, kFrom = (u32)kGuestSpaceSize - 16;
  // Both the last page and the first page are opened, so bytes past the end land somewhere
  // readable at the start of the space.
  test_guest_memory_open(kLast, kPage, true);
  test_guest_memory_open(0, kPage, true);
  struct Case {
    u32 dst, src, len;
  } cases[] = {
      {kFrom + 4, kFrom, 24},  // forward: the destination starts inside the source
      {kFrom, kFrom + 4, 24},  // backward
      {kFrom + 12, kFrom, 8},  // only the destination crosses the end
      {kFrom + 20, kFrom + 12, 12},  // both start before the end, the source crosses it
  };
  for (const Case& c : cases) {
    // The 64 bytes from kFrom, wrapped, as one line: memmove on it is the expectation.
    std::vector<u8> line(64);
    for (u32 i = 0; i < line.size(); ++i) {
      line[i] = static_cast<u8>(0x40 + i);
      // For i of 16 or more, kFrom + i lies past the end of the space and reaches its start.
      guest_write8(kFrom + i, line[i]);
    }
    // Indices in line are distances from kFrom, so the host memmove on line gives the bytes
    // guest_copy must produce. For example, in the first case bytes 4..27 take the old bytes
    // 0..23.
    memmove(&line[c.dst - kFrom], &line[c.src - kFrom], c.len);
    guest_copy(c.dst, c.src, c.len);
    for (u32 i = 0; i < line.size(); ++i)
      ASSERT_EQ(guest_read8(kFrom + i), line[i]) << "byte " << i << " after copying " << c.len << " bytes from "
                                                 << std::hex << c.src << " to " << c.dst;
  }
  // Closes the pages in reverse order of opening, so later tests do not find them open.
  test_guest_memory_open(0, kPage, false);
  test_guest_memory_open(kLast, kPage, false);
}

}  // namespace
