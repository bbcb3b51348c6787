// Vertical-blank sub-interrupt handlers and guest routines called from host code.
#include <cstdio>

#include "hle/kernel.h"
#include "hle/kernel_state.h"
#include "runtime/dispatch.h"
#include "runtime/guest_memory.h"
#include "runtime/hle_args.h"

std::map<u32, SubIntrHandler> g_subintr;
CpuContext g_intr_ctx;
bool g_intr_ready = false;
int g_intr_depth = 0;

namespace {

constexpr u32 kVblankInterrupt = 30;
constexpr u32 kIntrStackSize = 0x8000;
constexpr u32 kIntrStackTopOffset = 0x7FC0;
constexpr u32 kIntrTlsSize = 256;

void init_routine_context() {
  context_init(&g_intr_ctx);
  u32 stack = block_alloc(kIntrStackSize, BLOCK_HIGH, 0, "intr-stack");
  g_intr_ctx.gpr[R_SP] = stack + kIntrStackTopOffset;
  g_intr_ctx.gpr[R_GP] = g_modules.empty() ? 0 : g_modules.front().gp;
  g_intr_ctx.gpr[R_K0] = block_alloc(kIntrTlsSize, BLOCK_HIGH, 0, "intr-tls");
  g_intr_ready = true;
}

}  // namespace

u32 call_guest_routine(u32 f, u32 a0, u32 a1, u32 a2, u32 a3) {
  static bool nesting_logged = false;
  if (!g_intr_ready) init_routine_context();
  if (g_intr_depth > 0 && !nesting_logged) {
    nesting_logged = true;
    fprintf(stderr, "[kernel] rotina do jogo chamada dentro de outra (aninhada): estado salvo e restaurado\n");
  }
  // The whole interrupted context, on this host stack: the caller (an outer
  // routine included) finds it exactly as before, except v0. A nested routine
  // keeps sp where the outer one has it, so its frame lies below the outer one's.
  const CpuContext saved = g_intr_ctx;
  g_intr_ctx.gpr[R_A0] = a0;
  g_intr_ctx.gpr[R_A1] = a1;
  g_intr_ctx.gpr[R_A2] = a2;
  g_intr_ctx.gpr[R_A3] = a3;
  ++g_intr_depth;
  psp_call(&g_intr_ctx, f);
  --g_intr_depth;
  u32 v0 = g_intr_ctx.gpr[R_V0];
  g_intr_ctx = saved;
  g_intr_ctx.gpr[R_V0] = v0;
  return v0;
}

void run_vblank_handlers() {
  g_in_vblank_handlers = true;
  // Walked by number, not by iterator: a handler may register or release handlers.
  auto it = g_subintr.begin();
  while (it != g_subintr.end()) {
    const u32 number = it->first;
    const SubIntrHandler h = it->second;
    if (h.enabled && h.handler) call_guest_routine(h.handler, number, h.arg, 0, 0);
    it = g_subintr.upper_bound(number);
  }
  g_in_vblank_handlers = false;
}

namespace {

void sceKernelRegisterSubIntrHandler(CpuContext* c) {
  if (a0(c) == kVblankInterrupt) g_subintr[a1(c)] = SubIntrHandler{a2(c), a3(c), false};
  ret(c, 0);
}

void sceKernelReleaseSubIntrHandler(CpuContext* c) {
  if (a0(c) == kVblankInterrupt) g_subintr.erase(a1(c));
  ret(c, 0);
}

void set_subintr_enabled(CpuContext* c, bool on) {
  if (a0(c) == kVblankInterrupt) {
    auto it = g_subintr.find(a1(c));
    if (it != g_subintr.end()) it->second.enabled = on;
  }
  ret(c, 0);
}

void sceKernelEnableSubIntr(CpuContext* c) { set_subintr_enabled(c, true); }
void sceKernelDisableSubIntr(CpuContext* c) { set_subintr_enabled(c, false); }

void register_intr_functions() {
  hle_register("sceKernelRegisterSubIntrHandler", sceKernelRegisterSubIntrHandler);
  hle_register("sceKernelReleaseSubIntrHandler", sceKernelReleaseSubIntrHandler);
  hle_register("sceKernelEnableSubIntr", sceKernelEnableSubIntr);
  hle_register("sceKernelDisableSubIntr", sceKernelDisableSubIntr);
}
HM_STARTUP(register_intr_functions);

}  // namespace
