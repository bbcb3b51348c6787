// A lock and a condition variable that wait without a kernel object. This
// toolchain's std::mutex and std::condition_variable wait on events and
// semaphores: a system call for every contended lock and every wake-up, and
// under Wine a round trip to the server each. On Windows these are the slim
// reader/writer lock and condition variable (address waits, futexes under
// Wine); elsewhere the standard ones. Both meet BasicLockable, so
// std::lock_guard and std::unique_lock work with SlimMutex.
#pragma once

#include <mutex>
#ifndef _WIN32
#include <condition_variable>
#endif

struct SlimMutex {
  void lock();
  void unlock();
  bool try_lock();
#ifdef _WIN32
  void* srw = nullptr;  // an SRWLOCK: zero is unlocked
#else
  std::mutex m;
#endif
};

struct SlimCondition {
  void notify_all();
  // Waits until pred() holds; the lock is held when pred is called.
  template <class Pred>
  void wait(std::unique_lock<SlimMutex>& lock, Pred pred) {
    while (!pred()) wait_once(*lock.mutex());
  }
  void wait_once(SlimMutex& m);
#ifdef _WIN32
  void* cv = nullptr;  // a CONDITION_VARIABLE: zero is its initial state
#else
  std::condition_variable_any any;
#endif
};
