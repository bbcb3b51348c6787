// Diagnostic switches read from the environment, each in a process of its own
// (the program runs again once per variable; without it these tests skip).
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/hooks.h"

namespace {

TEST(HookSwitches, ProfileWithAnEmptyRangeHasItsBitmap) {
  const char* v = getenv("HM_FPROF");
  if (!v) GTEST_SKIP() << "needs HM_FPROF";
  ASSERT_EQ(g_hookbm, nullptr) << "nothing made the bitmap before";
  runtime_env_flags();
  EXPECT_EQ(g_hook_any, 1);
  // Generated code reads the bitmap as soon as g_hook_any is set.
  ASSERT_NE(g_hookbm, nullptr);
  EXPECT_FALSE(hook_bit(0x09000000));
}

TEST(HookSwitches, WatchOnlyForANonZeroAddress) {
  const char* v = getenv("WATCH_ADDR");
  if (!v) GTEST_SKIP() << "needs WATCH_ADDR";
  EXPECT_EQ(watch_address(), 0u) << "WATCH_ADDR=" << v;
}

TEST(HookSwitches, WatchAddressesThatParse) {
  struct Case {
    const char* text;
    u32 addr;
  } cases[] = {
      {"8900100", 0x08900100}, {"0x08900100", 0x08900100}, {"0", 0}, {"zz", 0}, {"", 0},
      {"89001 00", 0},         {"8900100z", 0},            {"-1", 0}, {"123456789", 0}, {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_watch_address(c.text), c.addr) << (c.text ? c.text : "(unset)");
}

}  // namespace
