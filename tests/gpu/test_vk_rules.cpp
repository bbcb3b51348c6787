// The Vulkan back-end's decisions without a device: device and memory-type
// choice over made-up tables, the blend key and its pipeline state, the key
// file and cache file rules, texture levels, bands and BC7 sizes.
#include <gtest/gtest.h>

#include "gpu/vulkan/vk_rules.h"

namespace {

DrawState plain_state() {
  DrawState s{};
  s.wmask = 15;
  s.sc_x2 = 479;
  s.sc_y2 = 271;
  return s;
}

VkCandidate device(u32 api, VkPhysicalDeviceType type, bool swapchain = true) {
  return {api, type, true, swapchain};
}

constexpr u32 kApi13 = VK_API_VERSION_1_3, kApi12 = VK_API_VERSION_1_2;
constexpr auto kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU,
               kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;

}  // namespace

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

TEST(VkDeviceChoice, AdapterText) {
  EXPECT_EQ(vk_adapter_text("llvmpipe (LLVM 15.0.6, 256 bits)", VK_MAKE_API_VERSION(0, 1, 3, 230)),
            "llvmpipe (LLVM 15.0.6, 256 bits) (Vulkan 1.3.230)");
  EXPECT_EQ(vk_adapter_text(std::string(200, 'x').c_str(), kApi13).size(), 127u);
}

TEST(VkMemoryType, FirstFitThenRequiredOnly) {
  constexpr VkMemoryPropertyFlags DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                  HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, CA = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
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
  // One type with all four bits (lavapipe): avoiding device-local falls to the second rule.
  const auto unified = table({DL | HV | HC | CA});
  EXPECT_EQ(vk_memory_type(unified, 0x1, HV | HC, DL), 0);
  EXPECT_EQ(vk_memory_type(table({}), ~0u, 0, 0), -1);
}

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
  for (const auto& f : factors) {
    EXPECT_EQ(vk_src_factor(f.code), f.src) << f.code;
    EXPECT_EQ(vk_dst_factor(f.code), f.dst) << f.code;
  }
  const VkBlendOp ops[8] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT, VK_BLEND_OP_MIN,
                            VK_BLEND_OP_MAX, VK_BLEND_OP_ADD,      VK_BLEND_OP_ADD,              VK_BLEND_OP_ADD};
  for (int eq = 0; eq < 8; eq++) EXPECT_EQ(vk_blend_op(eq), ops[eq]) << eq;
}

TEST(VkKeyFile, ParsingAndBuiltins) {
  EXPECT_EQ(vk_keys_parse("65f\n65F\n10065f\n"), (std::vector<u64>{0x65F, 0x10065F})) << "65f and 65F are one entry";
  EXPECT_TRUE(vk_keys_parse("zz\n65f\n").empty()) << "a first line not hexadecimal contributes no keys";
  EXPECT_EQ(vk_keys_parse("7\n8 junk\n9\n"), (std::vector<u64>{7, 8})) << "reading stops at the first non-value";
  EXPECT_TRUE(vk_keys_parse("").empty());
  std::vector<u64> keys;
  vk_keys_add_builtins(&keys);
  ASSERT_EQ(keys.size(), 18u) << "a missing file gives the 18 built-ins";
  EXPECT_EQ(keys.front(), 0xFu);
  EXPECT_EQ(keys.back(), 0x143Fu);
  keys = {0x1234, 0x65F};
  vk_keys_add_builtins(&keys);
  EXPECT_EQ(keys.size(), 19u) << "a built-in already read is not added twice";
  EXPECT_EQ(keys[2], 0xFu);
  EXPECT_EQ(vk_key_line(0x10065F), "10065f\n");
  EXPECT_EQ(vk_key_line(0), "0\n");
}

TEST(VkCacheFile, SizeGate) {
  EXPECT_FALSE(vk_cache_size_ok(0));
  EXPECT_TRUE(vk_cache_size_ok(1));
  EXPECT_TRUE(vk_cache_size_ok(0x3FFFFFF));
  EXPECT_FALSE(vk_cache_size_ok(64ll << 20)) << "64 MiB is ignored";
  EXPECT_FALSE(vk_cache_size_ok(-1));
}

TEST(VkTextures, LevelsBandsAndBc7) {
  EXPECT_EQ(vk_tex_levels(1, 1, true), 1) << "1 x 1 with the mip flag: one level";
  EXPECT_EQ(vk_tex_levels(256, 64, true), 9);
  EXPECT_EQ(vk_tex_levels(256, 64, false), 1);
  EXPECT_EQ(vk_tex_levels(3, 5, true), 3);
  EXPECT_EQ(vk_band_rows(2048, 2048), 1024) << "16 MiB goes in two bands of 1024 rows";
  EXPECT_EQ(vk_band_rows(256, 64), 64) << "one band of all rows";
  EXPECT_EQ(vk_band_rows(1 << 22, 4), 1) << "rows of over 8 MiB: bands of one row";
  EXPECT_EQ(vk_bc7_bytes(6, 8, 1), 0u) << "width 6";
  EXPECT_EQ(vk_bc7_bytes(8, 6, 1), 0u);
  EXPECT_EQ(vk_bc7_bytes(8, 8, 0), 0u);
  EXPECT_EQ(vk_bc7_bytes(100, 60, 1), 25u * 15 * 16);
  // 8 x 8, 4 x 4, 2 x 2, 1 x 1: 4 + 1 + 1 + 1 blocks.
  EXPECT_EQ(vk_bc7_bytes(8, 8, 4), 7u * 16);
  EXPECT_EQ(vk_further_levels_bytes(4, 4, 3), (4u + 1u) * 4);
  EXPECT_EQ(vk_further_levels_bytes(256, 64, 9), (128u * 32 + 64 * 16 + 32 * 8 + 16 * 4 + 8 * 2 + 4 + 2 + 1) * 4);
}
