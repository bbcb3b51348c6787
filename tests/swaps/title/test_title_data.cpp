// The title module's data: the work area's bounds, the current language's
// archive, the screen state's collector, the PC's host state at start, and
// the addresses the title module shares with the story module, which the
// sibling disc loads at the same base: whichever of the two is loaded runs
// its own replacement there.
#include "swaps/story/story_data.h"
#include "title_game.h"

namespace {

using namespace titletest;

TEST(TitleData, WorkAreaAndRecordsLieAtTheirFixedAddresses) {
  EXPECT_EQ(kTitleWorkArea, 0x09B29730u);
  EXPECT_EQ(kTitleWorkArea + kTitleWorkAreaSize, 0x09B2CBF8u);
  EXPECT_EQ(title_window(2), 0x09B29B18u);
  EXPECT_EQ(TitlePanelSet::addr + TitlePanelSet::window, 0x09B29CF4u);
  EXPECT_EQ(title_list + TitleList::row_function, 0x09B2A024u);
  EXPECT_EQ(title_module_load_address, story_module_load_address);
}

TEST(TitleData, TheCurrentArchiveIsArchiveThreePlusTheLanguage) {
  kit::Kit k;
  for (u32 language = 0; language < 6; ++language) guest_write32(0x09B2C7BC + 4 * language, 0x09400000 + language);
  for (u32 language = 0; language < 6; ++language) {
    guest_write32(title_language, language);
    EXPECT_EQ(title_current_archive(), 0x09400000 + language);
  }
}

TEST(TitleData, TheScreenStateCollectorReportsThirtySixBytes) {
  SwapRanges ranges;
  title_screen_state_writes(nullptr, &ranges);
  ASSERT_EQ(ranges.count, 1);
  EXPECT_EQ(ranges.items[0].addr, 0x09B29730u);
  EXPECT_EQ(ranges.items[0].len, 36u);
}

TEST(TitleData, ThePcStateStartsEmpty) {
  EXPECT_EQ(title_graphics_page, 0);
  EXPECT_EQ(title_graphics_cursor, 0);
  EXPECT_EQ(title_graphics_row, 0);
  EXPECT_EQ(title_graphics_archive, 0);
  EXPECT_EQ(title_graphics_blink, 0);
  EXPECT_EQ(title_name_prompt, 0u);
}

// --- addresses shared with the story module ---

std::vector<std::string> g_story_ran;
void story_system_message(SwapCtx* ctx) {
  g_story_ran.push_back("SystemMessage");
  swap_ret(ctx, 0x5701);
}
void story_set_field_state_halfword(SwapCtx*) { g_story_ran.push_back("SetFieldStateHalfword"); }

TEST(TitleData, StoryAndTitleTakeTurnsAtTheirSharedAddresses) {
  constexpr u32 kBase = title_module_load_address, kPanel = 0x09000000;
  kit::Kit k;
  // Stub tables apart: the story span ends far beyond the title's.
  kit::Kit::Module& story = k.module(kStoryModule, kBase, 0x2C8000);
  kit::Kit::Module& title = k.module(kTitleModule, kBase, 0x40000);
  for (kit::Kit::Module* m : {&story, &title})
    for (u32 offset : {0x7CB4u, 0xCCC8u}) k.at(*m, offset);
  k.import(title, 0x94A4EC34).returns(1);
  k.import(title, 0xFFA11C10).returns(0xF1);
  k.load();
  kit::Kit::Enable e;
  e.extra = {{"libstory.SystemMessage", kStoryModule, 0x7CB4, story_system_message, 1, nullptr},
             {"libstory.SetFieldStateHalfword", kStoryModule, 0xCCC8, story_set_field_state_halfword, 0, nullptr}};
  k.enable(e);
  ASSERT_EQ(g_swap_map.at(kBase + 0x7CB4).size(), 2u);
  ASSERT_EQ(g_swap_map.at(kBase + 0xCCC8).size(), 2u);

  g_story_ran.clear();
  module_unregister(k.desc(kStoryModule));  // the title module is loaded
  fill_pattern(kPanel, 36);
  kit::Result r = k.call(kBase + 0x7CB4);
  EXPECT_EQ(k.calls.size(), 6u);  // three settings read and written back
  EXPECT_EQ(r.v0, 0xF1u);
  k.call(kBase + 0xCCC8, {kPanel});
  EXPECT_EQ(guest_read16(kPanel + 6), 64u);
  EXPECT_TRUE(g_story_ran.empty());

  module_unregister(k.desc(kTitleModule));  // the story module in its place
  module_register(k.desc(kStoryModule));
  fill_pattern(kPanel, 36);
  r = k.call(kBase + 0x7CB4);
  EXPECT_EQ(r.v0, 0x5701u);
  k.call(kBase + 0xCCC8, {kPanel});
  EXPECT_TRUE(k.calls.empty());
  EXPECT_NE(guest_read16(kPanel + 6), 64u);
  EXPECT_EQ(g_story_ran, (std::vector<std::string>{"SystemMessage", "SetFieldStateHalfword"}));
}

}  // namespace
