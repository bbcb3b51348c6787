// Guest threads on host coroutines: choice and preemption, virtual time and the
// vertical blank, delays, sleeps, thread ends, deletion, suspension, priorities
// and routines called from host code.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "host/window_state.h"
#include "kernel_fixture.h"
#include "runtime/error_words.h"
#include "runtime/hle_args.h"
#include "runtime/hooks.h"

namespace {

using Threads = KernelTest;

// Index of s0 in the gpr array under MIPS register numbering. Tests plant a value there to check
// that refused calls and nested routines leave it as it was.
constexpr int R_S0 = 16;

// The thread's own name as the tests record it.
std::string me(CpuContext* c) {
  // Matches by the address of each thread's ctx, so only contexts that live inside a GuestThread
  // are named; any other context records "?".
  for (GuestThread* t : g_threads)
    if (&t->ctx == c) return t->name;
  return "?";
}

// Checks the state run_root gives the first thread: priority 32, a 0x40000-byte stack with SP 64
// bytes below its top, ra at 0x08800000 and k0 holding the TLS address. The id and priority
// syscalls must agree with the thread record.
TEST_F(Threads, RootThreadIsPriority32WithItsStackAndStartRegisters) {
  run_root([](CpuContext* c) {
    GuestThread* t = g_current;
    EXPECT_EQ(c, current_thread_context());
    EXPECT_EQ(t->name, "root");
    EXPECT_EQ(t->priority, 32u);
    EXPECT_EQ(t->stack_size, 0x40000u);
    EXPECT_EQ(c->gpr[R_SP], t->stack_addr + 0x40000 - 64);
    EXPECT_EQ(c->gpr[R_RA], 0x08800000u);
    EXPECT_EQ(c->gpr[R_K0], t->tls_addr);
    EXPECT_EQ(sys(c, "sceKernelGetThreadId"), t->uid);
    EXPECT_EQ(sys(c, "sceKernelGetThreadCurrentPriority"), 32u);
    ev("root");
  });
  EXPECT_EQ(events(), "root");
  // Once run_root returns there is no running thread, so the lookup yields null.
  EXPECT_EQ(current_thread_context(), nullptr);
}

// The 20-byte argument (nineteen characters plus the terminating zero) is copied into a 32-byte
// slot under the top of the child's 4096-byte stack. a1 points at the copy, a0 holds the length,
// and SP sits 64 bytes below the copy.
TEST_F(Threads, StartArgumentsAreCopiedBelowTheStackTop) {
  g_scripts[1] = [](CpuContext* c) {
    GuestThread* t = g_current;
    u32 top = t->stack_addr + 4096;
    EXPECT_EQ(c->gpr[R_A0], 20u);
    EXPECT_EQ(c->gpr[R_A1], top - 32);
    EXPECT_EQ(c->gpr[R_SP], top - 32 - 64);
    EXPECT_EQ(guest_string(c->gpr[R_A1], 64), "nineteen characters");
    EXPECT_EQ(c->gpr[R_GP], 0x08812345u);
    ev("child");
  };
  run_root([](CpuContext* c) {
    g_current->gp = 0x08812345;  // handed on to the threads it starts
    // create leaves the thread dormant until sceKernelStartThread hands it the length and the
    // guest string.
    u32 uid = create(c, "child", 1, 20, 0);
    EXPECT_EQ(sys(c, "sceKernelStartThread", {uid, 20, gstr("nineteen characters")}), 0u);
  });
  EXPECT_EQ(events(), "child");
}

// A lower value is better. A thread made ready while root (32) runs takes over at once only if it
// is strictly better. Otherwise it waits until root ends, then runs by value and by ready order.
// In the last case B (8) runs as soon as it is started, and C (119) runs before A (200).
TEST_F(Threads, ChoiceFollowsPriorityThenReadyOrder) {
  struct Case {
    const char* what;
    u32 prio_a, prio_b, prio_c;
    const char* expected;
  };
  // Root (32) starts A, B, C in that order and records "root" before it ends.
  const Case cases[] = {
      {"equal priorities run in ready order", 40, 40, 40, "root A B C"},
      {"lower value first", 50, 45, 40, "root C B A"},
      {"better than the starter preempts at once", 20, 40, 40, "A root B C"},
      {"equal to the starter waits", 32, 32, 40, "root A B C"},
      {"priority 200 is still chosen, last", 200, 8, 119, "B root C A"},
  };
  for (const Case& k : cases) {
    // Each case resets the fixture by hand, so threads, scripts, events and virtual time do not
    // carry from one case into the next. The TearDown call at the end pairs with it.
    SetUp();
    for (int i = 1; i <= 3; ++i) g_scripts[i] = [](CpuContext* c) { ev(me(c)); };
    run_root([&](CpuContext* c) {
      spawn(c, "A", 1, k.prio_a);
      spawn(c, "B", 2, k.prio_b);
      spawn(c, "C", 3, k.prio_c);
      ev("root");
    });
    EXPECT_EQ(events(), k.expected) << k.what;
    TearDown();
  }
}

// Both levels are worse than root's 32, so W and its peers run after root ends, W first. "hi"
// preempts W at once. After hi returns, W goes on ahead of P1: a preempted thread keeps the head
// of its level. In the first case 0x20 equals root's 32, but root has already ended.
TEST_F(Threads, PreemptedThreadKeepsItsPlaceAtTheHeadOfItsLevel) {
  struct Case {
    u32 level, better;
    int peers;
    const char* expected;
  };
  // Root starts W, then its peers at W's level; W starts "hi", which returns at once.
  const Case cases[] = {
      {0x21, 0x20, 1, "W1 hi W2 P1"},
      {40, 10, 2, "W1 hi W2 P1 P2"},
  };
  for (const Case& k : cases) {
    SetUp();
    g_scripts[1] = [](CpuContext* c) { ev(me(c)); };
    // Capturing k by reference holds because the script runs inside run_root in the same loop
    // pass.
    g_scripts[2] = [&](CpuContext* c) {
      ev("W1");
      spawn(c, "hi", 1, k.better);
      ev("W2");
    };
    run_root([&](CpuContext* c) {
      spawn(c, "W", 2, k.level);
      const char* const peers[] = {"P1", "P2"};
      for (int i = 0; i < k.peers; ++i) spawn(c, peers[i], 1, k.level);
    });
    EXPECT_EQ(events(), k.expected) << k.level;
    TearDown();
  }
}

// A zero delay puts root behind every ready thread, even one at 100, which is far worse than
// root's 32.
TEST_F(Threads, DelayOfZeroLetsEveryReadyThreadRunFirst) {
  g_scripts[1] = [](CpuContext* c) { ev("low"); };
  run_root([](CpuContext* c) {
    spawn(c, "low", 1, 100);
    ev("before");
    EXPECT_EQ(sys(c, "sceKernelDelayThread", {0}), 0u);
    ev("after");
  });
  EXPECT_EQ(events(), "before low after");
}

// The waiter (20) runs when spawned and blocks at time 0. Root's delay then leaves no thread
// ready, so the idle scheduler jumps straight from blank to blank and then to the delay's end.
TEST_F(Threads, IdleSchedulerJumpsToTheNextBlankOrDeadline) {
  g_scripts[1] = [](CpuContext* c) {
    // Root created the only semaphore before spawning the waiter, so the first map entry is its
    // uid.
    u32 s = g_semas.begin()->first;
    ev("wait@" + std::to_string(virtual_time_us()));
    EXPECT_EQ(sys(c, "sceKernelWaitSema", {s, 1, 0}), 0u);
    ev("got@" + std::to_string(virtual_time_us()));
  };
  u64 frames = current_frame();
  run_root([](CpuContext* c) {
    u32 s = sys(c, "sceKernelCreateSema", {0, 0, 0, 1});
    spawn(c, "waiter", 1, 20);
    EXPECT_EQ(sys(c, "sceKernelDelayThread", {40000}), 0u);
    ev("root@" + std::to_string(virtual_time_us()));
    sys(c, "sceKernelSignalSema", {s, 1});
  });
  // The delay starts at 1 µs: blanks at 16683 and 33366, then its deadline.
  EXPECT_EQ(events(), "wait@0 root@40001 got@40001");
  EXPECT_EQ(current_frame(), frames + 2);
  // Two blanks have passed, so the next falls at three periods, after the 40001 deadline.
  EXPECT_EQ(g_next_vblank_us, 3 * kVblankPeriodUs);
}

// sceKernelDelayThreadCB moves virtual time by exactly the request (0 to 100), and so does the
// host-side delay_current (100 to 150). sceKernelDelayThread of zero still adds one microsecond
// (150 to 151).
TEST_F(Threads, DelayCBHasNoExtraMicrosecondAndHostDelayNone) {
  run_root([](CpuContext* c) {
    EXPECT_EQ(sys(c, "sceKernelDelayThreadCB", {100}), 0u);
    ev(std::to_string(virtual_time_us()));
    delay_current(50);
    ev(std::to_string(virtual_time_us()));
    sys(c, "sceKernelDelayThread", {0});
    ev(std::to_string(virtual_time_us()));
  });
  EXPECT_EQ(events(), "100 150 151");
}

// Handlers for sub-numbers 5 and 1 of interrupt 30 are enabled. Here 1 runs before 5 although 5
// was registered first. Each handler gets its sub-number in a0 and its registered argument in a1.
// Both blank waiters wake after the handlers, and the waiter (20) runs before root (32).
TEST_F(Threads, VerticalBlankRunsPresentThenHandlersThenWakesWaiters) {
  g_scripts[1] = [](CpuContext* c) {
    ev("handler" + hex(c->gpr[R_A0]) + " arg" + hex(c->gpr[R_A1]) + " frame" + std::to_string(current_frame()));
    // v0 carries the handler's result back.
    c->gpr[R_V0] = 0;
  };
  g_scripts[2] = [](CpuContext* c) {
    EXPECT_EQ(sys(c, "sceDisplayWaitVblankStartCB"), 0u);
    ev("waiter frame" + std::to_string(current_frame()));
  };
  u64 base = current_frame();
  g_scripts[3] = [](CpuContext* c) { ev("bad handler"); };
  run_root([base](CpuContext* c) {
    sys(c, "sceKernelRegisterSubIntrHandler", {30, 5, fn(1), 0x55});
    sys(c, "sceKernelRegisterSubIntrHandler", {30, 1, fn(1), 0x11});
    sys(c, "sceKernelRegisterSubIntrHandler", {30, 3, fn(3), 0x33});  // never enabled
    sys(c, "sceKernelEnableSubIntr", {30, 5});
    sys(c, "sceKernelEnableSubIntr", {30, 1});
    spawn(c, "waiter", 2, 20);
    // Frame numbers below count from the test's start.
    ev("root waits, base " + std::to_string(current_frame() - base));
    sys(c, "sceDisplayWaitVblankStartCB");
    sys(c, "sceKernelReleaseSubIntrHandler", {30, 1});
    sys(c, "sceKernelReleaseSubIntrHandler", {30, 5});
  });
  // The handlers and the woken waiter all see the first frame after the baseline.
  std::string f = std::to_string(base + 1);
  EXPECT_EQ(events(), "root waits, base 0 handler1 arg11 frame" + f + " handler5 arg55 frame" + f + " waiter frame" + f);
}

// No other thread exists, so the loops can end only when a clock read finds a blank due. The first
// frame change shows at the read that returns two periods, and by then two blanks have been
// handled together. After that, the blank at three periods is handled at the read that reaches it.
TEST_F(Threads, PollingTheSystemTimeProcessesTwoBlanksOnceAPeriodLate) {
  u64 base = current_frame();
  run_root([base](CpuContext* c) {
    u32 t = 0;
    while (current_frame() == base) t = sys(c, "sceKernelGetSystemTimeLow");
    // t is the last value read, the time at which both blanks were handled.
    EXPECT_EQ(t, 2 * kVblankPeriodUs);
    EXPECT_EQ(current_frame(), base + 2);
    while (current_frame() == base + 2) t = sys(c, "sceDisplayGetVcount");
    EXPECT_EQ(virtual_time_us(), 3 * kVblankPeriodUs);  // due processes at once
    EXPECT_EQ(t, 3u);
  });
}

// The waiter (10) blocks on the blank. With time one microsecond short of it, root's vcount read
// reaches the blank, wakes the better waiter and lets it run before the read returns.
TEST_F(Threads, ClockReadThatFindsABlankWakesAndYieldsToABetterWaiter) {
  g_scripts[1] = [](CpuContext* c) {
    sys(c, "sceDisplayWaitVblankStartCB");
    ev("waiter@" + std::to_string(virtual_time_us()));
  };
  run_root([](CpuContext* c) {
    spawn(c, "waiter", 1, 10);
    // Setting time directly, rather than delaying, gives no other thread a turn before the read.
    g_now_us = kVblankPeriodUs - 1;
    u32 v = sys(c, "sceDisplayGetVcount");  // switches to the waiter before answering
    ev("root vcount " + std::to_string(v));
  });
  EXPECT_EQ(events(), "waiter@16683 root vcount 1");
}

// A thread can end by returning, by an explicit exit or by termination. sceKernelWaitThreadEnd
// returns the end status, at once when the thread is already DORMANT. The event string stays empty
// because sceKernelExitThread never returns to the script.
TEST_F(Threads, ThreadEndsAndTheirWaiters) {
  g_scripts[1] = [](CpuContext* c) {
    sys(c, "sceKernelDelayThread", {100});
    c->gpr[R_V0] = 5;  // the thread function's result is its exit status
  };
  g_scripts[2] = [](CpuContext* c) { sys(c, "sceKernelSleepThread"); };
  g_scripts[3] = [](CpuContext* c) {
    sys(c, "sceKernelExitThread", {7});
    ev("after exit");
  };
  run_root([](CpuContext* c) {
    u32 a = spawn(c, "returns", 1, 40);
    EXPECT_EQ(sys(c, "sceKernelWaitThreadEnd", {a, 0}), 5u);
    EXPECT_EQ(g_thread_by_uid.at(a)->state, THREAD_DORMANT);
    EXPECT_EQ(sys(c, "sceKernelWaitThreadEndCB", {a, 0}), 5u);  // DORMANT: at once
    u32 b = spawn(c, "sleeper", 2, 40);
    // The sleeper (40) is worse than root, so root delays to let it reach its sleep before
    // terminating it.
    sys(c, "sceKernelDelayThread", {10});
    EXPECT_EQ(sys(c, "sceKernelTerminateThread", {b}), 0u);
    EXPECT_EQ(sys(c, "sceKernelWaitThreadEnd", {b, 0}), kErrThreadTerminated);
    u32 e = spawn(c, "exits", 3, 40);
    EXPECT_EQ(sys(c, "sceKernelWaitThreadEnd", {e, 0}), 7u);
    // A DORMANT thread starts again from its entry.
    EXPECT_EQ(start(c, e), 0u);
    EXPECT_EQ(sys(c, "sceKernelWaitThreadEnd", {e, 0}), 7u);
  });
  EXPECT_EQ(events(), "");
}

// The target starts its delay at 0 and, with sceKernelDelayThread's extra microsecond, ends at
// 501. A 300 µs timeout expires first, exactly at 300, and the timeout word reads 0. "800201a8" is
// kErrWaitTimeout, since only that value gets " left" appended.
TEST_F(Threads, ThreadEndWaitsHonourTheirTimeout) {
  struct Case {
    const char* function;
    u32 timeout;  // 0: no timeout word
    const char* expected;
  };
  // The target returns 7 after a delay of 500 µs.
  const Case cases[] = {
      {"sceKernelWaitThreadEnd", 300, "800201a8@300 left 0"},
      {"sceKernelWaitThreadEndCB", 300, "800201a8@300 left 0"},
      {"sceKernelWaitThreadEnd", 0, "7@501"},
      {"sceKernelWaitThreadEndCB", 2000, "7@501"},
  };
  for (const Case& k : cases) {
    SetUp();
    g_scripts[1] = [](CpuContext* c) {
      sys(c, "sceKernelDelayThread", {500});
      c->gpr[R_V0] = 7;
    };
    run_root([&](CpuContext* c) {
      u32 t = spawn(c, "target", 1, 40);
      // A word address of 0 gives the wait no timeout; otherwise gword places the timeout in guest
      // memory.
      u32 word = k.timeout ? gword(k.timeout) : 0;
      u32 v0 = sys(c, k.function, {t, word});
      std::string what = hex(v0) + "@" + std::to_string(virtual_time_us());
      if (v0 == kErrWaitTimeout) what += " left " + hex(guest_read32(word));
      ev(what);
      sys(c, "sceKernelDelayThread", {1000});  // the target ends before root does
    });
    EXPECT_EQ(events(), k.expected) << k.function << " " << k.timeout;
    TearDown();
  }
}

// The watcher blocks on the sleeper's end. sceKernelTerminateDeleteThread wakes it with a status
// and removes the sleeper's uid.
TEST_F(Threads, TerminatedWaiterIsWokenWithItsStatus) {
  g_scripts[1] = [](CpuContext* c) { sys(c, "sceKernelSleepThread"); };
  g_scripts[2] = [](CpuContext* c) {
    // g_threads holds root at index 0 and then each thread in spawn order.
    u32 target = g_threads[1]->uid;
    ev("end " + hex(sys(c, "sceKernelWaitThreadEnd", {target, 0})));
  };
  run_root([](CpuContext* c) {
    u32 s = spawn(c, "sleeper", 1, 40);
    spawn(c, "watcher", 2, 40);
    sys(c, "sceKernelDelayThread", {10});
    EXPECT_EQ(sys(c, "sceKernelTerminateDeleteThread", {s}), 0u);
    EXPECT_EQ(g_thread_by_uid.count(s), 0u);
  });
  EXPECT_EQ(events(), "end 800201ac");
}

// Every operation aimed at the caller's own uid is refused without side effects. Deletion gives
// kErrNotDormant because the caller is running. s0, the state, the suspension flag and the uid
// entry show nothing changed.
TEST_F(Threads, CallerCannotRestartTerminateOrAwaitItself) {
  run_root([](CpuContext* c) {
    u32 self = g_current->uid;
    c->gpr[R_S0] = 0x1234;
    EXPECT_EQ(sys(c, "sceKernelStartThread", {self, 0, 0}), kErrNotOnSelf);
    EXPECT_EQ(sys(c, "sceKernelTerminateThread", {self}), kErrNotOnSelf);
    EXPECT_EQ(sys(c, "sceKernelTerminateDeleteThread", {self}), kErrNotOnSelf);
    EXPECT_EQ(sys(c, "sceKernelWaitThreadEnd", {self, 0}), kErrNotOnSelf);
    EXPECT_EQ(sys(c, "sceKernelSuspendThread", {self}), kErrNotOnSelf);
    EXPECT_EQ(sys(c, "sceKernelDeleteThread", {self}), kErrNotDormant);
    EXPECT_EQ(c->gpr[R_S0], 0x1234u);
    EXPECT_EQ(g_current->state, THREAD_RUNNING);
    EXPECT_FALSE(g_current->suspended);
    EXPECT_EQ(g_thread_by_uid.count(self), 1u);
    ev("still here");
  });
  EXPECT_EQ(events(), "still here");
}

// The sleeper (40) has only been started and has not run, so root's two wake-ups are stored in
// wakeup_count. When it runs at 1 µs, its first two sleeps each spend one and return at once; the
// third blocks until 1001.
TEST_F(Threads, WakeupsAreCounted) {
  g_scripts[1] = [](CpuContext* c) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(sys(c, "sceKernelSleepThread"), 0u);
      ev("woke" + std::to_string(i) + "@" + std::to_string(virtual_time_us()));
    }
  };
  run_root([](CpuContext* c) {
    u32 s = create(c, "sleeper", 1, 40);
    start(c, s);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(sys(c, "sceKernelWakeupThread", {s}), 0u);
    EXPECT_EQ(g_thread_by_uid.at(s)->wakeup_count, 2u);
    sys(c, "sceKernelDelayThread", {1000});  // two sleeps return at once, the third is real
    ev("root wakes it");
    sys(c, "sceKernelWakeupThread", {s});
    sys(c, "sceKernelWakeupThread", {s});  // spare: a lost wake-up must not leave it asleep for ever
  });
  EXPECT_EQ(events(), "woke0@1 woke1@1 root wakes it woke2@1001");
}

// Wake-ups left unspent when a thread ends do not carry over into its next run.
TEST_F(Threads, AStartedThreadForgetsTheWakeupsOfItsLastRun) {
  // Static so the capture-free script can reach it. It is reset because a static survives repeated
  // runs of the test.
  static int runs;
  runs = 0;
  g_scripts[1] = [](CpuContext* c) {
    if (runs++ == 0) return;  // the first run ends with two wake-ups unspent
    EXPECT_EQ(sys(c, "sceKernelSleepThread"), 0u);
    ev("woke");
  };
  run_root([](CpuContext* c) {
    u32 s = create(c, "sleeper", 1, 40);
    start(c, s);
    for (int i = 0; i < 2; ++i) sys(c, "sceKernelWakeupThread", {s});
    // The delay lets the first run return, leaving the thread DORMANT for the restart.
    sys(c, "sceKernelDelayThread", {10});
    EXPECT_EQ(g_thread_by_uid.at(s)->state, THREAD_DORMANT);
    start(c, s);
    sys(c, "sceKernelDelayThread", {1000});
    ev("root wakes it");
    sys(c, "sceKernelWakeupThread", {s});
  });
  EXPECT_EQ(events(), "root wakes it woke") << "the second run's sleep waited for the next wake-up";
}

// A (20) preempts root when spawned; its self-suspension is refused with 80020197, and it runs on
// into its sleep. B, suspended while new, is freed by its start and preempts root. Waking the
// suspended A leaves it READY yet unchosen; the resume lets it run before root.
TEST_F(Threads, SuspensionHoldsAThreadUntilResumed) {
  g_scripts[1] = [](CpuContext* c) {
    // The caller itself is refused and runs on.
    ev("A suspends itself " + hex(sys(c, "sceKernelSuspendThread", {g_current->uid})));
    ev(g_current->suspended ? "A suspended" : "A runs on");
    sys(c, "sceKernelSleepThread");
    ev("A resumed");
  };
  g_scripts[2] = [](CpuContext* c) { ev("B"); };
  run_root([](CpuContext* c) {
    u32 a = spawn(c, "A", 1, 20);
    u32 b = create(c, "B", 2, 20);
    EXPECT_EQ(sys(c, "sceKernelSuspendThread", {b}), 0u);
    start(c, b);  // starting clears the suspension
    ev("root");
    EXPECT_EQ(sys(c, "sceKernelSuspendThread", {a}), 0u);
    sys(c, "sceKernelWakeupThread", {a});  // READY, but not chosen while suspended
    sys(c, "sceKernelDelayThread", {10});
    EXPECT_TRUE(g_thread_by_uid.at(a)->suspended);
    EXPECT_EQ(g_thread_by_uid.at(a)->state, THREAD_READY);
    EXPECT_EQ(sys(c, "sceKernelResumeThread", {a}), 0u);  // better: runs at once
    ev("root end");
  });
  EXPECT_EQ(events(), "A suspends itself 80020197 A runs on B root A resumed root end");
}

// Root ends while A is READY but suspended. The scheduler returns without running it, so both
// threads remain listed.
TEST_F(Threads, SchedulerEndsWhenOnlySuspendedThreadsAreReady) {
  g_scripts[1] = [](CpuContext* c) { ev("never"); };
  run_root([](CpuContext* c) {
    u32 a = spawn(c, "A", 1, 40);
    sys(c, "sceKernelSuspendThread", {a});
  });
  EXPECT_EQ(events(), "");
  EXPECT_EQ(g_threads.size(), 2u);
}

// The other thread is only created, so no change makes it run. Values 8 and 119 are accepted; 7
// and 120 are refused with kErrIllegalPriority and the old value kept. A uid of 0 names the
// caller, which ends at 60.
TEST_F(Threads, PriorityChanges) {
  struct Case {
    u32 uid_is_self, priority;
    u32 expected;
  };
  const Case cases[] = {{1, 0, 0}, {0, 7, kErrIllegalPriority}, {0, 120, kErrIllegalPriority},
                        {0, 8, 0}, {0, 119, 0},                 {1, 60, 0}};
  run_root([&](CpuContext* c) {
    u32 other = create(c, "other", 1, 50);
    testing::internal::CaptureStderr();
    for (const Case& k : cases) {
      u32 before = g_thread_by_uid.at(other)->priority;
      u32 v0 = sys(c, "sceKernelChangeThreadPriority", {k.uid_is_self ? 0 : other, k.priority});
      EXPECT_EQ(v0, k.expected) << k.priority;
      if (!k.uid_is_self) {
        EXPECT_EQ(g_thread_by_uid.at(other)->priority, v0 ? before : k.priority);
      }
    }
    EXPECT_EQ(g_current->priority, 60u);
    // ra is set so that the refusal line can be checked for the caller's return address.
    c->gpr[R_RA] = 0x08801000;
    // The cases gave two refusals; these four bring the total to six.
    for (int i = 0; i < 4; ++i) sys(c, "sceKernelChangeThreadPriority", {other, 200});
    std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // Each refusal line contains this word once, so the count is the number of lines.
    for (size_t p = err.find("recusado"); p != std::string::npos; p = err.find("recusado", p + 1)) ++lines;
    EXPECT_EQ(lines, 5u);  // the sixth refusal is silent
    EXPECT_NE(err.find("[kernel] ChangeThreadPriority(other, 0xc8) recusado: prioridade invalida (ra=08801000)\n"),
              std::string::npos)
        << err;
  });
}

// Raising other from 50 to 10 makes it better than root (32), so it runs before root's next
// record.
TEST_F(Threads, RaisingAnotherThreadAbovePreempts) {
  g_scripts[1] = [](CpuContext* c) { ev("other"); };
  run_root([](CpuContext* c) {
    u32 o = spawn(c, "other", 1, 50);
    ev("root");
    sys(c, "sceKernelChangeThreadPriority", {o, 10});
    ev("root end");
  });
  EXPECT_EQ(events(), "root other root end");
}

// W is made ready while root (32) runs, after P1 and P2 (32) and Q (40) became
// ready: at root's level it waits behind root, P1 and P2 and never preempts;
// one level better it runs at once.
TEST_F(Threads, ThreadMadeReadyAtTheRunnersLevelWaitsItsTurn) {
  enum How { kWakeup, kSignal, kResume, kRaise };
  struct Case {
    const char* what;
    How how;
    u32 level;
    const char* expected;
  };
  // At 32, W joins root's level behind P1 and P2 and ahead of Q at 40. At 31 it runs before root's
  // next record.
  const char* const behind = "act root P1 P2 W Q";
  const char* const ahead = "act W root P1 P2 Q";
  const Case cases[] = {
      {"woken from a sleep", kWakeup, 32, behind},
      {"woken by a semaphore signal", kSignal, 32, behind},
      {"resumed after a wake-up while suspended", kResume, 32, behind},
      {"raised from 40 to the runner's level", kRaise, 32, behind},
      {"woken from a sleep, better", kWakeup, 31, ahead},
      {"woken by a semaphore signal, better", kSignal, 31, ahead},
      {"resumed, better", kResume, 31, ahead},
      {"raised from 40 above the runner", kRaise, 31, ahead},
  };
  for (const Case& k : cases) {
    SetUp();
    g_scripts[1] = [&](CpuContext* c) {
      if (k.how == kSignal) sys(c, "sceKernelWaitSema", {g_semas.begin()->first, 1, 0});
      if (k.how == kWakeup || k.how == kResume) sys(c, "sceKernelSleepThread");
      ev("W");
    };
    g_scripts[2] = [](CpuContext* c) { ev(me(c)); };
    run_root([&](CpuContext* c) {
      u32 sema = sys(c, "sceKernelCreateSema", {0, 0, 0, 1});
      u32 w = 0;
      if (k.how != kRaise) {
        w = spawn(c, "W", 1, k.level);
        sys(c, "sceKernelDelayThread", {0});  // W reaches its wait
        // W is suspended mid-sleep, so the later wake-up makes it READY but holds it.
        if (k.how == kResume) sys(c, "sceKernelSuspendThread", {w});
      }
      spawn(c, "Q", 2, 40);
      spawn(c, "P1", 2, 32);
      spawn(c, "P2", 2, 32);
      // Spawned at 40, W waits behind Q until the raise moves it.
      if (k.how == kRaise) w = spawn(c, "W", 1, 40);
      if (k.how == kResume) sys(c, "sceKernelWakeupThread", {w});  // READY, held by the suspension
      ev("act");
      switch (k.how) {
        case kWakeup: EXPECT_EQ(sys(c, "sceKernelWakeupThread", {w}), 0u); break;
        case kSignal: EXPECT_EQ(sys(c, "sceKernelSignalSema", {sema, 1}), 0u); break;
        case kResume: EXPECT_EQ(sys(c, "sceKernelResumeThread", {w}), 0u); break;
        case kRaise: EXPECT_EQ(sys(c, "sceKernelChangeThreadPriority", {w, k.level}), 0u); break;
      }
      ev("root");
    });
    EXPECT_EQ(events(), k.expected) << k.what;
    TearDown();
  }
}

// W has been READY (held by a suspension, or at level 40) since before root's
// last wake-up, so its ready number is older than root's: brought to root's
// level it still does not preempt; one level better it does.
TEST_F(Threads, ThreadReadySinceBeforeTheRunnerWokeDoesNotPreemptAtItsLevel) {
  // In the resume cases W's level is set while it is held, and the resume is the act. In the raise
  // cases W is resumed at 40 and the raise is the act. Either way W was READY before root's zero
  // delay.
  struct Case {
    bool resume;  // else raised
    u32 level;
    const char* expected;
  };
  const Case cases[] = {
      {true, 32, "act root W"},
      {false, 32, "act root W"},
      {true, 31, "act W root"},
      {false, 31, "act W root"},
  };
  for (const Case& k : cases) {
    SetUp();
    g_scripts[1] = [](CpuContext* c) { ev(me(c)); };
    run_root([&](CpuContext* c) {
      u32 w = spawn(c, "W", 1, 40);
      sys(c, "sceKernelSuspendThread", {w});
      if (k.resume) sys(c, "sceKernelChangeThreadPriority", {w, k.level});
      sys(c, "sceKernelDelayThread", {0});  // root is READY again, after W
      if (!k.resume) sys(c, "sceKernelResumeThread", {w});
      ev("act");
      if (k.resume)
        EXPECT_EQ(sys(c, "sceKernelResumeThread", {w}), 0u);
      else
        EXPECT_EQ(sys(c, "sceKernelChangeThreadPriority", {w, k.level}), 0u);
      ev("root");
    });
    EXPECT_EQ(events(), k.expected) << (k.resume ? "resumed at " : "raised to ") << k.level;
    TearDown();
  }
}

// Only a never-started or ended thread is deleted, and free memory returns to its earlier amount.
// Otherwise kErrNotDormant leaves the thread alive. A watcher (20) then awaits its end, and root's
// wake-up frees the sleeping target, so each kept thread ends with status 0.
TEST_F(Threads, OnlyADormantThreadIsDeleted) {
  struct Case {
    const char* what;
    std::function<u32(CpuContext*)> target;  // made by root
    u32 expected;
    const char* events;
  };
  const Case cases[] = {
      {"the running caller", [](CpuContext*) { return g_current->uid; }, kErrNotDormant, "caller runs on"},
      {"a ready thread", [](CpuContext* c) { return spawn(c, "other", 1, 40); }, kErrNotDormant, "other ran end 0"},
      {"a waiting thread",
       [](CpuContext* c) {
         u32 t = spawn(c, "other", 2, 40);
         // The delay lets the target (40) reach its sleep.
         sys(c, "sceKernelDelayThread", {10});
         return t;
       },
       kErrNotDormant, "other woke end 0"},
      {"a new thread", [](CpuContext* c) { return create(c, "other", 1, 40); }, 0, ""},
      {"an ended thread",
       [](CpuContext* c) {
         u32 t = spawn(c, "other", 1, 40);
         // The delay lets the target (40) run and end, leaving it DORMANT.
         sys(c, "sceKernelDelayThread", {10});
         return t;
       },
       0, "other ran"},
  };
  for (const Case& k : cases) {
    SetUp();
    g_scripts[1] = [](CpuContext* c) { ev("other ran"); };
    g_scripts[2] = [](CpuContext* c) {
      sys(c, "sceKernelSleepThread");
      ev("other woke");
    };
    g_scripts[3] = [](CpuContext* c) {
      u32 other = g_threads[1]->uid;
      ev("end " + hex(sys(c, "sceKernelWaitThreadEnd", {other, 0})));
    };
    run_root([&](CpuContext* c) {
      u32 free_before = sys(c, "sceKernelTotalFreeMemSize");
      u32 t = k.target(c);
      EXPECT_EQ(sys(c, "sceKernelDeleteThread", {t}), k.expected);
      EXPECT_EQ(g_thread_by_uid.count(t), k.expected == 0 ? 0u : 1u);
      if (k.expected == 0) {
        EXPECT_EQ(sys(c, "sceKernelTotalFreeMemSize"), free_before);
        return;
      }
      if (!g_thread_by_uid.count(t)) return;  // wrongly deleted: reported above
      if (t == g_current->uid) {
        sys(c, "sceKernelDelayThread", {10});  // its delays still end
        ev("caller runs on");
        return;
      }
      spawn(c, "watcher", 3, 20);  // waits for the end of the thread that stayed
      sys(c, "sceKernelWakeupThread", {t});
    });
    EXPECT_EQ(events(), k.events) << k.what;
    TearDown();
  }
}

// The goner (10) preempts root when spawned and exits and deletes itself. Its uid is gone and
// waiting on it gives kErrUnknownUid, yet free memory stays 0x1000 + 0x100 lower.
TEST_F(Threads, ExitDeleteKeepsTheStackBlock) {
  g_scripts[1] = [](CpuContext* c) {
    sys(c, "sceKernelExitDeleteThread", {3});
    ev("never");
  };
  run_root([](CpuContext* c) {
    u32 before = sys(c, "sceKernelTotalFreeMemSize");
    u32 t = spawn(c, "goner", 1, 10);
    EXPECT_EQ(g_thread_by_uid.count(t), 0u);
    EXPECT_EQ(sys(c, "sceKernelTotalFreeMemSize"), before - 0x1000 - 0x100);
    EXPECT_EQ(sys(c, "sceKernelWaitThreadEnd", {t, 0}), kErrUnknownUid);
  });
  EXPECT_EQ(events(), "");
}

// With no thread ready, the blank runs the handler from the idle scheduler with no current thread.
// The thread id is 0, the wait is refused instead of blocking, and the refusal is logged.
TEST_F(Threads, HandlerOfTheIdleSchedulerCannotWait) {
  g_scripts[1] = [](CpuContext* c) {
    u32 s = g_semas.begin()->first;
    ev("handler " + hex(sys(c, "sceKernelWaitSema", {s, 1, 0})) + " thread " + hex(sys(c, "sceKernelGetThreadId")));
  };
  run_root([](CpuContext* c) {
    sys(c, "sceKernelCreateSema", {0, 0, 0, 1});
    sys(c, "sceKernelRegisterSubIntrHandler", {30, 0, fn(1), 0});
    sys(c, "sceKernelEnableSubIntr", {30, 0});
    testing::internal::CaptureStderr();
    sys(c, "sceKernelDelayThread", {20000});  // one blank in the idle scheduler
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("sceKernelWaitSema"), std::string::npos) << err;
    sys(c, "sceKernelReleaseSubIntrHandler", {30, 0});
  });
  EXPECT_EQ(events(), "handler 80020064 thread 0");
}

// The read runs the blank on root. The handler wakes the better sleeper (10), but no switch
// happens inside it, and a delay there gives kErrIllegalContext.
TEST_F(Threads, HandlerRunOnAThreadStackDoesNotPreemptOrSwitch) {
  g_scripts[1] = [](CpuContext* c) {
    // Waking a better thread from a handler must not switch away mid-blank.
    sys(c, "sceKernelWakeupThread", {g_threads[1]->uid});
    // Records 1 when the handler runs on root.
    ev("handler on " + std::to_string(sys(c, "sceKernelGetThreadId") == g_threads[0]->uid));
    EXPECT_EQ(sys(c, "sceKernelDelayThread", {5}), kErrIllegalContext);
  };
  g_scripts[2] = [](CpuContext* c) {
    sys(c, "sceKernelSleepThread");
    ev("sleeper");
  };
  run_root([](CpuContext* c) {
    spawn(c, "sleeper", 2, 10);
    sys(c, "sceKernelRegisterSubIntrHandler", {30, 0, fn(1), 0});
    sys(c, "sceKernelEnableSubIntr", {30, 0});
    g_now_us = kVblankPeriodUs - 1;
    testing::internal::CaptureStderr();
    sys(c, "sceDisplayGetVcount");  // due: the blank runs here, on this thread's stack
    testing::internal::GetCapturedStderr();
    ev("root after read");
    sys(c, "sceKernelReleaseSubIntrHandler", {30, 0});
  });
  // The sleeper runs once the handlers are done, before the read answers.
  EXPECT_EQ(events(), "handler on 1 sleeper root after read");
}

// From a handler, suspending the thread it runs on succeeds with 0. Root runs on with the flag
// set, stops at its delay and is not chosen when the delay ends. B's later delay ends, B resumes
// root, and root, being better, runs before "B end".
TEST_F(Threads, HandlerSuspendsTheThreadItRunsOnWhichStopsAtItsNextSwitch) {
  g_scripts[1] = [](CpuContext* c) {
    ev("handler " + hex(sys(c, "sceKernelSuspendThread", {sys(c, "sceKernelGetThreadId")})));
  };
  g_scripts[2] = [](CpuContext* c) {
    sys(c, "sceKernelDelayThread", {100});  // root's delay ends first
    ev("B resumes root");
    sys(c, "sceKernelResumeThread", {g_threads[0]->uid});
    ev("B end");
  };
  run_root([](CpuContext* c) {
    spawn(c, "B", 2, 40);  // worse than root: runs only while root cannot
    sys(c, "sceKernelRegisterSubIntrHandler", {30, 0, fn(1), 0});
    sys(c, "sceKernelEnableSubIntr", {30, 0});
    g_now_us = kVblankPeriodUs - 1;
    sys(c, "sceDisplayGetVcount");  // due: the blank runs here, on root's stack
    sys(c, "sceKernelReleaseSubIntrHandler", {30, 0});
    ev(std::string("root runs on") + (g_current->suspended ? " suspended" : ""));
    sys(c, "sceKernelDelayThread", {10});  // its delay ends, but it is not chosen until resumed
    ev("root resumed");
  });
  EXPECT_EQ(events(), "handler 0 root runs on suspended B resumes root root resumed B end");
}

// The outer routine lowers SP, sets s0 and calls the inner one. The inner sees the lowered SP and
// overwrites s0, yet the outer gets its own s0 back. A second call leaves g_intr_ctx byte for byte
// as it was after the first.
TEST_F(Threads, NestedRoutinesLeaveTheRoutineContextAsBeforeExceptV0) {
  g_scripts[1] = [](CpuContext* c) {
    ev("outer sp " + hex(c->gpr[R_SP]));
    c->gpr[R_SP] -= 0x40;
    c->gpr[R_S0] = 0xAAAA;
    u32 inner = call_guest_routine(fn(2), 9, 0, 0, 0);
    ev("inner gave " + hex(inner) + " s0 " + hex(c->gpr[R_S0]) + " sp " + hex(c->gpr[R_SP]));
    c->gpr[R_SP] += 0x40;
    c->gpr[R_V0] = 0x77;
  };
  g_scripts[2] = [](CpuContext* c) {
    ev("inner a0 " + hex(c->gpr[R_A0]) + " sp " + hex(c->gpr[R_SP]));
    c->gpr[R_S0] = 0xBBBB;
    c->gpr[R_V0] = 0x99;
  };
  // The gp given here, 0x08888888, is the one the checks below expect routines to run with.
  register_module(0x08804000, 0x100, 0, 0, 0, 0x08888888, "boot");
  CpuContext before{};
  testing::internal::CaptureStderr();
  u32 first = call_guest_routine(fn(1), 1, 2, 3, 4);
  before = g_intr_ctx;
  u32 again = call_guest_routine(fn(1), 1, 2, 3, 4);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, 0x77u);
  EXPECT_EQ(again, 0x77u);
  EXPECT_EQ(memcmp(&before, &g_intr_ctx, sizeof before), 0);
  EXPECT_EQ(g_intr_ctx.gpr[R_V0], 0x77u);
  EXPECT_EQ(g_intr_ctx.gpr[R_S0], 0u);  // the routine's own registers do not persist
  EXPECT_EQ(g_intr_ctx.gpr[R_GP], 0x08888888u);
  // SP lies 0x7FC0 above the routine stack's base, 0x09FF8000.
  u32 stack = g_intr_ctx.gpr[R_SP] - 0x7FC0;
  EXPECT_EQ(stack, 0x09FF8000u);
  std::string sp = hex(stack + 0x7FC0), low = hex(stack + 0x7FC0 - 0x40);
  EXPECT_EQ(events(), "outer sp " + sp + " inner a0 9 sp " + low + " inner gave 99 s0 aaaa sp " + low +
                          " outer sp " + sp + " inner a0 9 sp " + low + " inner gave 99 s0 aaaa sp " + low);
  const char* line = "[kernel] rotina do jogo chamada dentro de outra (aninhada): estado salvo e restaurado\n";
  EXPECT_NE(err.find(line), std::string::npos);
  // Across both calls the nesting message is written once.
  EXPECT_EQ(err.find(line), err.rfind(line));  // once per run
}

// Inside run_root the hook returns the running thread's context; once the scheduler has ended it
// returns null.
TEST_F(Threads, CrashReportSeesTheRunningThreadsContext) {
  run_root([](CpuContext* c) { EXPECT_EQ(g_running_context_hook(), c); });
  EXPECT_EQ(g_running_context_hook(), nullptr);
}

// Hooked functions as generated code enters them: the bit, then psp_hook, then the body.
void hooked_entry(CpuContext* c, u32 addr) {
  // psp_hook is asked only when hooks exist and this address is marked. A true result means the
  // hook chain handled the call, and the body is skipped.
  if (g_hook_any && hook_bit(addr) && psp_hook(c, addr)) return;
  ev(me(c) + ":body" + hex(addr & 0xFF));
}

// A hook that blocks before it hands the call on: the other thread's hook runs meanwhile.
template <u32 Delay>
bool blocking_hook(CpuContext* c) {
  // The hook globals are saved before the delay. While this thread blocks, the other thread enters
  // its own hook; the checks afterwards require each thread to find its own values again.
  const u32 addr = g_hook_addr;
  const int64_t index = g_hook_index;
  sys(c, "sceKernelDelayThread", {Delay});
  EXPECT_EQ(g_hook_addr, addr) << me(c);
  EXPECT_EQ(g_hook_index, index) << me(c);
  EXPECT_EQ(g_hook_owner, &g_events) << me(c);
  // For x, call_original runs the declining hook and then, since that returns false, the body,
  // before the resumed record.
  EXPECT_TRUE(call_original(c, g_hook_addr));
  ev(me(c) + ":resumed" + hex(g_hook_addr & 0xFF));
  return true;
}

// Returning false passes the call on down the chain.
bool declining_hook(CpuContext* c) {
  ev(me(c) + ":second" + hex(g_hook_addr & 0xFF));
  return false;
}

// A blocks for 50 and B for 100, so A resumes while B is still inside its hook.
TEST_F(Threads, HooksThatBlockKeepTheirOwnStatePerThread) {
  // X has a blocking hook and a second one; Y only a blocking hook. A resumes first,
  // while B is still inside its hook, then B.
  const u32 x = fn(5), y = fn(6);
  g_scripts[5] = [x](CpuContext* c) { hooked_entry(c, x); };
  g_scripts[6] = [y](CpuContext* c) { hooked_entry(c, y); };
  g_scripts[1] = [x](CpuContext* c) { psp_call(c, x); };
  g_scripts[2] = [y](CpuContext* c) { psp_call(c, y); };
  hook_add_native(x, blocking_hook<50>, &g_events);
  hook_add_native(x, declining_hook, &g_events);
  hook_add_native(y, blocking_hook<100>, &g_events);
  run_root([](CpuContext* c) {
    spawn(c, "A", 1, 40);
    // Both threads are at 40, worse than root, so they run after root ends; no hook is active yet.
    spawn(c, "B", 2, 40);
    EXPECT_EQ(g_hook_addr, 0u);
  });
  // This drops all three hooks, and the checks below expect the hook globals cleared.
  hooks_remove_owner(&g_events);
  EXPECT_EQ(events(), "A:second50 A:body50 A:resumed50 B:body60 B:resumed60");
  EXPECT_EQ(g_hook_addr, 0u);
  EXPECT_EQ(g_hook_owner, nullptr);
  EXPECT_EQ(g_orig_addr, 0u);
}

// Called from a host thread, the listing prints the copy taken at the blank at 16683. That copy
// has "waiter" but not "late", which was made afterwards. Called on the guest thread, it prints
// the live list at 20001.
TEST_F(Threads, ThreadListingFromAnotherThreadShowsTheLastBlanksCopy) {
  g_scripts[1] = [](CpuContext*) {};
  run_root([](CpuContext* c) {
    spawn(c, "early", 1, 40);
    create(c, "waiter", 1, 50);
    sys(c, "sceKernelDelayThread", {20000});  // one vertical blank passes
    create(c, "late", 1, 50);
    testing::internal::CaptureStderr();
    // A separate host thread stands for a watchdog and so sees the blank's copy, not the live
    // list.
    std::thread watchdog([] { dump_threads(); });
    watchdog.join();
    std::string copy = testing::internal::GetCapturedStderr();
    EXPECT_NE(copy.find("---- threads (t=16683 us, copia do ultimo vblank)\n"), std::string::npos) << copy;
    EXPECT_NE(copy.find("  waiter         uid="), std::string::npos) << copy;
    EXPECT_EQ(copy.find("late"), std::string::npos) << copy;
    testing::internal::CaptureStderr();
    dump_threads();
    std::string live = testing::internal::GetCapturedStderr();
    EXPECT_NE(live.find("---- threads (t=20001 us)\n"), std::string::npos) << live;
    EXPECT_NE(live.find("  late           uid="), std::string::npos) << live;
  });
}

}  // namespace
