// The walkers against the fake game (the reset is among the record resets):
// a walker that never moves, an eleven-frame step and its arrival, the search
// for a target (ten failed draws, a success on the tenth rejected, the
// radius), the wait frozen while the flow is busy, the block of kind 58,
// drawing and the probe.
#include <deque>

#include "field_map_game.h"

namespace {

using namespace fieldtest;

// Drives the module's walker update, draw and lookup routines through WalkerGame. WalkerGame
// answers the interpolation, random and absolute-value imports, stubs the cell and animation
// callees with passing defaults and leaves the cell/world conversion to the game's code. Slots are
// built with add, and each test steps one or more frames, then checks the calls in order, the slot
// fields afterwards and the number of random draws. ProbeGame adds a probe answer that names the
// position or probe point reached.
constexpr u32 kNidBetween = 0x64CE5F24, kNidRandom = 0x74510178, kNidAbs = 0x317716E5;
constexpr u32 kCellToWorld = 0x3EE0, kWorldToCell = 0x3F24, kGroundHeight = 0x3BDC, kMarkCell = 0x1967C;
constexpr u32 kCellOpen = 0x19658, kWalkable = 0x3844, kReserved = 0x3F50, kAnimate = 0x13EC, kDraw = 0x1528;
constexpr u32 kProbe = 0x6A4C;

// Walker slots are 240 bytes; the second table's 160-byte slots start 0x1E00 (32 × 240) bytes
// later, inside the area the walker reset clears.
u32 walker(const FieldGame& g, u32 i) { return g.base + 0x42020 + 240 * i; }
u32 object(const FieldGame& g, u32 i) { return g.base + 0x43E20 + 160 * i; }

struct WalkerGame {
  FieldGame g;
  std::vector<float> progress_seen;  // f12 of each position update
  std::deque<u32> randoms;
  u32 random_calls = 0;

  WalkerGame() {
    // Moves x and z from a1 toward a2 by f12, keeps a1's y and writes the result to a0.
    g.import(kNidBetween).answers([this](CpuContext* c) {
      const float p = c->fpr[12];
      progress_seen.push_back(p);
      const auto a = get3(c->gpr[R_A1]), b = get3(c->gpr[R_A2]);
      put3(c->gpr[R_A0], a[0] + (b[0] - a[0]) * p, a[1], a[2] + (b[2] - a[2]) * p);
    });
    // Returns queued numbers in order, then 0 once the queue is empty.
    g.import(kNidRandom).answers([this](CpuContext* c) {
      ++random_calls;
      c->gpr[R_V0] = randoms.empty() ? 0 : randoms.front();
      if (!randoms.empty()) randoms.pop_front();
    });
    g.import(kNidAbs).answers([](CpuContext* c) { c->fpr[0] = std::fabs(c->fpr[12]); });
    for (u32 o : {kCellToWorld, kWorldToCell, kGroundHeight, kMarkCell, kAnimate, kDraw, kProbe}) g.at(o);
    // Every cell test passes by default.
    g.at(kCellOpen).returns(1);
    g.at(kWalkable).returns(1);
    g.at(kReserved).returns(0);
    g.load();
    g.k.chain(g.m, {kCellToWorld, kWorldToCell});
    // The flow starts idle, so waits count down.
    guest_write32(g.rec<FieldState>(FieldState::flow_idle), 1);
  }
  // A walker in use and present at its home cell.
  u32 add(u32 i, s32 column, s32 row, s32 radius) {
    const u32 w = walker(g, i);
    guest_write32(w + 0x00, 100 + i);
    guest_write32(w + 0x80, 1);
    guest_write32(w + 0x90, 1);
    // The home cell is at 0x9C/0xA0 and the current cell at 0xAC/0xB0.
    for (u32 at : {0x9Cu, 0xACu}) {
      guest_write32(w + at, static_cast<u32>(column));
      guest_write32(w + at + 4, static_cast<u32>(row));
    }
    guest_write32(w + 0xA4, static_cast<u32>(radius));
    return w;
  }
  kit::Result update() { return g.run("libfield.UpdateWalkers"); }
  std::vector<kit::Call> calls_to(u32 offset) const {
    std::vector<kit::Call> out;
    for (const kit::Call& c : g.k.calls)
      if (c.target() == off(offset)) out.push_back(c);
    return out;
  }
};

TEST(FieldWalkers, RadiusZeroNeverMovesButMarksAndAnimates) {
  // Zero and negative radii never draw or interpolate, even with the stepping word set.
  for (s32 radius : {0, -4}) {
    WalkerGame t;
    const u32 w = t.add(3, 5, 6, radius);
    guest_write32(w + 0x20, 1);  // even "stepping"
    t.update();
    EXPECT_EQ(t.g.calls_differ({{off(kMarkCell), {5, 6, 3}, {}}, {off(kAnimate), {w}, {}}}), Lines{});
    EXPECT_EQ(t.random_calls, 0u);
  }
}

TEST(FieldWalkers, SlotsCountOnlyInUseAndPresentAndTableBIsAnimated) {
  WalkerGame t;
  const u32 w0 = t.add(0, 1, 1, 0);
  const u32 w5 = t.add(5, 2, 2, 0);
  guest_write32(t.add(2, 9, 9, 0) + 0x80, 0);  // present, not in use
  guest_write32(t.add(4, 9, 9, 0) + 0x90, 0);  // in use, not present
  const u32 o79 = object(t.g, 79), o3 = object(t.g, 3);
  for (u32 o : {o3, o79}) {
    guest_write32(o + 0x80, 1);
    guest_write32(o + 0x90, 1);
  }
  guest_write32(object(t.g, 4) + 0x80, 1);
  t.update();
  // Each walker gets a mark of 3 and then its animation; second-table entries with both flags are
  // only animated, after every walker.
  EXPECT_EQ(t.g.calls_differ({{off(kMarkCell), {1, 1, 3}, {}},
                              {off(kAnimate), {w0}, {}},
                              {off(kMarkCell), {2, 2, 3}, {}},
                              {off(kAnimate), {w5}, {}},
                              {off(kAnimate), {o3}, {}},
                              {off(kAnimate), {o79}, {}}}),
            Lines{});
}

TEST(FieldWalkers, Kind58HoldsABlockOf35Cells) {
  WalkerGame t;
  const u32 w = t.add(0, 10, 20, 0);
  guest_write32(w + 0x04, 58);
  t.update();
  std::vector<kit::Expected> want = {{off(kMarkCell), {10, 20, 3}, {}}};
  // Columns -3 to +1 and rows -4 to +2 get value 5, column by column: 5 × 7 = 35 cells.
  for (s32 dc = -3; dc <= 1; ++dc)
    for (s32 dr = -4; dr <= 2; ++dr) want.push_back({off(kMarkCell), {static_cast<u32>(10 + dc), static_cast<u32>(20 + dr), 5}, {}});
  want.push_back({off(kAnimate), {w}, {}});
  EXPECT_EQ(want.size(), 37u);
  EXPECT_EQ(t.g.calls_differ(want), Lines{});
}

TEST(FieldWalkers, AStepTakesElevenFramesAndArrives) {
  WalkerGame t;
  const u32 w = t.add(0, 4, 6, 2);
  guest_write32(w + 0xB4, 5);  // target (5, 6)
  guest_write32(w + 0xB8, 6);
  guest_write32(w + 0x20, 1);
  // Here (0x12345 + 873) & 0xFFFF = 9902 and 9902 % 120 = 62, so the wait is 152.
  t.randoms = {0x12345 + 120 * 7 + 33};  // the wait: (r & 0xFFFF) % 120 + 90
  for (int frame = 1; frame <= 10; ++frame) {
    t.update();
    ASSERT_EQ(guest_read32(w + 0x20), 1u) << frame;
    const std::vector<kit::Call> marks = t.calls_to(kMarkCell);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(std::vector<u32>(marks[0].a, marks[0].a + 3), (std::vector<u32>{5, 6, 3}));  // the target held
    EXPECT_EQ(std::vector<u32>(marks[1].a, marks[1].a + 3), (std::vector<u32>{4, 6, 3}));  // and the current cell
  }
  // Progress is passed before 0.1 is added, so ten frames see 0.0 to 0.9 and leave 1.0 at 0xBC.
  ASSERT_EQ(t.progress_seen.size(), 10u);
  EXPECT_EQ(t.progress_seen[0], 0.0f);
  EXPECT_NEAR(t.progress_seen[9], 0.9f, 1e-6f);
  EXPECT_EQ(guest_read_float(w + 0xBC), 1.0f);
  t.update();  // the eleventh frame finds 1.0 and arrives
  EXPECT_EQ(t.progress_seen.back(), 1.0f);
  // At 1.0 the walker stops stepping, draws its wait and takes the target as its cell.
  EXPECT_EQ(guest_read32(w + 0x20), 0u);
  EXPECT_EQ(guest_read32(w + 0xA8), ((0x12345u + 120 * 7 + 33) & 0xFFFF) % 120 + 90);
  EXPECT_EQ(guest_read32(w + 0xAC), 5u);  // the cell from the position at the target's centre
  EXPECT_EQ(guest_read32(w + 0xB0), 6u);
  // At progress 1.0 the interpolated x is the target's, 2.75 for column 5.
  EXPECT_EQ(get3(w + 0x14)[0], 2.75f);
  const std::vector<kit::Call> marks = t.calls_to(kMarkCell);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(std::vector<u32>(marks[0].a, marks[0].a + 3), (std::vector<u32>{4, 6, 0}));  // the old cell freed
  EXPECT_EQ(std::vector<u32>(marks[1].a, marks[1].a + 3), (std::vector<u32>{5, 6, 3}));  // the new one held
  // Only the arrival drew a number.
  EXPECT_EQ(t.random_calls, 1u);
}

TEST(FieldWalkers, PausedWalkersDoNotStep) {
  WalkerGame t;
  const u32 w = t.add(0, 4, 6, 2);
  guest_write32(w + 0x20, 1);
  // A nonzero 0xC4 stops interpolation, but the hold mark and the animation still happen.
  guest_write32(w + 0xC4, 1);
  t.update();
  EXPECT_TRUE(t.progress_seen.empty());
  EXPECT_EQ(t.g.calls_differ({{off(kMarkCell), {4, 6, 3}, {}}, {off(kAnimate), {w}, {}}}), Lines{});
}

TEST(FieldWalkers, TheWaitRunsOnlyWhileTheFlowIsIdle) {
  WalkerGame t;
  const u32 w = t.add(0, 4, 6, 2);
  // The wait of 2 holds while flow_idle is 0 and counts down over two idle frames; the draw comes
  // only on the frame after.
  guest_write32(w + 0xA8, 2);
  guest_write32(t.g.rec<FieldState>(FieldState::flow_idle), 0);
  t.update();
  EXPECT_EQ(guest_read32(w + 0xA8), 2u);
  guest_write32(t.g.rec<FieldState>(FieldState::flow_idle), 1);
  t.update();
  t.update();
  EXPECT_EQ(guest_read32(w + 0xA8), 0u);
  EXPECT_EQ(t.random_calls, 0u);
  t.update();  // now it decides
  // The empty queue draws 0, which is row + 1, and that cell passes every default test.
  EXPECT_EQ(guest_read32(w + 0x20), 1u);
  EXPECT_EQ(t.random_calls, 1u);
}

// The search, as a table over when the cell test first succeeds.
TEST(FieldWalkers, SearchForATarget) {
  struct Row {
    const char* what;
    int open_on;  // the try whose cell test first passes; 0 never
    bool moves;
    u32 random_calls;
  };
  // Tries stop at the first passing cell. If none of ten passes, one more direction is drawn
  // before the wait's draw. A passing tenth try is rejected without that extra draw.
  const Row rows[] = {{"first try", 1, true, 1},
                      {"ninth try", 9, true, 9},
                      {"tenth try is rejected", 10, false, 11},
                      {"ten failures draw once more", 0, false, 12}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WalkerGame t;
    const u32 w = t.add(0, 4, 6, 3);
    int tries = 0;
    t.g.at(kCellOpen).answers([&](CpuContext* c) { c->gpr[R_V0] = ++tries == row.open_on ? 1 : 0; });
    // Draws 0, 1, 2, 3, 0, ...: row + 1, column - 1, row - 1, column + 1; then the wait's number.
    const u32 draws = row.moves ? row.random_calls : row.random_calls - 1;
    for (u32 i = 0; i < draws; ++i) t.randoms.push_back(i % 4);
    t.randoms.push_back(0x10000 + 125);  // the wait: 5 + 90
    t.update();
    EXPECT_EQ(t.random_calls, row.random_calls);
    EXPECT_EQ(guest_read32(w + 0x20), row.moves ? 1u : 0u);
    // For example, the tenth-rejected row makes 11 draws: (11 - 2) % 4 = 1, which is column - 1,
    // facing 3, target (3, 6). The no-pass row gives (12 - 2) % 4 = 2, target (4, 5).
    const u32 last = (row.random_calls - (row.moves ? 1 : 2)) % 4;  // the last draw's direction
    const s32 facings[] = {1, 3, 5, 7};
    const s32 dc[] = {0, -1, 0, 1}, dr[] = {1, 0, -1, 0};
    EXPECT_EQ(guest_read_s32(w + 0x24), facings[last]);
    EXPECT_EQ(guest_read_s32(w + 0xB4), 4 + dc[last]);
    EXPECT_EQ(guest_read_s32(w + 0xB8), 6 + dr[last]);
    if (row.moves) {
      // A move restarts progress at 0; a failed search instead stores the 95-frame wait.
      EXPECT_EQ(guest_read_float(w + 0xBC), 0.0f);
    } else {
      EXPECT_EQ(guest_read32(w + 0xA8), 95u);
    }
    // There are never more than ten cell tests, and fewer when one passes.
    EXPECT_EQ(t.calls_to(kCellOpen).size(), static_cast<size_t>(row.open_on ? row.open_on : 10));
  }
}

TEST(FieldWalkers, ATryChecksRadiusThenCellTests) {
  struct Row {
    const char* what;
    s32 radius;
    u32 open, walkable, reserved;
    bool moves;
    std::vector<std::string> calls;  // after the draw
  };
  // Home (4, 6), current (5, 6), the draw goes to (6, 6): two columns from home.
  const Row rows[] = {
      {"radius 1: too far", 1, 1, 1, 0, false, {nid(kNidAbs)}},
      {"radius 2", 2, 1, 1, 0, true, {nid(kNidAbs), nid(kNidAbs), off(kCellOpen), off(kWalkable), off(kReserved)}},
      {"cell closed", 2, 0, 1, 0, false, {nid(kNidAbs), nid(kNidAbs), off(kCellOpen)}},
      {"not walkable", 2, 1, 0, 0, false, {nid(kNidAbs), nid(kNidAbs), off(kCellOpen), off(kWalkable)}},
      {"reserved", 2, 1, 1, 1, false, {nid(kNidAbs), nid(kNidAbs), off(kCellOpen), off(kWalkable), off(kReserved)}},
  };
  // Radius 1 stops after the column distance. Radius 2 checks both distances, then open, walkable
  // and reserved, and any failure ends the try.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WalkerGame t;
    const u32 w = t.add(0, 4, 6, row.radius);
    guest_write32(w + 0xAC, 5);
    t.g.at(kCellOpen).returns(row.open);
    t.g.at(kWalkable).returns(row.walkable);
    t.g.at(kReserved).returns(row.reserved);
    // Twelve 3s are enough for every try and the wait.
    t.randoms.assign(12, 3);  // column + 1 on every try
    t.update();
    EXPECT_EQ(guest_read32(w + 0x20), row.moves ? 1u : 0u);
    std::vector<std::string> first_try;
    // Index 0 is the draw, and collection stops at the next draw so that only one try is kept.
    for (size_t i = 1; i < t.g.k.calls.size() && t.g.k.calls[i].target() != nid(kNidRandom); ++i)
      first_try.push_back(t.g.k.calls[i].target());
    if (row.moves) first_try.resize(first_try.size() - 2);  // the marks and the animation after it
    EXPECT_EQ(first_try, row.calls);
    const kit::Call& abs = t.g.k.calls[1];
    EXPECT_EQ(abs.f[0], -2.0f);  // home - target, as a float
    for (const kit::Call& c : t.g.k.calls)
      if (c.target() == off(kWalkable) || c.target() == off(kReserved) || c.target() == off(kCellOpen)) {
        // Every cell test gets the target (6, 6) and 0.
        EXPECT_EQ(std::vector<u32>(c.a, c.a + 3), (std::vector<u32>{6, 6, 0}));
      }
  }
}

TEST(FieldWalkers, DrawTestsUseAndTheModel) {
  WalkerGame t;
  const u32 model = t.g.k.heap(8);
  guest_write32(model, 1);
  guest_write32(model + 4, 0);
  const u32 w0 = t.add(0, 0, 0, 0), w1 = t.add(1, 0, 0, 0), w2 = t.add(2, 0, 0, 0);
  // A walker is drawn only when its model pointer at 0x98 is non-null and points to a nonzero
  // word: w0 is drawn, but not w1 (word 0) or w2 (no pointer).
  guest_write32(w0 + 0x98, model);
  guest_write32(w1 + 0x98, model + 4);  // points to 0
  (void)w2;                             // no model
  const u32 o7 = object(t.g, 7), o8 = object(t.g, 8);
  for (u32 o : {o7, o8}) {
    guest_write32(o + 0x80, 1);
    guest_write32(o + 0x90, 1);
    guest_write32(o + 0x98, model);
  }
  // Without its 0x90 flag, o8 is not drawn.
  guest_write32(o8 + 0x90, 0);
  t.g.run("libfield.DrawWalkers");
  EXPECT_EQ(t.g.calls_differ({{off(kDraw), {w0}, {}}, {off(kDraw), {o7}, {}}}), Lines{});
}

// --- the probe ---

struct ProbeGame : WalkerGame {
  std::vector<u32> hits;  // the slot and point (0 its position, k + 1 its probe point k) that the probe reaches
  std::vector<std::vector<u32>> probes;

  ProbeGame() {
    // a3 is the slot, and a1 is either its position (+0x14) or a point block whose z maps back to
    // point k + 1, e.g. 0.25 to 1 and 0.75 to 2.
    g.at(kProbe).answers([this](CpuContext* c) {
      const u32 slot = c->gpr[R_A3];
      const bool at_position = c->gpr[R_A1] == slot + 0x14;
      const float z = guest_read_float(c->gpr[R_A1] + 8);
      const u32 point = at_position ? 0 : static_cast<u32>((z - 0.25f) * 2.0f) + 1;  // probe points at rows 0, 1, ...
      probes.push_back({slot, point, guest_read32(c->gpr[R_A0])});
      c->gpr[R_V0] = 0;
      // Answers 1 when the slot and point appear as a pair in hits.
      for (size_t i = 0; i + 1 < hits.size(); i += 2)
        if (hits[i] == slot && hits[i + 1] == point) c->gpr[R_V0] = 1;
    });
  }
  // Writes count 24-byte points whose first two words are 3 and k; their address goes to 0xE8 and
  // the count to 0xEC.
  u32 points(u32 w, u32 count) {
    const u32 p = g.k.heap(24 * count);
    for (u32 k = 0; k < count; ++k) {
      guest_write32(p + 24 * k, 3);
      guest_write32(p + 24 * k + 4, k);
    }
    guest_write32(w + 0xE8, p);
    guest_write32(w + 0xEC, count);
    return p;
  }
};

TEST(FieldWalkers, WalkerAtKeepsTheLastHit) {
  struct Row {
    const char* what;
    std::vector<u32> hits;  // pairs (slot address index, point)
    s32 id;
  };
  // The result is the id (100 + index) of the last slot with any hit, so a later slot wins; with
  // no hit it is -1.
  const Row rows[] = {{"no hit", {}, -1},
                      {"one walker", {0, 0}, 100},
                      {"two walkers: the later slot", {0, 0, 3, 0}, 103},
                      {"a probe point of the first, then the later walker", {0, 2, 3, 0}, 103},
                      {"only a probe point", {0, 1}, 100},
                      {"a probe point of the later slot", {0, 0, 3, 1}, 103}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ProbeGame t;
    const u32 w0 = t.add(0, 0, 0, 0), w3 = t.add(3, 0, 0, 0);
    t.points(w0, 3);
    t.points(w3, 2);
    guest_write32(t.add(5, 0, 0, 0) + 0x80, 0);  // not in use: never probed
    for (size_t i = 0; i < row.hits.size(); i += 2) {
      t.hits.push_back(row.hits[i] == 0 ? w0 : w3);
      t.hits.push_back(row.hits[i + 1]);
    }
    const u32 prober = 0x08C00040;
    const kit::Result r = t.g.run("libfield.WalkerAt", {prober});
    EXPECT_EQ(r.v0, static_cast<u32>(row.id));
    // Each used slot's position and every one of its points are probed in order, even after a hit.
    EXPECT_EQ(t.probes, (std::vector<std::vector<u32>>{{w0, 0, 0}, {w0, 1, 0}, {w0, 2, 0}, {w0, 3, 0},
                                                       {w3, 0, 0}, {w3, 1, 0}, {w3, 2, 0}}));
    // a0 is a block 32 bytes below the stack pointer and a2 is the prober; points come in a1 at
    // block + 16.
    const u32 block = r.cpu.gpr[R_SP] - 32;
    for (const kit::Call& c : t.calls_to(kProbe)) {
      EXPECT_EQ(c.a[0], block);
      EXPECT_EQ(c.a[2], prober);
      if (c.a[1] != c.a[3] + 0x14) {
        EXPECT_EQ(c.a[1], block + 16);
      }
    }
  }
}

TEST(FieldWalkers, WalkerAtWithoutAProberOrWithoutPoints) {
  ProbeGame t;
  const u32 w = t.add(0, 0, 0, 0);
  // A null prober returns -1 without probing.
  EXPECT_EQ(t.g.run("libfield.WalkerAt", {0}).v0, static_cast<u32>(-1));
  EXPECT_TRUE(t.g.k.calls.empty());
  t.points(w, 2);
  // A negative count probes only the position.
  guest_write32(w + 0xEC, static_cast<u32>(-2));
  t.hits = {w, 0};
  EXPECT_EQ(t.g.run("libfield.WalkerAt", {0x08C00040}).v0, 100u);
  guest_write32(w + 0xEC, 2);
  // A null point pointer with count 2 also probes only the position.
  guest_write32(w + 0xE8, 0);
  EXPECT_EQ(t.g.run("libfield.WalkerAt", {0x08C00040}).v0, 100u);
  EXPECT_EQ(t.probes.size(), 2u);
}

}  // namespace
