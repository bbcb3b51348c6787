// The map's cell grid as the cell, map scene, player and walker replacements
// share it: cells are half a world unit wide, and two maps (37 and 12) carry
// closed cells, a barrier and a shifted column of their own.
#pragma once

#include "swaps/field/field_data.h"

// The cell a world coordinate lies in: twice the coordinate, toward zero.
inline s32 field_cell(float world) { return field_float_to_int(world * 2.0f); }
// The world coordinate of a cell's centre.
inline float field_cell_centre(s32 cell) { return static_cast<float>(cell) * 0.5f + 0.25f; }

inline s32 field_map_id(const SwapCtx* ctx) {
  return guest_read_s32(field_addr<FieldMapScene>(ctx, FieldMapScene::map_id));
}
inline u32 field_map_layout(const SwapCtx* ctx) { return guest_read32(field_addr<FieldMapScene>(ctx, FieldMapScene::layout)); }

// The two maps with closed cells at night, the shifted mesh column and the barrier.
inline bool field_walled_map(s32 map) { return map == 37 || map == 12; }
inline constexpr s32 kFieldLastDayHour = 21;

// The hour the game keeps behind FieldArguments.hour; a null pointer reads as 0.
inline s32 field_hour(const SwapCtx* ctx) {
  return static_cast<s32>(field_read_through(guest_read32(field_addr<FieldArguments>(ctx, FieldArguments::hour)), 0));
}

inline bool field_mode_set(const SwapCtx* ctx) { return guest_read32(field_addr<FieldState>(ctx, FieldState::mode)) != 0; }

// The loaded map layout's header (guest data; offsets from its start).
struct FieldMapLayout {
  static constexpr u32 element_count = 0x00;  // u16: bound of the vertex and the cell index
  static constexpr u32 row_vertices = 0x02;   // u16: vertices per row of the ground mesh
  static constexpr u32 width = 0x08, height = 0x0A;  // u16: the grid in cells
  static constexpr u32 vertices = 0x0C, grid = 0x10;  // u32: offsets from the layout's start
  static constexpr u32 vertex_size = 12;              // f32 x, y, z
};
