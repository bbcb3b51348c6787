// Finds a top-level window of a given class shown by one program (named by its
// full Windows path), for the small tools that play a user in scripted runs.
#pragma once

#include <windows.h>

#include <string>

inline std::wstring process_image_of(HWND w) {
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

// The first window of that class and program (only a visible one when asked), or null.
inline HWND find_program_window(const std::wstring& program, const wchar_t* window_class, bool visible_only) {
  struct Search {
    const std::wstring* program;
    const wchar_t* window_class;
    bool visible_only;
    HWND found;
  } s{&program, window_class, visible_only, nullptr};
  EnumWindows(
      [](HWND w, LPARAM lp) -> BOOL {
        Search* s = reinterpret_cast<Search*>(lp);
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        if (wcscmp(cls, s->window_class) != 0 || (s->visible_only && !IsWindowVisible(w)) ||
            _wcsicmp(process_image_of(w).c_str(), s->program->c_str()) != 0)
          return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}
