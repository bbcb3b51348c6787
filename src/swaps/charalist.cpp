// The character-list module ("libcharalist_08EEB400"): the lists of
// characters the player can pick from, built from the module's character
// table, the game's answers about each character and the database; the
// random pick of Start; the database and its resources.
//
// Everything lies at the module's base (B): the state CS at B + 0xAEA0, the
// character table, the resource table and the per-character data.
#include "swaps/duelrecord/duelrecord.h"

namespace {

constexpr const char* kModule = "libcharalist_08EEB400";

// The state CS, 384 bytes.
struct Cs {
  // The state spans 384 bytes from module base + 0xAEA0; Start clears exactly Cs::size bytes
  // before it writes anything else.
  static constexpr u32 offset = 0xAEA0, size = 384;
  // Field offsets inside the state. counts holds three u16 list lengths at 0x16, 0x18 and 0x1A.
  // lists holds three u32 list addresses at 0x1C, 0x20 and 0x24. heap is the heap that every
  // allocation and release in this module uses. chosen and picture are what ChosenCharacter and
  // ChosenPicture report unless bit 0 of the no_choice byte is set.
  static constexpr u32 mode = 0x00, counts = 0x16, lists = 0x1C, no_choice = 0x30, chosen = 0x34, picture = 0x38,
                       heap = 0x3C, pool = 0x40, block = 0x44;
};
// Module data.
constexpr u32 kOnLoaded = 0x06CC, kResources = 0x9F48, kResourceCount = 9, kDatabaseName = 0x9FB4, kLetters = 0x9FCC,
              kPictureBytes = 0xA264, kTextures = 0xA54C, kCharacters = 0xA6AC, kDatabase = 0xAAA0, kHandles = 0xAAA8,
              kHandleCount = 41 * 3, kLastHandle = 0xAE84, kLoadPending = 0xAE90;
// The character table holds 41 entries of 24 bytes, sorted by the 10-bit id in each entry's first
// halfword, so charalist_find_character can search it by halves.
constexpr u32 kCharacterCount = 41, kCharacterSize = 24;
// kFreeLists is the same offset FreeLists is registered at, so Start reaches whatever is bound
// there.
constexpr u32 kCanFree = 0x0140, kFreeLists = 0x0BEC;
// Registered functions the others call: through their module offsets, so that
// a hook, verify mode or the original of an unchosen one sees the call.
constexpr u32 kBuildLists = 0x3F68, kBuildDetailList = 0x519C, kBuildSimpleList = 0x581C, kLoadDatabase = 0x0244,
              kDatabaseResource = 0x02F4, kFindCharacterEntry = 0x62D8;
// Resource id handed to DatabaseResource; its result is the first argument texture_of passes to
// the message NID.
constexpr u32 kDetailTexture = 0x1020;
// Each work array has 152 four-byte slots, enough for the 150 ids from 2 to 151. Each list entry
// is 16 bytes and each detail record 40 bytes.
constexpr u32 kWorkEntries = 152, kFirstCharacter = 2, kLastCharacter = 151, kEntrySize = 16, kDetailSize = 40;

constexpr u32 kNidRandom = 0x60054052, kNidClass = 0x9D535D04, kNidSimpleValue = 0x1EDFA6C8, kNidAvailable = 0xE29EEFC7,
              kNidState = 0x4F570B2C, kNidSwitch = 0x1F190478, kNidFlag = 0xE4D6C77A, kNidFill = 0x10F3BB61,
              kNidSeed = 0xA200D82D;
// The list mode Start writes. In this mode FreeLists frees without asking kCanFree.
constexpr u32 kListsMode = 2;
// In an entry's second halfword, bit 0x400 marks a simple entry, which has no detail record. Ids
// and running numbers keep only their low 10 bits.
constexpr u32 kSimpleEntry = 0x400, kIdMask = 0x3FF;
// Bit 6 of a detail record's first halfword. When set, make_detail fills the per-picture bytes at
// +0x20 and patch may move them.
constexpr u32 kSpecialMarker = 0x40;

// Guest address of a state field: module base + 0xAEA0 + field.
u32 cs(const SwapCtx* ctx, u32 field) { return swap_mod(ctx, Cs::offset + field); }
// Only the low nibble is the mode. eligible_to_add reads bits 4-5 of the same byte separately.
u32 mode(const SwapCtx* ctx) { return guest_read8(cs(ctx, Cs::mode)) & 0xF; }
u32 heap(const SwapCtx* ctx) { return guest_read32(cs(ctx, Cs::heap)); }
// Frees into the heap stored in the state, so it relies on Start having stored the heap first.
void release(SwapCtx* ctx, u32 addr) { game_nid(ctx, kNidFree, heap(ctx), addr); }

// --- the character table and the database ---

u32 charalist_find_character(const SwapCtx* ctx, u32 id) {
  // Binary search over the 41 sorted entries, for example lo 0 and hi 40 first probe entry 20. It
  // returns the entry's guest address, or 0 when the id is absent.
  const u32 table = swap_mod(ctx, kCharacters);
  const u32 key = id & 0xFFFF;
  s32 lo = 0, hi = kCharacterCount - 1;
  while (lo <= hi) {
    const s32 mid = (lo + hi) / 2;
    const u32 entry = table + static_cast<u32>(mid) * kCharacterSize;
    // Entry ids are masked to 10 bits while the key keeps 16, so any id above 0x3FF never matches
    // and yields 0.
    const u32 k = guest_read16(entry) & kIdMask;
    if (k == key) return entry;
    if (k < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return 0;
}

// Started once; the buffer is stored at once, so later calls return it while the game fills it.
u32 charalist_load_database(SwapCtx* ctx) {
  const u32 db_word = swap_mod(ctx, kDatabase);
  // A nonzero database word means the load has already started. The same buffer is returned even
  // while the read may still be filling it.
  if (const u32 db = guest_read32(db_word)) return db;
  const u32 pending = swap_mod(ctx, kLoadPending);
  // Bit 0 of the pending byte allows exactly one start. Clearing it before the read is issued
  // keeps a second call from allocating and reading again.
  if (!(guest_read8(pending) & 1)) return 0;
  guest_write8(pending, static_cast<u8>(guest_read8(pending) & ~1u));
  const u32 name = swap_mod(ctx, kDatabaseName);
  const u32 size = game_nid(ctx, kNidFileSize, 3, name);
  const u32 buffer = game_nid(ctx, kNidAlloc, heap(ctx), size);
  // The buffer address is stored before the asynchronous read is issued. The read calls back
  // kOnLoaded with the buffer as its argument, and this first call returns 0.
  guest_write32(db_word, buffer);
  game_nid(ctx, kNidReadAsync, 3, name, buffer, size, swap_mod(ctx, kOnLoaded), buffer);
  return 0;
}

u32 call_load_database(SwapCtx* ctx) { return game_rel(ctx, kLoadDatabase); }

u32 charalist_database_resource(SwapCtx* ctx, u32 id) {
  // Resource lookup through the shared helper, using the 9-entry resource table, the letters
  // table, and the database loader reached through its registered offset.
  return duel_resource_by_id(ctx, id, swap_mod(ctx, kResources), kResourceCount, call_load_database,
                             swap_mod(ctx, kLetters));
}

u32 call_find_character(SwapCtx* ctx, u32 id) { return game_rel(ctx, kFindCharacterEntry, id); }

// --- detail and simple lists ---

u32 texture_of(SwapCtx* ctx, u32 texture_id) {
  return game_nid(ctx, kNidMessage, game_rel(ctx, kDatabaseResource, kDetailTexture), texture_id);
}

// The number of pictures a detail record gets, by mode; sets the special
// marker of a character in state 3 in modes 0 and 1 while the game switch is off.
u32 picture_count(SwapCtx* ctx, u32 e16, u32 id, u32 record) {
  // p is bits 13-14 of the entry's first halfword and flagged is bit 15. For e16 = 0xE000, mode 2
  // gives 2 pictures, mode 0 or 1 gives 3, and mode 3 gives 1.
  const u32 m = mode(ctx), p = (e16 >> 13) & 3;
  const bool flagged = e16 & 0x8000;
  if ((m == 2 && !flagged) || m == 3) return 1;
  if (m == 2 && p == 3) return 2;
  // The marker is ORed into the zeroed record before make_detail stores the count bits. Modes 2
  // and 3 never set it.
  if (m <= 1 && game_nid(ctx, kNidSwitch) == 0 && game_nid(ctx, kNidState, id) == 3)
    guest_write16(record, static_cast<u16>(guest_read16(record) | kSpecialMarker));
  return p;
}

u32 make_detail(SwapCtx* ctx, u32 e, u32 id) {
  // A failed allocation returns 0, and the caller still writes an entry holding 0 for this record.
  const u32 d = game_nid(ctx, kNidAlloc, heap(ctx), kDetailSize);
  if (!d) return 0;
  // Zeroing is needed because picture_count ORs the marker into the first halfword and later
  // writes keep that halfword's other bits.
  guest_zero(d, kDetailSize);
  const u32 e16 = guest_read16(e);
  const u32 count = picture_count(ctx, e16, id, d);
  // Each character has two u16 texture ids at kTextures + 4 * id. The first feeds every picture's
  // texture word, and a nonzero second replaces picture 1's.
  const u32 textures = swap_mod(ctx, kTextures) + 4 * id;
  // The count fits bits 0-1 because p has only two bits, so it is at most 3.
  guest_write16(d, static_cast<u16>((guest_read16(d) & ~3u) | (count & 3)));
  for (u32 k = 0; k < count; ++k) {
    guest_write32(d + 0x04 + 4 * k, guest_read32(e + 0x04 + 4 * k));
    // Every picture's byte at +0x10 + k gets bits 10-12 of the entry's first halfword.
    guest_write8(d + 0x10 + k, static_cast<u8>((e16 >> 10) & 7));
    guest_write32(d + 0x14 + 4 * k, texture_of(ctx, guest_read16(textures)));
    if (guest_read16(d) & kSpecialMarker)
      guest_write8(d + 0x20 + k, static_cast<u8>(guest_read16(swap_mod(ctx, kPictureBytes) + 6 * id + 2 * k)));
  }
  if (const u32 second = guest_read16(textures + 2)) guest_write32(d + 0x18, texture_of(ctx, second));
  // Bits 7-14 take the entry's byte at +0x10. Bit 15 and bits 0-6 are kept by the 0x807F mask;
  // 0xFF << 7 = 0x7F80 still fits.
  guest_write16(d, static_cast<u16>((guest_read16(d) & 0x807F) | guest_read8(e + 0x10) << 7));
  if (id == 14) guest_write8(d + 0x11, 6);
  return d;
}

// The special characters' records once the list is made.
void patch(SwapCtx* ctx, u32 d, u32 id, u32 flag, u8 byte, bool keep) {
  // A special character that was absent, or whose record failed to allocate, is left alone.
  if (!d) return;
  const u32 d16 = guest_read16(d);
  // While the game's flag is set, only picture 1's byte changes, and only when the count is 2 or 3
  // (bit 1) and a byte was given.
  if (game_nid(ctx, kNidFlag, flag)) {
    if (byte && (d16 & 2)) guest_write8(d + 0x11, byte);
    return;
  }
  const u32 e = call_find_character(ctx, id);
  // Picture 0's word becomes the character entry's word at +8, or 0 when the character is not
  // found. Picture 0's texture takes picture 1's.
  guest_write32(d + 0x04, e ? guest_read32(e + 0x08) : 0);
  if (byte) guest_write8(d + 0x10, byte);
  guest_write32(d + 0x14, guest_read32(d + 0x18));
  if (keep && (d16 & kSpecialMarker)) guest_write8(d + 0x20, guest_read8(d + 0x21));
  if (d16 & 2) {
    guest_write32(d + 0x08, 0);
    guest_write32(d + 0x18, 0);
  }
  // Bits 7-14 go up by one, with 0xFF wrapping to 0. Bits 2, 3, 6 and 15 are kept, and 0x11 sets
  // bit 4 and a count of 1. Example: 0x0342 becomes 0x0380 | 0x0040 | 0x11 = 0x03D1.
  guest_write16(d, static_cast<u16>((((d16 & 0xFF80) + 128) & 0x7F80) | (d16 & 0x804C) | 0x11));
}

// A list whose allocation failed (dest 0) is absent: nothing is built.
u32 charalist_build_detail_list(SwapCtx* ctx, u32 dest, u32 src, u32 count) {
  if (!dest) return 0;
  // Source entries are four bytes: a u16 running number, then a u16 character id, as
  // charalist_build_lists writes them.
  u32 n = 0, special6 = 0, special16 = 0, special24 = 0;
  for (u32 k = 0; k < count; ++k) {
    const u32 number = guest_read16(src + 4 * k), id = guest_read16(src + 4 * k + 2);
    const u32 e = call_find_character(ctx, id);
    // Ids missing from the character table are skipped. n counts only written entries, so the list
    // stays packed and the result can be below count.
    if (!e) continue;
    const u32 d = make_detail(ctx, e, id);
    // If a special id occurs more than once, only its last record is patched.
    if (id == 6) special6 = d;
    if (id == 16) special16 = d;
    if (id == 24) special24 = d;
    const u32 entry = dest + kEntrySize * n++;
    guest_write16(entry, static_cast<u16>((guest_read16(entry) & ~kIdMask) | (id & kIdMask)));
    // The 0xF800 mask clears bit 10, so a detail entry never carries the simple-entry flag.
    guest_write16(entry + 2, static_cast<u16>((guest_read16(entry + 2) & 0xF800) | (number & kIdMask)));
    guest_write32(entry + 8, d);
  }
  // Patches run after the whole list is built, in the order 6, 24, 16. Id 16 never copies its
  // picture bytes.
  patch(ctx, special6, 6, 4, 3, true);
  patch(ctx, special24, 24, 5, 0, true);
  patch(ctx, special16, 16, 6, 6, false);
  return n;
}

u32 charalist_build_simple_list(SwapCtx* ctx, u32 dest, u32 src, u32 count) {
  if (!dest) return 0;
  // One 8-byte scratch area, reused for every entry. The value NID writes into it, and the builder
  // keeps only the low 3 bits of its first byte.
  GuestScratch scratch(ctx, 8);
  for (u32 k = 0; k < count; ++k) {
    const u32 number = guest_read16(src + 4 * k), id = guest_read16(src + 4 * k + 2);
    const u32 entry = dest + kEntrySize * k;
    guest_write16(entry, static_cast<u16>((guest_read16(entry) & ~kIdMask) | (id & kIdMask)));
    // The 0xFC00 mask keeps bits 10-15 and the OR sets bit 10, which marks the entry simple for
    // FreeLists and Start.
    guest_write16(entry + 2, static_cast<u16>((guest_read16(entry + 2) & 0xFC00) | (number & kIdMask) | kSimpleEntry));
    const u32 v = game_nid(ctx, kNidSimpleValue, id, scratch.addr);
    guest_write8(entry + 8, static_cast<u8>((guest_read8(entry + 8) & ~7u) | (guest_read8(scratch.addr) & 7)));
    guest_write16(entry + 0x0A, static_cast<u16>(v));
  }
  // Every source entry is written, so the count is returned unchanged.
  return count;
}

// --- building, picking, freeing ---

bool eligible_to_add(SwapCtx* ctx, u32 id) {
  // Modes 0-2 need an availability record whose signed halfword at +2 is nonzero. Mode 3 takes
  // state 2 or 3, or state 1 when bits 4-5 of the mode byte are 0b10. Modes 4-15 take nothing.
  const u32 m = mode(ctx);
  if (m <= 2) {
    const u32 record = game_nid(ctx, kNidAvailable, id);
    return record && guest_read_s16(record + 2) != 0;
  }
  if (m != 3) return false;
  const u32 s = game_nid(ctx, kNidState, id);
  return (s == 1 && (guest_read8(cs(ctx, Cs::mode)) & 0x30) == 0x20) || s == 2 || s == 3;
}

void charalist_build_lists(SwapCtx* ctx) {
  u32 work[3], counts[3] = {0, 0, 0};
  // A work array whose allocation fails stays 0, and characters bound for it are dropped below.
  for (u32& w : work) w = game_nid(ctx, kNidAlloc, heap(ctx), kWorkEntries * 4);
  {
    GuestScratch scratch(ctx, 8);
    u32 number = 1;
    for (u32 i = kFirstCharacter; i <= kLastCharacter; ++i) {
      // Cleared for each character so the word read back holds only this character's answer.
      guest_write32(scratch.addr, 0);
      // The class is asked once per character; the value and the list both use this answer.
      const u32 cls = game_nid(ctx, kNidClass, i);
      u32 v;
      if (cls == 1 || cls == 2) {
        const u32 e = call_find_character(ctx, i);
        // Classes 1 and 2 take their value from bits 10-12 of the table entry, a range of 0-7. A
        // missing entry gives 0, which is rejected.
        v = e ? (guest_read16(e) >> 10) & 7 : 0;
      } else {
        game_nid(ctx, kNidSimpleValue, i, scratch.addr);
        v = guest_read32(scratch.addr);
      }
      if (v < 1 || v > 6) continue;
      // The running number advances for every value from 1 to 6, even when the character is not
      // added. If ids 2, 3 and 4 all qualify but 3 is ineligible, 2 gets 1 and 4 gets 3.
      const u32 running = number++;
      if (!eligible_to_add(ctx, i)) continue;
      // Class 1 goes to list 0 and class 2 to list 1, both with detail records. Every other class
      // goes to list 2, which is simple.
      const u32 list = cls == 2 ? 1 : cls == 1 ? 0 : 2;
      if (!work[list]) continue;
      guest_write16(work[list] + 4 * counts[list], static_cast<u16>(running));
      guest_write16(work[list] + 4 * counts[list] + 2, static_cast<u16>(i));
      ++counts[list];
    }
  }
  u32 lists[3];
  for (u32 l = 0; l < 3; ++l) {
    // An empty list allocates nothing and stores address 0.
    lists[l] = counts[l] ? game_nid(ctx, kNidAlloc, heap(ctx), counts[l] * kEntrySize) : 0;
    guest_write32(cs(ctx, Cs::lists + 4 * l), lists[l]);
    if (counts[l] && !lists[l]) {
      static bool told = false;
      swap_tell_once(told, "[decomp] libcharalist.BuildLists: sem memoria para uma lista, fica vazia\n");
    }
  }
  // An absent list (none wanted, or its allocation failed) is not built: the
  // builders would write their entries from address 0.
  const u32 builders[3] = {kBuildDetailList, kBuildDetailList, kBuildSimpleList};
  for (u32 l = 0; l < 3; ++l) {
    // Builders run through their offsets, and the detail builder may return fewer than counts[l];
    // that result, truncated to 16 bits, becomes the stored count.
    const u32 built = lists[l] ? game_rel(ctx, builders[l], lists[l], work[l], counts[l]) : 0;
    guest_write16(cs(ctx, Cs::counts + 2 * l), static_cast<u16>(built));
  }
  for (u32 w : work) release(ctx, w);
}

u32 list_count(const SwapCtx* ctx, u32 l) { return guest_read16(cs(ctx, Cs::counts + 2 * l)); }
u32 list_entry(const SwapCtx* ctx, u32 l, s32 index) {
  return guest_read32(cs(ctx, Cs::lists + 4 * l)) + static_cast<u32>(index) * kEntrySize;
}

// The pick is a signed remainder of the game's random number, so a negative
// one picks before list 0 as the game's code does. Without any entry the
// choice is 0 and 0 and FreeLists is not called (v0 stays as it is).
void charalist_start(SwapCtx* ctx, u32 given_heap) {
  // The whole state is cleared first, so the heap must be stored after the fill and the mode
  // byte's high nibble starts at 0.
  game_nid(ctx, kNidFill, cs(ctx, 0), 0, Cs::size);
  guest_write32(cs(ctx, Cs::heap), given_heap);
  guest_write32(cs(ctx, Cs::chosen), 0xFFFFFFFFu);
  guest_write32(cs(ctx, Cs::picture), 0xFFFFFFFFu);
  guest_write8(cs(ctx, Cs::mode), static_cast<u8>((guest_read8(cs(ctx, Cs::mode)) & 0xF0) | kListsMode));
  // BuildLists reads the mode set just above, through eligible_to_add and picture_count.
  game_rel(ctx, kBuildLists);
  const s32 c0 = static_cast<s32>(list_count(ctx, 0)), c1 = static_cast<s32>(list_count(ctx, 1));
  s32 n = c0 + c1;
  // List 2 is drawn from only when lists 0 and 1 are both empty. Then r - 0 - 0 indexes list 2
  // directly.
  if (n == 0) n = static_cast<s32>(list_count(ctx, 2));
  if (n == 0) {
    guest_write32(cs(ctx, Cs::chosen), 0);
    guest_write32(cs(ctx, Cs::picture), 0);
    return;
  }
  const s32 r = guest_rem(static_cast<s32>(game_nid(ctx, kNidRandom)), n);
  // Example: c0 = 3, c1 = 2, r = 4 picks list 1, index 1.
  const u32 entry = r < c0 ? list_entry(ctx, 0, r) : r - c0 < c1 ? list_entry(ctx, 1, r - c0) : list_entry(ctx, 2, r - c0 - c1);
  guest_write32(cs(ctx, Cs::picture), 0);
  guest_write32(cs(ctx, Cs::chosen), guest_read16(entry) & kIdMask);
  if (!(guest_read16(entry + 2) & kSimpleEntry)) {
    const u32 d = guest_read32(entry + 8);
    // h is the low byte of the detail record: bits 0-1 are the picture count and bits 4-5 are a
    // fixed picture. A patched record with 0x11 gives picture 1; a count of 3 gives a random value
    // from 0 to 2.
    const u32 h = d ? guest_read8(d) : 0;
    if (h & 2)
      guest_write32(cs(ctx, Cs::picture), static_cast<u32>(guest_rem(static_cast<s32>(game_nid(ctx, kNidRandom)), static_cast<s32>(h & 3))));
    else if (h & 0x30)
      guest_write32(cs(ctx, Cs::picture), (h >> 4) & 3);
  }
  // The lists are freed straight after the pick, so only the chosen id and picture remain.
  // FreeLists' result is returned.
  swap_ret(ctx, game_rel(ctx, kFreeLists));
}

u32 charalist_free_lists(SwapCtx* ctx) {
  // Outside list mode, freeing needs a nonzero answer from kCanFree. Otherwise nothing is freed
  // and 0 is returned.
  if (mode(ctx) != kListsMode && game_rel(ctx, kCanFree) == 0) return 0;
  for (u32 l = 0; l < 3; ++l) {
    const u32 list = guest_read32(cs(ctx, Cs::lists + 4 * l));
    // Simple entries own no detail record, so they are skipped. The list words and counts are left
    // as they are after freeing.
    for (u32 k = 0; list && k < list_count(ctx, l); ++k) {
      const u32 entry = list + kEntrySize * k;
      if (guest_read16(entry + 2) & kSimpleEntry) continue;
      // An entry whose detail record was not allocated holds 0: nothing to give back.
      if (const u32 d = guest_read32(entry + 8)) release(ctx, d);
    }
    if (list) release(ctx, list);
  }
  duel_free_pool(ctx, cs(ctx, Cs::pool), cs(ctx, Cs::block));
  return 1;
}

void charalist_unload(SwapCtx* ctx) {
  // Each word is zeroed after release, so a second Unload finds nothing to free.
  auto release_word = [&](u32 word) {
    if (const u32 v = guest_read32(word)) {
      release(ctx, v);
      guest_write32(word, 0);
    }
  };
  release_word(swap_mod(ctx, kDatabase));
  // 123 handle words (41 * 3), then the last handle, which is stored apart from them.
  for (u32 i = 0; i < kHandleCount; ++i) release_word(swap_mod(ctx, kHandles) + 4 * i);
  release_word(swap_mod(ctx, kLastHandle));
}

u32 chosen(const SwapCtx* ctx, u32 field) {
  // Bit 0 of no_choice turns either answer into -1.
  return (guest_read8(cs(ctx, Cs::no_choice)) & 1) ? 0xFFFFFFFFu : guest_read32(cs(ctx, field));
}

// --- natives ---

void native_unload(SwapCtx* ctx) { charalist_unload(ctx); }
void native_load_database(SwapCtx* ctx) { swap_ret(ctx, charalist_load_database(ctx)); }
void native_database_resource(SwapCtx* ctx) { swap_ret(ctx, charalist_database_resource(ctx, swap_arg(ctx, 0))); }
void native_find_entry_index(SwapCtx* ctx) {
  swap_ret(ctx, static_cast<u32>(find_entry_index(swap_arg(ctx, 0), swap_arg(ctx, 1), static_cast<s32>(swap_arg(ctx, 2)),
                                                  static_cast<s32>(swap_arg(ctx, 3)))));
}
void native_seed_generator(SwapCtx* ctx) {
  // The seed NID is always given eight zero arguments, and 0 is returned.
  game_nid(ctx, kNidSeed, 0, 0, 0, 0, 0, 0, 0, 0);
  swap_ret(ctx, 0);
}
void native_free_lists(SwapCtx* ctx) { swap_ret(ctx, charalist_free_lists(ctx)); }
void native_start(SwapCtx* ctx) { charalist_start(ctx, swap_arg(ctx, 0)); }
void native_chosen_character(SwapCtx* ctx) { swap_ret(ctx, chosen(ctx, Cs::chosen)); }
void native_chosen_picture(SwapCtx* ctx) { swap_ret(ctx, chosen(ctx, Cs::picture)); }
void native_build_lists(SwapCtx* ctx) { charalist_build_lists(ctx); }
void native_build_detail_list(SwapCtx* ctx) {
  const u32 dest = swap_arg(ctx, 0), src = swap_arg(ctx, 1), count = swap_arg(ctx, 2);
  swap_ret(ctx, charalist_build_detail_list(ctx, dest, src, count));
}
void native_build_simple_list(SwapCtx* ctx) {
  const u32 dest = swap_arg(ctx, 0), src = swap_arg(ctx, 1), count = swap_arg(ctx, 2);
  swap_ret(ctx, charalist_build_simple_list(ctx, dest, src, count));
}
void native_find_character(SwapCtx* ctx) { swap_ret(ctx, charalist_find_character(ctx, swap_arg(ctx, 0))); }

void simple_list_writes(SwapCtx* ctx, SwapRanges* ranges) {
  // The write range is count entries of 16 bytes from dest. No range is reported when dest is 0,
  // matching a builder that writes nothing.
  if (const u32 dest = swap_arg(ctx, 0)) ranges->add(dest, swap_arg(ctx, 2) * kEntrySize);
}

// Registers under this module's name. verify defaults to 0, and only BuildSimpleList supplies a
// write collector.
void charalist_register(const char* name, u32 offset, SwapNative native, u8 verify = 0, SwapCollector collector = nullptr) {
  duel_swap_register(kModule, name, offset, native, verify, collector);
}

void swaps_init_charalist() {
  charalist_register("libcharalist.Unload", 0x0178, native_unload);
  charalist_register("libcharalist.LoadDatabase", kLoadDatabase, native_load_database);
  charalist_register("libcharalist.DatabaseResource", kDatabaseResource, native_database_resource);
  charalist_register("libcharalist.FindEntryIndex", 0x0794, native_find_entry_index, 1);
  charalist_register("libcharalist.SeedGenerator", 0x0810, native_seed_generator);
  charalist_register("libcharalist.FreeLists", 0x0BEC, native_free_lists);
  charalist_register("libcharalist.Start", 0x0D20, native_start);
  charalist_register("libcharalist.ChosenCharacter", 0x0EF8, native_chosen_character, 1);
  charalist_register("libcharalist.ChosenPicture", 0x0F20, native_chosen_picture, 1);
  charalist_register("libcharalist.BuildLists", kBuildLists, native_build_lists);
  charalist_register("libcharalist.BuildDetailList", kBuildDetailList, native_build_detail_list);
  charalist_register("libcharalist.BuildSimpleList", kBuildSimpleList, native_build_simple_list, 0, simple_list_writes);
  charalist_register("libcharalist.FindCharacterEntry", kFindCharacterEntry, native_find_character, 1);
}
HM_STARTUP(swaps_init_charalist);

}  // namespace
