// Plays a player dismissing the program's message boxes in scripted runs: waits
// for windows of class "HmDarkMsgBox" and presses Escape on each, until COUNT
// boxes went away or SECONDS passed.
// Usage: box_escape SECONDS COUNT
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: box_escape SECONDS COUNT\n");
    return 2;
  }
  const DWORD until = GetTickCount() + (DWORD)atoi(argv[1]) * 1000;
  const int count = atoi(argv[2]);
  int answered = 0;
  while (answered < count && (int)(until - GetTickCount()) > 0) {
    HWND box = FindWindowW(L"HmDarkMsgBox", nullptr);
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
