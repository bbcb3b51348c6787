/*
 * Builds the table of active replacements from the registry and the start-up settings.
 * swap_settings_from turns the raw setting strings into a whitelist, skip prefixes and verify
 * options. swaps_enable_with resets the global state and stops when swaps are off or the game
 * serial differs. It filters each record, finds its compiled module, binds the record at base +
 * offset in g_swap_map and installs a native hook there. Finally it logs per-module counts and the
 * modules whose records had no compiled module.
 */
#include <cstdio>
#include <cstring>

#include "runtime/hooks.h"
#include "runtime/host_helpers.h"
#include "swaps/swap.h"

// Maps each hook address to one entry per module bound there; see bind.
std::map<u32, SwapSlot> g_swap_map;
bool g_swap_verify = false;
std::vector<std::string> g_swap_verify_only;

namespace {

// The module table from the last swaps_enable_with; swap_compiled_module searches it.
const ModuleDesc* g_compiled = nullptr;
int g_compiled_count = 0;

bool skipped(const SwapSettings& s, const SwapRecord& r) {
  // A nonempty names set is a whitelist matched by exact name. Skip prefixes still apply to the
  // names it lets through.
  if (!s.names.empty() && !s.names.count(r.name)) return true;
  for (const std::string& prefix : s.skip)
    if (swap_name_has_prefix(r.name, prefix)) return true;
  return false;
}

// Within one module the later registration at an address wins; another module
// at the same address gets an entry of its own.
void bind(u32 addr, const SwapRecord& record, const ModuleDesc* module) {
  // operator[] creates the slot on first use.
  SwapSlot& slot = g_swap_map[addr];
  for (SwapEntry& e : slot) {
    // Modules are matched by name, so two descriptors with equal names share one entry.
    if (strcmp(e.module->name, module->name) == 0) {
      e = {record, module};
      return;
    }
  }
  slot.push_back({record, module});
}

// One line per compiled module that has swaps, by module name in byte order.
void log_module_counts() {
  std::map<std::string, int> per_module;
  // Counts entries rather than records: a record rebound in the same module replaced the earlier
  // entry, so it counts once.
  for (const auto& [addr, slot] : g_swap_map)
    for (const SwapEntry& e : slot) ++per_module[e.module->name];
  for (const auto& [name, swapped] : per_module)
    for (int i = 0; i < g_compiled_count; ++i)
      if (g_compiled[i].name && name == g_compiled[i].name)
        fprintf(stderr, "[decomp] %s: %d of %u functions swapped\n", name.c_str(), swapped, g_compiled[i].nfns);
}

// One line per module with chosen swaps but no compiled module of that name,
// by name in byte order: the translator's module table does not list it, so
// its swaps cannot bind.
void log_uncompiled_modules(const std::map<std::string, int>& registered) {
  for (const auto& [name, count] : registered)
    fprintf(stderr, "[decomp] %s: %d substituicoes registradas, modulo nao compilado (tools/translator/modules.tsv)\n",
            name.c_str(), count);
}

}  // namespace

const ModuleDesc* swap_compiled_module(const char* name) {
  for (int i = 0; i < g_compiled_count; ++i)
    if (g_compiled[i].name && strcmp(g_compiled[i].name, name) == 0) return &g_compiled[i];
  return nullptr;
}

std::vector<std::string> swap_split_list(const char* text) {
  std::vector<std::string> pieces;
  if (!text) return pieces;
  const char* p = text;
  while (*p) {
    const char* comma = strchr(p, ',');
    // Empty pieces from adjacent or trailing commas are dropped, so "a,,b," gives a and b.
    size_t len = comma ? static_cast<size_t>(comma - p) : strlen(p);
    if (len) pieces.emplace_back(p, len);
    p += len;
    // Steps past the comma, unless the end of the text was reached.
    if (*p) ++p;
  }
  return pieces;
}

SwapSettings swap_settings_from(const char* decomp, const char* skip, const char* verify, const char* verify_only) {
  SwapSettings s;
  // "off" disables everything. "all", or no value, leaves names empty, which skipped() treats as
  // every name.
  s.off = decomp && strcmp(decomp, "off") == 0;
  if (decomp && !s.off && strcmp(decomp, "all") != 0)
    for (std::string& name : swap_split_list(decomp)) s.names.insert(std::move(name));
  s.skip = swap_split_list(skip);
  // Any value, even an empty one, turns verify on.
  s.verify = verify != nullptr;
  s.verify_only = swap_split_list(verify_only);
  return s;
}

int swaps_enable_with(const SwapSettings& s, const std::string& serial, const ModuleDesc* modules, int count,
                      const std::vector<SwapRecord>& records) {
  g_compiled = modules;
  // A null table counts as zero modules.
  g_compiled_count = modules ? count : 0;
  // Cleared first, so a return for "off" or for the wrong game leaves no replacement bound and
  // verify off.
  g_swap_map.clear();
  g_swap_verify = false;
  g_swap_verify_only.clear();
  if (s.off) {
    fprintf(stderr, "[decomp] disabled (HM_DECOMP=off)\n");
    return 0;
  }
  if (serial != kSiblingSerial) {
    fprintf(stderr, "[decomp] disabled: the swaps are for QXEZ-38152, this game is %s\n", serial.c_str());
    return 0;
  }
  g_swap_verify = s.verify;
  g_swap_verify_only = s.verify_only;
  int installed = 0;
  std::map<std::string, int> uncompiled;
  for (const SwapRecord& r : records) {
    if (skipped(s, r)) continue;
    const ModuleDesc* module = swap_compiled_module(r.module);
    if (!module) {
      ++uncompiled[r.module];
      continue;
    }
    const u32 addr = module->base + r.offset;
    bind(addr, r, module);
    // installed counts records, so two records at one address count twice.
    hook_add_native(addr, swap_dispatch, nullptr);
    ++installed;
  }
  log_module_counts();
  log_uncompiled_modules(uncompiled);
  fprintf(stderr, "[decomp] %d swap(s) active%s\n", installed, g_swap_verify ? " (verify on)" : "");
  return installed;
}
