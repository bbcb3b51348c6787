/*
 * On Windows, cheats.ini lies beside the path that ini_path() returns.
 */
#include "extensions/cheats.h"
#include "runtime/host_helpers.h"

std::wstring cheats_ini_path() { return cheats_ini_path_beside(ini_path()); }
