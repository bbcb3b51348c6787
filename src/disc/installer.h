// Installs a disc image into a game folder (every file under its disc path plus
// the two index files) and verifies such a folder against its image.
#pragma once

#include <string>
#include <vector>

#include "disc/install_plan.h"
#include "runtime/host_helpers.h"

#ifdef _WIN32
// True when the folder and both index files were written; otherwise *error
// (when given) says why. No disc source is open afterwards.
bool install_iso(const std::wstring& image, const std::wstring& dest, ProgressFn progress, void* user,
                 std::wstring* error);
// True when every whole sector of the image equals the folder's.
bool verify_install(const std::wstring& image, const std::wstring& folder, ProgressFn progress, void* user,
                    std::wstring* error);

// The installation and verification modes: install the image into (or verify)
// the target, by default the program folder's game folder for the image's serial;
// logs "[instalar] OK" or "[instalar] FALHOU: ..." and gives the exit code (0 or 1).
int run_install_mode(bool verify, const std::wstring& image, const std::wstring& target);
std::wstring default_install_folder(const std::wstring& image);

void iso_walk_tree(const std::string& base, uint32_t first_sector, uint32_t length, std::vector<IsoWalkEntry>& out,
                   int depth);
void collect_gap_sectors(uint32_t first, uint32_t end, GapCollector& gaps);
#endif
