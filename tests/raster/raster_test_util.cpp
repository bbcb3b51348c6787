/*
 * Test helpers that drive the rasterizer by writing g_ge_state registers directly.
 * raster_test_reset sets the frame buffer, depth buffer, format and scissor, then calls
 * raster_setup_state; helpers that change registers later need raster_setup_state again before
 * drawing, which texture_of_coordinates does itself. Pixel accessors assume stride 512, and
 * frame_hash and write_frame_bmp read back only the visible 480 x 272 area.
 */
#include "raster_test_util.h"

#include <cstring>

#include "runtime/guest_memory.h"
#include "runtime/host_helpers.h"
#include "support/guest_memory_fixture.h"

void raster_test_reset(u32 fb_format) {
  test_guest_memory_clear();
  g_ge_state = GeState{};
  raster_texcache_invalidate();
  g_cull_mode = 0;
  pass_scale = 1;
  // Only the low 24 address bits fit the register; kTestFb stores 0 here.
  set_reg(0x9C, kTestFb & 0xFFFFFF);
  set_reg(0x9D, 512);
  set_reg(0x9E, kTestZbuf & 0xFFFFFF);
  set_reg(0x9F, 512);
  set_reg(0xD2, fb_format);
  set_scissor(0, 0, 479, 271);
  raster_setup_state(false);
}

void set_scissor(int x1, int y1, int x2, int y2) {
  // x takes bits 0-9 and y starts at bit 10, so 479, 271 packs as 479 | 271 << 10.
  set_reg(0xD4, (u32)x1 | ((u32)y1 << 10));
  set_reg(0xD5, (u32)x2 | ((u32)y2 << 10));
}

void set_texture(u32 addr, u32 lw, u32 lh, u32 tbw, u32 tpsm, bool swizzle) {
  set_reg(0xA0, addr & 0xFFFFFF);
  // Address bits 24-27 go to bits 16-19 beside the buffer width: 0x08100000 gives 0x080000 | tbw.
  set_reg(0xA8, ((addr >> 8) & 0x0F0000) | tbw);
  set_reg(0xB8, lw | (lh << 8));
  set_reg(0xC3, tpsm);
  set_reg(0xC2, swizzle ? 1 : 0);
}

void set_screen_viewport() {
  auto setf = [](u32 cmd, float f) {
    u32 bits;
    memcpy(&bits, &f, 4);
    // The register keeps the float's top 24 bits; the values used here are exact in them.
    set_reg(cmd, bits >> 8);
  };
  setf(0x42, 240.0f);
  setf(0x43, -136.0f);
  setf(0x44, 16384.0f);
  setf(0x45, 2048.0f + 240.0f);
  setf(0x46, 2048.0f + 136.0f);
  setf(0x47, 32768.0f);
  // Offsets of 2048 in sixteenths cancel the 2048 added to the centres.
  set_reg(0x4C, 2048 * 16);
  set_reg(0x4D, 2048 * 16);
}

void texture_of_coordinates(u32 lsize) {
  const u32 size = 1u << lsize;
  for (u32 j = 0; j < size; j++)
    for (u32 i = 0; i < size; i++) guest_write32(kTestTex + 4 * (j * size + i), 0xFF000000u | i | (j << 8));
  set_texture(kTestTex, lsize, lsize, size, 3);
  // Replace with the texture's alpha, so drawn pixels show the texels.
  set_reg(0xC9, 3 | 0x100);
  raster_setup_state(true);
  tex_decode_full(*g_raster.tex);
}

RasterVertex through_vertex(float x, float y, float z, u32 color, float u, float v) {
  RasterVertex r{};
  r.x = x;
  r.y = y;
  r.z = z;
  r.u = u;
  r.v = v;
  r.color = color;
  r.has_color = 1;
  r.q = 1;
  return r;
}

RasterBatch make_batch(s32 type, std::vector<RasterVertex>& v, bool through, bool flat) {
  return RasterBatch{type, (s32)v.size(), v.data(), (u8)flat, (u8)through};
}

u32 fb_pixel(int x, int y) { return guest_read32(kTestFb + 4 * (u32)(y * 512 + x)); }
void set_fb_pixel(int x, int y, u32 c) { guest_write32(kTestFb + 4 * (u32)(y * 512 + x), c); }
u16 z_value(int x, int y) {
  u16 v;
  memcpy(&v, guest_ptr(kTestZbuf + 2 * (u32)(y * 512 + x)), 2);
  return v;
}
void set_z_value(int x, int y, u16 z) { memcpy(guest_ptr(kTestZbuf + 2 * (u32)(y * 512 + x)), &z, 2); }

u64 frame_hash(u32 fb_format) {
  u64 h = 1469598103934665603ull;
  auto mix = [&h](const u8* p, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  };
  // Format 3 is 32-bit; every other format is treated as 16-bit.
  u32 bpp = fb_format == 3 ? 4 : 2;
  for (int y = 0; y < 272; y++) {
    // Only 480 of the 512 stride columns are hashed, so padding never changes the hash.
    mix(guest_ptr(kTestFb + bpp * 512 * (u32)y), 480 * bpp);
    mix(guest_ptr(kTestZbuf + 2 * 512 * (u32)y), 480 * 2);
  }
  return h;
}

bool write_frame_bmp(const char* path) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = write_bmp24_stream(f, 480, 272, [](int y, uint8_t* buf) {
    for (int x = 0; x < 480; x++) {
      u32 c = fb_pixel(x, y);
      // BMP rows are blue, green, red; red is the lowest byte of the pixel.
      buf[3 * x] = (uint8_t)(c >> 16);
      buf[3 * x + 1] = (uint8_t)(c >> 8);
      buf[3 * x + 2] = (uint8_t)c;
    }
  });
  // The file is closed even when writing failed.
  return fclose(f) == 0 && ok;
}
