// Loading and saving the graphics settings record g_gfx (its type lives with
// the renderers, gpu/gfx_record.h), the seven-row options table through which
// hotkeys, the launcher and the game's options menu show and change it, a few
// derived switches, and the placement of the picture in a window.
//
// The core here builds natively: the settings file and the machine are reached
// through g_gfx_host, which the Windows side fills (gfx_settings_win.cpp).
#pragma once

#include <cstdint>

#include "gpu/gfx_record.h"  // the record g_gfx, the picture placement, the adapter memory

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
// Forgets the cached modern-menus and original-textures switches.
void gfx_switches_forget();

// Where the picture goes in a W x H area under the aspect setting.
ImageRect fit_image_rect(int area_w, int area_h);

#ifdef _WIN32
// The Windows side: the settings file at ini_path(), the primary screen, DXGI.
// Wine or Proton: ntdll.dll exports wine_get_version (decided once).
bool running_under_wine();
void load_gfx_settings();
int default_renderer();
int match_monitor_scale();
#endif
