// The guest address space as the host sees it: one 1 GiB reservation whose
// start is g_guest_base; a guest address maps to base + (address & 0x3FFFFFFF).
#pragma once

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
