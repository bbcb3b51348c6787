// The band pool's clock and its sleep and wake-up on a 32-bit word.
#pragma once

#include <immintrin.h>
#include <x86intrin.h>

#include "runtime/guest.h"

inline u64 band_clock() { return __rdtsc(); }
inline void band_pause() { _mm_pause(); }

// Sleeps while *word equals seen (may return early).
void band_wait(const u32* word, u32 seen);
void band_wake_all(u32* word);
// Wakes up to count threads sleeping on word.
void band_wake(u32* word, u32 count);
