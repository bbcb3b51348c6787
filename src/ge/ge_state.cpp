#include "ge/ge_state.h"

GeState g_ge_state = {};
