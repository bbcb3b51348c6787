// Reading a pack index of 20,000 entries (where each file leads is checked when
// it is read, not here). Goal: well under a second. Run under Wine.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "textures/tex_index.h"

int main() {
  namespace fs = std::filesystem;
  constexpr int kEntries = 20000;
  const fs::path pack = "pack_index_bench";
  fs::remove_all(pack);
  fs::create_directories(pack / "cards");
  std::ofstream ini(pack / "textures.ini", std::ios::binary);
  ini << "[hashes]\n";
  char line[64];
  for (int i = 0; i < kEntries; i++) {
    std::snprintf(line, sizeof line, "0000000000000000%08x=cards/%d.png\n", unsigned(i), i);
    ini << line;
    std::ofstream((pack / "cards" / (std::to_string(i) + ".png")).string(), std::ios::binary) << "x";
  }
  ini.close();
  uint64_t count = 0;
  const auto t0 = std::chrono::steady_clock::now();
  index_read_folder(L"pack_index_bench", 0, &count);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%llu entries read in %.0f ms (%.1f us each)\n", (unsigned long long)count, ms, ms * 1000 / kEntries);
  fs::remove_all(pack);
  return count == kEntries ? 0 : 1;
}
