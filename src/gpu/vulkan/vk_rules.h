// The Vulkan back-end's decisions that need no device: which physical device
// and memory type to take, the adapter text, the blend key's pipeline state,
// the key file and cache file rules, texture levels, bands and BC7 sizes.
// Only vulkan_core.h (plain types and numbers), so the native build tests them.
#pragma once

#include <vulkan/vulkan_core.h>

#include <string>
#include <vector>

#include "gpu/gpu.h"

// --- device and memory ---

// What the device choice looks at of one physical device.
struct VkCandidate {
  u32 api_version = 0;
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  bool has_graphics = false;   // a queue family with the graphics bit
  bool has_swapchain = false;  // "VK_KHR_swapchain" among its extensions
};
// 3 discrete, 2 integrated, 1 other; 0 when the device is no candidate (API
// below 1.3, no graphics family, no swap-chain extension).
int vk_device_score(const VkCandidate& c);
// The highest score, the earlier device on equal scores; -1 for none.
int vk_choose_device(const std::vector<VkCandidate>& devices);
// "%s (Vulkan %u.%u.%u)", at most 127 characters.
std::string vk_adapter_text(const char* name, u32 api_version);
// The first type allowed by type_bits with all of `required` and none of
// `avoided`, else the first with all of `required`; -1 for none.
int vk_memory_type(const VkPhysicalDeviceMemoryProperties& props, u32 type_bits, VkMemoryPropertyFlags required,
                   VkMemoryPropertyFlags avoided);

// --- pipelines ---

// The blend configuration of a draw: bits 0-3 write mask, 4 blending, 5-8
// src, 9-12 dst, 13-15 eq, 20 alpha from the blend constant.
u64 vk_blend_key(const DrawState& s);
VkBlendFactor vk_src_factor(int code);
VkBlendFactor vk_dst_factor(int code);
VkBlendOp vk_blend_op(int eq);
// The colour-blend attachment a draw pipeline of this key is built with.
VkPipelineColorBlendAttachmentState vk_blend_attachment(u64 key);

// The keys every run pre-builds, in this order.
inline constexpr u64 kVkBuiltinKeys[18] = {0xF,      0x65F,    0x0,     0x145F, 0x657,  0x8,
                                           0x100658, 0x10065F, 0x10157F, 0x7,   0x650,  0x155F,
                                           0x1577,   0x101578, 0x545F,  0x14DF, 0x157F, 0x143F};
// Keys as the key file holds them (hexadecimal values, whitespace apart):
// read until something is not one; repeats are skipped.
std::vector<u64> vk_keys_parse(const std::string& text);
// The built-in keys appended, each unless already there.
void vk_keys_add_builtins(std::vector<u64>* keys);
// One key file line ("%llx\n").
std::string vk_key_line(u64 key);
// A pipeline cache file worth handing to the driver: 1 byte to 64 MiB - 1.
bool vk_cache_size_ok(long long size);

// --- textures ---

// Mip levels of an RGBA texture: the full chain with the mip flag and a side above 1, else 1.
int vk_tex_levels(int w, int h, bool mipmaps);
// Rows per band of a banded level-0 upload (each band under 8 MiB), at least 1.
int vk_band_rows(int w, int h);
// One level's size from the previous one.
inline int vk_mip_size(int previous) { return previous > 1 ? previous / 2 : 1; }
// Bytes of BC7 blocks for n levels of w x h; 0 when w or h is not a multiple of 4 or n <= 0.
u64 vk_bc7_bytes(int w, int h, int levels);
// Bytes of RGBA levels 1..n-1 one after another.
u64 vk_further_levels_bytes(int w, int h, int levels);
