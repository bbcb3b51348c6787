// The world map's record and tables, shared by its update and its drawing:
// fourteen nodes the cursor moves between, node 4 grouping five sub-places in
// a pop-up list, node 13 starting a confirmation sequence of its own.
#pragma once

#include "swaps/field/field_data.h"

// FieldWorldMap's fields.
struct Wm {
  static constexpr u32 open = 0x000, result_kind = 0x004, result = 0x008, archive = 0x00C, sprites = 0x010,
                       start_record = 0x030, ready = 0x050, phase = 0x054, frame = 0x058, text_box = 0x0A4,
                       box_x = 0x0B0, box_y = 0x0B2, box_text = 0x0DC, box_state = 0x11C, box_t = 0x120,
                       travel_t = 0x124, current = 0x128, previous = 0x12C, start_node = 0x130, popup_row = 0x134,
                       popup = 0x138, popup_size = 288, disabled_rows = 0x214, chosen = 0x258, node_marks = 0x25C,
                       sub_marks = 0x294, excluded = 0x2A8, excluded_count = 0x2E4, excluded_nodes = 0x2E8,
                       alternate_art = 0x2F4, fade_active = 0x2F8, fade_direction = 0x2FC, fade_colour = 0x300,
                       fade_now = 0x304, fade_step = 0x308, fade_length = 0x30C, fade_layer = 0x310;
  // Words of the copied start record.
  static constexpr u32 sequence_start = start_record + 0x18, sequence_end = start_record + 0x1C;
};
static_assert(Wm::fade_layer + 4 == FieldWorldMap::size);

// Map sprites (Wm::sprites + 4 x i).
enum : u32 { kMapPicture = 0, kMapSheet = 1, kMapLayerA = 2, kMapLayerB = 3, kMapMarker = 4, kMapCursor = 5,
             kMapChosen = 6, kMapNode13 = 7, kMapSpriteCount = 8 };

inline constexpr s32 kWmNodes = 14, kWmPopupNode = 4, kWmSequenceNode = 13, kWmSubPlaces = 5;
inline constexpr u32 kWmMaxExcluded = 30;
inline constexpr u32 kWmNodePositions = 0x35CB8;  // module image: two s32 (x, y) per node

inline u32 wm_addr(const SwapCtx* ctx, u32 field) { return field_addr<FieldWorldMap>(ctx, field); }
inline u32 wm_word(const SwapCtx* ctx, u32 field) { return guest_read32(wm_addr(ctx, field)); }
inline s32 wm_int(const SwapCtx* ctx, u32 field) { return static_cast<s32>(wm_word(ctx, field)); }
inline void wm_set(const SwapCtx* ctx, u32 field, u32 v) { guest_write32(wm_addr(ctx, field), v); }
inline u32 wm_sprite(const SwapCtx* ctx, u32 i) { return wm_word(ctx, Wm::sprites + 4 * i); }
inline bool wm_node(s32 node) { return node >= 0 && node < kWmNodes; }
// Bit n of the excluded-node mask.
inline bool wm_excluded(const SwapCtx* ctx, s32 node) { return (wm_word(ctx, Wm::excluded_nodes) >> node) & 1u; }

struct WmPoint {
  s32 x, y;
};
// A node's position in the module image (node 0 to 13).
inline WmPoint wm_node_position(const SwapCtx* ctx, s32 node) {
  const u32 at = swap_mod(ctx, kWmNodePositions + 8 * static_cast<u32>(node));
  return {guest_read_s32(at), guest_read_s32(at + 4)};
}
// Two floats at addr.
inline void wm_put_point(u32 addr, WmPoint p) {
  guest_write_float(addr, static_cast<float>(p.x));
  guest_write_float(addr + 4, static_cast<float>(p.y));
}
