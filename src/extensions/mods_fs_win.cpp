// The mods' file operations through the Win32 file functions.
#include <windows.h>

#include <cstdlib>

#include "extensions/mods_fs.h"
#include "runtime/host_helpers.h"

namespace {

// INVALID_FILE_ATTRIBUTES means a missing or unreachable path; the helpers below test for it
// before reading any flag.
DWORD attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

}  // namespace

std::string mods_utf8(const std::wstring& s) { return wide_to_utf8(s); }
std::wstring mods_wide(const std::string& s) { return utf8_to_wide(s); }

std::vector<ModFsEntry> fs_list(const std::wstring& folder) {
  std::vector<ModFsEntry> out;
  WIN32_FIND_DATAW fd;
  // The \* pattern lists the folder's contents. A missing or unreadable folder gives an empty
  // list.
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    ModFsEntry e;
    e.name = name;
    e.is_dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Any reparse point counts as a link, including junctions.
    e.is_link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // The size arrives as two 32-bit halves.
    e.size = (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    out.push_back(std::move(e));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

// Uses the entry's own attributes, so a dangling link still exists.
bool fs_exists(const std::wstring& path) { return attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool fs_is_dir(const std::wstring& path) {
  DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool fs_is_link(const std::wstring& path) {
  DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::filesystem::path fs_host_path(const std::wstring& path) { return std::filesystem::path(path); }

bool fs_read_file(const std::wstring& path, size_t max, std::string* out) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return false;
  read_up_to(f, max, out);
  fclose(f);
  return true;
}

FILE* fs_open_read(const std::wstring& path) { return _wfopen(path.c_str(), L"rb"); }

bool fs_write_replace(const std::wstring& path, const std::string& bytes) {
  const std::wstring tmp = path + L".tmp";
  // Share mode 0 keeps others out of the temp file while it is written. CREATE_ALWAYS truncates
  // any leftover temp file.
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // WriteFile is skipped for empty bytes, which leaves an empty file.
  bool ok = bytes.empty() || (WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                              written == bytes.size());
  ok = FlushFileBuffers(h) && ok;
  CloseHandle(h);
  // The move runs only after a complete, flushed write. Write-through makes it return only once
  // the move is on disk.
  ok = ok && MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(tmp.c_str());
  return ok;
}

bool fs_remove(const std::wstring& path) {
  DWORD a = attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  // RemoveDirectoryW fails on a folder that is not empty.
  if (a & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(path.c_str());
  return DeleteFileW(path.c_str());
}

// MoveFileW fails rather than replace an existing target.
bool fs_rename(const std::wstring& from, const std::wstring& to) { return MoveFileW(from.c_str(), to.c_str()); }

bool fs_make_dir(const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr); }

std::wstring fs_full_path(const std::wstring& path) {
  // The first call returns the buffer size including the terminator. The second fills the buffer,
  // and a result not below that size counts as failure.
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (!n) return std::wstring();
  std::wstring out(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
  if (!n || n >= out.size()) return std::wstring();
  out.resize(n);
  while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
  return out;
}

std::wstring fs_program_dir() { return exe_dir(); }

std::wstring fs_env(const char* name) {
  const wchar_t* v = _wgetenv(utf8_to_wide(name).c_str());
  return v ? std::wstring(v) : std::wstring();
}
