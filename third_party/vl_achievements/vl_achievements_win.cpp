// The companion launcher's named pipe.
#include <windows.h>

#include <functional>
#include <string>

#include "vl_achievements.h"

namespace {

constexpr char kPipePrefix[] = "\\\\.\\pipe\\";
constexpr size_t kNameMax = 299;
constexpr int kOpenAttempts = 4;
constexpr DWORD kBusyWaitMs = 1000;

HANDLE g_pipe = INVALID_HANDLE_VALUE;

// A segment made of dots (and blanks, which Windows strips) climbs out of the
// pipe namespace when the name is normalised ("\\.\pipe\..\C:\x" is a disk file).
bool climbs(const std::string& segment) {
  if (segment.empty()) return false;
  for (char c : segment)
    if (c != '.' && c != ' ') return false;
  return true;
}

}  // namespace

// The full pipe name for VL_SESSION's value; empty when it would leave the
// pipe namespace or is too long.
std::string ach_pipe_name(const std::string& session) {
  const std::string prefix = kPipePrefix;
  std::string name = session.compare(0, prefix.size(), prefix) == 0 ? session : prefix + session;
  if (name.size() > kNameMax || name.size() == prefix.size()) return std::string();
  const std::string rest = name.substr(prefix.size());
  if (rest.find('/') != std::string::npos) return std::string();
  size_t start = 0;
  for (;;) {
    const size_t sep = rest.find('\\', start);
    if (climbs(rest.substr(start, sep == std::string::npos ? std::string::npos : sep - start))) return std::string();
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  return name;
}

namespace {

HANDLE open_once(const std::string& name) {
  // Identification only: the pipe's server may learn who we are, not act as us.
  return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
}

}  // namespace

void* ach_open_with_retries(const std::function<void*()>& open_once, const std::function<bool()>& wait_busy) {
  for (int attempt = 1; attempt <= kOpenAttempts; attempt++) {
    HANDLE h = open_once();
    if (h != INVALID_HANDLE_VALUE) return h;
    if (GetLastError() != ERROR_PIPE_BUSY || attempt == kOpenAttempts || !wait_busy()) break;
  }
  return INVALID_HANDLE_VALUE;
}

namespace {

bool pipe_open(const char* session) {
  const std::string name = ach_pipe_name(session);
  if (name.empty()) return false;
  HANDLE h = ach_open_with_retries([&] { return open_once(name); },
                                   [&] { return WaitNamedPipeA(name.c_str(), kBusyWaitMs) != 0; });
  if (h == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(h) != FILE_TYPE_PIPE) {
    CloseHandle(h);
    return false;
  }
  DWORD mode = PIPE_READMODE_BYTE;
  SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
  g_pipe = h;
  return true;
}

int64_t pipe_waiting() {
  DWORD avail = 0;
  if (!PeekNamedPipe(g_pipe, nullptr, 0, nullptr, &avail, nullptr)) return -1;
  return avail;
}

int64_t pipe_read(char* buffer, uint32_t size) {
  DWORD got = 0;
  if (!ReadFile(g_pipe, buffer, size, &got, nullptr)) return -1;
  return got;
}

bool pipe_write(const char* data, size_t size) {
  DWORD put = 0;
  return WriteFile(g_pipe, data, DWORD(size), &put, nullptr) && put == size;
}

void pipe_close() {
  if (g_pipe != INVALID_HANDLE_VALUE) CloseHandle(g_pipe);
  g_pipe = INVALID_HANDLE_VALUE;
}

const AchTransport kPipe = {pipe_open, pipe_waiting, pipe_read, pipe_write, pipe_close};

}  // namespace

const AchTransport* ach_default_transport() { return &kPipe; }
