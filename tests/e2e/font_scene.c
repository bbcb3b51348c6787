/* Text drawn the way the game draws it: each character's glyph is rendered by
   the system font functions into a small 4-bit scratch cell, the cell is copied
   into a 4-bit font texture, and the text is drawn as one sprite per character
   from that texture with the white palette (alpha 17 x level). Around the text
   box the frame holds coloured shapes that no font setting may change. */
#include "../guest/sdk/guest_module.h"

typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;

s32 sceIoWrite(s32 fd, const void *buf, u32 len);
u32 sceGeEdramGetAddr(void);
s32 sceGeListEnQueue(const void *list, const void *stall, s32 cbid, void *opt);
s32 sceGeDrawSync(s32 mode);
s32 sceDisplaySetFrameBuf(u32 addr, u32 stride, u32 format, u32 sync);
s32 sceDisplayWaitVblankStartCB(void);
s32 sceFontNewLib(void *params, s32 *error);
s32 sceFontOpen(s32 lib, s32 index, s32 mode, s32 *error);
s32 sceFontGetCharInfo(s32 font, u32 code, s32 *info);
s32 sceFontGetCharGlyphImage(s32 font, u32 code, void *image);

GUEST_MODULE_INFO("FontScene");

enum {
  CMD_VADDR = 0x01, CMD_PRIM = 0x04, CMD_END = 0x0C, CMD_FINISH = 0x0F, CMD_BASE = 0x10, CMD_VTYPE = 0x12,
  CMD_TEXTURE = 0x1E, CMD_BLEND = 0x21, CMD_FBP = 0x9C, CMD_FBW = 0x9D, CMD_TEX_ADDR = 0xA0,
  CMD_TEX_BUF_WIDTH = 0xA8, CMD_CLUT_ADDR = 0xB0, CMD_CLUT_ADDR_HIGH = 0xB1, CMD_TEX_SIZE = 0xB8,
  CMD_TEX_SWIZZLE = 0xC2, CMD_TEX_FORMAT = 0xC3, CMD_CLUT_LOAD = 0xC4, CMD_CLUT_MODE = 0xC5,
  CMD_TEX_FILTER = 0xC6, CMD_TEX_WRAP = 0xC7, CMD_TEX_FUNC = 0xC9, CMD_TEX_FLUSH = 0xCB, CMD_PSM = 0xD2,
  CMD_CLEAR = 0xD3, CMD_SCISSOR1 = 0xD4, CMD_SCISSOR2 = 0xD5, CMD_BLEND_FUNC = 0xDF,
};
#define PRIM_SPRITES 6
#define VTYPE_THROUGH_8888_S16 ((1u << 23) | (7u << 2) | (2u << 7))
#define VTYPE_THROUGH_UV16_8888_S16 ((1u << 23) | 2u | (7u << 2) | (2u << 7))
#define TEX_MODULATE_RGBA 0x100
#define TEX_CLUT4 4
#define CLUT_8888_ALL 0xFF03 /* 8888 entries, index mask 0xFF, no shift, start 0 */
#define BLEND_SRC_ALPHA 0x032 /* source alpha, one minus source alpha, add */
#define STRIDE 512
#define FRAME_BYTES (STRIDE * 272 * 4)

/* The font texture: 25 cells of 20 x 28 texels per row, two texels a byte. */
#define CELL_W 20
#define CELL_H 28
#define BASELINE 20
#define TEX_W 512
#define TEX_H 256
#define TEX_ROW_BYTES (TEX_W / 2)
#define CELLS_PER_ROW (TEX_W / CELL_W)
/* The text box on screen: 7 lines of 22 characters from (20, 40) to (460, 236). */
#define COLS 22
#define ROWS 7
#define BOX_X 20
#define BOX_Y 40

static const char g_text[ROWS][COLS + 1] = {
    "TheQuickBrownFoxJumps!", "OverTheLazyDog;0123456", "PackMyBoxWithFiveDozen", "LiquorJugs?789abcdefgh",
    "ijklmnopqrstuvwxyzABCD", "EFGHIJKLMNOPQRSTUVWXYZ", "Sphinx.Of,Black:Quartz",
};

typedef struct {
  u32 color;
  s16 x, y, z, pad;
} Vertex;

typedef struct {
  u16 u, v;
  u32 color;
  s16 x, y, z, pad;
} TexVertex;

typedef struct {
  u32 format;
  s32 x, y; /* 26.6 fixed point */
  u16 buffer_width, buffer_height, bytes_per_line, pad;
  u32 buffer;
} GlyphImage;

static u8 g_tex[TEX_ROW_BYTES * TEX_H] __attribute__((aligned(16)));
static u8 g_scratch[CELL_W / 2 * CELL_H] __attribute__((aligned(16)));
static u32 g_clut[16] __attribute__((aligned(64)));
static u32 g_list[2][96] __attribute__((aligned(16)));
static Vertex g_shapes[8];
static TexVertex g_glyphs[ROWS * COLS * 2];
static u32 *g_at;

static void cmd(u32 c, u32 data) { *g_at++ = (c << 24) | (data & 0xFFFFFF); }

static void cmd_address(u32 c, const void *p) {
  u32 a = (u32)p;
  cmd(CMD_BASE, (a >> 8) & 0x0F0000);
  cmd(c, a & 0xFFFFFF);
}

static void say(const char *s) {
  u32 n = 0;
  while (s[n]) n++;
  sceIoWrite(2, s, n);
}

/* One character: its glyph on the baseline of a cleared scratch cell, then the
   cell copied into the texture. */
static void render_cell(s32 font, u32 code, int cell) {
  s32 info[15];
  GlyphImage image;
  u8 *dst = g_tex + (cell / CELLS_PER_ROW) * CELL_H * TEX_ROW_BYTES + (cell % CELLS_PER_ROW) * (CELL_W / 2);
  for (u32 i = 0; i < sizeof g_scratch; i++) g_scratch[i] = 0;
  sceFontGetCharInfo(font, code, info);
  s32 y = BASELINE - info[3];
  if (y < 1) y = 1;
  image.format = 0;
  image.x = 1 << 6;
  image.y = y << 6;
  image.buffer_width = CELL_W;
  image.buffer_height = CELL_H;
  image.bytes_per_line = CELL_W / 2;
  image.pad = 0;
  image.buffer = (u32)g_scratch;
  sceFontGetCharGlyphImage(font, code, &image);
  for (int r = 0; r < CELL_H; r++)
    for (int b = 0; b < CELL_W / 2; b++) dst[r * TEX_ROW_BYTES + b] = g_scratch[r * (CELL_W / 2) + b];
}

static void set_shape(Vertex *v, s32 x0, s32 y0, s32 x1, s32 y1, u32 color) {
  v[0].color = v[1].color = color;
  v[0].x = (s16)x0;
  v[0].y = (s16)y0;
  v[1].x = (s16)x1;
  v[1].y = (s16)y1;
  v[0].z = v[1].z = v[0].pad = v[1].pad = 0;
}

static void prepare(void) {
  s32 error = 0;
  u32 params[11] = {0};
  s32 lib = sceFontNewLib(params, &error);
  s32 font = sceFontOpen(lib, 0, 0, &error);
  for (int i = 0; i < 16; i++) g_clut[i] = ((u32)(17 * i) << 24) | 0xFFFFFFu;
  for (int r = 0; r < ROWS; r++)
    for (int c = 0; c < COLS; c++) {
      const int cell = r * COLS + c;
      TexVertex *v = &g_glyphs[cell * 2];
      render_cell(font, (u32)(unsigned char)g_text[r][c], cell);
      v[0].u = (u16)(cell % CELLS_PER_ROW * CELL_W);
      v[0].v = (u16)(cell / CELLS_PER_ROW * CELL_H);
      v[1].u = (u16)(v[0].u + CELL_W);
      v[1].v = (u16)(v[0].v + CELL_H);
      v[0].x = (s16)(BOX_X + c * CELL_W);
      v[0].y = (s16)(BOX_Y + r * CELL_H);
      v[1].x = (s16)(v[0].x + CELL_W);
      v[1].y = (s16)(v[0].y + CELL_H);
      v[0].color = v[1].color = 0xFFFFFFFFu;
      v[0].z = v[1].z = v[0].pad = v[1].pad = 0;
    }
  set_shape(&g_shapes[0], 0, 0, 480, 272, 0xFF402010u);   /* background */
  set_shape(&g_shapes[2], 12, 32, 468, 244, 0xFF603018u); /* the box's panel */
  set_shape(&g_shapes[4], 0, 252, 480, 272, 0xFF20A0E0u); /* a bar under it */
  set_shape(&g_shapes[6], 440, 4, 476, 28, 0xFF40C040u);  /* a square above */
}

static void frame(u32 fb, int n) {
  g_at = g_list[n & 1];
  cmd(CMD_FBP, fb & 0xFFFFFF);
  cmd(CMD_FBW, STRIDE);
  cmd(CMD_PSM, 3);
  cmd(CMD_SCISSOR1, 0);
  cmd(CMD_SCISSOR2, 479 | (271 << 10));
  cmd(CMD_TEXTURE, 0);
  cmd(CMD_BLEND, 0);
  cmd(CMD_VTYPE, VTYPE_THROUGH_8888_S16);
  cmd(CMD_CLEAR, 0x301);
  cmd_address(CMD_VADDR, &g_shapes[0]);
  cmd(CMD_PRIM, (PRIM_SPRITES << 16) | 2);
  cmd(CMD_CLEAR, 0);
  cmd_address(CMD_VADDR, &g_shapes[2]);
  cmd(CMD_PRIM, (PRIM_SPRITES << 16) | 6);
  /* The text: 4-bit texture, the white palette, blended by its alpha. */
  cmd(CMD_CLUT_ADDR, (u32)g_clut & 0xFFFFFF);
  cmd(CMD_CLUT_ADDR_HIGH, ((u32)g_clut >> 8) & 0x0F0000);
  cmd(CMD_CLUT_MODE, CLUT_8888_ALL);
  cmd(CMD_CLUT_LOAD, 2); /* 16 entries of 4 bytes: two blocks of 32 bytes */
  cmd(CMD_TEXTURE, 1);
  cmd(CMD_TEX_SWIZZLE, 0);
  cmd(CMD_TEX_FORMAT, TEX_CLUT4);
  cmd(CMD_TEX_ADDR, (u32)g_tex & 0xFFFFFF);
  cmd(CMD_TEX_BUF_WIDTH, (((u32)g_tex >> 8) & 0x0F0000) | TEX_W);
  cmd(CMD_TEX_SIZE, 9 | (8 << 8)); /* 512 x 256 */
  cmd(CMD_TEX_FILTER, 0);
  cmd(CMD_TEX_WRAP, 0);
  cmd(CMD_TEX_FUNC, TEX_MODULATE_RGBA);
  cmd(CMD_TEX_FLUSH, 0);
  cmd(CMD_BLEND, 1);
  cmd(CMD_BLEND_FUNC, BLEND_SRC_ALPHA);
  cmd(CMD_VTYPE, VTYPE_THROUGH_UV16_8888_S16);
  cmd_address(CMD_VADDR, g_glyphs);
  cmd(CMD_PRIM, (PRIM_SPRITES << 16) | (ROWS * COLS * 2));
  cmd(CMD_TEXTURE, 0);
  cmd(CMD_BLEND, 0);
  cmd(CMD_FINISH, 0);
  cmd(CMD_END, 0);
  sceGeListEnQueue(g_list[n & 1], 0, -1, 0);
  sceGeDrawSync(0);
  sceDisplaySetFrameBuf(fb, STRIDE, 3, 1);
}

int main(void) {
  u32 base = sceGeEdramGetAddr();
  prepare();
  say("font: glyphs ready\n");
  for (int n = 0;; n++) {
    frame(base + (u32)(n & 1) * FRAME_BYTES, n);
    sceDisplayWaitVblankStartCB();
  }
  return 0;
}
