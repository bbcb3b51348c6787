// The field's state accessors and beacons against the fake game: record
// addresses, the progress stage, the hour and surface tables (with the one
// case that asks for the stage), and the beacons' update and draw.
#include "field_game.h"

namespace {

using namespace fieldtest;

// Runs the module's field-state accessors and beacon routines with stubbed callees and compares
// results, changed memory and recorded calls. Beacon slots are addressed through slot and filled
// by use_slot. The update tests follow each used slot's position into a cell mark, and the draw
// test shows how an enable word gates the draws.
constexpr u32 kNidProgress = 0xF6213DFA;
constexpr u32 kMatrix = 0x19038, kMarkCell = 0x1967C, kDrawObject = 0x194A0;
constexpr u32 kLayout = 0x08C10000;

// Sets of eight 96-byte slots, 0x300 apart, start 0x10 into the record, so two sets end at 1552
// bytes, the record's reset size.
u32 slot(const FieldGame& g, u32 set, u32 i) { return g.rec<FieldBeacons>(0x10 + 0x300 * set + 96 * i); }
// Word 1 at +0 marks the slot used; the position starts at +8, with y set to 9.5.
void use_slot(const FieldGame& g, u32 set, u32 i, float x, float z) {
  const u32 s = slot(g, set, i);
  guest_write32(s, 1);
  guest_write_float(s + 8, x);
  guest_write_float(s + 12, 9.5f);
  guest_write_float(s + 16, z);
}

TEST(FieldState, AddressesOfTheSharedRecords) {
  FieldGame g;
  g.load();
  EXPECT_EQ(g.run("libfield.FieldStateAddress").v0, g.base + 0x7CE668);
  EXPECT_EQ(g.run("libfield.FieldArgumentsAddress").v0, g.base + 0x7CED1C);
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(FieldState, ProgressStageIsBits1To3OfTheRecordsFirstByte) {
  for (u32 first : {0x00u, 0x02u, 0x0Eu, 0xF5u, 0x1Fu}) {
    FieldGame g;
    g.import(kNidProgress).answers([first](CpuContext* c) {
      guest_write8(c->gpr[R_A0], static_cast<u8>(first));
      c->gpr[R_V0] = 0x77;
    });
    g.load();
    const kit::Result r = g.run("libfield.ProgressStage");
    // Only bits 1 to 3 count: 0xF5 gives 2 and 0x1F gives 7. The import's own v0 is ignored.
    EXPECT_EQ(r.v0, (first >> 1) & 7) << first;
    ASSERT_EQ(g.k.calls.size(), 1u);
    EXPECT_EQ(g.k.calls[0].a[0], g.k.calls[0].sp);  // the block on the stack
  }
}

TEST(FieldState, LevelClassByHour) {
  // Hours below 16, negatives included, give 0; 16 to 18 give 1; 19 and up give 2.
  const std::pair<s32, u32> rows[] = {{-100, 0}, {-1, 0}, {0, 0}, {15, 0}, {16, 1}, {18, 1}, {19, 2}, {23, 2}, {1000, 2}};
  FieldGame g;
  g.load();
  for (auto [hour, cls] : rows) EXPECT_EQ(g.run("libfield.LevelClass", {static_cast<u32>(hour)}).v0, cls) << hour;
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(FieldState, SurfaceAtAndWhenItAsksForTheStage) {
  struct Row {
    s32 p, s, k;
    u32 stage;
    u32 v0;
    bool asks;
  };
  // In these rows, p 32 with k 2 gives 4 for s 30 and 31, 3 for s 32 and 33, and 0 for s 29. For p
  // 20, k 6 gives 2 for s 3 and 4. With k 4, s 1, 3 or 6 asks for the stage and gets 1 for stages
  // 0 and 1 and 0 for stages 2 and 7. Every other row gives 0 without asking.
  const Row rows[] = {
      {20, 0, 4, 0, 0, false},  {20, 3, 6, 0, 2, false},  {32, 31, 2, 0, 4, false}, {32, 33, 3, 0, 0, false},
      {32, 32, 2, 0, 3, false}, {32, 33, 2, 0, 3, false}, {32, 30, 2, 0, 4, false}, {32, 29, 2, 0, 0, false},
      {20, 1, 4, 0, 1, true},   {20, 6, 4, 1, 1, true},   {20, 6, 4, 2, 0, true},   {20, 3, 4, 7, 0, true},
      {20, 7, 4, 0, 0, false},  {20, -1, 4, 0, 0, false}, {20, 4, 6, 0, 2, false},  {20, 5, 6, 0, 0, false},
      {20, 3, 5, 0, 0, false},  {21, 3, 6, 0, 0, false},  {-20, 3, 6, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.p << ", " << row.s << ", " << row.k);
    FieldGame g;
    g.at(0x8F18).returns(row.stage);
    g.load();
    const kit::Result r = g.run("libfield.SurfaceAt", {static_cast<u32>(row.p), static_cast<u32>(row.s), static_cast<u32>(row.k)});
    EXPECT_EQ(r.v0, row.v0);
    EXPECT_EQ(g.calls_differ(row.asks ? std::vector<kit::Expected>{{off(0x8F18), {}, {}}} : std::vector<kit::Expected>{}), Lines{});
  }
}

TEST(FieldBeacons, UpdateWithoutAMapOrWithFreeSlotsMakesNoCall) {
  for (u32 layout : {0u, kLayout}) {
    FieldGame g;
    g.at(kMatrix);
    g.at(kMarkCell);
    g.load();
    guest_write32(g.rec<FieldMapScene>(FieldMapScene::layout), layout);
    // Writing a used slot without a map shows that the map check alone stops the calls.
    if (!layout) use_slot(g, 0, 0, 1.0f, 1.0f);  // used, yet no map
    const kit::Result r = g.run("libfield.UpdateBeacons");
    EXPECT_TRUE(g.k.calls.empty()) << layout;
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
    EXPECT_EQ(r.changed, Ranges{});
  }
}

TEST(FieldBeacons, UpdateMarksTheCellOfTwiceThePositionReadAfterTheMatrixCall) {
  FieldGame g;
  // The matrix call of the second beacon moves it.
  g.at(kMatrix).answers([&](CpuContext* c) {
    // Moves only the second beacon, during its matrix call.
    if (c->gpr[R_A0] == slot(g, 1, 7) + 8) guest_write_float(c->gpr[R_A0], 2.6f);
  });
  g.at(kMarkCell).returns(0xCE11);
  g.load();
  guest_write32(g.rec<FieldMapScene>(FieldMapScene::layout), kLayout);
  use_slot(g, 0, 2, 1.75f, -1.75f);
  use_slot(g, 1, 7, -1.75f, 0.25f);
  guest_write32(slot(g, 0, 3), 0);  // free slots in between
  const kit::Result r = g.run("libfield.UpdateBeacons");
  const u32 a = slot(g, 0, 2), b = slot(g, 1, 7);
  EXPECT_EQ(a, g.base + 0x7CE690 + 2 * 96);
  EXPECT_EQ(b, g.base + 0x7CE990 + 7 * 96);
  // a at (1.75, -1.75) marks (3, -3); b, moved to x 2.6, marks (5, 0), the doubled values cut
  // toward zero. v0 is the last mark's return.
  EXPECT_EQ(g.calls_differ({{off(kMatrix), {a + 8, a + 0x20}, {}},
                            {off(kMarkCell), {3, static_cast<u32>(-3), 4}, {}},
                            {off(kMatrix), {b + 8, b + 0x20}, {}},
                            {off(kMarkCell), {5, 0, 4}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0xCE11u);
}

TEST(FieldBeacons, DrawNeedsTheEnableWordAndWritesOneBeforeEveryCall) {
  constexpr u32 kEnableWord = 0x08C20000;
  for (u32 enable : {0u, 1u, 2u}) {
    FieldGame g;
    g.at(kDrawObject).returns(0xD4A3);
    g.load();
    use_slot(g, 0, 0, 0, 0);
    use_slot(g, 1, 5, 0, 0);
    // Enable 0 leaves the pointer null, 1 points it at a zero word, and only 2 points it at a 1.
    guest_write32(g.rec<FieldBeacons>(8), enable ? kEnableWord : 0);
    guest_write32(kEnableWord, enable == 2 ? 1 : 0);
    // The run goes directly through the kit so that a float argument can be given.
    kit::RunSetup setup;
    setup.fargs = {7.0f};
    const kit::Result r = g.k.run(field_native("libfield.DrawBeacons"), g.m, setup);
    if (enable < 2) {
      EXPECT_TRUE(g.k.calls.empty()) << enable;
      EXPECT_EQ(r.v0, kit::kV0Sentinel);
      continue;
    }
    const u32 a = slot(g, 0, 0), b = slot(g, 1, 5);
    // The float passed to each draw is 1.0, not the caller's 7.0, and the last address differs
    // between the set-0 and set-1 slots.
    EXPECT_EQ(g.calls_differ({{off(kDrawObject), {a + 0x20, 0, 1, g.base + 0xB86C}, {1.0f}},
                              {off(kDrawObject), {b + 0x20, 0, 1, g.base + 0xB8DC}, {1.0f}}}),
              Lines{});
    EXPECT_EQ(r.v0, 0xD4A3u);
    EXPECT_EQ(r.changed, Ranges{});
  }
}

}  // namespace
