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

namespace {

struct Search {
  std::wstring program;
  const wchar_t* window_class;
  HWND found = nullptr;
};

std::wstring image_of(HWND w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!p) return std::wstring();
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (!QueryFullProcessImageNameW(p, 0, path, &size)) size = 0;
  CloseHandle(p);
  return std::wstring(path, size);
}

BOOL CALLBACK match(HWND w, LPARAM lp) {
  Search* s = reinterpret_cast<Search*>(lp);
  wchar_t cls[32] = {};
  GetClassNameW(w, cls, 32);
  if (wcscmp(cls, s->window_class) == 0 && _wcsicmp(image_of(w).c_str(), s->program.c_str()) == 0) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: box_escape PROGRAM SECONDS COUNT [close-launcher]\n");
    return 2;
  }
  const DWORD until = GetTickCount() + (DWORD)_wtoi(argv[2]) * 1000;
  const int count = _wtoi(argv[3]);
  int answered = 0;
  while (answered < count && (int)(until - GetTickCount()) > 0) {
    Search s{argv[1], L"HmDarkMsgBox"};
    EnumWindows(match, reinterpret_cast<LPARAM>(&s));
    if (!s.found) {
      Sleep(50);
      continue;
    }
    Sleep(100);  // let the box settle into its loop
    PostMessageW(s.found, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    for (int i = 0; i < 100 && IsWindow(s.found); i++) Sleep(20);
    if (!IsWindow(s.found)) answered++;
  }
  printf("box_escape: %d\n", answered);
  if (answered != count) return 1;
  if (argc < 5 || wcscmp(argv[4], L"close-launcher") != 0) return 0;
  while ((int)(until - GetTickCount()) > 0) {
    Search s{argv[1], L"HallowmereLauncher"};
    EnumWindows(match, reinterpret_cast<LPARAM>(&s));
    if (s.found) {
      Sleep(200);  // let it finish starting
      PostMessageW(s.found, WM_CLOSE, 0, 0);
      printf("box_escape: launcher closed\n");
      return 0;
    }
    Sleep(50);
  }
  return 1;
}
