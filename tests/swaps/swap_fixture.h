// Test support for the swap framework: a small compiled module whose functions
// behave like generated code (they test their hook bit at entry), natives for
// them, and the "[decomp]" lines a step logged.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runtime/dispatch.h"
#include "runtime/fake_guest.h"
#include "runtime/guest_memory.h"
#include "runtime/hooks.h"
#include "support/guest_memory_fixture.h"
#include "swaps/swap.h"

namespace swaptest {

constexpr u32 kBase = 0x08900000;
constexpr u32 kSumOff = 0x100, kWriteOff = 0x200, kOuterOff = 0x300, kCalleeOff = 0x400, kPlainOff = 0x500,
              kOuterWriteOff = 0x600;
constexpr u32 kOtherFn = 0x088FFF00;  // in the module just below kBase
constexpr u32 kStubTest = kBase + 0xF00, kStubSprintf = kBase + 0xF08;
constexpr u32 kNidTest = 0x11111111, kNidOtherOnly = 0x22222222, kNidSprintf = 0x7661E728, kNidNowhere = 0x33333333;
constexpr u32 kWriteLen = 40;
constexpr u32 kStackTop = 0x09F00000;

// Stand-ins of generated functions.
#define SWAPTEST_ENTRY(addr) \
  if (g_hook_any && hook_bit(addr) && psp_hook(c, addr)) return

// a0 + ... + t3 in v0; clobbers the callee-saved registers like real code may not.
inline void orig_sum(CpuContext* c) {
  SWAPTEST_ENTRY(kBase + kSumOff);
  ran("orig_sum");
  u32 s = 0;
  for (int i = 0; i < 8; ++i) s += c->gpr[R_A0 + i];
  c->gpr[R_V0] = s;
}
// Writes kWriteLen bytes at a0: byte k = a1 + k; v0 = a1.
inline void orig_write(CpuContext* c) {
  SWAPTEST_ENTRY(kBase + kWriteOff);
  ran("orig_write");
  for (u32 k = 0; k < kWriteLen; ++k) *guest_ptr(c->gpr[R_A0] + k) = static_cast<u8>(c->gpr[R_A1] + k);
  c->gpr[R_V0] = c->gpr[R_A1];
}
// Calls the sum function (itself swapped) and adds one.
inline void orig_outer(CpuContext* c) {
  SWAPTEST_ENTRY(kBase + kOuterOff);
  ran("orig_outer");
  psp_call(c, kBase + kSumOff);
  c->gpr[R_V0] += 1;
}
// Calls the write function (itself swapped) with its own arguments and adds one.
inline void orig_outer_write(CpuContext* c) {
  SWAPTEST_ENTRY(kBase + kOuterWriteOff);
  ran("orig_outer_write");
  psp_call(c, kBase + kWriteOff);
  c->gpr[R_V0] += 1;
}
// Records what it was called with.
inline CpuContext g_callee_saw;
inline void orig_callee(CpuContext* c) {
  SWAPTEST_ENTRY(kBase + kCalleeOff);
  ran("callee");
  g_callee_saw = *c;
  c->gpr[R_V0] = 0xCA11EE;
  c->fpr[0] = c->fpr[12] * 2;
}
inline void orig_plain(CpuContext* c) {
  SWAPTEST_ENTRY(kBase + kPlainOff);
  ran("orig_plain");
  c->gpr[R_V0] = 0x91A1;
}
inline void other_fn(CpuContext* c) {
  SWAPTEST_ENTRY(kOtherFn);
  ran("other_fn");
  c->gpr[R_V0] = 0x07E4;
}
inline void handler_test(CpuContext* c) {
  ran("handler_test");
  c->gpr[R_V0] = 0x5CE;
}
inline void handler_sprintf(CpuContext* c) {
  ran("handler_sprintf");
  c->gpr[R_V0] = c->gpr[R_A0] + c->gpr[R_A1];
}

inline const FnEntry kGameFns[] = {{kBase + kSumOff, orig_sum},
                                   {kBase + kWriteOff, orig_write},
                                   {kBase + kOuterOff, orig_outer},
                                   {kBase + kCalleeOff, orig_callee},
                                   {kBase + kPlainOff, orig_plain},
                                   {kBase + kOuterWriteOff, orig_outer_write}};
inline const ImportEntry kGameImports[] = {{kStubTest, kNidTest, "testlib", "sceSwapTestFn"},
                                           {kStubSprintf, kNidSprintf, "SysclibForUser", "sprintf"}};
inline const FnEntry kOtherFns[] = {{kOtherFn, other_fn}};
inline const ExportEntry kOtherExports[] = {{kNidTest, kOtherFn, "sceSwapTestFn"}, {kNidOtherOnly, kOtherFn, "OtherFn"}};

inline ModuleDesc game_module(const char* name, u32 base = kBase) {
  return {name, "USRDIR/GAME.PRX", base, 0, 0x1000, 0, 0, 0, 0, kGameFns, 6, kGameImports, 2, nullptr, 0};
}
inline const ModuleDesc kOther = {"OTHER", "USRDIR/OTHER.PRX", 0x088FF000, 0, 0x1000, 0, 0, 0, 0,
                                  kOtherFns, 1, nullptr, 0, kOtherExports, 2};

inline SwapRecord record(const char* name, const char* module, u32 offset, SwapNative native, u8 verify = 0,
                         SwapCollector collector = nullptr) {
  return {name, module, offset, native, verify, collector};
}

inline SwapSettings settings(const char* decomp = nullptr, const char* skip = nullptr, const char* verify = nullptr,
                             const char* verify_only = nullptr) {
  return swap_settings_from(decomp, skip, verify, verify_only);
}

// The "[decomp]" lines of a captured log, first-call lines left out unless asked for.
inline std::vector<std::string> decomp_lines(const std::string& log, bool first_calls = false) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("[decomp]", 0) != 0) continue;
    if (!first_calls && line.rfind("[decomp] first call of ", 0) == 0) continue;
    out.push_back(line);
  }
  return out;
}

// Fresh guest memory and context; every test's swaps, hooks and modules are
// gone again at its end.
class SwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_guest_memory_clear();
    context_init(&cpu);
    cpu.gpr[R_SP] = kStackTop;
    g_ran.clear();
    hle_register("sceSwapTestFn", handler_test);
    hle_register("sprintf", handler_sprintf);
  }
  void TearDown() override {
    for (const ModuleDesc* m : loaded) module_unregister(m);
    hooks_remove_owner(nullptr);
    testing::internal::CaptureStderr();
    swaps_enable_with(settings("off"), kSiblingSerialText, nullptr, 0, {});
    testing::internal::GetCapturedStderr();
  }
  // Enables the records for the compiled modules; returns the "[decomp]" lines.
  std::vector<std::string> enable(const std::vector<SwapRecord>& records, const SwapSettings& s = settings(),
                                  const char* serial = kSiblingSerialText) {
    testing::internal::CaptureStderr();
    swaps_enable_with(s, serial, compiled.data(), static_cast<int>(compiled.size()), records);
    return decomp_lines(testing::internal::GetCapturedStderr());
  }
  void load(const ModuleDesc* m) {
    module_register(m);
    loaded.push_back(m);
  }
  void unload(const ModuleDesc* m) {
    module_unregister(m);
    std::erase(loaded, m);
  }
  // Calls a guest function the way generated code does; returns the "[decomp]" lines.
  std::vector<std::string> call(u32 addr, bool first_calls = false) {
    testing::internal::CaptureStderr();
    psp_call(&cpu, addr);
    return decomp_lines(testing::internal::GetCapturedStderr(), first_calls);
  }

  static constexpr const char* kSiblingSerialText = "QXEZ-38152";
  CpuContext cpu{};
  std::vector<ModuleDesc> compiled;  // what the compiler produced, in compile order
  std::vector<const ModuleDesc*> loaded;
};

}  // namespace swaptest
