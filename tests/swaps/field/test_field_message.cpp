// The field's message window against the fake game: the set-up's record,
// a short story (start, the slide up, reveal steps, a page turned on a press,
// the acknowledgement) with the window's replacements answering each other,
// the layouts' line pitches, the measuring of lines, the clip of a line near
// the screen's bottom, and the text renderer's set-up.
#include "field_game.h"

namespace {

using namespace fieldtest;

// Tests the field message window's routines by running them inside FieldGame and checking the
// FieldMessage record words they write and the calls they make, in order and with their arguments.
// Every test builds a FieldGame, registers imports and game offsets through message_stand_ins,
// loads, seeds the record with guest writes, runs libfield routines and compares g.k.calls and
// guest memory. Calls are gathered per run, so each count below covers a single routine call. The
// constants name imported functions by number, offsets of replaced and game functions, guest
// addresses for the pad record, text and cursor word, and byte offsets of record fields and
// 24-byte line entries. The story test chains the replacements so they reach each other, from
// set-up to acknowledgement.
constexpr u32 kNidFrameSetUp = 0x30FECAEF, kNidFrameBind = 0x50B8DF28, kNidFrameDraw = 0x14BFFB01;
constexpr u32 kNidReveal = 0x7790CFC1, kNidMode = 0x1F190478, kNidArea = 0x6B9DF7E8, kNidLineHeight = 0x2FD4863E;
constexpr u32 kNidFit = 0x3BB2BAC6, kNidLength = 0x82E739A4, kNidPad = 0xF5E3080C, kNidConfirm = 0x8171F765;
constexpr u32 kNidOption = 0xE4D6C77A, kNidFrameWord = 0xB2B9FEFA, kNidSound = 0x2AE3C0AD, kNidLerp = 0x006C8EE8;
constexpr u32 kNidSave = 0x0D961646, kNidRestore = 0x06380DFA, kNidShadow = 0xD853F15C, kNidOutline = 0x33ED567B;
constexpr u32 kNidFlag = 0xC792FA38, kNidBegin = 0x4AA58320, kNidSize = 0x942B03D0, kNidStyle = 0xC9D9E989;
constexpr u32 kNidColour = 0x60B55A50, kNidAlpha = 0xAB962AE7;
constexpr u32 kNidClip = 0x20560342, kNidClipMode = 0xF462EE6E, kNidTarget = 0xB8AD96EA, kNidTextCursor = 0xA4AFF8E6;
constexpr u32 kNidClipEnd = 0x4175E3DB, kNidSpriteMode = 0xCABEA834, kNidSpriteTex = 0x9EA6989A;

// Every number here is imported in message_stand_ins before any particular answer is given, so a
// routine calling any of them finds an import.
const u32 kMessageNids[] = {kNidFrameSetUp, kNidFrameBind, kNidFrameDraw, kNidReveal, kNidMode, kNidArea,
                            kNidLineHeight, kNidFit, kNidLength, kNidPad, kNidConfirm, kNidOption, kNidFrameWord,
                            kNidSound, kNidLerp, kNidSave, kNidRestore, kNidShadow, kNidOutline, kNidFlag, kNidBegin,
                            kNidSize, kNidStyle, kNidColour, kNidAlpha, kNidClip, kNidClipMode, kNidTarget,
                            kNidTextCursor, kNidClipEnd, kNidSpriteMode, kNidSpriteTex};
// The window's replacements, and the game's functions it calls.
const std::vector<u32> kReplaced = {0x1282C, 0x13240, 0x128D0, 0x130B4, 0x130E4, 0x1318C, 0x13104,
                                    0x1383C, 0x13918, 0x13508, 0x13640, 0x1393C, 0x12A68, 0x12DA0};
// Registered with g.at so tests can count calls to these offsets or give them answers, as the
// blink test does for the last three.
const u32 kGameFunctions[] = {0x13390, 0x13354, 0x131BC, 0x1320C, 0x13784};

// The pad import returns kPad, so the routine reads the held buttons at kPad and the newly pressed
// ones at kPad + 4, which is how the tests write them.
constexpr u32 kPad = 0x08C80000, kText = 0x08C80100, kCursorWord = 0x08C80400, kFrameWord = 0x08C80500;
// The confirm import returns kConfirm, and the same bit is written into the pad words, so a press
// counts only where the routine tests the bit it was given.
constexpr u32 kConfirm = 0x4000;
// The draw test expects the area import's four out-pointers 32 to 20 bytes below this entry stack
// pointer, and the sprite call to see sp 16 below it.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;

// FieldMessage's fields.
constexpr u32 kState = 0x000, kT = 0x004, kLines = 0x0DC, kLineWidth = 0x0E0, kTextAddr = 0x0E4, kRevealMode = 0x0E8,
              kInteractive = 0x0EC, kLineTable = 0x0F4, kRevealing = 0x13C, kPageFirst = 0x140, kPage = 0x144,
              kAllShown = 0x148, kAcked = 0x14C, kPageFull = 0x150, kNextPage = 0x154, kOutlineFlag = 0x158,
              kSprite = 0x15C, kBlink = 0x160, kLocked = 0x164, kCurrent = 0x168, kHiddenPos = 0x170, kShownPos = 0x178;
// Three entries fit between kLineTable and kRevealing: 0xF4 + 3 × 24 = 0x13C.
constexpr u32 kLineX = 0, kLineY = 4, kRevealed = 8, kHeight = 12, kFirst = 16, kChars = 20;

// All field access goes through g.rec, so field offsets are relative to wherever the record lives
// in guest memory.
u32 m_addr(const FieldGame& g, u32 field) { return g.rec<FieldMessage>(field); }
u32 mw(const FieldGame& g, u32 field) { return guest_read32(m_addr(g, field)); }
void set_mw(const FieldGame& g, u32 field, u32 v) { guest_write32(m_addr(g, field), v); }
float mf(const FieldGame& g, u32 field) { return guest_read_float(m_addr(g, field)); }
u32 line_field(const FieldGame& g, u32 i, u32 field) { return mw(g, kLineTable + 24 * i + field); }
void set_line(const FieldGame& g, u32 i, u32 field, u32 v) { set_mw(g, kLineTable + 24 * i + field, v); }

// The text area: x 20, y 200, width 380, height 50; the font 16 pixels high.
void message_stand_ins(FieldGame& g) {
  // Registration comes first; the lines after it give particular imports their answers.
  for (u32 n : kMessageNids) g.import(n);
  for (u32 o : kReplaced) g.at(o);
  for (u32 o : kGameFunctions) g.at(o);
  // The area is returned through four out-pointers in a2, a3, t0 and the register after t0: x 20,
  // y 200, width 380, height 50.
  g.import(kNidArea).answers([](CpuContext* c) {
    guest_write32(c->gpr[R_A2], 20);
    guest_write32(c->gpr[R_A3], 200);
    guest_write32(c->gpr[R_T0], 380);
    guest_write32(c->gpr[R_T0 + 1], 50);
  });
  // The height is in 1/64-pixel units: 16 << 6 = 1024, which the draw test turns back into 16 as
  // 1024 / 64.
  g.import(kNidLineHeight).returns(16 << 6);
  g.import(kNidPad).returns(kPad);
  g.import(kNidConfirm).returns(kConfirm);
  // Four characters fit on each line; the measure and story tests' line counts follow from this.
  g.import(kNidFit).returns(4);
  // 14 is the length of the story's text; the measure test overrides it with 12.
  g.import(kNidLength).returns(14);
  // BeginMessageText is expected to return 0x1234, the low half of this value, and EndMessageText
  // is then given 0x1234 for the restore import.
  g.import(kNidSave).returns(0xABCD1234);
  for (u32 n : {kNidClip, kNidClipMode, kNidClipEnd, kNidSpriteMode, kNidSpriteTex}) g.import(n).draws(1);
  // The draw test expects the clip end at 0x7000 after text is drawn, and the cursor word to end
  // at 0x7001.
  g.import(kNidTextCursor).returns(0x7000);
}

// Only the targets, in call order, for tests that check who was called and not with what.
std::vector<std::string> targets(const FieldGame& g) {
  std::vector<std::string> out;
  for (const kit::Call& c : g.k.calls) out.push_back(c.target());
  return out;
}
size_t count_of(const FieldGame& g, const std::string& target) {
  size_t n = 0;
  for (const kit::Call& c : g.k.calls) n += c.target() == target;
  return n;
}

// --- set-up ---

TEST(FieldMessage, InitStoresItsSixArgumentsOverACleanRecordAndBuildsTheWindow) {
  // fill_pattern fills the record first, so any word InitMessage left alone would fail the zero
  // check below.
  FieldGame g;
  message_stand_ins(g);
  g.load();
  fill_pattern(m_addr(g, 0), FieldMessage::size);
  // The six arguments land at 0xCC, 0xD0, 0xD4, 0xD8, 0xEC and 0xF0; every other word must read
  // zero, and the only call recorded is to the replacement at 0x13240.
  const kit::Result r = g.run("libfield.InitMessage", {0x4EA9, 39, 400, 0x10E, 1, 3});
  EXPECT_EQ(g.calls_differ({{off(0x13240), {}, {}}}), Lines{});
  for (u32 i = 0; i < FieldMessage::size; i += 4) {
    u32 want = 0;
    if (i == 0xCC) want = 0x4EA9;
    if (i == 0xD0) want = 39;
    if (i == 0xD4) want = 400;
    if (i == 0xD8) want = 0x10E;
    if (i == 0xEC) want = 1;
    if (i == 0xF0) want = 3;
    EXPECT_EQ(mw(g, i), want) << i;
  }
  // The first changed range begins at the record's start.
  EXPECT_EQ(r.changed.front().addr, m_addr(g, 0));
}

// The text-box record byte by byte, as listed: style 3, x 39, width 400, size 14.
std::vector<u8> listed_text_box() {
  // The vector covers bytes 0x054 to 0x0CB; put32 and put16 store little-endian, the lowest byte
  // first.
  std::vector<u8> b(0x0CC - 0x054, 0);
  auto put32 = [&](u32 off, u32 v) {
    for (u32 i = 0; i < 4; ++i) b[off - 0x054 + i] = static_cast<u8>(v >> (8 * i));
  };
  auto put16 = [&](u32 off, u32 v) {
    b[off - 0x054] = static_cast<u8>(v);
    b[off - 0x054 + 1] = static_cast<u8>(v >> 8);
  };
  put32(0x054, 1);
  b[0x05C - 0x054] = 3;
  b[0x05D - 0x054] = 2;
  put16(0x060, 39);
  put16(0x062, 210);
  put16(0x074, 400);
  put16(0x076, 60);
  put32(0x078, 0xFFFFFFFF);
  put32(0x084, 1);
  put32(0x090, 1);
  put16(0x098, 4);
  put16(0x09A, 20);
  put16(0x09C, 2);
  b[0x0A0 - 0x054] = 14;
  put32(0x0A4, 0xFF000000);
  b[0x0AC - 0x054] = 14;
  put32(0x0B0, 0xFFFFFFFF);
  return b;
}

// The words at 0xD0, 0xD4, 0xD8, 0xEC and 0xF0 become the five arguments to 0x128D0, and 0xCC goes
// to the frame set-up import with the module address g.mod(0x7CF214).
TEST(FieldMessage, BuildWritesTheTextBoxAsListedAndResetsTheState) {
  FieldGame g;
  message_stand_ins(g);
  g.load();
  fill_pattern(m_addr(g, 0), FieldMessage::size);
  const u32 fields[][2] = {{0xCC, 0x4EA9}, {0xD0, 39}, {0xD4, 400}, {0xD8, 0x10E}, {0xEC, 1}, {0xF0, 0x103}};
  for (const auto& f : fields) set_mw(g, f[0], f[1]);
  // Bytes 0x5E and 0x5F are read before the run so the comparison can require them unchanged.
  const u8 untouched[2] = {guest_read8(m_addr(g, 0x5E)), guest_read8(m_addr(g, 0x5F))};
  g.run("libfield.BuildMessageWindow");
  EXPECT_EQ(g.calls_differ({{nid(kNidFrameSetUp), {g.mod(0x7CF214), 0x4EA9}, {}},
                            {nid(kNidFrameBind), {g.mod(0x7CF214), g.mod(0x7CF260)}, {}},
                            {off(0x128D0), {39, 400, 0x10E, 1, 0x103}, {}}}),
            Lines{});
  std::vector<u8> want = listed_text_box();
  want[0x5E - 0x054] = untouched[0];  // not listed: left as they were
  want[0x5F - 0x054] = untouched[1];
  for (u32 off = 0x054; off < 0x0CC; ++off) EXPECT_EQ(guest_read8(m_addr(g, off)), want[off - 0x054]) << std::hex << off;
}

// Runs with the mode import answering 0 and 1: mode 0 gives two lines and outline flag 1, mode 1
// gives three lines and outline flag 0.
TEST(FieldMessage, ResetLeavesTheWindowHiddenWithTUnchanged) {
  for (u32 mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    FieldGame g;
    message_stand_ins(g);
    g.import(kNidReveal).returns(2);
    g.import(kNidMode).returns(mode);
    g.load();
    fill_pattern(m_addr(g, 0), FieldMessage::size);
    guest_write_float(m_addr(g, kT), 0.5f);
    set_mw(g, kState, 2);
    // The first argument, -7, reaches the 16-bit x at 0x060 as 0xFFF9 and each stored x position;
    // 14 goes to 0x130E4, 1 to kInteractive and 3 to 0xF0.
    const kit::Result r = g.run("libfield.ResetMessageState", {static_cast<u32>(-7), 0xBAD, 14, 1, 3});
    EXPECT_EQ(g.calls_differ({{nid(kNidReveal), {}, {}},
                              {nid(kNidMode), {}, {}},
                              {off(0x130E4), {14}, {}},
                              {off(0x13104), {0, 0}, {}},
                              {off(0x13640), {}, {}}}),
              Lines{});
    // The state drops from 2 to 0 while t keeps 0.5, so only a later slide changes t.
    EXPECT_EQ(mw(g, kState), 0u);
    EXPECT_EQ(kit::float_bits(mf(g, kT)), kit::float_bits(0.5f));
    EXPECT_EQ(mw(g, kLines), mode ? 3u : 2u);
    EXPECT_EQ(mw(g, kOutlineFlag), mode ? 0u : 1u);
    EXPECT_EQ(mw(g, kTextAddr), 0u);
    EXPECT_EQ(mw(g, kRevealMode), 2u);
    EXPECT_EQ(guest_read16(m_addr(g, 0x060)), 0xFFF9u);
    EXPECT_EQ(mw(g, kInteractive), 1u);
    EXPECT_EQ(mw(g, 0x0F0), 3u);
    // This range covers 0xF4 to 0x143: the three line entries, kRevealing and kPageFirst.
    for (u32 off = kLineTable; off < kPage; off += 4) EXPECT_EQ(mw(g, off), 0u) << off;
    EXPECT_NE(mw(g, kPage), 0u);  // the page number stays
    for (u32 off = kAllShown; off <= kNextPage; off += 4) EXPECT_EQ(mw(g, off), 0u) << off;
    // Three (x, y) pairs from kCurrent: current (-7, 300), hidden (-7, 300) and shown (-7, 210),
    // so the window starts at its hidden place.
    const float positions[6] = {-7.0f, 300.0f, -7.0f, 300.0f, -7.0f, 210.0f};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(kit::float_bits(mf(g, kCurrent + 4 * i)), kit::float_bits(positions[i])) << i;
    EXPECT_FALSE(r.changed.empty());
  }
}

TEST(FieldMessage, SmallSetters) {
  FieldGame g;
  message_stand_ins(g);
  g.load();
  // SetMessageFont stores only the low byte, 0x34 of 0x1234, at both 0xA0 and 0xAC, leaving 0xA1
  // at zero.
  g.run("libfield.SetMessageSprite", {0x5B17});
  EXPECT_EQ(mw(g, kSprite), 0x5B17u);
  g.run("libfield.SetMessageFont", {0x1234});
  EXPECT_EQ(guest_read8(m_addr(g, 0x0A0)), 0x34u);
  EXPECT_EQ(guest_read8(m_addr(g, 0x0AC)), 0x34u);
  EXPECT_EQ(guest_read8(m_addr(g, 0x0A1)), 0u);
  // ShowMessage writes a single changed range at the record's start and makes no calls.
  const kit::Result r = g.run("libfield.ShowMessage");
  EXPECT_EQ(mw(g, kState), 1u);
  EXPECT_EQ(r.changed, (Ranges{{m_addr(g, 0), 1}}));
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(FieldMessage, StartMessageClearsThePageStateAndOpensOnlyAHiddenWindow) {
  // For states 0 and 2 and values 0 and 9: 0x13508 and 0x1393C are called every time, and 0x1318C
  // is added only from state 0.
  for (u32 state : {0u, 2u}) {
    for (u32 value : {0u, 9u}) {
      SCOPED_TRACE(state * 100 + value);
      FieldGame g;
      message_stand_ins(g);
      g.load();
      // Twenty bytes from kPage fill the five words kPage through kNextPage, all of which
      // StartMessage must clear.
      fill_pattern(m_addr(g, kPage), 20);
      set_mw(g, kState, state);
      g.run("libfield.StartMessage", {kText, value});
      Lines want = {off(0x13508), off(0x1393C)};
      if (state == 0) want.push_back(off(0x1318C));
      EXPECT_EQ(targets(g), want);
      EXPECT_EQ(mw(g, kTextAddr), kText);
      // 0x080 records only whether the value is nonzero, while 0xA8 keeps the value itself.
      EXPECT_EQ(mw(g, 0x080), value ? 1u : 0u);
      EXPECT_EQ(mw(g, 0x0A8), value);
      for (u32 off = kPage; off <= kNextPage; off += 4) EXPECT_EQ(mw(g, off), 0u) << off;
    }
  }
}

// --- the text renderer ---

TEST(FieldMessage, BeginAndEndSetTheTextRendererUpAndBack) {
  struct Row {
    u32 first_mode, second_mode;
    u32 alpha;
  };
  // Alpha is 64 when the first mode answer is 0 or 1 and 192 otherwise, 0xFFFFFFFF included, so
  // that answer is not taken as negative.
  const Row rows[] = {{0, 0, 64}, {1, 1, 64}, {2, 0, 192}, {0xFFFFFFFF, 5, 192}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.first_mode);
    FieldGame g;
    message_stand_ins(g);
    // The first mode call answers first_mode and later calls second_mode; a nonzero second answer
    // picks the shadow with flag 0, zero picks the outline with flag 1.
    g.import(kNidMode).then(row.first_mode).returns(row.second_mode);
    g.load();
    set_mw(g, kOutlineFlag, 1);
    guest_write8(m_addr(g, 0x0A0), 14);
    set_mw(g, 0x090, 7);
    set_mw(g, 0x0A4, 0xFF000000);
    const kit::Result r = g.run("libfield.BeginMessageText");
    std::vector<kit::Expected> want = {{nid(kNidSave), {}, {}}, {nid(kNidMode), {}, {}}, {nid(kNidMode), {}, {}}};
    if (row.second_mode) {
      want.push_back({nid(kNidShadow), {1}, {}});
      want.push_back({nid(kNidFlag), {0}, {}});
    } else {
      want.push_back({nid(kNidOutline), {1}, {}});
      want.push_back({nid(kNidFlag), {1}, {}});
    }
    want.push_back({nid(kNidBegin), {1}, {}});
    // The size import gets the byte at 0xA0 twice and the colour import the word at 0xA4.
    want.push_back({nid(kNidSize), {14, 14}, {}});
    want.push_back({nid(kNidStyle), {1}, {}});
    want.push_back({nid(kNidColour), {0xFF000000}, {}});
    want.push_back({nid(kNidAlpha), {row.alpha}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, 0x1234u);
  }
  FieldGame g;
  message_stand_ins(g);
  g.load();
  // EndMessageText passes its argument to the restore import, then sets alpha to 0.
  g.run("libfield.EndMessageText", {0x1234});
  EXPECT_EQ(g.calls_differ({{nid(kNidRestore), {0x1234}, {}}, {nid(kNidAlpha), {0}, {}}}), Lines{});
}

// --- layout and measuring ---

TEST(FieldMessage, LayoutAndRelayoutPlaceTheLinesOnePixelApart) {
  // Line height 16; text mode answers: m first, then one per line (gap or not).
  struct Row {
    const char* what;
    const char* name;
    std::vector<u32> modes;
    u32 lines;
    std::vector<s32> ys;
  };
  // Pitch is 16 plus k on a gap line, with k 1 for m 0 and 3 for m 2; relayout adds one more. For
  // example relayout, m 2, gaps: 16 + 3 + 1 = 20, giving 200, 220, 240.
  const Row rows[] = {
      {"layout, m 0, no gaps", "libfield.LayoutMessage", {0, 0, 0}, 2, {200, 216}},
      {"layout, m 0, gaps", "libfield.LayoutMessage", {0, 1, 1, 1}, 3, {200, 217, 234}},
      {"layout, m 2, gaps of 3", "libfield.LayoutMessage", {2, 1, 1, 1}, 3, {200, 219, 238}},
      {"relayout, m 0, no gaps", "libfield.RelayoutMessage", {0, 0, 0}, 2, {200, 217}},
      {"relayout, m 2, gaps", "libfield.RelayoutMessage", {2, 1, 1, 1}, 3, {200, 220, 240}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    message_stand_ins(g);
    // Each then queues one answer; the first is m and the rest are read one per placed line.
    for (u32 m : row.modes) g.import(kNidMode).then(m);
    g.at(0x1383C).returns(0x5A);
    g.load();
    set_mw(g, kLines, row.lines);
    // Entries are filled with 0x77 so that any field a routine leaves alone, and any entry past
    // kLines, stays visibly untouched.
    for (u32 i = 0; i < 3; ++i)
      for (u32 f = 0; f < 24; f += 4) set_line(g, i, f, 0x77);
    set_mw(g, kRevealing, 2);
    set_mw(g, kPageFirst, 9);
    // Relayout copies the current position into the 16-bit x and y: 39.75 becomes 39, and -2.5
    // becomes -2, read as 0xFFFE.
    guest_write_float(m_addr(g, kCurrent), 39.75f);
    guest_write_float(m_addr(g, kCurrent + 4), -2.5f);
    g.run(row.name);
    const bool fresh = std::string(row.name) == "libfield.LayoutMessage";
    // Both routines start with 0x1383C, and its result 0x5A is handed to 0x13918 in the last call.
    EXPECT_EQ(targets(g).front(), off(0x1383C));
    EXPECT_EQ(g.k.calls.back().target(), off(0x13918));
    EXPECT_EQ(g.k.calls.back().a[0], 0x5Au);
    for (u32 i = 0; i < 3; ++i) {
      const bool placed = i < row.lines;
      EXPECT_EQ(line_field(g, i, kLineX), placed ? 20u : 0x77u) << i;
      EXPECT_EQ(static_cast<s32>(line_field(g, i, kLineY)), placed ? row.ys[i] : 0x77) << i;
      // Only the fresh layout resets revealed, height and first, and neither routine writes
      // kChars.
      EXPECT_EQ(line_field(g, i, kRevealed), placed && fresh ? 0u : 0x77u) << i;
      EXPECT_EQ(line_field(g, i, kHeight), placed && fresh ? 16u : 0x77u) << i;
      EXPECT_EQ(line_field(g, i, kFirst), placed && fresh ? 0u : 0x77u) << i;
      EXPECT_EQ(line_field(g, i, kChars), 0x77u) << i;
    }
    EXPECT_EQ(mw(g, kRevealing), fresh ? 0u : 2u);
    EXPECT_EQ(mw(g, kPageFirst), fresh ? 0u : 9u);
    if (fresh) {
      EXPECT_EQ(mw(g, kLineWidth), 380u);
    }
    if (!fresh) {
      EXPECT_EQ(guest_read16(m_addr(g, 0x060)), 39u);
      EXPECT_EQ(guest_read16(m_addr(g, 0x062)), 0xFFFEu);
    }
  }
}

// The fit import reports four characters; one more is counted when the character after them is a
// space: 0 + 4 is a space so 5, next 5 + 4 = 9 is a space so 5, next 10 + 4 = 14 is past the text
// so 4.
TEST(FieldMessage, MeasureCountsASpaceAtTheBreakIntoTheEarlierLine) {
  // "ABCD EFGH IJ": 12 characters. Four fit on a line.
  const std::u16string text = u"ABCD EFGH IJ";
  FieldGame g;
  message_stand_ins(g);
  g.import(kNidLength).returns(static_cast<u32>(text.size()));
  g.at(0x1383C).returns(0x5A);
  g.load();
  // The text is written as 16-bit characters followed by a zero terminator.
  for (u32 i = 0; i <= text.size(); ++i) guest_write16(kText + 2 * i, i < text.size() ? text[i] : 0);
  set_mw(g, kTextAddr, kText);
  set_mw(g, kLines, 3);
  set_mw(g, kLineWidth, 380);
  for (u32 i = 0; i < 3; ++i) {
    set_line(g, i, kLineX, 20);
    set_line(g, i, kLineY, 200 + 16 * i);
    set_line(g, i, kHeight, 16);
  }
  g.run("libfield.MeasureMessageLines");
  // Line 0: ABCD and the space; line 1: EFGH and the space; line 2: IJ, ending at the text's end.
  const u32 firsts[] = {0, 5, 10}, counts[] = {5, 5, 4};
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(line_field(g, i, kFirst), firsts[i]) << i;
    EXPECT_EQ(line_field(g, i, kChars), counts[i]) << i;
  }
  std::vector<kit::Expected> want = {{off(0x1383C), {}, {}}, {nid(kNidColour), {0}, {}}};
  for (u32 i = 0; i < 3; ++i) {
    // Each fit call gets the line's x, y and the line width in 1/64-pixel units, 18 << 6 although
    // the line height is 16, the line's first character and 0xFFFFFFFF.
    want.push_back({nid(kNidFit), {20 << 6, (200 + 16 * i) << 6, 380 << 6, 18 << 6, kText + 2 * firsts[i], 0xFFFFFFFF}, {}});
    want.push_back({nid(kNidLength), {kText}, {}});
  }
  want.push_back({off(0x13918), {0x5A}, {}});
  EXPECT_EQ(g.calls_differ(want), Lines{});

  // With no text address the routine makes no calls and writes nothing.
  set_mw(g, kTextAddr, 0);
  const kit::Result r = g.run("libfield.MeasureMessageLines");
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(r.changed, Ranges{});
}

// --- the frame step ---

TEST(FieldMessage, UpdateInStateZeroCallsOnlyThePadAndTheRevealSetting) {
  FieldGame g;
  message_stand_ins(g);
  g.import(kNidReveal).returns(2);
  g.load();
  // With the state at zero, kAcked alone makes the update return 1, and the reveal import's answer
  // is stored in kRevealMode.
  set_mw(g, kAcked, 1);
  const kit::Result r = g.run("libfield.UpdateMessage");
  EXPECT_EQ(targets(g), (Lines{nid(kNidPad), nid(kNidReveal)}));
  EXPECT_EQ(mw(g, kRevealMode), 2u);
  EXPECT_EQ(r.v0, 1u);
}

TEST(FieldMessage, TheSlideUpAndDown) {
  FieldGame g;
  message_stand_ins(g);
  g.load();
  set_mw(g, kState, 1);
  // The series: 0, 0.1, 0.21, 0.331, ... (x 1.1 + 0.1 each step), capped at 1.0.
  const double decimal[] = {0, 0.1, 0.21, 0.331, 0.4641, 0.61051, 0.771561, 0.9487171, 1.0};
  // t is advanced in float, as the routine does, so the exact bits can be compared each frame.
  float t = 0;
  for (int frame = 0; frame < 9; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_NEAR(mf(g, kT), decimal[frame], 1e-6);
    EXPECT_EQ(kit::float_bits(mf(g, kT)), kit::float_bits(t));
    const kit::Result r = g.run("libfield.UpdateMessage");
    EXPECT_EQ(g.calls_differ({{nid(kNidPad), {}, {}},
                              {nid(kNidReveal), {}, {}},
                              {nid(kNidLerp), {m_addr(g, kCurrent), m_addr(g, kHiddenPos), m_addr(g, kShownPos)}, {t}},
                              {off(0x13640), {}, {}}}),
              Lines{});
    EXPECT_EQ(r.v0, 0u);
    // The state only becomes 2 on the update that starts with t already at 1.0, the ninth, not on
    // the update that first reaches 1.0.
    if (frame < 8) {
      EXPECT_EQ(mw(g, kState), 1u);
    }
    t = std::min(t + (t * 0.1f + 0.1f), 1.0f);
  }
  EXPECT_EQ(mw(g, kState), 2u);
  EXPECT_EQ(kit::float_bits(mf(g, kT)), kit::float_bits(1.0f));

  // Closing: down by t / 10 + 0.1, floored at 0; at 0 hidden without relayout.
  set_mw(g, kState, 3);
  set_mw(g, kAcked, 1);
  int frames = 0;
  // The frame cap of 30 stops the loop if the state never leaves 3.
  while (mw(g, kState) == 3 && frames < 30) {
    const float before = mf(g, kT);
    const kit::Result r = g.run("libfield.UpdateMessage");
    ++frames;
    EXPECT_EQ(r.v0, 1u);
    // An update that starts at t 0 sets state 0 and makes no call to 0x13640.
    if (before > 0.0f) {
      EXPECT_EQ(kit::float_bits(mf(g, kT)), kit::float_bits(std::max(before - (before * 0.1f + 0.1f), 0.0f)));
      EXPECT_EQ(count_of(g, off(0x13640)), 1u);
    } else {
      EXPECT_EQ(count_of(g, off(0x13640)), 0u);
    }
  }
  EXPECT_EQ(mw(g, kState), 0u);
  EXPECT_EQ(frames, 8);  // 1.0, 0.8, 0.62, 0.458, 0.3122, 0.18098, 0.062882, then 0 and hidden
}

// Shown: the story of a text of three lines on a two-line page, with the
// window's replacements answering each other.
TEST(FieldMessage, AStoryOfThreeLinesOnTwoLinePages) {
  FieldGame g;
  message_stand_ins(g);
  g.load();
  // chain links the replaced offsets so the routines reach each other's replacements, not the
  // game's code.
  g.k.chain(g.m, kReplaced);
  const std::u16string text = u"ABCD EFGH IJKL";
  for (u32 i = 0; i <= text.size(); ++i) guest_write16(kText + 2 * i, i < text.size() ? text[i] : 0);
  guest_write32(g.mod(0x35C0C), 8);  // the reveal step
  // Both pad words start at zero, so no button is held or pressed until the test writes one.
  guest_write32(kPad, 0);
  guest_write32(kPad + 4, 0);

  g.run("libfield.InitMessage", {0x4EA9, 39, 400, 14, 1, 3});
  EXPECT_EQ(mw(g, kState), 0u);
  EXPECT_EQ(mw(g, kLines), 2u);  // the text mode answered 0
  EXPECT_EQ(guest_read8(m_addr(g, 0x0A0)), 14u);
  // Init's relayout stored the hidden y, 300, as the box's 16-bit y.
  EXPECT_EQ(guest_read16(m_addr(g, 0x062)), 300u);  // the relayout moved it below the screen

  g.run("libfield.StartMessage", {kText, 0});
  EXPECT_EQ(mw(g, kState), 1u);
  EXPECT_EQ(line_field(g, 0, kFirst), 0u);
  EXPECT_EQ(line_field(g, 0, kChars), 5u);
  EXPECT_EQ(line_field(g, 1, kFirst), 5u);
  EXPECT_EQ(line_field(g, 1, kChars), 5u);
  // Nine updates take t to 1.0 and the state to 2, as the slide test shows.
  for (int frame = 0; frame < 9; ++frame) g.run("libfield.UpdateMessage");
  EXPECT_EQ(mw(g, kState), 2u);

  // No press: the reveal function once, then its follow-up; nothing revealed by input.
  kit::Result r = g.run("libfield.UpdateMessage");
  EXPECT_EQ(count_of(g, off(0x13390)), 1u);
  EXPECT_EQ(count_of(g, off(0x13354)), 1u);
  EXPECT_EQ(line_field(g, 0, kRevealed), 0u);
  EXPECT_EQ(r.v0, 0u);

  // A press reveals at most lines-per-page steps of the line being revealed.
  guest_write32(kPad + 4, 0xFFFF0000 | kConfirm);  // only the low 16 bits count
  r = g.run("libfield.UpdateMessage");
  EXPECT_EQ(line_field(g, 0, kRevealed), 16u);
  EXPECT_EQ(count_of(g, off(0x13390)), 3u);

  // The reveal function filled the page: a press turns it.
  set_mw(g, kPageFull, 1);
  set_mw(g, kNextPage, 10);
  r = g.run("libfield.UpdateMessage");
  EXPECT_EQ(mw(g, kPage), 1u);
  EXPECT_EQ(mw(g, kPageFull), 0u);
  EXPECT_EQ(mw(g, kPageFirst), 10u);
  EXPECT_EQ(line_field(g, 0, kFirst), 10u);
  EXPECT_EQ(line_field(g, 0, kChars), 4u);  // IJKL ends at the text's end
  EXPECT_EQ(line_field(g, 0, kRevealed), 0u);
  EXPECT_EQ(count_of(g, nid(kNidSound)), 1u);

  // All shown: a press acknowledges once, with the sound once.
  set_mw(g, kAllShown, 1);
  r = g.run("libfield.UpdateMessage");
  EXPECT_EQ(r.v0, 1u);
  EXPECT_EQ(count_of(g, nid(kNidSound)), 1u);
  // The press word is still set, yet the second update plays no sound and still returns 1.
  r = g.run("libfield.UpdateMessage");
  EXPECT_EQ(r.v0, 1u);
  EXPECT_EQ(count_of(g, nid(kNidSound)), 0u);
}

TEST(FieldMessage, PressesAreTakenOnlyWhenInteractiveAndUnlocked) {
  struct Row {
    const char* what;
    u32 interactive, locked, pad;
    bool taken;
  };
  // With kAllShown set, a taken press returns 1; any missing condition, a zero pad pointer
  // included, returns 0.
  const Row rows[] = {{"interactive", 1, 0, kPad, true},
                      {"locked", 1, 1, kPad, false},
                      {"not interactive", 0, 0, kPad, false},
                      {"null pad record: no buttons", 1, 0, 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    message_stand_ins(g);
    g.import(kNidPad).returns(row.pad);
    g.load();
    guest_write32(kPad + 4, kConfirm);
    set_mw(g, kState, 2);
    set_mw(g, kTextAddr, kText);
    set_mw(g, kLines, 2);
    set_mw(g, kInteractive, row.interactive);
    set_mw(g, kLocked, row.locked);
    set_mw(g, kAllShown, 1);
    const kit::Result r = g.run("libfield.UpdateMessage");
    EXPECT_EQ(r.v0, row.taken ? 1u : 0u);
  }
}

TEST(FieldMessage, FastAdvanceChecksThreeConditionsThenTheFrameModuloThree) {
  struct Row {
    const char* what;
    u32 option, held, frame_ptr, frame;
    bool fast;
  };
  // Fast advance needs the option import nonzero, 0x200 and confirm both held, and the frame word
  // divisible by 3: 9 passes and 10 does not; a null pointer reads as 0, and 0 mod 3 is 0.
  const Row rows[] = {
      {"all three, frame 9", 1, 0x200 | kConfirm, kFrameWord, 9, true},
      {"frame 10", 1, 0x200 | kConfirm, kFrameWord, 10, false},
      {"option off", 0, 0x200 | kConfirm, kFrameWord, 9, false},
      {"no 0x200", 1, kConfirm, kFrameWord, 9, false},
      {"no confirm held", 1, 0x200, kFrameWord, 9, false},
      {"null frame word reads 0", 1, 0x200 | kConfirm, 0, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    message_stand_ins(g);
    g.import(kNidOption).returns(row.option);
    g.import(kNidFrameWord).returns(row.frame_ptr);
    g.load();
    guest_write32(kPad, row.held);
    guest_write32(kPad + 4, 0);
    guest_write32(kFrameWord, row.frame);
    set_mw(g, kState, 2);
    set_mw(g, kTextAddr, kText);
    set_mw(g, kLines, 2);
    set_mw(g, kInteractive, 1);
    set_mw(g, kAllShown, 1);
    const kit::Result r = g.run("libfield.UpdateMessage");
    EXPECT_EQ(r.v0, row.fast ? 1u : 0u);
    EXPECT_EQ(count_of(g, nid(kNidOption)), 1u);
    // The checks stop at the first that fails: one pad call with the option off, two when 0x200 is
    // not held, three otherwise.
    EXPECT_EQ(count_of(g, nid(kNidPad)), !row.option ? 1u : row.held & 0x200 ? 3u : 2u);
  }
}

TEST(FieldMessage, RevealModeTwoRunsTheRevealPerLineAndNoTextIsAcknowledged) {
  for (u32 lines : {2u, 3u}) {
    FieldGame g;
    message_stand_ins(g);
    // With reveal mode 2, 0x13390 runs once per line, and with kTextAddr left at zero the update
    // returns 1.
    g.import(kNidReveal).returns(2);
    g.load();
    set_mw(g, kState, 2);
    set_mw(g, kLines, lines);
    const kit::Result r = g.run("libfield.UpdateMessage");
    EXPECT_EQ(count_of(g, off(0x13390)), lines);
    EXPECT_EQ(r.v0, 1u);  // no text
    EXPECT_EQ(count_of(g, off(0x13640)), 1u);
  }
}

// --- drawing ---

TEST(FieldMessage, DrawClipsALineNearTheBottomAndShiftsTheTextByThePagesRead) {
  struct Row {
    const char* what;
    s32 y;
    u32 mode;
    bool text;
    s32 clip_y, clip_h;
  };
  // The box ends at y 272: m 0 gives height 17, and m 2 moves the line up 2 and adds 4, for 20.
  // For example 271 with m 2 gives y 269, cut to 272 - 269 = 3. At 280 no text is drawn.
  const Row rows[] = {{"y 262: cut at 272", 262, 0, true, 262, 10},
                      {"y 240: whole", 240, 0, true, 240, 17},
                      {"y 280: no text, still the clip end", 280, 0, false, 0, 0},
                      {"y 271, m 2: moved up 2, 4 taller, cut", 271, 2, true, 269, 3},
                      {"y 273, m 2: moved up to 271", 273, 2, true, 271, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    message_stand_ins(g);
    g.import(kNidMode).returns(row.mode);
    g.at(0x1383C).returns(0x5A);
    g.load();
    set_mw(g, kState, 2);
    set_mw(g, kTextAddr, kText);
    set_mw(g, kLines, 3);
    set_mw(g, kPage, 2);
    set_mw(g, kRevealing, 0);
    set_line(g, 0, kLineX, 20);
    set_line(g, 0, kLineY, static_cast<u32>(row.y));
    set_line(g, 0, kHeight, 16);
    set_line(g, 0, kRevealed, 40);
    guest_write32(kCursorWord, 0x6000);
    g.run("libfield.DrawMessage", {kCursorWord});
    std::vector<kit::Expected> want = {{nid(kNidFlag), {0}, {}},
                                       {nid(kNidFrameDraw), {kCursorWord, g.mod(0x7CF214)}, {}},
                                       {off(0x1383C), {}, {}},
                                       {nid(kNidMode), {}, {}}};
    u32 cursor = 0x6000;
    if (row.text) {
      // B = trunc((1024 / 64 + k) * 3 lines * page 2).
      const s32 k = row.mode > 1 ? 3 : 1;
      // For m 0, b = (16 + 1) × 3 × 2 = 102, so the fit y is 200 - 102 = 98; for m 2, b = 114,
      // giving 86.
      const s32 b = (16 + k) * 3 * 2;
      want.push_back({nid(kNidClip), {cursor, 20, static_cast<u32>(row.clip_y), 41, static_cast<u32>(row.clip_h)}, {}});
      want.push_back({nid(kNidClipMode), {cursor + 1, 2}, {}});
      want.push_back({nid(kNidLineHeight), {}, {}});
      want.push_back({nid(kNidArea), {g.mod(0x7CF214), g.mod(0x7CF260), kEntrySp - 32, kEntrySp - 28, kEntrySp - 24, kEntrySp - 20}, {}});
      want.push_back({nid(kNidTarget), {cursor + 2}, {}});
      // The fit's fourth argument, 0x4400, equals 272 << 6, the bottom where lines are cut.
      want.push_back({nid(kNidFit), {20 << 6, static_cast<u32>(200 - b) << 6, 380 << 6, 0x4400, kText, 0xFFFFFFFF}, {}});
      want.push_back({nid(kNidTextCursor), {}, {}});
      // The text cursor import's 0x7000 replaces the cursor, so the clip end and the final cursor
      // word follow from it.
      cursor = 0x7000;
    }
    want.push_back({nid(kNidClipEnd), {cursor, 2}, {}});
    want.push_back({off(0x13918), {0x5A}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(guest_read32(kCursorWord), cursor + 1);
  }
}

TEST(FieldMessage, DrawSkipsHiddenWindowsAndUnrevealedLines) {
  FieldGame g;
  message_stand_ins(g);
  g.load();
  guest_write32(kCursorWord, 0x6000);
  // In state 0 the draw returns at once, making no calls and leaving v0 at its sentinel.
  kit::Result r = g.run("libfield.DrawMessage", {kCursorWord});
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
  set_mw(g, kState, 1);
  set_mw(g, kTextAddr, kText);
  set_mw(g, kRevealing, 1);
  set_line(g, 1, kRevealed, 5);
  set_line(g, 1, kLineY, 100);
  r = g.run("libfield.DrawMessage", {kCursorWord});
  EXPECT_EQ(count_of(g, nid(kNidMode)), 2u);      // asked for both lines
  EXPECT_EQ(count_of(g, nid(kNidClipEnd)), 1u);   // only the revealed one drawn
}

TEST(FieldMessage, TheContinueSpriteBlinksThroughItsNinthArgument) {
  struct Row {
    u32 blink, hidden_a, hidden_b, sprite;
    bool drawn;
    u32 ninth;
  };
  // The sprite is drawn only when it is nonzero and both 0x131BC and 0x1320C answer 0; the ninth
  // argument is 1 at blink 10 and 0 at 9 and 25.
  const Row rows[] = {{9, 0, 0, 0x5B17, true, 0},  {10, 0, 0, 0x5B17, true, 1}, {25, 0, 0, 0x5B17, true, 0},
                      {10, 1, 0, 0x5B17, false, 0}, {10, 0, 1, 0x5B17, false, 0}, {10, 0, 0, 0, false, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.blink * 1000 + row.hidden_a * 100 + row.hidden_b * 10 + (row.sprite != 0));
    FieldGame g;
    message_stand_ins(g);
    g.at(0x131BC).returns(row.hidden_a);
    g.at(0x1320C).returns(row.hidden_b);
    u32 ninth = 0xFFFF;
    // The ninth argument is read from the stack slot at sp, since only eight arguments travel in
    // registers.
    g.at(0x13784).answers([&](CpuContext* c) { ninth = guest_read32(c->gpr[R_SP]); });
    g.load();
    set_mw(g, kState, 2);
    set_mw(g, kInteractive, 1);
    set_mw(g, kSprite, row.sprite);
    set_mw(g, kBlink, row.blink);
    guest_write16(m_addr(g, 0x060), 39);
    guest_write16(m_addr(g, 0x062), 210);
    guest_write16(m_addr(g, 0x074), 400);
    guest_write16(m_addr(g, 0x076), 60);
    const int16_t rect[4] = {64, 96, 16, -16};
    // The rectangle's four halfwords go to 0x35C10 in the module, followed by the offsets -20 and
    // -18 used for the sprite's position.
    for (u32 i = 0; i < 4; ++i) guest_write16(g.mod(0x35C10 + 2 * i), static_cast<u16>(rect[i]));
    guest_write32(g.mod(0x35C18), static_cast<u32>(-20));
    guest_write32(g.mod(0x35C1C), static_cast<u32>(-18));
    guest_write32(kCursorWord, 0x6000);
    g.run("libfield.DrawMessage", {kCursorWord});
    EXPECT_EQ(count_of(g, off(0x13784)), row.drawn ? 1u : 0u);
    if (!row.drawn) continue;
    const kit::Call& c = g.k.calls.back();
    // x = 39 + 400 - 20 = 419 and y = 210 + 60 - 18 = 252, then 0, and the rectangle with -16
    // passed sign-extended as 0xFFFFFFF0.
    const u32 want[8] = {kCursorWord, 39 + 400 - 20, 210 + 60 - 18, 0, 64, 96, 16, 0xFFFFFFF0};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(c.a[i], want[i]) << i;
    EXPECT_EQ(ninth, row.ninth);
    EXPECT_EQ(c.sp, kEntrySp - 16);
    // Drawing the sprite moves the cursor word on by 2, from 0x6000 to 0x6002.
    EXPECT_EQ(guest_read32(kCursorWord), 0x6002u);
  }
}

}  // namespace
