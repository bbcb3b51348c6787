// The launcher's tables and arithmetic: option values, scale, hit tests, the
// Mods list, progress, the cheats and Story LP files, the capture rules and
// the banner.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/bindings.h"
#include "launcher/launcher_model.h"
#include "support/host_files.h"

namespace {

TEST(LauncherOptions, StepWrapsBothWays) {
  EXPECT_EQ(option_step(0, -1, 3), 2);  // "30 FPS" left third → "120 FPS"
  EXPECT_EQ(option_step(2, +1, 3), 0);  // "120 FPS" forward → "30 FPS"
  EXPECT_EQ(option_step(9, +1, 10), 0);
  EXPECT_EQ(click_direction(true, 109, 100, 30), -1);
  EXPECT_EQ(click_direction(true, 110, 100, 30), 1);  // the first third ends at left + 10
  EXPECT_EQ(click_direction(false, 105, 100, 30), 1);  // keyboard press with the cursor elsewhere
}

TEST(LauncherOptions, StoredValuesMapToChoices) {
  struct Case {
    int row, stored, renderer_default, index;
  } cases[] = {
      {5, 7, 1, 1},                       // fps60=7: the default, "60 FPS"
      {5, 2, 1, 2},
      {1, kOptionAbsent, 1, 5},           // no resolucao: "Match monitor" (value 0)
      {1, 4, 1, 2},                       // 1920 x 1080
      {1, 2, 1, 5},                       // not in the map: the default
      {2, kOptionAbsent, 1, 0},           // no tela: "Windowed"
      {2, 1, 1, 2},                       // borderless is value 1, the third choice
      {0, kOptionAbsent, 2, 2},           // the renderer's default comes from outside
      {0, 9, 1, 1},
      {0, 0, 2, 0},
      {7, kOptionAbsent, 1, 1},           // "Smoothed"
  };
  for (const Case& c : cases)
    EXPECT_EQ(option_index_for(c.row, c.stored, c.renderer_default), c.index) << c.row << " " << c.stored;
  EXPECT_EQ(option_value(1, 2), 4);  // choosing 1920 x 1080 writes resolucao=4
  EXPECT_EQ(option_value(2, 1), 2);
  EXPECT_EQ(option_value(5, 2), 2);
  EXPECT_EQ(option_row_y(3), 100 + 3 * 56);
  EXPECT_EQ(option_row_y(4), 100 + 4 * 56 + 44);
}

TEST(LauncherScale, MulDivRoundsHalfAwayFromZero) {
  EXPECT_EQ(mul_div(96, 700, 768), 88);  // 87.5
  EXPECT_EQ(mul_div(-96, 700, 768), -88);
  EXPECT_EQ(mul_div(116, 88, 96), 106);
  EXPECT_EQ(mul_div(1, 1, 0), -1);
}

TEST(LauncherScale, FitsTheWorkArea) {
  struct Case {
    int dpi, work_w, work_h, want;
  } cases[] = {
      {96, 1280, 720, 88},    // the height needs 768 + 20
      {96, 1920, 1040, 96},
      {72, 1920, 1040, 96},   // never below 96 before the fit
      {144, 1920, 1040, 128},  // 144 × 1020 / 1152 = 127.5
      {96, 1000, 1040, 83},   // 96 × 980 / 1136 = 82.8
      {96, 600, 400, 60},     // never below 60
  };
  for (const Case& c : cases) EXPECT_EQ(launcher_fit_dpi(c.dpi, c.work_w, c.work_h), c.want) << c.work_w;
}

TEST(LauncherHitTests, Sidebar) {
  struct Case {
    int x, y, dpi, want;
  } cases[] = {
      {10, 116, 96, 0}, {10, 155, 96, 0}, {10, 156, 96, 1}, {10, 395, 96, 6}, {10, 396, 96, -1},
      {10, 647, 96, -1}, {10, 648, 96, 7}, {10, 719, 96, 7}, {219, 200, 96, 2}, {220, 200, 96, -1},
      {-1, 200, 96, -1}, {10, 105, 88, -1}, {10, 106, 88, 0}, {10, 143, 88, 1}, {201, 200, 88, 2}, {202, 200, 88, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(sidebar_hit_test(c.x, c.y, c.dpi, 720), c.want) << c.x << "," << c.y;
}

TEST(LauncherHitTests, ModsList) {
  const LRect content = page_content_rect(96, 1120, 720);
  EXPECT_EQ(content.left, 248);
  EXPECT_EQ(content.top, 100);
  EXPECT_EQ(content.right, 1092);
  EXPECT_EQ(content.bottom, 588);
  EXPECT_EQ(mods_visible_rows(content, 96), 8);
  const LRect row = mods_row_rect(content, 3, 1, 96);
  EXPECT_EQ(row.top, 212);
  EXPECT_EQ(row.bottom, 260);
  const LRect up = mods_row_button_rect(row.top, row.right, row.bottom, kModRowUp, 96);
  EXPECT_EQ(up.left, 1092 - 82);
  EXPECT_EQ(up.right, 1092 - 52);
  EXPECT_EQ(up.top, 221);
  EXPECT_EQ(up.bottom, 251);
  const LRect edit = mods_row_button_rect(row.top, row.right, row.bottom, kModRowEdit, 96);
  EXPECT_EQ(edit.right - edit.left, 60);
  EXPECT_EQ(edit.left, 1092 - 154);
  const LRect down = mods_row_button_rect(row.top, row.right, row.bottom, kModRowDown, 96);
  EXPECT_EQ(down.left, 1092 - 44);
  EXPECT_EQ(down.right, 1092 - 14);

  auto no_edit = [](int) { return false; };
  auto edit_on_1 = [](int n) { return n == 1; };
  struct Case {
    int x, y, scroll, count;
    bool edit_on_row_1;
    int row;
    ModRowPart part;
  } cases[] = {
      {300, 110, 0, 3, false, 0, kModRowBody},
      {300, 160, 0, 3, false, 1, kModRowBody},
      {1092 - 60, 180, 0, 3, false, 1, kModRowUp},
      {1092 - 30, 180, 0, 3, false, 1, kModRowDown},
      {1092 - 120, 180, 0, 3, false, 1, kModRowBody},  // no Edit button on this row
      {1092 - 120, 180, 0, 3, true, 1, kModRowEdit},
      {300, 210, 0, 3, false, -1, kModRowBody},  // the gap between two cards
      {300, 270, 0, 3, false, -1, kModRowBody},  // below the last row
      {300, 110, 1, 3, false, 1, kModRowBody},   // scrolled by one
      {300, 110, 3, 3, false, -1, kModRowBody},  // scrolled past the end
      {200, 110, 0, 3, false, -1, kModRowBody},  // the sidebar
  };
  for (const Case& c : cases) {
    ModsHit hit = c.edit_on_row_1 ? mods_hit_test(c.x, c.y, content, c.scroll, c.count, 96, edit_on_1)
                                  : mods_hit_test(c.x, c.y, content, c.scroll, c.count, 96, no_edit);
    EXPECT_EQ(hit.row, c.row) << c.x << "," << c.y;
    if (hit.row >= 0) {
      EXPECT_EQ(hit.part, c.part) << c.x << "," << c.y;
    }
  }
  EXPECT_EQ(mods_scroll_clamp(5, 10, 8), 2);
  EXPECT_EQ(mods_scroll_clamp(-3, 10, 8), 0);
  EXPECT_EQ(mods_scroll_clamp(1, 4, 8), 0);
}

TEST(LauncherInstall, ProgressRanges) {
  InstallRanges all = install_ranges(true, true), rebuild = install_ranges(true, false),
                plain = install_ranges(false, true), translate = install_ranges(false, false);
  EXPECT_EQ(progress_permille(1.0, all.install), 250);
  EXPECT_EQ(progress_permille(0.5, all.translate), 400);
  EXPECT_EQ(progress_permille(0.0, all.textures), 550);
  EXPECT_EQ(progress_permille(1.0, rebuild.translate), 550);
  EXPECT_EQ(progress_permille(0.0, rebuild.translate), 0);
  EXPECT_EQ(progress_permille(0.5, plain.install), 200);
  EXPECT_EQ(progress_permille(0.5, plain.translate), 700);
  EXPECT_EQ(progress_permille(0.5, translate.translate), 500);
  EXPECT_EQ(progress_permille(0.9999, nullptr), 999);  // truncated
}

TEST(LauncherCheats, WriterReadsBack) {
  const int index[kCheatRows] = {1, 1, 3, 9, 0, 7, 1, 0};
  const std::string text = cheats_file_text(index);
  EXPECT_EQ(text,
            "enabled=1\nshow_opponent_cards=1\npanel_corner=3\ndp_multiplier=10\nunlock_on_start=0\n"
            "fast_forward=8\nno_banlist=1\nfree_copies=0\n");
  int back[kCheatRows] = {0, 0, 0, 0, 1, 0, 0, 1};
  cheats_parse_text(text, back);
  EXPECT_EQ(0, memcmp(back, index, sizeof back));
  const int low[kCheatRows] = {0, 0, 0, 0, 1, 0, 0, 1};
  EXPECT_NE(cheats_file_text(low).find("dp_multiplier=1\n"), std::string::npos);
  EXPECT_NE(cheats_file_text(low).find("fast_forward=1\n"), std::string::npos);
}

TEST(LauncherCheats, LinesClampAndMapLikeTheGame) {
  struct Case {
    std::string text;
    int row, index;
  } cases[] = {
      {"dp_multiplier=1", 3, 0},   {"dp_multiplier=5", 3, 4},   {"dp_multiplier=50", 3, 9},
      {"dp_multiplier=-4", 3, 0},  {"fast_forward=0", 5, 0},    {"fast_forward=8", 5, 7},
      {"fast_forward=3\n", 5, 2},  {"panel_corner=-2", 2, 0},   {"panel_corner=9", 2, 3},
      {"enabled=7", 0, 1},         {"enabled=0", 0, 0},         {"no_banlist=2", 6, 1},
      {"free_copies=-1", 7, 1},    {" enabled=0", 0, 5},        {"enabled = 0", 0, 5},
      {"enabled=x", 0, 5},         {"dp_multiplier=99999999999999", 3, 9},
      {"unlock_on_start=1", 4, 1}, {"show_opponent_cards=1", 1, 1},
      {"fast_forward=2\nfast_forward=6\n", 5, 5},  // the later line wins
      // Only the first 95 characters of a line count, as in the game: the
      // rest of a long line is no line of its own.
      {std::string(94, 'x') + " enabled=0\n", 0, 5},
      {std::string(95, '#') + "enabled=0\nno_banlist=1\n", 0, 5},
      {std::string(95, '#') + "enabled=0\nno_banlist=1\n", 6, 1},
      {"fast_forward=" + std::string(81, '0') + "3\n", 5, 2},  // the 3 is the 95th character
      {"fast_forward=" + std::string(82, '0') + "3\n", 5, 0},
  };
  for (const Case& c : cases) {
    int index[kCheatRows] = {5, 5, 5, 5, 5, 5, 5, 5};
    cheats_parse_text(c.text, index);
    EXPECT_EQ(index[c.row], c.index) << c.text;
  }
}

// What the launcher shows is what the game starts with: cheats.ini, else the
// old mods' files the game imports.
TEST(LauncherCheats, LoadsWhatTheGameStartsWith) {
  remove_host_tree("lprog");
  std::filesystem::create_directories("lprog");
  const int defaults[kCheatRows] = {1, 0, 1, 0, 0, 0, 0, 0};
  int index[kCheatRows] = {5, 5, 5, 5, 5, 5, 5, 5};
  cheats_load_rows(L"lprog/cheats.ini", L"lprog/", index);
  EXPECT_EQ(0, memcmp(index, defaults, sizeof index)) << "nothing to read: the defaults";
  write_host_file("lprog/mods/Cheats/config.ini", "fast_forward=3\nshow_opponent_cards=1\n");
  std::filesystem::create_directories("lprog/mods/Cheats/disabled");
  write_host_file("lprog/mods/DPMultiplicador/config.ini", "multiplicador=5\n");
  cheats_load_rows(L"lprog/cheats.ini", L"lprog/", index);
  const int old_mods[kCheatRows] = {0, 1, 1, 4, 0, 2, 0, 0};
  EXPECT_EQ(0, memcmp(index, old_mods, sizeof index));
  write_host_file("lprog/cheats.ini", std::string(94, 'x') + " enabled=0\ndp_multiplier=7\n");
  cheats_load_rows(L"lprog/cheats.ini", L"lprog/", index);
  const int from_ini[kCheatRows] = {1, 0, 1, 6, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(index, from_ini, sizeof index)) << "cheats.ini alone, its long line cut as the game cuts it";
  EXPECT_EQ(cheats_file_text(index),
            "enabled=1\nshow_opponent_cards=0\npanel_corner=1\ndp_multiplier=7\nunlock_on_start=0\n"
            "fast_forward=1\nno_banlist=0\nfree_copies=0\n");
  remove_host_tree("lprog");
}

TEST(LauncherCheats, EnableAndGreyRules) {
  const int on[kCheatRows] = {1, 0, 0, 0, 0, 0, 0, 0}, off[kCheatRows] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int row = 0; row < kCheatRows; row++) {
    SCOPED_TRACE(row);
    EXPECT_FALSE(cheat_row_enabled(row, on, true, false));
    EXPECT_EQ(cheat_row_enabled(row, on, false, false), true);
    EXPECT_EQ(cheat_row_enabled(row, on, false, true), row == 0 || row == 5);
    EXPECT_EQ(cheat_row_enabled(row, off, false, false), row == 0);
    EXPECT_EQ(cheat_row_greyed(row, on, false), false);
    EXPECT_EQ(cheat_row_greyed(row, on, true), row != 0 && row != 5);
    EXPECT_EQ(cheat_row_greyed(row, off, false), row != 0);
  }
}

TEST(LauncherStoryLp, LastValidValueWins) {
  struct Case {
    const char* text;
    int lp;
  } cases[] = {
      {"lp=50\nlp=12000\n", 12000}, {"lp=50\n", 8000},        {"", 8000},
      {"lp=12000\nlp=50\n", 12000}, {"lp=100\n", 100},        {"lp=99999\r\n", 99999},
      {"lp=100000\n", 8000},        {"; comment\nlp=9000", 9000}, {"LP=9000\n", 8000},
  };
  for (const Case& c : cases) EXPECT_EQ(story_lp_parse(c.text), c.lp) << c.text;
  // The box stores what the file reader takes.
  for (int v : {99, 100, 8000, 99999, 100000, -100}) EXPECT_EQ(story_lp_in_range(v), v >= 100 && v <= 99999) << v;
  const std::string file = story_lp_file_text(12345);
  EXPECT_EQ(file,
            "; Starting Life Points of story duels, both duelists (100..99999). The game's own value is 8000.\n"
            "lp=12345\n");
  EXPECT_EQ(story_lp_parse(file), 12345);
}

std::wstring fake_label(uint32_t vk) { return vk ? L"K" + std::to_wstring(vk) : L"Unbound"; }

TEST(LauncherControls, KeyboardCaption) {
  const uint32_t three[3] = {1, 2, 3}, one[3] = {0, 7, 0}, none[3] = {0, 0, 0};
  EXPECT_EQ(keys_caption(three, fake_label), L"K1 / K2 / K3");
  EXPECT_EQ(keys_caption(one, fake_label), L"K7");
  EXPECT_EQ(keys_caption(none, fake_label), L"Unbound");
}

TEST(LauncherControls, KeyCaptureRules) {
  struct Case {
    uint32_t vk;
    int slot;
    bool alt;
    KeyCapture want;
  } cases[] = {
      {0x1B, 0, false, KeyCapture::cancel}, {0x1B, 3, false, KeyCapture::cancel},
      {0x2E, 0, false, KeyCapture::clear},  {0x2E, 3, false, KeyCapture::clear},
      {0x41, 0, false, KeyCapture::save},   {0x41, 3, false, KeyCapture::ignore},  // the pad slot takes no keys
      {0x41, 0, true, KeyCapture::ignore},  // Alt+A
      {0x74, 0, false, KeyCapture::ignore}, {0x70, 0, false, KeyCapture::ignore},  // F5, F1
      {0x7B, 0, false, KeyCapture::ignore}, {0x50, 0, false, KeyCapture::ignore},  // F12, P
      {0xC0, 0, false, KeyCapture::ignore}, {0x12, 0, false, KeyCapture::ignore},  // the key left of 1, Alt
      {0x20, 0, false, KeyCapture::save},   {0x7C, 0, false, KeyCapture::save},    // Space, F13
  };
  for (const Case& c : cases) EXPECT_EQ(key_capture_action(c.vk, c.slot, c.alt), c.want) << c.vk;
}

TEST(LauncherControls, PadCaptureNeedsAReleaseThenOneInput) {
  DinputSnapshot idle{}, button5{}, two{}, hat{};
  button5.buttons[4] = 1;
  two.buttons[0] = two.buttons[1] = 1;
  hat.directions = 2;
  struct Step {
    uint32_t xinput;
    const DinputSnapshot* dinput;
    uint32_t stored;
  } steps[] = {
      {0x1000, &idle, 0},               // held while arming: not taken
      {0x1000 | 0x2000, &idle, 0},      // two buttons: nothing, still not released
      {0, &button5, 0},                 // a DirectInput button still held
      {0, &idle, 0},                    // everything up: released
      {0x1000 | 0x2000, &idle, 0},      // two together bind nothing
      {0, &two, 0},
      {0x10000, &idle, 0x10000},        // the left trigger alone
      {0, &button5, kDinputCode + 5},   // DirectInput button 5
      {0, &hat, 2},                     // one direction
  };
  bool released = false;
  for (const Step& s : steps)
    EXPECT_EQ(pad_capture_step(s.xinput, *s.dinput, &released), s.stored) << std::hex << s.xinput;
}

TEST(LauncherBanner, CropGradientAndDarkening) {
  // A wide picture shows its middle part; a tall one starts a quarter of the spare height down.
  LRect wide = banner_source_rect(2000, 200, 900, 220);
  EXPECT_EQ(wide.top, 0);
  EXPECT_EQ(wide.bottom, 200);
  EXPECT_EQ(wide.right - wide.left, 200 * 900 / 220);
  EXPECT_EQ(wide.left, (2000 - 818) / 2);
  LRect tall = banner_source_rect(900, 1000, 900, 220);
  EXPECT_EQ(tall.left, 0);
  EXPECT_EQ(tall.right, 900);
  EXPECT_EQ(tall.bottom - tall.top, 220);
  EXPECT_EQ(tall.top, (1000 - 220) / 4);
  EXPECT_EQ(banner_gradient(0, 220), 0x0C0F1Bu);  // caption colour at the top
  // At the bottom t = 254: red 12 + 5 + 12, green 15 + 15 + 5, blue 27 + 13 + 24.
  EXPECT_EQ(banner_gradient(219, 220), (29u << 16) | (35u << 8) | 64u);
  // RGBA (R low) 200, 100, 50, alpha 255 → B, G, R words at 48 %: 24, 48, 96.
  EXPECT_EQ(banner_pixel(0xFF3264C8u), 0xFF000000u | (96u << 16) | (48u << 8) | 24u);
}

}  // namespace
