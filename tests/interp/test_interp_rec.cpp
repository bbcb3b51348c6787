// Draw recording: limits, copies of sampled targets and their pool, snapshots,
// taints, deferred texture release and the reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "interp/interp_kit.h"
#include "support/capture_stderr.h"

namespace {

// A draw into target 0 that samples target src as a texture.
void sample(s32 into, s32 src, bool rtt = false, s32 clear = 0) {
  // The texture word is the sampled target's index ORed with kTexIsTarget, and its 32 x 16 size is
  // what the copy checks below expect to see in the copy draw and in the made target.
  DrawState s = kit_state(into, (u32)src | kTexIsTarget, 32, 16);
  s.clear = clear;
  const std::vector<GpuVertex> v = {kv(0, 0), kv(8, 0), kv(8, 8)};
  // Unlike plain, this helper never calls interp_count_draw, so a sampling draw does not add to
  // the count of the target it draws into.
  interp_record_draw(s, v.data(), 3, rtt, 0);
}

void plain(s32 into, bool rtt = false, s32 clear = 0) {
  DrawState s = kit_state(into);
  s.clear = clear;
  const std::vector<GpuVertex> v = {kv(0, 0), kv(8, 0), kv(8, 8)};
  interp_record_draw(s, v.data(), 3, rtt, 0);
  // Counting the draw after recording it is what the "drawn into since" cases rely on when they
  // call plain on a target between two samples.
  interp_count_draw(into);
}

// Each case is a name plus a closure; the loop at the end runs every closure after kit_start, so
// no case sees another's records, copies or pool.
struct RecCase {
  const char* name;
  std::function<void()> run;
};

TEST(InterpRec, EdgeCases) {
  const RecCase cases[] = {
      {"a draw without vertices changes nothing, not even drawn",
       [] {
         const GpuVertex v = kv(0, 0);
         // A count of 0 with a valid pointer must not even create the Rec, so the lookup stays
         // nullptr.
         interp_record_draw(kit_state(0), &v, 0, false, 0);
         EXPECT_EQ(interp_find_rec(0), nullptr);
       }},
      {"the 60,001st draw empties and taints; later draws are ignored",
       [] {
         const GpuVertex v[3] = {kv(0, 0), kv(1, 0), kv(1, 1)};
         // Exactly 60,000 draws is still within the limit; the assert guards the step that
         // follows.
         for (int i = 0; i < 60000; i++) interp_record_draw(kit_state(0), v, 3, false, 0);
         ASSERT_EQ(interp_find_rec(0)->draws.size(), 60000u);
         interp_record_draw(kit_state(0), v, 3, false, 0);
         EXPECT_TRUE(interp_find_rec(0)->draws.empty());
         EXPECT_EQ(interp_find_rec(0)->tainted, 1);
         // Once tainted, a further draw is still not recorded, so the list stays empty rather than
         // starting again.
         interp_record_draw(kit_state(0), v, 3, false, 0);
         EXPECT_TRUE(interp_find_rec(0)->draws.empty());
       }},
      {"more than 3,000,000 vertices empty and taint",
       [] {
         std::vector<GpuVertex> v(1000000, kv(1, 1));
         // Three draws of 1,000,000 vertices reach exactly 3,000,000, which is still kept; the
         // single extra vertex at the next call goes past it.
         for (int i = 0; i < 3; i++) interp_record_draw(kit_state(0), v.data(), (int)v.size(), false, 0);
         EXPECT_EQ(interp_find_rec(0)->verts.size(), 3000000u);
         interp_record_draw(kit_state(0), v.data(), 1, false, 0);
         EXPECT_EQ(interp_find_rec(0)->tainted, 1);
       }},
      {"a draw sampling its own target is recorded unchanged and makes no copy",
       [] {
         // Source and destination are both target 0, so the texture word stays kTexIsTarget | 0
         // and the no-render-to-texture flag stays set.
         sample(0, 0);
         EXPECT_EQ(interp_find_rec(0)->draws.at(0).ds.tex, kTexIsTarget | 0u);
         EXPECT_TRUE(g_kit.created.empty());
         EXPECT_TRUE(interp_no_rtt_yet());
       }},
      {"two draws sampling target 3 share a copy; a draw into 3 between them makes a new one",
       [] {
         sample(0, 3);
         // Target 3 has not been drawn into between the two samples, so the second draw reuses the
         // first copy: one created target.
         sample(0, 3);
         ASSERT_EQ(g_kit.created.size(), 1u);
         const Rec& r = *interp_find_rec(0);
         EXPECT_EQ(r.draws[0].ds.tex, r.draws[1].ds.tex);
         EXPECT_EQ(r.draws[0].ds.tex, (u32)g_kit.created[0] | kTexIsTarget);
         // tex_orig keeps the sampled target's word while ds.tex names the copy, so both stay
         // known for each recorded draw.
         EXPECT_EQ(r.draws[0].tex_orig, 3u | kTexIsTarget);
         EXPECT_FALSE(interp_no_rtt_yet());
         // Drawing into 3 makes the earlier copy stale, so the next sample creates a second target
         // and adds a second freeze record, expected with src_count 1.
         plain(3);
         sample(0, 3);
         EXPECT_EQ(g_kit.created.size(), 2u);
         ASSERT_EQ(r.freezes.size(), 2u);
         EXPECT_EQ(r.freezes[1].src_count, 1);
         // The copy draw: the whole sampled target, every other field 0.
         const KitDraw copy = g_kit.into(g_kit.created[0]).at(0);
         DrawState want{};
         want.target = g_kit.created[0];
         want.tex = 3 | kTexIsTarget;
         want.tex_w = 32, want.tex_h = 16, want.tfunc = 3, want.tcc = 1, want.clamp_u = want.clamp_v = 1;
         want.sc_x2 = 31, want.sc_y2 = 15, want.wmask = 15;
         EXPECT_TRUE(copy.state == want);
         // Six vertices give two triangles; vertex 2 reaches x 32 and v 16, so the copy covers the
         // full 32 x 16 source in both position and texture coordinates.
         ASSERT_EQ(copy.verts.size(), 6u);
         EXPECT_EQ(copy.verts[2].x, 32);
         EXPECT_EQ(copy.verts[2].v, 16);
         // made holds width, height and scale for each created target: 32, 16 at scale 1.
         EXPECT_EQ(g_kit.made[g_kit.created[0]], (std::vector<int>{32, 16, 1}));
       }},
      {"a sampled render-to-texture target starting with a colour clear gives a snapshot; without, none",
       [] {
         // The first render-to-texture draw into 3 carries clear 0x100; the snapshot taken when 0
         // samples 3 holds both draws made so far.
         plain(3, true, 0x100);
         plain(3, true);
         sample(0, 3);
         ASSERT_TRUE(interp_find_rec(0)->freezes.at(0).snapshot);
         EXPECT_EQ(interp_find_rec(0)->freezes[0].snapshot->draws.size(), 2u);
         plain(4, true);
         // Setting the variable takes effect only after interp_switches_reload; the captured log
         // must carry the freeze line for target 4, whose only draw had no clear.
         set_env("HM_INTERP_DEBUG", "1");
         interp_switches_reload();
         const std::string log = capture_stderr([] { sample(0, 4); });
         EXPECT_NE(log.find("[interp] alvo 4 congelado: lista NAO (rtt=1 taint=0 desenhos=1 clear0=0)"),
                   std::string::npos);
         set_env("HM_INTERP_DEBUG", nullptr);
         EXPECT_FALSE(interp_find_rec(0)->freezes.at(1).snapshot);
       }},
      {"a colour clear restarts a render-to-texture recording, not the displayed target's",
       [] {
         plain(3, true);
         // A clear on a render-to-texture target drops what came before, leaving only the clearing
         // draw; target 0 is not render-to-texture, so its clear keeps both draws.
         plain(3, true, 0x100);
         EXPECT_EQ(interp_find_rec(3)->draws.size(), 1u);
         plain(0);
         plain(0, false, 0x100);
         EXPECT_EQ(interp_find_rec(0)->draws.size(), 2u);
       }},
      {"with HM_INTERP_NOFREEZE, HM_INTERP_V1 or bisect bit 1 the draw keeps naming the sampled target",
       [] {
         // Each switch runs on a fresh kit: set, reload, sample, then unset and reload before
         // checking, so the next switch starts from default settings.
         const std::pair<const char*, const char*> switches[] = {
             {"HM_INTERP_NOFREEZE", "1"}, {"HM_INTERP_V1", "1"}, {"HM_INTERP_BISECT", "1"}};
         for (const auto& [name, value] : switches) {
           SCOPED_TRACE(name);
           kit_start();
           set_env(name, value);
           interp_switches_reload();
           sample(0, 3);
           set_env(name, nullptr);
           interp_switches_reload();
           EXPECT_EQ(interp_find_rec(0)->draws.at(0).ds.tex, 3u | kTexIsTarget);
           EXPECT_TRUE(g_kit.created.empty());
         }
       }},
      {"a target drawn again since its last snapshot gets a new one",
       [] {
         plain(3, true, 0x100);
         plain(3, true);
         sample(0, 3);
         // The new clear restarts 3's recording, and two more draws follow, so the second snapshot
         // holds these 3 draws, not the earlier 2.
         plain(3, true, 0x100);
         plain(3, true);
         plain(3, true);
         sample(0, 3);
         const Rec& r = *interp_find_rec(0);
         ASSERT_EQ(r.freezes.size(), 2u);
         ASSERT_TRUE(r.freezes[0].snapshot && r.freezes[1].snapshot);
         EXPECT_EQ(r.freezes[0].snapshot->draws.size(), 2u);
         EXPECT_EQ(r.freezes[1].snapshot->draws.size(), 3u) << "the recording as it is now";
       }},
      {"a sampled 32 x 16 target is redone in a target of its own size",
       [] {
         plain(3, true, 0x100);
         plain(3, true);
         sample(0, 3);
         const FreezeRecord f = interp_find_rec(0)->freezes.at(0);
         std::vector<TargetCopy> temps;
         // The same freeze record is passed as both arguments; the redone target and the one
         // temporary entry must both take the 32 x 16 source size.
         const s32 redone = interp_redo_rtt(f, f, temps);
         ASSERT_GE(redone, 0);
         EXPECT_EQ(g_kit.made[redone], (std::vector<int>{32, 16, 1}));
         ASSERT_EQ(temps.size(), 1u);
         EXPECT_EQ(temps[0].width, 32);
         EXPECT_EQ(temps[0].height, 16);
       }},
      {"a failed copy empties and taints",
       [] {
         // plain(0) first gives target 0 one draw, so the test can see that the failed copy
         // empties the list as well as tainting it.
         g_kit.fail_create = true;
         plain(0);
         sample(0, 3);
         EXPECT_TRUE(interp_find_rec(0)->draws.empty());
         EXPECT_EQ(interp_find_rec(0)->tainted, 1);
       }},
      {"pool: another size or scale is never reused; a sixth spare is freed for a new size",
       [] {
         // Sources 1 to 6 are 11 to 16 wide and 10 high, so the six copies all differ in size and
         // none can be shared.
         for (s32 src = 1; src <= 6; src++) {
           DrawState s = kit_state(0, (u32)src | kTexIsTarget, 10 + src, 10);
           const GpuVertex v[3] = {kv(0, 0), kv(1, 0), kv(1, 1)};
           interp_record_draw(s, v, 3, false, 0);
         }
         interp_find_rec(0)->clear();  // the copies return to the pool
         ASSERT_EQ(g_copy_pool.size(), 6u);
         res_scale = 2;
         sample(0, 7);  // 32 x 16 at scale 2: nothing fits
         // No spare matches 32 x 16 at scale 2; the first two created copies are freed, leaving 4
         // spares while the new copy is in use.
         EXPECT_EQ(g_kit.freed, (std::vector<int>{g_kit.created[0], g_kit.created[1]}));
         EXPECT_EQ(g_copy_pool.size(), 4u);
         EXPECT_EQ(g_kit.made[g_kit.created.back()], (std::vector<int>{32, 16, 2}));
         // res_scale is reset by hand here and in the next case so later cases start at scale 1.
         res_scale = 1;
       }},
      {"a copy of the same size made at another scale is not reused",
       [] {
         sample(0, 3);
         interp_find_rec(0)->clear();
         res_scale = 2;
         sample(0, 3);
         res_scale = 1;
         ASSERT_EQ(g_kit.created.size(), 2u);
         EXPECT_EQ(g_kit.made[g_kit.created[1]], (std::vector<int>{32, 16, 2}));
         // The draw names the second, scale-2 copy; the scale-1 spare of the same size is not
         // used.
         EXPECT_EQ(interp_find_rec(0)->draws.at(0).ds.tex, (u32)g_kit.created[1] | kTexIsTarget);
       }},
      {"a copy of the same size and scale comes from the pool",
       [] {
         sample(0, 3);
         interp_find_rec(0)->clear();
         sample(0, 3);
         EXPECT_EQ(g_kit.created.size(), 1u);
         // The only copy is taken back out of the pool, so nothing new is created and the pool
         // ends empty.
         EXPECT_TRUE(g_copy_pool.empty());
       }},
      {"after a reset a copy set made before returns nothing to the pool",
       [] {
         sample(0, 3);
         // kept is a separate Rec holding the copy set made before the reset; clearing it
         // afterwards must put nothing back into the pool.
         Rec kept = *interp_find_rec(0);
         interp_reset_targets();
         kept.clear();
         EXPECT_TRUE(g_copy_pool.empty());
       }},
      {"with interpolation off nothing is recorded or deferred, but taints still apply",
       [] {
         // With fps_mode 0 a plain draw records nothing, and interp_defer_tex_free returns false,
         // so the texture is not held back.
         g_gfx.fps_mode = 0;
         plain(0);
         EXPECT_EQ(interp_find_rec(0), nullptr);
         EXPECT_EQ(interp_draw_count(0), 0u);
         EXPECT_FALSE(interp_defer_tex_free(5));
         // A taint still creates the record and adds one to the draw count, but drawn is left at
         // 0.
         interp_taint_target(0);
         EXPECT_EQ(interp_find_rec(0)->tainted, 1);
         EXPECT_EQ(interp_draw_count(0), 1u);
         EXPECT_EQ(interp_find_rec(0)->drawn, 0) << "a taint keeps drawn as it was";
       }},
  };
  for (const RecCase& c : cases) {
    SCOPED_TRACE(c.name);
    kit_start();
    c.run();
  }
  // A last kit_start leaves clean global state for the tests that follow.
  kit_start();
}

TEST(InterpRec, DeferredTexturesGoAtTheThirdBuild) {
  kit_start();
  EXPECT_TRUE(interp_defer_tex_free(5));
  bool kept = false;
  // A second deferral of the same id returns true and only logs a warning; the texture is still
  // freed once.
  const std::string log = capture_stderr([&] { kept = interp_defer_tex_free(5); });
  EXPECT_TRUE(kept);
  EXPECT_NE(log.find("[interp] AVISO: textura 5 liberada duas vezes"), std::string::npos);
  interp_release_deferred(false);
  interp_release_deferred(false);
  EXPECT_TRUE(g_kit.freed_tex.empty());
  interp_release_deferred(false);
  EXPECT_EQ(g_kit.freed_tex, std::vector<u32>{5}) << "freed once, at the third build";
  // The ids 100 to 4100 are 4,001 textures, all accepted.
  for (u32 id = 100; id <= 4100; id++) ASSERT_TRUE(interp_defer_tex_free(id));
  EXPECT_FALSE(interp_defer_tex_free(9999)) << "more than 4,000 waiting: freed at once";
  interp_release_deferred(true);
  // 9999 was refused and never entered freed_tex, so the count is 5 plus the 4,001 flushed: 4,002.
  EXPECT_EQ(g_kit.freed_tex.size(), 4002u);
  // A flush frees what waits in every list, the ones a build already moved on too.
  g_kit.freed_tex.clear();
  ASSERT_TRUE(interp_defer_tex_free(7));
  interp_release_deferred(false);
  ASSERT_TRUE(interp_defer_tex_free(8));
  interp_release_deferred(true);
  std::vector<u32> freed = g_kit.freed_tex;
  // Sorted first, as the order in which the different lists are freed is not checked.
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(freed, (std::vector<u32>{7, 8}));
}

TEST(InterpRec, ResetFreesEveryTargetOnce) {
  kit_start();
  // Both output slot 0 and kActiveOut name target 22, and the expected list shows it freed only
  // once.
  g_interp_ring[1] = {21, 1};
  g_out_slots[0] = {22, 1};
  g_out_slots[kActiveOut] = {22, 1};
  g_out_slots[3] = {23, 1};
  g_copy_pool.push_back({24, 8, 8, 1});
  g_redo_targets.push_back({25, 8, 8, 1});
  g_kept_valid = true;
  g_last_frame = 9;
  // The present thread may still hold a queued ring or slot target: it is
  // drained before the first one is freed.
  static size_t freed_when_drained;
  freed_when_drained = 99;
  void (*const host_drain)() = g_interp_drain_presents;
  g_interp_drain_presents = [] { freed_when_drained = g_kit.freed.size(); };
  interp_reset_targets();
  // The host's drain hook is put back before any check, so a failed expectation cannot leave the
  // test hook installed.
  g_interp_drain_presents = host_drain;
  EXPECT_EQ(freed_when_drained, 0u);
  // Order checked: ring target, pool spare, redo target, then output slots 22 and 23.
  EXPECT_EQ(g_kit.freed, (std::vector<int>{21, 24, 25, 22, 23}));
  EXPECT_FALSE(g_kept_valid);
  EXPECT_EQ(g_last_frame, 0u);
  EXPECT_EQ(interp_last_gap(), 2u);
  EXPECT_EQ(g_out_slots[kActiveOut].target, -1);
}

}  // namespace
