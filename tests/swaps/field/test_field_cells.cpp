// The cell grid against the fake game: conversions both ways, the ground's
// height on hand-made meshes with the game's vector functions doing real
// maths, walkability as a table over maps, hours, the mode and the bounds,
// the reserved cells and the areas.
#include <limits>

#include "field_map_game.h"

namespace {

using namespace fieldtest;

constexpr u32 kGroundHeight = 0x3BDC, kGroundVertices = 0x37EC, kWalkabilityGrid = 0x3818;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(FieldCells, WorldToCellTruncatesTowardZeroAndSaturates) {
  struct Row {
    float world;
    u32 cell;
  };
  const Row rows[] = {{7.9f, 15},       {7.75f, 15},       {0.0f, 0},         {-0.49f, 0},
                      {-0.5f, 0xFFFFFFFF}, {-7.9f, static_cast<u32>(-15)}, {kNaN, 0x7FFFFFFF},
                      {1e10f, 0x7FFFFFFF}, {-1e10f, 0x80000000}, {1073741824.0f, 0x7FFFFFFF}};
  FieldGame g;
  g.load();
  const u32 out = g.k.heap(8);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.world);
    const kit::Result r = run_with(g, "libfield.WorldToCell", {out, out + 4}, {row.world, -row.world});
    EXPECT_EQ(guest_read32(out), row.cell);
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
  }
}

TEST(FieldCells, CellToWorldWritesTheCentreAndLeavesYToTheGroundHeight) {
  FieldGame g;
  g.at(kGroundHeight).returns(0x3BDC0);
  g.load();
  const u32 pos = g.k.heap(12);
  put3(pos, 1, 2, 3);
  const kit::Result r = g.run("libfield.CellToWorld", {pos, 15, static_cast<u32>(-1)});
  EXPECT_EQ(get3(pos), (std::vector<float>{7.75f, 2.0f, -0.25f}));
  EXPECT_EQ(g.calls_differ({{off(kGroundHeight), {pos}, {7.75f, -0.25f}}}), Lines{});
  EXPECT_EQ(r.v0, 0x3BDC0u);
}

TEST(FieldCells, LayoutAccessorsWithAndWithoutALayout) {
  FieldGame g;
  g.load();
  for (const char* name : {"libfield.GroundVertices", "libfield.WalkabilityGrid", "libfield.MapLayout"})
    EXPECT_EQ(g.run(name).v0, 0u) << name;
  const u32 layout = g.k.heap(32);
  guest_write32(layout + 0x0C, 0x120);
  guest_write32(layout + 0x10, 0x4560);
  guest_write32(g.rec<FieldMapScene>(0x418), layout);
  EXPECT_EQ(g.run("libfield.GroundVertices").v0, layout + 0x120);
  EXPECT_EQ(g.run("libfield.WalkabilityGrid").v0, layout + 0x4560);
  EXPECT_EQ(g.run("libfield.MapLayout").v0, layout);
  EXPECT_TRUE(g.k.calls.empty());
}

// --- ground height ---

// A game whose ground vertices come from the replacement itself, and whose
// vector functions compute; the two edge vectors' sources are kept.
struct GroundGame {
  FieldGame g;
  std::vector<std::vector<float>> edge_ends;  // a1 of each subtraction, as the call saw it
  std::vector<float> v0;                      // a2 of the first one

  GroundGame() {
    real_vector_maths(g);
    g.import(kNidSubtract).answers([this](CpuContext* c) {
      if (edge_ends.empty()) v0 = get3(c->gpr[R_A2]);
      edge_ends.push_back(get3(c->gpr[R_A1]));
      const auto a = get3(c->gpr[R_A1]), b = get3(c->gpr[R_A2]);
      put3(c->gpr[R_A0], a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    });
    g.at(kGroundVertices);
    g.load();
    g.k.chain(g.m, {kGroundVertices});
  }
  // y at the position (x, z), the cell chosen by (fx, fz); NaN when nothing was written.
  float height(float x, float z, float fx, float fz) {
    const u32 pos = g.k.heap(12);
    put3(pos, x, kNaN, z);
    edge_ends.clear();
    run_with(g, "libfield.GroundHeight", {pos}, {fx, fz});
    return guest_read_float(pos + 4);
  }
  float height(float x, float z) { return height(x, z, x, z); }
};

TEST(FieldCells, GroundHeightOnFlatAndTiltedPlanes) {
  struct Row {
    const char* plane;
    float (*h)(u32, u32);
    float x, z, y;  // y worked out from the plane's formula
  };
  // Tilted: y = 0.5 x + 0.25 z + 1, with x = c / 2 and z = r / 2 at the vertices.
  const auto flat = [](u32, u32) { return 1.5f; };
  const auto tilted = [](u32 c, u32 r) { return 0.25f * static_cast<float>(c) + 0.125f * static_cast<float>(r) + 1.0f; };
  const Row rows[] = {{"flat", flat, 0.375f, 0.625f, 1.5f},   {"flat", flat, 1.0f, 1.0f, 1.5f},
                      {"tilted", tilted, 0.375f, 0.625f, 1.34375f}, {"tilted", tilted, 1.25f, 0.125f, 1.65625f},
                      {"tilted", tilted, 1.5f, 1.5f, 2.125f},   {"tilted", tilted, 0.0f, 0.0f, 1.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.plane << " " << row.x << "," << row.z);
    GroundGame t;
    make_layout(t.g, 6, 6, 4, 4, row.h);
    EXPECT_EQ(t.height(row.x, row.z), row.y);
  }
}

// One raised corner: vertex (1, 1) at 1, the rest of cell (0, 0) at 0. The
// triangle with (0, 1) rises with x (y = 2x), the one with (1, 0) with z (y = 2z).
float corner(u32 c, u32 r) { return c == 1 && r == 1 ? 1.0f : 0.0f; }

TEST(FieldCells, GroundHeightPicksTheTriangleFromThePositionRecord) {
  struct Row {
    float x, z, y;
    float v1z, v2x;  // z of v1 and x of v2 as the subtractions saw them
  };
  const Row rows[] = {
      {0.125f, 0.375f, 0.25f, 0.5f, 0.5f},  // above the diagonal: v1 (0, 1), v2 (1, 1)
      {0.375f, 0.125f, 0.25f, 0.5f, 0.5f},  // below it: v1 (1, 1), v2 (1, 0)
      {0.25f, 0.25f, 0.5f, 0.5f, 0.5f},     // on it: the second triangle
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.x << "," << row.z);
    GroundGame t;
    make_layout(t.g, 4, 4, 4, 4, corner);
    EXPECT_EQ(t.height(row.x, row.z), row.y);
    ASSERT_EQ(t.edge_ends.size(), 2u);
    const bool first = row.z > row.x;
    EXPECT_EQ(t.edge_ends[0], first ? (std::vector<float>{0.0f, 0.0f, 0.5f}) : (std::vector<float>{0.5f, 1.0f, 0.5f}));
    EXPECT_EQ(t.edge_ends[1], first ? (std::vector<float>{0.5f, 1.0f, 0.5f}) : (std::vector<float>{0.5f, 0.0f, 0.0f}));
  }
  // f12 and f13 choose the cell only: the same cell, the triangle of the record's point.
  GroundGame t;
  make_layout(t.g, 4, 4, 4, 4, corner);
  EXPECT_EQ(t.height(0.375f, 0.125f, 0.125f, 0.375f), 0.25f);
  EXPECT_EQ(t.edge_ends[1], (std::vector<float>{0.5f, 0.0f, 0.0f}));
}

TEST(FieldCells, GroundHeightBlockAndCalls) {
  GroundGame t;
  make_layout(t.g, 4, 4, 4, 4, corner);
  const u32 pos = t.g.k.heap(12);
  put3(pos, 0.125f, 0, 0.375f);
  const kit::Result r = run_with(t.g, "libfield.GroundHeight", {pos}, {0.125f, 0.375f});
  const u32 b = r.cpu.gpr[R_SP] - 96;
  EXPECT_EQ(t.g.calls_differ({{nid(kNidSubtract), {b + 0x20, b + 0x10, b}, {}},
                              {nid(kNidSubtract), {b + 0x30, b + 0x50, b}, {}},
                              {nid(kNidCross), {b + 0x40, b + 0x20, b + 0x30}, {}},
                              {nid(kNidDot), {b + 0x40, b}, {}}}),
            Lines{});
}

// Maps 37 and 12 read column 16 for column 15 in rows 12, 16, 20 and 24.
TEST(FieldCells, GroundHeightColumnRuleOfMaps37And12) {
  struct Row {
    s32 map;
    float z;
    bool shifted;
  };
  const Row rows[] = {{37, 6.1f, true},  {12, 8.1f, true},  {12, 10.1f, true}, {37, 12.1f, true},
                      {37, 6.6f, false}, {12, 7.1f, false}, {5, 6.1f, false},  {3, 12.1f, false}};
  const auto rising = [](u32 c, u32 r) { return static_cast<float>(c + r); };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "map " << row.map << " z " << row.z);
    GroundGame t;
    make_layout(t.g, 20, 28, 4, 4, rising);
    set_map(t.g, row.map);
    const float y = t.height(7.6f, row.z);
    ASSERT_EQ(t.v0.size(), 3u);
    EXPECT_EQ(t.v0[0], row.shifted ? 8.0f : 7.5f);  // column 16 or 15
    // The plane y = 2 x + 2 z holds for every triangle of this mesh.
    EXPECT_NEAR(y, 2.0f * 7.6f + 2.0f * row.z, 1e-4f);
  }
}

TEST(FieldCells, GroundHeightWritesNothingOutsideTheMesh) {
  struct Row {
    const char* what;
    float x, z;
    u16 count;
  };
  // Columns of 4: the point (1.1, 0.6) is vertex 1 * 4 + 2 = 6.
  const Row rows[] = {{"index just past the count", 1.1f, 0.6f, 6}, {"index at the last element", 1.1f, 0.6f, 7},
                      {"negative index", -0.6f, 0.1f, 16},          {"NaN x", kNaN, 0.1f, 16},
                      {"NaN z", 0.1f, kNaN, 16},                    {"huge x", 3e9f, 0.1f, 16},
                      {"huge negative z", 0.1f, -3e9f, 16}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GroundGame t;
    make_layout(t.g, 4, 4, 4, 4, [](u32, u32) { return 2.0f; }, row.count);
    const float y = t.height(row.x, row.z);
    const bool inside = std::string(row.what) == "index at the last element";
    EXPECT_EQ(std::isnan(y), !inside);
    EXPECT_EQ(t.g.k.calls.empty(), !inside);
  }
  GroundGame t;  // no layout: not even the vertices are asked for
  const u32 pos = t.g.k.heap(12);
  const kit::Result r = run_with(t.g, "libfield.GroundHeight", {pos}, {0.1f, 0.1f});
  EXPECT_EQ(r.changed, Ranges{});
}

// The vertex index is the guest's 32-bit cz x row + cx: cz = 2^30 on rows of
// 4 wraps to cx, a vertex inside the mesh, whose height the game reads.
TEST(FieldCells, GroundHeightIndexWrapsAtThirtyTwoBits) {
  GroundGame t;
  make_layout(t.g, 4, 4, 4, 4, [](u32, u32) { return 1.5f; });
  EXPECT_EQ(t.height(0.1f, 0.1f, 0.1f, 536870912.0f), 1.5f);  // 2 x 2^29 = 2^30
}

// --- walkability ---

TEST(FieldCells, CellIsWalkableAsATable) {
  constexpr s32 kNoHour = -100;  // a null hour pointer
  struct Row {
    s32 map;
    s32 hour;
    u32 mode, x, z, rule;
    u32 v0;
    bool asks_grid;
  };
  constexpr u32 n = static_cast<u32>(-1);
  // The grid is 24 x 26 cells of 1, with (3, 4) = 2 and (5, 5) = 255.
  const Row rows[] = {
      {37, 10, 0, 13, 12, 0, 0, false},  // table A
      {37, 10, 0, 13, 12, 1, 1, true},   // with the rule, (13, 12) is not in table B
      {37, 22, 0, 13, 12, 1, 1, true},
      {37, 22, 0, 15, 24, 1, 0, false},  // table B after hour 21
      {12, 21, 0, 15, 24, 1, 1, true},   // at 21 no closed cells
      {12, 22, 0, 13, 16, 1, 0, false},
      {12, 21, 0, 15, 24, 0, 0, false},  // without the rule table A at any hour
      {12, kNoHour, 0, 15, 24, 1, 1, true},
      {37, 10, 0, 14, 12, 0, 1, true},
      {2, 0, 1, 1, 3, 0, 0, false},  // table C while the mode is set
      {2, 0, 1, 22, 1, 1, 0, false},
      {2, 0, 0, 1, 3, 0, 1, true},
      {5, 0, 1, 1, 3, 0, 1, true},
      {37, 0, 1, 1, 3, 0, 1, true},
      {5, 0, 0, 3, 4, 0, 2, true},  // grid bytes as they are
      {5, 0, 0, 5, 5, 0, 255, true},
      {5, 0, 0, n, 0, 0, 0, false},  // bounds before the grid
      {5, 0, 0, 24, 0, 0, 0, false},
      {5, 0, 0, 0, n, 0, 0, false},
      {5, 0, 0, 0, 26, 0, 0, false},
      {5, 0, 0, 23, 25, 0, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "map " << row.map << " hour " << row.hour << " mode " << row.mode << " cell "
                                    << static_cast<s32>(row.x) << "," << static_cast<s32>(row.z) << " rule " << row.rule);
    FieldGame g;
    g.at(kWalkabilityGrid).returns(0);
    g.load();
    const MapLayout l = make_layout(g, 2, 2, 24, 26, [](u32, u32) { return 0.0f; });
    l.set_cell(3, 4, 2);
    l.set_cell(5, 5, 255);
    g.at(kWalkabilityGrid).returns(l.grid);
    set_map(g, row.map);
    guest_write32(g.rec<FieldState>(FieldState::mode), row.mode);
    const u32 hour = g.k.heap(4);
    guest_write32(hour, static_cast<u32>(row.hour));
    guest_write32(g.rec<FieldArguments>(FieldArguments::hour), row.hour == kNoHour ? 0 : hour);
    EXPECT_EQ(g.run("libfield.CellIsWalkable", {row.x, row.z, row.rule}).v0, row.v0);
    EXPECT_EQ(g.k.calls.size(), row.asks_grid ? 1u : 0u);
  }
}

TEST(FieldCells, CellIsWalkableWithoutALayoutOrPastTheElementCount) {
  FieldGame g;
  g.at(kWalkabilityGrid).returns(0);
  g.load();
  EXPECT_EQ(g.run("libfield.CellIsWalkable", {1, 1, 0}).v0, 0u);
  EXPECT_TRUE(g.k.calls.empty());
  const MapLayout l = make_layout(g, 2, 2, 8, 8, [](u32, u32) { return 0.0f; }, 20);
  g.at(kWalkabilityGrid).returns(l.grid);
  EXPECT_EQ(g.run("libfield.CellIsWalkable", {3, 2, 0}).v0, 1u);   // 19
  EXPECT_EQ(g.run("libfield.CellIsWalkable", {4, 2, 0}).v0, 0u);   // 20
  EXPECT_EQ(g.k.calls.size(), 1u);
}

TEST(FieldCells, CellIsReservedSignExtendsBothHalves) {
  struct Row {
    u32 x, z;
    s32 count;
    u32 v0;
  };
  const u32 m1 = static_cast<u32>(-1), m2 = static_cast<u32>(-2);
  const Row rows[] = {{m1, 5, 3, 1}, {0xFFFF, 5, 3, 0}, {3, m2, 3, 1}, {3, 0xFFFE, 3, 0}, {0x7FFF, 0xFFFF8000u, 3, 1},
                      {3, m2, 1, 0}, {m1, 5, 0, 0},     {m1, 5, -1, 0}, {5, m1, 3, 0}};
  FieldGame g;
  g.load();
  const u32 list = g.k.heap(12);
  const int16_t pairs[] = {-1, 5, 3, -2, 0x7FFF, -32768};
  for (u32 i = 0; i < 6; ++i) guest_write16(list + 2 * i, static_cast<u16>(pairs[i]));
  guest_write32(g.rec<FieldMapScene>(FieldMapScene::reserved_cells), list);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << static_cast<s32>(row.x) << "," << static_cast<s32>(row.z) << " of " << row.count);
    guest_write32(g.rec<FieldMapScene>(FieldMapScene::reserved_count), static_cast<u32>(row.count));
    EXPECT_EQ(g.run("libfield.CellIsReserved", {row.x, row.z}).v0, row.v0);
  }
}

TEST(FieldCells, AreaOfCellSplitsMap3AtColumn14) {
  struct Row {
    s32 map;
    u32 x, z, v0;
  };
  const u32 none = static_cast<u32>(-1);
  const Row rows[] = {{3, 14, 0, 1},  {3, 14, 99, 1}, {3, 15, 0, 0}, {3, 15, 7, 0},
                      {3, none, 0, 1}, {4, 14, 0, none}, {2, 15, 3, none}, {0, 0, 0, none}};
  FieldGame g;
  g.load();
  for (const Row& row : rows) {
    set_map(g, row.map);
    EXPECT_EQ(g.run("libfield.AreaOfCell", {row.x, row.z}).v0, row.v0) << row.map << " " << row.x;
  }
}

}  // namespace
