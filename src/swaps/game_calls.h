// The one way replacement code touches registers, guest memory and the game's
// code: the field, story and title modules' replacements are written with
// these names only.
//
// For example, a replacement that formats a text and draws it:
//
//   void field_show_banner(SwapCtx* ctx) {
//     const u32 id = swap_arg(ctx, 0);                // every argument first
//     const float alpha = swap_farg(ctx, 0);
//     GuestScratch block(ctx, 256);                   // sp lowered by 256
//     game_import(ctx, "sprintf", block.addr, swap_mod(ctx, kBannerFormat), id);
//     game_fargs(ctx, {alpha});                       // before every call that takes it
//     swap_ret(ctx, game_rel(ctx, kDrawText, block.addr));
//   }                                                 // sp raised again here
//
// Rules:
// - A call overwrites a0-t9, f12 and up, v0 and f0. Read every argument
//   first (and s0-s2 or f20 where the function reads them at entry); write
//   float arguments again before each call that takes them.
// - "v0 of the last call" and "untouched" mean v0 is never cleared at entry:
//   a path that writes no result leaves v0 as the caller or the last call left it.
// - Guest values use u32 arithmetic, never signed overflow: no X << 6 of a
//   negative X, base + offset wraps at 32 bits (swap_mod).
// - Record names are literals (records keep the pointers). One native per
//   record: SwapRecord has no user data; templates serve look-alike functions.
// - Each file registers its records through HM_STARTUP and is built into the
//   object library; a static archive would drop its registrations silently.
// - Fixed guest addresses stay named constants; an address that holds only at
//   the sibling disc's load address is moved with swap_sibling.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <type_traits>

#include "swaps/swap_api.h"

// --- arguments and results ---

// Integer argument i: a0-a3, then t0-t3.
inline u32 swap_arg(const SwapCtx* ctx, int i) { return arg(ctx->cpu, i); }
// Float argument i: f12 + i.
inline float swap_farg(const SwapCtx* ctx, int i) { return ctx->cpu->fpr[12 + i]; }
// The word at the entry sp + 4k: the ninth argument is k = 0. Read before any
// scratch block lowers sp.
inline u32 swap_stack_arg(const SwapCtx* ctx, int k) { return stack_arg(ctx->cpu, 8 + k); }
inline void swap_ret(SwapCtx* ctx, u32 v) { ret(ctx->cpu, v); }
inline void swap_ret_float(SwapCtx* ctx, float v) { ret_float(ctx->cpu, v); }

// --- calls into the game's code ---
// Up to eight integer arguments into a0-t3, the unlisted ones 0; each returns v0.

template <class... A>
constexpr bool kGameArgs = sizeof...(A) <= 8 && ((std::is_integral_v<A> || std::is_enum_v<A>) && ...);

// An import of the module, else another loaded module's export; 0 without a call when neither has the NID.
template <class... A>
u32 game_nid(SwapCtx* ctx, u32 nid, A... args) {
  static_assert(kGameArgs<A...>, "up to eight integer arguments");
  return swap_call_nid(ctx, nid, static_cast<u32>(args)...);
}
// The module's own function at base + offset, swapped or not.
template <class... A>
u32 game_rel(SwapCtx* ctx, u32 offset, A... args) {
  static_assert(kGameArgs<A...>, "up to eight integer arguments");
  return swap_call_rel(ctx, offset, static_cast<u32>(args)...);
}
// A guest function pointer read from guest memory.
template <class... A>
u32 game_ptr(SwapCtx* ctx, u32 addr, A... args) {
  static_assert(kGameArgs<A...>, "up to eight integer arguments");
  return swap_call(ctx, addr, static_cast<u32>(args)...);
}
// The module's import of that exact name ("sprintf", "strlen").
template <class... A>
u32 game_import(SwapCtx* ctx, const char* name, A... args) {
  static_assert(kGameArgs<A...>, "up to eight integer arguments");
  return swap_call_import(ctx, name, static_cast<u32>(args)...);
}
// By NID with the argument registers as they are.
inline u32 game_nid0(SwapCtx* ctx, u32 nid) { return swap_call_nid0(ctx, nid); }

// Float arguments of the next call, from f12 up.
inline void game_fargs(SwapCtx* ctx, std::initializer_list<float> values) {
  int i = 0;
  for (float v : values) swap_set_farg(ctx, i++, v);
}
// The float result of the last call.
inline float game_f0(const SwapCtx* ctx) { return swap_float_result(ctx); }

// --- addresses ---

// A module address: base + offset, 32 bits.
inline u32 swap_mod(const SwapCtx* ctx, u32 offset) { return ctx->base + offset; }
// An address of the sibling disc's module loaded at load_address, moved to this base.
inline u32 swap_sibling(const SwapCtx* ctx, u32 addr, u32 load_address) { return ctx->base + (addr - load_address); }

// --- diagnostics ---

// Writes line (with its newline) to the log the first time a place meets it;
// told is that place's own flag, so a case met every frame is told once.
inline void swap_tell_once(bool& told, const char* line) {
  if (told) return;
  told = true;
  fprintf(stderr, "%s", line);
}
