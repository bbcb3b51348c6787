// The field's message window: a framed box that slides up from below the
// screen, shows a text of 16-bit characters two or three lines a page with a
// left-to-right reveal, turns the page on a press, blinks a continue sprite
// while it waits for the player, and slides away again.
//
// The line table holds three lines; line counts and indices read from the
// record are kept within it.
#include <algorithm>
#include <cstdint>

#include "swaps/field/field_data.h"

namespace {

// Runs the field message window from one FieldMessage record and its state word. InitMessage
// zeroes the record, stores its six arguments and builds the window: it sets up the frame, fills
// and binds the embedded text box, and resets to two or three lines a page. StartMessage stores a
// text, lays the lines out, measures how many characters each line holds, and opens a hidden
// window. Once a frame, UpdateMessage slides the window with t, or reveals text and takes presses
// while shown. DrawMessage draws the frame, the revealed lines and the continue sprite, with text
// work between BeginMessageText and EndMessageText.
constexpr u32 kNidFrameSetUp = 0x30FECAEF, kNidFrameBind = 0x50B8DF28, kNidFrameDraw = 0x14BFFB01;
constexpr u32 kNidRevealSetting = 0x7790CFC1, kNidTextMode = 0x1F190478, kNidTextArea = 0x6B9DF7E8;
constexpr u32 kNidLineHeight = 0x2FD4863E, kNidFitText = 0x3BB2BAC6, kNidTextLength = 0x82E739A4;
constexpr u32 kNidPadRecord = 0xF5E3080C, kNidConfirmMask = 0x8171F765, kNidButtonOption = 0xE4D6C77A;
constexpr u32 kNidFrameWord = 0xB2B9FEFA, kNidPlaySound = 0x2AE3C0AD, kNidInterpolate = 0x006C8EE8;
constexpr u32 kNidTextSaveState = 0x0D961646, kNidTextRestore = 0x06380DFA, kNidTextShadow = 0xD853F15C;
constexpr u32 kNidTextOutline = 0x33ED567B, kNidTextFlag = 0xC792FA38, kNidTextBegin = 0x4AA58320;
constexpr u32 kNidTextSize = 0x942B03D0, kNidTextStyle = 0xC9D9E989, kNidTextColour = 0x60B55A50;
constexpr u32 kNidTextAlpha = 0xAB962AE7;
constexpr u32 kNidClipBegin = 0x20560342, kNidClipMode = 0xF462EE6E, kNidTextTarget = 0xB8AD96EA;
constexpr u32 kNidTextCursor = 0xA4AFF8E6, kNidClipEnd = 0x4175E3DB;
constexpr u32 kNidSpriteMode = 0xCABEA834, kNidSpriteTexture = 0x9EA6989A;

constexpr u32 kBuildWindow = 0x13240, kResetState = 0x128D0, kSetFont = 0x130E4, kShow = 0x1318C;
constexpr u32 kStart = 0x13104, kBeginText = 0x1383C, kEndText = 0x13918, kLayout = 0x13508, kRelayout = 0x13640;
constexpr u32 kMeasure = 0x1393C, kRevealStep = 0x13390, kAfterReveal = 0x13354;
constexpr u32 kSpriteHiddenA = 0x131BC, kSpriteHiddenB = 0x1320C, kDrawSprite = 0x13784;
// Module constants: the reveal step, the continue sprite's rectangle and offsets.
constexpr u32 kRevealPixels = 0x35C0C, kSpriteRect = 0x35C10, kSpriteXOffset = 0x35C18, kSpriteYOffset = 0x35C1C;

// FieldMessage's fields.
struct Msg {
  // Offsets into FieldMessage. current, hidden and shown are x, y float pairs at the field and the
  // field + 4. The line table runs 3 × 24 = 72 bytes from 0x0F4 to 0x13C, where revealing starts.
  // The zeroed runs all_shown..next_page (16 bytes) and page..next_page (20 bytes) depend on this
  // order.
  static constexpr u32 state = 0x000, t = 0x004, frame = 0x008, box = 0x054, heap = 0x0CC, x = 0x0D0,
                       width = 0x0D4, text_size = 0x0D8, lines = 0x0DC, line_width = 0x0E0, text = 0x0E4,
                       reveal_mode = 0x0E8, interactive = 0x0EC, style = 0x0F0, line_table = 0x0F4,
                       revealing = 0x13C, page_first = 0x140, page = 0x144, all_shown = 0x148,
                       acknowledged = 0x14C, page_full = 0x150, next_page = 0x154, outline_flag = 0x158,
                       sprite = 0x15C, blink = 0x160, locked = 0x164, current = 0x168, hidden = 0x170,
                       shown = 0x178;
};
// Text-box fields written here, at their offsets from the record's start.
struct Box {
  // These go through msg like Msg, so they share its base and lie between Msg::box (0x054) and
  // Msg::heap (0x0CC). The last zeroed run, 0x0B4 + 0x18, ends at 0x0CC.
  static constexpr u32 style = 0x05C, x = 0x060, y = 0x062, box_width = 0x074, box_height = 0x076,
                       has_value = 0x080, bold = 0x090, size_a = 0x0A0, colour = 0x0A4, value = 0x0A8,
                       size_b = 0x0AC;
};
// Each line entry holds x and y in pixels, the revealed width, the height in pixels, its first
// character index and its character count. count bounds the zeroing and reveal_line.
struct Line {
  static constexpr u32 size = 24, count = 3;
  static constexpr u32 x = 0, y = 4, revealed = 8, height = 12, first = 16, chars = 20;
};
// The record zeroes to kHidden and ShowMessage sets kOpening. UpdateMessage turns kOpening into
// kShown and kClosing into kHidden once the slide ends.
enum : u32 { kHidden = 0, kOpening = 1, kShown = 2, kClosing = 3 };
// 300 lies below the 272-pixel screen bottom; 210 plus the 60-pixel box ends at 270, just inside
// it.
constexpr float kHiddenY = 300.0f, kShownY = 210.0f;
constexpr s32 kBoxHeight = 60;
constexpr u32 kRevealFast = 2, kPadFastKey = 0x200, kFastOption = 7, kPageSound = 25113;
constexpr s32 kScreenBottom = 272;

u32 msg(const SwapCtx* ctx, u32 field) { return field_addr<FieldMessage>(ctx, field); }
u32 rd(const SwapCtx* ctx, u32 field) { return guest_read32(msg(ctx, field)); }
s32 rd_s(const SwapCtx* ctx, u32 field) { return static_cast<s32>(rd(ctx, field)); }
void wr(const SwapCtx* ctx, u32 field, u32 v) { guest_write32(msg(ctx, field), v); }
float rd_f(const SwapCtx* ctx, u32 field) { return guest_read_float(msg(ctx, field)); }
void wr_f(const SwapCtx* ctx, u32 field, float v) { guest_write_float(msg(ctx, field), v); }

// Lines on a page, within the table.
u32 page_lines(const SwapCtx* ctx) { return static_cast<u32>(std::clamp(rd_s(ctx, Msg::lines), 0, 3)); }
// Unchecked; callers keep i below 3 through page_lines, reveal_line's bound or the min in
// field_draw_message.
u32 line(const SwapCtx* ctx, u32 i, u32 field) { return msg(ctx, Msg::line_table + Line::size * i + field); }
s32 line_s(const SwapCtx* ctx, u32 i, u32 field) { return guest_read_s32(line(ctx, i, field)); }
// Modes 0 and 1 share a gap that grows 1 pixel a line instead of 3, and text alpha 64 instead of
// 192.
bool modern_font(u32 mode) { return mode == 0 || mode == 1; }
u32 gap_step(u32 mode) { return modern_font(mode) ? 1 : 3; }

struct Area {
  s32 x, y, w, h;
};
// The box's text area, from the frame and the text-box record.
Area text_area(SwapCtx* ctx) {
  GuestScratch block(ctx, 32);
  const u32 a = block.addr;
  game_nid(ctx, kNidTextArea, msg(ctx, Msg::frame), msg(ctx, Msg::box), a, a + 4, a + 8, a + 12);
  return {guest_read_s32(a), guest_read_s32(a + 4), guest_read_s32(a + 8), guest_read_s32(a + 12)};
}

// Zeroing first leaves every other field at 0, the state included (kHidden), before the six
// arguments are stored and the window built.
void field_init_message(SwapCtx* ctx) {
  u32 values[6];
  for (int i = 0; i < 6; ++i) values[i] = swap_arg(ctx, i);
  guest_zero(msg(ctx, 0), FieldMessage::size);
  const u32 fields[6] = {Msg::heap, Msg::x, Msg::width, Msg::text_size, Msg::interactive, Msg::style};
  for (int i = 0; i < 6; ++i) wr(ctx, fields[i], values[i]);
  game_rel(ctx, kBuildWindow);
}

// The box is placed at x and the shown y 210, width wide and 60 high. The text size goes in twice,
// each time as a byte followed by three zero bytes.
void write_text_box(const SwapCtx* ctx) {
  const u8 style = static_cast<u8>(rd(ctx, Msg::style)), size = static_cast<u8>(rd(ctx, Msg::text_size));
  struct Word {
    u32 field, value;
  };
  const Word words[] = {{0x054, 1}, {0x058, 0}, {0x078, 0xFFFFFFFFu}, {0x07C, 0}, {Box::has_value, 0}, {0x084, 1},
                        {0x088, 0}, {0x08C, 0}, {Box::bold, 1},      {0x094, 0}, {Box::colour, 0xFF000000u},
                        {Box::value, 0}, {0x0B0, 0xFFFFFFFFu}};
  for (const Word& w : words) wr(ctx, w.field, w.value);
  guest_write8(msg(ctx, Box::style), style);
  guest_write8(msg(ctx, 0x05D), 2);
  guest_write16(msg(ctx, Box::x), static_cast<u16>(rd(ctx, Msg::x)));
  guest_write16(msg(ctx, Box::y), static_cast<u16>(kShownY));
  guest_zero(msg(ctx, 0x064), 0x10);
  guest_write16(msg(ctx, Box::box_width), static_cast<u16>(rd(ctx, Msg::width)));
  guest_write16(msg(ctx, Box::box_height), kBoxHeight);
  const u16 spacing[] = {4, 20, 2, 0};
  for (u32 i = 0; i < 4; ++i) guest_write16(msg(ctx, 0x098 + 2 * i), spacing[i]);
  // field_set_message_font rewrites only these low bytes, and BeginMessageText reads size_a.
  guest_write8(msg(ctx, Box::size_a), size);
  guest_zero(msg(ctx, Box::size_a + 1), 3);
  guest_write8(msg(ctx, Box::size_b), size);
  guest_zero(msg(ctx, Box::size_b + 1), 3);
  guest_zero(msg(ctx, 0x0B4), 0x18);
}

// The frame is set up from the heap before the text box is filled and bound to it. The reset that
// follows lays lines out from the text area of this frame and box.
void field_build_message_window(SwapCtx* ctx) {
  game_nid(ctx, kNidFrameSetUp, msg(ctx, Msg::frame), rd(ctx, Msg::heap));
  write_text_box(ctx);
  game_nid(ctx, kNidFrameBind, msg(ctx, Msg::frame), msg(ctx, Msg::box));
  game_rel(ctx, kResetState, rd(ctx, Msg::x), rd(ctx, Msg::width), rd(ctx, Msg::text_size), rd(ctx, Msg::interactive),
           rd(ctx, Msg::style));
}

void set_position(const SwapCtx* ctx, u32 field, float x, float y) {
  wr_f(ctx, field, x);
  wr_f(ctx, field + 4, y);
}

// The lines count must be 3 or 2 before kStart, whose layout places page_lines entries. With the
// text still 0, kStart's measure returns at once, but its show opens the window; hence the final
// line.
void field_reset_message_state(SwapCtx* ctx) {
  const u32 x = swap_arg(ctx, 0), size = swap_arg(ctx, 2), interactive = swap_arg(ctx, 3), style = swap_arg(ctx, 4);
  wr(ctx, Msg::lines, 0);
  wr(ctx, Msg::text, 0);
  wr(ctx, Msg::reveal_mode, game_nid(ctx, kNidRevealSetting));
  guest_write16(msg(ctx, Box::x), static_cast<u16>(x));
  guest_zero(msg(ctx, Msg::line_table), Line::size * Line::count);
  wr(ctx, Msg::revealing, 0);
  wr(ctx, Msg::page_first, 0);
  guest_zero(msg(ctx, Msg::all_shown), Msg::next_page + 4 - Msg::all_shown);
  wr(ctx, Msg::interactive, interactive);
  wr(ctx, Msg::style, style);
  const float fx = static_cast<float>(static_cast<s32>(x));
  set_position(ctx, Msg::current, fx, kHiddenY);
  set_position(ctx, Msg::hidden, fx, kHiddenY);
  set_position(ctx, Msg::shown, fx, kShownY);
  // A nonzero text mode gives three lines a page and outline_flag 0; otherwise two lines and 1,
  // which BeginMessageText uses only in its zero-mode branch.
  const bool three = game_nid(ctx, kNidTextMode) != 0;
  wr(ctx, Msg::lines, three ? 3 : 2);
  wr(ctx, Msg::outline_flag, three ? 0 : 1);
  game_rel(ctx, kSetFont, size);
  game_rel(ctx, kStart, 0, 0);
  game_rel(ctx, kRelayout);
  wr(ctx, Msg::state, kHidden);  // hidden, although the start above opened it
}

void field_set_message_sprite(SwapCtx* ctx) { wr(ctx, Msg::sprite, swap_arg(ctx, 0)); }

void field_set_message_font(SwapCtx* ctx) {
  const u8 size = static_cast<u8>(swap_arg(ctx, 0));
  guest_write8(msg(ctx, Box::size_a), size);
  guest_write8(msg(ctx, Box::size_b), size);
}

void field_show_message(SwapCtx* ctx) { wr(ctx, Msg::state, kOpening); }

// The value is stored even when zero, with has_value giving whether it is nonzero. The lines are
// laid out from character 0 and measured. Only a hidden window is opened, so a new text in an open
// window keeps its place.
void field_start_message(SwapCtx* ctx) {
  const u32 text = swap_arg(ctx, 0), value = swap_arg(ctx, 1);
  wr(ctx, Msg::text, text);
  wr(ctx, Box::has_value, value ? 1 : 0);
  wr(ctx, Box::value, value);
  guest_zero(msg(ctx, Msg::page), Msg::next_page + 4 - Msg::page);
  game_rel(ctx, kLayout);
  game_rel(ctx, kMeasure);
  if (rd(ctx, Msg::state) == kHidden) game_rel(ctx, kShow);
}

// Returns the renderer state, low 16 bits, for EndMessageText to restore. A zero text mode takes
// the outline path with outline_flag, any other the shadow path. The alpha follows modern_font, so
// mode 0 gets the outline with alpha 64.
void field_begin_message_text(SwapCtx* ctx) {
  const u32 saved = game_nid(ctx, kNidTextSaveState) & 0xFFFFu;
  const u32 mode = game_nid(ctx, kNidTextMode);
  if (game_nid(ctx, kNidTextMode)) {
    game_nid(ctx, kNidTextShadow, 1);
    game_nid(ctx, kNidTextFlag, 0);
  } else {
    game_nid(ctx, kNidTextOutline, 1);
    game_nid(ctx, kNidTextFlag, rd(ctx, Msg::outline_flag));
  }
  game_nid(ctx, kNidTextBegin, 1);
  const u32 size = guest_read8(msg(ctx, Box::size_a));
  game_nid(ctx, kNidTextSize, size, size);
  game_nid(ctx, kNidTextStyle, rd(ctx, Box::bold) ? 1 : 0);
  game_nid(ctx, kNidTextColour, rd(ctx, Box::colour));
  game_nid(ctx, kNidTextAlpha, modern_font(mode) ? 64 : 192);
  swap_ret(ctx, saved);
}

void field_end_message_text(SwapCtx* ctx) {
  const u32 saved = swap_arg(ctx, 0);
  game_nid(ctx, kNidTextRestore, saved);
  game_nid(ctx, kNidTextAlpha, 0);
}

// Places the page's lines under each other from the text area's top: pitch
// per line, plus a growing gap where the text mode asks for one.
void place_lines(SwapCtx* ctx, u32 mode, const Area& area, s32 pitch_step, bool fresh) {
  // Line height comes in 1/64 pixel, hence the shift by 6. With height 16, area.y 220 and mode 2
  // under a nonzero text mode, pitch_step 0 gives y 220, 239 and 258; pitch_step 1 gives 220, 240
  // and 260. Unless fresh, reveal widths, heights and first indices are kept.
  s32 pitch = 0, gap = 0;
  const s32 height = guest_sra(static_cast<s32>(game_nid(ctx, kNidLineHeight)), 6);
  for (u32 i = 0; i < page_lines(ctx); ++i) {
    guest_write32(line(ctx, i, Line::x), static_cast<u32>(area.x));
    if (fresh) {
      guest_write32(line(ctx, i, Line::revealed), 0);
      guest_write32(line(ctx, i, Line::height), static_cast<u32>(height));
      guest_write32(line(ctx, i, Line::first), 0);
    }
    const s32 y = guest_add(guest_add(area.y, pitch), game_nid(ctx, kNidTextMode) ? gap : 0);
    guest_write32(line(ctx, i, Line::y), static_cast<u32>(y));
    pitch = guest_add(pitch, guest_add(height, pitch_step));
    gap = guest_add(gap, static_cast<s32>(gap_step(mode)));
  }
}

// The begin/end pair makes the height query see the message's text size. line_width is kept for
// the measure.
void field_layout_message(SwapCtx* ctx) {
  const u32 saved = game_rel(ctx, kBeginText);
  const u32 mode = game_nid(ctx, kNidTextMode);
  wr(ctx, Msg::revealing, 0);
  wr(ctx, Msg::page_first, 0);
  const Area area = text_area(ctx);
  wr(ctx, Msg::line_width, static_cast<u32>(area.w));
  place_lines(ctx, mode, area, 0, true);
  game_rel(ctx, kEndText, saved);
}

// One pixel more between lines than the layout of a new page.
void field_relayout_message(SwapCtx* ctx) {
  const u32 saved = game_rel(ctx, kBeginText);
  const u32 mode = game_nid(ctx, kNidTextMode);
  // Copying the sliding position into the box before the area query makes the lines follow the
  // window while it moves.
  field_store_low_half(msg(ctx, Box::x), rd_f(ctx, Msg::current));
  field_store_low_half(msg(ctx, Box::y), rd_f(ctx, Msg::current + 4));
  const Area area = text_area(ctx);
  place_lines(ctx, mode, area, 1, false);
  game_rel(ctx, kEndText, saved);
}

// A space at a line break belongs to the line before it.
void field_measure_message_lines(SwapCtx* ctx) {
  const u32 text = rd(ctx, Msg::text);
  if (!text) return;
  const u32 saved = game_rel(ctx, kBeginText);
  game_nid(ctx, kNidTextColour, 0);
  u32 c = rd(ctx, Msg::page_first);
  // Each line starts where the last ended, from page_first. The fit query takes pixels × 64, the
  // height with 2 pixels of slack, and 2 bytes a character. If 10 characters fit and character 10
  // is a space, the line gets 11 and the next starts at 11.
  for (u32 i = 0; i < page_lines(ctx); ++i) {
    guest_write32(line(ctx, i, Line::first), c);
    const u32 x = guest_sll(static_cast<u32>(line_s(ctx, i, Line::x)), 6);
    const u32 y = guest_sll(static_cast<u32>(line_s(ctx, i, Line::y)), 6);
    const u32 w = guest_sll(rd(ctx, Msg::line_width), 6);
    const u32 h = guest_sll(static_cast<u32>(line_s(ctx, i, Line::height)) + 2, 6);
    u32 count = game_nid(ctx, kNidFitText, x, y, w, h, text + 2 * c, -1);
    const s32 len = static_cast<s32>(game_nid(ctx, kNidTextLength, text));
    c += count;
    // The length test keeps this read inside the text.
    if (static_cast<s32>(c) < len && guest_read16(text + 2 * c) == 0x0020) {
      ++count;
      ++c;
    }
    guest_write32(line(ctx, i, Line::chars), count);
  }
  game_rel(ctx, kEndText, saved);
}

// --- the frame step ---

// The slide: the window moves with t, which grows (or shrinks) by t / 10 + 0.1.
bool slide(SwapCtx* ctx, bool opening) {
  // The window is placed from t before t changes, so a slide reports done one call after t reaches
  // its limit. Opening from 0, t goes 0.1, 0.21, 0.331 up to 1; closing from 1 it goes 0.8, 0.62,
  // 0.458 down to 0.
  const float t = rd_f(ctx, Msg::t);
  game_fargs(ctx, {t});
  game_nid(ctx, kNidInterpolate, msg(ctx, Msg::current), msg(ctx, Msg::hidden), msg(ctx, Msg::shown));
  const float step = t * 0.1f + 0.1f;
  if (opening) {
    if (t >= 1.0f) return true;
    wr_f(ctx, Msg::t, std::min(t + step, 1.0f));
  } else {
    if (t <= 0.0f) return true;
    wr_f(ctx, Msg::t, std::max(t - step, 0.0f));
  }
  return false;
}

// Held with the option on and the confirm key down, the text runs on by itself every third frame.
bool fast_advance(SwapCtx* ctx) {
  // The option, kPadFastKey and a confirm key must all hold in the pad word at offset 0;
  // UpdateMessage's presses come from offset 4.
  if (!game_nid(ctx, kNidButtonOption, kFastOption)) return false;
  if (!(field_read_through(game_nid(ctx, kNidPadRecord), 0) & kPadFastKey)) return false;
  const u32 held = field_read_through(game_nid(ctx, kNidPadRecord), 0);
  if (!(held & game_nid(ctx, kNidConfirmMask, 0) & 0xFFFFu)) return false;
  return field_read_through(game_nid(ctx, kNidFrameWord), 0) % 3 == 0;
}

// The line being revealed, while it lies in the table.
bool reveal_line(SwapCtx* ctx) {
  // Returning false stops take_press's loop once revealing has passed the last entry.
  const u32 i = rd(ctx, Msg::revealing);
  if (i >= Line::count) return false;
  const u32 width = line(ctx, i, Line::revealed);
  guest_write32(width, guest_read32(width) + guest_read32(swap_mod(ctx, kRevealPixels)));
  return true;
}

// When all is shown, the first press acknowledges and plays the sound and later ones do nothing.
// On a full page the layout zeroes page_first, so next_page is stored after it and before the
// measure. page then grows, which shifts the drawn text up. Otherwise the reveal is finished, up
// to page_lines widen-and-step rounds.
void take_press(SwapCtx* ctx) {
  if (rd(ctx, Msg::all_shown)) {
    if (rd(ctx, Msg::acknowledged)) return;
    wr(ctx, Msg::acknowledged, 1);
    game_nid(ctx, kNidPlaySound, kPageSound);
  } else if (rd(ctx, Msg::page_full)) {
    game_rel(ctx, kLayout);
    wr(ctx, Msg::page_first, rd(ctx, Msg::next_page));
    game_rel(ctx, kMeasure);
    wr(ctx, Msg::page, rd(ctx, Msg::page) + 1);
    wr(ctx, Msg::page_full, 0);
    game_nid(ctx, kNidPlaySound, kPageSound);
  } else {
    for (u32 n = 0; n < page_lines(ctx); ++n) {
      if (!reveal_line(ctx)) break;
      game_rel(ctx, kRevealStep);
      if (rd(ctx, Msg::all_shown) || rd(ctx, Msg::page_full)) break;
    }
  }
}

// The fast reveal setting runs page_lines steps a frame instead of one. A press counts only in an
// interactive, unlocked window. Without a text, acknowledged is forced to 1 so UpdateMessage
// reports done.
void step_shown(SwapCtx* ctx, u32 pressed) {
  const u32 reveals = rd(ctx, Msg::reveal_mode) == kRevealFast ? page_lines(ctx) : 1;
  for (u32 n = 0; n < reveals; ++n) game_rel(ctx, kRevealStep);
  game_rel(ctx, kAfterReveal);
  if (rd(ctx, Msg::interactive)) {
    const bool fast = fast_advance(ctx);
    if (!rd(ctx, Msg::locked) && ((pressed & game_nid(ctx, kNidConfirmMask, 0)) || fast)) take_press(ctx);
  }
  if (!rd(ctx, Msg::text)) wr(ctx, Msg::acknowledged, 1);
}

// Returns acknowledged every frame. A finished slide returns early and skips the final relayout.
// Opening relays out once itself to stand at the shown position, and a window that has just closed
// is not relaid.
void field_update_message(SwapCtx* ctx) {
  const u32 pad = game_nid(ctx, kNidPadRecord);
  const u32 pressed = field_read_through(pad, 4) & 0xFFFFu;  // a null record presses nothing
  wr(ctx, Msg::reveal_mode, game_nid(ctx, kNidRevealSetting));
  switch (rd(ctx, Msg::state)) {
    case kOpening:
      if (slide(ctx, true)) {
        wr(ctx, Msg::state, kShown);
        game_rel(ctx, kRelayout);
        return swap_ret(ctx, rd(ctx, Msg::acknowledged));
      }
      break;
    case kClosing:
      if (slide(ctx, false)) {
        wr(ctx, Msg::state, kHidden);
        return swap_ret(ctx, rd(ctx, Msg::acknowledged));
      }
      break;
    case kShown:
      step_shown(ctx, pressed);
      break;
    default:
      break;
  }
  if (rd(ctx, Msg::state) != kHidden) game_rel(ctx, kRelayout);
  swap_ret(ctx, rd(ctx, Msg::acknowledged));
}

// --- drawing ---

// The cursor word every drawing call takes and gives back.
struct Cursor {
  u32 addr;
  u32 get() const { return guest_read32(addr); }
  void set(u32 v) const { guest_write32(addr, v); }
};

// Line i clipped to its revealed width; the whole text drawn through the
// clip, moved up by the pages already read.
void draw_line(SwapCtx* ctx, const Cursor& cursor, u32 i, u32 text) {
  // Modes above 1 lift the clip 2 pixels, grow it by 4 instead of 1, and add 3 instead of 1 pixel
  // a line to the shift.
  const s32 mode = static_cast<s32>(game_nid(ctx, kNidTextMode));
  const bool big = mode > 1;
  const s32 k = big ? 3 : 1;
  const s32 y = guest_sub(line_s(ctx, i, Line::y), big ? 2 : 0);
  s32 clip = guest_add(line_s(ctx, i, Line::height), big ? 4 : 1);
  const s32 revealed = line_s(ctx, i, Line::revealed);
  if (revealed <= 0) return;
  // A clip starting on screen is cut at the bottom: y 260 with height 20 becomes 272 − 260 = 12.
  if (y <= kScreenBottom - 1) {
    if (static_cast<int64_t>(y) + clip >= kScreenBottom) clip = kScreenBottom - y;
    cursor.set(game_nid(ctx, kNidClipBegin, cursor.get(), line_s(ctx, i, Line::x), y, guest_add(revealed, 1), clip));
    cursor.set(game_nid(ctx, kNidClipMode, cursor.get(), 2));
    const s32 h = static_cast<s32>(game_nid(ctx, kNidLineHeight));
    const Area area = text_area(ctx);
    game_nid(ctx, kNidTextTarget, cursor.get());
    const float lines = static_cast<float>(rd_s(ctx, Msg::lines)), page = static_cast<float>(rd_s(ctx, Msg::page));
    // A raw height of 1024 (16 pixels), with k 1, 3 lines and page 1, shifts the text up (16 + 1)
    // × 3 × 1 = 51 pixels.
    const s32 shift = field_float_to_int((static_cast<float>(h) * 0.015625f + static_cast<float>(k)) * lines * page);
    game_nid(ctx, kNidFitText, guest_sll(static_cast<u32>(area.x), 6), guest_sll(static_cast<u32>(guest_sub(area.y, shift)), 6),
             guest_sll(static_cast<u32>(area.w), 6), 0x4400, text, -1);
    cursor.set(game_nid(ctx, kNidTextCursor));
  }
  cursor.set(game_nid(ctx, kNidClipEnd, cursor.get(), 2));
}

// The sprite sits at the box's bottom-right corner, moved by the two module offsets, with a source
// rectangle of four 16-bit values.
void draw_continue_sprite(SwapCtx* ctx, const Cursor& cursor) {
  if (game_rel(ctx, kSpriteHiddenA) || game_rel(ctx, kSpriteHiddenB) || !rd(ctx, Msg::sprite)) return;
  cursor.set(game_nid(ctx, kNidSpriteMode, cursor.get(), -1));
  cursor.set(game_nid(ctx, kNidSpriteTexture, cursor.get(), rd(ctx, Msg::sprite)));
  const auto s16_at = [&](u32 addr) { return guest_read_s16(addr); };
  const s32 x = guest_add(guest_add(s16_at(msg(ctx, Box::x)), s16_at(msg(ctx, Box::box_width))),
                          guest_read_s32(swap_mod(ctx, kSpriteXOffset)));
  const s32 y = guest_add(guest_add(s16_at(msg(ctx, Box::y)), s16_at(msg(ctx, Box::box_height))),
                          guest_read_s32(swap_mod(ctx, kSpriteYOffset)));
  const u32 rect = swap_mod(ctx, kSpriteRect);
  GuestScratch ninth(ctx, 16);
  // (blink / 10) & 1 goes in the scratch block's first word: 0 for counts 0–9 and 1 for 10–19,
  // flipping every ten.
  guest_write32(ninth.addr, (rd(ctx, Msg::blink) / 10) & 1);
  game_rel(ctx, kDrawSprite, cursor.addr, x, y, 0, s16_at(rect), s16_at(rect + 2), s16_at(rect + 4), s16_at(rect + 6));
}

void field_draw_message(SwapCtx* ctx) {
  const Cursor cursor{swap_arg(ctx, 0)};
  if (rd(ctx, Msg::state) == kHidden) return;
  game_nid(ctx, kNidTextFlag, 0);
  game_nid(ctx, kNidFrameDraw, cursor.addr, msg(ctx, Msg::frame));
  if (const u32 text = rd(ctx, Msg::text)) {
    const u32 saved = game_rel(ctx, kBeginText);
    for (s32 i = 0; i <= std::min(rd_s(ctx, Msg::revealing), 2); ++i) draw_line(ctx, cursor, static_cast<u32>(i), text);
    game_rel(ctx, kEndText, saved);
  }
  if (rd(ctx, Msg::interactive)) draw_continue_sprite(ctx, cursor);
}

void swaps_init_field_n() {
  field_register("libfield.InitMessage", 0x1282C, field_init_message);
  field_register("libfield.BuildMessageWindow", kBuildWindow, field_build_message_window);
  field_register("libfield.ResetMessageState", kResetState, field_reset_message_state);
  field_register("libfield.SetMessageSprite", 0x130B4, field_set_message_sprite);
  field_register("libfield.SetMessageFont", kSetFont, field_set_message_font);
  field_register("libfield.ShowMessage", kShow, field_show_message);
  field_register("libfield.StartMessage", kStart, field_start_message);
  field_register("libfield.BeginMessageText", kBeginText, field_begin_message_text);
  field_register("libfield.EndMessageText", kEndText, field_end_message_text);
  field_register("libfield.LayoutMessage", kLayout, field_layout_message);
  field_register("libfield.RelayoutMessage", kRelayout, field_relayout_message);
  field_register("libfield.MeasureMessageLines", kMeasure, field_measure_message_lines);
  field_register("libfield.UpdateMessage", 0x12A68, field_update_message);
  field_register("libfield.DrawMessage", 0x12DA0, field_draw_message);
}
HM_STARTUP(swaps_init_field_n);

}  // namespace
