// The small shared pieces of the runtime: the session log writer, the pacing
// clock with a test's fake clock in it, and the slim lock and condition.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/pacing_clock.h"
#include "runtime/session_log.h"
#include "runtime/slim_sync.h"

namespace {

std::string file_text(FILE* f) {
  fflush(f);
  rewind(f);
  std::string text;
  char buf[256];
  size_t got = 0;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  return text;
}

TEST(SessionLog, WritesTextOnlyWhenBothTheLogAndTheTextExist) {
  FILE* log = tmpfile();
  ASSERT_NE(log, nullptr);
  log_write("[nada] sem log\n");
  g_log_file = log;
  log_write(nullptr);
  log_write("[linha] um\n");
  log_write("");
  log_write("[linha] dois\n");
  g_log_file = nullptr;
  EXPECT_EQ(file_text(log), "[linha] um\n[linha] dois\n");
  fclose(log);
}

int64_t g_fake_ticks = 0;
int64_t fake_now() { return g_fake_ticks; }

TEST(PacingClock, SteadyClockUntilAHostClockIsSet) {
  g_ritmo_host = RitmoHost{};
  EXPECT_EQ(qpc_freq(), 1000000000);
  EXPECT_DOUBLE_EQ(qpc_to_ms(2500000), 2.5);
  EXPECT_EQ(ms_to_qpc(3.0), 3000000);
  const int64_t a = qpc_now();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(qpc_now() - a, 2000000);
}

TEST(PacingClock, FakeClockDrivesTicksButNotTheMicrosecondsOfTimingLines) {
  g_ritmo_host = RitmoHost{};
  g_ritmo_host.now = fake_now;
  g_ritmo_host.freq = 10000;
  g_fake_ticks = 123;
  EXPECT_EQ(qpc_now(), 123);
  EXPECT_EQ(qpc_freq(), 10000);
  EXPECT_DOUBLE_EQ(qpc_to_ms(25), 2.5);
  EXPECT_EQ(ms_to_qpc(16.0), 160);
  // The fake clock stands still; the timing lines still measure real time.
  const double us = qpc_now_us();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(qpc_now_us() - us, 2000.0);
  EXPECT_EQ(qpc_now(), 123);
  g_ritmo_host = RitmoHost{};
}

TEST(SlimLock, TryLockFailsWhileAnotherThreadHoldsIt) {
  SlimMutex m;
  ASSERT_TRUE(m.try_lock());
  bool other_got_it = true;
  std::thread([&] { other_got_it = m.try_lock(); }).join();
  EXPECT_FALSE(other_got_it);
  m.unlock();
  std::thread([&] {
    other_got_it = m.try_lock();
    if (other_got_it) m.unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
}

// A wake-up while the condition does not hold yet sends the waiter back to wait.
TEST(SlimCondition, WaitReturnsOnlyOnceItsConditionHolds) {
  SlimMutex m;
  SlimCondition cv;
  bool ready = false;
  int checks = 0;
  bool returned = false, ready_when_returned = false;
  std::thread waiter([&] {
    std::unique_lock<SlimMutex> lock(m);
    cv.wait(lock, [&] {
      checks++;
      return ready;
    });
    returned = true;
    ready_when_returned = ready;
  });
  // Each check runs under the lock, so a check seen here means the waiter is
  // inside the wait (or gone) when the lock is next free.
  auto wait_until = [&](auto done) {
    for (;;) {
      {
        std::lock_guard<SlimMutex> lock(m);
        if (done()) return;
      }
      std::this_thread::yield();
    }
  };
  wait_until([&] { return checks >= 1; });
  {
    std::lock_guard<SlimMutex> lock(m);
    cv.notify_all();  // the condition is still false
  }
  wait_until([&] { return checks >= 2 || returned; });
  {
    std::lock_guard<SlimMutex> lock(m);
    ready = true;
    cv.notify_all();
  }
  waiter.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(ready_when_returned);
}

// One notify_all wakes every waiter, not one of them.
TEST(SlimCondition, OneNotifyWakesEveryWaiter) {
  constexpr int kWaiters = 4;
  SlimMutex m;
  SlimCondition cv;
  bool ready = false;
  int waiting = 0, returned = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; i++)
    waiters.emplace_back([&] {
      std::unique_lock<SlimMutex> lock(m);
      waiting++;
      cv.wait(lock, [&] { return ready; });
      returned++;
    });
  auto count = [&](int& n) {
    std::lock_guard<SlimMutex> lock(m);
    return n;
  };
  while (count(waiting) < kWaiters) std::this_thread::yield();  // each is inside its wait once the lock is free
  {
    std::lock_guard<SlimMutex> lock(m);
    ready = true;
    cv.notify_all();
  }
  // Bounded: five seconds for the wake-ups, then more notifications so that
  // no thread is left behind whatever the outcome.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (count(returned) < kWaiters && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  const int woken_by_one = count(returned);
  while (count(returned) < kWaiters) {
    {
      std::lock_guard<SlimMutex> lock(m);
      cv.notify_all();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken_by_one, kWaiters);
}

}  // namespace
