// The body of the PRIM command: decodes a batch, feeds the observers and routes it
// to the rasterizer.
#pragma once

#include "runtime/guest.h"

void ge_prim(u32 data);

// Set by the control channel: "nodraw" draws no primitive while set;
// "texdump" is a one-shot texture dump request that the next primitive takes.
extern bool ctl_nodraw;
extern bool ctl_texdump_pending;
