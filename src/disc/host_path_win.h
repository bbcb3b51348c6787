// Host paths for disc files. Everything below a game folder is reached through
// "\\?\" paths, so names Windows otherwise reserves (AUX, CON, trailing dots)
// are created and opened exactly as the disc names them.
#pragma once

#include <string>
#include <string_view>

// The folder as an absolute "\\?\" path ending in '\'; empty when it cannot be resolved.
std::wstring extended_folder(const std::wstring& folder);
// A disc path ('/' or '\' separators) as a host path below a folder, '\' separators.
std::wstring host_relative(std::string_view disc_path);
// Creates the folder and its missing parents; true when it exists afterwards.
bool make_dirs(const std::wstring& extended_path);
bool remove_file(const std::wstring& path);
