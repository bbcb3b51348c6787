// Waiting on semaphores, event flags and fixed pools with guest threads: queue
// order, stale entries, timeouts, deletion while waited on.
#include <gtest/gtest.h>

#include <vector>

#include "kernel_fixture.h"
#include "runtime/error_words.h"
#include "runtime/hle_args.h"

namespace {

using Waits = KernelTest;

// The first object of a kind, made by root before the scripts run.
u32 first_sema() { return g_semas.begin()->first; }
// Like first_sema, these must only run after root has created an object of that kind; on an empty
// map begin()->first is not valid.
u32 first_evf() { return g_evfs.begin()->first; }
u32 first_fpl() { return g_fpls.begin()->first; }

// Root sleeps 10 µs, so every spawned thread with a worse priority than root runs until it blocks;
// only then does root go on.
void settle(CpuContext* c) { sys(c, "sceKernelDelayThread", {10}); }

// The count starts at 0. B, queued behind A, must not take a single unit while A at the head still
// wants 2.
TEST_F(Waits, SemaphoreServesItsQueueInOrder) {
  g_scripts[1] = [](CpuContext* c) { ev("A " + hex(sys(c, "sceKernelWaitSema", {first_sema(), 2, 0}))); };
  g_scripts[2] = [](CpuContext* c) { ev("B " + hex(sys(c, "sceKernelWaitSema", {first_sema(), 1, 0}))); };
  run_root([](CpuContext* c) {
    u32 s = sys(c, "sceKernelCreateSema", {0, 0, 0, 5});
    spawn(c, "A", 1, 40);
    spawn(c, "B", 2, 40);
    settle(c);
    // The count becomes 1. B could use it but stays queued behind A, so root reads count 1.
    sys(c, "sceKernelSignalSema", {s, 1});  // A is first and wants 2: nobody
    settle(c);
    ev("count " + std::to_string(g_semas.at(s).count));
    // The count reaches 2 and A takes both, leaving 0. B's wait still outlasts this step.
    sys(c, "sceKernelSignalSema", {s, 1});  // A, not B
    settle(c);
    ev("count " + std::to_string(g_semas.at(s).count));
    // This unit goes to B, which reports after root's script ends, because B's priority of 40 is
    // worse than root's.
    sys(c, "sceKernelSignalSema", {s, 1});
  });
  EXPECT_EQ(events(), "count 1 A 0 count 0 B 0");
}

// A's refused self-deletion must not take it out of the semaphore's queue, nor leave a second
// entry behind.
TEST_F(Waits, ThreadRefusedItsOwnDeletionQueuesLikeAnyOther) {
  g_scripts[1] = [](CpuContext* c) {
    ev("self-delete " + hex(sys(c, "sceKernelDeleteThread", {g_current->uid})));
    ev("A " + hex(sys(c, "sceKernelWaitSema", {first_sema(), 1, 0})));
  };
  // With a timeout, so that a signal swallowed by a lost thread ends in one.
  g_scripts[2] = [](CpuContext* c) { ev("B " + hex(sys(c, "sceKernelWaitSema", {first_sema(), 1, gword(100000)}))); };
  run_root([](CpuContext* c) {
    u32 s = sys(c, "sceKernelCreateSema", {0, 0, 0, 5});
    spawn(c, "A", 1, 40);
    spawn(c, "B", 2, 40);
    settle(c);
    // Exactly two entries show that A queued once despite its failed self-delete.
    EXPECT_EQ(g_semas.at(s).waiters.size(), 2u);
    // The first unit goes to A, the head of the queue, so count stays 0.
    sys(c, "sceKernelSignalSema", {s, 1});
    settle(c);
    ev("count " + std::to_string(g_semas.at(s).count));
    sys(c, "sceKernelSignalSema", {s, 1});
  });
  EXPECT_EQ(events(), "self-delete 800201a4 A 0 count 0 B 0");
}

// A asks for 2 units, more than the count of 1 that is on hand, so it times out. Its entry must go
// with it, or B would queue behind a ghost.
TEST_F(Waits, TimedOutHeadWaiterLeavesNoEntryToHoldBackANewcomer) {
  g_scripts[1] = [](CpuContext* c) {
    u32 v0 = sys(c, "sceKernelWaitSema", {first_sema(), 2, gword(100)});
    ev("A " + hex(v0) + "@" + std::to_string(virtual_time_us()));
  };
  // A timeout so that a newcomer held back by a stale entry cannot wait for ever.
  g_scripts[2] = [](CpuContext* c) { ev("B " + hex(sys(c, "sceKernelWaitSema", {first_sema(), 1, gword(5000)}))); };
  run_root([](CpuContext* c) {
    u32 s = sys(c, "sceKernelCreateSema", {0, 0, 1, 1});
    spawn(c, "A", 1, 40);
    // A's 100 µs deadline passes during this 1000 µs sleep; the event records it at 101.
    sys(c, "sceKernelDelayThread", {1000});  // A times out meanwhile
    EXPECT_EQ(g_semas.at(s).waiters.size(), 0u);
    spawn(c, "B", 2, 40);
    settle(c);
    // B took the single unit straight away, so it did not wait behind a stale head.
    ev("count " + std::to_string(g_semas.at(s).count));
  });
  EXPECT_EQ(events(), "A 800201a8@101 B 0 count 0");
}

TEST_F(Waits, HeadWaiterThatLeavesLetsTheWaitersBehindItIn) {
  struct Case {
    const char* how;  // what root does to A; null: A times out
    const char* expected;
  };
  // Count 1; A waits for 5 with 200 µs, then B for 1 with 1000 µs.
  const Case cases[] = {
      {nullptr, "A 800201a8@201 B 0@201 count 0"},
      {"sceKernelTerminateThread", "B 0@12 count 0"},
      {"sceKernelTerminateDeleteThread", "B 0@12 count 0"},
      {"sceKernelStartThread", "A again B 0@12 count 0"},
  };
  // Each case gets fresh kernel state from its own SetUp and TearDown. runs_of_a is re-created per
  // case and captured by reference, so it survives a restart of A's script.
  for (const Case& k : cases) {
    SetUp();
    int runs_of_a = 0;
    g_scripts[1] = [&runs_of_a](CpuContext* c) {
      // A second run of this script only happens when sceKernelStartThread restarts A, which then
      // must not wait again.
      if (runs_of_a++ > 0) {
        ev("A again");  // started over while it waited
        return;
      }
      // A wants 5 units when only 1 exists, so only its leaving can release B.
      u32 v0 = sys(c, "sceKernelWaitSema", {first_sema(), 5, gword(200)});
      ev("A " + hex(v0) + "@" + std::to_string(virtual_time_us()));
    };
    g_scripts[2] = [](CpuContext* c) {
      u32 v0 = sys(c, "sceKernelWaitSema", {first_sema(), 1, gword(1000)});
      ev("B " + hex(v0) + "@" + std::to_string(virtual_time_us()));
    };
    run_root([&](CpuContext* c) {
      u32 s = sys(c, "sceKernelCreateSema", {0, 0, 1, 1});
      u32 a = spawn(c, "A", 1, 40);
      spawn(c, "B", 2, 40);
      settle(c);
      // Here A leaves at virtual time 12, after root's 10 µs settle. Example: once A is
      // terminated, B as the new head takes the single unit at once and reports @12, long before
      // its own 1000 µs timeout.
      if (k.how) sys(c, k.how, {a, 0, 0});
      // The 2000 µs sleep outlasts both timeouts, so every case has settled before root reads the
      // count.
      sys(c, "sceKernelDelayThread", {2000});
      ev("count " + std::to_string(g_semas.at(s).count));
    });
    EXPECT_EQ(events(), k.expected) << (k.how ? k.how : "time-out");
    TearDown();
  }
}

TEST_F(Waits, DeletingWakesValidWaitersInQueueOrder) {
  struct Case {
    const char* kind;
    const char* create;
    const char* remove;
    std::function<u32(CpuContext*)> wait;
  };
  const Case cases[] = {
      {"semaphore", "sceKernelCreateSema", "sceKernelDeleteSema",
       [](CpuContext* c) { return sys(c, "sceKernelWaitSema", {first_sema(), 1, 0}); }},
      {"event flag", "sceKernelCreateEventFlag", "sceKernelDeleteEventFlag",
       [](CpuContext* c) { return sys(c, "sceKernelWaitEventFlag", {first_evf(), 1, 0, 0, 0}); }},
  };
  for (const Case& k : cases) {
    SetUp();
    // All three scripts share one wait from the current case and print the thread's own name, so
    // the order of events shows the order of wake-ups.
    for (int i = 1; i <= 3; ++i) g_scripts[i] = [&](CpuContext* c) { ev(g_current->name + " " + hex(k.wait(c))); };
    run_root([&](CpuContext* c) {
      // Zero arguments leave the semaphore with count 0 and the flag with no bits, so all three
      // threads block.
      u32 obj = sys(c, k.create, {0, 0, 0, 0});
      spawn(c, "first", 1, 40);
      spawn(c, "second", 2, 40);
      spawn(c, "third", 3, 40);
      settle(c);
      // The three wake-ups run only after root's script ends, which is why "deleted" comes first.
      // Each waiter then returns the same code, in queue order.
      EXPECT_EQ(sys(c, k.remove, {obj}), 0u);
      ev("deleted");
    });
    EXPECT_EQ(events(), "deleted first 800201b5 second 800201b5 third 800201b5") << k.kind;
    TearDown();
  }
}

TEST_F(Waits, EventFlagWakersConsumeBitsInQueueOrder) {
  g_scripts[1] = [](CpuContext* c) {
    u32 out = gword(0);
    // A is queued first and wants both bits. Root's later read of bits 0 shows that A's wake took
    // all of them.
    u32 v0 = sys(c, "sceKernelWaitEventFlag", {first_evf(), 0x3, 0x20, out, 0});
    ev("A " + hex(v0) + " out " + hex(guest_read32(out)));
  };
  g_scripts[2] = [](CpuContext* c) {
    u32 out = gword(0xEE);
    // B's output word starts at 0xEE, so an unwritten pattern can be seen in the event.
    u32 v0 = sys(c, "sceKernelWaitEventFlag", {first_evf(), 0x1, 0x01, out, gword(500)});
    ev("B " + hex(v0) + " out " + hex(guest_read32(out)));
  };
  run_root([](CpuContext* c) {
    u32 f = sys(c, "sceKernelCreateEventFlag", {gstr("flag"), 0, 0, 0});
    spawn(c, "A", 1, 40);
    spawn(c, "B", 2, 40);
    settle(c);
    // Setting 0x3 satisfies both waiters as posted. Only A, at the head, is served, because the
    // bits are gone before B is considered.
    EXPECT_EQ(sys(c, "sceKernelSetEventFlag", {f, 0x3}), 0u);
    ev("bits " + hex(g_evfs.at(f).bits));
  });
  // B found nothing left and timed out without a pattern.
  EXPECT_EQ(events(), "bits 0 A 0 out 3 B 800201a8 out ee");
}

TEST_F(Waits, EventFlagWaitsThatCouldNeverEndAnswerAtOnce) {
  struct Case {
    const char* function;
    u32 wanted, mode, expected;
  };
  // The flag holds 0x1; every wait has a 1000 µs timeout.
  const Case cases[] = {
      {"sceKernelWaitEventFlag", 0, 0x01, kErrEvfIllegalPattern},    // "or" for no bits
      {"sceKernelWaitEventFlagCB", 0, 0x01, kErrEvfIllegalPattern},
      {"sceKernelWaitEventFlag", 0, 0x00, kErrEvfIllegalPattern},    // "and" for no bits
      {"sceKernelWaitEventFlag", 0x1, 0x02, kErrIllegalMode},
      {"sceKernelWaitEventFlagCB", 0x1, 0x40, kErrIllegalMode},
      {"sceKernelWaitEventFlagCB", 0x1, 0x31, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    // Time @0 in the expected event shows the call returned without blocking, although each call
    // carries a 1000 µs timeout.
    g_scripts[1] = [&](CpuContext* c) {
      u32 v0 = sys(c, k.function, {first_evf(), k.wanted, k.mode, 0, gword(1000)});
      ev(hex(v0) + "@" + std::to_string(virtual_time_us()));
    };
    run_root([](CpuContext* c) {
      // The flag starts holding 0x1, so the last case (wanted 0x1) is met on entry and returns 0.
      sys(c, "sceKernelCreateEventFlag", {0, 0, 0x1, 0});
      spawn(c, "waiter", 1, 40);
    });
    EXPECT_EQ(events(), hex(k.expected) + "@0") << k.function << " " << k.wanted << " " << k.mode;
    TearDown();
  }
}

// hi, with priority 10, runs as soon as it is spawned and blocks on bit 0x4. Root then keeps the
// CPU until the bit hi wants appears.
TEST_F(Waits, SettingBitsWakesABetterWaiterAtOnce) {
  g_scripts[1] = [](CpuContext* c) {
    ev("hi " + hex(sys(c, "sceKernelWaitEventFlag", {first_evf(), 0x4, 0x00, 0, 0})));
  };
  run_root([](CpuContext* c) {
    u32 f = sys(c, "sceKernelCreateEventFlag", {0, 0, 0, 0});
    spawn(c, "hi", 1, 10);
    sys(c, "sceKernelSetEventFlag", {f, 0x2});
    ev("still root");
    // This call satisfies hi, which preempts root inside the call, so "hi 0" lands between root's
    // two events.
    sys(c, "sceKernelSetEventFlag", {f, 0x4});
    ev("root again");
  });
  EXPECT_EQ(events(), "still root hi 0 root again");
}

TEST_F(Waits, FreeingFixedBlocksWakesOneWaiterPerBlockInQueueOrder) {
  struct Waiter {
    const char* name;
    u32 priority;     // all below root's, so they run when root settles
    bool terminated;  // its entry stays in the queue, stale
  };
  struct Case {
    const char* what;
    std::vector<Waiter> waiters;          // in the order they queue
    std::vector<std::vector<u32>> frees;  // blocks freed together, then root settles
    const char* expected;
  };
  // A pool of three 64-byte blocks, all taken by root first.
  const Case cases[] = {
      {"one block wakes only the first", {{"A", 40, false}, {"B", 40, false}}, {{1}, {0}},
       "A 0 block 40 freed B 0 block 0 freed"},
      {"queue order, not priority", {{"A", 45, false}, {"B", 41, false}}, {{0}, {1}},
       "A 0 block 0 freed B 0 block 40 freed"},
      {"two blocks wake two, the third waits", {{"A", 45, false}, {"B", 43, false}, {"C", 41, false}}, {{0, 1}, {2}},
       "B 0 block 0 A 0 block 40 freed C 0 block 80 freed"},
      {"a stale head entry is passed over", {{"A", 41, true}, {"B", 45, false}}, {{2}}, "B 0 block 80 freed"},
  };
  for (const Case& k : cases) {
    SetUp();
    // A timeout, so that a waiter nobody wakes ends and says so.
    for (size_t i = 1; i <= k.waiters.size(); ++i)
      g_scripts[i] = [](CpuContext* c) {
        u32 out = gword(0);
        // The 1000000 µs timeout only matters for a waiter nobody frees a block for.
        u32 v0 = sys(c, "sceKernelAllocateFpl", {first_fpl(), out, gword(1000000)});
        // This is the block's byte offset from the pool base, so blocks 0, 1 and 2 print as 0, 40
        // and 80. It is only printed when v0 is 0, since a failed call leaves out untouched.
        const u32 block = guest_read32(out) - g_fpls.begin()->second.base;
        ev(g_current->name + " " + hex(v0) + (v0 ? "" : " block " + hex(block)));
      };
    run_root([&](CpuContext* c) {
      u32 p = sys(c, "sceKernelCreateFpl", {gstr("pool"), 2, 0, 64, 3, 0});
      // Root takes all three blocks, so every spawned waiter must queue.
      for (int i = 0; i < 3; ++i) sys(c, "sceKernelTryAllocateFpl", {p, gword(0)});
      int script = 1;
      for (const Waiter& w : k.waiters) {
        // Settling after each spawn lets that waiter queue before the next one is created, so the
        // list order is the queue order whatever the priorities.
        u32 t = spawn(c, w.name, script++, w.priority);
        settle(c);
        // A terminated waiter's entry is left in the queue, stale. One freed block must then go
        // past it to the next live waiter.
        if (w.terminated) sys(c, "sceKernelTerminateThread", {t});
      }
      for (const std::vector<u32>& blocks : k.frees) {
        // Block b lies 64 × b bytes past the base. Example: freeing {0, 1} readies A and B
        // together; B, at 43, runs before A, at 45, and ends up with block 0, so A gets block 40.
        for (u32 b : blocks) sys(c, "sceKernelFreeFpl", {p, g_fpls.at(p).base + 64 * b});
        settle(c);
        ev("freed");
      }
    });
    EXPECT_EQ(events(), k.expected) << k.what;
    TearDown();
  }
}

TEST_F(Waits, DeletedFixedPoolLeavesItsWaitersToTheirTimeouts) {
  g_scripts[1] = [](CpuContext* c) {
    u32 v0 = sys(c, "sceKernelAllocateFpl", {first_fpl(), gword(0), gword(300)});
    ev("timed " + hex(v0) + "@" + std::to_string(virtual_time_us()));
  };
  g_scripts[2] = [](CpuContext* c) {
    ev("untimed " + hex(sys(c, "sceKernelAllocateFpl", {first_fpl(), gword(0), 0})));
  };
  run_root([](CpuContext* c) {
    u32 p = sys(c, "sceKernelCreateFpl", {0, 0, 0, 64, 1, 0});
    sys(c, "sceKernelTryAllocateFpl", {p, gword(0)});
    spawn(c, "timed", 1, 40);
    u32 u = spawn(c, "untimed", 2, 40);
    settle(c);
    // Deleting the pool returns 0 yet wakes neither waiter. The timed one ends only at its 300 µs
    // deadline, reporting @301.
    EXPECT_EQ(sys(c, "sceKernelDeleteFpl", {p}), 0u);
    EXPECT_EQ(g_blocks.size(), 2u + 4);  // root's two blocks and the waiters' four
    sys(c, "sceKernelDelayThread", {1000});
    // The untimed waiter is still blocked 1000 µs later. Root must remove it, or the run would
    // never finish.
    EXPECT_EQ(g_thread_by_uid.at(u)->state, THREAD_WAITING);
    sys(c, "sceKernelTerminateDeleteThread", {u});
  });
  EXPECT_EQ(events(), "timed 800201a8@301");
}

TEST_F(Waits, FixedPoolWaiterFindsThePoolGoneAfterAWakeUp) {
  g_scripts[1] = [](CpuContext* c) {
    ev("waiter " + hex(sys(c, "sceKernelAllocateFpl", {first_fpl(), gword(0), 0})));
  };
  run_root([](CpuContext* c) {
    u32 p = sys(c, "sceKernelCreateFpl", {0, 0, 0, 64, 1, 0});
    u32 out = gword(0);
    sys(c, "sceKernelTryAllocateFpl", {p, out});
    spawn(c, "waiter", 1, 40);
    settle(c);
    // The free only readies the waiter. It retries after root's script ends, by which time the
    // pool is deleted, hence the error event.
    sys(c, "sceKernelFreeFpl", {p, guest_read32(out)});  // wakes it; it retries later
    sys(c, "sceKernelDeleteFpl", {p});
  });
  EXPECT_EQ(events(), "waiter 800200cb");
}

TEST_F(Waits, TimeoutsExpireOnlyWhenNothingIsReadyOrTheClockIsRead) {
  g_scripts[1] = [](CpuContext* c) {
    // The waiter, at priority 20, runs first and blocks with a 50 µs deadline.
    u32 v0 = sys(c, "sceKernelWaitSema", {first_sema(), 1, gword(50)});
    ev("waiter " + hex(v0) + "@" + std::to_string(virtual_time_us()));
  };
  g_scripts[2] = [](CpuContext* c) {
    // Busy without reading the clock: the deadline passes unnoticed.
    g_now_us += 500;
    ev("busy");
  };
  run_root([](CpuContext* c) {
    sys(c, "sceKernelCreateSema", {0, 0, 0, 1});
    spawn(c, "waiter", 1, 20);
    spawn(c, "busy", 2, 40);
  });
  // Only when no thread is ready does the timeout fire. It reads the clock at 500, not 50, and
  // lands after "busy".
  EXPECT_EQ(events(), "busy waiter 800201a8@500");
}

}  // namespace
