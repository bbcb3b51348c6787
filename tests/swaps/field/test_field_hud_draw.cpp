// The HUD's drawing against the fake game: the primitives' examples (digit
// strings, glyph cells, weekday cells, clock hand angles, the rotated sprite's
// vertices with real vector maths), the panels (calendar per language and
// blink target, day suffixes, counters and their text placement at NaN and
// out-of-range positions, badges), the whole HUD's calls, and a chain run of
// every drawing replacement with the kit's "sprintf" and "strlen" at both bases.
#include <cmath>

#include "field_game.h"
#include "swaps/field/field_hud.h"

namespace {

using namespace fieldtest;

// Import NIDs that the tests register on the game and match recorded calls against; each name
// follows how its call is used below.
constexpr u32 kNidColour = 0xCABEA834, kNidSheet = 0x9EA6989A, kNidSize = 0x8EA6B1E7, kNidSprite = 0xFDD168CA;
constexpr u32 kNidBlend = 0xE6E4401F, kNidMode = 0xF17C5C28, kNidLanguage = 0x31454993, kNidHudMode = 0x1F190478;
constexpr u32 kNidTextOpen = 0xB8AD96EA, kNidTextAt = 0xB89D38DC, kNidTextClose = 0xA4AFF8E6, kNidTextBox = 0x2A36F037;
constexpr u32 kNidMessage = 0xE58C0FDC;
constexpr u32 kNidVector = 0x295BF133, kNidIdentity = 0x29D1B9D5, kNidRotateZ = 0x73918516, kNidTransform = 0x89EE81BB;
constexpr u32 kNidReserve = 0xDCFC7586, kNidPrimitive = 0x97DD82F2;
// The stack pointer a run starts with. Frames are checked relative to it, such as kEntrySp - 16
// for a 16-byte frame, and an inactive DrawHud must leave SP back at this value.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;
constexpr u32 kValues = 0x08C00000;  // the s32 values FieldArguments points at
// One s32 every four bytes from kValues. point_arguments uses the same offsets, so field 0x14
// points at the box number at +20 and field 0x20 at the badge number at +32.
constexpr u32 kMonth = kValues, kDay = kValues + 4, kWeekday = kValues + 8, kHour = kValues + 12, kMinute = kValues + 16;
constexpr u32 kBoxNumber = kValues + 20, kBadgeNumber = kValues + 32;
// The call names the kit reports for its own sprintf and strlen imports, used as expected call
// targets.
const std::string kSprintf = "import sprintf (nid 7661e728)", kStrlen = "import strlen (nid 52df196c)";

// hud gives the guest address of a FieldHud field; set and setf write a word or a float there.
u32 hud(const FieldGame& g, u32 field) { return g.rec<FieldHud>(field); }
void set(const FieldGame& g, u32 field, u32 v) { guest_write32(hud(g, field), v); }
void setf(const FieldGame& g, u32 field, float v) { guest_write_float(hud(g, field), v); }
// A slide is three words: the state word, then the x and y floats at +4 and +8. Every test here
// passes state 2, and the panels add their offsets to x and y.
void slide(const FieldGame& g, u32 field, u32 state, float x, float y) {
  set(g, field, state);
  setf(g, field + 4, x);
  setf(g, field + 8, y);
}
// Points each FieldArguments pointer field at kValues plus the same offset, so field 0x00 reads
// kMonth, 0x10 kMinute and 0x20 kBadgeNumber. Without this call the pointers stay zero, which the
// null-pointer test relies on.
void point_arguments(const FieldGame& g) {
  const u32 fields[] = {0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x20};
  for (u32 f : fields) guest_write32(g.rec<FieldArguments>(f), kValues + f);
}
// Raw copies of the vectors into guest memory, two or four bytes per element.
void put_s16s(u32 addr, std::vector<int16_t> v) { guest_write(addr, v.data(), 2 * v.size()); }
void put_s32s(u32 addr, std::vector<s32> v) { guest_write(addr, v.data(), 4 * v.size()); }

// The module image's HUD tables, each value telling where it came from.
void hud_image(const FieldGame& g) {
  // Eight 8-byte signed records from 0x35A54, one per language. Byte 0 is the box's x offset (the
  // language), byte 1 its y offset -2 and byte 2 its u (0x40 + language); bytes 6 and 7 are the
  // number's offsets 5 and 6. The later tables overwrite the records of languages 6 and 7, so the
  // weekday box test reads language 7's record as the word 2 written at 0x35A8C.
  for (u32 lang = 0; lang < 8; ++lang) {
    const int8_t box[] = {static_cast<int8_t>(lang), -2, static_cast<int8_t>(0x40 + lang), 0x50, 24, 16, 5, 6};
    guest_write(g.mod(0x35A54 + 8 * lang), box, 8);
  }
  // The box number's glyph record: u 300, v 310, then a cell width of 10. Box digit d is therefore
  // cut at u 300 + 10 × d, as the chain test checks for "12".
  put_s16s(g.mod(0x35A84), {300, 310, 10, 12});
  put_s32s(g.mod(0x35A8C), {2});
  // Three badge records, each four halfwords and a word. The two icons' u values are 401 and 411,
  // and the number's glyphs start at u 421 with a step of 8.
  put_s16s(g.mod(0x35AB0), {401, 402, 20, 21});
  put_s32s(g.mod(0x35AB8), {0});
  put_s16s(g.mod(0x35ABC), {411, 412, 22, 23});
  put_s32s(g.mod(0x35AC4), {1});
  put_s16s(g.mod(0x35AC8), {421, 422, 8, 9});
  put_s32s(g.mod(0x35AD0), {2});
  // Three (x, y) offsets added to the badge slide. With the slide at (10, 20), the icons land at
  // (11, 22) and (40, 22) and the number at (70, 24).
  put_s32s(g.mod(0x35AD4), {1, 2, 30, 2, 60, 4});
  put_s16s(g.mod(0x35AEC), {501, 502, 16, 17});
  put_s32s(g.mod(0x35AF4), {1});
  put_s16s(g.mod(0x35AF8), {511, 512, 6, 7});
  put_s32s(g.mod(0x35B00), {2});
  // With the badge slide at (0.5, 0.25), the counters trace expects the emblem at (-4, 1), the bar
  // at (40, 30) and the name box at (10, 20) in 1/64 units.
  put_s32s(g.mod(0x35B04), {-5, 1, 40, 30, 10, 20});                   // emblem, bar, name
  // For each counter, the digits' (x, y) and then the label's (x, y). Counter 1's units digit
  // starts at 100 + 24, and its label sits at (60, 25).
  put_s32s(g.mod(0x35B1C), {100, 5, 60, 5, 100, 25, 60, 25, 100, 45, 60, 45});  // three rows
  // Day-suffix records from 0x35B40 in steps of 12, one for each of days 1 to 3, each with u 600 +
  // day, v 1 and an 8 × 8 cell. Record 4 at 0x35B70 (u 699) is the suffix every other day gets.
  for (u32 d = 1; d <= 3; ++d) put_s16s(g.mod(0x35B40 + 12 * d), {static_cast<int16_t>(600 + d), 1, 8, 8});
  put_s16s(g.mod(0x35B70), {699, 1, 8, 8});
  // Month records share the 12-byte step, so 0x35B40 + 12 × 7 is 0x35B94. Month 0's record at
  // 0x35B40 falls inside the counter rows above.
  put_s16s(g.mod(0x35B94), {707, 2, 28, 12});  // July
  put_s32s(g.mod(0x35BB8), {1, 2, 3, 4, 5, 6});
  // The module's "%d" and "%02d" formats: the day and the hour print with the first, and the
  // minute with the second ("05").
  kit::put_string(g.mod(0x39A74), "%d");
  kit::put_string(g.mod(0x39A78), "%02d");
}

// --- primitives ---

TEST(FieldHudDraw, NumberStringsDrawRightToLeftWithTheirCells) {
  struct Row {
    const char* text;
    float scale;
    std::vector<std::pair<u32, s32>> glyphs;  // x, cell index
  };
  // Glyphs step by width x scale + spacing: 16 - 4 = 12, at scale 1.5 24 - 4 = 20.
  const Row rows[] = {{"12", 1.0f, {{100, 2}, {88, 1}}},
                      {"-7", 1.0f, {{100, 7}, {88, -3}}},
                      {"", 1.0f, {}},
                      {"305", 1.5f, {{100, 5}, {80, 0}, {60, 3}}}};
  // Each row runs in its own game, so the glyph answer and the recorded calls start empty.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    FieldGame g;
    g.k.import_strlen(g.m);
    std::vector<s32> cells;
    // The glyph entry answers by recording the cell word at SP and returning a0 + 1. Each glyph
    // therefore moves the list on by one, and h tracks it.
    g.at(0x12118).answers([&](CpuContext* c) {
      cells.push_back(guest_read_s32(c->gpr[R_SP]));
      c->gpr[R_V0] = c->gpr[R_A0] + 1;
    });
    g.load();
    const u32 s = g.k.heap(16);
    kit::put_string(s, row.text);
    kit::RunSetup setup;
    // The list and the string, x 100, y 50, then 9, 40, 60, 16, 20 and the spacing -4; the scale
    // goes in the first float register.
    setup.args = {0x3000, s, 100, 50, 9, 40, 60, 16, 20, static_cast<u32>(-4)};
    setup.fargs = {row.scale};
    const kit::Result r = g.k.run(field_native("libfield.DrawNumberString"), g.m, setup);
    // strlen on the string comes first. An empty string stops there and returns the list 0x3000
    // unchanged.
    std::vector<kit::Expected> want = {{kStrlen, {s}, {}}};
    u32 h = 0x3000;
    std::vector<s32> want_cells;
    // The cell is the character minus '0', so '-' gives -3. Drawing starts from the rightmost
    // character at x 100, and x falls by 12 per glyph (20 at scale 1.5).
    for (const auto& [x, cell] : row.glyphs) {
      // Every glyph call gets the same y, 9, 40, 60, 16, 20 and scale; only the list and x change.
      want.push_back({off(0x12118), {h++, x, 50, 9, 40, 60, 16, 20}, {row.scale}});
      want_cells.push_back(cell);
    }
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(cells, want_cells);
    // Calls after strlen see SP 16 below entry, the function's frame, whose base word carries each
    // glyph's cell.
    for (size_t i = 1; i < g.k.calls.size(); ++i) EXPECT_EQ(g.k.calls[i].sp, kEntrySp - 16);
    EXPECT_EQ(r.v0, h);
  }
}

TEST(FieldHudDraw, GlyphCutsTheCellNamedOnTheStack) {
  FieldGame g;
  g.import(kNidSize).draws(1);
  g.import(kNidSprite).draws(1);
  g.load();
  kit::RunSetup setup;
  // The list, x 10, y 20, 7, u 40, v 60, width 16, height 20 and the cell 3.
  setup.args = {0x3000, 10, 20, 7, 40, 60, 16, 20, 3};
  setup.fargs = {1.5f};
  const kit::Result r = g.k.run(field_native("libfield.DrawGlyph"), g.m, setup);
  // The size is scaled by 1.5, so 16 and 20 become 24 and 30. The sprite's u steps by the unscaled
  // width, 40 + 3 × 16 = 88, and v 60 is kept. Each import moves the list on by one, so the result
  // is 0x3002.
  EXPECT_EQ(g.calls_differ({{nid(kNidSize), {0x3000, 16, 20, 24, 30}, {}}, {nid(kNidSprite), {0x3001, 10, 20, 7, 88, 60}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x3002u);
}

TEST(FieldHudDraw, WeekdayCellsComparedUnsigned) {
  struct Row {
    u32 index, u, v, cell;
  };
  // Indices 0 to 3 take v 0 and the index as the cell; 4 to 6 take v 16 and the index minus 4. Any
  // other index keeps the passed u and v (0x77 from the last argument, 0x66 from the one before)
  // with the index itself as the cell. 0xFFFFFFFF lands in that last group, so the comparison is
  // unsigned.
  const Row rows[] = {{0, 0, 0, 0},   {3, 0, 0, 3},     {4, 0, 16, 0},    {5, 0, 16, 1},
                      {6, 0, 16, 2},  {7, 0x77, 0x66, 7}, {0xFFFFFFFF, 0x77, 0x66, 0xFFFFFFFF}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    FieldGame g;
    u32 cell = 0;
    g.at(0x12118).answers([&](CpuContext* c) {
      cell = guest_read32(c->gpr[R_SP]);
      c->gpr[R_V0] = 0x3100;
    });
    g.load();
    const kit::Result r = g.run("libfield.DrawWeekdaySprite", {0x3000, row.index, 30, 40, 9, 0x66, 0x77});
    // The glyph is always asked for a 64 × 16 cell at scale 1.0, after the list, x 30, y 40 and 9.
    EXPECT_EQ(g.calls_differ({{off(0x12118), {0x3000, 30, 40, 9, row.u, row.v, 64, 16}, {1.0f}}}), Lines{});
    EXPECT_EQ(cell, row.cell);
    EXPECT_EQ(r.v0, 0x3100u);
  }
  // Through the glyph replacement: weekday 5 is the sheet's cell at u 64, v 16.
  FieldGame g;
  // Registering the glyph entry and chaining it runs its replacement. The size and sprite imports
  // then show the real cut: cell 1 of the v 16 row, at u 64.
  g.at(0x12118);
  g.import(kNidSize).draws(1);
  g.import(kNidSprite).draws(1);
  g.k.chain(g.m, {0x12118});
  g.run("libfield.DrawWeekdaySprite", {0x3000, 5, 30, 40, 9});
  EXPECT_EQ(g.calls_differ({{nid(kNidSize), {0x3000, 64, 16, 64, 16}, {}}, {nid(kNidSprite), {0x3001, 30, 40, 9, 64, 16}, {}}}),
            Lines{});
}

TEST(FieldHudDraw, ClockHandAnglesInSinglePrecision) {
  struct Row {
    s32 hour, minute;
    u32 minute_bits, hour_bits;  // worked out apart from the code
  };
  const Row rows[] = {{3, 0, 0x00000000, 0x3fc90fdb},   // 0 and pi/2
                      {6, 30, 0x40490fdb, 0x4059d12e}};  // pi and 195 degrees
  for (const Row& row : rows) {
    FieldGame g;
    // Each hand draws four list entries, so two hands leave the list at 0x3008.
    g.at(0x12478).draws(4);
    g.load();
    // The list, 97, 1, 0, then the hour and the minute.
    const kit::Result r = g.run("libfield.DrawClockHands", {0x3000, 97, 1, 0, static_cast<u32>(row.hour),
                                                            static_cast<u32>(row.minute)});
    ASSERT_EQ(g.k.calls.size(), 2u);
    // The first call is the minute hand (sprite u 248) and the second the hour hand (u 252), both
    // 3 × 39 at v 32.
    EXPECT_EQ(g.calls_differ({{off(0x12478), {0x3000, 97, 1, 0, 248, 32, 3, 39}, {}},
                              {off(0x12478), {0x3004, 97, 1, 0, 252, 32, 3, 39}, {}}}),
              Lines{});
    // Angles are compared bit for bit. The minute hand turns 6 degrees a minute, and the hour hand
    // turns 30 degrees an hour plus the minutes' share, so 6:30 puts the minute hand at 180
    // degrees and the hour hand at 6.5 × 30 = 195.
    EXPECT_EQ(kit::float_bits(g.k.calls[0].f[0]), row.minute_bits) << row.hour;
    EXPECT_EQ(kit::float_bits(g.k.calls[1].f[0]), row.hour_bits) << row.hour;
    EXPECT_EQ(r.v0, 0x3008u);
  }
}

// Vector NIDs with real maths: vectors of three floats, matrices of three rows of four.
void vector_maths(FieldGame& g, u32 block_addr) {
  // The vector import stores the three float arguments f12 to f14 at a0.
  g.import(kNidVector).answers([](CpuContext* c) {
    for (u32 i = 0; i < 3; ++i) guest_write_float(c->gpr[R_A0] + 4 * i, c->fpr[12 + i]);
  });
  // Identity fills all twelve floats of a 3 × 4 matrix, with the fourth column zero.
  g.import(kNidIdentity).answers([](CpuContext* c) {
    for (u32 r = 0; r < 3; ++r)
      for (u32 k = 0; k < 4; ++k) guest_write_float(c->gpr[R_A0] + 16 * r + 4 * k, r == k ? 1.0f : 0.0f);
  });
  // The z rotation premultiplies the 3 × 3 part of the matrix at a1 and stores the result at a0,
  // leaving the fourth column as it was. The whole input is read before any write, so a0 may equal
  // a1; the rotated sprite passes the same matrix twice.
  g.import(kNidRotateZ).answers([](CpuContext* c) {
    const float a = c->fpr[12], cs = cosf(a), sn = sinf(a);
    const float rot[3][3] = {{cs, -sn, 0}, {sn, cs, 0}, {0, 0, 1}};
    float in[3][3], out[3][3];
    for (u32 r = 0; r < 3; ++r)
      for (u32 k = 0; k < 3; ++k) in[r][k] = guest_read_float(c->gpr[R_A1] + 16 * r + 4 * k);
    for (u32 r = 0; r < 3; ++r)
      for (u32 k = 0; k < 3; ++k) out[r][k] = rot[r][0] * in[0][k] + rot[r][1] * in[1][k] + rot[r][2] * in[2][k];
    for (u32 r = 0; r < 3; ++r)
      for (u32 k = 0; k < 3; ++k) guest_write_float(c->gpr[R_A0] + 16 * r + 4 * k, out[r][k]);
  });
  // Transform stores the matrix times the vector at a0. The vector is read first, so a0 and a2 may
  // be the same slot, and each corner is turned in place.
  g.import(kNidTransform).answers([](CpuContext* c) {
    float v[3], out[3];
    for (u32 i = 0; i < 3; ++i) v[i] = guest_read_float(c->gpr[R_A2] + 4 * i);
    for (u32 r = 0; r < 3; ++r) {
      out[r] = 0;
      for (u32 k = 0; k < 3; ++k) out[r] += guest_read_float(c->gpr[R_A1] + 16 * r + 4 * k) * v[k];
    }
    for (u32 i = 0; i < 3; ++i) guest_write_float(c->gpr[R_A0] + 4 * i, out[i]);
  });
  // Reserve adds a1 to the word at a0 and returns block_addr as the reserved memory. The rotated
  // sprite passes its frame word holding the list, so reserving 64 bytes moves the list from
  // 0x3000 to 0x3040.
  g.import(kNidReserve).answers([block_addr](CpuContext* c) {
    guest_write32(c->gpr[R_A0], guest_read32(c->gpr[R_A0]) + c->gpr[R_A1]);
    c->gpr[R_V0] = block_addr;
  });
  // These four imports are only registered; calls to them are recorded and do nothing else.
  for (u32 n : {0x4F22C9AAu, 0xF2BD0694u, 0x9EFDC9B9u, 0xF8CDBCABu}) g.import(n);
  for (u32 n : {kNidBlend, kNidMode, kNidPrimitive}) g.import(n).draws(1);
}

// One 16-byte vertex as the rotated sprite writes it: texture u and v, the colour, x, y and z,
// then a halfword the code must leave alone. Natural alignment puts these fields into exactly 16
// bytes.
struct Vertex {
  u16 u, v;
  u32 colour;
  int16_t x, y, z;
  u16 untouched;
};

TEST(FieldHudDraw, RotatedSpriteVerticesWorkedOutByHand) {
  // A 4 x 39 sprite at (100, 50), turned about its centre (2, 19.5); corners in the order 3, 1, 2, 0.
  struct Row {
    float angle;
    Vertex v[4];
  };
  // At angle 0 the corners come out unturned: corner 3 is (100 + 4, 50 + 39), with texture (248 +
  // 4, 32 + 39).
  const Row rows[] = {
      {0.0f,
       {{252, 71, 0xFFFFFFFF, 104, 89, 7, 0xA5A5}, {252, 32, 0xFFFFFFFF, 104, 50, 7, 0xA5A5},
        {248, 71, 0xFFFFFFFF, 100, 89, 7, 0xA5A5}, {248, 32, 0xFFFFFFFF, 100, 50, 7, 0xA5A5}}},
      // (x, y) - centre turns into (-y, x): corner 3 (2, 19.5) -> (-19.5, 2) -> (82.5, 71.5).
      {1.5707964f,
       {{252, 71, 0xFFFFFFFF, 82, 71, 7, 0xA5A5}, {252, 32, 0xFFFFFFFF, 121, 71, 7, 0xA5A5},
        {248, 71, 0xFFFFFFFF, 82, 67, 7, 0xA5A5}, {248, 32, 0xFFFFFFFF, 121, 67, 7, 0xA5A5}}},
  };
  // At a quarter turn, corner 0 is (0, 0); minus the centre that is (-2, -19.5), which turns to
  // (19.5, -2) and lands at (121.5, 67.5), stored as (121, 67).
  for (const Row& row : rows) {
    SCOPED_TRACE(row.angle);
    FieldGame g;
    const u32 block = 0x08D00000;
    vector_maths(g, block);
    g.load();
    // The block is filled with 0xA5 first, so the last halfword of each vertex shows it was never
    // written.
    for (u32 i = 0; i < 64; ++i) guest_write8(block + i, 0xA5);
    kit::RunSetup setup;
    // The list, x 100, y 50, z 7, u 248, v 32, width 4 and height 39; the angle is the float
    // argument.
    setup.args = {0x3000, 100, 50, 7, 248, 32, 4, 39};
    setup.fargs = {row.angle};
    const kit::Result r = g.k.run(field_native("libfield.DrawRotatedSprite"), g.m, setup);
    for (u32 i = 0; i < 4; ++i) {
      Vertex got;
      memcpy(&got, guest_ptr(block + 16 * i), 16);
      EXPECT_EQ(got.u, row.v[i].u) << i;
      EXPECT_EQ(got.v, row.v[i].v) << i;
      EXPECT_EQ(got.colour, row.v[i].colour) << i;
      EXPECT_EQ(got.x, row.v[i].x) << i;
      EXPECT_EQ(got.y, row.v[i].y) << i;
      EXPECT_EQ(got.z, row.v[i].z) << i;
      EXPECT_EQ(got.untouched, row.v[i].untouched) << i;
    }
    // The function's frame is 160 bytes: the list word at its base, the 3 × 4 matrix at +16, and
    // four 12-byte corner vectors from +64.
    const u32 sp = kEntrySp - 160, matrix = sp + 16;
    auto slot = [&](u32 k) { return sp + 64 + 12 * k; };
    std::vector<kit::Expected> want;
    const float corners[4][2] = {{0, 0}, {4, 0}, {0, 39}, {4, 39}};
    // The order is checked: the four corner vectors are built, the identity is rotated in place,
    // and each corner is turned in place before the vertex block is reserved.
    for (u32 k = 0; k < 4; ++k) want.push_back({nid(kNidVector), {slot(k)}, {corners[k][0], corners[k][1], 0.0f}});
    want.push_back({nid(kNidIdentity), {matrix}, {}});
    want.push_back({nid(kNidRotateZ), {matrix, matrix}, {row.angle}});
    for (u32 k = 0; k < 4; ++k) want.push_back({nid(kNidTransform), {slot(k), matrix, slot(k)}, {}});
    // 64 bytes hold four 16-byte vertices; afterwards the list word at sp reads 0x3040.
    want.push_back({nid(kNidReserve), {sp, 64}, {}});
    want.push_back({nid(0x4F22C9AA), {2}, {}});
    want.push_back({nid(0xF2BD0694), {}, {}});
    want.push_back({nid(0x9EFDC9B9), {}, {}});
    want.push_back({nid(kNidBlend), {0x3040, 1, 1}, {}});
    want.push_back({nid(kNidMode), {0x3041, 1, 1}, {}});
    // The primitive draws the four vertices from the reserved block. Blend and mode are set to 1,
    // 1 before it and back to 0, 0 after.
    want.push_back({nid(kNidPrimitive), {0x3042, 4, 0x80011E, 4, 0, block}, {}});
    want.push_back({nid(0xF8CDBCAB), {}, {}});
    want.push_back({nid(kNidBlend), {0x3043, 0, 0}, {}});
    want.push_back({nid(kNidMode), {0x3044, 0, 0}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    for (const kit::Call& c : g.k.calls) EXPECT_EQ(c.sp, sp);
    // The five list-moving calls after the reservation leave the list at 0x3045.
    EXPECT_EQ(r.v0, 0x3045u);
  }
}

// --- counters and their text placement ---

// Stand-ins of every drawing NID: each moves the list on by 1; texts placed are recorded.
struct Texts {
  std::vector<std::string> at;  // the one-character texts, in order
};
// The first group of imports moves the list on by one per call, and the second only records. Text
// placement records the first halfword of its text at a3 as a one-character string, so a digit or
// a label shows as "7" or "L".
void drawing_stand_ins(FieldGame& g, Texts* texts = nullptr) {
  for (u32 n : {kNidColour, kNidSheet, kNidSize, kNidSprite, kNidBlend, kNidMode, kNidTextClose}) g.import(n).draws(1);
  for (u32 n : {kNidTextOpen, kNidTextBox, 0x942B03D0u, 0xC9D9E989u, 0x60B55A50u, kNidMessage}) g.import(n);
  g.import(kNidTextAt).answers([texts](CpuContext* c) {
    if (texts) texts->at.push_back(std::string(1, static_cast<char>(guest_read16(c->gpr[R_A3]))));
  });
  g.import(kNidHudMode);
  g.k.import_sprintf(g.m);
  g.k.import_strlen(g.m);
}

TEST(FieldHudDraw, CountersDrawThreeDigitsEachAndSkipNegativeOnes) {
  struct Row {
    s32 counters[3];
    u32 mode;
    std::vector<std::string> digits;
    u32 icons;
  };
  // Each counter draws as three digits, units first. Values above 999 show as 999, and -1 is
  // skipped. In mode 1 each counter shown adds one sprite at 0x9218; in mode 0 none does, but each
  // counter shown is followed by its label text.
  const Row rows[] = {
      {{7, -1, 0}, 1, {"7", "0", "0", "0", "0", "0"}, 2},
      {{1234, -1, -1}, 1, {"9", "9", "9"}, 1},
      {{-1, -1, -1}, 1, {}, 0},
      {{7, -1, 0}, 0, {"7", "0", "0", "0", "0", "0", "L", "L"}, 0},
  };
  for (const Row& row : rows) {
    // The trace key is distinct for each row: 71, 12341, -9 and 70.
    SCOPED_TRACE(row.counters[0] * 10 + row.mode);
    FieldGame g;
    Texts texts;
    drawing_stand_ins(g, &texts);
    g.import(kNidHudMode).returns(row.mode);
    // The message import returns the address where 'L' is written, so each label records "L".
    g.import(kNidMessage).returns(0x08C01000);
    // The result of 0x8150 is passed on to the message import as its first argument, as the trace
    // test checks.
    g.at(0x8150).returns(0x5151);
    g.at(0x9218).draws(1);
    g.load();
    hud_image(g);
    guest_write16(0x08C01000, 'L');
    slide(g, Hud::badge_slide, 2, 0.0f, 0.0f);
    for (u32 j = 0; j < 3; ++j) set(g, Hud::counters + 4 * j, static_cast<u32>(row.counters[j]));
    g.run("libfield.DrawCounters", {0x3000});
    EXPECT_EQ(texts.at, row.digits);
    u32 icons = 0;
    for (const kit::Call& c : g.k.calls) icons += c.target() == off(0x9218) ? 1 : 0;
    EXPECT_EQ(icons, row.icons);
  }
}

TEST(FieldHudDraw, CounterTextPlacementAtNaNOverflowAndUnderflow) {
  struct Row {
    const char* what;
    float x, y;
    u32 a0, a1, a2;  // of the first digit (the units, at +24 and +15 in wide mode)
  };
  // Plain: x = 100 + 1 + 24 + 15 = 140, so a2 is (480 - 140) << 6. Negative: 100 - 200 + 39 = -61,
  // and 5 - 10 = -5.
  const Row rows[] = {
      {"plain", 1.0f, 2.0f, (100 + 1 + 24 + 15) << 6, (5 + 2) << 6, (480 - 140) << 6},
      {"NaN", NAN, NAN, 0xFFFFFFC0, 0xFFFFFFC0, 0x7840},
      {"overflow", 3e9f, 3e9f, 0xFFFFFFC0, 0xFFFFFFC0, 0x7840},
      {"underflow", -3e9f, -3e9f, 0, 0, 0x7800},
      {"negative", -200.0f, -10.0f, static_cast<u32>(-61 * 64), static_cast<u32>(-5 * 64), (480 + 61) << 6},
  };
  // The NaN and overflow rows match an x that saturates to 0x7FFFFFFF before the shift: 0x7FFFFFFF
  // << 6 keeps 0xFFFFFFC0, and (480 - 0x7FFFFFFF) << 6 keeps 0x7840. Underflow's 0x80000000 shifts
  // to 0, and 480 - 0x80000000 shifts to 0x7800.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    drawing_stand_ins(g);
    g.import(kNidHudMode).returns(1);
    g.at(0x9218).draws(1);
    g.load();
    hud_image(g);
    slide(g, Hud::badge_slide, 2, row.x, row.y);
    set(g, Hud::counters, 5);
    set(g, Hud::counters + 4, static_cast<u32>(-1));
    set(g, Hud::counters + 8, static_cast<u32>(-1));
    // Counter 0 holding 5 is the only counter drawn, so the first text placed is its units digit.
    g.run("libfield.DrawCounters", {0x3000});
    const kit::Call* first = nullptr;
    // Only the first TextAt call is kept; the later ones are the tens and the hundreds.
    for (const kit::Call& c : g.k.calls)
      if (!first && c.target() == nid(kNidTextAt)) first = &c;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->a[0], row.a0);
    EXPECT_EQ(first->a[1], row.a1);
    EXPECT_EQ(first->a[2], row.a2);
  }
}

TEST(FieldHudDraw, CountersTraceWithNameTextEmblemAndBar) {
  FieldGame g;
  drawing_stand_ins(g);
  g.import(kNidHudMode).returns(0);
  g.import(kNidMessage).returns(0x08C01000);
  g.at(0x8150).returns(0x5151);
  g.at(0x9218).draws(1);
  g.load();
  hud_image(g);
  guest_write16(0x08C01000, 'L');
  slide(g, Hud::badge_slide, 2, 0.5f, 0.25f);
  set(g, Hud::name_text, 0x08C02000);
  set(g, Hud::counters, static_cast<u32>(-1));
  set(g, Hud::counters + 4, 42);
  set(g, Hud::counters + 8, static_cast<u32>(-1));
  set(g, Hud::bar_length, 3);
  // Textures 0x700 to 0x702 are set so that the sheet calls show which texture each part binds.
  for (u32 i = 0; i < 3; ++i) set(g, Hud::textures + 4 * i, 0x700 + i);
  const kit::Result r = g.run("libfield.DrawCounters", {0x3000});
  const u32 text = kEntrySp - 16;
  // Mode 0 opens with three setup calls, then the name text box at the name offsets (10, 20) in
  // 1/64 units, then the mode query.
  std::vector<kit::Expected> want = {{nid(0x942B03D0), {15, 15}, {}},
                                     {nid(0xC9D9E989), {1}, {}},
                                     {nid(0x60B55A50), {0xFF000000}, {}},
                                     {nid(kNidTextOpen), {0x3000}, {}},
                                     {nid(kNidTextBox), {10 << 6, 20 << 6, 9600, 0x08C02000}, {}},
                                     {nid(kNidTextClose), {}, {}},
                                     {nid(kNidHudMode), {}, {}}};
  // Counter 1 at (100, 25): units at +24, tens at +12, hundreds at +0.
  u32 list = 0x3001;
  for (u32 n : {24u, 12u, 0u}) {
    want.push_back({nid(kNidTextOpen), {list}, {}});
    // Each digit's a2 is 480 minus its x, in 1/64 units, as for every text placed here. text is
    // the frame's one-character buffer, 16 below entry.
    want.push_back({nid(kNidTextAt), {(100 + n) << 6, 25 << 6, (480 - 100 - n) << 6, text}, {}});
    want.push_back({nid(kNidTextClose), {}, {}});
    list = 0x3001;  // the close stand-in moves its own a0 (poisoned) on
  }
  // 27 calls in all. Only the first ten targets are compared in order; the label and the sprites
  // below are found by search.
  EXPECT_EQ(g.k.calls.size(), 27u);
  for (size_t i = 0; i < want.size() && i < g.k.calls.size(); ++i) EXPECT_EQ(g.k.calls[i].target(), want[i].target) << i;
  // The label: system sprite 5's archive, text 16, at (60, 25).
  bool label = false;
  for (size_t i = 0; i + 2 < g.k.calls.size(); ++i)
    if (g.k.calls[i].target() == off(0x8150) && g.k.calls[i].a[0] == 5) {
      label = true;
      EXPECT_EQ(g.k.calls[i + 1].target(), nid(kNidMessage));
      EXPECT_EQ(g.k.calls[i + 1].a[0], 0x5151u);
      EXPECT_EQ(g.k.calls[i + 1].a[1], 16u);
      EXPECT_EQ(g.k.calls[i + 2].a[0], 60u << 6);
      EXPECT_EQ(g.k.calls[i + 2].a[2], 420u << 6);
      EXPECT_EQ(g.k.calls[i + 2].a[3], 0x08C01000u);
    }
  EXPECT_TRUE(label);
  // Emblem and bar: their sheets and sprites at the slide's position.
  std::vector<kit::Call> sprites;
  for (const kit::Call& c : g.k.calls)
    if (c.target() == off(0x9218)) sprites.push_back(c);
  ASSERT_EQ(sprites.size(), 2u);
  // The emblem keeps its record's 16 × 17 cell. The bar's width is its record's 6 times the bar
  // length 3, giving 18.
  EXPECT_EQ(std::vector<u32>(sprites[0].a + 1, sprites[0].a + 8), (std::vector<u32>{static_cast<u32>(-4), 1, 501, 502, 16, 17, 0}));
  EXPECT_EQ(std::vector<u32>(sprites[1].a + 1, sprites[1].a + 8), (std::vector<u32>{40, 30, 511, 512, 18, 7, 0}));
  // The run returned a value rather than leaving the kit's v0 untouched.
  EXPECT_NE(r.v0, kit::kV0Sentinel);
}

// --- calendar ---

TEST(FieldHudDraw, CalendarPerLanguageAndBlinkTargetsLeaveOneClock) {
  struct Row {
    const char* what;
    u32 language, stage, target;
    std::vector<u32> drawn;
  };
  // Languages 1 and 7 share the English panel. The language 2 and 3 rows, at stages 2 and 3, draw
  // their panel and no clock. Otherwise the analogue clock at 0x10588 is drawn before the digital
  // one at 0x10378; blink target 3 leaves only the digital clock and target 4 only the analogue.
  const Row rows[] = {
      {"language 0", 0, 0, 9, {0xF3AC, 0x10588, 0x10378}},
      {"language 1: English", 1, 0, 9, {0xF68C, 0x10588, 0x10378}},
      {"language 7: English", 7, 0, 9, {0xF68C, 0x10588, 0x10378}},
      {"language 5", 5, 4, 9, {0xFF94, 0x10588, 0x10378}},
      {"stage 2: no clock", 2, 2, 9, {0xF954}},
      {"stage 3: no clock", 3, 3, 9, {0xFBA4}},
      {"target 3: digital only", 4, 1, 3, {0xFD9C, 0x10378}},
      {"target 4: analogue only", 4, 1, 4, {0xFD9C, 0x10588}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    g.import(kNidLanguage).returns(row.language);
    g.at(0x8F18).returns(row.stage);
    // Each panel moves the list on by 0x10, so the result counts the panels drawn.
    for (u32 o : {0xF3ACu, 0xF68Cu, 0xF954u, 0xFBA4u, 0xFD9Cu, 0xFF94u, 0x10588u, 0x10378u}) g.at(o).draws(0x10);
    g.load();
    set(g, Hud::date_slide, 2);
    set(g, Hud::blink, 1);
    set(g, Hud::blink + 4, 1);
    set(g, Hud::blink + 8, row.target);
    const kit::Result r = g.run("libfield.DrawCalendar", {0x3000});
    std::vector<kit::Expected> want = {{nid(kNidLanguage), {}, {}}};
    u32 list = 0x3000;
    // The language panel is drawn before the stage query at 0x8F18, and the clocks follow the
    // query.
    want.push_back({off(row.drawn[0]), {list}, {}});
    list += 0x10;
    want.push_back({off(0x8F18), {}, {}});
    for (size_t i = 1; i < row.drawn.size(); ++i, list += 0x10) want.push_back({off(row.drawn[i]), {list}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, list);
  }
  // A game whose date slide is left zero draws nothing and returns the list unchanged.
  FieldGame g;
  g.load();
  const kit::Result r = g.run("libfield.DrawCalendar", {0x3000});
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(r.v0, 0x3000u);
}

TEST(FieldHudDraw, DaySuffixesAndTheMonthName) {
  // Days 1, 2 and 3 take records 1 to 3, and so does 21 (601). Days 11 to 13, 20, 24, 0 and -1
  // take record 4 (u 699).
  const std::pair<s32, u32> rows[] = {{1, 601}, {2, 602}, {3, 603}, {11, 699}, {12, 699}, {13, 699},
                                      {20, 699}, {21, 601}, {24, 699}, {-1, 699}, {0, 699}};
  for (const auto& [day, suffix_u] : rows) {
    SCOPED_TRACE(day);
    FieldGame g;
    drawing_stand_ins(g);
    g.at(0x101E4).draws(0x10);
    g.at(0x9218).draws(1);
    g.at(0x121D8).draws(2);
    g.load();
    hud_image(g);
    point_arguments(g);
    guest_write32(kMonth, 7);
    guest_write32(kDay, static_cast<u32>(day));
    slide(g, Hud::date_slide, 2, 10.0f, 20.0f);
    g.run("libfield.DrawCalendarEnglish", {0x3000});
    std::vector<kit::Call> sprites;
    for (const kit::Call& c : g.k.calls)
      if (c.target() == off(0x9218)) sprites.push_back(c);
    ASSERT_EQ(sprites.size(), 2u);
    // The month name is July's record (u 707, v 2, 28 × 12) at (41, 23), and the suffix sits at x
    // 21 whatever the day.
    EXPECT_EQ(std::vector<u32>(sprites[0].a + 1, sprites[0].a + 7), (std::vector<u32>{41, 23, 707, 2, 28, 12}));
    EXPECT_EQ(sprites[1].a[1], 21u);
    EXPECT_EQ(sprites[1].a[3], suffix_u);
  }
}

TEST(FieldHudDraw, EnglishCalendarTraceAndItsHiddenMonthDay) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden);
    FieldGame g;
    drawing_stand_ins(g);
    g.at(0x101E4).draws(0x10);
    g.at(0x9218).draws(1);
    g.at(0x121D8).draws(2);
    g.load();
    hud_image(g);
    point_arguments(g);
    guest_write32(kMonth, 7);
    guest_write32(kDay, 22);
    slide(g, Hud::date_slide, 2, 10.0f, 20.0f);
    set(g, Hud::textures + 4, 0x701);
    // Blink target 1, with both blink words set, hides the month and the day, leaving only the
    // colour, blend and date box calls.
    if (hidden) {
      set(g, Hud::blink, 1);
      set(g, Hud::blink + 4, 1);
      set(g, Hud::blink + 8, 1);
    }
    const kit::Result r = g.run("libfield.DrawCalendarEnglish", {0x3000});
    // sprintf's buffer is 256 bytes below entry. The number string's ninth and tenth arguments, 16
    // and -4, go in the 16 bytes below the buffer.
    const u32 buffer = kEntrySp - 256, stack_args = buffer - 16;
    std::vector<kit::Expected> want = {{nid(kNidColour), {0x3000, 0xFFFFFFFF}, {}},
                                       {nid(kNidBlend), {0x3001, 0, 0}, {}},
                                       {off(0x101E4), {0x3002, static_cast<u32>(-20), 18, 24}, {}}};
    if (!hidden) {
      want.push_back({nid(kNidSheet), {0x3012, 0x701}, {}});
      want.push_back({off(0x9218), {0x3013, 41, 23, 707, 2, 28, 12, 0}, {}});
      // The day prints with the module's "%d" and is drawn as a number string at (7, 22), from u 0
      // and v 32 in 16-wide cells. The string moves the list on by 2, so the suffix sprite gets
      // 0x3016.
      want.push_back({kSprintf, {buffer, g.mod(0x39A74), 22}, {}});
      want.push_back({off(0x121D8), {0x3014, buffer, 7, 22, 0, 0, 32, 16}, {1.0f}});
      // Day 22 takes suffix record 2 (u 602).
      want.push_back({off(0x9218), {0x3016, 21, 23, 602, 1, 8, 8, 0}, {}});
    }
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, hidden ? 0x3012u : 0x3017u);
    if (!hidden) {
      EXPECT_EQ(guest_read32(stack_args), 16u);
      EXPECT_EQ(guest_read32(stack_args + 4), static_cast<u32>(-4));
    }
  }
}

TEST(FieldHudDraw, NullPointersReadAsZeroAndDrawNoText) {
  FieldGame g;
  drawing_stand_ins(g);
  g.at(0x101E4).draws(0x10);
  g.at(0x9218).draws(1);
  g.at(0x12374).draws(1);
  g.load();
  hud_image(g);
  // point_arguments is not called, so every FieldArguments pointer is zero.
  slide(g, Hud::date_slide, 2, 10.0f, 20.0f);
  g.run("libfield.DrawCalendarEnglish", {0x3000});
  // The five calls are colour, blend, date box, sheet and the month sprite; a null day pointer
  // draws neither a number nor a suffix.
  ASSERT_EQ(g.k.calls.size(), 5u);
  EXPECT_EQ(g.k.calls[4].target(), off(0x9218));  // the month name only: month 0's record
  EXPECT_EQ(g.k.calls[4].a[3], 45u);               // month 0's record is 0x35B40, in the counter rows here
  g.run("libfield.DrawClock", {0x3000});
  EXPECT_EQ(g.k.calls.back().target(), off(0x12374));
  // The clock gets hour and minute 0 in a4 and a5.
  EXPECT_EQ(g.k.calls.back().a[4], 0u);
  EXPECT_EQ(g.k.calls.back().a[5], 0u);
  // With null pointers, neither the digital clock nor the date box formats any text or draws the
  // weekday name.
  for (const char* name : {"libfield.DrawDigitalClock", "libfield.DrawDateBox"}) {
    g.run(name, {0x3000, 1, 2, 3});
    for (const kit::Call& c : g.k.calls) EXPECT_NE(c.target(), kSprintf) << name;
    for (const kit::Call& c : g.k.calls) EXPECT_NE(c.target(), off(0x122FC)) << name;
  }
}

// --- badges, weekday box, digital clock ---

// The sprites (x, y, u) and number strings (x, y, u) a panel drew.
struct Drawn {
  std::vector<std::vector<u32>> sprites, strings;
};
// For sprites, a1 to a3 are x, y and u. Number strings carry the text in a1, so their x, y and u
// are a2, a3 and a5.
Drawn drawn(const FieldGame& g) {
  Drawn d;
  for (const kit::Call& c : g.k.calls) {
    if (c.target() == off(0x9218)) d.sprites.push_back({c.a[1], c.a[2], c.a[3]});
    if (c.target() == off(0x121D8)) d.strings.push_back({c.a[2], c.a[3], c.a[5]});
  }
  return d;
}

// Sprites at 0x9218 move the list on by one and number strings by two, as in the panel traces.
void panel_game(FieldGame& g) {
  drawing_stand_ins(g);
  g.at(0x9218).draws(1);
  g.at(0x121D8).draws(2);
}

TEST(FieldHudDraw, BadgeIconsAndTheirNumber) {
  struct Row {
    const char* what;
    u32 hidden;
    bool pointer;
    s32 value;
    size_t icons;
    bool number;
  };
  // A badge number above zero adds the number string and keeps the second icon. Zero or a hidden
  // number drops both the string and the second icon. With no pointer, both icons stay but no
  // number is drawn.
  const Row rows[] = {{"no pointer: both icons, no number", 0, false, 0, 2, false},
                      {"number 3", 0, true, 3, 2, true},
                      {"number 0", 0, true, 0, 1, false},
                      {"number hidden", 1, true, 3, 1, false},
                      {"hidden without pointer", 1, false, 0, 1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    panel_game(g);
    g.load();
    hud_image(g);
    if (row.pointer) point_arguments(g);
    guest_write32(kBadgeNumber, static_cast<u32>(row.value));
    slide(g, Hud::counters_slide, 2, 10.0f, 20.0f);
    set(g, Hud::badge_number_hidden, row.hidden);
    for (u32 i = 0; i < 3; ++i) set(g, Hud::textures + 4 * i, 0x700 + i);
    g.run("libfield.DrawBadgeIcons", {0x3000});
    const Drawn d = drawn(g);
    const std::vector<std::vector<u32>> icons = {{11, 22, 401}, {40, 22, 411}};
    EXPECT_EQ(d.sprites, std::vector<std::vector<u32>>(icons.begin(), icons.begin() + row.icons));
    EXPECT_EQ(d.strings, (row.number ? std::vector<std::vector<u32>>{{70, 24, 421}} : std::vector<std::vector<u32>>{}));
    // The third call always binds texture 0x700, the first of the three.
    EXPECT_EQ(g.k.calls[2].target(), nid(kNidSheet));
    EXPECT_EQ(g.k.calls[2].a[1], 0x700u);
  }
  // With every slide left zero, none of the three panels draws anything, and each returns 0x3000.
  FieldGame g;
  g.load();
  EXPECT_EQ(g.run("libfield.DrawBadgeIcons", {0x3000}).v0, 0x3000u);
  EXPECT_EQ(g.run("libfield.DrawWeekdayBox", {0x3000}).v0, 0x3000u);
  EXPECT_EQ(g.run("libfield.DrawCounters", {0x3000}).v0, 0x3000u);
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(FieldHudDraw, WeekdayBoxTakesItsPlacePerLanguage) {
  for (u32 language : {0u, 3u, 7u}) {
    SCOPED_TRACE(language);
    FieldGame g;
    panel_game(g);
    g.import(kNidLanguage).returns(language);
    g.load();
    hud_image(g);
    point_arguments(g);
    guest_write32(kBoxNumber, 12);
    slide(g, Hud::weekday_slide, 2, 100.0f, 50.0f);
    for (u32 i = 0; i < 3; ++i) set(g, Hud::textures + 4 * i, 0x700 + i);
    g.run("libfield.DrawWeekdayBox", {0x3000});
    const Drawn d = drawn(g);
    // Language 7 reads past the table, where the glyph slot (2) lies: x 2, y 0, u 0.
    const std::vector<u32> box = language == 7 ? std::vector<u32>{102, 50, 0} : std::vector<u32>{100 + language, 48, 0x40 + language};
    EXPECT_EQ(d.sprites, (std::vector<std::vector<u32>>{box}));
    // The box number string sits at the slide plus the record's offsets 5 and 6 and is cut from u
    // 300.
    EXPECT_EQ(d.strings, (std::vector<std::vector<u32>>{{105, 56, 300}}));
    // The box binds the third texture, 0x702.
    bool sheet = false;
    for (const kit::Call& c : g.k.calls) sheet = sheet || (c.target() == nid(kNidSheet) && c.a[1] == 0x702);
    EXPECT_TRUE(sheet);
  }
}

TEST(FieldHudDraw, DigitalClockPlacesItsDigitsByMode) {
  for (u32 mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    FieldGame g;
    panel_game(g);
    g.import(kNidHudMode).returns(mode);
    std::vector<std::string> printed;
    // This answer replaces the number-string entry: it records each formatted text at a1 and moves
    // the list on by 2.
    g.at(0x121D8).answers([&](CpuContext* c) {
      printed.push_back(kit::guest_string(c->gpr[R_A1]));
      c->gpr[R_V0] = c->gpr[R_A0] + 2;
    });
    g.load();
    hud_image(g);
    point_arguments(g);
    guest_write32(kHour, 7);
    guest_write32(kMinute, 5);
    slide(g, Hud::date_slide, 2, 10.0f, 20.0f);
    g.run("libfield.DrawDigitalClock", {0x3000});
    const Drawn d = drawn(g);
    // Mode 1 starts the digits at x 64 and mode 0 at 88. The separator sprite (u 81) sits 12 to
    // the right and the minutes 30 to the right, all at y 60.
    const u32 x0 = mode == 1 ? 64 : 88;
    EXPECT_EQ(d.sprites, (std::vector<std::vector<u32>>{{mode == 1 ? 76u : 100u, 60, 81}}));
    EXPECT_EQ(d.strings, (std::vector<std::vector<u32>>{{x0, 60, 87}, {x0 + 30, 60, 87}}));
    // The hour prints with "%d" and the minute with "%02d".
    EXPECT_EQ(printed, (std::vector<std::string>{"7", "05"}));
  }
}

TEST(FieldHudDraw, DateBoxDrawsTwoSpritesAndTheWeekdayName) {
  FieldGame g;
  panel_game(g);
  g.at(0x122FC).draws(4);
  g.load();
  point_arguments(g);
  guest_write32(kWeekday, 5);
  slide(g, Hud::date_slide, 2, 10.5f, 20.0f);
  set(g, Hud::textures, 0x700);
  set(g, Hud::textures + 4, 0x701);
  // The list, x -20, y 18 and 24, with the slide at (10.5, 20).
  const kit::Result r = g.run("libfield.DrawDateBox", {0x3000, static_cast<u32>(-20), 18, 24});
  // The first texture carries two sprites, and the second the weekday name for weekday 5. The name
  // moves the list on by four, giving 0x3008.
  EXPECT_EQ(g.calls_differ({{nid(kNidSheet), {0x3000, 0x700}, {}},
                            {off(0x9218), {0x3001, static_cast<u32>(-9), 20, 0, 88, 192, 22, 0}, {}},
                            {off(0x9218), {0x3002, 28, 41, 28, 110, 164, 18, 0}, {}},
                            {nid(kNidSheet), {0x3003, 0x701}, {}},
                            {off(0x122FC), {0x3004, 5, 34, 42}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x3008u);
}

// --- the whole HUD ---

TEST(FieldHudDraw, DrawHudWithTheHudInactiveMakesNoCall) {
  FieldGame g;
  g.load();
  // Without the active flag there are no calls, v0 stays untouched, SP is back at entry and no
  // guest memory changes.
  const kit::Result r = g.run("libfield.DrawHud");
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
  EXPECT_EQ(r.cpu.gpr[R_SP], kEntrySp);
  EXPECT_EQ(r.changed, Ranges{});
}

TEST(FieldHudDraw, DrawHudCallsInOrderPerStageAndHiddenTarget) {
  struct Row {
    const char* what;
    u32 stage, target;
    bool frame, weekday_box, d_group;
  };
  // The rows show the frame drawn unless the blink target is 0. The weekday box is drawn on stages
  // 0, 1 and 0xFFFFFFFF unless the target is 5, and the two D-group panels only on stage 2.
  const Row rows[] = {{"stage 1", 1, 9, true, true, false},     {"stage 2", 2, 9, true, false, true},
                      {"frame hidden", 0, 0, false, true, false}, {"weekday box hidden", 1, 5, true, false, false},
                      {"D group hidden", 4, 6, true, false, false}, {"stage -1", 0xFFFFFFFF, 9, true, true, false}};
  // Ten state-setting imports, each moving the list on by one, so the panels start at 0x300A.
  const u32 state[] = {0x5CBB9E43, 0xF462EE6E, 0xC8DF61CD, 0xF462EE6E, 0x4175E3DB, 0xF462EE6E,
                       0x572A577B, 0x09794DF0, kNidMode,   kNidColour};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    // The first import gets 3 and returns the list 0x3000 that the whole HUD draws into.
    g.import(0xDFCA450B).returns(0x3000);
    for (u32 n : state) g.import(n).draws(1);
    g.import(0xC792FA38).returns(0xBAD);
    // The frame import moves the word at a0 on by 0x20. DrawHud passes its frame's list word, 16
    // below entry, together with the HUD's frame field.
    g.import(0x14BFFB01).answers([](CpuContext* c) { guest_write32(c->gpr[R_A0], guest_read32(c->gpr[R_A0]) + 0x20); });
    for (u32 o : {0xF0F4u, 0xF238u, 0x1076Cu, 0x10A18u, 0x10D68u, 0x11184u, 0x115E8u}) g.at(o).draws(0x100);
    // The stage query is answered twice, before the weekday box and before the D group.
    g.at(0x8F18).returns(row.stage);
    g.import(0x1EC5342B).returns(0xD0);
    g.load();
    set(g, Hud::active, 1);
    set(g, Hud::blink, 1);
    set(g, Hud::blink + 4, 1);
    set(g, Hud::blink + 8, row.target);
    const kit::Result r = g.run("libfield.DrawHud");
    std::vector<kit::Expected> want = {{nid(0xDFCA450B), {3}, {}},
                                       {nid(0x5CBB9E43), {0x3000, 0, 2, 3}, {}},
                                       {nid(0xF462EE6E), {0x3001, 4}, {}},
                                       {nid(0xC8DF61CD), {0x3002, 6, 0, 255}, {}},
                                       {nid(0xF462EE6E), {0x3003, 0}, {}},
                                       {nid(0x4175E3DB), {0x3004, 1}, {}},
                                       {nid(0xF462EE6E), {0x3005, 9}, {}},
                                       {nid(0x572A577B), {0x3006, 3}, {}},
                                       {nid(0x09794DF0), {0x3007, 0, 1}, {}},
                                       {nid(kNidMode), {0x3008, 0, 0}, {}},
                                       {nid(kNidColour), {0x3009, 0xFFFFFFFF}, {}},
                                       {nid(0xC792FA38), {}, {}}};
    u32 list = 0x300A;
    if (row.frame) {
      want.push_back({nid(0x14BFFB01), {kEntrySp - 16, hud(g, Hud::frame)}, {}});
      list += 0x20;
    }
    auto draw = [&](u32 o) {
      want.push_back({off(o), {list}, {}});
      list += 0x100;
    };
    draw(0xF0F4);
    draw(0xF238);
    want.push_back({off(0x8F18), {}, {}});
    if (row.weekday_box) draw(0x1076C);
    want.push_back({off(0x8F18), {}, {}});
    if (row.d_group) {
      draw(0x10A18);
      draw(0x10D68);
    }
    draw(0x11184);
    draw(0x115E8);
    // The last import gets the final list, and its result 0xD0 is what DrawHud returns.
    want.push_back({nid(0x1EC5342B), {list}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, 0xD0u);
  }
}

// Every drawing replacement nesting through the hook, with the kit's formatter.
TEST(FieldHudDraw, ChainDrawsTheWholeHudAtBothBases) {
  // Every drawing entry is registered and chained, so nested panel draws reach the other
  // replacements. Only 0x9218 and the imports answer directly.
  const std::vector<u32> natives = {0x12118, 0x121D8, 0x122FC, 0x12478, 0x12374, 0xE9F0,  0xF238,
                                    0x101E4, 0xF68C,  0x10588, 0x10378, 0x1076C, 0x11184, 0x115E8, 0xF0F4};
  for (u32 base : kit::kBases) {
    SCOPED_TRACE(base);
    FieldGame g(base);
    Texts texts;
    drawing_stand_ins(g, &texts);
    vector_maths(g, 0x08D00000);
    for (u32 o : natives) g.at(o);
    for (u32 n : {0xDFCA450Bu, 0x5CBB9E43u, 0xF462EE6Eu, 0xC8DF61CDu, 0x4175E3DBu, 0x572A577Bu, 0x09794DF0u,
                  0xC792FA38u, 0x14BFFB01u, 0x1EC5342Bu})
      g.import(n);
    // English, wide mode and stage 1.
    g.import(kNidLanguage).returns(1);
    g.import(kNidHudMode).returns(1);
    g.at(0x8F18).returns(1);
    g.at(0x9218).draws(1);
    g.k.chain(g.m, natives);
    hud_image(g);
    point_arguments(g);
    // Day 23, weekday 5, 9:05, box 12 and badge 3 give the glyphs checked below.
    for (auto [addr, v] : {std::pair{kMonth, 7}, {kDay, 23}, {kWeekday, 5}, {kHour, 9}, {kMinute, 5},
                           {kBoxNumber, 12}, {kBadgeNumber, 3}})
      guest_write32(addr, static_cast<u32>(v));
    set(g, Hud::active, 1);
    slide(g, Hud::date_slide, 2, 0.0f, 0.0f);
    slide(g, Hud::weekday_slide, 2, 0.0f, 0.0f);
    slide(g, Hud::counters_slide, 2, 0.0f, 0.0f);
    slide(g, Hud::badge_slide, 2, 0.0f, 0.0f);
    set(g, Hud::counters, 45);
    set(g, Hud::counters + 4, static_cast<u32>(-1));
    set(g, Hud::counters + 8, 1000);
    // Counter 0 is 45, counter 1 is skipped, and counter 2 is 1000, shown as 999.
    const kit::Result r = g.run("libfield.DrawHud");
    EXPECT_TRUE(r.clean());
    // Counter digits of 45 and 999, units first.
    EXPECT_EQ(texts.at, (std::vector<std::string>{"5", "4", "0", "9", "9", "9"}));
    // Every glyph drawn: weekday 5's cell, day 23, "09", "05", box 12, badge 3.
    std::vector<std::pair<u32, u32>> glyph_uv;
    // The sprite import is called here only by the glyph replacement. Its u and v therefore list
    // every glyph in drawing order, units first within each number.
    for (const kit::Call& c : g.k.calls)
      if (c.target() == nid(kNidSprite)) glyph_uv.push_back({c.a[4], c.a[5]});
    EXPECT_EQ(glyph_uv, (std::vector<std::pair<u32, u32>>{{64, 16},                      // weekday 5
                                                          {48, 32}, {32, 32},            // 23: "3" then "2"
                                                          {87 + 9 * 12, 0},              // "9" with %d
                                                          {87 + 5 * 12, 0}, {87, 0},     // "05"
                                                          {300 + 2 * 10, 310}, {310, 310},  // box "12"
                                                          {421 + 3 * 8, 422}}));         // badge "3"
    // Each rotated sprite ends in one primitive call, so a count of two means the analogue clock
    // drew both hands.
    u32 primitives = 0;
    for (const kit::Call& c : g.k.calls) primitives += c.target() == nid(kNidPrimitive) ? 1 : 0;
    EXPECT_EQ(primitives, 2u);  // the clock's two hands
  }
}

}  // namespace
