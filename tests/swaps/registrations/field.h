// The libfield replacements in registration order. Each replacement issue adds
// its rows here, transcribed from its Parts' interface tables.
#pragma once

#include <vector>

#include "registration_row.h"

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
    // State accessors and beacons.
    {"libfield.FieldStateAddress", "libfield", 0x8F0C, 0, nullptr, "swaps_init_field_c"},
    {"libfield.FieldArgumentsAddress", "libfield", 0xD130, 0, nullptr, "swaps_init_field_c"},
    {"libfield.ProgressStage", "libfield", 0x8F18, 0, nullptr, "swaps_init_field_c"},
    {"libfield.LevelClass", "libfield", 0x8F48, 0, nullptr, "swaps_init_field_c"},
    {"libfield.SurfaceAt", "libfield", 0x8F74, 0, nullptr, "swaps_init_field_c"},
    {"libfield.UpdateBeacons", "libfield", 0xB318, 0, nullptr, "swaps_init_field_c"},
    {"libfield.DrawBeacons", "libfield", 0xB41C, 0, nullptr, "swaps_init_field_c"},
    // Camera, shake, light and screen quads.
    {"libfield.CameraVector", "libfield", 0x150CC, 0, nullptr, "swaps_init_field_d"},
    {"libfield.SceneStateList", "libfield", 0x15010, 0, nullptr, "swaps_init_field_d"},
    {"libfield.DrawShakeScene", "libfield", 0x14FC0, 0, nullptr, "swaps_init_field_d"},
    {"libfield.DrawFadeQuad", "libfield", 0x1503C, 0, nullptr, "swaps_init_field_d"},
    {"libfield.SetupLight", "libfield", 0x15584, 0, nullptr, "swaps_init_field_d"},
    {"libfield.UpdateShakeValues", "libfield", 0x15680, 0, nullptr, "swaps_init_field_d"},
    {"libfield.SetupLookAt", "libfield", 0x15430, 0, nullptr, "swaps_init_field_d"},
    {"libfield.UpdateShake", "libfield", 0x14F9C, 0, nullptr, "swaps_init_field_d"},
    {"libfield.DrawQuad", "libfield", 0x157B0, 0, nullptr, "swaps_init_field_d"},
    {"libfield.SetupCamera3D", "libfield", 0x15214, 0, nullptr, "swaps_init_field_d"},
    // Effects and object matrices.
    {"libfield.SetEffectFade", "libfield", 0x18BB4, 0, nullptr, "swaps_init_field_f"},
    {"libfield.PrepareEffectCamera", "libfield", 0x18A94, 0, nullptr, "swaps_init_field_f"},
    {"libfield.UpdateObjectMatrix", "libfield", 0x19038, 0, nullptr, "swaps_init_field_f"},
    {"libfield.BeginEffectMask", "libfield", 0x18BC0, 0, nullptr, "swaps_init_field_f"},
    {"libfield.DrawEffectVeil", "libfield", 0x18E78, 0, nullptr, "swaps_init_field_f"},
    {"libfield.DrawEffects", "libfield", 0x19158, 0, nullptr, "swaps_init_field_f"},
    // Follower.
    {"libfield.FollowerArrived", "libfield", 0x187E8, 0, nullptr, "swaps_init_field_g"},
    {"libfield.DrawFollower", "libfield", 0x186FC, 0, nullptr, "swaps_init_field_g"},
    {"libfield.UpdateFollower", "libfield", 0x18304, 0, nullptr, "swaps_init_field_g"},
};
