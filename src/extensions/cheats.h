// The built-in cheats: their settings file and, later, the cheat plug-in itself.
#pragma once
#include <string>

// cheats.ini lies beside the settings file: the settings path up to its last
// separator, then "cheats.ini"; a bare file name gives "cheats.ini" alone.
std::wstring cheats_ini_path_beside(const std::wstring& settings_path);
// The path of cheats.ini beside this program's settings file.
std::wstring cheats_ini_path();
