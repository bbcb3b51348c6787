/* Reference functions for the replacement kit's tests, written independently
   of the natives they check and placed at fixed module offsets (the PLACE list
   in tests/swaps/tests.cmake), built for the handheld's calling convention. */
#include "../../guest/sdk/guest_module.h"

GUEST_MODULE_INFO("libkitref");

typedef unsigned int gu32;

int main(void) { return 0; }

/* Eight integer arguments, a0 to t3. */
__attribute__((noinline)) gu32 kit_mix(gu32 a, gu32 b, gu32 c, gu32 d, gu32 e, gu32 f, gu32 g, gu32 h) {
  return (a ^ b) + c * 3u - d + (e << 2) + (f >> 1) + g * h;
}

/* Writes 40 bytes at dst: byte k is seed * 7 + k * k. */
__attribute__((noinline)) gu32 kit_fill40(unsigned char *dst, gu32 seed) {
  for (gu32 k = 0; k < 40; k++) dst[k] = (unsigned char)(seed * 7u + k * k);
  return seed;
}

__attribute__((noinline)) gu32 kit_callee(gu32 x) { return x * 3u + 1u; }

static inline gu32 kit_inlined(gu32 x) { return x + 100u; }

/* Reaches the placed callee, so a swap there runs when the callee is reached. */
__attribute__((noinline)) gu32 kit_outer(gu32 x) { return kit_inlined(kit_callee(x)); }

/* A float from f12 and f13, the result in f0. */
__attribute__((noinline)) float kit_scale(float x, float y) { return x * y + 0.5f; }

/* Called from nowhere and not placed: not translated. */
__attribute__((noinline)) gu32 kit_orphan(gu32 x) { return x ^ 0x5A5A5A5Au; }
