/*
 * Lets native replacement code call back into guest code by absolute address, by offset from the
 * module base, by import NID or by import name. Each route loads up to eight argument words into
 * the registers from a0 on, runs the guest function through psp_call on the context's CPU and
 * returns v0. NID lookups search the module's import stubs first and then the exports. A failed
 * lookup or name search returns 0 without calling anything. Calls and failed lookups are reported
 * to the optional g_swap_call_watch observer.
 */
#include <cstdio>
#include <cstring>

#include "runtime/dispatch.h"
#include "swaps/swap.h"

// Optional observer of guest calls; null means no reporting. A note with address 0 marks a failed
// lookup and carries the NID or import name that failed.
void (*g_swap_call_watch)(const SwapCtx* ctx, const SwapCallNote& note) = nullptr;

namespace {

void note_call(const SwapCtx* ctx, u32 addr, u32 nid, const char* import) {
  if (g_swap_call_watch) g_swap_call_watch(ctx, {addr, nid, import});
}

u32 call_address(SwapCtx* ctx, u32 addr) {
  note_call(ctx, addr, 0, nullptr);
  psp_call(ctx->cpu, addr);
  // The result is read from v0 after the call; every other register keeps what the guest left in
  // it.
  return ctx->cpu->gpr[R_V0];
}

u32 call_with(SwapCtx* ctx, u32 addr, const u32 (&args)[8]) {
  // The eight words go to consecutive registers from R_A0, so the last four land in the four
  // registers after a3, which the public calls name t0 to t3.
  for (int i = 0; i < 8; ++i) ctx->cpu->gpr[R_A0 + i] = args[i];
  return call_address(ctx, addr);
}

u32 resolve_in_module(const SwapCtx* ctx, u32 nid) {
  const ModuleDesc* m = ctx->module;
  // Without a module, only the exports are searched.
  const u32 addr = m ? swap_nid_resolve(m->imports, m->nimports, nid) : swap_nid_resolve(nullptr, 0, nid);
  // A miss is reported with address 0 and the NID, and the callers then return 0 instead of
  // calling.
  if (!addr) note_call(ctx, 0, nid, nullptr);
  return addr;
}

}  // namespace

u32 swap_call(SwapCtx* ctx, u32 addr, u32 a0, u32 a1, u32 a2, u32 a3, u32 t0, u32 t1, u32 t2, u32 t3) {
  return call_with(ctx, addr, {a0, a1, a2, a3, t0, t1, t2, t3});
}

u32 swap_call_rel(SwapCtx* ctx, u32 offset, u32 a0, u32 a1, u32 a2, u32 a3, u32 t0, u32 t1, u32 t2, u32 t3) {
  return call_with(ctx, ctx->base + offset, {a0, a1, a2, a3, t0, t1, t2, t3});
}

u32 swap_call_nid(SwapCtx* ctx, u32 nid, u32 a0, u32 a1, u32 a2, u32 a3, u32 t0, u32 t1, u32 t2, u32 t3) {
  const u32 addr = resolve_in_module(ctx, nid);
  // An unresolved NID also returns 0, so a caller cannot tell it apart from a guest result of 0.
  return addr ? call_with(ctx, addr, {a0, a1, a2, a3, t0, t1, t2, t3}) : 0;
}

u32 swap_call_nid0(SwapCtx* ctx, u32 nid) {
  const u32 addr = resolve_in_module(ctx, nid);
  return addr ? call_address(ctx, addr) : 0;
}

u32 swap_call_import(SwapCtx* ctx, const char* name, u32 a0, u32 a1, u32 a2, u32 a3, u32 t0, u32 t1, u32 t2,
                     u32 t3) {
  const ModuleDesc* m = ctx->module;
  // This is a linear search by name. Entries with a null name are skipped and the first match
  // wins. The match is called through its NID, so swap_nid_resolve resolves it again.
  for (u32 i = 0; m && i < m->nimports; ++i)
    if (m->imports[i].name && strcmp(m->imports[i].name, name) == 0)
      return swap_call_nid(ctx, m->imports[i].nid, a0, a1, a2, a3, t0, t1, t2, t3);
  fprintf(stderr, "[decomp] module %s has no import %s\n", m && m->name ? m->name : "", name);
  // A missing name is reported with address 0 and NID 0.
  note_call(ctx, 0, 0, name);
  return 0;
}

u32 swap_nid_resolve(const ImportEntry* imports, u32 count, u32 nid) {
  // Import stubs take precedence over exports, and a null table is treated as empty.
  for (u32 i = 0; imports && i < count; ++i)
    if (imports[i].nid == nid) return imports[i].stub;
  u32 addr = 0;
  if (export_by_nid(nid, &addr)) return addr;
  fprintf(stderr, "[decomp] no import or export for nid %08x\n", nid);
  return 0;
}

bool swap_ctx_for_module(const char* name, CpuContext* cpu, SwapCtx* out) {
  // Both checks must pass: the module must be registered now and must have a compiled descriptor.
  if (!module_is_registered(name)) return false;
  const ModuleDesc* m = swap_compiled_module(name);
  if (!m) return false;
  *out = {cpu, m, m->base};
  return true;
}
