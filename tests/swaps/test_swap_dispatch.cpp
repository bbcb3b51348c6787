// The dispatch hook and the helpers natives call guest code with.
#include "swap_fixture.h"
#include "swaps/swap_api.h"

namespace swaptest {
namespace {

using Lines = std::vector<std::string>;

// Registers 16 to 23 and gp, sp, fp and ra: the ones the dispatch must give back to the caller
// unchanged.
constexpr u32 kSavedRegs[] = {16, 17, 18, 19, 20, 21, 22, 23, R_GP, R_SP, R_FP, R_RA};

// Leaves every general register but zero scrambled, a result in v0 and f0.
void native_clobber(SwapCtx* ctx) {
  ran("native_clobber");
  // The loop starts at 1, so register zero stays zero.
  for (int r = 1; r < 32; ++r) ctx->cpu->gpr[r] = 0xBAD00000u + static_cast<u32>(r);
  ret(ctx->cpu, 0x600D);
  ret_float(ctx->cpu, 2.5f);
}

// Calls the callee with eight arguments and a float, through the module base.
void native_calls_eight(SwapCtx* ctx) {
  swap_set_farg(ctx, 0, 1.25f);
  const u32 v0 = swap_call_rel(ctx, kCalleeOff, 1, 2, 3, 4, 5, 6, 7, 8);
  // The callee answers 0xCA11EE and 2.5f in f0, so a v0 of 0xCA11EE + 1 proves the float result
  // came back too.
  ret(ctx->cpu, v0 + (swap_float_result(ctx) == 2.5f ? 1 : 0));
}

class SwapDispatch : public SwapTest {
 protected:
  void SetUp() override {
    SwapTest::SetUp();
    // One compiled module, "GAME", is loaded at kBase.
    compiled = {game_module("GAME")};
  }
  // A context built by hand, for tests that call the helpers directly without going through a
  // hook.
  SwapCtx ctx() { return {&cpu, &compiled[0], kBase}; }
};

TEST_F(SwapDispatch, RestoresCalleeSavedRegistersAndKeepsResults) {
  enable({record("GAME.Sum", "GAME", kSumOff, native_clobber)});
  load(&compiled[0]);
  for (int r = 1; r < 32; ++r) cpu.gpr[r] = 0x100u + static_cast<u32>(r);
  const CpuContext before = cpu;
  // The dispatch must restore the callee-saved registers after native_clobber, yet keep its v0 and
  // f0.
  call(kBase + kSumOff);
  EXPECT_EQ(g_ran, "native_clobber");
  for (int r : kSavedRegs) EXPECT_EQ(cpu.gpr[r], before.gpr[r]) << "register " << r;
  EXPECT_EQ(cpu.gpr[R_V0], 0x600Du);
  EXPECT_EQ(cpu.fpr[0], 2.5f);
  EXPECT_EQ(cpu.gpr[R_A0], 0xBAD00004u);  // argument registers are the native's to leave
}

// Another module loaded at the swap module's base reaches the hooked address.
TEST_F(SwapDispatch, FirstCallLineOnceAndUnloadedModuleDeclines) {
  // TWIN is compiled and loaded at GAME's base, while the swap record belongs to GAME.
  compiled.push_back(game_module("TWIN"));
  enable({record("GAME.Plain", "GAME", kPlainOff, native_clobber)});
  load(&compiled[1]);
  // With TWIN the loaded module, the hook declines: the original function runs and no log line is
  // written.
  EXPECT_EQ(call(kBase + kPlainOff, true), Lines{});
  EXPECT_EQ(g_ran, "orig_plain");
  unload(&compiled[1]);
  load(&compiled[0]);
  g_ran.clear();
  // The first-call line is written once per address for the whole program, so the entry is cleared
  // to make this test independent of the others.
  g_swap_first_calls.erase(kBase + kPlainOff);  // other tests of this program may have run it first
  EXPECT_EQ(call(kBase + kPlainOff, true), Lines{"[decomp] first call of GAME.Plain"});
  EXPECT_EQ(call(kBase + kPlainOff, true), Lines{});
  EXPECT_EQ(g_ran, "native_clobber native_clobber");
}

TEST_F(SwapDispatch, EightArgumentsAndAFloatReachTheCallee) {
  enable({record("GAME.Outer", "GAME", kOuterOff, native_calls_eight)});
  load(&compiled[0]);
  call(kBase + kOuterOff);
  EXPECT_EQ(g_ran, "callee");
  // g_callee_saw is the callee's copy of the CPU on entry; a0..a7 must hold 1..8.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g_callee_saw.gpr[R_A0 + i], static_cast<u32>(i + 1)) << i;
  EXPECT_EQ(g_callee_saw.fpr[12], 1.25f);
  EXPECT_EQ(cpu.gpr[R_V0], 0xCA11EEu + 1);
}

TEST_F(SwapDispatch, CallHelpersFillEveryArgumentRegister) {
  load(&compiled[0]);
  SwapCtx c = ctx();
  for (int i = 0; i < 8; ++i) cpu.gpr[R_A0 + i] = 0xEEEE;
  // One argument is passed; the remaining seven argument registers must reach the callee as 0, not
  // as the 0xEEEE left in them.
  EXPECT_EQ(swap_call(&c, kBase + kCalleeOff, 9), 0xCA11EEu);
  EXPECT_EQ(g_callee_saw.gpr[R_A0], 9u);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(g_callee_saw.gpr[R_A0 + i], 0u) << i;
}

TEST_F(SwapDispatch, CallRelWrapsAt32Bits) {
  load(&compiled[0]);
  load(&kOther);
  SwapCtx c = ctx();
  // The unsigned difference wraps, and adding kBase back inside swap_call_rel wraps again to land
  // exactly on kOtherFn.
  EXPECT_EQ(swap_call_rel(&c, kOtherFn - kBase), 0x07E4u);  // base + 0xFFFFFF00
  EXPECT_EQ(g_ran, "other_fn");
}

TEST_F(SwapDispatch, NidsResolveToTheModulesImportBeforeAnotherModulesExport) {
  load(&compiled[0]);
  load(&kOther);
  SwapCtx c = ctx();
  // The NID is found in GAME's own import table and resolves to its stub.
  EXPECT_EQ(swap_nid_resolve(kGameImports, 2, kNidTest), kStubTest);
  EXPECT_EQ(swap_call_nid(&c, kNidTest, 1), 0x5CEu);
  // A NID only OTHER exports is reached through that export.
  EXPECT_EQ(swap_call_nid(&c, kNidOtherOnly), 0x07E4u);
  EXPECT_EQ(g_ran, "handler_test other_fn");
  g_ran.clear();
  cpu.gpr[R_A0] = 40, cpu.gpr[R_A1] = 2;
  // swap_call_nid0 reuses a0 = 40 and a1 = 2. The expected results are the sums of the first two
  // arguments: 42 here and 11 below.
  EXPECT_EQ(swap_call_nid0(&c, kNidSprintf), 42u);
  EXPECT_EQ(swap_call_import(&c, "sprintf", 5, 6), 11u);
  EXPECT_EQ(g_ran, "handler_sprintf handler_sprintf");
}

TEST_F(SwapDispatch, UnresolvedNidOrImportLogsAndCallsNothing) {
  load(&compiled[0]);
  SwapCtx c = ctx();
  for (int r = 0; r < 32; ++r) cpu.gpr[r] = 0x7000u + static_cast<u32>(r);
  const CpuContext before = cpu;
  struct Case {
    const char* what;
    u32 (*call)(SwapCtx*);
    const char* line;
  };
  const Case cases[] = {
      {"nid", [](SwapCtx* x) { return swap_call_nid(x, kNidNowhere, 1, 2); },
       "[decomp] no import or export for nid 33333333"},
      {"nid0", [](SwapCtx* x) { return swap_call_nid0(x, kNidNowhere); }, "[decomp] no import or export for nid 33333333"},
      {"import", [](SwapCtx* x) { return swap_call_import(x, "strlen", 1); }, "[decomp] module GAME has no import strlen"},
      {"import by a prefix of its name", [](SwapCtx* x) { return swap_call_import(x, "sprint", 1); },
       "[decomp] module GAME has no import sprint"},
  };
  for (const Case& k : cases) {
    // The "[decomp]" lines go to stderr, so each case captures it and expects exactly one line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(k.call(&c), 0u) << k.what;
    EXPECT_EQ(decomp_lines(testing::internal::GetCapturedStderr()), Lines{k.line}) << k.what;
    EXPECT_EQ(memcmp(cpu.gpr, before.gpr, sizeof cpu.gpr), 0) << k.what;
  }
  EXPECT_EQ(g_ran, "");
}

TEST_F(SwapDispatch, ContextForAnotherModuleOnlyWhenLoadedAndCompiled) {
  compiled.push_back(kOther);
  enable({});
  SwapCtx out{nullptr, nullptr, 0};
  // A context is given only for a module that is both compiled and loaded.
  EXPECT_FALSE(swap_ctx_for_module("OTHER", &cpu, &out));  // compiled, not loaded
  load(&kOther);
  ASSERT_TRUE(swap_ctx_for_module("OTHER", &cpu, &out));
  EXPECT_EQ(out.cpu, &cpu);
  EXPECT_EQ(out.module, &compiled[1]);
  // The base comes from where OTHER is loaded.
  EXPECT_EQ(out.base, 0x088FF000u);
  static const ModuleDesc kStray = {"STRAY", "x", 0x09000000, 0, 0x100, 0, 0, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0};
  // STRAY is loaded but appears in no compiled list, so it gets no context.
  load(&kStray);  // loaded, never compiled
  EXPECT_FALSE(swap_ctx_for_module("STRAY", &cpu, &out));
  // Module names must match in full; a prefix does not count.
  EXPECT_FALSE(swap_ctx_for_module("OTHE", &cpu, &out));
}

// A nonzero answer from the plug-in hook ends the chain, and the swap does not run.
int g_plugin_answer = 0;
int plugin_hook(CpuContext*) {
  ran("plugin");
  return g_plugin_answer;
}

// Plug-ins load before the swaps are enabled: their hook comes first in the chain.
TEST_F(SwapDispatch, PluginHooksOnASwappedAddressRunFirst) {
  int plugin = 0;
  // The hook is owned by &plugin and removed at the end, so no other test sees it.
  hook_add_owned(kBase + kSumOff, plugin_hook, &plugin);
  enable({record("GAME.Sum", "GAME", kSumOff, native_clobber)});
  load(&compiled[0]);
  g_plugin_answer = 0;
  call(kBase + kSumOff);
  EXPECT_EQ(g_ran, "plugin native_clobber");
  g_ran.clear();
  g_plugin_answer = 1;
  call(kBase + kSumOff);
  EXPECT_EQ(g_ran, "plugin");
  hooks_remove_owner(&plugin);
}

u32 g_seen_scratch[4];
void scratch_user(SwapCtx* ctx, bool leave_early) {
  GuestScratch outer(ctx, 256);
  g_seen_scratch[0] = outer.addr;
  {
    // The inner block is built from the CPU alone, not from the swap context.
    GuestScratch inner(ctx->cpu, 8);
    g_seen_scratch[1] = inner.addr;
    guest_write32(inner.addr, 0x51DE);
    if (leave_early) return;
  }
  g_seen_scratch[2] = ctx->cpu->gpr[R_SP];
}

TEST_F(SwapDispatch, GuestScratchBalancesSpOnEveryWayOut) {
  SwapCtx c = ctx();
  for (bool early : {false, true}) {
    scratch_user(&c, early);
    // On both ways out sp is back at kStackTop, with the blocks at 256 and 256 + 8 below it.
    EXPECT_EQ(cpu.gpr[R_SP], kStackTop) << early;
    EXPECT_EQ(g_seen_scratch[0], kStackTop - 256) << early;
    EXPECT_EQ(g_seen_scratch[1], kStackTop - 264) << early;
    // Releasing the block does not clear it, so the word is still there to read.
    EXPECT_EQ(guest_read32(kStackTop - 264), 0x51DEu) << early;
  }
  // Only the run without the early return records this value: sp after the inner block ends, back
  // at the outer level.
  EXPECT_EQ(g_seen_scratch[2], kStackTop - 256);
}

TEST_F(SwapDispatch, ArgumentsFromTheStackAndGuestMemoryAccess) {
  for (int i = 0; i < 8; ++i) cpu.gpr[R_A0 + i] = static_cast<u32>(100 + i);
  guest_write32(kStackTop, 108);
  guest_write32(kStackTop + 4, 109);
  // Arguments 0 to 7 come from a0..a7, and 8 and 9 from the words at kStackTop and kStackTop + 4.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(stack_arg(&cpu, i), static_cast<u32>(100 + i)) << i;
  cpu.fpr[13] = -3.5f;
  // Float argument 1 is read from f13.
  EXPECT_EQ(farg(&cpu, 1), -3.5f);

  const u32 at = 0x08A00000;
  // Stored little-endian, the bytes are 01, 7F, FF, 80.
  guest_write32(at, 0x80FF7F01);
  EXPECT_EQ(guest_read8(at), 0x01u);
  EXPECT_EQ(guest_read_s8(at + 2), -1);
  EXPECT_EQ(guest_read_s8(at + 3), -128);
  // The halfword at +2 is 0x80FF, which as signed is -32513.
  EXPECT_EQ(guest_read_s16(at + 2), -32513);  // 0x80FF
  EXPECT_EQ(guest_read_s32(at), static_cast<s32>(0x80FF7F01));
  guest_write8(at + 1, 0xAB);
  // Writing one byte changes only bits 8 to 15 of the word.
  EXPECT_EQ(guest_read32(at), 0x80FFAB01u);
  guest_write_float(at + 8, -0.75f);
  EXPECT_EQ(guest_read32(at + 8), 0xBF400000u);
  EXPECT_EQ(guest_read_float(at + 8), -0.75f);
  // Addresses above 1 GiB reach the same memory, as in generated code.
  EXPECT_EQ(guest_read8(at | 0x40000000u), 0x01u);
}

}  // namespace
}  // namespace swaptest
