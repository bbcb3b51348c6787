// The font overlay with a fake large renderer and a recording back-end: the
// hash, glyph keeping, matching by shape in linear and swizzled textures, the
// placement and enlargement formulas, and what reaches the GPU.
#include <cstdint>

#include "hdfont_test_util.h"

namespace {

// Drives the font overlay through its two entry points: storing glyphs that the game's font
// function drew, and matching rectangles of a 4-bit font texture against them. Fake large renders
// come from g_fake_renders, and g_rec_gpu records every create, update and free. Each fixture test
// stores glyphs first, then calls match, and reads the texture record, its atlas and the matched
// and unmatched counters back through rec and g_hdfont. The atlas is four times the texture in
// each direction, so a texel rectangle (x1, y1)-(x2, y2) covers atlas pixels 4*x1..4*x2 by
// 4*y1..4*y2.
constexpr u32 kKey = 0x09A00000;
// Glyph 'A' as the font function drew it: 3 x 4 texels at (5, 3), top bearing 7.
constexpr int kGx = 5, kGy = 3, kGtop = 7;
// Its large render: 10 x 14, 30 above the baseline.
const FakeRender kRenderA{'A', 10, 14, 30};
// The font texture: 64 x 16; the sprite rectangle is 8 x 10 at (16, 2), the
// glyph's texels 2 and 1 texels inside it.
constexpr HdRect kRect{16, 2, 24, 12};
constexpr int kInX = 2, kInY = 1;

// Fixture whose SetUp gives the fake renderer only the large render of 'A'; a test that needs
// another glyph pushes its render before storing it.
class HdFont : public HdFontBench {
 protected:
  void SetUp() override {
    HdFontBench::SetUp();
    g_fake_renders = {kRenderA};
  }
  // Stores 'A' at kGx, kGy with bearing kGtop, so the same 3 x 4 texels placed kInX, kInY inside
  // kRect are the shape matching looks for.
  void store_a() { store('A', kGx, kGy, kGtop, glyph_rows(3, 4, 1)); }
  // Puts those 3 x 4 texels at (18, 3), inside kRect, so matching kRect finds 'A'.
  Tex4 texture_with_a() {
    Tex4 t(64, 16);
    t.put(kRect.x1 + kInX, kRect.y1 + kInY, glyph_rows(3, 4, 1));
    return t;
  }
  // The atlas row is rec(key).width * 4 pixels long, so x and y are atlas pixels, not texels.
  u32 atlas_at(u32 key, int x, int y) { return rec(key).atlas[size_t(y * rec(key).width * 4 + x)]; }
  // Counts non-zero atlas pixels under a texel rectangle scaled by 4; for kRect that is the 32 x
  // 40 block starting at (64, 8).
  int nonzero_in(u32 key, const HdRect& r) {
    int n = 0;
    for (int y = 4 * r.y1; y < 4 * r.y2; y++)
      for (int x = 4 * r.x1; x < 4 * r.x2; x++) n += atlas_at(key, x, y) != 0;
    return n;
  }
};

// The length argument, not the array size, decides how many bytes are hashed: one_to_nine is
// hashed once with 1 byte and once with all 9.
TEST(HdHash, StepsAsWrittenFromTheSeed) {
  // Values from an independent implementation of the two steps.
  const u8 bytes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const u8 one_to_nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(hd_hash(kHdHashSeed, bytes, 0), 0x14650FB0739D0383ull);
  EXPECT_EQ(hd_hash(kHdHashSeed, one_to_nine, 1), 0x44BD2AD473CCF5E6ull);
  EXPECT_EQ(hd_hash(kHdHashSeed, one_to_nine, 9), 0x77342861C4228A16ull);
  EXPECT_EQ(hd_hash(kHdHashSeed, bytes, 16), 0x9E59FC3BF43C6DAAull);
}

// The recording back-end hands out atlas ids from 100 upward, one per create, which the later
// tests count on.
TEST_F(HdFont, MatchedGlyphLandsWhereThePlacementFormulasPutIt) {
  store_a();
  const u32 id = match(kKey, texture_with_a(), {kRect});
  EXPECT_EQ(id, 100u);
  EXPECT_EQ(g_hdfont.matched, 1u);
  EXPECT_EQ(g_hdfont.unmatched, 0u);
  // Column 4*16 + floor((5 - 1 + 1.5 + 2 - 4) * 4 - 5 + 0.5) = 73,
  // row 4*2 + floor(4 * (7 + 3 + 1 - 2 - 1) - 30 + 0.5) = 10.
  EXPECT_EQ(atlas_at(kKey, 73, 10), white(0x80));
  // Far corner of the 10 x 14 render: 73 + 9 = 82 and 10 + 13 = 23. Pixels one past each edge
  // (columns 72 and 83, rows 9 and 24) stay zero.
  EXPECT_EQ(atlas_at(kKey, 82, 23), white(0xFF));
  EXPECT_EQ(atlas_at(kKey, 72, 10), 0u);
  EXPECT_EQ(atlas_at(kKey, 83, 10), 0u);
  EXPECT_EQ(atlas_at(kKey, 73, 9), 0u);
  EXPECT_EQ(atlas_at(kKey, 73, 24), 0u);
  // Only the render lands in the region: exactly 140 non-zero pixels, so none of the game's own
  // texels are enlarged next to it.
  EXPECT_EQ(nonzero_in(kKey, kRect), 10 * 14);
  // A single create covers the whole atlas, 256 x 64 for the 64 x 16 texture, and sends the
  // record's atlas pixels as they are.
  ASSERT_EQ(g_rec_gpu.calls.size(), 1u);
  EXPECT_EQ(g_rec_gpu.calls[0].w, 256);
  EXPECT_EQ(g_rec_gpu.calls[0].h, 64);
  EXPECT_EQ(g_rec_gpu.last_pixels, rec(kKey).atlas);
}

TEST_F(HdFont, RenderIsClippedToTheRectanglesRegion) {
  g_fake_renders = {{'A', 10, 14, 40}};  // 10 rows higher: rows 0..13 of the atlas, region starts at 8
  store_a();
  match(kKey, texture_with_a(), {kRect});
  EXPECT_EQ(atlas_at(kKey, 74, 8), white(0xFF));
  EXPECT_EQ(nonzero_in(kKey, kRect), 10 * 6);
  EXPECT_EQ(atlas_at(kKey, 74, 7), 0u);
}

// The two runs read the same texture, linear and then swizzled (the last argument of match), and
// must give identical atlases. The rectangle 'second' checks that swizzled addressing holds across
// block and band boundaries.
TEST_F(HdFont, LinearAndSwizzledTexturesGiveTheSameAtlas) {
  g_fake_renders.push_back({'B', 12, 16, 24});
  store_a();
  store('B', 2, 2, 6, glyph_rows(4, 5, 7));
  Tex4 t(64, 16);
  t.put(kRect.x1 + kInX, kRect.y1 + kInY, glyph_rows(3, 4, 1));
  const HdRect second{40, 6, 48, 16};  // crosses a block column and a band
  t.put(second.x1 + 1, second.y1 + 1, glyph_rows(4, 5, 7));
  const HdRect blurred{50, 1, 53, 4};
  t.put(51, 2, {{9, 3}, {0, 15}});
  EXPECT_NE(match(kKey, t, {kRect, second, blurred}), 0u);
  EXPECT_NE(match(kKey + 0x1000, t, {kRect, second, blurred}, true), 0u);
  // Per run, kRect and second match, and blurred, whose texels fit no stored shape, does not; two
  // runs give 4 and 2.
  EXPECT_EQ(g_hdfont.matched, 4u);
  EXPECT_EQ(g_hdfont.unmatched, 2u);
  EXPECT_GT(nonzero_in(kKey, second), 0);
  EXPECT_EQ(rec(kKey).atlas, rec(kKey + 0x1000).atlas);
}

// Both views describe the same 64 x 16 texture and differ only in the flag that selects swizzled
// addressing. Each must return the two texels put at (33, 9) and 0 past any edge of the texture.
TEST_F(HdFont, TexelAddressingReadsZeroOutsideTheTextureAndTheData) {
  Tex4 t(64, 16);
  t.put(33, 9, {{7, 12}});
  const std::vector<u8> lin = t.linear(), swz = t.swizzled();
  const HdTexView linear{lin.data(), false, 32, 256, lin.size(), 64, 16};
  const HdTexView swizzled{swz.data(), true, 32, 256, swz.size(), 64, 16};
  for (const HdTexView& v : {linear, swizzled}) {
    EXPECT_EQ(hd_texel(v, 33, 9), 7);
    EXPECT_EQ(hd_texel(v, 34, 9), 12);
    EXPECT_EQ(hd_texel(v, -1, 0), 0);
    EXPECT_EQ(hd_texel(v, 64, 0), 0);
    EXPECT_EQ(hd_texel(v, 0, 16), 0);
  }
  const HdTexView short_data{lin.data(), false, 32, 256, 9 * 32 + 16, 64, 16};  // ends before texel 33 of row 9
  EXPECT_EQ(hd_texel(short_data, 33, 9), 0);
  EXPECT_EQ(hd_texel(short_data, 31, 9), 0);
}

// A 2 x 2 rectangle with no matching glyph is enlarged from its own texels into its 8 x 8 atlas
// region at (16, 8). Alpha is the sampled 0..15 value times 17, rounded and capped at 255.
TEST_F(HdFont, UnmatchedTwoByTwoRectangleIsEnlargedBilinearly) {
  store_a();
  Tex4 t(16, 8);
  t.put(4, 2, {{0, 15}, {15, 0}});
  EXPECT_EQ(match(kKey, t, {{4, 2, 6, 4}}), 0u) << "nothing matched: the game's texture stays";
  EXPECT_EQ(g_hdfont.unmatched, 1u);
  // By hand: region pixel (X, Y) samples (X + 0.5) / 4 - 0.5; texels clamped to the 2 x 2.
  struct Px {
    int x, y;
    u32 alpha;
  } want[] = {
      {0, 0, 0},    // all four samples are texel (0, 0) = 0
      {2, 0, 32},   // 15 * 0.125 = 1.875; * 17 + 0.5 -> 32
      {3, 3, 120},  // 5.625 and 9.375 mixed at 0.375: 7.03125 -> 120
      {4, 4, 120},  // 9.375 and 5.625 mixed at 0.625: 7.03125 -> 120
      {7, 0, 255},  // texel (1, 0) = 15 -> 255.5 capped
      {0, 7, 255},  // texel (0, 1)
      {7, 7, 0},    // texel (1, 1)
  };
  // A zero alpha is expected as a zero pixel, not as white(0).
  for (const Px& p : want)
    EXPECT_EQ(atlas_at(kKey, 16 + p.x, 8 + p.y), p.alpha ? white(p.alpha) : 0u) << p.x << "," << p.y;
}

TEST_F(HdFont, EdgeCases) {
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"a rectangle 65 texels wide is ignored and its region stays",
       [&] {
         store_a();
         Tex4 t(128, 16);
         t.put(kRect.x1 + kInX, kRect.y1 + kInY, glyph_rows(3, 4, 1));
         const u32 id = match(kKey, t, {kRect});
         const std::vector<u32> before = rec(kKey).atlas;
         t.put(20, 0, {{5, 5, 5}});
         // The 65-wide rectangle is skipped before any work, so the changed texel at (20, 0)
         // neither dirties the atlas nor counts, and the earlier id comes back.
         EXPECT_EQ(match(kKey, t, {{0, 0, 65, 10}}), id);
         EXPECT_EQ(rec(kKey).atlas, before);
         EXPECT_EQ(g_hdfont.matched + g_hdfont.unmatched, 1u);
         EXPECT_EQ(g_rec_gpu.calls.size(), 1u);
       }},
      {"an all-zero rectangle clears its region and counts neither way",
       [&] {
         store_a();
         match(kKey, texture_with_a(), {kRect});
         EXPECT_GT(nonzero_in(kKey, kRect), 0);
         // An empty texture over the same rectangle erases the matched render and leaves both
         // counters where they were.
         match(kKey, Tex4(64, 16), {kRect});
         EXPECT_EQ(nonzero_in(kKey, kRect), 0);
         EXPECT_EQ(g_hdfont.matched, 1u);
         EXPECT_EQ(g_hdfont.unmatched, 0u);
       }},
      {"the same glyph at the same place is stored once, rendered once per code point",
       [&] {
         store_a();
         store_a();
         EXPECT_EQ(g_hdfont.glyphs.size(), 1u);
         // Nine texels to the right is a new position, so a second glyph is kept, yet 'A' is still
         // rendered only once.
         store('A', kGx + 9, kGy, kGtop, glyph_rows(3, 4, 1));
         EXPECT_EQ(g_hdfont.glyphs.size(), 2u);
         EXPECT_EQ(g_fake_render_calls, 1);
       }},
      {"glyphs outside 1..64 texels are ignored",
       [&] {
         store('A', 0, 0, 0, glyph_rows(65, 1, 1));
         store('A', 0, 0, 0, glyph_rows(1, 65, 1));
         // A null bitmap of zero size is dropped too; none of the three reaches the renderer.
         hdfont_store_glyph('A', 0, 0, 0, nullptr, 0, 4);
         EXPECT_TRUE(g_hdfont.glyphs.empty());
         EXPECT_EQ(g_fake_render_calls, 0);
       }},
      {"glyphs at any position are kept and match nothing outside their cell",
       [&] {
         // Extreme coordinates are stored as they are; the glyph's cell then lies nowhere near
         // kRect, so the same texture goes unmatched.
         store('A', INT32_MIN, INT32_MAX, 0, glyph_rows(3, 4, 1));
         EXPECT_EQ(g_hdfont.glyphs.size(), 1u);
         EXPECT_EQ(match(kKey, texture_with_a(), {kRect}), 0u);
         EXPECT_EQ(g_hdfont.unmatched, 1u);
       }},
      {"of two glyphs with the same crop the later one matches",
       [&] {
         g_fake_renders.push_back({'B', 6, 8, 30});
         store_a();
         match(kKey, texture_with_a(), {kRect});  // the 8 x 10 index exists before 'B' arrives
         store('B', kGx + 1, kGy, kGtop, glyph_rows(3, 4, 1));
         Tex4 t = texture_with_a();
         t.put(0, 0, {{1}});  // another texture content for the same rectangle key
         // kKey + 4 is a new record; with 'B' stored last for the same 3 x 4 crop, its 6 x 8
         // render fills the region instead of 'A'.
         match(kKey + 4, t, {kRect});
         EXPECT_EQ(nonzero_in(kKey + 4, kRect), 6 * 8);
       }},
      {"a texture drawn again unchanged returns its atlas and uploads nothing",
       [&] {
         store_a();
         const u32 id = match(kKey, texture_with_a(), {kRect});
         // Same key and same contents: no second create, and the match counter stays at one.
         EXPECT_EQ(match(kKey, texture_with_a(), {kRect}), id);
         EXPECT_EQ(g_rec_gpu.calls.size(), 1u);
         EXPECT_EQ(g_hdfont.matched, 1u);
       }},
      {"a 4-bit texture without glyph shapes returns 0 every time",
       [&] {
         store_a();
         Tex4 t(64, 16);
         // Neither a flat 2 x 2 of 4s nor the same block with one texel changed matches 'A', and
         // no atlas is ever created.
         t.put(3, 3, {{4, 4}, {4, 4}});
         EXPECT_EQ(match(kKey, t, {{2, 2, 8, 8}}), 0u);
         t.put(3, 3, {{5, 4}, {4, 4}});
         EXPECT_EQ(match(kKey, t, {{2, 2, 8, 8}}), 0u);
         EXPECT_TRUE(g_rec_gpu.calls.empty());
       }},
      {"a glyph whose large render failed never matches",
       [&] {
         // 'Z' has no fake render, so its stored shape never matches and the rectangle falls back
         // to enlargement.
         store('Z', kGx, kGy, kGtop, glyph_rows(3, 4, 1));
         EXPECT_EQ(match(kKey, texture_with_a(), {kRect}), 0u);
         EXPECT_EQ(g_hdfont.unmatched, 1u);
         EXPECT_GT(nonzero_in(kKey, kRect), 0) << "enlarged from its own texels";
       }},
      {"a texture of another size loses its atlas, cache and qualified flag; the old atlas is freed",
       [&] {
         store_a();
         EXPECT_EQ(match(kKey, texture_with_a(), {kRect}), 100u);
         Tex4 smaller(32, 16);
         smaller.put(3, 3, {{4, 4}});
         // The 32-wide texture under the same key resets the record: tex 0, qualified off, one
         // rectangle kept, and an atlas sized 128 x 64 for the new width. The one free goes to
         // atlas 100.
         EXPECT_EQ(match(kKey, smaller, {{2, 2, 8, 8}}), 0u);
         EXPECT_EQ(rec(kKey).tex, 0u);
         EXPECT_FALSE(rec(kKey).qualified);
         EXPECT_EQ(rec(kKey).rects.size(), 1u);
         EXPECT_EQ(rec(kKey).atlas.size(), size_t(128 * 64));
         ASSERT_EQ(g_rec_gpu.count("free"), 1);
         EXPECT_EQ(g_rec_gpu.calls.back().id, 100u);
       }},
      {"nothing happens without stored glyphs or for textures over 1024",
       [&] {
         EXPECT_EQ(match(kKey, texture_with_a(), {kRect}), 0u);
         EXPECT_TRUE(g_hdfont.textures.empty());
         store_a();
         const u8 data[16] = {};
         // A width of 1025 is over the limit and a height of 0 is empty; neither call creates a
         // texture record.
         EXPECT_EQ(hdfont_match_texture(kKey, 1025, 8, data, false, 16, 128, 16, &kRect, 1), 0u);
         EXPECT_EQ(hdfont_match_texture(kKey, 8, 0, data, false, 16, 128, 16, &kRect, 1), 0u);
         EXPECT_TRUE(g_hdfont.textures.empty());
       }},
      {"the overlay switched off matches nothing",
       [&] {
         store_a();
         enhanced_textures(false);
         EXPECT_EQ(match(kKey, texture_with_a(), {kRect}), 0u);
         EXPECT_TRUE(g_hdfont.textures.empty());
       }},
      {"rectangles are clamped to the texture",
       [&] {
         store_a();
         Tex4 t(24, 12);
         // Width 30 is clamped to the texture's 24, which turns the rectangle back into kRect.
         t.put(kRect.x1 + kInX, kRect.y1 + kInY, glyph_rows(3, 4, 1));
         EXPECT_NE(match(kKey, t, {{16, 2, 30, 12}}), 0u) << "8 x 10 once clamped";
         EXPECT_EQ(g_hdfont.matched, 1u);
       }},
      {"rectangles with extreme corners are ignored (no side is computed that overflows)",
       [&] {
         store_a();
         // Each rectangle has reversed corners at the limits of int on one axis; both are dropped
         // without counting either way.
         EXPECT_EQ(match(kKey, texture_with_a(), {{INT32_MAX, 2, INT32_MIN, 12}, {16, INT32_MAX, 24, INT32_MIN}}), 0u);
         EXPECT_EQ(g_hdfont.matched + g_hdfont.unmatched, 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases run inside one test, so TearDown then SetUp resets counters, records and the GPU
    // log before each one. SCOPED_TRACE tags any failure with the case's text.
    TearDown();
    SetUp();
    c.run();
  }
}

// Without an update operation in the back-end, a change in the second rectangle creates atlas 101
// and only then frees 100. A third unchanged draw uploads nothing.
TEST_F(HdFont, WithoutUpdateAChangedAtlasIsCreatedAnewAndTheOldOneFreedOnce) {
  store_a();
  Tex4 t = texture_with_a();
  EXPECT_EQ(match(kKey, t, {kRect, {0, 0, 4, 4}}), 100u);
  t.put(1, 1, {{3, 3}});
  EXPECT_EQ(match(kKey, t, {kRect, {0, 0, 4, 4}}), 101u);
  ASSERT_EQ(g_rec_gpu.calls.size(), 3u);
  EXPECT_EQ(g_rec_gpu.calls[1].op, "create");
  EXPECT_EQ(g_rec_gpu.calls[2].op, "free");
  EXPECT_EQ(g_rec_gpu.calls[2].id, 100u);
  EXPECT_EQ(match(kKey, t, {kRect, {0, 0, 4, 4}}), 101u);
  EXPECT_EQ(g_rec_gpu.calls.size(), 3u);
}

// kRecGpuUpdate supplies an update operation, so the second draw keeps id 100 and sends only the
// box around the changed rectangles, leaving kRect out.
TEST_F(HdFont, WithUpdateOnlyTheDirtyBoxIsUploaded) {
  g_ops = &kRecGpuUpdate;
  store_a();
  Tex4 t = texture_with_a();
  EXPECT_EQ(match(kKey, t, {kRect, {30, 4, 34, 8}, {40, 2, 42, 3}}), 100u);
  t.put(31, 5, {{3, 3}});
  t.put(40, 2, {{9}});
  EXPECT_EQ(match(kKey, t, {kRect, {30, 4, 34, 8}, {40, 2, 42, 3}}), 100u);
  ASSERT_EQ(g_rec_gpu.calls.size(), 2u);
  const TexCall& up = g_rec_gpu.calls[1];
  EXPECT_EQ(up.op, "update");
  EXPECT_EQ(up.id, 100u);
  // Rectangles (30,4)-(34,8) and (40,2)-(42,3) together: (120, 8) to (168, 32).
  EXPECT_EQ(up.x, 120);
  EXPECT_EQ(up.y, 8);
  EXPECT_EQ(up.w, 48);
  EXPECT_EQ(up.h, 24);
}

// While creation fails, the old id 100 is returned and not freed. The record stays dirty, so the
// first draw after the failure clears creates 101.
TEST_F(HdFont, FailedCreationKeepsThePreviousAtlas) {
  store_a();
  Tex4 t = texture_with_a();
  EXPECT_EQ(match(kKey, t, {kRect, {0, 0, 4, 4}}), 100u);
  g_rec_gpu.fail_create = true;
  t.put(1, 1, {{3}});
  EXPECT_EQ(match(kKey, t, {kRect, {0, 0, 4, 4}}), 100u);
  EXPECT_EQ(g_rec_gpu.count("free"), 0);
  g_rec_gpu.fail_create = false;
  EXPECT_EQ(match(kKey, t, {kRect, {0, 0, 4, 4}}), 101u) << "still dirty: created on the next draw";
}

// hdfont_clear frees both atlases and drops the texture records but keeps glyphs, seen, sizes and
// renders. Matching again therefore creates atlas 102 without rendering 'A' a second time.
TEST_F(HdFont, ClearFreesTheAtlasesAndKeepsTheGlyphs) {
  store_a();
  match(kKey, texture_with_a(), {kRect});
  match(kKey + 8, texture_with_a(), {kRect});
  const size_t sizes = g_hdfont.sizes.size();
  hdfont_clear();
  EXPECT_EQ(g_rec_gpu.count("free"), 2);
  EXPECT_TRUE(g_hdfont.textures.empty());
  EXPECT_EQ(g_hdfont.glyphs.size(), 1u);
  EXPECT_EQ(g_hdfont.seen.size(), 1u);
  EXPECT_EQ(g_hdfont.sizes.size(), sizes);
  EXPECT_EQ(g_hdfont.renders.at('A').width, 10);
  EXPECT_EQ(match(kKey, texture_with_a(), {kRect}), 102u);
  EXPECT_EQ(g_fake_render_calls, 1);
}

// With no back-end, the record is still made and marked qualified, but 0 comes back because no
// atlas can be created.
TEST_F(HdFont, NoBackEndGivesNoAtlas) {
  g_ops = nullptr;
  store_a();
  EXPECT_EQ(match(kKey, texture_with_a(), {kRect}), 0u);
  EXPECT_TRUE(rec(kKey).qualified);
}

}  // namespace
