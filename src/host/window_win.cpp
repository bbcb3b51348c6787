/*
 * Creates and runs the game window on Windows: an ANSI-class top-level window whose procedure
 * sends keys to the host hotkeys, the extension toggles and Escape, tracks focus and modal loops,
 * and paints either by asking the GPU back-end to present again or by drawing g_shown in software.
 * A GPU back-end normally draws into a disabled child window that covers the client area. For
 * exclusive fullscreen with Direct3D 11 it moves onto the game window itself, and
 * g_main_window_swap marks which of the two holds it. fullscreen_toggle and
 * exclusive_fullscreen_apply keep g_fullscreen, g_window_mode, g_exclusive_active and the window
 * style in step. The chosen mode is written to the ini file only once g_window_exists is set.
 * game_window_create must run first; fullscreen_toggle and show_title do nothing while g_game is
 * null.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ge/gpu_stats.h"
#include "host/captures.h"
#include "host/pulse.h"
#include "host/text_input.h"
#include "host/top_layer_hooks.h"
#include "runtime/safe_files.h"
#include "ge/gpu_targets.h"
#include "gpu/gpu.h"
#include "host/frame_step.h"
#include "host/gfx_settings.h"
#include "host/hotkeys.h"
#include "host/input.h"
#include "host/quit.h"
#include "host/gpu_present.h"
#include "host/soft_present.h"
#include "host/window.h"
#include "host/window_state.h"
#include "launcher/dark_kit.h"
#include "raster/raster_shared.h"
#include "runtime/host_helpers.h"

namespace {

constexpr char kGameClass[] = "HallowmereVantor";
constexpr wchar_t kRenderClass[] = L"HallowmereRender";
constexpr wchar_t kCaption[] = L"Hallowmere 3 Vantor";
constexpr int kClientW = 960, kClientH = 544;
// Cleared before a new base style is added, so switching between WS_OVERLAPPEDWINDOW and WS_POPUP
// leaves none of the other style's frame bits behind.
constexpr DWORD kStyleBitsSwapped = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

HWND g_game = nullptr;
HWND g_render = nullptr;
// Filled by fullscreen_toggle when it enters fullscreen and restored when it leaves; all zero
// until the first entry.
WINDOWPLACEMENT g_saved_placement = {};
std::string g_restart_iso;
std::wstring g_restart_data_dir;

// Bit 30 of a key message's lParam is the previous key state; when it is set, the message is an
// auto-repeat.
bool key_repeat(LPARAM lp) { return (lp & (1 << 30)) != 0; }

// Leaves g_render null whether or not a child existed.
void destroy_render_child() {
  if (g_render) DestroyWindow(g_render);
  g_render = nullptr;
}

// The child is WS_DISABLED, so it takes no input. It paints through the same window_paint as the
// game window, and its background is never erased underneath the picture.
LRESULT CALLBACK render_wnd_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    window_paint(dc);
    EndPaint(w, &ps);
    return 0;
  }
  if (m == WM_ERASEBKGND) return 1;
  return DefWindowProcW(w, m, wp, lp);
}

void register_render_class() {
  // done stays false after a failed RegisterClassW, so the next call tries to register again.
  static bool done = false;
  if (done) return;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = render_wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kRenderClass;
  done = RegisterClassW(&wc) != 0;
}

HWND create_render_child() {
  register_render_class();
  // Any earlier child is destroyed first, so at most one render child exists. It is sized to the
  // game window's current client area, and WM_SIZE keeps it matched.
  destroy_render_child();
  RECT rc = {};
  GetClientRect(g_game, &rc);
  g_render = CreateWindowExW(WS_EX_NOPARENTNOTIFY, kRenderClass, L"", WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CLIPSIBLINGS,
                             0, 0, rc.right, rc.bottom, g_game, nullptr, GetModuleHandleW(nullptr), nullptr);
  return g_render;
}

void back_end_started() {
  gpu_renderer_enable(true);
  g_renderer_starts++;
  fprintf(stderr, "[gpu] renderizador: %s\n", gpu_name());
}

// Every change of back-end clears these GPU-side caches.
void caches_reset() {
  tex_caches_clear();
  gpu_targets_reset();
  gpu_present_forget();
}

// Moves the back-end between the render child and the game window itself
// (exclusive fullscreen needs the swap chain on the game window).
void move_back_end(int id, bool onto_game) {
  // The running back-end is always shut down and disabled before anything else, and the swap mark
  // is cleared until a new swap chain really sits on the game window.
  gpu_renderer_enable(false);
  gpu_shutdown();
  g_main_window_swap = false;
  if (id == GPU_D3D11 && onto_game) {
    destroy_render_child();
    if (gpu_select(GPU_D3D11) && gpu_init(g_game)) {
      back_end_started();
      g_main_window_swap = true;
      caches_reset();
      g_gfx.renderer = GPU_D3D11;
      InvalidateRect(g_game, nullptr, TRUE);
      return;
    }
    // The swap chain could not be made on the game window. Control falls through to start Direct3D
    // 11 on a fresh child, and render_window_start may still end in software (0).
    gpu_shutdown();
    id = GPU_D3D11;
  }
  // g_gfx.renderer takes whatever actually started, which can be 0.
  g_gfx.renderer = render_window_start(id);
  caches_reset();
  InvalidateRect(g_game, nullptr, TRUE);
}

void leave_exclusive() {
  gpu_fullscreen(0);
  g_exclusive_active = false;
  // Only when the swap chain sits on the game window does leaving exclusive mode also move the
  // back-end back into a child.
  if (g_main_window_swap) move_back_end(g_gfx.renderer, false);
}

void set_window_style(DWORD add) {
  LONG_PTR style = GetWindowLongPtrW(g_game, GWL_STYLE);
  // Example: a popup style gets WS_POPUP, WS_CAPTION, WS_SYSMENU, WS_THICKFRAME and both box bits
  // cleared, then WS_OVERLAPPEDWINDOW is added. Bits outside kStyleBitsSwapped, such as
  // WS_CLIPCHILDREN and WS_VISIBLE, stay.
  style = (style & ~(LONG_PTR)kStyleBitsSwapped) | add;
  SetWindowLongPtrW(g_game, GWL_STYLE, style);
}

void toggle_notice(int toggle) {
  // Text from the first tab on is dropped and every '&' is removed. The result is cut to 200
  // characters before ": on" or ": off" is added, depending on the toggle's state.
  std::wstring label = g_extension_hooks.toggle_label(toggle);
  label = label.substr(0, label.find(L'\t'));
  std::wstring clean;
  for (wchar_t c : label)
    if (c != L'&') clean += c;
  if (clean.size() > 200) clean.resize(200);
  show_toast(clean + (g_extension_hooks.toggle_state(toggle) ? L": on" : L": off"));
}

void on_escape() {
  // In fullscreen, Escape only leaves fullscreen; in a window it asks before quitting.
  if (g_fullscreen) {
    fullscreen_toggle();
    return;
  }
  if (confirm_box(L"Quit the game? Anything not saved inside the game will be lost.")) game_quit();
}

// Host hotkeys come first, then extension toggles, then Escape. A host hotkey reports handled on
// repeats too, but runs its handler only on the first press. Toggles are looked up only on a first
// press, so their repeats fall through. Escape acts on repeats as well.
bool on_key_down(WPARAM vk, LPARAM lp) {
  for (const HostHotkey& k : g_host_hotkeys)
    if (k.vk == (int)vk) {
      if (!key_repeat(lp)) k.handler();
      return true;
    }
  if (!key_repeat(lp)) {
    int toggle = g_extension_hooks.toggle_by_key((int)vk);
    if (toggle >= 0) {
      toggle_notice(toggle);
      return true;
    }
  }
  if (vk == VK_ESCAPE) {
    on_escape();
    return true;
  }
  return false;
}

// The same test as wanted in exclusive_fullscreen_apply: fullscreen, mode 2, a GPU renderer and a
// ready device.
bool exclusive_possible() { return g_fullscreen && g_window_mode == 2 && g_gfx.renderer != 0 && gpu_ready(); }

void modal_enter() {
  // g_frame_modal is set by every enter; the depth counts how many loops or boxes are open.
  g_frame_modal = true;
  g_modal_depth++;
}

void modal_leave() {
  // The depth never goes below zero, so a leave without a matching enter is ignored.
  if (g_modal_depth.load() > 0) g_modal_depth--;
}

LRESULT CALLBACK game_wnd_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CLOSE:
    case WM_DESTROY:
      game_quit();  // ends the process
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      window_paint(dc);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      // WM_PRINTCLIENT hands over the target DC in wParam.
      window_paint(reinterpret_cast<HDC>(wp));
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      // The cursor is hidden only over the client area; the borders and caption keep the class
      // cursor.
      if (g_cursor_hidden && LOWORD(lp) == HTCLIENT) {
        SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_CHAR:
      // Text input gets the first claim on characters and key-downs; anything it takes goes no
      // further.
      if (text_input_key(m, wp)) return 0;
      break;
    case WM_KEYDOWN:
      if (text_input_key(m, wp)) return 0;
      if (on_key_down(wp, lp)) return 0;
      break;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is the context code, which is set while Alt is held. Alt+Enter toggles
      // fullscreen once per press, and its repeats are swallowed.
      if (wp == VK_RETURN && (lp & (1 << 29))) {
        if (!key_repeat(lp)) fullscreen_toggle();
        return 0;
      }
      break;
    case WM_SYSCHAR:
      if (wp == '\r') return 0;  // Alt+Enter is ours: no menu beep
      break;
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      modal_enter();
      break;
    case WM_EXITMENULOOP:
      modal_leave();
      input_note_modal_loop_end();
      // Set after a menu loop only, not after a size or move loop.
      g_swallow_keys = true;
      break;
    case WM_EXITSIZEMOVE:
      modal_leave();
      input_note_modal_loop_end();
      break;
    case WM_ACTIVATE:
      // Any activation state other than WA_INACTIVE counts as focused, click activation included.
      g_window_focused = LOWORD(wp) != WA_INACTIVE;
      input_note_focus_change();
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      input_note_focus_change();
      break;
    case WM_ACTIVATEAPP:
      input_note_focus_change();
      // Losing the application clears focus; gaining it leaves g_window_focused to WM_ACTIVATE.
      if (!wp) g_window_focused = false;
      // With exclusive fullscreen wanted, switching away gives up exclusive mode and minimises the
      // window. Switching back restores the window and lets exclusive_fullscreen_apply take the
      // display again.
      if (exclusive_possible()) {
        if (wp) {
          ShowWindow(w, SW_RESTORE);
          exclusive_fullscreen_apply();
        } else if (g_exclusive_active) {
          gpu_fullscreen(0);
          g_exclusive_active = false;
          ShowWindow(w, SW_MINIMIZE);
        }
      }
      break;
    case WM_SIZE:
      // The low and high words of lParam are the new client width and height; FALSE keeps the move
      // from repainting the child.
      if (g_render) MoveWindow(g_render, 0, 0, LOWORD(lp), HIWORD(lp), FALSE);
      break;
    case WM_MOUSEWHEEL:
      // Wheel turns reach wheel_add only while keyboard and mouse input is enabled; otherwise the
      // default procedure gets them.
      if (keyboard_mouse_enabled()) {
        wheel_add(GET_WHEEL_DELTA_WPARAM(wp));
        return 0;
      }
      break;
  }
  // The ANSI default procedure matches the ANSI class.
  return DefWindowProcA(w, m, wp, lp);
}

// Straight to the wide default procedure: the game window's class is ANSI, and
// SetWindowTextW would pass the text through the code page on its way there.
void show_title(const std::wstring& title) {
  if (g_game) DefWindowProcW(g_game, WM_SETTEXT, 0, (LPARAM)title.c_str());
}

bool register_game_class() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = game_wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  // Icon resource 1 of the executable.
  wc.hIcon = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(1));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kGameClass;
  return RegisterClassA(&wc) != 0;
}

// HM_WINDOW is for this start only: a child process started later must not inherit it.
WindowEnv take_window_env() {
  WindowEnv env = parse_window_env(getenv("HM_WINDOW"));
  // _putenv clears the C runtime's copy and SetEnvironmentVariableW clears the process environment
  // block, which is what child processes inherit.
  _putenv("HM_WINDOW=");
  SetEnvironmentVariableW(L"HM_WINDOW", nullptr);
  return env;
}

}  // namespace

HWND game_window_handle() { return g_game; }
HWND render_window_handle() { return g_render; }

HWND game_window_create() {
  register_game_class();
  load_gfx_settings();
  res_set_scale(g_gfx.res_scale);
  dark_mode_init();
  RECT r = {0, 0, kClientW, kClientH};
  // The default outer size is the one whose client area is 960x544 with the overlapped frame.
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = r.right - r.left, h = r.bottom - r.top;
  WindowEnv env = take_window_env();
  // HM_WINDOW gives the outer window rectangle, not the client size.
  if (env.place) {
    x = env.x;
    y = env.y;
    w = env.width;
    h = env.height;
  }
  // HM_SEGUNDO_PLANO makes a window that is never activated, kept off the taskbar and shown
  // hidden. Its mode is forced to 1, so exclusive fullscreen is never wanted.
  const bool background = getenv("HM_SEGUNDO_PLANO") != nullptr;
  DWORD ex = background ? WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW : 0;
  g_game = CreateWindowExA(ex, kGameClass, window_title().c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, x, y, w, h,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!g_game) {
    fprintf(stderr, "[display] CreateWindow falhou (erro %lu)\n", GetLastError());
    return nullptr;
  }
  // Hooks for the portable code: titles go through the wide default procedure, and message pumping
  // goes through window_pump_messages.
  g_window_set_title = show_title;
  g_window_pump = window_pump_messages;
  frame_window_install();
  ritmo_install_timer();
  window_dark_theme(g_game);
  apply_window_dpi(g_game);
  ShowWindow(g_game, background ? SW_HIDE : env.maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  if (env.fps_overlay) g_fps_overlay = true;
  bool fullscreen = env.fullscreen != 0;
  if (background) {
    g_window_mode = 1;
  } else if (int mode = window_mode_load()) {
    g_window_mode = mode;
    fullscreen = true;
  }
  // Runs before g_window_exists is set, so the start-up mode is not written back to the ini file.
  if (fullscreen) fullscreen_toggle();
  // Renderer 0 is software and needs no child window.
  if (g_gfx.renderer != 0) g_gfx.renderer = render_window_start(g_gfx.renderer);
  // Comes after the back-end start, since exclusive mode needs gpu_ready.
  exclusive_fullscreen_apply();
  g_window_exists = true;
  return g_game;
}

// A Vulkan failure is retried once as Direct3D 11. Any other failure ends in software (0).
// Example: Vulkan unavailable leads to a second pass with Direct3D 11, and if that fails too the
// result is 0.
int render_window_start(int r) {
  for (;;) {
    if (r == GPU_SOFTWARE) {
      destroy_render_child();
      return 0;
    }
    HWND child = create_render_child();
    if (child && gpu_select(r) && gpu_init(child)) {
      back_end_started();
      return r;
    }
    fprintf(stderr, "[gpu] %s indisponivel\n", gpu_kind_name(r));
    gpu_deselect();
    if (r != GPU_VULKAN) {
      destroy_render_child();
      return 0;
    }
    r = GPU_D3D11;
  }
}

void renderer_start_or_fallback(int r) {
  set_pending_renderer(-1);
  gpu_renderer_enable(false);
  gpu_shutdown();
  g_exclusive_active = false;
  g_main_window_swap = false;
  int got = render_window_start(r);
  caches_reset();
  // Any result other than the request, including software after a fallback, brings up a warning
  // box. The renderer that did start is saved anyway.
  if (got != r)
    dark_message_box(g_game, L"Could not start the chosen renderer; using another available one.", kCaption,
                     MB_OK | MB_ICONWARNING);
  g_gfx.renderer = got;
  save_gfx_settings();
  exclusive_fullscreen_apply();
  if (g_game) InvalidateRect(g_game, nullptr, TRUE);
}

void exclusive_fullscreen_apply() {
  bool wanted = g_fullscreen && g_window_mode == 2 && g_gfx.renderer != 0 && gpu_ready();
  if (wanted && g_gfx.renderer == GPU_D3D11) {
    // Already exclusive: nothing to do.
    if (g_exclusive_active) return;
    if (!g_main_window_swap) {
      move_back_end(GPU_D3D11, true);
      // The move failed and the back-end now sits on a child or is software, so exclusive mode is
      // not attempted.
      if (!g_main_window_swap) {
        g_exclusive_active = false;
        return;
      }
    }
    g_exclusive_active = gpu_fullscreen(1);
    // If the display refuses exclusive mode, the back-end goes back into a child and the window
    // stays borderless.
    if (!g_exclusive_active && g_main_window_swap) move_back_end(GPU_D3D11, false);
    return;
  }
  if (wanted) return;  // Vulkan: borderless only
  // Not wanted any more, for example after leaving fullscreen or switching to mode 1.
  if (g_exclusive_active) leave_exclusive();
}

void fullscreen_toggle() {
  if (!g_game) return;
  const bool entering = !g_fullscreen;
  // Leaving: g_fullscreen is already false, so apply drops exclusive mode first. Then the frame
  // style and the saved placement come back, and SWP_FRAMECHANGED makes the new style take effect.
  if (!entering) {
    g_fullscreen = false;
    exclusive_fullscreen_apply();
    set_window_style(WS_OVERLAPPEDWINDOW);
    SetWindowPlacement(g_game, &g_saved_placement);
    SetWindowPos(g_game, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  } else {
    // Entering: the placement is saved before the restyle, so leaving restores a normal or
    // maximised window as it was. The window then covers the monitor it overlaps most, or the
    // primary monitor.
    g_saved_placement.length = sizeof(WINDOWPLACEMENT);
    GetWindowPlacement(g_game, &g_saved_placement);
    MONITORINFO mi = {};
    mi.cbSize = sizeof(MONITORINFO);
    GetMonitorInfoW(MonitorFromWindow(g_game, MONITOR_DEFAULTTOPRIMARY), &mi);
    set_window_style(WS_POPUP);
    const RECT& m = mi.rcMonitor;
    SetWindowPos(g_game, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    g_fullscreen = true;
  }
  InvalidateRect(g_game, nullptr, TRUE);
  if (entering) {
    // The new size is painted before exclusive mode is tried.
    UpdateWindow(g_game);
    exclusive_fullscreen_apply();
  }
  // Written as 0 when windowed and as the current mode otherwise; skipped during creation.
  if (g_window_exists) window_mode_save(g_fullscreen ? g_window_mode : 0);
}

void window_paint(HDC dc) {
  // With a ready GPU back-end, the last frame is presented again instead of being drawn here.
  if (g_gfx.renderer != 0 && gpu_ready()) {
    gpu_present_again();
    return;
  }
  // The game window's client rectangle is used even when the child paints, because the child
  // covers the same area.
  HWND w = g_game ? g_game : WindowFromDC(dc);
  RECT rc = {};
  GetClientRect(w, &rc);
  // A missing, empty or too-short picture fills the client area with black instead of being read.
  if (g_shown.pixels.empty() || g_shown.width <= 0 || g_shown.height <= 0 ||
      g_shown.pixels.size() < (size_t)g_shown.width * g_shown.height) {
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return;
  }
  present_software(dc, g_shown.pixels.data(), g_shown.width, g_shown.height, rc.right, rc.bottom);
}

void window_pump_messages() {
  MSG msg;
  // The input code sees every message before translation and dispatch, including those for the
  // render child.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    input_note_message(msg);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool confirm_box(const std::wstring& text) {
  // HM_CONFIRM_AUTO answers without a box: any non-zero number means yes. The box itself defaults
  // to No.
  if (const char* v = getenv("HM_CONFIRM_AUTO")) return atoi(v) != 0;
  // The box counts as a modal loop for the frame step.
  modal_enter();
  int answer = dark_message_box(g_game, text, kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  modal_leave();
  return answer == IDYES;
}

int window_mode_load() {
  int mode = (int)GetPrivateProfileIntW(L"graficos", L"tela", 0, ini_path().c_str());
  // Any value in the ini file other than 1 or 2 reads as windowed.
  return mode == 1 || mode == 2 ? mode : 0;
}

void window_mode_save(int mode) {
  wchar_t text[16];
  swprintf(text, 16, L"%d", mode);
  fs_ini_write(ini_path(), L"graficos", L"tela", text);
}

void set_restart_iso(const std::string& utf8_path) { g_restart_iso = utf8_path; }
void set_restart_data_dir(const std::wstring& folder) { g_restart_data_dir = folder; }

// --- the host hotkey table ---

const HostHotkey g_host_hotkeys[kHostHotkeys] = {
    {kHostHotkeyKeys[0], L"F3", L"", L"show FPS", hk_show_fps},
    {kHostHotkeyKeys[1], L"F4", L"", L"cycle the frame rate 30 / 60 / 120 FPS", hk_cycle_fps},
    {kHostHotkeyKeys[2], L"F5", L"", L"switch textures Original / Enhanced", hk_switch_textures},
    {kHostHotkeyKeys[3], L"F7", L"", L"same as F8", hk_mark_f7},
    {kHostHotkeyKeys[4], L"F8", L"",
     L"report a problem: graphics, CPU, anything (note + captures + duel state); for something specific. With the "
     L"diagnostic captures on (F9), controller quick marks (no note): L3 = graphics glitch, R3 = performance problem, "
     L"Start + Select = audio problem",
     hk_mark},
    {kHostHotkeyKeys[5], L"P", L"",
     L"report a flicker: same mark as F8, the note box opens already tagged as flicker (say where, or leave it empty "
     L"to have it searched automatically)",
     hk_flicker_mark},
    {kHostHotkeyKeys[6], L"F9", L"", L"turn the diagnostic captures on / off", cap_toggle},
    {kHostHotkeyKeys[7], L"F11", L" or Alt+Enter", L"fullscreen", fullscreen_toggle},
    {kHostHotkeyKeys[8], L"`", L" (key left of 1) or R3", L"fast-forward: each press 1 step faster (2x ... 8x), then back to normal",
     ff_shortcut_step},
};

