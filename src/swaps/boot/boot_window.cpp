// The boot window system's logic: finding items, the confirm and cancel
// masks, placement and colour arithmetic, cell selection and the window's
// input state machine; and the registration of all the module's swaps.
#include <cmath>

#include "swaps/boot/boot_window.h"

// --- items ---

s32 find_window_item(u32 window, u32 style) {
  // Slots are scanned from 0 upward, so the lowest matching slot wins; an empty slot (word 0)
  // never matches, even when the style address asked for is 0.
  for (u32 i = 0; i < Win::slot_count; ++i) {
    const u32 item = guest_read32(window + Win::slots + 4 * i);
    if (item && style_of(item) == style) return static_cast<s32>(i);
  }
  return -1;
}

u32 own_item(u32 window) {
  // The window's own item is the one whose style pointer is the style block embedded in the window
  // record itself, at W+0x4C.
  const s32 slot = find_window_item(window, window + Win::style);
  return slot < 0 ? 0 : guest_read32(window + Win::slots + 4 * static_cast<u32>(slot));
}

namespace {

u32 item_with_style(u32 window, u32 style) {
  const s32 slot = find_window_item(window, style);
  return slot < 0 ? 0 : guest_read32(window + Win::slots + 4 * static_cast<u32>(slot));
}

}  // namespace

// Only the two resting states count; an item that is new, opening or closing, or one that is
// absent, gives false.
bool item_settled(u32 window, u32 style) {
  const u32 item = item_with_style(window, style);
  if (!item) return false;
  const u32 state = guest_read32(item + Item::state);
  return state == kItemOpen || state == kItemClosed;
}

bool start_item_closing(u32 window, u32 style) {
  const u32 item = item_with_style(window, style);
  if (!item) return false;
  // Resetting the step with the state restarts the closing animation from its first step, whatever
  // step an earlier animation reached.
  guest_write32(item + Item::state, kItemClosing);
  guest_write32(item + Item::step, 0);
  return true;
}

// --- arithmetic ---

namespace {

// A colour byte as a fraction: 0 gives 0.0 and 255 gives 1.0.
float byte_fraction(u32 c) {
  // Multiplying by 0x01010101 repeats the byte in all four bytes, and the shift leaves a positive
  // 31-bit value; scaled by 2^-31 this is c/255. For example, 128 gives 0x40404040, about 0.50196,
  // and 255 gives 0x7FFFFFFF, which rounds to 1.0f.
  const u32 spread = (c * 0x01010101u) >> 1;
  return static_cast<float>(static_cast<s32>(spread)) * (1.0f / 2147483648.0f);
}

}  // namespace

// Each of the four bytes is blended on its own, from a's byte towards b's byte by t, so alpha
// fades with the colour channels.
u32 fade_colour(u32 a, u32 b, float t) {
  u32 out = 0;
  for (u32 k = 0; k < 4; ++k) {
    const float fa = byte_fraction((a >> (8 * k)) & 0xFF), fb = byte_fraction((b >> (8 * k)) & 0xFF);
    const float step = (fb - fa) * t;
    const float v = step + fa;
    u32 byte = 0;
    // The blend is clamped to at most 1.0 before scaling, and anything at or below 0 gives byte 0.
    // For example, bytes 0 and 255 with t = 0.5 give 127.5 before guest_f2i.
    if (v > 0) byte = static_cast<u32>(guest_f2i((v < 1.0f ? v : 1.0f) * 255.0f)) & 0xFF;  // NaN fails v > 0
    out |= byte << (8 * k);
  }
  return out;
}

// Anchors 0-3 place a corner at (x, y) with the game's wrapping integer subtraction. Anchors 4-6
// centre the rectangle horizontally, vertically or both, using float halves. For example, anchor 6
// with x 100, y 50, w 40 and h 20 gives the rectangle 80,40 to 120,60.
Rect place_rect(s32 x, s32 y, s32 w, s32 h, s32 anchor, float keep_left, float keep_top) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  Rect r{keep_left, keep_top, 0, 0};
  switch (anchor) {
    case 0: r.left = static_cast<float>(x), r.top = static_cast<float>(y); break;
    case 1: r.left = static_cast<float>(guest_sub(x, w)), r.top = static_cast<float>(y); break;
    case 2: r.left = static_cast<float>(x), r.top = static_cast<float>(guest_sub(y, h)); break;
    case 3: r.left = static_cast<float>(guest_sub(x, w)), r.top = static_cast<float>(guest_sub(y, h)); break;
    case 4: r.left = static_cast<float>(x) - 0.5f * fw, r.top = static_cast<float>(y); break;
    case 5: r.left = static_cast<float>(x), r.top = static_cast<float>(y) - 0.5f * fh; break;
    case 6: r.left = static_cast<float>(x) - 0.5f * fw, r.top = static_cast<float>(y) - 0.5f * fh; break;
    default: break;
  }
  // The far corner always follows from the size, including for kept corners from an unknown
  // anchor.
  r.right = r.left + fw;
  r.bottom = r.top + fh;
  return r;
}

// --- selection ---

namespace {

// The cursor is the row within the visible part, 0-31 from the low five bits. Scroll is the first
// visible cell, so the current cell is scroll + cursor. rows 0 means every cell is visible at
// once.
struct Selection {
  u32 window;
  s32 cursor, scroll, cells, rows;
  bool no_wrap;
};

Selection selection_of(u32 w) {
  return {w,
          static_cast<s32>(guest_read8(w + Win::cursor) & 0x1F),
          static_cast<s32>(guest_read16(w + Win::scroll)),
          static_cast<s32>(guest_read16(w + Win::cells)),
          static_cast<s32>(guest_read8(w + Win::rows)),
          (guest_read8(w + Win::behaviour) & kNoWrap) != 0};
}

// Stores scroll and cursor, keeping the cursor byte's high bits.
void store_selection(const Selection& s) {
  guest_write16(s.window + Win::scroll, static_cast<u16>(s.scroll));
  const u32 kept = guest_read8(s.window + Win::cursor) & 0xE0;
  guest_write8(s.window + Win::cursor, static_cast<u8>(kept | (static_cast<u32>(s.cursor) & 0x1F)));
}

u32 current_cell(u32 w) {
  return guest_read16(w + Win::scroll) + (guest_read8(w + Win::cursor) & 0x1Fu);
}

bool cell_disabled(u32 w, u32 cell) { return (guest_read32(w + Win::disabled) >> (cell & 31)) & 1; }

// Moving back lowers the cursor first, then the scroll. Only at cell 0 does it wrap, to the last
// cell. For example, 10 cells shown 4 rows at a time give cursor 3 and scroll 6, which is cell 9.
// With no-wrap set, the unchanged selection is still stored.
void select_previous_step(u32 w) {
  Selection s = selection_of(w);
  if (s.cursor > 0) {
    --s.cursor;
  } else if (s.scroll > 0) {
    --s.scroll;
  } else if (!s.no_wrap) {
    if (s.rows != 0) {
      const s32 m = s.rows < s.cells ? s.rows : s.cells;
      s.cursor = (m - 1) & 0x1F;
      s.scroll = s.cells - m;
    } else {
      s.cursor = (s.cells - 1) & 0x1F;
    }
  }
  store_selection(s);
}

// There are three cases. rows 0: the cursor cycles through all cells, or stops on the last one
// with no-wrap. At least as many cells as rows: the cursor moves down to the last visible row,
// then the scroll advances. Fewer cells than rows: only the cursor moves. At the end, without
// no-wrap, both reset to the first cell.
void select_next_step(u32 w) {
  Selection s = selection_of(w);
  const s32 n = s.cells, r = s.rows;
  bool at_end = false;
  if (r == 0) {
    if (s.no_wrap && s.cursor >= n - 1)
      s.cursor = (n - 1) & 0x1F;
    else if (!s.no_wrap && n == 0)
      s.cursor = 0;
    else
      s.cursor = guest_rem(s.cursor + 1, n);
  } else if (n >= r) {
    if (s.cursor < r - 1)
      ++s.cursor;
    else if (s.scroll < n - r)
      ++s.scroll;
    else
      at_end = true;
  } else if (s.cursor < n - 1) {
    ++s.cursor;
  } else {
    at_end = true;
  }
  if (at_end && !s.no_wrap) s.scroll = 0, s.cursor = 0;
  store_selection(s);
}

// One step, or with skip-disabled up to n steps until the new current cell is
// enabled. The step is SelectPreviousCell or SelectNextCell, by its offset.
void repeat_select_step(SwapCtx* ctx, u32 w, u32 step) {
  if (!(guest_read8(w + Win::list) & kSkipDisabled)) {
    // Both paths go through the registered offset rather than the local function, so replacements
    // and hooks on the single step also see each repeated step.
    game_rel(ctx, step, w);
    return;
  }
  const u32 n = guest_read16(w + Win::cells);
  // The loop is bounded by the cell count, so a list whose cells are all disabled stops after one
  // full round instead of looping. A list of 0 cells takes no step at all.
  for (u32 i = 0; i < n; ++i) {
    game_rel(ctx, step, w);
    if (!cell_disabled(w, current_cell(w))) break;
  }
}

// --- input ---

void play_sound(SwapCtx* ctx, u32 id) { game_nid(ctx, kNidSound, id); }

// Mask 0 holds the confirm buttons, mask 1 the cancel buttons; the game may trade them.
u32 confirm_cancel_mask(SwapCtx* ctx, u32 which) {
  const u32 masks = guest_read32(kMaskWord);
  const bool traded = game_rel(ctx, kMasksTraded) != 0;
  // Without trading, asking for mask 1 gives the high half and mask 0 the low half; a traded
  // result swaps them.
  return (which == 1) != traded ? masks >> 16 : masks & 0xFFFF;
}

bool has_list(u32 w) { return (guest_read8(w + Win::list) & kHasList) != 0; }
bool has_buttons(u32 w) { return (guest_read8(w + Win::layout) & 0xF) != 0; }
u32 behaviour(u32 w) { return guest_read8(w + Win::behaviour); }
u32 outcome(u32 w) { return guest_read8(w + Win::outcome); }
void set_outcome(u32 w, u32 bit) { guest_write8(w + Win::outcome, static_cast<u8>(outcome(w) | bit)); }
void set_phase(u32 w, u32 phase) { guest_write8(w + Win::phase, static_cast<u8>(phase)); }
u32 selected_button(u32 w) { return guest_read8(w + Win::button) & 0xF; }
void select_button(u32 w, u32 b) {
  guest_write8(w + Win::button, static_cast<u8>((guest_read8(w + Win::button) & 0xF0) | (b & 0xF)));
}

// Closing: wait for the animation (phase 5) when W+0xB0 asks for it.
void begin_close(u32 w) {
  start_item_closing(w, w + Win::style);
  set_phase(w, guest_read32(w + Win::wait_close) == 0 ? kClosed : kClosing);
}

// What the window reports: cancelled, the current cell or the selected button.
s32 report(u32 w) {
  // -2 means cancelled. Otherwise a list reports its current cell and a button row its button
  // number, and a window with neither reports -1.
  if (outcome(w) & kCancelled) return -2;
  if (has_list(w)) return static_cast<s32>(current_cell(w));
  if (has_buttons(w)) return static_cast<s32>(selected_button(w));
  return -1;
}

s32 cancel_pressed(SwapCtx* ctx, u32 w) {
  const u32 how = behaviour(w);
  // A refused cancel only sounds; it sets no outcome, so the window keeps taking input.
  if (how & kRefuseCancel) {
    play_sound(ctx, kSoundRefused);
    return -1;
  }
  play_sound(ctx, kSoundCancelled);
  set_outcome(w, kCancelled);
  if (how & kCancelToDefault) {
    const u32 d = guest_read8(w + Win::default_entry);
    if (has_list(w)) {
      const u32 rows = guest_read8(w + Win::rows);
      Selection s = selection_of(w);
      // The cursor takes the default entry directly when rows is 0 or the entry lies before scroll
      // + rows. Otherwise the entry is put on the last visible row: with 4 rows and entry 9, the
      // cursor becomes 3 and the scroll 6.
      if (rows == 0 || d < static_cast<u32>(s.scroll) + rows) {
        s.cursor = static_cast<s32>(d & 0x1F);
      } else {
        s.cursor = static_cast<s32>((rows - 1) & 0x1F);
        s.scroll = static_cast<s32>(d) - s.cursor;
      }
      store_selection(s);
      set_phase(w, kAcknowledging);
    } else if (has_buttons(w)) {
      select_button(w, d);
      set_phase(w, kAcknowledging);
    }
    return -1;
  }
  // A window that stays open returns -2 at once and does not close. Every other cancel closes
  // through the registered BeginClose and reports later.
  if (how & kStayOpen) return -2;
  game_rel(ctx, kBeginClose, w);
  return -1;
}

// The first allowed button from sel in steps of dir (mod 8), or sel.
u32 next_allowed_button(u32 sel, s32 dir, u32 allowed) {
  // Only the other seven buttons are scanned, in steps of dir modulo 8. For example, sel 1, dir -1
  // and allowed 0x12 test 0, 7, 6 and 5 before returning 4; with no other button allowed, sel
  // comes back and nothing moves.
  for (s32 i = 1; i < 8; ++i) {
    const u32 b = static_cast<u32>(static_cast<s32>(sel) + dir * i) & 7;
    if ((allowed >> b) & 1) return b;
  }
  return sel;
}

void move_button(SwapCtx* ctx, u32 w, u32 repeat) {
  // The table of selectable buttons is indexed by the window's button layout, 0-15.
  const u32 allowed = guest_read8(kAllowedButtons + (guest_read8(w + Win::layout) & 0xF));
  // Left and right are handled in turn within one frame, so both held together move left and then
  // right.
  if (repeat & kPadLeft) {
    const u32 sel = selected_button(w), b = next_allowed_button(sel, -1, allowed);
    if (b != sel) play_sound(ctx, kSoundMoved), select_button(w, b);
  }
  if (repeat & kPadRight) {
    const u32 sel = selected_button(w), b = next_allowed_button(sel, 1, allowed);
    if (b != sel) play_sound(ctx, kSoundMoved), select_button(w, b);
  }
}

void move_in_list(SwapCtx* ctx, u32 w, u32 repeat) {
  const bool horizontal = guest_read8(w + Win::list) & kHorizontal;
  if (repeat & (horizontal ? kPadLeft : kPadUp)) {
    game_rel(ctx, kMoveSelectionBack, w);
    play_sound(ctx, kSoundMoved);
  }
  if (repeat & (horizontal ? kPadRight : kPadDown)) {
    game_rel(ctx, kMoveSelectionOn, w);
    play_sound(ctx, kSoundMoved);
  }
}

s32 take_input(SwapCtx* ctx, u32 w, u32 pressed, u32 repeat) {
  // The masks are fetched through the registered ConfirmCancelMask, so a trade of the buttons is
  // honoured here too.
  const u32 confirm = game_rel(ctx, kConfirmCancelMask, 0), cancel = game_rel(ctx, kConfirmCancelMask, 1);
  // Cancel is checked before confirm, so pressing both cancels.
  if (pressed & cancel) return cancel_pressed(ctx, w);
  if ((pressed & confirm) && !(behaviour(w) & kIgnoreConfirm)) {
    // Confirming a disabled cell is refused without setting an outcome. A window with neither list
    // nor buttons still becomes confirmed.
    if (has_list(w) && cell_disabled(w, current_cell(w))) {
      play_sound(ctx, kSoundRefused);
    } else {
      play_sound(ctx, kSoundConfirmed);
      set_outcome(w, kConfirmed);
      set_phase(w, kAcknowledging);
    }
  } else if (!has_list(w)) {
    if (has_buttons(w)) move_button(ctx, w, repeat);
  } else {
    move_in_list(ctx, w, repeat);
  }
  return -1;
}

// The window's own item has finished its animation.
bool settled(SwapCtx* ctx, u32 w) { return game_rel(ctx, kItemSettled, w, w + Win::style) != 0; }

// Once a window is confirmed, the ignore-input bit no longer holds it back.
bool input_ignored(u32 w) { return !(outcome(w) & kConfirmed) && (behaviour(w) & kIgnoreInput); }

s32 update_window(SwapCtx* ctx, u32 w) {
  u32 pad = guest_read32(w + Win::pad);
  // A window without a pad record of its own (word 0) reads the pad the game function returns.
  if (pad == 0) pad = game_nid(ctx, kNidPad);
  const u32 pressed = guest_read32(pad + kPadPressed), repeat = guest_read32(pad + kPadRepeat);
  // The return value is -1 while nothing is decided, -2 after a cancel, the report (0 or more)
  // after a choice, and -3 for a phase byte outside 2-6.
  switch (guest_read8(w + Win::phase)) {
    case kOpening:
      if (settled(ctx, w)) set_phase(w, kTakingInput);
      return -1;
    case kTakingInput:
      if (outcome(w) & kCancelled) return -2;
      if ((outcome(w) & kConfirmed) && (has_list(w) || has_buttons(w))) return report(w);
      if (input_ignored(w)) return -1;
      return take_input(ctx, w, pressed, repeat);
    case kAcknowledging: {
      const u32 frames = guest_read32(w + Win::ack_frames);
      // The counter runs 0 to 9, one step per call, so the acknowledgement lasts ten updates. It
      // is reset to 0 so that the next acknowledgement, and the blinking drawn from it, starts
      // afresh.
      if (frames < 9) {
        guest_write32(w + Win::ack_frames, frames + 1);
        return -1;
      }
      guest_write32(w + Win::ack_frames, 0);
      if (behaviour(w) & kStayOpen) {
        set_phase(w, kTakingInput);
        // A window that stays open goes back to taking input and reports the choice in the same
        // update.
        return report(w);
      }
      game_rel(ctx, kBeginClose, w);
      return -1;
    }
    case kClosing:
      // Falling through to the closed phase lets the update in which the animation settles report
      // at once.
      if (!settled(ctx, w)) return -1;
      set_phase(w, kClosed);
      [[fallthrough]];
    case kClosed:
      // A closed window with neither list nor buttons, and not cancelled, keeps reading input, as
      // while taking input.
      if ((outcome(w) & kCancelled) || has_list(w) || has_buttons(w)) return report(w);
      if (input_ignored(w)) return -1;
      return take_input(ctx, w, pressed, repeat);
    default:
      return -3;
  }
}

// --- the natives ---

void native_confirm_cancel_mask(SwapCtx* ctx) { swap_ret(ctx, confirm_cancel_mask(ctx, swap_arg(ctx, 0))); }

void native_start_item_closing(SwapCtx* ctx) {
  swap_ret(ctx, start_item_closing(swap_arg(ctx, 0), swap_arg(ctx, 1)) ? 1 : 0);
}

void native_item_settled(SwapCtx* ctx) { swap_ret(ctx, item_settled(swap_arg(ctx, 0), swap_arg(ctx, 1)) ? 1 : 0); }

void native_place_rect(SwapCtx* ctx) {
  // The top-left pair (two floats) both supplies the corner that an unknown anchor keeps and
  // receives the result.
  const u32 top_left = swap_arg(ctx, 0), bottom_right = swap_arg(ctx, 1);
  const Rect r = place_rect(static_cast<s32>(swap_arg(ctx, 2)), static_cast<s32>(swap_arg(ctx, 3)),
                            static_cast<s32>(swap_arg(ctx, 4)), static_cast<s32>(swap_arg(ctx, 5)),
                            static_cast<s32>(swap_arg(ctx, 6)), guest_read_float(top_left),
                            guest_read_float(top_left + 4));
  guest_write_float(top_left, r.left);
  guest_write_float(top_left + 4, r.top);
  guest_write_float(bottom_right, r.right);
  guest_write_float(bottom_right + 4, r.bottom);
}

void boot_place_rect_writes(SwapCtx* ctx, SwapRanges* ranges) {
  // These are the two 8-byte float pairs that native_place_rect writes, registered with PlaceRect
  // below as its collector.
  ranges->add(swap_arg(ctx, 0), 8);
  ranges->add(swap_arg(ctx, 1), 8);
}

void native_find_window_item(SwapCtx* ctx) {
  // The -1 of an item that is not found reaches the guest as 0xFFFFFFFF.
  swap_ret(ctx, static_cast<u32>(find_window_item(swap_arg(ctx, 0), swap_arg(ctx, 1))));
}

void native_style_differs(SwapCtx* ctx) {
  const u32 a = swap_arg(ctx, 0), b = swap_arg(ctx, 1);
  const s32 n = static_cast<s32>(swap_arg(ctx, 2));
  u32 differs = 0;
  // The result ORs the XOR of each byte pair, so it is 0 exactly when the first n bytes match. A
  // count of 0 or less compares nothing and gives 0.
  for (s32 i = 0; i < n; ++i) differs |= guest_read8(a + static_cast<u32>(i)) ^ guest_read8(b + static_cast<u32>(i));
  swap_ret(ctx, differs);
}

void native_fade_colour(SwapCtx* ctx) {
  swap_ret(ctx, fade_colour(swap_arg(ctx, 0), swap_arg(ctx, 1), swap_farg(ctx, 0)));
}

void native_update_window(SwapCtx* ctx) {
  swap_ret(ctx, static_cast<u32>(update_window(ctx, swap_arg(ctx, 0))));
}

void native_begin_close(SwapCtx* ctx) { begin_close(swap_arg(ctx, 0)); }

void native_window_animation_step(SwapCtx* ctx) {
  // A window without its own item reports step 0.
  const u32 item = own_item(swap_arg(ctx, 0));
  swap_ret(ctx, item ? guest_read32(item + Item::step) : 0);
}

void native_move_selection_back(SwapCtx* ctx) { repeat_select_step(ctx, swap_arg(ctx, 0), kSelectPreviousCell); }
void native_select_previous_cell(SwapCtx* ctx) { select_previous_step(swap_arg(ctx, 0)); }
void native_move_selection_on(SwapCtx* ctx) { repeat_select_step(ctx, swap_arg(ctx, 0), kSelectNextCell); }
void native_select_next_cell(SwapCtx* ctx) { select_next_step(swap_arg(ctx, 0)); }

// verify defaults to 0 and collector to none. Only PlaceRect passes a collector.
void boot_register(const char* name, u32 offset, SwapNative native, u8 verify = 0,
                   SwapCollector collector = nullptr) {
  SwapRecord r{};
  r.name = name;
  r.module = kBootModule;
  r.offset = offset;
  r.native = native;
  r.verify = verify;
  r.collector = collector;
  swap_register(r);
}

// Every swap is registered under the BOOT module at its module offset. Entries without a named
// constant are reached only from guest code.
void swaps_init_boot() {
  boot_register("BOOT.ConfirmCancelMask", kConfirmCancelMask, native_confirm_cancel_mask, 1);
  boot_register("BOOT.DrawWindows", kDrawWindows, native_draw_windows);
  boot_register("BOOT.StartItemClosing", 0x3DAD4, native_start_item_closing);
  boot_register("BOOT.ItemSettled", kItemSettled, native_item_settled, 1);
  boot_register("BOOT.WindowTextBottom", kWindowTextBottom, native_window_text_bottom);
  boot_register("BOOT.LayoutWindowItem", kLayoutWindowItem, native_layout_window_item);
  boot_register("BOOT.DrawWindowItem", kDrawWindowItem, native_draw_window_item);
  boot_register("BOOT.BuildFrameMesh", kBuildFrameMesh, native_build_frame_mesh);
  boot_register("BOOT.FrameVertexCount", 0x3F5B4, native_frame_vertex_count, 1);
  boot_register("BOOT.PlaceRect", 0x3F68C, native_place_rect, 0, boot_place_rect_writes);
  boot_register("BOOT.FindWindowItem", 0x3F984, native_find_window_item, 1);
  boot_register("BOOT.StyleDiffers", 0x3F9CC, native_style_differs, 1);
  boot_register("BOOT.FadeColour", 0x3FAA0, native_fade_colour, 1);
  boot_register("BOOT.DrawWindowContent", 0x44A14, native_draw_window_content);
  boot_register("BOOT.UpdateWindow", 0x453CC, native_update_window);
  boot_register("BOOT.BeginClose", kBeginClose, native_begin_close);
  boot_register("BOOT.DrawWindowButton", kDrawWindowButton, native_draw_window_button);
  boot_register("BOOT.DrawSelectedCell", kDrawSelectedCell, native_draw_selected_cell);
  boot_register("BOOT.DrawCellBackground", kDrawCellBackground, native_draw_cell_background);
  boot_register("BOOT.DrawBoxSprites", kDrawBoxSprites, native_draw_box_sprites);
  boot_register("BOOT.WindowAnimationStep", 0x461FC, native_window_animation_step, 1);
  boot_register("BOOT.MoveSelectionBack", kMoveSelectionBack, native_move_selection_back);
  boot_register("BOOT.SelectPreviousCell", kSelectPreviousCell, native_select_previous_cell);
  boot_register("BOOT.MoveSelectionOn", kMoveSelectionOn, native_move_selection_on);
  boot_register("BOOT.SelectNextCell", kSelectNextCell, native_select_next_cell);
  boot_register("BOOT.DrawScrollArrow", kDrawScrollArrow, native_draw_scroll_arrow);
}
// HM_STARTUP is given swaps_init_boot, so registration needs no call from other code.
HM_STARTUP(swaps_init_boot);

}  // namespace
