// The update check's request (WinHTTP, synchronous, on a detached thread) and
// the update notes window.
#include <windows.h>
#include <winhttp.h>

#include <cstdlib>

#include "launcher/dark_kit.h"
#include "launcher/launcher_state.h"
#include "launcher/update_check.h"
#include "runtime/host_helpers.h"

namespace {

// The button ids double as the window's result. Any way of closing other than Update now ends as
// kLater.
constexpr int kUpdateNow = 1, kLater = 2;
int g_notes_result = kLater;

// Each byte becomes one wchar_t, which matches the text only for ASCII input. The UTF-8 notes go
// through utf8_to_wide instead.
std::wstring widen_bytes(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The answer's body, at most a little over 1 MiB; empty on any failure.
std::string fetch_release(const std::string& host, unsigned port) {
  std::string body;
  HINTERNET session = WinHttpOpen(L"Hallowmere3Vantor-UpdateCheck/1.0", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return body;
  // Timeouts in milliseconds for name resolution, connect, send and receive.
  WinHttpSetTimeouts(session, 4000, 4000, 4000, 6000);
  HINTERNET connection = WinHttpConnect(session, widen_bytes(host).c_str(), (INTERNET_PORT)port, 0);
  // WINHTTP_FLAG_SECURE makes the request HTTPS on whatever port split_host_port gave.
  HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", widen_bytes(kUpdatePath).c_str(), nullptr,
                                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                      WINHTTP_FLAG_SECURE)
                                 : nullptr;
  DWORD status = 0, size = sizeof status;
  if (request &&
      WinHttpSendRequest(request, L"Accept: application/vnd.github+json\r\n", (DWORD)-1, WINHTTP_NO_REQUEST_DATA, 0, 0,
                         0) &&
      WinHttpReceiveResponse(request, nullptr) &&
      WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                          &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    char chunk[4096];
    DWORD got = 0;
    // The size is checked before each read, so the body can pass kUpdateBodyLimit by at most one
    // 4096-byte chunk. A status other than 200 reads nothing and leaves the body empty.
    while (status == 200 && body.size() <= kUpdateBodyLimit && WinHttpReadData(request, chunk, sizeof chunk, &got) &&
           got > 0)
      body.append(chunk, got);
  }
  // Each handle is null-checked because any earlier step may have failed, and they close in
  // reverse order of opening.
  if (request) WinHttpCloseHandle(request);
  if (connection) WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  return body;
}

std::string update_host() {
  const char* env = getenv("HM_UPDATE_HOST");
  // An unset or empty variable falls back to kUpdateHost.
  return env && *env ? env : kUpdateHost;
}

}  // namespace

UpdateResults& update_results() {
  static UpdateResults* results = new UpdateResults;  // never destroyed: the check thread may outlive main
  return *results;
}

// Any failure returns without a trace. The fields of update_results are written only for a
// complete offer, and only then is kUpdateFoundMessage posted to the launcher.
void update_check_thread(HWND launcher) {
  std::string host;
  unsigned port = 443;
  if (!split_host_port(update_host(), &host, &port)) return;
  UpdateOffer offer;
  if (!update_offer_from(fetch_release(host, port), &offer)) return;
  UpdateResults& r = update_results();
  r.tag = widen_bytes(offer.tag);
  r.url = widen_bytes(offer.url);
  // Notes come from json_string_field as UTF-8, so they need utf8_to_wide. The tag and url are
  // widened byte by byte.
  r.notes = utf8_to_wide(offer.notes);
  PostMessageW(launcher, kUpdateFoundMessage, 0, 0);
}

LRESULT CALLBACK update_notes_wnd_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      SetBkMode(dc, TRANSPARENT);
      // The previous font is kept and selected back before EndPaint.
      HGDIOBJ old = SelectObject(dc, g_launcher.fonts[kFontTitle]);
      SetTextColor(dc, dark::kText);
      const std::wstring title = L"Update available: " + update_results().tag;
      TextOutW(dc, px(20), px(14), title.c_str(), (int)title.size());
      SelectObject(dc, g_launcher.fonts[kFontSubtitle]);
      SetTextColor(dc, RGB(142, 154, 188));
      const std::wstring mine = L"You have " + widen_bytes(kLauncherVersion) + L". What changed:";
      TextOutW(dc, px(20), px(46), mine.c_str(), (int)mine.size());
      SelectObject(dc, old);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(w, &r);
      // Returning 1 tells the system that the background has been erased.
      FillRect((HDC)wp, &r, brush_for_color(dark::kBody));
      return 1;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      // The second argument is true only for the Update now button.
      draw_dark_button(item, item->CtlID == kUpdateNow, g_launcher.fonts[kFontButton], MulDiv(1000, g_launcher.dpi, 96),
                       dark::kBody);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == kUpdateNow || LOWORD(wp) == kLater) {
        // Destroying the window ends the message loop in update_notes_show, which then reads
        // g_notes_result.
        g_notes_result = LOWORD(wp);
        DestroyWindow(w);
      }
      return 0;
    case WM_CLOSE:
      g_notes_result = kLater;
      DestroyWindow(w);
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: return (LRESULT)dark_control_colors((HDC)wp, dark::kPanel);
    default: return DefWindowProcW(w, msg, wp, lp);
  }
}

void update_notes_show() {
  static bool registered = false;
  // The class is registered once. If registration fails, registered stays false and the next call
  // tries again.
  if (!registered) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = update_notes_wnd_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = L"HallowmereUpdateNotes";
    registered = RegisterClassW(&wc) != 0;
  }
  const int w = px(640), h = px(520);
  RECT owner;
  GetWindowRect(g_launcher.window, &owner);
  // Centred on the launcher: with owner.left 100, owner.right 900 and w 640, left is (100 + 900 -
  // 640) / 2 = 180.
  HWND notes = CreateWindowExW(WS_EX_DLGMODALFRAME, L"HallowmereUpdateNotes", L"Hallowmere 3 Vantor - update",
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, (owner.left + owner.right - w) / 2,
                               (owner.top + owner.bottom - h) / 2, w, h, g_launcher.window, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (!notes) return;
  dark_title_bar(notes);
  RECT client;
  GetClientRect(notes, &client);
  const int cw = client.right, ch = client.bottom;
  const std::wstring& text = update_results().notes;
  // The edit fills the client area from y 76 down to 70 pixels above the bottom. The buttons sit
  // at ch - 54 with height 38.
  HWND edit = CreateWindowExW(0, L"EDIT", text.empty() ? L"No release notes were published for this version." : text.c_str(),
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, px(20),
                              px(76), cw - px(40), ch - px(76) - px(70), notes, nullptr, GetModuleHandleW(nullptr),
                              nullptr);
  SendMessageW(edit, WM_SETFONT, (WPARAM)g_launcher.fonts[kFontBody], TRUE);
  dark_controls_theme(edit);
  auto button = [&](int id, const wchar_t* label, int x, int width) {
    return CreateWindowExW(0, L"BUTTON", label, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, x, ch - px(54),
                           width, px(38), notes, (HMENU)(INT_PTR)id, GetModuleHandleW(nullptr), nullptr);
  };
  // Right-aligned: Update now ends 20 pixels from the right edge, and Later sits 10 pixels to its
  // left.
  HWND now = button(kUpdateNow, L"Update now", cw - px(20) - px(150), px(150));
  button(kLater, L"Later", cw - px(20) - px(150) - px(10) - px(110), px(110));
  // Reset before the loop, so an earlier choice never carries over.
  g_notes_result = kLater;
  // Disabling the launcher and running this local loop makes the window modal. The loop ends once
  // a button or a close destroys the window.
  EnableWindow(g_launcher.window, FALSE);
  ShowWindow(notes, SW_SHOW);
  SetFocus(now);
  MSG msg;
  while (IsWindow(notes)) {
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      PostQuitMessage((int)msg.wParam);  // the launcher's own loop ends on it
      break;
    }
    // Escape is turned into WM_CLOSE, which counts as Later. It is handled before IsDialogMessageW
    // can consume the key.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      SendMessageW(notes, WM_CLOSE, 0, 0);
      continue;
    }
    if (IsDialogMessageW(notes, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The launcher is enabled again before the shell opens the page. Only Update now opens the
  // stored url.
  EnableWindow(g_launcher.window, TRUE);
  SetForegroundWindow(g_launcher.window);
  if (g_notes_result == kUpdateNow) g_launcher.open_in_shell(update_results().url);
}
