// What the frame step needs of Windows: painting the software picture, the
// idle cursor, the monitor's refresh rate, renderer switches, and a
// high-resolution timer for the pacing waits.
#include <windows.h>

#include "host/frame_step.h"
#include "host/ritmo.h"
#include "host/window.h"
#include "host/window_state.h"
#include "runtime/host_helpers.h"
#include "runtime/service_stubs.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

constexpr ULONGLONG kCursorIdleMs = 5000, kCursorIdlePadMs = 3000;
constexpr DWORD kTimerWaitMaxMs = 50;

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

HANDLE g_timer = nullptr;

void timer_sleep(double ms) {
  if (!g_timer) {
    Sleep((DWORD)ms);
    return;
  }
  LARGE_INTEGER due;
  due.QuadPart = -(LONGLONG)(ms * 10000);
  if (SetWaitableTimer(g_timer, &due, 0, nullptr, nullptr, FALSE))
    WaitForSingleObject(g_timer, kTimerWaitMaxMs);
  else
    Sleep((DWORD)ms);
}

void spin() { YieldProcessor(); }

}  // namespace

void frame_window_install() {
  g_frame_window.paint = paint;
  g_frame_window.cursor_tick = cursor_tick;
  g_frame_window.monitor_hz = monitor_hz;
  g_frame_window.renderer_switch = renderer_start_or_fallback;
  g_frame_window.exclusive_apply = exclusive_fullscreen_apply;
  g_frame_window.phase_lock_setting = phase_lock_setting;
}

void ritmo_install_timer() {
  g_timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  timeBeginPeriod(1);
  g_ritmo_host.sleep_ms = timer_sleep;
  g_ritmo_host.spin = spin;
}
