// Test runtime for translated guest modules: guest memory, the module image
// built as the loader builds it, libtcc compilation of the generated C and the
// entry points generated code calls, recording what they saw.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/guest.h"
#include "runtime/hooks.h"  // the instrumentation data shared with generated code

struct TCCState;

std::vector<u8> read_file(const std::string& path);
std::string read_text(const std::string& path);

// 1 GiB of host memory for the guest address space (reserved lazily by the OS).
u8* guest_space();
// A guest address in it, and 32-bit words read and written there.
u8* host(u32 addr);
u32 peek(u32 addr);
void poke(u32 addr, u32 v);

// The image of a packed module relocated for base; empty with a reason in err on failure.
std::vector<u8> build_image(const std::vector<u8>& file, u32 base, std::string* err);

struct CompileOptions {
  std::vector<std::string> defines;  // PSP_TRACE, PSP_WATCH, HM_FTRACE
  bool math_only = false;            // only the eight math names, as the compiler selftest does
  bool runtime_names = false;        // the program's own runtime names (jit_runtime_names), not the harness's
};

// Compiles source with "-w -nostdinc", the generated-code include folder and
// the compiler's own include folder; null with the messages in err on failure.
TCCState* compile_c(const std::string& source, const CompileOptions& opt, std::string* err);
void* symbol(TCCState* s, const std::string& name);
// Reads the 13 description symbols of module name; false if one is missing.
bool read_module(TCCState* s, const std::string& name, ModuleDesc* out, std::string* missing);

// A module of a translated game, compiled and placed in guest memory.
struct LoadedModule {
  std::string name, path;  // as modulos.tsv lists them
  ModuleDesc desc;
  u32 modinfo;
  TCCState* state;  // kept until the test program ends, as the runtime keeps compiled modules
};
// Compiles every module of a game folder of hm_guest_game (with PSP_TRACE) and
// copies its image to its base, after patch (if given) has seen it; throws on failure.
std::vector<LoadedModule> load_game(const std::string& game,
                                    const std::function<void(const LoadedModule&, std::vector<u8>&)>& patch = {});

// What the generated code called while a test ran.
struct RuntimeLog {
  std::vector<u32> vfpu_words;
  std::vector<std::string> faults;  // unexpected psp_break/psp_syscall/psp_unimpl/psp_call misses
  std::vector<std::string> order;   // entry instrumentation calls
};
extern RuntimeLog g_log;
extern std::map<std::string, std::function<void(CpuContext*)>> g_handlers;  // by import name
extern std::function<int(CpuContext*, u32)> g_hook;
extern std::function<void(CpuContext*, u32)> g_vfpu;  // runs each vector word after it is logged

// Modules psp_call searches.
void runtime_reset(const std::vector<ModuleDesc>& modules);
extern "C" void psp_call(CpuContext* c, u32 target);

std::map<std::string, u32> read_symbols(const std::string& path);

// Patches the imported variables of a module image packed for base: each
// variable's relocation words get the address exports[nid].
void apply_var_imports(std::vector<u8>& image, u32 base, u32 modinfo, const std::map<u32, u32>& exports);
