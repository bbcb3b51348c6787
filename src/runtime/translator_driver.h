// Runs the external translator that turns the game's MIPS code into C, once per
// game version, and decides whether the generated sources are current.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/host_helpers.h"

// --- portable core: the translator's output protocol ---

// Module lines of a translator module table: not empty, not starting with '#'; at least 1.
int count_table_modules(std::string_view table);

// Removes trailing LF, CR and blank characters (a TAB stops the trimming).
void trim_text_end(std::string& text);

// "vantor <module>": the translator names the module it starts on.
bool is_progress_line(std::string_view line, std::string_view* module);

// Splits the child's output into lines as it arrives; bytes after the last LF
// wait for more (and are dropped when the pipe closes).
struct TranslatorOutput {
  std::string pending;
  int progress_lines = 0;
  std::string last_message;
};
// Calls on_line for every complete line (one trailing CR removed).
void translator_output_feed(TranslatorOutput& out, std::string_view bytes,
                            const std::function<void(const std::string& line)>& on_line);

#ifdef _WIN32
// --- Windows: files, folders and the child process ---
std::string read_text_file(const std::wstring& path);
std::string translator_version_string(const std::string& serial);
std::wstring gen_dir(const std::string& serial);
bool translation_up_to_date(const std::string& serial);
bool run_translator(const std::string& serial, const std::wstring& game_folder, ProgressFn progress,
                    void* user, std::wstring* error);
// run_translator under a lock named from the generated-code folder, so two copies
// started together never translate into one folder; the copy that waited finds
// the translation up to date and runs nothing.
bool run_translator_locked(const std::string& serial, const std::wstring& game_folder, ProgressFn progress,
                           void* user, std::wstring* error);
#endif
