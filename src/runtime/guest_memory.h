// The guest address space as the host sees it: one 1 GiB reservation whose
// start is g_guest_base; a guest address maps to base + (address & 0x3FFFFFFF).
#pragma once

#include <cstddef>
#include <cstring>

#include "runtime/guest.h"

extern u8* g_guest_base;

// No bounds or permission check: generated code translates every access this way,
// and a stray access faults into the crash report.
inline u8* guest_ptr(u32 addr) { return g_guest_base + (addr & kGuestAddrMask); }

inline u32 guest_read32(u32 addr) {
  u32 v;
  memcpy(&v, guest_ptr(addr), 4);
  return v;
}
inline void guest_write32(u32 addr, u32 v) { memcpy(guest_ptr(addr), &v, 4); }
inline u16 guest_read16(u32 addr) {
  u16 v;
  memcpy(&v, guest_ptr(addr), 2);
  return v;
}
inline void guest_write16(u32 addr, u16 v) { memcpy(guest_ptr(addr), &v, 2); }
inline u8 guest_read8(u32 addr) { return *guest_ptr(addr); }
inline void guest_write8(u32 addr, u8 v) { *guest_ptr(addr) = v; }
inline s32 guest_read_s8(u32 addr) { return static_cast<int8_t>(guest_read8(addr)); }
inline s32 guest_read_s16(u32 addr) { return static_cast<int16_t>(guest_read16(addr)); }
inline s32 guest_read_s32(u32 addr) { return static_cast<s32>(guest_read32(addr)); }
inline float guest_read_float(u32 addr) {
  float v;
  memcpy(&v, guest_ptr(addr), 4);
  return v;
}
inline void guest_write_float(u32 addr, float v) { memcpy(guest_ptr(addr), &v, 4); }

// Byte-wise over len guest bytes, wrapping at the end of the address space as
// every access does. The copy is correct for overlapping ranges.
void guest_zero(u32 addr, u32 len);
void guest_copy(u32 dst, u32 src, u32 len);

// Bytes from addr to the end of the committed window it lies in (scratchpad,
// video memory or main memory); 0 outside them. Bounds writes whose size the
// game chooses.
inline u32 guest_room(u32 addr) {
  const u32 a = addr & kGuestAddrMask;
  const u32 windows[3][2] = {{kScratchpadStart, kScratchpadSize}, {kVramStart, kVramSize}, {kRamStart, kRamSize}};
  for (const auto& w : windows)
    if (a >= w[0] && a - w[0] < w[1]) return w[0] + w[1] - a;
  return 0;
}

// Copies host bytes into guest memory (module images, file data).
void guest_write(u32 addr, const void* src, size_t len);

// A fresh register context: all zero, identity vector prefixes, memory base set.
void context_init(CpuContext* ctx);

// Reserves the guest address space, commits scratchpad, video memory and main
// memory, installs the crash filter and reads the watch and hook switches.
// Ends the process with exit code 1 when the memory cannot be had. Windows only.
void map_guest_memory();
