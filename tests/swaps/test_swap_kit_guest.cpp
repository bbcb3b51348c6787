// Natives checked against independently written MIPS references: modules built
// in the handheld's calling convention with functions at fixed offsets,
// translated, compiled with the runtime's own names and run on the real
// runtime, where verify mode compares the two.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "guest/guest_runtime.h"
#include "runtime/dispatch.h"
#include "runtime/guest_memory.h"
#include "support/swap_kit.h"
#include "swaps/swap_api.h"

namespace {

using kit::Kit;
using Lines = std::vector<std::string>;

// Test-data game that SetUp places; its modules libkitref and libkitfmt are handed to the kit
// instead of modules the kit builds itself.
const std::string kGame = HM_TESTDATA_DIR "/guest/kit_game";
// Load address of libkitref; each offset below is added to it, so kRefBase + kMixOff is
// 0x08A00100.
constexpr u32 kRefBase = 0x08A00000;
// Module-relative offsets of the reference functions; the placement test checks each one against
// the symbol file.
constexpr u32 kMixOff = 0x100, kFillOff = 0x200, kOuterOff = 0x300, kCalleeOff = 0x400, kScaleOff = 0x500;
// NID by which native_formats reaches the formatter that libkitfmt exports; libkitref does not
// import it.
constexpr u32 kNidFormat = 0x4B17F0A7;
// Guest buffer for the fill and format tests, and a sprintf argument.
constexpr u32 kBuf = 0x09000000;
// Index of the byte native_fill40<true> gets wrong; 17 is 0x11, so the mismatch head reads "+11".
constexpr u32 kWrongByte = 17;

// --- natives of the reference functions ---

u32 mix(const u32 (&a)[8]) { return (a[0] ^ a[1]) + a[2] * 3u - a[3] + (a[4] << 2) + (a[5] >> 1) + a[6] * a[7]; }
// Reads argument slots 0 to 7 through arg, so it matches the reference only if all eight arguments
// reach the native.
void native_mix(SwapCtx* ctx) {
  u32 a[8];
  for (int i = 0; i < 8; ++i) a[i] = arg(ctx->cpu, i);
  ret(ctx->cpu, mix(a));
}
// The correct result plus one, so verify must report swap = original + 1.
void native_mix_wrong(SwapCtx* ctx) {
  native_mix(ctx);
  ctx->cpu->gpr[R_V0] += 1;
}

// Truncated to 8 bits. For example, seed 0x29 and k 17 give 287 + 289 = 576, which is 0x40.
u8 fill_byte(u32 seed, u32 k) { return static_cast<u8>(seed * 7u + k * k); }
// Wrong = true adds one to byte kWrongByte only; false writes exactly the reference's bytes.
template <bool Wrong>
void native_fill40(SwapCtx* ctx) {
  const u32 dst = arg(ctx->cpu, 0), seed = arg(ctx->cpu, 1);
  for (u32 k = 0; k < 40; ++k) guest_write8(dst + k, fill_byte(seed, k) + (Wrong && k == kWrongByte ? 1 : 0));
  ret(ctx->cpu, seed);
}
// Tells verify which memory to compare after both runs: the 40 bytes at the destination in a0.
void fill40_writes(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(arg(ctx->cpu, 0), 40); }

// The outer native reaches the callee through the module offset, as natives must.
void native_outer(SwapCtx* ctx) { ret(ctx->cpu, swap_call_rel(ctx, kCalleeOff, arg(ctx->cpu, 0)) + 100); }
// Deliberately unlike the reference (3x + 1), so the result shows which callee ran.
void native_callee(SwapCtx* ctx) { ret(ctx->cpu, arg(ctx->cpu, 0) * 3 + 2); }

class KitGuest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RuntimeGame& game = runtime_game(kGame);
    place_runtime_game(game);
    ref = &runtime_module(game, "libkitref");
    fmt = &runtime_module(game, "libkitfmt");
    sprintf_fake = &k.handler("sprintf", kit::kNidSprintf);
    sprintf_fake->returns(0x5151);
    k.add_loaded(ref);
    k.add_loaded(fmt);
    k.load();
    // Forgets earlier first calls, so every test that expects a "first call of" line gets it even
    // if an earlier test called the same swap.
    g_swap_first_calls.clear();
  }
  // Binds records as extra swaps with verify on or off; NestedSwapsFollowTheVerifyMode calls it
  // three times to rebind different sets.
  Lines enable(std::vector<SwapRecord> records, bool verify) {
    Kit::Enable e;
    e.extra = std::move(records);
    e.verify = verify;
    return k.enable(e);
  }
  Kit k;
  const ModuleDesc* ref = nullptr;
  const ModuleDesc* fmt = nullptr;
  kit::Fake* sprintf_fake = nullptr;
};

// Reads whitespace-separated name and hex pairs and stops at the first pair that does not parse. A
// missing file gives an empty map, and syms.at then throws in the test.
std::map<std::string, u32> ref_symbols() {
  std::map<std::string, u32> out;
  std::ifstream in(HM_TESTDATA_DIR "/guest/kit_ref.syms");
  std::string name, addr;
  while (in >> name >> addr) out[name] = static_cast<u32>(std::stoul(addr, nullptr, 16));
  return out;
}

// Exact match on a start address in the module's translated function table; an address inside a
// function does not count.
bool translated_at(const ModuleDesc* m, u32 addr) {
  for (u32 i = 0; i < m->nfns; ++i)
    if (m->fns[i].addr == addr) return true;
  return false;
}

TEST_F(KitGuest, PlacedFunctionsSitAtTheirOffsetsAndAreTranslated) {
  const std::map<std::string, u32> syms = ref_symbols();
  // The symbol values are module-relative, so each must equal its constant, and kRefBase plus it
  // must start a translated function.
  const std::pair<const char*, u32> placed[] = {
      {"kit_mix", kMixOff}, {"kit_fill40", kFillOff}, {"kit_outer", kOuterOff},
      {"kit_callee", kCalleeOff}, {"kit_scale", kScaleOff}};
  for (const auto& [name, off] : placed) {
    EXPECT_EQ(syms.at(name), off) << name;
    EXPECT_TRUE(translated_at(ref, kRefBase + off)) << name;
  }
  // Called from nowhere and in no table: no function of its own.
  EXPECT_FALSE(translated_at(ref, kRefBase + syms.at("kit_orphan")));
  // kit_inlined has no symbol at all, unlike kit_orphan, which has one but no translated function.
  EXPECT_EQ(syms.count("kit_inlined"), 0u);
  EXPECT_STREQ(ref->name, "libkitref");
}

TEST_F(KitGuest, VerifyIsSilentForACorrectNativeOverATableOfInputs) {
  EXPECT_EQ(enable({{"libkitref.Mix", "libkitref", kMixOff, native_mix, 1, nullptr}}, true),
            (Lines{"[decomp] libkitref: 1 of 7 functions swapped", "[decomp] 1 swap(s) active (verify on)"}));
  // Zero, small, sign-bit and wrapping values, so the native's overflow in products, shifts and
  // subtraction must match the reference's.
  const u32 inputs[][8] = {{0, 0, 0, 0, 0, 0, 0, 0},
                           {1, 2, 3, 4, 5, 6, 7, 8},
                           {0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 1, 0x40000000, 0xFFFFFFFE, 0x10001, 0xFFFF},
                           {0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 0xF0F0F0F0, 3, 0x80000001, 0xDEADBEEF, 0xC0FFEE}};
  bool first = true;
  for (const auto& in : inputs) {
    const kit::Result r = k.call(kRefBase + kMixOff, {in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7]});
    EXPECT_EQ(r.v0, mix(in));
    // Only the first iteration prints the first-call line, because the address is remembered after
    // that call.
    EXPECT_EQ(r.decomp, first ? Lines{"[decomp] first call of libkitref.Mix"} : Lines{});
    first = false;
  }
}

TEST_F(KitGuest, AWrongNativeGivesTheMismatchLine) {
  enable({{"libkitref.Mix", "libkitref", kMixOff, native_mix_wrong, 1, nullptr}}, true);
  const u32 in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const kit::Result r = k.call(kRefBase + kMixOff, {1, 2, 3, 4, 5, 6, 7, 8});
  char line[160];
  // The line shows only a0 to a3, even for this eight-argument function; swap is the native's v0
  // and original is the reference's.
  snprintf(line, sizeof line,
           "[decomp] MISMATCH libkitref.Mix: swap=%08x original=%08x (a0=00000001 a1=00000002 a2=00000003 "
           "a3=00000004)",
           mix(in) + 1, mix(in));
  EXPECT_EQ(r.decomp, (Lines{"[decomp] first call of libkitref.Mix", line}));
  EXPECT_EQ(r.v0, mix(in));  // the game goes on with the original's result
}

TEST_F(KitGuest, ACollectorShowsTheWrongByteOfAFortyByteWrite) {
  enable({{"libkitref.Fill40", "libkitref", kFillOff, native_fill40<true>, 0, fill40_writes}}, true);
  const u32 seed = 0x29;
  const kit::Result r = k.call(kRefBase + kFillOff, {kBuf, seed});
  std::ostringstream swapped, original;
  // The window is 16 bytes either side of byte 17, which is bytes 1 up to 33. It is not cut,
  // because 33 < 40.
  for (u32 k = 1; k < 33; ++k) {
    char b[8];
    snprintf(b, sizeof b, " %02x", fill_byte(seed, k) + (k == kWrongByte ? 1 : 0));
    swapped << b;
    snprintf(b, sizeof b, " %02x", fill_byte(seed, k));
    original << b;
  }
  char head[128];
  snprintf(head, sizeof head, "[decomp] MISMATCH libkitref.Fill40: memory %08x+11 differs (swap=%02x original=%02x)",
           kBuf, static_cast<u8>(fill_byte(seed, kWrongByte) + 1), fill_byte(seed, kWrongByte));
  EXPECT_EQ(r.decomp, (Lines{"[decomp] first call of libkitref.Fill40", head,
                             "[decomp]   swap    :" + swapped.str(), "[decomp]   original:" + original.str()}));
  // Every byte, including byte 17, holds the reference's value, because the game continues from
  // the original's state.
  for (u32 i = 0; i < 40; ++i) EXPECT_EQ(guest_read8(kBuf + i), fill_byte(seed, i)) << i;
}

TEST_F(KitGuest, ACorrectCollectedNativeIsSilent) {
  enable({{"libkitref.Fill40", "libkitref", kFillOff, native_fill40<false>, 0, fill40_writes}}, true);
  // With correct bytes and v0, the only line is the first-call notice.
  EXPECT_EQ(k.call(kRefBase + kFillOff, {kBuf, 0x77}).decomp, Lines{"[decomp] first call of libkitref.Fill40"});
}

// While verify runs the outer original, its callee runs as original too; the
// outer native reaches the callee's native. The result shows which ran.
TEST_F(KitGuest, NestedSwapsFollowTheVerifyMode) {
  // Only Outer is flagged. With input 5, the original runs the callee's original (16 + 100 = 0x74)
  // and the native reaches native_callee (17 + 100 = 0x75).
  enable({{"libkitref.Outer", "libkitref", kOuterOff, native_outer, 1, nullptr},
          {"libkitref.Callee", "libkitref", kCalleeOff, native_callee, 0, nullptr}},
         true);
  const kit::Result r = k.call(kRefBase + kOuterOff, {5});
  EXPECT_EQ(r.decomp, (Lines{"[decomp] first call of libkitref.Outer", "[decomp] first call of libkitref.Callee",
                             "[decomp] MISMATCH libkitref.Outer: swap=00000075 original=00000074 (a0=00000005 "
                             "a1=00000000 a2=00000000 a3=00000000)"}));
  // Without verify the native path runs: both natives.
  enable({{"libkitref.Outer", "libkitref", kOuterOff, native_outer, 1, nullptr},
          {"libkitref.Callee", "libkitref", kCalleeOff, native_callee, 0, nullptr}},
         false);
  // 5 * 3 + 2 + 100 = 117: both natives ran.
  EXPECT_EQ(k.call(kRefBase + kOuterOff, {5}).v0, 5u * 3 + 2 + 100);
  // And the callee's original, reached from translated code, with no swap there.
  enable({{"libkitref.Outer", "libkitref", kOuterOff, native_outer, 1, nullptr}}, false);
  // With no swap at the callee, swap_call_rel lands on the translated callee: 16 + 100 = 116.
  EXPECT_EQ(k.call(kRefBase + kOuterOff, {5}).v0, 5u * 3 + 1 + 100);
}

// Formats into a 256-byte scratch block through the other module's variadic
// formatter, reached by NID through that module's export.
u32 g_sp_before, g_sp_after, g_scratch;
void native_formats(SwapCtx* ctx) {
  // SP is recorded before the scratch block so the test can check its placement and its release.
  g_sp_before = ctx->cpu->gpr[R_SP];
  {
    // Reserves 256 bytes below SP while in scope; the test expects block.addr == g_sp_before - 256
    // and SP restored afterwards.
    GuestScratch block(ctx, 256);
    g_scratch = block.addr;
    // Prefills with 0xEE, so any byte the formatter leaves unwritten fails the pattern check.
    for (u32 i = 0; i < 256; ++i) guest_write8(block.addr + i, 0xEE);
    // The test expects v0 60 and each byte i to be i * 13 + 60 + the (i mod 3)th of 10, 20 and 30,
    // so all three variadic words must arrive.
    ret(ctx->cpu, swap_call_nid(ctx, kNidFormat, block.addr, 3, 10, 20, 30));
    // The bytes are copied to kBuf inside the scope, while the block is still reserved below SP.
    std::vector<u8> bytes(256);
    for (u32 i = 0; i < 256; ++i) bytes[i] = guest_read8(block.addr + i);
    guest_write(kBuf, bytes.data(), bytes.size());
  }
  g_sp_after = ctx->cpu->gpr[R_SP];
}

TEST_F(KitGuest, AVariadicFormatterFillsAllOfTheScratchBlock) {
  const kit::Result r = k.run(native_formats, ref, kRefBase, {});
  EXPECT_TRUE(r.clean()) << r.failures[0];
  EXPECT_EQ(r.v0, 60u);
  EXPECT_EQ(g_sp_after, g_sp_before);
  EXPECT_EQ(g_scratch, g_sp_before - 256);
  const u32 words[3] = {10, 20, 30};
  // For example, byte 0 is 0 + 60 + 10 = 70 and byte 4 is 52 + 60 + 20 = 132.
  for (u32 i = 0; i < 256; ++i) EXPECT_EQ(guest_read8(kBuf + i), static_cast<u8>(i * 13 + 60 + words[i % 3])) << i;
}

void native_eight_and_float(SwapCtx* ctx) {
  // Eight integer arguments to the translated mix; the result comes back as v.
  const u32 v = swap_call_rel(ctx, kMixOff, 1, 2, 3, 4, 5, 6, 7, 8);
  swap_set_farg(ctx, 0, 1.5f);
  swap_set_farg(ctx, 1, 4.0f);
  // kit_scale takes no integer arguments and reads the two float arguments set just above.
  swap_call_rel(ctx, kScaleOff);
  ret(ctx->cpu, v);
  // v0 keeps mix's result from the first call, and f0 carries the scale result; the test checks
  // both.
  ret_float(ctx->cpu, swap_float_result(ctx));
}

TEST_F(KitGuest, EightArgumentsAndAFloatReachTheGuestFunction) {
  const kit::Result r = k.run(native_eight_and_float, ref, kRefBase, {});
  EXPECT_TRUE(r.clean()) << r.failures[0];
  const u32 in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(r.v0, mix(in));
  // 1.5 * 4.0 + 0.5 = 6.5.
  EXPECT_EQ(r.f0, 1.5f * 4.0f + 0.5f);
}

void native_sprintf(SwapCtx* ctx) { ret(ctx->cpu, swap_call_import(ctx, "sprintf", kBuf, kBuf + 0x100, 42)); }

TEST_F(KitGuest, TheSprintfNidGetsItsNameAndIsReachedByIt) {
  // The reference module has exactly one import, and the kit's sprintf NID must carry the name
  // "sprintf".
  ASSERT_EQ(ref->nimports, 1u);
  EXPECT_STREQ(ref->imports[0].name, "sprintf");
  EXPECT_EQ(ref->imports[0].nid, kit::kNidSprintf);
  const kit::Result r = k.run(native_sprintf, ref, kRefBase, {});
  EXPECT_TRUE(r.clean()) << r.failures[0];
  EXPECT_EQ(r.v0, 0x5151u);
  ASSERT_EQ(k.calls.size(), 1u);
  EXPECT_EQ(k.calls[0].target(), "import sprintf (nid 7661e728)");
  EXPECT_EQ(k.calls[0].a[2], 42u);
}

}  // namespace
