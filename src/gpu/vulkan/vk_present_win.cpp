// Vulkan back-end: the window's surface and swap chain, and the present that
// scales a target or a frame in memory into it with the window's filter,
// aspect and integer scaling, draws the overlay on top and presents. The GPU
// lock is given up while waiting for an image and while presenting.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/vulkan/vk_internal.h"
#include "gpu/vulkan/vk_test_hooks.h"
#include "gpu/gfx_record.h"

namespace {

// Fixed size of the overlay image: vk_overlay always uploads exactly kOverlayW * kOverlayH words,
// so its callers must pass a buffer of that many pixels.
constexpr int kOverlayW = 1920, kOverlayH = 1088;
int s_swapchains_logged = 0;  // the first three swap chains of the process get a line
// Counters for the debug lines about failed acquires and presents; debug_line stops each one after
// 20 lines.
int s_acquire_lines = 0, s_present_lines = 0;

// Swap-chain image count to ask for: HM_VK_IMAGENS when it is set, else 3, read once per process.
// vk_image_count later fits it to the surface limits, and zero or a negative value (atoi gives 0
// for text that is not a number) falls back to the surface minimum.
int image_count_wanted() {
  static const int wanted = [] {
    const char* v = getenv("HM_VK_IMAGENS");
    return v ? atoi(v) : 3;
  }();
  return wanted;
}

// False with no window, with a failed query or with an empty client area; vk_swapchain_ensure then
// skips the present.
bool client_size(int* w, int* h) {
  RECT rc{};
  if (!g_vk.window || !GetClientRect((HWND)g_vk.window, &rc)) return false;
  *w = rc.right - rc.left;
  *h = rc.bottom - rc.top;
  return *w > 0 && *h > 0;
}

bool surface_create() {
  VkWin32SurfaceCreateInfoKHR ci{VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR};
  ci.hinstance = GetModuleHandleW(nullptr);
  ci.hwnd = (HWND)g_vk.window;
  if (!VK_CHECK(vkCreateWin32SurfaceKHR(g_inst, &ci, nullptr, &g_surf))) {
    g_surf = VK_NULL_HANDLE;
    return false;
  }
  VkBool32 can = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(g_pd, g_vk.family, g_surf, &can);
  if (can) return true;
  fprintf(stderr, "[vulkan] a fila nao apresenta nessa janela\n");
  return false;
}

// The present and overlay pipelines for the swap chain's format; false when one is missing.
bool present_pipelines(VkFormat format) {
  // Both pipelines are kept only while they exist for this very format; otherwise both are rebuilt
  // together, so present and overlay always draw into the same format.
  if (format == g_vk.present_format && g_vk.pipe_present && g_vk.pipe_overlay) return true;
  for (VkPipeline* p : {&g_vk.pipe_present, &g_vk.pipe_overlay}) {
    if (*p) vkDestroyPipeline(g_dev, *p, nullptr);
    *p = VK_NULL_HANDLE;
  }
  // Mask 0xF writes all four channels with blending off, so the scaled frame replaces the swap
  // image's contents.
  VkPipelineColorBlendAttachmentState opaque = vk_blend_attachment(0xF);
  PipeDesc d{g_plA, g_vk.vs_full, g_vk.ps_present, 0, format, VK_FORMAT_UNDEFINED, opaque, 0, 0,
             VK_SAMPLE_COUNT_1_BIT};
  g_vk.pipe_present = vk_pipeline_create(d);
  // The overlay uses the same layout and vertex shader with its own fragment shader. Colour is
  // blended alpha-over, and alpha is written as the source alpha (ONE, ZERO).
  d.fs = g_vk.ps_overlay;
  d.blend.blendEnable = VK_TRUE;
  d.blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  d.blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  d.blend.colorBlendOp = VK_BLEND_OP_ADD;
  d.blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  d.blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
  d.blend.alphaBlendOp = VK_BLEND_OP_ADD;
  g_vk.pipe_overlay = vk_pipeline_create(d);
  // The format is recorded even when a creation failed; the check at the top still needs both
  // pipelines, so the next call builds them again.
  g_vk.present_format = format;
  return g_vk.pipe_present && g_vk.pipe_overlay;
}

// Fetches the images with the usual two-call count query and makes one view and one semaphore per
// image, in image order, so swap_views[i] and swap_semaphores[i] belong to swap_images[i]. On a
// failure what was made so far stays in the vectors, and the caller releases it.
bool swapchain_views() {
  u32 n = 0;
  vkGetSwapchainImagesKHR(g_dev, g_swap, &n, nullptr);
  g_vk.swap_images.resize(n);
  vkGetSwapchainImagesKHR(g_dev, g_swap, &n, g_vk.swap_images.data());
  for (VkImage image : g_vk.swap_images) {
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = g_vk.swap_format.format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView v = VK_NULL_HANDLE;
    if (!VK_CHECK(vkCreateImageView(g_dev, &vi, nullptr, &v))) return false;
    g_vk.swap_views.push_back(v);
    VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore sm = VK_NULL_HANDLE;
    if (!VK_CHECK(vkCreateSemaphore(g_dev, &sci, nullptr, &sm))) return false;
    g_vk.swap_semaphores.push_back(sm);
  }
  return true;
}

bool swapchain_create(int win_w, int win_h, VkSwapchainKHR old) {
  VkSurfaceCapabilitiesKHR caps{};
  if (!VK_CHECK(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(g_pd, g_surf, &caps))) return false;
  u32 n = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(g_pd, g_surf, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(n);
  vkGetPhysicalDeviceSurfaceFormatsKHR(g_pd, g_surf, &n, formats.data());
  formats.resize(n);
  n = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(g_pd, g_surf, &n, nullptr);
  std::vector<VkPresentModeKHR> modes(n);
  vkGetPhysicalDeviceSurfacePresentModesKHR(g_pd, g_surf, &n, modes.data());
  modes.resize(n);
  // Prefers an 8-bit BGRA or RGBA format; the present mode follows the sync setting through
  // vk_present_mode.
  const VkSurfaceFormatKHR format = vk_surface_format(formats);
  const int sync = g_gfx.sync;
  const VkPresentModeKHR mode = vk_present_mode(sync, modes);
  VkExtent2D extent = caps.currentExtent;
  // A width of 0xFFFFFFFF in currentExtent means the surface takes its size from the swap chain,
  // so the client size is used: a 1280x720 client gives a 1280x720 chain.
  if (extent.width == 0xFFFFFFFFu) extent = {(u32)win_w, (u32)win_h};
  // A zero-sized extent cannot back a swap chain; presents are skipped until the size is non-zero
  // again.
  if (extent.width == 0 || extent.height == 0) return false;
  VkSwapchainCreateInfoKHR si{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  si.surface = g_surf;
  // For example, wanted 3 with a minimum of 2 and a maximum of 8 gives 3, and with a minimum of 4
  // gives 4.
  si.minImageCount = vk_image_count(image_count_wanted(), caps.minImageCount, caps.maxImageCount);
  si.imageFormat = format.format;
  si.imageColorSpace = format.colorSpace;
  si.imageExtent = extent;
  si.imageArrayLayers = 1;
  si.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  // The test capture copies out of the swap image, which needs transfer-source usage.
  if (g_vk_test.capture_present) si.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  si.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  si.preTransform = caps.currentTransform;
  si.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  si.presentMode = mode;
  si.clipped = VK_TRUE;
  // The caller, vk_swapchain_ensure, destroys the old chain after this returns.
  si.oldSwapchain = old;
  if (!VK_CHECK(vkCreateSwapchainKHR(g_dev, &si, nullptr, &g_swap))) {
    g_swap = VK_NULL_HANDLE;
    return false;
  }
  // vk_swapchain_ensure compares this size and sync against the window to decide whether to
  // rebuild.
  g_vk.swap_w = extent.width;
  g_vk.swap_h = extent.height;
  g_vk.swap_sync = sync;
  g_vk.swap_format = format;
  if (!swapchain_views() || !present_pipelines(format.format)) {
    // A partial swap chain is not kept: the next present starts over.
    vk_swapchain_release();
    vkDestroySwapchainKHR(g_dev, g_swap, nullptr);
    g_swap = VK_NULL_HANDLE;
    return false;
  }
  if (g_vk.debug)
    fprintf(stderr, "[vulkan] swapchain %ux%u (janela %dx%d, currentExtent %ux%u)\n", extent.width, extent.height,
            win_w, win_h, caps.currentExtent.width, caps.currentExtent.height);
  if (s_swapchains_logged < 3) {
    s_swapchains_logged++;
    fprintf(stderr, "[vulkan] swapchain %ux%u, %s, %u imagens%c", extent.width, extent.height,
            vk_present_mode_name(mode), (u32)g_vk.swap_images.size(), '\n');
  }
  return true;
}

// Waits for all GPU work first, since submitted frames may still use the views, semaphores or
// images.
void swapchain_drop() {
  vk_wait_all();
  vk_swapchain_release();
  if (g_swap) vkDestroySwapchainKHR(g_dev, g_swap, nullptr);
  g_swap = VK_NULL_HANDLE;
}

// Stage and access masks follow from the two layouts. Colour-attachment or transfer work is waited
// on or blocked, and any other layout (UNDEFINED, PRESENT_SRC) uses top or bottom of pipe with no
// access. For example, UNDEFINED to COLOR_ATTACHMENT waits on nothing and holds back attachment
// writes. Leaving a transfer-source layout needs no source access, since reads leave nothing to
// flush.
void swap_image_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to) {
  VkPipelineStageFlags2 src = VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, dst = VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT;
  VkAccessFlags2 src_access = 0, dst_access = 0;
  if (from == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
    src = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    src_access = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
  } else if (from == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
    src = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  }
  if (to == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
    dst = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    dst_access = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
  } else if (to == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
    dst = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    dst_access = VK_ACCESS_2_TRANSFER_READ_BIT;
  }
  vk_image_barrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, from, to, src, src_access, dst, dst_access);
}

// The counter advances only while debug is on, so the first 20 debug-mode calls per counter return
// true.
bool debug_line(int* count) { return g_vk.debug && (*count)++ < 20; }

// Waits for the next swap-chain image with the GPU lock given up; false when there is none to draw into.
bool acquire(u32* index, VkSemaphore* semaphore) {
  // At most two tries. An out-of-date chain is dropped, rebuilt once and the acquire is tried
  // again; a second out-of-date result, a failed rebuild or any other error gives up.
  for (int attempt = 0; attempt < 2; attempt++) {
    *semaphore = g_vk.acquire[g_vk.acquire_count++ & 7];
    const double t0 = qpc_now_us();
    // Every level of the GPU lock is let go for the unbounded wait and taken back to the same
    // depth, so other threads can record meanwhile; the test hook runs inside that window.
    const int depth = gpu_lock_release_all();
    if (g_vk_test.during_acquire) g_vk_test.during_acquire();
    const VkResult r = vkAcquireNextImageKHR(g_dev, g_swap, UINT64_MAX, *semaphore, VK_NULL_HANDLE, index);
    gpu_lock_restore(depth);
    g_vk_counters.acquire_ms += (qpc_now_us() - t0) / 1000.0;
    // SUBOPTIMAL still hands out a usable image; the size check in vk_swapchain_ensure rebuilds on
    // a later present if the window changed.
    if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) return true;
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
      swapchain_drop();
      if (attempt == 0 && vk_swapchain_ensure()) continue;
      if (attempt == 1 && debug_line(&s_acquire_lines)) fprintf(stderr, "[vulkan] acquire: VkResult %d\n", (int)r);
      return false;
    }
    if (debug_line(&s_acquire_lines)) fprintf(stderr, "[vulkan] acquire: VkResult %d\n", (int)r);
    return false;
  }
  return false;
}

// Waits on the image's own semaphore, which the frame submit signals. The GPU lock is let go
// during the call, and the queue is guarded either by the dedicated present queue's mutex or, on
// the shared queue, by vk_queue_lock. The time and count feed the per-present averages in the
// profiling report.
VkResult queue_present(u32 index) {
  VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  pi.waitSemaphoreCount = 1;
  pi.pWaitSemaphores = &g_vk.swap_semaphores[index];
  pi.swapchainCount = 1;
  pi.pSwapchains = &g_swap;
  pi.pImageIndices = &index;
  const double t0 = qpc_now_us();
  const int depth = gpu_lock_release_all();
  VkResult r;
  if (g_vk.own_present_queue) {
    g_vk_present_queue_mutex.lock();
    r = vkQueuePresentKHR(g_vk.present_queue, &pi);
    g_vk_present_queue_mutex.unlock();
  } else {
    vk_queue_lock();
    r = vkQueuePresentKHR(g_q, &pi);
    g_vk_queue_mutex.unlock();
  }
  gpu_lock_restore(depth);
  g_vk_counters.present_ms += (qpc_now_us() - t0) / 1000.0;
  g_vk_counters.presents++;
  return r;
}

// Test runs copy the picture out just before it is presented.
VkBufferRec s_capture;

void capture_before_present(VkCommandBuffer cb, VkImage image) {
  // 4 bytes per pixel, so a 1920x1080 chain needs 8,294,400 bytes.
  const u64 bytes = (u64)g_vk.swap_w * g_vk.swap_h * 4;
  // The buffer is remade only when the swap size changes, after a wait, since an earlier frame's
  // copy may still be writing into it.
  if (s_capture.size != bytes) {
    vk_wait_all();
    vk_buffer_destroy(s_capture);
    if (!vk_buffer_create(s_capture, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                          VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0)) {
      vk_buffer_destroy(s_capture);
      return;
    }
  }
  // Makes the attachment writes visible to the copy; present_image then moves the image from
  // transfer-source layout to present.
  swap_image_barrier(cb, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  VkImageRec rec;
  rec.i = image;
  rec.w = (s32)g_vk.swap_w;
  rec.h = (s32)g_vk.swap_h;
  vk_copy_to_host(cb, rec, s_capture.b);
}

// What a present shows: a render target (kind 1) or the pixel image (kind 2).
struct Source {
  // kind 1 reads slot as a target index; kind 2 ignores it.
  int kind, slot;
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkImageRec* image = nullptr;
  int w = 0, h = 0;
  // Looked up again after the lock was given up: a target may be gone by then.
  bool resolve() {
    if (kind == 1) {
      VkTargetSlot* t = vk_target((u32)slot);
      if (!t) return false;
      set = t->set;
      image = &t->color;
      w = t->width;
      h = t->height;
      return true;
    }
    // kind 2 needs the pixel image to exist; any other kind fails.
    if (kind != 2 || !g_vk.pixels.i) return false;
    set = g_vk.pixels_set;
    image = &g_vk.pixels;
    w = g_vk.pixels.w;
    h = g_vk.pixels.h;
    return true;
  }
};

void present_image(Source source) {
  const double t0 = qpc_now_us();
  // Only one present runs at a time; a concurrent call returns at once, dropping its frame instead
  // of waiting.
  if (!g_vk_one_present_mutex.try_lock()) return;
  // Pending batches and any open pass are closed before the lock is given up in acquire.
  vk_flush_batches();
  vk_end_pass();
  u32 index = 0;
  VkSemaphore acquired = VK_NULL_HANDLE;
  // Without a chain or an image nothing is submitted, and the mutex is freed.
  if (!vk_swapchain_ensure() || !acquire(&index, &acquired)) {
    g_vk_one_present_mutex.unlock();
    return;
  }
  // Other threads may have recorded, begun a pass or moved to another slot meanwhile.
  vk_flush_batches();
  vk_end_pass();
  VkCommandBuffer cb = vk_draw_cb();
  const bool shown = source.resolve();  // else the acquired image goes out black
  // The source must be readable by the present shader before the pass samples it.
  if (shown) vk_transition(cb, *source.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  const VkImage image = g_vk.swap_images[index];
  // UNDEFINED as the old layout means the image's earlier contents are not kept.
  swap_image_barrier(cb, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  const int W = (int)g_vk.swap_w, H = (int)g_vk.swap_h;
  // present_plan gives the destination rectangle, the shader mode and the factor k from the
  // filter, aspect and integer-scale settings; p0 passes mode, k and the source size to the
  // shader.
  const PresentPlan plan =
      present_plan(W, H, source.w, source.h, g_gfx.filter, g_gfx.aspect, g_gfx.integer_scale != 0);
  const float p0[4] = {(float)plan.mode, plan.k, (float)source.w, (float)source.h};
  vk_begin_pass(cb, g_vk.swap_views[index], W, H, VK_NULL_HANDLE, true, VK_NULL_HANDLE);
  if (shown) vk_fullscreen_pass(cb, g_vk.pipe_present, g_plA, source.set, p0, plan.x, plan.y, plan.w, plan.h, W, H);
  // The overlay is drawn only over a shown source and into the same rectangle, so it scales with
  // the frame.
  if (shown && g_vk.overlay_on && g_vk.overlay_set) {
    const float none[4] = {};
    vk_fullscreen_pass(cb, g_vk.pipe_overlay, g_plA, g_vk.overlay_set, none, plan.x, plan.y, plan.w, plan.h, W, H);
  }
  vk_end_pass();
  VkImageLayout last = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  if (g_vk_test.capture_present) {
    capture_before_present(cb, image);
    last = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  }
  swap_image_barrier(cb, image, last, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  // The submit waits on the acquire semaphore and signals the image's semaphore, which
  // queue_present then waits on; 'P' tags this submission as a present.
  g_vk.present_wait = acquired;
  g_vk.present_signal = g_vk.swap_semaphores[index];
  g_submit_reason.store('P');
  vk_frame_submit(false);
  const VkResult r = queue_present(index);
  if (r != VK_SUCCESS && debug_line(&s_present_lines)) fprintf(stderr, "[vulkan] present: VkResult %d\n", (int)r);
  // The out-of-date chain is dropped here, and the next present rebuilds it through
  // vk_swapchain_ensure.
  if (r == VK_ERROR_OUT_OF_DATE_KHR) swapchain_drop();
  // Device loss is logged only once, and g_gpu_lost stays set.
  if (r == VK_ERROR_DEVICE_LOST && !g_gpu_lost.load()) {
    fprintf(stderr, "[vulkan] device lost (present)\n");
    g_gpu_lost.store(1);
  }
  gpu_add_total(g_gpu_us_present, qpc_now_us() - t0);
  // Every 300th present saves the pipeline cache: presents 300, 600, 900 and so on.
  if (++g_vk.present_count % 300 == 0) vk_save_pipeline_cache();
  g_vk_one_present_mutex.unlock();
}

// An image of the device's own made once, with its set; false when it cannot be.
// The set is written only for a new image: recorded draws may still use it.
bool own_image(VkImageRec& o, VkDescriptorSet& set, int w, int h, VkFormat format) {
  if (o.i && set) return true;
  // The image is created only when missing; an existing image that lacks a set just gets a new
  // set.
  if (!o.i && !vk_image_create(o, w, h, format, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                               VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_1_BIT, 1)) {
    vk_image_destroy(o);
    return false;
  }
  if (!set) set = vk_set_create(g_lay1, nullptr, 0);
  if (!set) return false;
  vk_set_write(set, &o.v, 1);
  return true;
}

// Uploads on the draw buffer, once more in the next slot when the staging buffer is full.
bool upload_or_next(VkImageRec& o, const u32* pixels, int w, int h) {
  if (vk_upload_image(vk_draw_cb(), o, pixels, 4, w, w, h)) return true;
  // The submit moves recording to the next slot, whose staging buffer is empty; a second failure
  // gives up.
  vk_frame_submit(false);
  return vk_upload_image(vk_draw_cb(), o, pixels, 4, w, w, h);
}

}  // namespace

// True when a chain matching the client size and the sync setting exists, creating or remaking it
// as needed. A remake waits for the GPU, frees the per-image objects, builds the new chain from
// the old one and destroys the old one whether or not that worked.
bool vk_swapchain_ensure() {
  int w = 0, h = 0;
  if (!g_dev || !client_size(&w, &h)) return false;
  if (!g_surf && !surface_create()) return false;
  if (!g_swap) return swapchain_create(w, h, VK_NULL_HANDLE);
  if ((int)g_vk.swap_w == w && (int)g_vk.swap_h == h && g_vk.swap_sync == g_gfx.sync) return true;
  vk_wait_all();
  vk_swapchain_release();
  const VkSwapchainKHR old = g_swap;
  const bool ok = swapchain_create(w, h, old);
  vkDestroySwapchainKHR(g_dev, old, nullptr);
  // When creation failed before g_swap was replaced, the handle just destroyed must not be kept.
  if (!ok && g_swap == old) g_swap = VK_NULL_HANDLE;
  return ok;
}

// Frees the per-image views and semaphores and forgets the images, which belong to the chain; the
// chain itself stays.
void vk_swapchain_release() {
  for (VkImageView v : g_vk.swap_views) vkDestroyImageView(g_dev, v, nullptr);
  for (VkSemaphore s : g_vk.swap_semaphores) vkDestroySemaphore(g_dev, s, nullptr);
  g_vk.swap_views.clear();
  g_vk.swap_semaphores.clear();
  g_vk.swap_images.clear();
}

// Drops the chain and then the surface; the next vk_swapchain_ensure makes both again for the
// window.
void vk_surface_forget() {
  if (g_swap) swapchain_drop();
  if (g_surf) vkDestroySurfaceKHR(g_inst, g_surf, nullptr);
  g_surf = VK_NULL_HANDLE;
}

void vk_present_destroy() {
  if (g_swap) swapchain_drop();
  vk_image_destroy(g_vk.overlay);
  g_vk.overlay_set = VK_NULL_HANDLE;  // the pool goes with the device
  g_vk.overlay_on = 0;
  vk_image_destroy(g_vk.pixels);
  g_vk.pixels_set = VK_NULL_HANDLE;
  vk_buffer_destroy(s_capture);
  g_vk.shown_kind = 0;
  // -1 never equals a sync setting.
  g_vk.swap_sync = -1;
}

void vk_present(u32 slot) {
  // Only an existing target is shown, and it is remembered so vk_present_again can show it again.
  if (!vk_target(slot)) return;
  g_vk.shown_kind = 1;
  g_vk.shown_slot = (int)slot;
  present_image({1, (int)slot});
}

void vk_present_again() {
  // Repeats the last source only while it still exists.
  if ((g_vk.shown_kind == 1 && vk_target((u32)g_vk.shown_slot)) || (g_vk.shown_kind == 2 && g_vk.pixels.i))
    present_image({g_vk.shown_kind, g_vk.shown_slot});
}

void vk_present_pixels(const u32* pixels, int w, int h) {
  // Empty or oversized frames are ignored: each side must be 1 to 16384.
  if (!g_dev || !pixels || w <= 0 || h <= 0 || w > 16384 || h > 16384) return;
  vk_flush_batches();
  vk_end_pass();
  if (g_vk.pixels.i && (g_vk.pixels.w != w || g_vk.pixels.h != h)) {
    vk_idle_now();  // recorded, unsubmitted work may name the old image
    vk_image_destroy(g_vk.pixels);
  }
  // Each u32 holds one pixel in B, G, R, A byte order.
  if (!own_image(g_vk.pixels, g_vk.pixels_set, w, h, VK_FORMAT_B8G8R8A8_UNORM)) return;
  if (!upload_or_next(g_vk.pixels, pixels, w, h)) return;
  g_vk.shown_kind = 2;
  present_image({2, 0});
}

void vk_overlay(const u32* pixels) {
  if (!g_dev) return;
  // nullptr turns the overlay off; otherwise the pixels are uploaded now and shown from the next
  // present.
  g_vk.overlay_on = pixels != nullptr;
  if (!pixels) return;
  if (!g_vk.overlay_set && !own_image(g_vk.overlay, g_vk.overlay_set, kOverlayW, kOverlayH, VK_FORMAT_R8G8B8A8_UNORM)) {
    g_vk.overlay_on = 0;
    return;
  }
  vk_flush_batches();
  vk_end_pass();
  // A failed upload turns the overlay off rather than showing a stale image.
  if (!upload_or_next(g_vk.overlay, pixels, kOverlayW, kOverlayH)) g_vk.overlay_on = 0;
}

// --- for the tests ---

bool vk_test_presented(std::vector<u32>* pixels, int* width, int* height) {
  // Nothing has been captured while the buffer was never made.
  if (!s_capture.p) return false;
  // Waits until the last copy into the buffer has finished.
  vk_wait_all();
  const size_t n = (size_t)g_vk.swap_w * g_vk.swap_h;
  pixels->resize(n);
  // Handed out as R, G, B, A like every other read.
  const u32* src = (const u32*)s_capture.p;
  // For a BGRA chain bytes 0 and 2 are swapped: 0x11223344 becomes 0x11443322.
  const bool bgra = g_vk.swap_format.format == VK_FORMAT_B8G8R8A8_UNORM;
  for (size_t i = 0; i < n; i++)
    (*pixels)[i] = bgra ? (src[i] & 0xFF00FF00u) | (src[i] >> 16 & 0xFF) | (src[i] & 0xFF) << 16 : src[i];
  *width = (int)g_vk.swap_w;
  *height = (int)g_vk.swap_h;
  return true;
}

u32 vk_test_swapchain_images() { return (u32)g_vk.swap_images.size(); }
