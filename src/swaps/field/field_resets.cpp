// The resets of the field records: each writes zeros over its whole record;
// two then run further resets through the game's call path, so a further
// reset that is itself replaced runs as its replacement.
#include "swaps/field/field_data.h"

namespace {

constexpr u32 kResetPanelData = 0x237FC, kResetHud = 0xE8E8, kResetPanel = 0x22B00, kResetPlayer = 0x6C74,
              kResetFollower = 0x182E4, kResetMenuState = 0xDBB8;

template <class Record>
void clear(SwapCtx* ctx) {
  guest_zero(field_addr<Record>(ctx), Record::size);
}

void field_reset_shadow_offset(SwapCtx* ctx) {
  clear<FieldShadowOffset>(ctx);
  game_rel(ctx, kResetPanelData);
}

void field_reset_screens(SwapCtx* ctx) {
  clear<FieldFlow>(ctx);  // FieldArguments with it
  for (u32 reset : {kResetHud, kResetPanel, kResetPlayer, kResetFollower, kResetMenuState}) game_rel(ctx, reset);
}

void swaps_init_field_v() {
  field_register("libfield.ResetFieldState", 0x8EF8, clear<FieldState>);
  field_register("libfield.ResetBeacons", 0xB2CC, clear<FieldBeacons>);
  field_register("libfield.ResetMenuState", kResetMenuState, clear<FieldMenuState>);
  field_register("libfield.ResetHud", kResetHud, clear<FieldHud>);
  field_register("libfield.ResetDialog", 0x13A6C, clear<FieldDialog>);
  field_register("libfield.ResetCameraShake", 0x14F78, clear<FieldCamera>);
  field_register("libfield.ResetWorldMap", 0x15850, clear<FieldWorldMap>);
  field_register("libfield.ResetFollower", kResetFollower, clear<FieldFollower>);
  field_register("libfield.ResetEffects", 0x18FC4, clear<FieldEffects>);
  field_register("libfield.ResetPanel", kResetPanel, clear<FieldPanel>);
  field_register("libfield.ResetPanelData", kResetPanelData, clear<FieldPanelData>);
  field_register("libfield.ResetBanner", 0x24100, clear<FieldBanner>);
  field_register("libfield.ResetScreenFade", 0x2703C, clear<FieldScreenFade>);
  field_register("libfield.ResetShadowOffset", 0x1220, field_reset_shadow_offset);
  field_register("libfield.ResetScreens", 0xC75C, field_reset_screens);
}
HM_STARTUP(swaps_init_field_v);

}  // namespace
