// The character-list module's replacements in registration order, transcribed
// from its interface table.
#pragma once

#include <vector>

#include "registration_row.h"

// The module name carries the same suffix as the one named by the character-list reference
// program. The fifth field, where set, describes written guest memory: BuildSimpleList writes at
// a0, with a length derived from a2 and 16 rather than a fixed byte count. All 13 rows use
// swaps_init_charalist, and offsets rise in table order.
inline const std::vector<RegistrationRow> kCharalistRegistrations = {
    {"libcharalist.Unload", "libcharalist_08EEB400", 0x178, 0, nullptr, "swaps_init_charalist"},
    {"libcharalist.LoadDatabase", "libcharalist_08EEB400", 0x244, 0, nullptr, "swaps_init_charalist"},
    {"libcharalist.DatabaseResource", "libcharalist_08EEB400", 0x2F4, 0, nullptr, "swaps_init_charalist"},
    {"libcharalist.FindEntryIndex", "libcharalist_08EEB400", 0x794, 1, nullptr, "swaps_init_charalist"},
    {"libcharalist.SeedGenerator", "libcharalist_08EEB400", 0x810, 0, nullptr, "swaps_init_charalist"},
    {"libcharalist.FreeLists", "libcharalist_08EEB400", 0xBEC, 0, nullptr, "swaps_init_charalist"},
    {"libcharalist.Start", "libcharalist_08EEB400", 0xD20, 0, nullptr, "swaps_init_charalist"},
    {"libcharalist.ChosenCharacter", "libcharalist_08EEB400", 0xEF8, 1, nullptr, "swaps_init_charalist"},
    {"libcharalist.ChosenPicture", "libcharalist_08EEB400", 0xF20, 1, nullptr, "swaps_init_charalist"},
    {"libcharalist.BuildLists", "libcharalist_08EEB400", 0x3F68, 0, nullptr, "swaps_init_charalist"},
    {"libcharalist.BuildDetailList", "libcharalist_08EEB400", 0x519C, 0, nullptr, "swaps_init_charalist"},
    {"libcharalist.BuildSimpleList", "libcharalist_08EEB400", 0x581C, 0, "{a0, a2 x 16}", "swaps_init_charalist"},
    {"libcharalist.FindCharacterEntry", "libcharalist_08EEB400", 0x62D8, 1, nullptr, "swaps_init_charalist"},
};
