// The intermediate-frame driver: which frames are built on, the stopped frame,
// the kept pair at a quarter, the output slots and the ring, the statistics
// and the picture dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "host/interp_driver.h"
#include "interp/interp_kit.h"
#include "support/capture_stderr.h"

namespace {

// All of F's draws are recorded into target 0, the screen that build pairs.
const Frame F;

// A quad that moves with x and a fixed 16-pixel quad with texture 9; equal x gives two identical
// frames.
void scene(float x) {
  F.quad(x, 50, 64, 64);
  F.quad(300, 50, 16, 16, 9);
}

// Always builds on target 0 and passes true for the flag that the refused-quarter case passes
// false.
bool build(u64 frame, float t = 0.5f, int scale = 1) {
  return interp_build_middle_frame(0, frame, true, scale, t);
}

// kit_start in both SetUp and TearDown keeps recorded draws, slots and statistics from leaking
// between tests.
struct Driver : ::testing::Test {
  void SetUp() override { kit_start(); }
  void TearDown() override { kit_start(); }
};

// With fps_mode 0 the pair is refused, the build returns false and drops the kept frame and the
// records; the gap still reads 2, the usual gap at 30 frames per second.
TEST_F(Driver, ThirtyFramesPerSecondBuildsNothingAndResets) {
  scene(100);
  build(1);
  scene(104);
  EXPECT_TRUE(interp_can_pair(0, 2, true));
  g_gfx.fps_mode = 0;
  EXPECT_FALSE(interp_can_pair(0, 2, true));
  EXPECT_TRUE(interp_defer_tex_free(0) == false);
  EXPECT_FALSE(build(2));
  EXPECT_FALSE(g_kept_valid);
  EXPECT_TRUE(g_recs.empty());
  EXPECT_EQ(interp_last_gap(), 2u);
}

TEST_F(Driver, AFrameThreeAfterTheKeptOneIsKeptWithoutPairing) {
  scene(100);
  EXPECT_FALSE(build(1));
  scene(104);
  EXPECT_TRUE(interp_can_pair(0, 2, true));
  EXPECT_TRUE(interp_can_pair(0, 3, true)) << "two after the kept one: 30 frames per second";
  EXPECT_FALSE(interp_can_pair(0, 4, true));
  EXPECT_EQ(interp_frame_gap(4), 3u);
  EXPECT_FALSE(build(4));
  // Two frames were not interpolated: frame 1, which had nothing before it, and frame 4, three
  // after the kept one.
  EXPECT_EQ(g_interp_stats.not_interpolated, 2u);
  EXPECT_EQ(g_interp_stats.refused, 0u) << "never paired";
  EXPECT_EQ(interp_last_gap(), 3u);
  EXPECT_EQ(interp_frame_gap(2), 2u) << "a frame before the last one: the usual gap";
  scene(108);
  EXPECT_TRUE(interp_can_pair(0, 5, true));
  EXPECT_FALSE(interp_can_pair(0, 5, false));
  EXPECT_TRUE(build(5)) << "the gap-3 frame became the kept one";
  EXPECT_EQ(g_interp_stats.intermediates, 1u);
  const std::vector<std::string> want = {"hold1", "submit", "hold0"};
  // A built intermediate ends with the hold turned on, one submit and the hold turned off, in that
  // order.
  EXPECT_EQ(std::vector<std::string>(g_kit.calls.end() - 3, g_kit.calls.end()), want);
}

// Frames since the last real frame built on; 2, the usual gap at 30 frames
// per second, while there is none (before the first build, after a reset)
// or when the frame asked for lies before it.
TEST_F(Driver, TheFrameGapIsTwoUntilAFrameWasBuiltOn) {
  const struct {
    const char* name;
    std::vector<u64> built;
    bool reset;
    u64 frame, gap;
  } cases[] = {
      {"nothing built, frame 0", {}, false, 0, 2},
      {"nothing built, frame 1", {}, false, 1, 2},
      {"nothing built, frame 5", {}, false, 5, 2},
      {"frame 1 built, asked again", {1}, false, 1, 0},
      {"frame 1 built, frame 2", {1}, false, 2, 1},
      {"frame 1 built, frame 4", {1}, false, 4, 3},
      {"frame 5 built, frame 4", {5}, false, 4, 2},
      {"frames 1 and 2 built, then a reset", {1, 2}, true, 3, 2},
  };
  // Each case starts from kit_start; built frames draw the quad at 100 + 4 x frame so that
  // consecutive ones differ. For example, with frame 1 built, frame 4 gives a gap of 3, while
  // frame 4 after frame 5 lies before it and gives 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit_start();
    for (u64 fr : c.built) {
      scene(100.0f + 4 * (float)fr);
      build(fr);
    }
    if (c.reset) interp_reset_targets();
    EXPECT_EQ(interp_frame_gap(c.frame), c.gap);
    EXPECT_EQ(interp_driver_default().frame_gap(c.frame), c.gap) << "as the frame step asks it";
  }
}

// Target 0 is tainted before frame 1 is kept, so frame 2 is not paired at all, and refused stays 0
// because no pairing was attempted.
TEST_F(Driver, ATaintedKeptFrameIsNeverPaired) {
  scene(100);
  interp_taint_target(0);
  build(1);
  scene(104);
  EXPECT_FALSE(interp_can_pair(0, 2, true));
  EXPECT_FALSE(build(2));
  EXPECT_EQ(g_interp_stats.refused, 0u) << "no pairing tried";
  EXPECT_EQ(g_interp_stats.not_interpolated, 2u);
}

// scene(100) twice gives two identical frames: the build succeeds and counts one stopped frame,
// but no output target is drawn, and taking the middle target gives the real target 0 once and
// then -1.
TEST_F(Driver, AStoppedFrameShowsItsOwnTarget) {
  scene(100);
  build(1);
  scene(100);
  EXPECT_TRUE(build(2, 0.25f));
  EXPECT_TRUE(interp_has_own_target());
  EXPECT_EQ(g_interp_stats.stopped, 1u);
  EXPECT_EQ(g_out_slots[kActiveOut].target, -1) << "nothing drawn";
  EXPECT_EQ(interp_take_middle_target(), 0);
  EXPECT_EQ(interp_take_middle_target(), -1);
  EXPECT_TRUE(interp_render_at(0.5f, 1)) << "the real picture stands in again";
  EXPECT_EQ(interp_take_middle_target(), 0);
}

// HM_INTERP overrides the frame-rate setting either way; HM_INTERP_SEM_PARADO
// builds a stopped frame's intermediate instead of showing the real picture.
TEST_F(Driver, EnvironmentSwitchesTurnBuildingAndTheStoppedFrameOnOrOff) {
  // The variable is set before kit_start and cleared at the end of its own case. Draws in the
  // output target are expected only when an intermediate was built for frames that did not stop:
  // the scene's two quads.
  const struct {
    const char* name;
    const char* env;
    const char* value;
    int fps_mode;
    float second_x;
    bool built;
    u64 stopped;
  } cases[] = {
      {"HM_INTERP=0 at 60 frames per second", "HM_INTERP", "0", 1, 104, false, 0},
      {"HM_INTERP=1 at 30 frames per second", "HM_INTERP", "1", 0, 104, true, 0},
      {"a stopped frame", nullptr, nullptr, 1, 100, true, 1},
      {"a stopped frame with HM_INTERP_SEM_PARADO", "HM_INTERP_SEM_PARADO", "1", 1, 100, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.env) set_env(c.env, c.value);
    kit_start();
    g_gfx.fps_mode = c.fps_mode;
    scene(100);
    build(1);
    scene(c.second_x);
    EXPECT_EQ(build(2), c.built);
    EXPECT_EQ(g_interp_stats.intermediates, c.built ? 1u : 0u);
    EXPECT_EQ(g_interp_stats.stopped, c.stopped);
    EXPECT_EQ(interp_has_own_target(), c.stopped == 1);
    EXPECT_EQ(interp_driver_default().has_own_target(), c.stopped == 1) << "as the frame step asks it";
    const s32 out = g_out_slots[kActiveOut].target;
    EXPECT_EQ(out >= 0 ? g_kit.into(out).size() : 0u, c.built && c.stopped == 0 ? 2u : 0u) << "draws in the intermediate";
    if (c.env) set_env(c.env, nullptr);
  }
  kit_start();
}

// The scene is identical in both frames, but a draw that samples target 0 keeps the second from
// counting as stopped.
TEST_F(Driver, AFrameSamplingATargetIsNeverStopped) {
  const std::vector<GpuVertex> v = {kv(0, 0), kv(8, 0), kv(8, 8)};
  for (u64 frame = 1; frame <= 2; frame++) {
    scene(100);
    interp_record_draw(kit_state(0, kTexIsTarget | 0u, 32, 16), v.data(), 3, false, 0);  // its own target
    build(frame);
  }
  EXPECT_EQ(g_interp_stats.stopped, 0u) << "the sampled target may hold another picture";
}

TEST_F(Driver, AQuarterKeepsTheOlderFrameAndAHalfDoesNot) {
  scene(100);
  build(1);
  scene(140);
  ASSERT_TRUE(build(2, 0.25f));
  EXPECT_TRUE(g_older_valid);
  const s32 out = interp_take_middle_target();
  EXPECT_EQ(out, g_out_slots[kActiveOut].target);
  const InterpStats before = g_interp_stats;
  ASSERT_GT(before.tris_examined, 0u);
  g_kit.draws.clear();
  ASSERT_TRUE(interp_render_at(0.75f, 1));
  // The quad moved from x = 100 to 140, so the pair kept by the quarter, rendered at 0.75, puts it
  // at 100 + 0.75 x 40 = 130.
  EXPECT_EQ(g_kit.into(out).at(0).verts.at(0).x, 130);
  EXPECT_EQ(g_interp_stats.intermediates, before.intermediates) << "further intermediates are not counted";
  EXPECT_EQ(g_interp_stats.tris_examined, before.tris_examined) << "nor their triangles";
  EXPECT_EQ(g_interp_stats.tris_interpolated, before.tris_interpolated);
  // A half built next drops the pair the quarter kept, even when its frame stopped.
  scene(140);
  ASSERT_TRUE(build(3, 0.5f));
  ASSERT_TRUE(interp_has_own_target());
  EXPECT_FALSE(g_older_valid);
  EXPECT_FALSE(interp_render_at(0.75f, 1)) << "no pair kept at a half";
  scene(150);
  ASSERT_TRUE(build(4, 0.25f));
  // Dropping the kept pair by hand leaves no fraction to render, as a half build does.
  interp_drop_kept_pair();
  EXPECT_FALSE(interp_render_at(0.5f, 1));
  scene(155);
  ASSERT_TRUE(build(5, 0.5f));
  EXPECT_FALSE(g_older_valid);
  EXPECT_FALSE(interp_render_at(0.75f, 1));
  // A quarter that was not built (a cut the caller does not allow) keeps no pair either.
  scene(160);
  EXPECT_FALSE(interp_build_middle_frame(0, 6, false, 1, 0.25f));
  EXPECT_FALSE(g_older_valid);
  EXPECT_FALSE(interp_render_at(0.75f, 1)) << "no fraction between frames the build refused";
}

// The ring has four entries made in turn, each copy drawing target 0 as a texture whose fifth
// vertex lies at (480, 272). With the scale changed, the next entry in turn (created[1]) is freed
// and made again at 480 x 272 x 2; four more copies reach it again at scale 1 and remake it once
// more.
TEST_F(Driver, AScaleChangeMakesRingAndOutputTargetsAgain) {
  for (int i = 0; i < 4; i++) interp_copy_to_ring(0);
  ASSERT_EQ(g_kit.created.size(), 4u);
  const KitDraw copy = g_kit.draws.back();
  EXPECT_EQ(copy.state.tex, kTexIsTarget | 0u);
  EXPECT_EQ(copy.verts.at(4).x, 480);
  EXPECT_EQ(copy.verts.at(4).y, 272);
  const s32 first = g_kit.created[0];
  EXPECT_EQ(interp_copy_to_ring(0), first) << "four entries in turn";
  res_scale = 2;
  const s32 again = interp_copy_to_ring(0);
  EXPECT_EQ(g_kit.freed, std::vector<int>{g_kit.created[1]});
  EXPECT_EQ(g_kit.made[again], (std::vector<int>{480, 272, 2}));
  res_scale = 1;
  for (int i = 0; i < 4; i++) interp_copy_to_ring(0);  // round to the scale-2 entry again
  EXPECT_EQ(g_kit.freed.back(), again) << "a smaller scale makes it again too";

  scene(100);
  build(1);
  scene(104);
  ASSERT_TRUE(build(2, 0.5f, 1));
  const s32 out = g_out_slots[kActiveOut].target;
  scene(108);
  // A larger scale frees the output target and makes it again at scale 3, and a later build at
  // scale 1 remakes it again.
  ASSERT_TRUE(build(3, 0.5f, 3));
  EXPECT_EQ(g_kit.freed.back(), out);
  EXPECT_EQ(g_kit.made[g_out_slots[kActiveOut].target], (std::vector<int>{480, 272, 3}));
  const s32 out3 = g_out_slots[kActiveOut].target;
  scene(112);
  ASSERT_TRUE(build(4, 0.5f, 1));
  EXPECT_EQ(g_kit.freed.back(), out3) << "a smaller scale makes the output target again too";
  EXPECT_EQ(g_kit.made[g_out_slots[kActiveOut].target], (std::vector<int>{480, 272, 1}));
}

// The build after selecting slot 2 draws into slot 2's target; slot 0 starts with none and gets
// its own, and selecting slot 2 again brings back the first target.
TEST_F(Driver, SlotsKeepTheirTargets) {
  scene(100);
  build(1);
  interp_select_slot(2);
  scene(104);
  ASSERT_TRUE(build(2));
  const s32 drawn = g_out_slots[kActiveOut].target;
  interp_select_slot(0);
  EXPECT_EQ(g_out_slots[2].target, drawn);
  EXPECT_EQ(g_out_slots[kActiveOut].target, -1) << "slot 0 had no target yet";
  scene(108);
  ASSERT_TRUE(build(3));
  EXPECT_NE(g_out_slots[kActiveOut].target, drawn);
  interp_select_slot(2);
  EXPECT_EQ(g_out_slots[kActiveOut].target, drawn);
}

TEST_F(Driver, AnUnknownSlotIsIgnored) {
  scene(100);
  build(1);
  interp_select_slot(2);
  scene(104);
  ASSERT_TRUE(build(2));
  // Both kOutSlots and -1 lie outside the slots and are ignored, so the next build at scale 2
  // still remakes slot 2's target.
  interp_select_slot(kOutSlots);
  interp_select_slot(-1);
  scene(108);
  ASSERT_TRUE(build(3, 0.5f, 2));  // another scale: slot 2's target is made again
  const s32 remade = g_out_slots[kActiveOut].target;
  interp_select_slot(0);
  EXPECT_EQ(g_out_slots[2].target, remade) << "slot 2 stayed selected";
}

// interp_build_half presents the output target once and leaves nothing for
// interp_take_middle_target.
TEST_F(Driver, BuildHalfPresentsTheIntermediate) {
  scene(100);
  EXPECT_FALSE(interp_build_half(0, 1, true, 1));
  scene(104);
  EXPECT_TRUE(interp_build_half(0, 2, true, 1));
  EXPECT_EQ(g_kit.presents, std::vector<int>{g_out_slots[kActiveOut].target});
  EXPECT_EQ(interp_take_middle_target(), -1);
}

// Each frame also samples target 3, which makes frozen copies; g_kit is not cleared between
// rounds, so after every reset the sorted freed list must match every target created in all rounds
// so far.
TEST_F(Driver, EveryTargetIsFreedAtEachResetWithTheSelfTestOn) {
  // The self-test keeps a copy of the kept frame, sharing its frozen copies.
  set_env("HM_INTERP_SELFTEST", "1");
  interp_switches_reload();
  const std::vector<GpuVertex> tri = {kv(0, 0), kv(8, 0), kv(8, 8)};
  for (int round = 0; round < 3; round++) {
    for (u64 fr = 1; fr <= 3; fr++) {
      scene(100.0f + 4 * (float)fr);
      F.draw(kit_state(0, 3 | kTexIsTarget, 32, 16), tri);  // samples target 3: a frozen copy
      build(fr);
    }
    interp_reset_targets();
    std::vector<int> created = g_kit.created, freed = g_kit.freed;
    std::sort(created.begin(), created.end());
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(freed, created) << "after reset " << round + 1;
  }
  set_env("HM_INTERP_SELFTEST", nullptr);
}

TEST_F(Driver, StatisticsMarksAndPictures) {
  set_env("HM_INTERP_DEBUG", "1");
  set_env("HM_INTERP_SNAP", "2");
  interp_switches_reload();
  scene(100);
  build(1);
  scene(104);
  std::vector<u32> picture(480 * 272, 0xFF0000FFu);  // red, R in the low byte
  std::remove("gen/interp_2.bmp");
  std::string log = capture_stderr([&] {
    // next_target is set back to 10 so the output target gets id 10 and reads back the red
    // picture, which HM_INTERP_SNAP=2 writes for frame 2.
    g_kit.next_target = 10;
    g_kit.pictures[10] = picture;
    build(2);
  });
  EXPECT_NE(log.find("[interp] quadro intermediario 2 gravado"), std::string::npos);
  FILE* f = fopen("gen/interp_2.bmp", "rb");
  ASSERT_NE(f, nullptr);
  unsigned char head[57];
  ASSERT_EQ(fread(head, 1, sizeof head, f), sizeof head);
  fclose(f);
  EXPECT_EQ(head[0], 'B');
  // A BMP header is 54 bytes and its pixels are stored blue, green, red, so the first pixel's blue
  // byte is 0 and its red byte is 255.
  EXPECT_EQ(head[54], 0);    // blue
  EXPECT_EQ(head[56], 255);  // red
  for (u64 fr = 3; fr <= 300; fr++) {
    // Frames alternate between x = 100 and 104, and frame 3 repeats frame 2's 104, so only frame 3
    // stops. By frame 300 the summary counts 299 intermediates and 1 frame not interpolated, frame
    // 1.
    scene(100.0f + 4 * (float)(fr % 2));  // frame 3 repeats frame 2: one stopped frame
    log = capture_stderr([&] { build(fr); });
  }
  EXPECT_NE(log.find("[interp] quadros novos 300: intermediarios 299 (1 parados: a imagem real no lugar), sem "
                     "interpolar 1 (cena trocou 0)"),
            std::string::npos)
      << log;
  set_env("HM_INTERP_DEBUG", nullptr);
  set_env("HM_INTERP_SNAP", nullptr);
  g_ring_reports.clear();
  g_flat_reports.clear();
  // Reports are pushed directly to check the exact text interp_print_marks prints, including u =
  // 1.4 and 2.6 printed as 1,3.
  push_report(g_ring_reports, 7, {ReportLine{RING_PAIRED, 4, 0x40000003, 64, 32, 2, 1.4f, 2.6f, {10, 20, 30, 40}, {9, 19, 29, 39}}});
  push_report(g_flat_reports, 8, {ReportLine{FLAT_PAIRED, 5, 4, 12, 3, 1, 0, 0, {1, 2, 3, 4}, {}}});
  log = capture_stderr([] { interp_print_marks(3); });
  EXPECT_EQ(log,
            "[iring] mark 3 vb=7\n  4 tex=40000003 64x32 u=1,3 box 10,20 30x40 <- prev 2 box 9,19 29x39\n"
            "[iflat] mark 3 vb=8\n  5 flat n=12 box 1,2 3x4 <- prev 1: 3 of 4 triangles not interpolated\n");
  // After 700 pushes only 600 reports are kept.
  for (int i = 0; i < 700; i++) push_report(g_ring_reports, (u64)i, {});
  EXPECT_EQ(g_ring_reports.size(), 600u);
}

}  // namespace
