// A stand-in for the companion launcher: creates the achievements pipe, starts
// the program with VL_SESSION naming it, sends the script's lines once the
// hello came, and writes every line it receives to the transcript.
// Usage: vl_companion TRANSCRIPT SCRIPT PROGRAM [ARGUMENTS...]
// Exit code: the program's, or 90 and up for the stand-in's own failures.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/child_process_win.h"

namespace {

std::wstring quoted(const std::wstring& arg) { return L"\"" + arg + L"\""; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: vl_companion TRANSCRIPT SCRIPT PROGRAM [ARGUMENTS...]\n");
    return 90;
  }
  std::ifstream script_file(argv[2], std::ios::binary);
  std::stringstream script;
  script << script_file.rdbuf();

  const std::wstring session = L"vl-companion-" + std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW((L"\\\\.\\pipe\\" + session).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 91;
  SetEnvironmentVariableW(L"VL_SESSION", session.c_str());

  std::wstring args;
  for (int i = 4; i < argc; i++) args += (i > 4 ? L" " : L"") + quoted(argv[i]);
  PROCESS_INFORMATION pi{};
  if (!create_process_with_retry(argv[3], args, true, pi)) {
    fprintf(stderr, "vl_companion: %ls could not be started (error %lu)\n", argv[3], GetLastError());
    return 92;
  }

  // Wait for the program to connect, or to end without connecting.
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool connected = ConnectNamedPipe(pipe, &ov) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;
  if (!connected && GetLastError() == ERROR_IO_PENDING) {
    HANDLE both[] = {ov.hEvent, pi.hProcess};
    connected = WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0;
  }
  std::thread reader;
  if (connected) {
    // Overlapped handle used synchronously: one operation at a time per direction.
    reader = std::thread([&] {
      OVERLAPPED rov{};
      rov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      FILE* out = _wfopen(argv[1], L"wb");
      std::string pending, text = script.str();
      bool script_sent = false;
      char buf[4096];
      for (;;) {
        DWORD n = 0;
        ResetEvent(rov.hEvent);
        if (!ReadFile(pipe, buf, sizeof buf, nullptr, &rov) && GetLastError() != ERROR_IO_PENDING) break;
        if (!GetOverlappedResult(pipe, &rov, &n, TRUE) || n == 0) break;
        pending.append(buf, n);
        for (size_t lf; (lf = pending.find('\n')) != std::string::npos; pending.erase(0, lf + 1)) {
          if (out) {
            fwrite(pending.data(), 1, lf + 1, out);
            fflush(out);
          }
          if (!script_sent) {
            script_sent = true;
            OVERLAPPED wov{};
            wov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            DWORD put = 0;
            if (!WriteFile(pipe, text.data(), DWORD(text.size()), nullptr, &wov) && GetLastError() == ERROR_IO_PENDING)
              GetOverlappedResult(pipe, &wov, &put, TRUE);
            CloseHandle(wov.hEvent);
          }
        }
      }
      if (out) fclose(out);
      CloseHandle(rov.hEvent);
    });
  } else {
    FILE* out = _wfopen(argv[1], L"wb");
    if (out) fclose(out);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 93;
  GetExitCodeProcess(pi.hProcess, &code);
  if (reader.joinable()) {
    CancelIoEx(pipe, nullptr);
    reader.join();
  }
  CloseHandle(pipe);
  return int(code);
}
