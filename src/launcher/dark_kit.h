// The one dark look of the program's windows: palette, cached brushes, the dark
// title bar and control themes, rounded and accent drawing, the owner-drawn
// button, window icons, and a modal message box of its own.
#pragma once

#include <windows.h>

#include <string>

namespace dark {
inline constexpr COLORREF rgb(unsigned hex) { return RGB((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF); }
inline constexpr COLORREF kBody = rgb(0x111524), kPanel = rgb(0x191F34), kLine = rgb(0x323C5E),
                          kText = rgb(0xECF0FA), kCaption = rgb(0x0C0F1B), kGold = rgb(0xDEB65C),
                          kLightGold = rgb(0xF2CE7C), kButton = rgb(0x262E4C), kButtonPressed = rgb(0x343E64),
                          kButtonHoverBorder = rgb(0x4E5C8C), kDisabled = rgb(0x20263C),
                          kDisabledText = rgb(0x606A8A), kDarkText = rgb(0x1E180A), kFocus = rgb(0xC8CEE2);
}  // namespace dark

// A cached solid brush; owned by the cache for the life of the process: never delete it.
HBRUSH brush_for_color(COLORREF color);
// For WM_CTLCOLOREDIT / WM_CTLCOLORSTATIC: light text on the background; its brush.
HBRUSH dark_control_colors(HDC dc, COLORREF background);
void dark_title_bar(HWND window);
// Starts GDI+ once (from any thread); whether it started.
bool gdiplus_ready();
void fill_round_rect(HDC dc, const RECT& r, COLORREF fill, COLORREF border, int corner);
void dark_controls_theme(HWND window);
void draw_accent_line(HDC dc, int x0, int x1, int y, int height);
// scale: DPI factor in thousandths (1000 = 96 DPI); font may be null.
void draw_dark_button(const DRAWITEMSTRUCT* item, bool accent, HFONT font, int scale, COLORREF background);
void set_window_icons(HWND window);
void dark_mode_init();
void window_dark_theme(HWND window);
// The window's icons at its own DPI. DPI awareness itself is per thread: the
// thread that creates a window (switched by dark_message_box for its box) decides.
void apply_window_dpi(HWND window);
// Modal, with the system message box's calling convention; IDOK, IDCANCEL, IDYES or IDNO.
int dark_message_box(HWND owner, const std::wstring& text, const std::wstring& caption, unsigned type);
