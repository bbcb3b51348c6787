// A fake game for the boot window system's replacements: a BOOT module at the
// sibling disc's load address with the executable's fixed data (masks, skin
// tables, margins, button labels), windows, items and style blocks on the kit
// heap, and stand-ins for every game function the window system calls:
// drawing calls advance the list by one, the vertex reservation hands out
// heap blocks, the text calls answer scripted extents.
#pragma once

#include <iterator>
#include <set>

#include "swaps/module_game.h"

namespace boot_test {

using namespace swaptest;

constexpr const char* kModule = "BOOT";
constexpr u32 kBase = 0x08804000;

// NIDs.
constexpr u32 kNidSound = 0x2AE3C0AD, kNidPad = 0xF5E3080C, kNidFrameCounter = 0xB2B9FEFA, kNidLanguage = 0x31454993;
constexpr u32 kNidTexture = 0x9EA6989A, kNidColour = 0xCABEA834, kNidSpriteMode = 0xE6E4401F,
              kNidSpriteSize = 0x8EA6B1E7, kNidSprite = 0xFDD168CA, kNidMesh = 0x97DD82F2, kNidBoxMode = 0x4175E3DB,
              kNidBoxColour = 0x23E69878, kNidBlend = 0x5CBB9E43, kNidReserve = 0xDCFC7586, kNidDepth = 0xF462EE6E;
constexpr u32 kStateNids[] = {0x399AC68A, 0xC62F9EAC, 0xC8DF61CD, 0x348F1A33, 0xC0AB60EF,
                              0x572A577B, 0x09794DF0, 0xF17C5C28};
constexpr u32 kNidFont = 0x942B03D0, kNidFlagGet = 0x2F510B80, kNidValueGet = 0x5B08FB0D, kNidFlagSet = 0xC9D9E989,
              kNidValueSet = 0xC792FA38, kNidTextColour = 0x60B55A50, kNidExtent = 0x87A64CC6,
              kNidTextWidth = 0x66F8E113, kNidLineHeight = 0x2FD4863E, kNidFitFont = 0x5F00A362,
              kNidTextLine = 0xB89D38DC, kNidTextBox = 0x3BB2BAC6, kNidTextBegin = 0xB8AD96EA,
              kNidTextEnd = 0xA4AFF8E6;

// Fixed data and module offsets.
constexpr u32 kMaskWord = 0x088ECBE4, kAllowed = 0x088ED414, kPiecesA = 0x08873250, kPiecesB = 0x088732C8,
              kShiftA = 0x088732C0, kShiftB = 0x08873310, kBandWidth = 0x088ED150, kTitleMiddle = 0x088732A0,
              kTitleLeft = 0x088732A8, kTitleRight = 0x088732B0, kTitleLower = 0x088732B8, kMarginLeft = 0x0887327C,
              kMarginTop = 0x08873276, kMarginRight = 0x08873284, kMarginBottom = 0x0887328E,
              kLabels = 0x088ED39C;
constexpr u32 kTraded = 0x3C384;
// Registered functions the others call through their module offsets.
constexpr u32 kDrawWindowsAt = 0x3D8B8, kLayoutItemAt = 0x3DE9C, kDrawItemAt = 0x3E808, kBuildMeshAt = 0x3EC68;
// The others, by name for the tests that hook one.
constexpr u32 kConfirmCancelMaskAt = 0x3C38C, kItemSettledAt = 0x3DB20, kTextBottomAt = 0x3DB8C, kBeginCloseAt = 0x45A94,
              kMoveSelectionBackAt = 0x4623C, kSelectPreviousCellAt = 0x462C8, kMoveSelectionOnAt = 0x46344,
              kSelectNextCellAt = 0x463D0;
constexpr u32 kDrawButtonAt = 0x45B0C, kDrawSelectedCellAt = 0x45E40, kDrawCellBackgroundAt = 0x45F44,
              kDrawBoxSpritesAt = 0x45FB8, kDrawScrollArrowAt = 0x464A0;
constexpr u32 kInnerFunctions[] = {kDrawWindowsAt, kLayoutItemAt, kDrawItemAt, kBuildMeshAt,
                                   // ConfirmCancelMask, ItemSettled, WindowTextBottom
                                   0x3C38C, 0x3DB20, 0x3DB8C,
                                   // BeginClose, MoveSelectionBack, SelectPreviousCell, MoveSelectionOn, SelectNextCell
                                   0x45A94, 0x4623C, 0x462C8, 0x46344, 0x463D0,
                                   // DrawWindowButton, DrawSelectedCell, DrawCellBackground, DrawBoxSprites, DrawScrollArrow
                                   0x45B0C, 0x45E40, 0x45F44, 0x45FB8, 0x464A0};

// The game's callbacks a window may name: each answers its list a0 advanced by 16.
constexpr u32 kBackground = 0x08CA0000, kForeground = 0x08CA0100, kContent = 0x08CA0200, kCellFn = 0x08CA0300,
              kBoxedOverlay = 0x08CA0400, kHighlight = 0x08CA0500, kSelectedOverlay = 0x08CA0600,
              kBoxFn = 0x08CA0700;

// Game records.
constexpr u32 kPadRecord = 0x08C13000, kFrameCounter = 0x08C14000, kTextEndList = 0x08D00000;

// Window, item and style fields.
namespace W {
constexpr u32 texture = 0x44, style = 0x4C, wait_close = 0xB0, behaviour = 0xC8, list = 0xC9, layout = 0xCA,
              cells = 0xCC, rows = 0xCE, scroll = 0xD0, cursor = 0xD2, button = 0xD3, default_entry = 0xD4,
              boxed = 0xD8, disabled = 0xDC, arrow_gap = 0xE0, arrow_texture = 0xE4, outcome = 0xE8, phase = 0xE9,
              ack = 0xEC, pitch_w = 0xF0, pitch_h = 0xF2, box_x = 0xF4, box_y = 0xF6, box_w = 0xF8, box_h = 0xFA,
              cell_fn = 0xFC, content_fn = 0x100, background_fn = 0x104, foreground_fn = 0x108, highlight_fn = 0x10C,
              selected_overlay_fn = 0x110, box_fn = 0x114, boxed_overlay_fn = 0x118, pad = 0x11C, size = 0x120;
}
namespace I {
constexpr u32 mesh = 0, count = 4, style = 8, copy = 0x0C, state = 0x84, saved_y = 0x88, saved_bar = 0x8C,
              saved_body = 0x90, saved_title = 0x94, saved_body_colour = 0x98, saved_title_colour = 0x9C,
              step = 0xA0, second = 0xA4, second_mesh = 0xA8, second_count = 0xAC, second_x = 0xB0,
              second_y = 0xB2, second_sx = 0xB4, second_sy = 0xB8, second_colour = 0xBC, size = 0xC0;
}
namespace S {
constexpr u32 visible = 0, texture = 4, skin = 8, piece_scale = 9, tab = 0x0A, x = 0x0C, y = 0x0E, priority = 0x10,
              fit_text = 0x14, max_w = 0x18, max_h = 0x1A, min_w = 0x1C, min_h = 0x1E, w = 0x20, h = 0x22,
              colour = 0x24, tab_x = 0x28, title_bar = 0x2C, fit_title = 0x30, title_w = 0x34, title_h = 0x36,
              body = 0x38, text_flag = 0x3C, text_value = 0x40, pad_left = 0x44, pad_right = 0x46, pad_top = 0x48,
              pad_bottom = 0x4A, body_font = 0x4C, body_colour = 0x50, title = 0x54, title_font = 0x58,
              title_colour = 0x5C, opening = 0x60, closing = 0x64, scale_x = 0x68, scale_y = 0x6C, anchor = 0x70,
              size = 0x74;
}

// A skin piece {u, v, w, h}.
struct Piece {
  int16_t u, v, w, h;
};
// Skin A's pieces T0-T9 as the tests set them: corners 6 x 5 (T0), 7 x 5
// (T1), 6 x 4 (T2), 7 x 4 (T3), edges, centre band and tab.
constexpr Piece kSkinA[10] = {{0, 0, 6, 5},  {20, 0, 7, 5},  {0, 20, 6, 4},  {20, 20, 7, 4}, {8, 0, 2, 5},
                              {0, 8, 6, 2},  {20, 8, 7, 2},  {8, 20, 2, 4},  {8, 8, 2, 8},  {40, 0, 10, 6}};
constexpr Piece kSkinB[9] = {{0, 0, 8, 8}, {8, 0, 8, 8}, {0, 8, 8, 8}, {8, 8, 8, 8}, {4, 0, 2, 8},
                             {0, 4, 8, 2}, {8, 4, 8, 2}, {4, 8, 2, 8}, {4, 4, 2, 8}};
// Title bar pieces: middle, left cap, right cap, lower middle.
constexpr Piece kTitle[4] = {{60, 0, 2, 9}, {56, 0, 4, 12}, {64, 0, 5, 12}, {60, 9, 2, 3}};

inline void put_piece(u32 addr, const Piece& p) {
  guest_write16(addr, static_cast<u16>(p.u));
  guest_write16(addr + 2, static_cast<u16>(p.v));
  guest_write16(addr + 4, static_cast<u16>(p.w));
  guest_write16(addr + 6, static_cast<u16>(p.h));
}

inline void put_float(u32 addr, float v) { guest_write_float(addr, v); }

class BootGame : public ModuleGame {
 public:
  BootGame() : ModuleGame(kModule, kBase, 0x100000) { stand_ins(); }

  // A window with its own item (slot 0) at state 2, an opened 100 x 60 box at (40, 50).
  u32 make_window() {
    const u32 w = k.heap(W::size);
    guest_write8(w + W::phase, 3);
    guest_write32(w + W::texture, 0x7E0);
    guest_write32(w + W::arrow_texture, 0x7E4);
    own = add_item(w, 0, w + W::style);
    guest_write32(own + I::state, 2);
    return w;
  }
  // A style block on the heap, visible, at (x, y) w x h.
  u32 make_style(int16_t x = 40, int16_t y = 50, int16_t w = 100, int16_t h = 60) {
    const u32 s = k.heap(S::size);
    init_style(s, x, y, w, h);
    return s;
  }
  void init_style(u32 s, int16_t x, int16_t y, int16_t w, int16_t h) {
    guest_write32(s + S::visible, 1);
    guest_write16(s + S::x, static_cast<u16>(x));
    guest_write16(s + S::y, static_cast<u16>(y));
    guest_write16(s + S::w, static_cast<u16>(w));
    guest_write16(s + S::h, static_cast<u16>(h));
    guest_write32(s + S::colour, 0xFF8040C0u);
    put_float(s + S::scale_x, 1.0f);
    put_float(s + S::scale_y, 1.0f);
  }
  // An item of that style in a slot of the window.
  u32 add_item(u32 window, u32 slot, u32 style) {
    const u32 item = k.heap(I::size);
    guest_write32(item + I::style, style);
    guest_write32(window + 4 * slot, item);
    if (style == window + W::style) init_style(style, 40, 50, 100, 60);
    return item;
  }
  void press(u32 pressed, u32 repeat) {
    guest_write32(kPadRecord + 4, pressed);
    guest_write32(kPadRecord + 12, repeat);
  }

  std::vector<kit::Call> calls_of(u32 n) const {
    std::vector<kit::Call> out;
    for (const kit::Call& c : k.calls)
      if (c.nid == n) out.push_back(c);
    return out;
  }
  std::vector<u32> sounds() const {
    std::vector<u32> out;
    for (const kit::Call& c : calls_of(kNidSound)) out.push_back(c.a[0]);
    return out;
  }
  // The calls made, as "nid args..." texts, without the ones named.
  std::vector<std::string> trace(const std::set<u32>& skip = {}, size_t nargs = 6) const {
    std::vector<std::string> out;
    for (const kit::Call& c : k.calls) {
      if (skip.count(c.nid)) continue;
      char buf[160];
      int n = c.nid ? snprintf(buf, sizeof buf, "%08x", c.nid) : snprintf(buf, sizeof buf, "fn %08x", c.addr);
      for (size_t i = 0; i < nargs; ++i) n += snprintf(buf + n, sizeof buf - static_cast<size_t>(n), " %d", static_cast<s32>(c.a[i]));
      out.push_back(buf);
    }
    return out;
  }

  // After load: the inner functions answered by their replacements through the hook.
  void chain_inner() { k.chain(m, std::vector<u32>(std::begin(kInnerFunctions), std::end(kInnerFunctions))); }

  u32 own = 0;
  bool traded = false;
  u32 extent = (40u * 64) << 16 | (20u * 64);  // the text extent the measuring call answers
  u32 reserve_count = 0;
  u32 list_word_watched = 0;  // each callback checks that this word holds the list it is given
  bool stored_ok = true;

 private:
  void stand_ins() {
    for (u32 n : {kNidTexture, kNidColour, kNidSpriteMode, kNidSpriteSize, kNidSprite, kNidMesh, kNidBoxMode,
                  kNidBoxColour, kNidBlend, kNidDepth})
      import(n).draws(1);
    for (u32 n : kStateNids) import(n).draws(1);
    import(kNidReserve).answers([this](CpuContext* c) {
      ++reserve_count;
      c->gpr[R_V0] = k.heap(c->gpr[R_A1] ? c->gpr[R_A1] : 16);
    });
    import(kNidSound);
    import(kNidPad).returns(kPadRecord);
    import(kNidFrameCounter).returns(kFrameCounter);
    import(kNidLanguage).returns(1);
    import(kNidFlagGet).returns(0x11);
    import(kNidValueGet).returns(0x22);
    for (u32 n : {kNidFont, kNidFlagSet, kNidValueSet, kNidTextColour, kNidTextLine, kNidTextBox, kNidTextBegin})
      import(n);
    import(kNidExtent).answers([this](CpuContext* c) { c->gpr[R_V0] = extent; });
    import(kNidTextWidth).returns(30 * 64);
    import(kNidLineHeight).returns(10 * 64);
    import(kNidFitFont).returns(0x1207);
    import(kNidTextEnd).returns(kTextEndList);
    for (u32 addr : {kBackground, kForeground, kContent, kCellFn, kBoxedOverlay, kHighlight, kSelectedOverlay, kBoxFn})
      fn(addr).answers([this](CpuContext* c) {
        if (list_word_watched) stored_ok = stored_ok && guest_read32(list_word_watched) == c->gpr[R_A0];
        c->gpr[R_V0] = c->gpr[R_A0] + 16;
      });
    at(kTraded).answers([this](CpuContext* c) { c->gpr[R_V0] = traded ? 1 : 0; });
    for (u32 offset : kInnerFunctions) at(offset);
    // Fixed data: confirm 0x2000 (low half), cancel 0x4000 (high half).
    guest_write32(kMaskWord, 0x4000u << 16 | 0x2000u);
    // The text margins are the edge pieces' sizes (T4.h, T5.w, T6.w, T7.h: 5, 6, 7, 4);
    // skin B's tab entry holds the skin's texture steps.
    for (u32 i = 0; i < 10; ++i) put_piece(kPiecesA + 8 * i, kSkinA[i]);
    for (u32 i = 0; i < 9; ++i) put_piece(kPiecesB + 8 * i, kSkinB[i]);
    for (u32 i = 0; i < 4; ++i) put_piece(kTitleMiddle + 8 * i, kTitle[i]);
    guest_write32(kShiftA, 0x40);
    guest_write32(kShiftA + 4, 0x30);
    guest_write32(kShiftB, 0x100);
    guest_write32(kShiftB + 4, 0x80);
    guest_write16(kBandWidth, 3);
    guest_write32(kFrameCounter, 0);
  }
};

}  // namespace boot_test
