// How the boot module's window drawing reaches the title module's frame
// without depending on it.
#pragma once

#include "swaps/swap_api.h"

// The PC-style frame over a window item's rectangle, offered by the title
// module when it is built in: draws and stores the new list value into the
// list word, answering true; null or false keeps the boot module's own frames.
using BootModernFrame = bool (*)(SwapCtx* ctx, u32 list_word, float left, float top, float right, float bottom,
                                 int alpha, int style);
inline BootModernFrame boot_modern_frame = nullptr;
