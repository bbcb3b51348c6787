/*
 * Routes each guest call made through psp_call by address: a direct-mapped cache first, then a
 * bound system-function handler, then a translated function found in a registered module, and last
 * the import table, whose stubs go to another module's export, a network answer, or program exit.
 * Registering a module binds its import stubs to host handlers by name. Registering, unregistering
 * and restoring a snapshot all clear the cache, and the last two also drop the resolved-address
 * memo, which then refills on demand.
 */
#include "runtime/dispatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "hle/kernel.h"
#include "runtime/error_words.h"
#include "runtime/fatal.h"
#include "runtime/guest_memory.h"
#include "runtime/session_log.h"

namespace {

// Ordered by bytes, shorter first on a common prefix; created on first use
// because start-up functions of other files register before main.
std::map<std::string, GuestFn, std::less<>>& registry() {
  static std::map<std::string, GuestFn, std::less<>> table;
  return table;
}

// Kept in registration order; export_by_nid and find_translated search it in that order, so the
// first module that matches wins.
std::vector<const ModuleDesc*> g_modules;
std::map<u32, ImportEntry> g_imports;
std::map<u32, BoundHandler> g_handlers;
// Memo from address to translated function, holding function starts and import stubs resolved to
// an export.
std::map<u32, GuestFn> g_resolved;
std::set<u32> g_first_calls;

// Direct-mapped on word addresses; only translated functions enter it.
struct CacheEntry {
  u32 addr;
  GuestFn fn;
};
// Must stay a power of two: cache_slot masks with size minus one.
constexpr u32 kCallCacheSize = 8192;
CacheEntry g_call_cache[kCallCacheSize];

// Indexes by word address; 0x08804000 shifts to 0x02201000 and masks to slot 4096, and addresses
// 32 KiB apart share a slot, the later call replacing the earlier.
inline CacheEntry& cache_slot(u32 addr) { return g_call_cache[(addr >> 2) & (kCallCacheSize - 1)]; }
// A zeroed slot has a null function, which psp_call checks, so address 0 never hits it.
void cache_clear() { memset(g_call_cache, 0, sizeof g_call_cache); }

const char* text_or_empty(const char* s) { return s ? s : ""; }

struct CallTrace {
  u32 lo = 0, hi = 0;
};
// HM_CALL_TRACE holds two hex addresses "lo-hi" for a half-open range; any other form leaves
// zeros, and psp_call traces nothing while hi is 0.
CallTrace read_call_trace() {
  CallTrace t;
  if (const char* v = getenv("HM_CALL_TRACE")) {
    if (sscanf(v, "%x-%x", &t.lo, &t.hi) != 2) t = {};
  }
  return t;
}

// Prints the eight argument registers gpr 4 to 11 and the raw bits of six values from fpr[12] on.
void print_call_trace(const CpuContext* c, u32 addr) {
  u32 f[6];
  memcpy(f, &c->fpr[12], sizeof f);
  fprintf(stderr, "[call] %llu %08x(%08x %08x %08x %08x %08x %08x %08x %08x) f=%08x %08x %08x %08x %08x %08x ra=%08x\n",
          static_cast<unsigned long long>(current_frame()), addr, c->gpr[4], c->gpr[5], c->gpr[6], c->gpr[7],
          c->gpr[8], c->gpr[9], c->gpr[10], c->gpr[11], f[0], f[1], f[2], f[3], f[4], f[5], c->gpr[R_RA]);
}

// Settings of the system-function path, read once.
struct HleSettings {
  bool trace;
  u32 watch;  // 0: no watched word
  double slow_ms;
};
const HleSettings& hle_settings() {
  static const HleSettings s = [] {
    HleSettings r{};
    r.trace = getenv("HLE_TRACE") != nullptr;
    r.watch = watch_address();
    const char* slow = getenv("HM_SYSCALL_SLOW_MS");
    // A value strtol cannot read gives 0, so every handler that takes any measurable time is
    // reported.
    r.slow_ms = slow ? static_cast<double>(strtol(slow, nullptr, 10)) : 100.0;
    return r;
  }();
  return s;
}

void note_first_call(u32 stub, const char* name) {
  // The set's insert fails for a stub already seen, so each stub is logged once.
  if (!g_first_calls.insert(stub).second) return;
  char line[160];
  snprintf(line, sizeof line, "[1a chamada] %s (quadro %llu)\n", name, static_cast<unsigned long long>(current_frame()));
  log_write(line);
}

// Runs a bound system function with its bookkeeping. Only plain values live in
// this frame across the handler, which may block and switch stacks.
bool call_handler(CpuContext* ctx, u32 stub) {
  auto it = g_handlers.find(stub);
  if (it == g_handlers.end()) return false;
  // Copied, so nothing refers into g_handlers while the handler runs.
  const BoundHandler h = it->second;
  const char* name = text_or_empty(h.name);
  const HleSettings& s = hle_settings();
  note_first_call(stub, name);
  if (s.trace)
    fprintf(stderr, "[hle] %s(%08x, %08x, %08x, %08x) ra=%08x\n", name, ctx->gpr[R_A0], ctx->gpr[R_A1],
            ctx->gpr[R_A2], ctx->gpr[R_A3], ctx->gpr[R_RA]);
  const u32 watch_addr = s.watch;
  // The watched word is read before and after the handler; a change the handler reverts before
  // returning goes unreported.
  u32 watch_old = watch_addr ? guest_read32(watch_addr) : 0;

  const u64 frame = current_frame();
  const auto start = std::chrono::steady_clock::now();
  h.fn(ctx);
  const auto end = std::chrono::steady_clock::now();
  // A handler that waited across a vertical blank is slow by design.
  if (current_frame() == frame) {
    double ms = std::chrono::duration<double, std::milli>(end - start).count();
    if (ms > s.slow_ms)
      fprintf(stderr, "[perf] syscall lenta no quadro %llu: %s levou %.0f ms\n", static_cast<unsigned long long>(frame),
              name, ms);
  }
  if (watch_addr) {
    u32 now = guest_read32(watch_addr);
    if (now != watch_old) fprintf(stderr, "[watch] %08x mudou %08x -> %08x em %s\n", watch_addr, watch_old, now, name);
  }
  if (s.trace) fprintf(stderr, "[hle]   -> %08x\n", ctx->gpr[R_V0]);
  return true;
}

bool is_network_library(const char* lib) {
  static const char* const kPrefixes[] = {"sceNet", "sceWlan", "sceHttp", "sceSsl", "sceParse"};
  for (const char* p : kPrefixes)
    if (strncmp(lib, p, strlen(p)) == 0) return true;
  return false;
}

constexpr u32 kNidNetInfo = 0x0C622081;
constexpr u32 kNidNetState = 0x75ECD386;
constexpr u32 kNetAnsweredZero[] = {0x20B317A0, 0x281928A9, 0x2A2A1E07, 0x32B156B3, 0x34401D65,
                                    0x39AF39A6, 0x6402490B, 0x7945ECDA, 0x9D689E13, 0xA62C6F57,
                                    0xD7763699, 0xE1D621D7, 0xE26F226E, 0xF16EAF4F};
constexpr int kNetZeroLogLimit = 40;
constexpr int kNetErrorLogLimit = 20;
int g_net_zero_calls = 0;
int g_net_error_calls = 0;

// Two NIDs write results through a0 when it is nonzero, the listed NIDs return 0, and anything
// else returns kErrNetUnsupported; the counters cap the log lines, not the answers.
void answer_network(CpuContext* ctx, const ImportEntry& imp) {
  const char* lib = text_or_empty(imp.lib);
  const char* name = text_or_empty(imp.name);
  u32 a0 = ctx->gpr[R_A0];
  if (imp.nid == kNidNetInfo) {
    if (a0) {
      guest_write32(a0, 2);
      guest_write16(a0 + 4, 0x0100);
    }
    ctx->gpr[R_V0] = 0;
  } else if (imp.nid == kNidNetState) {
    if (a0) guest_write32(a0, 0);
    ctx->gpr[R_V0] = 0;
  } else if (std::find(std::begin(kNetAnsweredZero), std::end(kNetAnsweredZero), imp.nid) != std::end(kNetAnsweredZero)) {
    if (g_net_zero_calls++ < kNetZeroLogLimit) fprintf(stderr, "[rede] %s::%s -> 0 (sem rede)\n", lib, name);
    ctx->gpr[R_V0] = 0;
  } else {
    if (g_net_error_calls++ < kNetErrorLogLimit)
      fprintf(stderr, "[rede] %s::%s sem suporte: devolvendo erro\n", lib, name);
    ctx->gpr[R_V0] = kErrNetUnsupported;
  }
}

// An import stub with no registered handler: another module's export with the
// same NID, a network answer, or the end of the program.
bool call_import(CpuContext* ctx, u32 stub) {
  auto it = g_imports.find(stub);
  if (it == g_imports.end()) return false;
  const ImportEntry imp = it->second;
  const char* lib = text_or_empty(imp.lib);
  u32 target;
  // The export's function is memoized and cached under the stub's address, so later calls to this
  // stub never reach this path again.
  if (export_by_nid(imp.nid, &target)) {
    GuestFn fn = find_translated(target);
    if (!fn) {
      fprintf(stderr, "\nexport %s::%08x aponta para 0x%08x, que nao e inicio de funcao recompilada\n", lib, imp.nid,
              target);
      exit_with(EXIT_NO_FUNCTION);
    }
    g_resolved[stub] = fn;
    cache_slot(stub) = {stub, fn};
    fn(ctx);
    return true;
  }
  if (is_network_library(lib)) {
    answer_network(ctx, imp);
    return true;
  }
  fprintf(stderr, "\n[HLE] nao implementado: %s::%s (nid %08x) a0=%08x a1=%08x a2=%08x a3=%08x ra=%08x\n", lib,
          text_or_empty(imp.name), imp.nid, ctx->gpr[R_A0], ctx->gpr[R_A1], ctx->gpr[R_A2], ctx->gpr[R_A3],
          ctx->gpr[R_RA]);
  exit_with(EXIT_UNIMPLEMENTED_HLE);
}

}  // namespace

// A later registration of the same name replaces the earlier one; stubs are bound only in
// module_register, so a handler registered afterwards does not reach modules already registered.
void hle_register(const char* name, GuestFn handler) { registry()[name] = handler; }

GuestFn hle_lookup(const char* name) {
  if (!name) return nullptr;
  auto& table = registry();
  // The transparent comparator lets a string_view search the map without building a std::string.
  auto it = table.find(std::string_view(name));
  return it == table.end() ? nullptr : it->second;
}

static void no_module_watcher() {}
void (*g_on_named_module)() = no_module_watcher;

void module_register(const ModuleDesc* module) {
  g_modules.push_back(module);
  // Called after the module joins g_modules, and only for a module with a nonempty name.
  if (module->name && module->name[0]) g_on_named_module();
  for (u32 i = 0; i < module->nimports; ++i) {
    const ImportEntry& imp = module->imports[i];
    g_imports[imp.stub] = imp;
    // An import whose name has no handler is left to call_import at call time.
    if (GuestFn fn = hle_lookup(imp.name)) g_handlers[imp.stub] = {fn, imp.name};
  }
  // psp_call tries the cache before handlers, so a stale slot for a stub that now has a handler
  // would bypass it.
  cache_clear();
}

void module_unregister(const ModuleDesc* module) {
  g_modules.erase(std::remove(g_modules.begin(), g_modules.end(), module), g_modules.end());
  for (u32 i = 0; i < module->nimports; ++i) {
    g_imports.erase(module->imports[i].stub);
    g_handlers.erase(module->imports[i].stub);
  }
  // Cleared whole, since memo entries may point into the removed module's code.
  g_resolved.clear();
  cache_clear();
}

bool module_is_registered(const char* name) {
  if (!name) return false;
  for (const ModuleDesc* m : g_modules)
    if (m->name && strcmp(m->name, name) == 0) return true;
  return false;
}

bool export_by_nid(u32 nid, u32* addr) {
  for (const ModuleDesc* m : g_modules) {
    for (u32 i = 0; i < m->nexports; ++i) {
      const ExportEntry& e = m->exports[i];
      // Exports with a null or empty name are skipped even when the NID matches.
      if (e.nid == nid && e.name && e.name[0]) {
        *addr = e.addr;
        return true;
      }
    }
  }
  return false;
}

GuestFn find_translated(u32 addr) {
  auto hit = g_resolved.find(addr);
  if (hit != g_resolved.end()) return hit->second;
  for (const ModuleDesc* m : g_modules) {
    // The end is computed in 64 bits so base plus memsz cannot wrap past 2^32.
    if (addr < m->base || addr >= static_cast<u64>(m->base) + m->memsz) continue;
    u32 low = 0, high = m->nfns;
    // Binary search over fns, which must be sorted by address; only an exact function start
    // matches, and misses are not memoized.
    while (low < high) {
      u32 mid = (low + high) / 2;
      u32 at = m->fns[mid].addr;
      if (at == addr) {
        GuestFn fn = m->fns[mid].fn;
        g_resolved[addr] = fn;
        return fn;
      }
      if (at < addr)
        low = mid + 1;
      else
        high = mid;
    }
  }
  return nullptr;
}

void psp_call(CpuContext* ctx, u32 addr) {
  static const CallTrace trace = read_call_trace();
  if (trace.hi && addr >= trace.lo && addr < trace.hi) print_call_trace(ctx, addr);

  const CacheEntry cached = cache_slot(addr);
  // Handlers are checked after the cache, and their calls are never cached, so each one pays the
  // map lookup and bookkeeping.
  if (cached.addr == addr && cached.fn) {
    cached.fn(ctx);
    return;
  }
  if (call_handler(ctx, addr)) return;
  if (GuestFn fn = find_translated(addr)) {
    cache_slot(addr) = {addr, fn};
    fn(ctx);
    return;
  }
  if (call_import(ctx, addr)) return;
  fprintf(stderr, "\npsp_call: endereco sem funcao 0x%08x (ra=%08x)\n", addr, ctx->gpr[R_RA]);
  exit_with(EXIT_NO_FUNCTION);
}

void psp_syscall(CpuContext*, u32 pc, u32 code) {
  fprintf(stderr, "syscall 0x%x em 0x%08x\n", code, pc);
  exit_with(EXIT_SYSCALL);
}

void psp_break(CpuContext*, u32 pc) {
  fprintf(stderr, "break em 0x%08x\n", pc);
  exit_with(EXIT_BREAK);
}

void psp_unimpl(CpuContext*, u32 pc, u32 insn) {
  fprintf(stderr, "\ninstrucao nao implementada 0x%08x em 0x%08x\n", insn, pc);
  exit_with(EXIT_UNIMPLEMENTED_INSN);
}

// Copies module pointers, the import and handler maps and hook state; the memo and cache are not
// saved, and first-call records and network counters are untouched by restore.
std::shared_ptr<HostSnap> runtime_snapshot() {
  auto snap = std::make_shared<HostSnap>();
  snap->modules = g_modules;
  snap->imports = g_imports;
  snap->handlers = g_handlers;
  snap->hooks = hook_run_state();
  return snap;
}

void runtime_restore(const HostSnap& snap) {
  g_modules = snap.modules;
  g_imports = snap.imports;
  g_handlers = snap.handlers;
  g_resolved.clear();
  cache_clear();
  set_hook_run_state(snap.hooks);
}
