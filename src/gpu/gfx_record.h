// The graphics settings record g_gfx as the renderers and the engine read it,
// the placement of the picture in an area, and the machine and mod facts they
// depend on. The host owns the record: it loads, changes and saves it
// (host/gfx_settings.h); the layers here only read it.
#pragma once

#include <cstdint>

struct GfxSettings {
  int32_t filter = 1;  // 0 "Sharp pixels", 1 "Smoothed", 2 "Bilinear"
  int32_t aspect = 0;  // 0 "16:9" (480:272), 1 "Stretch", 2 "4:3"
  uint8_t integer_scale = 0;
  int32_t res_scale = 1;  // internal resolution factor 1..8
  int32_t renderer = 0;   // 0 software, 1 Direct3D 11, 2 Vulkan
  int32_t msaa = 1;
  int32_t tex_scale = 1;  // 1, 2 or 4
  int32_t fps_mode = 1;   // 0 30 FPS, 1 60 FPS, 2 120 FPS
  int32_t sync = 0;       // 0 Default, 1 VSync, 2 Lowest latency
  uint8_t auto_res = 0;   // res_scale follows the monitor
};

extern GfxSettings g_gfx;

// Whether the game's own textures are kept (no texture mod is on). The host
// answers it from the mods once it has set this; until then they are kept.
extern bool (*g_keep_original_textures)();
// 1 with the game's own textures, else g_gfx.tex_scale.
int effective_texture_scale();

struct ImageRect {
  int x, y, w, h;
};
// Where the picture goes in a W x H area under the aspect setting.
ImageRect fit_image_rect_for(int aspect, int area_w, int area_h);

#ifdef _WIN32
// The adapter's memory in MB as DXGI reports it (0 unknown), and whether it is
// an integrated one; asked once.
int gpu_memory_mb(bool* integrated = nullptr);
#endif
