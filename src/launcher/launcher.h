// The launcher: the window a player meets when the program starts without a
// game folder or disc image. It installs the game, holds the settings and
// starts the game as a second process of this program. It returns the
// program's exit code: 0 once its window is closed, 1 when the window could
// not be created (a message box has said so).
#pragma once

#include <string>

#ifdef _WIN32
int launcher_main();
#endif
