// The game window in a process of its own, for the window tests: it creates the
// window as the start-up sequence does and runs frame steps, reporting what a
// player would see. Modes: "show" reports and ends; "switch N" switches to
// renderer N as the options do, reports and ends; "keys STEP..." starts the
// post_key helper on itself and runs frames until it quits or 3 s pass (exit 7).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/gfx_settings.h"
#include "host/hotkeys.h"
#include "host/window.h"
#include "host/window_state.h"
#include "runtime/host_helpers.h"
#include "runtime/service_stubs.h"

namespace {

void run_frames(int n) {
  for (int i = 0; i < n; i++) {
    display_present();
    Sleep(10);
  }
}

void report(HWND w) {
  RECT client = {}, outer = {};
  GetClientRect(w, &client);
  GetWindowRect(w, &outer);
  char title[256] = {};
  GetWindowTextA(w, title, sizeof title);
  printf("client %ld %ld\n", client.right, client.bottom);
  printf("rect %ld %ld %ld %ld\n", outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top);
  printf("title %s\n", title);
  printf("hm_window %s\n", getenv("HM_WINDOW") && *getenv("HM_WINDOW") ? "present" : "gone");
  printf("fullscreen %d fps_overlay %d visible %d\n", g_fullscreen ? 1 : 0, g_fps_overlay ? 1 : 0,
         IsWindowVisible(w) ? 1 : 0);
  printf("renderer %d res_scale %d screen_h %d\n", g_gfx.renderer, g_gfx.res_scale, GetSystemMetrics(SM_CYSCREEN));
  fflush(stdout);
}

bool start_helper(int argc, char** argv) {
  std::wstring cmd = L"\"" + exe_dir() + L"post_key.exe\" " + std::to_wstring(GetCurrentProcessId());
  for (int i = 2; i < argc; i++) cmd += L" " + utf8_to_wide(argv[i]);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  HWND w = game_window_create();
  if (!w) return 101;
  run_frames(5);
  report(w);
  if (!strcmp(argv[1], "show")) return 0;
  if (!strcmp(argv[1], "switch") && argc > 2) {
    renderer_start_or_fallback(atoi(argv[2]));
    report(w);
    return 0;
  }
  if (!start_helper(argc, argv)) return 102;
  run_frames(300);
  printf("still running\n");
  report(w);
  return 7;
}
