// The field's flow against the fake game: one table of state machine steps
// (state, active, scripted answers) with the state, exit code, exit walker and
// calls they leave, the choice screen, the per-frame badge and masks, the
// drawing of the flow's screens, and the entry arguments.
#include "field_game.h"

namespace {

using namespace fieldtest;

constexpr u32 kNidCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B, kNidSystemText = 0xE58C0FDC;
constexpr u32 kNidPad = 0xF5E3080C, kNidDrawList = 0xEF9B5D06;
constexpr u32 kNidBadge = 0x1EDFA6C8, kNidBadgeValue = 0xF8E2482B, kNidBadgeIcon = 0x4F570B2C;
// The stack blocks checked in UpdateFlowB and DrawMenuLists are addressed below this entry stack
// pointer, at -32 and -16.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;
constexpr u32 kPanelCallback = 0x08C10000, kChoiceCallback = 0x08C10100;

// FieldFlow's fields.
constexpr u32 kPending = 0x00, kWaitPlayer = 0x04, kWaitFollower = 0x08, kActive = 0x0C, kHudWait1 = 0x10,
              kHudWait2 = 0x14, kChoicePending = 0x18, kWaitPanel = 0x1C, kExit = 0x20, kExitWalker = 0x24,
              kSubResult = 0x28, kSelection = 0x2C, kChoiceArgs = 0x38, kChoice = 0x40, kResource = 0x44,
              kState = 0x88, kFacing = 0x8C, kCallbackArgs = 0x90, kDim = 0xA8, kMenuMask = 0xB4;

// flow and set_flow read and write one FieldFlow word by byte offset.
u32 flow(const FieldGame& g, u32 field) { return guest_read32(g.rec<FieldFlow>(field)); }
void set_flow(const FieldGame& g, u32 field, u32 v) { guest_write32(g.rec<FieldFlow>(field), v); }

// Every function the flow's steps may call, answering 0 unless scripted.
const u32 kStepFunctions[] = {0x7070,  0x6920,  0xD4E8,  0x288A8, 0x28B08, 0x7228,  0xE140,  0x6860,  0x930,
                              0xDBE0,  0x196BC, 0x1975C, 0x130C0, 0x130F8, 0x13104, 0x130A8, 0x1319C, 0x7F10,
                              0x1B61C, 0xEE6C,  0xEE90,  0x1B8E8, 0xEE48,  0x22C94, 0x22D6C, 0x22DC0, 0x22EE0,
                              0x24D68, 0x24E34, 0x250EC, 0x27488, 0x27524, 0x6898,  0x261EC, 0x2619C, 0x8150,
                              0x66EC,  0xD81C,  0x713C,  0x187E8};

// Fakes every step function to answer 0. The system-text import returns 0x08D00000 plus its second
// argument, so the text id asked for can be read back from where the address is passed on. 0x8150
// answers 0x5A5. Rows override these answers after this call.
void flow_stand_ins(FieldGame& g) {
  for (u32 o : kStepFunctions) g.at(o);
  g.import(kNidSystemText).answers([](CpuContext* c) { c->gpr[R_V0] = 0x08D00000 + c->gpr[R_A1]; });
  g.at(0x8150).returns(0x5A5);
  g.fn(kPanelCallback);
  g.fn(kChoiceCallback);
}

// Only call targets are compared here; arguments are ignored.
std::vector<std::string> targets(const FieldGame& g) {
  std::vector<std::string> out;
  for (const kit::Call& c : g.k.calls) out.push_back(c.target());
  return out;
}

// The calls of one step: WalkerAt, the state's calls, then the tail.
Lines step_calls(std::vector<std::string> middle) {
  // Tail offsets follow the state's calls in this fixed order, and WalkerAt always comes first,
  // even when the flow is inactive.
  Lines out = {off(0x66EC)};
  for (std::string& s : middle) out.push_back(std::move(s));
  for (u32 o : {0xD81Cu, 0x713Cu, 0x187E8u}) out.push_back(off(o));
  return out;
}

TEST(FieldFlow, OneStepPerStateAsTheTableSays) {
  struct Answer {
    u32 offset, v0;
  };
  struct Row {
    const char* what;
    u32 state, active, choice_pending;
    s32 facing, exit_before;
    std::vector<Answer> answers;
    u32 state_after, active_after;
    s32 exit_after, walker_after;
    std::vector<std::string> calls;
  };
  constexpr s32 kOld = 77;  // exit_walker before the step
  // Each row gives what, state, active, choice_pending, facing and exit_before, then answers, then
  // state, active, exit and walker after the step, then the middle calls. For example, in "state
  // 3, r 2" 0x28B08 answers 2, so the state becomes 23, exit becomes 1 and the exit walker takes
  // the facing, 4.
  const Row rows[] = {
      {"inactive, no choice: only the refresh and the tail", 5, 0, 0, 4, 2, {}, 5, 0, 2, kOld, {}},
      {"state 0", 0, 1, 0, 4, 0, {}, 1, 1, 0, kOld, {off(0x7070), off(0x6920)}},
      {"state 2", 2, 1, 0, 4, 0, {}, 3, 1, 0, kOld, {off(0x8150), nid(kNidSystemText), off(0x288A8)}},
      {"state 3, r 2: exit 1, the walker kept", 3, 1, 0, 4, 0, {{0x28B08, 2}}, 23, 1, 1, 4, {off(0x28B08)}},
      {"state 3, r -2: back to 0", 3, 1, 0, 4, 0, {{0x28B08, 0xFFFFFFFE}}, 0, 1, 0, kOld, {off(0x28B08)}},
      {"state 3, r 3: back to 0", 3, 1, 0, 4, 0, {{0x28B08, 3}}, 0, 1, 0, kOld, {off(0x28B08)}},
      {"state 3, r 0: stays", 3, 1, 0, 4, 0, {{0x28B08, 0}}, 3, 1, 0, kOld, {off(0x28B08)}},
      {"state 4 done", 4, 1, 0, 4, 0, {{0x7228, 1}}, 0, 1, 0, kOld, {off(0x7228)}},
      {"state 5, m 0: no 0x930", 5, 1, 0, 4, 0, {{0x6860, 0}}, 6, 1, 0, kOld, {off(0xE140), off(0x6860)}},
      {"state 5, m 8", 5, 1, 0, 4, 0, {{0x6860, 8}}, 6, 1, 0, kOld, {off(0xE140), off(0x6860), off(0x930)}},
      {"state 7", 7, 1, 0, 4, 0, {}, 8, 1, 0, kOld, {off(0x196BC)}},
      {"state 8, r 3: exit 4", 8, 1, 0, 4, 0, {{0x1975C, 3}}, 23, 1, 4, 4, {off(0x1975C)}},
      {"state 8, r 2 with no walker: message first", 8, 1, 0, -1, 0, {{0x1975C, 2}}, 9, 1, 3, -1, {off(0x1975C)}},
      {"state 8, r 1", 8, 1, 0, 4, 0, {{0x1975C, 1}}, 0, 1, 0, kOld, {off(0x1975C)}},
      {"state 10, closed", 10, 1, 0, 4, 0, {{0x130A8, 1}}, 0, 1, 0, kOld, {off(0x130A8), off(0x1319C)}},
      {"state 10, open", 10, 1, 0, 4, 0, {{0x130A8, 0}}, 10, 1, 0, kOld, {off(0x130A8)}},
      {"state 11", 11, 1, 0, 4, 0, {}, 12, 1, 0, kOld, {off(0x7F10), off(0x1B61C), off(0xEE6C)}},
      {"state 12, not ready", 12, 1, 0, 4, 0, {{0xEE90, 0}}, 12, 1, 0, kOld, {off(0xEE90)}},
      {"state 12, r 1: no end check", 12, 1, 0, 4, 0, {{0xEE90, 1}, {0x1B8E8, 1}}, 0, 1, 0, kOld,
       {off(0xEE90), off(0x1B8E8), off(0xEE48)}},
      {"state 12, r 5: exit 20", 12, 1, 0, 4, 0, {{0xEE90, 1}, {0x1B8E8, 5}}, 23, 1, 20, 4, {off(0xEE90), off(0x1B8E8)}},
      {"state 14", 14, 1, 0, 4, 0, {}, 14, 1, 0, kOld, {off(0x22D6C)}},
      {"state 16", 16, 1, 0, 4, 0, {}, 16, 1, 0, kOld, {off(0x22EE0)}},
      {"state 17", 17, 1, 0, 4, 0, {}, 18, 1, 0, kOld, {off(0x24D68)}},
      {"state 18, r 7: exit unchanged", 18, 1, 0, 4, 6, {{0x24E34, 7}}, 23, 1, 6, 4, {off(0x24E34), off(0x250EC)}},
      {"state 18, r 2: exit 11", 18, 1, 0, 4, 6, {{0x24E34, 2}}, 23, 1, 11, 4, {off(0x24E34), off(0x250EC)}},
      {"state 18, r 0", 18, 1, 0, 4, 6, {{0x24E34, 0}}, 0, 1, 6, kOld, {off(0x24E34)}},
      {"state 18, r -1", 18, 1, 0, 4, 6, {{0x24E34, 0xFFFFFFFF}}, 18, 1, 6, kOld, {off(0x24E34)}},
      {"state 19", 19, 1, 0, 4, 0, {}, 20, 1, 0, kOld, {off(0x27488)}},
      {"state 20, r 6: exit 15", 20, 1, 0, 4, 0, {{0x27524, 6}}, 23, 1, 15, 4, {off(0x27524)}},
      {"state 20, r 5: exit 19", 20, 1, 0, 4, 0, {{0x27524, 5}}, 23, 1, 19, 4, {off(0x27524)}},
      {"state 20, r 1: exit 15", 20, 1, 0, 4, 0, {{0x27524, 1}}, 23, 1, 15, 4, {off(0x27524)}},
      {"state 21 while active: nothing", 21, 1, 1, 4, 0, {}, 21, 1, 0, kOld, {}},
      {"state 23, active 2: no end check on entry", 23, 2, 0, -1, 3, {}, 23, 0, 3, kOld, {off(0x6898)}},
      {"state 23, exit 6: no walker call", 23, 1, 0, 4, 6, {}, 23, 0, 6, kOld, {}},
  };
  // Each row runs in a fresh game, so answers scripted for one row never reach another.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    flow_stand_ins(g);
    g.at(0x66EC).returns(static_cast<u32>(row.facing));
    for (const Answer& a : row.answers) g.at(a.offset).returns(a.v0);
    g.load();
    set_flow(g, kState, row.state);
    set_flow(g, kActive, row.active);
    set_flow(g, kChoicePending, row.choice_pending);
    // exit_before lets rows show an exit kept as well as one replaced. In state 18 an answer of 7
    // keeps 6, while an answer of 2 writes 11.
    set_flow(g, kExit, static_cast<u32>(row.exit_before));
    set_flow(g, kExitWalker, kOld);
    g.run("libfield.UpdateFlow");
    EXPECT_EQ(targets(g), step_calls(row.calls));
    EXPECT_EQ(flow(g, kState), row.state_after);
    EXPECT_EQ(flow(g, kActive), row.active_after);
    EXPECT_EQ(static_cast<s32>(flow(g, kExit)), row.exit_after);
    EXPECT_EQ(static_cast<s32>(flow(g, kExitWalker)), row.walker_after);
    // Every row stores WalkerAt's answer as the facing, including the inactive row.
    EXPECT_EQ(static_cast<s32>(flow(g, kFacing)), row.facing);
  }
}

// WalkerAt receives the player record at module 0x47040 only while present is non-zero, and 0
// otherwise. The tail clears both waits, and the answer of 0x187E8, 0x1F, becomes v0.
TEST(FieldFlow, TheWalkerIsAskedForThePlayerOnlyWhilePresentAndTheTailClearsTheWaits) {
  for (u32 present : {0u, 1u}) {
    FieldGame g;
    flow_stand_ins(g);
    g.at(0x66EC).returns(9);
    g.at(0x713C).returns(1);
    g.at(0x187E8).returns(0x1F);
    g.load();
    guest_write32(g.rec<FieldPlayer>(FieldPlayer::present), present);
    set_flow(g, kWaitPlayer, 1);
    set_flow(g, kWaitFollower, 1);
    const kit::Result r = g.run("libfield.UpdateFlow");
    EXPECT_EQ(g.calls_differ({{off(0x66EC), {present ? g.mod(0x47040) : 0}, {}},
                              {off(0xD81C), {}, {}},
                              {off(0x713C), {}, {}},
                              {off(0x187E8), {}, {}}}),
              Lines{});
    EXPECT_EQ(flow(g, kFacing), 9u);
    EXPECT_EQ(flow(g, kWaitPlayer), 0u);
    EXPECT_EQ(flow(g, kWaitFollower), 0u);
    EXPECT_EQ(r.v0, 0x1Fu);
  }
}

// The functions of states 1 and 6 get the addresses of state and exit code
// and may change both: the end check reads them again.
TEST(FieldFlow, StatesOneAndSixHandTheStateAndExitByAddress) {
  for (u32 state : {1u, 6u}) {
    SCOPED_TRACE(state);
    FieldGame g;
    flow_stand_ins(g);
    g.at(0x66EC).returns(0xFFFFFFFF);
    const u32 fn = state == 1 ? 0xD4E8 : 0xDBE0;
    // The fake writes 23 through a0 and 5 through a1, so any state and exit read afterwards must
    // be read from memory again.
    g.at(fn).answers([](CpuContext* c) {
      guest_write32(c->gpr[R_A0], 23);
      guest_write32(c->gpr[R_A1], 5);
    });
    g.load();
    guest_write32(g.rec<FieldPlayer>(FieldPlayer::present), 1);
    set_flow(g, kState, state);
    set_flow(g, kActive, 1);
    g.run("libfield.UpdateFlow");
    // State 6 also passes the address of kSubResult as a third argument.
    std::vector<u32> args = {g.rec<FieldFlow>(kState), g.rec<FieldFlow>(kExit)};
    if (state == 6) args.push_back(g.rec<FieldFlow>(kSubResult));
    EXPECT_EQ(g.k.calls.at(1).target(), off(fn));
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(g.k.calls.at(1).a[i], args[i]);
    EXPECT_EQ(flow(g, kState), 9u);  // no walker addressed: the message first
    EXPECT_EQ(flow(g, kExit), 5u);
    // With the facing at -1, the state-23 request turns into state 9 and the exit walker becomes
    // -1.
    EXPECT_EQ(static_cast<s32>(flow(g, kExitWalker)), -1);
  }
}

TEST(FieldFlow, StateSixBackAtZeroLetsTheWalkerGo) {
  FieldGame g;
  flow_stand_ins(g);
  g.at(0x66EC).returns(3);
  // Only the state is reset to 0. 0x930 then receives -1 and 0, and WalkerAt receives 0 because no
  // player is present.
  g.at(0xDBE0).answers([](CpuContext* c) { guest_write32(c->gpr[R_A0], 0); });
  g.load();
  set_flow(g, kState, 6);
  set_flow(g, kActive, 1);
  g.run("libfield.UpdateFlow");
  EXPECT_EQ(g.calls_differ({{off(0x66EC), {0}, {}},
                            {off(0xDBE0), {g.rec<FieldFlow>(kState), g.rec<FieldFlow>(kExit), g.rec<FieldFlow>(kSubResult)}, {}},
                            {off(0x930), {0xFFFFFFFF, 0}, {}},
                            {off(0xD81C), {}, {}},
                            {off(0x713C), {}, {}},
                            {off(0x187E8), {}, {}}}),
            Lines{});
}

TEST(FieldFlow, StateNineShowsTheSystemMessageOfTheExit) {
  struct Row {
    s32 exit_code;
    u32 window;
    u32 text;  // 0: no message
  };
  // Exit 5 shows text 14, exits 4 and 3 show 13, exit 2 shows 12 and exit 7 shows none. A null
  // window skips the two halfword writes but still shows the text.
  const Row rows[] = {{5, 0x08C20000, 14}, {4, 0x08C20000, 13}, {3, 0x08C20000, 13}, {2, 0x08C20000, 12},
                      {7, 0x08C20000, 0},  {2, 0, 12}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exit_code);
    FieldGame g;
    flow_stand_ins(g);
    g.at(0x130C0).returns(row.window);
    g.load();
    set_flow(g, kState, 9);
    set_flow(g, kActive, 1);
    set_flow(g, kExit, static_cast<u32>(row.exit_code));
    const kit::Result r = g.run("libfield.UpdateFlow");
    // 0x130F8 always receives 1, whether or not a message follows.
    std::vector<kit::Expected> want = {{off(0x66EC), {0}, {}}, {off(0x130C0), {}, {}}, {off(0x130F8), {1}, {}}};
    if (row.text) {
      want.push_back({off(0x8150), {5}, {}});
      want.push_back({nid(kNidSystemText), {0x5A5, row.text}, {}});
      want.push_back({off(0x13104), {0x08D00000 + row.text}, {}});
    }
    for (u32 o : {0xD81Cu, 0x713Cu, 0x187E8u}) want.push_back({off(o), {}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(flow(g, kState), 10u);
    // The changed ranges list the window halfwords (set to 4 at +0x44 and 2 at +0x48) before the
    // state word.
    Ranges changed = {{g.rec<FieldFlow>(kState), 1}};
    if (row.window) {
      EXPECT_EQ(guest_read16(row.window + 0x44), 4u);
      EXPECT_EQ(guest_read16(row.window + 0x48), 2u);
      changed.insert(changed.begin(), {{row.window + 0x44, 1}, {row.window + 0x48, 1}});
    }
    EXPECT_EQ(r.changed, changed);
  }
}

TEST(FieldFlow, StatesElevenTwelveThirteenAndFifteenPassTheirWords) {
  {
    SCOPED_TRACE("state 11 with and without a resource");
    for (u32 resource : {0x08C30000u, 0u}) {
      FieldGame g;
      flow_stand_ins(g);
      g.at(0x7F10).returns(0x4EA9);
      g.load();
      // The resource's first word is read only when the pointer is non-null; otherwise 0 is
      // passed.
      if (resource) guest_write32(resource, 0xAB12);
      set_flow(g, kState, 11);
      set_flow(g, kActive, 1);
      set_flow(g, kResource, resource);
      g.run("libfield.UpdateFlow");
      // Index 2 because WalkerAt and 0x7F10 come first. 0x7F10's answer becomes the first argument
      // and the last argument is 0.
      EXPECT_EQ(g.k.calls.at(2).target(), off(0x1B61C));
      EXPECT_EQ(g.k.calls.at(2).a[0], 0x4EA9u);
      EXPECT_EQ(g.k.calls.at(2).a[1], resource ? 0xAB12u : 0u);
      EXPECT_EQ(g.k.calls.at(2).a[2], 0u);
    }
  }
  // In state 12, with 0x1B8E8 answering 3 the exit becomes 8, and answering 4 it becomes 9. Both
  // set dim to 1 and copy the facing 2 into the exit walker.
  for (u32 r : {3u, 4u}) {
    SCOPED_TRACE(r);
    FieldGame g;
    flow_stand_ins(g);
    g.at(0x66EC).returns(2);
    g.at(0xEE90).returns(1);
    g.at(0x1B8E8).returns(r);
    g.load();
    set_flow(g, kState, 12);
    set_flow(g, kActive, 1);
    g.run("libfield.UpdateFlow");
    EXPECT_EQ(flow(g, kExit), r == 3 ? 8u : 9u);
    EXPECT_EQ(flow(g, kDim), 1u);
    EXPECT_EQ(flow(g, kExitWalker), 2u);
  }
  for (u32 state : {13u, 15u}) {
    SCOPED_TRACE(state);
    FieldGame g;
    flow_stand_ins(g);
    g.load();
    set_flow(g, kState, state);
    set_flow(g, kActive, 1);
    // The six callback words 0xA0 to 0xA5 let each argument be traced back to its slot.
    for (u32 i = 0; i < 6; ++i) set_flow(g, kCallbackArgs + 4 * i, 0xA0 + i);
    guest_write32(g.rec<FieldArguments>(FieldArguments::panel_callback), kPanelCallback);
    g.run("libfield.UpdateFlow");
    std::vector<kit::Expected> want = {{off(0x66EC), {0}, {}}};
    // State 13 uses words 0 to 2 and passes 0 first to the panel callback. State 15 uses words 3
    // to 5 and passes 1. Both states then advance by one.
    if (state == 13) {
      want.push_back({off(0x22C94), {0xA0}, {}});
      want.push_back({ptr(kPanelCallback), {0, 0xA0, 1, 0xA1, 0xA2}, {}});
    } else {
      want.push_back({off(0x22DC0), {0xA3, 1, 1}, {}});
      want.push_back({ptr(kPanelCallback), {1, 0xA3, 1, 0xA4, 0xA5}, {}});
    }
    for (u32 o : {0xD81Cu, 0x713Cu, 0x187E8u}) want.push_back({off(o), {}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(flow(g, kState), state + 1);
  }
}

// With 0x24E34 answering 3, the exit becomes 12 and 0x250EC receives the addresses of the two
// selection words.
TEST(FieldFlow, StateEighteenHandsTheSelectionWordsByAddress) {
  FieldGame g;
  flow_stand_ins(g);
  g.at(0x24E34).returns(3);
  g.load();
  set_flow(g, kState, 18);
  set_flow(g, kActive, 1);
  g.run("libfield.UpdateFlow");
  EXPECT_EQ(g.k.calls.at(2).target(), off(0x250EC));
  EXPECT_EQ(g.k.calls.at(2).a[0], g.rec<FieldFlow>(kSelection));
  EXPECT_EQ(g.k.calls.at(2).a[1], g.rec<FieldFlow>(kSelection + 4));
  EXPECT_EQ(flow(g, kExit), 12u);
}

TEST(FieldFlow, StateTwentyThreeHandsTheWalkerAndThePlayer) {
  FieldGame g;
  flow_stand_ins(g);
  g.at(0x66EC).returns(4);
  g.load();
  guest_write32(g.rec<FieldPlayer>(FieldPlayer::present), 1);
  set_flow(g, kState, 23);
  set_flow(g, kActive, 1);
  set_flow(g, kExit, 4);
  set_flow(g, kExitWalker, 12);
  g.run("libfield.UpdateFlow");
  // 0x6898 receives the exit walker, 12, and the player record, and the step then clears active.
  EXPECT_EQ(g.k.calls.at(1).target(), off(0x6898));
  EXPECT_EQ(g.k.calls.at(1).a[0], 12u);
  EXPECT_EQ(g.k.calls.at(1).a[1], g.mod(0x47040));
  EXPECT_EQ(flow(g, kActive), 0u);
}

// kActive is left at 0, so these steps run the choice screen without the flow being active.
TEST(FieldFlow, TheChoiceScreenRunsWhileInactive) {
  {
    SCOPED_TRACE("state 21 opens it");
    FieldGame g;
    flow_stand_ins(g);
    g.load();
    set_flow(g, kState, 21);
    set_flow(g, kChoicePending, 1);
    // The two choice arguments are passed by value to 0x261EC, and the pending flag stays set.
    set_flow(g, kChoiceArgs, 0x31);
    set_flow(g, kChoiceArgs + 4, 0x32);
    g.run("libfield.UpdateFlow");
    EXPECT_EQ(g.k.calls.at(1).target(), off(0x261EC));
    EXPECT_EQ(g.k.calls.at(1).a[0], 0x31u);
    EXPECT_EQ(g.k.calls.at(1).a[1], 0x32u);
    EXPECT_EQ(flow(g, kState), 22u);
    EXPECT_EQ(flow(g, kChoicePending), 1u);
  }
  // When 0x2619C answers -1, nothing happens. Answering 2 calls the choice callback with (2, 1),
  // stores 2 as the choice and clears the pending flag. The state stays 22 in both cases.
  for (u32 c : {0xFFFFFFFFu, 2u}) {
    SCOPED_TRACE(c);
    FieldGame g;
    flow_stand_ins(g);
    g.at(0x2619C).returns(c);
    g.load();
    guest_write32(g.rec<FieldArguments>(FieldArguments::choice_callback), kChoiceCallback);
    set_flow(g, kState, 22);
    set_flow(g, kChoicePending, 1);
    set_flow(g, kChoice, 0x99);
    g.run("libfield.UpdateFlow");
    std::vector<kit::Expected> want = {{off(0x66EC), {0}, {}}, {off(0x2619C), {}, {}}};
    if (c != 0xFFFFFFFFu) want.push_back({ptr(kChoiceCallback), {c, 1}, {}});
    for (u32 o : {0xD81Cu, 0x713Cu, 0x187E8u}) want.push_back({off(o), {}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(flow(g, kChoicePending), c == 2 ? 0u : 1u);
    EXPECT_EQ(flow(g, kChoice), c == 2 ? 2u : 0x99u);
    EXPECT_EQ(flow(g, kState), 22u);
  }
}

// --- UpdateFlowB ---

void flow_b_stand_ins(FieldGame& g) {
  // 0x22F34's answer, 0x2F, becomes UpdateFlowB's v0. The badge value import returns 0xABC00010
  // plus its index, and the expected 0x10 to 0x12 show that only its low bits are passed on.
  for (u32 o : {0x721Cu, 0x6C94u, 0x18304u, 0xED44u, 0xE460u, 0x6810u, 0xECFCu, 0xED68u, 0xEE34u, 0xE94Cu,
                0x22B50u})
    g.at(o);
  g.at(0x22F34).returns(0x2F);
  for (u32 n : {kNidBadge, kNidBadgeIcon}) g.import(n);
  g.import(kNidBadgeValue).answers([](CpuContext* c) { c->gpr[R_V0] = 0xABC00010 + c->gpr[R_A0]; });
}

Lines tail_b() { return {off(0xED68), off(0xEE34), off(0xE94C), off(0x22B50), off(0x22F34)}; }

// 0xE460 is not asked when the flow is inactive or the facing is -1, and is asked in every other
// row. 0x721C is skipped only in state 1.
TEST(FieldFlowB, TheBadgeIsHiddenWithoutAskingWhenInactiveOrNoWalker) {
  struct Row {
    const char* what;
    u32 active, state, mode;
    s32 facing;
    u32 e460;
    bool asks;
  };
  const Row rows[] = {{"inactive", 0, 1, 0, 4, 0, false},        {"no walker", 1, 3, 1, -1, 0, false},
                      {"0xE460 says 2", 1, 3, 0, 4, 2, true},     {"state 8", 1, 8, 0, 4, 0, true},
                      {"state 14", 1, 14, 0, 4, 0, true},         {"state 16", 1, 16, 0, 4, 0, true},
                      {"state 18", 1, 18, 1, 4, 0, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    flow_b_stand_ins(g);
    g.at(0xE460).returns(row.e460);
    g.load();
    set_flow(g, kActive, row.active);
    set_flow(g, kState, row.state);
    set_flow(g, kFacing, static_cast<u32>(row.facing));
    // The waits start at 1 so clearing shows: 0xED68 answering 0 clears HudWait1, while 0xEE34
    // answering 0 leaves HudWait2 alone.
    set_flow(g, kHudWait1, 1);
    set_flow(g, kHudWait2, 1);
    set_flow(g, kWaitPanel, 1);
    set_flow(g, kMenuMask, 0x55);
    // A mode of 0 gives a menu mask of 15 and a non-zero mode gives 7. flow_idle becomes 1 in
    // state 1 and 0 in every other state.
    guest_write32(g.rec<FieldState>(FieldState::mode), row.mode);
    guest_write32(g.rec<FieldState>(FieldState::flow_idle), 0x55);
    const kit::Result r = g.run("libfield.UpdateFlowB");
    Lines want;
    if (row.state != 1) want.push_back(off(0x721C));
    want.push_back(off(0x6C94));
    want.push_back(off(0x18304));
    if (row.asks) want.push_back(off(0xE460));
    want.push_back(off(0xED44));
    for (const std::string& s : tail_b()) want.push_back(s);
    EXPECT_EQ(targets(g), want);
    EXPECT_EQ(flow(g, kHudWait1), 0u);   // 0xED68 answered 0
    EXPECT_EQ(flow(g, kHudWait2), 1u);   // 0xEE34 answered 0
    EXPECT_EQ(flow(g, kWaitPanel), 0u);  // PanelDone answered non-zero
    EXPECT_EQ(flow(g, kMenuMask), row.mode ? 7u : 15u);
    EXPECT_EQ(guest_read32(g.rec<FieldState>(FieldState::flow_idle)), row.state == 1 ? 1u : 0u);
    EXPECT_EQ(r.v0, 0x2Fu);
  }
}

TEST(FieldFlowB, TheBadgeTakesOneOfThreePaths) {
  const u32 block = kEntrySp - 32;
  struct Row {
    const char* what;
    u32 walker;
    u32 e;
    u32 detail;  // word 0 written by the badge NID
    bool detailed;
  };
  // Walkers 143 and 39 always take the plain path. Walker 60 is detailed only when word 0 is set.
  // A negative badge answer makes walker 61 detailed even with word 0 clear.
  const Row rows[] = {{"plain walker", 143, 0xFFFFFFFF, 5, false},
                      {"plain walker 39", 39, 0, 9, false},
                      {"e >= 0 and word 0 zero", 60, 0, 0, false},
                      {"e >= 0 and word 0 set: detailed", 60, 0, 3, true},
                      {"e < 0: detailed", 61, 0xFFFFFFFF, 0, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    flow_b_stand_ins(g);
    g.at(0x6810).answers([](CpuContext* c) {
      guest_write32(c->gpr[R_A1], 0x1C0);  // word 2: the icon
      guest_write32(c->gpr[R_A2], 0x7A1);  // word 1
    });
    g.import(kNidBadge).answers([&row](CpuContext* c) {
      guest_write32(c->gpr[R_A1], row.detail);
      c->gpr[R_V0] = row.e;
    });
    g.import(kNidBadgeIcon).returns(0x1C0B);
    g.load();
    set_flow(g, kActive, 1);
    set_flow(g, kState, 1);
    set_flow(g, kFacing, row.walker);
    fill_pattern(block, 32);
    g.run("libfield.UpdateFlowB");
    std::vector<kit::Expected> want = {{off(0x6C94), {}, {}},
                                       {off(0x18304), {}, {}},
                                       {off(0xE460), {}, {}},
                                       {off(0x6810), {row.walker, block + 8, block + 4}, {}},
                                       {nid(kNidBadge), {row.walker, block}, {}}};
    if (row.detailed) {
      for (u32 i = 0; i < 3; ++i) want.push_back({nid(kNidBadgeValue), {i, row.walker}, {}});
      want.push_back({nid(kNidBadgeIcon), {row.walker}, {}});
      // The detailed path passes the icon, word 1, the three badge values and the icon import's
      // answer. The plain path passes the icon, 0 and four all-ones words.
      want.push_back({off(0xECFC), {0x1C0, 0x7A1, 0x10, 0x11, 0x12, 0x1C0B}, {}});
    } else {
      want.push_back({off(0xECFC), {0x1C0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {}});
    }
    want.push_back({off(0xE94C), {}, {}});
    want.push_back({off(0x22B50), {}, {}});
    want.push_back({off(0x22F34), {}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
  }
}

TEST(FieldFlowB, TheBlockStartsWithItsFirstThreeWordsZero) {
  FieldGame g;
  flow_b_stand_ins(g);
  u32 seen[3] = {1, 1, 1};
  g.at(0x6810).answers([&](CpuContext* c) {
    const u32 block = c->gpr[R_A2] - 4;
    for (u32 i = 0; i < 3; ++i) seen[i] = guest_read32(block + 4 * i);
  });
  g.load();
  set_flow(g, kActive, 1);
  set_flow(g, kFacing, 60);
  // The pattern fills the block before the run, so zeros seen by 0x6810 must have been written by
  // UpdateFlowB.
  fill_pattern(kEntrySp - 32, 32);
  g.run("libfield.UpdateFlowB");
  EXPECT_EQ(seen[0] | seen[1] | seen[2], 0u);
}

// --- drawing ---

void draw_stand_ins(FieldGame& g) {
  // The cursor import returns 0x1000 times its layer, so layer 3 gives 0x3000. draws(0x10) makes
  // each layer end at cursor + 0x10, the value handed to layer done.
  for (u32 o : {0x7010u, 0x186FCu, 0xE9F0u, 0x22BA4u, 0xE080u, 0x262E0u, 0x1BBD0u}) g.at(o);
  for (u32 o : {0x28B60u, 0x199D4u, 0x25044u, 0x275E0u, 0x28C8Cu, 0x1503Cu}) g.at(o).draws(0x10);
  g.import(kNidCursor).answers([](CpuContext* c) { c->gpr[R_V0] = 0x1000 * c->gpr[R_A0]; });
  g.import(kNidLayerDone).returns(0xD0);
}

Lines draw_prefix() { return {off(0x7010), off(0x186FC), off(0xE9F0), off(0x22BA4), off(0xE080)}; }
std::vector<kit::Expected> dim_calls() {
  return {{nid(kNidCursor), {3}, {}},
          {off(0x1503C), {0x3000, 0xFFFF, 0x80000000}, {}},
          {nid(kNidLayerDone), {0x3010}, {}},
          {off(0x1BBD0), {}, {}}};
}
std::vector<kit::Expected> screen_calls(u32 offset) {
  return {{nid(kNidCursor), {3}, {}}, {off(offset), {0x3000}, {}}, {nid(kNidLayerDone), {0x3010}, {}}};
}

TEST(FieldDrawFlow, EachStateDrawsItsScreenAndTheDimmingOverlayOnce) {
  struct Row {
    const char* what;
    u32 state, dim;
    std::vector<std::vector<kit::Expected>> parts;
  };
  // State 12 draws the dimming overlay, and with dim set it also draws the state-18 screen first.
  // State 22 draws without a layer, and state 5 only makes the prefix calls.
  const Row rows[] = {
      {"state 12, dim clear: the overlay once", 12, 0, {dim_calls()}},
      {"state 12, dim set: the state-18 screen and the overlay", 12, 1, {screen_calls(0x25044), dim_calls()}},
      {"state 3", 3, 0, {screen_calls(0x28B60)}},
      {"state 8", 8, 0, {screen_calls(0x199D4)}},
      {"state 18 with dim", 18, 1, {screen_calls(0x25044), dim_calls()}},
      {"state 20", 20, 0, {screen_calls(0x275E0)}},
      {"state 22", 22, 0, {{{off(0x262E0), {}, {}}}}},
      {"state 5: nothing", 5, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    draw_stand_ins(g);
    g.load();
    set_flow(g, kState, row.state);
    set_flow(g, kDim, row.dim);
    const kit::Result r = g.run("libfield.DrawFlow");
    std::vector<kit::Expected> want;
    for (const std::string& t : draw_prefix()) want.push_back({t, {}, {}});
    for (const auto& part : row.parts)
      for (const kit::Expected& e : part) want.push_back(e);
    EXPECT_EQ(g.calls_differ(want), Lines{});
    // No row writes guest memory.
    EXPECT_EQ(r.changed, Ranges{});
  }
}

TEST(FieldDrawFlow, StateOneShowsTheKeysWhileTheKeyIsHeld) {
  constexpr u32 kPad = 0x08C40000;
  struct Row {
    const char* what;
    u32 pad, buttons;
    bool drawn;
  };
  // Only bit 0x200 decides whether the keys are drawn. A null pad record counts as no buttons.
  const Row rows[] = {{"bit 0x200 held", kPad, 0x201, true},
                      {"bit 0x200 clear", kPad, 0x1FF, false},
                      {"null pad record: no buttons", 0, 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    draw_stand_ins(g);
    g.import(kNidPad).returns(row.pad);
    g.load();
    if (row.pad) guest_write32(row.pad, row.buttons);
    set_flow(g, kState, 1);
    set_flow(g, kMenuMask, 7);
    g.run("libfield.DrawFlow");
    std::vector<kit::Expected> want;
    for (const std::string& t : draw_prefix()) want.push_back({t, {}, {}});
    want.push_back({nid(kNidPad), {}, {}});
    if (row.drawn) {
      want.push_back({nid(kNidCursor), {4}, {}});
      // The keys go to layer 4 (0x4000) together with the menu mask, 7.
      want.push_back({off(0x28C8C), {0x4000, 7}, {}});
      want.push_back({nid(kNidLayerDone), {0x4010}, {}});
    }
    EXPECT_EQ(g.calls_differ(want), Lines{});
  }
}

TEST(FieldDrawMenuLists, TheCursorWordGoesByAddressAndComesBack) {
  const u32 block = kEntrySp - 16;
  for (u32 kind : {0u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(kind);
    FieldGame g;
    g.import(kNidCursor).returns(0x3000);
    // The draw-list fake adds 0x20 to the cursor word at a0, so the word must be passed by address
    // and read back afterwards.
    g.import(kNidDrawList).answers([](CpuContext* c) { guest_write32(c->gpr[R_A0], guest_read32(c->gpr[R_A0]) + 0x20); });
    g.import(kNidLayerDone).returns(0xD0);
    g.at(0x28B60).draws(5);
    g.at(0x199D4).draws(2);
    g.load();
    guest_write32(g.rec<FieldMenuState>(), kind);
    const kit::Result r = g.run("libfield.DrawMenuLists");
    std::vector<kit::Expected> want = {{nid(kNidCursor), {3}, {}},
                                       {nid(kNidDrawList), {block, g.mod(0x7CED90)}, {}}};
    // The end handed to layer done adds up the drawing: for kind 5 it is 0x3020 + 5 = 0x3025, and
    // for kinds 3 and 4 a second list gives 0x3040.
    u32 end = 0x3020;
    if (kind == 5) want.push_back({off(0x28B60), {0x3020}, {}}), end += 5;
    if (kind == 2) want.push_back({off(0x199D4), {0x3020}, {}}), end += 2;
    if (kind == 3 || kind == 4) want.push_back({nid(kNidDrawList), {block, g.mod(0x7CEEE0)}, {}}), end += 0x20;
    want.push_back({nid(kNidLayerDone), {end}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, 0xD0u);
  }
}

// --- entry ---

TEST(FieldFlowEntry, AcceptArgumentsCopiesTheRecordAndRequestsTheSprites) {
  constexpr u32 kRecord = 0x08C50000;
  FieldGame g;
  g.at(0x7F70).returns(0x7F);
  g.load();
  fill_pattern(kRecord, 64);
  const kit::Result r = g.run("libfield.AcceptArguments", {kRecord});
  // 0x7F70 receives 0 and module 0xDB1C, and its answer becomes v0. The pending flag is set to 1.
  EXPECT_EQ(g.calls_differ({{off(0x7F70), {0, g.mod(0xDB1C)}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0x7Fu);
  EXPECT_EQ(flow(g, kPending), 1u);
  for (u32 i = 0; i < 64; ++i) EXPECT_EQ(guest_read8(g.rec<FieldArguments>(i)), guest_read8(kRecord + i)) << i;
  // The 16 bytes from offset 0x30 of the record are also copied to field_argument_extra.
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(guest_read8(g.rec<field_argument_extra>(i)), guest_read8(kRecord + 0x30 + i)) << i;
}

TEST(FieldFlowEntry, OnSystemSpritesHandsTheSpritesOnAndOpensAtOnceWhenAsked) {
  constexpr u32 kResourceRecord = 0x08C60000;
  {
    SCOPED_TRACE("no resource: stores 0 and returns, v0 untouched");
    FieldGame g;
    g.load();
    // With a null resource, the stored resource becomes 0, pending stays set and no call is made.
    set_flow(g, kResource, 0x1234);
    set_flow(g, kPending, 1);
    const kit::Result r = g.run("libfield.OnSystemSprites", {0});
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(flow(g, kResource), 0u);
    EXPECT_EQ(flow(g, kPending), 1u);
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
  }
  for (u32 open : {0u, 1u, 2u}) {
    SCOPED_TRACE(open);
    FieldGame g;
    // 0x8150 answers 0x5000 plus its argument, which shows that 0x144D4 gets the answer for 2 and
    // 0x130B4 the answer for 0.
    g.at(0x8150).answers([](CpuContext* c) { c->gpr[R_V0] = 0x5000 + c->gpr[R_A0]; });
    for (u32 o : {0x144D4u, 0x130B4u, 0x22BF8u}) g.at(o);
    g.at(0x7F10).returns(0x4EA9);
    g.at(0x1B61C).returns(0x61C);
    g.load();
    guest_write32(kResourceRecord, 0xAB12);
    guest_write32(g.rec<FieldArguments>(FieldArguments::open_on_start), open);
    set_flow(g, kPending, 1);
    // Dim starts opposite to what is expected: open 1 sets it and opens at once with the resource
    // word and 1, while opens 0 and 2 clear it. Pending is cleared in every case.
    set_flow(g, kDim, open ? 0 : 1);
    g.run("libfield.OnSystemSprites", {kResourceRecord});
    std::vector<kit::Expected> want = {{off(0x8150), {0}, {}},       {off(0x8150), {2}, {}},
                                       {off(0x144D4), {0x5002}, {}}, {off(0x130B4), {0x5000}, {}},
                                       {off(0x22BF8), {}, {}}};
    if (open == 1) {
      want.push_back({off(0x7F10), {}, {}});
      want.push_back({off(0x1B61C), {0x4EA9, 0xAB12, 1}, {}});
    }
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(flow(g, kResource), kResourceRecord);
    EXPECT_EQ(flow(g, kDim), open == 1 ? 1u : 0u);
    EXPECT_EQ(flow(g, kPending), 0u);
  }
}

}  // namespace
