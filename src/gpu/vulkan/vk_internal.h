// State shared by the parts of the Vulkan back-end: entry points, the device,
// the image and buffer records, the frame slots, pipelines and textures.
// Everything runs under the GPU lock unless a comment says otherwise.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_rules.h"
#include "gpu/vulkan/vk_rules.h"

// Vulkan's structures are filled as `T x{sType}` with the rest zero, member by member after.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// --- entry points, process-wide, loaded at run time ---

#define HM_VK_INSTANCE_FUNCS(X)                                                                                  \
  X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceProperties)                          \
  X(vkGetPhysicalDeviceQueueFamilyProperties) X(vkGetPhysicalDeviceMemoryProperties) X(vkCreateDevice)          \
  X(vkGetDeviceProcAddr) X(vkEnumerateDeviceExtensionProperties) X(vkCreateWin32SurfaceKHR)                      \
  X(vkDestroySurfaceKHR) X(vkGetPhysicalDeviceSurfaceSupportKHR) X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)   \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR) X(vkGetPhysicalDeviceSurfacePresentModesKHR)                         \
  X(vkGetPhysicalDeviceFeatures2) X(vkGetPhysicalDeviceFormatProperties)

#define HM_VK_DEVICE_FUNCS(X)                                                                                    \
  X(vkDestroyDevice) X(vkGetDeviceQueue) X(vkDeviceWaitIdle) X(vkQueueSubmit2) X(vkCreateSwapchainKHR)          \
  X(vkDestroySwapchainKHR) X(vkGetSwapchainImagesKHR) X(vkAcquireNextImageKHR) X(vkQueuePresentKHR)             \
  X(vkCreateImage) X(vkDestroyImage) X(vkGetImageMemoryRequirements) X(vkBindImageMemory) X(vkAllocateMemory)   \
  X(vkFreeMemory) X(vkCreateImageView) X(vkDestroyImageView) X(vkCreateBuffer) X(vkDestroyBuffer)               \
  X(vkGetBufferMemoryRequirements) X(vkBindBufferMemory) X(vkMapMemory) X(vkCreateShaderModule)                  \
  X(vkDestroyShaderModule) X(vkCreateDescriptorSetLayout) X(vkDestroyDescriptorSetLayout)                      \
  X(vkCreateDescriptorPool) X(vkDestroyDescriptorPool) X(vkAllocateDescriptorSets) X(vkFreeDescriptorSets)      \
  X(vkUpdateDescriptorSets) X(vkCreatePipelineLayout) X(vkDestroyPipelineLayout) X(vkCreateGraphicsPipelines)   \
  X(vkDestroyPipeline) X(vkCreatePipelineCache) X(vkDestroyPipelineCache) X(vkGetPipelineCacheData)              \
  X(vkCreateSampler) X(vkDestroySampler) X(vkCreateCommandPool) X(vkDestroyCommandPool) X(vkResetCommandPool)   \
  X(vkAllocateCommandBuffers) X(vkBeginCommandBuffer) X(vkEndCommandBuffer) X(vkCreateFence) X(vkDestroyFence) \
  X(vkWaitForFences) X(vkResetFences) X(vkCreateSemaphore) X(vkDestroySemaphore) X(vkCreateQueryPool)           \
  X(vkDestroyQueryPool) X(vkGetQueryPoolResults) X(vkCmdPipelineBarrier2) X(vkCmdBeginRendering)                 \
  X(vkCmdEndRendering) X(vkCmdBindPipeline) X(vkCmdBindDescriptorSets) X(vkCmdBindVertexBuffers)                \
  X(vkCmdPushConstants) X(vkCmdSetViewport) X(vkCmdSetScissor) X(vkCmdSetBlendConstants)                        \
  X(vkCmdSetDepthTestEnable) X(vkCmdSetDepthWriteEnable) X(vkCmdSetDepthCompareOp) X(vkCmdSetStencilTestEnable) \
  X(vkCmdSetStencilOp) X(vkCmdSetStencilCompareMask) X(vkCmdSetStencilWriteMask) X(vkCmdSetStencilReference)    \
  X(vkCmdDraw) X(vkCmdCopyBufferToImage) X(vkCmdCopyImageToBuffer) X(vkCmdBlitImage) X(vkCmdResetQueryPool)     \
  X(vkCmdWriteTimestamp2)

#define HM_VK_DECLARE(name) extern PFN_##name name;
extern PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
extern PFN_vkCreateInstance vkCreateInstance;
HM_VK_INSTANCE_FUNCS(HM_VK_DECLARE)
HM_VK_DEVICE_FUNCS(HM_VK_DECLARE)
#undef HM_VK_DECLARE

// --- records ---

// One image with its memory and view; `layout` is what the last recorded use left.
struct VkImageRec {
  VkImage i = VK_NULL_HANDLE;
  VkDeviceMemory m = VK_NULL_HANDLE;
  VkImageView v = VK_NULL_HANDLE;
  u32 layout = VK_IMAGE_LAYOUT_UNDEFINED;
  s32 w = 0, h = 0;
  u32 format = VK_FORMAT_UNDEFINED;
};

// One buffer with its memory, mapped for good.
struct VkBufferRec {
  VkBuffer b = VK_NULL_HANDLE;
  VkDeviceMemory m = VK_NULL_HANDLE;
  u8* p = nullptr;
  u64 size = 0;
};

inline constexpr int kVkSlots = 8;
inline constexpr u64 kVkVertexBytes = 16ull << 20;
inline constexpr u64 kVkStagingBytes = 48ull << 20;

struct VkFrameSlot {
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer up = VK_NULL_HANDLE;  // uploads, outside render passes
  VkCommandBuffer cb = VK_NULL_HANDLE;  // draws, passes, copies, the present pass
  VkCommandBuffer tsa = VK_NULL_HANDLE, tsb = VK_NULL_HANDLE;  // profiling timestamps
  VkFence fence = VK_NULL_HANDLE;
  u8 in_flight = 0, up_recording = 0, cb_recording = 0;
  u64 serial = 0;
  VkBufferRec vertices;
  u64 vertex_used = 0;
  VkBufferRec staging;
  u64 staging_used = 0;
  u8 kind = 'O', ts_written = 0;
  // Images whose layout `cb` changed while this slot recorded.
  std::vector<VkImage> touched;
};

struct VkTexEntry {
  VkImageRec img;
  VkDescriptorSet set = VK_NULL_HANDLE;
  u8 in_use = 0;
  u32 levels = 1;
  u32 usage = 0;
};

struct VkTargetSlot {
  u8 in_use = 0;
  int scale = 1;
  int width = 0, height = 0;    // w·N x h·N
  int native_w = 0, native_h = 0;
  u32 samples = 1;
  VkImageRec color, depth, msaa;
  VkDescriptorSet set = VK_NULL_HANDLE;
};

struct VkReadback {
  VkBufferRec buffer;
  int slot = -1;
  u64 serial = 0;
  u8 pending = 0;
};

struct VkRetired {
  VkImageRec img;
  VkDescriptorSet set;
  u64 serial;
};

// --- device state ---

extern VkInstance g_inst;
extern VkPhysicalDevice g_pd;
extern VkDevice g_dev;
extern VkQueue g_q;
extern VkSurfaceKHR g_surf;
extern VkSwapchainKHR g_swap;
extern VkPipelineCache g_pcache;
extern VkPipelineLayout g_plA, g_plB;
extern VkDescriptorSetLayout g_lay1, g_lay2, g_laySamp;
extern VkDescriptorPool g_dpool;
extern VkSampler g_smp[8];

struct VkState {
  VkQueue present_queue = VK_NULL_HANDLE;
  u8 own_present_queue = 0;
  u32 family = 0;
  void* window = nullptr;
  char adapter[128] = "?";
  VkPhysicalDeviceMemoryProperties mem{};
  u32 sample_mask = 1;
  float timestamp_period = 1.0f;
  VkFormat depth_format = VK_FORMAT_D16_UNORM;
  u8 has_stencil = 0, bc = 0;
  u8 initialised = 0, debug = 0;
  std::atomic<int> live_allocs{0};

  // Frames in flight.
  VkFrameSlot slots[kVkSlots];
  int cur = 0;
  u64 serial = 0;
  int last_slot = -1;
  u64 last_serial = 0;
  int held = -1;
  u32 hold_mode = 0;
  VkSemaphore present_wait = VK_NULL_HANDLE, present_signal = VK_NULL_HANDLE;
  VkSemaphore acquire[8] = {};
  VkQueryPool query_pool = VK_NULL_HANDLE;  // only while profiling

  // Pipelines.
  VkShaderModule vs_main = VK_NULL_HANDLE, ps_main = VK_NULL_HANDLE, vs_full = VK_NULL_HANDLE,
                 ps_resync = VK_NULL_HANDLE, ps_down = VK_NULL_HANDLE, ps_present = VK_NULL_HANDLE,
                 ps_overlay = VK_NULL_HANDLE;
  VkDescriptorSet sampler_set = VK_NULL_HANDLE;
  VkPipeline pipe_resync = VK_NULL_HANDLE, pipe_down = VK_NULL_HANDLE, pipe_present = VK_NULL_HANDLE,
             pipe_overlay = VK_NULL_HANDLE;
  VkFormat present_format = VK_FORMAT_UNDEFINED;  // what the present and overlay pipelines were built for
  std::atomic<u32> target_samples{1};             // the warm-up thread reads it too

  // Textures.
  std::vector<VkTexEntry> textures = std::vector<VkTexEntry>(1);
  std::vector<u32> free_ids;
  std::vector<VkRetired> retired;
  VkTexEntry white;
  const u32* further_levels = nullptr;  // handed by tex_create_ext to the next tex_create

  // Draw recording: the pending batch, the pass in progress (-1 none, -2
  // full-screen) and what the draw command buffer has bound.
  DrawState batch{};
  u32 batch_first = 0, batch_count = 0;
  u8 batch_pending = 0;
  u8 rendering = 0;
  int pass_target = -1;
  VkPipeline bound_pipeline = VK_NULL_HANDLE;
  VkDescriptorSet bound_set = VK_NULL_HANDLE;
  VkPipelineLayout bound_layout = VK_NULL_HANDLE;
  u8 sampler_bound = 0, vertices_bound = 0;
  u64 draws_recorded = 0;  // vkCmdDraw calls of draw batches

  // Render targets and read-back.
  VkTargetSlot targets[kGpuTargetSlots];
  VkImageRec native_color, native_depth, down;
  VkDescriptorSet native_set = VK_NULL_HANDLE;
  VkReadback readback[4];
  int readback_next = 0;
  std::vector<VkImageRec> ring;
  std::vector<u8> ring_filled;
  int ring_w = 0, ring_h = 0;
  VkBufferRec ring_buffer;

  // Swap chain and present.
  VkSurfaceFormatKHR swap_format{};
  u32 swap_w = 0, swap_h = 0;
  int swap_sync = -1;
  std::vector<VkImage> swap_images;
  std::vector<VkImageView> swap_views;
  std::vector<VkSemaphore> swap_semaphores;
  u32 acquire_count = 0;
  VkImageRec pixels;
  VkDescriptorSet pixels_set = VK_NULL_HANDLE;
  VkImageRec overlay;
  VkDescriptorSet overlay_set = VK_NULL_HANDLE;
  u8 overlay_on = 0;
  int shown_kind = 0, shown_slot = 0;  // the last presented source: 1 a target, 2 the pixel image
  u64 present_count = 0;

  // Profiling.
  VkProfPeriod prof;
};
extern VkState g_vk;

extern VkCounters g_vk_counters;

// The queue mutex is always taken before the present-queue mutex; the
// one-present mutex is only tried.
extern std::mutex g_vk_queue_mutex, g_vk_present_queue_mutex, g_vk_one_present_mutex;

// --- checks (vk_device_win.cpp) ---

// "[vulkan] %s falhou: VkResult %d (linha %d)" for a failed call; true on success.
bool vk_check(VkResult r, const char* call, int line);
// The same, but a lost device is reported once through g_gpu_lost instead.
bool vk_check_lost(VkResult r, const char* call, int line);
#define VK_CHECK(call) vk_check((call), #call, __LINE__)
#define VK_CHECK_LOST(call) vk_check_lost((call), #call, __LINE__)

// --- device, memory, records (vk_device_win.cpp) ---

VkDeviceMemory vk_alloc(const VkMemoryRequirements& req, VkMemoryPropertyFlags required, VkMemoryPropertyFlags avoided);
void vk_free_memory(VkDeviceMemory m);
bool vk_image_create(VkImageRec& o, int w, int h, VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect,
                     VkSampleCountFlagBits samples, u32 levels);
void vk_image_destroy(VkImageRec& o);
bool vk_buffer_create(VkBufferRec& o, u64 size, VkBufferUsageFlags usage, VkMemoryPropertyFlags required,
                      VkMemoryPropertyFlags avoided);
void vk_buffer_destroy(VkBufferRec& o);
// The image's layout barrier over mip levels [base, base + count) of layer 0.
void vk_image_barrier_levels(VkCommandBuffer cb, VkImage image, VkImageAspectFlags aspect, VkImageLayout old_layout,
                             VkImageLayout new_layout, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                             VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access, u32 base, u32 count);
void vk_image_barrier(VkCommandBuffer cb, VkImage image, VkImageAspectFlags aspect, VkImageLayout old_layout,
                      VkImageLayout new_layout, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                      VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access);
// Moves a record to `layout` with the standard barrier (nothing when it is
// there already) and remembers the new layout. All levels when `levels` > 1.
void vk_transition(VkCommandBuffer cb, VkImageRec& o, VkImageLayout layout, u32 levels = 1);
VkImageAspectFlags vk_depth_aspect();
void vk_depth_transition(VkCommandBuffer cb, VkImageRec& o);
// A descriptor set of `layout` holding the views (one per binding), or null.
VkDescriptorSet vk_set_create(VkDescriptorSetLayout layout, const VkImageView* views, int count);
void vk_set_write(VkDescriptorSet set, const VkImageView* views, int count);
void vk_set_free(VkDescriptorSet& set);
// Init steps 1 to 6: device and fixed resources; false after a complete tear-down.
bool vk_start(void* window);
void vk_destroy_all();

// --- frames in flight (vk_frames_win.cpp) ---

bool vk_slots_create();
void vk_slots_destroy();
VkFrameSlot& vk_slot();
VkCommandBuffer vk_upload_cb();
VkCommandBuffer vk_draw_cb();
void vk_frame_submit(bool wait);
void vk_wait_all();
// A barrier is about to change this image's layout: a held slot that used it must run first.
void vk_before_transition(VkCommandBuffer cb, VkImage image);
// Room in the current slot's staging buffer (16-byte aligned), or null.
u8* vk_staging_alloc(u64 bytes, u64* offset);
void vk_hold_release(int reason);
void vk_submit();
void vk_submit_early();
void vk_set_hold(u8 mode);
double vk_wait_idle();
double vk_wait_timeout(double limit_ms);
// Takes the queue mutex, counting the time when another thread holds it.
void vk_queue_lock();

// The slot's timestamps, once they are there (nothing without profiling).
void vk_prof_read(int slot);

// --- pipelines (vk_pipes_win.cpp) ---

struct PipeDesc {
  VkPipelineLayout layout;
  VkShaderModule vs, fs;
  u8 vertex_input;
  VkFormat color_format;
  VkFormat depth_format;  // VK_FORMAT_UNDEFINED: no depth attachment
  VkPipelineColorBlendAttachmentState blend;
  u8 dynamic_depth, static_depth;
  VkSampleCountFlagBits samples;
};
// Samplers, layouts, pool, modules, cache, key list, warm-up and the fixed pipelines.
bool vk_pipes_create();
// The pipelines and the cache; then, after the frame slots, the rest.
void vk_pipes_destroy();
void vk_pipes_destroy_layouts();
VkPipeline vk_pipeline_create(const PipeDesc& d);
VkPipeline vk_pipeline_for_key(u64 key);
// The map's pipeline for a key, built on a miss (null when the build failed).
VkPipeline vk_pipeline_lookup(u64 key);
void vk_save_pipeline_cache();
void start_pipe_warm();
void vk_pipe_warm_stop();
void vk_samples_changed(u32 samples);

// --- textures (vk_tex_win.cpp) ---

bool vk_white_create();
void vk_textures_destroy();
void vk_retired_release(u64 up_to, bool all);
bool vk_upload_image(VkCommandBuffer cb, VkImageRec& o, const void* pixels, int bpp, int row_len, int w, int h);
VkDescriptorSet vk_tex_set(u32 id);
u32 vk_tex_create(int w, int h, const u32* pixels, u8 mipmaps);
u32 vk_tex_create_ext(int w, int h, const u32* level0, const u32* further);
u32 vk_tex_create_bc7(int w, int h, int levels, const u8* blocks);
bool vk_tex_update(u32 id, int x, int y, int w, int h, const u32* src, int src_row);
void vk_tex_free(u32 id);

// --- draw recording (vk_draw_win.cpp) ---

void vk_flush_batches();
// vk_flush_batches with its time added to g_gpu_us_flush.
void vk_flush_timed();
void vk_end_pass();
void vk_forget_bindings();
void vk_draw(const DrawState& s, const GpuVertex* v, int n);
void vk_flush();
void vk_begin_pass(VkCommandBuffer cb, VkImageView color, int w, int h, VkImageView depth, bool clear,
                   VkImageView resolve);
void vk_fullscreen_pass(VkCommandBuffer cb, VkPipeline pipeline, VkPipelineLayout layout, VkDescriptorSet set,
                        const float p0[4], int x, int y, int w, int h, int scissor_w, int scissor_h);

// --- render targets and read-back (vk_targets_win.cpp) ---

// The slot's record when it is in use, else null.
VkTargetSlot* vk_target(u32 slot);
// Everything recorded so far submitted and finished: before destroying what it may name.
void vk_idle_now();
void vk_targets_destroy();
void vk_native_destroy();
void vk_ring_destroy();
int vk_target_create(int w, int h, int n);
void vk_target_free(u32 slot);
void vk_target_resync(u32 slot, const u32* color, int color_row, const u16* depth, int depth_row);
int vk_native_down(u32 slot);
bool vk_native_fetch(int index, u32* dst);
bool vk_target_read(u32 slot, std::vector<u32>* pixels, int* width, int* height);
bool vk_ring_store(u32 slot, int index, int length);
bool vk_ring_read(int index, std::vector<u32>* pixels, int* width, int* height);
// A copy of a whole image into a host buffer, transfer write to host read.
void vk_copy_to_host(VkCommandBuffer cb, VkImageRec& o, VkBuffer buffer);

// --- swap chain and present (vk_present_win.cpp) ---

bool vk_swapchain_ensure();
void vk_swapchain_release();
// The swap chain and the surface, and the present's own images.
void vk_present_destroy();
// The window changed: its surface and swap chain belong to the old one.
void vk_surface_forget();
void vk_present(u32 slot);
void vk_present_pixels(const u32* pixels, int w, int h);
void vk_present_again();
void vk_overlay(const u32* pixels);

// --- profiling (vk_prof_win.cpp) ---

bool vk_prof_create();
