// The item life cycle over successive layout calls (opening kinds 1 and 2,
// closing, new items), the change check fitting boxes to their texts, and the
// frame meshes: vertex counts and a small mesh's bytes worked out by hand.
#include "boot_game.h"
#include "runtime/hooks.h"

namespace {

using namespace boot_test;

constexpr u32 kBody = 0x08C20000, kTitleText = 0x08C20100;

struct Life : BootGame {
  explicit Life(bool chained = true) {
    load();
    if (chained) chain_inner();
    w = make_window();
    list_word = k.heap(4);
    guest_write32(list_word, 0x1000);
    style = make_style(40, 50, 100, 60);
    item = add_item(w, 1, style);
    guest_write32(style + S::body, kBody);
    guest_write32(style + S::title, kTitleText);
    guest_write32(style + S::title_bar, 1);
    guest_write32(style + S::colour, 0xFFC0FF00u);
    guest_write32(style + S::body_colour, 0xFF00FF00u);
    guest_write32(style + S::title_colour, 0xFFFFFFFFu);
  }
  void layout() { run("BOOT.LayoutWindowItem", {list_word, item}); }
  u32 word(u32 at) const { return guest_read32(at); }
  s32 int16_t(u32 at) const { return guest_read_s16(at); }
  u32 w = 0, list_word = 0, style = 0, item = 0;
};

TEST(BootLifeCycle, OpeningOfKindTwoInFiveSteps) {
  Life g;
  guest_write32(g.style + S::opening, 2);
  guest_write32(g.item + I::state, 1);
  g.layout();  // step 0
  EXPECT_EQ(g.word(g.style + S::visible), 1u);
  EXPECT_EQ(g.word(g.item + I::saved_bar), 1u);
  EXPECT_EQ(g.word(g.style + S::title_bar), 0u);
  EXPECT_EQ(g.int16_t(g.item + I::saved_y), 50);
  EXPECT_EQ(g.int16_t(g.style + S::y), 65);  // 60 x 0.25 + 50
  EXPECT_EQ(g.int16_t(g.item + I::second_x), 40);
  EXPECT_EQ(g.int16_t(g.item + I::second_y), 57);  // 60 x 0.125 + 50, truncated
  EXPECT_EQ(guest_read_float(g.style + S::scale_y), 0.5f);
  EXPECT_EQ(g.word(g.style + S::anchor), 0u);
  EXPECT_EQ(g.word(g.item + I::second), 1u);
  EXPECT_EQ(guest_read_float(g.item + I::second_sx), 1.0f);
  EXPECT_EQ(guest_read_float(g.item + I::second_sy), 0.75f);
  EXPECT_EQ(g.word(g.item + I::second_colour), 0x7FC0FF00u);  // alpha halved, colour bytes kept
  EXPECT_EQ(g.word(g.item + I::saved_body), kBody);
  EXPECT_EQ(g.word(g.item + I::saved_title), kTitleText);
  EXPECT_EQ(g.word(g.style + S::body), 0u);
  EXPECT_EQ(g.word(g.style + S::title), 0u);
  // Both meshes: 45 lines of the second leave 36 for the bands (10 vertices), no title bar now.
  EXPECT_EQ(g.calls_of(kNidReserve).size(), 2u);
  EXPECT_EQ(g.word(g.item + I::second_count), 26u);
  EXPECT_NE(g.word(g.item + I::second_mesh), 0u);
  EXPECT_EQ(g.word(g.item + I::step), 1u);

  g.layout();  // step 1
  EXPECT_EQ(g.int16_t(g.style + S::y), 50);
  EXPECT_EQ(guest_read_float(g.style + S::scale_y), 1.0f);
  EXPECT_EQ(g.word(g.style + S::title_bar), 1u);
  EXPECT_EQ(g.word(g.item + I::second), 0u);
  EXPECT_EQ(g.calls_of(kNidReserve).size(), 1u);
  EXPECT_EQ(g.word(g.style + S::body), 0u);

  g.layout();  // step 2: texts back, colours dipped
  EXPECT_EQ(g.word(g.style + S::body), kBody);
  EXPECT_EQ(g.word(g.style + S::title), kTitleText);
  EXPECT_EQ(g.word(g.item + I::saved_body_colour), 0xFF00FF00u);
  EXPECT_EQ(g.word(g.item + I::saved_title_colour), 0xFFFFFFFFu);
  EXPECT_EQ(g.word(g.style + S::body_colour), 0x7F00FF00u);
  EXPECT_EQ(g.word(g.style + S::title_colour), 0x7FFFFFFFu);

  g.layout();  // step 3
  EXPECT_EQ(g.word(g.style + S::body_colour), 0xFF00FF00u);
  EXPECT_EQ(g.word(g.style + S::title_colour), 0xFFFFFFFFu);
  EXPECT_EQ(g.word(g.item + I::state), 1u);

  g.layout();  // step 4
  EXPECT_EQ(g.word(g.item + I::state), 2u);
  EXPECT_EQ(g.word(g.item + I::step), 5u);
  // The opening never ran the change check: no text was measured.
  EXPECT_TRUE(g.calls_of(kNidExtent).empty());
}

// Kind 2 lowers the frame by a quarter of its height, truncated: 62 x 0.25
// + 50 = 65.5 gives 65, the second mesh 62 x 0.125 + 50 = 57.75 gives 57.
TEST(BootLifeCycle, KindTwoTruncatesAQuarterThatIsNotWhole) {
  Life g;
  guest_write16(g.style + S::h, 62);
  guest_write32(g.style + S::opening, 2);
  guest_write32(g.item + I::state, 1);
  g.layout();
  EXPECT_EQ(g.int16_t(g.style + S::y), 65);
  EXPECT_EQ(g.int16_t(g.item + I::second_y), 57);
}

// A plug-in hook on the mesh builder, placed before the replacements are
// enabled (as plug-ins are), sees both meshes the layout asks for: the layout
// calls it through its module offset. The replacement still runs after it.
std::vector<u32> g_meshes_asked;
bool note_mesh(CpuContext* c) {
  g_meshes_asked.push_back(c->gpr[R_A3]);
  return false;
}

TEST(BootLifeCycle, AHookOnTheMeshBuilderSeesTheLayoutsCalls) {
  Life g(false);
  g_meshes_asked.clear();
  hook_add_native(g.base + kBuildMeshAt, note_mesh, nullptr);
  g.chain_inner();
  guest_write32(g.style + S::opening, 2);
  guest_write32(g.item + I::state, 1);
  g.layout();  // step 0: the frame mesh and the second one
  EXPECT_EQ(g_meshes_asked, (std::vector<u32>{0, 1}));
  EXPECT_EQ(g.word(g.item + I::second_count), 26u);
}

TEST(BootLifeCycle, OpeningOfKindOneKeepsY) {
  Life g;
  guest_write32(g.style + S::opening, 1);
  guest_write32(g.item + I::state, 1);
  g.layout();
  EXPECT_EQ(g.int16_t(g.style + S::y), 50);
  EXPECT_EQ(g.int16_t(g.item + I::second_y), 50);
  g.layout();
  EXPECT_EQ(g.int16_t(g.style + S::y), 50);
}

TEST(BootLifeCycle, OtherKindsOnlyCountTheSteps) {
  for (u32 state : {1u, 3u}) {
    Life g;
    guest_write32(g.style + (state == 1 ? S::opening : S::closing), 3);
    guest_write32(g.item + I::state, state);
    for (int i = 0; i < 6; ++i) g.layout();
    EXPECT_EQ(g.word(g.item + I::state), state);
    EXPECT_EQ(g.word(g.item + I::step), 6u);
    EXPECT_EQ(g.word(g.style + S::body), kBody);
    EXPECT_EQ(g.word(g.style + S::body_colour), 0xFF00FF00u);
  }
}

TEST(BootLifeCycle, ClosingInFiveSteps) {
  Life g;
  guest_write32(g.style + S::closing, 2);
  guest_write32(g.item + I::state, 3);
  g.layout();  // step 0: colour dip
  EXPECT_EQ(g.word(g.style + S::body_colour), 0x7F00FF00u);
  EXPECT_EQ(g.word(g.style + S::body), kBody);
  g.layout();  // step 1: texts hidden, colours back
  EXPECT_EQ(g.word(g.style + S::body), 0u);
  EXPECT_EQ(g.word(g.style + S::title), 0u);
  EXPECT_EQ(g.word(g.style + S::body_colour), 0xFF00FF00u);
  g.layout();  // step 2: folded, visible untouched
  EXPECT_EQ(g.word(g.style + S::visible), 1u);
  EXPECT_EQ(g.int16_t(g.style + S::y), 65);
  EXPECT_EQ(g.word(g.style + S::title_bar), 0u);
  EXPECT_EQ(g.word(g.item + I::second), 1u);
  EXPECT_EQ(guest_read_float(g.style + S::scale_y), 0.5f);
  EXPECT_EQ(g.word(g.item + I::saved_body), kBody);  // not saved again over the hidden text
  g.layout();  // step 3
  EXPECT_EQ(g.word(g.style + S::visible), 0u);
  EXPECT_EQ(g.int16_t(g.style + S::y), 50);
  EXPECT_EQ(g.word(g.style + S::title_bar), 1u);
  EXPECT_EQ(g.word(g.style + S::body), kBody);
  EXPECT_EQ(g.word(g.style + S::title), kTitleText);
  EXPECT_EQ(g.word(g.item + I::state), 3u);
  g.layout();  // step 4
  EXPECT_EQ(g.word(g.item + I::state), 4u);
  EXPECT_TRUE(g.calls_of(kNidExtent).empty());
}

TEST(BootLifeCycle, NewItems) {
  for (u32 opening : {0u, 1u}) {
    Life g;
    put_float(g.style + S::scale_x, 0.0f);
    put_float(g.style + S::scale_y, 0.25f);
    guest_write32(g.style + S::visible, 7);
    guest_write32(g.style + S::opening, opening);
    g.layout();
    EXPECT_EQ(g.word(g.style + S::visible), opening == 0 ? 1u : 0u);
    EXPECT_EQ(g.word(g.item + I::state), 2u);
    EXPECT_EQ(guest_read_float(g.style + S::scale_x), 1.0f);
    EXPECT_EQ(guest_read_float(g.style + S::scale_y), 0.25f);
  }
}

TEST(BootChangeCheck, FitsTheBoxToItsTextThenTheMinimums) {
  struct Case {
    u16 min_w, min_h, max_w, max_h;
    int16_t want_w, want_h;
    u32 room_w, room_h;
  };
  // Paddings 2, 3, 4, 5 and margins 6, 7, 5, 4: 20 pixels each way; the text is 6401/64 by 20 wide.
  const Case cases[] = {{0, 0, 0, 200, 121, 40, 460 * 64, 180 * 64}, {130, 30, 300, 0, 130, 40, 280 * 64, 252 * 64}};
  for (const Case& t : cases) {
    Life g;
    guest_write32(g.item + I::state, 2);
    guest_write32(g.style + S::fit_text, 1);
    guest_write32(g.style + S::title_bar, 0);
    const u16 pads[] = {2, 3, 4, 5};
    for (u32 i = 0; i < 4; ++i) guest_write16(g.style + S::pad_left + 2 * i, pads[i]);
    guest_write8(g.style + S::body_font, 7);
    guest_write32(g.style + S::text_flag, 5);
    guest_write32(g.style + S::text_value, 9);
    guest_write16(g.style + S::min_w, t.min_w);
    guest_write16(g.style + S::min_h, t.min_h);
    guest_write16(g.style + S::max_w, t.max_w);
    guest_write16(g.style + S::max_h, t.max_h);
    g.extent = 6401u << 16 | 1280u;
    g.layout();
    EXPECT_EQ(g.int16_t(g.style + S::w), t.want_w);
    EXPECT_EQ(g.int16_t(g.style + S::h), t.want_h);
    const std::set<u32> meshes = {kNidReserve};
    EXPECT_EQ(g.trace(meshes, 3), (Lines{"2f510b80 0 0 0", "5b08fb0d 0 0 0", "942b03d0 7 7 0", "c9d9e989 1 0 0",
                                         "c792fa38 9 0 0",
                                         "87a64cc6 " + std::to_string(t.room_w) + " " + std::to_string(t.room_h) + " " +
                                             std::to_string(static_cast<s32>(kBody)),
                                         "c9d9e989 17 0 0", "c792fa38 34 0 0"}));
  }
}

TEST(BootChangeCheck, SizesTheTitleBarAndRunsOnlyOnChange) {
  Life g;
  guest_write32(g.item + I::state, 4);
  guest_write32(g.style + S::fit_title, 1);
  guest_write8(g.style + S::title_font, 3);
  g.layout();
  // Caps 4 + 5, text 30 + 1, 4 more; the middle piece 9 high and a line of 10 + 1, less 1.
  EXPECT_EQ(g.int16_t(g.style + S::title_w), 44);
  EXPECT_EQ(g.int16_t(g.style + S::title_h), 19);
  EXPECT_EQ(g.trace({kNidReserve}, 2), (Lines{"2f510b80 0 0", "5b08fb0d 0 0", "942b03d0 3 3",
                                             "66f8e113 " + std::to_string(static_cast<s32>(kTitleText)) + " 0",
                                             "2fd4863e 0 0", "c9d9e989 17 0", "c792fa38 34 0"}));
  // The item's copy equal to the style: nothing is measured.
  for (u32 b = 0; b < 120; ++b) guest_write8(g.item + I::copy + b, guest_read8(g.style + b));
  g.layout();
  EXPECT_EQ(g.trace({kNidReserve}), Lines{});
  // States above 4 never check, but still build their mesh.
  guest_write8(g.item + I::copy, 0x55);
  guest_write32(g.item + I::state, 5);
  g.layout();
  EXPECT_EQ(g.trace({kNidReserve}), Lines{});
  EXPECT_EQ(g.calls_of(kNidReserve).size(), 1u);
}

// --- meshes ---

struct Mesh : BootGame {
  Mesh() {
    load();
    list_word = k.heap(4);
    guest_write32(list_word, 0x1000);
    style = make_style(10, 20, 30, 9);
    item = k.heap(I::size);
    guest_write32(item + I::style, style);
    guest_write16(style + S::priority, 3);
    guest_write32(style + S::colour, 0xFF112233u);
    guest_write8(style + S::skin, 1);
  }
  u32 count(u32 which) { return run("BOOT.FrameVertexCount", {item, which}).v0; }
  void build(u32 which) { run("BOOT.BuildFrameMesh", {list_word, item, 0x5A5A, which}); }
  u32 list_word, style, item;
};

struct V {
  s32 u, v, x, y;
  bool operator==(const V&) const = default;
};
std::ostream& operator<<(std::ostream& o, const V& v) {
  return o << "{" << v.u << ", " << v.v << ", " << v.x << ", " << v.y << "}";
}

std::vector<V> vertices(u32 at, u32 n, u32 colour, s32 z) {
  std::vector<V> out;
  for (u32 i = 0; i < n; ++i, at += 16) {
    EXPECT_EQ(guest_read32(at + 4), colour) << i;
    EXPECT_EQ(guest_read_s16(at + 12), z) << i;
    out.push_back({guest_read_s16(at), guest_read_s16(at + 2), guest_read_s16(at + 8), guest_read_s16(at + 10)});
  }
  return out;
}

TEST(BootMesh, VertexCounts) {
  struct Case {
    const char* name;
    u32 skin, tab;
    int16_t h;
    float scale;
    bool title;
    u32 which;
    float second_scale;
    u32 want;
  };
  const Case cases[] = {
      {"height exactly the corners", 0, 0, 9, 1.0f, false, 0, 0, 16},
      {"with a title bar", 0, 0, 9, 1.0f, true, 0, 0, 24},
      {"shorter than the corners", 0, 0, 5, 1.0f, false, 0, 0, 16},
      {"a centre of 17: three bands", 0, 0, 26, 1.0f, false, 0, 0, 22},
      {"a centre of 16: two bands", 0, 0, 25, 1.0f, false, 0, 0, 20},
      {"a tab", 2, 3, 9, 1.0f, false, 0, 0, 18},
      {"skin B has no tab", 4, 3, 16, 1.0f, false, 0, 0, 16},
      {"the style's scale", 0, 0, 60, 0.5f, false, 0, 0.75f, 22},
      {"the second mesh's scale", 0, 0, 60, 1.0f, false, 1, 0.5f, 22},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Mesh g;
    guest_write8(g.style + S::skin, static_cast<u8>(t.skin));
    guest_write8(g.style + S::tab, static_cast<u8>(t.tab));
    guest_write16(g.style + S::h, static_cast<u16>(t.h));
    put_float(g.style + S::scale_y, t.scale);
    put_float(g.item + I::second_sy, t.second_scale);
    if (t.title) guest_write32(g.style + S::title, kTitleText), guest_write32(g.style + S::title_bar, 1);
    EXPECT_EQ(g.count(t.which), t.want);
    g.build(t.which);
    EXPECT_EQ(guest_read32(g.item + (t.which ? I::second_count : I::count)), t.want);
    EXPECT_EQ(g.calls_of(kNidReserve).at(0).a[0], g.list_word);
    EXPECT_EQ(g.calls_of(kNidReserve).at(0).a[1], 16 * t.want);
  }
}

// Skin 1 shifts the texture by (0x40, 0x30); a 30 x 9 frame at (10, 20) has no band.
const std::vector<V> kFrameNoBand = {
    {64, 48, 10, 20}, {70, 53, 16, 25},  // T0
    {84, 48, 33, 20}, {91, 53, 40, 25},  // T1 at right - 7
    {64, 68, 10, 25}, {70, 72, 16, 29},  // T2 at bottom - 4
    {84, 68, 33, 25}, {91, 72, 40, 29},  // T3
    {72, 48, 16, 20}, {74, 53, 33, 25},  // T4 drawn 30 - 6 - 7 wide
    {64, 56, 10, 25}, {70, 58, 16, 25},  // T5 drawn 9 - 5 - 4 = 0 high
    {84, 56, 33, 25}, {91, 58, 40, 25},  // T6
    {72, 68, 16, 25}, {74, 72, 33, 29},  // T7
};

// A scale that saturates the height to -2^31: the guest's sums wrap, its
// vertex count 0x2000000E asks for 16 x count = 0xE0 bytes (wrapped), and the
// mesh holds the seven whole sprites that fit, the bands none.
TEST(BootMesh, ASaturatedHeightWrapsAndStaysInsideItsBlock) {
  Mesh g;
  put_float(g.style + S::scale_y, -1e30f);
  EXPECT_EQ(g.count(0), 0x2000000Eu);
  const kit::Result r = g.run("BOOT.BuildFrameMesh", {g.list_word, g.item, 0x5A5A, 0});
  EXPECT_EQ(g.calls_of(kNidReserve).at(0).a[1], 0xE0u);
  EXPECT_EQ(guest_read32(g.item + I::count), 14u);
  const u32 end = guest_read32(g.item + I::mesh) + 0xE0;
  for (const kit::Range& c : r.changed) EXPECT_FALSE(c.addr >= end && c.addr < end + 0x10000) << std::hex << c.addr;
}

TEST(BootMesh, ASmallMeshByHandWithEachTab) {
  struct Case {
    u32 tab;
    std::vector<V> tab_vertices;
  };
  // T9 {40, 0, 10, 6} at left + 10: below (bottom - T2.h = 25) for tabs 1 and 2,
  // above (T4.h + top - T9.h = 19) for 3 and 4; 2 mirrors u, 3 v, 4 both.
  const Case cases[] = {{1, {{104, 48, 20, 25}, {114, 54, 30, 31}}},
                        {2, {{114, 48, 20, 25}, {104, 54, 30, 31}}},
                        {3, {{104, 54, 20, 19}, {114, 48, 30, 25}}},
                        {4, {{114, 54, 20, 19}, {104, 48, 30, 25}}}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.tab);
    Mesh g;
    guest_write8(g.style + S::tab, static_cast<u8>(t.tab));
    guest_write16(g.style + S::tab_x, 10);
    g.build(0);
    const u32 mesh = guest_read32(g.item + I::mesh);
    ASSERT_EQ(guest_read32(g.item + I::count), 18u);
    std::vector<V> want = kFrameNoBand;
    want.insert(want.end(), t.tab_vertices.begin(), t.tab_vertices.end());
    EXPECT_EQ(vertices(mesh, 18, 0xFF112233u, 4), want);
  }
}

TEST(BootMesh, CentreBandsAndTheTitleBar) {
  Mesh g;
  guest_write16(g.style + S::h, 26);  // a centre of 17
  guest_write32(g.style + S::title, kTitleText);
  guest_write32(g.style + S::title_bar, 1);
  guest_write16(g.style + S::title_w, 40);
  guest_write16(g.style + S::title_h, 12);
  guest_write8(g.style + S::piece_scale, 2);
  g.build(0);
  const u32 mesh = guest_read32(g.item + I::mesh);
  ASSERT_EQ(guest_read32(g.item + I::count), 30u);
  const std::vector<V> all = vertices(mesh, 22, 0xFF112233u, 4);
  // T8 {8, 8, 2, 8} with the band texture 3 wide, at (left + 6, top + 5 + offset), drawn 17 wide.
  const std::vector<V> bands(all.begin() + 16, all.end());
  EXPECT_EQ(bands, (std::vector<V>{{72, 56, 16, 25}, {75, 64, 33, 33}, {72, 56, 16, 33}, {75, 64, 33, 41},
                                   {72, 56, 16, 41}, {75, 57, 33, 42}}));
  // The bar 12 above the top: pieces shifted by 2 x (0x40, 0x30), depth the priority itself.
  EXPECT_EQ(vertices(mesh + 22 * 16, 8, 0xFF112233u, 3),
            (std::vector<V>{{188, 96, 14, 8}, {190, 105, 45, 17},    // middle, 40 - 4 - 5 wide
                            {184, 96, 10, 8}, {188, 108, 14, 20},    // left cap
                            {192, 96, 45, 8}, {197, 108, 50, 20},    // right cap at 40 + left - 5
                            {188, 105, 14, 17}, {190, 108, 45, 20}}));  // lower middle, 12 - 9 high
}

TEST(BootMesh, TheSecondMeshHasItsOwnPlaceScaleAndColour) {
  Mesh g;
  guest_write16(g.item + I::second_x, 100);
  guest_write16(g.item + I::second_y, 7);
  put_float(g.item + I::second_sx, 2.0f);
  put_float(g.item + I::second_sy, 1.0f);
  guest_write32(g.item + I::second_colour, 0x80ABCDEFu);
  g.build(1);
  EXPECT_EQ(guest_read32(g.item + I::mesh), 0u);
  const u32 mesh = guest_read32(g.item + I::second_mesh);
  ASSERT_EQ(guest_read32(g.item + I::second_count), 16u);
  const std::vector<V> v = vertices(mesh, 16, 0x80ABCDEFu, 4);
  EXPECT_EQ(v[0], (V{64, 48, 100, 7}));
  EXPECT_EQ(v[3], (V{91, 53, 160, 12}));  // 60 wide
}

}  // namespace
