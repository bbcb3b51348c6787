// The launcher's painting: everything off-screen first, then one copy. The
// sidebar, the status bar, the seven pages and every owner-drawn button.
#include <windows.h>

#include <gdiplus.h>
#include <objidl.h>

#include <cstdio>

#include "host/bindings.h"
#include "launcher/dark_kit.h"
#include "launcher/launcher_state.h"
#include "launcher/update_check.h"
#include "runtime/dib_win.h"
#include "runtime/host_helpers.h"

namespace {

// Colours used only in this file; the shared palette (gold, text, lines, panels, buttons) comes
// from the dark namespace.
constexpr COLORREF kMuted = dark::rgb(0x8E9ABC), kHover = dark::rgb(0x161C30), kError = dark::rgb(0xF06E6E),
                   kWarning = dark::rgb(0xF0BE5A), kOk = dark::rgb(0x62C882), kFocusDots = dark::rgb(0xC8C8D2);
// Default flags for every one-line label. Callers that pass DT_WORDBREAK replace these flags
// entirely, because text() adds only DT_NOPREFIX to whatever it is given.
constexpr UINT kLine = DT_SINGLELINE | DT_VCENTER;
constexpr const wchar_t* kProgramKind = L"PC VERSION";
// Indexed by g_launcher.page, and painted top to bottom in this order as the sidebar tabs. It
// holds kPages entries.
constexpr const wchar_t* kPageNames[kPages] = {L"Play", L"Graphics", L"Game", L"Mods", L"Cheats", L"Controls", L"About"};

// A rectangle of 96-DPI lengths, each scaled; absolute pixel edges pass through rect_px.
RECT rect(int l, int t, int r, int b) { return {l, t, r, b}; }

// Fills with the brush from brush_for_color. This file never deletes that brush, unlike the
// per-row brushes in paint_banner.
void fill(HDC dc, const RECT& r, COLORREF c) { FillRect(dc, &r, brush_for_color(c)); }

// Selects the requested font, draws, then puts the previous font back so the DC's selection is
// unchanged. DT_NOPREFIX is always added so an '&' in a path or title is shown literally instead
// of underlining the next letter. The caller must already have set a transparent background mode,
// as launcher_render and launcher_draw_item do.
void text(HDC dc, LauncherFont font, COLORREF colour, RECT r, const std::wstring& s, UINT flags = kLine) {
  HGDIOBJ old = SelectObject(dc, g_launcher.fonts[font]);
  SetTextColor(dc, colour);
  DrawTextW(dc, s.c_str(), (int)s.size(), &r, flags | DT_NOPREFIX);
  SelectObject(dc, old);
}

void draw_section_label(HDC dc, int x, int y, int width, const wchar_t* s) {
  text(dc, kFontSmall, dark::kGold, rect(x, y, x + width, y + px(18)), s);
}

// The glyph sits in a 22-px column and the text starts 24 px in. Path ellipsis keeps the end of a
// long folder name visible.
void draw_check_line(HDC dc, int x, int y, int width, COLORREF glyph_colour, const wchar_t* glyph,
                     const std::wstring& s) {
  text(dc, kFontBody, glyph_colour, rect(x, y, x + px(22), y + px(24)), glyph);
  text(dc, kFontBody, dark::kText, rect(x + px(24), y, x + width, y + px(24)), s, kLine | DT_PATH_ELLIPSIS);
}

// Inset by 3 px so the dots fall inside the button's rounded border. The hollow brush makes
// RoundRect draw only the outline, and the pen is deselected before it is deleted.
void draw_focus_mark(HDC dc, RECT r) {
  InflateRect(&r, -px(3), -px(3));
  HPEN pen = CreatePen(PS_DOT, 1, kFocusDots);
  HGDIOBJ old_pen = SelectObject(dc, pen), old_brush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  RoundRect(dc, r.left, r.top, r.right, r.bottom, px(6), px(6));
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(pen);
}

// Joins the name straight onto exe_dir(); no separator is added here.
std::wstring program_file(const wchar_t* name) { return exe_dir() + name; }

// False both for a path that does not exist and for one that names a plain file.
bool folder_exists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Asks only for the first display device (index 0). Falls back to "Unknown" when the call fails or
// gives an empty name.
std::wstring graphics_card() {
  DISPLAY_DEVICEW d = {};
  d.cb = sizeof d;
  if (!EnumDisplayDevicesW(nullptr, 0, &d, 0) || !d.DeviceString[0]) return L"Unknown";
  return d.DeviceString;
}

// Caption of a row's current choice; option_index[row] must be a valid index into that row's
// choices.
const wchar_t* choice(int row) { return g_launcher_options[row].choices[g_launcher.option_index[row]]; }

// Fixed heading band from 22 to 80 px (96-DPI lengths) shared by the pages that use it.
void page_heading(HDC dc, int x0, int x1, const std::wstring& title, const std::wstring& subtitle) {
  text(dc, kFontTitle, dark::kText, rect(x0, px(22), x1, px(58)), title);
  text(dc, kFontSubtitle, kMuted, rect(x0, px(58), x1, px(80)), subtitle);
}

// --- sidebar and status bar ---

void paint_sidebar(HDC dc, int H) {
  // S is the scaled sidebar width. The 1-px line in its last column separates the sidebar from the
  // page.
  const int S = px(kSidebarWidth);
  fill(dc, rect(0, 0, S, H), dark::kCaption);
  fill(dc, rect(S - 1, 0, S, H), dark::kLine);
  text(dc, kFontSubtitle, dark::kText, rect(px(24), px(26), S - px(12), px(46)), L"Zarnok! VQ");
  text(dc, kFontTitle, dark::kGold, rect(px(24), px(44), S - px(12), px(76)), L"HALLOWMERE");
  text(dc, kFontSmall, kMuted, rect(px(24), px(78), S - px(12), px(96)), kProgramKind);
  // Tabs are 40 px tall starting at 116. For example, tab 2 spans 196 to 236 at 96 DPI. The
  // selected tab takes the page's body colour plus a 3-px gold stripe so it joins the page; the
  // hover highlight is shown only on unselected tabs.
  for (int i = 0; i < kPages; i++) {
    const int top = px(116) + i * px(40);
    const RECT r = rect(0, top, S - 1, top + px(40));
    const bool selected = i == g_launcher.page;
    if (selected) {
      fill(dc, r, dark::kBody);
      fill(dc, rect(0, top, px(3), r.bottom), dark::kGold);
    } else if (i == g_launcher.hover_tab) {
      fill(dc, r, kHover);
    }
    text(dc, kFontBody, selected ? dark::kGold : dark::kText, rect(px(28), top, S - 1, r.bottom), kPageNames[i]);
  }
  // The Quit entry shares the status bar's band at the bottom and is hovered when hover_tab equals
  // kQuitEntry rather than a page index.
  const int q = H - px(kStatusBarHeight);
  fill(dc, rect(0, q, S - 1, q + 1), dark::kLine);
  const bool hovered = g_launcher.hover_tab == kQuitEntry;
  if (hovered) fill(dc, rect(0, q, S - 1, H), kHover);
  text(dc, kFontBody, hovered ? dark::kText : kMuted, rect(px(28), q, S - 1, H), L"Quit");
}

// R stops 310 px short of the right margin, keeping that strip free of text. launcher_draw_item
// paints the Play, Stop and Update buttons on this bar's caption colour. T is 62 px above the
// bottom edge, giving the progress label and bar their rows.
void paint_status_bar(HDC dc, int W, int H, const std::wstring& progress, const std::wstring& status, bool running) {
  const int S = px(kSidebarWidth), x0 = S + px(kPageMargin), R = W - px(kPageMargin) - px(310);
  const int T = H - px(62), q = H - px(kStatusBarHeight);
  fill(dc, rect(S, q, W, H), dark::kCaption);
  fill(dc, rect(S, q, W, q + 1), dark::kLine);
  // While installing, the progress line, percentage and bar replace every message, so the early
  // return skips the status checks below.
  if (g_launcher.install_running) {
    const int permille = g_launcher.install_permille;
    text(dc, kFontSmall, kMuted, rect(x0, T, R - px(46), T + px(24)), progress, kLine | DT_PATH_ELLIPSIS);
    wchar_t percent[16];
    // Integer division truncates: 999 permille shows 99%, and only 1000 shows 100%.
    swprintf(percent, 16, L"%d%%", permille / 10);
    text(dc, kFontSmall, dark::kText, rect(R - px(44), T, R, T + px(24)), percent, kLine | DT_RIGHT);
    draw_progress_bar(dc, rect(x0, T + px(28), R, T + px(38)), permille);
    return;
  }
  // The first matching case wins: a status text (shown as an error), then a running game,
  // installed, no ISO file, and finally ISO present but not installed.
  const RECT area = rect(x0, T, R, H - px(10));
  if (!status.empty())
    text(dc, kFontSmall, kError, area, status, DT_WORDBREAK | DT_END_ELLIPSIS);
  else if (running)
    text(dc, kFontBody, kOk, area, L"\u25CF Game running \u2014 close it to change the options");
  else if (g_launcher.installed)
    text(dc, kFontBody, kOk, area, L"\u2713 Ready to play");
  else if (!iso_is_file())
    text(dc, kFontBody, kWarning, area, L"Choose the game ISO in the Game page");
  else
    text(dc, kFontBody, kWarning, area, L"Not installed yet \u2014 press INSTALL AND PLAY");
}

// --- pages ---

void paint_banner(HDC dc, int W) {
  // The gradient is drawn one pixel row at a time. Each row gets its own brush, which is deleted
  // at once.
  const int S = px(kSidebarWidth), B = px(kBannerHeight);
  for (int y = 0; y < B; y++) {
    const uint32_t c = banner_gradient(y, B);
    HBRUSH b = CreateSolidBrush(dark::rgb(c));
    RECT r = rect(S, y, W, y + 1);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  // The picture is optional; with an empty vector only the gradient and accent line show.
  if (!g_launcher.picture.empty()) {
    const int bw = W - S;
    // banner_source_rect chooses the part of the picture that is scaled into the bw by B banner
    // area.
    const LRect src = banner_source_rect(g_launcher.picture_w, g_launcher.picture_h, bw, B);
    const int rows = src.bottom - src.top;
    // Only the crop's rows, starting at its first one.
    const BITMAPINFO bi = top_down_32(g_launcher.picture_w, rows);
    // HALFTONE stretching needs the brush origin reset afterwards, which SetBrushOrgEx does.
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, S, 0, bw, B, src.left, 0, src.right - src.left, rows,
                  g_launcher.picture.data() + (size_t)src.top * g_launcher.picture_w, &bi, DIB_RGB_COLORS, SRCCOPY);
  }
  // A 2-px accent line along the bottom edge of the banner.
  draw_accent_line(dc, S, W, B - px(2), px(2));
}

void paint_play(HDC dc, int W, int x0, int x1) {
  paint_banner(dc, W);
  const int B = px(kBannerHeight);
  text(dc, kFontHeadline, dark::kText, rect(x0, px(110), x1, px(160)), L"Zarnok! VQ Hallowmere");
  const std::wstring serial = utf8_to_wide(game_id());
  text(dc, kFontSubtitle, dark::kGold, rect(x0, px(162), x1, px(186)),
       L"Statically translated for PC  \u00B7  " + (serial.empty() ? L"Zarnok! VQ Hallowmere" : serial));
  // The left column gets 11/20 of the width left after a 40-px gap. For example, x1 - x0 = 800
  // gives (800 - 40) * 11 / 20 = 418, and the quick settings column starts at x0 + 458.
  const int cw = (x1 - x0 - px(40)) * 11 / 20;
  const int top = B + px(26);
  draw_section_label(dc, x0, top, cw, L"READY CHECK");
  int y = top + px(30);
  if (g_launcher.installed)
    draw_check_line(dc, x0, y, cw, kOk, L"\u2713", L"Game installed (" + g_launcher.game_folder + L")");
  else if (iso_is_file())
    draw_check_line(dc, x0, y, cw, kWarning, L"!", L"ISO selected \u2014 not installed yet");
  else
    draw_check_line(dc, x0, y, cw, kError, L"!", L"No game ISO selected");
  y += px(34);
  // Saves count as found when a folder named ms0 exists next to the program.
  if (folder_exists(program_file(L"ms0")))
    draw_check_line(dc, x0, y, cw, kOk, L"\u2713", L"Saves found (ms0 folder)");
  else
    draw_check_line(dc, x0, y, cw, kMuted, L"\u2022", L"No saves yet (created on the first run)");
  y += px(34);
  draw_check_line(dc, x0, y, cw, kOk, L"\u2713", L"Graphics card: " + graphics_card());
  y += px(34);
  draw_check_line(dc, x0, y, cw, kOk, L"\u2713",
                  std::wstring(L"Renderer: ") + choice(0) + L"  \u00B7  " + choice(1) + L"  \u00B7  " + choice(5));
  const int Q = cw + x0 + px(40);
  draw_section_label(dc, Q, top, x1 - Q, L"QUICK SETTINGS");
  // Each label is placed 24 px above its button's real window position, so the labels follow
  // wherever the window code laid the buttons out. MapWindowPoints with two points converts the
  // whole RECT from screen to client coordinates. Buttons that do not exist are skipped.
  for (int i = 0; i < kQuickSettings; i++) {
    HWND b = control(kIdQuick + i);
    if (!b) continue;
    RECT r;
    GetWindowRect(b, &r);
    MapWindowPoints(nullptr, g_launcher.window, reinterpret_cast<POINT*>(&r), 2);
    text(dc, kFontBody, dark::kText, rect(Q, r.top - px(24), Q + px(120), r.top - px(2)),
         g_launcher_options[kQuickRows[i]].label);
  }
}

void paint_graphics(HDC dc, int x0, int x1) {
  page_heading(dc, x0, x1, L"Graphics",
               L"Saved in hallowmere_vantor.ini; the in-game Graphics screen changes the same values.");
  // option_row_y gives each row's 96-DPI top. The textures row gets an extra path line and shifts
  // its own separator down 44 px; the shift stays local to that row.
  for (int r = 0; r < kLauncherOptions; r++) {
    int y = px(option_row_y(r));
    text(dc, kFontBody, dark::kText, rect(x0, y, x1 - px(300), y + px(24)), g_launcher_options[r].label);
    text(dc, kFontSmall, kMuted, rect(x0, y + px(24), x1 - px(290), y + px(44)), g_launcher_options[r].help,
         kLine | DT_END_ELLIPSIS);
    if (r == kTexturesRow) {
      text(dc, kFontSmall, kMuted, rect(x0, y + px(50), x1 - px(290), y + px(84)),
           program_file(L"mods\\EnhancedTextures"), kLine | DT_PATH_ELLIPSIS);
      y += px(44);
    }
    fill(dc, rect(x0, y + px(50), x1, y + px(51)), dark::kLine);
  }
}

void paint_game(HDC dc, int x0, int x1, const std::wstring& progress, const std::wstring& status) {
  page_heading(dc, x0, x1, L"Game",
               L"The game is installed once from your own ISO into the jogo folder next to the program.");
  fill_round_rect(dc, rect(x0, px(100), x1, px(200)), dark::kPanel, dark::kLine, px(10));
  const int l = x0 + px(18), r = x1 - px(18);
  const bool installing = g_launcher.install_running;
  // Header precedence: installing, then installed, then the ISO prompt.
  text(dc, kFontSmall, kMuted, rect(l, px(110), r, px(128)),
       installing ? L"INSTALLING" : g_launcher.installed ? L"GAME INSTALLED" : L"GAME IMAGE (ISO)");
  if (installing) {
    const int permille = g_launcher.install_permille;
    text(dc, kFontSmall, kMuted, rect(l, px(132), r, px(152)), progress, kLine | DT_PATH_ELLIPSIS);
    draw_progress_bar(dc, rect(l, px(158), r, px(170)), permille);
    wchar_t line[96];
    swprintf(line, 96, L"%d%%  \u2014  this can take a while, but only happens once", permille / 10);
    text(dc, kFontSmall, kMuted, rect(l, px(172), r, px(196)), line);
    return;
  }
  const RECT path = rect(l, px(132), r, px(158)), message = rect(l, px(158), r, px(194));
  if (g_launcher.installed)
    text(dc, kFontBody, dark::kText, path, g_launcher.game_folder, kLine | DT_PATH_ELLIPSIS);
  else
    text(dc, kFontBody, iso_is_file() ? dark::kText : kWarning, path,
         g_launcher.iso_path.empty() ? L"No ISO selected" : g_launcher.iso_path, kLine | DT_PATH_ELLIPSIS);
  // When no ISO path is set and nothing is installed, none of these cases match and the message
  // area stays empty.
  if (!status.empty())
    text(dc, kFontSmall, kError, message, status, DT_WORDBREAK);
  else if (g_launcher.installed)
    text(dc, kFontSmall, kOk, message, L"\u2713 Ready to play \u2014 the ISO is no longer needed");
  else if (!g_launcher.iso_path.empty() && !iso_is_file())
    text(dc, kFontSmall, kWarning, message, L"File not found \u2014 choose the ISO again.");
  else if (iso_is_file())
    text(dc, kFontSmall, kMuted, message,
         L"First run: copies the game files (about 760 MB) and prepares the game (and the texture cache, if the "
         L"Enhanced Textures package is present). It can take several minutes, only once.");
}

void button_shape(HDC dc, const RECT& r, COLORREF fill_colour, COLORREF border, const wchar_t* glyph,
                  COLORREF glyph_colour) {
  fill_round_rect(dc, r, fill_colour, border, px(8));
  text(dc, kFontButton, glyph_colour, r, glyph, kLine | DT_CENTER);
}

void paint_mods(HDC dc, int x, int width) {
  const bool running = game_running();
  // The title stops 210 px short of the right edge and the subtitle 190 px, keeping that strip
  // free of text.
  text(dc, kFontTitle, dark::kText, rect(x, px(22), x + width - px(210), px(58)), L"Mods");
  text(dc, kFontSubtitle, kMuted, rect(x, px(58), x + width - px(190), px(96)),
       running ? L"The game is running \u2014 close it to change mods."
               : L"Top = highest priority: when two mods change the same file, the upper one wins. Changes apply on "
                 L"the next start.",
       DT_WORDBREAK);
  const auto& rows = g_launcher.mod_rows;
  if (rows.empty()) {
    text(dc, kFontBody, kMuted, rect(x, px(110), x + width, px(140)),
         L"No mods installed. Use \"Open mods folder\" to add some.");
    return;
  }
  const int count = (int)rows.size(), dpi = g_launcher.dpi;
  // The content area comes from the stored dpi and client size, not from the W and H that
  // launcher_render received.
  const LRect content = page_content_rect(dpi, g_launcher.width, g_launcher.height);
  const int visible = mods_visible_rows(content, dpi);
  // The clamped scroll is written back so the state stays in range when the list shrinks or the
  // window grows.
  g_launcher.mods_scroll = mods_scroll_clamp(g_launcher.mods_scroll, count, visible);
  // The clip cuts rows that extend past the content area; RestoreDC removes it along with any
  // other DC change made inside.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, content.left, content.top, content.right, content.bottom);
  for (int n = g_launcher.mods_scroll; n < count && n < g_launcher.mods_scroll + visible; n++) {
    // Display positions run in reverse of the vector. Position n shows rows[count - 1 - n], so
    // with three rows, position 0 (numbered 1) is rows[2].
    const LauncherModRow& row = rows[count - 1 - n];
    const LRect lr = mods_row_rect(content, n, g_launcher.mods_scroll, dpi);
    const int l = lr.left, t = lr.top, r = lr.right, b = lr.bottom, mid = (t + b) / 2;
    fill_round_rect(dc, rect(l, t, r, b), dark::kPanel, dark::kLine, px(10));
    text(dc, kFontTitle, row.enabled ? dark::kGold : kMuted, rect(l + px(14), t, l + px(52), b),
         std::to_wstring(n + 1), kLine | DT_CENTER);
    // The switch track is gold only for an enabled mod while the game is not running. The knob
    // itself follows only the enabled flag.
    const bool lit = row.enabled && !running;
    fill_round_rect(dc, rect(l + px(62), mid - px(12), l + px(108), mid + px(12)), lit ? dark::kGold : dark::kDisabled,
                    lit ? dark::kGold : dark::kLine, px(12));
    // The knob sits at an offset of 87 px when on (105 - 18) and 65 px when off, which slides it
    // right when the mod is enabled.
    const int knob = row.enabled ? l + px(105) - px(18) : l + px(65);
    fill_round_rect(dc, rect(knob, mid - px(9), knob + px(18), mid + px(9)), row.enabled ? dark::kDarkText : kMuted,
                    row.enabled ? dark::kDarkText : kMuted, px(9));
    // The Edit button appears only for an enabled row whose folder is exactly "VuduvED". The title
    // then ends before the Edit button instead of before the up button.
    const bool edit = row.enabled && row.folder == "VuduvED";
    const LRect up = mods_row_button_rect(t, r, b, kModRowUp, dpi), down = mods_row_button_rect(t, r, b, kModRowDown, dpi),
                ed = mods_row_button_rect(t, r, b, kModRowEdit, dpi);
    const int nr = (edit ? ed.left : up.left) - px(12);
    text(dc, kFontBody, row.enabled ? dark::kText : kMuted, rect(l + px(124), t + px(6), nr, t + px(28)), row.title,
         kLine | DT_END_ELLIPSIS);
    if (edit)
      button_shape(dc, rect(ed.left, ed.top, ed.right, ed.bottom), running ? dark::kDisabled : dark::kButton,
                   running ? dark::kDisabled : dark::kLine, L"Edit", running ? dark::kDisabledText : dark::kGold);
    std::wstring detail = row.subtitle.empty() ? (row.enabled ? L"On" : L"Off")
                                               : row.subtitle + (row.enabled ? L"" : L"  \u00B7  off");
    if (edit) detail += L"  \u00B7  Story LP: " + std::to_wstring(story_lp_read());
    text(dc, kFontSmall, kMuted, rect(l + px(124), t + px(28), nr, b - px(4)), detail, kLine | DT_END_ELLIPSIS);
    // Up is unavailable for the top row and down for the bottom row; both are unavailable while
    // the game runs.
    const bool up_off = running || n == 0, down_off = running || n >= count - 1;
    button_shape(dc, rect(up.left, up.top, up.right, up.bottom), up_off ? dark::kDisabled : dark::kButton,
                 up_off ? dark::kDisabled : dark::kLine, L"\u25B2", up_off ? dark::kDisabledText : dark::kGold);
    button_shape(dc, rect(down.left, down.top, down.right, down.bottom), down_off ? dark::kDisabled : dark::kButton,
                 down_off ? dark::kDisabled : dark::kLine, L"\u25BC", down_off ? dark::kDisabledText : dark::kGold);
  }
  RestoreDC(dc, saved);
}

void paint_cheats(HDC dc, int x0, int x1) {
  page_heading(dc, x0, x1, L"Cheats",
               L"For fun and testing. Part of the vantor (not a mod). Saved in cheats.ini; changes apply on the next "
               L"start.");
  // True only when the game folder path contains this literal substring. It swaps the help texts
  // below and feeds cheat_row_greyed.
  const bool supported = g_launcher.game_folder.find(L"QXEZ72940") != std::wstring::npos;
  for (int i = 0; i < kCheatRows; i++) {
    const int y = px(100 + 56 * i);
    const bool greyed = cheat_row_greyed(i, g_launcher.cheat_index, supported);
    const wchar_t* help = g_cheat_rows[i].help;
    // With support, row 0 and every row other than 0 and 5 get the supported help; row 5 always
    // keeps its own.
    if (supported && i == 0) help = kCheatHelpSupportedMaster;
    if (supported && i != 0 && i != 5) help = kCheatHelpSupportedOther;
    text(dc, kFontBody, greyed ? dark::kDisabledText : dark::kText, rect(x0, y, x1 - px(300), y + px(24)),
         g_cheat_rows[i].label);
    text(dc, kFontSmall, greyed ? dark::kDisabledText : kMuted, rect(x0, y + px(24), x1 - px(290), y + px(44)), help,
         kLine | DT_END_ELLIPSIS);
    fill(dc, rect(x0, y + px(50), x1, y + px(51)), dark::kLine);
  }
}

// The controller picture from the program's resources, decoded once.
Gdiplus::Bitmap* controller_picture() {
  // A function-local static is initialised once, even with concurrent callers. A null result is
  // cached too, so a failed load is not retried.
  static Gdiplus::Bitmap* picture = [] {
    Gdiplus::Bitmap* bitmap = nullptr;
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(201), (LPCWSTR)RT_RCDATA);
    HGLOBAL data = res ? LoadResource(module, res) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    const DWORD size = res ? SizeofResource(module, res) : 0;
    if (!bytes || !size) return bitmap;
    // The resource bytes are copied into movable global memory because CreateStreamOnHGlobal needs
    // an HGLOBAL. Passing TRUE there makes the stream free that memory when it is released.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy) return bitmap;
    memcpy(GlobalLock(copy), bytes, size);
    GlobalUnlock(copy);
    IStream* stream = nullptr;
    if (CreateStreamOnHGlobal(copy, TRUE, &stream) != S_OK) {
      GlobalFree(copy);
      return bitmap;
    }
    bitmap = Gdiplus::Bitmap::FromStream(stream);  // the stream lives as long as the picture
    // On a failed decode the bitmap is deleted and the stream released, which also frees the
    // copied memory.
    if (bitmap && bitmap->GetLastStatus() != Gdiplus::Ok) {
      delete bitmap;
      bitmap = nullptr;
      stream->Release();
    }
    return bitmap;
  }();
  return picture;
}

void paint_controls(HDC dc, int x0, int x1) {
  page_heading(dc, x0, x1, L"Controls", L"Saved automatically. Close and restart the game to apply changes.");
  text(dc, kFontSmall, kMuted, rect(x0, px(84), x0 + px(180), px(108)), L"ACTION");
  // A hand-drawn keyboard icon: a rounded outline, two rows of five short key strokes, and a
  // space-bar line.
  const int k = x0 + px(202), ky = px(88);
  HPEN pen = CreatePen(PS_SOLID, 2, dark::kGold);
  HGDIOBJ old_pen = SelectObject(dc, pen), old_brush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  RoundRect(dc, k, ky, k + px(32), px(108), px(4), px(4));
  for (int dy : {5, 10})
    for (int dx : {7, 12, 17, 22, 27}) {
      MoveToEx(dc, k + px(dx) - px(2), ky + px(dy), nullptr);
      LineTo(dc, k + px(dx), ky + px(dy));
    }
  MoveToEx(dc, k + px(9), px(103), nullptr);
  LineTo(dc, k + px(23), px(103));
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(pen);
  text(dc, kFontBody, dark::kGold, rect(x0 + px(244), px(82), x0 + px(490), px(110)), L"Keyboard");
  // The picture is drawn only once GDI+ reports ready and the resource decoded. Otherwise only the
  // Controller label appears.
  if (gdiplus_ready())
    if (Gdiplus::Bitmap* picture = controller_picture()) {
      Gdiplus::Graphics g(dc);
      g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
      g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
      g.DrawImage(picture, x0 + px(512), px(88), px(32), px(21));
    }
  text(dc, kFontBody, dark::kGold, rect(x0 + px(554), px(82), x0 + px(800), px(110)), L"Controller");
  // Action labels sit at a 32-px pitch; row r starts at 114 + 32r at 96 DPI.
  for (int r = 0; r < kBindingActions; r++)
    text(dc, kFontBody, dark::kText, rect(x0, px(114 + 32 * r), x0 + px(185), px(114 + 32 * r) + px(30)),
         g_binding_actions[r].label);
  text(dc, kFontSmall, kMuted, rect(x0, px(540), x1, px(564)),
       L"Click a keyboard slot, then press a key. Esc cancels; Delete clears. F1-F12, P and Alt are reserved.");
  text(dc, kFontSmall, kMuted, rect(x0, px(566), x1, px(590)),
       L"Run shares Cancel: hold its button to run. Remapping either controller field updates both. Left stick "
       L"moves; right stick scrolls.");
}

void paint_about(HDC dc, int x0, int x1) {
  page_heading(dc, x0, x1, L"About",
               std::wstring(L"Zarnok! VQ Hallowmere \u2014 PC version \u2014 version ") +
                   utf8_to_wide(kLauncherVersion));
  text(dc, kFontBody, dark::kText, rect(x0, px(104), x1, px(280)),
       L"The PSP game is translated ahead of time into native Windows code, so it runs as a PC program. You need your "
       L"own copy of the game: nothing from it is distributed with this program.\n\nGraphics options can also be "
       L"changed inside the game (Options > Graphics). Texture packages and mods live in the mods folder (the Mods "
       L"page here turns them on or off and sets their priority) next to the program.",
       DT_WORDBREAK);
  draw_section_label(dc, x0, px(300), x1 - x0, L"FOLDERS");
}

// Value buttons are the ids in three ranges. For example, the option buttons are kIdOption (200)
// through 200 + kLauncherOptions - 1.
bool is_value_button(int id) {
  return (id >= kIdOption && id < kIdOption + kLauncherOptions) || (id >= kIdQuick && id < kIdQuick + kQuickSettings) ||
         (id >= kIdCheat && id < kIdCheat + kCheatRows);
}

// The arrows occupy 30 px at each end. When hovered, the cursor is read at paint time and the
// arrow on its side is lit: the left third lights the left arrow, anywhere else the right.
void paint_value_button(HDC dc, HWND button, int w, int h, bool disabled, bool hovered, const wchar_t* caption) {
  const RECT r = rect(0, 0, w, h);
  COLORREF label = dark::kText, left = dark::kGold, right = dark::kGold;
  if (disabled) {
    fill_round_rect(dc, r, dark::kDisabled, dark::kDisabled, px(8));
    label = left = right = dark::kDisabledText;
  } else if (hovered) {
    fill_round_rect(dc, r, dark::kButtonPressed, dark::kButtonHoverBorder, px(8));
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(button, &p);
    (p.x < w / 3 ? left : right) = dark::kLightGold;
  } else {
    fill_round_rect(dc, r, dark::kButton, dark::kLine, px(8));
  }
  text(dc, kFontButton, label, rect(px(30), 0, w - px(30), h), caption, kLine | DT_CENTER | DT_END_ELLIPSIS);
  text(dc, kFontButton, left, rect(0, 0, px(30), h), L"\u2039", kLine | DT_CENTER);
  text(dc, kFontButton, right, rect(w - px(30), 0, w, h), L"\u203A", kLine | DT_CENTER);
}

// Play is always gold with dark text, lighter when hovered or pressed. Other buttons take hover or
// pressed colours. A pressed button's text drops by 1 px.
void paint_plain_button(HDC dc, int id, int w, int h, bool disabled, bool hovered, bool pressed,
                        const wchar_t* caption) {
  RECT r = rect(0, 0, w, h);
  LauncherFont font = id == kIdPlay ? kFontPlay : kFontButton;
  COLORREF colour = dark::kText;
  if (disabled) {
    fill_round_rect(dc, r, dark::kDisabled, dark::kDisabled, px(8));
    colour = dark::kDisabledText;
  } else if (id == kIdPlay) {
    const COLORREF gold = hovered || pressed ? dark::kLightGold : dark::kGold;
    fill_round_rect(dc, r, gold, gold, px(8));
    colour = dark::kDarkText;
  } else if (hovered) {
    fill_round_rect(dc, r, dark::kButtonPressed, dark::kButtonHoverBorder, px(8));
  } else {
    fill_round_rect(dc, r, pressed ? dark::kButtonPressed : dark::kButton, dark::kLine, px(8));
  }
  if (pressed) OffsetRect(&r, 0, 1);
  text(dc, font, colour, r, caption, kLine | DT_CENTER);
}

}  // namespace

// The filled part is drawn only when it is wider than the 8-px corner radius, so small values show
// an empty track. For example, width 400 at 15 permille gives MulDiv 6 px, which is not drawn at
// 96 DPI.
void draw_progress_bar(HDC dc, const RECT& r, int permille) {
  fill_round_rect(dc, r, dark::kLine, dark::kLine, px(8));
  const int filled = MulDiv(r.right - r.left, permille, 1000);
  if (filled > px(8)) fill_round_rect(dc, rect(r.left, r.top, r.left + filled, r.bottom), dark::kGold, dark::kGold, px(8));
}

// Each paint also enables binding slots 0 and 3 of every row, plus the restore button, only while
// neither the game nor an install is running. For example, row 2 uses ids 608 and 611.
void launcher_render(HDC dc, int W, int H) {
  fill(dc, rect(0, 0, W, H), dark::kBody);
  SetBkMode(dc, TRANSPARENT);
  const bool running = game_running();
  const bool idle = !running && !g_launcher.install_running;
  for (int r = 0; r < kBindingActions; r++)
    for (int slot : {0, 3}) EnableWindow(control(kIdBinding + 4 * r + slot), idle);
  EnableWindow(control(kIdRestore), idle);
  // Both texts are copied under status_lock so the installation worker can keep updating them. The
  // lock is held only for the copy, not for the drawing.
  std::wstring progress, status;
  {
    std::lock_guard<std::mutex> held(g_launcher.status_lock);
    progress = g_launcher.progress_text;
    status = g_launcher.status_text;
  }
  paint_sidebar(dc, H);
  paint_status_bar(dc, W, H, progress, status, running);
  const int x0 = px(kSidebarWidth) + px(kPageMargin), x1 = W - px(kPageMargin);
  // Any page value without its own case paints About.
  switch (g_launcher.page) {
    case kPagePlay: paint_play(dc, W, x0, x1); break;
    case kPageGraphics: paint_graphics(dc, x0, x1); break;
    case kPageGame: paint_game(dc, x0, x1, progress, status); break;
    case kPageMods: paint_mods(dc, x0, x1 - x0); break;
    case kPageCheats: paint_cheats(dc, x0, x1); break;
    case kPageControls: paint_controls(dc, x0, x1); break;
    default: paint_about(dc, x0, x1); break;
  }
}

// Everything is rendered into a memory bitmap the size of the client area, then copied in one
// BitBlt so the window never shows a half-drawn frame. The old bitmap is selected back before the
// new one is deleted.
void launcher_paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
  HGDIOBJ old = SelectObject(mem, bitmap);
  launcher_render(mem, client.right, client.bottom);
  BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  EndPaint(window, &ps);
}

void launcher_draw_item(const DRAWITEMSTRUCT* item) {
  const int w = item->rcItem.right - item->rcItem.left, h = item->rcItem.bottom - item->rcItem.top;
  // An item with no width or height has nothing to draw, so no bitmap is made.
  if (w < 1 || h < 1) return;
  HDC mem = CreateCompatibleDC(item->hDC);
  HBITMAP bitmap = CreateCompatibleBitmap(item->hDC, w, h);
  HGDIOBJ old = SelectObject(mem, bitmap);
  SetBkMode(mem, TRANSPARENT);
  const int id = (int)item->CtlID;
  // ODS_SELECTED marks a pressed button. The hover state is ignored while the button is disabled.
  const bool disabled = item->itemState & ODS_DISABLED, pressed = item->itemState & ODS_SELECTED;
  const bool hovered = !disabled && is_hovered(item->hwndItem);
  const bool on_status_bar = id == kIdPlay || id == kIdStop || id == kIdUpdate;
  // The background matches what lies behind the button so its rounded corners blend in: the
  // caption colour for the status-bar buttons, the body colour for the rest.
  fill(mem, rect(0, 0, w, h), on_status_bar ? dark::kCaption : dark::kBody);
  // The caption is read into 64 characters, so at most 63 are shown.
  wchar_t caption[64] = {};
  GetWindowTextW(item->hwndItem, caption, 64);
  if (is_value_button(id))
    paint_value_button(mem, item->hwndItem, w, h, disabled, hovered, caption);
  else
    paint_plain_button(mem, id, w, h, disabled, hovered, pressed, caption);
  // The focus dots are drawn last, on top of whichever button style was painted.
  if (item->itemState & ODS_FOCUS) draw_focus_mark(mem, rect(0, 0, w, h));
  BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, w, h, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
}
