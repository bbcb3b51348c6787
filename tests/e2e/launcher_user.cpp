// Plays a new user at the launcher of the program at PROGRAM (its full Windows
// path): picks the disc image in the file dialog the first start opens,
// presses INSTALL AND PLAY, watches the progress bar fill, waits for the game
// it starts to run to its end, then closes the launcher.
// Usage: launcher_user PROGRAM ISO
#include <windows.h>

#include <cstdio>
#include <string>

#include "../support/program_window.h"

namespace {

HWND wait_window(const std::wstring& program, const wchar_t* cls, int seconds) {
  for (DWORD until = GetTickCount() + seconds * 1000; (int)(until - GetTickCount()) > 0; Sleep(50))
    if (HWND w = find_program_window(program, cls, true)) return w;
  return nullptr;
}

std::wstring text_of(HWND w) {
  wchar_t buf[256] = {};
  GetWindowTextW(w, buf, 256);
  return buf;
}

// Waits until the button says `want`; false after `seconds`.
bool wait_text(HWND button, const wchar_t* want, int seconds) {
  for (DWORD until = GetTickCount() + seconds * 1000; (int)(until - GetTickCount()) > 0; Sleep(50))
    if (text_of(button) == want) return true;
  return false;
}

int fail(const char* what) {
  printf("launcher_user: FAIL %s\n", what);
  return 1;
}

// Whether the screen shows the progress bar's gold in the status bar's left part.
bool progress_visible(HWND launcher) {
  RECT r;
  GetClientRect(launcher, &r);
  POINT origin{0, 0};
  ClientToScreen(launcher, &origin);
  const int w = r.right / 2, top = r.bottom - r.bottom / 10, h = r.bottom - top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi = {};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, h, screen, origin.x, origin.y + top, SRCCOPY);
  GdiFlush();
  int gold = 0;
  for (int i = 0; i < w * h; i++)
    if ((static_cast<const UINT*>(bits)[i] & 0xFFFFFF) == 0xDEB65C) gold++;
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return gold > 100;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: launcher_user PROGRAM ISO\n");
    return 2;
  }
  const std::wstring program = argv[1];
  HWND launcher = wait_window(program, L"HallowmereLauncher", 60);
  if (!launcher) return fail("no launcher window");
  HWND play = GetDlgItem(launcher, 102);
  if (text_of(play) != L"INSTALL AND PLAY" || IsWindowEnabled(play)) return fail("PLAY before a disc image was chosen");
  // The first start asks for the disc image at once.
  HWND dialog = wait_window(program, L"#32770", 30);
  if (!dialog) return fail("no file dialog");
  Sleep(500);
  HWND name = GetDlgItem(dialog, 0x47C);  // the file name box
  if (!name) name = GetDlgItem(dialog, 0x480);
  if (!name) return fail("no file name box");
  SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  printf("launcher_user: disc image chosen\n");
  for (int i = 0; i < 200 && !IsWindowEnabled(play); i++) Sleep(50);
  if (!IsWindowEnabled(play) || text_of(play) != L"INSTALL AND PLAY") return fail("PLAY after the disc image was chosen");
  PostMessageW(play, BM_CLICK, 0, 0);
  bool progress = false;
  for (DWORD until = GetTickCount() + 120000; (int)(until - GetTickCount()) > 0 && text_of(play) != L"PLAYING...";
       Sleep(100))
    progress = progress || (!IsWindowEnabled(play) && progress_visible(launcher));
  if (!progress) return fail("no progress shown during the installation");
  printf("launcher_user: installation progress shown\n");
  if (text_of(play) != L"PLAYING...") return fail("the game did not start after the installation");
  printf("launcher_user: the game started\n");
  if (!wait_text(play, L"PLAY", 120)) return fail("the game did not end");
  printf("launcher_user: the game ended, PLAY again\n");
  PostMessageW(launcher, WM_CLOSE, 0, 0);
  return 0;
}
