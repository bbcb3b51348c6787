// Synthetic duel fields for the duel engine's replacement tests: the engine's
// records at their fixed addresses, its function offsets, and writers of card
// slots and effect entries.
#pragma once

#include "runtime/guest_memory.h"

namespace duel_field {

// --- the engine's records at their fixed addresses ---
constexpr u32 kSlots = 0x09F79D1C, kSide1Slots = 0x09F7ACC8, kEffects = 0x09F7C458;
constexpr u32 kHeads[2] = {0x09F79E02, 0x09F7ADAE};
constexpr u32 kMarkerCounts[2] = {0x09F79D08, 0x09F7ACB4}, kMarkers[2] = {0x09F7A0DC, 0x09F7B088};
constexpr u32 kPlayerState[2] = {0x09F79E08, 0x09F79E08 + 4012};
constexpr u32 kZoneOrder = 0x09F75C30, kPlacing = 0x09F7BC44, kDisabled = 0x09F7BC48;
constexpr u32 kPendSide[2] = {0x09F77DA0, 0x09F77DA4}, kPendZone[2] = {0x09F77DBC, 0x09F77DC0},
              kPendCard[2] = {0x09F77E64, 0x09F77E78};
constexpr u32 kListCursor = 0x09F7E008, kListAddress = 0x09F7E00C;

// --- offsets ---
constexpr u32 kSave = 0x0A194, kRestore = 0x0A1D8, kBitState5 = 0x0B6DC, kC8State11 = 0x31044, kA8State6 = 0x3ECF4;
constexpr u32 kFind = 0xDAAC8, kFindKind = 0xDAB1C, kFindValue = 0xDAB78, kCount = 0xDAC0C, kCountValue = 0xDACB4;
constexpr u32 kHas = 0xDADC0, kHasWithValue = 0xDAF0C, kHasKind = 0xDAF9C, kHas12 = 0xDAFF0, kHas12Value = 0xDB044;
constexpr u32 kValue = 0xDB098, kFlag9 = 0xDE4A0, kCategory = 0xDE4D8, kAttribute = 0xDE618, kCopyWord = 0xDE644;
constexpr u32 kWordsEqual = 0xDE664, kEffectiveId = 0xDF3F0, kActiveWithId = 0xE0A38, kSelectable = 0xE0B38;
constexpr u32 kCountOther = 0xE0C90, kCountId = 0xE0F04, kCountSides = 0xE1184, kTarget = 0xE2778;
constexpr u32 kZoneOk = 0xE2AC4, kFreeZones = 0xE2BB0, kFirstZone = 0xE2D00, kNameRestricted = 0xE42EC;
constexpr u32 kStateBit1 = 0xEA4DC, kItemAddress = 0xF74D4, kAtEnd = 0xF7518, kCopyBytes = 0xF7650;
constexpr u32 kAllOffsets[] = {kSave, kRestore, kBitState5, kC8State11, kA8State6, kFind, kFindKind, kFindValue,
                               kCount, kCountValue, kHas, kHasWithValue, kHasKind, kHas12, kHas12Value, kValue,
                               kFlag9, kCategory, kAttribute, kCopyWord, kWordsEqual, kEffectiveId, kActiveWithId,
                               kSelectable, kCountOther, kCountId, kCountSides, kTarget, kZoneOk, kFreeZones,
                               kFirstZone, kNameRestricted, kStateBit1, kItemAddress, kAtEnd};

inline u32 slot(u32 side, u32 zone) { return kSlots + side * 4012 + zone * 20; }
inline u32 entry(u32 i) { return kEffects + i * 8; }

struct Card {
  u32 id;
  u16 presence = 1;
  u32 flags = 0;
  u16 first = 0;
  u32 targets = 0;
};
inline void put_card(u32 side, u32 zone, const Card& c) {
  const u32 s = slot(side, zone);
  guest_write16(s, static_cast<u16>(c.id));
  guest_write16(s + 8, c.presence);
  guest_write16(s + 0x0A, c.first);
  guest_write32(s + 0x0C, c.targets);
  guest_write32(s + 0x10, c.flags);
}
inline void put_entry(u32 i, u16 key, u8 kind, u16 value, u16 next) {
  guest_write16(entry(i), key);
  guest_write8(entry(i) + 2, kind);
  guest_write16(entry(i) + 4, value);
  guest_write16(entry(i) + 6, next);
}

// A chain starting at entry 3: 3 (dead kind 6) -> 5 (kind 0x13) -> 2 (kind 1,
// value 9) -> 4 (kind 0x11, value 40) -> 6 (kind 2, value 40); entry 0 is
// poison that matches every query, so a walker that reads it is wrong.
inline void put_chain() {
  put_entry(0, 100, 1, 9, 2);
  put_entry(3, 100, 6, 9, 5);
  put_entry(5, 100, 0x13, 9, 2);
  put_entry(2, 100, 1, 9, 4);
  put_entry(4, 100, 0x11, 40, 6);
  put_entry(6, 100, 2, 40, 0);
}

}  // namespace duel_field
