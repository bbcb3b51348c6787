// The translator runs as a child process (the bundled Python running
// build_modules.py in tools\) with its output piped back to us line by line.
#include <windows.h>

#include "runtime/translator_driver.h"

namespace {

// An empty serial is treated as the sibling version, which uses the unversioned table and gen
// folder.
bool is_sibling_serial(const std::string& serial) { return serial.empty() || serial == kSiblingSerial; }

std::wstring tools_dir() { return exe_dir() + L"tools\\"; }

std::wstring module_table_path(const std::string& serial) {
  std::wstring dir = tools_dir() + L"translator\\";
  if (is_sibling_serial(serial)) return dir + L"modules.tsv";
  return dir + L"modules_" + serial_compact(serial) + L".tsv";
}

// Logs to stderr, copies the message to *error when given, and returns false so callers can return
// its result directly.
bool fail(const std::wstring& message, std::wstring* error) {
  fprintf(stderr, "[prepare] %s\n", wide_to_utf8(message).c_str());
  if (error) *error = message;
  return false;
}

// The progress callback is optional; a null one is skipped.
void report(ProgressFn progress, void* user, double fraction, const std::wstring& text) {
  if (progress) progress(fraction, text.c_str(), user);
}

void set_translator_environment(const std::string& serial, const std::wstring& game_folder) {
  // The child runs in tools\: a relative folder would name another place there.
  SetEnvironmentVariableW(L"HM_JOGO", absolute_path(game_folder).c_str());
  // A null value deletes the variable, so the child sees no HM_VER for the sibling version;
  // HM_TOOLS is always removed.
  SetEnvironmentVariableW(L"HM_VER", is_sibling_serial(serial) ? nullptr : serial_compact(serial).c_str());
  SetEnvironmentVariableW(L"HM_TOOLS", nullptr);
  // The child's output comes as UTF-8, which utf8_to_wide then decodes.
  SetEnvironmentVariableW(L"PYTHONIOENCODING", L"utf-8");
}

// Reads the child's output until the pipe closes, logging every line and
// turning progress lines into progress reports; returns the last message line.
std::string pump_output(HANDLE read_end, int module_count, ProgressFn progress, void* user) {
  TranslatorOutput out;
  char buf[1024];
  DWORD got = 0;
  // Reads until ReadFile fails, which happens once every write end of the pipe is closed, or
  // returns nothing.
  while (ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0) {
    translator_output_feed(out, std::string_view(buf, got), [&](const std::string& line) {
      fprintf(stderr, "[prepare] %s\n", line.c_str());
      std::string_view module;
      if (is_progress_line(line, &module)) {
        // i counts progress lines from 0: the third module of 10 reports fraction 0.2 with the
        // text "(3/10)".
        int i = out.progress_lines++;
        std::wstring text = L"Translating " + utf8_to_wide(std::string(module)) + L" (" + std::to_wstring(i + 1) +
                            L"/" + std::to_wstring(module_count) + L")...";
        report(progress, user, double(i) / module_count, text);
      } else if (!line.empty()) {
        // Only non-empty lines that are not progress lines become the last message quoted in a
        // failure.
        out.last_message = line;
      }
    });
  }
  return out.last_message;
}

}  // namespace

std::string read_text_file(const std::wstring& path) {
  std::string text = read_whole_file(path);
  trim_text_end(text);
  return text;
}

std::string translator_version_string(const std::string& serial) {
  return read_text_file(tools_dir() + L"translator_version.txt") + "|" + serial;
}

std::wstring gen_dir(const std::string& serial) {
  if (is_sibling_serial(serial)) return exe_dir() + L"gen\\";
  return exe_dir() + L"gen\\" + serial_compact(serial) + L"\\";
}

bool translation_up_to_date(const std::string& serial) {
  std::wstring gen = gen_dir(serial);
  // Up to date only when the module list exists and the stamp equals the current translator
  // version joined with "|" and the serial.
  return file_exists(gen + L"modulos.tsv") && read_text_file(gen + L"translated.stamp") == translator_version_string(serial);
}

bool run_translator(const std::string& serial, const std::wstring& game_folder, ProgressFn progress, void* user,
                    std::wstring* error) {
  std::wstring python = tools_dir() + L"python\\python.exe";
  std::wstring script = tools_dir() + L"translator\\build_modules.py";
  if (!file_exists(python) || !file_exists(script))
    return fail(L"The translator is missing (tools\\python, tools\\translator\\build_modules.py): extract the whole "
                L"release zip.",
                error);
  std::wstring table = module_table_path(serial);
  if (!file_exists(table))
    return fail(L"This game version (" + utf8_to_wide(serial) + L") is not supported by this release yet.", error);
  // The module count only sizes the progress fractions.
  int module_count = count_table_modules(read_text_file(table));

  set_translator_environment(serial, game_folder);
  std::wstring gen = gen_dir(serial);
  // Both go: a run that writes nothing must not find an old module list and pass.
  DeleteFileW((gen + L"translated.stamp").c_str());
  // Deleted before the run, so success below can only come from files this run wrote.
  DeleteFileW((gen + L"modulos.tsv").c_str());

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return fail(L"Could not create a pipe for the translator.", error);
  // The read end stays out of the child; with a child copy of it the pipe would never report
  // closed.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  // Paths are quoted for spaces; -u keeps the child's output unbuffered so progress lines arrive
  // as printed.
  std::wstring command = L"\"" + python + L"\" -u \"" + script + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // Standard input is passed through from this process; output and errors both go into the pipe.
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  PROCESS_INFORMATION pi = {};
  std::wstring workdir = tools_dir();
  // command.data() is passed because CreateProcessW may modify the command-line buffer.
  BOOL started = CreateProcessW(python.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                workdir.c_str(), &si, &pi);
  // This process's write end is closed at once, leaving only the child's, so the pipe closes when
  // the child exits.
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    return fail(L"Could not start the translator.", error);
  }

  report(progress, user, 0.0, L"Translating the game code (first run only)...");
  std::string last_message = pump_output(read_end, module_count, progress, user);
  CloseHandle(read_end);
  // Waits only after the pipe closed, so the child never blocks on a full pipe.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  // An unreadable exit code counts as failure.
  if (!GetExitCodeProcess(pi.hProcess, &code)) code = 1;
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);

  // Success needs both exit code 0 and a module list; only then is the stamp written, which makes
  // translation_up_to_date true next time.
  if (code == 0 && file_exists(gen + L"modulos.tsv")) {
    std::string stamp = translator_version_string(serial);
    if (FILE* f = _wfopen((gen + L"translated.stamp").c_str(), L"wb")) {
      fwrite(stamp.data(), 1, stamp.size(), f);
      fclose(f);
    }
    report(progress, user, 1.0, L"Done");
    return true;
  }
  std::wstring message = L"The translator failed";
  if (!last_message.empty()) message += L": " + utf8_to_wide(last_message);
  return fail(message + L" (see the log in logs\\).", error);
}

bool run_translator_locked(const std::string& serial, const std::wstring& game_folder, ProgressFn progress, void* user,
                           std::wstring* error) {
  wchar_t name[64];
  // The name comes from a hash of the gen folder, so copies sharing that folder share one mutex.
  swprintf(name, 64, L"Local\\HallowmereVantor_gen_%08x", folder_hash(gen_dir(serial)));
  // When the mutex cannot be created the work runs without the lock.
  HANDLE lock = CreateMutexW(nullptr, FALSE, name);
  if (lock) WaitForSingleObject(lock, INFINITE);  // abandoned by a crashed copy: ours now
  // Checked again under the lock: the copy that waited finds the stamp written and skips the run.
  bool ok = translation_up_to_date(serial) || run_translator(serial, game_folder, progress, user, error);
  if (lock) {
    ReleaseMutex(lock);
    CloseHandle(lock);
  }
  return ok;
}
