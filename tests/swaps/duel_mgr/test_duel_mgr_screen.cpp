// The result screen's state machine with scripted stand-ins: leaving through
// states 0 to 10, duelling again, the wireless windows, fades waited on; page
// input (searches, L and R, scrolling, the slide); the match outcome; the
// question window's description byte for byte and its centring; and the
// collector's ranges.
#include "duel_mgr_game.h"
#include "runtime/hooks.h"

namespace {

using namespace duelmgr_test;

// Resource 1, which is loaded under id 101 (the test that makes 101 missing loses the bar).
constexpr u32 kBar = handle_of(1);

// A game whose title bar is 18 frames long and at frame `frame`.
struct Screen : DuelMgrGame {
  Screen() {
    // With end 18 the bar counts as done from frame 17.
    anim_end[kBar] = 18;
    anim_frame[kBar] = 0;
  }
  // Update returns 0 while the screen runs, 1 after leaving normally and 2 when a duel again was
  // chosen.
  u32 update() { return run("libduel_mgr.Update").v0; }
  // The pad record keeps fresh presses at +4 and held buttons at +12. The tests use 0x10 Up, 0x20
  // Right, 0x40 Down, 0x80 Left, 0x100 L, 0x200 R and 0x4000 confirm.
  void press(u32 fresh, u32 held) {
    guest_write32(kPadRecord + 4, fresh);
    guest_write32(kPadRecord + 12, held);
  }
  u32 title_state() const { return (guest_read8(work + kTitleBar) >> 4) & 3; }
  u32 title_page() const { return guest_read8(work + kTitleBar) & 0xF; }
  // Bit 2 of the same byte is the duel-again flag, kept apart from the kind.
  u32 question_kind() const { return guest_read8(work + kQuestionKind) & 3; }
};

std::vector<u32> sounds(const DuelMgrGame& g) {
  std::vector<u32> out;
  for (const kit::Call& c : g.calls_of(kNidSound)) out.push_back(c.a[0]);
  return out;
}

TEST(DuelMgrScreen, LeavingNormallyRunsStatesZeroToTen) {
  Screen g;
  g.load();
  const u32 work = g.make_work();
  g.fade_done = 0;
  EXPECT_EQ(g.update(), 0u);  // state 0: the archive is there
  EXPECT_EQ(g.state(), 1u);
  EXPECT_EQ(g.calls_of(kNidScreenReady).size(), 1u);
  const kit::Call fade_in = g.calls_of(kNidFadeIn).at(0);
  // Fade-in arguments as passed.
  EXPECT_EQ(args(fade_in, 3), (std::vector<u32>{1, 0xFF000000u, 16}));
  EXPECT_EQ(g.update(), 0u);  // the fade is not over
  EXPECT_EQ(g.state(), 1u);
  g.fade_done = 1;
  g.update();
  EXPECT_EQ(g.state(), 2u);
  EXPECT_EQ(g.title_state(), 1u);
  // Frame 16 is below end − 1 = 17, so state 2 waits another call.
  g.anim_frame[kBar] = 16;  // one frame short of its end
  g.update();
  EXPECT_EQ(g.state(), 2u);
  g.anim_frame[kBar] = 17;
  g.update();
  EXPECT_EQ(g.state(), 3u);
  EXPECT_EQ(g.title_state(), 2u);
  g.press(0x4000, 0);  // confirm; no question in a plain duel
  g.update();
  EXPECT_EQ(g.state(), 5u);
  EXPECT_EQ(sounds(g), std::vector<u32>{25107});
  g.update();  // sub 0: the bar leaves
  EXPECT_EQ(g.sub(), 1u);
  EXPECT_EQ(g.title_state(), 3u);
  g.fade_done = 0;
  g.update();  // sub 1: the bar has ended: fade out, leaving code
  EXPECT_EQ(g.sub(), 2u);
  EXPECT_EQ(g.calls_of(kNidFadeOut).size(), 1u);
  EXPECT_EQ(g.calls_of(kNidLeaving).at(0).a[0], 600u);
  g.update();
  EXPECT_EQ(g.sub(), 2u);
  g.fade_done = 1;
  g.update();
  EXPECT_EQ(g.sub(), 3u);
  g.update();
  EXPECT_EQ(g.state(), 10u);
  EXPECT_EQ(g.update(), 1u);
  // State 10 clears the word that points at the record, so the next Update finds nothing and
  // returns 0.
  EXPECT_EQ(guest_read32(kWorkWord), 0u);
  const auto frees = g.calls_of(kNidFree);
  // Frees use kHeapHandle. The archive is the seventh and the record itself the last.
  ASSERT_EQ(frees.size(), 8u);  // six page buffers, the archive, the record
  EXPECT_EQ(frees[6].a[1], kArchiveBuffer);
  EXPECT_EQ(frees[7].a[1], work);
  for (const kit::Call& c : frees) EXPECT_EQ(c.a[0], kHeapHandle);
  EXPECT_EQ(g.update(), 0u);  // no record, nothing to do
}

TEST(DuelMgrScreen, AskingToDuelAgainEndsWithTwo) {
  Screen g;
  g.load();
  const u32 work = g.make_work();
  // 2 at kMode + 285 makes confirm open the question, with sound 25114 instead of 25107.
  guest_write8(kMode + 285, 2);
  g.set_state(3);
  g.press(0x4000, 0);
  g.update();
  EXPECT_EQ(g.state(), 5u);
  EXPECT_EQ(g.question_kind(), 1u);
  EXPECT_EQ(sounds(g), std::vector<u32>{25114});
  EXPECT_EQ(g.update(), 0u);  // the question is open: only polled
  // While the question is open Update only polls it and the wireless state.
  EXPECT_EQ(g.targets(), (Lines{nid(kNidQuestionPoll), nid(kNidWireless)}));
  EXPECT_EQ(g.calls_of(kNidQuestionPoll).at(0).a[0], work + kQuestion);
  // Answer 2 clears the kind, sets bit 2 and closes the window. State 10 then returns 2 instead of
  // 1.
  g.import(kNidQuestionPoll).returns(2);
  g.update();
  EXPECT_EQ(g.question_kind(), 0u);
  EXPECT_EQ(guest_read8(work + kQuestionKind) & 4, 4);
  EXPECT_EQ(g.calls_of(kNidQuestionClose).size(), 1u);
  g.set_state(10);
  EXPECT_EQ(g.update(), 2u);
}

TEST(DuelMgrScreen, QuestionsByKind) {
  struct Case {
    const char* name;
    u32 question;        // open kind
    u32 answer, wireless, partner;
    u32 kind_after;      // bits 0-1 of +376 after
    bool again, closed, session_open;
  };
  // With a session the partner's step is compared to kExpected, 7. At 7 the waiting window opens
  // and packet word 2 is sent. At another step (9, or 3 behind) message 260 opens as kind 3,
  // replacing what was open. Answering the message closes the session bit.
  const Case cases[] = {
      {"question, no answer yet", 1, 0xFFFFFFFFu, 0, 0, 1, false, false, true},
      {"question answered 1", 1, 1, 0, 0, 0, false, true, true},
      {"question answered 2, no session", 1, 2, 0, 0, 0, true, true, true},
      {"question answered 2, partner at the step: waiting window", 1, 2, 1, 7, 2, true, true, true},
      {"question answered 2, partner elsewhere: message", 1, 2, 1, 9, 3, true, true, true},
      {"question open, partner behind: message replaces it", 1, 0xFFFFFFFFu, 1, 3, 3, false, true, true},
      {"waiting, partner behind: message", 2, 0xFFFFFFFFu, 1, 3, 3, false, true, true},
      {"message still open", 3, 0xFFFFFFFFu, 0, 0, 3, false, false, true},
      {"message answered: session closed", 3, 0, 0, 0, 0, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen g;
    g.wireless = c.wireless;
    g.partner_step = c.partner;
    g.import(kNidQuestionPoll).returns(c.answer);
    std::vector<u32> packets;
    // Records word +4 of each packet sent.
    g.import(kNidSend).answers([&](CpuContext* cpu) { packets.push_back(guest_read32(cpu->gpr[R_A0] + 4)); });
    g.load();
    const u32 work = g.make_work();
    guest_write16(work + kExpected, 7);
    guest_write8(work + kSession, 1);
    guest_write8(work + kQuestionKind, static_cast<u8>(c.question));
    g.set_state(3);
    EXPECT_EQ(g.update(), 0u);
    EXPECT_EQ(g.state(), 3u);
    EXPECT_EQ(g.question_kind(), c.kind_after);
    EXPECT_EQ((guest_read8(work + kQuestionKind) & 4) != 0, c.again);
    EXPECT_EQ(g.calls_of(kNidQuestionClose).empty(), !c.closed);
    EXPECT_EQ(guest_read8(work + kSession) & 1, c.session_open ? 1 : 0);
    EXPECT_EQ(packets, c.kind_after == 2 ? std::vector<u32>{2} : std::vector<u32>{});
    // Any kind-3 message opened from another kind names message 260 at record offset 220.
    if (c.kind_after == 3 && c.question != 3) { EXPECT_EQ(guest_read32(work + 220), kMessages + 4 * 260); }
  }
  // Waiting, partner ready: duel again, closed.
  Screen g;
  g.wireless = 1;
  g.partner_step = 7;
  g.import(kNidPartnerReady).returns(1);
  g.load();
  const u32 work = g.make_work();
  guest_write16(work + kExpected, 7);
  guest_write8(work + kQuestionKind, 2);
  g.update();
  // Only bit 2 is left: kind 0 with duel again.
  EXPECT_EQ(guest_read8(work + kQuestionKind), 4);
  const kit::Call ready = g.calls_of(kNidPartnerReady).at(0);
  EXPECT_EQ(args(ready, 3), (std::vector<u32>{8, 2, 255}));
}

TEST(DuelMgrScreen, MatchTableOfAWirelessDuel) {
  Screen g;
  g.load();
  const u32 work = g.make_work();
  guest_write8(kMode + 281, 2);
  guest_write8(kMode + 285, 1);
  // Three duels: won, lost, won.
  guest_write16(kStats + 52, 3);
  const u16 wlw[] = {1, 2, 1};
  for (u32 d = 0; d < 3; ++d) guest_write16(kStats + 54 + 2 * d, wlw[d]);
  g.set_state(5, 1);
  g.anim_frame[kBar] = 17;
  g.update();
  EXPECT_TRUE(g.calls_of(kNidLeaving).empty());  // not in a wireless duel
  // Sub 3 of state 5 moves to state 6 with banner 2 and the title bar on page 5.
  g.set_state(5, 3);
  g.update();
  EXPECT_EQ(g.state(), 6u);
  EXPECT_EQ(guest_read16(work + kBanner), 2);
  EXPECT_EQ(g.title_page(), 5u);
  g.update();  // sub 0, the fade is over
  EXPECT_EQ(g.sub(), 1u);
  const u32 banner = handle_of(2);
  g.anim_end[banner] = 51;
  g.anim_frame[banner] = 10;
  g.update();  // sub 1: the bar is done; banner kind 1 plays frames 0 to 50
  EXPECT_EQ(g.sub(), 2u);
  const kit::Call play = g.calls_of(kNidAnimPlay).back();
  EXPECT_EQ(args(play, 3), (std::vector<u32>{banner, 0, 50}));
  // Bit 0 of kSlide marks the banner as shown. Kind 0 clears it at sub 1 of state 8.
  EXPECT_EQ(guest_read8(work + kSlide) & 1, 1);
  g.update();
  EXPECT_EQ(g.sub(), 2u);  // the banner has not ended
  g.anim_frame[banner] = 50;
  g.update();
  EXPECT_EQ(g.sub(), 3u);
  g.update();
  EXPECT_EQ(g.state(), 7u);
  g.press(0, 0);
  // Without confirm, state 7 stays put.
  g.update();
  EXPECT_EQ(g.state(), 7u);
  // Outcome 1 (won) with question kind 1: no question.
  g.press(0x4000, 0);
  g.update();
  EXPECT_EQ(g.state(), 8u);
  EXPECT_EQ(g.question_kind(), 0u);
  EXPECT_EQ(sounds(g), std::vector<u32>{25107});
  g.update();  // sub 0: bar state 3, banner kind 3
  EXPECT_EQ(g.sub(), 1u);
  g.anim_frame[kBar] = 0;
  g.update();  // sub 1: the banner (frames 70 to 75, end 51 scripted) has ended: kind 0 hides it
  EXPECT_EQ(g.sub(), 2u);
  EXPECT_EQ(guest_read8(work + kSlide) & 1, 0);
  g.anim_frame[kBar] = 17;
  g.update();
  EXPECT_EQ(g.state(), 9u);
  g.update();
  EXPECT_EQ(g.state(), 10u);
}

TEST(DuelMgrScreen, OutcomeTable) {
  struct Case {
    const char* name;
    u32 kind;
    std::vector<u16> results;
    u32 want;
  };
  // Kind 8 returns the single result. Otherwise the cases give 1 or 2 when one side wins two
  // duels, 3 when a draw (result 3) appears, and 0 for one duel or a 1–1 split.
  const Case cases[] = {
      {"one duel, lost", 8, {2}, 2},          {"one duel, won", 8, {1}, 1},
      {"one duel of a match", 0, {1}, 0},     {"two won", 0, {1, 1}, 1},
      {"two lost", 0, {2, 2}, 2},             {"two split", 0, {1, 2}, 0},
      {"three W/L/W", 0, {1, 2, 1}, 1},       {"three L/L/W", 0, {2, 2, 1}, 2},
      {"three W/L and a draw", 0, {1, 2, 3}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuelMgrGame g;
    g.load();
    g.make_work();
    guest_write32(kStats + 36, c.kind);
    guest_write16(kStats + 52, static_cast<u16>(c.results.size()));
    for (size_t d = 0; d < c.results.size(); ++d) guest_write16(kStats + 54 + 2 * static_cast<u32>(d), c.results[d]);
    EXPECT_EQ(g.run("libduel_mgr.GetDuelOutcome").v0, c.want);
  }
}

// --- page input ---

TEST(DuelMgrScreen, PagesFoundBothWaysSkippingEmptyOnes) {
  struct Case {
    const char* name;
    s32 cats[4];
    u32 from, fresh_held;
    u32 to;  // == from: no slide
  };
  // The cases show pages 0, 1 and 3 reachable and page 2 skipped with categories 5, 0, 7, 0. With
  // category 0 at 0, no direction finds a page.
  const Case cases[] = {
      {"nothing above 0: Right finds no page", {0, 0, -5, 9}, 0, 0x20, 0},
      {"nothing above 0: Left finds no page", {0, 0, 0, 0}, 0, 0x80, 0},
      {"Right skips page 2", {5, 0, 7, 0}, 1, 0x20, 3},
      {"R from 3 wraps to 0", {5, 0, 7, 0}, 3, 0x200, 0},
      {"Left from 0 wraps to 3", {5, 0, 7, 0}, 0, 0x80, 3},
      {"L from 3 skips page 2", {5, 0, 7, 0}, 3, 0x100, 1},
      {"Right from 0", {5, 0, 7, 0}, 0, 0x20, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen g;
    g.load();
    const u32 work = g.make_work();
    g.set_categories(c.cats[0], c.cats[1], c.cats[2], c.cats[3]);
    // The top bits (0xA0) must survive the flip; only the low nibble changes.
    guest_write8(work + kPage, static_cast<u8>(0xA0 | c.from));
    // Both slide fields start dirty, to show that a flip resets them.
    guest_write8(work + kSlide, 0xFF);
    guest_write16(work + kSlideStep, 9);
    g.set_state(3);
    g.press(0, c.fresh_held);
    g.update();
    if (c.to == c.from) {
      EXPECT_EQ(g.state(), 3u);
      EXPECT_TRUE(sounds(g).empty());
      continue;
    }
    EXPECT_EQ(guest_read8(work + kPage), 0xA0 | c.to);
    EXPECT_EQ(g.state(), 4u);
    // Right or R slide right.
    const bool right = c.fresh_held & 0x220;
    // A flip stores the old page in bits 1 to 3 together with 0x81, and 0x20 when going right,
    // with step 0.
    EXPECT_EQ(guest_read8(work + kSlide), (c.from << 1) | 0x81 | (right ? 0x20 : 0));
    EXPECT_EQ(guest_read16(work + kSlideStep), 0);
    EXPECT_EQ(g.title_state(), 3u);
    EXPECT_EQ(sounds(g), std::vector<u32>{25106});
  }
}

TEST(DuelMgrScreen, TwelveOneRowEntriesScrollDownTwice) {
  Screen g;
  g.load();
  const u32 work = g.make_work();
  std::vector<std::pair<u16, u16>> entries;
  for (u16 i = 0; i < 12; ++i) entries.push_back({i, 1});
  g.set_page(1, entries);
  guest_write8(work + kPage, 1);
  g.set_state(3);
  // Offset 0 of a page record is its first shown entry.
  auto first = [&] { return guest_read16(work + page_rec(1)); };
  g.press(0, 0x10);
  g.update();
  EXPECT_EQ(first(), 0);  // Up at the top
  // Twelve one-row entries with ten rows shown allow a first entry of at most 12 − 10 = 2, so the
  // third and fourth Down change nothing.
  const u16 downs[] = {1, 2, 2, 2};
  for (u16 want : downs) {
    g.press(0, 0x40);
    g.update();
    EXPECT_EQ(first(), want);
  }
  g.press(0, 0x10);
  g.update();
  EXPECT_EQ(first(), 1);
  // Page 0 does not scroll.
  guest_write8(work + kPage, 0);
  g.press(0, 0x40);
  g.update();
  EXPECT_EQ(first(), 1);
  EXPECT_EQ(g.state(), 3u);
}

// Two directions held in one frame: a page flip wins over a scroll (neither
// the page left nor the page shown scrolls), Left over Right, and Up over Down.
TEST(DuelMgrScreen, TwoButtonsInOneFrame) {
  struct Case {
    const char* name;
    u32 held;
    u32 page;             // == 1: no flip
    // set_page's third argument starts both pages at entry 1, so any scroll shows as a change from
    // 1.
    u16 first1, first3;   // pages 1 and 3's first entries after the frame, both from 1
    bool right;
  };
  const Case cases[] = {{"Right and Down: the flip, skipping page 2", 0x60, 3, 1, 1, true},
                        {"R and Up: the flip", 0x210, 3, 1, 1, true},
                        {"Left and Right: Left", 0xA0, 0, 1, 1, false},
                        {"Up and Down: Up", 0x50, 1, 0, 1, false},
                        {"Down alone", 0x40, 1, 2, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen g;
    g.load();
    const u32 work = g.make_work();
    g.set_categories(5, 0, 7, 0);
    std::vector<std::pair<u16, u16>> entries;
    for (u16 i = 0; i < 12; ++i) entries.push_back({i, 1});
    g.set_page(1, entries, 1);
    g.set_page(3, entries, 1);
    guest_write8(work + kPage, 1);
    guest_write8(work + kSlide, 0);
    g.set_state(3);
    g.press(0, c.held);
    g.update();
    EXPECT_EQ(guest_read8(work + kPage) & 0xF, c.page);
    EXPECT_EQ(guest_read16(work + page_rec(1)), c.first1);
    EXPECT_EQ(guest_read16(work + page_rec(3)), c.first3);
    EXPECT_EQ(g.state(), c.page == 1 ? 3u : 4u);
    if (c.page != 1) {
      EXPECT_EQ(guest_read8(work + kSlide) & 0x20, c.right ? 0x20 : 0);
    }
  }
}

TEST(DuelMgrScreen, ConfirmOnThePagesAsksOnlyWhereTheModeSays) {
  struct Case {
    u8 wireless, question;
    u32 word32;
    bool ask;
  };
  // With wireless 0, question 2 always asks, question 1 asks only when statistics word +32 is 0,
  // and question 0 never asks. Wireless 2 never asks.
  const Case cases[] = {{0, 2, 1, true},  {0, 1, 0, true},  {0, 1, 1, false},
                        {0, 0, 0, false}, {2, 2, 0, false}, {2, 1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.wireless) << " " << int(c.question) << " " << c.word32);
    Screen g;
    g.load();
    g.make_work();
    guest_write8(kMode + 281, c.wireless);
    guest_write8(kMode + 285, c.question);
    guest_write32(kStats + 32, c.word32);
    g.set_state(3);
    // A fresh confirm with Right held leaves the pages (state 5) instead of flipping.
    g.press(0x4000, 0x20);
    g.update();
    EXPECT_EQ(g.state(), 5u);
    EXPECT_EQ(g.question_kind(), c.ask ? 1u : 0u);
    EXPECT_EQ(sounds(g), std::vector<u32>{c.ask ? 25114u : 25107u});
  }
}

TEST(DuelMgrScreen, TheSlideTakesSeventeenCalls) {
  Screen g;
  g.load();
  const u32 work = g.make_work();
  guest_write8(work + kPage, 2);
  guest_write8(work + kTitleBar, 0x31);  // state 3, page 1
  g.set_state(4);
  g.anim_frame[kBar] = 17;  // the leaving bar has ended
  // Each call moves the step on by one. For 16 calls the screen stays in state 4 with the bar in
  // state 0.
  for (int call = 1; call <= 16; ++call) {
    g.run("libduel_mgr.UpdateSlide");
    EXPECT_EQ(guest_read16(work + kSlideStep), call);
    EXPECT_EQ(g.state(), 4u);
    EXPECT_EQ(g.title_state(), 0u);
  }
  g.anim_frame[kBar] = 3;
  // The 17th call ends the slide: step 0, state 2, and the bar in state 1 on the new page, playing
  // frames 0 to 17.
  g.run("libduel_mgr.UpdateSlide");
  EXPECT_EQ(g.state(), 2u);
  EXPECT_EQ(guest_read16(work + kSlideStep), 0);
  EXPECT_EQ(g.title_state(), 1u);
  EXPECT_EQ(g.title_page(), 2u);
  const kit::Call play = g.calls_of(kNidAnimPlay).back();
  EXPECT_EQ(args(play, 3), (std::vector<u32>{kBar, 0, 17}));
}

// A plug-in hook on SetTitleBarState, placed before the replacements are
// enabled (as plug-ins are), sees the states Update asks for: Update calls it
// through its module offset. The replacement still runs after it.
std::vector<u32> g_bar_states;
bool note_bar_state(CpuContext* c) {
  g_bar_states.push_back(c->gpr[R_A0]);
  return false;
}

TEST(DuelMgrScreen, AHookOnSetTitleBarStateSeesUpdatesCalls) {
  Screen g;
  // The base-class load leaves the replacements off, so the hook can go in first and chain_inner
  // turns them on afterwards.
  g.ModuleGame::load();
  g.make_work();
  g_bar_states.clear();
  // Module offset 0xCAAC, where Update calls SetTitleBarState.
  hook_add_native(g.base + 0xCAAC, note_bar_state, nullptr);
  g.chain_inner();
  g.update();  // state 0: the archive is there
  g.update();  // state 1: the fade is over
  // Update asks for bar state 0 in state 0 and state 1 once the fade ends.
  EXPECT_EQ(g_bar_states, (std::vector<u32>{0, 1}));
  EXPECT_EQ(g.title_state(), 1u);
}

TEST(DuelMgrScreen, AnimationsAtTheirEnd) {
  struct Case {
    const char* name;
    s32 end, frame;
    bool missing;
    u32 done;
  };
  // Done needs end > 0 and frame ≥ end − 1. With end 18, frame 17 or 40 is done and 16 is not. A
  // missing bar resource is never done, so state 2 waits.
  const Case cases[] = {{"frame end - 1", 18, 17, false, 1}, {"before", 18, 16, false, 0},
                        {"end 0 never ends", 0, 5, false, 0}, {"negative end", -3, 5, false, 0},
                        {"past the end", 18, 40, false, 1}, {"no resource", 18, 17, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen g;
    if (c.missing) g.missing.insert(101);
    g.anim_end[kBar] = c.end;
    g.anim_frame[kBar] = c.frame;
    g.load();
    g.make_work();
    EXPECT_EQ(g.run("libduel_mgr.TitleBarAnimationDone").v0, c.done);
    g.set_state(2);
    g.update();
    EXPECT_EQ(g.state(), c.done ? 3u : 2u);
  }
  // Title bar states and the banner's frames by kind and index.
  struct Play {
    const char* swap;
    u32 arg;
    int16_t banner;
    u32 from, to;
  };
  // Bar states 1, 2 and 3 play 0–17, 16–97 and 96–102. State 7 plays 0–1 and stores state 0.
  // Banner kind 1 plays 0–21 for banner 4 and 0–28 for banner 3. Kinds 2, 3 and 0 play 50–51,
  // 70–75 and 0–1.
  const Play plays[] = {{"libduel_mgr.SetTitleBarState", 1, -1, 0, 17}, {"libduel_mgr.SetTitleBarState", 2, -1, 16, 97},
                        {"libduel_mgr.SetTitleBarState", 3, -1, 96, 102}, {"libduel_mgr.SetTitleBarState", 7, -1, 0, 1},
                        {"libduel_mgr.StartBanner", 1, 4, 0, 21},       {"libduel_mgr.StartBanner", 1, 3, 0, 28},
                        {"libduel_mgr.StartBanner", 2, 3, 50, 51},      {"libduel_mgr.StartBanner", 3, 2, 70, 75},
                        {"libduel_mgr.StartBanner", 0, 2, 0, 1}};
  for (const Play& p : plays) {
    SCOPED_TRACE(testing::Message() << p.swap << " " << p.arg);
    Screen g;
    g.load();
    const u32 work = g.make_work();
    guest_write16(work + kBanner, static_cast<u16>(p.banner));
    // Bit 0 is set before kind 0, so its clearing shows. The other kinds must set it.
    guest_write8(work + kSlide, p.arg == 0 ? 1 : 0);
    g.run(p.swap, {p.arg});
    const kit::Call play = g.calls_of(kNidAnimPlay).at(0);
    EXPECT_EQ(args(play, 3),
              (std::vector<u32>{p.banner == -1 ? kBar : handle_of(static_cast<u32>(p.banner)), p.from, p.to}));
    if (p.banner == -1) { EXPECT_EQ(guest_read8(work + kTitleBar) >> 4, p.arg <= 3 ? p.arg : 0); }
    else { EXPECT_EQ(guest_read8(work + kSlide) & 1, p.arg == 0 ? 0 : 1); }
  }
  // Without a banner: nothing plays and the banner counts as finished.
  Screen g;
  g.load();
  g.make_work();
  // With no banner StartBanner makes no call at all.
  g.run("libduel_mgr.StartBanner", {1});
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(g.run("libduel_mgr.IsBannerFinished").v0, 1u);
}

// --- the question window ---

// The description as the game gets it, written here by hand at record offsets.
std::vector<u8> description(u32 kind, u8 question, u32 heap) {
  std::vector<u8> d(288, 0);
  // The description starts at record offset 88, so each offset below is written 88 bytes into the
  // buffer.
  auto p32 = [&](u32 off, u32 v) { memcpy(&d[off - 88], &v, 4); };
  auto p16 = [&](u32 off, u16 v) { memcpy(&d[off - 88], &v, 2); };
  p32(164, 1), p32(184, 1), p32(200, 0xFFFFFFFFu), p32(224, 1);
  p16(188, 240), p16(232, 10), p16(234, 10), p16(236, 8);
  d[240 - 88] = 12;
  p32(244, 0xFF000000u), p32(260, 2), p32(264, 2), p32(284, heap);
  d[288 - 88] = 0x02;
  if (kind == 3) {
    p32(220, kMessages + 4 * 260);
    d[300 - 88] = 1, d[290 - 88] = 1, d[288 - 88] |= 0x20;
  } else if (kind == 2) {
    p32(220, kMessages + 4 * 259);
    d[288 - 88] |= 0x01;
    p16(238, 8);
  } else if (kind == 1) {
    // Kind 1 sets flag bit 0x04 and byte 290 to 3. Questions 2 and 1 choose messages 258 and 257
    // and byte 299 values 3 and 2. Question 0 leaves them empty.
    d[288 - 88] |= 0x04, d[290 - 88] = 3;
    if (question == 2) p32(220, kMessages + 4 * 258), d[299 - 88] = 3;
    if (question == 1) p32(220, kMessages + 4 * 257), d[299 - 88] = 2;
  }
  return d;
}

TEST(DuelMgrScreen, QuestionDescriptionsByteForByte) {
  struct Case {
    u32 kind;
    u8 question;
    int16_t w, h;
    u16 x, y;
  };
  // Position is (480 − w) / 2 and (272 − h) / 2, rounded toward zero. For example w 481 gives 0, h
  // 100 gives 86, w 500 gives −10 (0xFFF6), and h 300 gives −14 (0xFFF2).
  const Case cases[] = {{1, 2, 480, 100, 0, 86}, {1, 1, 481, 272, 0, 0}, {1, 0, 500, 273, 0xFFF6, 0},
                        {2, 0, 200, 300, 140, 0xFFF2}, {3, 1, 479, 271, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " w " << c.w);
    DuelMgrGame g;
    g.import(kNidQuestionOpen).answers([&](CpuContext* cpu) {
      guest_write16(cpu->gpr[R_A0] + 108, static_cast<u16>(c.w));
      guest_write16(cpu->gpr[R_A0] + 110, static_cast<u16>(c.h));
    });
    g.load();
    const u32 work = g.make_work();
    guest_write8(kMode + 285, c.question);
    // Every byte starts patterned, so any byte the swap leaves unwritten fails the comparison.
    fill_pattern(work + kQuestion, 288);
    g.run("libduel_mgr.CreateQuestionWindow", {c.kind});
    std::vector<u8> want = description(c.kind, c.question, kHeapHandle);
    memcpy(&want[196 - 88], &c.w, 2);
    memcpy(&want[198 - 88], &c.h, 2);
    memcpy(&want[176 - 88], &c.x, 2);
    memcpy(&want[178 - 88], &c.y, 2);
    std::vector<u8> got(288);
    memcpy(got.data(), guest_ptr(work + kQuestion), 288);
    EXPECT_EQ(got, want);
    EXPECT_EQ(guest_read8(work + kQuestionKind) & 3, c.kind);
    EXPECT_EQ(g.calls_of(kNidQuestionOpen).at(0).a[0], work + kQuestion);
  }
}

// --- the collector ---

TEST(DuelMgrScreen, CollectorRangesInOrder) {
  struct Case {
    const char* name;
    u32 list, list_len, texts, work;
    std::vector<SwapRange> want;
  };
  const u32 w = 0x09C80000;
  // In order: the list when its pointer is nonzero and its length is 1 to 0x200000, the 224-byte
  // block, the 80 bytes tied to the texts word, the 32-byte block, the system record, and 32 bytes
  // at record offset 388 when there is a record.
  const Case cases[] = {
      {"all there", 0x08A00000, 0x100, 0x08B00000, w,
       {{0x08A00000, 0x100}, {0x08903E70, 224}, {0x08B50C10, 80}, {0x08BF0CCC, 32}, {kSystem, 16}, {w + 388, 32}}},
      {"length 1", 0x08A00000, 1, 0, 0, {{0x08A00000, 1}, {0x08903E70, 224}, {0x08BF0CCC, 32}, {kSystem, 16}}},
      {"length 0x200000", 0x08A00000, 0x200000, 0, 0,
       {{0x08A00000, 0x200000}, {0x08903E70, 224}, {0x08BF0CCC, 32}, {kSystem, 16}}},
      {"length 0 and 0x200001 are left out", 0x08A00000, 0, 0, 0, {{0x08903E70, 224}, {0x08BF0CCC, 32}, {kSystem, 16}}},
      {"length 0x200001", 0x08A00000, 0x200001, 0, 0, {{0x08903E70, 224}, {0x08BF0CCC, 32}, {kSystem, 16}}},
      {"no list", 0, 0x100, 0, 0, {{0x08903E70, 224}, {0x08BF0CCC, 32}, {kSystem, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuelMgrGame g;
    g.load();
    guest_write32(0x08903E88, c.list);
    guest_write32(0x08903E78, c.list_len);
    guest_write32(0x088ED190, c.texts);
    guest_write32(kWorkWord, c.work);
    const SwapRecord r = record_named("libduel_mgr.GetResource");
    ASSERT_NE(r.collector, nullptr);
    SwapRanges ranges;
    SwapCtx ctx{&g.k.cpu, &g.m.desc, g.base};
    g.k.cpu.gpr[R_SP] = kit::kStackTop - 0x100;
    r.collector(&ctx, &ranges);
    std::vector<std::pair<u32, u32>> got, want;
    for (int i = 0; i < ranges.count; ++i) got.push_back({ranges.items[i].addr, ranges.items[i].len});
    for (const SwapRange& s : c.want) want.push_back({s.addr, s.len});
    EXPECT_EQ(got, want);
    // All swaps in the module that have a collector share this one.
    for (const SwapRecord& d : swap_registry())
      if (std::string(d.module) == kModule && d.collector) { EXPECT_EQ(d.collector, r.collector) << d.name; }
  }
}

TEST(DuelMgrScreen, ResourcesLoadOnceAndMissingOnesAreTriedAgain) {
  DuelMgrGame g;
  g.missing.insert(103);
  g.load();
  const u32 work = g.make_work();
  SwapRecord r = record_named("libduel_mgr.GetResource");
  kit::RunSetup setup;
  setup.args = {5};
  // Resource 5 loads from the archive under id 105, and its handle is cached at kResources + 4 * 5
  // = +20.
  kit::Result first = g.k.check_collector(r, g.m, setup);
  EXPECT_EQ(first.v0, handle_of(5));
  EXPECT_EQ(g.calls_differ({{nid(kNidLoadResource), {kArchiveBuffer, 105}, {}}}), Lines{});
  EXPECT_EQ(g.run("libduel_mgr.GetResource", {5}).v0, handle_of(5));
  // A second request for 5 is served from the cache with no call.
  EXPECT_TRUE(g.k.calls.empty());
  for (int i = 0; i < 2; ++i) {
    // A missing resource is not cached: every request tries the load again.
    EXPECT_EQ(g.run("libduel_mgr.GetResource", {3}).v0, 0u);
    EXPECT_EQ(g.k.calls.size(), 1u);
  }
  // The cache holds eight slots, 0 to 7, so index 8 is refused without a load.
  EXPECT_EQ(g.run("libduel_mgr.GetResource", {8}).v0, 0u);  // past the cache
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(guest_read32(work + kResources + 20), handle_of(5));
}

TEST(DuelMgrScreen, FinishStepsByTheGameWords) {
  struct Case {
    u32 words[4];
    u32 wireless;
    u8 kind;
    Lines want;
  };
  // With all four words 0 no step runs. With all four at 1, steps 10, 8 and 9 run around the two
  // finish calls, and a wireless session is ended before the mode call.
  const Case cases[] = {
      {{0, 0, 0, 0}, 0, 0, {off(kFinishResult), nid(kNidWireless), nid(kNidMode), nid(kNidFinishC), nid(kNidFinishD)}},
      {{1, 1, 1, 1}, 1, 5,
       {off(kFinishResult), off(kFinishStep), nid(kNidFinishA), off(kFinishStep), nid(kNidFinishB), off(kFinishStep),
        nid(kNidWireless), nid(kNidSessionEnd), nid(kNidMode), nid(kNidFinishC), nid(kNidFinishD)}},
  };
  for (const Case& c : cases) {
    DuelMgrGame g;
    g.wireless = c.wireless;
    const u32 r = 0x08C50000;
    g.at(kFinishResult).returns(r);
    g.import(kNidFinishD).returns(0x55);
    g.load();
    const u32 addrs[] = {0x09A14A34, 0x09A14A30, 0x09A14A2C, 0x09A14A28};
    for (int i = 0; i < 4; ++i) guest_write32(addrs[i], c.words[i]);
    guest_write8(kMode + 280, c.kind);
    guest_write32(0x09A14A3C, 0x11223344);
    guest_write32(0x09A14A40, 0x55667788);
    const kit::Result res = g.run("libduel_mgr.Finish");
    EXPECT_EQ(g.targets(), c.want);
    EXPECT_EQ(res.v0, 0x55u);
    if (c.kind == 5) {
      // Kind 5 copies the two words at 0x09A14A3C and 0x09A14A40 to +96 and +100 of the result.
      EXPECT_EQ(guest_read32(r + 96), 0x11223344u);
      EXPECT_EQ(guest_read32(r + 100), 0x55667788u);
      std::vector<u32> steps;
      for (const kit::Call& s : g.calls_at(kFinishStep)) steps.push_back(s.a[0]);
      EXPECT_EQ(steps, (std::vector<u32>{10, 8, 9}));
    } else {
      EXPECT_EQ(guest_read32(r + 96), 0u);
    }
  }
}

TEST(DuelMgrScreen, EntryHeightsDivideByTheLineHeight) {
  struct Case {
    s32 line;
    u16 want;
  };
  // Wrapped height 20 x 64: (1280 + 64) / line.
  for (const Case& c : {Case{16, 84}, Case{64, 21}, Case{0, 0xFFFF}}) {
    SCOPED_TRACE(c.line);
    DuelMgrGame g;
    g.line_height = c.line;
    g.load();
    const u32 work = g.make_work();
    g.set_page(1, {{4, 0}});
    g.set_page(2, {{6, 0}});
    g.set_page(3, {{9, 0}, {2, 0}});
    guest_write16(g.mod(kBonusEntries) + 8, entry(70, true));
    guest_write16(g.mod(kChallengeEntries) + 4, entry(72, false));
    g.run("libduel_mgr.MeasureEntryWidths");
    for (u32 p = 1; p <= 3; ++p)
      for (u32 j = 0; j < guest_read16(work + page_rec(p) + 2); ++j)
        EXPECT_EQ(guest_read16(guest_read32(work + page_rec(p) + 8) + 2 * j), c.want);
    const auto wraps = g.calls_of(kNidWrapHeight);
    ASSERT_EQ(wraps.size(), 4u);
    // One width per page: page 1 0x5D80, page 2 0x5080, page 3 0x5F80 for both its entries.
    const u32 widths[] = {0x5D80, 0x5080, 0x5F80, 0x5F80};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(wraps[i].a[0], widths[i]);
    const auto messages = g.calls_of(kNidMessage);
    EXPECT_EQ(messages.at(0).a[0], handle_of(7));
    // Bonus entry 4 names message 70, asked from resource 7's handle.
    EXPECT_EQ(messages.at(0).a[1], 70u);
    // The fourth message is page 3's second entry, challenge 2, naming 72.
    EXPECT_EQ(messages.at(3).a[1], 72u);
    EXPECT_EQ(args(g.calls_of(kNidFont).at(0), 2), (std::vector<u32>{14, 14}));
  }
}

// A page whose entry or heights buffer was not allocated (0) is empty: count
// 0, nothing measured or written; the other pages are measured as usual.
TEST(DuelMgrScreen, APageWithoutBuffersIsEmpty) {
  DuelMgrGame g;
  g.load();
  const u32 work = g.make_work();
  g.set_page(1, {{4, 0}});
  g.set_page(2, {{6, 0}, {7, 0}});
  g.set_page(3, {{9, 0}});
  // Offset 8 of a page record points at its heights, and offset 4 at its entries.
  guest_write32(work + page_rec(1) + 8, 0);  // no heights
  guest_write32(work + page_rec(3) + 4, 0);  // no entries
  const kit::Result r = g.run("libduel_mgr.MeasureEntryWidths");
  EXPECT_EQ(guest_read16(work + page_rec(1) + 2), 0u);
  EXPECT_EQ(guest_read16(work + page_rec(2) + 2), 2u);
  EXPECT_EQ(guest_read16(work + page_rec(3) + 2), 0u);
  EXPECT_EQ(g.calls_of(kNidWrapHeight).size(), 2u);  // page 2's two entries only
  // Page 2's first height follows the same formula: 1344 / 16 = 84.
  EXPECT_EQ(guest_read16(guest_read32(work + page_rec(2) + 8)), (20 * 64 + 64) / 16);
  EXPECT_EQ(r.decomp, std::vector<std::string>{"[decomp] libduel_mgr.MeasureEntryWidths: pagina sem memoria, fica vazia"});
}

}  // namespace
