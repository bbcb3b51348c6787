// Test support for system functions: calls by registered name with arguments
// in a0.., and guest strings and buffers at fixed guest addresses.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "../runtime/fake_guest.h"
#include "runtime/dispatch.h"
#include "runtime/hle_args.h"

// Result in v0 (and v1 through *high) of the system function registered as name.
inline u32 hle(const char* name, std::initializer_list<u32> args, u32* high = nullptr) {
  GuestFn fn = hle_lookup(name);
  EXPECT_NE(fn, nullptr) << name;
  if (!fn) return 0;
  CpuContext c{};
  c.mem = g_guest_base;
  int i = 0;
  for (u32 a : args) c.gpr[R_A0 + i++] = a;
  fn(&c);
  if (high) *high = c.gpr[R_V1];
  return c.gpr[R_V0];
}

// Guest addresses the tests use: strings, data buffers, records.
inline constexpr u32 kStrArea = 0x08800000, kBufA = 0x08900000, kBufB = 0x08A00000, kRecA = 0x08B00000,
                     kRecB = 0x08B10000;

// Places a NUL-terminated string in guest memory; each call gets its own slot.
inline u32 gstr(const std::string& s) {
  static u32 next = kStrArea;
  u32 addr = next;
  next += static_cast<u32>((s.size() + 16) & ~7u);
  if (next > kStrArea + 0x80000) next = kStrArea;
  memcpy(guest_ptr(addr), s.c_str(), s.size() + 1);
  return addr;
}

inline std::string gbytes(u32 addr, size_t n) { return std::string(reinterpret_cast<const char*>(guest_ptr(addr)), n); }
