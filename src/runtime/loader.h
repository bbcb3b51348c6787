// The relocatable-module loader: finds the compiled module for a disc file,
// builds its image at the base it was translated for and registers it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/guest.h"

struct Loaded {
  const ModuleDesc* module;
  u32 uid;
};

// The loaded modules in load order; save states copy the list.
extern std::vector<Loaded> g_loaded_modules;

// The module's uid (or a firmware dummy's) or an error word; *loaded tells success.
u32 load_module(const std::string& path, bool* loaded);

// Tests hand the loader their own compiled-module records instead of the
// in-memory compiler's (null restores the compiler's).
void loader_use_modules(const ModuleDesc* modules, int count);

std::shared_ptr<std::vector<Loaded>> modules_snapshot();
void modules_restore(const std::vector<Loaded>& loaded);
