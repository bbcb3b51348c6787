// Plays a player dismissing the program's message boxes in scripted runs: waits
// for windows of class "HmDarkMsgBox" shown by the program at PROGRAM (its full
// Windows path; other programs' boxes are left alone) and presses Escape on
// each, until COUNT boxes went away or SECONDS passed.
// Usage: box_escape PROGRAM SECONDS COUNT
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/program_windows.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: box_escape PROGRAM SECONDS COUNT\n");
    return 2;
  }
  const DWORD until = GetTickCount() + (DWORD)_wtoi(argv[2]) * 1000;
  const int count = _wtoi(argv[3]);
  int answered = 0;
  while (answered < count && (int)(until - GetTickCount()) > 0) {
    const HWND box = find_program_window(L"HmDarkMsgBox", argv[1]);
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
  return answered == count ? 0 : 1;
}
