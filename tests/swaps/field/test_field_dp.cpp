// The DP counter against the fake game: its set-up, the slide-in, the change
// number's show and flight, the counting with its tick, the rolling amount's
// edge moduli, blinking, and the digits' drawing; then a chain run of the
// whole drawing with the kit's "sprintf" and "strlen" at both bases.
#include <climits>
#include <cmath>

#include "field_game.h"

namespace {

using namespace fieldtest;

constexpr u32 kNidAmount = 0x02D2A1D5, kNidLerp = 0x006C8EE8, kNidFrameWord = 0xB2B9FEFA, kNidSound = 0x2AE3C0AD;
constexpr u32 kNidColour = 0xCABEA834, kNidSheet = 0x9EA6989A, kNidSize = 0x8EA6B1E7, kNidSprite = 0xFDD168CA;
constexpr u32 kNidMode = 0xF17C5C28, kNidDivide = 0x317716E5, kNidPower = 0x424598D9, kNidFloor = 0x0A0CC3A4;
constexpr u32 kNidRandom = 0x74510178;
constexpr u32 kFrameWord = 0x08C00000;
// sprintf is expected to get this address, and the text is read back from it with guest_string.
constexpr u32 kBuffer = kit::kStackTop - 0x100 - 256;  // the 256-byte text below the entry sp

// FieldDpCounter's fields.
constexpr u32 kFloatFrames = 0x00, kPhase = 0x04, kValue = 0x08, kTarget = 0x0C, kChange = 0x10, kStep = 0x14;
// kFrom, kTo, kFloatFrom, kPosition and kFloatPosition each hold an x, y pair of floats, so their
// y sits at +4.
constexpr u32 kFrom = 0x18, kTo = 0x20, kFloatFrom = 0x28, kBlink = 0x30, kBlinkPeriod = 0x34, kBlinkOff = 0x38;
constexpr u32 kTexture = 0x3C, kPosition = 0x40, kSlideT = 0x48, kFloatPosition = 0x4C, kFlyT = 0x54, kScale = 0x58;

// Helpers that address a FieldDpCounter field in guest memory. bits compares floats by bit
// pattern, so exact single-precision rounding is checked.
u32 dp(const FieldGame& g, u32 field) { return g.rec<FieldDpCounter>(field); }
void set(const FieldGame& g, u32 field, u32 v) { guest_write32(dp(g, field), v); }
void setf(const FieldGame& g, u32 field, float v) { guest_write_float(dp(g, field), v); }
u32 word(const FieldGame& g, u32 field) { return guest_read32(dp(g, field)); }
u32 bits(const FieldGame& g, u32 field) { return kit::float_bits(guest_read_float(dp(g, field))); }
u32 fbits(float f) { return kit::float_bits(f); }
float from_bits(u32 b) {
  float f;
  memcpy(&f, &b, 4);
  return f;
}

// The interpolation NID with real maths: a0 = a1 + (a2 - a1) x f12, for x and y.
void real_lerp(FieldGame& g) {
  // t comes from f12, the first float argument, which the tests' calls_differ checks as the
  // interpolation's only float. Offsets 0 and 4 are x and y.
  g.import(kNidLerp).answers([](CpuContext* c) {
    const float t = c->fpr[12];
    for (u32 i = 0; i < 8; i += 4) {
      const float a = guest_read_float(c->gpr[R_A1] + i), b = guest_read_float(c->gpr[R_A2] + i);
      guest_write_float(c->gpr[R_A0] + i, a + (b - a) * t);
    }
  });
}

// The image's sprite table and format.
void dp_image(const FieldGame& g) {
  // Label, small-digit and minus records of u, v, w, h. The label's 30 x 12 shows up in the size
  // call. Small digits step u by their width: digit 2 gives 100 + 8 x 2 = 116.
  const int16_t label[] = {10, 20, 30, 12}, small[] = {100, 40, 8, 10}, minus[] = {200, 60, 24, 48};
  guest_write(g.mod(0x35C28), label, 8);
  guest_write(g.mod(0x35C30), small, 8);
  guest_write(g.mod(0x35C38), minus, 8);
  // The label's and the number's offsets from the position, (-6, 2) and (40, 3). At position 0 the
  // label sprite lands at (-6, 2) and the number at (40, 3).
  const s32 offsets[] = {-6, 2, 40, 3};
  guest_write(g.mod(0x35C40), offsets, 16);
  // Big digits: u = 40 x d and v = 96 for each digit d.
  for (s32 d = 0; d < 10; ++d) {
    guest_write32(g.mod(0x35C50 + 8 * d), static_cast<u32>(40 * d));
    guest_write32(g.mod(0x35C54 + 8 * d), 96);
  }
  // The "%d" format that the drawing passes to sprintf.
  kit::put_string(g.mod(0x39AD8), "%d");
}

// --- DigitCount ---

TEST(FieldDp, DigitCountCountsTenthsInSinglePrecision) {
  // Zero and negatives count 0. The float division rounds 999999999 to 1e9 and 2147483647 to 2^31,
  // giving ten digits each, and 99999999 to 1e8, giving nine.
  const std::pair<s32, u32> rows[] = {{0, 0},   {-5, 0},         {9, 1},          {10, 2}, {100, 3},
                                      {INT_MIN, 0}, {2147483647, 10}, {999999999, 10}, {99999999, 9}, {12345, 5}};
  FieldGame g;
  g.load();
  for (const auto& [n, want] : rows) {
    const kit::Result r = g.run("libfield.DigitCount", {static_cast<u32>(n)});
    EXPECT_EQ(r.v0, want) << n;
    EXPECT_TRUE(g.k.calls.empty());
  }
}

// --- set-up and small state calls ---

TEST(FieldDp, InitDpClearsNinetyTwoBytesAndAsksTheAmountTwice) {
  FieldGame g;
  g.import(kNidAmount).then(1234).then(5678);
  g.load();
  fill_pattern(dp(g, 0), 96);
  const u32 tail = word(g, 0x5C);
  // The four int arguments become the float pairs from = (500, -57) and to = (364, 41).
  const kit::Result r = g.run("libfield.InitDp", {500, static_cast<u32>(-57), 364, 41});
  EXPECT_EQ(g.calls_differ({{nid(kNidAmount), {}, {}}, {nid(kNidAmount), {}, {}}}), Lines{});
  // The first amount goes to value, and the second goes to target and is returned.
  EXPECT_EQ(r.v0, 5678u);
  EXPECT_EQ(word(g, 0x5C), tail);
  // Exactly the first 0x5C bytes are written, so the word at 0x5C keeps its pattern.
  EXPECT_EQ(r.changed, (Ranges{{dp(g, 0), 0x5C}}));
  EXPECT_EQ(bits(g, kFrom), fbits(500.0f));
  EXPECT_EQ(bits(g, kFrom + 4), fbits(-57.0f));
  EXPECT_EQ(bits(g, kTo), fbits(364.0f));
  EXPECT_EQ(bits(g, kTo + 4), fbits(41.0f));
  EXPECT_EQ(word(g, kValue), 1234u);
  EXPECT_EQ(word(g, kTarget), 5678u);
  for (u32 f : {kFloatFrames, kPhase, kChange, kStep, kBlink, kTexture, kPosition, kSlideT, kFlyT, kScale})
    EXPECT_EQ(word(g, f), 0u) << f;
}

// DpDone is 1 only in phase 2. StartDpAnimation writes nothing but the phase word, setting it to
// 1.
TEST(FieldDp, SmallStateCalls) {
  FieldGame g;
  g.load();
  for (u32 phase = 0; phase < 7; ++phase) {
    set(g, kPhase, phase);
    const kit::Result r = g.run("libfield.DpDone");
    EXPECT_EQ(r.v0, phase == 2 ? 1u : 0u);
  }
  kit::Result r = g.run("libfield.SetDpTexture", {0x7E47});
  EXPECT_EQ(word(g, kTexture), 0x7E47u);
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
  r = g.run("libfield.StartDpAnimation");
  EXPECT_EQ(word(g, kPhase), 1u);
  EXPECT_EQ(r.changed, (Ranges{{dp(g, kPhase), 1}}));
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
}

// UpdateDp calls offset 0x14650 and then 0x14A3C, with no arguments checked, and passes on the
// second call's v0.
TEST(FieldDp, UpdateDpRunsTheCounterThenTheFloat) {
  FieldGame g;
  g.at(0x14650).returns(1);
  g.at(0x14A3C).returns(0xF10A);
  g.load();
  const kit::Result r = g.run("libfield.UpdateDp");
  EXPECT_EQ(g.calls_differ({{off(0x14650), {}, {}}, {off(0x14A3C), {}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0xF10Au);
}

// --- slide-in and flight ---

// Progress in single precision, worked out apart from the code: p + (p x 0.1 + 0.1), at most 1.0.
constexpr u32 kSlideInBits[] = {0x3dcccccd, 0x3e570a3e, 0x3ea978d6, 0x3eed9e85,
                                0x3f1c4a63, 0x3f458506, 0x3f72df20, 0x3f800000};

// In phase 1, each call interpolates the position at the progress from before the step and then
// advances kSlideT. The step that brings it to 1.0 still leaves phase 1. The ninth call
// interpolates at 1.0, placing the position exactly at to, and moves to phase 2.
TEST(FieldDp, SlideInTakesEightStepsAndIdlesOnTheNinth) {
  FieldGame g;
  real_lerp(g);
  g.load();
  set(g, kPhase, 1);
  setf(g, kFrom, 500.0f);
  setf(g, kFrom + 4, 57.0f);
  setf(g, kTo, 364.0f);
  setf(g, kTo + 4, 57.0f);
  u32 before = 0;
  for (u32 step = 0; step < 9; ++step) {
    SCOPED_TRACE(step);
    g.run("libfield.UpdateDpCounter");
    // Each step makes exactly one call, the interpolation, and its t is 0 on the first step.
    ASSERT_EQ(g.k.calls.size(), 1u);
    EXPECT_EQ(g.calls_differ({{nid(kNidLerp), {dp(g, kPosition), dp(g, kFrom), dp(g, kTo)}, {from_bits(before)}}}),
              Lines{});
    if (step < 8) {
      EXPECT_EQ(bits(g, kSlideT), kSlideInBits[step]);
      EXPECT_EQ(word(g, kPhase), 1u);
      before = kSlideInBits[step];
    } else {
      EXPECT_EQ(word(g, kPhase), 2u);
      EXPECT_EQ(bits(g, kPosition), fbits(364.0f));
    }
  }
}

// Phase 3 shows the number: ten calls count kFloatFrames from 1 to 10 with no import calls. The
// eleventh call moves to phase 4 without counting. In phase 4, each call interpolates from
// kFloatFrom to kTo at the current fly_t, sets scale = 1 - 0.75 x fly_t, and then advances fly_t.
TEST(FieldDp, ChangeNumberShowsForElevenUpdatesThenFliesShrinking) {
  FieldGame g;
  real_lerp(g);
  g.load();
  set(g, kPhase, 3);
  setf(g, kFloatFrom, 240.0f);
  setf(g, kFloatFrom + 4, 100.0f);
  setf(g, kTo, 364.0f);
  setf(g, kTo + 4, 57.0f);
  for (u32 i = 0; i < 10; ++i) {
    const kit::Result r = g.run("libfield.UpdateDpFloat");
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(word(g, kPhase), 3u);
    EXPECT_EQ(word(g, kFloatFrames), i + 1);
    EXPECT_EQ(bits(g, kScale), fbits(1.0f));
    EXPECT_EQ(bits(g, kFloatPosition), fbits(240.0f));
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
  }
  g.run("libfield.UpdateDpFloat");
  EXPECT_EQ(word(g, kPhase), 4u);
  EXPECT_EQ(word(g, kFloatFrames), 10u);
  // The first flying frame: scale from fly_t 0, then fly_t 0.1.
  g.run("libfield.UpdateDpFloat");
  EXPECT_EQ(g.calls_differ({{nid(kNidLerp), {dp(g, kFloatPosition), dp(g, kFloatFrom), dp(g, kTo)}, {0.0f}}}), Lines{});
  EXPECT_EQ(bits(g, kScale), fbits(1.0f));
  EXPECT_EQ(bits(g, kFlyT), 0x3dcccccdu);
  g.run("libfield.UpdateDpFloat");
  // fly_t 0.1 gives scale 0.925, whose bits are 0x3f6ccccd.
  EXPECT_EQ(bits(g, kScale), 0x3f6ccccdu);  // -0.75 x 0.1 + 1.0
  // fly_t takes the slide-in's sequence, so it reaches 1.0 after eight flying calls. The call that
  // sees 1.0 sets scale to 1 - 0.75 = 0.25 and moves to phase 5.
  for (int i = 0; i < 6; ++i) g.run("libfield.UpdateDpFloat");
  EXPECT_EQ(word(g, kPhase), 4u);
  EXPECT_EQ(bits(g, kFlyT), fbits(1.0f));
  g.run("libfield.UpdateDpFloat");
  EXPECT_EQ(word(g, kPhase), 5u);
  EXPECT_EQ(bits(g, kScale), fbits(0.25f));
}

TEST(FieldDp, FlightReadsTheProgressAgainAfterTheInterpolation) {
  FieldGame g;
  g.import(kNidLerp).answers([&](CpuContext*) { guest_write_float(dp(g, kFlyT), 0.5f); });
  g.load();
  set(g, kPhase, 4);
  g.run("libfield.UpdateDpFloat");
  EXPECT_EQ(bits(g, kScale), fbits(0.625f));
  EXPECT_EQ(bits(g, kFlyT), fbits(0.65f));
}

// --- counting ---

struct CountRow {
  const char* what;
  s32 value, target, step;
  u32 frame;
  s32 value_after;
  u32 phase_after;
  bool tick;
};

// In phase 5 the value moves by step toward target. For example, 105 + 5 = 110 passes 107, so the
// value is clamped to 107 and the phase becomes 2. A sum that wraps past INT_MAX compares below
// the target, so it is stored and counting goes on. Sound 25118 plays only when the frame word is
// a multiple of 3.
TEST(FieldDp, CountingStepsClampsAndTicksOnEveryThirdFrame) {
  const CountRow rows[] = {
      {"100 to 107 by 5, first", 100, 107, 5, 0, 105, 5, true},
      {"100 to 107 by 5, second", 105, 107, 5, 1, 107, 2, false},
      {"step 0 stays", 100, 107, 0, 2, 100, 5, false},
      {"negative step overshoots", 100, 97, -5, 3, 97, 2, true},
      {"negative step", 100, 90, -5, 4, 95, 5, false},
      {"reached: idle, no call", 107, 107, 5, 3, 107, 2, false},
      {"a wrapping sum is below the target", INT_MAX - 1, INT_MAX, 5, 5, INT_MIN + 3, 5, false},
  };
  for (const CountRow& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    g.import(kNidFrameWord).returns(kFrameWord);
    g.import(kNidSound);
    g.load();
    guest_write32(kFrameWord, row.frame);
    set(g, kPhase, 5);
    set(g, kValue, static_cast<u32>(row.value));
    set(g, kTarget, static_cast<u32>(row.target));
    set(g, kStep, static_cast<u32>(row.step));
    g.run("libfield.UpdateDpCounter");
    EXPECT_EQ(static_cast<s32>(word(g, kValue)), row.value_after);
    EXPECT_EQ(word(g, kPhase), row.phase_after);
    std::vector<kit::Expected> want;
    // The frame word is asked for only while value differs from target. A reached target returns
    // to phase 2 without any call.
    if (row.value != row.target) want.push_back({nid(kNidFrameWord), {}, {}});
    if (row.tick) want.push_back({nid(kNidSound), {25118}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
  }
}

TEST(FieldDp, TickPlaysOnMultiplesOfThreeAndOnANullFrameWord) {
  // 0xFFFFFFFF is 3 x 1431655765, so it ticks like 0, 3 and 6.
  for (u32 frame : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 0xFFFFFFFFu}) {
    FieldGame g;
    g.import(kNidFrameWord).returns(kFrameWord);
    g.import(kNidSound);
    g.load();
    guest_write32(kFrameWord, frame);
    set(g, kPhase, 5);
    set(g, kTarget, 50);
    set(g, kStep, 1);
    g.run("libfield.UpdateDpCounter");
    EXPECT_EQ(g.k.calls.size(), frame % 3 == 0 ? 2u : 1u) << frame;
  }
  // A null frame-word pointer ticks as if the frame were 0: the frame-word call plus the sound.
  FieldGame g;
  g.import(kNidFrameWord).returns(0);
  g.import(kNidSound);
  g.load();
  set(g, kPhase, 5);
  set(g, kTarget, 50);
  g.run("libfield.UpdateDpCounter");
  EXPECT_EQ(g.k.calls.size(), 2u);
}

// Phases 0, 2, 6 and -1 leave both updates without calls or memory writes, and v0 stays the kit's
// sentinel.
TEST(FieldDp, OtherPhasesUpdateNothing) {
  for (u32 phase : {0u, 2u, 6u, 0xFFFFFFFFu}) {
    FieldGame g;
    g.load();
    set(g, kPhase, phase);
    for (const char* name : {"libfield.UpdateDpCounter", "libfield.UpdateDpFloat"}) {
      const kit::Result r = g.run(name);
      EXPECT_TRUE(g.k.calls.empty());
      EXPECT_EQ(r.changed, Ranges{});
      EXPECT_EQ(r.v0, kit::kV0Sentinel);
    }
  }
}

// --- drawing ---

void draw_stand_ins(FieldGame& g) {
  for (u32 n : {kNidColour, kNidSheet, kNidSize, kNidSprite, kNidMode}) g.import(n).draws(1);
  g.import(kNidFrameWord).returns(kFrameWord);
  g.k.import_sprintf(g.m);
  g.k.import_strlen(g.m);
}

// With texture 0, DrawDp calls nothing and returns its argument. Otherwise ten render-state
// imports each advance the pointer by one, then offsets 0x147A8 and 0x14B3C each get the pointer
// the previous call returned: 0x500A + 0x10 + 0x100 = 0x511A.
TEST(FieldDp, DrawDpSetsTheRenderStateThenDrawsBoth) {
  FieldGame g;
  for (u32 n : {0x5CBB9E43u, 0xF462EE6Eu, 0xC8DF61CDu, 0x4175E3DBu, 0x572A577Bu, 0x09794DF0u, kNidMode, 0xE6E4401Fu})
    g.import(n).draws(1);
  g.at(0x147A8).draws(0x10);
  g.at(0x14B3C).draws(0x100);
  g.load();
  kit::Result r = g.run("libfield.DrawDp", {0x5000});
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(r.v0, 0x5000u);
  set(g, kTexture, 0x7E47);
  r = g.run("libfield.DrawDp", {0x5000});
  EXPECT_EQ(g.calls_differ({{nid(0x5CBB9E43), {0x5000, 0, 2, 3}, {}},
                            {nid(0xF462EE6E), {0x5001, 4}, {}},
                            {nid(0xC8DF61CD), {0x5002, 6, 0, 255}, {}},
                            {nid(0xF462EE6E), {0x5003, 0}, {}},
                            {nid(0x4175E3DB), {0x5004, 1}, {}},
                            {nid(0xF462EE6E), {0x5005, 9}, {}},
                            {nid(0x572A577B), {0x5006, 3}, {}},
                            {nid(0x09794DF0), {0x5007, 0, 1}, {}},
                            {nid(kNidMode), {0x5008}, {}},
                            {nid(0xE6E4401F), {0x5009}, {}},
                            {off(0x147A8), {0x500A}, {}},
                            {off(0x14B3C), {0x501A}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x511Au);
}

// In idle phase 2 the label is drawn at the position plus (-6, 2), truncated: 364.75 gives 358 and
// -57.5 gives -55. Then the game's amount, not kValue, is formatted and drawn at the position plus
// (40, 3), that is 404 and -54. Six label calls plus 0x40 give 0x6046.
TEST(FieldDp, CounterDrawsTheLabelAndTheGamesAmountWhenIdle) {
  FieldGame g;
  draw_stand_ins(g);
  g.import(kNidAmount).returns(4321);
  g.at(0x14DB0).draws(0x40);
  g.load();
  dp_image(g);
  set(g, kPhase, 2);
  set(g, kTexture, 0x7E47);
  setf(g, kPosition, 364.75f);
  setf(g, kPosition + 4, -57.5f);
  const kit::Result r = g.run("libfield.DrawDpCounter", {0x6000});
  EXPECT_EQ(g.calls_differ({{nid(kNidColour), {0x6000, 0xFFFFFFFF}, {}},
                            {nid(kNidSheet), {0x6001, 0x7E47}, {}},
                            {nid(kNidColour), {0x6002, 0xFF00FFFF}, {}},
                            {nid(kNidSize), {0x6003, 30, 12, 30, 12}, {}},
                            {nid(kNidSprite), {0x6004, 358, static_cast<u32>(-55), 0, 10, 20}, {}},
                            {nid(kNidColour), {0x6005, 0xFFFFFFFF}, {}},
                            {nid(kNidAmount), {}, {}},
                            {"import sprintf (nid 7661e728)", {kBuffer, g.mod(0x39AD8), 4321}, {}},
                            {off(0x14DB0), {0x6006, kBuffer, 404, static_cast<u32>(-54), 0, static_cast<u32>(-2), 0},
                             {1.0f}}}),
            Lines{});
  EXPECT_EQ(kit::guest_string(kBuffer), "4321");
  EXPECT_EQ(r.v0, 0x6046u);
}

// Blinking needs both kBlink and a non-zero period before the frame word is read. A frame whose
// remainder by the period is below kBlinkOff hides everything: with period 4 and off 2, frames 0,
// 1 and 9 are hidden while 2 and 7 are drawn. An off count of -1 hides nothing.
TEST(FieldDp, CounterBlinksOffForTheFirstFramesOfEachPeriod) {
  struct Row {
    u32 blink, period;
    s32 off;
    u32 frame;
    bool drawn, asks_frame;
  };
  const Row rows[] = {{1, 0, 5, 0, true, false},  {0, 4, 2, 0, true, false}, {1, 4, 2, 0, false, true},
                      {1, 4, 2, 1, false, true},  {1, 4, 2, 2, true, true},  {1, 4, 2, 7, true, true},
                      {1, 4, 2, 9, false, true},  {1, 4, -1, 0, true, true}, {1, 0x80000000u, 1, 0, false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frame + 100 * row.period);
    FieldGame g;
    draw_stand_ins(g);
    g.import(kNidAmount).returns(1);
    g.at(0x14DB0).draws(0x40);
    g.load();
    dp_image(g);
    guest_write32(kFrameWord, row.frame);
    set(g, kPhase, 2);
    set(g, kBlink, row.blink);
    set(g, kBlinkPeriod, row.period);
    set(g, kBlinkOff, static_cast<u32>(row.off));
    const kit::Result r = g.run("libfield.DrawDpCounter", {0x6000});
    EXPECT_EQ(r.v0, row.drawn ? 0x6046u : 0x6000u);
    ASSERT_FALSE(g.k.calls.empty() && row.asks_frame);
    if (row.asks_frame) {
      EXPECT_EQ(g.k.calls[0].target(), nid(kNidFrameWord));
    }
    // A drawn counter makes nine calls, as in the idle drawing.
    EXPECT_EQ(g.k.calls.size(), (row.drawn ? 9u : 0u) + (row.asks_frame ? 1u : 0u));
  }
}

struct AmountRow {
  const char* what;
  s32 value;
  float modulus;
  u32 random;
  s32 amount;
};

// While counting, the amount shown is value - value % m + the random word's low 16 bits. With m =
// 100 and random 0x10063, that is 1234 - 34 + 99 = 1299. The remainder is signed, so -1234 gives
// -1200. m 0 shows the value, although the random word is still asked for. A NaN modulus saturates
// m to INT_MAX, so 1234 % m is 1234 and only 0xFFFF remains.
TEST(FieldDp, CountingShowsRollingLastDigitsAndSurvivesEdgeModuli) {
  const AmountRow rows[] = {
      {"value 1234, m 100", 1234, 100.0f, 0x10063, 1299},
      {"m 0 shows the value", 1234, 0.0f, 0x77, 1234},
      {"INT_MIN mod -1 is 0", INT_MIN, -1.0f, 0x12345, INT_MIN + 0x2345},
      {"negative value, signed remainder", -1234, 100.0f, 5, -1200 + 5},
      {"NaN modulus: m is INT_MAX", 1234, NAN, 0xFFFF, 0xFFFF},
  };
  for (const AmountRow& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    draw_stand_ins(g);
    g.import(kNidDivide).returns_float(2.5f);
    g.at(0x14F3C).returns(7);
    g.import(kNidPower).returns_float(99.0f);
    g.import(kNidFloor).returns_float(row.modulus);
    g.import(kNidRandom).returns(row.random);
    g.at(0x14DB0).draws(0x40);
    g.load();
    dp_image(g);
    set(g, kPhase, 5);
    set(g, kValue, static_cast<u32>(row.value));
    set(g, kChange, static_cast<u32>(-25));
    g.run("libfield.DrawDpCounter", {0x6000});
    ASSERT_EQ(g.k.calls.size(), 13u);
    EXPECT_EQ(g.calls_differ({{nid(kNidColour), {0x6000, 0xFFFFFFFF}, {}},
                              {nid(kNidSheet), {0x6001, 0}, {}},
                              {nid(kNidColour), {0x6002, 0xFF00FFFF}, {}},
                              {nid(kNidSize), {0x6003, 30, 12, 30, 12}, {}},
                              {nid(kNidSprite), {0x6004, static_cast<u32>(-6), 2, 0, 10, 20}, {}},
                              {nid(kNidColour), {0x6005, 0xFFFFFFFF}, {}},
                              {nid(kNidDivide), {}, {-2.5f}},
                              {off(0x14F3C), {2}, {}},
                              {nid(kNidPower), {}, {10.0f, 7.0f}},
                              {nid(kNidFloor), {}, {99.0f}},
                              {nid(kNidRandom), {}, {}},
                              {"import sprintf (nid 7661e728)", {kBuffer, g.mod(0x39AD8), static_cast<u32>(row.amount)}, {}},
                              {off(0x14DB0), {0x6006, kBuffer, 40, 3, 0, static_cast<u32>(-2), 0}, {1.0f}}}),
              Lines{});
  }
}

// In phase 4, sprintf gets the change's magnitude. INT_MIN negates to itself and prints its own
// "-". A negative change also draws the minus sign at 240 - 19 x k, where k is the text's length:
// "25" puts it at 202, and the eleven characters of INT_MIN put it at 31. The digits are drawn in
// style 1 at scale 0.5.
TEST(FieldDp, ChangeNumberDrawsAMinusSignForANegativeChange) {
  for (s32 change : {-25, 25, INT_MIN}) {
    SCOPED_TRACE(change);
    FieldGame g;
    draw_stand_ins(g);
    g.at(0x14CD4).draws(0x8);
    g.at(0x14DB0).draws(0x40);
    g.load();
    dp_image(g);
    set(g, kPhase, 4);
    set(g, kTexture, 0x7E47);
    set(g, kChange, static_cast<u32>(change));
    setf(g, kScale, 0.5f);
    setf(g, kFloatPosition, 200.0f);
    setf(g, kFloatPosition + 4, 80.0f);
    const kit::Result r = g.run("libfield.DrawDpFloat", {0x7000});
    std::vector<kit::Expected> want = {{nid(kNidColour), {0x7000, 0xFF0000FF}, {}}, {nid(kNidSheet), {0x7001, 0x7E47}, {}}};
    const std::string printed = change == INT_MIN ? "-2147483648" : "25";
    want.push_back({"import sprintf (nid 7661e728)", {kBuffer, g.mod(0x39AD8), static_cast<u32>(change < 0 ? -static_cast<long long>(change) : change)}, {}});
    u32 h = 0x7002;
    if (change < 0) {
      const u32 k = static_cast<u32>(printed.size());
      want.push_back({"import strlen (nid 52df196c)", {kBuffer}, {}});
      // (40 + 200) - (0.5 x 38) x k
      want.push_back({off(0x14CD4), {h, static_cast<u32>(240 - 19 * static_cast<s32>(k)), 83, 0, 200, 60, 24, 48}, {0.5f}});
      h += 8;
    }
    want.push_back({off(0x14DB0), {h, kBuffer, 240, 83, 0, static_cast<u32>(-2), 1}, {0.5f}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(kit::guest_string(kBuffer), printed);
    EXPECT_EQ(r.v0, h + 0x40);
  }
}

// A fresh record is in phase 0, so DrawDpCounter draws nothing there either.
TEST(FieldDp, ChangeNumberIsDrawnOnlyInPhases3And4) {
  for (u32 phase : {0u, 1u, 2u, 5u}) {
    FieldGame g;
    g.load();
    set(g, kPhase, phase);
    const kit::Result r = g.run("libfield.DrawDpFloat", {0x7000});
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(r.v0, 0x7000u);
  }
  FieldGame g;
  g.load();
  const kit::Result r = g.run("libfield.DrawDpCounter", {0x7000});
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(r.v0, 0x7000u);
}

// Digits are walked from the last to the first. Each one moves x left by (width + gap) x scale:
// style 0 at scale 1 steps 8 - 2 = 6 (300 to 294), and style 1 at 0.5 steps (40 - 2) x 0.5 = 19.
// An unknown style draws zero-sized cells, and empty text calls only strlen.
TEST(FieldDp, DigitsAreDrawnRightToLeftInTheirStyle) {
  struct Row {
    const char* text;
    u32 style;
    float scale;
    s32 gap;
    std::vector<std::vector<u32>> cells;  // x, u, v, width, height per call
  };
  const Row rows[] = {
      {"12", 0, 1.0f, -2, {{300, 116, 40, 8, 10}, {294, 108, 40, 8, 10}} },
      {"12", 1, 0.5f, -2, {{300, 80, 96, 40, 48}, {281, 40, 96, 40, 48}} },
      {"7", 9, 1.0f, 0, {{300, 0, 0, 0, 0}}},
      {"", 0, 1.0f, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " style " + std::to_string(row.style));
    FieldGame g;
    g.k.import_strlen(g.m);
    g.at(0x14CD4).draws(1);
    g.load();
    dp_image(g);
    const u32 s = g.k.heap(16);
    kit::put_string(s, row.text);
    kit::RunSetup setup;
    setup.args = {0x8000, s, 300, 50, 7, static_cast<u32>(row.gap), row.style};
    setup.fargs = {row.scale};
    const kit::Result r = g.k.run(field_native("libfield.DrawDigits"), g.m, setup);
    std::vector<kit::Expected> want = {{"import strlen (nid 52df196c)", {s}, {}}};
    u32 h = 0x8000;
    for (const auto& c : row.cells) want.push_back({off(0x14CD4), {h++, c[0], 50, 7, c[1], c[2], c[3], c[4]}, {row.scale}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, h);
  }
}

// The cell's size is the source size times the scale: 40 x 0.625 = 25 and 48 x 0.625 = 30. The
// sprite then gets x, y, the third value and u, v unchanged.
TEST(FieldDp, BigDigitSizesTheCellByTheScale) {
  FieldGame g;
  for (u32 n : {kNidMode, kNidSize, kNidSprite}) g.import(n).draws(1);
  g.load();
  kit::RunSetup setup;
  setup.args = {0x9000, static_cast<u32>(-4), 60, 2, 40, 96, 40, 48};
  setup.fargs = {0.625f};
  const kit::Result r = g.k.run(field_native("libfield.DrawBigDigit"), g.m, setup);
  EXPECT_EQ(g.calls_differ({{nid(kNidMode), {0x9000, 1, 1}, {}},
                            {nid(kNidSize), {0x9001, 40, 48, 25, 30}, {}},
                            {nid(kNidSprite), {0x9002, static_cast<u32>(-4), 60, 2, 40, 96}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x9003u);
}

// --- the whole drawing, replacements nesting through the hook ---

TEST(FieldDp, ChainDrawsTheCounterAndChangeWithTheKitsFormatterAtBothBases) {
  for (u32 base : kit::kBases) {
    SCOPED_TRACE(base);
    FieldGame g(base);
    for (u32 n : {0x5CBB9E43u, 0xF462EE6Eu, 0xC8DF61CDu, 0x4175E3DBu, 0x572A577Bu, 0x09794DF0u, 0xE6E4401Fu})
      g.import(n).draws(1);
    draw_stand_ins(g);
    for (u32 o : {0x147A8u, 0x14B3Cu, 0x14DB0u, 0x14CD4u}) g.at(o);
    g.import(kNidAmount).returns(77);
    // Calls to these four offsets reach the replacements themselves, so DrawDp's nested drawing
    // runs end to end, with only the imports stood in.
    g.k.chain(g.m, {0x147A8, 0x14B3C, 0x14DB0, 0x14CD4});
    dp_image(g);
    set(g, kPhase, 3);
    set(g, kTexture, 0x7E47);
    set(g, kValue, 905);
    set(g, kChange, static_cast<u32>(-12));
    setf(g, kScale, 1.0f);
    const kit::Result r = g.run("libfield.DrawDp", {0xA000});
    // Counter "905": three small digits; change "-12": the minus sign and two big digits.
    std::vector<u32> xs;
    for (const kit::Call& c : g.k.calls)
      if (c.target() == nid(kNidSprite)) xs.push_back(c.a[1]);
    // Sprite x values in call order: the label at -6, then the digits of 905 right to left from 40
    // in steps of 6. The minus sits at 40 - 38 x 2 for the two characters of "12" at scale 1,
    // followed by the big digits from 40 in steps of 38.
    EXPECT_EQ(xs, (std::vector<u32>{static_cast<u32>(-6), 40, 34, 28, static_cast<u32>(40 - 76), 40, 2}));
    // Ten render-state words, six label calls, three calls for each small digit, the change's
    // colour and sheet, three for the minus, and three for each big digit.
    EXPECT_EQ(r.v0, 0xA000u + 10 + 6 + 3 * 3 + 2 + 3 + 2 * 3);
  }
}

}  // namespace
