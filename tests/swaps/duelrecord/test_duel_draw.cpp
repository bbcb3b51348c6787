// The duel drawing module's side queries with the kit: each asks the game's
// function for the side's record with its two low address bits cleared; the
// neutral turn code is 2 only for the game's 2.
#include "swaps/module_game.h"

namespace {

using namespace swaptest;

TEST(DuelDraw, SideQueriesTakeTheSideRecordAligned) {
  struct Case {
    const char* swap;
    u32 nid;
  };
  const Case cases[] = {{"libduel_draw.GetSideWord14", 0x5150628D}, {"libduel_draw.GetSideWord1C", 0xC16BC388},
                        {"libduel_draw.IsSideActing", 0xDD6E593F}, {"libduel_draw.IsSideTargetAllowed", 0x331C6B94}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.swap);
    ModuleGame g("libduel_draw", 0x08C00000, 0x70000);
    g.import(c.nid).returns(0x4321);
    g.load();
    guest_write32(0x09E6B6A8, 0x09A00003);
    guest_write32(0x09E6B6AC, 0x09A00106);
    for (u32 side : {0u, 1u}) {
      const kit::Result r = g.run(c.swap, {side});
      EXPECT_EQ(r.v0, 0x4321u);
      EXPECT_EQ(g.calls_differ({{nid(c.nid), {side ? 0x09A00104u : 0x09A00000u}, {}}}), Lines{});
    }
  }
  for (u32 answer : {0u, 1u, 2u, 3u}) {
    ModuleGame g("libduel_draw", 0x08C00000, 0x70000);
    g.import(0x488D2E16).returns(answer);
    g.load();
    EXPECT_EQ(g.run("libduel_draw.GetNeutralTurnCode").v0, answer == 2 ? 2u : 0u);
  }
}

}  // namespace
