// Hook chains, call_original, owners, and the reports built on the trace ring.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_guest.h"
#include "runtime/dispatch.h"
#include "runtime/hooks.h"

namespace {

// Both are function starts in kFns, 0x40 apart, so a chain on one leaves the other's body
// reachable without hooks.
constexpr u32 kA = 0x08820000, kB = 0x08820040;

// Records its name, then returns false so the chain moves on to the next hook.
bool decline(CpuContext*) { return ran("decline"), false; }
bool decline2(CpuContext*) { return ran("decline2"), false; }
bool handle(CpuContext*) { return ran("handle"), true; }
// Calls the original of the address its own chain runs on. By the cases below, this runs the rest
// of the chain, and the body only if no later hook handles it.
bool original_of_self(CpuContext* c) {
  ran("self");
  EXPECT_TRUE(call_original(c, g_hook_addr));
  return true;
}
// Runs kB's original from inside kA's chain: the handle hook on kB must not run, only kB's body.
bool original_of_b(CpuContext* c) {
  ran("other");
  EXPECT_TRUE(call_original(c, kB));
  return true;
}
// Removes every hook registered with a null owner, itself included, and declines. The body then
// runs even though handle was next.
bool removes_itself(CpuContext*) {
  ran("remove");
  hooks_remove_owner(nullptr);
  return false;
}

const FnEntry kFns[] = {{kA, fake_fn<kA>}, {kB, fake_fn<kB>}};
const ModuleDesc kModule = {"HOOKED", "x", 0x08820000, 0, 0x100, 0, 0, 0, 0, kFns, 2, nullptr, 0, nullptr, 0};

struct HookCase {
  const char* what;
  std::vector<NativeHook> on_a;
  std::vector<NativeHook> on_b;
  const char* ran;
  int handled;  // psp_hook's answer for the first call of A's chain
};

TEST(Hooks, ChainsRunInOrderUntilOneHandlesTheCall) {
  use_fake_guest_memory();
  module_register(&kModule);
  int owner = 0;
  const HookCase cases[] = {
      {"first declines, second handles", {decline, handle}, {}, "decline handle", 1},
      {"all decline: the body runs", {decline, decline2}, {}, "decline decline2 body:8820000", 0},
      {"call_original of its own address continues the chain, then the body",
       {original_of_self, decline}, {}, "self decline body:8820000", 1},
      {"call_original of its own address stops at a later handler", {original_of_self, handle}, {}, "self handle", 1},
      {"call_original of another address runs that body without its hooks", {original_of_b}, {handle},
       "other body:8820040", 1},
      {"a hook that empties the chain ends it", {removes_itself, handle}, {}, "remove body:8820000", 0},
  };
  for (const HookCase& c : cases) {
    // Only the removes_itself case registers under the null owner, so its call to
    // hooks_remove_owner(nullptr) takes the whole chain with it.
    void* who = c.on_a.size() && c.on_a[0] == removes_itself ? nullptr : &owner;
    for (NativeHook h : c.on_a) hook_add_native(kA, h, who);
    for (NativeHook h : c.on_b) hook_add_native(kB, h, who);
    CpuContext ctx{};
    context_init(&ctx);
    g_ran.clear();
    psp_call(&ctx, kA);
    EXPECT_EQ(g_ran, c.ran) << c.what;
    // Both are zero again after the call, including the cases that used call_original.
    EXPECT_EQ(g_hook_addr, 0u) << c.what;
    EXPECT_EQ(g_orig_addr, 0u) << c.what;
    // The same chain asked directly gives the handled flag.
    g_ran.clear();
    // Skipped when the chain emptied itself, since no hooks are left to ask.
    if (hook_count(kA)) {
      EXPECT_EQ(psp_hook(&ctx, kA), c.handled) << c.what;
    }
    // Both owners are removed, so each case leaves no hooks and g_hook_any drops to 0 before the
    // next one.
    hooks_remove_owner(&owner);
    hooks_remove_owner(nullptr);
    EXPECT_EQ(g_hook_any, 0) << c.what;
  }
  module_unregister(&kModule);
}

int g_seen_owner_ok = 0;
int plugin_hook(CpuContext*) {
  // Stores 1 only when the callback sees the owner it was added with and the hooked address.
  g_seen_owner_ok = g_hook_owner == reinterpret_cast<void*>(0x77) && g_hook_addr == kA;
  return 5;
}

TEST(Hooks, PluginCallbackSeesItsOwnerAndHandlesWithNonZero) {
  CpuContext ctx{};
  hook_add_owned(kA, plugin_hook, reinterpret_cast<void*>(0x77));
  // The callback returns 5 and psp_hook answers 1, so a non-zero return counts as handled.
  EXPECT_EQ(psp_hook(&ctx, kA), 1);
  EXPECT_EQ(g_seen_owner_ok, 1);
  // Cleared once the callback has returned.
  EXPECT_EQ(g_hook_owner, nullptr);
  hooks_remove_owner(reinterpret_cast<void*>(0x77));
}

TEST(Hooks, SameEntryTwiceIsKeptOnceAndNullFunctionsAreIgnored) {
  int owner = 0;
  hook_add_native(kA, handle, &owner);
  // The same function and owner added twice is one entry, and a null function is skipped by both
  // add calls.
  hook_add_native(kA, handle, &owner);
  hook_add_native(kA, nullptr, &owner);
  hook_add_owned(kA, nullptr, &owner);
  EXPECT_EQ(hook_count(kA), 1u);
  // The same function under another owner, null here, is a separate entry.
  hook_add_native(kA, handle, nullptr);
  EXPECT_EQ(hook_count(kA), 2u);
  hooks_remove_owner(&owner);
  hooks_remove_owner(nullptr);
  EXPECT_EQ(hook_count(kA), 0u);
}

TEST(Hooks, RemovingAnOwnerClearsOnlyTheBitsOfEmptiedChains) {
  int one = 0, two = 0;
  hook_add_native(kA, decline, &one);
  hook_add_native(kB, decline, &one);
  hook_add_native(kB, decline2, &two);
  EXPECT_EQ(g_hook_any, 1);
  // Removing owner one leaves A's chain empty, so A's bit clears. B still holds decline2, so its
  // bit and g_hook_any stay set.
  hooks_remove_owner(&one);
  EXPECT_FALSE(hook_bit(kA));
  EXPECT_TRUE(hook_bit(kB));
  EXPECT_EQ(hook_count(kB), 1u);
  EXPECT_EQ(g_hook_any, 1);
  hooks_remove_owner(&two);
  EXPECT_FALSE(hook_bit(kB));
  EXPECT_EQ(g_hook_any, 0);
}

TEST(Hooks, BitmapCoversWordAddressesModulo32MiB) {
  hook_bitmap_set(0x08804004, true);
  EXPECT_TRUE(hook_bit(0x08804004));
  // 0x0A804004 - 0x08804004 = 0x02000000. Shifted right by 5 that is 0x100000, which the 0xFFFFF
  // mask drops, so both land in entry 0x40200.
  EXPECT_TRUE(hook_bit(0x0A804004));  // 32 MiB higher: same bit
  EXPECT_FALSE(hook_bit(0x08804008));
  // For 0x08804004 the entry index is (addr >> 5) & 0xFFFFF = 0x40200, and the set bit is bit 1.
  EXPECT_EQ(g_hookbm[(0x08804004 >> 5) & 0xFFFFF], 1 << 1);
  hook_bitmap_set(0x08804004, false);
  EXPECT_FALSE(hook_bit(0x08804004));
}

TEST(Hooks, CallOriginalWithoutTranslatedFunctionFails) {
  CpuContext ctx{};
  // No registered module lists 0x08830000 as a function start, so there is no body to run.
  EXPECT_FALSE(call_original(&ctx, 0x08830000));
}

// Outside any hook (a plug-in's own code) call_original runs the body alone;
// the next call goes through the whole chain again.
TEST(Hooks, CallOriginalOutsideAHookRunsTheBodyWithoutItsHooks) {
  use_fake_guest_memory();
  module_register(&kModule);
  int owner = 0;
  hook_add_native(kA, decline, &owner);
  hook_add_native(kA, handle, &owner);
  CpuContext ctx{};
  context_init(&ctx);
  g_ran.clear();
  // Returns true after running only the body: neither decline nor handle runs, and g_orig_addr is
  // back to zero afterwards.
  EXPECT_TRUE(call_original(&ctx, kA));
  EXPECT_EQ(g_ran, "body:8820000");
  EXPECT_EQ(g_orig_addr, 0u);
  g_ran.clear();
  psp_call(&ctx, kA);
  EXPECT_EQ(g_ran, "decline handle");
  hooks_remove_owner(&owner);
  module_unregister(&kModule);
}

std::string read_all(FILE* f) {
  std::string text;
  // print_crash_report leaves the position at the end of what it wrote, so reading must start over
  // from the beginning.
  rewind(f);
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

CpuContext g_crash_ctx;
CpuContext* crash_ctx() { return &g_crash_ctx; }

TEST(CrashReport, ListsTheAccessTheLast24FunctionsAndTheRegisters) {
  use_fake_guest_memory();
  // Appends 30 addresses after the current ring position, wrapping at 1024. The report shows the
  // newest 24, i = 6 through 29, oldest first.
  for (u32 i = 0; i < 30; ++i) g_trace[(g_trace_i + i) & 1023] = 0x08800000 + i * 4;
  g_trace_i += 30;
  // Register r holds 0x100 + r, so each printed value can be matched to its register number.
  for (int r = 0; r < 32; ++r) g_crash_ctx.gpr[r] = 0x100 + r;
  g_running_context_hook = crash_ctx;
  // The access address is the guest base plus 0x02000000, which the report gives back as PSP
  // address 0x02000000. The last two fields appear as exe+0x1234 and as the absolute 0x140001234.
  CrashInfo info{0xC0000005, true, reinterpret_cast<u64>(g_guest_base) + 0x02000000, 0x1234, 0x140001234};
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  print_crash_report(f, info);
  std::string text = read_all(f);
  fclose(f);
  g_running_context_hook = nullptr;

  EXPECT_NE(text.find("\n[CRASH] excecao 0xc0000005, acesso em "), std::string::npos) << text;
  EXPECT_NE(text.find(" (end PSP 0x02000000)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("RIP nativo = exe+0x1234 (addr2line -f -e HallowmereVantor.exe 0x140001234)\n"),
            std::string::npos);
  std::string trace = "ultimas funcoes recompiladas:";
  for (u32 i = 6; i < 30; ++i) {
    char w[16];
    snprintf(w, sizeof w, " %08x", 0x08800000 + i * 4);
    trace += w;
  }
  EXPECT_NE(text.find(trace + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cpu: r1=00000101 r2=00000102 r3=00000103 r4=00000104 r5=00000105 r6=00000106 r7=00000107\n"
                      "     r8=00000108"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" r31=0000011f\n"), std::string::npos) << text;
}

TEST(CrashReport, WithoutAnAccessAddressOrARunningThread) {
  // With no access address the report prints PSP address 0. With no running-context hook set it
  // prints no register lines.
  CrashInfo info{0xC000001D, false, 0, 0x10, 0x20};
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  print_crash_report(f, info);
  std::string text = read_all(f);
  fclose(f);
  EXPECT_NE(text.find("excecao 0xc000001d"), std::string::npos) << text;
  EXPECT_NE(text.find("(end PSP 0x00000000)"), std::string::npos) << text;
  EXPECT_EQ(text.find("cpu:"), std::string::npos) << text;
}

TEST(Watch, ReportNamesTheSevenFunctionsEnteredBefore) {
  // Writes nine entries, 0x08900000 to 0x08900008, after the current ring position.
  for (u32 i = 0; i < 9; ++i) g_trace[(g_trace_i + i) & 1023] = 0x08900000 + i;
  g_trace_i += 9;  // the last entry (…08) is the function that noticed the change
  g_watch = 0x08A00000;
  testing::internal::CaptureStderr();
  // The report lists the seven entries before the current one, newest first; 0x08900000, eight
  // back, is left out.
  psp_watch_hit(0x08900008, 1, 2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[watch] 08a00000: 00000001 -> 00000002 (detectado ao entrar em 08900008; funcoes anteriores: 08900007 "
            "08900006 08900005 08900004 08900003 08900002 08900001\n");
  // g_watch_val takes the new value 2.
  EXPECT_EQ(g_watch_val, 2u);
  g_watch = 0;
}

}  // namespace
