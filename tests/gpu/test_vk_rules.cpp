// The Vulkan back-end's decisions without a device: device and memory-type
// choice over made-up tables, the blend key and its pipeline state, the key
// file and cache file rules, texture levels, bands and BC7 sizes, the draw's
// push block and maps, sample counts, ring sizes, the swap chain's choices,
// the picture rectangle and the profiling report.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "gpu/gpu_rules.h"
#include "gpu/vulkan/vk_rules.h"

namespace {

// The base state writes all four colour channels (wmask 15) and puts the scissor's far corner at
// 479, 271. Blend-key and push-block tests change it one field at a time, and its own blend key is
// 0xF.
DrawState plain_state() {
  DrawState s{};
  s.wmask = 15;
  s.sc_x2 = 479;
  s.sc_y2 = 271;
  return s;
}

// Builds a candidate with graphics support set, the given API version and type, and the swap-chain
// extension present unless told otherwise.
VkCandidate device(u32 api, VkPhysicalDeviceType type, bool swapchain = true) {
  return {api, type, true, swapchain};
}

// kApi12 stands for a device below the 1.3 API that vk_choose_device requires.
constexpr u32 kApi13 = VK_API_VERSION_1_3, kApi12 = VK_API_VERSION_1_2;
constexpr auto kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU,
               kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;

}  // namespace

// Scores seen here are 0 without graphics, 1 for a CPU device and 2 for an integrated one, with
// discrete above integrated. The chooser returns the index of the highest-scoring eligible device,
// or -1 when none qualifies. It keeps the first of equal scores and skips a device lacking the
// swap-chain extension even when the only alternative is a CPU device.
TEST(VkDeviceChoice, ScoresAndOrder) {
  EXPECT_EQ(vk_choose_device({device(kApi12, kDiscrete)}), -1) << "only API 1.2: no GPU with Vulkan 1.3";
  EXPECT_EQ(vk_choose_device({}), -1);
  EXPECT_EQ(vk_choose_device({device(kApi13, kIntegrated), device(kApi13, kDiscrete)}), 1);
  EXPECT_EQ(vk_choose_device({device(kApi13, kDiscrete), device(kApi13, kIntegrated)}), 0);
  EXPECT_EQ(vk_choose_device({device(kApi13, kDiscrete), device(kApi13, kDiscrete)}), 0) << "the first of equals";
  EXPECT_EQ(vk_choose_device({device(kApi13, kDiscrete, false), device(kApi13, kCpu)}), 1)
      << "without the swap-chain extension a device is no candidate";
  VkCandidate no_graphics = device(kApi13, kDiscrete);
  no_graphics.has_graphics = false;
  EXPECT_EQ(vk_device_score(no_graphics), 0);
  EXPECT_EQ(vk_device_score(device(kApi13, kCpu)), 1);
  EXPECT_EQ(vk_device_score(device(VK_MAKE_API_VERSION(0, 1, 3, 230), kIntegrated)), 2);
}

// The API version is appended as major.minor.patch in parentheses; a 200-character name is cut so
// that the whole text is 127 characters.
TEST(VkDeviceChoice, AdapterText) {
  EXPECT_EQ(vk_adapter_text("llvmpipe (LLVM 15.0.6, 256 bits)", VK_MAKE_API_VERSION(0, 1, 3, 230)),
            "llvmpipe (LLVM 15.0.6, 256 bits) (Vulkan 1.3.230)");
  EXPECT_EQ(vk_adapter_text(std::string(200, 'x').c_str(), kApi13).size(), 127u);
}

// vk_memory_type returns the first type allowed by the type-bits mask whose flags hold the
// required set and none of the avoided bits. If no type avoids them, it takes the first allowed
// type with the required flags alone; if neither rule finds one, it returns -1.
TEST(VkMemoryType, FirstFitThenRequiredOnly) {
  constexpr VkMemoryPropertyFlags DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                  HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, CA = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
  // Types are filled in list order, so each flag set's position in the list is its type index.
  auto table = [](std::initializer_list<VkMemoryPropertyFlags> types) {
    VkPhysicalDeviceMemoryProperties p{};
    for (VkMemoryPropertyFlags f : types) p.memoryTypes[p.memoryTypeCount++].propertyFlags = f;
    return p;
  };
  const auto discrete = table({DL, HV | HC, HV | HC | CA, DL | HV | HC});
  EXPECT_EQ(vk_memory_type(discrete, 0xF, DL, 0), 0);
  EXPECT_EQ(vk_memory_type(discrete, 0xF, HV | HC, DL), 1) << "staging avoids device-local";
  EXPECT_EQ(vk_memory_type(discrete, 0xF, HV | HC | CA, 0), 2);
  EXPECT_EQ(vk_memory_type(discrete, 0xF, DL | HV | HC, 0), 3);
  EXPECT_EQ(vk_memory_type(discrete, 0x2, DL, 0), -1) << "type bits allow only a host type";
  EXPECT_EQ(vk_memory_type(discrete, 0x6, HV | HC, 0), 1);
  const auto shared_first = table({DL | HV | HC, HV | HC});
  EXPECT_EQ(vk_memory_type(shared_first, 0x3, HV | HC, DL), 1) << "a later type without the avoided bit wins";
  // One type with all four bits (lavapipe): avoiding device-local falls to the second rule.
  const auto unified = table({DL | HV | HC | CA});
  EXPECT_EQ(vk_memory_type(unified, 0x1, HV | HC, DL), 0);
  EXPECT_EQ(vk_memory_type(table({}), ~0u, 0, 0), -1);
}

// Key layout as traced by these values: bits 0-3 are the write mask, bit 4 enables blending, bits
// 5-8 hold src, bits 9-12 hold dst, eq starts at bit 13, and bit 20 comes with aconst. For blend
// 1, src 2, dst 3: 0x10 | 2 << 5 | 3 << 9 | 0xF = 0x65F.
TEST(VkBlendKey, KeysAndSharing) {
  DrawState s = plain_state();
  EXPECT_EQ(vk_blend_key(s), 0xFu);
  s.blend = 1, s.src = 2, s.dst = 3, s.eq = 0;
  EXPECT_EQ(vk_blend_key(s), 0x65Fu) << "plain alpha blending";
  DrawState other = s;
  other.ztest = 1, other.zfunc = 6, other.stencil = 1, other.sref = 9, other.sc_x1 = 100, other.tex = 5;
  other.fix_a = 0x123456, other.fix_b = 0x654321, other.env = 0xABCDEF, other.aref = 33, other.uvr[0] = 3;
  EXPECT_EQ(vk_blend_key(other), vk_blend_key(s)) << "depth, stencil, scissor, texture and constants share a key";
  other = s;
  other.eq = 1;
  EXPECT_NE(vk_blend_key(other), vk_blend_key(s)) << "eq does not";
  s.aconst = 0x80;
  EXPECT_EQ(vk_blend_key(s), 0x10065Fu);
  // Clears: colour and alpha bits by the clear word, masked, never blended.
  DrawState c = plain_state();
  c.blend = 1, c.src = 2, c.dst = 3;
  c.clear = 0x100;
  // Clear bit 0x100 writes the colour channels (0x7) and bit 0x200 the alpha channel (0x8). The
  // blend bit is dropped, and the result is masked by wmask, so 0x500 with wmask 5 gives 0x5.
  EXPECT_EQ(vk_blend_key(c), 0x7u);
  c.clear = 0x300;
  EXPECT_EQ(vk_blend_key(c), 0xFu);
  c.clear = 0x600;
  EXPECT_EQ(vk_blend_key(c), 0x8u);
  c.clear = 0x500;
  c.wmask = 0x5;
  EXPECT_EQ(vk_blend_key(c), 0x5u);
}

TEST(VkBlendKey, AttachmentFromKey) {
  // vk_blend_attachment decodes the same layout back. Without the blend bit its factors are zero
  // and only the write mask remains. Alpha blends with one and zero unless bit 20 turns the source
  // alpha factor into the constant alpha.
  auto a = vk_blend_attachment(0x65F);
  EXPECT_TRUE(a.blendEnable);
  EXPECT_EQ(a.srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
  EXPECT_EQ(a.dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(a.colorBlendOp, VK_BLEND_OP_ADD);
  EXPECT_EQ(a.srcAlphaBlendFactor, VK_BLEND_FACTOR_ONE);
  EXPECT_EQ(a.dstAlphaBlendFactor, VK_BLEND_FACTOR_ZERO);
  EXPECT_EQ(a.colorWriteMask, 0xFu);
  a = vk_blend_attachment(0x7);
  EXPECT_FALSE(a.blendEnable);
  EXPECT_EQ(a.srcColorBlendFactor, VK_BLEND_FACTOR_ZERO);
  EXPECT_EQ(a.colorWriteMask, 0x7u);
  // src 12 (doubled, alpha unchanged) against dst 12: one and the second source's alpha.
  a = vk_blend_attachment(0x10 | 12 << 5 | 12 << 9 | 2 << 13 | 1 << 20 | 0xF);
  EXPECT_EQ(a.srcColorBlendFactor, VK_BLEND_FACTOR_ONE);
  EXPECT_EQ(a.dstColorBlendFactor, VK_BLEND_FACTOR_SRC1_ALPHA);
  EXPECT_EQ(a.colorBlendOp, VK_BLEND_OP_REVERSE_SUBTRACT);
  EXPECT_EQ(a.srcAlphaBlendFactor, VK_BLEND_FACTOR_CONSTANT_ALPHA);
  const struct {
    int code;
    VkBlendFactor src, dst;
  } factors[] = {{0, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_SRC_COLOR},
                 {1, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR},
                 {6, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA},
                 {7, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
                 {4, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_DST_ALPHA},
                 {5, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA},
                 {9, VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_CONSTANT_COLOR},
                 {11, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE},
                 {13, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC1_ALPHA},
                 {15, VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_CONSTANT_COLOR}};
  // One code may mean different factors as source and destination (code 0 is destination colour as
  // a source, source colour as a destination). Code 13 gives the same pair as 12, and 15 the same
  // as 9.
  for (const auto& f : factors) {
    EXPECT_EQ(vk_src_factor(f.code), f.src) << f.code;
    EXPECT_EQ(vk_dst_factor(f.code), f.dst) << f.code;
  }
  const VkBlendOp ops[8] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT, VK_BLEND_OP_MIN,
                            VK_BLEND_OP_MAX, VK_BLEND_OP_ADD,      VK_BLEND_OP_ADD,              VK_BLEND_OP_ADD};
  // Equations 0 to 4 map to add, subtract, reverse subtract, min and max; 5 to 7 fall back to add.
  for (int eq = 0; eq < 8; eq++) EXPECT_EQ(vk_blend_op(eq), ops[eq]) << eq;
}

TEST(VkKeyFile, ParsingAndBuiltins) {
  // Keys are read as hexadecimal, one per line, ignoring case and keeping first-seen order without
  // duplicates. Reading stops at the first line that does not start with a value, though a value
  // before trailing junk on its line is kept.
  EXPECT_EQ(vk_keys_parse("65f\n65F\n10065f\n"), (std::vector<u64>{0x65F, 0x10065F})) << "65f and 65F are one entry";
  EXPECT_TRUE(vk_keys_parse("zz\n65f\n").empty()) << "a first line not hexadecimal contributes no keys";
  EXPECT_EQ(vk_keys_parse("7\n8 junk\n9\n"), (std::vector<u64>{7, 8})) << "reading stops at the first non-value";
  EXPECT_TRUE(vk_keys_parse("").empty());
  std::vector<u64> keys;
  // Built-ins are appended after the keys already read, skipping any already present. 0x65F is one
  // of them, so {0x1234, 0x65F} grows by 17 to 19 entries, with 0xF landing at index 2.
  vk_keys_add_builtins(&keys);
  ASSERT_EQ(keys.size(), 18u) << "a missing file gives the 18 built-ins";
  EXPECT_EQ(keys.front(), 0xFu);
  EXPECT_EQ(keys.back(), 0x143Fu);
  keys = {0x1234, 0x65F};
  vk_keys_add_builtins(&keys);
  EXPECT_EQ(keys.size(), 19u) << "a built-in already read is not added twice";
  EXPECT_EQ(keys[2], 0xFu);
  // A key line is lowercase hexadecimal without padding, ended by a newline.
  EXPECT_EQ(vk_key_line(0x10065F), "10065f\n");
  EXPECT_EQ(vk_key_line(0), "0\n");
}

TEST(VkCacheFile, SizeGate) {
  // Accepted sizes run from 1 byte to 0x3FFFFFF, one byte under 64 MiB; zero, negative and 64 MiB
  // sizes are rejected.
  EXPECT_FALSE(vk_cache_size_ok(0));
  EXPECT_TRUE(vk_cache_size_ok(1));
  EXPECT_TRUE(vk_cache_size_ok(0x3FFFFFF));
  EXPECT_FALSE(vk_cache_size_ok(64ll << 20)) << "64 MiB is ignored";
  EXPECT_FALSE(vk_cache_size_ok(-1));
}

TEST(VkTextures, LevelsBandsAndBc7) {
  // With the mip flag the level count is floor(log2 of the larger side) + 1: 256 gives 9 and 5
  // gives 3. Without the flag it is 1.
  EXPECT_EQ(vk_tex_levels(1, 1, true), 1) << "1 x 1 with the mip flag: one level";
  EXPECT_EQ(vk_tex_levels(256, 64, true), 9);
  EXPECT_EQ(vk_tex_levels(256, 64, false), 1);
  EXPECT_EQ(vk_tex_levels(3, 5, true), 3);
  // Bands hold at most 8 MiB at 4 bytes per texel but at least one row: 2048 · 4 bytes is 8 KiB a
  // row, so 1024 rows make 8 MiB, and a row of 16 MiB still forms a band of one.
  EXPECT_EQ(vk_band_rows(2048, 2048), 1024) << "16 MiB goes in two bands of 1024 rows";
  EXPECT_EQ(vk_band_rows(256, 64), 64) << "one band of all rows";
  EXPECT_EQ(vk_band_rows(1 << 22, 4), 1) << "rows of over 8 MiB: bands of one row";
  // BC7 needs both sides to be multiples of 4 and at least one level. Each level costs 16 bytes
  // per 4 x 4 block, and levels below 4 x 4 still take one block.
  EXPECT_EQ(vk_bc7_bytes(6, 8, 1), 0u) << "width 6";
  EXPECT_EQ(vk_bc7_bytes(8, 6, 1), 0u);
  EXPECT_EQ(vk_bc7_bytes(8, 8, 0), 0u);
  EXPECT_EQ(vk_bc7_bytes(100, 60, 1), 25u * 15 * 16);
  // 8 x 8, 4 x 4, 2 x 2, 1 x 1: 4 + 1 + 1 + 1 blocks.
  EXPECT_EQ(vk_bc7_bytes(8, 8, 4), 7u * 16);
  // Further levels exclude the first, halve each side down to 1 and take 4 bytes per texel, as in
  // 2 x 2 + 1 x 1 = 5 texels for a 4 x 4 texture.
  EXPECT_EQ(vk_further_levels_bytes(4, 4, 3), (4u + 1u) * 4);
  EXPECT_EQ(vk_further_levels_bytes(256, 64, 9), (128u * 32 + 64 * 16 + 32 * 8 + 16 * 4 + 8 * 2 + 4 + 2 + 1) * 4);
}

TEST(VkDraws, PushBlockAndMaps) {
  DrawState s = plain_state();
  // Colour words become floats per byte, lowest byte first: env 0x00FF8000 gives tenv[1] = 0x80 /
  // 255 and tenv[2] = 1, and fix_b 0xFF gives sfix[0] = 1. aconst keeps its low byte, 0x1AB
  // becoming 0xAB.
  s.env = 0x00FF8000;
  s.fix_b = 0x000000FF;
  s.tfunc = 2, s.tcc = 1, s.doubling = 1, s.atest = 1, s.afunc = 5, s.aref = 77, s.amask = 0xF0;
  s.linear = 1, s.clamp_v = 1, s.atlas = 1, s.aconst = 0x1AB;
  s.blend = 1, s.src = 11, s.dst = 13;
  s.tex_w = 64, s.tex_h = 32, s.uvr[2] = 5;
  VkDrawPush p = vk_draw_push(s, true);
  EXPECT_EQ(p.flags, 1u | 2 | 4 | 8 | 64);
  EXPECT_EQ(p.aover, 3u | 2u << 4) << "fixed colour source, doubled inverse destination";
  EXPECT_EQ(p.sampler, 5u);
  EXPECT_EQ(p.aconst, 0xABu);
  EXPECT_FLOAT_EQ(p.tenv[1], 128.0f / 255);
  EXPECT_FLOAT_EQ(p.tenv[2], 1.0f);
  EXPECT_FLOAT_EQ(p.sfix[0], 1.0f);
  EXPECT_EQ(p.texsz[0], 64.0f);
  EXPECT_EQ(p.unused[0], 0.0f) << "the target size goes to the vertex stage";
  EXPECT_EQ(p.uvr[2], 5.0f);
  p = vk_draw_push(s, false);
  EXPECT_EQ(p.flags, 2u | 4 | 8) << "untextured: no texture and no atlas bit";
  s.clear = 0x100;
  // Against the textured flags, a clear drops bit 8, the alpha test, and adds bit 16.
  EXPECT_EQ(vk_draw_push(s, true).flags, 1u | 2 | 4 | 16 | 64) << "a clear never alpha-tests";
  s.clear = 0, s.blend = 0;
  // With blending off, bit 32 marks the constant alpha and the aover field is zero.
  EXPECT_EQ(vk_draw_push(s, false).flags & 32, 32u) << "constant alpha without blending";
  EXPECT_EQ(vk_draw_push(s, false).aover, 0u);
  float k[4];
  s.fix_a = 0x00FF0080;
  // fix_a 0x00FF0080 gives k[0] = 0x80 / 255 from its low byte and k[2] = 1 from its third. k[3]
  // is 1 without blending and aconst's low byte / 255 with it.
  vk_blend_constants(s, k);
  EXPECT_FLOAT_EQ(k[0], 128.0f / 255);
  EXPECT_FLOAT_EQ(k[2], 1.0f);
  EXPECT_EQ(k[3], 1.0f) << "alpha 1 without blending";
  s.blend = 1;
  vk_blend_constants(s, k);
  EXPECT_FLOAT_EQ(k[3], 0xAB / 255.0f);
  const VkCompareOp cmp[8] = {VK_COMPARE_OP_NEVER, VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_EQUAL,
                              VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_LESS, VK_COMPARE_OP_LESS_OR_EQUAL,
                              VK_COMPARE_OP_GREATER, VK_COMPARE_OP_GREATER_OR_EQUAL};
  const VkStencilOp ops[8] = {VK_STENCIL_OP_KEEP,   VK_STENCIL_OP_ZERO, VK_STENCIL_OP_REPLACE,
                              VK_STENCIL_OP_INVERT, VK_STENCIL_OP_INCREMENT_AND_CLAMP,
                              VK_STENCIL_OP_DECREMENT_AND_CLAMP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP};
  // Compare and stencil codes use only the low three bits, so i + 8 yields the same operation;
  // stencil codes 6 and 7 keep the value.
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(vk_compare_op(i), cmp[i]) << i;
    EXPECT_EQ(vk_stencil_op(i), ops[i]) << i;
    EXPECT_EQ(vk_compare_op(i + 8), cmp[i]) << "low three bits";
  }
}

// The requested count steps down through lower counts until one is in the supported mask; 0 and a
// non-power such as 3 give 1. Width x height x samples must stay under 34,000,000. 1920 x 1088 x
// 16 = 33,423,360 passes, while 2400 x 1360 x 16 = 52,224,000 fails and x 8 = 26,112,000 fits, so
// 8.
TEST(VkTargets, SampleCountsFromTheMask) {
  const u32 m124 = 1 | 2 | 4, m14 = 1 | 4, m12 = 1 | 2, all = 1 | 2 | 4 | 8 | 16;
  EXPECT_EQ(vk_target_samples(4, 960, 544, m12), 2) << "msaa 4 without 4 in the mask";
  EXPECT_EQ(vk_target_samples(4, 960, 544, 1), 1);
  EXPECT_EQ(vk_target_samples(4, 960, 544, m14), 4);
  EXPECT_EQ(vk_target_samples(2, 960, 544, m14), 1) << "lavapipe's {1, 4}: no 2";
  EXPECT_EQ(vk_target_samples(0, 960, 544, m124), 1);
  EXPECT_EQ(vk_target_samples(16, 1920, 1088, all), 16) << "1920 x 1088 x 16 stays below 34,000,000";
  EXPECT_EQ(vk_target_samples(16, 2400, 1360, all), 8);
  EXPECT_EQ(vk_target_samples(3, 960, 544, m124), 1) << "not a sample count";
}

// A first argument of 121 keeps the divisor at 4, while 120 halves it to 2; with a divisor of 1
// both answer 1.
TEST(VkTargets, RingDivisors) {
  EXPECT_EQ(ring_divisor(121, 4), 4) << "native-size elements";
  EXPECT_EQ(ring_divisor(120, 4), 2) << "half the target";
  EXPECT_EQ(ring_divisor(120, 1), 1);
  EXPECT_EQ(ring_divisor(121, 1), 1);
}

TEST(VkSwapChain, PresentModeImageCountAndFormat) {
  const VkPresentModeKHR F = VK_PRESENT_MODE_FIFO_KHR, I = VK_PRESENT_MODE_IMMEDIATE_KHR,
                         M = VK_PRESENT_MODE_MAILBOX_KHR, R = VK_PRESENT_MODE_FIFO_RELAXED_KHR;
  const struct {
    int sync;
    std::vector<VkPresentModeKHR> modes;
    VkPresentModeKHR want;
  } rows[] = {{1, {I, M, F, R}, F}, {0, {F, I}, I},        {0, {I, M, F, R}, M}, {2, {F, M}, M},
              {2, {I, M, F, R}, I}, {0, {}, F},            {2, {}, F},           {5, {I, M, F}, F}};
  // Sync 1 takes FIFO. Sync 0 prefers mailbox, then immediate, and sync 2 prefers immediate, then
  // mailbox. An empty list or an unknown sync value such as 5 gives FIFO.
  for (const auto& r : rows) EXPECT_EQ(vk_present_mode(r.sync, r.modes), r.want) << r.sync;
  EXPECT_STREQ(vk_present_mode_name(M), "MAILBOX");
  EXPECT_STREQ(vk_present_mode_name(I), "IMMEDIATE");
  EXPECT_STREQ(vk_present_mode_name(F), "FIFO");
  // The requested image count is raised to the minimum and lowered to the maximum, where a maximum
  // of 0 means no limit; a negative request gives the minimum.
  EXPECT_EQ(vk_image_count(1, 2, 0), 2u) << "HM_VK_IMAGENS 1 on a minimum of 2";
  EXPECT_EQ(vk_image_count(8, 2, 4), 4u) << "8 on a maximum of 4";
  EXPECT_EQ(vk_image_count(3, 3, 16), 3u);
  EXPECT_EQ(vk_image_count(20, 3, 0), 20u) << "no maximum";
  EXPECT_EQ(vk_image_count(-4, 3, 16), 3u);
  const VkSurfaceFormatKHR srgb{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
      unorm{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  // B8G8R8A8_UNORM is preferred wherever it is listed; otherwise the first listed format is used,
  // and an empty list still gives UNORM.
  EXPECT_EQ(vk_surface_format({srgb, unorm}).format, VK_FORMAT_B8G8R8A8_UNORM) << "Wine lists SRGB first";
  EXPECT_EQ(vk_surface_format({srgb}).format, VK_FORMAT_B8G8R8A8_SRGB);
  EXPECT_EQ(vk_surface_format({}).format, VK_FORMAT_B8G8R8A8_UNORM);
}

TEST(VkSwapChain, PictureRectangleAndMode) {
  // 1920 x 1080, 16:9 with integer scaling: k = min(1080/272, 1920/480) = 3.
  PresentPlan p = present_plan(1920, 1080, 480, 272, 1, 0, true);
  // The scaled 1440 x 816 picture is centred: (1920 - 1440) / 2 = 240 and (1080 - 816) / 2 = 132.
  EXPECT_EQ((std::array<int, 4>{p.x, p.y, p.w, p.h}), (std::array<int, 4>{240, 132, 1440, 816}));
  // Without: h = 1920·272/480 = 1088 > 1080, so w = 1080·480/272 = 1905.
  p = present_plan(1920, 1080, 480, 272, 1, 0, false);
  // Centring the 1905-wide picture leaves (1920 - 1905) / 2 = 7 on the left.
  EXPECT_EQ((std::array<int, 4>{p.x, p.y, p.w, p.h}), (std::array<int, 4>{7, 0, 1905, 1080}));
  EXPECT_EQ(p.mode, 1) << "Smoothed: sharp bilinear";
  EXPECT_FLOAT_EQ(p.k, 1905.0f / 480);
  // A 1920 x 1088 target into 1280 x 720 with Bilinear: reduction.
  p = present_plan(1280, 720, 1920, 1088, 2, 0, false);
  EXPECT_EQ(p.mode, 3);
  EXPECT_FLOAT_EQ(p.k, std::max(1088.0f / 720, 1920.0f / 1270));
  p = present_plan(960, 544, 960, 544, 2, 0, false);
  EXPECT_EQ(p.mode, 0) << "exactly its size: point sampling whatever the filter";
  p = present_plan(960, 544, 480, 272, 0, 0, false);
  EXPECT_EQ(p.mode, 0) << "Sharp pixels";
  p = present_plan(1000, 500, 480, 272, 1, 1, false);
  // With the sixth argument set, the picture fills the whole window regardless of aspect.
  EXPECT_EQ((std::array<int, 4>{p.x, p.y, p.w, p.h}), (std::array<int, 4>{0, 0, 1000, 500})) << "Stretch";
}

TEST(VkProfiling, ReportAsAPureFunction) {
  VkProfPeriod p;
  p.tick_ns = 1000.0;  // a tick is a microsecond
  VkCounters c;
  // Samples arrive in ticks, here microseconds, so 1000 to 3500 is one 2.50 ms sample. The add
  // answers true only when a period is full.
  EXPECT_FALSE(vk_prof_add(&p, 'O', 1000, 3500));
  std::string line = vk_prof_report(&p, &c);
  EXPECT_EQ(line, "[gpuprof] 2 ms de GPU: ocupada 100%; O 1 x 2.50 ms (p90 2.50 max 2.50); quadro real retido: atras do "
                  "intermediario 0, solto antes por gravacao 0 / envio 0 / espera 0\n")
      << "one sample is mean, p90 and maximum; no presents, no CPU part";
  // A full period: 1000 'P' of 1 ms back to back from 10 ms, then 200 'R' of 3 ms after a 5 ms gap each.
  p = VkProfPeriod{};
  p.tick_ns = 1000.0;
  u64 t = 10000;
  int full = 0;
  // Of these 1200 additions only one fills the period, which the test counts in full.
  for (int i = 0; i < 1000; i++, t += 1000) full += vk_prof_add(&p, 'P', t, t + 1000);
  for (int i = 0; i < 200; i++, t += 8000) full += vk_prof_add(&p, 'R', t + 5000, t + 8000);
  EXPECT_EQ(full, 1);
  c.presents = 4;
  c.acquire_ms = 2;
  c.present_ms = 6;
  c.queue_waits = 2;
  c.queue_wait_ms = 1;
  c.hold_releases[0] = 7;
  c.hold_releases[1] = 1;
  // Four presents over 2 ms of acquire and 6 ms of present give 0.50 and 1.50 ms each. Two queue
  // waits over 1 ms give 0.50 ms each. Busy is (2600 - 1000) / 2600, about 62%.
  line = vk_prof_report(&p, &c);
  // Window 10 ms .. 2610 ms = 2600 ms, idle 200 x 5 ms = 1000 ms.
  EXPECT_EQ(line,
            "[gpuprof] 2600 ms de GPU: ocupada 62%; R 200 x 3.00 ms (p90 3.00 max 3.00); P 1000 x 1.00 ms (p90 1.00 max "
            "1.00); CPU parada por apresentacao: acquire 0.50 ms, present 1.50 ms; esperas pela fila 2 x 0.50 ms; "
            "quadro real retido: atras do intermediario 7, solto antes por gravacao 1 / envio 0 / espera 0\n");
  EXPECT_EQ(c.presents, 0) << "the reported counters start again";
  EXPECT_EQ(c.hold_releases[0], 0);
  EXPECT_EQ(p.samples, 0);
  EXPECT_EQ(p.series[1].count, 0);
  EXPECT_EQ(p.latest_end, t) << "the latest end stays for the next period";
}
