// What the frame step needs of Windows: painting the software picture, the
// idle cursor, the monitor's refresh rate and renderer switches.
#include <windows.h>

#include "host/frame_step.h"
#include "host/pads.h"
#include "host/window.h"
#include "host/window_state.h"
#include "runtime/host_helpers.h"

namespace {

void paint() {
  HWND w = game_window_handle();
  if (!w) return;
  HDC dc = GetDC(w);
  if (!dc) return;
  window_paint(dc);
  ReleaseDC(w, dc);
}

// The cursor hides after a while without moving over the game window in front.
void cursor_tick() {
  if (!cursor_idle_due(input_cursor_moves(), g_pad_present) || input_focus_state() != 1 || !input_cursor_inside())
    return;
  SetCursor(nullptr);
  g_cursor_hidden = true;
}

int monitor_hz() {
  HMONITOR m = MonitorFromWindow(game_window_handle(), MONITOR_DEFAULTTOPRIMARY);
  MONITORINFOEXW mi = {};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(m, &mi)) return 0;
  DEVMODEW dm = {};
  dm.dmSize = sizeof dm;
  if (!EnumDisplaySettingsW(mi.szDevice, ENUM_CURRENT_SETTINGS, &dm)) return 0;
  return (int)dm.dmDisplayFrequency;
}

int phase_lock_setting() { return diag_value("phase_lock", 1); }

}  // namespace

void frame_window_install() {
  g_frame_window.paint = paint;
  g_frame_window.cursor_tick = cursor_tick;
  g_frame_window.monitor_hz = monitor_hz;
  g_frame_window.renderer_switch = renderer_start_or_fallback;
  g_frame_window.exclusive_apply = exclusive_fullscreen_apply;
  g_frame_window.phase_lock_setting = phase_lock_setting;
}

