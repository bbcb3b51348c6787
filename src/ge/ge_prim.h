// The body of the PRIM command: decodes a batch, feeds the observers and routes it
// to the rasterizer.
#pragma once

#include "runtime/guest.h"

void ge_prim(u32 data);
