// The duel drawing module's replacements in registration order, transcribed
// from its interface table.
#pragma once

#include <vector>

#include "registration_row.h"

// The only written range, {0x09E4CAE4, 4}, is the single word that draw_set_flags in the drawing
// reference rewrites; every other row has the flag 1 and writes nothing listed.
inline const std::vector<RegistrationRow> kDuelDrawRegistrations = {
    {"libduel_draw.FindSortedTableIndex", "libduel_draw", 0x1194, 1, nullptr, "swaps_init_duel_draw"},
    {"libduel_draw.SetDrawFlags", "libduel_draw", 0x249C, 0, "{0x09E4CAE4, 4}", "swaps_init_duel_draw"},
    {"libduel_draw.GetSceneRecord", "libduel_draw", 0xC338, 1, nullptr, "swaps_init_duel_draw"},
    {"libduel_draw.GetSideWord14", "libduel_draw", 0x61214, 1, nullptr, "swaps_init_duel_draw"},
    {"libduel_draw.GetSideWord1C", "libduel_draw", 0x6122C, 1, nullptr, "swaps_init_duel_draw"},
    {"libduel_draw.GetNeutralTurnCode", "libduel_draw", 0x612A4, 1, nullptr, "swaps_init_duel_draw"},
    {"libduel_draw.IsSideActing", "libduel_draw", 0x61344, 1, nullptr, "swaps_init_duel_draw"},
    {"libduel_draw.IsSideTargetAllowed", "libduel_draw", 0x61508, 1, nullptr, "swaps_init_duel_draw"},
    {"libduel_draw.IsDrawStateWordSet", "libduel_draw", 0x65870, 1, nullptr, "swaps_init_duel_draw"},
};
