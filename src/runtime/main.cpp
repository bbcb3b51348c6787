// Program entry: console and working folder, the session log, the command
// line, then one of five modes (preparation for an outside launcher, texture
// preparation, installation, verification, or a normal run of the game).
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "audio/audio_out.h"
#include "audio/ffmpeg_preload.h"
#include "audio/mpeg_hd.h"
#include "disc/disc.h"
#include "disc/disc_index.h"
#include "disc/installer.h"
#include "extensions/achievements.h"
#include "extensions/mod_files.h"
#include "extensions/plugins.h"
#include "hle/kernel.h"
#include "host/diag_session.h"
#include "host/quit.h"
#include "host/window.h"
#include "launcher/dark_kit.h"
#include "launcher/launcher.h"
#include "runtime/command_line.h"
#include "runtime/guest_memory.h"
#include "runtime/host_helpers.h"
#include "runtime/jit.h"
#include "runtime/loader.h"
#include "runtime/translator_driver.h"
#include "swaps/swap.h"
#include "textures/tex_service.h"

namespace {

constexpr wchar_t kCaption[] = L"Hallowmere 3 Vantor";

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

CommandLine read_command_line() {
  const wchar_t* raw = GetCommandLineW();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(raw, &argc);
  std::vector<std::wstring> args;
  for (int i = 0; argv && i < argc; i++) args.push_back(argv[i]);
  if (argv) LocalFree(argv);
  return parse_command_line(args, raw);
}

void show_error(const std::wstring& text) { dark_message_box(nullptr, text, kCaption, MB_OK | MB_ICONERROR); }

// --- preparation for an outside launcher: every line for the user goes to standard output ---

int run_prepare(const std::wstring& image) {
  std::string serial = kSupportedSerial;
  if (!image.empty()) {
    serial = iso_serial(image);
    if (serial.empty()) {
      print_line(L"This file is not a PSP disc image (.iso). Pick your own Zarnok! VQ Hallowmere 3 ISO (QXEZ-72940).");
      return 1;
    }
    if (serial != kSupportedSerial) {
      print_line((L"This disc image is " + utf8_to_wide(serial) +
                  L", not Zarnok! VQ Hallowmere 3 (Europe, QXEZ-72940). Pick that one.").c_str());
      return 1;
    }
  }
  std::wstring folder = exe_dir() + game_folder_name(serial);
  if (!file_exists(folder + L"\\_disco.tsv")) {
    if (image.empty()) {
      print_line(L"The game is not installed yet: pick your Hallowmere 3 ISO (QXEZ-72940) on the setup screen.");
      return 1;
    }
    print_progress(0, L"Copying the game files from your disc image");
    double map[2] = {0.0, 0.3};
    std::wstring error;
    if (!install_iso(image, folder, progress_stdout, map, &error)) {
      print_line((L"Could not install the game files: " + error).c_str());
      return 1;
    }
  }
  std::string installed = installed_serial(folder);
  if (installed.empty()) {
    print_line(L"The installed game folder is incomplete: pick your ISO again on the setup screen.");
    return 1;
  }
  if (translation_up_to_date(installed)) {
    print_progress(1, L"Already built");
    diag_finish();
    return 0;
  }
  print_progress(0.3, L"Translating the game's code (about 2 minutes, only once)");
  double map[2] = {0.3, 0.7};
  std::wstring error;
  if (!run_translator_locked(installed, folder, progress_stdout, map, &error)) {
    print_line((L"Could not translate the game's code: " + error).c_str());
    return 1;
  }
  print_progress(1, L"Ready to play");
  diag_finish();
  return 0;
}

int run_prepare_textures() {
  if (const char* why = tex_bc7_off_reason()) {
    fprintf(stderr, "Nothing prepared: the BC7 texture cache is off (%s).\n", why);
    diag_finish();
    return 0;
  }
  std::wstring error;
  std::wstring dir = exe_dir();
  pack_prepare(dir + L"mods\\EnhancedTextures\\textures", dir, 0, log_install_progress, nullptr, &error);
  if (!error.empty()) fprintf(stderr, "%s\n", wide_to_utf8(error).c_str());
  diag_finish();
  return error.empty() ? 0 : 1;
}

// --- normal run ---

// Finds the disc to play: the data folder, else the disc image. Without either
// the launcher runs until its window is closed (it starts the game as a process
// of its own): false with the launcher's exit code, and the program ends. A
// named folder whose index is damaged also ends it, with 1 and a message.
bool find_disc(std::wstring* data, std::string* iso, int* exit_code) {
  if (!data->empty()) {
    FolderFault fault = FolderFault::none;
    if (open_installed_disc(*data, &fault)) {
      fprintf(stderr, "[run] jogo instalado em %s (sem ISO)\n", wide_to_utf8(*data).c_str());
      return true;
    }
    // A folder installed once whose index is now damaged is what the launcher
    // would start again as ready to play: the player is told, and the run ends.
    if (iso->empty() && folder_fault_has_index(fault)) {
      show_error(L"The jogo/ folder is incomplete: install again from the ISO.");
      *exit_code = 1;
      return false;
    }
  }
  if (!iso->empty()) {
    if (iso_open(*iso, true)) {
      fprintf(stderr, "[run] ISO: %s\n", iso->c_str());
      return true;
    }
    fprintf(stderr, "nao consegui abrir a ISO: %s\n", iso->c_str());
    show_error(L"Could not open this file as a UMD ISO.");
  }
  *exit_code = launcher_main();
  return false;
}

// Two copies in one program folder would overwrite each other's saves.
bool take_save_folder_mutex() {
  if (getenv("HM_KEEP_CWD") || getenv("HM_LOG_DIR")) return true;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, save_folder_mutex_name(current_folder()).c_str());
  if (!mutex) return true;
  DWORD waited = WaitForSingleObject(mutex, 10000);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;  // held until the process ends
  dark_message_box(nullptr,
                   L"The game is already running with this save folder. Close it first (two copies would overwrite "
                   L"each other's saves).",
                   kCaption, MB_OK | MB_ICONWARNING);
  return false;
}

const ModuleDesc* compiled_boot_module() {
  int count = 0;
  const ModuleDesc* modules = jit_modules(&count);
  const ModuleDesc* boot = nullptr;
  for (int i = 0; i < count; i++)
    if (std::string(modules[i].name) == "BOOT") boot = &modules[i];
  return boot;
}

void start_services() {
  ffmpeg_preload();
  map_guest_memory();
  blocks_clear();
  mods_scan();
  mpeg_prewarm_opening();
  tex_start();
  plugins_load();
  swaps_enable();
  game_window_create();
}

int run_game(std::wstring data, std::string iso) {
  int launcher_code = 0;
  if (!find_disc(&data, &iso, &launcher_code)) {
    diag_finish();
    return launcher_code;
  }
  if (data.empty()) data = exe_dir() + game_folder_name(iso_serial(utf8_to_wide(iso)));
  std::string serial = installed_serial(data);
  if (serial.empty() || !open_installed_disc(data)) {
    show_error(L"The game is not installed yet. Start the program without arguments and pick your ISO.");
    diag_finish();
    return 1;
  }
  set_game_id(serial);
  if (!translation_up_to_date(serial)) {
    std::wstring error;
    if (!run_translator_locked(serial, data, log_prepare, nullptr, &error)) {
      show_error(error);
      diag_finish();
      return 1;
    }
  }
  if (!take_save_folder_mutex()) {
    diag_finish();
    return 1;
  }
  diag_workdir();
  ach_start();
  if (!jit_build_all()) {
    show_error(
        L"Could not compile the translated game code (see the log in the logs folder). Delete the gen folder and "
        L"start again; if it keeps failing, please report it.");
    diag_finish();
    return 1;
  }
  start_services();
  set_restart_iso(iso);
  if (!data.empty()) set_restart_data_dir(data);

  bool loaded = false;
  load_module("SYSDIR/BOOT.BIN", &loaded);
  const ModuleDesc* boot = compiled_boot_module();
  if (!loaded || !boot) {
    fprintf(stderr, "[run] SYSDIR/BOOT.BIN nao carregou\n");
    show_error(L"SYSDIR/BOOT.BIN not found: is this ISO of Zarnok! VQ Hallowmere?");
    diag_finish();
    return 1;
  }
  create_root_thread(boot->entry, boot->gp, 0, 0);
  int rc = run_scheduler();
  fprintf(stderr, "[run] todas as threads terminaram (rc=%d)\n", rc);
  run_summaries();
  audio_stop();
  quit_release_gpu();
  diag_finish();
  return rc;
}

}  // namespace

int main(int, char**) {
  attach_parent_console();
  std::wstring dir = exe_dir();
  if (!getenv("HM_KEEP_CWD") && !dir.empty()) SetCurrentDirectoryW(dir.c_str());
  diag_session_start();
  CommandLine cl = read_command_line();
  if (cl.prepare) return run_prepare(cl.game);
  if (cl.prepare_textures) return run_prepare_textures();
  if (cl.data.empty()) {
    const wchar_t* env = _wgetenv(L"HM_DATA");
    if (env && *env) cl.data = env;
  }
  // The translator runs in another folder: it must get the game folder whole.
  cl.data = absolute_path(cl.data);
  if (cl.disc_mode != DiscMode::none) {
    int rc = run_install_mode(cl.disc_mode == DiscMode::verify, cl.disc_image, cl.disc_target);
    diag_finish();
    return rc;
  }
  return run_game(cl.data, cl.iso);
}
