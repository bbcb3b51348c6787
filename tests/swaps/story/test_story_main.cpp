// The story module's spine: the main function, the resets, the start-up of a
// new or a resumed story, the step machine and the advance of time, as call
// traces against the fake game. The expected traces are typed from the
// module's documentation.
#include "story_game.h"

namespace {

using namespace storytest;
using Calls = std::vector<kit::Expected>;

constexpr u32 kNidFrame = 0xF1BC43DB;
constexpr u32 kEntrySp = kit::kStackTop - 0x100;  // sp of a direct run
// -1 as an unsigned register word, since the traces compare arguments and results as u32.
constexpr u32 kMinus1 = 0xFFFFFFFF;

// Appends a prepared run of expected calls, so a trace can be built from shared pieces and loops.
void append(Calls& calls, const Calls& more) { calls.insert(calls.end(), more.begin(), more.end()); }

// Main's stubs: 0x8A0C answering 1 lets the start succeed, and 0x9500's answers set how many times
// the loop body runs.
TEST(StoryMain, MainRunsTheStepsUntilTheStateIsSet) {
  StoryGame g;
  g.k.import(g.m, 0x6C1E3A5B, "sceKernelChangeCurrentThreadAttr");
  for (u32 n : {0xA200D82Du, kNidFrame, 0xC2E59A21u, 0x13A4081Au}) g.import(n);
  g.at(0xF0);
  g.at(0x8A0C).returns(1);
  g.at(0x90EC);
  // 0x9500 answers 0, 0 and then 5; the loop goes on while it answers 0, so its body runs three
  // times.
  g.at(0x9500).then(0).then(0).returns(5);
  g.at(0x1A4);
  // Main returns what its last call returns, so 0x904C answering with its own offset shows up in
  // v0.
  g.at(0x904C).returns(0x904C);
  g.load();
  const kit::Result r = g.run("libstory.Main");
  // The thread attribute call comes first with 0 and 0x4000; 0xC2E59A21 gets 2 and the module
  // addresses at 0x260 and 0x268, and is called again with 0 after the loop.
  Calls want = {{"import sceKernelChangeCurrentThreadAttr (nid 6c1e3a5b)", {0, 0x4000}, {}},
                {nid(0xA200D82D), {}, {}},
                {off(0xF0), {}, {}},
                {nid(kNidFrame), {}, {}},
                {nid(0xC2E59A21), {2, g.mod(0x260), g.mod(0x268)}, {}},
                {off(0x8A0C), {}, {}}};
  // One pass of 0x90EC, the frame import and 0x9500 for each of 0x9500's three answers.
  for (int i = 0; i < 3; ++i) append(want, {{off(0x90EC), {}, {}}, {nid(kNidFrame), {}, {}}, {off(0x9500), {}, {}}});
  append(want, {{nid(0xC2E59A21), {0}, {}}, {nid(0x13A4081A), {1}, {}}, {nid(kNidFrame), {}, {}},
                {off(0x1A4), {}, {}}, {off(0x904C), {}, {}}});
  EXPECT_EQ(g.calls_differ(want), Lines{});
  EXPECT_EQ(r.v0, 0x904Cu);

  // A start that fails skips the loop.
  StoryGame h;
  h.k.import(h.m, 0x6C1E3A5B, "sceKernelChangeCurrentThreadAttr");
  for (u32 n : {0xA200D82Du, kNidFrame, 0xC2E59A21u, 0x13A4081Au}) h.import(n);
  for (u32 o : {0xF0u, 0x8A0Cu, 0x90ECu, 0x9500u, 0x1A4u, 0x904Cu}) h.at(o);
  h.load();
  h.run("libstory.Main");
  // Eleven calls: the six up to 0x8A0C and the five after the loop, with none from the loop
  // itself.
  EXPECT_EQ(h.k.calls.size(), 11u);
  for (const kit::Call& c : h.k.calls) EXPECT_NE(c.offset, 0x90ECu);
}

TEST(StoryMain, ResetAllCallsTheTwentyResetsInOrderAtEveryBase) {
  const u32 resets[] = {0x8728, 0xE71C, 0x89E4, 0x12884, 0x22FC, 0x270,   0xF2F0,  0x73E4,  0x2A18, 0xCAD8,
                        0xF8A0, 0x11698, 0xFC78, 0x11B48, 0x125EC, 0x131E8, 0xCD18, 0x134F4, 0x137B8, 0x13924};
  // Offsets are relative to the module base, so the same expected trace holds at each base in
  // kStoryBases.
  for (u32 base : kStoryBases) {
    StoryGame g(base);
    // Each reset answers with its own offset, so v0 shows which one ran last: 0x13924, the
    // twentieth.
    for (u32 o : resets) g.at(o).returns(o);
    g.load();
    const kit::Result r = g.run("libstory.ResetAll");
    Calls want;
    for (u32 o : resets) want.push_back({off(o), {}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, 0x13924u);
  }
}

// --- the step machine ---

struct StepCase {
  // Value stored at module offset 0x2C5330, the step, before Step runs.
  s32 step;
  u32 call;  // 0: none
  // Expected arguments of that call, from the first argument register on.
  std::vector<u32> args;
  s32 after;  // kRewritten: the called function's own store stays
};
// Neither value is a step from -1 to 53, so reading either back cannot be mistaken for a step Step
// wrote; kUnchanged expects the seeded step to be read back.
constexpr s32 kRewritten = 999, kUnchanged = -77;

// One row per step from -1 to 53; -1 and 0 behave like 53, calling nothing and leaving step 4.
std::vector<StepCase> step_table() {
  std::vector<StepCase> t = {
      {-1, 0, {}, 4},           {0, 0, {}, 4},
      {1, 0xAC9C, {}, kRewritten}, {2, 0xAD68, {}, kRewritten}, {3, 0xAE24, {}, kRewritten},
      {4, 0xAE54, {}, kRewritten}, {5, 0xAF94, {}, kRewritten}, {6, 0xAFC8, {}, kRewritten},
      {7, 0xB70C, {}, kRewritten}, {8, 0xBBE4, {0, 1}, kRewritten}, {9, 0, {}, kUnchanged},
      {10, 0xBBE4, {0, 0}, kRewritten}, {11, 0xB788, {}, kRewritten}, {12, 0x9464, {1}, kRewritten},
      {46, 0xC744, {}, kRewritten}, {47, 0, {}, kUnchanged},      {48, 0xC874, {}, kRewritten},
      {49, 0, {}, kUnchanged},   {50, 0xC964, {}, 51},          {51, 0xCA40, {}, kRewritten},
      {52, 0xCAA4, {}, 12},     {53, 0, {}, 4}};
  for (s32 slot = 1; slot <= 11; ++slot) {
    // Slots 1 to 11 take three steps each from 13: slot 1 has 13 to 15, slot 2 has 16 to 18 and
    // slot 11 has 43 to 45, filling the gap between 12 and 46.
    const s32 s = 13 + 3 * (slot - 1);
    // The first step of a slot calls 0xBBE4 with the slot and 1 and then writes s + 1 itself over
    // the stub's store; the second calls nothing and leaves the step; the third calls with 0 and
    // returns to step 4.
    t.push_back({s, 0xBBE4, {static_cast<u32>(slot), 1}, s + 1});
    t.push_back({s + 1, 0, {}, kUnchanged});
    t.push_back({s + 2, 0xBBE4, {static_cast<u32>(slot), 0}, 4});
  }
  return t;
}

TEST(StoryMain, StepDispatchesOnceAndWritesItsOwnStepAfterTheCall) {
  const u32 targets[] = {0xAC9C, 0xAD68, 0xAE24, 0xAE54, 0xAF94, 0xAFC8, 0xB70C, 0xBBE4,
                         0xB788, 0x9464, 0xC744, 0xC874, 0xC964, 0xCA40, 0xCAA4};
  // 55 rows: 22 written out and three for each of the 11 slots.
  const std::vector<StepCase> table = step_table();
  ASSERT_EQ(table.size(), 55u);  // -1 and 0 to 53
  for (const StepCase& c : table) {
    SCOPED_TRACE(c.step);
    StoryGame g;
    for (u32 o : targets)
      g.at(o).answers([&g](CpuContext* cpu) {  // every step function moves the step itself
        guest_write32(g.mod(0x2C5330), kRewritten);
        // 0x5000 lets v0 show that Step returns the step function's result.
        cpu->gpr[R_V0] = 0x5000;
      });
    g.load();
    // Seeding the step after load picks which branch Step takes.
    guest_write32(g.mod(0x2C5330), static_cast<u32>(c.step));
    const kit::Result r = g.run("libstory.Step");
    EXPECT_EQ(g.calls_differ(c.call ? Calls{{off(c.call), c.args, {}}} : Calls{}), Lines{});
    // A number in after is what Step itself writes once the call returns, e.g. 51 after step 50's
    // call to 0xC964, replacing the stub's kRewritten.
    EXPECT_EQ(guest_read_s32(g.mod(0x2C5330)), c.after == kUnchanged ? c.step : c.after);
    // A step that calls nothing leaves v0 at kit::kV0Sentinel.
    EXPECT_EQ(r.v0, c.call ? 0x5000u : kit::kV0Sentinel);
  }
}

// --- time ---

TEST(StoryMain, AdvanceTimeByKindThenTheChangeOfDay) {
  // Calls made before the day check, indexed by AdvanceTime's first argument 0 to 12; 0x33 is its
  // second argument handed on, and kinds 0, 1 and 12 call nothing here.
  const std::vector<Calls> by_kind = {
      {}, {},
      {{off(0x7588), {0}, {}}},
      {{off(0x75A0), {0x33}, {}}},
      {{off(0x7AAC), {0x33}, {}}},
      {{off(0x7B44), {0}, {}}},
      {{off(0x7A18), {0x33}, {}}},
      {{off(0x2334), {14}, {}}, {off(0x7B44), {0}, {}}, {off(0x7AAC), {1}, {}}},
      {{off(0x7AD8), {0}, {}}},
      {{off(0x7A04), {0x33}, {}}},
      {{off(0x7AAC), {10}, {}}},
      {{off(0x7A04), {3}, {}}, {off(0x7A18), {31}, {}}, {off(0x7AAC), {1}, {}}},
      {}};
  for (u32 kind = 0; kind <= 12; ++kind)
    for (bool new_day : {false, true}) {
      SCOPED_TRACE(std::to_string(kind) + (new_day ? " new day" : ""));
      StoryGame g;
      for (u32 o : {0x7588u, 0x75A0u, 0x7AACu, 0x7B44u, 0x7A18u, 0x2334u, 0x7AD8u, 0x7A04u, 0x130D8u, 0x13358u,
                    0x2714u, 0x2890u, 0x15DCu})
        g.at(o);
      g.at(0x807C).returns(new_day ? 1 : 0);
      // The answers follow the kind so the 13 kinds reach both sides of each new-day branch: odd
      // kinds add 0x617B0C6D, multiples of 3 make 0x13294 answer 7 and 0x13358 get 1, multiples of
      // 4 add 0xE9BCE3DF, and kinds below 6 reach 0x28A0.
      g.at(0x76FC).returns(kind % 2);
      g.at(0x13294).returns(kind % 3 == 0 ? 7 : 0);
      g.at(0x76B4).returns(kind % 4 == 0 ? 1 : 0);
      g.at(0x13034).returns(kind < 6 ? 1 : 0);
      // Kind 2 answers -1, after which 0x2890 and 0x15DC are not called; any other kind answers 40
      // + kind, so kind 5 passes 45 with 0 to 0x15DC.
      g.at(0x28A0).returns(kind == 2 ? kMinus1 : 40 + kind);
      // AdvanceTime returns 0x658's result on both paths, shown by its own offset.
      g.at(0x658).returns(0x658);
      g.import(0x617B0C6D);
      g.import(0xE9BCE3DF);
      g.load();
      const kit::Result r = g.run("libstory.AdvanceTime", {kind, 0x33});
      Calls want = by_kind[kind];
      // 0x807C is called for every kind; its answer decides whether the new-day tail runs.
      want.push_back({off(0x807C), {}, {}});
      if (!new_day) {
        // Without a new day 0x658 gets 1; on a new day it gets 0 after all the other calls.
        want.push_back({off(0x658), {1}, {}});
      } else {
        want.push_back({off(0x76FC), {}, {}});
        if (kind % 2) want.push_back({nid(0x617B0C6D), {2, 1}, {}});
        // 0x13358 gets 1 only when 0x13294 answered nonzero.
        append(want, {{off(0x130D8), {1}, {}}, {off(0x13294), {}, {}}, {off(0x13358), {kind % 3 == 0 ? 1u : 0u}, {}},
                      {off(0x2714), {}, {}}, {off(0x76B4), {}, {}}});
        if (kind % 4 == 0) want.push_back({nid(0xE9BCE3DF), {4}, {}});
        want.push_back({off(0x13034), {}, {}});
        if (kind < 6) {
          want.push_back({off(0x28A0), {}, {}});
          if (kind != 2) append(want, {{off(0x2890), {kMinus1}, {}}, {off(0x15DC), {40 + kind, 0}, {}}});
        }
        want.push_back({off(0x658), {0}, {}});
      }
      EXPECT_EQ(g.calls_differ(want), Lines{});
      EXPECT_EQ(r.v0, 0x658u);
    }
}

TEST(StoryMain, FinishVoiceLoadsForFourKinds) {
  for (s32 kind = -1; kind <= 13; ++kind) {
    StoryGame g;
    g.at(0x13AD8);
    g.at(0x13998).returns(0x13998);
    g.load();
    guest_write32(g.mod(0x2C532C), static_cast<u32>(kind));
    const kit::Result r = g.run("libstory.FinishVoiceLoads");
    // Only kinds 2, 7, 8 and 9 load voices; the range -1 to 13 also covers the neighbours of each.
    const bool voices = kind == 2 || kind == 7 || kind == 8 || kind == 9;
    EXPECT_EQ(g.calls_differ(voices ? Calls{{off(0x13AD8), {}, {}}, {off(0x13998), {}, {}}} : Calls{}), Lines{})
        << kind;
    EXPECT_EQ(r.v0, voices ? 0x13998u : kit::kV0Sentinel);
  }
}

// --- start-up ---

constexpr u32 kSave = 0x09600000;     // the save block's address
constexpr u32 kRecord = kEntrySp - 16;  // the start record on the guest stack
// The record 0xD8A0DB10 hands back; bit 0 of its word +8 feeds the last flag of the new-story
// trace.
constexpr u32 kProgressRecord = 0x09610000;

// Every game function the start-up calls, answering as a scenario says.
struct StartScenario {
  u16 halfword = 0;       // the start record's first halfword
  u16 second_fill = 0;    // written by a second fill
  u32 phase_taken = 1;    // SetStoryPhase's result
  u32 phase = 1;          // StoryPhase
  // Answers of 0xE770 and 0xE868; a 0 from either ends Start early with result 0.
  u32 archives = 1, tables = 1;
  u32 mode = 0;           // StoryMode
  u32 field_mode = 0;     // FieldStateMode
  u32 player = 5;         // PlayerCharacter
  u32 resume_kind = 0;    // the word at r + 32 of NID 0x885E0882
  u32 progress_bit = 0;   // bit 0 of the word at r + 8 of NID 0xD8A0DB10
};

// A StoryGame with every import and function the start-up reaches stubbed, answering from one
// scenario; the stubs are set before load and the guest records are written after it.
struct StartGame {
  StoryGame g;
  explicit StartGame(const StartScenario& s) {
    // The save block's address; every bind in start_prefix receives an address inside it.
    g.import(0x4605E594).returns(kSave);
    int fills = 0;
    // fills is copied into the lambda and kept there because it is mutable: the first fill writes
    // s.halfword at a0, and every later one writes s.second_fill.
    g.import(0xF6213DFA).answers([s, fills](CpuContext* cpu) mutable {
      guest_write16(cpu->gpr[R_A0], ++fills == 1 ? s.halfword : s.second_fill);
      cpu->gpr[R_V0] = 0;
    });
    // The resume record: word +32 holds resume_kind, and words +36 to +44 are passed on by resume
    // modes 4, 5 and 8.
    g.import(0x885E0882).returns(0x09620000);
    g.import(0xD8A0DB10).returns(kProgressRecord);
    for (u32 n : {kNidFrame, 0x9A80BEE4u}) g.import(n);
    g.at(0x12FB8).returns(s.phase_taken);
    g.at(0x13028).returns(s.phase);
    g.at(0xE770).returns(s.archives);
    g.at(0xE868).returns(s.tables);
    g.at(0x130A8).returns(s.mode);
    g.at(0xCC88).returns(s.field_mode);
    g.at(0x28A0).returns(s.player);
    g.at(0xCC4C).returns(0xCC4C);
    g.at(0x122AC).returns(0x122AC);
    for (u32 o : {0x122CCu, 0x122DCu, 0x122ECu}) g.at(o).returns(o);
    // 77 from 0xDBEC is passed on to 0x2890, 0x15DC and 0x5CC in phases 2 and 3.
    g.at(0xDBEC).returns(77);
    for (u32 o : {0x298u, 0xF318u, 0x128ACu, 0x2A5Cu, 0x230Cu, 0x740Cu, 0xCB00u, 0xF8C8u, 0x116C0u, 0x11B70u, 0x12614u,
                  0x13210u, 0x1394Cu, 0x13AD8u, 0x13998u, 0x131DCu, 0x1307Cu, 0x9550u, 0xEE20u, 0xAE54u, 0x28E8u,
                  0x28C8u, 0x28D8u, 0xECE0u, 0x12C2Cu, 0x11B90u, 0x122BCu, 0x13098u, 0x2ACu, 0x9ECu, 0xF324u,
                  0x128B8u, 0x2A68u, 0x2320u, 0x7428u, 0xCB0Cu, 0xF8D4u, 0x11B7Cu, 0x12620u, 0x1321Cu, 0x13958u,
                  0x9B0u, 0x250Cu, 0x7470u, 0x2890u, 0x2334u, 0x1418u, 0x7960u, 0x15DCu, 0x77CCu, 0x5CCu, 0x130B8u})
      g.at(o);
    g.load();
    guest_write32(0x09620000 + 32, s.resume_kind);
    // Words +36, +40 and +44 get 0x3624, 0x3628 and 0x362C, so each can be traced to the call that
    // receives it.
    for (u32 i = 36; i <= 44; i += 4) guest_write32(0x09620000 + i, 0x3600 + i);
    // Both values are nonzero, so only a test of bit 0 tells them apart.
    guest_write32(kProgressRecord + 8, s.progress_bit ? 0x11 : 0x10);
    guest_write32(g.mod(0x2C5330), 0xABCD);  // the step before
  }
};

// The binds, the start record, the phase and the archives.
Calls start_prefix(const StartScenario& s, u32 phase_arg) {
  // Each bind gets the save block plus a fixed offset; 0x298 also gets +0x5D80, and 0x740C gets
  // three addresses.
  Calls c = {{nid(0x4605E594), {}, {}},
             {off(0x298), {kSave, kSave + 0x5D80}, {}},
             {off(0xF318), {kSave + 0x5910}, {}},
             {off(0x128AC), {kSave + 0x5B68}, {}},
             {off(0x2A5C), {kSave + 0x5B78}, {}},
             {off(0x230C), {kSave + 0x5B7C, kSave + 0x5D78}, {}},
             {off(0x740C), {kSave + 0x5CD8, kSave + 0x5CFC, kSave + 0x64A8}, {}},
             {off(0xCB00), {kSave + 0x5D08}, {}},
             {off(0xF8C8), {kSave + 0x5D20}, {}},
             {off(0x116C0), {kSave + 0x5D70}, {}},
             {off(0x11B70), {kSave + 0x5D30}, {}},
             {off(0x12614), {kSave + 0x5D50}, {}},
             {off(0x13210), {kSave + 0x5D5C}, {}},
             {off(0x1394C), {kSave + 0x5D64}, {}},
             {nid(0xF6213DFA), {kRecord}, {}},
             {off(0x12FB8), {phase_arg}, {}}};
  // When SetStoryPhase answers 0, Start fills the record a second time before asking StoryPhase.
  if (!s.phase_taken) c.push_back({nid(0xF6213DFA), {kRecord}, {}});
  // 0xE770 receives the phase StoryPhase reports, which can differ from the one asked for, as in
  // the refused case: 7 asked, 2 reported.
  append(c, {{off(0x13028), {}, {}}, {off(0xE770), {s.phase}, {}}});
  // 0xE868 runs only after 0xE770 succeeds; Start stops after whichever of them answers 0.
  if (s.archives) c.push_back({off(0xE868), {}, {}});
  return c;
}

// Mode 3 skips the two sound-load calls; 0x131DC with 0 follows in every mode.
Calls sound_and_flag(const StartScenario& s) {
  Calls c = {{off(0x130A8), {}, {}}};
  if (s.mode != 3) append(c, {{off(0x13AD8), {}, {}}, {off(0x13998), {}, {}}});
  c.push_back({off(0x131DC), {0}, {}});
  return c;
}

// The new-story tail after the sound calls: loops over 150 and 100 indices, eleven calls with 0,
// then one of three phase branches and a closing run whose flag x depends on the player and the
// progress bit.
Calls new_story_calls(const StartScenario& s, u32 phase_calls_selector) {
  Calls c;
  for (u32 n = 0; n < 150; ++n) append(c, {{off(0x2AC), {n}, {}}, {off(0x9EC), {n}, {}}});
  for (u32 n = 0; n < 100; ++n) c.push_back({off(0xF324), {n}, {}});
  for (u32 o : {0x128B8u, 0x2A68u, 0x2320u, 0x7428u, 0xCB0Cu, 0xF8D4u, 0x11B7Cu, 0x12620u, 0x1321Cu, 0x13958u, 0x9B0u})
    c.push_back({off(o), {0}, {}});
  append(c, {{off(0x250C), {kMinus1}, {}}, {off(0x13028), {}, {}}});
  const u32 p = s.phase;
  // Phase 4 passes -1 to 0x2890 and walks 0x1418 over 150 indices; phases 2 and 3 take the
  // selector path; every other phase, 1 among them, takes the last branch.
  if (p == 4) {
    append(c, {{off(0x7470), {4}, {}}, {off(0x2890), {kMinus1}, {}}, {off(0x2334), {6}, {}}});
    for (u32 n = 0; n < 150; ++n) c.push_back({off(0x1418), {n}, {}});
  } else if (p == 2 || p == 3) {
    // Phase 3 passes 5 to 0x2334 and phase 2 passes 14; only phase 3 adds 0x7960 and 0x77CC with
    // 52.
    c.push_back({off(0x2334), {p == 3 ? 5u : 14u}, {}});
    if (p == 3) c.push_back({off(0x7960), {2, 1}, {}});
    append(c, {{off(0x7470), {p}, {}}, {off(0xDBEC), {phase_calls_selector}, {}}, {off(0x2890), {77}, {}},
               {off(0x15DC), {77, 1}, {}}});
    if (p == 3) c.push_back({off(0x77CC), {52, 1}, {}});
    c.push_back({off(0x5CC), {77, 1, 1}, {}});
  } else {
    append(c, {{off(0x2334), {5}, {}}, {off(0x7960), {2, 1}, {}}, {off(0x7470), {1}, {}},
               {off(0x2890), {kMinus1}, {}}});
  }
  // x is 1 for player 28 or 29 or a set progress bit, as in the phase 2, phase 3 and phase 4
  // cases.
  const u32 x = s.player == 28 || s.player == 29 || s.progress_bit ? 1 : 0;
  append(c, {{off(0x77CC), {53, 1}, {}}, {nid(0xD8A0DB10), {}, {}}, {off(0x28A0), {}, {}},
             {off(0x77CC), {21, x}, {}}, {nid(0x9A80BEE4), {}, {}}, {off(0x130B8), {}, {}}, {off(0x9550), {1}, {}}});
  return c;
}

TEST(StoryMain, StartANewStoryInEachPhase) {
  struct Case {
    const char* what;
    StartScenario s;
    u32 phase_arg, selector;
  };
  // In these cases the halfword packs the start: bit 0 asks for a resume, bits 1 to 3 give the
  // phase passed to SetStoryPhase, and bits 4 to 11 give 0xDBEC's selector. 0x0A34 gives phase 2
  // and 0xA3, and 0x0126 gives phase 3 and 0x12. In the refused case the selector 0xFF comes from
  // the second fill, 0x0FF4.
  const Case cases[] = {
      {"phase 1", {.halfword = 0x0002, .phase = 1}, 1, 0},
      {"phase 2", {.halfword = 0x0A34, .phase = 2, .mode = 3, .player = 28}, 2, 0xA3},
      {"phase 3, the documented record", {.halfword = 0x0126, .phase = 3, .progress_bit = 1}, 3, 0x12},
      {"phase 4", {.halfword = 0x0008, .phase = 4, .player = 29}, 4, 0},
      {"phase 7 refused, the record filled again",
       {.halfword = 0x000E, .second_fill = 0x0FF4, .phase_taken = 0, .phase = 2}, 7, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartGame sg(c.s);
    StoryGame& g = sg.g;
    const kit::Result r = g.run("libstory.Start");
    Calls want = start_prefix(c.s, c.phase_arg);
    append(want, sound_and_flag(c.s));
    append(want, new_story_calls(c.s, c.selector));
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, 1u);
    EXPECT_EQ(guest_read32(g.mod(0x2C532C)), 12u);  // kind
    EXPECT_EQ(guest_read32(g.mod(0x2C5330)), 4u);   // a new story's first step
  }
}

TEST(StoryMain, ResumeAStoryByItsMode) {
  struct Case {
    u32 mode, resume_kind;
    s32 first;
    Calls calls;
  };
  // The wait most resume modes begin with: 0xAE54, then the frame import.
  auto waits = [&] { return Calls{{off(0xAE54), {}, {}}, {nid(kNidFrame), {}, {}}}; };
  // The entry run: 0x12C2C gets the kind, -1 and value, where value is the picked function's
  // answer, its own offset.
  auto enter = [](u32 kind, u32 value) {
    return Calls{{off(0x122AC), {}, {}}, {off(0xECE0), {0x122AC}, {}}, {off(0x12C2C), {kind, kMinus1, value}, {}},
                 {off(0x11B90), {}, {}}};
  };
  std::vector<Case> cases;
  // These modes share one branch: wait, then resume at step 5; 0x80000000 is negative as a signed
  // word.
  for (u32 mode : {0u, 2u, 10u, 0x80000000u}) cases.push_back({mode, 0, 5, waits()});
  // Mode 3 calls nothing more and resumes at step 34.
  cases.push_back({3, 0, 34, {}});
  for (u32 mode : {4u, 5u})
    for (const auto& [kind, pick] : {std::pair{2u, 0x122DCu}, {1u, 0x122CCu}, {0u, 0x122ECu}}) {
      Calls c = waits();
      append(c, {{nid(0x885E0882), {}, {}}, {off(pick), {}, {}}, {off(0x28E8), {0x3600 + 36}, {}},
                 {off(0x28C8), {0x3600 + 40}, {}}, {off(0x28D8), {0x3600 + 44}, {}}});
      append(c, enter(6, pick));
      cases.push_back({mode, kind, 11, c});
    }
  {
    // Mode 6 enters with 13 and -1 twice, without a pick.
    Calls c = waits();
    append(c, {{off(0x12C2C), {13, kMinus1, kMinus1}, {}}, {off(0x11B90), {}, {}}});
    cases.push_back({6, 0, 11, c});
  }
  // Mode 7 only calls 0x11B90 and resumes at step 37.
  cases.push_back({7, 0, 37, {{off(0x11B90), {}, {}}}});
  // Mode 8 calls 0x122BC first, passes on only word +36 and enters with 7.
  for (const auto& [kind, pick] : {std::pair{1u, 0x122CCu}, {2u, 0x122DCu}}) {
    Calls c = waits();
    append(c, {{off(0x122BC), {}, {}}, {nid(0x885E0882), {}, {}}, {off(pick), {}, {}},
               {off(0x28E8), {0x3600 + 36}, {}}});
    append(c, enter(7, pick));
    cases.push_back({8, kind, 11, c});
  }
  // Mode 9 calls nothing more and resumes at step 1.
  cases.push_back({9, 0, 1, {}});
  for (const Case& c : cases) {
    // Each case runs with field mode 0 and 1; 1 adds 0xCC4C and 0xEE20 with its answer.
    for (u32 field_mode : {0u, 1u}) {
      SCOPED_TRACE("mode " + std::to_string(c.mode) + " kind " + std::to_string(c.resume_kind));
      StartScenario s;
      s.halfword = 0x0005;  // resume, phase 2
      s.phase = 2;
      s.mode = c.mode;
      s.field_mode = field_mode;
      s.resume_kind = c.resume_kind;
      StartGame sg(s);
      StoryGame& g = sg.g;
      const kit::Result r = g.run("libstory.Start");
      Calls want = start_prefix(s, 2);
      append(want, sound_and_flag(s));
      // The resume prefix: 0x1307C and 0x9550 with 1, then the field mode query.
      append(want, {{off(0x1307C), {1}, {}}, {off(0x9550), {1}, {}}, {off(0xCC88), {}, {}}});
      if (field_mode) append(want, {{off(0xCC4C), {}, {}}, {off(0xEE20), {0xCC4C}, {}}});
      want.push_back({off(0x130A8), {}, {}});
      append(want, c.calls);
      // Every resume ends with 0x13098 and 0.
      want.push_back({off(0x13098), {0}, {}});
      EXPECT_EQ(g.calls_differ(want), Lines{});
      EXPECT_EQ(r.v0, 1u);
      EXPECT_EQ(guest_read_s32(g.mod(0x2C5330)), c.first);
    }
  }
}

TEST(StoryMain, StartFailsWithoutItsArchivesOrTables) {
  // Archives failing and tables failing, in turn.
  for (const auto& [archives, tables] : {std::pair{0u, 1u}, {1u, 0u}}) {
    StartScenario s;
    s.halfword = 0x0004;
    s.phase = 2;
    s.archives = archives;
    s.tables = tables;
    StartGame sg(s);
    StoryGame& g = sg.g;
    const kit::Result r = g.run("libstory.Start");  // the kit checks that sp is back
    // The trace stops after start_prefix, which leaves 0xE868 out when the archives fail.
    EXPECT_EQ(g.calls_differ(start_prefix(s, 2)), Lines{});
    EXPECT_EQ(r.v0, 0u);
    EXPECT_EQ(guest_read32(g.mod(0x2C5330)), 0xABCDu);  // no step written
    EXPECT_EQ(guest_read32(g.mod(0x2C532C)), 0u);       // nor the kind
  }
}

}  // namespace
