// Direct3D 11 back-end: the texture table, read-back of targets (the native
// frame through four staging textures, full-resolution reads, the capture
// ring) and the completion point.
#include <intrin.h>

#include <algorithm>
#include <cstring>

#include "gpu/d3d11/d3d11_internal.h"

namespace {

// Adds the time since `t0` to one of the texture-creation sums; the time now.
double add_since(std::atomic<double>& total, double t0) {
  // Returns the moment it measured, so a caller can time the next step from where this one ended,
  // as d3d_tex_create does between allocation and upload.
  const double now = qpc_now_us();
  gpu_add_total(total, now - t0);
  return now;
}

bool staging_create(int w, int h, ID3D11Texture2D** out) {
  // Bind flags stay 0 because a staging texture cannot be bound to the pipeline; only the CPU
  // reads it.
  D3D11_TEXTURE2D_DESC d = d3d_texture_desc(w, h, DXGI_FORMAT_R8G8B8A8_UNORM, 0);
  d.Usage = D3D11_USAGE_STAGING;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  return SUCCEEDED(g_d3d.device->CreateTexture2D(&d, nullptr, out));
}

// Maps a staging texture and copies w x h pixels out, rows packed.
bool map_rows(ID3D11Texture2D* staging, int w, int h, u32* dst) {
  D3D11_MAPPED_SUBRESOURCE m = {};
  if (FAILED(g_d3d.ctx->Map(staging, 0, D3D11_MAP_READ, 0, &m))) return false;
  // Each row is read at RowPitch, which may exceed w * 4, and written packed. For example, at w =
  // 480 each row copies 1,920 bytes.
  for (int y = 0; y < h; y++) memcpy(dst + (size_t)y * w, (const u8*)m.pData + (size_t)y * m.RowPitch, (size_t)w * 4);
  g_d3d.ctx->Unmap(staging, 0);
  return true;
}

// The full-screen box average of a target's colour into a render target of w x
// h; boxes past the target's edge repeat its last column and row.
void down_pass(const D3dTarget& t, ID3D11RenderTargetView* out, int w, int h, int divisor) {
  // The pixel shader gets the divisor and the source size through d3d_full_params and draws three
  // vertices over the viewport.
  ID3D11DeviceContext* c = g_d3d.ctx;
  d3d_full_begin();
  c->OMSetRenderTargets(1, &out, nullptr);
  c->OMSetDepthStencilState(g_d3d.full_depth, 0);
  d3d_set_viewport(0, 0, w, h);
  d3d_full_params((float)divisor, (float)t.width, (float)t.height, 0);
  c->PSSetShaderResources(0, 1, &t.srv);
  c->PSSetShader(g_d3d.ps_down, nullptr, 0);
  c->Draw(3, 0);
  // The source view and output target are unbound afterwards so neither stays attached when later
  // work binds the same texture the other way.
  ID3D11ShaderResourceView* none = nullptr;
  c->PSSetShaderResources(0, 1, &none);
  c->OMSetRenderTargets(0, nullptr, nullptr);
}

// Polls the completion query; false when the limit passed first.
bool poll_done(double limit_ms, double* waited) {
  const double t0 = qpc_now_us();
  for (;;) {
    // With flags 0, GetData may flush queued commands. Only S_FALSE means still running; any other
    // result, errors included, ends the wait as done.
    HRESULT hr = g_d3d.ctx->GetData(g_d3d.done_query, nullptr, 0, 0);
    *waited = (qpc_now_us() - t0) / 1000.0;
    if (hr != S_FALSE) return true;
    // A negative limit never stops the loop; limit 0 allows exactly one poll.
    if (limit_ms >= 0 && *waited >= limit_ms) return false;
    _mm_pause();
  }
}

// The texture enters the table when it got its view; id 0 otherwise.
u32 table_add(D3dTexture* t) {
  // Takes ownership of t: it is either stored in the table or deleted here.
  if (!t->srv) {
    delete t;
    return 0;
  }
  return g_d3d.textures.add(t);
}

void texture_delete(D3dTexture* t) {
  if (!t) return;
  d3d_release(t->srv);
  delete t;
}

}  // namespace

D3D11_TEXTURE2D_DESC d3d_texture_desc(int w, int h, DXGI_FORMAT format, UINT bind) {
  D3D11_TEXTURE2D_DESC d = {};
  d.Width = (UINT)w;
  d.Height = (UINT)h;
  d.MipLevels = d.ArraySize = 1;
  d.Format = format;
  d.SampleDesc.Count = 1;
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = bind;
  return d;
}

bool d3d_shader_texture(const D3D11_TEXTURE2D_DESC& d, const D3D11_SUBRESOURCE_DATA* init, ID3D11Texture2D** tex,
                        ID3D11ShaderResourceView** view) {
  ID3D11Texture2D* made = nullptr;
  if (FAILED(g_d3d.device->CreateTexture2D(&d, init, &made))) return false;
  if (FAILED(g_d3d.device->CreateShaderResourceView(made, nullptr, view))) {
    *view = nullptr;
    made->Release();
    return false;
  }
  if (tex)
    *tex = made;
  else
    made->Release();
  return true;
}

// Only subresource 0, the top level, is copied. pixels, width and height change only on success;
// on failure the caller's vector is left as it was.
bool d3d_read_texture(ID3D11Texture2D* tex, std::vector<u32>* pixels, int* width, int* height) {
  D3D11_TEXTURE2D_DESC d = {};
  tex->GetDesc(&d);
  ID3D11Texture2D* staging = nullptr;
  if (!staging_create((int)d.Width, (int)d.Height, &staging)) return false;
  if (d.Format != DXGI_FORMAT_R8G8B8A8_UNORM) {
    // Read-back of other formats is not needed; refuse rather than guess.
    staging->Release();
    return false;
  }
  g_d3d.ctx->CopySubresourceRegion(staging, 0, 0, 0, 0, tex, 0, nullptr);
  std::vector<u32> out((size_t)d.Width * d.Height);
  bool ok = map_rows(staging, (int)d.Width, (int)d.Height, out.data());
  staging->Release();
  if (!ok) return false;
  pixels->swap(out);
  *width = (int)d.Width;
  *height = (int)d.Height;
  return true;
}

u32 d3d_tex_create(int w, int h, const u32* pixels, u8 mipmaps) {
  // 16384 is the Direct3D 11 limit on a 2D texture's side.
  if (!g_d3d.device || !pixels || w <= 0 || h <= 0 || w > 16384 || h > 16384) return 0;
  auto* t = new D3dTexture{nullptr, w, h};
  double t0 = qpc_now_us();
  // A 1 x 1 texture has a single level, so it skips generation.
  if (mipmaps && (w > 1 || h > 1)) {
    D3D11_TEXTURE2D_DESC d = d3d_texture_desc(w, h, DXGI_FORMAT_R8G8B8A8_UNORM,
                                              D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    // MipLevels 0 asks for the full chain, and GENERATE_MIPS needs both render-target and
    // shader-resource binding.
    d.MipLevels = 0;
    d.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    ID3D11Texture2D* tex = nullptr;
    const bool made = d3d_shader_texture(d, nullptr, &tex, &t->srv);
    t0 = add_since(g_gpu_us_tex_alloc, t0);
    if (made) {
      g_d3d.ctx->UpdateSubresource(tex, 0, nullptr, pixels, (UINT)w * 4, 0);
      g_d3d.ctx->GenerateMips(t->srv);
      // The view keeps the texture alive, so the local reference is dropped.
      tex->Release();
      add_since(g_gpu_us_tex_upload, t0);
    }
  }
  // Also the fallback when the mipmapped texture could not be made, which leaves a single
  // immutable level.
  if (!t->srv) {
    // Made with its pixels: the copy is the creation.
    D3D11_TEXTURE2D_DESC d = d3d_texture_desc(w, h, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    d.Usage = D3D11_USAGE_IMMUTABLE;
    D3D11_SUBRESOURCE_DATA data = {pixels, (UINT)w * 4, 0};
    d3d_shader_texture(d, &data, nullptr, &t->srv);
    add_since(g_gpu_us_tex_upload, t0);
  }
  return table_add(t);
}

u32 d3d_tex_create_bc7(int w, int h, int levels, const u8* data) {
  if (!g_d3d.device || !data || w <= 0 || h <= 0 || w % 4 || h % 4 || levels < 1 || levels > 16) return 0;
  if (w > 16384 || h > 16384) return 0;
  D3D11_SUBRESOURCE_DATA init[16] = {};
  const u8* p = data;
  // Each level holds 16-byte blocks of 4 x 4 pixels. For example, 64 x 32 with 3 levels reads 256
  // x 8, then 128 x 4, then 64 x 2 bytes, 2,688 in all. data must hold every level back to back.
  for (int i = 0, lw = w, lh = h; i < levels; i++) {
    const UINT pitch = (UINT)((lw + 3) / 4) * 16;
    init[i] = {p, pitch, 0};
    p += (size_t)pitch * ((lh + 3) / 4);
    // Sides halve but never drop below 1; a 1- to 3-pixel level still takes one block per row.
    lw = lw < 4 ? 1 : lw / 2;
    lh = lh < 4 ? 1 : lh / 2;
  }
  D3D11_TEXTURE2D_DESC d = d3d_texture_desc(w, h, DXGI_FORMAT_BC7_UNORM, D3D11_BIND_SHADER_RESOURCE);
  d.MipLevels = (UINT)levels;
  d.Usage = D3D11_USAGE_IMMUTABLE;
  auto* t = new D3dTexture{nullptr, w, h};
  const double t0 = qpc_now_us();
  d3d_shader_texture(d, init, nullptr, &t->srv);
  add_since(g_gpu_us_tex_upload, t0);  // made with its blocks
  return table_add(t);
}

void d3d_tex_free(u32 id) {
  // Id 0 and ids not in the table are ignored. Queued draws are flushed before the view is
  // released.
  if (id == 0 || !g_d3d.textures.get(id)) return;
  d3d_flush_timed();
  texture_delete(g_d3d.textures.remove(id));
}

void d3d_textures_release() {
  // Entry 0 and freed entries are null, which texture_delete skips. clear leaves only entry 0, so
  // ids restart at 1.
  for (D3dTexture* t : g_d3d.textures.entries) texture_delete(t);
  g_d3d.textures.clear();
}

int d3d_native_down(u32 slot) {
  D3dTarget* t = d3d_target(slot);
  if (!t) return -1;
  d3d_flush_timed();
  if (!d3d_native_objects()) return -1;
  d3d_resolve_if_needed(slot);
  const int index = g_d3d.staging_next;
  // The index advances before the copy, so a fifth call reuses slot 0 whether or not it was
  // fetched. The slot also stays advanced when the staging creation below fails.
  g_d3d.staging_next = (index + 1) % 4;
  if (!g_d3d.staging[index] && !staging_create(480, 272, &g_d3d.staging[index])) return -1;
  down_pass(*t, g_d3d.native_rtv, 480, 272, t->scale);
  // The copy is only queued. Mapping it in d3d_native_fetch waits for the GPU, so fetching a slot
  // later lets the work run in the meantime.
  g_d3d.ctx->CopyResource(g_d3d.staging[index], g_d3d.native_rt);
  g_d3d.staging_filled[index] = 1;
  return index;
}

bool d3d_native_fetch(int index, u32* dst) {
  if (index < 0 || index > 3 || !g_d3d.staging_filled[index] || !g_d3d.staging[index] || !dst) return false;
  // The flag clears before mapping, so each fill is fetched at most once, even when the map fails.
  g_d3d.staging_filled[index] = 0;
  const double t0 = qpc_now_us();
  if (!map_rows(g_d3d.staging[index], 480, 272, dst)) return false;
  gpu_add_total(g_gpu_us_readback, qpc_now_us() - t0);
  return true;
}

bool d3d_target_read(u32 slot, std::vector<u32>* pixels, int* width, int* height) {
  D3dTarget* t = d3d_target(slot);
  if (!t || !pixels || !width || !height) return false;
  d3d_flush_timed();
  d3d_resolve_if_needed(slot);
  return d3d_read_texture(t->color, pixels, width, height);
}

void d3d_ring_release() {
  for (auto* v : g_d3d.ring_srv) d3d_release(v);
  for (auto* v : g_d3d.ring_rtv) d3d_release(v);
  for (auto* v : g_d3d.ring_tex) d3d_release(v);
  g_d3d.ring_srv.clear();
  g_d3d.ring_rtv.clear();
  g_d3d.ring_tex.clear();
  g_d3d.ring_filled.clear();
  d3d_release(g_d3d.ring_staging);
  g_d3d.ring_w = g_d3d.ring_h = 0;
}

bool d3d_ring_store(u32 slot, int index, int length) {
  D3dTarget* t = d3d_target(slot);
  if (!t || length <= 0 || index < 0 || index >= length) return false;
  d3d_flush_timed();
  d3d_resolve_if_needed(slot);
  const int d = ring_divisor(length, t->scale);
  // Integer division truncates the size. A change in length or size rebuilds the ring, dropping
  // every stored frame.
  const int w = t->width / d, h = t->height / d;
  if (w <= 0 || h <= 0) return false;
  if ((size_t)length != g_d3d.ring_tex.size() || w != g_d3d.ring_w || h != g_d3d.ring_h) {
    d3d_ring_release();
    g_d3d.ring_tex.assign(length, nullptr);
    g_d3d.ring_rtv.assign(length, nullptr);
    g_d3d.ring_srv.assign(length, nullptr);
    g_d3d.ring_filled.assign(length, 0);
    g_d3d.ring_w = w;
    g_d3d.ring_h = h;
  }
  // Textures are made on first use of each index. A failure releases whatever part was created and
  // leaves the index empty.
  if (!g_d3d.ring_tex[index]) {
    D3D11_TEXTURE2D_DESC desc =
        d3d_texture_desc(w, h, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    if (FAILED(g_d3d.device->CreateTexture2D(&desc, nullptr, &g_d3d.ring_tex[index])) ||
        FAILED(g_d3d.device->CreateRenderTargetView(g_d3d.ring_tex[index], nullptr, &g_d3d.ring_rtv[index])) ||
        FAILED(g_d3d.device->CreateShaderResourceView(g_d3d.ring_tex[index], nullptr, &g_d3d.ring_srv[index]))) {
      d3d_release(g_d3d.ring_srv[index]);
      d3d_release(g_d3d.ring_rtv[index]);
      d3d_release(g_d3d.ring_tex[index]);
      return false;
    }
  }
  down_pass(*t, g_d3d.ring_rtv[index], w, h, d);
  g_d3d.ring_filled[index] = 1;
  return true;
}

bool d3d_ring_read(int index, std::vector<u32>* pixels, int* width, int* height) {
  if (!g_d3d.device || index < 0 || (size_t)index >= g_d3d.ring_tex.size() || !g_d3d.ring_filled[index] ||
      !g_d3d.ring_tex[index] || !pixels || !width || !height)
    return false;
  d3d_flush_timed();
  // The staging copy is made once at the ring's size. d3d_ring_release drops it, so a rebuilt ring
  // gets a new one. The filled flag stays set, so an index can be read again.
  if (!g_d3d.ring_staging && !staging_create(g_d3d.ring_w, g_d3d.ring_h, &g_d3d.ring_staging)) return false;
  g_d3d.ctx->CopyResource(g_d3d.ring_staging, g_d3d.ring_tex[index]);
  std::vector<u32> out((size_t)g_d3d.ring_w * g_d3d.ring_h);
  if (!map_rows(g_d3d.ring_staging, g_d3d.ring_w, g_d3d.ring_h, out.data())) return false;
  pixels->swap(out);
  *width = g_d3d.ring_w;
  *height = g_d3d.ring_h;
  return true;
}

// Besides the staging slots and the ring, this drops the completion query and any pending wait.
void d3d_readback_release() {
  for (int i = 0; i < 4; i++) {
    d3d_release(g_d3d.staging[i]);
    g_d3d.staging_filled[i] = 0;
  }
  g_d3d.staging_next = 0;
  d3d_ring_release();
  d3d_release(g_d3d.done_query);
  g_d3d.done_pending = false;
}

void d3d_submit() {
  if (!g_d3d.ctx) return;
  d3d_flush_timed();
  // The event query is made once. If creation fails, the commands are still flushed but no
  // completion point is marked.
  if (!g_d3d.done_query) {
    D3D11_QUERY_DESC d = {D3D11_QUERY_EVENT, 0};
    if (FAILED(g_d3d.device->CreateQuery(&d, &g_d3d.done_query))) {
      g_d3d.done_query = nullptr;
      g_d3d.ctx->Flush();
      return;
    }
  }
  g_d3d.ctx->End(g_d3d.done_query);
  g_d3d.done_pending = true;
  g_d3d.ctx->Flush();
}

double d3d_wait_idle() {
  if (!g_d3d.done_pending || !g_d3d.done_query || !g_d3d.ctx) return 0;
  // Pending clears before the wait, which has no limit, and the wait's length goes into the stats.
  g_d3d.done_pending = false;
  double ms = 0;
  poll_done(-1, &ms);
  D3dStats& s = g_d3d.stats;
  s.wait_ms += ms;
  s.wait_n++;
  s.wait_max = std::max(s.wait_max, ms);
  return ms;
}

double d3d_wait_timeout(double limit_ms) {
  if (!g_d3d.done_pending || !g_d3d.done_query || !g_d3d.ctx) return 0;
  double ms = 0;
  // A negative limit becomes 0, a single poll. On -1, done_pending stays set so a later wait can
  // finish. These waits are not recorded in the stats.
  if (!poll_done(std::max(0.0, limit_ms), &ms)) return -1;
  g_d3d.done_pending = false;
  return ms;
}
