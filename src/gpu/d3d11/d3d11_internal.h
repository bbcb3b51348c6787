// State shared by the three parts of the Direct3D 11 back-end (device and
// present, targets and draws, textures and read-back). Everything runs under
// the GPU lock.
#pragma once

#include <d3d11_1.h>
#include <dxgi1_6.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gpu/d3d11/d3d11_rules.h"
#include "gpu/gpu.h"

// One render-target slot. down_pass samples srv over width x height, and d3d_native_down divides
// by scale to reach 480 x 272. Read-backs copy color after d3d_resolve_if_needed.
struct D3dTarget {
  u8 in_use = 0, drawn = 0;
  int scale = 1, width = 0, height = 0, native_w = 0, native_h = 0, samples = 1;
  ID3D11Texture2D* color = nullptr;
  ID3D11Texture2D* depth = nullptr;
  ID3D11Texture2D* msaa = nullptr;
  ID3D11RenderTargetView* rtv = nullptr;
  ID3D11ShaderResourceView* srv = nullptr;
  ID3D11DepthStencilView* dsv = nullptr;
};

// A texture-table entry. Only the view is kept; it holds the texture alive, so releasing srv frees
// both.
struct D3dTexture {
  ID3D11ShaderResourceView* srv = nullptr;
  int width = 0, height = 0;
};

// Three queries used together for one GPU timing measurement; state tells whether the set may be
// reused.
struct D3dTiming {
  ID3D11Query* disjoint = nullptr;
  ID3D11Query* begin = nullptr;
  ID3D11Query* end = nullptr;
  u8 state = 0;  // 0 free, 1 open, 2 in flight
};

// Running sums, maxima and counts. d3d_wait_idle adds each finished wait in milliseconds, so the
// mean wait is wait_ms / wait_n.
struct D3dStats {
  double busy_ms = 0, busy_max = 0;
  int busy_n = 0;
  double wait_ms = 0, wait_max = 0;
  int wait_n = 0;
  double present_ms = 0, present_max = 0;
  int present_n = 0;
};

// The one instance, g_d3d, holds every Direct3D object and counter that the three back-end sources
// read and write.
struct D3dState {
  HWND window = nullptr;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* ctx = nullptr;
  IDXGISwapChain1* swap = nullptr;
  ID3D11RenderTargetView* back_rtv = nullptr;
  int back_w = 0, back_h = 0;
  bool tearing = false, exclusive = false;
  char adapter[128] = "?";

  ID3D11VertexShader* vs_main = nullptr;
  ID3D11VertexShader* vs_full = nullptr;
  ID3D11PixelShader* ps_main = nullptr;
  ID3D11PixelShader* ps_resync = nullptr;
  ID3D11PixelShader* ps_down = nullptr;
  ID3D11PixelShader* ps_present = nullptr;
  ID3D11PixelShader* ps_overlay = nullptr;
  ID3D11InputLayout* layout = nullptr;
  ID3D11Buffer* cb_draw = nullptr;
  ID3D11Buffer* cb_full = nullptr;
  ID3D11Buffer* vb = nullptr;
  ID3D11SamplerState* draw_samplers[8] = {};
  ID3D11SamplerState* point_clamp = nullptr;
  ID3D11SamplerState* linear_clamp = nullptr;

  ID3D11BlendState* full_blend = nullptr;
  ID3D11DepthStencilState* full_depth = nullptr;
  ID3D11RasterizerState* full_raster = nullptr;
  ID3D11BlendState* overlay_blend = nullptr;
  ID3D11Texture2D* overlay_tex = nullptr;
  ID3D11ShaderResourceView* overlay_srv = nullptr;
  bool overlay_on = false;
  ID3D11Texture2D* frame_tex = nullptr;
  ID3D11ShaderResourceView* frame_srv = nullptr;
  int frame_w = 0, frame_h = 0;
  ID3D11ShaderResourceView* last_src = nullptr;
  int last_w = 0, last_h = 0;

  D3dTiming timing[64];
  int timing_next = 0, timing_oldest = 0;
  bool timing_open = false;
  D3dStats stats;
  double stats_since_ms = 0;
  UINT dxgi_presents = 0, dxgi_refreshes = 0;
  int presents_ok = 0, present_failures = 0, excl_invalid = 0;

  // Targets and draws.
  D3dTarget targets[kGpuTargetSlots];
  DrawQueue queue;
  // State objects cached by a 64-bit key. depth_cache uses depth_key, so draws with equal depth
  // and stencil settings reuse one object.
  std::unordered_map<u64, ID3D11BlendState*> blend_cache;
  std::unordered_map<u64, ID3D11DepthStencilState*> depth_cache;
  ID3D11Texture2D* up_color = nullptr;
  ID3D11ShaderResourceView* up_color_srv = nullptr;
  ID3D11Texture2D* up_depth = nullptr;
  ID3D11ShaderResourceView* up_depth_srv = nullptr;
  ID3D11Texture2D* native_rt = nullptr;
  ID3D11RenderTargetView* native_rtv = nullptr;
  ID3D11DepthStencilState* resync_depth = nullptr;
  ID3D11RasterizerState* draw_raster = nullptr;

  // Textures, read-back, completion.
  IdTable<D3dTexture> textures;
  // Four 480 x 272 read-back slots used in turn. d3d_native_down fills staging[staging_next], sets
  // its flag and advances the index modulo 4. d3d_native_fetch maps a filled slot and clears its
  // flag.
  ID3D11Texture2D* staging[4] = {};
  u8 staging_filled[4] = {};
  int staging_next = 0;
  // The capture ring: parallel vectors of one length, each index a ring_w x ring_h texture with
  // its views and filled flag. ring_staging is the single CPU-readable copy that d3d_ring_read
  // reuses.
  std::vector<ID3D11Texture2D*> ring_tex;
  std::vector<ID3D11RenderTargetView*> ring_rtv;
  std::vector<ID3D11ShaderResourceView*> ring_srv;
  std::vector<u8> ring_filled;
  int ring_w = 0, ring_h = 0;
  ID3D11Texture2D* ring_staging = nullptr;
  // Ended by d3d_submit. done_pending stays true until d3d_wait_idle, or a d3d_wait_timeout that
  // sees completion, clears it.
  ID3D11Query* done_query = nullptr;
  bool done_pending = false;
};

extern D3dState g_d3d;

// Releases and nulls the pointer, so a second call on the same pointer does nothing.
template <typename T>
void d3d_release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Device and present (d3d11_device_win.cpp).
ID3DBlob* d3d_compile(const char* entry, const char* profile);
bool d3d_device_create();
bool d3d_swapchain_create();
void d3d_present_texture(ID3D11ShaderResourceView* src, int sw, int sh);
void d3d_full_begin();
void d3d_full_params(float a, float b, float c, float d);
void d3d_timing_begin();
void d3d_timing_end();
void d3d_set_viewport(int x, int y, int w, int h);

// Targets and draws (d3d11_draw_win.cpp).
bool d3d_init_draw(void*);
void d3d_flush_batches();
void d3d_flush_timed();
void d3d_resolve(u32 slot);
void d3d_resolve_if_needed(u32 slot);
bool d3d_native_objects();
D3dTarget* d3d_target(u32 slot);
void d3d_targets_release();
void d3d_draw_objects_release();
int d3d_target_create(int w, int h, int scale);
void d3d_target_free(u32 slot);
void d3d_target_resync(u32 slot, const u32* color, int color_row, const u16* depth, int depth_row);
void d3d_draw(const DrawState& s, const GpuVertex* v, int count);
void d3d_flush();

// Textures, read-back and completion (d3d11_tex_win.cpp).
u32 d3d_tex_create(int w, int h, const u32* pixels, u8 mipmaps);
u32 d3d_tex_create_bc7(int w, int h, int levels, const u8* data);
void d3d_tex_free(u32 id);
// Returns the staging index 0 to 3 holding a queued 480 x 272 copy, or -1. Pass that index to
// d3d_native_fetch.
int d3d_native_down(u32 slot);
bool d3d_native_fetch(int index, u32* dst);
bool d3d_target_read(u32 slot, std::vector<u32>* pixels, int* width, int* height);
bool d3d_ring_store(u32 slot, int index, int length);
bool d3d_ring_read(int index, std::vector<u32>* pixels, int* width, int* height);
void d3d_ring_release();
void d3d_submit();
double d3d_wait_idle();
double d3d_wait_timeout(double limit_ms);
void d3d_textures_release();
void d3d_readback_release();
// One level, one sample, default usage.
D3D11_TEXTURE2D_DESC d3d_texture_desc(int w, int h, DXGI_FORMAT format, UINT bind);
// A texture with a shader-resource view on it. With tex null only the view is
// kept (it holds the texture alive). On failure both stay null.
bool d3d_shader_texture(const D3D11_TEXTURE2D_DESC& d, const D3D11_SUBRESOURCE_DATA* init, ID3D11Texture2D** tex,
                        ID3D11ShaderResourceView** view);
// Copies a texture into a CPU-readable one and hands its rows out packed.
bool d3d_read_texture(ID3D11Texture2D* tex, std::vector<u32>* pixels, int* width, int* height);
