// libtcc is loaded at run time from the program's tcc\ folder and bound by name
// with its 0.9.27 signatures; it takes only narrow (ANSI) paths.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "runtime/hooks.h"
#include "runtime/host_helpers.h"
#include "runtime/jit.h"
#include "runtime/translator_driver.h"

namespace {

using TccErrorFn = void (*)(void* opaque, const char* message);

// One pointer per libtcc entry point used here, filled by tcc_load; every call in this file goes
// through g_tcc, so none may run before tcc_load returns true.
struct TccApi {
  TCCState* (*tcc_new)();
  void (*tcc_delete)(TCCState*);
  void (*tcc_set_lib_path)(TCCState*, const char*);
  void (*tcc_set_error_func)(TCCState*, void*, TccErrorFn);
  void (*tcc_set_options)(TCCState*, const char*);
  int (*tcc_add_include_path)(TCCState*, const char*);
  void (*tcc_define_symbol)(TCCState*, const char*, const char*);
  int (*tcc_set_output_type)(TCCState*, int);
  int (*tcc_compile_string)(TCCState*, const char*);
  int (*tcc_add_symbol)(TCCState*, const char*, const void*);
  int (*tcc_relocate)(TCCState*, void*);
  void* (*tcc_get_symbol)(TCCState*, const char*);
  int (*tcc_add_file)(TCCState*, const char*);
  int (*tcc_output_file)(TCCState*, const char*);
};

TccApi g_tcc;
// Set by tcc_load; bind reads it, so binding needs a successful LoadLibraryW first.
HMODULE g_tcc_lib = nullptr;

// Records other parts keep pointers into once the build is over; name and path
// strings live in a store whose elements never move.
std::vector<ModuleDesc> g_jit_modules;
std::deque<std::string> g_jit_strings;
// Set only after every module built; jit_modules reads it, so entries pushed before a failing
// module are never reported.
bool g_jit_built = false;

// The library allocates and owns the code memory of a relocated state.
void* const kTccRelocateAuto = reinterpret_cast<void*>(1);

// Calls f2i_ from psp_rt.h on each value with modes 0..3; run_selftest logs these as nearest,
// trunc, ceil and floor.
const char kSelftestSource[] =
    "#include \"psp_rt.h\"\nint selftest(float *v, int n, int *out) { for (int i = 0; i < n; i++) for (int m = 0; m "
    "< 4; m++) out[i * 4 + m] = f2i_(v[i], m); return 0; }\n";
// Each repetition converts 210 and a value from 355 to 362, so a result wrong only now and then
// shows in the failure count.
constexpr int kSelftestRepetitions = 200000;
constexpr int kSelftestLoggedFailures = 3;

template <class F>
bool bind(F*& slot, const char* name) {
  // GetProcAddress gives a generic procedure pointer; it is cast through void* to the slot's exact
  // type.
  slot = reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(g_tcc_lib, name)));
  return slot != nullptr;
}

bool env_set(const char* name) { return getenv(name) != nullptr; }

// A folder from the environment when set there, with a trailing '\\'.
std::wstring folder_setting(const wchar_t* env, std::wstring fallback) {
  const wchar_t* v = _wgetenv(env);
  std::wstring dir = v ? std::wstring(v) : std::move(fallback);
  // Only '\' is appended, so "C:\tcc" becomes "C:\tcc\".
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  return dir;
}

bool library_size(const std::wstring& path, u64* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  *size = (u64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

std::wstring header_path() {
  if (const char* inc = getenv("HM_JIT_INC")) {
    std::wstring dir = utf8_to_wide(inc);
    // Unlike folder_setting, '/' also counts as an ending here; this path feeds only the header
    // key, while jit_build_all passes HM_JIT_INC raw as the include folder.
    if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    return dir + L"psp_rt.h";
  }
  return exe_dir() + L"include\\psp_rt.h";
}

// The returned pointer stays valid because deque growth never moves existing strings.
const char* keep(const std::string& text) { return g_jit_strings.emplace_back(text).c_str(); }

void add_names(TCCState* s, const JitName* names, size_t count) {
  for (size_t i = 0; i < count; ++i) g_tcc.tcc_add_symbol(s, names[i].name, names[i].addr);
}

// Everything one build needs besides the module list.
struct BuildPlan {
  JitSettings settings;
  std::wstring gen_dir;
  std::wstring cache_dir;  // empty: no cache
  // From jit_header_key; each object name is derived from it and the module's source, so a new
  // header, switches or library size gives new names and leaves old objects stale.
  u64 header_key = 0;
  // Modules whose object already existed on disk when build_module ran, for the summary line.
  int from_cache = 0;
};

// Deletes the module's older objects once a new one is in place.
void remove_stale_objects(const BuildPlan& plan, const std::wstring& wname, const std::wstring& fresh_file) {
  WIN32_FIND_DATAW found;
  // The pattern also matches other modules named this name plus '_'; is_stale_object_name's length
  // and hex test drops those, e.g. for module "a" the file "a_b_..." fails at the '_' in index 3.
  HANDLE h = FindFirstFileW((plan.cache_dir + wname + L"_*.o").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring_view file(found.cFileName);
    if (is_stale_object_name(file, wname.size(), std::wstring_view(fresh_file)))
      DeleteFileW((plan.cache_dir + std::wstring(file)).c_str());
  } while (FindNextFileW(h, &found));
  FindClose(h);
}

bool append_seal(const std::wstring& path) {
  std::string object = read_whole_file(path);
  if (object.empty()) return false;
  std::string seal = object_seal(object);
  FILE* f = _wfopen(path.c_str(), L"ab");
  if (!f) return false;
  bool ok = fwrite(seal.data(), 1, seal.size(), f) == seal.size();
  return fclose(f) == 0 && ok;
}

enum class ObjectWrite { written, not_written, rejected };

// Compiles the source into an object under a temporary name of this process
// and moves it into place, so a reader sees no object or a complete one. A
// source the compiler rejects is not compiled again: after an error inside a
// function body the library is not safe to use again in this process.
ObjectWrite write_object(const BuildPlan& plan, const std::string& name, const std::string& source,
                         const std::wstring& object_path, const std::wstring& wname, const std::wstring& object_file) {
  // The process id keeps two processes building the same module from sharing a temporary file.
  std::wstring tmp = object_path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  TCCState* s = jit_new_state(plan.settings, kTccOutputObject);
  // Object states get no runtime names; load_object adds them before relocating.
  if (g_tcc.tcc_compile_string(s, source.c_str()) != 0) {
    g_tcc.tcc_delete(s);
    fprintf(stderr, "[jit] erro compilando %s\n", name.c_str());
    return ObjectWrite::rejected;
  }
  std::string tmp_ansi = to_ansi(tmp);
  // An empty ANSI path means the code page cannot spell it, so no object is written.
  bool written = !tmp_ansi.empty() && g_tcc.tcc_output_file(s, tmp_ansi.c_str()) == 0;
  g_tcc.tcc_delete(s);
  // The check word goes on after output, so a file cut short fails object_seal_ok when loaded.
  if (written) written = append_seal(tmp);
  if (!written) {
    DeleteFileW(tmp.c_str());
    fprintf(stderr, "[jit] %s: cache nao gravado, compilando em memoria\n", name.c_str());
    return ObjectWrite::not_written;
  }
  // Replaces an object another process may have moved in first; write-through flushes the move
  // before it returns.
  if (!MoveFileExW(tmp.c_str(), object_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(tmp.c_str());
    return ObjectWrite::not_written;
  }
  // Old objects go only after the new one is in place.
  remove_stale_objects(plan, wname, object_file);
  return ObjectWrite::written;
}

// A memory state holding the module's cached object, or null (object deleted).
TCCState* load_object(const BuildPlan& plan, const std::string& name, const std::wstring& object_path) {
  TCCState* s = jit_new_state(plan.settings, kTccOutputMemory);
  // Runtime names come before add_file and relocation so the object's references to them resolve.
  jit_add_symbols(s);
  std::string path = to_ansi(object_path);
  // The whole file is read to check the seal; libtcc then reads it again by its narrow path.
  bool sound = !path.empty() && object_seal_ok(read_whole_file(object_path));
  if (sound && g_tcc.tcc_add_file(s, path.c_str()) == 0 && g_tcc.tcc_relocate(s, kTccRelocateAuto) >= 0) return s;
  fprintf(stderr, "[jit] %s: cache invalido, compilando em memoria\n", name.c_str());
  g_tcc.tcc_delete(s);
  // Deleting it makes the next start write a fresh object; this start compiles in memory.
  DeleteFileW(object_path.c_str());
  return nullptr;
}

TCCState* compile_in_memory(const BuildPlan& plan, const std::string& name, const std::string& source) {
  TCCState* s = jit_new_state(plan.settings, kTccOutputMemory);
  jit_add_symbols(s);
  if (g_tcc.tcc_compile_string(s, source.c_str()) != 0) {
    fprintf(stderr, "[jit] erro compilando %s\n", name.c_str());
    g_tcc.tcc_delete(s);
    return nullptr;
  }
  if (g_tcc.tcc_relocate(s, kTccRelocateAuto) < 0) {
    fprintf(stderr, "[jit] erro ligando %s\n", name.c_str());
    g_tcc.tcc_delete(s);
    return nullptr;
  }
  return s;
}

// Reads the value stored at a data symbol's address.
u32 read_u32(const void* at) { return *static_cast<const u32*>(at); }

// Reads the 13 description symbols; false (with the message) when one is missing.
bool describe_module(TCCState* s, const JitModuleLine& line) {
  const void* v[kModuleSymbolCount];
  for (size_t i = 0; i < kModuleSymbolCount; ++i) {
    // A module "m" is asked for "m_base", "m_gp" and so on, in suffix order.
    v[i] = jit_module_symbol(s, line.name, kModuleSymbolSuffixes[i]);
    if (!v[i]) {
      fprintf(stderr, "[jit] %s: o codigo gerado nao tem o simbolo %s_%s\n", line.name.c_str(), line.name.c_str(),
              kModuleSymbolSuffixes[i]);
      return false;
    }
  }
  ModuleDesc m{};
  m.name = keep(line.name);
  m.path = keep(line.path);
  m.base = read_u32(v[0]);
  m.gp = read_u32(v[1]);
  m.memsz = read_u32(v[2]);
  m.textsz = read_u32(v[3]);
  m.datasz = read_u32(v[4]);
  m.bsssz = read_u32(v[5]);
  m.entry = read_u32(v[6]);
  // fns, imports and exports keep the symbol addresses themselves: arrays in the module's data,
  // not values read from them.
  m.fns = static_cast<const FnEntry*>(v[7]);
  m.nfns = read_u32(v[8]);
  m.imports = static_cast<const ImportEntry*>(v[9]);
  m.nimports = read_u32(v[10]);
  m.exports = static_cast<const ExportEntry*>(v[11]);
  m.nexports = read_u32(v[12]);
  // Pushed only when all 13 symbols exist.
  g_jit_modules.push_back(m);
  return true;
}

// The module's state is never deleted: its code and data stay until the process ends.
bool build_module(BuildPlan& plan, const JitModuleLine& line) {
  const std::string& name = line.name;
  std::wstring wname = utf8_to_wide(name);
  // A name that could reach outside the generated-code folder has no source there.
  std::string source = is_plain_module_name(name) ? read_whole_file(plan.gen_dir + wname + L".c") : std::string();
  // An unreadable or empty file counts as missing.
  if (source.empty()) {
    fprintf(stderr, "[jit] sem %s.c\n", name.c_str());
    return false;
  }
  TCCState* s = nullptr;
  if (!plan.cache_dir.empty()) {
    std::wstring object_file = utf8_to_wide(jit_object_file_name(name, jit_source_key(source, plan.header_key)));
    std::wstring object_path = plan.cache_dir + object_file;
    // An existing object is counted and loaded; otherwise one is written first, and only a
    // rejected source stops the module.
    if (file_exists(object_path))
      plan.from_cache++;
    else if (write_object(plan, name, source, object_path, wname, object_file) == ObjectWrite::rejected)
      return false;
    // Checked again since write_object may leave no file and load_object deletes a bad one; either
    // way s stays null.
    if (file_exists(object_path)) s = load_object(plan, name, object_path);
  }
  // Also the only path when the cache is off.
  if (!s) s = compile_in_memory(plan, name, source);
  return s && describe_module(s, line);
}

using SelftestFn = int (*)(float* v, int n, int* out);

void run_selftest(const JitSettings& settings) {
  // Its own state rather than jit_new_state: no switch defines, and only the eight math names
  // instead of all runtime names.
  TCCState* s = g_tcc.tcc_new();
  g_tcc.tcc_set_error_func(s, nullptr, jit_error_print);
  g_tcc.tcc_set_options(s, "-w -nostdinc");
  g_tcc.tcc_set_output_type(s, kTccOutputMemory);
  g_tcc.tcc_add_include_path(s, settings.include_dir.c_str());
  g_tcc.tcc_add_include_path(s, (to_ansi(settings.tcc_dir) + "include").c_str());
  g_tcc.tcc_set_lib_path(s, to_ansi(settings.tcc_dir).c_str());
  add_names(s, jit_math_names(), kJitMathNameCount);
  SelftestFn fn = nullptr;
  if (g_tcc.tcc_compile_string(s, kSelftestSource) == 0 && g_tcc.tcc_relocate(s, kTccRelocateAuto) >= 0)
    fn = reinterpret_cast<SelftestFn>(g_tcc.tcc_get_symbol(s, "selftest"));
  if (!fn) {
    fprintf(stderr, "[jit] selftest nao compilou\n");
    return;
  }
  float values[6] = {0.5f, 1.5f, 210.0f, -3.2f, 12.75f, 100000.0f};
  int results[6 * 4];
  // These six results are only logged, never compared.
  fn(values, 6, results);

  int failures = 0;
  for (int i = 0; i < kSelftestRepetitions; ++i) {
    int expected = 355 + (i & 7);
    float pair[2] = {210.0f, float(expected)};
    int out[2 * 4];
    fn(pair, 2, out);
    // Index 1 and index 5 are mode 1 (trunc) of the first and second value.
    if (out[1] == 210 && out[4 + 1] == expected) continue;
    // Every failure is counted; only the first three are logged.
    if (failures++ < kSelftestLoggedFailures)
      fprintf(stderr, "[jit] selftest REPETICAO %d: trunc(210)=%d trunc(%g)=%d\n", i, out[1], double(pair[1]), out[5]);
  }
  fprintf(stderr, "[jit] selftest: %d falhas em 200000 repeticoes\n", failures);
  for (int i = 0; i < 6; ++i) {
    const int* r = results + i * 4;
    fprintf(stderr, "[jit] selftest %g: nearest=%d trunc=%d ceil=%d floor=%d\n", double(values[i]), r[0], r[1], r[2],
            r[3]);
  }
}

}  // namespace

std::string to_ansi(const std::wstring& text) {
  if (text.empty()) return {};
  // No best-fit mapping: a character the code page lacks must show as '?'.
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()), nullptr, 0, nullptr,
                              nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

bool tcc_load(const std::wstring& folder) {
  g_tcc_lib = LoadLibraryW((folder + L"libtcc.dll").c_str());
  if (!g_tcc_lib) return false;
  // && stops at the first missing name, leaving later slots unbound, the library loaded and the
  // result false.
  return bind(g_tcc.tcc_new, "tcc_new") && bind(g_tcc.tcc_delete, "tcc_delete") &&
         bind(g_tcc.tcc_set_lib_path, "tcc_set_lib_path") && bind(g_tcc.tcc_set_error_func, "tcc_set_error_func") &&
         bind(g_tcc.tcc_set_options, "tcc_set_options") &&
         bind(g_tcc.tcc_add_include_path, "tcc_add_include_path") &&
         bind(g_tcc.tcc_define_symbol, "tcc_define_symbol") &&
         bind(g_tcc.tcc_set_output_type, "tcc_set_output_type") &&
         bind(g_tcc.tcc_compile_string, "tcc_compile_string") && bind(g_tcc.tcc_add_symbol, "tcc_add_symbol") &&
         bind(g_tcc.tcc_relocate, "tcc_relocate") && bind(g_tcc.tcc_get_symbol, "tcc_get_symbol") &&
         bind(g_tcc.tcc_add_file, "tcc_add_file") && bind(g_tcc.tcc_output_file, "tcc_output_file");
}

void jit_error_print(void*, const char* message) { fprintf(stderr, "[jit] %s\n", message); }

TCCState* jit_new_state(const JitSettings& settings, int output_type) {
  TCCState* s = g_tcc.tcc_new();
  // Set first so every later error reaches stderr.
  g_tcc.tcc_set_error_func(s, nullptr, jit_error_print);
  std::string tcc_dir = to_ansi(settings.tcc_dir);
  g_tcc.tcc_set_lib_path(s, tcc_dir.c_str());
  // -w silences warnings; -nostdinc drops system include folders, so only the two added below are
  // searched.
  g_tcc.tcc_set_options(s, "-w -nostdinc");
  // The generated-code header's folder is searched before libtcc's own include folder.
  g_tcc.tcc_add_include_path(s, settings.include_dir.c_str());
  g_tcc.tcc_add_include_path(s, (tcc_dir + "include").c_str());
  g_tcc.tcc_set_output_type(s, output_type);
  // These defines change generated code, which is why the switches feed the header key.
  if (settings.sw.trace) g_tcc.tcc_define_symbol(s, "PSP_TRACE", "1");
  if (settings.sw.watch) g_tcc.tcc_define_symbol(s, "PSP_WATCH", "1");
  if (settings.sw.ftrace) g_tcc.tcc_define_symbol(s, "HM_FTRACE", "1");
  return s;
}

void jit_add_symbols(TCCState* state) { add_names(state, jit_runtime_names(), kJitRuntimeNameCount); }

void* jit_module_symbol(TCCState* state, const std::string& module, const char* suffix) {
  return g_tcc.tcc_get_symbol(state, (module + "_" + suffix).c_str());
}

bool jit_build_all() {
  BuildPlan plan;
  std::wstring program = exe_dir();
  plan.settings.tcc_dir = folder_setting(L"HM_JIT_TCC", program + L"tcc\\");
  plan.gen_dir = folder_setting(L"HM_JIT_GEN", gen_dir(game_id()));
  if (!tcc_load(plan.settings.tcc_dir)) {
    fprintf(stderr, "[jit] libtcc.dll nao encontrada em %s\n", wide_to_utf8(plan.settings.tcc_dir).c_str());
    return false;
  }
  const char* inc = getenv("HM_JIT_INC");
  // HM_JIT_INC is used as given, already narrow; otherwise the program's include folder in ANSI.
  plan.settings.include_dir = inc ? std::string(inc) : to_ansi(program + L"include");

  std::wstring list_path = plan.gen_dir + L"modulos.tsv";
  if (!file_exists(list_path)) {
    fprintf(stderr, "[jit] sem modulos.tsv\n");
    return false;
  }
  std::vector<JitModuleLine> lines = parse_module_list(read_whole_file(list_path));

  // Tracing is on unless HM_JIT_NOTRACE is set; watching follows a nonzero watch address;
  // HM_JIT_FTRACE turns on function tracing.
  plan.settings.sw = {!env_set("HM_JIT_NOTRACE"), watch_address() != 0, env_set("HM_JIT_FTRACE")};
  std::wstring cache_dir = plan.gen_dir + L"jitcache\\";
  // The library takes narrow paths: a folder the code page cannot spell gets no cache.
  std::string cache_ansi = to_ansi(cache_dir);
  // HM_JIT_NOCACHE turns the cache off; so does a cache path the code page spells with '?'.
  if (!env_set("HM_JIT_NOCACHE") && !cache_ansi.empty() && cache_ansi.find('?') == std::string::npos)
    plan.cache_dir = cache_dir;

  u64 size = 0;
  // A libtcc.dll of another size changes every object name; an unreadable size leaves the key
  // without it.
  bool has_size = library_size(plan.settings.tcc_dir + L"libtcc.dll", &size);
  plan.header_key = jit_header_key(read_whole_file(header_path()), plan.settings.sw, has_size, size);
  // The result is not checked: an existing folder is fine, and if none can be made, object writes
  // fail and modules compile in memory.
  if (!plan.cache_dir.empty()) CreateDirectoryW(plan.cache_dir.c_str(), nullptr);

  ULONGLONG start = GetTickCount64();
  int modules = 0;
  for (const JitModuleLine& line : lines) {
    // The first failing module ends the build; g_jit_built stays false.
    if (!build_module(plan, line)) return false;
    modules++;
  }
  fprintf(stderr, "[jit] %d modulos compilados em memoria com o TinyCC em %.1f s (%d do cache)\n", modules,
          double(GetTickCount64() - start) / 1000.0, plan.from_cache);
  // HM_JIT_SELFTEST runs the selftest only after every module built.
  if (env_set("HM_JIT_SELFTEST")) run_selftest(plan.settings);
  // An empty module list also counts as failure.
  g_jit_built = modules > 0;
  return g_jit_built;
}

const ModuleDesc* jit_modules(int* count) {
  *count = g_jit_built ? int(g_jit_modules.size()) : 0;
  // The array is returned even when count is 0; callers must go by count.
  return g_jit_modules.data();
}
