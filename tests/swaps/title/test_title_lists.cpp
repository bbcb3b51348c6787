// The title's lists against the fake game: one table of list frames (state,
// mode, items, cursor, options, buttons) with what each leaves; the drawing
// of a list's rows in the game's frames and as the PC's tinted bars (shades
// worked out by hand), highlight greys, icons and pitch; the screens' arrow;
// single images with their guest-stack arguments; and the tab panels.
#include "swaps/title/title_lists.h"
#include "title_game.h"

namespace {

using namespace titletest;
using L = TitleList;

// Fixed guest addresses for the list and for the pad block that the pad import returns: new
// presses at +4, held buttons at +12.
constexpr u32 kList = 0x09000000, kPad = 0x09000200;
constexpr u32 kConfirm = 0x4000, kCancel = 0x2000, kUp = 0x10, kDown = 0x40;
constexpr u32 kNidPad = 0xF5E3080C, kNidMask = 0x8171F765, kNidSound = 0x2AE3C0AD, kNidColour = 0x23E69878,
              kNidArchiveEntry = 0xC6C15111, kNidTexture = 0x9EA6989A, kNidTextureRect = 0x8EA6B1E7,
              kNidSprite = 0xFDD168CA, kNidSlotProgress = 0x558B2DCB;
// Module offsets: the opening fade table that ListUpdate steps, and the draw-state setup that
// opens each drawn row.
constexpr u32 kStepFadeTable = 0x55F8, kSetupDrawState = 0x5D70;

// --- the list's frames ---

struct ListFrame {
  const char* what;
  u8 state;
  u32 mode;
  u8 count;
  std::vector<u8> disabled;
  u8 cursor, options;
  u32 pressed, held;
  // Bytes +1 (after leave), +2 (result), +3 (after confirm), +4 (opening), +5, +6 (actions).
  u8 result = 0, confirm_action = 0, cancel_action = 0, opening = 0;
  // What the fade table stub answers; in these rows an opening of 2 advances only on the answer 1.
  u32 fade_answer = 0;
  // What it leaves.
  s32 v0;
  u8 state_after, cursor_after;
  std::vector<u32> sounds;
  u8 action_after = 0x05;  // the action byte starts at 0x05
  u8 after_leave = 0x99;   // byte +1 starts at 0x99
  u8 result_after = 0xFF;  // 0xFF: as before
};

// The sound id (first argument) of each sound call, in call order.
std::vector<u32> sounds_of(const kit::Kit& k) {
  std::vector<u32> out;
  for (const kit::Call& c : k.calls)
    if (c.nid == kNidSound) out.push_back(c.a[0]);
  return out;
}

TEST(TitleLists, ListUpdateFramesAsOneTable) {
  // The sound ids for a move, a confirm, a cancel and a refused move.
  const u32 move = 25106, confirm = 25107, cancel = 25108, refused = 25109;
  // Each row reads: label, state, mode, count, disabled items, cursor, options, presses, held,
  // result, confirm action, cancel action, opening, fade answer, then v0, state and cursor after,
  // sounds, and, where given, the action byte, byte +1 and result after. For example, a confirm
  // with action 0 returns the cursor 2 and moves to after_confirm (7); actions 1 and 3 go to state
  // 5 with byte +1 set to 4 and the action kept as result.
  const std::vector<ListFrame> rows = {
      // Opening.
      {"mode 2, idle: opens one state per frame", 0, 2, 4, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 2, 0, {}},
      {"mode 2, opening with the fade table running", 1, 2, 4, {}, 0, 0, 0, 0, 0, 0, 0, 2, 0, -1, 1, 0, {}},
      {"mode 0, opening with the fade table done", 1, 0, 4, {}, 0, 0, 0, 0, 0, 0, 0, 2, 1, -1, 2, 0, {}},
      {"animation 3: no automatic advance", 1, 1, 4, {}, 0, 0, 0, 0, 0, 0, 0, 3, 0, -1, 1, 0, {}},
      {"mode 2, waiting", 2, 2, 4, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, -3, 2, 0, {}},
      {"mode 2 takes an active list back to waiting", 3, 2, 4, {}, 0, 0, kConfirm, 0, 0, 0, 0, 0, 0, -3, 2, 0, {}},
      {"mode 0, waiting: input off", 2, 0, 4, {}, 0, 0, kConfirm, 0, 0, 0, 0, 0, 0, -3, 2, 0, {}},
      // Activation moves the cursor to the first enabled item.
      {"activation skips disabled items", 2, 1, 4, {0, 1}, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 3, 2, {}},
      {"activation with the cursor past the end", 2, 1, 4, {}, 5, 0, 0, 0, 0, 0, 0, 0, 0, -1, 3, 5, {}},
      {"activation with nothing enabled after the cursor", 2, 1, 4, {2, 3}, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1, 3, 2, {}},
      // Confirm and cancel.
      {"confirm at once", 3, 1, 4, {}, 2, 0, kConfirm, 0, 0, 0, 0, 0, 0, 2, 7, 2, {confirm}, 0x45, 0x99, 0},
      {"confirm, leave first (1)", 3, 1, 4, {}, 2, 0, kConfirm, 0, 0, 1, 0, 0, 0, -1, 5, 2, {confirm}, 0x45, 4, 1},
      {"confirm, leave first (3)", 3, 0, 4, {}, 2, 0, kConfirm, 0, 0, 3, 0, 0, 0, -1, 5, 2, {confirm}, 0x45, 4, 3},
      {"confirm, other action", 3, 1, 4, {}, 2, 0, kConfirm, 0, 0, 2, 0, 0, 0, -1, 3, 2, {confirm}, 0x45, 0x99, 2},
      {"a disabled confirm is refused", 3, 1, 4, {2}, 2, 0, kConfirm, 0, 0, 0, 0, 0, 0, -1, 3, 2, {refused}},
      {"confirm wins over cancel", 3, 1, 4, {}, 1, 0, kConfirm | kCancel, 0, 0, 0, 0, 0, 0, 1, 7, 1, {confirm}, 0x45,
       0x99, 0},
      {"cancel", 3, 1, 4, {}, 1, 0, kCancel, 0, 0, 0, 6, 0, 0, -1, 5, 1, {cancel}, 0x85, 6, 6},
      {"cancel ignored", 3, 1, 4, {}, 1, 0, kCancel, 0, 0, 0, 4, 0, 0, -1, 3, 1, {}},
      // Up.
      {"up skips a disabled item", 3, 1, 4, {1}, 2, 0, kUp, 0, 0, 0, 0, 0, 0, -1, 3, 0, {move}},
      {"up with every other item disabled", 3, 1, 4, {0, 2}, 1, 0, kUp, 0, 0, 0, 0, 0, 0, -1, 3, 1, {refused}},
      {"up with only disabled items above", 3, 1, 4, {0, 1}, 2, 0, kUp, 0, 0, 0, 0, 0, 0, -1, 3, 2, {refused}},
      {"up at the top without wrap", 3, 1, 4, {}, 0, 0, kUp, 0, 0, 0, 0, 0, 0, -1, 3, 0, {move}},
      {"up at the top wraps on a press", 3, 1, 4, {}, 0, 1, kUp, 0, 0, 0, 0, 0, 0, -1, 3, 3, {move}},
      {"up wrapping onto a disabled last item", 3, 1, 4, {3}, 0, 1, kUp, 0, 0, 0, 0, 0, 0, -1, 3, 0, {refused}},
      {"a held up never wraps", 3, 1, 4, {}, 0, 3, 0, kUp, 0, 0, 0, 0, 0, -1, 3, 0, {}},
      {"held buttons count only with option bit 1", 3, 1, 4, {}, 2, 1, 0, kUp, 0, 0, 0, 0, 0, -1, 3, 2, {}},
      {"a held up moves with option bit 1", 3, 1, 4, {}, 2, 2, 0, kUp, 0, 0, 0, 0, 0, -1, 3, 1, {move}},
      {"up and down: up wins", 3, 1, 4, {}, 2, 0, kUp | kDown, 0, 0, 0, 0, 0, 0, -1, 3, 1, {move}},
      // Down.
      {"down skips a disabled item", 3, 1, 4, {2}, 1, 0, kDown, 0, 0, 0, 0, 0, 0, -1, 3, 3, {move}},
      {"down with every other item disabled", 3, 1, 4, {1, 3}, 2, 0, kDown, 0, 0, 0, 0, 0, 0, -1, 3, 2, {refused}},
      {"down over a disabled item to an enabled one", 3, 1, 5, {1, 3}, 2, 0, kDown, 0, 0, 0, 0, 0, 0, -1, 3, 4, {move}},
      {"down with only disabled items below", 3, 1, 4, {2, 3}, 1, 0, kDown, 0, 0, 0, 0, 0, 0, -1, 3, 1, {refused}},
      {"down at the end without wrap", 3, 1, 4, {}, 3, 0, kDown, 0, 0, 0, 0, 0, 0, -1, 3, 3, {move}},
      {"down past the end without wrap comes back to the end", 3, 1, 4, {}, 6, 0, kDown, 0, 0, 0, 0, 0, 0, -1, 3, 3,
       {move}},
      {"down at the end wraps on a press", 3, 1, 4, {}, 3, 1, kDown, 0, 0, 0, 0, 0, 0, -1, 3, 0, {move}},
      {"down wrapping onto a disabled first item", 3, 1, 4, {0}, 3, 1, kDown, 0, 0, 0, 0, 0, 0, -1, 3, 3, {refused}},
      {"a held down at the end never wraps", 3, 1, 4, {}, 3, 3, 0, kDown, 0, 0, 0, 0, 0, -1, 3, 3, {}},
      {"a held down at the end without wrap", 3, 1, 4, {}, 3, 2, 0, kDown, 0, 0, 0, 0, 0, -1, 3, 3, {move}},
      {"a held down moves", 3, 1, 4, {}, 1, 3, 0, kDown, 0, 0, 0, 0, 0, -1, 3, 2, {move}},
      {"no items: the cursor stays at 0", 3, 1, 0, {}, 0, 0, kDown, 0, 0, 0, 0, 0, 0, -1, 3, 0, {move}},
      // Finishing.
      {"finishing after confirm 0", 4, 1, 4, {}, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 7, 2, {}},
      {"finishing after confirm 1", 4, 1, 4, {}, 2, 0, 0, 0, 1, 0, 0, 0, 0, 2, 7, 2, {}},
      {"finishing after result 3", 4, 1, 4, {}, 2, 0, 0, 0, 3, 0, 0, 0, 0, -1, 7, 2, {}},
      {"finishing after result 2", 4, 1, 4, {}, 2, 0, 0, 0, 2, 0, 0, 0, 0, -1, 4, 2, {}},
      {"leaving after result 1", 5, 1, 4, {}, 2, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0x99, 2, {}},
      {"leaving after result 6 waits", 5, 1, 4, {}, 2, 0, 0, 0, 6, 0, 0, 0, 0, -1, 5, 2, {}},
      {"cancelled", 6, 1, 4, {}, 2, 0, 0, 0, 0, 0, 0, 0, 0, -2, 7, 2, {}},
      {"finished", 7, 0, 4, {}, 2, 0, 0, 0, 0, 0, 0, 0, 0, -3, 0, 2, {}},
      {"state 8", 8, 1, 4, {}, 2, 0, 0, 0, 0, 0, 0, 0, 0, -3, 8, 2, {}},
  };
  for (const ListFrame& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    g.import(kNidPad).returns(kPad);
    // Mask 0 answers the confirm bit with the top half set, and any other mask answers the cancel
    // bit.
    g.import(kNidMask).answers([](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A0] == 0 ? 0xFFFF0000 | kConfirm : kCancel; });
    g.import(kNidSound);
    g.at(kStepFadeTable).returns(row.fade_answer);
    g.load();
    // The pattern covers four bytes on each side of the list as well as the list itself.
    fill_pattern(kList - 4, L::size + 8);
    // Items start enabled; a 1 in an item's flag byte disables it.
    guest_zero(kList + L::item_flags, 20);
    for (u8 d : row.disabled) guest_write8(kList + L::item_flags + d, 1);
    guest_write8(kList + L::state, row.state);
    guest_write8(kList + L::after_leave, 0x99);
    guest_write8(kList + L::result, row.result);
    guest_write8(kList + L::after_confirm, 7);
    guest_write8(kList + L::opening, row.opening);
    guest_write8(kList + L::confirm_action, row.confirm_action);
    guest_write8(kList + L::cancel_action, row.cancel_action);
    guest_write8(kList + L::count, row.count);
    guest_write8(kList + L::cursor, row.cursor);
    guest_write8(kList + L::options, row.options);
    guest_write8(kList + L::action, 0x05);
    // The row colour must reach the fade table as its second argument when the list opens.
    guest_write32(kList + L::row_colour, 0x80123456);
    guest_write32(kPad + 4, row.pressed);
    guest_write32(kPad + 12, row.held);
    const kit::Result r = g.check("libtitle.ListUpdate", {kList, row.mode});
    EXPECT_EQ(static_cast<s32>(r.v0), row.v0);
    EXPECT_EQ(guest_read8(kList + L::state), row.state_after);
    EXPECT_EQ(guest_read8(kList + L::cursor), row.cursor_after);
    EXPECT_EQ(sounds_of(g.k), row.sounds);
    EXPECT_EQ(guest_read8(kList + L::action), row.action_after);
    EXPECT_EQ(guest_read8(kList + L::after_leave), row.after_leave);
    EXPECT_EQ(guest_read8(kList + L::result), row.result_after == 0xFF ? row.result : row.result_after);
    // The cancel mask is asked only when there is no confirm.
    std::vector<u32> masks;
    for (const kit::Call& c : g.k.calls)
      if (c.nid == kNidMask) masks.push_back(c.a[0]);
    // Input is read only outside mode 2, in the active state 3, or in state 2 with mode 1
    // (activation); when the press holds confirm only mask 0 is asked, otherwise mask 0 then mask
    // 1.
    const bool input = row.mode != 2 && (row.state == 3 || (row.state == 2 && row.mode == 1));
    std::vector<u32> want_masks;
    if (input) want_masks = (row.pressed & kConfirm) ? std::vector<u32>{0} : std::vector<u32>{0, 1};
    EXPECT_EQ(masks, want_masks);
    // Only an opening of 2 in states 0 and 1 steps the fade table.
    if (row.opening == 2 && row.state <= 1) {
      EXPECT_EQ(g.calls_differ({{off(kStepFadeTable), {kList, 0x80123456}, {}}}), Lines{});
    }
  }
}

// --- drawing lists ---

// The list image's three frame pieces, as image records 5, 6 and 7.
struct Piece {
  // A piece's destination (x, y, width, height), its source (u, v, width, height), and the two
  // values passed as the sprite's last arguments.
  int16_t x, y, dw, dh, u, v, sw, sh, a6, a7;
};
constexpr Piece kPieces[3] = {{0, 1, 4, 24, 0, 0, 4, 24, 1, 2}, {4, 1, 1, 24, 4, 0, 1, 24, 3, 4},
                              {0, 2, 3, 24, 5, 0, 3, 24, 5, 6}};

struct ListGame : TitleGame {
  // Each stub's draws(n) answers its pointer plus n, so the pointers in the expected calls show
  // the order: setup 1, colour 2 and texture 4 make the +7 after a row's preamble.
  explicit ListGame(u32 row_offset = 0xB38) {
    at(kSetupDrawState).draws(1);
    import(kNidColour).draws(2);
    import(kNidArchiveEntry).returns(0x1111);
    import(kNidTexture).draws(4);
    import(kNidTextureRect).draws(8);
    import(kNidSprite).draws(16);
    // Each row function advances the pointer by 0x100, which makes each row's end easy to see.
    for (u32 o : {0x76E0u, 0xB38u, 0xB164u}) at(o).draws(0x100);
    load();
    for (u32 j = 0; j < 3; ++j) {
      // Image table entries 0 to 2 name records 5, 6 and 7; each record is 152 bytes, with its
      // piece halves at +0x84.
      guest_write32(mod(0x2AA40 + 4 * j), 5 + j);
      const u32 rec = mod(0x29240 + 152 * (5 + j));
      const Piece& p = kPieces[j];
      const int16_t fields[] = {p.x, p.y, p.dw, p.dh, p.u, p.v, p.sw, p.sh, p.a6, p.a7};
      for (u32 f = 0; f < 10; ++f) guest_write16(rec + 0x84 + 2 * f, static_cast<u16>(fields[f]));
    }
    guest_write32(title_language, 0);
    // The archive pointer that the archive-entry import must receive.
    guest_write32(0x09B2C7BC, 0x09400000);
    guest_write8(kList + L::state, 3);
    guest_write8(kList + L::count, 3);
    guest_write8(kList + L::cursor, 1);
    guest_write8(kList + L::colour, 7);
    guest_write8(kList + L::highlight, 2);
    guest_write8(kList + L::action, 0x05);
    guest_write16(kList + L::x, 100);
    guest_write16(kList + L::y, 50);
    guest_write16(kList + L::width, 200);
    guest_write16(kList + L::pitch, 30);
    guest_write32(kList + L::row_colour, 0xFF8080FF);
    // A row_offset of 0 leaves row_function at 0.
    guest_write32(kList + L::row_function, row_offset ? mod(row_offset) : 0);
  }
  kit::Result draw() { return run("libtitle.DrawList", {0x08A00000, kList}); }
  // The colour (second argument) of each colour call, in order.
  std::vector<u32> colours() const {
    std::vector<u32> out;
    for (const kit::Call& c : k.calls)
      if (c.nid == kNidColour) out.push_back(c.a[1]);
    return out;
  }
};

// The game's three pieces at cursor p with colour index k.
void classic_pieces(std::vector<kit::Expected>& want, u32 p, u32 y, u32 k) {
  // The colour index picks a 20 × 24 texel cell in a grid six cells wide: index 7 gives (20, 24),
  // and index 2 gives (40, 0).
  const u32 du = 20 * (k % 6), dv = 24 * (k / 6);
  want.push_back({nid(kNidTextureRect), {p, 4, 24, 4, 24}, {}});
  want.push_back({nid(kNidSprite), {p, 100, y + 1, 0, du, dv, 1, 2}, {}});
  want.push_back({nid(kNidTextureRect), {p, 1, 24, 191, 24}, {}});  // W - 9
  want.push_back({nid(kNidSprite), {p, 104, y + 1, 0, 4 + du, dv, 3, 4}, {}});
  want.push_back({nid(kNidTextureRect), {p, 3, 24, 3, 24}, {}});
  want.push_back({nid(kNidSprite), {p, 297, y + 2, 0, 5 + du, dv, 5, 6}, {}});  // x + W - 3
}

// The classic look: each row is the three game pieces in colour 7, then the row function; the
// cursor row adds a highlight pass.
TEST(TitleLists, DrawListThreeClassicRows) {
  ModernMenus classic(false);
  ListGame g;
  const kit::Result r = g.draw();
  std::vector<kit::Expected> want;
  u32 p = 0x08A00000;
  for (u32 i = 0; i < 3; ++i) {
    const u32 y = 50 + 30 * i;
    want.push_back({off(kSetupDrawState), {p, 0}, {}});
    want.push_back({nid(kNidColour), {p + 1, 0xFF8080FF}, {}});
    want.push_back({nid(kNidArchiveEntry), {0x09400000, g.mod(0x29240 + 152 * 5 + 4)}, {}});
    want.push_back({nid(kNidTexture), {p + 3, 0x1111}, {}});
    p += 7;
    classic_pieces(want, p, y, 7);
    if (i == 1) {  // the cursor row: the highlight pass with index 2
      want.push_back({nid(kNidColour), {p, 0xDDDDDDDD}, {}});  // action 6: 0xCF + 48 x 6 / 20
      p += 2;
      classic_pieces(want, p, y, 2);
    }
    // The row function gets (pointer, item, x, y, width, pitch).
    want.push_back({off(0xB38), {p, i, 100, y, 200, 30}, {}});
    p += 0x100;
  }
  EXPECT_EQ(g.calls_differ(want), Lines{});
  // v0 is the pointer after the last row, and the action byte was counted up from 5 to 6 by the
  // draw.
  EXPECT_EQ(r.v0, p);
  EXPECT_EQ(guest_read8(kList + L::action), 0x06u);
}

// The PC look with the title list's row function: each row is two shaded bars plus an icon instead
// of the game's pieces.
TEST(TitleLists, DrawListPcRowsAreTwoShadedBarsWithIcons) {
  ModernMenus modern(true);
  ListGame g(0x76E0);
  guest_write32(kList + L::row_colour, 0xFFFFFFFF);
  guest_write8(kList + L::colour, 1);
  guest_write8(kList + L::state, 2);  // no cursor row
  g.draw();
  // Per row: the row colour, dark, light, the pass colour, the icon's and the row colour again.
  std::vector<u32> want;
  for (int i = 0; i < 3; ++i)
    for (u32 c : {0xFFFFFFFFu, 0xFF603B89u, 0xFFB99ED7u, 0xFFFFFFFFu, 0xFFD0A0FFu, 0xFFFFFFFFu}) want.push_back(c);
  EXPECT_EQ(g.colours(), want);
  // Row 1's bars and icon: 200 wide, rows 28 apart.
  std::vector<std::vector<u32>> sprites;
  for (const kit::Call& c : g.k.calls)
    if (c.nid == kNidSprite) sprites.push_back({c.a[1], c.a[2], c.a[4], c.a[5]});
  ASSERT_EQ(sprites.size(), 3u * 7u);
  // Row 1 sits at y 78, which is 50 + 28; each bar is a left cap at x, a right cap at x + width −
  // 10 (290) and a middle from x + 10; the bars take v 96 and 108, and the icon sits at (x + 16, y
  // + 4).
  const std::vector<std::vector<u32>> row1 = {{100, 78, 104, 96},  {290, 78, 114, 96},  {110, 78, 113, 96},
                                              {100, 78, 104, 108}, {290, 78, 114, 108}, {110, 78, 113, 108},
                                              {116, 82, 72, 96}};
  EXPECT_EQ(std::vector<std::vector<u32>>(sprites.begin() + 7, sprites.begin() + 14), row1);
}

TEST(TitleLists, DrawListShadesOfIndexZeroTwentyAndAModulatingPass) {
  ModernMenus modern(true);
  struct Row {
    u8 index;
    u32 pass, dark, light;
  };
  // Index 0: fixed shades; 20: table row 0 (251, 147, 13): dark (188, 110, 9), light (252, 195, 121);
  // index 1 under (R 0x40, G 0x80, B 0xFF, A 0x80): dark (137, 59, 96) x (64, 128, 255) / 255.
  for (const Row& row : {Row{0, 0xFFFFFFFF, 0xFF48C4FF, 0xFFA0EEFF}, Row{20, 0xFFFFFFFF, 0xFF096EBC, 0xFF79C3FC},
                         Row{40, 0xFFFFFFFF, 0xFF096EBC, 0xFF79C3FC}, Row{1, 0x80FF8040, 0x80601D22, 0x80B94F35}}) {
    SCOPED_TRACE(static_cast<int>(row.index));
    ListGame g(0xB164);  // no icons
    guest_write8(kList + L::count, 1);
    guest_write8(kList + L::state, 2);
    guest_write8(kList + L::colour, row.index);
    guest_write32(kList + L::row_colour, row.pass);
    g.draw();
    // With the 0xB164 row function there is no icon colour: only pass, dark, light and pass again.
    EXPECT_EQ(g.colours(), (std::vector<u32>{row.pass, row.dark, row.light, row.pass}));
  }
}

TEST(TitleLists, HighlightGreysFollowTheActionByte) {
  ModernMenus classic(false);
  struct Row {
    u8 action_before;  // one frame before: the draw counts it up
    u32 grey;
  };
  // With neither top bit set the grey rises as 0xCF + 48 × c / 20 for a count c below 20 (c = 19
  // gives 0xFC), holds 0xFF from 20 to 40, then falls as 0xFF − 48 × (c − 40) / 20 (c = 59 gives
  // 0xD2); the row before 59 gives 0xCF. With 0x40 set, counts 3 and 5 give 0x40, and 2, 6 and the
  // 59 row give 0xFF. With 0x80 set the grey is 0.
  const Row rows[] = {{59, 0xCFCFCFCF}, {18, 0xFCFCFCFC}, {19, 0xFFFFFFFF}, {39, 0xFFFFFFFF}, {58, 0xD2D2D2D2},
                      {0x40 | 59, 0xFFFFFFFF}, {0x40 | 1, 0xFFFFFFFF}, {0x40 | 2, 0x40404040}, {0x40 | 4, 0x40404040}, {0x40 | 5, 0xFFFFFFFF},
                      {0x80 | 7, 0}, {0xC0 | 7, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.action_before));
    ListGame g(0);
    guest_write8(kList + L::count, 1);
    guest_write8(kList + L::cursor, 0);
    guest_write8(kList + L::action, row.action_before);
    g.draw();
    EXPECT_EQ(g.colours(), (std::vector<u32>{0xFF8080FF, row.grey}));
  }
}

// In state 2 the draw clears the count bits, so 0x85 becomes 0x80; with count 0 no call is made
// and the pointer comes back unchanged.
TEST(TitleLists, DrawListActionCountRunsOnlyWhileActiveAndCountZeroDrawsNothing) {
  ListGame g;
  guest_write8(kList + L::state, 2);
  guest_write8(kList + L::action, 0x85);
  guest_write8(kList + L::count, 0);
  const kit::Result r = g.draw();
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(r.v0, 0x08A00000u);
  EXPECT_EQ(guest_read8(kList + L::action), 0x80u);
}

TEST(TitleLists, IconsOnlyForTheTitleAndMainListsItemRanges) {
  ModernMenus modern(true);
  using Cells = std::vector<std::pair<u32, u32>>;
  struct Row {
    u32 row_offset;
    u8 count;
    size_t icons;
    Cells cells;  // each icon's texel cell, in row order
  };
  // The title list's function (0x76E0) gives icons to 3 of 5 rows and the main list's (0xB38) to 8
  // of 10, each with its own texel cell; 0xB164 gives none.
  const Row rows[] = {{0x76E0, 5, 3, {{56, 96}, {72, 96}, {88, 96}}},
                      {0xB38, 10, 8, {{80, 48}, {100, 48}, {40, 72}, {56, 72}, {72, 72}, {88, 72}, {104, 72}, {40, 96}}},
                      {0xB164, 3, 0, {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.row_offset);
    ListGame g(row.row_offset);
    guest_write8(kList + L::count, row.count);
    guest_write8(kList + L::state, 3);
    guest_write8(kList + L::cursor, 0);
    // Item 1 is disabled, so the second icon takes the disabled colour.
    guest_write8(kList + L::item_flags + 1, 1);
    guest_write32(kList + L::disabled_row_colour, 0xFF808080);
    g.draw();
    std::vector<u32> icon_colours;
    for (u32 c : g.colours())
      if (c == 0xFFD0A0FF || c == 0xFF101A30 || c == 0xFF504060) icon_colours.push_back(c);
    ASSERT_EQ(icon_colours.size(), row.icons);
    Cells cells;  // the icons sit at the row's x + 16
    for (const kit::Call& c : g.k.calls)
      if (c.nid == kNidSprite && c.a[1] == 116) cells.push_back({c.a[4], c.a[5]});
    EXPECT_EQ(cells, row.cells);
    if (row.icons) {
      // Icon colours by row: 0xFF101A30 for the cursor row, 0xFF504060 for a disabled row,
      // 0xFFD0A0FF otherwise.
      EXPECT_EQ(icon_colours[0], 0xFF101A30u);  // the cursor row
      EXPECT_EQ(icon_colours[1], 0xFF504060u);  // disabled
      EXPECT_EQ(icon_colours[2], 0xFFD0A0FFu);
    }
  }
}

TEST(TitleLists, TheTighterPitchOnlyForTheTitleListWithPcRows) {
  struct Row {
    bool modern;
    u32 row_offset;
    u32 second_y;
  };
  // Only the PC look with the title list's function puts row 2 at 78, a pitch of 28; even then the
  // row function is still handed the list's pitch, 30.
  for (const Row& row : {Row{true, 0x76E0, 78}, Row{false, 0x76E0, 80}, Row{true, 0xB38, 80}}) {
    ModernMenus menus(row.modern);
    ListGame g(row.row_offset);
    g.draw();
    std::vector<u32> ys, pitches;
    for (const kit::Call& c : g.k.calls)
      if (c.offset == row.row_offset) {
        ys.push_back(c.a[3]);
        pitches.push_back(c.a[5]);
      }
    ASSERT_EQ(ys.size(), 3u);
    EXPECT_EQ(ys[1], row.second_y);
    EXPECT_EQ(pitches, (std::vector<u32>{30, 30, 30}));
  }
}

TEST(TitleLists, RowPositionsWrapInSixteenBits) {
  ModernMenus classic(false);
  ListGame g;
  guest_write16(kList + L::y, 32760);
  guest_write16(kList + L::pitch, 10);
  g.draw();
  std::vector<u32> ys;
  for (const kit::Call& c : g.k.calls)
    if (c.offset == 0xB38) ys.push_back(c.a[3]);
  // 32760 + 10 is 32770, which wraps in 16 bits to −32766 and is passed sign-extended as
  // 0xFFFF8002; + 20 gives 0xFFFF800C.
  EXPECT_EQ(ys, (std::vector<u32>{32760, 0xFFFF8002, 0xFFFF800C}));
}

TEST(TitleLists, DrawBarPiecesAndWidth) {
  TitleGame g;
  g.import(kNidTextureRect).draws(8);
  g.import(kNidSprite).draws(16);
  g.load();
  // Runs the native title_draw_bar directly, with pointer 0x100, x 10, y 20, width 50 and v 96.
  const kit::Result r = g.k.run([](SwapCtx* ctx) { swap_ret(ctx, title_draw_bar(ctx, 0x100, 10, 20, 50, 96)); }, g.m);
  // Caps at x 10 and at x + width − 10 (50), then a middle 30 wide from x + 10; every call gets
  // the same pointer 0x100.
  EXPECT_EQ(g.calls_differ({{nid(kNidTextureRect), {0x100, 9, 12, 10, 24}, {}},
                            {nid(kNidSprite), {0x100, 10, 20, 0, 104, 96, 0, 0}, {}},
                            {nid(kNidSprite), {0x100, 50, 20, 0, 114, 96, 0, 0}, {}},
                            {nid(kNidTextureRect), {0x100, 1, 12, 30, 24}, {}},
                            {nid(kNidSprite), {0x100, 20, 20, 0, 113, 96, 0, 0}, {}}}),
            Lines{});
  // 0x110 is the last sprite stub's answer, 0x100 + 16.
  EXPECT_EQ(r.v0, 0x110u);
}

// --- single images and the arrow ---

struct ImageGame : TitleGame {
  ImageGame() {
    at(kSetupDrawState).draws(1);
    import(kNidColour).draws(2);
    // The archive and name that the archive-entry import must receive.
    at(0x40D4).returns(0x09400000);
    at(0x411C).returns(0x09410000);
    import(kNidArchiveEntry).returns(0x1111);
    import(kNidTexture).draws(4);
    import(kNidTextureRect).draws(8);
    import(kNidSprite).draws(16);
    import(kNidSlotProgress);
    load();
    // Frame piece 117 and image record 3.
    const u32 piece = mod(0x2AE38 + 22 * 117);
    // Frame piece 117's six halves from +10 are 100 to 105, and image record 3's from +0x8C are
    // 200 to 205, so each value in a call shows which field it came from.
    for (u32 f = 0; f < 6; ++f) guest_write16(piece + 10 + 2 * f, static_cast<u16>(100 + f));
    const u32 image = mod(0x29240 + 152 * 3);
    for (u32 f = 0; f < 6; ++f) guest_write16(image + 0x8C + 2 * f, static_cast<u16>(200 + f));
  }
};

TEST(TitleLists, DrawSpriteReadsItsFourStackArguments) {
  struct Row {
    const char* what;
    std::vector<u32> args;
    std::vector<kit::Expected> tail;  // from the texture
  };
  const u32 p = 0x08A00000;
  // First row: u = 100 + 5 and v = 101 + 7 (the piece's first halves plus args 7 and 8); the
  // source is the piece's 102 × 103, the destination args 5 and 6, and the last two sprite values
  // the low halves of args 9 and 10. Second row: sizes −1 and 0x80000000 take the record's 202 ×
  // 203, low halves 0xFFFF and 0x8000 take 204 and 205, and offsets −1 and −2 give u and v 199.
  const Row rows[] = {
      {"a frame piece, given sizes and arguments, a colour",
       {p, 1, 117, 30, 40, 50, 60, 5, 7, 0xAAAA0009, 0x0000000A, 0x80FFFFFF},
       {{nid(kNidTextureRect), {p + 7, 102, 103, 50, 60}, {}},
        {nid(kNidSprite), {p + 15, 30, 40, 0, 105, 108, 9, 10}, {}}}},
      {"an image record, negative sizes and arguments take the record's, colour -1",
       {p, 0, 3, 0xFFFFFFF6, 40, 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x1234FFFF, 0xFFFF8000, 0xFFFFFFFF},
       {{nid(kNidTextureRect), {p + 5, 202, 203, 202, 203}, {}},
        {nid(kNidSprite), {p + 13, 0xFFFFFFF6, 40, 0, 199, 199, 204, 205}, {}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ImageGame g;
    kit::RunSetup setup;
    setup.args = row.args;
    const kit::Result r = g.k.run(fieldtest::field_native("libtitle.DrawSprite"), g.m, setup);
    // A colour of −1 skips the colour call, so the texture then gets p + 1 instead of p + 3.
    const bool coloured = row.args[11] != 0xFFFFFFFF;
    const bool piece = row.args[1] != 0;
    std::vector<kit::Expected> want = {{off(kSetupDrawState), {p, 0}, {}}};
    if (coloured) want.push_back({nid(kNidColour), {p + 1, row.args[11]}, {}});
    want.push_back({off(0x40D4), {}, {}});
    // A nonzero second argument reads the frame-piece table, and 0 reads the image records.
    want.push_back({off(0x411C), {g.mod(piece ? 0x2AE38 : 0x29240), row.args[2]}, {}});
    want.push_back({nid(kNidArchiveEntry), {0x09400000, 0x09410000}, {}});
    want.push_back({nid(kNidTexture), {p + (coloured ? 3 : 1), 0x1111}, {}});
    for (const kit::Expected& e : row.tail) want.push_back(e);
    EXPECT_EQ(g.calls_differ(want), Lines{});
    // v0 is the sprite stub's answer: its pointer plus 16.
    EXPECT_EQ(r.v0, want.back().a[0] + 16);
  }
}

TEST(TitleLists, DrawMenuArrowByScreenStepAndSlotFrame) {
  struct Row {
    const char* what;
    u16 screen, step;
    s32 frame;
    bool drawn;
    u32 image, slot;
    s32 y, v;
    bool dimmed;
  };
  // Screen 6 draws only for slot frames 6 to 97 and dims at both ends (y 12, height 10); screen 14
  // stops at frame 55, and at step 4 dims at y 9. The v offset moves in steps of 21 by screen or
  // step, and image 117 sits at x 112 while 118 sits at x 15.
  const Row rows[] = {
      {"screen 0", 0, 0, 50, false, 0, 13, 0, 0, false},
      {"screen 41", 41, 0, 50, false, 0, 13, 0, 0, false},
      {"screen 7", 7, 0, 50, false, 0, 13, 0, 0, false},
      {"screen 6, frame 5", 6, 0, 5, false, 0, 13, 0, 0, false},
      {"screen 6, empty slot", 6, 0, -1, false, 0, 13, 0, 0, false},
      {"screen 6, frame 6", 6, 0, 6, true, 117, 13, 12, 42, true},
      {"screen 6, frame 7", 6, 0, 7, true, 117, 13, 7, 42, false},
      {"screen 6, frame 97 (the limit)", 6, 0, 97, true, 117, 13, 12, 42, true},
      {"screen 6, frame 98", 6, 0, 98, false, 0, 13, 0, 0, false},
      {"screen 8", 8, 0, 50, true, 117, 13, 7, 21, false},
      {"screen 9", 9, 0, 50, true, 117, 13, 7, 0, false},
      {"screen 13", 13, 0, 50, true, 117, 13, 7, 63, false},
      {"screen 17", 17, 0, 50, true, 117, 13, 7, 84, false},
      {"screen 19", 19, 0, 50, true, 117, 13, 7, 105, false},
      {"screen 40", 40, 0, 50, true, 117, 13, 7, 105, false},
      {"screen 14, step 5", 14, 5, 20, true, 118, 14, 4, 21, false},
      {"screen 14, step 8", 14, 8, 20, true, 118, 14, 4, 189, false},
      {"screen 14, step 19", 14, 19, 20, true, 118, 14, 4, 126, false},
      {"screen 14, step 20", 14, 20, 20, true, 118, 14, 4, 0, false},
      {"screen 14, step 4", 14, 4, 54, true, 118, 14, 9, 0, true},
      {"screen 14, frame 55", 14, 5, 55, false, 0, 14, 0, 0, false},
      {"screen 12, step 3", 12, 3, 20, true, 118, 15, 4, 189, false},
      {"screen 12, step 5", 12, 5, 20, true, 118, 15, 4, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ImageGame g;
    // Each slot holds 0x50 plus its number, or 0 for an empty slot; the progress query must get
    // the handle of the slot this screen uses.
    const u32 handle = row.frame < 0 ? 0 : 0x50 + row.slot;
    for (u32 slot : {13u, 14u, 15u}) guest_write32(title_slot(slot), row.frame < 0 ? 0 : 0x50 + slot);
    g.import(kNidSlotProgress).returns(static_cast<u32>(row.frame));
    // Frame piece 118 too.
    const u32 piece = g.mod(0x2AE38 + 22 * 118);
    for (u32 f = 0; f < 6; ++f) guest_write16(piece + 10 + 2 * f, static_cast<u16>(100 + f));
    set_state16(TitleScreenState::screen, row.screen);
    set_state16(TitleScreenState::step, row.step);
    const u32 p = 0x08A00000;
    const kit::Result r = g.run("libtitle.DrawMenuArrow", {p});
    if (!row.drawn) {
      EXPECT_EQ(r.v0, p);
      // A screen that draws nothing may still ask the slot's progress once.
      EXPECT_LE(g.k.calls.size(), 1u);
      continue;
    }
    ASSERT_FALSE(g.k.calls.empty());
    EXPECT_EQ(g.k.calls[0].nid, kNidSlotProgress);
    EXPECT_EQ(g.k.calls[0].a[0], handle);
    // The last two calls are the rect and the sprite.
    const kit::Call& rect = g.k.calls[g.k.calls.size() - 2];
    const kit::Call& sprite = g.k.calls.back();
    EXPECT_EQ(rect.a[3], 102u);                        // the source width
    // A dimmed arrow cuts the source height to 10.
    EXPECT_EQ(rect.a[4], row.dimmed ? 10u : 103u);     // height 10 or the source height
    EXPECT_EQ(sprite.a[1], row.image == 117 ? 112u : 15u);
    EXPECT_EQ(static_cast<s32>(sprite.a[2]), row.y);
    EXPECT_EQ(sprite.a[4], 100u);                      // u, offset 0
    // v is the piece's second half, 101, plus the row's offset.
    EXPECT_EQ(static_cast<s32>(sprite.a[5]), 101 + row.v);
    std::vector<u32> colours;
    for (const kit::Call& c : g.k.calls)
      if (c.nid == kNidColour) colours.push_back(c.a[1]);
    EXPECT_EQ(colours, row.dimmed ? std::vector<u32>{0x80FFFFFF} : std::vector<u32>{});
    for (const kit::Call& c : g.k.calls)
      if (c.offset == 0x411C) {
        EXPECT_EQ(c.a[1], row.image);  // ImageName's index
      }
  }
}

// --- tab panels ---

TEST(TitleLists, InitPanelSetLaysOutTabsInfoBoxAndWindow) {
  TitleGame g;
  for (u32 o : {0xCCC8u, 0xCB74u, 0xCF78u}) g.at(o);
  g.import(0xE1139F1A);
  g.import(0x2012884C).returns(0x3A);
  g.load();
  g.k.chain(g.m, {0xCCC8, 0xCB74, 0xCF78});
  constexpr u32 kSet = TitlePanelSet::addr;
  fill_pattern(kSet, TitlePanelSet::size);
  // Kept so the check can show that only the style byte's low three bits change, to 5.
  const u8 style_before = guest_read8(kSet + 0x2FC);
  const kit::Result r = g.run("libtitle.InitPanelSet", {kSet, 0x4EA9});
  EXPECT_EQ(r.v0, 0x3Au);
  EXPECT_EQ(guest_read8(kSet + 0x2FC), (style_before & 0xF8) | 5);
  EXPECT_EQ(guest_read16(kSet + 0x306), 0x0200u);
  // The panel rectangle: x 106, y 39, width 268, height 218.
  for (u32 f : {0x2FEu, 0x300u, 0x302u, 0x304u})
    EXPECT_EQ(guest_read16(kSet + f), (std::map<u32, u32>{{0x2FE, 106}, {0x300, 39}, {0x302, 268}, {0x304, 218}}.at(f)));
  const u8 styles[] = {4, 14, 14, 14};
  for (u32 i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const u32 tab = kSet + 36 * i;
    // Four tabs 134 wide, side by side from x 106; only the first takes style 4.
    EXPECT_EQ(guest_read16(tab + 2), 106 + 134 * i);
    EXPECT_EQ(guest_read16(tab + 4), 39u);
    EXPECT_EQ(guest_read16(tab + 6), 134u);
    EXPECT_EQ(guest_read16(tab + 8), 15u);
    EXPECT_EQ(guest_read8(tab + 10) & 0x0F, styles[i]);
    EXPECT_EQ(guest_read32(tab + 12), 0xFFFFFFFFu);  // ResetPanel ran
  }
  const u32 box = kSet + 0x90;
  const std::vector<u16> box_halves = {0, 106, 54, 268, 0};  // +0, x, y (39 + 15), width, height (203 < 248)
  for (u32 h = 0; h < box_halves.size(); ++h) EXPECT_EQ(guest_read16(box + 2 * h), box_halves[h]) << h;
  EXPECT_EQ(guest_read16(box + 0x1C), 111u);
  EXPECT_EQ(guest_read16(box + 0x1E), 60u);
  EXPECT_EQ(guest_read16(box + 0x20), 248u);
  EXPECT_EQ(guest_read16(box + 0x22), 23u);
  const u32 window = kSet + 0xBC;
  // The halves are packed little-endian, with x in the low half.
  EXPECT_EQ(guest_read32(window + 88), 0x0036006Au);  // x 106, y 54
  EXPECT_EQ(guest_read32(window + 108), 0x0000010Cu); // width 268, height 0
  EXPECT_EQ(guest_read32(window + 196), 0x4EA9u);
  EXPECT_EQ(guest_read32(window + 240), 0x001800EFu);  // 248 - 9, 23 + 1
}

TEST(TitleLists, InitPanelWindowAsAMemoryImageWithItsWholeWindowReported) {
  TitleGame g;
  g.import(0xE1139F1A);
  g.import(0x2012884C).returns(0x3A);
  g.load();
  constexpr u32 kSet = 0x09000000;
  fill_pattern(kSet, 776 + 8);
  guest_write32(kSet + 0x92, 0x00360050);  // x 80, y 54
  guest_write32(kSet + 0x96, 0x00C80100);  // width 256, height 200
  guest_write16(kSet + 0xB0, 5);           // 5 - 9 wraps in 16 bits
  guest_write16(kSet + 0xB2, 0xFFFF);
  const kit::Result r = g.check("libtitle.InitPanelWindow", {kSet, 0x4EA9});
  // The window was pattern-filled, so every byte that is not put below must be written as zero by
  // the call.
  std::vector<u8> want(288, 0);
  auto put = [&](u32 at, std::vector<u8> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) want[at + i] = bytes[i];
  };
  put(76, {0x01});
  put(84, {0x00, 0x02, 0x00, 0x00, 0x50, 0x00, 0x36, 0x00});
  put(96, {0x0D});
  put(108, {0x00, 0x01, 0xC8, 0x00, 0xFF, 0xFF, 0xFF, 0x00});
  put(120, {0x01, 0x00, 0x00, 0x00, 0x01});
  put(136, {0x01});
  put(144, {0x05, 0x00, 0x04, 0x00, 0x06, 0x00, 0x00, 0x00});
  put(156, {0xFF, 0xFF, 0xFF, 0xFF});
  put(164, {0x0E, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  put(196, {0xA9, 0x4E, 0x00, 0x00, 0x0A, 0x10, 0x00, 0x00, 0x14, 0x00, 0x08});
  put(224, {0x88, 0x00});
  // 5 − 9 shows as 0xFFFC at offsets 240 and 248.
  put(240, {0xFC, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFC, 0xFF, 0x0E, 0x00});
  const u32 fn = g.mod(0xF400);
  // The window's function is the relocated address of module offset 0xF400, stored little-endian.
  put(268, {static_cast<u8>(fn), static_cast<u8>(fn >> 8), static_cast<u8>(fn >> 16), static_cast<u8>(fn >> 24)});
  EXPECT_EQ(std::vector<u8>(guest_ptr(kSet + 0xBC), guest_ptr(kSet + 0xBC) + 288), want);
  EXPECT_EQ(g.calls_differ({{nid(0xE1139F1A), {kSet + 0xBC}, {}}, {nid(0xE1139F1A), {kSet + 0xBC}, {}},
                            {nid(0x2012884C), {kSet + 0xBC}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x3Au);
  SwapRanges ranges;
  CpuContext cpu{};
  cpu.gpr[R_A0] = kSet;
  SwapCtx ctx{&cpu, nullptr, g.base};
  // The record's collector must report the window as one range: its 288 bytes from kSet + 188
  // (0xBC).
  TitleGame::record("libtitle.InitPanelWindow").collector(&ctx, &ranges);
  ASSERT_EQ(ranges.count, 1);
  EXPECT_EQ(ranges.items[0].addr, kSet + 188);
  EXPECT_EQ(ranges.items[0].len, 288u);
}

}  // namespace
