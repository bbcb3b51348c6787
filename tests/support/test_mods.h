// Test support: g_mods as a test wants it, without a scan. Each mod's folder is
// "mods\<folder>" below the working folder (it need not exist).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "extensions/mods.h"
#include "runtime/safe_files.h"

inline void set_test_mods(const std::vector<std::pair<std::string, bool>>& mods) {
  g_mods.clear();
  for (const auto& [folder, on] : mods) {
    ModInfo m;
    m.folder = m.name = folder;
    m.path = L"mods\\" + mods_wide(folder);
    m.title = mods_wide(folder);
    m.enabled = on;
    g_mods.push_back(m);
  }
}
