// Start-up cost of the translated code: jit_build_all on one large generated
// module, cold (compile, write the object, load it), from the cache, and with
// the cache off, beside raw libtcc compiling the same source in memory.
// jit_build_all runs once per process, so each of its runs is a child start of
// this program. Windows build only; run under Wine:
//   wine build/win/bench/jit_bench.exe [functions]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/host_helpers.h"
#include "runtime/jit.h"

namespace {

// Each of the four measurements is taken this many times, and its median is printed.
constexpr int kRuns = 3;

// The counter frequency is queried once, by the static initializer, and then reused on every call.
double now_ms() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1000.0 / double(freq.QuadPart);
}

// A module shaped like the translator's output: straight-line register and
// memory code with branches and calls, and the 13 description symbols.
std::string big_module(int functions) {
  // Declares every function first, so a body can call the function defined after it.
  std::string s = "#include \"psp_rt.h\"\n";
  char buf[1024];
  for (int i = 0; i < functions; ++i) {
    snprintf(buf, sizeof buf, "static void f_%08x(CpuContext *c);\n", 0x08804000 + i * 0x100);
    s += buf;
  }
  for (int i = 0; i < functions; ++i) {
    unsigned a = 0x08804000 + i * 0x100;
    // Every body has the same shape at address a = 0x08804000 + i * 0x100, with i & 0xFFF as the
    // constant that varies and a goto to the label at a + 0x80; the formatted text must fit in
    // buf.
    snprintf(buf, sizeof buf,
             "static void f_%08x(CpuContext *c) {\n  PSP_ENTER(0x%08xu)\n"
             "  GPR(29) = GPR(29) + 0xffffffe0u;\n  MU32(GPR(29) + 0x1cu) = GPR(31);\n"
             "  GPR(2) = GPR(4) + 0x%xu;\n  GPR(3) = GPR(2) << 3;\n  GPR(8) = MU32(GPR(5) + 0x10u);\n"
             "  if ((s32)GPR(8) < 0) goto L_%08x;\n  GPR(9) = GPR(8) ^ GPR(3);\n  MU16(GPR(5) + 0x4u) = (u16)GPR(9);\n"
             "  GPR(10) = (u32)MS8(GPR(5) + 0x7u);\n  FPR(12) = FPR(13) * FPR(14) + FPR(12);\n"
             "  GPR(11) = (u32)f2i_(FPR(12), 1);\n",
             a, a, i & 0xFFF, a + 0x80);
    s += buf;
    // Every fourth function calls the next one after setting GPR(31) to a + 0x40; the i + 1 check
    // keeps the last function from calling a function that is never defined.
    if (i + 1 < functions && i % 4 == 0) {
      snprintf(buf, sizeof buf, "  GPR(31) = 0x%08xu; f_%08x(c);\n", a + 0x40, a + 0x100);
      s += buf;
    }
    // Every sixteenth function also makes an indirect call through psp_call.
    if (i % 16 == 0) {
      snprintf(buf, sizeof buf, "  psp_call(c, GPR(9) & 0x0FFFFFFCu);\n");
      s += buf;
    }
    snprintf(buf, sizeof buf,
             "L_%08x:;\n  GPR(2) = GPR(2) + GPR(10) + GPR(11);\n  GPR(31) = MU32(GPR(29) + 0x1cu);\n"
             "  GPR(29) = GPR(29) + 0x20u; return;\n}\n",
             a + 0x80);
    s += buf;
  }
  // These are the 13 description symbols, with the BIG prefix that main's modulos.tsv line names.
  // Both sizes are functions * 0x100; for 4,000 functions that is 0xFA000.
  s += "u32 BIG_base = 0x08804000u;\nu32 BIG_gp = 0x08900000u;\n";
  snprintf(buf, sizeof buf, "u32 BIG_memsz = 0x%xu;\nu32 BIG_textsz = 0x%xu;\n", functions * 0x100, functions * 0x100);
  s += buf;
  s += "u32 BIG_datasz = 0u;\nu32 BIG_bsssz = 0u;\nu32 BIG_entry = 0x08804000u;\nFnEntry BIG_fns[] = {\n";
  for (int i = 0; i < functions; ++i) {
    snprintf(buf, sizeof buf, "  {0x%08xu, f_%08x},\n", 0x08804000 + i * 0x100, 0x08804000 + i * 0x100);
    s += buf;
  }
  snprintf(buf, sizeof buf, "};\nu32 BIG_nfns = %du;\n", functions);
  s += buf;
  // Each table holds one placeholder entry because a C array cannot be empty, and its count of 0
  // marks the table as unused.
  s += "ImportEntry BIG_imports[] = {{0u, 0u, \"\", \"\"}};\nu32 BIG_nimports = 0u;\n";
  s += "ExportEntry BIG_exports[] = {{0u, 0u, \"\"}};\nu32 BIG_nexports = 0u;\n";
  return s;
}

// Ends the whole process if the file cannot be opened.
void write_file(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) {
    fprintf(stderr, "cannot write %s\n", wide_to_utf8(path).c_str());
    exit(1);
  }
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The raw library on the same source: one memory state, the runtime names,
// compile and relocate.
double raw_libtcc_ms(const std::wstring& tcc_dir, const std::string& include_dir, const std::string& source) {
  // Returns -1 if the DLL cannot be loaded or if compiling or relocating fails. The timing starts
  // only after loading and symbol lookup, so it covers creating the state, compiling and
  // relocating.
  HMODULE lib = LoadLibraryW((tcc_dir + L"libtcc.dll").c_str());
  if (!lib) return -1;
  auto sym = [&](const char* n) { return reinterpret_cast<void*>(GetProcAddress(lib, n)); };
  auto tcc_new = reinterpret_cast<TCCState* (*)()>(sym("tcc_new"));
  auto set_lib_path = reinterpret_cast<void (*)(TCCState*, const char*)>(sym("tcc_set_lib_path"));
  auto set_options = reinterpret_cast<void (*)(TCCState*, const char*)>(sym("tcc_set_options"));
  auto add_include = reinterpret_cast<int (*)(TCCState*, const char*)>(sym("tcc_add_include_path"));
  auto define = reinterpret_cast<void (*)(TCCState*, const char*, const char*)>(sym("tcc_define_symbol"));
  auto set_output = reinterpret_cast<int (*)(TCCState*, int)>(sym("tcc_set_output_type"));
  auto add_symbol = reinterpret_cast<int (*)(TCCState*, const char*, const void*)>(sym("tcc_add_symbol"));
  auto compile = reinterpret_cast<int (*)(TCCState*, const char*)>(sym("tcc_compile_string"));
  auto relocate = reinterpret_cast<int (*)(TCCState*, void*)>(sym("tcc_relocate"));
  std::string tcc_ansi = to_ansi(tcc_dir);
  double t0 = now_ms();
  TCCState* s = tcc_new();
  set_lib_path(s, tcc_ansi.c_str());
  set_options(s, "-w -nostdinc");
  add_include(s, include_dir.c_str());
  add_include(s, (tcc_ansi + "include").c_str());
  set_output(s, kTccOutputMemory);
  define(s, "PSP_TRACE", "1");
  // Registers every runtime name so that the generated code's references resolve when it is
  // relocated.
  for (size_t i = 0; i < kJitRuntimeNameCount; ++i) add_symbol(s, jit_runtime_names()[i].name, jit_runtime_names()[i].addr);
  // In libtcc, passing (void*)1 to tcc_relocate asks the library to allocate the code memory
  // itself.
  if (compile(s, source.c_str()) != 0 || relocate(s, reinterpret_cast<void*>(1)) < 0) return -1;
  return now_ms() - t0;  // the state stays: its code would be in use
}

// One child start; returns the milliseconds jit_build_all took in it.
double child_build_ms(const wchar_t* nocache) {
  SetEnvironmentVariableW(L"HM_JIT_NOCACHE", nocache);
  std::wstring exe = exe_dir() + L"jit_bench.exe";
  std::wstring cmd = L"\"" + exe + L"\" --child";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE rd, wr;
  CreatePipe(&rd, &wr, &sa, 0);
  // The read end is kept from being inherited, so that only the child holds a write end of the
  // pipe.
  SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = wr;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return -1;
  // Closing the write end here lets ReadFile stop at end of file once the child exits.
  CloseHandle(wr);
  std::string out;
  char buf[256];
  DWORD n;
  while (ReadFile(rd, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(rd);
  return atof(out.c_str());
}

// Sorts a copy and returns the middle value, or the upper of the two middle values for an even
// count; v must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode runs jit_build_all exactly once and prints its milliseconds, or -1.0 if the build
  // failed.
  if (argc > 1 && std::string(argv[1]) == "--child") {
    double t0 = now_ms();
    bool ok = jit_build_all();
    printf("%.3f\n", ok ? now_ms() - t0 : -1.0);
    return ok ? 0 : 1;
  }
  // The function count comes from the first argument and defaults to 4000; a non-numeric argument
  // gives 0.
  int functions = argc > 1 ? atoi(argv[1]) : 4000;
  std::wstring work = exe_dir() + L"jit_bench_work\\";
  std::wstring gen = work + L"gen\\";
  CreateDirectoryW(work.c_str(), nullptr);
  CreateDirectoryW(gen.c_str(), nullptr);
  std::string source = big_module(functions);
  write_file(gen + L"modulos.tsv", "BIG\tSYSDIR/BOOT.BIN\n");
  write_file(gen + L"BIG.c", source);

  std::wstring tcc_dir = utf8_to_wide(HM_PROGRAM_DIR) + L"\\tcc\\";
  std::string include_dir = HM_PROGRAM_DIR "/include";
  // These variables are inherited by every child started later.
  SetEnvironmentVariableW(L"HM_JIT_TCC", tcc_dir.c_str());
  SetEnvironmentVariableW(L"HM_JIT_GEN", gen.c_str());
  SetEnvironmentVariableA("HM_JIT_INC", include_dir.c_str());
  // A null value deletes HM_JIT_NOTRACE from the environment.
  SetEnvironmentVariableW(L"HM_JIT_NOTRACE", nullptr);
  printf("one module of %d functions, %.1f MiB of C\n", functions, double(source.size()) / (1 << 20));

  std::vector<double> raw, cold, cached, nocache;
  for (int i = 0; i < kRuns; ++i) {
    raw.push_back(raw_libtcc_ms(tcc_dir, include_dir, source));
    WIN32_FIND_DATAW f;
    // Deleting the cached objects makes the next child a cold start; the child after it reuses the
    // objects that the cold child wrote, and the last child runs with the cache off.
    HANDLE h = FindFirstFileW((gen + L"jitcache\\*.o").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
      do DeleteFileW((gen + L"jitcache\\" + f.cFileName).c_str());
      while (FindNextFileW(h, &f));
      FindClose(h);
    }
    cold.push_back(child_build_ms(nullptr));
    cached.push_back(child_build_ms(nullptr));
    nocache.push_back(child_build_ms(L"1"));
  }
  printf("median of %d runs, ms:\n", kRuns);
  printf("  raw libtcc compile+relocate      %8.1f\n", median(raw));
  printf("  jit_build_all, cache off         %8.1f\n", median(nocache));
  printf("  jit_build_all, cold cache        %8.1f\n", median(cold));
  printf("  jit_build_all, from the cache    %8.1f\n", median(cached));
  return 0;
}
