// Windows side of the session: the standard-error pipe and its tee thread, the
// machine report, the session's working files and the system monitor.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "host/diag_session.h"
#include "host/pulse.h"
#include "runtime/host_helpers.h"

namespace {

// Room for a burst of lines while the tee writes to a slow console: a writer
// blocks only when the pipe is this full.
constexpr DWORD kPipeBytes = 1 << 20;
// Standard error's own buffer: a frame's lines leave it in one write.
constexpr size_t kStderrBuffer = 1 << 16;
constexpr DWORD kTeeChunk = 1 << 16;
constexpr DWORD kTeeWaitMs = 1000;

HANDLE g_console_out = nullptr;
int g_stderr_fd = -1;
HANDLE g_tee_thread = nullptr;
HANDLE g_pipe_read = nullptr;
std::atomic<u64> g_tee_reads{0}, g_tee_bytes{0};
std::atomic<bool> g_tee_running{false};

DWORD WINAPI log_tee_thread(void*) {
  static char buf[kTeeChunk];
  DWORD n = 0;
  while (ReadFile(g_pipe_read, buf, sizeof buf, &n, nullptr) && n > 0) {
    if (g_console_out) {
      DWORD written = 0;
      WriteFile(g_console_out, buf, n, &written, nullptr);
    }
    if (g_log_file) {
      fwrite(buf, 1, n, g_log_file);
      fflush(g_log_file);
    }
    g_tee_bytes.fetch_add(n);
    g_tee_reads.fetch_add(1);
  }
  return 0;
}

// Never joined: it sleeps, and flushing after the tee ended is harmless.
DWORD WINAPI log_flusher_thread(void*) {
  while (g_tee_running.load()) {
    Sleep(g_tee_flush_ms.load());
    diag_flush();
  }
  return 0;
}

void tee_finish() {
  HANDLE thread = g_tee_thread;
  g_tee_thread = nullptr;
  if (!thread) return;
  g_tee_running.store(false);
  _close(g_stderr_fd);
  // Behind a slow console the backlog can take seconds: wait while the tee
  // keeps taking chunks, and give up only after a pause with none (a console
  // that hangs), so the log gets the whole tail.
  u64 reads = g_tee_reads.load();
  while (WaitForSingleObject(thread, kTeeWaitMs) == WAIT_TIMEOUT) {
    const u64 now = g_tee_reads.load();
    if (now == reads) break;
    reads = now;
  }
  CloseHandle(thread);
}

bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// -1 and -2: no handle, or none tied to the stream (a GUI process without standard handles).
void reopen_on_null(FILE* stream, int fd) {
  const intptr_t h = _get_osfhandle(fd);
  if (_fileno(stream) >= 0 && h != -1 && h != -2) return;
  FILE* ignored = nullptr;
  ignored = freopen("NUL", "wb", stream);
  (void)ignored;
}

HANDLE create_tee_thread(LPTHREAD_START_ROUTINE body) { return CreateThread(nullptr, 0, body, nullptr, 0, nullptr); }

void start_tee() {
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, kPipeBytes)) return;
  int fd = _open_osfhandle((intptr_t)write_end, _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(read_end);
    CloseHandle(write_end);
    return;
  }
  if (g_log_file) setvbuf(g_log_file, nullptr, _IOFBF, kStderrBuffer);
  // The reader first: standard error moves onto the pipe only once something
  // drains it, or every writer would block as soon as the pipe filled.
  g_pipe_read = read_end;
  HANDLE thread = g_tee_thread_start(log_tee_thread);
  if (!thread) {
    _close(fd);
    CloseHandle(read_end);
    g_pipe_read = nullptr;
    return;
  }
  g_stderr_fd = _fileno(stderr);
  if (_dup2(fd, g_stderr_fd) != 0) {
    _close(fd);  // the pipe's only writer: the tee reads its end and stops
    WaitForSingleObject(thread, kTeeWaitMs);
    CloseHandle(thread);
    return;
  }
  if (fd != g_stderr_fd) _close(fd);
  // Unbuffered, the run-time library writes a formatted line byte by byte:
  // a system call per byte, and under Wine a server round trip each.
  setvbuf(stderr, nullptr, _IOFBF, kStderrBuffer);
  g_tee_thread = thread;
  g_tee_finish = tee_finish;
  g_tee_running.store(true);
  if (HANDLE flusher = CreateThread(nullptr, 0, log_flusher_thread, nullptr, 0, nullptr)) CloseHandle(flusher);
}

std::string reg_string(const char* key, const char* value, size_t size, const char* fallback) {
  std::vector<char> buf(size, 0);
  DWORD bytes = (DWORD)size;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, buf.data(), &bytes) != ERROR_SUCCESS)
    return fallback ? fallback : "";
  buf.back() = 0;
  return buf.data();
}

void os_version(DWORD* major, DWORD* minor, DWORD* build) {
  *major = *minor = *build = 0;
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                  : nullptr;
  OSVERSIONINFOW v = {};
  v.dwOSVersionInfoSize = sizeof v;
  if (!fn || fn(&v) != 0) return;
  *major = v.dwMajorVersion;
  *minor = v.dwMinorVersion;
  *build = v.dwBuildNumber;
}

const char* scheme_name(const std::string& guid) {
  static const char* const kSchemes[3][2] = {{"381b4222-f694-41f0-9685-ff5bb260df2e", " (Balanced)"},
                                             {"8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", " (High performance)"},
                                             {"a1841308-3541-4fab-bc81-f71556f20b4a", " (Power saver)"}};
  for (const auto& s : kSchemes)
    if (_stricmp(guid.c_str(), s[0]) == 0) return s[1];
  return "";
}

void timer_line() {
  using QueryFn = LONG(WINAPI*)(ULONG*, ULONG*, ULONG*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryTimerResolution")))
                  : nullptr;
  ULONG coarsest = 0, finest = 0, current = 0;
  if (!fn || fn(&coarsest, &finest, &current) != 0) return;
  fprintf(stderr, "[sys] timer resolution: current %.2f ms (best %.2f, coarsest %.2f)\n", current / 10000.0,
          finest / 10000.0, coarsest / 10000.0);
}

void machine_report() {
  std::string cpu = reg_string("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString", 128, "?");
  SYSTEM_INFO si = {};
  GetNativeSystemInfo(&si);
  MEMORYSTATUSEX ms = {};
  ms.dwLength = sizeof ms;
  GlobalMemoryStatusEx(&ms);
  DWORD major, minor, build;
  os_version(&major, &minor, &build);
  fprintf(stderr, "[sys] CPU: %s, %u logical processors; RAM %.1f GB; Windows %u.%u build %u\n", cpu.c_str(),
          (unsigned)si.dwNumberOfProcessors, ms.ullTotalPhys / 1073741824.0, (unsigned)major, (unsigned)minor,
          (unsigned)build);
  SYSTEM_POWER_STATUS ps = {};
  if (GetSystemPowerStatus(&ps)) {
    const char* line = ps.ACLineStatus == 1 ? "plugged in" : ps.ACLineStatus == 0 ? "ON BATTERY" : "unknown";
    fprintf(stderr, "[sys] power: %s, battery %s%u%%\n", line, ps.BatteryFlag == 128 ? "none " : "",
            ps.BatteryLifePercent == 255 ? 0u : (unsigned)ps.BatteryLifePercent);
  }
  std::string scheme =
      reg_string("SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes", "ActivePowerScheme", 64, nullptr);
  if (!scheme.empty()) fprintf(stderr, "[sys] power plan: %s%s\n", scheme.c_str(), scheme_name(scheme));
  timer_line();
  UINT devices = waveOutGetNumDevs();
  for (UINT i = 0; i < devices; i++) {
    WAVEOUTCAPSA caps = {};
    if (waveOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR)
      fprintf(stderr, "[sys] audio out %u: %s\n", i, caps.szPname);
  }
  fprintf(stderr, "[sys] audio out devices: %u (the game uses the system default)\n", devices);
}

void selftest_line(int rc) {
  if (!getenv("HM_DIAG_SELFTEST")) return;
  FILE* f = fopen("gen/abertura/diag_selftest.txt", "w");
  if (!f) return;
  fprintf(f, "rc=%d logf=%p tee=%p console=%p fileno=%d\n", rc, (void*)g_log_file, (void*)g_tee_thread,
          (void*)g_console_out, _fileno(stderr));
  fclose(f);
}

}  // namespace

// Lines written while no frame step runs (start-up, loading, other threads'
// lines between frames) reach the log and the console at least this often.
std::atomic<unsigned> g_tee_flush_ms{250};
void* (*g_tee_thread_start)(unsigned long(__stdcall* body)(void*)) = create_tee_thread;

TeeCounts tee_counts() { return TeeCounts{g_tee_reads.load(), g_tee_bytes.load()}; }

void diag_session_start() {
  SYSTEMTIME t = {};
  GetLocalTime(&t);
  g_session_name = session_name_for(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  g_session_dir = session_dir_for(wide_to_utf8(exe_dir()), getenv("HM_LOG_DIR"));
  CreateDirectoryW(utf8_to_wide(g_session_dir).c_str(), nullptr);
  g_log_file = _wfopen(utf8_to_wide(session_prefix() + ".log").c_str(), L"wb");
  // A handle of our own: the redirection closes the one standard error had.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE), own = nullptr;
  if (valid(err) && DuplicateHandle(GetCurrentProcess(), err, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
    g_console_out = own;
  reopen_on_null(stderr, 2);
  reopen_on_null(stdout, 1);
  if (g_log_file) start_tee();
  int rc = fprintf(stderr, "[diag] sessao %s (log, entradas e copia do save em %s)\n", g_session_name.c_str(),
                   g_session_dir.c_str());
  machine_report();
  selftest_line(rc);
}

void diag_workdir() {
  if (g_session_name.empty()) return;
  const std::wstring prefix = utf8_to_wide(session_prefix());
  g_inputs_file = _wfopen((prefix + L".inputs").c_str(), L"wb");
  std::error_code ec;
  if (std::filesystem::exists(L"ms0", ec))
    std::filesystem::copy(L"ms0", prefix + L"_ms0", std::filesystem::copy_options::recursive, ec);
  wchar_t cwd[261] = {};
  GetCurrentDirectoryW(260, cwd);
  fprintf(stderr, "[diag] pasta de trabalho (ms0/ fica aqui): %s\n", wide_to_utf8(cwd).c_str());
  pulse_thread_start();
  if (diag_mode()) monitor_thread_start();
}
