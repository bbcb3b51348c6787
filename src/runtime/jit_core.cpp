#include <cinttypes>
#include <cstdio>

#include "runtime/dispatch.h"
#include "runtime/hooks.h"
#include "runtime/text_lines.h"
#include "runtime/jit.h"
#include "runtime/jit_math.h"
#include "runtime/vfpu.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

template <class F>
const void* host_fn(F* fn) {
  return reinterpret_cast<const void*>(fn);
}

// Data names are the addresses of the runtime's own variables, so generated code
// and runtime share storage; g_hookbm is the pointer variable, not the bitmap.
const JitName kRuntimeNames[kJitRuntimeNameCount] = {
    {"psp_call", host_fn(psp_call)},
    {"psp_hook", host_fn(psp_hook)},
    {"psp_watch_hit", host_fn(psp_watch_hit)},
    {"vfpu_exec", host_fn(vfpu_exec)},
    {"psp_break", host_fn(psp_break)},
    {"psp_syscall", host_fn(psp_syscall)},
    // The builtin names cannot be defined in C++ (a compiler builtin and a
    // macro): the compiler gets them bound to differently named functions.
    {"__builtin_clz", host_fn(jit_clz)},
    {"__builtin_bswap32", host_fn(jit_bswap32)},
    {"isunordered", host_fn(jit_isunordered)},
    {"hm_nearbyint", host_fn(hm_nearbyint)},
    {"hm_sqrtf", host_fn(hm_sqrtf)},
    {"hm_floor", host_fn(hm_floor)},
    {"hm_trunc", host_fn(hm_trunc)},
    {"hm_ceil", host_fn(hm_ceil)},
    {"psp_unimpl", host_fn(psp_unimpl)},
    {"hm_ftrace", host_fn(hm_ftrace)},
    {"hm_wlog", host_fn(hm_wlog)},
    {"g_trace", g_trace},
    {"g_trace_i", &g_trace_i},
    {"g_watch", &g_watch},
    {"g_watch_val", &g_watch_val},
    {"g_hookbm", &g_hookbm},
    {"g_hook_any", &g_hook_any},
};

// The selftest's order: the three stand-ins, nearbyint, sqrtf, floor, ceil, trunc.
const JitName kMathNames[kJitMathNameCount] = {
    {"__builtin_clz", host_fn(jit_clz)},      {"__builtin_bswap32", host_fn(jit_bswap32)},
    {"isunordered", host_fn(jit_isunordered)}, {"hm_nearbyint", host_fn(hm_nearbyint)},
    {"hm_sqrtf", host_fn(hm_sqrtf)},           {"hm_floor", host_fn(hm_floor)},
    {"hm_ceil", host_fn(hm_ceil)},             {"hm_trunc", host_fn(hm_trunc)},
};

// Seed of the check word that ends a cached object.
constexpr u64 kObjectSealSeed = 0x686d6f626a656374ull;

// Spreads the library size over all 64 bits before it is mixed into the key.
constexpr u64 kLibrarySizeMix = 0x9E3779B97F4A7C15ull;

}  // namespace

const char* const kModuleSymbolSuffixes[kModuleSymbolCount] = {
    "base", "gp", "memsz", "textsz", "datasz", "bsssz", "entry", "fns", "nfns", "imports", "nimports", "exports", "nexports"};

const JitName* jit_runtime_names() { return kRuntimeNames; }
const JitName* jit_math_names() { return kMathNames; }

std::vector<JitModuleLine> parse_module_list(std::string_view text) {
  std::vector<JitModuleLine> lines;
  LineReader reader{text};
  std::string_view line;
  while (reader.next(&line)) {
    line = without_cr(line);
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line[0] == '#') continue;
    lines.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
  }
  return lines;
}

bool is_plain_module_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

u64 jit_header_key(std::string_view header, const JitSwitches& sw, bool has_library_size, u64 library_size) {
  u64 seed = u64(sw.trace) + 2 * u64(sw.ftrace) + 4 * u64(sw.watch);
  u64 key = XXH64(header.data(), header.size(), seed);
  if (has_library_size) key ^= library_size * kLibrarySizeMix;
  return key;
}

u64 jit_source_key(std::string_view source, u64 header_key) { return XXH64(source.data(), source.size(), header_key); }

std::string jit_object_file_name(std::string_view name, u64 key) {
  char hex[17];
  snprintf(hex, sizeof hex, "%016" PRIx64, key);
  return std::string(name) + "_" + hex + ".o";
}

std::string object_seal(std::string_view object) {
  u64 sum = XXH64(object.data(), object.size(), kObjectSealSeed);
  std::string seal(kObjectSealSize, '\0');
  for (size_t i = 0; i < kObjectSealSize; ++i) seal[i] = char(sum >> (8 * i));
  return seal;
}

bool object_seal_ok(std::string_view file) {
  if (file.size() <= kObjectSealSize) return false;
  std::string_view object = file.substr(0, file.size() - kObjectSealSize);
  return file.substr(object.size()) == object_seal(object);
}
