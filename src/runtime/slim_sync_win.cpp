/*
 * Maps the slim lock and condition onto the Win32 SRW lock and condition variable held in each
 * struct's pointer-sized field.
 */
#include <windows.h>

#include "runtime/slim_sync.h"

// The void* fields are reinterpreted as the Win32 objects, so their sizes must match.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

namespace {
PSRWLOCK srw_of(SlimMutex& m) { return reinterpret_cast<PSRWLOCK>(&m.srw); }
}  // namespace

void SlimMutex::lock() { AcquireSRWLockExclusive(srw_of(*this)); }
void SlimMutex::unlock() { ReleaseSRWLockExclusive(srw_of(*this)); }
bool SlimMutex::try_lock() { return TryAcquireSRWLockExclusive(srw_of(*this)) != 0; }

void SlimCondition::notify_all() { WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&cv)); }

void SlimCondition::wait_once(SlimMutex& m) {
  SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&cv), srw_of(m), INFINITE, 0);
}
