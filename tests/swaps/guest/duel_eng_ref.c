/* The duel engine's rule queries written as plain C for the handheld, placed
   at the engine's own module offsets (the PLACE list in tests/swaps/tests.cmake):
   the originals that verify mode compares the replacements with. Written from
   the engine's record layout, apart from the replacements. */
#include "../../guest/sdk/guest_module.h"

/* The engine module's name; the SLOT, ENTRY and other absolute addresses below are read as the
   engine's records, so tests must lay those records at exactly these guest addresses. */
GUEST_MODULE_INFO("libduel_eng");

typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef unsigned char u8;

#define W32(a) (*(const u32 *)(a))
#define W16(a) (*(const u16 *)(a))
#define W8(a) (*(const u8 *)(a))
/* Zone slots are 20 bytes, and bit 0 of the side picks one of two 4012-byte halves: SLOT(1, 3) =
   0x09F79D1C + 4012 + 60 = 0x09F7AD04. */
#define SLOT(s, z) (0x09F79D1Cu + ((s) & 1u) * 4012u + (z) * 20u)
/* Effect entries are 8 bytes: u16 key at +0, kind byte at +2, u16 value at +4, u16 next index at
   +6. Index 0 ends a chain. */
#define ENTRY(i) (0x09F7C458u + (u32)(i) * 8u)
#define FIRST(s, z) W16(SLOT(s, z) + 10u)
/* Only the kind's low four bits count, and kinds 0 to 5 are live. */
#define LIVE(e) ((W8((e) + 2u) & 15u) < 6u)

int main(void) { return 0; }

/* The engine's byte copy: returns the end of the destination. */
__attribute__((noinline, optimize("no-tree-loop-distribute-patterns"))) u32 eng_copy(u8 *dst, const u8 *src, u32 n) {
  while (n--) *dst++ = *src++;
  return (u32)dst;
}

/* 0x09F7ACC8 lies 4012 bytes past 0x09F79D1C, so this copies the first five slots of each side;
   dst gets 200 bytes and dst + 200 is returned. */
__attribute__((noinline)) u32 eng_save_monster_zones(u8 *dst) {
  eng_copy(dst, (const u8 *)0x09F79D1C, 100);
  return eng_copy(dst + 100, (const u8 *)0x09F7ACC8, 100);
}

/* Mirrors the save, reading 200 bytes from src; the result is 0x09F7ACC8 + 100. */
__attribute__((noinline)) u32 eng_restore_monster_zones(const u8 *src) {
  eng_copy((u8 *)0x09F79D1C, src, 100);
  return eng_copy((u8 *)0x09F7ACC8, src + 100, 100);
}

__attribute__((noinline)) u32 eng_bit_state5(const u8 *rec) {
  /* The global word is compared whole, so any value besides 0 and 1 always counts as differing. */
  return (u32)(rec[2] & 1) != W32(0x09F7D460) && W32(0x09F7D46C) == 5;
}
/* 0x09F7D4D0 is read only when 0x09F7D4C8 is nonzero. */
__attribute__((noinline)) u32 eng_c8_state11(void) { return W32(0x09F7D4C8) ? W32(0x09F7D4D0) == 11 : 0; }
__attribute__((noinline)) u32 eng_a8_state6(void) { return W32(0x09F7D4A8) == 6; }

__attribute__((noinline)) u32 eng_find(u32 i, u32 key) {
  /* Follows next links from i until index 0; i of 0 returns 0 at once. A chain that loops back
     never ends. */
  for (; i; i = W16(ENTRY(i) + 6))
    if (LIVE(ENTRY(i)) && W16(ENTRY(i)) == key) return ENTRY(i);
  return 0;
}

__attribute__((noinline)) u32 eng_find_kind(u32 i, u32 key, u32 kind) {
  for (; i; i = W16(ENTRY(i) + 6)) {
    u32 k = W8(ENTRY(i) + 2) & 15u;
    /* The kind must be live and equal to the one asked for, so a kind above 5 never matches. */
    if (k <= 5 && k == kind && W16(ENTRY(i)) == key) return ENTRY(i);
  }
  return 0;
}

__attribute__((noinline)) u32 eng_find_value(u32 i, u32 key, s32 value) {
  for (; i; i = W16(ENTRY(i) + 6)) {
    /* The whole byte is compared with 1 or 2, so an entry with any high bit set is skipped. */
    u32 b = W8(ENTRY(i) + 2);
    /* A negative value matches any stored value; eng_has_12 passes -1. */
    if ((b == 1 || b == 2) && W16(ENTRY(i)) == key && (value < 0 || W16(ENTRY(i) + 4) == (u32)value))
      return ENTRY(i);
  }
  return 0;
}

__attribute__((noinline)) u32 eng_count(u32 i, u32 key) {
  u32 n = 0;
  /* Each matching entry adds 1. */
  for (; i; i = W16(ENTRY(i) + 6)) n += LIVE(ENTRY(i)) && W16(ENTRY(i)) == key;
  return n;
}

__attribute__((noinline)) u32 eng_count_value(u32 i, u32 key, u32 value) {
  u32 n = 0;
  for (; i; i = W16(ENTRY(i) + 6)) n += LIVE(ENTRY(i)) && W16(ENTRY(i)) == key && W16(ENTRY(i) + 4) == value;
  return n;
}

__attribute__((noinline)) u32 eng_has(u32 s, u32 z, u32 key) { return eng_find(FIRST(s, z), key) != 0; }

__attribute__((noinline)) u32 eng_has_with_value(u32 s, u32 z, u32 key, u32 value) {
  for (u32 i = FIRST(s, z); i; i = W16(ENTRY(i) + 6))
    if (LIVE(ENTRY(i)) && W16(ENTRY(i)) == key && W16(ENTRY(i) + 4) == value) return 1;
  return 0;
}

__attribute__((noinline)) u32 eng_has_kind(u32 s, u32 z, u32 key, u32 kind) {
  return eng_find_kind(FIRST(s, z), key, kind) != 0;
}
__attribute__((noinline)) u32 eng_has_12(u32 s, u32 z, u32 key) { return eng_find_value(FIRST(s, z), key, -1) != 0; }
__attribute__((noinline)) u32 eng_has_12_value(u32 s, u32 z, u32 key, s32 value) {
  return eng_find_value(FIRST(s, z), key, value) != 0;
}

__attribute__((noinline)) u32 eng_value(u32 s, u32 z, u32 key) {
  u32 e = eng_find(FIRST(s, z), key);
  /* Misses give 0xFFFFFFFF; a stored 0xFFFF is zero-extended and stays distinct from it. */
  return e ? W16(e + 4) : 0xFFFFFFFFu;
}

__attribute__((noinline)) u32 eng_flag9(u32 s, u32 z) { return (W32(SLOT(s, z) + 16) >> 9) & 1; }

__attribute__((noinline)) u32 eng_words_equal(const u32 *a, const u32 *b) { return *a == *b; }

__attribute__((noinline)) u32 eng_target_selectable(u32 s, u32 z) {
  /* Needs a nonzero u16 at +8 and bit 1 of the flags word at +16 clear. */
  return W16(SLOT(s, z) + 8) != 0 && !(W32(SLOT(s, z) + 16) & 2);
}

/* Unlike SLOT, s is not masked, so s = 2 reads 8024 bytes past side 0's word. */
__attribute__((noinline)) u32 eng_state_bit1(u32 s) { return (W32(0x09F79E08u + s * 4012u) >> 1) & 1; }

/* Items are 8 bytes after a 4-byte leading word: cursor 2 gives the list address + 20. */
__attribute__((noinline)) u32 eng_item_address(void) { return W32(0x09F7E00C) + W32(0x09F7E008) * 8 + 4; }
/* Signed comparison: cursor 3 against a count of 3 gives 1. */
__attribute__((noinline)) u32 eng_at_end(void) { return (s32)W32(0x09F7E008) >= *(const s32 *)W32(0x09F7E00C); }
