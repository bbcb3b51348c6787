// A fake game for the story replacements: a libstory module at a chosen base,
// built like the field module's (stand-ins made on first mention, natives run
// directly by name), with the story's data laid out around it.
#pragma once

#include "../field/field_game.h"
#include "swaps/story/story_data.h"

namespace storytest {

using namespace fieldtest;

// What the fake module spans: its image and data up to the last global.
inline constexpr u32 kStorySpan = 0x2C8000;
// The sibling disc's load address, and a second base for the same scenarios.
inline constexpr u32 kStoryBases[] = {story_module_load_address, kit::kOtherBase};

// The sibling disc's load address, or the second base when HM_TEST_STORY_BASE
// is "other" (the program's second run: every replacement also runs moved).
inline u32 story_default_base() {
  const char* which = getenv("HM_TEST_STORY_BASE");
  return which && std::string(which) == "other" ? kit::kOtherBase : story_module_load_address;
}

struct StoryGame : FieldGame {
  explicit StoryGame(u32 module_base = story_default_base(), u32 size = kStorySpan)
      : FieldGame(module_base, kStoryModule, size) {}
  SwapCtx ctx() { return SwapCtx{&k.cpu, &m.desc, base}; }
  // Character n's record and, with the states bound at states, its state.
  u32 character(u32 n) const { return base + StoryCharacter::offset + StoryCharacter::entry * n; }
};

// The registered record of a libstory replacement.
inline const SwapRecord& story_record(const std::string& name) {
  for (const SwapRecord& r : swap_registry())
    if (name == r.name) return r;
  ADD_FAILURE() << name << " is not registered";
  static const SwapRecord none{"", "", 0, [](SwapCtx*) {}, 0, nullptr};
  return none;
}

}  // namespace storytest
