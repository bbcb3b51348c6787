// The HUD's state and slides against the fake game: slide-in and slide-out
// progress bit for bit, the stage offset, the integer copies, the flying DP
// marker, the start per mode, the per-frame update and the blink.
#include <cmath>

#include "field_game.h"
#include "swaps/field/field_hud.h"

namespace {

using namespace fieldtest;

// Import identifiers scripted through g.import and matched through nid().
constexpr u32 kNidLerp = 0x006C8EE8, kNidAddVector = 0xAA6E3AEA, kNidFrameWord = 0xB2B9FEFA, kNidFrameSetup = 0x30FECAEF;
// Guest address of the frame counter that the frame-word import can point to.
constexpr u32 kFrameWord = 0x08C00000;
// The stack pointer on entry; the interpolation's two points arrive at kEntrySp - 16 and kEntrySp
// - 8.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;

// Progress values in single precision, worked out apart from the code.
constexpr u32 kSlideInBits[] = {0x3dcccccd, 0x3e570a3e, 0x3ea978d6, 0x3eed9e85,
                                0x3f1c4a63, 0x3f458506, 0x3f72df20, 0x3f800000};
// Seven values for a slide-out that starts from the full progress the test stores; each is
// compared bit for bit, one entry per step.
constexpr u32 kSlideOutBits[] = {0x3f4ccccd, 0x3f1eb852, 0x3eea7efa, 0x3e9fd8ae, 0x3e3952d3, 0x3d80c848, 0x00000000};

// Address of a HUD field at a byte offset; the helpers below read and write it as a word or a
// float.
u32 hud(const FieldGame& g, u32 field) { return g.rec<FieldHud>(field); }
u32 word(const FieldGame& g, u32 field) { return guest_read32(hud(g, field)); }
void set(const FieldGame& g, u32 field, u32 v) { guest_write32(hud(g, field), v); }
float getf(const FieldGame& g, u32 field) { return guest_read_float(hud(g, field)); }
void setf(const FieldGame& g, u32 field, float v) { guest_write_float(hud(g, field), v); }
// Raw bits of a float field, so progress compares exactly rather than as a rounded float.
u32 bits(const FieldGame& g, u32 field) { return kit::float_bits(getf(g, field)); }
// Builds a float from its bits through memcpy, which copies the bytes without breaking aliasing
// rules.
float from_bits(u32 b) {
  float f;
  memcpy(&f, &b, 4);
  return f;
}

// The interpolation NID with real maths, keeping the points it was handed.
struct Lerp {
  std::vector<std::vector<float>> points;  // a1 x, a1 y, a2 x, a2 y per call
};
// Interpolates x and y into a0 as a1 + (a2 - a1) * t, with t from f12, then records a1 and a2 as
// they read after that write.
void real_lerp(FieldGame& g, Lerp& seen) {
  g.import(kNidLerp).answers([&seen](CpuContext* c) {
    const float t = c->fpr[12];
    std::vector<float> p;
    for (u32 i = 0; i < 8; i += 4) {
      const float a = guest_read_float(c->gpr[R_A1] + i), b = guest_read_float(c->gpr[R_A2] + i);
      guest_write_float(c->gpr[R_A0] + i, a + (b - a) * t);
    }
    for (u32 r : {R_A1, R_A2})
      for (u32 i = 0; i < 8; i += 4) p.push_back(guest_read_float(c->gpr[r] + i));
    seen.points.push_back(p);
  });
}

// Writes floats 4 bytes apart from a module offset; the four-value slide tables run start x, start
// y, end x, end y.
void put_table(const FieldGame& g, u32 offset, std::vector<float> values) {
  for (size_t i = 0; i < values.size(); ++i) guest_write_float(g.mod(offset + 4 * static_cast<u32>(i)), values[i]);
}

// --- slide-in ---

struct SlideIn {
  const char* name;
  u32 slide, table;
};
// Each slide-in's function, its HUD field and the module table holding its start and end points.
const SlideIn kSlidesIn[] = {{"libfield.UpdateSlideCalendar", Hud::calendar_slide, 0x39A4C},
                             {"libfield.UpdateSlideDate", Hud::date_slide, 0x39A5C},
                             {"libfield.UpdateSlideWeekday", Hud::weekday_slide, 0x39A80},
                             {"libfield.UpdateSlideD", Hud::d_slide, 0x39A90}};

TEST(FieldHud, SlideInTakesEightStepsAndShowsOnTheNinth) {
  for (const SlideIn& s : kSlidesIn) {
    SCOPED_TRACE(s.name);
    FieldGame g;
    Lerp seen;
    real_lerp(g, seen);
    // Stage 0, so the date slide adds no stage offset.
    g.at(0x8F18).returns(0);
    g.load();
    put_table(g, s.table, {10.0f, -20.0f, 110.5f, 40.25f});
    set(g, s.slide, 1);
    u32 before = 0;
    for (u32 step = 0; step < 9; ++step) {
      SCOPED_TRACE(step);
      g.run(s.name);
      ASSERT_FALSE(g.k.calls.empty());
      const kit::Call& lerp = g.k.calls[0];
      // The slide's position at field + 4 is interpolated between the two stack copies of the
      // table.
      EXPECT_EQ(lerp.a[0], hud(g, s.slide + 4));
      EXPECT_EQ(lerp.a[1], kEntrySp - 16);
      EXPECT_EQ(lerp.a[2], kEntrySp - 8);
      // Each step interpolates with the progress from before it, starting at 0, and only then
      // stores the next value.
      EXPECT_EQ(kit::float_bits(lerp.f[0]), before);
      EXPECT_EQ(seen.points.back(), (std::vector<float>{10.0f, -20.0f, 110.5f, 40.25f}));
      // The first eight steps keep state 1; the ninth interpolates with the last progress, lands
      // on the end x 110.5 and sets state 2.
      if (step < 8) {
        EXPECT_EQ(bits(g, s.slide + 12), kSlideInBits[step]);
        EXPECT_EQ(word(g, s.slide), 1u);
        before = kSlideInBits[step];
      } else {
        EXPECT_EQ(word(g, s.slide), 2u);
        EXPECT_EQ(getf(g, s.slide + 4), 110.5f);
      }
    }
    // Once at state 2, the slide makes no call and leaves v0 untouched.
    const kit::Result r = g.run(s.name);
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
  }
}

TEST(FieldHud, TheDateBoxMovesByTheStageOffsetOnlyInStages2And3) {
  // Stages 4 and 0xFFFFFFFF show that only 2 and 3 add the offset, not every stage from 2 up.
  for (u32 stage : {0u, 1u, 2u, 3u, 4u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(stage);
    FieldGame g;
    g.import(kNidLerp);
    g.at(0x8F18).returns(stage);
    std::vector<float> offset_seen;
    // Keeps the offset handed in a2, the module table copied to kEntrySp - 16.
    g.import(kNidAddVector).answers([&](CpuContext* c) {
      offset_seen = {guest_read_float(c->gpr[R_A2]), guest_read_float(c->gpr[R_A2] + 4)};
    });
    g.load();
    put_table(g, 0x39A6C, {3.5f, -16.0f});
    set(g, Hud::date_slide, 1);
    g.run("libfield.UpdateSlideDate");
    std::vector<kit::Expected> want = {{nid(kNidLerp), {hud(g, Hud::date_slide + 4), kEntrySp - 16, kEntrySp - 8}, {0.0f}},
                                       {off(0x8F18), {}, {}}};
    const u32 slide_x = hud(g, Hud::date_slide + 4);
    if (stage == 2 || stage == 3) {
      want.push_back({nid(kNidAddVector), {slide_x, slide_x, kEntrySp - 16}, {}});
      EXPECT_EQ(offset_seen, (std::vector<float>{3.5f, -16.0f}));
    }
    EXPECT_EQ(g.calls_differ(want), Lines{});
    // The first progress value is stored whatever the stage.
    EXPECT_EQ(bits(g, Hud::date_slide + 12), 0x3dcccccdu);
  }
}

// --- two-way slides ---

TEST(FieldHud, SlideOutTakesSevenStepsAndHidesOnTheEighth) {
  for (const auto& [name, slide] : {std::pair{"libfield.UpdateSlideCounters", Hud::counters_slide},
                                    std::pair{"libfield.UpdateSlideBadge", Hud::badge_slide}}) {
    SCOPED_TRACE(name);
    FieldGame g;
    Lerp seen;
    real_lerp(g, seen);
    g.load();
    set(g, slide, 3);
    // Progress starts full at 1.0.
    setf(g, slide + 12, 1.0f);
    for (u32 step = 0; step < 8; ++step) {
      g.run(name);
      // Each step makes only the one interpolation call.
      ASSERT_EQ(g.k.calls.size(), 1u);
      if (step < 7) {
        EXPECT_EQ(bits(g, slide + 12), kSlideOutBits[step]) << step;
        EXPECT_EQ(word(g, slide), 3u);
      } else {
        EXPECT_EQ(word(g, slide), 0u);
      }
    }
    // Shown again: back in from 0.0.
    set(g, slide, 1);
    g.run(name);
    // Showing again restarts from 0, so the first step stores the first slide-in value.
    EXPECT_EQ(bits(g, slide + 12), kSlideInBits[0]);
    set(g, slide, 2);
    g.run(name);
    // State 2 means fully shown: no call.
    EXPECT_TRUE(g.k.calls.empty());
  }
}

TEST(FieldHud, HideBadgeOnAHiddenSlideSlidesOutAtOnce) {
  FieldGame g;
  g.import(kNidLerp);
  g.load();
  // On a fresh HUD the badge's state goes straight to 3, with a single byte changing.
  kit::Result r = g.run("libfield.HideBadge");
  EXPECT_EQ(word(g, Hud::badge_slide), 3u);
  EXPECT_EQ(r.changed, (Ranges{{hud(g, Hud::badge_slide), 1}}));
  r = g.run("libfield.HideBadge");
  // A second hide finds it already at 3 and writes nothing that differs.
  EXPECT_EQ(r.changed, Ranges{});
  g.run("libfield.UpdateSlideBadge");
  // With progress still 0, one update finishes the slide-out.
  EXPECT_EQ(word(g, Hud::badge_slide), 0u);
  EXPECT_EQ(word(g, Hud::badge_slide + 12), 0u);
}

TEST(FieldHud, IntegerCopiesAreWrittenOnEveryCallWhateverTheState) {
  struct Row {
    float x, y;
    u16 xi, yi;
  };
  // Values are cut toward zero and kept to 16 bits: -3.7 gives -3, 0xFFFD, and 65537.5 gives
  // 65537, whose low half is 1; the NaN and out-of-range rows fix the guest's own results.
  const Row rows[] = {{12.9f, -3.7f, 12, 0xFFFD}, {NAN, 1e10f, 0xFFFF, 0xFFFF}, {-1e10f, 65537.5f, 0, 1}};
  for (const Row& row : rows) {
    for (const auto& [name, slide, xy] :
         {std::tuple{"libfield.UpdateSlideCalendar", Hud::calendar_slide, Hud::calendar_xy},
          std::tuple{"libfield.UpdateSlideBadge", Hud::badge_slide, Hud::badge_xy}}) {
      SCOPED_TRACE(name);
      FieldGame g;
      g.load();
      setf(g, slide + 4, row.x);
      setf(g, slide + 8, row.y);
      g.run(name);
      // State 0 makes no call, yet the copies are still written.
      EXPECT_TRUE(g.k.calls.empty());
      EXPECT_EQ(guest_read16(hud(g, xy)), row.xi);
      EXPECT_EQ(guest_read16(hud(g, xy + 2)), row.yi);
    }
  }
}

TEST(FieldHud, ShowCallsAndPassList) {
  for (const auto& [name, slide] : {std::pair{"libfield.ShowDate", Hud::date_slide},
                                    std::pair{"libfield.ShowWeekday", Hud::weekday_slide},
                                    std::pair{"libfield.ShowSlideD", Hud::d_slide}}) {
    FieldGame g;
    g.load();
    // A nonzero progress that Show must leave alone, since only the state byte may change.
    setf(g, slide + 12, 0.5f);
    const kit::Result r = g.run(name);
    EXPECT_EQ(word(g, slide), 1u) << name;
    EXPECT_EQ(r.changed, (Ranges{{hud(g, slide), 1}})) << name;
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
  }
  FieldGame g;
  g.load();
  // PassList returns its argument and writes nothing.
  const kit::Result r = g.run("libfield.PassList", {0x4321});
  EXPECT_EQ(r.v0, 0x4321u);
  EXPECT_EQ(r.changed, Ranges{});
}

// --- the flying DP marker ---

TEST(FieldHud, DpFlyWaitsTenStepsThenFliesToTheDMarker) {
  FieldGame g;
  Lerp seen;
  real_lerp(g, seen);
  g.load();
  const u32 fly = Hud::dp_fly;
  set(g, fly, 1);
  setf(g, fly + 4, 100.0f);
  setf(g, fly + 8, 200.0f);
  setf(g, Hud::d_slide + 4, 30.0f);
  setf(g, Hud::d_slide + 8, 40.0f);
  // In state 1 each call counts field + 0x20 up by one, ten times.
  for (u32 i = 0; i < 10; ++i) {
    g.run("libfield.UpdateDpFly");
    EXPECT_EQ(word(g, fly + 0x20), i + 1);
    EXPECT_EQ(word(g, fly), 1u);
  }
  // The eleventh call finds 10, switches to state 2 and makes no call.
  g.run("libfield.UpdateDpFly");
  EXPECT_EQ(word(g, fly), 2u);
  EXPECT_EQ(word(g, fly + 0x20), 10u);
  EXPECT_TRUE(g.k.calls.empty());
  u32 before = 0;
  for (u32 step = 0; step < 9; ++step) {
    SCOPED_TRACE(step);
    g.run("libfield.UpdateDpFly");
    EXPECT_EQ(g.calls_differ({{nid(kNidLerp), {hud(g, fly + 0xC), hud(g, fly + 4), kEntrySp - 16}, {from_bits(before)}}}),
              Lines{});
    // The flight runs from (100, 200) to the D marker's (30, 40) moved by (20, 5).
    EXPECT_EQ(seen.points.back(), (std::vector<float>{100.0f, 200.0f, 50.0f, 45.0f}));
    // Field + 0x1C follows 1 - 0.75 t, with t the progress before the step.
    EXPECT_EQ(bits(g, fly + 0x1C), kit::float_bits(-0.75f * from_bits(before) + 1.0f));
    if (step < 8) {
      EXPECT_EQ(bits(g, fly + 0x18), kSlideInBits[step]);
      before = kSlideInBits[step];
    } else {
      EXPECT_EQ(word(g, fly), 0u);
      EXPECT_EQ(bits(g, fly + 0x1C), kit::float_bits(0.25f));
      EXPECT_EQ(getf(g, fly + 0xC), 50.0f);
    }
  }
}

// --- start and update ---

TEST(FieldHud, StartHudSetsUpTheFrameAndTexturesAndShowsTheModesGroups) {
  // Mode 1 shows three of mode 0's six groups; any other mode shows none.
  const std::vector<u32> shows_mode1 = {0xF104, 0x10688, 0x10934};
  const std::vector<u32> shows_mode0 = {0xEEF4, 0xF104, 0x10688, 0x10934, 0x1103C, 0x113B8};
  for (u32 mode : {0u, 1u, 2u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(mode);
    FieldGame g;
    g.at(0x7F10).returns(0x4EA9);
    g.import(kNidFrameSetup).returns(0x99);
    // Each texture load returns 0x700 plus its index, so indices 0, 1 and 19 store 0x700, 0x701
    // and 0x713.
    g.at(0x8150).answers([](CpuContext* c) { c->gpr[R_V0] = 0x700 + c->gpr[R_A0]; });
    for (u32 o : shows_mode0) g.at(o).returns(0x51);
    g.load();
    const kit::Result r = g.run("libfield.StartHud", {mode});
    // The 0x7F10 result is handed to the frame setup together with the frame field's address.
    std::vector<kit::Expected> want = {{off(0x7F10), {}, {}},
                                       {nid(kNidFrameSetup), {hud(g, Hud::frame), 0x4EA9}, {}},
                                       {off(0x8150), {0}, {}},
                                       {off(0x8150), {1}, {}},
                                       {off(0x8150), {19}, {}}};
    if (mode <= 1)
      for (u32 o : mode == 0 ? shows_mode0 : shows_mode1) want.push_back({off(o), {}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(word(g, Hud::active), 1u);
    EXPECT_EQ(word(g, Hud::textures), 0x700u);
    EXPECT_EQ(word(g, Hud::textures + 4), 0x701u);
    EXPECT_EQ(word(g, Hud::textures + 8), 0x713u);
    // Only bytes that differ count: 0x700's low byte is 0, so that word shows as one byte, while
    // 0x701 and 0x713 show as two.
    EXPECT_EQ(r.changed, (Ranges{{hud(g, 0), 1}, {hud(g, 5), 1}, {hud(g, 8), 2}, {hud(g, 12), 2}}));
  }
}

TEST(FieldHud, UpdateHudRunsTheSlidesThenTheBlink) {
  struct Row {
    const char* what;
    u32 enabled, period;
    s32 hidden;
    u32 frame_ptr, frame;
    u32 on_after;
    bool asks;
  };
  // With the blink enabled, on becomes 1 when the counter modulo the period is below hidden: 5 % 4
  // = 1 < 2 gives 1, 6 % 4 = 2 gives 0, a period of 0 gives 0, and a null counter reads as 0, so 0
  // < 2 gives 1.
  const Row rows[] = {
      {"blink off keeps on", 0, 4, 2, kFrameWord, 0, 0xAB, false},
      {"period 0", 1, 0, 2, kFrameWord, 0, 0, true},
      {"hidden phase", 1, 4, 2, kFrameWord, 5, 1, true},
      {"shown phase", 1, 4, 2, kFrameWord, 6, 0, true},
      {"unsigned counter", 1, 10, 5, kFrameWord, 0xFFFFFFFF, 0, true},
      {"negative hidden", 1, 4, -1, kFrameWord, 0, 0, true},
      {"null counter reads 0", 1, 4, 2, 0, 0, 1, true},
  };
  const std::vector<u32> slides = {0xF000, 0xF114, 0x10698, 0x10944, 0x10C58, 0x1104C, 0x11490};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    for (u32 o : slides) g.at(o);
    // The counter divides unsigned, so 0xFFFFFFFF % 10 = 5, which is not below 5; a hidden of -1
    // compares signed, so nothing is below it.
    g.import(kNidFrameWord).returns(row.frame_ptr);
    g.load();
    guest_write32(kFrameWord, row.frame);
    set(g, Hud::active, 1);
    set(g, Hud::blink, row.enabled);
    set(g, Hud::blink + 4, 0xAB);
    set(g, Hud::blink + 12, row.period);
    set(g, Hud::blink + 16, static_cast<u32>(row.hidden));
    g.run("libfield.UpdateHud");
    std::vector<kit::Expected> want;
    // UpdateHud calls all seven slides with 0, in this order, before any blink work.
    for (u32 o : slides) want.push_back({off(o), {0}, {}});
    if (row.asks) want.push_back({nid(kNidFrameWord), {0}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(word(g, Hud::blink + 4), row.on_after);
  }
  // An inactive HUD does nothing at all.
  FieldGame g;
  g.load();
  const kit::Result r = g.run("libfield.UpdateHud");
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(r.changed, Ranges{});
}

// --- the update pass through the replacements, at both bases ---

TEST(FieldHud, ChainUpdateMovesEverySlideAtBothBases) {
  for (u32 base : kit::kBases) {
    SCOPED_TRACE(base);
    FieldGame g(base);
    const std::vector<u32> natives = {0xF000, 0xF114, 0x10698, 0x10944, 0x10C58, 0x1104C, 0x11490, 0xED44, 0xF104,
                                      0x10688, 0x10934, 0xEC14, 0xE94C};
    for (u32 o : natives) g.at(o);
    for (u32 o : {0xEEF4u, 0x1103Cu, 0x113B8u}) g.at(o);
    Lerp seen;
    real_lerp(g, seen);
    g.at(0x7F10).returns(0x4EA9);
    g.import(kNidFrameSetup);
    g.at(0x8150).returns(0x700);
    // Stage 2, so the date box gets the (1, 2) offset.
    g.at(0x8F18).returns(2);
    g.import(kNidAddVector).answers([](CpuContext* c) {
      for (u32 i = 0; i < 8; i += 4)
        guest_write_float(c->gpr[R_A0] + i, guest_read_float(c->gpr[R_A1] + i) + guest_read_float(c->gpr[R_A2] + i));
    });
    g.import(kNidFrameWord).returns(0);
    g.k.chain(g.m, natives);
    // The date slides from (0, 0) to (100, 10) and, with the stage offset, ends at (101, 12).
    put_table(g, 0x39A5C, {0.0f, 0.0f, 100.0f, 10.0f});
    put_table(g, 0x39A6C, {1.0f, 2.0f});
    // The badge slides from x -50 to 20; after hiding it returns to -50, read back as a signed
    // half.
    put_table(g, 0x39AB8, {-50.0f, 0.0f, 20.0f, 0.0f});
    g.run("libfield.StartHud", {1});
    set(g, Hud::badge_slide, 1);
    set(g, Hud::blink, 1);
    set(g, Hud::blink + 12, 3);
    set(g, Hud::blink + 16, 1);
    // Nine updates finish an eight-step slide-in; the blink's period 3 and hidden 1 with a null
    // counter give 0 % 3 < 1, so it is on.
    for (int i = 0; i < 9; ++i) g.run("libfield.UpdateHud");
    EXPECT_EQ(word(g, Hud::date_slide), 2u);
    EXPECT_EQ(getf(g, Hud::date_slide + 4), 101.0f);
    EXPECT_EQ(getf(g, Hud::date_slide + 8), 12.0f);
    EXPECT_EQ(word(g, Hud::badge_slide), 2u);
    EXPECT_EQ(guest_read16(hud(g, Hud::badge_xy)), 20u);
    EXPECT_EQ(word(g, Hud::blink + 4), 1u);
    g.run("libfield.HideBadge");
    for (int i = 0; i < 8; ++i) g.run("libfield.UpdateHud");
    EXPECT_EQ(word(g, Hud::badge_slide), 0u);
    EXPECT_EQ(guest_read_s16(hud(g, Hud::badge_xy)), -50);
  }
}

}  // namespace
