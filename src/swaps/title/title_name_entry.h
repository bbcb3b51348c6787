// The main menu's inline name entry, shared by the menu's drawing and its
// name step: the prompt in the message window and its end from the pad.
#pragma once

#include <string>

#include "swaps/title/title_data.h"

// Shows the prompt with the keys' hint in the message window (the first call
// of an entry takes the prompt buffer from the title heap) and ends the typing
// on the pad's confirm or cancel once the window is open.
void main_menu_name_entry(SwapCtx* ctx, const std::u16string& prompt);
// Resets the window and frees the prompt buffer: the free's result, or 0 when
// there was none.
u32 title_free_name_prompt(SwapCtx* ctx);
