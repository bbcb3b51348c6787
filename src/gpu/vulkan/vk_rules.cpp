#include "gpu/vulkan/vk_rules.h"

#include <algorithm>
#include <cstdio>

#include "gpu/d3d11/d3d11_rules.h"

int vk_device_score(const VkCandidate& c) {
  if (c.api_version < VK_API_VERSION_1_3 || !c.has_graphics || !c.has_swapchain) return 0;
  if (c.type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) return 3;
  if (c.type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU) return 2;
  return 1;
}

int vk_choose_device(const std::vector<VkCandidate>& devices) {
  int best = -1, best_score = 0;
  for (size_t i = 0; i < devices.size(); i++) {
    int score = vk_device_score(devices[i]);
    if (score > best_score) {
      best = (int)i;
      best_score = score;
    }
  }
  return best;
}

std::string vk_adapter_text(const char* name, u32 v) {
  char text[128];
  snprintf(text, sizeof text, "%s (Vulkan %u.%u.%u)", name, v >> 22, (v >> 12) & 0x3FF, v & 0xFFF);
  return text;
}

int vk_memory_type(const VkPhysicalDeviceMemoryProperties& props, u32 type_bits, VkMemoryPropertyFlags required,
                   VkMemoryPropertyFlags avoided) {
  const u32 n = std::min<u32>(props.memoryTypeCount, VK_MAX_MEMORY_TYPES);
  auto allowed = [&](u32 i) { return (type_bits >> i & 1) && (props.memoryTypes[i].propertyFlags & required) == required; };
  for (u32 i = 0; i < n; i++)
    if (allowed(i) && !(props.memoryTypes[i].propertyFlags & avoided)) return (int)i;
  for (u32 i = 0; i < n; i++)
    if (allowed(i)) return (int)i;
  return -1;
}

// The Direct3D 11 back-end's key has the same bits; its codes are already
// brought into range (factors above 13 draw as 8, equations above 5 as add),
// so a key never spills into the next field.
u64 vk_blend_key(const DrawState& s) { return blend_key(s); }

VkBlendFactor vk_src_factor(int code) {
  switch (code) {
    case 0: return VK_BLEND_FACTOR_DST_COLOR;
    case 1: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case 2: case 6: return VK_BLEND_FACTOR_SRC_ALPHA;
    case 3: case 7: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case 4: return VK_BLEND_FACTOR_DST_ALPHA;
    case 5: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case 11: case 12: case 13: return VK_BLEND_FACTOR_ONE;
    default: return VK_BLEND_FACTOR_CONSTANT_COLOR;
  }
}

VkBlendFactor vk_dst_factor(int code) {
  switch (code) {
    case 0: return VK_BLEND_FACTOR_SRC_COLOR;
    case 1: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case 2: case 6: return VK_BLEND_FACTOR_SRC_ALPHA;
    case 3: case 7: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case 4: return VK_BLEND_FACTOR_DST_ALPHA;
    case 5: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case 11: return VK_BLEND_FACTOR_ONE;
    case 12: case 13: return VK_BLEND_FACTOR_SRC1_ALPHA;
    default: return VK_BLEND_FACTOR_CONSTANT_COLOR;
  }
}

VkBlendOp vk_blend_op(int eq) {
  switch (eq) {
    case 1: return VK_BLEND_OP_SUBTRACT;
    case 2: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case 3: return VK_BLEND_OP_MIN;
    case 4: return VK_BLEND_OP_MAX;
    default: return VK_BLEND_OP_ADD;
  }
}

VkPipelineColorBlendAttachmentState vk_blend_attachment(u64 key) {
  VkPipelineColorBlendAttachmentState a{};
  a.colorWriteMask = (VkColorComponentFlags)(key & 15);
  if (!(key >> 4 & 1)) return a;
  a.blendEnable = VK_TRUE;
  a.srcColorBlendFactor = vk_src_factor((int)(key >> 5 & 15));
  a.dstColorBlendFactor = vk_dst_factor((int)(key >> 9 & 15));
  a.colorBlendOp = vk_blend_op((int)(key >> 13 & 7));
  a.srcAlphaBlendFactor = (key >> 20 & 1) ? VK_BLEND_FACTOR_CONSTANT_ALPHA : VK_BLEND_FACTOR_ONE;
  a.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
  a.alphaBlendOp = VK_BLEND_OP_ADD;
  return a;
}

std::vector<u64> vk_keys_parse(const std::string& text) {
  std::vector<u64> keys;
  const char* p = text.c_str();
  unsigned long long value = 0;
  int used = 0;
  while (sscanf(p, "%llx%n", &value, &used) == 1) {
    p += used;
    if (std::find(keys.begin(), keys.end(), (u64)value) == keys.end()) keys.push_back(value);
  }
  return keys;
}

void vk_keys_add_builtins(std::vector<u64>* keys) {
  for (u64 k : kVkBuiltinKeys)
    if (std::find(keys->begin(), keys->end(), k) == keys->end()) keys->push_back(k);
}

std::string vk_key_line(u64 key) {
  char line[24];
  snprintf(line, sizeof line, "%llx\n", (unsigned long long)key);
  return line;
}

bool vk_cache_size_ok(long long size) { return size >= 1 && size <= 0x3FFFFFF; }

int vk_tex_levels(int w, int h, bool mipmaps) {
  int side = std::max(w, h);
  if (!mipmaps || side <= 1) return 1;
  int levels = 1;
  while (side > 1) {
    side >>= 1;
    levels++;
  }
  return levels;
}

int vk_band_rows(int w, int h) {
  const long long rows = (8ll << 20) / ((long long)std::max(1, w) * 4);
  if (rows >= h) return std::max(1, h);
  return (int)std::max(1ll, rows);
}

u64 vk_bc7_bytes(int w, int h, int levels) {
  if (w <= 0 || h <= 0 || w % 4 || h % 4 || levels <= 0) return 0;
  u64 total = 0;
  for (int i = 0; i < levels; i++) {
    total += (u64)((w + 3) / 4) * (u64)((h + 3) / 4) * 16;
    w = vk_mip_size(w);
    h = vk_mip_size(h);
  }
  return total;
}

u64 vk_further_levels_bytes(int w, int h, int levels) {
  u64 total = 0;
  for (int i = 1; i < levels; i++) {
    w = vk_mip_size(w);
    h = vk_mip_size(h);
    total += (u64)w * (u64)h * 4;
  }
  return total;
}
