// Reference results of the generated code's helpers (psp_rt_reference.cpp).
#pragma once

struct RtDivision {
  unsigned lo, hi;  // quotient, remainder
};
RtDivision rt_div(int a, int b);
RtDivision rt_divu(unsigned a, unsigned b);
// Float to int toward zero, the FPU's rounding mode 1.
int rt_f2i_trunc(float v);
