// Primitive handling: address advance, skips, vertex reads at the end of memory,
// the title's adjustments and the observers.
#include <gtest/gtest.h>

#include "ge_test_util.h"
#include "ge/vertex_decode.h"
#include "host/gfx_settings.h"
#include "runtime/guest_memory.h"
#include "support/test_mods.h"

namespace {

size_t observed_boxes() {
  size_t n = 0;
  for (const auto& [fb, list] : g_boxes_by_fb) n += list.size();
  return n;
}

constexpr u32 kNeverStall = 0x08170000;
constexpr u32 kTex = 0x08300000;
constexpr u32 kThroughSprite = kVtThrough | kVtTexU16 | kVtCol8888 | kVtPosS16;
constexpr u32 kSpriteVertexBytes = 16;  // 14 rounded up to the colour's 4

struct GePrim : ::testing::Test {
  void SetUp() override { ge_test_reset(); }
  GeListBuilder list() {
    GeListBuilder b(kListAt);
    b.framebuffer(kFb, kZbuf);
    return b;
  }
};

void put_sprite_vertex(u32 at, int x, int y, int u, int v, u32 color) {
  VertexBytes().u16s({u, v}).u32s({color}).u16s({x, y, 0}).pad(2).write(at);
}

TEST_F(GePrim, CountZeroAdvancesNothingAndSkippedPrimsAdvance) {
  ctl_nodraw = true;
  GeListBuilder b = list();
  b.vtype(kThroughSprite);
  b.vaddr(kVertsAt);
  b.prim(6, 0);
  u32 stall = b.here();
  b.prim(6, 4);
  b.end();
  ge_enqueue(kListAt, stall, 0);
  EXPECT_EQ(g_ge_state.vaddr, kVertsAt);
  EXPECT_EQ(g_prim_count, 1u);
  ge_enqueue(kListAt, kNeverStall, 0);
  EXPECT_EQ(g_ge_state.vaddr, kVertsAt + 4 * kSpriteVertexBytes) << "a skipped primitive still advances";
  EXPECT_EQ(observed_boxes(), 0u) << "a skipped primitive is not observed";
}

TEST_F(GePrim, IndexedBatchAdvancesTheIndexAddressOnly) {
  struct Case {
    u32 idx_fmt, size;
  } cases[] = {{kVtIdx8, 1}, {kVtIdx16, 2}, {kVtIdx32, 4}};
  for (const Case& c : cases) {
    ge_test_reset();
    GeListBuilder b = list();
    b.vtype(kVtThrough | kVtPosS16 | c.idx_fmt);
    b.vaddr(kVertsAt);
    b.iaddr(kVertsAt + 0x1000);
    b.prim(3, 6);
    b.end();
    ge_enqueue(kListAt, kNeverStall, 0);
    EXPECT_EQ(g_ge_state.vaddr, kVertsAt);
    EXPECT_EQ(g_ge_state.iaddr, kVertsAt + 0x1000 + 6 * c.size);
  }
}

// The indices are read one index size apart: each size draws the vertices its
// indices name, not the bytes of a neighbouring index.
TEST_F(GePrim, IndexedSpriteDrawsTheVerticesItsIndicesName) {
  struct Case {
    u32 idx_fmt;
    std::vector<u32> words;  // indices 1 and 3, little endian in the index size
  } cases[] = {{kVtIdx8, {0x0301}}, {kVtIdx16, {0x00030001}}, {kVtIdx32, {1, 3}}};
  constexpr u32 kIdx = kVertsAt + 0x1000;
  for (const Case& c : cases) {
    ge_test_reset();
    menu_mouse_on();
    for (int i = 0; i < 4; i++)
      put_sprite_vertex(kVertsAt + i * kSpriteVertexBytes, 4 + 40 * i, 28 + 20 * i, 0, 0, 0xFF000000u + i);
    for (size_t w = 0; w < c.words.size(); w++) guest_put32(kIdx + 4 * w, c.words[w]);
    GeListBuilder b = list();
    b.texture(kTex, 3, 3, 8, 3);
    b.vtype(kThroughSprite | c.idx_fmt);
    b.vaddr(kVertsAt);
    b.iaddr(kIdx);
    b.prim(6, 2);
    b.end();
    static std::vector<MenuSprite> seen;
    seen.clear();
    g_menu_sprite_seen = [](const MenuSprite& s) { seen.push_back(s); };
    ge_enqueue(kListAt, kNeverStall, 0);
    g_menu_sprite_seen = nullptr;
    ASSERT_EQ(seen.size(), 1u) << c.idx_fmt;
    EXPECT_EQ(std::vector<int>({seen[0].x0, seen[0].y0, seen[0].x1, seen[0].y1}), std::vector<int>({44, 48, 124, 88}))
        << "index format " << (c.idx_fmt >> 11);
    EXPECT_EQ(seen[0].color, 0xFF000003u) << "index format " << (c.idx_fmt >> 11);
  }
}

// The cull mode handed to the rasterizer: off for through-mode draws and while
// culling is disabled, else from the face register 0x9B.
TEST_F(GePrim, CullModeFollowsTheFaceRegisterOutsideThroughMode) {
  struct Case {
    bool through;
    u32 enable, face;
    u32 mode;
  } cases[] = {{false, 0, 0, 0}, {false, 0, 1, 0}, {false, 1, 0, 1}, {false, 1, 1, 2},
               {true, 1, 0, 0},  {true, 1, 1, 0}};
  for (const Case& c : cases) {
    ge_test_reset();
    GeListBuilder b = list();
    b.identity_transform();
    b.cmd(0x1D, c.enable);
    b.cmd(0x9B, c.face);
    b.vtype(c.through ? kVtThrough | kVtPosS16 : kVtPosFloat);
    b.vaddr(kVertsAt);
    b.prim(3, 3);
    b.end();
    ge_enqueue(kListAt, kNeverStall, 0);
    EXPECT_EQ(g_cull_mode, c.mode) << "through " << c.through << " enable " << c.enable << " face " << c.face;
  }
}

// Draws a textured through sprite and reports it to the menu-mouse observer.
struct SpriteRun {
  u32 tex = kTex;
  u32 tpsm = 3;
  int x0 = 4, y0 = 28, x1 = 20, y1 = 45;
};
void run_sprite(const SpriteRun& s, u32 verts = kVertsAt) {
  put_sprite_vertex(verts, s.x0, s.y0, 0, 0, 0xFF000000);
  put_sprite_vertex(verts + kSpriteVertexBytes, s.x1, s.y1, 8, 8, 0xFF0000FF);
  GeListBuilder b(kListAt);
  b.framebuffer(kFb, kZbuf);
  b.texture(s.tex, 3, 3, 8, s.tpsm);
  b.vtype(kThroughSprite);
  b.vaddr(verts);
  b.prim(6, 2);
  b.end();
  ge_enqueue(kListAt, kNeverStall, 0);
}

TEST_F(GePrim, ThroughSpriteReachesTheObservers) {
  menu_mouse_on();
  run_sprite(SpriteRun{});
  EXPECT_EQ(observed_boxes(), 0u) << "a small box at the left edge is no panel box";
  const std::vector<MenuSprite>& got = menu_record(kFb).sprites;
  ASSERT_EQ(got.size(), 1u);
  const MenuSprite& s = got[0];
  EXPECT_EQ(std::vector<int>({s.x0, s.y0, s.x1, s.y1}), std::vector<int>({4, 28, 20, 45}));
  EXPECT_EQ(std::vector<float>({s.ua, s.va, s.ub, s.vb}), std::vector<float>({0, 0, 8, 8}));
  EXPECT_EQ(s.tex, kTex);
  EXPECT_EQ(s.color, 0xFF0000FFu);
  run_sprite(SpriteRun{kTex, 3, 210, 50, 300, 120}, kVertsAt + 0x100);
  EXPECT_EQ(observed_boxes(), 1u) << "a panel-sized box";
}

TEST_F(GePrim, LoadingIconIsDiscardedForTheSiblingDisc) {
  // The test process keeps the default serial, the sibling disc's.
  menu_mouse_on();
  run_sprite(SpriteRun{0x088AD000});
  EXPECT_EQ(menu_record(kFb).sprites.size(), 0u);
  run_sprite(SpriteRun{0x088B37FF});
  EXPECT_EQ(menu_record(kFb).sprites.size(), 0u);
  run_sprite(SpriteRun{0x088B3800});
  EXPECT_EQ(menu_record(kFb).sprites.size(), 1u);
}

TEST_F(GePrim, FontSpritesNearTheTopAreLiftedOnlyWhenAllConditionsHold) {
  struct Case {
    const char* what;
    bool hdfont;
    u32 tpsm;
    int x0;
    float y0;
  } cases[] = {
      {"lifted", true, 4, 4, 26.75f},
      {"left edge too far right", true, 4, 12, 28.0f},
      {"overlay off", false, 4, 4, 28.0f},
      {"not CLUT4", true, 5, 4, 28.0f},
  };
  for (const Case& c : cases) {
    ge_test_reset();
    menu_mouse_on();
    // The overlay follows the texture choice: on with the enhanced textures.
    set_test_mods({{"EnhancedTextures", c.hdfont}});
    gfx_switches_forget();
    SpriteRun s;
    s.tpsm = c.tpsm;
    s.x0 = c.x0;
    run_sprite(s);
    ASSERT_EQ(menu_record(kFb).sprites.size(), 1u) << c.what;
    EXPECT_EQ(menu_record(kFb).sprites[0].y0, (int)c.y0) << c.what;
  }
  set_test_mods({});
  gfx_switches_forget();
}

TEST_F(GePrim, VertexAtTheEndOfMemoryIsReadWithinTheWindow) {
  // 68-byte vertices: 8 float weights, float uv, 8888 colour, float normal and position.
  const u32 vt = kVtThrough | kVtWtFloat | vt_weights(8) | kVtTexFloat | kVtCol8888 | kVtNrmFloat | kVtPosFloat;
  ASSERT_EQ(vertex_format(vt).size, 68u);
  const u32 second = 0x0A000000 - 66;  // valid under the pointer rule, two bytes short
  const u32 first = second - 68;
  VertexBytes v0;
  v0.pad(32).floats({0, 0}).u32s({0xFF000000}).floats({0, 0, 1}).floats({4, 28, 0});
  v0.write(first);
  VertexBytes v1;
  v1.pad(32).floats({8, 8}).u32s({0xFF00FF00}).floats({0, 0, 1}).floats({20, 45});
  v1.bytes.resize(66);  // z would start at byte 64; only its low half fits
  v1.write(second);
  menu_mouse_on();
  GeListBuilder b = list();
  b.texture(kTex, 3, 3, 8, 3);
  b.vtype(vt);
  b.vaddr(first);
  b.prim(6, 2);
  b.end();
  ge_enqueue(kListAt, kNeverStall, 0);
  ASSERT_EQ(menu_record(kFb).sprites.size(), 1u);
  EXPECT_EQ(menu_record(kFb).sprites[0].x1, 20);
  EXPECT_EQ(menu_record(kFb).sprites[0].y1, 45);
  EXPECT_EQ(menu_record(kFb).sprites[0].color, 0xFF00FF00u);
}

TEST_F(GePrim, RejectedVertexAddressDecodesZeros) {
  menu_mouse_on();
  GeListBuilder b = list();
  b.texture(kTex, 3, 3, 8, 3);
  b.vtype(kThroughSprite);
  b.vaddr(0x0A000000 - 32);  // 32 bytes left: inside the 64-byte guard
  b.prim(6, 2);
  b.end();
  guest_put32(0x0A000000 - 32 + 4, 0xFFFFFFFF);
  static std::vector<MenuSprite> seen;
  seen.clear();
  g_menu_sprite_seen = [](const MenuSprite& s) { seen.push_back(s); };
  ge_enqueue(kListAt, kNeverStall, 0);
  g_menu_sprite_seen = nullptr;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].color, 0u);
  EXPECT_EQ(menu_record(kFb).sprites.size(), 0u) << "an empty rectangle at the corner is no menu part";
}

// Outside through mode texture coordinates run 0..1 over the texture: u is
// scaled by its width, v by its height. A texture whose texel (i, j) holds i and
// j, drawn on a sprite of its own size, shows texel (i, j) at pixel (i, j).
TEST_F(GePrim, TransformedSpriteSpansItsTextureOnBothAxes) {
  struct Case {
    u32 lw, lh;
  } cases[] = {{4, 3}, {3, 4}, {4, 4}};
  constexpr int kX = 100, kY = 50;
  for (const Case& c : cases) {
    ge_test_reset();
    const int w = 1 << c.lw, h = 1 << c.lh;
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) guest_put32(kTex + 4 * (u32)(j * w + i), 0xFF000000u | (u32)i | ((u32)j << 8));
    GeListBuilder b = list();
    b.identity_transform();
    b.texture(kTex, c.lw, c.lh, (u32)w, 3);
    b.cmd(0xC9, 0x103);  // replace, with the texel's alpha
    b.fcmd(0x48, 1.0f);
    b.fcmd(0x49, 1.0f);
    b.vtype(kVtTexFloat | kVtPosFloat);
    b.vaddr(kVertsAt);
    b.prim(6, 2);
    b.end();
    VertexBytes().floats({0, 0, (float)kX, (float)kY, 0.5f}).write(kVertsAt);
    VertexBytes().floats({1, 1, (float)(kX + w), (float)(kY + h), 0.5f}).write(kVertsAt + 20);
    ge_enqueue(kListAt, kNeverStall, 0);
    int wrong = 0;
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) {
        const u32 got = guest_read32(kFb + 4 * (u32)((kY + j) * 512 + kX + i));
        if (got != (0xFF000000u | (u32)i | ((u32)j << 8)) && wrong++ < 3)
          ADD_FAILURE() << w << " x " << h << ": pixel " << i << "," << j << " shows " << std::hex << got;
      }
    EXPECT_EQ(wrong, 0) << w << " x " << h;
  }
}

// A screen rectangle drawn as a strip lands on whole pixels only on the GPU:
// within 0.125 of a whole pixel it is moved there, farther off it stays.
TEST_F(GePrim, StripRectangleIsSnappedOnlyWithTheGpuRenderer) {
  struct Case {
    bool gpu;
    float left, want_width;
  } cases[] = {{false, 10.1f, 50.0f - 10.1f}, {true, 10.1f, 40.0f}, {true, 10.2f, 50.0f - 10.2f}};
  for (const Case& c : cases) {
    ge_test_reset();
    gpu_on = c.gpu;
    GeListBuilder b = list();
    b.identity_transform();
    b.texture(kTex, 4, 4, 16, 3);
    b.vtype(kVtTexFloat | kVtPosFloat);
    b.vaddr(kVertsAt);
    b.prim(4, 4);
    b.end();
    const float xy[4][2] = {{c.left, 20}, {50, 20}, {c.left, 60}, {50, 60}};
    for (int i = 0; i < 4; i++) VertexBytes().floats({0, 0, xy[i][0], xy[i][1], 0.5f}).write(kVertsAt + 20 * i);
    ge_enqueue(kListAt, kNeverStall, 0);
    gpu_targets_clear();
    gpu_on = false;
    std::vector<ObservedRect> rects;
    for (const auto& [fb, list] : g_rects_by_fb) rects.insert(rects.end(), list.begin(), list.end());
    ASSERT_EQ(rects.size(), 1u) << c.left;
    EXPECT_EQ(rects[0].w, c.want_width) << "GPU " << c.gpu << ", left edge at " << c.left;
  }
}

TEST_F(GePrim, NonThroughStripFeedsTheRectangleObserverInTexels) {
  GeListBuilder b = list();
  b.identity_transform();
  b.texture(kTex, 4, 5, 16, 3);  // 16 x 32 texels
  b.fcmd(0x48, 1.0f);
  b.fcmd(0x49, 1.0f);
  b.vtype(kVtTexFloat | kVtPosFloat);
  b.vaddr(kVertsAt);
  b.prim(4, 4);
  b.end();
  const float xy[4][2] = {{10, 20}, {50, 20}, {10, 60}, {50, 60}};
  for (int i = 0; i < 4; i++) VertexBytes().floats({0.5f, 0.5f, xy[i][0], xy[i][1], 0.5f}).write(kVertsAt + 20 * i);
  ge_enqueue(kListAt, kNeverStall, 0);
  std::vector<ObservedRect> rects;
  for (const auto& [fb, list] : g_rects_by_fb) rects.insert(rects.end(), list.begin(), list.end());
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].cx, 30);
  EXPECT_EQ(rects[0].cy, 40);
  EXPECT_EQ(rects[0].w, 40);
  EXPECT_EQ(rects[0].h, 40);
  EXPECT_EQ(g_cull_mode, 0u);
}

}  // namespace
