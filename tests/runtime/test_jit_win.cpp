// The in-memory compiler with the real libtcc.dll: each program start is a run
// of jit_child.exe with the HM_JIT_* settings pointing at a scratch folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/guest.h"
#include "runtime/host_helpers.h"
#include "support/child_process_win.h"
#include "support/host_files.h"
#include "support/text_count.h"

namespace {

// Truncates an existing file. The failure message names the path, and ASSERT returns only from
// this helper.
void write_file(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(f, nullptr) << wide_to_utf8(path);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Copies folders recursively, skipping "." and "..". CopyFileW with FALSE overwrites files that
// already exist in the target.
void copy_tree(const std::wstring& from, const std::wstring& to) {
  CreateDirectoryW(to.c_str(), nullptr);
  WIN32_FIND_DATAW f;
  HANDLE h = FindFirstFileW((from + L"\\*").c_str(), &f);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << wide_to_utf8(from);
  do {
    std::wstring name = f.cFileName;
    if (name == L"." || name == L"..") continue;
    if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      copy_tree(from + L"\\" + name, to + L"\\" + name);
    else
      CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE);
  } while (FindNextFileW(h, &f));
  FindClose(h);
}

// dir must end in a separator, because "*" is appended directly. Only files are returned, and a
// missing folder gives an empty set.
std::set<std::wstring> files_in(const std::wstring& dir) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW f;
  HANDLE h = FindFirstFileW((dir + L"*").c_str(), &f);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(f.cFileName);
  } while (FindNextFileW(h, &f));
  FindClose(h);
  return names;
}

std::wstring full_path(const std::string& path) {
  std::wstring w = utf8_to_wide(path);
  wchar_t buf[MAX_PATH];
  DWORD n = GetFullPathNameW(w.c_str(), MAX_PATH, buf, nullptr);
  // When the call fails, or the path needs more than MAX_PATH (the return is then the required
  // size), the converted input is returned as it was.
  return n && n < MAX_PATH ? std::wstring(buf, n) : w;
}

// A module with the 13 description symbols and five functions at base + 0x00,
// 0x10, 0x20, 0x30 and 0x40 (what jit_child's probe calls); `omit` leaves out
// the symbol with that suffix.
std::string module_source(const std::string& n, u32 base, const std::string& omit = "") {
  char a[5][16];
  // Each address becomes a C literal such as "0x08804000u", 12 bytes with the terminator, so 16 is
  // enough.
  for (int i = 0; i < 5; ++i) snprintf(a[i], sizeof a[i], "0x%08xu", base + 0x10 * i);
  char stub[16], gp[16];
  // The import stub sits at base + 0x100 and gp at base + 0x80000. kProbeLine expects exactly
  // these values for the probe's base.
  snprintf(stub, sizeof stub, "0x%08xu", base + 0x100);
  snprintf(gp, sizeof gp, "0x%08xu", base + 0x80000);
  std::string s = "#include \"psp_rt.h\"\n";
  s += "static void f0(CpuContext *c) { PSP_ENTER(" + std::string(a[0]) + ") GPR(4) += 1; psp_call(c, " + stub +
       "); GPR(2) += 1000; }\n";
  // f1 copies the shared runtime variables into registers. The hook bit uses word (addr >> 5) &
  // 0xFFFFF and bit (addr >> 2) & 7 of f3's address, and 0xFFFFFFFF stands for a null bitmap.
  s += "static void f1(CpuContext *c) { GPR(8) = g_trace[5]; GPR(9) = g_trace_i; GPR(10) = g_watch; "
       "GPR(11) = g_watch_val; GPR(12) = g_hookbm ? (g_hookbm[(" + std::string(a[3]) + " >> 5) & 0xFFFFFu] >> ((" +
       a[3] + " >> 2) & 7u)) & 1u : 0xFFFFFFFFu; GPR(13) = (u32)g_hook_any; }\n";
  // f2 writes a0 to a3 into the shared variables, so the probe can read them back from the runtime
  // side.
  s += "static void f2(CpuContext *c) { g_trace[3] = GPR(4); g_trace_i = GPR(5); g_watch_val = GPR(6); "
       "g_watch = GPR(7); }\n";
  s += "static void f3(CpuContext *c) { PSP_ENTER(" + std::string(a[3]) + ") GPR(2) = 0x30; }\n";
  // f4 calls each math name bound for generated code, and the results appear on the probe's "math"
  // line.
  s += "static void f4(CpuContext *c) { GPR(2) = (u32)f2i_(FPR(12), 0); GPR(3) = (u32)f2i_(FPR(12), 3); "
       "GPR(4) = (u32)__builtin_clz(GPR(4)); GPR(5) = __builtin_bswap32(GPR(5)); "
       "GPR(6) = (u32)isunordered(FPR(13), FPR(14)); FPR(14) = hm_sqrtf(FPR(14)); }\n";
  std::map<std::string, std::string> defs = {
      {"base", "u32 N_base = " + std::string(a[0]) + ";"},
      {"gp", "u32 N_gp = " + std::string(gp) + ";"},
      {"memsz", "u32 N_memsz = 0x200;"},
      {"textsz", "u32 N_textsz = 0x100;"},
      {"datasz", "u32 N_datasz = 0x80;"},
      {"bsssz", "u32 N_bsssz = 0x80;"},
      {"entry", "u32 N_entry = " + std::string(a[0]) + ";"},
      {"fns", "FnEntry N_fns[] = {{" + std::string(a[0]) + ", f0}, {" + a[1] + ", f1}, {" + a[2] + ", f2}, {" + a[3] +
                  ", f3}, {" + a[4] + ", f4}};"},
      {"nfns", "u32 N_nfns = 5;"},
      {"imports", "ImportEntry N_imports[] = {{" + std::string(stub) +
                      ", 0x0BADF00Du, \"JitTestLib\", \"jitTestCallback\"}};"},
      {"nimports", "u32 N_nimports = 1;"},
      {"exports", "ExportEntry N_exports[] = {{0xD3744BE0u, " + std::string(a[0]) + ", \"module_start\"}};"},
      {"nexports", "u32 N_nexports = 1;"},
  };
  for (auto& [suffix, def] : defs) {
    // Leaving out one symbol is how the failure tests provoke a missing-symbol error.
    if (suffix == omit) continue;
    size_t at = def.find("N_");
    // The 'N' is dropped and the '_' kept: "u32 N_base = ..." with n "PROBE" becomes "u32
    // PROBE_base = ...".
    s += def.substr(0, at) + n + def.substr(at + 1) + "\n";
  }
  return s;
}

const char kProbeLine[] =
    "module PROBE|SYSDIR/BOOT.BIN base=08804000 gp=08884000 memsz=200 textsz=100 datasz=80 bsssz=80 entry=08804000 "
    "nfns=5 nimports=1 nexports=1 fn0=08804000 imp=08804100:0badf00d:JitTestLib:jitTestCallback "
    "exp=d3744be0:08804000:module_start\n";
// The path contains a tab. Only the first tab of a list line separates the name, so the tab stays
// in the path.
const char kTwoLine[] =
    "module TWO|USRDIR/two\tpart.prx base=08900000 gp=08980000 memsz=200 textsz=100 datasz=80 bsssz=80 "
    "entry=08900000 nfns=5 nimports=1 nexports=1 fn0=08900000 imp=08900100:0badf00d:JitTestLib:jitTestCallback "
    "exp=d3744be0:08900000:module_start\n";
// What the probe prints with the default switches (trace on, watch off).
const char kProbeRun[] =
    "call v0=1015 callbacks=1\n"
    "trace i=101 last=08804000 watch_val=00000000\n"
    "module sees cafe0005 7 08810004 00005a5a hookbit=1 hook_any=1\n"
    "hooked v0=77\n"
    "runtime sees aaaa0003 42 bbbb0006 08810008\n"
    "math nearest=2 floor=2 clz=31 bswap=44332211 unordered=1 sqrt=4\n";

// These are cleared before every start so a value set by an earlier start, or present in the
// test's own environment, does not reach the child.
const wchar_t* const kSwitches[] = {L"HM_JIT_NOTRACE", L"HM_JIT_FTRACE", L"WATCH_ADDR", L"HM_JIT_NOCACHE",
                                    L"HM_JIT_SELFTEST", L"HM_FTRACE_FILE"};

struct Start {
  unsigned long exit_code;
  std::string out;
  bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
};

std::string summary(int modules) {
  return "[jit] " + std::to_string(modules) + " modulos compilados em memoria com o TinyCC em ";
}
std::string from_cache(int n) { return " s (" + std::to_string(n) + " do cache)\n"; }

class Jit : public ::testing::Test {
 public:
  // Each test starts from an empty work folder. The header is copied into it so tests can change
  // or delete it without touching the program's copy.
  void SetUp() override {
    work = exe_dir() + L"work\\";
    remove_host_tree(exe_dir() + L"work");
    CreateDirectoryW(work.c_str(), nullptr);
    gen = work + L"gen\\";
    CreateDirectoryW(gen.c_str(), nullptr);
    inc = work + L"inc\\";
    CreateDirectoryW(inc.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW((full_path(HM_PROGRAM_DIR) + L"\\include\\psp_rt.h").c_str(), (inc + L"psp_rt.h").c_str(),
                          FALSE));
    tcc = full_path(HM_PROGRAM_DIR) + L"\\tcc";
  }

  void two_modules() {
    // The list has a comment, a blank line, a line without a tab, and CRLF ends, and it yields
    // exactly PROBE and TWO.
    write_file(gen + L"modulos.tsv", "# modules\r\nPROBE\tSYSDIR/BOOT.BIN\r\n\r\nno tab\r\nTWO\tUSRDIR/two\tpart.prx\r\n");
    write_file(gen + L"PROBE.c", module_source("PROBE", 0x08804000));
    write_file(gen + L"TWO.c", module_source("TWO", 0x08900000));
  }

  // One program start: mode "run" also calls the probe module.
  Start start(const char* mode, const std::map<std::wstring, std::wstring>& env = {}) {
    SetEnvironmentVariableW(L"HM_JIT_TCC", tcc.c_str());
    SetEnvironmentVariableW(L"HM_JIT_GEN", gen.c_str());
    // HM_JIT_INC is passed without its trailing backslash, while HM_JIT_GEN keeps it.
    SetEnvironmentVariableW(L"HM_JIT_INC", (inc.substr(0, inc.size() - 1)).c_str());
    for (const wchar_t* name : kSwitches) SetEnvironmentVariableW(name, nullptr);
    for (auto& [name, value] : env) SetEnvironmentVariableW(name.c_str(), value.c_str());

    // The child inherits this process's environment, which is why the variables are set here
    // rather than passed.
    ChildResult child = run_child_process(exe_dir() + L"jit_child.exe", utf8_to_wide(mode));
    EXPECT_TRUE(child.started);
    Start r{child.exit_code, child.output};
    // Only the variables set for this start are removed. The kSwitches loop clears the rest on the
    // next call.
    for (auto& [name, value] : env) SetEnvironmentVariableW(name.c_str(), nullptr);
    // A nonzero exit is recorded as a failure, but the output is still returned for the caller's
    // checks.
    EXPECT_EQ(r.exit_code, 0u) << r.out;
    return r;
  }

  std::set<std::wstring> objects() { return files_in(gen + L"jitcache\\"); }

  std::wstring work, gen, inc, tcc;
};

TEST_F(Jit, CompilesRunsAndLoadsFromTheCacheOnTheNextStart) {
  two_modules();
  Start first = start("run");
  // The child prints "build 1 count 2", then one line per module in list order.
  EXPECT_TRUE(first.has("build 1 count 2\n" + std::string(kProbeLine) + kTwoLine)) << first.out;
  EXPECT_TRUE(first.has(summary(2))) << first.out;
  EXPECT_TRUE(first.has(from_cache(0))) << first.out;
  EXPECT_TRUE(first.has(kProbeRun)) << first.out;

  std::set<std::wstring> objs = objects();
  ASSERT_EQ(objs.size(), 2u);
  // The set is sorted, so PROBE's object comes before TWO's. 6 + 18 is "PROBE_", 16 hex digits and
  // ".o".
  EXPECT_EQ(objs.begin()->substr(0, 6), L"PROBE_");
  EXPECT_EQ(objs.begin()->size(), 6u + 18u);
  EXPECT_EQ(objs.rbegin()->substr(0, 4), L"TWO_");

  Start second = start("run");
  EXPECT_TRUE(second.has(from_cache(2))) << second.out;
  EXPECT_TRUE(second.has("build 1 count 2\n" + std::string(kProbeLine) + kTwoLine)) << second.out;
  EXPECT_TRUE(second.has(kProbeRun)) << second.out;
  EXPECT_EQ(objects(), objs);

  // Rewritten with the same bytes: still the same objects.
  write_file(gen + L"PROBE.c", module_source("PROBE", 0x08804000));
  EXPECT_TRUE(start("build").has(from_cache(2)));
  EXPECT_EQ(objects(), objs);

  // One changed source replaces only that module's object.
  write_file(gen + L"TWO.c", module_source("TWO", 0x08900000) + "/* changed */\n");
  Start third = start("build");
  EXPECT_TRUE(third.has(from_cache(1))) << third.out;
  std::set<std::wstring> now = objects();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(*now.begin(), *objs.begin());
  // Only TWO's key changes. Its old object is removed and the new one takes its place, so the
  // count stays at 2.
  EXPECT_NE(*now.rbegin(), *objs.rbegin());
}

// The value the generated source gives a scalar description symbol.
u32 scalar_in_source(const std::string& source, const std::string& symbol) {
  size_t at = source.find("u32 " + symbol + " = ");
  // The offset 7 is the length of "u32 " and " = ". strtoul with base 0 reads the "0x" prefix and
  // stops at the 'u' suffix. A missing symbol gives a marker that no expected line contains.
  return at == std::string::npos ? 0xDEADBEEF : u32(strtoul(source.c_str() + at + symbol.size() + 7, nullptr, 0));
}

// What jit_child prints for a translated module of the probe program, with the
// scalars as the translator wrote them.
std::string translated_line(const std::wstring& gen, const std::string& name) {
  std::string src = read_whole_file(gen + utf8_to_wide(name) + L".c");
  auto v = [&](const char* suffix) { return scalar_in_source(src, name + "_" + suffix); };
  char line[512];
  u32 base = v("base");
  // The import sits at base + 0x60 and the third export at base + 0x20, as the translator placed
  // them in this program.
  snprintf(line, sizeof line,
           "module %s|USRDIR/PROBE.PRX base=%08x gp=%08x memsz=%x textsz=%x datasz=%x bsssz=%x entry=%08x nfns=%u "
           "nimports=1 nexports=3 fn0=%08x imp=%08x:42ec03ac:IoFileMgrForUser:sceIoWrite "
           "exp=7e5a0001:%08x:JitProbe_7E5A0001\n",
           name.c_str(), base, v("gp"), v("memsz"), v("textsz"), v("datasz"), v("bsssz"), v("entry"), v("nfns"), base,
           base + 0x60, base + 0x20);
  return line;
}

// The translator's output for a guest program at two bases (see tests.cmake).
TEST_F(Jit, TranslatedModulesRunAndCallBackIntoTheRuntime) {
  copy_tree(full_path(HM_TESTDATA_DIR "/guest/jit_game/prog/gen"), work + L"gen");
  // translated_line reads the copied sources, so it must run after copy_tree.
  std::string modules = "build 1 count 2\n" + translated_line(gen, "JITG") + translated_line(gen, "JITG_08900000");
  EXPECT_NE(modules.find("base=08804000"), std::string::npos) << modules;
  EXPECT_NE(modules.find("base=08900000"), std::string::npos) << modules;
  // sceIoWrite answers 3 * 4, the guest adds 1000; the trace ring holds the probe's address.
  const char kRuns[] =
      "translated JITG v0=1012 callbacks=1 trace=08804020\n"
      "translated JITG_08900000 v0=1012 callbacks=1 trace=08900020\n";
  // The first start compiles both modules, and the second loads both from the cache.
  for (int from_cache_count : {0, 2}) {
    Start r = start("translated");
    EXPECT_TRUE(r.has(from_cache(from_cache_count))) << r.out;
    EXPECT_TRUE(r.has(modules)) << modules << "\n" << r.out;
    EXPECT_TRUE(r.has(kRuns)) << r.out;
  }
}

TEST_F(Jit, EverySwitchHeaderAndLibrarySizeGivesNewObjects) {
  two_modules();
  // seen starts with whatever is present before the first build, so no case may reuse an older
  // object name.
  std::set<std::wstring> seen = objects();
  EXPECT_TRUE(start("build").has("build 1 count 2\n"));
  std::set<std::wstring> baseline = objects();
  ASSERT_EQ(baseline.size(), 2u);
  seen.insert(baseline.begin(), baseline.end());

  std::wstring ftrace_file = work + L"ftrace.bin";
  struct Case {
    const char* what;
    std::map<std::wstring, std::wstring> env;
    const char* trace_line;  // what the probe then prints, or null
    void (*prepare)(Jit* t);
  };
  const Case cases[] = {
      {"HM_JIT_NOTRACE", {{L"HM_JIT_NOTRACE", L"1"}}, "trace i=100 last=00000000 watch_val=00000000\n", nullptr},
      {"WATCH_ADDR", {{L"WATCH_ADDR", L"08810000"}}, "trace i=101 last=08804000 watch_val=00001234\n", nullptr},
      {"HM_JIT_FTRACE", {{L"HM_JIT_FTRACE", L"1"}, {L"HM_FTRACE_FILE", ftrace_file}}, nullptr, nullptr},
      {"header byte", {}, nullptr,
       [](Jit* t) { write_file(t->inc + L"psp_rt.h", read_whole_file(t->inc + L"psp_rt.h") + " "); }},
      {"library size", {}, nullptr,
       [](Jit* t) {
         copy_tree(t->tcc, t->work + L"tcc");
         // start() passes this member as HM_JIT_TCC, so the child uses the copy whose library is
         // about to grow.
         t->tcc = t->work + L"tcc";
         // Bytes after a DLL's last section do not stop it from loading.
         write_file(t->tcc + L"\\libtcc.dll", read_whole_file(t->tcc + L"\\libtcc.dll") + std::string(512, '\0'));
       }},
  };
  for (const Case& c : cases) {
    // Changes made by prepare persist. The header keeps its extra byte and the copied library
    // stays in use for every later case.
    if (c.prepare) c.prepare(this);
    Start r = start("run", c.env);
    EXPECT_TRUE(r.has(from_cache(0))) << c.what << "\n" << r.out;
    EXPECT_TRUE(r.has("build 1 count 2\n")) << c.what << "\n" << r.out;
    if (c.trace_line) {
      EXPECT_TRUE(r.has(c.trace_line)) << c.what << "\n" << r.out;
    }
    std::set<std::wstring> objs = objects();
    EXPECT_EQ(objs.size(), 2u) << c.what << ": older objects of a module are removed";
    // insert returns false in .second when the name was already seen, which means an object was
    // reused.
    for (const std::wstring& o : objs) EXPECT_TRUE(seen.insert(o).second) << c.what << ": reused " << wide_to_utf8(o);
    // The same setting again loads what it just wrote.
    EXPECT_TRUE(start("build", c.env).has(from_cache(2))) << c.what;
  }
  // Checked after all cases, since only the HM_JIT_FTRACE case writes this file.
  EXPECT_GT(read_whole_file(ftrace_file).size(), 0u) << "HM_FTRACE reached the generated code";
}

TEST_F(Jit, StaleObjectsOfTheModuleGoOthersStay) {
  two_modules();
  std::wstring cache = gen + L"jitcache\\";
  CreateDirectoryW(cache.c_str(), nullptr);
  // These stay: an upper-case key, a short key, a temporary file, a module whose name only begins
  // with PROBE, another extension, and an unrelated file. Only the two well-shaped objects of
  // listed modules are removed.
  const wchar_t* const stays[] = {L"PROBE_FEDCBA9876543210.o", L"PROBE_0123.o", L"PROBE_0123456789abcdef.o.77.tmp",
                                  L"PROBEX_0123456789abcdef.o", L"TWO_0123456789abcdef.txt", L"other.bin"};
  for (const wchar_t* f : stays) write_file(cache + f, "x");
  write_file(cache + L"PROBE_0123456789abcdef.o", "stale");
  write_file(cache + L"TWO_fedcba9876543210.o", "stale");
  EXPECT_TRUE(start("build").has("build 1 count 2\n"));
  EXPECT_FALSE(exists(cache + L"PROBE_0123456789abcdef.o"));
  EXPECT_FALSE(exists(cache + L"TWO_fedcba9876543210.o"));
  for (const wchar_t* f : stays) EXPECT_TRUE(exists(cache + f)) << wide_to_utf8(f);
  // The six kept files plus the two fresh objects.
  EXPECT_EQ(objects().size(), std::size(stays) + 2);
}

TEST_F(Jit, BrokenCachedObjectIsReplacedByAnInMemoryCompile) {
  two_modules();
  start("build");
  // The sorted set puts PROBE's object first.
  std::wstring probe = gen + L"jitcache\\" + *objects().begin();
  std::string good = read_whole_file(probe);
  ASSERT_GT(good.size(), 64u);
  // Three broken forms: the first half, a same-length run of 0x5a bytes, and an empty file.
  for (const std::string& broken : {good.substr(0, good.size() / 2), std::string(good.size(), '\x5a'), std::string()}) {
    write_file(probe, broken);
    Start r = start("run");
    EXPECT_TRUE(r.has("[jit] PROBE: cache invalido, compilando em memoria\n")) << r.out;
    EXPECT_TRUE(r.has(from_cache(2))) << "a present object counts even when it turns out invalid\n" << r.out;
    EXPECT_TRUE(r.has(kProbeRun)) << r.out;
    EXPECT_FALSE(exists(probe));
    // Written again at the next start.
    EXPECT_TRUE(start("build").has(from_cache(1)));
    EXPECT_TRUE(read_whole_file(probe) == good) << "the same object again";
  }
}

// An object that compiled but cannot be stored leaves its module to a compile
// in memory, which runs like a cached one.
TEST_F(Jit, AnObjectThatCannotBeStoredIsCompiledInMemoryAndRuns) {
  two_modules();
  start("build");
  const std::wstring cache = gen + L"jitcache";
  const std::set<std::wstring> names = objects();
  ASSERT_EQ(names.size(), 2u);
  struct Case {
    const char* what;
    bool cache_folder_is_a_file;  // else each object's name is taken by a folder
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"object names taken by folders", false, {}},
      {"cache folder is a file", true,
       {"[jit] PROBE: cache nao gravado, compilando em memoria\n", "[jit] TWO: cache nao gravado, compilando em memoria\n"}},
  };
  for (const Case& c : cases) {
    remove_host_tree(cache);
    // A file in place of the cache folder makes each module report that its object was not stored.
    // A folder at an object's name fails silently.
    if (c.cache_folder_is_a_file) {
      write_file(cache, "not a folder");
    } else {
      CreateDirectoryW(cache.c_str(), nullptr);
      for (const std::wstring& name : names) CreateDirectoryW((cache + L"\\" + name).c_str(), nullptr);
    }
    Start r = start("run");
    EXPECT_TRUE(r.has("build 1 count 2\n" + std::string(kProbeLine) + kTwoLine)) << c.what << "\n" << r.out;
    EXPECT_TRUE(r.has(kProbeRun)) << c.what << "\n" << r.out;
    EXPECT_TRUE(r.has(from_cache(0))) << c.what << "\n" << r.out;
    EXPECT_FALSE(r.has("erro compilando")) << c.what << "\n" << r.out;
    for (const std::string& line : c.lines) EXPECT_TRUE(r.has(line)) << c.what << ": " << line << r.out;
    if (c.lines.empty()) {
      EXPECT_FALSE(r.has("cache nao gravado")) << c.what << ": a move that fails says nothing\n" << r.out;
    }
  }
  remove_host_tree(cache);
}

TEST_F(Jit, NoCacheAndUnspellableCacheFolders) {
  two_modules();
  // With HM_JIT_NOCACHE, no cache folder is even created.
  Start r = start("run", {{L"HM_JIT_NOCACHE", L"1"}});
  EXPECT_TRUE(r.has(from_cache(0)) && r.has(kProbeRun)) << r.out;
  EXPECT_FALSE(exists(gen + L"jitcache"));

  // A folder name the ANSI code page cannot spell: the library never sees it.
  std::wstring odd = L"gen_\u65e5\u672c\u0416";
  BOOL lossy = FALSE;
  // WC_NO_BEST_FIT_CHARS makes approximated characters count as lossy. If the code page can spell
  // every character, this case cannot be set up.
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, odd.c_str(), -1, nullptr, 0, nullptr, &lossy);
  if (!lossy) GTEST_SKIP() << "the ANSI code page spells every character";
  std::wstring plain = gen;
  // Repointing the member makes start() pass the new folder as HM_JIT_GEN.
  gen = work + odd + L"\\";
  CreateDirectoryW(gen.c_str(), nullptr);
  for (const wchar_t* f : {L"modulos.tsv", L"PROBE.c", L"TWO.c"}) CopyFileW((plain + f).c_str(), (gen + f).c_str(), FALSE);
  r = start("run");
  EXPECT_TRUE(r.has("build 1 count 2\n") && r.has(kProbeRun)) << r.out;
  EXPECT_FALSE(exists(gen + L"jitcache"));
}

// A translated module cut short inside a function body, as a disk fault or an
// interrupted copy leaves it.
std::string translated_source_cut_inside_a_function(const std::wstring& gen) {
  std::string source = read_whole_file(gen + L"JITG.c");
  size_t body = source.find("static void f_08804020(CpuContext *c) {");
  size_t call = source.find("psp_call(", body);
  EXPECT_NE(body, std::string::npos);
  EXPECT_NE(call, std::string::npos);
  // The cut keeps "psp_" of the first psp_call after that function's opening line, so the source
  // ends in the middle of a statement inside the body.
  return source.substr(0, call + 4);
}

TEST_F(Jit, FailuresEndTheBuildWithTheirMessage) {
  struct Case {
    const char* what;
    std::string list;
    std::map<std::wstring, std::string> files;
    std::vector<std::string> lines;
    bool nocache;
  };
  const std::string good = module_source("GOOD", 0x08804000);
  // An error inside a function body leaves the compiler library unusable: the
  // source must fail at once, never be compiled a second time.
  const std::string body_error = module_source("BODY", 0x08804000) + "static void g(CpuContext *c) {\n"
                                 "  GPR(2) = 1;\n  @@@ garbage here;\n}\n";
  const std::string cut = translated_source_cut_inside_a_function(
      full_path(HM_TESTDATA_DIR "/guest/jit_game/prog/gen") + L"\\");
  const Case cases[] = {
      {"one symbol missing", "GOOD\tg\nBAD\tb\n",
       {{L"GOOD.c", good}, {L"BAD.c", module_source("BAD", 0x08900000, "nexports")}},
       {"[jit] BAD: o codigo gerado nao tem o simbolo BAD_nexports\n"}, false},
      {"one symbol missing, no cache", "GOOD\tg\nBAD\tb\n",
       {{L"GOOD.c", good}, {L"BAD.c", module_source("BAD", 0x08900000, "base")}},
       {"[jit] BAD: o codigo gerado nao tem o simbolo BAD_base\n"}, true},
      {"source missing", "GOOD\tg\nGONE\tx\n", {{L"GOOD.c", good}}, {"[jit] sem GONE.c\n"}, false},
      {"source empty", "EMPTY\tx\n", {{L"EMPTY.c", ""}}, {"[jit] sem EMPTY.c\n"}, false},
      {"name leaving the folder", "..\\GOOD\tx\n", {{L"GOOD.c", good}}, {"[jit] sem ..\\GOOD.c\n"}, false},
      {"compile error", "BROKEN\tx\n", {{L"BROKEN.c", "int x = ;\n"}}, {"[jit] erro compilando BROKEN\n"}, false},
      {"error in a function body", "GOOD\tg\nBODY\tb\n", {{L"GOOD.c", good}, {L"BODY.c", body_error}},
       {"[jit] erro compilando BODY\n"}, false},
      {"error in a function body, no cache", "GOOD\tg\nBODY\tb\n", {{L"GOOD.c", good}, {L"BODY.c", body_error}},
       {"[jit] erro compilando BODY\n"}, true},
      {"translated module cut in a function", "GOOD\tg\nJITG\tj\n", {{L"GOOD.c", good}, {L"JITG.c", cut}},
       {"[jit] erro compilando JITG\n"}, false},
      {"translated module cut in a function, no cache", "GOOD\tg\nJITG\tj\n", {{L"GOOD.c", good}, {L"JITG.c", cut}},
       {"[jit] erro compilando JITG\n"}, true},
      {"link error", "LINK\tx\n", {{L"LINK.c", good + "void nowhere(void);\nvoid g(void) { nowhere(); }\n"}},
       {"[jit] LINK: cache invalido, compilando em memoria\n", "[jit] erro ligando LINK\n"}, false},
      {"empty list", "", {}, {summary(0), from_cache(0)}, false},
      {"only comments", "# x\ty\n\r\n", {}, {summary(0)}, false},
  };
  // Where a name with "..\\" would lead without the check.
  write_file(work + L"GOOD.c", good);
  for (const Case& c : cases) {
    // Every case starts from an empty gen folder holding only its own list and sources.
    remove_host_tree(work + L"gen");
    CreateDirectoryW(gen.c_str(), nullptr);
    write_file(gen + L"modulos.tsv", c.list);
    for (auto& [name, bytes] : c.files) write_file(gen + name, bytes);
    std::map<std::wstring, std::wstring> env;
    if (c.nocache) env[L"HM_JIT_NOCACHE"] = L"1";
    Start r = start("build", env);
    // Any failure ends the whole build with "build 0 count 0", even when the other modules are
    // good.
    EXPECT_TRUE(r.has("build 0 count 0\n")) << c.what << "\n" << r.out;
    for (const std::string& line : c.lines) EXPECT_TRUE(r.has(line)) << c.what << ": " << line << "\n" << r.out;
    if (r.has("erro compilando")) {
      // The compiler's diagnostic line appears once, showing the failed source was not compiled a
      // second time.
      EXPECT_EQ(count_of(r.out, "[jit] <string>:"), 1) << c.what << ": a rejected source is compiled once\n" << r.out;
    }
    // Only the two cases with no modules reach the summary line.
    if (std::string(c.what) != "empty list" && std::string(c.what) != "only comments") {
      EXPECT_FALSE(r.has("modulos compilados")) << c.what;
    }
  }
  // The compiler's own diagnostics are passed on.
  remove_host_tree(work + L"gen");
  CreateDirectoryW(gen.c_str(), nullptr);
  write_file(gen + L"modulos.tsv", "BROKEN\tx\n");
  write_file(gen + L"BROKEN.c", "int x = ;\n");
  Start r = start("build", {{L"HM_JIT_NOCACHE", L"1"}});
  // Three lines: the compiler's diagnostic, the failure, and the result line.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;  // diagnostic, failure, result
  EXPECT_EQ(r.out.rfind("[jit] ", 0), 0u) << r.out;

  DeleteFileW((gen + L"modulos.tsv").c_str());
  // A missing list and a folder under the list's name are reported the same way.
  EXPECT_TRUE(start("build").has("[jit] sem modulos.tsv\nbuild 0 count 0\n"));
  CreateDirectoryW((gen + L"modulos.tsv").c_str(), nullptr);
  EXPECT_TRUE(start("build").has("[jit] sem modulos.tsv\nbuild 0 count 0\n"));

  tcc = work + L"notcc";
  r = start("build");
  // The message names the folder it searched, with a trailing backslash.
  EXPECT_TRUE(r.has("[jit] libtcc.dll nao encontrada em " + wide_to_utf8(work) + "notcc\\\nbuild 0 count 0\n")) << r.out;
}

TEST_F(Jit, SelftestRoundsTheFourWays) {
  two_modules();
  Start r = start("build", {{L"HM_JIT_SELFTEST", L"1"}});
  EXPECT_TRUE(r.has("[jit] selftest: 0 falhas em 200000 repeticoes\n"
                    "[jit] selftest 0.5: nearest=0 trunc=0 ceil=1 floor=0\n"
                    "[jit] selftest 1.5: nearest=2 trunc=1 ceil=2 floor=1\n"
                    "[jit] selftest 210: nearest=210 trunc=210 ceil=210 floor=210\n"
                    "[jit] selftest -3.2: nearest=-3 trunc=-3 ceil=-3 floor=-4\n"
                    "[jit] selftest 12.75: nearest=13 trunc=12 ceil=13 floor=12\n"
                    "[jit] selftest 100000: nearest=100000 trunc=100000 ceil=100000 floor=100000\n"))
      << r.out;
  // The selftest lines come before the normal build, which still compiles both modules.
  EXPECT_TRUE(r.has("build 1 count 2\n"));

  // Without a header the selftest cannot compile; the build does not depend on it.
  write_file(gen + L"modulos.tsv", "");
  DeleteFileW((inc + L"psp_rt.h").c_str());
  r = start("build", {{L"HM_JIT_SELFTEST", L"1"}});
  EXPECT_TRUE(r.has("[jit] selftest nao compilou\n")) << r.out;
}

}  // namespace
