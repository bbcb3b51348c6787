// Page protection of video memory and the vectored handler that reads the GPU
// frame back when the game touches a protected frame buffer.
#include <windows.h>

#include "ge/gpu_targets.h"
#include "runtime/guest_memory.h"

namespace {

LONG CALLBACK vram_fault_handler(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* rec = info->ExceptionRecord;
  if (rec->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || rec->NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  const bool write = rec->ExceptionInformation[0] == 1;
  const void* addr = reinterpret_cast<const void*>(rec->ExceptionInformation[1]);
  const u64 rip = (u64)(uintptr_t)rec->ExceptionAddress - (u64)(uintptr_t)GetModuleHandleW(nullptr);
  // The module holding the faulting instruction, for the diagnostic lines only.
  char module[MAX_PATH] = "?";
  HMODULE holder = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(rec->ExceptionAddress), &holder))
    GetModuleFileNameA(holder, module, sizeof module);
  return vram_fault_at(addr, write, rip, module) ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool vram_protect(u32 guest_addr, u32 bytes, bool no_access) {
  DWORD old = 0;
  return VirtualProtect(guest_ptr(guest_addr), bytes, no_access ? PAGE_NOACCESS : PAGE_READWRITE, &old) != 0;
}

bool vram_accessible(const void* host_addr) {
  MEMORY_BASIC_INFORMATION info{};
  return VirtualQuery(host_addr, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT &&
         (info.Protect & (PAGE_READWRITE | PAGE_EXECUTE_READWRITE)) != 0;
}

void vram_fault_install() { AddVectoredExceptionHandler(1, vram_fault_handler); }
