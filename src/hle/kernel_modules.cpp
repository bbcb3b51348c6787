// The kernel's list of loaded modules and the module query functions.
#include <cstring>

#include "hle/kernel.h"
#include "hle/kernel_state.h"
#include "runtime/dispatch.h"
#include "runtime/error_words.h"
#include "runtime/guest_memory.h"
#include "runtime/hle_args.h"

// In registration order. The front entry serves as the main module: sceKernelGetModuleId answers
// with it, and the routine context takes its gp.
std::vector<KernelModule> g_modules;

u32 register_module(u32 base, u32 size, u32 text_size, u32 data_size, u32 bss_size, u32 gp, const char* name) {
  u32 uid = take_uid();
  // A null name is stored as an empty string; the uid comes from the same counter as threads and
  // blocks.
  g_modules.push_back(KernelModule{uid, base, size, text_size, data_size, bss_size, gp, name ? name : ""});
  return uid;
}

void unregister_module(u32 uid) {
  for (auto it = g_modules.begin(); it != g_modules.end(); ++it) {
    if (it->uid == uid) {
      g_modules.erase(it);
      return;
    }
  }
}

namespace {

constexpr u32 kModuleInfoSize = 96;
constexpr size_t kModuleInfoNameMax = 27;

void sceKernelGetModuleIdByAddress(CpuContext* c) {
  u32 addr = a0(c);
  for (const KernelModule& m : g_modules)
    if (addr >= m.base && addr < static_cast<u64>(m.base) + m.size) return ret(c, m.uid);
  ret(c, kErrUnknownUid);
}

void sceKernelGetModuleId(CpuContext* c) { ret(c, g_modules.empty() ? kErrUnknownUid : g_modules.front().uid); }

// Fills a zeroed 96-byte record with size, segment count, addresses, gp and section sizes. Every
// field is written at a fixed offset.
void sceKernelQueryModuleInfo(CpuContext* c) {
  const KernelModule* m = nullptr;
  for (const KernelModule& k : g_modules)
    if (k.uid == a0(c)) {
      m = &k;
      break;
    }
  if (!m) return ret(c, kErrUnknownUid);
  u8 rec[kModuleInfoSize] = {};
  auto put32 = [&](size_t off, u32 v) { memcpy(rec + off, &v, 4); };
  put32(0, kModuleInfoSize);
  rec[4] = 1;  // one segment
  put32(8, m->base);
  put32(24, m->size);
  put32(40, m->base);
  put32(44, m->gp);
  put32(48, m->base);
  put32(52, m->text_size);
  put32(56, m->data_size);
  put32(60, m->bss_size);
  // At most 27 bytes are copied to offset 68, so byte 95 stays zero and the name is always
  // terminated.
  memcpy(rec + 68, m->name.data(), m->name.size() < kModuleInfoNameMax ? m->name.size() : kModuleInfoNameMax);
  guest_write(a1(c), rec, sizeof rec);
  ret(c, 0);
}

void register_module_functions() {
  hle_register("sceKernelGetModuleIdByAddress", sceKernelGetModuleIdByAddress);
  hle_register("sceKernelGetModuleId", sceKernelGetModuleId);
  hle_register("sceKernelQueryModuleInfo", sceKernelQueryModuleInfo);
}
HM_STARTUP(register_module_functions);

}  // namespace
