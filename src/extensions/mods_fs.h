// The few file-system operations the mods and the plug-in host need, on wide
// paths with "\" separators as the mods folder spells them. The Windows build
// answers through the Win32 file functions; the native build maps "\" to "/"
// and answers through std::filesystem, so the mods cores are tested there too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

struct ModFsEntry {
  std::wstring name;
  bool is_dir = false;
  // A symbolic link or junction: what it shows may lie outside the folder.
  bool is_link = false;
  uint64_t size = 0;
};

// The path as the host's file functions take it.
std::filesystem::path fs_host_path(const std::wstring& path);
// Every entry of the folder except "." and "..", in the order the file system lists them.
std::vector<ModFsEntry> fs_list(const std::wstring& folder);
// Any kind of entry.
bool fs_exists(const std::wstring& path);
bool fs_is_dir(const std::wstring& path);
// The entry itself is a link (a link to a folder, on Windows any reparse point).
bool fs_is_link(const std::wstring& path);
// At most max bytes of the file; false when it cannot be opened.
bool fs_read_file(const std::wstring& path, size_t max, std::string* out);
FILE* fs_open_read(const std::wstring& path);
// At most max bytes of an open stream, read in pieces (nothing is reserved ahead).
void read_up_to(FILE* f, size_t max, std::string* out);
// Writes path + ".tmp" and moves it over path, so a crash leaves either the old
// or the new file, never half of one.
bool fs_write_replace(const std::wstring& path, const std::string& bytes);
// Deletes a file, or an empty folder.
bool fs_remove(const std::wstring& path);
bool fs_rename(const std::wstring& from, const std::wstring& to);
bool fs_make_dir(const std::wstring& path);
// The absolute, normalised path ("." and ".." resolved); empty when that fails.
std::wstring fs_full_path(const std::wstring& path);
// The program's folder (with its trailing separator); empty where there is none.
std::wstring fs_program_dir();
// Environment variable as a wide string; empty when unset.
std::wstring fs_env(const char* name);

std::string mods_utf8(const std::wstring& s);
std::wstring mods_wide(const std::string& s);

// True when path lies strictly inside root (both full paths; case-insensitive
// for ASCII letters, "\" or "/" separators).
bool path_inside(const std::wstring& path, const std::wstring& root);
