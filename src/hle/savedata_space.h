// The space figures the save-data dialog reports: free space (always the same
// constants), the save's used space, the space a save needs, and the size query.
// Records live in guest memory at the given addresses.
#pragma once

#include <cstdint>

// "%u KB" below 1024 KiB, else "%u MB"; 8 bytes, always terminated.
void size_text(uint32_t kib, char out[8]);

// Free-space values: cluster size, free clusters, free KiB, text.
void write_free_space(uint32_t addr);
// Used space of a save whose data file holds file_size bytes.
void write_used_space(uint32_t addr, uint64_t file_size);
// Space needed to write data_size bytes.
void write_required_space(uint32_t addr, uint64_t data_size);

struct SizeQueryResult {
  uint32_t secure_files, normal_files, need_kib, overwrite_kib;
};
// Fills the size-query record from its file lists and the data file's size
// (0 when it does not exist).
SizeQueryResult write_size_query(uint32_t addr, uint64_t file_size);
