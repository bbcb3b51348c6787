// Fixed-size and variable-size memory pools.
#include <string>

#include "hle/kernel.h"
#include "hle/kernel_sched.h"
#include "hle/kernel_sync.h"
#include "runtime/dispatch.h"
#include "runtime/error_words.h"
#include "runtime/hle_args.h"

std::map<u32, FixedPool> g_fpls;
std::map<u32, u32> g_vpls;
std::map<u32, u32> g_vpl_allocs;

namespace {

constexpr u64 kFplAlign = 64;
constexpr u32 kVplHeader = 8;
constexpr u64 kUserMemSize = kUserMemEnd - kUserMemStart;
// No pool of 64-byte blocks fits more than this in user memory; the bound also
// keeps a pool of block size 0 from asking for a huge block table.
constexpr u64 kMaxFplBlocks = kUserMemSize / kFplAlign;
constexpr size_t kMaxPoolName = 255;

// The lowest free block: marked used, its address in *addr.
bool take_block(FixedPool& p, u32* addr) {
  for (u32 i = 0; i < p.block_count; ++i) {
    if (p.used[i]) continue;
    p.used[i] = true;
    *addr = p.base + i * p.block_size;
    return true;
  }
  return false;
}

void give_back_block(FixedPool& p, u32 addr) {
  if (p.block_size == 0) {
    // Every block of such a pool lies at base: freeing base returns one of them.
    if (addr != p.base) return;
    for (u32 i = 0; i < p.block_count; ++i) {
      if (p.used[i]) {
        p.used[i] = false;
        return;
      }
    }
    return;
  }
  u32 i = (addr - p.base) / p.block_size;
  if (i < p.block_count) p.used[i] = false;
}

void sceKernelCreateFpl(CpuContext* c) {
  u64 block_size = (static_cast<u64>(a3(c)) + kFplAlign - 1) & ~(kFplAlign - 1);
  u64 count = t0(c);
  u64 total = block_size * count;
  // Refused rather than wrapped: a pool never counts more memory than its block has.
  if (count > kMaxFplBlocks || total > kUserMemSize) return ret(c, kErrNoMemory);
  u32 base = block_alloc(static_cast<u32>(total), BLOCK_LOW, 0, guest_string(a0(c), kMaxPoolName).c_str());
  if (!base) return ret(c, kErrNoMemory);
  u32 uid = take_uid();
  FixedPool& p = g_fpls[uid];
  p.base = base;
  p.block_size = static_cast<u32>(block_size);
  p.block_count = static_cast<u32>(count);
  p.used.assign(p.block_count, false);
  ret(c, uid);
}

void sceKernelDeleteFpl(CpuContext* c) {
  auto it = g_fpls.find(a0(c));
  if (it != g_fpls.end()) {
    // Its waiters stay waiting until their timeout, if they have one.
    block_free(it->second.base);
    g_fpls.erase(it);
  }
  ret(c, 0);
}

void sceKernelAllocateFpl(CpuContext* c) {
  u32 uid = a0(c), out = a1(c), timeout_ptr = a2(c);
  for (;;) {
    // Looked up afresh after every wait: the pool may be gone.
    auto it = g_fpls.find(uid);
    if (it == g_fpls.end()) return ret(c, kErrUnknownUid);
    u32 addr;
    if (take_block(it->second, &addr)) {
      guest_write32(out, addr);
      return ret(c, 0);
    }
    if (!can_block("sceKernelAllocateFpl")) return ret(c, kErrIllegalContext);
    g_current->wait_kind = WAIT_FPL;
    g_current->wait_obj = uid;
    queue_waiter(it->second.waiters, g_current);
    u32 result = block_current(timeout_ptr != 0, read_timeout(timeout_ptr));
    if (result != 0) return ret(c, result);
  }
}

void sceKernelTryAllocateFpl(CpuContext* c) {
  auto it = g_fpls.find(a0(c));
  if (it == g_fpls.end()) return ret(c, kErrUnknownUid);
  u32 addr;
  if (!take_block(it->second, &addr)) return ret(c, kErrNoMemory);
  guest_write32(a1(c), addr);
  ret(c, 0);
}

void sceKernelFreeFpl(CpuContext* c) {
  u32 uid = a0(c);
  auto it = g_fpls.find(uid);
  if (it == g_fpls.end()) return ret(c, kErrUnknownUid);
  FixedPool& p = it->second;
  give_back_block(p, a1(c));
  // At most one waiter wakes; it takes its block itself when it runs.
  while (!p.waiters.empty()) {
    GuestThread* t = p.waiters.front();
    p.waiters.erase(p.waiters.begin());
    if (waiter_valid(t, WAIT_FPL, uid)) {
      wake_thread(t, 0);
      break;
    }
  }
  ret(c, 0);
  maybe_preempt();
}

void sceKernelCreateVpl(CpuContext* c) {
  u32 uid = take_uid();
  g_vpls[uid] = a3(c);
  ret(c, uid);
}

void sceKernelDeleteVpl(CpuContext* c) {
  g_vpls.erase(a0(c));
  ret(c, 0);
}

void sceKernelTryAllocateVpl(CpuContext* c) {
  u32 uid = a0(c);
  if (!g_vpls.count(uid)) return ret(c, kErrUnknownUid);
  u64 size = static_cast<u64>(a1(c)) + kVplHeader;
  // A size that wraps past 32 bits must not turn into a small block.
  u32 addr = size <= kUserMemSize ? block_alloc(static_cast<u32>(size), BLOCK_LOW, 0, "vpl") : 0;
  if (!addr) return ret(c, kErrNoPartitionMemory);
  g_vpl_allocs[addr] = uid;
  guest_write32(a2(c), addr);
  ret(c, 0);
}

void sceKernelFreeVpl(CpuContext* c) {
  auto it = g_vpl_allocs.find(a1(c));
  if (it == g_vpl_allocs.end()) return ret(c, kErrNotVplBlock);
  block_free(it->first);
  g_vpl_allocs.erase(it);
  ret(c, 0);
}

void register_pool_functions() {
  hle_register("sceKernelCreateFpl", sceKernelCreateFpl);
  hle_register("sceKernelDeleteFpl", sceKernelDeleteFpl);
  hle_register("sceKernelAllocateFpl", sceKernelAllocateFpl);
  hle_register("sceKernelTryAllocateFpl", sceKernelTryAllocateFpl);
  hle_register("sceKernelFreeFpl", sceKernelFreeFpl);
  hle_register("sceKernelCreateVpl", sceKernelCreateVpl);
  hle_register("sceKernelDeleteVpl", sceKernelDeleteVpl);
  hle_register("sceKernelTryAllocateVpl", sceKernelTryAllocateVpl);
  hle_register("sceKernelFreeVpl", sceKernelFreeVpl);
}
HM_STARTUP(register_pool_functions);

}  // namespace
