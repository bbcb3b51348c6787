// The duel-record screen's logic: start-up with its pool, the database and
// texture loading with its load flags, the state steps, tab and scroll input,
// and the rows of the three tabs with the completion percentage.
#include "swaps/duelrecord/duelrecord.h"

namespace {

constexpr u32 kNidCreateHeap = 0x1856E536, kNidSortSlots = 0x1B00FB95, kNidFlag = 0xE4D6C77A,
              kNidCharacterState = 0x4F570B2C, kNidDuelists = 0x61AE6357;
constexpr u32 kNidTextStyle = 0xC9D9E989, kNidTextLayout = 0x4AA58320, kNidJapanese = 0x33ED567B,
              kNidWestern = 0xD853F15C, kNidScreenReady = 0x13A4081A;
// Module offsets of the read-completion callback and the slot comparator. They equal the offsets
// OnDatabaseLoaded and CompareTextureSlots are registered at below, so the game's async read and
// its sort call back into those natives.
constexpr u32 kOnDatabaseLoaded = 0x574, kCompareSlots = 0x604;
// Registered functions Update calls: through their module offsets, so that a
// hook, verify mode or the original of an unchosen one sees the call.
constexpr u32 kUnload = 0x204, kLoadStep = 0x2F0, kBuildRows = 0x20B0, kHandleInput = 0x26BC;
// And the ones Init, LoadStep, Unload and the texture lookup call.
constexpr u32 kInitTextureSlots = 0x28C, kFreeDatabase = 0x398, kStartDatabaseLoad = 0x3D8;
// The pool size is 0x200000 bytes (2 MiB). Init creates the pool and a heap inside its block only
// when it is given no heap.
constexpr u32 kPoolSize = 0x200000, kPoolPartition = 2;
// Sounds played on leaving the screen, on changing tab, and on a scroll that moves.
constexpr u32 kSoundLeave = 25108, kSoundTab = 25115, kSoundScroll = 25106;
// Bits of the pad's fresh and repeat words. Circle or Cross leaves the screen, Left or L goes to
// the previous tab, and Right, R or Square goes to the next one.
constexpr u32 kPadCircle = 0x2000, kPadCross = 0x4000, kPadLeft = 0x80, kPadL = 0x100, kPadRight = 0x20, kPadR = 0x200,
              kPadSquare = 0x8000, kPadUp = 0x10, kPadDown = 0x40;
// max_scroll sums row heights from the bottom until they exceed this many units.
constexpr u32 kVisibleUnits = 9;
// Wrap widths given to the height measure. Rows that show a value beside the label get the narrow
// one; label-only rows get the wide one.
constexpr u32 kNarrowWidth = 330 * 64, kWideWidth = 408 * 64;
// Tab 0 has no entry here: it uses kSaveNew instead.
constexpr u32 kSaveMarks[3] = {0, 204, 288};  // per tab: the save's marks of tabs 1 and 2
constexpr u32 kSaveNew = 160;
// A mark of 0 means the entry is not achieved and gets no row. A new mark becomes seen once the
// rows are built, so "new" shows on one visit only.
constexpr u32 kMarkNew = 1, kMarkSeen = 2;

// Stored as 16 bits in the state block and stepped once per Update call.
enum State : u32 { kLoading = 0, kFadingIn = 1, kInput = 2, kFadingOut = 3, kLeaving = 4 };

u32 state_addr(const SwapCtx* ctx, u32 field) { return duelrecord_state(ctx, field); }
u8 load_flags(const SwapCtx* ctx) { return guest_read8(state_addr(ctx, DuelRecordState::load_flags)); }
void set_load_flags(const SwapCtx* ctx, u32 v) { guest_write8(state_addr(ctx, DuelRecordState::load_flags), static_cast<u8>(v)); }
u32 heap(const SwapCtx* ctx) { return guest_read32(state_addr(ctx, DuelRecordState::heap)); }
void set_state(const SwapCtx* ctx, u32 s) { guest_write16(state_addr(ctx, DuelRecordState::state), static_cast<u16>(s)); }
// Only bit 0 of the game's result is tested.
bool fade_done(SwapCtx* ctx) { return game_nid(ctx, kNidFadeDone) & 1; }

// --- database and textures ---

void duelrecord_init_texture_slots(SwapCtx* ctx) {
  // Bit 0 of the load flags lets the next LoadStep start a read. Init reaches this function
  // through its registered offset.
  set_load_flags(ctx, 1);
  // The slots are sorted with the comparator at 0x604, which orders them by their leading 16-bit
  // id. find_entry_index needs that ascending order for its binary search.
  game_nid(ctx, kNidSortSlots, swap_mod(ctx, DuelRecordData::texture_slots), DuelRecordData::slot_count,
           DuelRecordData::slot_size, swap_mod(ctx, kCompareSlots));
}

// The buffer is stored at once: later calls return it while the game still fills it.
u32 duelrecord_start_database_load(SwapCtx* ctx) {
  const u32 db_word = state_addr(ctx, DuelRecordState::database);
  if (const u32 db = guest_read32(db_word)) return db;
  // A clear bit 0 means a read was already started and has not yet completed, so nothing new is
  // started.
  if (!(load_flags(ctx) & 1)) return 0;
  // Clearing bit 0 before the read stops a second read. OnDatabaseLoaded sets the bit again when
  // the read ends.
  set_load_flags(ctx, load_flags(ctx) & ~1u);
  const u32 name = swap_mod(ctx, DuelRecordData::database_name);
  const u32 size = game_nid(ctx, kNidFileSize, 3, name);
  const u32 buffer = game_nid(ctx, kNidAlloc, heap(ctx), size);
  guest_write32(db_word, buffer);
  game_nid(ctx, kNidReadAsync, 3, name, buffer, size, swap_mod(ctx, kOnDatabaseLoaded), buffer);
  return 0;
}

// Trace of the flags: Init leaves 1, so this step starts the load and StartDatabaseLoad leaves 0.
// Later steps see bit 0 clear and return 0. A successful read makes the flags 3, so the next step
// resets them to 1 and returns 1, which lets Update build the rows. When the database word is
// already set, StartDatabaseLoad returns it, and 2 is added here instead.
u32 duelrecord_load_step(SwapCtx* ctx) {
  const u32 flags = load_flags(ctx);
  if (!(flags & 1)) return 0;
  if (flags > 1) {
    set_load_flags(ctx, 1);
    return 1;
  }
  if (game_rel(ctx, kStartDatabaseLoad)) set_load_flags(ctx, load_flags(ctx) + 2);
  return 0;
}

void duelrecord_free_database(SwapCtx* ctx) {
  const u32 db_word = state_addr(ctx, DuelRecordState::database);
  if (const u32 db = guest_read32(db_word)) game_nid(ctx, kNidFree, heap(ctx), db);
  // The word is zeroed even when nothing was freed, so a later StartDatabaseLoad allocates and
  // reads afresh.
  guest_write32(db_word, 0);
}

// --- rows ---

// Rows of (h + 64) / d units, h the wrapped height of the entry's label.
u32 entry_height(SwapCtx* ctx, u32 width, u32 tab, u32 entry, s32 d) {
  const u32 label = duelrecord_call_label_index(ctx, tab, entry);
  const u32 text = game_nid(ctx, kNidMessage, duelrecord_get_texture(ctx, kTexMessages), label);
  const s32 h = static_cast<s32>(game_nid(ctx, kNidWrapHeight, width, text));
  // A zero line height would divide by zero, so the row height is 0 instead.
  if (d == 0) return 0;
  // Example: with h 28 and d 14, (28 + 64) / 14 gives 6 units, which are then kept within the
  // height bits.
  return static_cast<u32>(guest_div(guest_add(h, 64), d)) & DuelRecordRow::kHeightMask;
}

void put_row(u32 row, u32 entry, u32 position, u32 flags, s32 value, u32 height) {
  guest_write16(row + DuelRecordRow::entry, static_cast<u16>(entry));
  guest_write16(row + DuelRecordRow::position, static_cast<u16>(position));
  guest_write8(row + DuelRecordRow::flags, static_cast<u8>(flags));
  guest_write32(row + DuelRecordRow::value, static_cast<u32>(value));
  // Bits of the height byte outside kHeightMask are kept; the caller passes a height that is
  // already masked.
  guest_write8(row + DuelRecordRow::height,
               static_cast<u8>((guest_read8(row + DuelRecordRow::height) & ~DuelRecordRow::kHeightMask) | height));
}

// The rows are zeroed. When allocation fails, 0 is returned, and the tab builders then make no
// rows and store a count of 0.
u32 alloc_rows(SwapCtx* ctx, u32 count) {
  const u32 rows = game_nid(ctx, kNidAlloc, heap(ctx), count * DuelRecordRow::size);
  if (rows) guest_zero(rows, count * DuelRecordRow::size);
  return rows;
}

void store_tab(const SwapCtx* ctx, u32 tab, u32 rows, u32 count) {
  // Row pointers are 4 bytes per tab and counts are 2 bytes per tab.
  guest_write32(state_addr(ctx, DuelRecordState::rows + 4 * tab), rows);
  guest_write16(state_addr(ctx, DuelRecordState::row_count + 2 * tab), static_cast<u16>(count));
}

// Bit 0 of an entry's table word marks the entry as present. duelrecord_label_index takes the
// label from the bits above it.
bool entry_exists(const SwapCtx* ctx, u32 tab, u32 i) { return guest_read16(swap_mod(ctx, kTabTables[tab]) + 2 * i) & 1; }

// Counts of present and achieved entries across all tabs, used for the completion percentage.
struct Tally {
  u32 existing = 0, achieved = 0;
};

// Each present entry gets a row showing the save's 32-bit word i. Its "new" byte at offset 160 + i
// is cleared once it has been read.
void build_records_tab(SwapCtx* ctx, u32 save, s32 d, Tally& t) {
  const u32 rows = alloc_rows(ctx, kTabEntries[0]);
  u32 n = 0;
  for (u32 i = 0; i < kTabEntries[0] && rows; ++i) {
    if (!entry_exists(ctx, 0, i)) continue;
    const u32 mark = save + kSaveNew + i;
    const u32 is_new = guest_read8(mark) & 1;
    if (is_new) guest_write8(mark, 0);
    put_row(rows + DuelRecordRow::size * n, i, n, is_new | DuelRecordRow::kValueShown, guest_read_s32(save + 4 * i),
            entry_height(ctx, kNarrowWidth, 0, i, d));
    ++n;
  }
  // Tab 0 adds the same count to both tallies, so it always counts as complete.
  t.existing += n;
  t.achieved += n;
  store_tab(ctx, 0, rows, n);
}

// Tab 1's first three entries show a value: characters in state 3, the
// duelists' count, and the challenges achieved.
s32 tab1_value(SwapCtx* ctx, u32 entry) {
  if (entry == 0) {
    s32 n = 0;
    // This loops over ids 2 to 151 inclusive, 150 ids in all.
    for (u32 j = 2; j <= 151; ++j) n += game_nid(ctx, kNidCharacterState, j) == 3 ? 1 : 0;
    return n;
  }
  if (entry == 1) return static_cast<s32>(game_nid(ctx, kNidDuelists));
  // Entry 2 reads tab 2's row count, so tab 2 must be built before tab 1.
  return static_cast<s32>(duelrecord_row_count(ctx, 2));
}

// Rows are made only for marked entries, while position counts every present entry. Example: if
// entries 0 to 3 are present with marks 1, 0, 2, 1, then rows are made for entries 0, 2 and 3 at
// positions 0, 2 and 3. The row count is 3, and the tab adds 4 present and 3 achieved.
void build_marked_tab(SwapCtx* ctx, u32 tab, u32 save, s32 d, Tally& t) {
  const u32 rows = alloc_rows(ctx, kTabEntries[tab]);
  u32 n = 0, position = 0;
  for (u32 i = 0; i < kTabEntries[tab] && rows; ++i) {
    if (!entry_exists(ctx, tab, i)) continue;
    ++t.existing;
    const u32 at = position++;
    const u32 mark = save + kSaveMarks[tab] + i;
    const u8 m = guest_read8(mark);
    if (!m) continue;
    // The row's kNew flag comes from m, which was read before this write.
    if (m == kMarkNew) guest_write8(mark, kMarkSeen);
    const bool valued = tab == 1 && i <= 2;
    const s32 value = valued ? tab1_value(ctx, i) : 0;
    put_row(rows + DuelRecordRow::size * n, i, at, (m == kMarkNew ? DuelRecordRow::kNew : 0) | (valued ? DuelRecordRow::kValueShown : 0),
            value, entry_height(ctx, valued ? kNarrowWidth : kWideWidth, tab, i, d));
    ++n;
    ++t.achieved;
  }
  store_tab(ctx, tab, rows, n);
}

void duelrecord_build_rows(SwapCtx* ctx) {
  const u32 save = game_nid(ctx, kNidSave);
  guest_write32(state_addr(ctx, DuelRecordState::save), save);
  game_nid(ctx, kNidFont, 14, 14);
  const s32 d = static_cast<s32>(game_nid(ctx, kNidLineHeight));
  Tally t;
  build_records_tab(ctx, save, d, t);
  // Tab 2 is built before tab 1 so that tab1_value's entry 2 sees tab 2's finished count.
  build_marked_tab(ctx, 2, save, d, t);
  build_marked_tab(ctx, 1, save, d, t);
  // A third tab appears only when game flag 7 is set.
  const u32 tabs = game_nid(ctx, kNidFlag, 7) ? 3 : 2;
  const u32 tab_byte = state_addr(ctx, DuelRecordState::tabs);
  // The tab count goes in the high nibble; the low nibble, the current tab, is kept.
  guest_write8(tab_byte, static_cast<u8>((guest_read8(tab_byte) & 0x0F) | tabs << 4));
  // Integer percent. Example: 40 present and 30 achieved gives 75. With no present entries it is
  // 0.
  guest_write8(state_addr(ctx, DuelRecordState::percentage), static_cast<u8>(t.existing ? t.achieved * 100 / t.existing : 0));
}

// --- input and states ---

void play(SwapCtx* ctx, u32 sound) { game_nid(ctx, kNidSound, sound); }

bool change_tab(SwapCtx* ctx, u32 fresh) {
  // When both directions are pressed, left wins.
  const bool left = fresh & (kPadLeft | kPadL), right = fresh & (kPadRight | kPadR | kPadSquare);
  if (!left && !right) return false;
  const u32 byte = state_addr(ctx, DuelRecordState::tabs);
  const u32 n = guest_read8(byte) >> 4, t = guest_read8(byte) & 0xF;
  if (n == 0)
    guest_write8(byte, 0);
  else
    guest_write8(byte, static_cast<u8>(n << 4 | (left ? (t + n - 1) % n : (t + 1) % n)));
  play(ctx, kSoundTab);
  return true;
}

// A held direction moves one row per repeat. Wrapping past the top or bottom happens only on a
// fresh press, so holding a direction stops at the end of the list.
void scroll(SwapCtx* ctx, u32 fresh, u32 repeat) {
  const u32 tab = duelrecord_current_tab(ctx);
  const u32 first_addr = state_addr(ctx, DuelRecordState::first_row + 2 * tab);
  const u32 first = guest_read16(first_addr), max = duelrecord_call_max_scroll(ctx, tab);
  u32 next = first;
  // Up wins when both are held: Down is ignored while Up is down.
  if (repeat & kPadUp) {
    if (first > 0)
      next = first - 1;
    else if ((fresh & kPadUp) && max > 0)
      next = max;
  } else if (repeat & kPadDown) {
    if (first < max)
      next = first + 1;
    else if ((fresh & kPadDown) && max > 0)
      next = 0;
  }
  if (next == first) return;
  guest_write16(first_addr, static_cast<u16>(next));
  play(ctx, kSoundScroll);
}

void duelrecord_handle_input(SwapCtx* ctx) {
  // Without a pad, both words are 0 and nothing happens this frame.
  const u32 pad = game_nid(ctx, kNidPad);
  const u32 fresh = pad ? guest_read32(pad + 4) : 0, repeat = pad ? guest_read32(pad + 12) : 0;
  // Leaving starts a fade to black and the state 3 wait. Update unloads once the fade ends.
  if (fresh & (kPadCircle | kPadCross)) {
    game_nid(ctx, kNidFadeOut, 1, kBlack, 16);
    set_state(ctx, kFadingOut);
    return play(ctx, kSoundLeave);
  }
  // A frame that changes the tab does not scroll: the new tab opens where it was left.
  if (!change_tab(ctx, fresh)) scroll(ctx, fresh, repeat);
}

// The database and the rows are freed from the heap before the pool is freed, because the heap
// lives in the pool's block when Init created one. The return of 1 is what Update passes back in
// the leaving state.
u32 duelrecord_unload(SwapCtx* ctx) {
  game_rel(ctx, kFreeDatabase);
  for (u32 tab = 0; tab < 3; ++tab)
    if (const u32 rows = duelrecord_rows(ctx, tab)) game_nid(ctx, kNidFree, heap(ctx), rows);
  duel_free_pool(ctx, state_addr(ctx, DuelRecordState::pool), state_addr(ctx, DuelRecordState::block));
  return 1;
}

// Returns 0 every frame until the leaving state, which returns Unload's result.
u32 duelrecord_update(SwapCtx* ctx) {
  switch (guest_read16(state_addr(ctx, DuelRecordState::state))) {
    case kLoading:
      if (!game_rel(ctx, kLoadStep)) break;
      // The rows are built before the fade-in starts, so the first visible frame already has its
      // rows.
      game_rel(ctx, kBuildRows);
      set_state(ctx, kFadingIn);
      game_nid(ctx, kNidFadeIn, 1, kBlack, 16);
      game_nid(ctx, kNidScreenReady);
      break;
    case kFadingIn:
      if (fade_done(ctx)) set_state(ctx, kInput);
      break;
    case kInput: game_rel(ctx, kHandleInput); break;
    case kFadingOut:
      if (fade_done(ctx)) set_state(ctx, kLeaving);
      break;
    case kLeaving: return game_rel(ctx, kUnload);
    default: break;
  }
  return 0;
}

void duelrecord_init(SwapCtx* ctx, u32 given_heap) {
  guest_zero(state_addr(ctx, 0), DuelRecordState::cleared_bytes);
  guest_write32(state_addr(ctx, DuelRecordState::cleared), 0);
  u32 h = given_heap;
  // When a heap is given, no pool is created and the pool word is not written here.
  if (!h) {
    const u32 pool = game_import(ctx, "sceKernelCreateFpl", swap_mod(ctx, DuelRecordData::pool_name), kPoolPartition, 0,
                                 kPoolSize, 1);
    guest_write32(state_addr(ctx, DuelRecordState::pool), pool);
    game_import(ctx, "sceKernelAllocateFpl", pool, state_addr(ctx, DuelRecordState::block));
    h = game_nid(ctx, kNidCreateHeap, guest_read32(state_addr(ctx, DuelRecordState::block)), kPoolSize);
  }
  guest_write32(state_addr(ctx, DuelRecordState::heap), h);
  game_import(ctx, "sceKernelChangeCurrentThreadAttr", 0, 0x4000);
  game_rel(ctx, kInitTextureSlots);
  game_nid(ctx, kNidTextStyle, 1);
  game_nid(ctx, kNidTextLayout, 1);
  const u32 language = game_nid(ctx, kNidLanguage);
  // Language 0 turns on the Japanese setting; any other language turns on the Western one.
  game_nid(ctx, kNidJapanese, language == 0 ? 1 : 0);
  game_nid(ctx, kNidWestern, language != 0 ? 1 : 0);
}

// --- natives ---

void native_no_op(SwapCtx* ctx) { swap_ret(ctx, 0); }
void native_init(SwapCtx* ctx) { duelrecord_init(ctx, swap_arg(ctx, 0)); }
void native_update(SwapCtx* ctx) { swap_ret(ctx, duelrecord_update(ctx)); }
void native_unload(SwapCtx* ctx) { swap_ret(ctx, duelrecord_unload(ctx)); }
void native_init_texture_slots(SwapCtx* ctx) { duelrecord_init_texture_slots(ctx); }
void native_load_step(SwapCtx* ctx) { swap_ret(ctx, duelrecord_load_step(ctx)); }
void native_free_database(SwapCtx* ctx) { duelrecord_free_database(ctx); }
void native_start_database_load(SwapCtx* ctx) { swap_ret(ctx, duelrecord_start_database_load(ctx)); }
void native_get_texture(SwapCtx* ctx) { swap_ret(ctx, duelrecord_get_texture(ctx, swap_arg(ctx, 0))); }
void native_on_database_loaded(SwapCtx* ctx) {
  const u32 buffer = swap_arg(ctx, 0);
  const s32 result = static_cast<s32>(swap_arg(ctx, 1));
  if (result > 0 && buffer) game_nid(ctx, kNidRegisterArchive, 0, buffer);
  const u32 flags = load_flags(ctx);
  // On success the flags are rounded down to even, raised by 2, and given bit 0. For example, 0
  // becomes 3, which the next LoadStep takes as done. On failure only bit 0 is set, so LoadStep
  // tries again.
  set_load_flags(ctx, result > 0 ? ((flags / 2) * 2 + 2) | 1 : flags | 1);
  swap_ret(ctx, result > 0 ? 1 : 0);
}
void native_compare_texture_slots(SwapCtx* ctx) {
  const s32 a = guest_read16(swap_arg(ctx, 0)), b = guest_read16(swap_arg(ctx, 1));
  // The sign of the difference orders the slots by ascending leading 16-bit id.
  swap_ret(ctx, static_cast<u32>(a - b));
}
void native_find_entry_index(SwapCtx* ctx) {
  swap_ret(ctx, static_cast<u32>(find_entry_index(swap_arg(ctx, 0), swap_arg(ctx, 1), static_cast<s32>(swap_arg(ctx, 2)),
                                                  static_cast<s32>(swap_arg(ctx, 3)))));
}
void native_build_rows(SwapCtx* ctx) { duelrecord_build_rows(ctx); }
void native_handle_input(SwapCtx* ctx) { duelrecord_handle_input(ctx); }
void native_label_index(SwapCtx* ctx) { swap_ret(ctx, duelrecord_label_index(ctx, swap_arg(ctx, 0), swap_arg(ctx, 1))); }
void native_max_scroll(SwapCtx* ctx) { swap_ret(ctx, duelrecord_max_scroll(ctx, swap_arg(ctx, 0))); }

void swaps_init_duelrecord() {
  duelrecord_register("libduelrecord.NoOp", 0x0, native_no_op, 1);
  duelrecord_register("libduelrecord.Init", 0x8, native_init);
  duelrecord_register("libduelrecord.Update", 0xFC, native_update);
  duelrecord_register("libduelrecord.Unload", kUnload, native_unload);
  duelrecord_register("libduelrecord.InitTextureSlots", kInitTextureSlots, native_init_texture_slots);
  duelrecord_register("libduelrecord.LoadStep", kLoadStep, native_load_step);
  duelrecord_register("libduelrecord.FreeDatabase", kFreeDatabase, native_free_database);
  // A second entry point into the same routine is sent to the same native.
  duelrecord_register("libduelrecord.FreeDatabaseBody", 0x3A0, native_free_database);
  duelrecord_register("libduelrecord.StartDatabaseLoad", kStartDatabaseLoad, native_start_database_load);
  duelrecord_register("libduelrecord.GetTexture", 0x488, native_get_texture);
  duelrecord_register("libduelrecord.OnDatabaseLoaded", 0x574, native_on_database_loaded);
  duelrecord_register("libduelrecord.CompareTextureSlots", 0x604, native_compare_texture_slots, 1);
  duelrecord_register("libduelrecord.FindEntryIndex", 0x614, native_find_entry_index, 1);
}
HM_STARTUP(swaps_init_duelrecord);

void swaps_init_duelrecord_input() {
  duelrecord_register("libduelrecord.BuildRows", kBuildRows, native_build_rows);
  duelrecord_register("libduelrecord.HandleInput", kHandleInput, native_handle_input);
  duelrecord_register("libduelrecord.LabelIndex", kDuelRecordLabelIndex, native_label_index, 1);
  duelrecord_register("libduelrecord.MaxScrollPosition", kDuelRecordMaxScroll, native_max_scroll, 1);
}
HM_STARTUP(swaps_init_duelrecord_input);

}  // namespace

void duelrecord_register(const char* name, u32 offset, SwapNative native, u8 verify, SwapCollector collector) {
  duel_swap_register(kDuelRecordModule, name, offset, native, verify, collector);
}

void duel_free_pool(SwapCtx* ctx, u32 pool_word, u32 block_word) {
  const s32 pool = guest_read_s32(pool_word);
  // A pool id of 0 or below means no pool is held, so nothing is freed.
  if (pool <= 0) return;
  game_import(ctx, "sceKernelFreeFpl", pool, guest_read32(block_word));
  game_import(ctx, "sceKernelDeleteFpl", pool);
}

// Binary search over 16-bit keys that must be in ascending order, with the stride rounded down to
// an even value. Returns the index, or -1 when the key is absent. With a count of 0, hi is -1 and
// the loop does not run.
s32 find_entry_index(u32 key, u32 table, s32 count, s32 stride) {
  const u32 step = static_cast<u32>(stride) & ~1u;
  key &= 0xFFFF;
  s32 lo = 0, hi = guest_sub(count, 1);
  while (lo <= hi) {
    const s32 mid = lo + (hi - lo) / 2;
    const u32 k = guest_read16(table + static_cast<u32>(mid) * step);
    if (k == key) return mid;
    if (k < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

u32 duelrecord_label_index(const SwapCtx* ctx, u32 tab, u32 entry) {
  // An out-of-range tab or entry gives label 0.
  if (tab > 2 || entry >= kTabLabelCounts[tab]) return 0;
  return guest_read16(swap_mod(ctx, kTabTables[tab]) + 2 * entry) >> 1;
}

// Walks the rows from the last one upward and returns the first top row at which the rows below it
// overflow the view. Example: for 6 rows whose heights from the bottom are 3, 3, 3, 2, the sums
// are 3, 6, 9, 11. Because 11 exceeds 9 at i 2, the result is 3. If all the rows fit, the result
// is 0.
u32 duelrecord_max_scroll(const SwapCtx* ctx, u32 tab) {
  if (tab > 2) return 0;
  const u32 rows = duelrecord_rows(ctx, tab);
  u32 sum = 0;
  for (u32 i = duelrecord_row_count(ctx, tab); i-- > 0;) {
    sum += duelrecord_row_height(rows + DuelRecordRow::size * i);
    if (sum > kVisibleUnits) return i + 1;
  }
  return 0;
}

// A cached handle in the slot is returned as is. Otherwise the database must be available, and the
// resource is loaded by a name formatted from the slot's format and the current language's letter.
// The handle is then cached in the slot. An unknown id or no database gives 0.
u32 duel_resource_by_id(SwapCtx* ctx, u32 id, u32 table, s32 count, u32 (*database)(SwapCtx*), u32 letters) {
  const s32 i = find_entry_index(id, table, count, DuelRecordData::slot_size);
  if (i < 0) return 0;
  const u32 slot = table + DuelRecordData::slot_size * static_cast<u32>(i);
  if (const u32 handle = guest_read32(slot + DuelRecordData::slot_handle)) return handle;
  const u32 db = database(ctx);
  if (!db) return 0;
  const u32 letter = guest_read8(letters + game_nid(ctx, kNidLanguage));
  GuestScratch name(ctx, 256);
  game_import(ctx, "sprintf", name.addr, guest_read32(slot + DuelRecordData::slot_format), letter);
  const u32 handle = game_nid(ctx, kNidLoadResource, db, name.addr);
  guest_write32(slot + DuelRecordData::slot_handle, handle);
  return handle;
}

namespace {
// Goes through the registered offset rather than calling the function directly.
u32 call_start_database_load(SwapCtx* ctx) { return game_rel(ctx, kStartDatabaseLoad); }
}  // namespace

u32 duelrecord_get_texture(SwapCtx* ctx, u32 id) {
  return duel_resource_by_id(ctx, id, swap_mod(ctx, DuelRecordData::texture_slots), DuelRecordData::slot_count,
                             call_start_database_load, swap_mod(ctx, DuelRecordData::letters));
}
