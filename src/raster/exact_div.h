// Exact division by 255 without a divide instruction: the blend of two 8-bit
// values by an 8-bit weight, done per pixel by the rasterizer and the overlays.
#pragma once

#include "runtime/guest.h"

// x / 255 truncating, for every 32-bit x.
inline u32 div255(u32 x) { return (u32)(((u64)x * 0x80808081ull) >> 39); }
