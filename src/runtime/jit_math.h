// Math helpers handed to compiled guest modules. Generated code must round the
// same way whatever the host's rounding mode or C library, so these avoid libm
// rounding functions and work from an exact integer conversion instead.
#pragma once

#include "runtime/guest.h"

double hm_nearbyint(double x);  // to nearest, ties to even
double hm_floor(double x);
double hm_trunc(double x);
double hm_ceil(double x);
float hm_sqrtf(float x);

// Stand-ins registered under the compiler's builtin names (__builtin_clz,
// __builtin_bswap32, isunordered): the in-memory compiler has no such builtins.
int jit_clz(u32 v);  // 32 for 0
u32 jit_bswap32(u32 v);
int jit_isunordered(double a, double b);
