// The language screen (entry, its frame over steps and list actions, the
// cursor and flag cells), the tab header's ids, the random duel's shuffle,
// and the main menu's inline name entry through the real text entry: the
// game's name step opening an entry, keys typed, the plate with and without
// caret, the prompt with the hint, the pad ending the typing, the prompt
// freed once.
#include <chrono>
#include <set>
#include <thread>

#include "host/text_input.h"
#include "title_game.h"

namespace {

using namespace titletest;
using S = TitleScreenState;
using L = TitleList;

// The draw pointer handed to every draw entry point below; the first draw call must receive it
// unchanged, and a draw that does nothing must hand it back as v0.
constexpr u32 kCursor = 0x08A00000;
// Fixed guest addresses of the language screen's list and of its action byte, which sits 0x70
// bytes past the list; the step cases write and read the action byte directly.
constexpr u32 kList = 0x09B29FAC, kAction = 0x09B2A01C;
// Import ids that the tests answer or look for by name; the other ids in the constructor are only
// registered so that their calls are recorded.
constexpr u32 kNidPad = 0xF5E3080C, kNidMask = 0x8171F765, kNidFlagLook = 0x1F190478, kNidSprite = 0xFDD168CA,
              kNidRandom = 0x60054052, kNidDuelSetup = 0x88B6C7F0, kNidWindowStep = 0x39ADDA9F,
              kNidAllocate = 0x41AABF28, kNidFree = 0x20E340D9;
constexpr u32 kDrawNids[] = {0xC6C15111, 0x9EA6989A, 0x8EA6B1E7, kNidSprite, 0x942B03D0, 0x60B55A50, 0xC9D9E989};
// Module offsets that the tests answer or expect by name; each becomes a stub in the constructor.
constexpr u32 kRequestScreen16 = 0x4B50, kSlotQuery = 0x65F4, kSlotSetRange = 0x6568, kListUpdate = 0x4FAC,
              kSwitchScreen = 0x2700, kLoadMenuArchives = 0x3EF0;

// A TitleGame with every import and module offset that the language, tab, duel and name tests
// touch given a stub, loaded once in its constructor so that each test starts from a fresh game.
struct LanguageGame : TitleGame {
  LanguageGame() {
    // The pad import hands back this block, and the tests put the frame's new presses at +4.
    pad = k.heap(16);
    import(kNidPad).returns(pad);
    import(kNidMask).answers([](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A0] == 0 ? 0x4000 : 0x2000; });
    // Registered without an answer, so these calls show up in calls_differ only in the order the
    // game makes them.
    for (u32 n : {kNidFlagLook, kNidRandom, kNidDuelSetup, kNidWindowStep, kNidAllocate, kNidFree, 0x1F710553u,
                  0x5836AFF1u, 0x13A4081Au, 0x4E3BEA66u, 0xF11F0D9Au, 0x1BFCC25Cu})
      import(n);
    for (u32 n : kDrawNids) import(n);
    // Each offset gets a stub, so a test can set its answer later (g.at(...).returns) and check
    // its arguments in the recorded calls.
    for (u32 o : {kRequestScreen16, kSlotQuery, kSlotSetRange, kListUpdate, kSwitchScreen, kLoadMenuArchives, 0x40B4u,
                  0x4E60u, 0x55C0u, 0x64DCu, 0x5D70u, 0x40D4u, 0x40F4u, 0x41A0u, 0x6D8Cu, 0x5E84u, 0xC880u, 0xBADCu,
                  0x49ACu, 0xBEE0u, 0x1E0ACu, 0x4DF4u, 0x662Cu, 0x66BCu, 0x5D0Cu, 0x6C24u, 0x1E2E4u,
                  0x56B8u, 0xB2ACu})
      at(o);
    load();
  }
  // Returns the recorded calls to one import id, in call order.
  std::vector<kit::Call> calls_of(u32 n) const {
    std::vector<kit::Call> out;
    for (const kit::Call& c : k.calls)
      if (c.nid == n) out.push_back(c);
    return out;
  }
  u32 pad = 0;
};

// --- the language screen ---

TEST(TitleLanguage, EnterSetsUpTheListAndItsSlots) {
  struct Case {
    u32 screen, language;
    u8 cancel, cursor, marked, choice;
  };
  // Two entries to the same screen: screen 19 with language 3 leaves cancel action 0, cursor and
  // mark 2 and choice 3, while screen 40 with language 0 leaves cancel action 4 and the rest 0.
  for (const Case& t : {Case{19, 3, 0, 2, 2, 3}, Case{40, 0, 4, 0, 0, 0}}) {
    SCOPED_TRACE(t.screen);
    LanguageGame g;
    set_state16(S::screen, t.screen);
    guest_write32(title_language, t.language);
    fill_pattern(kList, L::size);       // the fields set show over a pattern
    guest_write8(kList + L::cursor, 0);  // as the list's reset leaves it
    g.run("libtitle.EnterLanguageSelect");
    // Byte fields every entry must set to the same value, whatever the screen; 0x56 has no name in
    // TitleList and is checked by its offset.
    const std::pair<u32, u8> bytes[] = {{L::result, 0},        {L::opening, 0},    {L::confirm_action, 0},
                                        {L::zero, 0},          {L::colour, 7},     {L::marked_colour, 1},
                                        {L::mark, 1},          {L::highlight, 0},  {0x56, 1},
                                        {L::options, 255}};
    for (const auto& [field, value] : bytes) EXPECT_EQ(guest_read8(kList + field), value) << field;
    EXPECT_EQ(guest_read16(kList + L::y), 128u);
    EXPECT_EQ(guest_read16(kList + L::width), 200u);
    EXPECT_EQ(guest_read8(kList + L::cancel_action), t.cancel);
    EXPECT_EQ(guest_read8(kList + L::count), 5u);
    EXPECT_EQ(guest_read8(kList + L::after_confirm), 3u);
    EXPECT_EQ(guest_read8(kList + L::cursor), t.cursor);
    EXPECT_EQ(guest_read8(kList + L::marked), t.marked);
    EXPECT_EQ(guest_read8(title_language_choice), t.choice);
    EXPECT_EQ(guest_read16(kList + L::x), 140u);
    EXPECT_EQ(guest_read16(kList + L::pitch), 26u);
    // row_function holds the relocated address of module offset 0xB164, not the bare offset.
    EXPECT_EQ(guest_read32(kList + L::row_function), g.mod(0xB164));
    // The expected call order: the screen request, 0x4E60 on the list, 0x55C0 with (list, 4, 1),
    // then 0x64DC for slots 5, 6 and 13; an empty Lines means that every call matched.
    EXPECT_EQ(g.calls_differ({{off(kRequestScreen16), {0, 4095, 4094}, {}},
                              {off(0x4E60), {kList}, {}},
                              {off(0x55C0), {kList, 4, 1}, {}},
                              {off(0x64DC), {5, 2, 0, 480}, {}},
                              {off(0x64DC), {6, 2, 0, 480}, {}},
                              {off(0x64DC), {13, 2, 0, 16}, {}}}),
              Lines{});
  }
}

// One call of LanguageSelectStep: what the test sets before it runs, the calls it must make, and
// what it must leave.
struct StepCase {
  const char* what;
  u16 step;
  u8 act;
  s32 slot, list;      // SlotQuery's and ListUpdate's answers
  u32 pressed;         // the pad's new presses
  u16 screen;
  u32 language, choice;
  u32 loads_done;
  std::vector<kit::Expected> calls;
  // last_step is set to 99 beforehand, so a case that expects the step number back shows the step
  // function wrote last_step.
  u16 step_after, last_step_after;
  u8 act_after;
};

TEST(TitleLanguage, SelectStepOverStepsActionsAndAnswers) {
  // ListUpdate with mode 1 takes input and with mode 0 does not; step 1 picks between them by the
  // slot frame.
  const kit::Expected update_on{off(kListUpdate), {kList, 1}, {}}, update_off{off(kListUpdate), {kList, 0}, {}};
  const kit::Expected fade{off(kRequestScreen16), {1, 4095, 5}, {}}, query{off(kSlotQuery), {13}, {}};
  const kit::Expected pad{nid(kNidPad), {}, {}}, cancel_mask{nid(kNidMask), {1}, {}};
  // Worked cases: a slot frame of exactly 16 sets the range (13, 2, 17, 96) and moves to step 2;
  // at step 3 the action 0x5E (0x40 with count 30) waits and 0x5F (count 31) fades; a list answer
  // of 3 turns action 0x85 into 0x80 and goes to step 3; -2 fades out to step 4.
  const StepCase cases[] = {
      {"1: opening before frame 16, input off", 1, 0, 12, -1, 0, 19, 0, 0, 0, {query, update_off}, 1, 1, 0},
      {"1: frame 16 loops and takes input", 1, 0, 16, -1, 0, 19, 0, 0, 0,
       {query, {off(kSlotSetRange), {13, 2, 17, 96}, {}}, update_on}, 2, 2, 0},
      {"1: past 16, input on", 1, 0, 40, -1, 0, 19, 0, 0, 0, {query, update_on}, 1, 1, 0},
      {"2: item 3 confirmed", 2, 0x85, 0, 3, 0, 19, 0, 0, 0, {update_on}, 3, 3, 0x80},
      {"2: cancelled fades out", 2, 0, 0, -2, 0, 19, 0, 0, 0, {update_on, fade}, 4, 4, 0},
      {"2: fresh confirm, no press: first dispatch", 2, 0x45, 0, -1, 0, 19, 0, 0, 0, {pad, cancel_mask, update_on}, 2,
       2, 0x45},
      {"2: fresh confirm cut by down", 2, 0x45, 0, -1, 0x40, 19, 0, 0, 0, {pad, update_on}, 2, 2, 0},
      {"2: fresh confirm cut by cancel", 2, 0x45, 0, -1, 0x2000, 19, 0, 0, 0, {pad, cancel_mask, update_on}, 2, 2, 0},
      {"3: confirm shown 30 frames waits", 3, 0x5E, 0, 0, 0, 19, 0, 0, 0, {}, 3, 3, 0x5E},
      {"3: confirm past 30 frames fades", 3, 0x5F, 0, 0, 0, 19, 0, 0, 0, {fade}, 4, 4, 0},
      {"3: cancel bits wait", 3, 0x85, 0, 0, 0, 19, 0, 0, 0, {}, 3, 3, 0x85},
      {"3: no action fades", 3, 0, 0, 0, 0, 19, 0, 0, 0, {fade}, 4, 4, 0},
      {"5: same language switches to 9, 10", 5, 0, 0, 0, 0, 19, 2, 2, 0, {{off(kSwitchScreen), {9, 10}, {}}}, 5, 5, 0},
      {"5: another language reloads", 5, 0, 0, 0, 0, 19, 2, 4, 0,
       {{off(kLoadMenuArchives), {1}, {}}, {nid(0x5836AFF1), {}, {}}, {nid(0x13A4081A), {1}, {}}}, 6, 6, 0},
      {"5: first start applies the choice", 5, 0, 0, 0, 0, 40, 2, 4, 0,
       {{off(0x40B4), {5}, {}}, {nid(0x1F710553), {4}, {}}}, 0, 0, 0},
      {"6 does nothing", 6, 0, 0, 0, 0, 19, 0, 0, 0, {}, 6, 6, 0},
      {"7: loads not done", 7, 0, 0, 0, 0, 19, 0, 0, 0, {{nid(0x4E3BEA66), {}, {}}}, 7, 7, 0},
      {"7: loads done", 7, 0x41, 0, 0, 0, 19, 0, 0, 1,
       {{nid(0x4E3BEA66), {}, {}}, {nid(0x13A4081A), {0}, {}}, {off(kSwitchScreen), {9, 10}, {}}}, 7, 7, 0x41},
  };
  for (const StepCase& t : cases) {
    SCOPED_TRACE(t.what);
    LanguageGame g;
    // Negative answers such as -1 and -2 pass through as all-ones patterns in v0.
    g.at(kSlotQuery).returns(static_cast<u32>(t.slot));
    g.at(kListUpdate).returns(static_cast<u32>(t.list));
    // Whether the loads are done at step 7: only the answer 1 leads on to the screen switch (9,
    // 10).
    g.import(0x4E3BEA66).returns(t.loads_done);
    guest_write32(g.pad + 4, t.pressed);
    set_state16(S::step, t.step);
    set_state16(S::last_step, 99);
    set_state16(S::screen, t.screen);
    guest_write32(title_language, t.language);
    guest_write8(title_language_choice, static_cast<u8>(t.choice));
    guest_write8(kAction, t.act);
    g.run("libtitle.LanguageSelectStep");
    EXPECT_EQ(g.calls_differ(t.calls), Lines{});
    EXPECT_EQ(state16(S::step), t.step_after);
    EXPECT_EQ(state16(S::last_step), t.last_step_after);
    EXPECT_EQ(guest_read8(kAction), t.act_after);
  }
}

// ListUpdate's answer 4 is the confirmed item: it becomes the marked row, and the choice is one
// more, 5.
TEST(TitleLanguage, ConfirmedItemIsMarkedAndChosen) {
  LanguageGame g;
  g.at(kListUpdate).returns(4);
  set_state16(S::step, 2);
  g.run("libtitle.LanguageSelectStep");
  EXPECT_EQ(guest_read8(kList + L::marked), 4u);
  EXPECT_EQ(guest_read8(title_language_choice), 5u);
}

// The marker cell at (10, 20), 30 x 12; the flag strip at (200, 40), 24 x 16.
void put_cells(LanguageGame& g) {
  // Four halves per cell, written into the module's two cell tables at 0x2A794 and 0x2A82C.
  const u16 marker[] = {10, 20, 30, 12}, flags[] = {200, 40, 24, 16};
  for (u32 i = 0; i < 4; ++i) {
    guest_write16(g.mod(0x2A794) + 2 * i, marker[i]);
    guest_write16(g.mod(0x2A82C) + 2 * i, flags[i]);
  }
}

TEST(TitleLanguage, CursorAndFlagCellsByItemAndLook) {
  struct Case {
    u32 item, look;
    u32 cursor_u, cursor_v, flag_u;
  };
  // Read together, the rows give one cell index per case: item 0 takes look − 1, items 1 to 4 take
  // item + 1, and item 5 here lands on 0. The cursor's u is 10 + 30 × (index % 3), its v is 20 +
  // 12 × (index / 3), and the flag's u is 200 + 25 × index; for example, item 3 gives index 4, so
  // (40, 32) and flag 300.
  const Case cases[] = {
      {0, 1, 10, 20, 200}, {0, 2, 40, 20, 225}, {1, 1, 70, 20, 250}, {1, 2, 70, 20, 250},
      {2, 1, 10, 32, 275}, {3, 2, 40, 32, 300}, {4, 1, 70, 32, 325}, {5, 2, 10, 20, 200},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.item * 10 + t.look);
    LanguageGame g;
    put_cells(g);
    g.import(kNidFlagLook).returns(t.look);
    guest_write8(kList + L::marked, static_cast<u8>(t.item));
    g.run("libtitle.DrawLanguageCursor", {kCursor});
    auto sprites = g.calls_of(kNidSprite);
    ASSERT_EQ(sprites.size(), 1u);
    // The cursor sprite sits at (198, 53) whatever the item.
    EXPECT_EQ(sprites[0].a[1], 198u);
    EXPECT_EQ(sprites[0].a[2], 53u);
    EXPECT_EQ(sprites[0].a[4], t.cursor_u);
    EXPECT_EQ(sprites[0].a[5], t.cursor_v);
    // The whole cursor draw in order: the look query, the draw-state setup with the cursor
    // pointer, two module calls, then the texture and a 30 × 12 rect that match the marker cell's
    // size.
    EXPECT_EQ(g.calls_differ({{nid(kNidFlagLook), {}, {}},
                              {off(0x5D70), {kCursor, 1}, {}},
                              {off(0x40D4), {}, {}},
                              {off(0x40F4), {35}, {}},
                              {nid(0xC6C15111), {0, 0}, {}},
                              {nid(0x9EA6989A), {0, 0}, {}},
                              {nid(0x8EA6B1E7), {0, 30, 12, 30, 12}, {}},
                              {nid(kNidSprite), {0, 198, 53, 0, t.cursor_u, t.cursor_v}, {}}}),
              Lines{});
    // Dropping the cursor's calls leaves the flag draw's sprite as the only one found.
    g.k.calls.clear();
    // The flag sprite takes its x from the third argument (77), its u from the cell index, and its
    // v from the strip's y, 40.
    g.run("libtitle.DrawLanguageFlag", {kCursor, t.item, 77, 88});
    sprites = g.calls_of(kNidSprite);
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0].a[1], 77u);
    EXPECT_EQ(sprites[0].a[4], t.flag_u);
    EXPECT_EQ(sprites[0].a[5], 40u);
  }
}

TEST(TitleLanguage, RowClearsItsBlockAndDrawsNameAndFlag) {
  LanguageGame g;
  put_cells(g);
  g.at(0x5D0C).returns(0xFF123456);
  // Stands in for the text placement: it writes 11, 22 and 33 through the three result pointers in
  // T0 to T2 and answers 0; the row then passes them to the line draw as (22, y + 4, 33, 11).
  g.at(0x6C24).answers([](CpuContext* c) {
    guest_write32(c->gpr[R_T0], 11);
    guest_write32(c->gpr[R_T0 + 1], 22);
    guest_write32(c->gpr[R_T0 + 2], 33);
    c->gpr[R_V0] = 0;
  });
  // The line draw's answer becomes the next draw pointer, which the following 0x5D70 setup must
  // receive.
  g.at(0x1E2E4).returns(0x08A00040);
  // Each item's text id.
  for (u32 item : {0u, 1u, 2u, 3u, 4u, 6u}) {
    SCOPED_TRACE(item);
    g.k.calls.clear();
    const kit::Result r = g.run("libtitle.DrawLanguageRow", {kCursor, 0x10000 | item, 150, 130, 200});
    EXPECT_TRUE(r.clean());
    // Text ids by item; items 1 and 2 take 56 and 55, so the ids are not in item order.
    const u32 ids[] = {54, 56, 55, 57, 58, 59, 60};
    // The fifth recorded call is the text placement, with the row's x (150) and width (200).
    const kit::Call& place = g.k.calls[4];
    EXPECT_EQ(place.offset, 0x6C24u);
    EXPECT_EQ(place.a[0], 150u);
    EXPECT_EQ(place.a[1], 200u);
    EXPECT_EQ(place.a[3], ids[item]);
    // Results at sp + 52, 56, 60 of the lowered frame.
    EXPECT_EQ(place.a[4], place.sp + 52);
    EXPECT_EQ(place.a[6], place.sp + 60);
    const kit::Call& line = g.k.calls[5];
    EXPECT_EQ(line.offset, 0x1E2E4u);
    // 134 is the row's y, 130, plus 4.
    EXPECT_EQ(std::vector<u32>(line.a, line.a + 5), (std::vector<u32>{kCursor, 22, 134, 33, 11}));
    // The 512 bytes just below the caller's sp were cleared.
    for (u32 i = 64; i < 576; i += 4) ASSERT_EQ(guest_read32(place.sp + i), 0u) << i;
    const auto sprites = g.calls_of(kNidSprite);
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(g.k.calls[7].offset, 0x5D70u);
    EXPECT_EQ(g.k.calls[7].a[0], 0x08A00040u);
    // The flag sits at x 150 + 16 and y 130 + 4.
    EXPECT_EQ(sprites[0].a[1], 166u);
    EXPECT_EQ(sprites[0].a[2], 134u);
  }
}

TEST(TitleLanguage, DrawSelectByStep) {
  // Steps 0 and 3 draw the screen, and step 5 draws nothing and returns the pointer unchanged.
  for (u16 step : {0, 3, 5}) {
    SCOPED_TRACE(step);
    LanguageGame g;
    g.at(0xB2AC);
    set_state16(S::step, step);
    guest_write8(kList + L::cursor, 2);
    const kit::Result r = g.run("libtitle.DrawLanguageSelect", {kCursor});
    std::vector<kit::Expected> want;
    if (step <= 4) {
      // Only the first call sees kCursor; the later ones get 0, the unanswered stubs' result
      // passed along.
      want = {{off(0x662C), {kCursor, 6}, {}}, {off(0x662C), {0, 5}, {}}};
      // Past step 0 the arrow image (13) and 0x66BC are drawn as well.
      if (step > 0) want.insert(want.end(), {{off(0x662C), {0, 13}, {}}, {off(0x66BC), {0}, {}}});
      // 0xB2AC receives the list's cursor, 2, and 0x56B8 receives the list itself.
      want.insert(want.end(), {{off(0xB2AC), {0, 2}, {}}, {off(0x56B8), {0, kList}, {}}});
    } else {
      EXPECT_EQ(r.v0, kCursor);
    }
    EXPECT_EQ(g.calls_differ(want), Lines{});
  }
}

// --- the tab header ---

TEST(TitleTabHeader, TextIdByThePanelByte) {
  struct Case {
    u8 panel;
    u32 id;
  };
  // The text id is a per-panel base plus 5, the low half of the second argument: 16, 26 and 33 for
  // panels 0 to 2, and nothing added for panel 3.
  for (const Case& t : {Case{0, 16 + 5}, Case{1, 26 + 5}, Case{2, 33 + 5}, Case{3, 5}}) {
    SCOPED_TRACE(t.panel);
    LanguageGame g;
    g.at(0x41A0).returns(0x08A00020);
    // The panel byte that selects the text id, read from a fixed guest address.
    guest_write8(0x09B29F3E, t.panel);
    g.run("libtitle.DrawTabHeader", {kCursor, 0x30005, 40, 50});
    // 0x41A0's answer, 0x08A00020, becomes the draw pointer for the text call at 0x6D8C.
    EXPECT_EQ(g.calls_differ({{off(0x41A0), {kCursor, 1, 61, 41, 49}, {}},
                              {nid(0x942B03D0), {13, 13}, {}},
                              {nid(0x60B55A50), {0xFF000000}, {}},
                              {nid(0xC9D9E989), {1}, {}},
                              {off(0x6D8C), {0x08A00020, 61, 51, 218, 0, t.id, 2}, {}}}),
              Lines{});
  }
}

// --- the random duel ---

TEST(TitleRandomDuel, ShuffleAndRecordBytes) {
  LanguageGame g;
  // The duel record that the setup import hands back; the game writes the seed, flags and shuffled
  // entries into it.
  const u32 rec = g.k.heap(0x300);
  g.import(kNidDuelSetup).returns(rec);
  // Seed, coin, rounds bit, then seven draws.
  const u32 draws[] = {0xDEADBEEF, 3, 2, 5, 0, 11, 0xFFFFFFFF, 2, 1, 4};
  // Each random draw takes the next queued value, in the order the game asks.
  for (u32 d : draws) g.import(kNidRandom).then(d);
  const u32 ids[] = {1, 2, 3, 4, 5, 6, 7}, values[] = {101, 102, 103, 104, 105, 106, 107};
  for (u32 i = 0; i < 7; ++i) {
    // Seven ids and seven values at the module's tables 0x2AA50 and 0x2AA6C; each value is its id
    // plus 100, which the checks below rely on.
    guest_write32(g.mod(0x2AA50) + 4 * i, ids[i]);
    guest_write32(g.mod(0x2AA6C) + 4 * i, values[i]);
  }
  g.run("libtitle.StartRandomDuel");
  // By hand: i=0 k=5 -> j=6; i=1 k=0 -> j=0; i=2 k=11%6=5 -> j=6; i=3 k=0xFFFFFFFF%6=3 -> j=4;
  // i=4 k=2 -> j=2; i=5 k=1 -> j=1; i=6 k=4 -> j=4.
  u32 a[7] = {1, 2, 3, 4, 5, 6, 7};
  const u32 js[7] = {6, 0, 6, 4, 2, 1, 4};
  // Replays the hand-traced swaps on the ids, so a[] holds the order the game must leave.
  for (u32 i = 0; i < 7; ++i) std::swap(a[i], a[js[i]]);
  // The first draw is stored whole as the seed.
  EXPECT_EQ(guest_read32(rec + 0x110), 0xDEADBEEFu);
  EXPECT_EQ(guest_read32(rec + 0x114), 1u);
  EXPECT_EQ(guest_read8(rec + 0x118), 5u);
  EXPECT_EQ(guest_read8(rec + 0x119), 1u);
  EXPECT_EQ(guest_read8(rec + 0x11A), 1u);
  EXPECT_EQ(guest_read8(rec + 0x11C), 3u);  // rounds bit 0
  EXPECT_EQ(guest_read16(rec + 0x11E), 0u);
  EXPECT_EQ(guest_read16(rec + 0x120), a[0]);
  // An entry's flag half is 1 only when its id is 6.
  EXPECT_EQ(guest_read16(rec + 0x122), a[0] == 6 ? 1u : 0u);
  EXPECT_EQ(guest_read16(rec + 0x124), a[0] + 100);
  // The second entry lies 0x18C bytes after the first.
  EXPECT_EQ(guest_read16(rec + 0x2AC), a[1]);
  EXPECT_EQ(guest_read16(rec + 0x2AE), a[1] == 6 ? 1u : 0u);
  EXPECT_EQ(guest_read16(rec + 0x2B0), a[1] + 100);
  // The shuffle must keep all seven ids, each exactly once.
  std::set<u32> seen(a, a + 7);
  EXPECT_EQ(seen.size(), 7u);
  // The duel ends with a call to 0x5E84 with 6.
  const auto last = g.k.calls.back();
  EXPECT_EQ(last.offset, 0x5E84u);
  EXPECT_EQ(last.a[0], 6u);
}

// --- the inline name entry ---

struct NameGame : LanguageGame {
  // Adds the real text entry: the game's open call (0xC880) opens it, its plate text is captured
  // from 0x1E0AC, and the prompt buffer comes from the allocate import.
  NameGame() {
    // The text-input state and title_name_prompt are shared across games, so each NameGame starts
    // and ends with them reset.
    text_input_reset();
    title_name_prompt = 0;
    prompt_block = k.heap(256);
    // Pattern-filled so that the prompt written into it can be told from leftover bytes.
    fill_pattern(prompt_block, 256);
    import(kNidAllocate).returns(prompt_block);
    import(kNidFree).returns(0x77);
    // The heap handle the game must pass to allocate and free, checked as 0x0555 in the prompt
    // test.
    guest_write32(title_heap, 0x0555);
    at(0xC880).answers([this](CpuContext* c) {
      // Reads prompt and max_len at the moment the game opens the entry, so a test sets them
      // before MainMenuNameStep.
      opened = text_input_open(prompt, u"", max_len);
      c->gpr[R_V0] = 0;
    });
    at(0x1E0AC).answers([this](CpuContext* c) {
      // Keeps each non-null text the game draws through 0x1E0AC, and returns A0 as the new draw
      // pointer.
      if (c->gpr[R_T0]) shown.insert(wide_text(c->gpr[R_T0]));
      c->gpr[R_V0] = c->gpr[R_A0];
    });
  }
  ~NameGame() {
    text_input_reset();
    title_name_prompt = 0;
  }
  void type(const std::string& s) {
    // Each character goes in as a kMsgChar key, one at a time.
    for (char ch : s) text_input_key(kMsgChar, static_cast<uintptr_t>(ch));
  }
  // The plate's texts over both caret phases: frames are drawn until one has
  // run wholly inside each phase (a phase lasts 450 ms; two seconds at most).
  std::set<std::string> plates() {
    shown.clear();
    set_state16(S::step, 2);
    bool seen[2] = {};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!(seen[0] && seen[1]) && std::chrono::steady_clock::now() < give_up) {
      // A frame counts for a phase only if the phase is the same before and after it, so a frame
      // that straddles a caret flip counts for neither.
      const int before = caret_phase();
      run("libtitle.DrawMainMenu", {kCursor});
      if (before >= 0 && caret_phase() == before) seen[before] = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen[0] && seen[1]) << "the frames did not cover both caret phases";
    return shown;
  }
  // 1 while the caret shows, 0 while it hides, -1 when nothing is typed inline.
  static int caret_phase() {
    std::u16string text, prompt;
    bool caret = false;
    int max_len = 0;
    // Any text_input_inline_state answer other than false gives the caret flag.
    return text_input_inline_state(&text, &caret, &prompt, &max_len) ? caret : -1;
  }
  u32 prompt_block = 0;
  std::u16string prompt = u"Enter a name";
  // A max_len of 0 opens the entry with no limit.
  int max_len = 8, opened = 0;
  std::set<std::string> shown;
};

// After the name step, inline typing is off again: an entry opened anywhere
// else (the on-screen keyboard, a mark's note) gets its own box and leaves the
// game window's keys to the game.
void expect_a_later_entry_not_inline() {
  text_input_open(u"Elsewhere", u"", 8);
  // A box opened elsewhere must not take the window's keys: the character key is refused.
  EXPECT_FALSE(text_input_typing());
  EXPECT_FALSE(text_input_key(kMsgChar, 'a'));
  text_window_close();
  text_input_finish(u"", 3);
  // Finishing with 3 is reported back by take as 3.
  EXPECT_EQ(text_input_take(nullptr), 3);
}

TEST(TitleNameEntry, NameStepTypesInlineOnlyAtSubstepZero) {
  NameGame g;
  // At substep 1 the name step makes no call and opens no entry.
  set_state16(S::substep, 1);
  g.run("libtitle.MainMenuNameStep");
  EXPECT_EQ(g.k.calls.size(), 0u);
  EXPECT_FALSE(text_input_typing());
  expect_a_later_entry_not_inline();
  set_state16(S::substep, 0);
  g.run("libtitle.MainMenuNameStep");
  EXPECT_EQ(g.opened, 1);
  EXPECT_TRUE(text_input_typing());
  g.type("Ann");
  text_input_key(kMsgKeyDown, 0x0D);  // Enter ends the name
  std::u16string name;
  // An accepted name is reported as 2, while a cancel from the pad is reported as 3.
  EXPECT_EQ(text_input_take(&name), 2);
  EXPECT_EQ(name, u"Ann");
  expect_a_later_entry_not_inline();
}

TEST(TitleNameEntry, ThePlateShowsTheCaretOnlyWithRoomLeft) {
  NameGame g;
  set_state16(S::substep, 0);
  g.run("libtitle.MainMenuNameStep");
  // No prompt buffer yet: nothing drawn.
  set_state16(S::step, 2);
  // Without a prompt buffer the menu draw makes no call and returns the pointer it was given.
  EXPECT_EQ(g.run("libtitle.DrawMainMenu", {kCursor}).v0, kCursor);
  EXPECT_EQ(g.k.calls.size(), 0u);
  title_name_prompt = g.prompt_block;
  // Seven of eight units leaves room, so the plate flips between the name with and without the
  // trailing '_'.
  g.type("abcdefg");
  EXPECT_EQ(g.plates(), (std::set<std::string>{"abcdefg", "abcdefg_"}));
  g.type("h");
  // At eight units the limit is reached and the caret no longer shows.
  EXPECT_EQ(g.plates(), (std::set<std::string>{"abcdefgh"}));
  g.type("i");  // refused at the limit
  EXPECT_EQ(g.plates(), (std::set<std::string>{"abcdefgh"}));
  // The frame still ends with the window call at 0x4DF4.
  EXPECT_EQ(g.k.calls.back().offset, 0x4DF4u);
}

TEST(TitleNameEntry, NoLimitAlwaysAllowsTheCaretAndTheNameIsCutAt31Units) {
  NameGame g;
  g.max_len = 0;
  set_state16(S::substep, 0);
  g.run("libtitle.MainMenuNameStep");
  title_name_prompt = g.prompt_block;
  const std::string long_name(40, 'x');
  g.type(long_name);
  // Forty typed with no limit, the plate keeps 31 units and shows no caret at that length.
  EXPECT_EQ(g.plates(), (std::set<std::string>{std::string(31, 'x')}));
  text_input_reset();
  // A fresh entry opened while inline typing is switched on, then switched off again: the keys
  // still reach it, and with limit 0 two units show with and without the caret.
  text_input_set_inline(true);
  text_input_open(u"", u"", 0);
  text_input_set_inline(false);
  g.type("ab");
  EXPECT_EQ(g.plates(), (std::set<std::string>{"ab", "ab_"}));
}

TEST(TitleNameEntry, PromptWindowPadAndTheEnd) {
  NameGame g;
  set_state16(S::substep, 0);
  g.run("libtitle.MainMenuNameStep");
  g.type("Ann");
  set_state16(S::step, 2);
  set_state16(S::substep, 3);
  guest_write8(0x09B299C1, 2);  // the window still opening
  // A confirm press while the window is still opening is not read: no pad call appears in the
  // calls below.
  guest_write32(g.pad + 4, 0x4000);
  g.k.calls.clear();
  g.run("libtitle.MainMenuNameFinished");
  // The first finished frame allocates 256 bytes from heap 0x0555, opens the window, steps it at
  // 0x09B298D8 and asks 0xBADC(4).
  EXPECT_EQ(g.calls_differ({{nid(kNidAllocate), {0x0555, 256}, {}},
                            {off(0x49AC), {0, 1, 0xFF000000, 16}, {}},
                            {off(0xBEE0), {}, {}},
                            {nid(kNidWindowStep), {0x09B298D8}, {}},
                            {off(0xBADC), {4}, {}}}),
            Lines{});
  EXPECT_EQ(title_name_prompt, g.prompt_block);
  // The buffer address is also stored into the window's guest record at 0x09B2995C.
  EXPECT_EQ(guest_read32(0x09B2995C), g.prompt_block);
  // The prompt gets the key hint appended after two spaces.
  EXPECT_EQ(wide_text(g.prompt_block), "Enter a name  (Enter: OK, Esc: cancel)");
  EXPECT_TRUE(text_input_typing());
  // Open: the pad's confirm accepts.
  guest_write8(0x09B299C1, 3);
  g.k.calls.clear();
  g.run("libtitle.MainMenuNameFinished");
  // With the window open the pad is read and mask 0 asked; its 0x4000 bit accepts, which ends the
  // typing.
  EXPECT_EQ(g.calls_differ({{nid(kNidPad), {}, {}}, {nid(kNidMask), {0}, {}}, {off(0xBADC), {4}, {}}}), Lines{});
  EXPECT_FALSE(text_input_typing());
  std::u16string text;
  EXPECT_EQ(text_input_take(&text), 2);
  EXPECT_EQ(text, u"Ann");
  // The step ends: the prompt is freed once.
  g.at(0xBADC).returns(1);
  set_state16(S::substep, 4);
  g.k.calls.clear();
  g.run("libtitle.MainMenuNameFinished");
  EXPECT_EQ(g.calls_differ({{off(0xBADC), {4}, {}}, {off(0xBEE0), {}, {}}, {nid(kNidFree), {0x0555, g.prompt_block}, {}}}),
            Lines{});
  EXPECT_EQ(title_name_prompt, 0u);
  EXPECT_EQ(state16(S::step), 1u);
  EXPECT_EQ(state16(S::substep), 0u);
  set_state16(S::step, 2);
  set_state16(S::substep, 3);
  g.k.calls.clear();
  // With the prompt already freed, a later call at substep 3 only asks 0xBADC: no allocation or
  // free follows, and the step stays 2 even though 0xBADC still answers 1.
  g.run("libtitle.MainMenuNameFinished");
  EXPECT_EQ(g.calls_differ({{off(0xBADC), {4}, {}}}), Lines{});
  EXPECT_EQ(state16(S::step), 2u);
}

TEST(TitleNameEntry, PadCancelAndALongPromptCutTo127Units) {
  NameGame g;
  g.prompt = std::u16string(110, u'p');
  set_state16(S::substep, 0);
  g.run("libtitle.MainMenuNameStep");
  set_state16(S::step, 2);
  set_state16(S::substep, 3);
  guest_write8(0x09B299C1, 3);
  // 0x2000 is not the mask-0 bit, so the pad's press cancels the entry.
  guest_write32(g.pad + 4, 0x2000);
  g.run("libtitle.MainMenuNameFinished");
  // 110 units plus the 26-unit hint make 136, so the prompt is cut to its first 127 units.
  const std::string whole = std::string(110, 'p') + "  (Enter: OK, Esc: cancel)";
  EXPECT_EQ(wide_text(g.prompt_block), whole.substr(0, 127));
  // The terminator sits at unit 127, that is, bytes 254 and 255 of the 256-byte buffer.
  EXPECT_EQ(guest_read16(g.prompt_block + 254), 0u);
  EXPECT_EQ(text_input_take(nullptr), 3);
}

TEST(TitleNameEntry, FinishedOutsideTheNameStepDoesNothing) {
  NameGame g;
  // Step 1 at substep 3, and step 2 at substep 2: neither is the name step's finish, so no call is
  // made.
  for (auto [step, substep] : {std::pair<u16, u16>{1, 3}, {2, 2}}) {
    set_state16(S::step, step);
    set_state16(S::substep, substep);
    g.run("libtitle.MainMenuNameFinished");
  }
  EXPECT_EQ(g.k.calls.size(), 0u);
}

// --- the main menu's drawing ---

TEST(TitleMainMenuDraw, MenuStepBySubstep) {
  struct Case {
    u16 substep;
    bool plate;
    bool arrow;
    int window;  // CentreAndRun's flag, -1 none
  };
  // The plate shows only at substep 4, and the arrow from substep 3 to 10; the window call takes
  // flag 0 at 4, 5, 9 and 10 and flag 1 at 6 and 8, and substeps 1, 2 and 11 make none.
  const Case cases[] = {{1, false, false, -1}, {2, false, false, -1}, {3, false, true, -1}, {4, true, true, 0},
                        {5, false, true, 0},   {6, false, true, 1},   {8, false, true, 1}, {9, false, true, 0},
                        {10, false, true, 0},  {11, false, true, -1}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.substep);
    NameGame g;
    set_state16(S::step, 1);
    set_state16(S::substep, t.substep);
    g.run("libtitle.DrawMainMenu", {kCursor});
    // Images 6, 5 and 16 are drawn at every substep; after the first call the pointer is 0, as the
    // unanswered stubs return.
    std::vector<kit::Expected> want = {{off(0x662C), {kCursor, 6}, {}}, {off(0x662C), {0, 5}, {}},
                                       {off(0x662C), {0, 16}, {}}};
    if (t.plate)
      want.insert(want.end(), {{off(0x41A0), {0, 1, 116, 175, 197}, {}},
                               {nid(0x942B03D0), {15, 15}, {}},
                               {nid(0x60B55A50), {0xFF000000}, {}},
                               {nid(0xC9D9E989), {1}, {}},
                               {nid(0x1BFCC25C), {}, {}},
                               {off(0x1E0AC), {0, 194, 201, 108, 0, 2}, {}}});
    if (t.arrow) want.insert(want.end(), {{off(0x662C), {0, 13}, {}}, {off(0x66BC), {0}, {}}});
    // The window call gets the same window address, 0x09B298D8, that the name step's window step
    // receives.
    if (t.window >= 0) want.push_back({off(0x4DF4), {0, 0x09B298D8, static_cast<u32>(t.window)}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
  }
}

}  // namespace
