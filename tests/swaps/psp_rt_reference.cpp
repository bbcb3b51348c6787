// The generated code's own arithmetic helpers, compiled from its header, as
// the reference the natives' guest arithmetic is compared with. Kept in a file
// of its own: the header defines its own types and register macros.
#include "psp_rt.h"

#include "psp_rt_reference.h"

namespace {
// LO and HI of a context, outside the header's macros (they expect `c` to be a pointer).
RtDivision lo_hi(const CpuContext& ctx) { return {ctx.gen[1], ctx.gen[0]}; }
}  // namespace

RtDivision rt_div(int a, int b) {
  CpuContext c{};
  div_(&c, a, b);
  return lo_hi(c);
}

RtDivision rt_divu(unsigned a, unsigned b) {
  CpuContext c{};
  divu_(&c, a, b);
  return lo_hi(c);
}

int rt_f2i_trunc(float v) { return f2i_(v, 1); }
