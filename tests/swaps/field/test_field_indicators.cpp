// The choice indicators against the fake game: sixteen-step fades in and out,
// the fade-in gate, dead slots, the marks of the dialog's choice, the idle
// animation and its random pause, the header flags, the resets, and the
// drawing order with the top slot last.
#include "field_game.h"

namespace {

using namespace fieldtest;

constexpr u32 kNidCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B;
constexpr u32 kNidBegin = 0x85F89FE8, kNidDraw = 0x7187E0F0, kNidEnd = 0x89812D8A;
constexpr u32 kNidFrame = 0x558B2DCB, kNidRandom = 0x74510178;
constexpr u32 kLiveWord = 0x08C70000;   // the word a live slot points to
constexpr u32 kDeadWord = 0x08C70010;   // a zero word
constexpr u32 kAnimRecord = 0x08C70100;  // the animation record 0xFF4 answers

// Header and slot fields.
constexpr u32 kFadingIn = 0x08, kFadingOut = 0x10, kFadeInFlags = 0x14, kGate = 0x20, kFadeOutFlags = 0x24;
// Field offsets inside one 256-byte slot. kLive holds a pointer, not a flag.
constexpr u32 kLive = 0x00, kBlock = 0x04, kSprite = 0x08, kFrames = 0x10, kOpacity = 0x5C, kRecordArg = 0x70,
              kAnimating = 0x74, kPause = 0x78, kSprite2 = 0x7C, kFrames2 = 0x80, kOpacity2 = 0xCC, kCount2 = 0xE0,
              kActive = 0xE4, kState = 0xE8, kRecordOwner = 0xEC;

// Slots sit 256 bytes apart from module offset 0x418B0, so slot 2 starts at 0x418B0 + 0x200.
u32 slot(const FieldGame& g, u32 k) { return g.mod(0x418B0 + 256 * k); }
u32 hdr(const FieldGame& g, u32 field) { return g.rec<FieldIndicators>(field); }
u32 sw(const FieldGame& g, u32 k, u32 field) { return guest_read32(slot(g, k) + field); }
void set_sw(const FieldGame& g, u32 k, u32 field, u32 v) { guest_write32(slot(g, k) + field, v); }

// A live, active slot in a state, pausing (no animation calls) unless told otherwise.
void open_slot(const FieldGame& g, u32 k, u32 state, u32 opacity) {
  // A slot counts as live only when the word its kLive field points to is nonzero. A null pointer
  // or a pointer to a zero word leaves the slot dead.
  guest_write32(kLiveWord, 1);
  set_sw(g, k, kLive, kLiveWord);
  set_sw(g, k, kActive, 1);
  set_sw(g, k, kState, state);
  set_sw(g, k, kOpacity, opacity);
  // The second opacity starts 1000 above the first, so a check can tell the two apart while they
  // move together.
  set_sw(g, k, kOpacity2, opacity + 1000);
  // A pause of 1000 outlasts every test's updates, so the idle animation makes no calls unless a
  // test lowers it.
  set_sw(g, k, kPause, 1000);
}

// Registers every module function and import an update may reach, so each call is recorded. 0xFF4
// answers with kAnimRecord, whose length word at +4 a test can set.
void indicator_stand_ins(FieldGame& g) {
  g.at(0xE3C);
  g.at(0x7F00);
  g.at(0xFF4).returns(kAnimRecord);
  g.import(kNidFrame);
  g.import(kNidRandom);
}

// Slot 1 starts in state 1 at opacity 0 with the gate, the fade-in header word and slot 1's
// fade-in flag all set. The fade-in flags are one word per slot, so +4 is slot 1's. Each update
// adds 17: fifteen updates reach 17 × 15 = 255, and the sixteenth moves the state to 2 and clears
// the flags.
TEST(FieldIndicators, AFadeInTakesSixteenStepsAndOnlyWhileTheGateIsOpen) {
  FieldGame g;
  indicator_stand_ins(g);
  g.load();
  open_slot(g, 1, 1, 0);
  guest_write32(hdr(g, kGate), 1);
  guest_write32(hdr(g, kFadingIn), 1);
  // Only slot 1 is flagged, so the other two slots' opacity is left alone.
  guest_write32(hdr(g, kFadeInFlags + 4), 1);
  for (int step = 1; step <= 15; ++step) {
    g.run("libfield.UpdateIndicators");
    EXPECT_EQ(sw(g, 1, kOpacity), static_cast<u32>(17 * step));
    EXPECT_EQ(sw(g, 1, kOpacity2), static_cast<u32>(1000 + 17 * step));
    EXPECT_EQ(sw(g, 1, kState), 1u);
    // The header word stays set while any slot's flag is still set.
    EXPECT_EQ(guest_read32(hdr(g, kFadingIn)), 1u);
  }
  EXPECT_EQ(sw(g, 1, kOpacity), 255u);
  g.run("libfield.UpdateIndicators");
  EXPECT_EQ(sw(g, 1, kState), 2u);
  EXPECT_EQ(sw(g, 1, kOpacity), 255u);
  EXPECT_EQ(guest_read32(hdr(g, kFadeInFlags + 4)), 0u);
  EXPECT_EQ(guest_read32(hdr(g, kFadingIn)), 0u);  // after the three slots
  // The pause drops by one on each of the 16 updates: 1000 - 16 = 984.
  EXPECT_EQ(sw(g, 1, kPause), 1000u - 16);         // the animation step ran every time
  EXPECT_TRUE(g.k.calls.empty());
}

// The gate word is never written, so it reads 0. The fade step is skipped, but the pause still
// counts down and, with kCount2 at 1, the second frame counter goes from 40 to 41.
TEST(FieldIndicators, TheGateClosedKeepsTheOpacityButTheAnimationRuns) {
  FieldGame g;
  indicator_stand_ins(g);
  g.load();
  open_slot(g, 0, 1, 34);
  set_sw(g, 0, kCount2, 1);
  set_sw(g, 0, kFrames2, 40);
  g.run("libfield.UpdateIndicators");
  EXPECT_EQ(sw(g, 0, kOpacity), 34u);
  EXPECT_EQ(sw(g, 0, kState), 1u);
  EXPECT_EQ(sw(g, 0, kPause), 999u);
  EXPECT_EQ(sw(g, 0, kFrames2), 41u);
}

// The fade-out runs the other way from 255: minus 17 per update, in state 3, for fifteen updates.
TEST(FieldIndicators, AFadeOutClearsTheSlotOnTheSixteenthStep) {
  constexpr u32 kHeapBlock = 0x09C01000;
  FieldGame g;
  indicator_stand_ins(g);
  g.load();
  open_slot(g, 2, 3, 255);
  set_sw(g, 2, kBlock, kHeapBlock);
  guest_write32(hdr(g, kFadingOut), 1);
  guest_write32(hdr(g, kFadeOutFlags + 8), 1);
  guest_write32(hdr(g, kFadeOutFlags), 1);  // slot 0 still fading out: the header word stays
  for (int step = 1; step <= 15; ++step) {
    g.run("libfield.UpdateIndicators");
    EXPECT_EQ(sw(g, 2, kOpacity), static_cast<u32>(255 - 17 * step));
    EXPECT_EQ(sw(g, 2, kState), 3u);
  }
  // During a fade-out only the first opacity falls, unlike the fade-in, which moves both.
  EXPECT_EQ(sw(g, 2, kOpacity2), 1000u);
  // On the sixteenth update the slot's heap block is freed through 0x7F00 and slot 2's fade-out
  // flag is cleared.
  g.run("libfield.UpdateIndicators");
  EXPECT_EQ(g.calls_differ({{off(0x7F00), {kHeapBlock}, {}}}), Lines{});
  EXPECT_EQ(guest_read32(hdr(g, kFadeOutFlags + 8)), 0u);
  EXPECT_EQ(guest_read32(hdr(g, kFadingOut)), 1u);
  // Cleared, then the animation step: frame 1, animating.
  for (u32 off = 0; off < 256; off += 4) {
    // The same update runs the animation step on the zeroed slot. Its pause is 0, so the step sets
    // kFrames and kAnimating to 1 and leaves every other word at 0.
    const u32 want = off == kFrames || off == kAnimating ? 1 : 0;
    EXPECT_EQ(sw(g, 2, off), want) << off;
  }
}

TEST(FieldIndicators, ADeadOrInactiveSlotIsUntouched) {
  // Variant 0 points kLive at a zero word, variant 1 makes kLive null, and variant 2 clears
  // kActive. Each must skip both the update and the draw.
  for (u32 variant : {0u, 1u, 2u}) {
    SCOPED_TRACE(variant);
    FieldGame g;
    indicator_stand_ins(g);
    g.import(kNidCursor);
    g.import(kNidLayerDone);
    g.load();
    open_slot(g, 0, 3, 0);
    set_sw(g, 0, kBlock, 0x09C01000);
    if (variant == 0) set_sw(g, 0, kLive, kDeadWord);
    if (variant == 1) set_sw(g, 0, kLive, 0);
    if (variant == 2) set_sw(g, 0, kActive, 0);
    const kit::Result r = g.run("libfield.UpdateIndicators");
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(r.changed, Ranges{});  // the header words were 0 already
    g.run("libfield.DrawIndicators");
    EXPECT_EQ(g.k.calls.size(), 2u);  // the layer's cursor and its end only
  }
}

TEST(FieldIndicators, AShownSlotMarksTheChoiceReadBeforeEachMark) {
  struct Row {
    const char* what;
    s32 choice;
    s32 choice_after_first;  // written by the first mark call
    std::vector<kit::Expected> calls;
  };
  // A negative choice gives one call 0xE3C(3, 0). Otherwise 0xE3C gets each slot index with a flag
  // that is 1 only for the chosen slot.
  const Row rows[] = {
      {"none", -1, -1, {{off(0xE3C), {3, 0}, {}}}},
      {"any negative", -7, -7, {{off(0xE3C), {3, 0}, {}}}},
      {"choice 1", 1, 1, {{off(0xE3C), {0, 0}, {}}, {off(0xE3C), {1, 1}, {}}, {off(0xE3C), {2, 0}, {}}}},
      {"choice 0, then 2", 0, 2, {{off(0xE3C), {0, 1}, {}}, {off(0xE3C), {1, 0}, {}}, {off(0xE3C), {2, 1}, {}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    indicator_stand_ins(g);
    const u32 choice = g.rec<FieldState>(FieldState::dialog_choice);
    g.at(0xE3C).answers([choice, after = row.choice_after_first](CpuContext*) {
      guest_write32(choice, static_cast<u32>(after));
    });
    g.load();
    open_slot(g, 1, 2, 255);
    guest_write32(choice, static_cast<u32>(row.choice));
    g.run("libfield.UpdateIndicators");
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
  }
}

TEST(FieldIndicators, TheIdleAnimationPlaysToItsEndPlusFourteenThenPauses) {
  struct Row {
    const char* what;
    u32 frame, record_length;
    u32 random;
    bool stops;
    u32 pause_after;
  };
  // The animation stops once the frame, compared unsigned, reaches the record length plus 14. It
  // then takes a pause of 90 plus the low 16 bits of the random value modulo 210, which ranges
  // from 90 to 299. For example 0x12345 gives 90 + 0x2345 % 210, and 0x10000 gives 90.
  const Row rows[] = {
      {"below the end", 23, 10, 0, false, 0},
      {"at the end: pause from the random", 24, 10, 0x12345, true, 90 + 0x2345 % 210},
      {"random 0: the shortest pause", 40, 10, 0x10000, true, 90},
      {"frame -1 compares unsigned: stops", 0xFFFFFFFF, 10, 209, true, 299},
      {"end near the top wraps: 0xFFFFFFF6 + 14 = 4", 3, 0xFFFFFFF6, 0, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    indicator_stand_ins(g);
    g.import(kNidFrame).returns(row.frame);
    g.import(kNidRandom).returns(row.random);
    g.load();
    open_slot(g, 0, 0, 0);
    set_sw(g, 0, kAnimating, 1);
    set_sw(g, 0, kPause, 0);
    set_sw(g, 0, kFrames, 50);
    set_sw(g, 0, kSprite, 0x5921);
    set_sw(g, 0, kRecordOwner, 0xEC0);
    set_sw(g, 0, kRecordArg, 0x700);
    guest_write32(kAnimRecord + 4, row.record_length);
    g.run("libfield.UpdateIndicators");
    // 0xFF4 receives the slot's owner and argument words, and the frame import receives the
    // sprite. The random import is called only when the animation stops.
    std::vector<kit::Expected> want = {{off(0xFF4), {0xEC0, 0x700}, {}}, {nid(kNidFrame), {0x5921}, {}}};
    if (row.stops) want.push_back({nid(kNidRandom), {}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(sw(g, 0, kAnimating), row.stops ? 0u : 1u);
    // Stopping resets the frame counter to 0, and continuing advances it from 50 to 51.
    EXPECT_EQ(sw(g, 0, kFrames), row.stops ? 0u : 51u);
    EXPECT_EQ(sw(g, 0, kPause), row.pause_after);
  }
}

// A pause of 1 only counts down to 0 on the first update. The animation restarts at frame 1 on the
// following update, and neither update makes a call.
TEST(FieldIndicators, AfterThePauseTheAnimationStartsAgainFromFrameOne) {
  FieldGame g;
  indicator_stand_ins(g);
  g.load();
  open_slot(g, 0, 0, 0);
  set_sw(g, 0, kPause, 1);
  g.run("libfield.UpdateIndicators");
  EXPECT_EQ(sw(g, 0, kPause), 0u);
  EXPECT_EQ(sw(g, 0, kAnimating), 0u);
  g.run("libfield.UpdateIndicators");
  EXPECT_EQ(sw(g, 0, kFrames), 1u);
  EXPECT_EQ(sw(g, 0, kAnimating), 1u);
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(FieldIndicators, ResetAndClearing) {
  FieldGame g;
  g.at(0xF64);
  g.at(0xFAC);
  g.at(0x7F00);
  g.load();
  // The record is filled with a pattern so the reset's exact write range shows.
  fill_pattern(g.rec<FieldIndicators>(), FieldIndicators::size);
  kit::Result r = g.run("libfield.ResetIndicators");
  EXPECT_EQ(g.calls_differ({{off(0xF64), {}, {}}}), Lines{});
  // The reset calls 0xF64 once and writes exactly 832 bytes from the record's start.
  EXPECT_EQ(r.changed, (Ranges{{g.rec<FieldIndicators>(), 832}}));

  g.run("libfield.ClearIndicators");
  // ClearIndicators hands each of the three slots, in order, to 0xFAC.
  EXPECT_EQ(g.calls_differ({{off(0xFAC), {slot(g, 0)}, {}}, {off(0xFAC), {slot(g, 1)}, {}}, {off(0xFAC), {slot(g, 2)}, {}}}),
            Lines{});

  for (u32 block : {0u, 0x09C02000u}) {
    SCOPED_TRACE(block);
    // The fill runs 4 bytes past each end of slot 1, so the bound checks below can see any stray
    // write.
    fill_pattern(slot(g, 1) - 4, 264);
    set_sw(g, 1, kBlock, block);
    r = g.run("libfield.ClearIndicator", {slot(g, 1)});
    // A null block is not freed, and a non-null block goes to 0x7F00. Either way all 256 bytes are
    // zeroed and the neighbouring bytes keep the pattern.
    const std::vector<kit::Expected> want = block ? std::vector<kit::Expected>{{off(0x7F00), {block}, {}}}
                                                  : std::vector<kit::Expected>{};
    EXPECT_EQ(g.calls_differ(want), Lines{});
    for (u32 i = 0; i < 256; ++i) ASSERT_EQ(guest_read8(slot(g, 1) + i), 0u) << i;
    EXPECT_NE(guest_read8(slot(g, 1) - 1), 0u);
    EXPECT_NE(guest_read8(slot(g, 1) + 256), 0u);
  }
}

// --- drawing ---

void draw_stand_ins(FieldGame& g) {
  // The draw steps advance the list by 1, 0x10 and 2 bytes, which add up to the 0x13 that
  // sprite_calls steps by. The cursor starts the list at 0x3000.
  g.import(kNidCursor).returns(0x3000);
  g.import(kNidBegin).draws(1);
  g.import(kNidDraw).draws(0x10);
  g.import(kNidEnd).draws(2);
  g.import(kNidLayerDone).returns(0xD0);
}

// The calls of one slot's sprite: list in, list out advanced by 0x13.
void sprite_calls(std::vector<kit::Expected>& want, u32& list, u32 sprite, u32 params) {
  want.push_back({nid(kNidBegin), {list}, {}});
  // The draw call gets the list just past begin's one byte, the sprite, and the address of the
  // slot's frame fields.
  want.push_back({nid(kNidDraw), {list + 1, sprite, params}, {}});
  want.push_back({nid(kNidEnd), {list + 0x11}, {}});
  list += 0x13;
}

TEST(FieldIndicators, TheTopSlotIsDrawnLast) {
  struct Row {
    const char* what;
    s32 top;
    std::vector<u32> order;
  };
  // The header word at 0x338 names the top slot, which is drawn after the other two. A value
  // outside 0 to 2 draws the slots in plain order, each once.
  const Row rows[] = {{"top 0", 0, {1, 2, 0}},
                      {"top 1", 1, {0, 2, 1}},
                      {"top 2", 2, {0, 1, 2}},
                      {"top 3: in order, once each", 3, {0, 1, 2}},
                      {"top -1: in order, once each", -1, {0, 1, 2}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    draw_stand_ins(g);
    g.load();
    for (u32 k = 0; k < 3; ++k) {
      open_slot(g, k, 2, 255);
      set_sw(g, k, kSprite, 0x500 + k);
    }
    set_sw(g, 1, kSprite2, 0x600);  // slot 1 has a second sprite, drawn first
    guest_write32(g.rec<FieldIndicators>(0x338), static_cast<u32>(row.top));
    const kit::Result r = g.run("libfield.DrawIndicators");
    // The layer cursor is requested with 3 before any sprite.
    std::vector<kit::Expected> want = {{nid(kNidCursor), {3}, {}}};
    u32 list = 0x3000;
    for (u32 k : row.order) {
      if (k == 1) sprite_calls(want, list, 0x600, slot(g, 1) + kFrames2);
      sprite_calls(want, list, 0x500 + k, slot(g, k) + kFrames);
    }
    // Layer-done gets the list after the last sprite, and its return value becomes DrawIndicators'
    // result.
    want.push_back({nid(kNidLayerDone), {list}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, 0xD0u);
  }
}

}  // namespace
