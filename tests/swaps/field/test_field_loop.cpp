// The field's main loop and handlers against the fake game: the start's
// calls and memory, the update and draw passes, the fade's end, the handler
// table, and a chain run of the start with the field replacements answering.
#include "field_game.h"
#include "swaps/inner_call_probe.h"

namespace {

using namespace fieldtest;
using swaptest::InnerCallProbe;

// Imports the field code calls, matched by identifier. The names follow the role each call takes
// in the sequences checked below.
constexpr u32 kNidCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B, kNidPrepare = 0x459B889D;
constexpr u32 kNidHeapFns = 0xEBD1986B, kNidUseHeap = 0xB00C5619;
constexpr u32 kNidFadeBegin = 0x4175E3DB, kNidFadeStep = 0x878EE1D3, kNidFadeIn = 0xD470D0B2, kNidFadeOut = 0x5998BFD7;
constexpr u32 kRecord = 0x08C00000;  // a caller's record
// The stack pointer the draw tests assume at entry. The draw pass keeps its cursor word 16 bytes
// below it, as fade_step_calls and field_draw_calls use.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;

void set_loop(const FieldGame& g, u32 field, u32 v) { guest_write32(g.rec<FieldLoop>(field), v); }
u32 loop(const FieldGame& g, u32 field) { return guest_read32(g.rec<FieldLoop>(field)); }
// Entry i of the handler table is 12 bytes. Word 0 holds the start function, word 4 the poll
// function and word 8 the active flag, as handler_game fills them. For example, i = 5 and field 8
// give byte 68 of the table.
u32 handler(const FieldGame& g, u32 i, u32 field) { return g.rec<FieldHandlerTable>(12 * i + field); }

// --- start ---

std::vector<kit::Expected> start_calls(u32 base, u32 heap, s32 y) {
  // Start's calls in order. Each cursor result is the next call's argument: 0 yields 0x100 for
  // Prepare, which yields 0x200 for LayerDone. The heap result of the first 0x7F10 call reaches
  // UseHeap and the last call. y is the row that both points of the 0x142F8 call share.
  return {{nid(kNidCursor), {0}, {}},
          {nid(kNidPrepare), {0x100}, {}},
          {nid(kNidLayerDone), {0x200}, {}},
          {nid(kNidHeapFns), {base + 0x7EF0, base + 0x7F00}, {}},
          {off(0x8EF8), {}, {}},
          {off(0x7B98), {}, {}},
          {off(0x7F10), {}, {}},
          {nid(kNidUseHeap), {heap}, {}},
          {off(0xC564), {}, {}},
          {off(0x8F18), {}, {}},
          {off(0x142F8), {500, static_cast<u32>(y), 364, static_cast<u32>(y)}, {}},
          {off(0x7F10), {}, {}},
          {off(0x1282C), {heap, 39, 400, 14, 1, 3}, {}}};
}

TEST(FieldLoop, StartCallsInOrderAndClearsTheLoopAndHandlerFlags) {
  // Every load address is run, so module-relative targets such as base + 0x7EF0 are checked
  // wherever the module sits.
  for (u32 base : kit::kBases) {
    SCOPED_TRACE(base);
    FieldGame g(base);
    g.import(kNidCursor).returns(0x100);
    g.import(kNidPrepare).returns(0x200);
    for (u32 n : {kNidLayerDone, kNidHeapFns, kNidUseHeap}) g.import(n);
    for (u32 o : {0x8EF8u, 0x7B98u, 0xC564u, 0x142F8u}) g.at(o);
    // The first 0x7F10 result, 0x4EA9, is the heap that UseHeap and 0x1282C receive.
    g.at(0x7F10).returns(0x4EA9);
    // Stage 0 selects the default row 57 for the counter.
    g.at(0x8F18).returns(0);
    // Start returns what its last call returns, so 0x77 shows up as r.v0.
    g.at(0x1282C).returns(0x77);
    g.load();
    // A pattern makes every byte Start clears show up as a changed range.
    fill_pattern(g.rec<FieldLoop>(), FieldLoop::size);
    fill_pattern(g.rec<FieldHandlerTable>(), FieldHandlerTable::size);
    const kit::Result r = g.run("libfield.Start");
    EXPECT_EQ(g.calls_differ(start_calls(base, 0x4EA9, 57)), Lines{});
    EXPECT_EQ(r.v0, 0x77u);
    // Start writes only the first 48 bytes of the loop record and the active flag of each of the
    // 33 handler entries. The start and poll words stay as they were.
    Ranges want{{g.rec<FieldLoop>(), 48}};
    for (u32 i = 0; i < 33; ++i) want.push_back({handler(g, i, 8), 4});
    // The changed ranges are compared in address order, so the expected list is sorted to match.
    std::sort(want.begin(), want.end(), [](const kit::Range& a, const kit::Range& b) { return a.addr < b.addr; });
    EXPECT_EQ(r.changed, want);
  }
}

// The 0x8F18 result picks the counter's row: stages 2 and 3 give 41, and every other stage up to 7
// gives 57.
TEST(FieldLoop, StartPlacesTheDpCounterHigherOnStages2And3) {
  for (u32 stage = 0; stage < 8; ++stage) {
    FieldGame g;
    for (u32 n : {kNidCursor, kNidPrepare, kNidLayerDone, kNidHeapFns, kNidUseHeap}) g.import(n);
    for (u32 o : {0x8EF8u, 0x7B98u, 0xC564u, 0x142F8u, 0x7F10u, 0x1282Cu}) g.at(o);
    g.at(0x8F18).returns(stage);
    g.load();
    g.run("libfield.Start");
    const s32 y = stage == 2 || stage == 3 ? 41 : 57;
    // The 0x142F8 call is the eleventh of the 13 in start_calls. Its second and fourth arguments
    // carry y.
    ASSERT_EQ(g.k.calls.size(), 13u);
    EXPECT_EQ(g.k.calls[10].a[1], static_cast<u32>(y)) << stage;
    EXPECT_EQ(g.k.calls[10].a[3], static_cast<u32>(y)) << stage;
  }
}

// --- the passes before any Invoke ---

TEST(FieldLoop, UpdateAndDrawBeforeAnyInvokeDoNothing) {
  // Both passes return at once while running is 0. Setting visible and fade_active to 1 shows that
  // they alone start nothing.
  for (const char* pass : {"libfield.FrameUpdate", "libfield.FrameDraw"}) {
    SCOPED_TRACE(pass);
    FieldGame g;  // no stand-ins: any call fails the run
    g.load();
    set_loop(g, FieldLoop::visible, 1);
    set_loop(g, FieldLoop::fade_active, 1);
    const kit::Result r = g.run(pass);
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(r.changed, Ranges{});
    // v0 keeps the value the run starts with, so the pass returned without setting a result.
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
  }
}

// --- the update pass ---

TEST(FieldLoop, UpdatePassOrderSkipsAmbientOnTheWorldMapAndCountsTheFrameLast) {
  // The calls made before the ambient call at 0x27C04, which runs only outside the world map, and
  // the calls made after it.
  const std::vector<u32> before = {0x143D4, 0x7BE4, 0x12A68, 0x14F9C, 0x15890, 0x30EC};
  const std::vector<u32> after = {0xB318, 0x5D20, 0xC814, 0x534, 0x13AAC, 0x24140, 0x2707C, 0xC700};
  for (u32 world_map_mode : {0u, 1u}) {
    SCOPED_TRACE(world_map_mode);
    FieldGame g;
    for (u32 o : before) g.at(o);
    for (u32 o : after) g.at(o);
    g.at(0x27C04);
    u32 frames_seen = 0;
    // The last call reads the frame counter. Seeing 41 there proves the counter rises only after
    // 0xC700 returns.
    g.at(0xC700).returns(0xC7).answers([&](CpuContext* c) {
      frames_seen = guest_read32(g.rec<FieldState>(FieldState::frame_count));
      c->gpr[R_V0] = 0xC7;
    });
    g.load();
    // Running is what Invoke sets. Without it the pass does nothing, as the previous test shows.
    set_loop(g, FieldLoop::running, 1);
    set_loop(g, FieldLoop::world_map_mode, world_map_mode);
    guest_write32(g.rec<FieldState>(FieldState::frame_count), 41);
    const kit::Result r = g.run("libfield.FrameUpdate");
    std::vector<kit::Expected> want;
    for (u32 o : before) want.push_back({off(o), {}, {}});
    if (!world_map_mode) want.push_back({off(0x27C04), {}, {}});
    for (u32 o : after) want.push_back({off(o), {}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(frames_seen, 41u);
    EXPECT_EQ(guest_read32(g.rec<FieldState>(FieldState::frame_count)), 42u);
    // Only one byte changes: 41 to 42 (0x29 to 0x2A) differs in the low byte alone, and
    // frame_count sits at the record's start.
    EXPECT_EQ(r.changed, (Ranges{{g.rec<FieldState>(), 1}}));
    // The pass returns the last call's result.
    EXPECT_EQ(r.v0, 0xC7u);
  }
}

// --- the draw pass and the fade's end ---

// Stand-ins of the draw pass: cursors per layer, the fade step moves the
// cursor in its block, the message drawing moves it in its own.
void draw_stand_ins(FieldGame& g, u32 fade_end) {
  // The cursor for layer n is 0x1000 + 0x10 * n. Layer 6 gives 0x1060, layer 4 gives 0x1040 and
  // layer 3 gives 0x1030.
  g.import(kNidCursor).answers([](CpuContext* c) { c->gpr[R_V0] = 0x1000 + 0x10 * c->gpr[R_A0]; });
  // FadeBegin moves the cursor by 1, and the pass stores the result in its block. 0x1060 becomes
  // 0x1061.
  g.import(kNidFadeBegin).draws(1);
  // The fade step adds 0x50 to the cursor word it is given and reports fade_end as whether the
  // fade has ended. 0x1061 becomes 0x10B1, which LayerDone then receives.
  g.import(kNidFadeStep).answers([fade_end](CpuContext* c) {
    guest_write32(c->gpr[R_A0], guest_read32(c->gpr[R_A0]) + 0x50);
    c->gpr[R_V0] = fade_end;
  });
  g.import(kNidLayerDone).returns(0xD0);
  // The field's own drawing moves the block's cursor by 8, so LayerDone gets 0x1040 + 8 = 0x1048.
  g.at(0x12DA0).answers([](CpuContext* c) { guest_write32(c->gpr[R_A0], guest_read32(c->gpr[R_A0]) + 8); });
  // Moves the layer 3 cursor by 0x20, from 0x1030 to 0x1050, before LayerDone.
  g.at(0x143F8).draws(0x20);
  for (u32 o : {0x14FC0u, 0x15AD0u, 0x31E8u, 0xB41Cu, 0xCF44u, 0x27148u, 0x7C0u, 0x6104u, 0x19158u, 0x13BF8u})
    g.at(o);
  // This is the last call of the field drawing, and its result becomes FrameDraw's v0.
  g.at(0x24248).returns(0x2424);
}

std::vector<kit::Expected> fade_step_calls() {
  // The cursor word lives 16 bytes below the entry sp. The fade step gets this address, not the
  // cursor value.
  const u32 block = kEntrySp - 16;
  return {{nid(kNidCursor), {6}, {}},
          {nid(kNidFadeBegin), {0x1060, 1}, {}},
          {nid(kNidFadeStep), {block}, {}},
          {nid(kNidLayerDone), {0x1061 + 0x50}, {}}};
}

// The field is drawn as a layer 4 set-up through the block, four calls, a layer 3 set-up, and then
// the remaining calls.
std::vector<kit::Expected> field_draw_calls() {
  const u32 block = kEntrySp - 16;
  std::vector<kit::Expected> want = {{nid(kNidCursor), {4}, {}}, {off(0x12DA0), {block}, {}},
                                     {nid(kNidLayerDone), {0x1048}, {}}};
  for (u32 o : {0x14FC0u, 0x15AD0u, 0x31E8u, 0xB41Cu}) want.push_back({off(o), {}, {}});
  want.push_back({nid(kNidCursor), {3}, {}});
  want.push_back({off(0x143F8), {0x1030}, {}});
  want.push_back({nid(kNidLayerDone), {0x1050}, {}});
  for (u32 o : {0xCF44u, 0x27148u, 0x7C0u, 0x6104u, 0x19158u, 0x13BF8u, 0x24248u}) want.push_back({off(o), {}, {}});
  return want;
}

TEST(FieldLoop, TheFadesEndDecidesVisibilityAndWhetherTheFieldDraws) {
  struct Row {
    const char* what;
    u32 fade_active, visible, fade_kind, end_reported;
    u32 visible_after, fade_active_after;
    bool fade_step, field_drawn;
  };
  // A running fade always calls the fade step. A fade out that ends clears visible and skips the
  // field that frame, while a fade in that ends keeps the field drawn. With no fade, visible alone
  // decides whether the field is drawn. In every row fade_active ends up 0 once the fade reports
  // its end.
  const Row rows[] = {
      {"fade in running", 1, 1, 1, 0, 1, 1, true, true},
      {"fade in ends: drawn that frame", 1, 1, 1, 1, 1, 0, true, true},
      {"fade out running", 1, 1, 0, 0, 1, 1, true, true},
      {"fade out ends: only the fade step", 1, 1, 0, 1, 0, 0, true, false},
      {"no fade, visible", 0, 1, 0, 1, 1, 0, false, true},
      {"no fade, hidden: no call", 0, 0, 0, 1, 0, 0, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    draw_stand_ins(g, row.end_reported);
    g.load();
    set_loop(g, FieldLoop::running, 1);
    set_loop(g, FieldLoop::fade_active, row.fade_active);
    set_loop(g, FieldLoop::visible, row.visible);
    set_loop(g, FieldLoop::fade_kind, row.fade_kind);
    const kit::Result r = g.run("libfield.FrameDraw");
    EXPECT_EQ(loop(g, FieldLoop::visible), row.visible_after);
    EXPECT_EQ(loop(g, FieldLoop::fade_active), row.fade_active_after);
    std::vector<kit::Expected> want;
    if (row.fade_step) want = fade_step_calls();
    if (row.field_drawn)
      for (const kit::Expected& e : field_draw_calls()) want.push_back(e);
    EXPECT_EQ(g.calls_differ(want), Lines{});
    // v0 comes from the last call made: 0x2424 from the field drawing, 0xD0 from the fade's
    // LayerDone, or the untouched starting value when nothing ran.
    EXPECT_EQ(r.v0, row.field_drawn ? 0x2424u : row.fade_step ? 0xD0u : kit::kV0Sentinel);
  }
}

// --- the handler table ---

constexpr u32 kStart = 0x08A10000, kPoll = 0x08A20000;

// index names the entry whose active flag is set to active. poll_result is what every poll
// returns.
struct HandlerSetup {
  u32 index, active, poll_result;
};

FieldGame& handler_game(FieldGame& g, const HandlerSetup& s) {
  // HandlerDone's offset is registered so the chain can put its replacement there.
  g.at(0xC088);
  g.fn(kStart).returns(0x5A);
  g.fn(kPoll).returns(s.poll_result);
  g.load();
  // All 33 entries get the same start and poll functions, so any index in range reaches them.
  for (u32 i = 0; i < 33; ++i) {
    guest_write32(handler(g, i, 0), kStart);
    guest_write32(handler(g, i, 4), kPoll);
  }
  // An index of 33 or more writes no flag. This lets the out-of-range rows also check that nothing
  // in memory changes.
  if (s.index < 33) guest_write32(handler(g, s.index, 8), s.active);
  return g;
}

TEST(FieldLoop, InvokeStartsOrRefusesOverActiveAndPollResult) {
  struct Row {
    const char* what;
    HandlerSetup s;
    u32 v0, running, active_after;
    std::vector<std::string> calls;
    int polls;  // HandlerDone calls made through its module offset
  };
  // Going by the rows: an inactive entry is started without a poll. An active entry is polled
  // first and restarted only when the poll reports it finished. Running is set even when the start
  // is refused. Indices 33 and -1, unsigned 0xFFFFFFFF, are both rejected without a call.
  const Row rows[] = {
      {"inactive: started, never polled", {5, 0, 0}, 1, 1, 1, {ptr(kStart)}, 0},
      {"active, finished: restarted", {5, 1, 1}, 1, 1, 1, {ptr(kPoll), ptr(kStart)}, 1},
      {"active, not finished: refused, running set", {5, 1, 0}, 0, 1, 1, {ptr(kPoll)}, 1},
      {"last entry", {32, 0, 0}, 1, 1, 1, {ptr(kStart)}, 0},
      {"index 33: nothing", {33, 0, 1}, 0, 0, 0, {}, 0},
      {"index -1: nothing", {0xFFFFFFFF, 0, 1}, 0, 0, 0, {}, 0},
  };
  for (const Row& row : rows) {
    for (u32 base : kit::kBases) {
      SCOPED_TRACE(std::string(row.what) + " at " + std::to_string(base));
      FieldGame g(base);
      handler_game(g, row.s);
      // The poll goes through the module's offset, where a hook or a moved module is honoured.
      const InnerCallProbe probe(g.mod(0xC088));
      g.k.chain(g.m, {0xC088});  // Invoke polls through the HandlerDone replacement
      const kit::Result r = g.run("libfield.Invoke", {row.s.index, 0xA7});
      EXPECT_EQ(probe.calls(), row.polls);
      EXPECT_EQ(r.v0, row.v0);
      EXPECT_EQ(loop(g, FieldLoop::running), row.running);
      ASSERT_EQ(g.k.calls.size(), row.calls.size());
      for (size_t i = 0; i < row.calls.size(); ++i) {
        EXPECT_EQ(g.k.calls[i].target(), row.calls[i]);
        // Every call gets Invoke's second argument, 0xA7, as its first.
        EXPECT_EQ(g.k.calls[i].a[0], 0xA7u);
      }
      if (row.s.index < 33) {
        EXPECT_EQ(guest_read32(handler(g, row.s.index, 8)), row.active_after);
        // Invoke leaves the start word as it was, whatever the outcome.
        EXPECT_EQ(guest_read32(handler(g, row.s.index, 0)), kStart);
      } else {
        EXPECT_EQ(r.changed, Ranges{});
      }
    }
  }
}

TEST(FieldLoop, HandlerDonePollsWhateverTheActiveFlag) {
  struct Row {
    HandlerSetup s;
    u32 v0, active_after;
  };
  // When the poll returns nonzero, HandlerDone clears the flag and returns 1, so even a poll
  // result of 7 gives 1. When the poll returns 0, the result is 0 and the flag stays as it was.
  const Row rows[] = {{{3, 1, 1}, 1, 0}, {{3, 1, 0}, 0, 1}, {{3, 0, 7}, 1, 0}, {{3, 0, 0}, 0, 0}};
  for (const Row& row : rows) {
    // The trace label packs active as tens and poll_result as units; for example active 0 and poll
    // 7 give 7.
    SCOPED_TRACE(row.s.active * 10 + row.s.poll_result);
    FieldGame g;
    handler_game(g, row.s);
    const kit::Result r = g.run("libfield.HandlerDone", {row.s.index, 0xB8});
    EXPECT_EQ(g.calls_differ({{ptr(kPoll), {0xB8}, {}}}), Lines{});
    EXPECT_EQ(r.v0, row.v0);
    EXPECT_EQ(guest_read32(handler(g, 3, 8)), row.active_after);
  }
  // 0x80000000 is negative as a signed index. Like 33, it is refused with v0 0, no call and no
  // write.
  for (u32 index : {33u, 0x80000000u}) {
    FieldGame g;
    handler_game(g, {index, 0, 1});
    const kit::Result r = g.run("libfield.HandlerDone", {index, 0xB8});
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(r.v0, 0u);
    EXPECT_EQ(r.changed, Ranges{});
  }
}

TEST(FieldLoop, HandlerFadeCallsByKindAndReadsTheKindAgainAfterwards) {
  struct Row {
    const char* what;
    u32 kind, colour_index, kind_after_call;
    u32 fade_nid, colour, visible;
  };
  // Kind 0 calls FadeOut and kinds 1 and 2 call FadeIn. fade_kind and visible then follow the kind
  // read from the record after the call: the third row's call rewrites kind 0 to 5 and leaves the
  // field visible.
  const Row rows[] = {
      {"fade in", 1, 3, 1, kNidFadeIn, 0xC0C03, 1},
      {"fade out", 0, 0, 0, kNidFadeOut, 0xC0C00, 0},
      {"the call turns it into a fade in", 0, 2, 5, kNidFadeOut, 0xC0C02, 1},
      {"index -1 reads the word before the table", 2, 0xFFFFFFFF, 2, kNidFadeIn, 0xBEF0, 1},
  };
  for (const Row& row : rows) {
    for (u32 base : kit::kBases) {
      SCOPED_TRACE(row.what);
      FieldGame g(base);
      const u32 rec = kRecord;
      // Both fade imports overwrite the record's kind word. This shows whether the handler reads
      // it again after the call.
      for (u32 n : {kNidFadeIn, kNidFadeOut}) g.import(n).returns(0xFADE).writes_word(rec, row.kind_after_call);
      g.load();
      // The colour table at module 0x3591C holds 0xC0C00 + i for i from 0 to 3, so the colour
      // index picks the word directly.
      for (u32 i = 0; i < 4; ++i) guest_write32(g.mod(0x3591C) + 4 * i, 0xC0C00 + i);
      // Index -1 reads the word 4 bytes before the table, so 0xBEF0 reaches the call.
      guest_write32(g.mod(0x3591C) - 4, 0xBEF0);
      guest_write32(rec, row.kind);
      // Only the low half of the word, 0x0123, is passed as the duration, and 0xABCD is dropped.
      guest_write32(rec + 4, 0xABCD0123);  // u16 duration 0x123
      guest_write32(rec + 8, row.colour_index);
      const kit::Result r = g.run("libfield.HandlerFade", {rec});
      EXPECT_EQ(g.calls_differ({{nid(row.fade_nid), {1, row.colour, 0x123}, {}}}), Lines{});
      EXPECT_EQ(r.v0, 0xFADEu);
      EXPECT_EQ(loop(g, FieldLoop::fade_active), 1u);
      EXPECT_EQ(loop(g, FieldLoop::fade_kind), row.kind_after_call);
      EXPECT_EQ(loop(g, FieldLoop::visible), row.visible);
    }
  }
}

TEST(FieldLoop, HandlerMapHudClampsTheBannerIndexAndFollowsTheWorldMapMode) {
  struct Row {
    s32 index;
    u32 show_banner, world_map_mode;
    s32 index_after;
    std::vector<kit::Expected> calls;
  };
  const std::vector<kit::Expected> tail = {{off(0x14608), {}, {}}, {off(0x279F8), {}, {}}};
  // Banner indices above 11 become 1 before the banner call: 12 and 0x7FFFFFFF both give 1. Rows
  // that hide the banner skip 0x243D4 and keep their index, -3 included. 0xEC14 gets 1 only in
  // world map mode 1, and 0x279F8 runs only in mode 0.
  const Row rows[] = {
      {12, 1, 0, 1, {{off(0x243D4), {1}, {}}, {off(0xEC14), {0}, {}}, tail[0], tail[1]}},
      {11, 1, 0, 11, {{off(0x243D4), {11}, {}}, {off(0xEC14), {0}, {}}, tail[0], tail[1]}},
      {-3, 0, 0, -3, {{off(0xEC14), {0}, {}}, tail[0], tail[1]}},
      {0x7FFFFFFF, 1, 1, 1, {{off(0x243D4), {1}, {}}, {off(0xEC14), {1}, {}}, tail[0]}},
      {5, 0, 2, 5, {{off(0xEC14), {0}, {}}, tail[0]}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    FieldGame g;
    for (u32 o : {0x243D4u, 0xEC14u, 0x14608u}) g.at(o);
    g.at(0x279F8).returns(0x279);
    g.load();
    set_loop(g, FieldLoop::world_map_mode, row.world_map_mode);
    guest_write32(kRecord, row.show_banner);
    guest_write32(kRecord + 4, static_cast<u32>(row.index));
    g.run("libfield.HandlerMapHud", {kRecord});
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    EXPECT_EQ(guest_read_s32(kRecord + 4), row.index_after);
    // Every row sets the HUD flag and both ready flags to 1, whatever the banner and mode.
    EXPECT_EQ(loop(g, FieldLoop::map_hud_active), 1u);
    EXPECT_EQ(guest_read32(g.rec<FieldState>(FieldState::sound_ready)), 1u);
    EXPECT_EQ(guest_read32(g.rec<FieldState>(FieldState::scene_ready)), 1u);
  }
}

TEST(FieldLoop, ANullRecordMakesTheFadeAndMapHudHandlersDoNothing) {
  for (const char* name : {"libfield.HandlerFade", "libfield.HandlerMapHud"}) {
    SCOPED_TRACE(name);
    FieldGame g;
    g.load();
    const kit::Result r = g.run(name, {0});
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(r.changed, Ranges{});
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
  }
}

TEST(FieldLoop, HandlerWorldMapSetsTheModeAfterTheWorldMapStarts) {
  FieldGame g;
  // Starting at 9 makes a call that never happens fail both checks.
  u32 active_seen = 9, mode_seen = 9;
  g.at(0x15C78).answers([&](CpuContext* c) {
    active_seen = loop(g, FieldLoop::world_map_active);
    mode_seen = loop(g, FieldLoop::world_map_mode);
    c->gpr[R_V0] = 0x55;
  });
  g.load();
  const kit::Result r = g.run("libfield.HandlerWorldMap", {0x31});
  EXPECT_EQ(g.calls_differ({{off(0x15C78), {0x31}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0x55u);
  // The world map's active flag is set before 0x15C78 runs, while its mode is set only after that
  // call returns.
  EXPECT_EQ(active_seen, 1u);
  EXPECT_EQ(mode_seen, 0u);
  EXPECT_EQ(loop(g, FieldLoop::world_map_mode), 1u);
}

TEST(FieldLoop, CheckHandlersDoneClearsTheFlagsOfFinishedActions) {
  // Bit 0 of done answers 0x244A8, bit 1 answers 0x15E88 and bit 2 answers 0x145F4. All three are
  // always called, and each one's flag is cleared only when it returns nonzero. For example, done
  // = 5 clears the HUD and DP flags, keeps the world map flag, and returns 1 from the last call.
  for (u32 done = 0; done < 8; ++done) {
    FieldGame g;
    g.at(0x244A8).returns(done & 1);
    g.at(0x15E88).returns((done >> 1) & 1);
    g.at(0x145F4).returns(done >> 2);
    g.load();
    for (u32 f : {FieldLoop::map_hud_active, FieldLoop::world_map_active, FieldLoop::dp_active}) set_loop(g, f, 1);
    const kit::Result r = g.run("libfield.CheckHandlersDone");
    EXPECT_EQ(g.calls_differ({{off(0x244A8), {}, {}}, {off(0x15E88), {}, {}}, {off(0x145F4), {}, {}}}), Lines{});
    EXPECT_EQ(loop(g, FieldLoop::map_hud_active), (done & 1) ? 0u : 1u);
    EXPECT_EQ(loop(g, FieldLoop::world_map_active), (done & 2) ? 0u : 1u);
    EXPECT_EQ(loop(g, FieldLoop::dp_active), (done & 4) ? 0u : 1u);
    EXPECT_EQ(r.v0, done >> 2);
  }
}

TEST(FieldLoop, ResetAllRunsTheTwelveResetsInOrder) {
  const u32 resets[] = {0x14F78, 0x18FC4, 0x15850, 0x2FC4, 0xB2CC, 0x1220,
                        0x5C40,  0xC75C,  0x4D8,   0x13A6C, 0x24100, 0x2703C};
  FieldGame g;
  std::vector<kit::Expected> want;
  for (u32 o : resets) {
    // Each reset returns its own offset, so v0 shows which reset ran last.
    g.at(o).returns(o);
    want.push_back({off(o), {}, {}});
  }
  g.load();
  const kit::Result r = g.run("libfield.ResetAll");
  EXPECT_EQ(g.calls_differ(want), Lines{});
  EXPECT_EQ(r.v0, 0x2703Cu);
  EXPECT_EQ(r.changed, Ranges{});
}

// --- the start with the field replacements answering ---

// Every offset this part of the module replaces.
const std::vector<u32> kReplaced = {
    0xBBB4, 0xBD04, 0xBDCC, 0xC008,  0xC088,  0xC134,  0xC178,  0xC334,  0xC564,  0xC700,  0x7B98,
    0x7F1C, 0x7F64, 0x89BC, 0x8860,  0x7F70,  0x8A9C,  0x8B78,  0x8D20,  0x8A34,  0x7BE4,  0x7EF0,
    0x7F00, 0x7F10, 0x8150, 0xB228,  0x8EF8,  0xB2CC,  0xDBB8,  0xE8E8,  0x13A6C, 0x14F78, 0x15850,
    0x182E4, 0x18FC4, 0x22B00, 0x237FC, 0x24100, 0x2703C, 0x1220, 0xC75C};

TEST(FieldLoop, AChainRunOfTheStartLeavesTheFieldReadyToRun) {
  for (u32 base : kit::kBases) {
    SCOPED_TRACE(base);
    FieldGame g(base);
    for (u32 o : kReplaced) g.at(o);
    // Offsets the replaced code still calls into, so they appear in the call list.
    const u32 not_replaced[] = {0x2FC4, 0x5C40, 0x4D8, 0x6C74, 0x8F18, 0x142F8, 0x1282C};
    for (u32 o : not_replaced) g.at(o);
    g.import(kNidCursor).returns(0x100);
    g.import(kNidPrepare).returns(0x200);
    for (u32 n : {kNidLayerDone, kNidHeapFns, kNidUseHeap, 0x1F190478u, 0x31454993u}) g.import(n);
    // The heap and pool results are what end up in the loader's heap and pool words.
    g.import(0x1856E536).returns(0x4EA9);  // the heap
    g.import(0x291D6262).returns(0x9001);  // the pool
    g.load();
    // The chain's last line reports one active swap for each of the 41 offsets in kReplaced.
    EXPECT_EQ(g.k.chain(g.m, kReplaced).back(), "[decomp] 41 swap(s) active");
    // A pattern over 0x6000 bytes of module data makes every record Start clears show up as
    // nonzero beforehand.
    fill_pattern(g.mod(0x7CE000), 0x6000);
    // Away from the load address, the fixed heap word holds 0x7777, so any read of it shows in the
    // calls' arguments.
    if (base != kit::kFieldBase) guest_write32(kFieldHeapWord, 0x7777);
    fill_pattern(g.rec<FieldHandlerTable>(), FieldHandlerTable::size);
    g.run("libfield.Start");
    // The heap handle is read at its fixed address: FieldLoader's word only at the load address.
    const u32 heap = base == kit::kFieldBase ? 0x4EA9 : 0x7777;
    std::vector<std::string> targets;
    for (const kit::Call& c : g.k.calls) targets.push_back(c.target());
    // No replaced offset is called; their registered answers stay unused. Only the imports and the
    // offsets in not_replaced appear.
    EXPECT_EQ(targets, (Lines{nid(kNidCursor), nid(kNidPrepare), nid(kNidLayerDone), nid(kNidHeapFns),
                              nid(0x1856E536), nid(0x291D6262), nid(0x1F190478), nid(0x31454993), nid(kNidUseHeap),
                              off(0x2FC4), off(0x5C40), off(0x6C74), off(0x4D8), off(0x8F18), off(0x142F8),
                              off(0x1282C)}));
    // The ninth call is UseHeap, and the last call also takes the heap.
    EXPECT_EQ(g.k.calls[8].a[0], heap);
    EXPECT_EQ(g.k.calls.back().a[0], heap);
    for (u32 i = 0; i < FieldLoop::size; i += 4) EXPECT_EQ(loop(g, i), 0u) << i;
    EXPECT_EQ(guest_read32(g.rec<FieldLoader>(FieldLoader::heap)), 0x4EA9u);
    EXPECT_EQ(guest_read32(g.rec<FieldLoader>(FieldLoader::pool)), 0x9001u);
    for (u32 f : {FieldLoader::first, FieldLoader::last, FieldLoader::busy})
      EXPECT_EQ(guest_read32(g.rec<FieldLoader>(f)), 0u);
    // Start clears every handler's active flag, while the pattern left in the start and poll words
    // shows they are kept.
    for (u32 i = 0; i < 33; ++i) EXPECT_EQ(guest_read32(handler(g, i, 8)), 0u) << i;
    for (u32 i = 0; i < FieldState::size; i += 4) EXPECT_EQ(guest_read32(g.rec<FieldState>(i)), 0u) << i;
    EXPECT_NE(guest_read32(g.rec<FieldHandlerTable>()), 0u);  // start and poll words stay
  }
}

}  // namespace
