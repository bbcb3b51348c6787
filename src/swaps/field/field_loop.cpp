// The field's spine: its start, the update and draw passes the game runs once
// per frame, the reset of every record, and the handler table through which
// the game starts long-running actions (fade, world map, map HUD) and learns
// when they have finished.
#include "swaps/field/field_data.h"

namespace {

// Layers and their display-list cursors.
constexpr u32 kNidLayerCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B;
constexpr u32 kNidLayerPrepare = 0x459B889D, kNidSetHeapFunctions = 0xEBD1986B, kNidUseHeap = 0xB00C5619;
constexpr u32 kNidFadeBegin = 0x4175E3DB, kNidFadeStep = 0x878EE1D3;
constexpr u32 kNidFadeIn = 0xD470D0B2, kNidFadeOut = 0x5998BFD7;
constexpr u32 kLayerMessage = 4, kLayerDp = 3, kLayerFade = 6;

// The module's own functions.
constexpr u32 kAllocate = 0x7EF0, kRelease = 0x7F00, kHeapHandle = 0x7F10, kStartLoader = 0x7B98;
constexpr u32 kResetFieldState = 0x8EF8, kProgressStage = 0x8F18, kResetAll = 0xC564, kHandlerDone = 0xC088;
constexpr u32 kInitDp = 0x142F8, kInitMessage = 0x1282C, kDrawMessage = 0x12DA0, kDrawDp = 0x143F8;
constexpr u32 kPlayAmbient = 0x27C04, kCheckHandlersDone = 0xC700, kStartWorldMap = 0x15C78;
constexpr u32 kShowBanner = 0x243D4, kStartHud = 0xEC14, kStartDpAnimation = 0x14608, kStartMapSound = 0x279F8;
constexpr u32 kBannerDone = 0x244A8, kWorldMapDone = 0x15E88, kDpDone = 0x145F4;

// ResetAll's twelve, in order.
constexpr u32 kResets[] = {0x14F78, 0x18FC4, 0x15850, 0x2FC4, 0xB2CC, 0x1220,
                           0x5C40,  0xC75C,  0x4D8,   0x13A6C, 0x24100, 0x2703C};
// The update pass before and after the ambient sound.
constexpr u32 kUpdatesBeforeAmbient[] = {0x143D4, 0x7BE4, 0x12A68, 0x14F9C, 0x15890, 0x30EC};
constexpr u32 kUpdatesAfterAmbient[] = {0xB318, 0x5D20, 0xC814, 0x534, 0x13AAC, 0x24140, 0x2707C, kCheckHandlersDone};
// The draw pass around the DP counter's layer.
constexpr u32 kDrawsBeforeDp[] = {0x14FC0, 0x15AD0, 0x31E8, 0xB41C};
constexpr u32 kDrawsAfterDp[] = {0xCF44, 0x27148, 0x7C0, 0x6104, 0x19158, 0x13BF8, 0x24248};

constexpr s32 kDpYOnStages2And3 = 41, kDpY = 57;
constexpr s32 kLastBanner = 11;

u32 loop_addr(const SwapCtx* ctx, u32 field) { return field_addr<FieldLoop>(ctx, field); }
u32 loop_word(const SwapCtx* ctx, u32 field) { return guest_read32(loop_addr(ctx, field)); }
void set_loop_word(const SwapCtx* ctx, u32 field, u32 v) { guest_write32(loop_addr(ctx, field), v); }

// The index is unsigned, so a guest -1 arrives as 0xFFFFFFFF and fails this test like any index at
// or past the table's count.
bool handler_index_valid(u32 i) { return i < FieldHandlerTable::count; }
// Entries sit FieldHandlerTable::entry bytes apart, so entry i's field lies at entry * i + field
// from the table's start.
u32 handler_addr(const SwapCtx* ctx, u32 i, u32 field) {
  return field_addr<FieldHandlerTable>(ctx, FieldHandlerTable::entry * i + field);
}

// Calls the module offsets in array order and drops their results, so reordering an array reorders
// the game's pass.
template <size_t N>
void call_each(SwapCtx* ctx, const u32 (&offsets)[N]) {
  for (u32 off : offsets) game_rel(ctx, off);
}

void field_start(SwapCtx* ctx) {
  // Zeroing the loop record clears running, visible and the fade and world-map flags, so update
  // and draw do nothing until the first valid Invoke sets running.
  guest_zero(field_addr<FieldLoop>(ctx), FieldLoop::size);
  const u32 cursor = game_nid(ctx, kNidLayerCursor, 0);
  game_nid(ctx, kNidLayerDone, game_nid(ctx, kNidLayerPrepare, cursor));
  // The module's allocate and release are handed over as heap functions before the loader starts
  // and before the heap handle is put in use.
  game_nid(ctx, kNidSetHeapFunctions, swap_mod(ctx, kAllocate), swap_mod(ctx, kRelease));
  // With every active word cleared, the first Invoke of each index calls its start at once without
  // asking HandlerDone.
  for (u32 i = 0; i < FieldHandlerTable::count; ++i) guest_write32(handler_addr(ctx, i, FieldHandlerTable::active), 0);
  game_rel(ctx, kResetFieldState);
  game_rel(ctx, kStartLoader);
  game_nid(ctx, kNidUseHeap, game_rel(ctx, kHeapHandle));
  game_rel(ctx, kResetAll);
  const u32 stage = game_rel(ctx, kProgressStage);
  // Stages 2 and 3 give y = 41 and every other stage 57; the same y goes to both y arguments of
  // the DP init.
  const s32 y = stage == 2 || stage == 3 ? kDpYOnStages2And3 : kDpY;
  game_rel(ctx, kInitDp, 500, y, 364, y);
  game_rel(ctx, kInitMessage, game_rel(ctx, kHeapHandle), 39, 400, 14, 1, 3);
}

void field_frame_update(SwapCtx* ctx) {
  // running stays 0 until a valid Invoke sets it, so frames before then neither update nor count.
  if (!loop_word(ctx, FieldLoop::running)) return;
  call_each(ctx, kUpdatesBeforeAmbient);
  // world_map_mode is set by the world-map handler, and in this code only Start clears it, so once
  // the world map has started the ambient sound is skipped for good.
  if (!loop_word(ctx, FieldLoop::world_map_mode)) game_rel(ctx, kPlayAmbient);
  call_each(ctx, kUpdatesAfterAmbient);
  const u32 frames = field_addr<FieldState>(ctx, FieldState::frame_count);
  // The count rises only on running frames, after every update call, and wraps unsigned; the map
  // scene's animation cadence reads it.
  guest_write32(frames, guest_read32(frames) + 1);
}

// The fade step: the fade draws on its own layer; at its end a fade out hides the field.
void fade_step(SwapCtx* ctx) {
  GuestScratch block(ctx, 16);
  // The cursor sits in guest scratch so the fade step can advance it in place; whatever cursor it
  // leaves there is the one handed to the layer-done call.
  u32 cursor = game_nid(ctx, kNidLayerCursor, kLayerFade);
  cursor = game_nid(ctx, kNidFadeBegin, cursor, 1);
  guest_write32(block.addr, cursor);
  if (game_nid(ctx, kNidFadeStep, block.addr)) {
    // A nonzero step result ends the fade: fade_kind 0, a fade out, hides the field, and either
    // kind clears fade_active so no further step runs.
    if (!loop_word(ctx, FieldLoop::fade_kind)) set_loop_word(ctx, FieldLoop::visible, 0);
    set_loop_word(ctx, FieldLoop::fade_active, 0);
  }
  game_nid(ctx, kNidLayerDone, guest_read32(block.addr));
}

void draw_message_layer(SwapCtx* ctx) {
  GuestScratch block(ctx, 16);
  guest_write32(block.addr, game_nid(ctx, kNidLayerCursor, kLayerMessage));
  game_rel(ctx, kDrawMessage, block.addr);
  game_nid(ctx, kNidLayerDone, guest_read32(block.addr));
}

void field_frame_draw(SwapCtx* ctx) {
  if (!loop_word(ctx, FieldLoop::running)) return;
  // The fade step runs before the visibility test, so it keeps going while the field is hidden; a
  // fade out that ends here skips the field's layers in this same frame.
  if (loop_word(ctx, FieldLoop::fade_active)) fade_step(ctx);
  if (!loop_word(ctx, FieldLoop::visible)) return;
  // Draw order: message layer 4, the calls before the DP counter (DrawMapScene's 0x31E8 among
  // them), DP layer 3, then the rest.
  draw_message_layer(ctx);
  call_each(ctx, kDrawsBeforeDp);
  const u32 cursor = game_nid(ctx, kNidLayerCursor, kLayerDp);
  game_nid(ctx, kNidLayerDone, game_rel(ctx, kDrawDp, cursor));
  call_each(ctx, kDrawsAfterDp);
}

// An index outside the table starts nothing: v0 = 0, no change, no call.
void field_invoke(SwapCtx* ctx) {
  const u32 i = swap_arg(ctx, 0), x = swap_arg(ctx, 1);
  if (!handler_index_valid(i)) return swap_ret(ctx, 0);
  // running is set for any valid index, even when the call then returns 0 because the handler is
  // still busy.
  set_loop_word(ctx, FieldLoop::running, 1);
  const u32 active = handler_addr(ctx, i, FieldHandlerTable::active);
  // A busy entry is asked through HandlerDone, the offset registered below for field_handler_done;
  // if its poll reports done, the active word is cleared and start runs again. Otherwise 0 is
  // returned and start is not repeated.
  if (guest_read32(active) && !game_rel(ctx, kHandlerDone, i, x)) return swap_ret(ctx, 0);
  // start is a guest function pointer read from the entry and called with the caller's second
  // argument.
  game_ptr(ctx, guest_read32(handler_addr(ctx, i, FieldHandlerTable::start)), x);
  guest_write32(active, 1);
  swap_ret(ctx, 1);
}

void field_handler_done(SwapCtx* ctx) {
  const u32 i = swap_arg(ctx, 0), x = swap_arg(ctx, 1);
  if (!handler_index_valid(i)) return swap_ret(ctx, 0);
  // A zero poll result leaves the entry active and returns 0.
  if (!game_ptr(ctx, guest_read32(handler_addr(ctx, i, FieldHandlerTable::poll)), x)) return swap_ret(ctx, 0);
  guest_write32(handler_addr(ctx, i, FieldHandlerTable::active), 0);
  swap_ret(ctx, 1);
}

void field_handler_world_map(SwapCtx* ctx) {
  const u32 x = swap_arg(ctx, 0);
  // world_map_active is set before the start call and cleared later by CheckHandlersDone;
  // world_map_mode is set after it and stays set.
  set_loop_word(ctx, FieldLoop::world_map_active, 1);
  game_rel(ctx, kStartWorldMap, x);
  set_loop_word(ctx, FieldLoop::world_map_mode, 1);
}

// Map HUD record: +0 show_banner, +4 banner_index. A null record does nothing.
void field_handler_map_hud(SwapCtx* ctx) {
  const u32 rec = swap_arg(ctx, 0);
  if (!rec) return;
  const u32 index_addr = rec + 4;
  // The index is read signed: 12 is rewritten in the record to 1, while negative values pass
  // unchanged.
  if (guest_read_s32(index_addr) > kLastBanner) guest_write32(index_addr, 1);
  set_loop_word(ctx, FieldLoop::map_hud_active, 1);
  if (guest_read32(rec)) game_rel(ctx, kShowBanner, guest_read32(index_addr));
  // The HUD gets 1 only when world_map_mode is exactly 1, otherwise 0.
  game_rel(ctx, kStartHud, loop_word(ctx, FieldLoop::world_map_mode) == 1 ? 1 : 0);
  game_rel(ctx, kStartDpAnimation);
  guest_write32(field_addr<FieldState>(ctx, FieldState::sound_ready), 1);
  // scene_ready is what lets UpdateMapNpcs step the people.
  guest_write32(field_addr<FieldState>(ctx, FieldState::scene_ready), 1);
  if (!loop_word(ctx, FieldLoop::world_map_mode)) game_rel(ctx, kStartMapSound);
}

// Fade record: +0 kind (nonzero: fade in), +4 u16 duration, +8 colour index,
// read as the game reads it. A null record does nothing.
void field_handler_fade(SwapCtx* ctx) {
  const u32 rec = swap_arg(ctx, 0);
  if (!rec) return;
  set_loop_word(ctx, FieldLoop::fade_active, 1);
  // The word at +8 selects a 32-bit entry of field_fade_colours: index 2 reads the word 8 bytes
  // in.
  const u32 colour = guest_read32(swap_mod(ctx, field_fade_colours) + 4u * guest_read32(rec + 8));
  game_nid(ctx, guest_read32(rec) ? kNidFadeIn : kNidFadeOut, 1, colour, guest_read16(rec + 4));
  // The fade call may have changed the record: the kind is read again.
  const u32 kind = guest_read32(rec);
  set_loop_word(ctx, FieldLoop::fade_kind, kind);
  // A fade in shows the field as it starts; a fade out hides it only when fade_step sees it end.
  if (kind) set_loop_word(ctx, FieldLoop::visible, 1);
}

// One of the twelve, 0x2FC4, is the offset registered for ResetMapScene, which zeroes the map
// scene.
void field_reset_all(SwapCtx* ctx) { call_each(ctx, kResets); }

void field_check_handlers_done(SwapCtx* ctx) {
  // Each done query clears only its own flag; the three are independent, and a zero result leaves
  // the flag as it was.
  if (game_rel(ctx, kBannerDone)) set_loop_word(ctx, FieldLoop::map_hud_active, 0);
  if (game_rel(ctx, kWorldMapDone)) set_loop_word(ctx, FieldLoop::world_map_active, 0);
  if (game_rel(ctx, kDpDone)) set_loop_word(ctx, FieldLoop::dp_active, 0);
}

void swaps_init_field_a() {
  // Each name is bound to a module offset; registering kHandlerDone, kResetAll and
  // kCheckHandlersDone makes the module's own calls to those offsets land here.
  field_register("libfield.Start", 0xBBB4, field_start);
  field_register("libfield.FrameUpdate", 0xBD04, field_frame_update);
  field_register("libfield.FrameDraw", 0xBDCC, field_frame_draw);
  field_register("libfield.Invoke", 0xC008, field_invoke);
  field_register("libfield.HandlerDone", kHandlerDone, field_handler_done);
  field_register("libfield.HandlerWorldMap", 0xC134, field_handler_world_map);
  field_register("libfield.HandlerMapHud", 0xC178, field_handler_map_hud);
  field_register("libfield.HandlerFade", 0xC334, field_handler_fade);
  field_register("libfield.ResetAll", kResetAll, field_reset_all);
  field_register("libfield.CheckHandlersDone", kCheckHandlersDone, field_check_handlers_done);
}
HM_STARTUP(swaps_init_field_a);

}  // namespace
