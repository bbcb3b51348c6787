// The Vulkan back-end's decisions that need no device: which physical device
// and memory type to take, the adapter text, the blend key's pipeline state,
// the key file and cache file rules, texture levels, bands and BC7 sizes.
// Also the draw's dynamic state and push constants, the swap chain's format,
// present mode and image count, the multisample choice and the profiling
// report. Only vulkan_core.h (plain types and numbers), so the native build
// tests them.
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

// --- draws ---

VkCompareOp vk_compare_op(int code);
VkStencilOp vk_stencil_op(int code);
// 4 linear + 2 clamp u + clamp v.
u32 vk_sampler_index(const DrawState& s);

// The draw's 96-byte fragment push block.
struct VkDrawPush {
  float tenv[4];
  u32 flags, tfn, afunc, aref, amask, aover, sampler, aconst;
  float texsz[2], unused[2];
  float sfix[4];
  float uvr[4];
};
static_assert(sizeof(VkDrawPush) == 96);
// `textured`: the draw's texture resolved to an image.
VkDrawPush vk_draw_push(const DrawState& s, bool textured);
// The blend constants: fix_a's colour, alpha aconst / 255 for blended draws with it, else 1.
void vk_blend_constants(const DrawState& s, float out[4]);

// The sample count of a new target: msaa halved while the device's mask lacks
// it or the target would pass 34,000,000 samples.
int vk_target_samples(int msaa, int scaled_w, int scaled_h, u32 sample_mask);

// --- swap chain ---

// The first B8G8R8A8_UNORM or R8G8B8A8_UNORM, else the first, else B8G8R8A8_UNORM.
VkSurfaceFormatKHR vk_surface_format(const std::vector<VkSurfaceFormatKHR>& formats);
// 0 mailbox, immediate, FIFO; 1 FIFO; 2 immediate, mailbox, FIFO; FIFO when nothing is listed.
VkPresentModeKHR vk_present_mode(int sync, const std::vector<VkPresentModeKHR>& modes);
const char* vk_present_mode_name(VkPresentModeKHR mode);
// The images asked for (3 unless HM_VK_IMAGENS says otherwise) within the surface's limits (max 0: none).
u32 vk_image_count(int wanted, u32 min_images, u32 max_images);

// --- profiling ---

// Counters kept whether or not profiling is on.
struct VkCounters {
  int queue_waits = 0;
  double queue_wait_ms = 0;
  int hold_releases[4] = {};
  double acquire_ms = 0, present_ms = 0;
  int presents = 0;
};

struct VkProfSeries {
  int count = 0;
  double sum = 0, max = 0;
  std::vector<double> durations;
};

// One reporting period of GPU timestamps.
struct VkProfPeriod {
  double tick_ns = 1.0;         // the device's timestamp period
  VkProfSeries series[3];       // 'R', 'P', 'O'
  double first_start_ms = 0;    // 0: none yet
  u64 latest_end = 0;           // kept across periods
  double idle_ms = 0;
  int samples = 0;
};
inline constexpr int kVkProfPeriodSamples = 1200;
// Adds one submission's timestamps under its kind letter; true when the period is full.
bool vk_prof_add(VkProfPeriod* p, u8 kind, u64 start, u64 end);
// The "[gpuprof]" line of the period; empties the series and starts a new
// period, and zeroes the counters it reports.
std::string vk_prof_report(VkProfPeriod* p, VkCounters* c);
