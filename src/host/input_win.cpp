// The machine behind the input poll: which window is in front, the key and
// button state, the cursor over the game window, the settings file, XInput
// loaded at run time, and the names of keys.
#include <windows.h>

#include <xinput.h>

#include <string>

#include "extensions/mods_fs.h"
#include "host/bindings.h"
#include "host/gfx_settings.h"
#include "host/input.h"
#include "host/pads_win.h"
#include "host/window.h"
#include "runtime/dispatch.h"
#include "runtime/host_helpers.h"

namespace {

int foreground() {
  HWND front = GetForegroundWindow();
  HWND game = game_window_handle();
  if (front && front == game) return 1;
  if (!front) return 2;
  DWORD pid = 0;
  GetWindowThreadProcessId(front, &pid);
  return pid == GetCurrentProcessId() ? 2 : 0;
}

bool key_down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

bool cursor_in_client(int* x, int* y, int* width, int* height) {
  HWND game = game_window_handle();
  POINT p;
  RECT rc;
  if (!game || !GetCursorPos(&p) || !ScreenToClient(game, &p) || !GetClientRect(game, &rc)) return false;
  if (p.x < rc.left || p.y < rc.top || p.x >= rc.right || p.y >= rc.bottom) return false;
  *x = p.x;
  *y = p.y;
  *width = rc.right - rc.left;
  *height = rc.bottom - rc.top;
  return true;
}

bool ini_text(const char* section, const char* key, std::string* value) {
  wchar_t buf[64];
  const wchar_t kMissing[] = L"\x01";
  GetPrivateProfileStringW(utf8_to_wide(section).c_str(), utf8_to_wide(key).c_str(), kMissing, buf, 64,
                           ini_path().c_str());
  if (wcscmp(buf, kMissing) == 0) return false;
  *value = wide_to_utf8(buf);
  return true;
}

bool ini_write(const char* section, const char* key, const std::string& value) {
  return fs_ini_write(ini_path(), utf8_to_wide(section).c_str(), utf8_to_wide(key).c_str(),
                      utf8_to_wide(value).c_str());
}

using XInputGetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);

// The first library that loads and exports XInputGetState, for the whole run.
XInputGetStateFn xinput_library() {
  static XInputGetStateFn fn = [] {
    for (const wchar_t* name : {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"})
      if (HMODULE m = LoadLibraryW(name))
        if (auto f = reinterpret_cast<XInputGetStateFn>(reinterpret_cast<void*>(GetProcAddress(m, "XInputGetState"))))
          return f;
    return XInputGetStateFn(nullptr);
  }();
  return fn;
}

bool xinput_state(u32 index, XPadState* out) {
  XInputGetStateFn get = xinput_library();
  XINPUT_STATE s = {};
  if (!get || get(index, &s) != ERROR_SUCCESS) return false;
  const XINPUT_GAMEPAD& g = s.Gamepad;
  *out = {g.wButtons, g.bLeftTrigger, g.bRightTrigger, g.sThumbLX, g.sThumbLY, g.sThumbRX, g.sThumbRY};
  return true;
}

DinputSnapshot dinput_snapshot() { return async_controllers(game_window_handle()); }

void use_windows_input() {
  g_input_host = {running_under_wine, foreground, key_down, cursor_in_client, ini_text, ini_write, xinput_state, dinput_snapshot};
}
HM_STARTUP(use_windows_input);

}  // namespace

std::wstring key_label(u32 vk) {
  if (vk == 0) return L"Unbound";
  LONG scan = (LONG)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  const bool extended = (vk >= 0x21 && vk <= 0x28) || vk == 0x2D || vk == 0x2E;
  LONG param = (scan << 16) | (extended ? 1L << 24 : 0);
  wchar_t name[64] = {};
  if (GetKeyNameTextW(param, name, 64) > 0) return name;
  return L"Key " + std::to_wstring(vk);
}
