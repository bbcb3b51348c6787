// The duel-record screen, drawn: the frame with its header, tabs, scroll bar
// and rows; each row's plate, panel, description, value and new marker; and
// the number, arrow and scroll-bar pieces.
#include <algorithm>

#include "swaps/duelrecord/duelrecord.h"

namespace {

constexpr u32 kNidListMode = 0x4175E3DB, kNidClip = 0x20560342, kNidDepth = 0xF462EE6E, kNidAlphaTest = 0x09794DF0,
              kNidBlendFunc = 0x5CBB9E43, kNidOverlays = 0x878EE1D3;
constexpr u32 kBackground = 0xFF603B60u, kHalfWhite = 0x80FFFFFFu, kGrey = 0xFF808080u;
constexpr u32 kTitleMessage = 1, kCompletionMessage = 252, kFirstTabLabel = 269, kTimeEntry = 37;
constexpr s32 kUnit = 24, kMaxUnitsDrawn = 8, kArrowSourceX = 46, kBarSourceX = 55;
constexpr s32 kMaxValue = 999999999, kWideValue = 999999;
// Registered drawers the others call: through their module offsets, so that a
// hook, verify mode or the original of an unchosen one sees the call.
constexpr u32 kFillBackground = 0x9DC, kDrawHeader = 0xA20, kDrawTabs = 0xD00, kDrawRow = 0x11E8, kDrawNumber = 0x1770,
              kDrawValue = 0x1880, kDrawScrollBar = 0x1DE0;

// Cells of texture 4099.
constexpr s32 kBarEndY = 0, kPlateY = 24, kPanelX = 64, kPanelY = 0, kValuePlateY = 48, kMarkerX = 13, kMarkerY = 0;

// Thin wrapper so the drawers below read a DuelRecordState field's guest address without repeating
// the helper's full name.
u32 state_addr(const SwapCtx* ctx, u32 field) { return duelrecord_state(ctx, field); }

void font(SwapCtx* ctx, u32 w, u32 h) { game_nid(ctx, kNidFont, w, h); }
void text_colour(SwapCtx* ctx, u32 c) { game_nid(ctx, kNidTextColour, c); }
void text_at(SwapCtx* ctx, s32 x, s32 y, u32 clip, u32 text) {
  game_nid(ctx, kNidText, text_units(x), text_units(y), clip, text);
}
// Looks up message text by number in the resource behind texture id 4128, loading that resource on
// first use through duelrecord_get_texture.
u32 message(SwapCtx* ctx, u32 number) {
  return game_nid(ctx, kNidMessage, duelrecord_get_texture(ctx, kTexMessages), number);
}

// Goes through the registered DrawNumber offset, not straight to duelrecord_draw_number, so a hook
// or verify mode on that swap sees every digit run drawn here.
void call_draw_number(SwapCtx* ctx, s32 x, s32 y, s32 value, s32 count, s32 step, u32 pad) {
  game_rel(ctx, kDrawNumber, x, y, value, count, step, pad);
}

// Texture 4099 bound in opaque white; its handle, 0 with the list unchanged when missing.
u32 bind_sheet(SwapCtx* ctx, u32& list) {
  // Every sheet drawer depends on this: when texture 4099 is not loaded yet, the list is left as
  // it came and the caller returns it unchanged, so nothing is drawn that frame.
  const u32 sheet = duelrecord_get_texture(ctx, kTexSheet);
  if (sheet) list = game_nid(ctx, kNidColour, game_nid(ctx, kNidSheet, list, sheet), kWhite);
  return sheet;
}

// Nine pieces, 6 x 6 corners and stretched edges and middle from a 13 x 13 cell.
u32 panel_pieces(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 w, s32 h) {
  // Corners are 6 x 6 and the source cell is 13 wide, so source x 7 is the right corner. With w
  // 419 and h 47, iw is 407, ih is 35, and the right column starts at x + 413.
  const s32 iw = guest_sub(w, 12), ih = guest_sub(h, 12), right = guest_add(x, guest_sub(w, 6)),
            bottom = guest_add(y, guest_sub(h, 6));
  const s32 mx = guest_add(x, 6), my = guest_add(y, 6);
  struct P {
    s32 x, y, sx, sy, w, h, dw, dh;
  };
  const P pieces[] = {{x, y, 0, 0, 6, 6, 6, 6},          {right, y, 7, 0, 6, 6, 6, 6},
                      {x, bottom, 0, 7, 6, 6, 6, 6},     {right, bottom, 7, 7, 6, 6, 6, 6},
                      {mx, y, 6, 0, 1, 6, iw, 6},        {mx, bottom, 6, 7, 1, 6, iw, 6},
                      {x, my, 0, 6, 6, 1, 6, ih},        {right, my, 7, 6, 6, 1, 6, ih},
                      {mx, my, 6, 6, 1, 1, iw, ih}};
  // Each piece takes its source from the panel cell at (64, 0). Edge and middle pieces copy a
  // single source pixel row or column and stretch it to iw or ih.
  for (const P& p : pieces)
    list = duel_draw_sprite(ctx, list, p.x, p.y, kPanelX + p.sx, kPanelY + p.sy, p.w, p.h, p.dw, p.dh);
  return list;
}

u32 duelrecord_draw_panel(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 w, s32 h) {
  return bind_sheet(ctx, list) ? panel_pieces(ctx, list, x, y, w, h) : list;
}

// --- header and tabs ---

u32 duelrecord_draw_header(SwapCtx* ctx, u32 list) {
  if (!bind_sheet(ctx, list)) return list;
  // The bar is a 12-pixel left cap, one source column stretched to 456, and a right cap at 468, so
  // 12 + 456 + 12 spans the 480-pixel width.
  list = duel_draw_sprite(ctx, list, 0, 0, 0, kBarEndY, 12, 23, 12, 23);
  list = duel_draw_sprite(ctx, list, 12, 0, 12, kBarEndY, 1, 23, 456, 23);
  list = duel_draw_sprite(ctx, list, 468, 0, 13, kBarEndY, 12, 23, 12, 23);
  const u32 completion = message(ctx, kCompletionMessage);
  // The measured text width is shifted right by 6, a signed divide by 64, to give u. With u 100
  // the completion panel runs from x 330 for 104 pixels, and its text starts at 332.
  const s32 u = guest_sra(static_cast<s32>(game_nid(ctx, kNidTextWidth, completion)), 6);
  list = panel_pieces(ctx, list, guest_sub(430, u), 2, guest_add(u, 4), 19);
  game_nid(ctx, kNidTextOpen, list);
  font(ctx, 14, 14);
  text_colour(ctx, kWhite);
  text_at(ctx, 8, 4, text_units(472), message(ctx, kTitleMessage));
  text_at(ctx, guest_sub(432, u), 4, clip_units(guest_sub(432, u)), completion);
  text_at(ctx, 462, 4, clip_units(462), swap_mod(ctx, DuelRecordData::percent_unit));
  font(ctx, 12, 14);
  // The percentage byte is drawn unpadded with its last digit at 453, stepping 9 left. For 75, the
  // 5 lands at 453 and the 7 at 444.
  call_draw_number(ctx, 453, 4, guest_read8(state_addr(ctx, DuelRecordState::percentage)), 3, 9, 0);
  return game_nid(ctx, kNidTextClose);
}

// Each tab is as wide as the width left over the tabs left; the current one
// opaque with white text, the others half transparent with grey text clipped
// to their label's room.
u32 duelrecord_draw_tabs(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 w, s32 h) {
  const u32 tabs = duelrecord_get_texture(ctx, kTexTabs);
  if (!tabs) return list;
  const u32 current = duelrecord_current_tab(ctx);
  // The tabs byte packs two nibbles: the low one is the current tab and the high one is the tab
  // count n.
  const u32 n = guest_read8(state_addr(ctx, DuelRecordState::tabs)) >> 4;
  list = game_nid(ctx, kNidColour, game_nid(ctx, kNidSheet, list, tabs), kWhite);
  // Sprites come from a strip 32 pixels tall per current tab. This call draws the whole backdrop
  // from its top; the loop takes each tab from 8 pixels lower, at source x equal to the tab's
  // offset from x.
  list = duel_draw_sprite(ctx, list, x, y, 0, static_cast<s32>(current) * 32, w, h, w, h);
  s32 left = w, tx = x;
  for (u32 t = 0; t < n; ++t) {
    // Dividing what is left by the tabs still to draw sends the remainder to the later tabs. With
    // w 100 and n 3 the widths are 33, 33, 34.
    const s32 tw = guest_div(left, static_cast<s32>(n - t));
    const bool on = t == current;
    list = game_nid(ctx, kNidColour, list, on ? kWhite : kHalfWhite);
    list = duel_draw_sprite(ctx, list, tx, y, guest_sub(tx, x), static_cast<s32>(current) * 32 + 8, tw, 20, tw, 20);
    if (!on) list = game_nid(ctx, kNidClip, list, guest_add(tx, 4), guest_add(y, 2), guest_sub(tw, 8), 13);
    game_nid(ctx, kNidTextOpen, list);
    font(ctx, 13, 13);
    text_colour(ctx, on ? kWhite : kGrey);
    // Label t is message 269 + t. Inactive labels sit 2 pixels lower (y + 5) than the current
    // tab's (y + 3).
    text_at(ctx, guest_add(tx, 4), guest_add(y, on ? 3 : 5), text_units(guest_sub(tw, 8)), message(ctx, kFirstTabLabel + t));
    list = game_nid(ctx, kNidTextClose);
    if (!on) list = game_nid(ctx, kNidClip, list, 0, 0, kScreenWidth, 272);
    tx = guest_add(tx, tw);
    left = guest_sub(left, tw);
  }
  return list;
}

// --- rows ---

u32 duelrecord_draw_value(SwapCtx* ctx, u32 list, s32 x, s32 y, u32 row) {
  if (!bind_sheet(ctx, list)) return list;
  list = duel_draw_sprite(ctx, list, x, y, 0, kValuePlateY, 78, 14, 78, 14);
  s32 value = guest_read_s32(row + DuelRecordRow::value);
  // Values of one billion or more are capped to 999999999 and written back into the row, so the
  // row itself keeps the capped value after drawing.
  if (value >= kMaxValue + 1) {
    value = kMaxValue;
    guest_write32(row + DuelRecordRow::value, static_cast<u32>(value));
  }
  game_nid(ctx, kNidTextOpen, list);
  text_colour(ctx, kWhite);
  const s32 ty = guest_add(y, 1);
  // Entry 37 of tab 0 is shown as minutes and seconds. For 125 it gives padded seconds 05 ending
  // at x + 61, the separator at x + 46, and minutes 2 at x + 34.
  if (duelrecord_current_tab(ctx) == 0 && guest_read16(row + DuelRecordRow::entry) == kTimeEntry) {
    font(ctx, 12, 14);
    call_draw_number(ctx, guest_add(x, 61), ty, guest_rem(value, 60), 2, 9, 1);
    text_at(ctx, guest_add(x, 46), ty, clip_units(guest_add(x, 46)), swap_mod(ctx, DuelRecordData::separator));
    call_draw_number(ctx, guest_add(x, 34), ty, guest_div(value, 60), 2, 9, 0);
  } else if (value <= kWideValue) {
    font(ctx, 12, 14);
    call_draw_number(ctx, guest_add(x, 61), ty, value, 6, 9, 0);
  } else {
    font(ctx, 8, 14);
    call_draw_number(ctx, guest_add(x, 64), ty, value, 9, 6, 0);
  }
  return game_nid(ctx, kNidTextClose);
}

u32 duelrecord_draw_row(SwapCtx* ctx, u32 list, s32 x, s32 y, u32 row) {
  if (!bind_sheet(ctx, list)) return list;
  const s32 units = static_cast<s32>(duelrecord_row_height(row));
  const u32 flags = guest_read8(row + DuelRecordRow::flags);
  const bool valued = flags & DuelRecordRow::kValueShown;
  // The 40 x 23 plate holds the position number. The panel starts 2 pixels after it and is units *
  // 24 - 1 tall, leaving a 1-pixel gap between rows.
  list = duel_draw_sprite(ctx, list, x, y, 0, kPlateY, 40, 23, 40, 23);
  list = panel_pieces(ctx, list, guest_add(x, 42), y, 419, guest_sub(guest_mul(units, kUnit), 1));
  game_nid(ctx, kNidTextOpen, list);
  font(ctx, 12, 14);
  text_colour(ctx, kWhite);
  // The stored position is shown plus one and padded to 3 digits. Position 4 is drawn as 005, with
  // its last digit at x + 25.
  call_draw_number(ctx, guest_add(x, 25), guest_add(y, 4), guest_read16(row + DuelRecordRow::position) + 1, 3, 8, 1);
  const u32 label = duelrecord_call_label_index(ctx, duelrecord_current_tab(ctx), guest_read16(row + DuelRecordRow::entry));
  const u32 spacing = game_nid(ctx, kNidLanguage) ? 6 : 10;
  game_nid(ctx, kNidLineSpacing, spacing * 64);
  font(ctx, 14, 14);
  text_colour(ctx, kBlack);
  // With a value the wrap width is 330, leaving room for the 78-wide value plate at x + 383. That
  // plate ends at x + 461, the panel's right edge (42 + 419).
  game_nid(ctx, kNidTextWrapped, text_units(guest_add(x, 47)), text_units(guest_add(y, 4)), text_units(valued ? 330 : 408),
           text_units(guest_sub(guest_mul(units, kUnit), 7)), message(ctx, label), 0xFFFFFFFFu);
  game_nid(ctx, kNidLineSpacing, 0);
  list = game_nid(ctx, kNidTextClose);
  if (valued) list = game_rel(ctx, kDrawValue, list, guest_add(x, 383), guest_add(y, 5), row);
  // The new marker shows only while bit 3 of the system word is set, so it blinks. The sheet is
  // bound again because the text batch and value drawing ran after the last bind.
  if ((flags & DuelRecordRow::kNew) && (guest_read32(game_nid(ctx, kNidSystem)) & 8) && bind_sheet(ctx, list))
    list = duel_draw_sprite(ctx, list, guest_add(x, 433), guest_add(y, 2), kMarkerX, kMarkerY, 22, 10, 22, 10);
  return list;
}

// --- scroll bar ---

u32 duelrecord_draw_scroll_bar(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 height, s32 position, s32 visible, s32 range) {
  const u32 sheet = bind_sheet(ctx, list);
  if (!sheet) return list;
  const s32 room = guest_sub(height, 2);
  // Thumb length is room * visible / (visible + range), at least 10 pixels. With height 209,
  // visible 9 and range 9: room 207, thumb 103.
  const s32 thumb = std::max(10, guest_div(guest_mul(room, visible), guest_add(visible, range)));
  const s32 at = std::min(position, range);
  s32 offset = 0;
  if (range) {
    const s32 free_room = guest_sub(room, thumb);
    // The thumb offset is the position's share of the free room, clamped to 0 through that room.
    // With free room 104 and position 3 of range 9, the offset is 34.
    offset = std::clamp(guest_div(guest_mul(at, free_room), range), 0, std::max(0, free_room));
  }
  list = duel_draw_sprite(ctx, list, x, y, kBarSourceX, 0, 8, 1, 8, height);
  list = duel_draw_sprite(ctx, list, x, guest_add(y, 1 + offset), kBarSourceX, 8, 8, 1, 8, thumb);
  const u32 system = game_nid(ctx, kNidSystem);
  const s32 period = static_cast<s32>(guest_read32(system + kSystemBlinkPeriod));
  const s32 phase = static_cast<s32>(guest_read32(system + kSystemFrame));
  // The up arrow appears only when scrolled past the top, 9 pixels above the bar. The down arrow
  // appears only while the position is below the range, 1 pixel below the bar.
  if (at > 0) list = duel_draw_page_arrow(ctx, list, {x, guest_sub(y, 9), 0, period, 1, 1, phase, sheet}, kArrowSourceX);
  if (position < range)
    list = duel_draw_page_arrow(ctx, list, {x, guest_add(y, guest_add(height, 1)), 1, period, 1, 1, phase, sheet},
                                kArrowSourceX);
  return list;
}

// --- the frame ---

u32 units_before(const SwapCtx* ctx, u32 tab, u32 end) {
  // Sums the heights, in units, of rows 0 to end - 1 of a tab. The frame uses it to express both
  // the first row and the largest first row in units for the scroll bar.
  const u32 rows = duelrecord_rows(ctx, tab);
  u32 units = 0;
  for (u32 i = 0; i < end; ++i) units += duelrecord_row_height(rows + DuelRecordRow::size * i);
  return units;
}

u32 draw_rows(SwapCtx* ctx, u32 list) {
  const u32 tab = duelrecord_current_tab(ctx);
  const u32 rows = duelrecord_rows(ctx, tab), count = duelrecord_row_count(ctx, tab);
  s32 units = 0;
  // Rows start at the tab's stored first row and continue while fewer than 9 units are used. The
  // last row can start at y 240 and run past the clip band set in duelrecord_draw.
  for (u32 i = guest_read16(state_addr(ctx, DuelRecordState::first_row + 2 * tab)); i < count && units <= kMaxUnitsDrawn; ++i) {
    const u32 row = rows + DuelRecordRow::size * i;
    // Each row's top is 48 plus 24 pixels per unit already drawn. Heights 2 and 1 put the first
    // three rows at y 48, 96 and 120.
    list = game_rel(ctx, kDrawRow, list, 4, 48 + kUnit * units, row);
    units += static_cast<s32>(duelrecord_row_height(row));
  }
  return list;
}

void duelrecord_draw(SwapCtx* ctx) {
  // Layer 0 is cleared to black every frame, even in states 0 and 4, which return before anything
  // else is drawn.
  game_nid(ctx, kNidLayerDone, duel_screen_clear(ctx, game_nid(ctx, kNidLayer, 0), kBlack));
  const u32 state = guest_read16(state_addr(ctx, DuelRecordState::state));
  if (state == 0 || state == 4) return;
  u32 list = game_nid(ctx, kNidLayer, 4);
  list = game_nid(ctx, kNidDepth, list, 9);
  list = game_nid(ctx, kNidDepth, list, 4);
  list = game_nid(ctx, kNidAlphaTest, list, 0, 1);
  list = game_nid(ctx, kNidBlend, list);
  list = game_nid(ctx, kNidBlendFunc, list, 0, 2, 3);
  list = game_nid(ctx, kNidListMode, list, 1);
  list = game_rel(ctx, kFillBackground, list);
  list = game_rel(ctx, kDrawHeader, list);
  list = game_rel(ctx, kDrawTabs, list, 0, 23, 480, 249);
  const u32 tab = duelrecord_current_tab(ctx);
  const u32 first = guest_read16(state_addr(ctx, DuelRecordState::first_row + 2 * tab));
  // The scroll bar's visible size is a fixed 9 units. Its range is the units before the tab's
  // largest first row, fetched through the registered MaxScroll offset.
  list = game_rel(ctx, kDrawScrollBar, list, 468, 50, 209, static_cast<s32>(units_before(ctx, tab, first)), 9,
                                    static_cast<s32>(units_before(ctx, tab, duelrecord_call_max_scroll(ctx, tab))));
  // Rows are clipped to the band from y 41 down to 268, so rows scrolled past the edge are cut
  // rather than drawn over the header.
  list = game_nid(ctx, kNidClip, list, 0, 41, 480, 227);
  list = game_nid(ctx, kNidDepth, list, 2);
  list = draw_rows(ctx, list);
  list = game_nid(ctx, kNidListMode, list, 2);
  game_nid(ctx, kNidLayerDone, list);
  // The overlay import takes the address of a word holding layer 5's list and may replace that
  // word. The list is read back from it before layer 5 is closed.
  GuestScratch cursor(ctx, 16);
  guest_write32(cursor.addr, game_nid(ctx, kNidListMode, game_nid(ctx, kNidLayer, 5), 1));
  game_nid(ctx, kNidOverlays, cursor.addr);
  game_nid(ctx, kNidLayerDone, guest_read32(cursor.addr));
}

// --- natives ---

s32 sarg(const SwapCtx* ctx, int i) { return static_cast<s32>(swap_arg(ctx, i)); }

void native_draw(SwapCtx* ctx) { duelrecord_draw(ctx); }
void native_fill_background(SwapCtx* ctx) { swap_ret(ctx, duel_screen_clear(ctx, swap_arg(ctx, 0), kBackground)); }
void native_draw_header(SwapCtx* ctx) { swap_ret(ctx, duelrecord_draw_header(ctx, swap_arg(ctx, 0))); }
void native_draw_tabs(SwapCtx* ctx) {
  swap_ret(ctx, duelrecord_draw_tabs(ctx, swap_arg(ctx, 0), sarg(ctx, 1), sarg(ctx, 2), sarg(ctx, 3), sarg(ctx, 4)));
}
void native_draw_row(SwapCtx* ctx) {
  swap_ret(ctx, duelrecord_draw_row(ctx, swap_arg(ctx, 0), sarg(ctx, 1), sarg(ctx, 2), swap_arg(ctx, 3)));
}
void native_draw_panel(SwapCtx* ctx) {
  swap_ret(ctx, duelrecord_draw_panel(ctx, swap_arg(ctx, 0), sarg(ctx, 1), sarg(ctx, 2), sarg(ctx, 3), sarg(ctx, 4)));
}
void native_draw_number(SwapCtx* ctx) {
  duelrecord_draw_number(ctx, sarg(ctx, 0), sarg(ctx, 1), sarg(ctx, 2), sarg(ctx, 3), sarg(ctx, 4), swap_arg(ctx, 5));
}
void native_draw_value(SwapCtx* ctx) {
  swap_ret(ctx, duelrecord_draw_value(ctx, swap_arg(ctx, 0), sarg(ctx, 1), sarg(ctx, 2), swap_arg(ctx, 3)));
}
void native_draw_arrow(SwapCtx* ctx) {
  // The arrow takes eight values besides the list. The last of them, the sheet handle, comes from
  // the first stack argument.
  const PageArrowArgs a = {sarg(ctx, 1), sarg(ctx, 2), swap_arg(ctx, 3), sarg(ctx, 4), swap_arg(ctx, 5), swap_arg(ctx, 6),
                           sarg(ctx, 7), swap_stack_arg(ctx, 0)};
  swap_ret(ctx, duel_draw_page_arrow(ctx, swap_arg(ctx, 0), a, kArrowSourceX));
}
void native_draw_scroll_bar(SwapCtx* ctx) {
  swap_ret(ctx, duelrecord_draw_scroll_bar(ctx, swap_arg(ctx, 0), sarg(ctx, 1), sarg(ctx, 2), sarg(ctx, 3), sarg(ctx, 4),
                                           sarg(ctx, 5), sarg(ctx, 6)));
}

void swaps_init_duelrecord_draw() {
  // Only Draw carries a collector, duel_screen_common_writes. The other drawers register with the
  // default verify flag of 0 and no collector.
  duelrecord_register("libduelrecord.Draw", 0x690, native_draw, 0, duel_screen_common_writes);
  duelrecord_register("libduelrecord.FillBackground", kFillBackground, native_fill_background);
  duelrecord_register("libduelrecord.DrawHeader", kDrawHeader, native_draw_header);
  duelrecord_register("libduelrecord.DrawTabs", kDrawTabs, native_draw_tabs);
  duelrecord_register("libduelrecord.DrawRow", kDrawRow, native_draw_row);
  duelrecord_register("libduelrecord.DrawPanel", 0x150C, native_draw_panel);
  duelrecord_register("libduelrecord.DrawNumber", kDrawNumber, native_draw_number);
  duelrecord_register("libduelrecord.DrawValue", kDrawValue, native_draw_value);
  duelrecord_register("libduelrecord.DrawArrow", 0x1B5C, native_draw_arrow);
  duelrecord_register("libduelrecord.DrawScrollBar", kDrawScrollBar, native_draw_scroll_bar);
}
HM_STARTUP(swaps_init_duelrecord_draw);

}  // namespace

void duelrecord_draw_number(SwapCtx* ctx, s32 x, s32 y, s32 value, s32 count, s32 step, u32 pad) {
  // Digits are taken from the lowest up and drawn right to left, so x is the position of the last
  // digit. Each one is a single UTF-16 unit with a zero terminator in an 8-byte scratch string.
  u32 v = static_cast<u32>(value);
  s32 gx = x;
  for (s32 drawn = 0; drawn < count;) {
    GuestScratch text(ctx, 8);
    guest_write16(text.addr, static_cast<u16>('0' + v % 10));
    guest_write16(text.addr + 2, 0);
    text_at(ctx, gx, y, clip_units(gx), text.addr);
    ++drawn;
    v /= 10;
    // Unless pad is exactly 1, drawing stops once the remaining value is 0, so 0 still draws one
    // digit. With pad 1, value 7 and count 3, it draws 7, 0, 0 leftwards.
    if (v == 0 && pad != 1) break;
    gx = guest_sub(gx, step);
  }
}
