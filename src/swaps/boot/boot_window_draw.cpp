// The boot window system, drawn: items in priority order, each with its frame
// (the title module's modern frame, a flat two-colour box with the PC-style
// menus, or the classic mesh) and its texts; a window's content: cells with
// their boxes and highlight, scroll arrows, buttons with labels, the game's
// own callbacks, and the dimming of an acknowledged or closing window.
#include <cmath>

#include "host/gfx_settings.h"
#include "swaps/boot/boot_modern_frame.h"
#include "swaps/boot/boot_window.h"
#include "swaps/title/title_frames.h"

// modern_frame calls through this pointer without checking it, so it must never be left null.
BootModernFrame g_boot_modern_frame = title_draw_modern_window_frame;

namespace {

// The current display-list value; with a list word, every new value is
// stored into it at once.
struct DrawList {
  // The guest context that every game call made through this list uses.
  SwapCtx* ctx;
  u32 word;  // 0: none
  // The current display-list value. Each call passes it as the first argument, and the result
  // becomes the new value.
  u32 value;

  void set(u32 v) {
    value = v;
    // With a list word the guest's copy is kept in step after every call, so it holds the latest
    // value even if drawing stops half-way.
    if (word) guest_write32(word, v);
  }
  template <class... A>
  void call(u32 nid, A... args) {
    set(game_nid(ctx, nid, value, args...));
  }
  template <class... A>
  void callback(u32 fn, A... args) {
    set(game_ptr(ctx, fn, value, args...));
  }
  // A registered drawer of the module, by its offset.
  template <class... A>
  void rel(u32 offset, A... args) {
    set(game_rel(ctx, offset, value, args...));
  }
};

// A list with a word starts from the value already stored there.
DrawList list_at(SwapCtx* ctx, u32 word) { return {ctx, word, guest_read32(word)}; }

constexpr u32 kCellBoxColour = 0x803A768Du, kBlinkColour = 0xA00080FFu, kLabelColour = 0xFF000000u;

float f(s32 v) { return static_cast<float>(v); }
// Text positions and sizes are passed in 1/64 pixel units, so 10 pixels become 640.
u32 units(s32 v) { return guest_sll(static_cast<u32>(v), 6); }

// The pulse of the frame counter: a triangle 0..16..1 over 33 frames.
u32 frame_counter(SwapCtx* ctx) { return game_nid(ctx, kNidFrameCounter); }
u32 pulse(SwapCtx* ctx) {
  // The counter modulo 33 gives 0-32. The pulse then rises 0, 1, ... 16, holds 16 at k 16 and 17,
  // and falls back to 1 at k 32.
  const u32 k = guest_read32(frame_counter(ctx)) % 33;
  return k < 17 ? k : 33 - k;
}

void begin_frame_state(DrawList& l, u32 texture) {
  l.call(0x399AC68Au);
  l.call(0xC62F9EACu, 20);
  l.call(kNidBlend, 0, 2, 3);
  l.call(kNidDepth, 4);
  l.call(0xC8DF61CDu, 6, 0, 255);
  l.call(kNidDepth, 0);
  l.call(0x348F1A33u, 7);
  l.call(kNidDepth, 1);
  l.call(0xC0AB60EFu, 0);
  l.call(kNidDepth, 9);
  l.call(0x572A577Bu, 3);
  l.call(0x09794DF0u, 0, 1);
  l.call(0xF17C5C28u, 0);
  l.call(kNidColour, -1);
  l.call(kNidSpriteMode, 0);
  l.call(kNidTexture, texture);
}

struct Rgb {
  u32 r, g, b;
  // The colour word puts alpha in the top byte, then blue, green and red; kTextOuter at alpha 255
  // gives 0xFFF5AC70.
  u32 abgr(u32 alpha) const { return alpha << 24 | b << 16 | g << 8 | r; }
};
constexpr Rgb kTextOuter{112, 172, 245}, kTextInner{22, 38, 92}, kPlainOuter{96, 160, 235},
              kPlainInner{234, 239, 245};

// std::round takes halves away from zero before the game's float-to-integer conversion.
s32 rounded(float v) { return guest_f2i(std::round(v)); }

// A flat box: the outer colour, and the inner colour 2 pixels in. Nothing
// for a box 4 pixels wide or high or less.
bool draw_flat_box(DrawList& l, u32 texture, const Rect& r, u32 alpha, Rgb inner, Rgb outer) {
  const s32 c = rounded(r.left), d = rounded(r.top), e = rounded(r.right), g = rounded(r.bottom);
  const s32 w = e - c, h = g - d;
  // A box too small for its 2-pixel border returns before setting any state, so draw_frame can try
  // its next frame with the list untouched. A 10x10 box draws the outer colour at 10x10 and the
  // inner colour at 6x6, 2 pixels in.
  if (w <= 4 || h <= 4) return false;
  begin_frame_state(l, texture);
  l.call(kNidBoxMode, 9);
  l.call(kNidBoxColour, outer.abgr(alpha));
  l.call(kNidSpriteSize, 1, 1, w, h);
  l.call(kNidSprite, c, d, 0, 0, 0);
  l.call(kNidBoxColour, inner.abgr(alpha));
  l.call(kNidSpriteSize, 1, 1, w - 4, h - 4);
  l.call(kNidSprite, c + 2, d + 2, 0, 0, 0);
  l.call(kNidDepth, 9);
  // Box mode 1 is restored at the end, as the classic path does after its meshes.
  l.call(kNidBoxMode, 1);
  return true;
}

bool modern_frame(DrawList& l, const Rect& r, u32 alpha, int style) {
  // The hook writes the new list value into the list word itself, so the local value is read back
  // from the word only when the hook succeeded.
  if (!g_boot_modern_frame(l.ctx, l.word, r.left, r.top, r.right, r.bottom, static_cast<int>(alpha), style))
    return false;
  l.value = guest_read32(l.word);
  return true;
}

void draw_mesh(DrawList& l, u32 count, u32 vertices) { l.call(kNidMesh, 6, 0x80011E, count, 0, vertices); }

s32 body_box_width(u32 style) {
  // The body box is the style's width less both window margins, both paddings, and 2 more pixels.
  return s16_at(style + Style::w) - s16_at(kMarginRight) - s16_at(kMarginLeft) - s16_at(style + Style::pad_right) -
         s16_at(style + Style::pad_left) - 2;
}
s32 body_box_height(u32 style) {
  return s16_at(style + Style::h) - s16_at(kMarginBottom) - s16_at(kMarginTop) - s16_at(style + Style::pad_bottom) -
         s16_at(style + Style::pad_top) - 2;
}

void draw_body_text(SwapCtx* ctx, u32 style, const Rect& r, u32 colour) {
  // The caller's text state is saved first and restored at the end, so the body text's font and
  // settings do not leak into later text.
  const TextState saved = save_text_state(ctx);
  set_body_text_state(ctx, style);
  game_nid(ctx, kNidTextColour, colour);
  // The text starts one pixel inside the left margin plus the left padding, measured from the
  // item's placed rectangle.
  const s32 x = guest_f2i(f(s16_at(kMarginLeft) + 1 + s16_at(style + Style::pad_left)) + r.left);
  const s32 y = guest_f2i(f(s16_at(kMarginTop) + 1 + s16_at(style + Style::pad_top)) + r.top);
  game_nid(ctx, kNidTextBox, units(x), units(y), units(body_box_width(style)), units(body_box_height(style)),
           guest_read32(style + Style::body), -1);
  restore_text_state(ctx, saved);
}

void draw_title_text(SwapCtx* ctx, u32 style, const Rect& r) {
  const TextState saved = save_text_state(ctx);
  const u32 font = guest_read8(style + Style::title_font);
  game_nid(ctx, kNidFont, font, font);
  game_nid(ctx, kNidTextFlagSet, guest_read32(style + Style::text_flag) != 0 ? 1 : 0);
  game_nid(ctx, kNidTextValueSet, 0);
  game_nid(ctx, kNidTextColour, guest_read32(style + Style::title_colour));
  const s32 x = guest_f2i(r.left + 2.0f + f(piece_w(kTitleLeft)));
  // The title is placed above the rectangle: the title bar's height is subtracted from the top,
  // and the middle title piece's height is added back.
  const s32 y = guest_f2i(r.top - f(s16_at(style + Style::title_h)) + f(piece_h(kTitleMiddle)));
  // The title line is as wide as the title bar less its left and right end pieces and 4 pixels.
  const s32 w = s16_at(style + Style::title_w) - 4 - piece_w(kTitleLeft) - piece_w(kTitleRight);
  game_nid(ctx, kNidTextLine, units(x), units(y), units(w), guest_read32(style + Style::title));
  restore_text_state(ctx, saved);
}

enum class Frame { modern_text, modern, flat, classic };

// The frame, first success wins: the modern frame (text windows with their
// own flag), a flat box with the PC-style menus, then for text windows the
// modern frame without it, last the classic mesh.
Frame draw_frame(DrawList& l, u32 item, u32 window, const Rect& r, u32 alpha) {
  // Texture 0 in the style falls back to the window's texture.
  const u32 style = style_of(item), state = guest_read32(item + Item::state);
  u32 texture = guest_read32(style + Style::texture);
  if (texture == 0) texture = guest_read32(window + Win::texture);
  const bool animating = state == kItemOpening || state == kItemClosing;
  // While an item opens or closes, the saved body and title-bar words also count, so a window
  // keeps its kind of frame during the animation even when the style's words are cleared.
  const bool text_window =
      guest_read32(style + Style::body) != 0 || (animating && guest_read32(item + Item::saved_body) != 0);
  const bool titled =
      guest_read32(style + Style::title_bar) != 0 || (animating && guest_read32(item + Item::saved_title_bar) != 0);
  // The flat box is used only with the PC-style menus, and only for items without a title bar or a
  // tab.
  const bool flat_allowed = modern_menus() && !titled && guest_read8(style + Style::tab) == 0;
  if (text_window && modern_frame(l, r, alpha, 1)) return Frame::modern_text;
  if (!text_window && modern_frame(l, r, alpha, 0)) return Frame::modern;
  if (flat_allowed && draw_flat_box(l, texture, r, alpha, text_window ? kTextInner : kPlainInner,
                                    text_window ? kTextOuter : kPlainOuter))
    return Frame::flat;
  // A text window whose flagged modern frame failed, and whose flat box was not drawn, tries the
  // modern frame once more with style 0 before falling back to the classic mesh.
  if (text_window && modern_frame(l, r, alpha, 0)) return Frame::modern;
  begin_frame_state(l, texture);
  // The second mesh, when the item has one, is drawn under the main frame mesh.
  if (guest_read32(item + Item::second))
    draw_mesh(l, guest_read32(item + Item::second_count), guest_read32(item + Item::second_mesh));
  draw_mesh(l, guest_read32(item + Item::mesh_count), guest_read32(item + Item::mesh));
  l.call(kNidBoxMode, 1);
  return Frame::classic;
}

Rect item_rect(u32 style) {
  // The style's size is scaled by its float scale factors and converted to integers before
  // placing. An anchor outside 0-6 keeps the corner at 0,0.
  const s32 w = guest_f2i(f(s16_at(style + Style::w)) * guest_read_float(style + Style::scale_x));
  const s32 h = guest_f2i(f(s16_at(style + Style::h)) * guest_read_float(style + Style::scale_y));
  return place_rect(s16_at(style + Style::x), s16_at(style + Style::y), w, h,
                    static_cast<s32>(guest_read32(style + Style::anchor)));
}

void draw_window_item(SwapCtx* ctx, u32 list_word, u32 item, u32 window) {
  DrawList l = list_at(ctx, list_word);
  const u32 style = style_of(item);
  const Rect r = item_rect(style);
  // The frame's alpha is the top byte of the second word of the item's first mesh. An item without
  // mesh vertices draws fully opaque.
  const u32 alpha = guest_read32(item + Item::mesh_count) ? guest_read32(guest_read32(item + Item::mesh) + 4) >> 24 : 255;
  const Frame frame = draw_frame(l, item, window, r, alpha);
  // Texts are drawn between text begin and text end. Text begin takes the current list value, and
  // text end returns the list value that follows the texts.
  game_nid(ctx, kNidTextBegin, l.value, 0);
  if (guest_read32(style + Style::body)) {
    // A body text makes a text window: light text on the modern and the flat text frames.
    const bool light = frame == Frame::modern_text || frame == Frame::flat;
    draw_body_text(ctx, style, r, light ? 0xFFFFFFFFu : guest_read32(style + Style::body_colour));
  }
  if (guest_read32(style + Style::title) && guest_read32(style + Style::title_bar)) draw_title_text(ctx, style, r);
  l.set(game_nid(ctx, kNidTextEnd));
}

// Inserts each used slot before the first placed position j whose table slot j
// holds an item of strictly greater priority (an empty slot never does).
int draw_order(u32 window, u32 order[Win::slot_count]) {
  // Priorities are signed 16-bit values taken from each item's style block.
  auto priority = [](u32 item) { return s16_at(style_of(item) + Style::priority); };
  int count = 0;
  for (u32 i = 0; i < Win::slot_count; ++i) {
    const u32 item = guest_read32(window + Win::slots + 4 * i);
    if (!item) continue;
    int at = count;
    for (int j = 0; j < count; ++j) {
      const u32 there = guest_read32(window + Win::slots + 4 * static_cast<u32>(j));
      // The comparison reads the window's slot j, not order[j]. For example, slot 0 with priority
      // 5 and slot 1 with priority 3 give the order slot 1, slot 0.
      if (there && priority(there) > priority(item)) {
        at = j;
        break;
      }
    }
    for (int j = count; j > at; --j) order[j] = order[j - 1];
    order[at] = item;
    ++count;
  }
  return count;
}

// --- content ---

// Positions and sizes are the game's 32-bit sums: they wrap, never overflow.
u32 draw_box_sprites(DrawList& l, s32 x, s32 y, s32 w, s32 h) {
  // The box is built from nine parts, taken from texture rows 112, 116 and 120: fixed 4x4 corners,
  // edges stretched to the inner size, and a stretched centre.
  const s32 right = guest_sub(guest_add(x, w), 4), bottom = guest_sub(guest_add(y, h), 4);
  const s32 inner_x = guest_add(x, 4), inner_y = guest_add(y, 4), inner_w = guest_sub(w, 8), inner_h = guest_sub(h, 8);
  l.call(kNidSpriteMode, 0);
  l.call(kNidSpriteSize, 4, 4, 4, 4);
  l.call(kNidSprite, x, y, 0, 0, 112);
  l.call(kNidSprite, right, y, 0, 8, 112);
  l.call(kNidSprite, x, bottom, 0, 0, 120);
  l.call(kNidSprite, right, bottom, 0, 8, 120);
  // A box 8 pixels wide or less gets no top and bottom edges and no centre. A box 8 pixels high or
  // less gets no side edges.
  if (w > 8) {
    l.call(kNidSpriteSize, 4, 4, inner_w, 4);
    l.call(kNidSprite, inner_x, y, 0, 4, 112);
    l.call(kNidSprite, inner_x, bottom, 0, 4, 120);
  }
  if (h > 8) {
    l.call(kNidSpriteSize, 4, 4, 4, inner_h);
    l.call(kNidSprite, x, inner_y, 0, 0, 116);
    l.call(kNidSprite, right, inner_y, 0, 8, 116);
    if (w > 8) {
      l.call(kNidSpriteSize, 4, 4, inner_w, inner_h);
      l.call(kNidSprite, inner_x, inner_y, 0, 4, 116);
    }
  }
  return l.value;
}

struct Box {
  s32 x, y, w, h;
};

void cell_background(DrawList& l, u32 window, const Box& b) {
  l.call(kNidTexture, guest_read32(window + Win::texture));
  l.call(kNidColour, kCellBoxColour);
  // The sprites are drawn through the registered DrawBoxSprites offset, so its replacement and
  // hooks apply here too.
  l.rel(kDrawBoxSprites, b.x, b.y, b.w, b.h);
}

void draw_selected_cell(DrawList& l, u32 window, const Box& b) {
  u32 colour = kBlinkColour;
  if (guest_read8(window + Win::phase) == kAcknowledging) {
    // While acknowledging, the highlight blinks: it is drawn only when bit 1 of the frame count is
    // set (counts 2, 3, 6 and 7 of 0-9), in the fixed blink colour.
    if (!(guest_read32(window + Win::ack_frames) & 2)) return;
  } else {
    // Otherwise the alpha pulses: pulse 0 gives 0x7F0080FF and pulse 16 gives 0xFF0080FF.
    colour = (pulse(l.ctx) << 27) + 0x7F0080FFu;
  }
  l.call(kNidTexture, guest_read32(window + Win::texture));
  l.call(kNidColour, colour);
  l.rel(kDrawBoxSprites, b.x, b.y, b.w, b.h);
}

void draw_scroll_arrow(DrawList& l, s32 x, s32 y, u32 kind) {
  // The arrow blinks: it is skipped whenever bits 3 and 4 of the counter's first byte are both
  // clear.
  if (!(guest_read8(frame_counter(l.ctx)) & 0x18)) return;
  // The offsets turn (x, y) into the 12x12 sprite's corner. Kind 0 hangs below the point and kind
  // 1 sits above it, both centred horizontally. Kind 2 lies left of the point and kind 3 right of
  // it, both centred vertically.
  static constexpr s32 kDx[] = {-6, -6, -12, 0}, kDy[] = {0, -12, -6, -6};
  const s32 ax = kind < 4 ? x + kDx[kind] : x, ay = kind < 4 ? y + kDy[kind] : y;
  l.call(kNidColour, -1);
  l.call(kNidSpriteMode, 0);
  l.call(kNidSpriteSize, 12, 12, 12, 12);
  // Each kind takes the next 12-pixel column of texture row 72.
  l.call(kNidSprite, ax, ay, 0, kind * 12, 72);
}

void button_setup(DrawList& l, u32 window) {
  l.call(kNidTexture, guest_read32(window + Win::arrow_texture));
  l.call(kNidColour, -1);
  l.call(kNidSpriteMode, 0);
  l.call(kNidSpriteSize, 60, 24, 60, 24);
}

void draw_button_label(DrawList& l, s32 x, s32 y, u32 label) {
  SwapCtx* ctx = l.ctx;
  game_nid(ctx, kNidFont, 10, 12);
  game_nid(ctx, kNidTextColour, kLabelColour);
  // The label font is chosen to fit 0xF00 units, which is 60 pixels, the width of a button.
  const u32 fit = game_nid(ctx, kNidFitFont, 0xF00, label);
  game_nid(ctx, kNidFont, fit & 0xFF, 12);
  const s32 tw = guest_sra(static_cast<s32>(game_nid(ctx, kNidTextWidth, label)), 6);
  game_nid(ctx, kNidTextBegin, l.value, 0);
  const s32 lh = guest_sra(static_cast<s32>(game_nid(ctx, kNidLineHeight)), 6);
  // The label is centred in the 60x24 button, one pixel lower. A 40-pixel label starts 10 pixels
  // in, and it may run on to x 480.
  const s32 lx = guest_add(x, guest_div(guest_sub(60, tw), 2));
  const s32 ly = guest_add(guest_add(y, 1), guest_div(guest_sub(24, lh), 2));
  game_nid(ctx, kNidTextLine, units(lx), units(ly), units(guest_sub(480, lx)), label);
  // Text end's return value becomes the list's new value, as in draw_window_item.
  l.set(game_nid(ctx, kNidTextEnd));
}

void draw_window_button(DrawList& l, u32 window, s32 x, s32 y, u32 slot, bool highlighted) {
  const bool acknowledging = guest_read8(window + Win::phase) == kAcknowledging;
  button_setup(l, window);
  // An unhighlighted button, or a highlighted one in the dark half of the acknowledgement blink,
  // shows the plain sprite at 0,0.
  if (!highlighted || (acknowledging && !(guest_read32(window + Win::ack_frames) & 2))) {
    l.call(kNidSprite, x, y, 0, 0, 0);
  } else {
    // A highlighted button's sprite depends on its slot. Slots 1 and 2 take u 60, v 0; slots 3 and
    // 4 take u 0, v 24; slot 0 takes u 60, v 24.
    const s32 u = slot <= 2 ? 60 : 0, v = slot == 1 || slot == 2 ? 0 : 24;
    l.call(kNidSprite, x, y, 0, u, v);
    l.call(kNidSprite, x, y, 0, 0, 48);
    if (!acknowledging) {
      // Outside the acknowledgement a glow is added on top with a colour of pulse × 0x08080808
      // (0x80808080 at pulse 16). The blend state is then restored to the one begin_frame_state
      // sets.
      l.call(kNidColour, pulse(l.ctx) * 0x08080808u);
      l.call(kNidBlend, 0, 2, 10, -1, -1);
      l.call(kNidSpriteSize, 60, 24, 60, 24);
      l.call(kNidSprite, x, y, 0, 60, 48);
      l.call(kNidBlend, 0, 2, 3, 0, 0);
    }
  }
  const u32 language = game_nid(l.ctx, kNidLanguage);
  // Labels are five 4-byte entries per language, indexed by the button's slot. A zero entry draws
  // no label.
  const u32 label = guest_read32(kButtonLabels + language * 20 + slot * 4);
  if (label) draw_button_label(l, x, y, label);
}

// How strongly the content shows in the window's phase: 255, 128 (dimmed) or
// 0 when nothing but the items is drawn.
u32 content_factor(u32 window) {
  const u32 item = own_item(window);
  const u32 step = item ? guest_read32(item + Item::step) : 0;
  u32 factor = 0;
  switch (guest_read8(window + Win::phase)) {
    // While opening, the content appears from animation step 3, at half strength for step 3 and at
    // full strength from step 4. While closing, it shows at half strength through step 1 and is
    // gone from step 2. Any other phase, and any window whose style is not visible, draws no
    // content.
    case kOpening: factor = item && step > 2 ? (step == 3 ? 128 : 255) : 0; break;
    case kTakingInput:
    case kAcknowledging: factor = 255; break;
    case kClosing: factor = item && step > 1 ? 0 : 128; break;
    default: break;
  }
  return guest_read32(window + Win::style + Style::visible) ? factor : 0;
}

// Colour words (top byte 0x58) of the list from start to end at half strength.
// Counted in words, so an end near 2^32 cannot wrap the walk to 0; a range
// outside guest memory (a list word the callbacks broke) is left alone.
void dim_list(u32 start, u32 end) {
  if (end <= start || !swap_range_in_guest_memory({start, end - start})) return;
  // The byte length is rounded up to whole words, so a trailing partial word is also checked.
  const u32 words = (end - start) / 4 + ((end - start) % 4 != 0 ? 1 : 0);
  for (u32 i = 0; i < words; ++i) {
    const u32 at = start + 4 * i, word = guest_read32(at);
    // Only the low byte of a marked word is kept, scaled by 128/255, so 255 becomes 128 and 200
    // becomes 100. Bits 8-23 of the word become 0.
    if ((word >> 24) == 0x58) guest_write32(at, 0x58000000u | ((word & 0xFF) * 128 / 255));
  }
}

struct Content {
  s32 x0, y0, cw, ch;
};

Content content_area(SwapCtx* ctx, u32 w, bool list, s32 rows_shown) {
  const s32 wx = s16_at(w + Win::style + Style::x), wy = s16_at(w + Win::style + Style::y);
  const s32 ww = s16_at(w + Win::style + Style::w), wh = s16_at(w + Win::style + Style::h);
  const s32 pad_right = s16_at(w + Win::style + Style::pad_right), pad_bottom = s16_at(w + Win::style + Style::pad_bottom);
  // A window without its own item gets -1 here, which puts the content's top at 0.
  const s32 text_bottom = static_cast<s32>(game_rel(ctx, kWindowTextBottom, w));
  // The content starts 4 pixels plus the left padding inside the window, and one line below the
  // body text.
  Content c{wx + 4 + s16_at(w + Win::style + Style::pad_left), guest_add(text_bottom, 1), 0, 0};
  // The window's far edges less padding and border, from the content's corner.
  const s32 right = wx + ww - pad_right, bottom = wy + wh - pad_bottom;
  if ((guest_read8(w + Win::list) & kCentreCells) && list) {
    const bool horizontal = guest_read8(w + Win::list) & kHorizontal;
    s32& start = horizontal ? c.x0 : c.y0;
    const s32 pitch = guest_read16(w + (horizontal ? Win::pitch_w : Win::pitch_h));
    // The room runs from the start to 4 pixels short of the far edge. When the shown cells fit,
    // the start moves on by half the slack. For example, start 50, edge 200, pitch 20 and 5 rows
    // give room 146, used 100 and a new start of 73.
    const s32 used = guest_mul(rows_shown, pitch), room = guest_sub(guest_sub(horizontal ? right : bottom, 4), start);
    if (used < room) start = guest_add(start, guest_sra(guest_sub(room, used), 1));
  }
  // Width and height run from the content's corner to the far edges, less 5 pixels.
  c.cw = guest_sub(guest_sub(right, c.x0), 5);
  c.ch = guest_sub(guest_sub(bottom, c.y0), 5);
  return c;
}

// Game callbacks receive the list value, then the window and the box.
void call_box_fn(DrawList& l, u32 fn, u32 window, const Box& b) { l.callback(fn, window, b.x, b.y, b.w, b.h); }

void boxed_cell(DrawList& l, u32 window, const Box& b) {
  const u32 fn = guest_read32(window + Win::box_fn);
  // A window without its own box drawer uses the registered cell background, the tinted box
  // sprites.
  if (fn)
    call_box_fn(l, fn, window, b);
  else
    l.rel(kDrawCellBackground, window, b.x, b.y, b.w, b.h);
}

// Draws the m visible cells from (x, y); leaves (x, y) after the last one.
void draw_cells(DrawList& l, u32 w, s32 m, s32& x, s32& y) {
  const bool horizontal = guest_read8(w + Win::list) & kHorizontal;
  const bool pulsing = guest_read8(w + Win::behaviour) & kPulseHighlight;
  const s32 cursor = guest_read8(w + Win::cursor) & 0x1F;
  const u32 scroll = guest_read16(w + Win::scroll), boxed = guest_read32(w + Win::boxed);
  for (s32 i = 0; i < m; ++i) {
    // Cell numbers count from the scroll, while the cursor is compared with the visible index i.
    const u32 cell = scroll + static_cast<u32>(i);
    const Box b{guest_add(x, guest_read16(w + Win::box_x)), guest_add(y, guest_read16(w + Win::box_y)),
                guest_read16(w + Win::box_w), guest_read16(w + Win::box_h)};
    // The boxed bitmap holds one bit per cell number modulo 32.
    const bool is_boxed = (boxed >> (cell & 31)) & 1;
    if (is_boxed) boxed_cell(l, w, b);
    // A cursor cell with the pulse bit gets the highlight drawer, or the registered pulsing cell.
    // Without the pulse bit it gets the boxed background as its mark.
    if (i == cursor) {
      if (pulsing) {
        const u32 fn = guest_read32(w + Win::highlight_fn);
        if (fn)
          call_box_fn(l, fn, w, b);
        else
          l.rel(kDrawSelectedCell, w, b.x, b.y, b.w, b.h);
      } else {
        boxed_cell(l, w, b);
      }
    }
    // The cell callback gets the cell number and the cell's own position, not the box's offset
    // position.
    if (const u32 fn = guest_read32(w + Win::cell_fn)) l.callback(fn, cell & 0xFFFF, x, y);
    if (const u32 fn = guest_read32(w + Win::boxed_overlay_fn); is_boxed && fn) call_box_fn(l, fn, w, b);
    // The cursor cell's overlay is the selected overlay when pulsing and the boxed overlay
    // otherwise, so a boxed cursor cell without pulsing can get the boxed overlay twice.
    if (i == cursor)
      if (const u32 fn = guest_read32(w + (pulsing ? Win::selected_overlay_fn : Win::boxed_overlay_fn)))
        call_box_fn(l, fn, w, b);
    // The position advances by one pitch per cell, so after the loop (x, y) lies one pitch past
    // the last cell, where draw_arrows puts the forward arrow.
    if (horizontal)
      x = guest_add(x, guest_read16(w + Win::pitch_w));
    else
      y = guest_add(y, guest_read16(w + Win::pitch_h));
  }
}

void draw_arrows(DrawList& l, u32 w, const Content& c, s32 x_end, s32 y_end) {
  const bool horizontal = guest_read8(w + Win::list) & kHorizontal;
  const s32 gap = s16_at(w + Win::arrow_gap);
  const s32 half_w = guest_read16(w + Win::pitch_w) / 2, half_h = guest_read16(w + Win::pitch_h) / 2;
  const u32 scroll = guest_read16(w + Win::scroll), rows = guest_read8(w + Win::rows);
  const u32 texture = guest_read32(w + Win::arrow_texture);
  // A back arrow shows whenever the list is scrolled. A forward arrow shows only when a limited
  // number of rows hides cells beyond the last visible one.
  if (scroll != 0) {
    l.call(kNidTexture, texture);
    if (horizontal)
      l.rel(kDrawScrollArrow, guest_sub(c.x0, gap), guest_add(c.y0, half_h), 2u);
    else
      l.rel(kDrawScrollArrow, guest_add(c.x0, half_w), guest_sub(c.y0, gap), 1u);
  }
  if (rows != 0 && scroll + rows < guest_read16(w + Win::cells)) {
    l.call(kNidTexture, texture);
    if (horizontal)
      l.rel(kDrawScrollArrow, guest_add(x_end, gap), guest_add(c.y0, half_h), 3u);
    else
      l.rel(kDrawScrollArrow, guest_add(c.x0, half_w), guest_add(y_end, gap), 0u);
  }
}

void draw_buttons(DrawList& l, u32 w, s32 y) {
  const u32 layout = guest_read8(w + Win::layout) & 0xF, sel = guest_read8(w + Win::button) & 0xF;
  const s32 sw = s16_at(w + Win::style + Style::w), sx = s16_at(w + Win::style + Style::x);
  // For a style 60 pixels wide or more, sx + h centres a 60-pixel button. For example, width 200
  // at x 20 gives 20 + 70 = 90, so 90 to 150 about the centre 120.
  const s32 cx = sx + sw / 2, h = sw >= 60 ? (sw >> 1) - 30 : guest_sra(sw - 59, 1);
  struct Place {
    s32 x;
    u32 slot;
  };
  Place places[3];
  int n = 0;
  // The centre is at 120 in these examples. Layout 2 puts slots 1 and 4 at 50 and 130; layout 3
  // puts slots 2 and 3 there. Layout 4 puts slots 2, 3 and 4 at 24, 90 and 156. Any other layout
  // draws no buttons.
  switch (layout) {
    case 1: places[n++] = {sx + h, 1}; break;
    case 2: places[n++] = {cx - 70, 1}, places[n++] = {cx + 10, 4}; break;
    case 3: places[n++] = {cx - 70, 2}, places[n++] = {cx + 10, 3}; break;
    case 4: places[n++] = {cx - 96, 2}, places[n++] = {sx + h, 3}, places[n++] = {cx + 36, 4}; break;
    default: break;
  }
  // A button is highlighted when the selected button number equals its slot, not its position.
  for (int i = 0; i < n; ++i) l.rel(kDrawWindowButton, w, places[i].x, y, places[i].slot, sel == places[i].slot ? 1u : 0u);
}

void draw_window_content(SwapCtx* ctx, u32 list_word, u32 w) {
  const u32 before = guest_read32(list_word);
  // The window's items are drawn first through the registered DrawWindows.
  game_rel(ctx, kDrawWindows, list_word, w);
  // With the drop-items bit the list word is put back to its value before the items, so what they
  // added is dropped from the list.
  if (guest_read8(w + Win::list) & kDropItems) guest_write32(list_word, before);
  const u32 factor = content_factor(w);
  if (factor == 0) return;
  const bool list = (guest_read8(w + Win::list) & kHasList) != 0;
  const s32 cells = guest_read16(w + Win::cells), rows = guest_read8(w + Win::rows);
  // m is the number of visible cells: all of them when rows is 0, otherwise the smaller of rows
  // and cells.
  const s32 m = rows == 0 ? cells : (rows < cells ? rows : cells);
  const Content c = content_area(ctx, w, list, m);
  DrawList l = list_at(ctx, list_word);
  // Dimming starts from the value before the content, so only the content is dimmed and the items
  // are not.
  const u32 dim_start = l.value;
  // A content callback replaces all the default content: background, cells, arrows, buttons and
  // foreground.
  if (const u32 fn = guest_read32(w + Win::content_fn)) {
    l.callback(fn, c.x0, c.y0, c.cw, c.ch);
  } else {
    if (const u32 fn = guest_read32(w + Win::background_fn)) l.callback(fn, c.x0, c.y0, c.cw, c.ch);
    s32 x_end = c.x0, y_end = c.y0;
    if (list && m > 0) draw_cells(l, w, m, x_end, y_end);
    draw_arrows(l, w, c, x_end, y_end);
    // Buttons sit 10 pixels below the last cell of a list, or below the content's top otherwise.
    if (guest_read8(w + Win::layout) & 0xF) draw_buttons(l, w, guest_add(list ? y_end : c.y0, 10));
    if (const u32 fn = guest_read32(w + Win::foreground_fn)) l.callback(fn, c.x0, c.y0, c.cw, c.ch);
  }
  if (factor == 128) dim_list(dim_start, l.value);
}

}  // namespace

void draw_windows(SwapCtx* ctx, u32 list_word, u32 window) {
  u32 order[Win::slot_count];
  const int count = draw_order(window, order);
  for (int i = 0; i < count; ++i) {
    const u32 item = order[i], style = style_of(item);
    // Each item is laid out, and drawn only when visible, through its registered offsets, in the
    // order draw_order gives.
    game_rel(ctx, kLayoutWindowItem, list_word, item);
    if (guest_read32(style + Style::visible)) game_rel(ctx, kDrawWindowItem, list_word, item, window);
    // Afterwards the style's first 120 bytes are copied into the item, so the item holds its style
    // as it was when last drawn.
    for (u32 b = 0; b < Style::copied; b += 4) guest_write32(item + Item::copy + b, guest_read32(style + b));
  }
}

s32 window_text_bottom(SwapCtx* ctx, u32 window) {
  if (!own_item(window)) return -1;
  const u32 style = window + Win::style;
  // The text's top edge is the top margin, the style's y and its top padding, plus one pixel.
  const s32 top = s16_at(kMarginTop) + s16_at(style + Style::y) + s16_at(style + Style::pad_top) + 1;
  const u32 body = guest_read32(style + Style::body);
  if (!body) return top;
  const TextState saved = save_text_state(ctx);
  set_body_text_state(ctx, style);
  const u32 e = game_nid(ctx, kNidTextExtent, units(body_box_width(style)), units(body_box_height(style)), body);
  // The low 16 bits of the measured extent are the height in 1/64 pixel units, so 640 adds 10
  // pixels.
  const s32 bottom = guest_f2i(f(top) + static_cast<float>(e & 0xFFFF) / 64.0f);
  restore_text_state(ctx, saved);
  return bottom;
}

void native_draw_windows(SwapCtx* ctx) {
  const u32 list_word = swap_arg(ctx, 0);
  draw_windows(ctx, list_word, swap_arg(ctx, 1));
  // Natives given a list word return the word's final value, which every drawing step has kept
  // current.
  swap_ret(ctx, guest_read32(list_word));
}

void native_window_text_bottom(SwapCtx* ctx) {
  swap_ret(ctx, static_cast<u32>(window_text_bottom(ctx, swap_arg(ctx, 0))));
}

void native_draw_window_item(SwapCtx* ctx) {
  const u32 list_word = swap_arg(ctx, 0);
  draw_window_item(ctx, list_word, swap_arg(ctx, 1), swap_arg(ctx, 2));
  swap_ret(ctx, guest_read32(list_word));
}

void native_draw_window_content(SwapCtx* ctx) {
  const u32 list_word = swap_arg(ctx, 0);
  draw_window_content(ctx, list_word, swap_arg(ctx, 1));
  swap_ret(ctx, guest_read32(list_word));
}

void native_draw_window_button(SwapCtx* ctx) {
  // These natives have no list word: the list value comes in as argument 0 and the final value
  // goes back as the return value.
  DrawList l{ctx, 0, swap_arg(ctx, 0)};
  const u32 window = swap_arg(ctx, 1), slot = swap_arg(ctx, 4), highlighted = swap_arg(ctx, 5);
  draw_window_button(l, window, static_cast<s32>(swap_arg(ctx, 2)), static_cast<s32>(swap_arg(ctx, 3)), slot,
                     highlighted != 0);
  swap_ret(ctx, l.value);
}

namespace {

// The four box values are taken from four argument slots in a row, starting at first.
Box box_args(SwapCtx* ctx, int first) {
  return {static_cast<s32>(swap_arg(ctx, first)), static_cast<s32>(swap_arg(ctx, first + 1)),
          static_cast<s32>(swap_arg(ctx, first + 2)), static_cast<s32>(swap_arg(ctx, first + 3))};
}

}  // namespace

void native_draw_selected_cell(SwapCtx* ctx) {
  DrawList l{ctx, 0, swap_arg(ctx, 0)};
  draw_selected_cell(l, swap_arg(ctx, 1), box_args(ctx, 2));
  swap_ret(ctx, l.value);
}

void native_draw_cell_background(SwapCtx* ctx) {
  DrawList l{ctx, 0, swap_arg(ctx, 0)};
  cell_background(l, swap_arg(ctx, 1), box_args(ctx, 2));
  swap_ret(ctx, l.value);
}

void native_draw_box_sprites(SwapCtx* ctx) {
  DrawList l{ctx, 0, swap_arg(ctx, 0)};
  const Box b = box_args(ctx, 1);
  // The box sprites take their four values from argument 1 onward and return the list value that
  // follows them.
  swap_ret(ctx, draw_box_sprites(l, b.x, b.y, b.w, b.h));
}

void native_draw_scroll_arrow(SwapCtx* ctx) {
  DrawList l{ctx, 0, swap_arg(ctx, 0)};
  draw_scroll_arrow(l, static_cast<s32>(swap_arg(ctx, 1)), static_cast<s32>(swap_arg(ctx, 2)), swap_arg(ctx, 3));
  swap_ret(ctx, l.value);
}
