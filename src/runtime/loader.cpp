/*
 * Holds the loaded-module list and copies it out for save states, or back in.
 */
#include "runtime/loader.h"

std::vector<Loaded> g_loaded_modules;

std::shared_ptr<std::vector<Loaded>> modules_snapshot() { return std::make_shared<std::vector<Loaded>>(g_loaded_modules); }

void modules_restore(const std::vector<Loaded>& loaded) { g_loaded_modules = loaded; }
