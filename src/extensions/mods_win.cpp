// The mods at game start and the launcher's "Open mods folder".
#include <windows.h>
#include <shellapi.h>

#include "disc/disc.h"
#include "extensions/mod_files.h"
#include "extensions/mods.h"
#include "runtime/safe_files.h"
#include "runtime/host_helpers.h"

namespace {

constexpr const wchar_t* kSection = L"mods";
constexpr const wchar_t* kBoosterKey = L"caixa_booster";

// The key goes through the safe writer, so a crash never leaves the player's
// settings half-written.
void delete_booster_setting() {
  if (!file_exists(ini_path())) return;
  fs_ini_write(ini_path(), kSection, kBoosterKey, nullptr);
}

}  // namespace

void mods_scan() {
  g_mods_disc = {disc_lookup, disc_read};
  const int booster = int(GetPrivateProfileIntW(kSection, kBoosterKey, -1, ini_path().c_str()));
  if (mods_scan_folder(mods_dir(), booster)) delete_booster_setting();
}

void mods_open_folder() {
  const std::wstring& dir = mods_dir();
  if (GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES) mods_create_folder(dir);
  wchar_t full[260];
  DWORD n = GetFullPathNameW(dir.c_str(), 260, full, nullptr);
  if (n == 0 || n >= 260) return;
  ShellExecuteW(nullptr, L"open", full, nullptr, nullptr, SW_SHOWNORMAL);
}
