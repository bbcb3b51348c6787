/* A scene for the pacing: a sprite that moves a fixed step per real frame
   over a cleared background, a new frame drawn every second vertical blank
   (30 real frames per second, as the game draws), in two frame buffers. */
#include "../guest/sdk/guest_module.h"

typedef unsigned int u32;
typedef int s32;
typedef short s16;

s32 sceIoWrite(s32 fd, const void *buf, u32 len);
u32 sceGeEdramGetAddr(void);
s32 sceGeListEnQueue(const void *list, const void *stall, s32 cbid, void *opt);
s32 sceGeDrawSync(s32 mode);
s32 sceDisplaySetFrameBuf(u32 addr, u32 stride, u32 format, u32 sync);
s32 sceDisplayWaitVblankStartCB(void);

GUEST_MODULE_INFO("PacingScene");

enum {
  CMD_VADDR = 0x01, CMD_PRIM = 0x04, CMD_END = 0x0C, CMD_FINISH = 0x0F, CMD_BASE = 0x10, CMD_VTYPE = 0x12,
  CMD_FBP = 0x9C, CMD_FBW = 0x9D, CMD_PSM = 0xD2, CMD_CLEAR = 0xD3, CMD_SCISSOR1 = 0xD4, CMD_SCISSOR2 = 0xD5,
};
#define PRIM_SPRITES 6
#define VTYPE_THROUGH_8888_S16 ((1u << 23) | (7u << 2) | (2u << 7))
#define STRIDE 512
/* 512 × 272 × 4 = 557056 bytes, one screen of 32-bit pixels, and main puts the second buffer that
   far past the first. */
#define FRAME_BYTES (STRIDE * 272 * 4)
#define NEW_FRAMES 90
#define STEP 4 /* pixels per real frame */

typedef struct {
  u32 color;
  s16 x, y, z, pad;
} Vertex;

/* Frames alternate between two lists and two vertex sets, chosen by n & 1. Each frame uses 16 of
   its list's 32 words. */
static u32 g_list[2][32] __attribute__((aligned(16)));
static Vertex g_verts[2][4];
static u32 *g_at;

static void cmd(u32 c, u32 data) { *g_at++ = (c << 24) | (data & 0xFFFFFF); }

static void set_vertex(Vertex *v, s32 x, s32 y, u32 color) {
  v->color = color;
  v->x = (s16)x;
  v->y = (s16)y;
  v->z = 0;
  v->pad = 0;
}

static void draw(const Vertex *v) {
  u32 a = (u32)v;
  cmd(CMD_BASE, (a >> 8) & 0x0F0000);
  cmd(CMD_VADDR, a & 0xFFFFFF);
  cmd(CMD_PRIM, (PRIM_SPRITES << 16) | 2);
}

/* Builds and runs one list into fb, then shows fb. sceGeDrawSync returns before
   sceDisplaySetFrameBuf, so only a finished picture is shown. */
static void frame(u32 fb, int n) {
  int b = n & 1;
  Vertex *v = g_verts[b];
  set_vertex(&v[0], 0, 0, 0xFF402010u);
  set_vertex(&v[1], 480, 272, 0xFF402010u);
  /* The sprite is 48 × 48 and its left edge is 20 + n × STEP. At the last n, 89, it spans 376 to
     424, inside the 480-pixel scissor. */
  set_vertex(&v[2], 20 + n * STEP, 100, 0xFF40C0FFu);
  set_vertex(&v[3], 68 + n * STEP, 148, 0xFF40C0FFu);
  g_at = g_list[b];
  cmd(CMD_FBP, fb & 0xFFFFFF);
  cmd(CMD_FBW, STRIDE);
  cmd(CMD_PSM, 3);
  cmd(CMD_SCISSOR1, 0);
  cmd(CMD_SCISSOR2, 479 | (271 << 10));
  cmd(CMD_VTYPE, VTYPE_THROUGH_8888_S16);
  cmd(CMD_CLEAR, 0x301);
  draw(&v[0]);
  cmd(CMD_CLEAR, 0);
  draw(&v[2]);
  cmd(CMD_FINISH, 0);
  cmd(CMD_END, 0);
  /* With no stall and callback id -1, the whole list is queued without a finish callback. */
  sceGeListEnQueue(g_list[b], 0, -1, 0);
  sceGeDrawSync(0);
  sceDisplaySetFrameBuf(fb, STRIDE, 3, 1);
}

int main(void) {
  u32 base = sceGeEdramGetAddr();
  for (int n = 0; n < NEW_FRAMES; n++) {
    frame(base + (u32)(n & 1) * FRAME_BYTES, n);
    /* Two vertical blanks per drawn frame make the 30 new frames per second, while the buffer
       alternates with n & 1. */
    sceDisplayWaitVblankStartCB();
    sceDisplayWaitVblankStartCB();
  }
  static const char done[] = "pacing: scene ended\n";
  /* sizeof counts the terminator, so one is subtracted. */
  sceIoWrite(2, done, sizeof done - 1);
  return 0;
}
