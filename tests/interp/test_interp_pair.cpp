// Pairing of draws between two real frames and the placement of their
// vertices, seen through the dump listing and the draws of the intermediate.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "interp/interp_kit.h"
#include "support/capture_stderr.h"

namespace {

const Frame F;  // draws into target 0

s32 out_target() { return g_out_slots[kActiveOut].target; }
bool build(u64 frame, float t = 0.5f) {
  g_kit.draws.clear();
  return interp_build_middle_frame(0, frame, true, 1, t);
}

// Builds with the dump listing on and returns each new draw's partner.
std::vector<int> partners_of_build(u64 frame, std::string* log = nullptr, bool* built = nullptr) {
  set_env("HM_INTERP_DUMP", std::to_string(frame).c_str());
  interp_switches_reload();
  bool ok = false;
  const std::string text = capture_stderr([&] { ok = build(frame); });
  if (built) *built = ok;
  set_env("HM_INTERP_DUMP", nullptr);
  interp_switches_reload();
  if (log) *log = text;
  std::vector<int> out;
  const std::regex line(R"(\[idump\] .* cur (\d+) n=.* -> prev (-?\d+))");
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    out.push_back(std::stoi((*it)[2]));
  return out;
}

// The vertices the intermediate drew for new draw k.
std::vector<GpuVertex> middle_of(size_t k) {
  const std::vector<KitDraw> d = g_kit.into(out_target());
  return k < d.size() ? d[k].verts : std::vector<GpuVertex>{};
}

void statics(int n, u32 tex0 = 200) {
  for (int i = 0; i < n; i++) F.quad(10.0f + 20 * (float)i, 200, 16, 16, tex0 + (u32)i);
}

struct Pairing : ::testing::Test {
  void SetUp() override { kit_start(); }
  void TearDown() override {
    set_env("HM_INTERP_BISECT", nullptr);
    set_env("HM_INTERP_NOSIZEGUARD", nullptr);
    set_env("HM_INTERP_SCROLL", nullptr);
    kit_start();
  }
};

// 50 separate triangles of a 3D mesh, 8 pixels apart in rows of ten, moved
// by dx; triangle i shows image(i) in its u, so partners are found by image.
// With placed_by_image, triangle i sits where image(i) sits in an unchanged
// mesh: the mesh looks the same, drawn in another order.
void image_mesh(float dx, const std::function<int(int)>& image, bool placed_by_image = false) {
  std::vector<GpuVertex> v;
  for (int i = 0; i < 50; i++) {
    const int at = placed_by_image ? image(i) : i;
    const float x = dx + 8.0f * (float)(at % 10), y = 30.0f * (float)(at / 10), u = 10.0f * (float)image(i);
    v.push_back(kv(x, y, 0, 0, 3000, 0.5f));
    v.push_back(kv(x + 6, y, u, 0, 3000, 0.5f));
    v.push_back(kv(x, y + 6, u + 5, 0, 3000, 0.5f));
  }
  F.draw(kit_state(0), v);
}
int same_image(int i) { return i; }

// Two real frames, each draw(frame) and two statics; the intermediate's
// vertices of draw 0.
std::vector<GpuVertex> middle_of_two_frames(const std::function<void(int)>& draw) {
  for (int frame = 1; frame <= 2; frame++) {
    draw(frame);
    statics(2);
    if (frame == 1) build(1);
  }
  EXPECT_TRUE(build(2));
  return middle_of(0);
}

// A sprite whose texture coordinates span 0..16 whatever its size on screen.
void sprite(float x, float y, float w, float h, float z = 0, float q = 1) {
  F.draw(kit_state(0), {kv(x, y, 0, 0, z, q), kv(x + w, y, 16, 0, z, q), kv(x + w, y + h, 16, 16, z, q),
                        kv(x, y, 0, 0, z, q), kv(x + w, y + h, 16, 16, z, q), kv(x, y + h, 0, 16, z, q)});
}

TEST_F(Pairing, TwinsKeepTheirOrder) {
  F.quad(10, 10, 32, 32);
  F.quad(10, 10, 32, 32);
  F.quad(100, 10, 64, 64, 8);
  build(1);
  F.quad(10, 10, 32, 32);
  F.quad(10, 10, 32, 32);
  F.quad(104, 10, 64, 64, 8);
  EXPECT_EQ(partners_of_build(2), (std::vector<int>{0, 1, 2}));
}

// Draw 10 of twenty, a 64-pixel sprite, has an exact old copy `offset` draws
// away and, at its own index, a twin 8 pixels off (cost 8, -2 with the
// in-order bonus). The exact pairing looks 8 draws either side for a copy
// within half a pixel and texel; further away or further off, the copy loses
// to the twin in the ordered search.
TEST_F(Pairing, AnExactCopyIsSoughtEightDrawsEitherSide) {
  const struct {
    int offset;
    float off_x, off_y, off_u;
    int partner;
  } cases[] = {{-8, 0, 0, 0, 2},    {-9, 0, 0, 0, 10},   {8, 0, 0, 0, 18},    {9, 0, 0, 0, 10},
               {8, 0.5f, 0, 0, 18}, {8, 0.75f, 0, 0, 10}, {8, 0, 0.5f, 0, 18}, {8, 0, 0.75f, 0, 10},
               {8, 0, 0, 0.5f, 18}, {8, 0, 0, 0.75f, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " draws away, off by " << c.off_x << "," << c.off_y << " u "
                                    << c.off_u);
    kit_start();
    for (int frame = 1; frame <= 2; frame++) {
      for (int i = 0; i < 20; i++) {
        if (i == 10)
          F.quad(frame == 1 ? 108 : 100, 50, 64, 64);
        else if (frame == 1 && i == 10 + c.offset)
          F.quad(100 + c.off_x, 50 + c.off_y, 64, 64, 7, c.off_u);
        else
          F.quad(10.0f + 20 * (float)i, 200, 16, 16, 200 + (u32)i);
      }
      if (frame == 1) build(1);
    }
    EXPECT_EQ(partners_of_build(2).at(10), c.partner);
  }
}

// Draw 10 of thirty, a 64-pixel sprite, has an old twin `dx` pixels off at
// `offset` draws from its expected place and a twin 5 pixels off at the end
// of the list. The search settles on the first when it lies in the window
// (6 before to 13 after) and costs at most 12, or 40 at the expected place
// itself (a quarter, less 4); else the full search finds the closer twin.
TEST_F(Pairing, TheOrderedSearchSettlesWithinItsWindow) {
  const struct {
    int offset;
    float dx;
    int partner;
  } cases[] = {{-6, 10, 4},  {-7, 10, 29}, {13, 10, 23}, {14, 10, 29}, {5, 12, 15},
               {5, 13, 29}, {0, 40, 10},  {0, 41, 29}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " draws away, " << c.dx << " pixels off");
    kit_start();
    for (int frame = 1; frame <= 2; frame++) {
      for (int i = 0; i < 30; i++) {
        if (frame == 2 && i == 10)
          F.quad(100, 50, 64, 64);
        else if (frame == 1 && i == 10 + c.offset)
          F.quad(100 + c.dx, 50, 64, 64);
        else if (frame == 1 && i == 29)
          F.quad(105, 50, 64, 64);
        else
          F.quad(10.0f + 15 * (float)i, 200, 12, 12, 200 + (u32)i);
      }
      if (frame == 1) build(1);
    }
    EXPECT_EQ(partners_of_build(2).at(10), c.partner);
  }
}

TEST_F(Pairing, ATwinThirtyDrawsAwayIsFoundByTheFullSearch) {
  for (bool nowide : {false, true}) {  // HM_INTERP_NOWIDE: the window around the expected place only
    SCOPED_TRACE(nowide);
    set_env("HM_INTERP_NOWIDE", nowide ? "1" : nullptr);
    kit_start();
    for (u32 i = 0; i < 40; i++) F.quad(12.0f * (float)i, 0, 64, 64, 100 + i);
    build(1);
    F.quad(12.0f * 30 + 50, 0, 64, 64, 130);
    for (u32 i = 0; i < 40; i++)
      if (i != 30) F.quad(12.0f * (float)i, 0, 64, 64, 100 + i);
    const std::vector<int> p = partners_of_build(2);
    ASSERT_EQ(p.size(), 40u);
    EXPECT_EQ(p[0], nowide ? -1 : 30) << "accepted whatever its cost";
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[39], 39);
  }
  set_env("HM_INTERP_NOWIDE", nullptr);
  interp_switches_reload();
}

// A flat sprite w wide now at x 100 had its image at old_x; another image
// stood at other_x (0: none). The sprite stays unpaired when it sits in that
// other image's place (within a pixel), unless it moved 1.5 pixels or less,
// is 80 or more wide, or moved less than half its width; HM_INTERP_NOSLOT
// turns the rule off.
TEST_F(Pairing, SlotRuleLeavesASpriteThatTookAnotherImageInPlace) {
  set_env("HM_INTERP_BISECT", "256");  // the small-sprite slide check would refuse it first
  const struct {
    const char* name;
    float other_x, old_x, w;
    bool noslot;
    int partner;
  } cases[] = {
      {"another image in place", 100, 80, 30, false, -1}, {"another image a pixel off", 101, 80, 30, false, -1},
      {"no other image", 0, 80, 30, false, 0},           {"HM_INTERP_NOSLOT", 100, 80, 30, true, 0},
      {"moved 1.5", 100, 98.5f, 3, false, 0},            {"moved 1.75", 100, 98.25f, 3, false, -1},
      {"80 wide, moved half of it", 100, 60, 80, false, 0}, {"79 wide, moved 40", 100, 60, 79, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_env("HM_INTERP_NOSLOT", c.noslot ? "1" : nullptr);
    kit_start();
    F.quad(c.old_x, 100, c.w, 30, 7, 0, 0);
    if (c.other_x > 0) F.quad(c.other_x, 100, c.w, 30, 7, 32, 0);
    F.quad(300, 10, 16, 16, 9);
    build(1);
    F.quad(100, 100, c.w, 30, 7, 0, 0);
    F.quad(300, 10, 16, 16, 9);
    const std::vector<int> p = partners_of_build(2);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], c.partner);
  }
  set_env("HM_INTERP_NOSLOT", nullptr);
  interp_switches_reload();
}

TEST_F(Pairing, TiesGoToTheEarlierOldDrawButToTheLaterSprite) {
  statics(3);
  F.quad(0, 0, 8, 8, 99);
  F.quad(60, 50, 64, 64, 7);
  F.quad(140, 50, 64, 64, 7);
  build(1);
  statics(3);
  F.quad(100, 50, 64, 64, 7);
  EXPECT_EQ(partners_of_build(2).at(3), 4) << "ordered search: equal cost, the earlier one";

  kit_start();
  F.quad(0, 200, 16, 16, 5);
  F.quad(90, 100, 20, 20, 8, 0, 0, 500, 0.5f);
  F.quad(110, 100, 20, 20, 9, 0, 0, 500, 0.5f);
  build(1);
  F.quad(0, 200, 16, 16, 5);
  F.quad(100, 100, 20, 20, 10, 0, 0, 500, 0.5f);
  EXPECT_EQ(partners_of_build(2).at(1), 2) << "sprite rule: equal distance, the later one";
}

TEST_F(Pairing, TheSpriteRuleTakesTheNearestOldSpriteInEitherOrder) {
  // A 3D sprite that took another image; old sprites of its size 5 and 30
  // pixels away, listed nearest first or last.
  for (bool nearest_first : {true, false}) {
    SCOPED_TRACE(nearest_first);
    kit_start();
    F.quad(0, 200, 16, 16, 5);
    F.quad(nearest_first ? 95 : 70, 100, 20, 20, 8, 0, 0, 500, 0.5f);
    F.quad(nearest_first ? 70 : 95, 100, 20, 20, 9, 0, 0, 500, 0.5f);
    build(1);
    F.quad(0, 200, 16, 16, 5);
    F.quad(100, 100, 20, 20, 10, 0, 0, 500, 0.5f);
    EXPECT_EQ(partners_of_build(2).at(1), nearest_first ? 1 : 2);
  }
}

// A near 3D sprite that took another image, 5 pixels from its old place:
// the sprite rule pairs it only when its box is at least 8 x 8.
TEST_F(Pairing, TheSpriteRuleTakesSpritesOfEightByEightOrMore) {
  const struct {
    float w, h;
    int partner;
  } cases[] = {{8, 8, 1}, {7, 8, -1}, {8, 7, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    kit_start();
    F.quad(0, 200, 16, 16, 5);
    F.quad(95, 100, c.w, c.h, 8, 0, 0, 500, 0.5f);
    build(1);
    F.quad(0, 200, 16, 16, 5);
    F.quad(100, 100, c.w, c.h, 10, 0, 0, 500, 0.5f);
    EXPECT_EQ(partners_of_build(2).at(1), c.partner);
  }
}

// A 3D sprite paired by the sprite rule: the audit keeps it when it took
// another image, and a far one when it grew by up to 0.6 of its width plus 8
// (the rule itself takes far sprites within 12 pixels or 0.35 of their size).
TEST_F(Pairing, TheAuditKeepsA3DSpriteThatTookAnotherImageOrAFarOneThatGrew) {
  const struct {
    const char* name;
    float old_x, old_w, x, w, u, z;
    int partner;
  } cases[] = {
      {"near, another image", 100, 20, 104, 20, 32, 500, 1},
      {"far, 12 wider", 100, 20, 100, 32, 0, 2000, 1},
      {"far, 13 wider", 100, 20, 100, 33, 0, 2000, -1},
      {"far, from 200 to 300 wide", 100, 200, 50, 300, 0, 2000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit_start();
    F.quad(0, 200, 16, 16, 5);
    F.quad(c.old_x, 100, c.old_w, 20, 8, 0, 0, c.z, 0.5f);
    build(1);
    F.quad(0, 200, 16, 16, 5);
    F.quad(c.x, 100, c.w, 20, 8, c.u, 0, c.z, 0.5f);
    EXPECT_EQ(partners_of_build(2).at(1), c.partner);
  }
}

TEST_F(Pairing, ADrawCulledTheOtherWayIsNoPartner) {
  // Equal state and size, faces kept the other way (a mirrored copy): the
  // new draw has no partner and stays where it is.
  for (s32 old_cull : {1, 2}) {
    SCOPED_TRACE(old_cull);
    kit_start();
    F.quad(100, 50, 64, 64, 7, 0, 0, 0, 1, 0xFFFFFFFF, old_cull);
    statics(2);
    build(1);
    F.quad(104, 50, 64, 64, 7, 0, 0, 0, 1, 0xFFFFFFFF, 1);
    statics(2);
    EXPECT_EQ(partners_of_build(2).at(0), old_cull == 1 ? 0 : -1);
  }
}

TEST_F(Pairing, FramesOfOneOrNoDrawOrUnderHalfPairedAreRefused) {
  F.quad(10, 10, 64, 64);
  build(1);
  F.quad(14, 10, 64, 64);
  EXPECT_FALSE(build(2));
  EXPECT_EQ(g_interp_stats.refused, 1u);
  EXPECT_TRUE(g_kit.into(out_target()).empty());
  // New textures have no partner: two of four paired is enough, one of three is not.
  kit_start();
  F.quad(10, 10, 64, 64, 1);
  F.quad(100, 10, 64, 64, 2);
  build(1);
  for (u32 tex = 1; tex <= 4; tex++) F.quad(14.0f + 90 * (float)(tex - 1), 10, 64, 64, tex);
  EXPECT_TRUE(build(2)) << "two of four";
  for (u32 tex : {1u, 5u, 6u}) F.quad(18.0f + 90 * (float)(tex - 1), 10, 64, 64, tex);
  EXPECT_FALSE(build(3)) << "one of three";
  EXPECT_EQ(g_interp_stats.refused, 1u);
}

TEST_F(Pairing, AuditPrintsSixLinesAndUnpairsEveryFlaggedDraw) {
  set_env("HM_INTERP_NOSIZEGUARD", "1");
  auto grown = [](float size) {
    for (int i = 0; i < 10; i++) {
      const float x = 40.0f * (float)i, y = 20;
      F.draw(kit_state(0), {kv(x, y, 0, 0), kv(x + size, y, 16, 0), kv(x + size, y + size, 16, 16), kv(x, y, 0, 0),
                            kv(x + size, y + size, 16, 16), kv(x, y + size, 0, 16)});
    }
    statics(12);
  };
  interp_switches_reload();
  grown(32);
  build(1);
  grown(64);
  std::string log;
  const std::vector<int> p = partners_of_build(2, &log);
  size_t lines = 0;
  for (size_t at = log.find("[iaudit] vb=2 cur"); at != std::string::npos; at = log.find("[iaudit] vb=2 cur", at + 1))
    lines++;
  EXPECT_EQ(lines, 6u);
  EXPECT_NE(log.find("[iaudit] vb=2 flagged=10 of 22 draws"), std::string::npos);
  EXPECT_NE(log.find("SIZE  w 32->64 h 32->64"), std::string::npos);
  for (int k = 0; k < 10; k++) EXPECT_EQ(p.at((size_t)k), -1);
  for (int k = 0; k < 10; k++) EXPECT_EQ(middle_of((size_t)k).at(1).x, 40.0f * (float)k + 64) << "drawn as new";
  ASSERT_EQ(g_ring_reports.size(), 1u);
  EXPECT_NE(report_text(g_ring_reports.back()).find("  0 tex=7 64x64 u=0,0 box 0,20 64x64 UNMATCHED\n"), std::string::npos);
  // HM_INTERP_NOAUDIT: no audit, the grown sprites keep their partners.
  set_env("HM_INTERP_NOAUDIT", "1");
  kit_start();
  grown(32);
  build(1);
  grown(64);
  const std::vector<int> kept = partners_of_build(2, &log);
  set_env("HM_INTERP_NOAUDIT", nullptr);
  EXPECT_EQ(log.find("[iaudit]"), std::string::npos);
  for (int k = 0; k < 10; k++) EXPECT_EQ(kept.at((size_t)k), k);
}

TEST_F(Pairing, StackedPiecesNeverShareAnOldPartner) {
  // Old: two stacked pieces (A over B) and a B piece 20 pixels right of the
  // lower one. New: the stack moved 20 right, its lower piece landing exactly
  // on that B piece, and a B piece where the old lower piece was.
  auto piece = [](float x, float y, u32 tex) { F.quad(x, y, 32, 32, tex, 0, 0, 2000, 0.5f); };
  piece(100, 0, 7);
  piece(100, 34, 8);
  piece(120, 34, 8);
  build(1);
  piece(120, 0, 7);
  piece(120, 34, 8);
  piece(100, 34, 8);
  EXPECT_EQ(partners_of_build(2), (std::vector<int>{0, 2, 1})) << "the lower piece keeps its own partner";
}

// Old: three stacked pieces. New: two of them, one showing a new image (no
// partner by cost; the sprite rule is off). The unpaired piece takes the old
// piece on its own side of its paired neighbour, above or below.
TEST_F(Pairing, AnUnpairedPieceTakesTheOldPieceOnItsSide) {
  set_env("HM_INTERP_NOSPRITEUV", "1");
  interp_switches_reload();
  auto piece = [](float y, u32 tex) { F.quad(100, y, 32, 32, tex, 0, 0, 2000, 0.5f); };
  const struct {
    const char* name;
    bool top_kept;  // new: the old middle piece and the one above it, else the one below it
    std::vector<int> partners;
  } cases[] = {{"new top piece", false, {0, 1, 3, 4}}, {"new bottom piece", true, {1, 2, 3, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit_start();
    piece(0, 7);
    piece(34, 8);
    piece(68, 9);
    statics(2);
    build(1);
    if (c.top_kept) {
      piece(34, 8);
      piece(68, 19);
    } else {
      piece(0, 17);
      piece(34, 8);
    }
    statics(2);
    EXPECT_EQ(partners_of_build(2), c.partners);
  }
  set_env("HM_INTERP_NOSPRITEUV", nullptr);
  interp_switches_reload();
}

// A new piece without partner next to a paired one (the sprite rule is off):
// it takes the old piece on the far side of its neighbour's partner, trying
// the drawing order's side first, and takes it back from a sprite that took
// it by cost unless that sprite is itself a piece of a stack. Old: piece A
// (image 7) over piece B (image 8) unless listed; 32x32, depth 2000.
TEST_F(Pairing, AnUnpairedPieceTakesItsOldPieceBackFromALoneSprite) {
  set_env("HM_INTERP_NOSPRITEUV", "1");
  interp_switches_reload();
  struct P {
    float x, y;
    u32 tex;
  };
  const std::vector<P> stack = {{100, 0, 7}, {100, 34, 8}};
  const struct {
    const char* name;
    std::vector<P> old_pieces, new_pieces;
    std::vector<int> partners;
  } cases[] = {
      {"old lower piece drawn first", {{100, 34, 8}, {100, 0, 7}}, {{100, 0, 17}, {100, 34, 8}}, {1, 0, 2, 3}},
      {"lone sprite", stack, {{100, 0, 7}, {100, 34, 18}, {300, 34, 8}}, {0, 1, -1, 2, 3}},
      {"sprite under a new piece", stack, {{100, 0, 7}, {100, 34, 18}, {300, 0, 30}, {300, 34, 8}},
       {0, -1, -1, 1, 2, 3}},
      {"sprite under a new piece, drawn first", stack, {{300, 0, 30}, {300, 34, 8}, {100, 0, 7}, {100, 34, 18}},
       {-1, 1, 0, -1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit_start();
    for (const P& p : c.old_pieces) F.quad(p.x, p.y, 32, 32, p.tex, 0, 0, 2000, 0.5f);
    statics(2);
    build(1);
    for (const P& p : c.new_pieces) F.quad(p.x, p.y, 32, 32, p.tex, 0, 0, 2000, 0.5f);
    statics(2);
    EXPECT_EQ(partners_of_build(2), c.partners);
  }
  set_env("HM_INTERP_NOSPRITEUV", nullptr);
  interp_switches_reload();
}

// Two stacked pieces both paired, one of them exactly to a lookalike: when
// the two moved more than 8 pixels apart, the lookalike's piece moves to the
// old piece beside its neighbour's partner if that one moved within 6 pixels
// of its neighbour. Each piece is 32x32, lower image 8, upper image 7.
TEST_F(Pairing, StackedPiecesThatMovedApartTakeTheOldPiecesTogether) {
  struct P {
    float x, y;
    u32 tex;
  };
  const struct {
    const char* name;
    std::vector<P> old_pieces, new_pieces;
    std::vector<int> partners;
  } cases[] = {
      {"lower on a lookalike, 8 across", {{100, 0, 7}, {100, 34, 8}, {108, 34, 8}}, {{108, 0, 7}, {108, 34, 8}},
       {0, 2, 3, 4}},
      {"lower on a lookalike, 9 across", {{100, 0, 7}, {100, 34, 8}, {109, 34, 8}}, {{109, 0, 7}, {109, 34, 8}},
       {0, 1, 3, 4}},
      {"lower on a lookalike, 8 down", {{100, 0, 7}, {100, 34, 8}, {100, 42, 8}}, {{100, 8, 7}, {100, 42, 8}},
       {0, 2, 3, 4}},
      {"lower on a lookalike, 9 down", {{100, 0, 7}, {100, 34, 8}, {100, 43, 8}}, {{100, 9, 7}, {100, 43, 8}},
       {0, 1, 3, 4}},
      {"lower 6 off its neighbour", {{100, 0, 7}, {100, 34, 8}, {126, 34, 8}}, {{120, 0, 7}, {126, 34, 8}},
       {0, 1, 3, 4}},
      {"lower 7 off its neighbour", {{100, 0, 7}, {100, 34, 8}, {127, 34, 8}}, {{120, 0, 7}, {127, 34, 8}},
       {0, 2, 3, 4}},
      {"upper on a lookalike, 6 off", {{100, 0, 7}, {100, 34, 8}, {109, 0, 7}}, {{109, 0, 7}, {115, 34, 8}},
       {0, 1, 3, 4}},
      {"upper on a lookalike, 7 off", {{100, 0, 7}, {100, 34, 8}, {109, 0, 7}}, {{109, 0, 7}, {116, 34, 8}},
       {2, 1, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit_start();
    for (const P& p : c.old_pieces) F.quad(p.x, p.y, 32, 32, p.tex, 0, 0, 2000, 0.5f);
    statics(2);
    build(1);
    for (const P& p : c.new_pieces) F.quad(p.x, p.y, 32, 32, p.tex, 0, 0, 2000, 0.5f);
    statics(2);
    EXPECT_EQ(partners_of_build(2), c.partners);
  }
}

// --- vertex placement ---
// A 20x20 far piece at (100, 100), depth 2000, and a second one below it:
// pieces are far textured quads within 400 in depth, 10 pixels in centre,
// 14 in width and 6 in gap of each other.
TEST_F(Pairing, StackedPiecesLieWithinSixPixels) {
  const struct {
    const char* name;
    float x, gap, w, z, first_z, q;
    u32 tex;
    bool stacked;
  } cases[] = {
      {"gap 6", 100, 6, 20, 2000, 2000, 0.5f, 8, true},
      {"gap 7", 100, 7, 20, 2000, 2000, 0.5f, 8, false},
      {"overlapping", 100, -8, 20, 2000, 2000, 0.5f, 8, true},
      {"400 deeper", 100, 0, 20, 2400, 2000, 0.5f, 8, true},
      {"401 deeper", 100, 0, 20, 2401, 2000, 0.5f, 8, false},
      {"centre 10 right", 110, 0, 20, 2000, 2000, 0.5f, 8, true},
      {"centre 11 right", 111, 0, 20, 2000, 2000, 0.5f, 8, false},
      {"14 wider", 93, 0, 34, 2000, 2000, 0.5f, 8, true},
      {"15 wider", 92.5f, 0, 35, 2000, 2000, 0.5f, 8, false},
      {"both at depth 1000", 100, 0, 20, 1000, 1000, 0.5f, 8, true},
      {"both at depth 999", 100, 0, 20, 999, 999, 0.5f, 8, false},
      {"flat", 100, 0, 20, 2000, 2000, 1, 8, false},
      {"untextured", 100, 0, 20, 2000, 2000, 0.5f, 0, false},
      {"sampling a target", 100, 0, 20, 2000, 2000, 0.5f, 8 | kTexIsTarget, false},
  };
  for (const auto& c : cases) {
    kit_start();
    F.quad(100, 100, 20, 20, 7, 0, 0, c.first_z, c.q);
    F.quad(c.x, 120 + c.gap, c.w, 20, c.tex, 0, 0, c.z, c.q);
    const Rec& r = *interp_find_rec(0);
    EXPECT_EQ(rec_sprites_stacked(r, 0, 1), c.stacked) << c.name;
    EXPECT_EQ(rec_sprites_stacked(r, 1, 0), c.stacked) << c.name;
  }
}

// A sprite w x h now at (x, 100) had an old twin of 100 x 100 at (100, 100)
// (cheap, in order) and one of its own size 40 pixels right of it. The size
// guard lets the first stand for it while the width and the height each
// differ by at most 0.3 x the larger + 2; a 3D sprite of another size also
// when its corner lies 15 pixels or more away and it differs by at most 0.35
// x the largest side (the audit then undoes that pair: -1). Without the guard
// the first wins and the audit undoes it.
TEST_F(Pairing, SizeGuardPassesOverATwinOfAnotherSize) {
  const struct {
    const char* name;
    float w, h, x, z, q;
    bool guard;
    int partner;
  } cases[] = {
      {"64 x 64", 64, 64, 100, 0, 1, true, 1},
      {"64 x 64 without the guard", 64, 64, 100, 0, 1, false, -1},
      {"32 narrower", 68, 100, 100, 0, 1, true, 0},
      {"33 narrower", 67, 100, 100, 0, 1, true, 1},
      {"32 lower", 100, 68, 100, 0, 1, true, 0},
      {"33 lower", 100, 67, 100, 0, 1, true, 1},
      {"3D, 34 smaller, corner 15 away", 66, 66, 115, 500, 0.5f, true, -1},
      {"3D, 34 smaller, corner 14 away", 66, 66, 114, 500, 0.5f, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_env("HM_INTERP_NOSIZEGUARD", c.guard ? nullptr : "1");
    interp_switches_reload();
    kit_start();
    sprite(100, 100, 100, 100, c.z, c.q);
    sprite(c.x + 40, 100, c.w, c.h, c.z, c.q);
    statics(2);
    build(1);
    sprite(c.x, 100, c.w, c.h, c.z, c.q);
    statics(2);
    EXPECT_EQ(partners_of_build(2).at(0), c.partner);
  }
  set_env("HM_INTERP_NOSIZEGUARD", nullptr);
  interp_switches_reload();
}

// A small flat sprite that moved pairs only when at least 2 of the sprites
// around it (within 3 draws) moved with it and those are at least half of
// them. Layout around it: M moved with it, S stood still, F no sprite (z 5).
// A sprite over 40 pixels wide or high is not small.
TEST_F(Pairing, SmallSpriteMovesOnlyWhenEnoughNeighboursAgree) {
  const struct {
    const char* around;  // draws 0..2 and 4..6; the small sprite is draw 3
    int partner;
    float size = 16;
  } cases[] = {{"FFMMFF", 3}, {"FFFMFF", -1}, {"SMSMSF", -1}, {"SMSMSM", 3}, {"FFFMFF", -1, 40}, {"FFFMFF", 3, 41}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.around);
    SCOPED_TRACE(c.size);
    kit_start();
    for (int frame = 1; frame <= 2; frame++) {
      const float shift = frame == 2 ? 10.0f : 0.0f;
      for (int i = 0; i < 7; i++) {
        const u32 tex = 300 + (u32)i;
        const float x = 40.0f * (float)i;
        const char kind = i < 3 ? c.around[i] : i > 3 ? c.around[i - 1] : 'M';
        const float size = i == 3 ? c.size : 16;
        if (kind == 'F')
          F.quad(x, 100, 16, 16, tex, 0, 0, 5);
        else
          F.quad(x + (kind == 'M' ? shift : 0), 100, size, size, tex);
      }
      if (frame == 1) build(1);
    }
    EXPECT_EQ(partners_of_build(2).at(3), c.partner);
  }
}

// An unpaired flat sprite slides with its paired neighbours: at t it is drawn
// (1 - t) of their common displacement behind its new place.
TEST_F(Pairing, UnpairedSpriteSlidesWithItsNeighbours) {
  // moved: how many of the three neighbours moved by shift; one alone is not enough.
  const struct {
    float shift, t, x;
    int moved;
    bool noslide = false;  // HM_INTERP_NOSLIDE
  } cases[] = {{10, 0.5f, 295, 3}, {-10, 0.5f, 305, 3}, {10, 0.25f, 292.5f, 3}, {10, 0.5f, 295, 2},
               {10, 0.5f, 300, 1}, {5, 0.5f, 297.5f, 3}, {4, 0.5f, 300, 3},  // moves of 4 or less are no slide
               {10, 0.5f, 300, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shift);
    SCOPED_TRACE(c.t);
    SCOPED_TRACE(c.moved);
    SCOPED_TRACE(c.noslide);
    set_env("HM_INTERP_NOSLIDE", c.noslide ? "1" : nullptr);
    kit_start();
    F.quad(0, 50, 64, 64, 7);
    F.quad(100, 50, 64, 64, 8);
    F.quad(200, 50, 64, 64, 9);
    build(1);
    F.quad(c.shift, 50, 64, 64, 7);
    F.quad(300, 50, 64, 64, 50);  // a new image: no partner
    F.quad(100 + (c.moved >= 2 ? c.shift : 0), 50, 64, 64, 8);
    F.quad(200 + (c.moved >= 3 ? c.shift : 0), 50, 64, 64, 9);
    ASSERT_TRUE(build(2, c.t));
    EXPECT_EQ(middle_of(1).at(0).x, c.x);
  }
  set_env("HM_INTERP_NOSLIDE", nullptr);
  interp_switches_reload();
}

// Far sprites moving together make the pan (eight or more paired, 7 in 10
// within 1.5 of the median step, which is more than 0.5 across or down);
// under HM_INTERP_SCROLL an unpaired far sprite is drawn (1 - t) of the pan
// behind its new place.
TEST_F(Pairing, UnpairedFarSpriteFollowsThePan) {
  const struct {
    float pan_x, pan_y;
    int far_draws;  // paired far draws: a pan needs eight
    int others;     // of them, how many moved 20 across instead
    bool scroll;
    float x, y;
  } cases[] = {{6, 0, 9, 0, true, 297, 100},   {-6, 0, 9, 0, true, 303, 100},  {0.4f, 0, 9, 0, true, 300, 100},
               {6, 0, 8, 0, true, 297, 100},   {6, 0, 7, 0, true, 300, 100},   {0, 6, 9, 0, true, 300, 97},
               {6, 0, 10, 3, true, 297, 100},  {6, 0, 10, 4, true, 300, 100},  {6, 0, 9, 0, false, 300, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pan_x << "," << c.pan_y << " draws " << c.far_draws << " others " << c.others
                                    << " scroll " << c.scroll);
    set_env("HM_INTERP_SCROLL", c.scroll ? "1" : nullptr);
    kit_start();
    for (int frame = 1; frame <= 2; frame++) {
      for (int i = 0; i < c.far_draws; i++) {
        const bool other = i < c.others;
        const float dx = frame == 1 ? 0.0f : other ? 20.0f : c.pan_x, dy = frame == 1 || other ? 0.0f : c.pan_y;
        F.quad(40.0f * (float)i + dx, dy, 32, 32, 100 + (u32)i, 0, 0, 3000, 0.5f);
      }
      if (frame == 1) build(1);
    }
    F.quad(300, 100, 32, 32, 99, 0, 0, 3000, 0.5f);  // a new image: no partner
    ASSERT_TRUE(build(2));
    EXPECT_EQ(middle_of((size_t)c.far_draws).at(0).x, c.x) << "a pan of 0.5 or less is none";
    EXPECT_EQ(middle_of((size_t)c.far_draws).at(0).y, c.y);
  }
  set_env("HM_INTERP_SCROLL", nullptr);
  interp_switches_reload();
}

// A 3D sprite that took another image, paired by the sprite rule, moves half
// way when its old place lies within reach: 40 pixels near, the larger of
// HM_INTERP_MAX and 80 far (depth 1000 and more); else it stays where it is.
// Its triangles then move only while each corner lies within 44 pixels of
// the old one (near) or that same far reach: a 20-pixel sprite now drawn
// mirrored (corners listed right to left) has its first corner dx + 20 away.
TEST_F(Pairing, ASpriteRulePairMovesHalfWayWithinItsReach) {
  const struct {
    const char* name;
    const char* max_disp;
    float z, dx, middle_x;
    bool mirrored = false;
  } cases[] = {
      {"far, 70 with HM_INTERP_MAX=50", "50", 2000, 70, 135},
      {"far, 85 with HM_INTERP_MAX=50", "50", 2000, 85, 185},
      {"far, 90", nullptr, 2000, 90, 145},
      {"near, 30", nullptr, 500, 30, 115},
      {"near, 40", nullptr, 500, 40, 120},
      {"near, 41", nullptr, 500, 41, 141},
      {"near, 45", nullptr, 500, 45, 145},
      {"near, mirrored, corner 44 away", nullptr, 500, 24, 122, true},
      {"near, mirrored, corner 45 away", nullptr, 500, 25, 145, true},
      {"depth 1000, mirrored, corner 45 away", nullptr, 1000, 25, 122.5f, true},
      {"far, mirrored, corner 96 away", nullptr, 2000, 76, 148, true},
      {"far, mirrored, corner 97 away", nullptr, 2000, 77, 197, true},
      {"far, mirrored, corner 80 away with HM_INTERP_MAX=50", "50", 2000, 60, 140, true},
      {"far, mirrored, corner 81 away with HM_INTERP_MAX=50", "50", 2000, 61, 181, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_env("HM_INTERP_MAX", c.max_disp);
    kit_start();
    F.quad(0, 200, 16, 16, 5);
    F.quad(100, 100, 20, 20, 8, 0, 0, c.z, 0.5f);
    build(1);
    F.quad(0, 200, 16, 16, 5);
    const float x = 100 + c.dx;
    if (c.mirrored)
      F.draw(kit_state(0, 10), {kv(x + 20, 100, 0, 0, c.z, 0.5f), kv(x, 100, 20, 0, c.z, 0.5f),
                                kv(x, 120, 20, 20, c.z, 0.5f), kv(x + 20, 100, 0, 0, c.z, 0.5f),
                                kv(x, 120, 20, 20, c.z, 0.5f), kv(x + 20, 120, 0, 20, c.z, 0.5f)});
    else
      F.quad(x, 100, 20, 20, 10, 0, 0, c.z, 0.5f);
    bool built = false;
    const std::vector<int> p = partners_of_build(2, nullptr, &built);
    ASSERT_TRUE(built);
    if (c.mirrored) {
      EXPECT_EQ(p.at(1), 1) << "paired by the sprite rule";
    }
    EXPECT_EQ(middle_of(1).at(0).x, c.middle_x);
  }
  set_env("HM_INTERP_MAX", nullptr);
  interp_switches_reload();
}

// A flat sprite that jumps by 30 after a step of 4 (no pan, not a steady
// mover) moves only when it is more than 48 pixels high; a steady mover of
// 20 per frame moves whatever its height, unless HM_INTERP_NOSLIDE.
TEST_F(Pairing, SpriteJumpMovesOnlyTallSpritesUnlessSteady) {
  const struct {
    float x1, x2, x3, h, middle;
    bool noslide = false;
  } cases[] = {{100, 104, 134, 48, 134}, {100, 104, 134, 49, 119}, {100, 120, 140, 20, 130},
               {100, 120, 140, 20, 140, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.h);
    SCOPED_TRACE(c.noslide);
    set_env("HM_INTERP_NOSLIDE", c.noslide ? "1" : nullptr);
    kit_start();
    const float xs[3] = {c.x1, c.x2, c.x3};
    for (int f = 0; f < 3; f++) {
      F.quad(xs[f], 50, 64, c.h);
      statics(2);
      build((u64)f + 1);
    }
    EXPECT_EQ(middle_of(0).at(0).x, c.middle);
  }
  set_env("HM_INTERP_NOSLIDE", nullptr);
  interp_switches_reload();
}

// The scissor of a draw that moved (sideways or up and down) lies between its
// old and new rectangles: at a half the sum halved toward zero (101 and 98
// give 99), else old + lroundf((new - old) x t). A draw that moved by a pixel
// at most keeps its new rectangle.
TEST_F(Pairing, ScissorEdgesAreInterpolated) {
  const struct {
    float t;
    s32 now, before, want;  // the left edge; the bottom edge goes from 261 to 270
    s32 want_bottom;
    float dx, dy;  // the draw's move from the old frame
  } cases[] = {{0.5f, 101, 98, 99, 265, 40, 0},  {0.5f, -3, 0, -1, 265, 40, 0}, {0.25f, 101, 98, 99, 263, 40, 0},
               {0.75f, 101, 98, 100, 268, 40, 0}, {0.5f, 101, 98, 99, 265, 0, -40}, {0.25f, 101, 98, 99, 263, 0, 2},
               {0.5f, 101, 98, 101, 270, 1, 1},  {0.5f, 101, 98, 101, 270, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    SCOPED_TRACE(c.now);
    SCOPED_TRACE(testing::Message() << "moved " << c.dx << ", " << c.dy);
    kit_start();
    for (int frame = 1; frame <= 2; frame++) {
      DrawState st = kit_state(0);
      st.sc_x1 = frame == 2 ? c.now : c.before;
      st.sc_y2 = frame == 2 ? 270 : 261;
      const float x = frame == 2 ? 100 + c.dx : 100, y = frame == 2 ? 50 + c.dy : 50;
      F.draw(st, {kv(x, y, 0, 0), kv(x + 64, y, 64, 0), kv(x + 64, y + 64, 64, 64), kv(x, y, 0, 0),
                  kv(x + 64, y + 64, 64, 64), kv(x, y + 64, 0, 64)});
      statics(2);
      if (frame == 1) build(1);
    }
    ASSERT_TRUE(build(2, c.t));
    const std::vector<KitDraw> d = g_kit.into(out_target());
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0].state.sc_x1, c.want);
    EXPECT_EQ(d[0].state.sc_y2, c.want_bottom);
  }
}

// Target 4 cleared, then two 48 x 48 quads drawn into it 20 apart from x,
// showing images 11 and 12 (each shifted by image_shift).
void draw_two_quads_into_target4(float x, u32 image_shift) {
  const Frame into4{4};
  DrawState clear = kit_state(4, 0);
  clear.clear = 0x100;
  into4.draw(clear, {kv(0, 0), kv(64, 0), kv(64, 64), kv(0, 0), kv(64, 64), kv(0, 64)}, 0, true);
  interp_count_draw(4);
  for (u32 tex : {11u, 12u}) {
    const float at = x + 20.0f * (float)(tex - 11);
    into4.draw(kit_state(4, tex + image_shift),
               {kv(at, 8, 0, 0), kv(at + 48, 8, 48, 0), kv(at + 48, 56, 48, 48), kv(at, 8, 0, 0),
                kv(at + 48, 56, 48, 48), kv(at, 56, 0, 48)},
               0, true);
    interp_count_draw(4);
  }
}

// A sprite samples target 4, drawn in the same frame: the intermediate samples
// target 4 redone at its fraction. With HM_INTERP_RTT_CACHE_ALL a further
// intermediate of the same real frame reuses that redone target; without it
// the target is redone again.
TEST_F(Pairing, RedoneTargetIsReusedAtAFurtherFraction) {
  for (bool cache_all : {true, false}) {
    SCOPED_TRACE(cache_all);
    set_env("HM_INTERP_RTT_CACHE_ALL", cache_all ? "1" : nullptr);
    interp_switches_reload();
    kit_start();
    for (int frame = 1; frame <= 2; frame++) {
      const float x = frame == 2 ? 8 : 0;
      draw_two_quads_into_target4(x, 0);
      statics(2);
      F.draw(kit_state(0, 4 | kTexIsTarget, 64, 64),
             {kv(300, 50, 0, 0), kv(364, 50, 64, 0), kv(364, 114, 64, 64), kv(300, 50, 0, 0), kv(364, 114, 64, 64),
              kv(300, 114, 0, 64)});
      if (frame == 1) build(1);
    }
    ASSERT_TRUE(build(2, 0.25f));
    auto redo_draws = [] {
      int n = 0;
      for (const KitDraw& d : g_kit.draws) n += d.state.target != out_target();
      return n;
    };
    const std::vector<KitDraw> first = g_kit.into(out_target());
    ASSERT_EQ(first.size(), 3u);
    const u32 redone = first[2].state.tex;
    EXPECT_GT(redo_draws(), 0) << "redone for the first intermediate";
    g_kit.draws.clear();
    ASSERT_TRUE(interp_render_at(0.75f, 1));
    EXPECT_EQ(redo_draws() > 0, !cache_all);
    if (cache_all) {
      EXPECT_EQ(g_kit.into(out_target()).at(2).state.tex, redone) << "the same redone target";
    }
  }
  set_env("HM_INTERP_RTT_CACHE_ALL", nullptr);
  interp_switches_reload();
}

// Two sprites sample target 4 in one frame (one copy for both): the
// intermediate redoes target 4 once for the two. A redo that fails (the game
// drew other images into target 4, so its two recordings do not pair) is not
// tried again for the second sprite, which samples the frozen copy too.
TEST_F(Pairing, ATargetSampledTwiceIsRedoneOnce) {
  for (bool same_images : {true, false}) {
    SCOPED_TRACE(same_images);
    kit_start();
    for (int frame = 1; frame <= 2; frame++) {
      const float x = frame == 2 ? 8 : 0;
      draw_two_quads_into_target4(x, frame == 2 && !same_images ? 10 : 0);
      statics(2);
      for (float left : {300.0f, 380.0f}) {
        const float l = left + (frame == 2 ? 4.0f : 0.0f);
        F.draw(kit_state(0, 4 | kTexIsTarget, 64, 64),
               {kv(l, 50, 0, 0), kv(l + 64, 50, 64, 0), kv(l + 64, 114, 64, 64), kv(l, 50, 0, 0),
                kv(l + 64, 114, 64, 64), kv(l, 114, 0, 64)});
      }
      if (frame == 1) build(1);
    }
    const u32 frozen = interp_find_rec(0)->draws.at(2).ds.tex;
    ASSERT_TRUE(build(2));
    ASSERT_EQ(g_redo_targets.size(), 1u) << "one temporary target for both sprites";
    const u32 redone = (u32)g_redo_targets[0].target | kTexIsTarget;
    const std::vector<KitDraw> d = g_kit.into(out_target());
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[2].state.tex, same_images ? redone : frozen);
    EXPECT_EQ(d[3].state.tex, d[2].state.tex);
  }
}

// Two triangles of a mesh swap images, so their partners are searched (one
// after, one before). A further intermediate of the same frame pair takes the
// partners from the pair cache (no cost is known then, printed as 1e30) and
// still places them at its own fraction; the next frame pair searches again.
TEST_F(Pairing, PairCacheServesAFurtherFractionOfTheSameFrames) {
  auto swapped = [](int i) { return i == 5 ? 6 : i == 6 ? 5 : i; };
  auto dumped = [](u64 frame, const std::function<void()>& run) {
    set_env("HM_INTERP_DUMP", std::to_string(frame).c_str());
    interp_switches_reload();
    const std::string log = capture_stderr(run);
    set_env("HM_INTERP_DUMP", nullptr);
    interp_switches_reload();
    return log;
  };
  const std::string searched = "[idump2] cur 0 tri 5: E=(6.0,0.0) par 2 custo 24.0 (b0 46.0,0.0)";
  const std::string cached = "[idump2] cur 0 tri 5: E=(6.0,0.0) par 2 custo 1000000015047466219876688855040.0";
  image_mesh(0, same_image);
  statics(2);
  build(1);
  image_mesh(6, swapped);
  statics(2);
  std::string log = dumped(2, [] { ASSERT_TRUE(build(2, 0.25f)); });
  EXPECT_NE(log.find(searched), std::string::npos) << log;
  EXPECT_EQ(middle_of(0).at(5 * 3).x, 47.5f) << "old triangle 6 at 48, a quarter of the way to 46";
  g_kit.draws.clear();
  log = dumped(2, [] { ASSERT_TRUE(interp_render_at(0.75f, 1)); });
  EXPECT_NE(log.find(cached), std::string::npos) << log;
  EXPECT_EQ(middle_of(0).at(5 * 3).x, 46.5f);
  EXPECT_EQ(middle_of(0).at(6 * 3).x, 40 + 0.75f * 14) << "old triangle 5 at 40, new triangle 6 at 54";
  image_mesh(12, same_image);
  statics(2);
  log = dumped(3, [] { ASSERT_TRUE(build(3, 0.25f)); });
  EXPECT_NE(log.find("[idump2] cur 0 tri 5: E=(6.0,0.0) par 2 custo 24.0 (b0 52.0,0.0)"), std::string::npos) << log;
}

// With a bad fit (one triangle moving unlike the rest), a triangle moves only
// when its displacement is at most 2 x its longest edge + 6: here 22.97.
TEST_F(Pairing, BadFitTriangleMovesWithinTwiceItsEdgePlusSix) {
  for (float jump : {22.0f, 24.0f}) {
    SCOPED_TRACE(jump);
    kit_start();
    const std::vector<GpuVertex> m = middle_of_two_frames([jump](int frame) {
      std::vector<GpuVertex> v;
      for (int i = 0; i < 10; i++) {
        const float moved = frame == 1 ? 0 : i == 5 ? jump : 6;
        const float x = 30.0f * (float)i + moved, u = 10.0f * (float)i;
        v.push_back(kv(x, 0, u, 0, 3000, 0.5f));
        v.push_back(kv(x + 6, 0, u + 5, 0, 3000, 0.5f));
        v.push_back(kv(x, 6, u, 5, 3000, 0.5f));
      }
      F.draw(kit_state(0), v);
    });
    EXPECT_EQ(m.at(5 * 3).x, jump <= 22.97f ? 150 + jump / 2 : 150 + jump);
    EXPECT_EQ(m.at(4 * 3).x, 123) << "the others move half way";
  }
}


// A vertex two triangles of a 3D mesh share stays one vertex half way, even
// when the two came from different places: the first triangle places it for
// both (else the mesh cracks open there).
TEST_F(Pairing, ASharedMeshVertexStaysJoinedHalfWay) {
  const std::vector<GpuVertex> m = middle_of_two_frames([](int frame) {
    std::vector<GpuVertex> v;
    for (int i = 0; i < 10; i++) {
      const float moved = frame == 1 ? 0 : 6, u = 10.0f * (float)i;
      // Triangle 5 hangs below triangle 4, its first vertex on 4's last; in
      // the old frame it sat 4 pixels lower, apart from triangle 4.
      const float x = i == 5 ? 120 + moved : 30.0f * (float)i + moved;
      const float y = i == 5 ? (frame == 1 ? 10.0f : 6.0f) : 0.0f;
      v.push_back(kv(x, y, u, 0, 3000, 0.5f));
      v.push_back(kv(x + 6, y, u + 5, 0, 3000, 0.5f));
      v.push_back(kv(x, y + 6, u, 5, 3000, 0.5f));
    }
    F.draw(kit_state(0), v);
  });
  ASSERT_GE(m.size(), 30u);
  const GpuVertex &last_of_4 = m[4 * 3 + 2], &first_of_5 = m[5 * 3];
  EXPECT_EQ(last_of_4.x, 123);
  EXPECT_EQ(last_of_4.y, 6);
  EXPECT_EQ(first_of_5.x, last_of_4.x);
  EXPECT_EQ(first_of_5.y, last_of_4.y) << "the shared vertex split vertically";
  EXPECT_EQ(first_of_5.z, last_of_4.z);
  EXPECT_EQ(m[5 * 3 + 1].y, 8) << "the triangle's other vertices move half way";
}

// A textured 2D sprite drawn as two 32 x 32 quads side by side in one draw.
void two_quad_sprite(float x, float y, u32 colour) {
  std::vector<GpuVertex> v;
  for (float left : {x, x + 32}) {
    const float u = left - x;
    v.insert(v.end(), {kv(left, y, u, 0, 0, 1, colour), kv(left + 32, y, u + 32, 0, 0, 1, colour),
                       kv(left + 32, y + 32, u + 32, 32, 0, 1, colour), kv(left, y, u, 0, 0, 1, colour),
                       kv(left + 32, y + 32, u + 32, 32, 0, 1, colour), kv(left, y + 32, u, 32, 0, 1, colour)});
  }
  F.draw(kit_state(0, 12), v);
}

// A 64x64 quad that clears the colour it covers.
void clearing_quad(float x) {
  DrawState s = kit_state(0, 0);
  s.clear = 0x100;
  F.draw(s, {kv(x, 0), kv(x + 64, 0), kv(x + 64, 64), kv(x, 0), kv(x + 64, 64), kv(x, 64)});
}

TEST_F(Pairing, PlacementAtAHalfAndAQuarter) {
  for (float t : {0.5f, 0.25f}) {
    SCOPED_TRACE(t);
    kit_start();
    F.quad(100, 50, 64, 64, 7, 0, 0, 0, 1, 0xFF808080);
    F.quad(300, 50, 64, 64, 0, 0, 0, 0, 1, 0xFF0000FF);
    two_quad_sprite(100, 150, 0xFF808080);
    F.quad(200, 150, 32, 32, 13, 0, 0, 500, 0.5f, 0xFF808080);
    clearing_quad(300);
    statics(2);
    build(1);
    F.quad(140, 50, 64, 64);
    F.quad(340, 50, 64, 64, 0, 0, 0, 0, 1, 0xFF00FF00);
    two_quad_sprite(140, 150, 0xFFFFFFFF);
    F.quad(204, 150, 32, 32, 13, 0, 0, 500, 0.5f, 0xFFFFFFFF);
    clearing_quad(310);
    statics(2);
    ASSERT_TRUE(build(2, t));
    const std::vector<GpuVertex> a = middle_of(0), b = middle_of(1);
    EXPECT_EQ(a.at(0).x, t == 0.5f ? 120 : 110);
    EXPECT_EQ(a.at(2).x, t == 0.5f ? 184 : 174);
    EXPECT_EQ(a.at(2).y, 114);
    EXPECT_EQ(b.at(0).x, t == 0.5f ? 320 : 310);
    // Per byte: the mean rounded down at a half; else (old x 192 + new x 64) >> 8.
    EXPECT_EQ(b.at(0).color, t == 0.5f ? 0xFF007F7Fu : 0xFF003FBFu);
    EXPECT_EQ(a.at(0).color, 0xFFFFFFFFu) << "a textured 2D sprite keeps its new colour";
    const std::vector<GpuVertex> c = middle_of(2);
    ASSERT_EQ(c.size(), 12u);
    EXPECT_EQ(c[6].x, t == 0.5f ? 152 : 142);
    EXPECT_EQ(c[6].color, 0xFFFFFFFFu) << "so does one drawn as two quads";
    EXPECT_EQ(middle_of(3).at(0).color, t == 0.5f ? 0xFFBFBFBFu : 0xFF9F9F9Fu) << "a 3D sprite blends";
    EXPECT_EQ(middle_of(4).at(0).x, 310) << "a clearing draw stays where it is";
  }
}

// Three triangles of a 3D mesh, textured and untextured, moved 2 across; their
// texture coordinates moved by du, dv. The textured one shows another image
// beyond 2 texels either way; an untextured draw's coordinates mean nothing
// unless HM_INTERP_NOFLATUV (then they count for every draw).
TEST_F(Pairing, AnotherImageIsNoPartnerForATexturedDrawOnly) {
  auto mesh = [](float x, u32 tex, float du, float dv) {
    std::vector<GpuVertex> v;
    for (int i = 0; i < 3; i++) {
      const float left = x + 10.0f * (float)i, u = 8.0f * (float)i + du;
      v.insert(v.end(), {kv(left, 100, u, dv, 3000, 0.5f), kv(left + 8, 100, u + 8, dv, 3000, 0.5f),
                         kv(left, 108, u, 8 + dv, 3000, 0.5f)});
    }
    F.draw(kit_state(0, tex), v);
  };
  const struct {
    float du, dv;
    bool noflatuv;
    std::vector<int> partners;
  } cases[] = {{10, 0, false, {-1, 1, 2, 3}}, {10, 0, true, {-1, -1, 2, 3}}, {2, 0, false, {0, 1, 2, 3}},
               {2.5f, 0, false, {-1, 1, 2, 3}}, {0, 2, false, {0, 1, 2, 3}},  {0, 2.5f, false, {-1, 1, 2, 3}},
               {2, 2, true, {0, 1, 2, 3}},     {0, 2.5f, true, {-1, -1, 2, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "uv moved " << c.du << "," << c.dv << " noflatuv " << c.noflatuv);
    set_env("HM_INTERP_NOFLATUV", c.noflatuv ? "1" : nullptr);
    kit_start();
    mesh(100, 7, 0, 0);
    mesh(300, 0, 0, 0);
    statics(2);
    build(1);
    mesh(102, 7, c.du, c.dv);
    mesh(302, 0, c.du, c.dv);
    statics(2);
    EXPECT_EQ(partners_of_build(2), c.partners);
  }
  set_env("HM_INTERP_NOFLATUV", nullptr);
  interp_switches_reload();
}

// A draw whose state changed is no partner, the texture size included (the
// same texture id given another width or height); target and scissor are no
// part of the comparison. The quad moved 4 across: half way when paired.
TEST_F(Pairing, ADrawWhoseStateChangedIsNoPartner) {
  const struct {
    const char* name;
    std::function<void(DrawState&)> change;
    int partner;
  } cases[] = {
      {"unchanged", [](DrawState&) {}, 0},
      {"another scissor", [](DrawState& s) { s.sc_x2 = 300; }, 0},
      {"texture twice as wide", [](DrawState& s) { s.tex_w = 128; }, -1},
      {"texture twice as high", [](DrawState& s) { s.tex_h = 128; }, -1},
      {"blending on", [](DrawState& s) { s.blend = 1; }, -1},
      {"another texture function", [](DrawState& s) { s.tfunc = 3; }, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit_start();
    for (int frame = 1; frame <= 2; frame++) {
      DrawState st = kit_state(0);
      if (frame == 2) c.change(st);
      const float x = frame == 2 ? 104 : 100;
      F.draw(st, {kv(x, 50, 0, 0), kv(x + 64, 50, 64, 0), kv(x + 64, 114, 64, 64), kv(x, 50, 0, 0),
                  kv(x + 64, 114, 64, 64), kv(x, 114, 0, 64)});
      statics(2);
      if (frame == 1) build(1);
    }
    EXPECT_EQ(partners_of_build(2).at(0), c.partner);
    EXPECT_EQ(middle_of(0).at(0).x, c.partner == 0 ? 102 : 104);
  }
}

TEST_F(Pairing, ATriangleWhoseFacingFlipsIsDrawnWhereItsMiddleFaces) {
  // Cull word 1 shows negative areas. Both triangles face the viewer in the
  // old frame and away in the new one; half way the first still faces it,
  // the second already faces away.
  auto tri = [](float x, u32 tex, float y_ab, float y_c) {
    F.draw(kit_state(0, tex), {kv(x, y_ab, 0, 0, 3000, 0.5f), kv(x + 60, y_ab, 8, 0, 3000, 0.5f),
                               kv(x, y_c, 0, 8, 3000, 0.5f)},
           1);
  };
  tri(100, 7, 160, 100);
  tri(300, 8, 160, 100);
  statics(2);
  build(1);
  tri(100, 7, 130, 150);
  tri(300, 8, 100, 180);
  statics(2);
  ASSERT_TRUE(build(2));
  const std::vector<GpuVertex> a = middle_of(0), b = middle_of(1);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[1].x, 160) << "still facing the viewer: drawn whole";
  EXPECT_EQ(a[2].y, 125);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[1].x, b[0].x) << "facing away half way: collapsed";
  EXPECT_EQ(b[2].y, b[0].y);
}

TEST_F(Pairing, ATriangleWhoseMatchLiesThirteenAwayStaysPut) {
  const std::vector<GpuVertex> m = middle_of_two_frames([](int frame) {
    if (frame == 1) image_mesh(0, same_image);
    else image_mesh(6, [](int i) { return i == 5 ? 18 : i; });
  });
  EXPECT_EQ(m.at(5 * 3).x, 6 + 8 * 5) << "left at its new place";
  EXPECT_EQ(m.at(4 * 3).x, 3 + 8 * 4) << "its neighbours move half way";
  // Two triangles drawn in swapped order, both moved 6 across: 12 apart each
  // finds the other (after and before it) and moves half way; 13 apart
  // neither is found, both stay at their new places.
  for (int apart : {12, 13}) {
    SCOPED_TRACE(apart);
    kit_start();
    const int far = 5 + apart;
    auto order = [far](int i) { return i == 5 ? far : i == far ? 5 : i; };
    const std::vector<GpuVertex> s = middle_of_two_frames([&order](int frame) {
      if (frame == 1) image_mesh(0, same_image);
      else image_mesh(6, order, true);
    });
    const float step = apart <= 12 ? 3 : 6;
    EXPECT_EQ(s.at(5 * 3).x, 8.0f * (float)(far % 10) + step) << "triangle 5 came from old triangle far";
    EXPECT_EQ(s.at(5 * 3).y, 30.0f * (float)(far / 10));
    EXPECT_EQ(s.at((size_t)far * 3).x, 8 * 5 + step) << "triangle far came from old triangle 5";
    EXPECT_EQ(s.at(4 * 3).x, 3 + 8 * 4);
  }
}

// A draw still the frame before may jump 20 pixels when flat, 36 when 3D;
// beyond that, with no pan agreeing, it stays at its new place.
TEST_F(Pairing, ADrawAtRestThatJumpsStaysPut) {
  const struct {
    float z, q, jump, middle;
  } cases[] = {{0, 1, 30, 130}, {0, 1, 18, 109}, {3000, 0.5f, 30, 115}, {3000, 0.5f, 40, 140}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.z);
    SCOPED_TRACE(c.jump);
    kit_start();
    auto frame = [&c](float x, float other) {
      F.quad(x, 50, 64, 64, 7, 0, 0, c.z, c.q);
      F.quad(other, 150, 64, 64, 8);
      statics(2);
    };
    frame(100, 200);
    build(1);
    frame(100, 204);
    ASSERT_TRUE(build(2));
    frame(100 + c.jump, 208);
    ASSERT_TRUE(build(3));
    EXPECT_EQ(middle_of(0).at(0).x, c.middle);
    EXPECT_EQ(middle_of(1).at(0).x, 206) << "the steady one moves";
  }
}

// Nine far sprites stand still, then pan 40 across together; a 3D draw that
// stood still too jumps with them, off the pan by some pixels across or down.
// It moves half way only within 1.5 pixels of the pan when near (depth under
// 1000), within 16 when far; else it stays at its new place.
TEST_F(Pairing, ADrawAtRestJumpsWithAValidPanWithinItsTolerance) {
  const struct {
    const char* name;
    float z, off_x, off_y;
    bool moves;
  } cases[] = {
      {"near, 1.5 across", 500, 1.5f, 0, true},  {"near, 2 across", 500, 2, 0, false},
      {"near, 1.5 down", 500, 0, 1.5f, true},    {"near, 2 down", 500, 0, 2, false},
      {"far, 16 across", 2000, 16, 0, true},     {"far, 17 across", 2000, 17, 0, false},
      {"far, 16 down", 2000, 0, 16, true},       {"far, 17 down", 2000, 0, 17, false},
      {"depth 1000, 16 across", 1000, 16, 0, true}, {"depth 999, 2 across", 999, 2, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit_start();
    for (int frame = 1; frame <= 3; frame++) {
      const float pan = frame == 3 ? 40.0f : 0.0f;
      for (int i = 0; i < 9; i++) F.quad(40.0f * (float)i + pan, 0, 32, 32, 100 + (u32)i, 0, 0, 3000, 0.5f);
      const float dx = frame == 3 ? pan + c.off_x : 0, dy = frame == 3 ? c.off_y : 0;
      F.quad(100 + dx, 150 + dy, 32, 32, 7, 0, 0, c.z, 0.5f);
      F.quad(200 + 4.0f * (float)frame, 220, 64, 64, 8);  // keeps frame 2 from being a stopped frame
      build((u64)frame);
    }
    const GpuVertex m = middle_of(9).at(0);
    EXPECT_EQ(m.x, c.moves ? 100 + (40 + c.off_x) / 2 : 140 + c.off_x);
    EXPECT_EQ(m.y, c.moves ? 150 + c.off_y / 2 : 150 + c.off_y);
    EXPECT_EQ(middle_of(0).at(0).x, 20) << "the pan's own sprites move half way";
  }
}

TEST_F(Pairing, AMoveBeyondTheLargestDisplacementStaysPutAcrossOrDown) {
  // HM_INTERP_MAX is 96 pixels at scale 1, in either direction.
  struct Case {
    float dx, dy;
    bool moves;
  };
  for (const Case c : {Case{90, 0, true}, Case{0, 90, true}, Case{150, 0, false}, Case{0, 150, false}}) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    kit_start();
    const std::vector<GpuVertex> m = middle_of_two_frames([c](int frame) {
      const float x = frame == 1 ? 100 : 100 + c.dx, y = frame == 1 ? 20 : 20 + c.dy;
      F.quad(x, y, 64, 64);
    });
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.at(0).x, c.moves ? 100 + c.dx / 2 : 100 + c.dx);
    EXPECT_EQ(m.at(0).y, c.moves ? 20 + c.dy / 2 : 20 + c.dy);
  }
}

TEST_F(Pairing, AVertexSharedInTheNewFrameStaysJoined) {
  // Three triangles of a 3D mesh moved 4 to the right; the second one's first
  // vertex came from 2 lower than the first one's second vertex and now sits
  // on it. Half way both are where the first triangle put it: no crack.
  const std::vector<GpuVertex> m = middle_of_two_frames([](int frame) {
    const float dx = frame == 1 ? 0 : 4;
    const float shared_y = frame == 1 ? 2 : 0;
    std::vector<GpuVertex> v;
    auto tri = [&](int i, float x0, float y0, float x1, float y1, float x2, float y2) {
      const float u = 10.0f * (float)i;
      v.insert(v.end(), {kv(x0, y0, u, 0, 3000, 0.5f), kv(x1, y1, u + 5, 0, 3000, 0.5f),
                         kv(x2, y2, u, 5, 3000, 0.5f)});
    };
    tri(0, dx, 0, 10 + dx, 0, dx, 10);
    tri(1, 10 + dx, shared_y, 20 + dx, 0, 20 + dx, 10);
    tri(2, 30 + dx, 0, 40 + dx, 0, 30 + dx, 10);
    F.draw(kit_state(0), v);
  });
  ASSERT_EQ(m.size(), 9u);
  EXPECT_EQ(m[1].x, 12);
  EXPECT_EQ(m[1].y, 0);
  EXPECT_EQ(m[3].x, m[1].x) << "joined to the first triangle's vertex";
  EXPECT_EQ(m[3].y, m[1].y);
  EXPECT_EQ(m[4].x, 22) << "the rest of the second triangle moves half way";
}

TEST_F(Pairing, AScrollLayerThatWrapsGoesHalfAStepAhead) {
  const float xs[] = {0, -4, -8, 96};
  for (int f = 0; f < 4; f++) {
    F.quad(xs[f], 0, 200, 64);
    statics(2);
    build((u64)f + 1);
  }
  EXPECT_EQ(middle_of(0).at(0).x, -10) << "old place plus half the previous step";
  EXPECT_EQ(g_interp_stats.tris_loop, 2u);
}

// A layer stepping back `step` pixels a frame that then jumps forward is
// taken for a wrapped scroll layer only when the jump exceeds 4 + 4 x step;
// a jump of exactly that moves half way like any steady draw.
TEST_F(Pairing, AScrollLoopNeedsAJumpBeyondFourPlusFourSteps) {
  const struct {
    float step, jump;
    bool loop;
  } cases[] = {{4, 20, false}, {4, 21, true}, {2, 12, false}, {2, 13, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " jump " << c.jump);
    kit_start();
    const float xs[] = {0, -c.step, -2 * c.step, -2 * c.step + c.jump};
    for (int f = 0; f < 4; f++) {
      F.quad(xs[f], 0, 200, 64);
      statics(2);
      build((u64)f + 1);
    }
    EXPECT_EQ(middle_of(0).at(0).x, c.loop ? xs[2] - c.step / 2 : xs[2] + c.jump / 2);
    EXPECT_EQ(g_interp_stats.tris_loop, c.loop ? 2u : 0u);
  }
}

TEST_F(Pairing, AffineFitAndItsRefit) {
  std::vector<float> pts;
  auto add = [&](float x, float y, float X, float Y) { pts.insert(pts.end(), {x, y, X, Y}); };
  // x' = 2x + 1, y' = y - 3 on six points.
  for (float p : {0.0f, 10.0f, 20.0f}) {
    add(p, 0, 2 * p + 1, -3);
    add(p, 10, 2 * p + 1, 7);
  }
  float f[6];
  ASSERT_TRUE(interp_fit_affine(pts, f));
  EXPECT_NEAR(f[0], 2, 1e-4);
  EXPECT_NEAR(f[2], 1, 1e-3);
  EXPECT_NEAR(f[4], 1, 1e-4);
  EXPECT_NEAR(f[5], -3, 1e-3);
  std::vector<float> five(pts.begin(), pts.begin() + 20);
  EXPECT_FALSE(interp_fit_affine(five, f)) << "fewer than six points";
  // Among seven, one far outlier: the refit drops it and recovers the map.
  add(10, 5, 321, 2);
  ASSERT_TRUE(interp_fit_affine(pts, f));
  EXPECT_NEAR(f[0], 2, 1e-3);
  EXPECT_NEAR(f[2], 1, 1e-2);
  // Six points, one an outlier: the first fit succeeds, the refit keeps five and fails.
  pts.clear();
  for (float x : {0.0f, 20.0f})
    for (float y : {0.0f, 20.0f}) add(x, y, 2 * x + 1, y - 3);
  add(10, 10, 321, 7);
  add(10, 0, 21, -3);
  EXPECT_FALSE(interp_fit_affine(pts, f));
}

TEST_F(Pairing, CulledTrianglesCollapse) {
  // Cull word 1 drops positive areas. Triangle 0 is culled in both frames,
  // triangles 1 and 2 are drawn in both.
  auto mesh = [](float dx) {
    F.draw(kit_state(0), {kv(dx, 0, 0, 0, 3000, 0.5f), kv(dx + 20, 0, 1, 0, 3000, 0.5f), kv(dx, 20, 2, 0, 3000, 0.5f),
                          kv(dx, 40, 3, 0, 3000, 0.5f), kv(dx, 60, 4, 0, 3000, 0.5f), kv(dx + 20, 40, 5, 0, 3000, 0.5f),
                          kv(dx, 70, 6, 0, 3000, 0.5f), kv(dx, 90, 7, 0, 3000, 0.5f), kv(dx + 20, 70, 8, 0, 3000, 0.5f)},
           1);
  };
  mesh(0);
  statics(2);
  build(1);
  mesh(4);
  statics(2);
  ASSERT_TRUE(build(2));
  const std::vector<GpuVertex> m = middle_of(0);
  EXPECT_EQ(m.at(1).x, m.at(0).x);
  EXPECT_EQ(m.at(2).y, m.at(0).y);
  EXPECT_EQ(m.at(0).x, 2);
  EXPECT_EQ(m.at(5).x, 22) << "a visible triangle stays whole";
}

}  // namespace
