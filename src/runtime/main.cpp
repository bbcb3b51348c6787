// Program entry. The start-up sequence grows here as the services land.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/host_helpers.h"

namespace {

// A program started from a console without its own standard error (a GUI
// subsystem build, or a launcher that gave none) writes to the parent's console.
void attach_parent_console() {
  if (GetStdHandle(STD_ERROR_HANDLE) != nullptr) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  SetStdHandle(STD_ERROR_HANDLE, out);
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  freopen("CONOUT$", "w", stderr);
  freopen("CONOUT$", "w", stdout);
}

}  // namespace

int main(int, char**) {
  attach_parent_console();
  std::wstring dir = exe_dir();
  if (!getenv("HM_KEEP_CWD") && !dir.empty()) SetCurrentDirectoryW(dir.c_str());
  fprintf(stderr, "[run] Hallowmere 3 Vantor, pasta %s\n", wide_to_utf8(dir).c_str());
  fprintf(stderr, "[run] jogo atual %s, diagnostico %s\n", game_id().c_str(), diag_mode() ? "ligado" : "desligado");
  fprintf(stderr, "[run] nenhum jogo escolhido\n");
  return 0;
}
