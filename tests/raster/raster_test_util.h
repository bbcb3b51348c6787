// Helpers of the rasterizer tests: register set-up, vertices and frame hashes.
#pragma once

#include <vector>

#include "ge/ge_state.h"
#include "raster/raster_shared.h"

inline constexpr u32 kTestFb = 0x04000000;     // 480 x 272, stride 512
inline constexpr u32 kTestZbuf = 0x04110000;   // stride 512
inline constexpr u32 kTestTex = 0x08100000;

inline void set_reg(u32 cmd, u32 data) { g_ge_state.reg[cmd] = data & 0xFFFFFF; }

// Clean state: zeroed memory and registers, frame buffer, depth buffer and
// full-screen scissor set, pool-independent defaults.
void raster_test_reset(u32 fb_format = 3);
void set_scissor(int x1, int y1, int x2, int y2);
// Clip space onto the 480 x 272 screen: x = 240 + 240 X / W, y = 136 - 136 Y / W,
// depth 32768 + 16384 Z / W.
void set_screen_viewport();
// Texture at addr, size 2^lw x 2^lh, buffer width tbw, format.
void set_texture(u32 addr, u32 lw, u32 lh, u32 tbw, u32 tpsm, bool swizzle = false);

// A 2^lsize-square 8888 texture whose texel (i, j) holds i | j << 8 with alpha 255,
// replacing the colour, decoded whole.
void texture_of_coordinates(u32 lsize);

RasterVertex through_vertex(float x, float y, float z, u32 color, float u = 0, float v = 0);
RasterBatch make_batch(s32 type, std::vector<RasterVertex>& v, bool through = true, bool flat = false);

u32 fb_pixel(int x, int y);
// Writes the 480x272 frame as a 24-bit BMP for a person to look at.
bool write_frame_bmp(const char* path);
u16 z_value(int x, int y);
void set_fb_pixel(int x, int y, u32 c);
void set_z_value(int x, int y, u16 z);
// FNV-1a 64 over the 480 x 272 picture and its depth buffer.
u64 frame_hash(u32 fb_format = 3);
