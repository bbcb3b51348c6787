#include "runtime/guest_memory.h"

u8* g_guest_base = nullptr;

void guest_write(u32 addr, const void* src, size_t len) { memcpy(guest_ptr(addr), src, len); }

namespace {
// Whether len bytes from the masked address stay below the end of the space.
bool contiguous(u32 addr, u32 len) { return static_cast<u64>(addr & kGuestAddrMask) + len <= kGuestSpaceSize; }
}  // namespace

void guest_zero(u32 addr, u32 len) {
  if (contiguous(addr, len)) {
    memset(guest_ptr(addr), 0, len);
    return;
  }
  for (u32 i = 0; i < len; ++i) *guest_ptr(addr + i) = 0;
}

void guest_copy(u32 dst, u32 src, u32 len) {
  if (contiguous(dst, len) && contiguous(src, len)) {
    memmove(guest_ptr(dst), guest_ptr(src), len);
    return;
  }
  // dst inside [src, src + len) in the wrapped space: copy from the end.
  if (((dst - src) & kGuestAddrMask) < len) {
    for (u32 i = len; i-- > 0;) *guest_ptr(dst + i) = *guest_ptr(src + i);
  } else {
    for (u32 i = 0; i < len; ++i) *guest_ptr(dst + i) = *guest_ptr(src + i);
  }
}

void context_init(CpuContext* ctx) {
  memset(ctx, 0, sizeof *ctx);
  ctx->vfpu_ctrl[VFPU_SPFX] = kPrefixIdentity;
  ctx->vfpu_ctrl[VFPU_TPFX] = kPrefixIdentity;
  ctx->vfpu_ctrl[VFPU_DPFX] = 0;
  ctx->mem = g_guest_base;
}
