/*
 * Pure helpers that turn device data and draw settings into Vulkan choices: device ranking,
 * memory-type choice, and blend, compare and stencil codes mapped to Vulkan enums. They also build
 * the per-draw push constants and pick the surface format, present mode and image count. Texture
 * and upload sizes, pipeline-key lists and GPU timing periods are worked out here too; the timing
 * period ends in the "[gpuprof]" line that the profiler prints.
 */
#include "gpu/vulkan/vk_rules.h"

#include <algorithm>
#include <cstdio>

#include "gpu/gpu_rules.h"

// 0 means unusable: below Vulkan 1.3, no graphics queue or no swap-chain support. Otherwise
// discrete scores 3, integrated 2 and any other type 1.
int vk_device_score(const VkCandidate& c) {
  if (c.api_version < VK_API_VERSION_1_3 || !c.has_graphics || !c.has_swapchain) return 0;
  if (c.type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) return 3;
  if (c.type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU) return 2;
  return 1;
}

// The first device with the highest score wins, and a tie keeps the earlier index: scores {2,3,3}
// pick index 1. The result is -1 when no device scores above 0.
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
  // Splits the packed Vulkan version into 10-bit minor and 12-bit patch fields below the major;
  // (1<<22)|(3<<12)|250 prints as 1.3.250.
  snprintf(text, sizeof text, "%s (Vulkan %u.%u.%u)", name, v >> 22, (v >> 12) & 0x3FF, v & 0xFFF);
  return text;
}

int vk_memory_type(const VkPhysicalDeviceMemoryProperties& props, u32 type_bits, VkMemoryPropertyFlags required,
                   VkMemoryPropertyFlags avoided) {
  // The count is clamped to the array size. The first pass wants a type allowed by type_bits with
  // every required flag and none of the avoided ones; the second pass drops the avoided rule, and
  // -1 means no type has the required flags.
  const u32 n = std::min<u32>(props.memoryTypeCount, VK_MAX_MEMORY_TYPES);
  auto allowed = [&](u32 i) { return (type_bits >> i & 1) && (props.memoryTypes[i].propertyFlags & required) == required; };
  for (u32 i = 0; i < n; i++)
    if (allowed(i) && !(props.memoryTypes[i].propertyFlags & avoided)) return (int)i;
  for (u32 i = 0; i < n; i++)
    if (allowed(i)) return (int)i;
  return -1;
}

// The shared key has these bits; its codes are already brought into range
// (factors above 13 draw as 8, equations above 5 as add), so a key never
// spills into the next field.
u64 vk_blend_key(const DrawState& s) { return blend_key(s); }

// Codes 2/6 and 3/7 map alike, and 11 to 13 are ONE on the source side; codes 8 to 10 and any
// other code fall to constant colour.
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

// Differs from the source table at 0 and 1 (source colour) and at 12 and 13, which use
// second-source alpha; only 11 is ONE here.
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

// Key bits as read here: 0-3 write mask, 4 blend on, 5-8 source factor, 9-12 destination factor,
// 13-15 equation, 20 constant source alpha. 0xF leaves blending off and writes every channel.
// Written alpha is the source alpha, scaled by the constant alpha when bit 20 is set.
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

// Reads whitespace-separated hex keys up to the first token that is not hex, keeping each value
// once in first-seen order: "1f 2a 1f" gives {0x1f, 0x2a}.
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

// Appends only the built-in keys not already listed, after the existing ones.
void vk_keys_add_builtins(std::vector<u64>* keys) {
  for (u64 k : kVkBuiltinKeys)
    if (std::find(keys->begin(), keys->end(), k) == keys->end()) keys->push_back(k);
}

// Writes the same hex form that vk_keys_parse reads, one key per line.
std::string vk_key_line(u64 key) {
  char line[24];
  snprintf(line, sizeof line, "%llx\n", (unsigned long long)key);
  return line;
}

// Accepts sizes from 1 byte to 0x3FFFFFF bytes, one byte short of 64 MiB; empty files are
// rejected.
bool vk_cache_size_ok(long long size) { return size >= 1 && size <= 0x3FFFFFF; }

// Full chain length is 1 + floor(log2 of the longer side): 300x200 halves
// 300→150→75→37→18→9→4→2→1, which gives 9 levels.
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

// Rows per band so that a band of 4-byte pixels stays within 8 MiB, with at least 1 row and at
// most h: w=4096 gives 512 rows, so a 4096x2048 image goes in 4 bands.
int vk_band_rows(int w, int h) {
  const long long rows = (8ll << 20) / ((long long)std::max(1, w) * 4);
  if (rows >= h) return std::max(1, h);
  return (int)std::max(1ll, rows);
}

// 16 bytes per 4x4 block, with lower levels rounded up to whole blocks. The top level must be a
// multiple of 4 on both sides, else the result is 0; one level of 256x128 is 64*32*16 = 32768
// bytes.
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

// 4-byte pixels of levels 1 to levels-1 only, without the top level; 0 when levels is 1 or less.
u64 vk_further_levels_bytes(int w, int h, int levels) {
  u64 total = 0;
  for (int i = 1; i < levels; i++) {
    w = vk_mip_size(w);
    h = vk_mip_size(h);
    total += (u64)w * (u64)h * 4;
  }
  return total;
}

VkCompareOp vk_compare_op(int code) {
  static constexpr VkCompareOp kMap[8] = {VK_COMPARE_OP_NEVER,         VK_COMPARE_OP_ALWAYS,
                                          VK_COMPARE_OP_EQUAL,         VK_COMPARE_OP_NOT_EQUAL,
                                          VK_COMPARE_OP_LESS,          VK_COMPARE_OP_LESS_OR_EQUAL,
                                          VK_COMPARE_OP_GREATER,       VK_COMPARE_OP_GREATER_OR_EQUAL};
  // Only the low three bits index the table, so every code maps to some operation.
  return kMap[code & 7];
}

VkStencilOp vk_stencil_op(int code) {
  static constexpr VkStencilOp kMap[8] = {VK_STENCIL_OP_KEEP,      VK_STENCIL_OP_ZERO,
                                          VK_STENCIL_OP_REPLACE,   VK_STENCIL_OP_INVERT,
                                          VK_STENCIL_OP_INCREMENT_AND_CLAMP, VK_STENCIL_OP_DECREMENT_AND_CLAMP,
                                          VK_STENCIL_OP_KEEP,      VK_STENCIL_OP_KEEP};
  // Codes 6 and 7 keep the stencil value, like code 0.
  return kMap[code & 7];
}

u32 vk_sampler_index(const DrawState& s) {
  // Index 0 to 7 into eight samplers: linear adds 4, clamped U adds 2 and clamped V adds 1, so
  // linear with only V clamped is 5.
  return (s.linear ? 4u : 0u) + (s.clamp_u ? 2u : 0u) + (s.clamp_v ? 1u : 0u);
}

namespace {

float byte_unit(u32 word, int shift) { return (float)((word >> shift) & 0xFF) / 255.0f; }

// out[0] comes from the lowest byte; alpha is left at 0 for the caller to set.
void colour_of(u32 word, float out[4]) {
  out[0] = byte_unit(word, 0);
  out[1] = byte_unit(word, 8);
  out[2] = byte_unit(word, 16);
  out[3] = 0;
}

}  // namespace

// Flag bits: 1 textured, 2 tcc, 4 doubling, 8 alpha test, 16 clear, 32 constant alpha without
// blending, 64 atlas (textured only). A clear switches off the alpha-test and constant-alpha
// flags.
VkDrawPush vk_draw_push(const DrawState& s, bool textured) {
  VkDrawPush p{};
  colour_of(s.env, p.tenv);
  const bool clear = s.clear != 0;
  if (textured) p.flags |= 1;
  if (s.tcc) p.flags |= 2;
  if (s.doubling) p.flags |= 4;
  if (s.atest && !clear) p.flags |= 8;
  if (clear) p.flags |= 16;
  if (!clear && s.aconst && !s.blend) p.flags |= 32;
  if (textured && s.atlas) p.flags |= 64;
  p.tfn = (u32)s.tfunc;
  p.afunc = (u32)s.afunc;
  p.aref = (u32)s.aref;
  p.amask = (u32)s.amask;
  if (s.blend) {
    // The low nibble packs source codes 6, 7, 11, 12 and 13 as 1 to 5, the next one destination
    // codes 12 and 13 as 1 and 2: src 11 with dst 13 gives 3 | 2<<4 = 0x23. Any other codes give
    // 0.
    const u32 lo = s.src == 6 ? 1 : s.src == 7 ? 2 : s.src == 11 ? 3 : s.src == 12 ? 4 : s.src == 13 ? 5 : 0;
    const u32 hi = s.dst == 12 ? 1 : s.dst == 13 ? 2 : 0;
    p.aover = lo | hi << 4;
  }
  p.sampler = vk_sampler_index(s);
  p.aconst = (u32)s.aconst & 0xFF;
  p.texsz[0] = (float)s.tex_w;
  p.texsz[1] = (float)s.tex_h;
  colour_of(s.fix_b, p.sfix);
  for (int i = 0; i < 4; i++) p.uvr[i] = s.uvr[i];
  return p;
}

void vk_blend_constants(const DrawState& s, float out[4]) {
  colour_of(s.fix_a, out);
  // Alpha is aconst over 255 when the state blends and aconst is set, else 1: aconst 0x80 gives
  // about 0.502.
  out[3] = blends(s) && s.aconst ? (float)(s.aconst & 0xFF) / 255.0f : 1.0f;
}

int vk_target_samples(int msaa, int scaled_w, int scaled_h, u32 sample_mask) {
  return choose_samples(msaa, scaled_w, scaled_h, [sample_mask](int count) {
    // Only power-of-two counts that appear in the device's sample mask are offered to
    // choose_samples.
    return count > 0 && (count & (count - 1)) == 0 && (sample_mask & (u32)count) != 0;
  });
}

// First 8-bit BGRA or RGBA entry in list order, else the first listed; an empty list gives BGRA
// with colour space 0.
VkSurfaceFormatKHR vk_surface_format(const std::vector<VkSurfaceFormatKHR>& formats) {
  for (const VkSurfaceFormatKHR& f : formats)
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) return f;
  if (!formats.empty()) return formats.front();
  return {VK_FORMAT_B8G8R8A8_UNORM, (VkColorSpaceKHR)0};
}

// sync 0 prefers mailbox then immediate, sync 2 immediate then mailbox; any other value, or
// neither mode listed, gives FIFO, which every surface offers.
VkPresentModeKHR vk_present_mode(int sync, const std::vector<VkPresentModeKHR>& modes) {
  auto listed = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
  const VkPresentModeKHR mailbox = VK_PRESENT_MODE_MAILBOX_KHR, immediate = VK_PRESENT_MODE_IMMEDIATE_KHR;
  if (sync == 0) {
    if (listed(mailbox)) return mailbox;
    if (listed(immediate)) return immediate;
  } else if (sync == 2) {
    if (listed(immediate)) return immediate;
    if (listed(mailbox)) return mailbox;
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}

const char* vk_present_mode_name(VkPresentModeKHR mode) {
  switch (mode) {
    case VK_PRESENT_MODE_MAILBOX_KHR: return "MAILBOX";
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return "IMMEDIATE";
    default: return "FIFO";
  }
}

// wanted 3 with min 2 and max 3 gives 3; wanted 0 gives the minimum; max 0 means no upper limit.
u32 vk_image_count(int wanted, u32 min_images, u32 max_images) {
  u32 n = wanted > 0 ? (u32)wanted : 0;
  n = std::max(n, min_images);
  if (max_images != 0) n = std::min(n, max_images);
  return n;
}

// Adds one timed submission, with ticks times tick_ns giving milliseconds; 'R' and 'P' have their
// own series and any other kind goes to the third. A gap between the latest earlier end and this
// start counts as idle. Returns true once kVkProfPeriodSamples samples are in, and the caller then
// prints with vk_prof_report, which resets the period.
bool vk_prof_add(VkProfPeriod* p, u8 kind, u64 start, u64 end) {
  const double ms_per_tick = p->tick_ns / 1000000.0;
  VkProfSeries& s = p->series[kind == 'R' ? 0 : kind == 'P' ? 1 : 2];
  const double ms = (double)(end - start) * ms_per_tick;
  s.count++;
  s.sum += ms;
  s.max = std::max(s.max, ms);
  s.durations.push_back(ms);
  if (p->latest_end && p->latest_end < start) p->idle_ms += (double)(start - p->latest_end) * ms_per_tick;
  if (p->first_start_ms == 0) p->first_start_ms = (double)start * ms_per_tick;
  p->latest_end = std::max(p->latest_end, end);
  return ++p->samples >= kVkProfPeriodSamples;
}

std::string vk_prof_report(VkProfPeriod* p, VkCounters* c) {
  char part[256];
  // The window runs from the first sample's start to the latest end; busy is the share not idle,
  // so a 100 ms window with 25 ms idle shows 75%.
  const double window = (double)p->latest_end * p->tick_ns / 1000000.0 - p->first_start_ms;
  snprintf(part, sizeof part, "[gpuprof] %.0f ms de GPU: ocupada %.0f%%;", window,
           window > 0 ? (1.0 - p->idle_ms / window) * 100.0 : 0.0);
  std::string line = part;
  const char letters[3] = {'R', 'P', 'O'};
  for (int i = 0; i < 3; i++) {
    VkProfSeries& s = p->series[i];
    if (s.count == 0) continue;
    std::sort(s.durations.begin(), s.durations.end());
    // The p90 index is count*9/10, clamped to the last element: 10 samples use the tenth sorted
    // value (index 9).
    const size_t p90 = std::min(s.durations.size() - 1, (size_t)s.count * 9 / 10);
    snprintf(part, sizeof part, " %c %d x %.2f ms (p90 %.2f max %.2f);", letters[i], s.count, s.sum / s.count,
             s.durations[p90], s.max);
    line += part;
    // Each printed series starts empty in the next period.
    s = VkProfSeries{};
  }
  if (c->presents > 0) {
    snprintf(part, sizeof part,
             " CPU parada por apresentacao: acquire %.2f ms, present %.2f ms; esperas pela fila %d x %.2f ms;",
             c->acquire_ms / c->presents, c->present_ms / c->presents, c->queue_waits,
             c->queue_waits ? c->queue_wait_ms / c->queue_waits : 0.0);
    line += part;
  }
  snprintf(part, sizeof part,
           " quadro real retido: atras do intermediario %d, solto antes por gravacao %d / envio %d / espera %d\n",
           c->hold_releases[0], c->hold_releases[1], c->hold_releases[2], c->hold_releases[3]);
  line += part;
  *c = VkCounters{};
  p->samples = 0;
  p->idle_ms = 0;
  p->first_start_ms = 0;
  return line;
}
