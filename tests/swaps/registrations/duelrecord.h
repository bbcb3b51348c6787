// The duel-record screen's replacements in registration order, transcribed from
// the module's interface table (FreeDatabase and FreeDatabaseBody share a native).
#pragma once

#include <vector>

#include "registration_row.h"

// Twenty-seven rows with offsets rising from 0x0 to 0x299C, split over three start-up functions:
// swaps_init_duelrecord registers the first thirteen (NoOp through FindEntryIndex),
// swaps_init_duelrecord_draw the next ten (Draw through DrawScrollBar) and
// swaps_init_duelrecord_input the last four. Draw is the only row with a collector,
// duelrecord_draw_writes. verify is 1 on NoOp, CompareTextureSlots, FindEntryIndex, LabelIndex and
// MaxScrollPosition and 0 on the rest. Every row names the same module string,
// libduelrecord_08EEB400, unlike the plain names in the other tables.
inline const std::vector<RegistrationRow> kDuelRecordRegistrations = {
    {"libduelrecord.NoOp", "libduelrecord_08EEB400", 0x0, 1, nullptr, "swaps_init_duelrecord"},
    {"libduelrecord.Init", "libduelrecord_08EEB400", 0x8, 0, nullptr, "swaps_init_duelrecord"},
    {"libduelrecord.Update", "libduelrecord_08EEB400", 0xFC, 0, nullptr, "swaps_init_duelrecord"},
    {"libduelrecord.Unload", "libduelrecord_08EEB400", 0x204, 0, nullptr, "swaps_init_duelrecord"},
    {"libduelrecord.InitTextureSlots", "libduelrecord_08EEB400", 0x28C, 0, nullptr, "swaps_init_duelrecord"},
    {"libduelrecord.LoadStep", "libduelrecord_08EEB400", 0x2F0, 0, nullptr, "swaps_init_duelrecord"},
    {"libduelrecord.FreeDatabase", "libduelrecord_08EEB400", 0x398, 0, nullptr, "swaps_init_duelrecord"},
    {"libduelrecord.FreeDatabaseBody", "libduelrecord_08EEB400", 0x3A0, 0, nullptr, "swaps_init_duelrecord"},
    {"libduelrecord.StartDatabaseLoad", "libduelrecord_08EEB400", 0x3D8, 0, nullptr, "swaps_init_duelrecord"},
    {"libduelrecord.GetTexture", "libduelrecord_08EEB400", 0x488, 0, nullptr, "swaps_init_duelrecord"},
    {"libduelrecord.OnDatabaseLoaded", "libduelrecord_08EEB400", 0x574, 0, nullptr, "swaps_init_duelrecord"},
    {"libduelrecord.CompareTextureSlots", "libduelrecord_08EEB400", 0x604, 1, nullptr, "swaps_init_duelrecord"},
    {"libduelrecord.FindEntryIndex", "libduelrecord_08EEB400", 0x614, 1, nullptr, "swaps_init_duelrecord"},
    {"libduelrecord.Draw", "libduelrecord_08EEB400", 0x690, 0, "duelrecord_draw_writes", "swaps_init_duelrecord_draw"},
    {"libduelrecord.FillBackground", "libduelrecord_08EEB400", 0x9DC, 0, nullptr, "swaps_init_duelrecord_draw"},
    {"libduelrecord.DrawHeader", "libduelrecord_08EEB400", 0xA20, 0, nullptr, "swaps_init_duelrecord_draw"},
    {"libduelrecord.DrawTabs", "libduelrecord_08EEB400", 0xD00, 0, nullptr, "swaps_init_duelrecord_draw"},
    {"libduelrecord.DrawRow", "libduelrecord_08EEB400", 0x11E8, 0, nullptr, "swaps_init_duelrecord_draw"},
    {"libduelrecord.DrawPanel", "libduelrecord_08EEB400", 0x150C, 0, nullptr, "swaps_init_duelrecord_draw"},
    {"libduelrecord.DrawNumber", "libduelrecord_08EEB400", 0x1770, 0, nullptr, "swaps_init_duelrecord_draw"},
    {"libduelrecord.DrawValue", "libduelrecord_08EEB400", 0x1880, 0, nullptr, "swaps_init_duelrecord_draw"},
    {"libduelrecord.DrawArrow", "libduelrecord_08EEB400", 0x1B5C, 0, nullptr, "swaps_init_duelrecord_draw"},
    {"libduelrecord.DrawScrollBar", "libduelrecord_08EEB400", 0x1DE0, 0, nullptr, "swaps_init_duelrecord_draw"},
    {"libduelrecord.BuildRows", "libduelrecord_08EEB400", 0x20B0, 0, nullptr, "swaps_init_duelrecord_input"},
    {"libduelrecord.HandleInput", "libduelrecord_08EEB400", 0x26BC, 0, nullptr, "swaps_init_duelrecord_input"},
    {"libduelrecord.LabelIndex", "libduelrecord_08EEB400", 0x28E0, 1, nullptr, "swaps_init_duelrecord_input"},
    {"libduelrecord.MaxScrollPosition", "libduelrecord_08EEB400", 0x299C, 1, nullptr, "swaps_init_duelrecord_input"},
};
