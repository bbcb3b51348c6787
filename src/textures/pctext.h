// System texts in PC wording: a few messages of the boot executable and of the
// English title-menu file speak of the handheld's memory card and power switch.
// Their PC wording is copied over the game's as the bytes are read from the
// disc (module loader, sceIoRead); nothing on the disc changes. The places are
// found once, by searching both files for the exact game texts, so a disc whose
// files differ keeps its own texts. HM_PSP_TEXT (any value) switches it off.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

// The two disc operations the search needs; the process uses the disc layer's.
struct PcTextDisc {
  int (*lookup)(std::string_view path, uint32_t* first_sector, uint32_t* size, bool* is_dir);  // 0 when found
  int64_t (*read)(uint32_t first_sector, uint32_t offset, void* dst, uint32_t len);            // bytes, or < 0
};

struct PcTextRow {
  const char* path;
  const char* game;  // ASCII; stored in the file as UTF-16 little-endian
  const char* pc;    // never longer than the game text
};
inline constexpr int kPcTextRowCount = 11;
extern const PcTextRow kPcTextRows[kPcTextRowCount];

// One replacement: the PC text's UTF-16 bytes padded with zeros to the game
// text's byte length, at this byte offset of the file.
struct PcTextPatch {
  uint32_t offset = 0;
  std::vector<uint8_t> bytes;
};
// By the file's first sector, patches in row order.
using PcTextTable = std::map<uint32_t, std::vector<PcTextPatch>>;

struct PcTextState {
  bool built = false;
  PcTextTable table;
};
extern PcTextState g_pctext;
extern PcTextDisc g_pctext_disc;

// Files larger than this are no game text file; they are not searched.
inline constexpr uint32_t kPcTextMaxFileBytes = 64u << 20;

// UTF-16 little-endian bytes of an ASCII text, without terminator.
std::vector<uint8_t> pctext_utf16(const char* text);
// The first even offset where `text` stands in `file` as a whole NUL-terminated
// string (a NUL code unit or the file's start before it); -1 when nowhere.
int64_t pctext_find(const uint8_t* file, size_t size, const std::vector<uint8_t>& text);
// Searches the disc for every row; returns the rows found and logs the count.
// With HM_PSP_TEXT present: no search, no line, -1.
int pctext_build(const PcTextDisc& disc, PcTextTable* table);
// Copies the parts of the file's patches that fall inside [position, position + count).
void pctext_apply(const PcTextTable& table, uint32_t first_sector, uint64_t position, uint8_t* buf, uint64_t count);
// Builds the table on first use from g_pctext_disc, then applies it.
void pctext_patch(uint32_t first_sector, uint64_t position, uint8_t* buf, uint64_t count);
