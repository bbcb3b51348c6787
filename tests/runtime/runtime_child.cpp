// A small program that the runtime tests start to watch a process end: a fault
// on a coroutine stack, a guest stack overflow, a fatal exit.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/coro.h"
#include "runtime/dispatch.h"
#include "runtime/guest_memory.h"
#include "runtime/hooks.h"
#include "runtime/host_helpers.h"

namespace {

void* g_main_sp = nullptr;
CpuContext g_ctx;
CpuContext* running_context() { return &g_ctx; }

void read_uncommitted_guest_word(void*) {
  volatile u32 v = *reinterpret_cast<volatile u32*>(guest_ptr(0x02000000));
  (void)v;
}

// Recurses until the stack runs out; the bound is never reached.
volatile int g_depth_limit = 1 << 30;
__attribute__((noinline)) int recurse(volatile char* above, int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  frame[4095] = above ? above[0] : 0;
  if (depth >= g_depth_limit) return 0;
  return recurse(frame, depth + 1) + frame[100];
}
void overflow(void*) { recurse(nullptr, 0); }

bool g_trace_hooked = false;
void fake_translated(CpuContext* c) {
  if (g_hook_any && hook_bit(0x08804000) && psp_hook(c, 0x08804000)) return;
  g_trace_hooked = true;
}

// Works in a folder longer than any fixed path buffer, then prints what the
// save-folder mutex is named from. Ends without the usual exit: Wine does not
// clean such a working folder up without faulting.
[[noreturn]] void long_working_folder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring deep = L"\\\\?\\" + std::wstring(temp) + L"hm_long_cwd";
  CreateDirectoryW(deep.c_str(), nullptr);
  for (int i = 0; i < 7; i++) {
    deep += L"\\" + std::wstring(200, L'd');
    CreateDirectoryW(deep.c_str(), nullptr);
  }
  bool moved = SetCurrentDirectoryW(deep.c_str()) != 0;
  std::wstring seen = current_folder();
  fprintf(stderr, "pasta %d %zu %zu %ls\n", moved, deep.size(), seen.size(),
          save_folder_mutex_name(seen).c_str());
  fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 0);
  for (;;) Sleep(1000);
}

void run_on_coroutine(CoroBody body) {
  static HostCoroutine co{};
  if (!coro_create(&co, body, nullptr)) return;
  coro_switch(&g_main_sp, co.sp);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  const char* mode = argv[1];
  map_guest_memory();
  context_init(&g_ctx);
  for (int r = 1; r < 32; ++r) g_ctx.gpr[r] = 0xA0 + r;
  g_running_context_hook = running_context;
  g_trace[g_trace_i++ & 1023] = 0x08804444;

  if (!strcmp(mode, "coro-fault")) run_on_coroutine(read_uncommitted_guest_word);
  if (!strcmp(mode, "stack-overflow")) run_on_coroutine(overflow);
  if (!strcmp(mode, "guest-null")) {
    g_running_context_hook = nullptr;
    volatile u32 v = *reinterpret_cast<volatile u32*>(guest_ptr(0));
    (void)v;
  }
  if (!strcmp(mode, "no-function")) psp_call(&g_ctx, 0x09000000);
  if (!strcmp(mode, "fatal-buffered")) {
    // Bytes still in C stream buffers when the fatal exit comes: a file (as a
    // save written through stdio would be) and standard output.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    FILE* f = _wfopen((std::wstring(temp) + L"hm_fatal_buffered.txt").c_str(), L"wb");
    if (!f) return 102;
    static char buffer[1 << 16];
    setvbuf(f, buffer, _IOFBF, sizeof buffer);
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    fputs("linha salva\n", f);
    fputs("saida pendente\n", stdout);
    psp_call(&g_ctx, 0x09000000);
  }
  if (!strcmp(mode, "long-cwd")) long_working_folder();
  if (!strcmp(mode, "hook-trace")) {
    static const FnEntry fns[] = {{0x08804000, fake_translated}};
    static const ModuleDesc m = {"T", "t", 0x08804000, 0, 0x100, 0, 0, 0, 0, fns, 1, nullptr, 0, nullptr, 0};
    module_register(&m);
    g_ctx.gpr[R_A0] = 0x11;
    psp_call(&g_ctx, 0x08804000);
    return g_trace_hooked ? 0 : 101;
  }
  if (!strcmp(mode, "memlog")) {
    guest_write32(0x08900008, 0x1234);
    guest_write32(0x089000FC, 0x5678);
    psp_hook(&g_ctx, 0x09E6B800);
    guest_write32(0x08900008, 0x9999);
    psp_hook(&g_ctx, 0x09E6B800);  // same 60-frame window: nothing new
    return 0;
  }
  fprintf(stderr, "modo desconhecido %s\n", mode);
  return 100;
}
