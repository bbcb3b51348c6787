// Display-list chains: a run of the display library's calls that each take the
// cursor in a0 (and up to five arguments after it) and hand the advanced
// cursor back in v0. The 3D set-up and the effect layer are long runs of them.
#pragma once

#include <cstddef>

#include "swaps/game_calls.h"

struct FieldChainStep {
  u32 nid;
  u32 args[5];  // a1 up; those not listed are 0
};

// Runs the steps in order from cursor h; returns the last cursor.
template <size_t N>
u32 field_chain(SwapCtx* ctx, u32 h, const FieldChainStep (&steps)[N]) {
  for (const FieldChainStep& s : steps) h = game_nid(ctx, s.nid, h, s.args[0], s.args[1], s.args[2], s.args[3], s.args[4]);
  return h;
}
