// The boot window system's logic with the kit: cell selection as a table of
// cases, the window's input state machine phase by phase, the confirm and
// cancel masks, item searches, colour fades and rectangle placement.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "boot_game.h"
#include "swaps/inner_call_probe.h"

namespace {

using namespace boot_test;

struct Sel {
  u32 scroll, cursor;
  bool operator==(const Sel&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Sel& s) { return o << "{s " << s.scroll << ", c " << s.cursor << "}"; }

// Each case gives a cell count n, a row limit r (0 for none), scroll s, cursor row c, a no-wrap
// flag, a skip-disabled flag and a disabled mask, and runs one named swap on a fresh window. With
// a row limit, scrolling replaces cursor movement at the edges: n 10, r 4, s 0, c 3 stepping on
// gives {1, 3}, and stepping back from {0, 0} wraps to {n - r, r - 1} = {6, 3}.
TEST(BootSelection, StepsByTheRules) {
  struct Case {
    const char* name;
    const char* swap;
    u32 n, r, s, c;
    bool no_wrap, skip;
    u32 disabled;
    Sel want;
  };
  const char* on = "BOOT.SelectNextCell";
  const char* back = "BOOT.SelectPreviousCell";
  const char* move_on = "BOOT.MoveSelectionOn";
  const char* move_back = "BOOT.MoveSelectionBack";
  // The last case shows that disabled bits are indexed by (s + c) mod 32. From scroll 30, cursor 3
  // (cell 33), cell 34 maps to bit 2, which 0x04 disables, so it is skipped. Cell 35's bit 3 is
  // clear, leaving {32, 3}. With all bits set, the skip loop stops after exactly n steps and
  // returns to where it began.
  const Case cases[] = {
      {"empty list on wraps to 0", on, 0, 0, 0, 0, false, false, 0, {0, 0}},
      {"empty list back gives row 31", back, 0, 0, 0, 0, false, false, 0, {0, 31}},
      {"empty list on without wrap: signed compare, row 31", on, 0, 0, 0, 0, true, false, 0, {0, 31}},
      {"on at the last cell wraps", on, 5, 0, 0, 4, false, false, 0, {0, 0}},
      {"on at the last cell without wrap stays", on, 5, 0, 0, 4, true, false, 0, {0, 4}},
      {"on in the middle", on, 5, 0, 0, 2, false, false, 0, {0, 3}},
      {"back at the first cell without wrap stays", back, 5, 0, 0, 0, true, false, 0, {0, 0}},
      {"back at the first cell wraps to the last", back, 5, 0, 0, 0, false, false, 0, {0, 4}},
      {"back moves the cursor", back, 5, 0, 0, 3, false, false, 0, {0, 2}},
      {"row limit: on at the last row scrolls", on, 10, 4, 0, 3, false, false, 0, {1, 3}},
      {"row limit: on inside the rows", on, 10, 4, 2, 1, false, false, 0, {2, 2}},
      {"row limit: on at the end wraps", on, 10, 4, 6, 3, false, false, 0, {0, 0}},
      {"row limit: on at the end without wrap", on, 10, 4, 6, 3, true, false, 0, {6, 3}},
      {"row limit: back at the first row scrolls", back, 10, 4, 3, 0, false, false, 0, {2, 0}},
      {"row limit: back at the top wraps to the end", back, 10, 4, 0, 0, false, false, 0, {6, 3}},
      {"fewer cells than rows: on", on, 3, 5, 0, 1, false, false, 0, {0, 2}},
      {"fewer cells than rows: on at the end wraps", on, 3, 5, 0, 2, false, false, 0, {0, 0}},
      {"fewer cells than rows: back wraps to the last", back, 3, 5, 0, 0, false, false, 0, {0, 2}},
      {"no cells, a row limit: back gives row 31", back, 0, 4, 0, 0, false, false, 0, {0, 31}},
      {"skipping two disabled cells", move_on, 5, 0, 0, 0, false, true, 0x06, {0, 3}},
      {"all cells disabled: exactly n steps", move_on, 5, 3, 0, 0, false, true, 0xFFFFFFFF, {0, 0}},
      {"without skipping one step onto a disabled cell", move_back, 5, 0, 0, 2, false, false, 0x02, {0, 1}},
      {"skipping back", move_back, 5, 0, 0, 3, false, true, 0x06, {0, 0}},
      {"skipping with no cells makes no step", move_back, 0, 0, 0, 2, false, true, 0, {0, 2}},
      {"disabled bits by (s + c) mod 32", move_on, 40, 4, 30, 3, false, true, 0x04, {32, 3}},
  };
  // A fresh game per case keeps one case's guest writes from leaking into the next.
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    BootGame g;
    g.load();
    g.chain_inner();
    const u32 w = g.make_window();
    guest_write16(w + W::cells, static_cast<u16>(t.n));
    guest_write8(w + W::rows, static_cast<u8>(t.r));
    guest_write16(w + W::scroll, static_cast<u16>(t.s));
    guest_write8(w + W::cursor, static_cast<u8>(0xA0 | t.c));
    // In these tests, behaviour bit 0x80 turns wrapping off.
    guest_write8(w + W::behaviour, t.no_wrap ? 0x80 : 0);
    // List bit 0x10 is kept set for every case; bit 0x01 asks the moves to step past disabled
    // cells.
    guest_write8(w + W::list, static_cast<u8>(0x10 | (t.skip ? 1 : 0)));
    guest_write32(w + W::disabled, t.disabled);
    g.run(t.swap, {w});
    // Only the low five cursor bits are the row, so an underflowed row reads as 31 here.
    EXPECT_EQ((Sel{guest_read16(w + W::scroll), guest_read8(w + W::cursor) & 0x1Fu}), t.want);
    EXPECT_EQ(guest_read8(w + W::cursor) & 0xE0, 0xA0) << "the cursor byte's high bits are kept";
  }
}

// A window taking input: a vertical list of 10 cells, 4 rows, or a button row.
struct Input : BootGame {
  // probe_at: a module offset whose calls a probe counts.
  explicit Input(u32 probe_at = 0) {
    // The probe address is base plus the offset, so it is made after load(). An offset of 0 leaves
    // no probe.
    load();
    if (probe_at) probe.emplace(base + probe_at);
    chain_inner();
    w = make_window();
    // Phase 3 is the one that reads input; the phase tests start from other values.
    guest_write8(w + W::phase, 3);
  }
  // A vertical list of 10 cells showing 4 rows, with the skip bit clear.
  void list() {
    guest_write8(w + W::list, 0x10);
    guest_write16(w + W::cells, 10);
    guest_write8(w + W::rows, 4);
  }
  // The layout byte picks an entry of the kAllowed table whose bits are the buttons allowed. The
  // button byte keeps 0xA0 in its high bits, and the selection goes in the low bits.
  void buttons(u32 layout, u8 allowed, u32 sel) {
    guest_write8(w + W::layout, static_cast<u8>(layout));
    guest_write8(kAllowed + layout, allowed);
    guest_write8(w + W::button, static_cast<u8>(0xA0 | sel));
  }
  // The tests expect -1 while the window stays active, -2 after a cancelled close and -3 for
  // unknown phases. Otherwise the result is the chosen cell, which is scroll plus cursor.
  s32 update() { return static_cast<s32>(run("BOOT.UpdateWindow", {w}).v0); }
  u32 phase() const { return guest_read8(w + W::phase); }
  u32 outcome() const { return guest_read8(w + W::outcome); }
  u32 own_state() const { return guest_read32(own + I::state); }
  u32 w = 0;
  std::optional<InnerCallProbe> probe;
};

// Pad bits as passed to press(); ConfirmCancelMask below returns one or the other.
constexpr u32 kConfirm = 0x2000, kCancel = 0x4000;

// With both pressed, the cancel path wins, outcome 1. Because wait_close is 0, the window goes
// straight to phase 6, and the next update reports -2.
TEST(BootUpdateWindow, ConfirmAndCancelTogetherCancel) {
  Input g;
  g.list();
  g.press(kConfirm | kCancel, 0);
  EXPECT_EQ(g.update(), -1);
  EXPECT_EQ(g.sounds(), std::vector<u32>{25108});
  EXPECT_EQ(g.outcome(), 1u);
  EXPECT_EQ(g.phase(), 6u);  // closing without waiting: W+0xB0 is 0
  EXPECT_EQ(g.own_state(), 3u);
  EXPECT_EQ(guest_read32(g.own + I::step), 0u);
  EXPECT_EQ(g.update(), -2);  // closed and cancelled
}

// Behaviour 0x04 refuses the cancel with a different sound and leaves phase 3. 0x08 reports -2 at
// once but stays open. With wait_close 1 the window goes to phase 5 rather than 6. 0x01 returns
// before the pad is read, so no sound plays.
TEST(BootUpdateWindow, CancelOutcomes) {
  struct Case {
    const char* name;
    u32 behaviour, wait_close;
    s32 result;
    std::vector<u32> sounds;
    u32 outcome, phase, own_state;
  };
  const Case cases[] = {
      {"refused", 0x04, 0, -1, {25109}, 0, 3, 2},
      {"stays open", 0x08, 0, -2, {25108}, 1, 3, 2},
      {"closes, waiting for the animation", 0x00, 1, -1, {25108}, 1, 5, 3},
      {"ignored input answers before the pad", 0x01, 0, -1, {}, 0, 3, 2},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Input g;
    g.list();
    guest_write8(g.w + W::behaviour, static_cast<u8>(t.behaviour));
    guest_write32(g.w + W::wait_close, t.wait_close);
    g.press(kCancel, 0);
    EXPECT_EQ(g.update(), t.result);
    EXPECT_EQ(g.sounds(), t.sounds);
    EXPECT_EQ(g.outcome(), t.outcome);
    EXPECT_EQ(g.phase(), t.phase);
    EXPECT_EQ(g.own_state(), t.own_state);
  }
}

// Behaviour 0x20 makes cancel jump to the default entry. When the default reaches scroll + rows,
// scroll becomes default - rows + 1 and the cursor goes to the last row: 9 with scroll 2 and 4
// rows gives {6, 3}. In the other cases shown, the scroll stays and the cursor row takes the
// default value.
TEST(BootUpdateWindow, CancelMovesToTheDefaultEntry) {
  struct Case {
    const char* name;
    u32 default_entry, scroll;
    Sel want;
  };
  const Case cases[] = {{"default below scroll + rows", 3, 2, {2, 3}}, {"default further on", 9, 2, {6, 3}},
                        {"default above the scroll", 1, 5, {5, 1}}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Input g;
    g.list();
    guest_write8(g.w + W::behaviour, 0x20);
    guest_write8(g.w + W::default_entry, static_cast<u8>(t.default_entry));
    guest_write16(g.w + W::scroll, static_cast<u16>(t.scroll));
    guest_write8(g.w + W::cursor, 0x41);
    g.press(kCancel, 0);
    EXPECT_EQ(g.update(), -1);
    EXPECT_EQ((Sel{guest_read16(g.w + W::scroll), guest_read8(g.w + W::cursor) & 0x1Fu}), t.want);
    EXPECT_EQ(guest_read8(g.w + W::cursor) & 0xE0, 0x40);
    EXPECT_EQ(g.phase(), 4u);
    EXPECT_EQ(g.outcome(), 1u);
  }
  // Without a visible-row limit the cursor row takes the default itself.
  Input g;
  g.list();
  guest_write8(g.w + W::rows, 0);
  guest_write8(g.w + W::behaviour, 0x20);
  // 0x27 lands as row 7 in the five cursor bits, and the scroll of 3 stays.
  guest_write8(g.w + W::default_entry, 0x27);
  guest_write16(g.w + W::scroll, 3);
  g.press(kCancel, 0);
  g.update();
  EXPECT_EQ((Sel{guest_read16(g.w + W::scroll), guest_read8(g.w + W::cursor) & 0x1Fu}), (Sel{3, 7}));
  // With buttons the selected button becomes the default.
  Input b;
  b.buttons(2, 0x12, 1);
  guest_write8(b.w + W::behaviour, 0x20);
  // The button byte ends as 0xA4: its 0xA0 stays, and only 4 from the default 0x14 lands in the
  // selection bits.
  guest_write8(b.w + W::default_entry, 0x14);
  b.press(kCancel, 0);
  EXPECT_EQ(b.update(), -1);
  EXPECT_EQ(guest_read8(b.w + W::button), 0xA4);
  EXPECT_EQ(b.phase(), 4u);
}

// The chosen cell is scroll + cursor: scroll 1, cursor 2 is cell 3. That cell's disabled bit (1 <<
// 3) turns the confirm into a refusal with no phase change.
TEST(BootUpdateWindow, Confirming) {
  {
    SCOPED_TRACE("an enabled cell");
    Input g;
    g.list();
    guest_write8(g.w + W::cursor, 2);
    guest_write16(g.w + W::scroll, 1);
    g.press(kConfirm, 0);
    EXPECT_EQ(g.update(), -1);
    EXPECT_EQ(g.sounds(), std::vector<u32>{25107});
    EXPECT_EQ(g.outcome(), 2u);
    EXPECT_EQ(g.phase(), 4u);
  }
  {
    SCOPED_TRACE("a disabled cell");
    Input g;
    g.list();
    guest_write8(g.w + W::cursor, 2);
    guest_write16(g.w + W::scroll, 1);
    guest_write32(g.w + W::disabled, 1u << 3);
    g.press(kConfirm, 0);
    EXPECT_EQ(g.update(), -1);
    EXPECT_EQ(g.sounds(), std::vector<u32>{25109});
    EXPECT_EQ(g.outcome(), 0u);
    EXPECT_EQ(g.phase(), 3u);
  }
  {
    SCOPED_TRACE("ignored confirm: the list moves instead");
    Input g;
    g.list();
    // Behaviour 0x40 ignores confirm, so only the Down repeat bit (0x40) acts and moves the cursor
    // to 1.
    guest_write8(g.w + W::behaviour, 0x40);
    g.press(kConfirm, 0x40);
    EXPECT_EQ(g.update(), -1);
    EXPECT_EQ(g.sounds(), std::vector<u32>{25106});
    EXPECT_EQ(g.outcome(), 0u);
    EXPECT_EQ(guest_read8(g.w + W::cursor), 1u);
  }
  {
    SCOPED_TRACE("traded masks: the high half confirms");
    Input g;
    g.list();
    // With traded set, the mask query returns 0x4000 for confirm, so a cancel press confirms. The
    // kTraded routine is consulted once for each of the two masks.
    g.traded = true;
    g.press(kCancel, 0);
    g.update();
    EXPECT_EQ(g.sounds(), std::vector<u32>{25107});
    EXPECT_EQ(g.outcome(), 2u);
    EXPECT_EQ(std::count_if(g.k.calls.begin(), g.k.calls.end(), [](const kit::Call& c) { return c.target() == off(kTraded); }),
              2);  // once per mask
  }
  {
    SCOPED_TRACE("confirmed before: the current cell is reported");
    Input g;
    g.list();
    // Outcome 2 with cursor 1 and scroll 5 makes update report 5 + 1 = 6.
    guest_write8(g.w + W::outcome, 2);
    guest_write8(g.w + W::cursor, 1);
    guest_write16(g.w + W::scroll, 5);
    EXPECT_EQ(g.update(), 6);
  }
}

// Repeat bits: 0x80 is left, 0x20 is right and 0x50 is Up with Down. The selection steps mod 8 to
// the next allowed bit. With allowed 0x91 (bits 0, 4 and 7), left from 0 gives 7 and right gives
// 4. With allowed 0x03, left from 0 passes 7 down to 2 before landing on 1. A lone allowed button
// never moves and plays no sound.
TEST(BootUpdateWindow, ButtonRows) {
  struct Case {
    const char* name;
    u8 allowed;
    u32 sel, repeat;
    u32 want;
    size_t sounds;
  };
  const Case cases[] = {
      {"single allowed button: left and right stay", 0x02, 1, 0xA0, 1, 0},
      {"left wraps mod 8", 0x91, 0, 0x80, 7, 1},
      {"left goes the whole way round to the one other button", 0x03, 0, 0x80, 1, 1},
      {"right skips to the next allowed", 0x91, 0, 0x20, 4, 1},
      {"left then right from the new selection", 0x91, 0, 0xA0, 0, 2},
      {"up and down do nothing", 0x91, 0, 0x50, 0, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Input g;
    g.buttons(3, t.allowed, t.sel);
    g.press(0, t.repeat);
    EXPECT_EQ(g.update(), -1);
    EXPECT_EQ(guest_read8(g.w + W::button), 0xA0 | t.want);
    EXPECT_EQ(g.sounds(), std::vector<u32>(t.sounds, 25106));
  }
}

// A vertical list (0x10) answers Up 0x10 and Down 0x40; a horizontal list (0x18) answers left 0x80
// and right 0x20. Each direction acted on plays the sound even when the cursor is blocked, as with
// Up at row 0 without wrap. Both left and right from 2 net back to 2 with two sounds.
TEST(BootUpdateWindow, ListDirectionsPlayTheSoundEvenWithoutMoving) {
  struct Case {
    const char* name;
    u32 list, repeat, cursor;
    bool no_wrap;
    u32 want;
    size_t sounds;
  };
  const Case cases[] = {
      {"vertical down", 0x10, 0x40, 0, false, 1, 1},
      {"vertical up at the top, no wrap", 0x10, 0x10, 0, true, 0, 1},
      {"vertical ignores left and right", 0x10, 0xA0, 0, false, 0, 0},
      {"horizontal right", 0x18, 0x20, 0, false, 1, 1},
      {"horizontal left and right", 0x18, 0xA0, 2, false, 2, 2},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Input g;
    g.list();
    guest_write8(g.w + W::list, static_cast<u8>(t.list));
    guest_write8(g.w + W::behaviour, t.no_wrap ? 0x80 : 0);
    guest_write8(g.w + W::cursor, static_cast<u8>(t.cursor));
    g.press(0, t.repeat);
    EXPECT_EQ(g.update(), -1);
    EXPECT_EQ(guest_read8(g.w + W::cursor), t.want);
    EXPECT_EQ(g.sounds(), std::vector<u32>(t.sounds, 25106));
  }
}

TEST(BootUpdateWindow, PhasesAfterTheInput) {
  {
    // Phase 2 holds until the own item's state reaches 2, then moves to 3.
    SCOPED_TRACE("opening waits for the own item");
    Input g;
    guest_write8(g.w + W::phase, 2);
    guest_write32(g.own + I::state, 1);
    EXPECT_EQ(g.update(), -1);
    EXPECT_EQ(g.phase(), 2u);
    guest_write32(g.own + I::state, 2);
    EXPECT_EQ(g.update(), -1);
    EXPECT_EQ(g.phase(), 3u);
  }
  // Phase 4 counts the ack word from 1 to 9 over nine updates. The tenth update clears it and
  // begins the close: phase 5 if wait_close is set, else 6, with the own item set to state 3.
  for (u32 wait : {0u, 1u}) {
    SCOPED_TRACE(wait ? "acknowledged, closing with the animation" : "acknowledged, closing at once");
    Input g;
    g.list();
    guest_write8(g.w + W::phase, 4);
    guest_write8(g.w + W::outcome, 2);
    guest_write32(g.w + W::wait_close, wait);
    for (int i = 1; i <= 9; ++i) {
      EXPECT_EQ(g.update(), -1);
      EXPECT_EQ(guest_read32(g.w + W::ack), static_cast<u32>(i));
    }
    EXPECT_EQ(g.update(), -1);
    EXPECT_EQ(guest_read32(g.w + W::ack), 0u);
    EXPECT_EQ(g.phase(), wait ? 5u : 6u);
    EXPECT_EQ(g.own_state(), 3u);
  }
  {
    SCOPED_TRACE("acknowledged, staying open");
    Input g;
    g.list();
    guest_write8(g.w + W::phase, 4);
    // With stay-open 0x08, the end of the acknowledgement reports the cell (scroll 0 + cursor 2)
    // and returns to phase 3, leaving the own item in state 2.
    guest_write8(g.w + W::behaviour, 0x08);
    guest_write8(g.w + W::outcome, 2);
    guest_write8(g.w + W::cursor, 2);
    guest_write32(g.w + W::ack, 9);
    EXPECT_EQ(g.update(), 2);
    EXPECT_EQ(g.phase(), 3u);
    EXPECT_EQ(g.own_state(), 2u);
  }
  {
    // Phase 5 holds while the own item is in state 3. At state 4 it reports the cell, 3, and moves
    // to phase 6.
    SCOPED_TRACE("closing until the own item settles, then closed");
    Input g;
    g.list();
    guest_write8(g.w + W::phase, 5);
    guest_write8(g.w + W::cursor, 3);
    guest_write32(g.own + I::state, 3);
    EXPECT_EQ(g.update(), -1);
    EXPECT_EQ(g.phase(), 5u);
    guest_write32(g.own + I::state, 4);
    EXPECT_EQ(g.update(), 3);
    EXPECT_EQ(g.phase(), 6u);
  }
  {
    SCOPED_TRACE("closed without list or buttons takes input");
    Input g;
    guest_write8(g.w + W::phase, 6);
    g.press(kConfirm, 0);
    EXPECT_EQ(g.update(), -1);
    EXPECT_EQ(g.sounds(), std::vector<u32>{25107});
    EXPECT_EQ(g.phase(), 4u);
  }
  // 0, 1 and anything above 6 are not handled phases, and update answers -3 for them.
  for (u32 phase : {0u, 1u, 7u, 0xFFu}) {
    Input g;
    guest_write8(g.w + W::phase, static_cast<u8>(phase));
    EXPECT_EQ(g.update(), -3) << phase;
  }
}

// A non-zero pad pointer in the window is read directly, with its repeat word at offset 12, and
// the pad function is not called. With the pointer at 0, the game's pad is read through kNidPad
// once per update.
TEST(BootUpdateWindow, ThePadRecordComesFromTheWindowOrTheGame) {
  Input g;
  g.list();
  const u32 pad = g.k.heap(16);
  guest_write32(pad + 12, 0x40);
  guest_write32(g.w + W::pad, pad);
  g.update();
  EXPECT_TRUE(g.calls_of(kNidPad).empty());
  EXPECT_EQ(guest_read8(g.w + W::cursor), 1u);
  guest_write32(g.w + W::pad, 0);
  g.press(0, 0x40);
  g.update();
  EXPECT_EQ(g.calls_of(kNidPad).size(), 1u);
  EXPECT_EQ(guest_read8(g.w + W::cursor), 2u);
}

// UpdateWindow and the selection moves reach each registered step they use
// through its module offset: a hook there sees the call, and the
// replacement still answers.
TEST(BootUpdateWindow, InnerCallsGoThroughTheirModuleOffsets) {
  struct Case {
    const char* name;
    u32 offset;
    std::function<void(Input&)> run;
  };
  // press builds a case that sets the list bits, feeds the pad and runs one update. move runs a
  // selection move directly; list bits 0x11 add the skip flag, so the steps go through the skip
  // loop.
  auto press = [](u32 pressed, u32 repeat, u8 list_bits = 0x10) {
    return [=](Input& g) {
      g.list();
      guest_write8(g.w + W::list, list_bits);
      g.press(pressed, repeat);
      g.update();
    };
  };
  auto move = [](const char* name, u8 list_bits) {
    return [=](Input& g) {
      g.list();
      guest_write8(g.w + W::list, list_bits);
      g.run(name, {g.w});
    };
  };
  const Case cases[] = {
      {"the input asks the masks", kConfirmCancelMaskAt, press(0, 0)},
      {"Up moves the selection back", kMoveSelectionBackAt, press(0, 0x10)},
      {"Down moves the selection on", kMoveSelectionOnAt, press(0, 0x40)},
      {"cancel closes", kBeginCloseAt, press(0x4000, 0)},
      {"the end of the acknowledgement closes", kBeginCloseAt, [](Input& g) {
         guest_write8(g.w + W::phase, 4);
         guest_write32(g.w + W::ack, 9);
         g.update();
       }},
      {"opening waits for the item to settle", kItemSettledAt, [](Input& g) {
         guest_write8(g.w + W::phase, 2);
         g.update();
       }},
      {"closing waits for the item to settle", kItemSettledAt, [](Input& g) {
         guest_write8(g.w + W::phase, 5);
         g.update();
       }},
      {"a step back", kSelectPreviousCellAt, move("BOOT.MoveSelectionBack", 0x10)},
      {"a step on", kSelectNextCellAt, move("BOOT.MoveSelectionOn", 0x10)},
      {"steps back past disabled cells", kSelectPreviousCellAt, move("BOOT.MoveSelectionBack", 0x11)},
      {"steps on past disabled cells", kSelectNextCellAt, move("BOOT.MoveSelectionOn", 0x11)},
  };
  // Each case puts the probe at its own offset, so a count above zero shows the call went through
  // that module address.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input g(c.offset);
    c.run(g);
    EXPECT_GT(g.probe->calls(), 0);
  }
}

// The item is added with id 5 under style. Searches with another style (style + 4) find nothing:
// FindWindowItem gives 0xFFFFFFFF, and ItemSettled and StartItemClosing give 0.
TEST(BootWindow, BeginCloseAndTheItemSearches) {
  Input g;
  const u32 style = g.make_style();
  const u32 item = g.add_item(g.w, 5, style);
  guest_write32(item + I::step, 7);
  EXPECT_EQ(g.run("BOOT.FindWindowItem", {g.w, style}).v0, 5u);
  EXPECT_EQ(g.run("BOOT.FindWindowItem", {g.w, style + 4}).v0, 0xFFFFFFFFu);
  EXPECT_EQ(g.run("BOOT.ItemSettled", {g.w, style + 4}).v0, 0u);
  EXPECT_EQ(g.run("BOOT.StartItemClosing", {g.w, style + 4}).v0, 0u);
  guest_write32(item + I::state, 4);
  // ItemSettled is 1 only in state 4 here; state 3 gives 0.
  EXPECT_EQ(g.run("BOOT.ItemSettled", {g.w, style}).v0, 1u);
  guest_write32(item + I::state, 3);
  EXPECT_EQ(g.run("BOOT.ItemSettled", {g.w, style}).v0, 0u);
  // Starting the close sets state 3 and resets the item's step from 7 to 0.
  EXPECT_EQ(g.run("BOOT.StartItemClosing", {g.w, style}).v0, 1u);
  EXPECT_EQ(guest_read32(item + I::state), 3u);
  EXPECT_EQ(guest_read32(item + I::step), 0u);
  guest_write32(g.own + I::step, 3);
  // The animation step is read from the own item, which the window's first word points to. With
  // that word at 0 the result is 0.
  EXPECT_EQ(g.run("BOOT.WindowAnimationStep", {g.w}).v0, 3u);
  guest_write32(g.w, 0);  // the own item gone
  EXPECT_EQ(g.run("BOOT.WindowAnimationStep", {g.w}).v0, 0u);
  guest_write32(g.w + W::wait_close, 1);
  guest_write32(g.w, g.own);
  // BeginClose leaves v0 untouched, so it still holds the kit's sentinel. With wait_close set it
  // moves to phase 5 and puts the own item in state 3.
  const kit::Result r = g.run("BOOT.BeginClose", {g.w});
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
  EXPECT_EQ(g.phase(), 5u);
  EXPECT_EQ(g.own_state(), 3u);
}

// The result is the OR of a[i] ^ b[i] over the first n bytes. Bytes 5 and 6 differ by 0x21 and
// 0x03, so n 5 gives 0, n 6 gives 0x21 and n 8 gives 0x23. A count of 0xFFFFFFFF compares nothing,
// as 0 does.
TEST(BootWindow, StyleDiffersOrsTheDifferences) {
  Input g;
  const u32 a = g.k.heap(16), b = g.k.heap(16);
  for (u32 i = 0; i < 8; ++i) guest_write8(a + i, static_cast<u8>(i)), guest_write8(b + i, static_cast<u8>(i));
  guest_write8(b + 5, 5 ^ 0x21);
  guest_write8(b + 6, 6 ^ 0x03);
  EXPECT_EQ(g.run("BOOT.StyleDiffers", {a, b, 5}).v0, 0u);
  EXPECT_EQ(g.run("BOOT.StyleDiffers", {a, b, 6}).v0, 0x21u);
  EXPECT_EQ(g.run("BOOT.StyleDiffers", {a, b, 8}).v0, 0x23u);
  EXPECT_EQ(g.run("BOOT.StyleDiffers", {a, b, 0}).v0, 0u);
  EXPECT_EQ(g.run("BOOT.StyleDiffers", {a, b, 0xFFFFFFFF}).v0, 0u);
}

// Argument 1 gives the other mask; 0 and 2 give 0x2000 unless traded, which swaps the answers.
TEST(BootWindow, ConfirmCancelMaskByTheTradeFlag) {
  Input g;
  EXPECT_EQ(g.run("BOOT.ConfirmCancelMask", {0}).v0, 0x2000u);
  EXPECT_EQ(g.run("BOOT.ConfirmCancelMask", {1}).v0, 0x4000u);
  EXPECT_EQ(g.run("BOOT.ConfirmCancelMask", {2}).v0, 0x2000u);
  g.traded = true;
  EXPECT_EQ(g.run("BOOT.ConfirmCancelMask", {0}).v0, 0x4000u);
  EXPECT_EQ(g.run("BOOT.ConfirmCancelMask", {1}).v0, 0x2000u);
}

// The fade, byte by byte as the rule states it, in doubles rounded to single
// after each operation.
u32 fade_by_hand(u32 a, u32 b, float t) {
  // Each byte c becomes a fraction by repeating it into four bytes, halving, and dividing by 2^31.
  // 0xFF gives (2^31 - 1) / 2^31, which rounds to 1.0f. 0x80 gives slightly over 128/255, whose
  // product with 255 rounds to a float just under 128, so the conversion gives 127.
  u32 out = 0;
  for (int k = 0; k < 4; ++k) {
    auto frac = [](u32 c) { return static_cast<float>(static_cast<double>((c * 0x01010101u) >> 1) / 2147483648.0); };
    const float fa = frac((a >> (8 * k)) & 0xFF), fb = frac((b >> (8 * k)) & 0xFF);
    // The blend is fa + (fb - fa) * t, rounded to float after the multiply and after the add.
    const float v = static_cast<float>(static_cast<float>(static_cast<double>(fb - fa) * t) + fa);
    u32 byte = 0;
    // NaN and values at or below 0 fail v > 0 and give 0; values above 1 clamp to 255.
    if (v > 0) byte = static_cast<u32>(static_cast<float>((v > 1 ? 1.0 : v) * 255.0));
    out |= (byte & 0xFF) << (8 * k);
  }
  return out;
}

TEST(BootWindow, FadeColour) {
  Input g;
  auto fade = [&](u32 a, u32 b, float t) {
    kit::RunSetup s;
    s.args = {a, b};
    s.fargs = {t};
    // The t goes in a float argument register, so this runs through k.run with a RunSetup instead
    // of g.run.
    return g.k.run(native_named("BOOT.FadeColour"), g.m, s).v0;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(fade(0x00FF8000u, 0xFF000000u, 0.0f), 0x00FF7F00u);  // 128 is not exact: 0x80808080 >> 1 rounds down
  EXPECT_EQ(fade(0x00FF0000u, 0xFF000000u, 0.0f), 0x00FF0000u);
  EXPECT_EQ(fade(0x00FF0000u, 0xFF00FFC0u, 1.0f), 0xFF00FFC0u);
  EXPECT_EQ(fade(0x00FF0000u, 0xFF00FF11u, 1.0f), 0xFF00FF10u);  // 17 is not exact either
  EXPECT_EQ(fade(0x00000000u, 0xFFFFFFFFu, 1.5f), 0xFFFFFFFFu);  // saturates at 255
  EXPECT_EQ(fade(0x10101010u, 0xFFFFFFFFu, -0.5f), 0u);         // below 0 gives 0
  EXPECT_EQ(fade(0x10203040u, 0xFFFFFFFFu, nan), 0u);
  EXPECT_EQ(fade(0x00000000u, 0xFF000000u, 0.5f), 0x7F000000u);
  const u32 as[] = {0x00000000u, 0xFFFFFFFFu, 0x80402010u};
  const float ts[] = {0.0f, 1.0f, 0.5f, 1.5f, -0.5f, 0.7f};
  for (u32 a : as)
    for (u32 b : as)
      for (float t : ts) EXPECT_EQ(fade(a, b, t), fade_by_hand(a, b, t)) << std::hex << a << " " << b << " " << t;
}

// The anchor picks which corner or centre sits at (x, y). Anchor 1 gives 100 - 31 = 69, anchor 2
// gives 50 - 17 = 33, and the centres give 100 - 15.5 = 84.5 and 50 - 8.5 = 41.5. Anchor 7 and -1
// keep the stored top-left. The bottom-right is always top-left plus (w, h).
TEST(BootWindow, PlaceRectByAnchor) {
  Input g;
  const u32 tl = g.k.heap(8), br = g.k.heap(8);
  struct Case {
    s32 anchor;
    float left, top;
  };
  // x 100, y 50, w 31, h 17; the stored top-left is (-3.25, 7.5).
  const Case cases[] = {{0, 100, 50},     {1, 69, 50},       {2, 100, 33},          {3, 69, 33},
                        {4, 84.5f, 50},   {5, 100, 41.5f},   {6, 84.5f, 41.5f},     {7, -3.25f, 7.5f},
                        {-1, -3.25f, 7.5f}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.anchor);
    put_float(tl, -3.25f);
    put_float(tl + 4, 7.5f);
    const kit::Result r = g.run("BOOT.PlaceRect", {tl, br, 100, 50, 31, 17, static_cast<u32>(t.anchor)});
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
    EXPECT_EQ(guest_read_float(tl), t.left);
    EXPECT_EQ(guest_read_float(tl + 4), t.top);
    EXPECT_EQ(guest_read_float(br), t.left + 31);
    EXPECT_EQ(guest_read_float(br + 4), t.top + 17);
  }
  // Anchors 1-3 subtract in integers: a difference beyond float precision stays exact until converted.
  g.run("BOOT.PlaceRect", {tl, br, 0x7FFFFFFFu, 0, 0xFFFFFFFFu, 0, 1});
  EXPECT_EQ(guest_read_float(tl), static_cast<float>(static_cast<s32>(0x80000000u)));
  kit::RunSetup setup;
  setup.args = {tl, br, 3, 4, 5, 6, 6};
  // The recorded run with anchor 6 must pass the kit's collector check.
  const kit::Result checked = g.k.check_collector(record_named("BOOT.PlaceRect"), g.m, setup);
  EXPECT_TRUE(checked.clean());
}

}  // namespace
