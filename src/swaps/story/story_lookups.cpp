// Pure lookups of the story module: a character's object id, the text number
// of a place, the odd numbers of four codes and the clamp of a language index.
#include "swaps/story/story_data.h"

namespace {

constexpr u32 kAfterFirstBreak = 0x76B4;
constexpr u32 kFirstCharacterObject = 2;
constexpr u32 kLanguages = 6;

// Text numbers of places 1 to 27 (index 0 unused); places 6 and 13 depend on the first break.
constexpr u32 kPlaceTexts[28] = {0,  1,  2,  3,  4,  5,  12, 13, 14, 15, 16, 17, 18, 19,
                                 20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 36, 39};
constexpr u32 kPlaceOther = 30;
struct TwoSided {
  u32 place, after, before;
};
constexpr TwoSided kBreakPlaces[] = {{6, 37, 12}, {13, 38, 19}};

void story_object_id_of_character(SwapCtx* ctx) {
  const u32 n = swap_arg(ctx, 0);
  swap_ret(ctx, n < kStoryCharacters ? n + kFirstCharacterObject : 0);
}

void story_place_text_number(SwapCtx* ctx) {
  const u32 place = swap_arg(ctx, 0);
  for (const TwoSided& p : kBreakPlaces)
    if (place == p.place) return swap_ret(ctx, game_rel(ctx, kAfterFirstBreak) ? p.after : p.before);
  swap_ret(ctx, place - 1 < std::size(kPlaceTexts) - 1 ? kPlaceTexts[place] : kPlaceOther);
}

// Codes 8 to 11 give 1, 3, 5, 7.
void story_odd_number_of_code(SwapCtx* ctx) {
  const u32 code = swap_arg(ctx, 0);
  swap_ret(ctx, code - 8 < 4 ? 2 * code - 15 : 0);
}

// Outside 0..5 v0 stays as it came, as the game's function leaves it.
void story_language_index(SwapCtx* ctx) {
  const u32 language = swap_arg(ctx, 0);
  if (language < kLanguages) swap_ret(ctx, language);
}

void swaps_init_story_h() {
  story_register("libstory.ObjectIdOfCharacter", 0xD708, story_object_id_of_character, 1);
  story_register("libstory.PlaceTextNumber", 0xE1EC, story_place_text_number);
  story_register("libstory.OddNumberOfCode", 0xE450, story_odd_number_of_code, 1);
  story_register("libstory.LanguageIndex", 0xE3F4, story_language_index);
}
HM_STARTUP(swaps_init_story_h);

}  // namespace
