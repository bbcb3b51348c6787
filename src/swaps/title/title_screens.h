// Host functions of the title module's first file (screens, text, slots,
// windows and lists) that the module's other files call directly.
#pragma once

#include "swaps/title/title_data.h"

// Draws a host text (one 16-bit character per byte, at most 60) at x, y in a
// box of width w; with the low byte of fit set, a narrower text is centred in
// the box. Returns the next draw cursor.
u32 draw_menu_text(SwapCtx* ctx, u32 cursor, u32 x, u32 y, u32 w, const char* text, u32 fit);

// The colour of a list item: disabled, cursor (while active) or normal.
u32 title_item_color(u32 list, u32 item);

// Writes a list record's defaults (and resets its position words through the
// game's ResetList).
void title_init_list(SwapCtx* ctx, u32 list);

// -1 for an empty slot, else the slot's progress.
s32 title_slot_query(SwapCtx* ctx, u32 slot);

// Sets a slot's frame range by mode (0: first only, 1 and 2: first to last);
// returns the call's v0, or v0 as it is when nothing is called.
u32 title_slot_set_range(SwapCtx* ctx, u32 slot, u32 mode, u32 first, u32 last);

// Draws text number `text` of message record `record` of the current language.
u32 title_draw_message_text(SwapCtx* ctx, u32 cursor, u32 x, u32 y, u32 w, u32 record, u32 text, u32 align);
