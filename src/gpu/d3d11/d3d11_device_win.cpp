// Direct3D 11 back-end: device and shaders, the flip-model swap chain of the
// game window, the full-screen passes, presentation with the window's
// filter, aspect and integer scaling, the overlay image, exclusive
// fullscreen, GPU timing and the per-second statistics line.
#include <d3dcompiler.h>
#include <intrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/d3d11/d3d11_internal.h"
#include "gpu/d3d11/d3d11_test_hooks.h"
#include "gpu/gfx_record.h"
#include "runtime/host_helpers.h"

D3dState g_d3d;
D3dTestHooks g_d3d_test;

namespace {

// The HLSL source of every entry point compiled here is built into the program; passing its size
// minus one leaves the array's terminating zero out of what D3DCompile reads.
const char kShaderSource[] =
#include "gpu_hlsl.inc"
    ;

// Once a compiler has refused the alpha test's discard, the rest of the
// shaders of this process are compiled without it too.
bool s_without_discard = false;

// These asserts pin the numeric values of the blend, blend-op, comparison and stencil-op enums,
// because blend_state and depth_state cast plain numbers from BlendDesc and DepthDesc straight
// into these types. A header with other values would fail to build rather than produce wrong
// state.
static_assert(D3D11_BLEND_ONE == 2 && D3D11_BLEND_DEST_COLOR == 9 && D3D11_BLEND_BLEND_FACTOR == 14 &&
              D3D11_BLEND_SRC1_ALPHA == 18);
static_assert(D3D11_BLEND_OP_ADD == 1 && D3D11_BLEND_OP_MAX == 5);
static_assert(D3D11_COMPARISON_NEVER == 1 && D3D11_COMPARISON_ALWAYS == 8 && D3D11_COMPARISON_NOT_EQUAL == 6);
static_assert(D3D11_STENCIL_OP_KEEP == 1 && D3D11_STENCIL_OP_INVERT == 6 && D3D11_STENCIL_OP_DECR_SAT == 5);

double now_ms() { return qpc_now_us() / 1000.0; }

// Holds compiler text for a failed compile. It starts as "?" so a failure that produced no message
// still prints something.
struct CompileMessage {
  char text[1024] = "?";
};

// Runs one D3DCompile of the built-in source; with without_discard it defines SEM_DESCARTE as 1.
// It returns the bytecode blob, which the caller releases, or nothing usable on failure. Any
// compiler text, including warnings from a successful compile, is copied into error, but
// d3d_compile prints it only when compiling fails.
ID3DBlob* compile_once(const char* entry, const char* profile, bool without_discard, CompileMessage* error) {
  // D3DCompile reads the macro list up to the entry whose name is null.
  D3D_SHADER_MACRO macros[] = {{"SEM_DESCARTE", "1"}, {nullptr, nullptr}};
  ID3DBlob* code = nullptr;
  ID3DBlob* messages = nullptr;
  HRESULT hr = D3DCompile(kShaderSource, sizeof kShaderSource - 1, "gpu.hlsl", without_discard ? macros : nullptr,
                          nullptr, entry, profile, D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &messages);
  if (messages) {
    // The compiler's text ends in a newline and a terminating zero.
    const char* text = (const char*)messages->GetBufferPointer();
    // Bounding strnlen by the blob size keeps the scan inside the buffer even if no terminating
    // zero is present.
    int n = (int)strnlen(text, messages->GetBufferSize());
    while (n > 0 && text[n - 1] == '\n') n--;
    // A message that was only newlines leaves error at its default "?".
    if (n > 0) snprintf(error->text, sizeof error->text, "%.*s", n, text);
    messages->Release();
  }
  if (FAILED(hr)) d3d_release(code);
  return code;
}

// The W address mode and the NEVER comparison are fixed because only 2D non-comparison sampling
// uses these samplers; MaxLOD at the float maximum leaves every mip level reachable.
bool create_sampler(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE u, D3D11_TEXTURE_ADDRESS_MODE v,
                    ID3D11SamplerState** out) {
  D3D11_SAMPLER_DESC d = {};
  d.Filter = filter;
  d.AddressU = u;
  d.AddressV = v;
  d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  d.ComparisonFunc = D3D11_COMPARISON_NEVER;
  d.MinLOD = 0;
  d.MaxLOD = D3D11_FLOAT32_MAX;
  return SUCCEEDED(g_d3d.device->CreateSamplerState(&d, out));
}

// Creates dynamic, CPU-writable buffers with no initial contents; they are always refilled whole
// through Map with WRITE_DISCARD in d3d_full_params, write_draw_constants and upload_vertices.
bool create_buffer(UINT size, UINT bind, ID3D11Buffer** out) {
  D3D11_BUFFER_DESC d = {};
  d.ByteWidth = size;
  d.Usage = D3D11_USAGE_DYNAMIC;
  d.BindFlags = bind;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  return SUCCEEDED(g_d3d.device->CreateBuffer(&d, nullptr, out));
}

// The bytecode blob is released whether or not CreatePixelShader succeeded; only the shader object
// is kept.
bool create_pixel_shader(const char* entry, ID3D11PixelShader** out) {
  ID3DBlob* code = d3d_compile(entry, "ps_5_0");
  if (!code) return false;
  bool ok = SUCCEEDED(g_d3d.device->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, out));
  code->Release();
  return ok;
}

// Builds vs_main with its input layout, then vs_full, then the five pixel shaders, stopping at the
// first failure. Objects already created stay in g_d3d and are released by d3d_shutdown.
bool create_shaders() {
  ID3DBlob* code = d3d_compile("vs_main", "vs_5_0");
  if (!code) return false;
  // Three elements in one stream: position at byte 0, texcoord at byte 12, RGBA8 color at byte 24.
  // GpuVertex must use this layout, since the vertex buffer stride is sizeof(GpuVertex).
  D3D11_INPUT_ELEMENT_DESC layout[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  // The input layout is checked against vs_main's bytecode, so it has to be created from this blob
  // before the blob is released.
  bool ok =
      SUCCEEDED(g_d3d.device->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr,
                                                 &g_d3d.vs_main)) &&
      SUCCEEDED(g_d3d.device->CreateInputLayout(layout, 3, code->GetBufferPointer(), code->GetBufferSize(),
                                                &g_d3d.layout));
  code->Release();
  // vs_full gets no input layout, because d3d_full_begin binds none and the full-screen passes
  // draw three vertices with no vertex buffer.
  if (!ok || !(code = d3d_compile("vs_full", "vs_5_0"))) return false;
  ok = SUCCEEDED(
      g_d3d.device->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &g_d3d.vs_full));
  code->Release();
  return ok && create_pixel_shader("ps_main", &g_d3d.ps_main) && create_pixel_shader("ps_resync", &g_d3d.ps_resync) &&
         create_pixel_shader("ps_down", &g_d3d.ps_down) && create_pixel_shader("ps_present", &g_d3d.ps_present) &&
         create_pixel_shader("ps_overlay", &g_d3d.ps_overlay);
}

bool create_buffers_and_samplers() {
  // cb_full receives the 24 floats of d3d_full_params (24 × 4 = 96 bytes). cb_draw receives a
  // whole DrawConstants, which therefore must fit in the same 96 bytes.
  if (!create_buffer(96, D3D11_BIND_CONSTANT_BUFFER, &g_d3d.cb_draw) ||
      !create_buffer(96, D3D11_BIND_CONSTANT_BUFFER, &g_d3d.cb_full) ||
      !create_buffer(kVertexBufferVerts * sizeof(GpuVertex), D3D11_BIND_VERTEX_BUFFER, &g_d3d.vb))
    return false;
  // The sampler index is a bit field: 4 means linear, 2 means clamp U, 1 means clamp V. draw_batch
  // builds the same index, so linear with only U clamped is 4 + 2 = 6.
  for (int i = 0; i < 8; i++) {
    D3D11_FILTER f = (i & 4) ? D3D11_FILTER_MIN_MAG_MIP_LINEAR : D3D11_FILTER_MIN_MAG_MIP_POINT;
    D3D11_TEXTURE_ADDRESS_MODE u = (i & 2) ? D3D11_TEXTURE_ADDRESS_CLAMP : D3D11_TEXTURE_ADDRESS_WRAP;
    D3D11_TEXTURE_ADDRESS_MODE v = (i & 1) ? D3D11_TEXTURE_ADDRESS_CLAMP : D3D11_TEXTURE_ADDRESS_WRAP;
    if (!create_sampler(f, u, v, &g_d3d.draw_samplers[i])) return false;
  }
  // point_clamp and linear_clamp go together into slots 0 and 1 for the present pass.
  return create_sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                        &g_d3d.point_clamp) &&
         create_sampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                        &g_d3d.linear_clamp);
}

// Asks a DXGI 1.6 factory for the first adapter in high-performance order and copies its
// description into g_d3d.adapter. It returns null when that factory or the enumeration is
// unavailable, which makes d3d_device_create use the default hardware adapter. The caller releases
// the result.
IDXGIAdapter1* preferred_adapter() {
  IDXGIFactory6* factory = nullptr;
  if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory6), (void**)&factory))) return nullptr;
  IDXGIAdapter1* adapter = nullptr;
  if (FAILED(factory->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, __uuidof(IDXGIAdapter1),
                                                 (void**)&adapter)))
    adapter = nullptr;
  factory->Release();
  if (adapter) {
    DXGI_ADAPTER_DESC1 desc = {};
    // %ls converts the wide description to narrow text, truncated to the size of the buffer.
    if (SUCCEEDED(adapter->GetDesc1(&desc))) snprintf(g_d3d.adapter, sizeof g_d3d.adapter, "%ls", desc.Description);
  }
  return adapter;
}

// The GetBuffer reference is dropped at once; the render-target view keeps its own reference to
// back buffer 0.
bool back_view_create() {
  ID3D11Texture2D* back = nullptr;
  if (FAILED(g_d3d.swap->GetBuffer(0, __uuidof(ID3D11Texture2D), (void**)&back))) return false;
  HRESULT hr = g_d3d.device->CreateRenderTargetView(back, nullptr, &g_d3d.back_rtv);
  back->Release();
  return SUCCEEDED(hr);
}

// The factory that made the device's adapter, for the tearing query and the window association.
IDXGIFactory2* device_factory() {
  IDXGIDevice* dxgi = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IDXGIFactory2* factory = nullptr;
  // The factory is taken from the device's own adapter because a swap chain has to come from the
  // factory that owns the device's adapter. Any failed step leaves the result null; the caller
  // releases a non-null factory.
  if (SUCCEEDED(g_d3d.device->QueryInterface(__uuidof(IDXGIDevice), (void**)&dxgi)) &&
      SUCCEEDED(dxgi->GetAdapter(&adapter)))
    adapter->GetParent(__uuidof(IDXGIFactory2), (void**)&factory);
  d3d_release(adapter);
  d3d_release(dxgi);
  return factory;
}

// Creates the flip-discard chain at the client size, decides on tearing, and stops DXGI from
// handling window changes or Alt+Enter. It then builds the back-buffer view, applies the
// frame-latency limit and logs the chosen settings.
bool swapchain_first(int w, int h) {
  IDXGIFactory2* factory = device_factory();
  if (!factory) return false;
  IDXGIFactory5* f5 = nullptr;
  if (SUCCEEDED(factory->QueryInterface(__uuidof(IDXGIFactory5), (void**)&f5))) {
    BOOL allow = FALSE;
    // Tearing is enabled only when the factory reports support and the diag value d3d_tearing,
    // which defaults to 1, is not 0.
    if (SUCCEEDED(f5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allow, sizeof allow)))
      g_d3d.tearing = allow && diag_value("d3d_tearing", 1) != 0;
    f5->Release();
  }
  // A window with a parent never gets tearing, whatever the query above found.
  if (!GetParent(g_d3d.window)) g_d3d.tearing = false;
  const int buffers = d3d_buffer_count(diag_value("d3d_buffers", 3));
  DXGI_SWAP_CHAIN_DESC1 d = {};
  d.Width = (UINT)w;
  d.Height = (UINT)h;
  d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  d.SampleDesc.Count = 1;
  d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  d.BufferCount = (UINT)buffers;
  // Flip-model chains allow no multisampling, hence a sample count of 1. STRETCH lets DXGI scale
  // if buffer and window sizes differ; letterboxing is done by ps_present inside the planned
  // viewport instead.
  d.Scaling = DXGI_SCALING_STRETCH;
  d.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  d.Flags = g_d3d.tearing ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0;
  HRESULT hr = factory->CreateSwapChainForHwnd(g_d3d.device, g_d3d.window, &d, nullptr, nullptr, &g_d3d.swap);
  if (FAILED(hr)) {
    fprintf(stderr, "[gpu] CreateSwapChainForHwnd falhou (0x%08lx)\n", (unsigned long)hr);
    factory->Release();
    g_d3d.swap = nullptr;
    return false;
  }
  // With these flags DXGI leaves Alt+Enter and window messages alone, so exclusive mode changes
  // only through d3d_fullscreen.
  factory->MakeWindowAssociation(g_d3d.window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
  factory->Release();
  g_d3d.back_w = w;
  g_d3d.back_h = h;
  // If this fails, back_rtv stays null and d3d_swapchain_create returns false.
  back_view_create();
  // The limit comes from diag value d3d_latency (default 1) through d3d_frame_latency. It is
  // skipped silently when IDXGIDevice1 is unavailable.
  const int latency = d3d_frame_latency(diag_value("d3d_latency", 1));
  IDXGIDevice1* dev1 = nullptr;
  if (SUCCEEDED(g_d3d.device->QueryInterface(__uuidof(IDXGIDevice1), (void**)&dev1))) {
    dev1->SetMaximumFrameLatency((UINT)latency);
    dev1->Release();
  }
  fprintf(stderr,
          "[d3d] swap chain: %u buffers, frame latency %d, tearing %d (diag.txt: d3d_buffers, d3d_latency, "
          "d3d_tearing)\n",
          (unsigned)buffers, latency, g_d3d.tearing ? 1 : 0);
  return true;
}

// The back view is unbound and released first, because ResizeBuffers fails while any reference to
// a back buffer remains. Count 0 and UNKNOWN keep the buffer count and format, and the tearing
// flag must match how the chain was created. On failure back_rtv stays released and back_w and
// back_h keep the old size.
bool swapchain_resize(int w, int h) {
  g_d3d.ctx->OMSetRenderTargets(0, nullptr, nullptr);
  d3d_release(g_d3d.back_rtv);
  HRESULT hr = g_d3d.swap->ResizeBuffers(0, (UINT)w, (UINT)h, DXGI_FORMAT_UNKNOWN,
                                         g_d3d.tearing ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0);
  if (FAILED(hr)) {
    fprintf(stderr, "[gpu] ResizeBuffers falhou (0x%08lx)\n", (unsigned long)hr);
    return false;
  }
  g_d3d.back_w = w;
  g_d3d.back_h = h;
  back_view_create();
  return true;
}

// Lazily creates the opaque blend, depth-off and no-cull states used by the full-screen passes.
// Only full_blend is tested, so once it exists the other two are never created again, even if
// their creation failed.
void full_states() {
  if (g_d3d.full_blend) return;
  D3D11_BLEND_DESC b = {};
  b.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  g_d3d.device->CreateBlendState(&b, &g_d3d.full_blend);
  D3D11_DEPTH_STENCIL_DESC d = {};
  d.DepthEnable = FALSE;
  d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
  d.DepthFunc = D3D11_COMPARISON_ALWAYS;
  g_d3d.device->CreateDepthStencilState(&d, &g_d3d.full_depth);
  D3D11_RASTERIZER_DESC r = {};
  r.FillMode = D3D11_FILL_SOLID;
  r.CullMode = D3D11_CULL_NONE;
  r.DepthClipEnable = TRUE;
  g_d3d.device->CreateRasterizerState(&r, &g_d3d.full_raster);
}

// Draws the overlay texture over the presented image with one full-screen triangle. It reuses the
// viewport, samplers and constants left by d3d_present_texture. Color becomes src × alpha + dst ×
// (1 − alpha), while the written alpha is the source alpha. If the blend state cannot be created,
// this frame has no overlay and the next call tries again.
void draw_overlay() {
  if (!g_d3d.overlay_blend) {
    D3D11_BLEND_DESC b = {};
    D3D11_RENDER_TARGET_BLEND_DESC& t = b.RenderTarget[0];
    t.BlendEnable = TRUE;
    t.SrcBlend = D3D11_BLEND_SRC_ALPHA;
    t.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    t.BlendOp = D3D11_BLEND_OP_ADD;
    t.SrcBlendAlpha = D3D11_BLEND_ONE;
    t.DestBlendAlpha = D3D11_BLEND_ZERO;
    t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    t.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    if (FAILED(g_d3d.device->CreateBlendState(&b, &g_d3d.overlay_blend))) return;
  }
  // None of these blend modes reads the blend factor, so zeros are passed.
  const float zero[4] = {};
  g_d3d.ctx->OMSetBlendState(g_d3d.overlay_blend, zero, 0xFFFFFFFF);
  g_d3d.ctx->PSSetShaderResources(0, 1, &g_d3d.overlay_srv);
  g_d3d.ctx->PSSetShader(g_d3d.ps_overlay, nullptr, 0);
  g_d3d.ctx->Draw(3, 0);
}

// A removed or reset device sets g_gpu_lost and is logged only the first time. Any other failure
// is logged for the first five of a run, and the first failure of a run also logs the buffer,
// client, fullscreen and output sizes. excl_invalid is never reset by a good Present, so 30
// INVALID_CALL results in exclusive mode set g_gpu_excl_failed and restart that count.
void present_failed(HRESULT hr, int sync) {
  const bool lost = hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET;
  if (lost) {
    if (!g_gpu_lost.load())
      fprintf(stderr, "[d3d] device lost (Present 0x%08lx, reason 0x%08lx)\n", (unsigned long)hr,
              (unsigned long)g_d3d.device->GetDeviceRemovedReason());
    g_gpu_lost.store(1);
    return;
  }
  if (g_d3d.present_failures < 5)
    fprintf(stderr, "[d3d] Present failed: 0x%08lx (excl %d, sync %d)\n", (unsigned long)hr, g_d3d.exclusive ? 1 : 0,
            sync);
  if (g_d3d.present_failures == 0) {
    DXGI_SWAP_CHAIN_DESC1 d = {};
    g_d3d.swap->GetDesc1(&d);
    RECT client = {};
    GetClientRect(g_d3d.window, &client);
    BOOL full = FALSE;
    IDXGIOutput* output = nullptr;
    g_d3d.swap->GetFullscreenState(&full, &output);
    long ow = 0, oh = 0;
    // GetFullscreenState yields an output only in exclusive mode; otherwise the output holding the
    // window supplies the desktop size.
    if (!output) g_d3d.swap->GetContainingOutput(&output);
    if (output) {
      DXGI_OUTPUT_DESC od = {};
      if (SUCCEEDED(output->GetDesc(&od))) {
        ow = od.DesktopCoordinates.right - od.DesktopCoordinates.left;
        oh = od.DesktopCoordinates.bottom - od.DesktopCoordinates.top;
      }
      output->Release();
    }
    fprintf(stderr, "[d3d] buffers %dx%d, client %ldx%ld, fullscreen %d, output %ldx%ld, device reason 0x%08lx\n",
            (int)d.Width, (int)d.Height, client.right, client.bottom, full ? 1 : 0, ow, oh,
            (unsigned long)g_d3d.device->GetDeviceRemovedReason());
  }
  g_d3d.present_failures++;
  if (g_d3d.exclusive && hr == DXGI_ERROR_INVALID_CALL && ++g_d3d.excl_invalid >= 30) {
    g_d3d.excl_invalid = 0;
    g_gpu_excl_failed.store(1);
  }
}

// Runs only in diag mode. The first call only records the start time. After that, at most once per
// second it prints the accumulated stats and the DXGI deltas, then zeroes the stats.
void per_second_line() {
  if (!diag_mode()) return;
  const double now = now_ms();
  if (g_d3d.stats_since_ms == 0) {
    g_d3d.stats_since_ms = now;
    return;
  }
  if (now - g_d3d.stats_since_ms < 1000.0) return;
  g_d3d.stats_since_ms = now;
  char dxgi[64] = "n/a";
  DXGI_FRAME_STATISTICS fs = {};
  if (SUCCEEDED(g_d3d.swap->GetFrameStatistics(&fs))) {
    // The counters are unsigned, so the deltas stay correct across wraparound; for example,
    // PresentCount going from 1200 to 1260 prints "60 presents". When the query fails, the line
    // shows n/a and the stored counts do not change.
    snprintf(dxgi, sizeof dxgi, "%u presents, %u refreshes", fs.PresentCount - g_d3d.dxgi_presents,
             fs.PresentRefreshCount - g_d3d.dxgi_refreshes);
    g_d3d.dxgi_presents = fs.PresentCount;
    g_d3d.dxgi_refreshes = fs.PresentRefreshCount;
  }
  const D3dStats& s = g_d3d.stats;
  fprintf(stderr,
          "[d3d] per s: GPU busy %.1f ms in %d batches (longest %.1f) | wait for GPU %.1f ms in %d waits (longest "
          "%.1f) | Present() %.1f ms in %d calls (longest %.1f) | DXGI: %s\n",
          s.busy_ms, s.busy_n, s.busy_max, s.wait_ms, s.wait_n, s.wait_max, s.present_ms, s.present_n, s.present_max,
          dxgi);
  g_d3d.stats = D3dStats{};
}

// The entries in flight run from the oldest on; their state, not the two
// indices (equal both when empty and when all 64 are in flight), says where they end.
void harvest_timings() {
  D3D11_QUERY_DATA_TIMESTAMP_DISJOINT dj = {};
  for (;;) {
    D3dTiming& t = g_d3d.timing[g_d3d.timing_oldest];
    // Entry state is 0 when free, 1 when begun and 2 when ended and awaiting results. Stopping at
    // the first entry not in state 2 collects results in the order they were issued.
    if (t.state != 2) break;
    // DONOTFLUSH polls without forcing the GPU queue out. A not-ready result ends the loop, and
    // the next d3d_timing_begin tries again.
    HRESULT ready = g_d3d.ctx->GetData(t.disjoint, &dj, sizeof dj, D3D11_ASYNC_GETDATA_DONOTFLUSH);
    if (g_d3d_test.timing_result) ready = (HRESULT)g_d3d_test.timing_result(ready);
    if (ready != S_OK) break;
    UINT64 a = 0, b = 0;
    // A disjoint interval or a zero frequency makes the timestamps unreliable, so such an entry is
    // freed without being counted.
    if (!dj.Disjoint && dj.Frequency &&
        g_d3d.ctx->GetData(t.begin, &a, sizeof a, D3D11_ASYNC_GETDATA_DONOTFLUSH) == S_OK &&
        g_d3d.ctx->GetData(t.end, &b, sizeof b, D3D11_ASYNC_GETDATA_DONOTFLUSH) == S_OK) {
      // For example, b − a = 2,000,000 ticks at Frequency 1,000,000,000 gives 2 ms.
      double ms = (double)(b - a) * 1000.0 / (double)dj.Frequency;
      g_d3d.stats.busy_ms += ms;
      g_d3d.stats.busy_n++;
      if (ms > g_d3d.stats.busy_max) g_d3d.stats.busy_max = ms;
    }
    t.state = 0;
    g_d3d.timing_oldest = (g_d3d.timing_oldest + 1) % 64;
  }
}

// Releases all 64 query triples and marks each entry free. d3d_shutdown then resets the indices
// along with the rest of g_d3d.
void timings_release() {
  for (D3dTiming& t : g_d3d.timing) {
    d3d_release(t.disjoint);
    d3d_release(t.begin);
    d3d_release(t.end);
    t.state = 0;
  }
}

}  // namespace

// The first attempt uses the process-wide setting. If it fails while discard is still allowed, a
// retry with SEM_DESCARTE follows, and success makes every later shader compile without discard
// too. g_gpu_atest is rewritten on each call: 1 while discard is in use, 0 after the switch. The
// caller owns the returned blob.
ID3DBlob* d3d_compile(const char* entry, const char* profile) {
  CompileMessage error;
  ID3DBlob* code = compile_once(entry, profile, s_without_discard, &error);
  // The retry's own message is dropped, so when both attempts fail the printed text comes from the
  // first one.
  if (!code && !s_without_discard) {
    CompileMessage second;
    code = compile_once(entry, profile, true, &second);
    if (code) {
      s_without_discard = true;
      fprintf(stderr, "[gpu] ps_main sem descarte (o compilador recusou o discard): teste alfa desligado\n");
    }
  }
  if (!code) fprintf(stderr, "[gpu] erro no sombreador %s: %s\n", entry, error.text);
  g_gpu_atest.store(s_without_discard ? 0 : 1);
  return code;
}

// Compiles and immediately releases the blob, reporting only whether compiling succeeded.
bool d3d_compile_check(const char* entry, const char* profile) {
  ID3DBlob* code = d3d_compile(entry, profile);
  if (!code) return false;
  code->Release();
  return true;
}

// Creates the device and context on the preferred adapter, then the shaders, buffers and samplers,
// then the swap chain. Only feature levels 11.1 and 11.0 are accepted, and naming a specific
// adapter requires driver type UNKNOWN.
bool d3d_device_create() {
  IDXGIAdapter1* adapter = preferred_adapter();
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  D3D_DRIVER_TYPE type = adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE;
  HRESULT hr = D3D11CreateDevice(adapter, type, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &g_d3d.device, nullptr,
                                 &g_d3d.ctx);
  // Retrying with 11.0 alone covers runtimes that reject any list containing 11.1.
  if (FAILED(hr))
    hr = D3D11CreateDevice(adapter, type, nullptr, 0, levels + 1, 1, D3D11_SDK_VERSION, &g_d3d.device, nullptr,
                           &g_d3d.ctx);
  // The device holds its own adapter reference, so the local one can go.
  d3d_release(adapter);
  if (FAILED(hr)) {
    fprintf(stderr, "[gpu] D3D11CreateDevice falhou (0x%08lx)\n", (unsigned long)hr);
    g_d3d.device = nullptr;
    g_d3d.ctx = nullptr;
    return false;
  }
  // Dual output is on unless HM_GPU_NODUAL is set to any value.
  g_gpu_dual.store(getenv("HM_GPU_NODUAL") ? 0 : 1);
  if (!create_shaders() || !create_buffers_and_samplers()) {
    fprintf(stderr, "[gpu] falha ao criar os sombreadores\n");
    return false;
  }
  fprintf(stderr, "[gpu] Direct3D 11 em: %s\n", g_d3d.adapter);
  return d3d_swapchain_create();
}

// On each call, creates the chain the first time, resizes it when the client size has changed, and
// otherwise does nothing. A zero or negative client size returns false, so the present is skipped.
// The result is true only when a back-buffer view exists.
bool d3d_swapchain_create() {
  if (!g_d3d.window || !g_d3d.device) return false;
  RECT rc = {};
  GetClientRect(g_d3d.window, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return false;
  if (!g_d3d.swap) {
    if (!swapchain_first(w, h)) return false;
  } else if (w != g_d3d.back_w || h != g_d3d.back_h) {
    if (!swapchain_resize(w, h)) return false;
  }
  return g_d3d.back_rtv != nullptr;
}

void d3d_set_viewport(int x, int y, int w, int h) {
  D3D11_VIEWPORT vp = {(float)x, (float)y, (float)w, (float)h, 0.0f, 1.0f};
  g_d3d.ctx->RSSetViewports(1, &vp);
}

// Sets the state shared by the full-screen passes: no input layout and vs_full, so Draw(3, 0)
// reads no vertex buffer. The caller still sets the target, depth-stencil state, viewport,
// textures, samplers and pixel shader.
void d3d_full_begin() {
  full_states();
  ID3D11DeviceContext* c = g_d3d.ctx;
  c->IASetInputLayout(nullptr);
  c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  c->VSSetShader(g_d3d.vs_full, nullptr, 0);
  c->RSSetState(g_d3d.full_raster);
  c->OMSetBlendState(g_d3d.full_blend, nullptr, 0xFFFFFFFF);
  c->PSSetConstantBuffers(0, 1, &g_d3d.cb_full);
}

// Only the first four of the 24 floats carry values; the other 20 are written as zero. If Map
// fails, the previous constants stay and nothing reports it.
void d3d_full_params(float a, float b, float c, float d) {
  D3D11_MAPPED_SUBRESOURCE m = {};
  if (FAILED(g_d3d.ctx->Map(g_d3d.cb_full, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return;
  float p[24] = {a, b, c, d};
  memcpy(m.pData, p, sizeof p);
  g_d3d.ctx->Unmap(g_d3d.cb_full, 0);
}

// Works only in diag mode and never nests. It collects finished results first so their entries
// come free. If the next entry is still pending (all 64 in flight), the span goes untimed. Queries
// are created once per entry and reused; on a creation failure the partial set is released and the
// entry is tried again later.
void d3d_timing_begin() {
  if (!diag_mode() || g_d3d.timing_open || !g_d3d.ctx) return;
  harvest_timings();
  D3dTiming& t = g_d3d.timing[g_d3d.timing_next];
  if (t.state != 0) return;
  if (!t.disjoint) {
    D3D11_QUERY_DESC dj = {D3D11_QUERY_TIMESTAMP_DISJOINT, 0}, ts = {D3D11_QUERY_TIMESTAMP, 0};
    if (FAILED(g_d3d.device->CreateQuery(&dj, &t.disjoint)) || FAILED(g_d3d.device->CreateQuery(&ts, &t.begin)) ||
        FAILED(g_d3d.device->CreateQuery(&ts, &t.end))) {
      d3d_release(t.disjoint);
      d3d_release(t.begin);
      d3d_release(t.end);
      return;
    }
  }
  // The disjoint query brackets the span, while a timestamp is taken with End alone.
  g_d3d.ctx->Begin(t.disjoint);
  g_d3d.ctx->End(t.begin);
  t.state = 1;
  g_d3d.timing_open = true;
}

// Ends the open entry, taking the end timestamp inside the still-open disjoint query, and advances
// timing_next modulo 64. It does nothing when d3d_timing_begin skipped, so begin and end always
// pair.
void d3d_timing_end() {
  if (!g_d3d.timing_open) return;
  D3dTiming& t = g_d3d.timing[g_d3d.timing_next];
  g_d3d.ctx->End(t.end);
  g_d3d.ctx->End(t.disjoint);
  t.state = 2;
  g_d3d.timing_open = false;
  g_d3d.timing_next = (g_d3d.timing_next + 1) % 64;
}

// Makes sure the chain matches the window, then clears the back buffer. It draws src through
// ps_present into the planned rectangle, adds the overlay, presents and records the timings. The
// source and its size are kept for d3d_present_again.
void d3d_present_texture(ID3D11ShaderResourceView* src, int sw, int sh) {
  if (!src || !d3d_swapchain_create()) return;
  ID3D11DeviceContext* c = g_d3d.ctx;
  // present_plan gets the back-buffer size, the source size and the window's filter, aspect and
  // integer-scale settings. Its mode and k become the first two shader constants, followed by the
  // source width and height.
  const PresentPlan plan =
      present_plan(g_d3d.back_w, g_d3d.back_h, sw, sh, g_gfx.filter, g_gfx.aspect, g_gfx.integer_scale != 0);
  d3d_timing_begin();
  c->OMSetRenderTargets(1, &g_d3d.back_rtv, nullptr);
  const float black[4] = {0, 0, 0, 1};
  // Clearing the whole buffer leaves black bars outside the planned viewport.
  c->ClearRenderTargetView(g_d3d.back_rtv, black);
  d3d_full_begin();
  c->OMSetDepthStencilState(g_d3d.full_depth, 0);
  d3d_set_viewport(plan.x, plan.y, plan.w, plan.h);
  D3D11_RECT whole = {0, 0, g_d3d.back_w, g_d3d.back_h};
  c->RSSetScissorRects(1, &whole);
  d3d_full_params((float)plan.mode, plan.k, (float)sw, (float)sh);
  c->PSSetShaderResources(0, 1, &src);
  ID3D11SamplerState* samplers[2] = {g_d3d.point_clamp, g_d3d.linear_clamp};
  c->PSSetSamplers(0, 2, samplers);
  c->PSSetShader(g_d3d.ps_present, nullptr, 0);
  c->Draw(3, 0);
  if (g_d3d.overlay_on && g_d3d.overlay_srv) draw_overlay();
  // Unbinding src lets a target whose view it is be bound for output again without a still-bound
  // input on the same texture.
  ID3D11ShaderResourceView* none = nullptr;
  c->PSSetShaderResources(0, 1, &none);
  d3d_timing_end();
  if (g_d3d_test.before_present) g_d3d_test.before_present();

  const int sync = g_gfx.sync;
  UINT flags = 0;
  // Tearing is requested only with sync off, on a chain that allows it and outside exclusive mode,
  // where DXGI forbids the flag. The sync interval is 1 only when sync is 1.
  if (sync != 1 && g_d3d.tearing && !g_d3d.exclusive) flags = DXGI_PRESENT_ALLOW_TEARING;
  // The time spans the Present call itself, including any wait from vsync or the frame-latency
  // limit.
  const double t0 = qpc_now_us();
  HRESULT hr = g_d3d.swap->Present(sync == 1 ? 1 : 0, flags);
  const double us = qpc_now_us() - t0;
  if (g_d3d_test.present_result) hr = (HRESULT)g_d3d_test.present_result(hr);
  if (SUCCEEDED(hr)) {
    g_d3d.present_failures = 0;  // a later failure starts a new run of logged ones
    const int n = ++g_d3d.presents_ok;
    if (n == 1 || n == 100 || n == 1000)
      fprintf(stderr, "[d3d] Present ok (#%d, excl %d)\n", n, g_d3d.exclusive ? 1 : 0);
  } else {
    present_failed(hr, sync);
  }
  // The compare-exchange loop adds to the atomic double; on a failed exchange, total is reloaded
  // and the sum retried.
  double total = g_gpu_us_present.load();
  while (!g_gpu_us_present.compare_exchange_weak(total, total + us)) {
  }
  g_d3d.stats.present_ms += us / 1000.0;
  g_d3d.stats.present_n++;
  if (us / 1000.0 > g_d3d.stats.present_max) g_d3d.stats.present_max = us / 1000.0;
  per_second_line();
  // last_src holds no reference of its own; d3d_target_free, d3d_present_pixels and d3d_init clear
  // it before the view it names is released.
  g_d3d.last_src = src;
  g_d3d.last_w = sw;
  g_d3d.last_h = sh;
}

// Reads back buffer 0 into pixels with its size through d3d_read_texture; the local buffer
// reference is released either way.
bool d3d_back_buffer_read(std::vector<u32>* pixels, int* width, int* height) {
  if (!g_d3d.swap) return false;
  ID3D11Texture2D* back = nullptr;
  if (FAILED(g_d3d.swap->GetBuffer(0, __uuidof(ID3D11Texture2D), (void**)&back))) return false;
  bool ok = d3d_read_texture(back, pixels, width, height);
  back->Release();
  return ok;
}

namespace {

// On a new window the old chain's view is dropped, exclusive mode is left and the chain is
// released, because the chain belongs to the old window. The device is created only once; later
// calls just create or resize the chain.
bool d3d_init(void* window) {
  if (g_d3d.swap && g_d3d.window != (HWND)window) {
    // Another window: the swap chain belongs to the old one.
    g_d3d.ctx->OMSetRenderTargets(0, nullptr, nullptr);
    d3d_release(g_d3d.back_rtv);
    // DXGI requires a chain to be out of fullscreen before it is released.
    g_d3d.swap->SetFullscreenState(FALSE, nullptr);
    d3d_release(g_d3d.swap);
    g_d3d.exclusive = false;
    if (g_d3d.last_src == g_d3d.frame_srv) g_d3d.last_src = nullptr;
  }
  g_d3d.window = (HWND)window;
  return g_d3d.device ? d3d_swapchain_create() : d3d_device_create();
}

bool d3d_ready() { return g_d3d.device && g_d3d.swap; }

const char* d3d_adapter_name() { return g_d3d.adapter; }

// Releases the queue, targets, textures, caches and pass objects, then clears and flushes the
// context so its bindings no longer hold them. Exclusive mode is left before the chain, context
// and device go. g_d3d is reset to defaults except the window, so d3d_init can build everything
// again.
void d3d_shutdown() {
  g_d3d.queue.clear();
  d3d_targets_release();
  g_d3d.last_src = nullptr;
  d3d_textures_release();
  d3d_readback_release();
  d3d_draw_objects_release();
  d3d_release(g_d3d.full_blend);
  d3d_release(g_d3d.full_depth);
  d3d_release(g_d3d.full_raster);
  d3d_release(g_d3d.overlay_blend);
  d3d_release(g_d3d.overlay_srv);
  d3d_release(g_d3d.overlay_tex);
  d3d_release(g_d3d.frame_srv);
  d3d_release(g_d3d.frame_tex);
  for (ID3D11SamplerState*& s : g_d3d.draw_samplers) d3d_release(s);
  d3d_release(g_d3d.point_clamp);
  d3d_release(g_d3d.linear_clamp);
  d3d_release(g_d3d.vs_main);
  d3d_release(g_d3d.vs_full);
  d3d_release(g_d3d.ps_main);
  d3d_release(g_d3d.ps_resync);
  d3d_release(g_d3d.ps_down);
  d3d_release(g_d3d.ps_present);
  d3d_release(g_d3d.ps_overlay);
  d3d_release(g_d3d.layout);
  d3d_release(g_d3d.cb_draw);
  d3d_release(g_d3d.cb_full);
  d3d_release(g_d3d.vb);
  d3d_release(g_d3d.back_rtv);
  timings_release();
  if (g_d3d.ctx) {
    g_d3d.ctx->ClearState();
    g_d3d.ctx->Flush();
  }
  if (g_d3d.swap) g_d3d.swap->SetFullscreenState(FALSE, nullptr);
  d3d_release(g_d3d.swap);
  d3d_release(g_d3d.ctx);
  d3d_release(g_d3d.device);
  HWND window = g_d3d.window;
  g_d3d = D3dState{};
  g_d3d.window = window;
}

// Flushes queued draws, which may render into this slot, and resolves multisampling if the slot
// was drawn. It then presents the slot's single-sample color view.
void d3d_present(u32 slot) {
  D3dTarget* t = d3d_target(slot);
  if (!t) return;
  d3d_flush_timed();
  d3d_resolve_if_needed(slot);
  d3d_present_texture(t->srv, t->width, t->height);
}

// Accepts sizes from 1 to 16384. The B8G8R8X8 texture is reused while the size stays the same.
// Rows are tightly packed, so a width of 480 gives a pitch of 1920 bytes.
void d3d_present_pixels(const u32* pixels, int width, int height) {
  if (!g_d3d.device || !pixels || width <= 0 || height <= 0 || width > 16384 || height > 16384) return;
  d3d_flush_timed();
  if (!g_d3d.frame_tex || width != g_d3d.frame_w || height != g_d3d.frame_h) {
    if (g_d3d.last_src == g_d3d.frame_srv) g_d3d.last_src = nullptr;
    d3d_release(g_d3d.frame_srv);
    d3d_release(g_d3d.frame_tex);
    const D3D11_TEXTURE2D_DESC d =
        d3d_texture_desc(width, height, DXGI_FORMAT_B8G8R8X8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    if (!d3d_shader_texture(d, nullptr, &g_d3d.frame_tex, &g_d3d.frame_srv)) return;
    g_d3d.frame_w = width;
    g_d3d.frame_h = height;
  }
  g_d3d.ctx->UpdateSubresource(g_d3d.frame_tex, 0, nullptr, pixels, (UINT)width * 4, 0);
  d3d_present_texture(g_d3d.frame_srv, width, height);
}

// Redraws the last presented source with the current window settings.
void d3d_present_again() {
  if (g_d3d.device && g_d3d.last_src) d3d_present_texture(g_d3d.last_src, g_d3d.last_w, g_d3d.last_h);
}

// A null image turns the overlay off but keeps its texture. Otherwise the fixed 1920×1088 RGBA
// texture is created on first use and replaced whole. The pitch 7680 is 1920 × 4, so pixels must
// hold 1920 × 1088 values.
void d3d_overlay(const u32* pixels) {
  if (!g_d3d.device) return;
  g_d3d.overlay_on = pixels != nullptr;
  if (!pixels) return;
  if (!g_d3d.overlay_tex) {
    const D3D11_TEXTURE2D_DESC d = d3d_texture_desc(1920, 1088, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    if (!d3d_shader_texture(d, nullptr, &g_d3d.overlay_tex, &g_d3d.overlay_srv)) {
      g_d3d.overlay_on = false;
      return;
    }
  }
  g_d3d.ctx->UpdateSubresource(g_d3d.overlay_tex, 0, nullptr, pixels, 7680, 0);
}

// The environment variable is read once per process; the device check runs each call.
bool d3d_has_stencil() {
  static const bool off = getenv("HM_GPU_NOSTENCIL") != nullptr;
  return g_d3d.device && !off;
}

// exclusive becomes true only when DXGI accepts the switch. It then blocks the tearing flag in
// d3d_present_texture and enables the INVALID_CALL count in present_failed.
bool d3d_fullscreen(u8 on) {
  if (!g_d3d.swap) return false;
  HRESULT hr = g_d3d.swap->SetFullscreenState(on ? TRUE : FALSE, nullptr);
  fprintf(stderr, "[d3d] exclusive fullscreen %s: %s (0x%08lx)\n", on ? "on" : "off", FAILED(hr) ? "refused" : "ok",
          (unsigned long)hr);
  g_d3d.exclusive = on && SUCCEEDED(hr);
  return SUCCEEDED(hr);
}

// The table is positional, so entries must follow the field order of GpuOps; null entries are
// operations this back-end leaves empty.
const GpuOps kD3d11Ops = {
    "Direct3D 11",     d3d_init,          d3d_ready,         d3d_shutdown,        d3d_adapter_name,
    d3d_target_create, d3d_target_free,   d3d_target_resync, d3d_native_down,     d3d_native_fetch,
    d3d_target_read,   d3d_draw,          d3d_flush,         d3d_tex_create,      d3d_tex_free,
    d3d_present,       d3d_present_pixels, d3d_present_again, d3d_overlay,        d3d_has_stencil,
    d3d_ring_store,    d3d_ring_read,     d3d_submit,        d3d_wait_idle,       nullptr,
    nullptr,           nullptr,           nullptr,           d3d_tex_create_bc7,  d3d_wait_timeout,
    d3d_fullscreen,    nullptr,
};

// The table is there for the renderer start as soon as the program runs.
const bool kRegistered = (g_gpu_tables[GPU_D3D11] = &kD3d11Ops, true);

}  // namespace
