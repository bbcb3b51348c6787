// The title's text, slot, window and list replacements against the fake game:
// look-ups at the module base, item colours, the title menu's rows with the
// PC's "Exit to Desktop", the host text helper, memory images of the window,
// panel and list defaults typed from their layouts, and the slot functions.
#include "title_game.h"

namespace {

using namespace titletest;
using L = TitleList;

// The tests find the replacement's stack buffers relative to this value: the menu text copy lies
// 128 bytes below it and SlotDraw's record 96 bytes below it.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;
// A guest address passed as the first argument of each draw call. Results such as kCursor + 5 show
// how far the fakes' draws advanced it.
constexpr u32 kCursor = 0x08A00000;

// Import ids that the fakes answer. calls_differ matches each expected call through nid() of one
// of these.
constexpr u32 kNidFontSize = 0x942B03D0, kNidTextColour = 0x60B55A50, kNidTextMode = 0xC9D9E989,
              kNidArchiveEntry = 0xC6C15111, kNidText = 0xE58C0FDC, kNidTextWidth = 0x66F8E113,
              kNidTextBegin = 0xB8AD96EA, kNidTextBox = 0x2A36F037, kNidTextEnd = 0xA4AFF8E6;
// Offsets of two game functions inside the module image. at() stubs them and off() names them in
// expected calls.
constexpr u32 kDrawAlignedText = 0x6E40, kResetList = 0x55C0;

// Snapshots n guest bytes into a host vector so that whole records can be compared at once.
std::vector<u8> bytes_at(u32 addr, u32 n) { return std::vector<u8>(guest_ptr(addr), guest_ptr(addr) + n); }
// The caller keeps at + bytes.size() inside image, because operator[] does not check the index.
void put_bytes(std::vector<u8>& image, u32 at, std::vector<u8> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) image[at + i] = bytes[i];
}

// --- look-ups ---

TEST(TitleText, LookUpsAddressTheModuleImageAtTheModuleBase) {
  // The look-ups only do address arithmetic from the module base, so each result is g.mod(record
  // start) and no import is called.
  TitleGame g;
  g.load();
  guest_write32(title_language, 2);
  // The per-language archive words are 4 bytes apart: 0x09B2C7BC holds language 0, 0x09B2C7C0
  // language 1, and this one language 2.
  guest_write32(0x09B2C7C4, 0x09400000);  // archive 5 = language 2
  EXPECT_EQ(g.run("libtitle.CurrentLogoResource").v0, 0x09400000u);
  EXPECT_EQ(g.run("libtitle.LogoName", {3}).v0, g.mod(0x29244 + 3 * 152));
  // Index 1, with language 2 set, expects the record three 132-byte steps past 0x288FC.
  EXPECT_EQ(g.run("libtitle.MessageRecord", {1}).v0, g.mod(0x288FC + 3 * 132));
  constexpr u32 kTable = 0x09000000;
  // With argument 4 the function reads byte 1 of table entry 22. Its value 9 selects the tenth
  // 64-byte name record, at 0x28378 + 9 * 64.
  guest_write8(kTable + 22 * 4 + 1, 9);
  EXPECT_EQ(g.run("libtitle.ImageName", {kTable, 4}).v0, g.mod(0x28378 + 9 * 64));
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(TitleText, ItemColourOfDisabledCursorAndOtherItems) {
  struct Row {
    const char* what;
    u8 flag, state, cursor, action;
    u32 item, colour;
  };
  // Three distinct colours, so each row of the table can tell which of the three words the
  // function read.
  constexpr u32 kNormal = 0xFF111111, kCursorColour = 0xFF222222, kDisabled = 0xFF333333;
  // From these rows: the disabled flag is exactly 1 and wins over the cursor. The cursor colour
  // needs state 3 or 7 and bit 0x80 of action clear. Any other row gets the normal colour.
  const Row rows[] = {
      {"disabled, even under the cursor", 1, 3, 2, 0, 2, kDisabled},
      {"flag 2 is no disabled flag", 2, 3, 2, 0, 2, kCursorColour},
      {"cursor row, active", 0, 3, 2, 0, 2, kCursorColour},
      {"cursor row, state 2", 0, 2, 2, 0, 2, kNormal},
      {"cursor row, state 7", 0, 7, 2, 0x7F, 2, kCursorColour},
      {"cursor row, highlight off", 0, 3, 2, 0x80, 2, kNormal},
      {"another row", 0, 3, 1, 0, 2, kNormal},
      {"item above 255 never meets the cursor byte", 0, 3, 4, 0, 0x104, kNormal},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TitleGame g;
    g.load();
    constexpr u32 kList = 0x09000000;
    // The flag byte is indexed by the full item number, so item 0x104 writes 0x104 bytes past
    // item_flags.
    guest_write8(kList + L::item_flags + row.item, row.flag);
    guest_write8(kList + L::state, row.state);
    guest_write8(kList + L::cursor, row.cursor);
    guest_write8(kList + L::action, row.action);
    // The colour words sit at +96 (normal), +100 (cursor) and +108 (disabled). +104 is left
    // untouched here.
    guest_write32(kList + 96, kNormal);
    guest_write32(kList + 100, kCursorColour);
    guest_write32(kList + 108, kDisabled);
    // The host helper and the guest replacement must agree on every row.
    EXPECT_EQ(title_item_color(kList, row.item), row.colour);
    // The item's upper half is filled with 0xABCD. The result depends only on the low half, and
    // row 0x104 against cursor 4 shows that the item is not cut to a byte.
    EXPECT_EQ(g.run("libtitle.ItemColor", {kList, 0xABCD0000 | row.item}).v0, row.colour);
  }
}

// --- the title menu's rows ---

struct RowGame : TitleGame {
  // measured is what the text-width import returns, in 64ths of a pixel: 6400 means 100 pixels.
  explicit RowGame(u32 measured = 0) {
    import(kNidFontSize);
    import(kNidTextColour);
    import(kNidTextMode);
    import(kNidArchiveEntry).returns(0x0A1);
    import(kNidText).answers([](CpuContext* c) { c->gpr[R_V0] = 0x09300000 + c->gpr[R_A1]; });
    // The stubbed aligned-text function advances the cursor by 5, which shows up as kCursor + 5 in
    // the results.
    at(kDrawAlignedText).draws(5);
    import(kNidTextWidth).answers([this, measured](CpuContext* c) {
      // Keeps the string that was measured, so the test can check that the host text reached the
      // guest.
      measured_text = wide_text(c->gpr[R_A0]);
      c->gpr[R_V0] = measured;
    });
    import(kNidTextBegin);
    import(kNidTextBox).answers([this](CpuContext* c) { drawn_text = wide_text(c->gpr[R_A3]); });
    import(kNidTextEnd).returns(0xE0D);
    load();
    // State 3 with cursor 1 makes row 1 the highlighted row. text_colour and cursor_text_colour
    // give white and black, so the colour call shows which one was chosen.
    guest_write8(title_list + L::state, 3);
    guest_write8(title_list + L::cursor, 1);
    guest_write32(title_list + L::text_colour, 0xFFFFFFFF);
    guest_write32(title_list + L::cursor_text_colour, 0xFF000000);
    guest_write32(title_language, 1);
    guest_write32(0x09B2C7C0, 0x09400000);  // language 1's archive
  }
  std::string measured_text, drawn_text;
};

// Each drawn row starts with these three calls: font size 15 by 15, the chosen colour, and mode 1.
std::vector<kit::Expected> colour_calls(u32 colour) {
  return {{nid(kNidFontSize), {15, 15}, {}}, {nid(kNidTextColour), {colour}, {}}, {nid(kNidTextMode), {1}, {}}};
}

TEST(TitleText, DrawTitleItemCentresExitToDesktopInANarrowerRow) {
  struct Row {
    const char* what;
    u32 measured, x, w;  // the text box's x and width
  };
  // x = 140 + (200 - w) / 2 with w = measured / 64. Take 6464: w = 101, gap 99, 99 / 2 = 49, so x
  // = 189. Text wider than the row clamps to x 140 and width 200.
  const Row rows[] = {{"100 pixels in 200: x + 50, width 100", 6400, 190, 100},
                      {"as wide as the row", 12800, 140, 200},
                      {"wider than the row", 13000, 140, 200},
                      {"an odd gap rounds down", 6400 + 64, 189, 101}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RowGame g(row.measured);
    // The row argument's low half is 2, the PC row. The high half 1 still draws "Exit to Desktop",
    // and y 176 becomes 180 in the box.
    const kit::Result r = g.run("libtitle.DrawTitleItem", {kCursor, 0x00010002, 140, 176, 200});
    // The text is copied into a stack buffer first, and both the width and the box calls get that
    // copy's address.
    const u32 copy = kEntrySp - 128;
    std::vector<kit::Expected> want = colour_calls(0xFFFFFFFF);
    want.push_back({nid(kNidTextWidth), {copy}, {}});
    want.push_back({nid(kNidTextBegin), {kCursor}, {}});
    // Positions are in 64ths of a pixel, and the box is 2 pixels wider than the measured text.
    want.push_back({nid(kNidTextBox), {row.x * 64, 180 * 64, (row.w + 2) * 64, copy}, {}});
    want.push_back({nid(kNidTextEnd), {}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(g.measured_text, "Exit to Desktop");
    EXPECT_EQ(g.drawn_text, "Exit to Desktop");
    // The row's result is whatever the text-end import returns.
    EXPECT_EQ(r.v0, 0xE0Du);
  }
}

TEST(TitleText, DrawTitleItemRowsZeroAndOneAreTheGamesTexts) {
  for (u32 row : {0u, 1u}) {
    SCOPED_TRACE(row);
    RowGame g;
    // y is -2 here, and the aligned draw expects 2: rows are drawn 4 pixels below the given y, as
    // with 176 becoming 180.
    const kit::Result r = g.run("libtitle.DrawTitleItem", {kCursor, row, 140, 0xFFFFFFFE, 200});
    // Row 1 is under the cursor, so it gets the cursor colour. Row 0 gets the normal colour.
    std::vector<kit::Expected> want = colour_calls(row == 1 ? 0xFF000000 : 0xFFFFFFFF);
    // Row 0 shows text 17 and row 1 text 16, both from language 1's archive entry for record 1.
    const u32 text = row == 0 ? 17 : 16;
    want.push_back({nid(kNidArchiveEntry), {0x09400000, g.mod(0x288FC + 132 * 1)}, {}});
    want.push_back({nid(kNidText), {0x0A1, text}, {}});
    want.push_back({off(kDrawAlignedText), {kCursor, 140, 2, 200, 0, 0x09300000 + text, 1}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, kCursor + 5);
  }
}

TEST(TitleText, DrawTitleItemRowThreeDrawsNothingAfterTheColourCalls) {
  RowGame g;
  // Row 3 does nothing past the colour calls and returns the cursor unchanged.
  const kit::Result r = g.run("libtitle.DrawTitleItem", {kCursor, 3, 140, 176, 200});
  EXPECT_EQ(g.calls_differ(colour_calls(0xFFFFFFFF)), Lines{});
  EXPECT_EQ(r.v0, kCursor);
}

TEST(TitleText, DrawTitleItemWaitsForTheItemsFadeWhileOpening) {
  struct Row {
    u8 state;
    u32 word;
    bool drawn;
  };
  // In states 0 and 1 the row is drawn only once its item word's top byte reaches 0xFF. From state
  // 2 on it is drawn whatever the word holds.
  for (const Row& row : {Row{0, 0x80FFFFFF, false}, Row{1, 0x00000000, false}, Row{1, 0xFF000000, true},
                         Row{0, 0xFF123456, true}, Row{2, 0x00000000, true}, Row{3, 0x12000000, true}}) {
    SCOPED_TRACE(std::to_string(row.state) + " " + std::to_string(row.word));
    RowGame g;
    guest_write8(title_list + L::state, row.state);
    guest_write32(title_list + L::item_words + 4 * 3, row.word);
    const kit::Result r = g.run("libtitle.DrawTitleItem", {kCursor, 3, 140, 176, 200});
    // Three calls are the colour calls that row 3 makes when drawn. Zero means it returned before
    // setting anything.
    EXPECT_EQ(g.k.calls.size(), row.drawn ? 3u : 0u);
    EXPECT_EQ(r.v0, kCursor);
  }
}

// draw_menu_text through a test native: the copy, the fit flag's low byte,
// and positions in u32 (a negative x wraps as the guest computes it).
struct MenuTextCase {
  const char* text;
  u32 x, fit;
};
// A global, because the test native is a plain function and cannot capture the case.
MenuTextCase g_menu_text;
void run_draw_menu_text(SwapCtx* ctx) {
  // Fixed y 20 and width 300. x and fit come from the case, so a wrapped negative x can be passed
  // as the guest would.
  swap_ret(ctx, draw_menu_text(ctx, kCursor, g_menu_text.x, 20, 300, g_menu_text.text, g_menu_text.fit));
}

TEST(TitleText, DrawMenuTextCopiesAtMostSixtyCharacters) {
  const std::string seventy(70, 'x');
  // x 0xFFFFFFF0 is -16, which the box receives as -16 * 64 = 0xFFFFFC00. fit 0x100 has a zero low
  // byte, so no colour or width calls are expected.
  g_menu_text = {seventy.c_str(), 0xFFFFFFF0, 0x100};  // fit's low byte 0: no measuring
  RowGame g(0);
  std::vector<u16> copy;
  g.import(kNidTextBox).answers([&](CpuContext* c) {
    // Reads two characters past the 60 kept, to see the end mark and the untouched buffer after
    // it.
    for (u32 i = 0; i < 62; ++i) copy.push_back(guest_read16(c->gpr[R_A3] + 2 * i));
  });
  guest_zero(kEntrySp - 128, 128);
  // Pattern bytes in the stack buffer make any character the copy did not write show as non-zero.
  fill_pattern(kEntrySp - 128, 128);
  const kit::Result r = g.k.run(run_draw_menu_text, g.m);
  EXPECT_EQ(g.calls_differ({{nid(kNidTextBegin), {kCursor}, {}},
                            {nid(kNidTextBox), {0xFFFFFC00, 20 * 64, 302 * 64, kEntrySp - 128}, {}},
                            {nid(kNidTextEnd), {}, {}}}),
            Lines{});
  ASSERT_EQ(copy.size(), 62u);
  for (u32 i = 0; i < 60; ++i) EXPECT_EQ(copy[i], 'x') << i;
  EXPECT_EQ(copy[60], 0u);
  EXPECT_NE(copy[61], 0u);  // the pattern after the end mark is left
  EXPECT_EQ(r.v0, 0xE0Du);
}

TEST(TitleText, DrawMenuTextWidensEachByteToACharacter) {
  // 0xE9 must reach the guest as 0x00E9, so each byte is widened without sign extension.
  g_menu_text = {"A\xE9", 10, 1};
  // A width of exactly 300 pixels, equal to the box, with the low byte of fit set to 1 so the text
  // is measured.
  RowGame g(64 * 300);
  std::vector<u16> copy;
  g.import(kNidTextBox).answers([&](CpuContext* c) {
    for (u32 i = 0; i < 3; ++i) copy.push_back(guest_read16(c->gpr[R_A3] + 2 * i));
  });
  g.k.run(run_draw_menu_text, g.m);
  EXPECT_EQ(copy, (std::vector<u16>{0x41, 0xE9, 0}));
}

// --- the title list ---

TEST(TitleText, InitTitleListMakesThreeRowsAtEveryBase) {
  for (u32 base : {title_module_load_address, kit::kOtherBase}) {
    for (u32 saved : {0u, 5u}) {
      SCOPED_TRACE(std::to_string(base) + " " + std::to_string(saved));
      TitleGame g(base);
      // This import's answer decides byte +80: 1 when it returns 0, else 0.
      g.import(0xE36AFCA5).returns(saved);
      g.at(kResetList);
      g.load();
      // Chaining lets ResetList run as the native replacement inside InitTitleList rather than as
      // a stub.
      g.k.chain(g.m, {kResetList});
      // Bytes the function leaves alone keep the pattern and are copied into want unchanged.
      fill_pattern(title_list, L::size);
      const kit::Result r = g.check("libtitle.InitTitleList");
      std::vector<u8> want = bytes_at(title_list, L::size);  // the kept bytes; the rest typed below
      put_bytes(want, 0, {0x00});
      put_bytes(want, 2, {0x00, 0x04, 0x02, 0x00, 0x00, 0x00, 0x03});
      put_bytes(want, 10, {0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00});  // 4 + 1 x 3
      put_bytes(want, 20, std::vector<u8>(48, 0));
      put_bytes(want, 68, {0x00, 0x00, 0x8C, 0x00, 0xB0, 0x00, 0xC8, 0x00, 0x18, 0x00});
      put_bytes(want, 78, {0x01, 0x05, static_cast<u8>(saved == 0 ? 1 : 0), 0x00, 0xFF, 0x00, 0x00, 0x04, 0x01});
      put_bytes(want, 88, {0xFF, 0x00});
      put_bytes(want, 92, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x80, 0x80, 0x80,
                           0xFF, 0x80, 0x80, 0x80, 0xFF, 0x00});
      // The stored function address follows the module base, which is why both bases are run.
      const u32 fn = base + 0x76E0;
      put_bytes(want, 120, {static_cast<u8>(fn), static_cast<u8>(fn >> 8), static_cast<u8>(fn >> 16),
                            static_cast<u8>(fn >> 24)});
      // The kept bytes are the pattern's: +1, +9, +18, +19, +87, +90, +91, +113..+119.
      for (u32 kept : {1u, 9u, 18u, 19u, 87u, 90u, 91u, 113u, 119u}) EXPECT_GE(want[kept], 0x81u) << kept;
      EXPECT_EQ(bytes_at(title_list, L::size), want);
      EXPECT_EQ(r.v0, title_list + 20);  // ResetList's
      EXPECT_EQ(g.k.calls.size(), 1u);   // the saved cursor; ResetList runs natively
    }
  }
}

TEST(TitleText, InitListAndResetListAsMemoryImages) {
  TitleGame g;
  g.at(kResetList);
  g.load();
  g.k.chain(g.m, {kResetList});
  constexpr u32 kList = 0x09000000;
  fill_pattern(kList, L::size);
  const std::vector<u8> before = bytes_at(kList, L::size);
  kit::Result r = g.check("libtitle.InitList", {kList});
  std::vector<u8> want = before;
  put_bytes(want, 0, {0x00});
  // Byte +8 is the count: 3 for the title list and 8 here, and it feeds the end word at +16.
  put_bytes(want, 2, {0x00, 0x04, 0x02, 0x00, 0x00, 0x00, 0x08});
  put_bytes(want, 10, {0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00});  // 4 + 1 x 8
  put_bytes(want, 20, std::vector<u8>(48, 0));
  put_bytes(want, 68, {0x00, 0x00, 0x80, 0x00, 0x28, 0x00, 0xF0, 0x00, 0x20, 0x00});
  put_bytes(want, 78, {0x01, 0x05, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x04, 0x01});
  put_bytes(want, 88, {0xFF, 0x00});
  put_bytes(want, 92, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x80, 0x80, 0x80, 0xFF,
                       0x80, 0x80, 0x80, 0xFF, 0x00});
  // InitList stores no function at +120, unlike InitTitleList.
  put_bytes(want, 120, {0, 0, 0, 0});
  EXPECT_EQ(bytes_at(kList, L::size), want);
  EXPECT_EQ(r.v0, kList + 20);

  fill_pattern(kList, L::size);
  // With count 3, ResetList(list, 10, 0xFFFF) writes start 10, step 0xFFFF and end 10 + 0xFFFF * 3
  // = 0x30007, kept to 16 bits as 7.
  guest_write8(kList + L::count, 3);
  want = bytes_at(kList, L::size);
  r = g.check("libtitle.ResetList", {kList, 10, 0xFFFF});
  put_bytes(want, 10, {0x0A, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x07, 0x00});  // 10 + 0xFFFF x 3, 16 bits
  // ResetList clears only 40 bytes from +20 here, so bytes 60 to 67 keep the pattern.
  put_bytes(want, 20, std::vector<u8>(40, 0));
  EXPECT_EQ(bytes_at(kList, L::size), want);
  EXPECT_EQ(r.v0, kList + 20);
}

// --- windows and panels ---

TEST(TitleText, InitWindowClearsTheWholeRecordAndWritesItsDefaults) {
  TitleGame g;
  g.import(0xE1139F1A);
  g.import(0x2012884C).returns(0x3A);
  g.load();
  constexpr u32 kWindow = 0x09B299F8;
  // The pattern spans 4 bytes on each side of the 288-byte record, so stray writes next to it
  // would show.
  fill_pattern(kWindow - 4, 296);
  // This word reappears little-endian at +196 of the record.
  guest_write32(title_heap, 0x0A0B0C0D);
  const kit::Result r = g.check("libtitle.InitWindow", {kWindow});  // collector: the whole 288 bytes
  std::vector<u8> want(288, 0);
  put_bytes(want, 76, {0x01});
  put_bytes(want, 84, {0x00, 0x02});
  put_bytes(want, 88, {0x27, 0x00, 0xE0, 0x00});
  put_bytes(want, 108, {0x91, 0x01, 0x2E, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  put_bytes(want, 124, {0x01});
  put_bytes(want, 136, {0x01});
  put_bytes(want, 144, {0x0C, 0x00, 0x0C, 0x00, 0x06, 0x00, 0x06, 0x00, 0x0D});
  put_bytes(want, 156, {0xFF, 0xFF, 0xFF, 0xFF});
  put_bytes(want, 164, {0x0D, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x02});
  put_bytes(want, 196, {0x0D, 0x0C, 0x0B, 0x0A, 0x01, 0x10, 0x00, 0x00, 0x02, 0x00, 0x02});
  put_bytes(want, 240, {0x79, 0x01, 0x0D, 0x00});
  EXPECT_EQ(bytes_at(kWindow, 288), want);
  EXPECT_GE(guest_read8(kWindow - 1), 0x81u);  // neighbours untouched
  EXPECT_GE(guest_read8(kWindow + 288), 0x81u);
  // One import runs twice on the window and the other once. The function returns that last
  // import's result.
  EXPECT_EQ(g.calls_differ({{nid(0xE1139F1A), {kWindow}, {}}, {nid(0xE1139F1A), {kWindow}, {}},
                            {nid(0x2012884C), {kWindow}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x3Au);
  // The changed bytes are exactly the record, matching the collector's single range.
  EXPECT_EQ(r.changed, (Ranges{{kWindow, 288}}));
  // RegisterWindow makes one call to each import and passes the same result back.
  const kit::Result reg = g.run("libtitle.RegisterWindow", {kWindow});
  EXPECT_EQ(g.calls_differ({{nid(0xE1139F1A), {kWindow}, {}}, {nid(0x2012884C), {kWindow}, {}}}), Lines{});
  EXPECT_EQ(reg.v0, 0x3Au);
}

// The collector of InitWindow reports the whole record: verify undoes what
// the native wrote before the game's own function runs, and the native
// clears bytes 0 to 75 too.
TEST(TitleText, InitWindowsCollectorCoversTheClearedHead) {
  SwapRanges ranges;
  CpuContext cpu{};
  // The collector gets only a hand-built context with a0 set. It reports the record from a0
  // without running anything.
  cpu.gpr[R_A0] = 0x09B298D8;
  SwapCtx ctx{&cpu, nullptr, title_module_load_address};
  TitleGame::record("libtitle.InitWindow").collector(&ctx, &ranges);
  ASSERT_EQ(ranges.count, 1);
  EXPECT_EQ(ranges.items[0].addr, 0x09B298D8u);
  EXPECT_EQ(ranges.items[0].len, 288u);
}

TEST(TitleText, ResetPanelKeepsBytesOneAndElevenAndTheHighNibbleOfTen) {
  TitleGame g;
  g.load();
  // The panel's first 36 bytes are compared, and byte 36 must keep its pattern.
  constexpr u32 kPanel = 0x09B29C39;  // an odd address: the store at +2 is unaligned
  fill_pattern(kPanel, 40);
  std::vector<u8> want = bytes_at(kPanel, 36);
  const kit::Result r = g.check("libtitle.ResetPanel", {kPanel});
  put_bytes(want, 0, {0x00});
  put_bytes(want, 2, {0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x0F, 0x00});
  // Byte 10 keeps its high nibble from the pattern and gets 4 in the low nibble.
  want[10] = static_cast<u8>((want[10] & 0xF0) | 4);
  put_bytes(want, 12, {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0xFF,
                       0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(bytes_at(kPanel, 36), want);
  EXPECT_GE(guest_read8(kPanel + 36), 0x81u);
  // v0 still holds the kit's sentinel, so the replacement sets no result.
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
}

// --- the row menu's settings ---

TEST(TitleText, RowMenuSettingsAndTheNewText) {
  using R = TitleRowMenu;
  TitleGame g;
  g.at(0x8658);
  g.at(0x89D4).returns(0x44);
  g.load();
  kit::Result r = g.check("libtitle.SetTextBoxFontSize", {0x1234});
  // Only the low byte 0x34 of the argument is stored, at +0xA0 and +0xAC, and the collector covers
  // just those two bytes.
  EXPECT_EQ(guest_read8(R::addr + 0xA0), 0x34u);
  EXPECT_EQ(guest_read8(R::addr + 0xAC), 0x34u);
  EXPECT_EQ(r.changed, (Ranges{{0x09B2CC98, 1}, {0x09B2CCA4, 1}}));
  r = g.check("libtitle.RequestChange");
  // RequestChange sets the row menu's first word (0x09B2CBF8, R::addr) to 1.
  EXPECT_EQ(guest_read32(0x09B2CBF8), 1u);
  for (u32 value : {0u, 7u}) {
    SCOPED_TRACE(value);
    fill_pattern(R::addr, R::size);
    guest_write32(R::addr, value ? 0 : 2);
    // Fields written, relative to R::addr: +0x80 is 1 when the value is non-zero, +0xE4 takes the
    // pointer, +0x144 gets 20 cleared bytes, and +0xA8 takes the value.
    r = g.check("libtitle.ResetMenuInput", {0x09300000, value});
    EXPECT_EQ(guest_read32(0x09B2CC78), value ? 1u : 0u);
    EXPECT_EQ(guest_read32(0x09B2CCDC), 0x09300000u);
    EXPECT_EQ(bytes_at(0x09B2CD3C, 20), std::vector<u8>(20, 0));
    EXPECT_GE(guest_read8(0x09B2CD3C + 20), 0x81u);
    EXPECT_EQ(guest_read32(0x09B2CCA0), value);
    EXPECT_EQ(guest_read32(0x09B2CBF8), value ? 1u : 2u);
    EXPECT_EQ(g.calls_differ({{off(0x8658), {}, {}}, {off(0x89D4), {}, {}}}), Lines{});
    EXPECT_EQ(r.v0, 0u);
  }
}

TEST(TitleText, TextStateAndTheThreeTextBoxes) {
  TitleGame g;
  g.import(0x06380DFA);
  g.import(0xAB962AE7).returns(0xAB);
  g.import(kNidTextBegin);
  for (u32 n : {kNidTextBox, 0xB89D38DCu, 0x3BB2BAC6u}) g.import(n);
  g.import(kNidTextEnd).returns(0xE0D);
  g.load();
  // SetTextBoxFont passes only the pointer on. It calls the second import with no arguments
  // checked and returns its result.
  kit::Result r = g.run("libtitle.SetTextBoxFont", {0x09300000, 9});
  EXPECT_EQ(g.calls_differ({{nid(0x06380DFA), {0x09300000}, {}}, {nid(0xAB962AE7), {}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0xABu);
  for (u32 text_nid : {kNidTextBox, 0xB89D38DCu}) {
    SCOPED_TRACE(text_nid);
    r = g.run(text_nid == kNidTextBox ? "libtitle.DrawBoxedText" : "libtitle.DrawTextLine",
              {kCursor, 0xFFFFFFFF, 3, 100, 0x09300000});
    EXPECT_EQ(g.calls_differ({{nid(kNidTextBegin), {kCursor}, {}},
                              {nid(text_nid), {0xFFFFFFC0, 192, 102 * 64, 0x09300000}, {}},
                              {nid(kNidTextEnd), poisoned(2), {}}}),
              Lines{});
    EXPECT_EQ(r.v0, 0xE0Du);
  }
  // Each of the four coordinates is multiplied by 64: 5, 6, 7 and 8 become 320, 384, 576 and 640,
  // and the colour argument is 0xFFFFFFFF.
  r = g.run("libtitle.DrawRect", {kCursor, 5, 6, 7, 8, 0x09300000});
  EXPECT_EQ(g.calls_differ({{nid(kNidTextBegin), {kCursor}, {}},
                            {nid(0x3BB2BAC6), {320, 384, 576, 640, 0x09300000, 0xFFFFFFFF}, {}},
                            {nid(kNidTextEnd), poisoned(2), {}}}),
            Lines{});
}

TEST(TitleText, DrawMessageTextTakesItsSevenArguments) {
  RowGame g;
  guest_write32(title_language, 0);
  guest_write32(0x09B2C7BC, 0x09410000);
  // Argument 4 selects record 4 in language 0's archive and argument 5 the text index 55.
  // Arguments 0 to 3 and 6 go to the aligned draw, with 0 inserted as its fifth argument.
  const kit::Result r = g.run("libtitle.DrawMessageText", {kCursor, 1, 2, 3, 4, 55, 2});
  EXPECT_EQ(g.calls_differ({{nid(kNidArchiveEntry), {0x09410000, g.mod(0x288FC + 132 * 4)}, {}},
                            {nid(kNidText), {0x0A1, 55}, {}},
                            {off(kDrawAlignedText), {kCursor, 1, 2, 3, 0, 0x09300000 + 55, 2}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, kCursor + 5);
}

// --- slots ---

constexpr u32 kNidSlotRange = 0x831C5769, kNidSlotProgress = 0x558B2DCB;

TEST(TitleText, SlotSetRangeByMode) {
  struct Row {
    u32 slot_handle, mode;
    std::vector<u32> range;  // empty: no call
  };
  // Mode 0 sets the range start to start + 1, modes 1 and 2 set it to start to last + 1, and other
  // modes or a zero handle make no call.
  const Row rows[] = {{0x5107, 0, {0x5107, 5, 6}}, {0x5107, 1, {0x5107, 5, 10}}, {0x5107, 2, {0x5107, 5, 10}},
                      {0x5107, 3, {}},             {0x5107, 0xFFFFFFFF, {}},     {0, 0, {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    TitleGame g;
    g.import(kNidSlotRange).returns(0x8A);
    g.load();
    guest_write32(title_slot(7), row.slot_handle);
    const kit::Result r = g.run("libtitle.SlotSetRange", {7, row.mode, 5, 9});
    if (row.range.empty()) {
      EXPECT_TRUE(g.k.calls.empty());
      EXPECT_EQ(r.v0, kit::kV0Sentinel);
    } else {
      EXPECT_EQ(g.calls_differ({{nid(kNidSlotRange), row.range, {}}}), Lines{});
      EXPECT_EQ(r.v0, 0x8Au);
    }
  }
}

TEST(TitleText, SlotLoadTakesTheHandleFromTheCurrentArchive) {
  TitleGame g;
  g.import(kNidArchiveEntry).returns(0x5A5A);
  g.import(kNidSlotRange).returns(0x8A);
  g.load();
  guest_write32(title_language, 0);
  guest_write32(0x09B2C7BC, 0x09410000);
  kit::Result r = g.run("libtitle.SlotLoad", {13, 1, 17, 96});
  // The handle comes from the archive entry of record 13 (64-byte records from 0x27F38). Mode 1
  // then sets the range 17 to 96 + 1.
  EXPECT_EQ(g.calls_differ({{nid(kNidArchiveEntry), {0x09410000, g.mod(0x27F38 + 64 * 13)}, {}},
                            {nid(kNidSlotRange), {0x5A5A, 17, 97}, {}}}),
            Lines{});
  // The handle is also stored in the slot 13 word that Slot13Progress reads.
  EXPECT_EQ(guest_read32(0x09B29804), 0x5A5Au);
  EXPECT_EQ(r.v0, 0x8Au);
  r = g.run("libtitle.SlotLoad", {13, 3, 17, 96});  // no range: the handle call's v0
  EXPECT_EQ(r.v0, 0x5A5Au);
}

TEST(TitleText, SlotQueryAndSlot13Progress) {
  struct Row {
    s32 progress;
    u32 stage;
  };
  // Stages: below 16 (including -1, read as signed) gives 0, 16 exactly gives 1, 17 to 95 gives 2,
  // and 96 or more gives 3.
  for (const Row& row : {Row{15, 0}, Row{16, 1}, Row{17, 2}, Row{95, 2}, Row{96, 3}, Row{400, 3}, Row{-1, 0}}) {
    SCOPED_TRACE(row.progress);
    TitleGame g;
    g.import(kNidSlotProgress).returns(static_cast<u32>(row.progress));
    g.at(0x6568);
    g.load();
    guest_write32(0x09B29804, 0x13);
    const kit::Result r = g.run("libtitle.Slot13Progress");
    std::vector<kit::Expected> want = {{nid(kNidSlotProgress), {0x13}, {}}};
    // Only stage 1 makes the extra call at 0x6568, with 13, 2, 17 and 96.
    if (row.stage == 1) want.push_back({off(0x6568), {13, 2, 17, 96}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, row.stage);
    EXPECT_EQ(g.run("libtitle.SlotQuery", {13}).v0, static_cast<u32>(row.progress));
  }
  // With no handle written at 0x09B29804, both functions skip the import. The progress stage is 0
  // and the query gives -1.
  TitleGame g;
  g.import(kNidSlotProgress);
  g.load();
  EXPECT_EQ(g.run("libtitle.Slot13Progress").v0, 0u);
  EXPECT_EQ(g.run("libtitle.SlotQuery", {13}).v0, 0xFFFFFFFFu);
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(TitleText, SlotDrawHandsAClearedRecordWithTheFrameWord) {
  TitleGame g;
  constexpr u32 kFrameWord = 0x09000040;
  // The first import returns a pointer. The word it points to is copied into the record's first
  // word.
  g.import(0xB2B9FEFA).returns(kFrameWord);
  g.import(0x85F89FE8).draws(0x10);
  std::vector<u8> record;
  g.import(0x7187E0F0).answers([&](CpuContext* c) {
    record = bytes_at(c->gpr[R_A2], 100);
    c->gpr[R_V0] = c->gpr[R_A0] + 0x20;
  });
  g.import(0x89812D8A).draws(0x40);
  g.load();
  guest_write32(kFrameWord, 0x0BADF00D);
  guest_write32(title_slot(5), 0x5107);
  // Pattern below the stack top shows that the 96-byte record at kEntrySp - 96 is handed over
  // cleared apart from that word.
  fill_pattern(kEntrySp - 112, 112);
  const u32 rec = kEntrySp - 96;
  kit::Result r = g.run("libtitle.SlotDraw", {kCursor, 5});
  // The cursor is threaded through the chain: +0x10 from the second call, +0x20 from the third's
  // answer, +0x40 from the last, giving kCursor + 0x70.
  EXPECT_EQ(g.calls_differ({{nid(0xB2B9FEFA), {kCursor, 5}, {}},
                            {nid(0x85F89FE8), {kCursor}, {}},
                            {nid(0x7187E0F0), {kCursor + 0x10, 0x5107, rec}, {}},
                            {nid(0x89812D8A), {kCursor + 0x30}, {}}}),
            Lines{});
  std::vector<u8> want(96, 0);
  put_bytes(want, 0, {0x0D, 0xF0, 0xAD, 0x0B});
  ASSERT_EQ(record.size(), 100u);
  EXPECT_EQ(std::vector<u8>(record.begin(), record.begin() + 96), want);
  EXPECT_EQ(r.v0, kCursor + 0x70);
  // Slot 6 has no handle, so nothing is called and the cursor comes back unchanged.
  r = g.run("libtitle.SlotDraw", {kCursor, 6});
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(r.v0, kCursor);
}

// --- saves and settings ---

TEST(TitleText, AnyCardOwnedStopsAtTheFirstOwnedCard) {
  struct Row {
    u32 owned;  // 0: none
    size_t calls;
    u32 v0;
  };
  // Cards 2 to 151 are asked in order. A non-zero halfword at +2 stops the search: card 40 takes
  // 39 calls. Card 1 is never asked, so it counts as none owned.
  for (const Row& row : {Row{40, 39, 1}, Row{2, 1, 1}, Row{151, 150, 1}, Row{1, 150, 0}, Row{0, 150, 0}}) {
    SCOPED_TRACE(row.owned);
    TitleGame g;
    // Each card's record is 4 bytes at 0x09000000 + 4 * card, and 153 of them are cleared below.
    g.import(0xE29EEFC7).answers([](CpuContext* c) { c->gpr[R_V0] = 0x09000000 + 4 * c->gpr[R_A0]; });
    g.load();
    for (u32 card = 0; card <= 152; ++card) guest_write32(0x09000000 + 4 * card, 0);
    if (row.owned) guest_write16(0x09000000 + 4 * row.owned + 2, 1);
    const kit::Result r = g.run("libtitle.AnyCardOwned");
    ASSERT_EQ(g.k.calls.size(), row.calls);
    EXPECT_EQ(g.k.calls.front().a[0], 2u);
    EXPECT_EQ(g.k.calls.back().a[0], 2 + row.calls - 1);
    EXPECT_EQ(r.v0, row.v0);
  }
}

TEST(TitleText, SaveFlagAndSettingsRewrite) {
  TitleGame g;
  // The first answer, 0, gives 0. The second, 0x80000000, gives 1, so any non-zero answer counts
  // as set.
  g.import(0xE4D6C77A).then(0).returns(0x80000000);
  g.import(0x94A4EC34).answers([](CpuContext* c) { c->gpr[R_V0] = 0x50 + c->gpr[R_A0]; });
  g.import(0xFFA11C10).returns(0xF1);
  g.load();
  EXPECT_EQ(g.run("libtitle.SaveFlag8").v0, 0u);
  EXPECT_EQ(g.calls_differ({{nid(0xE4D6C77A), {8}, {}}}), Lines{});
  EXPECT_EQ(g.run("libtitle.SaveFlag8").v0, 1u);
  const kit::Result r = g.run("libtitle.RewriteSettings");
  // Settings 2, 0 and 1 are each read and written back in that order. The value written is the one
  // read (0x50 + id), and the result is the last write's.
  EXPECT_EQ(g.calls_differ({{nid(0x94A4EC34), {2}, {}},
                            {nid(0xFFA11C10), {2, 0x52}, {}},
                            {nid(0x94A4EC34), {0}, {}},
                            {nid(0xFFA11C10), {0, 0x50}, {}},
                            {nid(0x94A4EC34), {1}, {}},
                            {nid(0xFFA11C10), {1, 0x51}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0xF1u);
}

}  // namespace
