// Vulkan back-end: the 32 render-target slots with their sample count,
// resynchronisation from a native frame, the native read-back through four
// host buffers, full-resolution reads and the capture ring.
#include <windows.h>

#include <cstring>

#include "gpu/vulkan/vk_internal.h"
#include "gpu/gfx_record.h"

namespace {

// Native colour and depth images are 512 a side; resync and native read-back refuse a target whose
// native size passes this in either direction.
constexpr int kNativeSide = 512;
// Each read-back is one 480 x 272 RGBA frame, so kDownBytes is 480 * 272 * 4 = 522,240 bytes, the
// size of every read-back buffer and of every vk_native_fetch copy.
constexpr int kDownW = 480, kDownH = 272;
constexpr u64 kDownBytes = (u64)kDownW * kDownH * 4;
// The memory flags asked for every host buffer that the GPU copies into and the CPU then reads.
constexpr VkMemoryPropertyFlags kReadable =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// Used by vk_target_create: the shared sample count may only change when this is false.
bool any_target_in_use() {
  for (const VkTargetSlot& t : g_vk.targets)
    if (t.in_use) return true;
  return false;
}

// Frees the set and all three images, then resets the slot to its defaults, which clears in_use
// and frees the slot. Also used on a slot whose images were only partly made.
void target_destroy(VkTargetSlot& t) {
  vk_set_free(t.set);
  vk_image_destroy(t.color);
  vk_image_destroy(t.depth);
  vk_image_destroy(t.msaa);
  t = VkTargetSlot{};
}

// The colour image is always single-sample, sampled and a transfer source, so down passes and
// reads can use it. Depth takes the target's sample count. Returns false at the first failure, and
// the caller cleans up.
bool target_images(VkTargetSlot& t) {
  const auto samples = (VkSampleCountFlagBits)t.samples;
  if (!vk_image_create(t.color, t.width, t.height, VK_FORMAT_R8G8B8A8_UNORM,
                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                           VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                       VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_1_BIT, 1) ||
      !vk_image_create(t.depth, t.width, t.height, g_vk.depth_format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                       vk_depth_aspect(), samples, 1))
    return false;
  // With more than one sample, draws render into this multisample image, which resolves into the
  // colour image (see the pass in vk_target_resync).
  if (t.samples > 1 && !vk_image_create(t.msaa, t.width, t.height, VK_FORMAT_R8G8B8A8_UNORM,
                                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT, samples, 1))
    return false;
  // The set binds only the resolved colour view, the one down passes sample.
  t.set = vk_set_create(g_lay1, &t.color.v, 1);
  return t.set != VK_NULL_HANDLE;
}

// The native colour, depth and down images with their set, made on first use.
bool native_images() {
  // A non-null set marks all three images as made.
  if (g_vk.native_set) return true;
  // The native depth arrives as 16-bit values and is kept as an R16 colour image, uploaded and
  // sampled like the colour.
  const VkImageUsageFlags upload = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  const bool made =
      vk_image_create(g_vk.native_color, kNativeSide, kNativeSide, VK_FORMAT_R8G8B8A8_UNORM, upload,
                      VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_1_BIT, 1) &&
      vk_image_create(g_vk.native_depth, kNativeSide, kNativeSide, VK_FORMAT_R16_UNORM, upload,
                      VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_1_BIT, 1) &&
      vk_image_create(g_vk.down, kDownW, kDownH, VK_FORMAT_R8G8B8A8_UNORM,
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                      VK_SAMPLE_COUNT_1_BIT, 1);
  if (made) {
    const VkImageView views[2] = {g_vk.native_color.v, g_vk.native_depth.v};
    g_vk.native_set = vk_set_create(g_lay2, views, 2);
  }
  // On any failure the set and all three images are destroyed, so the next call starts again from
  // nothing.
  if (!g_vk.native_set) vk_native_destroy();
  return g_vk.native_set != VK_NULL_HANDLE;
}

// Both native uploads in the current slot; false when the staging buffer is short.
bool native_upload(const u32* color, int color_row, const u16* depth, int depth_row, int w, int h) {
  // Both go on the draw buffer. If the colour fits in staging but the depth does not, the caller
  // submits and uploads both again into the next slot.
  VkCommandBuffer cb = vk_draw_cb();
  return vk_upload_image(cb, g_vk.native_color, color, 4, color_row, w, h) &&
         vk_upload_image(cb, g_vk.native_depth, depth, 2, depth_row, w, h);
}

// A full-screen down-scale of a target's colour into `into` (w x h, box n x n).
void down_pass(VkCommandBuffer cb, VkTargetSlot& t, VkImageRec& into, int w, int h, int n) {
  // Example: a scale-2 target of 960 x 544 with n = 2 averages 2 x 2 boxes into 480 x 272. The box
  // side goes as the first push value.
  vk_transition(cb, t.color, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  vk_transition(cb, into, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  vk_begin_pass(cb, into.v, w, h, VK_NULL_HANDLE, false, VK_NULL_HANDLE);
  const float p0[4] = {(float)n, 0, 0, 0};
  vk_fullscreen_pass(cb, g_vk.pipe_down, g_plA, t.set, p0, 0, 0, w, h, w, h);
  vk_end_pass();
}

// Copies an image out through a new host buffer and waits: its pixels, rows packed.
bool read_image(VkImageRec& o, VkBufferRec& buffer, std::vector<u32>* pixels, int* width, int* height) {
  // A buffer that already exists is reused, and it must hold w * h * 4 bytes of `o`.
  // vk_frame_submit(true) must finish before the buffer is read.
  VkCommandBuffer cb = vk_draw_cb();
  vk_transition(cb, o, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  const u64 bytes = (u64)o.w * o.h * 4;
  if (!buffer.b && !vk_buffer_create(buffer, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, kReadable, 0)) {
    vk_buffer_destroy(buffer);
    return false;
  }
  vk_copy_to_host(cb, o, buffer.b);
  vk_frame_submit(true);
  // The copy region has no row length, so rows arrive packed, w pixels apart.
  pixels->assign((const u32*)buffer.p, (const u32*)buffer.p + (size_t)o.w * o.h);
  *width = o.w;
  *height = o.h;
  return true;
}

bool recording_now() { return vk_slot().up_recording || vk_slot().cb_recording; }

}  // namespace

// Null for a slot past the table or one not in use. Every public entry here checks through it.
VkTargetSlot* vk_target(u32 slot) {
  return slot < (u32)kGpuTargetSlots && g_vk.targets[slot].in_use ? &g_vk.targets[slot] : nullptr;
}

void vk_idle_now() {
  // Recorded but unsubmitted work may name what the caller destroys next.
  vk_flush_batches();
  // A submission happens only when something is being recorded or a pass is open; the wait then
  // covers all submitted work.
  if (recording_now() || g_vk.rendering) vk_frame_submit(false);
  vk_wait_all();
}

// The caller must first move `o` to TRANSFER_SRC. The barrier makes the copy's writes visible to
// host reads once the submission has finished.
void vk_copy_to_host(VkCommandBuffer cb, VkImageRec& o, VkBuffer buffer) {
  VkBufferImageCopy r{};
  r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  r.imageExtent = {(u32)o.w, (u32)o.h, 1};
  vkCmdCopyImageToBuffer(cb, o.i, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &r);
  VkMemoryBarrier2 m{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  m.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  m.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  m.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  m.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
  VkDependencyInfo di{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  di.memoryBarrierCount = 1;
  di.pMemoryBarriers = &m;
  vkCmdPipelineBarrier2(cb, &di);
}

int vk_target_create(int w, int h, int n) {
  // The box average reads at most 8 x 8; images stay within 16384 a side.
  if (!g_dev || w <= 0 || h <= 0 || n < 1 || n > 8 || (long long)w * n > 16384 || (long long)h * n > 16384) return -1;
  int slot = 0;
  while (slot < kGpuTargetSlots && g_vk.targets[slot].in_use) slot++;
  // All 32 slots taken.
  if (slot == kGpuTargetSlots) return -1;
  VkTargetSlot& t = g_vk.targets[slot];
  t = VkTargetSlot{};
  t.scale = n;
  t.width = w * n;
  t.height = h * n;
  t.native_w = w;
  t.native_h = h;
  // The count may change only while no target lives: every live target and
  // the draw pipelines share it.
  const u32 wanted = (u32)vk_target_samples(g_gfx.msaa, t.width, t.height, g_vk.sample_mask);
  // While any target lives, a new target takes the current shared count even when another was
  // wanted. For example, a 1-sample target alive keeps a new target at 1 sample.
  if (wanted != g_vk.target_samples.load() && !any_target_in_use()) vk_samples_changed(wanted);
  t.samples = g_vk.target_samples.load();
  if (!target_images(t)) {
    // On failure the reset slot stays free.
    target_destroy(t);
    return -1;
  }
  t.in_use = 1;
  return slot;
}

void vk_target_free(u32 slot) {
  VkTargetSlot* t = vk_target(slot);
  if (!t) return;
  vk_flush_timed();
  // Waits until no submitted work still uses the images before they are destroyed.
  vk_idle_now();
  target_destroy(*t);
}

void vk_target_resync(u32 slot, const u32* color, int color_row, const u16* depth, int depth_row) {
  VkTargetSlot* t = vk_target(slot);
  // Rows must be at least the native width. Both pointers are needed.
  if (!t || !color || !depth) return;
  vk_flush_batches();
  // The native images hold 512 x 512; a larger frame is not a native one.
  if (t->native_w > kNativeSide || t->native_h > kNativeSide || color_row < t->native_w ||
      depth_row < t->native_w || !native_images())
    return;
  vk_end_pass();
  // A short staging buffer gets one frame submission and one more try in the next slot. The second
  // failure returns without drawing.
  if (!native_upload(color, color_row, depth, depth_row, t->native_w, t->native_h)) {
    vk_frame_submit(false);
    if (!native_upload(color, color_row, depth, depth_row, t->native_w, t->native_h)) return;
  }
  VkCommandBuffer cb = vk_draw_cb();
  const bool ms = t->samples > 1;
  vk_transition(cb, t->color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  if (ms) vk_transition(cb, t->msaa, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  vk_depth_transition(cb, t->depth);
  // Multisample targets draw into the msaa image and resolve into colour; single-sample targets
  // draw straight into colour.
  vk_begin_pass(cb, ms ? t->msaa.v : t->color.v, t->width, t->height, t->depth.v, false,
                ms ? t->color.v : VK_NULL_HANDLE);
  const float p0[4] = {(float)t->scale, 0, 0, 0};
  vk_fullscreen_pass(cb, g_vk.pipe_resync, g_plB, g_vk.native_set, p0, 0, 0, t->width, t->height, t->width,
                     t->height);
  vk_end_pass();
}

int vk_native_down(u32 slot) {
  VkTargetSlot* t = vk_target(slot);
  if (!t) return -1;
  vk_flush_batches();
  // A native frame above 512 in either size is not one this read-back serves.
  if (t->native_w > kNativeSide || t->native_h > kNativeSide || !native_images()) return -1;
  vk_end_pass();
  const int index = g_vk.readback_next;
  // The index cycles through 0 to 3 whether or not an entry is still pending, so a fifth read-back
  // before the first fetch reuses that entry's buffer.
  g_vk.readback_next = (index + 1) % 4;
  VkReadback& e = g_vk.readback[index];
  if (!e.buffer.b && !vk_buffer_create(e.buffer, kDownBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, kReadable, 0)) {
    vk_buffer_destroy(e.buffer);
    return -1;
  }
  VkCommandBuffer cb = vk_draw_cb();
  down_pass(cb, *t, g_vk.down, kDownW, kDownH, t->scale);
  vk_transition(cb, g_vk.down, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  vk_copy_to_host(cb, g_vk.down, e.buffer.b);
  // The slot and serial tell vk_native_fetch which submission carries the copy.
  e.pending = 1;
  e.slot = g_vk.cur;
  e.serial = g_vk.serial;
  return index;
}

bool vk_native_fetch(int index, u32* dst) {
  // The returned index of vk_native_down is valid until fetched once; pending is cleared after the
  // copy.
  if (index < 0 || index > 3 || !g_vk.readback[index].pending || !dst) return false;
  const double t0 = qpc_now_us();
  VkReadback& e = g_vk.readback[index];
  VkFrameSlot& s = g_vk.slots[e.slot];
  // The copy is still in the command buffer being recorded: flush, submit and wait.
  if (e.slot == g_vk.cur && s.cb_recording && e.serial == g_vk.serial) {
    vk_flush_batches();
    vk_frame_submit(true);
  } else {
    // A held slot is neither current nor in flight: its copy has not run yet.
    if (e.slot == g_vk.held && s.serial == e.serial) vk_hold_release(3);
    // Only a fence of the same serial is waited on. Any other case means the slot has since been
    // reused and the copy already ran.
    if (s.in_flight && s.serial == e.serial) vkWaitForFences(g_dev, 1, &s.fence, VK_TRUE, UINT64_MAX);
  }
  memcpy(dst, e.buffer.p, kDownBytes);
  e.pending = 0;
  gpu_add_total(g_gpu_us_readback, qpc_now_us() - t0);
  return true;
}

bool vk_target_read(u32 slot, std::vector<u32>* pixels, int* width, int* height) {
  VkTargetSlot* t = vk_target(slot);
  if (!t || !pixels) return false;
  vk_flush_batches();
  vk_end_pass();
  // A buffer for this read alone, destroyed whatever the outcome.
  VkBufferRec buffer;
  const bool ok = read_image(t->color, buffer, pixels, width, height);
  vk_buffer_destroy(buffer);
  return ok;
}

bool vk_ring_store(u32 slot, int index, int length) {
  VkTargetSlot* t = vk_target(slot);
  if (!t || index < 0 || index >= length) return false;
  const int b = ring_divisor(length, t->scale);
  // Each side is divided by ring_divisor's result and kept at least 1.
  const int c = std::max(1, t->width / b), d = std::max(1, t->height / b);
  vk_flush_batches();
  vk_end_pass();
  // A change of length or size rebuilds the ring. The old images are destroyed only after the GPU
  // is idle, and vk_ring_destroy also drops the read buffer, so it is remade at the new size.
  if ((size_t)length != g_vk.ring.size() || c != g_vk.ring_w || d != g_vk.ring_h) {
    if (!g_vk.ring.empty()) {
      vk_idle_now();
      vk_ring_destroy();
    }
    g_vk.ring.assign((size_t)length, VkImageRec{});
    g_vk.ring_filled.assign((size_t)length, 0);
    g_vk.ring_w = c;
    g_vk.ring_h = d;
  }
  VkImageRec& e = g_vk.ring[(size_t)index];
  // Each entry's image is made on its first store.
  if (!e.i && !vk_image_create(e, c, d, VK_FORMAT_R8G8B8A8_UNORM,
                               VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                               VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_1_BIT, 1)) {
    vk_image_destroy(e);
    return false;
  }
  down_pass(vk_draw_cb(), *t, e, c, d, b);
  // Only the down pass is recorded here; vk_ring_read submits it and waits.
  g_vk.ring_filled[(size_t)index] = 1;
  return true;
}

bool vk_ring_read(int index, std::vector<u32>* pixels, int* width, int* height) {
  if (index < 0 || (size_t)index >= g_vk.ring.size() || !g_vk.ring_filled[(size_t)index] ||
      !g_vk.ring[(size_t)index].i || !pixels)
    return false;
  vk_flush_batches();
  vk_end_pass();
  // All ring reads share ring_buffer, which is sized for one ring image.
  return read_image(g_vk.ring[(size_t)index], g_vk.ring_buffer, pixels, width, height);
}

void vk_targets_destroy() {
  for (VkTargetSlot& t : g_vk.targets)
    if (t.in_use) target_destroy(t);
  // With no target left, the next creation may choose any count.
  g_vk.target_samples.store(1);
}

void vk_native_destroy() {
  vk_set_free(g_vk.native_set);
  vk_image_destroy(g_vk.native_color);
  vk_image_destroy(g_vk.native_depth);
  vk_image_destroy(g_vk.down);
}

// Clears the size too, so the next store rebuilds the ring.
void vk_ring_destroy() {
  for (VkImageRec& e : g_vk.ring) vk_image_destroy(e);
  g_vk.ring.clear();
  g_vk.ring_filled.clear();
  g_vk.ring_w = g_vk.ring_h = 0;
  vk_buffer_destroy(g_vk.ring_buffer);
}
