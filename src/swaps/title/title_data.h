// The title module's data: unlike the field and story modules it keeps its
// state at fixed guest addresses (a work area the flow start clears, and a few
// records after it); only the tables of its module image and the function
// addresses it stores move with the module base.
//
//   const u32 phase = guest_read16(TitleScreenState::addr + TitleScreenState::phase);
//   const u32 name = swap_mod(ctx, TitleImage::image_names + 64 * index);
//
// Things to keep in mind:
// - Fields of a record are named offsets; the record's address is `addr`.
// - Several stores of the game's code span two fields at an address that is
//   not aligned to their width; the guest accessors copy bytes, so they stay
//   single stores here too.
// - The PC additions keep their state in the host variables at the end, not in
//   guest memory.
#pragma once

#include <cstring>

#include "swaps/game_calls.h"

inline constexpr const char* kTitleModule = "libtitle";

// The title module's load address on the sibling disc (the story module's too).
inline constexpr u32 title_module_load_address = 0x08EFCA00;

// --- fixed guest addresses ---

// The title heap's memory, handed to the heap call at the flow start; it ends
// where the work area begins.
inline constexpr u32 kTitleHeapArea = 0x08F29730, kTitleHeapAreaSize = 0xC00000;
// Everything from here to 0x09B2CBF7; cleared when the flow starts.
inline constexpr u32 kTitleWorkArea = 0x09B29730, kTitleWorkAreaSize = 13512;
static_assert(kTitleHeapArea + kTitleHeapAreaSize == kTitleWorkArea);
static_assert(kTitleWorkArea + kTitleWorkAreaSize - 1 == 0x09B2CBF7);

// The screen state machine. Requests: 4095 none, 4094 the current value + 1.
struct TitleScreenState {
  static constexpr u32 addr = 0x09B29730, size = 36;
  static constexpr u32 frame_count = 0x00, screen_time = 0x04, screen = 0x08, next_screen = 0x0A, step = 0x0C,
                       next_step = 0x0E, substep = 0x10, next_substep = 0x12, mode = 0x14, next_mode = 0x16,
                       list_choice = 0x18, list_flags = 0x1A, last_screen = 0x1C, last_step = 0x1E, phase = 0x20;
};
inline constexpr u16 kTitleNoRequest = 4095, kTitleNextValue = 4094;
enum TitlePhase : u16 { kTitlePhaseIdle = 0, kTitlePhaseFading = 1, kTitlePhaseDue = 2 };

inline constexpr u32 title_heap = 0x09B29754;  // u32 heap handle

struct TitleStartArgs {
  static constexpr u32 addr = 0x09B29758, size = 8;
  static constexpr u32 kind = 0x0, origin = 0x2, extra = 0x6;
};
inline constexpr u32 title_pad = 0x09B29760;        // u32 pad record address, stored every tick
inline constexpr u32 title_logo_skip = 0x09B2976C;  // u32
inline constexpr u32 title_tint = 0x09B29770;       // two u32 colours; the first is what TitleColourFade fades

struct TitleColourFade {
  static constexpr u32 addr = 0x09B29780, size = 18;
  static constexpr u32 colour_word = 0x00, start = 0x04, end = 0x08, steps = 0x0C, done = 0x0E, active = 0x10;
};

// u32 animation handle per slot number, 0 = empty.
struct TitleSlots {
  static constexpr u32 addr = 0x09B297D0, count = 66, size = 4 * count;
};
inline constexpr u32 title_slot(u32 slot) { return TitleSlots::addr + 4 * slot; }
static_assert(title_slot(13) == 0x09B29804);

// Three window records: the message window, window 1, the opening screen's window.
struct TitleWindow {
  static constexpr u32 size = 288;
  static constexpr u32 x = 88, y = 90, width = 108, height = 110, text = 132, heap = 196, flags = 200, state = 233,
                       second_area = 240;
};
struct TitleWindows {
  static constexpr u32 addr = 0x09B298D8, count = 3, size = count * TitleWindow::size;
};
inline constexpr u32 title_window(u32 i) { return TitleWindows::addr + TitleWindow::size * i; }

struct TitlePanelSet {
  static constexpr u32 addr = 0x09B29C38, size = 776;
  static constexpr u32 tabs = 0x00, tab_size = 36, info_box = 0x90, window = 0xBC, style = 0x2FC, x = 0x2FE,
                       y = 0x300, width = 0x302, height = 0x304, tab_count = 0x307;
};
struct TitleInfoBox {
  static constexpr u32 size = 44;
  static constexpr u32 x = 0x02, y = 0x04, width = 0x06, height = 0x08, colour = 0x0C, colour_2 = 0x10,
                       frame_kind = 0x14, selected = 0x18, count = 0x1A, columns = 0x1B, item_x = 0x1C,
                       item_y = 0x1E, item_width = 0x20, item_height = 0x22, text = 0x24, item_function = 0x28;
};
inline constexpr u32 title_list_panel = 0x09B29F44;  // a TitleInfoBox
inline constexpr u32 title_window_style = 0x09B29F9C;
inline constexpr u32 title_list_kind = 0x09B29FA0;
inline constexpr u32 title_column_count = 0x09B29FA4;
inline constexpr u32 title_entries_made = 0x09B29FA9;

// A menu list (the title list, main list, language list and sub lists).
struct TitleList {
  static constexpr u32 size = 124, items = 10;
  static constexpr u32 state = 0x00, after_leave = 0x01, result = 0x02, after_confirm = 0x03, opening = 0x04,
                       confirm_action = 0x05, cancel_action = 0x06, zero = 0x07, count = 0x08, fade_length = 0x0A,
                       fade_delay = 0x0C, fade_frame = 0x0E, fade_end = 0x10, item_words = 0x14,
                       item_extra = 0x34, item_flags = 0x3C, x = 0x46, y = 0x48, width = 0x4A, pitch = 0x4C,
                       colour = 0x4E, second_colour = 0x4F, cursor = 0x50, highlight = 0x51, options = 0x52,
                       mark = 0x53, marked = 0x54, marked_colour = 0x55, row_colour = 0x5C, text_colour = 0x60,
                       cursor_text_colour = 0x64, disabled_row_colour = 0x68, disabled_text_colour = 0x6C,
                       action = 0x70, row_function = 0x78;
};
enum TitleListState : u8 { kListIdle = 0, kListOpening = 1, kListWaiting = 2, kListActive = 3 };
inline constexpr u8 kItemDisabled = 1, kItemSecondColour = 2;
inline constexpr u32 title_list = 0x09B29FAC, title_sub_list = 0x09B2A028;

inline constexpr u32 title_work_block = 0x09B2A0A4, kTitleWorkBlockSize = 4592;
inline constexpr u32 title_deck_cells = 0x09B2AFC4;
inline constexpr u32 title_card_list = 0x09B2B294, kTitleCardListSize = 5392;
inline constexpr u32 title_language = 0x09B2C7A4;         // u32
inline constexpr u32 title_language_choice = 0x09B2C7A8;  // u8
inline constexpr u32 title_list_busy = 0x09B2C7A9;        // u8
inline constexpr u32 title_sound = 0x09B2C7AC;            // u32
// u32 archive address per archive number 0 to 8; 3 to 8 are the languages 0 to 5.
inline constexpr u32 title_archives = 0x09B2C7B0, kTitleArchiveCount = 9, kTitleFirstLanguageArchive = 3;
inline constexpr u32 title_flags = 0x09B2C7D8;  // u8, below
inline constexpr u32 title_loaded_module = 0x09B2C7DC;
inline constexpr u32 title_logo_skippable = 0x09B2C7E0;
inline constexpr u32 title_logo_buffer = 0x09B2C7EC;  // u32, the 5 MiB logo block
inline constexpr u32 title_message_block = 0x09B2C7F0, kTitleMessageBlockSize = 0x402;
inline constexpr u32 title_fade_level = 0x09B2CBF2;  // u16
inline constexpr u32 title_draw_mode = 0x09B2CBF4;   // u16

// title_flags: bits 0-1 blink mode of framed boxes, bit 2 holds every request,
// bit 3 set by a faded screen start, bits 4-5 = 01 while a helper module runs.
inline constexpr u8 kTitleBlinkBits = 0x03, kTitleHold = 0x04, kTitleFadedStart = 0x08;

// The row menu text box, just after the work area.
struct TitleRowMenu {
  static constexpr u32 addr = 0x09B2CBF8, size = 384;
  static constexpr u32 change = 0x000, style = 0x008, layout = 0x054, x = 0x060, y = 0x062, reset = 0x080,
                       text_mode = 0x090, font_size = 0x0A0, text_colour = 0x0A4, value = 0x0A8, font_size_2 = 0x0AC,
                       heap = 0x0CC, arg_x = 0x0D0, arg_2 = 0x0D4, arg_font = 0x0D8, row_count = 0x0DC,
                       box_width = 0x0E0, text = 0x0E4, text_state = 0x0E8, arg_t0 = 0x0EC, arg_t1 = 0x0F0,
                       row_records = 0x0F4, row_size = 24, row_slots = 3, spare = 0x13C, first_char = 0x140,
                       rows = 0x144, rows_size = 20, fine_flag = 0x158, cleared = 0x15C, fx = 0x168, fy = 0x16C,
                       fx_2 = 0x170, fy_2 = 0x174, fx_3 = 0x178, fy_3 = 0x17C;
  // A row record: where it is drawn, its height and which characters it holds.
  static constexpr u32 row_x = 0, row_y = 4, row_zero = 8, row_height = 12, row_first = 16, row_drawn = 20;
};
static_assert(TitleRowMenu::addr + TitleRowMenu::style == 0x09B2CC00);
static_assert(TitleRowMenu::addr + TitleRowMenu::layout == 0x09B2CC4C);
inline constexpr u32 title_options_screen = 0x09B2CD78;  // u32 heap address of a 48-byte record
inline constexpr u32 title_options_block = 0x09B2CF30;   // u32 heap address of a 108-byte record

// --- the module image (read only; module base + offset) ---

struct TitleImage {
  static constexpr u32 mode_functions = 0x27BF8, archive_names = 0x27CF8, slot_descriptors = 0x27F38,
                       image_names = 0x28378, message_records = 0x288FC, image_records = 0x29240,
                       language_marker = 0x2A794, language_flags = 0x2A82C, logo_leave_texts = 0x2A9FC,
                       logo_records = 0x2AA24, list_frame_images = 0x2AA40, duel_characters = 0x2AA50,
                       duel_values = 0x2AA6C, options_images = 0x2AA88, frame_pieces = 0x2AE38;
  static constexpr u32 name_size = 64, message_record_size = 132, image_record_size = 152, image_record_name = 4,
                       frame_piece_size = 22, leave_text_size = 20;
};

// Guest function addresses the replacements store: base + offset.
inline constexpr u32 kTitleDrawTitleItem = 0x76E0, kTitleDrawListLabel = 0xB38, kTitleDrawLanguageRow = 0xB164,
                     kTitleRegisterArchive = 0x4060;

// --- the work area's own checks ---

static_assert(TitleScreenState::addr == kTitleWorkArea);
static_assert(TitleScreenState::addr + TitleScreenState::size == title_heap);
static_assert(TitleSlots::addr + TitleSlots::size == TitleWindows::addr);
static_assert(TitleWindows::addr + TitleWindows::size == TitlePanelSet::addr);
static_assert(TitlePanelSet::window + TitleWindow::size <= TitlePanelSet::style);
static_assert(title_list + TitleList::size == title_sub_list);
static_assert(title_sub_list + TitleList::size == title_work_block);
static_assert(title_work_block + kTitleWorkBlockSize == title_card_list);
static_assert(title_card_list + kTitleCardListSize == title_language);
static_assert(title_message_block + kTitleMessageBlockSize == title_fade_level);
static_assert(title_draw_mode + 2 <= kTitleWorkArea + kTitleWorkAreaSize);
static_assert(TitleRowMenu::addr == kTitleWorkArea + kTitleWorkAreaSize);
static_assert(TitleRowMenu::addr + TitleRowMenu::size == title_options_screen);
static_assert(title_list + TitleList::item_flags + 4 == 0x09B29FEC);  // item 4's flag

// --- helpers ---

// The current language's archive: archive 3 + language.
inline u32 title_current_archive() {
  return guest_read32(title_archives + 4 * (kTitleFirstLanguageArchive + guest_read32(title_language)));
}

// The combined stores of the game's code land at any alignment: the guest
// accessors copy bytes, and a 64-bit store is two words.
inline void title_store64(u32 addr, u64 v) {
  guest_write32(addr, static_cast<u32>(v));
  guest_write32(addr + 4, static_cast<u32>(v >> 32));
}

// One store of a record's defaults: offset, width in bytes (1, 2 or 4), value.
struct TitleStore {
  u32 offset, width, value;
};
inline void title_store(u32 record, const TitleStore& s) {
  if (s.width == 1)
    guest_write8(record + s.offset, static_cast<u8>(s.value));
  else if (s.width == 2)
    guest_write16(record + s.offset, static_cast<u16>(s.value));
  else
    guest_write32(record + s.offset, s.value);
}

inline u16 title_state16(u32 field) { return guest_read16(TitleScreenState::addr + field); }
inline void title_set_state16(u32 field, u32 v) {
  guest_write16(TitleScreenState::addr + field, static_cast<u16>(v));
}

// The collector of every replacement that writes the screen state: its first
// 36 bytes, frame_count to phase and the spare halfword after it.
inline void title_screen_state_writes(SwapCtx*, SwapRanges* ranges) {
  ranges->add(TitleScreenState::addr, TitleScreenState::size);
}

// Registers one libtitle replacement.
inline void title_register(const char* name, u32 offset, SwapNative native, u8 verify = 0,
                           SwapCollector collector = nullptr) {
  SwapRecord r{};
  r.name = name;
  r.module = kTitleModule;
  r.offset = offset;
  r.native = native;
  r.verify = verify;
  r.collector = collector;
  swap_register(r);
}

// --- host state of the PC additions, shared by several title files ---

// The GRAPHICS page of the options screen.
inline u8 title_graphics_page = 0;     // nonzero while screen 17 shows it
inline u8 title_graphics_cursor = 0;   // 1 once an input frame was seen: cursor bar and arrows shown
inline s32 title_graphics_row = 0;     // selected row = graphics option number
inline s32 title_graphics_archive = 0; // archive address saved at entry
inline s32 title_graphics_blink = 0;   // frame counter, 24 bits
// Guest address of the 256-byte prompt of the inline name entry, 0 when none.
inline u32 title_name_prompt = 0;
