// Small services of the field: where its shared records lie, the game's
// progress stage, the time of day an hour falls in, the surface of a few
// special spots, and the two sets of beacons whose matrices are rebuilt and
// drawn every frame.
#include "swaps/field/field_cells.h"

namespace {

constexpr u32 kNidProgressRecord = 0xF6213DFA;
constexpr u32 kProgressStage = 0x8F18, kUpdateObjectMatrix = 0x19038, kMarkCell = 0x1967C, kDrawObject = 0x194A0;

// The beacon sets and their draw callbacks, at their sibling-disc addresses.
constexpr u32 kFirstSet = 0x09992C90, kSecondSet = 0x09992F90;
constexpr u32 kFirstCallback = 0x091CFE6C, kSecondCallback = 0x091CFEDC;
static_assert(kFirstSet == field_module_load_address + FieldBeacons::offset + 0x10);
static_assert(kSecondSet == field_module_load_address + FieldBeacons::offset + 0x310);
static_assert(kFirstCallback == field_module_load_address + 0xB86C);
static_assert(kSecondCallback == field_module_load_address + 0xB8DC);

constexpr u32 kBeaconEnable = 0x08;  // guest pointer in FieldBeacons
// A beacon slot: used flag, position (x, y, z), matrix.
constexpr u32 kSlots = 8, kSlotSize = 96, kSlotUsed = 0x00, kSlotPosition = 0x08, kSlotMatrix = 0x20;
constexpr u32 kBeaconCellMark = 4;

void field_state_address(SwapCtx* ctx) { swap_ret(ctx, field_addr<FieldState>(ctx)); }
void field_arguments_address(SwapCtx* ctx) { swap_ret(ctx, field_addr<FieldArguments>(ctx)); }

// Bits 1 to 3 of the progress record's first byte.
void field_progress_stage(SwapCtx* ctx) {
  GuestScratch record(ctx, 16);
  game_nid(ctx, kNidProgressRecord, record.addr);
  swap_ret(ctx, (guest_read8(record.addr) >> 1) & 7u);
}

void field_level_class(SwapCtx* ctx) {
  const s32 hour = static_cast<s32>(swap_arg(ctx, 0));
  swap_ret(ctx, hour <= 15 ? 0 : hour <= 18 ? 1 : 2);
}

s32 surface_at(SwapCtx* ctx, s32 place, s32 spot, s32 kind) {
  if (place == 32) {
    if (kind != 2) return 0;
    if (spot == 32 || spot == 33) return 3;
    return spot == 30 || spot == 31 ? 4 : 0;
  }
  if (place != 20) return 0;
  if (kind == 4 && spot >= 1 && spot <= 6) return static_cast<s32>(game_rel(ctx, kProgressStage)) <= 1 ? 1 : 0;
  if (kind == 4 && spot >= 7) return 0;
  return kind == 6 && (spot == 3 || spot == 4) ? 2 : 0;
}

void field_surface_at(SwapCtx* ctx) {
  const s32 place = static_cast<s32>(swap_arg(ctx, 0)), spot = static_cast<s32>(swap_arg(ctx, 1)),
            kind = static_cast<s32>(swap_arg(ctx, 2));
  swap_ret(ctx, static_cast<u32>(surface_at(ctx, place, spot, kind)));
}

template <class Visit>
void for_each_used_slot(u32 set, Visit visit) {
  for (u32 i = 0; i < kSlots; ++i) {
    const u32 slot = set + kSlotSize * i;
    if (guest_read32(slot + kSlotUsed)) visit(slot);
  }
}

u32 cell_of(u32 coordinate_addr) { return static_cast<u32>(field_cell(guest_read_float(coordinate_addr))); }

// The matrix call may move the beacon, so the position is read after it.
void update_beacons(SwapCtx* ctx, u32 set) {
  for_each_used_slot(set, [&](u32 slot) {
    const u32 position = slot + kSlotPosition;
    game_rel(ctx, kUpdateObjectMatrix, position, slot + kSlotMatrix);
    game_rel(ctx, kMarkCell, cell_of(position), cell_of(position + 8), kBeaconCellMark);
  });
}

void draw_beacons(SwapCtx* ctx, u32 set, u32 callback) {
  for_each_used_slot(set, [&](u32 slot) {
    game_fargs(ctx, {1.0f});
    game_rel(ctx, kDrawObject, slot + kSlotMatrix, 0, 1, callback);
  });
}

void field_update_beacons(SwapCtx* ctx) {
  if (!guest_read32(field_addr<FieldMapScene>(ctx, FieldMapScene::layout))) return;
  update_beacons(ctx, field_sibling(ctx, kFirstSet));
  update_beacons(ctx, field_sibling(ctx, kSecondSet));
}

void field_draw_beacons(SwapCtx* ctx) {
  const u32 enable = guest_read32(field_addr<FieldBeacons>(ctx, kBeaconEnable));
  if (!field_read_through(enable, 0)) return;
  draw_beacons(ctx, field_sibling(ctx, kFirstSet), field_sibling(ctx, kFirstCallback));
  draw_beacons(ctx, field_sibling(ctx, kSecondSet), field_sibling(ctx, kSecondCallback));
}

void swaps_init_field_c() {
  field_register("libfield.FieldStateAddress", 0x8F0C, field_state_address);
  field_register("libfield.FieldArgumentsAddress", 0xD130, field_arguments_address);
  field_register("libfield.ProgressStage", kProgressStage, field_progress_stage);
  field_register("libfield.LevelClass", 0x8F48, field_level_class);
  field_register("libfield.SurfaceAt", 0x8F74, field_surface_at);
  field_register("libfield.UpdateBeacons", 0xB318, field_update_beacons);
  field_register("libfield.DrawBeacons", 0xB41C, field_draw_beacons);
}
HM_STARTUP(swaps_init_field_c);

}  // namespace
