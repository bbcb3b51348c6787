// The boot window system drawn, with the kit: the frame choice (a) to (e)
// with the PC-style menus on and off (one process each, HM_MODERN_MENUS),
// the flat box and texts, the draw order, the window's content by phase with
// its dimming, cells, arrows, buttons and the game's callbacks, and the list
// word stored after every call.
#include <cstdlib>
#include <optional>

#include "boot_game.h"
#include "host/gfx_settings.h"
#include "swaps/inner_call_probe.h"
#include "swaps/boot/boot_modern_frame.h"

namespace {

using namespace boot_test;

// Both constants are only used as pointer values. They are written into style or item fields and
// then looked for in the recorded calls (the trace prints kBody and kTitleText as signed numbers),
// so what lies at these addresses never matters here.
constexpr u32 kBody = 0x08C20000, kTitleText = 0x08C20100;

// True only for a set, non-empty value that atoi reads as nonzero. For example "1" gives true,
// while "0" and "abc" give false because atoi returns 0. Each process runs with one setting, so
// the tests branch on this instead of switching the menus themselves.
bool modern_from_env() {
  const char* v = getenv("HM_MODERN_MENUS");
  return v && *v && atoi(v) != 0;
}

// A recording stand-in for the title module's modern frame.
struct TitleFrameAsk {
  // One record per call to the modern frame hook, holding its arguments as given. The order in
  // `asked` is the order of the calls.
  u32 list_word;
  float left, top, right, bottom;
  int alpha, style;
};
// Kept global because the hook is a plain function pointer with no user data. `answer` is returned
// by every call, and `asked` grows by one entry per call.
struct TitleFrameStub {
  bool answer = false;
  std::vector<TitleFrameAsk> asked;
};
TitleFrameStub g_title_frame_stub;
// Records the call and returns the preset answer. When the answer is false, the draw goes on to
// another frame. ChoiceByTheRules shows this: a titled text window is asked for style 1 and then
// style 0.
bool recording_modern_frame(SwapCtx*, u32 list_word, float left, float top, float right, float bottom, int alpha,
                            int style) {
  g_title_frame_stub.asked.push_back({list_word, left, top, right, bottom, alpha, style});
  return g_title_frame_stub.answer;
}

// Builds one window with one item in slot 1. Its style sits at (40, 50) and is 100 by 60. The
// fixture swaps the title module's frame hook for the recorder, and the destructor puts the saved
// hook back.
struct Draw : BootGame {
  // probe_at: a module offset whose calls a probe counts.
  explicit Draw(u32 probe_at = 0) {
    // load() must come first, because `base` is used by the probe and the chained inner calls.
    load();
    // The probe goes in before chain_inner, which is also the order the layout test uses for a
    // plug-in hook on the mesh builder. If probe_at is 0, no probe is made, and `probe->calls()`
    // must then not be used.
    if (probe_at) probe.emplace(base + probe_at);
    chain_inner();
    w = make_window();
    // This 4-byte guest word holds the display-list pointer that the draw calls read and update.
    // Its seed, 0x08C80000, is the base `l` that FlatBoxAndTextsCallByCall counts its list
    // arguments from.
    list_word = k.heap(4);
    guest_write32(list_word, 0x08C80000);
    style = make_style(40, 50, 100, 60);
    item = add_item(w, 1, style);
    // State 2 is the value that opening and new items reach in the layout tests. The item is
    // therefore drawn as settled, not mid-opening.
    guest_write32(item + I::state, 2);
    // The recorder is cleared before it is installed, so an earlier fixture's calls or answer
    // never leak into this test.
    g_title_frame_stub = {};
    g_boot_modern_frame = recording_modern_frame;
  }
  // The stub is cleared here as well. Restoring kTitleFrame keeps later tests in the same process
  // from calling the recorder.
  ~Draw() {
    g_title_frame_stub = {};
    g_boot_modern_frame = kTitleFrame;
  }
  // Members are initialised before the constructor body runs. This member therefore captures the
  // hook that was installed before the body replaces it with the recorder.
  const BootModernFrame kTitleFrame = g_boot_modern_frame;
  // The arguments are passed in the order (list word, item, window). The result is v0 as the guest
  // returns it.
  u32 draw_item() { return run("BOOT.DrawWindowItem", {list_word, item, w}).v0; }
  // Reduces the recorded calls to their style argument alone, so a case can compare sequences such
  // as {1, 0}.
  std::vector<int> asked() const {
    std::vector<int> out;
    for (const TitleFrameAsk& a : g_title_frame_stub.asked) out.push_back(a.style);
    return out;
  }
  u32 w, list_word, style, item;
  std::optional<InnerCallProbe> probe;
};

// Names the outcome a case expects. kModern means the recorder answered true, kFlat means two
// box-colour calls were made, and kClassic means one mesh call was made.
enum Frame { kModern, kFlat, kClassic };

TEST(BootFrame, ChoiceByTheRules) {
  const bool modern = modern_from_env();
  // Checks that the game reads the same setting as modern_from_env. Otherwise the expectations
  // picked below would test the wrong branch.
  ASSERT_EQ(modern_menus(), modern);
  struct Case {
    const char* name;
    bool text, titled, saved_body, answer;
    u32 tab;
    int16_t width;
    std::vector<int> asked;  // the modern frame's flags asked for, in order
    Frame frame;             // with the PC-style menus on; off, a flat box falls to the next choice
    std::vector<int> asked_off;
  };
  // Together these cases mark the edges. A title bar or a nonzero tab rules out the flat box, and
  // so does a width of 4, while a width of 5 still allows it. With menus off, a text window that
  // found no flat box asks the frame again with style 0.
  const Case cases[] = {
      {"text window, modern frame", true, false, false, true, 0, 100, {1}, kModern, {1}},
      {"other window, modern frame", false, false, false, true, 0, 100, {0}, kModern, {0}},
      {"text window, flat box", true, false, false, false, 0, 100, {1}, kFlat, {1, 0}},
      {"other window, flat box", false, false, false, false, 0, 100, {0}, kFlat, {0}},
      {"titled: no flat box", true, true, false, false, 0, 100, {1, 0}, kClassic, {1, 0}},
      {"a tab: no flat box", false, false, false, false, 2, 100, {0}, kClassic, {0}},
      {"4 pixels wide: no flat box", true, false, false, false, 0, 4, {1, 0}, kClassic, {1, 0}},
      {"5 pixels wide: a flat box", false, false, false, false, 0, 5, {0}, kFlat, {0}},
      {"opening with a saved body text: a text window", false, false, true, false, 0, 100, {1}, kFlat, {1, 0}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Draw g;
    if (t.text) guest_write32(g.style + S::body, kBody);
    if (t.titled) guest_write32(g.style + S::title_bar, 1);
    // An opening item (state 1) with a saved body text is drawn as a text window even though the
    // style's body is empty. The last case shows this.
    if (t.saved_body) guest_write32(g.item + I::state, 1), guest_write32(g.item + I::saved_body, kBody);
    guest_write8(g.style + S::tab, static_cast<u8>(t.tab));
    guest_write16(g.style + S::w, static_cast<u16>(t.width));
    // The answer is set after the fixture's reset and before drawing. Every call in this draw then
    // gets the same answer.
    g_title_frame_stub.answer = t.answer;
    g.draw_item();
    // The table is written for menus on. With menus off there is no flat box, so a kFlat case
    // expects the classic mesh instead.
    const Frame frame = !modern && t.frame == kFlat ? kClassic : t.frame;
    EXPECT_EQ(g.asked(), modern ? t.asked : t.asked_off);
    // The flat box makes exactly two box-colour calls, which are the outer and inset rectangles in
    // the call-by-call trace. Every other outcome makes none.
    EXPECT_EQ(g.calls_of(kNidBoxColour).size(), frame == kFlat ? 2u : 0u);
    EXPECT_EQ(g.calls_of(kNidMesh).size(), frame == kClassic ? 1u : 0u);
    const auto colours = g.calls_of(kNidTextColour);
    if (t.text) {
      ASSERT_EQ(colours.size(), 1u);
      // A text window's colour call gets 0 under the classic frame and 0xFFFFFFFF otherwise.
      EXPECT_EQ(colours[0].a[0], frame == kClassic ? 0u : 0xFFFFFFFFu);
    }
    // Whatever frame is chosen, the list word ends at kTextEndList.
    EXPECT_EQ(guest_read32(g.list_word), kTextEndList);
  }
}

// Anchor 6 centres the rectangle on the style's point. Width 51 and height 60 at (40, 50) give
// left 40 − 25.5 = 14.5, right 65.5, top 50 − 30 = 20 and bottom 80.
TEST(BootFrame, TheModernFrameIsAskedWithTheRectangleAndTheMeshAlpha) {
  Draw g;
  g_title_frame_stub.answer = true;
  guest_write32(g.style + S::anchor, 6);
  guest_write16(g.style + S::w, 51);
  guest_write32(g.item + I::count, 3);
  const u32 mesh = g.k.heap(48);
  // Vertex colours sit at offset 4 (see vertices() in the layout tests). The alpha handed to the
  // frame, 0x40, is the high byte of this first vertex's colour.
  guest_write32(mesh + 4, 0x40123456u);
  guest_write32(g.item + I::mesh, mesh);
  g.draw_item();
  ASSERT_EQ(g_title_frame_stub.asked.size(), 1u);
  const TitleFrameAsk a = g_title_frame_stub.asked[0];
  EXPECT_EQ(a.list_word, g.list_word);
  EXPECT_EQ(a.left, 14.5f);
  EXPECT_EQ(a.top, 20.0f);
  EXPECT_EQ(a.right, 65.5f);
  EXPECT_EQ(a.bottom, 80.0f);
  EXPECT_EQ(a.alpha, 0x40);
}

TEST(BootFrame, FlatBoxAndTextsCallByCall) {
  // With menus off the flat box is never chosen, so there is nothing to trace.
  if (!modern_from_env()) GTEST_SKIP() << "the flat box needs the PC-style menus";
  Draw g;
  guest_write32(g.style + S::body, kBody);
  guest_write32(g.style + S::anchor, 4);
  guest_write16(g.style + S::w, 101);  // left 40 - 50.5 rounds away from zero to -11, right 90.5 to 91
  guest_write8(g.style + S::body_font, 2);
  guest_write32(g.style + S::text_value, 3);
  guest_write16(g.style + S::pad_left, 1);
  guest_write16(g.style + S::pad_top, 2);
  guest_write32(g.style + S::title, kTitleText);  // no title bar: no title text
  // 0x7E0 appears in the trace as 2016.
  guest_write32(g.w + W::texture, 0x7E0);
  g.draw_item();
  // Each list call in the trace gets the previous call's result. The n-th one therefore receives l
  // + n, up to l + 25, after which the text calls take no list argument.
  const s32 l = 0x08C80000;
  // The two rectangles are the outer box, −11 to 91 (102 wide) by 60 from y 50, and an inner box
  // inset by 2 on each side: −9, 52, 98 by 56. The body call gives position and size in 64ths. For
  // example −2 × 64 = −128, 58 × 64 = 3712, 85 × 64 = 5440 and 47 × 64 = 3008.
  EXPECT_EQ(g.trace({}, 6),
            (Lines{"399ac68a " + std::to_string(l) + " 0 0 0 0 0",
                   "c62f9eac " + std::to_string(l + 1) + " 20 0 0 0 0",
                   "5cbb9e43 " + std::to_string(l + 2) + " 0 2 3 0 0",
                   "f462ee6e " + std::to_string(l + 3) + " 4 0 0 0 0",
                   "c8df61cd " + std::to_string(l + 4) + " 6 0 255 0 0",
                   "f462ee6e " + std::to_string(l + 5) + " 0 0 0 0 0",
                   "348f1a33 " + std::to_string(l + 6) + " 7 0 0 0 0",
                   "f462ee6e " + std::to_string(l + 7) + " 1 0 0 0 0",
                   "c0ab60ef " + std::to_string(l + 8) + " 0 0 0 0 0",
                   "f462ee6e " + std::to_string(l + 9) + " 9 0 0 0 0",
                   "572a577b " + std::to_string(l + 10) + " 3 0 0 0 0",
                   "09794df0 " + std::to_string(l + 11) + " 0 1 0 0 0",
                   "f17c5c28 " + std::to_string(l + 12) + " 0 0 0 0 0",
                   "cabea834 " + std::to_string(l + 13) + " -1 0 0 0 0",
                   "e6e4401f " + std::to_string(l + 14) + " 0 0 0 0 0",
                   "9ea6989a " + std::to_string(l + 15) + " 2016 0 0 0 0",
                   "4175e3db " + std::to_string(l + 16) + " 9 0 0 0 0",
                   "23e69878 " + std::to_string(l + 17) + " " + std::to_string(static_cast<s32>(0xFFF5AC70u)) + " 0 0 0 0",
                   "8ea6b1e7 " + std::to_string(l + 18) + " 1 1 102 60 0",
                   "fdd168ca " + std::to_string(l + 19) + " -11 50 0 0 0",
                   "23e69878 " + std::to_string(l + 20) + " " + std::to_string(static_cast<s32>(0xFF5C2616u)) + " 0 0 0 0",
                   "8ea6b1e7 " + std::to_string(l + 21) + " 1 1 98 56 0",
                   "fdd168ca " + std::to_string(l + 22) + " -9 52 0 0 0",
                   "f462ee6e " + std::to_string(l + 23) + " 9 0 0 0 0",
                   "4175e3db " + std::to_string(l + 24) + " 1 0 0 0 0",
                   "b8ad96ea " + std::to_string(l + 25) + " 0 0 0 0 0",
                   "2f510b80 0 0 0 0 0 0", "5b08fb0d 0 0 0 0 0 0", "942b03d0 2 2 0 0 0 0", "c9d9e989 0 0 0 0 0 0",
                   "c792fa38 3 0 0 0 0 0", "60b55a50 -1 0 0 0 0 0",
                   // x = int(6 + 1 + 1 - 10.5) = -2, y = int(5 + 1 + 2 + 50) = 58; 101 - 7 - 6 - 1 - 2 = 85 by 60 - 4 - 5 - 2 - 2 = 47
                   "3bb2bac6 -128 3712 5440 3008 " + std::to_string(static_cast<s32>(kBody)) + " -1",
                   "c9d9e989 17 0 0 0 0 0", "c792fa38 34 0 0 0 0 0", "a4aff8e6 0 0 0 0 0 0"}));
}

// Two classic meshes are drawn for a titled window whose item also has a second mesh.
TEST(BootFrame, ClassicMeshesOfATitledWindowAndItsTitleText) {
  Draw g;
  guest_write32(g.item + I::mesh, 0x08C90000);
  guest_write32(g.item + I::count, 0);
  guest_write32(g.item + I::second, 1);
  guest_write32(g.item + I::second_mesh, 0x08C90100);
  guest_write32(g.item + I::second_count, 14);
  guest_write32(g.style + S::title, kTitleText);
  guest_write32(g.style + S::title_bar, 1);
  guest_write16(g.style + S::title_w, 40);
  guest_write16(g.style + S::title_h, 12);
  guest_write8(g.style + S::title_font, 4);
  guest_write32(g.style + S::text_flag, 1);
  guest_write32(g.style + S::title_colour, 0xFF0000FFu);
  g.draw_item();
  const auto meshes = g.calls_of(kNidMesh);
  ASSERT_EQ(meshes.size(), 2u);
  // The second mesh (14 vertices at 0x08C90100) is drawn before the frame mesh. The frame mesh is
  // still issued even though its count is 0.
  EXPECT_EQ(std::vector<u32>(meshes[0].a + 1, meshes[0].a + 6), (std::vector<u32>{6, 0x80011E, 14, 0, 0x08C90100}));
  EXPECT_EQ(std::vector<u32>(meshes[1].a + 1, meshes[1].a + 6), (std::vector<u32>{6, 0x80011E, 0, 0, 0x08C90000}));
  // x = int(40 + 2 + 4), y = int(50 - 12 + 9), width 40 - 4 - 4 - 5.
  const std::set<u32> skip = {kNidMesh, kNidBoxMode, kNidTextBegin, kNidTexture, kNidColour, kNidSpriteMode,
                              kNidBlend, kNidDepth, 0x399AC68A, 0xC62F9EAC, 0xC8DF61CD, 0x348F1A33,
                              0xC0AB60EF, 0x572A577B, 0x09794DF0, 0xF17C5C28};
  // The title text call uses 64ths, as the body does: 46 × 64 = 2944, 47 × 64 = 3008 and 27 × 64 =
  // 1728. −16776961 is the title colour 0xFF0000FF read as signed.
  EXPECT_EQ(g.trace(skip, 4), (Lines{"2f510b80 0 0 0 0", "5b08fb0d 0 0 0 0", "942b03d0 4 4 0 0", "c9d9e989 1 0 0 0",
                                     "c792fa38 0 0 0 0", "60b55a50 -16776961 0 0 0",
                                     "b89d38dc 2944 3008 1728 " + std::to_string(static_cast<s32>(kTitleText)),
                                     "c9d9e989 17 0 0 0", "c792fa38 34 0 0 0", "a4aff8e6 0 0 0 0"}));
}

TEST(BootDrawWindows, OrderByPriorityAndTheCopies) {
  Draw g;
  // Slots 1 (the test item, priority 5), 3 (priority 2), 4 (priority 5) and 6 (priority 1); slot 0 the own item (0).
  guest_write16(g.style + S::priority, 5);
  // Each extra style gets the fixture's default geometry, so only priority and visibility tell the
  // items apart.
  const u32 s3 = g.make_style(), s4 = g.make_style(), s6 = g.make_style();
  guest_write16(s3 + S::priority, 2);
  guest_write16(s4 + S::priority, 5);
  guest_write16(s6 + S::priority, 1);
  const u32 i3 = g.add_item(g.w, 3, s3), i4 = g.add_item(g.w, 4, s4), i6 = g.add_item(g.w, 6, s6);
  // All three must be in state 2 like the test item, so their order comes from priority alone.
  for (u32 i : {i3, i4, i6}) guest_write32(i + I::state, 2);
  // The item in slot 4 is still laid out, and so still ordered, but it is not drawn. This accounts
  // for four text ends for five items.
  guest_write32(s4 + S::visible, 0);
  // The drawing order shows in the items' reservations (one per laid-out item).
  std::vector<u32> laid;
  // Each reservation gets a fresh heap block of the requested size, and its address is logged. The
  // order of the logged addresses is the order in which items were laid out.
  g.import(kNidReserve).answers([&](CpuContext* c) {
    c->gpr[R_V0] = g.k.heap(c->gpr[R_A1]);
    laid.push_back(c->gpr[R_V0]);
  });
  // DrawWindows takes (list word, window). It must return the same list pointer it stores.
  const u32 v0 = g.run("BOOT.DrawWindows", {g.list_word, g.w}).v0;
  EXPECT_EQ(v0, guest_read32(g.list_word));
  // Slot 0 (0) placed; slot 1 (5) after it; slot 3 (2) before slot 1's position? table slot 1
  // holds priority 5 > 2: before position 1; slot 4 (5) at the end; slot 6 (1): table slot 0
  // holds 0, slot 1 holds 5 > 1: position 1. Order: own, 6, 3, 1, 4.
  std::vector<u32> order;
  // Each logged block is matched to the item whose mesh field holds it, which turns reservation
  // order into item order.
  for (u32 mesh : laid)
    for (u32 i : {g.own, g.item, i3, i4, i6})
      if (guest_read32(i + I::mesh) == mesh) order.push_back(i);
  EXPECT_EQ(order, (std::vector<u32>{g.own, i6, i3, g.item, i4}));
  // Drawn: every visible item ends its text; the invisible one only laid out.
  EXPECT_EQ(g.calls_of(kNidTextEnd).size(), 4u);
  for (u32 i : {g.own, g.item, i3, i4, i6}) {
    const u32 s = guest_read32(i + I::style);
    // After drawing, each item's 120-byte copy matches its style word for word. This is the copy
    // that the change check in the layout tests compares, so an unchanged style skips measuring
    // next time.
    for (u32 b = 0; b < 120; b += 4) ASSERT_EQ(guest_read32(i + I::copy + b), guest_read32(s + b)) << b;
  }
}

TEST(BootDrawWindows, AnEmptySlotNeverCountsAsGreater) {
  Draw g;
  // The window's slot table starts at offset 0, with slot 1 at +4. Clearing it removes the test
  // item.
  guest_write32(g.w + 4, 0);  // slot 1 empty
  guest_write16(g.w + W::style + S::priority, 1);
  const u32 s2 = g.make_style(), s3 = g.make_style();
  guest_write16(s2 + S::priority, 4);
  guest_write16(s3 + S::priority, 2);
  const u32 i2 = g.add_item(g.w, 2, s2), i3 = g.add_item(g.w, 3, s3);
  std::vector<u32> laid;
  g.import(kNidReserve).answers([&](CpuContext* c) {
    c->gpr[R_V0] = g.k.heap(c->gpr[R_A1]);
    laid.push_back(c->gpr[R_V0]);
  });
  g.run("BOOT.DrawWindows", {g.list_word, g.w});
  std::vector<u32> order;
  for (u32 mesh : laid)
    for (u32 i : {g.own, i2, i3})
      if (guest_read32(i + I::mesh) == mesh) order.push_back(i);
  // Slot 2 (4) goes after slot 0 (1). Slot 3 (2): table slot 0 holds 1, table slot 1 is
  // empty and never greater: at the end, after the item of priority 4.
  EXPECT_EQ(order, (std::vector<u32>{g.own, i2, i3}));
}

// --- content ---

struct Content : Draw {
  // Clearing slot 1 leaves only the window's own item in slot 0. Putting it in state 2 means the
  // content is drawn after a settled item.
  explicit Content(u32 probe_at = 0) : Draw(probe_at) {
    guest_write32(w + 4, 0);  // only the own item
    guest_write32(own + I::state, 2);
    g_title_frame_stub.answer = true;  // the own item's frame makes no drawing calls
    // Watching the list word lets `stored_ok` report in later tests whether the content stored its
    // result there.
    list_word_watched = list_word;
  }
  // The content takes (list word, window) and returns the new list pointer.
  u32 draw() { return run("BOOT.DrawWindowContent", {list_word, w}).v0; }
  // Calls recorded with nid 0 are the calls into the window's function pointers. Their `addr` says
  // which callback ran.
  std::vector<kit::Call> fn_calls() const {
    std::vector<kit::Call> out;
    for (const kit::Call& c : k.calls)
      if (c.nid == 0) out.push_back(c);
    return out;
  }
};

TEST(BootContent, PhaseAndStepDecideWhatIsDrawnAndDimmed) {
  struct Case {
    u32 phase, step;
    u32 visible;
    int factor;  // 0: nothing after the items
  };
  // A factor of 0 means no callback after the items and no dimming. 128 dims and 255 draws at full
  // strength. A visible flag of 0 suppresses everything, even in phase 3.
  const Case cases[] = {{2, 2, 1, 0},   {2, 3, 1, 128}, {2, 4, 1, 255}, {3, 0, 1, 255}, {4, 9, 1, 255},
                        {5, 0, 1, 128}, {5, 1, 1, 128}, {5, 2, 1, 0},   {6, 0, 1, 0},   {3, 0, 0, 0}};
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << t.phase << " step " << t.step << " visible " << t.visible);
    Content g;
    guest_write8(g.w + W::phase, static_cast<u8>(t.phase));
    guest_write32(g.own + I::step, t.step);
    guest_write32(g.w + W::style + S::visible, t.visible);
    guest_write32(g.w + W::background_fn, kBackground);
    // Words the items left before the content, and the content's own 16 bytes.
    guest_write32(kTextEndList - 4, 0x580000FFu);
    const u32 words[] = {0x58000080u, 0x58ABCDFFu, 0x57000080u, 0x12345678u};
    for (u32 i = 0; i < 4; ++i) guest_write32(kTextEndList + 4 * i, words[i]);
    const u32 v0 = g.draw();
    // When the factor is nonzero, exactly one callback runs, namely background_fn.
    EXPECT_EQ(g.fn_calls().size(), t.factor ? 1u : 0u);
    EXPECT_EQ(v0, guest_read32(g.list_word));
    EXPECT_EQ(guest_read32(kTextEndList - 4), 0x580000FFu);
    // At half strength only the two words with top byte 0x58 change. 0x58000080 becomes
    // 0x58000040, and 0x58ABCDFF becomes 0x58000080, while the 0x57 word and 0x12345678 stay.
    const u32 dimmed[] = {0x58000040u, 0x58000080u, 0x57000080u, 0x12345678u};
    for (u32 i = 0; i < 4; ++i)
      EXPECT_EQ(guest_read32(kTextEndList + 4 * i), t.factor == 128 ? dimmed[i] : words[i]) << i;
  }
}

// 65535 centred cells 65535 apart: rows x pitch and the cell positions wrap
// at 32 bits as the game's sums do. The content starts at y0 = 57 + (49 -
// (65535 x 65535, wrapped: -131071)) / 2.
TEST(BootContent, ExtremeCellCountsAndPitchesWrap) {
  Content g;
  guest_write8(g.w + W::list, 0x12);  // a vertical list, centred
  guest_write16(g.w + W::cells, 0xFFFF);
  guest_write16(g.w + W::pitch_h, 0xFFFF);
  guest_write32(g.w + W::background_fn, kBackground);
  g.draw();
  const auto calls = g.fn_calls();
  ASSERT_FALSE(calls.empty());
  // 65535 × 65535 wraps to −131071. So y0 = 57 + (49 + 131071) / 2 = 57 + 65560 = 65617, and the
  // height argument 50 + 60 − 65617 − 5 wraps below zero.
  const s32 y0 = 57 + (49 + 131071) / 2;
  EXPECT_EQ(std::vector<u32>(calls[0].a + 1, calls[0].a + 5),
            (std::vector<u32>{44, static_cast<u32>(y0), 91, static_cast<u32>(50 + 60 - y0 - 5)}));
}

// A list that the callbacks leave at the top of the 32-bit range is not in
// guest memory: the dimming walk leaves it alone instead of wrapping to 0.
TEST(BootContent, DimmingSkipsAListOutsideGuestMemory) {
  Content g;
  // With the text end answering 0xFFFFFFEE, the content's 16 bytes end at 0xFFFFFFFE. That value
  // is returned with no walk through memory outside the guest.
  g.import(kNidTextEnd).returns(0xFFFFFFEEu);
  guest_write8(g.w + W::phase, 2);
  guest_write32(g.own + I::step, 3);  // dimmed at half strength
  guest_write32(g.w + W::background_fn, kBackground);
  EXPECT_EQ(g.draw(), 0xFFFFFFFEu);
}

TEST(BootContent, DroppedItemsPutTheListBack) {
  Content g;
  // In phase 6 with this list setting, the content returns the list pointer it started from,
  // 0x08C80000. The text-ending call that came before it was still made.
  guest_write8(g.w + W::list, 0x04);
  guest_write8(g.w + W::phase, 6);
  EXPECT_EQ(g.draw(), 0x08C80000u);
  EXPECT_FALSE(g.calls_of(kNidTextEnd).empty());
}

TEST(BootContent, TheContentFunctionReplacesTheRest) {
  Content g;
  // All three hooks are first pointed at kBackground, and only content_fn is then changed. Any
  // call to kBackground would show that the content function did not replace the others.
  for (u32 field : {W::content_fn, W::background_fn, W::foreground_fn}) guest_write32(g.w + field, kBackground);
  guest_write32(g.w + W::content_fn, kContent);
  guest_write8(g.w + W::layout, 1);
  const u32 v0 = g.draw();
  const auto calls = g.fn_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].addr, kContent);
  // x0 = 40 + 4, y0 = (5 + 0 + 50 + 1) + 1; 91 by 48.
  EXPECT_EQ(std::vector<u32>(calls[0].a, calls[0].a + 5), (std::vector<u32>{kTextEndList, 44, 57, 91, 48}));
  // The content adds 16 bytes of its own past the callback's list start, as in the dimming test.
  EXPECT_EQ(v0, kTextEndList + 16);
  EXPECT_TRUE(g.stored_ok);
}

TEST(BootContent, ButtonLayouts) {
  struct Case {
    u32 layout;
    int16_t width;
    std::vector<std::pair<s32, u32>> buttons;  // x and slot
  };
  // x 40, width 100: centre 90, h = 50 - 30; width 41: centre 60, h = (41 - 59) >> 1 = -9.
  const Case cases[] = {{1, 100, {{60, 1}}},
                        {2, 100, {{20, 1}, {100, 4}}},
                        {3, 100, {{20, 2}, {100, 3}}},
                        {4, 100, {{-6, 2}, {60, 3}, {126, 4}}},
                        {1, 41, {{31, 1}}},
                        {5, 100, {}}};
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << t.layout << " width " << t.width);
    Content g;
    guest_write8(g.w + W::layout, static_cast<u8>(t.layout));
    guest_write16(g.w + W::style + S::w, static_cast<u16>(t.width));
    // The selection byte is read as a button number, so with 0xF3 only slot 3 is highlighted.
    guest_write8(g.w + W::button, 0xF3);  // button 3 selected
    guest_write32(g.w + W::foreground_fn, kForeground);
    guest_write32(kLabels + 20 + 4 * 3, kTitleText);  // language 1, slot 3 has a label
    g.draw();
    // Each button starts with its texture and the first sprite at its place, 10 below the content's top.
    std::vector<std::pair<s32, u32>> got;
    const auto& calls = g.k.calls;
    // Every button begins with a texture call for 0x7E4. The fourth call after it is the button's
    // first sprite, with x in a[1] and y in a[2]: 57 + 10 = 67.
    for (size_t i = 0; i + 4 < calls.size(); ++i)
      if (calls[i].nid == kNidTexture && calls[i].a[1] == 0x7E4) {
        got.push_back({static_cast<s32>(calls[i + 4].a[1]), 0});
        EXPECT_EQ(calls[i + 4].a[2], 67u);
      }
    ASSERT_EQ(got.size(), t.buttons.size());
    for (size_t b = 0; b < got.size(); ++b) EXPECT_EQ(got[b].first, t.buttons[b].first) << b;
    // Slot 3 is highlighted with its pulse, and labelled.
    const bool three = std::any_of(t.buttons.begin(), t.buttons.end(), [](auto p) { return p.second == 3; });
    // The highlighted button is the only one that blends (two calls) and writes a label (one
    // line). Layouts without slot 3, such as layout 1 or 2, make neither.
    EXPECT_EQ(g.calls_of(kNidBlend).size(), three ? 2u : 0u);
    EXPECT_EQ(g.calls_of(kNidTextLine).size(), three ? 1u : 0u);
    // The foreground callback runs exactly once after the buttons, even for layout 5, which draws
    // no buttons.
    ASSERT_EQ(g.fn_calls().size(), 1u);
    EXPECT_EQ(g.fn_calls()[0].addr, kForeground);
    EXPECT_TRUE(g.stored_ok);
  }
}

TEST(BootContent, CellsBoxesOverlaysAndCallbacks) {
  Content g;
  // The cells follow one another 20 apart downward from y 57: 57, 77, 97.
  guest_write8(g.w + W::list, 0x10);
  guest_write16(g.w + W::cells, 3);
  guest_write8(g.w + W::cursor, 1);
  guest_write32(g.w + W::boxed, 1);
  guest_write16(g.w + W::pitch_h, 20);
  guest_write16(g.w + W::box_x, 2);
  guest_write16(g.w + W::box_y, 3);
  guest_write16(g.w + W::box_w, 50);
  guest_write16(g.w + W::box_h, 16);
  guest_write32(g.w + W::cell_fn, kCellFn);
  guest_write32(g.w + W::boxed_overlay_fn, kBoxedOverlay);
  guest_write32(g.w + W::highlight_fn, kHighlight);  // not used without the pulsing highlight
  g.draw();
  std::vector<std::vector<u32>> got;
  for (const kit::Call& c : g.fn_calls()) {
    std::vector<u32> row = {c.addr};
    row.insert(row.end(), c.a + 1, c.a + 6);
    got.push_back(row);
  }
  const u32 w = g.w;
  // Each of the first two cells is followed by the boxed overlay at the cell's place plus (box_x,
  // box_y) = (2, 3). That gives (46, 60) and (46, 80) with the box's 50 by 16 size, and the window
  // itself is passed as the first argument.
  EXPECT_EQ(got, (std::vector<std::vector<u32>>{{kCellFn, 0, 44, 57, 0, 0},
                                                {kBoxedOverlay, w, 46, 60, 50, 16},
                                                {kCellFn, 1, 44, 77, 0, 0},
                                                {kBoxedOverlay, w, 46, 80, 50, 16},
                                                {kCellFn, 2, 44, 97, 0, 0}}));
  EXPECT_EQ(g.calls_of(kNidColour).size(), 2u);  // the boxed cell and the cursor's cell
  // Both colour calls use the same fixed colour, 0x803A768D.
  for (const kit::Call& c : g.calls_of(kNidColour)) EXPECT_EQ(c.a[1], 0x803A768Du);
  EXPECT_TRUE(g.stored_ok);
}

TEST(BootContent, ThePulsingHighlightAndItsOverlay) {
  Content g;
  guest_write8(g.w + W::list, 0x10);
  guest_write16(g.w + W::cells, 2);
  guest_write8(g.w + W::behaviour, 0x02);
  guest_write16(g.w + W::pitch_h, 20);
  guest_write16(g.w + W::box_w, 30);
  guest_write16(g.w + W::box_h, 10);
  guest_write32(g.w + W::selected_overlay_fn, kSelectedOverlay);
  guest_write32(g.w + W::boxed_overlay_fn, kBoxedOverlay);
  guest_write32(kFrameCounter, 40);  // 40 mod 33 = 7
  g.draw();
  const auto colours = g.calls_of(kNidColour);
  ASSERT_EQ(colours.size(), 1u);
  // 7 << 27 adds 0x38000000, so the pulse colour at counter 40 is 0xB70080FF.
  EXPECT_EQ(colours[0].a[1], (7u << 27) + 0x7F0080FFu);
  ASSERT_EQ(g.fn_calls().size(), 1u);
  // The built-in highlight draws the colour, and the selected overlay is the only callback. The
  // boxed overlay set above is not called.
  EXPECT_EQ(g.fn_calls()[0].addr, kSelectedOverlay);
  // The highlight function, when set, replaces the built-in one.
  Content h;
  guest_write8(h.w + W::list, 0x10);
  guest_write16(h.w + W::cells, 1);
  guest_write8(h.w + W::behaviour, 0x02);
  guest_write32(h.w + W::highlight_fn, kHighlight);
  h.draw();
  // With highlight_fn set, the built-in pulse makes no colour call.
  EXPECT_TRUE(h.calls_of(kNidColour).empty());
  ASSERT_EQ(h.fn_calls().size(), 1u);
  EXPECT_EQ(h.fn_calls()[0].addr, kHighlight);
}

// An arrow shows where rows lie above or below the shown ones, blinking with
// the frame counter: none at the list's ends, none when every row is shown.
TEST(BootContent, ScrollArrowsShowHiddenRowsAndBlink) {
  struct Case {
    const char* name;
    u16 scroll;
    u8 rows;
    bool up, down;
  };
  // There are ten cells with three rows shown. A scroll of 7 shows the last rows (7 + 3 = 10). A
  // row count of 0 counts as every row shown.
  const Case cases[] = {{"rows hidden above and below", 2, 3, true, true},
                        {"the first rows shown", 0, 3, false, true},
                        {"the last rows shown", 7, 3, true, false},
                        {"every row shown", 0, 0, false, false}};
  for (const Case& t : cases) {
    // Counters 0x08 and 0x10 fall inside the 0x18 blink mask, so the arrows show. Counters 0x04
    // and 0x20 fall outside it, so they are hidden.
    for (u32 counter : {0x08u, 0x10u, 0x04u, 0x20u}) {
      SCOPED_TRACE(testing::Message() << t.name << ", frame counter " << counter);
      Content g;
      guest_write8(g.w + W::list, 0x10);
      guest_write16(g.w + W::cells, 10);
      guest_write8(g.w + W::rows, t.rows);
      guest_write16(g.w + W::scroll, t.scroll);
      guest_write16(g.w + W::pitch_w, 40);
      guest_write16(g.w + W::pitch_h, 20);
      guest_write16(g.w + W::arrow_gap, 5);
      guest_write32(g.w + W::box_fn, kBoxFn);  // the cursor's cell boxed by the game
      guest_write32(kFrameCounter, counter);
      g.draw();
      std::vector<std::vector<u32>> sprites;
      // Each sprite is kept as its screen x and y (a[1], a[2]) and its texture coordinates (a[4],
      // a[5]).
      for (const kit::Call& c : g.calls_of(kNidSprite)) sprites.push_back({c.a[1], c.a[2], c.a[4], c.a[5]});
      // Up at (44 + 20, 57 - 5) less (6, 12); down at (64, 57 + 60 + 5) less (6, 0).
      std::vector<std::vector<u32>> expected;
      if (counter & 0x18) {
        if (t.up) expected.push_back({58, 40, 12, 72});
        if (t.down) expected.push_back({58, 122, 0, 72});
      }
      EXPECT_EQ(sprites, expected);
      // An arrow's texture call is made even in a blink frame where its sprite is skipped.
      EXPECT_EQ(g.calls_of(kNidTexture).size(), (t.up ? 1u : 0u) + (t.down ? 1u : 0u));
    }
  }
}

// The content and its pieces reach each registered drawer they use through
// its module offset: a hook there sees the call, and the replacement still
// answers.
TEST(BootContent, InnerCallsGoThroughTheirModuleOffsets) {
  struct Case {
    const char* name;
    u32 offset;
    u8 list, behaviour, layout;
  };
  // Each case sets only the list, behaviour and layout bytes needed to reach the piece whose
  // module offset it probes.
  const Case cases[] = {
      {"the items", kDrawWindowsAt, 0, 0, 0},
      {"an item laid out", kLayoutItemAt, 0, 0, 0},
      {"an item drawn", kDrawItemAt, 0, 0, 0},
      {"the text's bottom", kTextBottomAt, 0, 0, 0},
      {"a button", kDrawButtonAt, 0, 0, 1},
      {"a boxed cell", kDrawCellBackgroundAt, 0x10, 0, 0},
      {"the sprites of a box", kDrawBoxSpritesAt, 0x10, 0, 0},
      {"the pulsing highlight", kDrawSelectedCellAt, 0x10, 0x02, 0},
      {"the scroll arrows", kDrawScrollArrowAt, 0x10, 0, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Content g(t.offset);
    guest_write8(g.w + W::list, t.list);
    guest_write8(g.w + W::behaviour, t.behaviour);
    guest_write8(g.w + W::layout, t.layout);
    guest_write16(g.w + W::cells, 10);
    guest_write8(g.w + W::rows, 3);
    guest_write16(g.w + W::scroll, 2);
    // All bits of `boxed` are set, and counter 0x08 falls inside the blink mask. This makes sure
    // boxed cells and arrows are drawn.
    guest_write32(g.w + W::boxed, 0xFFFFFFFFu);
    guest_write32(kFrameCounter, 0x08);
    g.draw();
    // A count above zero shows that the call went through the module offset. The chained
    // replacement still answered, because the draw completed.
    EXPECT_GT(g.probe->calls(), 0);
  }
}

TEST(BootContent, TheSelectedCellBlinksWhileAcknowledging) {
  for (u32 frames : {0u, 2u}) {
    Draw g;
    guest_write8(g.w + W::phase, 4);
    guest_write32(g.w + W::ack, frames);
    // The arguments are the list start 0x100, the window, then 1, 2, 20, 10.
    const kit::Result r = g.run("BOOT.DrawSelectedCell", {0x100, g.w, 1, 2, 20, 10});
    // The result is the list start plus one for each recorded call.
    EXPECT_EQ(r.v0, 0x100u + static_cast<u32>(g.k.calls.size()));
    EXPECT_EQ(g.calls_of(kNidColour).size(), frames ? 1u : 0u);
    if (frames) {
      // With acknowledgement frames left in phase 4, one colour call of 0xA00080FF is made. When
      // none are left there is no colour call, and the frame counter is never read.
      EXPECT_EQ(g.calls_of(kNidColour)[0].a[1], 0xA00080FFu);
    }
    EXPECT_TRUE(g.calls_of(kNidFrameCounter).empty());
  }
}

// The far corner's position is x + w - 4 and y + h - 4 in 32 bits: a box at
// the top of the range wraps as the game's sums do.
TEST(BootContent, BoxSpritesBySize) {
  struct Case {
    u32 x, y;
    s32 w, h;
    size_t sprites;
    u32 far_x, far_y;  // the bottom-right corner sprite
  };
  // An 8 by 8 box has only its four corners. One extra pixel of width or height adds two edge
  // sprites, and 20 by 12 gives corners, four edges and a centre, nine in all. The far corner is
  // at x + w − 4, for example 10 + 8 − 4 = 14.
  const Case cases[] = {{10, 20, 8, 8, 4, 14, 24},
                        {10, 20, 9, 8, 6, 15, 24},
                        {10, 20, 8, 9, 6, 14, 25},
                        {10, 20, 20, 12, 9, 26, 28},
                        {0x7FFFFFFE, 0x7FFFFFFF, 20, 12, 9, 0x8000000Eu, 0x80000007u}};
  for (const Case& t : cases) {
    Draw g;
    const kit::Result r = g.run("BOOT.DrawBoxSprites", {0x200, t.x, t.y, static_cast<u32>(t.w), static_cast<u32>(t.h)});
    const auto sprites = g.calls_of(kNidSprite);
    ASSERT_EQ(sprites.size(), t.sprites);
    EXPECT_EQ(std::vector<u32>(sprites[3].a + 1, sprites[3].a + 3), (std::vector<u32>{t.far_x, t.far_y}));
    EXPECT_EQ(r.v0, 0x200u + static_cast<u32>(g.k.calls.size()));
  }
  Draw g;
  g.run("BOOT.DrawBoxSprites", {0x200, 10, 20, 20, 12});
  std::vector<std::vector<s32>> got;
  for (const kit::Call& c : g.calls_of(kNidSprite))
    got.push_back({static_cast<s32>(c.a[1]), static_cast<s32>(c.a[2]), static_cast<s32>(c.a[4]), static_cast<s32>(c.a[5])});
  // The order is the corners, then the top and bottom edges at x 14, then the side edges at y 24,
  // then the centre. Texture u is 0, 8 or 4 and v is 112, 120 or 116, matching those three
  // positions.
  EXPECT_EQ(got, (std::vector<std::vector<s32>>{{10, 20, 0, 112}, {26, 20, 8, 112}, {10, 28, 0, 120}, {26, 28, 8, 120},
                                                {14, 20, 4, 112}, {14, 28, 4, 120}, {10, 24, 0, 116}, {26, 24, 8, 116},
                                                {14, 24, 4, 116}}));
  const auto sizes = g.calls_of(kNidSpriteSize);
  ASSERT_EQ(sizes.size(), 4u);
  // The last size call spans 12 = 20 − 4 − 4, the width between the corners, by 4.
  EXPECT_EQ(std::vector<u32>(sizes[3].a + 1, sizes[3].a + 5), (std::vector<u32>{4, 4, 12, 4}));
}

TEST(BootContent, AButtonInTheBlinkOfAcknowledging) {
  struct Case {
    u32 phase, ack, highlighted;
    std::vector<std::vector<u32>> sprites;  // texture positions
    size_t blends;
  };
  // In phase 4, a button with no acknowledgement frames left draws its one plain sprite, and one
  // with frames draws two. In phase 3 a highlighted button draws three sprites and blends twice,
  // while an unhighlighted one draws one.
  const Case cases[] = {{4, 0, 1, {{0, 0}}, 0},
                        {4, 2, 1, {{60, 0}, {0, 48}}, 0},
                        {3, 0, 1, {{60, 0}, {0, 48}, {60, 48}}, 2},
                        {3, 0, 0, {{0, 0}}, 0}};
  for (const Case& t : cases) {
    Draw g;
    guest_write8(g.w + W::phase, static_cast<u8>(t.phase));
    guest_write32(g.w + W::ack, t.ack);
    const kit::Result r = g.run("BOOT.DrawWindowButton", {0x300, g.w, 7, 8, 2, t.highlighted});
    std::vector<std::vector<u32>> got;
    for (const kit::Call& c : g.calls_of(kNidSprite)) got.push_back({c.a[4], c.a[5]});
    EXPECT_EQ(got, t.sprites);
    EXPECT_EQ(g.calls_of(kNidBlend).size(), t.blends);
    const size_t queries = g.calls_of(kNidLanguage).size() + g.calls_of(kNidFrameCounter).size();
    // Language and frame-counter queries take no list argument, so the result counts only the
    // other calls.
    EXPECT_EQ(r.v0, 0x300u + static_cast<u32>(g.k.calls.size() - queries));
  }
}

TEST(BootContent, AButtonLabelCentred) {
  Draw g;
  // The label goes in language 1's table at slot 2. The button below is drawn for slot 2.
  guest_write32(kLabels + 20 + 4 * 2, kTitleText);
  const kit::Result r = g.run("BOOT.DrawWindowButton", {0x300, g.w, 7, 8, 2, 0});
  // Drawing a label leaves the list at the text's end rather than at the start plus a call count.
  EXPECT_EQ(r.v0, kTextEndList);
  // Text 30 wide, lines 10 high: x 7 + 15, y 8 + 1 + 7; the fitted font's low byte.
  EXPECT_EQ(g.trace({kNidTexture, kNidColour, kNidSpriteMode, kNidSpriteSize, kNidSprite}, 4),
            (Lines{"31454993 0 0 0 0", "942b03d0 10 12 0 0", "60b55a50 -16777216 0 0 0",
                   "5f00a362 3840 " + std::to_string(static_cast<s32>(kTitleText)) + " 0 0", "942b03d0 7 12 0 0",
                   "66f8e113 " + std::to_string(static_cast<s32>(kTitleText)) + " 0 0 0", "b8ad96ea 773 0 0 0",
                   "2fd4863e 0 0 0 0",
                   "b89d38dc 1408 1024 29312 " + std::to_string(static_cast<s32>(kTitleText)), "a4aff8e6 0 0 0 0"}));
}

TEST(BootContent, WindowTextBottom) {
  Draw g;
  guest_write16(g.w + W::style + S::pad_top, 3);
  // With no body text, the result is 5 + 3 + 50 + 1 = 59, using pad_top 3 and y 50.
  EXPECT_EQ(g.run("BOOT.WindowTextBottom", {g.w}).v0, 5u + 3 + 50 + 1);
  guest_write32(g.w + W::style + S::body, kBody);
  // The low half, 650, is the height in 64ths, and 650 / 64 = 10.15625 lines. The high half, 999,
  // does not affect the result.
  g.extent = 999u << 16 | 650u;  // 10.15625 lines of text
  EXPECT_EQ(g.run("BOOT.WindowTextBottom", {g.w}).v0, 69u);  // int(5 + 50 + 3 + 1 + 10.156)
  const auto extent = g.calls_of(kNidExtent);
  ASSERT_EQ(extent.size(), 1u);
  // The measured room is 85 × 64 wide and 46 × 64 high. It is the style's width and height less
  // their margins and paddings, with pad_top 3 included in the height.
  EXPECT_EQ(extent[0].a[0], (100u - 7 - 6 - 0 - 0 - 2) * 64);
  EXPECT_EQ(extent[0].a[1], (60u - 4 - 5 - 0 - 3 - 2) * 64);
  // The window's first word is slot 0. Emptying it makes the result 0xFFFFFFFF.
  guest_write32(g.w, 0);
  EXPECT_EQ(g.run("BOOT.WindowTextBottom", {g.w}).v0, 0xFFFFFFFFu);
}

}  // namespace
