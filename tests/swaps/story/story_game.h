// A fake game for the story replacements: a libstory module at a chosen base,
// built like the field module's (stand-ins made on first mention, natives run
// directly by name), with the story's data laid out around it.
#pragma once

#include <utility>

#include "../field/field_game.h"
#include "swaps/story/story_data.h"

namespace storytest {

using namespace fieldtest;

// What the fake module spans: its image and data up to the last global, and room after.
inline constexpr u32 kStorySpan = 0x2D0000;  // the kit's import stubs lie after the data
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
  // A direct run whose changed memory must lie inside the collector's ranges.
  kit::Result check(const std::string& name, std::vector<u32> args = {});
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

inline kit::Result StoryGame::check(const std::string& name, std::vector<u32> args) {
  kit::RunSetup setup;
  setup.args = std::move(args);
  return k.check_collector(story_record(name), m, setup);
}

// A save block in the kit's heap, its pieces bound to the module's pointer
// globals as the module's start-up binds them.
struct StoryWorld {
  u32 save;
  u32 states, progress, date, last_day, flags, field_state, mode, player, module_list;
};
inline StoryWorld bind_world(StoryGame& g) {
  StoryWorld w{};
  w.save = g.k.heap(0x6600);
  w.states = w.save + StorySaveBlock::character_states;
  w.progress = w.save + StorySaveBlock::progress;
  w.date = w.save + StorySaveBlock::date;
  w.last_day = w.save + StorySaveBlock::last_day;
  w.flags = w.save + StorySaveBlock::flags;
  w.field_state = w.save + StorySaveBlock::field_state;
  w.mode = w.save + StorySaveBlock::mode;
  w.player = w.save + StorySaveBlock::player;
  w.module_list = w.save + StorySaveBlock::module_list;
  const std::pair<u32, u32> globals[] = {
      {story_character_states, w.states}, {story_progress, w.progress},     {story_date, w.date},
      {story_last_day, w.last_day},       {story_flags, w.flags},           {story_field_state, w.field_state},
      {story_mode, w.mode},               {story_player, w.player},         {story_module_list, w.module_list}};
  for (const auto& [global, value] : globals) guest_write32(g.mod(global), value);
  return w;
}

// A date record's nine words.
inline void put_date(u32 date, s32 time, s32 month, s32 day, s32 tick) {
  const s32 words[] = {time, month, day, tick};
  for (u32 i = 0; i < 4; ++i) guest_write32(date + 4 * i, static_cast<u32>(words[i]));
}

// The ranges a record's collector reports for these argument registers.
inline std::vector<kit::Range> collected(StoryGame& g, const std::string& name, const std::vector<u32>& args) {
  const SwapRecord& r = story_record(name);
  std::vector<kit::Range> out;
  if (!r.collector) {
    ADD_FAILURE() << name << " has no collector";
    return out;
  }
  for (size_t i = 0; i < args.size() && i < 8; ++i) g.k.cpu.gpr[R_A0 + i] = args[i];
  SwapCtx ctx = g.ctx();
  SwapRanges ranges;
  r.collector(&ctx, &ranges);
  for (int i = 0; i < ranges.count; ++i) out.push_back({ranges.items[i].addr, ranges.items[i].len});
  return out;
}

}  // namespace storytest
