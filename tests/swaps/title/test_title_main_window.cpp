// The main menu's own sub-steps (one table over substep, slot frames, window
// state and answers), its message window and the card list window field by
// field, the options kinds, the options block's columns, the options image,
// the card list's buffers and the text line's centring worked out by hand.
#include "title_game.h"

namespace {

using namespace titletest;
using S = TitleScreenState;

// kW is the window address that the window step, close and reset calls receive and that every
// WindowImage reads from; its byte 233 holds the window state that the main menu step reads.
constexpr u32 kW = 0x09B298D8;
// kCursor is the first argument given to DrawCentredText; its result must be kCursor advanced by
// whatever the called drawer reports.
constexpr u32 kCursor = 0x08A00000;
// Offsets of the routines stubbed with g.at; off() turns each one into the call target that
// calls_differ compares.
constexpr u32 kBuildMainMenu = 0xBE6C, kRequestScreen16 = 0x4B50, kSlotQuery = 0x65F4, kSlotSetRange = 0x6568,
              kDialogAnswer = 0xC6B0, kDialogKind = 0xCAE4, kOpenDialog = 0xC034, kResetMainMenuWindow = 0xBEE0;
// Import NIDs stubbed with g.import; nid() names them in the expected call lists.
constexpr u32 kNidWindowStep = 0x39ADDA9F, kNidWindowClose = 0xB0F320E6, kNidSaveExists = 0xE36AFCA5,
              kNidSound = 0x2AE3C0AD, kNidLeaveScene = 0xA045CACE;

// --- the main menu's sub-steps ---

struct OwnStep {
  const char* what;
  // The substep stored before the run, which picks the branch the step takes.
  u16 substep;
  s32 slot_frame;  // what SlotQuery answers
  // Written to byte 233 of the window before the run.
  u8 window_state;
  // window_answer is what the window step import returns; dialog_answer is what kDialogAnswer
  // returns, where -2 marks a cancel and -1 marks no answer yet.
  s32 window_answer, dialog_answer;
  // dialog_kind is returned by kDialogKind, and when it is non-zero save_exists picks dialog 72
  // (1) or 71 (0).
  u32 dialog_kind, save_exists;
  // The exact ordered list of calls the run must make; an empty list means none at all.
  std::vector<kit::Expected> calls;
  u16 substep_after;
};

// Appends the pair of calls that every leaving row ends with: a screen request (1, screen, step)
// and slot 16 set to mode 2, frames 30 to 35. The list is taken by value, so the shared
// step_window and answer entries are not modified.
std::vector<kit::Expected> leaving(std::vector<kit::Expected> before, u32 screen, u32 step) {
  before.push_back({off(kRequestScreen16), {1, screen, step}, {}});
  before.push_back({off(kSlotSetRange), {16, 2, 30, 35}, {}});
  return before;
}

// Each row gets a fresh game, so no state carries over from one row to the next; the row's name is
// traced so a failure points at its branch.
TEST(TitleMainWindow, MainMenuOwnStepBySubstepAndAnswers) {
  // Shared expected calls; the answer query takes no arguments.
  const kit::Expected step_window{nid(kNidWindowStep), {kW}, {}};
  const kit::Expected answer{off(kDialogAnswer), {}, {}};
  // In substep 4 the state byte picks the path: 2 only steps the window, 3 also reads the dialog
  // answer, and 5 closes the window and steps it again. In substep 5, state 6 opens a dialog. In
  // substep 9, frame 34 pins slot 16 at frame 35, and any other frame is only queried.
  const OwnStep rows[] = {
      {"1 waits for the fade", 1, 0, 0, 0, 0, 0, 0, {}, 1},
      {"2: slot 16 not at frame 20", 2, 19, 0, 0, 0, 0, 0, {{off(kSlotQuery), {16}, {}}}, 2},
      {"2: slot 16 at frame 20 loops", 2, 20, 0, 0, 0, 0, 0,
       {{off(kSlotQuery), {16}, {}}, {off(kSlotSetRange), {16, 2, 21, 29}, {}}}, 3},
      {"3: slot 13 at frame 16 loops", 3, 16, 0, 0, 0, 0, 0,
       {{off(kSlotQuery), {13}, {}}, {off(kSlotSetRange), {13, 2, 17, 96}, {}}}, 4},
      {"3: slot 13 empty", 3, -1, 0, 0, 0, 0, 0, {{off(kSlotQuery), {13}, {}}}, 3},
      {"4: window not open yet", 4, 0, 2, 0, 0, 0, 0, {step_window}, 4},
      {"4: cancel leaves to screen 5", 4, 0, 3, 0, 2, 0, 0, leaving({step_window, answer}, 5, 0), 9},
      {"4: confirm goes to step 2", 4, 0, 3, 0, 1, 0, 0,
       {step_window, answer, {off(kRequestScreen16), {1, 4095, 2}, {}}}, 9},
      {"4: START closes the window", 4, 0, 5, 0, 0, 0, 0,
       {step_window, answer, {nid(kNidWindowClose), {kW}, {}}, step_window}, 5},
      {"4: no answer", 4, 0, 3, 0, -1, 0, 0, {step_window, answer}, 4},
      {"5: window still closing", 5, 0, 5, 0, 0, 0, 0, {step_window}, 5},
      {"5: a save: dialog 72", 5, 0, 6, 0, 0, 1, 1,
       {step_window, {off(kDialogKind), {}, {}}, {nid(kNidSaveExists), {}, {}}, {off(kOpenDialog), {72, 1}, {}},
        {nid(kNidSound), {25114}, {}}},
       6},
      {"5: no save: dialog 71", 5, 0, 6, 0, 0, 1, 0,
       {step_window, {off(kDialogKind), {}, {}}, {nid(kNidSaveExists), {}, {}}, {off(kOpenDialog), {71, 1}, {}},
        {nid(kNidSound), {25114}, {}}},
       6},
      {"5: the other dialog", 5, 0, 6, 0, 0, 0, 0,
       {step_window, {off(kDialogKind), {}, {}}, {off(kOpenDialog), {15, 3}, {}}, {nid(kNidSound), {25114}, {}}},
       7},
      {"6: answer 2 goes to step 3", 6, 0, 0, 2, 0, 0, 0, leaving({step_window}, 4095, 3), 9},
      {"6: answer 3 leaves to screen 9", 6, 0, 0, 3, 0, 0, 0,
       leaving({step_window, {nid(kNidLeaveScene), poisoned(1), {}}}, 9, 0), 9},
      {"6: cancelled leaves to screen 9", 6, 0, 0, -2, 0, 0, 0,
       leaving({step_window, {nid(kNidLeaveScene), poisoned(1), {}}}, 9, 0), 9},
      {"6: answer 1 waits", 6, 0, 0, 1, 0, 0, 0, {step_window}, 6},
      {"7: answer 1", 7, 0, 0, 1, 0, 0, 0, {step_window}, 8},
      {"7: cancelled", 7, 0, 0, -2, 0, 0, 0, {step_window}, 8},
      {"7: answer 0 waits", 7, 0, 0, 0, 0, 0, 0, {step_window}, 7},
      {"8: window closed: reset", 8, 0, 6, 0, 0, 0, 0, {step_window, {off(kResetMainMenuWindow), {}, {}}}, 4},
      {"8: window still open", 8, 0, 5, 0, 0, 0, 0, {step_window}, 8},
      {"9: slot 16 at frame 34 holds 35", 9, 34, 0, 0, 0, 0, 0,
       {{off(kSlotQuery), {16}, {}}, {off(kSlotSetRange), {16, 0, 35, 35}, {}}}, 9},
      {"9: slot 16 elsewhere", 9, 33, 0, 0, 0, 0, 0, {{off(kSlotQuery), {16}, {}}}, 9},
      {"10: nothing", 10, 0, 0, 0, 0, 0, 0, {}, 10},
  };
  for (const OwnStep& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    // Registers these offsets as stubs so their calls are logged and compared; they return nothing
    // the rows rely on.
    for (u32 o : {kBuildMainMenu, kRequestScreen16, kSlotSetRange, kOpenDialog, kResetMainMenuWindow}) g.at(o);
    // The empty slot's -1 is cast to u32, so the stub returns 0xFFFFFFFF and the step must treat
    // it as signed.
    g.at(kSlotQuery).returns(static_cast<u32>(row.slot_frame));
    g.at(kDialogAnswer).returns(static_cast<u32>(row.dialog_answer));
    g.at(kDialogKind).returns(row.dialog_kind);
    g.import(kNidWindowStep).returns(static_cast<u32>(row.window_answer));
    g.import(kNidSaveExists).returns(row.save_exists);
    for (u32 n : {kNidWindowClose, kNidSound, kNidLeaveScene}) g.import(n);
    g.load();
    set_state16(S::substep, row.substep);
    // Seeded with 4095, which is the value the confirm and answer 2 rows expect as the request's
    // second argument. Every row expects it unchanged afterwards.
    set_state16(S::next_substep, 4095);
    guest_write8(kW + 233, row.window_state);
    const kit::Result r = g.run("libtitle.MainMenuOwnStep");
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    EXPECT_EQ(state16(S::substep), row.substep_after);
    EXPECT_EQ(state16(S::next_substep), 4095u);
    // With no call expected, v0 must still hold the harness sentinel, which shows that the idle
    // substeps return without setting a value.
    if (row.calls.empty()) {
      EXPECT_EQ(r.v0, kit::kV0Sentinel);
    }
  }
}

// Starting from substep 0, the step builds the menu, requests (0, 4095, 4095), then writes substep
// 1 and next_substep 2 in one 32-bit store. Read little-endian, 0x00020001 gives 1 in the low half
// and 2 in the high half, so next_substep sits right after substep. The changed ranges count only
// bytes that differ: 0 to 1 alters one byte, while 0x0FFF to 0x0002 alters both.
TEST(TitleMainWindow, MainMenuOwnStepStartsWithOneStoreOfSubstepAndItsNext) {
  TitleGame g;
  g.at(kBuildMainMenu);
  g.at(kRequestScreen16);
  g.load();
  set_state16(S::next_substep, 4095);
  const kit::Result r = g.run("libtitle.MainMenuOwnStep");
  EXPECT_EQ(g.calls_differ({{off(kBuildMainMenu), {}, {}}, {off(kRequestScreen16), {0, 4095, 4095}, {}}}), Lines{});
  EXPECT_EQ(guest_read32(S::addr + S::substep), 0x00020001u);
  EXPECT_EQ(r.changed, (Ranges{{S::addr + S::substep, 1}, {S::addr + S::next_substep, 2}}));
}

// --- windows ---

// The window's bytes before and after: a pattern with the listed stores on top.
struct WindowImage {
  // Sized here and then overwritten by the constructor's snapshot.
  std::vector<u8> bytes = std::vector<u8>(TitleWindow::size);
  // Fills the window with a pattern first, so every byte the run writes, even a zero, differs from
  // what was there; the snapshot then becomes the expected image that put() edits.
  WindowImage() {
    fill_pattern(kW, TitleWindow::size);
    bytes = now();
  }
  // Writes the value little-endian into the expected bytes; for example, put(108, 2, 401) stores
  // 0x91 then 0x01.
  void put(u32 offset, u32 width, u32 value) {
    for (u32 i = 0; i < width; ++i) bytes[offset + i] = static_cast<u8>(value >> (8 * i));
  }
  // Reads a little-endian field back from the pre-run snapshot, for fields that the routine only
  // partly rewrites.
  u32 word(u32 offset, u32 width) const {
    u32 v = 0;
    for (u32 i = 0; i < width; ++i) v |= static_cast<u32>(bytes[offset + i]) << (8 * i);
    return v;
  }
  // Reads the live guest window byte by byte so it can be compared whole against the expected
  // image.
  std::vector<u8> now() const {
    std::vector<u8> b(TitleWindow::size);
    for (u32 i = 0; i < b.size(); ++i) b[i] = guest_read8(kW + i);
    return b;
  }
};

TEST(TitleMainWindow, ResetMainMenuWindowWritesTheMessageWindow) {
  TitleGame g;
  g.at(0x4C28);
  // This pointer must end up at window offset 132.
  g.at(0x3DD8).returns(0x09400100);
  // The result of 0x4BFC is what the reset passes back as its own v0.
  g.at(0x4BFC).returns(0x4B);
  g.load();
  WindowImage want;
  // Captured from the pattern before the run, because the routine keeps only the 0x87C0 bits of
  // the two bytes at offset 200 and clears the rest.
  const u32 flags = want.word(200, 2);
  const kit::Result r = g.run("libtitle.ResetMainMenuWindow");
  EXPECT_EQ(g.calls_differ({{off(0x4C28), {kW}, {}}, {off(0x3DD8), {69}, {}}, {off(0x4BFC), {kW}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0x4Bu);
  want.put(84, 1, 0);
  want.put(172, 4, 1);
  want.put(176, 4, 1);
  want.put(144, 2, 6);
  want.put(146, 2, 6);
  want.put(148, 2, 5);
  want.put(150, 2, 5);
  want.put(108, 2, 401);
  want.put(110, 2, 46);
  want.put(112, 4, 0xFFFFFFFF);
  want.put(88, 2, 40);
  want.put(90, 2, 224);
  want.put(156, 4, 0xFF000000);
  want.put(160, 4, 0);
  want.put(200, 2, flags & 0x87C0);
  want.put(132, 4, 0x09400100);
  EXPECT_EQ(want.now(), want.bytes);
}

TEST(TitleMainWindow, SetupCardListWindowWritesTheStateAndWindow) {
  // Repeated at every load base, because the words at offsets 268 and 252 are base-relative and
  // must move with the load address.
  for (u32 base : kit::kBases) {
    SCOPED_TRACE(base);
    TitleGame g(base);
    g.at(0x4C28);
    g.at(0x4BFC);
    g.at(0x10284);
    g.at(0x64DC).returns(0x5107);
    g.load();
    // A patterned state block makes the zero stores to mode, substep and screen_time visible.
    fill_pattern(S::addr, S::size);
    // Seeded with a value other than 0xFFFFFFFF so that writing both tint words is observable.
    guest_write32(title_tint, 0x11223344);
    WindowImage want;
    // Byte 200 keeps its 0xF4 bits from the pattern and gains 0x0A; for example, a pattern byte of
    // 0x13 becomes 0x1A.
    const u32 style = want.word(200, 1);
    const kit::Result r = g.run("libtitle.SetupCardListWindow");
    EXPECT_EQ(g.calls_differ({{off(0x4C28), {kW}, {}},
                              {off(0x4BFC), {kW}, {}},
                              {off(0x10284), {0x09B2A0A4}, {}},
                              {off(0x64DC), {15, 2, 0, 17}, {}}}),
              Lines{});
    EXPECT_EQ(r.v0, 0x5107u);
    EXPECT_EQ(state16(S::mode), 0u);
    EXPECT_EQ(state16(S::substep), 0u);
    EXPECT_EQ(guest_read32(S::addr + S::screen_time), 0u);
    EXPECT_EQ(guest_read16(0x09B29F9C), 512u);
    EXPECT_EQ(guest_read32(title_tint), 0xFFFFFFFFu);
    EXPECT_EQ(guest_read32(title_tint + 4), 0xFFFFFFFFu);
    for (auto [offset, width, value] : std::vector<std::tuple<u32, u32, u32>>{
             {206, 1, 10}, {108, 2, 320}, {110, 2, 133}, {112, 4, 0xFFFFFFFF}, {144, 2, 1}, {146, 2, 2},
             {148, 2, 18}, {150, 2, 18}, {204, 2, 2}, {88, 2, 4}, {90, 2, 53}, {200, 1, (style & 0xF4) | 0x0A},
             {248, 4, 0x000F0135}, {268, 4, base + 0xF400}, {172, 4, 0}, {176, 4, 0}, {272, 4, 0},
             {252, 4, base + 0x1F518}, {240, 2, 317}, {242, 2, 16}, {244, 4, 0}})
      want.put(offset, width, value);
    EXPECT_EQ(want.now(), want.bytes);
  }
}

// --- the options menu's kinds ---

TEST(TitleMainWindow, EnterOptionsKindByKind) {
  // kind is the argument; step, substep and busy are the values expected afterwards.
  struct Row {
    u32 kind;
    std::vector<kit::Expected> calls;
    u16 step, substep;
    u8 busy;
  };
  // Kind 0x30002 behaves as kind 2 because only the low 16 bits choose the branch. Only kind 1
  // sets step 2. Kinds 5, 7, 8 and 0xFFFF make no call, and 8 and 0xFFFF leave substep 3 as it
  // was.
  const Row rows[] = {
      {0, {{off(0x20FE8), {}, {}}}, 7, 3, 0},
      {1, {{off(0x1E530), {}, {}}, {off(0x1ECD8), {}, {}}}, 2, 5, 0},
      {2, {{off(0x1ECD8), {}, {}}}, 7, 5, 0},
      {0x30002, {{off(0x1ECD8), {}, {}}}, 7, 5, 0},  // the low 16 bits
      {3, {{off(0x1F8AC), {}, {}}}, 7, 5, 0},
      {4, {{off(0x202A8), {}, {}}}, 7, 5, 0},
      {5, {}, 7, 5, 0},
      {6,
       {{off(0x21284), {0xA5, 0x5A}, {}}, {nid(0x0B63A183), {2, 0x4EA9}, {}}, {nid(0xFD65B042), {0}, {}}},
       7, 5, 1},
      {7, {}, 7, 1, 0},
      {8, {}, 7, 3, 0},
      {0xFFFF, {}, 7, 3, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    TitleGame g;
    for (u32 o : {0x20FE8u, 0x1E530u, 0x1ECD8u, 0x1F8ACu, 0x202A8u, 0x21284u}) g.at(o);
    g.import(0x0B63A183);
    g.import(0xFD65B042);
    g.load();
    // The heap value reappears as the second argument of the kind 6 import call.
    guest_write32(title_heap, 0x4EA9);
    // These two bytes become the arguments of 0x21284 in the kind 6 row.
    guest_write8(0x09B2B295, 0xA5);
    guest_write8(0x09B2B296, 0x5A);
    // Seeded with 9 so that both the store of 0 and the store of 1 are visible.
    guest_write8(title_list_busy, 9);
    set_state16(S::step, 7);
    set_state16(S::substep, 3);
    // The kind 1 card list window sees step 2 already.
    u16 step_seen = 0;
    // Records the step at the moment 0x1ECD8 runs, which proves that kind 1 stores step 2 before
    // making that call.
    g.at(0x1ECD8).answers([&](CpuContext*) { step_seen = state16(S::step); });
    g.run("libtitle.EnterOptionsKind", {row.kind});
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    EXPECT_EQ(state16(S::step), row.step);
    EXPECT_EQ(state16(S::substep), row.substep);
    EXPECT_EQ(guest_read8(title_list_busy), row.busy);
    if (row.kind == 1) {
      EXPECT_EQ(step_seen, 2u);
    }
  }
}

// --- the options block's columns ---

constexpr u32 kBlock = 0x09100000;
// Each column has a 16-byte entry starting 20 bytes into the block. Column -1 wraps to kBlock + 4,
// which lies below column 0 at kBlock + 20.
u32 entry(s32 column) { return kBlock + 20 + 16 * static_cast<u32>(column); }

TEST(TitleMainWindow, FillColumnWithAndWithoutOwnedCards) {
  struct Row {
    const char* what;
    u32 owned, character, column;
    std::vector<kit::Expected> calls;
  };
  // Column 0xFFFF reaches 0x1BC50 sign-extended as 0xFFFFFFFF, while 0x10002 arrives as 2. The
  // third argument is 0 when no card is owned and otherwise the answer 0x0B; the fourth is 1 for
  // character 17 and 0 for character 41. The last two arguments are the answers 0xDEC and 0x4E5.
  const Row rows[] = {
      {"no card owned: character 2", 0, 0, 3,
       {{off(0x6B18), {}, {}}, {off(0x2188C), {2}, {}}, {nid(0x4510ECA2), {0, 2}, {}},
        {off(0x1BC50), {3, 2, 0, 1, 0xDEC, 0x4E5}, {}}}},
      {"a character of the store", 1, 17, 0xFFFF,
       {{off(0x6B18), {}, {}}, {nid(0xE11636EC), {0x4EA9}, {}}, {nid(0x342A4009), {}, {}},
        {nid(0xBAC2BA34), {}, {}}, {off(0x2188C), {17}, {}}, {nid(0x4510ECA2), {0, 17}, {}},
        {off(0x1BC50), {0xFFFFFFFF, 17, 0x0B, 1, 0xDEC, 0x4E5}, {}}}},
      {"the card list is not one's own", 1, 41, 0x10002,
       {{off(0x6B18), {}, {}}, {nid(0xE11636EC), {0x4EA9}, {}}, {nid(0x342A4009), {}, {}},
        {nid(0xBAC2BA34), {}, {}}, {off(0x2188C), {41}, {}}, {nid(0x4510ECA2), {0, 41}, {}},
        {off(0x1BC50), {2, 41, 0x0B, 0, 0xDEC, 0x4E5}, {}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    g.at(0x6B18).returns(row.owned);
    g.import(0xE11636EC);
    g.import(0x342A4009).returns(row.character);
    g.import(0xBAC2BA34).returns(0x0B);
    g.at(0x2188C).returns(0xDEC);
    g.import(0x4510ECA2).returns(0x4E5);
    g.at(0x1BC50);
    g.load();
    guest_write32(title_heap, 0x4EA9);
    g.run("libtitle.FillColumn", {row.column});
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    // The column count is stored as 8 on every path.
    EXPECT_EQ(guest_read32(title_column_count), 8u);
  }
}

TEST(TitleMainWindow, ConfigureColumnKeepsNegativeFieldsAndSetsTheResource) {
  // An all-ones argument is negative, so it leaves that field of the entry as it was.
  constexpr u32 kPortrait = 0xB6E8E7AE, kResource = 0xE1677D35, keep = 0xFFFFFFFF;
  struct Row {
    const char* what;
    u32 column;
    std::vector<u16> before;  // kind, second, sub-kind, value
    std::vector<u32> args;    // a1-a3, t0
    std::vector<u16> after;
    std::vector<kit::Expected> calls;
    u32 resource;  // 0xAAAAAAAA: unchanged
  };
  // The resource import receives the raw t0 even when t0 is negative and the value field keeps its
  // old 9. For kind 1 with sub-kind 0, value 3 asks for a portrait stored as 0x2004, value 0
  // stores 0 with no call, and sub-kinds 2 and up store nothing.
  const Row rows[] = {
      {"every field of another kind", 2, {0, 0, 0, 0}, {5, 6, 7, 8}, {5, 6, 7, 8},
       {{nid(kResource), {8}, {}}}, 0x1000},
      {"all four negative still asks for the resource", 2, {7, 3, 1, 9}, {keep, keep, keep, 0xFFFFFFF0},
       {7, 3, 1, 9}, {{nid(kResource), {0xFFFFFFF0}, {}}}, 0x1000},
      {"column -1 lies below column 0", 0xFFFF, {0, 0, 0, 0}, {5, keep, keep, 2}, {5, 0, 0, 2},
       {{nid(kResource), {2}, {}}}, 0x1000},
      {"the card list, sub-kind 0: a portrait", 1, {0, 0, 0, 0}, {41, 1, 0, 3}, {41, 1, 0, 3},
       {{nid(kPortrait), {2}, {}}}, 0x2004},
      {"the player's decks, sub-kind 0, no value: none", 1, {0, 0, 0, 0}, {1, keep, 0, 0}, {1, 0, 0, 0}, {}, 0},
      {"the player's decks, sub-kind 1: as other kinds", 1, {0, 0, 0, 0}, {1, keep, 1, 4}, {1, 0, 1, 4},
       {{nid(kResource), {4}, {}}}, 0x1000},
      {"the card list, sub-kind 2: nothing more", 1, {0, 0, 0, 0}, {41, keep, 2, 4}, {41, 0, 2, 4}, {},
       0xAAAAAAAA},
      {"all four negative on sub-kind 3: nothing at all", 1, {41, 2, 3, 4}, {keep, keep, keep, keep},
       {41, 2, 3, 4}, {}, 0xAAAAAAAA},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    g.import(kPortrait).returns(0x2000);
    g.import(kResource).returns(0x1000);
    g.load();
    guest_write32(title_options_block, kBlock);
    // Cast to int16_t so that 0xFFFF selects entry(-1) and matches the routine's signed column.
    const u32 e = entry(static_cast<int16_t>(row.column));
    for (u32 i = 0; i < 4; ++i) guest_write16(e + 2 * i, row.before[i]);
    // The word at +8 is seeded and must survive every row; the word at +12 is seeded to 0xAAAAAAAA
    // so that a row which stores no resource shows it unchanged.
    guest_write32(e + 8, 0x55555555);
    guest_write32(e + 12, 0xAAAAAAAA);
    std::vector<u32> args = {row.column};
    args.insert(args.end(), row.args.begin(), row.args.end());
    g.run("libtitle.ConfigureColumn", args);
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(guest_read16(e + 2 * i), row.after[i]) << i;
    EXPECT_EQ(guest_read32(e + 8), 0x55555555u);
    EXPECT_EQ(guest_read32(e + 12), row.resource);
  }
}

// --- the options image, the card list's buffers ---

TEST(TitleMainWindow, OptionsImageStepBySubstep) {
  struct Row {
    u16 substep;
    s32 frame;
    std::vector<kit::Expected> calls;
    u16 after;
  };
  // Substep 7 starts slot 15 and moves to 8. At substep 8, frame 17 sets frames 18 to 53 and moves
  // to 9, while frame 16 waits. At substep 11, frame 58 sets frames 0 to 0 without changing the
  // substep. Substeps 9 and 10 do nothing.
  const Row rows[] = {
      {7, 0, {{off(0x64DC), {15, 2, 0, 17}, {}}}, 8},
      {8, 17, {{off(0x65F4), {15}, {}}, {off(0x6568), {15, 2, 18, 53}, {}}}, 9},
      {8, 16, {{off(0x65F4), {15}, {}}}, 8},
      {11, 58, {{off(0x65F4), {15}, {}}, {off(0x6568), {15, 2, 0, 0}, {}}}, 11},
      {11, 57, {{off(0x65F4), {15}, {}}}, 11},
      {9, 17, {}, 9},
      {10, 58, {}, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.substep);
    TitleGame g;
    g.at(0x64DC);
    g.at(0x65F4).returns(static_cast<u32>(row.frame));
    g.at(0x6568);
    g.load();
    set_state16(S::substep, row.substep);
    g.run("libtitle.OptionsImageStep");
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    EXPECT_EQ(state16(S::substep), row.after);
  }
}

TEST(TitleMainWindow, FreeCardListBuffersFreesOneAndClearsEveryHeldFlag) {
  constexpr u32 kFlags = 0x09B2B2B4, kTable = 0x09B2BC6C;
  struct Row {
    const char* what;
    u8 flags;
    u32 which;
    std::vector<kit::Expected> calls;
    u8 flags_after;
    bool table_cleared;
  };
  // Per these rows, flags 0xE1 with buffer 0 free nothing, 0x3F becomes 0x20, and 0x02 becomes 0.
  // The 1536-byte table is zeroed only in the 0x3F row.
  const Row rows[] = {
      {"no buffer held: nothing", 0xE1, 0, {}, 0xE1, false},
      {"the first buffer and the received decks", 0x3F, 0, {{nid(0x20E340D9), {0x4EA9, 0x09200000}, {}}}, 0x20, true},
      {"the second buffer, every flag cleared", 0x02, 1, {{nid(0x20E340D9), {0x4EA9, 0x09300000}, {}}}, 0x00, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    g.import(0x20E340D9);
    g.load();
    guest_write32(title_heap, 0x4EA9);
    // Patterns the two buffer pointers, the flags and the words at B8 and BC, so that every store
    // of zero can be seen.
    fill_pattern(0x09B2B2AC, 20);
    // Patterns two bytes past the 1536-byte table, so that the check at 424 proves the clear stops
    // at the table's end.
    fill_pattern(kTable, 1536 + 2);
    guest_write32(0x09B2B2AC, 0x09200000);
    guest_write32(0x09B2B2B0, 0x09300000);
    guest_write8(kFlags, row.flags);
    // Taken before the run so the no-op row can show this word untouched.
    const u32 pending = guest_read32(0x09B2B2B8);
    const u8 after_table = guest_read8(kTable + 1536);
    const kit::Result r = g.run("libtitle.FreeCardListBuffers", {row.which});
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    EXPECT_EQ(guest_read8(kFlags), row.flags_after);
    if (row.calls.empty()) {
      // The no-op path must write nothing at all, not even the flags byte.
      EXPECT_TRUE(r.changed.empty());
      EXPECT_EQ(guest_read32(0x09B2B2B8), pending);
      continue;
    }
    EXPECT_EQ(guest_read32(0x09B2B2B8), 0u);
    EXPECT_EQ(guest_read32(0x09B2B2BC), 0u);
    EXPECT_EQ(guest_read8(kTable) == 0 && guest_read8(kTable + 1535) == 0, row.table_cleared);
    EXPECT_EQ(guest_read8(kTable + 1536), after_table);
  }
}

// --- a text line ---

TEST(TitleMainWindow, DrawCentredTextByMode) {
  constexpr u32 kLine = 0x1E2E4, kBoxed = 0x1E1FC, kWidth = 0x66F8E113, kText = 0x09400000;
  struct Row {
    const char* what;
    // The text width is in 1/64 pixels, and the routine shifts it right by 6, so 100 * 64 + 63
    // counts as 100.
    u32 mode, box, text_width;  // text width in 1/64 pixel
    std::vector<kit::Expected> calls;
  };
  // Box at x 50, y 60; text widths below in pixels, with a fraction the shift drops.
  const Row rows[] = {
      {"0: plain", 0, 200, 0, {{off(kLine), {kCursor, 50, 60, 200, kText}, {}}}},
      {"1: narrower text centred in its own width", 1, 200, 100 * 64 + 63,
       {{nid(kWidth), {kText}, {}}, {off(kLine), {kCursor, 100, 60, 100, kText}, {}}}},
      {"1: an odd difference rounds toward x", 1, 200, 101 * 64,
       {{nid(kWidth), {kText}, {}}, {off(kLine), {kCursor, 99, 60, 101, kText}, {}}}},
      {"1: a wider text moves left by half the excess", 1, 100, 151 * 64,
       {{nid(kWidth), {kText}, {}}, {off(kLine), {kCursor, 25, 60, 151, kText}, {}}}},  // 50 + (-51 / 2)
      {"2: boxed", 2, 200, 0, {{off(kBoxed), {kCursor, 50, 60, 200, kText}, {}}}},
      {"3: narrower text centred in the box", 3, 200, 101 * 64,
       {{nid(kWidth), {kText}, {}}, {off(kBoxed), {kCursor, 99, 60, 200, kText}, {}}}},  // 50 + 99 >> 1
      {"3: a wider text never moves left", 3, 100, 151 * 64,
       {{nid(kWidth), {kText}, {}}, {off(kBoxed), {kCursor, 50, 60, 100, kText}, {}}}},
      {"3: as wide as the box", 3, 100, 100 * 64,
       {{nid(kWidth), {kText}, {}}, {off(kBoxed), {kCursor, 50, 60, 100, kText}, {}}}},
      {"4: nothing", 4, 200, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    // Each drawer is given its own count, 3 or 4, so the returned cursor shows which one ran and
    // that its result is passed back.
    g.at(kLine).draws(3);
    g.at(kBoxed).draws(4);
    g.import(kWidth).returns(row.text_width);
    g.load();
    const kit::Result r = g.run("libtitle.DrawCentredText", {kCursor, 50, 60, row.box, kText, row.mode});
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    // With no call expected, DrawCentredText must return the cursor unchanged.
    const u32 drawn = row.calls.empty() ? 0 : row.calls.back().target == off(kLine) ? 3 : 4;
    EXPECT_EQ(r.v0, kCursor + drawn);
  }
}

}  // namespace
