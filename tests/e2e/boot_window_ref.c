/* The boot executable of a disc with the sibling serial, holding plain C
   versions of the window system's pure functions at the executable's own
   offsets (the originals verify mode compares the replacements with). Its
   image reaches over the executable's fixed data (the button masks, the skin
   tables), which main fills before calling each function over a table of
   inputs and printing the results, one "bw" line each. */
#include "../guest/sdk/guest_module.h"

/* Callers assume nothing of a callee's registers beyond the calling
   convention: a replacement runs instead of the callee. */
#pragma GCC optimize("no-ipa-ra")

GUEST_MODULE_INFO("BootWindowRef");

typedef unsigned int u32;
typedef int s32;

int sceIoWrite(int fd, const void *buf, unsigned len);

#define W32(a) (*(volatile u32 *)(a))
#define S16(a) (*(volatile short *)(a))
#define U8(a) (*(volatile unsigned char *)(a))
#define F32(a) (*(volatile float *)(a))

/* All three addresses must lie inside fixed_area's span, which check_inputs_reach_fixed_data tests
   before fill_fixed_data writes to them. */
#define MASKS 0x088ECBE4u
#define PIECES_A 0x08873250u
#define PIECES_B 0x088732C8u

/* --- the functions, at their offsets --- */

static volatile u32 g_traded;

__attribute__((noinline)) u32 trade_flag(void) { return g_traded; }

/* Eight bytes: a jump to the flag and its delay slot. */
__attribute__((noinline)) u32 masks_traded(void) { return trade_flag(); }

/* Returns the high half when (which == 1) differs from the trade flag, else the low half. With
   masks 0x40002000: which 1 untraded gives 0x4000, which 1 traded gives 0x2000, and which 0 traded
   gives 0x4000. */
__attribute__((noinline)) u32 confirm_cancel_mask(s32 which) {
  u32 masks = W32(MASKS);
  s32 traded = masks_traded() != 0;
  return (which == 1) != traded ? masks >> 16 : masks & 0xFFFF;
}

/* Only the first of the 16 slots whose item has this style decides the result: 1 if its state word
   is 2 or 4, else 0. Any later match is ignored, and no match gives 0. */
__attribute__((noinline)) s32 item_settled(u32 w, u32 style) {
  s32 i;
  for (i = 0; i < 16; ++i) {
    u32 item = W32(w + 4 * i);
    if (item && W32(item + 8) == style) {
      u32 state = W32(item + 0x84);
      return state == 2 || state == 4;
    }
  }
  return 0;
}

/* Marks the end of ItemSettled's room (the next function of the table); never called. */
__attribute__((noinline)) void text_bottom_gap(void) {}

/* Starts at 16 vertices, or 24 when the words at 0x54 and 0x2C are both nonzero. It adds two per
   started 8 units of scaled height beyond the top and bottom piece heights, and two more for a
   nonzero byte at 0x0A on kinds below 4. */
__attribute__((noinline)) u32 frame_vertex_count(u32 item, s32 which) {
  u32 s = W32(item + 8);
  float scale = which ? F32(item + 0xB8) : F32(s + 0x6C);
  u32 kind = U8(s + 8), t = kind < 4 ? PIECES_A : PIECES_B;
  u32 n = W32(s + 0x54) && W32(s + 0x2C) ? 24 : 16;
  /* With the filled tables, table A subtracts 3 + 5 and table B subtracts 8 + 8. Height 25, scale
     1, kind 0, title and tab set: d = 17, n = 24 + 6 + 2 = 32. The float-to-int cast truncates
     toward zero. */
  s32 d = (s32)((float)S16(s + 0x22) * scale) - S16(t + 6) - S16(t + 22);
  if (d > 0) n += ((d - 1) >> 3) * 2 + 2;
  if (kind < 4 && U8(s + 0x0A)) n += 2;
  return n;
}

/* Sets no result: v0 is held for the caller (verify mode compares it). */
__attribute__((noinline, optimize("no-jump-tables"))) void place_rect(float *tl, float *br, s32 x, s32 y, s32 w,
                                                                      s32 h, s32 anchor) {
  /* The empty asm statements read and write v0 at entry and exit, so v0 leaves holding whatever
     the caller had in it. */
  register u32 caller_v0 __asm__("v0");
  __asm__ volatile("" : "+r"(caller_v0));
  float l = tl[0], t = tl[1];
  /* Anchors outside 0..6 leave the incoming tl values in place. For example, x 100, w 31, anchor 4
     gives l = 84.5. */
  if (anchor == 0 || anchor == 2 || anchor == 5) l = (float)x;
  if (anchor == 1 || anchor == 3) l = (float)(x - w);
  if (anchor == 4 || anchor == 6) l = (float)x - 0.5f * (float)w;
  if (anchor == 0 || anchor == 1 || anchor == 4) t = (float)y;
  if (anchor == 2 || anchor == 3) t = (float)(y - h);
  if (anchor == 5 || anchor == 6) t = (float)y - 0.5f * (float)h;
  tl[0] = l;
  tl[1] = t;
  br[0] = l + (float)w;
  br[1] = t + (float)h;
  __asm__ volatile("" : "+r"(caller_v0));
}

/* Returns the index of the first slot holding an item of this style, or -1. */
__attribute__((noinline)) s32 find_window_item(u32 w, u32 style) {
  s32 i;
  for (i = 0; i < 16; ++i) {
    u32 item = W32(w + 4 * i);
    if (item && W32(item + 8) == style) return i;
  }
  return -1;
}

/* Zero exactly when the first n bytes match. An n of zero or below returns 0. */
__attribute__((noinline)) u32 style_differs(const unsigned char *a, const unsigned char *b, s32 n) {
  u32 d = 0;
  s32 i;
  for (i = 0; i < n; ++i) d |= a[i] ^ b[i];
  return d;
}

/* Multiplying replicates the byte into all four bytes, and the shift keeps the value non-negative
   as s32, giving about c/255. For example, 0x80 gives 0x40404040, roughly 0.502, and 0xFF gives
   1.0. */
static float fraction(u32 c) { return (float)(s32)((c * 0x01010101u) >> 1) * (1.0f / 2147483648.0f); }

/* Each byte is interpolated separately, clamped to 1.0 and truncated. A result at or below zero,
   or NaN (v > 0 is false), gives 0. Bytes 0 and 0xFF at t 0.5 give 127. */
__attribute__((noinline)) u32 fade_colour(u32 a, u32 b, float t) {
  u32 out = 0, k;
  for (k = 0; k < 32; k += 8) {
    float fa = fraction((a >> k) & 0xFF), fb = fraction((b >> k) & 0xFF);
    float step = (fb - fa) * t;
    float v = step + fa;
    u32 c = 0;
    if (v > 0.0f) c = (u32)(s32)((v < 1.0f ? v : 1.0f) * 255.0f);
    out |= (c & 0xFF) << k;
  }
  return out;
}

/* Matches an item whose style word is the window's own address plus 0x4C, and returns that item's
   word at 0xA0. */
__attribute__((noinline)) u32 window_animation_step(u32 w) {
  s32 i;
  for (i = 0; i < 16; ++i) {
    u32 item = W32(w + 4 * i);
    if (item && W32(item + 8) == w + 0x4C) return W32(item + 0xA0);
  }
  return 0;
}

/* Marks the end of WindowAnimationStep's room; never called. */
__attribute__((noinline)) void move_back_gap(void) {}

/* --- the inputs --- */

/* Reaches over the executable's fixed data: main checks it. */
static unsigned char fixed_area[0xB0000];
/* The row sizes cover every offset the functions read: items up to 0xB8 and styles up to 0x6C. */
static u32 windows[2][0x48], items[8][0x30], styles[8][0x1D];

static char line[96];
static int line_len;

static void put_text(const char *s) {
  while (*s) line[line_len++] = *s++;
}
/* Writes a leading space and then eight hex digits, most significant first. */
static void put_hex(u32 v) {
  int i;
  line[line_len++] = ' ';
  for (i = 28; i >= 0; i -= 4) line[line_len++] = "0123456789abcdef"[(v >> i) & 0xF];
}
static void end_line(void) {
  line[line_len++] = '\n';
  sceIoWrite(1, line, line_len);
  line_len = 0;
}
/* Prints floats by bit pattern, so NaN, negative zero and exact roundings show unchanged. */
static u32 bits(float f) {
  union {
    float f;
    u32 u;
  } x;
  x.f = f;
  return x.u;
}
/* One result line: "bw NAME a b c -> r". */
static void result(const char *name, u32 a, u32 b, u32 c, u32 r) {
  put_text("bw ");
  put_text(name);
  put_hex(a);
  put_hex(b);
  put_hex(c);
  put_text(" ->");
  put_hex(r);
  end_line();
}

static void put_piece(u32 at, short u, short v, short w, short h) {
  S16(at) = u;
  S16(at + 2) = v;
  S16(at + 4) = w;
  S16(at + 6) = h;
}

static void fill_fixed_data(void) {
  u32 i;
  W32(MASKS) = 0x40002000u;
  for (i = 0; i < 10; ++i) put_piece(PIECES_A + 8 * i, (short)(8 * i), 0, (short)(2 + i), (short)(3 + i % 4));
  for (i = 0; i < 9; ++i) put_piece(PIECES_B + 8 * i, 0, (short)(8 * i), 8, 8);
}

/* Reports only and carries on. */
static void check_inputs_reach_fixed_data(void) {
  if ((u32)fixed_area > PIECES_A || (u32)fixed_area + sizeof fixed_area < MASKS + 4) {
    put_text("bw the image does not reach the fixed data");
    end_line();
  }
}

static void run_masks(void) {
  s32 which, traded;
  for (traded = 0; traded < 2; ++traded)
    for (which = -1; which < 3; ++which) {
      g_traded = traded;
      result("ConfirmCancelMask", (u32)which, (u32)traded, 0, confirm_cancel_mask(which));
    }
}

/* windows[1] stays zeroed, so every search of it finds no item. Style query 0 finds items[0] first
   (slot 2 before slot 9), query 3 finds items[4] (step 11), and query 4 uses styles[5], which no
   item has. */
static void run_items(void) {
  u32 w = (u32)windows[0], empty = (u32)windows[1], s, state;
  const u32 slots[] = {2, 5, 7, 9, 12};
  const u32 item_style[] = {0, 1, 2, 0, 3};
  for (s = 0; s < 5; ++s) {
    u32 item = (u32)items[s];
    W32(w + 4 * slots[s]) = item;
    W32(item + 8) = item_style[s] == 3 ? w + 0x4C : (u32)styles[item_style[s]];
    W32(item + 0x84) = s;
    W32(item + 0xA0) = 7 + s;
  }
  for (s = 0; s < 5; ++s) {
    u32 style = s < 3 ? (u32)styles[s] : s == 3 ? w + 0x4C : (u32)styles[5];
    result("FindWindowItem", s, 0, 0, (u32)find_window_item(w, style));
    result("FindWindowItem", s, 1, 0, (u32)find_window_item(empty, style));
    for (state = 0; state < 6; ++state) {
      /* Only items[0]'s state varies, so only query 0 follows it. The other queries keep their
         item's index as their state. */
      W32((u32)items[0] + 0x84) = state;
      result("ItemSettled", s, state, 0, (u32)item_settled(w, style));
    }
  }
  result("WindowAnimationStep", 0, 0, 0, window_animation_step(w));
  result("WindowAnimationStep", 1, 0, 0, window_animation_step(empty));
}

static void run_style_differs(void) {
  static unsigned char a[128], b[128];
  /* With the flips at bytes 5, 7 and 100, counts 6, 8 and 120 give 0x21, 0x23 and 0xA3. Counts 0,
     1, 5 and -1 give 0. */
  const s32 counts[] = {0, 1, 5, 6, 8, 120, -1};
  u32 i;
  for (i = 0; i < 128; ++i) a[i] = b[i] = (unsigned char)(i * 7);
  b[5] ^= 0x21;
  b[7] ^= 0x03;
  b[100] ^= 0x80;
  for (i = 0; i < sizeof counts / sizeof counts[0]; ++i)
    result("StyleDiffers", (u32)counts[i], 0, 0, style_differs(a, b, counts[i]));
}

static void run_vertex_counts(void) {
  const short heights[] = {5, 9, 13, 16, 25, 26, 60};
  const float scales[] = {1.0f, 0.5f, 0.75f};
  const u32 kinds[] = {0, 2, 4};
  u32 item = (u32)items[6], s = (u32)styles[6], h, sc, k, tab, title, which;
  W32(item + 8) = s;
  for (h = 0; h < 7; ++h)
    for (sc = 0; sc < 3; ++sc)
      for (k = 0; k < 3; ++k)
        for (tab = 0; tab < 2; ++tab)
          for (title = 0; title < 2; ++title)
            for (which = 0; which < 2; ++which) {
              S16(s + 0x22) = heights[h];
              F32(s + 0x6C) = scales[sc];
              /* Reversing the scale index lets which 0 and which 1 see different scales. */
              F32(item + 0xB8) = scales[2 - sc];
              U8(s + 8) = (unsigned char)kinds[k];
              U8(s + 0x0A) = (unsigned char)(tab * 3);
              W32(s + 0x54) = title;
              /* Held at 1, so the title flag alone picks 16 or 24. */
              W32(s + 0x2C) = 1;
              result("FrameVertexCount", (u32)heights[h] << 16 | sc << 8 | kinds[k], tab << 8 | title, which,
                     frame_vertex_count(item, (s32)which));
            }
}

/* tl is preset before each call, so anchors -1 and 7 print these passed-through values. Each call
   prints two lines: top-left, then bottom-right. */
static void run_place_rect(void) {
  static float tl[2], br[2];
  const s32 sizes[][4] = {{100, 50, 31, 17}, {-7, 3, 5, 9}, {0x7FFFFFFF, 0, -1, 0}};
  s32 anchor;
  u32 i;
  for (i = 0; i < 3; ++i)
    for (anchor = -1; anchor < 8; ++anchor) {
      tl[0] = -3.25f;
      tl[1] = 7.5f;
      place_rect(tl, br, sizes[i][0], sizes[i][1], sizes[i][2], sizes[i][3], anchor);
      result("PlaceRect", i, (u32)anchor, bits(tl[0]), bits(tl[1]));
      result("PlaceRect", i, (u32)anchor, bits(br[0]), bits(br[1]));
    }
}

static void run_fade(void) {
  const u32 colours[] = {0x00000000u, 0xFFFFFFFFu, 0x80402010u, 0x11FE7F01u};
  /* The t values probe both clamps (1.5, -0.5) and NaN. */
  const float ts[] = {0.0f, 1.0f, 0.5f, 1.5f, -0.5f, __builtin_nanf(""), 0.7f};
  u32 a, b, t;
  for (a = 0; a < 4; ++a)
    for (b = 0; b < 4; ++b)
      for (t = 0; t < 7; ++t)
        result("FadeColour", colours[a], colours[b], bits(ts[t]), fade_colour(colours[a], colours[b], ts[t]));
}

/* The check must come before fill_fixed_data, which writes to the fixed addresses. Every run needs
   those values in place. */
int main(void) {
  check_inputs_reach_fixed_data();
  fill_fixed_data();
  run_masks();
  run_items();
  run_style_differs();
  run_vertex_counts();
  run_place_rect();
  run_fade();
  put_text("bw done");
  end_line();
  return 0;
}
