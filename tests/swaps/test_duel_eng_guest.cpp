// The duel engine's replacements against plain C versions of the same queries,
// translated and placed at the engine's offsets in a module named like the
// engine: with every replacement enabled and verify on, a table of synthetic
// fields must give no MISMATCH line, and the slot queries must reach their
// walkers as replacements.
#include <gtest/gtest.h>

#include "duel_eng_field.h"
#include "guest/guest_runtime.h"
#include "runtime/guest_memory.h"
#include "support/guest_memory_fixture.h"
#include "support/swap_kit.h"
#include "swaps/swap.h"

namespace {

using kit::Kit;
using Lines = std::vector<std::string>;
using namespace duel_field;

// The game image that SetUp places, and that the verify test places again before each field, so
// every field starts from the same guest memory.
const std::string kGame = HM_TESTDATA_DIR "/guest/duel_eng_game";
// Load address of libduel_eng in that image: every query calls kBase plus a shared offset, so the
// replacement and its plain C version answer at the same address.
constexpr u32 kBase = 0x08A00000;
// Scratch area for pointer arguments: kBuf + 0x100 to + 0x2FF gets a byte pattern, + 0x400 and +
// 0x600 are the save and restore buffers, and + 0x800 holds the list.
constexpr u32 kBuf = 0x09000000;

// Chains that mix live and dead kinds, kind bytes with a high nibble and exact
// values: the common chain from entry 3 and one from entry 8.
void put_chains() {
  put_chain();
  // Entries 8, 9, 10 and 11 link in that order and end at 0; kinds 0x21 and 0x17 carry a high
  // nibble, entry 9 has key 100 among keys 6772, and entry 10 has the value 0xFFFF.
  put_entry(8, 6772, 0x21, 6588, 9);
  put_entry(9, 100, 6, 9, 10);
  put_entry(10, 6772, 2, 0xFFFF, 11);
  put_entry(11, 6772, 0x17, 6588, 0);
}

// Presence 0 to 3 with flags 1, 5 and 9 over every zone of both sides.
void put_presence_and_flags() {
  const u32 flags[] = {0, 1u << 1, 1u << 5, 1u << 9, (1u << 1) | (1u << 9), (1u << 5) | (1u << 1)};
  const u16 firsts[] = {0, 3, 8, 5, 0, 10};
  for (u32 side = 0; side < 2; ++side)
    for (u32 zone = 0; zone <= 10; ++zone) {
      // n runs 0 to 21 over both sides; side 1, zone 4 gives n = 15: card 0xE000 + 1015 since n is
      // odd, presence 3, flag bit 9 and first entry 5.
      const u32 n = side * 11 + zone;
      put_card(side, zone, {0xE000 * (n & 1) + 1000 + n, static_cast<u16>(n % 4), flags[n % 6], firsts[n % 6]});
    }
}

// Variants 0 to 3 each change several words; variant 2 sets the cursor to 0xFFFFFFFF and variant 3
// gives the list at kBuf + 0x800 the negative count 0x80000000.
void put_phase_words(u32 variant) {
  guest_write32(0x09F7D460, variant & 1);
  guest_write32(0x09F7D46C, variant < 2 ? 5 : 4);
  guest_write32(0x09F7D4C8, variant == 1 ? 0 : 0x80000000u);
  guest_write32(0x09F7D4D0, variant == 3 ? 10 : 11);
  guest_write32(0x09F7D4A8, variant == 2 ? 0x106 : 6);
  guest_write32(0x09F79E08, variant * 3), guest_write32(0x09F79E08 + 4012, ~variant);
  guest_write32(0x09F7E00C, kBuf + 0x800);
  guest_write32(kBuf + 0x800, variant == 3 ? 0x80000000u : 3);
  guest_write32(0x09F7E008, variant == 2 ? 0xFFFFFFFFu : variant + 2);
}

struct Field {
  const char* what;
  void (*build)();
};
// Each builder writes on top of a freshly placed game; even the empty field gets entry 0, which
// points on to entry 2.
const Field kFields[] = {
    {"an empty field", [] { put_entry(0, 100, 1, 9, 2); }},
    {"chains on both sides", [] {
       put_chains();
       put_card(0, 2, {1000, 1, 0, 3});
       put_card(1, 4, {6772, 1, 0, 8});
       put_card(1, 0, {2000, 2, 2, 5});
     }},
    {"presence and flags", [] {
       put_chains();
       put_presence_and_flags();
     }},
    {"phase words 0", [] { put_presence_and_flags(); put_phase_words(0); }},
    {"phase words 1", [] { put_phase_words(1); }},
    {"phase words 2", [] { put_phase_words(2); }},
    {"phase words 3", [] { put_phase_words(3); }},
};

struct Query {
  u32 off;
  std::vector<u32> args;
};

// Every first entry and key gives 38 walker queries (2, plus 12 extras times 3), and every side
// and zone gives 92 slot queries; sides 2 and 3 lie past the two sides, so both versions are
// compared there too.
std::vector<Query> queries() {
  std::vector<Query> out;
  const u32 firsts[] = {0, 2, 3, 4, 5, 6, 8, 9, 10};
  const u32 keys[] = {100, 101, 6772};
  const u32 extras[] = {0, 1, 2, 3, 6, 7, 9, 40, 6588, 0xFFFF, 0xFFFFFFFFu, 0x80000000u};
  for (u32 i : firsts)
    for (u32 key : keys) {
      out.push_back({kFind, {i, key}});
      out.push_back({kCount, {i, key}});
      for (u32 x : extras)
        for (u32 off : {kFindKind, kFindValue, kCountValue}) out.push_back({off, {i, key, x}});
    }
  for (u32 side = 0; side < 4; ++side)
    for (u32 zone = 0; zone <= 10; ++zone) {
      out.push_back({kFlag9, {side, zone}});
      out.push_back({kSelectable, {side, zone}});
      for (u32 key : keys) {
        out.push_back({kHas, {side, zone, key}});
        out.push_back({kHas12, {side, zone, key}});
        out.push_back({kValue, {side, zone, key}});
        for (u32 x : {0u, 1u, 2u, 6u, 9u, 40u, 6588u, 0xFFFFu, 0xFFFFFFFFu})
          for (u32 off : {kHasWithValue, kHasKind, kHas12Value}) out.push_back({off, {side, zone, key, x}});
      }
    }
  for (u32 side = 0; side < 3; ++side) out.push_back({kStateBit1, {side}});
  for (u32 rec : {kBuf + 0x100, kBuf + 0x104, kBuf + 0x108}) out.push_back({kBitState5, {rec}});
  for (u32 off : {kC8State11, kA8State6, kItemAddress, kAtEnd}) out.push_back({off, {}});
  // Under the byte pattern these words start with bytes 0x01, 0x15 and 0x29, so both comparisons
  // see different words.
  out.push_back({kWordsEqual, {kBuf + 0x200, kBuf + 0x204}});
  out.push_back({kWordsEqual, {kBuf + 0x200, kBuf + 0x208}});
  out.push_back({kSave, {kBuf + 0x400}});
  out.push_back({kRestore, {kBuf + 0x600}});
  return out;
}

class DuelEngGuest : public ::testing::Test {
 protected:
  // The first-call record is cleared before enabling, so each test sees the first-call line of
  // every replacement it reaches.
  void SetUp() override {
    const RuntimeGame& game = runtime_game(kGame);
    place_runtime_game(game);
    ref = &runtime_module(game, "libduel_eng");
    k.add_loaded(ref);
    k.load();
    g_swap_first_calls.clear();
    Kit::Enable e;
    e.verify = true;
    enabled = k.enable(e);
  }
  Kit k;
  const ModuleDesc* ref = nullptr;
  Lines enabled;
};

TEST_F(DuelEngGuest, EveryReplacementIsBound) {
  // Enable answers with two lines, the second counting the bound replacements.
  ASSERT_EQ(enabled.size(), 2u);
  EXPECT_EQ(enabled[1], "[decomp] 35 swap(s) active (verify on)");
}

TEST_F(DuelEngGuest, SlotQueriesReachTheirWalkersAsReplacements) {
  put_chains();
  put_card(1, 4, {6772, 1, 0, 8});
  // A name appears only on its first call since SetUp, so a walker reported in one case is not
  // listed again in a later one.
  const std::pair<u32, Lines> cases[] = {
      {kHas, {"HasFieldCardEffect", "FindCardEffectEntry"}},
      {kHasKind, {"HasFieldCardEffectOfKind", "FindCardEffectEntryOfKind"}},
      {kHas12, {"HasFieldCardEffectKind1Or2", "FindCardEffectEntryByValue"}},
      {kHas12Value, {"HasFieldCardEffectKind1Or2WithValue"}},
      {kValue, {"GetFieldCardEffectValue"}},
      {kHasWithValue, {"HasFieldCardEffectWithValue"}},
  };
  for (const auto& [off, names] : cases) {
    Lines want;
    for (const std::string& n : names) want.push_back("[decomp] first call of libduel_eng." + n);
    EXPECT_EQ(k.call(kBase + off, {1, 4, 6772, 1}).decomp, want);
  }
  // Side 1, zone 4 starts at entry 8, whose key 6772 carries the value 6588.
  EXPECT_EQ(k.call(kBase + kValue, {1, 4, 6772}).v0, 6588u);
}

TEST_F(DuelEngGuest, VerifyFindsNoDifferenceOverTheFields) {
  const std::vector<Query> all = queries();
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.what);
    test_guest_memory_clear();
    place_runtime_game(runtime_game(kGame));
    guest_write32(0x09F7E00C, kBuf + 0x800);  // a list to look at, also while the phase words are empty
    f.build();
    // The pattern covers the record and word addresses the queries read; the list at kBuf + 0x800
    // lies outside it.
    for (u32 i = 0; i < 0x200; ++i) guest_write8(kBuf + 0x100 + i, static_cast<u8>(i * 5 + 1));
    int mismatches = 0;
    for (const Query& q : all) {
      const kit::Result r = k.call(kBase + q.off, q.args);
      for (const std::string& line : r.decomp)
        if (line.find("MISMATCH") != std::string::npos && ++mismatches <= 10) ADD_FAILURE() << line;
    }
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
