// Plays a player dismissing the program's message boxes in scripted runs: waits
// for windows of class "HmDarkMsgBox" shown by the program at PROGRAM (its full
// Windows path; other programs' boxes are left alone) and presses Escape on
// each, until COUNT boxes went away or SECONDS passed. With "close-launcher"
// it also closes that program's launcher window when it shows (posts
// WM_CLOSE), as a player would after a failed start fell back to it.
// Usage: box_escape PROGRAM SECONDS COUNT [close-launcher]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/program_window.h"

namespace {

// Presses Escape on a box of the program when one shows: true once it went away.
bool answer_box(const wchar_t* program) {
  HWND box = find_program_window(program, L"HmDarkMsgBox", false);
  if (!box) return false;
  Sleep(100);  // let the box settle into its loop
  PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  for (int i = 0; i < 100 && IsWindow(box); i++) Sleep(20);
  return !IsWindow(box);
}

// Closes the program's launcher window when it shows.
bool close_launcher_window(const wchar_t* program) {
  HWND launcher = find_program_window(program, L"HallowmereLauncher", true);
  if (!launcher) return false;
  Sleep(200);  // let it finish starting
  PostMessageW(launcher, WM_CLOSE, 0, 0);
  printf("box_escape: launcher closed\n");
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: box_escape PROGRAM SECONDS COUNT [close-launcher]\n");
    return 2;
  }
  const DWORD until = GetTickCount() + (DWORD)_wtoi(argv[2]) * 1000;
  const int count = _wtoi(argv[3]);
  const bool close_launcher = argc >= 5 && wcscmp(argv[4], L"close-launcher") == 0;
  int answered = 0;
  bool launcher_closed = false;
  // The launcher is closed whenever it shows, before the boxes too: a start-up
  // that wrongly falls back to it must not wait for a box that never comes.
  while ((answered < count || (close_launcher && !launcher_closed)) && (int)(until - GetTickCount()) > 0) {
    if (answered < count && answer_box(argv[1])) {
      answered++;
    } else if (close_launcher && !launcher_closed && close_launcher_window(argv[1])) {
      launcher_closed = true;
    } else {
      Sleep(50);
    }
  }
  printf("box_escape: %d\n", answered);
  return answered == count && (!close_launcher || launcher_closed) ? 0 : 1;
}
