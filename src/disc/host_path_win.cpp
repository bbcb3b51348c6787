/*
 * Turns a game folder into an absolute "\\?\" path, maps disc paths to '\'-separated host paths
 * below it, and creates missing directories. extended_folder resolves relative paths through
 * GetFullPathNameW and adds the plain or UNC prefix. make_dirs uses root_length to skip the drive
 * or server/share part, which cannot be created. It then creates each longer prefix in turn and
 * judges success only by whether the last one is a directory.
 */
#include "disc/host_path_win.h"

#include <windows.h>

#include "disc/iso9660.h"
#include "runtime/host_helpers.h"

namespace {

constexpr wchar_t kExtendedPrefix[] = L"\\\\?\\";
constexpr wchar_t kExtendedUncPrefix[] = L"\\\\?\\UNC\\";

// rfind with position 0 can only match at the start, so this is a prefix test that never scans the
// rest.
bool starts_with(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

bool is_directory(const std::wstring& path) {
  DWORD attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Length of "\\?\C:\" or "\\?\UNC\server\share\": the part never created.
size_t root_length(const std::wstring& path) {
  // Two more separators past "\\?\UNC\" are skipped: in "\\?\UNC\srv\share\games" the search finds
  // '\' at 11, then at 17, giving 18, the start of "games". With fewer separators the whole path
  // counts as root.
  if (starts_with(path, kExtendedUncPrefix)) {
    size_t at = wcslen(kExtendedUncPrefix);
    for (int seps = 0; seps < 2 && at != std::wstring::npos; seps++) {
      at = path.find(L'\\', at);
      if (at != std::wstring::npos) at++;
    }
    return at == std::wstring::npos ? path.size() : at;
  }
  // For "\\?\C:\games" the search starts at 'C', finds '\' at 6 and returns 7, covering "\\?\C:\".
  size_t at = path.find(L'\\', wcslen(kExtendedPrefix));
  return at == std::wstring::npos ? path.size() : at + 1;
}

}  // namespace

std::wstring extended_folder(const std::wstring& folder) {
  std::wstring full;
  // A folder already in "\\?\" form is used as given, without being resolved.
  if (starts_with(folder, kExtendedPrefix)) {
    full = folder;
  } else {
    DWORD n = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring buf(n, L'\0');
    n = GetFullPathNameW(folder.c_str(), n, buf.data(), nullptr);
    // The first call returns the size including the terminator and the second the length without
    // it. A result not below the buffer size means it did not fit, so the folder is refused.
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    // Windows does not normalise "\\?\" paths, so '/' must become '\' before the prefix is added.
    for (wchar_t& c : buf)
      if (c == L'/') c = L'\\';
    // "\\srv\share" becomes "\\?\UNC\srv\share": the two leading backslashes are replaced by the
    // UNC prefix.
    if (starts_with(buf, L"\\\\")) full = kExtendedUncPrefix + buf.substr(2);
    else full = kExtendedPrefix + buf;
  }
  if (full.back() != L'\\') full += L'\\';
  return full;
}

std::wstring host_relative(std::string_view disc_path) {
  std::string joined;
  // The result is empty when the disc path yields no parts, which install_iso treats as a name it
  // cannot install.
  for (std::string_view part : split_disc_path(disc_path)) {
    if (!joined.empty()) joined += '\\';
    joined.append(part);
  }
  return utf8_to_wide(joined);
}

bool make_dirs(const std::wstring& extended_path) {
  std::wstring path = extended_path;
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  // Each '\' past the root, and the end, marks a prefix to create. Failures such as "already
  // exists" are ignored here, because the final is_directory check decides.
  for (size_t at = root_length(path); at <= path.size(); at++) {
    if (at == path.size() || path[at] == L'\\') CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  return is_directory(path);
}

bool remove_file(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }
