#include "runtime/guest_memory.h"

u8* g_guest_base = nullptr;

void guest_write(u32 addr, const void* src, size_t len) { memcpy(guest_ptr(addr), src, len); }

void context_init(CpuContext* ctx) {
  memset(ctx, 0, sizeof *ctx);
  ctx->vfpu_ctrl[VFPU_SPFX] = kPrefixIdentity;
  ctx->vfpu_ctrl[VFPU_TPFX] = kPrefixIdentity;
  ctx->vfpu_ctrl[VFPU_DPFX] = 0;
  ctx->mem = g_guest_base;
}
