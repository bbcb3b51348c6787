// What the system services hand up to the extensions above them: the mods'
// files that stand in for disc files, and what the achievements watch (the
// disc files opened and the save data). The extensions set these at start-up;
// until then no disc file is replaced and nobody watches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct DiscFileReplacements {
  // The mod file that stands for the disc file starting at sector: opened, or
  // only its size.
  bool (*open)(uint32_t sector, FILE** stream, int64_t* data_offset, uint64_t* size);
  bool (*size)(uint32_t sector, uint64_t* size);
  // Shows the replacements' sizes in the directory sectors the game reads raw.
  void (*patch_dir_records)(uint32_t first_sector, uint8_t* buf, uint32_t sector_count);
};
extern DiscFileReplacements g_disc_file_replacements;
// A disc file starting at this sector is being opened.
extern void (*g_on_disc_file_open)(uint32_t first_sector);
// Save data written (loaded 0) or read (loaded 1).
extern void (*g_on_save_data)(const uint8_t* data, size_t size, int loaded);
