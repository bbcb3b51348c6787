// The duel manager's result screen, drawn: the frame with its background,
// title bar, pages, banner, footer and question window; page 0's categories,
// the three list pages with their entries, the match table; and the pieces
// they are built from (boxes, page frames, numbers, arrows, scroll bars,
// fitted texts, name plates and result badges).
//
// Numbers go through the module's DrawNumber by offset with ra set to the
// return address the game's own call leaves, so that a hook on DrawNumber (the
// DP cheat) sees the caller it expects.
#include <algorithm>
#include <iterator>

#include "swaps/duel_mgr/duel_mgr.h"

namespace {

// Module offset of DrawNumber, which this file also registers below. call_draw_number enters it
// through this offset, so the call reaches whatever is installed at that entry.
constexpr u32 kDrawNumber = 0x10DF4;
// Registered drawers the others call: through their module offsets, so that a
// hook, verify mode or the original of an unchosen one sees the call.
constexpr u32 kDrawBackground = 0xDA98, kDrawTitleBar = 0xDB1C, kDrawBanner = 0xDD14, kDrawFooter = 0xDDE8,
              kDrawPages = 0xE274, kDrawCategoryRow = 0xEBF8, kDrawDuelBonusEntry = 0xF090,
              kDrawHighScoreEntry = 0xF520, kDrawChallengeEntry = 0xFB0C, kDrawOutcomePages = 0xFD64,
              kDrawPageSummary = 0x10840, kPageScrollBar = 0x111C4, kDrawFittedText = 0x1149C,
              kDrawNamePlate = 0x11554, kDrawResultBadge = 0x1170C;

// Return addresses of the game's DrawNumber calls, absolute.
constexpr u32 kRaCategoryRow = 0x08F0B5D8, kRaCategoryTotal = 0x08F0D3B0, kRaPageTotal = 0x08F0B8B8,
              kRaBonusEntry = 0x08F0BCD8, kRaHighScoreEntry = 0x08F0C1A0, kRaSeconds = 0x08F0C248,
              kRaMinutes = 0x08F0C2A8, kRaCounter = 0x08F0C2F4, kRaCounterNarrow = 0x08F0C32C,
              kRaChallengeEntry = 0x08F0C730;

// Images are drawn as a bracket: begin, the image with its 96-byte parameter block, then end (see
// draw_image).
constexpr u32 kNidImageBegin = 0x85F89FE8, kNidImage = 0x7187E0F0, kNidImageEnd = 0x89812D8A;
// The three states overlay_states sets, in this order, before the title bar's tabs or after the
// banner's picture.
constexpr u32 kNidDepth = 0xF462EE6E, kNidAlphaTest = 0x09794DF0, kNidBlendFunc = 0x5CBB9E43;
// The three calls duel_screen_clear makes after the clear, the last one with the argument 23.
constexpr u32 kNidStateA = 0x42110BF9, kNidStateB = 0x399AC68A, kNidStateC = 0xC62F9EAC;
// kNidDrawWindow and kNidOverlays take a guest pointer to the list word, not the list itself.
// kNidWireless and kNidSwapSides together decide which side of the match table is the local
// player's.
constexpr u32 kNidDrawWindow = 0xEF9B5D06, kNidOverlays = 0x878EE1D3, kNidSwapSides = 0x906A916B,
              kNidWireless = 0x1460C6FD;
// kHalfWhite (alpha 0x80) tints the title-bar tabs on their edge frames. kFooterBlack (alpha 0xA0)
// tints the footer strip so the background shows through.
constexpr u32 kHalfWhite = 0x80FFFFFFu, kFooterBlack = 0xA0000000u;
constexpr u32 kMinus = 0xFF0D;  // full-width hyphen-minus
// Message numbers handed to message(). The footer shows 250 while pages are shown or the outcome
// is known, and 251 while it is still 0. kMatchColumns is the first of three consecutive column
// names, 254 to 256.
constexpr u32 kPageZeroName = 246, kFooterHint = 250, kFooterWait = 251, kHeaderMessage = 2, kMatchTitle = 253,
              kMatchColumns = 254;
// List-page layout: ten rows of 16 starting at y 61 end at 61 + 160 = 221, where the frame's
// bottom pieces begin. Entries start 24 pixels right of the page's x.
constexpr s32 kRowHeight = 16, kPageRows = 10, kFirstRowY = 61, kEntryIndent = 24;
// Display caps: bonus DP up to three digits, counters up to nine. Counters above 99999 switch to a
// narrow font. High-score entry 37 is shown as minutes and seconds.
constexpr s32 kMaxBonusShown = 999, kMaxCounterShown = 999999999, kWideCounter = 99999, kTimeEntry = 37;

// Cells of the sprite sheet (resource 5).
struct Cell {
  // The top-left corner of a region on the sprite sheet; each piece adds its own source offset to
  // it.
  s32 x, y;
};
// The box cells lie 8 apart along row 0. Each is a 6 x 6 nine-slice, plus rows 6-19 below it for
// the 14-high form. kWhitePixel, kTrack and kThumb are one-pixel strips that are stretched.
constexpr Cell kPageFrameCells = {0, 64}, kCategoryFrameCells = {0, 112}, kEntryBox = {64, 0}, kEmptyRowBox = {72, 0},
               kHeaderBox = {80, 0}, kSummaryBox = {88, 0}, kRowBox = {96, 0}, kBadgeBox = {104, 0},
               kWhitePixel = {126, 0}, kLIcon = {128, 0}, kRIcon = {144, 0}, kTrack = {222, 0}, kThumb = {230, 0},
               kPlateBar = {160, 32}, kBadgeIcons = {120, 176}, kBadgeLabels = {0, 208};
// Source x of the name plate's marker for the upper (opponent) and lower (own) plates, and of the
// page arrow's column.
constexpr s32 kPlateMarkerUpper = 173, kPlateMarkerLower = 162, kArrowSourceX = 238;
// Source x of the 54-wide badge labels for results 1, 2 and 3, indexed by result - 1.
constexpr s32 kBadgeLabelX[] = {0, 108, 54};

// --- vocabulary ---

u32 colour(SwapCtx* ctx, u32 list, u32 argb) { return game_nid(ctx, kNidColour, list, argb); }

// The sheet of a resource bound with opaque white; its handle, or 0 with the
// list unchanged when it is missing.
u32 bind(SwapCtx* ctx, u32& list, u32 index) {
  // A missing resource leaves both the list and the colour untouched; callers test the returned
  // handle before drawing.
  const u32 handle = duel_mgr_get_resource(ctx, index);
  // Binding always resets the colour to opaque white, so a drawer that tints later must set its
  // own colour after binding.
  if (handle) list = colour(ctx, game_nid(ctx, kNidSheet, list, handle), kWhite);
  return handle;
}

void font(SwapCtx* ctx, u32 w, u32 h) { game_nid(ctx, kNidFont, w, h); }
void text_colour(SwapCtx* ctx, u32 c) { game_nid(ctx, kNidTextColour, c); }
// Position and clip width are passed in 1/64 pixel; the clip runs from x to the right edge of the
// 480-pixel screen.
void text_at(SwapCtx* ctx, s32 x, s32 y, u32 text) { game_nid(ctx, kNidText, text_units(x), text_units(y), clip_units(x), text); }
u32 message(SwapCtx* ctx, u32 number) {
  // The number is looked up in the messages resource (index 7), which is loaded on first use like
  // any other resource.
  return game_nid(ctx, kNidMessage, duel_mgr_get_resource(ctx, kResMessages), number);
}
u32 module_u16(const SwapCtx* ctx, u32 offset) { return guest_read16(swap_mod(ctx, offset)); }

// DrawNumber by offset with the game's return address in ra, restored after.
u32 call_draw_number(SwapCtx* ctx, u32 ra, u32 list, s32 x, s32 y, s32 value, s32 step, s32 digits, u32 pad = 0) {
  // The caller's ra is saved and restored, so the rest of the native runs with the ra it was
  // entered with.
  const u32 saved = ctx->cpu->gpr[R_RA];
  ctx->cpu->gpr[R_RA] = ra;
  const u32 out = game_rel(ctx, kDrawNumber, list, x, y, value, step, digits, pad);
  ctx->cpu->gpr[R_RA] = saved;
  return out;
}

// --- pieces (the sheet bound already) ---

struct Piece {
  s32 dx, dy, sx, sy, w, h, dw, dh;
};

// Each piece is placed at (x + dx, y + dy). Its w x h source at the cell plus (sx, sy) is
// stretched to dw x dh.
u32 draw_pieces(SwapCtx* ctx, u32 list, s32 x, s32 y, Cell c, const Piece* pieces, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const Piece& p = pieces[i];
    list = duel_draw_sprite(ctx, list, guest_add(x, p.dx), guest_add(y, p.dy), c.x + p.sx, c.y + p.sy, p.w, p.h, p.dw, p.dh);
  }
  return list;
}

// Nine pieces from a 6 x 6 cell: 2 x 2 corners, edges and middle stretched;
// a box 14 high is one row: 2 x 14 caps and a stretched middle from below the cell.
u32 box_pieces(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 w, s32 h, Cell c) {
  // iw and ih are the stretched inner spans; right and bottom place the 2-pixel caps. Example: w
  // 428, h 15 gives iw 424, ih 11, right 426, bottom 13.
  const s32 iw = guest_sub(w, 4), ih = guest_sub(h, 4), right = guest_sub(w, 2), bottom = guest_sub(h, 2);
  // Only height 14 takes the one-row form: the header boxes and the total's box. Every other
  // height, such as the 15-high rows or the 44-high badge, is sliced nine ways.
  if (h == 14) {
    // Left cap, one source column stretched to iw, and right cap, all 14 high from source row 6.
    const Piece row[] = {{0, 0, 0, 6, 2, 14, 2, 14}, {2, 0, 2, 6, 1, 14, iw, 14}, {right, 0, 4, 6, 2, 14, 2, 14}};
    return draw_pieces(ctx, list, x, y, c, row, 3);
  }
  // Four corners, then the top and bottom edges, the left and right edges, and the middle.
  const Piece nine[] = {{0, 0, 0, 0, 2, 2, 2, 2},         {right, 0, 4, 0, 2, 2, 2, 2},
                        {0, bottom, 0, 4, 2, 2, 2, 2},    {right, bottom, 4, 4, 2, 2, 2, 2},
                        {2, 0, 2, 0, 1, 2, iw, 2},        {2, bottom, 2, 4, 1, 2, iw, 2},
                        {0, 2, 0, 2, 2, 1, 2, ih},        {right, 2, 4, 2, 2, 1, 2, ih},
                        {2, 2, 2, 2, 1, 1, iw, ih}};
  return draw_pieces(ctx, list, x, y, c, nine, 9);
}

// A list page's frame from x + 17 to x + 464 and y 40 to 247, and the total's box.
u32 frame_pieces(SwapCtx* ctx, u32 list, s32 x, Cell c) {
  // The top strip is 20 high from y 40. The sides are stretched to 161 from y 60, meeting the
  // 26-high bottom at 221. Two 2-pixel lines from source x 23 run under the top and above the
  // bottom.
  const Piece frame[] = {{17, 40, 0, 0, 9, 20, 9, 20},      {26, 40, 9, 0, 1, 20, 427, 20},
                         {451, 40, 10, 0, 13, 20, 13, 20},  {17, 60, 0, 20, 7, 1, 7, 161},
                         {450, 60, 9, 20, 14, 1, 14, 161},  {17, 221, 0, 21, 7, 26, 7, 26},
                         {24, 221, 7, 21, 1, 26, 426, 26},  {450, 221, 8, 21, 14, 26, 14, 26},
                         {24, 60, 23, 0, 1, 2, 426, 2},     {24, 219, 23, 2, 1, 2, 426, 2}};
  // y is 0 because the frame pieces carry absolute screen y values.
  list = draw_pieces(ctx, list, x, 0, c, frame, std::size(frame));
  // The page total's box sits at x + 394 to x + 449, y 228; it is 14 high, so it takes the row
  // form.
  return box_pieces(ctx, list, guest_add(x, 394), 228, 55, 14, kSummaryBox);
}

u32 page_name(SwapCtx* ctx, u32 page) {
  // Page 0 has a fixed message; pages 1 to 3 take their message number from the page_names table
  // at index page - 1.
  return message(ctx, page == 0 ? kPageZeroName : module_u16(ctx, DuelMgrData::page_names + 2 * (page - 1)));
}

// --- the drawing functions ---

u32 duel_mgr_draw_number(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 value, s32 step, s32 digits, u32 pad) {
  // DrawNumber opens its own text batch, so callers close theirs before calling it; the font and
  // colour they set beforehand still apply.
  game_nid(ctx, kNidTextOpen, list);
  // The template's second u16 is written after each glyph code, so every digit is a one-character
  // text.
  const u16 tail = static_cast<u16>(module_u16(ctx, DuelMgrData::glyph_template + 2));
  auto glyph = [&](u32 code, s32 gx) {
    // One 8-byte scratch per glyph holds the code and the tail while the text call runs.
    GuestScratch text(ctx, 8);
    guest_write16(text.addr, static_cast<u16>(code));
    guest_write16(text.addr + 2, tail);
    text_at(ctx, gx, y, text.addr);
  };
  // The magnitude is taken in unsigned arithmetic, so the most negative s32 negates without
  // overflow.
  u32 v = value < 0 ? 0u - static_cast<u32>(value) : static_cast<u32>(value);
  s32 drawn = 0;
  // Digits are placed right to left, digit n at x - n * step. Example: 42 with step 10 puts '2' at
  // x - 10 and '4' at x - 20. More digits than `digits` are cut: 1234 with 3 digits shows 234.
  while (drawn < digits) {
    ++drawn;
    glyph('0' + v % 10, guest_sub(x, guest_mul(drawn, step)));
    v /= 10;
    // Without pad 1, drawing stops once the remaining value is 0, so 0 still shows one '0'. With
    // pad 1 it fills up to `digits` with zeros.
    if (v == 0 && pad != 1) break;
  }
  // The minus sign goes one slot left of the last digit drawn, 2 pixels further left. For -42 with
  // step 10 it lands at x - 32.
  if (value < 0) glyph(kMinus, guest_sub(guest_sub(x, guest_mul(drawn + 1, step)), 2));
  // Closing the batch yields the advanced list, which is what the function returns.
  return game_nid(ctx, kNidTextClose);
}

void duel_mgr_draw_fitted_text(SwapCtx* ctx, s32 x, s32 y, s32 width, u32 fw, u32 fh, u32 text) {
  // The nominal font is set first, so that kNidFitFont measures the text in it.
  font(ctx, fw, fh);
  // kNidFitFont returns a font width that fits the text into `width`; the height stays fh.
  font(ctx, game_nid(ctx, kNidFitFont, text_units(width), text), fh);
  const s32 tw = guest_sra(static_cast<s32>(game_nid(ctx, kNidTextWidth, text)), 6);
  // Centring: dx = (width - tw - 1) / 2. Example: width 200 and a 120-pixel text give dx 39. The
  // clip still starts at x.
  const s32 dx = guest_div(guest_sub(guest_sub(width, tw), 1), 2);
  game_nid(ctx, kNidText, text_units(guest_add(x, dx)), text_units(y), clip_units(x), text);
}
void call_draw_fitted_text(SwapCtx* ctx, s32 x, s32 y, s32 width, u32 fw, u32 fh, u32 text) {
  // Called by offset like the other registered drawers. It writes into the caller's open text
  // batch and returns no list.
  game_rel(ctx, kDrawFittedText, x, y, width, fw, fh, text);
}

u32 duel_mgr_page_scroll_bar(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 height, s32 position, s32 visible, s32 total) {
  const u32 sheet = bind(ctx, list, kResSheet);
  if (!sheet) return list;
  // The track leaves one pixel above and below the thumb. When everything fits, the thumb fills
  // the whole track.
  const s32 track = guest_sub(height, 2);
  s32 thumb = track, offset = 0;
  if (total > visible) {
    // The thumb is proportional with a minimum of 10, and its offset is scaled by the scrollable
    // range. Example: height 142, visible 10, total 25, position 5: track 140, thumb 56, offset 5
    // * 84 / 15 = 28.
    thumb = std::max(10, guest_div(guest_mul(visible, track), total));
    offset = std::clamp(guest_div(guest_mul(position, guest_sub(track, thumb)), guest_sub(total, visible)), 0,
                        std::max(0, guest_sub(track, thumb)));
  }
  // The track is drawn at full height and the thumb starts one pixel below its top.
  list = duel_draw_sprite(ctx, list, x, y, kTrack.x, kTrack.y, 8, 1, 8, height);
  list = duel_draw_sprite(ctx, list, x, guest_add(y, 1 + offset), kThumb.x, kThumb.y, 8, 1, 8, thumb);
  const u32 system = game_nid(ctx, kNidSystem);
  // The arrows' blink runs on the system record's period and frame counter.
  const s32 period = static_cast<s32>(guest_read32(system + kSystemBlinkPeriod));
  const s32 phase = static_cast<s32>(guest_read32(system + kSystemFrame));
  // The up arrow (direction 0) shows 9 pixels above when rows are hidden above. The down arrow
  // shows one pixel below the bar when rows remain below.
  if (position > 0) list = duel_draw_page_arrow(ctx, list, {x, guest_sub(y, 9), 0, period, 1, 1, phase, sheet}, kArrowSourceX);
  if (position < guest_sub(total, visible))
    list = duel_draw_page_arrow(ctx, list, {x, guest_add(y, guest_add(height, 1)), 1, period, 1, 1, phase, sheet},
                                kArrowSourceX);
  return list;
}

u32 draw_image(SwapCtx* ctx, u32 list, u32 handle) {
  const u32 system = game_nid(ctx, kNidSystem);
  list = game_nid(ctx, kNidImageBegin, list);
  // A zeroed 96-byte parameter block. Only its first word is filled, with the system record's
  // first word, or 0 without a system record.
  GuestScratch block(ctx, 96);
  guest_zero(block.addr, 96);
  guest_write32(block.addr, system ? guest_read32(system) : 0);
  list = game_nid(ctx, kNidImage, list, handle, block.addr);
  return game_nid(ctx, kNidImageEnd, list);
}

// The title bar and the banner are drawn over the picture with these states.
u32 overlay_states(SwapCtx* ctx, u32 list) {
  list = game_nid(ctx, kNidDepth, list, 4);
  list = game_nid(ctx, kNidAlphaTest, list, 0, 1);
  return game_nid(ctx, kNidBlendFunc, list, 0, 2, 3);
}

// Resource 0 is drawn as a full image; when it is missing, the list passes on unchanged.
u32 duel_mgr_draw_background(SwapCtx* ctx, u32 list) {
  const u32 handle = duel_mgr_get_resource(ctx, kResBackground);
  return handle ? draw_image(ctx, list, handle) : list;
}

// Four page-name tabs while the bar's frame is 6 to 97; at its first and last
// frame they show half transparent and half high.
u32 duel_mgr_draw_title_bar(SwapCtx* ctx, u32 list) {
  const u32 bar = duel_mgr_get_resource(ctx, kResTitleBar);
  if (!bar) return list;
  // The bar's picture and the overlay states are drawn before the frame test, so the bar shows
  // even when the tabs do not.
  list = overlay_states(ctx, draw_image(ctx, list, bar));
  // The tabs follow the bar's animation frame.
  const s32 frame = static_cast<s32>(game_nid(ctx, kNidAnimFrame, bar));
  if (frame < 6 || frame > 97) return list;
  const u32 tabs = duel_mgr_get_resource(ctx, kResTabs);
  if (!tabs) return list;
  const bool edge = frame == 6 || frame == 97;
  list = colour(ctx, game_nid(ctx, kNidSheet, list, tabs), edge ? kHalfWhite : kWhite);
  // The record's title_bar nibble selects a 21-pixel strip of the tabs sheet; for example, 2 gives
  // source row 42. The native runs this only when a record exists.
  const s32 row = static_cast<s32>(guest_read8(duel_mgr_work() + DuelMgrWork::title_bar) & 0xF) * 21;
  for (s32 i = 0; i < 4; ++i) {
    // On edge frames, each 64-wide tab shows 11 rows from 5 into its strip at y 13; otherwise all
    // 21 rows at y 8. Tabs run from x 112 to 368.
    list = edge ? duel_draw_sprite(ctx, list, 112 + 64 * i, 13, 64 * i, row + 5, 64, 11, 64, 11)
                : duel_draw_sprite(ctx, list, 112 + 64 * i, 8, 64 * i, row, 64, 21, 64, 21);
  }
  return list;
}

u32 duel_mgr_draw_banner(SwapCtx* ctx, u32 list) {
  // -1 means no banner; any other value is used directly as a resource index.
  const s32 index = guest_read_s16(duel_mgr_work() + DuelMgrWork::banner_index);
  if (index == -1) return list;
  const u32 banner = duel_mgr_get_resource(ctx, static_cast<u32>(index));
  return banner ? overlay_states(ctx, draw_image(ctx, list, banner)) : list;
}

// States 6 to 9 show the match table in place of the pages, with only a hint in the footer.
bool match_table_state(u32 state) { return state >= 6 && state <= 9; }

u32 duel_mgr_draw_footer(SwapCtx* ctx, u32 list) {
  const u32 work = duel_mgr_work();
  if (!bind(ctx, list, kResSheet)) return list;
  list = colour(ctx, list, kFooterBlack);
  // One white pixel, tinted by kFooterBlack, is stretched to a 480 x 17 strip at y 255.
  list = duel_draw_sprite(ctx, list, 0, 255, kWhitePixel.x, kWhitePixel.y, 1, 1, 480, 17);
  list = colour(ctx, list, kWhite);
  const bool pages = !match_table_state(duel_mgr_state(work));
  // The L and R icon x positions come from the module's footer_offsets table as signed halfwords.
  const s32 icon_l = guest_read_s16(swap_mod(ctx, DuelMgrData::footer_offsets)),
            icon_r = guest_read_s16(swap_mod(ctx, DuelMgrData::footer_offsets + 2));
  if (pages) {
    list = duel_draw_sprite(ctx, list, icon_l, 257, kLIcon.x, kLIcon.y, 16, 12, 16, 12);
    list = duel_draw_sprite(ctx, list, icon_r, 257, kRIcon.x, kRIcon.y, 16, 12, 16, 12);
  }
  game_nid(ctx, kNidTextOpen, list);
  font(ctx, 12, 12);
  text_colour(ctx, kWhite);
  if (pages) {
    const u32 page = duel_mgr_current_page(work);
    // Each side is labelled with the page Left or Right would reach. The right label is
    // right-aligned to end 2 pixels before the R icon, using its width in whole pixels.
    text_at(ctx, guest_add(icon_l, 18), 257, page_name(ctx, duel_mgr_page_search(work, page, 3)));
    call_draw_fitted_text(ctx, 140, 257, 200, 12, 12, message(ctx, kFooterHint));
    const u32 right = page_name(ctx, duel_mgr_page_search(work, page, 1));
    const s32 width = guest_sra(static_cast<s32>(game_nid(ctx, kNidTextWidth, right)), 6);
    text_at(ctx, guest_sub(guest_sub(icon_r, 2), width), 257, right);
  } else {
    // GetDuelOutcome is called by offset. A nonzero outcome shows the hint; 0 shows the waiting
    // message.
    const u32 hint = game_rel(ctx, kDuelMgrGetDuelOutcome) ? kFooterHint : kFooterWait;
    call_draw_fitted_text(ctx, 140, 257, 200, 12, 12, message(ctx, hint));
  }
  return game_nid(ctx, kNidTextClose);
}

u32 call_page_drawer(SwapCtx* ctx, u32 list, u32 page, s32 x) {
  // The module holds four guest drawer pointers indexed by page & 3. A 0 entry passes the list on;
  // any other is called with the list and the x shift.
  const u32 drawer = guest_read32(swap_mod(ctx, DuelMgrData::page_drawers) + 4 * (page & 3));
  return drawer ? game_ptr(ctx, drawer, list, x) : list;
}

// A slide moves both pages 30 pixels a step, 480 apart: to the left after
// Right (bit 5), to the right after Left.
u32 duel_mgr_draw_pages(SwapCtx* ctx, u32 list) {
  const u32 work = duel_mgr_work();
  const u32 state = duel_mgr_state(work);
  if (match_table_state(state)) return game_rel(ctx, kDrawOutcomePages, list);
  // State 4 is a slide. The previous page is kept in bits 1-4 of slide_flags. Example: after Right
  // at step 4, the shift is 120, the old page is drawn at -120 and the new one at 360. After Left
  // the signs flip: 120 and -360.
  if (state == 4) {
    const u32 flags = guest_read8(work + DuelMgrWork::slide_flags);
    const s32 shift = guest_mul(30, guest_read16(work + DuelMgrWork::slide_step));
    const bool right = flags & kSlideRight;
    list = call_page_drawer(ctx, list, (flags >> 1) & 0xF, right ? guest_neg(shift) : shift);
    return call_page_drawer(ctx, list, duel_mgr_current_page(work),
                            right ? guest_sub(kScreenWidth, shift) : guest_sub(shift, kScreenWidth));
  }
  // States 1 to 3 and 5 draw the current page unshifted. Every other state draws no page.
  if ((state >= 1 && state <= 3) || state == 5) return call_page_drawer(ctx, list, duel_mgr_current_page(work), 0);
  return list;
}

u32 duel_mgr_draw_category_row(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 category) {
  if (!bind(ctx, list, kResSheet)) return list;
  // The row's box is drawn even for an empty row; only categories 0 to 3 get a name and a value.
  list = box_pieces(ctx, list, guest_add(x, 40), y, 400, 17, kRowBox);
  if (category < 0 || category > 3) return list;
  game_nid(ctx, kNidTextOpen, list);
  font(ctx, 14, 14);
  text_colour(ctx, kBlack);
  // Category names come from the module table by category. The DP unit follows at x + 330 in a
  // smaller yellow font.
  text_at(ctx, guest_add(x, 48), guest_add(y, 1), message(ctx, module_u16(ctx, DuelMgrData::category_names + 2 * category)));
  font(ctx, 12, 12);
  text_colour(ctx, kYellow);
  text_at(ctx, guest_add(x, 330), guest_add(y, 3), swap_mod(ctx, DuelMgrData::dp_unit));
  // The batch is closed before the number, because DrawNumber opens its own; the 14 x 14 black
  // font set afterwards styles its digits.
  list = game_nid(ctx, kNidTextClose);
  font(ctx, 14, 14);
  text_colour(ctx, kBlack);
  // Up to five digits, 10 apart, ending at x + 314.
  return call_draw_number(ctx, kRaCategoryRow, list, guest_add(x, 324), guest_add(y, 1),
                          duel_mgr_category(duel_mgr_work(), static_cast<u32>(category)), 10, 5);
}

// The categories whose DP is not 0 fill the four rows from the top.
u32 duel_mgr_draw_categories(SwapCtx* ctx, u32 list, s32 x) {
  const u32 work = duel_mgr_work();
  if (!bind(ctx, list, kResSheet)) return list;
  // The category page uses its own frame cells but the same frame layout as the list pages.
  list = frame_pieces(ctx, list, x, kCategoryFrameCells);
  s32 row = 0, total = 0;
  for (s32 k = 0; k < 4; ++k) {
    const s32 dp = duel_mgr_category(work, static_cast<u32>(k));
    total = guest_add(total, dp);
    // Non-zero categories fill rows 19 apart in category order. Example: DP {0, 50, 0, 20} puts
    // category 1 at y 95 and category 3 at y 114; rows at 133 and 152 get -1 and draw empty.
    if (dp != 0) list = game_rel(ctx, kDrawCategoryRow, list, x, 95 + 19 * row++, k);
  }
  // The remaining rows are drawn with -1, so four boxes always show.
  for (; row < 4; ++row) list = game_rel(ctx, kDrawCategoryRow, list, x, 95 + 19 * row, -1);
  font(ctx, 14, 14);
  text_colour(ctx, kWhite);
  // The total sums all four categories, zeros included; for the example above it is 70, drawn at x
  // + 392, y 177.
  return call_draw_number(ctx, kRaCategoryTotal, list, guest_add(x, 392), 177, total, 10, 5);
}

// --- list pages ---

struct ListPage {
  u32 page;
  // swap_sibling moves this address from the sibling disc's base to this module's base before it
  // is read.
  u32 table;       // the entry table at the sibling disc's load address
  // 0x5D80, 0x5080 and 0x5F80 give 374, 322 and 382 pixels.
  u32 wrap_width;  // x 64
};
constexpr ListPage kListPages[] = {
    {1, kBonusTable, 0x5D80}, {2, kHighScoreTable, 0x5080}, {3, kChallengeTable, 0x5F80}};

u32 duel_mgr_draw_page_summary(SwapCtx* ctx, u32 list, s32 x, u32 category) {
  const u32 work = duel_mgr_work();
  // `category` is the page number minus one; its record is page (category & 3) + 1.
  const u32 rec = duel_mgr_page_record(work, (category & 3) + 1);
  game_nid(ctx, kNidTextOpen, list);
  font(ctx, 14, 14);
  text_colour(ctx, kWhite);
  text_at(ctx, guest_add(x, 28), 43, message(ctx, kHeaderMessage));
  text_at(ctx, guest_add(x, 334), 43, message(ctx, module_u16(ctx, DuelMgrData::page_titles + 2 * (category & 3))));
  list = game_nid(ctx, kNidTextClose);
  font(ctx, 12, 14);
  // The page's DP total is drawn inside the total's box, ending 9 to 45 pixels left of x + 431.
  list = call_draw_number(ctx, kRaPageTotal, list, guest_add(x, 431), 229, duel_mgr_category(work, category & 3), 9, 5);
  const s32 total = static_cast<s32>(duel_mgr_rows_from(rec, 0));
  // total - below is the number of rows above the first visible entry, which becomes the scroll
  // bar's position against 10 visible rows.
  const s32 below = static_cast<s32>(duel_mgr_rows_from(rec, guest_read16(rec + DuelMgrWork::page_first)));
  list = game_rel(ctx, kPageScrollBar, list, guest_add(x, 453), 69, 142, total - below, kPageRows, total);
  // The L and R hint icons appear only in state 3 and only when the sheet is available.
  if (duel_mgr_state(work) != 3 || !bind(ctx, list, kResSheet)) return list;
  // j flips between 0 and 2 every 8 frames; for example, frames 8 to 15 give j 2. It picks one of
  // two x pairs from hint_offsets, so the icons alternate between two positions.
  const u32 j = ((guest_read32(game_nid(ctx, kNidSystem) + kSystemFrame) >> 3) & 1) * 2;
  const u32 offsets = swap_mod(ctx, DuelMgrData::hint_offsets);
  list = duel_draw_sprite(ctx, list, guest_add(x, guest_read_s16(offsets + 2 * j)), 226, kLIcon.x, kLIcon.y, 16, 12, 16, 12);
  return duel_draw_sprite(ctx, list, guest_add(x, guest_read_s16(offsets + 2 * j + 2)), 226, kRIcon.x, kRIcon.y, 16, 12,
                          16, 12);
}

// The entry's wrapped message, then the DP unit halfway down; y moves to the
// entry's middle.
u32 draw_entry_text(SwapCtx* ctx, u32 list, s32 x, s32& y, u32 text, u32 width, s32 rows) {
  game_nid(ctx, kNidTextOpen, list);
  // Line spacing 64 applies while the wrapped text is laid out and is set back to 0 before the
  // batch closes.
  game_nid(ctx, kNidLineSpacing, 64);
  font(ctx, 14, 14);
  text_colour(ctx, kBlack);
  // The wrap box is `width` wide (already in 1/64) and rows * 16 pixels high, starting 2 pixels
  // in.
  game_nid(ctx, kNidTextWrapped, text_units(guest_add(x, 2)), text_units(y), width, text_units(guest_mul(rows, kRowHeight)),
           text, 0xFFFFFFFFu);
  // y moves by rows * 8, to the middle of the entry, where the DP unit and the entry's number are
  // centred.
  y = guest_add(y, guest_mul(rows, kRowHeight / 2));
  font(ctx, 11, 11);
  text_colour(ctx, kYellow);
  text_at(ctx, guest_add(x, 408), guest_sub(y, 4), swap_mod(ctx, DuelMgrData::dp_unit));
  game_nid(ctx, kNidLineSpacing, 0);
  return game_nid(ctx, kNidTextClose);
}

// Carries an entry's number, its middle y and the advancing list between draw_entry_box and the
// per-page drawers.
struct Entry {
  u32 number;  // among the page's table
  s32 y;       // the entry's middle after its text
  u32 list;
};

// The box and the text of entry j of a list page; false for an empty row (drawn already).
bool draw_entry_box(SwapCtx* ctx, const ListPage& page, s32 x, s32 y, s32 j, Entry& e) {
  const u32 rec = duel_mgr_page_record(duel_mgr_work(), page.page);
  if (j < 0) {
    // An empty row is 428 x 15, so it takes the nine-piece form.
    e.list = box_pieces(ctx, e.list, x, y, 428, kRowHeight - 1, kEmptyRowBox);
    return false;
  }
  // The visible index j maps to an entry number through the page's u16 entry array, and to its
  // height in rows through the parallel heights array.
  e.number = guest_read16(guest_read32(rec + DuelMgrWork::page_entries) + 2u * static_cast<u32>(j));
  const s32 rows = guest_read16(guest_read32(rec + DuelMgrWork::page_heights) + 2u * static_cast<u32>(j));
  // The box is rows * 16 - 1 high, leaving a one-pixel gap before the next row.
  e.list = box_pieces(ctx, e.list, x, y, 428, guest_sub(guest_mul(rows, kRowHeight), 1), kEntryBox);
  const u32 table = swap_sibling(ctx, page.table, kDuelMgrLoadAddress);
  e.y = y;
  // The table's u16 for the entry, shifted right once, is its message number.
  e.list = draw_entry_text(ctx, e.list, x, e.y, message(ctx, guest_read16(table + 2 * e.number) >> 1), page.wrap_width, rows);
  // The font and colour are set up for the number the caller draws next.
  font(ctx, 12, 14);
  text_colour(ctx, kWhite);
  return true;
}

u32 duel_mgr_draw_duel_bonus_entry(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 j) {
  Entry e{0, y, list};
  if (!bind(ctx, e.list, kResSheet)) return list;
  if (!draw_entry_box(ctx, kListPages[0], x, y, j, e)) return e.list;
  // The statistics pointer plus 160 is DuelStats::bonus_values, one s32 per entry. Values above
  // 999 show as 999, three digits 9 apart, ending 6 above the middle.
  const s32 value = guest_read_s32(duel_mgr_statistics(duel_mgr_work()) + 160 + 4 * e.number);
  return call_draw_number(ctx, kRaBonusEntry, e.list, guest_add(x, 408), guest_sub(e.y, 6),
                          std::min(value, kMaxBonusShown), 9, 3);
}

// The counter beside the DP: entry 37 as minutes and seconds.
u32 draw_high_score_counter(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 counter) {
  // Capped first, then split by width. Above 99999: a 6 x 13 font, step 5, nine digits ending at x
  // + 381. Otherwise: 11 x 13, step 8, five digits ending at x + 376.
  counter = std::min(counter, kMaxCounterShown);
  if (counter > kWideCounter) {
    font(ctx, 6, 13);
    return call_draw_number(ctx, kRaCounterNarrow, list, guest_add(x, 386), y, counter, 5, 9);
  }
  font(ctx, 11, 13);
  return call_draw_number(ctx, kRaCounter, list, guest_add(x, 384), y, counter, 8, 5);
}

u32 draw_time_counter(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 seconds) {
  seconds = std::min(seconds, kMaxCounterShown);
  font(ctx, 11, 13);
  // Seconds are always two zero-padded digits; minutes are at most two digits, left of the
  // separator at x + 363. Example: 125 shows 2, separator, 05.
  list = call_draw_number(ctx, kRaSeconds, list, guest_add(x, 384), y, guest_rem(seconds, 60), 8, 2, 1);
  game_nid(ctx, kNidTextOpen, list);
  text_at(ctx, guest_add(x, 363), y, swap_mod(ctx, DuelMgrData::separator));
  list = game_nid(ctx, kNidTextClose);
  return call_draw_number(ctx, kRaMinutes, list, guest_add(x, 360), y, guest_div(seconds, 60), 8, 2);
}

u32 duel_mgr_draw_high_score_entry(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 j) {
  Entry e{0, y, list};
  if (!bind(ctx, e.list, kResSheet)) return list;
  if (!draw_entry_box(ctx, kListPages[1], x, y, j, e)) return e.list;
  // Each high-score entry shows a fixed 20 DP; each challenge entry shows a fixed 30.
  e.list = call_draw_number(ctx, kRaHighScoreEntry, e.list, guest_add(x, 408), guest_sub(e.y, 6), 20, 9, 3);
  // The statistics pointer plus 0 is DuelStats::counters, one s32 per entry.
  const s32 counter = guest_read_s32(duel_mgr_statistics(duel_mgr_work()) + 4 * e.number);
  // The counter sits on the entry's first line, 2 below its top, not at its middle.
  const s32 line = guest_add(y, 2);
  return e.number == kTimeEntry ? draw_time_counter(ctx, e.list, x, line, counter)
                                : draw_high_score_counter(ctx, e.list, x, line, counter);
}

u32 duel_mgr_draw_challenge_entry(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 j) {
  Entry e{0, y, list};
  if (!bind(ctx, e.list, kResSheet)) return list;
  if (!draw_entry_box(ctx, kListPages[2], x, y, j, e)) return e.list;
  return call_draw_number(ctx, kRaChallengeEntry, e.list, guest_add(x, 408), guest_sub(e.y, 6), 30, 9, 2);
}

// The entry drawer for pages 1 to 3, indexed by page - 1 and called by module offset.
constexpr u32 kEntryDrawers[] = {kDrawDuelBonusEntry, kDrawHighScoreEntry, kDrawChallengeEntry};

// Ten rows of 16 pixels from the first visible entry; rows past the last entry are empty.
u32 draw_list_page(SwapCtx* ctx, u32 list, s32 x, u32 page) {
  const u32 rec = duel_mgr_page_record(duel_mgr_work(), page);
  if (!bind(ctx, list, kResSheet)) return list;
  list = frame_pieces(ctx, list, x, kPageFrameCells);
  list = box_pieces(ctx, list, guest_add(x, 24), 42, 300, 14, kHeaderBox);
  list = box_pieces(ctx, list, guest_add(x, 330), 42, 110, 14, kHeaderBox);
  // The summary takes page - 1 as its category.
  list = game_rel(ctx, kDrawPageSummary, list, x, page - 1);
  const u32 heights = guest_read32(rec + DuelMgrWork::page_heights);
  const u32 count = guest_read16(rec + DuelMgrWork::page_count);
  u32 j = guest_read16(rec + DuelMgrWork::page_first);
  const s32 ex = guest_add(x, kEntryIndent);
  // j advances every pass, but row advances by the entry's height (at least 1). Example: first 3
  // with heights 2, 1, 3 puts entries at rows 0, 2 and 3. Once the entries run out, single empty
  // rows fill the page to 10.
  for (s32 row = 0; row < kPageRows; ++j) {
    const s32 y = kFirstRowY + kRowHeight * row;
    if (j < count) {
      list = game_rel(ctx, kEntryDrawers[page - 1], list, ex, y, j);
      row += std::max<s32>(1, guest_read16(heights + 2 * j));
    } else {
      list = game_rel(ctx, kEntryDrawers[page - 1], list, ex, y, -1);
      ++row;
    }
  }
  return list;
}

// --- the match table ---

u32 duel_mgr_draw_name_plate(SwapCtx* ctx, u32 list, s32 x, s32 y, u32 upper, u32 name) {
  if (!bind(ctx, list, kResSheet)) return list;
  // One source column is stretched to a 127 x 17 bar. The 11-wide marker at its left shows which
  // side the plate is on.
  list = duel_draw_sprite(ctx, list, x, y, kPlateBar.x, kPlateBar.y, 1, 17, 127, 17);
  list = duel_draw_sprite(ctx, list, x, y, upper ? kPlateMarkerUpper : kPlateMarkerLower, kPlateBar.y, 11, 17, 11, 17);
  game_nid(ctx, kNidTextOpen, list);
  font(ctx, 14, 14);
  text_colour(ctx, kBlack);
  text_at(ctx, guest_add(x, 14), guest_add(y, 1), name);
  return game_nid(ctx, kNidTextClose);
}

u32 duel_mgr_draw_result_badge(SwapCtx* ctx, u32 list, s32 x, s32 y, u32 result) {
  if (!bind(ctx, list, kResSheet)) return list;
  list = box_pieces(ctx, list, x, y, 55, 44, kBadgeBox);
  // The box always shows; only results 1 to 3 add an icon and a label.
  if (result < 1 || result > 3) return list;
  // Icons lie 24 apart, so result 1 reads from source x 144, result 2 from 168 and result 3 from
  // 192.
  list = duel_draw_sprite(ctx, list, guest_add(x, 15), guest_add(y, 2), kBadgeIcons.x + 24 * static_cast<s32>(result),
                          kBadgeIcons.y, 24, 24, 24, 24);
  return duel_draw_sprite(ctx, list, x, guest_add(y, 26), kBadgeLabelX[result - 1], kBadgeLabels.y, 54, 16, 54, 16);
}

// Participants' names lie in the duel-mode record, 64 bytes each from its start.
constexpr u32 kNameStride = 64;

u32 duel_mgr_draw_outcome_pages(SwapCtx* ctx, u32 list) {
  if (!bind(ctx, list, kResSheet)) return list;
  // The match table reuses the list pages' frame at x 0.
  list = frame_pieces(ctx, list, 0, kPageFrameCells);
  game_nid(ctx, kNidTextOpen, list);
  font(ctx, 14, 14);
  text_colour(ctx, kWhite);
  text_at(ctx, 28, 43, message(ctx, kMatchTitle));
  for (u32 i = 0; i < 3; ++i)
    call_draw_fitted_text(ctx, 220 + 59 * static_cast<s32>(i), 70, 55, 12, 12, message(ctx, kMatchColumns + i));
  list = game_nid(ctx, kNidTextClose);
  const u32 mode = game_nid(ctx, kNidDuelMode);
  // Sides swap only when both the wireless query and the swap-sides query are nonzero; then
  // participant 1 is the local player.
  const bool swapped = game_nid(ctx, kNidWireless) && game_nid(ctx, kNidSwapSides);
  const u32 me = swapped ? 1 : 0, them = 1 - me;
  auto name = [&](u32 participant) { return mode + kNameStride * participant; };
  // In a tag duel each side shows two plates, partners 2 apart. Otherwise one plate per side,
  // centred between the tag duel's pair.
  if (guest_read8(mode + DuelMode::tag) == kTagDuel) {
    list = game_rel(ctx, kDrawNamePlate, list, 40, 95, 1, name(them));
    list = game_rel(ctx, kDrawNamePlate, list, 40, 115, 1, name(them + 2));
    list = game_rel(ctx, kDrawNamePlate, list, 40, 142, 0, name(me));
    list = game_rel(ctx, kDrawNamePlate, list, 40, 162, 0, name(me + 2));
  } else {
    list = game_rel(ctx, kDrawNamePlate, list, 40, 105, 1, name(them));
    list = game_rel(ctx, kDrawNamePlate, list, 40, 152, 0, name(me));
  }
  // The statistics pointer, moved back 60 and on to DuelStats::results, gives three u16 results,
  // one per column.
  const u32 results = duel_mgr_statistics(duel_mgr_work()) - DuelStats::from_pointer + DuelStats::results;
  for (u32 d = 0; d < 3; ++d) {
    const u32 r = guest_read16(results + 2 * d);
    // The opponent's row swaps wins and losses. A draw (3) and 0 stay as they are.
    const u32 seen_by_them = r == 1 ? 2 : r == 2 ? 1 : r;
    const s32 x = 220 + 59 * static_cast<s32>(d);
    list = game_rel(ctx, kDrawResultBadge, list, x, 95, seen_by_them);
    list = game_rel(ctx, kDrawResultBadge, list, x, 142, r);
  }
  return list;
}

// --- the frame ---

void duel_mgr_draw_screen(SwapCtx* ctx) {
  // Layer 0 is cleared to black and finished before the record is checked, so a frame without a
  // record still shows black.
  game_nid(ctx, kNidLayerDone, duel_screen_clear(ctx, game_nid(ctx, kNidLayer, 0), kBlack));
  const u32 work = duel_mgr_work();
  if (!work) return;
  const u32 state = duel_mgr_state(work);
  // States 0 and 10 draw only the cleared layer.
  if (state == 0 || state == 10) return;
  u32 list = game_nid(ctx, kNidLayer, 4);
  // The drawers are called by offset, in order: background, title bar, pages, banner (when bit 0
  // of slide_flags is set), then footer.
  list = game_rel(ctx, kDrawBackground, list);
  list = game_rel(ctx, kDrawTitleBar, list);
  list = game_rel(ctx, kDrawPages, list);
  if (guest_read8(work + DuelMgrWork::slide_flags) & kBannerVisible) list = game_rel(ctx, kDrawBanner, list);
  list = game_rel(ctx, kDrawFooter, list);
  // The question window and the overlays advance the list through a pointer, so the list is kept
  // in scratch and read back to finish the layer.
  GuestScratch cursor(ctx, 16);
  guest_write32(cursor.addr, list);
  if (guest_read8(work + DuelMgrWork::question_kind) & kQuestionKindMask)
    game_nid(ctx, kNidDrawWindow, cursor.addr, work + DuelMgrWork::question);
  game_nid(ctx, kNidOverlays, cursor.addr);
  game_nid(ctx, kNidLayerDone, guest_read32(cursor.addr));
}

// --- natives: arguments in, list out ---

s32 sarg(const SwapCtx* ctx, int i) { return static_cast<s32>(swap_arg(ctx, i)); }

// Drawers that need the record pass the list on without one.
template <u32 (*Draw)(SwapCtx*, u32)>
void list_native(SwapCtx* ctx) {
  // Without a record, the list argument is returned unchanged.
  const u32 list = swap_arg(ctx, 0);
  swap_ret(ctx, duel_mgr_work() ? Draw(ctx, list) : list);
}
template <u32 (*Draw)(SwapCtx*, u32, s32, s32, s32)>
void row_native(SwapCtx* ctx) {
  const u32 list = swap_arg(ctx, 0);
  swap_ret(ctx, duel_mgr_work() ? Draw(ctx, list, sarg(ctx, 1), sarg(ctx, 2), sarg(ctx, 3)) : list);
}
template <u32 Page>
void list_page_native(SwapCtx* ctx) {
  const u32 list = swap_arg(ctx, 0);
  swap_ret(ctx, duel_mgr_work() ? draw_list_page(ctx, list, sarg(ctx, 1), Page) : list);
}

void native_draw_categories(SwapCtx* ctx) {
  const u32 list = swap_arg(ctx, 0);
  swap_ret(ctx, duel_mgr_work() ? duel_mgr_draw_categories(ctx, list, sarg(ctx, 1)) : list);
}
void native_draw_page_frame(SwapCtx* ctx) {
  // The frame and box natives need no record, only the sheet; they take the cell from their
  // arguments.
  u32 list = swap_arg(ctx, 0);
  const s32 x = sarg(ctx, 1);
  const Cell cells = {sarg(ctx, 2), sarg(ctx, 3)};
  if (bind(ctx, list, kResSheet)) list = frame_pieces(ctx, list, x, cells);
  swap_ret(ctx, list);
}
void native_draw_page_summary(SwapCtx* ctx) {
  const u32 list = swap_arg(ctx, 0);
  swap_ret(ctx, duel_mgr_work() ? duel_mgr_draw_page_summary(ctx, list, sarg(ctx, 1), swap_arg(ctx, 2)) : list);
}
void native_draw_box(SwapCtx* ctx) {
  u32 list = swap_arg(ctx, 0);
  const s32 x = sarg(ctx, 1), y = sarg(ctx, 2), w = sarg(ctx, 3), h = sarg(ctx, 4);
  const Cell cell = {sarg(ctx, 5), sarg(ctx, 6)};
  if (bind(ctx, list, kResSheet)) list = box_pieces(ctx, list, x, y, w, h, cell);
  swap_ret(ctx, list);
}
void native_draw_number(SwapCtx* ctx) {
  // pad is the seventh argument, and values are drawn whether or not a record exists.
  const u32 list = swap_arg(ctx, 0), pad = swap_arg(ctx, 6);
  swap_ret(ctx, duel_mgr_draw_number(ctx, list, sarg(ctx, 1), sarg(ctx, 2), sarg(ctx, 3), sarg(ctx, 4), sarg(ctx, 5), pad));
}
void native_page_arrow(SwapCtx* ctx) {
  // The sheet handle is the eighth argument and comes from the stack.
  const PageArrowArgs a = {sarg(ctx, 1), sarg(ctx, 2), swap_arg(ctx, 3), sarg(ctx, 4), swap_arg(ctx, 5), swap_arg(ctx, 6),
                           sarg(ctx, 7), swap_stack_arg(ctx, 0)};
  swap_ret(ctx, duel_draw_page_arrow(ctx, swap_arg(ctx, 0), a, kArrowSourceX));
}
void native_page_scroll_bar(SwapCtx* ctx) {
  const u32 list = swap_arg(ctx, 0);
  swap_ret(ctx, duel_mgr_work() ? duel_mgr_page_scroll_bar(ctx, list, sarg(ctx, 1), sarg(ctx, 2), sarg(ctx, 3), sarg(ctx, 4),
                                                           sarg(ctx, 5), sarg(ctx, 6))
                                : list);
}
void native_draw_fitted_text(SwapCtx* ctx) {
  // Sets no return value, matching the game's function, which writes into the caller's open batch.
  duel_mgr_draw_fitted_text(ctx, sarg(ctx, 0), sarg(ctx, 1), sarg(ctx, 2), swap_arg(ctx, 3), swap_arg(ctx, 4),
                            swap_arg(ctx, 5));
}
void native_draw_name_plate(SwapCtx* ctx) {
  const u32 list = swap_arg(ctx, 0);
  swap_ret(ctx, duel_mgr_work()
                    ? duel_mgr_draw_name_plate(ctx, list, sarg(ctx, 1), sarg(ctx, 2), swap_arg(ctx, 3), swap_arg(ctx, 4))
                    : list);
}
void native_draw_result_badge(SwapCtx* ctx) {
  const u32 list = swap_arg(ctx, 0);
  swap_ret(ctx, duel_mgr_work() ? duel_mgr_draw_result_badge(ctx, list, sarg(ctx, 1), sarg(ctx, 2), swap_arg(ctx, 3)) : list);
}

// All 24 swaps are registered as collected. DrawScreen, DrawCategories, the three page drawers,
// DrawPageFrame, DrawBox and PageArrow appear here only by offset, since nothing in this file
// calls them that way.
void swaps_init_duel_mgr_draw() {
  duel_mgr_register("libduel_mgr.DrawScreen", 0xC8C0, duel_mgr_draw_screen, true);
  duel_mgr_register("libduel_mgr.DrawBackground", kDrawBackground, list_native<duel_mgr_draw_background>, true);
  duel_mgr_register("libduel_mgr.DrawTitleBar", kDrawTitleBar, list_native<duel_mgr_draw_title_bar>, true);
  duel_mgr_register("libduel_mgr.DrawBanner", kDrawBanner, list_native<duel_mgr_draw_banner>, true);
  duel_mgr_register("libduel_mgr.DrawFooter", kDrawFooter, list_native<duel_mgr_draw_footer>, true);
  duel_mgr_register("libduel_mgr.DrawPages", kDrawPages, list_native<duel_mgr_draw_pages>, true);
  duel_mgr_register("libduel_mgr.DrawCategories", 0xE404, native_draw_categories, true);
  duel_mgr_register("libduel_mgr.DrawCategoryRow", kDrawCategoryRow, row_native<duel_mgr_draw_category_row>, true);
  duel_mgr_register("libduel_mgr.DrawDuelBonusPage", 0xEED4, list_page_native<1>, true);
  duel_mgr_register("libduel_mgr.DrawDuelBonusEntry", kDrawDuelBonusEntry, row_native<duel_mgr_draw_duel_bonus_entry>, true);
  duel_mgr_register("libduel_mgr.DrawHighScorePage", 0xF30C, list_page_native<2>, true);
  duel_mgr_register("libduel_mgr.DrawHighScoreEntry", kDrawHighScoreEntry, row_native<duel_mgr_draw_high_score_entry>, true);
  duel_mgr_register("libduel_mgr.DrawChallengePage", 0xF950, list_page_native<3>, true);
  duel_mgr_register("libduel_mgr.DrawChallengeEntry", kDrawChallengeEntry, row_native<duel_mgr_draw_challenge_entry>, true);
  duel_mgr_register("libduel_mgr.DrawOutcomePages", kDrawOutcomePages, list_native<duel_mgr_draw_outcome_pages>, true);
  duel_mgr_register("libduel_mgr.DrawPageFrame", 0x103CC, native_draw_page_frame, true);
  duel_mgr_register("libduel_mgr.DrawPageSummary", kDrawPageSummary, native_draw_page_summary, true);
  duel_mgr_register("libduel_mgr.DrawBox", 0x10B30, native_draw_box, true);
  duel_mgr_register("libduel_mgr.DrawNumber", kDrawNumber, native_draw_number, true);
  duel_mgr_register("libduel_mgr.PageArrow", 0x10F40, native_page_arrow, true);
  duel_mgr_register("libduel_mgr.PageScrollBar", kPageScrollBar, native_page_scroll_bar, true);
  duel_mgr_register("libduel_mgr.DrawFittedText", kDrawFittedText, native_draw_fitted_text, true);
  duel_mgr_register("libduel_mgr.DrawNamePlate", kDrawNamePlate, native_draw_name_plate, true);
  duel_mgr_register("libduel_mgr.DrawResultBadge", kDrawResultBadge, native_draw_result_badge, true);
}
HM_STARTUP(swaps_init_duel_mgr_draw);

}  // namespace

// --- shared with the duel-record screen ---

u32 duel_screen_clear(SwapCtx* ctx, u32 list, u32 colour) {
  // The clear colour comes first, then the three fixed states both screens share.
  list = game_nid(ctx, kNidClear, list, colour);
  list = game_nid(ctx, kNidStateA, list);
  list = game_nid(ctx, kNidStateB, list);
  return game_nid(ctx, kNidStateC, list, 23);
}

u32 duel_draw_sprite(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 sx, s32 sy, s32 w, s32 h, s32 dw, s32 dh) {
  // The size and stretch are set before the sprite call, which then takes position and source.
  list = game_nid(ctx, kNidSpriteSize, list, w, h, dw, dh);
  return game_nid(ctx, kNidSprite, list, x, y, 0, sx, sy);
}

// Alpha 0 at the period's start, 255 at its middle, back towards 0 at its end.
u32 duel_draw_page_arrow(SwapCtx* ctx, u32 list, const PageArrowArgs& a, s32 source_x) {
  list = game_nid(ctx, kNidSheet, list, a.sheet);
  // Each direction takes an 8-row band: 0 for up, 8 for down; the shadow is 48 rows lower.
  const s32 row = guest_mul(8, static_cast<s32>(a.direction));
  // The shadow is drawn opaque white, before and independent of the blinking arrow; visible 0
  // leaves just the shadow.
  if (a.shadow) {
    list = game_nid(ctx, kNidColour, list, kWhite);
    list = duel_draw_sprite(ctx, list, a.x, a.y, source_x, guest_add(48, row), 16, 8, 16, 8);
  }
  if (!a.visible) return list;
  const s32 half = guest_div(a.period, 2);
  const s32 p = guest_rem(a.phase, a.period);
  // Example: period 60 and phase 75 give p 15 and alpha 15 * 255 / 30 = 127. Phase 105 gives p 45
  // and alpha (60 - 45) * 255 / 30 = 127.
  const s32 alpha = p < half ? guest_div(guest_mul(p, 255), half)
                             : guest_div(guest_mul(guest_sub(a.period, p), 255), guest_sub(a.period, half));
  // The alpha is clamped to 0..255 and goes into the top byte of white.
  const u32 argb = static_cast<u32>(std::clamp(alpha, 0, 255)) << 24 | 0xFFFFFFu;
  list = game_nid(ctx, kNidColour, list, argb);
  return duel_draw_sprite(ctx, list, a.x, a.y, source_x, row, 16, 8, 16, 8);
}
