// The title's screen machine against the fake game: screen starts and
// requests behind a fade (the fade itself a recorded stand-in), applying the
// requests, the per-frame dispatcher for every screen, the logo and opening
// screens, the language steps and the colour fades, with the memory each
// leaves and the collectors' ranges.
#include "title_game.h"

namespace {

using namespace titletest;
using S = TitleScreenState;

// Module offsets of StartFade and SwitchScreen, used both to hook those calls with g.at and to
// name them with off in the expected call lists.
constexpr u32 kStartFade = 0x49AC, kSwitchScreen = 0x2700;
// Stack pointer at entry to a run. Expected addresses of the callee's locals are derived from it:
// the cursor word at kEntrySp - 4 and the text buffer at kEntrySp - 256.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;

// The whole screen state, for comparisons.
struct Screen {
  // Field order matters: each table row below initialises these ten halfwords positionally, from
  // screen through phase.
  u16 screen, next_screen, step, next_step, substep, next_substep, mode, next_mode, last_step, phase;
  // The defaulted equality lets EXPECT_EQ compare all ten fields at once. Fields outside the
  // struct, such as screen_time and last_screen, are not compared.
  bool operator==(const Screen&) const = default;
};
// Reads each field through state16, so the result reflects guest memory after the run.
Screen screen_state() {
  return {state16(S::screen), state16(S::next_screen), state16(S::step), state16(S::next_step),
          state16(S::substep), state16(S::next_substep), state16(S::mode), state16(S::next_mode),
          state16(S::last_step), state16(S::phase)};
}
// Writes the fields one halfword at a time, so the rest of the state block keeps its previous
// contents.
void set_screen_state(const Screen& s) {
  set_state16(S::screen, s.screen);
  set_state16(S::next_screen, s.next_screen);
  set_state16(S::step, s.step);
  set_state16(S::next_step, s.next_step);
  set_state16(S::substep, s.substep);
  set_state16(S::next_substep, s.next_substep);
  set_state16(S::mode, s.mode);
  set_state16(S::next_mode, s.next_mode);
  set_state16(S::last_step, s.last_step);
  set_state16(S::phase, s.phase);
}

// --- applying the requests ---

TEST(TitleFlow, UpdateFlowAppliesTheRequestsOnlyWhenTheFadeHasEnded) {
  // flags is the title_flags byte before the run and flags_after the byte expected after it.
  // switches says whether SwitchScreen must be called. v0 is the expected result only for rows
  // without a switch.
  struct Row {
    const char* what;
    u8 flags;
    Screen before, after;
    u8 flags_after;
    bool switches;
    u32 v0;  // without a switch
  };
  // In the first row, step 6 with next_step 4094 becomes 7, substep 2 with 4095 stays 2, and mode
  // 1 with next_mode 9 becomes 9. Each next field ends at 4095 and phase at 0. Where nothing
  // switches, v0 is the screen sign-extended, so 0xFFFE gives 0xFFFFFFFE. Applying cleared the low
  // bits of the flags in both applied rows (0x0B to 0x08, 0x01 to 0).
  const Row rows[] = {
      {"phase 2: 4094 adds one, 4095 keeps, a value replaces; no screen pending", 0x0B,
       {7, 4095, 6, 4094, 2, 4095, 1, 9, 0, 2}, {7, 4095, 7, 4095, 2, 4095, 9, 4095, 0, 0}, 0x08, false, 7},
      {"phase 2 with a screen pending: switch with the new step", 0x01,
       {7, 12, 6, 3, 2, 4094, 5, 4094, 0, 2}, {12, 12, 3, 4095, 3, 4095, 6, 4095, 0, 0}, 0x00, true, 0},
      {"phase 1: nothing applied", 0x03,
       {7, 12, 6, 3, 2, 4094, 5, 4094, 0, 1}, {7, 12, 6, 3, 2, 4094, 5, 4094, 0, 1}, 0x03, false, 7},
      {"phase 0: nothing applied", 0x00,
       {0xFFFE, 12, 6, 3, 2, 4094, 5, 4094, 0, 0}, {0xFFFE, 12, 6, 3, 2, 4094, 5, 4094, 0, 0}, 0x00, false,
       0xFFFFFFFE},
      {"the hold bit keeps phase 2 waiting", 0x07,
       {7, 12, 6, 3, 2, 4094, 5, 4094, 0, 2}, {7, 12, 6, 3, 2, 4094, 5, 4094, 0, 2}, 0x07, false, 7},
      {"a screen and step above 0x7FFF reach the switch sign-extended", 0x00,
       {7, 0x8001, 6, 0x9000, 0, 4095, 0, 4095, 0, 2}, {0x8001, 0x8001, 0x9000, 4095, 0, 4095, 0, 4095, 0, 0}, 0x00,
       true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    // A distinctive SwitchScreen result lets the test see that UpdateFlow returns it unchanged.
    g.at(kSwitchScreen).returns(0x5111);
    g.load();
    guest_write8(title_flags, row.flags);
    // A non-zero fade level makes the reset visible: it drops to 0 only when the requests are
    // applied.
    guest_write16(title_fade_level, 9);
    set_screen_state(row.before);
    const kit::Result r = g.run("libtitle.UpdateFlow");
    EXPECT_EQ(screen_state(), row.after);
    EXPECT_EQ(guest_read8(title_flags), row.flags_after);
    // Requests are applied only in phase 2 and only while flag bit 0x04 is clear; the 0x07 row
    // holds.
    const bool applied = row.before.phase == 2 && !(row.flags & 4);
    EXPECT_EQ(guest_read16(title_fade_level), applied ? 0u : 9u);
    if (row.switches) {
      // Casting through int16_t sign-extends, so 0x8001 is expected as 0xFFFF8001 and 0x9000 as
      // 0xFFFF9000 in the (screen, step) arguments.
      const u32 step = static_cast<u32>(static_cast<int16_t>(row.after.step));
      const u32 screen = static_cast<u32>(static_cast<int16_t>(row.after.screen));
      EXPECT_EQ(g.calls_differ({{off(kSwitchScreen), {screen, step}, {}}}), Lines{});
      EXPECT_EQ(r.v0, 0x5111u);
    } else {
      // Without a switch, UpdateFlow makes no call at all.
      EXPECT_TRUE(g.k.calls.empty());
      EXPECT_EQ(r.v0, row.v0);
    }
  }
}

// --- starting screens and fades ---

// StartFade as the game has it: only while phase is 0, then phase 1 and no
// screen request. The requests written after it replace what it wrote.
void game_start_fade(TitleGame& g) {
  g.at(kStartFade).answers([](CpuContext* c) {
    if (state16(S::phase) == 0) {
      set_state16(S::phase, 1);
      set_state16(S::next_screen, 4095);
    }
    // The fixed result 0xFADE lets each caller be checked for passing StartFade's result back as
    // its own.
    c->gpr[R_V0] = 0xFADE;
  });
}

TEST(TitleFlow, FadesAndRequestsCallStartFadeWithOpaqueBlack) {
  struct Row {
    const char* name;
    std::vector<u32> args;
    // Expected arguments: the caller's first argument, then 1, opaque black 0xFF000000, and a
    // duration that is 16 for the "16" variants and otherwise the caller's own value (45, or 20
    // for RequestScreen).
    std::vector<u32> fade;  // StartFade's arguments
    bool requests;
    u16 next_screen, next_step;
  };
  const Row rows[] = {
      {"libtitle.FadeToBlack16", {3}, {3, 1, 0xFF000000, 16}, false, 0, 0},
      {"libtitle.FadeToBlack", {2, 45}, {2, 1, 0xFF000000, 45}, false, 0, 0},
      {"libtitle.RequestScreen16", {1, 12, 4}, {1, 1, 0xFF000000, 16}, true, 12, 4},
      {"libtitle.RequestScreen", {5, 20, 9, 6}, {5, 1, 0xFF000000, 20}, true, 9, 6},
  };
  for (const Row& row : rows) {
    for (u16 phase : {0, 1}) {
      SCOPED_TRACE(std::string(row.name) + " in phase " + std::to_string(phase));
      TitleGame g;
      game_start_fade(g);
      g.load();
      // Every field starts distinct from 4094 and 4095, so any change the call makes shows. Only
      // phase varies, so the guard in game_start_fade fires in phase 0 and not in phase 1.
      set_screen_state({7, 33, 2, 4095, 1, 77, 3, 88, 0, phase});
      const kit::Result r = g.check(row.name, row.args);
      EXPECT_EQ(g.calls_differ({{off(kStartFade), row.fade, {}}}), Lines{});
      EXPECT_EQ(r.v0, 0xFADEu);
      // Only from phase 0 does the fade write 4095 into next_screen; from phase 1 the 33 stays.
      const u16 faded_next = phase == 0 ? 4095 : 33;
      if (row.requests) {
        // The requests are written after the fade: next_screen and next_step take the caller's
        // values, and next_substep and next_mode become 0 in either phase. Phase ends at 1 in both
        // cases.
        EXPECT_EQ(screen_state(), (Screen{7, row.next_screen, 2, row.next_step, 1, 0, 3, 0, 0, 1}));
      } else {
        EXPECT_EQ(screen_state(), (Screen{7, faded_next, 2, 4095, 1, 77, 3, 88, 0, 1}));
      }
    }
  }
}

TEST(TitleFlow, StartScreenAndStartScreenFadedLeaveTheStateAsTyped) {
  TitleGame g;
  game_start_fade(g);
  g.load();
  // Patterning all 36 state bytes means every byte the call writes shows up in r.changed.
  fill_pattern(S::addr, 36);
  guest_write8(title_flags, 0x41);
  kit::Result r = g.check("libtitle.StartScreen", {2, 5});
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
  EXPECT_EQ(guest_read32(S::addr + S::screen_time), 0u);
  EXPECT_EQ(state16(S::screen), 2u);
  EXPECT_EQ(state16(S::next_screen), 3u);
  EXPECT_EQ(state16(S::step), 5u);
  EXPECT_EQ(state16(S::next_step), 0u);
  EXPECT_EQ(state16(S::substep), 0u);
  // All of StartScreen's writes fall in the 14 bytes from offset 4, and it calls nothing.
  EXPECT_EQ(r.changed, (Ranges{{S::addr + 4, 14}}));
  EXPECT_TRUE(g.k.calls.empty());

  fill_pattern(S::addr, 36);
  set_state16(S::phase, 0);
  r = g.check("libtitle.StartScreenFaded", {9, 8});
  // StartScreenFaded always fades with argument 4, opaque black and duration 30.
  EXPECT_EQ(g.calls_differ({{off(kStartFade), {4, 1, 0xFF000000, 30}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0xFADEu);
  // 0x41 becomes 0x49: bit 0x08 is set and the other bits stay.
  EXPECT_EQ(guest_read8(title_flags), 0x49u);
  EXPECT_EQ(guest_read32(S::addr + S::screen_time), 0u);
  EXPECT_EQ(state16(S::screen), 9u);
  EXPECT_EQ(state16(S::next_screen), 4095u);  // the fade's
  EXPECT_EQ(state16(S::step), 8u);
  // 4094 asks UpdateFlow to advance the step by one when the fade ends.
  EXPECT_EQ(state16(S::next_step), 4094u);
  EXPECT_EQ(state16(S::substep), 0u);
  EXPECT_EQ(state16(S::phase), 1u);
}

TEST(TitleFlow, SetFadeModeKeepsTheOtherFlagBits) {
  for (u32 mode : {0u, 1u, 2u, 7u}) {
    TitleGame g;
    g.load();
    // 0xF6 has all bits set except 0x01 and 0x08, so a lost bit or a stray set bit both show.
    guest_write8(title_flags, 0xF6);
    guest_write16(title_fade_level, 0x1234);
    const kit::Result r = g.check("libtitle.SetFadeMode", {mode});
    // Only the low two bits are replaced by the mode's low two bits. Mode 7 gives 0xF7 and mode 0
    // gives 0xF4.
    EXPECT_EQ(guest_read8(title_flags), 0xF4u | (mode & 3));
    EXPECT_EQ(guest_read16(title_fade_level), 0u);
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
  }
}

TEST(TitleFlow, GetPhaseReadsThePhaseHalfword) {
  TitleGame g;
  g.load();
  // On the little-endian guest the phase halfword holds 2 and the halfword above it holds 0xABCD.
  // A result of 2 shows that only the phase halfword is read.
  guest_write32(S::addr + S::phase, 0xABCD0002);
  EXPECT_EQ(g.run("libtitle.GetPhase").v0, 2u);
}

TEST(TitleFlow, RegisterArchiveNeedsABufferAndAPositiveSize) {
  struct Row {
    u32 buffer, size;
    bool registers;
  };
  // The size must be positive as a signed word: 1 is accepted, while 0xFFFFFFF0 and 0x80000000 are
  // negative and rejected. A zero buffer is rejected even with a good size.
  for (const Row& row : {Row{0x09000000, 0x100, true}, Row{0x09000000, 1, true}, Row{0x09000000, 0, false},
                         Row{0x09000000, 0xFFFFFFF0, false}, Row{0x09000000, 0x80000000, false},
                         Row{0, 0x100, false}}) {
    SCOPED_TRACE(row.size);
    TitleGame g;
    g.import(0x4B0DABFA);
    g.load();
    set_state16(S::step, 4);
    // step is preset to 4 so that a success can be seen moving it to 5.
    const kit::Result r = g.check("libtitle.RegisterArchive", {row.buffer, row.size});
    EXPECT_EQ(r.v0, row.registers ? 1u : 0u);
    EXPECT_EQ(state16(S::step), row.registers ? 5u : 4u);
    if (row.registers) {
      // The import receives 0 and the buffer; the size is not passed on.
      EXPECT_EQ(g.calls_differ({{nid(0x4B0DABFA), {0, row.buffer}, {}}}), Lines{});
    } else {
      EXPECT_TRUE(g.k.calls.empty());
    }
  }
}

TEST(TitleFlow, ColourFadeSetUpAndStartAsMemoryImages) {
  TitleGame g;
  g.load();
  constexpr u32 kFade = 0x09B29780, kColour = 0x09B29770;
  guest_write32(kColour, 0x80402010);
  fill_pattern(kFade, 20);
  kit::Result r = g.check("libtitle.StartColourFade", {kFade, kColour, 0xFF000000, 0x12345});
  // The record reads: +0 the colour's address, +4 the colour word copied from it, +8 the target
  // colour, +12 the duration as a halfword (0x12345 keeps 0x2345), then zeros through +17.
  const std::vector<u8> want = {0x70, 0x97, 0xB2, 0x09, 0x10, 0x20, 0x40, 0x80, 0x00, 0x00,
                                0x00, 0xFF, 0x45, 0x23, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<u8>(guest_ptr(kFade), guest_ptr(kFade) + 18), want);
  EXPECT_EQ(r.changed, (Ranges{{kFade, 18}}));
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
  r = g.check("libtitle.ActivateColourFade", {kFade});
  EXPECT_EQ(guest_read16(kFade + 16), 1u);
  // Only one byte counts as changed because the halfword 1 differs from the zero left at +16 in
  // its low byte alone.
  EXPECT_EQ(r.changed, (Ranges{{kFade + 16, 1}}));
  // An odd record address: the store at +14 spans an unaligned word.
  r = g.check("libtitle.StartColourFade", {kFade + 1, kColour, 7, 3});
  EXPECT_EQ(guest_read32(kFade + 1 + 14), 0u);
}

// --- the per-frame dispatcher ---

constexpr u32 kLayer = 0x08A00000;
// Imports called by RunScreen and its post actions. They are recorded by NID, and their meaning is
// not assumed here.
constexpr u32 kNidLayerCursor = 0xDFCA450B, kNidBeginFrame = 0xC62F9EAC, kNidEndState = 0x23E69878,
              kNidDepthOff = 0x33ED567B, kNidTextMode = 0xC9D9E989, kNidStepFade = 0x878EE1D3,
              kNidLayerDone = 0x1EC5342B, kNidFinish = 0xC5BDA06E, kNidHelperList = 0x99D1857C,
              kNidHelperDeck = 0x363D43C5;
constexpr u32 kSetupDrawState = 0x5D70, kLeaveLogoScreen = 0x3760;

// The draw table, by screen.
const std::map<u32, u32> kDraws = {{3, 0x3D44},  {5, 0x73E0},  {6, 0xF8FC},   {8, 0xC73C},  {9, 0x690},
                                   {12, 0x1F6A0}, {13, 0x7EBC}, {14, 0x1A218}, {17, 0x8CC4}, {19, 0xB0CC},
                                   {36, 0x2E70}, {40, 0xB684}};
// Offsets called after the frame by some screens. Hooking them makes their calls appear in the
// record.
const u32 kAfter[] = {0xC984, 0x198F0, 0x1C04, 0x211C, 0x1D68, 0x1F14, 0x2290};

// Each draws(n) moves the draw cursor on by n bytes. LayerDone's fixed result 0x1D0E is what
// RunScreen returns when no post action follows.
void screen_stand_ins(TitleGame& g) {
  g.import(kNidLayerCursor).returns(kLayer);
  g.import(kNidBeginFrame).draws(0x10);
  g.at(kSetupDrawState).draws(0x20);
  g.import(kNidEndState).draws(0x40);
  g.import(kNidDepthOff);
  g.import(kNidTextMode);
  g.import(kNidStepFade);
  g.import(kNidLayerDone).returns(0x1D0E);
  for (u32 n : {kNidFinish, kNidHelperList, kNidHelperDeck}) g.import(n);
  for (const auto& [screen, offset] : kDraws) g.at(offset).draws(0x100);
  g.at(kLeaveLogoScreen).returns(0x1EA7);
  for (u32 o : kAfter) g.at(o);
}

// The calls before the screen's draw call.
std::vector<kit::Expected> frame_start() {
  // Each call receives the cursor the previous one left. BeginFrame moves it 0x10 from kLayer, so
  // the setup gets kLayer + 0x10, and that setup moves it 0x20, so EndState gets kLayer + 0x30.
  return {{nid(kNidLayerCursor), {}, {}},
          {nid(kNidBeginFrame), {kLayer, 23}, {}},
          {off(kSetupDrawState), {kLayer + 0x10, 0}, {}},
          {nid(kNidEndState), {kLayer + 0x30, 0xFFFFFFFF}, {}},
          {nid(kNidDepthOff), {1}, {}},
          {nid(kNidTextMode), {1}, {}}};
}
// 0x10 + 0x20 + 0x40 = 0x70: the cursor after the frame start, where a screen's draw begins.
constexpr u32 kFrameCursor = kLayer + 0x70;

TEST(TitleFlow, RunScreenDrawsEveryScreenThroughItsTableEntry) {
  // Every value 0 to 41 is tried, so screens without a table entry are checked to draw nothing.
  for (u32 screen = 0; screen <= 41; ++screen) {
    SCOPED_TRACE(screen);
    TitleGame g;
    screen_stand_ins(g);
    g.load();
    set_state16(S::last_screen, screen);
    set_state16(S::step, 7);  // no post action of a step
    set_state16(S::substep, 3);
    const kit::Result r = g.run("libtitle.RunScreen");
    std::vector<kit::Expected> want = frame_start();
    u32 cursor = kFrameCursor;
    // Screen 4 calls LeaveLogoScreen in place of a draw, and the cursor stays at kFrameCursor.
    if (screen == 4) {
      want.push_back({off(kLeaveLogoScreen), {}, {}});
    } else if (kDraws.count(screen)) {
      want.push_back({off(kDraws.at(screen)), {cursor}, {}});
      cursor += 0x100;
    }
    // StepFade gets the address of the cursor word in RunScreen's frame rather than its value.
    want.push_back({nid(kNidStepFade), {kEntrySp - 4}, {}});
    want.push_back({nid(kNidLayerDone), {cursor}, {}});
    const std::map<u32, u32> post = {{14, 0x198F0}, {23, 0x1C04}, {24, 0x211C}, {25, 0x1D68}, {26, 0x1F14},
                                     {39, 0x2290}};
    if (post.count(screen)) want.push_back({off(post.at(screen)), {}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    // With a post action the result is what that call left, which these expectations take to be 0.
    EXPECT_EQ(r.v0, post.count(screen) ? 0u : 0x1D0Eu);
  }
}

// The cursor word at entry sp - 4 is what the fade call may move; the final
// call takes the word as the fade left it.
TEST(TitleFlow, RunScreenHandsTheFadeTheCursorWordAndMovesPhaseOneToTwo) {
  struct Row {
    u16 phase;
    u32 fade_answer;
    u16 phase_after;
  };
  // Phase goes from 1 to 2 only when the fade answers exactly 1; answers 0 and 2 leave it at 1.
  // Phases 0 and 2 never change here.
  for (const Row& row : {Row{1, 1, 2}, Row{1, 0, 1}, Row{1, 2, 1}, Row{0, 1, 0}, Row{2, 1, 2}}) {
    SCOPED_TRACE(std::to_string(row.phase) + " " + std::to_string(row.fade_answer));
    TitleGame g;
    screen_stand_ins(g);
    g.import(kNidStepFade).answers([&](CpuContext* c) {
      // Screen 5 draws 0x100, so the word holds kFrameCursor + 0x100 when the fade is called.
      EXPECT_EQ(guest_read32(c->gpr[R_A0]), kFrameCursor + 0x100);
      guest_write32(c->gpr[R_A0], 0x08A0F000);
      c->gpr[R_V0] = row.fade_answer;
    });
    g.load();
    set_state16(S::last_screen, 5);
    set_state16(S::phase, row.phase);
    g.run("libtitle.RunScreen");
    EXPECT_EQ(state16(S::phase), row.phase_after);
    // Index 8: six frame-start calls, the draw, the fade, then LayerDone, which must receive the
    // word the fade wrote.
    EXPECT_EQ(g.k.calls.at(8).target(), nid(kNidLayerDone));
    EXPECT_EQ(g.k.calls.at(8).a[0], 0x08A0F000u);
  }
}

TEST(TitleFlow, RunScreenPostActionsByScreenStepSubstepAndBusyFlag) {
  struct Row {
    const char* what;
    u16 screen, step, substep;
    u8 busy;
    u16 draw_mode;
    std::vector<std::string> after;  // calls after the final one
  };
  const std::string finish = nid(kNidFinish);
  // Screen 0 finishes for step 2 and for 0xFFFF but not for 3, so the step is compared as signed
  // (-1). Screens 5 and 9 need substep 3 as well as their step. Screens 12, 22, 29 and 30 call the
  // list helper only while busy, and screen 21 calls the deck helper. Screen 40 depends on draw
  // mode 1.
  const Row rows[] = {
      {"0, step 2", 0, 2, 0, 0, 0, {finish}},
      {"0, step 3", 0, 3, 0, 0, 0, {}},
      {"0, step 0xFFFF (negative)", 0, 0xFFFF, 0, 0, 0, {finish}},
      {"5, step 5, substep 3", 5, 5, 3, 0, 0, {finish}},
      {"5, step 5, substep 2", 5, 5, 2, 0, 0, {}},
      {"5, step 4, substep 3", 5, 4, 3, 0, 0, {}},
      {"8, step 3, substep 3", 8, 3, 3, 0, 0, {finish}},
      {"8, step 2", 8, 2, 3, 0, 0, {off(0xC984)}},
      {"8, step 9", 8, 9, 3, 0, 0, {}},
      {"9, step 9, substep 3", 9, 9, 3, 0, 0, {finish}},
      {"9, step 5, substep 3", 9, 5, 3, 0, 0, {}},
      {"12 busy", 12, 0, 0, 1, 0, {nid(kNidHelperList)}},
      {"12 idle", 12, 0, 0, 0, 0, {}},
      {"22 busy", 22, 0, 0, 1, 0, {nid(kNidHelperList)}},
      {"29 busy", 29, 0, 0, 1, 0, {nid(kNidHelperList)}},
      {"30 busy", 30, 0, 0, 1, 0, {nid(kNidHelperList)}},
      {"21 busy", 21, 0, 0, 1, 0, {nid(kNidHelperDeck)}},
      {"21 idle", 21, 0, 0, 0, 0, {}},
      {"36, step 4", 36, 4, 3, 0, 0, {finish}},
      {"36, step 1", 36, 1, 0, 0, 0, {finish}},
      {"36, step 5, substep 3", 36, 5, 3, 0, 0, {finish}},
      {"36, step 2", 36, 2, 3, 0, 0, {}},
      {"40, draw mode 1, step 1", 40, 1, 0, 0, 1, {finish}},
      {"40, draw mode 1, step 5", 40, 5, 0, 0, 1, {}},
      {"40, draw mode 0, step 1", 40, 1, 0, 0, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    screen_stand_ins(g);
    g.load();
    set_state16(S::last_screen, row.screen);
    set_state16(S::step, row.step);
    set_state16(S::substep, row.substep);
    guest_write8(title_list_busy, row.busy);
    guest_write16(title_draw_mode, row.draw_mode);
    g.run("libtitle.RunScreen");
    std::vector<std::string> after;
    // Targets are collected only after LayerDone, so frame-start and draw calls are ignored.
    bool past = false;
    for (const kit::Call& c : g.k.calls) {
      if (past) after.push_back(c.target());
      if (c.target() == nid(kNidLayerDone)) past = true;
    }
    EXPECT_EQ(after, row.after);
  }
}

// Screen 36 reads the step again after the finishing call of steps 1 and 4.
TEST(TitleFlow, RunScreenThirtySixReadsTheStepAgain) {
  TitleGame g;
  screen_stand_ins(g);
  // The finish call moves the step to 5. With substep 3, the re-read step matches the step-5 case
  // and finishes a second time.
  g.import(kNidFinish).answers([](CpuContext*) { set_state16(S::step, 5); });
  g.load();
  set_state16(S::last_screen, 36);
  set_state16(S::step, 4);
  set_state16(S::substep, 3);
  g.run("libtitle.RunScreen");
  EXPECT_EQ(g.k.calls.back().target(), nid(kNidFinish));
  EXPECT_EQ(g.k.calls[g.k.calls.size() - 2].target(), nid(kNidFinish));
}

TEST(TitleFlow, SetupDrawStateChainsItsCallsForBothSetUps) {
  for (u32 mode : {0u, 2u}) {
    SCOPED_TRACE(mode);
    TitleGame g;
    const u32 nids[] = {0x1D98951B, 0x399AC68A, 0x42110BF9, 0x4175E3DB, 0xF462EE6E, 0x09794DF0,
                        0xCABEA834, 0xE6E4401F, 0x5CBB9E43, 0x23E69878};
    // Each import advances the cursor by one, so the thirteen calls receive 0x100 through 0x10C in
    // order and the result is 0x10D.
    for (u32 n : nids) g.import(n).draws(1);
    g.load();
    const kit::Result r = g.run("libtitle.SetupDrawState", {0x100, mode});
    // Mode 2 swaps two of the toggles from the off import to the on import and changes the
    // arguments of the next two calls. Mode 0 uses the other setting. The tail is the same for
    // both.
    const bool alt = mode == 2;
    const u32 on = 0x4175E3DB, off_ = 0xF462EE6E;
    EXPECT_EQ(g.calls_differ({{nid(0x1D98951B), {0x100}, {}},
                              {nid(0x399AC68A), {0x101}, {}},
                              {nid(0x42110BF9), {0x102}, {}},
                              {nid(alt ? on : off_), {0x103, 9}, {}},
                              {nid(alt ? on : off_), {0x104, 1}, {}},
                              {nid(0x09794DF0), {0x105, alt ? 4u : 0u, alt ? 0u : 1u}, {}},
                              {nid(0xCABEA834), {0x106, alt ? 0x60000000u : 0xFFFFFFFFu}, {}},
                              {nid(0xE6E4401F), {0x107}, {}},
                              {nid(on), {0x108, 1}, {}},
                              {nid(on), {0x109, 10}, {}},
                              {nid(off_), {0x10A, 4}, {}},
                              {nid(0x5CBB9E43), {0x10B, 0, 2, 3}, {}},
                              {nid(0x23E69878), {0x10C, 0xFFFFFFFF}, {}}}),
              Lines{});
    EXPECT_EQ(r.v0, 0x10Du);
  }
}

// --- logo and opening screens ---

TEST(TitleFlow, LogoStepChoosesByStepThirdsAndDrawsNothingFromStepNine) {
  const u32 by_third[] = {0x4488, 0x45A4, 0x46C0};
  // step / 3 picks the draw: steps 0 to 2 take the first, 3 to 5 the second, 6 to 8 the third.
  // From 9 on nothing is drawn and the cursor comes back unchanged.
  for (u32 step = 0; step <= 11; ++step) {
    SCOPED_TRACE(step);
    TitleGame g;
    g.import(0x942B03D0);
    g.import(0x60B55A50);
    for (u32 o : by_third) g.at(o).draws(0x30);
    g.load();
    set_state16(S::step, step);
    const kit::Result r = g.run("libtitle.LogoStep", {0x08A00100});
    std::vector<kit::Expected> want = {{nid(0x942B03D0), {32, 32}, {}}, {nid(0x60B55A50), {0xFFFFFFFF}, {}}};
    if (step <= 8) want.push_back({off(by_third[step / 3]), {0x08A00100}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    // A draw advances the cursor by 0x30, from 0x08A00100 to 0x08A00130.
    EXPECT_EQ(r.v0, step <= 8 ? 0x08A00130u : 0x08A00100u);
  }
}

TEST(TitleFlow, EnterLogoScreenTakesTheLogoBlockAndWaitsForTheLoad) {
  TitleGame g;
  g.import(0x41AABF28).returns(0x09100000);
  g.import(0x70CB33BE);
  // The poll answers 0, 0, then 1: three polls, with the call between them made twice.
  g.import(0xDCA0DCE1).then(0).then(0).returns(1);
  g.import(0xF1BC43DB);
  g.import(0x50EA4D71).returns(0x77);
  g.load();
  fill_pattern(S::addr, 36);
  guest_write32(title_heap, 0x4EA9);
  const kit::Result r = g.run("libtitle.EnterLogoScreen", {4});
  // The block of 0x500000 bytes is taken from the heap in title_heap, and the final call receives
  // the same block and size. Its result 0x77 is returned.
  EXPECT_EQ(g.calls_differ({{nid(0x41AABF28), {0x4EA9, 0x500000}, {}},
                            {nid(0x70CB33BE), {0, 1}, {}},
                            {nid(0xDCA0DCE1), poisoned(2), {}},
                            {nid(0xF1BC43DB), poisoned(3), {}},
                            {nid(0xDCA0DCE1), poisoned(4), {}},
                            {nid(0xF1BC43DB), poisoned(5), {}},
                            {nid(0xDCA0DCE1), poisoned(6), {}},
                            {nid(0x50EA4D71), {0x09100000, 0x500000}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x77u);
  EXPECT_EQ(guest_read32(title_logo_buffer), 0x09100000u);
  // The screen comes from the argument, while step, next_step, substep and screen_time are zeroed.
  EXPECT_EQ(state16(S::screen), 4u);
  EXPECT_EQ(state16(S::step), 0u);
  EXPECT_EQ(state16(S::next_step), 0u);
  EXPECT_EQ(state16(S::substep), 0u);
  EXPECT_EQ(guest_read32(S::addr + S::screen_time), 0u);
}

TEST(TitleFlow, LeaveLogoScreenClearsVideoMemoryThroughTheGameAndFreesTheBlock) {
  for (u32 language : {3u, 0u}) {
    SCOPED_TRACE(language);
    TitleGame g;
    // The language answer picks the text table: 3 selects one module address and 0 the other.
    g.import(0x31454993).returns(language);
    for (u32 n : {0x68728B41u, 0xB48A11FBu, 0x10F3BB61u, 0x50EA4D71u, 0x20E340D9u}) g.import(n);
    g.import(0x245526EE).returns(0x600D);
    g.k.import(g.m, 0xE47E40E4, "sceGeEdramGetAddr").returns(0x04000000);
    g.load();
    guest_write32(title_heap, 0x4EA9);
    guest_write32(title_logo_buffer, 0x09100000);
    guest_write8(title_flags, 0x01);
    guest_write32(0x04000000, 0x12345678);
    const kit::Result r = g.run("libtitle.LeaveLogoScreen");
    // The text buffer lies 256 bytes below the entry stack pointer.
    const u32 texts = kEntrySp - 256;
    // The clear receives the address sceGeEdramGetAddr returned, 0 and 0x110000. The logo block is
    // then freed back to title_heap.
    EXPECT_EQ(g.calls_differ({{nid(0x31454993), {}, {}},
                              {nid(0x68728B41), {texts, 3, g.mod(language == 3 ? 0x2AA10 : 0x2A9FC)}, {}},
                              {nid(0xB48A11FB), {texts, 3, 64}, {}},
                              {"import sceGeEdramGetAddr (nid e47e40e4)", {}, {}},
                              {nid(0x10F3BB61), {0x04000000, 0, 0x110000}, {}},
                              {nid(0x50EA4D71), {0, 0}, {}},
                              {nid(0x20E340D9), {0x4EA9, 0x09100000}, {}},
                              {nid(0x245526EE), poisoned(7), {}}}),
              Lines{});
    EXPECT_EQ(guest_read32(0x04000000), 0x12345678u);  // the fill is the game's
    EXPECT_EQ(r.v0, 0x600Du);
    // 0x01 becomes 0x09 (bit 0x08 set), and the step moves to 1.
    EXPECT_EQ(guest_read8(title_flags), 0x09u);
    EXPECT_EQ(state16(S::step), 1u);
  }
}

TEST(TitleFlow, RunScreenLeavesTheLogoScreenOnEveryFrameOfScreenFour) {
  TitleGame g;
  screen_stand_ins(g);
  g.load();
  set_state16(S::last_screen, 4);
  // The record is cleared per run. The one leave in the last frame therefore shows that
  // LeaveLogoScreen is called again on every frame of screen 4.
  for (int frame = 0; frame < 3; ++frame) g.run("libtitle.RunScreen");
  EXPECT_EQ(g.k.calls.size(), 9u);  // calls of the last frame
  int leaves = 0;
  for (const kit::Call& c : g.k.calls) leaves += c.target() == off(kLeaveLogoScreen);
  EXPECT_EQ(leaves, 1);
}

TEST(TitleFlow, IntroStepLoadsAtZeroWaitsAtOneSwitchesAtTwo) {
  struct Row {
    u16 step;
    std::vector<kit::Expected> calls;
    u16 step_after, last_step;
  };
  const Row rows[] = {
      {0,
       {{nid(0x13A4081A), {1}, {}}, {off(0x6A84), {0}, {}}, {off(0x3EF0), {}, {}}},
       1, 1},
      {1, {}, 1, 1},
      {2, {{nid(0x13A4081A), {0}, {}}, {off(kSwitchScreen), {0xFFFFFFFE, 7}, {}}}, 2, 2},
      {5, {}, 5, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.step);
    TitleGame g;
    g.import(0x13A4081A).returns(0x13);
    g.at(0x6A84);
    g.at(0x3EF0).returns(0x3E);
    g.at(kSwitchScreen).returns(0x51);
    g.load();
    set_state16(S::step, row.step);
    set_state16(S::next_screen, 0xFFFE);
    set_state16(S::next_step, 7);
    const kit::Result r = g.run("libtitle.IntroStep");
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    EXPECT_EQ(state16(S::step), row.step_after);
    EXPECT_EQ(state16(S::last_step), row.last_step);
    // Where nothing is called, v0 is left at kit::kV0Sentinel.
    const u32 v0 = row.step == 0 ? 0x3Eu : row.step == 2 ? 0x51u : kit::kV0Sentinel;
    EXPECT_EQ(r.v0, v0);
  }
}

TEST(TitleFlow, TitleStepAndTitleDrawByDrawMode) {
  struct Row {
    u16 mode;
    std::string call;  // empty: none
  };
  // Draw modes 1 to 3 each call their own routine. Mode 0 calls nothing, sets the mode to 1 and
  // resets the step to 0. Mode 4 does nothing.
  for (const Row& row : {Row{0, ""}, Row{1, off(0xB6F0)}, Row{2, off(0xB814)}, Row{3, off(0xADE8)}, Row{4, ""}}) {
    SCOPED_TRACE(row.mode);
    TitleGame g;
    for (u32 o : {0xB6F0u, 0xB814u, 0xADE8u}) g.at(o).returns(o);
    g.at(0xB0CC).draws(8);
    g.load();
    guest_write16(title_draw_mode, row.mode);
    set_state16(S::step, 6);
    kit::Result r = g.run("libtitle.TitleStep");
    EXPECT_EQ(g.k.calls.size(), row.call.empty() ? 0u : 1u);
    if (!row.call.empty()) {
      EXPECT_EQ(g.k.calls[0].target(), row.call);
    }
    EXPECT_EQ(guest_read16(title_draw_mode), row.mode == 0 ? 1u : row.mode);
    EXPECT_EQ(state16(S::step), row.mode == 0 ? 0u : 6u);
    // The mode is restored because TitleStep may have changed it. TitleDraw draws 8 bytes only in
    // mode 3.
    guest_write16(title_draw_mode, row.mode);
    r = g.run("libtitle.TitleDraw", {0x08A00000});
    EXPECT_EQ(r.v0, row.mode == 3 ? 0x08A00008u : 0x08A00000u);
  }
}

TEST(TitleFlow, WaitLoadsAndPlayWaitsUntilBothCountsAreZero) {
  for (u32 skip : {0u, 1u}) {
    SCOPED_TRACE(skip);
    TitleGame g;
    g.import(0x6DD74ECC);
    // The two counts are summed on each poll: 1 + 0 waits, with one call between the polls, and
    // the second poll's sum wraps to 0 and ends the wait.
    g.import(0x06A1D1D8).then(1).then(0xFFFFFFFF).returns(0);
    g.import(0x04E1CB0F).then(0).then(1).returns(0);
    g.import(0xF1BC43DB);
    g.import(0x74CA1190);
    g.import(0xC859D5FE).returns(0x5D);
    g.load();
    const kit::Result r = g.run("libtitle.WaitLoadsAndPlay", {skip});
    // 1 + 0 waits; 0xFFFFFFFF + 1 wraps to 0 and ends the wait.
    std::vector<kit::Expected> want = {{nid(0x6DD74ECC), {skip}, {}},
                                       {nid(0x06A1D1D8), poisoned(1), {}},
                                       {nid(0x04E1CB0F), poisoned(2), {}},
                                       {nid(0xF1BC43DB), poisoned(3), {}},
                                       {nid(0x06A1D1D8), poisoned(4), {}},
                                       {nid(0x04E1CB0F), poisoned(5), {}},
                                       {nid(0x74CA1190), poisoned(6), {}},
                                       {nid(0xC859D5FE), {330}, {}}};
    // Only without skip do the two further calls with 327 and 337 follow. The result is always
    // that of the last call.
    if (!skip) {
      want.push_back({nid(0xC859D5FE), {327}, {}});
      want.push_back({nid(0xC859D5FE), {337}, {}});
    }
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, 0x5Du);
  }
}

}  // namespace
