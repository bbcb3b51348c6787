// Test support: guest memory without the Windows reservation, and translated
// functions that behave like generated code at their entry.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/guest_memory.h"
#include "runtime/hooks.h"

// Zero-filled host memory for guest addresses below the end of main memory.
inline void use_fake_guest_memory() {
  static u8* memory = static_cast<u8*>(calloc(kUserMemEnd, 1));
  g_guest_base = memory;
}

// What ran, in order, as space-separated words.
inline std::string g_ran;
inline void ran(const std::string& what) {
  if (!g_ran.empty()) g_ran += ' ';
  g_ran += what;
}

// A translated function at guest address A: the hook test generated code makes
// on entry, then a body that records itself and leaves A in v0.
template <u32 A>
void fake_fn(CpuContext* ctx) {
  if (g_hook_any && hook_bit(A) && psp_hook(ctx, A)) return;
  char name[16];
  snprintf(name, sizeof name, "body:%x", A);
  ran(name);
  ctx->gpr[R_V0] = A;
}
