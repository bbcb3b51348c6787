// Coroutine stacks and the stack switch (Windows x64).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "runtime/coro.h"

// The switch saves exactly what the Windows x64 convention makes callee-saved
// (rbp rbx rsi rdi r12-r15, xmm6-xmm15), the SSE and x87 control words, and the
// three stack bounds of the thread information block, which the system's stack
// checks, guard-page handling and unwinder read. The save area sits at 8 mod 16,
// so the xmm moves are unaligned ones.
//
// The spare word after the control words keeps the thread's frame-chain head
// (the information block's first field) per stack, inverted so that the zero of
// a new frame means "end of chain". Wine walks that chain by address while it
// dispatches an exception; a coroutine seeing the main stack's chain head would
// hand its faults to the main stack's start-up frame, which cannot unwind to it.
asm(R"(
    .text
    .globl coro_switch
    .def coro_switch; .scl 2; .type 32; .endef
    .p2align 4
coro_switch:
    pushq %rbp
    pushq %rbx
    pushq %rsi
    pushq %rdi
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $176, %rsp
    movdqu %xmm6, 0(%rsp)
    movdqu %xmm7, 16(%rsp)
    movdqu %xmm8, 32(%rsp)
    movdqu %xmm9, 48(%rsp)
    movdqu %xmm10, 64(%rsp)
    movdqu %xmm11, 80(%rsp)
    movdqu %xmm12, 96(%rsp)
    movdqu %xmm13, 112(%rsp)
    movdqu %xmm14, 128(%rsp)
    movdqu %xmm15, 144(%rsp)
    stmxcsr 160(%rsp)
    fnstcw 164(%rsp)
    movq %gs:0x30, %r10
    movq 0(%r10), %rax
    notq %rax
    movq %rax, 168(%rsp)
    pushq 0x1478(%r10)
    pushq 0x10(%r10)
    pushq 0x08(%r10)
    movq %rsp, (%rcx)
    movq %rdx, %rsp
    popq 0x08(%r10)
    popq 0x10(%r10)
    popq 0x1478(%r10)
    movq 168(%rsp), %rax
    notq %rax
    movq %rax, 0(%r10)
    movdqu 0(%rsp), %xmm6
    movdqu 16(%rsp), %xmm7
    movdqu 32(%rsp), %xmm8
    movdqu 48(%rsp), %xmm9
    movdqu 64(%rsp), %xmm10
    movdqu 80(%rsp), %xmm11
    movdqu 96(%rsp), %xmm12
    movdqu 112(%rsp), %xmm13
    movdqu 128(%rsp), %xmm14
    movdqu 144(%rsp), %xmm15
    ldmxcsr 160(%rsp)
    fldcw 164(%rsp)
    addq $176, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rdi
    popq %rsi
    popq %rbx
    popq %rbp
    ret

    .globl coro_trampoline
    .def coro_trampoline; .scl 2; .type 32; .endef
    .p2align 4
    .seh_proc coro_trampoline
coro_trampoline:
    .seh_handler coro_unhandled_exception, @except
    subq $32, %rsp
    .seh_stackalloc 32
    .seh_endprologue
    movq %r13, %rcx
    callq *%r12
    int3
    .seh_endproc
)");

extern "C" void coro_trampoline();

// The outermost frame of every coroutine does what a thread's start routine does
// for an exception nobody handled: it asks the process's unhandled-exception
// filter, then ends the process with the exception code. Without it the search
// would run off the coroutine stack, whose frames lead nowhere. An unwind that
// reaches this frame targets a frame on another stack (Wine consults the
// thread's own start-up frame first, whatever stack runs): the filter has
// already spoken, and no such unwind can succeed, so the process ends here.
extern "C" EXCEPTION_DISPOSITION coro_unhandled_exception(EXCEPTION_RECORD* rec, void*, CONTEXT* ctx, void*) {
  if (!(rec->ExceptionFlags & EXCEPTION_UNWIND)) {
    EXCEPTION_POINTERS pointers{rec, ctx};
    if (UnhandledExceptionFilter(&pointers) == EXCEPTION_CONTINUE_EXECUTION) return ExceptionContinueExecution;
  }
  TerminateProcess(GetCurrentProcess(), rec->ExceptionCode);
  return ExceptionContinueSearch;
}

namespace {

constexpr uint64_t kKiB = 1024;

// Slots of the initial frame, counted upward from the saved stack pointer.
enum FrameSlot : int {
  SLOT_STACK_BASE = 0,
  SLOT_STACK_LIMIT = 1,
  SLOT_DEALLOC_STACK = 2,
  SLOT_FP_CONTROL = 23,
  SLOT_R13_ARG = 27,
  SLOT_R12_BODY = 28,
  SLOT_RETURN = 33,
};
constexpr uint64_t kInitialMxcsr = 0x1F80;
constexpr uint64_t kInitialX87Control = 0x037F;

// The system moves a stack's guard page down page by page and raises the stack
// overflow only when the guard comes within the thread's guaranteed bytes of the
// bottom. Guaranteeing the whole reserve keeps that much stack free for the
// exception dispatch and the crash report. One setting per host thread, and only
// the main thread runs coroutines.
void guarantee_overflow_reserve() {
  static bool done = false;
  if (done) return;
  done = true;
  ULONG bytes = static_cast<ULONG>(kCoroOverflowReserve);
  SetThreadStackGuarantee(&bytes);
}

}  // namespace

bool coro_stack_commit(HostCoroutine* co) {
  if (!co->stack) return false;
  if (co->committed) return true;
  if (!VirtualAlloc(co->stack, co->size, MEM_COMMIT, PAGE_READWRITE)) return false;
  auto* low = static_cast<char*>(co->stack);
  DWORD old;
  VirtualProtect(low, kCoroNoAccessBytes, PAGE_NOACCESS, &old);
  // An overflow onto the no-access page alone dies silently: nothing is left to
  // dispatch the exception on. The guard page above a committed reserve makes
  // the system raise a stack overflow while the reserve can still run the report.
  VirtualProtect(low + kCoroNoAccessBytes + kCoroOverflowReserve, kCoroGuardBytes, PAGE_READWRITE | PAGE_GUARD, &old);
  co->committed = 1;
  return true;
}

void coro_stack_decommit(HostCoroutine* co) {
  if (!co->stack || !co->committed) return;
  VirtualFree(co->stack, co->size, MEM_DECOMMIT);
  co->committed = 0;
}

bool coro_create(HostCoroutine* co, CoroBody body, void* arg) {
  guarantee_overflow_reserve();
  if (!co->stack) {
    uint64_t size = coro_stack_size();
    void* stack = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE);
    if (!stack) {
      fprintf(stderr, "[coro] could not reserve a %zu KB stack\n", static_cast<size_t>(size / kKiB));
      return false;
    }
    co->stack = stack;
    co->size = size;
    co->committed = 0;
  }
  if (!coro_stack_commit(co)) {
    fprintf(stderr, "[coro] could not commit a %zu KB stack\n", static_cast<size_t>(co->size / kKiB));
    return false;
  }
  uint64_t top = reinterpret_cast<uint64_t>(co->stack) + co->size;
  auto* frame = reinterpret_cast<uint64_t*>(top - kCoroFrameBelowTop);
  memset(frame, 0, kCoroFrameSlots * sizeof(uint64_t));
  frame[SLOT_STACK_BASE] = top;
  frame[SLOT_STACK_LIMIT] = coro_stack_limit(co);
  frame[SLOT_DEALLOC_STACK] = reinterpret_cast<uint64_t>(co->stack);
  frame[SLOT_FP_CONTROL] = kInitialMxcsr | kInitialX87Control << 32;
  frame[SLOT_R13_ARG] = reinterpret_cast<uint64_t>(arg);
  frame[SLOT_R12_BODY] = reinterpret_cast<uint64_t>(body);
  frame[SLOT_RETURN] = reinterpret_cast<uint64_t>(&coro_trampoline);
  co->sp = frame;
  return true;
}
