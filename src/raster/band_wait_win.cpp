/*
 * Sleeps and wakes on a 32-bit word through the Windows address-wait calls, which compare it with
 * seen.
 */
#include <windows.h>

#include "raster/band_wait.h"

void band_wait(const u32* word, u32 seen) {
  WaitOnAddress(const_cast<u32*>(word), &seen, sizeof seen, INFINITE);
}

void band_wake_all(u32* word) { WakeByAddressAll(word); }

void band_wake(u32* word, u32 count) {
  for (u32 i = 0; i < count; i++) WakeByAddressSingle(word);
}
