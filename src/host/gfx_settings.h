// The graphics settings record g_gfx, the seven-row options table through which
// hotkeys, the launcher and the game's options menu show and change it, a few
// derived switches, and the placement of the picture in a window.
//
// The core here builds natively: the settings file and the machine are reached
// through g_gfx_host, which the Windows side fills (gfx_settings_win.cpp).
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

// The section `graficos` of the settings file and the machine facts the
// settings depend on. Defaults: an empty file, a 1x monitor.
struct GfxHost {
  int (*ini_read)(const char* key, int def);
  void (*ini_write)(const char* key, int value);
  void (*ini_remove)(const char* key);
  int (*monitor_scale)();
};
extern GfxHost g_gfx_host;

struct OptionRow {
  const char* name;
  const char* help;
  int32_t count;
  const char* choices[6];
  const int32_t* values;  // choice index -> stored value, or null
};
inline constexpr int kOptionRows = 7;
enum OptionRowId : int { OPT_RENDERER = 0, OPT_RESOLUTION, OPT_TEXTURES, OPT_FRAME_RATE, OPT_SYNC, OPT_FILTER,
                         OPT_ASPECT };
extern const OptionRow g_option_rows[kOptionRows];

// Fills g_gfx from the settings file and the environment (HM_RES, HM_GPU,
// HM_TEXSCALE, HM_FPS, HM_SYNC); default_renderer is the renderer of an empty file.
void gfx_settings_load(int default_renderer);
void save_gfx_settings();
void set_pending_renderer(int value);

const char* option_name(int row);
const char* option_help(int row);
int option_count(int row);
const char* option_text(int row, int i);
int option_index(int row);
void set_option(int row, int i);

// The renderer asked for through the options table (-1 none); the frame step takes it.
extern int32_t renderer_request;

// The factor of the "Monitor" choice for a screen height in pixels and the
// GPU's memory; writes the "limited" line once per process.
int monitor_scale_for(int screen_height, int memory_mb, bool integrated);
// Tests: the "limited" line may be written again.
void monitor_scale_forget();
// 1 under Wine; otherwise 2 for the supported disc, else 1.
int default_renderer_for(bool wine, const char* serial);

bool modern_menus();
bool original_textures();
// Whether the enhanced texture pack is installed (on or off).
bool enhanced_pack_installed();
int effective_texture_scale();
// Forgets the cached modern-menus and original-textures switches.
void gfx_switches_forget();

struct ImageRect {
  int x, y, w, h;
};
// Where the picture goes in a W x H area under the aspect setting.
ImageRect fit_image_rect(int area_w, int area_h);
ImageRect fit_image_rect_for(int aspect, int area_w, int area_h);

#ifdef _WIN32
// The Windows side: the settings file at ini_path(), the primary screen, DXGI.
// Wine or Proton: ntdll.dll exports wine_get_version (decided once).
bool running_under_wine();
void load_gfx_settings();
int default_renderer();
int gpu_memory_mb(bool* integrated = nullptr);
int match_monitor_scale();
#endif
