// The result screen's start: the DP award worked by hand over the bonus,
// high-score and challenge tables, the partners' divisors (a zero divisor and
// a count past the table included), new records, negative sums; the page
// lists; the archive load with the module's sprintf; the wireless opening.
#include "duel_mgr_game.h"

namespace {

using namespace duelmgr_test;

// Index and entry pairs for the three module tables, with the per-index bonus values, high-score
// counters and challenge flag bytes that go into the statistics counters.
struct Tables {
  std::vector<std::pair<u32, u16>> bonus, high, challenge;  // index, entry
  std::vector<std::pair<u32, s32>> bonus_values, counters;
  std::vector<std::pair<u32, u8>> challenge_flags;
};

// Bonuses 0 and 1 and 5 count (values 100, 0 and 1500), bonus 2 does not (50):
// category 0 = 1600, page 1 lists 0 and 5. High-score entries 0 and 3 count
// (counters 5 and 0); entries 1 and 10 do not (7 and 2): category 1 = 20,
// page 2 lists 0, 1 and 10. Challenges 0 and 117 count with flag 1, challenge
// 1 counts with flag 2, challenge 2 has flag 1 but does not count:
// category 2 = 60, page 3 lists 0 and 117. Sum 1680.
Tables hand_tables() {
  Tables t;
  // An entry holds the message number shifted left once with the counts bit in bit 0, so entry(10,
  // true) is 21 and entry(12, false) is 24.
  t.bonus = {{0, entry(10, true)}, {1, entry(11, true)}, {2, entry(12, false)}, {5, entry(15, true)}};
  t.bonus_values = {{0, 100}, {1, 0}, {2, 50}, {5, 1500}};
  t.high = {{0, entry(20, true)}, {1, entry(21, false)}, {3, entry(23, true)}, {10, entry(30, false)}};
  t.counters = {{0, 5}, {1, 7}, {3, 0}, {10, 2}};
  t.challenge = {{0, entry(40, true)}, {1, entry(41, true)}, {2, entry(42, false)}, {117, entry(157, true)}};
  t.challenge_flags = {{0, 1}, {1, 2}, {2, 1}, {117, 1}};
  return t;
}

void put_tables(const DuelMgrGame& g, const Tables& t) {
  // Table entries are 16-bit, so index i lies at the table's module address plus 2 * i; index 117
  // of the challenge table lands 234 bytes in.
  for (auto [i, e] : t.bonus) guest_write16(g.mod(kBonusEntries) + 2 * i, e);
  for (auto [i, e] : t.high) guest_write16(g.mod(kHighScoreEntries) + 2 * i, e);
  for (auto [i, e] : t.challenge) guest_write16(g.mod(kChallengeEntries) + 2 * i, e);
  // Each kind lives at its own place in the counters: bonus values as 32-bit words from byte 160,
  // high-score counters as words from byte 0, challenge flags as single bytes from byte 492. Bonus
  // 5 is at kCounters + 180 and challenge flag 117 at kCounters + 609.
  for (auto [i, v] : t.bonus_values) guest_write32(kCounters + 160 + 4 * i, static_cast<u32>(v));
  for (auto [i, v] : t.counters) guest_write32(kCounters + 4 * i, static_cast<u32>(v));
  for (auto [i, f] : t.challenge_flags) guest_write8(kCounters + 492 + i, f);
}

std::vector<u16> page_list(u32 work, u32 page) {
  const u32 rec = work + page_rec(page);
  std::vector<u16> out;
  // Reads the count at rec + 2 and the entries from the buffer pointed to at rec + 4; the row
  // heights behind rec + 8 are not read.
  for (u32 j = 0; j < guest_read16(rec + 2); ++j) out.push_back(guest_read16(guest_read32(rec + 4) + 2 * j));
  return out;
}
std::vector<s32> categories(u32 work) {
  std::vector<s32> out;
  // Four signed words from kCategory; the fourth is the adjustment checked against the case's
  // adjustment field.
  for (u32 i = 0; i < 4; ++i) out.push_back(guest_read_s32(work + kCategory + 4 * i));
  return out;
}

// One start of the result screen: how many partners, the divisor table's contents, the saved best,
// and the expected award, category 1 and adjustment.
struct AwardCase {
  const char* name;
  u32 partners;
  // kDivisors + 2 * 4 is 0x17DD0, which is kLetters, so the fifth divisor is the first two letters
  // of the "jefgis" string.
  std::vector<int16_t> divisors;  // entries 0 to 4 of the table (4: past its end)
  s32 best;
  s32 awarded, cat1, adjustment;
  bool new_record;
};

TEST(DuelMgrAward, DpWorkedByHand) {
  // A total equal to the best is no record in either the partnerless or the one-partner case, so
  // only a total strictly above the best counts as new.
  const AwardCase cases[] = {
      {"no partners, no record", 0, {1, 2, 3, 4}, 5000, 1680, 20, 0, false},
      {"no partners, new record", 0, {1, 2, 3, 4}, 1000, 1700, 40, 0, true},
      {"no partners, equal to the best: no record", 0, {1, 2, 3, 4}, 1680, 1680, 20, 0, false},
      {"one partner, equal to the best: no record", 1, {1, 2, 3, 4}, 3360, 3360, 20, 1680, false},
      {"one partner halves by 2", 1, {1, 2, 3, 4}, 5000, 3360, 20, 1680, false},
      {"two partners, new record", 2, {1, 2, 3, 4}, 1000, 2266, 40, 566, true},
      {"three partners", 3, {1, 2, 3, 4}, 5000, 1680, 20, 0, false},
      {"a divisor of 0 divides as the game's code: -1", 1, {1, 0, 3, 4}, 5000, -1, 20, -1681, false},
      {"four partners read past the table (the letters 'je')", 4, {1, 2, 3, 4}, 5000, 0, 20, -1680, false},
  };
  for (const AwardCase& c : cases) {
    SCOPED_TRACE(c.name);
    DuelMgrGame g;
    g.participants = c.partners;
    g.import(kNidLanguage).returns(1);
    g.load();
    put_tables(g, hand_tables());
    // Partner words alternate 1 and 3 at kMode + 264; the second test shows both values count as a
    // partner.
    for (u32 i = 0; i < c.partners; ++i) guest_write16(kMode + 264 + 2 * i, i % 2 ? 3 : 1);
    // Only the entries listed are written, so the fifth divisor keeps whatever is at that address.
    for (size_t i = 0; i < c.divisors.size(); ++i) guest_write16(g.mod(kDivisors) + 2 * static_cast<u32>(i), static_cast<u16>(c.divisors[i]));
    // The saved best is the 32-bit word at kSave + 8.
    guest_write32(kSave + 8, static_cast<u32>(c.best));
    g.run("libduel_mgr.Start");
    const u32 work = guest_read32(kWorkWord);
    ASSERT_NE(work, 0u);
    EXPECT_EQ(categories(work), (std::vector<s32>{1600, c.cat1, 60, c.adjustment}));
    const auto award = g.calls_at(kAward);
    ASSERT_EQ(award.size(), 1u);
    EXPECT_EQ(static_cast<s32>(award[0].a[0]), c.awarded);
    // Bonus 1 counts but holds 0 and is not listed, and bonus 2 holds 50 but does not count;
    // high-score entries 1 and 10 are listed below though they do not count, while entry 3 counts
    // but has counter 0 and is left out.
    EXPECT_EQ(page_list(work, 1), (std::vector<u16>{0, 5}));
    // Counter 2 holds the best total: a new record lists it too.
    const std::vector<u16> listed = c.new_record ? std::vector<u16>{0, 1, 2, 10} : std::vector<u16>{0, 1, 10};
    EXPECT_EQ(page_list(work, 2), listed);
    EXPECT_EQ(page_list(work, 3), (std::vector<u16>{0, 117}));
    // On a new record the award replaces the best, goes into counter 2 and sets the byte at kSave
    // + 162; otherwise all three keep their old values.
    EXPECT_EQ(guest_read_s32(kSave + 8), c.new_record ? c.awarded : c.best);
    EXPECT_EQ(guest_read_s32(kCounters + 8), c.new_record ? c.awarded : 0);
    EXPECT_EQ(guest_read8(kSave + 162), c.new_record ? 1 : 0);
  }
}

TEST(DuelMgrAward, NegativeSumsAndPartnerWords) {
  struct Case {
    const char* name;
    std::vector<u16> words;  // participants' words
    s32 awarded, adjustment;
  };
  // A bonus of -2000 alone; best 0 is not beaten. One partner divides by 2.
  const Case cases[] = {{"no partner: bit 1 aside the words are not 1", {0, 5, 2, 7}, -2000, -2000},
                        {"one partner among them", {0, 3, 2}, -4000, -4000},
                        {"a ninth participant's word lies past the record: not read", {0, 0, 0, 0, 0, 0, 0, 0, 1},
                         -2000, -2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuelMgrGame g;
    g.participants = static_cast<u32>(c.words.size());
    g.load();
    guest_write16(g.mod(kBonusEntries), entry(1, true));
    // Only bonus entry 0 is set and counts, so category 0 is the negative value alone and the
    // other tables stay empty.
    guest_write32(kCounters + 160, static_cast<u32>(-2000));
    for (size_t i = 0; i < c.words.size(); ++i) guest_write16(kMode + 264 + 2 * static_cast<u32>(i), c.words[i]);
    // Only the second divisor is set, to 2.
    guest_write16(g.mod(kDivisors) + 2, 2);
    g.run("libduel_mgr.Start");
    const u32 work = guest_read32(kWorkWord);
    EXPECT_EQ(categories(work), (std::vector<s32>{-2000, 0, 0, c.adjustment}));
    EXPECT_EQ(static_cast<s32>(g.calls_at(kAward).at(0).a[0]), c.awarded);
    EXPECT_EQ(guest_read8(kSave + 162), 0);
  }
}

TEST(DuelMgrAward, StartBuildsTheRecordAndStartsTheArchive) {
  // Running at both bases shows that every table and callback address the screen passes moves with
  // the module.
  for (u32 base : {kLoadAddress, kit::kOtherBase}) {
    SCOPED_TRACE(base);
    DuelMgrGame g(base);
    g.import(kNidLanguage).returns(1);
    g.load();
    const kit::Result r = g.run("libduel_mgr.Start");
    const u32 work = guest_read32(kWorkWord);
    ASSERT_NE(work, 0u);
    EXPECT_EQ(guest_read32(work + kHeapField), kHeapHandle);
    EXPECT_EQ(guest_read32(work + kStatsField), kCounters);
    EXPECT_EQ(guest_read16(work + kBanner), 0xFFFF);
    EXPECT_EQ(guest_read8(work + kSession), 0x02);  // loading, no session
    // The record, then the six page buffers, then the archive.
    const auto allocs = g.calls_of(kNidAlloc);
    ASSERT_EQ(allocs.size(), 8u);
    const u32 sizes[] = {420, 166, 166, 80, 80, 236, 236, 0x1800};
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(allocs[i].a[0], kHeapHandle);
      EXPECT_EQ(allocs[i].a[1], sizes[i]) << i;
    }
    // The archive name is built in Start's own stack frame, 288 bytes into it below the caller's
    // stack pointer.
    const u32 name = kit::kStackTop - 0x100 - 288;
    const auto sprintf_call = g.k.calls[std::distance(g.k.calls.begin(),
        std::find_if(g.k.calls.begin(), g.k.calls.end(), [](const kit::Call& c) { return c.import == "sprintf"; }))];
    EXPECT_EQ(sprintf_call.a[0], name);
    EXPECT_EQ(sprintf_call.a[1], base + kArchiveFormat);
    EXPECT_EQ(sprintf_call.a[2], static_cast<u32>('e'));
    const u32 buffer = guest_read32(work + kArchive);
    EXPECT_EQ(g.calls_of(kNidFileSize).at(0).a[0], 3u);
    EXPECT_EQ(g.calls_of(kNidFileSize).at(0).a[1], name);
    const kit::Call read = g.calls_of(kNidRead).at(0);
    // The read takes the same first argument 3 and the name as the size query, the buffer twice,
    // the size, and module offset 0xD9C4.
    const u32 want[] = {3, name, buffer, 0x1800, base + 0xD9C4, buffer};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(read.a[i], want[i]) << i;
    EXPECT_EQ(kit::guest_string(name), "duelmgr_e.arc");
    // The text set-up after the archive, by language.
    const std::vector<std::string> tail = g.targets();
    const std::vector<std::string> want_tail = {nid(kNidTextStyle), nid(kNidTextLayout), nid(kNidLanguage),
                                                nid(kNidJapanese), nid(kNidWestern), nid(kNidWireless)};
    // Only the last six calls are compared, so everything before the text set-up is left free.
    EXPECT_EQ(std::vector<std::string>(tail.end() - 6, tail.end()), want_tail);
    EXPECT_EQ(g.calls_of(kNidTextStyle).at(0).a[0], 1u);
    EXPECT_EQ(g.calls_of(kNidJapanese).at(0).a[0], 0u);
    EXPECT_EQ(g.calls_of(kNidWestern).at(0).a[0], 1u);
    // Start returns with the stack pointer where it found it.
    EXPECT_EQ(r.cpu.gpr[R_SP], kit::kStackTop - 0x100);
  }
}

TEST(DuelMgrAward, AWirelessSessionSendsTheFirstStep) {
  DuelMgrGame g;
  g.wireless = 1;
  std::vector<u32> packet;
  g.import(kNidSend).answers([&](CpuContext* c) {
    // Copies the 48 words at the send argument when the call is made.
    for (u32 i = 0; i < 48; ++i) packet.push_back(guest_read32(c->gpr[R_A0] + 4 * i));
  });
  g.load();
  g.run("libduel_mgr.Start");
  const u32 work = guest_read32(kWorkWord);
  EXPECT_EQ(guest_read16(work + kExpected), 7);
  EXPECT_EQ(g.calls_of(kNidSessionMode).at(0).a[0], 0u);
  std::vector<u32> want(48, 0);
  want[0] = 8;
  want[1] = 1;
  EXPECT_EQ(packet, want);
  // With a session open the session byte is 0x03 rather than the 0x02 of the partnerless start.
  EXPECT_EQ(guest_read8(work + kSession), 0x03);
}

TEST(DuelMgrAward, ArchiveStartsOnceAndCompletesThroughItsCallback) {
  DuelMgrGame g;
  g.load();
  const u32 work = g.make_work();
  // make_work has already stored an archive buffer, so no call is made.
  g.run("libduel_mgr.LoadArchive");  // a buffer is there already
  EXPECT_TRUE(g.k.calls.empty());
  guest_write32(work + kArchive, 0);
  guest_write8(work + kSession, 0x02);
  // With no buffer but the session byte at 0x02, still no call is made.
  g.run("libduel_mgr.LoadArchive");  // still loading
  EXPECT_TRUE(g.k.calls.empty());
  struct Case {
    s32 result;
    u32 v0;
    bool registered;
  };
  // A result of 1 returns 1 and registers the buffer; 0 and a negative result return 0 and
  // register nothing.
  for (const Case& c : {Case{1, 1, true}, Case{0, 0, false}, Case{-5, 0, false}}) {
    guest_write8(work + kSession, 0x03);
    const kit::Result r = g.run("libduel_mgr.OnArchiveLoaded", {0x08C30000, static_cast<u32>(c.result)});
    EXPECT_EQ(r.v0, c.v0);
    // Whatever the result, the callback leaves the session byte at 0x01.
    EXPECT_EQ(guest_read8(work + kSession), 0x01);
    EXPECT_EQ(g.calls_differ(c.registered ? std::vector<kit::Expected>{{nid(kNidRegister), {0, 0x08C30000}, {}}}
                                          : std::vector<kit::Expected>{}),
              Lines{});
  }
}

}  // namespace
