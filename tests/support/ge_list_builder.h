// Writes graphics-engine command lists, vertices, indices, textures and
// palettes into test guest memory (see guest_memory_fixture.h).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "runtime/guest.h"

void guest_put(u32 addr, const void* bytes, size_t n);
void guest_put8(u32 addr, u8 v);
void guest_put16(u32 addr, u16 v);
void guest_put32(u32 addr, u32 v);
void guest_putf(u32 addr, float v);
// Little-endian packing of vertex fields, in call order, with no padding added.
struct VertexBytes {
  std::vector<u8> bytes;
  VertexBytes& u8s(std::initializer_list<int> v);
  VertexBytes& u16s(std::initializer_list<int> v);
  VertexBytes& u32s(std::initializer_list<u32> v);
  VertexBytes& floats(std::initializer_list<float> v);
  VertexBytes& pad(size_t n);
  void write(u32 addr) const { guest_put(addr, bytes.data(), bytes.size()); }
};

// Float register data: the top 24 bits of the float's pattern.
u32 ge_float_data(float f);

struct GeListBuilder {
  u32 start;
  u32 cur;
  explicit GeListBuilder(u32 at) : start(at), cur(at) {}

  // Emits one command; gives its address.
  u32 cmd(u32 c, u32 data);
  u32 here() const { return cur; }
  u32 fcmd(u32 c, float f) { return cmd(c, ge_float_data(f)); }

  // Address commands: BASE for the top bits, then the low 24 bits.
  u32 vaddr(u32 addr);
  u32 iaddr(u32 addr);
  u32 jump(u32 addr);
  u32 call(u32 addr);
  u32 ret() { return cmd(0x0B, 0); }
  u32 end() { return cmd(0x0C, 0); }
  u32 signal(u32 data) { return cmd(0x0E, data); }
  u32 finish(u32 data) { return cmd(0x0F, data); }
  u32 prim(u32 type, u32 count) { return cmd(0x04, (type << 16) | count); }
  u32 vtype(u32 word) { return cmd(0x12, word); }
  // 480 x 272 frame buffer of the given format, depth buffer, full-screen scissor.
  void framebuffer(u32 fb, u32 zbuf, u32 format = 3);
  // Texture level 0 at addr, 2^lw x 2^lh, buffer width tbw, format tpsm; texturing on.
  void texture(u32 addr, u32 lw, u32 lh, u32 tbw, u32 tpsm);
  // Loads `bytes` palette bytes (a multiple of 32) from addr.
  void clut(u32 addr, u32 bytes);
  void world(std::initializer_list<float> m);
  void identity_transform();  // world, view and projection identity, unit viewport at 0
};

// Common vertex-type words.
inline constexpr u32 kVtThrough = 1u << 23;
inline constexpr u32 kVtTexU8 = 1, kVtTexU16 = 2, kVtTexFloat = 3;
inline constexpr u32 kVtCol565 = 4 << 2, kVtCol5551 = 5 << 2, kVtCol4444 = 6 << 2, kVtCol8888 = 7 << 2;
inline constexpr u32 kVtNrmS8 = 1 << 5, kVtNrmS16 = 2 << 5, kVtNrmFloat = 3 << 5;
inline constexpr u32 kVtPosS8 = 1 << 7, kVtPosS16 = 2 << 7, kVtPosFloat = 3 << 7;
inline constexpr u32 kVtWtU8 = 1 << 9, kVtWtU16 = 2 << 9, kVtWtFloat = 3 << 9;
inline constexpr u32 kVtIdx8 = 1 << 11, kVtIdx16 = 2 << 11, kVtIdx32 = 3 << 11;
inline constexpr u32 vt_weights(u32 n) { return (n - 1) << 14; }
