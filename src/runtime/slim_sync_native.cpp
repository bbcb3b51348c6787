// The native build's counterpart of the slim lock: the standard library's.
#ifndef _WIN32
#include "runtime/slim_sync.h"

void SlimMutex::lock() { m.lock(); }
void SlimMutex::unlock() { m.unlock(); }
bool SlimMutex::try_lock() { return m.try_lock(); }

void SlimCondition::notify_all() { any.notify_all(); }
void SlimCondition::wait_once(SlimMutex& m) {
  std::unique_lock<SlimMutex> lock(m, std::adopt_lock);
  any.wait(lock);
  lock.release();
}
#endif
