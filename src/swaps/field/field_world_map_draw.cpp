// Drawing of the world map: the map picture with its two animated layers, the
// icons of the places registered on each node, the node markers, the cursor
// between the previous and the current node, the picture of the place under
// the cursor, the name box, the pop-up rows and the colour fade on layer 3 or 4.
#include <bit>

#include "swaps/field/field_quads.h"
#include "swaps/field/field_world_map.h"

namespace {

// Identifiers of game functions, each passed to game_nid to call that function; the pointers it
// returns are threaded through the draw calls.
constexpr u32 kNidLayerCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B, kNidFrameDraw = 0x14BFFB01;
constexpr u32 kNidListDraw = 0xEF9B5D06, kNidPromptDraw = 0xC5BDA06E, kNidFrameWord = 0xB2B9FEFA;
constexpr u32 kNidAnimBegin = 0x85F89FE8, kNidAnimDraw = 0x7187E0F0, kNidAnimEnd = 0x89812D8A;
constexpr u32 kNidBlend = 0x5CBB9E43, kNidDisable = 0x4175E3DB, kNidCeiling = 0x0A0CC3A4;
constexpr u32 kNidInterpolate = 0x006C8EE8, kNidJapanese = 0x31454993, kNidTextFlag = 0xC792FA38;
constexpr u32 kNidTextTarget = 0xB8AD96EA, kNidTextSize = 0x942B03D0, kNidTextStyle = 0xC9D9E989;
constexpr u32 kNidTextColour = 0x60B55A50, kNidSystemText = 0xE58C0FDC, kNidDrawText = 0xB89D38DC;
constexpr u32 kNidTextCursor = 0xA4AFF8E6;

// The module's own functions.
constexpr u32 kDrawMapBase = 0x17788, kDrawPlaceMarks = 0x17ABC, kDrawArrows = 0x17E5C, kDrawCursorTrail = 0x1800C;
constexpr u32 kDrawPlaceInfo = 0x17990, kDrawPlaceIcon = 0x17DF0, kDrawFadeQuad = 0x1503C, kDrawPrompt = 0x28B60;
constexpr u32 kPlaceText = 0x17080, kSystemSprite = 0x8150;

// Module image: the node-13 marker's position, picture and icon sources, pop-up row indents.
constexpr u32 kNode13Marker = 0x35D20, kPictures = 0x35EE8, kIcons = 0x35F88, kRowIndents = 0x35CB0;
constexpr u32 kAlternateIcon = 7, kAlternatePicture = 19, kPopupEntries = 14;

// The animated-sprite record: 96 bytes, zero but for these.
struct Anim {
  // time holds the frame counter, flags takes the placed bit, and position holds two floats (x,
  // y). Every other byte of the record stays zero.
  static constexpr u32 size = 96, time = 0x00, flags = 0x0C, position = 0x14, placed = 0x10000;
};
constexpr u32 kNode12Bit = 1u << 12;
constexpr u32 kIconSource = 23, kPlaceTexts = 8, kRowKinds = 7;

// The game's frame counter; a null word reads as 0.
u32 frame_time(SwapCtx* ctx) { return field_read_through(game_nid(ctx, kNidFrameWord), 0); }

// When timed is false the time word stays 0, so the sprite is drawn at the start of its animation
// rather than at the current frame.
void anim_record(SwapCtx* ctx, u32 rec, bool placed, bool timed = true) {
  guest_zero(rec, Anim::size);
  if (timed) guest_write32(rec + Anim::time, frame_time(ctx));
  if (placed) guest_write32(rec + Anim::flags, Anim::placed);
}

// Each of the three calls takes the draw cursor from the one before, so the returned value must
// replace the caller's cursor.
u32 draw_map_sprite(SwapCtx* ctx, u32 c, u32 sprite, u32 rec) {
  c = game_nid(ctx, kNidAnimBegin, c);
  c = game_nid(ctx, kNidAnimDraw, c, sprite, rec);
  return game_nid(ctx, kNidAnimEnd, c);
}

// Bit 12 of the excluded mask hides node 12. The same test also gates the 80 by 80 sheet piece and
// layer B of the map base.
bool node12_shown(const SwapCtx* ctx) { return !(wm_word(ctx, Wm::excluded_nodes) & kNode12Bit); }

void field_draw_map_base(SwapCtx* ctx) {
  u32 c = field_screen_picture(ctx, swap_arg(ctx, 0), 0xFFFFFFFFu, wm_sprite(ctx, kMapPicture));
  if (node12_shown(ctx))
    c = field_sprite_unscaled(ctx, game_nid(ctx, kFieldNidSpriteTexture, c, wm_sprite(ctx, kMapSheet)), 44, 36, 306, 249,
                              80, 80);
  // One timed, unplaced record serves both layer draws, so layers A and B animate in step.
  GuestScratch block(ctx, Anim::size);
  anim_record(ctx, block.addr, false);
  c = draw_map_sprite(ctx, c, wm_sprite(ctx, kMapLayerA), block.addr);
  if (node12_shown(ctx)) c = draw_map_sprite(ctx, c, wm_sprite(ctx, kMapLayerB), block.addr);
  swap_ret(ctx, c);
}

u32 place_icon(SwapCtx* ctx, u32 c, u32 kind, u32 x, u32 y, u32 w, u32 h) {
  return game_rel(ctx, kDrawPlaceIcon, c, kind, x, y, w, h);
}

void field_draw_place_icon(SwapCtx* ctx) {
  u32 a[6];
  for (int i = 0; i < 6; ++i) a[i] = swap_arg(ctx, i);
  const u32 kind = a[1];
  // Only kind 4 has alternate art. For example, kind 4 with alternate_art set reads its source
  // pair from kIcons + 56 (entry 7); every other kind reads from kIcons + 8 x kind.
  const u32 entry = kind == 4 && wm_word(ctx, Wm::alternate_art) ? kAlternateIcon : kind;
  const u32 source = swap_mod(ctx, kIcons + 8 * entry);
  swap_ret(ctx, field_sprite_quad(ctx, a[0], a[2], a[3], guest_read32(source), guest_read32(source + 4), kIconSource,
                                  kIconSource, a[4], a[5]));
}

// One node's icons in one row, or two rows of which the first holds n.
void draw_node_icons(SwapCtx* ctx, u32 c, u32 marks, WmPoint at, s32 s) {
  // m counts the set bits among kinds 0 to 6. Below 4 icons, all m sit on one row. From 4 up, the
  // first row holds n = ceil(m / 2) and the rest go on a second row. h shifts the first row left
  // so it is centred on the node.
  const s32 m = std::popcount(marks & 0x7Fu), step = s - 1;
  const float half = static_cast<float>(s) * 0.5f;
  s32 n = m, sum = 0, j = 0;
  float h = static_cast<float>(m - 1) * half;
  if (m >= 4) {
    game_fargs(ctx, {static_cast<float>(m) * 0.5f});
    game_nid(ctx, kNidCeiling);
    n = field_float_to_int(game_f0(ctx));
    h = static_cast<float>(guest_sub(n, 1)) * half;
  }
  // Bit k selects icon kind k. Unset bits are skipped without advancing sum or j, so the icons
  // pack together with no gaps.
  for (u32 k = 0; k < kRowKinds; ++k, marks >>= 1) {
    if (!(marks & 1)) continue;
    float x = static_cast<float>(sum - 4) - h;
    u32 y = static_cast<u32>(guest_add(at.y, 8));
    // Worked case with s = 18 (step 17, half 9) and m = 5: n = 3 and h = 18. The first-row offsets
    // are -22, -5 and 12 at y + 8. The second-row offsets are -13 and 4 at y + 24, half a step to
    // the right.
    if (j >= n) {
      x = static_cast<float>(guest_sub(j, n)) * static_cast<float>(step) + half + (-4.0f - h);
      y = static_cast<u32>(guest_add(guest_add(at.y, s), 6));
    }
    place_icon(ctx, c, k, static_cast<u32>(at.x) + static_cast<u32>(field_float_to_int(x)), y, static_cast<u32>(s),
               static_cast<u32>(s));
    sum += step;
    ++j;
  }
}

void field_draw_place_marks(SwapCtx* ctx) {
  u32 c = game_nid(ctx, kFieldNidSpriteColour, swap_arg(ctx, 0), 0xFFFFFFFFu);
  c = game_nid(ctx, kFieldNidSpriteTexture, c, wm_sprite(ctx, kMapSheet));
  c = game_nid(ctx, kNidBlend, c, 0, 2, 3);
  c = game_nid(ctx, kNidDisable, c, 4);
  const s32 current = wm_int(ctx, Wm::current);
  for (s32 i = 0; i < kWmNodes; ++i) {
    if (wm_excluded(ctx, i)) continue;
    const u32 marks = wm_word(ctx, Wm::node_marks + 4 * static_cast<u32>(i));
    if (!(marks & 0x7F)) continue;
    // The node under the cursor gets 23-pixel icons and the others get 18-pixel icons. Excluded
    // nodes and nodes with no kind bits draw nothing.
    draw_node_icons(ctx, c, marks, wm_node_position(ctx, i), i == current ? 23 : 18);
  }
  swap_ret(ctx, c);
}

void put_position(u32 rec, WmPoint p) { wm_put_point(rec + Anim::position, p); }

void field_draw_arrows(SwapCtx* ctx) {
  u32 c = swap_arg(ctx, 0);
  GuestScratch block(ctx, 224);
  // The two records sit 112 bytes apart in one scratch block. Record a is reused for every node,
  // with only its position rewritten each time.
  const u32 a = block.addr, b = block.addr + 112;
  anim_record(ctx, a, true);
  const s32 current = wm_int(ctx, Wm::current);
  const bool chosen_shown = wm_int(ctx, Wm::phase) == 4;
  for (s32 i = 0; i < kWmNodes; ++i) {
    if (wm_excluded(ctx, i)) continue;
    if (i == kWmSequenceNode) {
      // Node 13's own marker animates only while the cursor is on it.
      anim_record(ctx, b, true, current == kWmSequenceNode);
      const u32 at = swap_mod(ctx, kNode13Marker);
      put_position(b, {guest_read_s32(at), guest_read_s32(at + 4)});
      c = draw_map_sprite(ctx, c, wm_sprite(ctx, kMapNode13), b);
    }
    put_position(a, wm_node_position(ctx, i));
    // In phase 4 the chosen sprite goes under the current node's marker, because the marker is
    // drawn after it.
    if (chosen_shown && i == current) c = draw_map_sprite(ctx, c, wm_sprite(ctx, kMapChosen), a);
    c = draw_map_sprite(ctx, c, wm_sprite(ctx, kMapMarker), a);
  }
  swap_ret(ctx, c);
}

WmPoint node_or_origin(const SwapCtx* ctx, s32 node) { return wm_node(node) ? wm_node_position(ctx, node) : WmPoint{0, 0}; }

void field_draw_cursor_trail(SwapCtx* ctx) {
  const u32 c = swap_arg(ctx, 0);
  GuestScratch block(ctx, 192);
  const u32 rec = block.addr, points = block.addr + 112, out = block.addr + 128;
  anim_record(ctx, rec, true);
  // A current or previous value outside 0 to 13 falls back to (0, 0).
  wm_put_point(points, node_or_origin(ctx, wm_int(ctx, Wm::current)));
  wm_put_point(points + 8, node_or_origin(ctx, wm_int(ctx, Wm::previous)));
  game_fargs(ctx, {guest_read_float(wm_addr(ctx, Wm::travel_t))});
  // travel_t is passed as the float argument, with the previous point given before the current
  // one. The point written to out becomes the cursor's position.
  game_nid(ctx, kNidInterpolate, out, points + 8, points);
  guest_copy(rec + Anim::position, out, 8);
  swap_ret(ctx, draw_map_sprite(ctx, c, wm_sprite(ctx, kMapCursor), rec));
}

void field_draw_place_info(SwapCtx* ctx) {
  const u32 c0 = swap_arg(ctx, 0);
  const s32 phase = wm_int(ctx, Wm::phase), current = wm_int(ctx, Wm::current);
  // Picture entries 0 to 13 belong to the nodes and 14 onward to the pop-up rows. For example,
  // phase 3 on row 2 uses entry 16, read from kPictures + 128.
  u32 entry = static_cast<u32>(current);
  if (phase == 4) {
    entry = wm_word(ctx, Wm::chosen);
  } else if (phase == 3) {
    entry = wm_word(ctx, Wm::popup_row) + kPopupEntries;
  } else if (current == kWmSequenceNode || current == kWmPopupNode) {
    swap_ret(ctx, c0);
    return;
  }
  // This check runs after the phase choice, so with the cursor on node 0 entry 19 replaces even
  // the chosen or pop-up entry.
  if (current == 0 && wm_word(ctx, Wm::alternate_art)) entry = kAlternatePicture;
  u32 c = game_nid(ctx, kFieldNidSpriteColour, c0, 0xFFFFFFFFu);
  c = field_sprite_unscaled(ctx, game_nid(ctx, kFieldNidSpriteTexture, c, wm_sprite(ctx, kMapSheet)), 368, 179, 403, 249,
                            109, 90);
  const u32 source = swap_mod(ctx, kPictures + 8 * entry);
  // The picture is 102 by 83 at (371, 182), three pixels inside the 109 by 90 frame drawn at (368,
  // 179).
  swap_ret(ctx, field_sprite_unscaled(ctx, c, 371, 182, guest_read32(source), guest_read32(source + 4), 102, 83));
}

bool japanese(SwapCtx* ctx) { return game_nid(ctx, kNidJapanese) != 0; }

// A row of the pop-up list: the sub-place's name (grey when disabled) and its icons.
void field_draw_popup_row(SwapCtx* ctx) {
  const u32 c0 = swap_arg(ctx, 0), row = swap_arg(ctx, 1), x = swap_arg(ctx, 2), y = swap_arg(ctx, 3);
  // Japanese text uses a fixed indent of 4. Otherwise each row reads its own signed byte from the
  // indent table.
  const u32 indent = japanese(ctx) ? 4u : static_cast<u32>(guest_read_s8(swap_mod(ctx, kRowIndents + row)));
  const u32 text = game_rel(ctx, kPlaceText, kWmPopupNode, row);
  game_nid(ctx, kNidTextFlag, japanese(ctx) ? 0 : 1);
  game_nid(ctx, kNidTextTarget, c0);
  game_nid(ctx, kNidTextSize, 15, 15);
  game_nid(ctx, kNidTextStyle, 1);
  // Bit row of disabled_rows turns the name grey. A clear bit leaves it black.
  const bool disabled = guest_srl(wm_word(ctx, Wm::disabled_rows), row) & 1u;
  game_nid(ctx, kNidTextColour, disabled ? 0xFF808080u : 0xFF000000u);
  const u32 archive = game_rel(ctx, kSystemSprite, kPlaceTexts);
  const u32 name = game_nid(ctx, kNidSystemText, archive, text);
  const u32 text_y = japanese(ctx) ? y + 5 : y + 1;
  // Positions and width are shifted left by 6 before the call. The width runs from the text's
  // start to x = 480.
  game_nid(ctx, kNidDrawText, (x + indent) << 6, text_y << 6, (480 - x - indent) << 6, name);
  // The sprite chain resumes from the cursor the text call left behind, so the icons are drawn
  // after the name.
  u32 c = game_nid(ctx, kFieldNidSpriteColour, game_nid(ctx, kNidTextCursor), 0xFFFFFFFFu);
  c = game_nid(ctx, kFieldNidSpriteTexture, c, wm_sprite(ctx, kMapSheet));
  // Only the five sub-place rows carry icons. Kinds are packed 23 pixels apart, so marks with
  // kinds 0 and 2 place icons at left and left + 23.
  if (row < static_cast<u32>(kWmSubPlaces)) {
    // The pop-up record's own x fields, read at their load-address places.
    const u32 left = static_cast<u32>(guest_read_s16(kFieldPopupX) + guest_read_s16(kFieldPopupXOffset));
    const u32 marks = wm_word(ctx, Wm::sub_marks + 4 * row);
    u32 n = 0;
    for (u32 k = 0; k < kRowKinds; ++k)
      if ((marks >> k) & 1) c = place_icon(ctx, c, k, left + 23 * n++, y, 23, 23);
  }
  swap_ret(ctx, c);
}

bool between(s32 v, s32 lo, s32 hi) { return v >= lo && v <= hi; }

void field_draw_world_map(SwapCtx* ctx) {
  // Nothing is drawn until the map's ready word is set.
  if (!wm_word(ctx, Wm::ready)) return;
  const s32 layer = wm_int(ctx, Wm::fade_layer), phase = wm_int(ctx, Wm::phase);
  const u32 fade = wm_word(ctx, Wm::fade_now);
  GuestScratch block(ctx, 16);
  u32 c = game_nid(ctx, kNidLayerCursor, 3);
  // Order matters: the base, then the place icons, then the markers, then the cursor, each drawn
  // over the one before.
  for (u32 step : {kDrawMapBase, kDrawPlaceMarks, kDrawArrows, kDrawCursorTrail}) c = game_rel(ctx, step, c);
  if (layer == 3 && between(phase, 1, 4)) c = game_rel(ctx, kDrawFadeQuad, c, 0, fade);
  // The cursor is kept in a scratch word because the frame and list calls take its address and may
  // advance it. It is read back for LayerDone.
  guest_write32(block.addr, game_rel(ctx, kDrawPlaceInfo, c));
  game_nid(ctx, kNidFrameDraw, block.addr, wm_addr(ctx, Wm::frame));
  if (phase == 3) game_nid(ctx, kNidListDraw, block.addr, wm_addr(ctx, Wm::popup));
  game_nid(ctx, kNidLayerDone, guest_read32(block.addr));
  u32 g = game_nid(ctx, kNidLayerCursor, 4);
  // Layer 4 fades over everything on layer 3, in phases 1 to 2 and 5 to 9. In phase 8 the prompt
  // is drawn above the fade.
  if (layer == 4 && (between(phase, 1, 2) || between(phase, 5, 9))) g = game_rel(ctx, kDrawFadeQuad, g, 0, fade);
  if (phase == 8) g = game_rel(ctx, kDrawPrompt, g);
  game_nid(ctx, kNidLayerDone, g);
  // The phase-6 prompt is drawn only after both layers are closed.
  if (phase == 6) game_nid(ctx, kNidPromptDraw);
}

void swaps_init_field_q() {
  // Each handler is bound by name to its module offset. The pop-up row and world map offsets are
  // given inline.
  field_register("libfield.DrawPlaceIcon", kDrawPlaceIcon, field_draw_place_icon);
  field_register("libfield.DrawMapBase", kDrawMapBase, field_draw_map_base);
  field_register("libfield.DrawPlaceInfo", kDrawPlaceInfo, field_draw_place_info);
  field_register("libfield.DrawPlaceMarks", kDrawPlaceMarks, field_draw_place_marks);
  field_register("libfield.DrawArrows", kDrawArrows, field_draw_arrows);
  field_register("libfield.DrawCursorTrail", kDrawCursorTrail, field_draw_cursor_trail);
  field_register("libfield.DrawPopupRow", 0x175B8, field_draw_popup_row);
  field_register("libfield.DrawWorldMap", 0x15AD0, field_draw_world_map);
}
HM_STARTUP(swaps_init_field_q);

}  // namespace
