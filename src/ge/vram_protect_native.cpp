// Without the Windows page protection nothing can be protected: every request
// is refused and targets stay unprotected.
#ifndef _WIN32
#include "ge/gpu_targets.h"

bool vram_protect(u32, u32, bool) { return false; }
bool vram_accessible(const void*) { return true; }
void vram_fault_install() {}
#endif
