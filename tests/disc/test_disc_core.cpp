// Parsing cores of the disc layer: directory records, lookups, the index files,
// the store's read path and the installer's plan (both builds).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "disc/disc_index.h"
#include "disc/install_plan.h"
#include "disc/iso9660.h"
#include "disc_test_util.h"

namespace {

std::vector<std::string> names_of(const std::vector<DiscDirEntry>& list) {
  std::vector<std::string> out;
  for (const DiscDirEntry& e : list) out.push_back(e.name);
  return out;
}

RecordLayout self(uint32_t s, uint32_t len) { return {std::string(1, '\0'), s, len, true}; }
RecordLayout parent(uint32_t s, uint32_t len) { return {std::string(1, '\1'), s, len, true}; }

// A disc in memory: directory bytes placed at sectors.
struct MemDisc {
  std::vector<uint8_t> bytes;
  void put(uint32_t sector, const std::vector<uint8_t>& data) {
    size_t at = size_t(sector) * kSectorSize;
    if (bytes.size() < at + data.size()) bytes.resize(at + data.size(), 0);
    memcpy(bytes.data() + at, data.data(), data.size());
  }
  DiscByteReader reader() {
    return [this](uint32_t s, uint32_t off, void* dst, uint32_t len) -> int64_t {
      uint64_t p = uint64_t(s) * kSectorSize + off;
      if (p >= bytes.size()) return 0;
      size_t n = size_t(std::min<uint64_t>(len, bytes.size() - p));
      memcpy(dst, bytes.data() + p, n);
      return int64_t(n);
    };
  }
};

// Root at 20 with PSP_GAME (21) holding SYSDIR (22) with BOOT.BIN;1 and PARAM.SFO;1.
// FILE.BIN;1 is a file whose bytes are PSP_GAME's directory.
MemDisc small_disc() {
  MemDisc d;
  d.put(20, make_directory({self(20, 2048), parent(20, 2048), {"PSP_GAME", 21, 2048, true},
                            {"UMD_DATA.BIN;1", 30, 40, false}, {"FILE.BIN;1", 21, 2048, false}}));
  d.put(21, make_directory({self(21, 2048), parent(20, 2048), {"PARAM.SFO;1", 31, 100, false},
                            {"SYSDIR", 22, 2048, true}}));
  d.put(22, make_directory({self(22, 2048), parent(21, 2048), {"BOOT.BIN;1", 32, 5000, false}}));
  return d;
}

TEST(IsoDirectory, MalformedRecordsEndTheWalkInsideTheBuffer) {
  std::vector<uint8_t> good = make_directory({self(5, 4096), parent(4, 2048), {"A.BIN;1", 9, 1, false}});
  struct Case {
    const char* what;
    std::vector<uint8_t> dir;
    std::vector<std::string> names;
  };
  std::vector<Case> cases;
  {
    // Zero length byte mid-sector: the rest of that sector is padding.
    std::vector<uint8_t> d = make_directory({self(5, 4096), {"A.BIN;1", 9, 1, false}});
    d.resize(4096, 0);
    std::vector<uint8_t> b = make_record({"B.BIN;1", 10, 1, false});
    std::copy(b.begin(), b.end(), d.begin() + 2048);
    std::vector<uint8_t> hidden = make_record({"HIDDEN;1", 11, 1, false});
    std::copy(hidden.begin(), hidden.end(), d.begin() + 200);  // after a zero byte at ~82
    cases.push_back({"zero mid-sector", d, {".", "A.BIN", "B.BIN"}});
  }
  {
    std::vector<uint8_t> d = make_directory({self(5, 2048), {"A.BIN;1", 9, 1, false, 33}, {"B;1", 1, 1, false}});
    cases.push_back({"length 33", d, {"."}});
  }
  {
    // A record of the bare fixed part has no identifier byte: not a record.
    std::vector<uint8_t> d = make_directory({self(5, 2048), {"X", 9, 1, false, 33, 0}, {"B;1", 1, 1, false}});
    cases.push_back({"length 33 without identifier", d, {"."}});
  }
  {
    std::vector<uint8_t> d = make_directory({self(5, 2048), {"A.BIN;1", 9, 1, false}});
    std::vector<uint8_t> cut(d.begin(), d.begin() + 34 + 39);  // second record runs past the end
    cases.push_back({"record overruns", cut, {"."}});
  }
  {
    std::vector<uint8_t> d = make_directory({self(5, 2048), {"A.BIN;1", 9, 1, false, 255, 240}});
    cases.push_back({"identifier overruns its record", d, {"."}});
  }
  {
    std::vector<uint8_t> d = make_directory({self(5, 2048), {"A.BIN;1", 9, 1, false, -1, 250}});
    d.resize(34 + 60);
    cases.push_back({"identifier overruns the directory", d, {"."}});
  }
  cases.push_back({"well formed", good, {".", "..", "A.BIN"}});
  cases.push_back({"empty", {}, {}});
  for (const Case& c : cases) {
    // A copy of exactly the directory's size, so ASan sees any read past it.
    std::vector<uint8_t> exact(c.dir);
    EXPECT_EQ(names_of(iso_parse_directory(exact.data(), exact.size())), c.names) << c.what;
    IsoRecord rec;
    EXPECT_FALSE(iso_find_in_directory(exact.data(), exact.size(), "HIDDEN", &rec)) << c.what;
  }
}

TEST(IsoDirectory, ListingKeepsDiscOrderAndParentPosition) {
  std::vector<uint8_t> d = make_directory({self(21, 2048), parent(20, 4096), {"Z.BIN;1", 40, 7, false},
                                           {"A", 41, 2048, true}});
  std::vector<DiscDirEntry> list = iso_parse_directory(d.data(), d.size());
  ASSERT_EQ(names_of(list), (std::vector<std::string>{".", "..", "Z.BIN", "A"}));
  EXPECT_EQ(list[0].first_sector, 21u);
  EXPECT_EQ(list[1].first_sector, 20u);  // ".." carries the parent's position
  EXPECT_EQ(list[1].size, 4096u);
  EXPECT_TRUE(list[3].is_dir);
  EXPECT_EQ(list[2].size, 7u);
}

TEST(IsoLookup, PathsSeparatorsCaseAndVersions) {
  MemDisc disc = small_disc();
  IsoRoot root{20, 2048};
  struct Case {
    const char* path;
    int result;
    uint32_t sector;
    bool is_dir;
  } cases[] = {
      {"", 0, 20, true},
      {"/", 0, 20, true},
      {"\\", 0, 20, true},
      {"PSP_GAME/SYSDIR/BOOT.BIN", 0, 32, false},
      {"PSP_GAME//SYSDIR\\BOOT.BIN", 0, 32, false},
      {"psp_game/sysdir/boot.bin", 0, 32, false},
      {"/PSP_GAME/SYSDIR/", 0, 22, true},
      {"PSP_GAME/PARAM.SFO/X", -1, 0, false},
      {"FILE.BIN", 0, 21, false},
      {"FILE.BIN/PARAM.SFO", -1, 0, false},  // a file is not looked into, whatever its bytes
      {"\1", -1, 0, false},                  // the parent record is no name
      {"PSP_GAME/\1", -1, 0, false},
      {"PSP_GAME/BOOT.BIN;1", -1, 0, false},  // the component must equal the stem
      {"PSP_GAME/NOPE", -1, 0, false},
      {"PSP_GAME/SYSDIR/BOOT", -1, 0, false},
  };
  for (const Case& c : cases) {
    uint32_t s = 0, size = 0;
    bool dir = false;
    ASSERT_EQ(iso_lookup_with(disc.reader(), root, c.path, &s, &size, &dir), c.result) << c.path;
    if (c.result == 0) {
      EXPECT_EQ(s, c.sector) << c.path;
      EXPECT_EQ(dir, c.is_dir) << c.path;
    }
  }
}

TEST(IsoLookup, EmptyAndOversizedDirectoriesAreNotRead) {
  MemDisc disc;
  disc.put(20, make_directory({self(20, 2048), {"EMPTY", 21, 0, true}, {"HUGE", 22, 0xFFFFF000u, true}}));
  int reads = 0;
  DiscByteReader counting = [&](uint32_t s, uint32_t o, void* dst, uint32_t len) {
    reads++;
    EXPECT_LE(len, kMaxDirectoryBytes);
    return disc.reader()(s, o, dst, len);
  };
  uint32_t s, size;
  bool dir;
  EXPECT_EQ(iso_lookup_with(counting, {20, 2048}, "EMPTY/X", &s, &size, &dir), -1);
  EXPECT_EQ(iso_lookup_with(counting, {20, 2048}, "HUGE/X", &s, &size, &dir), -1);
  EXPECT_TRUE(iso_list_with(counting, 22, 0xFFFFF000u).empty());
  EXPECT_EQ(reads, 2);  // only the root, once per lookup
}

TEST(IsoPaths, RawSectorPaths) {
  uint32_t s = 0, size = 0;
  EXPECT_TRUE(parse_lbn_path("disc0:/sce_lbn0x5ff0_size0x1000", &s, &size));
  EXPECT_EQ(s, 0x5FF0u);
  EXPECT_EQ(size, 0x1000u);
  EXPECT_TRUE(parse_lbn_path("sce_lbn0xAbC_size0x10z", &s, &size));
  EXPECT_EQ(s, 0xABCu);
  EXPECT_EQ(size, 0x10u);
  EXPECT_FALSE(parse_lbn_path("disc0:/sce_lbn0x5ff0", &s, &size));
  EXPECT_FALSE(parse_lbn_path("PSP_GAME/SYSDIR/BOOT.BIN", &s, &size));
}

TEST(IsoImageCopy, SizeLimitsAndChunks) {
  EXPECT_TRUE(iso_copy_allowed(4ull << 30));
  EXPECT_FALSE(iso_copy_allowed((4ull << 30) + 1));
  EXPECT_FALSE(iso_copy_allowed(0));
  EXPECT_EQ(iso_chunk_count(1), 1u);
  EXPECT_EQ(iso_chunk_count(kImageChunkBytes), 1u);
  EXPECT_EQ(iso_chunk_count(kImageChunkBytes + 1), 2u);
  size_t a, b;
  iso_chunk_span(kImageChunkBytes - 1, 2, &a, &b);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 1u);
  // A read ending on a chunk's last byte waits for that chunk only (the image's
  // last chunk has no next one).
  iso_chunk_span(kImageChunkBytes, kImageChunkBytes, &a, &b);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 1u);
}

// A read is served from the memory copy only when every chunk it touches is
// loaded: one spanning a loaded and a not yet loaded chunk waits for the file.
TEST(IsoImageCopy, ReadsNeedEveryChunkTheyTouchLoaded) {
  constexpr uint64_t K = kImageChunkBytes;
  struct Case {
    uint64_t pos, len;
    bool loaded;
  } cases[] = {
      {0, K, true},               // chunk 0 alone
      {K - 1000, 2000, false},    // chunks 0 and 1, 1 not loaded
      {K, 10, false},             // chunk 1 alone
      {2 * K - 10, 20, false},    // chunks 1 and 2
      {2 * K, K, true},           // chunk 2 alone
      {3 * K - 1, 2, false},      // chunks 2 and 3, 3 not loaded
      {K - 1000, 2 * K, false},   // 0 to 2, 1 not loaded in the middle
      {2 * K + 5, K - 5, true},   // the end of chunk 2
  };
  std::atomic<uint8_t> ready[4];
  const uint8_t marks[4] = {1, 0, 1, 0};
  for (int i = 0; i < 4; i++) ready[i].store(marks[i]);
  for (const Case& c : cases)
    EXPECT_EQ(iso_span_loaded(ready, c.pos, c.len), c.loaded) << c.pos << " + " << c.len;
}

// --- index files ---

DiscIndex parse_ok(const std::string& text) {
  DiscIndex index;
  EXPECT_EQ(parse_disc_index(text, &index), IndexParse::ok) << text;
  return index;
}

TEST(DiscIndexText, LinesPathsAndRoot) {
  DiscIndex index = parse_ok(
      "#hallowmere-disco 1 extra text\r\n"
      "#setores 100\n"
      "# a comment\n"
      "D 12345 2048 \n"
      "D 20 2048 PSP_GAME\n"
      "F 30000 100 PSP_GAME/USRDIR/A B.BIN\n"
      "garbage line\n"
      "\n"
      "F  40   7 PSP_GAME/X.BIN\r\n");
  EXPECT_EQ(index.sector_total, 100u);
  uint32_t s = 0;
  auto found = index.paths.find(discfs_normalise("psp_game\\usrdir\\a b.bin"));
  ASSERT_NE(found, index.paths.end());
  EXPECT_EQ(found->second.first_sector, 30000u);
  EXPECT_EQ(found->second.path, "PSP_GAME/USRDIR/A B.BIN");
  ASSERT_TRUE(index.paths.count(""));
  EXPECT_EQ(index.paths[""].first_sector, 12345u);
  EXPECT_TRUE(index.paths[""].is_dir);
  EXPECT_EQ(index.paths["psp_game/x.bin"].size, 7u);  // blanks before numbers, CR removed
  (void)s;
  EXPECT_EQ(discfs_normalise("//A\\b//C/"), "a/b/c");
}

// Numbers too big for their field stop at its limit instead of wrapping round.
TEST(DiscIndexText, OversizedNumbersSaturate) {
  DiscIndex index = parse_ok(
      "#hallowmere-disco 1\n#setores 99999999999999999999999\nD 1 2048 \n"
      "F 99999999999999999999 5 BIG.BIN\nF 4294967296 5 WRAP.BIN\n");
  EXPECT_EQ(index.sector_total, 1ull << 32);
  EXPECT_EQ(index.paths.at("big.bin").first_sector, UINT32_MAX);
  EXPECT_EQ(index.paths.at("wrap.bin").first_sector, UINT32_MAX);
}

TEST(DiscIndexText, RefusedIndexes) {
  struct Case {
    const char* text;
    IndexParse result;
  } cases[] = {
      {"#hallowmere-disco 2\nD 1 2048 \n", IndexParse::bad_magic},
      {"", IndexParse::bad_magic},
      {"#hallowmere-disco 1\nF 1 10 A.BIN\n", IndexParse::no_root},
      {"#hallowmere-disco 1\n", IndexParse::no_root},
      {"#hallowmere-disco 1\nD 1 2048 \nF 5 10 ../evil.bin\n", IndexParse::unsafe_path},
      {"#hallowmere-disco 1\nD 1 2048 \nF 5 10 PSP_GAME\\..\\..\\evil.bin\n", IndexParse::unsafe_path},
      {"#hallowmere-disco 1\nD 1 2048 \nF 5 10 C:/Windows/evil.bin\n", IndexParse::unsafe_path},
      {"#hallowmere-disco 1\nD 1 2048 \nF 5 10 C:evil.bin\n", IndexParse::unsafe_path},
      {"#hallowmere-disco 1\nD 1 2048 \nF 5 10 \n", IndexParse::unsafe_path},
      {"#hallowmere-disco 1\nD 1 2048 \nF 5 10 //\n", IndexParse::unsafe_path},
      {"#hallowmere-disco 1\nD 1 2048 \nF 5 10 ./.\n", IndexParse::unsafe_path},
  };
  for (const Case& c : cases) {
    DiscIndex index;
    EXPECT_EQ(parse_disc_index(c.text, &index), c.result) << c.text;
  }
  // A leading separator is only an empty component: the path stays below the folder.
  DiscIndex index = parse_ok("#hallowmere-disco 1\nD 1 2048 \nF 5 10 /PSP_GAME/A.BIN\n");
  EXPECT_EQ(index.extents.size(), 1u);
}

// The reason a folder did not open: the file it names, and whether the folder
// still had an index (start-up then refuses it instead of opening the launcher).
TEST(FolderFaults, EachNamesItsFileAndTellsWhetherAnIndexWasThere) {
  struct Case {
    FolderFault fault;
    const char* file;  // what the reason begins with
    bool has_index;
  } cases[] = {
      {FolderFault::none, "", false},
      {FolderFault::folder_path, "o nome da pasta", false},
      {FolderFault::index_missing, "_disco.tsv ", false},
      {FolderFault::index_unreadable, "_disco.tsv ", true},
      {FolderFault::index_too_big, "_disco.tsv ", true},
      {FolderFault::index_bad_magic, "_disco.tsv ", true},
      {FolderFault::index_no_root, "_disco.tsv ", true},
      {FolderFault::unsafe_path, "_disco.tsv ", true},
      {FolderFault::sectors_unreadable, "_setores.bin ", true},
      {FolderFault::sectors_too_big, "_setores.bin ", true},
      {FolderFault::sectors_cut, "_setores.bin ", true},
  };
  std::set<std::string> texts;
  for (const Case& c : cases) {
    std::string text = folder_fault_text(c.fault);
    EXPECT_EQ(text.rfind(c.file, 0), 0u) << text;
    EXPECT_EQ(folder_fault_has_index(c.fault), c.has_index) << text;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(cases)) << "every fault has a reason of its own";
  const struct {
    IndexParse parse;
    FolderFault fault;
  } parses[] = {{IndexParse::ok, FolderFault::none},
                {IndexParse::bad_magic, FolderFault::index_bad_magic},
                {IndexParse::unsafe_path, FolderFault::unsafe_path},
                {IndexParse::no_root, FolderFault::index_no_root}};
  for (const auto& p : parses) EXPECT_EQ(index_parse_fault(p.parse), p.fault) << folder_fault_text(p.fault);
}

TEST(DiscIndexText, ExtentsFirstLineWinsAndEmptyFilesOwnNothing) {
  DiscIndex index = parse_ok(
      "#hallowmere-disco 1\nD 1 2048 \n"
      "F 60 0 A_EMPTY.BIN\n"
      "F 60 5000 DATA.BIN\n"
      "F 60 100 ALIAS.BIN\n"
      "F 10 4294967295 HUGE.BIN\n");
  ASSERT_EQ(index.extents.size(), 2u);
  EXPECT_EQ(index.extents[0].first_sector, 10u);
  EXPECT_EQ(index.extents[0].sector_count, 2097152u);  // computed without 32-bit overflow
  EXPECT_EQ(index.extents[1].path, "DATA.BIN");
  EXPECT_EQ(index.extents[1].sector_count, 3u);
  EXPECT_EQ(index.paths.size(), 5u);
}

TEST(DiscIndexText, DirectoryListings) {
  DiscIndex index = parse_ok(
      "#hallowmere-disco 1\n#setores 9\nD 20 2048 \n"
      "D 21 4096 PSP_GAME\n"
      "F 30 10 PSP_GAME/A.BIN\n"
      "F 31 10 PSP_GAME/_X.BIN\n"
      "D 22 2048 PSP_GAME/Empty\n"
      "F 32 1 UMD_DATA.BIN\n"
      "D 21 2048 Zlias\n");  // a second directory at PSP_GAME's sector: the first in key order is "."
  const std::vector<DiscDirEntry>& game = index.dirs[21];
  ASSERT_EQ(names_of(game), (std::vector<std::string>{".", "..", "_X.BIN", "A.BIN", "Empty"}));
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(game[i].first_sector, 21u);  // both carry the directory's own position
    EXPECT_EQ(game[i].size, 4096u);
    EXPECT_TRUE(game[i].is_dir);
  }
  EXPECT_EQ(names_of(index.dirs[20]), (std::vector<std::string>{".", "..", "PSP_GAME", "UMD_DATA.BIN", "Zlias"}));
  EXPECT_EQ(index.dirs.count(22), 0u);  // an empty directory lists nothing at all
}

std::vector<uint8_t> stored_file(uint32_t runs_claimed, std::vector<std::pair<uint32_t, uint32_t>> runs,
                                 size_t data_bytes) {
  std::vector<uint8_t> b = {'H', 'M', 'S', 'E'};
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
  };
  put(runs_claimed);
  for (auto [s, n] : runs) {
    put(s);
    put(n);
  }
  for (size_t i = 0; i < data_bytes; i++) b.push_back(uint8_t(i * 13 + 1));
  return b;
}

TEST(StoredSectors, HeaderRunsAndTruncation) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    StoredParse result;
  } cases[] = {
      {"good", stored_file(2, {{5, 1}, {9, 2}}, 3 * 2048), StoredParse::ok},
      {"extra bytes after the data", stored_file(1, {{5, 1}}, 2048 + 7), StoredParse::ok},
      {"wrong magic", {'H', 'M', 'S', 'X', 0, 0, 0, 0}, StoredParse::ignored},
      {"short header", {'H', 'M', 'S'}, StoredParse::ignored},
      {"fewer run pairs", stored_file(3, {{5, 1}, {9, 2}}, 0), StoredParse::truncated},
      {"fewer sector bytes", stored_file(2, {{5, 1}, {9, 2}}, 3 * 2048 - 1), StoredParse::truncated},
      {"absurd run count", stored_file(0xFFFFFFFFu, {}, 0), StoredParse::truncated},
      {"absurd sector count", stored_file(2, {{5, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}}, 0), StoredParse::truncated},
  };
  for (const Case& c : cases) {
    DiscIndex index;
    EXPECT_EQ(parse_stored_sectors(c.bytes.data(), c.bytes.size(), &index), c.result) << c.what;
  }
  // Run counts at the cap and one over, every run empty so the file holds them all.
  for (uint64_t runs : {kMaxStoredRuns, kMaxStoredRuns + 1}) {
    std::vector<uint8_t> many = stored_file(uint32_t(runs), {}, 0);
    many.resize(size_t(8 + 8 * runs), 0);
    DiscIndex index;
    EXPECT_EQ(parse_stored_sectors(many.data(), many.size(), &index),
              runs == kMaxStoredRuns ? StoredParse::ok : StoredParse::truncated) << runs;
  }
  {
    // More sectors than a disc holds end the parse at the run: the length told
    // (room for all of them) is never trusted, and nothing past the header is read.
    std::vector<uint8_t> header = stored_file(1, {{0, uint32_t(kMaxDiscSectors + 1)}}, 0);
    DiscIndex index;
    EXPECT_EQ(parse_stored_sectors(header.data(), size_t(16 + (kMaxDiscSectors + 1) * kSectorSize), &index),
              StoredParse::truncated);
  }
  DiscIndex index;
  std::vector<uint8_t> good = stored_file(2, {{5, 1}, {9, 2}}, 3 * 2048);
  ASSERT_EQ(parse_stored_sectors(good.data(), good.size(), &index), StoredParse::ok);
  ASSERT_EQ(index.runs.size(), 2u);
  EXPECT_EQ(index.runs[1].offset, 2048u);
  EXPECT_EQ(index.stored.size(), 3u * 2048);
}

// --- the store's read path ---

struct FakeFolder {
  DiscIndex index;
  std::map<std::string, std::vector<uint8_t>> files;  // by index path
  int64_t read(size_t extent, uint64_t off, uint8_t* dst, size_t len) {
    auto it = files.find(index.extents[extent].path);
    if (it == files.end()) return -1;
    if (off >= it->second.size()) return 0;
    size_t n = std::min<size_t>(len, it->second.size() - size_t(off));
    memcpy(dst, it->second.data() + off, n);
    return int64_t(n);
  }
  std::vector<uint8_t> get(uint32_t sector, uint32_t offset, uint32_t len, int64_t* result,
                           ShortFile short_file = ShortFile::zero_fill) {
    std::vector<uint8_t> out(len, 0xEE);
    *result = store_read(
        index, sector, offset, out.data(), len,
        [this](size_t e, uint64_t o, uint8_t* d, size_t l) { return read(e, o, d, l); }, short_file);
    return out;
  }
};

std::vector<uint8_t> filled(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(seed + i * 7) | 1;
  return v;
}

TEST(StoreRead, StitchesFilesZeroTailsGapsAndStoredRuns) {
  FakeFolder f;
  f.index = parse_ok("#hallowmere-disco 1\n#setores 20\nD 1 2048 \nF 4 3000 A.BIN\nF 8 2048 B.BIN\n");
  std::vector<uint8_t> stored = stored_file(1, {{6, 1}}, 2048);
  ASSERT_EQ(parse_stored_sectors(stored.data(), stored.size(), &f.index), StoredParse::ok);
  f.files["A.BIN"] = filled(3000, 1);
  f.files["B.BIN"] = filled(2048, 2);
  int64_t r;
  // From inside A (sector 4, byte 1000) through sector 8 and one byte of sector 9.
  uint32_t len = 3000 - 1000 + (2048 * 2 - 3000) + 2048 * 2 + 2048 + 1;
  std::vector<uint8_t> out = f.get(4, 1000, len, &r);
  ASSERT_EQ(r, int64_t(len));
  std::vector<uint8_t> want;
  want.insert(want.end(), f.files["A.BIN"].begin() + 1000, f.files["A.BIN"].end());
  want.resize(want.size() + (4096 - 3000), 0);                               // A's last sector tail
  want.insert(want.end(), stored.begin() + 16, stored.begin() + 16 + 2048);  // stored sector 6
  want.resize(want.size() + 2048, 0);                                        // zero gap sector 7
  want.insert(want.end(), f.files["B.BIN"].begin(), f.files["B.BIN"].end());
  want.push_back(0);  // sector 9: gap up to the total
  EXPECT_EQ(out, want);
}

TEST(StoreRead, TotalClampsAndUnknownTotal) {
  int64_t r;
  {
    // A file the index lists past the disc's end: the read stops at the end, and
    // the file is asked for no byte beyond it. Checked first, with ASSERT: were
    // the read not shortened, the gap case below would never end.
    FakeFolder past;
    past.index = parse_ok("#hallowmere-disco 1\n#setores 10\nD 1 2048 \nF 9 4096 TAIL.BIN\n");
    past.files["TAIL.BIN"] = filled(4096, 5);
    std::vector<uint8_t> out = past.get(9, 2000, 100, &r);
    ASSERT_EQ(r, 48) << "file past the disc's end: shortened at the end";
    std::vector<uint8_t> want(past.files["TAIL.BIN"].begin() + 2000, past.files["TAIL.BIN"].begin() + 2048);
    want.resize(100, 0xEE);  // the caller's bytes past the end stay untouched
    ASSERT_EQ(out, want) << "file past the disc's end";
  }
  FakeFolder f;
  f.index = parse_ok("#hallowmere-disco 1\n#setores 10\nD 1 2048 \n");
  f.get(10, 0, 16, &r);
  EXPECT_EQ(r, 0);
  f.get(12, 0, 16, &r);
  EXPECT_EQ(r, 0);
  f.get(9, 2000, 100, &r);
  EXPECT_EQ(r, 48);  // shortened at the end of the disc
  FakeFolder open;
  open.index = parse_ok("#hallowmere-disco 1\nD 1 2048 \n");
  EXPECT_EQ(open.index.sector_total, 0u);
  std::vector<uint8_t> out = open.get(4000000, 100, 5000, &r);
  EXPECT_EQ(r, 5000);  // no total: nothing is clamped, gaps read as zeros
  EXPECT_EQ(out, std::vector<uint8_t>(5000, 0));
}

TEST(StoreRead, MissingInstalledFileFailsTheRead) {
  FakeFolder f;
  f.index = parse_ok("#hallowmere-disco 1\n#setores 10\nD 1 2048 \nF 4 100 GONE.BIN\n");
  int64_t r;
  f.get(3, 0, 4096, &r);
  EXPECT_EQ(r, -1);
  f.get(3, 0, 2048, &r);
  EXPECT_EQ(r, 2048);
}

// An installed file cut below its index entry: the missing bytes read as zeros,
// unless the caller asked for every byte of the file itself.
TEST(StoreRead, InstalledFileShorterThanItsEntry) {
  FakeFolder f;
  f.index = parse_ok("#hallowmere-disco 1\n#setores 10\nD 1 2048 \nF 4 3000 CUT.BIN\n");
  std::vector<uint8_t> whole = filled(3000, 4);
  f.files["CUT.BIN"] = std::vector<uint8_t>(whole.begin(), whole.begin() + 1500);
  struct Case {
    const char* name;
    uint32_t offset, len;
    ShortFile rule;
    int64_t result;
  } cases[] = {
      {"zeros for the missing half", 1000, 2000, ShortFile::zero_fill, 2000},
      {"every byte asked: fails", 1000, 2000, ShortFile::fail, -1},
      {"one byte missing: fails", 0, 1501, ShortFile::fail, -1},
      {"only bytes the file holds", 0, 1500, ShortFile::fail, 1500},
      {"past the file's end: not asked of the file", 3000, 100, ShortFile::fail, 100},
  };
  for (const Case& c : cases) {
    int64_t r;
    std::vector<uint8_t> out = f.get(4, c.offset, c.len, &r, c.rule);
    EXPECT_EQ(r, c.result) << c.name;
    if (r < 0) continue;
    std::vector<uint8_t> want(c.len, 0);
    for (uint32_t i = 0; i < c.len && c.offset + i < 1500; i++) want[i] = whole[c.offset + i];
    EXPECT_EQ(out, want) << c.name;
  }
}

TEST(StoreRead, EmptyFileAndOverlappingExtentsDoNotHideFileBytes) {
  FakeFolder f;
  // An empty file listed first at DATA's sector; INNER starts inside DATA's range.
  f.index = parse_ok(
      "#hallowmere-disco 1\n#setores 80\nD 1 2048 \n"
      "F 60 0 A_EMPTY.BIN\nF 60 10540 DATA.BIN\nF 62 4096 INNER.BIN\n");
  std::vector<uint8_t> data = filled(10540, 3);
  f.files["DATA.BIN"] = data;
  f.files["INNER.BIN"] = std::vector<uint8_t>(data.begin() + 4096, data.begin() + 8192);
  int64_t r;
  std::vector<uint8_t> out = f.get(60, 0, 10540, &r);
  ASSERT_EQ(r, 10540);
  EXPECT_EQ(out, data);
  out = f.get(64, 100, 2000, &r);  // past INNER's end, still inside DATA
  EXPECT_EQ(out, std::vector<uint8_t>(data.begin() + 8292, data.begin() + 10292));
  EXPECT_EQ(find_extent(f.index, 65), 0);
  EXPECT_EQ(find_extent(f.index, 66), -1);
}

// Extents holding sectors past their data: of those holding a sector, the one with
// bytes there wins, the last starting one first.
TEST(StoreRead, FindExtentPrefersFileBytesThenTheLastStart) {
  DiscIndex index;
  index.extents = {{10, 4, 3 * 2048, "WIDE"}, {11, 3, 2048, "LAST"}};  // bytes in 10..12 and in 11
  index.reach = {0, 0};
  const long want[] = {-1, 0, 1, 0, 1, -1};  // sectors 9..14; 13 has no bytes in either
  for (uint64_t s = 9; s <= 14; s++) EXPECT_EQ(find_extent(index, s), want[s - 9]) << s;
}

TEST(StoreHandles, ReuseThenEmptyThenLeastRecentlyUsed) {
  std::array<HandleSlotState, kHandleSlots> slots{};
  bool reuse = true;
  EXPECT_EQ(pick_handle_slot(slots, 3, &reuse), 0u);
  EXPECT_FALSE(reuse);
  for (size_t i = 0; i < kHandleSlots; i++) slots[i] = {int64_t(i + 10), true, 100 - i};
  EXPECT_EQ(pick_handle_slot(slots, 12, &reuse), 2u);
  EXPECT_TRUE(reuse);
  EXPECT_EQ(pick_handle_slot(slots, 99, &reuse), 7u);  // smallest stamp
  EXPECT_FALSE(reuse);
  slots[3].stamp = slots[7].stamp;
  EXPECT_EQ(pick_handle_slot(slots, 99, &reuse), 3u);  // first of a tie
  slots[5].open = false;
  EXPECT_EQ(pick_handle_slot(slots, 99, &reuse), 5u);
}

TEST(StoreCopyPlan, AlignedOffsetsAndLimits) {
  std::vector<DiscExtent> ex = {{1, 1, 1, "a"}, {2, 2, 4096, "b"}, {4, 1, 4097, "c"}};
  uint64_t total = 0;
  EXPECT_EQ(plan_store_copy(ex, &total), (std::vector<uint64_t>{0, 4096, 8192}));
  EXPECT_EQ(total, 16384u);
  EXPECT_TRUE(store_copy_allowed(3ull << 30, (3ull << 30) + (3ull << 29)));
  EXPECT_FALSE(store_copy_allowed(3ull << 30, (3ull << 30) + (3ull << 29) - 1));
  EXPECT_FALSE(store_copy_allowed((3ull << 30) + 1, 1ull << 40));
  EXPECT_FALSE(store_copy_allowed(0, 1ull << 40));
}

// --- the installer's plan ---

TEST(InstallWalk, DepthLimitUnsafeNamesAndEndlessTrees) {
  // A chain of directories, each holding the next and one file.
  DiscLister chain = [](uint32_t sector, uint32_t) {
    return std::vector<DiscDirEntry>{{".", true, 2048, sector},
                                     {"..", true, 2048, sector},
                                     {"D", true, 2048, sector + 1},
                                     {"F.BIN", false, 1, 1000 + sector}};
  };
  std::vector<IsoWalkEntry> walk;
  WalkBudget budget;
  EXPECT_TRUE(iso_walk_tree_with(chain, "", 0, 2048, walk, 0, &budget));
  ASSERT_EQ(walk.size(), 66u);  // 33 directory levels listed, each with D and F.BIN
  size_t deepest = 0;
  for (const IsoWalkEntry& w : walk) deepest = std::max<size_t>(deepest, std::count(w.path.begin(), w.path.end(), '/'));
  EXPECT_EQ(deepest, 32u);
  EXPECT_EQ(walk[0].path, "D");
  EXPECT_EQ(walk[1].path, "D/D");  // pre-order: a directory right before its contents

  DiscLister loop = [](uint32_t sector, uint32_t) {
    return std::vector<DiscDirEntry>{{"A", true, 2048, sector}, {"B", true, 2048, sector}};
  };
  walk.clear();
  budget = WalkBudget{};
  EXPECT_FALSE(iso_walk_tree_with(loop, "", 0, 2048, walk, 0, &budget));
  EXPECT_LE(walk.size(), kMaxWalkEntries);
  EXPECT_GT(walk.size(), 1000u);
  // Few entries but huge directories listed again and again: the byte budget ends it.
  DiscLister big_loop = [](uint32_t sector, uint32_t) {
    return std::vector<DiscDirEntry>{{"A", true, kMaxDirectoryBytes, sector}, {"B", true, kMaxDirectoryBytes, sector}};
  };
  walk.clear();
  budget = WalkBudget{};
  EXPECT_FALSE(iso_walk_tree_with(big_loop, "", 0, kMaxDirectoryBytes, walk, 0, &budget));
  EXPECT_LE(walk.size(), size_t(2 * kMaxWalkDirectoryBytes / kMaxDirectoryBytes));

  DiscLister odd = [](uint32_t, uint32_t) {
    return std::vector<DiscDirEntry>{{"OK.BIN", false, 1, 5}, {"A/B", false, 1, 6}, {"..", false, 1, 7},
                                     {"C:X", false, 1, 8}, {"", false, 1, 9}, {"AUX", false, 1, 10},
                                     {"TRAIL.", false, 1, 11}, {"A\\B", false, 1, 12}, {"A<B", false, 1, 13},
                                     {"A>B", false, 1, 14}, {"A\"B", false, 1, 15}, {"A|B", false, 1, 16},
                                     {"A?B", false, 1, 17}, {"A*B", false, 1, 18}};
  };
  walk.clear();
  budget = WalkBudget{};
  EXPECT_TRUE(iso_walk_tree_with(odd, "", 0, 2048, walk, 0, &budget));
  std::vector<bool> unsafe;
  for (const IsoWalkEntry& w : walk) unsafe.push_back(w.unsafe_name);
  // A ".." recorded as a name is passed over like the parent entry.
  // AUX and TRAIL. are installed as the disc names them (through "\\?\" paths); a
  // backslash would make a folder of its own; < > " | ? * no Windows file name holds.
  EXPECT_EQ(unsafe, (std::vector<bool>{false, true, true, true, false, false, true, true, true, true, true, true,
                                       true}));

  // The entry budget: as many entries as it allows make a whole walk; one more ends it.
  DiscLister three = [](uint32_t, uint32_t) {
    return std::vector<DiscDirEntry>{{"A", false, 1, 5}, {"B", false, 1, 6}, {"C", false, 1, 7}};
  };
  for (size_t allowed : {size_t(3), size_t(2)}) {
    walk.clear();
    budget = WalkBudget{};
    budget.entries = allowed;
    EXPECT_EQ(iso_walk_tree_with(three, "", 0, 2048, walk, 0, &budget), allowed == 3) << allowed;
    EXPECT_EQ(walk.size(), allowed);
  }
}

TEST(InstallWalk, PathBytesAndOversizedDirectoriesEndTheWalk) {
  // One 4 MiB directory of 2000 long names, each the directory itself: paths grow
  // with every level, so their bytes run out long before the entries do.
  DiscLister deep_long = [](uint32_t sector, uint32_t) {
    std::vector<DiscDirEntry> list;
    for (int i = 0; i < 2000; i++)
      list.push_back({std::string(200, 'N') + std::to_string(i), true, kMaxDirectoryBytes, sector});
    return list;
  };
  std::vector<IsoWalkEntry> walk;
  WalkBudget budget;
  EXPECT_FALSE(iso_walk_tree_with(deep_long, "", 0, kMaxDirectoryBytes, walk, 0, &budget));
  uint64_t kept = 0;
  for (const IsoWalkEntry& w : walk) kept += w.path.size();
  EXPECT_LE(kept, kMaxWalkPathBytes);
  EXPECT_GT(kept, kMaxWalkPathBytes / 2);

  // A directory longer than a directory may be is damage, not an empty folder.
  DiscLister with_big = [](uint32_t sector, uint32_t) {
    if (sector != 0) return std::vector<DiscDirEntry>{{"INNER.BIN", false, 1, 900}};
    return std::vector<DiscDirEntry>{{"F.BIN", false, 1, 800}, {"BIG", true, kMaxDirectoryBytes + 1, 50}};
  };
  walk.clear();
  budget = WalkBudget{};
  EXPECT_FALSE(iso_walk_tree_with(with_big, "", 0, 2048, walk, 0, &budget));
  walk.clear();
  budget = WalkBudget{};
  EXPECT_FALSE(iso_walk_tree_with(with_big, "", 0, kMaxDirectoryBytes + 1, walk, 0, &budget));
  EXPECT_TRUE(walk.empty());
}

TEST(InstallWalk, PlanOwnsSectorsOncePerFirstSector) {
  std::vector<IsoWalkEntry> walk = {
      {"PSP_GAME", 20, 2048, true},
      {"PSP_GAME/A_EMPTY.BIN", 60, 0, false},
      {"PSP_GAME/DATA.BIN", 60, 5000, false},
      {"PSP_GAME/ALIAS.BIN", 60, 100, false},
      {"PSP_GAME/INNER.BIN", 61, 2048, false},
      {"UMD_DATA.BIN", 40, 30, false},
      {"ZERO.BIN", 40, 0, false},
  };
  InstallPlan plan = plan_install(walk);
  EXPECT_EQ(plan.actions, (std::vector<InstallAction>{InstallAction::make_dir, InstallAction::create_empty,
                                                      InstallAction::copy, InstallAction::skip,
                                                      InstallAction::copy, InstallAction::copy,
                                                      InstallAction::create_empty}));
  EXPECT_EQ(plan.total_bytes, 5000u + 100 + 2048 + 30);
  ASSERT_EQ(plan.extents.size(), 3u);
  EXPECT_EQ(plan.extents[0].first_sector, 40u);
  EXPECT_EQ(plan.extents[1].first_sector, 60u);
  EXPECT_EQ(plan.extents[1].sector_count, 3u);
}

TEST(InstallGaps, RunsMergeAcrossChunksAndZeroSectorsAreNotStored) {
  MemDisc disc;
  disc.bytes.assign(size_t(1200) * kSectorSize, 0);
  auto mark = [&](uint32_t s) { disc.bytes[size_t(s) * kSectorSize + 17] = 0x5A; };
  mark(3);
  mark(511);
  mark(512);  // adjacent across the 512-sector chunk boundary
  mark(513);
  mark(1000);
  GapCollector gaps;
  collect_gap_sectors_with(disc.reader(), 0, 1100, gaps);
  ASSERT_EQ(gaps.runs.size(), 3u);
  EXPECT_EQ(gaps.runs[1].first_sector, 511u);
  EXPECT_EQ(gaps.runs[1].sector_count, 3u);
  EXPECT_EQ(gaps.runs[2].sector_count, 1u);
  EXPECT_EQ(gaps.bytes.size(), 5u * kSectorSize);

  // A chunk that does not arrive whole is passed over.
  GapCollector short_read;
  collect_gap_sectors_with(disc.reader(), 1000, 1300, short_read);
  EXPECT_TRUE(short_read.runs.empty());
}

TEST(InstallIndex, WrittenFilesReadBackAsTheDisc) {
  std::vector<IsoWalkEntry> walk = {{"PSP_GAME", 20, 2048, true}, {"PSP_GAME/A B.BIN", 30, 100, false}};
  std::string text = format_disc_index(77, 16, 2048, walk);
  EXPECT_EQ(text,
            "#hallowmere-disco 1\n#setores 77\nD 16 2048 \nD 20 2048 PSP_GAME\nF 30 100 PSP_GAME/A B.BIN\n");
  GapCollector gaps;
  gaps.runs = {{5, 2}, {9, 1}};
  gaps.bytes.assign(3 * kSectorSize, 0x42);
  std::vector<uint8_t> file = stored_sectors_header(gaps);
  ASSERT_EQ(file.size(), 8u + 16);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "HMSE");
  file.insert(file.end(), gaps.bytes.begin(), gaps.bytes.end());
  DiscIndex index = parse_ok(text);
  ASSERT_EQ(parse_stored_sectors(file.data(), file.size(), &index), StoredParse::ok);
  EXPECT_EQ(index.runs[1].first_sector, 9u);
  EXPECT_EQ(index.sector_total, 77u);
  EXPECT_EQ(copy_percent(50, 100), 45);
  EXPECT_EQ(copy_percent(0, 0), 0);
}

}  // namespace
