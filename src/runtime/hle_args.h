// Argument and result access for system functions: arguments one to four in
// a0..a3, five to eight in t0..t3, floating-point ones from f12, result in v0.
#pragma once

#include <cstddef>
#include <string>

#include "runtime/guest.h"
#include "runtime/guest_memory.h"

inline u32 a0(const CpuContext* c) { return c->gpr[R_A0]; }
inline u32 a1(const CpuContext* c) { return c->gpr[R_A1]; }
inline u32 a2(const CpuContext* c) { return c->gpr[R_A2]; }
inline u32 a3(const CpuContext* c) { return c->gpr[R_A3]; }
inline u32 t0(const CpuContext* c) { return c->gpr[R_T0]; }
inline u32 t1(const CpuContext* c) { return c->gpr[R_T0 + 1]; }
inline u32 t2(const CpuContext* c) { return c->gpr[R_T0 + 2]; }
inline u32 t3(const CpuContext* c) { return c->gpr[R_T0 + 3]; }
// Argument i (0..7) in calling-convention order.
inline u32 arg(const CpuContext* c, int i) { return c->gpr[R_A0 + i]; }
// Floating-point argument i (0..5), f12 upwards.
inline float farg(const CpuContext* c, int i) { return c->fpr[12 + i]; }

inline void ret(CpuContext* c, u32 v) { c->gpr[R_V0] = v; }
inline void ret_signed(CpuContext* c, s32 v) { c->gpr[R_V0] = static_cast<u32>(v); }

// Length of the NUL-terminated guest string at addr, looking at most max bytes.
inline size_t guest_strnlen(u32 addr, size_t max) {
  size_t n = 0;
  while (n < max && *guest_ptr(addr + static_cast<u32>(n)) != 0) ++n;
  return n;
}

// The guest string at addr, cut at max bytes; empty for address 0. Heap-owning:
// do not keep one alive across a call that may block the guest thread.
inline std::string guest_string(u32 addr, size_t max) {
  if (addr == 0) return {};
  std::string s(guest_strnlen(addr, max), '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(*guest_ptr(addr + static_cast<u32>(i)));
  return s;
}
