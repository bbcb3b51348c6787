// Vulkan back-end: the texture table behind the texture ids, creation from
// RGBA pixels (generated or given mipmaps, large levels in bands) and from
// BC7 blocks, partial updates, and freeing that waits for the GPU to be done.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/vulkan/vk_internal.h"
#include "gpu/vulkan/vk_test_hooks.h"

namespace {

// creatable() still allows a creation at exactly this many live allocations.
constexpr int kMaxLiveAllocations = 3000;
constexpr int kMaxSide = 16384;
// 0xC00000 bytes is 12 MiB. A 2048 x 2048 level (16 MiB) goes in bands; a 1024 x 1024 one (4 MiB)
// goes whole.
constexpr u64 kWholeUploadBytes = 0xC00000;  // larger single levels go in bands

constexpr VkPipelineStageFlags2 kTransfer = VK_PIPELINE_STAGE_2_TRANSFER_BIT;

bool tex_prof() {
  // The environment is read once, on the first call.
  static const bool on = getenv("HM_TEX_PROF") != nullptr;
  return on;
}

// Staging room in the current slot; when it is short, one frame submission
// and one more try in the next slot.
u8* staging_or_next(u64 bytes, u64* offset, VkCommandBuffer* cb) {
  if (u8* p = vk_staging_alloc(bytes, offset)) return p;
  vk_frame_submit(false);
  *cb = vk_upload_cb();
  return vk_staging_alloc(bytes, offset);
}

// row_len is in pixels; 0 means rows packed at the extent's width.
VkBufferImageCopy region(u64 offset, u32 row_len, int x, int y, int w, int h, u32 level) {
  VkBufferImageCopy r{};
  r.bufferOffset = offset;
  r.bufferRowLength = row_len;
  r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
  r.imageOffset = {x, y, 0};
  r.imageExtent = {(u32)w, (u32)h, 1};
  return r;
}

// The source is always the current slot's staging buffer; the image must already be in
// TRANSFER_DST.
void copy(VkCommandBuffer cb, VkImageRec& o, const VkBufferImageCopy* regions, u32 n) {
  vkCmdCopyBufferToImage(cb, vk_slot().staging.b, o.i, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, n, regions);
}

// All `levels` move to TRANSFER_DST first, so the blits or copies of the higher levels find them
// there. Rows are w pixels apart in `pixels`. Example: at 4096 wide a row is 16 KiB, so bands of
// under 8 MiB hold at most 511 rows.
bool level0_in_bands(VkCommandBuffer& cb, VkImageRec& o, const u32* pixels, u32 levels) {
  const int w = o.w, h = o.h;
  const int rows = vk_band_rows(w, h);
  vk_transition(cb, o, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, levels);
  for (int y = 0; y < h; y += rows) {
    const int n = std::min(rows, h - y);
    const u64 bytes = (u64)w * n * 4;
    u64 offset = 0;
    u8* dst = vk_staging_alloc(bytes, &offset);
    // A band that does not fit submits the frame and continues on the next slot's buffer. Bands
    // recorded before a failure stay recorded.
    if (!dst) {
      vk_frame_submit(false);
      cb = vk_upload_cb();
      if (!(dst = vk_staging_alloc(bytes, &offset))) return false;
    }
    memcpy(dst, pixels + (size_t)y * w, bytes);
    const VkBufferImageCopy r = region(offset, (u32)w, 0, y, w, n, 0);
    copy(cb, o, &r, 1);
  }
  return true;
}

// Each level is blitted with linear filtering from the one before, which first moves to
// TRANSFER_SRC. Sizes halve and stop at 1, so 5 x 3 gives 2 x 1 and then 1 x 1.
void generated_levels(VkCommandBuffer cb, VkImageRec& o, u32 levels) {
  int w = o.w, h = o.h;
  for (u32 i = 1; i < levels; i++) {
    vk_image_barrier_levels(cb, o.i, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                            VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT, kTransfer,
                            VK_ACCESS_2_TRANSFER_READ_BIT, i - 1, 1);
    const int nw = vk_mip_size(w), nh = vk_mip_size(h);
    VkImageBlit b{};
    b.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i - 1, 0, 1};
    b.srcOffsets[1] = {w, h, 1};
    b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 1};
    b.dstOffsets[1] = {nw, nh, 1};
    vkCmdBlitImage(cb, o.i, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, o.i, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b,
                   VK_FILTER_LINEAR);
    w = nw;
    h = nh;
  }
  // Levels 0 to levels-2 are now in TRANSFER_SRC, and the last is still in TRANSFER_DST, so each
  // group needs its own barrier.
  if (levels > 1)
    vk_image_barrier_levels(cb, o.i, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, kTransfer, VK_ACCESS_2_TRANSFER_READ_BIT,
                            VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, 0,
                            levels - 1);
  vk_image_barrier_levels(cb, o.i, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, kTransfer, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, levels - 1, 1);
  // Only after both barriers does the record match the image.
  o.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// `further` holds levels 1 to n-1 packed back to back in one staging block. Example: 8 x 4 with 4
// levels places 4 x 2 (32 bytes) at 0, 2 x 1 (8 bytes) at 32 and 1 x 1 at 40, for 44 bytes.
bool given_levels(VkCommandBuffer& cb, VkImageRec& o, const u32* further, u32 levels) {
  const u64 bytes = vk_further_levels_bytes(o.w, o.h, (int)levels);
  u64 offset = 0;
  u8* dst = staging_or_next(bytes, &offset, &cb);
  if (!dst) return false;
  memcpy(dst, further, bytes);
  std::vector<VkBufferImageCopy> regions;
  int w = o.w, h = o.h;
  for (u32 i = 1; i < levels; i++) {
    w = vk_mip_size(w);
    h = vk_mip_size(h);
    regions.push_back(region(offset, (u32)w, 0, 0, w, h, i));
    offset += (u64)w * h * 4;
  }
  copy(cb, o, regions.data(), (u32)regions.size());
  vk_transition(cb, o, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, levels);
  return true;
}

// Mipmapped textures always go through bands. Single-level ones are banded only above
// kWholeUploadBytes. `cb` is passed by reference so the caller sees any switch to the next slot.
bool upload(VkCommandBuffer& cb, VkImageRec& o, const u32* pixels, const u32* further, u32 levels) {
  if (levels > 1) {
    if (!level0_in_bands(cb, o, pixels, levels)) return false;
    if (further) return given_levels(cb, o, further, levels);
    generated_levels(cb, o, levels);
    return true;
  }
  if ((u64)o.w * o.h * 4 > kWholeUploadBytes) {
    if (!level0_in_bands(cb, o, pixels, 1)) return false;
    vk_transition(cb, o, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    return true;
  }
  if (vk_upload_image(cb, o, pixels, 4, o.w, o.w, o.h)) return true;
  vk_frame_submit(false);
  cb = vk_upload_cb();
  return vk_upload_image(cb, o, pixels, 4, o.w, o.w, o.h);
}

// Freed ids are reused last-in first-out before the table grows. After vk_textures_destroy the
// table keeps one unused entry, so appended ids start at 1 and 0 remains the failure value.
u32 register_entry(VkTexEntry e) {
  e.in_use = 1;
  if (!g_vk.free_ids.empty()) {
    const u32 id = g_vk.free_ids.back();
    g_vk.free_ids.pop_back();
    g_vk.textures[id] = e;
    return id;
  }
  g_vk.textures.push_back(e);
  return (u32)g_vk.textures.size() - 1;
}

// The image and set wait under the current serial until vk_retired_release passes it.
void retire(const VkTexEntry& e) { g_vk.retired.push_back({e.img, e.set, g_vk.serial}); }

bool creatable() { return g_dev && g_vk.live_allocs.load() <= kMaxLiveAllocations; }

bool side_ok(int w, int h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide; }

// The image and its set; false after destroying what was made.
bool image_and_set(VkTexEntry& e, int w, int h, VkFormat format, VkImageUsageFlags usage, u32 levels) {
  e.levels = levels;
  e.usage = usage;
  if (vk_image_create(e.img, w, h, format, usage, VK_IMAGE_ASPECT_COLOR_BIT, VK_SAMPLE_COUNT_1_BIT, levels))
    e.set = vk_set_create(g_lay1, &e.img.v, 1);
  if (e.set) return true;
  vk_image_destroy(e.img);
  return false;
}

void tex_prof_line(int w, int h, u32 levels, double alloc_us) {
  // Only with HM_TEX_PROF set and from 512 x 512 (262,144 pixels) up. The line waits for a frame
  // submission so its GPU time covers the upload.
  if (!tex_prof() || (long long)w * h <= 262143) return;
  const double t0 = qpc_now_us();
  vk_frame_submit(true);
  fprintf(stderr, "[texprof] %dx%d (%d niveis): GPU %.2f ms, CPU alocar %.2f ms%c", w, h, (int)levels,
          (qpc_now_us() - t0) / 1000.0, alloc_us / 1000.0, '\n');
}

}  // namespace

bool vk_upload_image(VkCommandBuffer cb, VkImageRec& o, const void* pixels, int bpp, int row_len, int w, int h) {
  // The last row ends after w pixels: a frame at the end of video memory has nothing beyond.
  const u64 bytes = (u64)bpp * ((u64)row_len * (h - 1) + w);
  u64 offset = 0;
  u8* dst = vk_staging_alloc(bytes, &offset);
  // Nothing is recorded when staging is short, so the caller may submit and retry.
  if (!dst) return false;
  memcpy(dst, pixels, bytes);
  vk_transition(cb, o, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const VkBufferImageCopy r = region(offset, (u32)row_len, 0, 0, w, h, 0);
  copy(cb, o, &r, 1);
  vk_transition(cb, o, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  return true;
}

// Also serves as the check that an id is live.
VkDescriptorSet vk_tex_set(u32 id) {
  return id < g_vk.textures.size() && g_vk.textures[id].in_use ? g_vk.textures[id].set : VK_NULL_HANDLE;
}

u32 vk_tex_create(int w, int h, const u32* pixels, u8 mipmaps) {
  const u32* further = g_vk.further_levels;
  // It is cleared before any early return, so a further-levels pointer never reaches a later
  // creation.
  g_vk.further_levels = nullptr;  // serves this call only
  if (!creatable() || !pixels || !side_ok(w, h)) return 0;
  const double t0 = qpc_now_us();
  const u32 levels = (u32)vk_tex_levels(w, h, mipmaps != 0);
  VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  // Mip generation blits out of the image, so mipmapped textures need the transfer source bit.
  if (levels > 1 || g_vk_test.readable_textures) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  VkTexEntry e;
  if (!image_and_set(e, w, h, VK_FORMAT_R8G8B8A8_UNORM, usage, levels)) return 0;
  const double t1 = qpc_now_us();
  gpu_add_total(g_gpu_us_tex_alloc, t1 - t0);
  VkCommandBuffer cb = vk_upload_cb();
  if (!upload(cb, e.img, pixels, further, levels)) {
    // On failure the id stays unassigned and 0 is returned.
    retire(e);  // bands already recorded may name it
    return 0;
  }
  tex_prof_line(w, h, levels, t1 - t0);
  const u32 id = register_entry(e);
  gpu_add_total(g_gpu_us_tex_upload, qpc_now_us() - t1);
  return id;
}

u32 vk_tex_create_ext(int w, int h, const u32* level0, const u32* further) {
  g_vk.further_levels = further;
  // With a 1 x 1 image the chain is one level and `further` goes unused.
  return vk_tex_create(w, h, level0, 1);
}

u32 vk_tex_create_bc7(int w, int h, int levels, const u8* blocks) {
  const u64 bytes = vk_bc7_bytes(w, h, levels);
  // A zero byte count rejects sides not a multiple of 4 and counts of levels at or below 0. More
  // levels than the full chain are refused too.
  if (!creatable() || !g_vk.bc || !blocks || bytes == 0 || !side_ok(w, h) || levels > vk_tex_levels(w, h, true))
    return 0;
  const double t0 = qpc_now_us();
  VkTexEntry e;
  if (!image_and_set(e, w, h, VK_FORMAT_BC7_UNORM_BLOCK, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                     (u32)levels))
    return 0;
  const double t1 = qpc_now_us();
  gpu_add_total(g_gpu_us_tex_alloc, t1 - t0);
  VkCommandBuffer cb = vk_upload_cb();
  u64 offset = 0;
  u8* dst = staging_or_next(bytes, &offset, &cb);
  if (!dst) {
    // Nothing was recorded yet, so the image can go at once instead of being retired.
    vk_set_free(e.set);
    vk_image_destroy(e.img);
    return 0;
  }
  memcpy(dst, blocks, bytes);
  std::vector<VkBufferImageCopy> regions;
  for (int i = 0, lw = w, lh = h; i < levels; i++) {
    regions.push_back(region(offset, 0, 0, 0, lw, lh, (u32)i));
    // Each level takes whole 4 x 4 blocks of 16 bytes; a 2 x 2 level still takes one block, 16
    // bytes.
    offset += (u64)((lw + 3) / 4) * ((lh + 3) / 4) * 16;
    lw = vk_mip_size(lw);
    lh = vk_mip_size(lh);
  }
  vk_transition(cb, e.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, (u32)levels);
  copy(cb, e.img, regions.data(), (u32)regions.size());
  vk_transition(cb, e.img, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, (u32)levels);
  const u32 id = register_entry(e);
  gpu_add_total(g_gpu_us_tex_upload, qpc_now_us() - t1);
  return id;
}

bool vk_tex_update(u32 id, int x, int y, int w, int h, const u32* src, int src_row) {
  // The source uses the destination's coordinates: row y+row starts at column x of a src_row-wide
  // picture, so src_row must reach x + w.
  if (!g_dev || !vk_tex_set(id) || !src || w <= 0 || h <= 0 || x < 0 || y < 0 || src_row < x + w) return false;
  VkTexEntry& e = g_vk.textures[id];
  if ((long long)x + w > e.img.w || (long long)y + h > e.img.h) return false;
  vk_flush_batches();
  vk_end_pass();
  const u64 bytes = (u64)w * h * 4;
  u64 offset = 0;
  u8* dst = vk_staging_alloc(bytes, &offset);
  if (!dst) {
    vk_frame_submit(false);
    if (!(dst = vk_staging_alloc(bytes, &offset))) return false;
  }
  // Rows are packed w pixels apart in staging, matching the region's row length.
  for (int row = 0; row < h; row++)
    memcpy(dst + (size_t)row * w * 4, src + (size_t)(y + row) * src_row + x, (size_t)w * 4);
  // On the draw buffer, so the update lands between the draws around it.
  VkCommandBuffer cb = vk_draw_cb();
  const u32 levels = e.levels;
  // Only level 0 is written, but all levels move so the whole image returns to shader reads.
  // Higher levels keep their old pixels.
  vk_transition(cb, e.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, levels);
  const VkBufferImageCopy r = region(offset, (u32)w, x, y, w, h, 0);
  copy(cb, e.img, &r, 1);
  vk_transition(cb, e.img, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, levels);
  return true;
}

void vk_tex_free(u32 id) {
  if (!vk_tex_set(id)) return;
  vk_flush_timed();  // the queued batch may sample it, and the id is handed out again at once
  VkTexEntry& e = g_vk.textures[id];
  // The id is free at once, but the image lives until its serial has passed.
  retire(e);
  e = VkTexEntry{};
  g_vk.free_ids.push_back(id);
}

void vk_retired_release(u64 up_to, bool all) {
  // Swap-and-pop removal: i does not advance, so the entry moved into place is checked next. `all`
  // frees every entry whatever its serial.
  for (size_t i = 0; i < g_vk.retired.size();) {
    VkRetired& r = g_vk.retired[i];
    if (!all && r.serial > up_to) {
      i++;
      continue;
    }
    vk_set_free(r.set);
    vk_image_destroy(r.img);
    r = g_vk.retired.back();
    g_vk.retired.pop_back();
  }
}

// The 1 x 1 white texture lives outside the id table.
bool vk_white_create() {
  if (!image_and_set(g_vk.white, 1, 1, VK_FORMAT_R8G8B8A8_UNORM,
                     VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 1))
    return false;
  const u32 white = 0xFFFFFFFF;
  return vk_upload_image(vk_upload_cb(), g_vk.white.img, &white, 4, 1, 1, 1);
}

void vk_textures_destroy() {
  // Unused entries have null handles, like table entry 0.
  for (VkTexEntry& e : g_vk.textures) {
    vk_set_free(e.set);
    vk_image_destroy(e.img);
  }
  // One empty entry stays, so new ids start at 1.
  g_vk.textures.assign(1, VkTexEntry{});
  g_vk.free_ids.clear();
  vk_retired_release(0, true);
  vk_set_free(g_vk.white.set);
  vk_image_destroy(g_vk.white.img);
}
