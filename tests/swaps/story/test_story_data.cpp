// The story module's data: where its records lie at any base, and the reads
// of its pointer globals.
#include "story_game.h"

namespace {

using namespace storytest;

TEST(StoryData, CharactersLieByTheFormulaAtEveryBase) {
  for (u32 base : kStoryBases) {
    StoryGame g(base);
    SwapCtx ctx = g.ctx();
    EXPECT_EQ(story_character(&ctx, 0), base + 0x19A24);
    // 0x19A24 + 149 x 308: the last character, 308 bytes before the player pointer.
    EXPECT_EQ(story_character(&ctx, 149), base + 0x24D68);
    EXPECT_EQ(story_character(&ctx, 149) + StoryCharacter::entry, base + story_player);
    EXPECT_EQ(story_addr<StoryCharacter>(&ctx, StoryCharacter::name), base + 0x19A58);
  }
  // Character 149's state, 22648 bytes after the first.
  EXPECT_EQ(149 * StoryCharacterState::size, 22648u);
}

TEST(StoryData, GlobalsAndSiblingAddressesMoveWithTheBase) {
  for (u32 base : kStoryBases) {
    StoryGame g(base);
    SwapCtx ctx = g.ctx();
    guest_write32(base + 0x25144, 0x09A00000);
    EXPECT_EQ(story_word(&ctx, story_date), 0x09A00000u);
    EXPECT_EQ(story_addr<StoryStep>(&ctx, StoryStep::frame_callback), base + 0x2C533C);
    EXPECT_EQ(story_addr<StoryModuleSlots>(&ctx, StoryModuleSlots::step_callback), base + 0x2C7B28);
    EXPECT_EQ(story_sibling(&ctx, 0x091C1D28), base + 0x2C5328);
    EXPECT_EQ(story_sibling(&ctx, 0x08EFCA00 + 0xC520), base + 0xC520);
  }
}

}  // namespace
