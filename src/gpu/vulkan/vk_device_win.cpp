// Vulkan back-end: the loader, instance, device and queues, memory, the image
// and buffer records with their layout barriers, the check messages and the
// complete tear-down.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/vulkan/vk_internal.h"
#include "gpu/vulkan/vk_test_hooks.h"

PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
PFN_vkCreateInstance vkCreateInstance = nullptr;
// Defines one null pointer for each listed instance and device function; they are filled at run
// time from the loader library.
#define HM_VK_DEFINE(name) PFN_##name name = nullptr;
HM_VK_INSTANCE_FUNCS(HM_VK_DEFINE)
HM_VK_DEVICE_FUNCS(HM_VK_DEFINE)
#undef HM_VK_DEFINE

VkInstance g_inst = VK_NULL_HANDLE;
// VK_NULL_HANDLE means not created; vk_destroy_all puts every one of these handles back to it.
VkPhysicalDevice g_pd = VK_NULL_HANDLE;
VkDevice g_dev = VK_NULL_HANDLE;
VkQueue g_q = VK_NULL_HANDLE;
VkSurfaceKHR g_surf = VK_NULL_HANDLE;
VkSwapchainKHR g_swap = VK_NULL_HANDLE;

VkState g_vk;
VkCounters g_vk_counters;
std::mutex g_vk_queue_mutex, g_vk_present_queue_mutex, g_vk_one_present_mutex;
VkTestHooks g_vk_test;

namespace {

HMODULE s_loader = nullptr;  // kept for the life of the process once loaded

bool env_set(const char* name) { return getenv(name) != nullptr; }

// "only the first 10 times in the process"
bool first_ten(std::atomic<int>& count) { return count.fetch_add(1) < 10; }
// Line counters for the two allocation failure messages; first_ten limits each message to ten
// lines.
std::atomic<int> s_no_type_lines{0}, s_alloc_fail_lines{0};

// The library is loaded once and kept, but the two bootstrap pointers are looked up again on every
// call. vkCreateInstance is fetched with a null instance because it is a global command.
bool load_loader() {
  if (!s_loader) {
    s_loader = LoadLibraryA("vulkan-1.dll");
    if (!s_loader) {
      fprintf(stderr, "[vulkan] vulkan-1.dll nao encontrada\n");
      return false;
    }
  }
  vkGetInstanceProcAddr = (PFN_vkGetInstanceProcAddr)(void*)GetProcAddress(s_loader, "vkGetInstanceProcAddr");
  if (!vkGetInstanceProcAddr) return false;
  vkCreateInstance = (PFN_vkCreateInstance)vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance");
  return vkCreateInstance != nullptr;
}

bool load_instance_funcs() {
  bool all = true;
// all &= keeps any failure: every listed function is still looked up, and the result is false if
// any lookup returned null.
#define HM_VK_LOAD(name) all &= (name = (PFN_##name)vkGetInstanceProcAddr(g_inst, #name)) != nullptr;
  HM_VK_INSTANCE_FUNCS(HM_VK_LOAD)
#undef HM_VK_LOAD
  return all;
}

bool load_device_funcs() {
  bool all = true;
// Needs vkGetDeviceProcAddr, which logical_device_create fetches just before calling this.
#define HM_VK_LOAD(name) all &= (name = (PFN_##name)vkGetDeviceProcAddr(g_dev, #name)) != nullptr;
  HM_VK_DEVICE_FUNCS(HM_VK_LOAD)
#undef HM_VK_LOAD
  return all;
}

// Asks for API 1.3 and only the surface and Win32 surface extensions; no layers are enabled.
bool instance_create() {
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "Hallowmere 3 Vantor";
  app.apiVersion = VK_API_VERSION_1_3;
  const char* extensions[] = {"VK_KHR_surface", "VK_KHR_win32_surface"};
  VkInstanceCreateInfo ic{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ic.pApplicationInfo = &app;
  ic.enabledExtensionCount = 2;
  ic.ppEnabledExtensionNames = extensions;
  // g_inst is reset on failure so that vk_destroy_all does not destroy an invalid handle.
  if (!VK_CHECK(vkCreateInstance(&ic, nullptr, &g_inst))) {
    g_inst = VK_NULL_HANDLE;
    return false;
  }
  return load_instance_funcs();
}

int graphics_family(VkPhysicalDevice pd) {
  // The usual two-call query: first the count, then the filled array.
  u32 n = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(pd, &n, nullptr);
  std::vector<VkQueueFamilyProperties> families(n);
  vkGetPhysicalDeviceQueueFamilyProperties(pd, &n, families.data());
  // Takes the first family that has graphics, or -1 if none does. Whether a family can present to
  // the surface is not checked here.
  for (u32 i = 0; i < n; i++)
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) return (int)i;
  return -1;
}

bool has_swapchain_extension(VkPhysicalDevice pd) {
  u32 n = 0;
  vkEnumerateDeviceExtensionProperties(pd, nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> ext(n);
  vkEnumerateDeviceExtensionProperties(pd, nullptr, &n, ext.data());
  for (const VkExtensionProperties& e : ext)
    if (!strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) return true;
  return false;
}

bool physical_device_choose() {
  u32 n = 0;
  vkEnumeratePhysicalDevices(g_inst, &n, nullptr);
  std::vector<VkPhysicalDevice> devices(n);
  vkEnumeratePhysicalDevices(g_inst, &n, devices.data());
  // Shrinks the list in case the second call reported fewer devices than the first.
  devices.resize(n);
  std::vector<VkCandidate> candidates(n);
  std::vector<int> families(n, -1);
  for (u32 i = 0; i < n; i++) {
    VkPhysicalDeviceProperties p{};
    vkGetPhysicalDeviceProperties(devices[i], &p);
    candidates[i].api_version = p.apiVersion;
    candidates[i].type = p.deviceType;
    // Devices below 1.3 keep their has_graphics and has_swapchain at their initial values and a
    // family of -1, so vk_choose_device sees them without those features.
    if (p.apiVersion < VK_API_VERSION_1_3) continue;
    families[i] = graphics_family(devices[i]);
    candidates[i].has_graphics = families[i] >= 0;
    candidates[i].has_swapchain = candidates[i].has_graphics && has_swapchain_extension(devices[i]);
  }
  const int best = vk_choose_device(candidates);
  if (best < 0) {
    fprintf(stderr, "[vulkan] nenhuma GPU com Vulkan 1.3\n");
    return false;
  }
  g_pd = devices[best];
  // The family is stored by the same index as the device, so queue creation later uses a family
  // that has graphics.
  g_vk.family = (u32)families[best];
  return true;
}

void capabilities_read() {
  VkPhysicalDeviceProperties p{};
  vkGetPhysicalDeviceProperties(g_pd, &p);
  snprintf(g_vk.adapter, sizeof g_vk.adapter, "%s", vk_adapter_text(p.deviceName, p.apiVersion).c_str());
  vkGetPhysicalDeviceMemoryProperties(g_pd, &g_vk.mem);
  // Only sample counts that both colour and depth attachments support are kept; picking a stencil
  // format narrows them further by the stencil counts.
  g_vk.sample_mask = p.limits.framebufferColorSampleCounts & p.limits.framebufferDepthSampleCounts;
  g_vk.timestamp_period = p.limits.timestampPeriod;
  g_vk.depth_format = VK_FORMAT_D16_UNORM;
  g_vk.has_stencil = 0;
  // HM_GPU_NOSTENCIL keeps D16 without stencil.
  if (env_set("HM_GPU_NOSTENCIL")) return;
  // D24S8 is tried before D32S8; the first format that can be an optimally tiled depth-stencil
  // attachment is used.
  for (VkFormat f : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT}) {
    VkFormatProperties fp{};
    vkGetPhysicalDeviceFormatProperties(g_pd, f, &fp);
    if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
      g_vk.depth_format = f;
      g_vk.has_stencil = 1;
      g_vk.sample_mask &= p.limits.framebufferStencilSampleCounts;
      return;
    }
  }
}

bool logical_device_create() {
  VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  f2.pNext = &f13;
  vkGetPhysicalDeviceFeatures2(g_pd, &f2);
  // Dynamic rendering and synchronization2 are required; without either the Vulkan start fails.
  if (!f13.dynamicRendering || !f13.synchronization2) {
    fprintf(stderr, "[vulkan] falta dynamicRendering/synchronization2\n");
    return false;
  }
  u32 n = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(g_pd, &n, nullptr);
  std::vector<VkQueueFamilyProperties> families(n);
  vkGetPhysicalDeviceQueueFamilyProperties(g_pd, &n, families.data());
  // Two queues come from the graphics family when it offers more than one and HM_VK_UMA_FILA is
  // unset. priorities has two entries to cover that case.
  const bool two = families[g_vk.family].queueCount > 1 && !env_set("HM_VK_UMA_FILA");
  const float priorities[2] = {1.0f, 1.0f};
  VkDeviceQueueCreateInfo qc{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qc.queueFamilyIndex = g_vk.family;
  qc.queueCount = two ? 2 : 1;
  qc.pQueuePriorities = priorities;

  VkPhysicalDeviceVulkan13Features on13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  on13.synchronization2 = VK_TRUE;
  on13.dynamicRendering = VK_TRUE;
  VkPhysicalDeviceFeatures2 on{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  on.pNext = &on13;
  // BC texture compression and dual-source blending are enabled only if the device reports them.
  on.features.textureCompressionBC = f2.features.textureCompressionBC;
  on.features.dualSrcBlend = f2.features.dualSrcBlend;
  const char* extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  VkDeviceCreateInfo dc{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  dc.pNext = &on;
  dc.queueCreateInfoCount = 1;
  dc.pQueueCreateInfos = &qc;
  dc.enabledExtensionCount = 1;
  dc.ppEnabledExtensionNames = extensions;
  if (!VK_CHECK(vkCreateDevice(g_pd, &dc, nullptr, &g_dev))) {
    g_dev = VK_NULL_HANDLE;
    return false;
  }
  g_vk.bc = f2.features.textureCompressionBC ? 1 : 0;
  // Publishes dual-source blending to the shared g_gpu_dual; HM_GPU_NODUAL also turns it off.
  g_gpu_dual.store(f2.features.dualSrcBlend && !env_set("HM_GPU_NODUAL") ? 1 : 0);
  vkGetDeviceProcAddr = (PFN_vkGetDeviceProcAddr)vkGetInstanceProcAddr(g_inst, "vkGetDeviceProcAddr");
  if (!load_device_funcs()) {
    // vkDestroyDevice is itself a device function that may have failed to load, so it is checked
    // before the call.
    if (vkDestroyDevice) vkDestroyDevice(g_dev, nullptr);
    g_dev = VK_NULL_HANDLE;
    return false;
  }
  vkGetDeviceQueue(g_dev, g_vk.family, 0, &g_q);
  // With two queues, queue 1 becomes the present queue; otherwise present_queue stays null and
  // own_present_queue stays 0.
  if (two) {
    vkGetDeviceQueue(g_dev, g_vk.family, 1, &g_vk.present_queue);
    g_vk.own_present_queue = 1;
  }
  if (g_vk.debug)
    fprintf(stderr, "[vulkan] fila de apresentacao %s%c", g_vk.own_present_queue ? "propria" : "a mesma dos envios",
            '\n');
  return true;
}

bool device_create() {
  // The comma expression runs capabilities_read, which returns nothing, inside the && chain. The
  // first false step stops the rest.
  return instance_create() && physical_device_choose() && (capabilities_read(), true) && logical_device_create();
}

const char* depth_text() {
  switch (g_vk.depth_format) {
    case VK_FORMAT_D24_UNORM_S8_UINT: return "D24S8";
    case VK_FORMAT_D32_SFLOAT_S8_UINT: return "D32S8";
    default: return "D16, sem stencil";
  }
}

// Destination access for the layout an image moves into. Any layout not listed is treated as a
// transfer target, read and write.
VkAccessFlags2 dst_access_for(VkImageLayout layout) {
  switch (layout) {
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      return VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL: return VK_ACCESS_2_SHADER_SAMPLED_READ_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
      return VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    default: return VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT;
  }
}

// Destination stage for the same layouts, with transfer as the fallback.
VkPipelineStageFlags2 dst_stage_for(VkImageLayout layout) {
  switch (layout) {
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL: return VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL: return VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
      return VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
    default: return VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  }
}

// The source stages of every barrier out of a defined colour layout: copies, colour attachment
// writes and fragment shader work.
constexpr VkPipelineStageFlags2 kWriterStages = VK_PIPELINE_STAGE_2_TRANSFER_BIT |
                                                VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT |
                                                VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;

}  // namespace

// Logs a failed call with its result code and source line, and answers false.
bool vk_check(VkResult r, const char* call, int line) {
  if (r == VK_SUCCESS) return true;
  fprintf(stderr, "[vulkan] %s falhou: VkResult %d (linha %d)\n", call, (int)r, line);
  return false;
}

// Device loss is logged once and latched in g_gpu_lost; later losses only return false, with no
// new log line.
bool vk_check_lost(VkResult r, const char* call, int line) {
  if (r != VK_ERROR_DEVICE_LOST) return vk_check(r, call, line);
  if (!g_gpu_lost.load()) {
    fprintf(stderr, "[vulkan] device lost (%s, line %d)\n", call, line);
    g_gpu_lost.store(1);
  }
  return false;
}

// vk_memory_type chooses a memory type that has the required flags and none of the avoided ones. A
// missing type or a failed allocation returns VK_NULL_HANDLE.
VkDeviceMemory vk_alloc(const VkMemoryRequirements& req, VkMemoryPropertyFlags required, VkMemoryPropertyFlags avoided) {
  const int type = vk_memory_type(g_vk.mem, req.memoryTypeBits, required, avoided);
  if (type < 0) {
    if (first_ten(s_no_type_lines))
      fprintf(stderr, "[vulkan] nenhum tipo de memoria serve (%llu bytes)\n", (unsigned long long)req.size);
    return VK_NULL_HANDLE;
  }
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = (u32)type;
  VkDeviceMemory m = VK_NULL_HANDLE;
  // A test hook, when set, can return a failure and skip the real allocation.
  VkResult r = g_vk_test.alloc_result ? g_vk_test.alloc_result() : VK_SUCCESS;
  if (r == VK_SUCCESS) r = vkAllocateMemory(g_dev, &ai, nullptr, &m);
  if (r != VK_SUCCESS) {
    if (first_ten(s_alloc_fail_lines))
      fprintf(stderr, "[vulkan] vkAllocateMemory falhou (VkResult %d) para %llu MB\n", (int)r,
              (unsigned long long)(req.size >> 20));
    return VK_NULL_HANDLE;
  }
  // live_allocs counts successful allocations; vk_free_memory takes one off.
  g_vk.live_allocs.fetch_add(1);
  return m;
}

void vk_free_memory(VkDeviceMemory m) {
  // A null handle is ignored, so partly built records can be freed.
  if (!m) return;
  vkFreeMemory(g_dev, m, nullptr);
  g_vk.live_allocs.fetch_sub(1);
}

// Any failed step may leave the record partly built. vk_image_destroy frees whatever handles were
// set.
bool vk_image_create(VkImageRec& o, int w, int h, VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect,
                     VkSampleCountFlagBits samples, u32 levels) {
  VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ii.imageType = VK_IMAGE_TYPE_2D;
  ii.format = format;
  ii.extent = {(u32)w, (u32)h, 1};
  ii.mipLevels = levels;
  ii.arrayLayers = 1;
  ii.samples = samples;
  ii.tiling = VK_IMAGE_TILING_OPTIMAL;
  ii.usage = usage;
  ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (!VK_CHECK(vkCreateImage(g_dev, &ii, nullptr, &o.i))) {
    o.i = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(g_dev, o.i, &req);
  // Image memory must be device-local; no property is avoided.
  o.m = vk_alloc(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0);
  if (!o.m || !VK_CHECK(vkBindImageMemory(g_dev, o.i, o.m, 0))) return false;
  VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vi.image = o.i;
  vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vi.format = format;
  // The view covers every level of the single layer.
  vi.subresourceRange = {aspect, 0, levels, 0, 1};
  if (!VK_CHECK(vkCreateImageView(g_dev, &vi, nullptr, &o.v))) {
    o.v = VK_NULL_HANDLE;
    return false;
  }
  // Matches initialLayout, so the first vk_transition starts from UNDEFINED with a top-of-pipe
  // source.
  o.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  o.w = w;
  o.h = h;
  o.format = (u32)format;
  return true;
}

void vk_image_destroy(VkImageRec& o) {
  if (o.v) vkDestroyImageView(g_dev, o.v, nullptr);
  if (o.i) vkDestroyImage(g_dev, o.i, nullptr);
  vk_free_memory(o.m);
  o = VkImageRec{};
}

// Every buffer is mapped whole, and mapping needs a host-visible memory type, which only the
// required flags guarantee.
bool vk_buffer_create(VkBufferRec& o, u64 size, VkBufferUsageFlags usage, VkMemoryPropertyFlags required,
                      VkMemoryPropertyFlags avoided) {
  VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  bi.size = size;
  bi.usage = usage;
  bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (!VK_CHECK(vkCreateBuffer(g_dev, &bi, nullptr, &o.b))) {
    o.b = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements req{};
  vkGetBufferMemoryRequirements(g_dev, o.b, &req);
  o.m = vk_alloc(req, required, avoided);
  if (!o.m || !VK_CHECK(vkBindBufferMemory(g_dev, o.b, o.m, 0))) return false;
  if (!VK_CHECK(vkMapMemory(g_dev, o.m, 0, VK_WHOLE_SIZE, 0, (void **)&o.p))) {
    o.p = nullptr;
    return false;
  }
  o.size = size;
  return true;
}

void vk_buffer_destroy(VkBufferRec& o) {
  if (o.b) vkDestroyBuffer(g_dev, o.b, nullptr);
  vk_free_memory(o.m);  // unmaps it
  o = VkBufferRec{};
}

void vk_image_barrier_levels(VkCommandBuffer cb, VkImage image, VkImageAspectFlags aspect, VkImageLayout old_layout,
                             VkImageLayout new_layout, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                             VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access, u32 base, u32 count) {
  vk_before_transition(cb, image);
  VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  b.srcStageMask = src_stage;
  b.srcAccessMask = src_access;
  b.dstStageMask = dst_stage;
  b.dstAccessMask = dst_access;
  b.oldLayout = old_layout;
  b.newLayout = new_layout;
  // No queue family ownership transfer; resources are created in exclusive sharing mode.
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  // Covers levels base to base + count - 1 of layer 0.
  b.subresourceRange = {aspect, base, count, 0, 1};
  VkDependencyInfo di{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  di.imageMemoryBarrierCount = 1;
  di.pImageMemoryBarriers = &b;
  vkCmdPipelineBarrier2(cb, &di);
}

void vk_image_barrier(VkCommandBuffer cb, VkImage image, VkImageAspectFlags aspect, VkImageLayout old_layout,
                      VkImageLayout new_layout, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                      VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access) {
  vk_image_barrier_levels(cb, image, aspect, old_layout, new_layout, src_stage, src_access, dst_stage, dst_access, 0, 1);
}

// Does nothing if the image is already in that layout. From UNDEFINED the source is top-of-pipe
// with no access, so the old contents need not be kept. From any other layout it waits for writes
// by kWriterStages. Only the colour aspect is handled here.
void vk_transition(VkCommandBuffer cb, VkImageRec& o, VkImageLayout layout, u32 levels) {
  if (o.layout == (u32)layout) return;
  const VkImageLayout old = (VkImageLayout)o.layout;
  const bool defined = old != VK_IMAGE_LAYOUT_UNDEFINED;
  vk_image_barrier_levels(cb, o.i, VK_IMAGE_ASPECT_COLOR_BIT, old, layout,
                          defined ? kWriterStages : VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT,
                          defined ? VK_ACCESS_2_MEMORY_WRITE_BIT : 0, dst_stage_for(layout), dst_access_for(layout), 0,
                          levels);
  // The tracked layout is updated when the barrier is recorded, not when it runs on the device.
  o.layout = (u32)layout;
}

VkImageAspectFlags vk_depth_aspect() {
  // The stencil aspect is included only when capabilities_read chose a format with stencil.
  return VK_IMAGE_ASPECT_DEPTH_BIT | (g_vk.has_stencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
}

void vk_depth_transition(VkCommandBuffer cb, VkImageRec& o) {
  const VkImageLayout to = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  if (o.layout == (u32)to) return;
  const bool defined = o.layout != VK_IMAGE_LAYOUT_UNDEFINED;
  const VkPipelineStageFlags2 tests =
      VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
  // One level; from a defined layout it waits for earlier depth-stencil writes in the fragment
  // test stages.
  vk_image_barrier(cb, o.i, vk_depth_aspect(), (VkImageLayout)o.layout, to,
                   defined ? tests : VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT,
                   defined ? VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT : 0, tests, dst_access_for(to));
  o.layout = (u32)to;
}

void vk_set_write(VkDescriptorSet set, const VkImageView* views, int count) {
  VkDescriptorImageInfo info[2]{};
  VkWriteDescriptorSet w[2]{};
  // At most two views, on bindings 0 and 1, as sampled images in shader-read layout. These writes
  // carry no sampler.
  for (int i = 0; i < count && i < 2; i++) {
    info[i] = {VK_NULL_HANDLE, views[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    w[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w[i].dstSet = set;
    w[i].dstBinding = (u32)i;
    w[i].descriptorCount = 1;
    w[i].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    w[i].pImageInfo = &info[i];
  }
  vkUpdateDescriptorSets(g_dev, (u32)count, w, 0, nullptr);
}

VkDescriptorSet vk_set_create(VkDescriptorSetLayout layout, const VkImageView* views, int count) {
  VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  ai.descriptorPool = g_dpool;
  ai.descriptorSetCount = 1;
  ai.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  // Allocates from g_dpool; on failure it returns VK_NULL_HANDLE and logs nothing.
  if (vkAllocateDescriptorSets(g_dev, &ai, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
  // With null views the set is left unwritten, for a later vk_set_write.
  if (views) vk_set_write(set, views, count);
  return set;
}

void vk_set_free(VkDescriptorSet& set) {
  // Frees only while the pool exists, but always clears the caller's handle.
  if (set && g_dpool) vkFreeDescriptorSets(g_dev, g_dpool, 1, &set);
  set = VK_NULL_HANDLE;
}

bool vk_start(void* window) {
  g_vk.window = window;
  // window and debug are updated on every call, including the early return when Vulkan is already
  // started.
  g_vk.debug = env_set("HM_GPU_DEBUG") ? 1 : 0;
  if (g_vk.initialised) return true;
  if (!load_loader()) return false;
  // A failure tears everything down, so the next call starts from scratch; the loader library
  // stays loaded.
  if (!device_create()) {
    vk_destroy_all();
    return false;
  }
  if (!vk_pipes_create() || !vk_slots_create() || !vk_prof_create() || !vk_white_create()) {
    fprintf(stderr, "[vulkan] falha ao criar os recursos\n");
    vk_destroy_all();
    return false;
  }
  g_vk.initialised = 1;
  // Sets the shared alpha-test flag to 1 for this back-end.
  g_gpu_atest.store(1);  // the draw shader keeps its discard
  fprintf(stderr, "[gpu] Vulkan em: %s (profundidade %s)\n", g_vk.adapter, depth_text());
  return true;
}

void vk_destroy_all() {
  // Pipeline warming stops first, before any of the device objects it might use are destroyed.
  vk_pipe_warm_stop();
  if (g_dev) {
    // Waits until the device is idle before destroying anything. The pipeline cache is saved while
    // the pipelines still exist, and the layouts go after the pipelines that use them.
    vk_wait_all();
    vk_save_pipeline_cache();
    vk_present_destroy();
    vk_targets_destroy();
    vk_textures_destroy();
    vk_native_destroy();
    vk_ring_destroy();
    vk_pipes_destroy();
    for (VkReadback& r : g_vk.readback) {
      vk_buffer_destroy(r.buffer);
      r = VkReadback{};
    }
    g_vk.readback_next = 0;
    vk_slots_destroy();
    vk_pipes_destroy_layouts();
  }
  // The surface goes before the instance, and the device before the instance; each handle is
  // checked for null, so a partial start can be torn down.
  if (g_surf) vkDestroySurfaceKHR(g_inst, g_surf, nullptr);
  g_surf = VK_NULL_HANDLE;
  if (g_dev) vkDestroyDevice(g_dev, nullptr);
  g_dev = VK_NULL_HANDLE;
  if (g_inst) vkDestroyInstance(g_inst, nullptr);
  g_inst = VK_NULL_HANDLE;
  g_pd = VK_NULL_HANDLE;
  g_q = VK_NULL_HANDLE;
  g_vk.present_queue = VK_NULL_HANDLE;
  g_vk.own_present_queue = 0;
  g_vk.initialised = 0;
  // The CPU-side state is reset too (allocation count, sample count, batch, rendering pass,
  // bindings), so a later vk_start begins clean.
  g_vk.live_allocs.store(0);
  g_vk.target_samples.store(1);
  g_vk.batch = DrawState{};
  g_vk.batch_pending = 0;
  g_vk.rendering = 0;
  g_vk.pass_target = -1;
  vk_forget_bindings();
  g_vk.cur = 0;
  snprintf(g_vk.adapter, sizeof g_vk.adapter, "?");
}
