// The libduel_mgr replacements in registration order, transcribed from the
// module's two interface tables (the screen's logic, then its drawing).
#pragma once

#include <vector>

#include "registration_row.h"

// The 41 rows fall into two runs by registering function: the first 17, under swaps_init_duel_mgr,
// cover the screen's logic, and the remaining 24, under swaps_init_duel_mgr_draw, its drawing.
// Offsets rise within each run but drop back at DrawScreen, 0xC8C0, since the second table starts
// over; a row moved between runs changes the registration order. Every row has the flag 0.
// GetResource and every drawing row share the named write set duel_mgr_screen_writes, while the
// other sixteen logic rows list no written memory.
inline const std::vector<RegistrationRow> kDuelMgrRegistrations = {
    {"libduel_mgr.Finish", "libduel_mgr", 0x9E8, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.Start", "libduel_mgr", 0xBB34, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.Update", "libduel_mgr", 0xC01C, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.Free", "libduel_mgr", 0xC9EC, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.SetTitleBarState", "libduel_mgr", 0xCAAC, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.TitleBarAnimationDone", "libduel_mgr", 0xCB5C, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.StartBanner", "libduel_mgr", 0xCBCC, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.IsBannerFinished", "libduel_mgr", 0xCD10, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.GetDuelOutcome", "libduel_mgr", 0xCD9C, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.HandlePageInput", "libduel_mgr", 0xCF38, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.UpdateSlide", "libduel_mgr", 0xD348, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.MeasureEntryWidths", "libduel_mgr", 0xD3DC, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.CreateQuestionWindow", "libduel_mgr", 0xD5B4, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.SendNetworkStep", "libduel_mgr", 0xD85C, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.LoadArchive", "libduel_mgr", 0xD8BC, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.OnArchiveLoaded", "libduel_mgr", 0xD9C4, 0, nullptr, "swaps_init_duel_mgr"},
    {"libduel_mgr.GetResource", "libduel_mgr", 0xDA20, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr"},
    {"libduel_mgr.DrawScreen", "libduel_mgr", 0xC8C0, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawBackground", "libduel_mgr", 0xDA98, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawTitleBar", "libduel_mgr", 0xDB1C, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawBanner", "libduel_mgr", 0xDD14, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawFooter", "libduel_mgr", 0xDDE8, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawPages", "libduel_mgr", 0xE274, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawCategories", "libduel_mgr", 0xE404, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawCategoryRow", "libduel_mgr", 0xEBF8, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawDuelBonusPage", "libduel_mgr", 0xEED4, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawDuelBonusEntry", "libduel_mgr", 0xF090, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawHighScorePage", "libduel_mgr", 0xF30C, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawHighScoreEntry", "libduel_mgr", 0xF520, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawChallengePage", "libduel_mgr", 0xF950, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawChallengeEntry", "libduel_mgr", 0xFB0C, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawOutcomePages", "libduel_mgr", 0xFD64, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawPageFrame", "libduel_mgr", 0x103CC, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawPageSummary", "libduel_mgr", 0x10840, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawBox", "libduel_mgr", 0x10B30, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawNumber", "libduel_mgr", 0x10DF4, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.PageArrow", "libduel_mgr", 0x10F40, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.PageScrollBar", "libduel_mgr", 0x111C4, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawFittedText", "libduel_mgr", 0x1149C, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawNamePlate", "libduel_mgr", 0x11554, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
    {"libduel_mgr.DrawResultBadge", "libduel_mgr", 0x1170C, 0, "duel_mgr_screen_writes", "swaps_init_duel_mgr_draw"},
};
