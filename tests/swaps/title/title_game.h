// A fake game for the title replacements: the field tests' fake game with a
// libtitle module, at the sibling disc's load address or, when
// HM_TEST_TITLE_BASE is "other", at the kit's second base (the program's
// second run: every module address moves, the fixed title data does not).
#pragma once

#include "../field/field_game.h"
#include "host/gfx_settings.h"
#include "support/test_env.h"
#include "swaps/title/title_screens.h"

namespace titletest {

using fieldtest::fill_pattern;
using fieldtest::Lines;
using fieldtest::nid;
using fieldtest::off;
using fieldtest::ptr;
using fieldtest::Ranges;

inline u32 default_base() {
  const char* which = getenv("HM_TEST_TITLE_BASE");
  return which && std::string(which) == "other" ? kit::kOtherBase : title_module_load_address;
}

struct TitleGame : fieldtest::FieldGame {
  explicit TitleGame(u32 module_base = default_base(), u32 size = 0x800000) : FieldGame(module_base, kTitleModule, size) {}
  // The product record of a replacement, for the collector check.
  static SwapRecord record(const std::string& name) {
    for (const SwapRecord& r : swap_registry())
      if (name == r.name) return r;
    ADD_FAILURE() << name << " is not registered";
    return {};
  }
  // A direct run; for a replacement with a collector, also every changed byte
  // checked against the collector's ranges.
  kit::Result check(const std::string& name, std::vector<u32> args = {}) {
    const SwapRecord r = record(name);
    kit::RunSetup setup;
    setup.args = std::move(args);
    return r.collector ? k.check_collector(r, m, setup) : k.run(r.native, m, setup);
  }
};

// The argument registers a nid0 call sees after `calls` answered calls: the
// kit's poison, which the native must leave alone.
inline std::vector<u32> poisoned(u32 calls) {
  std::vector<u32> a;
  for (u32 r = 4; r < 12; ++r) a.push_back(0xDEAD0000u | ((calls & 0xFFu) << 8) | r);
  return a;
}

// The PC-style menus on or off for one scope.
struct ModernMenus {
  explicit ModernMenus(bool on) {
    set_env("HM_MODERN_MENUS", on ? "1" : "0");
    gfx_switches_forget();
  }
  ~ModernMenus() {
    set_env("HM_MODERN_MENUS", nullptr);
    gfx_switches_forget();
  }
};

inline u16 state16(u32 field) { return guest_read16(TitleScreenState::addr + field); }
inline void set_state16(u32 field, u32 v) { guest_write16(TitleScreenState::addr + field, static_cast<u16>(v)); }

// The host text of a zero-terminated 16-bit guest string.
inline std::string wide_text(u32 addr, u32 max = 256) {
  std::string s;
  for (u32 i = 0; i < max; ++i) {
    const u16 c = guest_read16(addr + 2 * i);
    if (!c) break;
    s += static_cast<char>(c);
  }
  return s;
}

}  // namespace titletest
