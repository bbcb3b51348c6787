// The story module's state bindings and resets: the Bind replacements that
// point its globals at the save block and the tables read from the archives,
// the setters of the characters' table pointers, the resets of its working
// blocks, and the small readers and setters of its state.
//
// The Bind, setter and Reset families are tables: one row per replacement,
// and one native and one collector per row made from the row by templates
// (a SwapRecord carries no user data). Each row names its collector as the
// module's documentation does.
#include <utility>

#include "swaps/story/story_data.h"

namespace {

// Used in this file only by the Reset family, and always with byte 0, so each reset zero-fills its
// block.
constexpr u32 kNidFill = 0x10F3BB61;        // (address, byte, length)
constexpr u32 kNidPhaseRefused = 0xDF779CF3;
// The same offset serves as RunStepCallback's registration address and as the target RunCallbacks
// calls, so the two cannot drift apart.
constexpr u32 kRunStepCallback = 0x13664;

// --- Bind family: a0, a1, a2 stored unchanged into up to three globals ---

struct BindRow {
  // Qualified swap name, module word then function, as swap.h's SwapRecord expects.
  const char* name;
  // Offset of the replaced function from the module's base.
  u32 offset;
  // Aggregate initialisation zero-fills the entries a row leaves out, so a row listing two globals
  // has globals[2] == 0 and its a2 is dropped.
  u32 globals[3];  // 0: no such argument
  const char* collector;
};

// Entries are module offsets resolved through swap_mod at call time; the mail, item, card, lesson
// and morning rows instead add a member offset to the table block's offset, so those words live
// inside the blocks the matching Reset rows zero.
constexpr BindRow kBinds[] = {
    {"libstory.BindCharacters", 0x298, {story_character_states, story_progress}, "story_bind_characters_writes"},
    {"libstory.BindPlayer", 0x230C, {story_player, story_player_aux}, "story_bind_player_writes"},
    {"libstory.BindRegisters", 0x2A5C, {story_registers}, "story_bind_registers_writes"},
    {"libstory.BindCalendar", 0x740C, {story_date, story_last_day, story_flags}, "story_bind_calendar_writes"},
    {"libstory.BindSystemMessages", 0x7CA0, {story_system_messages, story_system_messages + 4},
     "story_bind_system_messages_writes"},
    {"libstory.BindCharacterMessages", 0x7CDC,
     {story_character_messages, story_character_messages + 4, story_character_messages + 8},
     "story_bind_character_messages_writes"},
    {"libstory.BindMapMessages", 0x7D2C, {story_map_messages, story_map_messages + 4, story_map_messages + 8},
     "story_bind_map_messages_writes"},
    {"libstory.BindFieldTables", 0x7D7C, {story_field_tables, story_field_tables + 4}, "story_bind_field_tables_writes"},
    {"libstory.BindMode", 0x128AC, {story_mode}, "story_bind_mode_writes"},
    {"libstory.BindFieldState", 0xCB00, {story_field_state}, "story_bind_field_state_writes"},
    {"libstory.BindMail", 0xF318, {story_mail}, "story_bind_mail_writes"},
    {"libstory.BindMailTable", 0xF348, {StoryMailTables::offset + StoryMailTables::table},
     "story_bind_mail_table_writes"},
    {"libstory.BindMailTexts", 0xF354,
     {StoryMailTables::offset + StoryMailTables::texts, StoryMailTables::offset + StoryMailTables::text_offsets},
     "story_bind_mail_texts_writes"},
    {"libstory.BindItems", 0xF8C8, {story_items}, "story_bind_items_writes"},
    {"libstory.BindItemTable", 0xF8E8, {StoryItemTables::offset + StoryItemTables::table},
     "story_bind_item_table_writes"},
    {"libstory.BindCards", 0x116C0, {story_cards}, "story_bind_cards_writes"},
    {"libstory.BindCardTable", 0x116CC, {StoryCardTables::offset + StoryCardTables::table},
     "story_bind_card_table_writes"},
    {"libstory.BindShop", 0x11B70, {story_shop}, "story_bind_shop_writes"},
    {"libstory.BindLessons", 0x12614, {story_lessons}, "story_bind_lessons_writes"},
    {"libstory.BindLessonPlan", 0x12634, {StoryLessonTables::offset + StoryLessonTables::plan},
     "story_bind_lesson_plan_writes"},
    {"libstory.BindLessonScript", 0x12640, {StoryLessonTables::offset + StoryLessonTables::script},
     "story_bind_lesson_script_writes"},
    {"libstory.BindLessonTexts", 0x1264C,
     {StoryLessonTables::offset + StoryLessonTables::texts, StoryLessonTables::offset + StoryLessonTables::text_offsets},
     "story_bind_lesson_texts_writes"},
    {"libstory.SetFlag44D4", 0x1307C, {story_flag_44d4}, "story_set_flag44_d4_writes"},
    {"libstory.SetFlag44D8", 0x131DC, {story_flag_44d8}, "story_set_flag44_d8_writes"},
    {"libstory.BindMorning", 0x13210, {story_morning}, "story_bind_morning_writes"},
    {"libstory.BindMorningPlan", 0x13230, {StoryMorningTables::offset + StoryMorningTables::plan},
     "story_bind_morning_plan_writes"},
    {"libstory.BindMorningScript", 0x1323C, {StoryMorningTables::offset + StoryMorningTables::script},
     "story_bind_morning_script_writes"},
    {"libstory.BindMorningTexts", 0x13248,
     {StoryMorningTables::offset + StoryMorningTables::texts,
      StoryMorningTables::offset + StoryMorningTables::text_offsets},
     "story_bind_morning_texts_writes"},
    {"libstory.BindModuleList", 0x1394C, {story_module_list}, "story_bind_module_list_writes"},
};
// Pins the row count; a row added or removed must update it, while registration itself follows
// std::size and covers every row.
static_assert(std::size(kBinds) == 29);

template <size_t I>
void story_bind(SwapCtx* ctx) {
  // Each instantiation is tied to exactly one row at compile time, which is how a row reaches its
  // native without user data in the record.
  const BindRow& row = kBinds[I];
  u32 args[3];
  // All three registers are read whatever the row uses; argument k pairs with globals[k] by
  // position, so a row cannot skip a0 and use a1.
  for (int k = 0; k < 3; ++k) args[k] = swap_arg(ctx, k);
  // The zero test here and in the collector below must stay the same, so that the reported ranges
  // are exactly the words written, four bytes each.
  for (int k = 0; k < 3; ++k)
    if (row.globals[k]) guest_write32(swap_mod(ctx, row.globals[k]), args[k]);
}

template <size_t I>
void story_bind_writes(SwapCtx* ctx, SwapRanges* ranges) {
  for (u32 global : kBinds[I].globals)
    if (global) ranges->add(swap_mod(ctx, global), 4);
}

// --- character table setters: a0 the character, a1 (to t0) the pointers ---

struct SetterRow {
  const char* name;
  u32 offset;
  // Byte offset of the first stored word inside the character's record.
  u32 field;  // in StoryCharacter
  // Must not exceed 4, the size of the values array below; the words go to field, field + 4, and
  // so on.
  u32 words;  // stored from a1 on
  const char* collector;
};

// SetCharacterTables stores four words: a1, a2, a3 and t0 (argument 4) land at event_values + 0,
// 4, 8 and 12.
constexpr SetterRow kSetters[] = {
    {"libstory.SetCharacterTables", 0x304, StoryCharacter::event_values, 4, "story_set_character_tables_writes"},
    {"libstory.SetCharacterTable10", 0x330, StoryCharacter::table_10, 1, "story_set_character_table10_writes"},
    {"libstory.SetCharacterRules14", 0x350, StoryCharacter::image_rules, 1, "story_set_character_rules14_writes"},
    {"libstory.SetCharacterTable18", 0x370, StoryCharacter::table_18, 1, "story_set_character_table18_writes"},
    {"libstory.SetCharacterTable1C", 0x390, StoryCharacter::table_1c, 1, "story_set_character_table1_c_writes"},
    {"libstory.SetCharacterSchedule20", 0x3B0, StoryCharacter::schedule, 1,
     "story_set_character_schedule20_writes"},
};
static_assert(std::size(kSetters) == 6);

template <size_t I>
u32 setter_target(const SwapCtx* ctx) {
  // a0 picks the character; native and collector both compute the target here, and the collector
  // runs on the entry registers, so both see the same a0 and agree on the range.
  return story_character(ctx, swap_arg(ctx, 0)) + kSetters[I].field;
}

template <size_t I>
void story_set_character(SwapCtx* ctx) {
  const u32 at = setter_target<I>(ctx);
  u32 values[4];
  // Argument indices start at 1 because a0 is the character index, not a value.
  for (u32 k = 0; k < kSetters[I].words; ++k) values[k] = swap_arg(ctx, 1 + static_cast<int>(k));
  for (u32 k = 0; k < kSetters[I].words; ++k) guest_write32(at + 4 * k, values[k]);
}

template <size_t I>
void story_set_character_writes(SwapCtx* ctx, SwapRanges* ranges) {
  // One contiguous range of 4 * words bytes, e.g. 16 bytes for SetCharacterTables.
  ranges->add(setter_target<I>(ctx), 4 * kSetters[I].words);
}

// --- Reset family: one fill of the block with zeros, whose v0 stays ---

struct ResetRow {
  const char* name;
  u32 offset;
  // block is a module offset and length a byte count; the whole range [block, block + length) is
  // cleared.
  u32 block, length;
  const char* collector;
};

// The last two rows clear a single word each (length 4): the preload flags and the module cursor.
constexpr ResetRow kResets[] = {
    {"libstory.ResetCharacterScripts", 0x270, StoryCharacter::offset, StoryCharacter::size,
     "story_reset_character_scripts_writes"},
    {"libstory.ResetPlayer1D28", 0x89E4, StoryStep::offset, StoryStep::size, "story_reset_player1_d28_writes"},
    {"libstory.ResetMessages1D5C", 0xE71C, StoryArchives::offset, StoryArchives::size,
     "story_reset_messages1_d5_c_writes"},
    {"libstory.ResetMode44D4", 0x12884, StoryModeFlags::offset, StoryModeFlags::size, "story_reset_mode44_d4_writes"},
    {"libstory.ResetMailTables", 0xF2F0, StoryMailTables::offset, StoryMailTables::size,
     "story_reset_mail_tables_writes"},
    {"libstory.ResetCalendarTables", 0x73E4, StoryMessageTables::offset, StoryMessageTables::size,
     "story_reset_calendar_tables_writes"},
    {"libstory.ResetFieldState", 0xCAD8, StoryFieldWork::offset, StoryFieldWork::size,
     "story_reset_field_state_writes"},
    {"libstory.ResetItemTables", 0xF8A0, StoryItemTables::offset, StoryItemTables::size,
     "story_reset_item_tables_writes"},
    {"libstory.ResetCardTables", 0x11698, StoryCardTables::offset, StoryCardTables::size,
     "story_reset_card_tables_writes"},
    {"libstory.ResetShopTables", 0xFC78, StoryShopTables::offset, StoryShopTables::size,
     "story_reset_shop_tables_writes"},
    {"libstory.ResetShopFlags", 0x11B48, StoryShopFlags::offset, StoryShopFlags::size,
     "story_reset_shop_flags_writes"},
    {"libstory.ResetLessonTables", 0x125EC, StoryLessonTables::offset, StoryLessonTables::size,
     "story_reset_lesson_tables_writes"},
    {"libstory.ResetMorningTables", 0x131E8, StoryMorningTables::offset, StoryMorningTables::size,
     "story_reset_morning_tables_writes"},
    {"libstory.ResetField1D58", 0xCD18, StoryFieldHalfword::offset, StoryFieldHalfword::size,
     "story_reset_field1_d58_writes"},
    {"libstory.ResetModuleSlots", 0x134F4, StoryModuleSlots::offset, StoryModuleSlots::size,
     "story_reset_module_slots_writes"},
    {"libstory.ResetPreloadFlags", 0x137B8, story_preload_flags, 4, "story_reset_preload_flags_writes"},
    {"libstory.ResetModuleCursor", 0x13924, story_module_cursor, 4, "story_reset_module_cursor_writes"},
};
static_assert(std::size(kResets) == 17);

template <size_t I>
void story_reset(SwapCtx* ctx) {
  // The fill's return value is not touched, so v0 is whatever the fill call left.
  game_nid(ctx, kNidFill, swap_mod(ctx, kResets[I].block), 0, kResets[I].length);
}

template <size_t I>
void story_reset_writes(SwapCtx* ctx, SwapRanges* ranges) {
  // Reports the same block and length the native fills, so verify compares exactly the cleared
  // bytes.
  ranges->add(swap_mod(ctx, kResets[I].block), kResets[I].length);
}

// --- readers and setters of the small state ---

u32 field_state(const SwapCtx* ctx) { return story_word(ctx, story_field_state); }
// Reads the story_mode global, the word BindMode stores a0 into; StoryMode and SetStoryMode go
// through this pointer.
u32 mode_record(const SwapCtx* ctx) { return story_word(ctx, story_mode); }

void story_field_state_mode(SwapCtx* ctx) {
  // The mode word of the record whose address BindFieldState stored.
  swap_ret(ctx, guest_read32(field_state(ctx) + StoryFieldState::mode));
}

void story_set_field_state_halfword(SwapCtx* ctx) {
  // Only the low 16 bits of a0 are kept: 0x12345 stores 0x2345.
  guest_write16(field_state(ctx) + StoryFieldState::halfword, static_cast<u16>(swap_arg(ctx, 0)));
}
void story_set_field_state_halfword_writes(SwapCtx* ctx, SwapRanges* ranges) {
  // Two bytes, matching the halfword store.
  ranges->add(field_state(ctx) + StoryFieldState::halfword, 2);
}

void story_story_mode(SwapCtx* ctx) { swap_ret(ctx, guest_read32(mode_record(ctx) + StoryModeRecord::mode)); }

void story_set_story_mode(SwapCtx* ctx) {
  // Writes through the record pointer, not into the module global itself, so the collector reports
  // the record's word.
  guest_write32(mode_record(ctx) + StoryModeRecord::mode, swap_arg(ctx, 0));
}
void story_set_story_mode_writes(SwapCtx* ctx, SwapRanges* ranges) {
  ranges->add(mode_record(ctx) + StoryModeRecord::mode, 4);
}

void story_story_phase(SwapCtx* ctx) { swap_ret(ctx, story_word(ctx, story_phase)); }

// Always exactly 1 or 0: phase 1 gives 1, phases 0, 2 or 5 give 0.
void story_story_phase_is_one(SwapCtx* ctx) { swap_ret(ctx, story_word(ctx, story_phase) == 1 ? 1 : 0); }

void story_step_state(SwapCtx* ctx) { swap_ret(ctx, guest_read32(story_addr<StoryStep>(ctx, StoryStep::state))); }

// Phases 1 to 4 are taken; any other is reported to the game and phase 1 is used.
void story_set_story_phase(SwapCtx* ctx) {
  const u32 phase = swap_arg(ctx, 0);
  // Unsigned wrap folds both bounds into one test: phase 0 becomes 0xFFFFFFFF and fails, 1 to 4
  // become 0 to 3 and pass, 5 becomes 4 and fails.
  if (phase - 1 < 4) {
    guest_write32(swap_mod(ctx, story_phase), phase);
    // Accepted phases return 1; the refusal path below returns 0.
    return swap_ret(ctx, 1);
  }
  // The game call gets 1 as its a0, never the refused phase; phase 1 is stored only after it
  // returns.
  game_nid(ctx, kNidPhaseRefused, 1);
  guest_write32(swap_mod(ctx, story_phase), 1);
  swap_ret(ctx, 0);
}

// With no callback nothing is called and v0 stays.
void story_run_step_callback(SwapCtx* ctx) {
  // The slot lives in StoryModuleSlots, which ResetModuleSlots zeroes, so right after that reset
  // no step callback runs.
  const u32 callback = guest_read32(story_addr<StoryModuleSlots>(ctx, StoryModuleSlots::step_callback));
  if (callback) game_ptr(ctx, callback);
}

// The frame callback is read only after the step callback returned: a step
// callback that sets or clears it takes effect in the same call.
void story_run_callbacks(SwapCtx* ctx) {
  // Goes through the module's own function at that offset, so when RunStepCallback is swapped the
  // native above is what runs.
  game_rel(ctx, kRunStepCallback);
  // The frame callback sits in StoryStep, the block ResetPlayer1D28 zeroes.
  const u32 callback = guest_read32(story_addr<StoryStep>(ctx, StoryStep::frame_callback));
  if (callback) game_ptr(ctx, callback);
}

void story_module_loaded(SwapCtx* ctx) {
  const u32 slot = swap_arg(ctx, 0);
  // A slot at or past the count returns 0 without reading memory.
  if (slot >= StoryModuleSlots::count) return swap_ret(ctx, 0);
  // Ids are 4 bytes apart and read as signed, so zero or negative ids such as -1 count as not
  // loaded.
  const s32 id = guest_read_s32(story_addr<StoryModuleSlots>(ctx, StoryModuleSlots::ids + 4 * slot));
  swap_ret(ctx, id > 0 ? 1 : 0);
}

// --- registration ---

template <size_t... I>
void register_binds(std::index_sequence<I...>) {
  (story_register(kBinds[I].name, kBinds[I].offset, story_bind<I>, 0, story_bind_writes<I>), ...);
}
// Same comma fold as the binds: one story_register per row, in table order, each native paired
// with the collector of its own row.
template <size_t... I>
void register_setters(std::index_sequence<I...>) {
  (story_register(kSetters[I].name, kSetters[I].offset, story_set_character<I>, 0, story_set_character_writes<I>),
   ...);
}
template <size_t... I>
void register_resets(std::index_sequence<I...>) {
  (story_register(kResets[I].name, kResets[I].offset, story_reset<I>, 0, story_reset_writes<I>), ...);
}

// Registration order here is binds, setters, resets, then the single replacements.
void swaps_init_story_a() {
  // std::size drives the index sequence, so a new row in a table is registered with no change
  // here.
  register_binds(std::make_index_sequence<std::size(kBinds)>());
  register_setters(std::make_index_sequence<std::size(kSetters)>());
  register_resets(std::make_index_sequence<std::size(kResets)>());
  // Readers pass 1 as the fourth argument and no collector; writers below pass 0 with their
  // collector.
  story_register("libstory.FieldStateMode", 0xCC88, story_field_state_mode, 1);
  story_register("libstory.SetFieldStateHalfword", 0xCCC8, story_set_field_state_halfword, 0,
                 story_set_field_state_halfword_writes);
  story_register("libstory.StoryMode", 0x130A8, story_story_mode, 1);
  story_register("libstory.SetStoryMode", 0x13098, story_set_story_mode, 0, story_set_story_mode_writes);
  story_register("libstory.StoryPhase", 0x13028, story_story_phase, 1);
  story_register("libstory.StoryPhaseIsOne", 0x13034, story_story_phase_is_one, 1);
  story_register("libstory.StepState", 0x9500, story_step_state, 1);
  // SetStoryPhase, RunStepCallback, RunCallbacks and MakeHeaps-style calls that reach guest code
  // are registered with neither flag nor collector, so verify does not compare them.
  story_register("libstory.SetStoryPhase", 0x12FB8, story_set_story_phase);
  story_register("libstory.RunStepCallback", kRunStepCallback, story_run_step_callback);
  story_register("libstory.RunCallbacks", 0x950C, story_run_callbacks);
  story_register("libstory.ModuleLoaded", 0x13754, story_module_loaded, 1);
}
// Runs swaps_init_story_a at start-up, before main, as swap_register requires.
HM_STARTUP(swaps_init_story_a);

}  // namespace
