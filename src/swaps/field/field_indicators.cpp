// The field's three choice indicators: each slot fades in, stays while the
// player chooses (the chosen one marked), plays an idle animation between
// random pauses, and fades out. The game's code opens the slots and starts the
// fades; this file moves and draws them.
#include "swaps/field/field_data.h"

namespace {

constexpr u32 kNidLayerCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B;
constexpr u32 kNidSpriteBegin = 0x85F89FE8, kNidSpriteDraw = 0x7187E0F0, kNidSpriteEnd = 0x89812D8A;
constexpr u32 kNidSpriteFrame = 0x558B2DCB, kNidRandom = 0x74510178;
// The indicators' layer index, passed once to the layer-cursor call that begins the draw list.
constexpr u32 kLayerIndicators = 3;

// Functions in the game's code, called by offset. kClearIndicators and kClearIndicator are also
// the offsets these file's functions are registered at below.
constexpr u32 kRelease = 0x7F00, kClearIndicators = 0xF64, kClearIndicator = 0xFAC;
constexpr u32 kAnimationRecord = 0xFF4, kMarkChoice = 0xE3C;

// FieldIndicators: a header, three slots of 256 bytes, the index of the slot drawn on top.
struct Header {
  // Each per-slot flag sits at its base plus 4*k; slot 2's fade-out flag, for example, is at 0x24
  // + 8 = 0x2C. The fading_in and fading_out summary words are cleared only when all three of
  // their per-slot flags are zero.
  static constexpr u32 fading_in = 0x08, fading_out = 0x10, fade_in_flags = 0x14, fade_in_gate = 0x20,
                       fade_out_flags = 0x24;
};
struct Slot {
  // Slot k starts at 0x30 + 256*k, so slot 2 is at 0x230 and the slots end at 0x330, before the
  // top-slot index at 0x338.
  static constexpr u32 first = 0x30, size = 256, count = 3;
  static constexpr u32 live = 0x00, block = 0x04, sprite = 0x08, params = 0x10, opacity = 0x5C, record_arg = 0x70,
                       animating = 0x74, pause = 0x78, sprite2 = 0x7C, params2 = 0x80, opacity2 = 0xCC,
                       count2 = 0xE0, active = 0xE4, state = 0xE8, record_owner = 0xEC;
};
constexpr u32 kTopSlot = 0x338;
enum : u32 { kNone = 0, kFadingIn = 1, kShown = 2, kFadingOut = 3 };
// One step moves by 17, and 255 / 17 = 15. Starting from 0, fade_in reaches 255 after 15 updates
// and marks the slot shown on the 16th. Fade-out mirrors this from 255 down to 0.
constexpr s32 kFadeStep = 17, kOpaque = 255;
// A pause lasts 90 + r % 210 updates, so between 90 and 299.
constexpr u32 kAnimationTail = 14, kPauseMin = 90, kPauseSpread = 210;

u32 header(const SwapCtx* ctx, u32 field) { return field_addr<FieldIndicators>(ctx, field); }
u32 slot_addr(const SwapCtx* ctx, u32 k) { return field_addr<FieldIndicators>(ctx, Slot::first + Slot::size * k); }

u32 word(u32 addr) { return guest_read32(addr); }
// The sum wraps as unsigned, so a negative delta subtracts.
void add_to(u32 addr, s32 delta) { guest_write32(addr, word(addr) + static_cast<u32>(delta)); }

// Active, and its pointer is set to a non-zero word.
bool slot_shown(u32 slot) {
  // Needs two things: the active word set, and the live word pointing at a word that is itself
  // nonzero.
  if (!word(slot + Slot::active)) return false;
  const u32 p = word(slot + Slot::live);
  return p && word(p);
}

void clear_slot(SwapCtx* ctx, u32 slot) {
  // The block is released before the zeroing, since the zeroing also wipes the block pointer.
  if (const u32 block = word(slot + Slot::block)) game_rel(ctx, kRelease, block);
  guest_zero(slot, Slot::size);
}

void field_reset_indicators(SwapCtx* ctx) {
  // The call reaches field_clear_indicators through the offset it is registered at, which clears
  // each slot by address.
  guest_zero(field_addr<FieldIndicators>(ctx), FieldIndicators::size);
  game_rel(ctx, kClearIndicators);
}

void field_clear_indicators(SwapCtx* ctx) {
  for (u32 k = 0; k < Slot::count; ++k) game_rel(ctx, kClearIndicator, slot_addr(ctx, k));
}

void field_clear_indicator(SwapCtx* ctx) { clear_slot(ctx, swap_arg(ctx, 0)); }

void fade(u32 slot, s32 step) {
  add_to(slot + Slot::opacity, step);
  add_to(slot + Slot::opacity2, step);
}

void fade_out(SwapCtx* ctx, u32 k, u32 slot) {
  // While opacity stays above zero, each update only fades the slot. Once opacity reaches zero,
  // the slot's fade-out flag is dropped and the whole slot is cleared, which also zeroes its
  // active word.
  if (guest_read_s32(slot + Slot::opacity) > 0) return fade(slot, -kFadeStep);
  guest_write32(slot + Slot::state, kNone);
  guest_write32(header(ctx, Header::fade_out_flags + 4 * k), 0);
  clear_slot(ctx, slot);
}

// The dialog's choice marks one indicator; none chosen marks all as plain.
void mark_choice(SwapCtx* ctx) {
  const u32 choice = field_addr<FieldState>(ctx, FieldState::dialog_choice);
  if (guest_read_s32(choice) < 0) {
    // With no choice, one call passes index 3. Otherwise each of the three indices is marked, 1
    // for the chosen one: choice 1 gives (0,0), (1,1), (2,0).
    game_rel(ctx, kMarkChoice, 3, 0);
    return;
  }
  for (s32 i = 0; i < 3; ++i) game_rel(ctx, kMarkChoice, i, guest_read_s32(choice) == i ? 1 : 0);
}

void fade_in(SwapCtx* ctx, u32 k, u32 slot) {
  // Until the header's gate word is set, fade-ins stay frozen at their current opacity.
  if (!word(header(ctx, Header::fade_in_gate))) return;
  if (guest_read_s32(slot + Slot::opacity) < kOpaque) return fade(slot, kFadeStep);
  guest_write32(slot + Slot::state, kShown);
  guest_write32(header(ctx, Header::fade_in_flags + 4 * k), 0);
}

// The idle animation plays to its record's end plus a tail, pauses, then plays again.
void animate(SwapCtx* ctx, u32 slot) {
  const u32 frame_counter = slot + Slot::params;
  if (word(slot + Slot::animating)) {
    const u32 record = game_rel(ctx, kAnimationRecord, word(slot + Slot::record_owner), word(slot + Slot::record_arg));
    const u32 frame = game_nid(ctx, kNidSpriteFrame, word(slot + Slot::sprite));
    // Playback continues until the sprite's frame reaches the record's value plus 14; if the
    // record gives 30, frames 0 to 43 play.
    if (frame < field_read_through(record, 4) + kAnimationTail) {
      add_to(frame_counter, 1);
    } else {
      guest_write32(slot + Slot::animating, 0);
      const u32 r = game_nid(ctx, kNidRandom) & 0xFFFFu;
      guest_write32(frame_counter, 0);
      // The pause is counted down one per update, and then the next update restarts playback.
      guest_write32(slot + Slot::pause, kPauseMin + r % kPauseSpread);
    }
  } else if (word(slot + Slot::pause) > 0) {
    add_to(slot + Slot::pause, -1);
  } else {
    add_to(frame_counter, 1);
    guest_write32(slot + Slot::animating, 1);
  }
  // The second sprite's counter advances every update whenever count2 is set, whatever the
  // animation state.
  if (word(slot + Slot::count2)) add_to(slot + Slot::params2, 1);
}

bool all_clear(const SwapCtx* ctx, u32 flags) {
  for (u32 k = 0; k < Slot::count; ++k)
    if (word(header(ctx, flags + 4 * k))) return false;
  return true;
}

void field_update_indicators(SwapCtx* ctx) {
  for (u32 k = 0; k < Slot::count; ++k) {
    const u32 slot = slot_addr(ctx, k);
    if (!slot_shown(slot)) continue;
    switch (word(slot + Slot::state)) {
      case kFadingOut:
        fade_out(ctx, k, slot);
        break;
      case kShown:
        // Runs once per shown slot, and each run re-marks all three indicators.
        mark_choice(ctx);
        break;
      case kFadingIn:
        fade_in(ctx, k, slot);
        break;
      default:
        break;
    }
    animate(ctx, slot);  // also on a slot just cleared
  }
  if (all_clear(ctx, Header::fade_in_flags)) guest_write32(header(ctx, Header::fading_in), 0);
  if (all_clear(ctx, Header::fade_out_flags)) guest_write32(header(ctx, Header::fading_out), 0);
}

u32 draw_sprite(SwapCtx* ctx, u32 list, u32 sprite_field, u32 params) {
  list = game_nid(ctx, kNidSpriteBegin, list);
  list = game_nid(ctx, kNidSpriteDraw, list, word(sprite_field), params);
  return game_nid(ctx, kNidSpriteEnd, list);
}

u32 field_draw_indicator(SwapCtx* ctx, u32 list, u32 slot) {
  // The second sprite is drawn first, so the main sprite lands above it.
  if (word(slot + Slot::sprite2)) list = draw_sprite(ctx, list, slot + Slot::sprite2, slot + Slot::params2);
  return draw_sprite(ctx, list, slot + Slot::sprite, slot + Slot::params);
}

// The top slot last; a top index outside the slots draws them in order.
void field_draw_indicators(SwapCtx* ctx) {
  // The loop skips the top slot, and the block after it draws that slot last. With top = 1 the
  // order is 0, 2, 1; with top = -1 it is 0, 1, 2.
  const s32 top = guest_read_s32(field_addr<FieldIndicators>(ctx, kTopSlot));
  u32 list = game_nid(ctx, kNidLayerCursor, kLayerIndicators);
  for (s32 i = 0; i < static_cast<s32>(Slot::count); ++i) {
    const u32 slot = slot_addr(ctx, static_cast<u32>(i));
    if (i != top && slot_shown(slot)) list = field_draw_indicator(ctx, list, slot);
  }
  if (top >= 0 && top < static_cast<s32>(Slot::count)) {
    const u32 slot = slot_addr(ctx, static_cast<u32>(top));
    if (slot_shown(slot)) list = field_draw_indicator(ctx, list, slot);
  }
  // The list handle returned by the layer-done call becomes the swap's result.
  swap_ret(ctx, game_nid(ctx, kNidLayerDone, list));
}

void swaps_init_field_j() {
  field_register("libfield.ResetIndicators", 0x4D8, field_reset_indicators);
  field_register("libfield.ClearIndicators", kClearIndicators, field_clear_indicators);
  field_register("libfield.ClearIndicator", kClearIndicator, field_clear_indicator);
  field_register("libfield.UpdateIndicators", 0x534, field_update_indicators);
  field_register("libfield.DrawIndicators", 0x7C0, field_draw_indicators);
}
HM_STARTUP(swaps_init_field_j);

}  // namespace
