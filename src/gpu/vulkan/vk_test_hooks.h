// What the Vulkan back-end's tests reach inside it: the start without a
// swap chain, a look at the frame ring, hold and texture bookkeeping, a
// texture's pixels, a texture moved to another layout, and a failing
// allocation.
#pragma once

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <vector>

#include "runtime/guest.h"

struct VkTestHooks {
  VkResult (*alloc_result)() = nullptr;  // replaces the allocation's result when not VK_SUCCESS
  bool readable_textures = false;        // textures made from now on can be copied out
  bool capture_present = false;          // swap chains made from now on keep a copy of each picture
  void (*during_acquire)() = nullptr;    // runs while a present waits for an image, the GPU lock given up
};
extern VkTestHooks g_vk_test;

struct VkTestView {
  int current_slot, held_slot, last_slot;
  u32 hold_mode;
  u64 serial;
  u8 in_flight[8];
  int hold_releases[4];
  size_t retired, textures_in_use;
  int live_allocations;
  size_t keys, pipelines;
  u32 sample_mask, depth_format;
  int queue_waits;
  size_t cache_bytes_read;  // what the last start handed to the pipeline cache
  u64 draws_recorded;       // vkCmdDraw calls of draw batches
  u32 target_samples;
  int presents;             // presents that reached the queue since the last profiling line
  bool profiling;           // the timestamp pool exists
};
VkTestView vk_test_view();

// The last presented picture as it went to the window (bytes R, G, B, A).
bool vk_test_presented(std::vector<u32>* pixels, int* width, int* height);
u32 vk_test_swapchain_images();
// A texture's mip levels and image usage; false for no texture.
bool vk_test_texture_info(u32 id, u32* levels, u32* usage);
// A readable texture level's pixels (bytes R, G, B, A), waiting for the GPU.
bool vk_test_read_texture(u32 id, u32 level, std::vector<u32>* pixels, int* width, int* height);
// The draw pipeline of a key, built on first use (and added to the key file when new).
bool vk_test_pipeline_ok(u64 key);
// Moves a texture's image to `layout` on the draw command buffer.
bool vk_test_transition(u32 id, VkImageLayout layout);
