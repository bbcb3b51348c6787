// One program start for the compiler tests: builds the modules named by the
// HM_JIT_* settings the test put in the environment, prints what it read back
// and, with "run", calls the probe module's functions ("translated": the
// translated guest program's). Everything goes to
// standard error, after the compiler's own lines.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/dispatch.h"
#include "runtime/guest_memory.h"
#include "runtime/hooks.h"
#include "runtime/jit.h"

namespace {

int g_callbacks = 0;

void jit_test_callback(CpuContext* c) {
  c->gpr[R_V0] = c->gpr[R_A0] * 3;
  g_callbacks++;
}

bool hook_answers(CpuContext* c) {
  c->gpr[R_V0] = 0x77;
  return true;
}

void print_module(const ModuleDesc& m) {
  fprintf(stderr, "module %s|%s base=%08x gp=%08x memsz=%x textsz=%x datasz=%x bsssz=%x entry=%08x", m.name, m.path,
          m.base, m.gp, m.memsz, m.textsz, m.datasz, m.bsssz, m.entry);
  fprintf(stderr, " nfns=%u nimports=%u nexports=%u", m.nfns, m.nimports, m.nexports);
  if (m.nfns) fprintf(stderr, " fn0=%08x", m.fns[0].addr);
  if (m.nimports)
    fprintf(stderr, " imp=%08x:%08x:%s:%s", m.imports[0].stub, m.imports[0].nid, m.imports[0].lib, m.imports[0].name);
  if (m.nexports) fprintf(stderr, " exp=%08x:%08x:%s", m.exports[0].nid, m.exports[0].addr, m.exports[0].name);
  fprintf(stderr, "\n");
}

GuestFn fn_at(const ModuleDesc& m, u32 addr) {
  for (u32 i = 0; i < m.nfns; ++i)
    if (m.fns[i].addr == addr) return m.fns[i].fn;
  fprintf(stderr, "no function at %08x\n", addr);
  exit(90);
}

// The probe module's functions (see the test's module source), at its base.
void run_probe(const ModuleDesc& m, CpuContext& c) {
  const u32 b = m.base;
  u8* mem = c.mem;
  const u32 watched = 0x08810000;
  u32 word = 0x1234;
  memcpy(mem + watched, &word, 4);
  g_watch = watched;
  g_watch_val = 0;
  g_trace_i = 100;

  c.gpr[R_A0] = 4;
  fn_at(m, b)(&c);
  fprintf(stderr, "call v0=%u callbacks=%d\n", c.gpr[R_V0], g_callbacks);
  fprintf(stderr, "trace i=%u last=%08x watch_val=%08x\n", g_trace_i, g_trace[(g_trace_i - 1) & 1023], g_watch_val);

  // The runtime writes, the module reads.
  g_trace[5] = 0xCAFE0005;
  g_trace_i = 7;
  g_watch = 0x08810004;
  g_watch_val = 0x5A5A;
  hook_add_native(b + 0x30, hook_answers, nullptr);
  fn_at(m, b + 0x10)(&c);
  fprintf(stderr, "module sees %08x %u %08x %08x hookbit=%u hook_any=%u\n", c.gpr[8], c.gpr[9], c.gpr[10], c.gpr[11],
          c.gpr[12], c.gpr[13]);
  c.gpr[R_V0] = 0;
  fn_at(m, b + 0x30)(&c);
  fprintf(stderr, "hooked v0=%x\n", c.gpr[R_V0]);

  // The module writes, the runtime reads.
  c.gpr[4] = 0xAAAA0003;
  c.gpr[5] = 42;
  c.gpr[6] = 0xBBBB0006;
  c.gpr[7] = 0x08810008;
  fn_at(m, b + 0x20)(&c);
  fprintf(stderr, "runtime sees %08x %u %08x %08x\n", g_trace[3], g_trace_i, g_watch_val, g_watch);

  c.fpr[12] = 2.5f;
  c.fpr[13] = NAN;
  c.fpr[14] = 16.0f;
  c.gpr[4] = 1;
  c.gpr[5] = 0x11223344;
  fn_at(m, b + 0x40)(&c);
  fprintf(stderr, "math nearest=%d floor=%d clz=%u bswap=%08x unordered=%u sqrt=%g\n", int(c.gpr[2]), int(c.gpr[3]),
          c.gpr[4], c.gpr[5], c.gpr[6], double(c.fpr[14]));
}

// Every module of the translated guest program: its exported probe function
// calls sceIoWrite, which this program answers.
void run_translated(const ModuleDesc* modules, int count, CpuContext& c) {
  for (int i = 0; i < count; ++i) {
    const ModuleDesc& m = modules[i];
    for (u32 e = 0; e < m.nexports; ++e) {
      if (m.exports[e].nid != 0x7E5A0001) continue;
      c.gpr[R_A0] = 4;
      c.gpr[R_SP] = 0x09F00000;
      int before = g_callbacks;
      fn_at(m, m.exports[e].addr)(&c);
      fprintf(stderr, "translated %s v0=%u callbacks=%d trace=%08x\n", m.name, c.gpr[R_V0], g_callbacks - before,
              g_trace[(g_trace_i - 1) & 1023]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "build";
  hle_register("jitTestCallback", jit_test_callback);
  hle_register("sceIoWrite", jit_test_callback);
  bool ok = jit_build_all();
  int count = 0;
  const ModuleDesc* modules = jit_modules(&count);
  fprintf(stderr, "build %d count %d\n", ok ? 1 : 0, count);
  for (int i = 0; i < count; ++i) print_module(modules[i]);
  if (strcmp(mode, "build") == 0) return 0;

  static CpuContext c;
  c.mem = static_cast<u8*>(calloc(kUserMemEnd, 1));
  g_guest_base = c.mem;
  for (int i = 0; i < count; ++i) module_register(&modules[i]);
  if (strcmp(mode, "translated") == 0) run_translated(modules, count, c);
  for (int i = 0; i < count; ++i)
    if (strcmp(modules[i].name, "PROBE") == 0) run_probe(modules[i], c);
  return 0;
}
