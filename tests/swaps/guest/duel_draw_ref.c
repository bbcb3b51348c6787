/* The duel drawing module's state queries written as plain C for the
   handheld, placed at the module's own offsets: the originals verify mode
   compares the replacements with. The module's records lie at fixed addresses. */
#include "../../guest/sdk/guest_module.h"

GUEST_MODULE_INFO("libduel_draw");

typedef unsigned int u32;
typedef int s32;

#define W32(a) (*(volatile u32 *)(a))

int main(void) { return 0; }

/* 1-based positions over records of stride / 4 words, keys compared unsigned. */
__attribute__((noinline)) s32 draw_find_sorted(u32 key, const u32 *table, u32 n, s32 stride) {
  s32 words = stride / 4;
  s32 hi = (s32)(n + 1u), lo = 0, mid;
  if (hi <= 1) return -1;
  mid = hi / 2;
  while (lo < mid) {
    u32 e = table[(mid - 1) * words];
    if (e == key) return mid - 1;
    if (e < key)
      lo = mid;
    else
      hi = mid;
    mid = (lo + hi) / 2;
  }
  return -1;
}

__attribute__((noinline)) u32 draw_set_flags(u32 bits, s32 how) {
  u32 old = W32(0x09E4CAE4);
  if (how > 0) W32(0x09E4CAE4) = old | bits;
  else if (how == 0) W32(0x09E4CAE4) = old & ~bits;
  return bits & old;
}

__attribute__((noinline)) u32 draw_scene(u32 scene, s32 k) {
  if (k > 10 && k <= 13) scene = W32(0x09E63F54 + scene * 4);
  return 0x09E61350u + (u32)k * 176u + scene * 2816u;
}

__attribute__((noinline)) u32 draw_state_set(void) { return W32(0x09E6B6F4) != 0; }
