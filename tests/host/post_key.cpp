// A small helper that plays a player at the keyboard: it finds the game window
// of a process and posts key messages to it, the way a real key press arrives.
// Usage: post_key PID STEP...  (or the program's full Windows path in place of
// the PID, for scripts that start it under Wine) with steps esc, esc-repeat, f11, f11-repeat,
// alt-enter, wheel-up (three notches), menu-in, menu-out, move-in, close, wait,
// key=HEX / key-repeat=HEX for any other virtual key, and down=HEX / up=HEX,
// which press and release a key (or mouse button) as the player's hardware
// does, so the key state the input poll reads changes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/program_window.h"

namespace {

struct Search {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK match(HWND w, LPARAM lp) {
  Search* s = reinterpret_cast<Search*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  char cls[64] = {};
  GetClassNameA(w, cls, sizeof cls);
  if (pid == s->pid && strcmp(cls, "HallowmereVantor") == 0) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

HWND find_game_window(const char* pid_or_program) {
  char* end = nullptr;
  const DWORD pid = (DWORD)strtoul(pid_or_program, &end, 10);
  const bool by_pid = end != pid_or_program && *end == 0;
  wchar_t program[MAX_PATH] = {};
  if (!by_pid) MultiByteToWideChar(CP_ACP, 0, pid_or_program, -1, program, MAX_PATH);
  for (int i = 0; i < 500; i++) {
    Search s{pid, nullptr};
    if (by_pid)
      EnumWindows(match, reinterpret_cast<LPARAM>(&s));
    else
      s.found = find_program_window(program, L"HallowmereVantor", false);
    if (s.found) return s.found;
    Sleep(10);
  }
  return nullptr;
}

// lParam of a key-down: repeat count 1, the scan code, bit 30 for a key already down.
LPARAM key_bits(UINT vk, bool repeat) {
  LPARAM lp = 1 | (LPARAM)(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC) << 16);
  return repeat ? lp | (1 << 30) : lp;
}

void send_key(UINT vk, bool up) {
  INPUT in = {};
  if (vk == VK_LBUTTON || vk == VK_RBUTTON) {
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = vk == VK_LBUTTON ? (up ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN)
                                     : (up ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_RIGHTDOWN);
  } else {
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = (WORD)vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(1, &in, sizeof in);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HWND w = find_game_window(argv[1]);
  if (!w) {
    fprintf(stderr, "post_key: no game window\n");
    return 3;
  }
  for (int i = 2; i < argc; i++) {
    const char* step = argv[i];
    if (!strcmp(step, "esc")) PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, key_bits(VK_ESCAPE, false));
    if (!strcmp(step, "esc-repeat")) PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, key_bits(VK_ESCAPE, true));
    if (!strcmp(step, "f11")) PostMessageA(w, WM_KEYDOWN, VK_F11, key_bits(VK_F11, false));
    if (!strcmp(step, "f11-repeat")) PostMessageA(w, WM_KEYDOWN, VK_F11, key_bits(VK_F11, true));
    if (!strcmp(step, "alt-enter")) PostMessageA(w, WM_SYSKEYDOWN, VK_RETURN, key_bits(VK_RETURN, false) | (1 << 29));
    if (!strcmp(step, "wheel-up")) PostMessageA(w, WM_MOUSEWHEEL, MAKEWPARAM(0, 3 * WHEEL_DELTA), 0);
    if (!strcmp(step, "menu-in")) PostMessageA(w, WM_ENTERMENULOOP, FALSE, 0);
    if (!strcmp(step, "menu-out")) PostMessageA(w, WM_EXITMENULOOP, FALSE, 0);
    if (!strcmp(step, "move-in")) PostMessageA(w, WM_ENTERSIZEMOVE, 0, 0);
    if (!strcmp(step, "close")) PostMessageA(w, WM_CLOSE, 0, 0);
    if (!strcmp(step, "wait")) Sleep(200);
    if (!strncmp(step, "down=", 5) || !strncmp(step, "up=", 3))
      send_key((UINT)strtoul(strchr(step, '=') + 1, nullptr, 16), step[0] == 'u');
    if (!strncmp(step, "key=", 4) || !strncmp(step, "key-repeat=", 11)) {
      UINT vk = (UINT)strtoul(strchr(step, '=') + 1, nullptr, 16);
      PostMessageA(w, WM_KEYDOWN, vk, key_bits(vk, step[3] == '-'));
    }
  }
  return 0;
}
