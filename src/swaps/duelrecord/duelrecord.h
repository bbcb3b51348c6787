// The duel-record screen ("libduelrecord_08EEB400"): its state in the module's
// data, its rows, and what its logic and drawing share. It draws with the
// result screen's vocabulary (duel_mgr.h): the same list set-up, arrow and
// collector ranges.
#pragma once

#include "swaps/duel_mgr/duel_mgr.h"

inline constexpr const char* kDuelRecordModule = "libduelrecord_08EEB400";

// DuelRecordState at base + 0x6800.
struct DuelRecordState {
  static constexpr u32 offset = 0x6800;
  static constexpr u32 state = 0, tabs = 4, percentage = 5, first_row = 6, row_count = 12, rows = 20, save = 32,
                       heap = 36, pool = 40, block = 44, cleared = 48, database = 52, load_flags = 64;
  static constexpr u32 cleared_bytes = 48;
};

// DuelRecordRow, 16 bytes.
struct DuelRecordRow {
  static constexpr u32 size = 16;
  static constexpr u32 entry = 0, position = 2, flags = 4, value = 8, height = 12;
  static constexpr u32 kNew = 0x01, kValueShown = 0x02, kHeightMask = 0x3F;
};

// Module data (base + offset).
struct DuelRecordData {
  static constexpr u32 pool_name = 0x6590, texture_slots = 0x65BC, database_name = 0x65E0, letters = 0x65F8,
                       percent_unit = 0x6600, separator = 0x6604;
  static constexpr u32 slot_size = 12, slot_count = 3, slot_id = 0, slot_handle = 4, slot_format = 8;
};
// Tab tables: u16 per entry, bit 0 the entry exists, bits 1-15 its message.
inline constexpr u32 kTabTables[3] = {0x6608, 0x6658, 0x6700};
inline constexpr u32 kTabEntries[3] = {40, 83, 118};
inline constexpr u32 kTabLabelCounts[3] = {40, 83, 117};  // the last tab-2 entry has no label

enum DuelRecordTexture : u32 { kTexTabs = 4098, kTexSheet = 4099, kTexMessages = 4128 };

inline u32 duelrecord_state(const SwapCtx* ctx, u32 field = 0) {
  return swap_mod(ctx, DuelRecordState::offset + field);
}
inline u32 duelrecord_current_tab(const SwapCtx* ctx) { return guest_read8(duelrecord_state(ctx, DuelRecordState::tabs)) & 0xF; }
inline u32 duelrecord_rows(const SwapCtx* ctx, u32 tab) {
  return guest_read32(duelrecord_state(ctx, DuelRecordState::rows + 4 * tab));
}
inline u32 duelrecord_row_count(const SwapCtx* ctx, u32 tab) {
  return guest_read16(duelrecord_state(ctx, DuelRecordState::row_count + 2 * tab));
}
inline u32 duelrecord_row_height(u32 row) { return guest_read8(row + DuelRecordRow::height) & DuelRecordRow::kHeightMask; }

// Binary search for a u16 key among count records of stride bytes (rounded
// down to even) sorted by a leading u16: the record's index, or -1.
s32 find_entry_index(u32 key, u32 table, s32 count, s32 stride);

// A resource of a sorted 12-byte table {u16 id, u32 handle at +4, u32 name
// format at +8}: the cached handle, else loaded from the database under the
// name formatted with the language's letter, and cached. 0 for an id not in
// the table or while the database is not there.
u32 duel_resource_by_id(SwapCtx* ctx, u32 id, u32 table, s32 count, u32 (*database)(SwapCtx*), u32 letters);

// Message number of entry e of tab t; 0 for a tab above 2 or an entry past the count.
u32 duelrecord_label_index(const SwapCtx* ctx, u32 tab, u32 entry);
// The largest first row of a tab: the rows from it to the last fill 9 units.
u32 duelrecord_max_scroll(const SwapCtx* ctx, u32 tab);
// Both are registered (LabelIndex, MaxScrollPosition): the logic and the
// drawing call them through their module offsets, so that a hook, verify mode
// or the original of an unchosen one sees the call.
inline constexpr u32 kDuelRecordLabelIndex = 0x28E0, kDuelRecordMaxScroll = 0x299C;
inline u32 duelrecord_call_label_index(SwapCtx* ctx, u32 tab, u32 entry) {
  return game_rel(ctx, kDuelRecordLabelIndex, tab, entry);
}
inline u32 duelrecord_call_max_scroll(SwapCtx* ctx, u32 tab) { return game_rel(ctx, kDuelRecordMaxScroll, tab); }
// Texture handle by id, loaded on first use; 0 while it cannot be had.
u32 duelrecord_get_texture(SwapCtx* ctx, u32 id);
// The digits of a number inside the caller's text batch, the first at x.
void duelrecord_draw_number(SwapCtx* ctx, s32 x, s32 y, s32 value, s32 count, s32 step, u32 pad);

// Gives a fixed pool back through the module's imports when the uid word is above 0.
void duel_free_pool(SwapCtx* ctx, u32 pool_word, u32 block_word);

// Registers one libduelrecord swap.
void duelrecord_register(const char* name, u32 offset, SwapNative native, u8 verify = 0,
                         SwapCollector collector = nullptr);
