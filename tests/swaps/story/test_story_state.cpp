// The story module's bindings, character table setters, resets and small
// state accessors. The expected rows are typed from the module's
// documentation, apart from the replacements' own tables.
#include <algorithm>

#include "story_game.h"

namespace {

using namespace storytest;

// Import id of the fill that each reset calls with (block, 0, length).
constexpr u32 kNidFill = 0x10F3BB61;
// The module data the families write, filled with a pattern before each run.
constexpr u32 kLowData = 0x19A1C, kLowDataEnd = 0x25180, kHighData = 0x2C5180, kHighDataEnd = 0x2C7B38;

// Both data ranges get the pattern so that stores show in the memory diff; ResetModuleCursor's
// block, 0x2C7B34 plus 4, ends exactly at kHighDataEnd.
void fill_data(const StoryGame& g) {
  fill_pattern(g.mod(kLowData), kLowDataEnd - kLowData);
  fill_pattern(g.mod(kHighData), kHighDataEnd - kHighData);
}

// Adjacent ranges as the memory diff reports them.
Ranges merged(Ranges rs) {
  // Sorting by address lets one pass join each range that starts exactly where the last one ends,
  // while overlapping ranges stay separate. BindCalendar's words at 0x25144, 0x25148 and 0x25140
  // sort and join into one 12-byte range at 0x25140.
  std::sort(rs.begin(), rs.end(), [](const kit::Range& a, const kit::Range& b) { return a.addr < b.addr; });
  Ranges out;
  for (const kit::Range& r : rs)
    if (!out.empty() && out.back().addr + out.back().len == r.addr)
      out.back().len += r.len;
    else
      out.push_back(r);
  return out;
}

// Argument i of the bind is expected at globals[i], and arguments past the list must not be
// stored.
struct BindCase {
  const char* name;
  std::vector<u32> globals;  // a0, a1, a2 go to these offsets
};
const BindCase kBindCases[] = {
    {"libstory.BindCharacters", {0x19A20, 0x19A1C}},
    {"libstory.BindPlayer", {0x24E9C, 0x24EA0}},
    {"libstory.BindRegisters", {0x24EA4}},
    {"libstory.BindCalendar", {0x25144, 0x25148, 0x25140}},
    {"libstory.BindSystemMessages", {0x25164, 0x25168}},
    {"libstory.BindCharacterMessages", {0x2514C, 0x25150, 0x25154}},
    {"libstory.BindMapMessages", {0x25158, 0x2515C, 0x25160}},
    {"libstory.BindFieldTables", {0x2516C, 0x25170}},
    {"libstory.BindMode", {0x2C7AD0}},
    {"libstory.BindFieldState", {0x2C5344}},
    {"libstory.BindMail", {0x2C701C}},
    {"libstory.BindMailTable", {0x2C7020}},
    {"libstory.BindMailTexts", {0x2C7024, 0x2C7028}},
    {"libstory.BindItems", {0x2C702C}},
    {"libstory.BindItemTable", {0x2C7030}},
    {"libstory.BindCards", {0x2C72D8}},
    {"libstory.BindCardTable", {0x2C72DC}},
    {"libstory.BindShop", {0x2C7360}},
    {"libstory.BindLessons", {0x2C7ABC}},
    {"libstory.BindLessonPlan", {0x2C7AC0}},
    {"libstory.BindLessonScript", {0x2C7AC4}},
    {"libstory.BindLessonTexts", {0x2C7AC8, 0x2C7ACC}},
    {"libstory.SetFlag44D4", {0x2C7AD4}},
    {"libstory.SetFlag44D8", {0x2C7AD8}},
    {"libstory.BindMorning", {0x2C7AE0}},
    {"libstory.BindMorningPlan", {0x2C7AE4}},
    {"libstory.BindMorningScript", {0x2C7AE8}},
    {"libstory.BindMorningTexts", {0x2C7AEC, 0x2C7AF0}},
    {"libstory.BindModuleList", {0x2C7B30}},
};

TEST(StoryState, EachBindStoresItsArgumentsAtExactlyItsGlobals) {
  // Bytes below 0x80: the pattern has none, so every stored byte shows as changed.
  const std::vector<u32> args = {0x10213243, 0x14253647, 0x18293A4B, 0x1C2D3E4F, 0x20304050};
  for (const BindCase& c : kBindCases) {
    for (u32 base : kStoryBases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(base));
      StoryGame g(base);
      g.load();
      fill_data(g);
      // All five arguments go in although no bind takes more than three, so a stray store of a
      // spare argument would show as an extra range.
      const kit::Result r = g.run(c.name, args);
      Ranges want;
      for (size_t i = 0; i < c.globals.size(); ++i) {
        want.push_back({g.mod(c.globals[i]), 4});
        EXPECT_EQ(guest_read32(g.mod(c.globals[i])), args[i]);
      }
      // The diff reports neighbouring globals as one range, so the expected list is joined here
      // but not for the collector.
      EXPECT_EQ(r.changed, merged(want));
      EXPECT_EQ(r.v0, kit::kV0Sentinel);  // no result
      // Binds make no import or function calls.
      EXPECT_TRUE(g.k.calls.empty());
      EXPECT_EQ(collected(g, c.name, args), want);  // one word per global, in argument order
    }
  }
}

// Storing zero is not skipped: the pattern has no zero bytes, so all three words show up as one
// joined 12-byte range.
TEST(StoryState, BindsStoreZeroUnchanged) {
  StoryGame g;
  g.load();
  fill_data(g);
  const kit::Result r = g.run("libstory.BindCalendar", {0, 0, 0});
  EXPECT_EQ(r.changed, (Ranges{{g.mod(0x25140), 12}}));
  for (u32 o : {0x25140u, 0x25144u, 0x25148u}) EXPECT_EQ(guest_read32(g.mod(o)), 0u);
}

// A setter takes a character number in a0 and stores the following words, starting with a1, at one
// field of that character's record.
struct SetterCase {
  const char* name;
  u32 field;  // in the character's record
  u32 words;  // a1 on
};
const SetterCase kSetterCases[] = {
    {"libstory.SetCharacterTables", 0x00, 4},    {"libstory.SetCharacterTable10", 0x10, 1},
    {"libstory.SetCharacterRules14", 0x14, 1},   {"libstory.SetCharacterTable18", 0x18, 1},
    {"libstory.SetCharacterTable1C", 0x1C, 1},   {"libstory.SetCharacterSchedule20", 0x20, 1},
};

TEST(StoryState, EachSetterStoresIntoItsCharactersRecordOnly) {
  for (const SetterCase& c : kSetterCases) {
    for (u32 base : kStoryBases) {
      // The first, a middle and the last character record.
      for (u32 n : {0u, 77u, 149u}) {
        SCOPED_TRACE(std::string(c.name) + " character " + std::to_string(n));
        StoryGame g(base);
        g.load();
        fill_data(g);
        const std::vector<u32> args = {n, 0x11110001, 0x22220002, 0x33330003, 0x44440004};
        const kit::Result r = g.run(c.name, args);
        // Records are 308 bytes from 0x19A24, so character 149 starts at 0x24D68 and its record
        // ends at 0x24E9C. That is also the end of ResetCharacterScripts' 46200-byte block, which
        // holds 150 records.
        const u32 at = g.mod(0x19A24 + 308 * n + c.field);
        EXPECT_EQ(r.changed, (Ranges{{at, 4 * c.words}}));
        for (u32 k = 0; k < c.words; ++k) EXPECT_EQ(guest_read32(at + 4 * k), args[1 + k]);
        EXPECT_EQ(r.v0, kit::kV0Sentinel);
        EXPECT_EQ(collected(g, c.name, args), (Ranges{{at, 4 * c.words}}));
      }
    }
  }
}

struct ResetCase {
  const char* name;
  u32 block, length;
};
const ResetCase kResetCases[] = {
    {"libstory.ResetCharacterScripts", 0x19A24, 46200}, {"libstory.ResetPlayer1D28", 0x2C5328, 28},
    {"libstory.ResetMessages1D5C", 0x2C535C, 16},       {"libstory.ResetMode44D4", 0x2C7AD4, 12},
    {"libstory.ResetMailTables", 0x2C7020, 12},         {"libstory.ResetCalendarTables", 0x2514C, 40},
    {"libstory.ResetFieldState", 0x2C5348, 16},         {"libstory.ResetItemTables", 0x2C7030, 132},
    {"libstory.ResetCardTables", 0x2C72DC, 132},        {"libstory.ResetShopTables", 0x2C70B4, 548},
    {"libstory.ResetShopFlags", 0x2C7364, 8},           {"libstory.ResetLessonTables", 0x2C7AC0, 16},
    {"libstory.ResetMorningTables", 0x2C7AE4, 16},      {"libstory.ResetField1D58", 0x2C5358, 2},
    {"libstory.ResetModuleSlots", 0x2C7AF4, 56},        {"libstory.ResetPreloadFlags", 0x2C7B2C, 4},
    {"libstory.ResetModuleCursor", 0x2C7B34, 4},
};

TEST(StoryState, EachResetMakesOneFillCallAndReturnsItsResult) {
  for (const ResetCase& c : kResetCases) {
    for (u32 base : kStoryBases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(base));
      StoryGame g(base);
      // A result unique to each case shows that v0 is passed through from the fill and not mixed
      // up between resets.
      g.import(kNidFill).returns(0xF1110000 + c.length);
      g.load();
      const kit::Result r = g.run(c.name);
      // Exactly one fill call, with the block address, a zero value and the length in bytes.
      EXPECT_EQ(g.calls_differ({{nid(kNidFill), {g.mod(c.block), 0, c.length}, {}}}), Lines{});
      EXPECT_EQ(r.v0, 0xF1110000 + c.length);
      EXPECT_TRUE(r.changed.empty());  // the game's fill does the clearing
      EXPECT_EQ(collected(g, c.name, {}), (Ranges{{g.mod(c.block), c.length}}));
    }
  }
}

// The resets' fill, made by a stand-in that clears like the game's, stays inside the collector's range.
TEST(StoryState, ResetsClearOnlyTheirCollectorsRange) {
  // Here the fill really zeroes memory, so the diff shows every byte each reset asks to clear.
  for (const ResetCase& c : kResetCases) {
    SCOPED_TRACE(c.name);
    StoryGame g;
    // Zeroes a2 bytes at a0, a2 being two registers after a0.
    g.import(kNidFill).answers([](CpuContext* cpu) {
      guest_zero(cpu->gpr[R_A0], cpu->gpr[R_A0 + 2]);
      cpu->gpr[R_V0] = 0;
    });
    g.load();
    fill_data(g);
    const kit::Result r = g.check(c.name);
    // With no zero bytes in the pattern every cleared byte shows, so a length or address off by
    // one byte would change this range.
    EXPECT_EQ(r.changed, (Ranges{{g.mod(c.block), c.length}}));
  }
}

// --- accessors ---

TEST(StoryState, FieldStateModeAndItsHalfword) {
  // FieldStateMode returns the word at field_state + 4. SetFieldStateHalfword stores only the low
  // 16 bits of a0 at field_state + 0x10, so 0x12345678 leaves 0xBBBB5678 in that little-endian
  // word.
  StoryGame g;
  g.load();
  const StoryWorld w = bind_world(g);
  guest_write32(w.field_state + 4, 0xFFFFFFFE);
  EXPECT_EQ(g.run("libstory.FieldStateMode").v0, 0xFFFFFFFEu);
  guest_write32(w.field_state + 0x0C, 0xAAAAAAAA);
  guest_write32(w.field_state + 0x10, 0xBBBBBBBB);
  const kit::Result r = g.check("libstory.SetFieldStateHalfword", {0x12345678});
  EXPECT_EQ(r.changed, (Ranges{{w.field_state + 0x10, 2}}));
  EXPECT_EQ(guest_read32(w.field_state + 0x10), 0xBBBB5678u);  // the neighbours keep their bytes
  EXPECT_EQ(guest_read32(w.field_state + 0x0C), 0xAAAAAAAAu);
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
  // The collector reports the same two bytes whatever the argument.
  EXPECT_EQ(collected(g, "libstory.SetFieldStateHalfword", {1}), (Ranges{{w.field_state + 0x10, 2}}));
}

TEST(StoryState, StoryModeStepStateAndPhase) {
  StoryGame g;
  g.load();
  const StoryWorld w = bind_world(g);
  // StoryMode reads the word at mode + 4, which SetStoryMode overwrites with a0 as given, all-ones
  // included.
  guest_write32(w.mode + 4, 7);
  EXPECT_EQ(g.run("libstory.StoryMode").v0, 7u);
  const kit::Result set = g.check("libstory.SetStoryMode", {0xFFFFFFFF});
  EXPECT_EQ(set.changed, (Ranges{{w.mode + 4, 4}}));
  EXPECT_EQ(g.run("libstory.StoryMode").v0, 0xFFFFFFFFu);
  // Called without arguments, the collector still reports that word.
  EXPECT_EQ(collected(g, "libstory.SetStoryMode", {}), (Ranges{{w.mode + 4, 4}}));

  // StepState returns the word at 0x2C5328, the first word of the block ResetPlayer1D28 clears.
  guest_write32(g.mod(0x2C5328), 0x8000);
  EXPECT_EQ(g.run("libstory.StepState").v0, 0x8000u);
  // StoryPhase returns the word at 0x2C7ADC as stored; StoryPhaseIsOne compares the whole word, so
  // 0x101 does not count as one.
  for (const auto& [phase, is_one] : {std::pair{1u, 1u}, {0u, 0u}, {4u, 0u}, {0x101u, 0u}, {0xFFFFFFFFu, 0u}}) {
    guest_write32(g.mod(0x2C7ADC), phase);
    EXPECT_EQ(g.run("libstory.StoryPhase").v0, phase);
    EXPECT_EQ(g.run("libstory.StoryPhaseIsOne").v0, is_one);
  }
}

// Phases 1 to 4 are stored and give 1 without any call. Any other value stores 1 over the old
// phase, calls import 0xDF779CF3 once with argument 1 and gives 0, whatever that import returns.
TEST(StoryState, SetStoryPhaseTakesOneToFourAndReportsTheRest) {
  for (u32 phase : {1u, 2u, 3u, 4u}) {
    StoryGame g;
    g.import(0xDF779CF3);
    g.load();
    const kit::Result r = g.run("libstory.SetStoryPhase", {phase});
    EXPECT_EQ(r.v0, 1u);
    EXPECT_EQ(guest_read32(g.mod(0x2C7ADC)), phase);
    EXPECT_TRUE(g.k.calls.empty());
  }
  for (u32 phase : {0u, 5u, 0xFFFFFFFFu}) {
    StoryGame g;
    g.import(0xDF779CF3).returns(9);
    g.load();
    guest_write32(g.mod(0x2C7ADC), 3);
    const kit::Result r = g.run("libstory.SetStoryPhase", {phase});
    EXPECT_EQ(r.v0, 0u);
    EXPECT_EQ(guest_read32(g.mod(0x2C7ADC)), 1u);
    EXPECT_EQ(g.calls_differ({{nid(0xDF779CF3), {1}, {}}}), Lines{});
  }
}

// The word at 0x2C7B28 holds a guest function address. Zero means no call, and v0 stays at the
// sentinel; otherwise the function is called and its v0 returned.
TEST(StoryState, RunStepCallbackCallsOnlyASetCallback) {
  StoryGame g;
  g.fn(0x08A40000).returns(0x5151);
  g.load();
  EXPECT_EQ(g.run("libstory.RunStepCallback").v0, kit::kV0Sentinel);  // none set: no call, no v0
  EXPECT_TRUE(g.k.calls.empty());
  guest_write32(g.mod(0x2C7B28), 0x08A40000);
  EXPECT_EQ(g.run("libstory.RunStepCallback").v0, 0x5151u);
  EXPECT_EQ(g.calls_differ({{ptr(0x08A40000), {}, {}}}), Lines{});
}

// RunCallbacks calls the code at 0x13664 first and only then reads the frame callback at 0x2C533C,
// so a pointer set during that call is used and one cleared during it is not.
TEST(StoryState, RunCallbacksReadsTheFrameCallbackAfterTheStepCallback) {
  StoryGame g;
  g.at(0x13664).answers([&](CpuContext* cpu) {  // the step callback installs the frame callback
    guest_write32(g.mod(0x2C533C), 0x08A50000);
    cpu->gpr[R_V0] = 1;
  });
  g.fn(0x08A50000).returns(0x7777);
  g.load();
  const kit::Result r = g.run("libstory.RunCallbacks");
  EXPECT_EQ(g.calls_differ({{off(0x13664), {}, {}}, {ptr(0x08A50000), {}, {}}}), Lines{});
  // With a frame callback present, its v0 is the result.
  EXPECT_EQ(r.v0, 0x7777u);

  StoryGame h;
  h.at(0x13664).answers([&](CpuContext* cpu) {  // and here clears it
    guest_write32(h.mod(0x2C533C), 0);
    cpu->gpr[R_V0] = 0x44;
  });
  h.fn(0x08A50000);
  h.load();
  guest_write32(h.mod(0x2C533C), 0x08A50000);
  // Without one, the 0x13664 call's result is returned, and 0x08A50000 is never called although it
  // was set beforehand.
  EXPECT_EQ(h.run("libstory.RunCallbacks").v0, 0x44u);
  EXPECT_EQ(h.calls_differ({{off(0x13664), {}, {}}}), Lines{});
}

// Slots are words from 0x2C7AF8; zero ids and, per slot 5, negative ids read as not loaded, while
// positive ids read as loaded.
TEST(StoryState, ModuleLoadedTakesTheSlotUnsigned) {
  StoryGame g;
  g.load();
  for (u32 slot = 0; slot < 12; ++slot) guest_write32(g.mod(0x2C7AF8 + 4 * slot), slot % 3 == 0 ? 0 : slot);
  guest_write32(g.mod(0x2C7AF8 + 4 * 5), 0xFFFFFFFF);  // a negative id is not loaded
  // Slot 12 would be this nonzero word at 0x2C7AF8 + 48 = 0x2C7B28, yet it reads as 0, so slots
  // past 11 are rejected.
  guest_write32(g.mod(0x2C7B28), 5);                     // what lies after slot 11
  // 0xFFFFFFFF is taken unsigned, as a slot far past 11, and reads 0.
  const std::pair<u32, u32> cases[] = {{0, 0}, {1, 1}, {3, 0}, {5, 0}, {11, 1}, {12, 0}, {0xFFFFFFFF, 0}};
  for (const auto& [slot, loaded] : cases) EXPECT_EQ(g.run("libstory.ModuleLoaded", {slot}).v0, loaded) << slot;
}

}  // namespace
