// The player against the fake game (its reset is among the record resets):
// accessors, the marking of the cells under its corners, the frame step's
// order (the double step of a running player), the barrier as a table, the
// ground effects and the footstep sounds over a walk.
#include "field_map_game.h"

namespace {

using namespace fieldtest;

// Runs the module's player routines with chosen callees answered by lambdas and checks return
// values, changed memory and the recorded calls in order. PlayerGame stubs every callee of the
// frame step, records the x velocity each move sees and feeds the surface and current-effect
// answers from its fields. Tests write player fields through pl, run UpdatePlayer and read the
// outcome.
constexpr u32 kDraw = 0x1528, kObjectPosition = 0x1648, kCorners = 0x1CBC, kWorldToCell = 0x3F24;
constexpr u32 kCellState = 0x19610, kMarkCell = 0x1967C, kMarkCells = 0x723C, kInput = 0x7330, kCollide = 0x7694;
constexpr u32 kExtra = 0x7A30, kAnimate = 0x13EC, kSurface = 0x8F74, kCurrentEffect = 0x23E34, kSetEffect = 0x71C8;
constexpr u32 kSound = 0xB228;

// Address of a field in this game's player record.
u32 pl(const FieldGame& g, u32 field) { return g.rec<FieldPlayer>(field); }

TEST(FieldPlayer, AccessorsArrivedObjectControl) {
  FieldGame g;
  g.load();
  // v0 is 1 only when both 0x18 and 0x1C are nonzero; a single nonzero word still gives 0.
  const u32 rows[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {7, 9, 1}};
  for (const auto& row : rows) {
    guest_write32(pl(g, 0x18), row[0]);
    guest_write32(pl(g, 0x1C), row[1]);
    EXPECT_EQ(g.run("libfield.PlayerArrived").v0, row[2]);
  }
  EXPECT_EQ(g.run("libfield.PlayerObject").v0, 0u);
  guest_write32(pl(g, 0xA0), 1);
  // Once 0xA0 is set the object is the fixed address base + 0x47040, the same one the position,
  // draw and animation calls receive.
  EXPECT_EQ(g.run("libfield.PlayerObject").v0, g.base + 0x47040);
  g.run("libfield.SetPlayerControl", {0x77});
  EXPECT_EQ(guest_read32(pl(g, 0xA4)), 0x77u);
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(FieldPlayer, PositionOnlyWithAPlayer) {
  FieldGame g;
  g.at(kObjectPosition).returns(0x1648AA);
  g.load();
  const u32 vec = g.k.heap(12);
  put3(vec, 1, 2, 3);
  kit::Result r = g.run("libfield.PlayerPosition", {vec});
  // Without a player it returns before setting v0, writing or calling, so v0 keeps the sentinel.
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
  EXPECT_EQ(r.changed, Ranges{});
  EXPECT_TRUE(g.k.calls.empty());
  guest_write32(pl(g, 0xA0), 1);
  r = g.run("libfield.PlayerPosition", {vec});
  EXPECT_EQ(r.v0, 0x1648AAu);
  EXPECT_EQ(g.calls_differ({{off(kObjectPosition), {vec, g.base + 0x47040}, {}}}), Lines{});
}

TEST(FieldPlayer, DrawNeedsBothModelResources) {
  constexpr u32 kA = 0x08C00000, kB = 0x08C00010;
  // Each row is the pointer at 0, its word, the pointer at 4, its word, and whether a draw is
  // expected; a draw happens only when all four are nonzero.
  const u32 rows[][5] = {{0, 1, kB, 1, 0}, {kA, 0, kB, 1, 0}, {kA, 1, 0, 1, 0}, {kA, 1, kB, 0, 0}, {kA, 1, kB, 1, 1}};
  for (const auto& row : rows) {
    FieldGame g;
    g.at(kDraw);
    g.load();
    guest_write32(pl(g, 0), row[0]);
    guest_write32(kA, row[1]);
    guest_write32(pl(g, 4), row[2]);
    guest_write32(kB, row[3]);
    g.run("libfield.DrawPlayer");
    EXPECT_EQ(g.calls_differ(row[4] ? std::vector<kit::Expected>{{off(kDraw), {g.base + 0x47040}, {}}}
                                    : std::vector<kit::Expected>{}),
              Lines{});
  }
}

TEST(FieldPlayer, MarkCellsSkipsHeldCellsAndNeedsALayout) {
  FieldGame g;
  g.at(kCorners).answers([](CpuContext* c) {
    // The expected cells show each corner doubled and cut toward zero: (7.9, 1.1) to (15, 2),
    // (-0.4, 1.1) to (0, 2), (7.9, -0.6) to (15, -1).
    const float corners[4][2] = {{7.9f, 1.1f}, {-0.4f, 1.1f}, {7.9f, -0.6f}, {2.0f, 2.0f}};
    for (u32 k = 0; k < 4; ++k) put3(c->gpr[R_A1 + k], corners[k][0], 9.0f, corners[k][1]);
  });
  g.at(kWorldToCell);
  // State 3 makes the routine skip the mark for that cell.
  g.at(kCellState).answers([](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A0] == 0 ? 3 : 2; });  // column 0 is held
  g.at(kMarkCell);
  g.load();
  g.k.chain(g.m, {kWorldToCell});
  // Without a layout word in the map scene nothing is called.
  g.run("libfield.MarkPlayerCells", {5});
  EXPECT_TRUE(g.k.calls.empty());
  guest_write32(g.rec<FieldMapScene>(FieldMapScene::layout), 0x08C00000);
  const kit::Result r = g.run("libfield.MarkPlayerCells", {5});
  // The four 12-byte corner buffers start 64 bytes below the stack pointer the run ends with.
  const u32 b = r.cpu.gpr[R_SP] - 64;
  const u32 m1 = static_cast<u32>(-1);
  // The corners come from the position field with a float argument of 0.1. Each corner then gets a
  // state query and, unless held, a mark carrying the caller's 5.
  EXPECT_EQ(g.calls_differ({{off(kCorners), {g.base + 0x47054, b, b + 12, b + 24, b + 36}, {0.1f}},
                            {off(kCellState), {15, 2}, {}},
                            {off(kMarkCell), {15, 2, 5}, {}},
                            {off(kCellState), {0, 2}, {}},
                            {off(kCellState), {15, m1}, {}},
                            {off(kMarkCell), {15, m1, 5}, {}},
                            {off(kCellState), {4, 4}, {}},
                            {off(kMarkCell), {4, 4, 5}, {}}}),
            Lines{});
}

// --- the frame step ---

struct PlayerGame {
  FieldGame g;
  std::vector<float> vx_at_move;  // velocity x as each position update saw it
  u32 current_effect = 0;
  s32 ground = 0;

  PlayerGame() {
    for (u32 o : {kMarkCells, kInput, kCollide, kExtra, kAnimate, kSetEffect, kSound}) g.at(o);
    g.at(kSurface).answers([this](CpuContext* c) { c->gpr[R_V0] = static_cast<u32>(ground); });
    g.at(kCurrentEffect).answers([this](CpuContext* c) { c->gpr[R_V0] = current_effect; });
    // The add is only recorded: a2 is the velocity, and the position never moves during a test.
    g.import(kNidAddVector).answers([this](CpuContext* c) { vx_at_move.push_back(guest_read_float(c->gpr[R_A2])); });
    g.load();
    // 0xB8 starts at -1, the value that standing writes back in the footstep test.
    guest_write32(pl(g, 0xB8), static_cast<u32>(-1));
  }
  void set(u32 field, u32 v) { guest_write32(pl(g, field), v); }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const kit::Call& c : g.k.calls) out.push_back(c.target());
    return out;
  }
};

TEST(FieldPlayer, RunningTakesTwoStepsWithInputAndBarrierBeforeEach) {
  PlayerGame t;
  // With 0x98 and 0xA8 also set the frame takes two steps; the barrier table, with only 0xA4 set,
  // takes one.
  t.set(0xA4, 1);
  t.set(0x98, 1);
  t.set(0xA8, 1);
  set_map(t.g, 12);
  put3(pl(t.g, 0x24), 7.3f, 0, 6.0f);  // at the barrier
  put3(pl(t.g, 0x3C), 0.5f, 0, 0.25f);
  // The collision turns the velocity east again before the second step.
  t.g.at(kCollide).answers([&](CpuContext*) { guest_write_float(pl(t.g, 0x3C), 0.5f); });
  t.g.at(kMarkCells).answers([](CpuContext*) {});
  t.g.run("libfield.UpdatePlayer");
  const u32 pos = t.g.base + 0x47054, vel = t.g.base + 0x4706C, obj = t.g.base + 0x47040;
  // Each step is input, collision, mark 0, move, mark 1, and the extra call comes only in the
  // second step. Animation and the surface query follow once; the surface gets map 12 and the
  // doubled position cut to 14 and 12.
  EXPECT_EQ(t.g.calls_differ({{off(kInput), {}, {}},
                              {off(kCollide), {}, {}},
                              {off(kMarkCells), {0}, {}},
                              {nid(kNidAddVector), {pos, pos, vel}, {}},
                              {off(kMarkCells), {1}, {}},
                              {off(kInput), {}, {}},
                              {off(kCollide), {}, {}},
                              {off(kExtra), {}, {}},
                              {off(kMarkCells), {0}, {}},
                              {nid(kNidAddVector), {pos, pos, vel}, {}},
                              {off(kMarkCells), {1}, {}},
                              {off(kAnimate), {obj}, {}},
                              {off(kSurface), {12, 14, 12}, {}}}),
            Lines{});
  // Both moves saw 0 although the collision wrote 0.5 back, so the barrier acts after the
  // collision in each step.
  EXPECT_EQ(t.vx_at_move, (std::vector<float>{0.0f, 0.0f}));
}

TEST(FieldPlayer, ControlOffStillStepsWithZeroVelocity) {
  PlayerGame t;
  t.set(0x30, 1);
  put3(pl(t.g, 0x3C), 0.5f, 0.5f, 0.5f);
  t.g.run("libfield.UpdatePlayer");
  // Without control, input and collision are skipped; the step still marks, moves, marks, animates
  // and asks for the surface.
  EXPECT_EQ(t.targets(), (std::vector<std::string>{off(kMarkCells), nid(kNidAddVector), off(kMarkCells), off(kAnimate),
                                                   off(kSurface)}));
  EXPECT_EQ(get3(pl(t.g, 0x3C)), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(guest_read32(pl(t.g, 0x30)), 0u);
  EXPECT_EQ(guest_read32(pl(t.g, 0xB8)), static_cast<u32>(-1));  // standing re-arms the footsteps
}

TEST(FieldPlayer, BarrierAsATable) {
  struct Row {
    s32 map;
    float x, z, vx;
    bool stopped;
  };
  // The stopping rows need map 12 or 37, 7.25 <= x < 7.5, z from 5.5 to 12.9 (5.4 and 13.0 pass)
  // and vx above zero.
  const Row rows[] = {
      {12, 7.25f, 6.0f, 0.5f, true},     {37, 7.49f, 12.9f, 0.1f, true},   {37, 7.25f, 5.5f, 0.5f, true},
      {12, 7.24f, 6.0f, 0.5f, false},    {12, 7.5f, 6.0f, 0.5f, false},    {12, 7.3f, 5.4f, 0.5f, false},
      {12, 7.3f, 13.0f, 0.5f, false},    {12, 7.3f, 6.0f, -0.5f, false},   {12, 7.3f, 6.0f, 0.0f, false},
      {12, 7.3f, 6.0f, -0.0f, false},    {5, 7.3f, 6.0f, 0.5f, false},     {3, 7.3f, 6.0f, 0.5f, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "map " << row.map << " x " << row.x << " z " << row.z << " vx " << row.vx);
    PlayerGame t;
    t.set(0xA4, 1);
    set_map(t.g, row.map);
    put3(pl(t.g, 0x24), row.x, 0, row.z);
    put3(pl(t.g, 0x3C), row.vx, 0, 0.25f);
    t.g.run("libfield.UpdatePlayer");
    ASSERT_EQ(t.vx_at_move.size(), 1u);
    // Comparing bits means a -0.0 velocity must come through as -0.0, not 0.0.
    EXPECT_EQ(kit::float_bits(t.vx_at_move[0]), kit::float_bits(row.stopped ? 0.0f : row.vx));
  }
}

TEST(FieldPlayer, GroundEffectsAsATable) {
  struct Row {
    s32 ground;
    u32 active, current;
    std::vector<std::string> calls;  // after the surface query
    std::vector<u32> effect;         // a0 of the effect call, when made
    u32 active_after;
  };
  // Grounds 1 to 4 give effects 11 to 14, and other nonzero grounds give 11. With 0xB4 at 0 the
  // effect is set at once and 0xB4 becomes 1. At 1 the current effect is asked for first, and the
  // effect is set only if it differs. Ground 0 sets effect 0 and clears 0xB4 only if it was 1.
  const Row rows[] = {
      {1, 0, 0, {off(kSetEffect)}, {11}, 1},
      {2, 0, 12, {off(kSetEffect)}, {12}, 1},
      {3, 1, 13, {off(kCurrentEffect)}, {}, 1},
      {4, 1, 11, {off(kCurrentEffect), off(kSetEffect)}, {14}, 1},
      {5, 0, 0, {off(kSetEffect)}, {11}, 1},
      {-1, 0, 0, {off(kSetEffect)}, {11}, 1},
      {-1, 1, 11, {off(kCurrentEffect)}, {}, 1},
      {0, 1, 11, {off(kSetEffect)}, {0}, 0},
      {0, 0, 11, {}, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "ground " << row.ground << " active " << row.active);
    PlayerGame t;
    t.ground = row.ground;
    t.current_effect = row.current;
    t.set(0xB4, row.active);
    t.set(0x94, 0x94E);
    set_map(t.g, 7);
    // The surface arguments follow from this position: map 7, -0.75 doubled and cut to -1, and 3.2
    // to 6.
    put3(pl(t.g, 0x24), -0.75f, 0, 3.2f);
    t.g.run("libfield.UpdatePlayer");
    std::vector<std::string> after;
    bool seen = false;
    for (const kit::Call& c : t.g.k.calls) {
      if (seen) after.push_back(c.target());
      if (c.target() == off(kSurface)) {
        seen = true;
        EXPECT_EQ(c.a[0], 7u);
        EXPECT_EQ(c.a[1], static_cast<u32>(-1));
        EXPECT_EQ(c.a[2], 6u);
      }
      if (c.target() == off(kCurrentEffect)) {
        EXPECT_EQ(c.a[0], 0x94Eu);
      }
      if (c.target() == off(kSetEffect)) {
        // Wrapping a0 in a one-element vector makes any set call fail in a row that expects no
        // effect.
        EXPECT_EQ(std::vector<u32>{c.a[0]}, row.effect);
      }
    }
    EXPECT_EQ(after, row.calls);
    EXPECT_EQ(guest_read32(pl(t.g, 0xB4)), row.active_after);
  }
}

TEST(FieldPlayer, FootstepsOncePerGroundAndReArmedByStanding) {
  struct Frame {
    s32 movement, ground;
    std::vector<u32> sound;  // a0 of the sound call, none when empty
    s32 last_after;
  };
  // Moving (1) on ground 4 or 1 plays 25178 or 25177 only when the ground differs from 0xB8, then
  // stores it. Grounds 2 and -1 are stored silently. Standing stores -1, so the same ground plays
  // again afterwards. Movement 2 leaves 0xB8 alone.
  const Frame walk[] = {
      {1, 4, {25178}, 4}, {1, 4, {}, 4},  {1, 1, {25177}, 1}, {1, 1, {}, 1},   {1, 2, {}, 2},
      {1, 4, {25178}, 4}, {0, 4, {}, -1}, {1, 4, {25178}, 4}, {2, 1, {}, 4},   {1, -1, {}, -1},
      {1, -1, {}, -1},    {0, 1, {}, -1}, {1, 1, {25177}, 1},
  };
  // One fixture serves the whole walk, so 0xB8 carries from frame to frame.
  PlayerGame t;
  t.set(0xA4, 1);  // control on: the state stays as the game set it
  for (const Frame& f : walk) {
    SCOPED_TRACE(testing::Message() << "movement " << f.movement << " ground " << f.ground);
    t.set(0x30, static_cast<u32>(f.movement));
    t.set(0x38, static_cast<u32>(f.ground));
    t.g.run("libfield.UpdatePlayer");
    std::vector<u32> sound;
    for (const kit::Call& c : t.g.k.calls)
      if (c.target() == off(kSound)) {
        sound.push_back(c.a[0]);
        EXPECT_EQ(c.a[1], 0u);
      }
    EXPECT_EQ(sound, f.sound);
    EXPECT_EQ(guest_read_s32(pl(t.g, 0xB8)), f.last_after);
  }
}

}  // namespace
