/*
 * Binds the replacement-movie open hook to the disc, where a lookup succeeds only for files, not
 * directories.
 */
#include "audio/mpeg_hd.h"
#include "disc/disc.h"

void mpeg_on_file_open(uint32_t first_sector) {
  mpeg_on_file_open_with(first_sector, [](const std::string& path, uint32_t* sector) {
    uint32_t size = 0;
    bool dir = false;
    return disc_lookup(path, sector, &size, &dir) == 0 && !dir;
  });
}
