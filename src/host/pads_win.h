// The DirectInput reader: one background thread that finds the game
// controllers XInput does not serve, polls them at a pad's rate and leaves a
// snapshot for the poll (or for the launcher capturing a binding).
#pragma once

#include "host/input.h"

struct HWND__;

// Starts the reader on first use; a new window clears the snapshot and wakes it.
DinputSnapshot async_controllers(HWND__* window);
void async_controllers_shutdown();
