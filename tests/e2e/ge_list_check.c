/* Draws through the graphics engine the way a game does and checks the result
   in video memory itself: a display list with a stall address part-way, resumed
   with a new stall address, a second list held for the sync, a finish callback
   and the frame buffer shown. Prints "ge: ok" or what was wrong. */
#include "../guest/sdk/guest_module.h"

typedef unsigned int u32;
typedef int s32;
typedef short s16;
typedef unsigned short u16;

s32 sceIoWrite(s32 fd, const void *buf, u32 len);
u32 sceGeEdramGetAddr(void);
s32 sceGeSetCallback(void *desc);
s32 sceGeListEnQueue(const void *list, const void *stall, s32 cbid, void *opt);
s32 sceGeListUpdateStallAddr(s32 id, const void *stall);
s32 sceGeListSync(s32 id, s32 mode);
s32 sceGeDrawSync(s32 mode);
s32 sceDisplaySetFrameBuf(u32 addr, u32 stride, u32 format, u32 sync);

GUEST_MODULE_INFO("GeListCheck");

/* Each command number goes into the top byte of a 32-bit list word, which cmd builds. */
enum {
  CMD_VADDR = 0x01, CMD_PRIM = 0x04, CMD_END = 0x0C, CMD_FINISH = 0x0F, CMD_BASE = 0x10, CMD_VTYPE = 0x12,
  CMD_FBP = 0x9C, CMD_FBW = 0x9D, CMD_ZBP = 0x9E, CMD_ZBW = 0x9F, CMD_PSM = 0xD2, CMD_CLEAR = 0xD3,
  CMD_SCISSOR1 = 0xD4, CMD_SCISSOR2 = 0xD5,
};
#define PRIM_TRIANGLES 3
#define PRIM_SPRITES 6
#define VTYPE_THROUGH_8888_S16 ((1u << 23) | (7u << 2) | (2u << 7))
#define STRIDE 512
/* This is the depth buffer's byte offset from the frame buffer. 0x110000 is twice 512 × 272 × 4 =
   0x88000, so the depth buffer lies past two screens of 32-bit pixels. */
#define ZBUF_OFFSET 0x110000
#define FINISH_DATA 0x1234
#define FINISH_ARG 0xCAFE

#define CLEAR_COLOR 0xFF402010u
#define RED 0xFF0000FFu
#define GREEN 0xFF00FF00u
#define BLUE 0xFFFF0000u

/* Through-mode vertex: 8888 colour, then signed 16-bit x, y, z, padded to 12 bytes. */
typedef struct {
  u32 color;
  s16 x, y, z, pad;
} Vertex;

/* The first list fills 21 words and the second 6, so 64 and 16 words leave room. */
static u32 g_list[64] __attribute__((aligned(16)));
static u32 g_list2[16] __attribute__((aligned(16)));
static Vertex g_clear[2], g_sprite[2], g_triangle[3], g_late[2];
/* This is the descriptor given to sceGeSetCallback. main fills only entries 2 and 3: the finish
   function, and the argument the checks expect it to receive. */
static u32 g_callback[4];
/* These are volatile because on_finish writes them from the engine's callback while main reads
   them between calls. */
static volatile u32 g_finish_count, g_finish_data, g_finish_arg;
/* This is the write cursor for cmd, and each list builder resets it to its buffer. After
   make_first_list it points just past CMD_END, and main passes that as the new stall. */
static u32 *g_at;
static u32 g_fb;
static u32 g_failures;

static u32 length(const char *s) {
  u32 n = 0;
  while (s[n]) n++;
  return n;
}

static void say(const char *s) { sceIoWrite(2, s, length(s)); }

static char *put_text(char *p, const char *s) {
  while (*s) *p++ = *s++;
  return p;
}

/* Writes exactly eight lowercase digits, most significant first, with no terminator. For example,
   0x1234 gives "00001234". */
static char *put_hex(char *p, u32 v) {
  for (int shift = 28; shift >= 0; shift -= 4) *p++ = "0123456789abcdef"[(v >> shift) & 15];
  return p;
}

/* Digits come out least significant first into rev and are copied back reversed. The do-while
   makes 0 print "0", and 12 bytes hold the ten digits of any u32. */
static char *put_decimal(char *p, u32 v) {
  char rev[12];
  int n = 0;
  do {
    rev[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *p++ = rev[--n];
  return p;
}

/* Writes "ge: stage: what is got, expected want" with both values in hex. It also counts the
   failure, so main returns 1 instead of printing "ge: ok". */
static void fail_value(const char *stage, const char *what, u32 got, u32 want) {
  char line[128];
  char *p = put_text(line, "ge: ");
  p = put_text(p, stage);
  p = put_text(p, ": ");
  p = put_text(p, what);
  p = put_text(p, " is ");
  p = put_hex(p, got);
  p = put_text(p, ", expected ");
  p = put_hex(p, want);
  *p++ = '\n';
  sceIoWrite(2, line, (u32)(p - line));
  g_failures++;
}

static void expect_value(const char *stage, const char *what, u32 got, u32 want) {
  if (got != want) fail_value(stage, what, got, want);
}

/* Reads the pixel straight from video memory at g_fb, STRIDE words per row, and volatile forces a
   real read each time. For example, pixel(150, 100) reads word 100 × 512 + 150 = 51350. */
static u32 pixel(u32 x, u32 y) { return ((volatile u32 *)g_fb)[y * STRIDE + x]; }

static void expect_pixel(const char *stage, u32 x, u32 y, u32 want) {
  u32 got = pixel(x, y);
  if (got == want) return;
  /* "pixel ", two numbers of up to ten digits, a comma and the terminator need at most 28 bytes. */
  char what[32];
  char *p = put_text(what, "pixel ");
  p = put_decimal(p, x);
  *p++ = ',';
  p = put_decimal(p, y);
  *p = 0;
  fail_value(stage, what, got, want);
}

static void on_finish(u32 data, u32 arg) {
  g_finish_count++;
  g_finish_data = data;
  g_finish_arg = arg;
}

/* Puts the command in the top byte and the data in the low 24 bits, dropping any higher data bits.
   For example, cmd(CMD_FBW, 512) stores 0x9D000200. */
static void cmd(u32 c, u32 data) { *g_at++ = (c << 24) | (data & 0xFFFFFF); }

/* VADDR holds only 24 bits, so address bits 24–27 go to BASE as bits 16–19. For 0x08812340, BASE
   gets 0x080000 and VADDR gets 0x812340. */
static void vertex_address(const void *p) {
  u32 a = (u32)p;
  cmd(CMD_BASE, (a >> 8) & 0x0F0000);
  cmd(CMD_VADDR, a & 0xFFFFFF);
}

static void set_vertex(Vertex *v, s32 x, s32 y, u32 color) {
  v->color = color;
  v->x = (s16)x;
  v->y = (s16)y;
  v->z = 0;
  v->pad = 0;
}

static void draw(u32 type, const void *verts, u32 count) {
  vertex_address(verts);
  cmd(CMD_PRIM, (type << 16) | count);
}

static void make_vertices(void) {
  set_vertex(&g_clear[0], 0, 0, CLEAR_COLOR);
  set_vertex(&g_clear[1], 480, 272, CLEAR_COLOR);
  set_vertex(&g_sprite[0], 100, 50, RED);
  set_vertex(&g_sprite[1], 200, 150, RED);
  set_vertex(&g_triangle[0], 220, 200, GREEN);
  set_vertex(&g_triangle[1], 300, 200, GREEN);
  set_vertex(&g_triangle[2], 260, 140, GREEN);
  set_vertex(&g_late[0], 320, 40, BLUE);
  set_vertex(&g_late[1], 420, 120, BLUE);
}

/* Frame buffer and clear, then (past the first stall) a sprite and a triangle. */
static const u32 *make_first_list(void) {
  g_at = g_list;
  cmd(CMD_FBP, g_fb & 0xFFFFFF);
  cmd(CMD_FBW, STRIDE);
  cmd(CMD_ZBP, (g_fb + ZBUF_OFFSET) & 0xFFFFFF);
  cmd(CMD_ZBW, STRIDE);
  cmd(CMD_PSM, 3);
  cmd(CMD_SCISSOR1, 0);
  /* Packs 479 into the low ten bits and 271 from bit 10: the last column and row of a 480 × 272
     area. */
  cmd(CMD_SCISSOR2, 479 | (271 << 10));
  cmd(CMD_VTYPE, VTYPE_THROUGH_8888_S16);
  /* Between the two CLEAR commands, the sprite from 0,0 to 480,272 fills the scissor area with
     CLEAR_COLOR. */
  cmd(CMD_CLEAR, 0x301);
  draw(PRIM_SPRITES, g_clear, 2);
  cmd(CMD_CLEAR, 0);
  /* The stall marks the first command after the clear. Enqueuing with it runs only the setup and
     clear, while the sprite, triangle, finish and end wait. */
  const u32 *stall = g_at;
  draw(PRIM_SPRITES, g_sprite, 2);
  draw(PRIM_TRIANGLES, g_triangle, 3);
  cmd(CMD_FINISH, FINISH_DATA);
  cmd(CMD_END, 0);
  return stall;
}

static void make_second_list(void) {
  g_at = g_list2;
  /* This list sets no frame buffer, so it draws wherever the first list left the engine's frame
     buffer state. */
  cmd(CMD_VTYPE, VTYPE_THROUGH_8888_S16);
  draw(PRIM_SPRITES, g_late, 2);
  cmd(CMD_FINISH, FINISH_DATA + 1);
  cmd(CMD_END, 0);
}

int main(void) {
  g_fb = sceGeEdramGetAddr();
  expect_value("start", "frame buffer address", g_fb, 0x04000000);
  make_vertices();
  g_callback[0] = 0;
  g_callback[1] = 0;
  g_callback[2] = (u32)on_finish;
  g_callback[3] = FINISH_ARG;
  s32 cbid = sceGeSetCallback(g_callback);

  /* Up to the stall: only the clear. */
  const u32 *stall = make_first_list();
  s32 id = sceGeListEnQueue(g_list, stall, cbid, 0);
  expect_pixel("stalled", 0, 0, CLEAR_COLOR);
  expect_pixel("stalled", 479, 271, CLEAR_COLOR);
  /* 150,100 lies inside the red sprite (x 100–200, y 50–150), so clear colour here shows that the
     stall held the sprite back. */
  expect_pixel("stalled", 150, 100, CLEAR_COLOR);
  expect_pixel("stalled", 500, 10, 0); /* beyond the scissor, inside the row */
  expect_value("stalled", "finish calls", g_finish_count, 0);

  /* The rest of the list, to its end. */
  sceGeListUpdateStallAddr(id, g_at);
  expect_value("resumed", "list sync", (u32)sceGeListSync(id, 0), 0);
  expect_pixel("resumed", 150, 100, RED);
  expect_pixel("resumed", 250, 100, CLEAR_COLOR);
  /* 260,185 is inside the triangle (220,200), (300,200), (260,140), while 230,150 lies left of its
     edge and must keep the clear colour. */
  expect_pixel("resumed", 260, 185, GREEN);
  expect_pixel("resumed", 230, 150, CLEAR_COLOR);
  expect_value("resumed", "finish calls", g_finish_count, 1);
  expect_value("resumed", "finish data", g_finish_data, FINISH_DATA);
  expect_value("resumed", "finish argument", g_finish_arg, FINISH_ARG);

  /* A list without a stall address waits for the sync. */
  make_second_list();
  sceGeListEnQueue(g_list2, 0, cbid, 0);
  /* 370,80 lies inside the blue sprite (x 320–420, y 40–120). Still seeing clear colour here means
     the list without a stall has not drawn before sceGeDrawSync. */
  expect_pixel("queued", 370, 80, CLEAR_COLOR);
  expect_value("synced", "draw sync", (u32)sceGeDrawSync(0), 0);
  expect_pixel("synced", 370, 80, BLUE);
  /* The red pixel surviving shows the second list drew over the first picture without clearing it. */
  expect_pixel("synced", 150, 100, RED);
  expect_value("synced", "finish calls", g_finish_count, 2);
  /* FINISH_DATA + 1 tells the second list's finish apart from the first. */
  expect_value("synced", "finish data", g_finish_data, FINISH_DATA + 1);

  sceDisplaySetFrameBuf(g_fb, STRIDE, 3, 1);
  if (g_failures) return 1;
  say("ge: ok\n");
  return 0;
}

static const void *const g_sys_table[] = {GUEST_NID(GUEST_NID_MODULE_START), GUEST_NID(GUEST_NID_MODULE_INFO),
                                          (const void *)main, &module_info};
GUEST_EXPORT_LIB(g_sys_exports, 0, 1, 1, g_sys_table);
