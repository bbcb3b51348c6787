// The other characters on a field map: up to 32 walkers that wander cell by
// cell within a radius of their home cell and hold the cells they stand on and
// step into, and up to 80 objects that are only animated and drawn. Neither
// table is compacted: every slot is tested on every pass.
#include "swaps/field/field_cells.h"

namespace {

constexpr u32 kNidBetween = 0x64CE5F24, kNidRandom = 0x74510178, kNidAbs = 0x317716E5;
constexpr u32 kCellToWorld = 0x3EE0, kWorldToCell = 0x3F24, kMarkCell = 0x1967C, kCellOpen = 0x19658;
constexpr u32 kCellIsWalkable = 0x3844, kCellIsReserved = 0x3F50, kAnimateObject = 0x13EC, kDrawObject = 0x1528;
constexpr u32 kProbe = 0x6A4C;

// The two tables inside FieldWalkers.
constexpr u32 kWalkers = 0x10, kWalkerCount = 32, kWalkerSize = 240;
constexpr u32 kObjects = 0x1E10, kObjectCount = 80, kObjectSize = 160;
static_assert(kWalkers + kWalkerCount * kWalkerSize == kObjects);
static_assert(kObjects + kObjectCount * kObjectSize + 16 == FieldWalkers::size);

// A slot's fields; the in-use, present and model words are the same in both tables.
constexpr u32 kId = 0x00, kKind = 0x04, kPosition = 0x14, kMovement = 0x20, kFacing = 0x24, kInUse = 0x80,
              kPresent = 0x90, kModel = 0x98, kHome = 0x9C, kRadius = 0xA4, kWait = 0xA8, kCell = 0xAC,
              kTarget = 0xB4, kProgress = 0xBC, kPaused = 0xC4, kProbePoints = 0xE8, kProbePointCount = 0xEC;
constexpr u32 kProbePointSize = 24;

constexpr s32 kStanding = 0, kStepping = 1;
constexpr u32 kMarkFree = 0, kMarkHeld = 3, kMarkBlock = 5;
constexpr s32 kBlockKind = 58;  // holds a block of cells around itself
constexpr s32 kBlockLeft = -3, kBlockRight = 1, kBlockBack = -4, kBlockFront = 2;
constexpr int kTries = 10;
constexpr float kStepPerFrame = 0.1f;

u32 walkers(const SwapCtx* ctx, u32 field) { return field_addr<FieldWalkers>(ctx, field); }
bool slot_used(u32 slot) { return guest_read32(slot + kInUse) && guest_read32(slot + kPresent); }

template <class Visit>
void for_each_slot(const SwapCtx* ctx, u32 table, u32 count, u32 size, Visit visit) {
  for (u32 i = 0; i < count; ++i) {
    const u32 slot = walkers(ctx, table) + size * i;
    if (slot_used(slot)) visit(slot);
  }
}

// A cell: column at addr, row at addr + 4.
struct Cell {
  u32 column, row;
};
Cell read_cell(u32 addr) { return {guest_read32(addr), guest_read32(addr + 4)}; }
void write_cell(u32 addr, Cell c) {
  guest_write32(addr, c.column);
  guest_write32(addr + 4, c.row);
}
s32 as_int(u32 v) { return static_cast<s32>(v); }

void field_reset_walkers(SwapCtx* ctx) { guest_zero(walkers(ctx, 0), FieldWalkers::size); }

void set_wait(SwapCtx* ctx, u32 slot) {
  guest_write32(slot + kWait, (game_nid(ctx, kNidRandom) & 0xFFFFu) % 120u + 90u);
}

// One frame of a step: the position between the two cells at the progress,
// then the progress on, or the arrival when it was already whole.
void step(SwapCtx* ctx, u32 slot) {
  const float progress = guest_read_float(slot + kProgress);
  {
    GuestScratch ends(ctx, 32);
    const Cell from = read_cell(slot + kCell), to = read_cell(slot + kTarget);
    game_rel(ctx, kCellToWorld, ends.addr, from.column, from.row);
    game_rel(ctx, kCellToWorld, ends.addr + 16, to.column, to.row);
    game_fargs(ctx, {progress});
    game_nid(ctx, kNidBetween, slot + kPosition, ends.addr, ends.addr + 16);
  }
  if (progress < 1.0f) {
    const float next = progress + kStepPerFrame;
    guest_write_float(slot + kProgress, next < 1.0f ? next : 1.0f);
    const Cell to = read_cell(slot + kTarget);
    game_rel(ctx, kMarkCell, to.column, to.row, kMarkHeld);
    return;
  }
  guest_write32(slot + kMovement, kStanding);
  set_wait(ctx, slot);
  const Cell left = read_cell(slot + kCell);
  game_rel(ctx, kMarkCell, left.column, left.row, kMarkFree);
  game_fargs(ctx, {guest_read_float(slot + kPosition), guest_read_float(slot + kPosition + 8)});
  game_rel(ctx, kWorldToCell, slot + kCell, slot + kCell + 4);
}

// A random neighbour of the current cell becomes the target, and the walker faces it.
void draw_target(SwapCtx* ctx, u32 slot) {
  Cell t = read_cell(slot + kCell);
  u32 facing = 0;
  switch (game_nid(ctx, kNidRandom) & 3u) {
    case 0: t.row += 1, facing = 1; break;
    case 1: t.column -= 1, facing = 3; break;
    case 2: t.row -= 1, facing = 5; break;
    default: t.column += 1, facing = 7; break;
  }
  write_cell(slot + kTarget, t);
  guest_write32(slot + kFacing, facing);
}

bool within_radius(SwapCtx* ctx, float radius, u32 home, u32 target) {
  game_fargs(ctx, {static_cast<float>(guest_sub(as_int(home), as_int(target)))});
  game_nid(ctx, kNidAbs);
  return !(radius < game_f0(ctx));
}

bool target_suits(SwapCtx* ctx, u32 slot) {
  const float radius = static_cast<float>(guest_read_s32(slot + kRadius));
  const Cell home = read_cell(slot + kHome), t = read_cell(slot + kTarget);
  if (!within_radius(ctx, radius, home.column, t.column) || !within_radius(ctx, radius, home.row, t.row)) return false;
  return game_rel(ctx, kCellOpen, t.column, t.row) && game_rel(ctx, kCellIsWalkable, t.column, t.row) &&
         !game_rel(ctx, kCellIsReserved, t.column, t.row);
}

// Up to ten draws; a search that fails them all draws once more before it
// gives up, and a target found on the tenth draw is not taken either.
void decide(SwapCtx* ctx, u32 slot) {
  for (int tries = 0;;) {
    draw_target(ctx, slot);
    if (tries == kTries) break;
    ++tries;
    if (!target_suits(ctx, slot)) continue;
    if (tries == kTries) break;
    guest_write32(slot + kMovement, kStepping);
    guest_write_float(slot + kProgress, 0.0f);
    return;
  }
  guest_write32(slot + kMovement, kStanding);
  set_wait(ctx, slot);
}

void wander(SwapCtx* ctx, u32 slot) {
  const s32 movement = guest_read_s32(slot + kMovement);
  if (movement == kStepping && !guest_read32(slot + kPaused)) return step(ctx, slot);
  if (movement != kStanding || !guest_read32(field_addr<FieldState>(ctx, FieldState::flow_idle))) return;
  const s32 wait = guest_read_s32(slot + kWait);
  if (wait > 0) return guest_write32(slot + kWait, static_cast<u32>(wait - 1));
  decide(ctx, slot);
}

void hold_cells(SwapCtx* ctx, u32 slot) {
  const Cell c = read_cell(slot + kCell);
  game_rel(ctx, kMarkCell, c.column, c.row, kMarkHeld);
  if (guest_read_s32(slot + kKind) != kBlockKind) return;
  for (s32 dc = kBlockLeft; dc <= kBlockRight; ++dc)
    for (s32 dr = kBlockBack; dr <= kBlockFront; ++dr)
      game_rel(ctx, kMarkCell, c.column + static_cast<u32>(dc), c.row + static_cast<u32>(dr), kMarkBlock);
}

void field_update_walkers(SwapCtx* ctx) {
  for_each_slot(ctx, kWalkers, kWalkerCount, kWalkerSize, [&](u32 slot) {
    if (guest_read_s32(slot + kRadius) > 0) wander(ctx, slot);
    hold_cells(ctx, slot);
    game_rel(ctx, kAnimateObject, slot);
  });
  for_each_slot(ctx, kObjects, kObjectCount, kObjectSize, [&](u32 slot) { game_rel(ctx, kAnimateObject, slot); });
}

void draw_slot(SwapCtx* ctx, u32 slot) {
  if (field_read_through(guest_read32(slot + kModel), 0)) game_rel(ctx, kDrawObject, slot);
}

void field_draw_walkers(SwapCtx* ctx) {
  for_each_slot(ctx, kWalkers, kWalkerCount, kWalkerSize, [&](u32 slot) { draw_slot(ctx, slot); });
  for_each_slot(ctx, kObjects, kObjectCount, kObjectSize, [&](u32 slot) { draw_slot(ctx, slot); });
}

// The last walker in slot order that the probe reaches, at its position or
// at one of its extra probe points.
void field_walker_at(SwapCtx* ctx) {
  const u32 prober = swap_arg(ctx, 0);
  if (!prober) return swap_ret(ctx, static_cast<u32>(-1));
  GuestScratch block(ctx, 32);
  const u32 state = block.addr, point = block.addr + 16;
  guest_write32(state, 0);
  u32 result = static_cast<u32>(-1);
  for_each_slot(ctx, kWalkers, kWalkerCount, kWalkerSize, [&](u32 slot) {
    if (game_rel(ctx, kProbe, state, slot + kPosition, prober, slot)) result = guest_read32(slot + kId);
    const u32 points = guest_read32(slot + kProbePoints);
    const s32 count = guest_read_s32(slot + kProbePointCount);
    if (!points) return;
    for (s32 k = 0; k < count; ++k) {
      const Cell c = read_cell(points + kProbePointSize * static_cast<u32>(k));
      game_rel(ctx, kCellToWorld, point, c.column, c.row);
      if (game_rel(ctx, kProbe, state, point, prober, slot)) result = guest_read32(slot + kId);
    }
  });
  swap_ret(ctx, result);
}

void swaps_init_field_t() {
  field_register("libfield.ResetWalkers", 0x5C40, field_reset_walkers);
  field_register("libfield.UpdateWalkers", 0x5D20, field_update_walkers);
  field_register("libfield.DrawWalkers", 0x6104, field_draw_walkers);
  field_register("libfield.WalkerAt", 0x66EC, field_walker_at);
}
HM_STARTUP(swaps_init_field_t);

}  // namespace
