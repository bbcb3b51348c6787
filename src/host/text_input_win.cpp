// The text entry's window: a topmost box over the game window with a prompt,
// an edit control and OK / Cancel, run by the frame step's message pump.
#include <windows.h>

#include "host/text_input.h"
#include "host/window.h"
#include "launcher/dark_kit.h"

namespace {

constexpr int kEditId = 201, kOkId = 202, kCancelId = 203;
constexpr int kDpiScale = 1000;  // the window is laid out at 96 DPI

struct TextWindow {
  HWND wnd = nullptr, edit = nullptr, label = nullptr;
  WNDPROC edit_proc = nullptr;
  HFONT font = nullptr;
  bool multi = false, registered = false;
};
TextWindow g_tw;

// The buffer gets one extra slot for the terminator. Each wchar_t is widened to char16_t one by
// one; both are 16-bit on Windows.
std::u16string edit_text() {
  const int n = GetWindowTextLengthW(g_tw.edit);
  std::wstring w((size_t)n + 1, L'\0');
  GetWindowTextW(g_tw.edit, w.data(), n + 1);
  w.resize((size_t)n);
  return std::u16string(w.begin(), w.end());
}

// Reads the text before closing, because closing destroys the edit control. With no window open it
// does nothing, so a second OK, Cancel or close after the first is ignored. Afterwards, focus goes
// back to the game window.
void finish(int status) {
  if (!g_tw.wnd) return;
  const std::u16string text = edit_text();
  text_window_close();
  text_input_finish(text, status);
  if (HWND game = game_window_handle()) SetForegroundWindow(game);
}

bool ctrl_down() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

LRESULT CALLBACK edit_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYDOWN) {
    // Enter accepts in a single-line box. In a multi-line box it needs Ctrl, and a plain Enter
    // reaches the edit control as a new line.
    if (wp == VK_RETURN && !(g_tw.multi && !ctrl_down())) {
      finish(2);
      return 0;
    }
    if (wp == VK_ESCAPE) {
      finish(3);
      return 0;
    }
  } else if (m == WM_CHAR) {
    // Escape and line-feed characters are dropped so the control neither beeps nor inserts them.
    if (wp == 27 || wp == 10) return 0;
    // The carriage-return character is dropped whenever the matching key-down accepted the box.
    // Only a plain Enter in a multi-line box is let through to insert a line.
    if (wp == 13 && !(g_tw.multi && !ctrl_down())) return 0;
    // In a multi-line box, Ctrl+A (character 1) selects all text.
    if (wp == 1 && g_tw.multi) {
      SendMessageW(h, EM_SETSEL, 0, -1);
      return 0;
    }
    // Other control characters pass to the control. Anything outside printable ASCII and upper
    // Latin-1 beeps, matching the inline rule.
    if (!(wp < 32 || (wp >= 32 && wp <= 126) || (wp >= 160 && wp <= 255))) {
      MessageBeep(MB_OK);
      return 0;
    }
  }
  return CallWindowProcW(g_tw.edit_proc, h, m, wp, lp);
}

LRESULT CALLBACK window_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_ACTIVATE:
      // Reactivating the box puts the focus back in the edit control.
      if (LOWORD(wp) != WA_INACTIVE && g_tw.edit) SetFocus(g_tw.edit);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == kOkId) finish(2);
      if (LOWORD(wp) == kCancelId) finish(3);
      return 0;
    case WM_CLOSE:
      finish(3);
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      // Both buttons are owner-drawn in the dark style. OK is drawn as the default button.
      draw_dark_button(item, item->CtlID == kOkId, g_tw.font, kDpiScale, dark::kBody);
      return TRUE;
    }
    case WM_CTLCOLOREDIT:
      return (LRESULT)dark_control_colors((HDC)wp, dark::kPanel);
    case WM_CTLCOLORSTATIC:
      return (LRESULT)dark_control_colors((HDC)wp, dark::kBody);
  }
  return DefWindowProcW(h, m, wp, lp);
}

// The class and the font are made once per run and kept for every later box.
void register_once() {
  if (g_tw.registered) return;
  g_tw.registered = true;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = brush_for_color(dark::kBody);
  wc.lpszClassName = L"HallowmereTextInput";
  RegisterClassW(&wc);
  g_tw.font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"Segoe UI");
}

HWND child(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id) {
  HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, g_tw.wnd, (HMENU)(INT_PTR)id,
                           GetModuleHandleW(nullptr), nullptr);
  // Every child uses the shared font; the buttons use it when they are drawn.
  SendMessageW(c, WM_SETFONT, (WPARAM)g_tw.font, TRUE);
  return c;
}

}  // namespace

bool text_window_open(const std::u16string& prompt, const std::u16string& initial, int max_len, bool multi) {
  register_once();
  g_tw.multi = multi;
  // These are client sizes; AdjustWindowRectEx turns them into the outer size for the chosen
  // styles.
  const int cw = multi ? 680 : 420, ch = multi ? 400 : 128;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  const DWORD ex = WS_EX_TOPMOST | WS_EX_DLGMODALFRAME;
  RECT r = {0, 0, cw, ch};
  AdjustWindowRectEx(&r, style, FALSE, ex);
  const int ww = r.right - r.left, wh = r.bottom - r.top;
  int x = 100, y = 100;
  HWND game = game_window_handle();
  RECT gr;
  // The box is centred on the game window, or placed at 100,100 when there is none.
  if (game && GetWindowRect(game, &gr)) {
    x = (gr.left + gr.right - ww) / 2;
    y = (gr.top + gr.bottom - wh) / 2;
  }
  g_tw.wnd = CreateWindowExW(ex, L"HallowmereTextInput", L"Enter text", style, x, y, ww, wh, game, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (!g_tw.wnd) return false;
  const std::wstring wprompt = prompt.empty() ? L"Type and press Enter (Esc cancels):"
                                              : std::wstring(prompt.begin(), prompt.end());
  g_tw.label = child(L"STATIC", wprompt.c_str(), SS_ENDELLIPSIS, 12, 10, cw - 24, 22, 0);
  const DWORD edit_style = multi ? (ES_MULTILINE | WS_VSCROLL | ES_AUTOVSCROLL | ES_WANTRETURN) : ES_AUTOHSCROLL;
  const std::wstring winit(initial.begin(), initial.end());
  g_tw.edit = child(L"EDIT", winit.c_str(), WS_TABSTOP | edit_style, 12, 38, cw - 24, multi ? 288 : 28, kEditId);
  // A max_len of 0 or less leaves the control's own limit.
  if (max_len > 0) SendMessageW(g_tw.edit, EM_SETLIMITTEXT, (WPARAM)max_len, 0);
  const int by = multi ? 352 : 80;
  child(L"BUTTON", L"OK", BS_OWNERDRAW, cw - 208, by, 94, 32, kOkId);
  child(L"BUTTON", L"Cancel", BS_OWNERDRAW, cw - 106, by, 94, 32, kCancelId);
  window_dark_theme(g_tw.wnd);
  dark_controls_theme(g_tw.edit);
  // Subclasses the edit control. The previous procedure is kept so edit_proc can pass on
  // everything it does not handle.
  g_tw.edit_proc = (WNDPROC)SetWindowLongPtrW(g_tw.edit, GWLP_WNDPROC, (LONG_PTR)edit_proc);
  // Selects all the text so that typing replaces the initial text.
  SendMessageW(g_tw.edit, EM_SETSEL, 0, -1);
  ShowWindow(g_tw.wnd, SW_SHOW);
  SetForegroundWindow(g_tw.wnd);
  SetFocus(g_tw.edit);
  return true;
}

void text_window_close() {
  if (!g_tw.wnd) return;
  HWND w = g_tw.wnd;
  // The handles are cleared before DestroyWindow, so messages sent during destruction find no
  // window: finish does nothing and WM_ACTIVATE sets no focus.
  g_tw.wnd = g_tw.edit = g_tw.label = nullptr;
  DestroyWindow(w);
}

void text_input_beep() { MessageBeep(MB_OK); }
