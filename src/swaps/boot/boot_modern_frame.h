// The title module's modern window frame as the boot window drawing asks for
// it; tests put a recording stand-in here.
#pragma once

#include "runtime/guest.h"

struct SwapCtx;
using BootModernFrame = bool (*)(SwapCtx* ctx, u32 list_word, float left, float top, float right, float bottom,
                                 int alpha, int style);
extern BootModernFrame g_boot_modern_frame;
