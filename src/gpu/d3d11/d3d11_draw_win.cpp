// Direct3D 11 back-end: the 32 render-target slots, native frame upload,
// the draw queue and its flush into blend, depth-stencil and sampler state
// plus the draw constants.
#include <cstring>

#include "gpu/d3d11/d3d11_internal.h"
#include "gpu/gfx_record.h"

namespace {

// Adds to the atomic double with the same compare-exchange loop as the Present time.
void add_flush_time(double us) {
  double total = g_gpu_us_flush.load();
  while (!g_gpu_us_flush.compare_exchange_weak(total, total + us)) {
  }
}

// Releases the views before their textures, then resets the slot to defaults, which also clears
// in_use.
void target_release(D3dTarget& t) {
  d3d_release(t.rtv);
  d3d_release(t.srv);
  d3d_release(t.dsv);
  d3d_release(t.msaa);
  d3d_release(t.depth);
  d3d_release(t.color);
  t = D3dTarget{};
}

// Starts from d3d_texture_desc and overrides only the sample count, which is above 1 for the
// multisample color and depth textures.
bool texture_create(int w, int h, DXGI_FORMAT format, int samples, UINT bind, ID3D11Texture2D** out) {
  D3D11_TEXTURE2D_DESC d = d3d_texture_desc(w, h, format, bind);
  d.SampleDesc.Count = (UINT)samples;
  return SUCCEEDED(g_d3d.device->CreateTexture2D(&d, nullptr, out));
}

// A sample count is usable only when both RGBA8 color and D24S8 depth report at least one quality
// level. choose_samples receives this as its test.
bool samples_allowed(int count) {
  UINT color = 0, depth = 0;
  return SUCCEEDED(g_d3d.device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, (UINT)count, &color)) &&
         SUCCEEDED(g_d3d.device->CheckMultisampleQualityLevels(DXGI_FORMAT_D24_UNORM_S8_UINT, (UINT)count, &depth)) &&
         color > 0 && depth > 0;
}

// States are cached by blend_key and kept until d3d_draw_objects_release. A failed creation
// returns null, which OMSetBlendState treats as the default state, and it is not cached, so the
// next draw tries again.
ID3D11BlendState* blend_state(const DrawState& s) {
  const u64 key = blend_key(s);
  auto it = g_d3d.blend_cache.find(key);
  if (it != g_d3d.blend_cache.end()) return it->second;
  const BlendDesc b = blend_desc_for(s);
  D3D11_BLEND_DESC d = {};
  D3D11_RENDER_TARGET_BLEND_DESC& t = d.RenderTarget[0];
  t.BlendEnable = b.enable;
  t.SrcBlend = (D3D11_BLEND)b.src;
  t.DestBlend = (D3D11_BLEND)b.dst;
  t.BlendOp = (D3D11_BLEND_OP)b.op;
  t.SrcBlendAlpha = (D3D11_BLEND)b.src_alpha;
  t.DestBlendAlpha = (D3D11_BLEND)b.dst_alpha;
  t.BlendOpAlpha = (D3D11_BLEND_OP)b.op_alpha;
  t.RenderTargetWriteMask = (UINT8)b.write_mask;
  ID3D11BlendState* state = nullptr;
  if (FAILED(g_d3d.device->CreateBlendState(&d, &state))) return nullptr;
  g_d3d.blend_cache.emplace(key, state);
  return state;
}

// The caller supplies the cache key. As with blend states, failures return null and are not
// cached.
ID3D11DepthStencilState* depth_state(const DepthDesc& dd, u64 key) {
  auto it = g_d3d.depth_cache.find(key);
  if (it != g_d3d.depth_cache.end()) return it->second;
  D3D11_DEPTH_STENCIL_DESC d = {};
  d.DepthEnable = dd.depth_enable;
  d.DepthWriteMask = dd.depth_write ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  d.DepthFunc = (D3D11_COMPARISON_FUNC)dd.depth_func;
  d.StencilEnable = dd.stencil_enable;
  d.StencilReadMask = dd.read_mask;
  d.StencilWriteMask = dd.write_mask;
  D3D11_DEPTH_STENCILOP_DESC face = {(D3D11_STENCIL_OP)dd.sfail, (D3D11_STENCIL_OP)dd.zfail,
                                     (D3D11_STENCIL_OP)dd.zpass, (D3D11_COMPARISON_FUNC)dd.sfunc};
  // Both faces get the same ops, since the draw raster state culls nothing.
  d.FrontFace = d.BackFace = face;
  ID3D11DepthStencilState* state = nullptr;
  if (FAILED(g_d3d.device->CreateDepthStencilState(&d, &state))) return nullptr;
  g_d3d.depth_cache.emplace(key, state);
  return state;
}

// Created once and reused. Scissoring is on because draw_batch sets a scissor for every batch, and
// depth clipping is off.
bool draw_raster() {
  if (g_d3d.draw_raster) return true;
  D3D11_RASTERIZER_DESC r = {};
  r.FillMode = D3D11_FILL_SOLID;
  r.CullMode = D3D11_CULL_NONE;
  r.DepthClipEnable = FALSE;
  r.ScissorEnable = TRUE;
  r.MultisampleEnable = TRUE;
  return SUCCEEDED(g_d3d.device->CreateRasterizerState(&r, &g_d3d.draw_raster));
}

// The view a draw samples, with its size; null for none.
ID3D11ShaderResourceView* draw_texture(const DrawState& s, int* w, int* h) {
  if (s.clear || s.tex == 0) return nullptr;
  // The low 8 bits name the slot, so kTexIsTarget | 3 means slot 3. Sampling is refused for an
  // out-of-range or free slot, or for the target being drawn.
  if (s.tex & kTexIsTarget) {
    const u32 slot = s.tex & 0xFF;
    if (slot >= (u32)kGpuTargetSlots || slot == (u32)s.target || !g_d3d.targets[slot].in_use) return nullptr;
    // A resolve unbinds the render targets, so draw_batch must bind its own target again.
    d3d_resolve_if_needed(slot);
    *w = g_d3d.targets[slot].width;
    *h = g_d3d.targets[slot].height;
    return g_d3d.targets[slot].srv;
  }
  // An unknown id yields null, and the draw then goes ahead untextured.
  const D3dTexture* t = g_d3d.textures.get(s.tex);
  if (!t) return nullptr;
  *w = t->width;
  *h = t->height;
  return t->srv;
}

// Copies the whole DrawConstants into the 96-byte cb_draw.
void write_draw_constants(const DrawConstants& c) {
  D3D11_MAPPED_SUBRESOURCE m = {};
  if (FAILED(g_d3d.ctx->Map(g_d3d.cb_draw, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return;  // previous constants stay
  memcpy(m.pData, &c, sizeof c);
  g_d3d.ctx->Unmap(g_d3d.cb_draw, 0);
}

// Binds the state shared by every batch of a flush; draw_batch sets the per-batch state.
void bind_draw_pipeline() {
  ID3D11DeviceContext* c = g_d3d.ctx;
  const UINT stride = sizeof(GpuVertex), offset = 0;
  c->IASetInputLayout(g_d3d.layout);
  c->IASetVertexBuffers(0, 1, &g_d3d.vb, &stride, &offset);
  c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  c->VSSetShader(g_d3d.vs_main, nullptr, 0);
  c->PSSetShader(g_d3d.ps_main, nullptr, 0);
  c->RSSetState(g_d3d.draw_raster);
  c->VSSetConstantBuffers(0, 1, &g_d3d.cb_draw);
  c->PSSetConstantBuffers(0, 1, &g_d3d.cb_draw);
}

// The whole queue goes up in one map. The copy is clamped to kVertexBufferVerts, so vertices past
// that capacity are not uploaded.
bool upload_vertices() {
  D3D11_MAPPED_SUBRESOURCE m = {};
  if (FAILED(g_d3d.ctx->Map(g_d3d.vb, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return false;
  const size_t n = std::min<size_t>(g_d3d.queue.verts.size(), kVertexBufferVerts);
  memcpy(m.pData, g_d3d.queue.verts.data(), n * sizeof(GpuVertex));
  g_d3d.ctx->Unmap(g_d3d.vb, 0);
  return true;
}

// Skips batches whose target slot is invalid or free. bound_target remembers the last target
// bound, so the target, depth view and viewport change only when it differs; -1 forces a rebind.
// Setting drawn makes a later sample or present resolve first.
void draw_batch(const DrawBatch& b, int* bound_target) {
  const DrawState& s = b.state;
  if (s.target < 0 || s.target >= kGpuTargetSlots || !g_d3d.targets[s.target].in_use) return;
  D3dTarget& t = g_d3d.targets[s.target];
  ID3D11DeviceContext* c = g_d3d.ctx;
  int tex_w = 0, tex_h = 0;
  ID3D11ShaderResourceView* view = draw_texture(s, &tex_w, &tex_h);  // may resolve, which unbinds the targets
  // A target texture may have been resolved, which unbinds every render target.
  if (view && (s.tex & kTexIsTarget)) *bound_target = -1;
  t.drawn = 1;
  if (s.target != *bound_target) {
    c->OMSetRenderTargets(1, &t.rtv, t.dsv);
    d3d_set_viewport(0, 0, t.width, t.height);
    *bound_target = s.target;
  }
  // An empty scissor drops the batch, but the target stays bound and marked drawn.
  const ScissorRect sc = scaled_scissor(s, t.scale, t.width, t.height);
  if (sc.empty()) return;
  const D3D11_RECT rect = {sc.left, sc.top, sc.right, sc.bottom};
  c->RSSetScissorRects(1, &rect);
  float factor[4];
  blend_factor_for(s, factor);
  c->OMSetBlendState(blend_state(s), factor, 0xFFFFFFFF);
  const DepthDesc dd = depth_desc_for(s);
  c->OMSetDepthStencilState(depth_state(dd, depth_key(s)), dd.ref);
  if (view) {
    c->PSSetShaderResources(0, 1, &view);
    // For example, linear filtering with only V clamped uses sampler 4 + 1 = 5.
    const int sampler = 4 * (s.linear != 0) + 2 * (s.clamp_u != 0) + (s.clamp_v != 0);
    c->PSSetSamplers(0, 1, &g_d3d.draw_samplers[sampler]);
  }
  write_draw_constants(draw_constants_for(s, view != nullptr, tex_w, tex_h, t.native_w, t.native_h));
  c->Draw(b.count, b.first);
}

}  // namespace

// Returns null without a device, for an out-of-range slot, or for a free one.
D3dTarget* d3d_target(u32 slot) {
  if (!g_d3d.device || slot >= (u32)kGpuTargetSlots || !g_d3d.targets[slot].in_use) return nullptr;
  return &g_d3d.targets[slot];
}

// Does nothing on an empty queue; otherwise the time of the flush is added to g_gpu_us_flush.
void d3d_flush_timed() {
  if (g_d3d.queue.batches.empty()) return;
  const double t0 = qpc_now_us();
  d3d_flush_batches();
  add_flush_time(qpc_now_us() - t0);
}

void d3d_flush() { d3d_flush_timed(); }

// Takes the first free slot. The scaled size must stay within the D3D11 texture limit; for
// example, 480×272 at scale 4 becomes 1920×1088. The color texture is always single-sample and
// sampleable. With multisampling, a separate msaa texture receives rendering and the depth texture
// shares its sample count. Any failure releases everything and returns -1.
int d3d_target_create(int w, int h, int scale) {
  if (!g_d3d.device || w <= 0 || h <= 0 || scale < 1 || scale > 8) return -1;  // the box average reads at most 8 x 8
  if ((long long)w * scale > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
      (long long)h * scale > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION)
    return -1;
  int slot = 0;
  while (slot < kGpuTargetSlots && g_d3d.targets[slot].in_use) slot++;
  if (slot == kGpuTargetSlots) return -1;
  D3dTarget& t = g_d3d.targets[slot];
  t = D3dTarget{};
  t.scale = scale;
  t.native_w = w;
  t.native_h = h;
  t.width = w * scale;
  t.height = h * scale;
  t.samples = choose_samples(g_gfx.msaa, t.width, t.height, samples_allowed);
  const UINT rt_srv = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  bool ok = texture_create(t.width, t.height, DXGI_FORMAT_R8G8B8A8_UNORM, 1, rt_srv, &t.color) &&
            (t.samples == 1 || texture_create(t.width, t.height, DXGI_FORMAT_R8G8B8A8_UNORM, t.samples,
                                              D3D11_BIND_RENDER_TARGET, &t.msaa)) &&
            texture_create(t.width, t.height, DXGI_FORMAT_D24_UNORM_S8_UINT, t.samples, D3D11_BIND_DEPTH_STENCIL,
                           &t.depth) &&
            SUCCEEDED(g_d3d.device->CreateRenderTargetView(t.msaa ? t.msaa : t.color, nullptr, &t.rtv)) &&
            SUCCEEDED(g_d3d.device->CreateShaderResourceView(t.color, nullptr, &t.srv)) &&
            SUCCEEDED(g_d3d.device->CreateDepthStencilView(t.depth, nullptr, &t.dsv));
  if (!ok) {
    target_release(t);
    return -1;
  }
  t.in_use = 1;
  return slot;
}

// Unbinds all render targets, which callers must bind again. Clearing drawn means the next resolve
// waits for new rendering.
void d3d_resolve(u32 slot) {
  D3dTarget& t = g_d3d.targets[slot];
  g_d3d.ctx->OMSetRenderTargets(0, nullptr, nullptr);
  g_d3d.ctx->ResolveSubresource(t.color, 0, t.msaa, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
  t.drawn = 0;
}

// Resolves only a multisampled target that has been drawn since its last resolve.
void d3d_resolve_if_needed(u32 slot) {
  const D3dTarget& t = g_d3d.targets[slot];
  if (t.samples > 1 && t.msaa && t.drawn) d3d_resolve(slot);
}

// Queued draws may use this slot, so they are flushed before it is released.
void d3d_target_free(u32 slot) {
  D3dTarget* t = d3d_target(slot);
  if (!t) return;
  d3d_flush_timed();
  if (g_d3d.last_src == t->srv) g_d3d.last_src = nullptr;
  target_release(*t);
}

void d3d_targets_release() {
  for (D3dTarget& t : g_d3d.targets) target_release(t);
}

// Lazily creates 512×512 color and 16-bit depth upload textures, a 480×272 render target and an
// always-pass, depth-writing state. It returns true once all four exist, and a failed piece is
// tried again on the next call.
bool d3d_native_objects() {
  if (g_d3d.up_color && g_d3d.up_depth && g_d3d.native_rtv && g_d3d.resync_depth) return true;
  ID3D11Device* dev = g_d3d.device;
  if (!g_d3d.up_color &&
      !d3d_shader_texture(d3d_texture_desc(512, 512, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE), nullptr,
                          &g_d3d.up_color, &g_d3d.up_color_srv))
    return false;
  if (!g_d3d.up_depth &&
      !d3d_shader_texture(d3d_texture_desc(512, 512, DXGI_FORMAT_R16_UNORM, D3D11_BIND_SHADER_RESOURCE), nullptr,
                          &g_d3d.up_depth, &g_d3d.up_depth_srv))
    return false;
  if (!g_d3d.native_rtv &&
      (!texture_create(480, 272, DXGI_FORMAT_R8G8B8A8_UNORM, 1, D3D11_BIND_RENDER_TARGET, &g_d3d.native_rt) ||
       FAILED(dev->CreateRenderTargetView(g_d3d.native_rt, nullptr, &g_d3d.native_rtv))))
    return false;
  if (!g_d3d.resync_depth) {
    D3D11_DEPTH_STENCIL_DESC d = {};
    d.DepthEnable = TRUE;
    d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    d.DepthFunc = D3D11_COMPARISON_ALWAYS;
    if (FAILED(dev->CreateDepthStencilState(&d, &g_d3d.resync_depth))) return false;
  }
  return true;
}

// Uploads the top-left native-size region of a CPU color and depth frame. ps_resync then draws it
// over the whole scaled target, writing depth with an always-pass test. Row lengths count
// elements: color_row 512 gives a 2048-byte pitch, and depth_row 512 gives 1024 bytes.
void d3d_target_resync(u32 slot, const u32* color, int color_row, const u16* depth, int depth_row) {
  D3dTarget* t = d3d_target(slot);
  if (!t || !color || !depth || color_row < t->native_w || depth_row < t->native_w) return;
  if (t->native_w > 512 || t->native_h > 512) return;  // the upload textures hold a native frame
  d3d_flush_timed();
  if (!d3d_native_objects()) return;
  ID3D11DeviceContext* c = g_d3d.ctx;
  const D3D11_BOX box = {0, 0, 0, (UINT)t->native_w, (UINT)t->native_h, 1};
  c->UpdateSubresource(g_d3d.up_color, 0, &box, color, (UINT)color_row * 4, 0);
  c->UpdateSubresource(g_d3d.up_depth, 0, &box, depth, (UINT)depth_row * 2, 0);
  d3d_full_begin();
  c->OMSetRenderTargets(1, &t->rtv, t->dsv);
  t->drawn = 1;
  // Only stencil is cleared; depth comes from ps_resync through resync_depth.
  c->ClearDepthStencilView(t->dsv, D3D11_CLEAR_STENCIL, 0.0f, 0);
  c->OMSetDepthStencilState(g_d3d.resync_depth, 0);
  d3d_set_viewport(0, 0, t->width, t->height);
  d3d_full_params((float)t->scale, 0, 0, 0);
  ID3D11ShaderResourceView* views[2] = {g_d3d.up_color_srv, g_d3d.up_depth_srv};
  c->PSSetShaderResources(0, 2, views);
  c->PSSetShader(g_d3d.ps_resync, nullptr, 0);
  c->Draw(3, 0);
  ID3D11ShaderResourceView* none[2] = {};
  c->PSSetShaderResources(0, 2, none);
}

// Only queues the draw; the queue gets d3d_flush_timed to call when it needs to flush.
void d3d_draw(const DrawState& s, const GpuVertex* v, int count) {
  if (!g_d3d.device || count <= 0 || !v) return;
  g_d3d.queue.add(s, v, count, d3d_flush_timed);
}

// Without a device or batches, it only clears the queue. Otherwise it uploads vertices and draws
// the batches in order inside one timed span, then unbinds the texture and targets so they can be
// resolved or sampled later. The queue is cleared even when the upload or raster state failed,
// which drops those draws.
void d3d_flush_batches() {
  if (g_d3d.queue.batches.empty() || !g_d3d.device) {
    g_d3d.queue.clear();
    return;
  }
  d3d_timing_begin();
  if (upload_vertices() && draw_raster()) {
    bind_draw_pipeline();
    int bound = -1;
    for (const DrawBatch& b : g_d3d.queue.batches) draw_batch(b, &bound);
    ID3D11ShaderResourceView* none = nullptr;
    g_d3d.ctx->PSSetShaderResources(0, 1, &none);
    g_d3d.ctx->OMSetRenderTargets(0, nullptr, nullptr);
  }
  d3d_timing_end();
  g_d3d.queue.clear();
}

// The cached states are released before the maps are cleared, since the maps hold their only
// references here.
void d3d_draw_objects_release() {
  for (auto& [key, state] : g_d3d.blend_cache) state->Release();
  for (auto& [key, state] : g_d3d.depth_cache) state->Release();
  g_d3d.blend_cache.clear();
  g_d3d.depth_cache.clear();
  d3d_release(g_d3d.up_color_srv);
  d3d_release(g_d3d.up_color);
  d3d_release(g_d3d.up_depth_srv);
  d3d_release(g_d3d.up_depth);
  d3d_release(g_d3d.native_rtv);
  d3d_release(g_d3d.native_rt);
  d3d_release(g_d3d.resync_depth);
  d3d_release(g_d3d.draw_raster);
}
