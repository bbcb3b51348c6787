// The item life cycle of the boot window system: opening and closing in five
// steps each (a half-height frame with a second mesh, texts hidden, colours
// dipped), the change check that fits a box to its texts, and the frame
// meshes of 4-pixel-unit sprites built from the skin's piece table.
#include <algorithm>
#include <cmath>
#include <utility>

#include "swaps/boot/boot_window.h"

namespace {

// Steps a boot-window item once per layout pass. A new item gets default scales and is marked open
// at once. An opening or closing item advances one animation step per call. An item at rest has
// its box refitted when its style bytes differ from the item's copy. Then the frame mesh is
// rebuilt, and a second one while the folded second mesh is on. The style block holds the live
// geometry, colours and text pointers, while the item block keeps the values that later steps put
// back, so the steps must run in order from 0. kHalf is both the fold scale and the colour dip
// factor.
constexpr float kHalf = 0.5f;

// The body and title colours dipped to half their distance from black-at-the-same-alpha.
void dip_colours(u32 item, u32 style) {
  const u32 body = guest_read32(style + Style::body_colour), title = guest_read32(style + Style::title_colour);
  // The originals go into the item first, so restore_colours can write them back; restoring
  // without an earlier dip writes whatever the saved slots held.
  guest_write32(item + Item::saved_body_colour, body);
  guest_write32(item + Item::saved_title_colour, title);
  guest_write32(style + Style::body_colour, fade_colour(body & 0xFFFFFF, body, kHalf));
  guest_write32(style + Style::title_colour, fade_colour(title & 0xFFFFFF, title, kHalf));
}

void restore_colours(u32 item, u32 style) {
  guest_write32(style + Style::body_colour, guest_read32(item + Item::saved_body_colour));
  guest_write32(style + Style::title_colour, guest_read32(item + Item::saved_title_colour));
}

// Both text pointers are zeroed so nothing is drawn, and the saved copies are what restore_texts
// puts back, so a hide must come before each restore.
void hide_texts(u32 item, u32 style) {
  guest_write32(item + Item::saved_body, guest_read32(style + Style::body));
  guest_write32(item + Item::saved_title, guest_read32(style + Style::title));
  guest_write32(style + Style::body, 0);
  guest_write32(style + Style::title, 0);
}

void restore_texts(u32 item, u32 style) {
  guest_write32(style + Style::body, guest_read32(item + Item::saved_body));
  guest_write32(style + Style::title, guest_read32(item + Item::saved_title));
}

s32 float_to_s32(float v) { return guest_f2i(v); }

// The first step of both animations: a half-high frame (kind 2 lowered by a
// quarter of its height) under a second mesh, without title bar.
void fold_frame(u32 item, u32 style, u32 kind) {
  // The title bar is switched off for the folded frame; both animations later copy this saved
  // value back.
  guest_write32(item + Item::saved_title_bar, guest_read32(style + Style::title_bar));
  guest_write32(style + Style::title_bar, 0);
  const s32 y = s16_at(style + Style::y), h = s16_at(style + Style::h);
  s32 second_y = y;
  // Example for kind 2 with y 100 and h 80: the frame moves to 80*0.25+100 = 120 and the second
  // mesh sits at 80*0.125+100 = 110. Other kinds keep both at y.
  if (kind == 2) {
    guest_write16(item + Item::saved_y, static_cast<u16>(y));
    guest_write16(style + Style::y, static_cast<u16>(float_to_s32(static_cast<float>(h) * 0.25f + static_cast<float>(y))));
    second_y = float_to_s32(static_cast<float>(h) * 0.125f + static_cast<float>(y));
  }
  guest_write16(item + Item::second_x, guest_read16(style + Style::x));
  guest_write16(item + Item::second_y, static_cast<u16>(second_y));
  // The main frame is drawn at half height, while the second mesh shows the full width at 0.75
  // height in the dipped frame colour.
  guest_write_float(style + Style::scale_y, kHalf);
  guest_write32(style + Style::anchor, 0);
  guest_write32(item + Item::second, 1);
  guest_write_float(item + Item::second_scale_x, 1.0f);
  guest_write_float(item + Item::second_scale_y, 0.75f);
  const u32 colour = guest_read32(style + Style::colour);
  guest_write32(item + Item::second_colour, fade_colour(colour & 0xFFFFFF, colour, kHalf));
}

void restore_y(u32 item, u32 style, u32 kind) {
  if (kind == 2) guest_write16(style + Style::y, guest_read16(item + Item::saved_y));
}

// Unfolds in stages: step 0 shows the folded frame with no texts, step 1 returns to full height
// and drops the second mesh, step 2 brings the texts back dimmed, step 3 restores their colours
// and step 4 marks the item open. Steps past 4 do nothing.
void opening_step(u32 item, u32 style, u32 kind, u32 step) {
  switch (step) {
    case 0:
      guest_write32(style + Style::visible, 1);
      fold_frame(item, style, kind);
      hide_texts(item, style);
      break;
    case 1:
      restore_y(item, style, kind);
      guest_write_float(style + Style::scale_y, 1.0f);
      guest_write32(style + Style::title_bar, guest_read32(item + Item::saved_title_bar));
      guest_write32(item + Item::second, 0);
      break;
    case 2:
      restore_texts(item, style);
      dip_colours(item, style);
      break;
    case 3: restore_colours(item, style); break;
    case 4: guest_write32(item + Item::state, kItemOpen); break;
    default: break;
  }
}

// Runs the opening in reverse: dim the texts, hide them, fold, then hide the window and put back
// y, title bar and text pointers so the style is whole again for the next opening; step 4 marks it
// closed.
void closing_step(u32 item, u32 style, u32 kind, u32 step) {
  switch (step) {
    case 0: dip_colours(item, style); break;
    case 1:
      hide_texts(item, style);
      restore_colours(item, style);
      break;
    case 2: fold_frame(item, style, kind); break;
    case 3:
      guest_write32(style + Style::visible, 0);
      restore_y(item, style, kind);
      guest_write32(style + Style::title_bar, guest_read32(item + Item::saved_title_bar));
      restore_texts(item, style);
      break;
    case 4: guest_write32(item + Item::state, kItemClosed); break;
    default: break;
  }
}

// An animation of kind 1 or 2 takes its step; any kind counts the step on.
void animate(u32 item, u32 style, u32 kind, void (*step_fn)(u32, u32, u32, u32)) {
  const u32 step = guest_read32(item + Item::step);
  // Other kinds run no step, so this code never moves their state on, but the counter still
  // climbs.
  if (kind == 1 || kind == 2) step_fn(item, style, kind, step);
  guest_write32(item + Item::step, step + 1);
}

s32 margin(u32 addr) { return s16_at(addr); }

s32 ceil_units(float units) { return float_to_s32(std::ceil(units)); }

// hm and vm are the paddings plus the global margins plus 2, the space the text may not use.
void fit_body(SwapCtx* ctx, u32 style) {
  const s32 hm = s16_at(style + Style::pad_left) + s16_at(style + Style::pad_right) + margin(kMarginLeft) +
                 margin(kMarginRight) + 2;
  const s32 vm = s16_at(style + Style::pad_top) + s16_at(style + Style::pad_bottom) + margin(kMarginTop) +
                 margin(kMarginBottom) + 2;
  const u32 max_w = guest_read16(style + Style::max_w), max_h = guest_read16(style + Style::max_h);
  const TextState saved = save_text_state(ctx);
  set_body_text_state(ctx, style);
  // Without a max size the limits are 480 by 272. The free space is shifted left by 6, so it is
  // passed in 64ths. The result packs the width in its high 16 bits and the height in its low 16
  // bits, both in 64ths. Example: hm 20 and no max_w give (480-20)<<6 = 29440; a width of 6400
  // then gives w = 20 + 100 = 120.
  const u32 e = game_nid(ctx, kNidTextExtent, guest_sll(static_cast<u32>((max_w ? max_w : 480) - hm), 6),
                         guest_sll(static_cast<u32>((max_h ? max_h : 272) - vm), 6), guest_read32(style + Style::body));
  s32 w = float_to_s32(static_cast<float>(hm) + std::ceil(static_cast<float>(e >> 16) / 64.0f));
  s32 h = float_to_s32(static_cast<float>(vm) + std::ceil(static_cast<float>(e & 0xFFFF) / 64.0f));
  // The font and text flags set for measuring are undone before the minimums are applied.
  restore_text_state(ctx, saved);
  const s32 min_w = guest_read16(style + Style::min_w), min_h = guest_read16(style + Style::min_h);
  // The size is compared as a signed 16-bit value, the same width it is stored in.
  if (static_cast<int16_t>(w) < min_w) w = min_w;
  if (static_cast<int16_t>(h) < min_h) h = min_h;
  guest_write16(style + Style::w, static_cast<u16>(w));
  guest_write16(style + Style::h, static_cast<u16>(h));
}

void fit_title(SwapCtx* ctx, u32 style) {
  const TextState saved = save_text_state(ctx);
  const u32 font = guest_read8(style + Style::title_font);
  game_nid(ctx, kNidFont, font, font);
  const s32 wt = static_cast<s32>(game_nid(ctx, kNidTextWidth, guest_read32(style + Style::title)));
  const s32 lh = static_cast<s32>(game_nid(ctx, kNidLineHeight));
  const s32 caps = piece_w(kTitleRight) + piece_w(kTitleLeft);
  // Example: a text width of 3200 (64ths) gives ceil(50+1) = 51, and with caps of 8 the width is
  // 8+51+4 = 63.
  const s32 w = float_to_s32(static_cast<float>(caps) + ceil_units(static_cast<float>(wt) / 64.0f + 1.0f) + 4.0f);
  const s32 h = float_to_s32(static_cast<float>(piece_h(kTitleMiddle)) +
                             static_cast<float>(ceil_units(static_cast<float>(lh) / 64.0f + 1.0f)) - 1.0f);
  restore_text_state(ctx, saved);
  guest_write16(style + Style::title_w, static_cast<u16>(w));
  guest_write16(style + Style::title_h, static_cast<u16>(h));
}

bool style_changed(u32 item, u32 style) {
  // Compares Style::copied bytes of the style with the item's copy, one byte at a time; the first
  // difference ends the loop.
  for (u32 i = 0; i < Style::copied; ++i)
    if (guest_read8(style + i) != guest_read8(item + Item::copy + i)) return true;
  return false;
}

void change_check(SwapCtx* ctx, u32 item, u32 style) {
  if (!style_changed(item, style)) return;
  // Each part is fitted only when its fit flag is set and it has a text, so a null text leaves the
  // stored size alone.
  if (guest_read32(style + Style::fit_text) && guest_read32(style + Style::body)) fit_body(ctx, style);
  if (guest_read32(style + Style::fit_title) && guest_read32(style + Style::title)) fit_title(ctx, style);
}

// --- meshes ---

struct Shift {
  s32 u, v;
};

Shift skin_shift(u32 skin) {
  // Skins below 4 use pair A and the others pair B. Example: skin 2 with a pair of 16 and 0 shifts
  // u by 32 and v by 0.
  const u32 pair = skin < 4 ? kShiftA : kShiftB;
  return {static_cast<s32>(skin * guest_read32(pair)), static_cast<s32>(skin * guest_read32(pair + 4))};
}

// Two vertices of one sprite: top-left, then bottom-right drawn dw x dh (the
// texture size when below 0); mirror bit 0 swaps the u values, bit 1 the v values.
struct Sprite {
  s32 u, v, tw, th, x, y, dw = -1, dh = -1;
  u32 mirror = 0;
};

// Writes whole sprites while they fit before end: a reserved size that
// wrapped at 32 bits leaves a shorter block than the vertex count asked for.
struct MeshWriter {
  u32 at;
  u32 room;  // bytes left in the block
  u32 colour;
  s32 z;
  Shift shift;

  // One sprite is two 16-byte vertices, so 32 bytes must be left before put writes anything.
  bool room_for_sprite() const { return room >= 32; }
  // Layout: u and v at 0 and 2, colour at 4, x, y and z at 8, 10 and 12. Bytes 14 and 15 are
  // skipped but still counted.
  void vertex(s32 u, s32 v, s32 x, s32 y) {
    guest_write16(at, static_cast<u16>(u));
    guest_write16(at + 2, static_cast<u16>(v));
    guest_write32(at + 4, colour);
    guest_write16(at + 8, static_cast<u16>(x));
    guest_write16(at + 10, static_cast<u16>(y));
    guest_write16(at + 12, static_cast<u16>(z));
    at += 16;
    room -= 16;
  }
  void put(const Sprite& s) {
    if (!room_for_sprite()) return;
    // Both u and v ends are moved by the skin shift; the far corner is the texture origin plus its
    // size.
    s32 u0 = guest_add(s.u, shift.u), u1 = guest_add(s.u + s.tw, shift.u);
    s32 v0 = guest_add(s.v, shift.v), v1 = guest_add(s.v + s.th, shift.v);
    if (s.mirror & 1) std::swap(u0, u1);
    if (s.mirror & 2) std::swap(v0, v1);
    vertex(u0, v0, s.x, s.y);
    vertex(u1, v1, guest_add(s.x, s.dw < 0 ? s.tw : s.dw), guest_add(s.y, s.dh < 0 ? s.th : s.dh));
  }
  // A piece of the table at a position, drawn dw x dh.
  void piece(u32 p, float x, float y, s32 dw = -1, s32 dh = -1, u32 mirror = 0) {
    put({piece_u(p), piece_v(p), piece_w(p), piece_h(p), float_to_s32(x), float_to_s32(y), dw, dh, mirror});
  }
};

float f(s32 v) { return static_cast<float>(v); }

// A size less the two pieces at its ends (field 4 widths, 6 heights), in 32 bits.
s32 inner(s32 size, u32 first, u32 last, u32 field) {
  // Example: a size of 100 between two pieces 8 wide leaves 84 for the stretched edge piece; the
  // result can be zero or negative for small boxes.
  return guest_sub(guest_sub(size, s16_at(first + field)), s16_at(last + field));
}

// Tab 1 is not mirrored; tabs 2, 3 and 4 flip u, v or both.
u32 tab_mirror(u32 tab) { return tab == 2 ? 1 : tab == 3 ? 2 : tab == 4 ? 3 : 0; }

void frame_pieces(MeshWriter& m, u32 style, const Rect& r, s32 w, s32 h) {
  const u32 skin = guest_read8(style + Style::skin), t = piece_table(skin);
  // Entries are 8 bytes apart: t0 to t3 are the corners, t4 to t7 the top, left, right and bottom
  // edges, t8 the centre band and t9 the tab.
  const u32 t0 = t, t1 = t + 8, t2 = t + 16, t3 = t + 24, t4 = t + 32, t5 = t + 40, t6 = t + 48, t7 = t + 56,
            t8 = t + 64, t9 = t + 72;
  m.piece(t0, r.left, r.top);
  m.piece(t1, r.right - f(piece_w(t1)), r.top);
  m.piece(t2, r.left, r.bottom - f(piece_h(t2)));
  m.piece(t3, r.right - f(piece_w(t3)), r.bottom - f(piece_h(t3)));
  const s32 top_w = inner(w, t0, t1, 4), left_h = inner(h, t0, t2, 6);
  m.piece(t4, r.left + f(piece_w(t0)), r.top, top_w);
  m.piece(t5, r.left, r.top + f(piece_h(t0)), -1, left_h);
  m.piece(t6, r.right - f(piece_w(t6)), r.top + f(piece_h(t1)), -1, inner(h, t1, t3, 6));
  m.piece(t7, r.left + f(piece_w(t2)), r.bottom - f(piece_h(t7)), inner(w, t2, t3, 4));
  // 8-pixel bands down the centre, while the block has room for them.
  const s32 centre = left_h, band_w = s16_at(kBandTextureWidth);
  // Example: a centre 20 high gives bands at offsets 0, 8 and 16, of heights 8, 8 and 4. Each band
  // is stretched to the top edge's width.
  for (u32 off = 0; centre > 0 && off < static_cast<u32>(centre) && m.room_for_sprite(); off += 8) {
    const s32 band = std::min<s32>(centre - static_cast<s32>(off), 8);
    m.put({piece_u(t8), piece_v(t8), band_w, band, float_to_s32(r.left + f(piece_w(t0))),
           float_to_s32(r.top + f(guest_add(piece_h(t0), static_cast<s32>(off)))), top_w, band});
  }
  const u32 tab = guest_read8(style + Style::tab);
  // The tab exists only for skins below 4, matching the 2 vertices frame_vertex_count adds under
  // the same test.
  if (tab != 0 && skin < 4) {
    // Tabs 1 and 2 sit on the bottom edge row; tabs 3 and 4 hang above the top edge by the tab
    // piece's height, less the edge's height.
    const float y = tab <= 2 ? r.bottom - f(piece_h(t2)) : f(piece_h(t4)) + r.top - f(piece_h(t9));
    m.piece(t9, f(s16_at(style + Style::tab_x)) + r.left, y, -1, -1, tab_mirror(tab));
  }
}

void title_bar_pieces(MeshWriter& m, u32 style, const Rect& r) {
  const u32 scale = guest_read8(style + Style::piece_scale);
  // The title bar uses its own piece_scale with pair A whatever the skin, and a z one lower than
  // the frame's.
  m.shift = {static_cast<s32>(scale * guest_read32(kShiftA)), static_cast<s32>(scale * guest_read32(kShiftA + 4))};
  m.z = s16_at(style + Style::priority);
  // The bar is drawn above the frame, so its top is r.top minus the stored title height.
  const float t = r.top - f(s16_at(style + Style::title_h));
  const s32 bar_w = s16_at(style + Style::title_w);
  const s32 bw = bar_w - piece_w(kTitleLeft) - piece_w(kTitleRight);
  m.piece(kTitleMiddle, r.left + f(piece_w(kTitleLeft)), t, bw);
  m.piece(kTitleLeft, r.left, t);
  m.piece(kTitleRight, f(bar_w) + r.left - f(piece_w(kTitleRight)), t);
  // The lower strip fills the gap between the middle piece and the taller end caps.
  m.piece(kTitleLower, r.left + f(piece_w(kTitleLeft)), t + f(piece_h(kTitleMiddle)), bw,
          piece_h(kTitleLeft) - piece_h(kTitleMiddle));
}

bool has_title_bar(u32 style) {
  return guest_read32(style + Style::title) != 0 && guest_read32(style + Style::title_bar) != 0;
}

}  // namespace

u32 piece_table(u32 skin) { return skin < 4 ? kPiecesA : kPiecesB; }

u32 frame_vertex_count(u32 style, float scale, u32 which) {
  // For the main mesh the passed scale is replaced by the style's own scale_y, so only the second
  // mesh uses the caller's value.
  if (which == 0) scale = guest_read_float(style + Style::scale_y);
  const u32 skin = guest_read8(style + Style::skin), t = piece_table(skin);
  // The eight corner and edge pieces give 16 vertices, and the four title bar pieces add 8 more.
  u32 count = has_title_bar(style) ? 24 : 16;
  const s32 d = inner(guest_f2i(f(s16_at(style + Style::h)) * scale), t, t + 16, 6);
  // The same count of bands as in frame_pieces: for d = 20, ((19)>>3)*2+2 = 6 vertices, which is
  // three bands.
  if (d > 0) count += static_cast<u32>(((d - 1) >> 3) * 2 + 2);
  if (skin < 4 && guest_read8(style + Style::tab) != 0) count += 2;
  return count;
}

void build_frame_mesh(SwapCtx* ctx, u32 list_word, u32 item, u32 which) {
  const u32 style = style_of(item);
  const u32 n = frame_vertex_count(style, guest_read_float(item + Item::second_scale_y), which);
  // The block is sized from the count, and its address is stored even when the reserve returns 0.
  const u32 mesh = game_nid(ctx, kNidReserve, list_word, n * 16);
  const bool second = which != 0;
  guest_write32(item + (second ? Item::second_mesh : Item::mesh), mesh);
  const s32 x = s16_at(second ? item + Item::second_x : style + Style::x);
  const s32 y = s16_at(second ? item + Item::second_y : style + Style::y);
  const float sx = guest_read_float(second ? item + Item::second_scale_x : style + Style::scale_x);
  const float sy = guest_read_float(second ? item + Item::second_scale_y : style + Style::scale_y);
  const u32 colour = guest_read32(second ? item + Item::second_colour : style + Style::colour);
  u32 written = 0;
  // written stays 0 without a block, so the stored count never points past what was filled.
  if (mesh != 0) {  // no memory for the vertices: nothing to write into
    const s32 w = guest_f2i(f(s16_at(style + Style::w)) * sx), h = guest_f2i(f(s16_at(style + Style::h)) * sy);
    const Rect r = place_rect(x, y, w, h, static_cast<s32>(guest_read32(style + Style::anchor)));
    MeshWriter m{mesh, n * 16, colour, s16_at(style + Style::priority) + 1, skin_shift(guest_read8(style + Style::skin))};
    frame_pieces(m, style, r, w, h);
    if (has_title_bar(style)) title_bar_pieces(m, style, r);
    // The count comes from the writer's position, so sprites dropped for lack of room are not
    // counted.
    written = (m.at - mesh) / 16;
  }
  guest_write32(item + (second ? Item::second_count : Item::mesh_count), written);
}

TextState save_text_state(SwapCtx* ctx) {
  // The flag is read before the value, the same order restore_text_state sets them back in.
  const u32 flag = game_nid(ctx, kNidTextFlagGet);
  return {flag, game_nid(ctx, kNidTextValueGet)};
}

void restore_text_state(SwapCtx* ctx, TextState s) {
  game_nid(ctx, kNidTextFlagSet, s.flag);
  game_nid(ctx, kNidTextValueSet, s.value);
}

void set_body_text_state(SwapCtx* ctx, u32 style) {
  const u32 font = guest_read8(style + Style::body_font);
  game_nid(ctx, kNidFont, font, font);
  game_nid(ctx, kNidTextFlagSet, guest_read32(style + Style::text_flag) != 0 ? 1 : 0);
  game_nid(ctx, kNidTextValueSet, guest_read32(style + Style::text_value));
}

void layout_window_item(SwapCtx* ctx, u32 list_word, u32 item) {
  const u32 style = style_of(item);
  const u32 state = guest_read32(item + Item::state);
  if (state == kItemNew) {
    // A zero scale would draw nothing and shrink the fitted size, so each is set to 1 on the first
    // pass.
    for (u32 scale : {Style::scale_x, Style::scale_y})
      if (guest_read_float(style + scale) == 0.0f) guest_write_float(style + scale, 1.0f);
    // An item with an opening animation starts hidden, and step 0 of the animation shows it. The
    // state still goes straight to open here.
    guest_write32(style + Style::visible, guest_read32(style + Style::opening) == 0 ? 1 : 0);
    guest_write32(item + Item::state, kItemOpen);
    change_check(ctx, item, style);
  } else if (state == kItemOpening) {
    animate(item, style, guest_read32(style + Style::opening), opening_step);
  } else if (state == kItemClosing) {
    animate(item, style, guest_read32(style + Style::closing), closing_step);
  } else if (state <= kItemClosed) {
    change_check(ctx, item, style);
  }
  game_rel(ctx, kBuildFrameMesh, list_word, item, 0, 0);
  // The second mesh is built only while a fold has it switched on, with which set to 1 in the
  // fourth argument; native_build_frame_mesh reads that argument as index 3.
  if (guest_read32(item + Item::second)) game_rel(ctx, kBuildFrameMesh, list_word, item, 0, 1);
}

void native_layout_window_item(SwapCtx* ctx) { layout_window_item(ctx, swap_arg(ctx, 0), swap_arg(ctx, 1)); }

void native_build_frame_mesh(SwapCtx* ctx) {
  build_frame_mesh(ctx, swap_arg(ctx, 0), swap_arg(ctx, 1), swap_arg(ctx, 3));
}

void native_frame_vertex_count(SwapCtx* ctx) {
  const u32 item = swap_arg(ctx, 0), which = swap_arg(ctx, 1), style = style_of(item);
  // The scale is picked by the same which test build_frame_mesh uses, though frame_vertex_count
  // replaces it with the style scale when which is 0.
  const float scale = guest_read_float(which ? item + Item::second_scale_y : style + Style::scale_y);
  swap_ret(ctx, frame_vertex_count(style, scale, which));
}
