// The duel-record screen with the kit: the largest first row, input over tabs
// and rows with its sounds, the rows of the three tabs worked by hand with the
// save's marks and the percentage, the load flags through their swaps, Init's
// pool, and the drawing of values, the scroll bar and the new marker.
#include <functional>
#include <set>

#include "duelrecord_game.h"
#include "swaps/inner_call_probe.h"

namespace {

using namespace duelrecord_test;
using Row = DuelRecordGame::Row;

// Each of the n rows gets its index as both entry and position, no flags, no value and a height of
// 1 unit.
std::vector<Row> ones(int n) {
  std::vector<Row> out;
  for (int i = 0; i < n; ++i) out.push_back({static_cast<u16>(i), static_cast<u16>(i), 0, 0, 1});
  return out;
}

TEST(DuelRecord, LargestFirstRow) {
  struct Case {
    const char* name;
    std::vector<u8> heights;
    u32 want;
  };
  // Nine units fit. Twelve rows of 1 give 12 - 9 = 3. For 2 3 4 1, counting from the end gives 1 +
  // 4 + 3 = 8, and adding the 2 makes 10, which is too many, so row 1. For 5 1 4 3 4, 4 + 3 = 7
  // and another 4 overflows, so row 3.
  const Case cases[] = {{"12 rows of 1", std::vector<u8>(12, 1), 3}, {"9 rows fit", std::vector<u8>(9, 1), 0},
                        {"nothing", {}, 0},                            {"mixed 2 3 4 1", {2, 3, 4, 1}, 1},
                        {"mixed 5 1 4 3 4", {5, 1, 4, 3, 4}, 3},       {"height bits 6-7 do not count", {0xC1, 0xC1}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuelRecordGame g;
    g.load();
    std::vector<Row> rows;
    for (u8 h : c.heights) rows.push_back({0, 0, 0, 0, h});
    g.set_rows(1, rows);
    EXPECT_EQ(g.run("libduelrecord.MaxScrollPosition", {1}).v0, c.want);
  }
  DuelRecordGame g;
  g.load();
  // Tab 3 has no rows set here, so it gives 0.
  EXPECT_EQ(g.run("libduelrecord.MaxScrollPosition", {3}).v0, 0u);
}

TEST(DuelRecord, InputOverTabsAndRows) {
  struct Case {
    const char* name;
    u8 tabs;  // the tab byte: count << 4 | current
    u16 first;
    u32 fresh, repeat;
    u8 tabs_after;
    u16 first_after;
    std::vector<u32> sounds;
  };
  // Masks: 0x80 Left, 0x20 Right, 0x100 L, 0x200 R, 0x8000 Square, 0x10 Up, 0x40 Down. Tab moves
  // wrap at both ends and play 25115, while row moves play 25106.
  const Case cases[] = {
      {"Left from 0 of 3", 0x30, 0, 0x80, 0, 0x32, 0, {25115}},
      {"L from 2 of 3", 0x32, 0, 0x100, 0, 0x31, 0, {25115}},
      {"Right from 2 of 3", 0x32, 0, 0x20, 0, 0x30, 0, {25115}},
      {"Square from 1 of 2", 0x21, 0, 0x8000, 0, 0x20, 0, {25115}},
      {"R with no tabs", 0x05, 0, 0x200, 0, 0x00, 0, {25115}},
      {"Up at 0 with a fresh press: to the largest", 0x30, 0, 0x10, 0x10, 0x30, 3, {25106}},
      {"Up at 0 held only", 0x30, 0, 0, 0x10, 0x30, 0, {}},
      {"Up from 2", 0x30, 2, 0, 0x10, 0x30, 1, {25106}},
      {"Down from 1", 0x30, 1, 0, 0x40, 0x30, 2, {25106}},
      {"Down from 3 with a fresh press wraps", 0x30, 3, 0x40, 0x40, 0x30, 0, {25106}},
      {"Down from 3 held only stays", 0x30, 3, 0, 0x40, 0x30, 3, {}},
      // Up and Down in one frame: Up wins.
      {"Up and Down held from 2: Up", 0x30, 2, 0, 0x50, 0x30, 1, {25106}},
      {"Up and Down pressed at 0: Up, to the largest", 0x30, 0, 0x50, 0x50, 0x30, 3, {25106}},
      {"Up and Down held at 0: Up, which stays", 0x30, 0, 0, 0x50, 0x30, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuelRecordGame g;
    g.load();
    guest_write8(g.st(4), c.tabs);
    // The rows are set on the current tab, which is the tab byte's low nibble, and start at the
    // case's first row.
    g.set_rows(c.tabs & 0xF, ones(12), c.first);
    guest_write32(kPadRecord + 4, c.fresh);
    guest_write32(kPadRecord + 12, c.repeat);
    g.run("libduelrecord.HandleInput");
    EXPECT_EQ(guest_read8(g.st(4)), c.tabs_after);
    // Each tab keeps its own first row, a u16 at +6 + 2 * tab.
    EXPECT_EQ(guest_read16(g.st(6 + 2 * (c.tabs & 0xF))), c.first_after);
    EXPECT_EQ(g.sounds(), c.sounds);
  }
  // A tab change and a scroll in one frame: the tab changes, neither tab scrolls.
  {
    DuelRecordGame g;
    g.load();
    guest_write8(g.st(4), 0x30);
    // Both tabs start at row 1. Down is held as the tab changes from 0 to 1, and neither row
    // moves.
    g.set_rows(0, ones(12), 1);
    g.set_rows(1, ones(12), 1);
    guest_write32(kPadRecord + 4, 0x20);
    guest_write32(kPadRecord + 12, 0x40);
    g.run("libduelrecord.HandleInput");
    EXPECT_EQ(guest_read8(g.st(4)), 0x31);
    EXPECT_EQ(guest_read16(g.st(6)), 1);
    EXPECT_EQ(guest_read16(g.st(8)), 1);
    EXPECT_EQ(g.sounds(), std::vector<u32>{25115});
  }
  // Circle or Cross: fade out and leave.
  for (u32 button : {0x2000u, 0x4000u}) {
    DuelRecordGame g;
    g.load();
    // Circle and Cross only leave from state 2. Right is pressed with them to show that leaving
    // comes before any tab change.
    guest_write16(g.st(0), 2);
    guest_write32(kPadRecord + 4, button | 0x20);
    g.run("libduelrecord.Update");
    EXPECT_EQ(guest_read16(g.st(0)), 3);
    EXPECT_EQ(g.sounds(), std::vector<u32>{25108});
    // The fade-out's first three arguments are 1, an opaque black 0xFF000000 and 16.
    EXPECT_EQ(args(g.calls_of(kNidFadeOut).at(0), 3), (std::vector<u32>{1, 0xFF000000u, 16}));
  }
}

// Tab 0 entries 0, 1 and 37 exist (values 7, 8 and 125; 1 is new); tab 1
// entries 0, 1, 2 and 5 (marks 1, 2, 0, 1); tab 2 entries 0, 3 and 117
// (marks 1, 0, 2). Existing 10, achieved 8: 80 percent.
void hand_world(const DuelRecordGame& g) {
  // Each table halfword holds (label << 1) | 1. Bit 0 marks a present entry, so entry 37 of tab 0
  // carries label 137.
  for (u32 i : {0u, 1u, 37u}) guest_write16(g.mod(kTabTables[0]) + 2 * i, static_cast<u16>((100 + i) << 1 | 1));
  for (u32 i : {0u, 1u, 2u, 5u}) guest_write16(g.mod(kTabTables[1]) + 2 * i, static_cast<u16>((200 + i) << 1 | 1));
  for (u32 i : {0u, 3u, 117u}) guest_write16(g.mod(kTabTables[2]) + 2 * i, static_cast<u16>((300 + i) << 1 | 1));
  guest_write16(g.mod(kTabTables[1]) + 2 * 7, 207 << 1);  // no bit 0: not an entry
  // Tab 0's values are words at kSave + 4 * entry. Its new marks are bytes from +160, and tabs 1
  // and 2 keep mark bytes from +204 and +288.
  guest_write32(kSave + 0, 7), guest_write32(kSave + 4, 8), guest_write32(kSave + 4 * 37, 125);
  guest_write8(kSave + 160 + 1, 1);
  guest_write8(kSave + 204 + 0, 1), guest_write8(kSave + 204 + 1, 2), guest_write8(kSave + 204 + 5, 1);
  // Entry 7 of tab 1 has a mark but no table bit, so it must give no row.
  guest_write8(kSave + 204 + 7, 1);
  guest_write8(kSave + 288 + 0, 1), guest_write8(kSave + 288 + 117, 2);
}

TEST(DuelRecord, RowsOfTheThreeTabsByHand) {
  DuelRecordGame g;
  g.import(kNidCharacterState).answers([](CpuContext* c) {
    const u32 j = c->gpr[R_A0];
    // Indices 152 and 1 also answer 3, but only 2, 77 and 151 count toward entry 0's value.
    c->gpr[R_V0] = (j == 2 || j == 77 || j == 151 || j == 152 || j == 1) ? 3 : 1;
  });
  g.import(kNidDuelists).returns(42);
  g.load();
  hand_world(g);
  g.run("libduelrecord.BuildRows");
  // (1280 + 64) / 448 = 3 units.
  EXPECT_EQ(g.rows(0), (std::vector<Row>{{0, 0, 2, 7, 3}, {1, 1, 3, 8, 3}, {37, 2, 2, 125, 3}}));
  EXPECT_EQ(g.rows(2), (std::vector<Row>{{0, 0, 1, 0, 3}, {117, 2, 0, 0, 3}}));
  // Entry 0: j = 2, 77 and 151 in state 3; entry 1 the duelists; entry 2 (mark 0) no row.
  EXPECT_EQ(g.rows(1), (std::vector<Row>{{0, 0, 3, 3, 3}, {1, 1, 2, 42, 3}, {5, 3, 1, 0, 3}}));
  EXPECT_EQ(guest_read8(g.st(5)), 80);
  EXPECT_EQ(guest_read8(g.st(4)) >> 4, 2);  // flag 7 is 0: two tabs
  // The save's address is kept at +32 of the state.
  EXPECT_EQ(guest_read32(g.st(32)), kSave);
  // Building marks everything as seen: tab 0's new byte drops from 1 to 0, marks of 1 become 2,
  // and a 2 stays 2.
  EXPECT_EQ(guest_read8(kSave + 161), 0);
  EXPECT_EQ(guest_read8(kSave + 204), 2);
  EXPECT_EQ(guest_read8(kSave + 205), 2);
  EXPECT_EQ(guest_read8(kSave + 288), 2);
  // The label widths: 330 for tab 0 and tab 1's first three, 408 for the rest.
  std::vector<u32> widths, labels;
  // The widths and positions passed are in 1/64 units, so dividing by 64 gives pixels.
  for (const kit::Call& c : g.calls_of(kNidWrapHeight)) widths.push_back(c.a[0] / 64);
  for (const kit::Call& c : g.calls_of(kNidMessage)) labels.push_back(c.a[1]);
  EXPECT_EQ(widths, (std::vector<u32>{330, 330, 330, 408, 408, 330, 330, 408}));
  EXPECT_EQ(labels, (std::vector<u32>{100, 101, 137, 300, 0, 200, 201, 205}));  // tab 2's entry 117 has no label
  for (const kit::Call& c : g.calls_of(kNidMessage)) EXPECT_EQ(c.a[0], kTexMessages);
  // Built again: nothing is new any more.
  guest_write32(g.mod(0x6800 + 52), 0);
  g.run("libduelrecord.BuildRows");
  for (u32 tab = 0; tab < 3; ++tab)
    for (const Row& r : g.rows(tab)) EXPECT_EQ(r.flags & 1, 0) << tab;
}

TEST(DuelRecord, TabsPercentageAndHeightsWithoutADivisor) {
  DuelRecordGame g;
  // With a line height of 0 the height divisor is zero. Build must still finish and give each row
  // height 0.
  g.line_height = 0;
  g.import(kNidFlag).returns(1);
  g.load();
  g.run("libduelrecord.BuildRows");
  EXPECT_EQ(guest_read8(g.st(4)) >> 4, 3);
  EXPECT_EQ(guest_read8(g.st(5)), 0);  // nothing exists
  // A flag of 1 for index 7 gives three tabs, and with no entries the percentage is 0.
  EXPECT_EQ(args(g.calls_of(kNidFlag).at(0), 1), std::vector<u32>{7});
  DuelRecordGame h;
  h.line_height = 0;
  h.load();
  hand_world(h);
  h.run("libduelrecord.BuildRows");
  for (const Row& r : h.rows(0)) EXPECT_EQ(r.height, 0);
}

TEST(DuelRecord, LoadFlagsThroughTheirSwaps) {
  struct Step {
    const char* swap;
    std::vector<u32> args;
    u8 before;
    u32 db;  // the database word before
    u32 v0;
    u8 after;
  };
  const u32 buf = 0x09D00000;
  // OnDatabaseLoaded ORs 3 into the flags for a positive count and 1 otherwise, so 4 becomes 7 or
  // 5 and 2 becomes 3. It returns 1 only for a positive count.
  const Step steps[] = {
      {"libduelrecord.InitTextureSlots", {}, 0xF0, 0, 0xFFFFFFFF, 1},
      {"libduelrecord.LoadStep", {}, 0, 0, 0, 0},
      {"libduelrecord.LoadStep", {}, 1, 0, 0, 0},        // starts the read, returns 0
      {"libduelrecord.LoadStep", {}, 1, buf, 0, 3},      // the database is there: +2
      {"libduelrecord.LoadStep", {}, 3, buf, 1, 1},
      {"libduelrecord.LoadStep", {}, 5, buf, 1, 1},
      {"libduelrecord.StartDatabaseLoad", {}, 0, buf, buf, 0},
      {"libduelrecord.StartDatabaseLoad", {}, 0, 0, 0, 0},
      {"libduelrecord.StartDatabaseLoad", {}, 3, 0, 0, 2},
      {"libduelrecord.OnDatabaseLoaded", {buf, 1}, 0, buf, 1, 3},
      {"libduelrecord.OnDatabaseLoaded", {buf, 9}, 4, buf, 1, 7},
      {"libduelrecord.OnDatabaseLoaded", {buf, 0}, 4, buf, 0, 5},
      {"libduelrecord.OnDatabaseLoaded", {buf, static_cast<u32>(-1)}, 2, buf, 0, 3},
      {"libduelrecord.OnDatabaseLoaded", {0, 1}, 0, buf, 1, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.swap << " with +64 " << int(s.before));
    DuelRecordGame g;
    g.load();
    guest_write8(g.st(64), s.before);
    guest_write32(g.st(52), s.db);
    guest_write32(g.st(36), 0x4EA9);
    const kit::Result r = g.run(s.swap, s.args);
    // A v0 of 0xFFFFFFFF means the step's return value goes unchecked.
    if (s.v0 != 0xFFFFFFFF) { EXPECT_EQ(r.v0, s.v0); }
    EXPECT_EQ(guest_read8(g.st(64)), s.after);
    const bool started = !g.calls_of(kNidRead).empty();
    // A read starts only when no database is held and flag bit 0 is set. StartDatabaseLoad clears
    // that bit as it starts the read, so 3 becomes 2.
    EXPECT_EQ(started, s.db == 0 && (s.before & 1) && std::string(s.swap) != "libduelrecord.OnDatabaseLoaded");
    if (started) {
      const kit::Call read = g.calls_of(kNidRead).at(0);
      const u32 b = guest_read32(g.st(52));
      // The read shares one buffer, allocated as 0x2000 bytes from the heap at +36, and the
      // module's callback is passed to it.
      EXPECT_EQ(args(read, 6), (std::vector<u32>{3, g.mod(0x65E0), b, 0x2000, g.mod(0x574), b}));
      EXPECT_EQ(args(g.calls_of(kNidAlloc).at(0), 2), (std::vector<u32>{0x4EA9, 0x2000}));
    }
    const bool registered = !g.calls_of(kNidRegister).empty();
    // The callback registers only for a positive count and a non-zero buffer.
    EXPECT_EQ(registered, std::string(s.swap) == "libduelrecord.OnDatabaseLoaded" && static_cast<s32>(s.args[1]) > 0 && s.args[0]);
  }
  // Init sets the flags through InitTextureSlots and sorts the slots.
  DuelRecordGame g;
  g.load();
  g.run("libduelrecord.Init", {0x4EA9});
  EXPECT_EQ(guest_read8(g.st(64)), 1);
  // Init sorts three 12-byte texture slots and leaves the load flags at 1.
  EXPECT_EQ(args(g.calls_of(kNidSortSlots).at(0), 4), (std::vector<u32>{g.mod(0x65BC), 3, 12, g.mod(0x604)}));
  EXPECT_EQ(guest_read32(g.st(36)), 0x4EA9u);
}

TEST(DuelRecord, InitWithoutAHeapMakesAPool) {
  DuelRecordGame g(0x08E00000);
  const u32 block = 0x09D80000;
  // The first kernel call returns the pool id. The second writes the allocated block into the word
  // its second argument points to.
  g.kernel_calls[0]->returns(0x1234);
  g.kernel_calls[1]->answers([&](CpuContext* c) { guest_write32(c->gpr[R_A1], block); });
  g.import(kNidCreateHeap).returns(0x7777);
  g.import(kNidLanguage).returns(0);
  g.load();
  fill_pattern(g.st(0), 68);
  g.run("libduelrecord.Init", {0});
  // With no heap given, Init makes a 0x200000-byte pool, takes one block from it into +44, builds
  // the heap on that block, then runs the fixed setup calls.
  EXPECT_EQ(g.calls_differ({{"import sceKernelCreateFpl (nid 11110001)", {g.mod(0x6590), 2, 0, 0x200000, 1}, {}},
                            {"import sceKernelAllocateFpl (nid 11110002)", {0x1234, g.st(44)}, {}},
                            {nid(kNidCreateHeap), {block, 0x200000}, {}},
                            {"import sceKernelChangeCurrentThreadAttr (nid 11110003)", {0, 0x4000}, {}},
                            {nid(kNidSortSlots), {g.mod(0x65BC), 3, 12, g.mod(0x604)}, {}},
                            {nid(0xC9D9E989), {1}, {}},
                            {nid(0x4AA58320), {1}, {}},
                            {nid(kNidLanguage), {}, {}},
                            {nid(0x33ED567B), {1}, {}},
                            {nid(0xD853F15C), {0}, {}}}),
            Lines{});
  EXPECT_EQ(guest_read32(g.st(40)), 0x1234u);
  EXPECT_EQ(guest_read32(g.st(44)), block);
  EXPECT_EQ(guest_read32(g.st(36)), 0x7777u);
  EXPECT_EQ(guest_read32(g.st(48)), 0u);
  EXPECT_EQ(guest_read16(g.st(0)), 0);
  EXPECT_NE(guest_read32(g.st(52)), 0u);  // only the first 48 bytes and +48 are cleared
  // Unload gives it all back: the database, each tab's rows, the pool.
  guest_write32(g.st(52), 0x09D90000);
  g.set_rows(0, ones(2));
  g.set_rows(2, ones(1));
  // Each tab's rows hang from +20 + 4 * tab. Clearing +24 leaves tab 1 empty, so the three frees
  // are the database and the rows of tabs 0 and 2.
  guest_write32(g.st(24), 0);
  const kit::Result r = g.run("libduelrecord.Unload");
  EXPECT_EQ(r.v0, 1u);
  Lines targets;
  for (const kit::Call& c : g.k.calls) targets.push_back(c.target());
  EXPECT_EQ(targets, (Lines{nid(kNidFree), nid(kNidFree), nid(kNidFree), "import sceKernelFreeFpl (nid 11110004)",
                            "import sceKernelDeleteFpl (nid 11110005)"}));
  // The block goes back to the pool before the pool is deleted, both by pool id 0x1234.
  EXPECT_EQ(args(g.k.calls[3], 2), (std::vector<u32>{0x1234, block}));
  EXPECT_EQ(args(g.k.calls[4], 1), std::vector<u32>{0x1234});
}

// --- drawing ---

std::vector<std::pair<std::string, u32>> texts_drawn(const DuelRecordGame& g) { return g.texts; }

TEST(DuelRecord, ValuesAsTimeAndDigits) {
  struct Case {
    const char* name;
    u32 tab;
    u16 entry;
    s32 value;
    std::vector<std::pair<std::string, u32>> texts;  // relative to x
    s32 stored;
  };
  // Digits are drawn right to left. Up to six digits step 9 from x + 61, and seven or more step 6
  // from x + 64. Tab 0's entry 37 shows 125 as 2:05. Values above 999999999 are drawn and stored
  // back as 999999999.
  const Case cases[] = {
      {"entry 37: 2:05", 0, 37, 125, {{"5", 61}, {"0", 52}, {":", 46}, {"2", 34}}, 125},
      {"entry 37 of another tab is a number", 1, 37, 125, {{"5", 61}, {"2", 52}, {"1", 43}}, 125},
      {"six digits", 0, 1, 999999, {{"9", 61}, {"9", 52}, {"9", 43}, {"9", 34}, {"9", 25}, {"9", 16}}, 999999},
      {"wider: step 6 from x + 64", 0, 1, 1000000,
       {{"0", 64}, {"0", 58}, {"0", 52}, {"0", 46}, {"0", 40}, {"0", 34}, {"1", 28}}, 1000000},
      {"stored back", 0, 1, 1000000000,
       {{"9", 64}, {"9", 58}, {"9", 52}, {"9", 46}, {"9", 40}, {"9", 34}, {"9", 28}, {"9", 22}, {"9", 16}}, 999999999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuelRecordGame g;
    g.load();
    guest_write8(g.st(4), static_cast<u8>(0x30 | c.tab));
    g.set_rows(c.tab, {{c.entry, 0, 2, c.value, 1}});
    const u32 row = guest_read32(g.st(20 + 4 * c.tab));
    const kit::Result r = g.run("libduelrecord.DrawValue", {0x3000, 100, 50, row});
    std::vector<std::pair<std::string, u32>> want;
    for (const auto& [t, dx] : c.texts) want.push_back({t, 100 + dx});
    EXPECT_EQ(texts_drawn(g), want);
    EXPECT_EQ(guest_read_s32(row + 8), c.stored);
    // The result is the text list word plus one.
    EXPECT_EQ(r.v0, g.text_list + 1);
  }
}

TEST(DuelRecord, ScrollBarByHand) {
  struct Case {
    s32 position, range;
    u32 thumb, offset;
    bool up, down;
  };
  // Height 209: room 207; 9 visible.
  const Case cases[] = {{10, 30, 47, 53, true, true}, {40, 30, 47, 160, true, false}, {0, 30, 47, 0, false, true},
                        {0, 0, 207, 0, false, false}, {0, 400, 10, 0, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " of " << c.range);
    DuelRecordGame g;
    g.load();
    g.run("libduelrecord.DrawScrollBar", {0x3000, 468, 50, 209, static_cast<u32>(c.position), 9, static_cast<u32>(c.range)});
    const auto sizes = g.calls_of(kNidSize);
    const auto puts = g.calls_of(kNidSprite);
    EXPECT_EQ(sizes.at(1).a[4], c.thumb);
    // The thumb sits 1 pixel below the bar's top of 50, at its offset.
    EXPECT_EQ(puts.at(1).a[2], 51 + c.offset);
    EXPECT_EQ(puts.at(0).a[4], 55u);
    size_t up = 0, down = 0;
    for (const kit::Call& p : puts) {
      // Each arrow counts two sprites. Up shows above position 0 and Down below the range.
      if (p.a[4] == 46 && p.a[2] == 41) ++up;
      if (p.a[4] == 46 && p.a[2] == 260) ++down;
    }
    EXPECT_EQ(up, c.up ? 2u : 0u);
    EXPECT_EQ(down, c.down ? 2u : 0u);
  }
}

TEST(DuelRecord, NewRowsBlinkWithBitThreeOfTheFrameWord) {
  // The marker blinks with bit 3 of the frame word: 0x08 shows it and 0x10 hides it.
  for (u32 frame : {0x08u, 0x10u}) {
    for (u8 flags : {1, 0}) {
      DuelRecordGame g;
      g.load();
      guest_write32(kSystem, frame);
      g.set_rows(0, {{3, 4, flags, 0, 2}});
      g.run("libduelrecord.DrawRow", {0x3000, 4, 48, guest_read32(g.st(20))});
      size_t markers = 0;
      for (const kit::Call& p : g.calls_of(kNidSprite))
        if (p.a[4] == 13 && p.a[5] == 0) {
          ++markers;
          // The new marker sits at x 437, 2 pixels below the row's top of 48.
          EXPECT_EQ(p.a[1], 437u);
          EXPECT_EQ(p.a[2], 50u);
        }
      EXPECT_EQ(markers, (frame & 8) && flags ? 1u : 0u);
      // The row number: position 4 shows "005", the first digit at x + 25.
      const auto texts = texts_drawn(g);
      ASSERT_GE(texts.size(), 3u);
      // Position 4 shows as 005, drawn right to left in steps of 8 from x + 25 = 29, so the 0 at
      // index 2 lands at 13.
      EXPECT_EQ(texts[0], (std::pair<std::string, u32>{"5", 29}));
      EXPECT_EQ(texts[2], (std::pair<std::string, u32>{"0", 13}));
    }
  }
}

// Each sprite drawn: {x, y, source x, source y, w, h, drawn w, drawn h}.
std::vector<std::vector<s32>> sprites_drawn(const DuelRecordGame& g) {
  std::vector<std::vector<s32>> out;
  const auto sizes = g.calls_of(kNidSize), puts = g.calls_of(kNidSprite);
  const auto v = [](u32 x) { return static_cast<s32>(x); };
  for (size_t i = 0; i < puts.size() && i < sizes.size(); ++i)
    out.push_back({v(puts[i].a[1]), v(puts[i].a[2]), v(puts[i].a[4]), v(puts[i].a[5]), v(sizes[i].a[1]),
                   v(sizes[i].a[2]), v(sizes[i].a[3]), v(sizes[i].a[4])});
  return out;
}

// The nine panel pieces at (x, y), w x h: 6 x 6 corners from the 13 x 13 cell at (64, 0).
std::vector<std::vector<s32>> panel_at(s32 x, s32 y, s32 w, s32 h) {
  // Corners are 6 x 6 and the edges stretch one-pixel strips of the cell. Right and bottom pieces
  // start 6 short of the far edge.
  const s32 r = x + w - 6, b = y + h - 6, iw = w - 12, ih = h - 12;
  return {{x, y, 64, 0, 6, 6, 6, 6},          {r, y, 71, 0, 6, 6, 6, 6},          {x, b, 64, 7, 6, 6, 6, 6},
          {r, b, 71, 7, 6, 6, 6, 6},          {x + 6, y, 70, 0, 1, 6, iw, 6},     {x + 6, b, 70, 7, 1, 6, iw, 6},
          {x, y + 6, 64, 6, 6, 1, 6, ih},     {r, y + 6, 71, 6, 6, 1, 6, ih},     {x + 6, y + 6, 70, 6, 1, 1, iw, ih}};
}

TEST(DuelRecord, HeaderTabAndRowGeometry) {
  // The header: the bar in three pieces, the completion panel 30 + 4 wide ending at 434, the texts.
  DuelRecordGame g;
  g.load();
  guest_write8(g.st(5), 80);
  g.run("libduelrecord.DrawHeader", {0x3000});
  // The bar is 12 + 456 + 12 = 480 wide, its middle stretched from a single column.
  std::vector<std::vector<s32>> want = {{0, 0, 0, 0, 12, 23, 12, 23}, {12, 0, 12, 0, 1, 23, 456, 23},
                                        {468, 0, 13, 0, 12, 23, 12, 23}};
  for (const auto& p : panel_at(400, 2, 34, 19)) want.push_back(p);
  EXPECT_EQ(sprites_drawn(g), want);
  // 80% is drawn right to left: the % at 462, then digits every 9 pixels.
  EXPECT_EQ(g.texts, (std::vector<std::pair<std::string, u32>>{{"", 8}, {"", 402}, {"%", 462}, {"0", 453}, {"8", 444}}));

  // Three tabs of 160, tab 1 current: the others half white, clipped to their label's room.
  DuelRecordGame t;
  t.load();
  guest_write8(t.st(4), 0x31);
  t.run("libduelrecord.DrawTabs", {0x3000, 0, 23, 480, 249});
  // Three tabs share 480 pixels, 160 each, drawn from the sheet row at y 40.
  EXPECT_EQ(sprites_drawn(t), (std::vector<std::vector<s32>>{{0, 23, 0, 32, 480, 249, 480, 249},
                                                              {0, 23, 0, 40, 160, 20, 160, 20},
                                                              {160, 23, 160, 40, 160, 20, 160, 20},
                                                              {320, 23, 320, 40, 160, 20, 160, 20}}));
  std::vector<std::vector<u32>> clips;
  for (const kit::Call& c : t.calls_of(0x20560342)) clips.push_back(std::vector<u32>(c.a + 1, c.a + 5));
  // Each tab not current is clipped to its label's room, 4 in and 152 wide, then the clip is reset
  // to the full 480 x 272 screen.
  EXPECT_EQ(clips, (std::vector<std::vector<u32>>{{4, 25, 152, 13}, {0, 0, 480, 272}, {324, 25, 152, 13}, {0, 0, 480, 272}}));
  std::vector<std::pair<u32, u32>> labels;
  for (const kit::Call& c : t.calls_of(kNidText)) labels.push_back({c.a[0] >> 6, c.a[1] >> 6});
  // The current tab's label is drawn at y 26, while the others sit at y 28.
  EXPECT_EQ(labels, (std::vector<std::pair<u32, u32>>{{4, 28}, {164, 26}, {324, 28}}));

  // A row two units high at (4, 48): the plate, the panel 419 x 47 at x + 42, the description's box.
  DuelRecordGame r;
  r.load();
  r.set_rows(0, {{3, 4, 0, 0, 2}});
  r.run("libduelrecord.DrawRow", {0x3000, 4, 48, guest_read32(r.st(20))});
  want = {{4, 48, 0, 24, 40, 23, 40, 23}};
  for (const auto& p : panel_at(46, 48, 419, 47)) want.push_back(p);
  EXPECT_EQ(sprites_drawn(r), want);
  const auto wrapped = r.calls_of(0x3BB2BAC6);
  ASSERT_EQ(wrapped.size(), 1u);
  // The description box is given in 1/64 units: x 51, y 52, width 408 and height 41.
  EXPECT_EQ(args(wrapped[0], 4), (std::vector<u32>{51 * 64, 52 * 64, 408 * 64, 41 * 64}));
}

// Draw's frame: the cleared layer 0, layer 4's states, the pieces, the rows'
// clip and depth, then layer 5's overlays.
TEST(DuelRecord, DrawsNidSequence) {
  constexpr u32 kLayer = 0xDFCA450B, kLayerDone = 0x1EC5342B, kDepth = 0xF462EE6E, kAlphaTest = 0x09794DF0,
                kBlend = 0xE6E4401F, kBlendFunc = 0x5CBB9E43, kListMode = 0x4175E3DB, kClip = 0x20560342,
                kClear = 0x1D98951B, kA = 0x42110BF9, kB = 0x399AC68A, kC = 0xC62F9EAC, kOverlays = 0x878EE1D3;
  const std::set<u32> framing = {kLayer, kLayerDone, kDepth, kAlphaTest, kBlend, kBlendFunc, kListMode,
                                 kClip,  kClear,     kA,     kB,         kC,     kOverlays};
  DuelRecordGame g;
  g.load();
  guest_write16(g.st(0), 2);
  guest_write8(g.st(4), 0x31);
  g.set_rows(1, ones(3));
  g.run("libduelrecord.Draw");
  std::vector<u32> got, depths, layers;
  for (const kit::Call& c : g.k.calls) {
    if (framing.count(c.nid)) got.push_back(c.nid);
    if (c.nid == kDepth) depths.push_back(c.a[1]);
    if (c.nid == kLayer) layers.push_back(c.a[0]);
  }
  EXPECT_EQ(got, (std::vector<u32>{kLayer, kClear, kA, kB, kC, kLayerDone,
                                   kLayer, kDepth, kDepth, kAlphaTest, kBlend, kBlendFunc, kListMode, kClear, kA, kB, kC,
                                   kClip, kClip, kClip, kClip,  // the two tabs not current
                                   kClip, kDepth, kListMode, kLayerDone,
                                   kLayer, kListMode, kOverlays, kLayerDone}));
  // The three depth calls pass 9, 4 and 2 as their second argument.
  EXPECT_EQ(depths, (std::vector<u32>{9, 4, 2}));
  EXPECT_EQ(layers, (std::vector<u32>{0, 4, 5}));
}

TEST(DuelRecord, DrawWritesOnlyWhatTheCollectorNames) {
  for (u32 state : {0u, 2u}) {
    DuelRecordGame g;
    g.load();
    guest_write16(g.st(0), static_cast<u16>(state));
    guest_write8(g.st(4), 0x31);
    g.set_rows(1, ones(12), 2);
    guest_write32(0x08903E88, 0x08A00000);
    guest_write32(0x08903E78, 0x1000);
    const kit::Result r = g.k.check_collector(record_named("libduelrecord.Draw"), g.m);
    // Draw finishes three layers in state 2 and only one otherwise.
    EXPECT_EQ(g.calls_of(0x1EC5342B).size(), state ? 3u : 1u);
    if (state) {
      size_t rows = 0;
      for (const kit::Call& c : g.calls_of(0x3BB2BAC6)) rows += c.a[1] >= 48u << 6 ? 1 : 0;
      EXPECT_EQ(rows, 9u);  // rows 2 to 10: nine units, the last starting at unit 8
    }
  }
}

// Each registered function the others call is reached through its module
// offset: a hook there sees the call, and the replacement still answers.
TEST(DuelRecord, InnerCallsGoThroughTheirModuleOffsets) {
  struct Case {
    const char* name;
    u32 offset;
    std::function<void(DuelRecordGame&)> run;
  };
  auto update_in = [](u16 state, u8 load_flags) {
    return [=](DuelRecordGame& g) {
      guest_write16(g.st(0), state);
      guest_write8(g.st(64), load_flags);
      g.run("libduelrecord.Update");
    };
  };
  auto draw = [](DuelRecordGame& g) {
    guest_write16(g.st(0), 2);
    guest_write8(g.st(4), 0x30);
    g.set_rows(0, ones(12), 1);
    g.run("libduelrecord.Draw");
  };
  auto draw_valued_row = [](DuelRecordGame& g) {
    g.set_rows(0, {{3, 4, 2, 7, 2}});
    g.run("libduelrecord.DrawRow", {0x3000, 4, 48, guest_read32(g.st(20))});
  };
  const Case cases[] = {
      {"Update loads a step", kLoadStepAt, update_in(0, 0)},
      {"Update builds the rows once loaded", kBuildRowsAt, update_in(0, 3)},
      {"Update takes the input", kHandleInputAt, update_in(2, 0)},
      {"Update unloads", kUnloadAt, update_in(4, 0)},
      {"Unload frees the database", 0x398, [](DuelRecordGame& g) { g.run("libduelrecord.Unload"); }},
      {"LoadStep starts the database load", 0x3D8, [](DuelRecordGame& g) {
         guest_write8(g.st(64), 1);
         g.run("libduelrecord.LoadStep");
       }},
      {"a texture not loaded starts the database load", 0x3D8, [](DuelRecordGame& g) {
         // Slots are 12 bytes. A zero at slot 2's +4 makes its texture count as not loaded.
         guest_write32(g.mod(kSlots) + 12 * 2 + 4, 0);
         g.run("libduelrecord.GetTexture", {4128});
       }},
      {"Init sets up the texture slots", 0x28C, [](DuelRecordGame& g) { g.run("libduelrecord.Init", {0x4EA9}); }},
      {"Draw fills the background", 0x9DC, draw},
      {"Draw draws the header", 0xA20, draw},
      {"Draw draws the tabs", 0xD00, draw},
      {"Draw draws the scroll bar", 0x1DE0, draw},
      {"Draw asks the largest first row", 0x299C, draw},
      {"Draw draws the rows", 0x11E8, draw},
      {"the header draws its number", 0x1770, [](DuelRecordGame& g) { g.run("libduelrecord.DrawHeader", {0x3000}); }},
      {"a row draws its value", 0x1880, draw_valued_row},
      {"a row asks its label", 0x28E0, draw_valued_row},
      {"the input asks the largest first row", 0x299C, [](DuelRecordGame& g) {
         guest_write8(g.st(4), 0x30);
         g.set_rows(0, ones(12));
         guest_write32(kPadRecord + 12, 0x40);
         g.run("libduelrecord.HandleInput");
         // Holding Down moves tab 0's first row from 0 to 1, so the input's own answer still
         // holds.
         EXPECT_EQ(guest_read16(g.st(6)), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuelRecordGame g;
    g.ModuleGame::load();
    // The probe hooks the module offset before chain_inner and the run. Each case must hit that
    // offset at least once through the call named in its description.
    const InnerCallProbe probe(g.mod(c.offset));
    g.chain_inner();
    c.run(g);
    EXPECT_GT(probe.calls(), 0);
  }
}

}  // namespace
