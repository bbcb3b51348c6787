// The field HUD's drawing: the primitives (a cell of a sprite sheet, a string
// of digits, a weekday name, a rotated sprite, the clock's hands) and the
// panels built from them (frame, calendar with date box and clocks, weekday
// box, badge icons, counters). Positions come from the HUD's slides.
//
// Texts reach the game in 1/64 pixel: x << 6 and (480 - x) << 6 are computed
// in 32 bits, so a NaN position gives -64 and 0x7840, an underflow 0 and 0x7800.
#include "swaps/field/field_hud.h"

namespace {

// Most of these imported calls take the current display list and return the list to keep drawing
// into, so every panel threads one list value from call to call and passes the final one back.
constexpr u32 kNidLayerCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B, kNidLanguage = 0x31454993;
constexpr u32 kNidColour = 0xCABEA834, kNidSheet = 0x9EA6989A, kNidSpriteSize = 0x8EA6B1E7, kNidSprite = 0xFDD168CA;
constexpr u32 kNidBlend = 0xE6E4401F, kNidSpriteMode = 0xF17C5C28, kNidFrameDraw = 0x14BFFB01, kNidHudMode = 0x1F190478;
constexpr u32 kNidTextOpen = 0xB8AD96EA, kNidTextAt = 0xB89D38DC, kNidTextClose = 0xA4AFF8E6;
constexpr u32 kNidTextSize = 0x942B03D0, kNidTextStyle = 0xC9D9E989, kNidTextColour = 0x60B55A50;
constexpr u32 kNidTextBox = 0x2A36F037, kNidMessage = 0xE58C0FDC;
constexpr u32 kNidVector = 0x295BF133, kNidIdentity = 0x29D1B9D5, kNidRotateZ = 0x73918516, kNidTransform = 0x89EE81BB;
constexpr u32 kNidReserve = 0xDCFC7586, kNidPrimitive = 0x97DD82F2;
constexpr u32 kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

// The module's own functions.
constexpr u32 kSpriteUnscaled = 0x9218, kSystemSprite = 0x8150, kProgressStage = 0x8F18;
// The module's drawing functions, reached through game_rel. The same offsets are the ones
// swaps_init_field_i registers, so each constant names both a call target and an entry.
constexpr u32 kDrawGlyph = 0x12118, kDrawNumberString = 0x121D8, kDrawWeekdaySprite = 0x122FC;
constexpr u32 kDrawRotatedSprite = 0x12478, kDrawClockHands = 0x12374, kPassList = 0xF0F4;
constexpr u32 kDrawHud = 0xE9F0, kDrawCalendar = 0xF238, kDrawCalendarEnglish = 0xF68C, kDrawDateBox = 0x101E4;
constexpr u32 kDrawClock = 0x10588, kDrawDigitalClock = 0x10378, kDrawWeekdayBox = 0x1076C;
constexpr u32 kDrawBadgeIcons = 0x11184, kDrawCounters = 0x115E8, kDrawDGroupA = 0x10A18, kDrawDGroupB = 0x10D68;

// Module image.
constexpr u32 kWeekdayBoxes = 0x35A54, kBoxGlyphs = 0x35A84, kBoxGlyphSlot = 0x35A8C;
// Badge records are 12 bytes each (see kBadgeSpriteSize), and badge positions are pairs of s32 at
// 8 bytes each. The emblem and bar entries each have a sprite record, a texture slot word and a
// position pair.
constexpr u32 kBadgeSprites = 0x35AB0, kBadgePositions = 0x35AD4;
constexpr u32 kEmblemSprite = 0x35AEC, kEmblemSlot = 0x35AF4, kBarSprite = 0x35AF8, kBarSlot = 0x35B00;
constexpr u32 kEmblemPosition = 0x35B04, kBarPosition = 0x35B0C, kNamePosition = 0x35B14;
// Day suffixes and month names are 12-byte records, each read as an s16 rect. A suffix is picked
// by the day's last digit, so the first suffix used sits 12 bytes in. Month 5 takes the first
// month record.
constexpr u32 kDaySuffixes = 0x35B40, kDaySuffixOther = 0x35B70, kMonthNames = 0x35B7C;
// The sibling disc's format texts, moved to this base: every HUD number, then the minutes.
constexpr u32 kNumberFormat = 0x091FE074, kMinuteFormat = 0x091FE078;

// The counter rows (number position, label position, icon source) as the
// sibling disc's guest addresses, moved to this base when used.
struct CounterRow {
  // number and label each point at an s32 (x, y) pair that badge_x and badge_y read. icon points
  // at two words, the u and v of a 13 x 13 icon.
  u32 number, label, icon;
};
// One row per word of Hud::counters, in the same order.
constexpr CounterRow kCounterRows[] = {
    {0x091FA11C, 0x091FA124, 0x091FA1B8}, {0x091FA12C, 0x091FA134, 0x091FA1C0}, {0x091FA13C, 0x091FA144, 0x091FA1C8}};

// Calendars by language; any other language draws the English one.
constexpr u32 kCalendars[] = {0xF3AC, kDrawCalendarEnglish, 0xF954, 0xFBA4, 0xFD9C, 0xFF94};

// The third TextAt argument is the room right of the text, so (480 - x) << 6. For example, x = 100
// gives 6400, 6400 and 24320.
constexpr u32 kScreenRight = 480;

// The values FieldHudBlink::target is compared against in target_hidden.
enum BlinkTarget : u32 {
  kTargetFrame = 0, kTargetMonthDay = 1, kTargetDateWeekday = 2, kTargetClock = 3, kTargetDigitalClock = 4,
  kTargetWeekdayBox = 5, kTargetDGroup = 6
};

u32 hud(const SwapCtx* ctx, u32 field) { return field_addr<FieldHud>(ctx, field); }
u32 hud_word(const SwapCtx* ctx, u32 field) { return guest_read32(hud(ctx, field)); }
// Slot k is the word at textures + 4k. StartHud fills slots 0 to 2 from system sprites 0, 1 and
// 19.
u32 texture(const SwapCtx* ctx, u32 slot) { return guest_read32(hud(ctx, Hud::textures) + 4u * slot); }
u32 slide_state(const SwapCtx* ctx, u32 slide) { return hud_word(ctx, slide + FieldSlide::state); }
float slide_x(const SwapCtx* ctx, u32 slide) { return guest_read_float(hud(ctx, slide + FieldSlide::x)); }
float slide_y(const SwapCtx* ctx, u32 slide) { return guest_read_float(hud(ctx, slide + FieldSlide::y)); }
// The value behind one of FieldArguments' pointers, and the pointer itself.
u32 argument_ptr(const SwapCtx* ctx, u32 field) { return guest_read32(field_addr<FieldArguments>(ctx, field)); }
// field_read_through yields 0 for a null pointer, so a missing argument draws as 0 wherever it is
// used without an argument_ptr check.
s32 argument_value(const SwapCtx* ctx, u32 field) {
  return static_cast<s32>(field_read_through(argument_ptr(ctx, field), 0));
}
// Reads from the module image at an offset moved by swap_mod. image_s16 sign-extends the value.
s32 image_s16(const SwapCtx* ctx, u32 offset) { return guest_read_s16(swap_mod(ctx, offset)); }
s32 image_s32(const SwapCtx* ctx, u32 offset) { return guest_read_s32(swap_mod(ctx, offset)); }
float image_float_s32(const SwapCtx* ctx, u32 offset) { return static_cast<float>(image_s32(ctx, offset)); }

// field_update_hud writes 1 to the word named on during the first hidden ticks of each period. So
// true here means the blink is enabled, aims at this target, and is in its off phase.
bool target_hidden(const SwapCtx* ctx, u32 target) {
  const u32 blink = hud(ctx, Hud::blink);
  return guest_read32(blink + FieldHudBlink::enabled) && guest_read32(blink + FieldHudBlink::on) &&
         guest_read32(blink + FieldHudBlink::target) == target;
}

// A 1/64-pixel text coordinate in 32 bits.
u32 text_unit(s32 v) { return guest_sll(static_cast<u32>(v), 6); }

// Opaque white, then the default blending.
u32 white_and_blend(SwapCtx* ctx, u32 list) { return game_nid(ctx, kNidBlend, game_nid(ctx, kNidColour, list, kWhite), 0, 0); }

// --- helpers the panels call directly ---

struct Rect {
  // u and v are the cell's origin on the texture sheet. width and height are its size in pixels.
  s32 u, v, width, height;
};
// An image record laid out as four s16 values: u at +0, v at +2, width at +4, height at +6.
Rect image_rect(const SwapCtx* ctx, u32 offset) {
  return {image_s16(ctx, offset), image_s16(ctx, offset + 2), image_s16(ctx, offset + 4), image_s16(ctx, offset + 6)};
}

// Selects, as the current sheet, the texture StartHud stored in the given slot.
u32 field_set_hud_texture(SwapCtx* ctx, u32 list, u32 slot) { return game_nid(ctx, kNidSheet, list, texture(ctx, slot)); }

// Positions are truncated to integers by field_float_to_int before the call, so a fractional slide
// position loses its fraction.
u32 field_draw_hud_sprite(SwapCtx* ctx, u32 list, float x, float y, Rect r) {
  return game_rel(ctx, kSpriteUnscaled, list, field_float_to_int(x), field_float_to_int(y), r.u, r.v, r.width, r.height,
                  0);
}

// Three digits, hundreds at +0, tens at +12, units at +24, each as its own
// one-character text; leading zeros are drawn and values above 999 show 999.
u32 field_draw_counter_value(SwapCtx* ctx, u32 list, s32 value, u32 pair, float x_offset) {
  // Values are clamped to 999, so 1234 draws as 999. Callers pass only counters that are 0 or
  // more, because draw_counter_rows skips negative ones.
  u32 digits = static_cast<u32>(value > 999 ? 999 : value);
  // Units come first because each pass takes digits % 10 and then divides. For 47, '7' goes at
  // +24, '4' at +12 and '0' at +0.
  for (s32 n : {24, 12, 0}) {
    GuestScratch text(ctx, 16);
    // A one-character UTF-16 string: 48 + d is the digit character, followed by a 0 terminator.
    guest_write16(text.addr, static_cast<u16>(48 + digits % 10));
    guest_write16(text.addr + 2, 0);
    game_nid(ctx, kNidTextOpen, list);
    // The row's x plus the badge slide's x plus the digit's place, plus the wide-mode shift of 15
    // when it is given.
    float x = (static_cast<float>(guest_read_s32(pair)) + slide_x(ctx, Hud::badge_slide)) + static_cast<float>(n);
    if (x_offset != 0.0f) x = x + x_offset;
    const s32 xi = field_float_to_int(x);
    const float y = static_cast<float>(guest_read_s32(pair + 4)) + slide_y(ctx, Hud::badge_slide);
    // x, y and the room to the screen's right edge, all in 1/64 pixel.
    game_nid(ctx, kNidTextAt, text_unit(xi), text_unit(field_float_to_int(y)), text_unit(guest_sub(kScreenRight, xi)),
             text.addr);
    // TextClose returns the list, and the next digit continues from it.
    list = game_nid(ctx, kNidTextClose);
    digits /= 10;
  }
  return list;
}

// glyph is one character cell, whose width sets the advance. spacing is added to each advance, so
// -1 packs glyphs one pixel tighter.
struct TextStyle {
  Rect glyph;
  s32 spacing;
  u32 sheet;  // 0: the sheet selected already
};

// The value is formatted with sprintf into a 256-byte scratch text, using a format moved to this
// base by field_sibling. Glyph height and spacing go to DrawNumberString as its two stack words,
// and scale 1.0 as its float argument.
u32 field_draw_formatted_text(SwapCtx* ctx, u32 list, u32 format, s32 value, float x, float y, TextStyle style) {
  GuestScratch text(ctx, 256);
  game_import(ctx, "sprintf", text.addr, field_sibling(ctx, format), value);
  if (style.sheet) list = game_nid(ctx, kNidSheet, list, style.sheet);
  GuestScratch stack_args(ctx, 16);
  guest_write32(stack_args.addr, static_cast<u32>(style.glyph.height));
  guest_write32(stack_args.addr + 4, static_cast<u32>(style.spacing));
  game_fargs(ctx, {1.0f});
  // The 0 is DrawNumberString's z argument.
  return game_rel(ctx, kDrawNumberString, list, text.addr, field_float_to_int(x), field_float_to_int(y), 0,
                  style.glyph.u, style.glyph.v, style.glyph.width);
}

// --- primitives ---

void field_draw_glyph(SwapCtx* ctx) {
  u32 list = swap_arg(ctx, 0);
  const u32 x = swap_arg(ctx, 1), y = swap_arg(ctx, 2), z = swap_arg(ctx, 3), u = swap_arg(ctx, 4), v = swap_arg(ctx, 5);
  const s32 width = swap_arg(ctx, 6), height = swap_arg(ctx, 7);
  // The cell index arrives as the first stack word and the scale as the first float argument.
  const s32 cell = static_cast<s32>(swap_stack_arg(ctx, 0));
  const float scale = swap_farg(ctx, 0);
  // The source size stays width by height, while the drawn size is scaled and truncated. With
  // width 12 and scale 1.5, the drawn width is 18.
  list = game_nid(ctx, kNidSpriteSize, list, width, height, field_float_to_int(static_cast<float>(width) * scale),
                  field_float_to_int(static_cast<float>(height) * scale));
  // Cells sit side by side in one row, so u moves right by width * cell. Cell 7 of 12-pixel glyphs
  // starts at u + 84.
  swap_ret(ctx, game_nid(ctx, kNidSprite, list, x, y, z, guest_add(static_cast<s32>(u), guest_mul(width, cell)), v));
}

// Right to left; each cell index goes to DrawGlyph on the stack.
void field_draw_number_string(SwapCtx* ctx) {
  // The string ends at x and grows leftward. For "42" with width 12, spacing -1 and scale 1.0, the
  // step is 11, so '2' is drawn at 100 and '4' at 89.
  u32 list = swap_arg(ctx, 0);
  const u32 s = swap_arg(ctx, 1);
  const s32 x = swap_arg(ctx, 2);
  const u32 y = swap_arg(ctx, 3), z = swap_arg(ctx, 4), u = swap_arg(ctx, 5), v = swap_arg(ctx, 6);
  const s32 width = swap_arg(ctx, 7);
  const u32 height = swap_stack_arg(ctx, 0);
  const s32 spacing = static_cast<s32>(swap_stack_arg(ctx, 1));
  const float scale = swap_farg(ctx, 0);
  // An empty string returns the list untouched without drawing.
  const s32 count = static_cast<s32>(game_import(ctx, "strlen", s));
  if (count <= 0) return swap_ret(ctx, list);
  const float step = static_cast<float>(width) * scale + static_cast<float>(spacing);
  for (s32 i = 0; i < count; ++i) {
    GuestScratch cell(ctx, 16);
    // Each character minus 48 becomes the cell index, so '5' is cell 5. The character is read as
    // signed.
    guest_write32(cell.addr, static_cast<u32>(guest_read_s8(s + static_cast<u32>(count - 1 - i)) - 48));
    game_fargs(ctx, {scale});
    // The position is computed in float and truncated for each glyph, not accumulated.
    const s32 xi = field_float_to_int(static_cast<float>(x) - static_cast<float>(i) * step);
    list = game_rel(ctx, kDrawGlyph, list, xi, y, z, u, v, width, height);
  }
  swap_ret(ctx, list);
}

// Cells of 64 x 16: 0-3 in the first row, 4-6 in the second; any other index
// (negative ones included) takes its cell origin from t2 (u) and t1 (v).
void field_draw_weekday_sprite(SwapCtx* ctx) {
  const u32 list = swap_arg(ctx, 0), index = swap_arg(ctx, 1), x = swap_arg(ctx, 2), y = swap_arg(ctx, 3);
  const u32 z = swap_arg(ctx, 4), other_v = swap_arg(ctx, 5), other_u = swap_arg(ctx, 6);
  u32 u = 0, v = 0, cell = index;
  // Indexes 4 to 6 move to the second row. Index 5 becomes cell 1 at v 16, so u is 64. Indexes of
  // 7 or more keep the index as the cell, so u becomes other_u + 64 * index.
  if (index >= 4 && index <= 6) {
    v = 16;
    cell = index - 4;
  } else if (index >= 7) {
    u = other_u;
    v = other_v;
  }
  // The cell is passed as DrawGlyph's stack word, with scale 1.0, and the glyph size is fixed at
  // 64 x 16.
  GuestScratch stack_args(ctx, 16);
  guest_write32(stack_args.addr, cell);
  game_fargs(ctx, {1.0f});
  swap_ret(ctx, game_rel(ctx, kDrawGlyph, list, x, y, z, u, v, 64, 16));
}

// The rotated sprite's 160 bytes on the stack: the list word, a matrix and the four corners.
constexpr u32 kRotListWord = 0, kRotMatrix = 16, kRotCorners = 64, kCornerSize = 12;
// Corner k has x = width when bit 0 is set and y = height when bit 1 is set. The strip visits
// (w,h), (w,0), (0,h), (0,0).
constexpr u32 kVertexOrder[] = {3, 1, 2, 0};
constexpr u32 kVertexType = 0x80011E, kTriangleStrip = 4;

// The angle comes as the first float argument and goes to RotateZ unchanged. DrawClockHands passes
// it in radians.
void field_draw_rotated_sprite(SwapCtx* ctx) {
  const u32 list = swap_arg(ctx, 0);
  const s32 x = swap_arg(ctx, 1), y = swap_arg(ctx, 2);
  const u32 z = swap_arg(ctx, 3), u = swap_arg(ctx, 4), v = swap_arg(ctx, 5);
  const s32 width = swap_arg(ctx, 6), height = swap_arg(ctx, 7);
  const float angle = swap_farg(ctx, 0);
  GuestScratch block(ctx, 160);
  // Reserve takes the address of this word, so the list is always read back from the block after
  // that call rather than taken from the argument.
  guest_write32(block.addr + kRotListWord, list);
  const u32 matrix = block.addr + kRotMatrix;
  auto corner = [&](u32 k) { return block.addr + kRotCorners + kCornerSize * k; };
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Corners are relative to the sprite's top-left and built as vectors with z = 0.
  const float corners[4][2] = {{0.0f, 0.0f}, {w, 0.0f}, {0.0f, h}, {w, h}};
  for (u32 k = 0; k < 4; ++k) {
    game_fargs(ctx, {corners[k][0], corners[k][1], 0.0f});
    game_nid(ctx, kNidVector, corner(k));
  }
  game_nid(ctx, kNidIdentity, matrix);
  game_fargs(ctx, {angle});
  game_nid(ctx, kNidRotateZ, matrix, matrix);
  const float cx = w * 0.5f, cy = h * 0.5f;
  auto move = [&](float dx, float dy) {
    for (u32 k = 0; k < 4; ++k) {
      guest_write_float(corner(k), guest_read_float(corner(k)) + dx);
      guest_write_float(corner(k) + 4, guest_read_float(corner(k) + 4) + dy);
    }
  };
  // Rotating about the centre means shifting by half the size, transforming, and shifting back. A
  // 3 x 39 hand turns about (1.5, 19.5).
  move(-cx, -cy);
  for (u32 k = 0; k < 4; ++k) game_nid(ctx, kNidTransform, corner(k), matrix, corner(k));
  move(cx, cy);
  // 64 bytes hold the four 16-byte vertices.
  const u32 vertices = game_nid(ctx, kNidReserve, block.addr + kRotListWord, 64);
  if (vertices == 0) {  // no room left in the list: draw nothing rather than write at address 0
    swap_ret(ctx, guest_read32(block.addr + kRotListWord));
    return;
  }
  for (u32 i = 0; i < 4; ++i) {
    // Each vertex stores u16 u and v at +0 and +2, a u32 colour at +4, and u16 x, y and z at +8,
    // +10 and +12. Texture coordinates take the source corner matching the rotated screen corner,
    // which is offset by (x, y) and truncated.
    const u32 k = kVertexOrder[i], at = vertices + 16 * i;
    guest_write16(at, static_cast<u16>(u + (k & 1 ? static_cast<u32>(width) : 0)));
    guest_write16(at + 2, static_cast<u16>(v + (k & 2 ? static_cast<u32>(height) : 0)));
    guest_write32(at + 4, kWhite);
    guest_write16(at + 8, static_cast<u16>(field_float_to_int(guest_read_float(corner(k)) + static_cast<float>(x))));
    guest_write16(at + 10, static_cast<u16>(field_float_to_int(guest_read_float(corner(k) + 4) + static_cast<float>(y))));
    guest_write16(at + 12, static_cast<u16>(z));
  }
  game_nid(ctx, 0x4F22C9AA, 2);
  game_nid(ctx, 0xF2BD0694, 0);
  game_nid(ctx, 0x9EFDC9B9, 0);
  // Blending and sprite mode are switched to 1, 1 for the strip, then back to 0, 0 before the list
  // is returned, so later panels draw in the default modes.
  u32 out = game_nid(ctx, kNidBlend, guest_read32(block.addr + kRotListWord), 1, 1);
  out = game_nid(ctx, kNidSpriteMode, out, 1, 1);
  out = game_nid(ctx, kNidPrimitive, out, kTriangleStrip, kVertexType, 4, 0, vertices);
  game_nid(ctx, 0xF8CDBCAB);
  out = game_nid(ctx, kNidBlend, out, 0, 0);
  swap_ret(ctx, game_nid(ctx, kNidSpriteMode, out, 0, 0));
}

// Minute hand, then hour hand; angles in single precision in the game's order.
void field_draw_clock_hands(SwapCtx* ctx) {
  u32 list = swap_arg(ctx, 0);
  const u32 x = swap_arg(ctx, 1), y = swap_arg(ctx, 2), z = swap_arg(ctx, 3);
  const s32 hour = swap_arg(ctx, 4), minute = swap_arg(ctx, 5);
  constexpr float kPi = 3.1415927f;
  // Degrees first. The hour hand adds a twelfth of the minute angle, so it creeps between hours.
  // At 3:30 the minute hand is at 180° and the hour hand at 105°.
  const float m = static_cast<float>(minute) / 60.0f * 360.0f;
  game_fargs(ctx, {kPi * m / 180.0f});
  // Both hands are 3 x 39 cells at v 32, the minute hand at u 248 and the hour hand at u 252, and
  // both turn about the same (x, y).
  list = game_rel(ctx, kDrawRotatedSprite, list, x, y, z, 248, 32, 3, 39);
  game_fargs(ctx, {(static_cast<float>(hour) / 12.0f * 360.0f + m / 12.0f) * kPi / 180.0f});
  swap_ret(ctx, game_rel(ctx, kDrawRotatedSprite, list, x, y, z, 252, 32, 3, 39));
}

// --- panels ---

void field_draw_hud(SwapCtx* ctx) {
  // Nothing is drawn while Hud::active is 0, which StartHud sets to 1.
  if (!hud_word(ctx, Hud::active)) return;
  // FrameDraw takes the list word's address, so the list goes through this block and is read back
  // afterwards.
  GuestScratch block(ctx, 16);
  // Each call up to the white colour sets up the layer's state with fixed values and returns the
  // list to continue with.
  u32 list = game_nid(ctx, kNidLayerCursor, 3);
  list = game_nid(ctx, 0x5CBB9E43, list, 0, 2, 3);
  list = game_nid(ctx, 0xF462EE6E, list, 4);
  list = game_nid(ctx, 0xC8DF61CD, list, 6, 0, 255);
  list = game_nid(ctx, 0xF462EE6E, list, 0);
  list = game_nid(ctx, 0x4175E3DB, list, 1);
  list = game_nid(ctx, 0xF462EE6E, list, 9);
  list = game_nid(ctx, 0x572A577B, list, 3);
  list = game_nid(ctx, 0x09794DF0, list, 0, 1);
  list = game_nid(ctx, kNidSpriteMode, list, 0, 0);
  list = game_nid(ctx, kNidColour, list, kWhite);
  game_nid(ctx, 0xC792FA38, 0, 0);
  if (!target_hidden(ctx, kTargetFrame)) {
    guest_write32(block.addr, list);
    game_nid(ctx, kNidFrameDraw, block.addr, hud(ctx, Hud::frame));
    list = guest_read32(block.addr);
  }
  // The registered PassList returns its argument, so the list passes through unchanged.
  list = game_rel(ctx, kPassList, list);
  list = game_rel(ctx, kDrawCalendar, list);
  // ProgressStage is asked separately for each branch. Stage 1 or below draws the weekday box, and
  // stage 2 or above draws both D groups, each unless its blink is in its off phase.
  if (static_cast<s32>(game_rel(ctx, kProgressStage)) <= 1 && !target_hidden(ctx, kTargetWeekdayBox))
    list = game_rel(ctx, kDrawWeekdayBox, list);
  if (static_cast<s32>(game_rel(ctx, kProgressStage)) > 1 && !target_hidden(ctx, kTargetDGroup)) {
    list = game_rel(ctx, kDrawDGroupA, list);
    list = game_rel(ctx, kDrawDGroupB, list);
  }
  list = game_rel(ctx, kDrawBadgeIcons, list);
  list = game_rel(ctx, kDrawCounters, list);
  swap_ret(ctx, game_nid(ctx, kNidLayerDone, list));
}

void field_draw_calendar(SwapCtx* ctx) {
  u32 list = swap_arg(ctx, 0);
  // A hidden date slide skips the calendar and both clocks.
  if (slide_state(ctx, Hud::date_slide) == kSlideHidden) return swap_ret(ctx, list);
  const u32 language = game_nid(ctx, kNidLanguage);
  // The language indexes kCalendars, and any value from 6 up falls back to the English calendar.
  list = game_rel(ctx, language < std::size(kCalendars) ? kCalendars[language] : kDrawCalendarEnglish, list);
  // The unsigned subtraction is at most 1 only for stages 2 and 3. Those stages draw no clocks,
  // while stage 0 wraps to a large value and keeps them.
  if (game_rel(ctx, kProgressStage) - 2u <= 1u) return swap_ret(ctx, list);
  // When the analogue clock is blinking off, the digital clock is drawn regardless of its own
  // target. Otherwise the digital clock is drawn unless its own target is off.
  if (!target_hidden(ctx, kTargetClock)) {
    list = game_rel(ctx, kDrawClock, list);
    if (target_hidden(ctx, kTargetDigitalClock)) return swap_ret(ctx, list);
  }
  swap_ret(ctx, game_rel(ctx, kDrawDigitalClock, list));
}

// The suffix of a day: "st", "nd", "rd" for last digits 1 to 3 except 11 to 13, else "th".
u32 day_suffix_record(s32 day) {
  // guest_rem gives the last digit. Day 22 takes the "nd" record, 12 takes the other suffix, and
  // 20 has last digit 0, so it also takes the other suffix.
  const s32 last = guest_rem(day, 10);
  if ((day >= 11 && day <= 13) || last < 1 || last > 3) return kDaySuffixOther;
  return kDaySuffixes + 12u * static_cast<u32>(last);
}

// A null month pointer reads as month 0.
void field_draw_calendar_english(SwapCtx* ctx) {
  u32 list = swap_arg(ctx, 0);
  const u32 month = static_cast<u32>(argument_value(ctx, FieldArguments::month));
  list = white_and_blend(ctx, list);
  // English places the box at -20, the strip at 18 and the weekday name at 24 from the date
  // slide's x.
  list = game_rel(ctx, kDrawDateBox, list, -20, 18, 24);
  if (!target_hidden(ctx, kTargetMonthDay)) {
    const float dx = slide_x(ctx, Hud::date_slide), dy = slide_y(ctx, Hud::date_slide);
    list = game_nid(ctx, kNidSheet, list, texture(ctx, 1));
    // Month 7 reads the record 24 bytes past kMonthNames.
    list = field_draw_hud_sprite(ctx, list, 31.0f + dx, 3.0f + dy, image_rect(ctx, kMonthNames + 12u * (month - 5u)));
    // The day number and its suffix are drawn only when the day pointer is set.
    if (argument_ptr(ctx, FieldArguments::day)) {
      const s32 day = argument_value(ctx, FieldArguments::day);
      // The day's digits end at dx - 3 and grow leftward as 16 x 16 cells from (0, 32), 4 pixels
      // tighter. Sheet 0 keeps texture slot 1 selected.
      list = field_draw_formatted_text(ctx, list, kNumberFormat, day, dx - 3.0f, (3.0f + dy) - 1.0f,
                                       {{0, 32, 16, 16}, -4, 0});
      list = field_draw_hud_sprite(ctx, list, 11.0f + dx, 3.0f + dy, image_rect(ctx, day_suffix_record(day)));
    }
  }
  swap_ret(ctx, list);
}

void field_draw_date_box(SwapCtx* ctx) {
  u32 list = swap_arg(ctx, 0);
  const s32 box_x = swap_arg(ctx, 1), strip_x = swap_arg(ctx, 2), name_x = swap_arg(ctx, 3);
  const float dx = slide_x(ctx, Hud::date_slide), dy = slide_y(ctx, Hud::date_slide);
  list = game_nid(ctx, kNidSheet, list, texture(ctx, 0));
  // Both pieces come from texture slot 0: the 192 x 22 box from (0, 88), and the 164 x 18 strip
  // from (28, 110) drawn 21 pixels lower.
  list = field_draw_hud_sprite(ctx, list, static_cast<float>(box_x) + dx, dy, {0, 88, 192, 22});
  list = field_draw_hud_sprite(ctx, list, static_cast<float>(strip_x) + dx, 21.0f + dy, {28, 110, 164, 18});
  // The weekday sprite is drawn when its pointer is set and its blink is not off. z and both
  // other-cell origins are passed as 0.
  if (!target_hidden(ctx, kTargetDateWeekday) && argument_ptr(ctx, FieldArguments::weekday)) {
    list = game_nid(ctx, kNidSheet, list, texture(ctx, 1));
    list = game_rel(ctx, kDrawWeekdaySprite, list, argument_value(ctx, FieldArguments::weekday),
                    field_float_to_int(dx + static_cast<float>(name_x)), field_float_to_int(22.0f + dy), 0, 0, 0, 0);
  }
  swap_ret(ctx, list);
}

// Null hour and minute pointers read as 0.
void field_draw_clock(SwapCtx* ctx) {
  // A 42 x 42 face from (0, 32) at (79, 0) past the date slide, with the hands' top-left at (97,
  // 1).
  u32 list = white_and_blend(ctx, swap_arg(ctx, 0));
  const float dx = slide_x(ctx, Hud::date_slide), dy = slide_y(ctx, Hud::date_slide);
  list = game_nid(ctx, kNidSheet, list, texture(ctx, 0));
  list = field_draw_hud_sprite(ctx, list, 79.0f + dx, dy, {0, 32, 42, 42});
  swap_ret(ctx, game_rel(ctx, kDrawClockHands, list, field_float_to_int(97.0f + dx), field_float_to_int(1.0f + dy), 0,
                         argument_value(ctx, FieldArguments::hour), argument_value(ctx, FieldArguments::minute)));
}

void field_draw_digital_clock(SwapCtx* ctx) {
  u32 list = swap_arg(ctx, 0);
  // HudMode 1 moves the colon and the hours 24 pixels left. Any other mode uses the wide places.
  const bool narrow = game_nid(ctx, kNidHudMode) == 1;
  list = game_nid(ctx, kNidSheet, list, texture(ctx, 0));
  const float dx = slide_x(ctx, Hud::date_slide), dy = slide_y(ctx, Hud::date_slide);
  list = field_draw_hud_sprite(ctx, list, (narrow ? 66.0f : 90.0f) + dx, 40.0f + dy, {81, 0, 6, 16});
  const float x0 = narrow ? 54.0f : 78.0f;
  // Digits are 12 x 16 cells from (87, 0), 1 pixel tighter. The colon is the 6 x 16 cell at (81,
  // 0).
  const TextStyle digits{{87, 0, 12, 16}, -1, 0};
  if (argument_ptr(ctx, FieldArguments::hour))
    list = field_draw_formatted_text(ctx, list, kNumberFormat, argument_value(ctx, FieldArguments::hour), dx + x0,
                                     40.0f + dy, digits);
  // Minutes end 30 pixels right of the hours' last glyph, after the colon. Each part is drawn only
  // when its pointer is set.
  if (argument_ptr(ctx, FieldArguments::minute))
    list = field_draw_formatted_text(ctx, list, kMinuteFormat, argument_value(ctx, FieldArguments::minute),
                                     dx + x0 + 30.0f, 40.0f + dy, digits);
  swap_ret(ctx, list);
}

// The box's sprite and number place come per language (8 bytes each).
void field_draw_weekday_box(SwapCtx* ctx) {
  u32 list = swap_arg(ctx, 0);
  if (slide_state(ctx, Hud::weekday_slide) == kSlideHidden) return swap_ret(ctx, list);
  list = white_and_blend(ctx, list);
  list = game_nid(ctx, kNidSheet, list, texture(ctx, 1));
  // Record bytes, by offset: 0 and 1 are the box's s8 offset; 2 to 5 are the u8 u, v, width and
  // height; 6 and 7 are the number's s8 offset.
  const u32 r = swap_mod(ctx, kWeekdayBoxes + 8u * game_nid(ctx, kNidLanguage));
  const float wx = slide_x(ctx, Hud::weekday_slide), wy = slide_y(ctx, Hud::weekday_slide);
  list = field_draw_hud_sprite(ctx, list, static_cast<float>(guest_read_s8(r)) + wx,
                               static_cast<float>(guest_read_s8(r + 1)) + wy,
                               {guest_read8(r + 2), guest_read8(r + 3), guest_read8(r + 4), guest_read8(r + 5)});
  if (argument_ptr(ctx, FieldArguments::box_number))
    list = field_draw_formatted_text(
        ctx, list, kNumberFormat, argument_value(ctx, FieldArguments::box_number),
        static_cast<float>(guest_read_s8(r + 6)) + wx, static_cast<float>(guest_read_s8(r + 7)) + wy,
        {image_rect(ctx, kBoxGlyphs), -1, texture(ctx, static_cast<u32>(image_s32(ctx, kBoxGlyphSlot)))});
  swap_ret(ctx, list);
}

// Badge sprite k: s16 u, v, width, height and an s32 texture slot; its position an s32 pair.
constexpr u32 kBadgeSpriteSize = 12;

// Record k has the rect at +0 and the texture slot at +8. Badge icons move with the counters
// slide, not the badge slide.
u32 draw_badge_icon(SwapCtx* ctx, u32 list, u32 k) {
  const u32 rec = kBadgeSprites + kBadgeSpriteSize * k, pos = kBadgePositions + 8 * k;
  list = field_set_hud_texture(ctx, list, static_cast<u32>(image_s32(ctx, rec + 8)));
  return field_draw_hud_sprite(ctx, list, image_float_s32(ctx, pos) + slide_x(ctx, Hud::counters_slide),
                               image_float_s32(ctx, pos + 4) + slide_y(ctx, Hud::counters_slide), image_rect(ctx, rec));
}

// A hidden counters slide draws no icons.
void field_draw_badge_icons(SwapCtx* ctx) {
  u32 list = swap_arg(ctx, 0);
  if (slide_state(ctx, Hud::counters_slide) == kSlideHidden) return swap_ret(ctx, list);
  list = white_and_blend(ctx, list);
  list = draw_badge_icon(ctx, list, 0);
  const bool number_hidden = hud_word(ctx, Hud::badge_number_hidden) != 0;
  const bool has_number = argument_ptr(ctx, FieldArguments::badge_number) != 0;
  // Icon 1 is dropped when the number is hidden, or when a number pointer is set and its value is
  // 0 or less. With no pointer, icon 1 is drawn without a number.
  if (!number_hidden && !(has_number && argument_value(ctx, FieldArguments::badge_number) <= 0))
    list = draw_badge_icon(ctx, list, 1);
  // The number text uses record 2's cell and sheet and position pair 2. It needs a set pointer and
  // a value of at least 1, so a value of 3 draws icon 1 and "3".
  if (!number_hidden && has_number && argument_value(ctx, FieldArguments::badge_number) >= 1) {
    const u32 rec = kBadgeSprites + 2 * kBadgeSpriteSize, pos = kBadgePositions + 16;
    list = field_draw_formatted_text(ctx, list, kNumberFormat, argument_value(ctx, FieldArguments::badge_number),
                                     image_float_s32(ctx, pos) + slide_x(ctx, Hud::counters_slide),
                                     image_float_s32(ctx, pos + 4) + slide_y(ctx, Hud::counters_slide),
                                     {image_rect(ctx, rec), -1, texture(ctx, static_cast<u32>(image_s32(ctx, rec + 8)))});
  }
  swap_ret(ctx, list);
}

// The pair is an s32 (x, y) in guest memory, offset by the badge slide's position.
float badge_x(const SwapCtx* ctx, u32 pair) {
  return static_cast<float>(guest_read_s32(pair)) + slide_x(ctx, Hud::badge_slide);
}
float badge_y(const SwapCtx* ctx, u32 pair) {
  return static_cast<float>(guest_read_s32(pair + 4)) + slide_y(ctx, Hud::badge_slide);
}

// The name goes in a 150-pixel-wide box, 9600 in 1/64 pixel. The text is left open, and
// field_draw_counters closes it.
void draw_name_text(SwapCtx* ctx, u32 list, u32 name) {
  const u32 pos = swap_mod(ctx, kNamePosition);
  game_nid(ctx, kNidTextOpen, list);
  game_nid(ctx, kNidTextBox, text_unit(field_float_to_int(badge_x(ctx, pos))),
           text_unit(field_float_to_int(badge_y(ctx, pos))), 150 * 64, name);
}

// Wide mode: numbers and icons; plain mode: numbers and the labels' texts.
u32 draw_counter_rows(SwapCtx* ctx, u32 list, const s32 (&counters)[3]) {
  // Any nonzero HudMode counts as wide here, unlike the digital clock, which tests for exactly 1.
  const bool wide = game_nid(ctx, kNidHudMode) != 0;
  // A negative counter hides its whole row: number, icon and label.
  for (u32 j = 0; j < 3; ++j)
    if (counters[j] >= 0)
      list = field_draw_counter_value(ctx, list, counters[j], field_sibling(ctx, kCounterRows[j].number),
                                      wide ? 15.0f : 0.0f);
  // Wide rows draw 13 x 13 icons from slot 2 in white, 1 pixel below the number's position.
  if (wide) list = white_and_blend(ctx, game_nid(ctx, kNidSheet, list, texture(ctx, 2)));
  for (u32 i = 0; i < 3; ++i) {
    if (counters[i] < 0) continue;
    const CounterRow& row = kCounterRows[i];
    if (wide) {
      const u32 pos = field_sibling(ctx, row.number), icon = field_sibling(ctx, row.icon);
      list = game_rel(ctx, kSpriteUnscaled, list, field_float_to_int(badge_x(ctx, pos)),
                      field_float_to_int(badge_y(ctx, pos) + 1.0f), guest_read32(icon), guest_read32(icon + 4), 13,
                      13, 0);
      continue;
    }
    game_nid(ctx, kNidTextOpen, list);
    // The label texts are messages 15, 16 and 17 of system sprite 5, one per row.
    const u32 label = game_nid(ctx, kNidMessage, game_rel(ctx, kSystemSprite, 5), i + 15);
    const u32 pos = field_sibling(ctx, row.label);
    const s32 x = field_float_to_int(badge_x(ctx, pos));
    game_nid(ctx, kNidTextAt, text_unit(x), text_unit(field_float_to_int(badge_y(ctx, pos))),
             text_unit(guest_sub(kScreenRight, x)), label);
    list = game_nid(ctx, kNidTextClose);
  }
  return list;
}

void field_draw_counters(SwapCtx* ctx) {
  u32 list = swap_arg(ctx, 0);
  if (slide_state(ctx, Hud::badge_slide) == kSlideHidden) return swap_ret(ctx, list);
  // Size, style and black colour are set once, before the name and every row's text.
  game_nid(ctx, kNidTextSize, 15, 15);
  game_nid(ctx, kNidTextStyle, 1);
  game_nid(ctx, kNidTextColour, kBlack);
  const u32 name = hud_word(ctx, Hud::name_text);
  // A null name skips both the name text and the emblem.
  if (name) {
    draw_name_text(ctx, list, name);
    list = game_nid(ctx, kNidTextClose);
  }
  s32 counters[3];
  for (u32 j = 0; j < 3; ++j) counters[j] = guest_read_s32(hud(ctx, Hud::counters + 4 * j));
  list = draw_counter_rows(ctx, list, counters);
  list = white_and_blend(ctx, list);
  const float bx = slide_x(ctx, Hud::badge_slide), by = slide_y(ctx, Hud::badge_slide);
  if (name) {
    list = field_set_hud_texture(ctx, list, static_cast<u32>(image_s32(ctx, kEmblemSlot)));
    list = field_draw_hud_sprite(ctx, list, image_float_s32(ctx, kEmblemPosition) + bx,
                                 image_float_s32(ctx, kEmblemPosition + 4) + by, image_rect(ctx, kEmblemSprite));
  }
  // The bar is the unit sprite stretched by the length. A unit 4 pixels wide with length 5 draws
  // 20 pixels, and a length of 0 or less draws nothing.
  const s32 bar = guest_read_s32(hud(ctx, Hud::bar_length));
  if (bar > 0) {
    list = field_set_hud_texture(ctx, list, static_cast<u32>(image_s32(ctx, kBarSlot)));
    Rect unit = image_rect(ctx, kBarSprite);
    unit.width = guest_mul(bar, unit.width);
    list = field_draw_hud_sprite(ctx, list, image_float_s32(ctx, kBarPosition) + bx,
                                 image_float_s32(ctx, kBarPosition + 4) + by, unit);
  }
  swap_ret(ctx, list);
}

// Each name is registered at the module offset its drawing replaces. Several of these offsets are
// also the constants the panels call through game_rel.
void swaps_init_field_i() {
  field_register("libfield.DrawGlyph", kDrawGlyph, field_draw_glyph);
  field_register("libfield.DrawNumberString", kDrawNumberString, field_draw_number_string);
  field_register("libfield.DrawWeekdaySprite", kDrawWeekdaySprite, field_draw_weekday_sprite);
  field_register("libfield.DrawRotatedSprite", kDrawRotatedSprite, field_draw_rotated_sprite);
  field_register("libfield.DrawClockHands", kDrawClockHands, field_draw_clock_hands);
  field_register("libfield.DrawHud", kDrawHud, field_draw_hud);
  field_register("libfield.DrawCalendar", kDrawCalendar, field_draw_calendar);
  field_register("libfield.DrawDateBox", kDrawDateBox, field_draw_date_box);
  field_register("libfield.DrawCalendarEnglish", kDrawCalendarEnglish, field_draw_calendar_english);
  field_register("libfield.DrawClock", kDrawClock, field_draw_clock);
  field_register("libfield.DrawDigitalClock", kDrawDigitalClock, field_draw_digital_clock);
  field_register("libfield.DrawWeekdayBox", kDrawWeekdayBox, field_draw_weekday_box);
  field_register("libfield.DrawBadgeIcons", kDrawBadgeIcons, field_draw_badge_icons);
  field_register("libfield.DrawCounters", kDrawCounters, field_draw_counters);
}
HM_STARTUP(swaps_init_field_i);

}  // namespace
