// The mods' file operations through the Win32 file functions.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdlib>
#include <cstring>

#include "runtime/safe_files.h"
#include "runtime/host_helpers.h"

namespace {

DWORD attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Files and folders alike (backup semantics opens a folder).
HANDLE open_entry(const std::wstring& path, DWORD access, DWORD flags) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags,
                     nullptr);
}

// The entry itself: on Windows a link is opened, not what it leads to (Wine 8
// still follows links made on the Linux side; the path comparison finds those).
HANDLE open_entry_itself(const std::wstring& path, DWORD access) {
  return open_entry(path, access, FILE_FLAG_OPEN_REPARSE_POINT);
}

// "\\?\C:\x" and "\\?\UNC\server\x" as the plain "C:\x" and "\\server\x".
std::wstring handle_final_path(HANDLE h) {
  DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0) return std::wstring();
  std::wstring out(n, L'\0');
  n = GetFinalPathNameByHandleW(h, out.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= out.size()) return std::wstring();
  out.resize(n);
  if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + out.substr(7);
  if (out.rfind(L"\\\\?\\", 0) == 0) return out.substr(4);
  return out;
}

// A listed entry that is a link: a reparse point whose tag stands for another
// name (symbolic link, junction); other reparse points, such as files a cloud
// service keeps on demand, are plain files. Wine 8 gives no tag and marks folder
// links only.
bool listed_link(const WIN32_FIND_DATAW& found) {
  if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  return found.dwReserved0 == 0 || IsReparseTagNameSurrogate(found.dwReserved0);
}

// Neither a reparse point nor somewhere else than its folder's resolved path and its name.
bool handle_is_plain(HANDLE h, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  const std::wstring folder = fs_final_path(path_folder(path));
  return !folder.empty() && same_path(handle_final_path(h), folder + L"\\" + path_leaf(path));
}

}  // namespace

std::string mods_utf8(const std::wstring& s) { return wide_to_utf8(s); }
std::wstring mods_wide(const std::string& s) { return utf8_to_wide(s); }

std::vector<ModFsEntry> fs_list(const std::wstring& folder) {
  std::vector<ModFsEntry> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    ModFsEntry e;
    e.name = name;
    e.is_dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.is_link = listed_link(fd);
    e.size = (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    out.push_back(std::move(e));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

bool fs_exists(const std::wstring& path) { return attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool fs_is_dir(const std::wstring& path) {
  DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::filesystem::path fs_host_path(const std::wstring& path) { return std::filesystem::path(path); }

FILE* fs_open(const std::wstring& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + strlen(mode));
  return _wfopen(path.c_str(), wide_mode.c_str());
}

bool fs_read_file(const std::wstring& path, size_t max, std::string* out) {
  FILE* f = fs_open(path, "rb");
  if (!f) return false;
  read_up_to(f, max, out);
  fclose(f);
  return true;
}

bool fs_create_new(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = bytes.size() <= MAXDWORD &&
            (bytes.empty() || (WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                               written == bytes.size()));
  ok = FlushFileBuffers(h) && ok;
  CloseHandle(h);
  return ok;
}

bool fs_move_over(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void fs_delete_own(const std::wstring& path) { DeleteFileW(path.c_str()); }

uint32_t fs_process_id() { return GetCurrentProcessId(); }

bool fs_is_plain(const std::wstring& path) {
  HANDLE h = open_entry_itself(path, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool plain = handle_is_plain(h, path);
  CloseHandle(h);
  return plain;
}

FsRemoved fs_remove_entry(const std::wstring& path) {
  HANDLE h = open_entry_itself(path, DELETE);
  if (h == INVALID_HANDLE_VALUE) return FsRemoved::kFailed;
  FsRemoved result = FsRemoved::kRefused;
  if (handle_is_plain(h, path)) {
    // Deleting through the checked handle: the name cannot be swapped for a link in between.
    FILE_DISPOSITION_INFO gone = {TRUE};
    result = SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone) ? FsRemoved::kDone
                                                                                    : FsRemoved::kFailed;
  }
  CloseHandle(h);
  return result;
}

bool fs_rename(const std::wstring& from, const std::wstring& to) { return MoveFileW(from.c_str(), to.c_str()); }

bool fs_make_dir(const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr); }

std::wstring fs_full_path(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (!n) return std::wstring();
  std::wstring out(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
  if (!n || n >= out.size()) return std::wstring();
  out.resize(n);
  while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
  return out;
}

std::wstring fs_final_path(const std::wstring& path) {
  HANDLE h = open_entry(path, 0, 0);
  if (h == INVALID_HANDLE_VALUE) return std::wstring();
  std::wstring out = handle_final_path(h);
  CloseHandle(h);
  return out;
}

// The entry's own listing: FindFirstFileW on the name reads the folder's record
// of it and never opens what a link leads to.
bool fs_is_link(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return listed_link(found);
}

FILE* fs_open_read_resolved(const std::wstring& path, std::wstring* final_path) {
  HANDLE h = open_entry(path, GENERIC_READ, 0);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  *final_path = handle_final_path(h);
  const int fd = _open_osfhandle(intptr_t(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  FILE* f = _fdopen(fd, "rb");
  if (!f) _close(fd);
  return f;
}

bool fs_ini_write(const std::wstring& ini, const wchar_t* section, const wchar_t* key, const wchar_t* value) {
  return fs_edit_replace(ini, [&](const std::wstring& temporary) {
    return WritePrivateProfileStringW(section, key, value, temporary.c_str()) != 0;
  });
}

std::wstring fs_program_dir() { return exe_dir(); }

std::wstring fs_env(const char* name) {
  const wchar_t* v = _wgetenv(utf8_to_wide(name).c_str());
  return v ? std::wstring(v) : std::wstring();
}
