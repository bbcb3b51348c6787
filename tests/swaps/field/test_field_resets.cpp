// The resets of the field records: each zeroes exactly its record (locations
// and sizes as the module's data table gives them), touches nothing else, then
// makes its further calls in order.
#include "field_game.h"

namespace {

using namespace fieldtest;

// The module's data areas the resets live in, filled before each run.
constexpr u32 kImageArea = 0x41000, kImageAreaSize = 0x7000;
constexpr u32 kDataArea = 0x7CE000, kDataAreaSize = 0x6000;

struct Reset {
  const char* name;
  u32 location, size;
  std::vector<u32> then;
};

const Reset kResetTable[] = {
    {"libfield.ResetFieldState", 0x7CE668, 24, {}},
    {"libfield.ResetBeacons", 0x7CE680, 1552, {}},
    {"libfield.ResetMenuState", 0x7CED8C, 640, {}},
    {"libfield.ResetHud", 0x7CF00C, 512, {}},
    {"libfield.ResetDialog", 0x7CF38C, 340, {}},
    {"libfield.ResetCameraShake", 0x7CF540, 128, {}},
    {"libfield.ResetWorldMap", 0x7CF5C0, 788, {}},
    {"libfield.ResetFollower", 0x7CF8E0, 176, {}},
    {"libfield.ResetEffects", 0x7CF9E0, 10432, {}},
    {"libfield.ResetPanel", 0x7D29D0, 416, {}},
    {"libfield.ResetPanelData", 0x7D2B70, 3072, {}},
    {"libfield.ResetBanner", 0x7D3770, 152, {}},
    {"libfield.ResetScreenFade", 0x7D3CC0, 24, {}},
    {"libfield.ResetShadowOffset", 0x41BC0, 32, {0x237FC}},
    {"libfield.ResetScreens", 0x7CECD4, 184, {0xE8E8, 0x22B00, 0x6C74, 0x182E4, 0xDBB8}},
    {"libfield.ResetWalkers", 0x42010, 20512, {}},
    {"libfield.ResetPlayer", 0x47030, 192, {}},
};

TEST(FieldResets, EachZeroesExactlyItsRecordThenMakesItsCalls) {
  for (const Reset& reset : kResetTable) {
    for (u32 base : kit::kBases) {
      SCOPED_TRACE(std::string(reset.name) + " at " + std::to_string(base));
      FieldGame g(base);
      std::vector<kit::Expected> want;
      for (u32 o : reset.then) {
        g.at(o).returns(0x100 + o);
        want.push_back({off(o), {}, {}});
      }
      g.load();
      fill_pattern(g.mod(kImageArea), kImageAreaSize);
      fill_pattern(g.mod(kDataArea), kDataAreaSize);
      const kit::Result r = g.run(reset.name);
      EXPECT_EQ(r.changed, (Ranges{{g.mod(reset.location), reset.size}}));
      for (u32 i = 0; i < reset.size; i += 4) ASSERT_EQ(guest_read32(g.mod(reset.location) + i), 0u);
      EXPECT_EQ(g.calls_differ(want), Lines{});
      // Without further calls v0 stays; with them it is the last call's.
      EXPECT_EQ(r.v0, reset.then.empty() ? kit::kV0Sentinel : 0x100 + reset.then.back());
    }
  }
}

// The further resets go through the game's call path: those replaced run as
// their replacements, the rest as the game's code.
TEST(FieldResets, FurtherResetsThatAreReplacedRunAsTheirReplacements) {
  FieldGame g;
  for (u32 o : {0xE8E8u, 0x22B00u, 0x6C74u, 0x182E4u, 0xDBB8u, 0x237FCu}) g.at(o);
  g.load();
  g.k.chain(g.m, {0xE8E8, 0x22B00, 0x182E4, 0xDBB8, 0x237FC});
  fill_pattern(g.mod(kImageArea), kImageAreaSize);
  fill_pattern(g.mod(kDataArea), kDataAreaSize);
  const kit::Result screens = g.run("libfield.ResetScreens");
  EXPECT_EQ(g.calls_differ({{off(0x6C74), {}, {}}}), Lines{});  // the player's reset is not replaced here
  EXPECT_EQ(screens.changed, (Ranges{{g.rec<FieldFlow>(), 184 + 640 + 512},  // flow, menu state, HUD
                                     {g.rec<FieldFollower>(), 176},
                                     {g.rec<FieldPanel>(), 416}}));
  const kit::Result shadow = g.run("libfield.ResetShadowOffset");
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(shadow.changed, (Ranges{{g.rec<FieldShadowOffset>(), 32}, {g.rec<FieldPanelData>(), 3072}}));
}

}  // namespace
