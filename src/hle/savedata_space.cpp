/*
 * Fills the save-data dialog's space records in guest memory: free space from fixed constants,
 * used space from the data file's size, required space from a byte count, and the size query from
 * the game's own file lists. Sizes are given in KiB and in 32 KiB clusters, and each figure is
 * paired with an 8-byte text from size_text. write_size_query first reads the counts and list
 * addresses the game put at the record's start, then writes the free-space block and two KiB
 * figures after them.
 */
#include "hle/savedata_space.h"

#include <cstdio>
#include <cstring>

#include "runtime/guest_memory.h"

namespace {

constexpr uint32_t kClusterSize = 0x8000, kFreeClusters = 0x8000, kFreeKib = 0x100000;
constexpr const char* kFreeText = "1 GB";
constexpr uint32_t kListedFilesMax = 99, kFileEntrySize = 24;

// The text is cut to 7 characters and zero-padded, so exactly 8 bytes reach guest memory and the
// text is always terminated.
void write_text(uint32_t addr, const char* text) {
  char buf[8] = {};
  snprintf(buf, sizeof buf, "%s", text);
  memcpy(guest_ptr(addr), buf, sizeof buf);
}

void write_size_text(uint32_t addr, uint32_t kib) {
  char buf[8];
  size_text(kib, buf);
  memcpy(guest_ptr(addr), buf, sizeof buf);
}

uint32_t ceil_div(uint64_t v, uint64_t d) { return static_cast<uint32_t>((v + d - 1) / d); }

// Rounds up to whole KiB and adds 32; for example, 1500 bytes gives (1500 + 1023) >> 10 = 2, and 2
// + 32 = 34.
uint32_t kib_with_overhead(uint64_t bytes) { return static_cast<uint32_t>(((bytes + 1023) >> 10) + 32); }

uint64_t listed_bytes(uint32_t count, uint32_t list) {
  if (count == 0 || list == 0) return 0;
  uint64_t sum = 0;
  // Adds the 32-bit word at the start of each 24-byte entry, counting at most 99 entries whatever
  // count says.
  for (uint32_t i = 0; i < count && i < kListedFilesMax; ++i) sum += guest_read32(list + i * kFileEntrySize);
  return sum;
}

}  // namespace

void size_text(uint32_t kib, char out[8]) {
  memset(out, 0, 8);
  // Division truncates, so 1536 KiB shows as "1 MB"; snprintf stops at 7 characters.
  if (kib < 1024) snprintf(out, 8, "%u KB", kib);
  else snprintf(out, 8, "%u MB", kib / 1024);
}

void write_free_space(uint32_t addr) {
  guest_write32(addr + 0, kClusterSize);
  guest_write32(addr + 4, kFreeClusters);
  guest_write32(addr + 8, kFreeKib);
  write_text(addr + 12, kFreeText);
}

void write_used_space(uint32_t addr, uint64_t file_size) {
  // For example, 40000 bytes gives 2 clusters and 40 KiB; clusters * 32 is the KiB the whole
  // clusters take, here 64, shown as "64 KB".
  uint32_t clusters = ceil_div(file_size, 32768);
  uint32_t kib = ceil_div(file_size, 1024);
  guest_write32(addr + 36, clusters);
  guest_write32(addr + 40, kib);
  write_size_text(addr + 44, kib);
  guest_write32(addr + 52, clusters * 32);
  write_size_text(addr + 56, clusters * 32);
}

void write_required_space(uint32_t addr, uint64_t data_size) {
  // Rounds up to 32 KiB clusters and adds one, so 0 bytes still needs 1 cluster and 32 KiB.
  uint32_t clusters = static_cast<uint32_t>(((data_size + 0x7FFF) >> 15) + 1);
  uint32_t kib = kib_with_overhead(data_size);
  guest_write32(addr + 0, clusters);
  guest_write32(addr + 4, kib);
  write_size_text(addr + 8, kib);
  guest_write32(addr + 16, clusters * 32);
  write_size_text(addr + 20, clusters * 32);
}

SizeQueryResult write_size_query(uint32_t addr, uint64_t file_size) {
  SizeQueryResult r{};
  r.secure_files = guest_read32(addr + 0);
  r.normal_files = guest_read32(addr + 4);
  uint64_t sum = listed_bytes(r.secure_files, guest_read32(addr + 8)) + listed_bytes(r.normal_files, guest_read32(addr + 12));
  write_free_space(addr + 16);
  r.need_kib = kib_with_overhead(sum);
  r.overwrite_kib = file_size > 0 ? kib_with_overhead(file_size) : 0;
  guest_write32(addr + 36, r.need_kib);
  write_size_text(addr + 40, r.need_kib);
  guest_write32(addr + 48, r.overwrite_kib);
  write_size_text(addr + 52, r.overwrite_kib);
  return r;
}
