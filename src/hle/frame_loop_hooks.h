// What the system services hand up to the frame loop above them: short
// notices to the player, the game's own exit, the pad the game samples, the
// work of each vertical blank and the player's text entry. The frame loop sets
// these at start-up; until then a notice is dropped, the pad rests, a vertical
// blank does no host work, no text entry opens and an exit ends the process at
// once.
#pragma once

#include <string>

#include "runtime/guest.h"

// Shows a short notice ("Game saved") to the player.
extern void (*g_show_notice)(const char* text);
// Ends the process in order after sceKernelExitGame.
extern void (*g_exit_game)();
// The current frame's button word and stick bytes (x | y << 8).
extern u32 (*g_pad_buttons)();
extern u32 (*g_pad_analog)();
// The frame loop's work for one vertical blank.
extern void (*g_display_present)();
// Text entry from the player: opens one, and takes its status (0 idle, 1
// typing, 2 accepted, 3 cancelled) and, once ended, its text.
extern int (*g_text_entry_open)(const std::u16string& prompt, const std::u16string& initial, int max_len);
extern int (*g_text_entry_take)(std::u16string* text);
