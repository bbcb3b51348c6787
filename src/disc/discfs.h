// The installed-folder store: serves the disc from a folder of installed files
// plus its index files, sector for sector, without the image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc.h"
#include "disc/disc_index.h"

#ifdef _WIN32
// False, with one log line naming the file at fault and why, when the folder
// cannot serve the disc; the fault is also handed back when asked for.
bool discfs_open(const std::wstring& folder, FolderFault* fault = nullptr);
void discfs_close();
int64_t discfs_read(uint32_t first_sector, uint32_t offset, void* dst, uint32_t len,
                    ShortFile short_file = ShortFile::zero_fill);
int discfs_lookup(std::string_view path, uint32_t* first_sector, uint32_t* size, bool* is_dir);
std::vector<DiscDirEntry> discfs_list_dir(uint32_t first_sector);
DiscCopyStatus discfs_copy_status();
#endif
