// Windows side of the shared host helpers: wide paths, the system's UTF-8
// converter, diag.txt on disc and the printers of the non-interactive modes.
#include "runtime/host_helpers.h"

#include <windows.h>

#include <cstdlib>
#include <cwctype>
#include <mutex>

#include "disc/host_path_win.h"

namespace {

// Last value each printer emitted; a callback whose rounded progress matches it prints nothing.
// Shared process-wide and never reset.
struct ProgressMemory {
  long long last_thousandth = -1;  // progress_stdout
  int last_percent = -1;           // log_install_progress
};
ProgressMemory g_progress;

// Each byte becomes one wide unit, exact only for ASCII; both callers below pass names made of
// letters, digits and '_'.
std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

std::string read_whole_file(const std::wstring& path) {
  std::string bytes;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return bytes;
  std::vector<char> chunk(1 << 20);
  size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), f)) > 0) bytes.append(chunk.data(), n);
  fclose(f);
  return bytes;
}

std::wstring exe_dir() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    // A truncated name comes back with n equal to the buffer size, so the buffer doubles (260,
    // 520, ...) until the name fits.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t sep = path.find_last_of(L"\\/");
  if (sep == std::wstring::npos) return {};
  // Keeps the trailing separator, so callers append file names directly.
  return path.substr(0, sep + 1);
}

bool file_exists(const std::wstring& path) {
  DWORD attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring current_folder() {
  // The folder may change between the two calls: asked again until it fits.
  for (DWORD size = GetCurrentDirectoryW(0, nullptr); size > 0;) {
    std::wstring buf(size, L'\0');
    DWORD n = GetCurrentDirectoryW(size, buf.data());
    if (n == 0) return {};
    // Success returns the length without the terminator, below size; a larger n is the new size
    // needed.
    if (n < size) {
      buf.resize(n);
      return buf;
    }
    size = n;
  }
  return {};
}

std::wstring absolute_path(const std::wstring& path) {
  if (path.empty()) return path;
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring buf(size, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), size, buf.data(), nullptr);
  // Any failure, or a result that no longer fits, gives the input back unchanged.
  if (n == 0 || n >= size) return path;
  buf.resize(n);
  return buf;
}

uint32_t folder_hash(const std::wstring& folder) {
  uint32_t hash = 0x811C9DC5u;
  for (wchar_t unit : folder) {
    // Lower-casing each unit makes "C:\Jogo" and "c:\jogo" share one hash and so one mutex name.
    hash ^= uint16_t(towlower(unit));
    hash *= 16777619u;
  }
  return hash;
}

std::wstring save_folder_mutex_name(const std::wstring& folder) {
  wchar_t name[64];
  // Eight hex digits fit easily in 64 units; "Local\" is the per-session namespace of Windows
  // object names.
  swprintf(name, 64, L"Local\\HallowmereVantor_%08x", folder_hash(folder));
  return name;
}

std::wstring ini_path() {
  const wchar_t* env = _wgetenv(L"HM_INI");
  // An empty HM_INI counts as unset.
  if (env && *env) return env;
  return exe_dir() + L"hallowmere_vantor.ini";
}

bool diag_mode() {
  // Decided at the first call; setting the variable or creating diag.txt later changes nothing.
  static const bool on = getenv("HM_LAT_DEBUG") != nullptr || file_exists(exe_dir() + L"diag.txt");
  return on;
}

int diag_value(const char* key, int def) {
  static std::once_flag once;
  static std::vector<DiagEntry> table;
  // call_once reads the file once even with concurrent callers; a missing file gives an empty
  // table, so every key returns def.
  std::call_once(once, [] { table = parse_diag_text(read_whole_file(exe_dir() + L"diag.txt")); });
  return diag_lookup(table, key, def);
}

std::string wide_to_utf8(const std::wstring& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
  // Two-call sizing: the first call measures, the second converts into the sized buffer.
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring utf8_to_wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

std::wstring installed_serial_path(const std::wstring& folder) {
  std::wstring ext = extended_folder(folder);
  // An empty folder result means unresolvable and is passed on as empty.
  return ext.empty() ? ext : ext + L"UMD_DATA.BIN";
}

std::string installed_serial(const std::wstring& folder) {
  const std::wstring path = installed_serial_path(folder);
  FILE* f = path.empty() ? nullptr : _wfopen(path.c_str(), L"rb");
  if (!f) return {};
  char buf[kUmdDataReadMax];
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  // n may be under 63; parsing is bounded by n, so no terminator is needed.
  return parse_umd_serial(buf, n);
}

std::string iso_serial(const std::wstring& image) {
  FILE* f = _wfopen(image.c_str(), L"rb");
  if (!f) return {};
  std::string serial = iso_serial_from([f](uint64_t offset, void* buf, size_t len) {
    // _fseeki64 takes 64-bit offsets for images past 2 GB; a short read is a failure, so the
    // serial comes back empty.
    return _fseeki64(f, int64_t(offset), SEEK_SET) == 0 && fread(buf, 1, len, f) == len;
  });
  fclose(f);
  return serial;
}

std::wstring game_folder_name(const std::string& serial) { return widen(game_folder_name_narrow(serial)); }

std::wstring serial_compact(const std::string& serial) { return widen(serial_without_hyphens(serial)); }

bool write_bmp24(const std::wstring& path, int width, int height, const BmpRowFn& row) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  bool ok = write_bmp24_stream(f, width, height, row);
  // fclose is checked too: closing can fail where the earlier flush did not.
  return fclose(f) == 0 && ok;
}

void print_line(const wchar_t* text) {
  std::string utf8 = wide_to_utf8(text ? text : L"");
  fprintf(stdout, "%s\n", utf8.c_str());
  fflush(stdout);
}

void print_progress(double fraction, const wchar_t* text) {
  // Clamped to [0, 1], printed with three decimals, e.g. "progress 0.500 text".
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  std::string utf8 = wide_to_utf8(text ? text : L"");
  fprintf(stdout, "progress %.3f %s\n", fraction, utf8.c_str());
  fflush(stdout);
}

void progress_stdout(double fraction, const wchar_t* text, void* user) {
  const double* offset_scale = static_cast<const double*>(user);
  // Offset 0.5 and scale 0.5 map fraction 0.4 to 0.7, i.e. 700 thousandths.
  double v = fraction * offset_scale[1] + offset_scale[0];
  long long thousandth = (long long)(v * 1000.0);
  // Only a change in whole thousandths prints.
  if (thousandth == g_progress.last_thousandth) return;
  g_progress.last_thousandth = thousandth;
  print_progress(v, text);
}

void log_prepare(double, const wchar_t* text, void*) {
  fprintf(stderr, "[prepare] %s\n", wide_to_utf8(text ? text : L"").c_str());
}

void log_install_progress(double fraction, const wchar_t* text, void*) {
  // Truncated, so 0.999 shows as 99%.
  int percent = int(fraction * 100.0);
  if (percent == g_progress.last_percent) return;
  g_progress.last_percent = percent;
  fprintf(stderr, "[instalar] %3d%% %s\n", percent, wide_to_utf8(text ? text : L"").c_str());
}
