#include "support/child_process_win.h"

#include <windows.h>

#include <cstdio>

void (*g_child_retry_hook)() = nullptr;

namespace {

std::wstring command_line(const std::wstring& exe, const std::wstring& args) { return L"\"" + exe + L"\" " + args; }

// On a loaded machine Wine now and then fails to create a process that
// starts at the next try: that is no verdict on the program. Says so (the
// last error being the failed creation's) before the one more try.
void note_retry(const std::wstring& exe) {
  fprintf(stderr, "note: %ls could not be started (error %lu); trying once more\n", exe.c_str(), GetLastError());
  if (g_child_retry_hook) g_child_retry_hook();
}

// One creation; the process gets this process's console and standard handles.
bool create_process(const std::wstring& exe, const std::wstring& args, bool inherit_handles,
                    PROCESS_INFORMATION& pi) {
  std::wstring cmd = command_line(exe, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, inherit_handles, 0, nullptr, nullptr, &si, &pi);
}

// One start of the child with an output pipe of its own, read until the child
// ends; false (the last error that of the failed creation) when it could not start.
bool start_and_collect(const std::wstring& exe, const std::wstring& args, ChildResult& r) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read_end, write_end;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) return false;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  std::wstring cmd = command_line(exe, args);
  PROCESS_INFORMATION pi{};
  r.started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  const DWORD create_error = GetLastError();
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
  if (!r.started) SetLastError(create_error);
  return r.started;
}

}  // namespace

ChildResult run_child_process(const std::wstring& exe, const std::wstring& args) {
  ChildResult r;
  // Each try with a pipe of its own, so the retry is this function's.
  if (!start_and_collect(exe, args, r)) {
    note_retry(exe);
    start_and_collect(exe, args, r);
  }
  // The child's C streams are in text mode.
  for (size_t p; (p = r.output.find("\r\n")) != std::string::npos;) r.output.erase(p, 1);
  return r;
}

bool create_process_with_retry(const std::wstring& exe, const std::wstring& args, bool inherit_handles,
                               PROCESS_INFORMATION& pi) {
  if (create_process(exe, args, inherit_handles, pi)) return true;
  note_retry(exe);
  return create_process(exe, args, inherit_handles, pi);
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
