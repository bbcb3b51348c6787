// Coroutines and the fatal ends of the process, under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/coro.h"
#include "runtime/guest.h"
#include "runtime/host_helpers.h"
#include "support/child_process_win.h"

namespace {

constexpr int kRoundTrips = 20000;

// Loads xmm6-xmm15 from `in`, switches, and stores them to `out` once switched back.
void switch_keeping_xmm(void** save, void* target, const u8* in, u8* out) {
  asm volatile(
      "movdqu 0(%%rsi), %%xmm6\n movdqu 16(%%rsi), %%xmm7\n movdqu 32(%%rsi), %%xmm8\n"
      "movdqu 48(%%rsi), %%xmm9\n movdqu 64(%%rsi), %%xmm10\n movdqu 80(%%rsi), %%xmm11\n"
      "movdqu 96(%%rsi), %%xmm12\n movdqu 112(%%rsi), %%xmm13\n movdqu 128(%%rsi), %%xmm14\n"
      "movdqu 144(%%rsi), %%xmm15\n"
      "call coro_switch\n"
      "movdqu %%xmm6, 0(%%rdi)\n movdqu %%xmm7, 16(%%rdi)\n movdqu %%xmm8, 32(%%rdi)\n"
      "movdqu %%xmm9, 48(%%rdi)\n movdqu %%xmm10, 64(%%rdi)\n movdqu %%xmm11, 80(%%rdi)\n"
      "movdqu %%xmm12, 96(%%rdi)\n movdqu %%xmm13, 112(%%rdi)\n movdqu %%xmm14, 128(%%rdi)\n"
      "movdqu %%xmm15, 144(%%rdi)\n"
      : "+c"(save), "+d"(target)
      : "S"(in), "D"(out)
      : "rax", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
        "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory", "cc");
}

// The running thread's information block (NtCurrentTeb trips a GCC 12 bounds warning).
NT_TIB* current_tib() {
  NT_TIB* tib;
  asm volatile("movq %%gs:0x30, %0" : "=r"(tib));
  return tib;
}

u32 read_mxcsr() {
  u32 v;
  asm volatile("stmxcsr %0" : "=m"(v));
  return v;
}
void write_mxcsr(u32 v) { asm volatile("ldmxcsr %0" : : "m"(v)); }
u16 read_x87_control() {
  u16 v;
  asm volatile("fnstcw %0" : "=m"(v));
  return v;
}
void write_x87_control(u16 v) { asm volatile("fldcw %0" : : "m"(v)); }

struct PingPong {
  void* main_sp = nullptr;
  HostCoroutine co{};
  int errors = 0;
  int trips = 0;
  u32 first_mxcsr = 0;
  u16 first_x87 = 0;
  void* stack_base = nullptr;
  void* stack_limit = nullptr;
};
PingPong g_pp;

void fill(u8* p, u8 seed) {
  for (int i = 0; i < 160; ++i) p[i] = static_cast<u8>(seed + i * 7);
}

void ping_pong_body(void*) {
  g_pp.first_mxcsr = read_mxcsr();
  g_pp.first_x87 = read_x87_control();
  NT_TIB* tib = current_tib();
  g_pp.stack_base = tib->StackBase;
  g_pp.stack_limit = tib->StackLimit;
  write_mxcsr(0x5F80);  // round up, on this side only
  write_x87_control(0x0E7F);
  u8 in[160], out[160];
  for (;;) {
    fill(in, static_cast<u8>(0x80 + g_pp.trips));
    switch_keeping_xmm(&g_pp.co.sp, g_pp.main_sp, in, out);
    if (memcmp(in, out, 160) != 0 || read_mxcsr() != 0x5F80 || read_x87_control() != 0x0E7F) ++g_pp.errors;
  }
}

TEST(Coroutines, PingPongKeepsXmmAndControlWordsOnBothSides) {
  ASSERT_TRUE(coro_create(&g_pp.co, ping_pong_body, nullptr));
  const u32 main_mxcsr = 0x3F80;  // round toward zero
  const u16 main_x87 = 0x027F;
  const u32 saved_mxcsr = read_mxcsr();
  const u16 saved_x87 = read_x87_control();
  NT_TIB* tib = current_tib();
  void* main_base = tib->StackBase;
  void* main_limit = tib->StackLimit;
  u8 in[160], out[160];
  for (g_pp.trips = 0; g_pp.trips < kRoundTrips; ++g_pp.trips) {
    write_mxcsr(main_mxcsr);
    write_x87_control(main_x87);
    fill(in, static_cast<u8>(g_pp.trips));
    switch_keeping_xmm(&g_pp.main_sp, g_pp.co.sp, in, out);
    if (memcmp(in, out, 160) != 0 || read_mxcsr() != main_mxcsr || read_x87_control() != main_x87) ++g_pp.errors;
  }
  write_mxcsr(saved_mxcsr);
  write_x87_control(saved_x87);
  EXPECT_EQ(g_pp.errors, 0);
  // A new coroutine starts with the default control words, not the creator's.
  EXPECT_EQ(g_pp.first_mxcsr, 0x1F80u);
  EXPECT_EQ(g_pp.first_x87, 0x037F);
  // The thread information block shows the bounds of whichever stack runs.
  EXPECT_EQ(g_pp.stack_base, static_cast<char*>(g_pp.co.stack) + g_pp.co.size);
  EXPECT_EQ(reinterpret_cast<u64>(g_pp.stack_limit), coro_stack_limit(&g_pp.co));
  EXPECT_EQ(tib->StackBase, main_base);
  EXPECT_EQ(tib->StackLimit, main_limit);
}

DWORD protection_at(const void* p) {
  MEMORY_BASIC_INFORMATION info;
  VirtualQuery(p, &info, sizeof info);
  return info.State == MEM_COMMIT ? info.Protect : 0;
}

void never_runs(void*) {}

TEST(Coroutines, StackIsGuardedAndCommitsAndDecommitsIdempotently) {
  HostCoroutine co{};
  EXPECT_FALSE(coro_stack_commit(&co));
  ASSERT_TRUE(coro_create(&co, never_runs, nullptr));
  EXPECT_EQ(co.size, coro_stack_size());
  char* low = static_cast<char*>(co.stack);
  EXPECT_EQ(protection_at(low), static_cast<DWORD>(PAGE_NOACCESS));
  EXPECT_EQ(protection_at(low + kCoroNoAccessBytes), static_cast<DWORD>(PAGE_READWRITE));
  EXPECT_EQ(protection_at(low + kCoroNoAccessBytes + kCoroOverflowReserve),
            static_cast<DWORD>(PAGE_READWRITE | PAGE_GUARD));
  EXPECT_EQ(protection_at(low + co.size - 1), static_cast<DWORD>(PAGE_READWRITE));
  EXPECT_EQ(static_cast<char*>(co.sp), low + co.size - kCoroFrameBelowTop);
  EXPECT_TRUE(coro_stack_commit(&co));
  coro_stack_decommit(&co);
  EXPECT_EQ(co.committed, 0);
  EXPECT_EQ(protection_at(low + co.size - 1), 0u);
  coro_stack_decommit(&co);
  // Started again: same reservation, committed and framed anew.
  ASSERT_TRUE(coro_create(&co, never_runs, nullptr));
  EXPECT_EQ(co.stack, low);
  EXPECT_EQ(protection_at(low + co.size - 1), static_cast<DWORD>(PAGE_READWRITE));
}

// Runs the child program with one argument (and optionally one environment
// variable), collecting standard output and error.
ChildResult run_child(const char* mode, const char* env_name = nullptr, const char* env_value = nullptr) {
  if (env_name) SetEnvironmentVariableA(env_name, env_value);
  ChildResult r = run_child_process(exe_dir() + L"runtime_child.exe", utf8_to_wide(mode));
  if (env_name) SetEnvironmentVariableA(env_name, nullptr);
  EXPECT_TRUE(r.started) << mode;
  return r;
}

struct CrashCase {
  const char* mode;
  DWORD exit_code;
  const char* first_line;  // after the leading line feed
  bool has_cpu_line;
};

TEST(CrashReport, FaultsAnywhereEndInTheReport) {
  const CrashCase cases[] = {
      {"coro-fault", 0xC0000005, "[CRASH] excecao 0xc0000005, acesso em ", true},
      {"stack-overflow", 0xC00000FD, "[CRASH] excecao 0xc00000fd, acesso em ", true},
      {"guest-null", 0xC0000005, "[CRASH] excecao 0xc0000005, acesso em ", false},
  };
  for (const CrashCase& c : cases) {
    ChildResult r = run_child(c.mode);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.mode << "\n" << r.output;
    EXPECT_NE(r.output.find(std::string("\n") + c.first_line), std::string::npos) << c.mode << "\n" << r.output;
    // The fault is in the program's own code: an offset into its image, not an address.
    const size_t rip = r.output.find("RIP nativo = exe+0x");
    ASSERT_NE(rip, std::string::npos) << c.mode;
    unsigned long long offset = 0, at = 0;
    ASSERT_EQ(sscanf(r.output.c_str() + rip, "RIP nativo = exe+0x%llx (addr2line -f -e HallowmereVantor.exe 0x%llx)",
                     &offset, &at),
              2)
        << r.output.substr(rip, 120);
    EXPECT_LT(offset, 256ull << 20) << c.mode;
    EXPECT_EQ(at, 0x140000000ull + offset) << c.mode;
    EXPECT_NE(r.output.find("ultimas funcoes recompiladas:"), std::string::npos) << c.mode;
    EXPECT_NE(r.output.find(" 08804444\n"), std::string::npos) << c.mode << "\n" << r.output;
    EXPECT_EQ(r.output.find("cpu: r1=000000a1 r2=000000a2") != std::string::npos, c.has_cpu_line)
        << c.mode << "\n" << r.output;
  }
  EXPECT_NE(run_child("coro-fault").output.find("(end PSP 0x02000000)\n"), std::string::npos);
  EXPECT_NE(run_child("guest-null").output.find("(end PSP 0x00000000)\n"), std::string::npos);
}

TEST(FatalExit, ProcessEndsWithTheCodeAfterItsMessage) {
  ChildResult r = run_child("no-function");
  EXPECT_EQ(r.exit_code, 2u);
  EXPECT_NE(r.output.find("\npsp_call: endereco sem funcao 0x09000000 (ra=000000bf)\n"), std::string::npos) << r.output;
}

// What the program had written through C streams before a fatal exit reaches
// its file and the pipe: nothing is left in a buffer.
TEST(FatalExit, BufferedStreamsAreWrittenOut) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring path = std::wstring(temp) + L"hm_fatal_buffered.txt";
  DeleteFileW(path.c_str());
  ChildResult r = run_child("fatal-buffered");
  EXPECT_EQ(r.exit_code, 2u) << r.output;
  EXPECT_NE(r.output.find("saida pendente\n"), std::string::npos) << r.output;
  std::string saved;
  if (FILE* f = _wfopen(path.c_str(), L"rb")) {
    char buf[64];
    saved.assign(buf, fread(buf, 1, sizeof buf, f));
    fclose(f);
  }
  EXPECT_EQ(saved, "linha salva\n");
  DeleteFileW(path.c_str());
}

TEST(EnvSwitches, HookTraceObservesEachListedAddress) {
  ChildResult r = run_child("hook-trace", "HM_HOOK_TRACE", "8804000,8805000");
  EXPECT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_NE(r.output.find("[hook] observando 08804000\n[hook] observando 08805000\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[hook] quadro 0: 08804000(00000011, 000000a5, 000000a6, 000000a7) ra=000000bf sp=000000bd\n"),
            std::string::npos)
      << r.output;
}

TEST(EnvSwitches, MemoryLogReportsChangedWordsOncePerWindow) {
  // End below start: the default span of 64 words.
  ChildResult r = run_child("memlog", "HM_MEMLOG", "8900000,8800000");
  EXPECT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_EQ(r.output, "[mem] q0 08900008 00000000->00001234\n[mem] q0 089000fc 00000000->00005678\n");
}

// The save-folder mutex is named from the working folder, which may be longer
// than any fixed buffer: the whole folder is read, nothing past it.
TEST(SaveFolderMutex, WorkingFolderLongerThanAnyBuffer) {
  ChildResult r = run_child("long-cwd");
  EXPECT_EQ(r.exit_code, 0u) << r.output;
  int moved = 0;
  size_t asked = 0, seen = 0;
  char name[64] = {};
  size_t at = r.output.find("pasta ");
  ASSERT_NE(at, std::string::npos) << r.output;
  ASSERT_EQ(sscanf(r.output.c_str() + at, "pasta %d %zu %zu %63s", &moved, &asked, &seen, name), 4) << r.output;
  if (!moved) GTEST_SKIP() << "this system keeps working folders short";
  EXPECT_GT(seen, 4u * MAX_PATH);
  EXPECT_EQ(seen, asked - 4) << "the folder without its \\\\?\\ prefix";
  EXPECT_EQ(std::string(name).rfind("Local\\HallowmereVantor_", 0), 0u) << name;
}

// A child program file missing at the first try, put in place between the
// two tries or never. Holds the retry hook while it lives.
struct LateChild {
  static inline std::wstring path;
  static inline bool appears = false;
  static inline int retries = 0;
  LateChild() {
    path = exe_dir() + L"late_child.exe";
    g_child_retry_hook = before_retry;
  }
  ~LateChild() {
    g_child_retry_hook = nullptr;
    DeleteFileW(path.c_str());
  }
  // One case: the file gone, and whether it appears before the retry.
  void arrange(bool will_appear) {
    DeleteFileW(path.c_str());
    appears = will_appear;
    retries = 0;
  }
  static void before_retry() {
    ++retries;
    if (appears) CopyFileW((exe_dir() + L"runtime_child.exe").c_str(), path.c_str(), FALSE);
  }
};

// A child whose process could not be created is started once more, and only once.
TEST(ChildProcess, AFailedCreationIsTriedOnceMore) {
  LateChild late;
  struct Case {
    const char* what;
    bool appears;
    bool started;
    const char* output;
  };
  const Case cases[] = {{"there at the second try", true, true, "modo desconhecido tarde\n"},
                        {"never there", false, false, ""}};
  for (const Case& c : cases) {
    late.arrange(c.appears);
    ChildResult r = run_child_process(LateChild::path, L"tarde");
    EXPECT_EQ(LateChild::retries, 1) << c.what;
    EXPECT_EQ(r.started, c.started) << c.what;
    EXPECT_EQ(r.exit_code, c.started ? 100u : 0xFFFFFFFFu) << c.what;
    EXPECT_EQ(r.output, c.output) << c.what;
  }
}

// A helper started to run beside a test is created once more, and only once;
// one never there fails with the error of its creation.
TEST(ChildProcess, AHelperWhoseCreationFailedIsCreatedOnceMore) {
  LateChild late;
  struct Case {
    const char* what;
    bool appears;
    bool started;
    DWORD error;
  };
  const Case cases[] = {{"there at the second try", true, true, ERROR_SUCCESS},
                        {"never there", false, false, ERROR_FILE_NOT_FOUND}};
  for (const Case& c : cases) {
    late.arrange(c.appears);
    PROCESS_INFORMATION pi{};
    const bool started = create_process_with_retry(LateChild::path, L"tarde", false, pi);
    const DWORD error = started ? ERROR_SUCCESS : GetLastError();
    EXPECT_EQ(LateChild::retries, 1) << c.what;
    EXPECT_EQ(started, c.started) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    if (!started) continue;
    DWORD code = 0;
    WaitForSingleObject(pi.hProcess, INFINITE);  // its file is deleted next
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 100u) << c.what << ": runtime_child's answer to an unknown mode";
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
}

}  // namespace
