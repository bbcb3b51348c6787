// The game window in a process of its own, for the window tests: it creates the
// window as the start-up sequence does and runs frame steps, reporting what a
// player would see. Modes: "show" reports and ends; "switch N" switches to
// renderer N as the options do, reports and ends; "keys STEP..." starts the
// post_key helper on itself and runs frames until it quits or the helper's keys
// have all been handled (exit 7); "cursor" leaves the cursor still over the
// window until it hides, then moves it and reports whether it shows again,
// and whether it stays shown while another window is in front; "edges" reports
// where the cursor counts as inside the client area, a wheel turn included;
// "resize W H" gives the window that outer size and reports; "inline STEP..."
// opens an inline text entry, then runs the keys as "keys" does; "release-in
// move|menu" holds Right, releases it unseen inside a size/move or menu loop
// and reports the button word and the swallow before, after and on a new press.
// A first argument "fake=K" (or "fake=K-refuse", "fake=K-fail") puts a fake
// back-end in the table of renderer K, whose exclusive fullscreen works (or is
// refused; or which cannot start at all).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/frame_step.h"
#include "host/gfx_settings.h"
#include "host/hotkeys.h"
#include "host/input.h"
#include "host/marks.h"
#include "host/pulse.h"
#include "host/ritmo.h"
#include "host/text_input.h"
#include "host/window.h"
#include "host/window_state.h"
#include "runtime/host_helpers.h"
#include "support/child_process_win.h"
#include "support/fake_gpu.h"

namespace {

void run_frames(int n, DWORD ms_apart = 10) {
  for (int i = 0; i < n; i++) {
    display_present();
    Sleep(ms_apart);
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
  printf("exclusive %d main_swap %d child %d\n", g_exclusive_active ? 1 : 0, g_main_window_swap ? 1 : 0,
         render_window_handle() ? 1 : 0);
  printf("modal %d swallow %d wheel %d\n", g_modal_depth.load(), g_swallow_keys ? 1 : 0, g_wheel_notches);
  printf("buttons %X analog %d\n", g_buttons, g_analog_y);
  const MarkGeometry mark = mark_geometry();
  printf("mark_client %ld %ld\n", mark.client_w, mark.client_h);
  printf("mark_monitor %lu %lu %lu\n", mark.monitor_w, mark.monitor_h, mark.monitor_hz);
  printf("pacing_monitor_hz %d\n", ritmo_monitor_hz());
  RECT render = {};
  if (HWND child = render_window_handle()) GetClientRect(child, &render);
  printf("render_client %ld %ld\n", render.right, render.bottom);
  std::u16string text, prompt;
  bool caret = false;
  int max_len = 0;
  text_input_inline_state(&text, &caret, &prompt, &max_len);
  printf("text_entry %d %s\n", text_input_typing() ? 1 : 0, std::string(text.begin(), text.end()).c_str());
  fflush(stdout);
}

// "fake=K[-refuse|-fail]": the fake back-end as renderer K.
void install_fake(const char* arg) {
  int kind = atoi(arg + 5);
  g_fake_gpu = FakeGpu{};
  g_fake_gpu.fullscreen_answer = strstr(arg, "-refuse") == nullptr;
  g_fake_gpu.init_ok = strstr(arg, "-fail") == nullptr;
  if (kind == 1 || kind == 2) g_gpu_tables[kind] = &kFakeGpuFull;
}

// Frames 10 ms apart until the cursor is hidden (at most about 30 s); whether it is.
bool frames_until_cursor_hidden() {
  for (int i = 0; i < 3000 && !g_cursor_hidden; i++) run_frames(1);
  return g_cursor_hidden;
}

// The cursor kept still over the window's middle until it hides, then moved.
void cursor_idle_and_move(HWND w) {
  RECT client = {};
  GetClientRect(w, &client);
  POINT mid = {client.right / 2, client.bottom / 2};
  SetForegroundWindow(w);
  POINT screen = mid;
  ClientToScreen(w, &screen);
  SetCursorPos(screen.x, screen.y);
  PostMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(mid.x, mid.y));
  run_frames(2);
  printf("hidden_after_idle %d\n", frames_until_cursor_hidden() ? 1 : 0);
  PostMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(mid.x + 9, mid.y + 4));
  run_frames(3);
  printf("hidden_after_move %d\n", g_cursor_hidden ? 1 : 0);
  printf("hidden_again %d\n", frames_until_cursor_hidden() ? 1 : 0);
  // Another window in front: the cursor still over the game stays shown,
  // however long it is still.
  HWND other = CreateWindowExW(0, L"STATIC", L"outra", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 160, 90, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(other);
  PostMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(mid.x - 7, mid.y + 3));
  run_frames(3);
  printf("hidden_after_move_behind %d\n", g_cursor_hidden ? 1 : 0);
  const ULONGLONG until = GetTickCount64() + 7000;  // longer than the idle spell
  while (GetTickCount64() < until) run_frames(1);
  printf("other_in_front %d\n", GetForegroundWindow() == other ? 1 : 0);
  printf("hidden_behind %d\n", g_cursor_hidden ? 1 : 0);
  fflush(stdout);
}

// The cursor as mouse messages report it, at the client area's corners and
// one pixel past each edge: whether the input poll counts it as inside.
void cursor_edges(HWND w) {
  RECT client = {};
  GetClientRect(w, &client);
  const LONG r = client.right - 1, b = client.bottom - 1;
  const struct {
    const char* name;
    POINT at;
  } points[] = {{"top-left", {0, 0}},        {"bottom-right", {r, b}},  {"past-right", {r + 1, 0}},
                {"past-bottom", {0, b + 1}}, {"past-left", {-1, b}},    {"past-top", {r, -1}}};
  for (const auto& p : points) {
    MSG m = {};
    m.hwnd = w;
    m.message = WM_MOUSEMOVE;
    m.lParam = MAKELPARAM(p.at.x, p.at.y);
    input_note_message(m);
    g_frame++;  // the poll asks once a frame
    printf("inside %s %d\n", p.name, input_cursor_inside() ? 1 : 0);
  }
  // A wheel message carries screen coordinates, not the client's: the cursor
  // stays where it is, and a turn of the wheel is not a move.
  POINT mid = {client.right / 2, client.bottom / 2};
  ClientToScreen(w, &mid);
  SetCursorPos(mid.x, mid.y);
  g_frame++;
  const unsigned long long moves = input_cursor_moves();
  const bool before = input_cursor_inside();
  MSG wheel = {};
  wheel.hwnd = w;
  wheel.message = WM_MOUSEWHEEL;
  wheel.wParam = MAKEWPARAM(0, WHEEL_DELTA);
  wheel.lParam = MAKELPARAM(client.right + 40, client.bottom + 40);
  input_note_message(wheel);
  g_frame++;
  printf("inside wheel %d%d moves %llu\n", before ? 1 : 0, input_cursor_inside() ? 1 : 0,
         input_cursor_moves() - moves);
  fflush(stdout);
}

// Right in this thread's key state; only a key message tells the poll to read it again.
void set_right_held(bool held) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_RIGHT] = held ? 0x80 : 0;
  SetKeyboardState(keys);
}

void press_right(HWND w) {
  set_right_held(true);
  PostMessageW(w, WM_KEYDOWN, VK_RIGHT, 1);
  run_frames(3);
}

void report_input(const char* phase) {
  printf("%s buttons %X swallow %d\n", phase, g_buttons, g_swallow_keys ? 1 : 0);
  fflush(stdout);
}

// The loop takes the key messages while it runs: Right goes up with none reaching the frame step.
void release_in_loop(HWND w, const char* loop) {
  const bool menu = !strcmp(loop, "menu");
  press_right(w);
  report_input("held");
  SendMessageW(w, menu ? WM_ENTERMENULOOP : WM_ENTERSIZEMOVE, 0, 0);
  set_right_held(false);
  SendMessageW(w, menu ? WM_EXITMENULOOP : WM_EXITSIZEMOVE, 0, 0);
  run_frames(3);
  report_input("released");
  press_right(w);
  report_input("again");
}

HANDLE start_helper(int argc, char** argv) {
  std::wstring args = std::to_wstring(GetCurrentProcessId());
  for (int i = 2; i < argc; i++) args += L" " + utf8_to_wide(argv[i]);
  PROCESS_INFORMATION pi = {};
  if (!create_process_with_retry(exe_dir() + L"post_key.exe", args, true, pi)) {
    // The test reads this process's output: say why no key will come.
    fprintf(stderr, "window_child: post_key.exe could not be started (error %lu)\n", GetLastError());
    return nullptr;
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && !strncmp(argv[1], "fake=", 5)) {
    install_fake(argv[1]);
    argv++;
    argc--;
  }
  if (argc < 2) return 100;
  HWND w = game_window_create();
  if (!w) return 101;
  run_frames(5);
  report(w);
  if (!strcmp(argv[1], "show")) return 0;
  if (!strcmp(argv[1], "cursor")) {
    cursor_idle_and_move(w);
    return 0;
  }
  if (!strcmp(argv[1], "edges")) {
    cursor_edges(w);
    return 0;
  }
  if (!strcmp(argv[1], "release-in") && argc > 2) {
    release_in_loop(w, argv[2]);
    return 0;
  }
  if (!strcmp(argv[1], "switch") && argc > 2) {
    renderer_start_or_fallback(atoi(argv[2]));
    report(w);
    return 0;
  }
  if (!strcmp(argv[1], "resize") && argc > 3) {
    SetWindowPos(w, nullptr, 0, 0, atoi(argv[2]), atoi(argv[3]), SWP_NOMOVE | SWP_NOZORDER);
    run_frames(2);
    report(w);
    return 0;
  }
  if (!strcmp(argv[1], "inline")) {
    text_input_set_inline(true);
    text_input_open(u"", u"old", 0);
  }
  if (!strcmp(argv[1], "request") && argc > 2) {  // as the options page asks, served by the frame step
    renderer_request = atoi(argv[2]);
    run_frames(5);
    report(w);
    return 0;
  }
  HANDLE helper = start_helper(argc, argv);
  if (!helper) return 102;
  // Frames until the helper has posted everything, then long enough for the
  // keys to be handled and a notice (180 frames) to run out.
  for (int i = 0; i < 1000 && WaitForSingleObject(helper, 0) == WAIT_TIMEOUT; i++) run_frames(1);
  CloseHandle(helper);
  run_frames(190, 1);
  printf("still running\n");
  report(w);
  return 7;
}
