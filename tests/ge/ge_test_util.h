// Shared set-up of the graphics-engine tests: clean guest memory and GE state.
#pragma once

#include <cstring>
#include <string>

#include "ge/ge_prim.h"
#include "launcher/overlay_state.h"
#include "ge/ge_state.h"
#include "ge/gpu_targets.h"
#include "host/gfx_settings.h"
#include "host/input.h"
#include "interp/interp_state.h"
#include "host/menu_mouse.h"
#include "host/window_state.h"
#include "support/fake_gpu.h"
#include "raster/raster_shared.h"
#include "support/ge_list_builder.h"
#include "support/guest_memory_fixture.h"

inline constexpr u32 kListAt = 0x08100000;
inline constexpr u32 kSubAt = 0x08180000;
inline constexpr u32 kVertsAt = 0x08200000;
inline constexpr u32 kFb = 0x04000000;
inline constexpr u32 kZbuf = 0x04110000;

inline void ge_test_reset() {
  test_guest_memory_clear();
  g_ge_state = GeState{};
  g_ge_lists.clear();
  g_ge_callbacks.clear();
  g_ge_next_list_id = 1;
  g_ge_next_cb_id = 0;
  g_ge_done.clear();
  g_ge_deferred.clear();
  g_ge_depth = 0;
  g_prim_count = 0;
  g_prims_at_submit = 0;
  interp_test_reset();
  g_gfx.fps_mode = 0;  // interpolation off unless a test turns it on
  overlay_state_reset();
  fake_gpu_install();
  g_displayed_fb = DisplayedFb{};
  gpu_on = false;
  g_shown_fbs.clear();
  ctl_nodraw = false;
  g_submit_reason = 'O';
  menu_mouse_forget();
  input_forget();
  g_input_host.ini_text = [](const char*, const char*, std::string*) { return false; };
}

// The menu mouse on, as `mouse_nos_menus` = 1 asks.
inline void menu_mouse_on() {
  input_forget();
  g_input_host.ini_text = [](const char*, const char* key, std::string* v) {
    if (strcmp(key, "mouse_nos_menus") != 0) return false;
    v->assign(1, '1');  // GCC 12 warns wrongly about assigning a literal here
    return true;
  };
}
