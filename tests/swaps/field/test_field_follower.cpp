// The follower against the fake game: the arrival test, the draw's load-state
// checks, and one update step as a table over the way's length and the
// running flag (which calls run, moving, the refreshed goal, the marked
// cells), then the avoidance of listed objects.
#include <deque>

#include "field_game.h"

namespace {

using namespace fieldtest;

// Import identifiers, scripted through g.import and matched through nid() in the expected call
// lists.
constexpr u32 kNidSub = 0xE71B4A22, kNidAdd = 0xD3890ECB, kNidNorm = 0x767DE7AB, kNidScale = 0xBA5DC138;
constexpr u32 kNidDot = 0x12DA0DE2, kNidCross = 0x44AF2C28, kNidClear = 0xC0028BAA;
constexpr u32 kNidRot = 0x29D1B9D5, kNidRotY = 0xD63C9E95, kNidXform = 0x89EE81BB;
// Module offsets of the follower's own callees, scripted through g.at and matched through off().
constexpr u32 kLength = 0x9140, kSteer = 0x1930, kNearby = 0x61D4, kMark = 0x1967C, kMoveResult = 0x1840;
constexpr u32 kAfter = 0x18A50, kAnimate = 0x13EC, kDraw = 0x1528;

// Guest address of the follower record's field at a byte offset, so tests read and write its words
// in place.
u32 fol(const FieldGame& g, u32 field) { return g.rec<FieldFollower>(field); }
// Writes three floats at consecutive 4-byte addresses; get3 reads them back as a vector so a whole
// triple compares in one EXPECT_EQ.
void put3(u32 addr, float x, float y, float z) {
  guest_write_float(addr, x);
  guest_write_float(addr + 4, y);
  guest_write_float(addr + 8, z);
}
std::vector<float> get3(u32 addr) {
  return {guest_read_float(addr), guest_read_float(addr + 4), guest_read_float(addr + 8)};
}

TEST(FieldFollower, ArrivedNeedsBothWords) {
  // Each row is the word at 0x18, the word at 0x1C and the expected return: either word alone, at
  // 0 or 5, gives 0, and only 5 with 6 gives 1.
  const u32 rows[][3] = {{0, 0, 0}, {0, 5, 0}, {5, 0, 0}, {5, 6, 1}};
  FieldGame g;
  g.load();
  for (const auto& row : rows) {
    guest_write32(fol(g, 0x18), row[0]);
    guest_write32(fol(g, 0x1C), row[1]);
    EXPECT_EQ(g.run("libfield.FollowerArrived").v0, row[2]) << row[0] << " " << row[1];
  }
}

TEST(FieldFollower, DrawNeedsBothLoadStatesAndTheWordsTheyPointTo) {
  constexpr u32 kWord1 = 0x08C00000, kWord2 = 0x08C00010;
  struct Row {
    u32 p1, w1, p2, w2;
    bool draws;
  };
  // The first four rows each zero one of the two pointers or one of the words they point to; only
  // the last, with all four nonzero, expects the draw.
  const Row rows[] = {{0, 1, kWord2, 1, false}, {kWord1, 0, kWord2, 1, false}, {kWord1, 1, 0, 1, false},
                      {kWord1, 1, kWord2, 0, false}, {kWord1, 1, kWord2, 1, true}};
  for (const Row& row : rows) {
    // A fresh game per row keeps one row's calls and memory out of the next.
    FieldGame g;
    g.at(kDraw).returns(0xD4A);
    g.load();
    guest_write32(fol(g, 0), row.p1);
    guest_write32(fol(g, 4), row.p2);
    guest_write32(kWord1, row.w1);
    guest_write32(kWord2, row.w2);
    const kit::Result r = g.run("libfield.DrawFollower");
    // A draw is one call to the draw function with base + 0x7CF8F0 as its only argument, and its
    // scripted 0xD4A comes back as the result; otherwise there are no calls and v0 still holds the
    // sentinel.
    EXPECT_EQ(g.calls_differ(row.draws ? std::vector<kit::Expected>{{off(kDraw), {g.base + 0x7CF8F0}, {}}}
                                       : std::vector<kit::Expected>{}),
              Lines{});
    EXPECT_EQ(r.v0, row.draws ? 0xD4Au : kit::kV0Sentinel);
  }
}

TEST(FieldFollower, NothingWhileInactiveOrWithoutAPlayer) {
  // The player's present word is the inverse of the active flag, so the first pass is inactive
  // with a player and the second active without one: either lack alone must stop the update before
  // any call or write.
  for (u32 active : {0u, 1u}) {
    FieldGame g;
    g.load();
    guest_write32(fol(g, 8), active);
    guest_write32(g.rec<FieldPlayer>(FieldPlayer::present), active ? 0 : 1);
    const kit::Result r = g.run("libfield.UpdateFollower");
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
    EXPECT_EQ(r.changed, Ranges{});
  }
}

// A follower game: vector calls that compute (difference, sum), others that
// leave their vectors as they are, the length of W scripted, dot products
// from a script, the nearby objects from a list.
struct FollowerGame {
  FieldGame g;
  float way = 0;                 // f0 of 0x9140 on W
  float step_length = 0.25f;     // f0 of 0x9140 on V
  // Results for the dot import in the order it is called; once the queue is empty every further
  // dot returns 0.
  std::deque<float> dots;
  // Object addresses written 4 bytes apart into the list buffer the nearby call is handed.
  std::vector<u32> nearby;
  // Written to the count pointer on its own, so a count larger than the list can be scripted.
  u32 nearby_count = 0;
  u32 w = 0;  // W, known once the first call shows the block

  FollowerGame() {
    g.import(kNidSub).answers([this](CpuContext* c) {
      const std::vector<float> a = get3(c->gpr[R_A1]), b = get3(c->gpr[R_A2]);
      put3(c->gpr[R_A0], a[0] - b[0], a[1] - b[1], a[2] - b[2]);
      // The first difference lands in V and W sits 12 bytes above it on the stack; until this
      // runs, every length call gets step_length.
      if (!w) w = c->gpr[R_A0] + 12;
    });
    g.import(kNidAdd).answers([](CpuContext* c) {
      const std::vector<float> a = get3(c->gpr[R_A1]), b = get3(c->gpr[R_A2]);
      put3(c->gpr[R_A0], a[0] + b[0], a[1] + b[1], a[2] + b[2]);
    });
    g.import(kNidDot).answers([this](CpuContext* c) {
      c->fpr[0] = dots.empty() ? 0.0f : dots.front();
      if (!dots.empty()) dots.pop_front();
    });
    // Writes (9, 0, x of its second argument), so the turned way records which side step it was
    // built from.
    g.import(kNidCross).answers([](CpuContext* c) { put3(c->gpr[R_A0], 9.0f, 0.0f, guest_read_float(c->gpr[R_A1])); });
    g.import(kNidClear).answers([](CpuContext* c) { put3(c->gpr[R_A0], 0, 0, 0); });
    for (u32 n : {kNidNorm, kNidScale, kNidRot, kNidRotY, kNidXform}) g.import(n).returns(0xBAD);
    // Only a length taken of exactly W answers way; V and any other vector answer step_length.
    g.at(kLength).answers([this](CpuContext* c) { c->fpr[0] = c->gpr[R_A0] == w ? way : step_length; });
    g.at(kNearby).answers([this](CpuContext* c) {
      // Writes the whole list whatever the count, then the count separately.
      for (u32 i = 0; i < nearby.size(); ++i) guest_write32(c->gpr[R_A0] + 4 * i, nearby[i]);
      guest_write32(c->gpr[R_A1], nearby_count);
    });
    for (u32 o : {kSteer, kMark, kAfter}) g.at(o).returns(0xBAD);
    // Distinct returns make the move result traceable into follower field 0x34 and the animate
    // result into the run's v0.
    g.at(kMoveResult).returns(0x1840AA);
    g.at(kAnimate).returns(0x13EC0);
    g.load();
    // Active with a player present, so UpdateFollower gets past the early exit tested above.
    guest_write32(fol(g, 8), 1);
    guest_write32(g.rec<FieldPlayer>(FieldPlayer::present), 1);
    // Player at (5, 6, 7), follower at (1.75, 0, -0.25), goal (2.5, 9, 0.25): the first
    // difference, goal minus position, is (0.75, 9, 0.5).
    put3(g.rec<FieldPlayer>(FieldPlayer::position), 5.0f, 6.0f, 7.0f);
    put3(fol(g, 0x24), 1.75f, 0.0f, -0.25f);  // position
    put3(fol(g, 0xA0), 2.5f, 9.0f, 0.25f);    // goal
    // Every byte of the two 12-byte module tables differs, so a copy from either can be told apart
    // from the other and from zero.
    for (u32 i = 0; i < 12; ++i) {
      guest_write8(g.mod(0x39C18) + i, static_cast<u8>(0x18 + i));
      guest_write8(g.mod(0x39C24) + i, static_cast<u8>(0x24 + i));
    }
  }
  void running(u32 on) { guest_write32(g.rec<FieldPlayer>(FieldPlayer::running), on); }
  kit::Result run() { return g.run("libfield.UpdateFollower"); }
};

TEST(FieldFollower, OneStepByTheWaysLengthAndTheRunningFlag) {
  struct Row {
    float way;
    u32 running;
    bool avoids, moves;
  };
  // A way below 1.0 avoids and a way from 0.5 up moves, so 0.4, 0.5, 0.99 and 1.0 sit on both
  // sides of each edge; the running flag changes only the scale factor.
  const Row rows[] = {{0.4f, 0, true, false},  {0.5f, 0, true, true},   {0.99f, 1, true, true},
                      {1.0f, 0, false, true},  {1.0f, 1, false, true},  {0.4f, 1, true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.way << " running " << row.running);
    FollowerGame t;
    t.way = row.way;
    t.running(row.running);
    // Set beforehand, so the rows that don't move must clear it.
    guest_write32(t.g.rec<FieldFollower>(0x30), 1);  // moving, from the last step
    const kit::Result r = t.run();
    const u32 top = r.cpu.gpr[R_SP], base = t.g.base;
    // V and W are fixed offsets below the stack pointer at the end of the run; pos is the
    // follower's position field and vel the field 0x18 above it.
    const u32 v = top - 0x18, w = top - 0x0C, pos = base + 0x7CF904, vel = base + 0x7CF91C;
    // Running scales by 0.2 and walking by 0.1, passed as the float argument to Scale and Steer.
    const float c = row.running ? 0.2f : 0.1f;
    // Every step starts with goal minus position into V, then the length of W.
    std::vector<kit::Expected> want = {{nid(kNidSub), {v, base + 0x7CF980, pos}, {}}, {off(kLength), {w}, {}}};
    if (row.avoids) {
      // Avoiding normalizes and scales V twice around a steer from the position, then asks for
      // nearby objects with base + 0x7CF8F0 and 0.5 as its float argument.
      for (const kit::Expected& e : std::vector<kit::Expected>{
               {nid(kNidNorm), {v, v}, {}}, {nid(kNidScale), {v, v}, {c}}, {off(kSteer), {v, v, pos}, {c}},
               {nid(kNidNorm), {v, v}, {}}, {nid(kNidScale), {v, v}, {c}},
               {off(kNearby), {top - 0x98, top - 0xFC, base + 0x7CF8F0}, {0.5f}}})
        want.push_back(e);
    }
    // W's length is asked again after avoidance, whether or not it ran.
    want.push_back({off(kLength), {w}, {}});
    if (row.moves) {
      // Moving scales V, marks, adds the velocity to the position, marks again, takes V's length
      // and stores what the move-result function returns.
      for (const kit::Expected& e : std::vector<kit::Expected>{
               {nid(kNidNorm), {v, v}, {}}, {nid(kNidScale), {v, v}, {c}}, {off(kMark), {3, 0, 0}, {}},
               {nid(kNidAdd), {pos, pos, vel}, {}}, {off(kMark), {5, 0, 2}, {}}, {off(kLength), {v}, {}},
               {off(kMoveResult), {vel}, {}}})
        want.push_back(e);
    }
    // Every row ends with the after call and animate, whose result is the return.
    want.push_back({off(kAfter), {}, {}});
    want.push_back({off(kAnimate), {base + 0x7CF8F0}, {}});
    EXPECT_EQ(t.g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, 0x13EC0u);
    // Follower field 0x98 copies the player's running word.
    EXPECT_EQ(guest_read32(fol(t.g, 0x98)), row.running);
    EXPECT_EQ(guest_read32(fol(t.g, 0x30)), row.moves ? 1u : 0u);
    EXPECT_EQ(get3(fol(t.g, 0xA0)), (std::vector<float>{5.0f, 6.0f, 7.0f}));  // the goal refreshed
    if (row.moves) {
      // Norm and Scale leave V as it is, so the velocity is V (0.75, 9, 0.5) with y cleared, and
      // the new position is (1.75 + 0.75, 0, -0.25 + 0.5).
      EXPECT_EQ(get3(vel), (std::vector<float>{0.75f, 0.0f, 0.5f}));  // the way with y 0
      EXPECT_EQ(get3(pos), (std::vector<float>{2.5f, 0.0f, 0.25f}));
      EXPECT_EQ(guest_read32(fol(t.g, 0x34)), 0x1840AAu);
    } else {
      // Not moving leaves the position exactly where it was.
      EXPECT_EQ(get3(pos), (std::vector<float>{1.75f, 0.0f, -0.25f}));
    }
  }
}

TEST(FieldFollower, ObjectsInFrontTurnTheWayAndObjectsBehindChangeNothing) {
  constexpr u32 kBehind = 0x08C00000, kRight = 0x08C00100, kLeft = 0x08C00200, kAhead = 0x08C00300;
  struct Row {
    const char* what;
    std::vector<u32> objects;
    std::vector<float> dots;
    std::vector<std::string> turns;  // the call each object in front makes
    std::vector<float> velocity;
  };
  // The cross product stand-in gives (9, 0, the side step's x): K2 (right) 1, K1 (left) -1.
  const std::vector<float> straight = {0.75f, 0.0f, 0.5f};
  // Each row's dots are consumed in call order: one front test per object, then, for an object in
  // front, a side test and the dot of the turned way; a negative front test puts the object
  // behind.
  const Row rows[] = {
      {"behind", {kBehind}, {-0.5f}, {}, straight},
      {"right of the way", {kRight}, {1.0f, 0.5f, 3.0f}, {nid(kNidCross)}, {9.0f, 0.0f, 1.0f}},
      {"left", {kLeft}, {1.0f, -0.5f, 3.0f}, {nid(kNidCross)}, {9.0f, 0.0f, -1.0f}},
      {"straight ahead", {kAhead}, {0.0f, 0.0f, 3.0f}, {nid(kNidClear)}, {0.0f, 0.0f, 0.0f}},
      {"behind, then right", {kBehind, kRight}, {-1.0f, 1.0f, 0.5f, 3.0f}, {nid(kNidCross)}, {9.0f, 0.0f, 1.0f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FollowerGame t;
    t.way = 0.75f;
    t.nearby = row.objects;
    t.nearby_count = static_cast<u32>(row.objects.size());
    t.dots.assign(row.dots.begin(), row.dots.end());
    // The side steps as the cross products see them: K2 right, K1 left.
    put3(t.g.mod(0x39C18), -1.0f, 0, 0);
    put3(t.g.mod(0x39C24), 1.0f, 0, 0);
    const kit::Result r = t.run();
    const u32 top = r.cpu.gpr[R_SP], pos = t.g.base + 0x7CF904;
    // m holds each object's offset from the follower, rr the rotation Rot builds, q V transformed
    // by it and u the turned way.
    const u32 v = top - 0x18, m = top - 0xEC, q = top - 0xE0, rr = top - 0xD4, u = top - 0xF8;
    std::vector<kit::Expected> want;
    size_t turn = 0;
    for (u32 o : row.objects) {
      // Every object costs a difference from its address + 0x14 to the position and one dot
      // against V.
      want.push_back({nid(kNidSub), {m, o + 0x14, pos}, {}});
      want.push_back({nid(kNidDot), {m, v}, {}});
      // An object behind stops there, with no turn and no change to the way.
      if (o == kBehind) continue;
      // For an object in front, V is turned by the RotY angle 1.5707964 (π/2 as a float) and
      // dotted with the offset to pick a side.
      for (const kit::Expected& e : std::vector<kit::Expected>{{nid(kNidRot), {rr, 0}, {}},
                                                               {nid(kNidRotY), {rr, rr}, {1.5707964f}},
                                                               {nid(kNidXform), {q, rr, v}, {}},
                                                               {nid(kNidDot), {m, q}, {}}})
        want.push_back(e);
      // Turns are consumed only by objects in front, so a behind object before a right one doesn't
      // shift the list.
      const std::string call = row.turns[turn++];
      // A side dot of 0 clears u; otherwise the right side crosses from the stack copy at top -
      // 0xB0 and the left from top - 0xA4, each with the offset m.
      if (call == nid(kNidClear)) want.push_back({call, {u, 0}, {}});
      else if (o == kRight) want.push_back({call, {u, top - 0xB0, m}, {}});
      else want.push_back({call, {u, top - 0xA4, m}, {}});
      // The turned way is dotted with V and scaled by 0.1.
      want.push_back({nid(kNidDot), {u, v}, {}});
      want.push_back({nid(kNidScale), {u, u}, {0.1f}});
    }
    // The calls between the nearby list and the second length.
    std::vector<kit::Call> between;
    // Keeps the calls after the nearby call up to the first length call that follows it, leaving
    // out that length call.
    for (size_t i = 0, n = 0; i < t.g.k.calls.size(); ++i) {
      if (t.g.k.calls[i].target() == off(kNearby)) n = i + 1;
      if (n && i >= n && t.g.k.calls[i].target() != off(kLength)) between.push_back(t.g.k.calls[i]);
      if (n && i >= n && t.g.k.calls[i].target() == off(kLength)) break;
    }
    EXPECT_EQ(kit::compare_calls(between, want), Lines{});
    // The turned way is the one the follower takes (y kept as the turn left it).
    EXPECT_EQ(get3(t.g.base + 0x7CF91C), row.velocity);
  }
}

TEST(FieldFollower, ACountAbove32ReadsNoFurtherThanTheList) {
  FollowerGame t;
  t.way = 0.75f;
  // The list holds 32 objects but the count says 40, and there are 40 dot results, so the script
  // never runs dry.
  t.nearby.assign(32, 0x08C00000);
  t.nearby_count = 40;
  t.dots.assign(40, -1.0f);  // all behind
  t.run();
  u32 looked_at = 0;
  // Every object is behind, so each one examined costs exactly one dot call; 32 of them means the
  // loop stops at the list's end, not at the count.
  for (const kit::Call& c : t.g.k.calls) looked_at += c.target() == nid(kNidDot);
  EXPECT_EQ(looked_at, 32u);
}

}  // namespace
