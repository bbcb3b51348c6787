// Helpers shared by the synchronisation objects and the memory pools.
#pragma once

#include "hle/kernel_state.h"

// Event-flag wait mode bits.
inline constexpr u32 kEvfWaitOr = 0x01;        // any wanted bit (else all of them)
inline constexpr u32 kEvfClearAll = 0x10;      // on a match: bits := 0
inline constexpr u32 kEvfClearPattern = 0x20;  // on a match: the wanted bits are cleared
inline constexpr u32 kEvfModeBits = kEvfWaitOr | kEvfClearAll | kEvfClearPattern;

// A queue entry counts only while its thread still waits on that object; any
// other entry is stale and is dropped or skipped by whoever walks the queue.
bool waiter_valid(const GuestThread* t, WaitKind kind, u32 uid);
// Appends t, first removing any earlier entry of it.
void queue_waiter(WaiterQueue& queue, GuestThread* t);
// The u32 of microseconds a timeout pointer names; 0 for no pointer.
u32 read_timeout(u32 ptr);
// The event-flag test; on a match writes the pattern to out (when not 0) and
// applies the mode's clearing.
bool evf_match(EventFlag& flag, u32 wanted, u32 mode, u32 out);
// A thread left its wait on obj without the object's doing (time-out,
// termination, restart; its state already changed): a semaphore serves the
// waiters behind it that now fit.
void wait_abandoned(WaitKind kind, u32 obj);
