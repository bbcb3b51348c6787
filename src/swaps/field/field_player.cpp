// The player on a field map: one movement step per frame (two while running)
// that clears and marks the cells under its four corners, a barrier on maps
// 37 and 12, the effect of the ground underfoot and the footstep sounds, and
// the small accessors the camera, the flow and the follower use.
#include "swaps/field/field_cells.h"

namespace {

constexpr u32 kNidAddVector = 0xD3890ECB;
constexpr u32 kDrawObject = 0x1528, kObjectPosition = 0x1648, kCorners = 0x1CBC, kWorldToCell = 0x3F24;
constexpr u32 kCellState = 0x19610, kMarkCell = 0x1967C, kMarkPlayerCells = 0x723C, kReadInput = 0x7330;
constexpr u32 kCollide = 0x7694, kExtraStep = 0x7A30, kAnimateObject = 0x13EC, kSurfaceAt = 0x8F74;
constexpr u32 kCurrentEffect = 0x23E34, kSetGroundEffect = 0x71C8, kPlaySoundWhenReady = 0xB228;

// FieldPlayer's own fields.
constexpr u32 kModelA = 0x00, kModelB = 0x04, kMovement = 0x30, kGroundKind = 0x38, kVelocity = 0x3C,
              kEffectArgument = 0x94, kControl = 0xA4, kExtra = 0xA8, kEffectActive = 0xB4, kLastFootstep = 0xB8;

constexpr u32 kCellBusy = 3;  // a cell a walker holds: never marked by the player
constexpr float kCornerSpan = 0.1f, kBarrierX = 7.25f;
constexpr s32 kBarrierColumn = 14, kBarrierFirstRow = 11, kBarrierLastRow = 25;
constexpr s32 kStanding = 0, kWalking = 1, kNoFootstep = -1;
constexpr s32 kStoneGround = 4, kGrassGround = 1;
constexpr u32 kStoneStep = 25178, kGrassStep = 25177;

u32 player(const SwapCtx* ctx, u32 field) { return field_addr<FieldPlayer>(ctx, field); }
u32 player_word(const SwapCtx* ctx, u32 field) { return guest_read32(player(ctx, field)); }
u32 player_object(const SwapCtx* ctx) { return player(ctx, FieldPlayer::object); }

void field_reset_player(SwapCtx* ctx) { guest_zero(player(ctx, 0), FieldPlayer::size); }

void field_draw_player(SwapCtx* ctx) {
  if (!field_read_through(player_word(ctx, kModelA), 0) || !field_read_through(player_word(ctx, kModelB), 0)) return;
  game_rel(ctx, kDrawObject, player_object(ctx));
}

void field_player_arrived(SwapCtx* ctx) {
  swap_ret(ctx, player_word(ctx, FieldPlayer::arrived_a) && player_word(ctx, FieldPlayer::arrived_b) ? 1 : 0);
}

void field_player_object(SwapCtx* ctx) { swap_ret(ctx, player_word(ctx, FieldPlayer::present) ? player_object(ctx) : 0); }

// Without a player nothing is called and v0 stays as it was.
void field_player_position(SwapCtx* ctx) {
  const u32 vector = swap_arg(ctx, 0);
  if (player_word(ctx, FieldPlayer::present)) swap_ret(ctx, game_rel(ctx, kObjectPosition, vector, player_object(ctx)));
}

void field_set_player_control(SwapCtx* ctx) { guest_write32(player(ctx, kControl), swap_arg(ctx, 0)); }

void field_mark_player_cells(SwapCtx* ctx) {
  const u32 mark = swap_arg(ctx, 0);
  if (!field_map_layout(ctx)) return;
  GuestScratch block(ctx, 64);
  const u32 corners = block.addr, column = block.addr + 48, row = block.addr + 52;
  game_fargs(ctx, {kCornerSpan});
  game_rel(ctx, kCorners, player(ctx, FieldPlayer::position), corners, corners + 12, corners + 24, corners + 36);
  for (u32 k = 0; k < 4; ++k) {
    const u32 corner = corners + 12 * k;
    game_fargs(ctx, {guest_read_float(corner), guest_read_float(corner + 8)});
    game_rel(ctx, kWorldToCell, column, row);
    const u32 c = guest_read32(column), r = guest_read32(row);
    if (game_rel(ctx, kCellState, c, r) != kCellBusy) game_rel(ctx, kMarkCell, c, r, mark);
  }
}

// The barrier of maps 37 and 12: the east half of column 14, rows 11 to 25,
// stops a player walking east.
bool field_player_hits_barrier(const SwapCtx* ctx) {
  if (!field_walled_map(field_map_id(ctx))) return false;
  const float x = guest_read_float(player(ctx, FieldPlayer::position));
  const s32 row = field_cell(guest_read_float(player(ctx, FieldPlayer::position) + 8));
  if (field_cell(x) != kBarrierColumn || row < kBarrierFirstRow || row > kBarrierLastRow || !(x >= kBarrierX)) return false;
  return guest_read_float(player(ctx, kVelocity)) > 0.0f;
}

void read_input(SwapCtx* ctx) {
  game_rel(ctx, kReadInput);
  game_rel(ctx, kCollide);
  if (field_player_hits_barrier(ctx)) guest_write_float(player(ctx, kVelocity), 0.0f);
}

// Clears the cells left, moves by the velocity, marks the cells entered.
void move_step(SwapCtx* ctx) {
  const u32 position = player(ctx, FieldPlayer::position);
  game_rel(ctx, kMarkPlayerCells, 0);
  game_nid(ctx, kNidAddVector, position, position, player(ctx, kVelocity));
  game_rel(ctx, kMarkPlayerCells, 1);
}

// Ground kinds 1 to 4 have effects 11 to 14; any other kind but 0 has 11.
u32 ground_effect(s32 ground) { return ground >= 1 && ground <= 4 ? static_cast<u32>(10 + ground) : 11; }

void update_ground_effect(SwapCtx* ctx) {
  const u32 position = player(ctx, FieldPlayer::position);
  const s32 ground = static_cast<s32>(game_rel(ctx, kSurfaceAt, static_cast<u32>(field_map_id(ctx)),
                                               static_cast<u32>(field_cell(guest_read_float(position))),
                                               static_cast<u32>(field_cell(guest_read_float(position + 8)))));
  const u32 active = player(ctx, kEffectActive);
  if (ground != 0) {
    const u32 effect = ground_effect(ground);
    if (!guest_read32(active) || effect != game_rel(ctx, kCurrentEffect, player_word(ctx, kEffectArgument)))
      game_rel(ctx, kSetGroundEffect, effect);
    guest_write32(active, 1);
  } else if (guest_read32(active)) {
    game_rel(ctx, kSetGroundEffect, 0);
    guest_write32(active, 0);
  }
}

// One sound per change of ground while walking; standing still re-arms it.
void play_footsteps(SwapCtx* ctx) {
  const s32 movement = guest_read_s32(player(ctx, kMovement));
  const u32 last = player(ctx, kLastFootstep);
  if (movement == kStanding) return guest_write32(last, static_cast<u32>(kNoFootstep));
  if (movement != kWalking) return;
  const s32 ground = guest_read_s32(player(ctx, kGroundKind));
  if (ground == guest_read_s32(last) && ground != kNoFootstep) return;
  if (ground == kStoneGround) game_rel(ctx, kPlaySoundWhenReady, kStoneStep, 0);
  else if (ground == kGrassGround) game_rel(ctx, kPlaySoundWhenReady, kGrassStep, 0);
  guest_write32(last, static_cast<u32>(ground));
}

void field_update_player(SwapCtx* ctx) {
  if (player_word(ctx, kControl)) {
    read_input(ctx);
    if (player_word(ctx, FieldPlayer::running)) {
      move_step(ctx);
      read_input(ctx);
    }
  } else {
    guest_write32(player(ctx, kMovement), kStanding);
    guest_zero(player(ctx, kVelocity), 12);
  }
  if (player_word(ctx, kExtra)) game_rel(ctx, kExtraStep);
  move_step(ctx);
  game_rel(ctx, kAnimateObject, player_object(ctx));
  update_ground_effect(ctx);
  play_footsteps(ctx);
}

void swaps_init_field_o() {
  field_register("libfield.ResetPlayer", 0x6C74, field_reset_player);
  field_register("libfield.DrawPlayer", 0x7010, field_draw_player);
  field_register("libfield.PlayerArrived", 0x713C, field_player_arrived);
  field_register("libfield.PlayerObject", 0x7170, field_player_object);
  field_register("libfield.PlayerPosition", 0x7198, field_player_position);
  field_register("libfield.SetPlayerControl", 0x721C, field_set_player_control);
  field_register("libfield.MarkPlayerCells", kMarkPlayerCells, field_mark_player_cells);
  field_register("libfield.UpdatePlayer", 0x6C94, field_update_player);
}
HM_STARTUP(swaps_init_field_o);

}  // namespace
