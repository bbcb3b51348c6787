// The machine behind the input poll: which window is in front, the key and
// button state, the cursor over the game window, the settings file, XInput
// loaded at run time, and the names of keys.
#include <windows.h>

#include <xinput.h>

#include <string>

#include "runtime/safe_files.h"
#include "host/bindings.h"
#include "host/gfx_settings.h"
#include "host/input.h"
#include "host/pads_win.h"
#include "host/window.h"
#include "host/window_state.h"
#include "runtime/dispatch.h"
#include "runtime/host_helpers.h"

namespace {

// Focus changes the window is not told of (another program's window giving way
// to the desktop) are noticed this many polls late at most.
constexpr u32 kFocusRecheckPolls = 30;

// What the window's messages say about keys, focus and the cursor: the poll
// asks Windows again only when a message said something changed.
struct MessageInput {
  bool keys_stale = true;
  BYTE keys[256] = {};
  int focus = -1;  // -1: ask Windows
  u32 focus_polls = 0;
  // The cursor in client coordinates: from a mouse message of this frame
  // step, else asked once per step (it may have left the window, or the
  // window moved under it, without a message to us).
  bool cursor_fresh = false;
  int cursor_x = 0, cursor_y = 0;
  u64 cursor_moves = 0;
  u64 asked_frame = ~0ull;
  bool asked_ok = false;
};
MessageInput g_msg;

int ask_foreground() {
  HWND front = GetForegroundWindow();
  HWND game = game_window_handle();
  if (front && front == game) return 1;
  if (!front) return 2;
  DWORD pid = 0;
  GetWindowThreadProcessId(front, &pid);
  return pid == GetCurrentProcessId() ? 2 : 0;
}

int foreground() {
  if (g_msg.focus < 0 || ++g_msg.focus_polls >= kFocusRecheckPolls) {
    g_msg.focus = ask_foreground();
    g_msg.focus_polls = 0;
  }
  return g_msg.focus;
}

// Mouse buttons go up outside the window without a message to it: those are
// read from the asynchronous state; keys from the state the messages built.
bool key_down(int vk) {
  if (vk <= kVkX2) return (GetAsyncKeyState(vk) & 0x8000) != 0;
  if (g_msg.keys_stale) {
    g_msg.keys_stale = !GetKeyboardState(g_msg.keys);
  }
  return vk < 256 && (g_msg.keys[vk] & 0x80) != 0;
}

bool client_size(HWND game, int* width, int* height) {
  RECT rc;
  if (!GetClientRect(game, &rc)) return false;
  *width = rc.right - rc.left;
  *height = rc.bottom - rc.top;
  return true;
}

bool cursor_position(HWND game, int* x, int* y) {
  if (g_msg.asked_frame != g_frame) {
    g_msg.asked_frame = g_frame;
    if (g_msg.cursor_fresh) {
      g_msg.cursor_fresh = false;
      g_msg.asked_ok = true;
    } else {
      POINT p = {};
      g_msg.asked_ok = GetCursorPos(&p) && ScreenToClient(game, &p);
      g_msg.cursor_x = p.x;
      g_msg.cursor_y = p.y;
    }
  }
  *x = g_msg.cursor_x;
  *y = g_msg.cursor_y;
  return g_msg.asked_ok;
}

bool cursor_in_client(int* x, int* y, int* width, int* height) {
  HWND game = game_window_handle();
  if (!game || !client_size(game, width, height) || !cursor_position(game, x, y)) return false;
  return *x >= 0 && *y >= 0 && *x < *width && *y < *height;
}

bool is_client_mouse_message(UINT m) {
  return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST && m != WM_MOUSEWHEEL && m != WM_MOUSEHWHEEL;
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

void input_note_message(const MSG& msg) {
  const UINT m = msg.message;
  if (m >= WM_KEYFIRST && m <= WM_KEYLAST) {
    g_msg.keys_stale = true;
  } else if (is_client_mouse_message(m)) {
    // The render child lies over the whole client area: its coordinates are the game window's.
    const int x = (short)LOWORD(msg.lParam), y = (short)HIWORD(msg.lParam);
    if (x != g_msg.cursor_x || y != g_msg.cursor_y) g_msg.cursor_moves++;
    g_msg.cursor_fresh = true;
    g_msg.cursor_x = x;
    g_msg.cursor_y = y;
  }
}

void input_note_focus_change() {
  g_msg.focus = -1;
  g_msg.keys_stale = true;
}

void input_note_modal_loop_end() { g_msg.keys_stale = true; }

int input_focus_state() { return foreground(); }

unsigned long long input_cursor_moves() { return g_msg.cursor_moves; }

bool input_cursor_inside() {
  int x, y, w, h;
  return cursor_in_client(&x, &y, &w, &h);
}

std::wstring key_label(u32 vk) {
  if (vk == 0) return L"Unbound";
  LONG scan = (LONG)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  const bool extended = (vk >= 0x21 && vk <= 0x28) || vk == 0x2D || vk == 0x2E;
  LONG param = (scan << 16) | (extended ? 1L << 24 : 0);
  wchar_t name[64] = {};
  if (GetKeyNameTextW(param, name, 64) > 0) return name;
  return L"Key " + std::to_wstring(vk);
}
