/*
 * Implements the shared dark look with GDI, GDI+, DWM and uxtheme calls. Optional system functions
 * are looked up by name or ordinal on first use and cached in function-local statics. Drawing
 * prefers GDI+ for anti-aliased rounded shapes and gradients, and falls back to plain GDI when
 * GDI+ did not start. The message box fills a state record, measures its text, takes geometry from
 * msgbox_layout, creates a popup with owner-drawn buttons and runs its own loop until a button,
 * key, close or WM_QUIT sets the result. The window procedure reaches that record through
 * GWLP_USERDATA, so the record must outlive the window.
 */
#include "launcher/dark_kit.h"

#include <dwmapi.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "launcher/msgbox_layout.h"
#include "runtime/host_helpers.h"

namespace {

// DWM attributes by number: the toolchain's headers predate them.
constexpr DWORD kDwmDarkMode = 20, kDwmDarkModeOld = 19, kDwmBorderColor = 34, kDwmCaptionColor = 35,
                kDwmTextColor = 36;
// A sentinel handle value, not a pointer to anything; it is only ever handed to
// SetThreadDpiAwarenessContext by PerMonitorDpi.
const DPI_AWARENESS_CONTEXT kPerMonitorV2 = (DPI_AWARENESS_CONTEXT)-4;

using AllowDarkFn = BOOL(WINAPI*)(HWND, BOOL);
using PreferredModeFn = int(WINAPI*)(int);
using FlushMenusFn = void(WINAPI*)();
using SetThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
using SetDpiContextFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
using DpiForWindowFn = UINT(WINAPI*)(HWND);

// Loaded once on first call and never freed; if the library is absent the module is null, and proc
// then yields null function pointers.
HMODULE uxtheme() {
  static HMODULE module = LoadLibraryW(L"uxtheme.dll");
  return module;
}

// Takes an export name, or an ordinal wrapped by MAKEINTRESOURCEA; returns null for a null module
// or a missing export, so every caller checks before calling.
template <typename Fn>
Fn proc(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Found by ordinal only. The static is initialised once, and a null result is cached too, so
// callers quietly do nothing on systems without the export.
AllowDarkFn allow_dark_for_window() {
  static AllowDarkFn fn = proc<AllowDarkFn>(uxtheme(), MAKEINTRESOURCEA(133));
  return fn;
}

SetThemeFn set_window_theme() {
  static SetThemeFn fn = proc<SetThemeFn>(uxtheme(), "SetWindowTheme");
  return fn;
}

// Looked up at run time so the program still loads where user32 lacks the export; GetModuleHandleW
// is enough because the file already calls user32 functions.
SetDpiContextFn set_thread_dpi_context() {
  static SetDpiContextFn fn = proc<SetDpiContextFn>(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext");
  return fn;
}

DpiForWindowFn dpi_for_window() {
  static DpiForWindowFn fn = proc<DpiForWindowFn>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
  return fn;
}

// Set only by dark_mode_init after the preferred-mode call; window_dark_theme does nothing until
// then, so dark_mode_init must run first.
bool g_dark_mode = false;

// Switches the calling thread to per-monitor awareness v2 while it lives.
struct PerMonitorDpi {
  // Null when the switch was unavailable or returned null; restore then does nothing.
  DPI_AWARENESS_CONTEXT previous = nullptr;
  PerMonitorDpi() {
    if (SetDpiContextFn fn = set_thread_dpi_context()) previous = fn(kPerMonitorV2);
  }
  ~PerMonitorDpi() { restore(); }
  // Clearing previous makes a later call, including the destructor's, a no-op, so dark_message_box
  // can restore early and still let the object go out of scope.
  void restore() {
    if (previous) set_thread_dpi_context()(previous);
    previous = nullptr;
  }
};

// The result depends on the calling thread's DPI awareness, which is why set_window_icons reads it
// inside a PerMonitorDpi scope.
int screen_dpi() {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(nullptr, dc);
  return dpi;
}

// Falls back to 96 when GetDpiForWindow is missing, the window is null or the call returns 0.
int window_dpi(HWND window) {
  DpiForWindowFn fn = dpi_for_window();
  UINT dpi = fn && window ? fn(window) : 0;
  return dpi ? (int)dpi : 96;
}

// Alpha 0 gives a fully transparent color, which draw_accent_line uses for its faded ends.
Gdiplus::Color gdip_color(COLORREF c, BYTE alpha = 255) {
  return Gdiplus::Color(alpha, GetRValue(c), GetGValue(c), GetBValue(c));
}

}  // namespace

// Each distinct color gets one brush, created on first request. operator[] inserts a null entry
// that is then filled; if CreateSolidBrush fails, the null stays in the map and is retried on the
// next call. The mutex lets several threads share the cache.
HBRUSH brush_for_color(COLORREF color) {
  static std::mutex lock;
  static std::map<COLORREF, HBRUSH> brushes;
  std::lock_guard<std::mutex> held(lock);
  HBRUSH& b = brushes[color];
  if (!b) b = CreateSolidBrush(color);
  return b;
}

// The older attribute number is tried only if the newer one is rejected. The caption, text and
// border color calls are made in every case and their failures are ignored, so a system keeps
// whichever of them it supports.
void dark_title_bar(HWND window) {
  BOOL on = TRUE;
  if (FAILED(DwmSetWindowAttribute(window, kDwmDarkMode, &on, sizeof on)))
    DwmSetWindowAttribute(window, kDwmDarkModeOld, &on, sizeof on);
  const COLORREF caption = dark::kCaption, text = dark::kText, border = dark::kLine;
  DwmSetWindowAttribute(window, kDwmCaptionColor, &caption, sizeof caption);
  DwmSetWindowAttribute(window, kDwmTextColor, &text, sizeof text);
  DwmSetWindowAttribute(window, kDwmBorderColor, &border, sizeof border);
}

// The lambda runs once per process under static initialisation, so concurrent first calls wait for
// a single startup; a failed startup is remembered and never retried.
bool gdiplus_ready() {
  static const bool ready = [] {
    Gdiplus::GdiplusStartupInput input;  // version 1, no callback, background thread on
    ULONG_PTR token = 0;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return ready;
}

void fill_round_rect(HDC dc, const RECT& r, COLORREF fill, COLORREF border, int corner) {
  if (gdiplus_ready()) {
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    const float x = (float)r.left, y = (float)r.top, w = (float)(r.right - r.left), h = (float)(r.bottom - r.top);
    // The arc diameter is clamped to the smaller side. A corner of 20 on a 30x12 rectangle gives d
    // = 12, so the short ends become semicircles.
    const float d = std::min({(float)corner, w, h});
    Gdiplus::GraphicsPath path;
    if (d < 1) {
      path.AddRectangle(Gdiplus::RectF(x, y, w, h));
    } else {
      // Four quarter arcs go clockwise from the top-left corner; GDI+ joins them with straight
      // edges, and CloseFigure adds the final left edge.
      path.AddArc(x, y, d, d, 180, 90);
      path.AddArc(x + w - d, y, d, d, 270, 90);
      path.AddArc(x + w - d, y + h - d, d, d, 0, 90);
      path.AddArc(x, y + h - d, d, d, 90, 90);
      path.CloseFigure();
    }
    Gdiplus::SolidBrush brush(gdip_color(fill));
    g.FillPath(&brush, &path);
    // The outline is skipped when it matches the fill, so a single-color shape gets no extra edge
    // stroke.
    if (border != fill) {
      Gdiplus::Pen pen(gdip_color(border), 1.0f);
      g.DrawPath(&pen, &path);
    }
    return;
  }
  // GDI fallback: RoundRect takes the corner ellipse's width and height, so corner is the same
  // diameter as d above, but here it is not clamped and not anti-aliased.
  HPEN pen = CreatePen(PS_SOLID, 1, border);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, brush_for_color(fill));
  RoundRect(dc, r.left, r.top, r.right, r.bottom, corner, corner);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

// The background color applies to opaque text drawing, and the returned cached brush paints the
// rest of the control.
HBRUSH dark_control_colors(HDC dc, COLORREF background) {
  SetTextColor(dc, dark::kText);
  SetBkColor(dc, background);
  return brush_for_color(background);
}

// Each step is skipped when its export is missing; the theme name is passed as SetWindowTheme's
// sub-app name.
void dark_controls_theme(HWND window) {
  if (AllowDarkFn allow = allow_dark_for_window()) allow(window, TRUE);
  if (SetThemeFn theme = set_window_theme()) theme(window, L"DarkMode_CFD", nullptr);
}

// Empty or inverted spans, and heights of zero or less, draw nothing.
void draw_accent_line(HDC dc, int x0, int x1, int y, int height) {
  if (x0 >= x1 || height <= 0) return;
  if (gdiplus_ready()) {
    Gdiplus::Graphics g(dc);
    // The gradient runs from one pixel left of x0 to one pixel right of x1, so its transparent
    // ends sit just outside the fill. The three-stop blend set below replaces these end colors:
    // transparent gold fades in to light gold at the middle and out again.
    Gdiplus::LinearGradientBrush brush(Gdiplus::PointF(x0 - 1.0f, 0), Gdiplus::PointF(x1 + 1.0f, 0),
                                       gdip_color(dark::kGold, 0), gdip_color(dark::kGold, 0));
    brush.SetWrapMode(Gdiplus::WrapModeTile);
    const Gdiplus::Color colors[3] = {gdip_color(dark::kGold, 0), gdip_color(dark::kLightGold),
                                      gdip_color(dark::kGold, 0)};
    const Gdiplus::REAL positions[3] = {0.0f, 0.5f, 1.0f};
    brush.SetInterpolationColors(colors, positions, 3);
    g.FillRectangle(&brush, x0, y, x1 - x0, height);
    return;
  }
  // Without GDI+ the line is solid gold with no fade.
  RECT r{x0, y, x1, y + height};
  FillRect(dc, &r, brush_for_color(dark::kGold));
}

// Draws into a memory bitmap the size of the item, then copies it with one BitBlt, so the
// background, face, text and focus ring appear without flicker. Empty items return before any GDI
// object is created.
void draw_dark_button(const DRAWITEMSTRUCT* item, bool accent, HFONT font, int scale, COLORREF background) {
  const RECT& ir = item->rcItem;
  const int w = ir.right - ir.left, h = ir.bottom - ir.top;
  if (w <= 0 || h <= 0) return;
  HDC mem = CreateCompatibleDC(item->hDC);
  HBITMAP bitmap = CreateCompatibleBitmap(item->hDC, w, h);
  HGDIOBJ old_bitmap = SelectObject(mem, bitmap);
  RECT r{0, 0, w, h};
  FillRect(mem, &r, brush_for_color(background));

  const bool disabled = item->itemState & ODS_DISABLED, pressed = item->itemState & ODS_SELECTED;
  POINT cursor{};
  RECT wr{};
  GetCursorPos(&cursor);
  GetWindowRect(item->hwndItem, &wr);
  // Hover comes from the live cursor rather than item state; the WindowFromPoint test rejects a
  // cursor that is over another window covering the button.
  const bool hovered = PtInRect(&wr, cursor) && WindowFromPoint(cursor) == item->hwndItem;
  COLORREF fill, border, text;
  // Checked in order: disabled, then hovered (the same look whether pressed or not), then pressed.
  // Accent buttons get gold faces with dark text.
  if (disabled) {
    fill = border = dark::kDisabled;
    text = dark::kDisabledText;
  } else if (hovered) {
    fill = accent ? dark::kLightGold : dark::kButtonPressed;
    border = accent ? dark::kLightGold : dark::kButtonHoverBorder;
    text = accent ? dark::kDarkText : dark::kText;
  } else if (accent) {
    fill = border = pressed ? dark::kLightGold : dark::kGold;
    text = dark::kDarkText;
  } else {
    fill = pressed ? dark::kButtonPressed : dark::kButton;
    border = dark::kLine;
    text = dark::kText;
  }
  // scale is in thousandths, so at 144 DPI it is 1500 and the corner is MulDiv(8, 1500, 1000) = 12
  // pixels.
  fill_round_rect(mem, r, fill, border, MulDiv(8, scale, 1000));

  // Captions longer than 63 characters are cut short; the zeroed buffer stays terminated.
  wchar_t caption[64] = {};
  GetWindowTextW(item->hwndItem, caption, 64);
  HGDIOBJ old_font = font ? SelectObject(mem, font) : nullptr;
  SetBkMode(mem, TRANSPARENT);
  SetTextColor(mem, text);
  RECT tr = r;
  // A pressed button's text drops one pixel so it looks pushed in.
  if (pressed) OffsetRect(&tr, 0, 1);
  DrawTextW(mem, caption, -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (old_font) SelectObject(mem, old_font);

  // On accent buttons the dotted ring is drawn dark so it shows against gold. The hollow brush
  // keeps RoundRect from painting over the face.
  if (item->itemState & ODS_FOCUS) {
    const int inset = MulDiv(2, scale, 1000), round = MulDiv(6, scale, 1000);
    HPEN pen = CreatePen(PS_DOT, 1, accent ? dark::kDarkText : dark::kFocus);
    HGDIOBJ old_pen = SelectObject(mem, pen);
    HGDIOBJ old_brush = SelectObject(mem, GetStockObject(HOLLOW_BRUSH));
    RoundRect(mem, inset, inset, w - inset, h - inset, round, round);
    SelectObject(mem, old_brush);
    SelectObject(mem, old_pen);
    DeleteObject(pen);
  }
  BitBlt(item->hDC, ir.left, ir.top, w, h, mem, 0, 0, SRCCOPY);
  // The original bitmap is selected back before deletion, because GDI will not delete a bitmap
  // that is still selected into a DC.
  SelectObject(mem, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(mem);
}

// The big icon follows the DPI read under per-monitor awareness and the small one follows the
// window's own DPI, each at least 96. At 144 and 120 DPI the sizes are 48 and 20 pixels. Resource
// 1 of the executable is used; an icon that fails to load is left as it was.
void set_window_icons(HWND window) {
  if (!window) return;
  int system_dpi;
  {
    PerMonitorDpi aware;
    system_dpi = std::max(screen_dpi(), 96);
  }
  const int own_dpi = std::max(window_dpi(window), 96);
  HINSTANCE self = GetModuleHandleW(nullptr);
  const int big = MulDiv(32, system_dpi, 96), small = MulDiv(16, own_dpi, 96);
  if (HANDLE icon = LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, big, big, 0))
    SendMessageW(window, WM_SETICON, ICON_BIG, (LPARAM)icon);
  if (HANDLE icon = LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, small, small, 0))
    SendMessageW(window, WM_SETICON, ICON_SMALL, (LPARAM)icon);
}

// Both exports are found by ordinal only. Without the preferred-mode function nothing changes and
// g_dark_mode stays false; the flush call is optional.
void dark_mode_init() {
  HMODULE ux = uxtheme();
  PreferredModeFn preferred = proc<PreferredModeFn>(ux, MAKEINTRESOURCEA(135));
  if (!preferred) return;
  preferred(2);  // always dark
  if (FlushMenusFn flush = proc<FlushMenusFn>(ux, MAKEINTRESOURCEA(136))) flush();
  g_dark_mode = true;
}

void window_dark_theme(HWND window) {
  if (!g_dark_mode) return;
  if (AllowDarkFn allow = allow_dark_for_window()) allow(window, TRUE);
  dark_title_bar(window);
  // SWP_FRAMECHANGED forces a non-client recalculation so the title bar picks up the new
  // attributes on an existing window; position, size and z-order stay unchanged.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
}

void apply_window_dpi(HWND window) { set_window_icons(window); }

// --- the message box ---

namespace {

// Lives on dark_message_box's stack for the box's whole life. result holds a button id, done ends
// run_box_loop, and hovered is the last window found under the cursor.
struct MsgBoxState {
  std::wstring text;
  HICON icon = nullptr;
  HFONT font = nullptr;
  int dpi = 96;
  MsgBoxLayout layout;
  RECT text_rect{};
  std::vector<HWND> buttons;
  int result = 0;
  bool done = false;
  HWND hovered = nullptr;

  // Maps a position in layout.buttons to its command id, with no bounds check.
  int id_at(int index) const { return layout.buttons[index].id; }
};

constexpr wchar_t kBoxClass[] = L"HmDarkMsgBox";

// The bottom band, layout.band_h tall, holds the buttons and is drawn in the panel color below a
// one-pixel divider; the accent line spans the top edge.
void paint_box(HWND box, MsgBoxState* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(box, &ps);
  RECT client;
  GetClientRect(box, &client);
  RECT body = client, band = client;
  body.bottom = band.top = client.bottom - s->layout.band_h;
  FillRect(dc, &body, brush_for_color(dark::kBody));
  FillRect(dc, &band, brush_for_color(dark::kPanel));
  RECT line{client.left, band.top, client.right, band.top + 1};
  FillRect(dc, &line, brush_for_color(dark::kLine));
  draw_accent_line(dc, 0, client.right, 0, msgbox_scale(2, s->dpi));
  if (s->icon) {
    const int th = s->text_rect.bottom - s->text_rect.top, size = s->layout.icon_size;
    // When the text is no taller than the icon, the icon moves up so both share a centre. Text 20
    // high with a 32-pixel icon gives top = text top - 6; taller text keeps the icon level with
    // the text's top.
    const int top = s->text_rect.top + (th <= size ? (th - size) / 2 : 0);
    DrawIconEx(dc, s->layout.margin, top, s->icon, size, size, 0, nullptr, DI_NORMAL);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, dark::kText);
  HGDIOBJ old = SelectObject(dc, s->font);
  RECT tr = s->text_rect;
  // Uses the same flags as the DT_CALCRECT measurement in dark_message_box, so the text wraps
  // exactly as it was sized.
  DrawTextW(dc, s->text.c_str(), -1, &tr, DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, old);
  EndPaint(box, &ps);
}

LRESULT CALLBACK dark_msgbox_wnd_proc(HWND box, UINT msg, WPARAM wp, LPARAM lp) {
  // Messages that arrive before WM_NCCREATE find no state and go to DefWindowProcW.
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(box, GWLP_USERDATA, (LONG_PTR)reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
  MsgBoxState* s = reinterpret_cast<MsgBoxState*>(GetWindowLongPtrW(box, GWLP_USERDATA));
  if (!s) return DefWindowProcW(box, msg, wp, lp);
  switch (msg) {
    case WM_PAINT:
      paint_box(box, s);
      return 0;
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      // The button whose id is the default one is drawn as the accent. The scale is DPI in
      // thousandths: 144 DPI gives 1500.
      draw_dark_button(item, (int)item->CtlID == s->id_at(s->layout.default_index), s->font,
                       MulDiv(1000, s->dpi, 96), dark::kPanel);
      return TRUE;
    }
    // Reporting the background as erased leaves all drawing to WM_PAINT, which fills every pixel.
    case WM_ERASEBKGND:
      return 1;
    case WM_COMMAND:
      // Notification code 0 is a click; setting done lets run_box_loop return the clicked button's
      // id.
      if (HIWORD(wp) == 0) {
        s->result = LOWORD(wp);
        s->done = true;
      }
      return 0;
    // The close button or Alt+F4 counts as the cancel button; dark_message_box destroys the window
    // afterwards.
    case WM_CLOSE:
      s->result = s->id_at(s->layout.cancel_index);
      s->done = true;
      return 0;
    default:
      return DefWindowProcW(box, msg, wp, lp);
  }
}

bool register_box_class() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = dark_msgbox_wnd_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = kBoxClass;
    RegisterClassW(&wc);
    registered = true;
  }
  return true;
}

// The box is centred over the owner unless there is none or it is minimised; then the work area is
// used.
RECT work_area_or_owner(HWND owner) {
  RECT area{};
  if (owner && !IsIconic(owner) && GetWindowRect(owner, &area)) return area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

// Returns -1 when focus is on none of the buttons.
int focused_index(const MsgBoxState& s) {
  HWND focus = GetFocus();
  for (size_t i = 0; i < s.buttons.size(); i++)
    if (s.buttons[i] == focus) return (int)i;
  return -1;
}

// Acts only when the window under the cursor changes. It then repaints the button being left and
// the one being entered, so draw_dark_button redraws their hover state.
void track_hover(MsgBoxState* s) {
  POINT p;
  GetCursorPos(&p);
  HWND under = WindowFromPoint(p);
  if (under == s->hovered) return;
  for (HWND b : s->buttons)
    if (b == under || b == s->hovered) InvalidateRect(b, nullptr, FALSE);
  s->hovered = under;
}

// A key for the box; true when it was used up (not to be dispatched).
bool box_key(MsgBoxState* s, WPARAM key, int* focus) {
  const int n = (int)s->buttons.size();
  // Wraps both ways: with 3 buttons, focus 0 moved by -1 gives ((-1) % 3 + 3) % 3 = 2.
  auto move = [&](int by) {
    *focus = ((*focus + by) % n + n) % n;
    SetFocus(s->buttons[*focus]);
  };
  switch (key) {
    case VK_TAB: move(GetKeyState(VK_SHIFT) < 0 ? -1 : 1); return true;
    case VK_RIGHT: move(1); return true;
    case VK_LEFT: move(-1); return true;
    // Enter and Space pick the focused button, not the default one.
    case VK_RETURN:
    case VK_SPACE: s->result = s->id_at(*focus); s->done = true; return true;
    case VK_ESCAPE: s->result = s->id_at(s->layout.cancel_index); s->done = true; return true;
    default: break;
  }
  // Letter shortcuts apply only to two-button boxes whose first button is Yes.
  const bool yes_no = s->layout.buttons.size() == 2 && s->layout.buttons[0].id == IDYES;
  if (yes_no && (key == 'Y' || key == 'S' || key == 'N')) {
    s->result = key == 'N' ? IDNO : IDYES;
    s->done = true;
    return true;
  }
  return false;
}

// The nested loop; true with *quit_code when a WM_QUIT ended it.
bool run_box_loop(HWND box, MsgBoxState* s, int* quit_code) {
  // Kept in step with real focus because box_key needs it for Tab, the arrows, Enter and Space.
  int focus = s->layout.default_index;
  MSG msg;
  while (!s->done) {
    // On WM_QUIT the box ends with the cancel id, and the quit's wParam is handed back so the
    // caller can post the quit again after cleanup.
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      s->result = s->id_at(s->layout.cancel_index);
      *quit_code = (int)msg.wParam;
      return true;
    }
    // Only keys aimed at the box or its buttons are intercepted. A key that box_key uses is never
    // translated or dispatched.
    if (msg.message == WM_KEYDOWN && (msg.hwnd == box || IsChild(box, msg.hwnd)) && box_key(s, msg.wParam, &focus))
      continue;
    if (msg.message == WM_MOUSEMOVE) track_hover(s);
    // Focus moved by a mouse click is read back here, so the next key acts on the right button.
    if (int f = focused_index(*s); f >= 0) focus = f;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return false;
}

}  // namespace

int dark_message_box(HWND owner, const std::wstring& text, const std::wstring& caption, unsigned type) {
  // Every message the player was shown stays in the session log.
  fprintf(stderr, "[msg] %s: %s\n", wide_to_utf8(caption).c_str(), wide_to_utf8(text).c_str());
  // Keeps the thread per-monitor aware while the box window is created and runs; restore is called
  // before every return.
  PerMonitorDpi aware;
  MsgBoxState s;
  s.text = text;
  int dpi = screen_dpi();
  // The owner's DPI is used when it can be read; any value below 96 is raised to 96.
  if (owner && dpi_for_window())
    if (UINT d = dpi_for_window()(owner)) dpi = (int)d;
  s.dpi = std::max(dpi, 96);
  // A negative height asks for character height: 15 at 96 DPI, scaled to the chosen DPI.
  s.font = CreateFontW(-msgbox_scale(15, s.dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
  if (int icon = msgbox_icon_id(type)) {
    const int size = msgbox_scale(32, s.dpi);
    s.icon = (HICON)LoadImageW(nullptr, MAKEINTRESOURCEW(icon), IMAGE_ICON, size, size, LR_SHARED);
  }
  // The width caps wrapping; DT_CALCRECT sets the bottom to the wrapped height and may narrow
  // right to the longest line.
  RECT measure{0, 0, msgbox_wrap_width(s.dpi), 0};
  {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, s.font);
    DrawTextW(dc, s.text.c_str(), -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
  s.layout = msgbox_layout(type, s.dpi, measure.right - measure.left, measure.bottom - measure.top);
  if (!s.icon) {  // no icon loaded: lay out without its room
    s.layout = msgbox_layout(type & ~0xF0u, s.dpi, measure.right - measure.left, measure.bottom - measure.top);
  }
  s.text_rect = {s.layout.text_left, s.layout.text_top, s.layout.text_right, s.layout.text_bottom};

  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  // An ownerless box is made topmost so it does not open behind other windows.
  const DWORD ex = WS_EX_DLGMODALFRAME | (owner ? 0 : WS_EX_TOPMOST);
  RECT wr{0, 0, s.layout.client_w, s.layout.client_h};
  // Turns the client size from the layout into an outer size for this style before centring.
  AdjustWindowRectEx(&wr, style, FALSE, ex);
  const int ww = wr.right - wr.left, wh = wr.bottom - wr.top;
  const RECT area = work_area_or_owner(owner);
  register_box_class();
  HWND box = CreateWindowExW(ex, kBoxClass, caption.c_str(), style, (area.left + area.right - ww) / 2,
                             (area.top + area.bottom - wh) / 2, ww, wh, owner, nullptr, GetModuleHandleW(nullptr), &s);
  // If the window cannot be created, the system message box is shown with the same arguments
  // instead.
  if (!box) {
    DeleteObject(s.font);
    aware.restore();
    return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
  }
  dark_title_bar(box);
  for (size_t i = 0; i < s.layout.buttons.size(); i++) {
    const MsgBoxButton& b = s.layout.buttons[i];
    // Each button's control id is its result code, which WM_COMMAND and WM_DRAWITEM read back.
    HWND button = CreateWindowExW(0, L"BUTTON", b.label, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                                  s.layout.first_button_left + (int)i * s.layout.button_step, s.layout.button_top,
                                  s.layout.button_w, s.layout.button_h, box, (HMENU)(INT_PTR)b.id,
                                  GetModuleHandleW(nullptr), nullptr);
    s.buttons.push_back(button);
  }

  // Beeps only when an icon bit of type is set.
  if (type & 0xF0) MessageBeep(type & 0xF0);
  // The owner is enabled again afterwards only if it was enabled before.
  const bool disable_owner = owner && IsWindowEnabled(owner);
  if (disable_owner) EnableWindow(owner, FALSE);
  ShowWindow(box, SW_SHOW);
  SetForegroundWindow(box);
  SetFocus(s.buttons[s.layout.default_index]);
  int quit_code = 0;
  const bool quit = run_box_loop(box, &s, &quit_code);
  if (disable_owner) EnableWindow(owner, TRUE);
  DestroyWindow(box);
  if (owner) SetForegroundWindow(owner);
  DeleteObject(s.font);
  aware.restore();
  // A WM_QUIT taken by the nested loop is posted again after cleanup, so the caller's own loop
  // also ends.
  if (quit) PostQuitMessage(quit_code);
  return s.result;
}
