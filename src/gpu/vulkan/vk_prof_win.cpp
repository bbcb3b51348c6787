// Vulkan back-end: with HM_GPU_PROF, how long each submission takes on the
// GPU, by kind, and one "[gpuprof]" line per 1200 measured submissions.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "gpu/vulkan/vk_internal.h"

bool vk_prof_create() {
  g_vk.prof = VkProfPeriod{};
  g_vk.prof.tick_ns = g_vk.timestamp_period;
  if (!getenv("HM_GPU_PROF")) return true;
  VkQueryPoolCreateInfo qi{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
  qi.queryType = VK_QUERY_TYPE_TIMESTAMP;
  qi.queryCount = 2 * kVkSlots;
  // Without the pool profiling just stays off.
  if (vkCreateQueryPool(g_dev, &qi, nullptr, &g_vk.query_pool) != VK_SUCCESS) g_vk.query_pool = VK_NULL_HANDLE;
  return true;
}

void vk_prof_read(int slot) {
  VkFrameSlot& s = g_vk.slots[slot];
  if (!s.ts_written || !g_vk.query_pool) return;
  s.ts_written = 0;
  u64 ticks[2] = {};
  if (vkGetQueryPoolResults(g_dev, g_vk.query_pool, (u32)slot * 2, 2, sizeof ticks, ticks, sizeof(u64),
                            VK_QUERY_RESULT_64_BIT) != VK_SUCCESS)
    return;  // not there yet: this sample is dropped
  if (vk_prof_add(&g_vk.prof, s.kind, ticks[0], ticks[1]))
    fputs(vk_prof_report(&g_vk.prof, &g_vk_counters).c_str(), stderr);
}
