// The story's characters: bit and id readers, the hidden flag, names, image
// events, the event-value search with its call trace, and the loading of a
// character's state from its schedule.
#include "story_game.h"

namespace {

using namespace storytest;

// Runs the story module's character functions in the guest with stubbed callees, then checks their
// results, the memory they write and the calls they make. Each test builds a StoryGame and scripts
// the module offsets (g.at) and imports (g.import) it needs before g.load(). It then uses
// bind_world for the addresses of the 152-byte character states, the progress words and the field
// state. Character records lie 308 bytes apart from module offset 0x19A24, and their words point
// at rule lists, value lists and schedules that the helpers build on the guest heap. calls_differ
// compares the latest run's call trace with an expected list.
constexpr u32 kNidFill = 0x10F3BB61, kNidCopy = 0x025FE238, kNidName = 0x4510ECA2, kNidEventName = 0xE1677D35;
constexpr u32 kSeenBit = 0x570, kCodeOf = 0x49C, kCondition = 0x1654, kFlag = 0x78A0, kScheduleId = 0x1B68,
              kInRange = 0x7F94, kTick = 0x7548, kDayOfYear = 0x7F88, kOdd = 0xE450, kProgressBit = 0x1458,
              kNameOf = 0x14F0, kNoName = 0x1498, kNameOfEvent = 0x2224, kNoEventName = 0x22A4, kUpdate = 0x2170;

// Address of character n's state, with records 152 bytes apart, so n = 8 gives w.states + 1216.
// There is no range check.
u32 state_of(const StoryWorld& w, u32 n) { return w.states + 152 * n; }

void put_u16s(u32 at, const std::vector<u32>& values) {
  // Each value is cut to 16 bits and stored in consecutive halfwords, so 0xFFFFFFFF lands as
  // 0xFFFF.
  for (size_t i = 0; i < values.size(); ++i) guest_write16(at + 2 * static_cast<u32>(i), static_cast<u16>(values[i]));
}

// System messages: texts at T, offsets at T + 0x100 in halfwords.
void put_system_messages(const StoryGame& g, u32 texts) {
  // These are the module's two pointer globals, the text block and the offset table.
  // SystemMessage(k) reads word k - 1 of the table as a halfword count and doubles it, so 8 and 20
  // give texts + 16 and texts + 40.
  guest_write32(g.mod(0x25164), texts);
  guest_write32(g.mod(0x25168), texts + 0x100);
  guest_write32(texts + 0x100, 8);   // message 1 at texts + 16
  guest_write32(texts + 0x104, 20);  // message 2 at texts + 40
}

TEST(StoryCharacters, EventIdsSeenBitsAndProgressBits) {
  StoryGame g;
  g.load();
  const StoryWorld w = bind_world(g);
  // The halfword at state offset 0 holds the event id and the one at +0x52 holds a second id; the
  // values 0xBEEF and 0x0123 keep the two reads apart.
  guest_write16(state_of(w, 149), 0xBEEF);
  guest_write16(state_of(w, 149) + 0x52, 0x0123);
  EXPECT_EQ(g.run("libstory.CharacterEventId", {149}).v0, 0xBEEFu);
  EXPECT_EQ(g.run("libstory.EventIdForMode", {149}).v0, 0xBEEFu);  // mode 0
  // With the field state's mode word set to all ones, EventIdForMode reads the halfword at +0x52
  // instead.
  guest_write32(w.field_state + 4, 0xFFFFFFFF);
  EXPECT_EQ(g.run("libstory.EventIdForMode", {149}).v0, 0x0123u);

  // The seen word at +0x88 has bits 0, 2 and 31 set. A seen number s in 1..32 reads bit s - 1, so
  // 1, 3 and 32 give 1 while 2 and 31 give 0. The numbers 0, 33 and -1 count as seen.
  guest_write32(state_of(w, 7) + 0x88, 0x80000005);
  const std::pair<u32, u32> seen[] = {{1, 1}, {2, 0}, {3, 1}, {31, 0}, {32, 1}, {0, 1}, {33, 1}, {0xFFFFFFFF, 1}};
  for (const auto& [s, want] : seen) EXPECT_EQ(g.run("libstory.SeenBit", {7, s}).v0, want) << s;
  guest_write32(state_of(w, 7) + 0x88, 0);
  EXPECT_EQ(g.run("libstory.SeenBit", {7, 33}).v0, 1u);  // outside 1..32: seen without reading

  // Progress word i has only bit 3i + 1 set, and then words 0 and 7 get bit 31. Bit b reads word b
  // / 32, bit b % 32. So 36 reads word 1, bit 4, which is 1u << 4, giving 1, and 32 reads word 1,
  // bit 0, giving 0. 255 and 254 read bits 31 and 30 of word 7.
  for (u32 i = 0; i < 8; ++i) guest_write32(w.progress + 4 * i, 1u << (i * 3 + 1));
  guest_write32(w.progress, 0x80000002);
  guest_write32(w.progress + 28, 0x80000000);
  const std::pair<u32, u32> bits[] = {{1, 1}, {0, 0}, {31, 1}, {32, 0}, {36, 1}, {255, 1}, {254, 0},
                                      {0xFFFFFFFF, 1}};  // -1 reads word 0, bit 31
  for (const auto& [b, want] : bits) EXPECT_EQ(g.run("libstory.ProgressBit", {b}).v0, want) << b;
}

TEST(StoryCharacters, HiddenFlagAndSystemMessages) {
  StoryGame g;
  g.load();
  const StoryWorld w = bind_world(g);
  // Character 4's flags word starts with bit 0 clear and other bits set in a pattern, so the
  // results show that only bit 0 moves.
  const u32 flags = state_of(w, 4) + 0x8C;
  guest_write32(flags, 0x11223346);
  EXPECT_EQ(g.run("libstory.IsHidden", {4}).v0, 0u);
  // SetHidden with 7 sets bit 0, and the change list holds only the flags location; with 0 it
  // clears the bit again.
  kit::Result r = g.check("libstory.SetHidden", {4, 7});
  EXPECT_EQ(r.changed, (Ranges{{flags, 1}}));
  EXPECT_EQ(guest_read32(flags), 0x11223347u);
  EXPECT_EQ(g.run("libstory.IsHidden", {4}).v0, 1u);
  g.check("libstory.SetHidden", {4, 0});
  EXPECT_EQ(guest_read32(flags), 0x11223346u);
  EXPECT_EQ(collected(g, "libstory.SetHidden", {4, 1}), (Ranges{{flags, 1}}));

  const u32 texts = g.k.heap(0x200);
  put_system_messages(g, texts);
  EXPECT_EQ(g.run("libstory.SystemMessage", {1}).v0, texts + 16);
  EXPECT_EQ(g.run("libstory.SystemMessage", {2}).v0, texts + 40);
}

// One name function to run: the character number, the offset of its 128-byte buffer inside the
// character record, and a builder for the expected import trace from the buffer, the text block
// and the event id.
struct NameCase {
  const char* name;
  u32 n;
  u32 buffer;  // from the character's record
  std::vector<kit::Expected> (*calls)(u32 buffer, u32 texts, u32 event);
};

TEST(StoryCharacters, NameCopiesClearThenCopy) {
  // The named functions ask an import for the string, fill the buffer with 128 zero bytes, then
  // copy from the import's 0x7E0. NameOfCharacter passes (0, n + 2), so 5 gives 7 and 149 gives
  // 151, but 150 gives (0, 0). The No* functions skip the lookup and copy system message 1 at
  // texts + 16. Image event names use the event id from state +0x2C.
  const NameCase cases[] = {
      {"libstory.NameOfCharacter", 5, 0x34,
       [](u32 buf, u32, u32) { return std::vector<kit::Expected>{{nid(kNidName), {0, 7}, {}}, {nid(kNidFill), {buf, 0, 128}, {}}, {nid(kNidCopy), {buf, 0x7E0}, {}}}; }},
      {"libstory.NameOfCharacter", 149, 0x34,
       [](u32 buf, u32, u32) { return std::vector<kit::Expected>{{nid(kNidName), {0, 151}, {}}, {nid(kNidFill), {buf, 0, 128}, {}}, {nid(kNidCopy), {buf, 0x7E0}, {}}}; }},
      {"libstory.NameOfCharacter", 150, 0x34,  // past the characters: asks for (0, 0), still writes that buffer
       [](u32 buf, u32, u32) { return std::vector<kit::Expected>{{nid(kNidName), {0, 0}, {}}, {nid(kNidFill), {buf, 0, 128}, {}}, {nid(kNidCopy), {buf, 0x7E0}, {}}}; }},
      {"libstory.NoName", 9, 0x34,
       [](u32 buf, u32 texts, u32) { return std::vector<kit::Expected>{{nid(kNidFill), {buf, 0, 128}, {}}, {nid(kNidCopy), {buf, texts + 16}, {}}}; }},
      {"libstory.NameOfImageEvent", 9, 0xB4,
       [](u32 buf, u32, u32 event) { return std::vector<kit::Expected>{{nid(kNidEventName), {event}, {}}, {nid(kNidFill), {buf, 0, 128}, {}}, {nid(kNidCopy), {buf, 0x7E0}, {}}}; }},
      {"libstory.NoImageEventName", 9, 0xB4,
       [](u32 buf, u32 texts, u32) { return std::vector<kit::Expected>{{nid(kNidFill), {buf, 0, 128}, {}}, {nid(kNidCopy), {buf, texts + 16}, {}}}; }},
  };
  // Each case runs at every module base, so buffer addresses are checked relative to the base.
  for (const NameCase& c : cases) {
    for (u32 base : kStoryBases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.n));
      StoryGame g(base);
      // The lookups return 0x7E0, which every expected trace uses as the copy source. The fill's
      // 0xF1 is never used, and the copy's 0xC0 becomes the result.
      g.import(kNidName).returns(0x7E0);
      g.import(kNidEventName).returns(0x7E0);
      g.import(kNidFill).returns(0xF1);
      g.import(kNidCopy).returns(0xC0);
      g.load();
      const StoryWorld w = bind_world(g);
      const u32 texts = g.k.heap(0x200);
      put_system_messages(g, texts);
      // NameOfImageEvent must pass this image event, 0x3D, to its lookup.
      guest_write32(state_of(w, c.n) + 0x2C, 0x3D);
      // The buffer is at record + 0x34 for character names or record + 0xB4 for image event names.
      const u32 buffer = g.mod(0x19A24 + 308 * c.n + c.buffer);
      const kit::Result r = g.run(c.name, {c.n});
      EXPECT_EQ(g.calls_differ(c.calls(buffer, texts, 0x3D)), Lines{});
      EXPECT_EQ(r.v0, 0xC0u);  // the copy's
      // The written range starts at record + 0x34 and spans 256 bytes. It covers both 128-byte
      // buffers (0x34 + 128 = 0xB4) and ends where the next record starts (0x34 + 256 = 308).
      EXPECT_EQ(collected(g, c.name, {c.n}), (Ranges{{g.mod(0x19A58 + 308 * c.n), 256}}));
    }
  }
}

// Image rules: from/to dates, condition, seen bit, flag, event id.
void put_rule(u32 at, std::vector<u32> dates, u32 condition, u32 seen, u32 flag, u32 event) {
  // A rule is eight halfwords, 16 bytes: four date values, then condition, seen number, flag and
  // event. That is why the rules are placed 16 bytes apart.
  dates.insert(dates.end(), {condition, seen, flag, event});
  put_u16s(at, dates);
}

TEST(StoryCharacters, FindImageEventTestsEachRuleInOrder) {
  StoryGame g;
  // The date check gives 0 for the first rule and 1 after that, the seen bit gives 0 then 1, and
  // the flag gives 5, so the third rule is the first to pass every check.
  g.at(kInRange).then(0).then(1).then(1).then(1).returns(1);
  g.at(kCondition).returns(1);
  g.at(kSeenBit).then(0).returns(1);
  g.at(kFlag).returns(5);
  g.load();
  bind_world(g);
  const u32 rules = g.k.heap(0x100);
  // Character 12's rule list pointer sits at record + 0x14.
  guest_write32(g.mod(0x19A24 + 308 * 12 + 0x14), rules);
  put_rule(rules, {1, 2, 3, 4}, 9, 0, 0, 101);      // not today
  put_rule(rules + 16, {5, 6, 7, 8}, 9, 3, 0, 102);  // seen bit 3 not seen
  put_rule(rules + 32, {0, 0, 0, 0}, 0, 4, 6, 103);  // seen, flag set
  put_rule(rules + 48, {0, 0, 0, 0}, 0, 0, 0, 104);
  const kit::Result r = g.run("libstory.FindImageEvent", {12});
  EXPECT_EQ(r.v0, 103u);
  // The first rule stops at its date check and the second at seen bit 3. The third has condition
  // 0, so it makes no condition call, then passes seen bit 4 and flag 6 (argument 0). The fourth
  // rule is never reached.
  EXPECT_EQ(g.calls_differ({{off(kInRange), {1, 2, 3, 4}, {}},
                            {off(kInRange), {5, 6, 7, 8}, {}},
                            {off(kCondition), {12, 9}, {}},
                            {off(kSeenBit), {12, 3}, {}},
                            {off(kInRange), {}, {}},
                            {off(kSeenBit), {12, 4}, {}},
                            {off(kFlag), {6, 0}, {}}}),
            Lines{});
  // An all-zero first rule ends the list at once: the result is 0 and no callee runs, the trace
  // holding only this run's calls.
  put_rule(rules, {0, 0, 0, 0}, 0, 0, 0, 0);  // an empty list
  EXPECT_EQ(g.run("libstory.FindImageEvent", {12}).v0, 0u);
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(StoryCharacters, UpdateImageEventLooksAmongTheShownEvents) {
  struct Case {
    const char* what;
    std::vector<u32> shown;
    u32 rule_event;
    u32 call;
  };
  // Character 3's shown events are six halfwords at progress + 0x20 + 12 * 3. The rule's event is
  // stored at state +0x2C, overwriting 0x55 even with 0, and then looked up in that list. A match
  // in the first or sixth place leads to kNameOfEvent; a 0 before the match, or no match, leads to
  // kNoEventName.
  const Case cases[] = {
      {"at the sixth place", {1, 2, 3, 4, 5, 77}, 77, kNameOfEvent},
      {"at the first place", {77, 0, 0, 0, 0, 0}, 77, kNameOfEvent},
      {"after a 0", {0, 77, 0, 0, 0, 0}, 77, kNoEventName},
      {"not shown", {1, 2, 3, 4, 5, 6}, 77, kNoEventName},
      {"no rule matches", {0, 0, 0, 0, 0, 0}, 0, kNoEventName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoryGame g;
    // Every date check passes, so the single rule decides the event.
    g.at(kInRange).returns(1);
    g.at(kNameOfEvent).returns(0xAA);
    g.at(kNoEventName).returns(0xBB);
    g.load();
    const StoryWorld w = bind_world(g);
    const u32 rules = g.k.heap(0x40);
    guest_write32(g.mod(0x19A24 + 308 * 3 + 0x14), rules);
    put_rule(rules, {0, 0, 0, 0}, 0, 0, 0, c.rule_event);
    put_u16s(w.progress + 0x20 + 12 * 3, c.shown);
    guest_write32(state_of(w, 3) + 0x2C, 0x55);
    const kit::Result r = g.check("libstory.UpdateImageEvent", {3});
    EXPECT_EQ(guest_read32(state_of(w, 3) + 0x2C), c.rule_event);
    EXPECT_EQ(g.k.calls.back().offset, c.call);
    // The result is that of whichever name function ran last.
    EXPECT_EQ(r.v0, c.call == kNameOfEvent ? 0xAAu : 0xBBu);
    // The writes cover the whole 152-byte state and the 256 bytes of name buffers.
    EXPECT_EQ(collected(g, "libstory.UpdateImageEvent", {3}),
              (Ranges{{state_of(w, 3), 152}, {g.mod(0x19A58 + 308 * 3), 256}}));
  }
}

// The four value lists of character 6: event (dated), code, seen and flag rows.
struct ValueLists {
  u32 events, codes, seen, flags;
};
// Points the first four words of character 6's record at four heap lists. Event rows are six
// halfwords (four dates, value a, value b); code, seen and flag rows are three (key, a, b). An
// all-zero row ends each list, and a seen row with key 0 but nonzero values is taken without a
// seen check.
ValueLists put_value_lists(StoryGame& g) {
  ValueLists l{g.k.heap(0x40), g.k.heap(0x40), g.k.heap(0x40), g.k.heap(0x40)};
  const u32 record = g.mod(0x19A24 + 308 * 6);
  guest_write32(record, l.events);
  guest_write32(record + 4, l.codes);
  guest_write32(record + 8, l.seen);
  guest_write32(record + 12, l.flags);
  // The event rows are dates (1,1,2,1) with values 11 and 12, and dates (3,1,4,1) with values 0
  // and 13.
  put_u16s(l.events, {1, 1, 2, 1, 11, 12, 3, 1, 4, 1, 0, 13, 0, 0, 0, 0, 0, 0});
  // The code rows map 5 to 21, 22 and 6 to 23, 0. The seen rows map 2 to 31, 32, plus an
  // unconditioned row 33, 34. There is one flag row, 7 to 41, 42.
  put_u16s(l.codes, {5, 21, 22, 6, 23, 0, 0, 0, 0});
  put_u16s(l.seen, {2, 31, 32, 0, 33, 34, 0, 0, 0});
  put_u16s(l.flags, {7, 41, 42, 0, 0, 0});
  return l;
}

TEST(StoryCharacters, EventValuesComeFromTheFirstQualifyingRow) {
  struct Case {
    const char* what;
    std::vector<u32> in_range, codes, seen, flag;  // scripted results, one per call
    u32 result, value_a, value_b;
    std::vector<kit::Expected> calls;
  };
  // The lists are tried in the order events, codes, seen, flags, one callee call per row. The
  // first passing row puts value a at state +0x28 and value b at +0x24 and gives result 1. Code
  // rows compare the low byte of CodeOf(6, 0): 0x105 matches code 5, 0x307 matches nothing, and
  // 0x100, whose low byte is 0, matches the row with code 6.
  const Case cases[] = {
      {"the second dated row", {0, 1}, {}, {}, {}, 1, 0, 13,
       {{off(kInRange), {1, 1, 2, 1}, {}}, {off(kInRange), {3, 1, 4, 1}, {}}}},
      {"a code row, code 0 matching any", {0, 0}, {0x307, 0x100}, {}, {}, 1, 23, 0,
       {{off(kInRange), {1, 1, 2, 1}, {}}, {off(kInRange), {3, 1, 4, 1}, {}},
        {off(kCodeOf), {6, 0}, {}}, {off(kCodeOf), {6, 0}, {}}}},
      {"the low byte of the code", {0, 0}, {0x105}, {}, {}, 1, 21, 22,
       {{off(kInRange), {1, 1, 2, 1}, {}}, {off(kInRange), {3, 1, 4, 1}, {}}, {off(kCodeOf), {6, 0}, {}}}},
      {"a seen row without a condition", {0, 0}, {7, 7}, {0}, {}, 1, 33, 34,
       {{off(kInRange), {1, 1, 2, 1}, {}}, {off(kInRange), {3, 1, 4, 1}, {}},
        {off(kCodeOf), {6, 0}, {}}, {off(kCodeOf), {6, 0}, {}}, {off(kSeenBit), {6, 2}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoryGame g;
    // The scripted results are used one per call, in the order listed.
    for (u32 v : c.in_range) g.at(kInRange).then(v);
    for (u32 v : c.codes) g.at(kCodeOf).then(v);
    for (u32 v : c.seen) g.at(kSeenBit).then(v);
    // The flag stub has no script; a flag call would show up in the trace, and none of these cases
    // expect one.
    g.at(kFlag);
    g.load();
    const StoryWorld w = bind_world(g);
    put_value_lists(g);
    const kit::Result r = g.check("libstory.FindEventValues", {6});
    EXPECT_EQ(r.v0, c.result);
    EXPECT_EQ(guest_read32(state_of(w, 6) + 0x28), c.value_a);
    EXPECT_EQ(guest_read32(state_of(w, 6) + 0x24), c.value_b);
    EXPECT_EQ(g.calls_differ(c.calls), Lines{});
  }
}

TEST(StoryCharacters, NoQualifyingRowGivesZeros) {
  StoryGame g;
  g.at(kInRange).returns(0);
  g.at(kCodeOf).returns(9);
  g.at(kSeenBit).returns(0);
  g.at(kFlag).returns(0);
  g.load();
  const StoryWorld w = bind_world(g);
  const ValueLists l = put_value_lists(g);
  put_u16s(l.seen, {2, 31, 32, 0, 0, 0});  // no unconditioned rows left
  put_u16s(l.flags, {7, 41, 42, 0, 0, 0});
  // These stale values must be cleared to 0 when no row qualifies.
  guest_write32(state_of(w, 6) + 0x24, 0x5555);
  guest_write32(state_of(w, 6) + 0x28, 0x6666);
  const kit::Result r = g.run("libstory.FindEventValues", {6});
  EXPECT_EQ(r.v0, 0u);
  EXPECT_EQ(guest_read32(state_of(w, 6) + 0x24), 0u);
  EXPECT_EQ(guest_read32(state_of(w, 6) + 0x28), 0u);
  // Every row is tried once: two date checks, two code reads (9 matches neither), seen bit 2, and
  // flag 7 with argument 0.
  EXPECT_EQ(g.calls_differ({{off(kInRange), {1, 1, 2, 1}, {}}, {off(kInRange), {3, 1, 4, 1}, {}},
                            {off(kCodeOf), {6, 0}, {}}, {off(kCodeOf), {6, 0}, {}},
                            {off(kSeenBit), {6, 2}, {}}, {off(kFlag), {7, 0}, {}}}),
            Lines{});
  // Every list empty: no call at all.
  for (u32 list : {l.events, l.codes, l.seen, l.flags}) guest_zero(list, 0x40);
  EXPECT_EQ(g.run("libstory.FindEventValues", {6}).v0, 0u);
  EXPECT_TRUE(g.k.calls.empty());
}

// A schedule of character 8: group 3 (two rows), then group 7 with rows
// starting at ticks 5, 20 and 40, then a row starting at 0, then group 9.
u32 put_schedule(StoryGame& g) {
  // Rows are 25 halfwords, 50 bytes: group, start tick, event, then w3 to w24, so seven rows fill
  // 350 of the 400 bytes. The list pointer sits at record + 0x20.
  const u32 schedule = g.k.heap(50 * 8);
  guest_write32(g.mod(0x19A24 + 308 * 8 + 0x20), schedule);
  const u32 rows[][3] = {{3, 1, 300}, {3, 30, 301}, {7, 5, 700}, {7, 20, 701}, {7, 40, 702}, {7, 0, 703}, {9, 1, 900}};
  for (u32 i = 0; i < 7; ++i) {
    std::vector<u32> w = {rows[i][0], rows[i][1], rows[i][2]};
    // Word k of a row is event * 30 + k, so for event 701, w3 is 21033 and w24 is 21054, which
    // lets each copied field be traced back to its word.
    for (u32 k = 3; k < 25; ++k) w.push_back(rows[i][2] * 30 + k);  // distinct values w3..w24
    put_u16s(schedule + 50 * i, w);
  }
  return schedule;
}

// Sets up character 8 with schedule id 7, a fixed tick and day, and a progress bit of 1. kUpdate
// returns its own offset, so the result shows it came from that call.
struct Loader {
  StoryGame g;
  StoryWorld w;
  explicit Loader(u32 tick, u32 day = 40) {
    g.at(kScheduleId).returns(7);
    g.at(kTick).returns(tick);
    g.at(kDayOfYear).returns(day);
    // 0x1234 gives the byte 0x34 that ends up at +0x15.
    g.at(kOdd).returns(0x1234);
    g.at(kProgressBit).returns(1);
    g.at(kNameOf).returns(0x10);
    g.at(kNoName).returns(0x11);
    g.at(kUpdate).returns(0x2170);
    g.at(kInRange);
    g.at(kCodeOf);
    g.at(kSeenBit);
    g.at(kFlag);
    g.load();
    w = bind_world(g);
    put_schedule(g);
  }
  u32 state() const { return w.states + 152 * 8; }
};

TEST(StoryCharacters, LoadCharacterStateChoosesTheRowAtTheTick) {
  // Within group 7, the chosen row is the last one starting at or before the tick, so 20, 21 and
  // 39 give 701, and 40 and 73 give 702. Tick 4 comes before the group's first start, 5, so the
  // row before the group is taken: group 3's last row, event 301.
  const std::pair<u32, u32> cases[] = {
      {5, 700}, {20, 701}, {21, 701}, {39, 701}, {40, 702}, {73, 702},  // a row starting at 0 ends the group
      {4, 301},  // before the group's first row: the row before it
  };
  for (const auto& [tick, event] : cases) {
    SCOPED_TRACE(tick);
    Loader l(tick);
    // A second argument of 0 asks for the schedule id and stores it at +0x20; 1 keeps the stored
    // id.
    const kit::Result r = l.g.check("libstory.LoadCharacterState", {8, 0});
    EXPECT_EQ(guest_read16(l.state()), event);
    EXPECT_EQ(guest_read32(l.state() + 0x20), 7u);  // the schedule id asked for
    EXPECT_EQ(r.v0, 0x2170u);                       // UpdateImageEvent's
    // The order is schedule id, tick, day, kOdd with the row's w5, progress bit, name (since the
    // progress bit is 1), then kUpdate, which gives the result.
    EXPECT_EQ(l.g.calls_differ({{off(kScheduleId), {8}, {}},
                                {off(kTick), {}, {}},
                                {off(kDayOfYear), {}, {}},
                                {off(kOdd), {event * 30 + 5}, {}},
                                {off(kProgressBit), {8}, {}},
                                {off(kNameOf), {8}, {}},
                                {off(kUpdate), {8}, {}}}),
              Lines{});
  }
}

TEST(StoryCharacters, LoadCharacterStateCopiesTheRowAndMarksChanges) {
  Loader l(21, 40);
  const u32 s = l.state();
  // The pattern fill lets each write be told apart from untouched bytes.
  fill_pattern(s, 152);
  guest_write32(s + 0x20, 7);  // kept schedule id
  // The flags byte starts with bit 1 set, to show that the load only adds bit 2.
  guest_write8(s + 0x8C, 0x02);
  l.g.check("libstory.LoadCharacterState", {8, 1});
  EXPECT_EQ(l.g.k.calls.front().offset, kTick);  // kept: no schedule id asked for
  EXPECT_EQ(guest_read16(s), 701u);
  // w3 and w4 land as words at +0x0C and +0x10, the low byte of kOdd's result at +0x15, and the
  // low bytes of w6 and w7 at +0x16 and +0x17.
  EXPECT_EQ(guest_read32(s + 0x0C), 701u * 30 + 3);
  EXPECT_EQ(guest_read32(s + 0x10), 701u * 30 + 4);
  EXPECT_EQ(guest_read8(s + 0x15), 0x34u);
  EXPECT_EQ(guest_read8(s + 0x16), (701u * 30 + 6) & 0xFF);
  EXPECT_EQ(guest_read8(s + 0x17), (701u * 30 + 7) & 0xFF);
  // Even words w8 to w18 go to +0x3A through +0x44, odd words w9 to w19 to +0x46 through +0x50,
  // and w20 to w24 to 0x30, 0x32, 0x38, 0x34 and 0x36.
  const std::pair<u32, u32> copies[] = {{8, 0x3A},  {10, 0x3C}, {12, 0x3E}, {14, 0x40}, {16, 0x42}, {18, 0x44},
                                        {9, 0x46},  {11, 0x48}, {13, 0x4A}, {15, 0x4C}, {17, 0x4E}, {19, 0x50},
                                        {20, 0x30}, {21, 0x32}, {22, 0x38}, {23, 0x34}, {24, 0x36}};
  for (const auto& [w, at] : copies) EXPECT_EQ(guest_read16(s + at), 701u * 30 + w) << "w" << w;
  EXPECT_EQ(guest_read8(s + 0x8C), 0x06u);  // changed: bit 2 set, the others kept
  // The day of year is stored at +0x90, where the next load compares against it.
  EXPECT_EQ(guest_read32(s + 0x90), 40u);

  // Loaded again the same day with the same event: bit 2 is left as it is, set or clear.
  l.g.run("libstory.LoadCharacterState", {8, 1});
  EXPECT_EQ(guest_read8(s + 0x8C), 0x06u);
  // A cleared bit 2 stays clear when neither the event nor the day changed.
  guest_write8(s + 0x8C, 0x01);
  l.g.run("libstory.LoadCharacterState", {8, 1});
  EXPECT_EQ(guest_read8(s + 0x8C), 0x01u);
  // Only the day changed.
  Loader m(21, 41);
  // The event is again 701, but the stored day is 40 against today's 41; the day change alone sets
  // bit 2, and the day is updated.
  guest_write16(m.state(), 701);
  guest_write32(m.state() + 0x90, 40);
  guest_write8(m.state() + 0x8C, 0);
  m.g.run("libstory.LoadCharacterState", {8, 0});
  EXPECT_EQ(guest_read8(m.state() + 0x8C), 0x04u);
  EXPECT_EQ(guest_read32(m.state() + 0x90), 41u);
}

TEST(StoryCharacters, LoadCharacterStateWithoutTheProgressBitTakesNoName) {
  StoryGame g;
  // Every callee is registered without a script; then the progress bit is set to return 0 and the
  // tick to return 1.
  for (u32 o : {kTick, kDayOfYear, kOdd, kNameOf, kNoName, kUpdate, kInRange, kCodeOf, kSeenBit, kFlag}) g.at(o);
  g.at(kProgressBit).returns(0);
  g.at(kTick).returns(1);
  g.load();
  const StoryWorld w = bind_world(g);
  put_schedule(g);
  // Stored schedule id 9 with argument 1 picks group 9, whose only row starts at tick 1 (event
  // 900).
  guest_write32(w.states + 152 * 8 + 0x20, 9);
  g.run("libstory.LoadCharacterState", {8, 1});
  // The next-to-last call is kNoName, the last being kUpdate.
  EXPECT_EQ(g.k.calls[g.k.calls.size() - 2].offset, kNoName);
  EXPECT_EQ(guest_read16(w.states + 152 * 8), 900u);
}

// Broken schedules stop at the end of committed memory and leave the state as it was.
TEST(StoryCharacters, BrokenSchedulesStopAtTheEndOfMemory) {
  StoryGame g;
  // The tick and the other callees return 10, and the schedule id stub returns 0x4444.
  for (u32 o : {kTick, kDayOfYear, kOdd, kProgressBit, kNameOf, kUpdate}) g.at(o).returns(10);
  g.at(kScheduleId).returns(0x4444);
  g.load();
  const StoryWorld w = bind_world(g);
  const u32 s = w.states + 152 * 8;
  fill_pattern(s, 152);
  guest_write32(s + 0x20, 0x4444);  // the kept schedule id
  // A list at the end of main memory without the wanted group.
  const u32 tail = 0x0A000000 - 50 * 3;
  put_u16s(tail, {1, 1, 1});
  guest_write32(g.mod(0x19A24 + 308 * 8 + 0x20), tail);
  const std::vector<u8> before(guest_ptr(s), guest_ptr(s) + 152);
  kit::Result r = g.run("libstory.LoadCharacterState", {8, 1});
  EXPECT_EQ(std::vector<u8>(guest_ptr(s), guest_ptr(s) + 152), before);
  EXPECT_EQ(r.decomp.size(), 1u);
  // No callee runs, because the group search fails before the tick is read.
  EXPECT_TRUE(g.k.calls.empty());
  // The group is there, but every row starts before the tick and no row ends it.
  for (u32 i = 0; i < 3; ++i) put_u16s(tail + 50 * i, {0x4444, 2 + i, 5});
  r = g.run("libstory.LoadCharacterState", {8, 1});
  EXPECT_EQ(std::vector<u8>(guest_ptr(s), guest_ptr(s) + 152), before);
  // The tick is read once the group is found, but no later call runs.
  EXPECT_EQ(g.calls_differ({{off(kTick), {}, {}}}), Lines{});
  // The group is the first row of main memory and starts after the tick: no row before it.
  put_u16s(0x08000000, {0x4444, 50, 5});
  guest_write32(g.mod(0x19A24 + 308 * 8 + 0x20), 0x08000000);
  g.run("libstory.LoadCharacterState", {8, 0});
  EXPECT_EQ(guest_read32(s + 0x20), 0x4444u);  // the id the game gave is stored first
  // The event halfword is unchanged; the expected value is rebuilt from the saved bytes in
  // little-endian order.
  EXPECT_EQ(guest_read16(s), before[0] | before[1] << 8);
}

TEST(StoryCharacters, LoadAllCharactersHidesCharacterFourInTheFirstBreak) {
  struct Case {
    u32 phase_one, outside;
    std::vector<kit::Expected> first;
  };
  // When 0x13034 returns 1, the code reads 0x765C and calls 0x15DC with character 4, passing 1
  // when 0x765C gave 0 and 0 when it gave 1. When 0x13034 returns 0, neither call follows.
  const Case cases[] = {
      {1, 0, {{off(0x13034), {}, {}}, {off(0x765C), {}, {}}, {off(0x15DC), {4, 1}, {}}}},
      {1, 1, {{off(0x13034), {}, {}}, {off(0x765C), {}, {}}, {off(0x15DC), {4, 0}, {}}}},
      {0, 0, {{off(0x13034), {}, {}}}},
  };
  for (const Case& c : cases) {
    StoryGame g;
    g.at(0x13034).returns(c.phase_one);
    g.at(0x765C).returns(c.outside);
    g.at(0x15DC);
    g.at(0x1BD0).answers([](CpuContext* cpu) { cpu->gpr[R_V0] = 0x1000 + cpu->gpr[R_A0]; });
    g.load();
    const StoryWorld w = bind_world(g);
    const kit::Result r = g.check("libstory.LoadAllCharacters", {1});
    std::vector<kit::Expected> want = c.first;
    // Next, 0x1BD0 runs for each of the 150 characters with second argument 1. Its stub returns
    // 0x1000 + n, so the result 0x1000 + 149 shows it comes from the last call.
    for (u32 n = 0; n < 150; ++n) want.push_back({off(0x1BD0), {n, 1}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, 0x1000u + 149);
    // The ranges span 150 states of 152 bytes (22800) and 150 records of 308 bytes (46200).
    EXPECT_EQ(collected(g, "libstory.LoadAllCharacters", {0}),
              (Ranges{{w.states, 22800}, {g.mod(0x19A24), 46200}}));
  }
}

}  // namespace
