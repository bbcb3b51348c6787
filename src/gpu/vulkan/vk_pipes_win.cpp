// Vulkan back-end: samplers, descriptor layouts and pool, pipeline layouts,
// the shader modules carried in the program, the pipeline builder, one draw
// pipeline per blend key, the pipeline cache and key files, and the thread
// that pre-builds the known keys into the cache at start.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_map>

#include "gpu/vulkan/vk_internal.h"
#include "runtime/host_helpers.h"
#include "runtime/safe_files.h"
#include "spirv/ps_down.h"
#include "spirv/ps_main_dual.h"
#include "spirv/ps_main_single.h"
#include "spirv/ps_overlay.h"
#include "spirv/ps_present.h"
#include "spirv/ps_resync.h"
#include "spirv/vs_full.h"
#include "spirv/vs_main.h"

VkPipelineCache g_pcache = VK_NULL_HANDLE;
VkPipelineLayout g_plA = VK_NULL_HANDLE, g_plB = VK_NULL_HANDLE;
VkDescriptorSetLayout g_lay1 = VK_NULL_HANDLE, g_lay2 = VK_NULL_HANDLE, g_laySamp = VK_NULL_HANDLE;
VkDescriptorPool g_dpool = VK_NULL_HANDLE;
VkSampler g_smp[8] = {};

namespace {

// Pipelines by blend key, including null entries for failed builds; s_keys is the key list loaded
// at start and grown by new lookups.
std::unordered_map<u64, VkPipeline> s_map;
std::vector<u64> s_keys;
// Set by any build attempt, from either thread, and cleared when the cache is saved.
std::atomic<u8> s_new_pipelines{0};
std::atomic<bool> s_warm_stop{false};
std::thread s_warm;
// Marks the warm-up thread so its build time is not added to g_gpu_ms_pipelines.
thread_local bool t_warm_thread = false;
size_t s_cache_read = 0;  // for the tests

std::wstring program_file(const wchar_t* name) { return exe_dir() + name; }

// The index bits choose the sampler: 4 gives linear filtering, 2 clamps U, 1 clamps V. For
// example, 6 is linear, clamped in U and repeating in V. On a failure the slot is nulled and the
// earlier samplers stay for the tear-down.
bool samplers_create() {
  for (int i = 0; i < 8; i++) {
    VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    si.magFilter = si.minFilter = (i & 4) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    si.addressModeU = (i & 2) ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
    si.addressModeV = (i & 1) ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
    si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.minLod = 0;
    si.maxLod = 1000.0f;
    if (!VK_CHECK(vkCreateSampler(g_dev, &si, nullptr, &g_smp[i]))) {
      g_smp[i] = VK_NULL_HANDLE;
      return false;
    }
  }
  return true;
}

VkDescriptorSetLayoutBinding image_binding(u32 binding) {
  return {binding, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
}

bool layouts_create() {
  VkDescriptorSetLayoutBinding one[1] = {image_binding(0)};
  VkDescriptorSetLayoutBinding two[2] = {image_binding(0), image_binding(1)};
  // g_smp is given as the immutable samplers, so the samplers must exist first, and the sampler
  // set needs no writes.
  VkDescriptorSetLayoutBinding samplers = {0, VK_DESCRIPTOR_TYPE_SAMPLER, 8, VK_SHADER_STAGE_FRAGMENT_BIT, g_smp};
  VkDescriptorSetLayoutCreateInfo lc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  lc.bindingCount = 1;
  lc.pBindings = one;
  if (!VK_CHECK(vkCreateDescriptorSetLayout(g_dev, &lc, nullptr, &g_lay1))) return false;
  lc.bindingCount = 2;
  lc.pBindings = two;
  if (!VK_CHECK(vkCreateDescriptorSetLayout(g_dev, &lc, nullptr, &g_lay2))) return false;
  lc.bindingCount = 1;
  lc.pBindings = &samplers;
  if (!VK_CHECK(vkCreateDescriptorSetLayout(g_dev, &lc, nullptr, &g_laySamp))) return false;

  // Room for 5000 sampled images, 8 samplers and 4100 sets; the free flag lets vk_set_free return
  // single sets.
  VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 5000}, {VK_DESCRIPTOR_TYPE_SAMPLER, 8}};
  VkDescriptorPoolCreateInfo pc{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pc.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  pc.maxSets = 4100;
  pc.poolSizeCount = 2;
  pc.pPoolSizes = sizes;
  if (!VK_CHECK(vkCreateDescriptorPool(g_dev, &pc, nullptr, &g_dpool))) return false;
  g_vk.sampler_set = vk_set_create(g_laySamp, nullptr, 0);
  if (!g_vk.sampler_set) return false;

  // 96 bytes for the fragment stage at offset 0, then 16 bytes for the vertex stage at offset 96.
  VkPushConstantRange ranges[2] = {{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 96}, {VK_SHADER_STAGE_VERTEX_BIT, 96, 16}};
  // Both layouts put the sampler set at set 1; g_plA has one image at set 0, g_plB has two.
  VkDescriptorSetLayout sets_a[2] = {g_lay1, g_laySamp};
  VkDescriptorSetLayout sets_b[2] = {g_lay2, g_laySamp};
  VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pl.setLayoutCount = 2;
  pl.pSetLayouts = sets_a;
  pl.pushConstantRangeCount = 2;
  pl.pPushConstantRanges = ranges;
  if (!VK_CHECK(vkCreatePipelineLayout(g_dev, &pl, nullptr, &g_plA))) return false;
  pl.pSetLayouts = sets_b;
  return VK_CHECK(vkCreatePipelineLayout(g_dev, &pl, nullptr, &g_plB));
}

VkShaderModule module_create(const u32* code, size_t bytes) {
  VkShaderModuleCreateInfo mc{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  mc.codeSize = bytes;
  mc.pCode = code;
  VkShaderModule m = VK_NULL_HANDLE;
  // A failed module comes back null after VK_CHECK has reported it.
  if (!VK_CHECK(vkCreateShaderModule(g_dev, &mc, nullptr, &m))) return VK_NULL_HANDLE;
  return m;
}

bool modules_create() {
  g_vk.vs_main = module_create(vs_main, sizeof vs_main);
  // The dual or single fragment shader is chosen from g_gpu_dual when the modules are created.
  g_vk.ps_main = g_gpu_dual.load() ? module_create(ps_main_dual, sizeof ps_main_dual)
                                   : module_create(ps_main_single, sizeof ps_main_single);
  g_vk.vs_full = module_create(vs_full, sizeof vs_full);
  g_vk.ps_resync = module_create(ps_resync, sizeof ps_resync);
  g_vk.ps_down = module_create(ps_down, sizeof ps_down);
  g_vk.ps_present = module_create(ps_present, sizeof ps_present);
  g_vk.ps_overlay = module_create(ps_overlay, sizeof ps_overlay);
  // Every one of the seven modules must have been created.
  return g_vk.vs_main && g_vk.ps_main && g_vk.vs_full && g_vk.ps_resync && g_vk.ps_down && g_vk.ps_present &&
         g_vk.ps_overlay;
}

// The cache file's data, empty when there is none worth handing over.
std::string cache_file_read() {
  FILE* f = _wfopen(program_file(L"hallowmere_vk_cache.bin").c_str(), L"rb");
  if (!f) return {};
  std::string data;
  // A size that vk_cache_size_ok refuses, a failed seek or a short read all give empty data, so no
  // driver sees a partial file.
  if (_fseeki64(f, 0, SEEK_END) == 0) {
    const long long size = _ftelli64(f);
    if (vk_cache_size_ok(size) && _fseeki64(f, 0, SEEK_SET) == 0) {
      data.resize((size_t)size);
      if (fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
    }
  }
  fclose(f);
  return data;
}

bool cache_create() {
  const std::string data = cache_file_read();
  // Records the bytes read even when the driver then rejects them.
  s_cache_read = data.size();
  VkPipelineCacheCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  ci.initialDataSize = data.size();
  ci.pInitialData = data.empty() ? nullptr : data.data();
  if (vkCreatePipelineCache(g_dev, &ci, nullptr, &g_pcache) == VK_SUCCESS) return true;
  // Data of another driver or device: start empty.
  ci.initialDataSize = 0;
  ci.pInitialData = nullptr;
  if (VK_CHECK(vkCreatePipelineCache(g_dev, &ci, nullptr, &g_pcache))) return true;
  g_pcache = VK_NULL_HANDLE;
  return false;
}

void keys_load() {
  // The file's keys first, then vk_keys_add_builtins adds its keys to the list.
  s_keys = vk_keys_parse(read_whole_file(program_file(L"hallowmere_vk_keys.txt")));
  vk_keys_add_builtins(&s_keys);
}

// The key joins the list at once; when the file cannot be opened, it is kept only for this run.
void key_append(u64 key) {
  s_keys.push_back(key);
  FILE* f = _wfopen(program_file(L"hallowmere_vk_keys.txt").c_str(), L"ab");
  if (!f) return;
  fputs(vk_key_line(key).c_str(), f);
  fclose(f);
}

VkPipeline resync_pipeline() {
  // Full-screen pass without vertex input on the two-image layout, with static depth that always
  // passes and writes. Its sample count is read from target_samples, so it is rebuilt whenever
  // that count changes.
  PipeDesc d{g_plB, g_vk.vs_full, g_vk.ps_resync, 0, VK_FORMAT_R8G8B8A8_UNORM, g_vk.depth_format,
             vk_blend_attachment(0xF), 0, 1, (VkSampleCountFlagBits)g_vk.target_samples.load()};
  return vk_pipeline_create(d);
}

VkPipeline down_pipeline() {
  // Single-sample, with no depth attachment.
  PipeDesc d{g_plA, g_vk.vs_full, g_vk.ps_down, 0, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED,
             vk_blend_attachment(0xF), 0, 0, VK_SAMPLE_COUNT_1_BIT};
  return vk_pipeline_create(d);
}

// Each key is built into g_pcache and its pipeline destroyed at once; only the cache entry is
// kept, so later builds of these keys on the render thread can be served from the cache. The stop
// flag is checked between keys.
void warm_run(std::vector<u64> keys) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  t_warm_thread = true;
  const double t0 = qpc_now_us();
  size_t count = 0;
  for (u64 key : keys) {
    if (s_warm_stop.load()) break;
    if (VkPipeline p = vk_pipeline_for_key(key)) vkDestroyPipeline(g_dev, p, nullptr);
    count++;
  }
  fprintf(stderr, "[gpu] %zu pipeline(s) pre-compiled in the background in %.0f ms\n", count,
          (qpc_now_us() - t0) / 1000.0);
}

void destroy_pipeline(VkPipeline& p) {
  if (p) vkDestroyPipeline(g_dev, p, nullptr);
  p = VK_NULL_HANDLE;
}

void map_clear() {
  for (auto& entry : s_map) destroy_pipeline(entry.second);
  s_map.clear();
}

}  // namespace

VkPipeline vk_pipeline_create(const PipeDesc& d) {
  const double t0 = qpc_now_us();
  VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                               {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = d.vs;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = d.fs;
  stages[1].pName = "main";

  // A 28-byte vertex: three floats at 0, three floats at 12, then four unorm bytes at 24 (24 + 4 =
  // 28).
  const VkVertexInputBindingDescription binding{0, 28, VK_VERTEX_INPUT_RATE_VERTEX};
  const VkVertexInputAttributeDescription attributes[3] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                                                           {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
                                                           {2, 0, VK_FORMAT_R8G8B8A8_UNORM, 24}};
  VkPipelineVertexInputStateCreateInfo vin{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  if (d.vertex_input) {
    vin.vertexBindingDescriptionCount = 1;
    vin.pVertexBindingDescriptions = &binding;
    vin.vertexAttributeDescriptionCount = 3;
    vin.pVertexAttributeDescriptions = attributes;
  }
  VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  rs.cullMode = VK_CULL_MODE_NONE;
  rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  rs.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = d.samples;
  VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  // Used by the resync pipeline: depth always passes and is written.
  if (d.static_depth) {
    ds.depthTestEnable = VK_TRUE;
    ds.depthWriteEnable = VK_TRUE;
    ds.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  }
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = 1;
  cb.pAttachments = &d.blend;
  // Eleven entries hold the most that can be added: 2 always, plus 4 with dynamic depth, plus 5
  // with stencil.
  VkDynamicState dynamic[11] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  u32 dynamic_count = 2;
  if (d.dynamic_depth) {
    for (VkDynamicState s : {VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
                             VK_DYNAMIC_STATE_DEPTH_COMPARE_OP, VK_DYNAMIC_STATE_BLEND_CONSTANTS})
      dynamic[dynamic_count++] = s;
    if (g_vk.has_stencil)
      for (VkDynamicState s : {VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP,
                               VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK, VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
                               VK_DYNAMIC_STATE_STENCIL_REFERENCE})
        dynamic[dynamic_count++] = s;
  }
  VkPipelineDynamicStateCreateInfo dyn{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dyn.dynamicStateCount = dynamic_count;
  dyn.pDynamicStates = dynamic;
  VkFormat color_format = d.color_format;
  VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  ri.colorAttachmentCount = 1;
  ri.pColorAttachmentFormats = &color_format;
  ri.depthAttachmentFormat = d.depth_format;
  // With a stencil-capable depth format, the same format serves as the stencil attachment.
  ri.stencilAttachmentFormat =
      d.depth_format != VK_FORMAT_UNDEFINED && g_vk.has_stencil ? d.depth_format : VK_FORMAT_UNDEFINED;

  // Dynamic rendering: the formats come through pNext and no render pass is named.
  VkGraphicsPipelineCreateInfo pi{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  pi.pNext = &ri;
  pi.stageCount = 2;
  pi.pStages = stages;
  pi.pVertexInputState = &vin;
  pi.pInputAssemblyState = &ia;
  pi.pViewportState = &vp;
  pi.pRasterizationState = &rs;
  pi.pMultisampleState = &ms;
  pi.pDepthStencilState = &ds;
  pi.pColorBlendState = &cb;
  pi.pDynamicState = &dyn;
  pi.layout = d.layout;
  VkPipeline p = VK_NULL_HANDLE;
  // A failed build returns null; a lost device goes through VK_CHECK_LOST.
  if (!VK_CHECK_LOST(vkCreateGraphicsPipelines(g_dev, g_pcache, 1, &pi, nullptr, &p))) p = VK_NULL_HANDLE;
  // Marked even on failure, so the next save queries the cache.
  s_new_pipelines.store(1);
  if (!t_warm_thread) gpu_add_total(g_gpu_ms_pipelines, (qpc_now_us() - t0) / 1000.0);
  return p;
}

VkPipeline vk_pipeline_for_key(u64 key) {
  // Draw pipeline: one-image layout, vertex input, blend state from the key, dynamic depth, and
  // the current target sample count.
  PipeDesc d{g_plA,
             g_vk.vs_main,
             g_vk.ps_main,
             1,
             VK_FORMAT_R8G8B8A8_UNORM,
             g_vk.depth_format,
             vk_blend_attachment(key),
             1,
             0,
             (VkSampleCountFlagBits)g_vk.target_samples.load()};
  return vk_pipeline_create(d);
}

// Null results are stored as well, so a failing key is not rebuilt on every draw. A key not yet in
// s_keys is appended to the key file, so the next start warms it. The search is linear.
VkPipeline vk_pipeline_lookup(u64 key) {
  auto found = s_map.find(key);
  if (found != s_map.end()) return found->second;
  VkPipeline p = vk_pipeline_for_key(key);
  s_map.emplace(key, p);  // a failed build stays null and is never bound
  if (std::find(s_keys.begin(), s_keys.end(), key) == s_keys.end()) key_append(key);
  return p;
}

bool vk_pipes_create() {
  s_map.max_load_factor(1.0f);
  // Samplers come before layouts that reference them, and the cache before the warm-up thread that
  // builds into it.
  if (!samplers_create() || !layouts_create() || !modules_create() || !cache_create()) return false;
  keys_load();
  // The warm-up runs while the two fixed pipelines are built below.
  start_pipe_warm();
  g_vk.pipe_resync = resync_pipeline();
  g_vk.pipe_down = down_pipeline();
  return g_vk.pipe_resync && g_vk.pipe_down;
}

void vk_save_pipeline_cache() {
  // Nothing is written unless a pipeline was built since the last save; the first call asks for
  // the size, the second fills the data.
  if (!g_pcache || !s_new_pipelines.load()) return;
  size_t size = 0;
  if (vkGetPipelineCacheData(g_dev, g_pcache, &size, nullptr) != VK_SUCCESS || size == 0) return;
  std::string data(size, '\0');
  if (vkGetPipelineCacheData(g_dev, g_pcache, &size, data.data()) != VK_SUCCESS || size == 0) return;
  s_new_pipelines.store(0);
  // Written beside the old file and moved over it: a crash mid-write must not
  // leave a truncated cache for the driver to read at the next start.
  data.resize(size);
  fs_write_replace(program_file(L"hallowmere_vk_cache.bin"), data);
}

void start_pipe_warm() {
  // No thread is started without keys or when HM_NO_PIPE_WARM is set; the thread gets a copy of
  // the keys.
  if (s_keys.empty() || getenv("HM_NO_PIPE_WARM")) return;
  s_warm_stop.store(false);
  s_warm = std::thread(warm_run, s_keys);
}

void vk_pipe_warm_stop() {
  // The flag is read between keys, so the join waits for at most the build in progress.
  s_warm_stop.store(true);
  if (s_warm.joinable()) s_warm.join();
}

// Waits for idle, since recorded work may use the old pipelines. Draw pipelines are then rebuilt
// lazily at the new count. The count is stored before resync_pipeline, which reads it.
void vk_samples_changed(u32 samples) {
  vk_idle_now();
  map_clear();
  destroy_pipeline(g_vk.pipe_resync);
  g_vk.target_samples.store(samples);
  g_vk.pipe_resync = resync_pipeline();
}

// The present format is reset so the present and overlay pipelines get rebuilt. The query pool and
// the cache go here too.
void vk_pipes_destroy() {
  map_clear();
  destroy_pipeline(g_vk.pipe_resync);
  destroy_pipeline(g_vk.pipe_down);
  destroy_pipeline(g_vk.pipe_present);
  destroy_pipeline(g_vk.pipe_overlay);
  g_vk.present_format = VK_FORMAT_UNDEFINED;
  if (g_vk.query_pool) vkDestroyQueryPool(g_dev, g_vk.query_pool, nullptr);
  g_vk.query_pool = VK_NULL_HANDLE;
  if (g_pcache) vkDestroyPipelineCache(g_dev, g_pcache, nullptr);
  g_pcache = VK_NULL_HANDLE;
}

void vk_pipes_destroy_layouts() {
  for (VkShaderModule* m : {&g_vk.vs_main, &g_vk.ps_main, &g_vk.vs_full, &g_vk.ps_resync, &g_vk.ps_down,
                            &g_vk.ps_present, &g_vk.ps_overlay}) {
    if (*m) vkDestroyShaderModule(g_dev, *m, nullptr);
    *m = VK_NULL_HANDLE;
  }
  for (VkSampler& s : g_smp) {
    if (s) vkDestroySampler(g_dev, s, nullptr);
    s = VK_NULL_HANDLE;
  }
  // Destroying the pool frees every set allocated from it, so sampler_set is cleared with it.
  if (g_dpool) vkDestroyDescriptorPool(g_dev, g_dpool, nullptr);
  g_dpool = VK_NULL_HANDLE;
  g_vk.sampler_set = VK_NULL_HANDLE;
  for (VkPipelineLayout* l : {&g_plA, &g_plB}) {
    if (*l) vkDestroyPipelineLayout(g_dev, *l, nullptr);
    *l = VK_NULL_HANDLE;
  }
  for (VkDescriptorSetLayout* l : {&g_lay1, &g_lay2, &g_laySamp}) {
    if (*l) vkDestroyDescriptorSetLayout(g_dev, *l, nullptr);
    *l = VK_NULL_HANDLE;
  }
}

size_t vk_test_key_count() { return s_keys.size(); }
size_t vk_test_map_size() { return s_map.size(); }
size_t vk_test_cache_read() { return s_cache_read; }
// Builds on a miss just as a draw would, including appending the key to the key file.
bool vk_test_pipeline_ok(u64 key) { return vk_pipeline_lookup(key) != VK_NULL_HANDLE; }
