// A fake game for the field replacements: a libfield module at a chosen base
// (see module_game.h), by default the sibling disc's load address or, in the
// program's second run, another one.
#pragma once

#include <cstdlib>

#include "swaps/module_game.h"
#include "swaps/field/field_data.h"

namespace fieldtest {

using swaptest::fill_pattern;
using swaptest::Lines;
using swaptest::nid;
using swaptest::off;
using swaptest::ptr;
using swaptest::Ranges;

// The registered native of a libfield replacement.
inline SwapNative field_native(const std::string& name) { return swaptest::native_named(name); }

// The base of tests that do not choose one: the sibling disc's load address,
// or the second base when HM_TEST_FIELD_BASE is "other" (the program's second
// run: every replacement also runs with the module moved).
inline u32 default_base() {
  const char* which = getenv("HM_TEST_FIELD_BASE");
  return which && std::string(which) == "other" ? kit::kOtherBase : kit::kFieldBase;
}

class FieldGame : public swaptest::ModuleGame {
 public:
  // Another module's tests name theirs (the story module's replacements).
  explicit FieldGame(u32 module_base = default_base(), const char* module = kFieldModule, u32 size = 0x800000)
      : ModuleGame(module, module_base, size) {}
};

}  // namespace fieldtest
