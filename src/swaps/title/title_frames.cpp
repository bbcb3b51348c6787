// The title module's frames: sprite frames assembled from the pieces of a
// frame sheet, the framed selection box that pulses and blinks, info boxes (a
// frame, a grid of item frames, a text, an edge element, an item callback
// and a selection box) and the fixed panels of the card-list page built from
// them; with PC-style menus some frame kinds become two tinted layers of the
// title's frame sprite. Also the card-list page and the options screen.
#include "swaps/title/title_frames.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "host/gfx_settings.h"
#include "swaps/title/title_lists.h"
#include "swaps/title/title_main_menu.h"

namespace {

using S = TitleScreenState;
using B = TitleInfoBox;

// Module functions.
constexpr u32 kSetupDrawState = 0x5D70, kCurrentLogoResource = 0x40D4, kImageName = 0x411C,
              kDrawAlignedText = 0x6E40, kEdgeElementSize = 0xE57C, kDrawEdgeElement = 0xE69C,
              kDrawFramedBox = 0xDD3C, kSetFadeMode = 0xDE70, kMessageText = 0x3E2C, kSlotDraw = 0x662C,
              kDrawCardListPage = 0x1F374, kDrawMenuArrow = 0x66BC, kDrawPulsingPanel = 0xEDAC,
              kDrawOptionsPanel = 0xEC90, kOptionsSpriteRow = 0x1F7C4, kDrawMessageBar = 0xF0E8,
              kDrawCardHeader = 0x1F4C4, kDrawListPanel = 0xF29C;
// Row functions the card page hands to its panels.
constexpr u32 kDrawCardLabel = 0x21324, kDrawOptionsLabel = 0x20204, kDrawCardCell = 0x1F5BC;

// Imports.
constexpr u32 kNidColour = 0x23E69878, kNidArchiveEntry = 0xC6C15111, kNidTexture = 0x9EA6989A,
              kNidTextureRect = 0x8EA6B1E7, kNidSprite = 0xFDD168CA, kNidFontSize = 0x942B03D0,
              kNidTextColour = 0x60B55A50, kNidTextMode = 0xC9D9E989, kNidDrawWindow = 0xEF9B5D06,
              kNidOptionsPage = 0xF843E20A;

constexpr u32 kWhite = 0xFFFFFFFF;
constexpr u32 kPanelInfoBox = TitlePanelSet::addr + TitlePanelSet::info_box;
// The static_assert pins the panel set's info box to a fixed guest address, so a change to the
// TitlePanelSet layout fails the build instead of moving the box that the message bar, options
// panel and pulsing panel all share.
static_assert(kPanelInfoBox == 0x09B29CC8);
constexpr u32 kPulse = 0x09B2B28C;  // u16: nonzero while the pulsing panel pulses

// Keeps the low 16 bits and sign-extends them, e.g. 0xFFFE gives -2 and 0x12345 gives 0x2345.
s32 sign16(u32 v) { return static_cast<int16_t>(static_cast<u16>(v)); }
// Adds with guest arithmetic, then wraps to a signed halfword, so 32767 + 1 gives -32768.
s32 add16(s32 a, s32 b) { return sign16(static_cast<u32>(guest_add(a, b))); }

// --- the nine-piece frame of the title frame sprite ---

// A 12 x 12 pattern: columns and rows of 5, 2 and 5 texels, drawn 6, the
// stretch and 6 pixels wide and high.
u32 title_draw_nine_slice(SwapCtx* ctx, u32 cursor, s32 x, s32 y, s32 width, s32 height, u32 u0) {
  // kSource holds each column's and row's texel size; kU and kV hold their texel starts, with u
  // offset by u0 and v fixed at rows 116, 121 and 123.
  constexpr u32 kSource[3] = {5, 2, 5}, kU[3] = {0, 5, 7}, kV[3] = {116, 121, 123};
  // The middle is clamped to zero, so a box narrower than 12 still gets two 6-pixel corners and
  // ends up 12 wide.
  const s32 middle_w = std::max(guest_sub(width, 12), 0), middle_h = std::max(guest_sub(height, 12), 0);
  const s32 drawn_w[3] = {6, middle_w, 6}, drawn_h[3] = {6, middle_h, 6};
  // Piece positions are x, x + 6 and x + 6 + middle, e.g. x 10 and width 40 give 10, 16 and 44.
  const s32 px[3] = {x, guest_add(x, 6), guest_add(guest_add(x, 6), middle_w)};
  const s32 py[3] = {y, guest_add(y, 6), guest_add(guest_add(y, 6), middle_h)};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      // Zero-sized middle pieces are skipped, so a 12 x 12 or smaller box draws only its four
      // corners.
      if (drawn_w[i] == 0 || drawn_h[j] == 0) continue;
      // The piece's texel size goes first, then its drawn size, so the 2-texel middle stretches to
      // middle_w.
      cursor = game_nid(ctx, kNidTextureRect, cursor, kSource[i], kSource[j], drawn_w[i], drawn_h[j]);
      cursor = game_nid(ctx, kNidSprite, cursor, px[i], py[j], 0, u0 + kU[i], kV[j], 0, 0);
    }
  return cursor;
}

// R, G and B scaled by m / 255, alpha kept.
u32 tinted(u32 colour, const u8 (&m)[3]) {
  u32 out = colour & 0xFF000000u;
  // Each channel becomes channel * m / 255, truncated; 0x80 with m 128 gives 16384 / 255 = 64. The
  // product is at most 255 * 255, so it cannot overflow.
  for (int c = 0; c < 3; ++c) out |= (((colour >> (8 * c)) & 0xFF) * m[c] / 255) << (8 * c);
  return out;
}

}  // namespace

u32 title_draw_frame_layers(SwapCtx* ctx, u32 cursor, u32 colour, s32 x, s32 y, s32 width, s32 height,
                            const TitleFrameTint& tint) {
  // The lambda updates the captured cursor, so the two layers chain their draw calls in order.
  const auto layer = [&](const u8 (&m)[3], u32 bar_v, u32 u0) {
    cursor = game_nid(ctx, kNidColour, cursor, tinted(colour, m));
    // Bars are drawn at least 20 wide. Nine-slice layers start at texel u0, so the second layer
    // uses the pattern 12 texels to the right of the first.
    cursor = tint.bar ? title_draw_bar(ctx, cursor, static_cast<u32>(x), static_cast<u32>(y),
                                       static_cast<u32>(std::max(width, 20)), bar_v)
                      : title_draw_nine_slice(ctx, cursor, x, y, width, height, u0);
  };
  layer(tint.first, 96, 0);
  layer(tint.second, 108, 12);
  // The untinted colour is set again, so draws after the frame are not left with the second
  // layer's tint.
  return game_nid(ctx, kNidColour, cursor, colour);
}

namespace {

// --- the piece frames ---

struct Piece {
  // Byte offsets of the signed halfword fields inside each piece record.
  static constexpr u32 u = 10, v = 12, width = 14, height = 16, arg6 = 18, arg7 = 20;
};
u32 piece(const SwapCtx* ctx, u32 n) {
  // Records lie frame_piece_size apart, and callers pass the kind plus a piece number as n, so the
  // kind's character value picks its first record.
  return swap_mod(ctx, TitleImage::frame_pieces + TitleImage::frame_piece_size * n);
}
s32 piece16(const SwapCtx* ctx, u32 n, u32 field) { return guest_read_s16(piece(ctx, n) + field); }

// How a kind's pieces are laid out: the piece count, passes, the right
// piece's index and the texel offsets.
struct FrameLayout {
  // Defaults: nine pieces, one pass, with the right edge's width taken from piece 2.
  u32 pieces = 9, passes = 1, right = 2;
  s32 du = 0, dv = 0;
};

FrameLayout frame_layout(u32 kind, u32 variant, u32 count) {
  FrameLayout f;
  const s32 v = static_cast<s32>(variant);
  switch (kind) {
    // 'F' draws three pieces shifted 14 texels right per variant.
    case 'F':
      f.pieces = 3;
      f.du = guest_mul(v, 14);
      break;
    case 'I': f.pieces = 1; break;
    case 'K':
    case 'T':
      // Variants 4 to 12 select a 3 x 3 grid of 13-texel cells; variant 10 gives dv (6 % 3) * 13 =
      // 0 and du (6 / 3) * 13 = 26.
      if (variant >= 4 && variant <= 12) {
        f.dv = static_cast<s32>((variant - 4) % 3) * 13;
        f.du = static_cast<s32>((variant - 4) / 3) * 13;
      }
      break;
    case ']':
      // Variants 13 to 16 step down 16 texels each, so variant 14 gives dv 16.
      if (variant >= 13 && variant <= 16) f.dv = static_cast<s32>(variant - 13) * 16;
      break;
    case 'f':
      f.pieces = 3;
      // 'f' draws its three pieces twice; the second pass uses dv 32.
      f.passes = 2;
      break;
    default:
      // Every other kind, including kind 0 and the selection box's kind 40, moves 32 texels down
      // per variant; a count of 1 adds pieces 9 to 11 and takes the right width from piece 9.
      f.dv = guest_mul(v, 32);
      if (count == 1) {
        f.pieces = 12;
        f.right = 9;
      }
      break;
  }
  return f;
}

// Pieces 0, 3 and 6 sit in the left column, 1, 4 and 7 in the middle, and every other piece, 9 to
// 11 included, in the right column.
int piece_column(u32 n) { return n == 0 || n == 3 || n == 6 ? 0 : n == 1 || n == 4 || n == 7 ? 1 : 2; }
// Pieces 0 to 2 and 9 form the top row, 3 to 5 and 10 the middle row, and the rest the bottom row.
int piece_row(u32 n) { return n <= 2 || n == 9 ? 0 : (n <= 5 || n == 10) ? 1 : 2; }
bool stretched_wide(u32 n) { return n == 1 || n == 4 || n == 7; }
bool stretched_high(u32 n) { return (n >= 3 && n <= 5) || n == 10; }
// The span between both edges, wrapped to 16 bits and clamped at zero; width 100 with 8-pixel
// edges gives 84.
s32 stretch(s32 size, s32 first, s32 last) {
  return std::max(sign16(static_cast<u32>(guest_sub(guest_sub(size, first), last))), 0);
}

bool modern_kind(u32 kind, u32 variant, const TitleFrameTint** tint) {
  // Only these three kind and variant pairs have a PC-style tint. Any other pair returns false and
  // leaves *tint unchanged.
  if (kind == 0 && variant == 3) *tint = &kTitleItemTint;
  else if (kind == ']' && variant == 14) *tint = &kTitleTextPanelTint;
  else if (kind == 'T' && variant == 10) *tint = &kTitleBarTint;
  else return false;
  return true;
}

struct Rect {
  s32 x, y, width, height;
};

u32 title_draw_frame(SwapCtx* ctx, u32 cursor, u32 colour, Rect r, u32 kind, u32 variant, u32 count) {
  const TitleFrameTint* tint = nullptr;
  if (modern_menus() && modern_kind(kind, variant, &tint))
    return title_draw_window_frame(ctx, cursor, colour, r.x, r.y, r.width, r.height, *tint);
  const FrameLayout f = frame_layout(kind, variant, count);
  // The left width and top height come from the kind's first piece, the right width from piece
  // f.right and the bottom height from piece 6.
  const s32 left = piece16(ctx, kind, Piece::width), right = piece16(ctx, kind + f.right, Piece::width);
  const s32 top = piece16(ctx, kind, Piece::height), bottom = piece16(ctx, kind + 6, Piece::height);
  const s32 w = stretch(r.width, left, right), h = stretch(r.height, top, bottom);
  const s32 column_x[3] = {r.x, guest_add(r.x, left), guest_add(guest_add(r.x, left), w)};
  const s32 row_y[3] = {r.y, guest_add(r.y, top), guest_add(guest_add(r.y, top), h)};
  // The draw state is set up before the colour and texture, and both of those are chained from its
  // returned cursor.
  cursor = game_nid(ctx, kNidColour, game_rel(ctx, kSetupDrawState, cursor), colour);
  const u32 archive = game_rel(ctx, kCurrentLogoResource);
  // The texture's name is looked up from the piece table and the kind, then fetched from the
  // current logo archive and bound before any piece is drawn.
  const u32 name = game_rel(ctx, kImageName, swap_mod(ctx, TitleImage::frame_pieces), kind);
  cursor = game_nid(ctx, kNidTexture, cursor, game_nid(ctx, kNidArchiveEntry, archive, name));
  for (u32 pass = 0; pass < f.passes; ++pass) {
    const s32 dv = kind == 'f' && pass == 1 ? 32 : f.dv;
    for (u32 n = 0; n < f.pieces; ++n) {
      const u32 p = kind + n;
      const s32 pw = piece16(ctx, p, Piece::width), ph = piece16(ctx, p, Piece::height);
      // Only the middle pieces take the stretched size; every edge and corner is drawn at its own
      // texel size.
      cursor = game_nid(ctx, kNidTextureRect, cursor, pw, ph, stretched_wide(n) ? w : pw, stretched_high(n) ? h : ph);
      // Each piece is placed by its column and row, and its texture coordinates are shifted by the
      // layout's du and dv; arg6 and arg7 are passed through unchanged.
      cursor = game_nid(ctx, kNidSprite, cursor, column_x[piece_column(n)], row_y[piece_row(n)], 0,
                        guest_add(f.du, piece16(ctx, p, Piece::u)), guest_add(dv, piece16(ctx, p, Piece::v)),
                        piece16(ctx, p, Piece::arg6), piece16(ctx, p, Piece::arg7));
    }
  }
  return cursor;
}

void title_draw_frame_swap(SwapCtx* ctx) {
  // The first eight arguments come from registers and the piece count from the first stack
  // argument.
  const u32 cursor = swap_arg(ctx, 0), colour = swap_arg(ctx, 1), kind = swap_arg(ctx, 6),
            variant = swap_arg(ctx, 7), count = swap_stack_arg(ctx, 0);
  const Rect r{static_cast<s32>(swap_arg(ctx, 2)), static_cast<s32>(swap_arg(ctx, 3)),
               static_cast<s32>(swap_arg(ctx, 4)), static_cast<s32>(swap_arg(ctx, 5))};
  swap_ret(ctx, title_draw_frame(ctx, cursor, colour, r, kind, variant, count));
}

// --- the framed selection box ---

// One pixel larger on every side for eight of every sixteen frames; with a
// blink mode drawn on two of every four calls, and mode 2 stops blinking
// after 14 frames.
u32 title_draw_framed_box(SwapCtx* ctx, u32 cursor, u32 colour, Rect r) {
  // d is frame_count % 16 / 8 + 1, so frames 0 to 7 give 1 and frames 8 to 15 give 2; frame 9
  // widens the box by 4.
  const s32 d = static_cast<s32>(guest_read32(S::addr + S::frame_count) % 16 / 8 + 1);
  const Rect grown{guest_sub(r.x, d), guest_sub(r.y, d), guest_add(r.width, 2 * d), guest_add(r.height, 2 * d)};
  // Kind 40 with variant 0 and count 0 takes the default nine-piece layout at dv 0.
  const auto draw = [&] { cursor = title_draw_frame(ctx, cursor, colour, grown, 40, 0, 0); };
  // With no blink bits set, the box is drawn on every call.
  if ((guest_read8(title_flags) & kTitleBlinkBits) == 0) {
    draw();
    return cursor;
  }
  s32 g = guest_read_s16(title_fade_level);
  // Draws when the counter mod 4 is 2 or 3. The counter is read again after drawing, so the
  // increment starts from its current value.
  if (guest_rem(g, 4) == 2 || guest_rem(g, 4) == 3) {
    draw();
    g = guest_read_s16(title_fade_level) + 1;
  } else {
    g = g + 1;
  }
  // Past 4095 the counter wraps to 0, and the mode-2 check is skipped for that call.
  if (g > 4095) {
    guest_write16(title_fade_level, 0);
    return cursor;
  }
  guest_write16(title_fade_level, static_cast<u16>(g));
  // In blink mode 2, once the counter passes 14, the fade mode is set to 0 and the box is drawn
  // every call. On counts 2 and 3 mod 4 it is drawn a second time.
  if ((guest_read8(title_flags) & kTitleBlinkBits) == 2 && g > 14) {
    game_rel(ctx, kSetFadeMode, 0);
    draw();
  }
  return cursor;
}

void title_draw_framed_box_swap(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), colour = swap_arg(ctx, 1);
  const Rect r{static_cast<s32>(swap_arg(ctx, 2)), static_cast<s32>(swap_arg(ctx, 3)),
               static_cast<s32>(swap_arg(ctx, 4)), static_cast<s32>(swap_arg(ctx, 5))};
  swap_ret(ctx, title_draw_framed_box(ctx, cursor, colour, r));
}

// --- info boxes ---

constexpr u8 kNoFrame = 0x01, kNoSelection = 0x04, kNoItemFrames = 0x08, kNoEdge = 0x20;

// A local snapshot of the guest info-box record. Callers read it again after any guest call that
// could change the record.
struct Box {
  s32 x, y, width, height, item_x, item_y, item_width, item_height;
  u32 colour;
};
Box read_box(u32 b) {
  return {guest_read_s16(b + B::x),          guest_read_s16(b + B::y),          guest_read_s16(b + B::width),
          guest_read_s16(b + B::height),     guest_read_s16(b + B::item_x),     guest_read_s16(b + B::item_y),
          guest_read_s16(b + B::item_width), guest_read_s16(b + B::item_height), guest_read32(b + B::colour)};
}

// Item i in column i / rows and row i % rows; with no rows (more columns
// than items) every item lies in column -1.
struct Cell {
  s32 x, y;
};
Cell item_cell(const Box& b, s32 column, s32 row) {
  // Columns are item_width + 3 apart and rows item_height + 1 apart, wrapped to 16 bits; item_x
  // 333 with width 138 puts column 1 at 474.
  return {add16(b.item_x, guest_mul(b.item_width + 3, column)), add16(b.item_y, guest_mul(b.item_height + 1, row))};
}
Cell item_at(const Box& b, s32 rows, s32 i) {
  return rows ? item_cell(b, guest_div(i, rows), guest_rem(i, rows)) : item_cell(b, -1, i);
}

u32 item_count(u32 box) { return guest_read8(box + B::count); }

u32 title_draw_info_box(SwapCtx* ctx, u32 cursor, u32 box) {
  // The column count is clamped to at least 1 so the row division cannot divide by zero.
  const u32 count = item_count(box), columns = std::max<u32>(guest_read8(box + B::columns), 1);
  // Truncating division: 5 items in 2 columns give 2 rows, so item 4 lands in column 2, row 0.
  const s32 rows = static_cast<s32>(count / columns);
  const u32 selected = guest_read8(box + B::selected);
  // An out-of-range selection is clamped to the last item. With no items this gives -1.
  const s32 v = selected < count ? static_cast<s32>(selected) : static_cast<s32>(count) - 1;
  // The flag byte follows the frame kind and variant bytes.
  const u8 flags = guest_read8(box + B::frame_kind + 2);
  Box b = read_box(box);
  if (!(flags & kNoFrame))
    cursor = title_draw_frame(ctx, cursor, b.colour, {b.x, b.y, b.width, b.height}, guest_read8(box + B::frame_kind),
                              guest_read8(box + B::frame_kind + 1), (flags & kNoEdge) ? 0 : 1);
  if (!(flags & kNoItemFrames) && count != 0)
    for (u32 i = 0; i < item_count(box); ++i) {
      b = read_box(box);
      const Cell c = item_at(b, rows, static_cast<s32>(i));
      cursor = title_draw_frame(ctx, cursor, b.colour, {c.x, c.y, b.item_width, b.item_height}, 0, 3, 0);
    }
  b = read_box(box);
  if (const u32 text = guest_read32(box + B::text))
    cursor = game_rel(ctx, kDrawAlignedText, cursor, b.item_x, b.item_y, b.item_width, b.item_height, text, 4);
  if (!(flags & kNoEdge)) {
    GuestScratch block(ctx, 16);
    // Two halfword outputs from the size call are placed at the top of the 16-byte scratch block
    // and read back for the draw.
    const u32 top = block.addr + block.size;
    // The edge element starts 11 pixels left of the box's right edge and 12 below its top, and
    // spans the height minus 24; box x 327 with width 151 puts it at 467.
    const s32 ex = add16(b.x, b.width - 11), ey = add16(b.y, 12), eh = add16(b.height, -24);
    game_rel(ctx, kEdgeElementSize, top - 2, top - 4, box, ex, ey, eh);
    cursor = game_rel(ctx, kDrawEdgeElement, cursor, -1, ex, ey, eh, guest_read_s16(top - 2), guest_read_s16(top - 4));
  }
  if (guest_read32(box + B::item_function) && item_count(box))
    for (u32 i = 0; i < item_count(box); ++i) {
      // The callback pointer is read again for every item, and the loop stops if it has been
      // cleared.
      const u32 function = guest_read32(box + B::item_function);
      if (!function) break;
      b = read_box(box);
      const Cell c = item_at(b, rows, static_cast<s32>(i));
      cursor = game_ptr(ctx, function, cursor, i, c.x, c.y, b.item_width, b.item_height);
    }
  if (!(flags & kNoSelection)) {
    b = read_box(box);
    // With zero rows, a selection of -1 is placed in column 1 and every other selection in column
    // -1.
    const Cell c = rows ? item_at(b, rows, v) : item_cell(b, v == -1 ? 1 : -1, v);
    cursor = game_rel(ctx, kDrawFramedBox, cursor, b.colour, c.x, c.y, b.item_width, b.item_height);
  }
  return cursor;
}

void title_draw_panel(SwapCtx* ctx) { swap_ret(ctx, title_draw_info_box(ctx, swap_arg(ctx, 0), swap_arg(ctx, 1))); }

// The fields every panel writer sets: one item, no selection box, item
// frames, edge element; the given box, items and frame kind.
struct PanelLook {
  Rect box, items;
  u8 kind, variant;
  u32 text, function;
};
void write_panel(u32 panel, const PanelLook& p) {
  // Both colours are set to opaque white.
  guest_write32(panel + B::colour, kWhite);
  guest_write32(panel + B::colour_2, kWhite);
  guest_write8(panel, 0);
  const u32 flags = panel + B::frame_kind + 2;
  // Keeps the top two flag bits and sets 0x3E. That clears kNoFrame and sets kNoSelection,
  // kNoItemFrames and kNoEdge, so the info box draws only its frame, text and item callback.
  guest_write8(flags, static_cast<u8>((guest_read8(flags) & 0xC0) | 0x3E));
  guest_write8(panel + 23, 0);
  guest_write8(panel + B::selected, 0);
  guest_write8(panel + 25, 1);
  // Panels have one item by default. Callers that need more, such as the list panel, overwrite the
  // count afterwards.
  guest_write8(panel + B::count, 1);
  // Each entry gives a field offset, a store width in bytes and the value to write.
  const TitleStore stores[] = {
      {B::x, 2, static_cast<u32>(p.box.x)},           {B::y, 2, static_cast<u32>(p.box.y)},
      {B::width, 2, static_cast<u32>(p.box.width)},   {B::height, 2, static_cast<u32>(p.box.height)},
      {B::item_x, 2, static_cast<u32>(p.items.x)},    {B::item_y, 2, static_cast<u32>(p.items.y)},
      {B::item_width, 2, static_cast<u32>(p.items.width)}, {B::item_height, 2, static_cast<u32>(p.items.height)},
      {B::frame_kind, 1, p.kind},                     {B::frame_kind + 1, 1, p.variant},
      {B::text, 4, p.text},                           {B::item_function, 4, p.function}};
  for (const TitleStore& s : stores) title_store(panel, s);
}

u32 title_draw_text_box(SwapCtx* ctx, u32 cursor, u32 message, Rect r) {
  // The items are inset 3 pixels on the left and right and 2 at the top and bottom, so {332, 58,
  // 140, 16} gives {335, 60, 134, 12}. Kind ']' with variant 14 is the text-panel tint under
  // PC-style menus.
  write_panel(title_list_panel, {r, {guest_add(r.x, 3), guest_add(r.y, 2), guest_sub(r.width, 6), guest_sub(r.height, 4)}, ']', 14, 0, 0});
  cursor = title_draw_info_box(ctx, cursor, title_list_panel);
  // With no message only the frame is drawn.
  if (!message) return cursor;
  const Box b = read_box(title_list_panel);
  // The message is drawn at the item origin with the item width and a height of 12.
  return title_draw_message(ctx, cursor, static_cast<u32>(b.item_x), static_cast<u32>(b.item_y),
                            static_cast<u32>(b.item_width), 12, message, 2, 13, 13, 0xFF002020);
}

void title_draw_text_panel(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), message = swap_arg(ctx, 1);
  const Rect r{static_cast<s32>(swap_arg(ctx, 2)), static_cast<s32>(swap_arg(ctx, 3)),
               static_cast<s32>(swap_arg(ctx, 4)), static_cast<s32>(swap_arg(ctx, 5))};
  swap_ret(ctx, title_draw_text_box(ctx, cursor, message, r));
}

// The card page's list: item frames and a title above it; the columns are
// left as they are.
void title_draw_list_panel(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), title = swap_arg(ctx, 1), count = swap_arg(ctx, 2),
            function = swap_arg(ctx, 3);
  // The box is fixed; item frames use kind 0 with variant 3, and the row function becomes the item
  // callback.
  write_panel(title_list_panel, {{327, 53, 151, 185}, {333, 78, 138, 15}, 0, 3, 0, function});
  // The caller's count replaces the default single item.
  guest_write8(title_list_panel + B::count, static_cast<u8>(count));
  const u32 drawn = title_draw_info_box(ctx, cursor, title_list_panel);
  // The title box is drawn after the list, so it overlays the list's top.
  swap_ret(ctx, title_draw_text_box(ctx, drawn, title, {332, 58, 140, 16}));
}

void title_draw_message_bar(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), id = swap_arg(ctx, 1), table = swap_arg(ctx, 2);
  // Screen 14 places the bar at y 231 instead of 187.
  const s32 y0 = title_state16(S::screen) == 14 ? 231 : 187;
  const u32 text = game_rel(ctx, kMessageText, id, table);
  // This writes into the info box shared with the options and pulsing panels. The message text
  // sits in a 309 x 23 area inset 5 pixels.
  write_panel(kPanelInfoBox, {{4, y0, 320, 34}, {9, y0 + 5, 309, 23}, 0, 3, text, 0});
  // The font size, text colour and text mode are set before the box is drawn.
  game_nid(ctx, kNidFontSize, 12, 12);
  game_nid(ctx, kNidTextColour, 0xFF004040);
  game_nid(ctx, kNidTextMode, 1);
  swap_ret(ctx, title_draw_info_box(ctx, cursor, kPanelInfoBox));
}

void title_draw_options_panel(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), function = swap_arg(ctx, 1);
  // The same rectangle the card page frames with a selection box in mode 5.
  write_panel(kPanelInfoBox, {{327, 242, 151, 23}, {332, 247, 140, 12}, 'T', 10, 0, function});
  swap_ret(ctx, title_draw_info_box(ctx, cursor, kPanelInfoBox));
}

// While the pulse counter runs the box grows by 0, 1, 2, 1 pixels per side,
// five counts each.
void title_draw_pulsing_panel(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), function = swap_arg(ctx, 1);
  constexpr s32 kGrow[4] = {0, 1, 2, 1};
  const u32 n = guest_read16(kPulse);
  // The counter picks a phase every five counts; n = 12 gives kGrow[2] = 2, and a zero counter
  // gives 0.
  const s32 p = n ? kGrow[(n / 5) & 3] : 0;
  // The outer box grows by p on each side while the item area stays fixed.
  write_panel(kPanelInfoBox, {{4 - p, 28 - p, 473 + 2 * p, 23 + 2 * p}, {9, 33, 462, 12}, 'T', 10, 0, function});
  swap_ret(ctx, title_draw_info_box(ctx, cursor, kPanelInfoBox));
}

// --- the card-list page and the options screen ---

void title_draw_card_list_page(SwapCtx* ctx) {
  u32 cursor = swap_arg(ctx, 0);
  // The arrow is drawn only past substep 7, comparing the substep as a signed halfword.
  if (sign16(title_state16(S::substep)) > 7)
    cursor = game_rel(ctx, kDrawMenuArrow, game_rel(ctx, kSlotDraw, cursor, 15));
  // Each panel gets the module address of its row function, which the info box calls as its item
  // callback.
  cursor = game_rel(ctx, kDrawPulsingPanel, cursor, swap_mod(ctx, kDrawCardLabel));
  cursor = game_rel(ctx, kDrawOptionsPanel, cursor, swap_mod(ctx, kDrawOptionsLabel));
  const u32 row = game_rel(ctx, kOptionsSpriteRow);
  // The options sprite row is passed to the message bar as the message id, with table 12.
  cursor = game_rel(ctx, kDrawMessageBar, cursor, row, 12);
  GuestScratch block(ctx, 32);
  // The cursor is passed through a guest word because the window import takes a pointer; the word
  // is read back afterwards.
  const u32 cursor_word = block.addr + block.size - 4;
  guest_write32(cursor_word, cursor);
  game_nid(ctx, kNidDrawWindow, cursor_word, title_window(0));
  cursor = guest_read32(cursor_word);
  const u32 mode = title_state16(S::mode);
  u32 list_kind = 4;
  if (mode != 5) {
    constexpr u32 kListKinds[5] = {0, 1, 2, 2, 3};
    cursor = game_rel(ctx, kDrawCardHeader, cursor);
    // Modes 0 to 4 map to list kinds 0, 1, 2, 2 and 3; any other mode except 5 gives 0, and mode 5
    // keeps 4 with no header.
    list_kind = mode < std::size(kListKinds) ? kListKinds[mode] : 0;
  }
  // The arguments follow title_draw_list_panel's order: title 20, the list kind as the item count,
  // and the card-cell row function.
  cursor = game_rel(ctx, kDrawListPanel, cursor, 20, list_kind, swap_mod(ctx, kDrawCardCell));
  // In mode 5 a selection box with colour -1 is drawn over the options panel's rectangle.
  if (mode == 5) cursor = game_rel(ctx, kDrawFramedBox, cursor, -1, 327, 242, 151, 23);
  swap_ret(ctx, cursor);
}

void title_draw_options_screen(SwapCtx* ctx) {
  u32 cursor = swap_arg(ctx, 0);
  const u32 substep = title_state16(S::substep);
  // Substeps 1 to 4 route step 7 to the options-page import. Substeps 1 to 5 also skip slot 10's
  // draw.
  const bool kind_input = substep >= 1 && substep <= 4;
  if (!(substep >= 1 && substep <= 5)) cursor = game_rel(ctx, kSlotDraw, cursor, 10);
  switch (title_state16(S::step)) {
    case 2: cursor = game_rel(ctx, kDrawCardListPage, cursor); break;
    case 3: cursor = game_rel(ctx, 0x2006C, cursor); break;
    case 4: cursor = game_rel(ctx, 0x20DC8, cursor); break;
    case 5: cursor = game_rel(ctx, 0x20FE0, cursor); break;
    case 7: cursor = kind_input ? game_nid(ctx, kNidOptionsPage, cursor) : game_rel(ctx, 0x221CC, cursor); break;
    default: break;
  }
  // The screen timer advances on every call, whatever the step.
  guest_write32(S::addr + S::screen_time, guest_read32(S::addr + S::screen_time) + 1);
  swap_ret(ctx, cursor);
}

void swaps_init_title_i() {
  // Each swap is registered by name at its module offset.
  title_register("libtitle.DrawFrame", 0xDF28, title_draw_frame_swap);
  title_register("libtitle.DrawFramedBox", kDrawFramedBox, title_draw_framed_box_swap);
  title_register("libtitle.DrawPanel", 0xD178, title_draw_panel);
  title_register("libtitle.DrawTextPanel", 0xEB10, title_draw_text_panel);
  title_register("libtitle.DrawListPanel", kDrawListPanel, title_draw_list_panel);
  title_register("libtitle.DrawMessageBar", kDrawMessageBar, title_draw_message_bar);
  title_register("libtitle.DrawOptionsPanel", kDrawOptionsPanel, title_draw_options_panel);
  title_register("libtitle.DrawPulsingPanel", kDrawPulsingPanel, title_draw_pulsing_panel);
  title_register("libtitle.DrawCardListPage", kDrawCardListPage, title_draw_card_list_page);
  title_register("libtitle.DrawOptionsScreen", 0x1F6A0, title_draw_options_screen);
}
// The registration runs at startup.
HM_STARTUP(swaps_init_title_i);

}  // namespace

// --- the PC-style frame for other files ---

u32 title_draw_window_frame(SwapCtx* ctx, u32 cursor, u32 colour, s32 x, s32 y, s32 width, s32 height,
                            const TitleFrameTint& tint) {
  const u32 state = game_rel(ctx, kSetupDrawState, cursor);
  // The list frame's image index selects a record, and the record's name field is used to fetch
  // the texture from the current archive.
  const u32 frame_image = guest_read32(swap_mod(ctx, TitleImage::list_frame_images));
  const u32 name = swap_mod(ctx, TitleImage::image_records + TitleImage::image_record_name) +
                   TitleImage::image_record_size * frame_image;
  // The texture is bound on the cursor returned by the draw-state setup, before the two tinted
  // layers are drawn.
  cursor = game_nid(ctx, kNidTexture, state, game_nid(ctx, kNidArchiveEntry, title_current_archive(), name));
  return title_draw_frame_layers(ctx, cursor, colour, x, y, width, height, tint);
}

s32 title_round_saturated(float v) {
  // NaN gives 0, and values beyond the 32-bit range clamp to its ends.
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return 0x7FFFFFFF;
  if (v <= -2147483648.0f) return kGuestIntMin;
  // std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
  return static_cast<s32>(std::round(v));
}
