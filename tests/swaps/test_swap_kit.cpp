// The replacement kit's own checks: stand-ins record what reached them, a
// swap enabled at a stand-in's offset runs instead of it, and enabling binds
// only the kit's modules.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/swap_kit.h"
#include "swaps/swap_api.h"

namespace {

using kit::Kit;

constexpr u32 kOffA = 0x1200, kOffB = 0x2400, kOffSwapped = 0x3600;
constexpr u32 kNidDraw = 0xDFCA450B;
constexpr u32 kPointer = 0x08A10000;

// Calls two module functions, an import and a guest function pointer.
void native_calls_around(SwapCtx* ctx) {
  const u32 a0 = arg(ctx->cpu, 0);
  const u32 x = swap_call_rel(ctx, kOffA, a0, 2, 3, 4, 5, 6, 7, 8);
  swap_set_farg(ctx, 0, 1.5f);
  swap_set_farg(ctx, 1, -2.0f);
  const u32 y = swap_call_rel(ctx, kOffB, x);
  const u32 z = swap_call_nid(ctx, kNidDraw, y);
  ret(ctx->cpu, swap_call(ctx, kPointer, z));
}

void native_swapped(SwapCtx* ctx) { ret(ctx->cpu, arg(ctx->cpu, 0) * 2 + 1); }

TEST(SwapKit, StandInsRecordDistinctCallsInOrder) {
  Kit k;
  Kit::Module& m = k.module("libfield");
  k.at(m, kOffA).returns(0x111);
  k.at(m, kOffB).then(0x222).returns(0x999);
  k.import(m, kNidDraw).draws(0x40);
  k.at_address(kPointer).returns(0x444);
  kit::RunSetup setup;
  setup.args = {0x77};
  const kit::Result r = k.run(native_calls_around, m, setup);
  EXPECT_TRUE(r.clean()) << r.failures[0];
  EXPECT_EQ(r.v0, 0x444u);
  ASSERT_EQ(k.calls.size(), 4u);
  EXPECT_EQ(k.calls[0].target(), "offset 0x1200");
  EXPECT_EQ(k.calls[0].a[0], 0x77u);
  EXPECT_EQ(k.calls[0].a[7], 8u);
  EXPECT_EQ(k.calls[1].target(), "offset 0x2400");
  EXPECT_EQ(k.calls[1].a[0], 0x111u);
  EXPECT_EQ(k.calls[1].a[1], 0u);
  EXPECT_EQ(k.calls[1].f[0], 1.5f);
  EXPECT_EQ(k.calls[1].f[1], -2.0f);
  EXPECT_EQ(k.calls[2].target(), "import kit_import_dfca450b (nid dfca450b)");
  EXPECT_EQ(k.calls[2].a[0], 0x222u);  // the scripted value came first
  EXPECT_EQ(k.calls[3].target(), "address 08a10000");
  EXPECT_EQ(k.calls[3].a[0], 0x262u);  // the drawing stand-in advanced its cursor
  for (const kit::Call& c : k.calls) {
    EXPECT_EQ(c.sp, kit::kStackTop - 0x100);
    EXPECT_EQ(c.ra, kit::kReturnAddr);
  }
  EXPECT_EQ(r.cpu.gpr[R_A1], 0xDEAD0405u);  // poisoned after the fourth call
}

void native_calls_export(SwapCtx* ctx) { ret(ctx->cpu, swap_call_nid(ctx, 0x0E0E0E0E, 3)); }

// A NID the calling module does not import: another module's export answers.
TEST(SwapKit, ExportsAnswerThroughTheExportPath) {
  Kit k;
  Kit::Module& field = k.module("libfield");
  Kit::Module& other = k.module("libother", 0x08C00000);
  k.exported(other, 0x0E0E0E0E, 0x40).draws(4);
  k.load();
  const kit::Result r = k.run(native_calls_export, field);
  EXPECT_TRUE(r.clean()) << r.failures[0];
  EXPECT_EQ(r.v0, 7u);
  ASSERT_EQ(k.calls.size(), 1u);
  EXPECT_EQ(k.calls[0].target(), "nid 0e0e0e0e");
  EXPECT_EQ(k.calls[0].addr, 0x08C00040u);
}

void native_calls_nowhere(SwapCtx* ctx) { swap_call_rel(ctx, 0x5000); }

TEST(SwapKit, ACallNothingAnswersFailsTheRunningTest) {
  Kit k;
  Kit::Module& m = k.module("libfield");
  k.load();
  EXPECT_NONFATAL_FAILURE(k.run(native_calls_nowhere, m), "call 0: nothing answers address 091c9600");
}

TEST(SwapKit, AStandInAtAnEnabledSwapRunsTheNative) {
  Kit k;
  Kit::Module& m = k.module("libfield");
  kit::Fake& f = k.at(m, kOffSwapped).returns(0xBAD);
  k.load();
  Kit::Enable e;
  e.extra = {{"libfield.Swapped", "libfield", kOffSwapped, native_swapped, 0, nullptr}};
  e.product = false;  // the program's own libfield replacements stay out of the count
  g_swap_first_calls.erase(kit::kFieldBase + kOffSwapped);
  EXPECT_EQ(k.enable(e), (std::vector<std::string>{"[decomp] libfield: 1 of 1 functions swapped",
                                                   "[decomp] 1 swap(s) active"}));
  const kit::Result r = k.call(kit::kFieldBase + kOffSwapped, {20});
  EXPECT_EQ(r.v0, 41u);
  EXPECT_EQ(f.calls, 0);
  EXPECT_EQ(r.decomp, std::vector<std::string>{"[decomp] first call of libfield.Swapped"});
}

TEST(SwapKit, EnablingBindsOnlyTheKitsModules) {
  // Product-like records of a module the kit did not load, and of one it did.
  swap_register({"libother.Fn", "libother", 0x100, native_swapped, 0, nullptr});
  swap_register({"libkitonly.Fn", "libkitonly", 0x200, native_swapped, 0, nullptr});
  Kit k;
  Kit::Module& m = k.module("libkitonly", 0x08C00000);
  k.at(m, 0x200);
  EXPECT_EQ(k.enable(), (std::vector<std::string>{"[decomp] libkitonly: 1 of 1 functions swapped",
                                                  "[decomp] 1 swap(s) active"}));
  ASSERT_EQ(g_swap_map.size(), 1u);
  EXPECT_EQ(g_swap_map.begin()->first, 0x08C00200u);
  EXPECT_EQ(hook_count(0x08C00200u), 1u);
}

}  // namespace
