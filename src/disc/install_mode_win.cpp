// The work of the installation and verification modes of the command line.
#include <cstdio>

#include "disc/installer.h"

std::wstring default_install_folder(const std::wstring& image) {
  std::string serial = iso_serial(image);
  // When iso_serial gives nothing, game_id() names the folder instead; the folder sits in the
  // program's own directory.
  return exe_dir() + game_folder_name(serial.empty() ? game_id() : serial);
}

int run_install_mode(bool verify, const std::wstring& image, const std::wstring& target) {
  std::wstring folder = target.empty() ? default_install_folder(image) : target;
  std::wstring error;
  bool ok = verify ? verify_install(image, folder, log_install_progress, nullptr, &error)
                   : install_iso(image, folder, log_install_progress, nullptr, &error);
  // The ": " separator is printed only when there is an error text.
  fprintf(stderr, "[instalar] %s%s%ls\n", ok ? "OK" : "FALHOU", error.empty() ? "" : ": ", error.c_str());
  return ok ? 0 : 1;
}
