#include "support/child_process_win.h"

#include <windows.h>

ChildResult run_child_process(const std::wstring& exe, const std::wstring& args) {
  ChildResult r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read_end, write_end;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) return r;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  PROCESS_INFORMATION pi{};
  r.started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(write_end);
  if (r.started) {
    char buf[4096];
    DWORD n;
    while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) r.output.append(buf, n);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    r.exit_code = code;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(read_end);
  // The child's C streams are in text mode.
  for (size_t p; (p = r.output.find("\r\n")) != std::string::npos;) r.output.erase(p, 1);
  return r;
}

ChildResult run_test_in_child(const char* test_name,
                              std::initializer_list<std::pair<const char*, const char*>> environment) {
  for (const auto& [name, value] : environment) SetEnvironmentVariableA(name, value);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string filter = std::string("--gtest_filter=") + test_name;
  ChildResult r = run_child_process(self, std::wstring(filter.begin(), filter.end()));
  for (const auto& variable : environment) SetEnvironmentVariableA(variable.first, nullptr);
  return r;
}
