// The libduel_eng replacements in registration order, transcribed from the
// module's interface table.
#pragma once

#include <vector>

#include "registration_row.h"

// Written ranges match the engine reference: SaveMonsterZones writes 200 bytes from a0, the five
// slots of each side that eng_save_monster_zones copies, and RestoreMonsterZones writes 100 bytes
// at each side's half, 0x09F79D1C and 0x09F7ACC8, 4012 bytes apart. CopyGuestWord writes one word
// at a0. Every row is registered by register_duel_eng_swaps rather than a swaps_init function,
// offsets rise from 0x0A194 to 0xF7518, and the rows with no written range all carry the flag 1.
inline const std::vector<RegistrationRow> kDuelEngRegistrations = {
    {"libduel_eng.SaveMonsterZones", "libduel_eng", 0x0A194, 0, "{a0, 200}", "register_duel_eng_swaps"},
    {"libduel_eng.RestoreMonsterZones", "libduel_eng", 0x0A1D8, 0, "{0x09F79D1C, 100} and {0x09F7ACC8, 100}", "register_duel_eng_swaps"},
    {"libduel_eng.IsRecordBitDiffersAndState5", "libduel_eng", 0x0B6DC, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.IsGlobal7D4C8SetAndState11", "libduel_eng", 0x31044, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.IsGlobal7D4A8State6", "libduel_eng", 0x3ECF4, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.FindCardEffectEntry", "libduel_eng", 0xDAAC8, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.FindCardEffectEntryOfKind", "libduel_eng", 0xDAB1C, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.FindCardEffectEntryByValue", "libduel_eng", 0xDAB78, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.CountCardEffectEntries", "libduel_eng", 0xDAC0C, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.CountCardEffectEntriesByValue", "libduel_eng", 0xDACB4, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.HasFieldCardEffect", "libduel_eng", 0xDADC0, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.HasFieldCardEffectWithValue", "libduel_eng", 0xDAF0C, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.HasFieldCardEffectOfKind", "libduel_eng", 0xDAF9C, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.HasFieldCardEffectKind1Or2", "libduel_eng", 0xDAFF0, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.HasFieldCardEffectKind1Or2WithValue", "libduel_eng", 0xDB044, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.GetFieldCardEffectValue", "libduel_eng", 0xDB098, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.ReadCardSlotFlag9", "libduel_eng", 0xDE4A0, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.IsFieldCardCategoryInEffectSet", "libduel_eng", 0xDE4D8, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.CardHasAttribute", "libduel_eng", 0xDE618, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.CopyGuestWord", "libduel_eng", 0xDE644, 0, "{a0, 4}", "register_duel_eng_swaps"},
    {"libduel_eng.GuestWordsEqual", "libduel_eng", 0xDE664, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.GetEffectiveFieldCardId", "libduel_eng", 0xDF3F0, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.IsActiveFieldCardWithId", "libduel_eng", 0xE0A38, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.IsFieldCardTargetSelectable", "libduel_eng", 0xE0B38, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.CountOtherActiveFieldCardsWithId", "libduel_eng", 0xE0C90, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.CountActiveFieldCardsWithId", "libduel_eng", 0xE0F04, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.CountActiveCardIdOnAllowedSides", "libduel_eng", 0xE1184, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.IsDuelTargetAllowed", "libduel_eng", 0xE2778, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.CanSelectFieldZone", "libduel_eng", 0xE2AC4, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.CountAvailableMonsterZones", "libduel_eng", 0xE2BB0, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.FirstSelectableMonsterZone", "libduel_eng", 0xE2D00, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.IsCardNameRestricted", "libduel_eng", 0xE42EC, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.PlayerStateBit1", "libduel_eng", 0xEA4DC, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.CurrentListItemAddress", "libduel_eng", 0xF74D4, 1, nullptr, "register_duel_eng_swaps"},
    {"libduel_eng.IsCursorAtListEnd", "libduel_eng", 0xF7518, 1, nullptr, "register_duel_eng_swaps"},
};
