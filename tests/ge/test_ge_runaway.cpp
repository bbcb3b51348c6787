// The command limit of one run, read once per process: this program runs again
// with HM_GE_MAXCMDS=1 and with a limit that does not parse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ge_test_util.h"

namespace {

TEST(GeRunaway, OneCommandPerRunThenTheListStops) {
  const char* limit = getenv("HM_GE_MAXCMDS");
  if (!limit || strcmp(limit, "1") != 0) GTEST_SKIP() << "needs HM_GE_MAXCMDS=1";
  ge_test_reset();
  GeListBuilder b(kListAt);
  b.cmd(0xEF, 1);
  b.cmd(0xEE, 2);
  b.end();
  s32 id = ge_enqueue(kListAt, 0x08170000, 0);
  EXPECT_EQ(g_ge_state.reg[0xEF], 1u);
  EXPECT_EQ(g_ge_state.reg[0xEE], 0u);
  EXPECT_EQ(g_ge_lists.count(id), 0u) << "stopped as a runaway and erased like an ended list";
}

// A limit that does not parse keeps the default instead of stopping every list at once.
TEST(GeRunaway, UnparsableLimitKeepsTheDefault) {
  const char* limit = getenv("HM_GE_MAXCMDS");
  if (!limit || strcmp(limit, "lots") != 0) GTEST_SKIP() << "needs HM_GE_MAXCMDS=lots";
  ge_test_reset();
  GeListBuilder b(kListAt);
  b.cmd(0xEF, 1);
  b.cmd(0xEE, 2);
  b.end();
  ge_enqueue(kListAt, 0x08170000, 0);
  EXPECT_EQ(g_ge_state.reg[0xEF], 1u);
  EXPECT_EQ(g_ge_state.reg[0xEE], 2u);
}

}  // namespace
