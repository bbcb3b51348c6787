// Plays a player dismissing the program's message boxes in scripted runs: waits
// for windows of class "HmDarkMsgBox" shown by the program at PROGRAM (its full
// Windows path; other programs' boxes are left alone) and presses Escape on
// each, until COUNT boxes went away or SECONDS passed. With "close-launcher"
// it then closes that program's launcher window too (posts WM_CLOSE), as a
// player would after a failed start fell back to it.
// Usage: box_escape PROGRAM SECONDS COUNT [close-launcher]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/program_window.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: box_escape PROGRAM SECONDS COUNT [close-launcher]\n");
    return 2;
  }
  const DWORD until = GetTickCount() + (DWORD)_wtoi(argv[2]) * 1000;
  const int count = _wtoi(argv[3]);
  int answered = 0;
  while (answered < count && (int)(until - GetTickCount()) > 0) {
    HWND box = find_program_window(argv[1], L"HmDarkMsgBox", false);
    if (!box) {
      Sleep(50);
      continue;
    }
    Sleep(100);  // let the box settle into its loop
    PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    for (int i = 0; i < 100 && IsWindow(box); i++) Sleep(20);
    if (!IsWindow(box)) answered++;
  }
  printf("box_escape: %d\n", answered);
  if (answered != count) return 1;
  if (argc < 5 || wcscmp(argv[4], L"close-launcher") != 0) return 0;
  while ((int)(until - GetTickCount()) > 0) {
    if (HWND launcher = find_program_window(argv[1], L"HallowmereLauncher", true)) {
      Sleep(200);  // let it finish starting
      PostMessageW(launcher, WM_CLOSE, 0, 0);
      printf("box_escape: launcher closed\n");
      return 0;
    }
    Sleep(50);
  }
  return 1;
}
