// The title's frames: the nine-piece PC-style frame and its tinted layers,
// piece frames per kind, the framed selection box's pulse and blink, info
// boxes, the panels of the card-list page, the card-list page and options
// screen, and the PC-style frame offered to the boot module.
#include <cmath>
#include <limits>

#include "swaps/title/title_frames.h"
#include "title_game.h"

namespace {

using namespace titletest;
using S = TitleScreenState;
using IB = TitleInfoBox;
using s16 = int16_t;

constexpr u32 kCursor = 0x08A00000;
// Stack-passed out-parameters and stack slots in the tests below are addressed relative to this
// value, for example top - 2 and top - 4 for the item-size call and kEntrySp - 4 for the card-list
// page's cursor slot.
constexpr u32 kEntrySp = kit::kStackTop - 0x100;  // sp of a direct run
// Import identifiers matched against each recorded call's nid; the helpers below use them to pick
// out colour, texture-rectangle and sprite calls from the call log.
constexpr u32 kNidColour = 0x23E69878, kNidArchiveEntry = 0xC6C15111, kNidTexture = 0x9EA6989A,
              kNidTextureRect = 0x8EA6B1E7, kNidSprite = 0xFDD168CA;
// Module offsets hooked with at(); tests match calls to them with off(). The image-name call takes
// the frame sheet and the kind as its first two arguments.
constexpr u32 kSetupDrawState = 0x5D70, kImageName = 0x411C, kCurrentLogoResource = 0x40D4, kSetFadeMode = 0xDE70;

// One drawn piece: the texture rectangle call and the sprite call after it.
struct Piece {
  // The texture-rectangle call gives src_w and src_h from a[1] and a[2], and the drawn w and h
  // from a[3] and a[4]. The sprite call gives x and y from a[1] and a[2], u and v from a[4] and
  // a[5], and a6 and a7 from a[6] and a[7]. The sprite's a[3] is not kept.
  s32 src_w, src_h, w, h, x, y, u, v, a6, a7;
  // Defaulted equality lets EXPECT_EQ compare whole vectors of pieces at once.
  bool operator==(const Piece&) const = default;
};
// Gives gtest a readable form of a piece in failure messages.
std::ostream& operator<<(std::ostream& o, const Piece& p) {
  return o << "{" << p.src_w << "x" << p.src_h << " drawn " << p.w << "x" << p.h << " at " << p.x << "," << p.y
           << " uv " << p.u << "," << p.v << " " << p.a6 << "," << p.a7 << "}";
}

// Only a texture-rectangle call directly followed by a sprite call counts as a piece. Any other
// call between them breaks the pair. Words are reinterpreted as signed, so wrapped or negative
// geometry compares as s32.
std::vector<Piece> pieces(const kit::Kit& k) {
  std::vector<Piece> out;
  // Bounding on i + 1 keeps an empty or one-call log from reading past the end: with size 0, the
  // test 1 < 0 fails at once.
  for (size_t i = 0; i + 1 < k.calls.size(); ++i) {
    const kit::Call& r = k.calls[i];
    const kit::Call& s = k.calls[i + 1];
    if (r.nid != kNidTextureRect || s.nid != kNidSprite) continue;
    const auto v = [](u32 x) { return static_cast<s32>(x); };
    out.push_back({v(r.a[1]), v(r.a[2]), v(r.a[3]), v(r.a[4]), v(s.a[1]), v(s.a[2]), v(s.a[4]), v(s.a[5]),
                   v(s.a[6]), v(s.a[7])});
  }
  return out;
}
// Collects the colour argument a[1] of every colour call in call order. The tinted layers' colours
// come before the caller's own colour.
std::vector<u32> colours(const kit::Kit& k) {
  std::vector<u32> out;
  for (const kit::Call& c : k.calls)
    if (c.nid == kNidColour) out.push_back(c.a[1]);
  return out;
}
// Counts the calls whose target string equals the given one, for example off(kImageName).
int calls_to(const kit::Kit& k, const std::string& target) {
  int n = 0;
  for (const kit::Call& c : k.calls) n += c.target() == target;
  return n;
}

// A fake game whose drawing calls advance the cursor by one.
struct FrameGame : TitleGame {
  // Each drawing hook and import advances the cursor by one, so a run's returned cursor counts its
  // drawing calls. The logo-resource, image-name and archive-entry hooks return fixed addresses
  // instead of drawing.
  FrameGame() {
    at(kSetupDrawState).draws(1);
    at(kCurrentLogoResource).returns(0x09400000);
    at(kImageName).returns(0x09410000);
    for (u32 n : {kNidColour, kNidTexture, kNidTextureRect, kNidSprite}) import(n).draws(1);
    import(kNidArchiveEntry).returns(0x09420000);
  }
  // Piece record n of the frame sheet.
  void piece(u32 n, s16 w, s16 h, s16 u, s16 v, s16 a6, s16 a7) {
    // Records are 22 bytes apart from frame_pieces, and n is kind plus index, so a kind's
    // character picks its first record: 'A' writes records 65 to 76. Fields from offset 10 are u,
    // v, w, h, a6 and a7, each 16 bits. Kinds whose ranges overlap, such as 'T' (84 to 95) and ']'
    // (93 to 104), overwrite each other, and the later call wins.
    const u32 r = mod(TitleImage::frame_pieces + 22 * n);
    const s16 f[6] = {u, v, w, h, a6, a7};
    for (int i = 0; i < 6; ++i) guest_write16(r + 10 + 2 * i, static_cast<u16>(f[i]));
  }
  // A kind's pieces: record r + n is 4 x 2 at (10n, n) except the first
  // (7 x 5), the right one (9 wide), piece 6 (3 high) and piece 9 (11 wide).
  void kind_pieces(u32 kind) {
    // Each record's u is 10n, its v and a6 are n, and its a7 is 100 + n. Expected u and v values
    // are therefore the kind's texel offsets plus these.
    for (u32 n = 0; n < 12; ++n) {
      const s16 w = n == 0 ? 7 : n == 2 ? 9 : n == 9 ? 11 : 4, h = n == 0 ? 5 : n == 6 ? 3 : 2;
      piece(kind + n, w, h, static_cast<s16>(10 * n), static_cast<s16>(n), static_cast<s16>(n),
            static_cast<s16>(100 + n));
    }
  }
};

// Arguments are cursor, colour 0xFF808080, x, y, w, h, kind, variant and count. Negative values
// pass as their two's-complement words.
kit::Result draw_frame(FrameGame& g, s32 x, s32 y, s32 w, s32 h, u32 kind, u32 variant, u32 count) {
  return g.run("libtitle.DrawFrame", {kCursor, 0xFF808080, static_cast<u32>(x), static_cast<u32>(y),
                                      static_cast<u32>(w), static_cast<u32>(h), kind, variant, count});
}

// --- piece frames ---

TEST(TitleFrames, PieceFrameOfAnOtherKindWithCountZeroAndOne) {
  // With modern menus off, every kind takes the piece-sheet path, as the modern-frame test shows
  // with one image-name call for every row.
  ModernMenus classic(false);
  // Box (100, 50) 40 x 30: left 7, top 5, bottom 3; right 9 (count 0) or
  // 11 (count 1, piece 9).
  const s32 v = 32 * 1;  // variant 1: v offset 32
  // Columns sit at x 100, 107 (100 + piece 0's width 7) and 131 (107 + the stretch 40 - 7 - 9 =
  // 24). Rows sit at y 50, 55 (50 + piece 0's height 5) and 77 (55 + 30 - 5 - 3 = 22). Only the
  // stretched side takes the gap: piece 1 is drawn 24 wide but keeps its own height 2.
  const std::vector<Piece> nine = {
      {7, 5, 7, 5, 100, 50, 0, v + 0, 0, 100},    {4, 2, 24, 2, 107, 50, 10, v + 1, 1, 101},
      {9, 2, 9, 2, 131, 50, 20, v + 2, 2, 102},   {4, 2, 4, 22, 100, 55, 30, v + 3, 3, 103},
      {4, 2, 24, 22, 107, 55, 40, v + 4, 4, 104}, {4, 2, 4, 22, 131, 55, 50, v + 5, 5, 105},
      {4, 3, 4, 3, 100, 77, 60, v + 6, 6, 106},   {4, 2, 24, 2, 107, 77, 70, v + 7, 7, 107},
      {4, 2, 4, 2, 131, 77, 80, v + 8, 8, 108}};
  // With count 1, piece 9's width 11 replaces 9 on the right, so the stretch is 40 - 7 - 11 = 22
  // and the right column moves to 129. Pieces 9, 10 and 11 are then drawn down that column after
  // the first nine.
  const std::vector<Piece> twelve = {
      {7, 5, 7, 5, 100, 50, 0, v + 0, 0, 100},     {4, 2, 22, 2, 107, 50, 10, v + 1, 1, 101},
      {9, 2, 9, 2, 129, 50, 20, v + 2, 2, 102},    {4, 2, 4, 22, 100, 55, 30, v + 3, 3, 103},
      {4, 2, 22, 22, 107, 55, 40, v + 4, 4, 104},  {4, 2, 4, 22, 129, 55, 50, v + 5, 5, 105},
      {4, 3, 4, 3, 100, 77, 60, v + 6, 6, 106},    {4, 2, 22, 2, 107, 77, 70, v + 7, 7, 107},
      {4, 2, 4, 2, 129, 77, 80, v + 8, 8, 108},    {11, 2, 11, 2, 129, 50, 90, v + 9, 9, 109},
      {4, 2, 4, 22, 129, 55, 100, v + 10, 10, 110}, {4, 2, 4, 2, 129, 77, 110, v + 11, 11, 111}};
  for (u32 count : {0u, 1u}) {
    SCOPED_TRACE(count);
    FrameGame g;
    g.load();
    g.kind_pieces('A');
    const kit::Result r = draw_frame(g, 100, 50, 40, 30, 'A', 1, count);
    // The piece list must match exactly, so the draw order (row by row, left to right) is part of
    // the contract.
    EXPECT_EQ(pieces(g.k), count ? twelve : nine);
    // Set-up order: draw state, colour, archive, image name, entry, texture.
    ASSERT_GE(g.k.calls.size(), 6u);
    EXPECT_EQ(g.k.calls[0].target(), off(kSetupDrawState));
    EXPECT_EQ(g.k.calls[1].nid, kNidColour);
    EXPECT_EQ(g.k.calls[1].a[1], 0xFF808080u);
    EXPECT_EQ(g.k.calls[2].target(), off(kCurrentLogoResource));
    EXPECT_EQ(g.k.calls[3].target(), off(kImageName));
    EXPECT_EQ(g.k.calls[3].a[0], g.mod(TitleImage::frame_pieces));
    EXPECT_EQ(g.k.calls[3].a[1], 'A');
    EXPECT_EQ(g.k.calls[4].nid, kNidArchiveEntry);
    EXPECT_EQ(g.k.calls[5].nid, kNidTexture);
    // Three set-up calls advance the cursor (draw state, colour, texture), plus two per piece for
    // the rectangle and the sprite: 3 + 18 = 21 for count 0, or 3 + 24 = 27 for count 1.
    EXPECT_EQ(r.v0, kCursor + 3 + 2 * (count ? 12 : 9));
  }
}

TEST(TitleFrames, PieceFrameKindsAndTheirTexelOffsets) {
  ModernMenus classic(false);
  // Each row gives a kind and variant, the number of pieces it draws, and the u and v offsets
  // added to every record's texels.
  struct Row {
    u32 kind, variant;
    size_t pieces;
    s32 du, dv;
  };
  // 'F' variant 2 draws only three pieces, shifted 28 in u. 'I' variant 5 draws one piece. 'f'
  // variant 7 draws records 0 to 2 twice, the second time 32 lower in v. Kind 0 variant 2 adds 64
  // to v.
  const Row rows[] = {
      {'F', 2, 3, 28, 0},   {'I', 5, 1, 0, 0},   {'K', 8, 9, 13, 13}, {'T', 12, 9, 26, 26},
      {'T', 3, 9, 0, 0},    {'T', 13, 9, 0, 0},  {']', 15, 9, 0, 32}, {']', 12, 9, 0, 0},
      {'f', 7, 6, 0, 0},    {0, 2, 9, 0, 64},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(1, static_cast<char>(row.kind)) + " " + std::to_string(row.variant));
    FrameGame g;
    g.load();
    g.kind_pieces(row.kind);
    draw_frame(g, 100, 50, 40, 30, row.kind, row.variant, 0);
    const std::vector<Piece> got = pieces(g.k);
    ASSERT_EQ(got.size(), row.pieces);
    for (size_t i = 0; i < got.size(); ++i) {
      // Piece i comes from record i % 9 of its kind. For 'f', both passes reuse records 0 to 2, so
      // the test uses i % 3 instead.
      const s32 n = static_cast<s32>(i % 9);
      const s32 dv = row.kind == 'f' && i >= 3 ? 32 : row.dv;  // the second pass of 'f'
      EXPECT_EQ(got[i].u, row.du + 10 * (row.kind == 'f' ? static_cast<s32>(i % 3) : n)) << i;
      EXPECT_EQ(got[i].v, dv + (row.kind == 'f' ? static_cast<s32>(i % 3) : n)) << i;
    }
  }
}

TEST(TitleFrames, NegativeStretchesAreZero) {
  ModernMenus classic(false);
  FrameGame g;
  g.load();
  g.kind_pieces('A');
  // A stretch below zero is drawn as zero, and the following column and row start straight after
  // the left width and top height, so they never move back over the first piece.
  draw_frame(g, 0, 0, 10, 4, 'A', 0, 0);  // 10 - 7 - 9 and 4 - 5 - 3 below zero
  const std::vector<Piece> got = pieces(g.k);
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[4].w, 0);
  EXPECT_EQ(got[4].h, 0);
  EXPECT_EQ(got[2].x, 7);
  EXPECT_EQ(got[6].y, 5);
}

// Sizes below the pieces' sum by way of the 32-bit wrap: the guest's stretch
// (size - first - last, in 16 bits) is negative, so 0, and the columns and
// rows after it wrap too.
TEST(TitleFrames, ExtremeSizesStretchByTheWrappedSum) {
  ModernMenus classic(false);
  FrameGame g;
  g.load();
  g.kind_pieces('A');
  draw_frame(g, 0x7FFFFFFF, 0x7FFFFFFE, static_cast<s32>(0x80000005u), static_cast<s32>(0x80000003u), 'A', 0, 0);
  const std::vector<Piece> got = pieces(g.k);
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[4].w, 0);  // 0x80000005 - 7 - 9 = 0x7FFFFFF5: 0xFFF5 below zero
  EXPECT_EQ(got[4].h, 0);  // 0x80000003 - 5 - 3 = 0x7FFFFFFB
  // Column positions add in 32 bits and wrap past the signed maximum: 0x7FFFFFFF + 7 = 0x80000006.
  EXPECT_EQ(static_cast<u32>(got[1].x), 0x7FFFFFFFu + 7);
  EXPECT_EQ(static_cast<u32>(got[3].y), 0x7FFFFFFEu + 5);
}

// --- the PC-style frame ---

TEST(TitleFrames, ModernFrameOnlyForItsThreeKinds) {
  struct Row {
    u32 kind, variant;
    bool modern;
  };
  // Only kind 0 variant 3, ']' variant 14 and 'T' variant 10 take the modern frame. The
  // neighbouring variants and other kinds still draw from the sheet.
  const Row rows[] = {{0, 3, true},  {']', 14, true}, {'T', 10, true}, {0, 4, false},
                      {'T', 9, false}, {']', 13, false}, {'K', 10, false}};
  for (bool on : {false, true})
    for (const Row& row : rows) {
      SCOPED_TRACE(std::to_string(on) + " " + std::to_string(row.kind) + " " + std::to_string(row.variant));
      ModernMenus menus(on);
      FrameGame g;
      g.load();
      g.kind_pieces(row.kind);
      draw_frame(g, 10, 20, 30, 24, row.kind, row.variant, 0);
      // The modern path never asks for the sheet's image name, so its call count tells the two
      // paths apart.
      EXPECT_EQ(calls_to(g.k, off(kImageName)), on && row.modern ? 0 : 1);
    }
}

TEST(TitleFrames, NineSliceGeometryByWidth) {
  ModernMenus modern(true);
  for (s32 width : {30, 12, 11, 0}) {
    SCOPED_TRACE(width);
    FrameGame g;
    g.load();
    // Kind 0 variant 3 with modern menus on draws the nine-slice frame from fixed geometry. No
    // sheet records are written here.
    draw_frame(g, 100, 50, width, 20, 0, 3, 0);
    // Corners are 6 wide on each side, so the middle column gets the rest: width 30 gives 18. A
    // width of 12 or less gives 0, and the middle column is then skipped.
    const s32 middle = width > 12 ? width - 12 : 0;
    std::vector<Piece> want;
    // Two layers are drawn, the second 12 texels to the right in u, each as three rows of up to
    // three pieces.
    for (u32 u0 : {0u, 12u}) {
      const s32 heights[3] = {6, 8, 6}, ys[3] = {50, 56, 64}, vs[3] = {116, 121, 123};
      // Corners are drawn 6 wide from 5-texel sources, and the middle stretches a 2-texel source.
      // With a zero middle, the right column starts at 106 however small the width.
      const s32 widths[3] = {6, middle, 6}, xs[3] = {100, 106, 106 + middle}, us[3] = {0, 5, 7}, src[3] = {5, 2, 5};
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
          if (widths[i])
            want.push_back({src[i], src[j], widths[i], heights[j], xs[i], ys[j], static_cast<s32>(u0) + us[i], vs[j],
                            0, 0});
    }
    EXPECT_EQ(pieces(g.k), want);
    // Two layers of nine make 18 pieces, or 12 when both middle pieces of each row are dropped.
    EXPECT_EQ(want.size(), width > 12 ? 18u : 12u);
  }
}

TEST(TitleFrames, LayerColoursByHand) {
  ModernMenus modern(true);
  FrameGame g;
  g.load();
  // Image record 2 selects the title frame sprite, whose name the second half checks in the
  // archive entry call.
  guest_write32(g.mod(TitleImage::list_frame_images), 2);
  g.run("libtitle.DrawFrame", {kCursor, 0x80FF8040, 0, 0, 40, 40, 0, 3, 0});
  // R 0x40, G 0x80, B 0xFF: 64 * 244 / 255 = 61, 128 * 249 / 255 = 124, 255;
  // then 64 * 96 / 255 = 24, 128 * 160 / 255 = 80, 235; alpha kept.
  EXPECT_EQ(colours(g.k), (std::vector<u32>{0x80FF7C3D, 0x80EB5018, 0x80FF8040}));
  // The title frame sprite: image record 2's name in the current language's archive.
  FrameGame h;
  h.load();
  // The current language is 1, and the test places that archive's pointer in slot 4 of
  // title_archives.
  guest_write32(title_language, 1);
  guest_write32(title_archives + 4 * 4, 0x09430000);
  guest_write32(h.mod(TitleImage::list_frame_images), 2);
  h.run("libtitle.DrawFrame", {kCursor, 0xFFFFFFFF, 0, 0, 40, 40, ']', 14, 0});
  bool seen = false;
  for (const kit::Call& c : h.k.calls)
    if (c.nid == kNidArchiveEntry) {
      EXPECT_EQ(c.a[0], 0x09430000u);
      // Image records are 152 bytes apart, so record 2's name is 304 bytes past the table's start.
      EXPECT_EQ(c.a[1], h.mod(0x29244 + 152 * 2));
      seen = true;
    }
  EXPECT_TRUE(seen);
  // Text panel tint on white: 255, 236, 178 then 235, 165, 40.
  EXPECT_EQ(colours(h.k), (std::vector<u32>{0xFFB2ECFF, 0xFF28A5EB, 0xFFFFFFFF}));
}

// Kind 'T' variant 10 draws two bars of three pieces, from texel rows v 96 and 108.
TEST(TitleFrames, TheBarKindDrawsTwoBarsAtLeastTwentyWide) {
  ModernMenus modern(true);
  FrameGame g;
  g.load();
  g.run("libtitle.DrawFrame", {kCursor, 0xFFFFFFFF, 5, 6, 12, 23, 'T', 10, 0});
  std::vector<u32> rows;
  for (const kit::Call& c : g.k.calls)
    if (c.nid == kNidSprite) rows.push_back(c.a[5]);
  // Sprite argument a[5] is the piece's v.
  EXPECT_EQ(rows, (std::vector<u32>{96, 96, 96, 108, 108, 108}));
  int middles = 0;
  for (const kit::Call& c : g.k.calls)
    if (c.nid == kNidTextureRect && c.a[1] == 1) {
      EXPECT_EQ(c.a[3], 0u);  // 20 - 20
      EXPECT_EQ(c.a[4], 24u);
      ++middles;
    }
  EXPECT_EQ(middles, 2);
}

// --- the framed selection box ---

TEST(TitleFrames, FramedBoxGrowsOnFramesEightToFifteen) {
  ModernMenus classic(false);
  // Checks 32 frames, so both halves of two 16-frame cycles are covered.
  for (u32 frame = 0; frame < 32; ++frame) {
    SCOPED_TRACE(frame);
    FrameGame g;
    g.load();
    g.kind_pieces(40);
    // Clearing title_flags turns blinking off, so every frame draws and only the pulse varies.
    guest_write8(title_flags, 0);
    guest_write32(S::addr + S::frame_count, frame);
    g.run("libtitle.DrawFramedBox", {kCursor, 0xFF00FF00, 100, 50, 40, 30});
    const std::vector<Piece> got = pieces(g.k);
    ASSERT_EQ(got.size(), 9u);
    // The box grows by d on every side: frame 9 gives d = 2, so x 98, y 48 and width 44, and the
    // stretch 44 - 7 - 9 = 28.
    const s32 d = frame % 16 >= 8 ? 2 : 1;
    EXPECT_EQ(got[0].x, 100 - d);
    EXPECT_EQ(got[0].y, 50 - d);
    EXPECT_EQ(got[4].w, 40 + 2 * d - 7 - 9);
    // Call 3 is the image-name call, and its kind argument shows the selection box uses kind 40.
    EXPECT_EQ(g.k.calls[3].a[1], 40u);  // kind 40
  }
}

TEST(TitleFrames, FramedBoxBlinksByModeAndFadeLevel) {
  ModernMenus classic(false);
  for (u32 mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    FrameGame g;
    g.at(kSetFadeMode).answers([](CpuContext*) { guest_write8(title_flags, guest_read8(title_flags) & ~3u); });
    g.load();
    g.kind_pieces(40);
    // Bit 0x40 stays set while the low two bits choose the blink mode.
    guest_write8(title_flags, static_cast<u8>(0x40 | mode));
    guest_write16(title_fade_level, 0);
    std::string drawn;
    int fade_calls_at = -1;
    for (int frame = 0; frame < 24; ++frame) {
      // Guest state carries over between runs, but the call log is cleared so each frame's pieces
      // are counted alone.
      g.k.calls.clear();
      g.run("libtitle.DrawFramedBox", {kCursor, 0xFFFFFFFF, 10, 10, 30, 30});
      // The number of whole frames drawn in this run: 0, 1, or 2 when a run draws twice.
      const size_t n = pieces(g.k).size() / 9;
      drawn += static_cast<char>('0' + n);
      if (fade_calls_at < 0 && calls_to(g.k, off(kSetFadeMode))) fade_calls_at = frame;
    }
    if (mode == 0) {
      EXPECT_EQ(drawn, std::string(24, '1'));
      EXPECT_EQ(guest_read16(title_fade_level), 0u);
    } else if (mode == 2) {
      // Levels 0..13 blink on 2 and 3 of every 4; at level 14 it draws, then
      // at 15 calls SetFadeMode and draws again; then the mode is off.
      EXPECT_EQ(drawn, "00110011001100" "2" "111111111");
      EXPECT_EQ(fade_calls_at, 14);
    } else {
      // Modes 1 and 3 draw on levels 2 and 3 of every 4, never call SetFadeMode, and raise the
      // fade level once per run to 24.
      EXPECT_EQ(drawn, "001100110011001100110011");
      EXPECT_EQ(fade_calls_at, -1);
      EXPECT_EQ(guest_read16(title_fade_level), 24u);
    }
  }
}

TEST(TitleFrames, FadeLevelPastTheEndStartsAgain) {
  ModernMenus classic(false);
  FrameGame g;
  g.load();
  g.kind_pieces(40);
  // Blink mode 1 with the fade level at its last value.
  guest_write8(title_flags, 1);
  guest_write16(title_fade_level, 4095);  // 4095 mod 4 = 3: drawn, then 4096
  g.run("libtitle.DrawFramedBox", {kCursor, 0xFFFFFFFF, 10, 10, 30, 30});
  EXPECT_EQ(pieces(g.k).size(), 9u);
  // The level resets to 0 instead of reaching 4096.
  EXPECT_EQ(guest_read16(title_fade_level), 0u);
}

// --- info boxes ---

constexpr u32 kBox = 0x09B00000;
// Guest address of the item callback. BoxGame's fn() hook makes it draw one call.
constexpr u32 kItemFunction = 0x08C00000;

struct BoxSpec {
  // Box rectangle, frame kind and variant, flag bits, selected index, item count, items per
  // column, the first item's rectangle, and the text and item-function pointers.
  s16 x = 100, y = 50, w = 120, h = 80;
  u8 kind = 'A', variant = 1, flags = 0, selected = 0, count = 4, columns = 2;
  s16 ix = 110, iy = 60, iw = 40, ih = 12;
  u32 text = 0, function = 0;
};
// Zeroes the whole block first, so fields not written here, for example byte 0, are 0. The
// rectangle goes as 16-bit words at offsets 2 to 9, and kind, variant and flags as bytes 20 to 22.
void write_box(const BoxSpec& b) {
  guest_zero(kBox, IB::size);
  const s16 words[] = {b.x, b.y, b.w, b.h};
  for (int i = 0; i < 4; ++i) guest_write16(kBox + 2 + 2 * i, static_cast<u16>(words[i]));
  guest_write32(kBox + IB::colour, 0xFF112233);
  guest_write8(kBox + 20, b.kind);
  guest_write8(kBox + 21, b.variant);
  guest_write8(kBox + 22, b.flags);
  guest_write8(kBox + IB::selected, b.selected);
  guest_write8(kBox + IB::count, b.count);
  guest_write8(kBox + IB::columns, b.columns);
  const s16 items[] = {b.ix, b.iy, b.iw, b.ih};
  for (int i = 0; i < 4; ++i) guest_write16(kBox + IB::item_x + 2 * i, static_cast<u16>(items[i]));
  guest_write32(kBox + IB::text, b.text);
  guest_write32(kBox + IB::item_function, b.function);
}

struct BoxGame : FrameGame {
  BoxGame() {
    // 0xE57C answers by writing -7 and 33 through its two out-pointers. The edge call at 0xE69C
    // then receives those values.
    at(0x6E40).draws(1);
    at(0xE57C).answers([](CpuContext* c) {
      guest_write16(c->gpr[R_A0], static_cast<u16>(-7));
      guest_write16(c->gpr[R_A1], 33);
    });
    at(0xE69C).draws(1);
    at(0xDD3C).draws(1);
    fn(kItemFunction).draws(1);
  }
};

// The item frames (kind 0 variant 3) in drawing order: x, y.
std::vector<std::pair<s32, s32>> item_frames(const kit::Kit& k) {
  // Each image-name call for kind 0 starts an item frame, and the first sprite call at or after it
  // gives the frame's top-left x and y.
  std::vector<std::pair<s32, s32>> out;
  for (size_t i = 0; i + 1 < k.calls.size(); ++i)
    if (k.calls[i].target() == off(kImageName) && k.calls[i].a[1] == 0) {
      for (size_t j = i; j < k.calls.size(); ++j)
        if (k.calls[j].nid == kNidSprite) {
          out.emplace_back(static_cast<s32>(k.calls[j].a[1]), static_cast<s32>(k.calls[j].a[2]));
          break;
        }
    }
  return out;
}
// The pointers point into k.calls and stay valid only until the log is cleared or grows.
std::vector<const kit::Call*> calls_of(const kit::Kit& k, const std::string& target) {
  std::vector<const kit::Call*> out;
  for (const kit::Call& c : k.calls)
    if (c.target() == target) out.push_back(&c);
  return out;
}

TEST(TitleInfoBox, ColumnsRowsItemsEdgeTextFunctionAndSelection) {
  ModernMenus classic(false);
  BoxGame g;
  g.load();
  g.kind_pieces('A');
  g.kind_pieces(0);
  BoxSpec b;
  b.count = 5;
  b.columns = 2;  // two rows of items per column
  b.selected = 3;
  b.text = 0x09500000;
  b.function = kItemFunction;
  write_box(b);
  const u32 cursor_in = kCursor;
  // With 5 items and 2 per column, item i sits in column i / 2 and row i % 2. Each step is the
  // item size plus a gap: 40 + 3 = 43 across and 12 + 1 = 13 down.
  const kit::Result r = g.run("libtitle.DrawPanel", {cursor_in, kBox});
  // Items: column i / 2 at x 110 + 43 k, row i % 2 at y 60 + 13 q.
  EXPECT_EQ(item_frames(g.k), (std::vector<std::pair<s32, s32>>{{110, 60}, {110, 73}, {153, 60}, {153, 73}, {196, 60}}));
  const auto text = calls_of(g.k, off(0x6E40));
  ASSERT_EQ(text.size(), 1u);
  // The text call receives the first item's rectangle, the text pointer, then 4 and 0.
  EXPECT_EQ(std::vector<u32>(text[0]->a + 1, text[0]->a + 8), (std::vector<u32>{110, 60, 40, 12, 0x09500000, 4, 0}));
  const auto size = calls_of(g.k, off(0xE57C)), edge = calls_of(g.k, off(0xE69C));
  ASSERT_EQ(size.size(), 1u);
  ASSERT_EQ(edge.size(), 1u);
  const u32 top = kEntrySp;  // the block's top
  // The size call gets two out-pointers just below the entry stack top, then the box and three
  // sizes. The edge call below reuses those sizes and reads back -7 and 33 as signed words.
  EXPECT_EQ(std::vector<u32>(size[0]->a, size[0]->a + 6), (std::vector<u32>{top - 2, top - 4, kBox, 209, 62, 56}));
  EXPECT_EQ(std::vector<u32>(edge[0]->a + 1, edge[0]->a + 7),
            (std::vector<u32>{0xFFFFFFFF, 209, 62, 56, 0xFFFFFFF9, 33}));
  const auto items = calls_of(g.k, ptr(kItemFunction));
  ASSERT_EQ(items.size(), 5u);
  // The item function is called once per item with its index and rectangle: item 4 starts a third
  // column at 196, 60.
  EXPECT_EQ(std::vector<u32>(items[4]->a + 1, items[4]->a + 6), (std::vector<u32>{4, 196, 60, 40, 12}));
  const auto box = calls_of(g.k, off(0xDD3C));
  ASSERT_EQ(box.size(), 1u);
  // The selection box is drawn in the box colour over item 3's cell, column 1 row 1, at 153, 73.
  EXPECT_EQ(std::vector<u32>(box[0]->a + 1, box[0]->a + 6), (std::vector<u32>{0xFF112233, 153, 73, 40, 12}));
  // The box frame with count 1 (edge drawn): piece 9 present.
  EXPECT_EQ(r.failures, std::vector<std::string>{});
}

TEST(TitleInfoBox, MoreColumnsThanItemsAndTheSelectionColumn) {
  ModernMenus classic(false);
  struct Row {
    u8 count, selected;
    s32 box_x;
  };
  // h = 0: every item one item width plus 3 left of the item x; the
  // selection at column -1, or +1 when the selection is -1 (no items).
  const Row rows[] = {{2, 0, 110 - 43}, {2, 5, 110 - 43}, {0, 0, 110 + 43}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    BoxGame g;
    g.load();
    g.kind_pieces('A');
    g.kind_pieces(0);
    BoxSpec b;
    b.count = row.count;
    b.columns = 3;
    b.selected = row.selected;
    // Flag 0x20 drops the edge, which the flag test also shows, here isolating the item and
    // selection layout.
    b.flags = 0x20;
    write_box(b);
    g.run("libtitle.DrawPanel", {kCursor, kBox});
    std::vector<std::pair<s32, s32>> want;
    for (s32 i = 0; i < row.count; ++i) want.emplace_back(67, 60 + 13 * i);
    EXPECT_EQ(item_frames(g.k), want);
    const auto box = calls_of(g.k, off(0xDD3C));
    ASSERT_EQ(box.size(), 1u);
    // The selected index is clamped to the last item: count 2 with selection 5 gives row 1, y 73.
    // No items gives -1, y 47, and the selection then sits one column to the right.
    const s32 v = row.count ? std::min<s32>(row.selected, row.count - 1) : -1;
    EXPECT_EQ(static_cast<s32>(box[0]->a[2]), row.box_x);
    EXPECT_EQ(static_cast<s32>(box[0]->a[3]), 60 + 13 * v);
  }
}

TEST(TitleInfoBox, EachFlagBit) {
  ModernMenus classic(false);
  struct Row {
    u8 flags;
    int frames_of_kind_a, item_frames, edges, boxes;
    u32 box_count;  // the box frame's count argument: 12 pieces for 1
  };
  // Flag 0x01 skips the kind-'A' box frame, 0x04 the selection box, 0x08 the item frames, and 0x20
  // the edge, also drawing the box frame with count 0. 0x2D combines all four.
  const Row rows[] = {{0x00, 1, 4, 1, 1, 1}, {0x01, 0, 4, 1, 1, 1}, {0x04, 1, 4, 1, 0, 1},
                      {0x08, 1, 0, 1, 1, 1}, {0x20, 1, 4, 0, 1, 0}, {0x2D, 0, 0, 0, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.flags));
    BoxGame g;
    g.load();
    g.kind_pieces('A');
    g.kind_pieces(0);
    BoxSpec b;
    b.flags = row.flags;
    write_box(b);
    g.run("libtitle.DrawPanel", {kCursor, kBox});
    int kind_a = 0;
    for (const kit::Call& c : g.k.calls) kind_a += c.target() == off(kImageName) && c.a[1] == 'A';
    EXPECT_EQ(kind_a, row.frames_of_kind_a);
    EXPECT_EQ(static_cast<int>(item_frames(g.k).size()), row.item_frames);
    EXPECT_EQ(static_cast<int>(calls_of(g.k, off(0xE69C)).size()), row.edges);
    EXPECT_EQ(static_cast<int>(calls_of(g.k, off(0xDD3C)).size()), row.boxes);
    // The box frame has 12 pieces with count 1 and 9 with count 0, and each item frame adds 9.
    if (row.frames_of_kind_a) { EXPECT_EQ(pieces(g.k).size(), (row.box_count ? 12u : 9u) + 9u * row.item_frames); }
  }
}

TEST(TitleInfoBox, SixteenBitPositionsAndPerItemRereads) {
  ModernMenus classic(false);
  BoxGame g;
  // The item function shortens the list after the first item.
  g.fn(kItemFunction).answers([](CpuContext* c) {
    guest_write8(kBox + IB::count, 2);
    // Returns the cursor advanced by one, as the default drawing hooks do.
    c->gpr[R_V0] = c->gpr[R_A0] + 1;
  });
  g.load();
  g.kind_pieces('A');
  g.kind_pieces(0);
  BoxSpec b;
  b.count = 4;
  b.columns = 1;
  b.ix = 32760;
  b.iw = 10;  // column 0 only; x stays
  b.iy = 32765;
  b.ih = 5;  // rows 1.. wrap to negative y
  // 0x2C turns off the selection box, item frames and edge, leaving the item-function calls to
  // check.
  b.flags = 0x2C;
  b.function = kItemFunction;
  write_box(b);
  g.run("libtitle.DrawPanel", {kCursor, kBox});
  const auto items = calls_of(g.k, ptr(kItemFunction));
  ASSERT_EQ(items.size(), 2u);
  // Row 1's y is 32765 + 5 + 1 = 32771, which as 16 bits is -32765 and reaches the callback
  // sign-extended as 0xFFFF8003.
  EXPECT_EQ(items[1]->a[3], static_cast<u32>(static_cast<s32>(static_cast<s16>(32765 + 6))));
}

// --- panels ---

// The panels' game: the message text and the frame kinds they use, loaded.
struct PanelGame : BoxGame {
  PanelGame() {
    // 0x3E2C returns the message text address that the message bar stores in its panel.
    at(0x3E2C).returns(0x09600000);
    at(0x6D8C).draws(1);
    for (u32 n : {0x942B03D0u, 0x60B55A50u, 0xC9D9E989u}) import(n);
    load();
    // Sheet records are written in this order, so records 93 to 95, shared by ']' and 'T', hold
    // the 'T' values.
    for (u32 kind : {0u, u32(']'), u32('T'), u32('A')}) kind_pieces(kind);
  }
};

// The text panel's items inset by (3, 2, -6, -4) from a box at the edge of
// the 32-bit range: the sums wrap and keep their low 16 bits.
TEST(TitlePanels, TextPanelAtExtremePositionsWraps) {
  ModernMenus classic(false);
  PanelGame g;
  // Arguments are cursor, message, x, y, width and height. The panel block itself lives at
  // title_list_panel.
  g.run("libtitle.DrawTextPanel", {kCursor, 0, 0x7FFFFFFF, 0x7FFFFFFE, 0x80000002u, 0x80000001u});
  const u32 T = title_list_panel;
  EXPECT_EQ(guest_read16(T + IB::item_x), (0x7FFFFFFFu + 3) & 0xFFFF);
  EXPECT_EQ(guest_read16(T + IB::item_y), (0x7FFFFFFEu + 2) & 0xFFFF);
  EXPECT_EQ(guest_read16(T + IB::item_width), (0x80000002u - 6) & 0xFFFF);
  EXPECT_EQ(guest_read16(T + IB::item_height), (0x80000001u - 4) & 0xFFFF);
}

TEST(TitlePanels, TextBoxListPanelAndTheThreePanels) {
  ModernMenus classic(false);
  PanelGame g;
  // The text panel: box, items inset, kind ']' 14, and the message.
  g.run("libtitle.DrawTextPanel", {kCursor, 77, 9, 58, 309, 16});
  const u32 T = title_list_panel;
  EXPECT_EQ(guest_read16(T + IB::x), 9u);
  EXPECT_EQ(guest_read16(T + IB::item_x), 12u);
  EXPECT_EQ(guest_read16(T + IB::item_y), 60u);
  EXPECT_EQ(guest_read16(T + IB::item_width), 303u);
  EXPECT_EQ(guest_read16(T + IB::item_height), 12u);
  EXPECT_EQ(guest_read8(T + 20), u32(']'));
  EXPECT_EQ(guest_read8(T + 21), 14u);
  // The text panel sets the low six flag bits to 0x3E.
  EXPECT_EQ(guest_read8(T + 22) & 0x3F, 0x3Eu);
  const auto text = calls_of(g.k, off(0x6D8C));
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(std::vector<u32>(text[0]->a + 1, text[0]->a + 7), (std::vector<u32>{12, 60, 303, 12, 77, 2}));

  // The list panel.
  g.k.calls.clear();
  // Bits 6 and 7 are set first so the list panel's write can be seen to keep them while setting
  // the low bits to 0x3E.
  guest_write8(T + 22, 0xC0);
  // Arguments are cursor, 0, item count 3 and the item callback, which is called once per item.
  g.run("libtitle.DrawListPanel", {kCursor, 0, 3, kItemFunction});
  EXPECT_EQ(calls_of(g.k, ptr(kItemFunction)).size(), 3u);
  EXPECT_EQ(guest_read8(T + 22), 0xFEu);  // bits 6 and 7 kept

  // The panels of the panel set, with the pulse.
  struct Pulse {
    u16 n;
    s32 p;
  };
  // Counter values 0, 5, 10, 15 and 20 give a grow of 0, 1, 2, 1 and 0. The panel grows by p on
  // each side, so width 473 + 2p and height 23 + 2p.
  for (const Pulse& pulse : {Pulse{0, 0}, Pulse{5, 1}, Pulse{10, 2}, Pulse{15, 1}, Pulse{20, 0}}) {
    SCOPED_TRACE(pulse.n);
    guest_write16(0x09B2B28C, pulse.n);
    g.run("libtitle.DrawPulsingPanel", {kCursor, kItemFunction});
    // The pulsing, options and message-bar panels all fill this one block, so each run overwrites
    // the last one's fields.
    const u32 P = 0x09B29CC8;
    EXPECT_EQ(guest_read_s16(P + IB::x), 4 - pulse.p);
    EXPECT_EQ(guest_read_s16(P + IB::y), 28 - pulse.p);
    EXPECT_EQ(guest_read_s16(P + IB::width), 473 + 2 * pulse.p);
    EXPECT_EQ(guest_read_s16(P + IB::height), 23 + 2 * pulse.p);
    EXPECT_EQ(guest_read16(P + IB::item_x), 9u);
    EXPECT_EQ(guest_read8(P + 20), u32('T'));
    EXPECT_EQ(guest_read8(P + 21), 10u);
    EXPECT_EQ(guest_read32(P + IB::item_function), kItemFunction);
  }
  g.run("libtitle.DrawOptionsPanel", {kCursor, kItemFunction});
  EXPECT_EQ(guest_read16(0x09B29CC8 + IB::x), 327u);
  EXPECT_EQ(guest_read16(0x09B29CC8 + IB::item_y), 247u);
  // Screen 14 places the bar at y 231 with items at 236. Screen 12 places it at 187 with items at
  // 192.
  for (u16 screen : {14, 12}) {
    set_state16(S::screen, screen);
    g.k.calls.clear();
    g.run("libtitle.DrawMessageBar", {kCursor, 5, 6});
    EXPECT_EQ(guest_read16(0x09B29CC8 + IB::y), screen == 14 ? 231u : 187u);
    EXPECT_EQ(guest_read16(0x09B29CC8 + IB::item_y), screen == 14 ? 236u : 192u);
    EXPECT_EQ(guest_read32(0x09B29CC8 + IB::text), 0x09600000u);
    EXPECT_EQ(calls_of(g.k, off(0x3E2C))[0]->a[0], 5u);
    // The colour import receives 0xFF004040 for the message bar.
    EXPECT_EQ(calls_of(g.k, nid(0x60B55A50))[0]->a[0], 0xFF004040u);
  }
}

// --- the card-list page and the options screen ---

TEST(TitleCardPage, DrawCardListPageByMode) {
  for (u16 mode : {0, 3, 4, 5}) {
    SCOPED_TRACE(mode);
    TitleGame g;
    // Each listed offset advances the cursor by one. 0x1F7C4 returns 71, which the next call
    // receives.
    for (u32 o : {0x662Cu, 0x66BCu, 0xEDACu, 0xEC90u, 0xF0E8u, 0x1F4C4u, 0xF29Cu, 0xDD3Cu}) g.at(o).draws(1);
    g.at(0x1F7C4).returns(71);
    // This import adds 10 to the cursor word it is handed in the stack slot at entry sp - 4. That
    // is why the calls after it start at c + 15.
    g.import(0xEF9B5D06).answers([](CpuContext* c) { guest_write32(c->gpr[R_A0], guest_read32(c->gpr[R_A0]) + 10); });
    g.load();
    set_state16(S::mode, mode);
    set_state16(S::substep, 9);
    const kit::Result r = g.run("libtitle.DrawCardListPage", {kCursor});
    const u32 c = kCursor;
    std::vector<kit::Expected> want = {
        {off(0x662C), {c, 15}, {}},
        {off(0x66BC), {c + 1}, {}},
        {off(0xEDAC), {c + 2, g.mod(0x21324)}, {}},
        {off(0xEC90), {c + 3, g.mod(0x20204)}, {}},
        {off(0x1F7C4), {}, {}},
        {off(0xF0E8), {c + 4, 71, 12}, {}},
        {nid(0xEF9B5D06), {kEntrySp - 4, 0x09B298D8}, {}}};
    u32 at = c + 15;
    if (mode != 5) want.push_back({off(0x1F4C4), {at++}, {}});
    // Modes 5, 3 and 4 pass 4, 2 and 3 to the 0xF29C call, and any other mode passes 0.
    const u32 l = mode == 5 ? 4 : mode == 3 ? 2 : mode == 4 ? 3 : 0;
    want.push_back({off(0xF29C), {at++, 20, l, g.mod(0x1F5BC)}, {}});
    // Only mode 5 skips 0x1F4C4 and draws a white box at 327, 242, 151 x 23.
    if (mode == 5) want.push_back({off(0xDD3C), {at++, 0xFFFFFFFF, 327, 242, 151, 23}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    // The returned cursor follows the last drawing call, so every call counted here advanced it by
    // one.
    EXPECT_EQ(r.v0, at);
  }
}

TEST(TitleCardPage, DrawOptionsScreenByStepAndSubstep) {
  struct Row {
    u16 step, substep;
    std::vector<std::string> targets;
  };
  // Each row lists the exact calls for its step and substep, in order.
  const Row rows[] = {{2, 0, {off(0x662C), off(0x1F374)}}, {2, 3, {off(0x1F374)}},
                      {3, 9, {off(0x662C), off(0x2006C)}}, {4, 5, {off(0x20DC8)}},
                      {5, 6, {off(0x662C), off(0x20FE0)}}, {7, 2, {nid(0xF843E20A)}},
                      {7, 5, {off(0x221CC)}},             {6, 0, {off(0x662C)}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.step) + " " + std::to_string(row.substep));
    TitleGame g;
    // Each hooked drawing call advances the cursor by one, so the returned cursor equals kCursor
    // plus the number of calls.
    for (u32 o : {0x662Cu, 0x1F374u, 0x2006Cu, 0x20DC8u, 0x20FE0u, 0x221CCu}) g.at(o).draws(1);
    g.import(0xF843E20A).draws(1);
    g.load();
    set_state16(S::step, row.step);
    set_state16(S::substep, row.substep);
    guest_write32(S::addr + S::screen_time, 41);
    const kit::Result r = g.run("libtitle.DrawOptionsScreen", {kCursor});
    std::vector<std::string> got;
    for (const kit::Call& c : g.k.calls) got.push_back(c.target());
    EXPECT_EQ(got, row.targets);
    EXPECT_EQ(r.v0, kCursor + row.targets.size());
    // Every run raises screen_time by one, whichever step it draws.
    EXPECT_EQ(guest_read32(S::addr + S::screen_time), 42u);
  }
}

// --- the PC-style frame for the boot module ---

struct FrameAsk {
  // The run function receives only a SwapCtx, so the frame call's arguments and its answer pass
  // through this global.
  u32 word;
  float l, t, r, b;
  int alpha, style;
  bool answer;
};
FrameAsk g_ask;
void ask_modern_frame(SwapCtx* ctx) {
  g_ask.answer = title_draw_modern_window_frame(ctx, g_ask.word, g_ask.l, g_ask.t, g_ask.r, g_ask.b, g_ask.alpha,
                                                g_ask.style);
}

// Holds the display-list cursor. The frame reads it and writes it back advanced, and leaves it
// alone when it declines.
constexpr u32 kListWord = 0x09B10000;

// The kit's modules as the compiled ones, no replacement bound.
void compiled(swaptest::ModuleGame& g) {
  kit::Kit::Enable e;
  e.product = false;
  g.k.enable(e);
}

TEST(TitleModernWindowFrame, OnlyWithModernMenusTheTitleModuleAndScreensNineOrTwelve) {
  struct Row {
    const char* what;
    bool modern, title;
    s16 screen;
    bool answer;
  };
  const Row rows[] = {{"off", false, true, 9, false},  {"no libtitle", true, false, 9, false},
                      {"screen 5", true, true, 5, false}, {"screen 9", true, true, 9, true},
                      {"screen 12", true, true, 12, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ModernMenus menus(row.modern);
    // kTitleModule selects the title module. Any other name, such as "libother", must make the
    // frame decline.
    swaptest::ModuleGame g(row.title ? kTitleModule : "libother", default_base(), 0x800000);
    for (u32 n : {kNidColour, kNidTexture, kNidTextureRect, kNidSprite}) g.import(n).draws(1);
    g.import(kNidArchiveEntry).returns(0x09420000);
    g.at(kSetupDrawState).draws(1);
    g.load();
    compiled(g);
    set_state16(S::screen, static_cast<u16>(row.screen));
    guest_write32(kListWord, kCursor);
    g_ask = {kListWord, 10.0f, 20.0f, 110.0f, 70.0f, 0x80, 0, false};
    const kit::Result r = g.k.run(ask_modern_frame, g.m);
    EXPECT_EQ(g_ask.answer, row.answer);
    // A declined frame changes no guest memory, and a drawn one changes at least the cursor word.
    EXPECT_EQ(r.changed.empty(), !row.answer);
    if (!row.answer) {
      EXPECT_TRUE(g.k.calls.empty());
      EXPECT_EQ(guest_read32(kListWord), kCursor);
      continue;
    }
    // Draw state, entry, texture, 3 colours and 2 x 9 pieces, each advancing by 1.
    EXPECT_EQ(guest_read32(kListWord), kCursor + 1 + 1 + 3 + 36);
    ASSERT_FALSE(colours(g.k).empty());
    EXPECT_EQ(colours(g.k).back(), 0x80FFFFFFu);
    const std::vector<Piece> got = pieces(g.k);
    ASSERT_EQ(got.size(), 18u);
    // Bounds 10, 20 to 110, 70 give 100 x 50. Piece 8, the first layer's bottom-right corner, is
    // at x 10 + 6 + (100 - 12) and y 20 + 6 + (50 - 12).
    EXPECT_EQ(got[8].x, 10 + 6 + 88);
    EXPECT_EQ(got[8].y, 20 + 6 + 38);
  }
}

TEST(TitleModernWindowFrame, RoundingAndStyleColours) {
  // Rounds halves away from zero, maps NaN to 0 and saturates to the s32 range.
  EXPECT_EQ(title_round_saturated(2.5f), 3);
  EXPECT_EQ(title_round_saturated(-2.5f), -3);
  EXPECT_EQ(title_round_saturated(2.4999f), 2);
  EXPECT_EQ(title_round_saturated(-2.4999f), -2);
  EXPECT_EQ(title_round_saturated(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(title_round_saturated(1e30f), 0x7FFFFFFF);
  EXPECT_EQ(title_round_saturated(-1e30f), static_cast<s32>(0x80000000u));
  EXPECT_EQ(title_round_saturated(std::numeric_limits<float>::infinity()), 0x7FFFFFFF);

  ModernMenus menus(true);
  struct Row {
    float l, t, r, b;
    int alpha, style;
    s32 x, y, w;
    u32 first_colour;
  };
  // Style 1: 22, 38, 92 of white; alpha 255 << 24 wraps into the top byte.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Row 1 rounds left 2.5 to 3 and top -2.5 to -3, and right 30.4999 to 30, so the width is 30 - 3
  // = 27. Row 2's NaN left becomes 0 and its huge right becomes the maximum, and alpha 0x1FF
  // shifted by 24 leaves 0xFF in the top byte. Row 3's width 0x7FFFFFFF - 0x80000000 wraps to -1.
  const Row rows[] = {{2.5f, -2.5f, 30.4999f, 20.5f, 255, 1, 3, -3, 27, 0xFF5C2616},
                      {nan, 0, 1e30f, 12, 0x1FF, 0, 0, 0, 0x7FFFFFFF, 0xFFFFF9F4},
                      {-1e30f, 0, 1e30f, 12, 0, 0, static_cast<s32>(0x80000000u), 0, -1, 0x00FFF9F4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.w);
    swaptest::ModuleGame g(kTitleModule, default_base(), 0x800000);
    for (u32 n : {kNidColour, kNidTexture, kNidTextureRect, kNidSprite}) g.import(n).draws(1);
    g.import(kNidArchiveEntry);
    g.at(kSetupDrawState).draws(1);
    g.load();
    compiled(g);
    set_state16(S::screen, 12);
    g_ask = {kListWord, row.l, row.t, row.r, row.b, row.alpha, row.style, false};
    g.k.run(ask_modern_frame, g.m);
    EXPECT_TRUE(g_ask.answer);
    ASSERT_FALSE(pieces(g.k).empty());
    EXPECT_EQ(pieces(g.k)[0].x, row.x);
    EXPECT_EQ(pieces(g.k)[0].y, row.y);
    EXPECT_EQ(colours(g.k)[0], row.first_colour);
    // A width of 12 or less, including row 3's -1, gives no middle, so only positive middles are
    // checked against piece 1.
    const s32 middle = row.w > 12 ? row.w - 12 : 0;
    if (middle) { EXPECT_EQ(pieces(g.k)[1].w, middle); }
  }
}

}  // namespace
