// Without Windows there are no key names.
#ifndef _WIN32
#include "extensions/plugins.h"

std::wstring toggle_key_name(int) { return std::wstring(); }
#endif
