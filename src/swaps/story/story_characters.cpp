// The story's 150 characters: event ids, progress and seen bits, the hidden
// flag, system messages, the name copies, image events, event values and the
// loading of a character's state from its schedule at the current tick.
//
// Calls to the module's own functions go through game_rel, so those that are
// replaced (the calendar's, SeenBit, the name copies) run as replacements.
// The game's lists end at a marker row; a walk here also ends where the
// committed guest memory the list lies in ends.
#include <cstdio>

#include "swaps/story/story_data.h"

namespace {

constexpr u32 kNidFill = 0x10F3BB61, kNidCopyText = 0x025FE238;
constexpr u32 kNidCharacterName = 0x4510ECA2, kNidImageEventName = 0xE1677D35;

// The module's functions: those replaced are named after their replacements.
constexpr u32 kSeenBit = 0x570, kCodeOf = 0x49C, kConditionHolds = 0x1654, kFlagHolds = 0x78A0,
              kScheduleIdOf = 0x1B68;
constexpr u32 kTodayInRange = 0x7F94, kCurrentTick = 0x7548, kCurrentDayOfYear = 0x7F88, kOddNumberOfCode = 0xE450;
constexpr u32 kProgressBit = 0x1458, kNameOfCharacter = 0x14F0, kNoName = 0x1498, kNameOfImageEvent = 0x2224,
              kNoImageEventName = 0x22A4, kUpdateImageEvent = 0x2170, kSetHidden = 0x15DC,
              kLoadCharacterState = 0x1BD0, kStoryPhaseIsOne = 0x13034, kOutsideFirstBreak = 0x765C;

constexpr u32 kFirstCharacterObject = 2;  // object ids of characters start here
constexpr u32 kHiddenInBreak = 4;         // the character hidden in phase 1 during the first break

// Schedule halfwords w8..w24 and where they go in the state.
struct Copy {
  u32 w, to;
};
constexpr Copy kScheduleCopies[] = {{8, 0x3A},  {10, 0x3C}, {12, 0x3E}, {14, 0x40}, {16, 0x42}, {18, 0x44},
                                    {9, 0x46},  {11, 0x48}, {13, 0x4A}, {15, 0x4C}, {17, 0x4E}, {19, 0x50},
                                    {20, 0x30}, {21, 0x32}, {22, 0x38}, {23, 0x34}, {24, 0x36}};
static_assert(std::size(kScheduleCopies) == 17);

u32 character_field(const SwapCtx* ctx, u32 n, u32 field) { return story_character(ctx, n) + field; }
u32 list_of(const SwapCtx* ctx, u32 n, u32 field) { return guest_read32(character_field(ctx, n, field)); }

// Rows of row_size bytes from addr that lie wholly in committed memory.
u32 rows_in_memory(u32 addr, u32 row_size) { return guest_room(addr) / row_size; }

u32 system_message(const SwapCtx* ctx, u32 m) {
  const u32 texts = story_word(ctx, story_system_messages), offsets = story_word(ctx, story_system_messages + 4);
  return texts + 2 * guest_read32(offsets + 4 * (m - 1));
}

// Clears the 128-byte buffer, then copies the text through the game.
u32 story_copy_text(SwapCtx* ctx, u32 buffer, u32 text) {
  game_nid(ctx, kNidFill, buffer, 0, StoryCharacter::text_size);
  return game_nid(ctx, kNidCopyText, buffer, text);
}

// --- readers ---

void story_character_event_id(SwapCtx* ctx) {
  swap_ret(ctx, guest_read16(story_character_state(ctx, swap_arg(ctx, 0)) + StoryCharacterState::event_id));
}

void story_event_id_for_mode(SwapCtx* ctx) {
  const u32 state = story_character_state(ctx, swap_arg(ctx, 0));
  const bool alt = guest_read32(story_word(ctx, story_field_state) + StoryFieldState::mode) != 0;
  swap_ret(ctx, guest_read16(state + (alt ? StoryCharacterState::event_id_alt : StoryCharacterState::event_id)));
}

// A negative bit number reads word 0.
void story_progress_bit(SwapCtx* ctx) {
  const s32 b = static_cast<s32>(swap_arg(ctx, 0));
  const u32 word = b <= 31 ? 0 : (static_cast<u32>(b) - 32) / 32 + 1;
  const u32 bits = guest_read32(story_word(ctx, story_progress) + StoryProgress::bits + 4 * word);
  swap_ret(ctx, (bits >> (static_cast<u32>(b) & 31)) & 1);
}

// Seen bits 1 to 32; any other number counts as seen.
void story_seen_bit(SwapCtx* ctx) {
  const u32 n = swap_arg(ctx, 0), s = swap_arg(ctx, 1);
  if (s - 1 > 31) return swap_ret(ctx, 1);
  const u32 bits = guest_read32(story_character_state(ctx, n) + StoryCharacterState::seen_bits);
  swap_ret(ctx, (bits >> (s - 1)) & 1);
}

void story_is_hidden(SwapCtx* ctx) {
  const u32 flags = guest_read8(story_character_state(ctx, swap_arg(ctx, 0)) + StoryCharacterState::state_flags);
  swap_ret(ctx, flags & StoryCharacterState::hidden_bit);
}

u32 hidden_flags_addr(const SwapCtx* ctx) {
  return story_character_state(ctx, swap_arg(ctx, 0)) + StoryCharacterState::state_flags;
}
void story_set_hidden(SwapCtx* ctx) {
  const u32 at = hidden_flags_addr(ctx);
  const u8 flags = guest_read8(at);
  const u8 hidden = StoryCharacterState::hidden_bit;
  guest_write8(at, swap_arg(ctx, 1) ? flags | hidden : flags & ~hidden);
}
void story_set_hidden_writes(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(hidden_flags_addr(ctx), 1); }

void story_system_message(SwapCtx* ctx) { swap_ret(ctx, system_message(ctx, swap_arg(ctx, 0))); }

// --- names ---

void story_name_of_character(SwapCtx* ctx) {
  const u32 n = swap_arg(ctx, 0);
  const u32 object = n < kStoryCharacters ? n + kFirstCharacterObject : 0;
  const u32 text = game_nid(ctx, kNidCharacterName, 0, object);
  story_copy_text(ctx, character_field(ctx, n, StoryCharacter::name), text);
}

void story_no_name(SwapCtx* ctx) {
  const u32 n = swap_arg(ctx, 0);
  story_copy_text(ctx, character_field(ctx, n, StoryCharacter::name), system_message(ctx, 1));
}

void story_name_of_image_event(SwapCtx* ctx) {
  const u32 n = swap_arg(ctx, 0);
  const u32 event = guest_read32(story_character_state(ctx, n) + StoryCharacterState::image_event);
  const u32 text = game_nid(ctx, kNidImageEventName, event);
  story_copy_text(ctx, character_field(ctx, n, StoryCharacter::image_event_name), text);
}

void story_no_image_event_name(SwapCtx* ctx) {
  const u32 n = swap_arg(ctx, 0);
  story_copy_text(ctx, character_field(ctx, n, StoryCharacter::image_event_name), system_message(ctx, 1));
}

void story_name_writes(SwapCtx* ctx, SwapRanges* ranges) {
  ranges->add(character_field(ctx, swap_arg(ctx, 0), StoryCharacter::names), StoryCharacter::names_size);
}

// --- image events and event values ---

bool today_in_range(SwapCtx* ctx, u32 dates) {
  return game_rel(ctx, kTodayInRange, guest_read16(dates), guest_read16(dates + 2), guest_read16(dates + 4),
                  guest_read16(dates + 6)) != 0;
}

// The image event of the first rule whose tests all pass; each test is made
// only when the ones before it passed.
u32 story_find_image_event(SwapCtx* ctx, u32 n) {
  const u32 rules = list_of(ctx, n, StoryCharacter::image_rules);
  const u32 count = rows_in_memory(rules, StoryImageRule::size);
  for (u32 i = 0; i < count; ++i) {
    const u32 rule = rules + StoryImageRule::size * i;
    const u32 event = guest_read16(rule + StoryImageRule::image_event);
    if (!event) return 0;
    if (!today_in_range(ctx, rule)) continue;
    const u32 condition = guest_read16(rule + StoryImageRule::condition);
    if (condition && !game_rel(ctx, kConditionHolds, n, condition)) continue;
    const u32 seen = guest_read16(rule + StoryImageRule::seen_bit);
    if (seen && !game_rel(ctx, kSeenBit, n, seen)) continue;
    const u32 flag = guest_read16(rule + StoryImageRule::flag);
    if (flag && !game_rel(ctx, kFlagHolds, flag, 0)) continue;
    return event;
  }
  return 0;
}

void story_find_image_event_native(SwapCtx* ctx) { swap_ret(ctx, story_find_image_event(ctx, swap_arg(ctx, 0))); }

// Looks the event up among the character's six shown image events (a 0 ends them).
bool image_event_shown(const SwapCtx* ctx, u32 n, u32 event) {
  const u32 shown = story_word(ctx, story_progress) + StoryProgress::image_events + StoryProgress::image_events_entry * n;
  for (u32 i = 0; i < StoryProgress::image_events_count; ++i) {
    const u32 id = guest_read16(shown + 2 * i);
    if (!id) return false;
    if (id == event) return true;
  }
  return false;
}

void story_update_image_event(SwapCtx* ctx) {
  const u32 n = swap_arg(ctx, 0);
  const u32 event = story_find_image_event(ctx, n);
  guest_write32(story_character_state(ctx, n) + StoryCharacterState::image_event, event);
  game_rel(ctx, event && image_event_shown(ctx, n, event) ? kNameOfImageEvent : kNoImageEventName, n);
}

void story_image_event_writes(SwapCtx* ctx, SwapRanges* ranges) {
  const u32 n = swap_arg(ctx, 0);
  ranges->add(story_character_state(ctx, n), StoryCharacterState::size);
  ranges->add(character_field(ctx, n, StoryCharacter::names), StoryCharacter::names_size);
}

// The first row of a list (ending at a row whose values are both 0) for which
// qualifies(row) holds; its values go into found. qualifies makes the row's
// guest calls, one row at a time.
template <class Qualifies>
bool first_qualifying(u32 list, u32 row_size, u32 values_at, u32 found[2], Qualifies qualifies) {
  const u32 count = rows_in_memory(list, row_size);
  for (u32 i = 0; i < count; ++i) {
    const u32 row = list + row_size * i;
    const u32 a = guest_read16(row + values_at), b = guest_read16(row + values_at + 2);
    if (!a && !b) return false;
    if (qualifies(row)) {
      found[0] = a, found[1] = b;
      return true;
    }
  }
  return false;
}

// The value pair of the first qualifying row of the four lists, in order; 0
// and 0 when none qualifies.
bool story_find_event_values(SwapCtx* ctx, u32 n) {
  u32 found[2] = {0, 0};
  const u32 key = StoryKeyValueRow::key, values = StoryKeyValueRow::value_a;
  const bool any =
      first_qualifying(list_of(ctx, n, StoryCharacter::event_values), StoryEventValueRow::size,
                       StoryEventValueRow::value_a, found, [&](u32 row) { return today_in_range(ctx, row); }) ||
      first_qualifying(list_of(ctx, n, StoryCharacter::code_values), StoryKeyValueRow::size, values, found,
                       [&](u32 row) {
                         const u32 code = game_rel(ctx, kCodeOf, n, 0) & 0xFF;
                         return code == guest_read16(row + key) || code == 0;
                       }) ||
      first_qualifying(list_of(ctx, n, StoryCharacter::seen_values), StoryKeyValueRow::size, values, found,
                       [&](u32 row) {
                         const u32 seen = guest_read16(row + key);
                         return seen == 0 || game_rel(ctx, kSeenBit, n, seen) != 0;
                       }) ||
      first_qualifying(list_of(ctx, n, StoryCharacter::flag_values), StoryKeyValueRow::size, values, found,
                       [&](u32 row) {
                         const u32 flag = guest_read16(row + key);
                         return flag == 0 || game_rel(ctx, kFlagHolds, flag, 0) != 0;
                       });
  const u32 state = story_character_state(ctx, n);
  guest_write32(state + StoryCharacterState::value_a, found[0]);
  guest_write32(state + StoryCharacterState::value_b, found[1]);
  return any;
}

void story_find_event_values_native(SwapCtx* ctx) {
  swap_ret(ctx, story_find_event_values(ctx, swap_arg(ctx, 0)) ? 1 : 0);
}

// --- loading a character's state from its schedule ---

// Broken schedule data is told once: the walk that meets it stops there.
void schedule_broken(u32 n, s32 id) {
  static bool told = false;
  if (told) return;
  told = true;
  fprintf(stderr, "[decomp] libstory: horario do personagem %u sem linha valida para o grupo %d, estado mantido\n", n,
          id);
}

// The group's first row with w0 == id, or 0 when the rows in memory have none.
u32 schedule_group(u32 schedule, s32 id) {
  const u32 count = rows_in_memory(schedule, StoryScheduleEntry::size);
  for (u32 i = 0; i < count; ++i) {
    const u32 row = schedule + StoryScheduleEntry::size * i;
    if (guest_read16(row + StoryScheduleEntry::schedule_id) == static_cast<u32>(id)) return row;
  }
  return 0;
}

// From the group's first row: the row starting at tick t, else the row before
// the first that starts after t or at 0 (a group starting after t takes the
// row before it). 0 when the walk leaves committed memory.
u32 schedule_row_at(u32 first, s32 t) {
  const u32 count = rows_in_memory(first, StoryScheduleEntry::size);
  for (u32 i = 0; i < count; ++i) {
    const u32 row = first + StoryScheduleEntry::size * i;
    const s32 start = guest_read16(row + StoryScheduleEntry::start_tick);
    if (start == t) return row;
    if (start > t || start == 0) {
      const u32 before = row - StoryScheduleEntry::size;
      return rows_in_memory(before, StoryScheduleEntry::size) ? before : 0;
    }
  }
  return 0;
}

void story_load_character_state(SwapCtx* ctx) {
  const u32 n = swap_arg(ctx, 0), keep = swap_arg(ctx, 1);
  const u32 state = story_character_state(ctx, n);
  s32 id;
  if (keep) {
    id = guest_read_s32(state + StoryCharacterState::schedule_id);
  } else {
    id = static_cast<s32>(game_rel(ctx, kScheduleIdOf, n));
    guest_write32(state + StoryCharacterState::schedule_id, static_cast<u32>(id));
  }
  const u32 first = schedule_group(list_of(ctx, n, StoryCharacter::schedule), id);
  if (!first) return schedule_broken(n, id);
  const s32 t = static_cast<s32>(game_rel(ctx, kCurrentTick));
  const u32 row = schedule_row_at(first, t);
  if (!row) return schedule_broken(n, id);
  u16 w[StoryScheduleEntry::size / 2];
  for (u32 i = 0; i < std::size(w); ++i) w[i] = guest_read16(row + 2 * i);

  const u32 event = w[StoryScheduleEntry::event_id / 2];
  const s32 day = static_cast<s32>(game_rel(ctx, kCurrentDayOfYear));
  u8 flags = guest_read8(state + StoryCharacterState::state_flags);
  if (event != guest_read16(state + StoryCharacterState::event_id)) flags |= StoryCharacterState::changed_bit;
  if (day != guest_read_s32(state + StoryCharacterState::loaded_day)) {
    flags |= StoryCharacterState::changed_bit;
    guest_write32(state + StoryCharacterState::loaded_day, static_cast<u32>(day));
  }
  guest_write8(state + StoryCharacterState::state_flags, flags);
  guest_write16(state + StoryCharacterState::event_id, static_cast<u16>(event));
  guest_write32(state + StoryCharacterState::value_0c, w[StoryScheduleEntry::w3 / 2]);
  guest_write32(state + StoryCharacterState::value_10, w[StoryScheduleEntry::w4 / 2]);
  const u32 odd = game_rel(ctx, kOddNumberOfCode, w[StoryScheduleEntry::code / 2]);
  guest_write8(state + StoryCharacterState::odd_code, static_cast<u8>(odd));
  guest_write8(state + StoryCharacterState::byte_16, static_cast<u8>(w[StoryScheduleEntry::w6 / 2]));
  guest_write8(state + StoryCharacterState::byte_17, static_cast<u8>(w[StoryScheduleEntry::w7 / 2]));
  for (const Copy& c : kScheduleCopies) guest_write16(state + c.to, w[c.w]);

  story_find_event_values(ctx, n);
  game_rel(ctx, game_rel(ctx, kProgressBit, n) ? kNameOfCharacter : kNoName, n);
  game_rel(ctx, kUpdateImageEvent, n);
}

// In story phase 1 character 4 is hidden during the first break and shown outside it.
void story_load_all_characters(SwapCtx* ctx) {
  const u32 keep = swap_arg(ctx, 0);
  if (game_rel(ctx, kStoryPhaseIsOne)) {
    const u32 outside = game_rel(ctx, kOutsideFirstBreak);
    game_rel(ctx, kSetHidden, kHiddenInBreak, outside == 0 ? 1 : 0);
  }
  for (u32 n = 0; n < kStoryCharacters; ++n) game_rel(ctx, kLoadCharacterState, n, keep);
}

void story_load_all_characters_writes(SwapCtx* ctx, SwapRanges* ranges) {
  ranges->add(story_word(ctx, story_character_states), kStoryCharacters * StoryCharacterState::size);
  ranges->add(story_addr<StoryCharacter>(ctx), StoryCharacter::size);
}

void swaps_init_story_c() {
  story_register("libstory.CharacterEventId", 0x6D8, story_character_event_id, 1);
  story_register("libstory.EventIdForMode", 0x128CC, story_event_id_for_mode, 1);
  story_register("libstory.ProgressBit", kProgressBit, story_progress_bit, 1);
  story_register("libstory.SeenBit", kSeenBit, story_seen_bit, 1);
  story_register("libstory.IsHidden", 0x1624, story_is_hidden, 1);
  story_register("libstory.SetHidden", kSetHidden, story_set_hidden, 0, story_set_hidden_writes);
  story_register("libstory.SystemMessage", 0x7CB4, story_system_message, 1);
  story_register("libstory.NameOfCharacter", kNameOfCharacter, story_name_of_character, 0, story_name_writes);
  story_register("libstory.NoName", kNoName, story_no_name, 0, story_name_writes);
  story_register("libstory.NameOfImageEvent", kNameOfImageEvent, story_name_of_image_event, 0, story_name_writes);
  story_register("libstory.NoImageEventName", kNoImageEventName, story_no_image_event_name, 0, story_name_writes);
  story_register("libstory.FindImageEvent", 0x2074, story_find_image_event_native, 1);
  story_register("libstory.UpdateImageEvent", kUpdateImageEvent, story_update_image_event, 0,
                 story_image_event_writes);
  story_register("libstory.FindEventValues", 0x1E24, story_find_event_values_native, 0, story_image_event_writes);
  story_register("libstory.LoadCharacterState", kLoadCharacterState, story_load_character_state, 0,
                 story_image_event_writes);
  story_register("libstory.LoadAllCharacters", 0x658, story_load_all_characters, 0,
                 story_load_all_characters_writes);
}
HM_STARTUP(swaps_init_story_c);

}  // namespace
