// The overlay's switches, read once per process: this program runs once
// without them and once with each (see tests.cmake), and expects what the
// switch it runs under asks for.
#include <cstdlib>
#include <cstring>

#include "hdfont_test_util.h"
#include "support/capture_stderr.h"
#include "support/test_mods.h"

namespace {

// Checks the overlay's environment switches, each read once per process. When HM_HDFONT is set,
// its atoi value decides hdfont_enabled; otherwise the texture mod choice decides. HM_HDF_LEAK
// stops replaced atlases from being freed, and HM_FONT_DBG turns on debug lines on stderr.
// gfx_switches_forget runs between mod settings so the choice is read again, and the two later
// tests skip themselves when the overlay is off.
const char* env(const char* name) { return getenv(name); }

size_t count_lines(const std::string& log, const std::string& start) {
  size_t n = 0;
  // A find counts only at position 0 or right after a newline, so the prefix in mid-line is
  // ignored; searching again from at + 1 keeps overlapping finds.
  for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1))
    n += at == 0 || log[at - 1] == '\n';
  return n;
}

class HdFontEnv : public HdFontBench {};

TEST_F(HdFontEnv, EnabledFollowsTheSwitchElseTheTextureChoice) {
  const char* setting = env("HM_HDFONT");
  for (const char* mod : {"EnhancedTextures", "TexturasPC", "Other"})
    for (bool on : {false, true}) {
      set_test_mods({{mod, on}});
      gfx_switches_forget();
      // Only EnhancedTextures and TexturasPC turn the overlay on, and only when they are on.
      const bool enhanced = on && strcmp(mod, "Other") != 0;
      EXPECT_EQ(hdfont_enabled(), setting ? atoi(setting) != 0 : enhanced) << mod << " " << on;
    }
}

// Both draws differ in the second rectangle, so 101 replaces 100; a new texture size then frees
// 101 as well, unless HM_HDF_LEAK is set.
TEST_F(HdFontEnv, ReplacedAtlasesAreFreedUnlessLeaking) {
  if (!hdfont_enabled()) GTEST_SKIP() << "overlay switched off";
  const bool leak = env("HM_HDF_LEAK") != nullptr;
  g_fake_renders = {{'A', 8, 8, 20}};
  store('A', 2, 2, 5, glyph_rows(2, 3, 0));
  Tex4 t(32, 8);
  t.put(1, 1, glyph_rows(2, 3, 0));
  const HdRect rects[] = {{0, 0, 4, 4}, {8, 0, 10, 2}};
  const std::vector<HdRect> both(std::begin(rects), std::end(rects));
  EXPECT_EQ(match(1, t, both), 100u);
  t.put(8, 0, {{4}});
  EXPECT_EQ(match(1, t, both), 101u);
  EXPECT_EQ(g_rec_gpu.count("free"), leak ? 0 : 1);
  Tex4 other(16, 8);  // a new size resets the record
  match(1, other, both);
  EXPECT_EQ(g_rec_gpu.count("free"), leak ? 0 : 2);
}

TEST_F(HdFontEnv, DebugLinesOnlyWithTheSwitch) {
  if (!hdfont_enabled()) GTEST_SKIP() << "overlay switched off";
  const bool dbg = env("HM_FONT_DBG") != nullptr;
  g_fake_renders = {{'A', 8, 8, 20}};
  Tex4 t(64, 8);
  const std::string log = capture_stderr([&] {
    // Six glyphs are stored, but only 4 glyph lines are expected; 'B' reports HD 0x0 because only
    // 'A' has a fake render.
    for (u32 cp = 'A'; cp < 'A' + 6; cp++) store(cp, 2, 2, 5, glyph_rows(2, 3, u8(cp)));
    t.put(1, 1, glyph_rows(2, 3, 'A'));
    t.put(9, 1, {{1, 2, 3}, {0, 0, 15}});  // matches nothing
    std::vector<HdRect> rects;
    for (int i = 0; i < 8; i++) rects.push_back({8 * i, 0, 8 * i + 4, 5});
    match(7, t, rects);
    for (int round = 1; round < 14; round++) {  // 2 + 13 x 8 rectangles change: past the 100 of the line
      t.put(60, 4, {{u8(round)}});
      for (int i = 0; i < 8; i++) t.put(8 * i + 3, 4, {{u8(round % 15 + 1)}});
      match(7, t, rects);
    }
  });
  if (!dbg) {
    EXPECT_EQ(log, "");
    return;
  }
  EXPECT_EQ(count_lines(log, "[hdfont] glifo U+"), 4u) << log;
  EXPECT_NE(log.find("[hdfont] glifo U+0041 guardado: bitmap 2x3 em (2,2) do rascunho, HD 8x8\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[hdfont] glifo U+0042 guardado: bitmap 2x3 em (2,2) do rascunho, HD 0x0\n"), std::string::npos)
      << log;
  EXPECT_EQ(count_lines(log, "[hdfont] SEM par: "), 6u) << log;
  EXPECT_NE(log.find("[hdfont] SEM par: ret (8,0)-(12,5) recorte 3x2\n   123\n   00f\n"), std::string::npos) << log;
  EXPECT_EQ(count_lines(log, "[hdfont] retangulos: "), 1u) << log;
  EXPECT_NE(log.find("; glifos guardados 6; atlas 00000007 qualificado\n"), std::string::npos) << log;
}

}  // namespace
