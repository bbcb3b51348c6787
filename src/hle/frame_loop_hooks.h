// What the system services hand up to the frame loop above them: short
// notices to the player, the game's own exit, and the pad the game samples.
// The frame loop sets these at start-up; until then a notice is dropped, the
// pad rests and an exit ends the process at once.
#pragma once

#include "runtime/guest.h"

// Shows a short notice ("Game saved") to the player.
extern void (*g_show_notice)(const char* text);
// Ends the process in order after sceKernelExitGame.
extern void (*g_exit_game)();
// The current frame's button word and stick bytes (x | y << 8).
extern u32 (*g_pad_buttons)();
extern u32 (*g_pad_analog)();
