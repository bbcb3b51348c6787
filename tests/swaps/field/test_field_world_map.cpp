// The world map against the fake game: the place tables row by row, marks and
// excluded places from a start record, the name box and pop-up records byte
// by byte, the colour fade frame by frame, moves over a hand-built neighbour
// table, the pad's priorities and routes, the free search with real vector
// maths, and the frame step through its phases.
#include <algorithm>
#include <cmath>
#include <limits>

#include "field_game.h"

namespace {

using namespace fieldtest;

constexpr u32 kNidPad = 0xF5E3080C, kNidMask = 0x8171F765, kNidResetMarker = 0x42144DB8, kNidJapanese = 0x31454993;
constexpr u32 kNidCos = 0x7D880441, kNidNormalise = 0x803FC64B, kNidSub = 0x8B52B60D, kNidDot = 0xBB54BCFE;
constexpr u32 kNidSqrt = 0x8D0CE141, kNidAbs = 0x317716E5, kNidText = 0xE58C0FDC, kNidWidth = 0x66F8E113;
constexpr u32 kNidListOpen = 0x2012884C, kNidListPoll = 0x39ADDA9F, kNidListClose = 0xE1139F1A;
constexpr u32 kNidLerp = 0x006C8EE8;

// Module offsets of the game's own functions. g.at stubs them and the tests expect them as off()
// lines. Where a test needs their real results, such as the place tables behind RegisterPlaces'
// marks, g.k.chain hands the call on to the module's code.
constexpr u32 kPlaceInfo = 0x16F08, kPlaceKind = 0x16CD4, kPlaceText = 0x17080, kRegisterPlaces = 0x16D44;
constexpr u32 kStartFade = 0x18114, kMapNeighbour = 0x168CC, kOpenPopup = 0x17344, kPopupWidth = 0x1751C;
constexpr u32 kPlaySound = 0xB228, kHeapHandle = 0x7F10, kSystemSprite = 0x8150, kLevelClass = 0x8F48;
constexpr u32 kRequestResource = 0x7F70;

// FieldWorldMap's fields, as the record's table gives them.
constexpr u32 kOpen = 0x000, kKind = 0x004, kResult = 0x008, kArchive = 0x00C, kSprites = 0x010, kReady = 0x050,
              kPhase = 0x054, kBoxState = 0x11C, kBoxT = 0x120, kCurrent = 0x128, kPrevious = 0x12C,
              kStartNode = 0x130, kPopupRow = 0x134, kChosen = 0x258, kNodeMarks = 0x25C, kSubMarks = 0x294,
              kExcluded = 0x2A8, kExcludedCount = 0x2E4, kExcludedNodes = 0x2E8, kAltArt = 0x2F4,
              kFadeActive = 0x2F8, kFadeNow = 0x304, kFadeStep = 0x308;
// The word put in sprite slot 7 (kSprites + 28). Every marker reset is expected to receive it as
// its only argument.
constexpr u32 kSprite7 = 0x5707;
constexpr u32 kPad = 0x08C80000;

// Gives the guest address of a FieldWorldMap field, which is the record's base plus offset f. wmw
// reads the 32-bit word there and set_wm writes it.
u32 wm(const FieldGame& g, u32 f) { return g.rec<FieldWorldMap>(f); }
u32 wmw(const FieldGame& g, u32 f) { return guest_read32(wm(g, f)); }
void set_wm(const FieldGame& g, u32 f, u32 v) { guest_write32(wm(g, f), v); }

// The changed ranges not inside one of the allowed ones.
Ranges outside(const Ranges& changed, const Ranges& allowed) {
  Ranges out;
  for (const kit::Range& c : changed) {
    bool in = false;
    // A changed range passes only if one allowed range holds all of it. For example, changed
    // {0x10, 8} against allowed {0x10, 4} and {0x14, 4} is still reported, because neither allowed
    // range alone covers it.
    for (const kit::Range& a : allowed) in = in || (c.addr >= a.addr && c.addr + c.len <= a.addr + a.len);
    if (!in) out.push_back(c);
  }
  return out;
}

// Keeps only each logged call's target line, in call order, so sequences can be compared without
// their arguments.
std::vector<std::string> targets(const FieldGame& g) {
  std::vector<std::string> out;
  for (const kit::Call& c : g.k.calls) out.push_back(c.target());
  return out;
}

// --- place tables ---

TEST(FieldWorldMapPlaces, PlaceInfoRowByRow) {
  struct Row {
    // Before each call the test writes -9 into the second output word, so a row with sub -9 shows
    // that PlaceInfo left that word alone.
    s32 place, node, sub;  // sub -9: not written
  };
  // Places 2 to 5 are node 4 with sub-places 1 to 4. Places 22 to 39 map to single nodes without a
  // sub-place. Places 12 to 21, 37 and 38 give node 0. Every other place tried, including -1 and
  // 1000, falls to node 4 with sub-place 0.
  std::vector<Row> rows = {{2, 4, 1},   {3, 4, 2},   {4, 4, 3},   {5, 4, 4},   {22, 1, -9}, {23, 2, -9},
                           {24, 3, -9}, {25, 6, -9}, {26, 5, -9}, {27, 7, -9}, {29, 8, -9}, {30, 9, -9},
                           {31, 10, -9}, {32, 11, -9}, {36, 12, -9}, {39, 12, -9}, {37, 0, -9}, {38, 0, -9},
                           {-1, 4, 0},  {0, 4, 0},   {1, 4, 0},   {6, 4, 0},   {11, 4, 0},  {28, 4, 0},
                           {33, 4, 0},  {35, 4, 0},  {40, 4, 0},  {1000, 4, 0}};
  for (s32 p = 12; p <= 21; ++p) rows.push_back({p, 0, -9});
  FieldGame g;
  g.load();
  const u32 words = g.k.heap(8);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.place);
    // The node word gets a pattern no row expects, so every row also proves that the node is
    // written on each call.
    guest_write32(words, 0x5A5A5A5A);
    guest_write32(words + 4, static_cast<u32>(-9));
    g.run("libfield.PlaceInfo", {static_cast<u32>(r.place), words, words + 4});
    EXPECT_EQ(guest_read_s32(words), r.node);
    EXPECT_EQ(guest_read_s32(words + 4), r.sub);
  }
}

TEST(FieldWorldMapPlaces, PlaceKindAndPlaceText) {
  FieldGame g;
  g.load();
  const s32 kinds[] = {-1, -1, 0, 1, 2, 3, 4, 5, 6, -1, -1};
  for (s32 type = 0; type <= 10; ++type)
    EXPECT_EQ(static_cast<s32>(g.run("libfield.PlaceKind", {static_cast<u32>(type)}).v0), kinds[type]) << type;
  EXPECT_EQ(static_cast<s32>(g.run("libfield.PlaceKind", {0xFFFFFFFF}).v0), -1);
  struct Row {
    s32 node, sub, text;
  };
  // Node 0 gives 1 whatever the sub-place, nodes 1 to 3 give 10 + node, and nodes 5 to 7 give 17 +
  // node. Node 4 gives 15 + sub for sub-places -1 to 4, so sub -1 gives 14. Nodes 8 to 13 give 18
  // + node. Node 4 with sub 5 or -2, node 14 and node -1 give -1.
  const Row rows[] = {{0, 3, 1},   {1, 0, 11},  {2, 0, 12},  {3, 0, 13},  {4, -1, 14}, {4, 0, 15}, {4, 4, 19},
                      {4, 5, -1},  {4, -2, -1}, {5, 0, 22},  {6, 0, 23},  {7, 0, 24},  {8, 0, 26}, {9, 0, 27},
                      {10, 0, 28}, {11, 0, 29}, {12, 0, 30}, {13, 0, 31}, {14, 0, -1}, {-1, 0, -1}};
  for (const Row& r : rows)
    EXPECT_EQ(static_cast<s32>(g.run("libfield.PlaceText", {static_cast<u32>(r.node), static_cast<u32>(r.sub)}).v0),
              r.text)
        << r.node << "," << r.sub;
  // Neither lookup calls out of the module, so both answer from tables alone.
  EXPECT_TRUE(g.k.calls.empty());
}

// A start record in the kit's heap: entries (type, place), excluded places.
struct StartRecord {
  // addr is the 32-byte header. entries holds (type, place) word pairs with room for 64, and
  // excluded holds place words with room for 64.
  u32 addr, entries, excluded;
};
StartRecord start_record(FieldGame& g, const std::vector<std::pair<s32, s32>>& entries, const std::vector<s32>& excluded,
                         s32 start_place) {
  StartRecord r{g.k.heap(32), g.k.heap(8 * 64), g.k.heap(4 * 64)};
  for (size_t i = 0; i < entries.size(); ++i) {
    guest_write32(r.entries + 8 * static_cast<u32>(i), static_cast<u32>(entries[i].first));
    guest_write32(r.entries + 8 * static_cast<u32>(i) + 4, static_cast<u32>(entries[i].second));
  }
  for (size_t i = 0; i < excluded.size(); ++i) guest_write32(r.excluded + 4 * static_cast<u32>(i), static_cast<u32>(excluded[i]));
  // The header holds the entries pointer and count, the start place, the excluded pointer and
  // count, a 1, and two function addresses. StartWorldMap copies these words to record offsets
  // 0x030 to 0x04C. The step test calls the last two, found at 0x048 and 0x04C, as the sequence's
  // start and end functions.
  const u32 words[8] = {r.entries, static_cast<u32>(entries.size()), static_cast<u32>(start_place), r.excluded,
                        static_cast<u32>(excluded.size()), 1, 0x08A70000, 0x08A70100};
  for (u32 i = 0; i < 8; ++i) guest_write32(r.addr + 4 * i, words[i]);
  return r;
}

TEST(FieldWorldMapPlaces, RegisterPlacesOnlyAddsMarks) {
  FieldGame g;
  g.at(kPlaceKind);
  g.at(kPlaceInfo);
  g.load();
  // RegisterPlaces must see the real kinds and places, because the marks below follow from their
  // tables.
  g.k.chain(g.m, {kPlaceKind, kPlaceInfo});
  // Types 2 (kind 0), 5 (kind 3), 8 (kind 6); type 1 has no kind; place -1 is skipped.
  const StartRecord r = start_record(g, {{2, 22}, {5, 22}, {8, 3}, {2, 5}, {1, 25}, {4, -1}, {3, 14}}, {}, 0);
  set_wm(g, kNodeMarks + 4 * 1, 0x80);  // a mark of before stays
  const kit::Result res = g.run("libfield.RegisterPlaces", {r.addr});
  // Each entry ORs 1 << kind into its node's mark, and also into its sub-place's mark when it has
  // one. Here {2, 22} adds kind 0's bit 1 to node 1, and {5, 22} adds kind 3's bit 8, on top of
  // the 0x80 set before the call.
  EXPECT_EQ(wmw(g, kNodeMarks + 4 * 1), 0x80u | 1u | 8u);
  // {8, 3} has kind 6, and place 3 is node 4 with sub-place 2, so both get 1 << 6. {2, 5} is place
  // 5, node 4 with sub-place 4, so both get bit 1.
  EXPECT_EQ(wmw(g, kNodeMarks + 4 * 4), (1u << 6) | 1u);
  EXPECT_EQ(wmw(g, kSubMarks + 4 * 2), 1u << 6);
  EXPECT_EQ(wmw(g, kSubMarks + 4 * 4), 1u);
  EXPECT_EQ(wmw(g, kNodeMarks + 4 * 0), 2u);  // place 14, type 3
  EXPECT_EQ(wmw(g, kNodeMarks + 4 * 6), 0u);  // type 1
  // Only the low bytes of the marks of nodes 0, 1, 4 and sub-places 2, 4 change.
  EXPECT_EQ(res.changed, (Ranges{{wm(g, kNodeMarks), 1}, {wm(g, kNodeMarks + 4), 1}, {wm(g, kNodeMarks + 16), 1},
                                 {wm(g, kSubMarks + 8), 1}, {wm(g, kSubMarks + 16), 1}}));
  // A null record does nothing.
  EXPECT_EQ(g.run("libfield.RegisterPlaces", {0}).changed, Ranges{});
}

// --- start, sprites, opening, polling ---

TEST(FieldWorldMapStart, ExcludedPlacesMarksArtByTimeOfDay) {
  struct Row {
    const char* what;
    std::vector<s32> excluded;
    u32 level;
    // The node bits StartWorldMap sets in kExcludedNodes from the excluded places.
    u32 nodes;          // excluded-node mask
    // This key is 6 + the class kLevelClass returns, for classes 0 to 2. Class 3 requests nothing.
    s32 key;            // resource requested, -1 none
  };
  std::vector<s32> many;
  // Thirty-one copies of place 36 (node 12) come before place 25 (node 6). Only 30 places are
  // kept, so node 6's bit never reaches the mask.
  for (s32 i = 0; i < 32; ++i) many.push_back(i == 31 ? 25 : 36);  // the 32nd (node 6) does not fit
  const Row rows[] = {
      {"four of node 4's sub-places", {2, 3, 4, 5, 36}, 0, 1u << 12, 6},
      {"all five sub-places exclude node 4", {2, 3, 4, 5, 1, 22}, 1, (1u << 4) | (1u << 1), 7},
      {"evening art", {29}, 2, 1u << 8, 8},
      {"another class: no request", {}, 3, 0, -1},
      {"thirty at most", many, 0, 1u << 12, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    for (u32 o : {kPlaceInfo, kRegisterPlaces, kPlaceKind}) g.at(o);
    g.at(kLevelClass).returns(row.level);
    g.at(kRequestResource);
    g.load();
    g.k.chain(g.m, {kPlaceInfo, kRegisterPlaces, kPlaceKind});
    const u32 hour = g.k.heap(4);
    guest_write32(hour, 17);
    guest_write32(g.rec<FieldArguments>(FieldArguments::hour), hour);
    // Start place 31 is node 10, so current, previous and start node all become 10. The one entry
    // {2, 27} puts kind 0's bit on place 27's node 7.
    const StartRecord r = start_record(g, {{2, 27}}, row.excluded, 31);
    set_wm(g, kPhase, 7);
    g.run("libfield.StartWorldMap", {r.addr});
    Lines want = {off(kLevelClass)};
    if (row.key >= 0) want.push_back(off(kRequestResource));
    EXPECT_EQ(targets(g), want);
    EXPECT_EQ(g.k.calls[0].a[0], 17u);
    if (row.key >= 0) {
      EXPECT_EQ(g.k.calls[1].a[0], static_cast<u32>(row.key));
      // The resource request always gets the same module address as its second argument. Only the
      // key in the first argument follows the class.
      EXPECT_EQ(g.k.calls[1].a[1], g.base + 0x17170);
    }
    EXPECT_EQ(wmw(g, kPhase), 0u);
    for (u32 f : {kCurrent, kPrevious, kStartNode}) EXPECT_EQ(wmw(g, f), 10u);
    EXPECT_EQ(wmw(g, kAltArt), 1u);
    // The record's words 0x030 to 0x04C mirror the header's eight words one for one.
    for (u32 i = 0; i < 32; i += 4) EXPECT_EQ(wmw(g, 0x030 + i), guest_read32(r.addr + i));
    EXPECT_EQ(wmw(g, kNodeMarks + 4 * 7), 1u);
    EXPECT_EQ(wmw(g, kExcludedNodes), row.nodes);
    const size_t n = std::min<size_t>(row.excluded.size(), 30);
    EXPECT_EQ(wmw(g, kExcludedCount), n);
    // The kept places are stored as 16-bit values at kExcluded, in the start record's order.
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(guest_read_s16(wm(g, kExcluded + 2 * static_cast<u32>(i))), row.excluded[i]);
  }
}

TEST(FieldWorldMapStart, OnMapSpritesLooksUpSpritesAndFrames) {
  FieldGame g;
  g.import(0xC6C15111).answers([&](CpuContext* c) {
    const u32 name = c->gpr[R_A1] - g.base;
    c->gpr[R_V0] = name == 0x39BE8 ? 0 : 0x100000 + name;  // layer B's frames are missing
  });
  g.import(0xFDAFCF3A);
  g.import(0x831C5769);
  g.load();
  const u32 res = g.k.heap(4);
  guest_write32(res, 0xA4C);
  g.run("libfield.OnMapSprites", {res});
  std::vector<kit::Expected> want;
  const u32 names[] = {0x39B50, 0x39B60, 0x39B70, 0x39B84, 0x39B94, 0x39BA4, 0x39BB4, 0x39BC4};
  for (u32 n : names) want.push_back({nid(0xC6C15111), {0xA4C, g.base + n}, {}});
  want.push_back({nid(0xC6C15111), {0xA4C, g.base + 0x39BD4}, {}});
  // A frame set found for a layer is joined to one of the eight sprites by a 0xFDAFCF3A call.
  want.push_back({nid(0xFDAFCF3A), {0x100000 + 0x39B70, 0x100000 + 0x39BD4}, {}});
  // After the lookup of 0x39BE8 fails, no join follows. The next lookup, 0x39BF8, goes on to the
  // sprite 0x39B94.
  want.push_back({nid(0xC6C15111), {0xA4C, g.base + 0x39BE8}, {}});
  want.push_back({nid(0xC6C15111), {0xA4C, g.base + 0x39BF8}, {}});
  want.push_back({nid(0xFDAFCF3A), {0x100000 + 0x39B94, 0x100000 + 0x39BF8}, {}});
  want.push_back({nid(0xC6C15111), {0xA4C, g.base + 0x39C08}, {}});
  want.push_back({nid(0xFDAFCF3A), {0x100000 + 0x39BB4, 0x100000 + 0x39C08}, {}});
  // Then the last four sprites each get one 0x831C5769 call, with a zero and the numbers shown.
  want.push_back({nid(0x831C5769), {0x100000 + 0x39B94, 0, 54}, {}});
  want.push_back({nid(0x831C5769), {0x100000 + 0x39BA4, 0, 49}, {}});
  want.push_back({nid(0x831C5769), {0x100000 + 0x39BB4, 0, 16}, {}});
  want.push_back({nid(0x831C5769), {0x100000 + 0x39BC4, 0, 54}, {}});
  EXPECT_EQ(g.calls_differ(want), Lines{});
  // The archive word, the eight sprite results in kSprites and kReady = 1 are what UpdateWorldMap
  // later depends on.
  EXPECT_EQ(wmw(g, kArchive), 0xA4Cu);
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(wmw(g, kSprites + 4 * i), 0x100000 + names[i]);
  EXPECT_EQ(wmw(g, kReady), 1u);
  // No record: nothing.
  FieldGame h;
  h.load();
  EXPECT_EQ(h.run("libfield.OnMapSprites", {0}).changed, Ranges{});
  // WorldMapDone answers 1 exactly when kArchive is non-zero. A fresh record gives 0, and 0x77
  // gives 1.
  EXPECT_EQ(h.run("libfield.WorldMapDone").v0, 0u);
  set_wm(h, kArchive, 0x77);
  EXPECT_EQ(h.run("libfield.WorldMapDone").v0, 1u);
}

TEST(FieldWorldMapStart, OpenWorldMapWritesTheNameBoxByteByByte) {
  for (u32 japanese : {0u, 1u}) {
    SCOPED_TRACE(japanese);
    FieldGame g;
    g.at(kHeapHandle).returns(0x4EA9);
    g.import(0x30FECAEF);
    g.import(kNidJapanese).returns(japanese);
    g.import(0x50B8DF28);
    g.load();
    // The pattern fill means that any byte of the 120-byte box OpenWorldMap did not write would
    // differ from the zeros expected.
    fill_pattern(wm(g, 0), FieldWorldMap::size);
    const kit::Result r = g.run("libfield.OpenWorldMap");
    // The heap handle 0x4EA9 from kHeapHandle is passed on to 0x30FECAEF together with a module
    // address, which is later passed to 0x50B8DF28 with a second one.
    EXPECT_EQ(g.calls_differ({{off(kHeapHandle), {}, {}},
                              {nid(0x30FECAEF), {g.base + 0x7CF618, 0x4EA9}, {}},
                              {nid(kNidJapanese), {}, {}},
                              {nid(0x50B8DF28), {g.base + 0x7CF618, g.base + 0x7CF664}, {}}}),
              Lines{});
    EXPECT_EQ(wmw(g, kOpen), 1u);
    EXPECT_EQ(wmw(g, kKind), 0u);
    EXPECT_EQ(wmw(g, kResult), 0u);
    EXPECT_EQ(wmw(g, kPhase), 1u);
    std::vector<u8> want(120, 0);
    auto put = [&](u32 at, std::vector<u8> bytes) {
      for (size_t i = 0; i < bytes.size(); ++i) want[at - 0xA4 + i] = bytes[i];
    };
    put(0xA4, {1, 0, 0, 0});
    put(0xAC, {2});
    put(0xB0, {4, 0, 4, 0});
    put(0xB8, {1, 0, 0, 0});
    put(0xC8, {0xFF, 0xFF, 0xFF, 0xFF});
    put(0xE0, {1, 0, 0, 0});
    // This is the one byte of the box that follows the language flag: 1 when the flag reads 0, and
    // 0 when it reads 1.
    put(0xE4, {static_cast<u8>(japanese ? 0 : 1), 0, 0, 0});
    put(0xE8, {3, 0, 2, 0, 1, 0, 0xFF, 0xFF});
    put(0xF0, {15});
    put(0xF4, {0xFF, 0xFF, 0xFF, 0xFF});
    for (u32 i = 0; i < 120; ++i) EXPECT_EQ(guest_read8(wm(g, 0xA4 + i)), want[i]) << std::hex << 0xA4 + i;
    // Only the first three words (open, kind, result), the phase and the box may change. Any other
    // write fails here.
    EXPECT_EQ(outside(r.changed, {{wm(g, 0), 12}, {wm(g, 0x54), 4}, {wm(g, 0xA4), 120}}), Ranges{});
  }
}

TEST(FieldWorldMapStart, PollReportsOnceClosed) {
  FieldGame g;
  g.import(0x5DF04F49);
  g.load();
  const u32 out = g.k.heap(8);
  set_wm(g, kOpen, 1);
  set_wm(g, kKind, 1);
  set_wm(g, kResult, 0x33);
  kit::Result r = g.run("libfield.WorldMapPoll", {out});
  // While kOpen is set, the poll answers 0 at once and calls nothing.
  EXPECT_EQ(r.v0, 0u);
  EXPECT_TRUE(g.k.calls.empty());
  set_wm(g, kOpen, 0);
  r = g.run("libfield.WorldMapPoll", {out});
  EXPECT_EQ(r.v0, 1u);
  // Once closed, it answers 1, calls 0x5DF04F49 with the module address OpenWorldMap used, and
  // copies kind then result into the two output words.
  EXPECT_EQ(g.calls_differ({{nid(0x5DF04F49), {g.base + 0x7CF618}, {}}}), Lines{});
  EXPECT_EQ(guest_read32(out), 1u);
  EXPECT_EQ(guest_read32(out + 4), 0x33u);
  // A null output still answers 1, but nothing is written.
  r = g.run("libfield.WorldMapPoll", {0});
  EXPECT_EQ(r.v0, 1u);
  EXPECT_EQ(r.changed, Ranges{});
}

// --- the colour fade ---

TEST(FieldWorldMapFade, LengthTenRunsElevenFrames) {
  for (u32 direction : {0u, 1u}) {
    SCOPED_TRACE(direction);
    FieldGame g;
    g.load();
    // The arguments are direction, colour, length and a fourth value. They land at 0x2FC, 0x300,
    // 0x30C and 0x310, and the step counter at kFadeNow starts at 0.
    g.run("libfield.StartFade", {direction, 0xA0123456, 10, 3});
    EXPECT_EQ(wmw(g, kFadeActive), 1u);
    EXPECT_EQ(wmw(g, 0x2FC), direction);
    EXPECT_EQ(wmw(g, 0x300), 0xA0123456u);
    EXPECT_EQ(wmw(g, kFadeNow), 0u);
    EXPECT_EQ(wmw(g, 0x30C), 10u);
    EXPECT_EQ(wmw(g, 0x310), 3u);
    std::vector<u32> alphas;
    int frames = 0;
    // The 20-frame cap stops the loop if the fade never clears kFadeActive.
    while (wmw(g, kFadeActive) && frames < 20) {
      g.run("libfield.UpdateFade");
      alphas.push_back(wmw(g, kFadeNow) >> 24);
      // Each frame replaces only the top byte, so the colour's low 24 bits always pass through
      // unchanged.
      EXPECT_EQ(wmw(g, kFadeNow) & 0xFFFFFF, 0x123456u);
      ++frames;
    }
    // Steps 0 to 10 are all drawn, so length 10 takes 11 frames before the fade goes inactive. The
    // first up frame is 0, which shows that the step is used before it is counted on.
    EXPECT_EQ(frames, 11);
    // 160 x step / 10 (or 160 x (1 - step / 10)) in single precision, toward
    // zero: 1 - 0.6f and 1 - 0.8f lie just below 0.4 and 0.2.
    const std::vector<u32> up = {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160};
    const std::vector<u32> down = {160, 144, 128, 112, 96, 80, 63, 48, 31, 16, 0};
    EXPECT_EQ(alphas, direction == 0 ? up : down);
    const u32 before = wmw(g, kFadeNow);
    g.run("libfield.UpdateFade");  // inactive: nothing
    EXPECT_EQ(wmw(g, kFadeNow), before);
  }
}

TEST(FieldWorldMapFade, NaNAndOverflowColourRules) {
  struct Row {
    const char* what;
    u32 direction, step, length, want;
  };
  const Row rows[] = {
      {"0 / 0 is NaN: full alpha", 0, 0, 0, 0xFF123456},
      {"1 / 0 is infinite: full alpha", 0, 1, 0, 0xFF123456},
      {"away from infinity: no alpha", 1, 1, 0, 0x00123456},
      {"a huge step: full alpha", 0, 0x7FFFFFFF, 1, 0xFF123456},
      {"a huge step away: no alpha", 1, 0x7FFFFFFF, 1, 0x00123456},
      {"past the length, 256 x 0x80: the shift keeps the low byte", 0, 2, 1, 0x00123456},
      {"negative step away: alpha above 255 wraps", 1, static_cast<u32>(-1), 1, 0x00123456},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    g.load();
    g.run("libfield.StartFade", {row.direction, 0x80123456, row.length, 4});
    // Setting kFadeStep after StartFade makes the single UpdateFade use this step. With colour
    // alpha 0x80, step 2 over length 1 gives 128 x 2 = 256, whose low byte is 0. Away with step -1
    // gives 128 x (1 + 1), also 256.
    set_wm(g, kFadeStep, row.step);
    g.run("libfield.UpdateFade");
    EXPECT_EQ(wmw(g, kFadeNow), row.want);
  }
}

// --- moves over the neighbour table ---

constexpr u32 kNeighbours = 0x35D28;

// Bit 0 marks the entry valid, and bits 1 to 8 hold a variant to redirect to (these tests use 255
// for none). Bits 9 to 14 hold the up target, bits 15 to 20 down, and bits 21 to 26 left. Right
// sits in the entry's second word.
u32 neighbour_word(u32 redirect, u32 up, u32 down, u32 left, bool valid = true) {
  return (valid ? 1u : 0u) | redirect << 1 | up << 9 | down << 15 | left << 21;
}
void set_entry(const FieldGame& g, u32 node, u32 variant, u32 w, u32 right) {
  // The table in the module image has 32 bytes per node: four variants of 8 bytes each, the bit
  // word and then the right word.
  guest_write32(g.mod(kNeighbours + 32 * node + 8 * variant), w);
  guest_write32(g.mod(kNeighbours + 32 * node + 8 * variant + 4), right);
}

TEST(FieldWorldMapMoves, MapNeighbourBitFieldsRedirectsAndNoTarget) {
  struct Row {
    const char* what;
    s32 direction;
    u32 variant;
    s32 target;  // -1: no move
    bool variant2_invalid = false;
  };
  const Row rows[] = {
      {"no direction", -1, 0, -1},       {"up: bits 9-14", 4, 0, 7},      {"down: bits 15-20", 0, 0, 8},
      {"left: bits 21-26", 2, 0, 9},     {"right: the second word", 6, 0, 10}, {"another direction reads up", 1, 0, 7},
      {"a redirect to variant 2", 4, 1, 11}, {"node 13 without the marker reset", 6, 1, 13},
      {"target 63", 0, 3, -1},           {"an invalid entry", 4, 2, -1, true},
      {"redirected to an invalid entry", 4, 1, -1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    g.at(kPlaySound);
    g.import(kNidResetMarker);
    g.load();
    // Bits set above the right word's low six show that only those six bits give the target, so 10
    // | 0xFFFFFFC0 still moves to 10.
    set_entry(g, 5, 0, neighbour_word(255, 7, 8, 9), 10 | 0xFFFFFFC0u);
    // Variant 1 redirects to variant 2, so from variant 1 up goes to 11. That is why the later row
    // that invalidates variant 2 makes the redirect find no move.
    set_entry(g, 5, 1, neighbour_word(2, 1, 1, 1, false), 1);  // its own bit 0 is not looked at
    set_entry(g, 5, 2, neighbour_word(255, 11, 12, 12), 13);
    // Every field is 63, which MapNeighbour treats as no target.
    set_entry(g, 5, 3, neighbour_word(255, 63, 63, 63), 63);
    if (row.variant2_invalid) set_entry(g, 5, 2, neighbour_word(255, 11, 12, 12, false), 13);
    set_wm(g, kSprites + 28, kSprite7);
    set_wm(g, kCurrent, 5);
    set_wm(g, kPrevious, 1);
    set_wm(g, kPhase, 1);
    g.run("libfield.MapNeighbour", {static_cast<u32>(row.direction), row.variant});
    if (row.target < 0) {
      // With no move, nothing is called and current and phase stay as they were.
      EXPECT_TRUE(g.k.calls.empty());
      EXPECT_EQ(wmw(g, kCurrent), 5u);
      EXPECT_EQ(wmw(g, kPhase), 1u);
      continue;
    }
    std::vector<kit::Expected> want = {{off(kPlaySound), {25106}, {}}};
    // Every move plays sound 25106 and resets the marker in sprite slot 7, except a move onto node
    // 13, which skips the reset.
    if (row.target != 13) want.push_back({nid(kNidResetMarker), {kSprite7}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(wmw(g, kCurrent), static_cast<u32>(row.target));
    // A move keeps the node it left in kPrevious and sets phase 2.
    EXPECT_EQ(wmw(g, kPrevious), 5u);
    EXPECT_EQ(wmw(g, kPhase), 2u);
  }
}

// Node positions: node i at (x, y) in the module image.
void set_node(const FieldGame& g, u32 node, s32 x, s32 y) {
  // Node positions are signed word pairs at module offset 0x35CB8, 8 bytes per node.
  guest_write32(g.mod(0x35CB8 + 8 * node), static_cast<u32>(x));
  guest_write32(g.mod(0x35CB8 + 8 * node + 4), static_cast<u32>(y));
}

// Reads the i-th float of a float array in guest memory.
float f2(u32 addr, u32 i) { return guest_read_float(addr + 4 * i); }

// The game's 2D vector functions with real maths; the stick's axes are pad
// words / 100, its length the vector's.
void input_stand_ins(FieldGame& g, u32 b, u32 b6) {
  g.import(kNidPad).returns(kPad);
  // The answer for argument 0 contains the kConfirm bit and every other answer the kCancel bit.
  // The input code reads those two buttons through this call.
  g.import(kNidMask).answers([](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A0] == 0 ? 0x14000 : 0x28000; });
  g.at(kPlaySound);
  g.import(kNidResetMarker);
  g.at(kOpenPopup);
  g.at(kStartFade);
  g.at(kMapNeighbour);
  g.import(kNidCos).answers([](CpuContext* c) { c->fpr[0] = std::cos(c->fpr[12]); });
  g.import(kNidNormalise).answers([](CpuContext* c) {
    const float x = f2(c->gpr[R_A1], 0), y = f2(c->gpr[R_A1], 1), l = std::sqrt(x * x + y * y);
    guest_write_float(c->gpr[R_A0], x / l);
    guest_write_float(c->gpr[R_A0] + 4, y / l);
  });
  g.import(kNidSub).answers([](CpuContext* c) {
    guest_write_float(c->gpr[R_A0], f2(c->gpr[R_A1], 0) - f2(c->gpr[R_A2], 0));
    guest_write_float(c->gpr[R_A0] + 4, f2(c->gpr[R_A1], 1) - f2(c->gpr[R_A2], 1));
  });
  g.import(kNidDot).answers([](CpuContext* c) {
    c->fpr[0] = f2(c->gpr[R_A0], 0) * f2(c->gpr[R_A1], 0) + f2(c->gpr[R_A0], 1) * f2(c->gpr[R_A1], 1);
  });
  g.import(kNidSqrt).answers([](CpuContext* c) { c->fpr[0] = std::sqrt(c->fpr[12]); });
  g.import(kNidAbs).answers([](CpuContext* c) { c->fpr[0] = std::fabs(c->fpr[12]); });
  // Turns a pad word into a stick axis, as a signed value over 100. The word 0xDEAD gives NaN so
  // the NaN row can reach the search.
  g.at(0x90F8).answers([](CpuContext* c) {
    c->fpr[0] = c->gpr[R_A0] == 0xDEAD ? std::numeric_limits<float>::quiet_NaN()
                                       : static_cast<float>(static_cast<s32>(c->gpr[R_A0])) / 100.0f;
  });
  g.at(0x9140).answers([](CpuContext* c) {
    const float x = f2(c->gpr[R_A0], 0), y = f2(c->gpr[R_A0], 1);
    // A NaN x counts as length 1.0, since x != x holds only for NaN. The stick threshold therefore
    // lets such a vector through.
    c->fpr[0] = x != x ? 1.0f : std::sqrt(x * x + y * y);
  });
  g.load();
  guest_write32(kPad, b);
  guest_write32(kPad + 24, b6);
  // The module's direction vectors, screen y downward.
  const float d = 0.70710678f;
  // Eight float pairs at 0x39B00: four diagonals, then (0, -1), (0, 1), (-1, 0) and (1, 0). With y
  // downward these are up, down, left and right.
  const float vectors[16] = {d, d, d, -d, -d, d, -d, -d, 0, -1, 0, 1, -1, 0, 1, 0};
  for (u32 i = 0; i < 16; ++i) guest_write_float(g.mod(0x39B00 + 4 * i), vectors[i]);
  set_wm(g, kSprites + 28, kSprite7);
  // Every node far below the start by default: outside every cone of a sideways search.
  for (u32 i = 0; i < 14; ++i) set_node(g, i, 100, 1000 + 10 * static_cast<s32>(i));
}

constexpr u32 kConfirm = 0x4000, kCancel = 0x8000, kUp = 0x10, kRight = 0x20, kDown = 0x40, kLeft = 0x80;

TEST(FieldWorldMapInput, ButtonsInPriorityDirectionsAndMaskRoutes) {
  struct Row {
    const char* what;
    u32 b, b6, mask;
    s32 node;
    Lines calls;  // after the pad and mask calls
    u32 phase;
    s32 current, chosen;
    std::vector<u32> last_args;  // of the last call
  };
  // Confirm beats cancel, cancel beats button 0x1000, and that beats every direction. Among
  // directions, up beats down, down beats left and left beats right. The b6 word is read only when
  // b has no direction.
  const Row rows[] = {
      {"confirm over cancel and node 13", kConfirm | kCancel | 0x1000, 0, 0, 2, {off(kPlaySound)}, 4, 2, 2, {25107}},
      {"confirm on node 4 opens the pop-up", kConfirm, 0, 0, 4, {off(kPlaySound), off(kOpenPopup), off(kStartFade)}, 3, 4, -1,
       {0, 0xA0000000, 10, 3}},
      {"confirm on node 13", kConfirm, 0, 0, 13, {off(kPlaySound)}, 5, 13, -1, {25107}},
      {"cancel over node 13", kCancel | 0x1000, 0, 0, 7, {off(kPlaySound), nid(kNidResetMarker)}, 2, 3, -1, {kSprite7}},
      {"node-13 button", 0x1000 | kUp, 0, 0, 7, {off(kPlaySound)}, 2, 13, -1, {25106}},
      {"up before down", kUp | kDown, 0, 0, 7, {off(kMapNeighbour)}, 1, 7, -1, {4, 3}},
      {"down before left", kDown | kLeft | kRight, 0, 0, 7, {off(kMapNeighbour)}, 1, 7, -1, {0, 3}},
      {"left before right", kLeft | kRight, 0, 0, 7, {off(kMapNeighbour)}, 1, 7, -1, {2, 3}},
      {"right", kRight, kUp, 0, 7, {off(kMapNeighbour)}, 1, 7, -1, {6, 3}},
      {"b6 when b has none", 0, kLeft, 0, 7, {off(kMapNeighbour)}, 1, 7, -1, {2, 3}},
      {"no direction", 0, 0, 0, 7, {off(kMapNeighbour)}, 1, 7, -1, {0xFFFFFFFF, 3}},
      {"node 12 excluded: variant 1", kUp, 0, 0x1000, 7, {off(kMapNeighbour)}, 1, 7, -1, {4, 1}},
      {"node 11 excluded: variant 2", kUp, 0, 0x800, 7, {off(kMapNeighbour)}, 1, 7, -1, {4, 2}},
      {"both excluded: variant 0", kUp, 0, 0x1800, 7, {off(kMapNeighbour)}, 1, 7, -1, {4, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    input_stand_ins(g, row.b, row.b6);
    set_wm(g, kExcludedNodes, row.mask);
    set_wm(g, kCurrent, static_cast<u32>(row.node));
    set_wm(g, kStartNode, 3);
    set_wm(g, kPhase, 1);
    set_wm(g, kChosen, static_cast<u32>(-1));
    g.run("libfield.WorldMapInput");
    Lines want = {nid(kNidPad), nid(kNidMask)};
    const bool confirm = row.b & kConfirm;
    if (!confirm) want.push_back(nid(kNidMask));
    for (const std::string& s : row.calls) want.push_back(s);
    EXPECT_EQ(targets(g), want);
    // The confirm mask is always read first. The cancel mask (argument 1) is read only when
    // confirm is not pressed.
    EXPECT_EQ(g.k.calls[1].a[0], 0u);
    if (!confirm) {
      EXPECT_EQ(g.k.calls[2].a[0], 1u);
    }
    ASSERT_FALSE(g.k.calls.empty());
    for (size_t i = 0; i < row.last_args.size(); ++i) EXPECT_EQ(g.k.calls.back().a[i], row.last_args[i]) << i;
    EXPECT_EQ(wmw(g, kPhase), row.phase);
    EXPECT_EQ(wmw(g, kCurrent), static_cast<u32>(row.current));
    EXPECT_EQ(wmw(g, kChosen), static_cast<u32>(row.chosen));
  }
  // A null pad record does nothing more.
  FieldGame g;
  g.import(kNidPad);
  g.load();
  EXPECT_EQ(g.run("libfield.WorldMapInput").changed, Ranges{});
  EXPECT_EQ(targets(g), Lines{nid(kNidPad)});
}

TEST(FieldWorldMapInput, FreeSearchByConesAndDistance) {
  struct Node {
    u32 node;
    s32 x, y;
  };
  struct Row {
    const char* what;
    u32 b;
    s32 stick_x, stick_y;  // pad words 4 and 5 (x 100)
    std::vector<Node> nodes;
    s32 target;  // -1: no move
    int cosines;  // calls of the cone limits: the search ran
  };
  // The cursor on node 0 at (100, 100); node 1 excluded (the mask is 2), so the search is free.
  const Row rows[] = {
      {"a tie keeps the lower node", kRight, 0, 0, {{1, 110, 100}, {2, 150, 90}, {3, 150, 110}}, 2, 3},
      {"the narrow cone first, even farther", kRight, 0, 0, {{2, 130, 143}, {5, 300, 110}}, 5, 3},
      {"the 60-degree cone when the narrow one is empty", kRight, 0, 0, {{2, 130, 143}, {5, 100, 400}}, 2, 3},
      {"the 75-degree cone last", kRight, 0, 0, {{6, 110, 130}}, 6, 3},
      {"outside every cone", kRight, 0, 0, {{6, 105, 150}}, -1, 3},
      {"a diagonal vector: right and down", kRight | kDown, 0, 0, {{4, 150, 150}, {5, 200, 100}}, 4, 3},
      {"to node 13 without the marker reset", kUp, 0, 0, {{13, 100, 20}}, 13, 3},
      {"the stick at 0.8 right", 0, 80, 0, {{2, 150, 100}}, 2, 3},
      {"the stick below 0.5 moves nothing", 0, 30, 20, {{2, 150, 100}}, -1, 0},
      {"a NaN component counts as non-zero", 0, 0xDEAD, 0, {{2, 150, 100}}, -1, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    input_stand_ins(g, row.b, 0);
    guest_write32(kPad + 16, static_cast<u32>(row.stick_x));
    guest_write32(kPad + 20, static_cast<u32>(row.stick_y));
    set_node(g, 0, 100, 100);
    for (const Node& n : row.nodes) set_node(g, n.node, n.x, n.y);
    set_wm(g, kExcludedNodes, 2);
    set_wm(g, kCurrent, 0);
    set_wm(g, kPhase, 1);
    const kit::Result r = g.run("libfield.WorldMapInput");
    int cosines = 0;
    // Counting cos calls tells whether the cone search ran at all: it runs three times or not at
    // all.
    for (const kit::Call& c : g.k.calls) cosines += c.target() == nid(kNidCos);
    EXPECT_EQ(cosines, row.cosines);
    if (row.target < 0) {
      EXPECT_EQ(wmw(g, kCurrent), 0u);
      EXPECT_EQ(wmw(g, kPhase), 1u);
    } else {
      EXPECT_EQ(wmw(g, kCurrent), static_cast<u32>(row.target));
      EXPECT_EQ(wmw(g, kPrevious), 0u);
      EXPECT_EQ(wmw(g, kPhase), 2u);
      // After any move, the last call is the marker reset, except for node 13, whose move ends on
      // the sound.
      EXPECT_EQ(g.k.calls.back().target(), row.target == 13 ? off(kPlaySound) : nid(kNidResetMarker));
    }
    EXPECT_TRUE(r.clean());
  }
}

TEST(FieldWorldMapInput, FreeSearchCallsInOrder) {
  FieldGame g;
  input_stand_ins(g, kLeft, 0);
  set_node(g, 0, 100, 100);
  set_node(g, 1, 50, 100);
  // Every node but 0 (the cursor) and 1 is excluded, so node 1 at (50, 100) is the only candidate
  // and the log shows one pass of the vector maths.
  set_wm(g, kExcludedNodes, 0x3FFC);  // all but nodes 0 and 1
  set_wm(g, kCurrent, 0);
  const kit::Result r = g.run("libfield.WorldMapInput");
  // The vector arguments are stack addresses 224 bytes below the stack pointer the run ends with.
  const u32 s = r.cpu.gpr[R_SP] - 224;
  const std::vector<kit::Expected> want = {
      {nid(kNidPad), {}, {}},
      {nid(kNidMask), {0}, {}},
      {nid(kNidMask), {1}, {}},
      {nid(kNidCos), {}, {0.7853982f}},
      {nid(kNidCos), {}, {1.0471976f}},
      {nid(kNidCos), {}, {1.308997f}},
      {nid(kNidNormalise), {s, s}, {}},
      {nid(kNidSub), {s + 0x20, s + 0x18, s + 0x10}, {}},
      {nid(kNidNormalise), {s + 0x28, s + 0x20}, {}},
      {nid(kNidDot), {s, s + 0x28}, {}},
      {nid(kNidSqrt), {}, {2500.0f}},
      {nid(kNidAbs), {}, {50.0f}},
      {off(kPlaySound), {25106}, {}},
      {nid(kNidResetMarker), {kSprite7}, {}},
  };
  EXPECT_EQ(g.calls_differ(want), Lines{});
  EXPECT_EQ(wmw(g, kCurrent), 1u);
}

// --- the pop-up ---

TEST(FieldWorldMapPopup, WidthIsTheWidestNamePlusOne) {
  FieldGame g;
  g.import(0x942B03D0);
  g.import(0xC9D9E989);
  g.at(kPlaceText).answers([](CpuContext* c) { c->gpr[R_V0] = 15 + c->gpr[R_A1]; });
  g.at(kSystemSprite).returns(0x8888);
  g.import(kNidText).answers([](CpuContext* c) { c->gpr[R_V0] = 0x08D00000 + c->gpr[R_A1]; });
  // Widths are in 1/64 units. The widest, 131 << 6 | 63, is just under 132 and gives the answer
  // 132, its whole part 131 plus one. The entry 7 stands for a width below 1.
  const u32 widths[] = {100 << 6, 131 << 6 | 63, 90 << 6, 7, 120 << 6};
  g.import(kNidWidth).answers([&](CpuContext* c) { c->gpr[R_V0] = widths[c->gpr[R_A0] - 0x08D00000 - 15]; });
  g.load();
  const kit::Result r = g.run("libfield.PopupWidth");
  EXPECT_EQ(r.v0, 132u);
  std::vector<kit::Expected> want = {{nid(0x942B03D0), {15, 15}, {}}, {nid(0xC9D9E989), {1}, {}}};
  for (u32 i = 0; i < 5; ++i) {
    // Each of the five names is node 4's PlaceText with sub-places 0 to 4, drawn with system
    // sprite 8.
    want.push_back({off(kPlaceText), {4, i}, {}});
    want.push_back({off(kSystemSprite), {8}, {}});
    want.push_back({nid(kNidText), {0x8888, 15 + i}, {}});
    want.push_back({nid(kNidWidth), {0x08D00000 + 15 + i}, {}});
  }
  EXPECT_EQ(g.calls_differ(want), Lines{});
}

TEST(FieldWorldMapPopup, OpenPopupRecordCallOrderAndDisabledRows) {
  for (u32 japanese : {0u, 1u}) {
    SCOPED_TRACE(japanese);
    FieldGame g;
    g.import(kNidJapanese).returns(japanese);
    g.at(kPopupWidth).returns(120);
    g.at(kHeapHandle).returns(0x4EA9);
    g.at(kPlaceInfo);
    // The list opens on row 2 of page 1 (byte 0x20A 0x23: 3 after the mask).
    g.import(kNidListOpen).answers([](CpuContext* c) {
      guest_write16(c->gpr[R_A0] + 0xD0, 2);
      guest_write8(c->gpr[R_A0] + 0xD2, 0x23);
    });
    g.load();
    g.k.chain(g.m, {kPlaceInfo});
    fill_pattern(wm(g, 0x138), 288);
    // Excluded: places 3 (sub 2), 36 (node 12), 5 (sub 4).
    const u16 excluded[] = {3, 36, 5};
    // Places 3 and 5 are node 4's sub-places 2 and 4, so they disable pop-up rows 2 and 4 (0x214 =
    // bits 2 and 4). Place 36 is node 12 and disables no row.
    for (u32 i = 0; i < 3; ++i) guest_write16(wm(g, kExcluded + 2 * i), excluded[i]);
    set_wm(g, kExcludedCount, 3);
    g.run("libfield.OpenPopup");
    EXPECT_EQ(targets(g), (Lines{nid(kNidJapanese), off(kPopupWidth), off(kHeapHandle), nid(kNidListOpen)}));
    EXPECT_EQ(g.k.calls.back().a[0], g.base + 0x7CF6F8);
    std::vector<u8> want(288, 0);
    auto put = [&](u32 at, std::vector<u8> bytes) {
      for (size_t i = 0; i < bytes.size(); ++i) want[at - 0x138 + i] = bytes[i];
    };
    const u32 row_fn = g.base + 0x175B8;
    put(0x184, {1, 0, 0, 0});
    put(0x190, {4, 0, 38, 0});
    put(0x198, {1, 0, 0, 0});
    put(0x1A8, {0xFF, 0xFF, 0xFF, 0xFF});
    // Every byte not put here must read 0, proving that OpenPopup clears the whole block before
    // the list writes its two cursor fields.
    put(0x1C8, {1, 0, 1, 0, 1, 0, 1, 0});
    put(0x1E4, {2, 0, 0, 0, 2, 0, 0, 0});
    put(0x1FC, {0xA9, 0x4E, 0, 0, 2, 0x10, 0});
    put(0x204, {5, 0});
    put(0x208, {2, 0, 0x23, 0});  // as the list left them
    put(0x214, {(1 << 2) | (1 << 4), 0, 0, 0});
    // The width word at 0x228 is 133 without the language flag and 128 with it, while kPopupWidth
    // answers 120 in both cases.
    put(0x228, {static_cast<u8>(japanese ? 128 : 133), 0, 25, 0});
    // The block ends with a pointer to the row function at module offset 0x175B8, stored byte by
    // byte in little-endian order.
    put(0x232, {23, 0, static_cast<u8>(row_fn), static_cast<u8>(row_fn >> 8), static_cast<u8>(row_fn >> 16),
                static_cast<u8>(row_fn >> 24)});
    for (u32 i = 0; i < 288; ++i) EXPECT_EQ(guest_read8(wm(g, 0x138 + i)), want[i]) << std::hex << 0x138 + i;
    EXPECT_EQ(wmw(g, kPopupRow), 5u);
  }
}

TEST(FieldWorldMapPopup, WaitStillOpenCancelledOrChosen) {
  struct Row {
    const char* what;
    s32 r;
    Lines calls;
    u32 phase;
    s32 chosen;
  };
  const Row rows[] = {
      {"still open", -1, {nid(kNidListPoll)}, 3, -1},
      {"cancelled: back to input with a fade", -2, {nid(kNidListPoll), nid(kNidListClose), off(kStartFade)}, 1, -1},
      {"a row chosen", 0, {nid(kNidListPoll), nid(kNidListClose)}, 4, 14 + 3 + 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    g.import(kNidListPoll).returns(static_cast<u32>(row.r));
    g.import(kNidListClose);
    g.at(kStartFade);
    g.load();
    guest_write16(wm(g, 0x208), 2);
    guest_write8(wm(g, 0x20A), 0xE3);
    set_wm(g, kPhase, 3);
    set_wm(g, kChosen, static_cast<u32>(-1));
    g.run("libfield.WorldMapWait");
    EXPECT_EQ(targets(g), row.calls);
    for (const kit::Call& c : g.k.calls) {
      // Poll and close both get the list record's module address. Only the fade takes other
      // arguments.
      if (c.target() != off(kStartFade)) {
        EXPECT_EQ(c.a[0], g.base + 0x7CF6F8);
      }
    }
    if (row.r == -2) {
      EXPECT_EQ(g.calls_differ({{nid(kNidListPoll), {g.base + 0x7CF6F8}, {}},
                                {nid(kNidListClose), {g.base + 0x7CF6F8}, {}},
                                {off(kStartFade), {1, 0xA0000000, 10, 3}, {}}}),
                Lines{});
    }
    // Waiting never changes the pop-up row chosen earlier.
    EXPECT_EQ(wmw(g, kPopupRow), 5u);
    EXPECT_EQ(wmw(g, kPhase), row.phase);
    EXPECT_EQ(wmw(g, kChosen), static_cast<u32>(row.chosen));
  }
}

// --- the name box ---

TEST(FieldWorldMapNameBox, SlidesInAndOutAndShowsThePlaceName) {
  struct Row {
    const char* what;
    u32 state;
    float t;
    bool lerp;
    u32 next_state;
    float next_t;
  };
  const Row rows[] = {
      {"sliding in", 0, 0.5f, true, 0, 0.5f + (0.5f * 0.1f + 0.1f)},
      {"sliding in, capped", 0, 0.9f, true, 0, 1.0f},
      {"in at 1.0", 0, 1.0f, true, 1, 1.0f},
      {"sliding out", 2, 0.5f, true, 2, 0.5f - (0.5f * 0.1f + 0.1f)},
      {"sliding out, floored", 2, 0.05f, true, 2, 0.0f},
      {"out at 0.0", 2, 0.0f, true, 3, 0.0f},
      {"shown: no slide", 1, 0.7f, false, 1, 0.7f},
      {"gone: no slide", 3, 0.2f, false, 3, 0.2f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    g.import(kNidLerp).answers([](CpuContext* c) {
      const float t = c->fpr[12];
      for (u32 i = 0; i < 2; ++i) {
        const float a = f2(c->gpr[R_A1], i), b = f2(c->gpr[R_A2], i);
        guest_write_float(c->gpr[R_A0] + 4 * i, a + (b - a) * t);
      }
    });
    g.at(kPlaceText).returns(24);
    g.at(kSystemSprite).returns(0x8888);
    g.import(kNidText).returns(0x08D01234);
    g.load();
    // The box moves between (-120.5, 250), where it is hidden, and (20, 240), where it is shown,
    // read from module offset 0x39B40.
    const float positions[] = {-120.5f, 250.0f, 20.0f, 240.0f};  // hidden, shown
    for (u32 i = 0; i < 4; ++i) guest_write_float(g.mod(0x39B40 + 4 * i), positions[i]);
    set_wm(g, kBoxState, row.state);
    guest_write_float(wm(g, kBoxT), row.t);
    set_wm(g, kCurrent, 7);
    g.run("libfield.AnimateCursor");
    Lines want;
    if (row.lerp) want.push_back(nid(kNidLerp));
    for (const std::string& s : {off(kPlaceText), off(kSystemSprite), nid(kNidText)}) want.push_back(s);
    EXPECT_EQ(targets(g), want);
    if (row.lerp) {
      // The lerp uses t from before this frame's step, and its from, to and result vectors sit on
      // the stack at s, s + 8 and s + 16.
      EXPECT_EQ(kit::float_bits(g.k.calls[0].f[0]), kit::float_bits(row.t));
      const u32 s = g.k.calls[0].a[1];
      EXPECT_EQ(g.k.calls[0].a[0], s + 16);
      EXPECT_EQ(g.k.calls[0].a[2], s + 8);
      const float x = -120.5f + (20.0f + 120.5f) * row.t, y = 250.0f + (240.0f - 250.0f) * row.t;
      // The lerped position is truncated into the two 16-bit words at 0xB0 and 0xB2. At t = 0.5
      // this gives x = -120.5 + 140.5 x 0.5 = -50.25, stored as -50, and y = 245.
      EXPECT_EQ(guest_read_s16(wm(g, 0xB0)), static_cast<s32>(x));
      EXPECT_EQ(guest_read_s16(wm(g, 0xB2)), static_cast<s32>(y));
    }
    const kit::Call& text = g.k.calls[g.k.calls.size() - 3];
    // Every state, even one without a slide, looks up the current node's text with sub-place -1
    // and keeps the result at 0xDC.
    EXPECT_EQ(text.a[0], 7u);
    EXPECT_EQ(text.a[1], 0xFFFFFFFFu);
    EXPECT_EQ(wmw(g, 0xDC), 0x08D01234u);
    EXPECT_EQ(wmw(g, kBoxState), row.next_state);
    EXPECT_EQ(kit::float_bits(guest_read_float(wm(g, kBoxT))), kit::float_bits(row.next_t));
  }
}

// --- the frame step ---

TEST(FieldWorldMapStep, PhasesInTurn) {
  constexpr u32 kStartFn = 0x08A70000, kEndFn = 0x08A70100;
  struct Row {
    const char* what;
    u32 phase;
    u32 answer;  // of the phase's poll
    bool functions;
    std::vector<kit::Expected> calls;  // before UpdateFade and AnimateCursor
    u32 next_phase;
  };
  const std::vector<Row> rows = {
      {"phase 0", 0, 0, true, {}, 0},
      {"input", 1, 0, true, {{off(0x16004), {}, {}}}, 1},
      {"travel", 2, 0, true, {{off(0x169E4), {}, {}}}, 2},
      {"pop-up", 3, 0, true, {{off(0x16A64), {}, {}}}, 3},
      {"chosen", 4, 0, true, {{off(0x16E38), {6, 5}, {}}}, 4},
      {"sequence start", 5, 0, true,
       {{ptr(kStartFn), {0}, {}}, {off(kHeapHandle), {}, {}}, {nid(0x6FFA2A28), {5, 0x4EA9}, {}},
        {off(kStartFade), {0, 0xA0000000, 10, 4}, {}}}, 6},
      {"sequence start without a function", 5, 0, false,
       {{off(kHeapHandle), {}, {}}, {nid(0x6FFA2A28), {5, 0x4EA9}, {}}, {off(kStartFade), {0, 0xA0000000, 10, 4}, {}}}, 6},
      {"waiting: 1", 6, 1, true, {{nid(0x778817A2), {}, {}}}, 6},
      {"waiting: 2", 6, 2, true, {{nid(0x778817A2), {}, {}}}, 7},
      {"waiting: 3", 6, 3, true, {{nid(0x778817A2), {}, {}}}, 7},
      {"prompt", 7, 0, true,
       {{off(kSystemSprite), {5}, {}}, {nid(kNidText), {0x8888, 101}, {}}, {off(0x288A8), {0x08D00065, 3, 3}, {}}}, 8},
      {"prompt open", 8, 0, true, {{off(0x28B08), {}, {}}}, 8},
      {"prompt confirmed", 8, 2, true, {{off(0x28B08), {}, {}}, {ptr(kEndFn), {1}, {}}}, 9},
      {"prompt refused", 8, 3, true,
       {{off(0x28B08), {}, {}}, {off(kStartFade), {1, 0xA0000000, 10, 4}, {}}, {ptr(kEndFn), {0}, {}}}, 1},
      {"prompt cancelled", 8, static_cast<u32>(-2), true,
       {{off(0x28B08), {}, {}}, {off(kStartFade), {1, 0xA0000000, 10, 4}, {}}, {ptr(kEndFn), {0}, {}}}, 1},
      {"confirmed", 9, 0, true, {{off(0x16E38), {2, 5}, {}}}, 9},
      {"other", 10, 0, true, {}, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    for (u32 o : {0x16004u, 0x169E4u, 0x16A64u, 0x16E38u, 0x288A8u, 0x18154u, 0x16B18u, kStartFade}) g.at(o);
    g.at(0x16E38).returns(0xABC);
    g.at(kHeapHandle).returns(0x4EA9);
    g.at(kSystemSprite).returns(0x8888);
    g.import(kNidText).answers([](CpuContext* c) { c->gpr[R_V0] = 0x08D00000 + c->gpr[R_A1]; });
    g.import(0x6FFA2A28);
    g.import(0x778817A2).returns(row.answer);
    g.at(0x28B08).returns(row.answer);
    g.fn(kStartFn);
    g.fn(kEndFn);
    g.load();
    set_wm(g, kReady, 1);
    set_wm(g, kPhase, row.phase);
    set_wm(g, kOpen, 1);
    set_wm(g, kCurrent, 6);
    set_wm(g, kStartNode, 2);
    set_wm(g, kPopupRow, 5);
    set_wm(g, 0x048, row.functions ? kStartFn : 0);
    set_wm(g, 0x04C, row.functions ? kEndFn : 0);
    g.run("libfield.UpdateWorldMap");
    std::vector<kit::Expected> want = row.calls;
    // Every phase is followed by 0x18154 and 0x16B18, the fade and name-box updates, in that
    // order.
    want.push_back({off(0x18154), {}, {}});
    want.push_back({off(0x16B18), {}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(wmw(g, kPhase), row.next_phase);
    const bool ends = row.phase == 4 || row.phase == 9;
    EXPECT_EQ(wmw(g, kOpen), ends ? 0u : 1u);
    if (ends) {
      EXPECT_EQ(wmw(g, kKind), row.phase == 9 ? 1u : 0u);
      EXPECT_EQ(wmw(g, kResult), 0xABCu);
    }
  }
  // Sprites not ready: nothing at all.
  FieldGame g;
  g.load();
  set_wm(g, kPhase, 1);
  // While kReady is 0, UpdateWorldMap does nothing at all, not even the two per-frame calls.
  EXPECT_EQ(g.run("libfield.UpdateWorldMap").changed, Ranges{});
  EXPECT_TRUE(g.k.calls.empty());
}

}  // namespace
