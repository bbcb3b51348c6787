// The output geometry a graphics mark logs: the game window's client size and
// the display mode of the monitor that holds it.
#include <windows.h>

#include "host/marks.h"
#include "host/window.h"

MarkGeometry mark_geometry() {
  MarkGeometry g;
  HWND wnd = game_window_handle();
  RECT r;
  if (wnd && GetClientRect(wnd, &r)) {
    g.client_w = r.right - r.left;
    g.client_h = r.bottom - r.top;
  }
  DEVMODEW mode = {};
  mode.dmSize = sizeof mode;
  MONITORINFOEXW mi = {};
  mi.cbSize = sizeof mi;
  HMONITOR mon = wnd ? MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST) : nullptr;
  const bool own = mon && GetMonitorInfoW(mon, &mi) && EnumDisplaySettingsW(mi.szDevice, ENUM_CURRENT_SETTINGS, &mode);
  if (own || EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
    g.monitor_w = mode.dmPelsWidth;
    g.monitor_h = mode.dmPelsHeight;
    g.monitor_hz = mode.dmDisplayFrequency;
  }
  return g;
}
