// The map's cell grid: world positions to cells and back, whether a cell can
// be walked on (the layout's grid, with closed cells on some maps and at some
// hours), the reserved cells, the area a cell belongs to, and where the ground
// vertices and the grid lie in the loaded layout.
#include <algorithm>
#include <iterator>

#include "swaps/field/field_cells.h"

namespace {

constexpr u32 kGroundHeight = 0x3BDC, kWalkabilityGrid = 0x3818;

struct Cell {
  s32 x, z;
  bool operator==(const Cell&) const = default;
};
// Closed without the hour rule on maps 37 and 12 (A), with it after hour 21
// there (B), and on map 2 while the field's mode is set (C).
constexpr Cell kClosedByDay[] = {{15, 24}, {15, 20}, {15, 16}, {15, 12}, {13, 24}, {13, 20}, {13, 16}, {13, 12}};
constexpr Cell kClosedAtNight[] = {{15, 24}, {15, 20}, {15, 16}, {15, 12}, {13, 24}, {13, 20}, {13, 16}};
constexpr Cell kClosedInMode[] = {{1, 3}, {1, 4}, {10, 1}, {11, 1}, {21, 1}, {22, 1}};
constexpr s32 kModeMap = 2, kAreaMap = 3, kLastWestColumn = 14;

template <size_t N>
bool listed(const Cell (&cells)[N], Cell c) {
  return std::find(std::begin(cells), std::end(cells), c) != std::end(cells);
}

bool closed_cell(const SwapCtx* ctx, Cell c, bool hour_rule) {
  const s32 map = field_map_id(ctx);
  if (field_walled_map(map)) {
    if (!hour_rule) return listed(kClosedByDay, c);
    return field_hour(ctx) > kFieldLastDayHour && listed(kClosedAtNight, c);
  }
  return map == kModeMap && field_mode_set(ctx) && listed(kClosedInMode, c);
}

void field_world_to_cell(SwapCtx* ctx) {
  guest_write32(swap_arg(ctx, 0), static_cast<u32>(field_cell(swap_farg(ctx, 0))));
  guest_write32(swap_arg(ctx, 1), static_cast<u32>(field_cell(swap_farg(ctx, 1))));
}

// The ground height call writes the y between the two.
void field_cell_to_world(SwapCtx* ctx) {
  const u32 position = swap_arg(ctx, 0);
  const float x = field_cell_centre(static_cast<s32>(swap_arg(ctx, 1)));
  const float z = field_cell_centre(static_cast<s32>(swap_arg(ctx, 2)));
  guest_write_float(position, x);
  guest_write_float(position + 8, z);
  game_fargs(ctx, {x, z});
  swap_ret(ctx, game_rel(ctx, kGroundHeight, position));
}

// The layout + one of its header's offsets, or 0 without a layout.
template <u32 Field>
void field_layout_part(SwapCtx* ctx) {
  const u32 layout = field_map_layout(ctx);
  swap_ret(ctx, layout ? layout + guest_read32(layout + Field) : 0);
}

// Closed cells first, then the bounds, and only then the grid.
void field_cell_is_walkable(SwapCtx* ctx) {
  const Cell c{static_cast<s32>(swap_arg(ctx, 0)), static_cast<s32>(swap_arg(ctx, 1))};
  const bool hour_rule = swap_arg(ctx, 2) != 0;
  if (closed_cell(ctx, c, hour_rule)) return swap_ret(ctx, 0);
  const u32 layout = field_map_layout(ctx);
  if (!layout) return swap_ret(ctx, 0);
  const s32 width = guest_read16(layout + FieldMapLayout::width), height = guest_read16(layout + FieldMapLayout::height);
  if (c.x < 0 || c.x >= width || c.z < 0 || c.z >= height) return swap_ret(ctx, 0);
  const u32 grid = game_rel(ctx, kWalkabilityGrid);
  const int64_t i = int64_t{c.z} * width + c.x;  // up to 2^32: wider than the guest's s32
  if (i >= guest_read16(layout + FieldMapLayout::element_count)) return swap_ret(ctx, 0);
  swap_ret(ctx, guest_read8(grid + static_cast<u32>(i)));
}

void field_cell_is_reserved(SwapCtx* ctx) {
  const s32 x = static_cast<s32>(swap_arg(ctx, 0)), z = static_cast<s32>(swap_arg(ctx, 1));
  const u32 list = guest_read32(field_addr<FieldMapScene>(ctx, FieldMapScene::reserved_cells));
  const s32 count = guest_read_s32(field_addr<FieldMapScene>(ctx, FieldMapScene::reserved_count));
  for (s32 k = 0; k < count; ++k) {
    const u32 pair = list + 4u * static_cast<u32>(k);
    if (guest_read_s16(pair) == x && guest_read_s16(pair + 2) == z) return swap_ret(ctx, 1);
  }
  swap_ret(ctx, 0);
}

// Only map 3 is split into areas: the west part up to column 14 and the rest.
void field_area_of_cell(SwapCtx* ctx) {
  const s32 x = static_cast<s32>(swap_arg(ctx, 0));
  if (field_map_id(ctx) != kAreaMap) return swap_ret(ctx, static_cast<u32>(-1));
  swap_ret(ctx, x <= kLastWestColumn ? 1 : 0);
}

void swaps_init_field_l() {
  field_register("libfield.WorldToCell", 0x3F24, field_world_to_cell);
  field_register("libfield.CellToWorld", 0x3EE0, field_cell_to_world);
  field_register("libfield.GroundVertices", 0x37EC, field_layout_part<FieldMapLayout::vertices>);
  field_register("libfield.WalkabilityGrid", kWalkabilityGrid, field_layout_part<FieldMapLayout::grid>);
  field_register("libfield.CellIsWalkable", 0x3844, field_cell_is_walkable);
  field_register("libfield.CellIsReserved", 0x3F50, field_cell_is_reserved);
  field_register("libfield.AreaOfCell", 0x4804, field_area_of_cell);
}
HM_STARTUP(swaps_init_field_l);

}  // namespace
