// The story's player accessors, flag bits, date field addresses, heaps,
// register resets and lookups.
#include "story_game.h"

namespace {

using namespace storytest;

// Import ids stubbed in these tests: the fill import is checked with (address, 0, length)
// arguments and the heap import with (address, size).
constexpr u32 kNidFill = 0x10F3BB61, kNidHeap = 0x1856E536;

// The Field accessors return the player pointer plus their offset rather than the word stored
// there, while PlayerCharacter returns the word at player plus 0x14.
TEST(StoryPlayer, AccessorsReadThroughThePlayerPointer) {
  StoryGame g;
  g.load();
  const StoryWorld w = bind_world(g);
  guest_write32(w.player + 0x14, 28);
  EXPECT_EQ(g.run("libstory.PlayerCharacter").v0, 28u);
  EXPECT_EQ(g.run("libstory.PlayerField30").v0, w.player + 0x30);
  EXPECT_EQ(g.run("libstory.PlayerField84").v0, w.player + 0x84);
  EXPECT_EQ(g.run("libstory.PlayerField2C").v0, w.player + 0x2C);
  // PlayerValue reads the first player word and turns a stored 0 into 1; every other value,
  // all-ones included, comes back unchanged.
  for (const auto& [stored, want] : {std::pair{0u, 1u}, {1u, 1u}, {5u, 5u}, {0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    guest_write32(w.player, stored);
    EXPECT_EQ(g.run("libstory.PlayerValue").v0, want);
  }
  // Nothing ignores its arguments, leaving v0 at the harness sentinel and memory untouched.
  const kit::Result r = g.run("libstory.Nothing", {1, 2});
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
  EXPECT_TRUE(r.changed.empty());
}

TEST(StoryPlayer, FlagBits) {
  StoryGame g;
  g.load();
  const StoryWorld w = bind_world(g);
  // 0x80000005 sets bits 0, 2 and 31, so FlagBit n tests bit n - 1: n = 1, 3 and 32 read 1, while
  // 0 and anything above 32 read 0.
  guest_write32(w.flags + 8, 0x80000005);
  const std::pair<u32, u32> cases[] = {{1, 1}, {2, 0}, {3, 1}, {31, 0}, {32, 1}, {0, 0}, {33, 0}, {0xFFFFFFFF, 0}};
  for (const auto& [n, want] : cases) EXPECT_EQ(g.run("libstory.FlagBit", {n}).v0, want) << n;
}

TEST(StoryPlayer, DateFieldPointersInTheirOrder) {
  for (u32 base : kStoryBases) {
    StoryGame g(base);
    g.load();
    const StoryWorld w = bind_world(g);
    // The buffer has 32 bytes, but only six words (24 bytes) may be written, as the collector
    // check below requires.
    const u32 out = g.k.heap(32);
    const kit::Result r = g.check("libstory.DateFieldPointers", {out});
    // The order is not ascending: the pointer to 0x10 comes first, then 0x08, 0x1C, 0x14, 0x18 and
    // 0x20.
    const u32 want[] = {w.date + 0x10, w.date + 0x08, w.date + 0x1C, w.date + 0x14, w.date + 0x18, w.date + 0x20};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(guest_read32(out + 4 * i), want[i]) << i;
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
    EXPECT_EQ(collected(g, "libstory.DateFieldPointers", {out}), (Ranges{{out, 24}}));
  }
}

// MakeHeaps first zeroes 424 bytes at 0x2C5180, a block that covers the result words at 0x2C530C
// to 0x2C5314. It then makes three heaps at fixed guest addresses that are the same for every
// base, and each heap ends where the one before it starts: 0x08F41B80 + 0x40000 = 0x08F81B80.
TEST(StoryPlayer, MakeHeapsClearsItsStateThenMakesTheThreeHeapsInOrder) {
  for (u32 base : kStoryBases) {
    StoryGame g(base);
    g.import(kNidFill);
    // The heap import answers 0x4C, 0x4D and then 0x45 in turn, so each stored word and the final
    // v0 can be told apart.
    g.import(kNidHeap).then(0x4C).then(0x4D).returns(0x45);
    g.load();
    const kit::Result r = g.run("libstory.MakeHeaps");
    EXPECT_EQ(g.calls_differ({{nid(kNidFill), {g.mod(0x2C5180), 0, 424}, {}},
                              {nid(kNidHeap), {0x08F81B80, 0x240000}, {}},
                              {nid(kNidHeap), {0x08F41B80, 0x40000}, {}},
                              {nid(kNidHeap), {0x08F21B80, 0x20000}, {}}}),
              Lines{});
    EXPECT_EQ(guest_read32(g.mod(0x2C530C)), 0x4Cu);
    EXPECT_EQ(guest_read32(g.mod(0x2C5310)), 0x4Du);
    EXPECT_EQ(guest_read32(g.mod(0x2C5314)), 0x45u);
    EXPECT_EQ(r.v0, 0x45u);
  }
}

// ResetRegisters zeroes 664 bytes at 0x24EA8 through the fill import, then writes 0, 1 and 107 at
// byte offsets 0, 8 and 20; ResetRegisterCursor writes only those three words and calls nothing.
TEST(StoryPlayer, RegisterResetsStartTheirThreeWords) {
  for (u32 base : kStoryBases) {
    StoryGame g(base);
    g.import(kNidFill).returns(0x77);
    g.load();
    // The stubbed fill clears nothing, so the words read back only because the function stores
    // them after the call.
    fill_pattern(g.mod(0x24EA8), 664);
    kit::Result r = g.check("libstory.ResetRegisters");
    EXPECT_EQ(g.calls_differ({{nid(kNidFill), {g.mod(0x24EA8), 0, 664}, {}}}), Lines{});
    EXPECT_EQ(r.v0, 0x77u);
    const u32 words[][2] = {{0x24EA8, 0}, {0x24EB0, 1}, {0x24EBC, 107}};
    for (const auto& [o, v] : words) EXPECT_EQ(guest_read32(g.mod(o)), v);
    EXPECT_EQ(collected(g, "libstory.ResetRegisters", {}), (Ranges{{g.mod(0x24EA8), 664}}));

    fill_pattern(g.mod(0x24EA8), 664);
    r = g.check("libstory.ResetRegisterCursor");
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
    EXPECT_EQ(r.changed, (Ranges{{g.mod(0x24EA8), 4}, {g.mod(0x24EB0), 4}, {g.mod(0x24EBC), 4}}));
    for (const auto& [o, v] : words) EXPECT_EQ(guest_read32(g.mod(o)), v);
    EXPECT_EQ(collected(g, "libstory.ResetRegisterCursor", {}),
              (Ranges{{g.mod(0x24EA8), 4}, {g.mod(0x24EB0), 4}, {g.mod(0x24EBC), 4}}));
  }
}

// Object ids are the character number plus 2 up to 149, and 0 from 150 on. Codes 8 to 11 give 2 *
// (code - 8) + 1, so 10 gives 5. Languages 0 to 5 come back as they are, and any other language
// leaves v0 untouched.
TEST(StoryPlayer, ObjectIdsOddNumbersAndLanguages) {
  StoryGame g;
  g.load();
  const std::pair<u32, u32> objects[] = {{0, 2}, {149, 151}, {150, 0}, {0xFFFFFFFF, 0}};
  for (const auto& [n, want] : objects) EXPECT_EQ(g.run("libstory.ObjectIdOfCharacter", {n}).v0, want);
  const std::pair<u32, u32> odd[] = {{7, 0}, {8, 1}, {9, 3}, {10, 5}, {11, 7}, {12, 0}, {0, 0}, {0xFFFFFFFF, 0}};
  for (const auto& [code, want] : odd) EXPECT_EQ(g.run("libstory.OddNumberOfCode", {code}).v0, want);
  for (u32 language = 0; language < 6; ++language)
    EXPECT_EQ(g.run("libstory.LanguageIndex", {language}).v0, language);
  for (u32 language : {6u, 0xFFFFFFFFu}) EXPECT_EQ(g.run("libstory.LanguageIndex", {language}).v0, kit::kV0Sentinel);
}

// Places 1 to 27 come from the table without calls, and 0, 28 and above give 30. Places 6 and 13
// instead depend on the code at 0x76B4, so their table entries, like entry 0, are never read.
TEST(StoryPlayer, PlaceTextNumbers) {
  const u32 table[] = {0,  1,  2,  3,  4,  5,  0,  13, 14, 15, 16, 17, 18, 0,
                       20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 36, 39};
  for (u32 after : {0u, 1u}) {
    StoryGame g;
    // Nonzero from 0x76B4 gives 37 and 38 for places 6 and 13; zero gives 12 and 19.
    g.at(0x76B4).returns(after ? 0x100 : 0);
    g.load();
    for (u32 place = 1; place <= 27; ++place) {
      if (place == 6 || place == 13) continue;
      EXPECT_EQ(g.run("libstory.PlaceTextNumber", {place}).v0, table[place]) << place;
      EXPECT_TRUE(g.k.calls.empty());
    }
    for (u32 place : {0u, 28u, 0xFFFFFFFFu}) EXPECT_EQ(g.run("libstory.PlaceTextNumber", {place}).v0, 30u);
    EXPECT_EQ(g.run("libstory.PlaceTextNumber", {6}).v0, after ? 37u : 12u);
    // Place 6 makes exactly one call to 0x76B4.
    EXPECT_EQ(g.calls_differ({{off(0x76B4), {}, {}}}), Lines{});
    EXPECT_EQ(g.run("libstory.PlaceTextNumber", {13}).v0, after ? 38u : 19u);
  }
}

}  // namespace
