// Guest memory for tests: the 1 GiB guest range reserved with only the three
// windows of the machine usable (scratchpad, video memory, main memory), so a
// stray access outside them faults as it does in the program.
#pragma once

#include "runtime/guest.h"

// Maps the range once per process and sets g_guest_base; later calls only return it.
u8* test_guest_memory();
// Zero-fills the three windows (maps them first when needed).
void test_guest_memory_clear();
// Makes [start, start + size) usable (open) or faulting again (closed), for a
// test that needs bytes outside the three windows, such as the space's last page.
void test_guest_memory_open(u32 start, u32 size, bool open);
