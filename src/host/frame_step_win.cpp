// What the frame step needs of Windows: painting the software picture, the
// idle cursor, the monitor's refresh rate and renderer switches.
#include <windows.h>

#include "host/frame_step.h"
#include "host/window.h"
#include "host/window_state.h"
#include "runtime/host_helpers.h"
#include "runtime/service_stubs.h"

namespace {

constexpr ULONGLONG kCursorIdleMs = 5000, kCursorIdlePadMs = 3000;

void paint() {
  HWND w = game_window_handle();
  if (!w) return;
  HDC dc = GetDC(w);
  if (!dc) return;
  window_paint(dc);
  ReleaseDC(w, dc);
}

struct Cursor {
  bool started = false;
  POINT last = {};
  ULONGLONG moved = 0;
};
Cursor g_cursor;

bool inside_client(HWND w, POINT p) {
  RECT rc;
  if (!GetClientRect(w, &rc)) return false;
  ScreenToClient(w, &p);
  return PtInRect(&rc, p) != 0;
}

void cursor_tick() {
  POINT p;
  if (!GetCursorPos(&p)) return;
  const ULONGLONG now = GetTickCount64();
  if (!g_cursor.started || p.x != g_cursor.last.x || p.y != g_cursor.last.y) {
    g_cursor = Cursor{true, p, now};
    g_cursor_hidden = false;
    return;
  }
  HWND w = game_window_handle();
  const ULONGLONG idle = g_pad_present ? kCursorIdlePadMs : kCursorIdleMs;
  if (g_cursor_hidden || now - g_cursor.moved < idle || GetForegroundWindow() != w || !inside_client(w, p)) return;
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

