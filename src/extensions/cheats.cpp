#include "extensions/cheats.h"

std::wstring cheats_ini_path_beside(const std::wstring& settings_path) {
  const size_t sep = settings_path.find_last_of(L"/\\");
  if (sep == std::wstring::npos) return L"cheats.ini";
  return settings_path.substr(0, sep + 1) + L"cheats.ini";
}
