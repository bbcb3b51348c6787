// Finds a top-level window of a given class shown by one program, named by the
// full Windows path of its executable: test programs run side by side under one
// Wine server, so a class alone could name another test's window.
#pragma once

#include <windows.h>

#include <string>

inline std::wstring program_image_of(HWND w) {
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

// The first such window, or null.
inline HWND find_program_window(const wchar_t* window_class, const std::wstring& program) {
  struct Search {
    const wchar_t* cls;
    const std::wstring* program;
    HWND found;
  } s{window_class, &program, nullptr};
  EnumWindows(
      [](HWND w, LPARAM lp) -> BOOL {
        Search* s = reinterpret_cast<Search*>(lp);
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        if (wcscmp(cls, s->cls) != 0 || _wcsicmp(program_image_of(w).c_str(), s->program->c_str()) != 0) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}
