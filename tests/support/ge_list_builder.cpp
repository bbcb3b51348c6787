/*
 * Writes test bytes straight into guest memory and encodes graphics-engine commands as 32-bit
 * words. GeListBuilder keeps cur, the address of the next word. Every emitter goes through cmd,
 * which stores one word and advances cur by 4, so commands land back to back in call order.
 * VertexBytes only gathers bytes in a vector until write copies them out.
 */
#include "support/ge_list_builder.h"

#include <cstring>

#include "runtime/guest_memory.h"

// There is no bounds check here, so an address outside the usable windows faults.
void guest_put(u32 addr, const void* bytes, size_t n) { memcpy(guest_ptr(addr), bytes, n); }
void guest_put8(u32 addr, u8 v) { guest_put(addr, &v, 1); }
void guest_put16(u32 addr, u16 v) { guest_put(addr, &v, 2); }
void guest_put32(u32 addr, u32 v) { guest_put(addr, &v, 4); }
void guest_putf(u32 addr, float v) { guest_put(addr, &v, 4); }

// Keeps the float's top 24 bits and drops the low 8 mantissa bits: 1.0f is 0x3F800000, which gives
// 0x3F8000.
u32 ge_float_data(float f) {
  u32 bits;
  memcpy(&bits, &f, 4);
  return bits >> 8;
}

namespace {
template <typename T>
void append(std::vector<u8>& out, T v) {
  u8 b[sizeof(T)];
  memcpy(b, &v, sizeof v);
  out.insert(out.end(), b, b + sizeof b);
}
}  // namespace

VertexBytes& VertexBytes::u8s(std::initializer_list<int> v) {
  // Each value is cut to 8 bits, so 256 is stored as 0.
  for (int x : v) append<u8>(bytes, (u8)x);
  return *this;
}
VertexBytes& VertexBytes::u16s(std::initializer_list<int> v) {
  for (int x : v) append<u16>(bytes, (u16)x);
  return *this;
}
VertexBytes& VertexBytes::u32s(std::initializer_list<u32> v) {
  for (u32 x : v) append<u32>(bytes, x);
  return *this;
}
VertexBytes& VertexBytes::floats(std::initializer_list<float> v) {
  for (float x : v) append<float>(bytes, x);
  return *this;
}
VertexBytes& VertexBytes::pad(size_t n) {
  bytes.insert(bytes.end(), n, 0);
  return *this;
}

u32 GeListBuilder::cmd(u32 c, u32 data) {
  u32 at = cur;
  // The opcode goes in the top byte and the data is masked to 24 bits: cmd(0x04, 0x30002) writes
  // 0x04030002.
  guest_put32(cur, (c << 24) | (data & 0xFFFFFF));
  cur += 4;
  return at;
}

u32 GeListBuilder::vaddr(u32 addr) {
  // Address bits 24 to 27 go to bits 16 to 19 of the first word's data, so 0x08812345 gives
  // 0x080000 here and then 0x812345 in the second word; the returned address is that second
  // word's.
  cmd(0x10, (addr >> 8) & 0x0F0000);
  return cmd(0x01, addr & 0xFFFFFF);
}
u32 GeListBuilder::iaddr(u32 addr) {
  cmd(0x10, (addr >> 8) & 0x0F0000);
  return cmd(0x02, addr & 0xFFFFFF);
}
u32 GeListBuilder::jump(u32 addr) {
  cmd(0x10, (addr >> 8) & 0x0F0000);
  return cmd(0x08, addr & 0xFFFFFF);
}
u32 GeListBuilder::call(u32 addr) {
  cmd(0x10, (addr >> 8) & 0x0F0000);
  return cmd(0x0A, addr & 0xFFFFFF);
}

void GeListBuilder::framebuffer(u32 fb, u32 zbuf, u32 format) {
  cmd(0x9C, fb & 0xFFFFFF);
  cmd(0x9D, 512);
  cmd(0x9E, zbuf & 0xFFFFFF);
  cmd(0x9F, 512);
  cmd(0xD2, format);
  cmd(0xD4, 0);
  cmd(0xD5, 479 | (271 << 10));
}

void GeListBuilder::texture(u32 addr, u32 lw, u32 lh, u32 tbw, u32 tpsm) {
  cmd(0x1E, 1);
  cmd(0xA0, addr & 0xFFFFFF);
  // The high address bits share this word with tbw, which sits in the low bits.
  cmd(0xA8, ((addr >> 8) & 0x0F0000) | tbw);
  cmd(0xB8, lw | (lh << 8));
  cmd(0xC3, tpsm);
}

void GeListBuilder::clut(u32 addr, u32 bytes) {
  cmd(0xB0, addr & 0xFFFFFF);
  cmd(0xB1, (addr >> 8) & 0x0F0000);
  // The size is given in 32-byte units, so 512 palette bytes load as 16.
  cmd(0xC4, bytes / 32);
}

void GeListBuilder::world(std::initializer_list<float> m) {
  cmd(0x3A, 0);
  for (float f : m) fcmd(0x3B, f);
}

void GeListBuilder::identity_transform() {
  world({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  cmd(0x3C, 0);
  for (float f : {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}) fcmd(0x3D, f);
  cmd(0x3E, 0);
  for (float f : {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}) fcmd(0x3F, f);
  // These three 1.0 values and the three 0.0 values below give the unit viewport at 0.
  for (u32 c : {0x42u, 0x43u, 0x44u}) fcmd(c, 1.0f);
  for (u32 c : {0x45u, 0x46u, 0x47u}) fcmd(c, 0.0f);
  cmd(0x4C, 0);
  cmd(0x4D, 0);
}
