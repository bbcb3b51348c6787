// The native build's counterpart of the Windows address wait: a Linux futex.
#ifndef _WIN32
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "raster/band_wait.h"

void band_wait(const u32* word, u32 seen) {
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void band_wake(u32* word, u32 count) {
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count < 0x7FFFFFFF ? count : 0x7FFFFFFF, nullptr, nullptr, 0);
}

void band_wake_all(u32* word) { band_wake(word, 0x7FFFFFFF); }
#endif
