// The field's heap, system sprites and sounds against the fake game: the heap
// word and the system archive are read at their fixed addresses at every base.
#include "field_game.h"

namespace {

using namespace fieldtest;

// Import identifiers scripted through g.import and matched through nid().
constexpr u32 kNidFindSprite = 0xC6C15111, kNidStopSounds = 0x8A309EAF, kNidSoundBusy = 0x04E1CB0F,
              kNidPlay = 0x2AE3C0AD;

TEST(FieldHeap, AllocateReleaseAndHandleUseTheHeapWordAtItsFixedAddress) {
  for (u32 base : kit::kBases) {
    SCOPED_TRACE(base);
    FieldGame g(base);
    // The first import answers 0x08C40000 as Allocate's result and the second answers 0x20E as
    // Release's.
    g.import(0x41AABF28).returns(0x08C40000);
    g.import(0x20E340D9).returns(0x20E);
    g.load();
    guest_write32(kFieldHeapWord, 0x4EA9);
    // At every other base the loader record's heap field holds 0xBAD, so a read from it instead of
    // kFieldHeapWord would show up in the call arguments.
    if (base != kit::kFieldBase) guest_write32(g.rec<FieldLoader>(FieldLoader::heap), 0xBAD);
    EXPECT_EQ(g.run("libfield.Allocate", {0x640}).v0, 0x08C40000u);
    // Allocate passes the heap word first, then the size.
    EXPECT_EQ(g.calls_differ({{nid(0x41AABF28), {0x4EA9, 0x640}, {}}}), Lines{});
    EXPECT_EQ(g.run("libfield.Release", {0x08C40000}).v0, 0x20Eu);
    EXPECT_EQ(g.calls_differ({{nid(0x20E340D9), {0x4EA9, 0x08C40000}, {}}}), Lines{});
    const kit::Result handle = g.run("libfield.HeapHandle");
    EXPECT_EQ(handle.v0, 0x4EA9u);
    // HeapHandle returns the word itself without any call.
    EXPECT_TRUE(g.k.calls.empty());
  }
}

TEST(FieldHeap, SystemSpritesAreLookedUpOnceAndCached) {
  constexpr u32 kArchive = 0xA7C1;
  for (u32 base : kit::kBases) {
    SCOPED_TRACE(base);
    FieldGame g(base);
    // The sprite lookup answers 0, then 0x5B17, then 0xBAD; the cached read below must never reach
    // the third.
    g.import(kNidFindSprite).then(0).then(0x5B17).returns(0xBAD);
    g.load();
    // Entries are 12 bytes apart, so entry 4 starts 48 bytes in; its id is the first word and the
    // cached sprite is the second.
    const u32 entry = g.rec<FieldSystemSprites>(12 * 4);
    guest_write32(entry, 0x1D04);  // entry 4's id

    // No archive yet: 0, nothing cached, no call.
    kit::Result r = g.run("libfield.SystemSprite", {4});
    EXPECT_EQ(r.v0, 0u);
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_EQ(r.changed, Ranges{});

    guest_write32(kFieldSystemArchive, kArchive);
    // A lookup that finds nothing caches 0 and is tried again.
    r = g.run("libfield.SystemSprite", {4});
    EXPECT_EQ(r.v0, 0u);
    EXPECT_EQ(g.calls_differ({{nid(kNidFindSprite), {kArchive, 0x1D04}, {}}}), Lines{});
    r = g.run("libfield.SystemSprite", {4});
    EXPECT_EQ(r.v0, 0x5B17u);
    EXPECT_EQ(g.calls_differ({{nid(kNidFindSprite), {kArchive, 0x1D04}, {}}}), Lines{});
    // Only the bytes that differ count as changed, so 0x5B17 written over 0 shows as two.
    EXPECT_EQ(r.changed, (Ranges{{entry + 4, 2}}));  // 0x00005B17 over 0
    // Cached: no call.
    r = g.run("libfield.SystemSprite", {4});
    EXPECT_EQ(r.v0, 0x5B17u);
    EXPECT_TRUE(g.k.calls.empty());
  }
}

TEST(FieldHeap, SoundsPlayOnlyWhenReadyAndAsTheModeSays) {
  struct Row {
    const char* what;
    u32 ready, mode, busy;
    u32 v0;
    std::vector<kit::Expected> calls;
  };
  const kit::Expected play = {nid(kNidPlay), {25106}, {}};
  const kit::Expected stop = {nid(kNidStopSounds), {}, {}};
  const kit::Expected busy = {nid(kNidSoundBusy), {}, {}};
  // Not ready plays nothing in any mode; mode 1 plays only when the busy query returns 0, mode 2
  // stops all sounds first, and a sound that plays returns the play import's 0x501.
  const Row rows[] = {
      {"not ready, mode 0", 0, 0, 0, 0, {}},
      {"not ready, mode 1", 0, 1, 0, 0, {}},
      {"not ready, mode 2", 0, 2, 0, 0, {}},
      {"mode 0 plays", 1, 0, 1, 0x501, {play}},
      {"mode 1, quiet: plays", 1, 1, 0, 0x501, {busy, play}},
      {"mode 1, busy: nothing", 1, 1, 1, 0, {busy}},
      {"mode 2 stops the others first", 1, 2, 1, 0x501, {stop, play}},
      {"mode 3 plays", 1, 3, 1, 0x501, {play}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    g.import(kNidPlay).returns(0x501);
    g.import(kNidStopSounds).returns(0x5709);
    g.import(kNidSoundBusy).returns(row.busy);
    g.load();
    guest_write32(g.rec<FieldState>(FieldState::sound_ready), row.ready);
    const kit::Result r = g.run("libfield.PlaySoundWhenReady", {25106, row.mode});
    EXPECT_EQ(r.v0, row.v0);
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    // Whether a sound plays or not, no guest memory changes.
    EXPECT_EQ(r.changed, Ranges{});
  }
}

}  // namespace
