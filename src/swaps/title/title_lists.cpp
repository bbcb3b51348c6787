// The title's menu lists: the list's state machine and input, the drawing of
// its rows (the game's three-piece frames, or with the PC-style menus tinted
// bars with icons), single images of the current language's archive and the
// screens' arrow, and the tab panels with their info box and window.
#include "swaps/title/title_lists.h"

#include <iterator>

#include "host/gfx_settings.h"
#include "swaps/title/title_screens.h"

namespace {

using L = TitleList;

// Module function offsets; kInitPanelWindow is both called by the panel-set init and replaced by
// title_init_panel_window.
constexpr u32 kSetupDrawState = 0x5D70, kCurrentLogoResource = 0x40D4, kImageName = 0x411C, kStepFadeTable = 0x55F8,
              kResetPanel = 0xCCC8, kResetInfoBox = 0xCB74, kInitPanelWindow = 0xCF78, kWindowFunction = 0xF400;
constexpr u32 kNidPad = 0xF5E3080C, kNidButtonMask = 0x8171F765, kNidSound = 0x2AE3C0AD, kNidColour = 0x23E69878,
              kNidArchiveEntry = 0xC6C15111, kNidTexture = 0x9EA6989A, kNidTextureRect = 0x8EA6B1E7,
              kNidSprite = 0xFDD168CA, kNidWindowPrepare = 0xE1139F1A, kNidWindowAdd = 0x2012884C;

// Sound ids for a cursor move, a confirm, a cancel and a refused action.
enum Sound : u32 { kSoundMove = 25106, kSoundConfirm = 25107, kSoundCancel = 25108, kSoundRefused = 25109 };
constexpr u32 kUp = 0x10, kDown = 0x40;
// Top two bits of the action byte give its kind, confirm or cancel; the low six count frames for
// the highlight animation.
constexpr u8 kActionBits = 0xC0, kActionConfirm = 0x40, kActionCancel = 0x80, kFrameBits = 0x3F;
constexpr u8 kWrap = 0x01, kHoldRepeats = 0x02;
// A cancel action of 4 makes the list ignore the cancel button.
constexpr u8 kCancelIgnored = 4;
// Results of 0 and above are picked item indices; the negatives mean no result this frame, a
// cancel, or a list that did no work.
constexpr s32 kStay = -1, kCancelled = -2, kNothing = -3;

// Sign-extends the low halfword: 0xFFFE gives -2.
s32 sign16(u32 v) { return static_cast<int16_t>(static_cast<u16>(v)); }
s32 field16(u32 addr) { return guest_read_s16(addr); }

void title_play_sound(SwapCtx* ctx, u32 id) { game_nid(ctx, kNidSound, id); }

// --- the list's state machine ---

u8 list_byte(u32 list, u32 field) { return guest_read8(list + field); }
void set_list_byte(u32 list, u32 field, u32 v) { guest_write8(list + field, static_cast<u8>(v)); }
bool item_disabled(u32 list, u32 item) { return list_byte(list, L::item_flags + item) == kItemDisabled; }

// The nearest enabled item from `from` toward `to` (inclusive), or -1.
s32 enabled_item(u32 list, s32 from, s32 to) {
  const s32 step = from <= to ? 1 : -1;
  for (s32 i = from;; i += step) {
    if (!item_disabled(list, static_cast<u32>(i))) return i;
    if (i == to) return -1;
  }
}

void move_cursor(SwapCtx* ctx, u32 list, s32 target) {
  // A -1 target plays the refused sound and leaves the cursor where it is.
  if (target < 0) {
    title_play_sound(ctx, kSoundRefused);
    return;
  }
  set_list_byte(list, L::cursor, static_cast<u32>(target));
  title_play_sound(ctx, kSoundMove);
}

// Up from the top wraps only on a fresh press; a held direction never wraps.
void move_up(SwapCtx* ctx, u32 list, s32 cursor, s32 last, bool wrap, bool pressed) {
  // Above the top, the nearest enabled item upward is taken, or refused when there is none. At the
  // top without wrap only the move sound plays; with wrap a fresh press jumps to the last item,
  // refused when that item is disabled, and a held direction does nothing.
  if (cursor > 0) {
    move_cursor(ctx, list, enabled_item(list, cursor - 1, 0));
  } else if (!wrap) {
    title_play_sound(ctx, kSoundMove);
  } else if (pressed) {
    move_cursor(ctx, list, item_disabled(list, static_cast<u32>(last)) ? -1 : last);
  }
}

void move_down(SwapCtx* ctx, u32 list, s32 cursor, s32 last, bool wrap, bool pressed) {
  // At the bottom without wrap the cursor is set to the last item again and the move sound plays;
  // with wrap a fresh press jumps to item 0 unless it is disabled.
  if (cursor < last) {
    move_cursor(ctx, list, enabled_item(list, cursor + 1, last));
  } else if (!wrap) {
    move_cursor(ctx, list, last);
  } else if (pressed) {
    move_cursor(ctx, list, item_disabled(list, 0) ? -1 : 0);
  }
}

void set_action(u32 list, u8 action) {
  // Keeps the frame counter and replaces the kind bits.
  set_list_byte(list, L::action, (list_byte(list, L::action) & kFrameBits) | action);
}

s32 list_input(SwapCtx* ctx, u32 list, s32 last) {
  // The pressed word is at pad + 4 and the held word at pad + 12; without the repeat option held
  // equals pressed, so holding a direction moves nothing after the first frame.
  const u32 pad = game_nid0(ctx, kNidPad);
  const u32 pressed = guest_read32(pad + 4);
  const u8 options = list_byte(list, L::options);
  const u32 held = (options & kHoldRepeats) ? guest_read32(pad + 12) : pressed;
  const u32 cursor = list_byte(list, L::cursor);
  // Button mask 0 confirms. A disabled item is refused, and confirm action 0 hands back the cursor
  // index now. Actions 1 and 3 go to state 5, which later leads to state 4; any other nonzero
  // action only records the result.
  if (pressed & game_nid(ctx, kNidButtonMask, 0) & 0xFFFFu) {
    if (item_disabled(list, cursor)) {
      title_play_sound(ctx, kSoundRefused);
      return kStay;
    }
    title_play_sound(ctx, kSoundConfirm);
    set_action(list, kActionConfirm);
    const u8 confirm = list_byte(list, L::confirm_action);
    set_list_byte(list, L::result, confirm);
    if (confirm == 1 || confirm == 3) {
      set_list_byte(list, L::state, 5);
      set_list_byte(list, L::after_leave, 4);
      return kStay;
    }
    if (confirm != 0) return kStay;
    set_list_byte(list, L::state, list_byte(list, L::after_confirm));
    return static_cast<s32>(cursor);
  }
  const u8 cancel = list_byte(list, L::cancel_action);
  // Cancel is checked only when no confirm was pressed; it stores the cancel action as the result
  // and leaves through state 5 toward state 6, which reports kCancelled.
  if ((pressed & game_nid(ctx, kNidButtonMask, 1) & 0xFFFFu) && cancel != kCancelIgnored) {
    set_action(list, kActionCancel);
    title_play_sound(ctx, kSoundCancel);
    set_list_byte(list, L::state, 5);
    set_list_byte(list, L::after_leave, 6);
    set_list_byte(list, L::result, cancel);
    return kStay;
  }
  const bool wrap = options & kWrap;
  // Up is checked before down, so pressing both moves only up.
  if ((pressed | held) & kUp)
    move_up(ctx, list, static_cast<s32>(cursor), last, wrap, pressed & kUp);
  else if ((pressed | held) & kDown)
    move_down(ctx, list, static_cast<s32>(cursor), last, wrap, pressed & kDown);
  return kStay;
}

s32 last_index(u32 list) {
  const u8 count = list_byte(list, L::count);
  // An empty list still reports item 0 as its last index.
  return count ? count - 1 : 0;
}

// States 0 and 1: one frame per state, or the fade table until it finishes.
s32 list_opening(SwapCtx* ctx, u32 list) {
  const u8 animation = list_byte(list, L::opening);
  // Opening mode 0 or 1 advances every frame, mode 2 advances once the fade-table step answers
  // nonzero, and any higher mode never advances.
  bool advance = animation <= 1;
  if (animation == 2) advance = game_rel(ctx, kStepFadeTable, list, guest_read32(list + L::row_colour)) != 0;
  if (advance) set_list_byte(list, L::state, list_byte(list, L::state) + 1u);
  return kStay;
}

// Activation puts the cursor on the first enabled item from where it is.
void activate(u32 list) {
  // The search runs only downward from the cursor; when every item from there on is disabled, or
  // the cursor is past the end, the cursor stays as it was.
  set_list_byte(list, L::state, kListActive);
  const s32 cursor = list_byte(list, L::cursor), last = last_index(list);
  if (cursor > last) return;
  const s32 first = enabled_item(list, cursor, last);
  if (first >= 0) set_list_byte(list, L::cursor, static_cast<u32>(first));
}

s32 list_update(SwapCtx* ctx, u32 list, u32 mode) {
  const u8 state = list_byte(list, L::state);
  // Any state up to kListOpening is pinned to kListOpening before the step, so a single advance
  // always leaves the opening.
  if (state <= kListOpening) {
    set_list_byte(list, L::state, kListOpening);
    return list_opening(ctx, list);
  }
  // Mode 2 drops any state past waiting back to waiting and does no work.
  if (mode == 2) {
    if (state > kListWaiting) set_list_byte(list, L::state, kListWaiting);
    return kNothing;
  }
  const u8 result = list_byte(list, L::result);
  switch (state) {
    // A waiting list wakes only in mode 1 and reads the pad in that same frame.
    case kListWaiting:
      if (mode != 1) return kNothing;
      activate(list);
      return list_input(ctx, list, last_index(list));
    case kListActive: return list_input(ctx, list, last_index(list));
    // Confirm with action 1 sets result 1 and state 5. The next frame finds result ≤ 1 and goes to
    // state 4, the next returns the cursor and sets state 7, and the one after that goes idle. A
    // cancel with action 0 runs 5, 6 (returning -2), 7, then idle.
    case 4:
      if (result > 1 && result != 3) return kStay;
      set_list_byte(list, L::state, 7);
      return result == 3 ? kStay : static_cast<s32>(list_byte(list, L::cursor));
    case 5:
      if (result <= 1) set_list_byte(list, L::state, list_byte(list, L::after_leave));
      return kStay;
    case 6: set_list_byte(list, L::state, 7); return kCancelled;
    case 7: set_list_byte(list, L::state, kListIdle); return kNothing;
    default: return kNothing;
  }
}

void title_list_update(SwapCtx* ctx) {
  const u32 list = swap_arg(ctx, 0), mode = swap_arg(ctx, 1);
  swap_ret(ctx, static_cast<u32>(list_update(ctx, list, mode)));
}
// Reports the 128 bytes at the list as the range the native writes.
void title_list_update_writes(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(swap_arg(ctx, 0), 128); }

// --- drawing a list ---

// A 152-byte image record's fields.
struct ImageRecord {
  static constexpr u32 name = 0x04, x = 0x84, y = 0x86, drawn_width = 0x88, drawn_height = 0x8A, u = 0x8C, v = 0x8E,
                       source_width = 0x90, source_height = 0x92, arg6 = 0x94, arg7 = 0x96;
};
// A 22-byte frame piece record's fields.
struct PieceRecord {
  static constexpr u32 u = 10, v = 12, source_width = 14, source_height = 16, arg6 = 18, arg7 = 20;
};

// Record addresses are the module's image-record table plus index × record size.
u32 image_record(const SwapCtx* ctx, u32 index) {
  return swap_mod(ctx, TitleImage::image_records + TitleImage::image_record_size * index);
}
// Piece j's record index is read from the module's list-frame table.
u32 list_piece(const SwapCtx* ctx, u32 j) {
  return image_record(ctx, guest_read32(swap_mod(ctx, TitleImage::list_frame_images + 4 * j)));
}

// The highlight grey of the cursor row, from the action byte: a pulse while
// idle, a blink after a confirm, nothing after a cancel.
u32 highlight_colour(u8 action) {
  // Kind 0 pulses: frames 0 to 19 ramp from 0xCF (frame 10 gives 0xF3), 20 to 39 hold 0xFF, and 40
  // to 59 fall back (frame 50 gives 0xE7). The grey fills all four bytes, alpha included. Kind 1
  // blinks in 3-frame halves; kinds 2 and 3 give fully transparent black.
  const s32 n = action & kFrameBits;
  switch (action >> 6) {
    case 0: {
      const u32 g = n <= 19 ? 0xCF + 48 * n / 20 : n <= 39 ? 0xFF : 0xFF - (48 * n - 1920) / 20;
      return g * 0x01010101u;
    }
    case 1: return n % 6 < 3 ? 0xFFFFFFFFu : 0x40404040u;
    default: return 0;
  }
}

struct Rgb {
  u32 r, g, b;
};
// Row colours of the PC-style rows, by colour index mod 20.
constexpr Rgb kRowColours[20] = {{251, 147, 13}, {183, 79, 128},  {105, 78, 180}, {183, 144, 83}, {84, 175, 183},
                                 {170, 184, 82}, {86, 96, 134},   {163, 147, 104}, {83, 145, 192}, {129, 77, 193},
                                 {174, 77, 192}, {193, 78, 133},  {205, 7, 11},    {14, 30, 201},  {205, 7, 11},
                                 {14, 30, 201},  {0, 0, 0},       {0, 0, 0},       {110, 78, 108}, {81, 103, 108}};
// Colour index 0 itself has fixed shades; 20 and 40 take the table's row 0.
constexpr Rgb kIndexZeroDark = {255, 196, 72}, kIndexZeroLight = {255, 238, 160};

// Three quarters of each channel, rounded down.
Rgb dark_shade(const Rgb& c) { return {c.r * 3 / 4, c.g * 3 / 4, c.b * 3 / 4}; }
// Adds 45 % of the gap to 255: 100 becomes 100 + 69 = 169. Channels stay at or below 255, so the
// unsigned subtraction cannot wrap.
u32 lighter(u32 c) { return c + (11475 - 45 * c) / 100; }  // c + 45 % of 255 - c
Rgb light_shade(const Rgb& c) { return {lighter(c.r), lighter(c.g), lighter(c.b)}; }

// A shade under the pass colour: each channel scaled by the pass colour's, its alpha.
u32 modulated(const Rgb& shade, u32 pass) {
  // Channels are in 0xAABBGGRR order: a shade red of 200 under a pass red of 0x80 gives 100, and
  // the pass colour's alpha is kept.
  const u32 r = shade.r * (pass & 0xFF) / 255, g = shade.g * ((pass >> 8) & 0xFF) / 255,
            b = shade.b * ((pass >> 16) & 0xFF) / 255;
  return (pass & 0xFF000000u) | (b << 16) | (g << 8) | r;
}

struct RowIcon {
  u32 u, v;
};
constexpr RowIcon kTitleListIcons[] = {{56, 96}, {72, 96}, {88, 96}};
constexpr RowIcon kMainListIcons[] = {{80, 48}, {100, 48}, {40, 72}, {56, 72}, {72, 72}, {88, 72}, {104, 72}, {40, 96}};

struct Row {
  u32 item;
  s32 x, y, width, full_width;  // full_width: max(row width, 9)
  u32 colour;                   // C
  bool cursor, disabled;
};

// The game's frame: three pieces of the list image, the middle stretched.
void classic_pass(SwapCtx* ctx, u32 cursor, const Row& row, u32 k) {
  // Left piece at its record x and width; middle stretched to full_width − 9; right piece at
  // full_width − 3. Colour index k picks a cell in a 6-wide grid of 20 by 24 texels, so k = 7 adds
  // 20 to u and 24 to v.
  for (u32 j = 0; j < 3; ++j) {
    const u32 rec = list_piece(ctx, j);
    const s32 drawn_width = j == 1 ? row.full_width - 9 : field16(rec + ImageRecord::drawn_width);
    game_nid(ctx, kNidTextureRect, cursor, field16(rec + ImageRecord::source_width),
             field16(rec + ImageRecord::source_height), drawn_width, field16(rec + ImageRecord::drawn_height));
    const s32 dx = j == 2 ? row.full_width - 3 : field16(rec + ImageRecord::x);
    game_nid(ctx, kNidSprite, cursor, guest_add(row.x, dx), guest_add(row.y, field16(rec + ImageRecord::y)), 0,
             field16(rec + ImageRecord::u) + 20 * static_cast<s32>(k % 6),
             field16(rec + ImageRecord::v) + 24 * static_cast<s32>(k / 6), field16(rec + ImageRecord::arg6),
             field16(rec + ImageRecord::arg7));
  }
}

// The PC's bar: a dark and a light shade of the row colour, at least 20 wide.
u32 pc_pass(SwapCtx* ctx, u32 cursor, const Row& row, u32 k, u32 pass) {
  // Index 0 takes the fixed shades, while indices 20 and 40 wrap to row 0 and get computed shades.
  const Rgb& base = kRowColours[k % 20];
  const Rgb dark = k == 0 ? kIndexZeroDark : dark_shade(base), light = k == 0 ? kIndexZeroLight : light_shade(base);
  // A minimum of 20 keeps the bar's middle width, w − 20, from going negative.
  const u32 w = static_cast<u32>(row.width > 20 ? row.width : 20);
  const u32 x = static_cast<u32>(row.x), y = static_cast<u32>(row.y);
  // The dark bar uses texel row 96 and the light bar row 108; the pass colour is restored
  // afterwards for whatever draws next.
  cursor = game_nid(ctx, kNidColour, cursor, modulated(dark, pass));
  cursor = title_draw_bar(ctx, cursor, x, y, w, 96);
  cursor = game_nid(ctx, kNidColour, cursor, modulated(light, pass));
  cursor = title_draw_bar(ctx, cursor, x, y, w, 108);
  return game_nid(ctx, kNidColour, cursor, pass);
}

u32 row_pass(SwapCtx* ctx, u32 cursor, const Row& row, u32 k, u32 pass, bool modern) {
  // The classic frame leaves the cursor as it was passed in; only the modern bar returns a new
  // one.
  if (modern) return pc_pass(ctx, cursor, row, k, pass);
  classic_pass(ctx, cursor, row, k);
  return cursor;
}

// Only the title list's and the main list's rows have icons.
void draw_icon(SwapCtx* ctx, u32 cursor, u32 row_function, const Row& row) {
  const RowIcon* icon = nullptr;
  // The row function's address decides which icon table applies, and items past the table's end
  // get no icon.
  if (row_function == swap_mod(ctx, kTitleDrawTitleItem) && row.item < std::size(kTitleListIcons))
    icon = &kTitleListIcons[row.item];
  if (row_function == swap_mod(ctx, kTitleDrawListLabel) && row.item < std::size(kMainListIcons))
    icon = &kMainListIcons[row.item];
  if (!icon) return;
  // Disabled, cursor and normal rows get their own icon tint, with the row colour's alpha; the
  // icon is a 16 × 16 cell at x + 16, y + 4, and the row colour is set back after it.
  const u32 rgb = row.disabled ? 0x504060 : row.cursor ? 0x101A30 : 0xD0A0FF;
  game_nid(ctx, kNidColour, cursor, (row.colour & 0xFF000000u) | rgb);
  game_nid(ctx, kNidTextureRect, cursor, 16, 16, 16, 16);
  game_nid(ctx, kNidSprite, cursor, guest_add(row.x, 16), guest_add(row.y, 4), 0, icon->u, icon->v, 0, 0);
  game_nid(ctx, kNidColour, cursor, row.colour);
}

// The frame count of the action byte runs while the list is active, 0 to 59.
u8 step_action(u32 list) {
  const u8 action = list_byte(list, L::action);
  u32 frames = action & kFrameBits;
  // While the list is at most waiting the counter holds at 0; otherwise it counts 0 to 59 and
  // wraps from 59 back to 0.
  frames = list_byte(list, L::state) <= kListWaiting ? 0 : frames >= 59 ? 0 : frames + 1;
  const u8 stepped = static_cast<u8>((action & kActionBits) | frames);
  set_list_byte(list, L::action, stepped);
  return stepped;
}

u32 row_colour(u32 list, u32 item, u8 state) {
  // During an opening with mode 2, each row takes its own colour word from item_words; otherwise
  // the row takes the list's normal or disabled row colour.
  if (list_byte(list, L::opening) == 2 && state <= kListOpening) return guest_read32(list + L::item_words + 4 * item);
  return guest_read32(list + (item_disabled(list, item) ? L::disabled_row_colour : L::row_colour));
}

u32 colour_index(u32 list, u32 item) {
  // The mark takes precedence over the second-colour flag, which takes precedence over the list
  // colour.
  if (list_byte(list, L::mark) && list_byte(list, L::marked) == item) return list_byte(list, L::marked_colour);
  if (list_byte(list, L::item_flags + item) == kItemSecondColour) return list_byte(list, L::second_colour);
  return list_byte(list, L::colour);
}

u32 draw_list(SwapCtx* ctx, u32 cursor, u32 list) {
  const bool modern = modern_menus();
  // The action counter steps even for an empty list, before the count is checked.
  const u8 action = step_action(list);
  const u32 count = list_byte(list, L::count);
  if (count == 0) return cursor;
  const u8 state = list_byte(list, L::state);
  const u32 row_function = guest_read32(list + L::row_function);
  const s32 pitch = field16(list + L::pitch);
  // Modern title-item rows are packed 2 pixels closer together; the row function still receives
  // the full pitch.
  const s32 step = modern && row_function == swap_mod(ctx, kTitleDrawTitleItem) ? pitch - 2 : pitch;
  const s32 width = field16(list + L::width);
  const u32 image_name = list_piece(ctx, 0) + ImageRecord::name;
  u32 y = static_cast<u32>(field16(list + L::y));
  // y advances as an unsigned word and is sign-extended for each row, so rows above 0 keep their
  // negative positions.
  for (u32 i = 0; i < count; ++i, y += static_cast<u32>(step)) {
    Row row{i, field16(list + L::x), sign16(y), width, width > 9 ? width : 9, row_colour(list, i, state),
            state >= kListActive && list_byte(list, L::cursor) == i, item_disabled(list, i)};
    cursor = game_rel(ctx, kSetupDrawState, cursor, 0);
    cursor = game_nid(ctx, kNidColour, cursor, row.colour);
    // The frame image is looked up by piece 0's name in the current archive for each row.
    const u32 image = game_nid(ctx, kNidArchiveEntry, title_current_archive(), image_name);
    cursor = game_nid(ctx, kNidTexture, cursor, image);
    cursor = row_pass(ctx, cursor, row, colour_index(list, i), row.colour, modern);
    if (row.cursor) {
      const u32 highlight = highlight_colour(action);
      cursor = game_nid(ctx, kNidColour, cursor, highlight);
      // The highlight pass draws the same frame again in the pulse grey, using the list's
      // highlight colour index.
      cursor = row_pass(ctx, cursor, row, list_byte(list, L::highlight), highlight, modern);
    }
    if (modern) draw_icon(ctx, cursor, row_function, row);
    if (row_function)
      cursor = game_ptr(ctx, row_function, cursor, i, row.x, row.y, row.width, pitch);
  }
  return cursor;
}

void title_draw_list(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), list = swap_arg(ctx, 1);
  swap_ret(ctx, draw_list(ctx, cursor, list));
}

// --- single images ---

// The four guest-stack arguments lie at the caller's sp: the texel v offset,
// two halfwords and the colour.
void title_draw_sprite(SwapCtx* ctx) {
  // Arguments 0 to 7 arrive in registers and the rest at the caller's sp, one per 4 bytes; arg6
  // and arg7 are read as signed halfwords, so −1 there selects the record's own value.
  const u32 sp = ctx->cpu->gpr[R_SP];
  TitleImageDraw d;
  d.kind = swap_arg(ctx, 1);
  d.index = swap_arg(ctx, 2);
  d.x = static_cast<s32>(swap_arg(ctx, 3));
  d.y = static_cast<s32>(swap_arg(ctx, 4));
  d.drawn_width = static_cast<s32>(swap_arg(ctx, 5));
  d.drawn_height = static_cast<s32>(swap_arg(ctx, 6));
  d.du = static_cast<s32>(swap_arg(ctx, 7));
  d.dv = static_cast<s32>(guest_read32(sp));
  d.arg6 = guest_read_s16(sp + 4);
  d.arg7 = guest_read_s16(sp + 8);
  d.colour = guest_read32(sp + 12);
  swap_ret(ctx, title_draw_image(ctx, swap_arg(ctx, 0), d));
}

struct ArrowScreen {
  u32 slot, limit, image;
  s32 x, y;
};
// Each entry gives the slot, the slot's last frame, the image index and the draw position.
constexpr ArrowScreen kMenuArrow = {13, 97, 117, 112, 7}, kListArrow = {14, 54, 118, 15, 4},
                      kOptionsArrow = {15, 54, 118, 15, 4};
// Texel v offsets: menu screens by screen; screen 14 by steps 5 to 19; screen 12 by steps 2 to 4.
struct ScreenV {
  u32 screen;
  s32 v;
};
constexpr ScreenV kMenuArrowV[] = {{6, 42}, {8, 21}, {9, 0}, {13, 63}, {17, 84}, {19, 105}, {40, 105}};
constexpr s32 kListArrowV[] = {21, 42, 42, 189, 210, 0, 0, 0, 0, 84, 0, 126, 105, 147, 126};
constexpr s32 kOptionsArrowV[] = {168, 189, 210};

// The screen's arrow and its texel v offset; false on a screen without one.
bool arrow_of(u32 screen, u32 step, ArrowScreen* arrow, s32* v) {
  // Menu screens take v by screen. Screen 14 maps steps 5 to 19 (step 8 gives 189), and screen 12
  // maps steps 2 to 4; out-of-range steps give 0. Checking the lower bound first keeps step − 5
  // and step − 2 from wrapping.
  for (const ScreenV& s : kMenuArrowV)
    if (s.screen == screen) {
      *arrow = kMenuArrow;
      *v = s.v;
      return true;
    }
  if (screen == 14) {
    *arrow = kListArrow;
    *v = step >= 5 && step - 5 < std::size(kListArrowV) ? kListArrowV[step - 5] : 0;
    return true;
  }
  if (screen == 12) {
    *arrow = kOptionsArrow;
    *v = step >= 2 && step - 2 < std::size(kOptionsArrowV) ? kOptionsArrowV[step - 2] : 0;
    return true;
  }
  return false;
}

// Drawn from the slot's frame 6 on, dimmed and short at frame 6 and at the
// slot's limit.
void title_draw_menu_arrow(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0);
  using S = TitleScreenState;
  ArrowScreen arrow;
  s32 v;
  if (!arrow_of(title_state16(S::screen), title_state16(S::step), &arrow, &v)) {
    swap_ret(ctx, cursor);
    return;
  }
  const s32 frame = title_slot_query(ctx, arrow.slot), limit = static_cast<s32>(arrow.limit);
  // Kind 1 draws from the frame-piece table; −1 sizes and args take the record's values, and
  // 0xFFFFFFFF skips the colour call.
  TitleImageDraw d{1, arrow.image, arrow.x, arrow.y, -1, -1, 0, v, -1, -1, 0xFFFFFFFF};
  // Frames 7 up to one short of the limit draw at full size. Frame 6 and the limit frame draw at
  // half alpha, 10 high and 5 lower. Any frame before 6 or past the limit draws nothing; with the
  // menu arrow's limit of 97, that means frames 7 to 96 draw in full.
  if (frame == 6 || frame == limit) {
    d.colour = 0x80FFFFFF;
    d.drawn_height = 10;
    d.y += 5;
  } else if (frame <= 6 || frame > limit) {
    swap_ret(ctx, cursor);
    return;
  }
  swap_ret(ctx, title_draw_image(ctx, cursor, d));
}

// --- tab panels ---

using P = TitlePanelSet;
constexpr u32 kTabs = 4;

void title_init_panel_set(SwapCtx* ctx) {
  const u32 set = swap_arg(ctx, 0), passed = swap_arg(ctx, 1);
  // Byte 0x306 is the tab byte that the language module's tab header reads.
  guest_write16(set + 0x306, 0x0200);  // +0x306 = 0, two tabs
  // Keeps the top five style bits and sets the low three to 5.
  guest_write8(set + P::style, static_cast<u8>((guest_read8(set + P::style) & 0xF8) | 5));
  guest_write16(set + P::x, 106);
  guest_write16(set + P::y, 39);
  guest_write16(set + P::width, 268);
  guest_write16(set + P::height, 218);
  for (u32 i = 0; i < kTabs; ++i) {
    const u32 tab = set + P::tab_size * i;
    game_rel(ctx, kResetPanel, tab);
    const u32 tabs = guest_read8(set + P::tab_count);
    // Style 4 goes to tab 0 and 9 to tabs before the last counted one; the last tab and every slot
    // past it get 14. With a tab count of 2, tabs 1 to 3 all get 14.
    const u8 style = i == 0 ? 4 : static_cast<s32>(i) < static_cast<s32>(tabs) - 1 ? 9 : 14;
    guest_write8(tab + 10, static_cast<u8>((guest_read8(tab + 10) & 0xF0) | style));
    guest_write16(tab + 8, 15);
    // Tabs are half the panel width: 268 / 2 = 134, so the tabs start at x = 106, 240, 374 and
    // 508.
    const s32 half = field16(set + P::width) / 2;
    guest_write16(tab + 6, static_cast<u16>(half));
    guest_write16(tab + 2, static_cast<u16>(field16(set + P::x) + static_cast<s32>(i) * half));
    guest_write16(tab + 4, static_cast<u16>(field16(set + P::y)));
  }
  const u32 box = set + P::info_box;
  game_rel(ctx, kResetInfoBox, box);
  const s32 x = field16(set + P::x), y = field16(set + P::y), height = field16(set + P::height);
  guest_write16(set + 0xB0, 248);
  guest_write16(set + 0xB2, 23);
  guest_write16(box + TitleInfoBox::width, static_cast<u16>(field16(set + P::width)));
  guest_write16(box + TitleInfoBox::x, static_cast<u16>(x));
  // Tab 0 lies at the set's start, so set + 8 is its height of 15: the box starts at y 54, with
  // items at y 60 and x 111.
  const s32 below_tabs = y + field16(set + 8);  // tab 0's height
  guest_write16(box + TitleInfoBox::y, static_cast<u16>(below_tabs));
  guest_write16(box + TitleInfoBox::item_y, static_cast<u16>(below_tabs + 6));
  guest_write16(box + TitleInfoBox::item_x, static_cast<u16>(x + 5));
  // With these numbers, 218 − 15 = 203 is below 248, so the box height is 0.
  guest_write16(box + TitleInfoBox::height, static_cast<u16>(height - 15 >= 248 ? height - 15 : 0));
  // Returns whatever the panel-window init returns, called with the set and the caller's word.
  swap_ret(ctx, game_rel(ctx, kInitPanelWindow, set, passed));
}

// After the clear, in the game's order; the x/y and size words come from the info box.
constexpr TitleStore kPanelWindow[] = {
    {84, 2, 512},         {200, 2, 0x100A}, {132, 4, 0},   {136, 4, 1},  {144, 2, 5},  {146, 2, 4},   {148, 2, 6},
    {150, 2, 0},          {156, 4, 0xFFFFFFFF}, {160, 4, 0}, {168, 4, 0xFFFFFFFF}, {172, 4, 0}, {120, 4, 1},
    {124, 4, 1},          {76, 4, 1},       {96, 4, 13},   {112, 4, 0x00FFFFFF}, {152, 1, 0}, {164, 1, 14},
    {176, 4, 0},          {206, 1, 8},      {252, 4, 0},   {204, 2, 20}, {224, 2, 136}, {250, 2, 14}};

void title_init_panel_window(SwapCtx* ctx) {
  const u32 set = swap_arg(ctx, 0), word = swap_arg(ctx, 1);
  const u32 window = set + P::window;
  // The prepare import runs both before the clear and after the stores.
  game_nid(ctx, kNidWindowPrepare, window);
  guest_zero(window, TitleWindow::size);
  // Full words are copied, so the info box's x word brings its following halfword with it, and
  // likewise for the width word.
  guest_write32(window + TitleWindow::x, guest_read32(set + P::info_box + TitleInfoBox::x));
  guest_write32(window + TitleWindow::heap, word);
  guest_write32(window + TitleWindow::width, guest_read32(set + P::info_box + TitleInfoBox::width));
  // Each store is applied in table order over the zeroed window.
  for (const TitleStore& v : kPanelWindow) title_store(window, v);
  // With the set's 248 and 23, the second area becomes 239, 24.
  const u16 area_x = static_cast<u16>(guest_read16(set + 0xB0) - 9u), area_y = static_cast<u16>(guest_read16(set + 0xB2) + 1u);
  guest_write16(window + TitleWindow::second_area, area_x);
  guest_write16(window + TitleWindow::second_area + 2, area_y);
  guest_write16(window + 248, area_x);
  // The window gets the module's window function at offset 268.
  guest_write32(window + 268, swap_mod(ctx, kWindowFunction));
  game_nid(ctx, kNidWindowPrepare, window);
  swap_ret(ctx, game_nid(ctx, kNidWindowAdd, window));
}
// The whole window: the native clears all of it, so verify must undo all of
// it before the game's own function runs.
void title_init_panel_window_writes(SwapCtx* ctx, SwapRanges* ranges) {
  ranges->add(swap_arg(ctx, 0) + P::window, TitleWindow::size);
}

void swaps_init_title_c() {
  // ListUpdate and InitPanelWindow register write ranges; the other replacements register none.
  title_register("libtitle.InitPanelWindow", kInitPanelWindow, title_init_panel_window, 0,
                 title_init_panel_window_writes);
  title_register("libtitle.InitPanelSet", 0xCD3C, title_init_panel_set);
  title_register("libtitle.ListUpdate", 0x4FAC, title_list_update, 0, title_list_update_writes);
  title_register("libtitle.DrawList", 0x56B8, title_draw_list);
  title_register("libtitle.DrawSprite", 0x4228, title_draw_sprite);
  title_register("libtitle.DrawMenuArrow", 0x66BC, title_draw_menu_arrow);
}
HM_STARTUP(swaps_init_title_c);

}  // namespace

u32 title_draw_bar(SwapCtx* ctx, u32 cursor, u32 x, u32 y, u32 w, u32 v) {
  // Left cap: a 9 × 12 source at u 104, drawn 10 × 24. Right cap: u 114 at x + w − 10. Middle: the
  // single texel column at u 113, stretched to w − 20. For w = 100 the caps sit at x and x + 90,
  // with an 80-wide middle at x + 10. w must be at least 20, or the unsigned middle width wraps.
  game_nid(ctx, kNidTextureRect, cursor, 9, 12, 10, 24);
  game_nid(ctx, kNidSprite, cursor, x, y, 0, 104, v, 0, 0);
  game_nid(ctx, kNidSprite, cursor, x + w - 10, y, 0, 114, v, 0, 0);
  game_nid(ctx, kNidTextureRect, cursor, 1, 12, w - 20, 24);
  return game_nid(ctx, kNidSprite, cursor, x + 10, y, 0, 113, v, 0, 0);
}

u32 title_draw_image(SwapCtx* ctx, u32 cursor, const TitleImageDraw& d) {
  cursor = game_rel(ctx, kSetupDrawState, cursor, 0);
  if (d.colour != 0xFFFFFFFFu) cursor = game_nid(ctx, kNidColour, cursor, d.colour);
  const u32 archive = game_rel(ctx, kCurrentLogoResource);
  // A nonzero kind reads 22-byte frame-piece records; kind 0 reads the 152-byte image records.
  const u32 table = swap_mod(ctx, d.kind ? TitleImage::frame_pieces : TitleImage::image_records);
  const u32 rec = table + (d.kind ? TitleImage::frame_piece_size : TitleImage::image_record_size) * d.index;
  const u32 at_u = d.kind ? PieceRecord::u : ImageRecord::u, at_v = d.kind ? PieceRecord::v : ImageRecord::v,
            at_w = d.kind ? PieceRecord::source_width : ImageRecord::source_width,
            at_h = d.kind ? PieceRecord::source_height : ImageRecord::source_height,
            at_6 = d.kind ? PieceRecord::arg6 : ImageRecord::arg6, at_7 = d.kind ? PieceRecord::arg7 : ImageRecord::arg7;
  // The image name comes from the module's name lookup over the chosen table, and is resolved in
  // the logo archive.
  const u32 name = game_rel(ctx, kImageName, table, d.index);
  const u32 image = game_nid(ctx, kNidArchiveEntry, archive, name);
  cursor = game_nid(ctx, kNidTexture, cursor, image);
  const s32 source_width = field16(rec + at_w), source_height = field16(rec + at_h);
  cursor = game_nid(ctx, kNidTextureRect, cursor, source_width, source_height,
                    d.drawn_width < 0 ? source_width : d.drawn_width,
                    d.drawn_height < 0 ? source_height : d.drawn_height);
  // du and dv are added to the record's u and v and cut back to signed 16 bits; negative arg6 and
  // arg7 fall back to the record's values.
  return game_nid(ctx, kNidSprite, cursor, d.x, d.y, 0, sign16(static_cast<u32>(guest_add(d.du, field16(rec + at_u)))),
                  sign16(static_cast<u32>(guest_add(d.dv, field16(rec + at_v)))), d.arg6 < 0 ? field16(rec + at_6) : d.arg6,
                  d.arg7 < 0 ? field16(rec + at_7) : d.arg7);
}
