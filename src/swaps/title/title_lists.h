// Drawing helpers of the title's list file that the module's other files call
// directly.
#pragma once

#include "swaps/title/title_data.h"

// A bar of three pieces from the list image (left and right ends 10 pixels,
// the middle stretched), texel row v. Returns the next draw cursor.
u32 title_draw_bar(SwapCtx* ctx, u32 cursor, u32 x, u32 y, u32 w, u32 v);

// One image of the current language's archive: image n of the 22-byte frame
// piece records (kind nonzero) or of the 152-byte image records. A negative
// drawn size or last argument takes the record's own; colour -1 keeps the
// current colour. Returns the next draw cursor.
struct TitleImageDraw {
  u32 kind, index;
  s32 x, y, drawn_width, drawn_height, du, dv, arg6, arg7;
  u32 colour;
};
u32 title_draw_image(SwapCtx* ctx, u32 cursor, const TitleImageDraw& d);
