// Host functions of the title's main-menu file (message texts, drawing
// wrappers, helper-module loads, the sub lists and the card screens) that the
// module's other files call directly.
#pragma once

#include "swaps/title/title_data.h"

// Sets the text size and colour and the text mode 1, then draws message text f
// of message record e through the game's DrawMessageText (cursor, b, c, d, e,
// f, g). Returns the next draw cursor.
u32 title_draw_message(SwapCtx* ctx, u32 cursor, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, u32 text_width,
                       u32 text_height, u32 colour);

// A second list opened over the dimmed title list: its step, item count, y by
// language (the first language, the others), the module offset of its row
// drawer, whether items 5 and 6 get the second colour and whether it is
// updated once at once. The game's own 16-byte layout.
struct TitleSubListDesc {
  int16_t step;
  u8 items, zero;
  int16_t y_first_language, y_other_language;
  u32 row_function;
  u8 mark_items_5_6, open_at_once, spare[2];
};
static_assert(sizeof(TitleSubListDesc) == 16);

inline constexpr TitleSubListDesc kTitleSubList5 = {5, 2, 0, 133, 118, 0x11F8, 0, 0, {}};
inline constexpr TitleSubListDesc kTitleSubList6 = {6, 7, 0, 81, 70, 0x15FC, 1, 1, {}};
inline constexpr TitleSubListDesc kTitleSubList3 = {3, 4, 0, 81, 70, 0xEA8, 0, 0, {}};

// Builds `title_sub_list` from a description and greys the title list; starts
// the description's step with substep 0. Leaves v0 as its last call left it.
void title_build_sub_list(SwapCtx* ctx, const TitleSubListDesc& d);

// A cancelled sub list: the title list active again and the screen back to
// step 2. Returns 2.
u32 title_sub_list_cancel(SwapCtx* ctx);
