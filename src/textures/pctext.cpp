/*
 * Finds the game's system messages in two disc files and overlays PC wording on them as file bytes
 * are read. On its first call, pctext_patch builds the table through g_pctext_disc. pctext_build
 * reads each file named by kPcTextRows once, searches it for the row's game text as UTF-16, and
 * records a zero-padded replacement at that offset under the file's first sector. Every later read
 * then passes through pctext_apply, which copies whatever part of each replacement overlaps the
 * read window. A row whose text is not found produces no patch, so those bytes stay as they are on
 * the disc.
 */
#include "textures/pctext.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include "disc/disc.h"
#endif

namespace {

constexpr const char* kBoot = "PSP_GAME/SYSDIR/BOOT.BIN";
constexpr const char* kTitleMenu = "PSP_GAME/USRDIR/title_menu/title_menu_e.ehp";

// A file as the build read it: empty when it was missing, a folder, empty or unreadable.
struct PcTextFile {
  std::string path;
  uint32_t first_sector = 0;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> read_disc_file(const PcTextDisc& disc, const char* path, uint32_t* first_sector) {
  uint32_t size = 0;
  bool is_dir = false;
  // A nonzero lookup result (not found), a folder, an empty file or a file over
  // kPcTextMaxFileBytes all give an empty vector, which pctext_build treats as a file with nothing
  // to patch.
  if (disc.lookup(path, first_sector, &size, &is_dir) != 0 || is_dir || size == 0 || size > kPcTextMaxFileBytes)
    return {};
  std::vector<uint8_t> bytes(size);
  int64_t got = disc.read(*first_sector, 0, bytes.data(), size);
  // A short read keeps only the bytes received; a zero or negative count drops the file.
  if (got <= 0) return {};
  bytes.resize(size_t(std::min<int64_t>(got, size)));
  return bytes;
}

// Reads each path at most once per build. The returned reference stays valid only until a later
// call appends, since push_back may move the vector's elements.
const PcTextFile& file_for(const PcTextDisc& disc, const char* path, std::vector<PcTextFile>* files) {
  for (const PcTextFile& f : *files)
    if (f.path == path) return f;
  PcTextFile f;
  f.path = path;
  f.bytes = read_disc_file(disc, path, &f.first_sector);
  files->push_back(std::move(f));
  return files->back();
}

// A UTF-16 NUL code unit: two zero bytes.
bool zero_unit(const uint8_t* at) { return at[0] == 0 && at[1] == 0; }

}  // namespace

// Each row pairs a file with the exact game text and its PC wording. The %c and %s sequences are
// part of the text matched in the file, not format directives here. The first six rows live in the
// boot executable, the other five in the title-menu file.
const PcTextRow kPcTextRows[kPcTextRowCount] = {
    {kBoot, "Checking Memory Stick%c.\nPlease do not remove the Memory Stick%c or turn off power.",
     "Checking save data...\nPlease do not close the game."},
    {kBoot,
     "There is not enough free space on this Memory Stick%c.\nYou need at least %s of free space to save data from "
     "this game.\nContinue anyway?",
     "There is not enough free disk space.\nYou need more free space to save data from this game.\nContinue anyway?"},
    {kBoot,
     "There is not enough free space on this Memory Stick%c.\nYou need at least %s of free space to save data from "
     "this game.\nWould you like to delete a data file to free up additional space?",
     "There is not enough free disk space.\nYou need more free space to save data from this game.\nWould you like to "
     "delete a data file to free up additional space?"},
    {kBoot,
     "A Memory Stick%c has not been inserted. At least %s of free space is required to save data from this game.\n"
     "Do you wish to start the game anyway?",
     "The save data folder could not be accessed.\nDo you wish to start the game anyway?"},
    {kBoot, "Loading...\nDo not remove the Memory Stick%c or turn off the power.",
     "Loading...\nPlease do not close the game."},
    {kBoot, "A Memory Stick%c has not been inserted.", "Save data folder not found."},
    {kTitleMenu,
     "Previously saved data must be overwritten to create new game data on the Memory Stick%c.\nIs this OK?",
     "Previously saved data must be overwritten to create new game data.\nIs this OK?"},
    {kTitleMenu, "New game data will be created on the Memory Stick%c.\nIs this OK?",
     "New game data will be created.\nIs this OK?"},
    {kTitleMenu,
     "New game data will be created on the Memory Stick%c.\nAll currently saved game data will be deleted.\nIs this "
     "OK?",
     "New game data will be created.\nAll currently saved game data will be deleted.\nIs this OK?"},
    {kTitleMenu,
     "You may not be able to download data from the Zarnok! Website if the Memory Stick%c doesn't have enough free "
     "space.\n\n(START button: go to data deletion function)\n\nAlso, make sure not to remove the Memory Stick%c or "
     "turn off power when connected to the Zarnok! Website.\n\nConnect to the Zarnok! Website?",
     "You may not be able to download data from the Zarnok! Website if there isn't enough free disk space.\n\n(START "
     "button: go to data deletion function)\n\nAlso, make sure not to close the game while connected to the Zarnok! "
     "Website.\n\nConnect to the Zarnok! Website?"},
    {kTitleMenu, "Game data must exist on the Memory Stick%c\nin order to connect to the Zarnok! Website.",
     "Saved game data must exist\nin order to connect to the Zarnok! Website."},
};

PcTextState g_pctext;
#ifdef _WIN32
PcTextDisc g_pctext_disc = {disc_lookup, disc_read};
#else
// Without the disc layer both operations are null, so pctext_patch never builds and every read
// passes through unchanged.
PcTextDisc g_pctext_disc = {nullptr, nullptr};
#endif

// Each ASCII byte becomes a pair with a zero high byte: "AB" gives 41 00 42 00.
std::vector<uint8_t> pctext_utf16(const char* text) {
  std::vector<uint8_t> bytes;
  for (const char* p = text; *p; p++) {
    bytes.push_back(uint8_t(*p));
    bytes.push_back(0);
  }
  return bytes;
}

int64_t pctext_find(const uint8_t* file, size_t size, const std::vector<uint8_t>& text) {
  const size_t n = text.size();
  // A match needs the n text bytes plus a two-byte terminator after them.
  if (size < n + 2) return -1;
  // Only even offsets are tried, which keeps the search aligned to UTF-16 code units. A match also
  // needs a NUL unit right before it (or the file's start), so the same text inside a longer
  // string is rejected.
  for (size_t k = 0; k + n + 2 <= size; k += 2) {
    if (memcmp(file + k, text.data(), n) != 0 || !zero_unit(file + k + n)) continue;
    if (k == 0 || zero_unit(file + k - 2)) return int64_t(k);
  }
  return -1;
}

int pctext_build(const PcTextDisc& disc, PcTextTable* table) {
  if (getenv("HM_PSP_TEXT") != nullptr) return -1;
  std::vector<PcTextFile> files;
  int found = 0;
  for (const PcTextRow& row : kPcTextRows) {
    const PcTextFile& file = file_for(disc, row.path, &files);
    std::vector<uint8_t> game = pctext_utf16(row.game);
    std::vector<uint8_t> pc = pctext_utf16(row.pc);
    // A PC text longer than the game's would run over whatever follows the string, so such a row
    // is skipped.
    if (file.bytes.empty() || pc.size() > game.size()) continue;
    int64_t at = pctext_find(file.bytes.data(), file.bytes.size(), game);
    if (at < 0) continue;
    // Padding with zeros to the game text's length blanks the tail of the old string, so the PC
    // text ends at its first NUL.
    pc.resize(game.size(), 0);
    (*table)[file.first_sector].push_back({uint32_t(at), std::move(pc)});
    found++;
  }
  // The log line is written on every build, including when all rows were found.
  fprintf(stderr, "[texto] textos de PC: %d de %d trocas encontradas%s\n", found, kPcTextRowCount,
          found < kPcTextRowCount ? " (ISO diferente? os que faltam ficam com o original)" : "");
  return found;
}

void pctext_apply(const PcTextTable& table, uint32_t first_sector, uint64_t position, uint8_t* buf, uint64_t count) {
  auto it = table.find(first_sector);
  if (it == table.end() || count == 0) return;
  // read_end is saturated instead of wrapping when position + count overflows.
  const uint64_t read_end = count > UINT64_MAX - position ? UINT64_MAX : position + count;
  for (const PcTextPatch& p : it->second) {
    // The read covers [position, read_end) and the patch covers [offset, offset + size); only
    // their overlap is copied. Example: a 20-byte patch at 100 and a 50-byte read at 110 give
    // start 110 and end 120, so patch bytes 10..19 go to buf[0..9].
    const uint64_t start = std::max<uint64_t>(position, p.offset);
    const uint64_t end = std::min<uint64_t>(read_end, uint64_t(p.offset) + p.bytes.size());
    if (start < end) memcpy(buf + (start - position), p.bytes.data() + (start - p.offset), size_t(end - start));
  }
}

void pctext_patch(uint32_t first_sector, uint64_t position, uint8_t* buf, uint64_t count) {
  if (!g_pctext.built) {
    // built is set before searching, so a failed or empty build is not repeated on later reads.
    g_pctext.built = true;
    if (g_pctext_disc.lookup && g_pctext_disc.read) pctext_build(g_pctext_disc, &g_pctext.table);
  }
  pctext_apply(g_pctext.table, first_sector, position, buf, count);
}
