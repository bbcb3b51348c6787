// The main menu, dialog answers, message texts and the window and drawing
// wrappers (stack blocks checked as the callees see them); the helper-module
// loads, starts and unloads and their screens; sub lists 5, 6 and 3 with
// their input and choices; the options block, card columns, the last deck of
// a character with its warning, and the card screens' labels.
#include "swaps/title/title_main_menu.h"
#include "title_game.h"

namespace {

using namespace titletest;
using S = TitleScreenState;
using L = TitleList;

// Stack pointer the harness gives each function on entry. Callees see `kEntrySp - 32`, so each
// wrapper tested here opens a 32-byte frame. A pointer argument of `kEntrySp - 4` names the top
// word of that frame, where the wrapper has stored a value for its callee.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;
// Guest address passed as the drawing cursor. Each fake set with `draws(n)` advances it by n, so a
// returned `kCursor + k` proves that the draw calls were chained. For example, 1 + 4 + 8 + 16 = 29
// in the sprite test.
constexpr u32 kCursor = 0x08A00000;
// Import ids shared by several tests. `calls_differ` matches a call to one of them through
// `nid(...)`, and the constant names are used only as labels here.
constexpr u32 kNidPad = 0xF5E3080C, kNidMask = 0x8171F765, kNidSound = 0x2AE3C0AD, kNidFontSize = 0x942B03D0,
              kNidTextColour = 0x60B55A50, kNidTextMode = 0xC9D9E989, kNidBusyLoads = 0x13A4081A,
              kNidLoadModule = 0x2BACAD04, kNidLanguage = 0x31454993, kNidChoiceSound = 0x6367AE39;
// The three module imports that `LoadGame` registers with a name. Calls to them are matched by the
// label that `import_named` builds, not by `nid(...)`.
constexpr u32 kNidStart = 0x50F0C1EC, kNidStop = 0xD1FF982A, kNidUnload = 0x2E0911AA;
// Module-internal offsets that several tests stub with `g.at`. `off(x)` matches calls to them in
// `calls_differ`.
constexpr u32 kSwitchScreen = 0x2700, kUnloadHelperModule = 0x6A10, kRequestScreen16 = 0x4B50, kListUpdate = 0x4FAC,
              kDrawMessageText = 0x6D8C;

// Builds the call label for an import registered with a name. `snprintf` writes the nid as eight
// lowercase hex digits, and the 96-byte buffer holds any of the names used here.
std::string import_named(const char* name, u32 n) {
  char buf[96];
  snprintf(buf, sizeof buf, "import %s (nid %08x)", name, n);
  return buf;
}

// --- the main menu ---

TEST(TitleMainMenu, EnterMainMenuBuildsItAtStepZeroThenStepsToOne) {
  // `EnterMainMenu` must set screen 8 and step 0 before it calls the builder at 0xBE6C. It then
  // moves to step 1 and clears substep, mode and the 32-bit screen_time.
  TitleGame g;
  u16 step_seen = 0xFFFF, screen_seen = 0;
  // The builder fake samples step and screen at the moment of the call, so the order of the writes
  // is checked, not only the final state. Its 0xB11D must come back as `EnterMainMenu`'s own
  // result.
  g.at(0xBE6C).returns(0xB11D).answers([&](CpuContext* c) {
    step_seen = state16(S::step);
    screen_seen = state16(S::screen);
    c->gpr[R_V0] = 0xB11D;
  });
  g.load();
  // Pattern bytes over the whole state block make every zero read afterwards a real write by the
  // function.
  fill_pattern(S::addr, S::size);
  const kit::Result r = g.run("libtitle.EnterMainMenu");
  EXPECT_EQ(g.calls_differ({{off(0xBE6C), {}, {}}}), Lines{});
  EXPECT_EQ(step_seen, 0u);
  EXPECT_EQ(screen_seen, 8u);
  EXPECT_EQ(state16(S::step), 1u);
  EXPECT_EQ(state16(S::substep), 0u);
  EXPECT_EQ(state16(S::mode), 0u);
  EXPECT_EQ(guest_read32(S::addr + S::screen_time), 0u);
  EXPECT_EQ(r.v0, 0xB11Du);
}

// The main menu build makes one call to 0xBEE0. It then loads slots 5, 6, 13 and 16 through 0x64DC
// with 2 and 0 and a last argument of 480, 480, 16 and 20. Finally it hands slot 5 to the import,
// whose 0x50 becomes the result.
TEST(TitleMainMenu, BuildMainMenuLoadsFourSlots) {
  TitleGame g;
  g.at(0xBEE0);
  g.at(0x64DC);
  g.import(0xBE3756D0).returns(0x50);
  g.load();
  const kit::Result r = g.run("libtitle.BuildMainMenu");
  EXPECT_EQ(g.calls_differ({{off(0xBEE0), {}, {}},
                            {off(0x64DC), {5, 2, 0, 480}, {}},
                            {off(0x64DC), {6, 2, 0, 480}, {}},
                            {off(0x64DC), {13, 2, 0, 16}, {}},
                            {off(0x64DC), {16, 2, 0, 20}, {}},
                            {nid(0xBE3756D0), {5}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x50u);
  // No guest byte changes outside the stubs, so every effect of the build goes through the calls
  // listed above.
  EXPECT_TRUE(r.changed.empty());
}

// Each row sets one step. Step 0 and step 4 call nothing, even when the leave flag is set. Steps 1
// and 2 call their function with 0. Step 3 calls 0xC9F4, and only a nonzero answer from it adds
// the import call and the switch to screen 9, step 0.
TEST(TitleMainMenu, MainMenuStepByStep) {
  struct Row {
    u16 step;
    u32 leaving;
    std::vector<kit::Expected> calls;
  };
  const Row rows[] = {
      {0, 0, {}},
      {1, 0, {{off(0xC358), {0}, {}}}},
      {2, 0, {{off(0xC8F4), {0}, {}}}},
      {3, 0, {{off(0xC9F4), {}, {}}}},
      {3, 1, {{off(0xC9F4), {}, {}}, {nid(0xA045CACE), {}, {}}, {off(kSwitchScreen), {9, 0}, {}}}},
      {4, 1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.step) + " " + std::to_string(row.leaving));
    TitleGame g;
    g.at(0xC358);
    g.at(0xC8F4);
    // 0xC9F4's answer is the leave decision. With 1, the switch's 0x99 becomes `MainMenuStep`'s
    // result.
    g.at(0xC9F4).returns(row.leaving);
    g.import(0xA045CACE);
    g.at(kSwitchScreen).returns(0x99);
    g.load();
    set_state16(S::step, row.step);
    const kit::Result r = g.run("libtitle.MainMenuStep");
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    // When nothing is called, v0 keeps the harness sentinel, so the function writes no result of
    // its own. A leaving step 3 returns the switch's 0x99, and the other called steps are expected
    // to give 0.
    EXPECT_EQ(r.v0, row.calls.empty() ? kit::kV0Sentinel : row.leaving ? 0x99u : 0u);
    EXPECT_TRUE(r.changed.empty());
  }
}

// `DialogAnswer` reads only the pressed word at offset 4 of the pad record. START (0x08) answers 0
// with sound 25107 and skips both masks. Otherwise the confirm mask wins first and answers 1 with
// 25107, cancel answers 2 with 25108, and anything else answers -1 with no sound.
TEST(TitleMainMenu, DialogAnswerStartConfirmCancelOrNothing) {
  constexpr u32 kConfirm = 0x4000, kCancel = 0x2000, kPadRecord = 0x09000000;
  struct Row {
    const char* what;
    u32 pressed;
    std::vector<kit::Expected> calls;
    u32 answer;
  };
  const kit::Expected pad{nid(kNidPad), {}, {}}, confirm_mask{nid(kNidMask), {0}, {}}, cancel_mask{nid(kNidMask), {1}, {}};
  const Row rows[] = {
      {"START alone answers 0 without the confirm mask", 0x08, {pad, {nid(kNidSound), {25107}, {}}}, 0},
      {"START with confirm answers 0", 0x08 | kConfirm, {pad, {nid(kNidSound), {25107}, {}}}, 0},
      {"START with cancel answers 0", 0x08 | kCancel, {pad, {nid(kNidSound), {25107}, {}}}, 0},
      {"confirm", kConfirm, {pad, confirm_mask, {nid(kNidSound), {25107}, {}}}, 1},
      {"confirm and cancel", kConfirm | kCancel, {pad, confirm_mask, {nid(kNidSound), {25107}, {}}}, 1},
      {"cancel", kCancel, {pad, confirm_mask, cancel_mask, {nid(kNidSound), {25108}, {}}}, 2},
      {"nothing", 0x10, {pad, confirm_mask, cancel_mask}, 0xFFFFFFFF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    g.import(kNidPad).returns(kPadRecord);
    // The mask fake returns 0x4000 for argument 0 and 0x2000 for any other argument. Confirm and
    // cancel therefore match `kConfirm` and `kCancel` only through the argument the function
    // passes.
    g.import(kNidMask).answers([](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A0] == 0 ? kConfirm : kCancel; });
    g.import(kNidSound);
    g.load();
    guest_write32(kPadRecord, 0xFFFFFFFF);  // held buttons are not answers
    // For example, `kConfirm | kCancel` answers 1, because the confirm mask is tested before the
    // cancel mask is even asked for.
    guest_write32(kPadRecord + 4, row.pressed);
    const kit::Result r = g.run("libtitle.DialogAnswer");
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    EXPECT_EQ(r.v0, row.answer);
  }
}

// --- message texts ---

struct TextGame : TitleGame {
  // Each stub returns a distinct address so that the data flow can be traced. 0x40D4 gives the
  // archive. 0x4174 gives 0x09410000 plus its table argument, which shows which table was asked
  // for. C6C15111 gives 0x09420000 for E58C0FDC, whose 0x09430000 is the text.
  TextGame() {
    at(0x40D4).returns(0x09400000);
    at(0x4174).answers([](CpuContext* c) { c->gpr[R_V0] = 0x09410000 + c->gpr[R_A0]; });
    import(0xC6C15111).returns(0x09420000);
    import(0xE58C0FDC).returns(0x09430000);
    import(0xAD0E1E03).returns(0x09440000);
    import(0xE50B9594);
    load();
    // Halfword that `MessageText` passes to AD0E1E03 when it formats the text.
    guest_write16(0x09B2B290, 0x1234);
  }
  // The four calls that every text lookup makes, in order, for a message id and a table number.
  std::vector<kit::Expected> look_up(u32 id, u32 table) const {
    return {{off(0x40D4), {}, {}},
            {off(0x4174), {table}, {}},
            {nid(0xC6C15111), {0x09400000, 0x09410000 + table}, {}},
            {nid(0xE58C0FDC), {0x09420000, id}, {}}};
  }
};

// Message 69 is looked up in table 0, and the text pointer is returned unchanged.
TEST(TitleMainMenu, FirstMessageTextReadsTableZero) {
  TextGame g;
  const kit::Result r = g.run("libtitle.FirstMessageText", {69});
  EXPECT_EQ(g.calls_differ(g.look_up(69, 0)), Lines{});
  EXPECT_EQ(r.v0, 0x09430000u);
}

// Only ids 118 and 119 take the second path. It calls AD0E1E03 with the halfword at 0x09B2B290,
// then E50B9594 with the buffer 0x09B2C7F0, the looked-up text and that result. The buffer is then
// returned. Ids 117 and 120 return the text itself.
TEST(TitleMainMenu, MessageTextFormatsOnly118And119) {
  for (u32 id : {117u, 118u, 119u, 120u}) {
    SCOPED_TRACE(id);
    TextGame g;
    const kit::Result r = g.run("libtitle.MessageText", {id, 2});
    std::vector<kit::Expected> want = g.look_up(id, 2);
    const bool formatted = id == 118 || id == 119;
    if (formatted) {
      want.push_back({nid(0xAD0E1E03), {0x1234}, {}});
      want.push_back({nid(0xE50B9594), {0x09B2C7F0, 0x09430000, 0x09440000}, {}});
    }
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, formatted ? 0x09B2C7F0u : 0x09430000u);
  }
}

// --- windows and drawing wrappers ---

TEST(TitleMainMenu, CentreAndRunCentresInSixteenBitsAndReturnsTheCursorWord) {
  // The window keeps x at +88, y at +90, width at +108 and height at +110. With a nonzero centre
  // flag, x becomes (480 - width) / 2 and y becomes (272 - height) / 2, both stored as 16 bits.
  // For example, 400 by 100 gives 40 and 86, and 0 by 0 gives 240 and 136. A zero flag leaves x
  // and y alone.
  constexpr u32 kWindow = 0x09B298D8, kDrawWindow = 0xEF9B5D06;
  struct Row {
    u32 centre;
    u16 width, height;
    u16 x, y;
  };
  const Row rows[] = {
      {1, 482, 274, 0xFFFF, 0xFFFF},  // (480 - 482) / 2 = -1
      {1, 481, 273, 0, 0},             // -1 / 2 truncates to 0
      {1, 400, 100, 40, 86},
      {1, 0, 0, 240, 136},
      {0, 482, 274, 0x1111, 0x2222},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + " " + std::to_string(row.centre));
    TitleGame g;
    u32 word_seen = 0;
    // The draw fake reads the word its first argument points to and adds 0x40 there.
    // `CentreAndRun` must therefore store the cursor in its frame and return the updated word,
    // `kCursor + 0x40`, not the fake's 7.
    g.import(kDrawWindow).answers([&](CpuContext* c) {
      word_seen = guest_read32(c->gpr[R_A0]);
      guest_write32(c->gpr[R_A0], word_seen + 0x40);
      c->gpr[R_V0] = 7;
    });
    g.load();
    guest_write16(kWindow + 88, 0x1111);
    guest_write16(kWindow + 90, 0x2222);
    guest_write16(kWindow + 108, row.width);
    guest_write16(kWindow + 110, row.height);
    const kit::Result r = g.run("libtitle.CentreAndRun", {kCursor, kWindow, row.centre, 0xA3});
    EXPECT_EQ(g.calls_differ({{nid(kDrawWindow), {kEntrySp - 4, kWindow, row.centre, 0xA3}, {}}}), Lines{});
    EXPECT_EQ(g.k.calls[0].sp, kEntrySp - 32);
    EXPECT_EQ(word_seen, kCursor);
    EXPECT_EQ(r.v0, kCursor + 0x40);
    EXPECT_EQ(guest_read16(kWindow + 88), row.x);
    EXPECT_EQ(guest_read16(kWindow + 90), row.y);
  }
}

// The first eight arguments go on in registers unchanged. The ninth arrives on the caller's stack
// and must be copied to the bottom of the new 32-byte frame, where the callee reads it at its own
// sp.
TEST(TitleMainMenu, ForwardToCardListPassesTheNinthArgumentOnTheNewStack) {
  TitleGame g;
  u32 ninth = 0;
  g.at(0xDF28).answers([&](CpuContext* c) {
    ninth = guest_read32(c->gpr[R_SP]);
    c->gpr[R_V0] = 0xF4A3;
  });
  g.load();
  const kit::Result r = g.run("libtitle.ForwardToCardList", {kCursor, 2, 3, 4, 5, 6, 7, 8, 0x0C0FFEE9});
  EXPECT_EQ(g.calls_differ({{off(0xDF28), {kCursor, 2, 3, 4, 5, 6, 7, 8}, {}}}), Lines{});
  EXPECT_EQ(g.k.calls[0].sp, kEntrySp - 32);
  EXPECT_EQ(ninth, 0x0C0FFEE9u);
  EXPECT_EQ(r.v0, 0xF4A3u);
}

// Arguments 8 and 9 (14 and 15) become the font size, the tenth becomes the colour, and the mode
// is always 1. Only the first seven go on to the message draw, whose 9 gives the result `kCursor +
// 9`.
TEST(TitleMainMenu, DrawStyledTextSetsSizeColourAndModeThenDraws) {
  TitleGame g;
  for (u32 n : {kNidFontSize, kNidTextColour, kNidTextMode}) g.import(n);
  g.at(kDrawMessageText).draws(9);
  g.load();
  const kit::Result r = g.run("libtitle.DrawStyledText", {kCursor, 10, 20, 30, 1, 52, 3, 14, 15, 0xFF102030});
  EXPECT_EQ(g.calls_differ({{nid(kNidFontSize), {14, 15}, {}},
                            {nid(kNidTextColour), {0xFF102030}, {}},
                            {nid(kNidTextMode), {1}, {}},
                            {off(kDrawMessageText), {kCursor, 10, 20, 30, 1, 52, 3}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, kCursor + 9);
}

// The second argument picks the table. Nonzero means the 22-byte pieces at 0x2AE38, and zero means
// the 152-byte image records at 0x29240. The third argument is the index into that table.
TEST(TitleMainMenu, DrawSpritePlainAndAtThroughTheImageDrawing) {
  constexpr u32 kNidArchiveEntry = 0xC6C15111, kNidTexture = 0x9EA6989A, kNidTextureRect = 0x8EA6B1E7,
                kNidSprite = 0xFDD168CA;
  struct Row {
    const char* what;
    const char* name;
    std::vector<u32> args;
    bool piece;
    u32 index;
    // The texture rectangle takes fields 2, 3, 2 and 3. The plain sprite takes x, y, 0, then
    // fields 0, 1, 4 and 5.
    std::vector<u32> sizes, sprite;  // texture rectangle after the cursor, sprite after cursor, x, y
  };
  const Row rows[] = {
      {"plain frame piece", "libtitle.DrawSpritePlain", {kCursor, 1, 117, 30, 40}, true, 117,
       {102, 103, 102, 103}, {30, 40, 0, 100, 101, 104, 105}},
      {"plain image record", "libtitle.DrawSpritePlain", {kCursor, 0, 3, 30, 40}, false, 3,
       {202, 203, 202, 203}, {30, 40, 0, 200, 201, 204, 205}},
      {"at texel offsets with the last two given", "libtitle.DrawSpriteAt",
       {kCursor, 0, 3, 30, 40, 5, 7, 0xAAAA0009, 0x0000000A}, false, 3, {202, 203, 202, 203},
       {30, 40, 0, 205, 208, 9, 10}},
      {"negative halfwords take the record's", "libtitle.DrawSpriteAt",
       {kCursor, 1, 117, 30, 40, 0xFFFFFFFB, 0, 0x1234FFFF, 0xFFFF8000}, true, 117, {102, 103, 102, 103},
       {30, 40, 0, 95, 101, 104, 105}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    g.at(0x5D70).draws(1);
    g.at(0x40D4).returns(0x09400000);
    g.at(0x411C).returns(0x09410000);
    g.import(kNidArchiveEntry).returns(0x1111);
    g.import(kNidTexture).draws(4);
    g.import(kNidTextureRect).draws(8);
    g.import(kNidSprite).draws(16);
    g.load();
    // Fields sit at +10 in a piece and at +0x8C in an image record. They are written as 100..105
    // and 200..205 so that each sprite argument names the field it came from.
    const u32 piece = g.mod(0x2AE38 + 22 * 117), image = g.mod(0x29240 + 152 * 3);
    for (u32 f = 0; f < 6; ++f) {
      guest_write16(piece + 10 + 2 * f, static_cast<u16>(100 + f));
      guest_write16(image + 0x8C + 2 * f, static_cast<u16>(200 + f));
    }
    const kit::Result r = g.run(row.name, row.args);
    // The cursor advances by 1 after 0x5D70, then by 4 after the texture, then by 8 after the
    // rectangle. That places the rectangle at +5, the sprite at +13 and the total at +29.
    std::vector<u32> rect = {kCursor + 5}, sprite = {kCursor + 13};
    rect.insert(rect.end(), row.sizes.begin(), row.sizes.end());
    sprite.insert(sprite.end(), row.sprite.begin(), row.sprite.end());
    EXPECT_EQ(g.calls_differ({{off(0x5D70), {kCursor, 0}, {}},
                              {off(0x40D4), {}, {}},
                              {off(0x411C), {g.mod(row.piece ? 0x2AE38 : 0x29240), row.index}, {}},
                              {nid(kNidArchiveEntry), {0x09400000, 0x09410000}, {}},
                              {nid(kNidTexture), {kCursor + 1, 0x1111}, {}},
                              {nid(kNidTextureRect), rect, {}},
                              {nid(kNidSprite), sprite, {}}}),
              Lines{});
    EXPECT_EQ(r.v0, kCursor + 29);
  }
}

// --- helper-module loads ---

struct LoadGame : TitleGame {
  // `started` is the value that 0x6988 returns. The load completions treat that value as the
  // outcome of the start and return it.
  explicit LoadGame(u32 started = 1) {
    import(kNidLoadModule);
    import(kNidBusyLoads);
    at(0x6988).returns(started);
    // The fake for the start import is kept so that a test can attach an answer that inspects its
    // arguments.
    start = &k.import(m, kNidStart, "sceKernelStartModule");
    k.import(m, kNidStop, "sceKernelStopModule");
    // The unload import's 0x0D is what `UnloadHelperModule` returns.
    k.import(m, kNidUnload, "sceKernelUnloadModule").returns(0x0D);
    load();
  }
  kit::Fake* start;
};

// Both loads call the load import with 2, the module's name address and the completion's address.
// They mark one busy load and reset the steps to step 0, next_step 1 and substep 0. Only
// `StartLoadA` writes its argument (23) to the screen; B leaves 0x5151.
TEST(TitleMainMenu, StartLoadsSetTheStepsAndLoadWithTheirCompletions) {
  struct Row {
    const char* name;
    std::vector<u32> args;
    u32 module_name, done;
    u16 screen;
  };
  const Row rows[] = {
      {"libtitle.StartLoadA", {23}, 0x2A9BC, 0x1DF0, 23},
      {"libtitle.StartLoadB", {}, 0x2A980, 0x189C, 0x5151},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoadGame g;
    set_state16(S::screen, 0x5151);
    set_state16(S::step, 7);
    set_state16(S::next_step, 7);
    set_state16(S::substep, 7);
    g.run(row.name, row.args);
    EXPECT_EQ(g.calls_differ({{nid(kNidLoadModule), {2, g.mod(row.module_name), g.mod(row.done)}, {}},
                              {nid(kNidBusyLoads), {1}, {}}}),
              Lines{});
    EXPECT_EQ(state16(S::step), 0u);
    EXPECT_EQ(state16(S::next_step), 1u);
    EXPECT_EQ(state16(S::substep), 0u);
    EXPECT_EQ(state16(S::screen), row.screen);
  }
}

// `StartLoadC` loads only in mode 0 and sets mode 1. The second call therefore makes no call and
// writes no byte.
TEST(TitleMainMenu, StartLoadCTwiceInModeZeroLoadsOnce) {
  LoadGame g;
  g.run("libtitle.StartLoadC");
  EXPECT_EQ(g.calls_differ({{nid(kNidLoadModule), {2, g.mod(0x2C83C), g.mod(0x21058)}, {}},
                            {nid(kNidBusyLoads), {1}, {}}}),
            Lines{});
  EXPECT_EQ(state16(S::mode), 1u);
  const kit::Result again = g.run("libtitle.StartLoadC");
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_TRUE(again.changed.empty());
  EXPECT_EQ(state16(S::mode), 1u);
}

// Each completion passes its two arguments to 0x6988 and returns the answer. On a start, the
// second argument becomes the loaded module. A copies next_step (3) into step. B sets step 1 and
// busy 1 and clears the busy loads. C sets step 1, substep 0 and mode 0, clears the busy loads and
// leaves busy as it was.
TEST(TitleMainMenu, LoadCompletionsStartTheModuleOrLeaveTheStateAlone) {
  struct Row {
    const char* name;
    std::vector<kit::Expected> after_start;
    u16 step, substep, mode;
    u8 busy;
  };
  const Row rows[] = {
      {"libtitle.LoadDoneA", {}, 3, 7, 7, 9},  // step = next_step
      {"libtitle.LoadDoneB", {{nid(kNidBusyLoads), {0}, {}}}, 1, 7, 7, 1},
      {"libtitle.LoadDoneC", {{nid(kNidBusyLoads), {0}, {}}}, 1, 0, 0, 9},
  };
  for (const Row& row : rows)
    for (u32 started : {1u, 0u}) {
      SCOPED_TRACE(std::string(row.name) + (started ? " started" : " not started"));
      LoadGame g(started);
      // Every field starts at 7 and next_step at 3, so each change, and A's copy of next_step, can
      // be told apart from what was there.
      for (u32 f : {S::step, S::substep, S::mode}) set_state16(f, 7);
      set_state16(S::next_step, 3);
      guest_write8(title_list_busy, 9);
      guest_write32(title_loaded_module, 0x77);
      const kit::Result r = g.run(row.name, {0xA0, 0x4D});
      std::vector<kit::Expected> want = {{off(0x6988), {0xA0, 0x4D}, {}}};
      if (started) want.insert(want.end(), row.after_start.begin(), row.after_start.end());
      EXPECT_EQ(g.calls_differ(want), Lines{});
      EXPECT_EQ(r.v0, started);
      // Without a start, nothing is written at all, not even the loaded module word.
      if (!started) {
        EXPECT_TRUE(r.changed.empty());
        continue;
      }
      EXPECT_EQ(guest_read32(title_loaded_module), 0x4Du);
      EXPECT_EQ(state16(S::step), row.step);
      EXPECT_EQ(state16(S::substep), row.substep);
      EXPECT_EQ(state16(S::mode), row.mode);
      EXPECT_EQ(guest_read8(title_list_busy), row.busy);
    }
}

// An id that is zero or negative as a signed word starts nothing, writes nothing and returns 0.
TEST(TitleMainMenu, StartLoadedModuleStartsOnlyAPositiveId) {
  for (u32 id : {0u, 0xFFFFFFFFu, 0x80000000u}) {
    SCOPED_TRACE(id);
    LoadGame g;
    guest_write8(title_flags, 0xEF);
    const kit::Result r = g.run("libtitle.StartLoadedModule", {1, id});
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_TRUE(r.changed.empty());
    EXPECT_EQ(r.v0, 0u);
  }
  LoadGame g;
  u32 argument = 0;
  // The start import's third argument points to a stack word, and the answer reads the value
  // stored there.
  g.start->answers([&](CpuContext* c) {
    argument = guest_read32(c->gpr[R_A2]);
  });
  guest_write8(title_flags, 0xEF);
  const kit::Result r = g.run("libtitle.StartLoadedModule", {1, 0x4D});
  // A positive id is started with 4 and a pointer to the frame word holding the first argument.
  // The flags field at bits 4-5 is then set to 1: (0xEF & ~0x30) | 0x10 = 0xDF. The id is stored,
  // and the function returns 1.
  EXPECT_EQ(g.calls_differ({{import_named("sceKernelStartModule", kNidStart), {0x4D, 4, kEntrySp - 4}, {}}}), Lines{});
  EXPECT_EQ(g.k.calls[0].sp, kEntrySp - 32);
  EXPECT_EQ(argument, 1u);
  EXPECT_EQ(guest_read8(title_flags), 0xDFu);  // bits 4-5 = 01
  EXPECT_EQ(guest_read32(title_loaded_module), 0x4Du);
  EXPECT_EQ(r.v0, 1u);
}

// The completions through the replaced StartLoadedModule: a module id of 0 or
// less starts nothing and leaves every byte as it was.
TEST(TitleMainMenu, CompletionsWithTheReplacedStartAndABadModuleId) {
  for (const char* name : {"libtitle.LoadDoneA", "libtitle.LoadDoneB", "libtitle.LoadDoneC"})
    for (u32 id : {0u, 0xFFFFFFFFu, 9u}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(static_cast<s32>(id)));
      LoadGame g;
      // With 0x6988 chained, each completion reaches the start with its second argument as the
      // module id.
      g.k.chain(g.m, {0x6988});
      guest_write8(title_flags, 0x21);
      const kit::Result r = g.run(name, {0xA0, id});
      EXPECT_EQ(r.v0, id == 9 ? 1u : 0u);
      if (id != 9) {
        EXPECT_TRUE(g.k.calls.empty());
        EXPECT_TRUE(r.changed.empty());
        continue;
      }
      EXPECT_EQ(g.k.calls.front().target(), import_named("sceKernelStartModule", kNidStart));
      // (0x21 & ~0x30) | 0x10 = 0x11.
      EXPECT_EQ(guest_read8(title_flags), 0x11u);
      EXPECT_EQ(guest_read32(title_loaded_module), 9u);
    }
}

// With flags 0xEF, bits 4-5 hold 2 (10), so no module is stopped and v0 keeps the sentinel. With
// 0x13 they hold 1: the module is stopped with 0, 0 and a frame pointer, then unloaded. Bits 4-5
// are cleared (0x13 → 0x03), and the unload's 0x0D is returned.
TEST(TitleMainMenu, UnloadHelperModuleOnlyAfterAStart) {
  {
    LoadGame g;
    guest_write8(title_flags, 0xEF);
    const kit::Result r = g.run("libtitle.UnloadHelperModule");
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_TRUE(r.changed.empty());
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
  }
  LoadGame g;
  guest_write8(title_flags, 0x13);
  guest_write32(title_loaded_module, 0x4D);
  const kit::Result r = g.run("libtitle.UnloadHelperModule");
  EXPECT_EQ(g.calls_differ({{import_named("sceKernelStopModule", kNidStop), {0x4D, 0, 0, kEntrySp - 4}, {}},
                            {import_named("sceKernelUnloadModule", kNidUnload), {0x4D}, {}}}),
            Lines{});
  EXPECT_EQ(guest_read8(title_flags), 0x03u);
  EXPECT_EQ(r.v0, 0x0Du);
}

// --- helper-module screens ---

TEST(TitleMainMenu, CharListStepWaitsForTheModule) {
  constexpr u32 kStatus = 0xFD65B042, kStart = 0x0B63A183;
  struct Row {
    u16 step;
    u32 status;
    std::vector<kit::Expected> calls;
    u16 step_after;
    u8 busy;
  };
  // The leaving sequence is: status, unload, then the switch. The switch stub changes no state, so
  // the step read afterwards is still 2.
  const std::vector<kit::Expected> leave = {
      {nid(kStatus), {}, {}}, {off(kUnloadHelperModule), {}, {}}, {off(kSwitchScreen), {9, 6}, {}}};
  const Row rows[] = {
      {1, 0, {{nid(kStart), {0, 0x4EA9}, {}}, {nid(kStatus), {}, {}}}, 2, 1},
      {2, 0, {{nid(kStatus), {}, {}}}, 2, 1},
      {2, 1, leave, 2, 0},
      {2, 2, leave, 2, 0},
      {2, 3, {{nid(kStatus), {}, {}}}, 2, 1},
      {3, 1, {}, 3, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.step) + " " + std::to_string(row.status));
    TitleGame g;
    g.import(kStart);
    g.import(kStatus).returns(row.status);
    g.at(kUnloadHelperModule);
    g.at(kSwitchScreen);
    g.load();
    guest_write32(title_heap, 0x4EA9);
    guest_write8(title_list_busy, 1);
    set_state16(S::step, row.step);
    g.run("libtitle.CharListStep");
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    EXPECT_EQ(state16(S::step), row.step_after);
    EXPECT_EQ(guest_read8(title_list_busy), row.busy);
  }
}

// Step 0 calls nothing. Step 1 starts the helper and polls as step 2 does. Status 1 leads to
// screen 9, step 6 with list kind 4, and status 2 leads to screen 20. Either one clears busy,
// while steps 1 and 2 set it to 1 while running. last_step ends up equal to the step left at
// return.
TEST(TitleMainMenu, LimitListScreenByModuleStatus) {
  constexpr u32 kStatus = 0x56E1CA7A, kStart = 0xE69A45D2;
  struct Row {
    const char* what;
    u16 step;
    u32 status;
    std::vector<kit::Expected> calls;
    u32 v0;
    u16 last_step;
    u8 busy;
    u32 list_kind;
  };
  const kit::Expected status{nid(kStatus), {}, {}}, unload{off(kUnloadHelperModule), {}, {}};
  const Row rows[] = {
      {"step 0", 0, 0, {}, 40, 0, 7, 0},
      {"step 1 starts, then as 2", 1, 0, {{nid(kStart), {0, 0x4EA9}, {}}, status}, 40, 2, 1, 0},
      {"r = 0: the module runs", 2, 0, {status}, 40, 2, 1, 0},
      {"r = 1: back to screen 9 step 6", 2, 1, {status, unload, {off(kSwitchScreen), {9, 6}, {}}}, 9, 6, 0, 4},
      {"r = 2: to screen 20", 2, 2, {status, unload, {off(kSwitchScreen), {20, 2}, {}}}, 41, 6, 0, 0},
      {"r = 3: nothing", 5, 3, {status}, 40, 5, 7, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    g.import(kStart);
    g.import(kStatus).returns(row.status);
    g.at(kUnloadHelperModule);
    // The switch moves to its screen and step 6: both are read after it.
    g.at(kSwitchScreen).answers([](CpuContext* c) {
      set_state16(S::screen, c->gpr[R_A0]);
      set_state16(S::step, 6);
    });
    g.load();
    guest_write32(title_heap, 0x4EA9);
    guest_write8(title_list_busy, 7);
    set_state16(S::screen, 40);
    set_state16(S::step, row.step);
    // 0x33 is a step that no row reaches, so last_step is always rewritten, including with 0 in
    // step 0.
    set_state16(S::last_step, 0x33);
    const kit::Result r = g.run("libtitle.LimitListScreen");
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    EXPECT_EQ(r.v0, row.v0);
    EXPECT_EQ(state16(S::last_step), row.last_step);
    EXPECT_EQ(guest_read8(title_list_busy), row.busy);
    EXPECT_EQ(guest_read32(title_list_kind), row.list_kind);
  }
}

// The module import is called only while the busy byte is nonzero, and its 0xF8 becomes the
// result. When busy is 0, nothing is called and v0 keeps the sentinel.
TEST(TitleMainMenu, LimitListStepCallsTheModuleWhileItRuns) {
  for (u8 busy : {0, 1}) {
    TitleGame g;
    g.import(0x780BA2AD).returns(0xF8);
    g.load();
    guest_write8(title_list_busy, busy);
    const kit::Result r = g.run("libtitle.LimitListStep");
    EXPECT_EQ(g.k.calls.size(), busy ? 1u : 0u);
    EXPECT_EQ(r.v0, busy ? 0xF8u : kit::kV0Sentinel);
  }
}

// Only a list byte of 4 becomes 3. The values 3, 5 and 0 stay, and nothing is returned.
TEST(TitleMainMenu, ListBackToThreeOnlyFromFour) {
  for (auto [before, after] : {std::pair<u8, u8>{4, 3}, {3, 3}, {5, 5}, {0, 0}}) {
    TitleGame g;
    g.load();
    guest_write8(title_list, before);
    const kit::Result r = g.run("libtitle.ListBackToThree", {title_list});
    EXPECT_EQ(guest_read8(title_list), after);
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
  }
}

// --- sub lists ---

struct SubListBuild {
  const char* what;
  // When the name is null, the kit runs the sub list 3 build directly.
  const char* name;  // null: sub list 3 through title_build_sub_list
  u32 language;
  u16 step;
  u8 items;
  int16_t x, y, width;
  u32 row_function;
  bool marked, updated;
};

// Language 0 gives x 180 and width 160. Any other language gives x 160 and width 200, and raises
// the list by 15 for sub list 5 (133 → 118) or by 11 for lists 6 and 3 (81 → 70). Only list 6
// marks items 5 and 6 with 2 and calls the list update, returning 0x1D. The others return the
// language.
TEST(TitleMainMenu, BuildSubListsByLanguage) {
  const SubListBuild rows[] = {
      {"5, language 0", "libtitle.BuildSubList5", 0, 5, 2, 180, 133, 160, 0x11F8, false, false},
      {"5, language 2: 15 higher and wider", "libtitle.BuildSubList5", 2, 5, 2, 160, 118, 200, 0x11F8, false, false},
      {"6, language 0", "libtitle.BuildSubList6", 0, 6, 7, 180, 81, 160, 0x15FC, true, true},
      {"6, language 1", "libtitle.BuildSubList6", 1, 6, 7, 160, 70, 200, 0x15FC, true, true},
      {"3, language 0", nullptr, 0, 3, 4, 180, 81, 160, 0xEA8, false, false},
      {"3, language 5", nullptr, 5, 3, 4, 160, 70, 200, 0xEA8, false, false},
  };
  for (const SubListBuild& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    g.at(0x4E60);
    g.at(0x55C0);
    g.import(kNidLanguage).returns(row.language);
    g.at(kListUpdate).returns(0x1D);
    g.load();
    fill_pattern(S::addr, S::size);
    // Both list records are filled with a pattern, so untouched fields keep pattern bytes:
    // title_list's x and item flags 4 and 7.
    fill_pattern(title_list, 2 * L::size);
    const u8 flag_4 = guest_read8(title_sub_list + L::item_flags + 4),
             flag_7 = guest_read8(title_sub_list + L::item_flags + 7);
    const u32 title_list_x = guest_read32(title_list + L::x);
    const kit::Result r = row.name ? g.check(row.name)
                                   : g.k.run([](SwapCtx* ctx) { title_build_sub_list(ctx, kTitleSubList3); }, g.m);
    std::vector<kit::Expected> want = {
        {off(0x4E60), {title_sub_list}, {}}, {off(0x55C0), {title_sub_list, 4, 1}, {}}, {nid(kNidLanguage), {}, {}}};
    if (row.updated) want.push_back({off(kListUpdate), {title_sub_list, 1}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, row.updated ? 0x1Du : row.language);
    EXPECT_EQ(state16(S::step), row.step);
    EXPECT_EQ(state16(S::substep), 0u);
    EXPECT_EQ(guest_read32(S::addr + S::screen_time), 0u);
    EXPECT_EQ(guest_read32(title_list + L::row_colour), 0xFF808080u);
    EXPECT_EQ(guest_read32(title_list + L::text_colour), 0xFF808080u);
    EXPECT_EQ(guest_read32(title_list + L::cursor_text_colour), 0xFF000000u);
    EXPECT_EQ(guest_read32(title_list + L::x), title_list_x);
    EXPECT_EQ(guest_read8(title_sub_list + L::count), row.items);
    EXPECT_EQ(guest_read8(title_sub_list + L::zero), 0u);
    EXPECT_EQ(guest_read_s16(title_sub_list + L::x), row.x);
    EXPECT_EQ(guest_read_s16(title_sub_list + L::y), row.y);
    EXPECT_EQ(guest_read_s16(title_sub_list + L::width), row.width);
    EXPECT_EQ(guest_read16(title_sub_list + L::pitch), 26u);
    EXPECT_EQ(guest_read8(title_sub_list + L::colour), 4u);
    EXPECT_EQ(guest_read32(title_sub_list + L::row_function), g.mod(row.row_function));
    for (u32 item : {5u, 6u}) {
      if (row.marked) {
        EXPECT_EQ(guest_read8(title_sub_list + L::item_flags + item), 2u) << item;
      } else {
        EXPECT_NE(guest_read8(title_sub_list + L::item_flags + item), 2u) << item;
      }
    }
    EXPECT_EQ(guest_read8(title_sub_list + L::item_flags + 4), flag_4);
    EXPECT_EQ(guest_read8(title_sub_list + L::item_flags + 7), flag_7);
  }
}

// One input case, with what 0x7A8 reports, the starting substep, the sub list's answer, the calls
// expected after its update, and the results expected.
struct InputRow {
  const char* what;
  u32 progress;
  u16 substep;
  s32 choice;
  std::vector<kit::Expected> tail;  // after the sub list's update
  u16 substep_after, step_after;
  u32 v0;
};

// Each list's ListUpdate answers differently: the title list 0x77.
void run_input(const char* name, const InputRow& row) {
  SCOPED_TRACE(row.what);
  TitleGame g;
  g.at(0x7A8).returns(row.progress);
  // The title list's update answers 0x77, and the sub list's update answers the row's choice. This
  // tells which update produced the result.
  g.at(kListUpdate).answers([&](CpuContext* c) {
    c->gpr[R_V0] = c->gpr[R_A0] == title_list ? 0x77 : static_cast<u32>(row.choice);
  });
  g.import(kNidChoiceSound);
  g.at(kRequestScreen16);
  g.at(0x559C);
  g.load();
  set_state16(S::substep, row.substep);
  set_state16(S::step, 5);
  guest_write32(S::addr + S::screen_time, 99);
  guest_write8(title_list + L::action, 0x85);
  const kit::Result r = g.run(name);
  std::vector<kit::Expected> want = {{off(0x7A8), {}, {}}, {off(kListUpdate), {title_list, 2}, {}}};
  const bool stopped = row.progress > 2 || row.substep != 0;
  if (!stopped) want.push_back({off(kListUpdate), {title_sub_list, row.progress ? 1u : 0u}, {}});
  want.insert(want.end(), row.tail.begin(), row.tail.end());
  EXPECT_EQ(g.calls_differ(want), Lines{});
  EXPECT_EQ(state16(S::substep), row.substep_after);
  EXPECT_EQ(state16(S::step), row.step_after);
  EXPECT_EQ(r.v0, row.v0);
  // A cancel shows as step 2. It also clears screen_time from 99 and the list action from 0x85,
  // which every other case leaves as set.
  const bool cancelled = row.step_after == 2;
  EXPECT_EQ(guest_read32(S::addr + S::screen_time), cancelled ? 0u : 99u);
  EXPECT_EQ(guest_read8(title_list + L::action), cancelled ? 0u : 0x85u);
}

// Calls expected for a choice: the sound 600, played only when the row asks for it, then the
// screen request 1, screen, step.
std::vector<kit::Expected> chosen(bool sound, u32 screen, u32 step) {
  std::vector<kit::Expected> out;
  if (sound) out.push_back({nid(kNidChoiceSound), {600}, {}});
  out.push_back({off(kRequestScreen16), {1, screen, step}, {}});
  return out;
}

// Calls expected for a cancel: 0x559C with the title list.
const std::vector<kit::Expected> kCancel = {{off(0x559C), {title_list}, {}}};

// Choices 0 and 1 request screens 20 and 21 with the sound and move the substep to 1, returning 0.
// A cancel (-2) goes back to step 2 and returns 2. Choice 2 is returned as it is with no call, and
// so is -1 when input is off.
TEST(TitleMainMenu, SubList5InputStopsChoosesOrCancels) {
  const InputRow rows[] = {
      {"slot 13 past its loop", 3, 0, 0, {}, 0, 5, 0x77},
      {"a choice already made", 2, 1, 0, {}, 1, 5, 0x77},
      {"before slot 13 moves: input off", 0, 0, -1, {}, 0, 5, 0xFFFFFFFF},
      {"choice 0: screen 20", 1, 0, 0, chosen(true, 20, 0), 1, 5, 0},
      {"choice 1: screen 21", 2, 0, 1, chosen(true, 21, 0), 1, 5, 0},
      {"cancel", 2, 0, -2, kCancel, 0, 2, 2},
      {"choice 2 is no row", 2, 0, 2, {}, 0, 5, 2},
  };
  for (const InputRow& row : rows) run_input("libtitle.SubList5Input", row);
}

// Choices 0 to 6 request screens 22, 23, 24, 25, 26, 36 and 6. Screen 24 is requested with step
// -1, and choices 1, 3 and 6 play no sound. A cancel returns 2. 7 and -1 are returned as they are
// with no call.
TEST(TitleMainMenu, SubList6InputChoices) {
  const InputRow rows[] = {
      {"slot 13 past its loop", 3, 0, 0, {}, 0, 5, 0x77},
      {"a choice already made", 1, 2, 0, {}, 2, 5, 0x77},
      {"0: screen 22", 1, 0, 0, chosen(true, 22, 0), 1, 5, 0},
      {"1: screen 23 without a sound", 1, 0, 1, chosen(false, 23, 0), 1, 5, 0},
      {"2: screen 24 step -1", 1, 0, 2, chosen(true, 24, 0xFFFFFFFF), 1, 5, 0},
      {"3: screen 25 without a sound", 1, 0, 3, chosen(false, 25, 0), 1, 5, 0},
      {"4: screen 26", 1, 0, 4, chosen(true, 26, 0), 1, 5, 0},
      {"5: screen 36", 1, 0, 5, chosen(true, 36, 0), 1, 5, 0},
      {"6: screen 6 without a sound", 1, 0, 6, chosen(false, 6, 0), 1, 5, 0},
      {"cancel", 1, 0, -2, kCancel, 0, 2, 2},
      {"7 is no row", 1, 0, 7, {}, 0, 5, 7},
      {"-1: nothing", 1, 0, -1, {}, 0, 5, 0xFFFFFFFF},
  };
  for (const InputRow& row : rows) run_input("libtitle.SubList6Input", row);
}

// --- the options block and the card columns ---

constexpr u32 kBlock = 0x09100000;

// 108 bytes are taken from the heap in the first argument, and the block's address is stored in
// the options block word. Word 0 is set to the heap and word 4 to the second argument. Bytes
// 8..107 are zeroed, and the third argument is passed to 0x1B6C0, whose result is returned.
TEST(TitleMainMenu, NewOptionsBlockClearsAndInitialisesIt) {
  TitleGame g;
  g.import(0x41AABF28).returns(kBlock);
  g.at(0x1B6C0).returns(0x1B);
  g.load();
  fill_pattern(kBlock, 110);
  // Byte 108 lies just past the allocation, and it must keep its pattern value.
  const u8 after = guest_read8(kBlock + 108);
  const kit::Result r = g.run("libtitle.NewOptionsBlock", {0x4EA9, 0xA1, 6});
  EXPECT_EQ(g.calls_differ({{nid(0x41AABF28), {0x4EA9, 108}, {}}, {off(0x1B6C0), {6}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0x1Bu);
  EXPECT_EQ(guest_read32(title_options_block), kBlock);
  EXPECT_EQ(guest_read32(kBlock), 0x4EA9u);
  EXPECT_EQ(guest_read32(kBlock + 4), 0xA1u);
  for (u32 i = 8; i < 108; ++i) ASSERT_EQ(guest_read8(kBlock + i), 0) << i;
  EXPECT_EQ(guest_read8(kBlock + 108), after);
}

// Without memory the block is absent: its word stays 0, InitOptionsBlock is
// not called, and the functions that fill or free it touch nothing.
TEST(TitleMainMenu, AFailedOptionsBlockAllocationLeavesItAbsent) {
  TitleGame g;
  g.import(0x41AABF28).returns(0);
  g.at(0x1B6C0);
  g.at(0x1BB5C);
  g.load();
  // A stale block address must be replaced with 0 when the allocation returns 0.
  guest_write32(title_options_block, kBlock);  // the last screen's block
  kit::Result r = g.run("libtitle.NewOptionsBlock", {0x4EA9, 0xA1, 6});
  EXPECT_EQ(g.calls_differ({{nid(0x41AABF28), {0x4EA9, 108}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0u);
  EXPECT_EQ(guest_read32(title_options_block), 0u);
  EXPECT_EQ(r.decomp, Lines{"[decomp] libtitle.NewOptionsBlock: sem memoria para o bloco das opcoes"});
  const std::pair<const char*, std::vector<u32>> users[] = {{"libtitle.SetOptionsByte", {4}},
                                                            {"libtitle.SetOptionsEntry", {2, 1, 2, 3, 4, 5, 6, 7}},
                                                            {"libtitle.ConfigureColumn", {2, 1, 0, 0, 3}},
                                                            {"libtitle.InitOptionsBlock", {8}},
                                                            {"libtitle.FreeOptionsBlock", {}}};
  // Each filler or freer checks the block word first. With 0 they make no call and change no byte.
  for (const auto& [name, args] : users) {
    SCOPED_TRACE(name);
    r = g.run(name, args);
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(r.changed, Ranges{});
  }
}

// The block is freed into the heap recorded in its word 0, and the free's result is returned.
TEST(TitleMainMenu, FreeOptionsBlockIntoItsHeap) {
  TitleGame g;
  g.import(0x20E340D9).returns(0xF0);
  g.load();
  guest_write32(title_options_block, kBlock);
  guest_write32(kBlock, 0x4EA9);
  const kit::Result r = g.run("libtitle.FreeOptionsBlock");
  EXPECT_EQ(g.calls_differ({{nid(0x20E340D9), {0x4EA9, kBlock}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0xF0u);
}

// Only the low byte of the argument, 0x34, is stored, at +0x11.
TEST(TitleMainMenu, SetOptionsByteWritesOneByte) {
  TitleGame g;
  g.load();
  guest_write32(title_options_block, kBlock);
  const kit::Result r = g.run("libtitle.SetOptionsByte", {0x1234});
  EXPECT_EQ(guest_read8(kBlock + 0x11), 0x34u);
  EXPECT_EQ(r.changed, (Ranges{{kBlock + 0x11, 1}}));
}

// All eight arguments are forwarded to 0x1BB5C, whose result is returned. A nonzero sixth argument
// is also stored at block + 0x1C + 16 × column, with column taken as signed 16 bits. For example,
// 0xFFFF is -1, which gives block + 0x0C. A zero sixth argument writes nothing.
TEST(TitleMainMenu, SetOptionsEntryKeepsANonZeroT1) {
  for (auto [column, t1] : {std::pair<u32, u32>{2, 0x66}, {0xFFFF, 0x67}, {3, 0}}) {
    SCOPED_TRACE(column);
    TitleGame g;
    g.at(0x1BB5C).returns(0xC0);
    g.load();
    guest_write32(title_options_block, kBlock);
    const kit::Result r = g.run("libtitle.SetOptionsEntry", {column, 1, 2, 3, 4, t1, 6, 7});
    EXPECT_EQ(g.calls_differ({{off(0x1BB5C), {column, 1, 2, 3, 4, t1, 6, 7}, {}}}), Lines{});
    EXPECT_EQ(r.v0, 0xC0u);
    const u32 value = kBlock + 0x1C + 16 * static_cast<u32>(static_cast<int16_t>(column));
    EXPECT_EQ(r.changed, (t1 ? Ranges{{value, 1}} : Ranges{}));
    EXPECT_EQ(guest_read32(value), t1);
  }
}

// The count import (12) comes first, then 0x2188C with 1. 0x1BC50 then receives 0, 1, 0, 0, 0 and
// the count. 0x211A8 follows for columns 1, 2 and 3, and finally 0x1BB4C receives 4, whose 0xB4 is
// returned.
TEST(TitleMainMenu, BuildCardColumnsAsksTheCountBeforeThePlayersDeck) {
  TitleGame g;
  g.import(0x1BFCC25C).returns(12);
  g.at(0x2188C).returns(0);
  g.at(0x1BC50);
  g.at(0x211A8);
  g.at(0x1BB4C).returns(0xB4);
  g.load();
  const kit::Result r = g.run("libtitle.BuildCardColumns");
  EXPECT_EQ(g.calls_differ({{nid(0x1BFCC25C), {}, {}},
                            {off(0x2188C), {1}, {}},
                            {off(0x1BC50), {0, 1, 0, 0, 0, 12}, {}},
                            {off(0x211A8), {1}, {}},
                            {off(0x211A8), {2}, {}},
                            {off(0x211A8), {3}, {}},
                            {off(0x1BB4C), {4}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0xB4u);
}

TEST(TitleMainMenu, ClearCardFlagsAndClearWorkBlock) {
  TitleGame g;
  g.load();
  guest_write8(0x09B2B2B4, 0xFF);
  kit::Result r = g.run("libtitle.ClearCardFlags");
  // Bits 1-4 are cleared: 0xFF & ~0x1E = 0xE1.
  EXPECT_EQ(guest_read8(0x09B2B2B4), 0xE1u);
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
  EXPECT_EQ(r.changed, (Ranges{{0x09B2B2B4, 1}}));
  constexpr u32 kAt = 0x09100001;
  // An odd start address and pattern bytes on both sides show that exactly 4592 bytes are zeroed
  // and that the start address is returned.
  fill_pattern(kAt - 1, 4592 + 2);
  r = g.run("libtitle.ClearWorkBlock", {kAt});
  EXPECT_EQ(r.v0, kAt);
  EXPECT_EQ(r.changed, (Ranges{{kAt, 4592}}));
  EXPECT_NE(guest_read8(kAt - 1), 0u);
  EXPECT_NE(guest_read8(kAt + 4592), 0u);
}

// --- the last deck of a character ---

TEST(TitleMainMenu, LastTypedEntryValueWithItsRangeCheck) {
  struct Entry {
    u8 flags;
    u16 deck;
  };
  struct Row {
    u32 character;
    std::vector<Entry> entries;
    u32 deck;
    const char* expected;  // the range in the warning, or null for none
  };
  // For example, decks 8, 30, 11 and 50 with flags 1, 0, 2 and 4 give 11, since flag values 0 and
  // 4 never count.
  const Row rows[] = {
      {1, {{1, 5}}, 0, nullptr},          // the player's decks: nothing built
      {41, {{1, 5}}, 0, nullptr},         // the card list: likewise
      {2, {{0, 3}, {4, 4}}, 1, nullptr},  // nothing flagged: deck 1, inside 1..6
      {3, {}, 1, "7..12"},
      {3, {{1, 8}, {0, 30}, {2, 11}, {4, 50}}, 11, nullptr},  // the last flagged entry
      {3, {{3, 13}}, 13, "7..12"},
      {39, {{1, 228}}, 228, nullptr},
      {39, {{1, 229}}, 229, "223..228"},
      {40, {{1, 999}}, 999, nullptr},
      {85, {{1, 2}}, 2, nullptr},
      {143, {{1, 2}}, 2, nullptr},
      {42, {{1, 241}}, 241, nullptr},
      {42, {{1, 240}}, 240, "241..241"},
      {142, {{2, 341}}, 341, nullptr},
      {0, {{2, 7}}, 7, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.character);
    TitleGame g;
    g.at(0x2154C);
    g.load();
    guest_write16(0x09B2C26C, static_cast<u16>(row.entries.size()));
    // Pattern bytes fill all eight entries, so any entry read past the count would show.
    fill_pattern(0x09B2B432, 6 * 8);
    for (size_t i = 0; i < row.entries.size(); ++i) {
      guest_write8(0x09B2B432 + 6 * static_cast<u32>(i), row.entries[i].flags);
      guest_write16(0x09B2B432 + 6 * static_cast<u32>(i) + 2, row.entries[i].deck);
    }
    const kit::Result r = g.run("libtitle.LastTypedEntryValue", {row.character});
    const bool built = row.character != 1 && row.character != 41;
    EXPECT_EQ(g.calls_differ(built ? std::vector<kit::Expected>{{off(0x2154C), {row.character}, {}}}
                                   : std::vector<kit::Expected>{}),
              Lines{});
    EXPECT_EQ(r.v0, row.deck);
    Lines warnings;
    if (row.expected)
      warnings.push_back("[decomp] AVISO LastTypedEntryValue: o deck " + std::to_string(row.deck) +
                         " nao e um deck do personagem " + std::to_string(row.character) + " (esperado " +
                         row.expected + ")");
    EXPECT_EQ(r.decomp, warnings);
  }
}

// --- card screen labels ---

TEST(TitleMainMenu, DrawCardHeaderComparesWithTheSiblingDiscsAddress) {
  for (u32 base : {title_module_load_address, kit::kOtherBase}) {
    for (u16 mode : {0, 3, 5, 6}) {
      SCOPED_TRACE(std::to_string(base) + " mode " + std::to_string(mode));
      TitleGame g(base);
      g.at(0xEB10).draws(2);
      g.load();
      for (u32 m = 0; m < 8; ++m) guest_write32(g.mod(0x27BF8 + 4 * m), base + 0x1F4FC);
      set_state16(S::mode, mode);
      const kit::Result r = g.run("libtitle.DrawCardHeader", {kCursor});
      // For example, mode 3 at 0x08EFCA00 gives 80.
      const u32 id = base == 0x08EFCA00 && mode <= 5 ? mode + 77u : 0u;
      EXPECT_EQ(g.calls_differ({{off(0xEB10), {kCursor, id, 9, 58, 309, 16}, {}}}), Lines{});
      EXPECT_EQ(r.v0, kCursor + 2);
    }
  }
  // Another function in the mode's slot: message 0.
  TitleGame g(title_module_load_address);
  g.at(0xEB10);
  g.load();
  guest_write32(g.mod(0x27BF8 + 4 * 2), 0x08F1BF00);
  set_state16(S::mode, 2);
  g.run("libtitle.DrawCardHeader", {kCursor});
  EXPECT_EQ(g.calls_differ({{off(0xEB10), {kCursor, 0, 9, 58, 309, 16}, {}}}), Lines{});
}

// Stubs for the draw calls that the card labels make. The message draw advances the cursor by 3.
struct DrawGame : TitleGame {
  DrawGame() {
    for (u32 n : {kNidFontSize, kNidTextColour, kNidTextMode}) import(n);
    at(kDrawMessageText).draws(3);
    load();
  }
  // title_draw_message's four calls.
  static std::vector<kit::Expected> message(std::vector<u32> draw, u32 size, u32 colour) {
    return {{nid(kNidFontSize), {size, size}, {}},
            {nid(kNidTextColour), {colour}, {}},
            {nid(kNidTextMode), {1}, {}},
            {off(kDrawMessageText), std::move(draw), {}}};
  }
};

// Only the low 16 bits of the kind count, so 0x10001 acts as 1. Kind 0 draws 89 when bit 0x20 of
// the byte at 0x09B2AFC4 is set and 88 otherwise. Kind 1 draws 91 or 90 by bit 0x40. Kinds 2 and 3
// read the byte at 0x09B2AFC5. Kinds 4 and 0xFFFF draw nothing and return the cursor.
TEST(TitleMainMenu, DrawCardCellByKind) {
  struct Row {
    u32 kind;
    u8 answers, levels;
    u32 id;  // 0: nothing drawn
  };
  const Row rows[] = {
      {0, 0x00, 0, 88}, {0, 0x20, 0, 89}, {0, 0xDF, 0, 88}, {1, 0x40, 0, 91}, {1, 0xBF, 0, 90},
      {0x10001, 0x40, 0, 91}, {2, 0, 0x3A, 62}, {2, 0, 0xF0, 52}, {3, 0, 0x3A, 60}, {3, 0, 0xF0, 72},
      {4, 0xFF, 0xFF, 0}, {0xFFFF, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    DrawGame g;
    guest_write8(0x09B2AFC4, row.answers);
    guest_write8(0x09B2AFC5, row.levels);
    const kit::Result r = g.run("libtitle.DrawCardCell", {kCursor, row.kind, 11, 22, 33});
    if (!row.id) {
      EXPECT_TRUE(g.k.calls.empty());
      EXPECT_EQ(r.v0, kCursor);
      continue;
    }
    EXPECT_EQ(g.calls_differ(DrawGame::message({kCursor, 11, 22, 33, 12, row.id, 2}, 13, 0xFF002020)), Lines{});
    EXPECT_EQ(r.v0, kCursor + 3);
  }
}

// Step 2 draws 7 and step 3 draws 8. Step 4 draws 13 in mode 0 and 9 in mode 2. Other steps still
// draw, with id 0.
TEST(TitleMainMenu, DrawCardLabelByStepShiftedForThePcMenus) {
  struct Row {
    u16 step, mode;
    u32 id;
  };
  const Row rows[] = {{2, 0, 7}, {3, 1, 8}, {4, 0, 13}, {4, 2, 9}, {5, 0, 0}, {1, 0, 0}};
  for (bool modern : {false, true}) {
    // With the PC menus on, x moves right by 6 and the width shrinks by 6, so 100 and 200 become
    // 106 and 194.
    ModernMenus menus(modern);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::to_string(row.step) + (modern ? " modern" : " classic"));
      DrawGame g;
      set_state16(S::step, row.step);
      set_state16(S::mode, row.mode);
      const kit::Result r = g.run("libtitle.DrawCardLabel", {kCursor, 0xA1, 100, 22, 200});
      const u32 shift = modern ? 6 : 0;
      EXPECT_EQ(g.calls_differ(DrawGame::message({kCursor, 100 + shift, 22, 200 - shift, 0, row.id, 0}, 13,
                                                 0xFFFFFFFF)),
                Lines{});
      EXPECT_EQ(r.v0, kCursor + 3);
    }
  }
}

// Step 2 draws 10 in grey (0xFF808080), and white in mode 5 only. Steps 3 to 5 draw 11 in white
// whatever the mode. Steps 1 and 6 draw nothing and return the cursor.
TEST(TitleMainMenu, DrawOptionsLabelByStepAndMode) {
  struct Row {
    u16 step, mode;
    u32 id, colour;  // id 0: nothing drawn
  };
  const Row rows[] = {{2, 0, 10, 0xFF808080}, {2, 4, 10, 0xFF808080}, {2, 5, 10, 0xFFFFFFFF},
                      {3, 0, 11, 0xFFFFFFFF}, {4, 0, 11, 0xFFFFFFFF}, {5, 9, 11, 0xFFFFFFFF},
                      {1, 0, 0, 0},           {6, 0, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.step) + " " + std::to_string(row.mode));
    DrawGame g;
    set_state16(S::step, row.step);
    set_state16(S::mode, row.mode);
    const kit::Result r = g.run("libtitle.DrawOptionsLabel", {kCursor, 0xA1, 100, 22, 200});
    if (!row.id) {
      EXPECT_TRUE(g.k.calls.empty());
      EXPECT_EQ(r.v0, kCursor);
      continue;
    }
    EXPECT_EQ(g.calls_differ(DrawGame::message({kCursor, 100, 22, 200, 0, row.id, 3}, 13, row.colour)), Lines{});
    EXPECT_EQ(r.v0, kCursor + 3);
  }
}

// A row is given only in substep 9. Modes 0 to 2 give 67, 69 and 71 plus the low 5 bits of the
// byte at 0x09B299AA: 0xF5 & 0x1F = 0x15, so mode 0 gives 88. Modes 3 and 4 give 73 and 74, and
// other modes or substeps give 0.
TEST(TitleMainMenu, OptionsSpriteRowByMode) {
  struct Row {
    u16 substep, mode;
    u32 row;
  };
  const Row rows[] = {{9, 0, 67 + 0x15}, {9, 1, 69 + 0x15}, {9, 2, 71 + 0x15}, {9, 3, 73},
                      {9, 4, 74},        {9, 5, 0},         {9, 6, 0},         {8, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.substep) + " " + std::to_string(row.mode));
    TitleGame g;
    g.load();
    guest_write8(0x09B299AA, 0xF5);  // low 5 bits 0x15
    set_state16(S::substep, row.substep);
    set_state16(S::mode, row.mode);
    EXPECT_EQ(g.run("libtitle.OptionsSpriteRow").v0, row.row);
  }
}

// The kind's low 16 bits decide. 2 calls 0x1F2A8, and 3 or 4 call 0x1FAA8. 6 or 7 moves substep 7
// to 9, but substep 6 stays. Kinds 5 and 0 do nothing.
TEST(TitleMainMenu, OptionsKindStepByKind) {
  struct Row {
    u32 kind;
    u16 substep;
    std::vector<kit::Expected> calls;
    u16 substep_after;
  };
  const Row rows[] = {
      {2, 7, {{off(0x1F2A8), {}, {}}}, 7},     {0x50002, 7, {{off(0x1F2A8), {}, {}}}, 7},
      {3, 7, {{off(0x1FAA8), {}, {}}}, 7},     {4, 7, {{off(0x1FAA8), {}, {}}}, 7},
      {6, 7, {}, 9},                           {7, 7, {}, 9},
      {7, 6, {}, 6},                           {5, 7, {}, 7},
      {0, 7, {}, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.kind) + " " + std::to_string(row.substep));
    TitleGame g;
    g.at(0x1F2A8);
    g.at(0x1FAA8);
    g.load();
    set_state16(S::substep, row.substep);
    g.run("libtitle.OptionsKindStep", {row.kind});
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    EXPECT_EQ(state16(S::substep), row.substep_after);
  }
}

}  // namespace
