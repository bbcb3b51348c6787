#include "runtime/guest_memory.h"

u8* g_guest_base = nullptr;
