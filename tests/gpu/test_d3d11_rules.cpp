// The Direct3D 11 back-end's device-free rules: picture rectangle and filter
// mode, diag.txt numbers, cache keys, factor and compare maps, scissor,
// multisample choice, draw constants, texture ids, ring divisor, draw queue.
#include <gtest/gtest.h>

#include "gpu/d3d11/d3d11_rules.h"

namespace {

// Zero state plus the four colour-mask bits (15) and a scissor whose inclusive corners (479, 271)
// cover a 480 x 272 target; each test starts from it and changes only the fields it checks.
DrawState plain() {
  DrawState s{};
  s.wmask = 15;
  s.sc_x2 = 479;
  s.sc_y2 = 271;
  return s;
}

// Each row gives the back buffer size, the source size, the filter, the aspect code and the
// integer flag, then the whole expected plan as x, y, w, h, mode and k. For the 1000x1000 16:9
// row, the height is 1000 * 272 / 480 = 566.67, which truncates to 566, and y = (1000 - 566) / 2 =
// 217. For the 4:3 integer row, the picture is 1450 wide at x = (1920 - 1450) / 2 = 235.
TEST(D3dPresentPlan, RectangleAndModeRows) {
  struct Case {
    const char* what;
    int bw, bh, sw, sh, filter, aspect;
    bool integer;
    PresentPlan want;
  } cases[] = {
      {"exact size: point whatever the filter", 480, 272, 480, 272, 2, 0, false, {0, 0, 480, 272, 0, 1}},
      {"integer scale 16:9 at 1920x1088", 1920, 1088, 480, 272, 1, 0, true, {0, 0, 1920, 1088, 1, 4}},
      {"integer scale 4:3 at 1920x1088", 1920, 1088, 480, 272, 1, 2, true, {235, 0, 1450, 1088, 1, 1450.0f / 480}},
      {"1000x1000 fit 16:9", 1000, 1000, 480, 272, 0, 0, false, {0, 217, 1000, 566, 0, 1000.0f / 480}},
      {"stretch", 800, 600, 480, 272, 2, 1, false, {0, 0, 800, 600, 2, 800.0f / 480}},
      {"stretch, source width but not height: filtered", 480, 300, 480, 272, 2, 1, false, {0, 0, 480, 300, 2, 1}},
      {"stretch, source height but not width: filtered", 500, 272, 480, 272, 1, 1, false,
       {0, 0, 500, 272, 1, 500.0f / 480}},
      {"smaller than the source: reduction", 960, 544, 1920, 1088, 1, 0, false, {0, 0, 960, 544, 3, 2}},
      {"sharp pixels never reduce", 960, 544, 1920, 1088, 0, 0, false, {0, 0, 960, 544, 0, 1}},
      {"integer scale below one keeps the fit", 400, 300, 480, 272, 2, 0, true, {0, 37, 400, 226, 3, 272.0f / 226}},
      {"integer scale of one: native size, centred", 800, 600, 480, 272, 1, 0, true, {160, 164, 480, 272, 0, 1}},
      {"narrower than the source only: reduction", 1000, 1200, 1920, 1088, 1, 1, false, {0, 0, 1000, 1200, 3, 1.92f}},
  };
  // Every field is checked on its own and tagged with the row's text, so a failure names its row;
  // k is a float ratio and is only compared to within 1e-4.
  for (const Case& c : cases) {
    PresentPlan p = present_plan(c.bw, c.bh, c.sw, c.sh, c.filter, c.aspect, c.integer);
    EXPECT_EQ(p.x, c.want.x) << c.what;
    EXPECT_EQ(p.y, c.want.y) << c.what;
    EXPECT_EQ(p.w, c.want.w) << c.what;
    EXPECT_EQ(p.h, c.want.h) << c.what;
    EXPECT_EQ(p.mode, c.want.mode) << c.what;
    EXPECT_NEAR(p.k, c.want.k, 1e-4) << c.what;
  }
}

// The buffer count is held to 2..4 (1 gives 2, 7 gives 4, -5 gives 2) and the frame latency to
// 1..3 (0 and -1 give 1, 9 gives 3).
TEST(D3dDiag, BufferAndLatencyValues) {
  const int buffers[][2] = {{1, 2}, {2, 2}, {3, 3}, {4, 4}, {7, 4}, {-5, 2}};
  for (auto [in, out] : buffers) EXPECT_EQ(d3d_buffer_count(in), out) << in;
  const int latency[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {9, 3}, {-1, 1}};
  for (auto [in, out] : latency) EXPECT_EQ(d3d_frame_latency(in), out) << in;
}

// Layout shown by the expected values: the colour mask in bits 0-3, the blend enable in bit 4, src
// in bits 5-8, dst in bits 9-12, eq from bit 13, and aconst 7 shows up only as bit 20.
TEST(D3dKeys, BlendKeyPacking) {
  DrawState s = plain();
  EXPECT_EQ(blend_key(s), 15u) << "blending off: the mask alone";
  s.blend = 1;
  s.src = 12;
  s.dst = 13;
  s.eq = 2;
  s.aconst = 7;
  EXPECT_EQ(blend_key(s), 15u | 1u << 4 | 12u << 5 | 13u << 9 | 2u << 13 | 1u << 20);
  // Codes that draw alike must fold to the same value before packing, so two such states get one
  // key: src 20 packs like 8, and eq 9 packs like 0.
  DrawState far = s;
  far.src = 20;  // draws as fix_a, like 8
  DrawState eight = s;
  eight.src = 8;
  EXPECT_EQ(blend_key(far), blend_key(eight));
  far.eq = 9;  // add
  eight.eq = 0;
  EXPECT_EQ(blend_key(far), blend_key(eight));
  // With a clear, only the colour mask is left: 0x100 gives the three colour bits (7), 0x200 gives
  // the alpha bit (8, from 0x600), and 0x400 alone gives neither.
  DrawState clear = s;
  clear.clear = 0x100;
  EXPECT_EQ(blend_key(clear), 7u) << "clears never blend; colour bits only";
  clear.clear = 0x600;
  EXPECT_EQ(blend_key(clear), 8u);
  clear.clear = 0x400;
  EXPECT_EQ(blend_key(clear), 0u) << "a depth-only clear writes no colour or alpha";
}

TEST(D3dKeys, DepthKeyPacking) {
  DrawState s = plain();
  s.ztest = 1;
  s.zwrite = 1;
  s.zfunc = 5;
  // ztest is bit 0, zwrite bit 1 and zfunc bits 2-4.
  EXPECT_EQ(depth_key(s), 1u | 2u | 5u << 2);
  s.stencil = 1;
  s.sfunc = 2;
  s.sfail = 3;
  s.zfail = 4;
  s.zpass = 5;
  s.smask = 0xA5;
  s.swmask = 0x3C;
  // Stencil enable is bit 5, then sfunc, sfail, zfail and zpass take three bits each from bit 6.
  // The read mask sits at bit 18 and the write mask at bit 26, which runs past 32 bits, hence the
  // 64-bit shifts.
  EXPECT_EQ(depth_key(s), 1u | 2u | 5u << 2 | 1u << 5 | 2u << 6 | 3u << 9 | 4u << 12 | 5u << 15 | 0xA5ull << 18 |
                              0x3Cull << 26);
  // And the description: each stencil field in its own place.
  s.sref = 0x1F7;
  const DepthDesc st = depth_desc_for(s);
  EXPECT_TRUE(st.stencil_enable);
  EXPECT_EQ(st.sfunc, d3d_compare(2));
  EXPECT_EQ(st.sfail, d3d_stencil_op(3));
  EXPECT_EQ(st.zfail, d3d_stencil_op(4));
  EXPECT_EQ(st.zpass, d3d_stencil_op(5));
  EXPECT_EQ(st.read_mask, 0xA5);
  EXPECT_EQ(st.write_mask, 0x3C);
  // The reference is cut to its low byte: 0x1F7 becomes 0xF7.
  EXPECT_EQ(st.ref, 0xF7u);
  DrawState c = plain();
  c.clear = 0x400;
  // In both cases a clear sets ztest and zfunc code 1; bit 0x400 alone adds zwrite.
  EXPECT_EQ(depth_key(c), 1u | 2u | 1u << 2) << "clears test with always and write with bit 0x400";
  c.clear = 0x100;
  EXPECT_EQ(depth_key(c), 1u | 1u << 2);
  // The description the key stands for: a clear writes depth by bit 0x400 only.
  for (s32 bits : {0x400, 0x100, 0x200, 0x300, 0x700}) {
    c.clear = bits;
    const DepthDesc d = depth_desc_for(c);
    EXPECT_TRUE(d.depth_enable) << std::hex << bits;
    EXPECT_EQ(d.depth_write, (bits & 0x400) != 0) << std::hex << bits;
    EXPECT_EQ(d.depth_func, d3d_compare(CMP_ALWAYS)) << std::hex << bits;
  }
}

TEST(D3dMaps, FactorsEquationsComparesAndStencilOps) {
  // D3D11_BLEND: 1 zero, 2 one, 3 src colour, 4 inv src colour, 5 src alpha, 6 inv src alpha,
  // 7 dest alpha, 8 inv dest alpha, 9 dest colour, 10 inv dest colour, 14 blend factor, 18 src1 alpha.
  const int src[15] = {9, 10, 5, 6, 7, 8, 5, 6, 14, 14, 14, 2, 2, 2, 14};
  const int dst[15] = {3, 4, 5, 6, 7, 8, 5, 6, 14, 14, 14, 2, 18, 18, 14};
  for (int code = 0; code < 15; code++) {
    EXPECT_EQ(d3d_src_factor(code), src[code]) << code;
    EXPECT_EQ(d3d_dst_factor(code), dst[code]) << code;
  }
  DrawState s = plain();
  s.blend = 1;
  s.src = 2;
  s.dst = 3;
  // These are D3D11_BLEND_OP values: 1 add, 2 subtract, 3 reverse subtract, 4 min, 5 max.
  // Equations 5 and 6 fall back to add. With aconst 0 the alpha factors stay one (2) and zero (1).
  const int ops[7] = {1, 2, 3, 4, 5, 1, 1};
  for (int eq = 0; eq < 7; eq++) {
    s.eq = eq;
    BlendDesc d = blend_desc_for(s);
    EXPECT_EQ(d.op, ops[eq]) << eq;
    // For eq 3 and 4 (min and max) the colour source factor becomes one (2). For every other
    // equation, src code 2 maps to src alpha (5).
    EXPECT_EQ(d.src, eq == 3 || eq == 4 ? 2 : 5) << "minimum and maximum take both factors as one";
    EXPECT_EQ(d.dst_alpha, 1);
    EXPECT_EQ(d.src_alpha, 2);
  }
  s.eq = 0;
  s.aconst = 0x33;
  s.fix_a = 0x00FF8000;
  EXPECT_EQ(blend_desc_for(s).src_alpha, 14) << "alpha = a times aconst / 255";
  float f[4];
  // fix_a 0x00FF8000 is read with red in the low byte, so the factor is (0x00, 0x80, 0xFF) / 255 =
  // (0, 128/255, 1), and alpha is aconst / 255. With blending off, alpha is 1.
  blend_factor_for(s, f);
  EXPECT_FLOAT_EQ(f[0], 0);
  EXPECT_FLOAT_EQ(f[1], 128 / 255.0f);
  EXPECT_FLOAT_EQ(f[2], 1);
  EXPECT_FLOAT_EQ(f[3], 0x33 / 255.0f);
  s.blend = 0;
  blend_factor_for(s, f);
  EXPECT_FLOAT_EQ(f[3], 1);
  // D3D11_COMPARISON_FUNC and D3D11_STENCIL_OP.
  const int cmp[8] = {1, 8, 3, 6, 2, 4, 5, 7};
  const int op[8] = {1, 2, 3, 6, 4, 5, 1, 1};
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(d3d_compare(i), cmp[i]);
    EXPECT_EQ(d3d_stencil_op(i), op[i]);
  }
}

TEST(D3dScissor, ScaledRectangles) {
  DrawState s = plain();
  s.sc_x1 = s.sc_x2 = s.sc_y1 = s.sc_y2 = 0;
  ScissorRect r = scaled_scissor(s, 2, 960, 544);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 2) << "columns 0 and 1";
  EXPECT_EQ(r.bottom, 2);
  s.sc_x1 = 10;
  s.sc_x2 = 9;
  EXPECT_TRUE(scaled_scissor(s, 2, 960, 544).empty());
  s.sc_x1 = -5;
  s.sc_x2 = 1000;
  r = scaled_scissor(s, 3, 1440, 816);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 1440);
}

TEST(D3dSamples, ChoiceWithInjectedAnswers) {
  auto all = [](int) { return true; };
  auto only4 = [](int c) { return c == 4; };
  auto none = [](int) { return false; };
  EXPECT_EQ(choose_samples(1, 480, 272, all), 1);
  EXPECT_EQ(choose_samples(8, 3840, 2176, all), 4) << "3840*2176*8 is above 34,000,000";
  EXPECT_EQ(choose_samples(8, 2500, 1700, all), 8) << "2500*1700*8 is 34,000,000 exactly";
  EXPECT_EQ(choose_samples(8, 480, 272, only4), 4);
  EXPECT_EQ(choose_samples(8, 480, 272, all), 8);
  EXPECT_EQ(choose_samples(4, 480, 272, none), 1);
  EXPECT_EQ(choose_samples(2, 8000, 8000, all), 1);
}

TEST(D3dConstants, FlagsOverridesAndSizes) {
  DrawState s = plain();
  s.tex = 5;
  s.tex_w = 64;
  s.tex_h = 32;
  s.tcc = 1;
  s.doubling = 1;
  s.atest = 1;
  s.atlas = 1;
  s.env = 0x00FF8000;
  s.fix_b = 0x000000FF;
  s.blend = 1;
  s.src = 11;
  s.dst = 12;
  s.aconst = 0x1FF;
  s.uvr[2] = 3.5f;
  // The last four arguments are the bound texture's size and the framebuffer size. tenv and sfix
  // carry the bound size in their w, while texsz takes tex_w and tex_h from the state.
  DrawConstants c = draw_constants_for(s, true, 256, 128, 480, 272);
  // Blending is on, so flag 32 is absent. It appears only when blending is off, as the later
  // checks show.
  EXPECT_EQ(c.flags, 1u | 2u | 4u | 8u | 64u) << "blending on: no constant alpha flag";
  // The low nibble comes from src and the high nibble from dst. The table below gives the src
  // side: 6→1, 7→2, 11→3, 12→4, 13→5, and any other code→0. dst 12 gives 1 and dst 13 gives 2.
  EXPECT_EQ(c.aover, 3u | 1u << 4);
  // aconst 0x1FF comes out as 0xFF.
  EXPECT_EQ(c.aconst, 0xFFu);
  // env and fix_b are read with red in the low byte: env 0x00FF8000 gives green 128/255, and fix_b
  // 0xFF gives red 1.
  EXPECT_FLOAT_EQ(c.tenv[1], 128 / 255.0f);
  EXPECT_FLOAT_EQ(c.tenv[3], 256) << "bound texture width rides in tenv.w";
  EXPECT_FLOAT_EQ(c.sfix[0], 1);
  EXPECT_FLOAT_EQ(c.sfix[3], 128) << "and its height in sfix.w";
  EXPECT_FLOAT_EQ(c.texsz[0], 64);
  EXPECT_FLOAT_EQ(c.fbsz[1], 272);
  EXPECT_FLOAT_EQ(c.uvr[2], 3.5f);
  s.blend = 0;
  c = draw_constants_for(s, false, 0, 0, 480, 272);
  EXPECT_EQ(c.flags, 2u | 4u | 8u | 32u) << "no texture bound: no textured or atlas flag";
  EXPECT_EQ(c.aover, 0u);
  EXPECT_FLOAT_EQ(c.tenv[3], 0);
  s.clear = 0x100;
  c = draw_constants_for(s, false, 0, 0, 480, 272);
  // A clear drops the alpha-test (8) and constant-alpha (32) flags and adds 16.
  EXPECT_EQ(c.flags, 2u | 4u | 16u) << "a clear has no alpha test and no constant alpha";
  const int overs[][2] = {{6, 1}, {7, 2}, {11, 3}, {12, 4}, {13, 5}, {2, 0}};
  s = plain();
  s.blend = 1;
  for (auto [src, low] : overs) {
    s.src = src;
    s.dst = 13;
    EXPECT_EQ(draw_constants_for(s, false, 0, 0, 1, 1).aover, (u32)low | 2u << 4) << src;
  }
}

// Ids start at 1 and 0 never names an entry. A freed id is reused newest-freed first: 2 and then 1
// are freed, so the next adds get 1 and then 2, while 3 stays held and c gets 4. After clear one
// entry remains, so numbering starts at 1 again.
TEST(D3dTextures, IdsAreReusedNewestFirst) {
  IdTable<int> t;
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(t.add(&a), 1u);
  EXPECT_EQ(t.add(&b), 2u);
  EXPECT_EQ(t.add(&c), 3u);
  EXPECT_EQ(t.remove(2), &b);
  EXPECT_EQ(t.remove(1), &a);
  EXPECT_EQ(t.remove(1), nullptr) << "already free";
  EXPECT_EQ(t.remove(0), nullptr);
  EXPECT_EQ(t.remove(99), nullptr);
  EXPECT_EQ(t.add(&a), 1u);
  EXPECT_EQ(t.add(&b), 2u);
  EXPECT_EQ(t.add(&c), 4u);
  t.clear();
  EXPECT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.add(&a), 1u);
}

// A count of 0 gives 1. With length 121 the requested 3 stays 3, but with length 120 it becomes 2,
// and 8 with length 10 becomes 4.
TEST(D3dRing, Divisor) {
  EXPECT_EQ(ring_divisor(121, 3), 3);
  EXPECT_EQ(ring_divisor(120, 3), 2);
  EXPECT_EQ(ring_divisor(120, 1), 1);
  EXPECT_EQ(ring_divisor(10, 8), 4);
  EXPECT_EQ(ring_divisor(500, 0), 1);
}

// A draw with the same state as the last batch extends it (count 6). A different state opens a
// batch. Going back to state a opens a third batch that starts at vertex 3 + 3 + 3 = 9, rather
// than merging with the first. Fifteen vertices stay below the flush threshold.
TEST(D3dQueue, EqualStatesMergeAndOnlyTheLastBatchCounts) {
  DrawQueue q;
  int flushes = 0;
  auto flush = [&] { flushes++; };
  GpuVertex v[6] = {};
  DrawState a = plain(), b = plain();
  b.zfunc = 3;
  q.add(a, v, 3, flush);
  q.add(a, v, 3, flush);
  EXPECT_EQ(q.batches.size(), 1u);
  EXPECT_EQ(q.batches[0].count, 6u);
  q.add(b, v, 3, flush);
  q.add(a, v, 6, flush);
  ASSERT_EQ(q.batches.size(), 3u);
  EXPECT_EQ(q.batches[2].first, 9u);
  EXPECT_EQ(q.verts.size(), 15u);
  EXPECT_EQ(flushes, 0);
}

// The first part of the big draw is the largest count of whole triangles that fits beside the two
// queued vertices, 399996 here. The callback empties the queue, so the rest queues behind it
// starting at source vertex 399996.
TEST(D3dQueue, LargeDrawsSplitIntoWholeTrianglesAndFlush) {
  DrawQueue q;
  std::vector<size_t> flushed;
  std::vector<GpuVertex> big(kVertexBufferVerts + 1000);
  for (size_t i = 0; i < big.size(); i++) big[i].x = (float)i;
  DrawState s = plain();
  GpuVertex one[2] = {};
  q.add(s, one, 2, [&] {});  // two stray vertices first
  q.add(s, big.data(), (int)big.size(), [&] {
    flushed.push_back(q.verts.size());
    // The two stray vertices stay in front of the big draw's part.
    EXPECT_EQ((q.verts.size() - 2) % 3, 0u) << "the big draw's part is whole triangles";
    q.clear();
  });
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0], 2u + 399996u) << "vertex buffer full to the last whole triangle";
  EXPECT_EQ(q.verts.size(), big.size() - 399996u);
  EXPECT_EQ(q.verts[0].x, 399996.0f) << "nothing dropped";
  // Passing the threshold flushes at once.
  q.clear();
  int flushes = 0;
  std::vector<GpuVertex> at(kFlushAtVerts);
  // Exactly kFlushAtVerts vertices stay queued, and three more flush at once.
  q.add(s, at.data(), (int)at.size(), [&] { flushes++; });
  EXPECT_EQ(flushes, 0) << "exactly at the threshold: still queued";
  q.clear();
  std::vector<GpuVertex> over(kFlushAtVerts + 3);
  q.add(s, over.data(), (int)over.size(), [&] { flushes++; });
  EXPECT_EQ(flushes, 1);
  // This callback only counts, yet the queue ends up empty.
  EXPECT_TRUE(q.verts.empty());
}

}  // namespace
