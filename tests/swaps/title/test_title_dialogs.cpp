// The title's dialogs, scene changes and progress store, the message window,
// sub list 3 and the sub-list row drawers, the deck screen entry; the card
// list screen, its options block and step, the duel settings' rows, the deck
// entry tables and the deck class call.
#include "title_game.h"

namespace {

using namespace titletest;
using S = TitleScreenState;
using L = TitleList;

// Stack pointer each swapped function is taken to start with, 0x100 below the kit's stack top.
// Stack buffers are checked as offsets from it, such as kEntrySp - 8 for the halfword slot handed
// to the progress-word import.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;
// Draw cursor handed to the drawers. A drawer returns it advanced by what its stubbed draw call
// reports, so a cursor that comes back unchanged means nothing was drawn.
constexpr u32 kCursor = 0x08A00000;
// Base of the dialog window record. The dialog tests seed and read its fields by byte offset, such
// as the state byte at +233 that the answer stub rewrites.
constexpr u32 kDialog = 0x09B298D8;
// Imports named by the role these tests give them. Each is stubbed per test and matched in the
// recorded calls through nid().
constexpr u32 kNidAnswer = 0x39ADDA9F, kNidClose = 0xB0F320E6, kNidPad = 0xF5E3080C, kNidSound = 0x2AE3C0AD,
              kNidProgressWord = 0xF6213DFA;
// Module offsets of internal functions the dialog steps call. Stubbing them with at() records
// their arguments, and off() names them in the expected call lists.
constexpr u32 kOpenDialog = 0xC034, kRequestScreen16 = 0x4B50, kSwitchScreen = 0x2700;

// Lists the recorded calls' targets in call order, so one EXPECT_EQ checks both the sequence and
// the number of calls a step made.
std::vector<std::string> targets(const kit::Kit& k) {
  std::vector<std::string> out;
  for (const kit::Call& c : k.calls) out.push_back(c.target());
  return out;
}

// --- scene changes and progress ---

TEST(TitleScenes, StartLogoWithAndPushScene13) {
  TitleGame g;
  // The stub itself writes screen 3 and step 0. The checks after the run expect 17 and 4, so
  // StartLogoWith stores its arguments after the call at 0x323C returns; otherwise the stub's
  // values would remain.
  g.at(0x323C).answers([](CpuContext* c) {
    set_state16(S::next_screen, 3);
    set_state16(S::next_step, 0);
    c->gpr[R_V0] = 0;
  });
  for (u32 n : {0xC2E59A21u, 0x13A4081Au, 0xF1BC43DBu, 0x551A8EF2u}) g.import(n);
  g.load();
  g.run("libtitle.StartLogoWith", {17, 4});
  // calls_differ returns the lines where the recorded calls depart from the expected list. An
  // empty Lines means the same targets, arguments and order.
  EXPECT_EQ(g.calls_differ({{off(0x323C), {2, 0}, {}}}), Lines{});
  EXPECT_EQ(state16(S::next_screen), 17u);
  EXPECT_EQ(state16(S::next_step), 4u);
  // Cleared so the next call list holds PushScene13's calls only.
  g.k.calls.clear();
  const kit::Result r = g.run("libtitle.PushScene13", {0x12345, 9});
  EXPECT_EQ(g.calls_differ({{nid(0xC2E59A21), {0}, {}},
                            {nid(0x13A4081A), {1}, {}},
                            {nid(0xF1BC43DB), {0}, {}},
                            {nid(0x551A8EF2), {13, 0x12345, 9}, {}}}),
            Lines{});
  // 0x2345 is 0x12345 cut to its low 16 bits, so the first argument comes back as a halfword.
  EXPECT_EQ(r.v0, 0x2345u);
}

TEST(TitleScenes, StoreProgressTakesTheStoredBitsWithoutAValue) {
  // origin and value are StoreProgress's two arguments. stored is what the progress-word import
  // writes, and used is the number the later calls must receive.
  struct Row {
    u32 origin, value, stored, used;
  };
  // With value 0, used is bits 4 to 11 of the stored halfword: 0xABC5 >> 4 = 0xABC, masked to
  // 0xBC, and 0x0FF0 gives 0xFF. With value 7, the stored 0xFFFF is ignored and 7 is used.
  const Row rows[] = {{0, 0, 0xABC5, 0xBC}, {1, 0, 0x0FF0, 0xFF}, {1, 7, 0xFFFF, 7}};
  for (const Row& row : rows) {
    // Labels each row as origin * 100 + value, e.g. 107 for origin 1 and value 7.
    SCOPED_TRACE(row.origin * 100 + row.value);
    TitleGame g;
    // The stub writes the row's halfword through its first argument, the stack slot kEntrySp - 8
    // expected in the call list below.
    g.import(kNidProgressWord).answers([&](CpuContext* c) { guest_write16(c->gpr[R_A0], static_cast<u16>(row.stored)); });
    g.import(0x4F570B2C).returns(0x55);
    g.import(0x91517142);
    g.import(0xDF779CF3);
    g.at(0x5E84).returns(0x66);
    g.load();
    const kit::Result r = g.run("libtitle.StoreProgress", {row.origin, row.value});
    std::vector<kit::Expected> want = {{nid(kNidProgressWord), {kEntrySp - 8}, {}},
                                       {nid(0x4F570B2C), {row.used}, {}},
                                       {nid(0x91517142), {row.used, 0x55}, {}}};
    // Only a nonzero origin adds the 0xDF779CF3 call, placed between the two calls taking the used
    // number and the final call at 0x5E84.
    if (row.origin) want.push_back({nid(0xDF779CF3), {row.origin, row.used}, {}});
    want.push_back({off(0x5E84), {2, 0}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    // The result is what 0x5E84 returns, passed through unchanged.
    EXPECT_EQ(r.v0, 0x66u);
  }
}

// --- the dialog window ---

struct DialogBytes {
  // Each field is named after its byte offset in the dialog window: b84 is the byte at +84 and
  // w204 the halfword at +204. colour is the word at +156.
  u8 b84, b200, b201, b202, b211, b212;
  u16 w204, w224;
  u32 colour;
};
DialogBytes dialog_bytes() {
  return {guest_read8(kDialog + 84),  guest_read8(kDialog + 200), guest_read8(kDialog + 201),
          guest_read8(kDialog + 202), guest_read8(kDialog + 211), guest_read8(kDialog + 212),
          guest_read16(kDialog + 204), guest_read16(kDialog + 224), guest_read32(kDialog + 156)};
}

TEST(TitleDialogs, OpenDialogByChoiceKindAndMessage73) {
  // message, kind and flag are OpenDialog's three arguments. want holds the fields expected
  // afterwards.
  struct Row {
    u32 message, kind, flag;
    DialogBytes want;
  };
  // Before: every byte 0xFF, colour 0x11223344.
  const Row rows[] = {
      {75, 1, 1, {2, 0xE0, 0x87, 0xF3, 0xF2, 3, 0, 256, 0x11223344}},
      {75, 1, 0, {2, 0xE0, 0x87, 0xF3, 0xF3, 3, 0, 256, 0x11223344}},
      {73, 2, 0, {0, 0xE0, 0x87, 0xF2, 0xF1, 4, 0, 256, 0xFF000000}},
      {73, 2, 1, {0, 0xE0, 0x87, 0xF2, 0xF4, 4, 0, 256, 0xFF000000}},
      {10, 3, 0, {2, 0xE4, 0x87, 0xF1, 0xF1, 1, 0, 256, 0x11223344}},
      {10, 4, 0, {2, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0x11223344}},
  };
  // Across the rows, flag changes only byte 211: 0xF2 or 0xF3 for kind 1, 0xF1 or 0xF4 for kind 2.
  // Only the two message-73 rows clear byte 84 and set the colour to 0xFF000000. Kind 4 leaves
  // bytes 201, 202, 211 and 212 and both halfwords at their fill.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.message) + " " + std::to_string(row.kind) + " " + std::to_string(row.flag));
    TitleGame g;
    g.at(0x4C28);
    g.at(0x3DD8).returns(0x09500000);
    g.import(0xE50B9594);
    g.at(0x4BFC).returns(0x77);
    g.load();
    // All 288 bytes are set to 0xFF and the colour to 0x11223344 first, so any field the call
    // leaves alone still shows that value.
    for (u32 i = 0; i < 288; ++i) guest_write8(kDialog + i, 0xFF);
    guest_write32(kDialog + 156, 0x11223344);
    const kit::Result r = g.run("libtitle.OpenDialog", {row.message, row.kind, row.flag});
    const DialogBytes d = dialog_bytes();
    const DialogBytes& w = row.want;
    EXPECT_EQ(d.b84, w.b84);
    EXPECT_EQ(d.b200, w.b200);
    EXPECT_EQ(d.b201, w.b201);
    EXPECT_EQ(d.b202, w.b202);
    EXPECT_EQ(d.b211, w.b211);
    EXPECT_EQ(d.b212, w.b212);
    EXPECT_EQ(d.w204, w.w204);
    EXPECT_EQ(d.w224, w.w224);
    EXPECT_EQ(d.colour, w.colour);
    // These fields get the same values in every row, whatever the message, kind or flag.
    EXPECT_EQ(guest_read16(kDialog + 108), 360u);
    EXPECT_EQ(guest_read16(kDialog + 110), 104u);
    EXPECT_EQ(guest_read16(kDialog + 88), 60u);
    EXPECT_EQ(guest_read16(kDialog + 90), 100u);
    EXPECT_EQ(guest_read8(kDialog + 152), 12u);
    EXPECT_EQ(guest_read32(kDialog + 132), title_message_block);
    EXPECT_EQ(guest_read32(kDialog + 172), 2u);
    // Fixed order: 0x4C28 gets the window, and 0x3DD8 turns the message number into a text
    // pointer. The import then receives the message block with that pointer, and 0x4BFC gets the
    // window and supplies the result.
    EXPECT_EQ(g.calls_differ({{off(0x4C28), {kDialog}, {}},
                              {off(0x3DD8), {row.message}, {}},
                              {nid(0xE50B9594), {title_message_block, 0x09500000, 0x2122, 0x2122}, {}},
                              {off(0x4BFC), {kDialog}, {}}}),
              Lines{});
    EXPECT_EQ(r.v0, 0x77u);
  }
}

// Setup shared by the save and quit steps. Each poll of the answer import stores state_after in
// the window's state byte at +233 and returns answer, so one run shows how a step reacts to the
// state moving during that poll. pressed is written 4 bytes into the block the pad import returns.
struct DialogGame : TitleGame {
  DialogGame(u8 state_before, u8 state_after, s32 answer, u32 pressed = 0) {
    import(kNidAnswer).answers([=](CpuContext* c) {
      guest_write8(kDialog + 233, state_after);
      c->gpr[R_V0] = static_cast<u32>(answer);
    });
    import(kNidClose);
    import(kNidSound).returns(0x50);
    import(kNidPad).returns(0x09000000);
    at(kOpenDialog);
    at(kRequestScreen16);
    at(kSwitchScreen);
    at(0x358);
    load();
    guest_write8(kDialog + 233, state_before);
    guest_write32(0x09000004, pressed);
  }
};

TEST(TitleDialogs, SaveDialogStepBySubstepStateAndAnswer) {
  struct Row {
    const char* what;
    u16 substep;
    u8 before, after;
    s32 answer;
    u16 substep_after;
    std::vector<std::string> calls;
  };
  // "still opening" and "answer 2" differ only in the state before the poll (2 against 3), yet
  // only the second acts on answer 2. So in substep 1 the state read before polling decides. In
  // substep 2 the state after the poll decides: only the row whose poll leaves 6 calls 0x358.
  const Row rows[] = {
      {"opens", 0, 0, 0, 0, 1, {off(kOpenDialog), nid(kNidSound)}},
      {"still opening", 1, 2, 3, 2, 1, {nid(kNidAnswer)}},
      {"answer 2", 1, 3, 3, 2, 3, {nid(kNidAnswer), nid(kNidClose), off(kRequestScreen16)}},
      {"answer 3", 1, 3, 3, 3, 2, {nid(kNidAnswer), nid(kNidClose)}},
      {"cancel", 1, 5, 5, -2, 2, {nid(kNidAnswer), nid(kNidClose)}},
      {"answer 1", 1, 5, 5, 1, 1, {nid(kNidAnswer)}},
      {"closing", 2, 5, 5, -1, 2, {nid(kNidAnswer)}},
      {"closed", 2, 5, 6, -1, 2, {nid(kNidAnswer), off(0x358)}},
      {"after", 3, 6, 6, 2, 3, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DialogGame g(row.before, row.after, row.answer);
    set_state16(S::substep, row.substep);
    // list_flags and list_choice are seeded so the 0x358 call can be checked to pass 0xFFFE
    // through and to leave list_flags at 0x02.
    set_state16(S::list_flags, 0x0103);
    set_state16(S::list_choice, 0xFFFE);
    g.run("libtitle.SaveDialogStep");
    EXPECT_EQ(targets(g.k), row.calls);
    EXPECT_EQ(state16(S::substep), row.substep_after);
    for (const kit::Call& c : g.k.calls) {
      // Whenever this step opens the dialog it uses message 75, kind 1, flag 1. A granted answer 2
      // requests a screen with arguments 1, 4095 and 9.
      if (c.target() == off(kOpenDialog)) { EXPECT_EQ(std::vector<u32>(c.a, c.a + 3), (std::vector<u32>{75, 1, 1})); }
      if (c.target() == off(kRequestScreen16)) {
        EXPECT_EQ(std::vector<u32>(c.a, c.a + 3), (std::vector<u32>{1, 4095, 9}));
      }
      if (c.target() == off(0x358)) {
        EXPECT_EQ(std::vector<u32>(c.a, c.a + 3), (std::vector<u32>{9, 0xFFFE, 1}));
        EXPECT_EQ(state16(S::list_flags), 0x02u);
      }
    }
  }
}

TEST(TitleDialogs, QuitDialogStepBySubstepStateAnswerAndStart) {
  struct Row {
    const char* what;
    u16 substep;
    u32 pressed;
    u8 after;
    s32 answer;
    u16 substep_after, step_after;
    std::vector<std::string> calls;
  };
  // Every quit row reads the pad before anything else. The rows labelled START set pressed to 8;
  // with it the dialog closes at once and substep 4 follows, with no answer polled in substep 1.
  const std::string pad = nid(kNidPad), ans = nid(kNidAnswer);
  // Answer 1 leads to substep 2, and answers 4 and -2 to substep 3. Once the poll leaves state 6,
  // substep 2 returns to substep 0 with step 5 and substep 4 to substep 0 with step 4. Substep 3
  // stays but switches screen with 9 and 6 and sets the list kind to 5.
  const Row rows[] = {
      {"opens and waits", 0, 0, 3, -1, 1, 7, {pad, nid(kNidSound), off(kOpenDialog), ans}},
      {"opens, START", 0, 8, 3, -1, 4, 7, {pad, nid(kNidSound), off(kOpenDialog), nid(kNidClose)}},
      {"answer 1", 1, 0, 3, 1, 2, 7, {pad, ans}},
      {"answer 4", 1, 0, 3, 4, 3, 7, {pad, ans}},
      {"cancel", 1, 0, 3, -2, 3, 7, {pad, ans}},
      {"START", 1, 8, 3, 1, 4, 7, {pad, nid(kNidClose)}},
      {"2 closing", 2, 0, 5, -1, 2, 7, {pad, ans}},
      {"2 closed", 2, 0, 6, -1, 0, 5, {pad, ans}},
      {"4 closed", 4, 0, 6, -1, 0, 4, {pad, ans}},
      {"3 closed", 3, 0, 6, -1, 3, 7, {pad, ans, off(kSwitchScreen)}},
      {"other", 5, 8, 6, 1, 5, 7, {pad}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Every quit row starts from state 0; only the state the poll leaves varies.
    DialogGame g(0, row.after, row.answer, row.pressed);
    set_state16(S::substep, row.substep);
    set_state16(S::step, 7);
    guest_write32(title_list_kind, 1);
    g.run("libtitle.QuitDialogStep");
    EXPECT_EQ(targets(g.k), row.calls);
    EXPECT_EQ(state16(S::substep), row.substep_after);
    EXPECT_EQ(state16(S::step), row.step_after);
    for (const kit::Call& c : g.k.calls) {
      if (c.target() == off(kOpenDialog)) { EXPECT_EQ(std::vector<u32>(c.a, c.a + 3), (std::vector<u32>{73, 2, 0})); }
      if (c.target() == off(kSwitchScreen)) {
        EXPECT_EQ(std::vector<u32>(c.a, c.a + 2), (std::vector<u32>{9, 6}));
        EXPECT_EQ(guest_read32(title_list_kind), 5u);
      }
      // The sound import receives 25114 whenever the quit dialog opens.
      if (c.nid == kNidSound) { EXPECT_EQ(c.a[0], 25114u); }
    }
  }
}

TEST(TitleDialogs, DrawSaveDialogOnlyWhileOpen) {
  for (u16 substep : {0, 1, 2, 3}) {
    TitleGame g;
    g.at(0x4DF4).draws(5);
    g.load();
    set_state16(S::substep, substep);
    const kit::Result r = g.run("libtitle.DrawSaveDialog", {kCursor});
    // Only substeps 1 and 2 draw, passing the cursor, the dialog window and 1 to 0x4DF4. The
    // result is the cursor moved by the stub's 5, and it comes back unchanged in substeps 0 and 3.
    const bool open = substep == 1 || substep == 2;
    EXPECT_EQ(r.v0, kCursor + (open ? 5 : 0));
    if (open) { EXPECT_EQ(g.calls_differ({{off(0x4DF4), {kCursor, kDialog, 1}, {}}}), Lines{}); }
  }
}

TEST(TitleDialogs, LanguageReturnStepBySubstep) {
  struct Row {
    u16 substep;
    u32 dialog, busy;
    u16 flags;
    u16 substep_after;
    std::vector<kit::Expected> calls;
  };
  // Substep 2 leads to 3 in the row where both imports report nonzero, and to 4 where both report
  // 0. Substep 3 waits while the busy import returns 1 and moves on at 2. Substep 4 switches
  // screen with 9 and a second value chosen by bit 0 of list_flags.
  const Row rows[] = {
      {0, 0, 0, 0, 1, {{nid(0x6367AE39), {600}, {}}, {off(kRequestScreen16), {0, 4095, 4095}, {}}}},
      {1, 0, 0, 0, 1, {}},
      {2, 1, 1, 0, 3, {{nid(0x6FFA2A28), {5, 0x0A000000}, {}}, {nid(0x778817A2), {0}, {}}}},
      {2, 0, 0, 0, 4, {{nid(0x6FFA2A28), {5, 0x0A000000}, {}}, {nid(0x778817A2), {0}, {}}}},
      {3, 0, 1, 0, 3, {{nid(0x778817A2), {0}, {}}}},
      {3, 0, 2, 0, 4, {{nid(0x778817A2), {0}, {}}}},
      {4, 0, 0, 0x11, 4, {{off(kSwitchScreen), {9, 0xFFFFFFFD}, {}}}},
      {4, 0, 0, 0x10, 4, {{off(kSwitchScreen), {9, 9}, {}}}},
      {5, 0, 0, 0, 5, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.substep) + " " + std::to_string(row.busy));
    TitleGame g;
    g.import(0x6367AE39);
    g.import(0x6FFA2A28).returns(row.dialog);
    g.import(0x778817A2).returns(row.busy);
    g.at(kRequestScreen16);
    g.at(kSwitchScreen);
    g.load();
    // The heap word is what the 0x6FFA2A28 import receives as its second argument in substep 2.
    guest_write32(title_heap, 0x0A000000);
    set_state16(S::substep, row.substep);
    set_state16(S::step, 6);
    set_state16(S::list_flags, row.flags);
    // list_choice 0xFFFD reaches the screen switch sign-extended: read as a signed halfword it is
    // -3, passed as 0xFFFFFFFD, when bit 0 of list_flags is set (0x11). The substep-4 check shows
    // that bit cleared afterwards.
    set_state16(S::list_choice, 0xFFFD);
    g.run("libtitle.LanguageReturnStep");
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    EXPECT_EQ(state16(S::substep), row.substep_after);
    // last_step takes the step in force, 6, in every substep, even where nothing else happens.
    EXPECT_EQ(state16(S::last_step), 6u);
    if (row.substep == 0) { EXPECT_EQ(state16(S::next_substep), 2u); }
    if (row.substep == 4) { EXPECT_EQ(state16(S::list_flags), 0x10u); }
  }
}

TEST(TitleDialogs, MessageWindowPlacementAndMenuReset) {
  TitleGame g;
  g.at(0x4C28);
  g.at(0x3E2C).returns(0x09510000);
  g.at(0x4BFC).returns(0x31);
  g.at(0x40D4).returns(0x09400000);
  g.at(0x4174).returns(0x09410000);
  g.import(0xC6C15111).returns(0x09420000);
  g.import(0xE58C0FDC).returns(0x09430000);
  // The width import returns 105 scaled by 64, which is 6720. The third output reads 105, so
  // CentredTextPlacement shifts the value down six bits before centring.
  g.import(0x66F8E113).returns(105 << 6);
  g.import(0x5DF04F49);
  g.load();
  constexpr u32 kWindow = 0x09B299F8;
  for (u32 screen : {14u, 8u}) {
    fill_pattern(kWindow, 288);
    g.run("libtitle.InitMessageWindow", {kWindow, screen, 3, 4});
    // The halfword at +90 depends on the screen: 231 for screen 14 and 187 for screen 8. The one
    // at +88 takes the fourth argument, 4, in both.
    EXPECT_EQ(guest_read16(kWindow + 90), screen == 14 ? 231u : 187u);
    EXPECT_EQ(guest_read16(kWindow + 88), 4u);
    EXPECT_EQ(guest_read16(kWindow + 108), 320u);
    EXPECT_EQ(guest_read32(kWindow + 132), 0x09510000u);
    EXPECT_EQ(guest_read32(kWindow + 156), 0xFF004040u);
    EXPECT_EQ(guest_read8(kWindow + 200) & 0x3F, 0u);
    EXPECT_EQ(guest_read8(kWindow + 152), 11u);
  }
  // 105 pixels wide in 100: x = 50 + (100 - 105) / 2 = 48 (toward zero).
  constexpr u32 kOut = 0x09B10000;
  g.k.calls.clear();
  // Arguments: 50 and 100 for the centring, 12 for 0x4174, 7 for 0xE58C0FDC, then three pointers.
  // These receive 0x09430000 (the value also given to the width import), the centred x and the
  // width.
  g.run("libtitle.CentredTextPlacement", {50, 100, 12, 7, kOut, kOut + 4, kOut + 8});
  EXPECT_EQ(guest_read32(kOut), 0x09430000u);
  EXPECT_EQ(guest_read32(kOut + 4), 48u);
  EXPECT_EQ(guest_read32(kOut + 8), 105u);
  // The calls chain, each import taking what the previous calls returned, and the chain ends with
  // the width import reading 0x09430000.
  EXPECT_EQ(g.calls_differ({{off(0x40D4), {}, {}},
                            {off(0x4174), {12}, {}},
                            {nid(0xC6C15111), {0x09400000, 0x09410000}, {}},
                            {nid(0xE58C0FDC), {0x09420000, 7}, {}},
                            {nid(0x66F8E113), {0x09430000}, {}}}),
            Lines{});
  fill_pattern(TitleRowMenu::addr, 384);
  // ClearMenuInput zeroes the 384 bytes of TitleRowMenu and returns 0x09B2CBF8, the work-area end
  // checked in TitleData.
  const kit::Result r = g.run("libtitle.ClearMenuInput");
  EXPECT_EQ(r.v0, 0x09B2CBF8u);
  for (u32 i = 0; i < 384; i += 4) EXPECT_EQ(guest_read32(TitleRowMenu::addr + i), 0u);
}

// --- sub list 3 ---

TEST(TitleSubList3, BuildDisablesRowsByProgressAndUnlockedModes) {
  struct Row {
    u16 word;
    u32 unlocked;
    u8 flags[4];
  };
  // Item 1 stays enabled in every row. Item 0 is disabled when the progress word is 0 or 2. Item 3
  // is disabled in these rows whenever the unlocked value is below 3, and item 2 whenever it is
  // below 2.
  const Row rows[] = {{1, 3, {0, 0, 0, 0}}, {0, 3, {1, 0, 0, 0}}, {1, 2, {0, 0, 0, 1}},
                      {1, 1, {0, 0, 1, 1}}, {2, 0, {1, 0, 1, 1}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.word) + " " + std::to_string(row.unlocked));
    TitleGame g;
    g.at(0x4E60);
    g.at(0x55C0);
    g.import(0x31454993).returns(1);
    g.import(kNidProgressWord).answers([&](CpuContext* c) { guest_write16(c->gpr[R_A0], row.word); });
    g.import(0xD09C2502).returns(row.unlocked);
    g.load();
    // Zeroed so any flag the build does not set reads 0.
    guest_zero(title_sub_list, L::size);
    g.run("libtitle.BuildSubList3");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(guest_read8(title_sub_list + L::item_flags + i), row.flags[i]) << i;
    EXPECT_EQ(state16(S::step), 3u);
    EXPECT_EQ(guest_read16(title_sub_list + L::x), 160u);
    EXPECT_EQ(guest_read16(title_sub_list + L::y), 70u);
    // The row function is module offset 0xEA8 relocated by the load base. The build also moves the
    // screen to step 3.
    EXPECT_EQ(guest_read32(title_sub_list + L::row_function), g.mod(0xEA8));
    // The fourth recorded call receives kEntrySp - 8, the same stack slot StoreProgress hands the
    // progress-word import.
    EXPECT_EQ(g.k.calls[3].a[0], kEntrySp - 8);
  }
}

TEST(TitleSubList3, InputChoosesCancelsOrWaits) {
  struct Row {
    u16 substep;
    s32 choice;
    u16 step_after, substep_after;
    u32 screen;  // requested, 0 none
  };
  // From substep 0, choice 0 requests screen 27 and choice 2 screen 29, both moving to substep 1.
  // -2 returns to step 2 and clears the list's action byte. Choice 4, and any choice in substep 1,
  // change nothing.
  const Row rows[] = {{0, 2, 3, 1, 29}, {0, 0, 3, 1, 27}, {0, -2, 2, 0, 0}, {0, 4, 3, 0, 0}, {1, 1, 3, 1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.choice);
    TitleGame g;
    // The stub answers only for the sub list and returns -1 for any other list, so only the sub
    // list's choice can move the step.
    g.at(0x4FAC).answers([&](CpuContext* c) {
      c->gpr[R_V0] = c->gpr[R_A0] == title_sub_list ? static_cast<u32>(row.choice) : 0xFFFFFFFF;
    });
    g.import(0x6367AE39);
    g.at(kRequestScreen16);
    g.at(0x559C);
    g.load();
    set_state16(S::step, 3);
    set_state16(S::substep, row.substep);
    guest_write32(S::addr + S::screen_time, 9);
    guest_write8(title_list + L::action, 0x80);
    g.run("libtitle.SubList3Input");
    EXPECT_EQ(state16(S::step), row.step_after);
    EXPECT_EQ(state16(S::substep), row.substep_after);
    // The first recorded call gets the title list and 2.
    EXPECT_EQ(g.k.calls[0].a[0], title_list);
    EXPECT_EQ(g.k.calls[0].a[1], 2u);
    bool requested = false;
    for (const kit::Call& c : g.k.calls)
      if (c.target() == off(kRequestScreen16)) {
        requested = true;
        EXPECT_EQ(std::vector<u32>(c.a, c.a + 3), (std::vector<u32>{1, row.screen, 0}));
      }
    EXPECT_EQ(requested, row.screen != 0);
    // Only a cancel clears the 0x80 written into the action byte before the run.
    EXPECT_EQ(guest_read8(title_list + L::action), row.choice == -2 ? 0u : 0x80u);
  }
}

TEST(TitleSubList3, RowDrawersClearTheirBlockAndSkipUnopenedRows) {
  struct Row {
    const char* name;
    u32 first;
  };
  // The drawers differ only in this first number, which reaches 0x6D8C with 2 added.
  const Row drawers[] = {{"libtitle.DrawSubList3Row", 29}, {"libtitle.DrawSubList5Row", 45},
                         {"libtitle.DrawSubList6Row", 47}};
  for (const Row& d : drawers)
    for (u8 state : {1, 2}) {
      SCOPED_TRACE(std::string(d.name) + " " + std::to_string(state));
      TitleGame g;
      g.at(0x5D0C).returns(0xFF00AA00);
      for (u32 n : {0x942B03D0u, 0x60B55A50u, 0xC9D9E989u}) g.import(n);
      g.at(0x6D8C).draws(3);
      g.load();
      guest_write8(title_sub_list + L::state, state);
      guest_write32(title_sub_list + L::item_words + 4 * 2, 0x80FFFFFF);
      // fill_pattern bytes are never zero, since each has 0x80 set (see the formula in the
      // 0x09B2B013 check), so a zero read back proves a write.
      fill_pattern(kEntrySp - 544, 544);
      // Arguments: cursor, 0x10002, then 100, 40 and 160. In the draw call these become 108, 44
      // and 144. The low half of 0x10002, 2, matches what is added to the drawer's first number.
      const kit::Result r = g.run(d.name, {kCursor, 0x10002, 100, 40, 160});
      if (state == 1) {
        EXPECT_TRUE(g.k.calls.empty());
        EXPECT_EQ(r.v0, kCursor);
      } else {
        EXPECT_EQ(g.calls_differ({{off(0x5D0C), {title_sub_list, 0x10002}, {}},
                                  {nid(0x942B03D0), {15, 15}, {}},
                                  {nid(0x60B55A50), {0xFF00AA00}, {}},
                                  {nid(0xC9D9E989), {1}, {}},
                                  {off(0x6D8C), {kCursor, 108, 44, 144, 0, d.first + 2, 3}, {}}}),
                  Lines{});
        EXPECT_EQ(r.v0, kCursor + 3);
      }
      // Both states zero the 512 bytes below the entry stack pointer, the skipped row included.
      // Byte 513 below keeps its pattern, so the cleared block is exactly 512 bytes.
      for (u32 i = 0; i < 512; ++i) ASSERT_EQ(guest_read8(kEntrySp - 512 + i), 0u) << i;
      EXPECT_NE(guest_read8(kEntrySp - 513), 0u);
    }
}

TEST(TitleDeckScreen, EnterDeckScreen) {
  TitleGame g;
  g.at(0x12998);
  g.at(0x12B00);
  g.at(0x64DC).returns(0x44);
  g.load();
  // The cells get a pattern and 0x09B29DBC gets bit 0x01, so both the clearing and the 0x45 the
  // run leaves can be seen.
  fill_pattern(title_deck_cells, 16);
  guest_write8(0x09B29DBC, 0x01);
  const kit::Result r = g.run("libtitle.EnterDeckScreen");
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(guest_read8(title_deck_cells + i), 0u);
  EXPECT_EQ(guest_read16(title_window_style), 512u);
  EXPECT_EQ(guest_read32(title_tint), 0xFFFFFFFFu);
  // 0x45 keeps the 0x01 written before the run.
  EXPECT_EQ(guest_read8(0x09B29DBC), 0x45u);
  // The word at 0x09B29E00 becomes module offset 0xF400 relocated by the load base.
  EXPECT_EQ(guest_read32(0x09B29E00), g.mod(0xF400));
  // 0x64DC is called twice, with 7 and 480 and then 14 and 17; the result is the stub's 0x44.
  EXPECT_EQ(g.calls_differ({{off(0x12998), {0x09B29C38}, {}},
                            {off(0x12B00), {0x09B299F8, 115}, {}},
                            {off(0x64DC), {7, 2, 0, 480}, {}},
                            {off(0x64DC), {14, 2, 0, 17}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x44u);
}

// --- the card list screen ---

TEST(TitleCardList, EnterCardListScreenWritesThePanelsAndClears) {
  TitleGame g;
  g.at(0xCD3C);
  g.at(0x40D4).returns(0x09400000);
  g.at(0x1B63C);
  g.at(0x64DC);
  g.at(0x1EB88).returns(0x21);
  g.load();
  guest_write32(title_heap, 0x0A000000);
  // The 0x1800 pattern bytes from 0x09B2B000 cover both spans the run clears.
  fill_pattern(0x09B2B000, 0x1800);
  guest_write8(0x09B29F34, 0xFF);
  const kit::Result r = g.run("libtitle.EnterCardListScreen", {12, 2});
  EXPECT_EQ(state16(S::screen), 12u);
  EXPECT_EQ(state16(S::step), 2u);
  // 0xFF becomes 0xFC: the run clears the low two bits of 0x09B29F34 and keeps the rest.
  EXPECT_EQ(guest_read8(0x09B29F34), 0xFCu);
  EXPECT_EQ(guest_read32(0x09B29E00), g.mod(0x1F858));
  EXPECT_EQ(guest_read16(0x09B29CCE), 305u);
  EXPECT_EQ(guest_read16(0x09B29DEE), 44u);
  EXPECT_EQ(guest_read32(0x09B29D64), 0x00FFFFFFu);
  EXPECT_EQ(guest_read8(0x09B2B013), 0x80 | (0x13 * 7 % 127) | 1);  // kept
  // Two spans are cleared. The first runs from 0x09B2B014 through 0x09B2B05F. The second covers
  // 0x09B2B294 and 0x09B2C7A3. 0x09B2B060, between them, keeps its pattern.
  EXPECT_EQ(guest_read8(0x09B2B014), 0u);
  EXPECT_EQ(guest_read8(0x09B2B05F), 0u);
  EXPECT_NE(guest_read8(0x09B2B060), 0u);
  EXPECT_EQ(guest_read8(0x09B2B294), 0u);
  EXPECT_EQ(guest_read8(0x09B2C7A3), 0u);
  // 0xCD3C gets the heap word, and 0x1B63C gets the heap and 0x40D4's result. 0x64DC gets 10, 2, 0
  // and 479, and 0x1EB88 supplies the result.
  EXPECT_EQ(g.calls_differ({{off(0xCD3C), {0x09B29C38, 0x0A000000}, {}},
                            {off(0x40D4), {}, {}},
                            {off(0x1B63C), {0x0A000000, 0x09400000}, {}},
                            {off(0x64DC), {10, 2, 0, 479}, {}},
                            {off(0x1EB88), {}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x21u);
}

TEST(TitleCardList, InitOptionsBlockByKind) {
  constexpr u32 kBlock = 0x09B10000, kRecord = 0x09B12000;
  struct Row {
    u32 kind;
    u8 flag;
    u32 layout;
    std::vector<std::string> calls;
  };
  const std::string value = nid(0x1460C6FD), record = nid(0x88B6C7F0);
  // Kinds 10 and 11 leave the layout word at its fill. Kind 3 writes 4, and kinds 8 and 9 write 2.
  // Kinds 8 and 9 also read the record twice and call 0x1C53C three times (kind 8) or four times
  // (kind 9) before 0x1BD34.
  const Row rows[] = {
      {11, 2, 0x55555555, {value, record}},
      {10, 0, 0x55555555, {value, record, off(0x1B868)}},
      {3, 0, 4, {value, record}},
      {8, 0, 2, {value, record, off(0x1B868), record, off(0x1C53C), off(0x1C53C), off(0x1C53C), off(0x1BD34)}},
      {9, 2, 2,
       {value, record, off(0x1B868), record, off(0x1C53C), off(0x1C53C), off(0x1C53C), off(0x1C53C), off(0x1BD34)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    TitleGame g;
    g.import(0x1460C6FD).returns(0x1A7);
    g.import(0x88B6C7F0).returns(kRecord);
    for (u32 o : {0x1B868u, 0x1C53Cu, 0x1BD34u}) g.at(o);
    g.load();
    guest_write32(title_options_block, kBlock);
    // 108 bytes of the block are filled with 0x55, so untouched fields such as byte 84 keep it.
    for (u32 i = 0; i < 108; i += 4) guest_write32(kBlock + i, 0x55555555);
    guest_write8(kRecord + 281, row.flag);
    g.run("libtitle.InitOptionsBlock", {row.kind});
    EXPECT_EQ(targets(g.k), row.calls);
    // The value import's 0x1A7 is stored as its low byte, 0xA7, with the kind in the next byte.
    EXPECT_EQ(guest_read8(kBlock + 16), 0xA7u);
    EXPECT_EQ(guest_read8(kBlock + 17), row.kind);
    EXPECT_EQ(guest_read8(kBlock + 83), 0u);
    EXPECT_EQ(guest_read8(kBlock + 84), 0x55u);
    EXPECT_EQ(guest_read32(kBlock + 12), row.layout);
    if (row.kind == 9) {
      // e, d = 100, 129; g = 100.
      const kit::Call* columns[4];
      int n = 0;
      for (const kit::Call& c : g.k.calls)
        if (c.target() == off(0x1C53C)) columns[n++] = &c;
      // Kind 9's column calls: the first three take 2, 100 and 129 after 3, 1 and 2 in turn, and
      // the last takes 0, 2 and zeros.
      EXPECT_EQ(std::vector<u32>(columns[0]->a, columns[0]->a + 4), (std::vector<u32>{3, 2, 100, 129}));
      EXPECT_EQ(std::vector<u32>(columns[1]->a, columns[1]->a + 4), (std::vector<u32>{1, 2, 100, 129}));
      EXPECT_EQ(std::vector<u32>(columns[2]->a, columns[2]->a + 4), (std::vector<u32>{2, 2, 100, 129}));
      EXPECT_EQ(std::vector<u32>(columns[3]->a, columns[3]->a + 4), (std::vector<u32>{0, 2, 0, 0}));
    }
  }
}

TEST(TitleCardList, OptionsScreenStepBySubstep) {
  struct Row {
    u16 step, substep;
    u32 phase;
    u32 substeps_after;  // substep | next_substep << 16
    std::vector<std::string> calls;
  };
  const std::string kind = off(0x1EC5C);
  // Substep 9 dispatches on the step: 2 calls 0x1EE58, 7 calls 0x21910, and 8 calls nothing.
  // Substep 12 sets next_substep 0x0FFF and substep 13, and 13 waits while 0x4BF0 returns 1.
  // Substep 14 goes to 15 with next_substep 0. Substep 16 ends in substep 6 with next_substep 9.
  const Row rows[] = {
      {2, 0, 0, 0x00630000, {kind, off(0xDE70), off(0x1E84C)}},
      {1, 0, 0, 0x00630000, {kind, off(0x1E84C)}},
      {3, 2, 0, 0x00630002, {kind, off(0x1E94C)}},
      {3, 5, 0, 0x00070006, {kind, off(0x4994)}},
      {2, 9, 0, 0x00630009, {kind, off(0x1EE58)}},
      {7, 9, 0, 0x00630009, {kind, off(0x21910)}},
      {8, 9, 0, 0x00630009, {kind}},
      {3, 10, 0, 0x0063000B, {kind, off(0x4994)}},
      {3, 12, 0, 0x0FFF000D, {kind, off(kRequestScreen16)}},
      {3, 13, 1, 0x0063000D, {kind, off(0x4BF0)}},
      {3, 13, 0, 0x0063000D,
       {kind, off(0x4BF0), nid(0xB80F59AD), off(0x6A10), off(0x1EBB0), off(0x1B6B0), off(kSwitchScreen)}},
      {3, 14, 0, 0x0000000F, {kind, off(0x1EBB0), off(kRequestScreen16)}},
      {3, 16, 0, 0x00090006, {kind, off(0xDE70), off(0x1E84C), off(0x4994), off(0x6568), off(0x6568)}},
      {3, 15, 0, 0x0063000F, {kind}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.step) + " " + std::to_string(row.substep));
    TitleGame g;
    for (u32 o : {0x1EC5Cu, 0xDE70u, 0x1E84Cu, 0x1E94Cu, 0x4994u, 0x1EE58u, 0x21910u, kRequestScreen16, 0x6A10u,
                  0x1EBB0u, 0x1B6B0u, kSwitchScreen, 0x6568u})
      g.at(o);
    g.at(0x4BF0).returns(row.phase);
    g.import(0xB80F59AD);
    g.load();
    set_state16(S::step, row.step);
    // The substep word is seeded with next_substep 0x63 in its top half, so each expected word
    // shows whether the step changed it. For example, 0x00630002 leaves both halves as they were.
    guest_write32(S::addr + S::substep, row.substep | 0x00630000u);
    g.run("libtitle.OptionsScreenStep");
    EXPECT_EQ(targets(g.k), row.calls);
    EXPECT_EQ(guest_read32(S::addr + S::substep), row.substeps_after);
    // last_step becomes the step on entry in every row.
    EXPECT_EQ(state16(S::last_step), row.step);
    // Substep 12 also stores module offset 0xF400, relocated, at 0x09B299E4.
    if (row.substep == 12) { EXPECT_EQ(guest_read32(0x09B299E4), g.mod(0xF400)); }
    if (row.substep == 16) {
      const kit::Call& last = g.k.calls.back();
      // Substep 16's last call, the second to 0x6568, gets 12, 2, 30 and 59.
      EXPECT_EQ(std::vector<u32>(last.a, last.a + 4), (std::vector<u32>{12, 2, 30, 59}));
    }
  }
}

// --- the duel settings ---

TEST(TitleDuelSettings, RowsAnswersAndCancels) {
  struct Row {
    // row is the settings row kept in mode, and b0 and b1 are the first two deck cells. shown is
    // the low five bits of dialog byte 210, and kind is the halfword at +204 after the run.
    const char* what;
    u16 row;
    s32 answer;
    u8 b0, b1;
    u16 row_after;
    u8 b0_after, b1_after, shown;
    u16 kind;  // S after
    u16 substep_after;
  };
  // Row 3 turns 0x50 with answer 0x17 into 0x57. Row 4 turns 0x05 with 0x13 into 0x35, the
  // answer's 3 landing at bit 4. Answer 0 on row 2 skips to row 5 and sets b1 to 2. A cancel on
  // row 5 goes back to row 2 with those cells, and to row 4 with b0 0x80 and b1 0x39.
  const Row rows[] = {
      {"waiting", 3, -1, 0, 0, 3, 0, 0, 0x1F, 5, 9},
      {"waiting, row 6", 6, -3, 0, 0, 6, 0, 0, 0x1F, 0x7777, 9},
      {"answer 5 on row 0", 0, 5, 0, 0, 1, 0x20, 0, 0, 2, 9},
      {"answer 0 on row 1", 1, 0, 0x60, 0, 2, 0x20, 0, 0, 2, 9},
      {"answer 1 on row 2", 2, 1, 0, 0, 3, 0x80, 0, 0, 5, 9},
      {"answer 0 on row 2", 2, 0, 0x80, 0x77, 5, 0, 2, 0, 0, 9},
      {"answer 3 on row 2", 2, 3, 0, 0, 2, 0x80, 0, 0, 2, 9},
      {"answer 0x17 on row 3", 3, 0x17, 0, 0x50, 4, 0, 0x57, 0, 5, 9},
      {"answer 0x13 on row 4", 4, 0x13, 0, 0x05, 5, 0, 0x35, 0, 0, 9},
      {"cancel on row 0", 0, -2, 0, 0, 0, 0, 0, 0x1F, 2, 12},
      {"cancel on row 1", 1, -2, 0x20, 0, 0, 0x20, 0, 1, 2, 9},
      {"cancel on row 3", 3, -2, 0x80, 0, 2, 0x80, 0, 1, 2, 9},
      {"cancel on row 4", 4, -2, 0, 0x39, 3, 0, 0x39, 9, 5, 9},
      {"cancel on row 5 after 0 on row 2", 5, -2, 0x00, 0x02, 2, 0, 2, 0, 2, 9},
      {"cancel on row 5", 5, -2, 0x80, 0x39, 4, 0x80, 0x39, 3, 5, 9},
      {"cancel on row 7", 7, -2, 0, 0, 6, 0, 0, 0, 0x7777, 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    g.import(kNidAnswer).returns(static_cast<u32>(row.answer));
    g.at(0xDE70);
    g.load();
    set_state16(S::substep, 9);
    set_state16(S::mode, row.row);
    guest_write8(title_deck_cells, row.b0);
    guest_write8(title_deck_cells + 1, row.b1);
    // Dialog fields seeded with marks: +268 must end 0 in every row, while +232 and +208 change
    // only when the step sets up the next answer.
    guest_write8(kDialog + 210, 0xFF);
    guest_write8(kDialog + 232, 0xFF);
    guest_write16(kDialog + 208, 0x1234);
    guest_write16(kDialog + 204, 0x7777);
    guest_write32(kDialog + 268, 0x99);
    g.run("libtitle.DuelSettingsStep");
    EXPECT_EQ(state16(S::mode), row.row_after);
    EXPECT_EQ(guest_read8(title_deck_cells), row.b0_after);
    EXPECT_EQ(guest_read8(title_deck_cells + 1), row.b1_after);
    EXPECT_EQ(guest_read8(kDialog + 210) & 0x1F, row.shown);
    EXPECT_EQ(guest_read16(kDialog + 204), row.kind);
    EXPECT_EQ(state16(S::substep), row.substep_after);
    EXPECT_EQ(guest_read32(kDialog + 268), 0u);
    // Prepared means a real answer, or a cancel that stays in substep 9. The waiting values -1 and
    // -3, and the row-0 cancel that moves to substep 12, leave bytes 232 and 208 alone.
    const bool prepared = row.answer != -1 && row.answer != -3 && row.substep_after == 9;
    EXPECT_EQ(guest_read8(kDialog + 232), prepared ? 0xFCu : 0xFFu);
    EXPECT_EQ(guest_read16(kDialog + 208), prepared ? 0u : 0x1234u);
  }
}

TEST(TitleDuelSettings, ConfirmOnRowFiveAndNothingOutsideSubstepNine) {
  // Answer 1 on row 5 moves to substep 10 and clears the byte at 0x09B2B296. It sets next_step to
  // 4 when the first cell is nonzero and to 3 when it is 0.
  for (u8 b0 : {0x20, 0x00}) {
    TitleGame g;
    g.import(kNidAnswer).returns(1);
    g.at(0xDE70);
    g.load();
    set_state16(S::substep, 9);
    set_state16(S::mode, 5);
    guest_write8(title_deck_cells, b0);
    guest_write8(0x09B2B296, 7);
    g.run("libtitle.DuelSettingsStep");
    EXPECT_EQ(state16(S::substep), 10u);
    EXPECT_EQ(state16(S::mode), 5u);
    EXPECT_EQ(state16(S::next_step), b0 ? 4u : 3u);
    EXPECT_EQ(guest_read8(0x09B2B296), 0u);
    EXPECT_EQ(g.calls_differ({{nid(kNidAnswer), {kDialog}, {}}, {off(0xDE70), {1}, {}}}), Lines{});
  }
  // Outside substep 9 the step makes no call and changes no memory.
  TitleGame g;
  g.load();
  set_state16(S::substep, 8);
  const kit::Result r = g.run("libtitle.DuelSettingsStep");
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_TRUE(r.changed.empty());
}

// --- the deck entry tables ---

constexpr u32 kListed = 0x09B2B432, kListedCount = 0x09B2C26C, kOwn = 0x09B2B300, kStored = 0x09B2BC6C;

TEST(TitleCardList, PlayerDecksEntriesPositionsAndClasses) {
  constexpr u32 kCards = 0x09B40000, kSaved = 0x09B50000, kStoredArray = 0x09B60000;
  TitleGame g;
  // The card lookup returns kCards + 4 * id, so each id's halfword sits where it is written below.
  g.import(0x8A5C1959).answers([](CpuContext* c) { c->gpr[R_V0] = kCards + 4 * c->gpr[R_A0]; });
  // Ids 2 and 5 have no deck; ids 3, 4 and 7 have bit 0 set.
  g.import(0x3CD5EF4C).answers([](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A0] != 2 && c->gpr[R_A0] != 5; });
  // Writes 0xDEC00000 | id as the first word of the record at its second argument. With the
  // 0x21844 stub the class is (word + 1) & 3; id 4 gives 0xDEC00005 & 3 = 1.
  g.import(0x85A292D7).answers([](CpuContext* c) { guest_write32(c->gpr[R_A1], 0xDEC00000 | c->gpr[R_A0]); });
  g.import(0xCD6A6481).answers([](CpuContext* c) { guest_write32(c->gpr[R_A0], 0xC0C0); });
  // Saved deck n's record lies at kSaved + 0x100 * n.
  g.import(0xB6E8E7AE).answers([](CpuContext* c) { c->gpr[R_V0] = kSaved + 0x100 * c->gpr[R_A0]; });
  // The class: the first word's low bits, read through the record.
  g.at(0x21844).answers([](CpuContext* c) { c->gpr[R_V0] = guest_read32(c->gpr[R_A0]) + 1; });
  g.load();
  for (u32 id : {3u, 4u, 7u}) guest_write16(kCards + 4 * id, static_cast<u16>(0x0101 | (id << 9)));
  guest_write32(kSaved + 0x100 * 1, 1);  // saved deck 2 only
  // The stub at 0x21844 reads this word at +84 in place; 6 + 1 gives class 3.
  guest_write32(kSaved + 0x100 * 1 + 84, 6);
  // The stored records array is read from 0x09B2B2AC with its count at 0x09B2B2BC. Records are 520
  // bytes apart, and record 1's word at +256 is 0x42.
  guest_write32(0x09B2B2AC, kStoredArray);
  guest_write32(0x09B2B2BC, 2);
  guest_write32(kStoredArray + 520 + 256, 0x42);
  // Entries pre-filled with 0xF000 show that the top four bits are kept while position and class
  // fill the low twelve.
  for (u32 i = 0; i < 3; ++i) guest_write16(kListed + 6 * i, 0xF000);
  // Set to 77 so the written count of 3 can be seen.
  guest_write16(kListedCount, 77);
  g.run("libtitle.BuildCardListEntries", {41});
  EXPECT_EQ(guest_read32(0x09B2B29C), 41u);
  EXPECT_EQ(guest_read16(kListedCount), 3u);
  struct Entry {
    u32 id, position, cls, value;
  };
  // Position = id - ids without a deck before it; class (0xDEC000id + 1) & 3.
  const Entry want[] = {{3, 2, 0, 0x81}, {4, 3, 1, 0x01}, {7, 5, 0, 0x81}};
  // Worked positions: id 7 has ids 2 and 5 without a deck before it, so 7 - 2 = 5. Id 4 has one,
  // so 4 - 1 = 3.
  for (u32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const u32 e = kListed + 6 * i;
    EXPECT_EQ(guest_read16(e), 0xF000u | (want[i].position << 2) | want[i].cls);
    EXPECT_EQ(guest_read16(e + 2), want[i].id);
    // The entry's byte is the card halfword shifted right by one: id 3 gives 0x0701 >> 1 = 0x380,
    // so byte 0x80.
    EXPECT_EQ(guest_read8(e + 4), (((want[i].id << 9) | 0x0101) >> 1) & 0xFF);
  }
  // The own table's first entry takes its class from 0xCD6A6481's record: (0xC0C0 + 1) & 3 = 1.
  EXPECT_EQ(guest_read16(kOwn) & 3, (0xC0C0u + 1) & 3);
  EXPECT_EQ(guest_read16(kOwn + 6 * 2 + 2), 2u);
  EXPECT_EQ(guest_read16(kOwn + 6 * 2) & 3, 3u);  // 6 + 1
  EXPECT_EQ(guest_read16(kOwn + 6 * 1 + 2), 0u);   // saved deck 1 is empty
  EXPECT_EQ(guest_read16(kStored + 6 + 2), 1u);
  EXPECT_EQ(guest_read16(kStored + 6) & 3, 3u);  // 0x42 + 1
  EXPECT_EQ(guest_read32(title_column_count), 51u);
  EXPECT_EQ(guest_read8(0x09B29FA9), 6u);
  // Records at entry sp - 816, - 544 and - 272.
  std::vector<u32> records;
  for (const kit::Call& c : g.k.calls)
    if (c.target() == off(0x21844)) records.push_back(c.a[0]);
  // 3 + 1 + 1 + 2 records: the listed ids, one at kEntrySp - 544, the saved deck read in place,
  // then the stored records, the first copied to kEntrySp - 272.
  ASSERT_EQ(records.size(), 3u + 1 + 1 + 2);
  EXPECT_EQ(records[0], kEntrySp - 816);
  EXPECT_EQ(records[3], kEntrySp - 544);
  EXPECT_EQ(records[4], kSaved + 0x100 + 84);
  EXPECT_EQ(records[5], kEntrySp - 272);
}

// A stored-record count past the 256 entries of the stored-deck table lists
// the first 256: the bytes after the table (the listed count on) stay. The
// log line comes once, with the first count past them.
TEST(TitleCardList, StoredDecksCappedAtTheTablesCapacity) {
  constexpr u32 kStoredArray = 0x09B60000, kSaved = 0x09B50000;
  for (u32 count : {0x80000001u, 257u}) {  // the largest, and one past the table
    SCOPED_TRACE(count);
    TitleGame g;
    g.import(0x8A5C1959).returns(kSaved);
    // No id has a deck, so only the saved and stored decks write entries.
    g.import(0x3CD5EF4C).returns(0);  // no deck ids
    g.import(0xCD6A6481);
    g.import(0xB6E8E7AE).returns(kSaved);  // every saved deck empty
    g.at(0x21844).returns(1);
    g.load();
    guest_write32(0x09B2B2AC, kStoredArray);
    guest_write32(0x09B2B2BC, count);
    // The 64 bytes right after the 256 six-byte entries (6 * 256 = 1536) get a pattern and must
    // survive the run.
    fill_pattern(kStored + 1536, 64);
    std::vector<u8> after(64);
    for (u32 i = 0; i < 64; ++i) after[i] = guest_read8(kStored + 1536 + i);
    const kit::Result r = g.run("libtitle.BuildCardListEntries", {1});
    for (u32 i = 0; i < 64; ++i) ASSERT_EQ(guest_read8(kStored + 1536 + i), after[i]) << i;
    // Entry 255 still receives id 255, so the table is filled to its last slot.
    EXPECT_EQ(guest_read16(kStored + 6 * 255 + 2), 255u);
    if (count == 0x80000001u) {
      EXPECT_EQ(r.decomp,
                Lines{"[decomp] libtitle.BuildCardListEntries: mais de 256 baralhos guardados, so os primeiros listados"});
    }
  }
}

TEST(TitleCardList, CharacterDecksFirstSixAndTheKeptCount) {
  constexpr u32 kDecks = 0x09B40000;
  struct Row {
    u16 n;
    u16 count_after;
    u8 made;
  };
  // Nine ids 101..109; 102 and 104 have no deck.
  for (const Row& row : {Row{9, 4, 4}, Row{0, 77, 0}}) {
    SCOPED_TRACE(row.n);
    TitleGame g;
    g.import(0xE29EEFC7).returns(kDecks);
    g.import(0x3CD5EF4C).answers([](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A0] != 102 && c->gpr[R_A0] != 104; });
    g.load();
    guest_write16(kDecks + 2, row.n);
    for (u16 i = 0; i < 9; ++i) guest_write16(kDecks + 4 + 2 * i, static_cast<u16>(101 + i));
    guest_write16(kListedCount, 77);
    guest_write16(kListed, 0xA003);
    g.run("libtitle.BuildCardListEntries", {17});
    EXPECT_EQ(guest_read16(kListedCount), row.count_after);
    EXPECT_EQ(guest_read32(title_column_count), row.count_after);
    EXPECT_EQ(guest_read8(0x09B29FA9), row.made);
    int asked = 0;
    for (const kit::Call& c : g.k.calls) asked += c.nid == 0x3CD5EF4C;
    EXPECT_EQ(asked, row.n ? 6 : 0);
    if (row.n) {
      // Positions count every id asked about, listed or not: 106 is the sixth, so position 6. Each
      // listed entry gets class 1 in the low bits.
      const u32 ids[] = {101, 103, 105, 106}, positions[] = {1, 3, 5, 6};
      for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(guest_read16(kListed + 6 * i + 2), ids[i]);
        EXPECT_EQ(guest_read16(kListed + 6 * i) & 0x0FFF, (positions[i] << 2) | 1);
      }
      // The top nibble 0xA000 of the first entry survives the write.
      EXPECT_EQ(guest_read16(kListed) & 0xF000, 0xA000u);
    }
  }
}

TEST(TitleCardList, CardClassCopiesTheRecordOntoTheStack) {
  constexpr u32 kRecord = 0x09B40000;
  TitleGame g;
  std::vector<u8> seen;
  g.import(0xDAEC7B62).answers([&](CpuContext* c) {
    for (u32 i = 0; i < 264; ++i) seen.push_back(guest_read8(c->gpr[R_A0] + i));
    c->gpr[R_V0] = 2;
  });
  g.load();
  fill_pattern(kRecord, 264);
  const kit::Result r = g.run("libtitle.CardClass", {kRecord});
  // CardClass copies the 264-byte record into its own frame and passes the copy's address,
  // kEntrySp - 264, to the import. The import's answer, 2, is the result.
  EXPECT_EQ(g.calls_differ({{nid(0xDAEC7B62), {kEntrySp - 264}, {}}}), Lines{});
  ASSERT_EQ(seen.size(), 264u);
  for (u32 i = 0; i < 264; ++i) EXPECT_EQ(seen[i], guest_read8(kRecord + i));
  // The import runs with sp at kEntrySp - 288, so the frame is 288 bytes, with the 264-byte copy
  // at its top and 24 bytes below it.
  EXPECT_EQ(g.k.calls[0].sp, kEntrySp - 288);
  EXPECT_EQ(r.v0, 2u);
}

}  // namespace
