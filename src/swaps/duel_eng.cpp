// The duel engine's rule queries ("libduel_eng"): the cards on the field and
// the effect entries chained to them, whether a zone may be chosen or
// targeted, counts of cards and free zones, phase-word tests, and saving and
// restoring the monster zones.
//
// The sibling game loads the engine at one fixed address, so its records are
// read at absolute guest addresses. Other engine functions are reached through
// their module offsets (game_rel), so they run as their own replacements or as
// the originals, whichever the framework has bound.
#include <cstring>

#include "swaps/game_calls.h"

namespace {

// --- the engine's records ---

constexpr u32 kSlots = 0x09F79D1C;  // side 0's zone 0; side 1's start at 0x09F7ACC8
// Side 1's slots start 4012 bytes after side 0's. Each zone's slot is 20 bytes, so side 1 zone 2
// is kSlots + 4012 + 40.
constexpr u32 kSideStride = 4012, kSlotSize = 20;
// Slot layout: u16 card id at 0, u16 presence at 8, u16 first effect index at 0x0A, u32 target
// bits at 0x0C, u32 flags at 0x10.
constexpr u32 kSlotPresence = 0x08, kSlotFirstEffect = 0x0A, kSlotTargets = 0x0C, kSlotFlags = 0x10;
constexpr u32 kCardIdMask = 0x1FFF;
// Flags bits 1 and 5. Either one cancels presence bit 0 in card_active.
constexpr u32 kInhibitFlags = (1u << 1) | (1u << 5);
// 100 bytes: the five monster slots of one side, copied as one block.
constexpr u32 kMonsterZoneBytes = 5 * kSlotSize;

constexpr u32 kEffects = 0x09F7C458;  // 8-byte entries by index; index 0 ends a chain
// Head index of each side's effect chain.
constexpr u32 kEffectHeads[2] = {0x09F79E02, 0x09F7ADAE};
// Kinds 0-5 in an entry's low nibble are live. Kind 6 marks a source entry whose key names a slot:
// bit 0 is the side and bits 8 and up are the zone.
constexpr u32 kLastLiveKind = 5, kKindSource = 6;

constexpr u32 kMarkerCounts[2] = {0x09F79D08, 0x09F7ACB4};
constexpr u32 kMarkers[2] = {0x09F7A0DC, 0x09F7B088};
// A blocking marker has low byte 0x40, bit 8 for the side, and bits 12-15 for the zone.
constexpr u32 kMarkerBlocked = 0x40;
constexpr s32 kMaxMarkers = 0x10000;  // keeps a stray count inside main memory

constexpr u32 kPlayerState = 0x09F79E08;
constexpr u32 kZoneOrder = 0x09F75C30;  // five zone words
constexpr u32 kPlacing = 0x09F7BC44;
constexpr u32 kPendingSide[2] = {0x09F77DA0, 0x09F77DA4};
constexpr u32 kPendingZone[2] = {0x09F77DBC, 0x09F77DC0};
constexpr u32 kPendingCard[2] = {0x09F77E64, 0x09F77E78};
constexpr u32 kDisabledCards = 0x09F7BC48;

// Phase words are tested directly by the state swaps below.
constexpr u32 kPhaseSide = 0x09F7D460, kPhaseStep = 0x09F7D46C, kPhaseA8 = 0x09F7D4A8, kPhaseC8 = 0x09F7D4C8,
              kPhaseD0 = 0x09F7D4D0;
// The list address points at a signed count word, and items are 8 bytes each.
// CurrentListItemAddress returns base + cursor * 8 + 4.
constexpr u32 kListCursor = 0x09F7E008, kListAddress = 0x09F7E00C;

// --- engine functions by offset ---

constexpr u32 kCopyBytes = 0xF7650;
// These offsets are also registered below as this file's own swaps, so calls between them go
// through whatever is bound at each offset.
constexpr u32 kFindEffect = 0xDAAC8, kFindEffectOfKind = 0xDAB1C, kFindEffectByValue = 0xDAB78;
constexpr u32 kHasEffectWithValue = 0xDAF0C, kEffectValue = 0xDB098, kSlotFlag9 = 0xDE4A0;
constexpr u32 kEffectiveId = 0xDF3F0, kActiveWithId = 0xE0A38, kCountOtherWithId = 0xE0C90,
              kCountWithId = 0xE0F04;
constexpr u32 kTargetAllowed = 0xE2778, kZoneSelectable = 0xE2AC4, kNameRestricted = 0xE42EC;

// --- game functions by NID ---

constexpr u32 kNidCategory = 0xD934BB27, kNidIsMonster = 0xE5738C32, kNidSpellKind = 0xA72D71BF,
              kNidNameBlocked = 0x6F2C8118, kNidAttribute = 0xE62CCE79;
constexpr u32 kFieldSpell = 2;

// --- cards and effects with rules of their own ---

constexpr u32 kShapeShifter = 6772, kFormA = 6588, kFormB = 6566, kFormARestored = 6390, kFormBRestored = 6393;
constexpr u32 kNameWard = 4968, kFlag9Cards[] = {6153, 5935, 5686}, kZoneLimiter = 5855;
constexpr u32 kZoneShield = 6825, kZoneLock = 5234, kTargetWard1 = 6126, kTargetWard2 = 5170;

constexpr u32 kAny = 0xFFFFFFFFu;  // -1: any value, no entry
// Zone numbering: 0-4 monsters, 5-9 spells and traps, 10 the field zone.
constexpr u32 kMonsterZones = 5, kFirstSpellZone = 5, kLastSpellZone = 9, kFieldZone = 10;

// A chain has at most 65535 entries; a longer walk is going round a loop.
constexpr u32 kMaxChain = 0x10000;

// side & 1 keeps every side argument at 0 or 1.
u32 slot_addr(u32 side, u32 zone) { return kSlots + (side & 1) * kSideStride + zone * kSlotSize; }
u32 card_id(u32 slot) { return guest_read16(slot) & kCardIdMask; }
u32 slot_flags(u32 slot) { return guest_read32(slot + kSlotFlags); }
u32 first_effect(u32 side, u32 zone) { return guest_read16(slot_addr(side, zone) + kSlotFirstEffect); }

// Bit 0 of the presence word does not count while the card is inhibited.
bool card_active(u32 slot) {
  const u32 inhibited = (slot_flags(slot) & kInhibitFlags) ? 1 : 0;
  // Inhibition clears only bit 0. Presence 1 reads as inactive, while presence 3 stays active.
  return (guest_read16(slot + kSlotPresence) & ~inhibited) != 0;
}

// The guest CPU shifts by the count mod 32.
bool word_bit(u32 word, u32 bit) { return guest_srl(word, bit) & 1; }
// One bit per zone per side in a 32-bit word: side 1 zone 2 is bit 18.
u32 side_zone_bit(u32 side, u32 zone) { return zone + 16 * side; }

struct Effect {
  // An 8-byte entry: u16 key at 0, kind byte at 2, u16 value at 4, u16 next index at 6.
  u32 addr, key, kind_byte, value, next;
};
Effect effect_at(u32 index) {
  const u32 e = kEffects + index * 8;
  return {e, guest_read16(e), guest_read8(e + 2), guest_read16(e + 4), guest_read16(e + 6)};
}
bool live(const Effect& e) { return (e.kind_byte & 0xF) <= kLastLiveKind; }

// Walks the chain from index; stops at the first entry the visitor accepts and
// returns its address, else 0.
template <class Visit>
u32 walk_effects(u32 index, Visit visit) {
  // Index 0 ends the chain, and kMaxChain caps the steps, so a looping chain ends as not found.
  for (u32 steps = 0; index != 0 && steps < kMaxChain; ++steps) {
    const Effect e = effect_at(index);
    if (visit(e)) return e.addr;
    index = e.next;
  }
  return 0;
}

u32 effect_find(u32 index, u32 key) {
  return walk_effects(index, [&](const Effect& e) { return live(e) && e.key == key; });
}
u32 effect_find_of_kind(u32 index, u32 key, u32 kind) {
  return walk_effects(index, [&](const Effect& e) { return live(e) && (e.kind_byte & 0xF) == kind && e.key == key; });
}
bool any_value_or(u32 wanted, u32 value) { return static_cast<s32>(wanted) < 0 || value == wanted; }
u32 effect_find_by_value(u32 index, u32 key, u32 value) {
  return walk_effects(index, [&](const Effect& e) {
    // Requires the whole kind byte to be 1 or 2, not just its low nibble, with no live test. A
    // negative wanted value matches any value.
    return (e.kind_byte == 1 || e.kind_byte == 2) && e.key == key && any_value_or(value, e.value);
  });
}
u32 count_live_with_key(u32 index, u32 key, bool by_value, u32 value) {
  u32 n = 0;
  walk_effects(index, [&](const Effect& e) {
    if (live(e) && e.key == key && (!by_value || e.value == value)) ++n;
    // The visitor never accepts, so the whole chain is walked and every match counted.
    return false;
  });
  return n;
}
bool has_effect_with_value(u32 side, u32 zone, u32 key, u32 value) {
  return walk_effects(first_effect(side, zone),
                      [&](const Effect& e) { return live(e) && e.key == key && e.value == value; }) != 0;
}

bool pending_card_at(u32 j, u32 side) {
  return guest_read32(kPendingSide[j]) == side && (guest_read16(kPendingCard[j]) & kCardIdMask) != 0;
}
bool placing() { return guest_read8(kPlacing) & 1; }

// The marker count is the engine's own; a negative one means none.
s32 marker_count(u32 side) {
  // Clamped to 0..0x10000, so a negative count reads as 0.
  const s32 n = static_cast<s32>(guest_read32(kMarkerCounts[side]));
  return n < 0 ? 0 : (n > kMaxMarkers ? kMaxMarkers : n);
}

// --- the algorithms ---

u32 effective_card_id(SwapCtx* c, u32 side, u32 zone) {
  const u32 slot = slot_addr(side, zone);
  const u32 id = card_id(slot);
  // Cards outside the monster zones keep their raw id.
  if (zone >= kMonsterZones) return id;
  if (id == kShapeShifter) {
    // The shifter's own effect entry gives the id it takes. Forms A and B map to their restored
    // ids, no entry keeps the shifter, and any other value is used as is.
    u32 e = game_rel(c, kEffectValue, side, zone, kShapeShifter);
    if (e == kFormA) e = kFormARestored;
    else if (e == kFormB) e = kFormBRestored;
    else if (e == kAny) return kShapeShifter;
    // A taken id that is name-restricted falls back to the shifter.
    return game_rel(c, kNameRestricted, e, kAny) ? kShapeShifter : e;
  }
  if (id == kFormA || id == kFormB) {
    const u32 restored = id == kFormA ? kFormARestored : kFormBRestored;
    // A form card reads as its restored id only while active and not name-restricted.
    return card_active(slot) && game_rel(c, kNameRestricted, restored, kAny) == 0 ? restored : id;
  }
  return id;
}

// Zones first..last of one side holding an active card of that id, skip left out.
u32 count_zones_with_id(SwapCtx* c, u32 side, u32 id, u32 first, u32 last, u32 skip) {
  u32 n = 0;
  // Each zone is asked through the IsActiveFieldCardWithId offset. skip = kAny never equals a
  // zone, so nothing is skipped.
  for (u32 zone = first; zone <= last; ++zone)
    if (zone != skip && game_rel(c, kActiveWithId, side, zone, id)) ++n;
  return n;
}

// The zones a card of that id may lie in: monster zones, the field zone alone, or the spell and trap zones.
struct ZoneSpan {
  u32 first, last;
};
ZoneSpan zones_for_card(SwapCtx* c, u32 id) {
  // Monsters first, then field spells. Every other card is counted in zones 5-9.
  if (game_nid(c, kNidIsMonster, id)) return {0, kMonsterZones - 1};
  if (game_nid(c, kNidSpellKind, id) == kFieldSpell) return {kFieldZone, kFieldZone};
  return {kFirstSpellZone, kLastSpellZone};
}

u32 count_with_id(SwapCtx* c, u32 id) {
  const ZoneSpan span = zones_for_card(c, id);
  return count_zones_with_id(c, 0, id, span.first, span.last, kAny) +
         count_zones_with_id(c, 1, id, span.first, span.last, kAny);
}

// The field zone is counted whatever zone is left out.
u32 count_other_with_id(SwapCtx* c, u32 side, u32 id, u32 skip) {
  const ZoneSpan span = zones_for_card(c, id);
  // A field card's side has only zone 10, so skip plays no part.
  if (span.first == kFieldZone) return game_rel(c, kActiveWithId, side, kFieldZone, id) ? 1 : 0;
  return count_zones_with_id(c, side, id, span.first, span.last, skip);
}

u32 zone_selectable(SwapCtx* c, u32 side, u32 zone) {
  // An occupied zone is never selectable.
  if (card_id(slot_addr(side, zone)) != 0) return 0;
  if (placing())
    for (u32 j = 0; j < 2; ++j)
      if (pending_card_at(j, side) && guest_read32(kPendingZone[j]) == zone) return 0;
  return game_rel(c, kTargetAllowed, side, zone) ? 1 : 0;
}

u32 free_monster_zones(SwapCtx* c, u32 side) {
  s32 n = 0;
  for (u32 zone = 0; zone < kMonsterZones; ++zone)
    if (game_rel(c, kZoneSelectable, side, zone)) ++n;
  // Without a zone limiter anywhere on the field, the selectable count is the answer.
  if (game_rel(c, kCountWithId, kZoneLimiter) == 0) return static_cast<u32>(n);
  s32 occupied = 0;
  // With a limiter, every occupied zone of this side counts against five, spells and field
  // included, plus pending cards. Example: 4 selectable zones, 3 occupied and 1 pending give min(5
  // - 4, 4) = 1.
  for (u32 zone = 0; zone <= kFieldZone; ++zone)
    if (card_id(slot_addr(side, zone)) != 0) ++occupied;
  if (placing())
    for (u32 j = 0; j < 2; ++j)
      if (pending_card_at(j, side)) ++occupied;
  const s32 room = static_cast<s32>(kMonsterZones) - occupied;
  n = room < n ? room : n;
  // Clamped at 0 when more than five zones are taken.
  return static_cast<u32>(n < 0 ? 0 : n);
}

bool is_source(const Effect& e) { return (e.kind_byte & 0xF) == kKindSource; }
u32 source_slot(const Effect& e) { return slot_addr(e.key & 1, e.key >> 8); }

// Spell and trap zones: a zone shield of the other side aimed at the zone, or a
// monster's zone lock naming this zone, keeps it from being targeted.
u32 spell_zone_allowed(SwapCtx* c, u32 side, u32 zone) {
  // The shield is looked for on the other side's chain: side 0 reads list 1 and side 1 reads list
  // 0.
  const u32 other_head = kEffectHeads[(side & 1) ? 0 : 1];
  const u32 shielded = walk_effects(guest_read16(other_head), [&](const Effect& e) {
    if (!is_source(e)) return false;
    const u32 src = source_slot(e);
    // Zone 7 tests bit 23 of the shield's target word.
    return card_id(src) == kZoneShield && card_active(src) && word_bit(guest_read32(src + kSlotTargets), zone + 16);
  });
  if (shielded) return 0;
  // The lock value packs zone and side: zone 7 on side 1 gives 0x0701.
  const u32 locked_value = ((zone << 8) | (side & 0xFF)) & 0xFFFF;
  for (u32 s = 0; s < 2; ++s)
    for (u32 i = 0; i < kMonsterZones; ++i)
      if (game_rel(c, kSlotFlag9, s, i) && game_rel(c, kEffectValue, s, i, kZoneLock) == locked_value) return 0;
  return 1;
}

bool marker_blocks(u32 marker, u32 side, u32 zone) {
  return (marker & 0xFF) == kMarkerBlocked && ((marker >> 8) & 1) == side && (marker >> 12) == zone;
}

// Monster zones: a ward aimed at the zone, or a blocking marker, keeps it from being targeted.
u32 monster_zone_allowed(SwapCtx* c, u32 side, u32 zone) {
  const u32 bit = side_zone_bit(side, zone);
  for (u32 list = 0; list < 2; ++list) {
    const u32 warded = walk_effects(guest_read16(kEffectHeads[list]), [&](const Effect& e) {
      if (!is_source(e)) return false;
      // The source's key gives side (low byte) and zone (high byte) for the effective-id query, so
      // forms are resolved before the ward check.
      const u32 g = game_rel(c, kEffectiveId, e.key & 0xFF, e.key >> 8);
      if (g != kTargetWard1 && g != kTargetWard2) return false;
      const u32 src = source_slot(e);
      return word_bit(guest_read32(src + kSlotTargets), bit) && card_active(src);
    });
    if (warded) return 0;
  }
  for (u32 s = 0; s < 2; ++s)
    for (s32 i = 0; i < marker_count(s); ++i)
      if (marker_blocks(guest_read16(kMarkers[s] + 2 * static_cast<u32>(i)), side, zone)) return 0;
  return 1;
}

u32 target_allowed(SwapCtx* c, u32 side, u32 zone) {
  return zone >= kMonsterZones ? spell_zone_allowed(c, side, zone) : monster_zone_allowed(c, side, zone);
}

u32 name_restricted(SwapCtx* c, u32 card, u32 mode) {
  // A mode of 0 or 1 never restricts. Mode is unsigned here, so -1 passes this test.
  if (mode <= 1) return 0;
  for (u32 side = 0; side < 2; ++side)
    for (u32 zone = kFirstSpellZone; zone <= kLastSpellZone; ++zone) {
      const u32 slot = slot_addr(side, zone);
      if (card_id(slot) != kNameWard || !card_active(slot)) continue;
      if (game_nid(c, kNidNameBlocked, card, guest_read32(slot + kSlotTargets)) == 0) continue;
      // A negative mode restricts at once. Otherwise the ward restricts unless it carries an
      // effect whose value is the mode.
      if (static_cast<s32>(mode) < 0 || game_rel(c, kHasEffectWithValue, side, zone, kNameWard, mode) == 0) return 1;
    }
  return 0;
}

// --- the swaps ---

void save_monster_zones(SwapCtx* c) {
  const u32 dst = swap_arg(c, 0);
  // Side 0's five monster slots go to dst and side 1's to dst + 100. The second copy's result is
  // returned.
  game_rel(c, kCopyBytes, dst, slot_addr(0, 0), kMonsterZoneBytes);
  swap_ret(c, game_rel(c, kCopyBytes, dst + kMonsterZoneBytes, slot_addr(1, 0), kMonsterZoneBytes));
}
// Both 100-byte halves of the destination are reported.
void save_monster_zones_writes(SwapCtx* c, SwapRanges* r) { r->add(swap_arg(c, 0), 2 * kMonsterZoneBytes); }

void restore_monster_zones(SwapCtx* c) {
  const u32 src = swap_arg(c, 0);
  game_rel(c, kCopyBytes, slot_addr(0, 0), src, kMonsterZoneBytes);
  swap_ret(c, game_rel(c, kCopyBytes, slot_addr(1, 0), src + kMonsterZoneBytes, kMonsterZoneBytes));
}
void restore_monster_zones_writes(SwapCtx*, SwapRanges* r) {
  r->add(slot_addr(0, 0), kMonsterZoneBytes);
  r->add(slot_addr(1, 0), kMonsterZoneBytes);
}

void record_bit_differs_and_state5(SwapCtx* c) {
  // Compares bit 0 of the byte at record + 2 with the phase side, and requires phase step 5.
  const u32 bit = guest_read8(swap_arg(c, 0) + 2) & 1;
  swap_ret(c, bit != guest_read32(kPhaseSide) && guest_read32(kPhaseStep) == 5);
}
void global_c8_set_and_state11(SwapCtx* c) {
  swap_ret(c, guest_read32(kPhaseC8) != 0 && guest_read32(kPhaseD0) == 11);
}
void global_a8_state6(SwapCtx* c) { swap_ret(c, guest_read32(kPhaseA8) == 6); }

void find_card_effect_entry(SwapCtx* c) { swap_ret(c, effect_find(swap_arg(c, 0), swap_arg(c, 1))); }
void find_card_effect_entry_of_kind(SwapCtx* c) {
  swap_ret(c, effect_find_of_kind(swap_arg(c, 0), swap_arg(c, 1), swap_arg(c, 2)));
}
void find_card_effect_entry_by_value(SwapCtx* c) {
  swap_ret(c, effect_find_by_value(swap_arg(c, 0), swap_arg(c, 1), swap_arg(c, 2)));
}
void count_card_effect_entries(SwapCtx* c) { swap_ret(c, count_live_with_key(swap_arg(c, 0), swap_arg(c, 1), false, 0)); }
void count_card_effect_entries_by_value(SwapCtx* c) {
  swap_ret(c, count_live_with_key(swap_arg(c, 0), swap_arg(c, 1), true, swap_arg(c, 2)));
}

// A slot's chain asked through the engine's walker at that offset.
template <u32 Walker, bool AnyValue>
void slot_effect_query(SwapCtx* c) {
  const u32 side = swap_arg(c, 0), zone = swap_arg(c, 1), key = swap_arg(c, 2), extra = swap_arg(c, 3);
  // FindEffect gets 0 as its third argument. The by-value walker gets kAny when AnyValue is set,
  // otherwise a3, and the of-kind walker gets a3 as the kind.
  const u32 third = Walker == kFindEffect ? 0 : AnyValue ? kAny : extra;
  swap_ret(c, game_rel(c, Walker, first_effect(side, zone), key, third) != 0);
}

void has_field_card_effect_with_value(SwapCtx* c) {
  swap_ret(c, has_effect_with_value(swap_arg(c, 0), swap_arg(c, 1), swap_arg(c, 2), swap_arg(c, 3)));
}
void get_field_card_effect_value(SwapCtx* c) {
  const u32 side = swap_arg(c, 0), zone = swap_arg(c, 1), key = swap_arg(c, 2);
  const u32 e = game_rel(c, kFindEffect, first_effect(side, zone), key, 0);
  // Returns the first live entry's value, or -1 when the key has no entry.
  swap_ret(c, e ? guest_read16(e + 4) : kAny);
}

void read_card_slot_flag9(SwapCtx* c) { swap_ret(c, word_bit(slot_flags(slot_addr(swap_arg(c, 0), swap_arg(c, 1))), 9)); }

void field_card_category_in_effect_set(SwapCtx* c) {
  const u32 side = swap_arg(c, 0), zone = swap_arg(c, 1);
  const u32 id = card_id(slot_addr(side, zone));
  for (u32 flagged : kFlag9Cards)
    if (id == flagged) return swap_ret(c, game_rel(c, kSlotFlag9, side, zone));
  swap_ret(c, game_nid(c, kNidCategory, id));
}

void card_has_attribute(SwapCtx* c) {
  const u32 wanted = swap_arg(c, 1);
  // Returns whether the attribute NID's answer equals a1.
  swap_ret(c, game_nid0(c, kNidAttribute) == wanted);
}

void copy_guest_word(SwapCtx* c) {
  const u32 word = guest_read32(swap_arg(c, 1));
  guest_write32(swap_arg(c, 0), word);
  // Also mirrors the copied word into f0, since callers may read the result there.
  memcpy(&c->cpu->fpr[0], &word, 4);  // raw bits, as the load into f0 leaves them
}
void copy_guest_word_writes(SwapCtx* c, SwapRanges* r) { r->add(swap_arg(c, 0), 4); }

void guest_words_equal(SwapCtx* c) { swap_ret(c, guest_read32(swap_arg(c, 0)) == guest_read32(swap_arg(c, 1))); }

void get_effective_field_card_id(SwapCtx* c) { swap_ret(c, effective_card_id(c, swap_arg(c, 0), swap_arg(c, 1))); }

void is_active_field_card_with_id(SwapCtx* c) {
  const u32 side = swap_arg(c, 0), zone = swap_arg(c, 1), id = swap_arg(c, 2);
  // The id check uses the effective id, so a restored form matches its restored id.
  if (game_rel(c, kEffectiveId, side, zone) != id) return swap_ret(c, 0);
  // The disabled-cards word uses the same side * 16 + zone bit.
  const bool disabled = word_bit(guest_read32(kDisabledCards), side_zone_bit(side, zone));
  swap_ret(c, card_active(slot_addr(side, zone)) && !disabled);
}

void is_field_card_target_selectable(SwapCtx* c) {
  const u32 slot = slot_addr(swap_arg(c, 0), swap_arg(c, 1));
  // Any nonzero presence counts here, and only flag bit 1 prevents selection; bit 5 does not.
  swap_ret(c, guest_read16(slot + kSlotPresence) != 0 && (slot_flags(slot) & 2) == 0);
}

void count_other_active_field_cards_with_id(SwapCtx* c) {
  const u32 side = swap_arg(c, 0), id = swap_arg(c, 1), skip = swap_arg(c, 2);
  swap_ret(c, count_other_with_id(c, side, id, skip));
}
void count_active_field_cards_with_id(SwapCtx* c) { swap_ret(c, count_with_id(c, swap_arg(c, 0))); }

// Mode bit 0 leaves out the given side, bit 1 the other.
void count_active_card_id_on_allowed_sides(SwapCtx* c) {
  const u32 id = swap_arg(c, 0), side = swap_arg(c, 1), mode = swap_arg(c, 2);
  // Mode 0 counts both sides. Mode 1 counts only the other side, mode 2 only the given side, and
  // mode 3 gives 0.
  if (mode == 0) return swap_ret(c, game_rel(c, kCountWithId, id));
  u32 n = 0;
  if ((mode & 1) == 0) n += game_rel(c, kCountOtherWithId, side, id, kAny);
  if ((mode & 2) == 0) n += game_rel(c, kCountOtherWithId, 1 - side, id, kAny);
  swap_ret(c, n);
}

void is_duel_target_allowed(SwapCtx* c) { swap_ret(c, target_allowed(c, swap_arg(c, 0), swap_arg(c, 1))); }
void can_select_field_zone(SwapCtx* c) { swap_ret(c, zone_selectable(c, swap_arg(c, 0), swap_arg(c, 1))); }
void count_available_monster_zones(SwapCtx* c) { swap_ret(c, free_monster_zones(c, swap_arg(c, 0))); }

void first_selectable_monster_zone(SwapCtx* c) {
  const u32 side = swap_arg(c, 0);
  for (u32 i = 0; i < kMonsterZones; ++i) {
    // Zones are tried in the order held by the five order words. The first selectable one is
    // returned, else -1.
    const u32 zone = guest_read32(kZoneOrder + 4 * i);
    if (game_rel(c, kZoneSelectable, side, zone)) return swap_ret(c, zone);
  }
  swap_ret(c, kAny);
}

void is_card_name_restricted(SwapCtx* c) { swap_ret(c, name_restricted(c, swap_arg(c, 0), swap_arg(c, 1))); }

// Bit 1 of the side's player state word; side 1's word lies one side stride later.
void player_state_bit1(SwapCtx* c) { swap_ret(c, word_bit(guest_read32(kPlayerState + swap_arg(c, 0) * kSideStride), 1)); }

void current_list_item_address(SwapCtx* c) {
  swap_ret(c, guest_read32(kListAddress) + guest_read32(kListCursor) * 8 + 4);
}
void is_cursor_at_list_end(SwapCtx* c) {
  // Signed compare, so a negative count always reports the end.
  const s32 cursor = guest_read_s32(kListCursor), count = guest_read_s32(guest_read32(kListAddress));
  swap_ret(c, cursor >= count);
}

void register_duel_eng_swaps() {
  // One record is reused: every call to add rewrites all five fields before registering.
  SwapRecord r{};
  r.module = "libduel_eng";
  auto add = [&r](const char* name, u32 offset, SwapNative native, u8 verify, SwapCollector collector) {
    r.name = name, r.offset = offset, r.native = native, r.verify = verify, r.collector = collector;
    swap_register(r);
  };
  add("libduel_eng.SaveMonsterZones", 0x0A194, save_monster_zones, 0, save_monster_zones_writes);
  add("libduel_eng.RestoreMonsterZones", 0x0A1D8, restore_monster_zones, 0, restore_monster_zones_writes);
  add("libduel_eng.IsRecordBitDiffersAndState5", 0x0B6DC, record_bit_differs_and_state5, 1, nullptr);
  add("libduel_eng.IsGlobal7D4C8SetAndState11", 0x31044, global_c8_set_and_state11, 1, nullptr);
  add("libduel_eng.IsGlobal7D4A8State6", 0x3ECF4, global_a8_state6, 1, nullptr);
  add("libduel_eng.FindCardEffectEntry", kFindEffect, find_card_effect_entry, 1, nullptr);
  add("libduel_eng.FindCardEffectEntryOfKind", kFindEffectOfKind, find_card_effect_entry_of_kind, 1, nullptr);
  add("libduel_eng.FindCardEffectEntryByValue", kFindEffectByValue, find_card_effect_entry_by_value, 1, nullptr);
  add("libduel_eng.CountCardEffectEntries", 0xDAC0C, count_card_effect_entries, 1, nullptr);
  add("libduel_eng.CountCardEffectEntriesByValue", 0xDACB4, count_card_effect_entries_by_value, 1, nullptr);
  add("libduel_eng.HasFieldCardEffect", 0xDADC0, slot_effect_query<kFindEffect, false>, 1, nullptr);
  add("libduel_eng.HasFieldCardEffectWithValue", kHasEffectWithValue, has_field_card_effect_with_value, 1, nullptr);
  add("libduel_eng.HasFieldCardEffectOfKind", 0xDAF9C, slot_effect_query<kFindEffectOfKind, false>, 1, nullptr);
  add("libduel_eng.HasFieldCardEffectKind1Or2", 0xDAFF0, slot_effect_query<kFindEffectByValue, true>, 1, nullptr);
  add("libduel_eng.HasFieldCardEffectKind1Or2WithValue", 0xDB044, slot_effect_query<kFindEffectByValue, false>, 1,
      nullptr);
  add("libduel_eng.GetFieldCardEffectValue", kEffectValue, get_field_card_effect_value, 1, nullptr);
  add("libduel_eng.ReadCardSlotFlag9", kSlotFlag9, read_card_slot_flag9, 1, nullptr);
  add("libduel_eng.IsFieldCardCategoryInEffectSet", 0xDE4D8, field_card_category_in_effect_set, 1, nullptr);
  add("libduel_eng.CardHasAttribute", 0xDE618, card_has_attribute, 1, nullptr);
  add("libduel_eng.CopyGuestWord", 0xDE644, copy_guest_word, 0, copy_guest_word_writes);
  add("libduel_eng.GuestWordsEqual", 0xDE664, guest_words_equal, 1, nullptr);
  add("libduel_eng.GetEffectiveFieldCardId", kEffectiveId, get_effective_field_card_id, 1, nullptr);
  add("libduel_eng.IsActiveFieldCardWithId", kActiveWithId, is_active_field_card_with_id, 1, nullptr);
  add("libduel_eng.IsFieldCardTargetSelectable", 0xE0B38, is_field_card_target_selectable, 1, nullptr);
  add("libduel_eng.CountOtherActiveFieldCardsWithId", kCountOtherWithId, count_other_active_field_cards_with_id, 1,
      nullptr);
  add("libduel_eng.CountActiveFieldCardsWithId", kCountWithId, count_active_field_cards_with_id, 1, nullptr);
  add("libduel_eng.CountActiveCardIdOnAllowedSides", 0xE1184, count_active_card_id_on_allowed_sides, 1, nullptr);
  add("libduel_eng.IsDuelTargetAllowed", kTargetAllowed, is_duel_target_allowed, 1, nullptr);
  add("libduel_eng.CanSelectFieldZone", kZoneSelectable, can_select_field_zone, 1, nullptr);
  add("libduel_eng.CountAvailableMonsterZones", 0xE2BB0, count_available_monster_zones, 1, nullptr);
  add("libduel_eng.FirstSelectableMonsterZone", 0xE2D00, first_selectable_monster_zone, 1, nullptr);
  add("libduel_eng.IsCardNameRestricted", kNameRestricted, is_card_name_restricted, 1, nullptr);
  add("libduel_eng.PlayerStateBit1", 0xEA4DC, player_state_bit1, 1, nullptr);
  add("libduel_eng.CurrentListItemAddress", 0xF74D4, current_list_item_address, 1, nullptr);
  add("libduel_eng.IsCursorAtListEnd", 0xF7518, is_cursor_at_list_end, 1, nullptr);
}
HM_STARTUP(register_duel_eng_swaps);

}  // namespace
