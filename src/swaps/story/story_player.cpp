// Small replacements the story module calls constantly: the player record's
// accessors, the story's flag bits, the addresses of the current date's
// fields, the module's three heaps and the resets of the register block.
#include "swaps/story/story_data.h"

namespace {

constexpr u32 kNidFill = 0x10F3BB61, kNidMakeHeap = 0x1856E536;

u32 player(const SwapCtx* ctx) { return story_word(ctx, story_player); }

// Does nothing: v0 stays as it came.
void story_nothing(SwapCtx*) {}

// A stored 0 reads as 1.
void story_player_value(SwapCtx* ctx) {
  const u32 value = guest_read32(player(ctx) + StoryPlayer::value);
  swap_ret(ctx, value ? value : 1);
}

template <u32 Field>
void story_player_field(SwapCtx* ctx) {
  swap_ret(ctx, player(ctx) + Field);
}

void story_player_character(SwapCtx* ctx) { swap_ret(ctx, guest_read32(player(ctx) + StoryPlayer::character)); }

// Flags 1 to 32; any other number is clear.
void story_flag_bit(SwapCtx* ctx) {
  const u32 n = swap_arg(ctx, 0);
  if (n - 1 > 31) return swap_ret(ctx, 0);
  swap_ret(ctx, (guest_read32(story_word(ctx, story_flags) + StoryFlags::bits) >> (n - 1)) & 1);
}

// calendar_month, day, weekday, hour, minute, days_left: the order the field's requests take them.
constexpr u32 kDateFields[] = {StoryDate::calendar_month, StoryDate::day,    StoryDate::weekday,
                               StoryDate::hour,           StoryDate::minute, StoryDate::days_left};

void story_date_field_pointers(SwapCtx* ctx) {
  const u32 out = swap_arg(ctx, 0), date = story_word(ctx, story_date);
  for (u32 i = 0; i < std::size(kDateFields); ++i) guest_write32(out + 4 * i, date + kDateFields[i]);
}
void story_date_field_pointers_writes(SwapCtx* ctx, SwapRanges* ranges) {
  ranges->add(swap_arg(ctx, 0), 4 * std::size(kDateFields));
}

// The heap areas go to the game at their fixed addresses, the handles into the module.
void story_make_heaps(SwapCtx* ctx) {
  game_nid(ctx, kNidFill, story_addr<StoryHeapState>(ctx), 0, StoryHeapState::size);
  const struct {
    u32 handle, area, size;
  } heaps[] = {{story_heap_large, kStoryHeapLarge, StoryHeapAreas::large_size},
               {story_heap_medium, kStoryHeapMedium, StoryHeapAreas::medium_size},
               {story_heap_small, kStoryHeapSmall, StoryHeapAreas::small_size}};
  for (const auto& h : heaps) guest_write32(swap_mod(ctx, h.handle), game_nid(ctx, kNidMakeHeap, h.area, h.size));
}

void start_register_words(const SwapCtx* ctx) {
  guest_write32(story_addr<StoryRegisterBlock>(ctx, StoryRegisterBlock::cursor), StoryRegisterBlock::cursor_start);
  guest_write32(story_addr<StoryRegisterBlock>(ctx, StoryRegisterBlock::count), StoryRegisterBlock::count_start);
  guest_write32(story_addr<StoryRegisterBlock>(ctx, StoryRegisterBlock::limit), StoryRegisterBlock::limit_start);
}

void story_reset_registers(SwapCtx* ctx) {
  game_nid(ctx, kNidFill, story_addr<StoryRegisterBlock>(ctx), 0, StoryRegisterBlock::size);
  start_register_words(ctx);
}
void story_reset_registers_writes(SwapCtx* ctx, SwapRanges* ranges) {
  ranges->add(story_addr<StoryRegisterBlock>(ctx), StoryRegisterBlock::size);
}

void story_reset_register_cursor(SwapCtx* ctx) { start_register_words(ctx); }
void story_reset_register_cursor_writes(SwapCtx* ctx, SwapRanges* ranges) {
  for (u32 word : {StoryRegisterBlock::cursor, StoryRegisterBlock::count, StoryRegisterBlock::limit})
    ranges->add(story_addr<StoryRegisterBlock>(ctx, word), 4);
}

void swaps_init_story_g() {
  story_register("libstory.Nothing", 0x22FC, story_nothing, 1);
  story_register("libstory.PlayerValue", 0x2370, story_player_value, 1);
  story_register("libstory.PlayerField30", 0x23F8, story_player_field<StoryPlayer::field_30>, 1);
  story_register("libstory.PlayerField84", 0x2608, story_player_field<StoryPlayer::field_84>, 1);
  story_register("libstory.PlayerField2C", 0x277C, story_player_field<StoryPlayer::field_2c>, 1);
  story_register("libstory.PlayerCharacter", 0x28A0, story_player_character, 1);
  story_register("libstory.FlagBit", 0x79C0, story_flag_bit, 1);
  story_register("libstory.DateFieldPointers", 0x7F4C, story_date_field_pointers, 0, story_date_field_pointers_writes);
  story_register("libstory.MakeHeaps", 0x8728, story_make_heaps);
  story_register("libstory.ResetRegisters", 0x2A18, story_reset_registers, 0, story_reset_registers_writes);
  story_register("libstory.ResetRegisterCursor", 0x2A7C, story_reset_register_cursor, 0,
                 story_reset_register_cursor_writes);
}
HM_STARTUP(swaps_init_story_g);

}  // namespace
