// The story's archives: reading a file into the large heap, entry names built
// from a fake module image (and the number formatter's edge cases), the
// lookups, opening both archives and binding every table.
#include "story_game.h"

namespace {

using namespace storytest;
using Calls = std::vector<kit::Expected>;
using kit::guest_string;
using kit::put_string;

// Import ids the fake module resolves. Each test answers only the ones its path reaches, and
// expected calls name them through nid(), so a changed id breaks the call lists below.
constexpr u32 kNidFrame = 0xF1BC43DB, kNidFind = 0xC6C15111, kNidSize = 0xD2A768F4, kNidAlloc = 0x41AABF28,
              kNidRead = 0x8288EEBC, kNidRegister = 0x4B0DABFA;
// Stack pointer the kit gives the replacement on entry, and stack buffers are checked relative to
// it: FindEntry builds its name at kEntrySp - 48, FindTextEntry at kEntrySp - 80, and ReadArchive
// its path at kEntrySp - 512.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;
// The label the kit gives the sprintf import that ReadWorld installs with import_sprintf;
// ReadArchive's path formatting is matched under it.
const std::string kSprintf = "import sprintf (nid 7661e728)";

// The module image's texts, as a fake sibling module holds them.
void put_image_texts(const StoryGame& g, const char* number_format = "%03d") {
  // Module offsets and the text each holds. Tests pass g.mod of these offsets as pointer
  // arguments: 0x1982C "chr" as the prefix, 0x19830 "_a" as a suffix and 0x19838 ".tbl" as the
  // extension. The number format under test goes at 0x199F4.
  const std::pair<u32, const char*> texts[] = {
      {0x1932C, "disc0:/STORY/%s"}, {0x19818, "main.arc"},  {0x19824, "lng.ar"}, {0x1982C, "chr"},
      {0x19830, "_a"},              {0x19840, "_b"},        {0x19848, "_c"},       {0x1984C, "_d"},
      {0x19850, "_e"},              {0x19858, "_v"},        {0x1985C, "ev"},       {0x19860, "co"},
      {0x19864, "se"},              {0x19838, ".tbl"},      {0x199B8, "ph1/"},     {0x199CC, "ph23/"},
      {0x199E0, "ph4/"},            {0x199F4, number_format}};
  for (const auto& [o, t] : texts) put_string(g.mod(o), t);
  // Language folders 0..5, then whatever follows the table.
  const char* folders[] = {"en/", "fr/", "de/", "it/", "es/", "nl/"};
  for (u32 i = 0; i < 6; ++i) {
    // Folders sit 8 bytes apart from 0x19700, and the words from 0x19800 point at them, so
    // language index i picks folder i. The word after the sixth, at 0x19818, is the start of the
    // "main.arc" text, which the language test reuses as an out-of-table entry.
    put_string(g.mod(0x19700 + 8 * i), folders[i]);
    guest_write32(g.mod(0x19800 + 4 * i), g.mod(0x19700 + 8 * i));
  }
}

// Runs at both bases, so every pointer goes through g.mod. The number printed is the index plus
// one, with "%03d": index 0 gives "chr001", 149 gives "chr150" and 7 gives "chr008". A null suffix
// adds nothing.
TEST(StoryArchives, EntryNamesForTheFirstAndLastCharacter) {
  for (u32 base : kStoryBases) {
    StoryGame g(base);
    g.load();
    put_image_texts(g);
    const u32 dest = g.k.heap(64);
    // The pattern makes the whole 32-byte clear visible in r.changed, although "chr001_a.tbl"
    // needs only 13 bytes with its terminator.
    fill_pattern(dest, 64);
    kit::Result r = g.check("libstory.BuildEntryName", {dest, g.mod(0x1982C), 0, 0, g.mod(0x19830), g.mod(0x19838)});
    EXPECT_EQ(guest_string(dest), "chr001_a.tbl");
    EXPECT_EQ(r.changed, (Ranges{{dest, 32}}));  // cleared first
    // v0 still holds the kit's sentinel, so the replacement writes no result register.
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
    g.run("libstory.BuildEntryName", {dest, g.mod(0x1982C), 149, g.mod(0x19858), g.mod(0x19864), g.mod(0x19838)});
    EXPECT_EQ(guest_string(dest), "chr150_vse.tbl");
    g.run("libstory.BuildEntryName", {dest, g.mod(0x1982C), 7, 0, 0, g.mod(0x19838)});  // both suffixes 0
    EXPECT_EQ(guest_string(dest), "chr008.tbl");
    // The collector reports 32 bytes at a0 whatever the other arguments are, matching the clear
    // above.
    EXPECT_EQ(collected(g, "libstory.BuildEntryName", {dest}), (Ranges{{dest, 32}}));
  }
}

// Index 41 prints as 42, and only the first integer conversion is honoured. "%d%s%d" leaves "%s%d"
// as literal text, "%s%d" keeps "%s" and prints 42 after it, and "%%" gives one '%'. Flags, width,
// precision and an 'l' are applied. A '%' without a conversion letter ("n%", "%5") is copied as it
// stands. The extension pointer is 0, so nothing follows the number.
TEST(StoryArchives, TheNumberFormatterReadsOneIntegerOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"%d", "chr42"},          {"%d%s%d", "chr42%s%d"},    {"%s%d", "chr%s42"},  {"%%%d", "chr%42"},
      {"%-4d|", "chr42  |"},    {"%+d", "chr+42"},          {"%x", "chr2a"},      {"%08X", "chr0000002A"},
      {"%.5u", "chr00042"},     {"%ld", "chr42"},           {"n%", "chrn%"},      {"%5", "chr%5"},
  };
  for (const auto& [format, want] : cases) {
    StoryGame g;
    g.load();
    put_image_texts(g, format);
    const u32 dest = g.k.heap(64);
    g.run("libstory.BuildEntryName", {dest, g.mod(0x1982C), 41, 0, 0, 0});
    EXPECT_EQ(guest_string(dest), want) << format;
  }
  StoryGame g;  // at most 15 characters of the number's text
  g.load();
  put_image_texts(g, "%040d");
  const u32 dest = g.k.heap(64);
  g.run("libstory.BuildEntryName", {dest, g.mod(0x1982C), 41, 0, 0, 0});
  // "%040d" would print 38 zeros and then 42, but the text is cut to its first 15 characters,
  // which are all zeros.
  EXPECT_EQ(guest_string(dest), "chr" + std::string(15, '0'));
}

// Names are cut so that the writes stay inside their buffers.
TEST(StoryArchives, LongNamesAreCutToTheirBuffers) {
  StoryGame g;
  g.load();
  put_image_texts(g);
  const u32 dest = g.k.heap(64), prefix = g.k.heap(64);
  put_string(prefix, std::string(40, 'p'));
  fill_pattern(dest, 64);
  // A 40-byte prefix already overflows the buffer: the name stops at 31 characters plus its
  // terminator, and neither the number nor the extension appears.
  const kit::Result r = g.run("libstory.BuildEntryName", {dest, prefix, 1, 0, 0, g.mod(0x19838)});
  EXPECT_EQ(guest_string(dest), std::string(31, 'p'));
  EXPECT_EQ(r.changed, (Ranges{{dest, 32}}));
  // A prefix outside guest memory is empty; the name ends at the end of main memory.
  const u32 tail = 0x0A000000 - 20;
  // Address 0x1000 lies outside guest memory, so only the number and the extension are written.
  // Index 1 gives "002.tbl", eight bytes with its terminator, inside the 20 bytes before
  // 0x0A000000.
  g.run("libstory.BuildEntryName", {tail, 0x00001000, 1, 0, 0, g.mod(0x19838)});
  EXPECT_EQ(guest_string(tail, 20), "002.tbl");

  // Appending to a text near the end of its 32 bytes.
  put_string(dest, std::string(28, 'a'));
  // Byte 31 is made non-zero so that the only terminator is the one at byte 28. Phase 4's "ph4/"
  // then fits only as "ph4" plus a terminator in bytes 28 to 31, the four changed bytes.
  guest_write8(dest + 31, 0x7F);
  const kit::Result a = g.check("libstory.AppendScriptFolder", {dest, 4});
  EXPECT_EQ(guest_string(dest), std::string(28, 'a') + "ph4");
  EXPECT_EQ(a.changed, (Ranges{{dest + 28, 4}}));
  EXPECT_EQ(a.v0, kit::kV0Sentinel);
  // As with BuildEntryName, the collector reports the whole 32-byte text at a0.
  EXPECT_EQ(collected(g, "libstory.AppendScriptFolder", {dest}), (Ranges{{dest, 32}}));
  // A text without its end in the 32 bytes gets nothing.
  for (u32 i = 0; i < 32; ++i) guest_write8(dest + i, 'b');
  EXPECT_TRUE(g.run("libstory.AppendScriptFolder", {dest, 1}).changed.empty());
}

TEST(StoryArchives, PhaseFolders) {
  StoryGame g;
  g.load();
  put_image_texts(g);
  const u32 dest = g.k.heap(64);
  // Phase 4 maps to "ph4/" and phases 2 and 3 share "ph23/". Any other phase, 0 and 5 included,
  // falls back to "ph1/".
  const std::pair<u32, const char*> cases[] = {{1, "x/ph1/"}, {2, "x/ph23/"}, {3, "x/ph23/"}, {4, "x/ph4/"},
                                               {5, "x/ph1/"}, {0, "x/ph1/"}};
  for (const auto& [phase, want] : cases) {
    put_string(dest, "x/");
    g.run("libstory.AppendScriptFolder", {dest, phase});
    EXPECT_EQ(guest_string(dest), want);
  }
}

TEST(StoryArchives, FindEntryAndFindTextEntryLookUpBuiltNames) {
  StoryGame g;
  std::vector<std::string> names;
  // Records each looked-up name (a1) and answers 0xE000 plus the count, so the first lookup
  // returns 0xE001 and the second 0xE002.
  g.import(kNidFind).answers([&names](CpuContext* cpu) {
    names.push_back(kit::guest_string(cpu->gpr[R_A1]));
    cpu->gpr[R_V0] = 0xE000 + static_cast<u32>(names.size());
  });
  g.load();
  put_image_texts(g);
  guest_write32(g.mod(0x2C5360), 0x4A4A);  // the language archive
  guest_write32(g.mod(0x2C5364), 2);       // language 2
  // FindEntry passes a0 (0x3A3A) through as the archive and builds the name from the remaining
  // arguments as BuildEntryName does: index 9 with "_b" gives "chr010_b.tbl".
  kit::Result r = g.run("libstory.FindEntry", {0x3A3A, g.mod(0x1982C), 9, 0, g.mod(0x19840), g.mod(0x19838)});
  EXPECT_EQ(g.calls_differ({{nid(kNidFind), {0x3A3A, kEntrySp - 48}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0xE001u);
  const u32 name = g.k.heap(32);
  put_string(name, "sysmsg");
  // FindTextEntry takes the archive from the word at 0x2C5360 and the language from 0x2C5364. The
  // name is the text, then language 2's folder "de/", then ".tbl": "sysmsgde/.tbl".
  r = g.run("libstory.FindTextEntry", {name});
  EXPECT_EQ(g.calls_differ({{nid(kNidFind), {0x4A4A, kEntrySp - 80}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0xE002u);
  EXPECT_EQ(names, (std::vector<std::string>{"chr010_b.tbl", "sysmsgde/.tbl"}));
  // A language past the folder table reads the word after it, here an address outside memory: no folder.
  guest_write32(g.mod(0x2C5364), 6);
  // Language 6 indexes one word past the six-entry table and so reads this word. Pointing it at
  // 0x1000 leaves the folder empty, and the name becomes "sysmsg.tbl".
  guest_write32(g.mod(0x19818), 0x00001000);
  g.run("libstory.FindTextEntry", {name});
  EXPECT_EQ(names.back(), "sysmsg.tbl");
}

// Sets up for ReadArchive. Size answers come from a queue and are 0 once it is empty. Allocations
// return the given buffers in order, and the read import does nothing. The frame import sets the
// completion word at 0x2C5320 to 1, and 0x2C530C holds the large-heap handle 0x4EA9 that
// allocations are expected to use.
struct ReadWorld {
  StoryGame g;
  std::vector<std::string> paths;
  ReadWorld(std::vector<u32> sizes, std::vector<u32> buffers) {
    g.k.import_sprintf(g.m);
    g.import(kNidSize).answers([this, sizes](CpuContext* cpu) mutable {
      paths.push_back(kit::guest_string(cpu->gpr[R_A1]));
      cpu->gpr[R_V0] = sizes.empty() ? 0 : sizes.front();
      if (!sizes.empty()) sizes.erase(sizes.begin());
    });
    for (u32 b : buffers) g.import(kNidAlloc).then(b);
    // The read completes after a frame: the game calls the completion function.
    g.import(kNidRead);
    // ReadArchive's expected calls end with one frame, and this answer is what sets the completion
    // word during that frame.
    g.import(kNidFrame).answers([this](CpuContext* cpu) { guest_write32(g.mod(0x2C5320), 1); });
    g.import(0x31454993).returns(1);
    g.at(0xE3F4).answers([](CpuContext* cpu) { cpu->gpr[R_V0] = cpu->gpr[R_A0]; });
    g.load();
    put_image_texts(g);
    guest_write32(g.mod(0x2C530C), 0x4EA9);  // the large heap
  }
};

TEST(StoryArchives, ReadArchiveReadsIntoTheLargeHeapAndWaits) {
  ReadWorld w({0x1800}, {0x09400000});
  StoryGame& g = w.g;
  const u32 file = g.k.heap(32);
  put_string(file, "ph1/main.arc");
  // The expected sequence formats "disc0:/STORY/%s" into kEntrySp - 512, asks for the size of that
  // path, allocates that many bytes from the large heap, starts the read with the completion
  // function at module offset 0x89B4, and waits one frame. The buffer comes back in v0 and is kept
  // at 0x2C5318, with its size at 0x2C531C.
  const kit::Result r = g.run("libstory.ReadArchive", {file});
  const u32 path = kEntrySp - 512;
  EXPECT_EQ(g.calls_differ({{kSprintf, {path, g.mod(0x1932C), file}, {}},
                            {nid(kNidSize), {3, path}, {}},
                            {nid(kNidAlloc), {0x4EA9, 0x1800}, {}},
                            {nid(kNidRead), {3, path, 0x09400000, 0x1800, g.mod(0x89B4), 0x09400000}, {}},
                            {nid(kNidFrame), {}, {}}}),
            Lines{});
  EXPECT_EQ(w.paths, std::vector<std::string>{"disc0:/STORY/ph1/main.arc"});
  EXPECT_EQ(r.v0, 0x09400000u);
  EXPECT_EQ(guest_read32(g.mod(0x2C5318)), 0x09400000u);
  EXPECT_EQ(guest_read32(g.mod(0x2C531C)), 0x1800u);
}

TEST(StoryArchives, AFailingSizeOrAllocationGivesZero) {
  // Sizes 0 and 0x80000000 (negative as s32) fail before any allocation. Size 0x100 reaches an
  // allocation that returns 0.
  for (const auto& [size, buffer] : {std::pair{0u, 1u}, {0x80000000u, 1u}, {0x100u, 0u}}) {
    ReadWorld w({size}, {buffer});
    StoryGame& g = w.g;
    guest_write32(g.mod(0x2C5320), 1);  // a previous read's words are cleared
    const kit::Result r = g.run("libstory.ReadArchive", {g.mod(0x19818)});  // the kit checks sp
    EXPECT_EQ(r.v0, 0u);
    // The completion word is cleared even on failure, while the size word keeps whatever the size
    // call returned.
    EXPECT_EQ(guest_read32(g.mod(0x2C5320)), 0u);
    EXPECT_EQ(guest_read32(g.mod(0x2C531C)), size);
    // The last call shows where each case stopped: a size of 0 or below ends at the size call, and
    // the failed allocation ends at the allocation.
    EXPECT_EQ(g.k.calls.back().nid, static_cast<s32>(size) <= 0 ? kNidSize : kNidAlloc);
  }
}

TEST(StoryArchives, ArchiveReadCompletesTheRead) {
  StoryGame g;
  g.import(kNidRegister).returns(0x4B0D);
  g.load();
  guest_write32(g.mod(0x2C5318), 0x09400000);
  const kit::Result r = g.run("libstory.ArchiveRead");
  EXPECT_EQ(g.calls_differ({{nid(kNidRegister), {0, 0x09400000}, {}}}), Lines{});
  EXPECT_EQ(guest_read32(g.mod(0x2C5320)), 1u);
  EXPECT_EQ(r.v0, 0x4B0Du);
}

TEST(StoryArchives, OpenArchivesReadsTheMainThenTheLanguageArchive) {
  // Phases pick their folder as AppendScriptFolder does: 3 gives "ph23/" and 5 falls back to
  // "ph1/". The language path adds language 1's folder, "fr/". The main buffer lands at 0x2C535C,
  // the language buffer at 0x2C5360, and v0 is 1. OpenArchives' sp is 80 below kEntrySp, so its
  // buffer A at sp + 32 is kEntrySp - 48.
  for (u32 phase : {1u, 3u, 4u, 5u}) {
    ReadWorld w({0x100, 0x200}, {0x09400000, 0x09500000});
    const kit::Result r = w.g.run("libstory.OpenArchives", {phase});
    const std::string folder = phase == 4 ? "ph4/" : phase == 3 ? "ph23/" : "ph1/";
    EXPECT_EQ(w.paths, (std::vector<std::string>{"disc0:/STORY/" + folder + "main.arc",
                                                 "disc0:/STORY/" + folder + "fr/lng.ar"}));
    EXPECT_EQ(r.v0, 1u);
    EXPECT_EQ(guest_read32(w.g.mod(0x2C535C)), 0x09400000u);
    EXPECT_EQ(guest_read32(w.g.mod(0x2C5360)), 0x09500000u);
    EXPECT_EQ(guest_read32(w.g.mod(0x2C5364)), 1u);  // the language
    // Buffer A at sp + 32 for the main archive, B at sp + 0.
    EXPECT_EQ(w.g.k.calls[2].a[2], kEntrySp - 80 + 32);
  }
  {  // the main archive fails: the language archive is not tried
    // One size answer of 0 and no buffers: the main read fails, only its path is recorded, and v0
    // is 0.
    ReadWorld w({0}, {});
    EXPECT_EQ(w.g.run("libstory.OpenArchives", {1}).v0, 0u);
    EXPECT_EQ(w.paths.size(), 1u);
  }
  {  // the language archive fails
    ReadWorld w({0x100, 0x100}, {0x09400000, 0});
    EXPECT_EQ(w.g.run("libstory.OpenArchives", {1}).v0, 0u);
    // The second allocation returns 0, so v0 is 0 and the language-archive word stays 0.
    EXPECT_EQ(guest_read32(w.g.mod(0x2C5360)), 0u);
  }
}

TEST(StoryArchives, LoadTablesLooksUpThenBindsEveryTable) {
  StoryGame g;
  std::vector<std::string> names;
  // Answers lookup k (counting from 1) with 0xE0000 + k, so each bind can be matched to the
  // lookups that fed it.
  g.import(kNidFind).answers([&names](CpuContext* cpu) {
    names.push_back(kit::guest_string(cpu->gpr[R_A1]));
    cpu->gpr[R_V0] = 0xE0000 + static_cast<u32>(names.size());
  });
  const u32 binds[] = {0x330, 0x350, 0x370, 0x390, 0x3B0, 0x304, 0x7CA0, 0x7CDC, 0x7D2C, 0x7D7C, 0xF8E8,
                       0x116CC, 0xF348, 0xF354, 0x12634, 0x12640, 0x1264C, 0x13230, 0x1323C, 0x13248};
  // Each module offset holding a table bind is answered with nothing, so its calls and arguments
  // are recorded.
  for (u32 o : binds) g.at(o);
  g.load();
  put_image_texts(g);
  // The 23 table-name texts become "t0" to "t22", so each built name shows which table it belongs
  // to.
  const u32 table_names[] = {0x19868, 0x19870, 0x19878, 0x1988C, 0x19898, 0x198A4, 0x198B8, 0x198C4,
                             0x198D0, 0x198E0, 0x198F0, 0x198FC, 0x19908, 0x19914, 0x1991C, 0x19924,
                             0x19938, 0x19948, 0x19954, 0x19960, 0x19974, 0x19984, 0x19990};
  for (u32 i = 0; i < std::size(table_names); ++i) {
    char text[8];
    snprintf(text, sizeof text, "t%u", i);
    put_string(g.mod(table_names[i]), text);
  }
  guest_write32(g.mod(0x2C535C), 0xAAA0);
  guest_write32(g.mod(0x2C5360), 0xBBB0);
  // Language 0 selects "en/" for the table names that take a folder.
  guest_write32(g.mod(0x2C5364), 0);
  const kit::Result r = g.run("libstory.LoadTables");
  EXPECT_EQ(r.v0, 1u);
  // 150 characters with 9 lookups each, then 23 table lookups: 1373 names.
  ASSERT_EQ(names.size(), 150u * 9 + 23);
  EXPECT_EQ(names[0], "chr001_a.tbl");
  // Names 5 to 8 are the four "_v" variants. Character 149's fifth lookup, at 149 × 9 + 4, is
  // "chr150_e.tbl".
  EXPECT_EQ(names[5], "chr001_vev.tbl");
  EXPECT_EQ(names[8], "chr001_v_v.tbl");
  EXPECT_EQ(names[149 * 9 + 4], "chr150_e.tbl");
  // The character lookups end at index 1350. Some table names take the language folder and ".tbl",
  // and the rest are looked up as bare text.
  const std::vector<std::string> tables(names.begin() + 1350, names.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"t0en/.tbl", "t1en/.tbl", "t2", "t3en/.tbl", "t4en/.tbl", "t5",
                                              "t6en/.tbl", "t7en/.tbl", "t8", "t9", "t10", "t11", "t12",
                                              "t13en/.tbl", "t14en/.tbl", "t15", "t16", "t17en/.tbl", "t18en/.tbl",
                                              "t19", "t20", "t21en/.tbl", "t22en/.tbl"}));
  // Character 0's binds, then the rows, each after its lookups.
  Calls first;
  u32 lookup = 0;
  auto next = [&] { return 0xE0000 + ++lookup; };
  // Character 0 makes five lookups, each followed at once by its bind with (0, result). Then four
  // lookups feed one bind at 0x304 with results 6 to 9: 5 × 2 + 4 + 1 = 15 calls.
  for (u32 j = 0; j < 5; ++j) {
    const u32 e = next();
    first.push_back({nid(kNidFind), {0xAAA0, kEntrySp - 48}, {}});
    first.push_back({off(binds[j]), {0, e}, {}});
  }
  for (u32 k = 0; k < 4; ++k) first.push_back({nid(kNidFind), {0xAAA0, kEntrySp - 48}, {}});
  first.push_back({off(0x304), {0, 0xE0006, 0xE0007, 0xE0008, 0xE0009}, {}});
  EXPECT_EQ(kit::compare_calls(std::vector<kit::Call>(g.k.calls.begin(), g.k.calls.begin() + 15), first), Lines{});
  // The row sizes add up to 23 lookups, plus 14 binds, for 37 calls. Each row's bind at binds[6 +
  // row] receives its lookups' results in order, counting on from 1350.
  const std::vector<kit::Call> rows(g.k.calls.end() - 37, g.k.calls.end());
  const std::vector<u32> row_arity = {2, 3, 3, 2, 1, 1, 1, 2, 1, 1, 2, 1, 1, 2};
  size_t at = 0;
  u32 v = 1350;
  for (size_t row = 0; row < row_arity.size(); ++row) {
    std::vector<u32> args;
    for (u32 i = 0; i < row_arity[row]; ++i, ++at) {
      EXPECT_EQ(rows[at].nid, kNidFind);
      args.push_back(0xE0000 + ++v);
    }
    EXPECT_EQ(rows[at].offset, binds[6 + row]);
    for (u32 i = 0; i < args.size(); ++i) EXPECT_EQ(rows[at].a[i], args[i]) << row;
    ++at;
  }
  // Either archive missing: nothing is looked up.
  guest_write32(g.mod(0x2C5360), 0);
  // With the language-archive word cleared, LoadTables returns 0 before its first lookup, so this
  // run's call list is empty.
  EXPECT_EQ(g.run("libstory.LoadTables").v0, 0u);
  EXPECT_TRUE(g.k.calls.empty());
}

}  // namespace
