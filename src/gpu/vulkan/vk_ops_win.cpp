// Vulkan back-end: its operations table and the slots that start, report
// and stop it.
#include <windows.h>

#include <cstdio>

#include "gpu/vulkan/vk_internal.h"
#include "gpu/vulkan/vk_test_hooks.h"

namespace {

// Called again once initialised, it only rebuilds the swap chain, first dropping the surface when
// the window differs. On a first call a swap-chain failure after vk_start tears everything down,
// so the next call starts over from the device.
bool vk_init(void* window) {
  if (g_vk.initialised) {
    if (window != g_vk.window) vk_surface_forget();
    g_vk.window = window;
    return vk_swapchain_ensure();
  }
  if (!vk_start(window)) return false;
  if (vk_swapchain_ensure()) return true;
  vk_destroy_all();
  return false;
}

// Both the device and a swap chain are needed; a device whose swap chain failed or was released is
// not ready.
bool vk_ready() { return g_vk.initialised && g_swap; }

// The pending batch is flushed and the slot submitted with a wait, so no work in flight still
// names objects that vk_destroy_all frees.
void vk_shutdown() {
  if (!g_vk.initialised) return;
  vk_flush_batches();
  vk_frame_submit(true);
  vk_destroy_all();
}

const char* vk_adapter_name() { return g_vk.adapter; }

bool vk_has_stencil() { return g_vk.initialised && g_vk.has_stencil; }

// Positional initialiser: the order must match the members of GpuOps, and the last two entries are
// left null.
const GpuOps kVulkanOps = {
    "Vulkan",          vk_init,           vk_ready,          vk_shutdown,       vk_adapter_name,
    vk_target_create,  vk_target_free,    vk_target_resync,  vk_native_down,    vk_native_fetch,
    vk_target_read,    vk_draw,           vk_flush,          vk_tex_create,     vk_tex_free,
    vk_present,        vk_present_pixels, vk_present_again,  vk_overlay,        vk_has_stencil,
    vk_ring_store,     vk_ring_read,      vk_submit,         vk_wait_idle,      vk_submit_early,
    vk_set_hold,       vk_tex_create_ext, vk_tex_update,     vk_tex_create_bc7, vk_wait_timeout,
    nullptr,           nullptr,
};

// The comma expression stores the table in g_gpu_tables during static initialisation; the bool is
// never read.
const bool kRegistered = (g_gpu_tables[GPU_VULKAN] = &kVulkanOps, true);

}  // namespace

// --- for the tests ---

size_t vk_test_key_count();
size_t vk_test_map_size();
size_t vk_test_cache_read();

// A snapshot of counters and state for the tests; textures_in_use counts every in-use entry,
// including entry 0.
VkTestView vk_test_view() {
  VkTestView v{};
  v.current_slot = g_vk.cur;
  v.held_slot = g_vk.held;
  v.last_slot = g_vk.last_slot;
  v.hold_mode = g_vk.hold_mode;
  v.serial = g_vk.serial;
  for (int i = 0; i < kVkSlots; i++) v.in_flight[i] = g_vk.slots[i].in_flight;
  for (int i = 0; i < 4; i++) v.hold_releases[i] = g_vk_counters.hold_releases[i];
  v.retired = g_vk.retired.size();
  for (const VkTexEntry& e : g_vk.textures) v.textures_in_use += e.in_use;
  v.live_allocations = g_vk.live_allocs.load();
  v.keys = vk_test_key_count();
  v.pipelines = vk_test_map_size();
  v.sample_mask = g_vk.sample_mask;
  v.depth_format = (u32)g_vk.depth_format;
  v.queue_waits = g_vk_counters.queue_waits;
  v.cache_bytes_read = vk_test_cache_read();
  v.draws_recorded = g_vk.draws_recorded;
  v.target_samples = g_vk.target_samples.load();
  v.presents = g_vk_counters.presents;
  v.profiling = g_vk.query_pool != VK_NULL_HANDLE;
  return v;
}

// An id for which vk_tex_set gives no set is refused. The barrier is only recorded on the draw
// buffer, over all levels, and runs with the next submit.
bool vk_test_transition(u32 id, VkImageLayout layout) {
  if (!vk_tex_set(id)) return false;
  VkTexEntry& e = g_vk.textures[id];
  vk_transition(vk_draw_cb(), e.img, layout, e.levels);
  return true;
}

bool vk_test_texture_info(u32 id, u32* levels, u32* usage) {
  if (!vk_tex_set(id)) return false;
  *levels = g_vk.textures[id].levels;
  *usage = g_vk.textures[id].usage;
  return true;
}

// Only textures created with transfer-source usage, and levels below the texture's count, can be
// read.
bool vk_test_read_texture(u32 id, u32 level, std::vector<u32>* pixels, int* width, int* height) {
  if (!vk_tex_set(id) || level >= g_vk.textures[id].levels ||
      !(g_vk.textures[id].usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT))
    return false;
  VkTexEntry& e = g_vk.textures[id];
  int w = e.img.w, h = e.img.h;
  // The level's size comes from applying vk_mip_size once per level below it.
  for (u32 i = 0; i < level; i++) {
    w = vk_mip_size(w);
    h = vk_mip_size(h);
  }
  VkBufferRec buf;
  // Host-visible and coherent memory, 4 bytes per u32 pixel, so the mapped pointer can be read
  // after the wait without an invalidate.
  if (!vk_buffer_create(buf, (u64)w * h * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0)) {
    // A partly created record is destroyed as well.
    vk_buffer_destroy(buf);
    return false;
  }
  VkCommandBuffer cb = vk_draw_cb();
  vk_transition(cb, e.img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, e.levels);
  VkBufferImageCopy r{};
  r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
  r.imageExtent = {(u32)w, (u32)h, 1};
  vkCmdCopyImageToBuffer(cb, e.img.i, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf.b, 1, &r);
  // Returned to the shader-read layout so later draws sample it as before.
  vk_transition(cb, e.img, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, e.levels);
  // The wait makes the copy finish before the mapped buffer is read below.
  vk_frame_submit(true);
  pixels->assign((const u32*)buf.p, (const u32*)buf.p + (size_t)w * h);
  *width = w;
  *height = h;
  vk_buffer_destroy(buf);
  return true;
}
