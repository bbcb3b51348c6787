/* The demo's scene, drawn the way a game draws: two frame buffers in video
   memory, one display list per frame that clears the back buffer and draws a
   tile through the engine's transform, lighting and texturing, then the
   buffer is shown and the frame waits for the vertical blank. The tile turns
   once every SCENE_FRAMES frames, lit by one directional light.

   Each frame the pad is read; its first state and every change are reported
   on standard output. START ends the scene early; otherwise it ends after
   SCENE_FRAMES frames, which keeps automated runs short. At the end a few
   pixels of the last frame are reported, so a run can be checked. */
#include "scene.h"

#include "report.h"

typedef unsigned char u8;

s32 sceKernelStdout(void);
s32 sceKernelDcacheWritebackAll(void);
s32 sceCtrlSetSamplingMode(s32 mode);
s32 sceCtrlReadBufferPositive(void *pad, s32 count);
u32 sceGeEdramGetAddr(void);
s32 sceGeListEnQueue(const void *list, const void *stall, s32 cbid, void *opt);
s32 sceGeDrawSync(s32 mode);
s32 sceDisplaySetMode(s32 mode, s32 width, s32 height);
s32 sceDisplaySetFrameBuf(u32 addr, u32 stride, u32 format, u32 sync);
s32 sceDisplayWaitVblankStartCB(void);

#define SCENE_FRAMES 120
#define SCREEN_W 480
#define SCREEN_H 272
#define STRIDE 512
#define FRAME_BYTES (STRIDE * SCREEN_H * 4)
#define PIXEL_8888 3
#define SHOW_AT_NEXT_VBLANK 1
#define SAMPLING_ANALOG 1
#define NO_CALLBACK (-1)
#define BUTTON_START 0x0008u

/* Engine commands used here. */
enum {
  CMD_VADDR = 0x01, CMD_PRIM = 0x04, CMD_END = 0x0C, CMD_FINISH = 0x0F, CMD_BASE = 0x10, CMD_VTYPE = 0x12,
  CMD_LIGHTING = 0x17, CMD_LIGHT0 = 0x18, CMD_CULL = 0x1D, CMD_TEXTURE = 0x1E, CMD_BLEND = 0x21,
  CMD_ALPHA_TEST = 0x22, CMD_DEPTH_TEST = 0x23, CMD_WORLD_NUM = 0x3A, CMD_WORLD = 0x3B, CMD_VIEW_NUM = 0x3C,
  CMD_VIEW = 0x3D, CMD_PROJ_NUM = 0x3E, CMD_PROJ = 0x3F, CMD_VIEWPORT_SX = 0x42, CMD_VIEWPORT_SY = 0x43,
  CMD_VIEWPORT_SZ = 0x44, CMD_VIEWPORT_CX = 0x45, CMD_VIEWPORT_CY = 0x46, CMD_VIEWPORT_CZ = 0x47,
  CMD_TEX_SCALE_U = 0x48, CMD_TEX_SCALE_V = 0x49, CMD_TEX_OFFSET_U = 0x4A, CMD_TEX_OFFSET_V = 0x4B,
  CMD_OFFSET_X = 0x4C, CMD_OFFSET_Y = 0x4D, CMD_SHADING = 0x50, CMD_REVERSE_NORMAL = 0x51,
  CMD_MATERIAL_FROM_VERTEX = 0x53, CMD_EMISSIVE = 0x54, CMD_AMBIENT_MATERIAL = 0x55,
  CMD_DIFFUSE_MATERIAL = 0x56, CMD_SPECULAR_MATERIAL = 0x57, CMD_AMBIENT_MATERIAL_ALPHA = 0x58,
  CMD_AMBIENT = 0x5C, CMD_AMBIENT_ALPHA = 0x5D, CMD_LIGHT0_TYPE = 0x5F, CMD_LIGHT0_X = 0x63,
  CMD_LIGHT0_Y = 0x64, CMD_LIGHT0_Z = 0x65, CMD_LIGHT0_AMBIENT = 0x8F, CMD_LIGHT0_DIFFUSE = 0x90,
  CMD_LIGHT0_SPECULAR = 0x91, CMD_FBP = 0x9C, CMD_FBW = 0x9D, CMD_ZBP = 0x9E, CMD_ZBW = 0x9F,
  CMD_TEX_ADDR = 0xA0, CMD_TEX_BUF_WIDTH = 0xA8, CMD_TEX_SIZE = 0xB8, CMD_TEX_SWIZZLE = 0xC2,
  CMD_TEX_FORMAT = 0xC3, CMD_TEX_FILTER = 0xC6, CMD_TEX_WRAP = 0xC7, CMD_TEX_FUNC = 0xC9,
  CMD_TEX_FLUSH = 0xCB, CMD_PSM = 0xD2, CMD_CLEAR = 0xD3, CMD_SCISSOR1 = 0xD4, CMD_SCISSOR2 = 0xD5,
};
#define PRIM_TRIANGLE_STRIP 4
#define PRIM_SPRITES 6
#define CLEAR_ALL 0x701 /* colour, alpha and depth */
#define VTYPE_THROUGH_8888_S16 ((1u << 23) | (7u << 2) | (2u << 7))
#define VTYPE_UV_NORMAL_POS_FLOAT (3u | (3u << 5) | (3u << 7))
#define TEX_MODULATE_RGBA 0x100 /* modulate, texture alpha used */
#define TEX_8888 3
#define TEX_SIZE_LOG2 3 /* 8 x 8 texels */
#define TEX_SIZE (1 << TEX_SIZE_LOG2)
#define SCREEN_OFFSET 2048

/* The scene's colours, RGB with red in the low byte (texels also carry alpha). */
#define BACKGROUND 0xFF402010u
#define GLOBAL_AMBIENT 0x202020u
#define EMISSIVE 0x100800u
#define AMBIENT_MATERIAL 0xFFFFFFu
#define DIFFUSE_MATERIAL 0x64A0C8u
#define LIGHT_AMBIENT 0x201010u
#define LIGHT_DIFFUSE 0xFFFFFFu
#define TEXEL_RIM 0xFFFFC040u
#define TEXEL_LIGHT 0xFF4080FFu
#define TEXEL_DARK 0xFFA04060u
#define TILE_HALF 64.0f /* screen pixels */

/* Through-mode vertex for the clear: 8888 colour, then x, y, z, padded to 12 bytes. */
typedef struct {
  u32 color;
  short x, y, z, pad;
} FlatVertex;

typedef struct {
  float u, v;
  float nx, ny, nz;
  float x, y, z;
} TileVertex;

typedef struct {
  u32 stamp;
  u32 buttons;
  u8 stick_x, stick_y;
  u8 reserved[6];
} PadSample;

static u32 g_list[256] __attribute__((aligned(16)));
static u32 *g_at;
static u32 g_texture[TEX_SIZE * TEX_SIZE] __attribute__((aligned(16)));
static FlatVertex g_clear[2];
static const TileVertex g_tile[4] = {
    {0, 0, 0, 0, 1, -TILE_HALF, TILE_HALF, 0},
    {1, 0, 0, 0, 1, TILE_HALF, TILE_HALF, 0},
    {0, 1, 0, 0, 1, -TILE_HALF, -TILE_HALF, 0},
    {1, 1, 0, 0, 1, TILE_HALF, -TILE_HALF, 0},
};

/* Points reported after the last frame: the background, the tile's middle,
   a dark square and the rim left of the middle. */
static const u32 g_sample_points[][2] = {{10, 10}, {240, 136}, {208, 136}, {184, 136}};

static void cmd(u32 c, u32 data) { *g_at++ = (c << 24) | (data & 0xFFFFFF); }

/* The engine takes floats as their upper 24 bits. */
static void cmd_float(u32 c, float f) {
  union {
    float f;
    u32 u;
  } bits;
  bits.f = f;
  cmd(c, bits.u >> 8);
}

static void cmd_address(u32 c, const void *p) {
  u32 a = (u32)p;
  cmd(CMD_BASE, (a >> 8) & 0x0F0000);
  cmd(c, a & 0xFFFFFF);
}

/* A 3 x 4 matrix goes column by column. */
static void cmd_matrix34(u32 number_cmd, u32 data_cmd, const float *m) {
  cmd(number_cmd, 0);
  for (int i = 0; i < 12; i++) cmd_float(data_cmd, m[i]);
}

static const float g_identity34[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
static const float g_identity44[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

/* A rim, and inside it a checkerboard of 2 x 2 squares whose middle one is light. */
static void make_texture(void) {
  for (int y = 0; y < TEX_SIZE; y++)
    for (int x = 0; x < TEX_SIZE; x++) {
      u32 texel;
      if (x == 0 || y == 0 || x == TEX_SIZE - 1 || y == TEX_SIZE - 1)
        texel = TEXEL_RIM;
      else
        texel = (((x - 1) / 2 + (y - 1) / 2) & 1) ? TEXEL_DARK : TEXEL_LIGHT;
      g_texture[y * TEX_SIZE + x] = texel;
    }
}

static void make_clear_vertices(void) {
  g_clear[0] = (FlatVertex){BACKGROUND, 0, 0, 0, 0};
  g_clear[1] = (FlatVertex){BACKGROUND, SCREEN_W, SCREEN_H, 0, 0};
}

/* Sine and cosine on -pi..pi by their series, enough for a turning tile. */
static float series_sin(float x) {
  float x2 = x * x;
  return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72 * (1 - x2 / 110 * (1 - x2 / 156))))));
}

static float series_cos(float x) {
  float x2 = x * x;
  return 1 - x2 / 2 * (1 - x2 / 12 * (1 - x2 / 30 * (1 - x2 / 56 * (1 - x2 / 90 * (1 - x2 / 132 * (1 - x2 / 182))))));
}

/* The tile's turn at a frame: a full turn every SCENE_FRAMES frames. */
static void turn_matrix(u32 frame, float *m) {
  s32 step = (s32)(frame % SCENE_FRAMES);
  if (step > SCENE_FRAMES / 2) step -= SCENE_FRAMES;
  float angle = (float)step * (2 * 3.14159265f / SCENE_FRAMES);
  float c = series_cos(angle), s = series_sin(angle);
  for (int i = 0; i < 12; i++) m[i] = g_identity34[i];
  m[0] = c;
  m[1] = s;
  m[3] = -s;
  m[4] = c;
}

static void list_target(u32 fb, u32 zb) {
  cmd(CMD_FBP, fb & 0xFFFFFF);
  cmd(CMD_FBW, STRIDE);
  cmd(CMD_ZBP, zb & 0xFFFFFF);
  cmd(CMD_ZBW, STRIDE);
  cmd(CMD_PSM, PIXEL_8888);
  cmd(CMD_SCISSOR1, 0);
  cmd(CMD_SCISSOR2, (SCREEN_W - 1) | ((SCREEN_H - 1) << 10));
}

static void list_clear(void) {
  cmd(CMD_VTYPE, VTYPE_THROUGH_8888_S16);
  cmd(CMD_CLEAR, CLEAR_ALL);
  cmd_address(CMD_VADDR, g_clear);
  cmd(CMD_PRIM, (PRIM_SPRITES << 16) | 2);
  cmd(CMD_CLEAR, 0);
}

/* Model units are screen pixels, y up; the screen's middle is the origin. */
static void list_camera(u32 frame) {
  float world[12];
  turn_matrix(frame, world);
  cmd_matrix34(CMD_WORLD_NUM, CMD_WORLD, world);
  cmd_matrix34(CMD_VIEW_NUM, CMD_VIEW, g_identity34);
  cmd(CMD_PROJ_NUM, 0);
  for (int i = 0; i < 16; i++) cmd_float(CMD_PROJ, g_identity44[i]);
  cmd_float(CMD_VIEWPORT_SX, 1);
  cmd_float(CMD_VIEWPORT_SY, -1);
  cmd_float(CMD_VIEWPORT_SZ, 0);
  cmd_float(CMD_VIEWPORT_CX, SCREEN_OFFSET + SCREEN_W / 2);
  cmd_float(CMD_VIEWPORT_CY, SCREEN_OFFSET + SCREEN_H / 2);
  cmd_float(CMD_VIEWPORT_CZ, 0);
  cmd(CMD_OFFSET_X, SCREEN_OFFSET << 4);
  cmd(CMD_OFFSET_Y, SCREEN_OFFSET << 4);
}

/* One white directional light from above and in front: N.L = 0.8 on the tile. */
static void list_light(void) {
  cmd(CMD_LIGHTING, 1);
  cmd(CMD_LIGHT0, 1);
  cmd(CMD_LIGHT0_TYPE, 0); /* directional, diffuse only */
  cmd_float(CMD_LIGHT0_X, 0);
  cmd_float(CMD_LIGHT0_Y, 3);
  cmd_float(CMD_LIGHT0_Z, 4);
  cmd(CMD_LIGHT0_AMBIENT, LIGHT_AMBIENT);
  cmd(CMD_LIGHT0_DIFFUSE, LIGHT_DIFFUSE);
  cmd(CMD_LIGHT0_SPECULAR, 0);
  cmd(CMD_MATERIAL_FROM_VERTEX, 0);
  cmd(CMD_EMISSIVE, EMISSIVE);
  cmd(CMD_AMBIENT_MATERIAL, AMBIENT_MATERIAL);
  cmd(CMD_AMBIENT_MATERIAL_ALPHA, 0xFF);
  cmd(CMD_DIFFUSE_MATERIAL, DIFFUSE_MATERIAL);
  cmd(CMD_SPECULAR_MATERIAL, 0);
  cmd(CMD_AMBIENT, GLOBAL_AMBIENT);
  cmd(CMD_AMBIENT_ALPHA, 0xFF);
  cmd(CMD_REVERSE_NORMAL, 0);
  cmd(CMD_SHADING, 1);
}

static void list_texture(void) {
  cmd(CMD_TEXTURE, 1);
  cmd(CMD_TEX_FORMAT, TEX_8888);
  cmd(CMD_TEX_SWIZZLE, 0);
  u32 a = (u32)g_texture;
  cmd(CMD_TEX_ADDR, a & 0xFFFFFF);
  cmd(CMD_TEX_BUF_WIDTH, ((a >> 8) & 0x0F0000) | TEX_SIZE);
  cmd(CMD_TEX_SIZE, TEX_SIZE_LOG2 | (TEX_SIZE_LOG2 << 8));
  cmd(CMD_TEX_FILTER, 0); /* nearest */
  cmd(CMD_TEX_WRAP, 0);
  cmd(CMD_TEX_FUNC, TEX_MODULATE_RGBA);
  cmd_float(CMD_TEX_SCALE_U, 1);
  cmd_float(CMD_TEX_SCALE_V, 1);
  cmd_float(CMD_TEX_OFFSET_U, 0);
  cmd_float(CMD_TEX_OFFSET_V, 0);
  cmd(CMD_TEX_FLUSH, 0);
}

static void list_tile(void) {
  cmd(CMD_CULL, 0);
  cmd(CMD_BLEND, 0);
  cmd(CMD_ALPHA_TEST, 0);
  cmd(CMD_DEPTH_TEST, 0);
  cmd(CMD_VTYPE, VTYPE_UV_NORMAL_POS_FLOAT);
  cmd_address(CMD_VADDR, g_tile);
  cmd(CMD_PRIM, (PRIM_TRIANGLE_STRIP << 16) | 4);
  cmd(CMD_TEXTURE, 0);
  cmd(CMD_LIGHTING, 0);
}

static void draw_frame(u32 fb, u32 zb, u32 frame) {
  g_at = g_list;
  list_target(fb, zb);
  list_clear();
  list_camera(frame);
  list_light();
  list_texture();
  list_tile();
  cmd(CMD_FINISH, 0);
  cmd(CMD_END, 0);
  sceKernelDcacheWritebackAll();
  sceGeListEnQueue(g_list, 0, NO_CALLBACK, 0);
  sceGeDrawSync(0);
}

static void report_pad(s32 out, const PadSample *pad) {
  Line line;
  line_start(&line, "demo: pad buttons ");
  line_hex(&line, pad->buttons);
  line_text(&line, " stick ");
  line_decimal(&line, pad->stick_x);
  line_text(&line, ",");
  line_decimal(&line, pad->stick_y);
  line_send(&line, out);
}

static void report_pixels(s32 out, u32 fb) {
  Line line;
  for (u32 i = 0; i < sizeof g_sample_points / sizeof g_sample_points[0]; i++) {
    u32 x = g_sample_points[i][0], y = g_sample_points[i][1];
    line_start(&line, "demo: pixel ");
    line_decimal(&line, x);
    line_text(&line, ",");
    line_decimal(&line, y);
    line_text(&line, " ");
    line_hex(&line, ((volatile u32 *)fb)[y * STRIDE + x]);
    line_send(&line, out);
  }
}

static int pad_changed(const PadSample *a, const PadSample *b) {
  return a->buttons != b->buttons || a->stick_x != b->stick_x || a->stick_y != b->stick_y;
}

unsigned int scene_run(void) {
  s32 out = sceKernelStdout();
  u32 vram = sceGeEdramGetAddr();
  u32 buffers[2] = {vram, vram + FRAME_BYTES};
  u32 depth = vram + 2 * FRAME_BYTES;
  make_texture();
  make_clear_vertices();
  sceCtrlSetSamplingMode(SAMPLING_ANALOG);
  sceDisplaySetMode(0, SCREEN_W, SCREEN_H);
  sceDisplaySetFrameBuf(buffers[0], STRIDE, PIXEL_8888, SHOW_AT_NEXT_VBLANK);

  PadSample pad = {0, 0, 0, 0, {0}}, last = pad;
  u32 frame = 0, shown = buffers[0];
  while (frame < SCENE_FRAMES) {
    sceCtrlReadBufferPositive(&pad, 1);
    if (frame == 0 || pad_changed(&pad, &last)) report_pad(out, &pad);
    last = pad;
    if (pad.buttons & BUTTON_START) break;
    frame++;
    shown = buffers[frame & 1];
    draw_frame(shown, depth, frame);
    sceDisplaySetFrameBuf(shown, STRIDE, PIXEL_8888, SHOW_AT_NEXT_VBLANK);
    sceDisplayWaitVblankStartCB();
  }

  Line line;
  line_start(&line, "demo: scene ended after ");
  line_decimal(&line, frame);
  line_text(&line, (pad.buttons & BUTTON_START) ? " frames (START)" : " frames");
  line_send(&line, out);
  if (frame) report_pixels(out, shown);
  return frame;
}
