// The boot window system's replacements in registration order, transcribed
// from the module's table of 26 swaps.
#pragma once

#include <vector>

#include "registration_row.h"

// Each row gives the qualified name, the module, the module offset, a 0 or 1 flag, an optional
// description of guest memory written, and the registering function. All 26 rows share module BOOT
// and swaps_init_boot, and their offsets rise in table order from 0x3C38C to 0x464A0. The flag is
// 1 on seven rows, among them ConfirmCancelMask, FindWindowItem and FadeColour. Only
// BOOT.PlaceRect has a written-memory entry, given as a named set, boot_place_rect_writes, rather
// than an address and byte count.
inline const std::vector<RegistrationRow> kBootRegistrations = {
    {"BOOT.ConfirmCancelMask", "BOOT", 0x3C38C, 1, nullptr, "swaps_init_boot"},
    {"BOOT.DrawWindows", "BOOT", 0x3D8B8, 0, nullptr, "swaps_init_boot"},
    {"BOOT.StartItemClosing", "BOOT", 0x3DAD4, 0, nullptr, "swaps_init_boot"},
    {"BOOT.ItemSettled", "BOOT", 0x3DB20, 1, nullptr, "swaps_init_boot"},
    {"BOOT.WindowTextBottom", "BOOT", 0x3DB8C, 0, nullptr, "swaps_init_boot"},
    {"BOOT.LayoutWindowItem", "BOOT", 0x3DE9C, 0, nullptr, "swaps_init_boot"},
    {"BOOT.DrawWindowItem", "BOOT", 0x3E808, 0, nullptr, "swaps_init_boot"},
    {"BOOT.BuildFrameMesh", "BOOT", 0x3EC68, 0, nullptr, "swaps_init_boot"},
    {"BOOT.FrameVertexCount", "BOOT", 0x3F5B4, 1, nullptr, "swaps_init_boot"},
    {"BOOT.PlaceRect", "BOOT", 0x3F68C, 0, "boot_place_rect_writes", "swaps_init_boot"},
    {"BOOT.FindWindowItem", "BOOT", 0x3F984, 1, nullptr, "swaps_init_boot"},
    {"BOOT.StyleDiffers", "BOOT", 0x3F9CC, 1, nullptr, "swaps_init_boot"},
    {"BOOT.FadeColour", "BOOT", 0x3FAA0, 1, nullptr, "swaps_init_boot"},
    {"BOOT.DrawWindowContent", "BOOT", 0x44A14, 0, nullptr, "swaps_init_boot"},
    {"BOOT.UpdateWindow", "BOOT", 0x453CC, 0, nullptr, "swaps_init_boot"},
    {"BOOT.BeginClose", "BOOT", 0x45A94, 0, nullptr, "swaps_init_boot"},
    {"BOOT.DrawWindowButton", "BOOT", 0x45B0C, 0, nullptr, "swaps_init_boot"},
    {"BOOT.DrawSelectedCell", "BOOT", 0x45E40, 0, nullptr, "swaps_init_boot"},
    {"BOOT.DrawCellBackground", "BOOT", 0x45F44, 0, nullptr, "swaps_init_boot"},
    {"BOOT.DrawBoxSprites", "BOOT", 0x45FB8, 0, nullptr, "swaps_init_boot"},
    {"BOOT.WindowAnimationStep", "BOOT", 0x461FC, 1, nullptr, "swaps_init_boot"},
    {"BOOT.MoveSelectionBack", "BOOT", 0x4623C, 0, nullptr, "swaps_init_boot"},
    {"BOOT.SelectPreviousCell", "BOOT", 0x462C8, 0, nullptr, "swaps_init_boot"},
    {"BOOT.MoveSelectionOn", "BOOT", 0x46344, 0, nullptr, "swaps_init_boot"},
    {"BOOT.SelectNextCell", "BOOT", 0x463D0, 0, nullptr, "swaps_init_boot"},
    {"BOOT.DrawScrollArrow", "BOOT", 0x464A0, 0, nullptr, "swaps_init_boot"},
};
