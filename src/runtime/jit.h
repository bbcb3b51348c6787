// In-memory compilation of the translated game modules with libtcc, and the
// object cache that lets later starts load compiled objects instead.
//
// Generated code is never linked against the program: every compiler state gets
// the runtime's 23 names (jit_add_symbols) and, after relocation, each module's
// 13 description symbols are read back into a ModuleDesc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/guest.h"

struct TCCState;

// --- portable core ---

// A name handed to the compiler and the host address behind it.
struct JitName {
  const char* name;
  const void* addr;
};
inline constexpr size_t kJitRuntimeNameCount = 23;
inline constexpr size_t kJitMathNameCount = 8;
// Every name generated code may use, in the order they are added.
const JitName* jit_runtime_names();
// The eight math names alone (the compiler selftest's state).
const JitName* jit_math_names();

// Suffixes of the 13 symbols each module defines, in the order they are read.
inline constexpr size_t kModuleSymbolCount = 13;
extern const char* const kModuleSymbolSuffixes[kModuleSymbolCount];

// One usable line of modulos.tsv: name before the first TAB, path after it.
struct JitModuleLine {
  std::string name;
  std::string path;
};
// Lines without a TAB or starting with '#' are skipped; CR LF ends are accepted.
std::vector<JitModuleLine> parse_module_list(std::string_view text);

// A name that can only ever name a file inside the generated-code folder: not
// empty, no separators, drive colons, wildcards or control characters.
bool is_plain_module_name(std::string_view name);

// The instrumentation switches that change generated code.
struct JitSwitches {
  bool trace;
  bool watch;
  bool ftrace;
};

// Key of everything shared by all modules: the header's bytes, the switches and
// the compiler library's size (when it could be read).
u64 jit_header_key(std::string_view header, const JitSwitches& sw, bool has_library_size, u64 library_size);
// Key of one module's object: its source under the header key.
u64 jit_source_key(std::string_view source, u64 header_key);
// name + "_" + 16 lower-case hex digits + ".o".
std::string jit_object_file_name(std::string_view name, u64 key);

// Whether a file found by the pattern name + "_*.o" in the cache folder is an
// older object of the same module: name + "_" + 16 lower-case hex digits + ".o",
// and not the object just written.
template <class Ch>
bool is_stale_object_name(std::basic_string_view<Ch> file, size_t name_length, std::basic_string_view<Ch> fresh) {
  constexpr size_t kHexDigits = 16;
  if (file.size() != name_length + 1 + kHexDigits + 2 || file == fresh) return false;
  for (size_t i = name_length + 1; i < name_length + 1 + kHexDigits; ++i) {
    Ch c = file[i];
    if (!((c >= Ch('0') && c <= Ch('9')) || (c >= Ch('a') && c <= Ch('f')))) return false;
  }
  return file[file.size() - 2] == Ch('.') && file[file.size() - 1] == Ch('o');
}

#ifdef _WIN32
// --- Windows: the compiler library and the build ---

// What every compiler state of one build is made from.
struct JitSettings {
  std::wstring tcc_dir;     // with a trailing '\'
  std::string include_dir;  // the generated-code header's folder, ANSI
  JitSwitches sw;
};

// libtcc's output types used here.
inline constexpr int kTccOutputMemory = 1;
inline constexpr int kTccOutputObject = 4;

// Loads folder + "libtcc.dll" and binds its entry points; false if any is missing.
bool tcc_load(const std::wstring& folder);
TCCState* jit_new_state(const JitSettings& settings, int output_type);
void jit_add_symbols(TCCState* state);
void* jit_module_symbol(TCCState* state, const std::string& module, const char* suffix);
void jit_error_print(void* opaque, const char* message);
// Text in the ANSI code page; characters it lacks become '?', empty when unconvertible.
std::string to_ansi(const std::wstring& text);

// Compiles or loads every module of the generated-code folder. Once per process.
bool jit_build_all();
// The compiled modules; count is 0 unless the build succeeded.
const ModuleDesc* jit_modules(int* count);
#endif
