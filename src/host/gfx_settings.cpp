/*
 * Loads the graphics record g_gfx from the settings section through the g_gfx_host hooks and the
 * HM_ environment variables, saves it back, and serves the seven option rows by index.
 * gfx_settings_load parses twice, once with the environment and once without, so that
 * save_gfx_settings can write the file's own value for any field an override set. Choosing such a
 * field through set_option clears that mark, and from then on the chosen value is saved. The
 * modern-menus and original-textures switches are computed on first use and cached until
 * gfx_switches_forget.
 */
#include "host/gfx_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ge/gpu_stats.h"
#include "host/top_layer_hooks.h"
#include "raster/raster_shared.h"
#include "runtime/dispatch.h"
#include "textures/hdfont.h"
#include "textures/tex_service.h"

// set_option stores a renderer choice only here, not in g_gfx.renderer, so option_index keeps
// showing the running renderer until it is changed elsewhere.
int32_t renderer_request = -1;

namespace {

int read_default(const char*, int def) { return def; }
void write_nothing(const char*, int) {}
void remove_nothing(const char*) {}
int monitor_1x() { return 1; }

}  // namespace

GfxHost g_gfx_host = {read_default, write_nothing, remove_nothing, monitor_1x};

namespace {

bool g_limited_logged = false;  // the "limited" line, once per process

// The stored resolution for each Resolution choice, in the row's text order; 0 is the Monitor
// choice, stored as auto_res rather than as a factor.
constexpr int32_t kResolutionValues[6] = {1, 3, 4, 6, 8, 0};

// -1 means not computed yet; modern_menus and original_textures fill these on first call and
// gfx_switches_forget sets them back.
int g_modern_menus = -1;
int g_original_textures = -1;
// When 0 or above, save_gfx_settings writes this in place of g_gfx.renderer, unless HM_GPU still
// marks the renderer.
int g_pending_renderer = -1;

// The fields an environment override set at load, with the values the file
// alone gave: a test switch must not rewrite the player's settings on save.
struct EnvOrigin {
  bool res = false, renderer = false, fps = false, sync = false;
  GfxSettings file;
};
EnvOrigin g_env_origin;

// One unsigned compare covers both bounds: a negative v wraps to a huge value, so in_range(-1, 3)
// is false.
bool in_range(int32_t v, uint32_t count) { return (uint32_t)v < count; }

// Maps the stored factors 2, 5 and 7, which have no Resolution choice, to the next listed one (3,
// 6, 8); other values pass through and are range-checked below.
int legacy_resolution(int v) { return v == 2 ? 3 : v == 5 ? 6 : v == 7 ? 8 : v; }

// One load pass; env == nullptr reads the file alone.
GfxSettings parse_settings(int default_renderer, const char* (*env)(const char*), int* monitor_scale_cache) {
  GfxSettings s;
  s.filter = g_gfx_host.ini_read("filtro", 1);
  s.aspect = g_gfx_host.ini_read("proporcao", 0);
  int res = g_gfx_host.ini_read("resolucao", 0);
  // A stored resolution of 0 or below means the Monitor choice.
  s.auto_res = res <= 0;
  if (s.auto_res) {
    // Both load passes share this cache, so the host's monitor scale is asked at most once per
    // load and both passes see the same factor.
    if (*monitor_scale_cache < 0) *monitor_scale_cache = g_gfx_host.monitor_scale();
    s.res_scale = *monitor_scale_cache;
  } else {
    s.res_scale = legacy_resolution(res);
  }
  // HM_RES wins even over an auto setting and turns auto off; it skips legacy_resolution, so 2, 5
  // or 7 stay as given, and a non-number gives 0, which the check below turns into 1.
  if (const char* v = env("HM_RES")) {
    s.res_scale = atoi(v);
    s.auto_res = 0;
  }
  s.renderer = g_gfx_host.ini_read("renderizador", default_renderer);
  if (const char* v = env("HM_GPU")) s.renderer = atoi(v);
  // A bad renderer falls back to 0, the Software row; res_scale must lie in 1..8, so 0 or 9 become
  // 1.
  if (!in_range(s.renderer, 3)) s.renderer = 0;
  if (!in_range(s.res_scale - 1, 8)) s.res_scale = 1;
  s.msaa = 1;
  // HM_TEXSCALE exists only in the environment and is never saved; any value but 2 or 4 gives 1.
  const char* tex = env("HM_TEXSCALE");
  int t = tex ? atoi(tex) : 1;
  s.tex_scale = (t == 2 || t == 4) ? t : 1;
  s.fps_mode = g_gfx_host.ini_read("fps60", 1);
  if (const char* v = env("HM_FPS")) {
    int fps = atoi(v);
    // HM_FPS is a rate, not a mode: 120 or more gives 2, 60 to 119 gives 1, lower gives 0, e.g. 90
    // gives 1. The stored mode is range-checked only when no override is set.
    s.fps_mode = fps >= 120 ? 2 : fps >= 60 ? 1 : 0;
  } else if (!in_range(s.fps_mode, 3)) {
    s.fps_mode = 1;
  }
  s.sync = g_gfx_host.ini_read("sincronizacao", 0);
  if (const char* v = env("HM_SYNC")) s.sync = atoi(v);
  if (!in_range(s.sync, 3)) s.sync = 0;
  if (!in_range(s.filter, 3)) s.filter = 1;
  if (!in_range(s.aspect, 3)) s.aspect = 0;
  return s;
}

const char* no_env(const char*) { return nullptr; }
const char* process_env(const char* name) { return getenv(name); }

}  // namespace

// g_gfx receives the effective values and g_env_origin.file the file alone. Each origin flag
// records only that the variable exists, so even an empty HM_RES counts as an override.
void gfx_settings_load(int default_renderer) {
  int monitor = -1;
  g_gfx = parse_settings(default_renderer, process_env, &monitor);
  g_env_origin.file = parse_settings(default_renderer, no_env, &monitor);
  g_env_origin.res = getenv("HM_RES") != nullptr;
  g_env_origin.renderer = getenv("HM_GPU") != nullptr;
  g_env_origin.fps = getenv("HM_FPS") != nullptr;
  g_env_origin.sync = getenv("HM_SYNC") != nullptr;
  // The -1 default tells an absent key from a stored one, so any stored msaa key is deleted; msaa
  // itself is always 1 after parsing.
  if (g_gfx_host.ini_read("msaa", -1) != -1) g_gfx_host.ini_remove("msaa");
}

// Filter and aspect have no override and always come from g_gfx. For the other fields a
// still-marked override writes the file's own value back, so a test switch never persists. The
// renderer prefers the file value under HM_GPU, then a pending renderer, then g_gfx.renderer. Auto
// resolution is written as 0.
void save_gfx_settings() {
  const GfxSettings& f = g_env_origin.file;
  const GfxSettings& res = g_env_origin.res ? f : g_gfx;
  int renderer = g_env_origin.renderer ? f.renderer : g_pending_renderer >= 0 ? g_pending_renderer : g_gfx.renderer;
  g_gfx_host.ini_write("filtro", g_gfx.filter);
  g_gfx_host.ini_write("proporcao", g_gfx.aspect);
  g_gfx_host.ini_write("resolucao", res.auto_res ? 0 : res.res_scale);
  g_gfx_host.ini_write("renderizador", renderer);
  g_gfx_host.ini_write("fps60", g_env_origin.fps ? f.fps_mode : g_gfx.fps_mode);
  g_gfx_host.ini_write("sincronizacao", g_env_origin.sync ? f.sync : g_gfx.sync);
}

void set_pending_renderer(int value) { g_pending_renderer = value; }

// Row order must match OptionRowId. Rows with null values store the choice index itself; only
// Resolution maps through kResolutionValues.
const OptionRow g_option_rows[kOptionRows] = {
    {"Renderer", "Software uses the CPU. Direct3D 11 and Vulkan use the GPU.", 3,
     {"Software", "Direct3D 11", "Vulkan"}, nullptr},
    {"Resolution", "Screen resolution, as in any PC game. 2560x1440 and 3840x2160 need the GPU.", 6,
     {"480x272", "1280x720", "1920x1080", "2560x1440", "3840x2160", "Monitor"}, kResolutionValues},
    {"Textures", "Original is the plain PSP look. Enhanced is the AI upscaled package.", 2, {"Original", "Enhanced"},
     nullptr},
    {"Frame rate", "60 and 120 FPS are interpolated from the original 30 (GPU). 120 needs a 120 Hz monitor.", 3,
     {"30 FPS", "60 FPS", "120 FPS"}, nullptr},
    {"Synchronization", "Default avoids tearing. VSync waits for the monitor.", 3,
     {"Default", "VSync", "Lowest latency"}, nullptr},
    {"Filter", "How the 480 x 272 image is scaled to the window.", 3, {"Sharp pixels", "Smoothed", "Bilinear"},
     nullptr},
    {"Aspect ratio", "Proportion of the image: original 16:9, stretched or 4:3.", 3, {"16:9", "Stretch", "4:3"},
     nullptr},
};

namespace {

bool valid_row(int row) { return in_range(row, kOptionRows); }

// A folder absent from g_mod_switches counts as off.
bool mod_on(const char* folder) {
  int i = g_mod_switches.index(folder);
  return i >= 0 && g_mod_switches.is_enabled(i);
}

// The stored value behind a row (rows 0 and 3 to 6).
int32_t* row_field(int row) {
  switch (row) {
    case OPT_RENDERER: return &g_gfx.renderer;
    case OPT_FRAME_RATE: return &g_gfx.fps_mode;
    case OPT_SYNC: return &g_gfx.sync;
    case OPT_FILTER: return &g_gfx.filter;
    case OPT_ASPECT: return &g_gfx.aspect;
    default: return nullptr;
  }
}

// Choice 1 turns EnhancedTextures on and choice 0 turns it off; TexturasPC is always turned off.
// The font, pack and texture caches are then cleared and the cached switches forgotten, so
// original_textures is computed again.
void switch_textures(int i) {
  int enhanced = g_mod_switches.index("EnhancedTextures");
  int legacy = g_mod_switches.index("TexturasPC");
  if (enhanced >= 0) g_mod_switches.set_enabled(enhanced, i == 1);
  if (legacy >= 0) g_mod_switches.set_enabled(legacy, false);
  hdfont_clear();
  tex_pack_switched();
  tex_caches_clear();
  gfx_switches_forget();
}

}  // namespace

// Out-of-range rows give an empty text or a count of 0.
const char* option_name(int row) { return valid_row(row) ? g_option_rows[row].name : ""; }
const char* option_help(int row) { return valid_row(row) ? g_option_rows[row].help : ""; }
int option_count(int row) { return valid_row(row) ? g_option_rows[row].count : 0; }

const char* option_text(int row, int i) {
  if (!valid_row(row) || !in_range(i, (uint32_t)g_option_rows[row].count)) return "";
  return g_option_rows[row].choices[i];
}

// Textures is read from the mod switch, not from g_gfx. Resolution reports 0 under auto, which
// finds the Monitor choice, and otherwise looks its factor up, e.g. res_scale 6 gives choice 3. A
// value with no entry, or out of range on an index row, shows choice 0.
int option_index(int row) {
  if (!valid_row(row)) return 0;
  if (row == OPT_TEXTURES) return mod_on("EnhancedTextures") ? 1 : 0;
  const OptionRow& r = g_option_rows[row];
  int32_t v = row == OPT_RESOLUTION ? (g_gfx.auto_res ? 0 : g_gfx.res_scale) : *row_field(row);
  if (r.values) {
    for (int i = 0; i < r.count; i++)
      if (r.values[i] == v) return i;
    return 0;
  }
  return in_range(v, (uint32_t)r.count) ? v : 0;
}

void set_option(int row, int i) {
  // A choice equal to the one shown is ignored, so repeating a choice writes nothing.
  if (i < 0 || !valid_row(row) || i >= g_option_rows[row].count || i == option_index(row)) return;
  const OptionRow& r = g_option_rows[row];
  int32_t v = r.values ? r.values[i] : i;
  switch (row) {
    case OPT_RENDERER:
      renderer_request = v;
      g_env_origin.renderer = false;
      return;
    // The Monitor choice marks auto and asks the host for the current factor; res_set_scale
    // applies the scale before it is saved.
    case OPT_RESOLUTION:
      g_gfx.auto_res = v == 0;
      if (v == 0) v = g_gfx_host.monitor_scale();
      g_gfx.res_scale = v;
      g_env_origin.res = false;
      res_set_scale(v);
      save_gfx_settings();
      return;
    // Textures are kept in the mod switches, not the settings file, so nothing is saved here.
    case OPT_TEXTURES:
      switch_textures(i);
      return;
    default:
      *row_field(row) = v;
      if (row == OPT_FRAME_RATE) g_env_origin.fps = false;
      if (row == OPT_SYNC) g_env_origin.sync = false;
      save_gfx_settings();
  }
}

void monitor_scale_forget() { g_limited_logged = false; }

// Picks the smallest factor whose 272-line picture covers the screen height less 8, else 8: for
// 1080, h is 1072, 816 is too small and 1088 fits, so the factor is 4. Unknown memory (0 or less)
// gives no cap; integrated or under 2048 MB caps at 3, up to 4095 MB at 4, otherwise 8.
int monitor_scale_for(int screen_height, int memory_mb, bool integrated) {
  static const int kFactors[] = {1, 2, 3, 4, 6, 8};
  int h = screen_height - 8;
  int factor = 8;
  for (int f : kFactors)
    if (272 * f >= h) {
      factor = f;
      break;
    }
  int cap = memory_mb <= 0 ? 8 : (integrated || memory_mb < 2048) ? 3 : memory_mb <= 4095 ? 4 : 8;
  if (cap >= factor) return factor;
  if (!g_limited_logged) {
    g_limited_logged = true;
    fprintf(stderr, "[gfx] Match monitor limited to %dx for this GPU (%d MB video memory%s)\n", cap, memory_mb,
            integrated ? ", integrated" : "");
  }
  return cap;
}

int default_renderer_for(bool wine, const char* serial) {
  if (wine) return 1;
  return serial && strcmp(serial, "QXEZ-72940") == 0 ? 2 : 1;
}

// A non-empty HM_MODERN_MENUS decides by its integer, a non-number giving 0 (off); otherwise
// g_mod_switches.enabled_have_file decides.
bool modern_menus() {
  if (g_modern_menus < 0) {
    const char* v = getenv("HM_MODERN_MENUS");
    g_modern_menus = (v && *v) ? atoi(v) != 0 : g_mod_switches.enabled_have_file("menu_estilo_pc.txt");
  }
  return g_modern_menus != 0;
}

bool original_textures() {
  // True only when neither texture folder is on.
  if (g_original_textures < 0) g_original_textures = !(mod_on("EnhancedTextures") || mod_on("TexturasPC"));
  return g_original_textures != 0;
}

bool enhanced_pack_installed() { return g_mod_switches.index("EnhancedTextures") >= 0; }

void gfx_switches_forget() {
  g_modern_menus = -1;
  g_original_textures = -1;
}

ImageRect fit_image_rect(int area_w, int area_h) { return fit_image_rect_for(g_gfx.aspect, area_w, area_h); }

// The renderers and the engine ask whether texture mods are on through the record's hook.
static void answer_texture_mods() { g_keep_original_textures = original_textures; }
HM_STARTUP(answer_texture_mods);
