// The result screen's drawing on a module away from its sibling-disc load
// address: numbers digit by digit (negative, zero, padded, INT_MIN), capped
// entries against the page total, the scroll bar's thumb, the slide's page
// positions, the frame in states 0 and 10, missing resources passing the list
// on, the arrow's stack argument and alpha, the title bar's tabs, the match
// table; and a plain hook on DrawNumber that sees every caller's return address.
#include "duel_mgr_game.h"
#include "runtime/hooks.h"

namespace {

using namespace duelmgr_test;

// Display-list address passed as the first argument to every drawing swap. Each swap returns the
// list moved on by one per call it threads through it: DrawNumber returns kList + 1, and a swap
// that has nothing to draw returns kList unchanged.
constexpr u32 kList = 0x3000;
// Stack pointer the tests expect a swapped function to see on entry. Stack arguments and buffers
// are checked against offsets from it: text calls from DrawNumber sit 8 below it, and the screen's
// overlay buffer sits 16 below it.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;

// One drawn character: what the text call received in a[3], and its left x in whole pixels.
struct Glyph {
  u32 code, x;
  bool operator==(const Glyph&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Glyph& g) { return os << "{" << g.code << ", " << g.x << "}"; }

// The glyphs drawn, from the text calls: each a two-unit text (code, template unit).
std::vector<Glyph> glyphs(const DuelMgrGame& g, u32 y) {
  std::vector<Glyph> out;
  // Each text call is checked for three things. y is in 1/64 pixel. The width runs from x to the
  // 480-pixel right edge; for example x 290 gives a[0] 18560 and a[2] (480 − 290) << 6 = 12160.
  // The stack lies 8 below the entry stack.
  for (const kit::Call& c : g.calls_of(kNidText)) {
    EXPECT_EQ(c.a[1], y << 6);
    EXPECT_EQ(c.a[2], (480u - (c.a[0] >> 6)) << 6);
    EXPECT_EQ(c.sp, kEntrySp - 8);
    // x is recovered by dropping the six fraction bits of a[0].
    out.push_back({c.a[3], c.a[0] >> 6});
  }
  return out;
}

TEST(DuelMgrDraw, NumbersFromTheRightEdge) {
  struct Case {
    const char* name;
    s32 value, step, digits;
    u32 pad;
    std::vector<std::pair<char, u32>> want;  // digit (or '-'), x before the edge
  };
  // Digits are drawn right to left, and the last digit sits one step left of the edge at 300. For
  // −5 with step 10, '5' is at 10 and '-' at 22, which is one step plus 2 beyond the leftmost
  // digit. The INT_MIN case shows the same rule: 50 + 5 + 2 = 57. The 123456 case keeps only the
  // three low digits, 6, 5 and 4.
  const Case cases[] = {
      {"-5 in 3 digits unpadded", -5, 10, 3, 0, {{'5', 10}, {'-', 22}}},
      {"0 unpadded: one digit", 0, 10, 5, 0, {{'0', 10}}},
      {"7 padded to 3", 7, 8, 3, 1, {{'7', 8}, {'0', 16}, {'0', 24}}},
      {"pad other than 1 does not pad", 7, 8, 3, 2, {{'7', 8}}},
      {"only as many digits as asked", 123456, 9, 3, 0, {{'6', 9}, {'5', 18}, {'4', 27}}},
      {"INT_MIN", static_cast<s32>(0x80000000u), 5, 10, 0,
       {{'8', 5}, {'4', 10}, {'6', 15}, {'3', 20}, {'8', 25}, {'4', 30}, {'7', 35}, {'4', 40}, {'1', 45}, {'2', 50}, {'-', 57}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuelMgrGame g;
    std::vector<u32> texts;
    g.import(kNidText).answers([&](CpuContext* cpu) { texts.push_back(guest_read32(cpu->gpr[R_A3])); });
    g.load();
    const kit::Result r = g.run("libduel_mgr.DrawNumber", {kList, 300, 40, static_cast<u32>(c.value),
                                                           static_cast<u32>(c.step), static_cast<u32>(c.digits), c.pad});
    std::vector<Glyph> want;
    std::vector<u32> want_texts;
    for (auto [ch, dx] : c.want) {
      // Builds the expected text word: the character in the low half with 0x5A in bits 16 to 23,
      // in the order the digits are drawn.
      const u32 code = ch == '-' ? 0xFF0D : static_cast<u32>(ch);
      want.push_back({0, 300 - dx});
      want_texts.push_back(code | 0x5Au << 16);
    }
    std::vector<Glyph> got = glyphs(g, 40);
    // a[3] is only a buffer address, so codes are blanked here and the characters are compared
    // through texts.
    for (Glyph& gl : got) gl.code = 0;
    EXPECT_EQ(got, want);
    EXPECT_EQ(texts, want_texts);
    // The text layer is opened on the list handed in.
    EXPECT_EQ(g.calls_of(kNidTextOpen).at(0).a[0], kList);
    EXPECT_EQ(r.v0, kList + 1);
  }
}

// A screen with everything to draw: categories 1500, 60, 30 and 0; page 1
// holds bonus 5 worth 1500, page 2 entries 37 (125 seconds), 1 (500) and 2
// (123456), page 3 challenge 0.
struct Drawn : DuelMgrGame {
  // Defaults to kit::kOtherBase, which is not the module's load address. Every offset and recorded
  // return address therefore has to come out relocated.
  explicit Drawn(u32 base = kit::kOtherBase) : DuelMgrGame(base) {}
  void fill() {
    make_work();
    set_categories(1500, 60, 30, 0);
    // Page 1 holds bonus 5, page 2 entries 37, 1 and 2 (entry 2 with second field 2), and page 3
    // challenge 0.
    set_page(1, {{5, 1}});
    set_page(2, {{37, 1}, {1, 1}, {2, 2}});
    set_page(3, {{0, 1}});
    // Bonus counters start 160 bytes into kCounters, one word per bonus, so this is bonus 5's
    // counter.
    guest_write32(kCounters + 160 + 4 * 5, 1500);
    // Bonus entry 5 names message 15, which the wrapped-text check in the bonus-page test expects
    // as kMessages + 4 * 15.
    guest_write16(mod(kBonusEntries) + 2 * 5, entry(15, true));
    guest_write32(kCounters + 4 * 37, 125);
    guest_write32(kCounters + 4 * 1, 500);
    guest_write32(kCounters + 4 * 2, 123456);
    // State 3 is the state in which the screen tests take page input.
    set_state(3);
  }
  struct Number {
    u32 ra, x, y;
    s32 value;
    u32 step, digits, pad;
    bool operator==(const Number&) const = default;
  };
  // Collects the game's own calls at the DrawNumber offset. The list in a[0] is dropped; the rest
  // is return address, x, y, value, step, digits and pad.
  std::vector<Number> numbers() const {
    std::vector<Number> out;
    for (const kit::Call& c : calls_at(kDrawNumber))
      out.push_back({c.ra, c.a[1], c.a[2], static_cast<s32>(c.a[3]), c.a[4], c.a[5], c.a[6]});
    return out;
  }
};
std::ostream& operator<<(std::ostream& os, const Drawn::Number& n) {
  return os << std::hex << "{ra " << n.ra << std::dec << " x " << n.x << " y " << n.y << " value " << n.value << " step "
            << n.step << " digits " << n.digits << " pad " << n.pad << "}";
}

TEST(DuelMgrDraw, AnEntryShowsAtMost999WhileThePageTotalShowsAll) {
  Drawn g;
  g.load();
  g.fill();
  const kit::Result r = g.run("libduel_mgr.DrawDuelBonusPage", {kList, 0});
  // First the page total 1500 at 431,229 in five digits. Then the single entry, also worth 1500,
  // appears as 999 in three digits.
  const std::vector<Drawn::Number> want = {{0x08F0B8B8, 431, 229, 1500, 9, 5, 0}, {0x08F0BCD8, 432, 63, 999, 9, 3, 0}};
  EXPECT_EQ(g.numbers(), want);
  // The swap leaves ra as the harness's return address.
  EXPECT_EQ(r.cpu.gpr[R_RA], kit::kReturnAddr);
  // Ten rows: the entry and nine empty ones (boxes from the empty-row cell).
  const auto wraps = g.calls_of(kNidTextWrapped);
  ASSERT_EQ(wraps.size(), 1u);
  EXPECT_EQ(args(wraps[0], 6), (std::vector<u32>{26u << 6, 61u << 6, 0x5D80, 16u << 6, kMessages + 4 * 15, 0xFFFFFFFFu}));
}

TEST(DuelMgrDraw, HighScoreCountersAsTimeWideAndNarrow) {
  Drawn g;
  g.load();
  g.fill();
  g.run("libduel_mgr.DrawHighScorePage", {kList, 0});
  // Entry 37's 125 seconds come out as 2 at x 384 and 5 at x 408, padded to two digits. Entry 1's
  // 500 is one wide number. Entry 2's 123456 is drawn narrow, with step 5 and nine digits at
  // 410,95. Each row also starts with a three-digit 20 at 432.
  const std::vector<Drawn::Number> want = {
      {0x08F0B8B8, 431, 229, 60, 9, 5, 0},
      {0x08F0C1A0, 432, 63, 20, 9, 3, 0},  {0x08F0C248, 408, 63, 5, 8, 2, 1},  {0x08F0C2A8, 384, 63, 2, 8, 2, 0},
      {0x08F0C1A0, 432, 79, 20, 9, 3, 0},  {0x08F0C2F4, 408, 79, 500, 8, 5, 0},
      {0x08F0C1A0, 432, 103, 20, 9, 3, 0}, {0x08F0C32C, 410, 95, 123456, 5, 9, 0}};
  EXPECT_EQ(g.numbers(), want);
}

TEST(DuelMgrDraw, ScrollBarThumbWorkedByHand) {
  struct Case {
    const char* name;
    s32 height, position, visible, total;
    u32 thumb, offset;
    bool up, down;
  };
  // The cases fit these formulas: thumb = max(10, (height − 2) · visible / total) and offset =
  // (height − 2 − thumb) · position / (total − visible). For 10 of 30, thumb is 140 · 10 / 30 = 46
  // and offset is 94 · 10 / 20 = 47. At the end the offset is 130 · 297 / 297 = 130. When
  // everything fits, the thumb fills all 140.
  const Case cases[] = {{"3 visible in 300", 142, 0, 3, 300, 10, 0, false, true},
                        {"10 of 30 from row 10", 142, 10, 10, 30, 46, 47, true, true},
                        {"at the end", 142, 297, 3, 300, 10, 130, true, false},
                        {"all fits", 142, 0, 10, 8, 140, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuelMgrGame g;
    g.load();
    g.make_work();
    const kit::Result r = g.run("libduel_mgr.PageScrollBar", {kList, 400, 69, static_cast<u32>(c.height),
                                                              static_cast<u32>(c.position), static_cast<u32>(c.visible),
                                                              static_cast<u32>(c.total)});
    const auto sizes = g.calls_of(kNidSize);
    const auto puts = g.calls_of(kNidSprite);
    ASSERT_GE(puts.size(), 2u);
    // The first size call is the track at the full height, and the second is the thumb.
    EXPECT_EQ(args(sizes[0], 5)[4], static_cast<u32>(c.height));
    EXPECT_EQ(args(sizes[1], 5)[4], c.thumb);
    // The thumb is the second sprite, placed one pixel below the bar's top at 69, plus its offset.
    EXPECT_EQ(puts[1].a[2], 70 + c.offset);
    size_t arrows = 0, up = 0;
    for (const kit::Call& p : puts)
      if (p.a[4] == 238) {
        ++arrows;
        if (p.a[2] == 60) ++up;
      }
    EXPECT_EQ(up, c.up ? 2u : 0u);  // shadow and arrow
    EXPECT_EQ(arrows, (c.up ? 2u : 0u) + (c.down ? 2u : 0u));
    // The result must equal the list moved on once per sheet, colour, size and sprite call, so
    // every call threads the list.
    const size_t threaded = g.calls_of(kNidSheet).size() + g.calls_of(kNidColour).size() + sizes.size() + puts.size();
    EXPECT_EQ(r.v0, kList + threaded);
  }
}

TEST(DuelMgrDraw, ArrowTakesItsSheetFromTheStackAndBlinks) {
  struct Case {
    s32 period, phase;
    u32 visible, shadow;
    u32 alpha;  // 0x100: no arrow
  };
  // With period 16, alpha rises and falls over the phase: 0 at 0, 127 at 4, 255 at 8, 127 at 12.
  // Phase 20 gives 127 like phase 4. With visible 0 no arrow is drawn, only the shadow.
  const Case cases[] = {{16, 0, 1, 0, 0}, {16, 4, 1, 1, 127}, {16, 8, 1, 0, 255}, {16, 12, 1, 0, 127},
                        {16, 20, 1, 0, 127}, {16, 4, 0, 1, 0x100},
                        // A period of 0 divides as the game's code: -765 / 0 gives 1, no fault.
                        {0, 3, 1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.period << " " << c.phase);
    DuelMgrGame g;
    g.load();
    // The ninth argument, 0x0ABCDEF0, does not fit in registers, so it reaches PageArrow on the
    // stack.
    g.run("libduel_mgr.PageArrow", {kList, 50, 60, 1, static_cast<u32>(c.period), c.visible, c.shadow,
                                    static_cast<u32>(c.phase), 0x0ABCDEF0});
    EXPECT_EQ(args(g.calls_of(kNidSheet).at(0), 2), (std::vector<u32>{kList, 0x0ABCDEF0}));
    const auto colours = g.calls_of(kNidColour);
    const auto puts = g.calls_of(kNidSprite);
    std::vector<std::vector<u32>> want_puts;
    // The shadow is drawn first from source 56, then the arrow from source 8, both at the same
    // place.
    if (c.shadow) want_puts.push_back({50, 60, 0, 238, 56});
    if (c.alpha != 0x100) want_puts.push_back({50, 60, 0, 238, 8});
    std::vector<std::vector<u32>> got_puts;
    for (const kit::Call& p : puts) got_puts.push_back(std::vector<u32>(p.a + 1, p.a + 6));
    EXPECT_EQ(got_puts, want_puts);
    // The last colour set before the arrow is white with the blink alpha in the top byte.
    if (c.alpha != 0x100) { EXPECT_EQ(colours.back().a[1], c.alpha << 24 | 0xFFFFFF); }
  }
}

TEST(DuelMgrDraw, SlidesDrawBothPages480Apart) {
  struct Case {
    u8 flags;
    u16 step;
    u32 old_x, new_x;
  };
  // Bits 1 to 3 hold the old page (1 here), 0x20 means the slide goes right, and the step moves
  // the pages 30 pixels each. Step 8 puts the old page at −240 going right or +240 going left, and
  // the new page 480 away. Step 16 ends with the new page at 0.
  const Case cases[] = {{0x20 | 1 << 1, 8, static_cast<u32>(-240), 240},
                        {1 << 1, 8, 240, static_cast<u32>(-240)},
                        {0x81 | 0x20 | 1 << 1, 0, 0, 480},
                        {0x20 | 1 << 1, 16, static_cast<u32>(-480), 0}};
  for (const Case& c : cases) {
    DuelMgrGame g;
    g.load();
    const u32 work = g.make_work();
    g.set_state(4);
    guest_write8(work + kPage, 3);
    guest_write8(work + kSlide, c.flags);
    guest_write16(work + kSlideStep, c.step);
    const kit::Result r = g.run("libduel_mgr.DrawPages", {kList});
    // Drawer 1 gets the old page's x and drawer 3 the current page's x. The second drawer gets
    // kList + 0x100, which is the list the first one returned.
    EXPECT_EQ(g.calls_differ({{ptr(kPageDrawer[1]), {kList, c.old_x}, {}}, {ptr(kPageDrawer[3]), {kList + 0x100, c.new_x}, {}}}),
              Lines{});
    EXPECT_EQ(r.v0, kList + 0x200);
  }
  // At rest: the current page at 0; the match table in states 6 to 9.
  DuelMgrGame g;
  g.load();
  const u32 work = g.make_work();
  guest_write8(work + kPage, 2);
  // At rest, states 1, 2, 3 and 5 draw only the current page, at x 0.
  for (u32 state : {1u, 2u, 3u, 5u}) {
    g.set_state(state);
    g.run("libduel_mgr.DrawPages", {kList});
    EXPECT_EQ(g.calls_differ({{ptr(kPageDrawer[2]), {kList, 0}, {}}}), Lines{});
  }
  g.set_state(0);
  // In state 0 no page is drawn: no calls, and the list comes back as given.
  EXPECT_EQ(g.run("libduel_mgr.DrawPages", {kList}).v0, kList);
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(DuelMgrDraw, StatesZeroAndTenSubmitOnlyTheClearedList) {
  // The whole sequence expected in states 0 and 10: open layer 0, clear, three state calls, and
  // close.
  const Lines cleared = {nid(kNidLayer), nid(kNidClear), nid(kNidStateA), nid(kNidStateB), nid(kNidStateC), nid(kNidLayerDone)};
  for (u32 state : {0u, 10u}) {
    DuelMgrGame g;
    g.load();
    g.make_work();
    g.set_state(state);
    g.run("libduel_mgr.DrawScreen");
    // The fixed arguments the cleared list is built with, in this order.
    EXPECT_EQ(g.calls_differ({{nid(kNidLayer), {0}, {}}, {nid(kNidClear), {0x40000, 0xFF000000u}, {}},
                              {nid(kNidStateA), {0x40001}, {}}, {nid(kNidStateB), {0x40002}, {}},
                              {nid(kNidStateC), {0x40003, 23}, {}}, {nid(kNidLayerDone), {0x40004}, {}}}),
              Lines{});
  }
  // Another state: list 4 carries the screen, the question window is drawn
  // while one is open, both lists are submitted.
  for (u8 question : {0, 1}) {
    DuelMgrGame g;
    g.load();
    const u32 work = g.make_work();
    g.set_state(1);
    guest_write8(work + kQuestionKind, question);
    g.run("libduel_mgr.DrawScreen");
    const auto done = g.calls_of(kNidLayerDone);
    ASSERT_EQ(done.size(), 2u);
    const auto layers = g.calls_of(kNidLayer);
    // The second layer opened is list 4, which carries the screen.
    EXPECT_EQ(layers.at(1).a[0], 4u);
    const auto windows = g.calls_of(kNidDrawWindow);
    EXPECT_EQ(windows.size(), question);
    const kit::Call overlays = g.calls_of(kNidOverlays).at(0);
    // The overlay call gets a buffer on the caller's stack, 16 below the entry stack.
    EXPECT_EQ(overlays.a[0], kEntrySp - 16);
    // The question window is drawn with the same stack buffer and the record's question
    // description.
    if (question) { EXPECT_EQ(args(windows[0], 2), (std::vector<u32>{kEntrySp - 16, work + kQuestion})); }
    const std::vector<std::string> all = g.targets();
    EXPECT_EQ(all.back(), nid(kNidLayerDone));
  }
}

TEST(DuelMgrDraw, MissingResourcesPassTheListOn) {
  struct Case {
    const char* swap;
    std::vector<u32> args;
  };
  const Case cases[] = {{"libduel_mgr.DrawBackground", {kList}},
                        {"libduel_mgr.DrawTitleBar", {kList}},
                        {"libduel_mgr.DrawBanner", {kList}},
                        {"libduel_mgr.DrawFooter", {kList}},
                        {"libduel_mgr.DrawCategories", {kList, 0}},
                        {"libduel_mgr.DrawCategoryRow", {kList, 0, 95, 1}},
                        {"libduel_mgr.DrawDuelBonusPage", {kList, 0}},
                        {"libduel_mgr.DrawChallengeEntry", {kList, 24, 61, 0}},
                        {"libduel_mgr.DrawOutcomePages", {kList}},
                        {"libduel_mgr.DrawPageFrame", {kList, 0, 0, 64}},
                        {"libduel_mgr.DrawBox", {kList, 0, 0, 40, 20, 0, 0}},
                        {"libduel_mgr.PageScrollBar", {kList, 400, 69, 142, 0, 3, 300}},
                        {"libduel_mgr.DrawNamePlate", {kList, 40, 95, 1, 0x08C11000}},
                        {"libduel_mgr.DrawResultBadge", {kList, 220, 95, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.swap);
    DuelMgrGame g;
    // Resources 100 to 107 fail to load, so every GetResource inside these swaps comes back empty.
    for (u32 id = 100; id < 108; ++id) g.missing.insert(id);
    g.load();
    const u32 work = g.make_work();
    // A banner is set so that DrawBanner gets as far as asking for its resource.
    guest_write16(work + kBanner, 2);
    g.set_page(3, {{0, 1}});
    const kit::Result r = g.run(c.swap, c.args);
    EXPECT_EQ(r.v0, kList);
    // Apart from the failed loads no call is made: a swap whose resource is missing returns the
    // list untouched.
    for (const kit::Call& call : g.k.calls) EXPECT_EQ(call.nid, kNidLoadResource) << call.target();
  }
  // Without a banner nothing loads at all.
  DuelMgrGame g;
  g.load();
  g.make_work();
  // With kBanner left as make_work sets it, DrawBanner does not even ask for a resource.
  EXPECT_EQ(g.run("libduel_mgr.DrawBanner", {kList}).v0, kList);
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(DuelMgrDraw, TitleBarTabsByFrame) {
  struct Case {
    s32 frame;
    bool tabs, edge;
  };
  // Tabs show from frame 6 to 97. At the first and last of those frames they sit 5 pixels lower,
  // are 5 pixels taller from the source, and are drawn at half alpha (0x80).
  for (const Case& c : {Case{5, false, false}, Case{6, true, true}, Case{50, true, false}, Case{97, true, true},
                        Case{98, false, false}}) {
    SCOPED_TRACE(c.frame);
    DuelMgrGame g;
    g.anim_frame[handle_of(1)] = c.frame;
    g.load();
    const u32 work = g.make_work();
    // Bits 4 and 5 hold the bar state and the low nibble the page, so 0x22 is state 2 on page 2.
    guest_write8(work + kTitleBar, 0x22);  // page 2
    g.run("libduel_mgr.DrawTitleBar", {kList});
    const auto puts = g.calls_of(kNidSprite);
    ASSERT_EQ(puts.size(), c.tabs ? 4u : 0u);
    const auto image = g.calls_of(kNidImage).at(0);
    EXPECT_EQ(image.a[1], handle_of(1));
    EXPECT_EQ(guest_read32(image.a[2]), 0x10u);  // the system record's first word
    EXPECT_EQ(args(g.calls_of(kNidBlendFunc).at(0), 4)[3], 3u);
    for (u32 i = 0; i < puts.size(); ++i)
      EXPECT_EQ(args(puts[i], 6), (std::vector<u32>{puts[i].a[0], 112 + 64 * i, c.edge ? 13u : 8u, 0, 64 * i,
                                                    c.edge ? 47u : 42u}));
    if (c.tabs) { EXPECT_EQ(g.calls_of(kNidColour).back().a[1], c.edge ? 0x80FFFFFFu : 0xFFFFFFFFu); }
  }
}

TEST(DuelMgrDraw, MatchTablePlatesAndBadges) {
  struct Case {
    const char* name;
    u8 tag;
    u32 wireless, swap;
    std::vector<std::pair<u32, u32>> plates;  // y, name's participant
  };
  // Without a wireless session a SwapSides answer of 1 changes nothing. In a wireless session it
  // swaps the two plates. A tag duel (2 at kMode + 282) shows four plates.
  const Case cases[] = {{"two plates", 0, 0, 1, {{105, 1}, {152, 0}}},
                        {"swapped in a wireless session", 0, 1, 1, {{105, 0}, {152, 1}}},
                        {"tag duel", 2, 0, 0, {{95, 1}, {115, 3}, {142, 0}, {162, 2}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuelMgrGame g;
    g.wireless = c.wireless;
    g.import(kNidSwapSides).returns(c.swap);
    g.load();
    g.make_work();
    guest_write8(kMode + 282, c.tag);
    const u16 results[] = {1, 2, 0};
    for (u32 d = 0; d < 3; ++d) guest_write16(kStats + 54 + 2 * d, results[d]);
    g.run("libduel_mgr.DrawOutcomePages", {kList});
    std::vector<std::pair<u32, u32>> plates;
    const auto texts = g.calls_of(kNidText);
    for (const kit::Call& t : texts)
      if (t.a[0] == 54u << 6) plates.push_back({(t.a[1] >> 6) - 1, (t.a[3] - kMode) / 64});
    EXPECT_EQ(plates, c.plates);
    // Badges: icons of results 2, 1 above (the opponent's view), 1, 2 below; none for duel 3.
    std::vector<std::pair<u32, u32>> icons;
    for (const kit::Call& p : g.calls_of(kNidSprite))
      if (p.a[5] == 176) icons.push_back({p.a[2] - 2, p.a[4]});
    EXPECT_EQ(icons, (std::vector<std::pair<u32, u32>>{{95, 168}, {142, 144}, {95, 144}, {142, 168}}));
    // The fitting font is asked with (width in 1/64 pixel, text): 55 pixels per column.
    const auto fitted = g.calls_of(kNidFitFont);
    ASSERT_EQ(fitted.size(), 3u);
    // Messages 254 to 256, one per column, each fitted to 55 · 64 = 3520.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(args(fitted[i], 2), (std::vector<u32>{55 * 64, kMessages + 4 * (254 + i)}));
  }
}

// A plain hook on DrawNumber, placed before the replacements are enabled,
// runs first at that address and sees each caller's return address.
struct NumberSeen {
  u32 ra;
  s32 value;
  u32 digits;
  bool operator==(const NumberSeen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const NumberSeen& n) {
  return os << std::hex << "{" << n.ra << std::dec << ", " << n.value << ", " << n.digits << "}";
}
// A global, because hook_add_native takes a plain function and no context is passed.
std::vector<NumberSeen> g_seen;
bool record_number(CpuContext* c) {
  // gpr 9 carries the sixth argument, digits, which Number reads from a[5].
  g_seen.push_back({c->gpr[R_RA], static_cast<s32>(c->gpr[R_A3]), c->gpr[9]});
  // Returning false lets execution go on at the hooked address, so the replacement still runs
  // after it.
  return false;
}

TEST(DuelMgrDraw, AHookOnDrawNumberSeesTheGamesReturnAddresses) {
  constexpr u32 kDrawScreen = 0xC8C0;
  const u32 drawers[] = {0xE404, 0xEED4, 0xF30C, 0xF950};
  Drawn g;
  g.at(kDrawScreen);
  for (u32 d : drawers) g.at(d);
  g.load();
  g.fill();
  // The page-drawer table gets the relocated addresses of the game's drawers, so DrawScreen
  // reaches them at this base.
  for (u32 p = 0; p < 4; ++p) guest_write32(g.mod(kPageDrawers) + 4 * p, g.base + drawers[p]);
  g_seen.clear();
  // The hook is placed before chain enables the replacements, so it is first at that address.
  hook_add_native(g.base + kDrawNumber, record_number, nullptr);
  g.k.chain(g.m);
  std::vector<NumberSeen> all;
  for (u8 page = 0; page < 4; ++page) {
    guest_write8(g.work + kPage, page);
    const kit::Result r = g.k.call(g.base + kDrawScreen);
    EXPECT_EQ(r.cpu.gpr[R_RA], kit::kReturnAddr);
  }
  // Grouped by page. Page 0 draws categories 1500, 60 and 30, then their total 1590. Page 1 draws
  // the bonus page, page 2 the high-score rows, and page 3 the total 30 and the challenge value 30
  // in two digits. Return addresses are those at kOtherBase.
  const std::vector<NumberSeen> want = {
      {0x08F0B5D8, 1500, 5}, {0x08F0B5D8, 60, 5}, {0x08F0B5D8, 30, 5}, {0x08F0D3B0, 1590, 5},
      {0x08F0B8B8, 1500, 5}, {0x08F0BCD8, 999, 3},
      {0x08F0B8B8, 60, 5},   {0x08F0C1A0, 20, 3},   {0x08F0C248, 5, 2},   {0x08F0C2A8, 2, 2},
      {0x08F0C1A0, 20, 3},   {0x08F0C2F4, 500, 5},  {0x08F0C1A0, 20, 3},  {0x08F0C32C, 123456, 9},
      {0x08F0B8B8, 30, 5},   {0x08F0C730, 30, 2}};
  EXPECT_EQ(g_seen, want);
  // DrawNumber itself ran as the replacement after the hook: its digits reached the text stand-in.
  EXPECT_FALSE(g.calls_of(kNidText).empty());
  // The game's own DrawNumber body is not recorded as called, yet digits were drawn: the
  // replacement handled every call.
  EXPECT_TRUE(g.calls_at(kDrawNumber).empty());
}

TEST(DuelMgrDraw, DrawingWritesOnlyWhatTheCollectorNames) {
  // Checked at the module's own load address and at the other base.
  for (u32 base : {kLoadAddress, kit::kOtherBase}) {
    SCOPED_TRACE(base);
    Drawn g(base);
    g.load();
    g.fill();
    // List pointer and its length, the words the collector reads to name the list's range.
    guest_write32(0x08903E88, 0x08A00000);
    guest_write32(0x08903E78, 0x1000);
    for (u32 page = 0; page < 4; ++page) {
      guest_write8(g.work + kPage, static_cast<u8>(page));
      // Clearing the eight resource slots makes each page load its resources again, so those cache
      // writes must be named too.
      for (u32 i = 0; i < 8; ++i) guest_write32(g.work + kResources + 4 * i, 0);  // loaded while drawing
      // check_collector fails if DrawScreen writes guest memory outside the ranges its collector
      // names.
      g.k.check_collector(record_named("libduel_mgr.DrawScreen"), g.m);
    }
  }
}

}  // namespace

namespace {

using namespace duelmgr_test;

TEST(DuelMgrDraw, FooterNamesThePagesLeftAndRightReach) {
  struct Case {
    const char* name;
    u32 state, page;
    u32 outcome_kind;  // statistics word +36: 8 makes the single duel's result the outcome
    std::vector<u32> messages;
  };
  // Categories 5, 0, 7, 0: from page 1 Left reaches page 0 (message 246) and
  // Right page 3 (its name 249); from page 3 Left reaches 1 (247), Right 0.
  const Case cases[] = {{"page 1", 3, 1, 0, {246, 250, 249}},
                        {"page 3", 5, 3, 0, {247, 250, 246}},
                        {"match table, undecided", 7, 0, 0, {251}},
                        {"match table, decided", 7, 0, 8, {250}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuelMgrGame g;
    g.load();
    const u32 work = g.make_work();
    g.set_categories(5, 0, 7, 0);
    g.set_state(c.state);
    guest_write8(work + kPage, static_cast<u8>(c.page));
    // Statistics: word +36 is the outcome kind, +52 the duel count (1), +54 duel 1's result (1).
    guest_write32(kStats + 36, c.outcome_kind);
    guest_write16(kStats + 52, 1);
    guest_write16(kStats + 54, 1);
    g.run("libduel_mgr.DrawFooter", {0x3000});
    std::vector<u32> messages;
    for (const kit::Call& m : g.calls_of(kNidMessage)) messages.push_back(m.a[1]);
    EXPECT_EQ(messages, c.messages);
    const kit::Call strip = g.calls_of(kNidSize).at(0);
    // The footer strip is sized 480 by 17 at 1,1.
    EXPECT_EQ(args(strip, 5), (std::vector<u32>{strip.a[0], 1, 1, 480, 17}));
    EXPECT_EQ(g.calls_of(kNidColour).at(1).a[1], 0xA0000000u);
    // In state 7 the page icons are absent, so only the strip is a sprite.
    EXPECT_EQ(g.calls_of(kNidSprite).size(), c.state == 7 ? 1u : 3u);  // the strip, and the L and R icons on the pages
  }
}

}  // namespace
