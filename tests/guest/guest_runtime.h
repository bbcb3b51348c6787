// Translated test modules on the program's own runtime: generated code
// compiled with the names the program hands the compiler (jit_runtime_names),
// so it enters the real psp_call, psp_hook and the swap hook. The images go to
// the test guest memory (support/guest_memory_fixture.h); registering the
// modules is left to the test, after its stand-ins are registered.
#pragma once

#include <string>
#include <vector>

#include "runtime/guest.h"

struct RuntimeGame {
  std::vector<ModuleDesc> modules;  // in the order of the game's modulos.tsv, names and paths set
  std::vector<std::vector<u8>> images;
};

// Compiles the modules of a game folder of hm_guest_game once per process
// (the compiled code lives until the process ends); throws on failure.
const RuntimeGame& runtime_game(const std::string& game);
// Copies every module image to its base, e.g. after the guest memory was cleared.
void place_runtime_game(const RuntimeGame& game);
// The module of that name; throws when the game has none.
const ModuleDesc& runtime_module(const RuntimeGame& game, const std::string& name);
