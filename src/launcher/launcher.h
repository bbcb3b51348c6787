// The launcher: the window a player meets when the program starts without a
// game folder or disc image. It installs the game, holds the settings and
// starts the game as a second process of this program; it returns (always an
// empty string) once its window is closed.
#pragma once

#include <string>

#ifdef _WIN32
std::string launcher_main();
#endif
