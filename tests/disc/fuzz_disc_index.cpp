// libFuzzer target: the input is "_disco.tsv" text, or (after a 0xFF byte) that
// text followed by "_setores.bin" bytes; reads and lookups then run on the result.
#include <cstring>

#include "disc/disc_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0xFF, size));
  size_t text_len = split ? size_t(split - data) : size;
  DiscIndex index;
  if (parse_disc_index(std::string_view(reinterpret_cast<const char*>(data), text_len), &index) != IndexParse::ok)
    return 0;
  if (split && parse_stored_sectors(split + 1, size - text_len - 1, &index) == StoredParse::truncated) return 0;
  ExtentReader read = [&](size_t extent, uint64_t offset, uint8_t* dst, size_t len) -> int64_t {
    if (extent >= index.extents.size() || offset + len > index.extents[extent].size) __builtin_trap();
    memset(dst, 0x11, len / 2);  // a short read of the installed file
    return int64_t(len / 2);
  };
  std::vector<uint8_t> buf(64 * 1024);
  for (const auto& [key, entry] : index.paths) {
    store_read(index, entry.first_sector, 0, buf.data(), uint32_t(std::min<size_t>(entry.size, buf.size())), read);
    store_read(index, entry.first_sector, 4000, buf.data(), 9000, read);
    if (index.dirs.count(entry.first_sector)) (void)index.dirs.at(entry.first_sector).size();
  }
  for (const StoredRun& run : index.runs) store_read(index, run.first_sector, 1, buf.data(), 5000, read);
  return 0;
}
