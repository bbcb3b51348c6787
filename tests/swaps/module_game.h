// A fake game for one module's replacements: a module at a chosen base whose
// stand-ins are made on first mention (offsets, NIDs, guest function
// pointers), the registered natives run directly by name, and the call
// targets as the kit names them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runtime/guest_memory.h"
#include "support/swap_kit.h"

namespace swaptest {

inline std::string off(u32 offset) {
  char buf[32];
  snprintf(buf, sizeof buf, "offset 0x%x", offset);
  return buf;
}
inline std::string nid(u32 n) {
  char buf[64];
  snprintf(buf, sizeof buf, "import kit_import_%08x (nid %08x)", n, n);
  return buf;
}
inline std::string ptr(u32 addr) {
  char buf[32];
  snprintf(buf, sizeof buf, "address %08x", addr);
  return buf;
}

// The registered native of a replacement, by its qualified name.
inline SwapNative native_named(const std::string& name) {
  for (const SwapRecord& r : swap_registry())
    if (name == r.name) return r.native;
  ADD_FAILURE() << name << " is not registered";
  return [](SwapCtx*) {};
}
// The registered record, by its qualified name.
inline SwapRecord record_named(const std::string& name) {
  for (const SwapRecord& r : swap_registry())
    if (name == r.name) return r;
  ADD_FAILURE() << name << " is not registered";
  return {};
}

// Fills len bytes at addr with a pattern that has no zero byte.
inline void fill_pattern(u32 addr, u32 len) {
  for (u32 i = 0; i < len; ++i) guest_write8(addr + i, static_cast<u8>(0x80 | (i * 7 % 127) | 1));
}

class ModuleGame {
 public:
  ModuleGame(const char* module, u32 module_base, u32 size) : base(module_base), m(k.module(module, module_base, size)) {}

  kit::Fake& at(u32 offset) { return made(offsets_, offset, [&] { return &k.at(m, offset); }); }
  kit::Fake& import(u32 n) { return made(nids_, n, [&] { return &k.import(m, n); }); }
  kit::Fake& fn(u32 addr) { return made(pointers_, addr, [&] { return &k.at_address(addr); }); }
  void load() { k.load(); }

  kit::Result run(const std::string& name, std::vector<u32> args = {}) {
    kit::RunSetup setup;
    setup.args = std::move(args);
    return k.run(native_named(name), m, setup);
  }
  u32 mod(u32 offset) const { return base + offset; }
  template <class Record>
  u32 rec(u32 field = 0) const {
    return base + Record::offset + field;
  }
  std::vector<std::string> calls_differ(const std::vector<kit::Expected>& want) const {
    return kit::compare_calls(k.calls, want);
  }

  kit::Kit k;
  u32 base;
  kit::Kit::Module& m;

 private:
  template <class Make>
  kit::Fake& made(std::map<u32, kit::Fake*>& fakes, u32 key, Make make) {
    auto it = fakes.find(key);
    if (it == fakes.end()) it = fakes.emplace(key, make()).first;
    return *it->second;
  }
  std::map<u32, kit::Fake*> offsets_, nids_, pointers_;
};

using Lines = std::vector<std::string>;
using Ranges = std::vector<kit::Range>;

}  // namespace swaptest
