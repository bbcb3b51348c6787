// The story's field requests and place choice: the request blocks as the
// game's side sees them when they are posted, the reply buffers, the waits,
// and the map step's order.
#include "story_game.h"

namespace {

using namespace storytest;
using Calls = std::vector<kit::Expected>;

// Covers the story module's request functions, which fill a block on their stack and post it with
// the kNidPost import. Many then poll kNidPoll for a reply, waiting a frame through kNidFrame
// between polls. record_posts copies each block's words at the moment it is posted, and block
// addresses are fixed offsets below kEntrySp. The tests also check, with calls_differ, the order
// of callee calls, and they check the step words that the map and place functions write in module
// memory.
constexpr u32 kNidFrame = 0xF1BC43DB, kNidPost = 0x86220A06, kNidPoll = 0x79E5F8B7;
// This is the stack pointer on entry to a run; each function's block lies a fixed distance below
// it, for example kEntrySp - 96 for FieldSetup.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;
constexpr u32 kMinus1 = 0xFFFFFFFF;

// The words of each posted block, copied when it is posted.
struct Posts {
  // Holds one copy per post in posting order, together with the block address from the second
  // argument register.
  std::vector<std::vector<u32>> blocks;
  std::vector<u32> addrs;
};
// Copies the first `words` words at a1 when the post happens. The lambda holds posts by reference,
// so posts must outlive every run of g. Each post returns 0x9057, which shows whether a function
// passes the post's result on.
void record_posts(StoryGame& g, Posts& posts, u32 words) {
  g.import(kNidPost).answers([&posts, words](CpuContext* cpu) {
    std::vector<u32> block;
    for (u32 i = 0; i < words; ++i) block.push_back(guest_read32(cpu->gpr[R_A1] + 4 * i));
    posts.blocks.push_back(block);
    posts.addrs.push_back(cpu->gpr[R_A1]);
    cpu->gpr[R_V0] = 0x9057;
  });
}

TEST(StoryField, FieldSetupPostsItsSixteenWordsAndWaits) {
  for (u32 base : kStoryBases) {
    for (u32 mode : {0u, 1u}) {
      StoryGame g(base);
      Posts posts;
      record_posts(g, posts, 16);
      // Two results of 0 before 0x77 make FieldSetup wait two frames; the final poll's value is
      // its result.
      g.import(kNidPoll).then(0).then(0).returns(0x77);
      g.import(kNidFrame);
      g.at(0xCC88).returns(mode);
      g.at(0xCCD8).returns(0x41);
      g.at(0x2334);
      // The stub fills six words at the block it is given, which become the first six words of the
      // posted block.
      g.at(0x7F4C).answers([](CpuContext* cpu) {  // six date field addresses
        for (u32 i = 0; i < 6; ++i) guest_write32(cpu->gpr[R_A0] + 4 * i, 0xD0 + i);
      });
      g.at(0x23F8).returns(0x30);
      g.at(0x2608).returns(0x84);
      g.at(0x277C).returns(0x2C);
      // 0x130A8 gives 2 in mode 1 and 0 in mode 0, matching word 9 of the block.
      g.at(0x130A8).returns(mode ? 2 : 0);
      g.load();
      const kit::Result r = g.run("libstory.FieldSetup");
      const u32 block = kEntrySp - 96;
      Calls want;
      want.push_back({off(0xCC88), {}, {}});
      // Mode 1 adds a call to 0xCCD8 and passes its result, 0x41, to 0x2334 before the date fields
      // are read.
      if (mode) want.insert(want.end(), {{off(0xCCD8), {}, {}}, {off(0x2334), {0x41}, {}}});
      want.insert(want.end(), {{off(0x7F4C), {block}, {}},
                               {off(0x23F8), {}, {}},
                               {off(0x2608), {}, {}},
                               {off(0x277C), {}, {}},
                               {off(0x130A8), {}, {}},
                               {nid(kNidPost), {0, block}, {}},
                               {nid(kNidPoll), {0, block + 64}, {}},
                               {nid(kNidFrame), {}, {}},
                               {nid(kNidPoll), {0, block + 64}, {}},
                               {nid(kNidFrame), {}, {}},
                               {nid(kNidPoll), {0, block + 64}, {}}});
      EXPECT_EQ(g.calls_differ(want), Lines{});
      // The words are six date fields, three callee results and the mode word, followed by six
      // module addresses that move with the base.
      const std::vector<u32> words = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0x30, 0x84, 0x2C, mode,
                                      base + 0xC520, base + 0x2660, base + 0x7618, base + 0xF4B0, base + 0xF6DC,
                                      base + 0x27EC};
      ASSERT_EQ(posts.blocks.size(), 1u);
      EXPECT_EQ(posts.blocks[0], words);
      EXPECT_EQ(r.v0, 0x77u);
    }
  }
  // Kind 2 of the step record also sets word 9.
  StoryGame g;
  Posts posts;
  record_posts(g, posts, 16);
  // A single poll answer of 1 ends the wait at once.
  g.import(kNidPoll).returns(1);
  for (u32 o : {0xCC88u, 0x7F4Cu, 0x23F8u, 0x2608u, 0x277Cu, 0x130A8u}) g.at(o);
  g.load();
  // Kind 2 goes in the step record at module 0x2C532C; with 0x130A8 stubbed without a script, word
  // 9 still becomes 1.
  guest_write32(g.mod(0x2C532C), 2);
  g.run("libstory.FieldSetup");
  EXPECT_EQ(posts.blocks[0][9], 1u);
}

// Characters 0 to 8 are queried. 0x128CC gives the event, 0xD708 the object id i + 2, 0x1624
// whether the character is hidden, and 0xE1EC turns an event into place value 100 + event, so
// character i shows place 110 + i.
struct MenuWorld {
  StoryGame g;
  Posts posts;
  explicit MenuWorld(u32 player, u32 flag1, u32 phase_one, u32 holiday) {
    record_posts(g, posts, 8);
    // The reply arrives at the second poll with 0x2222.
    g.import(kNidPoll).then(0).returns(0x2222);
    g.import(kNidFrame);
    g.at(0x28A0).returns(player);
    // Character i: event 10 + i, but 0 for character 3; character 5 hidden.
    g.at(0x128CC).answers([](CpuContext* cpu) { cpu->gpr[R_V0] = cpu->gpr[R_A0] == 3 ? 0 : 10 + cpu->gpr[R_A0]; });
    g.at(0xD708).answers([](CpuContext* cpu) { cpu->gpr[R_V0] = cpu->gpr[R_A0] + 2; });
    g.at(0x1624).answers([](CpuContext* cpu) { cpu->gpr[R_V0] = cpu->gpr[R_A0] == 5 ? 1 : 0; });
    g.at(0xE1EC).answers([](CpuContext* cpu) { cpu->gpr[R_V0] = 100 + cpu->gpr[R_A0]; });
    g.at(0x2370).returns(7);
    g.at(0x76B4).returns(1);
    g.at(0x79C0).returns(flag1);
    g.at(0x13034).returns(phase_one);
    g.at(0x75B8).returns(holiday);
    g.load();
  }
};

TEST(StoryField, PlaceMenuEntriesHeaderAndList) {
  MenuWorld w(4, 0, 1, 1);  // the documented example: flag 1 clear, phase 1, holiday value 1
  const kit::Result r = w.g.run("libstory.PlaceMenu");
  // There are nine 8-byte entries at block, the 20-word list at block + 72 and the 8-word header
  // at block + 224; only the header is posted.
  const u32 block = kEntrySp - 272, header = block + 224, list = block + 72;
  ASSERT_EQ(w.posts.addrs, std::vector<u32>{header});
  // The header points at the entries and the list and carries their counts, 9 and 17.
  EXPECT_EQ(w.posts.blocks[0], (std::vector<u32>{block, 9, 107, list, 17, 1, w.g.mod(0xC71C), w.g.mod(0xC724)}));
  // Entries: object ids i + 2; place value -1 for the player (4), no event (3) and hidden (5).
  for (u32 i = 0; i < 9; ++i) {
    EXPECT_EQ(guest_read32(block + 8 * i), i + 2) << i;
    // The player (4), character 3 with event 0, and hidden character 5 get -1.
    const u32 place = i == 3 || i == 4 || i == 5 ? kMinus1 : 110 + i;
    EXPECT_EQ(guest_read32(block + 8 * i + 4), place) << i;
  }
  // The list of 17 holds 32 because flag 1 is clear, 36 because phase one is 1, then the 15 values
  // for holiday value 1; zeros fill it out to 20 words.
  const std::vector<u32> values = {32, 36, 1, 3, 4, 12, 22, 23, 24, 25, 26, 27, 29, 30, 31, 36, 36, 0, 0, 0};
  for (u32 i = 0; i < 20; ++i) EXPECT_EQ(guest_read32(list + 4 * i), values[i]) << i;
  EXPECT_EQ(r.v0, 0x2222u);
  // The reply buffer is the word before the header; three calls per character, whatever they give.
  int per_character = 0;
  for (const kit::Call& c : w.g.k.calls) {
    if (c.offset == 0x128CC || c.offset == 0xD708 || c.offset == 0x1624) ++per_character;
    if (c.nid == kNidPoll) {
      EXPECT_EQ(c.a[0], 2u);
      EXPECT_EQ(c.a[1], header - 4);
    }
  }
  // Nine characters make 27 calls.
  EXPECT_EQ(per_character, 27);
}

TEST(StoryField, PlaceMenuListWithoutExtras) {
  // Each extra is added on its own: flag 1 clear adds 32, phase one set to 1 adds 36, holiday
  // value 1 adds the 15-value run, and holiday value 2 adds nothing. The count goes in header word
  // 4, and the unused list words stay 0.
  const struct {
    u32 flag1, phase_one, holiday;
    std::vector<u32> list;
  } cases[] = {{1, 0, 0, {}}, {0, 0, 0, {32}}, {1, 1, 2, {36}}, {1, 0, 1, {1, 3, 4, 12, 22, 23, 24, 25, 26, 27, 29, 30, 31, 36, 36}}};
  for (const auto& c : cases) {
    MenuWorld w(kMinus1, c.flag1, c.phase_one, c.holiday);
    w.g.run("libstory.PlaceMenu");
    const u32 list = kEntrySp - 272 + 72;
    EXPECT_EQ(w.posts.blocks[0][4], c.list.size());
    for (u32 i = 0; i < 20; ++i) EXPECT_EQ(guest_read32(list + 4 * i), i < c.list.size() ? c.list[i] : 0u);
  }
}

TEST(StoryField, StartAndFinishThePlaceChoice) {
  for (u32 offered : {0u, 1u}) {
    for (u32 place : {0u, 9u}) {
      StoryGame g;
      Posts posts;
      record_posts(g, posts, 2);
      g.at(0x130E8).returns(0x51);
      g.at(0x130D8);
      g.at(0x7650).returns(place);
      g.load();
      const kit::Result r = g.run("libstory.StartPlaceChoice", {offered});
      EXPECT_EQ(posts.addrs, std::vector<u32>{kEntrySp - 16});
      // The two-word block at kEntrySp - 16 holds 0x130E8's result when offered, else 0. Its
      // second word is the place from 0x7650 only when offered and nonzero, else -1.
      const std::vector<u32> block = {offered ? 0x51u : 0u, offered && place ? place : kMinus1};
      EXPECT_EQ(posts.blocks[0], block);
      // The result is the post's 0x9057.
      EXPECT_EQ(r.v0, 0x9057u);
      if (offered) {
        // When offered, 0x130D8 runs with 0 before the place is read, and the post goes out with
        // 31 and the block.
        EXPECT_EQ(g.calls_differ({{off(0x130E8), {}, {}}, {off(0x130D8), {0}, {}}, {off(0x7650), {}, {}},
                                  {nid(kNidPost), {31, kEntrySp - 16}, {}}}),
                  Lines{});
      }
    }
  }
  StoryGame g;
  g.import(kNidPoll).then(0).returns(5);
  g.load();
  EXPECT_EQ(g.run("libstory.PlaceChoiceDone").v0, 0u);  // polls once, does not wait
  // A poll result of 5 gives 1.
  EXPECT_EQ(g.run("libstory.PlaceChoiceDone").v0, 1u);
  // The poll reads its reply at the same address StartPlaceChoice posted from.
  EXPECT_EQ(g.calls_differ({{nid(kNidPoll), {31, kEntrySp - 16}, {}}}), Lines{});
}

TEST(StoryField, PlaceChosenSetsTheNextStep) {
  for (u32 kind : {1u, 0u, 2u}) {
    StoryGame g;
    g.import(kNidPost);
    g.import(kNidFrame);
    int polls = 0;
    // The first poll gives 0, so PlaceChosen waits a frame; the second writes the kind and 0x66
    // into the reply and gives 1.
    g.import(kNidPoll).answers([kind, &polls](CpuContext* cpu) {
      cpu->gpr[R_V0] = 0;
      if (++polls == 1) return;  // the reply arrives at the second poll
      guest_write32(cpu->gpr[R_A1], kind);
      guest_write32(cpu->gpr[R_A1] + 4, 0x66);
      cpu->gpr[R_V0] = 1;
    });
    g.at(0xE0D0).returns(0xB0);
    g.at(0x13098).returns(0x13098);
    g.at(0x2334);
    g.at(0x130F8).returns(0x130F8);
    g.load();
    const kit::Result r = g.run("libstory.PlaceChosen");
    const u32 block = kEntrySp - 48;
    // The request is posted from block + 24 with 30 and the reply is read at block; the 0x66 from
    // the reply goes to 0xE0D0.
    Calls want = {{nid(kNidPost), {30, block + 24}, {}}, {nid(kNidPoll), {30, block}, {}}, {nid(kNidFrame), {}, {}},
                  {nid(kNidPoll), {30, block}, {}}, {off(0xE0D0), {0x66}, {}}};
    // Kind 1 calls 0x13098 with 9 and sets step 12. Kinds 0 and 2 pass 0xE0D0's 0xB0 to 0x2334,
    // call 0x130F8 with (0, 1) and set step 3. Either way, the result comes from the last call.
    if (kind == 1)
      want.push_back({off(0x13098), {9}, {}});
    else
      want.insert(want.end(), {{off(0x2334), {0xB0}, {}}, {off(0x130F8), {0, 1}, {}}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(guest_read32(g.mod(0x2C5330)), kind == 1 ? 12u : 3u);
    EXPECT_EQ(r.v0, kind == 1 ? 0x13098u : 0x130F8u);
  }
}

TEST(StoryField, SetOverlayStatePostsOnlyAChange) {
  struct Case {
    u32 flag, state, wait, value;
    u32 slot0;
    bool posts;
    std::vector<u32> block;
  };
  // 0x2C7AD8 holds the current state. A post happens only when on or off changes (zero against
  // nonzero) and 0x13754(0) returns nonzero, after which the new state is stored. Going from 3 to
  // 5 is no change, and going from 0 to 2 with 0x13754 giving 0 posts nothing and keeps the flag.
  const Case cases[] = {
      {3, 5, 0, 0, 1, false, {}},                // both on
      {3, 0, 1, 0, 1, true, {0, 15, 0}},          // off, waited for
      {0, 2, 0, 9, 1, true, {2, 9, 0}},           // on, not waited for
      {0, 2, 1, 9, 0, false, {}},                 // slot 0 not loaded
      {0, 0, 1, 0, 1, false, {}},                 // both off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flag) + " -> " + std::to_string(c.state));
    StoryGame g;
    Posts posts;
    record_posts(g, posts, 3);
    g.import(kNidPoll).returns(0x44);
    g.at(0x13754).returns(c.slot0);
    g.load();
    guest_write32(g.mod(0x2C7AD8), c.flag);
    const kit::Result r = g.run("libstory.SetOverlayState", {c.state, c.wait, c.value});
    // The three-word block at kEntrySp - 32 holds the state, then the value (or 15 when the value
    // is 0), then 0. The reply at block + 16 is polled only when wait is set.
    const u32 block = kEntrySp - 32;
    Calls want;
    // 0x13754 runs only when exactly one of the old and new states is 0.
    if ((c.flag == 0) != (c.state == 0)) want.push_back({off(0x13754), {0}, {}});
    if (c.posts) {
      want.push_back({nid(kNidPost), {24, block}, {}});
      if (c.wait) want.push_back({nid(kNidPoll), {24, block + 16}, {}});
      EXPECT_EQ(posts.blocks.at(0), c.block);
    }
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(guest_read32(g.mod(0x2C7AD8)), c.posts ? c.state : c.flag);
    if (want.empty()) {
      // When nothing is called, the return register keeps the harness's sentinel.
      EXPECT_EQ(r.v0, kit::kV0Sentinel);
    }
    // The block is written on every call.
    EXPECT_EQ(guest_read32(block + 8), 0u);
    EXPECT_EQ(guest_read32(block + 4), c.value ? c.value : 15u);
  }
}

TEST(StoryField, EnterMapRunsTheMapSequence) {
  StoryGame g;
  for (u32 o : {0xAC38u, 0xBBE4u, 0x9550u, 0x9718u, 0xA850u, 0x13C34u, 0xAB1Cu, 0x130F8u}) g.at(o);
  // 0xAB7C gives 0, then 2, then 1; the wait goes on past 0 and 2 with a frame after each, and
  // stops at 1.
  g.at(0xAB7C).then(0).then(2).returns(1);
  g.at(0x1307C).returns(0x44D4);
  g.import(0x13A4081A);
  g.import(kNidFrame);
  g.load();
  // EnterMap must leave these neighbouring words alone.
  guest_write32(g.mod(0x2C5328), 0x5151);
  guest_write32(g.mod(0x2C5334), 0x5252);
  const kit::Result r = g.run("libstory.EnterMap");
  // A fixed sequence runs up to 0x130F8(1, 1), then the wait loop, then 0x1307C(0), whose result
  // 0x44D4 is returned.
  EXPECT_EQ(g.calls_differ({{off(0xAC38), {}, {}},
                            {off(0xBBE4), {0, 1}, {}},
                            {off(0x9550), {1}, {}},
                            {off(0x9718), {}, {}},
                            {off(0xA850), {}, {}},
                            {off(0x13C34), {}, {}},
                            {off(0xAB1C), {0}, {}},
                            {nid(0x13A4081A), {0}, {}},
                            {off(0x130F8), {1, 1}, {}},
                            {off(0xAB7C), {}, {}},
                            {nid(kNidFrame), {}, {}},
                            {off(0xAB7C), {}, {}},
                            {nid(kNidFrame), {}, {}},
                            {off(0xAB7C), {}, {}},
                            {off(0x1307C), {0}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x44D4u);
  EXPECT_EQ(r.changed, (Ranges{{g.mod(0x2C532C), 1}, {g.mod(0x2C5330), 1}}));  // kind 12, step 2
  EXPECT_EQ(guest_read32(g.mod(0x2C532C)), 12u);
  EXPECT_EQ(guest_read32(g.mod(0x2C5330)), 2u);
  EXPECT_EQ(guest_read32(g.mod(0x2C5328)), 0x5151u);
  EXPECT_EQ(guest_read32(g.mod(0x2C5334)), 0x5252u);
}

}  // namespace
