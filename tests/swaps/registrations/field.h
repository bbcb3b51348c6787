// The libfield replacements in registration order. Each replacement issue adds
// its rows here, transcribed from its Parts' interface tables.
#pragma once

#include <vector>

#include "registration_row.h"

// Sixty-six rows, all with verify 0 and no collector, grouped under seven start-up functions in
// this order: swaps_init_field_a (10 rows), _k (11), _u (5), _v (15), _b (6), _j (5) and _n (14).
// Within a group the order is registration order, not address order. For example, the loader group
// lists FindRecord at 0x89BC before ResetResourceTable at 0x8860, and puts PumpLoader, at 0x7BE4,
// last. A new row therefore takes its place from the start-up function that registers it, not from
// its offset.
inline const std::vector<RegistrationRow> kFieldRegistrations = {
    // {"libfield.Name", "libfield", 0x0000, 0, nullptr, "register_field_..."},
    // Main loop and handlers.
    {"libfield.Start", "libfield", 0xBBB4, 0, nullptr, "swaps_init_field_a"},
    {"libfield.FrameUpdate", "libfield", 0xBD04, 0, nullptr, "swaps_init_field_a"},
    {"libfield.FrameDraw", "libfield", 0xBDCC, 0, nullptr, "swaps_init_field_a"},
    {"libfield.Invoke", "libfield", 0xC008, 0, nullptr, "swaps_init_field_a"},
    {"libfield.HandlerDone", "libfield", 0xC088, 0, nullptr, "swaps_init_field_a"},
    {"libfield.HandlerWorldMap", "libfield", 0xC134, 0, nullptr, "swaps_init_field_a"},
    {"libfield.HandlerMapHud", "libfield", 0xC178, 0, nullptr, "swaps_init_field_a"},
    {"libfield.HandlerFade", "libfield", 0xC334, 0, nullptr, "swaps_init_field_a"},
    {"libfield.ResetAll", "libfield", 0xC564, 0, nullptr, "swaps_init_field_a"},
    {"libfield.CheckHandlersDone", "libfield", 0xC700, 0, nullptr, "swaps_init_field_a"},
    // Resource loader.
    {"libfield.StartLoader", "libfield", 0x7B98, 0, nullptr, "swaps_init_field_k"},
    {"libfield.CreatePool", "libfield", 0x7F1C, 0, nullptr, "swaps_init_field_k"},
    {"libfield.PoolHandle", "libfield", 0x7F64, 0, nullptr, "swaps_init_field_k"},
    {"libfield.FindRecord", "libfield", 0x89BC, 0, nullptr, "swaps_init_field_k"},
    {"libfield.ResetResourceTable", "libfield", 0x8860, 0, nullptr, "swaps_init_field_k"},
    {"libfield.RequestResource", "libfield", 0x7F70, 0, nullptr, "swaps_init_field_k"},
    {"libfield.EnqueueJob", "libfield", 0x8A9C, 0, nullptr, "swaps_init_field_k"},
    {"libfield.FinishJob", "libfield", 0x8B78, 0, nullptr, "swaps_init_field_k"},
    {"libfield.StartFileRead", "libfield", 0x8D20, 0, nullptr, "swaps_init_field_k"},
    {"libfield.OnFileRead", "libfield", 0x8A34, 0, nullptr, "swaps_init_field_k"},
    {"libfield.PumpLoader", "libfield", 0x7BE4, 0, nullptr, "swaps_init_field_k"},
    // Heap, system sprites and sounds.
    {"libfield.Allocate", "libfield", 0x7EF0, 0, nullptr, "swaps_init_field_u"},
    {"libfield.Release", "libfield", 0x7F00, 0, nullptr, "swaps_init_field_u"},
    {"libfield.HeapHandle", "libfield", 0x7F10, 0, nullptr, "swaps_init_field_u"},
    {"libfield.SystemSprite", "libfield", 0x8150, 0, nullptr, "swaps_init_field_u"},
    {"libfield.PlaySoundWhenReady", "libfield", 0xB228, 0, nullptr, "swaps_init_field_u"},
    // Resets of the field records.
    {"libfield.ResetFieldState", "libfield", 0x8EF8, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetBeacons", "libfield", 0xB2CC, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetMenuState", "libfield", 0xDBB8, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetHud", "libfield", 0xE8E8, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetDialog", "libfield", 0x13A6C, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetCameraShake", "libfield", 0x14F78, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetWorldMap", "libfield", 0x15850, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetFollower", "libfield", 0x182E4, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetEffects", "libfield", 0x18FC4, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetPanel", "libfield", 0x22B00, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetPanelData", "libfield", 0x237FC, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetBanner", "libfield", 0x24100, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetScreenFade", "libfield", 0x2703C, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetShadowOffset", "libfield", 0x1220, 0, nullptr, "swaps_init_field_v"},
    {"libfield.ResetScreens", "libfield", 0xC75C, 0, nullptr, "swaps_init_field_v"},
    // Field flow.
    {"libfield.AcceptArguments", "libfield", 0xD13C, 0, nullptr, "swaps_init_field_b"},
    {"libfield.OnSystemSprites", "libfield", 0xDB1C, 0, nullptr, "swaps_init_field_b"},
    {"libfield.UpdateFlow", "libfield", 0xC814, 0, nullptr, "swaps_init_field_b"},
    {"libfield.UpdateFlowB", "libfield", 0xD81C, 0, nullptr, "swaps_init_field_b"},
    {"libfield.DrawMenuLists", "libfield", 0xE080, 0, nullptr, "swaps_init_field_b"},
    {"libfield.DrawFlow", "libfield", 0xCF44, 0, nullptr, "swaps_init_field_b"},
    // Choice indicators.
    {"libfield.ResetIndicators", "libfield", 0x4D8, 0, nullptr, "swaps_init_field_j"},
    {"libfield.ClearIndicators", "libfield", 0xF64, 0, nullptr, "swaps_init_field_j"},
    {"libfield.ClearIndicator", "libfield", 0xFAC, 0, nullptr, "swaps_init_field_j"},
    {"libfield.UpdateIndicators", "libfield", 0x534, 0, nullptr, "swaps_init_field_j"},
    {"libfield.DrawIndicators", "libfield", 0x7C0, 0, nullptr, "swaps_init_field_j"},
    // Message window.
    {"libfield.InitMessage", "libfield", 0x1282C, 0, nullptr, "swaps_init_field_n"},
    {"libfield.BuildMessageWindow", "libfield", 0x13240, 0, nullptr, "swaps_init_field_n"},
    {"libfield.ResetMessageState", "libfield", 0x128D0, 0, nullptr, "swaps_init_field_n"},
    {"libfield.SetMessageSprite", "libfield", 0x130B4, 0, nullptr, "swaps_init_field_n"},
    {"libfield.SetMessageFont", "libfield", 0x130E4, 0, nullptr, "swaps_init_field_n"},
    {"libfield.ShowMessage", "libfield", 0x1318C, 0, nullptr, "swaps_init_field_n"},
    {"libfield.StartMessage", "libfield", 0x13104, 0, nullptr, "swaps_init_field_n"},
    {"libfield.BeginMessageText", "libfield", 0x1383C, 0, nullptr, "swaps_init_field_n"},
    {"libfield.EndMessageText", "libfield", 0x13918, 0, nullptr, "swaps_init_field_n"},
    {"libfield.LayoutMessage", "libfield", 0x13508, 0, nullptr, "swaps_init_field_n"},
    {"libfield.RelayoutMessage", "libfield", 0x13640, 0, nullptr, "swaps_init_field_n"},
    {"libfield.MeasureMessageLines", "libfield", 0x1393C, 0, nullptr, "swaps_init_field_n"},
    {"libfield.UpdateMessage", "libfield", 0x12A68, 0, nullptr, "swaps_init_field_n"},
    {"libfield.DrawMessage", "libfield", 0x12DA0, 0, nullptr, "swaps_init_field_n"},
};
