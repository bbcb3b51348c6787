// The duel engine's rule queries on synthetic fields, through the fake game:
// every replacement is called through the real hook, the ones it calls by
// module offset run as their own replacements, and the game's functions it
// calls by NID are recording stand-ins. Expected values are worked out by hand
// from the cards placed.
#include <gtest/gtest.h>

#include <set>

#include "duel_eng_field.h"
#include "support/swap_kit.h"
#include "swaps/game_calls.h"

namespace {

using kit::Kit;
using Lines = std::vector<std::string>;
using namespace duel_field;

constexpr u32 kNidCategory = 0xD934BB27, kNidIsMonster = 0xE5738C32, kNidSpellKind = 0xA72D71BF,
              kNidNameBlocked = 0x6F2C8118, kNidAttribute = 0xE62CCE79;
constexpr u32 kNone = 0xFFFFFFFFu;

// Card ids of the synthetic duels: a monster, a field spell and an ordinary spell.
constexpr u32 kMonster = 1000, kFieldSpell = 2000, kSpell = 3000;

class DuelEng : public ::testing::Test {
 protected:
  void SetUp() override { build(kit::kFieldBase); }
  void build(u32 base) {
    m = &k.module("libduel_eng", base, 0x100000);
    for (u32 off : kAllOffsets) k.at(*m, off);  // answered by the replacements through the hook
    copy = &k.at(*m, kCopyBytes);
    copy->answers([](CpuContext* c) {
      guest_copy(c->gpr[R_A0], c->gpr[R_A1], c->gpr[R_A2]);
      c->gpr[R_V0] = c->gpr[R_A0] + c->gpr[R_A2];
    });
    monster = &k.import(*m, kNidIsMonster);
    monster->answers([this](CpuContext* c) { c->gpr[R_V0] = monsters.count(c->gpr[R_A0]); });
    spell_kind = &k.import(*m, kNidSpellKind);
    spell_kind->answers([this](CpuContext* c) { c->gpr[R_V0] = field_spells.count(c->gpr[R_A0]) ? 2 : 1; });
    category = &k.import(*m, kNidCategory).returns(0x77);
    name_blocked = &k.import(*m, kNidNameBlocked).returns(0);
    attribute = &k.import(*m, kNidAttribute).returns(4);
    k.load();
    k.chain(*m);
  }
  u32 at(u32 off) const { return m->base + off; }
  u32 q(u32 off, std::vector<u32> args) { return k.call(at(off), std::move(args)).v0; }
  // The NID calls made, in order.
  std::vector<u32> nid_calls() const {
    std::vector<u32> out;
    for (const kit::Call& c : k.calls)
      if (c.nid) out.push_back(c.nid);
    return out;
  }

  Kit k;
  Kit::Module* m = nullptr;
  kit::Fake *copy, *monster, *spell_kind, *category, *name_blocked, *attribute;
  std::set<u32> monsters = {kMonster, 6772, 6588, 6566, 6390, 6393, 6126, 5170};
  std::set<u32> field_spells = {kFieldSpell};
};

TEST_F(DuelEng, EffectWalkersFollowTheChainAndTheirKindRules) {
  put_chain();
  struct Case {
    u32 off;
    std::vector<u32> args;
    u32 want;
  };
  const Case cases[] = {
      {kFind, {3, 100}, entry(5)}, {kFind, {3, 101}, 0}, {kFind, {0, 100}, 0}, {kFind, {6, 100}, entry(6)},
      {kFindKind, {3, 100, 1}, entry(2)}, {kFindKind, {3, 100, 3}, entry(5)}, {kFindKind, {3, 100, 6}, 0}, {kFind, {3, 100}, entry(5)},
      {kFindKind, {0, 100, 1}, 0},
      // Kind byte 0x11 has low nibble 1 but is not kind 1 to the value walker.
      {kFindValue, {3, 100, kNone}, entry(2)}, {kFindValue, {3, 100, 40}, entry(6)}, {kFindValue, {4, 100, 9}, 0},
      {kFindValue, {0, 100, kNone}, 0}, {kFindValue, {3, 100, 0x80000000u}, entry(2)},
      {kCount, {3, 100}, 4}, {kCount, {3, 7}, 0}, {kCount, {0, 100}, 0},
      {kCountValue, {3, 100, 9}, 2}, {kCountValue, {3, 100, 40}, 2}, {kCountValue, {0, 100, 9}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(q(c.off, c.args), c.want) << std::hex << c.off << " " << c.args[0];
  EXPECT_TRUE(k.calls.empty());
}

TEST_F(DuelEng, SlotQueriesReachTheWalkersNativelyOnBothSides) {
  put_chain();
  put_card(0, 2, {kMonster, 1, 0, 3});
  put_card(1, 4, {kMonster, 1, 0, 3});
  put_card(1, 3, {kMonster, 1, 0, 0});  // no chain: entry 0 is never read
  struct Case {
    u32 off;
    u32 key, extra;
    u32 want;
  };
  const Case cases[] = {
      {kHas, 100, 0, 1}, {kHas, 101, 0, 0},
      {kHasWithValue, 100, 9, 1}, {kHasWithValue, 100, 40, 1}, {kHasWithValue, 100, 41, 0}, {kHasWithValue, 101, 9, 0},
      {kHasKind, 100, 3, 1}, {kHasKind, 100, 2, 1}, {kHasKind, 100, 4, 0}, {kHasKind, 100, 7, 0},
      {kHas12, 100, 0, 1}, {kHas12, 101, 0, 0},
      {kHas12Value, 100, 40, 1}, {kHas12Value, 100, 41, 0},
      {kValue, 100, 0, 9}, {kValue, 101, 0, kNone},
  };
  for (const auto& [side, zone] : {std::pair<u32, u32>{0, 2}, {1, 4}, {1, 3}})
    for (const Case& c : cases) {
      const bool chained = zone != 3;
      const u32 want = chained ? c.want : (c.off == kValue ? kNone : 0);
      EXPECT_EQ(q(c.off, {side, zone, c.key, c.extra}), want) << std::hex << c.off << " side " << side << " zone " << zone
                                                                << " key " << std::dec << c.key << " " << c.extra;
    }
}

TEST_F(DuelEng, NestedWalkersRunAsTheirOwnReplacements) {
  put_chain();
  put_card(1, 4, {kMonster, 1, 0, 3});
  g_swap_first_calls.clear();
  const std::pair<u32, const char*> nested[] = {{kHas, "FindCardEffectEntry"},
                                                {kHasKind, "FindCardEffectEntryOfKind"},
                                                {kHas12, "FindCardEffectEntryByValue"},
                                                {kHas12Value, nullptr},
                                                {kValue, nullptr}};
  for (const auto& [off, callee] : nested) {
    const kit::Result r = k.call(at(off), {1, 4, 100, 9});
    ASSERT_EQ(r.decomp.size(), callee ? 2u : 1u) << std::hex << off;
    if (callee) {
      EXPECT_EQ(r.decomp[1], std::string("[decomp] first call of libduel_eng.") + callee);
    }
  }
  EXPECT_TRUE(k.calls.empty());  // no stand-in answered: every offset ran natively
}

// Empties every slot and the entries the cases use.
void clear_field() {
  guest_zero(kSlots, 2 * 4012);
  guest_zero(kEffects, 16 * 8);
}

// A name ward (4968) on side 1's spell zone 6 that the name-test stand-in answers.
void put_name_ward(u16 first = 0) { put_card(1, 6, {4968, 1, 0, first, 0xABCD}); }

TEST_F(DuelEng, EffectiveCardIds) {
  struct Case {
    const char* what;
    Card card;
    u32 zone;
    u32 value;  // of the 6772 entry, kNone for none
    bool ward_blocks;
    u32 want;
  };
  const Case cases[] = {
      {"6772 with no value entry", {6772}, 1, kNone, true, 6772},
      {"6772 as 6588, restricted", {6772}, 1, 6588, true, 6772},
      {"6772 as 6588, not restricted", {6772}, 1, 6588, false, 6390},
      {"6772 as 6566, not restricted", {6772}, 1, 6566, false, 6393},
      {"6772 as 6566, restricted", {6772}, 1, 6566, true, 6772},
      {"6772 as another card", {6772}, 1, 4321, false, 4321},
      {"6588 active, not restricted", {6588}, 2, kNone, false, 6390},
      {"6566 active, not restricted", {6566}, 2, kNone, false, 6393},
      {"6588 restricted", {6588}, 2, kNone, true, 6588},
      {"6566 inactive", {6566, 1, 2}, 2, kNone, false, 6566},
      {"6588 inactive by flag 5", {6588, 1, 0x20}, 0, kNone, false, 6588},
      {"6588 with presence 2 and flag 1", {6588, 2, 2}, 0, kNone, false, 6390},
      {"6588 in a spell zone", {6588}, 5, kNone, false, 6588},
      {"6772 in the field zone", {6772}, 10, 6588, false, 6772},
      {"high bits of the card word", {0xE000 | 6588}, 4, kNone, false, 6390},
      {"an ordinary card", {kMonster}, 3, kNone, true, kMonster},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_field();
    Card card = c.card;
    if (c.value != kNone) {
      put_entry(7, 6772, 0, static_cast<u16>(c.value), 0);
      card.first = 7;
    }
    for (u32 side = 0; side < 2; ++side) {
      put_card(side, c.zone, card);
      put_name_ward();
      name_blocked->returns(c.ward_blocks ? 1 : 0);
      EXPECT_EQ(q(kEffectiveId, {side, c.zone}), c.want) << side;
    }
  }
}

TEST_F(DuelEng, CountsByCategoryLeaveOutDisabledAndInactiveCards) {
  for (u32 side = 0; side < 2; ++side) {
    put_card(side, 0, {kMonster});
    put_card(side, 4, {kMonster});
    put_card(side, 5, {kMonster});  // not a monster zone
    put_card(side, 10, {kFieldSpell});
    put_card(side, 6, {kFieldSpell});  // not the field zone
    put_card(side, 7, {kSpell});
    put_card(side, 9, {kSpell});
    put_card(side, 1, {kSpell});  // not a spell zone
  }
  put_card(1, 2, {kMonster, 1, 2});  // inactive
  put_card(1, 3, {kMonster});
  guest_write32(kDisabled, 1u << (3 + 16));  // side 1's zone 3
  EXPECT_EQ(q(kCountId, {kMonster}), 4u);
  EXPECT_EQ(nid_calls(), (std::vector<u32>{kNidIsMonster}));
  EXPECT_EQ(q(kCountId, {kFieldSpell}), 2u);
  EXPECT_EQ(nid_calls(), (std::vector<u32>{kNidIsMonster, kNidSpellKind}));
  EXPECT_EQ(q(kCountId, {kSpell}), 4u);
  EXPECT_EQ(q(kCountId, {4444}), 0u);
  struct Other {
    u32 side, id, skip, want;
  };
  const Other others[] = {{0, kMonster, kNone, 2}, {0, kMonster, 4, 1}, {0, kMonster, 0, 1}, {1, kMonster, kNone, 2},
                          {0, kFieldSpell, kNone, 1}, {0, kFieldSpell, 10, 1}, {0, kSpell, 7, 1}, {1, kSpell, 8, 2}};
  for (const Other& o : others) EXPECT_EQ(q(kCountOther, {o.side, o.id, o.skip}), o.want) << o.side << " " << o.id << " " << o.skip;
  put_card(0, 3, {kMonster});  // side 0 now has three
  // Mode 0: both sides through the plain count; bit 0 leaves out the side, bit 1 the other.
  const u32 modes[][3] = {{0, 0, 5}, {0, 1, 2}, {0, 2, 3}, {0, 3, 0}, {1, 1, 3}, {1, 2, 2}, {1, 3, 0}};
  for (const auto& [side, mode, want] : modes) EXPECT_EQ(q(kCountSides, {kMonster, side, mode}), want) << side << " " << mode;
}

TEST_F(DuelEng, ActiveCardWithIdTestsPresenceFlagsAndTheDisabledBit) {
  struct Case {
    Card card;
    u32 disabled;
    u32 want;
  };
  const Case cases[] = {{{kMonster, 1, 0}, 0, 1},      {{kMonster, 1, 2}, 0, 0},  {{kMonster, 1, 0x20}, 0, 0},
                        {{kMonster, 2, 0x22}, 0, 1},   {{kMonster, 1, 0x200}, 0, 1}, {{kMonster, 0, 0}, 0, 0},
                        {{kMonster, 3, 2}, 0, 1},      {{kMonster, 1, 0}, 1, 0},  {{kSpell, 1, 0}, 0, 0}};
  for (u32 side = 0; side < 2; ++side)
    for (const Case& c : cases) {
      put_card(side, 2, c.card);
      guest_write32(kDisabled, c.disabled ? 1u << (2 + 16 * side) : 0xFFFFFFFFu ^ (1u << (2 + 16 * side)));
      EXPECT_EQ(q(kActiveWithId, {side, 2, kMonster}), c.want) << side << " " << c.card.presence << " " << c.card.flags;
    }
  // The bit number wraps at 32, as the guest CPU shifts: side 2, zone 2 is bit 2.
  put_card(0, 2, {kMonster});
  guest_write32(kDisabled, 1u << 2);
  EXPECT_EQ(q(kActiveWithId, {2, 2, kMonster}), 0u);
  // Target selection: presence non-zero and flag bit 1 clear.
  const u32 selectable[][3] = {{1, 0, 1}, {1, 2, 0}, {2, 2, 0}, {1, 0x20, 1}, {0, 0, 0}, {4, 0x200, 1}};
  for (const auto& [presence, flags, want] : selectable) {
    put_card(1, 8, {kSpell, static_cast<u16>(presence), flags});
    EXPECT_EQ(q(kSelectable, {1, 8}), want) << presence << " " << flags;
  }
}

TEST_F(DuelEng, ZoneSelectionAndFreeMonsterZones) {
  guest_write8(kPlacing, 1);
  put_card(0, 1, {kMonster});
  guest_write32(kPendSide[0], 0), guest_write32(kPendZone[0], 2), guest_write16(kPendCard[0], 0xE000 | 77);
  guest_write32(kPendSide[1], 0), guest_write32(kPendZone[1], 3), guest_write16(kPendCard[1], 0xE000);  // no id
  const u32 zones[][3] = {{0, 0, 1}, {0, 1, 0}, {0, 2, 0}, {0, 3, 1}, {0, 4, 1}, {1, 2, 1}, {1, 1, 1}};
  for (const auto& [side, zone, want] : zones) EXPECT_EQ(q(kZoneOk, {side, zone}), want) << side << " " << zone;
  guest_write8(kPlacing, 0xFE);
  EXPECT_EQ(q(kZoneOk, {0, 2}), 1u);
  // A blocking marker on side 1's zone 0 makes the target test refuse it.
  guest_write32(kMarkerCounts[0], 1);
  guest_write16(kMarkers[0], 0x0140);
  EXPECT_EQ(q(kZoneOk, {1, 0}), 0u);
  EXPECT_EQ(q(kFreeZones, {0}), 4u);  // 5855 is nowhere: no limit
  EXPECT_EQ(q(kFreeZones, {1}), 4u);
  // With 5855 active the free zones are limited by the occupied slots.
  put_card(1, 8, {5855});
  guest_write8(kPlacing, 1);
  EXPECT_EQ(q(kFreeZones, {0}), 3u);  // zones 0, 3, 4 free; zone 1 and one pending card occupy
  EXPECT_EQ(q(kFreeZones, {1}), 4u);  // zone 8 occupies one of five
  put_card(0, 10, {kSpell});
  EXPECT_EQ(q(kFreeZones, {0}), 2u);  // the field zone (10) occupies one too: 5 - 3
  for (u32 z = 5; z <= 10; ++z) put_card(0, z, {kSpell});
  EXPECT_EQ(q(kFreeZones, {0}), 0u);  // 5 - 8, never negative
  put_card(1, 8, {5855, 1, 2});       // inactive: no limit
  EXPECT_EQ(q(kFreeZones, {0}), 3u);
}

TEST_F(DuelEng, FirstSelectableMonsterZoneFollowsThePreferredOrder) {
  const u32 order[5] = {3, 1, 4, 0, 2};
  for (u32 i = 0; i < 5; ++i) guest_write32(kZoneOrder + 4 * i, order[i]);
  EXPECT_EQ(q(kFirstZone, {0}), 3u);
  put_card(0, 3, {kMonster});
  EXPECT_EQ(q(kFirstZone, {0}), 1u);
  EXPECT_EQ(q(kFirstZone, {1}), 3u);
  for (u32 z = 0; z < 5; ++z) put_card(0, z, {kMonster});
  EXPECT_EQ(q(kFirstZone, {0}), kNone);
}

TEST_F(DuelEng, TargetsOfSpellZones) {
  // 6825 on side 1's zone 2 aims at zone 7 (bit 7 + 16) through a kind-6 entry in side 1's list.
  put_card(1, 2, {6825, 1, 0, 0, 1u << 23});
  put_entry(4, (2 << 8) | 1, 0x16, 0, 0);
  guest_write16(kHeads[1], 4);
  EXPECT_EQ(q(kTarget, {0, 7}), 0u);
  EXPECT_EQ(q(kTarget, {2, 7}), 0u);  // even side: side 1's list
  EXPECT_EQ(q(kTarget, {1, 7}), 1u);  // odd side: side 0's list, empty
  EXPECT_EQ(q(kTarget, {0, 8}), 1u);
  put_card(1, 2, {6825, 1, 0x20, 0, 1u << 23});
  EXPECT_EQ(q(kTarget, {0, 7}), 1u);  // inactive
  put_card(1, 2, {6824, 1, 0, 0, 1u << 23});
  EXPECT_EQ(q(kTarget, {0, 7}), 1u);  // another card
  put_card(1, 2, {6825, 1, 0, 0, 1u << 23});
  put_entry(4, (2 << 8) | 1, 0x17, 0, 0);
  EXPECT_EQ(q(kTarget, {0, 7}), 1u);  // kind 7
  // A monster with flag 9 and a 5234 value equal to (zone << 8) | side.
  put_card(0, 3, {kMonster, 1, 0x200, 9});
  put_entry(9, 5234, 0, (8 << 8) | 1, 0);
  EXPECT_EQ(q(kTarget, {1, 8}), 0u);
  EXPECT_EQ(q(kTarget, {0, 8}), 1u);
  EXPECT_EQ(q(kTarget, {1, 9}), 1u);
  put_card(0, 3, {kMonster, 1, 0, 9});  // no flag 9
  EXPECT_EQ(q(kTarget, {1, 8}), 1u);
}

TEST_F(DuelEng, TargetsOfMonsterZones) {
  EXPECT_EQ(q(kTarget, {0, 2}), 1u);
  // 6126 on side 0's zone 1 aims at side 1's zone 2 (bit 2 + 16); its entry is in side 1's list.
  put_card(0, 1, {6126, 1, 0, 0, 1u << 18});
  put_entry(3, 1 << 8, 6, 0, 0);
  put_entry(2, 0x0700, 0x26, 0, 3);  // a live kind 6 with a high nibble is no source entry
  guest_write16(kHeads[1], 2);
  EXPECT_EQ(q(kTarget, {1, 2}), 0u);
  EXPECT_EQ(q(kTarget, {0, 2}), 1u);
  EXPECT_EQ(q(kTarget, {1, 3}), 1u);
  put_card(0, 1, {5170, 1, 0, 0, 1u << 18});
  EXPECT_EQ(q(kTarget, {1, 2}), 0u);
  put_card(0, 1, {5170, 1, 2, 0, 1u << 18});
  EXPECT_EQ(q(kTarget, {1, 2}), 1u);  // inactive
  put_card(0, 1, {kMonster, 1, 0, 0, 1u << 18});
  EXPECT_EQ(q(kTarget, {1, 2}), 1u);  // another card
  // Markers: low byte 0x40, bit 8 the side, bits 12-15 the zone, on either side's list.
  guest_write32(kMarkerCounts[1], 3);
  guest_write16(kMarkers[1] + 0, 0x3041);
  guest_write16(kMarkers[1] + 2, 0x3140);
  guest_write16(kMarkers[1] + 4, 0x4040);
  EXPECT_EQ(q(kTarget, {1, 3}), 0u);
  EXPECT_EQ(q(kTarget, {0, 4}), 0u);
  EXPECT_EQ(q(kTarget, {0, 3}), 1u);
  guest_write32(kMarkerCounts[1], 0x80000001u);  // a negative count: no markers
  EXPECT_EQ(q(kTarget, {1, 3}), 1u);
  // A stray count reads the first 65536 markers: the one after them is not looked at.
  guest_write32(kMarkerCounts[1], 0x7FFFFFFF);
  for (u32 i = 0; i < 3; ++i) guest_write16(kMarkers[1] + 2 * i, 0);
  guest_write16(kMarkers[1] + 2 * 0x10000, 0x3140);
  EXPECT_EQ(q(kTarget, {1, 3}), 1u);
  guest_write16(kMarkers[1] + 2 * 0xFFFF, 0x3140);
  EXPECT_EQ(q(kTarget, {1, 3}), 0u);
}

TEST_F(DuelEng, NameRestriction) {
  put_name_ward(5);
  put_entry(5, 4968, 0, 7, 0);
  name_blocked->returns(1);
  EXPECT_EQ(q(kNameRestricted, {123, 0}), 0u);
  EXPECT_EQ(q(kNameRestricted, {123, 1}), 0u);
  EXPECT_TRUE(k.calls.empty());  // the field is not looked at
  EXPECT_EQ(q(kNameRestricted, {123, kNone}), 1u);
  ASSERT_EQ(k.calls.size(), 1u);
  EXPECT_EQ(k.calls[0].nid, kNidNameBlocked);
  EXPECT_EQ(k.calls[0].a[0], 123u);
  EXPECT_EQ(k.calls[0].a[1], 0xABCDu);
  EXPECT_EQ(q(kNameRestricted, {123, 7}), 0u);  // the ward's value entry names mode 7
  EXPECT_EQ(q(kNameRestricted, {123, 8}), 1u);
  name_blocked->returns(0);
  EXPECT_EQ(q(kNameRestricted, {123, kNone}), 0u);
  name_blocked->returns(1);
  put_card(1, 6, {4968, 1, 0x20, 5, 0xABCD});
  EXPECT_EQ(q(kNameRestricted, {123, kNone}), 0u);  // inactive
  put_card(1, 6, {0});
  put_card(0, 2, {4968});
  EXPECT_EQ(q(kNameRestricted, {123, kNone}), 0u);  // monster zones are not looked at
  put_card(0, 9, {4968});
  EXPECT_EQ(q(kNameRestricted, {123, kNone}), 1u);
}

TEST_F(DuelEng, SlotFlagCategoryAttributeAndWords) {
  put_card(1, 3, {6153, 1, 0x200});
  put_card(0, 4, {5686, 1, 0});
  put_card(0, 7, {kSpell, 1, 0x200});
  EXPECT_EQ(q(kFlag9, {1, 3}), 1u);
  EXPECT_EQ(q(kFlag9, {0, 4}), 0u);
  EXPECT_EQ(q(kCategory, {1, 3}), 1u);
  EXPECT_EQ(q(kCategory, {0, 4}), 0u);
  EXPECT_TRUE(k.calls.empty());
  EXPECT_EQ(q(kCategory, {0, 7}), 0x77u);
  ASSERT_EQ(k.calls.size(), 1u);
  EXPECT_EQ(k.calls[0].nid, kNidCategory);
  EXPECT_EQ(k.calls[0].a[0], kSpell);
  // The attribute function gets the registers as they are.
  EXPECT_EQ(q(kAttribute, {0x1234, 4, 0x5678, 0x9ABC}), 1u);
  ASSERT_EQ(k.calls.size(), 1u);
  EXPECT_EQ(k.calls[0].a[0], 0x1234u);
  EXPECT_EQ(k.calls[0].a[1], 4u);
  EXPECT_EQ(k.calls[0].a[2], 0x5678u);
  EXPECT_EQ(q(kAttribute, {0x1234, 5}), 0u);
  const u32 a = 0x09000000, b = 0x09000010;
  guest_write32(a, 0x3F800000), guest_write32(b, 0x3F800000);
  EXPECT_EQ(q(kWordsEqual, {a, b}), 1u);
  guest_write32(b, 0x3F800001);
  EXPECT_EQ(q(kWordsEqual, {a, b}), 0u);
  guest_write32(kPlayerState[0], 2), guest_write32(kPlayerState[1], 0xFFFFFFFD);
  EXPECT_EQ(q(kStateBit1, {0}), 1u);
  EXPECT_EQ(q(kStateBit1, {1}), 0u);
}

TEST_F(DuelEng, PhaseWordsAndTheCurrentList) {
  const u32 rec = 0x09000100;
  struct Phase {
    u8 rec_byte;
    u32 side, step, want;
  };
  const Phase phases[] = {{1, 0, 5, 1}, {0, 0, 5, 0}, {0, 1, 5, 1}, {0xFE, 1, 5, 1}, {1, 0, 4, 0}, {1, 2, 5, 1}, {3, 1, 5, 0}};
  for (const Phase& p : phases) {
    guest_write8(rec + 2, p.rec_byte), guest_write32(0x09F7D460, p.side), guest_write32(0x09F7D46C, p.step);
    EXPECT_EQ(q(kBitState5, {rec}), p.want) << int(p.rec_byte) << " " << p.side << " " << p.step;
  }
  const u32 c8[][3] = {{0, 11, 0}, {1, 11, 1}, {0x80000000u, 11, 1}, {1, 10, 0}};
  for (const auto& [set, state, want] : c8) {
    guest_write32(0x09F7D4C8, set), guest_write32(0x09F7D4D0, state);
    EXPECT_EQ(q(kC8State11, {}), want);
  }
  guest_write32(0x09F7D4A8, 6);
  EXPECT_EQ(q(kA8State6, {}), 1u);
  guest_write32(0x09F7D4A8, 0x106);
  EXPECT_EQ(q(kA8State6, {}), 0u);
  const u32 list = 0x09000200;
  guest_write32(kListAddress, list);
  guest_write32(list, 3);
  const s32 cursors[][2] = {{0, 0}, {2, 0}, {3, 1}, {4, 1}, {-1, 0}};
  for (const auto& [cursor, at_end] : cursors) {
    guest_write32(kListCursor, static_cast<u32>(cursor));
    EXPECT_EQ(q(kItemAddress, {}), list + static_cast<u32>(cursor) * 8 + 4) << cursor;
    EXPECT_EQ(q(kAtEnd, {}), static_cast<u32>(at_end)) << cursor;
  }
  guest_write32(list, 0x80000000u);  // a negative count: every cursor is at the end
  guest_write32(kListCursor, static_cast<u32>(-5));
  EXPECT_EQ(q(kAtEnd, {}), 1u);
}

const SwapRecord& product(const char* name) {
  for (const SwapRecord& r : swap_registry())
    if (std::string(r.name) == name) return r;
  static SwapRecord none{};
  ADD_FAILURE() << name << " is not registered";
  return none;
}

TEST_F(DuelEng, WritersStayInsideTheirCollectorsRanges) {
  const u32 buf = 0x09000400;
  for (u32 i = 0; i < 200; ++i) guest_write8(buf + i, static_cast<u8>(i * 7 + 1));
  for (u32 i = 0; i < 100; ++i) guest_write8(kSlots + i, static_cast<u8>(i + 50)), guest_write8(kSide1Slots + i, static_cast<u8>(i + 90));

  kit::RunSetup setup;
  setup.args = {buf};
  kit::Result r = k.check_collector(product("libduel_eng.SaveMonsterZones"), *m, setup);
  EXPECT_EQ(r.v0, buf + 200);  // what the second copy leaves
  EXPECT_EQ(kit::compare_calls(k.calls, {{"offset 0xf7650", {buf, kSlots, 100}, {}}, {"offset 0xf7650", {buf + 100, kSide1Slots, 100}, {}}}),
            Lines{});
  for (u32 i = 0; i < 100; ++i) EXPECT_EQ(guest_read8(buf + i), static_cast<u8>(i + 50)) << i;

  for (u32 i = 0; i < 200; ++i) guest_write8(buf + i, static_cast<u8>(i * 3 + 2));
  r = k.check_collector(product("libduel_eng.RestoreMonsterZones"), *m, setup);
  EXPECT_EQ(kit::compare_calls(k.calls, {{"offset 0xf7650", {kSlots, buf, 100}, {}}, {"offset 0xf7650", {kSide1Slots, buf + 100, 100}, {}}}),
            Lines{});
  for (u32 i = 0; i < 100; ++i) {
    EXPECT_EQ(guest_read8(kSlots + i), static_cast<u8>(i * 3 + 2)) << i;
    EXPECT_EQ(guest_read8(kSide1Slots + i), static_cast<u8>((i + 100) * 3 + 2)) << i;
  }

  guest_write32(0x09000600, 0x40490FDB);
  setup.args = {0x09000700, 0x09000600};
  r = k.check_collector(product("libduel_eng.CopyGuestWord"), *m, setup);
  EXPECT_EQ(guest_read32(0x09000700), 0x40490FDBu);
  EXPECT_EQ(kit::float_bits(r.f0), 0x40490FDBu);
  EXPECT_EQ(r.v0, kit::kV0Sentinel);  // no result
  EXPECT_EQ(r.changed, (std::vector<kit::Range>{{0x09000700, 4}}));
}

// Every pure query, run directly: sp balanced, v0 written, nothing in guest memory changed.
TEST_F(DuelEng, PureQueriesWriteNothing) {
  put_chain();
  put_card(0, 1, {6772, 1, 0x200, 3, 0xFF});
  put_card(1, 6, {4968, 1, 0, 3, 0xFF});
  guest_write32(kListAddress, 0x09000200);
  for (const SwapRecord& rec : swap_registry()) {
    if (std::string(rec.module) != "libduel_eng" || !rec.verify) continue;
    kit::RunSetup setup;
    const bool takes_pointers = rec.offset == kBitState5 || rec.offset == kWordsEqual;
    setup.args = takes_pointers ? std::vector<u32>{0x09000000, 0x09000004} : std::vector<u32>{0, 1, 100, 2};
    const kit::Result r = k.run(rec.native, *m, setup);
    EXPECT_TRUE(r.changed.empty()) << rec.name;
    EXPECT_NE(r.v0, kit::kV0Sentinel) << rec.name;
  }
}

class DuelEngOtherBase : public DuelEng {
 protected:
  void SetUp() override { build(kit::kOtherBase); }
};

TEST_F(DuelEngOtherBase, TheEngineDataStaysAtItsFixedAddresses) {
  put_chain();
  put_card(1, 4, {6588, 1, 0, 3});
  EXPECT_EQ(q(kValue, {1, 4, 100}), 9u);
  EXPECT_EQ(q(kEffectiveId, {1, 4}), 6390u);
  EXPECT_EQ(q(kCountId, {6390}), 1u);
  EXPECT_TRUE(k.calls.size() >= 1u);
}

}  // namespace
