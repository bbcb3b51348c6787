// Vulkan back-end: the bookkeeping of the render pass in progress.
#include <windows.h>

#include "gpu/vulkan/vk_internal.h"

void vk_flush_batches() {}

void vk_end_pass() {
  if (!g_vk.rendering) return;
  vkCmdEndRendering(vk_slot().cb);
  g_vk.rendering = 0;
  g_vk.pass_target = -1;
}

void vk_forget_bindings() {}
