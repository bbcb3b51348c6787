// The field's overlays against the fake game: the dialog's message branches
// and the list's end as a table, the panel by state, the banner's step counts
// and colour calls, the centred texts, the screen fade's fifteen frames and
// its two ways of drawing, the ambient volume by distance, and the two sprite
// quads with their ninth argument on the stack.
#include <cmath>
#include <limits>

#include "field_game.h"

namespace {

using namespace fieldtest;

// The draw tests bracket every overlay draw with these two imports: the cursor import opens a
// layer, and the layer-done import receives the cursor after it has been advanced once per drawing
// call.
constexpr u32 kNidCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B;
// The screen fade's picture path and the sprite quads use these four imports; each is set to
// `draws(1)`, so each call adds one step to the expected cursor.
constexpr u32 kNidColour = 0xCABEA834, kNidTexture = 0x9EA6989A, kNidScale = 0x8EA6B1E7, kNidRect = 0xFDD168CA;
// The cursor import returns this value in most draw tests, and the expected drawing arguments
// count up from it.
constexpr u32 kH = 0x08A00000;

u32 word(u32 addr) { return guest_read32(addr); }

// --- dialog ---

TEST(FieldOverlaysDialog, MessageBranchesAndTheListEnd) {
  // These are the dialog's game functions. Whatever kDone answers decides between the list path,
  // the message path and the hand-over path.
  constexpr u32 kDone = 0x130A8, kShowList = 0x1319C, kOpen = 0x1320C, kChoice = 0x131BC, kStep = 0x141A4;
  // Each row is one dialog update. The first group of fields sets up the record and the answers,
  // and the rest are the calls and the record words expected afterwards.
  struct Row {
    const char* what;
    u32 state, handed_over, has_list;
    u32 done;                  // 0x130A8
    bool done_hands_over;      // 0x130A8 sets +0x10 itself
    std::vector<u32> open;     // 0x1320C, in call order
    u32 choice_shown;          // 0x131BC
    u32 list;                  // the list's poll
    // These are the expected call targets, in order, as `target()` names them.
    Lines calls;
    // This says whether the dialog's active word at +0x00 is cleared by the update.
    bool ended;
    u32 next_state, next_handed_over;
    u32 dialog_choice;         // 0x55: untouched
  };
  // For example, in "message running, choice shown" kDone answers 0, kChoice answers 1 and kOpen
  // answers 0. So kStep runs and dialog_choice takes 7, the value seeded at +0x14. With no choice
  // but the window open, it takes 0xFFFFFFFF instead.
  const Row rows[] = {
      {"message done, a list follows", 1, 0, 1, 1, false, {}, 0, 0, {off(kDone), off(kShowList)}, false, 1, 1, 0x55},
      {"message done, no list: the end", 1, 0, 0, 1, false, {}, 0, 0, {off(kDone)}, true, 0, 0, 0x55},
      {"message running, choice shown", 1, 0, 0, 0, false, {0}, 1, 0,
       {off(kDone), off(kChoice), off(kOpen), off(kStep)}, false, 1, 0, 7},
      {"message running, no choice, window open", 1, 0, 0, 0, false, {1}, 0, 0,
       {off(kDone), off(kChoice), off(kOpen)}, false, 1, 0, 0xFFFFFFFF},
      {"handed over during the done test, window closed", 1, 0, 0, 0, true, {0}, 0, 0, {off(kDone), off(kOpen)}, true,
       0, 1, 0x55},
      {"handed over during the done test, window open", 1, 0, 0, 0, true, {1, 0}, 1, 0,
       {off(kDone), off(kOpen), off(kChoice), off(kOpen), off(kStep)}, false, 1, 1, 7},
      {"handed over, window closed: the end", 1, 1, 1, 0, false, {0}, 0, 0, {off(kOpen)}, true, 0, 1, 0x55},
      {"handed over, window open", 1, 1, 1, 0, false, {1, 1}, 0, 0, {off(kOpen), off(kChoice), off(kOpen)}, false, 1, 1,
       0xFFFFFFFF},
      {"list still open", 2, 0, 0, 0, false, {}, 0, 0xFFFFFFFF, {nid(0x39ADDA9F)}, false, 2, 0, 0x55},
      {"list closed on row 3", 2, 0, 0, 0, false, {}, 0, 3, {nid(0x39ADDA9F), nid(0xE1139F1A)}, false, 0, 0, 0x55},
      {"idle", 0, 0, 0, 0, false, {}, 0, 0, {}, false, 0, 0, 0x55},
      {"another state", 5, 0, 0, 0, false, {}, 0, 0, {}, false, 5, 0, 0x55},
  };
  // Each row gets its own FieldGame, so no calls, queued answers or record words carry over from
  // another row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    const u32 d = g.rec<FieldDialog>();
    // In these rows kDone writes 1 to +0x10 itself and returns 0. The expected calls and
    // next_handed_over hold only if the update reads +0x10 again after that call.
    if (row.done_hands_over)
      g.at(kDone).answers([d](CpuContext* c) {
        guest_write32(d + 0x10, 1);
        c->gpr[R_V0] = 0;
      });
    else
      g.at(kDone).returns(row.done);
    // The kOpen answers are queued in call order. Rows with two entries expect kOpen to be called
    // twice.
    for (u32 v : row.open) g.at(kOpen).then(v);
    g.at(kChoice).returns(row.choice_shown);
    for (u32 o : {kShowList, kStep}) g.at(o);
    // The list poll answers row.list, and 0xFFFFFFFF means the list is still open.
    g.import(0x39ADDA9F).returns(row.list);
    g.import(0xE1139F1A);
    g.load();
    // This seeds the dialog record. 7 at +0x14 is the value copied into dialog_choice, and 0xEE at
    // +0x150 is overwritten only when a list ends.
    const u32 fields[][2] = {{0x00, 1}, {0x04, 1}, {0x08, row.state}, {0x0C, row.has_list}, {0x10, row.handed_over},
                             {0x14, 7}, {0x150, 0xEE}};
    for (const auto& f : fields) guest_write32(d + f[0], f[1]);
    // 0x55 marks dialog_choice as untouched, so rows that leave it alone can be told apart from
    // rows that write it.
    guest_write32(g.rec<FieldState>(FieldState::dialog_choice), 0x55);
    g.run("libfield.UpdateDialog");
    std::vector<std::string> got;
    for (const kit::Call& c : g.k.calls) got.push_back(c.target());
    EXPECT_EQ(got, row.calls);
    EXPECT_EQ(word(d + 0x00), row.ended ? 0u : 1u);
    EXPECT_EQ(word(d + 0x08), row.next_state);
    EXPECT_EQ(word(d + 0x10), row.next_handed_over);
    EXPECT_EQ(word(g.rec<FieldState>(FieldState::dialog_choice)), row.dialog_choice);
    // A list ends in state 2 when the poll answers anything but 0xFFFFFFFF. For "list closed on
    // row 3", +0x04 becomes 0, +0x150 becomes 3 and the state becomes 0.
    const bool list_end = row.state == 2 && row.list != 0xFFFFFFFF;
    EXPECT_EQ(word(d + 0x04), list_end ? 0u : 1u);
    EXPECT_EQ(word(d + 0x150), list_end ? row.list : 0xEEu);
    if (row.state == 2) {
      // Both list imports must receive the same first argument, which is the module base plus
      // 0x7CF3A8.
      for (const kit::Call& c : g.k.calls) EXPECT_EQ(c.a[0], g.base + 0x7CF3A8);
    }
  }
}

// Only states 1 and 2 draw, each through its own game function. In state 0 the layer-done import
// gets kH unchanged, because nothing was drawn between the two bracketing calls.
TEST(FieldOverlaysDialog, DrawByState) {
  for (u32 state : {0u, 1u, 2u}) {
    SCOPED_TRACE(state);
    FieldGame g;
    g.import(kNidCursor).returns(kH);
    g.import(kNidLayerDone);
    g.at(0x13FE4).draws(1);
    g.at(0x13FEC).draws(2);
    g.load();
    guest_write32(g.rec<FieldDialog>(0x08), state);
    g.run("libfield.DrawDialog");
    // Each expectation holds a target, its integer arguments and its float arguments. Here the
    // cursor import is asked for layer 3.
    std::vector<kit::Expected> want = {{nid(kNidCursor), {3}, {}}};
    if (state == 1) want.push_back({off(0x13FE4), {kH}, {}});
    if (state == 2) want.push_back({off(0x13FEC), {kH}, {}});
    want.push_back({nid(kNidLayerDone), {kH + state}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
  }
}

// --- panel ---

TEST(FieldOverlaysPanel, StepsByStateAndDone) {
  // For each state and close flag, a row gives the calls expected from update and draw, the
  // PanelDone result and the state left at +0x10C.
  struct Row {
    u32 state, may_close;
    Lines update, draw;
    u32 done, state_after;
  };
  // State 1 reports done without looking at the flag. State 2 is done only when +0x04 is set, and
  // then resets to 0. States 0 and 3 call nothing.
  const Row rows[] = {
      {0, 1, {}, {}, 1, 0},
      {1, 0, {off(0x22F70)}, {off(0x22FB0)}, 1, 1},  // state 1: done, and left alone
      {2, 0, {off(0x230F4)}, {off(0x234CC)}, 0, 2},
      {2, 1, {off(0x230F4)}, {off(0x234CC)}, 1, 0},
      {3, 0, {}, {}, 1, 3},
  };
  for (const Row& row : rows) {
    // The trace label is ten times the state plus the flag, so 21 means state 2 with closing
    // allowed.
    SCOPED_TRACE(row.state * 10 + row.may_close);
    FieldGame g;
    for (u32 o : {0x22F70u, 0x230F4u, 0x22FB0u, 0x234CCu}) g.at(o);
    g.load();
    guest_write32(g.rec<FieldPanel>(0x10C), row.state);
    guest_write32(g.rec<FieldPanel>(0x04), row.may_close);
    // Update and draw run on the same game, and each run's calls are compared on their own.
    for (const char* name : {"libfield.UpdatePanel", "libfield.DrawPanel"}) {
      g.run(name);
      std::vector<std::string> got;
      for (const kit::Call& c : g.k.calls) got.push_back(c.target());
      EXPECT_EQ(got, std::string(name) == "libfield.UpdatePanel" ? row.update : row.draw) << name;
    }
    // PanelDone runs after both update and draw, so state_after is the state left by all three
    // calls.
    EXPECT_EQ(g.run("libfield.PanelDone").v0, row.done);
    EXPECT_EQ(word(g.rec<FieldPanel>(0x10C)), row.state_after);
  }
}

TEST(FieldOverlaysPanel, PrepareLooksTheSpritesUp) {
  FieldGame g;
  // This answers 0x5100 plus the requested index, so every stored word shows which index produced
  // it. For example, index 10 gives 0x510A.
  g.at(0x8150).answers([](CpuContext* c) { c->gpr[R_V0] = 0x5100 + c->gpr[R_A0]; });
  g.at(0x7F64).returns(0x9001);
  g.import(0x3765ED01).returns(0x3765);
  g.import(0x1CC5878C);
  g.load();
  // The nine slots are filled with a pattern first, so the zero entries expected below must be
  // written by PreparePanel.
  fill_pattern(g.rec<FieldPanel>(0x170), 36);
  const kit::Result r = g.run("libfield.PreparePanel");
  const u32 set = g.base + 0x7D2B40;
  EXPECT_EQ(g.calls_differ({{off(0x8150), {9}, {}},
                            {nid(0x3765ED01), {0x5109}, {}},
                            {off(0x8150), {10}, {}},
                            {off(0x8150), {11}, {}},
                            {off(0x8150), {15}, {}},
                            {off(0x8150), {16}, {}},
                            {off(0x8150), {17}, {}},
                            {off(0x7F64), {0}, {}},
                            {nid(0x1CC5878C), {set}, {}}}),
            Lines{});
  EXPECT_EQ(word(g.rec<FieldPanel>(0x110)), 0x3765u);
  // Slots 2, 6 and 8 are zero, and slot 7 holds the 0x9001 from 0x7F64. Index 9's 0x5109 goes to
  // 0x3765ED01 instead of the set, and that import's answer is stored at +0x110.
  const u32 want[9] = {0x510A, 0x510B, 0, 0x510F, 0x5110, 0x5111, 0, 0x9001, 0};
  for (u32 i = 0; i < 9; ++i) EXPECT_EQ(word(set + 4 * i), want[i]) << i;
  // Only two bytes at +0x110 and the 36 bytes of the set may change.
  EXPECT_EQ(r.changed, (Ranges{{g.rec<FieldPanel>(0x110), 2}, {set, 36}}));
}

// --- banner ---

TEST(FieldOverlaysBanner, ThirtyOneStepsShownThenThirtyOfColoursAndTheEnd) {
  FieldGame g;
  u32 blends = 0;
  // Each 0x91B8 call returns 0xC0000000 combined with its call number. At colour step k the three
  // results are therefore 3k, 3k+1 and 3k+2.
  g.at(0x91B8).answers([&](CpuContext* c) { c->gpr[R_V0] = 0xC0000000 | blends++; });
  g.load();
  const u32 b = g.rec<FieldBanner>();
  guest_write32(b, 1);
  int steps = 0;
  // The 100-step cap stops a banner that never leaves state 1 from hanging the test. The shown
  // phase takes 31 updates, makes no calls and leaves the counter at 0.
  while (word(b) == 1 && steps < 100) {
    g.run("libfield.UpdateBanner");
    ++steps;
    EXPECT_TRUE(g.k.calls.empty());
  }
  EXPECT_EQ(steps, 31);
  EXPECT_EQ(word(b + 0x10), 0u);
  u32 k = 0;
  // Of the 31 updates in state 2, the first 30 each make three colour calls and bump the counter.
  // The 31st, k == 30, calls nothing and ends the banner with state 0 and counter 0.
  for (; word(b) == 2 && k < 100; ++k) {
    g.run("libfield.UpdateBanner");
    if (k == 30) {
      EXPECT_TRUE(g.k.calls.empty());
      continue;
    }
    // The blend factor is the step over 30, so k = 15 gives 0.5 and the last colour step gives
    // 29/30.
    const float x = static_cast<float>(k) / 30.0f;
    EXPECT_EQ(g.calls_differ({{off(0x91B8), {0xFF000000, 0}, {x}},
                              {off(0x91B8), {0xFF000000, 0}, {x}},
                              {off(0x91B8), {0xFFFFFFFF, 0x00FFFFFF}, {x}}}),
              Lines{})
        << k;
    EXPECT_EQ(word(b + 0x10), k + 1);
    EXPECT_EQ(word(b + 0x04), 0xC0000000 | (3 * k));
    EXPECT_EQ(word(b + 0x08), 0xC0000000 | (3 * k + 1));
    EXPECT_EQ(word(b + 0x0C), 0xC0000000 | (3 * k + 2));
  }
  EXPECT_EQ(k, 31u);
  EXPECT_EQ(word(b), 0u);
  EXPECT_EQ(word(b + 0x10), 0u);
  // BannerDone answers 1 once the state is 0, and 0 while it is still 2.
  EXPECT_EQ(g.run("libfield.BannerDone").v0, 1u);
  guest_write32(b, 2);
  EXPECT_EQ(g.run("libfield.BannerDone").v0, 0u);
}

TEST(FieldOverlaysBanner, DrawCentresTheTitleAndTheSecondLine) {
  // A second line of -1 means none is drawn. With 9, the text from 0x8150(7) is formatted with 9
  // and centred below the title.
  for (s32 second : {9, -1}) {
    SCOPED_TRACE(second);
    FieldGame g;
    // The cursor answers its layer shifted into the top byte, so layer 4 gives l4.
    g.import(kNidCursor).answers([](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A0] << 24; });
    g.at(0x1503C).draws(1);
    g.at(0x244BC).draws(1);
    g.at(0x8150).returns(0x8777);
    g.import(0xE58C0FDC).returns(0x08D00900);
    // The width import answers the width in its upper bits. The title measures 200 and is drawn at
    // x 240 - 100 = 140. The second line measures 101 and lands at 189.
    g.import(0x66F8E113).answers([](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A0] == 0x08D00900 ? 101 << 6 : 200 << 6 | 40; });
    for (u32 n : {kNidLayerDone, 0xC9D9E989u, 0x942B03D0u, 0xC792FA38u}) g.import(n);
    g.import(0x31454993).returns(0);
    g.load();
    const u32 b = g.rec<FieldBanner>();
    guest_write32(b, 1);
    // +0x04 is the colour of the first filled rectangle. +0x0C and +0x08 are passed to each text
    // call in that order.
    guest_write32(b + 0x04, 0x80000000);
    guest_write32(b + 0x08, 0xFF0000AA);
    guest_write32(b + 0x0C, 0xFFBB0000);
    guest_write32(b + 0x94, static_cast<u32>(second));
    g.run("libfield.DrawBanner");
    const u32 l4 = 4u << 24;
    std::vector<kit::Expected> want = {
        {nid(kNidCursor), {4}, {}},
        {off(0x1503C), {l4, 0, 0x80000000}, {}},
        {nid(kNidLayerDone), {l4 + 1}, {}},
        {nid(kNidCursor), {4}, {}},
        {nid(0xC9D9E989), {0}, {}},
        {nid(0x942B03D0), {22, 22}, {}},
        {nid(0xC792FA38), {0}, {}},
        {nid(0x66F8E113), {g.base + 0x7D3784}, {}},
        {off(0x244BC), {l4, g.base + 0x7D3784, 22, 140, 110, 0xFFBB0000, 0xFF0000AA}, {}},  // 200 px wide
        {nid(0x942B03D0), {15, 15}, {}},
        {nid(0x31454993), {}, {}},
        {nid(0xC792FA38), {1}, {}},
    };
    // After the second cursor call the title text advances the cursor to l4+1. A second line moves
    // it to l4+2 before the layer ends.
    u32 c = l4 + 1;
    if (second >= 0) {
      want.push_back({off(0x8150), {7}, {}});
      want.push_back({nid(0xE58C0FDC), {0x8777, 9}, {}});
      want.push_back({nid(0x66F8E113), {0x08D00900}, {}});
      want.push_back({off(0x244BC), {c++, 0x08D00900, 15, 189, 150, 0xFFBB0000, 0xFF0000AA}, {}});  // 240 - 50.5
    }
    want.push_back({nid(kNidLayerDone), {c}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
  }
  // A banner left in state 0 draws nothing, not even the cursor call.
  FieldGame g;
  g.load();
  g.run("libfield.DrawBanner");
  EXPECT_TRUE(g.k.calls.empty());
}

// --- screen fade ---

TEST(FieldOverlaysScreenFade, FifteenFramesEachWay) {
  struct Row {
    const char* what;
    u32 state, plain;
    bool finishing;
    u32 end_state, end_counter;
  };
  // Fade-out (state 3) ends in state 0 with the counter at 15, and only the picture variant makes
  // the finishing call on frame 15. Fade-in (state 1) ends in state 2 with the counter at 0.
  const Row rows[] = {
      {"fade-out over the picture", 3, 0, true, 0, 15},
      {"fade-out in a plain colour: no finishing call", 3, 1, false, 0, 15},
      {"fade-in", 1, 0, false, 2, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    g.at(0x273CC);
    g.at(0x87D4);
    g.load();
    const u32 f = g.rec<FieldScreenFade>();
    guest_write32(f, 1);
    guest_write32(f + 0x04, row.state);
    guest_write32(f + 0x14, row.plain);
    for (u32 frame = 1; frame <= 15; ++frame) {
      g.run("libfield.UpdateScreenFade");
      // Every frame calls 0x273CC, with 1 during a fade-in and 0 during a fade-out.
      std::vector<kit::Expected> want = {{off(0x273CC), {row.state == 1 ? 1u : 0u}, {}}};
      if (frame == 15 && row.finishing) want.push_back({off(0x87D4), {}, {}});
      EXPECT_EQ(g.calls_differ(want), Lines{}) << frame;
      EXPECT_EQ(word(f + 0x04), frame < 15 ? row.state : row.end_state) << frame;
      // The active word stays 1 through frame 14 and clears on frame 15.
      EXPECT_EQ(word(f), frame < 15 ? 1u : 0u);
    }
    EXPECT_EQ(word(f + 0x0C), row.end_counter);
    // Once the fade has ended, another update calls nothing.
    g.run("libfield.UpdateScreenFade");
    EXPECT_TRUE(g.k.calls.empty());
  }
}

// The plain path draws one rectangle, keeping only the alpha byte of +0x10, so 0x7F102030 becomes
// 0x7F000000. The picture path draws textured strips across the screen.
TEST(FieldOverlaysScreenFade, DrawPlainOrPicture) {
  for (u32 plain : {0u, 1u}) {
    SCOPED_TRACE(plain);
    FieldGame g;
    g.import(kNidCursor).returns(kH);
    for (u32 n : {kNidColour, kNidTexture, kNidScale, kNidRect, 0x4175E3DBu}) g.import(n).draws(1);
    g.at(0x1503C).draws(1);
    g.import(kNidLayerDone);
    g.load();
    const u32 f = g.rec<FieldScreenFade>();
    guest_write32(f + 0x04, 2);
    guest_write32(f + 0x08, 0x5EE);
    guest_write32(f + 0x10, 0x7F102030);
    guest_write32(f + 0x14, plain);
    g.run("libfield.DrawScreenFade");
    std::vector<kit::Expected> want = {{nid(kNidCursor), {3}, {}}};
    u32 c = kH;
    if (plain) {
      want.push_back({off(0x1503C), {c++, 0, 0x7F000000}, {}});
    } else {
      want.push_back({nid(kNidColour), {c++, 0x7F102030}, {}});
      want.push_back({nid(kNidTexture), {c++, 0x5EE}, {}});
      want.push_back({nid(kNidScale), {c++, 64, 256, 64, 256}, {}});
      // Seven 64-wide strips at x 0 to 384 are followed by a 32-wide strip at 448. Two 16-wide
      // strips at 480 and 496 then take a ninth argument of 3, and the last call receives state 2.
      for (u32 x = 0; x <= 384; x += 64) want.push_back({nid(kNidRect), {c++, x, 0, 0, x}, {}});
      want.push_back({nid(kNidScale), {c++, 32, 256, 32, 256}, {}});
      want.push_back({nid(kNidRect), {c++, 448, 0, 0, 448}, {}});
      want.push_back({nid(kNidScale), {c++, 16, 256, 256, 16}, {}});
      want.push_back({nid(kNidRect), {c++, 0, 256, 0, 480, 0, 0, 3}, {}});
      want.push_back({nid(kNidScale), {c++, 16, 256, 256, 16}, {}});
      want.push_back({nid(kNidRect), {c++, 256, 256, 0, 496, 0, 0, 3}, {}});
      want.push_back({nid(0x4175E3DB), {c++, 2}, {}});
    }
    want.push_back({nid(kNidLayerDone), {c}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    // With state 0 the draw makes no calls.
    guest_write32(f + 0x04, 0);
    g.run("libfield.DrawScreenFade");
    EXPECT_TRUE(g.k.calls.empty());
  }
}

// --- ambient sound ---

TEST(FieldOverlaysAmbient, VolumeByDistanceOnMap29Only) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char* what;
    s32 map;
    float x, z;
    s32 volume;  // -1: no volume call
  };
  // The volume is 18 minus the distance from (15.75, 9.75), times 7.0555553, truncated and clamped
  // at 0. A NaN position gives 127, and only map 29 plays.
  const Row rows[] = {
      {"at the point: 18 x 7.0555553 is 127", 29, 15.75f, 9.75f, 127},
      {"9 away: 63.5 toward zero", 29, 15.75f, 18.75f, 63},
      {"18 away: 0", 29, 33.75f, 9.75f, 0},
      {"farther: clamped to 0", 29, 115.75f, 9.75f, 0},
      {"NaN: 127", 29, nan, 9.75f, 127},
      {"another map", 28, 15.75f, 9.75f, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    // This fills the position buffer at a0 with x, -3.0 and z. The y value takes no part in the
    // distance.
    g.at(0x7198).answers([&](CpuContext* c) {
      guest_write_float(c->gpr[R_A0], row.x);
      guest_write_float(c->gpr[R_A0] + 4, -3.0f);
      guest_write_float(c->gpr[R_A0] + 8, row.z);
    });
    // The square root import reads f12 and answers in f0. The expectation checks that f12 is dx² +
    // dz².
    g.import(0x8D0CE141).answers([](CpuContext* c) { c->fpr[0] = std::sqrt(c->fpr[12]); });
    g.import(0xBF62545B);
    g.load();
    guest_write32(g.rec<FieldMapScene>(FieldMapScene::map_id), static_cast<u32>(row.map));
    const kit::Result r = g.run("libfield.PlayAmbient");
    // The position buffer lies 32 bytes below the stack pointer that PlayAmbient returns with.
    const u32 s = r.cpu.gpr[R_SP] - 32;
    std::vector<kit::Expected> want = {{off(0x7198), {s}, {}}};
    if (row.volume >= 0) {
      const float dx = row.x - 15.75f, dz = row.z - 9.75f;
      want.push_back({nid(0x8D0CE141), {}, {dx * dx + dz * dz}});
      want.push_back({nid(0xBF62545B), {25171, static_cast<u32>(row.volume)}, {}});
    }
    EXPECT_EQ(g.calls_differ(want), Lines{});
  }
}

// --- sprite quads ---

TEST(FieldOverlaysQuads, QuadReadsItsNinthArgumentAndUnscaledPassesIt) {
  FieldGame g;
  g.import(kNidScale).draws(1);
  g.import(kNidRect).draws(1);
  g.at(0x9238);
  g.load();
  // The quad takes nine arguments. Arguments six to nine (50, 60, 70, 80) go to the scale call,
  // and the rectangle gets the advanced cursor with 10, 20, 0, 30, 40.
  kit::Result r = g.run("libfield.DrawSpriteQuad", {kH, 10, 20, 30, 40, 50, 60, 70, 80});
  EXPECT_EQ(g.calls_differ({{nid(kNidScale), {kH, 50, 60, 70, 80}, {}}, {nid(kNidRect), {kH + 1, 10, 20, 0, 30, 40}, {}}}),
            Lines{});
  // The result is the cursor after the two drawing calls.
  EXPECT_EQ(r.v0, kH + 2);
  // Unscaled through the quad's replacement: the ninth argument is t2.
  g.k.chain(g.m, {0x9238});
  r = g.run("libfield.DrawSpriteUnscaled", {kH, 11, 22, 33, 44, 55, 66});
  EXPECT_EQ(g.calls_differ({{nid(kNidScale), {kH, 55, 66, 55, 66}, {}}, {nid(kNidRect), {kH + 1, 11, 22, 0, 33, 44}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, kH + 2);
}

TEST(FieldOverlaysQuads, UnscaledBlockOnTheStack) {
  FieldGame g;
  u32 ninth = 0;
  g.at(0x9238).answers([&](CpuContext* c) {
    ninth = guest_read32(c->gpr[R_SP]);
    c->gpr[R_V0] = 0x77;
  });
  g.load();
  const kit::Result r = g.run("libfield.DrawSpriteUnscaled", {kH, 1, 2, 3, 4, 5, 6});
  // Called directly, 0x9238 receives kH, 1 to 6 and then 5 in registers. The word at its stack
  // pointer is the ninth argument, 6, so the width and height repeat as the scale pair.
  EXPECT_EQ(g.calls_differ({{off(0x9238), {kH, 1, 2, 3, 4, 5, 6, 5}, {}}}), Lines{});
  // The block with the ninth argument sits 16 bytes below the stack pointer the replacement
  // returns with.
  EXPECT_EQ(g.k.calls[0].sp, r.cpu.gpr[R_SP] - 16);
  EXPECT_EQ(ninth, 6u);
  EXPECT_EQ(r.v0, 0x77u);
}

}  // namespace
