// The title flow's start and menu screens against the fake game: the work
// area's clear, menu archives (sp checked by the kit), fades and fade
// tables, info boxes, the loading, opening and menu screens, the logos, the
// main list's labels with "Graphics", and the row menu text box's set-up,
// layout (integer and floating-point) and character-counted drawing.
#include <cmath>
#include <limits>

#include "title_game.h"

namespace {

using namespace titletest;
using S = TitleScreenState;
using R = TitleRowMenu;
using L = TitleList;

// Taken as the stack pointer a guest function starts with. Stack addresses below are derived from
// it, such as LoadMenuArchive's path buffer 256 bytes down and the four measure outputs 4, 8, 12
// and 16 below it.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;
// Start cursor handed to the drawing functions. The tests follow it through the first arguments of
// the drawing callees and through the function's result.
constexpr u32 kCursor = 0x08A00000;

// Only the call targets, in recorded order, for tests that check which functions run and in what
// order while checking arguments separately or not at all.
std::vector<std::string> targets(const kit::Kit& k) {
  std::vector<std::string> out;
  for (const kit::Call& c : k.calls) out.push_back(c.target());
  return out;
}

// --- the flow's start ---

TEST(TitleMenus, InitFlowClearsExactlyTheWorkAreaAndSetsUpTheRecords) {
  TitleGame g;
  g.import(0xA200D82D);
  g.import(0x8F7249A7);
  g.k.import(g.m, 0xEA748E31, "sceKernelChangeCurrentThreadAttr");
  g.import(0x1856E536).returns(0x4EA9);
  for (u32 n : {0x13A4081Au, 0x4AA58320u}) g.import(n);
  for (u32 o : {0x4E60u, 0x825Cu, 0x4C28u, 0xCD3Cu}) g.at(o);
  g.load();
  // The pattern covers one byte on each side of the work area. The two bytes read next must
  // survive the run, so the clear may not write outside the area.
  fill_pattern(kTitleWorkArea - 1, kTitleWorkAreaSize + 2);
  const u8 before = guest_read8(0x09B2972F), after = guest_read8(0x09B2CBF8);
  g.run("libtitle.InitFlow");
  EXPECT_EQ(guest_read8(0x09B2972F), before);
  EXPECT_EQ(guest_read8(0x09B2CBF8), after);
  // The heap word holds 0x4EA9, the answer of the 0x1856E536 import. Zeroing it after this check
  // lets the scan below demand zero on every byte of the area.
  EXPECT_EQ(guest_read32(title_heap), 0x4EA9u);
  guest_write32(title_heap, 0);
  for (u32 a = kTitleWorkArea; a < kTitleWorkArea + kTitleWorkAreaSize; ++a) ASSERT_EQ(guest_read8(a), 0) << a;
  // 0x4EA9 from the 0x1856E536 import is passed on as 0x825C's first argument and 0xCD3C's second.
  // 0x4C28 runs on three records 0x120 apart: 0x09B298D8, 0x09B299F8 and 0x09B29B18. 0x4E60 runs
  // on 0x09B29FAC before and after them, then on 0x09B2A028.
  EXPECT_EQ(g.calls_differ({{nid(0xA200D82D), {}, {}},
                            {nid(0x8F7249A7), {0}, {}},
                            {"import sceKernelChangeCurrentThreadAttr (nid ea748e31)", {0, 0x4000}, {}},
                            {nid(0x1856E536), {0x08F29730, 0xC00000}, {}},
                            {nid(0x13A4081A), {0}, {}},
                            {off(0x4E60), {0x09B29FAC}, {}},
                            {nid(0x4AA58320), {1}, {}},
                            {off(0x825C), {0x4EA9, 39, 320, 14}, {}},
                            {off(0x4C28), {0x09B298D8}, {}},
                            {off(0x4C28), {0x09B299F8}, {}},
                            {off(0x4C28), {0x09B29B18}, {}},
                            {off(0x4E60), {0x09B29FAC}, {}},
                            {off(0x4E60), {0x09B2A028}, {}},
                            {off(0xCD3C), {0x09B29C38, 0x4EA9}, {}}}),
            Lines{});
}

// --- menu archives ---

TEST(TitleMenus, LoadMenuArchiveLoadsOnlyAnArchiveThatIsThere) {
  // Covers a real archive size, zero and a negative answer. Only a positive size reaches the
  // allocation and the read.
  for (s32 size : {0x2000, 0, -5}) {
    SCOPED_TRACE(size);
    TitleGame g;
    g.import(0x7661E728);
    g.import(0xD2A768F4).returns(static_cast<u32>(size));
    g.import(0x41AABF28).returns(0x09100000);
    g.import(0x8288EEBC).returns(0x10AD);
    g.load();
    guest_write32(title_heap, 0x4EA9);
    const kit::Result r = g.run("libtitle.LoadMenuArchive", {5});  // the kit checks sp on both paths
    const u32 path = kEntrySp - 256;
    // The format call takes entry 5 of a name table with 64-byte entries at module offset 0x27CF8,
    // that is 0x27CF8 + 320. The size query then gets 3 and the same stack buffer.
    std::vector<kit::Expected> want = {{nid(0x7661E728), {path, g.mod(0x27CF8 + 64 * 5)}, {}},
                                       {nid(0xD2A768F4), {3, path}, {}}};
    if (size > 0) {
      // A buffer of exactly the reported size comes from heap 0x4EA9. The read then gets that
      // buffer twice, around the size and module offset 0x4060.
      want.push_back({nid(0x41AABF28), {0x4EA9, 0x2000}, {}});
      want.push_back({nid(0x8288EEBC), {3, path, 0x09100000, 0x2000, g.mod(0x4060), 0x09100000}, {}});
    }
    EXPECT_EQ(g.calls_differ(want), Lines{});
    // On success v0 is the read's answer. Otherwise the size answer, 0 or -5, comes back
    // unchanged.
    EXPECT_EQ(r.v0, size > 0 ? 0x10ADu : static_cast<u32>(size));
    // Slot 5 of the four-byte archive table holds the buffer only after a successful load. It
    // reads zero on both failing paths.
    EXPECT_EQ(guest_read32(title_archives + 4 * 5), size > 0 ? 0x09100000u : 0u);
  }
}

TEST(TitleMenus, LoadMenuArchivesLoadsTheSystemLanguagesArchive) {
  struct Row {
    u32 release, language;
    std::vector<kit::Expected> calls;
  };
  // Release 1 adds calls to 0x40B4 and 0x1F710553 before the language query, the latter with the
  // choice byte 3 set below. After the query, language 2 leads to 0x3FC0 with 5 and language 5 to
  // 0x3FC0 with 8, three above the language in both cases. Languages 6 and 0xFFFFFFFF load
  // nothing.
  const Row rows[] = {
      {1, 2, {{off(0x40B4), {4}, {}}, {nid(0x1F710553), {3}, {}}, {nid(0x31454993), poisoned(2), {}},
              {off(0x3FC0), {5}, {}}}},
      {0, 5, {{nid(0x31454993), {0}, {}}, {off(0x3FC0), {8}, {}}}},
      {0, 6, {{nid(0x31454993), {0}, {}}}},
      {0, 0xFFFFFFFF, {{nid(0x31454993), {0}, {}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.language);
    TitleGame g;
    g.at(0x40B4);
    g.import(0x1F710553);
    g.import(0x31454993).returns(row.language);
    g.at(0x3FC0).returns(0x3F);
    g.load();
    guest_write32(title_language, 1);
    guest_write8(title_language_choice, 3);
    g.run("libtitle.LoadMenuArchives", {row.release});
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    // The queried language replaces the preset 1 in every row, including the ones that load no
    // archive.
    EXPECT_EQ(guest_read32(title_language), row.language);
  }
}

// --- fades ---

TEST(TitleMenus, StartFadeByKindAndFrames) {
  constexpr u32 kOut = 0xD470D0B2, kIn = 0x5998BFD7;
  struct Row {
    u32 kind, frames;
    std::vector<kit::Expected> calls;
  };
  // Even kinds call kOut and odd kinds call kIn. Kinds 0 and 1 use opaque black, 2 and 3 opaque
  // white, and 4 and 5 the caller's colour 0x80402010. The first argument becomes 1 instead of 7
  // when the frame count is 16 and the kind is below 4. The 0x10010 row also gives 1, since only
  // its low 16 bits, 0x10, are compared. Kinds 6 and 0xFFFFFFFF call nothing.
  const Row rows[] = {
      {0, 16, {{nid(kOut), {1, 0xFF000000, 16}, {}}}},
      {0, 20, {{nid(kOut), {7, 0xFF000000, 20}, {}}}},
      {1, 16, {{nid(kIn), {1, 0xFF000000, 16}, {}}}},
      {1, 20, {{nid(kIn), {7, 0xFF000000, 20}, {}}}},
      {2, 0x10010, {{nid(kOut), {1, 0xFFFFFFFF, 0x10010}, {}}}},
      {3, 20, {{nid(kIn), {7, 0xFFFFFFFF, 20}, {}}}},
      {4, 16, {{nid(kOut), {7, 0x80402010, 16}, {}}}},
      {5, 20, {{nid(kIn), {7, 0x80402010, 20}, {}}}},
      {6, 16, {}},
      {0xFFFFFFFF, 20, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.kind) + " " + std::to_string(row.frames));
    TitleGame g;
    g.import(kOut);
    g.import(kIn);
    g.load();
    // next_screen is preset to 9 so that the 4095 checked below shows StartFade writes it.
    set_state16(S::next_screen, 9);
    const kit::Result r = g.check("libtitle.StartFade", {row.kind, 7, 0x80402010, row.frames});
    EXPECT_EQ(g.calls_differ(row.calls), Lines{});
    // Phase becomes 1 and next_screen 4095 on every row, even when no kind matched and no fade
    // call was made.
    EXPECT_EQ(state16(S::phase), 1u);
    EXPECT_EQ(state16(S::next_screen), 4095u);
    // v0 is 0 after a fade call. An unknown kind leaves the kit's sentinel in place.
    EXPECT_EQ(r.v0, row.calls.empty() ? kit::kV0Sentinel : 0u);
  }
}

// Phase 1 or 2 marks a running fade. StartFade then returns at once, making no call, writing no
// memory and leaving v0 alone.
TEST(TitleMenus, StartFadeWhileAFadeRunsChangesNothing) {
  for (u16 phase : {1, 2}) {
    TitleGame g;
    g.import(0xD470D0B2);
    g.load();
    set_state16(S::phase, phase);
    set_state16(S::next_screen, 9);
    const kit::Result r = g.check("libtitle.StartFade", {0, 7, 0, 16});
    EXPECT_TRUE(g.k.calls.empty());
    EXPECT_TRUE(r.changed.empty());
    EXPECT_EQ(r.v0, kit::kV0Sentinel);
  }
}

TEST(TitleMenus, StepFadeTableAlphasFrameByFrame) {
  struct Row {
    const char* what;
    int16_t frame, end, length, delay;
    std::vector<u32> colours;  // empty: finished
    u16 frame_after;
  };
  // Item i's alpha is 255 times (frame - delay * i) / length, clamped to 0..255 and rounded down.
  // At frame 17 with delay 4 and length 10, item 2 is 9 frames in: 9 / 10 * 255 = 229.5 gives
  // 0xE5. The colour's own top byte 0x80 is replaced and its low 24 bits kept. Frames are signed,
  // so -1 stays below the end. Length 0 makes every item opaque at once, even one whose delay has
  // not passed.
  const Row rows[] = {
      {"first frame", 0, 18, 10, 4, {0x00123456, 0x00123456, 0x00123456}, 1},
      {"frame 6: 6, 2 and -2 frames in", 6, 18, 10, 4, {0x99123456, 0x33123456, 0x00123456}, 7},
      {"frame 17", 17, 18, 10, 4, {0xFF123456, 0xFF123456, 0xE5123456}, 18},
      {"length 0: opaque at once", 0, 5, 0, 4, {0xFF123456, 0xFF123456, 0xFF123456}, 1},
      {"a negative counter is below the end", -1, 5, 10, 0, {0x00123456, 0x00123456, 0x00123456}, 0},
      {"the end frame finishes", 18, 18, 10, 4, {}, 0},
      {"past the end finishes", 19, 18, 10, 4, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    g.load();
    constexpr u32 kList = 0x09000000;
    fill_pattern(kList, L::size);
    guest_write8(kList + L::count, 3);
    guest_write16(kList + L::fade_length, static_cast<u16>(row.length));
    guest_write16(kList + L::fade_delay, static_cast<u16>(row.delay));
    guest_write16(kList + L::fade_frame, static_cast<u16>(row.frame));
    guest_write16(kList + L::fade_end, static_cast<u16>(row.end));
    // The first item word is kept to show that a finishing step leaves the colours as they were.
    const u32 kept = guest_read32(kList + L::item_words);
    const kit::Result r = g.check("libtitle.StepFadeTable", {kList, 0x80123456});
    // 0 while the fade runs, 1 on the step that finishes it; finishing also zeroes the frame and
    // the end.
    EXPECT_EQ(r.v0, row.colours.empty() ? 1u : 0u);
    EXPECT_EQ(guest_read16(kList + L::fade_frame), row.frame_after);
    if (row.colours.empty()) {
      EXPECT_EQ(guest_read16(kList + L::fade_end), 0u);
      EXPECT_EQ(guest_read32(kList + L::item_words), kept);
      continue;
    }
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(guest_read32(kList + L::item_words + 4 * i), row.colours[i]) << i;
    EXPECT_EQ(guest_read16(kList + L::fade_end), static_cast<u16>(row.end));
  }
}

TEST(TitleMenus, ResetInfoBoxAsAMemoryImage) {
  TitleGame g;
  g.load();
  constexpr u32 kBox = 0x09B29CC8;  // the panel set's info box
  // Pattern over 48 bytes: the reset's 44-byte image plus a margin whose first byte must keep its
  // pattern value.
  fill_pattern(kBox, 48);
  const kit::Result r = g.check("libtitle.ResetInfoBox", {kBox});
  const std::vector<u8> want = {0x00, 0x00, 0x32, 0x00, 0x32, 0x00, 0x7C, 0x01, 0xAA, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x08, 0x01, 0x37, 0x00,
                                0x37, 0x00, 0x87, 0x01, 0x22, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<u8>(guest_ptr(kBox), guest_ptr(kBox) + 44), want);
  // Pattern bytes are at least 0x81, so this shows the reset stops after 44 bytes; ResetInfoBox
  // returns its argument.
  EXPECT_GE(guest_read8(kBox + 44), 0x81u);
  EXPECT_EQ(r.v0, kBox);
}

// --- screens ---

TEST(TitleMenus, LoadingStepByStep) {
  struct Row {
    u16 step;
    u32 answer;  // of the step's test call
    std::vector<std::string> calls;
    u16 step_after;
  };
  // Step 0 brackets the 0x6A84 call with the 0x13A4081A import, first with 1 and then with 0, and
  // moves to step 1. Step 1 moves on only when 0x6FFA2A28 answers 2. Step 2 moves on only when
  // 0x778817A2 answers 0, and then also calls 0x5836AFF1. Step 3 stays put and calls 0x2700 with 2
  // when 0x4E3BEA66 answers 1. Step 4 does nothing.
  const Row rows[] = {
      {0, 0, {nid(0x13A4081A), off(0x6A84), nid(0x13A4081A)}, 1},
      {1, 0, {nid(0x6FFA2A28)}, 1},
      {1, 2, {nid(0x6FFA2A28)}, 2},
      {2, 1, {nid(0x778817A2)}, 2},
      {2, 0, {nid(0x778817A2), nid(0x5836AFF1)}, 3},
      {3, 0, {nid(0x4E3BEA66)}, 3},
      {3, 1, {nid(0x4E3BEA66), off(0x2700)}, 3},
      {4, 0, {}, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.step) + " " + std::to_string(row.answer));
    TitleGame g;
    g.import(0x13A4081A);
    g.at(0x6A84);
    for (u32 n : {0x6FFA2A28u, 0x778817A2u, 0x4E3BEA66u}) g.import(n).returns(row.answer);
    g.import(0x5836AFF1);
    g.at(0x2700);
    g.load();
    guest_write32(title_heap, 0x4EA9);
    set_state16(S::step, row.step);
    const kit::Result r = g.run("libtitle.LoadingStep");
    EXPECT_EQ(targets(g.k), row.calls);
    EXPECT_EQ(state16(S::step), row.step_after);
    // last_step mirrors the step after every run, whether the step moved or not.
    EXPECT_EQ(state16(S::last_step), row.step_after);
    for (const kit::Call& c : g.k.calls) {
      if (c.offset == 0x6A84) {
        EXPECT_EQ(c.a[0], 1u);
      }
      if (c.nid == 0x6FFA2A28) {
        // The heap handle goes in as 0x6FFA2A28's second argument.
        EXPECT_EQ(c.a[1], 0x4EA9u);
      }
      if (c.offset == 0x2700) {
        EXPECT_EQ(c.a[0], 2u);
      }
    }
    if (row.step == 0) {
      EXPECT_EQ(g.k.calls[0].a[0], 1u);
      EXPECT_EQ(g.k.calls[2].a[0], 0u);
    }
  }
}

TEST(TitleMenus, OpeningStepDispatchesOnWindowTwo) {
  // Maps each step to its handler offset; 0 means step 4 has no handler. Every handler gets
  // 0x09B29B18, the third record InitFlow passes to 0x4C28.
  const std::map<u16, u32> steps = {{1, 0x4C28}, {2, 0x934},  {3, 0xD94},  {5, 0x1088},
                                    {6, 0x13EC}, {9, 0x22BC}, {14, 0x23D8}, {4, 0}};
  for (const auto& [step, offset] : steps) {
    SCOPED_TRACE(step);
    TitleGame g;
    for (const auto& [s, o] : steps)
      if (o) g.at(o);
    g.load();
    set_state16(S::step, step);
    g.run("libtitle.OpeningStep");
    std::vector<kit::Expected> want;
    if (offset) want.push_back({off(offset), {0x09B29B18}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    // Only step 1 moves on, to 2; every other step stays where it was.
    EXPECT_EQ(state16(S::step), step == 1 ? 2u : step);
    EXPECT_EQ(state16(S::last_step), state16(S::step));
  }
}

TEST(TitleMenus, EnterTitleMenuBySteps) {
  struct Row {
    u32 step_arg;
    std::vector<std::string> calls;
    bool enters;
    u32 tint;
  };
  const std::string lang = nid(0x31454993), load = off(0x64DC), sounds = nid(0xBE3756D0);
  // Every row queries the language first and calls 0x64DC twice. Step 0 enters after 0x4BA0, with
  // a white tint. Step 12 enters after 0x4B50, 0x74D8 and 0x7560, with tint 0xFF404040. Step 9
  // only loads, and 0x10009 behaves the same, so the step is compared as 16 bits. Step 5 also
  // starts the sounds but does not enter.
  const Row rows[] = {
      {0, {lang, off(0x4BA0), load, load, sounds}, true, 0xFFFFFFFF},
      {12, {lang, off(0x4B50), off(0x74D8), off(0x7560), load, load, sounds}, true, 0xFF404040},
      {9, {lang, load, load}, false, 0},
      {0x10009, {lang, load, load}, false, 0},
      {5, {lang, load, load, sounds}, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.step_arg);
    TitleGame g;
    g.import(0x31454993);
    g.import(0xBE3756D0).returns(0xBE);
    g.at(0x64DC).returns(0x64);
    for (u32 o : {0x4BA0u, 0x4B50u, 0x74D8u, 0x7560u}) g.at(o);
    g.load();
    // With the state pattern-filled, an unchanged screen word proves that a non-entering step
    // wrote nothing there.
    fill_pattern(S::addr, 36);
    const u16 screen_before = state16(S::screen);
    const kit::Result r = g.run("libtitle.EnterTitleMenu", {11, row.step_arg});
    EXPECT_EQ(targets(g.k), row.calls);
    // v0 is the last call's answer: the sounds import's 0xBE when it ran, else 0x64 from the
    // second load.
    EXPECT_EQ(r.v0, row.calls.back() == sounds ? 0xBEu : 0x64u);
    // Entering stores the first argument 11 as the screen and the second as the step, and clears
    // the substep and the screen time.
    if (row.enters) {
      EXPECT_EQ(state16(S::screen), 11u);
      EXPECT_EQ(state16(S::step), row.step_arg);
      EXPECT_EQ(state16(S::substep), 0u);
      EXPECT_EQ(guest_read32(S::addr + S::screen_time), 0u);
      EXPECT_EQ(guest_read32(title_tint), row.tint);
      EXPECT_EQ(guest_read32(title_tint + 4), 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(state16(S::screen), screen_before);
    }
    for (const kit::Call& c : g.k.calls) {
      if (c.offset == 0x4BA0) {
        EXPECT_EQ(std::vector<u32>(c.a, c.a + 4), (std::vector<u32>{0, 30, 4095, 4094}));
      }
      if (c.offset == 0x4B50) {
        EXPECT_EQ(std::vector<u32>(c.a, c.a + 3), (std::vector<u32>{0, 5, 4}));
      }
      if (c.nid == 0xBE3756D0) {
        EXPECT_EQ(c.a[0], 4u);
      }
    }
  }
}

TEST(TitleMenus, MenuScreenStepDrawsBySteps) {
  const u32 slot = 0x662C, arrow = 0x66BC, list = 0x56B8, save = 0x2540;
  struct Row {
    u16 step;
    std::vector<std::pair<u32, u32>> calls;  // offset, second argument
  };
  // Every step except 9 draws slots 6 and 5 first. Steps 2 to 4 add slot 13 and the arrow. Steps
  // 0, 2, 3 and 15 draw the list at 0x09B29FAC, and 3 and 15 also the one at 0x09B2A028. Step 14
  // calls the save offset. Steps 13 and 0xFFFF draw the two slots only.
  const Row rows[] = {
      {9, {}},
      {0, {{slot, 6}, {slot, 5}, {list, 0x09B29FAC}}},
      {2, {{slot, 6}, {slot, 5}, {slot, 13}, {arrow, 0}, {list, 0x09B29FAC}}},
      {3, {{slot, 6}, {slot, 5}, {slot, 13}, {arrow, 0}, {list, 0x09B29FAC}, {list, 0x09B2A028}}},
      {4, {{slot, 6}, {slot, 5}, {slot, 13}, {arrow, 0}}},
      {13, {{slot, 6}, {slot, 5}}},
      {14, {{slot, 6}, {slot, 5}, {save, 0}}},
      {15, {{slot, 6}, {slot, 5}, {list, 0x09B29FAC}, {list, 0x09B2A028}}},
      {0xFFFF, {{slot, 6}, {slot, 5}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.step);
    TitleGame g;
    // Every callee is set up with draws(1). The expected first arguments run kCursor, kCursor + 1
    // and so on, and v0 is the cursor after the last call.
    for (u32 o : {slot, arrow, list, save}) g.at(o).draws(1);
    g.load();
    set_state16(S::step, row.step);
    guest_write32(S::addr + S::screen_time, 41);
    const kit::Result r = g.run("libtitle.MenuScreenStep", {kCursor});
    std::vector<kit::Expected> want;
    u32 p = kCursor;
    for (const auto& [offset, second] : row.calls) want.push_back({off(offset), {p++, second}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, p);
    // Every step but 9 adds one to the screen time, taking it from 41 to 42.
    EXPECT_EQ(guest_read32(S::addr + S::screen_time), row.step == 9 ? 41u : 42u);
  }
}

TEST(TitleMenus, DrawBackgroundBySteps) {
  const u32 slot = 0x662C, list = 0x56B8, window = 0x4DD0;
  struct Row {
    u16 step, substep;
    std::vector<std::pair<u32, u32>> calls;
  };
  // Steps 5 and 9 draw nothing. The others query the language with the cursor and then draw slot
  // 0. Step 11 adds slot 1 and step 12 the list at 0x09B29FAC. Step 7 adds the window on
  // 0x09B298D8 only when the substep is 3.
  const Row rows[] = {{5, 0, {}},
                      {9, 0, {}},
                      {0, 0, {{slot, 0}}},
                      {11, 0, {{slot, 0}, {slot, 1}}},
                      {12, 0, {{slot, 0}, {list, 0x09B29FAC}}},
                      {7, 3, {{slot, 0}, {window, 0x09B298D8}}},
                      {7, 2, {{slot, 0}}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.step);
    TitleGame g;
    g.import(0x31454993);
    for (u32 o : {slot, list, window}) g.at(o).draws(1);
    g.load();
    set_state16(S::step, row.step);
    set_state16(S::substep, row.substep);
    const kit::Result r = g.run("libtitle.DrawBackground", {kCursor});
    std::vector<kit::Expected> want;
    if (!row.calls.empty()) want.push_back({nid(0x31454993), {kCursor}, {}});
    u32 p = kCursor;
    for (const auto& [offset, second] : row.calls) want.push_back({off(offset), {p++, second}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, p);
    // The screen time reads 1 after a drawing step and 0 after a skipped one.
    EXPECT_EQ(guest_read32(S::addr + S::screen_time), row.calls.empty() ? 0u : 1u);
  }
}

TEST(TitleMenus, DrawLogosDrawsTheTwoLogoRecords) {
  TitleGame g;
  g.import(0xC6C15111).returns(0x1111);
  g.import(0x9EA6989A).draws(4);
  g.import(0x8EA6B1E7).draws(8);
  g.import(0xFDD168CA).draws(16);
  g.load();
  guest_write32(title_language, 0);
  // The pointer word from which the first import's first argument is read.
  guest_write32(0x09B2C7BC, 0x09400000);
  // The two logo record indexes, 3 and 4, read from the module.
  guest_write32(g.mod(0x2AA24), 3);
  guest_write32(g.mod(0x2AA28), 4);
  // Halfword f of the 152-byte record r, from +0x84 on, holds 10 * r + f, so each expected
  // argument names its source: 36 is record 3, halfword 6.
  for (u32 r : {3u, 4u})
    for (u32 f = 0; f < 10; ++f) guest_write16(g.mod(0x29240 + 152 * r + 0x84 + 2 * f), static_cast<u16>(10 * r + f));
  const kit::Result res = g.run("libtitle.DrawLogos", {kCursor});
  const u32 p = kCursor + 4;
  // Record 3's +4 address goes to the first import along with the pointer read above. The second
  // import draws at kCursor with that answer, 0x1111. For each record, 0x8EA6B1E7 takes halfwords
  // 6, 7, 2 and 3, and 0xFDD168CA takes 0, 1, a literal 0, then 4, 5, 8 and 9. Both calls of a
  // pair take the same cursor, and the next pair starts 16 further on, matching the draws(16) of
  // 0xFDD168CA.
  EXPECT_EQ(g.calls_differ({{nid(0xC6C15111), {0x09400000, g.mod(0x29240 + 152 * 3 + 4)}, {}},
                            {nid(0x9EA6989A), {kCursor, 0x1111}, {}},
                            {nid(0x8EA6B1E7), {p, 36, 37, 32, 33}, {}},
                            {nid(0xFDD168CA), {p, 30, 31, 0, 34, 35, 38, 39}, {}},
                            {nid(0x8EA6B1E7), {p + 16, 46, 47, 42, 43}, {}},
                            {nid(0xFDD168CA), {p + 16, 40, 41, 0, 44, 45, 48, 49}, {}}}),
            Lines{});
  // The first draw's 4, then two pairs of 16: kCursor + 36.
  EXPECT_EQ(res.v0, p + 32);
}

TEST(TitleMenus, DrawListLabelShowsGraphicsOnItemSixAndSkipsTextId24) {
  struct Row {
    u32 item, text;  // text 0: "Graphics"
  };
  // The item is the low 16 bits of the second argument, so 0xAB0000 is ignored. Items below 4 use
  // text id item + 20 and items from 4 on use item + 21, so id 24 never appears. Item 6 draws
  // "Graphics" instead of a text id.
  for (const Row& row : {Row{0, 20}, Row{3, 23}, Row{4, 25}, Row{5, 26}, Row{6, 0}, Row{7, 28}}) {
    SCOPED_TRACE(row.item);
    TitleGame g;
    for (u32 n : {0x942B03D0u, 0x60B55A50u, 0xC9D9E989u, 0xB8AD96EAu}) g.import(n);
    std::string drawn;
    g.import(0x66F8E113).returns(64 * 40);
    g.import(0x2A36F037).answers([&](CpuContext* c) { drawn = wide_text(c->gpr[R_A3]); });
    g.import(0xA4AFF8E6).returns(0xE0D);
    g.at(0x6D8C).draws(5);
    g.load();
    // State 3 with the cursor on item 6: only the cursor item takes the cursor colour.
    guest_write8(title_list + L::state, 3);
    guest_write8(title_list + L::cursor, 6);
    guest_write32(title_list + L::text_colour, 0xFFFFFFFF);
    guest_write32(title_list + L::cursor_text_colour, 0xFF000000);
    // Pattern over the 544 bytes below the entry sp. On the text path, the top 512 of them must
    // read zero afterwards.
    fill_pattern(kEntrySp - 544, 544);
    const kit::Result r = g.run("libtitle.DrawListLabel", {kCursor, 0xAB0000 | row.item, 100, 50, 200});
    std::vector<kit::Expected> want = {{nid(0x942B03D0), {15, 15}, {}},
                                       {nid(0x60B55A50), {row.item == 6 ? 0xFF000000u : 0xFFFFFFFFu}, {}},
                                       {nid(0xC9D9E989), {1}, {}}};
    // The box at 100, 50 with width 200 becomes 108, 54 with width 184: x + 8, y + 4, width - 16.
    if (row.text) {
      want.push_back({off(0x6D8C), {kCursor, 108, 54, 184, 0, row.text, 3}, {}});
      EXPECT_EQ(r.v0, kCursor + 5);
      for (u32 a = kEntrySp - 512; a < kEntrySp; ++a) ASSERT_EQ(guest_read8(a), 0) << a;
    } else {
      // The "Graphics" path copies the text to a buffer 672 bytes below the entry sp and measures
      // it there. Positions go to the draw import in 1/64 units, and v0 is the answer of the last
      // import.
      const u32 copy = kEntrySp - 544 - 128;
      want.push_back({nid(0x66F8E113), {copy}, {}});
      want.push_back({nid(0xB8AD96EA), {kCursor}, {}});
      want.push_back({nid(0x2A36F037), {(108 + 72) * 64, 54 * 64, 42 * 64, copy}, {}});  // 40 of 184: x + 72
      want.push_back({nid(0xA4AFF8E6), {}, {}});
      EXPECT_EQ(drawn, "Graphics");
      EXPECT_EQ(r.v0, 0xE0Du);
    }
    EXPECT_EQ(g.calls_differ(want), Lines{});
  }
}

TEST(TitleMenus, DrawListLabelWaitsForTheItemsFadeWhileTheListOpens) {
  struct Row {
    u8 state;
    u32 fade;
    bool drawn;
  };
  // States 0 and 1 draw only once item 2's word has a top byte of 0xFF, so 0x80 and 0xFE both
  // wait. State 2 draws even at alpha 0. Waiting makes no call and returns the cursor unchanged.
  for (const Row& row : {Row{1, 0x80FFFFFF, false}, Row{0, 0xFE000000, false}, Row{1, 0xFF000000, true},
                         Row{2, 0x00000000, true}}) {
    TitleGame g;
    for (u32 n : {0x942B03D0u, 0x60B55A50u, 0xC9D9E989u}) g.import(n);
    g.at(0x6D8C).draws(5);
    g.load();
    guest_write8(title_list + L::state, row.state);
    guest_write32(title_list + L::item_words + 4 * 2, row.fade);
    const kit::Result r = g.run("libtitle.DrawListLabel", {kCursor, 2, 100, 50, 200});
    EXPECT_EQ(g.k.calls.size(), row.drawn ? 4u : 0u);
    EXPECT_EQ(r.v0, row.drawn ? kCursor + 5 : kCursor);
  }
}

// --- the row menu text box ---

constexpr u32 kNidScreenKind = 0x1F190478, kNidMeasure = 0x6B9DF7E8, kNidLineHeight = 0x2FD4863E;

// Shared set-up for the row menu box. The screen kind answers the given kind, the measure import
// writes 40, 100, 300 and 7 through its four output pointers, and the line height is 16 in 1/64
// units. The box is pattern-filled and given two rows for kind 0, three otherwise.
struct RowMenuGame : TitleGame {
  explicit RowMenuGame(u32 kind) {
    at(0x88D4).returns(0xF0);
    import(kNidScreenKind).returns(kind);
    import(kNidMeasure).answers([](CpuContext* c) {
      guest_write32(c->gpr[R_A2], 40);
      guest_write32(c->gpr[R_A3], 100);
      guest_write32(c->gpr[8], 300);
      guest_write32(c->gpr[9], 7);
    });
    import(kNidLineHeight).returns(16 << 6);
    at(0x89B0).returns(0x5E);
    load();
    fill_pattern(R::addr, R::size);
    guest_write32(R::addr + R::row_count, kind == 0 ? 2 : 3);
  }
  // The word at byte offset field of row record i; the records are 24 bytes apart.
  u32 row(u32 i, u32 field) const { return guest_read32(R::addr + R::row_records + 24 * i + field); }
};

TEST(TitleMenus, LayoutRowsByScreenKind) {
  struct Row {
    u32 kind;
    std::vector<u32> ys;
  };
  // Kind 0: two rows one pitch apart; 1: three rows, each 1 further; 2 and up: 3 further.
  for (const Row& row : {Row{0, {100, 116}}, Row{1, {100, 117, 134}}, Row{2, {100, 119, 138}}}) {
    SCOPED_TRACE(row.kind);
    RowMenuGame g(row.kind);
    const u32 untouched = g.row(2, 0);
    // 0x88D4 runs first, then the screen kind and the measure, which gets two fixed addresses and
    // four stack outputs. The line height follows, then one more screen-kind query per row. 0x89B0
    // comes last with 0x88D4's answer 0xF0, and v0 is 0x89B0's answer.
    const kit::Result r = g.run("libtitle.LayoutRows");
    std::vector<kit::Expected> want = {{off(0x88D4), {}, {}},
                                       {nid(kNidScreenKind), poisoned(1), {}},
                                       {nid(kNidMeasure),
                                        {0x09B2CC00, 0x09B2CC4C, kEntrySp - 4, kEntrySp - 8, kEntrySp - 12, kEntrySp - 16},
                                        {}},
                                       {nid(kNidLineHeight), poisoned(3), {}}};
    for (size_t i = 0; i < row.ys.size(); ++i) want.push_back({nid(kNidScreenKind), poisoned(4 + static_cast<u32>(i)), {}});
    want.push_back({off(0x89B0), {0xF0}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, 0x5Eu);
    for (u32 i = 0; i < row.ys.size(); ++i) {
      SCOPED_TRACE(i);
      // Each row takes x 40 from the measure and height 16 from the line height, with zero at +8
      // and +16. The y values start at the measure's 100.
      EXPECT_EQ(g.row(i, 0), 40u);
      EXPECT_EQ(g.row(i, 4), row.ys[i]);
      EXPECT_EQ(g.row(i, 8), 0u);
      EXPECT_EQ(g.row(i, 12), 16u);
      EXPECT_EQ(g.row(i, 16), 0u);
    }
    // With two rows, the third record keeps its pattern.
    if (row.ys.size() == 2) {
      EXPECT_EQ(g.row(2, 0), untouched);
    }
    // The measure's third output becomes the box width, and +0x13C and +0x140 are cleared.
    EXPECT_EQ(guest_read32(R::addr + R::box_width), 300u);
    EXPECT_EQ(guest_read32(R::addr + 0x13C), 0u);
    EXPECT_EQ(guest_read32(R::addr + 0x140), 0u);
  }
}

TEST(TitleMenus, LayoutRowsFloatRunsOnePixelApartAndTakesTheFloatPosition) {
  RowMenuGame g(1);
  // 12.9 shows the float position is truncated to 12, not rounded.
  guest_write_float(R::addr + R::fx, 12.9f);
  guest_write_float(R::addr + R::fy, 300.0f);
  const u32 width_before = guest_read32(R::addr + R::box_width), spare = guest_read32(R::addr + 0x13C),
            height_before = g.row(0, 12);
  g.run("libtitle.LayoutRowsFloat");
  EXPECT_EQ(g.row(0, 4), 100u);
  // Each row lies a pitch of 16 plus kind 1's gap of 1 below the one before, plus one more pixel
  // per row: 100, 118, 136.
  EXPECT_EQ(g.row(1, 4), 100u + 17 + 1);
  EXPECT_EQ(g.row(2, 4), 100u + 34 + 2);
  EXPECT_EQ(g.row(2, 0), 40u);
  EXPECT_EQ(g.row(0, 12), height_before);  // only x and y are written
  EXPECT_EQ(guest_read32(R::addr + R::box_width), width_before);
  EXPECT_EQ(guest_read32(R::addr + 0x13C), spare);
  EXPECT_EQ(guest_read16(R::addr + R::x), 12u);
  EXPECT_EQ(guest_read16(R::addr + R::y), 300u);
}

TEST(TitleMenus, LayoutRowsFloatConvertsThePositionWithoutAHostCast) {
  struct Row {
    const char* what;
    float v;
    u16 stored;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The float becomes a saturating 32-bit integer and its low 16 bits are stored. NaN and values
  // at or above 2^31 give 0x7FFFFFFF, values at or below -2^31 give 0x80000000, and other values
  // truncate toward zero. So -1.5 becomes -1, stored as 0xFFFF, and 70000 = 0x11170 is stored as
  // 0x1170. A plain C++ cast of the out-of-range values would be undefined.
  const Row rows[] = {{"NaN", std::nanf(""), 0xFFFF},    {"2^31", 2147483648.0f, 0xFFFF}, {"infinity", inf, 0xFFFF},
                      {"-2^31", -2147483648.0f, 0},     {"-infinity", -inf, 0},         {"-1.5", -1.5f, 0xFFFF},
                      {"70000.0", 70000.0f, 0x1170},    {"-0.5", -0.5f, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RowMenuGame g(0);
    guest_write_float(R::addr + R::fx, row.v);
    guest_write_float(R::addr + R::fy, row.v);
    g.run("libtitle.LayoutRowsFloat");
    EXPECT_EQ(guest_read16(R::addr + R::x), row.stored);
    EXPECT_EQ(guest_read16(R::addr + R::y), row.stored);
  }
}

TEST(TitleMenus, DrawMenuRowsCountsCharactersAndTakesAFollowingSpaceAlong) {
  constexpr u32 kText = 0x09300000;
  const std::string text = "AB CD EF";
  TitleGame g;
  g.at(0x88D4).returns(0xF0);
  g.import(0x60B55A50);
  // The draw import answers 2 for each row, meaning two characters fit.
  g.import(0x3BB2BAC6).then(2).then(2).returns(2);
  g.import(0x82E739A4).returns(static_cast<u32>(text.size()));
  g.at(0x89B0).returns(0x5E);
  g.load();
  // The text goes in as 16-bit units followed by a terminating zero.
  for (u32 i = 0; i <= text.size(); ++i) guest_write16(kText + 2 * i, i < text.size() ? text[i] : 0);
  guest_write32(R::addr + R::text, kText);
  guest_write32(R::addr + R::row_count, 3);
  guest_write32(R::addr + R::first_char, 0);
  guest_write32(R::addr + R::box_width, 100);
  for (u32 i = 0; i < 3; ++i) {
    guest_write32(R::addr + R::row_records + 24 * i + 0, 40);
    guest_write32(R::addr + R::row_records + 24 * i + 4, 100 + 16 * i);
    guest_write32(R::addr + R::row_records + 24 * i + 12, 16);
  }
  const kit::Result r = g.run("libtitle.DrawMenuRows");
  std::vector<kit::Expected> want = {{off(0x88D4), {}, {}}, {nid(0x60B55A50), {0}, {}}};
  // Each row draws two characters and takes the following space along. So "AB " and "CD " count 3,
  // and "EF", with nothing after it, counts 2. A row's first character is the previous row's first
  // plus its count: 0, 3, 6. The firsts land at +16 of each row record and the counts at +20.
  const u32 firsts[] = {0, 3, 6}, drawn[] = {3, 3, 2};
  for (u32 i = 0; i < 3; ++i) {
    // The draw gets x, y, the box width and 18, all in 1/64 units, and the text address advanced
    // two bytes per character already drawn. The length import is asked about the whole text after
    // each row.
    want.push_back({nid(0x3BB2BAC6), {40 * 64, (100 + 16 * i) * 64, 100 * 64, 18 * 64, kText + 2 * firsts[i], 0xFFFFFFFF},
                    {}});
    want.push_back({nid(0x82E739A4), {kText}, {}});
    EXPECT_EQ(guest_read32(R::addr + R::row_records + 24 * i + 16), firsts[i]);
    EXPECT_EQ(guest_read32(R::addr + R::row_records + 24 * i + 20), drawn[i]);
  }
  want.push_back({off(0x89B0), {0xF0}, {}});
  EXPECT_EQ(g.calls_differ(want), Lines{});
  EXPECT_EQ(r.v0, 0x5Eu);

  // With no text pointer, DrawMenuRows returns at once, making no call and leaving v0 at the
  // sentinel.
  guest_write32(R::addr + R::text, 0);
  const kit::Result none = g.run("libtitle.DrawMenuRows");
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(none.v0, kit::kV0Sentinel);
}

// A row count past the three row records lays out and draws three rows: the
// box's fields after the records (the row table on) stay as they were.
TEST(TitleMenus, RowCountsPastTheThreeRecordsStopAtThree) {
  constexpr u32 kAfter = R::rows, kAfterLen = R::fx - R::rows;
  auto unchanged_after = [&](const std::vector<u8>& before) {
    for (u32 i = 0; i < kAfterLen; ++i) ASSERT_EQ(guest_read8(R::addr + kAfter + i), before[i]) << i;
  };
  auto bytes_after = [&] {
    std::vector<u8> out(kAfterLen);
    for (u32 i = 0; i < kAfterLen; ++i) out[i] = guest_read8(R::addr + kAfter + i);
    return out;
  };
  for (const char* name : {"libtitle.LayoutRows", "libtitle.LayoutRowsFloat"}) {
    for (u32 count : {4u, 0x7FFFFFFFu}) {  // one past the records, and the largest
    SCOPED_TRACE(testing::Message() << name << " " << count);
    RowMenuGame g(1);
    guest_write32(R::addr + R::row_count, count);
    const std::vector<u8> before = bytes_after();
    g.run(name);
    unchanged_after(before);
    // One screen-kind query up front and one per row: three rows however large the count, even
    // 0x7FFFFFFF.
    int kinds = 0;
    for (const kit::Call& c : g.k.calls) kinds += c.nid == kNidScreenKind;
    EXPECT_EQ(kinds, 1 + 3);
    }
  }
  constexpr u32 kText = 0x09300000;
  for (u32 count : {4u, 1000u}) {
    SCOPED_TRACE(count);
    TitleGame g;
    g.at(0x88D4).returns(0xF0);
    g.import(0x60B55A50);
    g.import(0x3BB2BAC6).returns(1);
    g.import(0x82E739A4).returns(100);
    g.at(0x89B0).returns(0x5E);
    g.load();
    fill_pattern(R::addr, R::size);
    guest_write32(R::addr + R::text, kText);
    guest_write32(R::addr + R::first_char, 0);
    guest_write32(R::addr + R::row_count, count);
    const std::vector<u8> before = bytes_after();
    g.run("libtitle.DrawMenuRows");
    unchanged_after(before);
    int rows = 0;
    // Exactly three draw calls for counts of 4 and of 1000.
    for (const kit::Call& c : g.k.calls) rows += c.nid == 0x3BB2BAC6;
    EXPECT_EQ(rows, 3);
  }
}

TEST(TitleMenus, SetupBuildAndStartTheRowMenu) {
  TitleGame g;
  g.at(0x8544).returns(0x85);
  g.import(0x30FECAEF);
  g.import(0x50B8DF28);
  g.at(0x8300).returns(0x83);
  g.import(0x7790CFC1).returns(0x7E);
  g.import(kNidScreenKind).returns(0);
  for (u32 o : {0x8498u, 0x84ACu}) g.at(o);
  g.at(0x8790).returns(0x1F);
  g.load();
  // The pattern reaches 4 bytes past each end of the box, so the bounds of the clear can be
  // checked.
  fill_pattern(R::addr - 4, R::size + 8);
  // SetupMenuInput stores its six arguments, calls only 0x8544 and returns that call's answer.
  kit::Result r = g.run("libtitle.SetupMenuInput", {0x4EA9, 0xFFFFFFEC, 7, 12, 5, 0x1234});
  EXPECT_EQ(r.v0, 0x85u);
  EXPECT_EQ(g.calls_differ({{off(0x8544), {}, {}}}), Lines{});
  // Every byte of the box is cleared except the four argument words at +0xCC and the two at +0xEC.
  for (u32 a = 0; a < R::size; ++a) {
    const bool argument = (a >= 0xCC && a < 0xDC) || (a >= 0xEC && a < 0xF4);
    if (!argument) {
      ASSERT_EQ(guest_read8(R::addr + a), 0) << a;
    }
  }
  // The bytes just before and just after the box keep their pattern.
  EXPECT_GE(guest_read8(R::addr - 1), 0x81u);
  EXPECT_GE(guest_read8(R::addr + R::size), 0x81u);
  const std::vector<u32> words = {0x4EA9, 0xFFFFFFEC, 7, 12};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(guest_read32(R::addr + 0xCC + 4 * i), words[i]);
  EXPECT_EQ(guest_read32(R::addr + 0xEC), 5u);
  EXPECT_EQ(guest_read32(R::addr + 0xF0), 0x1234u);

  // Fresh pattern over +0x50 up to +0xCC shows which of these bytes BuildMenuInput writes.
  fill_pattern(R::addr + 0x50, 0xCC - 0x50);
  r = g.run("libtitle.BuildMenuInput");
  // The stored heap word goes to 0x30FECAEF. The stored second to fourth words, plus the two words
  // at +0xEC, go to 0x8300, whose answer BuildMenuInput returns.
  EXPECT_EQ(g.calls_differ({{nid(0x30FECAEF), {0x09B2CC00, 0x4EA9}, {}},
                            {nid(0x50B8DF28), {0x09B2CC00, 0x09B2CC4C}, {}},
                            {off(0x8300), {0xFFFFFFEC, 7, 12, 5, 0x1234}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x83u);
  // Expected bytes from +0x50 on: zero except where put below.
  std::vector<u8> want(0xCC - 0x50, 0);
  auto put = [&](u32 at, std::vector<u8> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) want[at - 0x50 + i] = bytes[i];
  };
  put(0x54, {0x01});
  put(0x5C, {0x34, 0x02, 0x00, 0x00, 0xEC, 0xFF, 0xD2, 0x00});
  put(0x74, {0x07, 0x00, 0x3C, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  put(0x84, {0x01});
  put(0x90, {0x01});
  put(0x98, {0x04, 0x00, 0x14, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF});
  put(0xAC, {0x0C, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  // +0x50..+0x53 lie before the cleared range and keep the pattern.
  for (u32 i = 0; i < 4; ++i) want[i] = guest_read8(R::addr + 0x50 + i);
  EXPECT_EQ(std::vector<u8>(guest_ptr(R::addr + 0x50), guest_ptr(R::addr + 0xCC)), want);

  fill_pattern(R::addr, R::size);
  // StartMenuInput passes all five arguments to 0x7790CFC1 and keeps its answer as the text state.
  // Screen kind 0 gives two rows. 0x8498 then gets the third argument, 12, and 0x8790's answer
  // 0x1F is returned.
  r = g.run("libtitle.StartMenuInput", {0xFFFFFFEC, 99, 12, 5, 6});
  EXPECT_EQ(g.calls_differ({{nid(0x7790CFC1), {0xFFFFFFEC, 99, 12, 5, 6}, {}},
                            {nid(kNidScreenKind), poisoned(1), {}},
                            {off(0x8498), {12}, {}},
                            {off(0x84AC), {0}, {}},
                            {off(0x8790), {0}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x1Fu);
  EXPECT_EQ(guest_read32(R::addr), 0u);
  EXPECT_EQ(guest_read32(R::addr + R::row_count), 2u);
  EXPECT_EQ(guest_read32(R::addr + R::text), 0u);
  EXPECT_EQ(guest_read32(R::addr + R::text_state), 0x7Eu);
  EXPECT_EQ(guest_read32(R::addr + R::fine_flag), 1u);
  // The first argument, -20, is stored as the 16-bit x 0xFFEC and as -20.0 in the three float x
  // fields. The last two arguments go to +0xEC and +0xF0.
  EXPECT_EQ(guest_read16(R::addr + R::x), 0xFFECu);
  EXPECT_EQ(guest_read32(R::addr + 0xEC), 5u);
  EXPECT_EQ(guest_read32(R::addr + 0xF0), 6u);
  for (u32 f : {R::fx, R::fx_2, R::fx_3}) EXPECT_EQ(guest_read_float(R::addr + f), -20.0f);
  // The float y fields are set to 300, 300 and 210; the second argument, 99, appears in none of
  // the checked fields.
  EXPECT_EQ(guest_read_float(R::addr + R::fy), 300.0f);
  EXPECT_EQ(guest_read_float(R::addr + R::fy_2), 300.0f);
  EXPECT_EQ(guest_read_float(R::addr + R::fy_3), 210.0f);
  // Two cleared spans, +0xF4 to +0x143 and +0x148 to +0x157, leave +0x144 with the pattern.
  for (u32 a = 0xF4; a < 0x144; ++a) ASSERT_EQ(guest_read8(R::addr + a), 0) << a;
  for (u32 a = 0x148; a < 0x158; ++a) ASSERT_EQ(guest_read8(R::addr + a), 0) << a;
  EXPECT_GE(guest_read8(R::addr + 0x144), 0x81u);  // ResetMenuInput's, not this one's
}

TEST(TitleMenus, PrepareMenuDrawByScreenKind) {
  // Kind 0 selects 0x33ED567B and passes 1 to 0xC792FA38, while kinds 1 and 2 select 0xD853F15C
  // and pass 0. The last import gets 64 for kinds 0 and 1 and 192 for kind 2. The font size byte
  // goes in twice, followed by the text mode and the colour.
  for (u32 kind : {0u, 1u, 2u}) {
    SCOPED_TRACE(kind);
    TitleGame g;
    g.import(0x0D961646).returns(0xABCD1234);
    g.import(kNidScreenKind).returns(kind);
    for (u32 n : {0xD853F15Cu, 0x33ED567Bu, 0xC792FA38u, 0x4AA58320u, 0x942B03D0u, 0xC9D9E989u, 0x60B55A50u,
                  0xAB962AE7u})
      g.import(n);
    g.load();
    guest_write8(R::addr + R::font_size, 14);
    guest_write32(R::addr + R::text_mode, 1);
    guest_write32(R::addr + R::text_colour, 0xFF000000);
    guest_write32(R::addr + R::fine_flag, 1);
    const kit::Result r = g.run("libtitle.PrepareMenuDraw");
    EXPECT_EQ(g.calls_differ({{nid(0x0D961646), {}, {}},
                              {nid(kNidScreenKind), poisoned(1), {}},
                              {nid(kNidScreenKind), poisoned(2), {}},
                              {nid(kind ? 0xD853F15C : 0x33ED567B), {1}, {}},
                              {nid(0xC792FA38), {kind ? 0u : 1u}, {}},
                              {nid(0x4AA58320), {1}, {}},
                              {nid(0x942B03D0), {14, 14}, {}},
                              {nid(0xC9D9E989), {1}, {}},
                              {nid(0x60B55A50), {0xFF000000}, {}},
                              {nid(0xAB962AE7), {kind < 2 ? 64u : 192u}, {}}}),
              Lines{});
    // v0 is 0x1234, the low half of the first import's answer 0xABCD1234.
    EXPECT_EQ(r.v0, 0x1234u);
  }
}

}  // namespace
