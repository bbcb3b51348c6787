// The options screen: the GRAPHICS page's input through the real graphics
// options and an in-memory settings file, its drawing (colours, arrows, blink,
// title); the game page's input over its rows and edges, the settings' getter
// and setter orders, the page's layout, help texts, volume cells and a
// PC-style tint worked out by hand; the record's life, a failed allocation
// included.
#include "../../host/host_test_util.h"
#include "title_game.h"

namespace {

using namespace titletest;
using S = TitleScreenState;

// Handed to the drawing entries as their first argument; with no record, DrawOptionsRows returns
// it unchanged as its result.
constexpr u32 kCursor = 0x08A00000;
// Import ids that the fake answers or records; tests pick calls out of the log by these ids to
// read sounds, volumes, text colours, sprites and messages.
constexpr u32 kNidPad = 0xF5E3080C, kNidMask = 0x8171F765, kNidSound = 0x2AE3C0AD, kNidLanguage = 0x31454993,
              kNidAllocate = 0x41AABF28, kNidFree = 0x20E340D9, kNidSetVolume = 0xFFA11C10,
              kNidTextColour = 0x60B55A50, kNidTextPut = 0x2A36F037, kNidColour = 0x23E69878,
              kNidSprite = 0xFDD168CA, kNidMessage = 0xE58C0FDC, kNidTextureRect = 0x8EA6B1E7;
// Registering these only makes their calls recordable; the order ReadSettings calls them in is
// checked separately and differs from this array's order.
constexpr u32 kGetters[] = {0xFD0CE644, 0x7790CFC1, 0x085FA98E, 0xD6E88BCA, 0x94A4EC34};
// The last setter is the volume setter, called once per volume with (channel, level); applied()
// lists the order all nine setter calls must come in.
constexpr u32 kSetters[] = {0xEFA3AD6C, 0xF2E1778A, 0xBBAEFACC, 0x0EDCABED, kNidSetVolume};
// Every drawing and text import of the pages.
constexpr u32 kDrawNids[] = {0x1D98951B, 0x399AC68A, 0x42110BF9, 0xE6E4401F, 0xF462EE6E, 0x4175E3DB, 0x5CBB9E43,
                             kNidColour, 0x9EA6989A, kNidTextureRect, kNidSprite, 0x942B03D0, kNidTextColour,
                             0xC9D9E989, 0xC6C15111, kNidMessage, 0x66F8E113, 0xB8AD96EA, kNidTextPut, 0xA4AFF8E6};
// Button bits as written into the pad block. The mask import answers kConfirm when its argument is
// 0 and kCancel otherwise, so confirm is matched through mask(0) and cancel through mask(1).
constexpr u32 kConfirm = 0x4000, kCancel = 0x2000;
// Direction bits, usable in both the fresh-press word and the held word.
constexpr u32 kUp = 0x10, kRight = 0x20, kDown = 0x40, kLeft = 0x80;
// A module offset that is stubbed here; entering the screen calls it with (0, 4095, 4094), and
// leaving the game page calls it with (1, 4095, 5).
constexpr u32 kRequestScreen16 = 0x4B50;

// The options record's fields.
constexpr u32 kKind = 0x00, kRow = 0x04, kSettings = 0x08, kSaved = 0x0C, kSeen = 0x10, kHeap = 0x14, kArchive = 0x18,
              kBlink = 0x24;

// A TitleGame with every import and offset the options entries reach already registered, plus
// helpers to press buttons, filter the call log and plant a record.
struct OptionsGame : TitleGame {
  // Every registration has to come before load(), which is why load() is the constructor's last
  // step.
  OptionsGame() {
    // Sixteen bytes on the fake heap; the pad import returns this address, and press() fills its
    // words at +4 and +12.
    pad = k.heap(16);
    import(kNidPad).returns(pad);
    import(kNidMask).answers([](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A0] == 0 ? kConfirm : kCancel; });
    import(kNidLanguage).answers([this](CpuContext* c) { c->gpr[R_V0] = language; });
    import(kNidTextPut).answers([this](CpuContext* c) {
      // Only calls with a non-null text pointer in A3 add to texts, so the vector keeps the drawn
      // strings in call order for checks on its first and last entries.
      if (c->gpr[R_A3]) texts.push_back(wide_text(c->gpr[R_A3]));
      c->gpr[R_V0] = 0;
    });
    // Registered without an answer, so calls are only recorded; tests attach answers later through
    // import(n).returns or answers.
    for (u32 n : {kNidSound, kNidAllocate, kNidFree}) import(n);
    for (u32 n : kGetters) import(n);
    for (u32 n : kSetters) import(n);
    for (u32 n : kDrawNids) import(n);
    // Module offsets stubbed so that calls into them are recorded; tests set their results later
    // with at(off).returns.
    for (u32 off : {kRequestScreen16, 0x40D4u, 0x8D3Cu, 0x8FA4u, 0x8FB4u, 0x64DCu, 0x65F4u, 0x6568u, 0x2700u,
                    0x662Cu, 0x66BCu})
      at(off);
    load();
  }
  // The page's host state back to its start.
  ~OptionsGame() {
    // The host page flags are globals, so each OptionsGame clears them when destroyed; otherwise
    // one case would leak into the next.
    title_graphics_page = title_graphics_cursor = 0;
    title_graphics_row = title_graphics_archive = title_graphics_blink = 0;
  }
  // The word at +4 takes fresh presses and the one at +12 takes held or repeating buttons; the
  // cases tell "a fresh up" from "up held" only by which word carries the bit.
  void press(u32 pressed, u32 repeat) {
    guest_write32(pad + 4, pressed);
    guest_write32(pad + 12, repeat);
  }
  // Keeps the recorded calls with the given id, in the order they were made.
  std::vector<kit::Call> calls_of(u32 n) const {
    std::vector<kit::Call> out;
    for (const kit::Call& c : k.calls)
      if (c.nid == n) out.push_back(c);
    return out;
  }
  // The first argument of each sound call, in order; an empty vector means no sound was asked for.
  std::vector<u32> sounds() const {
    std::vector<u32> out;
    for (const kit::Call& c : calls_of(kNidSound)) out.push_back(c.a[0]);
    return out;
  }
  std::vector<u32> first_args(u32 n) const {
    std::vector<u32> out;
    for (const kit::Call& c : calls_of(n)) out.push_back(c.a[0]);
    return out;
  }
  // A record at the screen's pointer, as InitOptionsScreen leaves it.
  u32 record(u32 kind, u32 row, u32 settings) {
    // Forty-eight bytes, the same size InitOptionsScreen asks the allocate import for.
    const u32 r = k.heap(48);
    // The options entries reach the record through this pointer, so it must be set before any of
    // them runs.
    guest_write32(title_options_screen, r);
    guest_write32(r + kKind, kind);
    guest_write32(r + kRow, row);
    guest_write32(r + kSettings, settings);
    // The saved word starts equal to the working one; cancel writes the saved word back, and
    // ConfirmAppliesAndCancelRestoresTheWordReadAtEntry relies on that.
    guest_write32(r + kSaved, settings);
    // The heap field; FreeOptionsScreen passes this field, together with the block, to the free
    // import.
    guest_write32(r + kHeap, 0x0777);
    return r;
  }
  // The language import answers this value; with 0 the game page can reach row 2, and any other
  // value skips it.
  u32 pad = 0, language = 0;
  std::vector<std::string> texts;
};

// --- the GRAPHICS page's input ---

struct GraphicsCase {
  const char* what;
  // title_graphics_row before the step runs.
  s32 row;
  // pressed goes to the fresh-press word and repeat to the held word.
  u32 pressed, repeat;
  // The starting choice of the row whose choice is checked; choice_after is its expected value
  // afterwards.
  int choice;
  std::vector<u32> sounds;
  int choice_after;
  const char* key;  // the settings file's key written, or null for none
  s32 row_after;
  // The screen step afterwards: 3 while the page keeps taking input, 4 once confirm or cancel
  // leaves it.
  u16 step_after;
};

// The settings-file key written for each graphics row; the default branch covers the remaining
// row, which the "right steps on" case reaches at row 6.
const char* file_key(int row) {
  switch (row) {
    case OPT_FRAME_RATE: return "fps60";
    case OPT_SYNC: return "sincronizacao";
    case OPT_FILTER: return "filtro";
    default: return "proporcao";
  }
}

TEST(TitleOptionsGraphics, InputThroughTheGraphicsOptions) {
  // Worked case: row 4 at choice 0 with left and right both held cannot step left, so it steps
  // right to 1 and writes "sincronizacao=1"; at choice 1 left wins instead, as the row 5 case
  // shows.
  const GraphicsCase cases[] = {
      {"left steps back", 3, 0, kLeft, 1, {25106}, 0, "fps60", 3, 3},
      {"left at choice 0: nothing", 3, 0, kLeft, 0, {}, 0, nullptr, 3, 3},
      {"left at 0 with right held acts as right", 4, 0, kLeft | kRight, 0, {25106}, 1, "sincronizacao", 4, 3},
      {"right at the last choice: nothing", 5, 0, kRight, 2, {}, 2, nullptr, 5, 3},
      {"right steps on", 6, 0, kRight, 0, {25106}, 1, "proporcao", 6, 3},
      {"left wins over right when it can move", 5, 0, kLeft | kRight, 1, {25106}, 0, "filtro", 5, 3},
      {"up held", 3, 0, kUp, 1, {25106}, 1, nullptr, 2, 3},
      {"up held at row 0 stays", 0, 0, kUp, 0, {}, 0, nullptr, 0, 3},
      {"a fresh up at row 0 wraps", 0, kUp, 0, 0, {25106}, 0, nullptr, 6, 3},
      {"down held at row 6 stays", 6, 0, kDown, 0, {}, 0, nullptr, 6, 3},
      {"a fresh down at row 6 wraps", 6, kDown, kDown, 0, {25106}, 0, nullptr, 0, 3},
      {"down held", 5, 0, kDown, 0, {25106}, 0, nullptr, 6, 3},
      {"confirm leaves keeping the choice", 3, 0, kConfirm | kLeft, 1, {25107}, 1, nullptr, 3, 4},
      {"cancel leaves keeping the choice", 4, 0, kCancel | kRight, 1, {25108}, 1, nullptr, 4, 4},
  };
  for (const GraphicsCase& t : cases) {
    SCOPED_TRACE(t.what);
    host_test_reset();
    OptionsGame g;
    // Rows 0 to 2 carry no choice of their own here, so their cases check row 3's choice, which
    // must stay unchanged.
    const int row = t.row >= 3 ? t.row : 3;  // the row whose choice is checked
    set_option(row, t.choice);
    // Cleared after set_option so that only the step's own writes are looked at.
    g_fake_ini.writes.clear();
    title_graphics_page = 1;
    title_graphics_cursor = 0;
    title_graphics_row = t.row;
    // Nonzero, so the check that the step leaves the blink counter at 0 means something.
    title_graphics_blink = 0xFFFFFF;
    // Step 3 is the step that reads input.
    set_state16(S::step, 3);
    g.press(t.pressed, t.repeat);
    g.run("libtitle.OptionsStep");
    EXPECT_EQ(g.sounds(), t.sounds);
    EXPECT_EQ(option_index(row), t.choice_after);
    if (t.key) {
      EXPECT_EQ(g_fake_ini.keys[file_key(row)], t.choice_after);
      EXPECT_NE(std::find(g_fake_ini.writes.begin(), g_fake_ini.writes.end(),
                          std::string(t.key) + "=" + std::to_string(t.choice_after)),
                g_fake_ini.writes.end());
    } else {
      // Row moves and blocked steps must write nothing to the settings file.
      EXPECT_EQ(g_fake_ini.writes, std::vector<std::string>{});
    }
    EXPECT_EQ(title_graphics_row, t.row_after);
    EXPECT_EQ(state16(S::step), t.step_after);
    // Every case leaves the cursor shown, whether anything changed or not.
    EXPECT_EQ(title_graphics_cursor, 1);
    EXPECT_EQ(title_graphics_blink, 0);
  }
  title_graphics_page = 0;
  host_test_reset();
}

TEST(TitleOptionsGraphics, LeavingTheGraphicsPageGoesBackToTheTitleMenu) {
  host_test_reset();
  OptionsGame g;
  title_graphics_page = 1;
  set_state16(S::step, 3);
  // Confirm arrives in the held word only and still ends the page.
  g.press(0, kConfirm);
  g.run("libtitle.OptionsStep");
  EXPECT_EQ(state16(S::step), 4u);
  EXPECT_EQ(g.sounds(), std::vector<u32>{25107});
  g.k.calls.clear();
  set_state16(S::step, 5);
  g.run("libtitle.OptionsStep");
  EXPECT_EQ(title_graphics_page, 0);
  // On the graphics page, step 5 makes this single call with (9, 9); the game page instead calls
  // 0x8FA4 and then 0x2700 with (9, 8).
  EXPECT_EQ(g.calls_differ({{off(0x2700), {9, 9}, {}}}), Lines{});
}

// --- the GRAPHICS page's drawing ---

struct GraphicsDraw {
  std::vector<u32> colours;  // text colours in order
  std::vector<u32> arrow_x;  // arrows drawn (x of their sprites after the blink colour)
  std::vector<u32> blink;    // the arrows' colours
  std::vector<std::string> texts;
};

// Runs DrawOptions once with the graphics page on and the classic look, then sorts the recorded
// calls into colours, texts and arrows.
GraphicsDraw draw_graphics(u16 step, u8 cursor_shown, s32 row, s32 blink) {
  ModernMenus look(false);
  OptionsGame g;
  title_graphics_page = 1;
  title_graphics_cursor = cursor_shown;
  title_graphics_row = row;
  title_graphics_blink = blink;
  set_state16(S::step, step);
  g.run("libtitle.DrawOptions", {kCursor});
  GraphicsDraw d;
  d.colours = g.first_args(kNidTextColour);
  d.texts = g.texts;
  const std::vector<kit::Call>& calls = g.k.calls;
  // An arrow is a colour call, a texture-rect call and a sprite call in a row; the colour call's
  // second argument is the blink colour, and the sprite call's second argument is its x.
  for (size_t i = 0; i + 2 < calls.size(); ++i)
    if (calls[i].nid == kNidColour && calls[i + 1].nid == kNidTextureRect && calls[i + 2].nid == kNidSprite) {
      d.blink.push_back(calls[i].a[1]);
      d.arrow_x.push_back(calls[i + 2].a[1]);
    }
  // Cleared here as well, since draw_graphics can run several times within one test.
  title_graphics_page = 0;
  return d;
}

TEST(TitleOptionsGraphics, FadeInDrawsEveryRowWhiteWithoutArrows) {
  host_test_reset();
  // Step 2, cursor hidden, row 3, blink counter 8.
  const GraphicsDraw d = draw_graphics(2, 0, 3, 8);
  // Tab title, seven rows, help line; no page title at step 2.
  ASSERT_EQ(d.colours.size(), 9u);
  // The last colour, the help line's, is left unchecked.
  for (size_t i = 0; i + 1 < d.colours.size(); ++i) EXPECT_EQ(d.colours[i], 0xFFFFFFFFu) << i;
  EXPECT_EQ(d.arrow_x, std::vector<u32>{});
  ASSERT_GE(d.texts.size(), 3u);
  EXPECT_EQ(d.texts[0], "GRAPHICS");
  EXPECT_EQ(d.texts[1], "Renderer");
  // Host texts are cut at 60 characters.
  EXPECT_EQ(d.texts.back(), std::string(option_help(3)).substr(0, 60));
}

TEST(TitleOptionsGraphics, TheSelectedRowIsBlackWithArrowsThatBlink) {
  host_test_reset();
  set_option(OPT_FILTER, 1);
  struct Case {
    const char* what;
    int choice;
    s32 blink;
    std::vector<u32> arrow_x;
    u32 colour;
  };
  // The arrows show when bit 3 of the blink counter is set: 8, 15 and 24 have it and give alpha
  // 0xFF, while 7 and 16 lack it and give alpha 0.
  const Case cases[] = {
      {"middle choice, shown", 1, 8, {284, 412}, 0xFFFFFFFF},
      {"middle choice, hidden", 1, 7, {284, 412}, 0x00FFFFFF},
      {"middle choice, 16 frames on: hidden", 1, 16, {284, 412}, 0x00FFFFFF},
      {"first choice: only the right arrow", 0, 15, {412}, 0xFFFFFFFF},
      {"last choice: only the left arrow", 2, 24, {284}, 0xFFFFFFFF},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    set_option(OPT_FILTER, t.choice);
    // Step 3 with the cursor shown on the filter row.
    const GraphicsDraw d = draw_graphics(3, 1, OPT_FILTER, t.blink);
    // Page title, tab title, seven rows, help line.
    ASSERT_EQ(d.colours.size(), 10u);
    // At step 3 the page title comes first, drawn in this colour.
    EXPECT_EQ(d.colours[0], 0xFF00E8FFu);
    // Row colours start at index 2, after the page title and the tab title.
    for (int i = 0; i < kOptionRows; ++i) EXPECT_EQ(d.colours[2 + i], i == OPT_FILTER ? 0xFF000000u : 0xFFFFFFFFu);
    EXPECT_EQ(d.arrow_x, t.arrow_x);
    for (u32 c : d.blink) EXPECT_EQ(c, t.colour);
    EXPECT_EQ(d.texts[0], "GRAPHICS");
    EXPECT_EQ(d.texts.back(), std::string(option_help(OPT_FILTER)).substr(0, 60));
  }
  host_test_reset();
}

// --- the game page's input ---

struct InputCase {
  const char* what;
  u32 kind, language;
  s32 row;
  u32 pressed, repeat;
  u32 settings;
  std::vector<u32> sounds;
  s32 row_after;
  u32 settings_after;
  std::vector<std::pair<u32, u32>> volumes;  // volume setter calls made while editing
};

TEST(TitleOptionsInput, RowsValuesAndCursorEdges) {
  const u32 w = 0x05070301;  // volumes 5, 7, 3; B = 0; bit A = 1
  // Worked cases: on row 2, right turns volume byte 1 from 3 to 4, giving w + 0x100 and a volume
  // call (2, 4); on row 4, left turns byte 3 from 5 to 4, giving w - 0x01000000 and a call (1, 4).
  // At the limits 15 and 0 the volume call is still made but no sound plays.
  const InputCase cases[] = {
      {"row 0 left sets the bit, sound even unchanged", 0, 0, 0, 0, kLeft, w, {25106}, 0, w, {}},
      {"row 0 right clears it", 0, 0, 0, 0, kRight, w, {25106}, 0, w & ~1u, {}},
      {"row 1 left at 0: no sound", 0, 0, 1, 0, kLeft, w, {}, 1, w, {}},
      {"row 1 right", 0, 0, 1, 0, kRight, w, {25106}, 1, w | 2, {}},
      {"row 1 right at 2: no sound", 0, 0, 1, 0, kRight, w | 4, {}, 1, w | 4, {}},
      {"row 2 volume 2 with its own sound", 0, 0, 2, 0, kRight, w, {25112}, 2, w + 0x100, {{2, 4}}},
      {"row 3 volume 0 at 15: sent anyway, no sound", 0, 0, 3, 0, kRight, 0x050F0301, {}, 3, 0x050F0301, {{0, 15}}},
      {"row 4 volume 1 left", 0, 0, 4, 0, kLeft, w, {25106}, 4, w - 0x01000000, {{1, 4}}},
      {"row 4 volume 1 left at 0", 0, 0, 4, 0, kLeft, 0x00070301, {}, 4, 0x00070301, {{1, 0}}},
      {"row 5 right up to 3", 0, 0, 5, 0, kRight, 0x10, {25106}, 5, 0x18, {}},
      {"row 5 right at 3", 0, 0, 5, 0, kRight, 0x18, {}, 5, 0x18, {}},
      {"row 6 left sets bit 5", 0, 0, 6, 0, kLeft, 0, {25106}, 6, 0x20, {}},
      {"row 7 left sets bit 7", 0, 0, 7, 0, kLeft, 0, {25106}, 7, 0x80, {}},
      {"row 8 left sets bit 6", 0, 0, 8, 0, kLeft, 0, {25106}, 8, 0x40, {}},
      {"row 9 changes nothing", 0, 0, 9, 0, kLeft, w, {}, 9, w, {}},
      {"language 0: down from 1 reaches 2", 0, 0, 1, kDown, 0, w, {25106}, 2, w, {}},
      {"other language: down from 1 skips 2", 0, 1, 1, kDown, 0, w, {25106}, 3, w, {}},
      {"up from 3 goes to 1", 0, 0, 3, kUp, 0, w, {25106}, 1, w, {}},
      {"held up at the first row stays", 0, 0, 0, 0, kUp, w, {}, 0, w, {}},
      {"fresh up at row 0 wraps to 8", 0, 0, 0, kUp, 0, w, {25106}, 8, w, {}},
      {"fresh down at row 8 wraps to 0", 0, 0, 8, kDown, 0, w, {25106}, 0, w, {}},
      {"held down at row 8 stays", 0, 0, 8, 0, kDown, w, {}, 8, w, {}},
      {"kind 1: fresh up at 3 wraps to 8", 1, 0, 3, kUp, 0, w, {25106}, 8, w, {}},
      {"kind 1: fresh down at 8 wraps to 3", 1, 0, 8, kDown, 0, w, {25106}, 3, w, {}},
      {"kind 1: held up at 3 stays", 1, 0, 3, 0, kUp, w, {}, 3, w, {}},
  };
  for (const InputCase& t : cases) {
    SCOPED_TRACE(t.what);
    OptionsGame g;
    g.language = t.language;
    const u32 r = g.record(t.kind, static_cast<u32>(t.row), t.settings);
    // Nonzero, to show that input resets the blink counter.
    guest_write32(r + kBlink, 0xFFFFFF);
    g.press(t.pressed, t.repeat);
    const kit::Result res = g.run("libtitle.OptionsInput");
    // OptionsInput returns 1 while the page stays open and 2 once it is left.
    EXPECT_EQ(res.v0, 1u);
    EXPECT_EQ(g.sounds(), t.sounds);
    EXPECT_EQ(static_cast<s32>(guest_read32(r + kRow)), t.row_after);
    EXPECT_EQ(guest_read32(r + kSettings), t.settings_after);
    // Input sets the seen byte; drawing the rows clears it again.
    EXPECT_EQ(guest_read8(r + kSeen), 1u);
    EXPECT_EQ(guest_read32(r + kBlink), 0u);
    std::vector<std::pair<u32, u32>> volumes;
    for (const kit::Call& c : g.calls_of(kNidSetVolume)) volumes.push_back({c.a[0], c.a[1]});
    EXPECT_EQ(volumes, t.volumes);
  }
}

// The nine setters in their order with the word's fields.
std::vector<kit::Expected> applied(u32 w) {
  // Worked for 0x0B0A09DD: low byte 0xDD gives bit 0 = 1, bits 1-2 = 2, bits 3-4 = 3, bit 7 = 1,
  // bit 5 = 0 and bit 6 = 1, while the volume bytes give channel 2 = 9, channel 0 = 10 and channel
  // 1 = 11.
  return {{nid(0xEFA3AD6C), {w & 1}, {}},
          {nid(0xF2E1778A), {(w >> 1) & 3}, {}},
          {nid(kNidSetVolume), {2, (w >> 8) & 0xFF}, {}},
          {nid(kNidSetVolume), {0, (w >> 16) & 0xFF}, {}},
          {nid(kNidSetVolume), {1, w >> 24}, {}},
          {nid(0xBBAEFACC), {(w >> 3) & 3}, {}},
          {nid(0x0EDCABED), {2, (w >> 7) & 1}, {}},
          {nid(0x0EDCABED), {0, (w >> 5) & 1}, {}},
          {nid(0x0EDCABED), {3, (w >> 6) & 1}, {}}};
}

TEST(TitleOptionsInput, ConfirmAppliesAndCancelRestoresTheWordReadAtEntry) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "confirm");
    OptionsGame g;
    const u32 r = g.record(0, 2, 0x0A0B0C75);
    // Differs from the saved word in every field, so the values the setters receive show which
    // word was applied.
    guest_write32(r + kSettings, 0x01020304);  // edited since entry
    g.press(0, cancel ? kCancel : kConfirm);
    const kit::Result res = g.run("libtitle.OptionsInput");
    EXPECT_EQ(res.v0, 2u);
    const u32 w = cancel ? 0x0A0B0C75u : 0x01020304u;
    // Cancel is found only after mask(0) fails to match, hence the second mask call; either way
    // the sound comes before the nine setter calls.
    std::vector<kit::Expected> want = {{nid(kNidPad), {}, {}}, {nid(kNidMask), {0}, {}}};
    if (cancel) want.push_back({nid(kNidMask), {1}, {}});
    want.push_back({nid(kNidSound), {cancel ? 25108u : 25107u}, {}});
    for (const kit::Expected& e : applied(w)) want.push_back(e);
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(guest_read32(r + kSettings), w);
    EXPECT_EQ(guest_read32(r + kBlink), 0u);  // not advanced when leaving
  }
}

TEST(TitleOptionsSettings, GettersInOrderAndByteZeroKeptCurrent) {
  OptionsGame g;
  // Getter answers: A 1, B 6 (kept 2), C 7 (kept 3), flags 2:1, 0:0, 3:1, volumes 2:9, 0:10, 1:11.
  g.import(0xFD0CE644).returns(1);
  g.import(0x7790CFC1).returns(6);
  g.import(0x085FA98E).returns(7);
  // The flag getter answers 2 for flag 0 and 1 for the others, so flag 0's low bit is 0.
  g.import(0xD6E88BCA).answers([](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A0] == 0 ? 2 : 1; });
  // The volume getter answers 9 for channel 2, 10 for channel 0 and 11 for channel 1.
  g.import(0x94A4EC34).answers([](CpuContext* c) { c->gpr[R_V0] = 9 + (c->gpr[R_A0] == 2 ? 0 : c->gpr[R_A0] + 1); });
  // All ones, so any bit ReadSettings leaves alone stays visible.
  const u32 p = g.k.heap(4);
  guest_write32(p, 0xFFFFFFFF);
  // Byte 0 as it is after each getter.
  std::vector<u8> byte0;
  // Wraps four getters so that each call first logs byte 0; with three volume calls and three flag
  // calls, that makes eight entries.
  for (u32 n : {0x7790CFC1u, 0x94A4EC34u, 0x085FA98Eu, 0xD6E88BCAu}) {
    auto& f = g.import(n);
    // The original answer, or the fixed return when the import has no answer function, is kept and
    // still given after logging.
    auto inner = f.answer;
    u32 fixed = f.v0;
    f.answers([&, inner, fixed](CpuContext* c) {
      byte0.push_back(guest_read8(p));
      if (inner) inner(c); else c->gpr[R_V0] = fixed;
    });
  }
  g.run("libtitle.ReadSettings", {p});
  EXPECT_EQ(g.calls_differ({{nid(0xFD0CE644), {}, {}},
                            {nid(0x7790CFC1), {}, {}},
                            {nid(0x94A4EC34), {2}, {}},
                            {nid(0x94A4EC34), {0}, {}},
                            {nid(0x94A4EC34), {1}, {}},
                            {nid(0x085FA98E), {}, {}},
                            {nid(0xD6E88BCA), {2}, {}},
                            {nid(0xD6E88BCA), {0}, {}},
                            {nid(0xD6E88BCA), {3}, {}}}),
            Lines{});
  // Bit 0 = 1, bits 1-2 = 2, bits 3-4 = 3, bit 5 = flag 0 (2 & 1 = 0), bit 6 = flag 3, bit 7 = flag 2.
  EXPECT_EQ(guest_read32(p), 0x0B0A0900u | 0xDDu);
  // Before the B getter byte 0 holds the old bits with bit 0 set; later getters see B written.
  ASSERT_EQ(byte0.size(), 8u);
  EXPECT_EQ(byte0[7], 0xDDu);
  EXPECT_EQ(byte0[0], 0xFFu);
  // Before the first volume getter runs, B = 6 has been masked to 2 in bits 1-2: 0xFF with bits
  // 1-2 set to 10 gives 0xFD.
  EXPECT_EQ(byte0[1], 0xFDu);
  g.k.calls.clear();
  g.run("libtitle.WriteSettings", {p});
  // WriteSettings applies the assembled word through the same nine setter calls, in the order
  // applied() lists.
  EXPECT_EQ(g.calls_differ(applied(0x0B0A09DD)), Lines{});
}

// --- the record and the screen's steps ---

TEST(TitleOptionsRecord, InitFillsTheRecordAndFreeKeepsThePointer) {
  OptionsGame g;
  const u32 block = g.k.heap(48);
  // A fill pattern, so any field Init leaves alone would stand out.
  fill_pattern(block, 48);
  g.import(kNidAllocate).returns(block);
  // The volume getter answers 4 for every channel, giving volume bytes 4, 4, 4 over a zero byte 0.
  g.import(0x94A4EC34).returns(4);
  for (u32 kind : {0u, 1u}) {
    SCOPED_TRACE(kind);
    // Arguments: heap handle, archive value, kind.
    g.run("libtitle.InitOptionsScreen", {0x0999, 0x0888, kind});
    EXPECT_EQ(guest_read32(title_options_screen), block);
    EXPECT_EQ(guest_read32(block + kKind), kind);
    // Kind 1 starts on row 3, the first row kind 1 can reach in the input cases.
    EXPECT_EQ(guest_read32(block + kRow), kind ? 3u : 0u);
    EXPECT_EQ(guest_read32(block + kSettings), 0x04040400u);
    EXPECT_EQ(guest_read32(block + kSaved), 0x04040400u);
    EXPECT_EQ(guest_read32(block + kHeap), 0x0999u);
    EXPECT_EQ(guest_read32(block + kArchive), 0x0888u);
    // The word at 0x28 depends on the kind; the word at 0x2C does not.
    EXPECT_EQ(guest_read32(block + 0x28), kind ? 0xFF000000u : 0xFFFFFFFFu);
    EXPECT_EQ(guest_read32(block + 0x2C), 0xFF000000u);
    for (u32 at : {0x10u, 0x1Cu, 0x20u, 0x24u}) EXPECT_EQ(guest_read32(block + at), 0u) << at;
  }
  g.k.calls.clear();
  g.import(kNidFree).returns(0x55);
  // Free hands back the import's result unchanged and leaves the screen pointer as it was.
  const kit::Result r = g.run("libtitle.FreeOptionsScreen");
  EXPECT_EQ(g.calls_differ({{nid(kNidFree), {0x0999, block}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0x55u);
  EXPECT_EQ(guest_read32(title_options_screen), block);
}

TEST(TitleOptionsRecord, AFailedAllocationWritesNothingAndThePageStaysHarmless) {
  OptionsGame g;
  g.import(kNidAllocate).returns(0);
  // A nonzero value, to show that a failed Init sets the pointer to 0.
  guest_write32(title_options_screen, 0x12345678);
  const kit::Result init = g.run("libtitle.InitOptionsScreen", {0x0999, 0x0888, 0});
  EXPECT_TRUE(init.clean());
  EXPECT_EQ(guest_read32(title_options_screen), 0u);
  EXPECT_EQ(g.calls_differ({{nid(kNidAllocate), {0x0999, 48}, {}}}), Lines{});
  g.k.calls.clear();
  const kit::Result input = g.run("libtitle.OptionsInput");
  // With no record, input reports the page as left and writes no guest memory.
  EXPECT_EQ(input.v0, 2u);
  EXPECT_EQ(input.changed, Ranges{});
  // With no record, drawing returns the cursor argument unchanged.
  const kit::Result rows = g.run("libtitle.DrawOptionsRows", {kCursor});
  EXPECT_EQ(rows.v0, kCursor);
  g.run("libtitle.FreeOptionsScreen");
  EXPECT_EQ(g.calls_of(kNidFree).size(), 0u);
  // Free makes no calls at all when the pointer is 0.
  EXPECT_EQ(g.k.calls.size(), 0u);
}

TEST(TitleOptionsSteps, EnterAndTheStepMachine) {
  for (bool graphics : {false, true}) {
    SCOPED_TRACE(graphics ? "GRAPHICS page" : "game page");
    OptionsGame g;
    // On the game page this result goes to 0x8D3C together with the heap word; on the graphics
    // page it goes into title_graphics_archive.
    g.at(0x40D4).returns(0x0ABC);
    title_graphics_page = graphics;
    title_graphics_archive = 0;
    guest_write32(title_heap, 0x0777);
    // 17 becomes the screen number held in the state.
    g.run("libtitle.EnterOptionsScreen", {17, 0});
    std::vector<kit::Expected> want = {{off(kRequestScreen16), {0, 4095, 4094}, {}}, {off(0x40D4), {}, {}}};
    if (!graphics) want.push_back({off(0x8D3C), {0x0777, 0x0ABC, 0}, {}});
    // Slots 5 and 6 get 480 and slot 13 gets 16; step 2 later waits for slot 13's frame to reach
    // that 16.
    for (u32 slot : {5u, 6u}) want.push_back({off(0x64DC), {slot, 2, 0, 480}, {}});
    want.push_back({off(0x64DC), {13, 2, 0, 16}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(state16(S::screen), 17u);
    EXPECT_EQ(guest_read32(title_tint), 0xFFFFFFFFu);
    EXPECT_EQ(guest_read32(title_tint + 4), 0xFFFFFFFFu);
    EXPECT_EQ(title_graphics_archive, graphics ? 0x0ABC : 0);
    // Step 0 -> 1; 2 waits for slot 13's frame 16.
    g.run("libtitle.OptionsStep");
    EXPECT_EQ(state16(S::step), 1u);
    set_state16(S::step, 2);
    // 15 keeps step 2 waiting; 16 moves it to step 3 with a call to 0x6568 for slot 13.
    g.at(0x65F4).returns(15);
    g.run("libtitle.OptionsStep");
    EXPECT_EQ(state16(S::step), 2u);
    g.at(0x65F4).returns(16);
    g.k.calls.clear();
    g.run("libtitle.OptionsStep");
    EXPECT_EQ(state16(S::step), 3u);
    EXPECT_EQ(g.calls_differ({{off(0x65F4), {13}, {}}, {off(0x6568), {13, 2, 17, 96}, {}}}), Lines{});
    if (!graphics) {
      // A result of 2 from this call makes step 3 move to step 4 and send the leaving request.
      g.at(0x8FB4).returns(2);
      g.k.calls.clear();
      g.run("libtitle.OptionsStep");
      EXPECT_EQ(g.calls_differ({{off(0x8FB4), {}, {}}, {off(kRequestScreen16), {1, 4095, 5}, {}}}), Lines{});
      EXPECT_EQ(state16(S::step), 4u);
      set_state16(S::step, 5);
      g.k.calls.clear();
      g.run("libtitle.OptionsStep");
      EXPECT_EQ(g.calls_differ({{off(0x8FA4), {}, {}}, {off(0x2700), {9, 8}, {}}}), Lines{});
    }
  }
  title_graphics_page = 0;
}

// --- the game page's drawing ---

struct PageGame : OptionsGame {
  // Line counts 1, 1, 4, 5, styles 0..3, cells 8 x 10 at texel (100 + 10 i, 50).
  PageGame() {
    for (u32 k = 0; k < 4; ++k) {
      // Group k gets k in both the word table and the byte table; the tint test overwrites the
      // word table with 21, and 21 mod 20 = 1 selects style 1.
      guest_write32(mod(0x2AC60 + 4 * k), k);
      guest_write8(mod(0x2AC70 + k), static_cast<u8>(k));
    }
    const int16_t lines[] = {1, 1, 4, 5};
    for (u32 k = 0; k < 4; ++k) guest_write16(mod(0x2AC74 + 2 * k), static_cast<u16>(lines[k]));
    // Cells 0 to 8 make the frame, 9 to 11 the tab header, 12 the cursor bar and 17 to 25 the help
    // box, as the geometry test reads them.
    for (u32 i = 0; i < 27; ++i) cell(0x2AB88, i, 100 + 10 * i, 50, 8, 10);
    // The volume bar's filled cell (u 1, 5 x 6) and empty cell (u 11, 3 x 4).
    cell(0x2AC7C, 0, 1, 2, 5, 6);
    cell(0x2AC7C, 1, 11, 12, 3, 4);
  }
  void cell(u32 table, u32 i, u32 u, u32 v, u32 w, u32 h) {
    // Each entry is four halfwords (u, v, width, height), eight bytes apart.
    const u32 at = mod(table) + 8 * i;
    guest_write16(at, static_cast<u16>(u));
    guest_write16(at + 2, static_cast<u16>(v));
    guest_write16(at + 4, static_cast<u16>(w));
    guest_write16(at + 6, static_cast<u16>(h));
  }
  // The message ids asked for, in order.
  std::vector<u32> message_ids() const {
    std::vector<u32> out;
    // The message import's second argument is the message id.
    for (const kit::Call& c : calls_of(kNidMessage)) out.push_back(c.a[1]);
    return out;
  }
};

// Worked example for kind 0, language 0, classic look: top 34 and step 6 with groups of 1, 1, 4
// and 5 lines put group 1 at 34 + 6 + 17 = 57, group 2 at 34 + 12 + 34 = 80 and group 3 at 34 + 18
// + 102 = 154. Another language starts at 42 and counts one line fewer before group 3, the modern
// look steps by 8, and kind 1 draws only groups 2 and 3.
TEST(TitleOptionsPage, LayoutByKindLanguageAndLook) {
  struct Case {
    u32 kind, language;
    bool modern;
    std::vector<u32> tops;  // the groups' y
  };
  // Tops: top + step x k + 17 x (lines before).
  const Case cases[] = {
      {0, 0, false, {34, 34 + 6 + 17, 34 + 12 + 34, 34 + 18 + 17 * 6}},
      {0, 1, false, {42, 42 + 6 + 17, 42 + 12 + 34, 42 + 18 + 17 * 5}},
      {1, 0, false, {34 + 12, 34 + 18 + 17 * 4}},
      {0, 0, true, {34, 34 + 8 + 17, 34 + 16 + 34, 34 + 24 + 17 * 6}},
      {1, 1, true, {42 + 16, 42 + 24 + 17 * 3}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.kind * 100 + t.language * 10 + t.modern);
    ModernMenus look(t.modern);
    PageGame g;
    g.language = t.language;
    // A kind 1 record starts at row 3, as Init leaves it.
    g.record(t.kind, t.kind ? 3 : 0, 0);
    g.run("libtitle.DrawOptionsRows", {kCursor});
    // Each group's first label sits at y + 5 on line 0.
    std::vector<u32> label_y;
    for (const kit::Call& c : g.calls_of(kNidTextPut))
      if (c.a[0] == (131 + 8) * 64u) label_y.push_back(c.a[1] / 64 - 5);
    EXPECT_EQ(label_y, t.tops);
  }
}

TEST(TitleOptionsPage, HelpTextsVolumeCellsAndTheSeenFlag) {
  struct Case {
    u32 row, help;
  };
  // The help message id follows the cursor row: row 0 gives 19, row 3 gives 23, row 4 gives 22,
  // row 5 gives 24 and row 8 gives 27.
  for (const Case& t : {Case{3, 23}, Case{4, 22}, Case{0, 19}, Case{5, 24}, Case{8, 27}}) {
    SCOPED_TRACE(t.row);
    PageGame g;
    const u32 r = g.record(0, t.row, 0x10000000);  // volume 1 = 16
    // Set beforehand, so the check that drawing clears it means something.
    guest_write8(r + kSeen, 1);
    g.run("libtitle.DrawOptionsRows", {kCursor});
    EXPECT_EQ(g.message_ids().back(), t.help);
    EXPECT_EQ(guest_read8(r + kSeen), 0u);
  }
  // Level 16 (and 255, an unsigned byte) fills all 15 cells; 3 fills three.
  for (u32 level : {16u, 255u, 3u}) {
    SCOPED_TRACE(level);
    PageGame g;
    const u32 r = g.record(0, 0, 0);
    guest_write32(r + 0x20, 0x0CAFE);
    // Arguments: cursor, record, level, x 100, y 60.
    g.run("libtitle.DrawVolumeBar", {kCursor, r, level, 100, 60});
    const auto sprites = g.calls_of(kNidSprite);
    ASSERT_EQ(sprites.size(), 15u);
    for (u32 i = 0; i < 15; ++i) {
      // Fifteen cells, seven pixels apart, starting at x.
      EXPECT_EQ(sprites[i].a[1], 100 + 7 * i);
      // Filled cells take the filled cell's u (1) and the rest take the empty cell's u (11); the
      // level is capped at 15.
      EXPECT_EQ(sprites[i].a[4], i < std::min(level, 15u) ? 1u : 11u) << i;
    }
    const auto rects = g.calls_of(kNidTextureRect);
    EXPECT_EQ(rects.back().a[3], 5u);  // drawn at the filled cell's size
  }
}

// The classic look's pieces worked out by hand from the page's cells (all 8 x
// 10, cell i at texel (100 + 10 i, 50)): group 2 (four lines, style 2, tab
// row 2) framed at (131, 80) 218 wide, the cursor bar on its line 2 and the
// help box's nine pieces. Each {x, y, u, v, source w, h, drawn w, h}.
TEST(TitleOptionsPage, ClassicFrameCursorBarAndHelpBoxGeometry) {
  ModernMenus classic(false);
  PageGame g;
  const u32 r = g.record(0, 3, 0);  // row 3: group 2, line 2
  guest_write8(r + kSeen, 1);
  g.run("libtitle.DrawOptionsRows", {kCursor});
  std::vector<std::vector<u32>> drawn;
  const kit::Call* rect = nullptr;
  // Each sprite is paired with the latest texture-rect call before it, which supplies its source
  // and drawn sizes.
  for (const kit::Call& c : g.k.calls) {
    if (c.nid == kNidTextureRect) rect = &c;
    if (c.nid == kNidSprite && rect)
      drawn.push_back({c.a[1], c.a[2], c.a[4], c.a[5], rect->a[1], rect->a[2], rect->a[3], rect->a[4]});
  }
  auto cell_u = [](u32 i) { return 100 + 10 * i; };
  std::vector<std::vector<u32>> want;
  // The frame: columns at x + u (0 and 1) and x + 218 - 8; rows at y, y + 17 x 3 and y + 10 (17 x 4 - 10 high);
  // texels shifted by 20 x style.
  for (u32 i = 0; i < 9; ++i) {
    const u32 col = i % 3, row = i / 3;
    // Worked numbers: the middle column is 218 - 8 - 8 = 202 wide, the bottom row starts at 80 +
    // 10 and is 17 x 4 - 10 = 58 high, and style 2 shifts u by 40.
    const u32 x = col == 2 ? 131 + 218 - 8 : 131 + cell_u(i), y = row == 0 ? 80 : row == 1 ? 80 + 51 : 90;
    want.push_back({x, y, cell_u(i) + 40, 50, 8, 10, col == 1 ? 202u : 8u, row == 2 ? 58u : 10u});
  }
  // The tab header 4 below the top, texels 16 x 2 lower.
  want.push_back({131 + cell_u(9) + 4, 84, cell_u(9), 82, 8, 10, 8, 10});
  // The tab header's middle piece is 218 - 8 - 8 - 9 = 193 wide.
  want.push_back({131 + cell_u(10) + 4, 84, cell_u(10), 82, 8, 10, 218 - 8 - 8 - 9, 10});
  want.push_back({131 + 218 - 8 - 5, 84, cell_u(11), 82, 8, 10, 8, 10});
  // The cursor bar: cell 12 stretched to 209 x 14 at (135, 80 + 34 + 4).
  want.push_back({135, 118, cell_u(12), 50, 8, 10, 209, 14});
  // The help box: columns at 8, 16 and 16 + (462 - 16); rows at 246 and 256, the middle row 0 high.
  for (u32 i = 0; i < 9; ++i) {
    const u32 col = i % 3, row = i / 3;
    // The right-hand pieces sit at 16 + 446 = 462.
    const u32 x = col == 0 ? 8 : col == 1 ? 16 : 16 + 446;
    want.push_back({x, row == 0 ? 246u : 256u, cell_u(17 + i), 50, 8, 10, col == 1 ? 446u : 8u, row == 1 ? 0u : 10u});
  }
  // Each expected piece only has to appear somewhere among the drawn sprites; order and extra
  // draws go unchecked.
  for (const auto& w : want)
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), w), drawn.end())
        << w[0] << "," << w[1] << " texel " << w[2] << "," << w[3] << " drawn " << w[6] << "x" << w[7];
}

// Positions near the top of the 32-bit range wrap as the game's own sums do.
TEST(TitleOptionsPage, RowsAndVolumeBarsAtExtremePositionsWrap) {
  // Near the signed limit: 0x7FFFFFF0 + 7 x 14 passes 0x7FFFFFFF, and the expectations use the
  // same unsigned 32-bit sums.
  constexpr u32 kX = 0x7FFFFFF0u, kY = 0x7FFFFFFAu;
  PageGame g;
  const u32 r = g.record(0, 0, 0x00000300);  // volume 1 = 3
  g.run("libtitle.DrawVolumeBar", {kCursor, r, 3, kX, kY});
  auto sprites = g.calls_of(kNidSprite);
  ASSERT_EQ(sprites.size(), 15u);
  for (u32 i = 0; i < 15; ++i) {
    EXPECT_EQ(sprites[i].a[1], kX + 7 * i) << i;
    EXPECT_EQ(sprites[i].a[2], kY) << i;
  }
  // Group 2, line 1: the label at (x + 10, y + 5 + 17), the bar from x + 106 on that line.
  g.run("libtitle.DrawOptionRow", {kCursor, r, 2, 1, 0, kX, kY});
  const u32 ry = kY + 5 + 17;
  // (kX + 10) x 64 overflows 32 bits and is compared after the same unsigned wrap.
  EXPECT_EQ(g.calls_of(kNidTextPut).at(0).a[0], (kX + 10) * 64);
  EXPECT_EQ(g.calls_of(kNidTextPut).at(0).a[1], ry * 64);
  sprites = g.calls_of(kNidSprite);
  ASSERT_EQ(sprites.size(), 15u);
  EXPECT_EQ(sprites[0].a[1], kX + 106);
  EXPECT_EQ(sprites[0].a[2], ry);
  EXPECT_EQ(sprites[14].a[1], kX + 106 + 7 * 14);
  // A line count far past the rows: 17 x line wraps too.
  g.run("libtitle.DrawOptionRow", {kCursor, r, 3, 0x10000000, 0, kX, kY});
  // 17 x 0x10000000 = 0x110000000, of which only 0x10000000 survives in 32 bits.
  EXPECT_EQ(g.calls_of(kNidTextPut).at(0).a[1], (kY + 5 + 17 * 0x10000000u) * 64);
}

TEST(TitleOptionsPage, APcStyleFrameTintWorkedOutByHand) {
  // Style 1 is (183, 79, 128): first layer x 38 / 100 = (69, 30, 48), second
  // + (255 - c) x 45 / 100 = (215, 158, 185); the frame layers scale white by
  // m / 255, so the colours are those values themselves.
  ModernMenus look(true);
  PageGame g;
  // A kind 1 record on row 3.
  g.record(1, 3, 0);
  for (u32 k = 0; k < 4; ++k) guest_write32(g.mod(0x2AC60 + 4 * k), 21);  // 21 mod 20 = 1
  g.run("libtitle.DrawOptionsRows", {kCursor});
  std::vector<u32> colours;
  // The colour call's second argument is the colour word.
  for (const kit::Call& c : g.calls_of(kNidColour)) colours.push_back(c.a[1]);
  auto has = [&](u32 c) { return std::find(colours.begin(), colours.end(), c) != colours.end(); };
  // Colour words hold red in the low byte and blue in bits 16-23; integer division truncates, so
  // 183 x 38 / 100 = 6954 / 100 = 69.
  EXPECT_TRUE(has(0xFF000000u | (48u << 16) | (30u << 8) | 69u));
  EXPECT_TRUE(has(0xFF000000u | (185u << 16) | (158u << 8) | 215u));
  // The inner panel: x 78 / 100 = (142, 61, 99), + 60 % = (226, 184, 204).
  EXPECT_TRUE(has(0xFF000000u | (99u << 16) | (61u << 8) | 142u));
  EXPECT_TRUE(has(0xFF000000u | (204u << 16) | (184u << 8) | 226u));
}

}  // namespace
