// What native replacements are written with: arguments and results, guest
// memory, scratch space on the guest stack, and integer and float arithmetic
// that gives what the generated code gives for the same guest values.
//
// Arguments: arg(c, 0..7) reads a0-a3 and t0-t3, stack_arg(c, 8..) the words
// from sp up, farg(c, i) f12 + i; results: ret (v0) and ret_float (f0). Read a
// swap's own arguments before its first guest call: calls overwrite them.
//
// No value read from guest memory or returned by a game function may reach a
// trapping or undefined host operation: divide, shift, convert and add such
// values only with the guest_ operations here.
#pragma once

#include <cstring>

#include "runtime/dispatch.h"  // HM_STARTUP, for the files' registrations
#include "runtime/guest_memory.h"
#include "runtime/hle_args.h"
#include "swaps/swap.h"

// --- arguments and results ---

// Argument i: from register for i < 8, else the word at sp + 4 * (i - 8).
inline u32 stack_arg(const CpuContext* c, int i) {
  return i < 8 ? arg(c, i) : guest_read32(c->gpr[R_SP] + 4u * static_cast<u32>(i - 8));
}
inline void ret_float(CpuContext* c, float v) { c->fpr[0] = v; }

// Float argument i (f12 + i) of the next guest call, and the float result of the last one.
inline void swap_set_farg(SwapCtx* ctx, int i, float v) { ctx->cpu->fpr[12 + i] = v; }
inline float swap_float_result(const SwapCtx* ctx) { return ctx->cpu->fpr[0]; }

// Guest memory: the accessors of runtime/guest_memory.h.

// --- scratch memory on the guest stack ---

// Lowers sp by exactly size bytes for the scope; addr is the block's guest
// address (the new sp). sp is raised again on every way out, so nested blocks
// unwind in order. Any size: the callers' blocks range from 8 to 336 bytes.
struct GuestScratch {
  GuestScratch(CpuContext* c, u32 size) : cpu(c), size(size), addr(c->gpr[R_SP] - size) { cpu->gpr[R_SP] = addr; }
  GuestScratch(SwapCtx* ctx, u32 size) : GuestScratch(ctx->cpu, size) {}
  ~GuestScratch() { cpu->gpr[R_SP] += size; }
  GuestScratch(const GuestScratch&) = delete;
  GuestScratch& operator=(const GuestScratch&) = delete;
  CpuContext* cpu;
  u32 size;
  u32 addr;
};

// --- arithmetic as the guest computes it ---

inline constexpr s32 kGuestIntMin = static_cast<s32>(0x80000000u);

// Quotients and remainders: a zero divisor gives -1 (1 for a negative dividend)
// and the dividend as remainder; INT_MIN / -1 gives INT_MIN remainder 0.
inline s32 guest_div(s32 a, s32 b) {
  if (b == 0) return a < 0 ? 1 : -1;
  if (b == -1 && a == kGuestIntMin) return kGuestIntMin;
  return a / b;
}
inline s32 guest_rem(s32 a, s32 b) {
  if (b == 0) return a;
  if (b == -1) return 0;
  return a % b;
}
inline u32 guest_divu(u32 a, u32 b) { return b == 0 ? 0xFFFFFFFFu : a / b; }
inline u32 guest_remu(u32 a, u32 b) { return b == 0 ? a : a % b; }

// Float to int toward zero: NaN and values from 2^31 up give INT_MAX, values
// from -2^31 down INT_MIN.
inline s32 guest_f2i(float v) {
  if (v != v || v >= 2147483648.0f) return 0x7FFFFFFF;
  if (v <= -2147483648.0f) return kGuestIntMin;
  return static_cast<s32>(v);
}

// Shift counts taken mod 32; sra shifts in the sign.
inline u32 guest_sll(u32 v, u32 n) { return v << (n & 31u); }
inline u32 guest_srl(u32 v, u32 n) { return v >> (n & 31u); }
inline s32 guest_sra(s32 v, u32 n) { return v >> (n & 31u); }

// Signed sums, differences and products wrap at 32 bits.
inline s32 guest_add(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); }
inline s32 guest_sub(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) - static_cast<u32>(b)); }
inline s32 guest_mul(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) * static_cast<u32>(b)); }
inline s32 guest_neg(s32 a) { return static_cast<s32>(0u - static_cast<u32>(a)); }
