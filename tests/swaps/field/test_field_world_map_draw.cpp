// The world map's drawing against the fake game: the map picture's chain with
// and without node 12, the icon rows laid out by hand, the markers with their
// animated-sprite records, the cursor between two nodes, the place picture by
// phase, a pop-up row at both bases with its two fixed addresses, and the
// layers and fades of the whole map by phase.
#include <cmath>

#include "field_game.h"

namespace {

using namespace fieldtest;

// Import identifiers that the tests stub or expect; `nid(...)` entries in each expected call list
// name them by these values.
constexpr u32 kNidColour = 0xCABEA834, kNidTexture = 0x9EA6989A, kNidScale = 0x8EA6B1E7, kNidRect = 0xFDD168CA;
constexpr u32 kNidFrameWord = 0xB2B9FEFA, kNidAnimBegin = 0x85F89FE8, kNidAnimDraw = 0x7187E0F0;
constexpr u32 kNidAnimEnd = 0x89812D8A, kNidCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B;
// Module offsets of internal routines that the tests stub with `g.at` and expect as `off(...)`
// entries.
constexpr u32 kDrawIcon = 0x17DF0, kUnscaled = 0x9218, kQuad = 0x9238, kFadeQuad = 0x1503C;

// Field offsets inside the `FieldWorldMap` record. Each test sets some of them through `set_wm`
// before a run to steer which calls the drawing routine makes.
constexpr u32 kSprites = 0x010, kPhase = 0x054, kReady = 0x050, kCurrent = 0x128, kPrevious = 0x12C,
              kNodeMarks = 0x25C, kSubMarks = 0x294, kExcludedNodes = 0x2E8, kAltArt = 0x2F4, kChosen = 0x258,
              kPopupRow = 0x134, kTravel = 0x124, kFadeNow = 0x304, kFadeLayer = 0x310, kDisabledRows = 0x214;
// Starting cursor passed as the first argument. Every stubbed draw returns its first argument plus
// one, so a run's `v0` shows how many chained draws happened.
constexpr u32 kH = 0x08A00000;
// `kNidFrameWord` is stubbed to return `kCounterWord`, and `kCounter` is stored there, so an
// animated record whose time word equals `kCounter` was filled from that word.
constexpr u32 kCounterWord = 0x08C90000, kCounter = 0x1234;

// Guest address of field `f` in the world-map record that the fake game provides.
u32 wm(const FieldGame& g, u32 f) { return g.rec<FieldWorldMap>(f); }
void set_wm(const FieldGame& g, u32 f, u32 v) { guest_write32(wm(g, f), v); }
// Distinct fake sprite handles, so an expected argument shows which of the eight record slots a
// draw used.
u32 sprite(u32 i) { return 0x5700 + i; }
void set_sprites(const FieldGame& g) {
  // The eight slots sit 4 bytes apart from `kSprites`; slot `i` gets `sprite(i)`.
  for (u32 i = 0; i < 8; ++i) set_wm(g, kSprites + 4 * i, sprite(i));
}
// The node position table starts at module offset `0x35CB8` with 8 bytes per node, x then y as
// signed words; for example node 5's x is at `0x35CE0`.
void set_node(const FieldGame& g, u32 node, s32 x, s32 y) {
  guest_write32(g.mod(0x35CB8 + 8 * node), static_cast<u32>(x));
  guest_write32(g.mod(0x35CB8 + 8 * node + 4), static_cast<u32>(y));
}

// An animated sprite as drawn: the sprite and the record's words.
struct Drawn {
  // `time` is the record's word at 0, `flags` the word at `0x0C`.
  u32 sprite, time, flags;
  // Floats read from record offsets `0x14` and `0x18`.
  float x, y;
  // Defaulted equality lets whole vectors of draws be compared in one assertion.
  bool operator==(const Drawn&) const = default;
};

// Cursor calls advance by one; the map sprites' draws are captured.
void drawing_stand_ins(FieldGame& g, std::vector<Drawn>* drawn) {
  // All these imports, including the two unnamed ones `DrawPlaceMarks` calls, are recorded and
  // advance the cursor by one.
  for (u32 n : {kNidColour, kNidTexture, kNidScale, kNidRect, kNidAnimBegin, kNidAnimEnd, kNidCursor, 0x5CBB9E43u,
                0x4175E3DBu})
    g.import(n).draws(1);
  g.import(kNidFrameWord).returns(kCounterWord);
  // `a1` carries the sprite and `a2` the record pointer; a null `drawn` means the test checks only
  // the call list.
  g.import(kNidAnimDraw).answers([drawn](CpuContext* c) {
    const u32 rec = c->gpr[R_A2];
    if (drawn)
      drawn->push_back({c->gpr[R_A1], guest_read32(rec), guest_read32(rec + 0x0C), guest_read_float(rec + 0x14),
                        guest_read_float(rec + 0x18)});
    // Returning the cursor plus one keeps this stub consistent with the others, so chained cursors
    // line up.
    c->gpr[R_V0] = c->gpr[R_A0] + 1;
  });
  // Both internal routines are replaced, so only their arguments are recorded and their bodies
  // never run.
  g.at(kUnscaled).draws(1);
  g.at(kDrawIcon).draws(1);
}

// The picture chain from cursor h: 12 calls.
std::vector<kit::Expected> picture(u32 h, u32 colour, u32 pic) {
  // The picture is sixteen calls in all, ending at cursor `h + 15`, so callers continue from `h +
  // 16`: colour, texture, then scale/rect pairs.
  std::vector<kit::Expected> w = {{nid(kNidColour), {h, colour}, {}}, {nid(kNidTexture), {h + 1, pic}, {}},
                                  {nid(kNidScale), {h + 2, 64, 256, 64, 256}, {}}};
  // Seven 64-wide strips at 0, 64, …, 384; for example strip 2 passes 128 as both its second and
  // fifth argument.
  for (u32 x = 0; x < 7; ++x) w.push_back({nid(kNidRect), {h + 3 + x, 64 * x, 0, 0, 64 * x}, {}});
  // A 32-wide strip at 448 = 7 × 64 follows the seven full strips.
  w.push_back({nid(kNidScale), {h + 10, 32, 256, 32, 256}, {}});
  w.push_back({nid(kNidRect), {h + 11, 448, 0, 0, 448}, {}});
  // Two final 16-unit pairs whose rect calls take eight arguments ending in 3.
  w.push_back({nid(kNidScale), {h + 12, 16, 256, 256, 16}, {}});
  w.push_back({nid(kNidRect), {h + 13, 0, 256, 0, 480, 0, 0, 3}, {}});
  w.push_back({nid(kNidScale), {h + 14, 16, 256, 256, 16}, {}});
  w.push_back({nid(kNidRect), {h + 15, 256, 256, 0, 496, 0, 0, 3}, {}});
  return w;
}

// Node 12 is tested by its exclusion bit alone: 0x0FFF sets bits 0–11 and leaves bit 12 clear,
// while 0x1000 sets only bit 12.
TEST(FieldWorldMapDraw, MapBaseWithAndWithoutNode12) {
  for (bool excluded : {false, true}) {
    SCOPED_TRACE(excluded);
    FieldGame g;
    std::vector<Drawn> drawn;
    drawing_stand_ins(g, &drawn);
    g.load();
    set_sprites(g);
    guest_write32(kCounterWord, kCounter);
    set_wm(g, kExcludedNodes, excluded ? 0x1000 : 0x0FFF);
    const kit::Result r = g.run("libfield.DrawMapBase", {kH});
    // Opaque white `0xFFFFFFFF` with slot 0's sprite.
    std::vector<kit::Expected> want = picture(kH, 0xFFFFFFFF, sprite(0));
    u32 h = kH + 16;
    // Only an included node 12 adds slot 1's texture and one unscaled blit, moving the cursor by
    // 2.
    if (!excluded) {
      want.push_back({nid(kNidTexture), {h, sprite(1)}, {}});
      want.push_back({off(kUnscaled), {h + 1, 44, 36, 306, 249, 80, 80}, {}});
      h += 2;
    }
    // The frame word is fetched once, before any animated sprite.
    want.push_back({nid(kNidFrameWord), {}, {}});
    // Slots 2 and 3 animate; slot 3 is dropped when node 12 is excluded.
    for (u32 layer : excluded ? std::vector<u32>{2} : std::vector<u32>{2, 3}) {
      want.push_back({nid(kNidAnimBegin), {h}, {}});
      // The record handed to the draw lies 96 bytes below the stack pointer seen after the run.
      want.push_back({nid(kNidAnimDraw), {h + 1, sprite(layer), r.cpu.gpr[R_SP] - 96}, {}});
      want.push_back({nid(kNidAnimEnd), {h + 2}, {}});
      h += 3;
    }
    EXPECT_EQ(g.calls_differ(want), Lines{});
    // Cursor after the last end call: excluded gives `kH + 16 + 3`, included gives `kH + 16 + 2 +
    // 6`.
    EXPECT_EQ(r.v0, h);
    // Each record carries the counter as its time with zero flags and position.
    for (const Drawn& d : drawn) EXPECT_EQ(d, (Drawn{d.sprite, kCounter, 0, 0.0f, 0.0f}));
  }
}

TEST(FieldWorldMapDraw, PlaceMarksInOneOrTwoRows) {
  FieldGame g;
  drawing_stand_ins(g, nullptr);
  // Stubbed as a ceiling of `f12` into `f0`; the expected call passes 2.5 for node 5's five icons,
  // giving 3 in the first row.
  g.import(0x0A0CC3A4).answers([](CpuContext* c) { c->fpr[0] = std::ceil(c->fpr[12]); });
  g.load();
  set_sprites(g);
  // All fourteen positions are zeroed first, so only nodes 0, 3 and 5 have positions.
  for (u32 i = 0; i < 14; ++i) set_node(g, i, 0, 0);
  set_node(g, 0, 10, 20);
  set_node(g, 3, 200, 100);
  set_node(g, 5, 50, 60);
  // Node 0 has only kind 6: one 18-pixel icon at (10 − 4, 20 + 8) = (6, 28).
  set_wm(g, kNodeMarks + 4 * 0, 1u << 6);
  set_wm(g, kNodeMarks + 4 * 3, 0x25);  // kinds 0, 2, 5: the current node, icons of 23
  set_wm(g, kNodeMarks + 4 * 5, 0x1F);  // five kinds: 3 + 2 icons of 18
  set_wm(g, kNodeMarks + 4 * 6, 0x80);  // no kind 0 to 6
  set_wm(g, kNodeMarks + 4 * 8, 0x7F);  // excluded
  set_wm(g, kExcludedNodes, 1u << 8);
  // Node 3 is current, which the expected list shows with 23-pixel icons: 200 − 4 − 23 = 173, then
  // 195 and 217 at y 100 + 8.
  set_wm(g, kCurrent, 3);
  const kit::Result r = g.run("libfield.DrawPlaceMarks", {kH});
  // Every icon draw receives the same cursor `kH + 4`, and the run returns it unchanged, so icon
  // returns are not chained.
  const u32 c = kH + 4;
  // One row: x0 + (sum - 4) - (m - 1) s / 2 at y0 + 8. Two rows of n = 3 then 2:
  // h = (n - 1) s / 2 = 18; the second row at (j - n) 17 + 9 - 4 - 18, y0 + 18 + 6.
  const std::vector<kit::Expected> want = {
      {nid(kNidColour), {kH, 0xFFFFFFFF}, {}},
      {nid(kNidTexture), {kH + 1, sprite(1)}, {}},
      {nid(0x5CBB9E43), {kH + 2, 0, 2, 3}, {}},
      {nid(0x4175E3DB), {kH + 3, 4}, {}},
      {off(kDrawIcon), {c, 6, 6, 28, 18, 18}, {}},
      {off(kDrawIcon), {c, 0, 173, 108, 23, 23}, {}},
      {off(kDrawIcon), {c, 2, 195, 108, 23, 23}, {}},
      {off(kDrawIcon), {c, 5, 217, 108, 23, 23}, {}},
      {nid(0x0A0CC3A4), {}, {2.5f}},
      {off(kDrawIcon), {c, 0, 28, 68, 18, 18}, {}},
      {off(kDrawIcon), {c, 1, 45, 68, 18, 18}, {}},
      {off(kDrawIcon), {c, 2, 62, 68, 18, 18}, {}},
      {off(kDrawIcon), {c, 3, 37, 84, 18, 18}, {}},
      {off(kDrawIcon), {c, 4, 54, 84, 18, 18}, {}},
  };
  EXPECT_EQ(g.calls_differ(want), Lines{});
  EXPECT_EQ(r.v0, c);
}

// Per node the map draws slot 4's arrow; in phase 4 the current node gets slot 6 first; node 13
// adds slot 7's marker. An excluded bit skips a node entirely.
TEST(FieldWorldMapDraw, ArrowsAndTheNode13Marker) {
  struct Row {
    const char* what;
    s32 phase, current;
    u32 excluded;
  };
  const Row rows[] = {
      {"destination chosen on node 5", 4, 5, 1u << 2},
      {"cursor on node 13: its marker animates", 1, 13, 0},
      {"node 13 excluded", 4, 5, 1u << 13},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    std::vector<Drawn> drawn;
    drawing_stand_ins(g, &drawn);
    g.load();
    set_sprites(g);
    guest_write32(kCounterWord, kCounter);
    // Nodes 0–12 sit at (10i, −5i); for example node 5 is at (50, −25).
    for (u32 i = 0; i < 13; ++i) set_node(g, i, 10 * static_cast<s32>(i), -5 * static_cast<s32>(i));
    // The node-13 marker's position at 0x35D20 is node 13's own entry of the position table.
    guest_write32(g.mod(0x35D20), 400);
    guest_write32(g.mod(0x35D24), 30);
    set_wm(g, kPhase, static_cast<u32>(row.phase));
    set_wm(g, kCurrent, static_cast<u32>(row.current));
    set_wm(g, kExcludedNodes, row.excluded);
    const kit::Result r = g.run("libfield.DrawArrows", {kH});
    std::vector<Drawn> want;
    for (u32 i = 0; i < 14; ++i) {
      if ((row.excluded >> i) & 1) continue;
      // The node-13 marker gets the counter as its time only while node 13 is current, and 0
      // otherwise.
      if (i == 13) want.push_back({sprite(7), row.current == 13 ? kCounter : 0, 0x10000, 400.0f, 30.0f});
      const Drawn a = {0, kCounter, 0x10000, i == 13 ? 400.0f : 10.0f * static_cast<float>(i),
                       i == 13 ? 30.0f : -5.0f * static_cast<float>(i)};
      // The phase-4 extra sprite shares the arrow's time, flags and position.
      if (row.phase == 4 && static_cast<s32>(i) == row.current) want.push_back({sprite(6), a.time, a.flags, a.x, a.y});
      want.push_back({sprite(4), a.time, a.flags, a.x, a.y});
    }
    EXPECT_EQ(drawn, want);
    // Each sprite costs a begin/draw/end triple, so the cursor rises by 3 per entry of `want`.
    EXPECT_EQ(r.v0, kH + 3 * static_cast<u32>(want.size()));
  }
}

TEST(FieldWorldMapDraw, CursorTrailBetweenPreviousAndCurrent) {
  FieldGame g;
  std::vector<Drawn> drawn;
  drawing_stand_ins(g, &drawn);
  std::vector<float> points;
  // Reads four floats at `a2`, then writes into `a0` the point from `a1` moved toward `a2` by the
  // fraction in `f12`.
  g.import(0x006C8EE8).answers([&](CpuContext* c) {
    for (u32 i = 0; i < 4; ++i) points.push_back(guest_read_float(c->gpr[R_A2] + 4 * i));
    const float t = c->fpr[12];
    for (u32 i = 0; i < 2; ++i) {
      const float a = guest_read_float(c->gpr[R_A1] + 4 * i), b = guest_read_float(c->gpr[R_A2] + 4 * i);
      guest_write_float(c->gpr[R_A0] + 4 * i, a + (b - a) * t);
    }
  });
  g.load();
  set_sprites(g);
  guest_write32(kCounterWord, kCounter);
  set_node(g, 2, 100, 50);
  set_node(g, 9, 300, 150);
  set_wm(g, kPrevious, 2);
  set_wm(g, kCurrent, 9);
  guest_write_float(wm(g, kTravel), 0.25f);
  const kit::Result r = g.run("libfield.DrawCursorTrail", {kH});
  // The routine's frame starts 192 bytes below the stack pointer. The record is at `s`, the "to"
  // point at `s + 112`, the "from" point at `s + 120` and the result at `s + 128`.
  const u32 s = r.cpu.gpr[R_SP] - 192;
  EXPECT_EQ(g.calls_differ({{nid(kNidFrameWord), {}, {}},
                            {nid(0x006C8EE8), {s + 128, s + 120, s + 112}, {0.25f}},
                            {nid(kNidAnimBegin), {kH}, {}},
                            {nid(kNidAnimDraw), {kH + 1, sprite(5), s}, {}},
                            {nid(kNidAnimEnd), {kH + 2}, {}}}),
            Lines{});
  // Because `a1` is `a2 + 8`, the four floats span the current node then the previous one.
  EXPECT_EQ(points, (std::vector<float>{300.0f, 150.0f, 100.0f, 50.0f}));
  // From (100, 50) toward (300, 150) by 0.25: 100 + 200·0.25 = 150 and 50 + 100·0.25 = 75.
  EXPECT_EQ(drawn, (std::vector<Drawn>{{sprite(5), kCounter, 0x10000, 150.0f, 75.0f}}));
  EXPECT_EQ(r.v0, kH + 3);
}

// Each row gives the phase and selections, plus the entry of the place-picture table the second
// blit must use.
TEST(FieldWorldMapDraw, PlaceInfoByPhase) {
  struct Row {
    const char* what;
    s32 phase, current, chosen, popup_row;
    u32 alt;
    s32 entry;  // -1: nothing drawn
  };
  const Row rows[] = {
      {"input on node 7", 1, 7, -1, 0, 0, 7},
      {"no picture on node 4 outside phases 3 and 4", 1, 4, -1, 0, 0, -1},
      {"no picture on node 13 outside phases 3 and 4", 5, 13, -1, 0, 0, -1},
      {"travelling to node 4", 2, 4, -1, 0, 0, -1},
      {"pop-up open: its row", 3, 4, -1, 2, 0, 16},
      {"destination chosen", 4, 4, 17, 0, 0, 17},
      {"node 0", 1, 0, -1, 0, 0, 0},
      {"node 0 with the alternate art", 1, 0, -1, 0, 1, 19},
      {"node 0 chosen with the alternate art", 4, 0, 0, 0, 1, 19},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    drawing_stand_ins(g, nullptr);
    g.load();
    set_sprites(g);
    // Twenty 8-byte entries at module offset `0x35EE8` hold 1000 + e and 2000 + e, so the chosen
    // entry index shows in the blit's arguments.
    for (u32 e = 0; e < 20; ++e) {
      guest_write32(g.mod(0x35EE8 + 8 * e), 1000 + e);
      guest_write32(g.mod(0x35EE8 + 8 * e + 4), 2000 + e);
    }
    set_wm(g, kPhase, static_cast<u32>(row.phase));
    set_wm(g, kCurrent, static_cast<u32>(row.current));
    set_wm(g, kChosen, static_cast<u32>(row.chosen));
    set_wm(g, kPopupRow, static_cast<u32>(row.popup_row));
    set_wm(g, kAltArt, row.alt);
    const kit::Result r = g.run("libfield.DrawPlaceInfo", {kH});
    if (row.entry < 0) {
      // Drawing nothing leaves both the call log and the cursor untouched.
      EXPECT_TRUE(g.k.calls.empty());
      EXPECT_EQ(r.v0, kH);
      continue;
    }
    const u32 e = static_cast<u32>(row.entry);
    // A fixed frame blit, then the picture: its first two arguments are 3 larger and its last two
    // 7 smaller, with the table entry in between.
    EXPECT_EQ(g.calls_differ({{nid(kNidColour), {kH, 0xFFFFFFFF}, {}},
                              {nid(kNidTexture), {kH + 1, sprite(1)}, {}},
                              {off(kUnscaled), {kH + 2, 368, 179, 403, 249, 109, 90}, {}},
                              {off(kUnscaled), {kH + 3, 371, 182, 1000 + e, 2000 + e, 102, 83}, {}}}),
              Lines{});
    EXPECT_EQ(r.v0, kH + 4);
  }
}

TEST(FieldWorldMapDraw, PlaceIconSourceAndTheNinthArgument) {
  struct Row {
    u32 kind, alt, entry;
  };
  // Kind 4 uses entry 7 when `kAltArt` is set and entry 4 when not; kinds 2 and 0 map to their own
  // entries.
  for (const Row& row : {Row{4, 1, 7}, Row{4, 0, 4}, Row{2, 1, 2}, Row{0, 0, 0}}) {
    // The trace label packs kind and `alt`; for example 41 is kind 4 with alternate art.
    SCOPED_TRACE(row.kind * 10 + row.alt);
    FieldGame g;
    u32 ninth = 0;
    g.at(kQuad).answers([&](CpuContext* c) {
      // The first stack word at the call is the ninth argument; the routine puts its sixth input
      // (19) there.
      ninth = guest_read32(c->gpr[R_SP]);
      c->gpr[R_V0] = c->gpr[R_A0] + 1;
    });
    g.load();
    for (u32 e = 0; e < 8; ++e) {
      guest_write32(g.mod(0x35F88 + 8 * e), 500 + e);
      guest_write32(g.mod(0x35F88 + 8 * e + 4), 600 + e);
    }
    set_wm(g, kAltArt, row.alt);
    const kit::Result r = g.run("libfield.DrawPlaceIcon", {kH, row.kind, 33, 44, 18, 19});
    EXPECT_EQ(g.calls_differ({{off(kQuad), {kH, 33, 44, 500 + row.entry, 600 + row.entry, 23, 23, 18}, {}}}), Lines{});
    EXPECT_EQ(ninth, 19u);
    // The call's stack pointer is 16 bytes below the caller's, the space that holds that stack
    // argument.
    EXPECT_EQ(g.k.calls[0].sp, r.cpu.gpr[R_SP] - 16);
    EXPECT_EQ(r.v0, kH + 1);
  }
}

TEST(FieldWorldMapDraw, PopupRowReadsItsTwoFixedAddressesAtEitherBase) {
  constexpr u32 kNidJapanese = 0x31454993, kNidText = 0xE58C0FDC;
  for (u32 base : kit::kBases)
    for (u32 japanese : {0u, 1u}) {
      SCOPED_TRACE(base);
      SCOPED_TRACE(japanese);
      FieldGame g(base);
      drawing_stand_ins(g, nullptr);
      g.import(kNidJapanese).returns(japanese);
      g.at(0x17080).returns(17);
      g.at(0x8150).returns(0x8888);
      g.import(kNidText).returns(0x08D01234);
      for (u32 n : {0xC792FA38u, 0xB8AD96EAu, 0x942B03D0u, 0xC9D9E989u, 0x60B55A50u, 0xB89D38DCu}) g.import(n);
      g.import(0xA4AFF8E6).returns(0x08B00000);
      g.load();
      set_sprites(g);
      // The non-Japanese indent comes from this signed byte, −3 here; the Japanese indent is a
      // fixed 4.
      guest_write8(g.mod(0x35CB0 + 2), static_cast<u8>(-3));
      guest_write16(0x09993D64, 100);
      guest_write16(0x09993D50, static_cast<u16>(-7));
      if (base != kit::kFieldBase) {  // the record's own fields at this base are not read
        guest_write16(wm(g, 0x1A4), 999);
        guest_write16(wm(g, 0x190), 999);
      }
      // `0x8A` sets bits 1, 3 and 7, and only kinds 1 and 3 become icons, at x 93 and 93 + 23.
      set_wm(g, kSubMarks + 8, 0x8A);  // kinds 1 and 3 (bit 7 is not a kind)
      // The disabled mask marks row 2, the same row passed to the call below.
      set_wm(g, kDisabledRows, 1u << 2);
      const kit::Result r = g.run("libfield.DrawPopupRow", {kH, 2, 40, 60});
      // Unsigned wraparound keeps `40 + indent` correct for a negative indent: 40 − 3 = 37.
      const u32 indent = japanese ? 4 : static_cast<u32>(-3);
      const u32 y = japanese ? 65 : 61;
      // Icons start after the colour and texture calls on the cursor returned by `0xA4AFF8E6`.
      const u32 c = 0x08B00000 + 2;
      const std::vector<kit::Expected> want = {
          {nid(kNidJapanese), {}, {}},
          {off(0x17080), {4, 2}, {}},
          {nid(kNidJapanese), {}, {}},
          {nid(0xC792FA38), {japanese ? 0u : 1u}, {}},
          {nid(0xB8AD96EA), {kH}, {}},
          {nid(0x942B03D0), {15, 15}, {}},
          {nid(0xC9D9E989), {1}, {}},
          {nid(0x60B55A50), {0xFF808080}, {}},
          {off(0x8150), {8}, {}},
          {nid(kNidText), {0x8888, 17}, {}},
          {nid(kNidJapanese), {}, {}},
          {nid(0xB89D38DC), {(40 + indent) << 6, y << 6, (480 - 40 - indent) << 6, 0x08D01234}, {}},
          {nid(0xA4AFF8E6), {}, {}},
          {nid(kNidColour), {0x08B00000, 0xFFFFFFFF}, {}},
          {nid(kNidTexture), {0x08B00001, sprite(1)}, {}},
          {off(kDrawIcon), {c, 1, 93, 60, 23, 23}, {}},
          {off(kDrawIcon), {c + 1, 3, 93 + 23, 60, 23, 23}, {}},
      };
      EXPECT_EQ(g.calls_differ(want), Lines{});
      // Unlike the place marks, these icon draws chain: the second gets `c + 1`, and the run
      // returns `c + 2`.
      EXPECT_EQ(r.v0, c + 2);
    }
}

// Layer 3 gets four fixed steps, an optional fade, the place info and two stack-word imports.
// Layer 4 gets an optional fade and the phase-8 prompt. `kFadeLayer` picks which layer fades and
// the phase decides whether it does.
TEST(FieldWorldMapDraw, WholeMapLayersAndFadesByPhase) {
  constexpr u32 kPlaceInfo = 0x17990, kPrompt = 0x28B60;
  const u32 steps[] = {0x17788, 0x17ABC, 0x17E5C, 0x1800C};
  for (u32 layer : {3u, 4u})
    for (u32 phase = 0; phase <= 10; ++phase) {
      SCOPED_TRACE(layer);
      SCOPED_TRACE(phase);
      FieldGame g;
      for (u32 o : steps) g.at(o).draws(1);
      g.at(kPlaceInfo).draws(1);
      g.at(kFadeQuad).draws(1);
      g.at(kPrompt).draws(1);
      // The cursor import returns its layer shifted left by 24, so each layer's chain starts from
      // a distinct value such as `3 << 24`.
      g.import(kNidCursor).answers([](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A0] << 24; });
      for (u32 n : {kNidLayerDone, 0x14BFFB01u, 0xEF9B5D06u, 0xC5BDA06Eu}) g.import(n);
      g.load();
      set_wm(g, kReady, 1);
      set_wm(g, kPhase, phase);
      set_wm(g, kFadeLayer, layer);
      set_wm(g, kFadeNow, 0x80FFFFFF);
      const kit::Result r = g.run("libfield.DrawWorldMap");
      // Both stack-word imports receive the same word 16 bytes below the stack pointer.
      const u32 word = r.cpu.gpr[R_SP] - 16, l3 = 3u << 24, l4 = 4u << 24;
      std::vector<kit::Expected> want = {{nid(kNidCursor), {3}, {}}};
      for (u32 i = 0; i < 4; ++i) want.push_back({off(steps[i]), {l3 + i}, {}});
      u32 c = l3 + 4;
      // The fade uses the current fade colour `0x80FFFFFF` from `kFadeNow`.
      if (layer == 3 && phase >= 1 && phase <= 4) want.push_back({off(kFadeQuad), {c++, 0, 0x80FFFFFF}, {}});
      want.push_back({off(kPlaceInfo), {c++}, {}});
      want.push_back({nid(0x14BFFB01), {word, g.base + 0x7CF618}, {}});
      if (phase == 3) want.push_back({nid(0xEF9B5D06), {word, g.base + 0x7CF6F8}, {}});
      want.push_back({nid(kNidLayerDone), {c}, {}});
      want.push_back({nid(kNidCursor), {4}, {}});
      u32 h = l4;
      if (layer == 4 && (phase == 1 || phase == 2 || (phase >= 5 && phase <= 9)))
        want.push_back({off(kFadeQuad), {h++, 0, 0x80FFFFFF}, {}});
      if (phase == 8) want.push_back({off(kPrompt), {h++}, {}});
      want.push_back({nid(kNidLayerDone), {h}, {}});
      // Phase 6 adds one trailing import after layer 4 is done.
      if (phase == 6) want.push_back({nid(0xC5BDA06E), {}, {}});
      EXPECT_EQ(g.calls_differ(want), Lines{});
    }
  // With `kReady` left unset, the routine makes no calls at all, even in phase 1.
  FieldGame g;
  g.load();
  set_wm(g, kPhase, 1);
  g.run("libfield.DrawWorldMap");
  EXPECT_TRUE(g.k.calls.empty());
}

}  // namespace
