// libFuzzer target: the input is a disc image. Lists, looks up and walks it the
// way the image side and the installer do.
#include <cstring>

#include "disc/install_plan.h"
#include "disc/iso9660.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Maps a sector and offset to a byte position in the input; a position at or past the end yields
  // 0 bytes, and a read running past the end is cut short.
  DiscByteReader read = [&](uint32_t sector, uint32_t offset, void* dst, uint32_t len) -> int64_t {
    uint64_t p = uint64_t(sector) * kSectorSize + offset;
    if (p >= size) return 0;
    size_t n = size_t(std::min<uint64_t>(len, size - p));
    memcpy(dst, data + p, n);
    return int64_t(n);
  };
  // Falls back to sector 0 over the input, capped at kMaxDirectoryBytes, when the image is too
  // small to hold a volume descriptor.
  IsoRoot root{0, uint32_t(std::min<size_t>(size, kMaxDirectoryBytes))};
  if (size >= kVolumeDescriptorOffset + kSectorSize)
    parse_volume_descriptor(data + kVolumeDescriptorOffset, kSectorSize, &root);

  iso_parse_directory(data, size);
  IsoRecord rec;
  iso_find_in_directory(data, size, "boot.bin", &rec);
  uint32_t s, len;
  bool dir;
  iso_lookup_with(read, root, "PSP_GAME/SYSDIR/BOOT.BIN", &s, &len, &dir);
  // Backslashes, lower case and doubled or trailing separators in one path.
  iso_lookup_with(read, root, "\\psp_game//usrdir\\", &s, &len, &dir);
  parse_lbn_path(std::string_view(reinterpret_cast<const char*>(data), size), &s, &len);

  std::vector<IsoWalkEntry> walk;
  WalkBudget budget{4096, 1u << 22};
  DiscLister list = [&](uint32_t sector, uint32_t length) { return iso_list_with(read, sector, length); };
  // The result is ignored, so a walk cut short by the budget still goes to plan_install.
  iso_walk_tree_with(list, "", root.first_sector, root.length, walk, 0, &budget);
  plan_install(walk);
  return 0;
}
