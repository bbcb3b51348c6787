// Kernel functions that never wait, called from host code with no guest thread
// running: memory blocks, partition memory, module list, the objects' immediate
// paths and error words, sub-interrupt registration and the clock reads.
#include <gtest/gtest.h>

#include <array>
#include <ctime>

#include "host/window_state.h"
#include "kernel_fixture.h"
#include "runtime/error_words.h"
#include "runtime/fatal.h"
#include "runtime/hle_args.h"

namespace {

// Fixture whose single CpuContext is handed to every kernel call. No guest thread owns that
// context, so any call that would have to block is answered with kErrIllegalContext instead.
// KernelTest::SetUp runs before context_init, so each test starts from the base fixture's state
// with a freshly initialised context.
struct Objects : KernelTest {
  CpuContext ctx{};
  void SetUp() override {
    KernelTest::SetUp();
    context_init(&ctx);
  }
  // Sends the named function and its argument words through sys on the fixture's context and
  // returns the v0 word. A second result register, such as V1 for the wide system time, has to be
  // read from ctx afterwards.
  u32 call(const char* name, std::initializer_list<u32> args = {}) { return sys(&ctx, name, args); }
};

// Runs body while gtest captures stderr and returns the captured text. It is used both to compare
// log output and to silence the log lines of refused calls. body must not let an exception escape,
// or the capture is never ended; the exit test catches inside body for this reason.
std::string captured_stderr(const std::function<void()>& body) {
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStderr();
}

// --- memory blocks ---

struct BlockCase {
  const char* what;
  // Blocks placed with BLOCK_AT before the case runs and filled with 0xA5, so any byte the new
  // allocation touches is detected.
  std::vector<std::pair<u32, u32>> existing;  // fixed-address blocks: addr, size
  // at is the requested address and matters only for BLOCK_AT; the other types pass 0.
  u32 size, type, at;
  // 0 means the allocation must be refused.
  u32 expected;
};

// User memory spans 0x08800000 to 0x0A000000 (0x1800000 bytes), and low and high sizes are rounded
// up to 0x100. Trace of "low rounded past the gap": 0x201 rounds to 0x300, which does not fit the
// 0x200 gap at 0x08800100, so the block goes above the second block at 0x08800400. A high block
// ends at the top of the highest fitting gap: 1 byte becomes 0x100 placed at 0x0A000000 - 0x100 =
// 0x09FFFF00. BLOCK_AT keeps an unaligned address, and its end may touch a neighbour but not
// overlap it. Sizes whose rounding would wrap, such as 0xFFFFFF01, are refused, and type 7 behaves
// like BLOCK_LOW.
TEST_F(Objects, BlockAllocationFindsTheDocumentedPlace) {
  const BlockCase cases[] = {
      {"low 1 byte in empty memory", {}, 1, BLOCK_LOW, 0, 0x08800000},
      {"high 1 byte in empty memory", {}, 1, BLOCK_HIGH, 0, 0x09FFFF00},
      {"low fits the gap exactly", {{0x08800000, 0x100}, {0x08800300, 0x100}}, 0x200, BLOCK_LOW, 0, 0x08800100},
      {"low rounded past the gap", {{0x08800000, 0x100}, {0x08800300, 0x100}}, 0x201, BLOCK_LOW, 0, 0x08800400},
      {"high below a top block", {{0x09FFF800, 0x800}}, 0x1000, BLOCK_HIGH, 0, 0x09FFE800},
      {"high larger than user memory", {}, 0x1800100, BLOCK_HIGH, 0, 0},
      {"low of all user memory", {}, 0x1800000, BLOCK_LOW, 0, 0x08800000},
      {"low of more than user memory", {}, 0x1800001, BLOCK_LOW, 0, 0},
      {"low whose rounding would wrap", {}, 0xFFFFFF01, BLOCK_LOW, 0, 0},
      {"high whose rounding would wrap", {}, 0xFFFFFFFF, BLOCK_HIGH, 0, 0},
      {"at an unaligned address", {}, 0x20, BLOCK_AT, 0x08900010, 0x08900010},
      {"at an address below user memory", {}, 0x20, BLOCK_AT, 0x08700000, 0},
      {"at an address running past the end", {}, 0x200, BLOCK_AT, 0x09FFFF00, 0},
      {"at an address overlapping a block", {{0x08900000, 0x100}}, 0x20, BLOCK_AT, 0x089000F0, 0},
      {"at directly above a block", {{0x08900000, 0x100}}, 0x100, BLOCK_AT, 0x08900100, 0x08900100},
      {"at directly below a block", {{0x08900000, 0x100}}, 0x100, BLOCK_AT, 0x088FFF00, 0x088FFF00},
      {"at one byte into a block from below", {{0x08900000, 0x100}}, 0x100, BLOCK_AT, 0x088FFF01, 0},
      {"at on a block's last byte", {{0x08900000, 0x100}}, 1, BLOCK_AT, 0x089000FF, 0},
      {"at between two blocks exactly", {{0x08900000, 0x100}, {0x08900300, 0x100}}, 0x200, BLOCK_AT, 0x08900100,
       0x08900100},
      {"low directly above a block", {{0x08800000, 0x300}}, 0x100, BLOCK_LOW, 0, 0x08800300},
      {"low directly below a block", {{0x08800100, 0x100}}, 0x100, BLOCK_LOW, 0, 0x08800000},
      {"high directly below a block", {{0x09FFFF00, 0x100}}, 0x100, BLOCK_HIGH, 0, 0x09FFFE00},
      {"high directly above a block", {{0x09FFFE00, 0x100}}, 0x100, BLOCK_HIGH, 0, 0x09FFFF00},
      {"high fits the gap below a top block exactly", {{0x09FFFC00, 0x100}, {0x09FFFF00, 0x100}}, 0x200, BLOCK_HIGH,
       0, 0x09FFFD00},
      {"high rounded past that gap", {{0x09FFFC00, 0x100}, {0x09FFFF00, 0x100}}, 0x201, BLOCK_HIGH, 0, 0x09FFF900},
      {"any other type is low", {}, 1, 7, 0, 0x08800000},
  };
  // blocks_clear runs before each case so that the cases do not see one another's blocks.
  for (const BlockCase& k : cases) {
    blocks_clear();
    for (auto [addr, size] : k.existing) {
      // A neighbour that cannot be placed at its own address would make the whole case
      // meaningless, hence ASSERT rather than EXPECT.
      ASSERT_EQ(block_alloc(size, BLOCK_AT, addr, "x"), addr) << k.what;
      memset(guest_ptr(addr), 0xA5, size);
    }
    const u32 got = block_alloc(k.size, k.type, k.at, "new");
    EXPECT_EQ(got, k.expected) << k.what;
    // A neighbour keeps every byte; a new block that is not an image starts zeroed.
    for (auto [addr, size] : k.existing)
      for (u32 i = 0; i < size; ++i) ASSERT_EQ(*guest_ptr(addr + i), 0xA5) << k.what << " at +" << hex(i);
    // Refused allocations have nothing to check, and fixed-address blocks keep the old bytes, as
    // the next test shows. Only low and high blocks are checked for zeroes.
    if (got == 0 || k.type == BLOCK_AT) continue;
    for (const KernelBlock& b : g_blocks) {
      if (b.name != "new") continue;
      // b.size is the rounded size, so the zero check covers the whole 0x100-multiple block and
      // not just the requested bytes.
      for (u32 i = 0; i < b.size; ++i) ASSERT_EQ(*guest_ptr(b.addr + i), 0) << k.what << " at +" << hex(i);
    }
  }
}

// Size 0 still yields a 0x100 block, and a 0x20 BLOCK_AT block is also recorded as 0x100 even at
// an unaligned address. The low block clears the 0xAAAAAAAA left in its place, while the
// fixed-address block leaves 0xBBBBBBBB intact.
TEST_F(Objects, BlocksAreRoundedZeroedAndFixedAddressBlocksKeepTheirBytes) {
  guest_write32(0x08800000, 0xAAAAAAAA);
  guest_write32(0x08900010, 0xBBBBBBBB);
  EXPECT_EQ(block_alloc(0, BLOCK_LOW, 0, "zero"), 0x08800000u);
  EXPECT_EQ(guest_read32(0x08800000), 0u);
  EXPECT_EQ(block_alloc(0x20, BLOCK_AT, 0x08900010, "image"), 0x08900010u);
  EXPECT_EQ(guest_read32(0x08900010), 0xBBBBBBBBu);
  ASSERT_EQ(g_blocks.size(), 2u);
  EXPECT_EQ(g_blocks[0].size, 0x100u);
  EXPECT_EQ(g_blocks[1].size, 0x100u);
  EXPECT_EQ(g_blocks[1].name, "image");
  // Each block takes a uid from the one counter.
  EXPECT_EQ(g_blocks[0].uid, 0x1000u);
  EXPECT_EQ(g_blocks[1].uid, 0x1001u);
}

// Block a occupies 0x08800000-0x08800100 and b lands directly above it at 0x08800100.
TEST_F(Objects, RangeQueriesAndFreeingByAddressOrUid) {
  block_alloc(0x100, BLOCK_AT, 0x08800000, "a");
  u32 b = block_alloc(0x100, BLOCK_LOW, 0, "b");
  // block_range_free answers false for a range overlapping a block, for a range starting below
  // user memory and for a range running past 0x0A000000.
  EXPECT_FALSE(block_range_free(0x08800080, 0x10));
  EXPECT_TRUE(block_range_free(0x08800200, 0x100));
  EXPECT_FALSE(block_range_free(0x087FFF00, 0x100));
  EXPECT_FALSE(block_range_free(0x09FFFF80, 0x100));
  // block_first_fit reports the lowest fitting address without allocating anything.
  EXPECT_EQ(block_first_fit(0x100), 0x08800200u);
  EXPECT_EQ(g_blocks.size(), 2u);  // nothing allocated by the queries
  // Once a is freed, its 0x100 hole at the bottom becomes the first fit again.
  block_free(g_blocks[0].uid);
  EXPECT_EQ(block_first_fit(0x100), 0x08800000u);
  block_free(b);
  // An unknown uid is ignored; it neither fails nor removes anything.
  block_free(0x12345678);
  EXPECT_TRUE(g_blocks.empty());
}

TEST_F(Objects, PartitionMemoryFunctions) {
  // Arguments are partition, name pointer, placement type, size and address. The resulting 0x1000
  // block lies at the bottom of user memory.
  u32 uid = call("sceKernelAllocPartitionMemory", {2, gstr("heap"), BLOCK_LOW, 0x1000, 0});
  EXPECT_EQ(call("sceKernelGetBlockHeadAddr", {uid}), 0x08800000u);
  // An unknown uid gives head address 0.
  EXPECT_EQ(call("sceKernelGetBlockHeadAddr", {0x7777}), 0u);
  EXPECT_EQ(g_blocks[0].name, "heap");
  // 0x08800800 lies inside the heap block 0x08800000-0x08801000, so the fixed placement is
  // refused.
  EXPECT_EQ(call("sceKernelAllocPartitionMemory", {2, 0, BLOCK_AT, 0x100, 0x08800800}), kErrNoPartitionMemory);
  EXPECT_EQ(call("sceKernelTotalFreeMemSize"), 0x1800000u - 0x1000);
  // Freed by address as well as by uid.
  EXPECT_EQ(call("sceKernelFreePartitionMemory", {0x08800000}), 0u);
  // Freeing an address that no longer holds a block still answers 0.
  EXPECT_EQ(call("sceKernelFreePartitionMemory", {0x08800000}), 0u);
  EXPECT_EQ(call("sceKernelTotalFreeMemSize"), 0x1800000u);
  EXPECT_EQ(call("sceKernelMaxFreeMemSize"), 0x1800000u);
  // block_alloc is called directly here, bypassing the partition function, to shape the free
  // ranges.
  block_alloc(0x100, BLOCK_AT, 0x08800010, "gap");  // a 16-byte gap below, measured exactly
  block_alloc(0x100, BLOCK_AT, 0x09000000, "mid");
  // The largest free range is now 0x09000100-0x0A000000, which is 0xF00000 bytes. The 0x10-byte
  // hole below "gap" and the range between "gap" and "mid" are both smaller.
  EXPECT_EQ(call("sceKernelMaxFreeMemSize"), 0x0A000000u - 0x09000100);
  block_alloc(0x100, BLOCK_AT, 0x09C00000, "top");  // now the largest range lies between two blocks
  // "top" splits the upper range: 0x09000100-0x09C00000 is 0xBFFF00 bytes, more than
  // 0x09C00100-0x0A000000 at 0x3FFF00 or 0x08800110-0x09000000 at 0x7FFEF0.
  EXPECT_EQ(call("sceKernelMaxFreeMemSize"), 0x09C00000u - 0x09000100);
}

TEST_F(Objects, MemoryMapShowsFreeAndTakenRanges) {
  block_alloc(0x800, BLOCK_AT, 0x08800400, "pilha");
  // The map walks user memory in address order, printing a free line for each hole and a taken
  // line with the block name for each block. Sizes are given in KB. The last line shows 0x1800000
  // - 0xC00 bytes, which is 24576 - 3 = 24573 KB.
  std::string out = captured_stderr([] { dump_memory_map(); });
  EXPECT_EQ(out,
            "[mem]   livre   08800000-08800400 (     1 KB)\n"
            "[mem]   ocupado 08800400-08800c00 (     2 KB) pilha\n"
            "[mem]   livre   08800c00-0a000000 ( 24573 KB)\n");
}

// --- threads without running them ---

TEST_F(Objects, ThreadCreationTakesUidsAndBlocksAndAFailedOneKeepsNothing) {
  // Arguments are name, entry, priority, stack size and attributes. Stack size 0 becomes 4096. A
  // 0x100 TLS block is taken first at the top, 0x09FFFF00, and the stack is placed high just below
  // it at 0x09FFFF00 - 0x1000 = 0x09FFEF00.
  u32 uid = call("sceKernelCreateThread", {gstr("worker"), fn(1), 200, 0, 0x80000000});
  EXPECT_EQ(uid, 0x1000u);  // then the TLS block 0x1001 and the stack block 0x1002
  GuestThread* t = g_thread_by_uid.at(uid);
  EXPECT_EQ(t->state, THREAD_DORMANT);
  EXPECT_EQ(t->priority, 200u);  // stored without a range check
  EXPECT_EQ(t->stack_size, 4096u);
  EXPECT_EQ(t->attr, 0x80000000u);
  EXPECT_EQ(t->tls_addr, 0x09FFFF00u);
  EXPECT_EQ(t->stack_addr, 0x09FFEF00u);
  EXPECT_EQ(call("sceKernelTotalFreeMemSize"), 0x1800000u - 0x1000 - 0x100);

  // The 0x2000000 stack exceeds the whole of user memory, so creation fails after the thread uid
  // 0x1003 and the TLS uid 0x1004 have already been issued.
  EXPECT_EQ(call("sceKernelCreateThread", {gstr("huge"), fn(1), 30, 0x2000000, 0}), kErrNoMemory);
  EXPECT_EQ(g_threads.size(), 1u);
  EXPECT_EQ(call("sceKernelTotalFreeMemSize"), 0x1800000u - 0x1000 - 0x100);  // its TLS block went back
  // The failed thread used up a uid (and its TLS block one).
  EXPECT_EQ(call("sceKernelCreateSema", {0, 0, 0, 1}), 0x1005u);
}

TEST_F(Objects, ThreadListingShowsStatesWaitsAndTimeouts) {
  // alpha takes uids 0x1000 to 0x1002, thread, TLS and stack, so beta gets 0x1003.
  u32 a = call("sceKernelCreateThread", {gstr("alpha"), fn(1), 40, 0, 0});
  u32 b = call("sceKernelCreateThread", {gstr("beta"), fn(1), 50, 0, 0});
  GuestThread* tb = g_thread_by_uid.at(b);
  // The fields are set by hand so that every column of the listing shows a non-default value
  // without running the scheduler.
  tb->state = THREAD_WAITING;
  tb->wait_kind = WAIT_SEMA;
  tb->wait_obj = 0x1234;
  tb->wait_need = 2;
  tb->has_timeout = true;
  tb->deadline_us = 500;
  tb->suspended = true;
  tb->wakeup_count = 2;
  g_thread_by_uid.at(a)->ctx.gpr[R_RA] = 0x08801234;
  // Each thread gets one status line, to=-1 when there is no timeout, a +SUSP suffix when
  // suspended and wakeup-pending here from wakeup_count 2. A second pass then prints ra, sp, r4
  // and r5 from each thread's saved context.
  std::string out = captured_stderr([] { dump_threads(); });
  EXPECT_EQ(out,
            "---- threads (t=0 us)\n"
            "  alpha          uid=1000 prio=40 DORMANT wait=- obj=0 need=0 mode=0 to=-1\n"
            "  beta           uid=1003 prio=50 WAITING+SUSP wait=SEMA obj=1234 need=2 mode=0 to=500 wakeup-pending\n"
            "  alpha          ra=08801234 sp=00000000 r4=00000000 r5=00000000\n"
            "  beta           ra=00000000 sp=00000000 r4=00000000 r5=00000000\n");
}

TEST_F(Objects, NoRunningThreadMeansNoIdAndNoPriority) {
  // With no current thread, both the id and the priority read as 0.
  EXPECT_EQ(call("sceKernelGetThreadId"), 0u);
  EXPECT_EQ(call("sceKernelGetThreadCurrentPriority"), 0u);
  EXPECT_EQ(current_thread_context(), nullptr);
  EXPECT_EQ(run_scheduler(), 0);  // no thread at all
  call("sceKernelCreateThread", {gstr("idle"), fn(1), 40, 0, 0});
  EXPECT_EQ(run_scheduler(), 0);  // only a DORMANT one
}

// --- error words ---

TEST_F(Objects, UnknownUidsAnswerTheirErrorWordOrZero) {
  struct Case {
    const char* name;
    u32 expected;
  };
  const Case cases[] = {
      {"sceKernelDeleteSema", kErrUnknownUid},       {"sceKernelSignalSema", kErrUnknownUid},
      {"sceKernelWaitSema", kErrUnknownUid},         {"sceKernelWaitSemaCB", kErrUnknownUid},
      {"sceKernelDeleteEventFlag", kErrUnknownUid},  {"sceKernelSetEventFlag", kErrUnknownUid},
      {"sceKernelClearEventFlag", kErrUnknownUid},   {"sceKernelWaitEventFlag", kErrUnknownUid},
      {"sceKernelWaitEventFlagCB", kErrUnknownUid},  {"sceKernelReferEventFlagStatus", kErrUnknownUid},
      {"sceKernelSendMbx", kErrUnknownUid},          {"sceKernelPollMbx", kErrUnknownUid},
      {"sceKernelAllocateFpl", kErrUnknownUid},      {"sceKernelTryAllocateFpl", kErrUnknownUid},
      {"sceKernelFreeFpl", kErrUnknownUid},          {"sceKernelTryAllocateVpl", kErrUnknownUid},
      {"sceKernelStartThread", kErrUnknownUid},      {"sceKernelChangeThreadPriority", kErrUnknownUid},
      {"sceKernelTerminateThread", kErrUnknownUid},  {"sceKernelTerminateDeleteThread", kErrUnknownUid},
      {"sceKernelSuspendThread", kErrUnknownUid},    {"sceKernelResumeThread", kErrUnknownUid},
      {"sceKernelWakeupThread", kErrUnknownUid},     {"sceKernelWaitThreadEnd", kErrUnknownUid},
      {"sceKernelWaitThreadEndCB", kErrUnknownUid},  {"sceKernelGetModuleIdByAddress", kErrUnknownUid},
      {"sceKernelQueryModuleInfo", kErrUnknownUid},  {"sceKernelGetModuleId", kErrUnknownUid},
      {"sceKernelDeleteMbx", 0},                     {"sceKernelDeleteFpl", 0},
      {"sceKernelDeleteVpl", 0},                     {"sceKernelDeleteThread", 0},
      {"sceKernelFreeVpl", kErrNotVplBlock},
  };
  // Every function gets the same argument words. 0x4321 is a uid never issued here, and no module
  // is registered, so the module lookups fail too. The delete functions for message boxes, fixed
  // pools, variable pools and threads answer 0 even for an unknown uid. FreeVpl answers
  // kErrNotVplBlock because it looks up the address rather than the uid.
  for (const Case& k : cases) EXPECT_EQ(call(k.name, {0x4321, 0x08500000, 1, 0x08500000, 0}), k.expected) << k.name;
}

// --- objects' immediate paths ---

TEST_F(Objects, SemaphoreTakesAtOnceAndSignalsPastItsMaximum) {
  // Arguments are name, attributes, initial count and maximum, here 1 and 1.
  u32 s = call("sceKernelCreateSema", {gstr("s"), 0, 1, 1});
  // Signalling is not capped by the maximum: 1 + 3 gives 4.
  EXPECT_EQ(call("sceKernelSignalSema", {s, 3}), 0u);
  EXPECT_EQ(g_semas.at(s).count, 4);
  // A wait that the count covers succeeds at once and subtracts the whole amount.
  EXPECT_EQ(call("sceKernelWaitSema", {s, 4, 0}), 0u);
  EXPECT_EQ(g_semas.at(s).count, 0);
  // Waiting needs a thread: refused rather than blocking the host.
  captured_stderr([&] { EXPECT_EQ(call("sceKernelWaitSema", {s, 1, 0}), kErrIllegalContext); });
  // A second delete shows that the uid is gone.
  EXPECT_EQ(call("sceKernelDeleteSema", {s}), 0u);
  EXPECT_EQ(call("sceKernelDeleteSema", {s}), kErrUnknownUid);
}

TEST_F(Objects, EventFlagMatchTable) {
  // v0 0: a match; kErrIllegalContext: no match, so a wait (refused without a thread).
  struct Case {
    // mode bits: 0x01 makes the match any-bit instead of all-bits, 0x10 clears all bits on a match
    // and 0x20 clears only the wanted bits. Any other bit is refused.
    u32 bits, wanted, mode;
    u32 v0;
    u32 bits_after;
  };
  // Trace of the clear-pattern row: bits 0x7 with wanted 0x3 under all-bits mode match, and
  // clearing 0x3 leaves 0x4. A mode error is reported before a zero pattern, as the last row
  // shows.
  const Case cases[] = {
      {0x5, 0x4, 0x11, 0, 0x0},                      // or + clear all
      {0x5, 0x5, 0x00, 0, 0x5},                      // and
      {0x5, 0x7, 0x00, kErrIllegalContext, 0x5},     // and, one bit missing
      {0x5, 0x6, 0x01, 0, 0x5},                      // or
      {0x5, 0x2, 0x01, kErrIllegalContext, 0x5},     // or, nothing in common
      {0x0, 0x0, 0x00, kErrEvfIllegalPattern, 0x0},  // and for nothing
      {0xF, 0x0, 0x01, kErrEvfIllegalPattern, 0xF},  // or for nothing
      {0x7, 0x3, 0x20, 0, 0x4},                      // and + clear pattern
      {0x7, 0x3, 0x30, 0, 0x0},                      // both clears
      {0x7, 0x4, 0x31, 0, 0x0},                      // every known mode bit
      {0x7, 0x3, 0x02, kErrIllegalMode, 0x7},
      {0x7, 0x3, 0x08, kErrIllegalMode, 0x7},
      {0x7, 0x3, 0x121, kErrIllegalMode, 0x7},
      {0x7, 0x0, 0x40, kErrIllegalMode, 0x7},  // both wrong: the mode is named
  };
  testing::internal::CaptureStderr();  // the refused waits' log lines
  for (const Case& k : cases) {
    // Arguments are name, attributes, initial bits and options. A fresh flag for each row keeps
    // one row's clearing from affecting the next.
    u32 f = call("sceKernelCreateEventFlag", {0, 0, k.bits, 0});
    u32 out = gword(0xEEEEEEEE);
    u32 v0 = call("sceKernelWaitEventFlag", {f, k.wanted, k.mode, out, 0});
    EXPECT_EQ(v0, k.v0) << std::hex << k.bits << " " << k.wanted << " " << k.mode;
    // The out word receives the bits as they were before any clearing, and only on a match. On
    // refusal the marker is left untouched.
    EXPECT_EQ(guest_read32(out), k.v0 == 0 ? k.bits : 0xEEEEEEEEu);
    EXPECT_EQ(g_evfs.at(f).bits, k.bits_after) << std::hex << k.bits << " " << k.wanted << " " << k.mode;
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(Objects, EventFlagStatusWritesOnlyWhatFitsTheGivenSize) {
  // The initial bits are 0x30, and 0x200 is the attribute word.
  u32 f = call("sceKernelCreateEventFlag", {gstr("a-name-longer-than-thirty-one-characters"), 0x200, 0x30, 0});
  EXPECT_EQ(call("sceKernelSetEventFlag", {f, 0x1}), 0u);
  // Clearing keeps only the given bits: 0x31 & 0x11 = 0x11.
  EXPECT_EQ(call("sceKernelClearEventFlag", {f, 0x11}), 0u);
  // Record layout: the size word at 0 is left as the caller wrote it, the name at 4 takes 32 bytes
  // (31 characters and a NUL) and the attributes sit at 36. These are always written. The initial
  // bits at 40, the current bits at 44 and the word at 48 are written only when size covers the
  // end of each word.
  for (u32 size : {40u, 44u, 48u, 52u}) {  // every boundary of the record
    u32 rec = guest_alloc(64);
    for (u32 i = 0; i < 64; i += 4) guest_write32(rec + i, 0xCCCCCCCC);
    guest_write32(rec, size);
    EXPECT_EQ(call("sceKernelReferEventFlagStatus", {f, rec}), 0u);
    EXPECT_EQ(guest_read32(rec), size);
    EXPECT_EQ(guest_string(rec + 4, 32), "a-name-longer-than-thirty-one-c");
    EXPECT_EQ(guest_read32(rec + 36), 0x200u);
    EXPECT_EQ(guest_read32(rec + 40), size >= 44 ? 0x30u : 0xCCCCCCCCu);
    EXPECT_EQ(guest_read32(rec + 44), size >= 48 ? 0x11u : 0xCCCCCCCCu);
    EXPECT_EQ(guest_read32(rec + 48), size >= 52 ? 0u : 0xCCCCCCCCu);
  }
  // A null record pointer is accepted and answered with 0.
  EXPECT_EQ(call("sceKernelReferEventFlagStatus", {f, 0}), 0u);
}

TEST_F(Objects, MessageBoxIsFirstInFirstOut) {
  // Arguments are name, attributes and options. Messages are guest addresses.
  u32 m = call("sceKernelCreateMbx", {0, 0, 0});
  u32 out = gword(0x5555);
  // An empty box answers kErrMbxEmpty without writing the out word.
  EXPECT_EQ(call("sceKernelPollMbx", {m, out}), kErrMbxEmpty);
  EXPECT_EQ(guest_read32(out), 0x5555u);
  call("sceKernelSendMbx", {m, 0x08900000});
  call("sceKernelSendMbx", {m, 0x08900100});
  EXPECT_EQ(call("sceKernelPollMbx", {m, out}), 0u);
  EXPECT_EQ(guest_read32(out), 0x08900000u);
  EXPECT_EQ(call("sceKernelPollMbx", {m, out}), 0u);
  EXPECT_EQ(guest_read32(out), 0x08900100u);
  EXPECT_EQ(call("sceKernelDeleteMbx", {m}), 0u);
  EXPECT_EQ(call("sceKernelSendMbx", {m, 1}), kErrUnknownUid);
}

TEST_F(Objects, FixedPoolBlocksAndBounds) {
  // Arguments are name, partition, attributes, block size, count and options. A block size of 100
  // is rounded up to 128.
  u32 p = call("sceKernelCreateFpl", {gstr("pool"), 2, 0, 100, 3, 0});
  const FixedPool& pool = g_fpls.at(p);
  EXPECT_EQ(pool.block_size, 128u);
  // The backing block holds 3 × 128 = 384 bytes, rounded up to the 0x100 granule of 512.
  EXPECT_EQ(g_blocks.back().size, 512u);
  EXPECT_EQ(g_blocks.back().name, "pool");
  u32 out = gword(0);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(call("sceKernelTryAllocateFpl", {p, out}), 0u);
    // Slots are handed out in address order from the pool base.
    EXPECT_EQ(guest_read32(out), pool.base + i * 128);
  }
  EXPECT_EQ(call("sceKernelTryAllocateFpl", {p, out}), kErrNoMemory);
  // Addresses outside the pool free nothing and are not reported.
  EXPECT_EQ(call("sceKernelFreeFpl", {p, pool.base - 128}), 0u);
  EXPECT_EQ(call("sceKernelFreeFpl", {p, pool.base + 3 * 128}), 0u);
  EXPECT_EQ(call("sceKernelTryAllocateFpl", {p, out}), kErrNoMemory);
  // An address inside slot 1 (base + 133) frees that slot, so the next allocation returns base +
  // 128.
  EXPECT_EQ(call("sceKernelFreeFpl", {p, pool.base + 128 + 5}), 0u);
  EXPECT_EQ(call("sceKernelTryAllocateFpl", {p, out}), 0u);
  EXPECT_EQ(guest_read32(out), pool.base + 128);
  u32 blocks = static_cast<u32>(g_blocks.size());
  EXPECT_EQ(call("sceKernelDeleteFpl", {p}), 0u);
  // Deleting the pool frees its backing block.
  EXPECT_EQ(g_blocks.size(), blocks - 1);
}

TEST_F(Objects, FixedPoolSizesThatOverflowAreRefused) {
  struct Case {
    u32 block_size, count;
  };
  // Each product wraps to a small 32-bit number; a 64-bit one is far too large.
  const Case cases[] = {{0x40, 0x04000001}, {0x10000, 0x10001}, {0xFFFFFFF0, 1}, {0x80000000, 2}};
  for (const Case& k : cases) {
    EXPECT_EQ(call("sceKernelCreateFpl", {0, 0, 0, k.block_size, k.count, 0}), kErrNoMemory) << k.block_size;
    // A refused pool leaves neither a memory block nor a pool entry behind.
    EXPECT_TRUE(g_blocks.empty());
    EXPECT_TRUE(g_fpls.empty());
  }
}

TEST_F(Objects, FixedPoolOfBlockSizeZeroHandsOutItsBaseAndCountsFrees) {
  // Block size 0 with a count of 2. Each allocation returns the base itself, and the count still
  // limits how many can be outstanding.
  u32 p = call("sceKernelCreateFpl", {0, 0, 0, 0, 2, 0});
  u32 base = g_fpls.at(p).base;
  u32 out = gword(0);
  EXPECT_EQ(call("sceKernelTryAllocateFpl", {p, out}), 0u);
  EXPECT_EQ(call("sceKernelTryAllocateFpl", {p, out}), 0u);
  EXPECT_EQ(guest_read32(out), base);
  EXPECT_EQ(call("sceKernelTryAllocateFpl", {p, out}), kErrNoMemory);
  // Only the base itself counts as an address of this pool; base + 64 frees nothing.
  EXPECT_EQ(call("sceKernelFreeFpl", {p, base + 64}), 0u);  // not one of its addresses
  EXPECT_EQ(call("sceKernelTryAllocateFpl", {p, out}), kErrNoMemory);
  EXPECT_EQ(call("sceKernelFreeFpl", {p, base}), 0u);
  EXPECT_EQ(call("sceKernelTryAllocateFpl", {p, out}), 0u);
  // No huge block table for a pool that needs no memory.
  EXPECT_EQ(call("sceKernelCreateFpl", {0, 0, 0, 0, 0xFFFFFFFF, 0}), kErrNoMemory);
}

TEST_F(Objects, VariablePoolAllocationsComeFromUserMemory) {
  // Arguments are name, partition, attributes and size. The 0x10000 pool size reserves no block at
  // creation, so g_blocks[0] below is the allocation itself.
  u32 v = call("sceKernelCreateVpl", {gstr("vpl"), 2, 0, 0x10000});
  u32 out = gword(0);
  EXPECT_EQ(call("sceKernelTryAllocateVpl", {v, 100, out}), 0u);
  u32 addr = guest_read32(out);
  EXPECT_EQ(addr, 0x08800000u);
  // A 100-byte request takes a 256-byte block from user memory, named after the pool.
  EXPECT_EQ(g_blocks[0].size, 256u);
  EXPECT_EQ(g_blocks[0].name, "vpl");
  // Freeing needs the exact address that was handed out; addr + 4 is refused.
  EXPECT_EQ(call("sceKernelFreeVpl", {v, addr + 4}), kErrNotVplBlock);
  // A size that wraps with the header must not become a small block.
  EXPECT_EQ(call("sceKernelTryAllocateVpl", {v, 0xFFFFFFFC, out}), kErrNoPartitionMemory);
  // Deleting the pool keeps its allocations.
  EXPECT_EQ(call("sceKernelDeleteVpl", {v}), 0u);
  EXPECT_EQ(call("sceKernelTryAllocateVpl", {v, 100, out}), kErrUnknownUid);
  // Once the pool is deleted, freeing with uid 0 still finds the allocation by its address.
  EXPECT_EQ(call("sceKernelFreeVpl", {0, addr}), 0u);
  EXPECT_TRUE(g_blocks.empty());
  // The block is already gone, so the same address is now refused.
  EXPECT_EQ(call("sceKernelFreeVpl", {0, addr}), kErrNotVplBlock);
}

// --- modules, callbacks, accepted functions ---

TEST_F(Objects, ModuleListAndItsInformationRecord) {
  // The module covers 0x08804000 up to 0x08806000. The three sizes, the extra address and the name
  // reappear in the record checked below.
  u32 boot = register_module(0x08804000, 0x2000, 0x1000, 0x200, 0x100, 0x08810000,
                             "a-module-name-of-thirty-chars!");
  u32 other = register_module(0x08900000, 0x100, 0, 0, 0, 0, "other");
  // With no argument the call answers the first registered module.
  EXPECT_EQ(call("sceKernelGetModuleId"), boot);
  EXPECT_EQ(call("sceKernelGetModuleIdByAddress", {0x08805FFF}), boot);
  // The lookup covers the range from the start address up to, but not including, start + size.
  EXPECT_EQ(call("sceKernelGetModuleIdByAddress", {0x08806000}), kErrUnknownUid);
  EXPECT_EQ(call("sceKernelGetModuleIdByAddress", {0x08900000}), other);
  u32 rec = guest_alloc(128);
  for (u32 i = 0; i < 128; i += 4) guest_write32(rec + i, 0xCCCCCCCC);
  EXPECT_EQ(call("sceKernelQueryModuleInfo", {boot, rec}), 0u);
  // Expected words by byte offset; offset 0 holds the record size 96.
  const std::pair<u32, u32> words[] = {{0, 96},          {4, 1},           {8, 0x08804000}, {24, 0x2000},
                                       {40, 0x08804000}, {44, 0x08810000}, {48, 0x08804000}, {52, 0x1000},
                                       {56, 0x200},      {60, 0x100},      {64, 0}};
  for (auto [off, value] : words) EXPECT_EQ(guest_read32(rec + off), value) << off;
  // The name field starts at 68 and holds 27 characters, so its NUL lands at 95. The word at 96,
  // past the 96-byte record, keeps its marker.
  EXPECT_EQ(guest_string(rec + 68, 64), "a-module-name-of-thirty-cha");
  EXPECT_EQ(*guest_ptr(rec + 95), 0u);
  EXPECT_EQ(guest_read32(rec + 96), 0xCCCCCCCCu);
  unregister_module(boot);
  // After the first module is removed, the remaining one becomes the answer.
  EXPECT_EQ(call("sceKernelGetModuleId"), other);
}

TEST_F(Objects, CallbacksUseAUidAndAcceptedFunctionsAnswerTheirValue) {
  // Callbacks draw from the same uid counter as blocks, starting at 0x1000.
  EXPECT_EQ(call("sceKernelCreateCallback", {gstr("cb"), 0x08804000, 0}), 0x1000u);
  EXPECT_EQ(call("sceKernelCreateCallback", {0, 0, 0}), 0x1001u);
  for (const char* name : {"sceKernelDeleteCallback", "sceKernelCheckCallback", "sceKernelRegisterExitCallback",
                           "sceKernelSetCompiledSdkVersion", "sceKernelSetCompiledSdkVersion395",
                           "sceKernelSetCompilerVersion", "sceKernelCpuResumeIntr", "sceKernelPowerTick",
                           "sceKernelChangeCurrentThreadAttr"})
    EXPECT_EQ(call(name, {1, 2}), 0u) << name;
  // This answers 1, unlike the functions above, which answer 0.
  EXPECT_EQ(call("sceKernelCpuSuspendIntr"), 1u);
}

TEST_F(Objects, WallClockRecordsHaveSaneFields) {
  u32 rec = guest_alloc(16);
  // Year at 0, month at 2, day at 4 and hour at 6, as the next test confirms. The halfword at 10
  // is at most 60, and the word at 12 is a whole multiple of 1000.
  EXPECT_EQ(call("sceRtcGetCurrentClock", {rec, 0}), 0u);
  EXPECT_GE(guest_read16(rec), 2024);
  EXPECT_GE(guest_read16(rec + 2), 1);
  EXPECT_LE(guest_read16(rec + 2), 12);
  EXPECT_LE(guest_read16(rec + 10), 60);
  EXPECT_EQ(guest_read32(rec + 12) % 1000, 0u);
  EXPECT_EQ(call("sceRtcGetCurrentClockLocalTime", {rec}), 0u);
  EXPECT_GE(guest_read16(rec + 4), 1);
}

// The date and hour are the host's: universal time for the plain clock, local
// time for the other, with the month counted from 1.
TEST_F(Objects, WallClockRecordsCarryTheHostsDate) {
  struct Case {
    const char* name;
    bool local;
  };
  const Case cases[] = {{"sceRtcGetCurrentClock", false}, {"sceRtcGetCurrentClockLocalTime", true}};
  const u32 rec = guest_alloc(16);
  for (const Case& k : cases) {
    // Reads the host clock the way the call under test is expected to: gmtime for the plain clock
    // and localtime for the local one. tm_year is converted to a full year and tm_mon is counted
    // from 1.
    auto host_now = [&k] {
      const std::time_t t = std::time(nullptr);
      const std::tm tm = k.local ? *std::localtime(&t) : *std::gmtime(&t);
      return std::array<int, 4>{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour};
    };
    // Read again when the hour turned during the call.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::array<int, 4> before = host_now();
      ASSERT_EQ(call(k.name, {rec}), 0u);
      // If the host hour changed during the call, the comparison would be unreliable, so the read
      // is retried. After three changed attempts nothing is asserted.
      if (host_now() != before) continue;
      const std::array<int, 4> got = {guest_read16(rec), guest_read16(rec + 2), guest_read16(rec + 4),
                                      guest_read16(rec + 6)};
      EXPECT_EQ(got, before) << k.name;
      break;
    }
  }
}

// --- sub-interrupt registration ---

TEST_F(Objects, OnlyTheVerticalBlankInterruptIsAccepted) {
  // Arguments are interrupt number, sub-interrupt number, handler and handler argument. Interrupt
  // 31 answers 0 but stores nothing.
  EXPECT_EQ(call("sceKernelRegisterSubIntrHandler", {31, 0, fn(1), 5}), 0u);
  EXPECT_TRUE(g_subintr.empty());
  // Entries are keyed by the sub-interrupt number and start disabled.
  EXPECT_EQ(call("sceKernelRegisterSubIntrHandler", {30, 2, fn(1), 5}), 0u);
  EXPECT_FALSE(g_subintr.at(2).enabled);
  EXPECT_EQ(call("sceKernelEnableSubIntr", {30, 2}), 0u);
  // Enabling a missing entry answers 0 and does not create one.
  EXPECT_EQ(call("sceKernelEnableSubIntr", {30, 3}), 0u);  // no such entry
  EXPECT_TRUE(g_subintr.at(2).enabled);
  EXPECT_EQ(g_subintr.count(3), 0u);
  // Calls naming interrupt 31 are ignored, so entry 2 stays enabled.
  EXPECT_EQ(call("sceKernelDisableSubIntr", {31, 2}), 0u);
  EXPECT_TRUE(g_subintr.at(2).enabled);
  // Registering again replaces the entry, disabled.
  EXPECT_EQ(call("sceKernelRegisterSubIntrHandler", {30, 2, fn(2), 6}), 0u);
  EXPECT_FALSE(g_subintr.at(2).enabled);
  EXPECT_EQ(g_subintr.at(2).arg, 6u);
  // Release with interrupt 31 also leaves the entry in place.
  EXPECT_EQ(call("sceKernelReleaseSubIntrHandler", {31, 2}), 0u);
  EXPECT_EQ(g_subintr.size(), 1u);
  EXPECT_EQ(call("sceKernelReleaseSubIntrHandler", {30, 2}), 0u);
  EXPECT_TRUE(g_subintr.empty());
}

// --- clock reads with no thread running ---

TEST_F(Objects, ClockReadsAdvanceOneMicrosecondEach) {
  // Each clock read advances virtual time by one microsecond before reading it, so the first read
  // returns 1.
  EXPECT_EQ(call("sceKernelGetSystemTimeLow"), 1u);
  ctx.gpr[R_V1] = 0xFFFF;
  EXPECT_EQ(call("sceKernelGetSystemTimeWide"), 2u);
  // The wide read puts the high half in V1, overwriting the 0xFFFF placed there.
  EXPECT_EQ(ctx.gpr[R_V1], 0u);
  // kernel_reset puts virtual time back to 0 before the tick read.
  kernel_reset();
  u32 tick = gword(0);
  EXPECT_EQ(call("sceRtcGetCurrentTick", {tick}), 0u);
  u64 value = guest_read32(tick) | static_cast<u64>(guest_read32(tick + 4)) << 32;
  // The tick equals the fixed offset 62135596800000000 plus the one microsecond this read
  // advanced.
  EXPECT_EQ(value, 62135596800000001ULL);
  EXPECT_EQ(virtual_time_us(), 1u);
}

TEST_F(Objects, VcountIsTimeOverThePeriodAndHandlesTheDueBlank) {
  // kVblankPeriodUs is 16683 here, so the first blank is due at 16683.
  g_now_us = 16681;
  u64 frames = current_frame();
  // The read first advances time to 16682, which is not yet due, so the count stays 0.
  EXPECT_EQ(call("sceDisplayGetVcount"), 0u);  // 16682
  EXPECT_EQ(current_frame(), frames);
  // At 16683 the blank falls due during the read and is processed before the count is returned.
  EXPECT_EQ(call("sceDisplayGetVcount"), 1u);  // 16683: due, processed at once
  EXPECT_EQ(current_frame(), frames + 1);
  EXPECT_EQ(g_next_vblank_us, 2 * kVblankPeriodUs);
  g_now_us = 599;
  // The next blank is pushed far away so that the 600 µs reached by this read triggers no blank.
  g_next_vblank_us = 1000000;
  EXPECT_EQ(call("sceDisplayGetAccumulatedHcount"), 10u);
}

TEST_F(Objects, SystemTimeReadsProcessBlanksOnlyWhenAPeriodLate) {
  // The read moves time to one microsecond past the due blank, which is less than a full period
  // late, so it is left for later.
  g_now_us = kVblankPeriodUs;  // the blank at 16683 is due but not late
  u64 frames = current_frame();
  EXPECT_EQ(call("sceKernelGetSystemTimeLow"), kVblankPeriodUs + 1);
  EXPECT_EQ(current_frame(), frames);
  g_now_us = 2 * kVblankPeriodUs - 1;
  // At 2 × period the blank due at one period is a full period late, which triggers processing of
  // the due blanks: the one at P and the one at 2P.
  EXPECT_EQ(call("sceKernelGetSystemTimeLow"), 2 * kVblankPeriodUs);
  EXPECT_EQ(current_frame(), frames + 2);  // both overdue blanks, one step each
  EXPECT_EQ(g_next_vblank_us, 3 * kVblankPeriodUs);
}

// --- exit paths without a thread ---

struct ExitCalled {
  // Carries the exit code out of the exit path as an exception, so the test process keeps running.
  int code;
};

TEST_F(Objects, ExitGameEndsTheProgramWithCodeZero) {
  // The observer throws in place of ending the program. It is cleared once the capture ends so
  // that later tests get the normal exit path.
  g_exit_observer = [](int code) { throw ExitCalled{code}; };
  // -1 remains if the exit path never reaches the observer.
  int code = -1;
  std::string err = captured_stderr([&] {
    try {
      call("sceKernelExitGame");
    } catch (const ExitCalled& e) {
      code = e.code;
    }
  });
  g_exit_observer = nullptr;
  EXPECT_EQ(code, 0);
  // The exit path logs the function name on stderr.
  EXPECT_NE(err.find("[run] sceKernelExitGame\n"), std::string::npos);
}

TEST_F(Objects, EndingOrWaitingWithoutAThreadIsRefused) {
  testing::internal::CaptureStderr();
  // Each of these would end or block the current thread, so without one every call is refused.
  for (const char* name : {"sceKernelExitThread", "sceKernelExitDeleteThread", "sceKernelSleepThread",
                           "sceKernelDelayThread", "sceKernelDelayThreadCB", "sceDisplayWaitVblankStartCB"})
    EXPECT_EQ(call(name, {10}), kErrIllegalContext) << name;
  // delay_current without a running thread does not add its 100 µs.
  delay_current(100);
  testing::internal::GetCapturedStderr();
  // Refused calls advance no time.
  EXPECT_EQ(virtual_time_us(), 1u);  // only the delay's own microsecond
}

}  // namespace
