// The story module's data: where each global and record lies (module base +
// offset), its size, and the layouts of the save block's records that the
// module's globals point to.
//
// Module records are structs of constants: `offset` from the module base,
// `size` in bytes and their fields' offsets; single globals are offsets:
//
//   const u32 date = story_word(ctx, story_date);                // a pointer global
//   const u32 tick = guest_read32(date + StoryDate::tick);        // a field of what it points to
//   guest_write32(story_addr<StoryStep>(ctx, StoryStep::step), 4);
//
// Things to keep in mind:
// - Offsets below 0x19A1C are the module's own image (read-only tables and
//   texts); they are read where they lie, at every base.
// - Pointer globals are read without a test for 0: the module binds them in
//   its start-up before anything reads them.
// - The three heap areas are handed to the game at fixed guest addresses,
//   which name the areas below only at the sibling disc's load address.
#pragma once

#include <cstddef>
#include <iterator>

#include "swaps/game_calls.h"

inline constexpr const char* kStoryModule = "libstory";

// --- addresses ---

// The story module's load address on the sibling disc (the title module's too).
inline constexpr u32 story_module_load_address = 0x08EFCA00;

// An address of the sibling disc's story module, moved to this module's base.
inline u32 story_sibling(const SwapCtx* ctx, u32 sibling_addr) {
  return swap_sibling(ctx, sibling_addr, story_module_load_address);
}

// The guest address of a module record's field.
template <class Record>
u32 story_addr(const SwapCtx* ctx, u32 field = 0) {
  return swap_mod(ctx, Record::offset + field);
}

// The word of a module global (a pointer global's guest address).
inline u32 story_word(const SwapCtx* ctx, u32 global) { return guest_read32(swap_mod(ctx, global)); }

// --- registration ---

// Registers one libstory replacement.
inline void story_register(const char* name, u32 offset, SwapNative native, u8 verify = 0,
                           SwapCollector collector = nullptr) {
  SwapRecord r{};
  r.name = name;
  r.module = kStoryModule;
  r.offset = offset;
  r.native = native;
  r.verify = verify;
  r.collector = collector;
  swap_register(r);
}

// --- the module image (read-only) ---

// 16-byte rows searched from the first; no count, a row must match.
struct StoryHolidays {
  static constexpr u32 offset = 0x191E0, entry = 16;
  static constexpr u32 month = 0x00, day = 0x04, value = 0x08;  // day 0: every day of the month
};
// One row per module slot: the module to load, a guest function to call once
// it started, a step callback (0 = leave it) and the argument of its unload.
struct StoryModuleTable {
  static constexpr u32 offset = 0x196F0, entry = 16, count = 12, size = entry * count;
  static constexpr u32 module = 0x00, on_start = 0x04, step_callback = 0x08, unload_arg = 0x0C;
};
inline constexpr u32 story_path_format = 0x1932C;      // the archive path's format text
inline constexpr u32 story_language_folders = 0x19800;  // guest addresses of folder texts, by language
inline constexpr u32 story_name_parts = 0x19818;        // archive, folder and entry name texts
inline constexpr u32 story_name_parts_end = 0x199F8;    // the number format at 0x199F4 is the last

// --- module globals and records, ascending ---

inline constexpr u32 story_progress = 0x19A1C;          // -> StoryProgress
inline constexpr u32 story_character_states = 0x19A20;  // -> the first of 150 StoryCharacterState

inline constexpr u32 kStoryCharacters = 150;  // character numbers 0 to 149

// The characters' tables and name buffers.
struct StoryCharacter {
  static constexpr u32 offset = 0x19A24, entry = 308, count = kStoryCharacters, size = entry * count;
  static constexpr u32 event_values = 0x00, code_values = 0x04, seen_values = 0x08, flag_values = 0x0C,
                       table_10 = 0x10, image_rules = 0x14, table_18 = 0x18, table_1c = 0x1C, schedule = 0x20,
                       name = 0x34, image_event_name = 0xB4, text_size = 128;
  // Both name buffers of one character: name, then image_event_name.
  static constexpr u32 names = name, names_size = 2 * text_size;
};
// Character n's record: no range test, the module's own code makes none.
inline u32 story_character(const SwapCtx* ctx, u32 n) {
  return story_addr<StoryCharacter>(ctx) + StoryCharacter::entry * n;
}

inline constexpr u32 story_player = 0x24E9C;      // -> StoryPlayer
inline constexpr u32 story_player_aux = 0x24EA0;  // bound, read by nothing here
inline constexpr u32 story_registers = 0x24EA4;   // bound by BindRegisters

struct StoryRegisterBlock {
  static constexpr u32 offset = 0x24EA8, size = 664;
  // The three words its resets start from, and their start values.
  static constexpr u32 cursor = 0x00, count = 0x08, limit = 0x14;
  static constexpr u32 cursor_start = 0, count_start = 1, limit_start = 107;
};

inline constexpr u32 story_flags = 0x25140;     // -> the save block's flags record
inline constexpr u32 story_date = 0x25144;      // -> the current StoryDate
inline constexpr u32 story_last_day = 0x25148;  // -> s32 day of year last seen

// Message and field tables, cleared together by ResetCalendarTables.
struct StoryMessageTables {
  static constexpr u32 offset = 0x2514C, size = 40;
  static constexpr u32 character_messages = 0x00,  // 3 pointers
      map_messages = 0x0C,                          // 3 pointers
      system_texts = 0x18, system_offsets = 0x1C,   // story_system_messages
      field_tables = 0x20;                          // 2 pointers
};
inline constexpr u32 story_character_messages = StoryMessageTables::offset + StoryMessageTables::character_messages;
inline constexpr u32 story_map_messages = StoryMessageTables::offset + StoryMessageTables::map_messages;
inline constexpr u32 story_system_messages = StoryMessageTables::offset + StoryMessageTables::system_texts;
inline constexpr u32 story_field_tables = StoryMessageTables::offset + StoryMessageTables::field_tables;

// The three heaps' memory, in the module's data.
struct StoryHeapAreas {
  static constexpr u32 offset = 0x25180, size = 0x2A0000;
  static constexpr u32 small = 0x00000, small_size = 0x20000, medium = 0x20000, medium_size = 0x40000,
                       large = 0x60000, large_size = 0x240000;
};
// The same areas as the game is handed them.
inline constexpr u32 kStoryHeapSmall = 0x08F21B80;
inline constexpr u32 kStoryHeapMedium = 0x08F41B80;
inline constexpr u32 kStoryHeapLarge = 0x08F81B80;

// Cleared by MakeHeaps; holds the heap handles and the archive read in progress.
struct StoryHeapState {
  static constexpr u32 offset = 0x2C5180, size = 424;
  static constexpr u32 heap_large = 0x18C, heap_medium = 0x190, heap_small = 0x194, read_buffer = 0x198,
                       read_size = 0x19C, read_done = 0x1A0;
};
inline constexpr u32 story_heap_large = StoryHeapState::offset + StoryHeapState::heap_large;
inline constexpr u32 story_heap_medium = StoryHeapState::offset + StoryHeapState::heap_medium;
inline constexpr u32 story_heap_small = StoryHeapState::offset + StoryHeapState::heap_small;
inline constexpr u32 story_read_buffer = StoryHeapState::offset + StoryHeapState::read_buffer;
inline constexpr u32 story_read_size = StoryHeapState::offset + StoryHeapState::read_size;
inline constexpr u32 story_read_done = StoryHeapState::offset + StoryHeapState::read_done;

// The step machine's record; a non-zero state ends the module's main loop.
struct StoryStep {
  static constexpr u32 offset = 0x2C5328, size = 28;
  static constexpr u32 state = 0x00, kind = 0x04, step = 0x08, frame_callback = 0x14;
};

inline constexpr u32 story_field_state = 0x2C5344;  // -> StoryFieldState
struct StoryFieldWork {
  static constexpr u32 offset = 0x2C5348, size = 16;
};
struct StoryFieldHalfword {
  static constexpr u32 offset = 0x2C5358, size = 2;
};
struct StoryArchives {
  static constexpr u32 offset = 0x2C535C, size = 16;
  static constexpr u32 main = 0x00, language_archive = 0x04, language = 0x08;
};
inline constexpr u32 story_language = StoryArchives::offset + StoryArchives::language;

inline constexpr u32 story_mail = 0x2C701C;
struct StoryMailTables {
  static constexpr u32 offset = 0x2C7020, size = 12;
  static constexpr u32 table = 0x00, texts = 0x04, text_offsets = 0x08;
};
inline constexpr u32 story_items = 0x2C702C;
struct StoryItemTables {
  static constexpr u32 offset = 0x2C7030, size = 132;
  static constexpr u32 table = 0x00;
};
struct StoryShopTables {
  static constexpr u32 offset = 0x2C70B4, size = 548;
};
inline constexpr u32 story_cards = 0x2C72D8;
struct StoryCardTables {
  static constexpr u32 offset = 0x2C72DC, size = 132;
  static constexpr u32 table = 0x00;
};
inline constexpr u32 story_shop = 0x2C7360;
struct StoryShopFlags {
  static constexpr u32 offset = 0x2C7364, size = 8;
};
inline constexpr u32 story_lessons = 0x2C7ABC;
struct StoryLessonTables {
  static constexpr u32 offset = 0x2C7AC0, size = 16;
  static constexpr u32 plan = 0x00, script = 0x04, texts = 0x08, text_offsets = 0x0C;
};
inline constexpr u32 story_mode = 0x2C7AD0;  // -> StoryModeRecord
// story_flag_44d4, story_flag_44d8 and story_phase, cleared together by ResetMode44D4.
struct StoryModeFlags {
  static constexpr u32 offset = 0x2C7AD4, size = 12;
};
inline constexpr u32 story_flag_44d4 = 0x2C7AD4;
inline constexpr u32 story_flag_44d8 = 0x2C7AD8;  // the overlay state last posted
inline constexpr u32 story_phase = 0x2C7ADC;      // 1 to 4
inline constexpr u32 story_morning = 0x2C7AE0;
struct StoryMorningTables {
  static constexpr u32 offset = 0x2C7AE4, size = 16;
  static constexpr u32 plan = 0x00, script = 0x04, texts = 0x08, text_offsets = 0x0C;
};
// Slot ids are greater than 0 while the slot's module is loaded.
struct StoryModuleSlots {
  static constexpr u32 offset = 0x2C7AF4, size = 56;
  static constexpr u32 current = 0x00, ids = 0x04, count = 12, step_callback = 0x34;
};
inline constexpr u32 story_preload_flags = 0x2C7B2C;
inline constexpr u32 story_module_list = 0x2C7B30;  // -> StoryModuleList
inline constexpr u32 story_module_cursor = 0x2C7B34;

// --- records the globals point to (offsets inside each record) ---

// The save block whose pieces the module's start-up binds.
struct StorySaveBlock {
  static constexpr u32 character_states = 0x0000, mail = 0x5910, mode = 0x5B68, registers = 0x5B78,
                       player = 0x5B7C, date = 0x5CD8, last_day = 0x5CFC, field_state = 0x5D08, items = 0x5D20,
                       shop = 0x5D30, lessons = 0x5D50, morning = 0x5D5C, module_list = 0x5D64, cards = 0x5D70,
                       player_aux = 0x5D78, progress = 0x5D80, flags = 0x64A8;
};

// Nine s32; 73 ticks of a quarter of an hour make a day (tick 1 is 5:45).
struct StoryDate {
  static constexpr u32 size = 36;
  static constexpr u32 time = 0x00, month = 0x04, day = 0x08, tick = 0x0C, calendar_month = 0x10, hour = 0x14,
                       minute = 0x18, weekday = 0x1C, days_left = 0x20;
};
inline constexpr s32 kStoryTicksPerDay = 73;
inline constexpr int kStoryMonths = 8;  // the calendar months May to December
inline constexpr s32 kStoryMonthLengths[kStoryMonths] = {31, 30, 31, 31, 30, 31, 30, 31};

struct StoryCharacterState {
  static constexpr u32 size = 152;
  static constexpr u32 event_id = 0x00,  // u16
      value_0c = 0x0C, value_10 = 0x10,   // s32, schedule w3 and w4
      odd_code = 0x15, byte_16 = 0x16, byte_17 = 0x17,  // u8
      schedule_id = 0x20, value_b = 0x24, value_a = 0x28, image_event = 0x2C,  // s32
      event_id_alt = 0x52,  // u16
      seen_bits = 0x88, state_flags = 0x8C, loaded_day = 0x90;
  static constexpr u32 hidden_bit = 0x01, changed_bit = 0x04;  // of state_flags
};

// Character n's state, through story_character_states.
inline u32 story_character_state(const SwapCtx* ctx, u32 n) {
  return story_word(ctx, story_character_states) + StoryCharacterState::size * n;
}

// 256 progress bits, then six u16 shown image event ids per character.
struct StoryProgress {
  static constexpr u32 size = 1832;
  static constexpr u32 bits = 0x000, image_events = 0x020, image_events_entry = 12, image_events_count = 6;
};

// List rows of a character's tables; a list ends at a row whose values are both 0.
struct StoryEventValueRow {  // dates: u16 from month, from day, to month, to day
  static constexpr u32 size = 12;
  static constexpr u32 from_month = 0, from_day = 2, to_month = 4, to_day = 6, value_a = 8, value_b = 10;
};
struct StoryKeyValueRow {  // code, seen bit or flag number (0 = no condition)
  static constexpr u32 size = 6;
  static constexpr u32 key = 0, value_a = 2, value_b = 4;
};
// Ends at a row whose image event id is 0.
struct StoryImageRule {
  static constexpr u32 size = 16;
  static constexpr u32 from_month = 0, from_day = 2, to_month = 4, to_day = 6, condition = 8, seen_bit = 10,
                       flag = 12, image_event = 14;
};
// 25 u16 w0..w24.
struct StoryScheduleEntry {
  static constexpr u32 size = 50;
  static constexpr u32 schedule_id = 0, start_tick = 2, event_id = 4, w3 = 6, w4 = 8, code = 10, w6 = 12, w7 = 14,
                       copied = 16;  // w8 to w24
};

struct StoryFieldState {
  static constexpr u32 mode = 0x04, halfword = 0x10;
};
struct StoryModeRecord {
  static constexpr u32 mode = 0x04;
};
struct StoryPlayer {
  static constexpr u32 value = 0x00, character = 0x14, field_2c = 0x2C, field_30 = 0x30, field_84 = 0x84;
};
// The flags record: flag bits 1 to 32 in its word +8.
struct StoryFlags {
  static constexpr u32 bits = 0x08;
};
// Sound scene ids; -1 when none.
struct StoryModuleList {
  static constexpr u32 scene_started = 0x00, scene_playing = 0x04;
};

// --- the layout's own checks ---

struct StorySpan {
  u32 offset, size;
};
template <class Record>
constexpr StorySpan story_span() {
  return {Record::offset, Record::size};
}
constexpr StorySpan story_word_span(u32 offset) { return {offset, 4}; }
constexpr bool story_follows(StorySpan a, StorySpan b) { return a.offset + a.size == b.offset; }

// Every global and record of the module's data, ascending.
inline constexpr StorySpan kStoryData[] = {
    story_word_span(story_progress),      story_word_span(story_character_states),
    story_span<StoryCharacter>(),         story_word_span(story_player),
    story_word_span(story_player_aux),    story_word_span(story_registers),
    story_span<StoryRegisterBlock>(),     story_word_span(story_flags),
    story_word_span(story_date),          story_word_span(story_last_day),
    story_span<StoryMessageTables>(),     story_span<StoryHeapAreas>(),
    story_span<StoryHeapState>(),         story_span<StoryStep>(),
    story_word_span(story_field_state),   story_span<StoryFieldWork>(),
    story_span<StoryFieldHalfword>(),     story_span<StoryArchives>(),
    story_word_span(story_mail),          story_span<StoryMailTables>(),
    story_word_span(story_items),         story_span<StoryItemTables>(),
    story_span<StoryShopTables>(),        story_word_span(story_cards),
    story_span<StoryCardTables>(),        story_word_span(story_shop),
    story_span<StoryShopFlags>(),         story_word_span(story_lessons),
    story_span<StoryLessonTables>(),      story_word_span(story_mode),
    story_span<StoryModeFlags>(),         story_word_span(story_morning),
    story_span<StoryMorningTables>(),     story_span<StoryModuleSlots>(),
    story_word_span(story_preload_flags), story_word_span(story_module_list),
    story_word_span(story_module_cursor)};

constexpr bool story_data_apart() {
  for (size_t i = 1; i < std::size(kStoryData); ++i)
    if (kStoryData[i - 1].offset + kStoryData[i - 1].size > kStoryData[i].offset) return false;
  return true;
}
static_assert(story_data_apart(), "globals overlap or are out of order");
static_assert(story_name_parts_end <= story_progress, "the image's texts lie before the data");

// The characters end where the player pointer starts; character 149 at 0x24D68.
static_assert(StoryCharacter::size == 46200);
static_assert(StoryCharacter::offset + StoryCharacter::size == 0x24E9C);
static_assert(StoryCharacter::offset + 149 * StoryCharacter::entry == 0x24D68);
static_assert(StoryCharacter::names + StoryCharacter::names_size == 0x134);
static_assert(StoryCharacter::size + StoryCharacter::offset == story_player);
static_assert(StoryRegisterBlock::offset + StoryRegisterBlock::size == 0x25140);
static_assert(story_follows(story_span<StoryRegisterBlock>(), story_word_span(story_flags)));
static_assert(story_follows(story_word_span(story_last_day), story_span<StoryMessageTables>()));
static_assert(story_follows(story_span<StoryHeapAreas>(), story_span<StoryHeapState>()));
static_assert(story_follows(story_span<StoryHeapState>(), story_span<StoryStep>()));
static_assert(story_follows(story_span<StoryStep>(), story_word_span(story_field_state)));
static_assert(story_follows(story_span<StoryShopTables>(), story_word_span(story_cards)));
static_assert(story_follows(story_span<StoryCardTables>(), story_word_span(story_shop)));
static_assert(story_follows(story_span<StoryMorningTables>(), story_span<StoryModuleSlots>()));
static_assert(story_follows(story_span<StoryModuleSlots>(), story_word_span(story_preload_flags)));
static_assert(StoryModuleSlots::ids + 4 * StoryModuleSlots::count == StoryModuleSlots::step_callback);
static_assert(StoryModuleSlots::step_callback + 4 == StoryModuleSlots::size);
static_assert(StoryStep::frame_callback + 4 <= StoryStep::size);
// The heap areas and state as the game is handed them, at the load address.
static_assert(kStoryHeapSmall == story_module_load_address + StoryHeapAreas::offset + StoryHeapAreas::small);
static_assert(kStoryHeapMedium == story_module_load_address + StoryHeapAreas::offset + StoryHeapAreas::medium);
static_assert(kStoryHeapLarge == story_module_load_address + StoryHeapAreas::offset + StoryHeapAreas::large);
static_assert(StoryHeapAreas::large + StoryHeapAreas::large_size == StoryHeapAreas::size);
static_assert(story_heap_large == 0x2C530C && story_read_done == 0x2C5320);
static_assert(StoryHeapState::read_done + 4 <= StoryHeapState::size);
// Character n's progress entry and the save block's last piece.
static_assert(StoryProgress::image_events + kStoryCharacters * StoryProgress::image_events_entry == StoryProgress::size);
static_assert(StorySaveBlock::progress + StoryProgress::size == StorySaveBlock::flags);
static_assert(StorySaveBlock::character_states + kStoryCharacters * StoryCharacterState::size == StorySaveBlock::mail);
static_assert(StoryScheduleEntry::copied + 17 * 2 == StoryScheduleEntry::size);
static_assert(StoryCharacterState::event_id_alt + 2 <= StoryCharacterState::seen_bits);
// The sibling name of ResetPlayer1D28 is the step record's address.
static_assert(story_module_load_address + StoryStep::offset == 0x091C1D28);
