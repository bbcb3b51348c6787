// Vulkan back-end: draw recording. Vertices go straight into the slot's
// mapped vertex buffer, consecutive draws with equal state merge into one
// batch, and each batch is recorded inside a dynamic-rendering pass on its
// target with one pipeline per blend key and everything else dynamic.
#include <windows.h>

#include <cstring>

#include "gpu/vulkan/vk_internal.h"

namespace {

void set_viewport(VkCommandBuffer cb, int x, int y, int w, int h) {
  const VkViewport vp{(float)x, (float)y, (float)w, (float)h, 0.0f, 1.0f};
  vkCmdSetViewport(cb, 0, 1, &vp);
}

void set_scissor(VkCommandBuffer cb, int x, int y, int w, int h) {
  const VkRect2D r{{x, y}, {(u32)w, (u32)h}};
  vkCmdSetScissor(cb, 0, 1, &r);
}

VkRenderingAttachmentInfo attachment(VkImageView view, VkImageLayout layout, VkAttachmentLoadOp load) {
  VkRenderingAttachmentInfo a{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  a.imageView = view;
  a.imageLayout = layout;
  a.loadOp = load;
  a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  return a;
}

void begin_rendering(VkCommandBuffer cb, const VkRenderingAttachmentInfo& color, const VkRenderingAttachmentInfo* depth,
                     int w, int h) {
  VkRenderingAttachmentInfo stencil{};
  if (depth) {
    stencil = *depth;
    stencil.loadOp = depth->loadOp == VK_ATTACHMENT_LOAD_OP_LOAD ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
    stencil.clearValue.depthStencil = {0.0f, 0};
  }
  VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
  ri.renderArea = {{0, 0}, {(u32)w, (u32)h}};
  ri.layerCount = 1;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachments = &color;
  ri.pDepthAttachment = depth;
  ri.pStencilAttachment = depth && g_vk.has_stencil ? &stencil : nullptr;
  vkCmdBeginRendering(cb, &ri);
  g_vk.rendering = 1;
}

// Begins the draw pass over the whole target, every attachment kept.
void begin_target_pass(VkCommandBuffer cb, VkTargetSlot& t, int slot) {
  const bool ms = t.samples > 1;
  vk_transition(cb, t.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  if (ms) vk_transition(cb, t.msaa, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  vk_depth_transition(cb, t.depth);
  VkRenderingAttachmentInfo color = attachment(ms ? t.msaa.v : t.color.v, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                               VK_ATTACHMENT_LOAD_OP_LOAD);
  if (ms) {
    color.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
    color.resolveImageView = t.color.v;
    color.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  }
  const VkRenderingAttachmentInfo depth =
      attachment(t.depth.v, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_LOAD);
  begin_rendering(cb, color, &depth, t.width, t.height);
  set_viewport(cb, 0, 0, t.width, t.height);
  g_vk.pass_target = slot;
}

// A render target used as this batch's texture leaves its own pass first.
void prepare_sampled_target(const DrawState& s) {
  if (s.clear || !(s.tex & kTexIsTarget)) return;
  const u32 src = s.tex & 0xFF;
  VkTargetSlot* t = src < 32 && (s32)src != s.target ? vk_target(src) : nullptr;
  if (!t) return;
  vk_end_pass();
  vk_transition(vk_draw_cb(), t->color, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

// The set the batch samples: a texture's, a render target's or the white texture's.
VkDescriptorSet texture_set(const DrawState& s, bool* textured) {
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (!s.clear && s.tex) {
    if (s.tex & kTexIsTarget) {
      const u32 src = s.tex & 0xFF;
      VkTargetSlot* t = src < 32 && (s32)src != s.target ? vk_target(src) : nullptr;
      if (t) set = t->set;
    } else {
      set = vk_tex_set(s.tex);
    }
  }
  *textured = set != VK_NULL_HANDLE;
  return set ? set : g_vk.white.set;
}

void dynamic_depth_stencil(VkCommandBuffer cb, const DrawState& s) {
  if (s.clear) {
    vkCmdSetDepthTestEnable(cb, VK_TRUE);
    vkCmdSetDepthWriteEnable(cb, (s.clear & 0x400) ? VK_TRUE : VK_FALSE);
    vkCmdSetDepthCompareOp(cb, VK_COMPARE_OP_ALWAYS);
  } else {
    vkCmdSetDepthTestEnable(cb, s.ztest ? VK_TRUE : VK_FALSE);
    vkCmdSetDepthWriteEnable(cb, s.zwrite ? VK_TRUE : VK_FALSE);
    vkCmdSetDepthCompareOp(cb, vk_compare_op(s.zfunc));
  }
  if (!g_vk.has_stencil) return;
  const VkStencilFaceFlags both = VK_STENCIL_FACE_FRONT_AND_BACK;
  vkCmdSetStencilTestEnable(cb, s.stencil ? VK_TRUE : VK_FALSE);
  vkCmdSetStencilOp(cb, both, vk_stencil_op(s.sfail), vk_stencil_op(s.zpass), vk_stencil_op(s.zfail),
                    vk_compare_op(s.sfunc));
  vkCmdSetStencilCompareMask(cb, both, (u32)s.smask & 0xFF);
  vkCmdSetStencilWriteMask(cb, both, (u32)s.swmask & 0xFF);
  vkCmdSetStencilReference(cb, both, (u32)s.sref & 0xFF);
}

void bind_sets(VkCommandBuffer cb, VkDescriptorSet set, VkPipelineLayout layout) {
  if (set != g_vk.bound_set || layout != g_vk.bound_layout) {
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
    g_vk.bound_set = set;
  }
  if (!g_vk.sampler_bound || layout != g_vk.bound_layout) {
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 1, 1, &g_vk.sampler_set, 0, nullptr);
    g_vk.sampler_bound = 1;
  }
  g_vk.bound_layout = layout;
}

void record_batch() {
  if (!g_vk.batch_pending) return;
  g_vk.batch_pending = 0;
  const DrawState& s = g_vk.batch;
  VkTargetSlot* t = s.target >= 0 ? vk_target((u32)s.target) : nullptr;
  if (!t) return;
  prepare_sampled_target(s);
  VkCommandBuffer cb = vk_draw_cb();
  if (!g_vk.rendering || g_vk.pass_target != s.target) {
    vk_end_pass();
    cb = vk_draw_cb();
    begin_target_pass(cb, *t, s.target);
  }
  const ScissorRect sc = scaled_scissor(s, t->scale, t->width, t->height);
  if (sc.empty()) return;
  VkPipeline pipeline = vk_pipeline_lookup(vk_blend_key(s));
  if (!pipeline) return;  // its build failed: never bind a null pipeline
  if (pipeline != g_vk.bound_pipeline) {
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    g_vk.bound_pipeline = pipeline;
  }
  set_scissor(cb, sc.left, sc.top, sc.right - sc.left, sc.bottom - sc.top);
  dynamic_depth_stencil(cb, s);
  float constants[4];
  vk_blend_constants(s, constants);
  vkCmdSetBlendConstants(cb, constants);
  bool textured = false;
  bind_sets(cb, texture_set(s, &textured), g_plA);
  const VkDrawPush push = vk_draw_push(s, textured);
  vkCmdPushConstants(cb, g_plA, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push, &push);
  const float native[4] = {(float)t->native_w, (float)t->native_h, 0, 0};
  vkCmdPushConstants(cb, g_plA, VK_SHADER_STAGE_VERTEX_BIT, 96, sizeof native, native);
  if (!g_vk.vertices_bound) {
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cb, 0, 1, &vk_slot().vertices.b, &offset);
    g_vk.vertices_bound = 1;
  }
  vkCmdDraw(cb, g_vk.batch_count, 1, g_vk.batch_first, 0);
  g_vk.draws_recorded++;
}

}  // namespace

void vk_flush_batches() {
  if (g_dev) record_batch();
}

void vk_flush_timed() {
  if (!g_vk.batch_pending) return;
  const double t0 = qpc_now_us();
  vk_flush_batches();
  gpu_add_total(g_gpu_us_flush, qpc_now_us() - t0);
}

void vk_end_pass() {
  if (!g_vk.rendering) return;
  vkCmdEndRendering(vk_slot().cb);
  g_vk.rendering = 0;
  g_vk.pass_target = -1;
}

void vk_forget_bindings() {
  g_vk.bound_pipeline = VK_NULL_HANDLE;
  g_vk.bound_set = VK_NULL_HANDLE;
  g_vk.bound_layout = VK_NULL_HANDLE;
  g_vk.sampler_bound = g_vk.vertices_bound = 0;
}

// Rejects empty input and a missing device before touching the slot's vertex buffer.
void vk_draw(const DrawState& s, const GpuVertex* v, int n) {
  if (n <= 0 || !v || !g_dev) return;
  // The byte count is computed in 64 bits so a large n cannot overflow the size check.
  const u64 bytes = (u64)n * sizeof(GpuVertex);
  // When the slot's vertex buffer would overflow, the pending batch is recorded and the slot is
  // submitted, so the vertices go into the next slot's empty buffer. A draw larger than the whole
  // buffer is dropped.
  if (vk_slot().vertex_used + bytes > kVkVertexBytes) {
    vk_flush_batches();
    vk_frame_submit(false);
    if (bytes > kVkVertexBytes) return;
  }
  VkFrameSlot& slot = vk_slot();
  memcpy(slot.vertices.p + slot.vertex_used, v, bytes);
  // first counts vertices, not bytes: vertex_used starts at 0 in each slot and grows by whole
  // GpuVertex sizes, so after 3 earlier vertices first is 3.
  const u32 first = (u32)(slot.vertex_used / sizeof(GpuVertex));
  slot.vertex_used += bytes;
  // Merges only when the new vertices directly follow the batch and the state compares equal. For
  // example, a batch with first 0 and count 6, followed by a draw at first 6 with the same state,
  // becomes count 6 + n.
  if (g_vk.batch_pending && g_vk.batch_first + g_vk.batch_count == first && g_vk.batch == s) {
    g_vk.batch_count += (u32)n;
    return;
  }
  // Any other draw records the old batch first and then starts a new pending one.
  vk_flush_batches();
  g_vk.batch = s;
  g_vk.batch_first = first;
  g_vk.batch_count = (u32)n;
  g_vk.batch_pending = 1;
}

void vk_flush() { vk_flush_timed(); }

void vk_begin_pass(VkCommandBuffer cb, VkImageView color, int w, int h, VkImageView depth, bool clear,
                   VkImageView resolve) {
  VkRenderingAttachmentInfo c = attachment(color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                           clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE);
  c.clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
  if (resolve) {
    c.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
    c.resolveImageView = resolve;
    c.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  }
  const VkRenderingAttachmentInfo d =
      attachment(depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
  begin_rendering(cb, c, depth ? &d : nullptr, w, h);
  // -2 matches no target slot, so the next batch ends this pass and opens its own. Forgetting the
  // bindings makes that batch rebind everything the caller of this pass binds.
  g_vk.pass_target = -2;
  vk_forget_bindings();
}

void vk_fullscreen_pass(VkCommandBuffer cb, VkPipeline pipeline, VkPipelineLayout layout, VkDescriptorSet set,
                        const float p0[4], int x, int y, int w, int h, int scissor_w, int scissor_h) {
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  set_viewport(cb, x, y, w, h);
  set_scissor(cb, 0, 0, scissor_w, scissor_h);
  const VkDescriptorSet sets[2] = {set, g_vk.sampler_set};
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 2, sets, 0, nullptr);
  // The fragment stage receives 16 bytes of parameters at offset 0 of the given layout.
  vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, p0);
  vkCmdDraw(cb, 3, 1, 0, 0);
}
